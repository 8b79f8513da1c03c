/*
 * Creates and frees raw image records, and blends an overlay picture into a base picture in place.
 * A record and its pixel buffer are two allocations: creation sizes the buffer from the sides and
 * the colour format, zeroes both, and frees the record when the buffer cannot be had, so a
 * returned record comes with a buffer and goes back through the destroy call. Blending works on
 * plain pointers instead of records: it checks the arguments, picks a row kernel for the mode and
 * memory layout, and runs it once per overlay row.
 */
#include "frame/raw_image.h"

#include <cstddef>
#include <cstdint>

#include "frame/blend_kernels.h"
#include "frame/errors.h"
#include "frame/os_wrappers.h"
#include "zorvi/zorvikivo_codes.h"

namespace zv::frame {
namespace {

// RGB888 mode blends 4-byte overlay pixels into 3-byte base pixels, RGB565 mode 3-byte into
// 2-byte, so the two strides need separate factors.
struct BlendLayout {
  int32_t base_bytes;     // per base pixel
  int32_t overlay_bytes;  // per overlay pixel
};

bool ranges_overlap(const uint8_t* a, uint64_t a_size, const uint8_t* b, uint64_t b_size) {
  const auto a0 = reinterpret_cast<uintptr_t>(a);
  const auto b0 = reinterpret_cast<uintptr_t>(b);
  // Half-open ranges: blocks at 100 to 110 and 110 to 120 only touch, as 110 < 110 is false.
  return a0 < b0 + b_size && b0 < a0 + a_size;
}

}  // namespace

uint64_t raw_image_buffer_size(int32_t width, int32_t height, int32_t format, bool* known) {
  const uint64_t w = static_cast<uint64_t>(width);
  const uint64_t h = static_cast<uint64_t>(height);
  *known = true;
  switch (format) {
    case ZV_COLOR_RGB565:
    case ZV_COLOR_YUV422:
    case ZV_COLOR_YUV440:
      return w * h * 2;
    case ZV_COLOR_RGB888:
    case ZV_COLOR_BGR888:
    case ZV_COLOR_YUV444:
      return w * h * 3;
    case ZV_COLOR_YUV420:
    case ZV_COLOR_NV21:
    case ZV_COLOR_NV12:
      // A full-size Y plane plus chroma for sides rounded up to even: 5 x 3 gives 15 + 6 * 2 = 27.
      return w * h + ((w + 1) & ~uint64_t{1}) * ((h + 1) / 2);
    case ZV_COLOR_GRAY:
      return w * h;
    case ZV_COLOR_ARGB8888:
    case ZV_COLOR_RGBA8888:
    case ZV_COLOR_BGRA8888:
      return w * h * 4;
    case ZV_COLOR_YUYV:
      // Rows are rounded up to whole 4-byte groups of two pixels: width 5 gives 13 & ~3 = 12
      // bytes, not 10.
      return ((2 * w + 3) & ~uint64_t{3}) * h;
    default:
      *known = false;
      return w * h * 2;
  }
}

}  // namespace zv::frame

using zv::frame::kRawImageMaxSide;

extern "C" {

ZORVIKIVO_RawInfo* ZORVIKIVO_CreateRawInfo(int32_t width, int32_t height, int32_t format) {
  if (width < 1 || height < 1) {
    zv_set_codec_error(kZvCodecErrorBadSize);
    return nullptr;
  }
  if (width > kRawImageMaxSide || height > kRawImageMaxSide) {
    return nullptr;
  }
  auto* record = static_cast<ZORVIKIVO_RawInfo*>(ZORVIKIVO_OsMalloc(sizeof(ZORVIKIVO_RawInfo)));
  if (record == nullptr) {
    zv_set_codec_error(kZvCodecErrorMissingArgument);
    return nullptr;
  }
  ZORVIKIVO_OsMemset(record, 0, sizeof(*record));
  record->width = width;
  record->height = height;
  record->format = format;
  record->tag = zv::frame::kRawImageTag;
  bool known = false;
  const uint64_t size = zv::frame::raw_image_buffer_size(width, height, format, &known);
  if (!known) {
    // The buffer is sized as for RGB565, and the record says so.
    record->format = ZV_COLOR_RGB565;
    // The error is set although a record can still be returned, so callers must go by the pointer
    // to tell failure.
    zv_set_codec_error(kZvCodecErrorBadColorFormat);
  }
  // A size that size_t cannot hold is treated like a failed allocation.
  if (size >= SIZE_MAX) {
    ZORVIKIVO_OsFree(record);
    return nullptr;
  }
  record->data = static_cast<uint8_t*>(ZORVIKIVO_OsMalloc(static_cast<size_t>(size)));
  if (record->data == nullptr) {
    ZORVIKIVO_OsFree(record);
    return nullptr;
  }
  ZORVIKIVO_OsMemset(record->data, 0, static_cast<size_t>(size));
  return record;
}

void ZORVIKIVO_DestroyRawInfo(ZORVIKIVO_RawInfo* record) {
  if (record == nullptr) {
    return;
  }
  // The buffer goes first, because its pointer lives in the record.
  ZORVIKIVO_OsFree(record->data);
  record->data = nullptr;
  ZORVIKIVO_OsFree(record);
}

int32_t ZORVIKIVO_CODEC_Blend(const uint8_t* overlay, uint8_t* base, int32_t overlay_width,
                              int32_t overlay_height, int32_t base_width, int32_t base_height,
                              int32_t x, int32_t y, int32_t mode) {
  if (overlay == nullptr || base == nullptr) {
    zv_set_codec_error(kZvCodecErrorMissingArgument);
    return 0;
  }
  if (mode != ZORVIKIVO_BLEND_RGB888 && mode != ZORVIKIVO_BLEND_RGB565) {
    zv_set_codec_error(kZvCodecErrorBadBlendMode);
    return 0;
  }
  // 64-bit sums: a position near INT32_MAX must not wrap into the base.
  if (x < 0 || y < 0 || int64_t{x} + overlay_width > base_width ||
      int64_t{y} + overlay_height > base_height) {
    zv_set_codec_error(kZvCodecErrorBadSize);
    return 0;
  }
  // Comes after the bounds check, so an empty overlay placed outside the base still returns 0.
  // Past this point the overlay sides are at least 1, and so are the base sides, which keeps the
  // casts to size_t below from wrapping.
  if (overlay_width < 1 || overlay_height < 1) {
    return 1;
  }
  const zv::frame::BlendLayout layout =
      mode == ZORVIKIVO_BLEND_RGB888 ? zv::frame::BlendLayout{3, 4} : zv::frame::BlendLayout{2, 3};
  const zv::frame::BlendKernels kernels = zv::frame::select_blend();
  zv::frame::BlendRowFn row = mode == ZORVIKIVO_BLEND_RGB888 ? kernels.rgb888 : kernels.rgb565;
  const size_t overlay_stride = static_cast<size_t>(overlay_width) * layout.overlay_bytes;
  const size_t base_stride = static_cast<size_t>(base_width) * layout.base_bytes;
  // The vector kernels read 16 overlay pixels ahead of their stores: images
  // sharing memory take the pixel-by-pixel kernels.
  if (zv::frame::ranges_overlap(overlay, uint64_t{overlay_stride} * overlay_height, base,
                                uint64_t{base_stride} * base_height)) {
    row = mode == ZORVIKIVO_BLEND_RGB888 ? zv::frame::blend_rgb888_row_c
                                         : zv::frame::blend_rgb565_row_c;
  }
  // Top-left target pixel. For RGB565 with base_width 100, x 10 and y 2 this is byte 2 * 200 + 10
  // * 2 = 420.
  uint8_t* base_row = base + static_cast<size_t>(y) * base_stride +
                      static_cast<size_t>(x) * layout.base_bytes;
  for (int32_t j = 0; j < overlay_height; ++j) {
    row(overlay + static_cast<size_t>(j) * overlay_stride, base_row, overlay_width);
    base_row += base_stride;
  }
  return 1;
}

}  // extern "C"
