/* The rest of the unified native API beside ZvDecodeImage: DNG decodes into
 * caller pixels, DNG metadata and previews, a type probe that also knows DNG,
 * one-call JPEG compression with an optional resize first, and the JPEG crop
 * re-encoder. The compression and crop functions log under
 * "ZvBitmapFactory" at information priority. */
#ifndef ZORVI_ZV_UNIFIED_H_
#define ZORVI_ZV_UNIFIED_H_

#include <stdint.h>

#include "zorvi/zv_decode.h"
#include "zorvi/zv_dng.h"
#include "zorvi/zv_export.h"

ZV_EXTERN_C_BEGIN

/* DNG decodes of the default crop into `out`, which holds `capacity` bytes
 * (format 0: RGB565, any other: RGBA8888, at the request's sample size); the
 * DNG status of ZDngDecodeFile2Buf / ZDngDecodeBuffer2Buf. */
ZV_API int ZvDecodeDNGFile(const char* path, unsigned char* out, int capacity, int format,
                           DecodeRequest* request);
ZV_API int ZvDecodeDNGByteArray(char* buffer, int length, unsigned char* out, int capacity,
                                int format, DecodeRequest* request);

/* DNG metadata into the record: 0 for a null argument, an empty buffer, or
 * (file form) a file the probe knows as JPEG, BMP, PNG, GIF or WBMP; else
 * the result of ZDngParseMetaData / ZDngParseMetaDataBA. */
ZV_API int ZvParseMetadata(const char* path, CodecMetadataRecord* record);
ZV_API int ZvParseMetadataBA(char* buffer, int length, CodecMetadataRecord* record);

/* Image type of a path (`length` 0 or less) or of `length` bytes: 1 to 6
 * with the probe's size, 7 for a DNG with its full (uncropped) size, 0 when
 * neither; width and height (may be null) are written on 1 to 7. */
ZV_API int ZvParserImageCodec(const void* source, int length, int* width, int* height);

/* DNG previews: 1 when the DNG call's status is not negative, else 0 (also
 * for a null or empty input or a null output). */
ZV_API int ZvParseDNGPreview(char* buffer, unsigned length, unsigned* width, unsigned* height);
ZV_API int ZvDecodeDNGPreview(char* buffer, unsigned length, unsigned char* out, unsigned width,
                              unsigned height);
ZV_API int ZvParseDNGPreview_FileName(const char* path, unsigned* width, unsigned* height);
ZV_API int ZvDecodeDNGPreview_FileName(const char* path, unsigned char* out, unsigned width,
                                       unsigned height);

/* JPEG of packed pixels of the colour format: ZjpgEncodeToFile /
 * ZjpgEncodeToBuffer (zorvi/zorvikivo_zjpg.h). */
ZV_API int32_t compressToFile(const char* path, const uint8_t* pixels, int32_t width,
                              int32_t height, int32_t format, int32_t quality);
ZV_API int32_t compressToByte(uint8_t** buffer, int32_t* size, const uint8_t* pixels,
                              int32_t width, int32_t height, int32_t format, int32_t quality);

/* Resize methods. */
enum {
  ZV_RESIZE_BILINEAR = 0,        /* bilinear */
  ZV_RESIZE_BILINEAR_HALVING = 1, /* bilinear after successive halving */
  ZV_RESIZE_AREA = 2,            /* area sampling; four-byte pixels only */
  ZV_RESIZE_LANCZOS3 = 3         /* Lanczos-3; four-byte pixels only */
};

/* Resizes width x height pixels to new_width x new_height, then encodes.
 * At an unchanged size the pixels are encoded as they are, in `format`.
 * Otherwise the file form converts the RGBA8888 pixels (format 7) to
 * NV21, resizes that and encodes NV21; the memory form resizes in
 * `format` (methods 0 and 1: formats 2, 7, 8, 18 and 19; methods 2 and 3:
 * four-byte formats) and encodes that. Nonzero on success; 0 for a method
 * or format the resize refuses. */
ZV_API int32_t resizeCompressToFile(const char* path, const uint8_t* pixels, int32_t width,
                                    int32_t height, int32_t new_width, int32_t new_height,
                                    int32_t format, int32_t quality, int32_t method);
ZV_API int32_t resizeCompressToByte(uint8_t** buffer, int32_t* size, const uint8_t* pixels,
                                    int32_t width, int32_t height, int32_t new_width,
                                    int32_t new_height, int32_t format, int32_t quality,
                                    int32_t method);

/* Cuts [left, right) x [top, bottom) out of a JPEG, widened to multiples of
 * 16 (left and top down, right and bottom up but not past the image's last
 * whole 16), and writes it as a new JPEG. A sequential three-component
 * JPEG of a sampling the crop encoder knows keeps its quantised
 * coefficients and tables; any other is decoded to YUV 4:2:0 and encoded
 * at the source's estimated quality. The file form returns nonzero on
 * success; the memory form a new buffer (released with free()) holding
 * *size bytes, or null. */
ZV_API int32_t ZvCropEncoder(const char* in_path, const char* out_path, int32_t left,
                             int32_t right, int32_t top, int32_t bottom);
ZV_API uint8_t* ZvCropEncoderByteArray(const uint8_t* input, int32_t length, int32_t* size,
                                       int32_t left, int32_t right, int32_t top,
                                       int32_t bottom);

ZV_EXTERN_C_END

#endif /* ZORVI_ZV_UNIFIED_H_ */
