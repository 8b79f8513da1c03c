// The bad-pixel opcodes: the two colour parities, the marker repair with
// its mirrored edges, isolated and clustered points, line and rectangle
// repairs, a flat field with bad pixels at every edge and corner, the
// region origin, and the refusals (counts whose 32-bit products wrap, work
// beyond the image, other sample types).
#include <gtest/gtest.h>

#include <vector>

#include "dng/dng_decoder.h"
#include "dng/dng_errors.h"
#include "dng/dng_opcode.h"
#include "dng/dng_opcode_bad_pixels.h"
#include "tests/dng/dng_opcode_fixture.h"

namespace zv::test {
namespace {

using namespace zv::dng;

std::unique_ptr<ZorviDngImage> repaired(const OpcodeBytes& list, std::unique_ptr<ZorviDngImage> img,
                                        ZorviDngDecoder* decoder = nullptr) {
  ZorviDngDecoder own;
  ZorviDngDecoder& d = decoder != nullptr ? *decoder : own;
  parse_list(d, list, 1)->doApply(d, img.get());
  return img;
}

void put16(ZorviDngImage& img, int32_t y, int32_t x, uint16_t v) {
  *static_cast<uint16_t*>(img.buffer->getPixel(y, x)) = v;
}

// 1000 + 10 row + column, never the marker 0.
std::unique_ptr<ZorviDngImage> ramp(int32_t h, int32_t w) {
  return image16(h, w, 1, [](int32_t y, int32_t x, uint32_t) { return 1000u + 10u * y + x; });
}

TEST(DngBadPixels, ConstantRepairsWithMirroredEdges) {
  struct Case {
    const char* name;
    int32_t h, w;
    uint32_t phase;
    int32_t y, x;
    std::vector<BadPoint> markers;  // other pixels set to the marker
    std::vector<std::pair<BadPoint, uint16_t>> values;
    uint16_t want;
  };
  const Case cases[] = {
      // Phase 0, (0, 0): s = 0 is even, red or blue: P(2,0) and P(0,2).
      {"red at the corner", 6, 6, 0, 0, 0, {}, {{{2, 0}, 100}, {{0, 2}, 200}}, 150},
      {"red without usable neighbours", 6, 6, 0, 0, 0, {{2, 0}, {0, 2}}, {}, 0},
      // (0, 1): s = 1, green: the upper diagonals mirror to row 1.
      {"green in row 0", 6, 6, 0, 0, 1, {}, {{{1, 0}, 10}, {{1, 2}, 20}}, 15},
      {"green at the far corner", 6, 6, 0, 5, 4, {}, {{{4, 3}, 40}, {{4, 5}, 80}}, 60},
      {"green at the last column", 6, 6, 0, 2, 5, {}, {{{1, 4}, 7}, {{3, 4}, 9}}, 8},
      // Phase 1 makes (0, 0) green: all four diagonals are (1, 1).
      {"green corner, phase 1", 6, 6, 1, 0, 0, {}, {{{1, 1}, 77}}, 77},
      {"three neighbours", 6, 6, 0, 2, 0, {}, {{{0, 0}, 10}, {{4, 0}, 20}, {{2, 2}, 31}}, 20},
      // A single row or column has no mirror rows or columns.
      {"green in a single row", 1, 6, 0, 0, 1, {}, {}, 0},
      {"red in a single row", 1, 6, 0, 0, 2, {}, {{{0, 0}, 10}, {{0, 4}, 20}}, 15},
      {"green in a single column", 6, 1, 0, 1, 0, {}, {}, 0},
      {"a 1 x 1 image", 1, 1, 0, 0, 0, {}, {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto img = ramp(c.h, c.w);
    put16(*img, c.y, c.x, 0);
    for (const BadPoint& m : c.markers) put16(*img, m.row, m.col, 0);
    for (const auto& [p, v] : c.values) put16(*img, p.row, p.col, v);
    auto before = copy_of(*img);
    img = repaired(one_opcode(kOpcodeFixBadPixelsConstant, bad_pixels_constant_params(0, c.phase)), std::move(img));
    EXPECT_EQ(at16(*img, c.y, c.x), c.want);
    if (!c.markers.empty()) continue;  // the other markers are repaired too
    RawSamples want = samples_of(*before);
    want[static_cast<size_t>(c.y) * c.w + c.x] = c.want;
    EXPECT_EQ(compare_image(*img, want), "") << "only the marker pixel changes";
  }
}

// The two opcodes read the phase with opposite parities: at (0, 0) a
// green pixel takes its diagonal (1, 1), a red or blue one P(2,0) and
// P(0,2).
TEST(DngBadPixels, ThePhaseParityOfEachOpcode) {
  for (uint32_t phase = 0; phase < 4; ++phase) {
    SCOPED_TRACE(phase);
    const bool constantGreen = ((phase + (phase >> 1)) & 1) != 0;
    const uint16_t green = 500, other = (300 + 900 + 1) / 2;
    const auto fixture = [] {
      auto img = ramp(8, 8);
      put16(*img, 0, 0, 0);
      put16(*img, 1, 1, 500);
      put16(*img, 2, 0, 300);
      put16(*img, 0, 2, 900);
      return img;
    };
    auto c = repaired(one_opcode(kOpcodeFixBadPixelsConstant, bad_pixels_constant_params(0, phase)), fixture());
    EXPECT_EQ(at16(*c, 0, 0), constantGreen ? green : other);
    auto l = repaired(one_opcode(kOpcodeFixBadPixelsList, bad_pixels_list_params(phase, {{0, 0}}, {})), fixture());
    EXPECT_EQ(at16(*l, 0, 0), constantGreen ? other : green);
  }
}

TEST(DngBadPixels, IsolatedPixelTakesTheDirectionOfLeastGradient) {
  // Columns differ strongly, rows not at all: only the vertical direction is
  // flat, and its mean is the column's value, for green and for red or blue.
  for (int32_t x : {10, 11}) {
    SCOPED_TRACE(x);
    auto img = image16(20, 20, 1, [](int32_t, int32_t c, uint32_t) { return 1000u + 3000u * (c % 3); });
    put16(*img, 10, x, 0);
    img = repaired(one_opcode(kOpcodeFixBadPixelsList, bad_pixels_list_params(0, {{10, x}}, {})), std::move(img));
    EXPECT_EQ(at16(*img, 10, x), 1000u + 3000u * (x % 3));
  }
}

TEST(DngBadPixels, ClusteredPointsSkipOtherListedPoints) {
  // Phase 1: (10, 10) and (10, 12) are red or blue; each is within two
  // columns of the other, so each takes its first ring without the other.
  auto img = ramp(20, 20);
  put16(*img, 8, 10, 100), put16(*img, 12, 10, 200), put16(*img, 10, 8, 300), put16(*img, 10, 12, 9999);
  put16(*img, 8, 12, 30), put16(*img, 12, 12, 60), put16(*img, 10, 14, 90);
  put16(*img, 10, 10, 9999);
  img = repaired(one_opcode(kOpcodeFixBadPixelsList, bad_pixels_list_params(1, {{10, 12}, {10, 10}}, {})),
                 std::move(img));
  EXPECT_EQ(at16(*img, 10, 10), (100 + 200 + 300 + 1) / 3);
  EXPECT_EQ(at16(*img, 10, 12), (30 + 60 + 90 + 1) / 3);
}

TEST(DngBadPixels, LineRepairsRestoreASmoothGradient) {
  // Along the bad line the image is constant, across it it ramps: the
  // directional repair gives back the line's values, on green and on red
  // or blue pixels.
  auto cols = image16(24, 20, 1, [](int32_t y, int32_t, uint32_t) { return 1000u + 10u * y; });
  auto rows = image16(20, 24, 1, [](int32_t, int32_t x, uint32_t) { return 1000u + 10u * x; });
  const RawSamples colWant = samples_of(*cols), rowWant = samples_of(*rows);
  for (int32_t i = 6; i < 15; ++i) put16(*cols, i, 10, 0), put16(*rows, 10, i, 0);
  cols = repaired(one_opcode(kOpcodeFixBadPixelsList, bad_pixels_list_params(0, {}, {{6, 10, 15, 11}})), std::move(cols));
  rows = repaired(one_opcode(kOpcodeFixBadPixelsList, bad_pixels_list_params(0, {}, {{10, 6, 11, 15}})), std::move(rows));
  EXPECT_EQ(compare_image(*cols, colWant), "");
  EXPECT_EQ(compare_image(*rows, rowWant), "");
}

// Bad points and rectangles at every edge and corner of a flat image (and
// next to each other): every repair path gives back the flat value, and
// nothing else changes.
TEST(DngBadPixels, FlatFieldWithBadPixelsEverywhere) {
  const int32_t h = 31, w = 41;
  const std::vector<BadPoint> points = {{0, 0},   {0, w - 1}, {h - 1, 0}, {h - 1, w - 1}, {0, 9},  {h - 1, 14},
                                        {7, 0},   {8, w - 1}, {1, 1},     {11, 13},       {11, 14}, {12, 13},
                                        {5, 20},  {5, 22},    {h - 2, w - 2}};
  const std::vector<BadRect> rects = {
      {2, 0, 12, 1},        // the first column
      {10, w - 1, 20, w},   // the last column
      {14, 2, 20, 3},       // a column two from the left edge
      {6, 8, 20, 9},        // a column clear of the edges and of the others
      {0, 16, 1, 25},       // the first row
      {h - 3, 5, h - 2, 12},  // a row three from the bottom
      {16, 20, 17, 30},     // a row clear of the edges and of the others
      {24, 20, 27, 23},     // a block
      {9, 30, 10, 32},      // two rectangles within four pixels
      {12, 32, 13, 34},
      {-5, 34, 2, 37},      // partly outside
      {h - 4, 36, 50, 60},
  };
  for (uint32_t phase = 0; phase < 4; ++phase) {
    SCOPED_TRACE(phase);
    auto img = image16(h, w, 1, [](int32_t, int32_t, uint32_t) { return 4242u; });
    std::vector<bool> bad(static_cast<size_t>(h) * w, false);
    for (const BadPoint& p : points) bad[static_cast<size_t>(p.row) * w + p.col] = true;
    for (const BadRect& r : rects)
      for (int32_t y = std::max(r.t, 0); y < std::min(r.b, h); ++y)
        for (int32_t x = std::max(r.l, 0); x < std::min(r.r, w); ++x) bad[static_cast<size_t>(y) * w + x] = true;
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x)
        if (bad[static_cast<size_t>(y) * w + x]) put16(*img, y, x, 0);
    img = repaired(one_opcode(kOpcodeFixBadPixelsList, bad_pixels_list_params(phase, points, rects)), std::move(img));
    EXPECT_EQ(compare_image(*img, RawSamples(static_cast<size_t>(h) * w, 4242u)), "");
  }
}

// A bad column or row closer than four pixels to an edge (the directional
// window would leave the image) gets the clustered repair.
TEST(DngBadPixels, LinesNearAnEdgeGetTheClusteredRepair) {
  struct Case {
    const char* name;
    ZorviDngRect line;
  };
  const Case cases[] = {
      {"column 2", {5, 2, 14, 3}},
      {"column 3 from the right", {5, 26, 14, 27}},
      {"column reaching row 2", {2, 12, 9, 13}},
      {"row 1", {1, 6, 2, 20}},
      {"row 3 from the bottom", {17, 6, 18, 20}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto img = random_image16(20, 29, 1, 8);
    auto want = copy_of(*img);
    ZorviDngBadPixelList none;
    ZorviDngOpcodeFixBadPixelList direct(none, 0);
    direct.badPixels.addRect(c.line);
    direct.FixClusteredRect(*want->buffer, c.line, want->bounds);
    img = repaired(one_opcode(kOpcodeFixBadPixelsList,
                              bad_pixels_list_params(0, {}, {{c.line.t, c.line.l, c.line.b, c.line.r}})),
                   std::move(img));
    EXPECT_EQ(compare_image(*img, samples_of(*want)), "");
  }
}

TEST(DngBadPixels, ListQueries) {
  ZorviDngBadPixelList list;
  for (const ZorviDngPoint& p : {ZorviDngPoint(5, 9), ZorviDngPoint(5, 5), ZorviDngPoint(2, 3), ZorviDngPoint(5, 5),
                                 ZorviDngPoint(7, 7)}) {
    list.addPoint(p);
  }
  list.addRect(ZorviDngRect(20, 20, 22, 30));
  list.addRect(ZorviDngRect(10, 0, 12, 4));
  list.addRect(ZorviDngRect(25, 25, 27, 27));
  list.sort();
  ASSERT_EQ(list.badPoints[0].v, 2);
  ASSERT_EQ(list.badRects[0], ZorviDngRect(10, 0, 12, 4));
  const ZorviDngRect bounds(0, 0, 40, 40);
  // (5, 5) is listed twice: each copy sees the other.
  EXPECT_FALSE(list.isPointValid(ZorviDngPoint(5, 5), bounds, 1));
  EXPECT_TRUE(list.isPointValid(ZorviDngPoint(5, 5), bounds, 0xFFFFFFFFu));
  EXPECT_FALSE(list.isPointValid(ZorviDngPoint(7, 7), bounds, 0));
  EXPECT_TRUE(list.isPointValid(ZorviDngPoint(7, 7), bounds, 4)) << "entry 4 is (7, 7) itself";
  EXPECT_FALSE(list.isPointValid(ZorviDngPoint(11, 3), bounds, 0xFFFFFFFFu));
  EXPECT_FALSE(list.isPointValid(ZorviDngPoint(40, 3), bounds, 0xFFFFFFFFu));
  EXPECT_TRUE(list.isPointIsolated(0, 2));   // (2, 3)
  EXPECT_FALSE(list.isPointIsolated(1, 2));  // (5, 5) twice
  EXPECT_FALSE(list.isPointIsolated(3, 2));  // (5, 9) has (7, 7) two rows and columns away

  EXPECT_TRUE(list.isPointIsolated(3, 1));
  EXPECT_FALSE(list.isRectIsolated(1, 4));  // (20, 20, 22, 30) grown by 4 meets (25, 25, 27, 27)
  EXPECT_TRUE(list.isRectIsolated(0, 4));
  EXPECT_TRUE(list.isRectIsolated(1, 2));
  EXPECT_EQ(list.countPoints(5, 0, 5, 100), 3u);
}

// In region decoding the image is the region at the decoder's region
// origin: listed positions and the colour phase stay in whole-image
// coordinates, and the repairs away from the region's edges are those of
// the whole image.
TEST(DngBadPixels, RegionImagesAreRepairedAtTheirPlaceInTheImage) {
  const std::vector<BadPoint> points = {{14, 20}, {15, 31}, {20, 20}, {20, 22}, {3, 3}};
  const std::vector<BadRect> rects = {{16, 25, 22, 26}, {22, 18, 23, 30}};
  const ZorviDngRect region(8, 12, 30, 40);
  for (uint32_t id : {kOpcodeFixBadPixelsList, kOpcodeFixBadPixelsConstant}) {
    SCOPED_TRACE(id);
    const OpcodeBytes list = one_opcode(id, id == kOpcodeFixBadPixelsList ? bad_pixels_list_params(3, points, rects)
                                                                          : bad_pixels_constant_params(0, 3));
    auto full = random_image16(40, 48, 1, 17);
    for (const BadPoint& p : points) put16(*full, p.row, p.col, 0);
    auto part = image16(region.b - region.t, region.r - region.l, 1, [&](int32_t y, int32_t x, uint32_t) {
      return at16(*full, y + region.t, x + region.l);
    });
    full = repaired(list, std::move(full));
    ZorviDngDecoder d;
    d.regionArea = region;
    part = repaired(list, std::move(part), &d);
    for (int32_t y = 5; y < region.b - region.t - 5; ++y)
      for (int32_t x = 5; x < region.r - region.l - 5; ++x)
        ASSERT_EQ(at16(*part, y, x), at16(*full, y + region.t, x + region.l)) << y << "," << x;
  }
}

TEST(DngBadPixels, Refusals) {
  struct Case {
    const char* name;
    uint32_t id;
    OpcodeParams params;
    const char* detail;
    int64_t byteCount;
  };
  const Case cases[] = {
      {"constant: byte count", kOpcodeFixBadPixelsConstant, bad_pixels_constant_params(0, 0).u32(0),
       "ZorviDngOpcodeFixBadPixelsConstant::ZorviDngOpcodeFixBadPixelsConstant", -1},
      {"list: byte count", kOpcodeFixBadPixelsList, bad_pixels_list_params(0, {{1, 1}}, {}).u32(0),
       "ZorviDngOpcodeFixBadPixelList::ZorviDngOpcodeFixBadPixelList", -1},
      // 12 + 8 * 2^29 is 12 in 32 bits.
      {"list: 2^29 points in 12 bytes", kOpcodeFixBadPixelsList, OpcodeParams().u32(0).u32(1u << 29).u32(0),
       "ZorviDngOpcodeFixBadPixelList::ZorviDngOpcodeFixBadPixelList", 12},
      {"list: 2^28 rectangles in 12 bytes", kOpcodeFixBadPixelsList, OpcodeParams().u32(0).u32(0).u32(1u << 28),
       "ZorviDngOpcodeFixBadPixelList::ZorviDngOpcodeFixBadPixelList", 12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    expect_refused(c.id, c.params, c.detail, c.byteCount);
  }
  // Rectangles that together cover the image many times over would take
  // unbounded work.
  std::vector<BadRect> many(3, BadRect{-10, -10, 100, 100});
  expect_dng_error([&] { repaired(one_opcode(kOpcodeFixBadPixelsList, bad_pixels_list_params(0, {}, many)), ramp(9, 9)); },
                   kDngErrBadFormat, "ZorviDngOpcodeFixBadPixelList::processArea");
  // Single-plane 16-bit images only.
  for (uint32_t id : {kOpcodeFixBadPixelsConstant, kOpcodeFixBadPixelsList}) {
    const OpcodeBytes list =
        one_opcode(id, id == kOpcodeFixBadPixelsList ? bad_pixels_list_params(0, {{1, 1}}, {}) : bad_pixels_constant_params(0, 0));
    const char* detail = id == kOpcodeFixBadPixelsList ? "ZorviDngOpcodeFixBadPixelList::processArea"
                                                       : "ZorviDngOpcodeFixBadPixelsConstant::processArea";
    ZorviDngDecoder d;
    auto parsed = parse_list(d, list, 1);
    ZorviDngImage bytes(ZorviDngRect(0, 0, 4, 4), 1, kTagTypeByte);
    expect_dng_error([&] { parsed->doApply(d, &bytes); }, kDngErrBadFormat, detail);
    auto rgb = random_image16(4, 4, 3, 1);
    expect_dng_error([&] { parsed->doApply(d, rgb.get()); }, kDngErrBadFormat, detail);
  }
}

}  // namespace
}  // namespace zv::test
