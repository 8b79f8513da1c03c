// Two-thread 1/8 decoding by DC scan records: a scanning decoder writes one
// record per MCU over libjpeg-turbo files; a second decoder of the same
// stream matches its position against them, replays their DC differences
// and resumes decoding after the last one. Its 1/8 output must equal the
// plain decoder's and libjpeg-turbo's DC samples. Also the matching steps
// on hand-made records, the writer's list results, and hostile records.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "frame/dec_info.h"
#include "frame/os_wrappers.h"
#include "jpeg/decoder/blocks/scaled_rows.h"
#include "jpeg/decoder/engine/dc_records.h"
#include "jpeg/decoder/engine/decoder_state.h"
#include "jpeg/decoder/engine/engine_results.h"
#include "jpeg/decoder/engine/entropy_state.h"
#include "jpeg/decoder/engine/scan_setup.h"
#include "frame/stream_window.h"
#include "tests/jpeg/scan_decoder.h"
#include "tests/oracle/jpeg_oracle.h"
#include "zorvi/kivoj_engine.h"
#include "zorvi/zorvikivo.h"

namespace {

using zv::test::Bytes;
using zv::test::Coefficients;
using zv::test::ScanInput;
using zv::test::JpegColor;
using zv::test::k420;
using zv::test::k444;
using zv::test::spec_of;
using namespace zv::jpeg;

constexpr uint32_t kPlaneWidth = 1024;
constexpr uint8_t kUnwritten = 0xA5;

// A decoder state at 1/8 made by KIVOJ_Initialize over its own record and
// source, driven iMCU row by iMCU row through the reduced-scale dispatcher
// into component planes of one sample per block.
class Eighth {
 public:
  ~Eighth() { close(); }

  bool open(const Bytes& jpeg, ScanInput input) {
    jpeg_ = jpeg;
    if (input == ScanInput::kMemory) {
      info_ = ZORVIKIVO_CreateDecInfo(ZORVIKIVO_IO_MEMORY, jpeg_.data(),
                                      static_cast<int32_t>(jpeg_.size()), 7, 0);
    } else if (input == ScanInput::kFile) {
      path_ = dir_.write("dual.jpg", jpeg_);
      info_ = ZORVIKIVO_CreateDecInfo(ZORVIKIVO_IO_PATH, const_cast<char*>(path_.c_str()), 0, 7, 0);
    } else {
      trickle_ = {&jpeg_, 0, 1 << 20};
      info_ = ZORVIKIVO_CreateDecInfoWithStream(&trickle_, static_cast<int32_t>(jpeg_.size()),
                                                zv::test::trickle_read, zv::test::trickle_skip,
                                                zv::test::trickle_rewind, 7, 0);
    }
    if (info_ == nullptr) return false;
    block_ = KIVOJ_AllocateStreamBuffer(info_->source);
    zv::frame::setup_stream_window(&window_, info_->source, block_);
    const zv::test::DecodedImage probe = zv::test::decode_jpeg(jpeg_);
    canvas_.assign(static_cast<size_t>(probe.width) * probe.height * 4 + 64, 0);
    KIVOJ_OutputRequest request{0, 0, canvas_.data(), static_cast<uint32_t>(probe.width + 7) / 8,
                                static_cast<uint32_t>(probe.height + 7) / 8};
    s_ = KIVOJ_Initialize(info_, &window_, &request);
    if (s_ == nullptr || s_->scale_code != 3 || s_->coef == nullptr ||
        s_->coef->decompress != KIVOJ_DecodeSingleiMcuResize8to1) {
      return false;
    }
    trickle_.step = 3;
    for (int c = 0; c < s_->component_count; ++c) {
      const uint32_t rows = s_->comp_info[c].height_in_blocks + 4;
      planes_.emplace_back(static_cast<size_t>(rows) * kPlaneWidth, kUnwritten);
    }
    return true;
  }

  void close() {
    if (s_ != nullptr) {
      s_->dc_replay.lists = nullptr;  // borrowed from the test
      KIVOJ_DeleteDecoderInfo(s_);
      ZORVIKIVO_OsFree(s_);
      s_ = nullptr;
    }
    if (info_ != nullptr) {
      KIVOJ_ReleaseStreamBuffer(info_->source, block_);
      ZORVIKIVO_DestroyDecInfo(info_);
      info_ = nullptr;
    }
  }

  KIVOJ_DecoderInfo* state() { return s_; }
  DecInfo* info() { return info_; }

  // The next iMCU row: its samples land at block row (iMCU row x V + row).
  int row() {
    const uint32_t d = s_->input_imcu_row;
    std::vector<uint8_t*> rows[kMaxComponents];
    uint8_t** output[kMaxComponents] = {};
    for (int c = 0; c < s_->component_count; ++c) {
      const uint32_t v = s_->comp_info[c].v_samp_factor;
      for (uint32_t r = 0; r < 4; ++r) {
        rows[c].push_back(planes_[c].data() + (static_cast<size_t>(d) * v + r) * kPlaneWidth);
      }
      output[c] = rows[c].data();
    }
    const int result = KIVOJ_DecodeSingleiMcu_resize(s_, output);
    s_->main->imcu_rows_done += 1;
    s_->current_row = static_cast<uint16_t>(s_->current_row + s_->max_v_samp_factor);
    return result;
  }

  // Every iMCU row; false when one fails.
  bool run() {
    for (uint32_t guard = 0; guard < 10000; ++guard) {
      const int r = row();
      if (r == kRowStop) return true;
      if (r != kRowDone) return false;
    }
    return false;
  }

  // First sample differing from libjpeg-turbo's DC term, or "".
  std::string check(const Coefficients& c) const {
    for (size_t ci = 0; ci < c.components.size(); ++ci) {
      const auto& comp = c.components[ci];
      const int q0 = c.quant[comp.quant_table][0];
      for (int by = 0; by < comp.height_in_blocks; ++by) {
        for (int bx = 0; bx < comp.width_in_blocks; ++bx) {
          const int dc = comp.blocks[(static_cast<size_t>(by) * comp.width_in_blocks + bx) * 64];
          const int v = q0 * dc + 4;
          const int mean = v >= 0 ? v / 8 : -((-v + 7) / 8);
          const int want = std::min(255, std::max(0, mean + 128));
          const int got = planes_[ci][static_cast<size_t>(by) * kPlaneWidth + bx];
          if (want != got) {
            return "component " + std::to_string(ci) + " block " + std::to_string(by) + "," +
                   std::to_string(bx) + ": want " + std::to_string(want) + " got " +
                   std::to_string(got);
          }
        }
      }
    }
    return "";
  }

  const std::vector<std::vector<uint8_t>>& planes() const { return planes_; }

 private:
  Bytes jpeg_;
  zv::test::TempDir dir_;
  std::string path_;
  zv::test::Trickle trickle_{};
  DecInfo* info_ = nullptr;
  uint8_t* block_ = nullptr;
  KIVOJ_StreamWindow window_{};
  KIVOJ_DecoderInfo* s_ = nullptr;
  std::vector<uint8_t> canvas_;
  std::vector<std::vector<uint8_t>> planes_;
};

// One list of records with a guard record behind it.
struct RecordList {
  explicit RecordList(uint32_t size) : records(size + 1), size(size) {
    KIVOJ_DcScanRecord guard{};
    guard.source_position = 0xDEADBEEF;
    guard.dc_diff[0] = 0x5A5A;
    std::fill(records.begin(), records.end(), guard);
    lists[0] = records.data();
  }
  void attach(KIVOJ_DecoderInfo* s, uint32_t count) {
    s->dc_replay.lists = lists;
    s->dc_replay.list_index = 0;
    s->dc_replay.list_size = size;
    s->dc_replay.count = count;
    s->dc_replay.next = 0;
  }
  bool guard_intact() const {
    return records[size].source_position == 0xDEADBEEF && records[size].dc_diff[0] == 0x5A5A;
  }
  std::vector<KIVOJ_DcScanRecord> records;
  KIVOJ_DcScanRecord* lists[1];
  uint32_t size;
};

// An MCU buffer of ten blocks.
struct McuBuffer {
  McuBuffer() {
    for (uint32_t b = 0; b < kMaxBlocksInMcu; ++b) blocks[b] = storage[b];
  }
  int16_t storage[kMaxBlocksInMcu][kBlockCoefficients] = {};
  int16_t* blocks[kMaxBlocksInMcu];
};

// MCU-by-MCU driver of a scanning state: the first `plain_rows` MCU rows
// are decoded at 1/8 (the scan joins the stream there, with its predictors
// cleared: records carry differences), then records are written until the
// list is full or the scan ends. The records written.
uint32_t scan(Eighth* scanner, RecordList* list, uint32_t plain_rows) {
  KIVOJ_DecoderInfo* s = scanner->state();
  list->attach(s, 0);
  McuBuffer mcu;
  for (uint32_t my = 0; my < s->mcu_rows_in_scan; ++my) {
    if (my == plain_rows) {
      for (int32_t& p : s->entropy->last_dc_val) p = 0;
    }
    for (uint32_t mx = 0; mx < s->mcus_per_row; ++mx) {
      s->current_mcu_col = mx;
      if (my < plain_rows) {
        if (KIVOJ_DecodeMcu_8to1(s, mcu.blocks) != kMcuOk) return s->dc_replay.count;
      } else if (KIVOJ_DecodeMcuDualDecodeDC(s) != kMcuOk) {
        return s->dc_replay.count;
      }
    }
  }
  return s->dc_replay.count;
}

struct Picture {
  const char* name;
  zv::test::EncodeSpec spec;
};

const Picture kPictures[] = {
    {"420", spec_of(400, 320, JpegColor::kYCbCr, k420, 0, 92)},
    {"444", spec_of(200, 152, JpegColor::kYCbCr, k444, 0, 97)},
    {"gray", spec_of(208, 200, JpegColor::kGray, {{1, 1}}, 0, 90)},
};

// The DC differences of the records add up, per component in MCU block
// order, to libjpeg-turbo's DC coefficients.
TEST(DcScanRecords, DifferencesRebuildLibjpegDc) {
  for (const Picture& pic : kPictures) {
    SCOPED_TRACE(pic.name);
    const Bytes jpeg = zv::test::encode_jpeg(pic.spec);
    const Coefficients coefs = zv::test::read_coefficients(jpeg);
    ASSERT_TRUE(coefs.ok);
    Eighth scanner;
    ASSERT_TRUE(scanner.open(jpeg, ScanInput::kMemory));
    KIVOJ_DecoderInfo* s = scanner.state();
    const uint32_t mcus = s->mcus_per_row * s->mcu_rows_in_scan;
    RecordList list(mcus + 5);
    for (auto& r : list.records) std::fill(std::begin(r.dc_diff), std::end(r.dc_diff), 0x7777);
    ASSERT_EQ(mcus, scan(&scanner, &list, 0));
    int32_t dc[kMaxComponents] = {};
    for (uint32_t m = 0; m < mcus; ++m) {
      const KIVOJ_DcScanRecord& r = list.records[m];
      // Bit 1 marks an MCU on the fast path: all but those near the end.
      ASSERT_EQ(m + 8 < mcus ? 0x6 : 0x4, r.flags & (m + 8 < mcus ? 0x6 : 0x4)) << m;
      ASSERT_EQ(0u, r.eob_run);
      // Blocks beyond the MCU's count stay as they were.
      for (int b = s->blocks_in_mcu; b < kMaxBlocksInMcu; ++b) ASSERT_EQ(0x7777, r.dc_diff[b]);
      const uint32_t my = m / s->mcus_per_row, mx = m % s->mcus_per_row;
      int b = 0;
      for (int ci = 0; ci < s->comps_in_scan; ++ci) {
        const auto& comp = coefs.components[ci];
        for (int y = 0; y < comp.v; ++y) {
          for (int x = 0; x < comp.h; ++x, ++b) {
            dc[ci] += r.dc_diff[b];
            const int row = static_cast<int>(my) * comp.v + y;
            const int col = static_cast<int>(mx) * comp.h + x;
            if (row >= comp.height_in_blocks || col >= comp.width_in_blocks) continue;
            ASSERT_EQ(comp.blocks[(static_cast<size_t>(row) * comp.width_in_blocks + col) * 64],
                      dc[ci])
                << "MCU " << m << " block " << b;
          }
        }
      }
    }
  }
}

// A decoder matching the records of a scan that joined the stream at MCU row
// `join` replays them and resumes after the last; a list that ends early
// makes it resume mid-image. Output equals the plain decoder and libjpeg.
TEST(DcRecordReplay, EqualsPlainDecode) {
  struct Variant {
    const char* name;
    uint32_t join;       // MCU row at which the scan starts writing records
    uint32_t list_rows;  // list capacity in MCU rows (0: the whole rest)
    ScanInput input;
  };
  const Variant variants[] = {
      {"from_start_memory", 0, 0, ScanInput::kMemory},
      {"joined_row3_memory", 3, 0, ScanInput::kMemory},
      {"joined_row2_short_list_file", 2, 5, ScanInput::kFile},
      {"joined_row1_short_list_stream", 1, 6, ScanInput::kTrickle},
  };
  for (const Picture& pic : kPictures) {
    const Bytes jpeg = zv::test::encode_jpeg(pic.spec);
    const Coefficients coefs = zv::test::read_coefficients(jpeg);
    ASSERT_TRUE(coefs.ok);
    Eighth plain;
    ASSERT_TRUE(plain.open(jpeg, ScanInput::kMemory)) << pic.name;
    ASSERT_TRUE(plain.run()) << pic.name;
    ASSERT_EQ("", plain.check(coefs)) << pic.name;
    for (const Variant& v : variants) {
      SCOPED_TRACE(std::string(pic.name) + " " + v.name);
      Eighth scanner;
      ASSERT_TRUE(scanner.open(jpeg, v.input));
      const uint32_t mpr = scanner.state()->mcus_per_row;
      const uint32_t rows = scanner.state()->mcu_rows_in_scan;
      RecordList list(v.list_rows != 0 ? v.list_rows * mpr : (rows - v.join) * mpr + 1);
      const uint32_t written = scan(&scanner, &list, v.join);
      ASSERT_GT(written, 2 * mpr);
      EXPECT_TRUE(list.guard_intact());

      Eighth d;
      ASSERT_TRUE(d.open(jpeg, v.input));
      KIVOJ_DecoderInfo* s = d.state();
      list.attach(s, written);
      s->dc_replay.matching = 1;
      s->dc_replay.mode = kDcModeOff;
      uint32_t replayed_rows = 0;
      bool ok = true;
      for (uint32_t guard = 0; guard < 10000; ++guard) {
        const bool replaying = s->dc_replay.mode == kDcModeReplay;
        const int r = d.row();
        if (replaying) ++replayed_rows;
        if (r == kRowStop) break;
        if (r != kRowDone) {
          ok = false;
          break;
        }
      }
      ASSERT_TRUE(ok);
      EXPECT_EQ(kDcModeDone, s->dc_replay.mode);
      EXPECT_EQ(0, s->dc_replay.matching);
      EXPECT_GE(replayed_rows, written / mpr - 2);
      EXPECT_EQ("", d.check(coefs));
      for (size_t c = 0; c < plain.planes().size(); ++c) {
        EXPECT_TRUE(plain.planes()[c] == d.planes()[c]) << "component " << c;
      }
    }
  }
}

// Fewer records after the match than a whole MCU row: matching is switched
// off instead of replay, and the decode is the plain one.
TEST(DcRecordReplay, TooFewRecordsSwitchMatchingOff) {
  const Bytes jpeg = zv::test::encode_jpeg(kPictures[0].spec);
  const Coefficients coefs = zv::test::read_coefficients(jpeg);
  Eighth scanner;
  ASSERT_TRUE(scanner.open(jpeg, ScanInput::kMemory));
  const uint32_t mpr = scanner.state()->mcus_per_row;
  RecordList list(mpr);  // records of MCU row 1 only
  ASSERT_EQ(mpr, scan(&scanner, &list, 1));
  Eighth d;
  ASSERT_TRUE(d.open(jpeg, ScanInput::kMemory));
  KIVOJ_DecoderInfo* s = d.state();
  list.attach(s, mpr);
  s->dc_replay.matching = 1;
  ASSERT_TRUE(d.run());
  EXPECT_EQ(kDcModeOff, s->dc_replay.mode);
  EXPECT_EQ(0, s->dc_replay.matching);
  EXPECT_EQ("", d.check(coefs));
}

// The band scan pass writes no samples, replay or not.
TEST(DcRecordReplay, BandScanPassWritesNothing) {
  const Bytes jpeg = zv::test::encode_jpeg(kPictures[1].spec);
  Eighth scanner;
  ASSERT_TRUE(scanner.open(jpeg, ScanInput::kMemory));
  const uint32_t mpr = scanner.state()->mcus_per_row;
  RecordList list(8 * mpr);
  const uint32_t written = scan(&scanner, &list, 2);
  Eighth d;
  ASSERT_TRUE(d.open(jpeg, ScanInput::kMemory));
  list.attach(d.state(), written);
  d.state()->dc_replay.matching = 1;
  d.info()->band_scan_pass = 1;
  ASSERT_TRUE(d.run());
  EXPECT_EQ(kDcModeDone, d.state()->dc_replay.mode);
  for (const auto& plane : d.planes()) {
    EXPECT_TRUE(std::all_of(plane.begin(), plane.end(), [](uint8_t v) { return v == kUnwritten; }));
  }
}

// ---- the writer's results ---------------------------------------------------

KIVOJ_DecoderInfo* start_scan(Eighth* scanner, const Bytes& jpeg, RecordList* list) {
  if (!scanner->open(jpeg, ScanInput::kMemory)) return nullptr;
  list->attach(scanner->state(), 0);
  return scanner->state();
}

TEST(DcScanRecords, FullListAndDataError) {
  const Bytes jpeg = zv::test::encode_jpeg(kPictures[0].spec);
  {
    SCOPED_TRACE("full list");
    Eighth scanner;
    RecordList list(3);
    KIVOJ_DecoderInfo* s = start_scan(&scanner, jpeg, &list);
    ASSERT_NE(nullptr, s);
    EXPECT_EQ(kMcuOk, KIVOJ_DecodeMcuDualDecodeDC(s));
    EXPECT_EQ(kMcuOk, KIVOJ_DecodeMcuDualDecodeDC(s));
    EXPECT_EQ(kMcuFail, KIVOJ_DecodeMcuDualDecodeDC(s));  // the record that fills the list
    EXPECT_EQ(3u, s->dc_replay.count);
    EXPECT_EQ(kMcuFail, KIVOJ_DecodeMcuDualDecodeDC(s));  // no room: nothing written
    EXPECT_EQ(3u, s->dc_replay.count);
    EXPECT_TRUE(list.guard_intact());
    s->dc_replay.lists = nullptr;
    EXPECT_EQ(kMcuFail, KIVOJ_DecodeMcuDualDecodeDC(s));
  }
  {
    SCOPED_TRACE("data error");
    size_t start = 0, end = 0;
    zv::test::scan_bounds(jpeg, &start, &end);
    Bytes bad = jpeg;
    for (size_t i = start; i + 1 < start + 64 && i + 1 < end; i += 2) {
      bad[i] = 0xFF;  // stuffed 0xFF bytes: all-ones codes, longer than 16 bits
      bad[i + 1] = 0x00;
    }
    Eighth scanner;
    RecordList list(10);
    KIVOJ_DecoderInfo* s = start_scan(&scanner, bad, &list);
    ASSERT_NE(nullptr, s);
    EXPECT_EQ(kMcuFail, KIVOJ_DecodeMcuDualDecodeDC(s));
    EXPECT_EQ(0u, s->dc_replay.count);
    // Once the data is given up, MCUs pass with zero differences.
    EXPECT_EQ(kMcuOk, KIVOJ_DecodeMcuDualDecodeDC(s));
    EXPECT_EQ(1u, s->dc_replay.count);
    EXPECT_EQ(kEntropyRecordInsufficient | kEntropyRecordValid | kEntropyRecordNoRestart,
              list.records[0].flags);
    for (int b = 0; b < 6; ++b) EXPECT_EQ(0, list.records[0].dc_diff[b]);
  }
}

// The skipper and the skip member leave the same state as KIVOJ_SkipMcu.
TEST(DcScanRecords, SkippersKeepPredictorsAndPosition) {
  const Bytes jpeg = zv::test::encode_jpeg(kPictures[0].spec);
  Eighth a, b, c;
  ASSERT_TRUE(a.open(jpeg, ScanInput::kMemory));
  ASSERT_TRUE(b.open(jpeg, ScanInput::kMemory));
  ASSERT_TRUE(c.open(jpeg, ScanInput::kMemory));
  McuBuffer mcu;
  const uint32_t mcus = a.state()->mcus_per_row * a.state()->mcu_rows_in_scan;
  for (uint32_t m = 0; m < mcus; ++m) {
    ASSERT_EQ(kMcuOk, KIVOJ_SkipMcu(a.state(), mcu.blocks));
    ASSERT_EQ(kMcuOk, KIVOJ_SkipMcuDual(b.state(), nullptr));
    ASSERT_EQ(kMcuOk, KIVOJ_DecodeMcu_skip_dual(c.state(), nullptr));
  }
  for (Eighth* e : {&b, &c}) {
    for (int i = 0; i < kMaxComponents; ++i) {
      EXPECT_EQ(a.state()->entropy->last_dc_val[i], e->state()->entropy->last_dc_val[i]);
    }
    EXPECT_EQ(a.state()->input_source->position, e->state()->input_source->position);
    EXPECT_EQ(a.state()->stream_window->available, e->state()->stream_window->available);
    EXPECT_EQ(a.state()->entropy->bits_left, e->state()->entropy->bits_left);
  }
}

// ---- matching on hand-made records --------------------------------------------

struct Rec {
  uint32_t pos;
  uint16_t avail;
  int32_t bits;
  uint32_t buf;
};

// A state holding only what matching reads.
struct MatchState {
  explicit MatchState(const std::vector<Rec>& recs) {
    for (const Rec& r : recs) {
      KIVOJ_DcScanRecord d{};
      d.source_position = r.pos;
      d.bytes_available = r.avail;
      d.bits_left = r.bits;
      d.bit_buffer = r.buf;
      d.restarts_to_go = -5;
      records.push_back(d);
    }
    lists[0] = records.data();
    s.dc_replay.lists = lists;
    s.dc_replay.list_size = static_cast<uint32_t>(records.size());
    s.dc_replay.count = static_cast<uint32_t>(records.size());
    s.dc_replay.matching = 1;
    s.region_map.interval = 16;
    s.input_source = &io;
    s.stream_window = &window;
    s.entropy = &entropy;
    s.entropy->restarts_to_go = 10;
    s.marker_flags = &flags;
  }
  std::vector<KIVOJ_DcScanRecord> records;
  KIVOJ_DcScanRecord* lists[1];
  IoSource io{};
  KIVOJ_StreamWindow window{};
  KIVOJ_HuffState entropy{};
  KIVOJ_MarkerFlags flags{};
  KIVOJ_DecoderInfo s{};
};

TEST(DcRecordMatching, Steps) {
  struct Case {
    const char* name;
    std::vector<Rec> recs;
    uint32_t next;        // next DC record before
    uint32_t pos, avail;  // input position, window bytes
    int32_t bits;
    uint32_t buf;
    uint32_t mcus_per_row;
    uint32_t col;
    uint32_t want_next;
    uint8_t want_mode, want_matching;
  };
  // Records of three windows (positions 100, 200, 300) after MCUs of a
  // stream; the decoder's state before its MCU.
  const std::vector<Rec> stream = {
      {100, 40, 10, 0xA}, {100, 30, 12, 0xB}, {100, 30, 5, 0xC}, {100, 20, 8, 0xD},
      {200, 90, 3, 0xE},  {200, 80, 7, 0xF},  {300, 50, 9, 0x1}, {300, 40, 9, 0x2},
      {300, 30, 9, 0x3},  {300, 20, 9, 0x4},
  };
  const Case cases[] = {
      {"exact match starts replay two records on", stream, 0, 100, 40, 10, 0xA, 2, 0, 2,
       kDcModeReplay, 0},
      {"column off the interval: nothing", stream, 0, 100, 40, 10, 0xA, 2, 5, 0, kDcModeOff, 1},
      {"records of earlier windows passed", stream, 0, 200, 80, 7, 0xF, 2, 0, 7, kDcModeReplay, 0},
      {"every record in an earlier window ends matching", stream, 0, 400, 10, 1, 0, 2, 0, 10,
       kDcModeOff, 0},
      {"the record lies in a later window", stream, 0, 50, 10, 1, 0, 2, 0, 0, kDcModeOff,
       1},
      {"earlier windows passed, then none of this one: next moved", stream, 0, 250, 10, 1, 0, 2, 0, 6, kDcModeOff,
       1},
      {"records ending before this byte passed", stream, 0, 100, 20, 8, 0xD, 2, 0, 5,
       kDcModeReplay, 0},
      {"running out of records before this byte ends matching", stream, 6, 300, 10, 9, 0, 2, 0, 10, kDcModeOff, 0},
      {"same byte, records with more bits left passed", stream, 0, 100, 30, 5, 0xC, 2, 0, 4,
       kDcModeReplay, 0},
      {"fewer bits than every record at the byte", {{100, 30, 12, 0}, {100, 30, 9, 0}}, 0,
       100, 30, 2, 0, 0, 0, 2, kDcModeOff, 0},
      {"same position and bits, bit buffer differs", stream, 0, 100, 30, 12, 0x99, 2, 0, 1, kDcModeOff, 1},
      {"same position, more bits than the record", stream, 0, 100, 40, 11, 0xA, 2, 0, 0, kDcModeOff, 1},
      {"match with too few records left for a row", stream, 0, 300, 30, 9, 0x3, 2, 0, 8, kDcModeOff, 0},
      {"match with just a row of records left", stream, 0, 300, 50, 9, 0x1, 3, 0, 8,
       kDcModeReplay, 0},
      {"next already past every record: nothing", stream, 10, 100, 40, 10, 0xA, 2, 0, 10,
       kDcModeOff, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MatchState m(c.recs);
    m.s.dc_replay.next = c.next;
    m.io.position = static_cast<int32_t>(c.pos);
    m.window.available = static_cast<int32_t>(c.avail);
    m.entropy.bits_left = c.bits;
    m.entropy.bit_buffer = c.buf;
    m.s.mcus_per_row = c.mcus_per_row;
    m.s.current_mcu_col = c.col;
    dc_record_match(&m.s);
    EXPECT_EQ(c.want_next, m.s.dc_replay.next);
    EXPECT_EQ(c.want_mode, m.s.dc_replay.mode);
    EXPECT_EQ(c.want_matching, m.s.dc_replay.matching);
    if (c.want_mode == kDcModeReplay) {
      EXPECT_EQ(15, m.s.dc_replay.restart_offset);  // 10 - (-5)
    }
  }
}

// The end of a list in the multi-list replay resumes from the last record of
// the list, then looks for a match in the next list; after the last list the
// replay is done.
TEST(DcRecordMatching, ListEndMovesToTheNextList) {
  std::vector<uint8_t> input(500, 0);
  MatchState m({{100, 40, 10, 0xA}, {120, 30, 12, 0xB}, {150, 20, 7, 0xC}});
  m.io.kind = ZORVIKIVO_IO_MEMORY;
  m.io.source = input.data();
  m.io.size = static_cast<int32_t>(input.size());
  m.records[1].flags = kEntropyRecordInsufficient;
  m.records[1].unread_marker = 0xD9;
  m.records[1].next_restart_number = 3;
  KIVOJ_DcScanRecord* lists[2] = {m.records.data(), m.records.data()};
  m.s.dc_replay.lists = lists;
  DecInfo* info = ZORVIKIVO_CreateDecInfo(ZORVIKIVO_IO_MEMORY, input.data(), 500, 7, 0);
  ASSERT_NE(nullptr, info);
  info->dc_record_list_count = 2;
  m.s.dec_info = info;
  m.s.dc_replay.mode = kDcModeReplay;
  m.s.dc_replay.matching = 0;
  m.s.dc_replay.next = 2;  // record 1 was the last replayed
  m.s.dc_replay.restart_offset = 4;
  EXPECT_TRUE(dc_replay_list_end(&m.s, 2));
  EXPECT_EQ(1u, m.s.dc_replay.list_index);
  EXPECT_EQ(0u, m.s.dc_replay.next);
  EXPECT_EQ(kDcModeOff, m.s.dc_replay.mode);
  EXPECT_EQ(1, m.s.dc_replay.matching);
  EXPECT_EQ(120, m.io.position);
  EXPECT_EQ(30, m.window.available);
  EXPECT_EQ(input.data() + 90, m.window.buffer);
  EXPECT_EQ(12, m.entropy.bits_left);
  EXPECT_EQ(0xBu, m.entropy.bit_buffer);
  EXPECT_EQ(1, m.entropy.insufficient_data);
  EXPECT_EQ(0xD9u, m.s.unread_marker);
  EXPECT_EQ(3, m.flags.next_restart_number);
  EXPECT_EQ(static_cast<uint32_t>(4 - 5), m.entropy.restarts_to_go);
  m.s.dc_replay.mode = kDcModeReplay;
  m.s.dc_replay.next = 3;
  EXPECT_TRUE(dc_replay_list_end(&m.s, 2));
  EXPECT_EQ(0u, m.s.dc_replay.list_index);
  EXPECT_EQ(kDcModeDone, m.s.dc_replay.mode);
  EXPECT_EQ(150, m.io.position);
  ZORVIKIVO_DestroyDecInfo(info);
}

// ---- hostile records ------------------------------------------------------------

// Records whose last replayed entry names no position of the input: the
// resynchronisation refuses it, the row reports corrupt data, and nothing
// is read out of bounds (ASan builds).
TEST(DcRecordReplay, HostileResyncRecordIsRefused) {
  const Bytes jpeg = zv::test::encode_jpeg(kPictures[0].spec);
  struct Damage {
    const char* name;
    void (*apply)(KIVOJ_DcScanRecord* r, uint32_t size);
  };
  const Damage damages[] = {
      {"position past the input",
       [](KIVOJ_DcScanRecord* r, uint32_t size) { r->source_position = size + 1; }},
      {"position far past the input",
       [](KIVOJ_DcScanRecord* r, uint32_t) { r->source_position = 0xFFFFFFF0u; }},
      {"more bytes than the position",
       [](KIVOJ_DcScanRecord* r, uint32_t) {
         r->source_position = 5;
         r->bytes_available = 100;
       }},
      {"bits left above the buffer", [](KIVOJ_DcScanRecord* r, uint32_t) { r->bits_left = 100; }},
      {"bits left standing for -216", [](KIVOJ_DcScanRecord* r, uint32_t) { r->bits_left = 40; }},
  };
  for (ScanInput input : {ScanInput::kMemory, ScanInput::kFile}) {
    for (const Damage& dmg : damages) {
      SCOPED_TRACE(std::string(dmg.name) + " input " + std::to_string(static_cast<int>(input)));
      Eighth scanner;
      ASSERT_TRUE(scanner.open(jpeg, input));
      const uint32_t mpr = scanner.state()->mcus_per_row;
      RecordList list(4 * mpr);
      const uint32_t written = scan(&scanner, &list, 1);
      ASSERT_EQ(4 * mpr, written);
      Eighth d;
      ASSERT_TRUE(d.open(jpeg, input));
      KIVOJ_DecoderInfo* s = d.state();
      list.attach(s, written);
      s->dc_replay.matching = 1;
      // The replay ends with the row that leaves less than a row of records:
      // its last record is the one the decoder resumes from.
      int result = kRowDone;
      uint32_t calls = 0;
      while (result == kRowDone && calls < 100) {
        if (s->dc_replay.mode == kDcModeReplay && s->dc_replay.next + 2 * mpr >= written) {
          // This row replays a row of records and then resumes from the
          // last of them: damage that one.
          dmg.apply(&list.records[s->dc_replay.next + mpr - 1], static_cast<uint32_t>(jpeg.size()));
        }
        result = d.row();
        ++calls;
        if (s->dc_replay.mode == kDcModeDone) break;
      }
      EXPECT_EQ(kRowCorrupt, result);
      // The rest of the scan decodes as zero bits without reading.
      EXPECT_NE(0, s->entropy->insufficient_data);
    }
  }
}

// Matching compares positions only: records naming positions outside the
// input never make the decoder read there.
TEST(DcRecordReplay, HostileMatchPositionsAreHarmless) {
  const Bytes jpeg = zv::test::encode_jpeg(kPictures[2].spec);
  const Coefficients coefs = zv::test::read_coefficients(jpeg);
  Eighth d;
  ASSERT_TRUE(d.open(jpeg, ScanInput::kMemory));
  RecordList list(64);
  for (uint32_t i = 0; i < 64; ++i) {
    KIVOJ_DcScanRecord& r = list.records[i];
    r = KIVOJ_DcScanRecord{};
    r.source_position = 0xFFFF0000u + i;
    r.bytes_available = 0xFFFF;
    r.bits_left = -7;
    std::fill(std::begin(r.dc_diff), std::end(r.dc_diff), 0x7FFF);
  }
  list.attach(d.state(), 64);
  d.state()->dc_replay.matching = 1;
  ASSERT_TRUE(d.run());
  EXPECT_EQ(kDcModeOff, d.state()->dc_replay.mode);
  EXPECT_EQ("", d.check(coefs));
}

}  // namespace
