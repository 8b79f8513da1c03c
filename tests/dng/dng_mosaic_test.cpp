// Demosaic: the Bayer kernel tables, weight rounding, border reflection, the
// reduction choice and the reduced path; four threads against one for every
// layout (staggered and four-colour patterns in bounds); cancellation; and
// interior pixels against LibRaw's bilinear interpolation.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "dng/dng_decoder.h"
#include "dng/dng_errors.h"
#include "dng/dng_linearization.h"
#include "dng/dng_mosaic.h"
#include "tests/common/dng_raw_builder.h"
#include "tests/dng/dng_raw_fixture.h"
#include "tests/oracle/libraw_oracle.h"

namespace zv::test {
namespace {

using namespace zv::dng;

// Builds the mosaic description the tests share. The pattern is read row by row and needs rows *
// cols entries. Plane p gets colour p, so a pattern value is also the index of its output plane.
// The source size is left unset; demosaic fills it in.
ZorviDngMosaicInfo bayer(std::vector<uint8_t> pattern = {0, 1, 1, 2}, uint32_t rows = 2, uint32_t cols = 2,
                         uint32_t planes = 3, uint32_t layout = 1) {
  ZorviDngMosaicInfo info;
  info.cfaPatternSize = ZorviDngPoint(static_cast<int32_t>(rows), static_cast<int32_t>(cols));
  for (uint32_t r = 0; r < rows; ++r)
    for (uint32_t c = 0; c < cols; ++c) info.cfaPattern[r][c] = pattern[r * cols + c];
  info.colorPlanes = planes;
  for (uint32_t p = 0; p < planes; ++p) info.cfaPlaneColor[p] = static_cast<uint8_t>(p);
  info.cfaLayout = layout;
  return info;
}

// Writes the taps in stored order, so one string comparison checks their number, order, positions
// and weights together.
std::string taps(const ZorviDngBilinearKernel& k) {
  std::string s;
  for (uint32_t i = 0; i < k.count; ++i) {
    s += "(" + std::to_string(k.delta[i].v) + "," + std::to_string(k.delta[i].h) + "):" + std::to_string(k.weight16[i]) + " ";
  }
  return s;
}

TEST(DngMosaic, BayerKernels) {
  const ZorviDngMosaicInfo info = bayer();
  auto pat = std::make_unique<ZorviDngBilinearPattern>();
  // Plane 1 with a row step of 100 and a column step of 1, steps far enough apart to show in the
  // offsets.
  pat->doCalculate(info, 1, 100, 1);
  // A red position has no green of its own: four neighbours share the weight, 256 / 4 = 64 each.
  EXPECT_EQ(taps(pat->kernel[0][0]), "(-1,0):64 (0,-1):64 (0,1):64 (1,0):64 ");
  EXPECT_EQ(taps(pat->kernel[0][1]), "(0,0):256 ");
  // The first tap is one row up: -1 * 100 + 0 * 1 = -100.
  EXPECT_EQ(pat->kernel[0][0].offset[0], -100);
  // The same object is calculated again for plane 0, so taps left over from plane 1 would show in
  // the strings below.
  pat->doCalculate(info, 0, 100, 1);
  EXPECT_EQ(taps(pat->kernel[0][0]), "(0,0):256 ");
  // Red lies left and right of a green in the red row, above and below a green in the blue row,
  // and on the diagonals of a blue.
  EXPECT_EQ(taps(pat->kernel[0][1]), "(0,-1):128 (0,1):128 ");
  EXPECT_EQ(taps(pat->kernel[1][0]), "(-1,0):128 (1,0):128 ");
  EXPECT_EQ(taps(pat->kernel[1][1]), "(-1,-1):64 (-1,1):64 (1,-1):64 (1,1):64 ");
}

TEST(DngMosaic, KernelWeightsSumTo256) {
  ZorviDngBilinearKernel k;
  // Each third is 85.33 in 256ths and rounds to 85, which makes 255. The missing 1 goes to the
  // first tap, hence 86 + 85 + 85 = 256. Without it a flat area would come out darker.
  k.Add(ZorviDngPoint(1, 0), 1.0f / 3);
  k.Add(ZorviDngPoint(0, 1), 1.0f / 3);
  k.Add(ZorviDngPoint(-1, 0), 1.0f / 3);
  k.Add(ZorviDngPoint(0, 2), 0.0f);  // ignored
  k.Finalize(ZorviDngPoint(1, 1), 0, 0, 10, 1);
  // The taps were added bottom first; the finished kernel holds them by row, then by column.
  EXPECT_EQ(taps(k), "(-1,0):86 (0,1):85 (1,0):85 ");
  // The float weight is taken from the corrected integer weight, 86 / 256 = 0.3359, and not from
  // the 1/3 that was added.
  EXPECT_FLOAT_EQ(k.weight32[0], 86.0f / 256);
  EXPECT_EQ(k.offset[0], -10);
}

// A 4 x 4 RGGB mosaic of distinct values demosaicked at full size.
std::unique_ptr<ZorviDngImage> demosaic(const ZorviDngMosaicInfo& info, const ZorviDngImage& src, uint32_t planes,
                                        ZorviDngDecoder& d) {
  ZorviDngMosaicInfo m = info;
  // getDstSize works from srcSize, so this has to come before it. The caller's info stays
  // unchanged because m is a copy.
  m.srcSize = ZorviDngPoint(static_cast<int32_t>(src.bounds.getHeight()), static_cast<int32_t>(src.bounds.getWidth()));
  // The size can differ from the source even at scale 1: layout 2 doubles the rows.
  const ZorviDngPoint size = m.getDstSize(ZorviDngPoint(1, 1));
  auto dst = std::make_unique<ZorviDngImage>(ZorviDngRect(0, 0, size.v, size.h), planes, src.pixelType);
  // Samples that interpolate leaves alone are then 0 and not leftover memory, which keeps the byte
  // comparison of two results meaningful.
  std::memset(dst->data.data(), 0, dst->dataSize);
  m.interpolate(d, src, *dst, ZorviDngPoint(1, 1), 0, nullptr);
  return dst;
}

std::unique_ptr<ZorviDngImage> mosaic_image(uint32_t h, uint32_t w, const std::function<uint16_t(uint32_t, uint32_t)>& v) {
  auto img = std::make_unique<ZorviDngImage>(ZorviDngRect(0, 0, static_cast<int32_t>(h), static_cast<int32_t>(w)), 1,
                                             kTagTypeShort);
  // Indexing with r * w + c relies on one plane of tightly packed rows.
  uint16_t* p = reinterpret_cast<uint16_t*>(img->data.data());
  for (uint32_t r = 0; r < h; ++r)
    for (uint32_t c = 0; c < w; ++c) p[r * w + c] = v(r, c);
  return img;
}

TEST(DngMosaic, BordersReflectAndTapsRound) {
  ZorviDngDecoder d;
  auto src = mosaic_image(4, 4, [](uint32_t r, uint32_t c) { return static_cast<uint16_t>(100 * r + 10 * c + 1); });
  auto dst = demosaic(bayer(), *src, 3, d);
  // Gives the source value at a position. For the top-left green, at(1, 0) = 101 and at(0, 1) =
  // 11, so (2 * 101 + 2 * 11) / 4 = 56. The 128 in the formulas is half of 256 and makes the shift
  // round to nearest.
  const auto at = [&](uint32_t r, uint32_t c) { return static_cast<uint32_t>(100 * r + 10 * c + 1); };
  // Top-left red pixel: green from up (reads row 1), left (reads column 1),
  // right and down; blue from four diagonals that all read (1, 1).
  EXPECT_EQ(image_sample(*dst, 0, 0, 1), (128 + 64 * (2 * at(1, 0) + 2 * at(0, 1))) >> 8);
  EXPECT_EQ(image_sample(*dst, 0, 0, 2), at(1, 1));
  // Green in the red row, last column: red from left and the reflected right.
  EXPECT_EQ(image_sample(*dst, 0, 3, 0), at(0, 2));
  // Interior blue pixel: red from the diagonals.
  EXPECT_EQ(image_sample(*dst, 1, 1, 0), (128 + 64 * (at(0, 0) + at(0, 2) + at(2, 0) + at(2, 2))) >> 8);
  // Two taps of 100 and 200 at 128 each give 150.
  auto two = mosaic_image(3, 3, [](uint32_t, uint32_t c) { return static_cast<uint16_t>(c == 0 ? 100 : 200); });
  auto out = demosaic(bayer(), *two, 3, d);
  EXPECT_EQ(image_sample(*out, 0, 1, 0), 150u);
}

TEST(DngMosaic, DownScaleChoice) {
  ZorviDngMosaicInfo info = bayer();
  info.croppedSize = ZorviDngPoint(3000, 4000);
  EXPECT_EQ(info.getDownScale(0, 0, 1.0).v, 1);
  // The longer side decides: 4000 / 1000 = 4, used in both directions, where the shorter side
  // would have given 3.
  const ZorviDngPoint ds = info.getDownScale(0, 1000, 1.0);
  EXPECT_EQ(ds.v, 4);
  EXPECT_EQ(ds.h, 4);
  // A reduced cell has to hold every colour of the pattern. One RGGB pixel has a single colour,
  // while a 2 x 2 cell has all three.
  EXPECT_FALSE(info.isSafeDownScale(ZorviDngPoint(1, 1)));
  EXPECT_TRUE(info.isSafeDownScale(ZorviDngPoint(2, 2)));
  info.srcSize = ZorviDngPoint(10, 12);
  info.cfaLayout = 2;
  // Layout 2 staggers the columns, so 10 stored rows spread over 20 output rows and the 12 columns
  // stay.
  EXPECT_EQ(info.getDstSize(ZorviDngPoint(1, 1)).v, 20);
  EXPECT_EQ(info.getDstSize(ZorviDngPoint(1, 1)).h, 12);
  // 20 rows reduced by 65 leave less than one row, and the size becomes 0 instead of being raised
  // to 1.
  EXPECT_EQ(info.getDstSize(ZorviDngPoint(65, 2)).v, 0);
}

TEST(DngMosaic, ReducedPathAveragesEachCell) {
  ZorviDngDecoder d;
  // Greens 101 and 102 round half up to 102.
  auto src = mosaic_image(4, 6, [](uint32_t r, uint32_t c) -> uint16_t {
    // Reds are 10, 12 and 14 in columns 0, 2 and 4, one per cell, so output column x expects 10 +
    // 2 * x. A cell read from the wrong place shows at once.
    if (r % 2 == 0 && c % 2 == 0) return static_cast<uint16_t>(10 + c);
    if (r % 2 == 1 && c % 2 == 1) return 7;
    return static_cast<uint16_t>(r % 2 == 0 ? 101 : 102);
  });
  ZorviDngMosaicInfo info = bayer();
  // 4 x 6 source pixels in cells of 2 x 2 give 2 rows of 3.
  ZorviDngImage dst(ZorviDngRect(0, 0, 2, 3), 3, kTagTypeShort);
  ZorviDngMatrix m[3];
  info.interpolate(d, *src, dst, ZorviDngPoint(2, 2), 0, m);
  for (int32_t y = 0; y < 2; ++y)
    for (int32_t x = 0; x < 3; ++x) {
      EXPECT_EQ(image_sample(dst, y, x, 0), 10u + 2 * x);
      EXPECT_EQ(image_sample(dst, y, x, 1), 102u);
      EXPECT_EQ(image_sample(dst, y, x, 2), 7u);
    }
  // The matrices report the reduction: the row and column scale is 1 / 2, and the last diagonal
  // element stays 1.
  EXPECT_DOUBLE_EQ(m[0].m[0][0], 0.5);
  EXPECT_DOUBLE_EQ(m[2].m[2][2], 1.0);
}

// Every layout, a four-colour pattern and a sparse 3 x 3 pattern: the
// four-thread pass equals one thread over the whole image (run under ASan
// this also shows every tap stays inside the source).
TEST(DngMosaic, FourThreadsEqualOneForEveryLayout) {
  struct C {
    const char* name;
    ZorviDngMosaicInfo info;
    // Has to equal the colour planes given to bayer, since both destination images are made with
    // it.
    uint32_t planes;
  };
  std::vector<C> cases;
  for (uint32_t layout = 1; layout <= 9; ++layout) {
    cases.push_back({"RGGB layout", bayer({0, 1, 1, 2}, 2, 2, 3, layout), 3});
  }
  cases.push_back({"CYGM", bayer({0, 1, 2, 3}, 2, 2, 4), 4});
  // Red and blue occur once in nine pixels here, so their taps reach further than in a Bayer
  // pattern.
  cases.push_back({"sparse 3 x 3", bayer({0, 1, 1, 1, 2, 1, 1, 1, 1}, 3, 3, 3), 3});
  cases.push_back({"3 x 3 staggered", bayer({0, 1, 2, 1, 2, 0, 2, 0, 1}, 3, 3, 3, 4), 3});
  ZorviDngDecoder d;
  for (const C& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.info.cfaLayout));
    for (uint32_t type : {kTagTypeShort, kTagTypeFloat}) {
      // The odd sizes cut the 2 x 2 patterns at the right and bottom edges. Neighbouring values
      // lie far apart, so a misplaced tap changes the result.
      auto src16 = mosaic_image(11, 13, [](uint32_t r, uint32_t col) { return static_cast<uint16_t>((r * 7919 + col * 104729) % 65536); });
      ZorviDngImage src(src16->bounds, 1, type);
      for (uint32_t i = 0; i < 11 * 13; ++i) {
        const uint16_t v = reinterpret_cast<uint16_t*>(src16->data.data())[i];
        if (type == kTagTypeShort) reinterpret_cast<uint16_t*>(src.data.data())[i] = v;
        else reinterpret_cast<float*>(src.data.data())[i] = v / 65535.0f;
      }
      auto four = demosaic(c.info, src, c.planes, d);
      ZorviDngMosaicInfo m = c.info;
      // The kernels hold offsets made from these two steps, so an interpolator fits just the
      // images that share them.
      auto interpolator = std::make_unique<ZorviDngBilinearInterpolator>(m, src.buffer->rowStep, src.buffer->colStep);
      ZorviDngImage one(four->bounds, c.planes, type);
      std::memset(one.data.data(), 0, one.dataSize);
      // One call over the full bounds on this thread, without the split into areas that demosaic
      // goes through.
      interpolator->interpolate(d, src, one, one.bounds);
      // Bytes are compared, so float results have to match exactly, not merely closely.
      ASSERT_EQ(0, std::memcmp(one.data.data(), four->data.data(), one.dataSize));
    }
  }
}

TEST(DngMosaic, CancelBeforeTheWorkersStartLeavesTheDestination) {
  ZorviDngDecoder d;
  d.cancelFlag = 1;
  auto src = mosaic_image(6, 6, [](uint32_t, uint32_t) { return static_cast<uint16_t>(500); });
  ZorviDngMosaicInfo info = bayer();
  ZorviDngImage dst(ZorviDngRect(0, 0, 6, 6), 3, kTagTypeShort);
  // A source of 500 everywhere cannot produce the sample 0x3333, so a written pixel would be
  // noticed. Cancelling raises no error: the call just returns.
  std::memset(dst.data.data(), 0x33, dst.dataSize);
  info.interpolate(d, *src, dst, ZorviDngPoint(1, 1), 0, nullptr);
  for (uint32_t i = 0; i < dst.dataSize; ++i) ASSERT_EQ(dst.data.data()[i], 0x33) << i;
}

TEST(DngMosaic, HostilePatternsAreRefused) {
  struct Bad {
    const char* name;
    std::function<void(TiffIfd&)> tweak;
    const char* detail;
  };
  // The last case is well formed in size, but with three colour planes no pixel carries colour 2,
  // so that plane would have no sample to interpolate from.
  const std::vector<Bad> bad = {
      {"pattern 9 x 9", [](TiffIfd& i) { i.shorts(33421, {9, 9}).bytes(33422, std::vector<uint8_t>(81, 1)); },
       "checkRawLayout CFA pattern"},
      {"pattern 0 x 2", [](TiffIfd& i) { i.shorts(33421, {0, 2}); }, "checkRawLayout CFA pattern"},
      {"a plane colour missing", [](TiffIfd& i) { i.bytes(33422, {0, 1, 1, 0}); }, "ZorviDngMosaicInfo::parse"},
  };
  for (const Bad& c : bad) {
    SCOPED_TRACE(c.name);
    RawLayout l;
    l.width = 8;
    l.height = 8;
    RawFixture f(build_raw_dng(l, RawSamples(64, 0), {}, c.tweak));
    ZorviDngDecoder d;
    d.ifds.emplace_back().make(f.ifd);
    d.mainIndex = 0;
    // The parser needs the number of colour planes to check the pattern, and no camera profile is
    // read here to supply it.
    d.shared.cameraProfile.colorPlanes = 3;
    ZorviDngMosaicInfo info;
    expect_dng_error([&] { info.parse(*f.fs.stream, d); }, kDngErrBadFormat, c.detail);
  }
  ZorviDngDecoder d;
  ZorviDngMosaicInfo info = bayer();
  // One past the nine layouts tested above. It is set directly, so interpolate itself has to
  // refuse it, and with a different code from the one parse gives.
  info.cfaLayout = 10;
  auto src = mosaic_image(4, 4, [](uint32_t, uint32_t) { return static_cast<uint16_t>(1); });
  ZorviDngImage dst(ZorviDngRect(0, 0, 4, 4), 3, kTagTypeShort);
  expect_dng_error([&] { info.interpolate(d, *src, dst, ZorviDngPoint(1, 1), 0, nullptr); }, kDngErrUnknown, "");
}

// A photo-like RGGB DNG: linearised and demosaicked here, and processed by
// LibRaw's bilinear path; interior pixels agree within 2 (both round
// differently: LibRaw scales in floats and truncates its averages).
TEST(DngMosaic, InteriorAgreesWithLibRawBilinear) {
  if (!have_libraw()) GTEST_SKIP() << "LibRaw not available";
  const uint32_t W = 64, H = 48;
  std::vector<uint8_t> rgb(W * H * 3);
  for (uint32_t y = 0; y < H; ++y)
    for (uint32_t x = 0; x < W; ++x) {
      uint8_t* p = &rgb[(y * W + x) * 3];
      // The planes differ in kind: a ramp up to 63 * 4 = 252, a wave between 28 and 228, and
      // products with hard jumps where they wrap at 256.
      p[0] = static_cast<uint8_t>(x * 4);
      p[1] = static_cast<uint8_t>(128 + 100 * std::sin(x * 0.2 + y * 0.1));
      p[2] = static_cast<uint8_t>((x * y) % 256);
    }
  const std::vector<uint16_t> mosaic = mosaic_rggb(rgb.data(), W, H, 14);
  RawLayout l;
  l.width = W;
  l.height = H;
  RawDescription raw;
  // A black level above 0 and a white level below 65535 make the linearisation do real work before
  // the demosaic.
  raw.blackLevel = {256};
  raw.whiteLevel = {16383};
  const TiffFile file = build_raw_dng(l, RawSamples(mosaic.begin(), mosaic.end()), raw);
  const LibRawImage theirs = libraw_bilinear(file.bytes);
  // Fatal checks, because the loop below indexes their pixels with W and H.
  ASSERT_TRUE(theirs.ok) << theirs.error;
  ASSERT_EQ(theirs.width, W);
  ASSERT_EQ(theirs.height, H);

  RawFixture f(file);
  auto stage1 = f.read();
  ZorviDngLinearizationInfo lin;
  lin.parse(*f.fs.stream, f.ifd);
  ZorviDngDecoder d;
  ZorviDngImage stage2(ZorviDngRect(0, 0, H, W), 1, kTagTypeShort);
  lin.doLinearize(d, *stage1, stage2);
  auto ours = demosaic(bayer(), stage2, 3, d);
  int worst = 0;
  // The outermost pixels are left out, so the result does not depend on how either side fills in
  // neighbours beyond the border.
  for (uint32_t y = 1; y + 1 < H; ++y)
    for (uint32_t x = 1; x + 1 < W; ++x)
      for (uint32_t c = 0; c < 3; ++c) {
        const int diff = std::abs(static_cast<int>(image_sample(*ours, static_cast<int32_t>(y), static_cast<int32_t>(x), c)) -
                                  static_cast<int>(theirs.rgb[(y * W + x) * 3 + c]));
        ASSERT_LE(diff, 2) << "row " << y << " col " << x << " plane " << c;
        worst = std::max(worst, diff);
      }
  // Kept in the test report, so a growing difference can be seen while it is still within 2.
  RecordProperty("largest_difference", worst);
}

}  // namespace
}  // namespace zv::test
