/* DNG in the unified decoder's terms: whole decodes at a sample size in
 * RGBA8888 or RGB565, region instances, the metadata record and previews
 * (declared in zorvi/zorvi_dng.h). DNG statuses: 1 success; -6 a file
 * decode failed or was cancelled; -7 an empty buffer for a region instance;
 * -8 a buffer decode failed or was cancelled, the parse failed, or a region
 * instance could not be made; -9 an empty buffer or an empty crop; -10 the
 * file could not be opened, a pixel buffer could not be allocated or the
 * caller's buffer is too small; otherwise a negative DNG error code. */
#ifndef ZORVI_ZV_DNG_H_
#define ZORVI_ZV_DNG_H_

#include <stdint.h>

#include "zorvi/zorvi_dng.h"
#include "zorvi/zv_decode.h"
#include "zorvi/zv_export.h"

ZV_EXTERN_C_BEGIN

/* Filled by ZDngParseMetaData(BA); owned by the caller. */
typedef struct CodecMetadataRecord {
  int32_t status; /* 1 parsed, 0 not; unchanged when the file cannot be opened */
  char make[256]; /* NUL-terminated */
  int32_t width;
  int32_t height;
  int32_t cropOriginX;
  int32_t cropOriginY;
  int32_t cropSizeWidth;
  int32_t cropSizeHeight;
} CodecMetadataRecord;

/* One DNG region instance; made by DngNewInstanceBuffer/File, released by
 * DngRdDestroy. A buffer instance reads the caller's bytes (not copied)
 * for its whole life; a file instance its file. */
typedef struct DngRegionInstance {
  char* inputBuffer; /* buffer instances; null for files */
  char* path;        /* file instances: an owned copy of the path */
  uint32_t isFile;
  uint32_t length;
  uint32_t width; /* main raw image */
  uint32_t height;
  char make[256];
  int32_t cropOriginX;
  int32_t cropOriginY;
  int32_t cropSizeWidth;
  int32_t cropSizeHeight;
} DngRegionInstance;

/* Whole-image decodes of the default crop, reduced by the request's sample
 * size s >= 2 to roundf(w / s) x roundf(h / s). Format 0 gives RGB565,
 * any other RGBA8888. The request reports the crop size before reduction;
 * its handle holds the running decode's parameter block so that
 * decodeCancel can reach it, and is null again on return. The allocating
 * forms return a buffer released with free(), or null;
 * ZDngDecodeBuffer writes its status into request->dng_status. The 2Buf
 * forms decode into `out` of `capacity` bytes and return the status. */
ZV_API uint8_t* ZDngDecodeBuffer(char* buffer, int length, int format, DecodeRequest* request);
ZV_API uint8_t* ZDngDecodeFile(const char* path, int format, DecodeRequest* request);
ZV_API int ZDngDecodeBuffer2Buf(char* buffer, int length, unsigned char* out, int capacity, int format,
                                DecodeRequest* request);
ZV_API int ZDngDecodeFile2Buf(const char* path, unsigned char* out, int capacity, int format,
                              DecodeRequest* request);

/* Cancels the whole-image decode whose parameter block is `block` (the
 * request's handle while it runs): 1, or 0 when no decode runs with it. */
ZV_API int ZDngCancelDecoding(ZvDngDecInfo* block);
/* Makes every later region decode of a kept decoder stop at once: 1, or 0
 * for a null or released decoder. */
ZV_API int CancleDngDecode(ZvDngDecoder* kept);

/* Region instances: 1, -7 or -8; on success the request's handle is the
 * kept decoder, its second handle the instance, width and height the
 * block's. */
ZV_API int DngNewInstanceBuffer(char* buffer, int length, DecodeRequest* request);
ZV_API int DngNewInstanceFile(const char* path, DecodeRequest* request);
/* The rectangle [left, right) x [top, bottom), relative to the default
 * crop, as RGBA8888 (released with free()), or null when it is invalid or
 * nothing was decoded. All four 0 decodes nothing. */
ZV_API uint8_t* DngDecodeRegion(int top, int bottom, int left, int right, DecodeRequest* request,
                                ZvDngDecoder* kept, DngRegionInstance* instance);
/* The same into the caller's `out` of (right - left) x (bottom - top)
 * RGBA pixels; 1, -1 for an invalid rectangle, a null decoder or buffer or
 * a decode that found nothing, or an error code. */
ZV_API int DngDecodeRegion2Buf(int top, int bottom, int left, int right, DecodeRequest* request,
                               ZvDngDecoder* kept, DngRegionInstance* instance, unsigned char* out);
ZV_API int DngRdDestroy(ZvDngDecoder* kept, DngRegionInstance* instance);

ZV_API uint32_t getDngWidth(DngRegionInstance* instance);
ZV_API uint32_t getDngHeight(DngRegionInstance* instance);
ZV_API int32_t ZDngGetCropOriginX(DngRegionInstance* instance);
ZV_API int32_t ZDngGetCropOriginY(DngRegionInstance* instance);
ZV_API int32_t ZDngGetCropSizeWidth(DngRegionInstance* instance);
ZV_API int32_t ZDngGetCropSizeHeight(DngRegionInstance* instance);
ZV_API char* ZDngGetExifMake(DngRegionInstance* instance);

/* 1 and the record filled when the metadata parses, 0 (status 0) when it
 * does not; -10000 when the decoder cannot be made or the file opened
 * (the record untouched). */
ZV_API int ZDngParseMetaData(const char* path, CodecMetadataRecord* record);
ZV_API int ZDngParseMetaDataBA(char* buffer, int length, CodecMetadataRecord* record);

ZV_EXTERN_C_END

#endif /* ZORVI_ZV_DNG_H_ */
