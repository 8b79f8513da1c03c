/* Unified native decode: one call probes a JPEG, BMP, PNG, GIF or WBMP image
 * (a path or bytes in memory) and decodes it into caller pixels at a sample
 * size; another thread may cancel it through the request record.
 *
 * Output sizes round: an image of width x height at sample size s (values
 * below 1 mean 1) decodes to roundf(width / s) x roundf(height / s) pixels
 * (a 101-pixel side at s = 2 gives 51). Messages go to the Android log under
 * "ZvBitmapFactory". */
#ifndef ZORVI_ZV_DECODE_H_
#define ZORVI_ZV_DECODE_H_

#include <stdint.h>

#include "zorvi/zorvikivo.h"
#include "zorvi/zv_export.h"

ZV_EXTERN_C_BEGIN

/* The request record of the unified API, caller-allocated, zero-filled and
 * owned by the caller. The same record serves the region and DNG functions. */
typedef struct DecodeRequest {
  void* handle;                   /* the work in progress: the decode-info record
                                     while ZvDecodeImage decodes a JPEG, BMP, GIF
                                     or WBMP image, the DNG parameter block while
                                     a DNG decode runs; null otherwise */
  void* second_handle;            /* second handle word of a DNG region instance */
  int32_t width;                  /* full image width, before sampling */
  int32_t height;                 /* full image height, before sampling */
  int32_t sample_size;            /* reduction factor; below 1 means 1 */
  int32_t format;                 /* output colour format code */
  int32_t bounds_only;            /* nonzero: report the size, decode nothing */
  int32_t type;                   /* image type code of the probe; 0 for DNG */
  uint8_t* full_pixels;           /* whole image of a BMP, GIF or WBMP region instance */
  int32_t reserved[4];
  int32_t noise_reduction_count;  /* passed to the DNG decoder */
  int32_t dng_status;             /* result of the last DNG buffer decode */
} DecodeRequest;

/* Decodes the image at `source` into `out` in colour format `format`.
 * `source` is a path when `source_length` is 0 or less, else the address of
 * that many bytes. The request's sample size is read; its handle holds the
 * record for the length of the decode, so that a cancel from another thread
 * can reach it. A nonzero `parallel` selects the parallel JPEG decoder.
 * Returns nonzero on success, 0 on failure or cancel. */
ZV_API int32_t ZvDecodeImage(const void* source, void* out, int32_t source_length,
                             int32_t format, DecodeRequest* request, int32_t parallel);

/* Cancels the decode of `record` and of its children: 0 for a null record,
 * else 1. Serialised with the publication of records by ZvDecodeImage. */
ZV_API int32_t ZvDecodeCancel(DecInfo* record);

/* Decodes a file or `length` bytes of memory into a new buffer of the
 * request's format at its sample size (roundf sizes as above), released by
 * the caller with free(). The request receives the type, width and height;
 * with a sample size of 0 or bounds only set nothing is decoded and null is
 * returned. An input the probe does not recognise is decoded as DNG
 * (ZDngDecodeFile / ZDngDecodeBuffer of zorvi/zv_dng.h): the type stays 0
 * and the request reports the DNG's crop size. JPEGs take the parallel
 * decoder. Null on failure, for a format code without a known pixel size
 * and when the output size is empty. */
ZV_API uint8_t* decodeFile(const char* path, DecodeRequest* request);
ZV_API uint8_t* decodeByteArray(const void* buffer, int32_t length, DecodeRequest* request);

/* Cancels the whole decode running with `request`: by the request's type
 * the published decode-info record (types 1, 2, 4, 5 and 6) or the DNG
 * parameter block (any other type). 1 when a running decode was reached;
 * 0 for a null request, when nothing runs, and for a handle no whole decode
 * published (a region instance's). */
ZV_API int32_t decodeCancel(DecodeRequest* request);

ZV_EXTERN_C_END

#endif /* ZORVI_ZV_DECODE_H_ */
