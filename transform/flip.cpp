// Flips in place: horizontal (each row mirrored) and vertical (rows swapped
// top to bottom), chroma planes included. A band of rows does exactly what
// the whole-image flip does to those rows: the horizontal band mirrors its
// rows, the vertical band swaps each of its rows in the upper half with the
// mirror row, so every pair is swapped once, by the band of its upper row.
#include <cstring>

#include "platform/android_log.h"
#include "transform/rotate_layout.h"
#include "transform/transform.h"

namespace zv::transform {
namespace {

constexpr int32_t kFlipVertical = 1;
constexpr int32_t kFlipHorizontal = 2;
// Rows are swapped through a stack block of this many bytes.
constexpr size_t kSwapBlock = 4096;

void swap_bytes(uint8_t* a, uint8_t* b, size_t bytes) {
  uint8_t t[kSwapBlock];
  while (bytes > 0) {
    const size_t n = bytes < kSwapBlock ? bytes : kSwapBlock;
    std::memcpy(t, a, n);
    std::memcpy(a, b, n);
    std::memcpy(b, t, n);
    a += n;
    b += n;
    bytes -= n;
  }
}

// Mirrors rows [y0, y0 + rows) of a plane of w units.
void mirror_rows(const RotateKernels& k, RotateUnit unit, uint8_t* plane, int32_t w, int32_t y0,
                 int32_t rows) {
  const size_t pitch = static_cast<size_t>(w) << unit;
  for (int32_t y = y0; y < y0 + rows; ++y) {
    k.mirror_in_place[unit](plane + static_cast<size_t>(y) * pitch, w);
  }
}

// Swaps each row y of [y0, y0 + rows) below h / 2 with row h - 1 - y.
void swap_rows(uint8_t* plane, size_t pitch, int32_t h, int32_t y0, int32_t rows) {
  const int32_t end = y0 + rows < h / 2 ? y0 + rows : h / 2;
  for (int32_t y = y0; y < end; ++y) {
    swap_bytes(plane + static_cast<size_t>(y) * pitch,
               plane + static_cast<size_t>(h - 1 - y) * pitch, pitch);
  }
}

bool band_ok(const RotateBandArgs* a, RotateLayout* layout) {
  return a != nullptr && a->buffer != nullptr && flip_layout(a->format, layout) &&
         band_rows_valid(a);
}

void flip_h_band(const RotateBandArgs* a) {
  RotateLayout layout;
  if (!band_ok(a, &layout) || a->width < 2) {
    return;
  }
  const RotateKernels& k = select_rotate();
  mirror_rows(k, layout.unit, a->buffer, a->width, a->first_row, a->rows);
  if (layout.chroma == ChromaKind::kNone || a->width < 3) {
    return;
  }
  const ChromaRows c = band_chroma_rows(a);
  uint8_t* chroma = a->buffer + static_cast<size_t>(a->width) * static_cast<size_t>(a->height);
  if (layout.chroma == ChromaKind::kPlanar) {
    mirror_rows(k, kUnit1, chroma, c.width, c.first, c.count);
    mirror_rows(k, kUnit1, chroma + static_cast<size_t>(c.width) * static_cast<size_t>(c.height),
                c.width, c.first, c.count);
  } else {
    mirror_rows(k, kUnit2, chroma, c.width, c.first, c.count);
  }
}

void flip_v_band(const RotateBandArgs* a) {
  RotateLayout layout;
  if (!band_ok(a, &layout) || a->width < 1) {
    return;
  }
  swap_rows(a->buffer, static_cast<size_t>(a->width) << layout.unit, a->height, a->first_row,
            a->rows);
  if (layout.chroma == ChromaKind::kNone) {
    return;
  }
  const ChromaRows c = band_chroma_rows(a);
  uint8_t* chroma = a->buffer + static_cast<size_t>(a->width) * static_cast<size_t>(a->height);
  if (layout.chroma == ChromaKind::kPlanar) {
    const size_t pitch = static_cast<size_t>(c.width);
    swap_rows(chroma, pitch, c.height, c.first, c.count);
    swap_rows(chroma + pitch * static_cast<size_t>(c.height), pitch, c.height, c.first, c.count);
  } else {
    swap_rows(chroma, static_cast<size_t>(c.width) * 2, c.height, c.first, c.count);
  }
}

// Checks shared by the whole-image flips after the format check: 1 when
// there is nothing to move, 0 when the image cannot be, -1 to go on.
int32_t flip_precheck(const uint8_t* buffer, int32_t width, int32_t height,
                      const RotateLayout& layout) {
  if (buffer == nullptr) {
    return kTransformFailed;
  }
  if (width < 1 || height < 1) {
    return kTransformOk;
  }
  size_t bytes = 0;
  return rotate_image_bytes(layout, width, height, &bytes) ? -1 : kTransformFailed;
}

int32_t flip_whole(const char* name, int line, void (*band)(const RotateBandArgs*),
                   uint8_t* buffer, int32_t width, int32_t height, int32_t format) {
  RotateLayout layout;
  if (!flip_layout(format, &layout)) {
    ZV_LOGI(kTagRotate, "[%s:%d]", name, line);
    return kTransformFailed;
  }
  const int32_t pre = flip_precheck(buffer, width, height, layout);
  if (pre >= 0) {
    return pre;
  }
  const RotateBandArgs whole = {buffer, nullptr, width, height, 0, height, format};
  band(&whole);
  return kTransformOk;
}

uint32_t flip_h_task(void* r) {
  _zorvi_flip_h(static_cast<RotateBandArgs*>(r));
  return 0;
}
uint32_t flip_v_task(void* r) {
  _zorvi_flip_v(static_cast<RotateBandArgs*>(r));
  return 0;
}

}  // namespace
}  // namespace zv::transform

using namespace zv::transform;

extern "C" {

int32_t zorvi_flip(uint8_t* buffer, int32_t width, int32_t height, int32_t format, int32_t mode) {
  if (buffer == nullptr || width < 1 || height < 1) {
    return kTransformFailed;
  }
  if (mode == kFlipHorizontal) {
    return zorvi_flip_h(buffer, width, height, format);
  }
  if (mode == kFlipVertical) {
    return zorvi_flip_v(buffer, width, height, format);
  }
  return kTransformFailed;
}

int32_t zorvi_flip_h(uint8_t* buffer, int32_t width, int32_t height, int32_t format) {
  return flip_whole("zorvi_flip_h", __LINE__, flip_h_band, buffer, width, height, format);
}

int32_t zorvi_flip_v(uint8_t* buffer, int32_t width, int32_t height, int32_t format) {
  return flip_whole("zorvi_flip_v", __LINE__, flip_v_band, buffer, width, height, format);
}

int32_t zorvi_fast_flip(uint8_t* buffer, int32_t width, int32_t height, int32_t format,
                        int32_t mode) {
  RotateLayout layout;
  size_t bytes = 0;
  if (buffer == nullptr || width < 1 || height < 1 ||
      (mode != kFlipVertical && mode != kFlipHorizontal) || !flip_layout(format, &layout) ||
      !rotate_image_bytes(layout, width, height, &bytes)) {
    return kTransformFailed;
  }
  const RotateBandArgs whole = {buffer, nullptr, width, height, 0, height, format};
  run_rotate_bands(whole, rotate_band_plan(height, kFlipBandMinRows),
                   mode == kFlipHorizontal ? flip_h_task : flip_v_task, 0);
  return kTransformOk;
}

void _zorvi_flip_h(RotateBandArgs* args) { flip_h_band(args); }
void _zorvi_flip_v(RotateBandArgs* args) { flip_v_band(args); }

}  // extern "C"
