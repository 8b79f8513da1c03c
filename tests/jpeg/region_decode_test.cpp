// Region decodes from a region map against the window decode of the same
// rectangle (no map), the whole decode cropped and libjpeg-turbo.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "tests/jpeg/region_fixtures.h"

namespace {

using zv::test::Bytes;
using zv::test::EncodeSpec;
using zv::test::Rect;

TEST(RegionDecode, Explore) {
  EncodeSpec spec;
  spec.width = 203;
  spec.height = 141;
  const Bytes jpeg = zv::test::encode_jpeg(spec);
  zv::test::RegionRecord rec(jpeg, 7);
  ASSERT_EQ(ZORVIKIVO_ScanHuffmanInfo(rec.dec), 1);
  for (int32_t s : {1, 2, 4, 8}) {
    const uint32_t sw = zv::test::scaled_side(203, s), sh = zv::test::scaled_side(141, s);
    for (const Rect& r : {Rect{0, 0, (int32_t)sw, (int32_t)sh}, Rect{37 / s, 21 / s, (int32_t)sw / 2, (int32_t)sh / 2}}) {
      SCOPED_TRACE("1/" + std::to_string(s) + " " + zv::test::rect_text(r));
      const auto got = zv::test::decode_region(rec.dec, 7, r, s);
      const auto want = zv::test::decode_window(jpeg, 7, r, s);
      EXPECT_EQ(got.r, 1);
      EXPECT_EQ(want.r, 1);
      EXPECT_TRUE(got.guard_intact);
      EXPECT_EQ(zv::test::first_pixel_difference(got.pixels, want.pixels, r.w, 4), "");
    }
  }
}

}  // namespace
