// Fixtures of the public-decode tests: libjpeg-turbo's samples as planes, a
// caller buffer with guard bytes behind it, decode-info records over memory
// and decodes of whole canvases and windows.
#ifndef ZORVI_TESTS_JPEG_DECODE_FIXTURES_H_
#define ZORVI_TESTS_JPEG_DECODE_FIXTURES_H_

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "frame/dec_info.h"
#include "frame/errors.h"
#include "tests/jpeg/color_reference.h"
#include "tests/oracle/jpeg_oracle.h"
#include "zorvi/kivoj_engine.h"
#include "zorvi/zorvikivo_decode.h"

namespace zv::test {

// libjpeg-turbo's samples at 1/denom (no fancy upsampling: chroma replicated
// to luma resolution); its size in *w and *h when given.
inline SamplePlanes reference_planes(const Bytes& jpeg, bool gray, int denom = 1,
                                     int* w = nullptr, int* h = nullptr) {
  DecodeSpec spec;
  spec.out = gray ? DecodeOut::kGray : DecodeOut::kYCbCr;
  spec.scale_denom = denom;
  const DecodedImage img = decode_jpeg(jpeg, spec);
  if (w != nullptr) *w = img.width;
  if (h != nullptr) *h = img.height;
  SamplePlanes s;
  s.stride = static_cast<uint32_t>(img.width);
  const size_t n = static_cast<size_t>(img.width) * img.height;
  s.y.resize(n);
  s.cb.assign(n, 128);
  s.cr.assign(n, 128);
  for (size_t i = 0; i < n; ++i) {
    s.y[i] = img.pixels[gray ? i : 3 * i];
    if (!gray) {
      s.cb[i] = img.pixels[3 * i + 1];
      s.cr[i] = img.pixels[3 * i + 2];
    }
  }
  return s;
}

// The caller's buffer of exactly `bytes`, followed by guard bytes that must
// stay untouched (ASan builds also catch writes past the vector).
struct GuardedOutput {
  static constexpr size_t kGuardBytes = 64;
  static constexpr uint8_t kGuard = 0xA5;
  explicit GuardedOutput(size_t bytes) : size(bytes), buffer(bytes + kGuardBytes, 0) {
    std::memset(buffer.data() + bytes, kGuard, kGuardBytes);
  }
  bool guard_intact() const {
    for (size_t i = 0; i < kGuardBytes; ++i) {
      if (buffer[size + i] != kGuard) return false;
    }
    return true;
  }
  std::vector<uint8_t> pixels() const {
    return std::vector<uint8_t>(buffer.begin(), buffer.begin() + static_cast<long>(size));
  }
  size_t size;
  std::vector<uint8_t> buffer;
};

// A window of the output (decode-info region x, y, width, height).
struct Window {
  const char* name;
  int32_t x, y, w, h;
};

// A decode-info record over `jpeg` in memory, with the decoder it keeps
// released with it.
struct Record {
  Record(const Bytes& jpeg, uint32_t format, uint32_t options = 0) {
    dec = ZORVIKIVO_CreateDecInfo(ZORVIKIVO_IO_MEMORY, const_cast<uint8_t*>(jpeg.data()),
                                  static_cast<int32_t>(jpeg.size()), static_cast<int32_t>(format),
                                  options);
  }
  ~Record() {
    if (dec != nullptr) {
      KIVOJ_DestroyJpegInfo(dec);
      ZORVIKIVO_DestroyDecInfo(dec);
    }
  }
  Record(const Record&) = delete;
  Record& operator=(const Record&) = delete;
  void set_window(const Window& w, int32_t sample_size) {
    dec->region_flag = 1;
    dec->region_x = w.x;
    dec->region_y = w.y;
    dec->region_width = w.w;
    dec->region_height = w.h;
    dec->sample_size = sample_size;
  }
  DecInfo* dec = nullptr;
};

struct DecodeResult {
  int32_t r = 0;
  int32_t error = kZvErrorNone;  // the error word right after the decode
  bool guard_intact = false;
  Bytes pixels;
};

// A decode of `jpeg` into a w x h canvas of `format` (9 sized as 0), or,
// with `win`, of that window of it into a buffer that holds the window only.
inline DecodeResult decode_into(const Bytes& jpeg, uint32_t format, uint32_t w, uint32_t h,
                                uint32_t options = 0, const Window* win = nullptr,
                                int32_t sample_size = 0) {
  Record rec(jpeg, format, options);
  DecodeResult out;
  if (rec.dec == nullptr) return out;
  const uint32_t layout = format == 9 ? 0 : format;
  size_t bytes = ref_canvas_bytes(layout, w, h);
  if (win != nullptr) {
    rec.set_window(*win, sample_size);
    bytes = ref_canvas_bytes(layout, static_cast<uint32_t>(win->w), static_cast<uint32_t>(win->h));
  }
  GuardedOutput buffer(bytes);
  out.r = ZORVIKIVO_DecodeJPEG(rec.dec, buffer.buffer.data(), w, h);
  out.error = zv_get_error();
  out.guard_intact = buffer.guard_intact();
  out.pixels = buffer.pixels();
  return out;
}

// A whole decode at w x h as planar 4:4:4: the samples the writers read
// (empty when the decode fails).
inline SamplePlanes planar_samples(const Bytes& jpeg, uint32_t w, uint32_t h) {
  const DecodeResult r = decode_into(jpeg, 15, w, h);
  SamplePlanes p;
  if (r.r != 1) return p;
  const auto n = static_cast<std::ptrdiff_t>(size_t{w} * h);
  p.stride = w;
  p.y.assign(r.pixels.begin(), r.pixels.begin() + n);
  p.cb.assign(r.pixels.begin() + n, r.pixels.begin() + 2 * n);
  p.cr.assign(r.pixels.begin() + 2 * n, r.pixels.end());
  return p;
}

// The window's rows and columns of full-image planes `width` samples wide,
// with one spare column (the last image column repeated past the image).
inline SamplePlanes crop_window(const SamplePlanes& full, uint32_t width, const Window& win) {
  SamplePlanes p;
  p.stride = static_cast<uint32_t>(win.w) + 1;
  for (int32_t r = 0; r < win.h; ++r) {
    for (int32_t c = 0; c <= win.w; ++c) {
      const uint32_t col = static_cast<uint32_t>(win.x + c) < width ? win.x + c : width - 1;
      p.y.push_back(full.at(full.y, win.y + r, col));
      p.cb.push_back(full.at(full.cb, win.y + r, col));
      p.cr.push_back(full.at(full.cr, win.y + r, col));
    }
  }
  return p;
}

}  // namespace zv::test

#endif  // ZORVI_TESTS_JPEG_DECODE_FIXTURES_H_
