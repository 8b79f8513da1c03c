// Fixtures of the public-decode tests: libjpeg-turbo's samples as planes,
// decode-info records with their window fields, and one public decode call
// into a guarded caller buffer.
#ifndef ZORVI_TESTS_JPEG_DECODE_FIXTURES_H_
#define ZORVI_TESTS_JPEG_DECODE_FIXTURES_H_

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "frame/dec_info.h"
#include "frame/errors.h"
#include "frame/dec_info.h"
#include "frame/errors.h"
#include "tests/common/buffers.h"
#include "tests/jpeg/color_reference.h"
#include "tests/oracle/jpeg_oracle.h"
#include "zorvi/kivoj_engine.h"
#include "zorvi/zorvikivo.h"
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

// A window of the image for a windowed decode (the record's region fields).
struct DecodeWindow {
  const char* name;
  int32_t x, y, w, h;
};

// A decode-info record over a JPEG in memory (the caller keeps the bytes);
// released with any decoder state it kept.
class DecodeRecord {
 public:
  DecodeRecord(const Bytes& jpeg, uint32_t format, uint32_t options = 0)
      : dec(ZORVIKIVO_CreateDecInfo(ZORVIKIVO_IO_MEMORY, const_cast<uint8_t*>(jpeg.data()),
                                    static_cast<int32_t>(jpeg.size()),
                                    static_cast<int32_t>(format), options)) {}
  ~DecodeRecord() {
    if (dec == nullptr) return;
    KIVOJ_DestroyJpegInfo(dec);
    ZORVIKIVO_DestroyDecInfo(dec);
  }
  DecodeRecord(const DecodeRecord&) = delete;
  DecodeRecord& operator=(const DecodeRecord&) = delete;

  // The window a caller of a windowed decode sets, with its sample size.
  void set_window(const DecodeWindow& w, int32_t sample_size) {
    dec->region.flag = 1;
    dec->region.x = w.x;
    dec->region.y = w.y;
    dec->region.width = w.w;
    dec->region.height = w.h;
    dec->sample_size = sample_size;
  }

  DecInfo* dec;
};

// What one ZORVIKIVO_DecodeJPEG call gave.
struct DecodeResult {
  int32_t r = 0;
  int32_t error = kZvErrorNone;  // the error word right after the call
  bool guard_intact = false;     // nothing written around the caller's buffer
  Bytes pixels;                  // the caller's buffer
  // The pixels of a decode that succeeded, else nothing.
  Bytes ok_pixels() const { return r == 1 ? pixels : Bytes{}; }
};

struct DecodeCall {
  uint32_t options = 0;
  const DecodeWindow* window = nullptr;  // a windowed decode of this window
  int32_t sample_size = 0;
  size_t buffer_bytes = 0;  // 0: a canvas of the window, else of w x h, in the format
};

// ZORVIKIVO_DecodeJPEG of `jpeg` asked for w x h in `format`, into a
// caller buffer (zero-filled, between guard zones) that holds the request's
// canvas, or the window's for a windowed decode.
inline DecodeResult decode_public(const Bytes& jpeg, uint32_t format, uint32_t w, uint32_t h,
                                  const DecodeCall& call = {}) {
  DecodeResult out;
  DecodeRecord rec(jpeg, format, call.options);
  if (rec.dec == nullptr) return out;
  if (call.window != nullptr) rec.set_window(*call.window, call.sample_size);
  size_t bytes = call.buffer_bytes;
  if (bytes == 0) {
    bytes = call.window != nullptr
                ? ref_canvas_bytes(format, static_cast<uint32_t>(call.window->w),
                                   static_cast<uint32_t>(call.window->h))
                : ref_canvas_bytes(format, w, h);
  }
  GuardedBuffer buffer(bytes);
  out.r = ZORVIKIVO_DecodeJPEG(rec.dec, buffer.data(), w, h);
  out.error = zv_get_error();
  out.guard_intact = buffer.intact();
  out.pixels = buffer.contents();
  return out;
}

// A decode into a buffer of exactly the request's canvas (the window's for
// a windowed decode); format 9 takes the RGB565 canvas.
inline DecodeResult decode_into(const Bytes& jpeg, uint32_t format, uint32_t w, uint32_t h,
                                uint32_t options = 0, const DecodeWindow* win = nullptr,
                                int32_t sample_size = 0) {
  DecodeCall call;
  call.options = options;
  call.window = win;
  call.sample_size = sample_size;
  const uint32_t layout = format == 9 ? 0 : format;
  call.buffer_bytes = win != nullptr ? ref_canvas_bytes(layout, static_cast<uint32_t>(win->w),
                                                        static_cast<uint32_t>(win->h))
                                     : ref_canvas_bytes(layout, w, h);
  return decode_public(jpeg, format, w, h, call);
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
inline SamplePlanes crop_window(const SamplePlanes& full, uint32_t width, const DecodeWindow& win) {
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
