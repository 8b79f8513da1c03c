// Sequential MCU decoding against libjpeg-turbo's coefficients, over memory,
// file and trickling stream input (fast path, careful path and refills in the
// middle of symbols), plus crafted streams: truncation, markers inside the
// data, restart markers out of order, invalid codes, band skip, entropy
// records and MCU skipping.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "frame/dec_info.h"
#include "frame/os_wrappers.h"
#include "jpeg/decoder/engine/bit_reader.h"
#include "jpeg/decoder/engine/decoder_state.h"
#include "jpeg/decoder/engine/engine_results.h"
#include "jpeg/decoder/engine/entropy_state.h"
#include "jpeg/decoder/engine/scan_setup.h"
#include "frame/stream_window.h"
#include "platform/log_capture.h"
#include "tests/jpeg/scan_decoder.h"
#include "tests/oracle/jpeg_oracle.h"
#include "zorvi/kivoj_engine.h"
#include "zorvi/zorvikivo.h"

namespace {

using zv::test::Bytes;
using zv::test::Coefficients;
using zv::test::EncodeSpec;
using zv::test::JpegColor;
using zv::test::ScanInput;
using zv::test::ScanDecoder;
using zv::test::compare;
using zv::test::expect_coefficients_match;
using zv::test::k420;
using zv::test::k422;
using zv::test::k440;
using zv::test::k444;
using zv::test::scan_bounds;
using zv::test::spec_of;

// Positions of the restart markers inside the scan.
std::vector<size_t> restart_positions(const Bytes& jpeg) {
  size_t start, end;
  scan_bounds(jpeg, &start, &end);
  std::vector<size_t> out;
  for (size_t i = start; i + 1 < end; ++i) {
    if (jpeg[i] == 0xFF && jpeg[i + 1] >= 0xD0 && jpeg[i + 1] <= 0xD7) out.push_back(i);
  }
  return out;
}

struct Case {
  const char* name;
  EncodeSpec spec;
  bool extended;  // written as SOF1
};

std::vector<Case> oracle_cases() {
  return {
      {"ycc420_odd", spec_of(77, 53, JpegColor::kYCbCr, k420), false},
      {"ycc422_odd", spec_of(45, 31, JpegColor::kYCbCr, k422), false},
      {"ycc440_odd", spec_of(29, 43, JpegColor::kYCbCr, k440), true},
      {"ycc444", spec_of(40, 24, JpegColor::kYCbCr, k444), false},
      {"gray_odd", spec_of(61, 47, JpegColor::kGray, {{1, 1}}), false},
      {"gray_restart7", spec_of(61, 47, JpegColor::kGray, {{1, 1}}, 7), true},
      {"cmyk", spec_of(33, 29, JpegColor::kCMYK, {{1, 1}, {1, 1}, {1, 1}, {1, 1}}), false},
      {"ycck_ten_blocks", spec_of(50, 34, JpegColor::kYCCK, {{2, 2}, {1, 1}, {1, 1}, {2, 2}}, 3), false},
      {"ycc420_restart1", spec_of(67, 41, JpegColor::kYCbCr, k420, 1), false},
      {"ycc420_restart7", spec_of(67, 41, JpegColor::kYCbCr, k420, 7), true},
      {"ycc422_restart16", spec_of(150, 41, JpegColor::kYCbCr, k422, 16), false},
      {"ycc420_q100_large", spec_of(300, 200, JpegColor::kYCbCr, k420, 0, 100), false},
      {"ycc444_q5_optimised", spec_of(90, 70, JpegColor::kYCbCr, k444, 0, 5, true), true},
      {"ycc420_optimised_restart16", spec_of(200, 120, JpegColor::kYCbCr, k420, 16, 95, true), false},
  };
}

Bytes make_case(const Case& c) {
  Bytes jpeg = zv::test::encode_jpeg(c.spec);
  if (c.extended) {
    for (size_t i = 2; i + 1 < jpeg.size(); ++i) {
      if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC0) {
        jpeg[i + 1] = 0xC1;
        break;
      }
    }
  }
  return jpeg;
}

TEST(SequentialMcuDecode, EqualsLibjpegOnEveryInput) {
  for (const Case& c : oracle_cases()) {
    SCOPED_TRACE(c.name);
    expect_coefficients_match(make_case(c), {ScanInput::kMemory, ScanInput::kFile, ScanInput::kTrickle});
  }
}

// A photo-sized picture crosses many 16 KiB windows on the fast path.
TEST(SequentialMcuDecode, LargeImageAcrossWindows) {
  expect_coefficients_match(
      zv::test::encode_jpeg(spec_of(1200, 900, JpegColor::kYCbCr, k420, 0, 97)),
      {ScanInput::kMemory, ScanInput::kFile});
}

// Memory input: a window that runs short of the fast path's need is extended
// in place with the bytes that follow it (never beyond the window size), so
// the careful path is left only the end of the input.
TEST(SequentialMcuDecode, MemoryWindowExtendedInPlace) {
  const Bytes jpeg = zv::test::encode_jpeg(spec_of(1200, 900, JpegColor::kYCbCr, k420, 0, 97));
  const Coefficients want = zv::test::read_coefficients(jpeg);
  ScanDecoder d;
  ASSERT_TRUE(d.open(jpeg, ScanInput::kMemory));
  KIVOJ_DecoderInfo* s = d.state();
  const IoSource* io = s->input_source;
  const KIVOJ_StreamWindow* w = d.window();
  // The fast path's need: the per-block margin plus 128 bytes a block.
  const int32_t needed = zv::jpeg::kFastBlockMargin + 128 * static_cast<int32_t>(s->blocks_in_mcu);
  bool short_before = false;  // the last MCU began short of `needed`, with input left
  int32_t position_before = 0;
  int short_windows = 0;
  int violations = 0;
  Coefficients got;
  const std::vector<int> results = d.run(&got, [&](uint32_t, uint32_t) {
    if (w->available < 0 || w->available > kStreamWindowSize ||
        w->buffer + w->available != static_cast<const uint8_t*>(io->source) + io->position) {
      ++violations;
    }
    if (short_before) {
      ++short_windows;
      if (io->position == position_before) ++violations;
    }
    short_before = w->available < needed && io->position < io->size;
    position_before = io->position;
    return false;
  });
  EXPECT_TRUE(std::all_of(results.begin(), results.end(), [](int r) { return r == 1; }));
  EXPECT_EQ("", compare(want, got));
  EXPECT_GT(short_windows, 0);
  EXPECT_EQ(0, violations);
}

// A file cut inside the scan (with or without an EOI after the cut) reports
// a data error at the MCU the data ran out in, not before; the MCUs before
// it equal the oracle. The fast and careful paths agree.
TEST(SequentialMcuDecode, TruncatedScanIsADataError) {
  const Bytes full = zv::test::encode_jpeg(spec_of(160, 160, JpegColor::kYCbCr, k420, 0, 90));
  const Coefficients want = zv::test::read_coefficients(full);
  size_t start, end;
  scan_bounds(full, &start, &end);
  for (bool with_eoi : {false, true}) {
    Bytes cut(full.begin(), full.begin() + static_cast<long>(start + (end - start) / 2));
    if (with_eoi) {
      cut.push_back(0xFF);
      cut.push_back(0xD9);
    }
    for (ScanInput input : {ScanInput::kMemory, ScanInput::kTrickle}) {
      SCOPED_TRACE(std::string(with_eoi ? "eoi " : "cut ") + std::to_string(static_cast<int>(input)));
      ScanDecoder d;
      ASSERT_TRUE(d.open(cut, input));
      Coefficients got;
      const std::vector<int> results = d.run(&got);
      const auto first_fail = std::find(results.begin(), results.end(), 0);
      ASSERT_NE(first_fail, results.end());
      const size_t failed = static_cast<size_t>(first_fail - results.begin());
      // Every MCU before the failure is right: compare its MCU row range.
      const uint32_t per_row = d.state()->mcus_per_row;
      const int good_rows = static_cast<int>(failed / per_row);
      Coefficients head = want;
      for (auto& comp : head.components) {
        const size_t keep = static_cast<size_t>(good_rows * comp.v) * comp.width_in_blocks * 64;
        std::fill(comp.blocks.begin() + static_cast<long>(keep), comp.blocks.end(), 0);
      }
      Coefficients got_head = got;
      for (auto& comp : got_head.components) {
        const size_t keep = static_cast<size_t>(good_rows * comp.v) * comp.width_in_blocks * 64;
        std::fill(comp.blocks.begin() + static_cast<long>(keep), comp.blocks.end(), 0);
      }
      EXPECT_EQ("", compare(head, got_head));
      EXPECT_GT(failed, per_row * 3);  // about half the rows decode
    }
  }
}

// Restart markers out of order: the MCU after the bad marker is a data error,
// the intervals after resynchronisation decode right again.
TEST(SequentialMcuDecode, RestartSequenceErrors) {
  const Bytes good = zv::test::encode_jpeg(spec_of(128, 64, JpegColor::kYCbCr, k420, 4, 90));
  const Coefficients want = zv::test::read_coefficients(good);
  const std::vector<size_t> rst = restart_positions(good);
  ASSERT_GE(rst.size(), 6u);
  struct Variant {
    const char* name;
    int marker_index;   // marker changed
    int new_number;     // its new restart number (low 3 bits of the code)
    int first_error;    // MCU index of the first data error
    int resynced_from;  // MCU index from which the data is right again
  };
  // 32 MCUs, interval 4: marker i ends interval i (MCUs 4i..4i+3).
  const std::vector<Variant> variants = {
      // RST(d + 3) is accepted: interval 2's data lands at interval 2, and
      // the sequence continues from d + 1.
      {"ahead_by_3", 1, (1 + 3) & 7, 8, 8},
      // RST(d + 1) stays unread: interval 2 decodes from zero bits, then the
      // marker meets its own number.
      {"ahead_by_1", 1, 2, 8, 12},
      // RST(d - 1) is skipped: the scan goes on to the next marker, which is
      // then one ahead; interval 2's data is lost.
      {"behind_by_1", 1, 0, 8, 12},
  };
  for (const Variant& v : variants) {
    SCOPED_TRACE(v.name);
    Bytes bad = good;
    bad[rst[static_cast<size_t>(v.marker_index)] + 1] = static_cast<uint8_t>(0xD0 + v.new_number);
    ScanDecoder d;
    ASSERT_TRUE(d.open(bad, ScanInput::kMemory));
    Coefficients got;
    const std::vector<int> results = d.run(&got);
    const int first_fail =
        static_cast<int>(std::find(results.begin(), results.end(), 0) - results.begin());
    EXPECT_EQ(v.first_error, first_fail);
    if (v.resynced_from >= 0) {
      const int row = v.resynced_from / static_cast<int>(d.state()->mcus_per_row);
      EXPECT_EQ("", compare(want, got, row + 1));
    }
  }
}

// Garbage before a restart marker, 0xFF 0x00 pairs included, is passed over
// (a data error for the MCU, the next interval decodes right).
TEST(SequentialMcuDecode, GarbageBeforeRestartMarker) {
  const Bytes good = zv::test::encode_jpeg(spec_of(128, 64, JpegColor::kYCbCr, k420, 8, 90));
  const Coefficients want = zv::test::read_coefficients(good);
  const std::vector<size_t> rst = restart_positions(good);
  Bytes bad = good;
  const uint8_t garbage[] = {0x12, 0xFF, 0x00, 0x34, 0xFF, 0xFF, 0x00};
  bad.insert(bad.begin() + static_cast<long>(rst[1]), std::begin(garbage), std::end(garbage));
  ScanDecoder d;
  ASSERT_TRUE(d.open(bad, ScanInput::kMemory));
  Coefficients got;
  const std::vector<int> results = d.run(&got);
  EXPECT_EQ(0, results[16]);  // first MCU after the damaged boundary
  EXPECT_EQ(1, results[24]);
  EXPECT_EQ("", compare(want, got, 2));  // MCU rows 2 and 3 (MCUs 16..31)
  EXPECT_EQ(3u, d.state()->marker_flags->next_restart_number);
}

// Fill bytes before the EOI at the end of the data, and a stuffed 0xFF before
// the end of the segment, decode right on both paths.
TEST(SequentialMcuDecode, FillBytesAtTheEnd) {
  Bytes jpeg = zv::test::encode_jpeg(spec_of(96, 80, JpegColor::kYCbCr, k444, 0, 90));
  const Coefficients want = zv::test::read_coefficients(jpeg);
  size_t start, end;
  scan_bounds(jpeg, &start, &end);
  const uint8_t fill[] = {0xFF, 0xFF, 0xFF};
  jpeg.insert(jpeg.begin() + static_cast<long>(end), std::begin(fill), std::end(fill));
  ASSERT_EQ("", compare(want, zv::test::read_coefficients(jpeg)));
  expect_coefficients_match(jpeg, {ScanInput::kMemory, ScanInput::kTrickle});
}

// Data of all one-bits (0xFF 0x00 pairs) holds no code of the standard
// tables: a data error on both paths, decoding or skipping, and no read past
// the data.
TEST(SequentialMcuDecode, CodeLongerThan16Bits) {
  const Bytes good = zv::test::encode_jpeg(spec_of(64, 64, JpegColor::kYCbCr, k420, 0, 90));
  size_t start, end;
  scan_bounds(good, &start, &end);
  Bytes bad(good.begin(), good.begin() + static_cast<long>(start));
  for (int i = 0; i < 3000; ++i) {
    bad.push_back(0xFF);
    bad.push_back(0x00);
  }
  bad.push_back(0xFF);
  bad.push_back(0xD9);
  for (ScanInput input : {ScanInput::kMemory, ScanInput::kTrickle}) {
    for (bool skip : {false, true}) {
      SCOPED_TRACE(std::to_string(static_cast<int>(input)) + (skip ? " skip" : " decode"));
      ScanDecoder d;
      ASSERT_TRUE(d.open(bad, input, 0, 1));
      Coefficients got;
      const std::vector<int> results = d.run(&got, [skip](uint32_t, uint32_t) { return skip; });
      EXPECT_EQ(0, results[0]);
      // The segment is given up: later MCUs decode nothing.
      EXPECT_EQ(1, d.state()->entropy->insufficient_data);
      EXPECT_EQ(1, results[1]);
    }
  }
}

// The scan set-up: MCU layout, restart count, quantisation fallbacks and
// refusal of invalid or missing tables.
TEST(ScanSetup, LayoutFallbacksAndRefusals) {
  const Bytes jpeg = zv::test::encode_jpeg(spec_of(50, 34, JpegColor::kYCbCr, k420, 7, 90));
  {
    ScanDecoder d;
    ASSERT_TRUE(d.open(jpeg, ScanInput::kMemory));
    KIVOJ_DecoderInfo* s = d.state();
    EXPECT_EQ(6, s->blocks_in_mcu);
    EXPECT_EQ(4u, s->mcus_per_row);
    EXPECT_EQ(3u, s->mcu_rows_in_scan);
    EXPECT_EQ(7u, s->entropy->restarts_to_go);
    const uint32_t membership[6] = {0, 0, 0, 0, 1, 2};
    for (int b = 0; b < 6; ++b) EXPECT_EQ(membership[b], s->mcu_membership[b]);
    EXPECT_EQ(1u, s->cur_comp_info[0]->last_col_width);  // 7 blocks wide
    EXPECT_EQ(2u, s->cur_comp_info[0]->mcu_width);
    EXPECT_EQ(1u, s->cur_comp_info[0]->last_row_height);  // 5 blocks high
  }
  // Only table 1 defined: (selectors of the three components, result, table 0 a copy of 1).
  struct Fallback {
    const char* name;
    uint8_t selectors[3];
    int result;
  };
  const std::vector<Fallback> fallbacks = {
      {"component selects 0", {0, 1, 1}, zv::jpeg::kEngineOk},
      {"component selects 2", {2, 1, 1}, zv::jpeg::kEngineOk},
      {"then another selects 2", {0, 2, 1}, zv::jpeg::kEngineError},
  };
  for (const Fallback& f : fallbacks) {
    SCOPED_TRACE(f.name);
    ScanDecoder d;
    ASSERT_TRUE(d.open(jpeg, ScanInput::kMemory));
    KIVOJ_DecoderInfo* s = d.state();
    KIVO_FakeFree(s->quant_tables[0]);
    s->quant_tables[0] = nullptr;
    for (int c = 0; c < 3; ++c) s->comp_info[c].quant_tbl_no = f.selectors[c];
    EXPECT_EQ(f.result, KIVOJ_SetupScan(s));
    ASSERT_NE(nullptr, s->quant_tables[0]);
    EXPECT_EQ(0, std::memcmp(s->quant_tables[0], s->quant_tables[1], sizeof(KIVOJ_QuantTable)));
    if (f.selectors[0] == 2) {
      EXPECT_EQ(nullptr, s->cur_comp_info[0]->quant_table);
    }
  }
  // A Huffman table with over-subscribed lengths, and a missing one.
  for (int variant = 0; variant < 2; ++variant) {
    ScanDecoder d;
    ASSERT_TRUE(d.open(jpeg, ScanInput::kMemory));
    KIVOJ_DecoderInfo* s = d.state();
    if (variant == 0) {
      s->ac_huff_tables[1]->bits[1] = 3;
    } else {
      s->cur_comp_info[1]->dc_tbl_no = 3;
    }
    zv::platform::log_capture_begin();
    EXPECT_EQ(zv::jpeg::kEngineError, KIVOJ_SetupScan(s)) << variant;
    const auto lines = zv::platform::log_capture_end();
    ASSERT_EQ(1u, lines.size());
    EXPECT_EQ("ZJPEG", lines[0].tag);
    EXPECT_EQ(0u, lines[0].text.find("[KIVOJ_SetupScan:"));
  }
}

// Damaged scan data (bytes changed, markers planted, cut short) decodes and
// skips without reading outside the data: under ASan the input ends exactly
// at its allocation.
TEST(SequentialMcuDecode, DamagedDataStaysInBounds) {
  uint32_t seed = 7;
  auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return seed >> 8;
  };
  for (int restart : {0, 5}) {
    const Bytes good = zv::test::encode_jpeg(spec_of(120, 88, JpegColor::kYCbCr, k420, restart, 95));
    size_t start, end;
    scan_bounds(good, &start, &end);
    for (int round = 0; round < 24; ++round) {
      Bytes bad = good;
      const int changes = 1 + static_cast<int>(next() % 6);
      for (int i = 0; i < changes; ++i) {
        const size_t at = start + next() % (end - start);
        const uint32_t kind = next() % 3;
        bad[at] = kind == 0 ? static_cast<uint8_t>(next()) : 0xFF;
        if (kind == 2 && at + 1 < end) bad[at + 1] = static_cast<uint8_t>(0xC0 + next() % 0x30);
      }
      if (round % 4 == 3) bad.resize(start + next() % (end - start));
      for (ScanInput input : {ScanInput::kMemory, ScanInput::kTrickle}) {
        for (bool skip : {false, true}) {
          SCOPED_TRACE("restart " + std::to_string(restart) + " round " + std::to_string(round));
          ScanDecoder d;
          ASSERT_TRUE(d.open(bad, input, 0, 1));
          Coefficients got;
          const std::vector<int> results = d.run(&got, [skip](uint32_t, uint32_t mx) {
            return skip && mx % 2 == 0;
          });
          EXPECT_EQ(d.state()->mcus_per_row * d.state()->mcu_rows_in_scan, results.size());
        }
      }
    }
  }
}

// Entropy records every N MCUs: flags, and a decoder restarted from a record
// in the middle of a row continues exactly as the full decode, across a
// restart marker too.
TEST(SequentialMcuDecode, EntropyRecordsResumeDecoding) {
  for (int restart : {0, 16}) {
    SCOPED_TRACE("restart " + std::to_string(restart));
    const Bytes jpeg = zv::test::encode_jpeg(spec_of(400, 48, JpegColor::kYCbCr, k420, restart, 90));
    const Coefficients want = zv::test::read_coefficients(jpeg);
    ScanDecoder d;
    ASSERT_TRUE(d.open(jpeg, ScanInput::kFile));
    KIVOJ_DecoderInfo* s = d.state();
    ASSERT_EQ(25u, s->mcus_per_row);
    const uint32_t n = zv::jpeg::entropy_record_interval(s->restart_interval, s->mcus_per_row);
    ASSERT_EQ(16u, n);
    const uint32_t rows = s->mcu_rows_in_scan * s->cur_comp_info[0]->v_samp_factor;
    const uint32_t cols = (s->mcus_per_row + n) / n;
    std::vector<std::vector<KIVOJ_EntropyState>> table(rows, std::vector<KIVOJ_EntropyState>(cols));
    std::vector<KIVOJ_EntropyState*> row_ptrs(rows);
    for (uint32_t r = 0; r < rows; ++r) row_ptrs[r] = table[r].data();
    s->region_map.interval = n;
    s->region_map.records = row_ptrs.data();
    s->region_map.rows = rows;
    s->region_map.cols = cols;
    Coefficients got;
    d.run(&got);
    s->region_map.records = nullptr;  // not the state's to release
    EXPECT_EQ("", compare(want, got));
    for (uint32_t my = 0; my < s->mcu_rows_in_scan; ++my) {
      for (uint32_t c = 0; c < cols; ++c) {
        const int written = c * n < s->mcus_per_row;
        const uint8_t expect = written ? (restart == 0 ? 4 | 2 : 4) : 0;
        EXPECT_EQ(expect, table[my * 2][c].flags) << my << " " << c;
      }
    }

    // Resume from the record at MCU row 1, column 16 (MCU 41) in a fresh
    // decoder; with restarts the next marker is due at MCU 48.
    const KIVOJ_EntropyState rec = table[2][1];
    ScanDecoder e;
    ASSERT_TRUE(e.open(jpeg, ScanInput::kMemory));
    KIVOJ_DecoderInfo* t = e.state();
    const uint32_t offset = rec.source_position - rec.bytes_available;
    e.window()->buffer = t->window_buffer = const_cast<uint8_t*>(jpeg.data()) + offset;
    e.window()->available = static_cast<int32_t>(jpeg.size() - offset);
    t->input_source->position = static_cast<int32_t>(jpeg.size());
    t->entropy->bit_buffer = rec.bit_buffer;
    t->entropy->bits_left = rec.bits_left;
    t->entropy->restarts_to_go = static_cast<uint32_t>(rec.restarts_to_go);
    t->marker_flags->next_restart_number = static_cast<uint8_t>(rec.next_restart_number);
    for (int i = 0; i < 4; ++i) t->entropy->last_dc_val[i] = rec.dc_pred[i];
    t->unread_marker = rec.unread_marker;
    std::vector<int16_t> storage(10 * 64);
    int16_t* blocks[10];
    for (int b = 0; b < 10; ++b) blocks[b] = storage.data() + b * 64;
    for (uint32_t mx = 16; mx < 25; ++mx) {
      std::fill(storage.begin(), storage.end(), 0);
      e.set_position(1, mx);
      ASSERT_EQ(1, KIVOJ_DecodeMcu(t, blocks));
      // Block 0 of the MCU: luma block row 2, column 2 * mx.
      const auto& luma = want.components[0];
      const int16_t* expect = &luma.blocks[(2 * luma.width_in_blocks + 2 * mx) * 64];
      EXPECT_EQ(0, std::memcmp(expect, blocks[0], 64 * sizeof(int16_t))) << mx;
    }
  }
}

// Skipping MCUs keeps the DC predictors and the bit position right, with
// the skip tables (a reduced scale builds them) and without.
TEST(SequentialMcuDecode, SkipMcuKeepsDecodingRight) {
  for (int scale : {1, 0}) {
    for (int restart : {0, 5}) {
      SCOPED_TRACE("scale " + std::to_string(scale) + " restart " + std::to_string(restart));
      const Bytes jpeg = zv::test::encode_jpeg(spec_of(250, 70, JpegColor::kYCbCr, k420, restart, 92));
      const Coefficients want = zv::test::read_coefficients(jpeg);
      ScanDecoder d;
      ASSERT_TRUE(d.open(jpeg, ScanInput::kMemory, 0, scale));
      EXPECT_EQ(scale != 0, d.state()->entropy->block_skip[0] != nullptr);
      Coefficients got;
      const std::vector<int> results =
          d.run(&got, [](uint32_t my, uint32_t mx) { return (mx + my) % 3 != 0; });
      EXPECT_TRUE(std::all_of(results.begin(), results.end(), [](int r) { return r == 1; }));
      Coefficients masked = want;
      for (size_t c = 0; c < masked.components.size(); ++c) {
        auto& comp = masked.components[c];
        const int h = c == 0 ? 2 : 1;
        for (int r = 0; r < comp.height_in_blocks; ++r) {
          for (int col = 0; col < comp.width_in_blocks; ++col) {
            const int my = r / h;
            const int mx = col / h;
            if ((mx + my) % 3 != 0) {
              std::fill_n(&comp.blocks[(static_cast<size_t>(r) * comp.width_in_blocks + col) * 64], 64, 0);
            }
          }
        }
      }
      EXPECT_EQ("", compare(masked, got));
    }
  }
}

}  // namespace
