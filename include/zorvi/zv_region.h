/* Region-decoder instances of the unified API: an instance is made once per
 * image (JPEG, PNG, GIF, BMP, WBMP or DNG, from a path or from memory) and
 * then decodes any rectangle of it at a sample size, as often as asked.
 *
 * What an instance keeps, by type: a JPEG its decode-info record with the
 * region map; a PNG its region index; a BMP, GIF or WBMP the whole image as
 * RGBA8888; a DNG its region decoder. A memory instance reads the caller's
 * bytes (JPEG and DNG on every rectangle), so they must outlive it.
 *
 * Sample sizes: 1, 2, 4 and any size from 8 up. JPEG and PNG decode natively
 * up to 1/8 and finish larger sizes with an area resize of a 1/8 decode;
 * BMP, GIF, WBMP and DNG cut the rectangle at full size and area-resize it.
 * Output sizes truncate: a rectangle [left, right) x [top, bottom) at sample
 * size s gives (right - left) / s x (bottom - top) / s pixels.
 *
 * Messages go to the Android log under "ZvBitmapRegionDecoder". */
#ifndef ZORVI_ZV_REGION_H_
#define ZORVI_ZV_REGION_H_

#include <stdint.h>

#include "zorvi/zorvikivo.h"
#include "zorvi/zpng_region.h"
#include "zorvi/zv_decode.h"
#include "zorvi/zv_export.h"

ZV_EXTERN_C_BEGIN

/* Instance type codes beyond the image types 1 to 6 of the probe. */
enum {
  ZV_REGION_TYPE_DNG = 7,      /* a DNG region decoder */
  ZV_REGION_TYPE_PLATFORM = 8  /* the Java binding's wrapper of the platform decoder */
};

/* Format selectors of the ZvDoDecodeRegion*Ex calls. */
enum {
  ZV_REGION_RGBA8888 = 0, /* colour format 7, 4 bytes per pixel */
  ZV_REGION_RGB565 = 1,   /* colour format 0, 2 bytes per pixel */
  ZV_REGION_I420 = 2,     /* colour format 2, planar YUV 4:2:0 */
  ZV_REGION_NV21 = 18,    /* colour format 18; placed like NV12 */
  ZV_REGION_NV12 = 19     /* colour format 19 */
};

/* One instance; made by newInstanceFile or newInstanceByteArray, released
 * by recycle. */
typedef struct RegionInstance {
  void* handle;       /* type 1: the decode-info record with its region map;
                         2, 4, 5, 6: the probe's record; 3: the PNG region
                         handle; 7: the kept DNG decoder; 8: the platform
                         decoder's global reference */
  void* dng_record;   /* type 7: the DngRegionInstance; else null */
  int32_t type;       /* 1 to 6 as the probe codes them, 7 DNG, 8 platform */
  void* owned_copy;   /* a copy of the caller's bytes that the Java binding
                         made and frees on recycle; null otherwise */
  uint8_t* full_pixels; /* types 2, 4, 5, 6: the whole image, RGBA8888 (owned) */
  void* reserved[2];  /* zero */
} RegionInstance;

/* Builds what an instance of `request->type` (1 to 6, set by the caller)
 * keeps, from `length` bytes at `source` or, when `length` is 0, from the
 * file `source` names, and stores it in the request: handle, width, height
 * and, for BMP, GIF and WBMP, the full pixels. 1, or 0 with nothing kept.
 * A JPEG memory source is read again on every region decode. */
ZV_API int32_t ZvNewInstance(const void* source, int32_t length, DecodeRequest* request);

/* A new instance of the image in the file at `path` (any type the probe
 * knows, else tried as DNG), or null. A JPEG is read whole into memory,
 * which the instance owns. The request (zero-filled by the caller) is
 * filled as by ZvNewInstance. */
ZV_API RegionInstance* newInstanceFile(const char* path, DecodeRequest* request);
/* The same over `length` bytes at `buffer`, which must stay valid for the
 * life of the instance. */
ZV_API RegionInstance* newInstanceByteArray(const void* buffer, int32_t length,
                                            DecodeRequest* request);

/* Decodes the rectangle [left, right) x [top, bottom) of the full image at
 * the request's sample size into `out`, out_width x out_height pixels of
 * the request's format (0 RGB565, 7 RGBA8888; out_width and out_height are
 * (right - left) / s and (bottom - top) / s). Output outside the image is
 * left as it was. 1 on success, the DNG status for a DNG that fails, 0 on
 * failure (also for sample sizes 0, 3, 5, 6 and 7). */
ZV_API int32_t decodeRegion2(RegionInstance* instance, void* out, int32_t out_width,
                             int32_t out_height, int32_t left, int32_t right, int32_t top,
                             int32_t bottom, DecodeRequest* request);
/* The older form: a new zero-filled RGBA8888 (JPEG also RGB565) buffer of
 * (right - left) / s x (bottom - top) / s pixels, released with
 * ZORVIKIVO_OsFree, or null. */
ZV_API uint8_t* decodeRegion(RegionInstance* instance, int32_t left, int32_t right, int32_t top,
                             int32_t bottom, DecodeRequest* request);

/* The rectangle (x, y, w, h) of the JPEG image scaled by 1 / s
 * (width / s x height / s) into `out`, w x h pixels of the selector's
 * layout: a part outside the scaled image is left as it was, except that
 * YUV output comes out black there (luma 0, chroma 128). The JPEG region
 * decode's result, or 0. */
ZV_API int32_t ZvDoDecodeRegionEx(DecInfo* record, void* out, int32_t x, int32_t y, int32_t w,
                                  int32_t h, int32_t selector, int32_t s);
/* The rectangle (x, y, w, h) of the full PNG image at 1 / s into `out`,
 * w / s x h / s pixels (selector 0 or 19: 4 bytes each; 1 or 2: 2 bytes);
 * the part outside the image is left as it was. The subset decode's result,
 * or 0. */
ZV_API int32_t ZvDoDecodeRegionPNGEx(ZPNGRegionHandle* handle, void* out, int32_t x, int32_t y,
                                     int32_t w, int32_t h, int32_t selector, int32_t s);
/* The rectangle (x, y, w, h) of a full RGBA8888 image of image_width x
 * image_height pixels into `out` (w x h pixels at s = 1); the part outside
 * the image is left as it was. 1, or 0 when nothing can be copied. */
ZV_API int32_t ZvDoDecodeRegionStdEx(const uint8_t* full, void* out, int32_t image_width,
                                     int32_t image_height, int32_t x, int32_t y, int32_t w,
                                     int32_t h, int32_t selector, int32_t s);

/* Image width and height of the instance, 0 when unknown. */
ZV_API int32_t getWidth(RegionInstance* instance);
ZV_API int32_t getHeight(RegionInstance* instance);
/* The DNG default crop and camera make of a DNG instance; 0 or null for
 * every other type. */
ZV_API int32_t getCropOriginX(RegionInstance* instance);
ZV_API int32_t getCropOriginY(RegionInstance* instance);
ZV_API int32_t getCropSizeWidth(RegionInstance* instance);
ZV_API int32_t getCropSizeHeight(RegionInstance* instance);
ZV_API char* getExifMake(RegionInstance* instance);

/* Cancels the region decode running on a JPEG or DNG instance (from any
 * thread): the cancel's result, 0 for other types. A cancelled instance
 * stays cancelled: later rectangles fail (JPEG) or come out empty (DNG). */
ZV_API int32_t decodeRegionCancel(RegionInstance* instance);

/* Releases the instance: 1 when freed; 0 for a DNG instance (freed too),
 * for a platform-backed one (the Java binding releases it) and for a
 * pointer that is not a live instance (nothing freed). Must not run while a
 * rectangle of the same instance decodes. */
ZV_API int32_t recycle(RegionInstance* instance);

/* MemAvailable plus Cached of /proc/meminfo, in kB; 0 when either cannot be
 * read. */
ZV_API int32_t availableMemory(void);

ZV_EXTERN_C_END

#endif /* ZORVI_ZV_REGION_H_ */
