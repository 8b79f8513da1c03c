// Fixtures and comparisons shared by the transform tests.
#ifndef ZORVI_TESTS_TRANSFORM_TRANSFORM_TEST_UTIL_H_
#define ZORVI_TESTS_TRANSFORM_TRANSFORM_TEST_UTIL_H_

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace zv::transform::test {

inline std::vector<uint8_t> random_bytes(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> v(n);
  for (auto& b : v) b = static_cast<uint8_t>(rng());
  return v;
}

// Empty when equal; else the first differing byte, as pixel (x, y) when a
// row width in units is given.
inline std::string first_difference(const std::vector<uint8_t>& got,
                                    const std::vector<uint8_t>& want, size_t unit = 1,
                                    size_t width = 0) {
  if (got.size() != want.size()) {
    return "size " + std::to_string(got.size()) + " vs " + std::to_string(want.size());
  }
  for (size_t i = 0; i < got.size(); ++i) {
    if (got[i] != want[i]) {
      const size_t u = i / unit;
      const std::string where = width == 0 ? "unit " + std::to_string(u)
                                           : "pixel (" + std::to_string(u % width) + ", " +
                                                 std::to_string(u / width) + ")";
      return where + " byte " + std::to_string(i % unit) + ": " + std::to_string(got[i]) +
             " vs " + std::to_string(want[i]);
    }
  }
  return {};
}

// Expects equal byte vectors; on a mismatch prints the first difference.
#define EXPECT_SAME_BYTES(got, want, unit) \
  EXPECT_EQ(::zv::transform::test::first_difference((got), (want), (unit)), "")

}  // namespace zv::transform::test

#endif  // ZORVI_TESTS_TRANSFORM_TRANSFORM_TEST_UTIL_H_
