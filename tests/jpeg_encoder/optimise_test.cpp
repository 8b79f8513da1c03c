// Huffman optimisation of baseline encodes: the optimised file is the one
// libjpeg-turbo's transcoder writes with optimize_coding for the same
// coefficients; the strip-threaded statistics pass counts what the single
// pass counts; the table builder limits code lengths to 16 bits and gives up
// on trees it cannot represent.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/jpeg_encoder/encoder_test_util.h"
#include "tests/jpeg_encoder/entry_test_util.h"
#include "zorvi/zorvikivo_encode_passes.h"

namespace zv::test {
namespace {

using Encoded = EntryEncoded;
using Form = EntryForm;

Encoded encode(const SourceImage& src, int q, bool optimise, Form form, int32_t start = 2048) {
  return encode_entry(src, q, form, false, optimise, start);
}

// Restart interval (MCUs) of a baseline file's DRI segment; 0 without one.
int restart_interval(const Bytes& jpeg) {
  for (const Segment& s : parse_jpeg(jpeg).segments) {
    if (s.marker == 0xDD && s.payload.size() >= 2) return s.payload[0] << 8 | s.payload[1];
  }
  return 0;
}

// Huffman code lengths of one DHT table: bits[1..16] must describe a
// prefix code that leaves the all-ones code of every length unused.
void expect_valid_code(const HuffTableSpec& t, int symbols) {
  int total = 0;
  uint64_t kraft = 0;  // in units of 2^-16
  for (int l = 1; l <= 16; ++l) {
    total += t.bits[l];
    kraft += static_cast<uint64_t>(t.bits[l]) << (16 - l);
  }
  EXPECT_EQ(t.bits[0], 0);
  EXPECT_EQ(total, symbols);
  EXPECT_LT(kraft, uint64_t{1} << 16);
}

class OptimisedBaseline : public ::testing::TestWithParam<SizeCase> {};

// The optimised encode has the coefficients of the standard-table encode
// and, from DQT to EOI, the bytes libjpeg-turbo writes when it re-codes
// them with optimize_coding (and the same restart interval).
TEST_P(OptimisedBaseline, IsTheTranscodersOptimisedFile) {
  const SizeCase& c = GetParam();
  const SourceImage src = make_source(c.format, c.width, c.height, 5);
  for (Form form : {Form::kBuffer, Form::kFile}) {
    SCOPED_TRACE(form == Form::kBuffer ? "buffer" : "file");
    const Encoded plain = encode(src, 90, false, form);
    const Encoded opt = encode(src, 90, true, form);
    ASSERT_EQ(plain.ok, 1) << plain.error;
    ASSERT_EQ(opt.ok, 1) << opt.error;
    const Bytes want = transcode_jpeg(plain.jpeg, false, true, restart_interval(plain.jpeg));
    EXPECT_EQ(first_byte_difference(from_first_dqt(opt.jpeg), from_first_dqt(want)), "");
    EXPECT_LE(opt.jpeg.size(), plain.jpeg.size());
  }
}

const SizeCase kOptimiseCases[] = {
    {"rgba_1x1", 7, 1, 1},         {"rgba_17x9", 7, 17, 9},       {"rgba_64x48", 7, 64, 48},
    {"bgra_203x97", 8, 203, 97},   {"rgb888_33x31", 1, 33, 31},   {"rgb565_40x24", 0, 40, 24},
    {"i420_71x45", 2, 71, 45},     {"i422_50x30", 3, 50, 30},     {"i440_30x50", 14, 30, 50},
    {"i444_45x23", 15, 45, 23},    {"gray_31x17", 4, 31, 17},     {"gray_1x1", 4, 1, 1},
    {"yuyv_46x20", 17, 46, 20},    {"nv21_40x36", 18, 40, 36},    {"nv12_24x511", 19, 24, 511},
};
INSTANTIATE_TEST_SUITE_P(Formats, OptimisedBaseline, ::testing::ValuesIn(kOptimiseCases), case_name);

class StripStatistics : public ::testing::TestWithParam<SizeCase> {};

// Tall images are counted in up to four strips on their own threads; the
// summed counts are the single pass's, so the tables are the same, and the
// strip encoders' files are the optimised single-thread file. NV21 and
// NV12 are not counted in strips: their strip encodes keep the standard
// tables.
TEST_P(StripStatistics, ThreadedCountsAreTheSinglePassCounts) {
  const SizeCase& c = GetParam();
  SourceImage src = make_source(c.format, c.width, c.height, 9);
  const bool nv = c.format == 18 || c.format == 19 || c.format == kNv21PlanesStrided;
  JpegEncParam p = src.param();
  HuffSpecArea one{}, four{};
  one.quality = four.quality = 80;
  ASSERT_EQ(ivo_get_scanning_huffman(&p, 80, &one), 1);
  ASSERT_EQ(ivo_multi_scanning_huffman(&p, 80, &four), nv && c.height >= 512 ? 0 : 1);
  if (!nv || c.height < 512) {
    EXPECT_EQ(std::memcmp(&one, &four, sizeof(one)), 0);
  }
  const Encoded single = encode(src, 80, true, Form::kBuffer);
  const Encoded standard = encode(src, 80, false, Form::kBuffer);
  ASSERT_EQ(single.ok, 1);
  for (Form form : {Form::kStripBuffer, Form::kStripFile}) {
    SCOPED_TRACE(form == Form::kStripBuffer ? "strip buffer" : "strip file");
    const Encoded strips = encode(src, 80, true, form);
    ASSERT_EQ(strips.ok, 1) << strips.error;
    const StrictDecode d = decode_strict(strips.jpeg);
    ASSERT_TRUE(d.ok) << d.error;
    EXPECT_EQ(d.warnings, 0);
    const Bytes& want = nv && c.height >= 512 ? standard.jpeg : single.jpeg;
    EXPECT_EQ(first_byte_difference(strips.jpeg, want), "");
  }
}

// 512 rows make four strips of 128, 515 rows strips of 144, 144, 144 and
// 83; 578 rows leave the 64-row file strips a last strip of 2 rows.
const SizeCase kStripCases[] = {
    {"i420_40x512", 2, 40, 512},      {"rgba_24x515", 7, 24, 515},   {"rgb888_31x578", 1, 31, 578},
    {"bgra_40x578", 8, 40, 578},      {"gray_16x515", 4, 16, 515},   {"yuyv_30x600", 17, 30, 600},
    {"i422_33x577", 3, 33, 577},      {"i444_16x512", 15, 16, 512},  {"rgb565_48x530", 0, 48, 530},
    {"nv21_24x512", 18, 24, 512},     {"nv12_planes_72x577", kNv21PlanesStrided, 72, 577},
    {"i420_planes_64x520", kI420Planes, 64, 520},
};
INSTANTIATE_TEST_SUITE_P(Heights, StripStatistics, ::testing::ValuesIn(kStripCases), case_name);

// A failed allocation in the statistics pass leaves the standard tables;
// one in the encode itself is out of memory (4). Nothing else happens.
TEST(OptimisedBaseline, FailedAllocationsFallBackOrFailCleanly) {
  const SourceImage src = make_source(7, 40, 24, 4);
  const Encoded opt = encode(src, 90, true, Form::kBuffer, 4096);
  const Encoded plain = encode(src, 90, false, Form::kBuffer, 4096);
  ASSERT_EQ(opt.ok, 1);
  ASSERT_EQ(plain.ok, 1);
  int fallbacks = 0, failures = 0;
  // Allocation 1 is the caller's output block.
  for (int32_t n = 2; n < 120; ++n) {
    SCOPED_TRACE("allocation " + std::to_string(n));
    zv::frame::os_fail_malloc_at(n);
    const Encoded e = encode(src, 90, true, Form::kBuffer, 4096);
    zv::frame::os_fail_malloc_at(0);
    if (e.ok != 1) {
      ++failures;
      EXPECT_EQ(e.error, 4);
    } else if (e.jpeg != opt.jpeg) {
      ++fallbacks;
      EXPECT_EQ(first_byte_difference(e.jpeg, plain.jpeg), "");
    }
  }
  EXPECT_GE(fallbacks, 10);
  EXPECT_GE(failures, 10);
}

// A gray image's scan uses DC table 0 and AC table 0 only: the other two
// specs of the area stay as they were.
TEST(StatisticsPass, GrayFillsOnlyTheLuminanceTables) {
  SourceImage src = make_source(4, 40, 24, 2);
  JpegEncParam p = src.param();
  HuffSpecArea area;
  std::memset(&area, 0xA5, sizeof(area));
  area.quality = 75;
  ASSERT_EQ(ivo_get_scanning_huffman(&p, 75, &area), 1);
  for (const HuffTableSpec* t : {&area.dc1, &area.ac1}) {
    for (uint8_t b : t->bits) EXPECT_EQ(b, 0xA5);
  }
  EXPECT_EQ(area.dc0.bits[0], 0);
  EXPECT_EQ(area.ac0.bits[0], 0);
  JpegEncParam bad = p;
  bad.width = 0;
  EXPECT_EQ(ivo_get_scanning_huffman(&bad, 75, &area), 0);
  EXPECT_EQ(ivo_multi_scanning_huffman(nullptr, 75, &area), 0);
}

// The statistics pass counts baseline symbols whatever the record asks:
// a progressive record gets the tables of its baseline encode.
TEST(StatisticsPass, ProgressiveRecordsCountBaselineSymbols) {
  SourceImage src = make_source(7, 48, 40, 6);
  JpegEncParam p = src.param();
  HuffSpecArea base{}, prog{};
  ASSERT_EQ(ivo_get_scanning_huffman(&p, 85, &base), 1);
  p.progressive = 1;
  ASSERT_EQ(ivo_get_scanning_huffman(&p, 85, &prog), 1);
  EXPECT_EQ(std::memcmp(&base, &prog, sizeof(base)), 0);
}

// One strip's counts through the thread body: the strip's symbols are
// added to the arrays (twice counted, twice the counts).
TEST(StatisticsPass, StripBodyAddsItsCounts) {
  SourceImage src = make_source(2, 32, 32, 4);
  HuffScanStrip strip{};
  strip.param = src.param();
  strip.quality = 90;
  EXPECT_EQ(_ivo_thread_scan_huffman(&strip), 0u);
  EXPECT_EQ(strip.result, 1u);
  EXPECT_EQ(strip.done, 1);
  uint32_t dc_total = 0;
  for (uint32_t v : strip.counts[0]) dc_total += v;
  EXPECT_EQ(dc_total, 4u * 4u);  // the Y blocks of 32x32
  uint32_t first[ZV_HUFF_COUNTS];
  std::memcpy(first, strip.counts[2], sizeof(first));
  uint32_t* dc[2] = {strip.counts[0], strip.counts[1]};
  uint32_t* ac[2] = {strip.counts[2], strip.counts[3]};
  ASSERT_EQ(ivo_get_scanning_huffman_with_ptr(&strip.param, 90, dc, ac), 1);
  for (int i = 0; i < ZV_HUFF_COUNTS; ++i) ASSERT_EQ(strip.counts[2][i], 2 * first[i]) << i;
  uint32_t* missing[2] = {strip.counts[0], nullptr};
  EXPECT_EQ(ivo_get_scanning_huffman_with_ptr(&strip.param, 90, missing, ac), 0);
}

// Code lengths from counts, as T.81 K.2 with ties to the larger symbol.
TEST(OptimalTable, SmallCountsGiveTheExpectedCodes) {
  struct Case {
    const char* name;
    std::vector<std::pair<int, uint32_t>> counts;
    std::vector<int> bits;      // bits[1..]
    std::vector<int> symbols;
  } cases[] = {
      {"single_symbol", {{7, 40}}, {1}, {7}},
      {"ten_five_five", {{0, 10}, {1, 5}, {2, 5}}, {1, 1, 1}, {0, 1, 2}},
      // Equal counts: the larger symbols are merged first and end deeper.
      {"ties", {{3, 1}, {9, 1}, {200, 1}}, {0, 3}, {3, 9, 200}},
      {"two_equal", {{1, 4}, {2, 4}}, {1, 1}, {1, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    uint32_t counts[ZV_HUFF_COUNTS] = {};
    for (const auto& [s, n] : c.counts) counts[s] = n;
    HuffTableSpec t{};
    ASSERT_EQ(kivo_jpeg_gen_optimal_table(nullptr, &t, counts), 1);
    for (int l = 1; l <= 16; ++l) {
      EXPECT_EQ(t.bits[l], l <= static_cast<int>(c.bits.size()) ? c.bits[l - 1] : 0) << "length " << l;
    }
    for (size_t i = 0; i < c.symbols.size(); ++i) EXPECT_EQ(t.values[i], c.symbols[i]) << i;
  }
}

// Fibonacci counts, falling with the symbol number (ties then go to the
// rarer symbols), make the unlimited tree over n symbols n deep. Up to
// depth 32 the lengths are folded into 16 bits; deeper, the baseline
// builder refuses (the encode keeps the standard tables) and the
// progressive builder still limits.
TEST(OptimalTable, DeepTreesAreLimitedOrRefused) {
  for (int n : {18, 24, 32, 33, 40}) {
    SCOPED_TRACE("symbols " + std::to_string(n));
    uint32_t counts[ZV_HUFF_COUNTS] = {};
    uint32_t a = 1, b = 1;
    for (int s = n - 1; s >= 0; --s) {
      counts[s] = a;
      const uint32_t next = a + b;
      a = b;
      b = next;
    }
    HuffTableSpec t;
    std::memset(&t, 0x5A, sizeof(t));
    const HuffTableSpec before = t;
    const bool deep = n > 32;
    EXPECT_EQ(kivo_jpeg_gen_optimal_table(nullptr, &t, counts), deep ? 0 : 1);
    if (deep) {
      EXPECT_EQ(std::memcmp(&t, &before, sizeof(t)), 0);
    } else {
      expect_valid_code(t, n);
    }
    HuffTableSpec p{};
    zjpeg_gen_optimal_table(nullptr, &p, counts);
    expect_valid_code(p, n);
    // The most frequent symbol keeps the one-bit code.
    EXPECT_EQ(p.bits[1], 1);
    EXPECT_EQ(p.values[0], 0);
  }
}

// Hostile-looking input: full noise at q100 in the smallest start buffer,
// optimised, still decodes cleanly to the standard encode's coefficients.
TEST(OptimisedBaseline, NoiseAtFullQualityFromTheSmallestBuffer) {
  const SourceImage src = make_noise_rgba(97, 61, 3);
  const Encoded plain = encode(src, 100, false, Form::kBuffer, 0);
  const Encoded opt = encode(src, 100, true, Form::kBuffer, 0);
  ASSERT_EQ(plain.ok, 1);
  ASSERT_EQ(opt.ok, 1) << opt.error;
  const StrictDecode d = decode_strict(opt.jpeg);
  ASSERT_TRUE(d.ok) << d.error;
  EXPECT_EQ(d.warnings, 0);
  const Bytes want = transcode_jpeg(plain.jpeg, false, true, restart_interval(plain.jpeg));
  EXPECT_EQ(first_byte_difference(from_first_dqt(opt.jpeg), from_first_dqt(want)), "");
}

}  // namespace
}  // namespace zv::test
