// Rotation by quarter turns. A 90 or 270 degree turn is built in a
// temporary buffer of the image's byte size and copied over the caller's
// buffer at the end, so a refusal or failure leaves the image as it was.
// The drivers turn 180 degrees in place: row y and row H - 1 - y trade
// places mirrored, which needs no temporary buffer (the band worker
// _zorvi_rotate_180 still writes its rows into temp_buffer).
//
// Position mapping of a plane of W columns and H rows, unit (x, y) to:
//   90:  (H - 1 - y, x) of an H x W plane   (a transpose of the rows taken bottom up)
//   180: (W - 1 - x, H - 1 - y)             (each row mirrored into the mirror row)
//   270: (y, W - 1 - x) of an H x W plane   (a transpose written bottom up)
// I420 chroma planes turn as cw x ch byte planes at their offsets; the NV
// chroma plane turns as a cw x ch plane of 2-byte pairs kept in order.
#include <cstring>

#include "frame/os_wrappers.h"
#include "platform/android_log.h"
#include "transform/band_frame.h"
#include "transform/rotate_layout.h"
#include "transform/transform.h"

namespace zv::transform {
namespace {

// Source rows [y0, y0 + rows) of a W x H plane of units into the turned plane.
void turn_rows(const RotateKernels& k, RotateUnit unit, int32_t degrees, const uint8_t* src,
               uint8_t* dst, int32_t w, int32_t h, int32_t y0, int32_t rows) {
  if (rows < 1 || w < 1) {
    return;
  }
  const ptrdiff_t u = static_cast<ptrdiff_t>(1) << unit;
  const ptrdiff_t src_pitch = w * u;
  const ptrdiff_t turned_pitch = h * u;
  switch (degrees) {
    case 90:
      k.transpose[unit](src + (y0 + rows - 1) * src_pitch, -src_pitch,
                        dst + static_cast<ptrdiff_t>(h - y0 - rows) * u, turned_pitch, w, rows);
      break;
    case 180:
      for (int32_t y = y0; y < y0 + rows; ++y) {
        k.mirror[unit](src + y * src_pitch, dst + (h - 1 - y) * src_pitch, w);
      }
      break;
    case 270:
      k.transpose[unit](src + y0 * src_pitch, src_pitch,
                        dst + (w - 1) * turned_pitch + static_cast<ptrdiff_t>(y0) * u,
                        -turned_pitch, w, rows);
      break;
    default:
      break;
  }
}

// Turns source rows [first_row, first_row + rows) of every plane, with the
// chroma rows that belong to them.
void turn_band(const RotateBandArgs* a, int32_t degrees) {
  RotateLayout layout;
  if (a == nullptr || a->buffer == nullptr || a->temp_buffer == nullptr ||
      !rotate_layout(a->format, &layout) || !band_rows_valid(a)) {
    return;
  }
  const RotateKernels& k = select_rotate();
  turn_rows(k, layout.unit, degrees, a->buffer, a->temp_buffer, a->width, a->height, a->first_row,
            a->rows);
  if (layout.chroma == ChromaKind::kNone || a->width < 1) {
    return;
  }
  const ChromaRows c = band_chroma_rows(a);
  const size_t luma = static_cast<size_t>(a->width) * static_cast<size_t>(a->height);
  if (layout.chroma == ChromaKind::kPlanar) {
    const size_t plane = static_cast<size_t>(c.width) * static_cast<size_t>(c.height);
    turn_rows(k, kUnit1, degrees, a->buffer + luma, a->temp_buffer + luma, c.width, c.height,
              c.first, c.count);
    turn_rows(k, kUnit1, degrees, a->buffer + luma + plane, a->temp_buffer + luma + plane,
              c.width, c.height, c.first, c.count);
  } else {
    turn_rows(k, kUnit2, degrees, a->buffer + luma, a->temp_buffer + luma, c.width, c.height,
              c.first, c.count);
  }
}

// Rows a and b trade places, each mirrored; a and b are distinct rows of w
// units.
void swap_mirrored(const RotateKernels& k, RotateUnit unit, uint8_t* a, uint8_t* b, int32_t w) {
  constexpr size_t kChunkBytes = 4096;
  uint8_t t[kChunkBytes];
  const int32_t u = 1 << unit;
  const int32_t n = static_cast<int32_t>(kChunkBytes) >> unit;
  for (int32_t i = 0; i < w; i += n) {
    const int32_t m = w - i < n ? w - i : n;
    uint8_t* left = a + static_cast<ptrdiff_t>(i) * u;
    uint8_t* right = b + static_cast<ptrdiff_t>(w - i - m) * u;
    k.mirror[unit](left, t, m);
    k.mirror[unit](right, left, m);
    std::memcpy(right, t, static_cast<size_t>(m) * u);
  }
}

// 180 degrees in place for the rows [y0, y0 + rows) of the upper half of a
// w x h plane (the middle row of an odd height included): each trades
// places mirrored with its mirror row, so every pair is moved once.
void turn180_in_place(const RotateKernels& k, RotateUnit unit, uint8_t* plane, int32_t w, int32_t h,
                      int32_t y0, int32_t rows) {
  if (w < 1) {
    return;
  }
  const ptrdiff_t pitch = static_cast<ptrdiff_t>(w) << unit;
  const int32_t half = h / 2 + (h & 1);
  const int32_t end = y0 + rows < half ? y0 + rows : half;
  for (int32_t y = y0; y < end; ++y) {
    if (y == h - 1 - y) {
      k.mirror_in_place[unit](plane + y * pitch, w);
    } else {
      swap_mirrored(k, unit, plane + y * pitch, plane + (h - 1 - y) * pitch, w);
    }
  }
}

void turn180_band_in_place(const RotateBandArgs* a) {
  RotateLayout layout;
  if (a == nullptr || a->buffer == nullptr || !rotate_layout(a->format, &layout) ||
      !band_rows_valid(a)) {
    return;
  }
  const RotateKernels& k = select_rotate();
  turn180_in_place(k, layout.unit, a->buffer, a->width, a->height, a->first_row, a->rows);
  if (layout.chroma == ChromaKind::kNone || a->width < 1) {
    return;
  }
  const ChromaRows c = band_chroma_rows(a);
  uint8_t* chroma = a->buffer + static_cast<size_t>(a->width) * static_cast<size_t>(a->height);
  if (layout.chroma == ChromaKind::kPlanar) {
    turn180_in_place(k, kUnit1, chroma, c.width, c.height, c.first, c.count);
    turn180_in_place(k, kUnit1, chroma + static_cast<size_t>(c.width) * c.height, c.width,
                     c.height, c.first, c.count);
  } else {
    turn180_in_place(k, kUnit2, chroma, c.width, c.height, c.first, c.count);
  }
}

uint32_t rotate180_in_place_task(void* r) {
  turn180_band_in_place(static_cast<RotateBandArgs*>(r));
  return 0;
}

bool angle_ok(int32_t degrees) { return degrees == 90 || degrees == 180 || degrees == 270; }

bool image_ok(const uint8_t* buffer, int32_t width, int32_t height) {
  return buffer != nullptr && width >= 1 && height >= 1;
}

uint32_t rotate90_task(void* r) {
  _zorvi_rotate_90(static_cast<RotateBandArgs*>(r));
  return 0;
}
uint32_t rotate270_task(void* r) {
  _zorvi_rotate_270(static_cast<RotateBandArgs*>(r));
  return 0;
}

zv_threadpool_fn rotate_task(int32_t degrees) {
  return degrees == 90 ? rotate90_task : rotate270_task;
}

// Temporary buffer of the turn; null (logged with the requested size) when
// it cannot be had.
uint8_t* alloc_turned(const char* name, int line, size_t bytes, bool size_ok) {
  uint8_t* temp = size_ok ? static_cast<uint8_t*>(ZORVIKIVO_OsMalloc(bytes)) : nullptr;
  if (temp == nullptr) {
    ZV_LOGI(kTagRotate, "[%s:%d, size : %d]", name, line,
            size_ok && bytes <= INT32_MAX ? static_cast<int32_t>(bytes) : -1);
  }
  return temp;
}

void finish_turn(uint8_t* buffer, uint8_t** temp, size_t bytes) {
  std::memcpy(buffer, *temp, bytes);
  ZORVIKIVO_OsFree(*temp);
  *temp = nullptr;
}

int32_t rotate_single(const char* name, uint8_t* buffer, int32_t width, int32_t height,
                      int32_t format, int32_t degrees) {
  if (height > kRotatePoolMaxRows) {
    return zorvi_fast_rotate(buffer, width, height, format, degrees);
  }
  if (!image_ok(buffer, width, height)) {
    return kTransformFailed;
  }
  RotateLayout layout;
  if (!rotate_layout(format, &layout)) {
    ZV_LOGI(kTagRotate, "[%s:%d]", name, __LINE__);
    return kTransformFailed;
  }
  size_t bytes = 0;
  const bool size_ok = rotate_image_bytes(layout, width, height, &bytes);
  if (degrees == 180 && size_ok) {
    const RotateBandArgs whole = {buffer, nullptr, width, height, 0, height, format};
    turn180_band_in_place(&whole);
    return kTransformOk;
  }
  uint8_t* temp = alloc_turned(name, __LINE__, bytes, size_ok);
  if (temp == nullptr) {
    return kTransformFailed;
  }
  const RotateBandArgs whole = {buffer, temp, width, height, 0, height, format};
  turn_band(&whole, degrees);
  finish_turn(buffer, &temp, bytes);
  return kTransformOk;
}

}  // namespace
}  // namespace zv::transform

using namespace zv::transform;

extern "C" {

int32_t zorvi_rotate(uint8_t* buffer, int32_t width, int32_t height, int32_t format,
                     int32_t degrees) {
  if (!image_ok(buffer, width, height) || !angle_ok(degrees)) {
    return kTransformFailed;
  }
  if (height > kRotatePoolMaxRows) {
    return zorvi_fast_rotate(buffer, width, height, format, degrees);
  }
  switch (degrees) {
    case 90:
      return zorvi_rotate_90(buffer, width, height, format);
    case 180:
      return zorvi_rotate_180(buffer, width, height, format);
    default:
      return zorvi_rotate_270(buffer, width, height, format);
  }
}

int32_t zorvi_rotate_90(uint8_t* buffer, int32_t width, int32_t height, int32_t format) {
  return rotate_single("zorvi_rotate_90", buffer, width, height, format, 90);
}

int32_t zorvi_rotate_180(uint8_t* buffer, int32_t width, int32_t height, int32_t format) {
  return rotate_single("zorvi_rotate_180", buffer, width, height, format, 180);
}

int32_t zorvi_rotate_270(uint8_t* buffer, int32_t width, int32_t height, int32_t format) {
  return rotate_single("zorvi_rotate_270", buffer, width, height, format, 270);
}

int32_t zorvi_fast_rotate(uint8_t* buffer, int32_t width, int32_t height, int32_t format,
                          int32_t degrees) {
  if (!angle_ok(degrees) || !image_ok(buffer, width, height)) {
    return kTransformFailed;
  }
  const RotateBandPlan plan = rotate_band_plan(height, kRotateBandMinRows);
  RotateLayout layout;
  if (!rotate_layout(format, &layout)) {
    ZV_LOGI(kTagRotate, "[%s:%d]", "zorvi_fast_rotate", __LINE__);
    return kTransformFailed;
  }
  size_t bytes = 0;
  const bool size_ok = rotate_image_bytes(layout, width, height, &bytes);
  if (degrees == 180 && size_ok) {
    const RotateBandArgs whole = {buffer, nullptr, width, height, 0, height, format};
    run_rotate_bands(whole, plan, rotate180_in_place_task, 0);
    return kTransformOk;
  }
  uint8_t* temp = alloc_turned("zorvi_fast_rotate", __LINE__, bytes, size_ok);
  if (temp == nullptr) {
    return kTransformFailed;
  }
  const RotateBandArgs whole = {buffer, temp, width, height, 0, height, format};
  run_rotate_bands(whole, plan, rotate_task(degrees), bytes);
  ZORVIKIVO_OsFree(temp);
  return kTransformOk;
}

void _zorvi_rotate_90(RotateBandArgs* args) { turn_band(args, 90); }
void _zorvi_rotate_180(RotateBandArgs* args) { turn_band(args, 180); }
void _zorvi_rotate_270(RotateBandArgs* args) { turn_band(args, 270); }

void zorvi_rotate_8888_neon(uint8_t* buffer, int32_t width, int32_t height, int32_t degrees) {
  size_t bytes = 0;
  if (!image_ok(buffer, width, height) || !angle_ok(degrees) ||
      !image_bytes(width, height, 4, &bytes)) {
    return;
  }
  if (degrees == 180) {
    const RotateBandArgs whole = {buffer, nullptr, width, height, 0, height, kFormatRgba8888};
    turn180_band_in_place(&whole);
    return;
  }
  auto* temp = static_cast<uint8_t*>(ZORVIKIVO_OsMalloc(bytes));
  if (temp == nullptr) {
    return;
  }
  const RotateBandArgs whole = {buffer, temp, width, height, 0, height, kFormatRgba8888};
  turn_band(&whole, degrees);
  finish_turn(buffer, &temp, bytes);
}

}  // extern "C"
