// Linearization: the lookup and black tables for the black patterns, deltas
// and linearization tables; fixed-point and float paths against a direct
// computation; four threads against one; cancellation; and the refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "dng/dng_decoder.h"
#include "dng/dng_errors.h"
#include "dng/dng_linearization.h"
#include "tests/common/dng_raw_builder.h"
#include "tests/dng/dng_raw_fixture.h"
#include "tests/oracle/libraw_oracle.h"

namespace zv::test {
namespace {

using namespace zv::dng;

// Fills the samples in storage order, with planes running fastest, then columns, then rows. The
// same seed and size give the same image. `bits` has to suit the type, because the byte and short
// casts drop higher bits.
std::unique_ptr<ZorviDngImage> image(uint32_t h, uint32_t w, uint32_t planes, uint32_t type, uint32_t seed,
                                     uint32_t bits) {
  auto img = std::make_unique<ZorviDngImage>(ZorviDngRect(0, 0, static_cast<int32_t>(h), static_cast<int32_t>(w)),
                                             planes, type);
  const size_t n = static_cast<size_t>(h) * w * planes;
  const RawSamples v = random_samples(n, bits, seed);
  for (size_t i = 0; i < n; ++i) {
    uint8_t* p = img->data.data() + i * img->getPixelSize();
    switch (type) {
      case kTagTypeByte: *p = static_cast<uint8_t>(v[i]); break;
      case kTagTypeShort: {
        const uint16_t x = static_cast<uint16_t>(v[i]);
        std::memcpy(p, &x, 2);
        break;
      }
      case kTagTypeLong: std::memcpy(p, &v[i], 4); break;
      // Types other than byte, short and long are written as 4-byte floats holding whole numbers.
      // memcpy avoids writing through a byte pointer cast to a wider type.
      default: {
        const float f = static_cast<float>(v[i]);
        std::memcpy(p, &f, 4);
        break;
      }
    }
  }
  return img;
}

// image_sample hands back the stored 32 bits, so a float has to be reinterpreted from its bit
// pattern, while an integer is simply widened.
double sample_value(const ZorviDngImage& img, int32_t r, int32_t c, uint32_t p) {
  const uint32_t bits = image_sample(img, r, c, p);
  if (img.pixelType == kTagTypeFloat) {
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
  }
  return bits;
}

// The information for a source of `bits` bits with no tables.
void plain_info(ZorviDngLinearizationInfo& info, uint32_t h, uint32_t w, double white) {
  info.activeArea = ZorviDngRect(0, 0, static_cast<int32_t>(h), static_cast<int32_t>(w));
  // White is set for each plane, while the black levels, repeat sizes and tables keep what the
  // information starts with. Callers change those afterwards.
  for (double& x : info.whiteLevel) x = white;
}

TEST(DngLinearization, FourteenBitsInSixteenWithOneBlack) {
  ZorviDngDecoder d;
  ZorviDngLinearizationInfo info;
  plain_info(info, 1, 5, 16383);
  // The scale is 65535 / (16383 - 512). 8448 is 7936 above black, which gives about 32769.6 and
  // rounds to 32770. Values at or below 512 give 0.
  for (uint32_t p = 0; p < 4; ++p) info.blackLevel[0][0][p] = 512;
  ZorviDngImage src(ZorviDngRect(0, 0, 1, 5), 1, kTagTypeShort), dst(ZorviDngRect(0, 0, 1, 5), 1, kTagTypeShort);
  const uint16_t in[5] = {0, 511, 512, 8448, 16383};
  std::memcpy(src.data.data(), in, sizeof in);
  ASSERT_TRUE(info.linearizePlane(d, src, dst, 0));
  // A single black level for the plane needs neither the pattern table nor the row table.
  EXPECT_EQ(info.blackTableRows, 0u);
  EXPECT_EQ(info.rowBlackCount, 0u);
  const uint16_t want[5] = {0, 0, 0, 32770, 65535};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(image_sample(dst, 0, i, 0), want[i]) << i;
}

struct Shape {
  const char* name;
  uint32_t rows, cols;          // black repeat
  std::vector<double> deltaH;   // per column (may be short)
  std::vector<double> deltaV;   // per row
  uint32_t tableSize;           // linearization table entries, 0 none
};

// Deltas are stored as raw doubles of 8 bytes, and the byte count beside them must agree with the
// storage. An empty vector leaves that direction as it was; it does not clear deltas set before.
void set_deltas(ZorviDngLinearizationInfo& info, const std::vector<double>& h, const std::vector<double>& v) {
  if (!h.empty()) {
    info.blackDeltaH.allocate(8 * h.size());
    std::memcpy(info.blackDeltaH.data(), h.data(), 8 * h.size());
    info.blackDeltaHBytes = static_cast<uint32_t>(8 * h.size());
  }
  if (!v.empty()) {
    info.blackDeltaV.allocate(8 * v.size());
    std::memcpy(info.blackDeltaV.data(), v.data(), 8 * v.size());
    info.blackDeltaVBytes = static_cast<uint32_t>(8 * v.size());
  }
}

// Each output against (L(v) - black - deltas) / (white - max black), in
// both arithmetic paths, for 8-, 16- and 32-bit integer and float sources;
// and the four-thread pass equal to the one-thread pass.
TEST(DngLinearization, TablesMatchADirectComputationAndThreadsMatchOne) {
  // Neither 13 nor 17 divides by 2 or 3, so the repeating patterns break off in the middle at the
  // bottom and right edges, and the image cannot be cut into equal halves.
  const uint32_t H = 13, W = 17;
  const std::vector<Shape> shapes = {
      {"one black", 1, 1, {}, {}, 0},
      {"2 x 2 pattern", 2, 2, {}, {}, 0},
      {"2 rows", 2, 1, {}, {}, 0},
      {"3 x 1 pattern with row deltas", 3, 1, {}, {1.5, -2, 3, 0, 4, 1, 1, 2, 0, 0, 1, 2, 3}, 0},
      {"column deltas, short of the width", 2, 2, {3, 1, 4, 1, 5, 9, 2}, {}, 0},
      {"both deltas and a table", 1, 3, {1, 2, 3, 4, 5, 6, 7, 8, 9, 8, 7, 6, 5, 4, 3, 2, 1}, {2, 2, 2}, 300},
  };
  struct Types {
    uint32_t src, dst, bits;
  };
  const std::vector<Types> types = {{kTagTypeShort, kTagTypeShort, 12}, {kTagTypeByte, kTagTypeShort, 8},
                                    {kTagTypeShort, kTagTypeFloat, 12}, {kTagTypeLong, kTagTypeShort, 20},
                                    {kTagTypeLong, kTagTypeFloat, 20},  {kTagTypeFloat, kTagTypeFloat, 12}};
  ZorviDngDecoder d;
  uint32_t seed = 5;
  for (const Shape& sh : shapes) {
    for (const Types& t : types) {
      SCOPED_TRACE(std::string(sh.name) + ", source type " + std::to_string(t.src) + " into " + std::to_string(t.dst));
      ZorviDngLinearizationInfo info;
      // White lies below the largest value of the bit depth, 250 against 255 and 4000 against
      // 4095, so samples above it can occur and exercise the upper clamp.
      const double white = t.bits == 8 ? 250 : (t.bits == 12 ? 4000 : 1000000);
      plain_info(info, H, W, white);
      info.blackLevelRepeatRows = sh.rows;
      info.blackLevelRepeatCols = sh.cols;
      // The levels differ between the cells of a pattern, so a mixed-up row or column shows in the
      // output. The 2 x 2 pattern holds 10, 13, 17 and 20.
      for (uint32_t r = 0; r < sh.rows; ++r)
        for (uint32_t c = 0; c < sh.cols; ++c) info.blackLevel[r][c][0] = 10 + 7 * r + 3 * c;
      set_deltas(info, sh.deltaH, sh.deltaV);
      std::vector<uint16_t> table(sh.tableSize);
      // The table bends the values upward: entry 200 is 300, and the last one, 299, is 448.
      for (uint32_t i = 0; i < sh.tableSize; ++i) table[i] = static_cast<uint16_t>(i * 3 / 2);
      if (!table.empty()) {
        info.linearizationTable.allocate(2 * table.size());
        std::memcpy(info.linearizationTable.data(), table.data(), 2 * table.size());
        info.linearizationTableBytes = static_cast<uint32_t>(2 * table.size());
      }
      auto src = image(H, W, 1, t.src, seed++, t.bits == 8 ? 8 : t.bits);
      ZorviDngImage one(ZorviDngRect(0, 0, H, W), 1, t.dst), four(ZorviDngRect(0, 0, H, W), 1, t.dst);
      // The comparison below covers the whole storage, padding included, so both images need the
      // same bytes wherever linearization does not write.
      std::memset(one.data.data(), 0, one.dataSize);
      std::memset(four.data.data(), 0, four.dataSize);
      // performLinearizePlane uses the tables that prepareLinearizePlane leaves in `info`, so the
      // order matters. linearizePlane does both itself, and its result is compared byte for byte.
      ASSERT_TRUE(info.prepareLinearizePlane(d, *src, one, 0));
      ASSERT_TRUE(info.performLinearizePlane(d, *src, one, 0));
      ASSERT_TRUE(info.linearizePlane(d, *src, four, 0));
      ASSERT_EQ(0, std::memcmp(one.data.data(), four.data.data(), one.dataSize)) << "four threads differ from one";
      const double maxBlack = info.getMaxBlackLevel(0);
      const bool integerSource = t.src != kTagTypeFloat;
      for (int32_t r = 0; r < static_cast<int32_t>(H); ++r) {
        for (int32_t c = 0; c < static_cast<int32_t>(W); ++c) {
          double v = sample_value(*src, r, c, 0);
          // The table applies to 8- and 16-bit sources; long and float samples bypass it. An index
          // past the end takes the last entry, so a sample of 4000 with 300 entries reads 448.
          if (!table.empty() && integerSource && t.src != kTagTypeLong) v = table[v < table.size() ? v : table.size() - 1];
          // The pattern repeats by remainder from the top left corner. Rows or columns beyond the
          // end of a short delta list get a delta of 0: 7 column deltas for 17 columns leave
          // columns 7 to 16 unchanged.
          const double black = info.blackLevel[r % sh.rows][c % sh.cols][0] +
                               (static_cast<size_t>(c) < sh.deltaH.size() ? sh.deltaH[c] : 0.0) +
                               (static_cast<size_t>(r) < sh.deltaV.size() ? sh.deltaV[r] : 0.0);
          // The divisor uses the plane's largest black, not the one of this pixel. In the 2 x 2
          // pattern with white 4000 it is 4000 - 20 = 3980, so 2000 at (0, 0) gives 1990 / 3980 =
          // 0.5. A pixel with a smaller black can therefore pass 1 before white is reached.
          double y = (v - black) / (white - maxBlack);
          // Float sources keep values below 0 and above 1; integer sources are clamped.
          if (integerSource) y = std::fmin(1.0, std::fmax(0.0, y));
          const double got = sample_value(one, r, c, 0);
          // A 16-bit result may be off by one step, because fixed-point scaling and rounding need
          // not match the double computation exactly.
          if (t.dst == kTagTypeShort) {
            ASSERT_NEAR(got, y * 65535.0, 1.0) << "row " << r << " col " << c << " in " << v;
          } else {
            ASSERT_NEAR(got, y, 1e-5) << "row " << r << " col " << c << " in " << v;
          }
        }
      }
    }
  }
}

TEST(DngLinearization, TableShapes) {
  ZorviDngDecoder d;
  ZorviDngImage src(ZorviDngRect(0, 0, 4, 6), 1, kTagTypeShort), dst(ZorviDngRect(0, 0, 4, 6), 1, kTagTypeShort);
  {
    ZorviDngLinearizationInfo info;
    plain_info(info, 4, 6, 4095);
    info.blackLevelRepeatRows = info.blackLevelRepeatCols = 2;
    info.blackLevel[1][1][0] = 64;
    info.prepareLinearizePlane(d, src, dst, 0);
    // Table sizes follow the repeat pattern, 2 x 2, not the 4 x 6 image.
    EXPECT_EQ(info.blackTableRows, 2u);
    EXPECT_EQ(info.blackTableCols, 2u);
    EXPECT_EQ(info.rowBlackCount, 0u);
  }
  {
    // Row deltas of 0 with black 0: the row table is dropped again.
    ZorviDngLinearizationInfo info;
    plain_info(info, 4, 6, 4095);
    set_deltas(info, {}, {0, 0, 0, 0});
    info.prepareLinearizePlane(d, src, dst, 0);
    EXPECT_EQ(info.rowBlackCount, 0u);
    EXPECT_TRUE(info.lookupDirect);
    // One delta other than 0 is enough to keep the row table, with an entry for each of the 4
    // rows. The same information is prepared a second time here, so preparing has to rebuild what
    // the first call left.
    set_deltas(info, {}, {0, 1, 0, 0});
    info.prepareLinearizePlane(d, src, dst, 0);
    EXPECT_EQ(info.rowBlackCount, 4u);
  }
  {
    // A 4096-entry table maps values above 4095 through its last entry.
    ZorviDngLinearizationInfo info;
    // With white 65535 and no black the scale is 1, so a lookup entry equals the linearization
    // table's own value: 4095 * 16 = 65520.
    plain_info(info, 4, 6, 65535);
    info.linearizationTable.allocate(2 * 4096);
    uint16_t* t = reinterpret_cast<uint16_t*>(info.linearizationTable.data());
    for (uint32_t i = 0; i < 4096; ++i) t[i] = static_cast<uint16_t>(i * 16);
    info.linearizationTableBytes = 2 * 4096;
    info.prepareLinearizePlane(d, src, dst, 0);
    const uint16_t* lut = reinterpret_cast<const uint16_t*>(info.lookupTable.data());
    EXPECT_EQ(lut[4095], lut[60000]);
    EXPECT_EQ(lut[4095], 65520);
  }
}

TEST(DngLinearization, BlackDenominatorShrinksForLargeBlacks) {
  for (double big : {8000000.0, 1000.0}) {
    RawLayout l;
    l.width = 4;
    l.height = 2;
    const RawSamples s(8, 0);
    RawDescription raw;
    // 34892 is the DNG value for linear raw data. The samples are zeros because just the parsed
    // levels matter here.
    raw.photometric = 34892;
    raw.blackLevel = {static_cast<uint32_t>(big)};
    raw.whiteLevel = {0xFFFFFFFFu};
    RawFixture f(build_raw_dng(l, s, raw));
    ZorviDngLinearizationInfo info;
    info.parse(*f.fs.stream, f.ifd);
    // The large black is held with denominator 128 and the small one with 256; either way the
    // level has to read back unchanged.
    EXPECT_EQ(info.blackDenom, big > 1e6 ? 128u : 256u);
    EXPECT_EQ(info.blackLevel[0][0][0], big);
  }
}

TEST(DngLinearization, Refusals) {
  ZorviDngDecoder d;
  struct Bad {
    const char* name;
    uint32_t srcType, dstType;
    // May be empty when the sample types alone cause the refusal. Calling an empty std::function
    // would throw, hence the test before the call.
    std::function<void(ZorviDngLinearizationInfo&)> edit;
    int32_t code;
    const char* detail;
  };
  const std::vector<Bad> bad = {
      {"white equal to black", kTagTypeShort, kTagTypeShort,
       [](ZorviDngLinearizationInfo& i) { i.blackLevel[0][0][0] = i.whiteLevel[0] = 300; }, kDngErrBadFormat,
       "ZorviDngLinearizationInfo::prepareLinearizePlane"},
      {"float into 16 bits", kTagTypeFloat, kTagTypeShort, {}, kDngErrUnknown, ""},
      {"8-bit destination", kTagTypeShort, kTagTypeByte, {}, kDngErrUnknown, ""},
      {"repeat rows 9", kTagTypeShort, kTagTypeShort, [](ZorviDngLinearizationInfo& i) { i.blackLevelRepeatRows = 9; },
       kDngErrBadFormat, "ZorviDngLinearizationInfo::prepareLinearizePlane"},
      {"repeat columns 0", kTagTypeShort, kTagTypeShort,
       [](ZorviDngLinearizationInfo& i) { i.blackLevelRepeatCols = 0; }, kDngErrBadFormat,
       "ZorviDngLinearizationInfo::prepareLinearizePlane"},
      {"active area past the source", kTagTypeShort, kTagTypeShort,
       [](ZorviDngLinearizationInfo& i) { i.activeArea = ZorviDngRect(1, 0, 5, 6); }, kDngErrBadFormat,
       "ZorviDngLinearizationInfo::prepareLinearizePlane"},
  };
  for (const Bad& c : bad) {
    SCOPED_TRACE(c.name);
    ZorviDngLinearizationInfo info;
    // The starting values are accepted as they are, so one edit or type is the sole cause of each
    // refusal. The area (1, 0, 5, 6) has the destination's 4 rows but ends at row 5 of a 4-row
    // source, and white equal to black would make the divisor 0.
    plain_info(info, 4, 6, 4095);
    if (c.edit) c.edit(info);
    ZorviDngImage src(ZorviDngRect(0, 0, 4, 6), 1, c.srcType), dst(ZorviDngRect(0, 0, 4, 6), 1, c.dstType);
    expect_dng_error([&] { info.linearizePlane(d, src, dst, 0); }, c.code, c.detail);
  }
  // A white level this low makes fixed-point entries pass the int32 range:
  // they saturate, and the output clamps.
  ZorviDngLinearizationInfo info;
  plain_info(info, 1, 3, 255);
  info.blackLevelRepeatRows = 2;
  info.blackLevel[0][0][0] = 1;
  ZorviDngImage src(ZorviDngRect(0, 0, 1, 3), 1, kTagTypeByte), dst(ZorviDngRect(0, 0, 1, 3), 1, kTagTypeShort);
  const uint8_t in[3] = {0, 128, 255};
  std::memcpy(src.data.data(), in, 3);
  info.blackLevelRepeatRows = 1;
  ZorviDngImage src16(ZorviDngRect(0, 0, 1, 3), 1, kTagTypeShort);
  const uint16_t in16[3] = {0, 1000, 65535};
  std::memcpy(src16.data.data(), in16, 6);
  info.blackLevelRepeatRows = 2;
  // The one image row uses pattern row 0, where black is 1, so the divisor is 254 and the scale
  // about 258. Input 0 falls below black and gives 0; 1000 would give about 257758 and is cut to
  // 65535.
  ASSERT_TRUE(info.linearizePlane(d, src16, dst, 0));
  EXPECT_EQ(image_sample(dst, 0, 0, 0), 0u);
  EXPECT_EQ(image_sample(dst, 0, 1, 0), 65535u);
  EXPECT_EQ(image_sample(dst, 0, 2, 0), 65535u);
}

TEST(DngLinearization, CancelStopsAfterTheJoin) {
  ZorviDngDecoder d;
  decInfo params;
  std::memset(&params, 0, sizeof params);
  d.decInfo = &params;
  ZorviDngLinearizationInfo info;
  plain_info(info, 8, 8, 4095);
  auto src = image(8, 8, 2, kTagTypeShort, 3, 12);
  ZorviDngImage dst(ZorviDngRect(0, 0, 8, 8), 2, kTagTypeShort);
  // A known pattern makes stray writes visible: after a cancelled call the whole storage must
  // still match the copy taken here.
  std::memset(dst.data.data(), 0x5A, dst.dataSize);
  std::vector<uint8_t> before(dst.data.data(), dst.data.data() + dst.dataSize);
  __atomic_store_n(&params.cancelFlag, 1, __ATOMIC_RELAXED);
  // Cancellation is reported by returning false, not by an error, so callers have to check the
  // result before they use the output.
  EXPECT_FALSE(info.linearizeImage(d, *src, dst));
  EXPECT_EQ(0, std::memcmp(before.data(), dst.data.data(), dst.dataSize));
  // Values other than 1 do not cancel; the decoder's own flag does.
  params.cancelFlag = 2;
  EXPECT_TRUE(info.linearizeImage(d, *src, dst));
  // The flag in `params` is still 2, which was just shown not to cancel, so the false result can
  // come from the decoder's flag alone.
  d.cancelFlag = 1;
  EXPECT_FALSE(info.linearizePlane(d, *src, dst, 0));
}

TEST(DngLinearization, OneRowOutputSplitsIntoTwoEmptyQuadrants) {
  ZorviDngDecoder d;
  ZorviDngLinearizationInfo info;
  plain_info(info, 1, 9, 4095);
  auto src = image(1, 9, 1, kTagTypeShort, 4, 12);
  ZorviDngImage dst(ZorviDngRect(0, 0, 1, 9), 1, kTagTypeShort);
  ASSERT_TRUE(info.linearizePlane(d, *src, dst, 0));
  for (int32_t c = 0; c < 9; ++c) {
    // With black 0 and white 4095 the scale is about 16.004. All nine columns are compared, so a
    // stretch of the single row that no thread handled can show up.
    EXPECT_NEAR(image_sample(dst, 0, c, 0), std::fmin(65535.0, image_sample(*src, 0, c, 0) * 65535.0 / 4095.0), 1.0);
  }
}

// LibRaw's parse of the same file gives the black and white the tables use,
// and its raw samples minus black, scaled, give our output.
TEST(DngLinearization, AgreesWithLibRawBlackSubtraction) {
  if (!have_libraw()) GTEST_SKIP() << "LibRaw not available";
  RawLayout l;
  l.width = 48;
  l.height = 32;
  l.bits = 16;
  const RawSamples s = random_samples(48 * 32, 14, 8);
  RawDescription raw;
  // Samples are made with 14 bits, so they can fall below black 600 and above white 15000, which
  // brings both clamps into use.
  raw.blackLevel = {600};
  raw.whiteLevel = {15000};
  const TiffFile file = build_raw_dng(l, s, raw);
  const LibRawRaw oracle = libraw_unpack(file.bytes);
  ASSERT_TRUE(oracle.ok) << oracle.error;
  RawFixture f(file);
  auto stage1 = f.read();
  ZorviDngLinearizationInfo info;
  info.parse(*f.fs.stream, f.ifd);
  // The levels are compared first: if the two parsers disagreed here, differences in the samples
  // below would say nothing about the arithmetic.
  EXPECT_EQ(info.blackLevel[0][0][0], oracle.black);
  EXPECT_EQ(info.whiteLevel[0], oracle.maximum);
  ZorviDngDecoder d;
  ZorviDngImage dst(ZorviDngRect(0, 0, 32, 48), 1, kTagTypeShort);
  info.doLinearize(d, *stage1, dst);
  for (uint32_t i = 0; i < 48 * 32; ++i) {
    // The span is 15000 - 600 = 14400, so a raw sample of 7800 gives 7200 * 65535 / 14400 =
    // 32767.5. One step of tolerance allows either rounding of such halves.
    const double want = std::fmin(65535.0, std::fmax(0.0, (static_cast<double>(oracle.samples[i]) - oracle.black) *
                                                              65535.0 / (oracle.maximum - oracle.black)));
    ASSERT_NEAR(image_sample(dst, static_cast<int32_t>(i / 48), static_cast<int32_t>(i % 48), 0), want, 1.0) << i;
  }
}

}  // namespace
}  // namespace zv::test
