// Fixtures of the public-decode tests: libjpeg-turbo's samples as planes,
// and a caller buffer with guard bytes behind it.
#ifndef ZORVI_TESTS_JPEG_DECODE_FIXTURES_H_
#define ZORVI_TESTS_JPEG_DECODE_FIXTURES_H_

#include <cstdint>
#include <cstring>
#include <vector>

#include "tests/jpeg/color_reference.h"
#include "tests/oracle/jpeg_oracle.h"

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

}  // namespace zv::test

#endif  // ZORVI_TESTS_JPEG_DECODE_FIXTURES_H_
