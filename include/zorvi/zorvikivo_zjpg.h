/* One JPEG job per call: measure a file, probe a JPEG for its size, decode a
 * JPEG file or buffer into caller memory (optionally turned upright by its
 * Exif orientation), or encode a raw image into a JPEG file or buffer with
 * the strip-parallel encoders. Nothing is kept between calls.
 *
 * Decoded sizes truncate: at sample size s (values below 2 mean 1) a
 * width x height JPEG decodes to (width / s) x (height / s) pixels of the
 * colour format. Files below 20 MiB are read whole and decoded from memory,
 * larger ones straight from the file. Messages go to the Android log at
 * information priority under "ZjpgDecode".
 *
 * The memory encodes follow the output-buffer contract of
 * ZORVIKIVO_EncodeJpegToBuffer: *buffer is a ZORVIKIVO_OsMalloc block of
 * *size bytes; on success the pair describes the JPEG and the caller owns
 * the block. All functions return 1 on success and 0 on failure. */
#ifndef ZORVI_ZORVIKIVO_ZJPG_H_
#define ZORVI_ZORVIKIVO_ZJPG_H_

#include <stdint.h>

#include "zorvi/zv_export.h"

ZV_EXTERN_C_BEGIN

/* Options record of the *Opt decodes. */
typedef struct ZjpgDecodeOption {
  int32_t flags;  /* ZJPG_OPTION_EXIF_ORIENTATION: turn by the Exif orientation */
  int32_t width;  /* written: output width (after the turn) */
  int32_t height; /* written: output height (after the turn) */
} ZjpgDecodeOption;

enum { ZJPG_OPTION_EXIF_ORIENTATION = 0x1000 };

/* Length of the file when above 0 and below 2 GiB, else 0 (logged). */
ZV_API int32_t ZjpgGetFileSize(const char* path);

/* Probes `size` bytes at buffer + offset: stores the width and height found
 * (0 when nothing was recognised) and returns 1 only for a JPEG. The caller
 * bounds offset + size. */
ZV_API int32_t ZjpgGetImageInfoFromBuffer(const void* buffer, int32_t offset, int32_t size,
                                          int32_t* width, int32_t* height);
/* The same for a file; the two words after the path are not read. */
ZV_API int32_t ZjpgGetImageInfoFromFile(const char* path, int32_t ignored1, int32_t ignored2,
                                        int32_t* width, int32_t* height);

/* Decodes the JPEG into `out` (which holds the scaled size in `format`);
 * `ignored` is not read. */
ZV_API int32_t ZjpgDecodeFile(const char* path, void* out, int32_t ignored, int32_t format,
                              int32_t sample_size);
/* As ZjpgDecodeFile; with ZJPG_OPTION_EXIF_ORIENTATION a JPEG of Exif
 * orientation 3, 6 or 8 comes out turned by 180, 90 or 270 degrees
 * clockwise. `option` (may be null) receives the output size, also after a
 * failed decode (then unturned). */
ZV_API int32_t ZjpgDecodeFileOpt(const char* path, void* out, int32_t ignored, int32_t format,
                                 int32_t sample_size, ZjpgDecodeOption* option);
ZV_API int32_t ZjpgDecodeBuffer(const void* buffer, void* out, int32_t size, int32_t format,
                                int32_t sample_size);
ZV_API int32_t ZjpgDecodeBufferOpt(const void* buffer, void* out, int32_t size, int32_t format,
                                   int32_t sample_size, ZjpgDecodeOption* option);

/* Encodes packed pixels of the colour format. */
ZV_API int32_t ZjpgEncodeToFile(const char* path, const uint8_t* pixels, int32_t width,
                                int32_t height, int32_t format, int32_t quality);
/* As ZjpgEncodeToFile, storing the encoder's error code (ZV_ENC_ERR_*, 0 for
 * none) through `error`; refused arguments store ZV_ENC_ERR_ARGUMENT. */
ZV_API int32_t ZjpgEncodeToFile_Ex(const char* path, const uint8_t* pixels, int32_t width,
                                   int32_t height, int32_t format, int32_t quality,
                                   int32_t* error);
/* Separate Y, U and V planes at the format's default strides. */
ZV_API int32_t ZjpgEncodeToFile_YUV(const char* path, const uint8_t* y, const uint8_t* u,
                                    const uint8_t* v, int32_t width, int32_t height,
                                    int32_t format, int32_t quality);
/* A Y plane and an interleaved chroma plane: formats 18 (NV21) and 19 (NV12). */
ZV_API int32_t ZjpgEncodeToFile_NV(const char* path, const uint8_t* y, const uint8_t* chroma,
                                   int32_t width, int32_t height, int32_t format,
                                   int32_t quality);
/* Planes and row strides: formats 2, 7, 8, 18 and 19. I420 uses all three
 * planes when planes[1] and planes[2] are set, NV21/NV12 two when planes[1]
 * is set; otherwise planes[0] holds the whole image. */
ZV_API int32_t ZjpgEncodeToFile2(const char* path, const uint8_t* const* planes,
                                 const int32_t* strides, int32_t width, int32_t height,
                                 int32_t format, int32_t quality);

ZV_API int32_t ZjpgEncodeToBuffer(uint8_t** buffer, int32_t* size, const uint8_t* pixels,
                                  int32_t width, int32_t height, int32_t format,
                                  int32_t quality);
/* A refused call leaves *error untouched. */
ZV_API int32_t ZjpgEncodeToBuffer_Ex(uint8_t** buffer, int32_t* size, const uint8_t* pixels,
                                     int32_t width, int32_t height, int32_t format,
                                     int32_t quality, int32_t* error);
/* Format 2 (I420) only. */
ZV_API int32_t ZjpgEncodeToBuffer_YUV(uint8_t** buffer, int32_t* size, const uint8_t* y,
                                      const uint8_t* u, const uint8_t* v, int32_t width,
                                      int32_t height, int32_t format, int32_t quality);
ZV_API int32_t ZjpgEncodeToBuffer_NV(uint8_t** buffer, int32_t* size, const uint8_t* y,
                                     const uint8_t* chroma, int32_t width, int32_t height,
                                     int32_t format, int32_t quality);
ZV_API int32_t ZjpgEncodeToBuffer2(uint8_t** buffer, int32_t* size,
                                   const uint8_t* const* planes, const int32_t* strides,
                                   int32_t width, int32_t height, int32_t format,
                                   int32_t quality);
/* As ZjpgEncodeToBuffer2, writing `app1` (app1_length bytes) as an APP1
 * segment after SOI when both are non-zero. */
ZV_API int32_t ZjpgEncodeToBuffer3(uint8_t** buffer, int32_t* size,
                                   const uint8_t* const* planes, const int32_t* strides,
                                   int32_t width, int32_t height, int32_t format,
                                   int32_t quality, const uint8_t* app1, int32_t app1_length);

ZV_EXTERN_C_END

#endif /* ZORVI_ZORVIKIVO_ZJPG_H_ */
