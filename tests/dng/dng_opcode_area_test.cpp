// The per-sample area opcodes and TrimBounds: the worked values of the map,
// polynomial, delta and scale opcodes, pitches, planes and the region
// origin, the parameter checks (sizes whose 32-bit products would wrap
// included), the image types they refuse, and four threads against one.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "dng/dng_decoder.h"
#include "dng/dng_errors.h"
#include "dng/dng_opcode.h"
#include "dng/dng_opcode_area.h"
#include "dng/dng_opcode_gain_map.h"
#include "dng/dng_opcode_lens.h"
#include "tests/dng/dng_opcode_fixture.h"

namespace zv::test {
namespace {

using namespace zv::dng;

// The image after the one-opcode list has run on it.
std::unique_ptr<ZorviDngImage> after(uint32_t id, const OpcodeParams& params, std::unique_ptr<ZorviDngImage> img,
                                     uint32_t stage = 2, ZorviDngDecoder* decoder = nullptr) {
  // Used when the caller passes no decoder; it lives until the list has been applied.
  ZorviDngDecoder own;
  ZorviDngDecoder& d = decoder != nullptr ? *decoder : own;
  // Bounds set by the caller are kept. The region test needs this, because its image is smaller
  // than the whole picture.
  if (d.imageBounds.isEmpty()) d.imageBounds = img->bounds;
  // The stage matters at parsing: the same polynomial works on raw units in stage 1 and on values
  // scaled to 0..1 in stage 2.
  auto list = parse_list(d, one_opcode(id, params), stage);
  // The image is changed in place, its bounds included when the opcode trims it, so the same
  // object can be returned.
  list->doApply(d, img.get());
  return img;
}

std::unique_ptr<ZorviDngImage> row_of(const std::vector<uint16_t>& v) {
  return image16(1, static_cast<int32_t>(v.size()), 1, [&](int32_t, int32_t x, uint32_t) { return v[x]; });
}

std::vector<uint16_t> row_values(const ZorviDngImage& img) {
  std::vector<uint16_t> v;
  for (int32_t x = 0; x < static_cast<int32_t>(img.bounds.getWidth()); ++x) v.push_back(at16(img, 0, x));
  return v;
}

// Sets the bottom and right edges; the other fields keep their defaults. The opcodes with a table
// per line count their entries from this area, so h and w have to fit the table given.
OpcodeArea whole(int32_t h, int32_t w) {
  OpcodeArea a;
  a.b = h;
  a.r = w;
  return a;
}

TEST(DngOpcodeArea, WorkedValues) {
  struct Case {
    const char* name;
    uint32_t id;
    OpcodeParams params;
    uint32_t stage;
    std::vector<uint16_t> in, want;
  };
  // One row and four columns: a per-row table needs one value, a per-column table four.
  const OpcodeArea a = whole(1, 4);
  // Samples past the end of a map table take its last entry, so 40000 gives 200. In stage 2 the
  // constant 0.5 becomes 0.5 * 65535 = 32767.5, rounded to 32768, while in stage 1 the constant
  // 1000 stays 1000. Results clamp to 0..65535: 40000 * 2 gives 65535 and 1000 - 70000 gives 0.
  // When scaling by 0.5, 3 gives 2 but 257 gives 128, so exact halves do not follow one direction
  // and these values cannot be worked out by rounding half up.
  const Case cases[] = {
      {"map of two entries", kOpcodeMapTable, map_table_params({}, {100, 200}), 2, {0, 1, 40000, 65535}, {100, 200, 200, 200}},
      {"polynomial (0, 1), stage 2", kOpcodeMapPolynomial, map_polynomial_params({}, {0, 1}), 2,
       {0, 1, 32768, 65535}, {0, 1, 32768, 65535}},
      {"polynomial (0.5), degree 0", kOpcodeMapPolynomial, map_polynomial_params({}, {0.5}), 2,
       {0, 1, 32768, 65535}, {32768, 32768, 32768, 32768}},
      {"polynomial (0, 2), stage 1, raw units", kOpcodeMapPolynomial, map_polynomial_params({}, {0, 2}), 1,
       {1000, 40000, 0, 1}, {2000, 65535, 0, 2}},
      {"polynomial (1000, 0), stage 1", kOpcodeMapPolynomial, map_polynomial_params({}, {1000, 0}), 1,
       {0, 7, 65535, 3}, {1000, 1000, 1000, 1000}},
      {"delta 100 per row", kOpcodeDeltaPerRow, per_line_params(a, {100}), 2, {0, 1000, 65400, 65535},
       {100, 1100, 65500, 65535}},
      {"delta 100 clamps", kOpcodeDeltaPerRow, per_line_params(a, {100}), 2, {65436, 65435, 65534, 65535},
       {65535, 65535, 65535, 65535}},
      {"delta -70000", kOpcodeDeltaPerRow, per_line_params(a, {-70000}), 2, {0, 1000, 65400, 65535}, {0, 0, 0, 0}},
      {"delta per column", kOpcodeDeltaPerColumn, per_line_params(a, {1, -1, 1000, 0}), 2, {5, 5, 5, 5},
       {6, 4, 1005, 5}},
      {"scale 0.5 per column", kOpcodeScalePerColumn, per_line_params(a, {0.5, 0.5, 0.5, 0.5}), 2, {3, 257, 1, 65535},
       {2, 128, 1, 32768}},
      {"scale per column, each its own", kOpcodeScalePerColumn, per_line_params(a, {2, 0, 1, -1}), 2,
       {40000, 9, 9, 9}, {65535, 0, 9, 0}},
      {"scale per row", kOpcodeScalePerRow, per_line_params(a, {1.5}), 2, {2, 100, 65535, 0}, {3, 150, 65535, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto img = after(c.id, c.params, row_of(c.in), c.stage);
    EXPECT_EQ(row_values(*img), c.want);
  }
}

TEST(DngOpcodeArea, HigherDegreePolynomialsFollowTheirValues) {
  // Degrees 5 to 8 sum powers, 1 to 4 use Horner's rule: both within a
  // step of the exact value.
  for (uint32_t degree = 1; degree <= 8; ++degree) {
    SCOPED_TRACE(degree);
    std::vector<double> c(degree + 1);
    // The signs alternate and shrink: 0.3, -0.1, 0.1, -0.05 and so on. The 1.0 added next makes
    // the linear term 0.9, so the curve rises and passes 1 for bright samples, which brings the
    // clamp into play.
    for (uint32_t k = 0; k <= degree; ++k) c[k] = (k % 2 == 0 ? 0.3 : -0.2) / (k + 1);
    c[1] += 1.0;
    std::vector<uint16_t> in;
    // 16 samples from 0 to 61485. The counter is 32 bits wide, so the step past 65535 ends the
    // loop and does not wrap.
    for (uint32_t v = 0; v <= 65535; v += 4099) in.push_back(static_cast<uint16_t>(v));
    auto img = after(kOpcodeMapPolynomial, map_polynomial_params({}, c), row_of(in));
    for (size_t i = 0; i < in.size(); ++i) {
      const double x = in[i] / 65535.0;
      double y = 0, xp = 1;
      // The reference sums powers in double precision: xp holds x to the power of the current
      // coefficient's index.
      for (double ck : c) y += ck * xp, xp *= x;
      const double want = std::floor(0.5 + std::fmin(1.0, std::fmax(0.0, y)) * 65535.0);
      // The kernels compute in a different order and precision from the reference, so one step of
      // difference is allowed.
      EXPECT_NEAR(at16(*img, 0, static_cast<int32_t>(i)), want, 1.0) << in[i];
    }
  }
  // The unused row-buffer form agrees with the direct one.
  float coefficients[9] = {0.1f, 0.7f, -0.2f, 0.4f, 0.05f, -0.03f, 0.0f, 0.02f, 0.0f};
  // A constant, a Horner degree and a power-sum degree. The number also seeds the image, so each
  // degree gets its own samples.
  for (uint32_t degree : {0u, 2u, 7u}) {
    // Both forms overwrite their input, so each needs its own copy of the same samples.
    auto a = random_image16(5, 17, 1, degree), b = copy_of(*a);
    doMapPoly16(static_cast<uint16_t*>(a->buffer->getPixel(0, 0)), a->buffer->rowStep, 5, 17, 1, 1, coefficients,
                degree, 0, 1, 1);
    // Working space for one row, one float per column. Passing it as the sixth argument is what
    // selects the other overload.
    float row[17];
    doMapPoly16(static_cast<uint16_t*>(b->buffer->getPixel(0, 0)), b->buffer->rowStep, 5, 17, 1, row, coefficients,
                degree);
    EXPECT_EQ(compare_image(*b, samples_of(*a)), "") << degree;
  }
}

// The 32-bit pair path of the table map (rows of 32 samples or more with
// unit steps, starting on either half of a 32-bit word) gives what the
// sample loop gives.
TEST(DngOpcodeArea, MapFastPathEqualsTheSampleLoop) {
  // One entry for each 16-bit value, so every sample is a valid index for the kernel and for the
  // loop that checks it.
  std::vector<uint16_t> table(65536);
  for (uint32_t i = 0; i < 65536; ++i) table[i] = static_cast<uint16_t>(i * 40503u >> 3);
  const RawSamples r = random_samples(3 * 80, 16, 9);
  // Widths on both sides of 32, odd ones included, so pairs, leftovers and the plain loop all
  // occur. At most 70 of the 80 samples in a row are mapped, which leaves at least 10 that must
  // stay unchanged.
  for (uint32_t cols = 1; cols <= 70; ++cols) {
    for (uint32_t lead = 0; lead < 2; ++lead) {
      // The two spare samples hold the shift by lead and one more behind the data.
      std::vector<uint16_t> buf(3 * 80 + 2), want;
      for (size_t i = 0; i < 3 * 80; ++i) buf[i + lead] = static_cast<uint16_t>(r[i]);
      want = buf;
      // The expected result comes from plain indexing, one sample at a time, with the same row
      // step of 80.
      for (uint32_t row = 0; row < 3; ++row)
        for (uint32_t c = 0; c < cols; ++c) want[lead + row * 80 + c] = table[want[lead + row * 80 + c]];
      doMapArea16(buf.data() + lead, 1, 3, cols, 0, 80, 1, table.data());
      // The entire buffer is compared, so a pair that reaches past the end of a row or before its
      // start is caught too.
      ASSERT_EQ(buf, want) << cols << " columns from offset " << lead;
    }
  }
}

TEST(DngOpcodeArea, PitchesPlanesAndAreaEdges) {
  // A 6 x 8 image of 2 planes; the map adds 1 to what it selects.
  std::vector<uint16_t> plusOne(65536);
  // 65535 wraps to 0 here, so even the highest sample changes when it is selected.
  for (uint32_t i = 0; i < 65536; ++i) plusOne[i] = static_cast<uint16_t>(i + 1);
  struct Case {
    const char* name;
    OpcodeArea a;
    // States the selection in image coordinates, independently of the opcode's own clipping and
    // pitch arithmetic.
    bool (*selected)(int32_t y, int32_t x, uint32_t p);
  };
  const auto area = [](int32_t t, int32_t l, int32_t b, int32_t r, uint32_t plane, uint32_t planes, uint32_t rp,
                       uint32_t cp) {
    OpcodeArea a;
    a.t = t, a.l = l, a.b = b, a.r = r, a.plane = plane, a.planes = planes, a.rowPitch = rp, a.colPitch = cp;
    return a;
  };
  // An empty area means the whole image, but an area that has a size and lies outside selects
  // nothing. Edges and plane counts reaching past the image are cut back: planes 1 to 5 of a
  // two-plane image leave plane 1. Pitches count from the area's own edge, so pitch 3 from column
  // 1 takes columns 1, 4 and 7.
  const Case cases[] = {
      {"whole image (empty area)", area(0, 0, 0, 0, 0, 2, 1, 1), [](int32_t, int32_t, uint32_t) { return true; }},
      {"row pitch 2", area(0, 0, 6, 8, 0, 2, 2, 1), [](int32_t y, int32_t, uint32_t) { return y % 2 == 0; }},
      {"column pitch 3 from column 1", area(0, 1, 6, 8, 0, 1, 1, 3),
       [](int32_t, int32_t x, uint32_t p) { return p == 0 && x >= 1 && (x - 1) % 3 == 0; }},
      {"inner area, plane 1", area(2, 3, 4, 6, 1, 1, 1, 1),
       [](int32_t y, int32_t x, uint32_t p) { return p == 1 && y >= 2 && y < 4 && x >= 3 && x < 6; }},
      {"planes past the image", area(0, 0, 6, 8, 1, 5, 1, 1), [](int32_t, int32_t, uint32_t p) { return p == 1; }},
      {"plane 2 of 2 planes", area(0, 0, 6, 8, 2, 1, 1, 1), [](int32_t, int32_t, uint32_t) { return false; }},
      {"area reaching outside", area(-3, 6, 3, 100, 0, 2, 1, 1),
       [](int32_t y, int32_t x, uint32_t) { return y < 3 && x >= 6; }},
      {"area outside", area(10, 10, 20, 20, 0, 2, 1, 1), [](int32_t, int32_t, uint32_t) { return false; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto in = random_image16(6, 8, 2, 11);
    const RawSamples before = samples_of(*in);
    auto out = after(kOpcodeMapTable, map_table_params(c.a, plusOne), copy_of(*in));
    RawSamples want = before;
    for (int32_t y = 0; y < 6; ++y)
      for (int32_t x = 0; x < 8; ++x)
        for (uint32_t p = 0; p < 2; ++p)
          if (c.selected(y, x, p)) want[(y * 8 + x) * 2 + p] = plusOne[want[(y * 8 + x) * 2 + p]];
    EXPECT_EQ(compare_image(*out, want), "");
  }
}

// In region decoding the image is the region, whose top left is the
// decoder's region origin, and areas stay in whole-image coordinates.
TEST(DngOpcodeArea, AreasAreInWholeImageCoordinates) {
  OpcodeArea a;
  // Two rows and three columns. Less the region origin (10, 20), they are rows 2 to 3 and columns
  // 2 to 4 of the image.
  a.t = 12, a.l = 22, a.b = 14, a.r = 25;
  ZorviDngDecoder d;
  d.regionArea = ZorviDngRect(10, 20, 16, 28);
  // Set here so that the helper does not take the 6 x 8 region for the whole picture.
  d.imageBounds = ZorviDngRect(0, 0, 100, 100);
  auto img = after(kOpcodeDeltaPerRow, per_line_params(a, {7, 9}), image16(6, 8, 1, [](int32_t, int32_t, uint32_t) {
                     return 100u;
                   }),
                   2, &d);
  for (int32_t y = 0; y < 6; ++y)
    for (int32_t x = 0; x < 8; ++x) {
      const bool in = y >= 2 && y < 4 && x >= 2 && x < 5;
      // The table is counted from the area's top: whole-image row 12 adds 7 and row 13 adds 9.
      // Counting from the region's top would pick the wrong entry.
      EXPECT_EQ(at16(*img, y, x), in ? (y == 2 ? 107 : 109) : 100) << y << "," << x;
    }
}

TEST(DngOpcodeArea, EmptyAreaTablesDoNothing) {
  for (uint32_t id : {kOpcodeDeltaPerRow, kOpcodeDeltaPerColumn, kOpcodeScalePerRow, kOpcodeScalePerColumn}) {
    SCOPED_TRACE(id);
    // An area empty by its width has a table for its rows, but stands for
    // the whole image.
    OpcodeArea a;
    // Two rows but no columns, so the per-row opcodes expect two entries and the per-column
    // opcodes none.
    a.t = 0, a.b = 2, a.l = 5, a.r = 5;
    const bool byRow = id == kOpcodeDeltaPerRow || id == kOpcodeScalePerRow;
    auto img = random_image16(9, 9, 1, id);
    const RawSamples before = samples_of(*img);
    // Both opcode kinds would visibly change the image with a value of 2. Applied to the whole
    // image, two entries could not serve nine rows, so the opcode has to leave it alone.
    img = after(id, per_line_params(a, byRow ? std::vector<float>{2, 2} : std::vector<float>{}), std::move(img));
    EXPECT_EQ(compare_image(*img, before), "");
  }
}

TEST(DngOpcodeArea, FloatImagesForTheScaleOpcodes) {
  auto img = std::make_unique<ZorviDngImage>(ZorviDngRect(0, 0, 1, 4), 1, kTagTypeFloat);
  const float in[4] = {0.5f, 0.8f, 0.25f, 1.0f};
  std::memcpy(img->data.data(), in, sizeof in);
  // Floats are scaled directly and clamped to 0..1: 0.8 * 2 = 1.6 gives 1 and 1 * -1 gives 0. The
  // other products are exact in binary, which is why the results can be compared for equality.
  img = after(kOpcodeScalePerColumn, per_line_params(whole(1, 4), {0.5f, 2.0f, 1.0f, -1.0f}), std::move(img));
  float out[4];
  std::memcpy(out, img->data.data(), sizeof out);
  EXPECT_EQ(out[0], 0.25f);
  EXPECT_EQ(out[1], 1.0f);
  EXPECT_EQ(out[2], 0.25f);
  EXPECT_EQ(out[3], 0.0f);
}

TEST(DngOpcodeArea, ParameterChecks) {
  struct Case {
    const char* name;
    uint32_t id;
    OpcodeParams params;
    const char* detail;
    // Lets a case declare a size that differs from the bytes it supplies.
    int64_t byteCount = -1;  // the parameters' size unless given
  };
  OpcodeArea rows4 = whole(4, 2);
  // Rows 0 and 3 are processed, so a per-row table needs two entries. The two columns need two as
  // well, and tables of one or three entries are refused.
  rows4.rowPitch = 3;  // two processed rows
  OpcodeArea huge = whole(0, 2);
  // 4 * (2^31 - 1) + 36 is 2^33 + 32, and its low 32 bits are 32. The size therefore has to be
  // computed in 64 bits: otherwise the declared 32 bytes would match and a table of 2^31 - 1
  // floats would be read from them.
  huge.t = INT32_MIN + 1;  // 2^31 - 1 rows: 36 + 4 N wraps to 32 in 32 bits

  // The number at the end of each detail tells which check of the constructor refused, so a case
  // that fails for another reason does not pass. 65537 entries is one more than 16-bit samples can
  // index, and degree 9 is one above the highest degree.
  const Case cases[] = {
      {"map: no entries", kOpcodeMapTable, map_table_params({}, {}), "ZorviDngOpcodeMapTable::ZorviDngOpcodeMapTable 2"},
      {"map: 65537 entries", kOpcodeMapTable, map_table_params({}, std::vector<uint16_t>(65537)),
       "ZorviDngOpcodeMapTable::ZorviDngOpcodeMapTable 2"},
      {"map: byte count 2 more", kOpcodeMapTable, map_table_params({}, {1, 2}).u16(0),
       "ZorviDngOpcodeMapTable::ZorviDngOpcodeMapTable 1"},
      {"polynomial: degree 9", kOpcodeMapPolynomial, map_polynomial_params({}, std::vector<double>(10, 0.1)),
       "ZorviDngOpcodeMapPolynomial::ZorviDngOpcodeMapPolynomial 2"},
      {"polynomial: byte count", kOpcodeMapPolynomial, map_polynomial_params({}, {0, 1}).f64(0),
       "ZorviDngOpcodeMapPolynomial::ZorviDngOpcodeMapPolynomial 1"},
      {"delta per row: count", kOpcodeDeltaPerRow, per_line_params(rows4, {1, 2, 3}),
       "ZorviDngOpcodeDeltaPerRow::ZorviDngOpcodeDeltaPerRow 1"},
      {"delta per row: byte count", kOpcodeDeltaPerRow, per_line_params(rows4, {1, 2}).f32(0),
       "ZorviDngOpcodeDeltaPerRow::ZorviDngOpcodeDeltaPerRow 2"},
      {"delta per column: count", kOpcodeDeltaPerColumn, per_line_params(rows4, {1}),
       "ZorviDngOpcodeDeltaPerColumn::ZorviDngOpcodeDeltaPerColumn 1"},
      {"scale per row: count", kOpcodeScalePerRow, per_line_params(rows4, {1}),
       "ZorviDngOpcodeScalePerRow::ZorviDngOpcodeScalePerRow 1"},
      {"scale per column: byte count", kOpcodeScalePerColumn, per_line_params(rows4, {1, 2}).f32(0),
       "ZorviDngOpcodeScalePerColumn::ZorviDngOpcodeScalePerColumn 2"},
      {"delta per row: 2^31 - 1 rows in 32 bytes", kOpcodeDeltaPerRow, put_area(OpcodeParams().bytes({}), huge).u32(0x7FFFFFFFu),
       "ZorviDngOpcodeDeltaPerRow::ZorviDngOpcodeDeltaPerRow 2", 32},
      {"trim: byte count", kOpcodeTrimBounds, trim_bounds_params(0, 0, 1, 1).u32(0),
       "ZorviDngOpcodeTrimBounds::ZorviDngOpcodeTrimBounds 1"},
      {"trim: empty", kOpcodeTrimBounds, trim_bounds_params(0, 5, 1, 5), "ZorviDngOpcodeTrimBounds::ZorviDngOpcodeTrimBounds 2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    expect_refused(c.id, c.params, c.detail, c.byteCount);
  }
}

TEST(DngOpcodeArea, TrimBounds) {
  auto img = random_image16(100, 100, 2, 5);
  // Taken before the image is handed over, since the trim changes it.
  const auto in = copy_of(*img);
  img = after(kOpcodeTrimBounds, trim_bounds_params(3, 7, 13, 27), std::move(img));
  // The trimmed image starts at (0, 0) again: 13 - 3 = 10 rows and 27 - 7 = 20 columns.
  ASSERT_EQ(img->bounds, ZorviDngRect(0, 0, 10, 20));
  for (int32_t y = 0; y < 10; ++y)
    for (int32_t x = 0; x < 20; ++x)
      for (uint32_t p = 0; p < 2; ++p) ASSERT_EQ(at16(*img, y, x, p), at16(*in, y + 3, x + 7, p));
  // A rectangle wider than the image, 200 columns against 100, is an error here and is not cut to
  // fit.
  expect_dng_error([&] { after(kOpcodeTrimBounds, trim_bounds_params(0, 0, 10, 200), random_image16(100, 100, 1, 5)); },
                   kDngErrBadFormat, "ZorviDngOpcodeTrimBounds::doApply");
  // A region image keeps the part of the rectangle that it holds.
  ZorviDngDecoder d;
  // The region's origin (40, 50) places the image in the whole picture. Rows 45 to 100 become
  // image rows 5 to 60, so 55 remain. Columns 0 to 70 become -50 to 20, of which the image holds
  // 20. The first sample left is therefore the one at (5, 0).
  d.regionArea = ZorviDngRect(40, 50, 60, 80);
  auto region = after(kOpcodeTrimBounds, trim_bounds_params(45, 0, 100, 70), copy_of(*in), 2, &d);
  EXPECT_EQ(region->bounds, ZorviDngRect(0, 0, 55, 20));
  EXPECT_EQ(at16(*region, 0, 0), at16(*in, 5, 0));
}

// The kernels address 16-bit samples: other images are refused before any
// worker starts (the scale opcodes also take floats).
TEST(DngOpcodeArea, OtherSampleTypesAreRefused) {
  // Two rows and two columns, so the same two-entry table suits the per-row and the per-column
  // opcodes.
  const OpcodeArea a = whole(2, 2);
  GainGrid grid;
  grid.gains = {1.0f};
  struct Case {
    uint32_t id;
    OpcodeParams params;
    const char* detail;
    bool floatOk;
  };
  const Case cases[] = {
      {kOpcodeMapTable, map_table_params({}, {1}), "ZorviDngOpcodeMapTable::processArea", false},
      {kOpcodeMapPolynomial, map_polynomial_params({}, {0, 1}), "ZorviDngOpcodeMapPolynomial::processArea", false},
      {kOpcodeDeltaPerRow, per_line_params(a, {1, 1}), "ZorviDngOpcodeDeltaPerRow::processArea", false},
      {kOpcodeDeltaPerColumn, per_line_params(a, {1, 1}), "ZorviDngOpcodeDeltaPerColumn::processArea", false},
      {kOpcodeScalePerRow, per_line_params(a, {1, 1}), "ZorviDngOpcodeScalePerRow::processArea", true},
      {kOpcodeScalePerColumn, per_line_params(a, {1, 1}), "ZorviDngOpcodeScalePerColumn::processArea", true},
      {kOpcodeGainMap, gain_map_params({}, grid), "ZorviDngOpcodeGainMap::processArea", false},
      {kOpcodeFixVignetteRadial, vignette_params({0, 0, 0, 0, 0}), "ZorviDngOpcodeFixVignetteRadial::processArea", false},
  };
  for (const Case& c : cases) {
    // 8-bit and 32-bit integers and floats, which leaves out the 16-bit type that every opcode
    // here accepts.
    for (uint32_t type : {kTagTypeByte, kTagTypeLong, kTagTypeFloat}) {
      SCOPED_TRACE(std::to_string(c.id) + " on type " + std::to_string(type));
      ZorviDngDecoder d;
      // The bounds are set by hand because this test parses and applies the list itself, to keep
      // hold of the image and the log.
      d.imageBounds = ZorviDngRect(0, 0, 2, 2);
      auto list = parse_list(d, one_opcode(c.id, c.params), 2);
      ZorviDngImage img(ZorviDngRect(0, 0, 2, 2), 1, type);
      std::memset(img.data.data(), 0, img.dataSize);
      // The scale opcodes have to run on floats without an error, so the checks for a refusal
      // below are skipped.
      if (c.floatOk && type == kTagTypeFloat) {
        EXPECT_FALSE(run_dng([&] { list->doApply(d, &img); }).threw);
        continue;
      }
      const char* detail = c.detail;
      // The delta opcodes name their own check for types they have no scale for.
      if (type == kTagTypeByte && c.id == kOpcodeDeltaPerRow) detail = "ZorviDngOpcodeDeltaPerRow::getBufferPixelType";
      // For bytes the delta opcodes fail earlier, while choosing the scale of their deltas, so the
      // message names another function.
      if (type == kTagTypeByte && c.id == kOpcodeDeltaPerColumn) {
        detail = "ZorviDngOpcodeDeltaPerColumn::getBufferPixelType";
      }
      const DngOutcome out = run_dng([&] { list->doApply(d, &img); });
      EXPECT_TRUE(out.threw);
      EXPECT_EQ(out.code, kDngErrBadFormat);
      // A check made inside the workers could log once per thread; a single line shows that it
      // came before the split.
      ASSERT_EQ(out.lines.size(), 1u) << "refused once, on the calling thread: " << texts(out.lines);
      EXPECT_NE(out.lines[0].text.find(detail), std::string::npos) << texts(out.lines);
    }
  }
  // A stage-1 polynomial has no raw units for 8-bit samples.
  ZorviDngDecoder d;
  // Stage 1 is what makes the difference: in stage 2 the same opcode on bytes is refused by
  // processArea, as in the table above.
  auto list = parse_list(d, one_opcode(kOpcodeMapPolynomial, map_polynomial_params({}, {0, 1})), 1);
  ZorviDngImage bytes(ZorviDngRect(0, 0, 2, 2), 1, kTagTypeByte);
  expect_dng_error([&] { list->doApply(d, &bytes); }, kDngErrBadFormat,
                   "ZorviDngOpcodeMapPolynomial::getBufferPixelType");
}

// Each in-place opcode on its four quadrant threads gives what one call on
// the whole image gives, region origin and pitches included.
TEST(DngOpcodeArea, FourThreadsEqualOne) {
  OpcodeArea a;
  // Rows 13 to 70 in steps of 2 and columns 21 to 90 in steps of 3, on planes 1 and 2 of 3, so
  // every field of the area takes part.
  a.t = 13, a.l = 21, a.b = 70, a.r = 90, a.plane = 1, a.planes = 2, a.rowPitch = 2, a.colPitch = 3;
  std::vector<uint16_t> table(300);
  // Falls from 65535 to 5735 without wrapping. Samples above 299 take the last entry.
  for (size_t i = 0; i < table.size(); ++i) table[i] = static_cast<uint16_t>(65535 - i * 200);
  // The entry counts round up: 57 rows at pitch 2 make 29 and 69 columns at pitch 3 make 23. Any
  // other count would be refused at parsing.
  std::vector<float> rows((57 + 1) / 2), cols((69 + 2) / 3);
  for (size_t i = 0; i < rows.size(); ++i) rows[i] = static_cast<float>(i) * 37.0f - 500.0f;
  for (size_t i = 0; i < cols.size(); ++i) cols[i] = 0.5f + static_cast<float>(i) * 0.05f;
  GainGrid grid;
  grid.rows = 3, grid.cols = 4, grid.planes = 2;
  grid.spacingV = 0.4, grid.spacingH = 0.3, grid.originV = 0.1, grid.originH = 0.05;
  // 3 * 4 * 2 = 24 gains from 0.7 to 1.85, so the map both darkens and brightens.
  for (uint32_t i = 0; i < 24; ++i) grid.gains.push_back(0.7f + 0.05f * static_cast<float>(i));
  struct Case {
    const char* name;
    uint32_t id;
    OpcodeParams params;
  };
  const Case cases[] = {
      {"map table", kOpcodeMapTable, map_table_params(a, table)},
      {"polynomial, degree 3", kOpcodeMapPolynomial, map_polynomial_params(a, {0.01, 1.2, -0.3, 0.1})},
      {"polynomial, degree 6", kOpcodeMapPolynomial, map_polynomial_params(a, {0.01, 1.2, -0.3, 0.1, 0, 0.02, -0.01})},
      {"delta per row", kOpcodeDeltaPerRow, per_line_params(a, rows)},
      {"delta per column", kOpcodeDeltaPerColumn, per_line_params(a, std::vector<float>(cols.size(), -300.0f))},
      {"scale per row", kOpcodeScalePerRow, per_line_params(a, std::vector<float>(rows.size(), 1.3f))},
      {"scale per column", kOpcodeScalePerColumn, per_line_params(a, cols)},
      {"gain map", kOpcodeGainMap, gain_map_params(a, grid)},
      {"vignette", kOpcodeFixVignetteRadial, vignette_params({0.3, -0.2, 0.1, 0.05, -0.01}, 0.4, 0.6)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ZorviDngDecoder d;
    // The origin (7, 11) puts the area's first row at image row 6 and its first column at 10. The
    // sizes 61 and 83 are odd, so the quadrants are unequal. A quadrant has to continue the pitch
    // and the table index from the area's edge; starting again at its own edge would shift the
    // selected lines.
    d.regionArea = ZorviDngRect(7, 11, 7 + 61, 11 + 83);
    d.imageBounds = ZorviDngRect(0, 0, 120, 150);
    auto list = parse_list(d, one_opcode(c.id, c.params), 2);
    auto four = random_image16(61, 83, 3, 21);
    // Copied before the list runs, because both ways work in place and need the same input.
    auto one = copy_of(*four);
    const RawSamples before = samples_of(*four);
    list->doApply(d, four.get());
    // The opcode must have a form that the helper can call once for the whole image; without it
    // there is nothing to compare with.
    ASSERT_TRUE(has_one_thread_form(*list->opcodes[0]));
    apply_on_one_thread(*list->opcodes[0], d, *one);
    EXPECT_EQ(compare_image(*four, samples_of(*one)), "");
    // Two unchanged images would also be equal, so each case has to show an effect.
    EXPECT_NE(compare_image(*four, before), "") << "the opcode changed nothing";
  }
}

}  // namespace
}  // namespace zv::test
