// Fixtures of the IDCT tests: coefficient blocks, guarded output blocks and
// the clamp tables the scan set-up builds.
#ifndef ZORVI_TESTS_JPEG_IDCT_TEST_UTIL_H_
#define ZORVI_TESTS_JPEG_IDCT_TEST_UTIL_H_

#include <cstdint>
#include <string>
#include <vector>

namespace zv::test::idct {

struct Block {
  int16_t coef[64] = {};
  uint16_t quant[64] = {};
  Block() {
    for (auto& q : quant) q = 1;
  }
};

// An n x n output block at column `col` of rows with guard bytes on both
// sides, pre-filled with a marker so stray writes show.
class OutBlock {
 public:
  static constexpr uint8_t kMarker = 0xA5;
  static constexpr int kGuard = 16;
  OutBlock(int n, uint32_t col) : n_(n), col_(col), width_(static_cast<int>(col) + n + kGuard) {
    data_.assign(static_cast<size_t>(width_) * n, kMarker);
    for (int y = 0; y < n; ++y) rows_.push_back(&data_[static_cast<size_t>(y) * width_]);
  }
  uint8_t** rows() { return rows_.data(); }
  int at(int x, int y) const { return data_[static_cast<size_t>(y) * width_ + col_ + x]; }
  bool written_only_inside() const {
    for (int y = 0; y < n_; ++y)
      for (int x = 0; x < width_; ++x) {
        const bool inside = x >= static_cast<int>(col_) && x < static_cast<int>(col_) + n_;
        if (!inside && data_[static_cast<size_t>(y) * width_ + x] != kMarker) return false;
      }
    return true;
  }
  // Empty when equal, else the first differing sample.
  std::string first_difference(const OutBlock& other) const {
    for (int y = 0; y < n_; ++y)
      for (int x = 0; x < n_; ++x)
        if (at(x, y) != other.at(x, y))
          return "(" + std::to_string(x) + ", " + std::to_string(y) + "): " +
                 std::to_string(at(x, y)) + " vs " + std::to_string(other.at(x, y));
    return "";
  }

 private:
  int n_;
  uint32_t col_;
  int width_;
  std::vector<uint8_t> data_;
  std::vector<uint8_t*> rows_;
};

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

#endif  // ZORVI_TESTS_JPEG_IDCT_TEST_UTIL_H_
