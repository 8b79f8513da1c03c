// Image type detection, header probes and the integer decoder handles.
#ifndef ZORVI_ZORVIKIVO_PROBE_H_
#define ZORVI_ZORVIKIVO_PROBE_H_

#include <stdint.h>

#include "zorvi/zorvikivo.h"
#include "zorvi/zv_export.h"

ZV_EXTERN_C_BEGIN

// Image type codes returned by the probes and kept in the decode-info record.
typedef int32_t ImageTypeCode;
enum {
  ZORVIKIVO_IMAGE_UNKNOWN = 0,
  ZORVIKIVO_IMAGE_JPEG = 1,
  ZORVIKIVO_IMAGE_BMP = 2,
  ZORVIKIVO_IMAGE_PNG = 3,
  ZORVIKIVO_IMAGE_GIF = 4,           // one image
  ZORVIKIVO_IMAGE_WBMP = 5,
  ZORVIKIVO_IMAGE_ANIMATED_GIF = 6,  // more than one image
};

// What a probe found. Caller-owned; the public parsers zero it first.
typedef struct ImageInfo {
  uint32_t width;
  uint32_t height;
  uint32_t input_size;        // bytes in the input source
  uint32_t valid;             // 1 when recognised; GIF: image descriptors met
  uint32_t progressive;       // JPEG: SOF2 met; PNG: the interlace method byte
  uint32_t restart_interval;  // JPEG: DRI value, 0 without one
  uint32_t max_h_sampling;    // JPEG: largest H of an SOF0/SOF1 frame
  uint32_t max_v_sampling;    // JPEG: largest V of an SOF0/SOF1 frame
  uint32_t components;        // JPEG: component count of an SOF0/SOF1 frame
  uint32_t start_offset;      // offset of the JPEG stream in the input
  uint32_t has_icc;           // JPEG: an ICC profile segment was met
  uint32_t icc_length;        // payload bytes of the last profile segment
  uint32_t icc_position;      // input offset of that payload
} ImageInfo;

// Recognises the input of `dec` and probes its header: fills `info` and the
// record's type, size and JPEG facts. Returns the type, or 0 when nothing was
// recognised, the probe failed, or a side lies outside 1..30000 or the image
// holds more than 225,000,000 pixels.
ZV_API ImageTypeCode ZORVIKIVO_Parser(DecInfo* dec, ImageInfo* info);
// Type from the signature alone (every GIF is 4); also stored in the record.
ZV_API ImageTypeCode ZORVIKIVO_GetImageType(DecInfo* dec);
// Probes the input as JPEG without a signature test or size limits: 1 or 0.
ZV_API int32_t ZORVIKIVO_JpgParser(DecInfo* dec, ImageInfo* info);
// Reads the input as GIF: 4, 6 or 0. `info` may be null. Every frame delay
// adds at least `min_delay_ms` to the record's animation duration.
ZV_API ImageTypeCode ZORVIKIVO_SimpleParserGIF(DecInfo* dec, ImageInfo* info,
                                               int32_t min_delay_ms);
// Reports success with an empty JPEG header (no thumbnail facts): 1.
ZV_API int32_t ZORVIKIVO_ThumbnailParser(DecInfo* dec, ImageInfo* info);
// Locates no embedded JPEG: sets both outputs to 0 and returns 0.
ZV_API int32_t ZORVIKIVO_GetJpegOffset(DecInfo* dec, int32_t* offset, int32_t* length);

// Integer decoder handles 1..255 over a path (kind 0) or memory (kind 1).
// The path is copied; memory is borrowed until the handle is closed.
ZV_API int32_t ZORVIKIVO_OpenDecHandle(void* source, int32_t size, uint32_t kind);
// Binds an output format to the handle and probes its input once.
ZV_API DecInfo* ZORVIKIVO_SetDecInfoFromHandle(int32_t handle, int32_t output_format);
// The handle's record, probed once; null for a handle that was never bound.
ZV_API DecInfo* ZORVIKIVO_GetDecInfoFromHandle(int32_t handle);
ZV_API int32_t ZORVIKIVO_CloseDecHandle(int32_t handle);

ZV_EXTERN_C_END

#endif  // ZORVI_ZORVIKIVO_PROBE_H_
