// Fixtures and comparisons shared by the transform tests: random images,
// image sizes, a destination run between guard zones, and the axes of the
// kernel tests (widths, placements) with one scalar-against-vector check.
#ifndef ZORVI_TESTS_TRANSFORM_TRANSFORM_TEST_UTIL_H_
#define ZORVI_TESTS_TRANSFORM_TRANSFORM_TEST_UTIL_H_

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <random>
#include <string>
#include <vector>

#include "tests/common/buffers.h"
#include "tests/common/scalar.h"

namespace zv::transform::test {

using zv::test::first_difference;
using zv::test::GuardedBuffer;
using zv::test::kGuardByte;
using zv::test::kPlacements;
using zv::test::PageEndBuffer;
using zv::test::Placement;
using zv::test::placement_name;
using zv::test::PlacedBuffer;
using zv::test::ScopedForceScalar;

inline std::vector<uint8_t> random_bytes(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> v(n);
  for (auto& b : v) b = static_cast<uint8_t>(rng());
  return v;
}

// Bytes of a w x h 4:2:0 image: Y, then two chroma planes (or one of pairs)
// of (w + 1) / 2 x (h + 1) / 2 samples.
inline size_t yuv420_size(int w, int h) {
  return static_cast<size_t>(w) * h + 2 * static_cast<size_t>((w + 1) / 2) * ((h + 1) / 2);
}

// I420, NV21 or NV12.
inline bool is_yuv420(int format) { return format == 2 || format == 18 || format == 19; }

// Bytes of a w x h image of a 4:2:0 format or of four-byte pixels.
inline size_t image_size(int format, int w, int h) {
  return is_yuv420(format) ? yuv420_size(w, h) : static_cast<size_t>(w) * h * 4;
}

// Runs fn(dst) on n destination bytes set to fill between guard zones and
// returns what fn left there; a write outside fails the test.
template <typename Fn>
std::vector<uint8_t> run_into(size_t n, Fn&& fn, uint8_t fill = kGuardByte) {
  GuardedBuffer dst(n, fill);
  fn(dst.data());
  EXPECT_EQ(dst.damage(), "");
  return dst.contents();
}

// Widths of a kernel test: every one from 1 to three vector steps plus one.
inline std::vector<int> kernel_widths(int vector_pixels) {
  std::vector<int> w;
  for (int n = 1; n <= 3 * vector_pixels + 1; ++n) w.push_back(n);
  return w;
}

// Runs run(vector, outputs) once with the scalar kernel (vector false) and
// once with its vector twin, each into fresh outputs of the given byte sizes
// placed at `where` and set to the guard byte. The twins must leave the same
// bytes and write nothing outside; returns what the scalar twin left.
template <typename Run>
std::vector<std::vector<uint8_t>> expect_twins_agree(std::initializer_list<size_t> sizes,
                                                     Placement where, Run&& run) {
  std::vector<std::vector<uint8_t>> results[2];
  for (int twin = 0; twin < 2; ++twin) {
    std::vector<PlacedBuffer> outs;
    std::vector<uint8_t*> ptrs;
    for (size_t n : sizes) outs.emplace_back(n, where);
    for (PlacedBuffer& b : outs) ptrs.push_back(b.data());
    run(twin == 1, ptrs.data());
    for (const PlacedBuffer& b : outs) {
      EXPECT_EQ(b.damage(), "") << (twin == 1 ? "vector" : "scalar");
      results[twin].push_back(b.contents());
    }
  }
  for (size_t i = 0; i < results[0].size(); ++i) {
    EXPECT_EQ(first_difference(results[1][i], results[0][i]), "") << "output " << i;
  }
  return results[0];
}

// Expects equal byte vectors; on a mismatch prints the first difference.
#define EXPECT_SAME_BYTES(got, want, unit) \
  EXPECT_EQ(::zv::transform::test::first_difference((got), (want), (unit)), "")

}  // namespace zv::transform::test

#endif  // ZORVI_TESTS_TRANSFORM_TRANSFORM_TEST_UTIL_H_
