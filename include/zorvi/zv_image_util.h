/* Plain-named JPEG jobs: decode into caller memory, a decode-info record
 * holding a JPEG's Exif data, one-call encodes to a file or a buffer
 * (optionally after a clockwise quarter turn or a YUV resize), and an
 * asynchronous queue of encodes on a worker pool.
 *
 * Colour formats: 2 I420, 7 RGBA8888, 8 BGRA8888, 17 YUYV, 18 NV21,
 * 19 NV12. The memory encodes follow the output-buffer contract of
 * ZORVIKIVO_EncodeJpegToBuffer: *buffer is a ZORVIKIVO_OsMalloc block of
 * *size bytes; on success the pair describes the JPEG and the caller owns
 * the block. Messages go to the Android log under "ZV_IMAGE_UTIL". Unless
 * stated, functions return 1 on success and 0 on failure. */
#ifndef ZORVI_ZV_IMAGE_UTIL_H_
#define ZORVI_ZV_IMAGE_UTIL_H_

#include <stdint.h>

#include "zorvi/zv_export.h"
#include "zorvi/zv_threadpool.h"

ZV_EXTERN_C_BEGIN

struct DecInfo;

/* Decodes the JPEG in `size` bytes at `source` (size 0: `source` is a path)
 * into `out` at width x height in `format`. */
ZV_API int32_t decodeJPEG(const void* source, int32_t size, void* out, int32_t width,
                          int32_t height, int32_t format);
/* A decode-info record of the JPEG (size 0: `source` is a path) that has run
 * a 1/8-scale decode, so its Exif data is read; null when it is no JPEG or
 * the decode failed. Release it with destroyExif. */
ZV_API struct DecInfo* getExif(const void* source, int32_t size);
ZV_API int32_t destroyExif(struct DecInfo* handle);

ZV_API int32_t encodeJPEGToFile(const uint8_t* pixels, int32_t width, int32_t height,
                                int32_t format, const char* path, int32_t quality);
ZV_API int32_t encodeJPEGToFileOpt(const uint8_t* pixels, int32_t width, int32_t height,
                                   int32_t format, const char* path, int32_t quality);
ZV_API int32_t encodeJPEGToBuffer(const uint8_t* pixels, int32_t width, int32_t height,
                                  int32_t format, uint8_t** buffer, int32_t* size,
                                  int32_t quality);
ZV_API int32_t encodeJPEGToBufferOpt(const uint8_t* pixels, int32_t width, int32_t height,
                                     int32_t format, uint8_t** buffer, int32_t* size,
                                     int32_t quality);

/* Encodes the width x height image turned clockwise by `angle` (0, 90, 180
 * or 270; YUYV only at 0); the caller's pixels are not changed. After 90 or
 * 270 the JPEG is height x width. */
ZV_API int32_t encodeJPEGToFile2(const uint8_t* pixels, int32_t width, int32_t height,
                                 int32_t format, const char* path, int32_t quality,
                                 int32_t angle);
ZV_API int32_t encodeJPEGToBuffer2(const uint8_t* pixels, int32_t width, int32_t height,
                                   int32_t format, uint8_t** buffer, int32_t* size,
                                   int32_t quality, int32_t angle);

/* Encodes an I420 (2) or NV21 (18) image resized to the target size. */
ZV_API int32_t encodeScaledJPEGToFile(const uint8_t* pixels, int32_t width, int32_t height,
                                      int32_t target_width, int32_t target_height,
                                      int32_t format, const char* path, int32_t quality);
ZV_API int32_t encodeScaledJPEGToBuffer(const uint8_t* pixels, int32_t width, int32_t height,
                                        int32_t target_width, int32_t target_height,
                                        int32_t format, uint8_t** buffer, int32_t* size,
                                        int32_t quality);

/* One queued encode. Made with ZORVIKIVO_OsMalloc (zeroed); encodeAsync
 * frees it and its path. */
typedef struct EncodeTask {
  const uint8_t* pixels;
  uint8_t** buffer;  /* buffer encodes: the caller's buffer pointer */
  char* path;        /* file encodes: a ZORVIKIVO_OsMalloc copy; null for a buffer encode */
  int32_t* size;     /* buffer encodes: the caller's size */
  int32_t format;
  int32_t width;
  int32_t height;
  int32_t quality;
} EncodeTask;

/* A pool of `workers` threads for the asynchronous encodes, or null. */
ZV_API zv_threadpool* initTask(int32_t workers);
/* Queues an encode into the caller's buffer; pixels, buffer and size must
 * stay valid until waitTask returns. 1 queued; -1 error; -2 no free task
 * record (the pool holds at most 2000 waiting tasks). */
ZV_API int32_t encodeJPEGToBufferAsync(const uint8_t* pixels, int32_t width, int32_t height,
                                       int32_t format, uint8_t** buffer, int32_t* size,
                                       int32_t quality, zv_threadpool* pool);
/* Queues an encode into a file; the path is copied. Results as above. */
ZV_API int32_t encodeJPEGToFileAsync(const uint8_t* pixels, int32_t width, int32_t height,
                                     int32_t format, const char* path, int32_t quality,
                                     zv_threadpool* pool);
/* Task body: runs the encode a complete task describes, then frees the
 * task. Returns 0. */
ZV_API uint32_t encodeAsync(void* task);
/* Runs every queued task to its end, joins the workers and frees the pool. */
ZV_API void waitTask(zv_threadpool* pool);

ZV_EXTERN_C_END

#endif /* ZORVI_ZV_IMAGE_UTIL_H_ */
