// Seeds of the opcode-list fuzzer: builder-made lists of every opcode (and
// a few of them together, unknown and optional ones included) with tails
// choosing the stage, the stream's byte order, the region origin and the
// image's size, planes and sample type.
#include <cstdint>
#include <vector>

#include "tests/common/dng_opcode_builder.h"
#include "tests/fuzz/seeds.h"

namespace {

using namespace zv::test;

// Each builder-made opcode list is stored four times, with tails that vary how the fuzzer applies
// it. area fills the region record shared by the parameter builders, and its pitches decide how
// many per-line values a list must carry. The lists are collected first, then one loop appends the
// tails, with a running variant number spreading stage, byte order and height over them.
OpcodeArea area(int32_t t, int32_t l, int32_t b, int32_t r, uint32_t planes = 1, uint32_t rowPitch = 1,
                uint32_t colPitch = 1) {
  OpcodeArea a;
  a.t = t, a.l = l, a.b = b, a.r = r, a.planes = planes, a.rowPitch = rowPitch, a.colPitch = colPitch;
  return a;
}

}  // namespace

ZV_FUZZ_SEEDS(dng_opcode_fuzzer) {
  std::vector<OpcodeBytes> lists;
  // Rows 2 to 30 at pitch 2 are 14 lines and columns 3 to 40 at pitch 3 are 13, so the per-line
  // lists below carry 14 or 13 floats.
  const OpcodeArea a = area(2, 3, 30, 40, 2, 2, 3);
  lists.push_back(OpcodeListBuilder().add(7, map_table_params(a, {100, 2000, 30000, 65535})).build());
  lists.push_back(OpcodeListBuilder().add(8, map_polynomial_params(a, {0.01, 1.1, -0.2, 0.05})).build());
  // Nine coefficients make a polynomial of degree 8.
  lists.push_back(OpcodeListBuilder().add(8, map_polynomial_params({}, {0, 1, 0, 0, 0, 0.1, 0, 0, -0.05})).build());
  lists.push_back(OpcodeListBuilder().add(10, per_line_params(a, std::vector<float>(14, 50.0f))).build());
  lists.push_back(OpcodeListBuilder().add(11, per_line_params(a, std::vector<float>(13, -20.0f))).build());
  lists.push_back(OpcodeListBuilder().add(12, per_line_params(a, std::vector<float>(14, 1.2f))).build());
  lists.push_back(OpcodeListBuilder().add(13, per_line_params(a, std::vector<float>(13, 0.8f))).build());
  lists.push_back(OpcodeListBuilder().add(6, trim_bounds_params(1, 2, 20, 30)).build());
  lists.push_back(OpcodeListBuilder().add(4, bad_pixels_constant_params(0, 1)).build());
  // Column 63 lies outside the images, which are at most 51 wide here, and the last rectangle
  // starts at row -3.
  lists.push_back(OpcodeListBuilder()
                      .add(5, bad_pixels_list_params(2, {{0, 0}, {5, 5}, {5, 7}, {10, 20}, {63, 63}},
                                                     {{8, 10, 20, 11}, {12, 2, 13, 30}, {-3, 40, 5, 50}}))
                      .build());
  GainGrid g;
  g.rows = 3, g.cols = 4, g.planes = 2;
  g.spacingV = 0.4, g.spacingH = 0.3, g.originV = 0.05, g.originH = 0.1;
  // The grid needs 3 x 4 x 2 = 24 gains; they rise from 0.8 to 1.26.
  for (int i = 0; i < 24; ++i) g.gains.push_back(0.8f + 0.02f * static_cast<float>(i));
  lists.push_back(OpcodeListBuilder().add(9, gain_map_params(a, g)).build());
  RectilinearSet lens;
  lens.kr[0] = 0.98, lens.kr[1] = 0.03, lens.kt[0] = 0.002;
  lists.push_back(OpcodeListBuilder().add(1, warp_rectilinear_params({lens, lens}, 0.45, 0.55)).build());
  lists.push_back(OpcodeListBuilder().add(2, warp_fisheye_params({{1.0, -0.1, 0.02, 0.0}})).build());
  lists.push_back(OpcodeListBuilder().add(3, vignette_params({0.4, -0.1, 0.05, 0, 0}, 0.6, 0.4)).build());
  // Together, with an unknown opcode, an optional one of a newer version
  // and one skipped in previews.
  lists.push_back(OpcodeListBuilder()
                      .add(9, gain_map_params({}, g))
                      .add(1, warp_rectilinear_params({lens}))
                      .add(3, vignette_params({0.3, 0, 0, 0, 0}))
                      .add(42, OpcodeParams().u32(7).u32(9))
                      .add(7, map_table_params({}, {5, 6}), 0x01050000, 1)
                      .add(12, per_line_params(area(0, 0, 4, 4), {1, 2, 3, 4}), 0x01030000, 2)
                      .build());

  // Runs on across the lists: 15 lists of 4 reach 59, so it does not wrap.
  uint8_t variant = 0;
  for (const OpcodeBytes& list : lists) {
    for (int i = 0; i < 4; ++i, ++variant) {
      // Byte 7 is the low byte of the first opcode's id, after a four-byte count, so only lists
      // opening with opcode 12 or 13 get a float image. Variant 5 (i = 1) gives 2 | 4 | 16 = 22:
      // stage 3, big-endian stream, region origin.
      const uint8_t flags = static_cast<uint8_t>((variant % 3) | (variant & 4) | (i == 1 ? 16 : 0) |
                                                 (i == 2 && list[7] >= 12 ? 32 : 0) | (i == 3 ? 8 : 0));
      // The fuzzer adds 1, so i = 3 gives a 4 x 5 image that cuts most areas short, and the others
      // have 41 to 64 rows.
      const uint8_t h = static_cast<uint8_t>(i == 3 ? 3 : 40 + variant % 24), w = static_cast<uint8_t>(i == 3 ? 4 : 50);
      const uint8_t planes = static_cast<uint8_t>(i % 3);
      put(zv::fuzz::with_tail(list, {flags, h, w, planes, 5, 7}));
    }
  }
}
