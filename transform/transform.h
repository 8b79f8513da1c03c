// Internal header of the transforms: result codes, log tags, colour format
// codes and the size checks every transform makes before it touches memory.
// Other folders call the transforms through zorvi/zorvi_transform.h.
//
// Append-only: other transform families add their constants and helpers.
#ifndef ZORVI_TRANSFORM_TRANSFORM_H_
#define ZORVI_TRANSFORM_TRANSFORM_H_

#include <cstddef>
#include <cstdint>

#include "zorvi/zorvi_transform.h"
#include "zorvi/zorvikivo_codes.h"

namespace zv::transform {

// Results of the rotation, the flips and the request entry points.
constexpr int32_t kTransformOk = 1;
constexpr int32_t kTransformFailed = 0;

// Log tags.
constexpr const char* kTagResize = "ZRESIZE";
constexpr const char* kTagRotate = "ZROTATE";
constexpr const char* kTagCsc = "CSC";  // colour conversions

// Colour format codes the transforms of this folder look at (zorvi/zorvikivo_codes.h).
constexpr int32_t kFormatRgb565 = ZV_COLOR_RGB565;
constexpr int32_t kFormatRgb888 = ZV_COLOR_RGB888;
constexpr int32_t kFormatI420 = ZV_COLOR_YUV420;
constexpr int32_t kFormatArgb = ZV_COLOR_ARGB8888;       // four bytes, alpha first
constexpr int32_t kFormatRgba8888 = ZV_COLOR_RGBA8888;
constexpr int32_t kFormatBgra8888 = ZV_COLOR_BGRA8888;
constexpr int32_t kFormatTwoBytes = ZV_COLOR_RGB565_ALT;   // any two-byte pixel (rotation only)
constexpr int32_t kFormatNv21 = ZV_COLOR_NV21;
constexpr int32_t kFormatNv12 = ZV_COLOR_NV12;

// Pool thresholds and worker count.
constexpr int32_t kAreaPoolMinRows = 1024;  // area resizes: pool from this many source rows
constexpr int32_t kRotatePoolMaxRows = 512;  // rotation and flips: pool above this
constexpr int32_t kPoolWorkers = 4;

// width x height x bytes_per_unit in bytes, or false when a size is
// negative or the product does not fit a size_t / ptrdiff_t.
bool image_bytes(int32_t width, int32_t height, size_t bytes_per_unit, size_t* bytes);

// Byte size of a 4:2:0 image: width x height + 2 x cw x ch, as image_bytes.
bool yuv420_bytes(int32_t width, int32_t height, size_t* bytes);

// Chroma extent of a 4:2:0 plane side: (v + 1) / 2 without overflow.
constexpr int32_t chroma_extent(int32_t v) { return v / 2 + (v & 1); }

// I420, NV21 or NV12.
constexpr bool is_yuv420_format(int32_t format) {
  return format == kFormatI420 || format == kFormatNv21 || format == kFormatNv12;
}

// Part of a run of size pixels placed at origin (>= 0) that lies inside a
// canvas side of canvas pixels: 0 when it starts outside.
constexpr int32_t visible_extent(int32_t origin, int32_t size, int32_t canvas) {
  return static_cast<int64_t>(canvas) - origin <= 0 ? 0
         : static_cast<int64_t>(canvas) - origin < size
             ? static_cast<int32_t>(static_cast<int64_t>(canvas) - origin)
             : size;
}

}  // namespace zv::transform

#endif  // ZORVI_TRANSFORM_TRANSFORM_H_
