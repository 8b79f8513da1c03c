// NEON rotation and flip kernels against their scalar twins: sizes from 1
// to three tiles plus one, sources and destinations at every placement
// (guard zones around them, or ending at a page), and negative strides.
#include <gtest/gtest.h>

#include <vector>

#include "tests/transform/transform_test_util.h"
#include "transform/rotate_kernels.h"

namespace zv::transform::test {
namespace {

// Holds the vector transposes and mirrors to the bytes their scalar twins write, for units of 1, 2
// and 4 bytes. Each table row binds the functions of one unit size, and both tests walk the table,
// so a further size is covered by adding a row. The out-of-place pairs run through
// expect_twins_agree, which hands back the scalar output; the mirror test then checks that output
// against its input and uses it as the reference for the in-place kernels.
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

TEST(RotateKernels, TransposeNeonEqualsScalar) {
  for (const Kernels& k : kKernels) {
    // Units in 16 bytes: 16, 8 or 4.
    const int n = 16 / k.unit;
    for (int w = 1; w <= 3 * n + 1; ++w) {
      // Each height up to n + 2 is run, then steps of n - 1 keep the count down while still
      // leaving varied remainders: for n = 8 that is 1 to 10, then 17 and 24.
      for (int h = 1; h <= 3 * n + 1; h += (h < n + 2 ? 1 : n - 1)) {
        const ptrdiff_t sp = static_cast<ptrdiff_t>(w) * k.unit;
        // The output is h units wide and w rows high, so its pitch comes from h.
        const ptrdiff_t dp = static_cast<ptrdiff_t>(h) * k.unit;
        const auto bytes = random_bytes(static_cast<size_t>(h) * sp, w * 97 + h);
        for (Placement where : kPlacements) {
          const PlacedBuffer src(bytes, where);
          for (int flips = 0; flips < 4; ++flips) {
            const bool flip_src = flips & 1, flip_dst = flips & 2;
            SCOPED_TRACE(std::string(k.name) + " " + std::to_string(w) + "x" + std::to_string(h) +
                         " " + placement_name(where) + (flip_src ? " source stride < 0" : "") +
                         (flip_dst ? " destination stride < 0" : ""));
            // With a negative stride the kernel must start at the last row in memory, (h - 1) * sp
            // bytes in, and walk back to the first; the destination does the same over its w rows.
            const uint8_t* s = src.data() + (flip_src ? (h - 1) * sp : 0);
            expect_twins_agree({static_cast<size_t>(w) * dp}, where, [&](bool vector, uint8_t** o) {
              uint8_t* d = o[0] + (flip_dst ? (w - 1) * dp : 0);
              (vector ? k.transpose_neon : k.transpose_c)(s, flip_src ? -sp : sp, d,
                                                          flip_dst ? -dp : dp, w, h);
            });
          }
        }
      }
    }
  }
}

TEST(RotateKernels, MirrorsNeonEqualScalar) {
  for (const Kernels& k : kKernels) {
    const int n = 16 / k.unit;
    for (int w : kernel_widths(n)) {
      for (Placement where : kPlacements) {
        SCOPED_TRACE(std::string(k.name) + " width " + std::to_string(w) + " " +
                     placement_name(where));
        const size_t bytes = static_cast<size_t>(w) * k.unit;
        const auto row = random_bytes(bytes, w * 13);
        const PlacedBuffer src(row, where);
        const auto out = expect_twins_agree({bytes}, where, [&](bool vector, uint8_t** o) {
          (vector ? k.mirror_neon : k.mirror_c)(src.data(), o[0], w);
        });
        // The scalar twin itself: the row read back to front.
        for (int i = 0; i < w; ++i) {
          ASSERT_EQ(out[0][i * k.unit], row[(w - 1 - i) * k.unit]) << "unit " << i;
        }
        // An in-place call overwrites its input, so each twin gets its own copy of the row.
        PlacedBuffer a(row, where), b(row, where);
        k.in_place_c(a.data(), w);
        k.in_place_neon(b.data(), w);
        EXPECT_EQ(first_difference(b.contents(), a.contents(), k.unit), "");
        EXPECT_EQ(a.contents(), out[0]);
        EXPECT_EQ(b.damage(), "");
      }
    }
  }
}

}  // namespace
}  // namespace zv::transform::test
