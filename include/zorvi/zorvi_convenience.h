/* One call per job for native callers: the size of a file, the type and size
 * of an image in a file or in memory, and a whole decode of a JPEG, BMP, PNG,
 * GIF or WBMP image into caller memory at an integer sample size.
 *
 * Output sizes truncate: an image of width x height at sample size s (values
 * below 2 mean 1) decodes to (width / s) x (height / s) pixels of the colour
 * format, in the caller's `out`. Files below 20 MiB are read whole and
 * decoded from memory, larger ones straight from the file. Messages go to
 * the Android log under "ZORVI_STAT". */
#ifndef ZORVI_ZORVI_CONVENIENCE_H_
#define ZORVI_ZORVI_CONVENIENCE_H_

#include <stdint.h>

#include "zorvi/zv_export.h"

ZV_EXTERN_C_BEGIN

/* Options record of the *Opt decodes. */
typedef struct ZorviDecodeOptions {
  int32_t flags;   /* 0x1000: turn the picture upright by its Exif orientation */
  int32_t width;   /* written: output width (after the turn) */
  int32_t height;  /* written: output height (after the turn) */
} ZorviDecodeOptions;

enum { ZORVI_DECODE_EXIF_ORIENTATION = 0x1000 };

/* Length of the file in bytes when it is above 0 and fits 31 bits, else 0
 * (logged). */
ZV_API int32_t ZorviGetFileSize(const char* path);

/* Probes the image that starts at buffer + offset (length bytes): returns
 * the image type code (ZORVIKIVO_IMAGE_*, 0 when not recognised) and stores
 * its width and height. A null buffer, a negative offset or a length below
 * 1 returns 0 with the outputs untouched. */
ZV_API int32_t ZorviGetImageInfoFromBuffer(const void* buffer, int32_t offset, int32_t length,
                                           int32_t* width, int32_t* height);
/* The same, also storing whether the image carries an ICC profile and, when
 * `progressive` is not null, the probe's progressive flag. */
ZV_API int32_t ZorviGetImageInfoFromBuffer2(const void* buffer, int32_t offset, int32_t length,
                                            int32_t* width, int32_t* height, int32_t* has_icc,
                                            int32_t* progressive);
/* Probes the file at `path`; the two words after it are not read. */
ZV_API int32_t ZorviGetImageInfoFromFile(const char* path, int32_t ignored1, int32_t ignored2,
                                         int32_t* width, int32_t* height);
ZV_API int32_t ZorviGetImageInfoFromFile2(const char* path, int32_t ignored1, int32_t ignored2,
                                          int32_t* width, int32_t* height, int32_t* has_icc,
                                          int32_t* progressive);

/* Decodes the file into `out` in colour format `format`: nonzero on success,
 * 0 on failure. `ignored` is not read. */
ZV_API int32_t ZorviDecodeFile(const char* path, void* out, int32_t ignored, int32_t format,
                               int32_t sample_size);
/* As ZorviDecodeFile; with ZORVI_DECODE_EXIF_ORIENTATION in options->flags a
 * JPEG whose Exif orientation is 3, 6 or 8 comes out turned by 180, 90 or 270
 * degrees. The options record receives the output size, also after a failed
 * decode (then unturned) once the image was probed. */
ZV_API int32_t ZorviDecodeFileOpt(const char* path, void* out, int32_t ignored, int32_t format,
                                  int32_t sample_size, ZorviDecodeOptions* options);
/* Decodes `length` bytes of memory. */
ZV_API int32_t ZorviDecodeBuffer(const void* buffer, void* out, int32_t length, int32_t format,
                                 int32_t sample_size);
ZV_API int32_t ZorviDecodeBufferOpt(const void* buffer, void* out, int32_t length,
                                    int32_t format, int32_t sample_size,
                                    ZorviDecodeOptions* options);

ZV_EXTERN_C_END

#endif /* ZORVI_ZORVI_CONVENIENCE_H_ */
