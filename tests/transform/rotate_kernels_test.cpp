// NEON rotation and flip kernels against their scalar twins: sizes from 1
// to three tiles plus one, unaligned pointers, negative strides, and guard
// bytes around every destination.
#include <gtest/gtest.h>

#include <vector>

#include "tests/transform/transform_test_util.h"
#include "transform/rotate_kernels.h"

namespace zv::transform::test {
namespace {

constexpr uint8_t kGuard = 0xE7;
constexpr size_t kSlack = 64;

struct Kernels {
  const char* name;
  int unit;
  TransposeFn transpose_c, transpose_neon;
  MirrorFn mirror_c, mirror_neon;
  MirrorInPlaceFn in_place_c, in_place_neon;
};

const Kernels kKernels[] = {
    {"u8", 1, transpose_u8_c, transpose_u8_neon, mirror_u8_c, mirror_u8_neon,
     mirror_in_place_u8_c, mirror_in_place_u8_neon},
    {"u16", 2, transpose_u16_c, transpose_u16_neon, mirror_u16_c, mirror_u16_neon,
     mirror_in_place_u16_c, mirror_in_place_u16_neon},
    {"u32", 4, transpose_u32_c, transpose_u32_neon, mirror_u32_c, mirror_u32_neon,
     mirror_in_place_u32_c, mirror_in_place_u32_neon},
};

// Runs a transpose of a w x h block into a guarded destination.
std::vector<uint8_t> transposed(TransposeFn fn, const std::vector<uint8_t>& src, int unit, int w,
                                int h, int offset, bool flip_src, bool flip_dst) {
  const ptrdiff_t sp = static_cast<ptrdiff_t>(w) * unit;
  const ptrdiff_t dp = static_cast<ptrdiff_t>(h) * unit;
  std::vector<uint8_t> dst(static_cast<size_t>(w) * dp + 2 * kSlack, kGuard);
  const uint8_t* s = src.data() + offset + (flip_src ? (h - 1) * sp : 0);
  uint8_t* d = dst.data() + kSlack + (flip_dst ? (w - 1) * dp : 0);
  fn(s, flip_src ? -sp : sp, d, flip_dst ? -dp : dp, w, h);
  return dst;
}

TEST(RotateKernels, TransposeNeonEqualsScalar) {
  for (const Kernels& k : kKernels) {
    const int n = 16 / k.unit;
    for (int w = 1; w <= 3 * n + 1; ++w) {
      for (int h = 1; h <= 3 * n + 1; h += (h < n + 2 ? 1 : n - 1)) {
        for (int offset : {0, 1, 3}) {
          SCOPED_TRACE(std::string(k.name) + " " + std::to_string(w) + "x" + std::to_string(h) +
                       " +" + std::to_string(offset));
          const auto src = random_bytes(static_cast<size_t>(w) * h * k.unit + 8, w * 97 + h);
          for (int flips = 0; flips < 4; ++flips) {
            const bool fs = flips & 1, fd = flips & 2;
            const auto want = transposed(k.transpose_c, src, k.unit, w, h, offset, fs, fd);
            const auto got = transposed(k.transpose_neon, src, k.unit, w, h, offset, fs, fd);
            ASSERT_EQ(first_difference(got, want, k.unit), "") << "flips " << flips;
          }
        }
      }
    }
  }
}

TEST(RotateKernels, MirrorsNeonEqualScalar) {
  for (const Kernels& k : kKernels) {
    const int n = 16 / k.unit;
    for (int w = 1; w <= 3 * n + 1; ++w) {
      for (int offset : {0, 1, 2}) {
        SCOPED_TRACE(std::string(k.name) + " width " + std::to_string(w) + " +" +
                     std::to_string(offset));
        const size_t bytes = static_cast<size_t>(w) * k.unit;
        const auto src = random_bytes(bytes + offset, w * 13 + offset);
        std::vector<uint8_t> want(bytes + 2 * kSlack, kGuard), got = want;
        k.mirror_c(src.data() + offset, want.data() + kSlack, w);
        k.mirror_neon(src.data() + offset, got.data() + kSlack, w);
        ASSERT_EQ(first_difference(got, want, k.unit), "");
        std::vector<uint8_t> a(bytes + 2 * kSlack, kGuard);
        std::copy(src.begin() + offset, src.end(), a.begin() + kSlack);
        auto b = a;
        k.in_place_c(a.data() + kSlack, w);
        k.in_place_neon(b.data() + kSlack, w);
        ASSERT_EQ(first_difference(b, a, k.unit), "");
        // The scalar twin itself: a mirrored row read back to front.
        for (int i = 0; i < w; ++i) {
          ASSERT_EQ(a[kSlack + i * k.unit], src[offset + (w - 1 - i) * k.unit]);
        }
      }
    }
  }
}

}  // namespace
}  // namespace zv::transform::test
