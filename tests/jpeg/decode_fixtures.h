// Fixtures of the public-decode tests: libjpeg-turbo's samples as planes,
// decode-info records with their window fields, and one public decode call
// into a guarded caller buffer.
#ifndef ZORVI_TESTS_JPEG_DECODE_FIXTURES_H_
#define ZORVI_TESTS_JPEG_DECODE_FIXTURES_H_

#include <cstdint>
#include <cstring>
#include <vector>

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

}  // namespace zv::test

#endif  // ZORVI_TESTS_JPEG_DECODE_FIXTURES_H_
