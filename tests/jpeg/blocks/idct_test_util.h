// Fixtures of the IDCT tests: coefficient blocks, guarded output blocks and
// the clamp tables the scan set-up builds.
#ifndef ZORVI_TESTS_JPEG_BLOCKS_IDCT_TEST_UTIL_H_
#define ZORVI_TESTS_JPEG_BLOCKS_IDCT_TEST_UTIL_H_

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/common/buffers.h"

namespace zv::test::idct {

struct Block {
  int16_t coef[64] = {};
  uint16_t quant[64] = {};
  Block() {
    for (auto& q : quant) q = 1;
  }
};

// A w x h output block at column `col` of rows with guard samples on both
// sides, pre-filled with the guard byte so stray writes show. The rows lie
// in one buffer placed as a kernel test asks (aligned, off alignment, or
// ending right before an inaccessible page, where a write past the guard
// samples of the last row faults).
class OutBlock {
 public:
  static constexpr int kGuardSamples = 16;
  OutBlock(int n, uint32_t col, Placement where = Placement::kAligned) : OutBlock(n, n, col, where) {}
  OutBlock(int w, int h, uint32_t col, Placement where = Placement::kAligned)
      : w_(w),
        h_(h),
        col_(col),
        width_(static_cast<int>(col) + w + kGuardSamples),
        data_(static_cast<size_t>(width_) * h, where) {
    for (int y = 0; y < h; ++y) rows_.push_back(data_.data() + static_cast<size_t>(y) * width_);
  }
  uint8_t** rows() { return rows_.data(); }
  int at(int x, int y) const { return data_.data()[static_cast<size_t>(y) * width_ + col_ + x]; }
  bool written_only_inside() const {
    if (!data_.damage().empty()) return false;
    for (int y = 0; y < h_; ++y)
      for (int x = 0; x < width_; ++x) {
        const bool inside = x >= static_cast<int>(col_) && x < static_cast<int>(col_) + w_;
        if (!inside && data_.data()[static_cast<size_t>(y) * width_ + x] != kGuardByte) return false;
      }
    return true;
  }
  // Empty when equal, else the first differing sample.
  std::string first_difference(const OutBlock& other) const {
    for (int y = 0; y < h_; ++y)
      for (int x = 0; x < w_; ++x)
        if (at(x, y) != other.at(x, y))
          return "(" + std::to_string(x) + ", " + std::to_string(y) + "): " +
                 std::to_string(at(x, y)) + " vs " + std::to_string(other.at(x, y));
    return "";
  }

 private:
  int w_, h_;
  uint32_t col_;
  int width_;
  PlacedBuffer data_;
  std::vector<uint8_t*> rows_;
};

// Samples of the inverse DCT of the top-left h x w coefficients (dequantised
// values F in natural order) evaluated on a w x h grid, level-shifted by 128
// and not clamped: the exact transform the scaled kernels approximate.
inline double reference_sample(const double* f, int w, int h, int x, int y) {
  const double pi = 3.14159265358979323846;
  double sum = 0;
  for (int v = 0; v < h; ++v)
    for (int u = 0; u < w; ++u) {
      const double au = u == 0 ? 1.0 : 1.4142135623730951;
      const double av = v == 0 ? 1.0 : 1.4142135623730951;
      sum += au * av * f[8 * v + u] * std::cos((2 * x + 1) * u * pi / (2 * w)) *
             std::cos((2 * y + 1) * v * pi / (2 * h));
    }
  return sum / 8 + 128;
}

// The IJG AAN scale factors of the 64 positions, 14-bit fixed point.
inline int32_t aan_scale(int k) {
  const double pi = 3.14159265358979323846;
  auto f = [pi](int i) { return i == 0 ? 1.0 : std::cos(i * pi / 16) * 1.4142135623730951; };
  return static_cast<int32_t>(std::lround(16384.0 * f(k / 8) * f(k % 8)));
}

// A clamp table spanning exactly -256..1151 around its sample pointer (so
// that any read outside it trips the address sanitizer); `narrowed` builds
// the chroma table that pulls values towards 128.
class RangeTable {
 public:
  explicit RangeTable(bool narrowed) : data_(256 + 1152) {
    uint8_t* p = data_.data() + 256;
    for (int i = -256; i < 1152; ++i) p[i] = narrowed ? narrow_value(i) : plain_value(i);
  }
  // The pointer IDCT routines receive: sample pointer + 128.
  const uint8_t* idct() const { return data_.data() + 256 + 128; }
  static uint8_t plain_value(int i) {
    if (i < 0) return 0;
    if (i < 256) return static_cast<uint8_t>(i);
    if (i < 640) return 255;
    if (i < 1024) return 0;
    return static_cast<uint8_t>(i - 1024);
  }
  static uint8_t narrow_value(int i) {
    if (i >= 1024) i -= 1024;
    if (i < 16) return 23;
    if (i <= 240) return static_cast<uint8_t>(128 + (i - 128) * 120 / 128);
    if (i < 640) return 233;
    return 128;
  }

 private:
  std::vector<uint8_t> data_;
};

}  // namespace zv::test::idct

#endif  // ZORVI_TESTS_JPEG_BLOCKS_IDCT_TEST_UTIL_H_
