// The gain map: the worked gains of one- and two-point grids, positions
// outside the grid, planes and pitches, the parameter refusals (sizes whose
// 32-bit products wrap, non-finite spacings and origins) with their log
// lines, empty image bounds, and region images.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "dng/dng_decoder.h"
#include "dng/dng_errors.h"
#include "dng/dng_opcode.h"
#include "dng/dng_opcode_gain_map.h"
#include "tests/dng/dng_opcode_fixture.h"

namespace zv::test {
namespace {

using namespace zv::dng;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

std::unique_ptr<ZorviDngImage> gained(const GainGrid& g, std::unique_ptr<ZorviDngImage> img, OpcodeArea area = {},
                                      ZorviDngDecoder* decoder = nullptr) {
  ZorviDngDecoder own;
  ZorviDngDecoder& d = decoder != nullptr ? *decoder : own;
  if (decoder == nullptr) d.imageBounds = img->bounds;
  parse_list(d, one_opcode(kOpcodeGainMap, gain_map_params(area, g)))->doApply(d, img.get());
  return img;
}

std::unique_ptr<ZorviDngImage> flat(int32_t h, int32_t w, uint32_t planes, uint16_t v) {
  return image16(h, w, planes, [v](int32_t, int32_t, uint32_t) { return v; });
}

GainGrid grid(uint32_t rows, uint32_t cols, std::vector<float> gains, double spacingV = 1, double spacingH = 1,
              double originV = 0, double originH = 0, uint32_t planes = 1) {
  GainGrid g;
  g.rows = rows, g.cols = cols, g.planes = planes;
  g.spacingV = spacingV, g.spacingH = spacingH, g.originV = originV, g.originH = originH;
  g.gains = std::move(gains);
  return g;
}

TEST(DngGainMap, OnePointDoublesAndIgnoresItsSpacingAndOrigin) {
  auto img = image16(1, 5, 1, [](int32_t, int32_t x, uint32_t) {
    const uint16_t v[5] = {0, 1000, 32767, 40000, 65535};
    return v[x];
  });
  img = gained(grid(1, 1, {2.0f}, kNaN, -1, kInf, kNaN), std::move(img));
  const uint16_t want[5] = {0, 2000, 65534, 65535, 65535};
  for (int32_t x = 0; x < 5; ++x) EXPECT_EQ(at16(*img, 0, x), want[x]) << x;
}

TEST(DngGainMap, GainsAreLinearInThePixelCentres) {
  struct Case {
    const char* name;
    GainGrid g;
    bool alongRows;
    std::vector<uint16_t> want;  // for samples of 8000
  };
  const Case cases[] = {
      // Centres at 1/8, 3/8, 5/8, 7/8 of the width.
      {"two columns over four", grid(1, 2, {1, 2}), false, {9000, 11000, 13000, 15000}},
      {"two rows over four", grid(2, 1, {1, 2}), true, {9000, 11000, 13000, 15000}},
      // A grid from 1/4 to 3/4: centres before it take the first gain,
      // after it the last.
      {"columns from 1/4 to 3/4", grid(1, 2, {1, 2}, 1, 0.5, 0, 0.25), false,
       {8000, 8000, 9000, 11000, 13000, 15000, 16000, 16000}},
      {"rows from 1/4 to 3/4", grid(2, 1, {1, 2}, 0.5, 1, 0.25, 0), true,
       {8000, 8000, 9000, 11000, 13000, 15000, 16000, 16000}},
      {"three columns", grid(1, 3, {1, 2, 1.5}, 1, 0.5), false, {9000, 11000, 13000, 15000, 15500, 14500, 13500, 12500}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int32_t n = static_cast<int32_t>(c.want.size());
    auto img = gained(c.g, c.alongRows ? flat(n, 3, 1, 8000) : flat(3, n, 1, 8000));
    for (int32_t i = 0; i < n; ++i) EXPECT_EQ(c.alongRows ? at16(*img, i, 1) : at16(*img, 1, i), c.want[i]) << i;
  }
}

TEST(DngGainMap, PlanesAndPitches) {
  // One gain plane serves every plane the area names.
  OpcodeArea three;
  three.planes = 3;
  auto one = gained(grid(1, 1, {1.5f}), flat(2, 3, 3, 1000), three);
  for (uint32_t p = 0; p < 3; ++p) EXPECT_EQ(at16(*one, 1, 2, p), 1500) << p;
  // Planes past the grid's take its last plane.
  auto two = gained(grid(1, 1, {2.0f, 3.0f}, 1, 1, 0, 0, 2), flat(2, 3, 3, 1000), three);
  EXPECT_EQ(at16(*two, 0, 0, 0), 2000);
  EXPECT_EQ(at16(*two, 0, 0, 1), 3000);
  EXPECT_EQ(at16(*two, 0, 0, 2), 3000);
  // A column pitch of 2 changes every other sample; plane 1 only.
  OpcodeArea a;
  a.b = 2, a.r = 6, a.colPitch = 2, a.plane = 1;
  auto pitched = gained(grid(1, 1, {2.0f}), flat(2, 6, 2, 1000), a);
  for (int32_t x = 0; x < 6; ++x) {
    EXPECT_EQ(at16(*pitched, 1, x, 0), 1000) << x;
    EXPECT_EQ(at16(*pitched, 1, x, 1), x % 2 == 0 ? 2000 : 1000) << x;
  }
}

TEST(DngGainMap, Refusals) {
  struct Case {
    const char* name;
    GainGrid g;
    const char* detail;
    const char* logLine;  // under "Dng gain map"
    int64_t byteCountDelta;
  };
  GainGrid huge = grid(65536, 65536, {}, 1, 1);  // 4 * 2^32 bytes of gains, 0 in 32 bits
  const Case cases[] = {
      {"no columns", grid(1, 0, {}), "ZorviDngGainMap::getStream", "getStream error", 0},
      {"no rows", grid(0, 2, {}), "ZorviDngGainMap::getStream", "getStream error", 0},
      {"negative columns", grid(1, 0x80000000u, {}), "ZorviDngGainMap::getStream", "getStream error", 0},
      {"zero row spacing", grid(2, 1, {1, 1}, 0, 1), "ZorviDngGainMap::getStream", "getStream error", 0},
      {"negative column spacing", grid(1, 2, {1, 1}, 1, -0.5), "ZorviDngGainMap::getStream", "getStream error", 0},
      {"NaN column spacing", grid(1, 2, {1, 1}, 1, kNaN), "ZorviDngGainMap::getStream", "getStream error", 0},
      {"infinite row spacing", grid(2, 1, {1, 1}, kInf, 1), "ZorviDngGainMap::getStream", "getStream error", 0},
      {"infinite origin", grid(2, 1, {1, 1}, 1, 1, kInf, 0), "ZorviDngGainMap::getStream", "getStream error", 0},
      {"NaN origin", grid(1, 2, {1, 1}, 1, 1, 0, kNaN), "ZorviDngGainMap::getStream", "getStream error", 0},
      {"no planes", grid(1, 1, {}, 1, 1, 0, 0, 0), "ZorviDngGainMap::getStream", "getStream error", 0},
      {"byte count short of the gains", grid(1, 2, {1, 1}), "ZorviDngOpcodeGainMap::ZorviDngOpcodeGainMap",
       "ZorviDngOpcodeGainMap error", -4},
      {"a gain more than the grid", grid(1, 1, {1, 1}), "ZorviDngOpcodeGainMap::ZorviDngOpcodeGainMap",
       "ZorviDngOpcodeGainMap error", 0},
      {"2^32 gains in 76 bytes", huge, "ZorviDngOpcodeGainMap::ZorviDngOpcodeGainMap", "ZorviDngOpcodeGainMap error", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const OpcodeParams params = gain_map_params({}, c.g);
    ZorviDngDecoder d;
    const OpcodeBytes list =
        OpcodeListBuilder().add_counted(kOpcodeGainMap, static_cast<uint32_t>(params.size() + c.byteCountDelta), params).build();
    const DngOutcome out = run_dng([&] { parse_list(d, list); });
    EXPECT_TRUE(out.threw);
    EXPECT_EQ(out.code, kDngErrBadFormat);
    bool detail = false, line = false;
    for (const auto& l : out.lines) {
      detail = detail || l.text.find(c.detail) != std::string::npos;
      line = line || (l.tag == kGainMapLogTag && l.priority == 6 && l.text == c.logLine);
    }
    EXPECT_TRUE(detail) << texts(out.lines);
    EXPECT_TRUE(line) << texts(out.lines);
  }
}

TEST(DngGainMap, NothingWithoutImageBounds) {
  ZorviDngDecoder d;  // imageBounds empty
  auto img = gained(grid(1, 1, {2.0f}), flat(3, 3, 1, 1000), {}, &d);
  EXPECT_EQ(compare_image(*img, RawSamples(9, 1000)), "");
}

// Grid positions are relative to the decoder's imageBounds, and a region
// image sits at the region origin: its gains are those of the whole image
// at the same places (within the rounding of where a row's walk starts).
TEST(DngGainMap, RegionImagesTakeTheGainsOfTheirPlace) {
  GainGrid g = grid(3, 4, {}, 0.45, 0.3, 0.05, 0.02);
  for (int i = 0; i < 12; ++i) g.gains.push_back(0.6f + 0.11f * static_cast<float>(i));
  auto whole = gained(g, flat(40, 60, 1, 20000));
  const ZorviDngRect region(9, 14, 31, 50);
  ZorviDngDecoder d;
  d.imageBounds = ZorviDngRect(0, 0, 40, 60);
  d.regionArea = region;
  auto part = gained(g, flat(region.b - region.t, region.r - region.l, 1, 20000), {}, &d);
  for (int32_t y = 0; y < region.b - region.t; ++y)
    for (int32_t x = 0; x < region.r - region.l; ++x)
      ASSERT_NEAR(at16(*part, y, x), at16(*whole, y + region.t, x + region.l), 1) << y << "," << x;
}

}  // namespace
}  // namespace zv::test
