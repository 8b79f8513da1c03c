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

// Empty when equal, else the first differing byte as "unit u (byte b): x vs y".
inline std::string first_difference(const std::vector<uint8_t>& got,
                                    const std::vector<uint8_t>& want, size_t unit = 1) {
  if (got.size() != want.size()) {
    return "size " + std::to_string(got.size()) + " vs " + std::to_string(want.size());
  }
  for (size_t i = 0; i < got.size(); ++i) {
    if (got[i] != want[i]) {
      return "unit " + std::to_string(i / unit) + " (byte " + std::to_string(i) +
             "): " + std::to_string(got[i]) + " vs " + std::to_string(want[i]);
    }
  }
  return {};
}

#define EXPECT_SAME_BYTES(got, want, unit) \
  EXPECT_EQ(::zv::transform::test::first_difference((got), (want), (unit)), "")

}  // namespace zv::transform::test

#endif  // ZORVI_TESTS_TRANSFORM_TRANSFORM_TEST_UTIL_H_
