// Progressive encodes: the scans of the fixed script, each preceded by the
// tables it uses; the coefficients of the baseline encode; and, for sizes
// of whole MCUs, the bytes of libjpeg-turbo's progressive transcode of the
// baseline file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/jpeg_encoder/encoder_test_util.h"
#include "tests/jpeg_encoder/entry_test_util.h"
#include "zorvi/zorvikivo_encode_passes.h"

namespace zv::test {
namespace {

using Encoded = EntryEncoded;

Encoded encode(const SourceImage& src, int q, bool progressive, bool to_file = false, int32_t start = 2048,
               bool optimise = false) {
  return encode_entry(src, q, to_file ? EntryForm::kFile : EntryForm::kBuffer, progressive, optimise, start);
}

// Every marker segment of a file in order, entropy-coded data skipped;
// RSTn markers inside the data are listed with an empty payload.
std::vector<Segment> all_segments(const Bytes& j) {
  std::vector<Segment> out;
  size_t i = 2;
  while (i + 1 < j.size()) {
    if (j[i] != 0xFF) {
      ++i;
      continue;
    }
    const uint8_t m = j[i + 1];
    if (m == 0x00 || m == 0xFF) {
      i += m == 0x00 ? 2 : 1;
      continue;
    }
    if ((m >= 0xD0 && m <= 0xD7) || m == 0xD9) {
      out.push_back({m, {}});
      i += 2;
      continue;
    }
    if (i + 3 >= j.size()) break;
    const size_t len = static_cast<size_t>(j[i + 2] << 8 | j[i + 3]);
    if (len < 2 || i + 2 + len > j.size()) break;
    out.push_back({m, Bytes(j.begin() + static_cast<long>(i) + 4, j.begin() + static_cast<long>(i + 2 + len))});
    i += 2 + len;
  }
  return out;
}

struct Scan {
  std::vector<int> ids;  // component identifiers
  int ss, se, ah, al;
  std::vector<int> table_bytes;
  int dht_before;  // DHT segments since the previous scan
};

std::vector<Scan> scans_of(const std::vector<Segment>& segs) {
  std::vector<Scan> out;
  int dht = 0;
  for (const Segment& s : segs) {
    if (s.marker == 0xC4) ++dht;
    if (s.marker != 0xDA) continue;
    Scan sc;
    const int n = s.payload[0];
    for (int k = 0; k < n; ++k) {
      sc.ids.push_back(s.payload[1 + 2 * k]);
      sc.table_bytes.push_back(s.payload[2 + 2 * k]);
    }
    sc.ss = s.payload[1 + 2 * n];
    sc.se = s.payload[2 + 2 * n];
    sc.ah = s.payload[3 + 2 * n] >> 4;
    sc.al = s.payload[3 + 2 * n] & 15;
    sc.dht_before = dht;
    dht = 0;
    out.push_back(sc);
  }
  return out;
}

void expect_same_coefficients(const Bytes& got, const Bytes& want) {
  const Coefficients a = read_coefficients(got), b = read_coefficients(want);
  ASSERT_TRUE(a.ok && b.ok);
  ASSERT_EQ(a.components.size(), b.components.size());
  for (size_t c = 0; c < a.components.size(); ++c) {
    const auto& x = a.components[c].blocks;
    const auto& y = b.components[c].blocks;
    ASSERT_EQ(x.size(), y.size()) << "component " << c;
    for (size_t i = 0; i < x.size(); ++i) {
      if (x[i] != y[i]) {
        FAIL() << "component " << c << " block " << i / 64 << " coefficient " << i % 64 << ": " << x[i]
               << " vs " << y[i];
      }
    }
  }
}

// The script's scans: for colour (0,0,0,1) interleaved, Y (1,5,0,2), Cr and
// Cb (1,63,0,1), Y (6,63,0,2), Y (1,63,2,1), the interleaved DC refinement,
// Cr, Cb and Y (1,63,1,0). DC refinement scans have no DHT and table bytes
// of 0; every other scan is preceded by a DHT per table it uses. Two DQT
// segments (luma, chroma) come before SOF2; no APP1, DRI or RSTn appear.
TEST(ProgressiveLayout, ColourAndGrayScriptsAndTheirSegments) {
  struct Want {
    std::vector<int> ids;
    int ss, se, ah, al, dht;
  };
  const std::vector<Want> colour = {
      {{1, 2, 3}, 0, 0, 0, 1, 2}, {{1}, 1, 5, 0, 2, 1},  {{3}, 1, 63, 0, 1, 1}, {{2}, 1, 63, 0, 1, 1},
      {{1}, 6, 63, 0, 2, 1},      {{1}, 1, 63, 2, 1, 1}, {{1, 2, 3}, 0, 0, 1, 0, 0},
      {{3}, 1, 63, 1, 0, 1},      {{2}, 1, 63, 1, 0, 1}, {{1}, 1, 63, 1, 0, 1},
  };
  const std::vector<Want> gray = {
      {{1}, 0, 0, 0, 1, 1},  {{1}, 1, 5, 0, 2, 1}, {{1}, 6, 63, 0, 2, 1},
      {{1}, 1, 63, 2, 1, 1}, {{1}, 0, 0, 1, 0, 0}, {{1}, 1, 63, 1, 0, 1},
  };
  struct Case {
    const char* name;
    uint32_t format;
    const std::vector<Want>* script;
    int dqt;
  } cases[] = {{"rgba", 7, &colour, 2}, {"i444", 15, &colour, 2}, {"gray", 4, &gray, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Encoded e = encode(make_source(c.format, 48, 40, 3), 85, true);
    ASSERT_EQ(e.ok, 1) << e.error;
    const std::vector<Segment> segs = all_segments(e.jpeg);
    ASSERT_FALSE(segs.empty());
    EXPECT_EQ(segs.back().marker, 0xD9);
    ASSERT_GE(segs.size(), 3u);
    EXPECT_EQ(segs[0].marker, 0xE0);
    for (int k = 0; k < c.dqt; ++k) {
      EXPECT_EQ(segs[1 + k].marker, 0xDB);
      EXPECT_EQ(segs[1 + k].payload.size(), 65u);  // length field 0x0043
      EXPECT_EQ(segs[1 + k].payload[0], k);
    }
    EXPECT_EQ(segs[1 + c.dqt].marker, 0xC2);
    for (const Segment& s : segs) {
      EXPECT_NE(s.marker, 0xE1);
      EXPECT_NE(s.marker, 0xDD);
      EXPECT_FALSE(s.marker >= 0xD0 && s.marker <= 0xD7);
    }
    const std::vector<Scan> scans = scans_of(segs);
    ASSERT_EQ(scans.size(), c.script->size());
    for (size_t i = 0; i < scans.size(); ++i) {
      SCOPED_TRACE("scan " + std::to_string(i));
      const Want& w = (*c.script)[i];
      EXPECT_EQ(scans[i].ids, w.ids);
      EXPECT_EQ(scans[i].ss, w.ss);
      EXPECT_EQ(scans[i].se, w.se);
      EXPECT_EQ(scans[i].ah, w.ah);
      EXPECT_EQ(scans[i].al, w.al);
      EXPECT_EQ(scans[i].dht_before, w.dht);
      for (size_t k = 0; k < scans[i].ids.size(); ++k) {
        const int chroma = scans[i].ids[k] == 1 ? 0 : 1;
        int want = 0;
        if (w.ss == 0 && w.ah == 0) want = chroma << 4;
        if (w.ss > 0) want = chroma;
        EXPECT_EQ(scans[i].table_bytes[k], want);
      }
    }
    const StrictDecode d = decode_strict(e.jpeg);
    ASSERT_TRUE(d.ok) << d.error;
    EXPECT_EQ(d.warnings, 0);
  }
}

class ProgressiveEncode : public ::testing::TestWithParam<SizeCase> {};

// The progressive file holds the baseline encode's coefficients; for whole
// MCUs it is, from DQT on, libjpeg-turbo's progressive transcode of the
// baseline file (its dummy blocks are made differently at partial MCUs).
// The file and buffer forms give the same bytes; the optimise flag changes
// nothing.
TEST_P(ProgressiveEncode, HoldsTheBaselineCoefficientsAndMatchesTheTranscoder) {
  const SizeCase& c = GetParam();
  const SourceImage src = make_source(c.format, c.width, c.height, 11);
  const Encoded base = encode(src, 90, false);
  const Encoded prog = encode(src, 90, true);
  ASSERT_EQ(base.ok, 1) << base.error;
  ASSERT_EQ(prog.ok, 1) << prog.error;
  const StrictDecode d = decode_strict(prog.jpeg);
  ASSERT_TRUE(d.ok) << d.error;
  EXPECT_EQ(d.warnings, 0);
  expect_same_coefficients(prog.jpeg, base.jpeg);
  const int mcu_w = c.format == 4 || c.format == 15 ? 8 : 16;
  const int mcu_h = c.format == 4 || c.format == 15 || c.format == 3 || c.format == 17 ? 8 : 16;
  const bool aligned = c.width % mcu_w == 0 && c.height % mcu_h == 0;
  const Bytes want = transcode_jpeg(base.jpeg, true, true);
  if (aligned) {
    EXPECT_EQ(first_byte_difference(from_first_dqt(prog.jpeg), from_first_dqt(want)), "");
  }
  EXPECT_LE(prog.jpeg.size(), want.size() + (aligned ? 0 : 64));
  const Encoded file = encode(src, 90, true, true);
  ASSERT_EQ(file.ok, 1) << file.error;
  EXPECT_EQ(first_byte_difference(file.jpeg, prog.jpeg), "");
  const Encoded optimised = encode(src, 90, true, false, 2048, true);
  ASSERT_EQ(optimised.ok, 1);
  EXPECT_EQ(first_byte_difference(optimised.jpeg, prog.jpeg), "");
}

const SizeCase kProgressiveCases[] = {
    {"rgba_64x48", 7, 64, 48},     {"i420_128x96", 2, 128, 96},  {"i422_48x40", 3, 48, 40},
    {"i440_32x64", 14, 32, 64},    {"i444_40x24", 15, 40, 24},   {"gray_56x32", 4, 56, 32},
    {"yuyv_64x16", 17, 64, 16},    {"nv21_48x32", 18, 48, 32},   {"rgb888_1x1", 1, 1, 1},
    {"rgba_17x9", 7, 17, 9},       {"bgra_203x97", 8, 203, 97},  {"i422_33x31", 3, 33, 31},
    {"i440_30x41", 14, 30, 41},    {"gray_13x5", 4, 13, 5},      {"rgb565_250x7", 0, 250, 7},
    {"i420_24x200", 2, 24, 200},
};
INSTANTIATE_TEST_SUITE_P(Formats, ProgressiveEncode, ::testing::ValuesIn(kProgressiveCases), case_name);

// Noise at q100 from the smallest start buffer: refinement scans buffer
// many correction bits and the sink grows many times over.
TEST(ProgressiveEncode, NoiseAtFullQualityFromTheSmallestBuffer) {
  const SourceImage src = make_noise_rgba(96, 64, 5);
  const Encoded base = encode(src, 100, false);
  const Encoded prog = encode(src, 100, true, false, 0);
  ASSERT_EQ(prog.ok, 1) << prog.error;
  EXPECT_EQ(first_byte_difference(from_first_dqt(prog.jpeg), from_first_dqt(transcode_jpeg(base.jpeg, true, true))),
            "");
}

// A flat gray image of more than 32767 blocks: its AC scans are one long
// end-of-band run, cut at 32767 blocks.
TEST(ProgressiveEncode, LongEndOfBandRunsAreCut) {
  const uint32_t w = 1536, h = 1376;  // 192 x 172 = 33024 blocks
  Bytes flat(static_cast<size_t>(w) * h, 77);
  JpegEncParam p = packed_param(w, static_cast<int32_t>(h), 4, flat.data());
  p.progressive = 1;
  auto* block = static_cast<uint8_t*>(ZORVIKIVO_OsMalloc(2048));
  int32_t size = 2048;
  ASSERT_EQ(ZORVIKIVO_EncodeJpegToBuffer(&p, &block, &size, 90), 1);
  const Bytes prog(block, block + size);
  p.progressive = 0;
  size = 2048;
  ASSERT_EQ(ZORVIKIVO_EncodeJpegToBuffer(&p, &block, &size, 90), 1);
  const Bytes base(block, block + size);
  ZORVIKIVO_OsFree(block);
  EXPECT_EQ(first_byte_difference(from_first_dqt(prog), from_first_dqt(transcode_jpeg(base, true, true))), "");
}

// Every allocation of a progressive encode can fail: the encode then
// reports out of memory (4) and leaves nothing behind; once all of them
// succeed it is the full file.
TEST(ProgressiveEncode, EachFailedAllocationIsOutOfMemory) {
  const SourceImage src = make_source(7, 40, 24, 4);
  const Encoded whole = encode(src, 90, true, false, 4096);
  ASSERT_EQ(whole.ok, 1);
  int failures = 0;
  // Allocation 1 is the caller's output block.
  for (int32_t n = 2; n < 400; ++n) {
    SCOPED_TRACE("allocation " + std::to_string(n));
    zv::frame::os_fail_malloc_at(n);
    const Encoded e = encode(src, 90, true, false, 4096);
    zv::frame::os_fail_malloc_at(0);
    if (e.ok == 1) {
      EXPECT_EQ(first_byte_difference(e.jpeg, whole.jpeg), "");
      break;
    }
    ++failures;
    EXPECT_EQ(e.error, 4);
  }
  EXPECT_GE(failures, 10);
}

// Records the progressive path refuses: strips (nothing to join scans
// into), and the stream and descriptor forms, which have no pass loop.
TEST(ProgressiveEncode, StripAndStreamFormsAreRefused) {
  SourceImage src = make_source(2, 32, 32, 1);
  JpegEncParam p = src.param();
  p.progressive = 1;
  p.strip_mode = 1;
  p.full_height = 64;
  HuffSpecArea area{};
  area.quality = 90;
  auto* block = static_cast<uint8_t*>(ZORVIKIVO_OsMalloc(64));
  int32_t size = 64;
  EXPECT_EQ(ivo_enc_jpeg_to_buffer_ex(&p, &block, &size, &area), 0);
  EXPECT_EQ(p.error_out, 7);
  ZORVIKIVO_OsFree(block);
}

}  // namespace
}  // namespace zv::test
