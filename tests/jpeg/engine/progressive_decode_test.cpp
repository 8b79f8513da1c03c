// Progressive MCU decoding against libjpeg-turbo's coefficients: every scan is
// set up once (one snapshot each) and then decoded one iMCU row at a time,
// each scan resumed from its snapshot, over memory, file and stream input.
// Also: truncated first and refinement scans, hostile scan headers, region and
// scan-mode flavours, and the snapshot operations themselves.
#include "jpeg/decoder/engine/progressive_decode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "frame/dec_info.h"
#include "frame/os_wrappers.h"
#include "jpeg/decoder/engine/decoder_state.h"
#include "jpeg/decoder/engine/engine_results.h"
#include "jpeg/decoder/engine/entropy_state.h"
#include "jpeg/decoder/engine/marker_parser.h"
#include "jpeg/decoder/engine/scan_setup.h"
#include "jpeg/decoder/engine/scan_snapshot.h"
#include "frame/stream_window.h"
#include "tests/jpeg/scan_decoder.h"
#include "tests/oracle/jpeg_oracle.h"
#include "zorvi/kivoj_engine.h"
#include "zorvi/zorvikivo.h"

namespace {

using zv::test::Bytes;
using zv::test::Coefficients;
using zv::test::EncodeSpec;
using zv::test::ScanInput;
using zv::test::JpegColor;
using zv::test::ScanSpec;
using zv::test::deep_script_gray;
using zv::test::deep_script_ycc;
using zv::test::scan_data;
using zv::test::split_script_ycc;

using McuFn = int (*)(KIVOJ_DecoderInfo*, int16_t**);

// kCombined: KIVOJ_ProgDecodeMcu for first scans, plain for refinements.
// kRun: plain, with whole MCU rows of the AC scans that allow it through
// their whole-row forms.
enum class Flavour { kPlain, kRegion, kScan, kCombined, kRun };

McuFn decoder_for(const KIVOJ_DecoderInfo* s, Flavour f) {
  if (f == Flavour::kRun) f = Flavour::kPlain;
  if (f == Flavour::kCombined) {
    if (s->approx_high == 0) return KIVOJ_ProgDecodeMcu;
    f = Flavour::kPlain;
  }
  static const McuFn table[4][3] = {
      {KIVOJ_ProgDecodeMcu_DC, KIVOJ_ProgDecodeMcu_DCRegion, KIVOJ_ProgDecodeMcu_DCScan},
      {KIVOJ_ProgDecodeMcu_AC, KIVOJ_ProgDecodeMcu_ACRegion, KIVOJ_ProgDecodeMcu_ACScan},
      {KIVOJ_ProgDecodeMcuRefine_DC, KIVOJ_ProgDecodeMcuRefine_DCRegion,
       KIVOJ_ProgDecodeMcuRefine_DCScan},
      {KIVOJ_ProgDecodeMcuRefine_AC, KIVOJ_ProgDecodeMcuRefine_ACRegion,
       KIVOJ_ProgDecodeMcuRefine_ACScan},
  };
  const int kind = (s->approx_high != 0 ? 2 : 0) + (s->spectral_start != 0 ? 1 : 0);
  return table[kind][static_cast<int>(f)];
}

// The whole-row form of the scan's plain decoder (AC scans only).
zv::jpeg::AcRunFn run_for(const KIVOJ_DecoderInfo* s) {
  if (s->spectral_start == 0) return nullptr;
  return s->approx_high == 0 ? zv::jpeg::ac_first_run : zv::jpeg::ac_refine_run;
}

// A decoder state with every scan header walked and set up (one snapshot per
// scan), as the progressive driver leaves it before the first iMCU row. The
// blocks decode straight into an image-wide store laid out as the oracle's.
class ProgressiveDecoder {
 public:
  // Returns the result of the first scan set-up that failed, or 200.
  int open(const Bytes& jpeg, ScanInput input) {
    const bool first_ok = first_.open(jpeg, input);
    state_ = first_.state();
    if (!first_ok) return zv::jpeg::kEngineError;
    KIVOJ_DecoderInfo* s = state_;
    KIVOJ_StreamWindow* window = first_.window();
    for (;;) {
      if (!KIVOJ_SetupScanInfo(s, &s->scan_snapshots[s->scan_index])) return zv::jpeg::kEngineError;
      s->scan_index += 1;
      // Tables of a DHT between scans go into new blocks, so that the derived
      // tables of earlier scans keep theirs.
      KIVOJ_HuffTable* dc[4];
      KIVOJ_HuffTable* ac[4];
      std::memcpy(dc, s->dc_huff_tables, sizeof(dc));
      std::memcpy(ac, s->ac_huff_tables, sizeof(ac));
      std::memset(s->dc_huff_tables, 0, sizeof(dc));
      std::memset(s->ac_huff_tables, 0, sizeof(ac));
      int status = zv::jpeg::kEngineOk;
      int marker = 0;
      do {
        marker = KIVOJ_ParseNextMarker(s, &status);
      } while (marker != zv::jpeg::kMarkerSos && status != zv::jpeg::kEngineError);
      for (int i = 0; i < 4; ++i) {
        if (s->dc_huff_tables[i] == nullptr) s->dc_huff_tables[i] = dc[i];
        if (s->ac_huff_tables[i] == nullptr) s->ac_huff_tables[i] = ac[i];
      }
      // The walk ends at the EOI or the end of the input; a scan header that
      // cannot be parsed fails the file.
      if (status == zv::jpeg::kEngineError) {
        return marker == zv::jpeg::kMarkerSos ? zv::jpeg::kEngineError : zv::jpeg::kEngineOk;
      }
      zv::frame::fold_read_index(window, s->window_buffer);
      const int setup = KIVOJ_SetupScan(s);
      if (setup != zv::jpeg::kEngineOk) return setup;
    }
  }

  KIVOJ_DecoderInfo* state() { return state_; }
  uint32_t scans() const { return state_->scan_index; }

  // An empty image-wide store of the frame's components.
  void clear(Coefficients* out) const {
    out->components.clear();
    for (int c = 0; c < state_->component_count; ++c) {
      Coefficients::Component comp;
      comp.h = state_->comp_info[c].h_samp_factor;
      comp.v = state_->comp_info[c].v_samp_factor;
      comp.width_in_blocks = static_cast<int>(state_->comp_info[c].width_in_blocks);
      comp.height_in_blocks = static_cast<int>(state_->comp_info[c].height_in_blocks);
      comp.blocks.assign(static_cast<size_t>(comp.width_in_blocks * comp.height_in_blocks) * 64, 0);
      out->components.push_back(comp);
    }
  }

  // Decodes scan s's MCUs of iMCU row `row` from its snapshot, with `first_col`
  // onwards of every MCU row (the first with `first` flavour) and saves it.
  // Returns the MCU results.
  std::vector<int> decode_scan_row(uint32_t scan, uint32_t row, Coefficients* out,
                                   uint32_t first_col = 0, Flavour first = Flavour::kPlain,
                                   Flavour rest = Flavour::kPlain) {
    KIVOJ_DecoderInfo* s = state_;
    std::vector<int> results;
    if (KIVOJ_LoadScanInfo(s, s->scan_snapshots[scan]) != zv::jpeg::kMcuOk) return {-1};
    if (s->scan_restart_intervals[scan] != 0) s->restart_interval = s->scan_restart_intervals[scan];
    const bool single = s->comps_in_scan == 1;
    const KIVOJ_ComponentInfo* c0 = s->cur_comp_info[0];
    uint32_t mcu_rows = 1;
    if (single) {
      mcu_rows =
          std::min<uint32_t>(c0->v_samp_factor, c0->height_in_blocks - row * c0->v_samp_factor);
    }
    const zv::jpeg::AcRunFn run = run_for(s);
    for (uint32_t o = 0; o < mcu_rows; ++o) {
      s->region_map.scan = record_scan_base(scan) + o;
      if (first == Flavour::kRun && run != nullptr && zv::jpeg::ac_runs_apply(s)) {
        // One-component scan: the blocks of a row lie side by side.
        for (uint32_t mx = first_col; mx < s->mcus_per_row;) {
          int16_t* blocks[10];
          pointers(row, o, mx, out, blocks);
          const uint32_t stop = run(s, blocks[0], 64, mx, s->mcus_per_row);
          results.insert(results.end(), stop - mx, 1);
          if (stop < s->mcus_per_row) results.push_back(0);
          mx = stop + 1;
        }
        continue;
      }
      for (uint32_t mx = first_col; mx < s->mcus_per_row; ++mx) {
        s->current_mcu_col = mx;
        s->midpoint_row_counter = row;
        int16_t* blocks[10];
        pointers(row, o, mx, out, blocks);
        const McuFn fn = decoder_for(s, mx == first_col ? first : rest);
        results.push_back(fn(s, blocks));
        if (rest == Flavour::kScan && s->region_map.interval != 0 &&
            mx % s->region_map.interval == 0) {
          mark_valid(mx);
        }
      }
    }
    KIVOJ_SaveScanInfo(s, s->scan_snapshots[scan]);
    return results;
  }

  // Every scan's share of every iMCU row in turn; all MCU results.
  std::vector<int> decode_by_rows(Coefficients* out, Flavour flavour = Flavour::kPlain) {
    clear(out);
    std::vector<int> results;
    for (uint32_t row = 0; row < state_->total_imcu_rows; ++row) {
      for (uint32_t scan = 0; scan < scans(); ++scan) {
        const std::vector<int> r = decode_scan_row(scan, row, out, 0, flavour, flavour);
        results.insert(results.end(), r.begin(), r.end());
      }
    }
    KIVOJ_LoadScanInfo(state_, state_->scan_snapshots[0]);
    return results;
  }

  // Entropy record tables for the scan-mode and region flavours, by record
  // scan (the sum of the MCU rows per iMCU row of the scans before).
  void make_record_tables(uint32_t interval) {
    KIVOJ_DecoderInfo* s = state_;
    s->region_map.interval = interval;
    tables_.clear();
    rows_.clear();
    tables_.resize(zv::jpeg::kMaxScans);
    rows_.resize(zv::jpeg::kMaxScans);
    for (uint32_t scan = 0; scan < scans(); ++scan) {
      const KIVOJ_ScanSnapshot* snap = s->scan_snapshots[scan];
      const uint32_t per_row = snap->comps_in_scan == 1 ? snap->comp[0].v_samp_factor : 1;
      const uint32_t cols = snap->mcus_per_row / interval + 1;
      for (uint32_t o = 0; o < per_row; ++o) {
        const uint32_t k = record_scan_base(scan) + o;
        tables_[k].assign(static_cast<size_t>(s->total_imcu_rows) * cols, KIVOJ_EntropyState{});
        rows_[k].resize(s->total_imcu_rows);
        for (uint32_t r = 0; r < s->total_imcu_rows; ++r) rows_[k][r] = &tables_[k][r * cols];
        s->region_map.scan_records[k] = rows_[k].data();
        s->region_map.row_counts[k] = s->total_imcu_rows;
        s->region_map.col_counts[k] = cols;
      }
    }
  }

  // The record tables are the test's: forget them before the release.
  void drop_record_tables() {
    std::memset(state_->region_map.scan_records, 0, sizeof(state_->region_map.scan_records));
    std::memset(state_->region_map.row_counts, 0, sizeof(state_->region_map.row_counts));
    std::memset(state_->region_map.col_counts, 0, sizeof(state_->region_map.col_counts));
  }

  KIVOJ_EntropyState** record_table(uint32_t k) { return rows_[k].data(); }

 private:
  uint32_t record_scan_base(uint32_t scan) const {
    uint32_t k = 0;
    for (uint32_t i = 0; i < scan; ++i) {
      const KIVOJ_ScanSnapshot* snap = state_->scan_snapshots[i];
      k += snap->comps_in_scan == 1 ? snap->comp[0].v_samp_factor : 1;
    }
    return k;
  }

  void mark_valid(uint32_t mx) {
    KIVOJ_DecoderInfo* s = state_;
    KIVOJ_EntropyState** table = s->region_map.scan_records[s->region_map.scan];
    table[s->midpoint_row_counter][mx / s->region_map.interval].flags |=
        zv::jpeg::kEntropyRecordValid;
  }

  // Block pointers of MCU (row, offset o, column mx) of the current scan;
  // blocks outside a component (padding of interleaved MCUs) go to scratch.
  void pointers(uint32_t row, uint32_t o, uint32_t mx, Coefficients* out, int16_t** blocks) {
    KIVOJ_DecoderInfo* s = state_;
    int b = 0;
    for (int i = 0; i < s->comps_in_scan; ++i) {
      const KIVOJ_ComponentInfo* ci = s->cur_comp_info[i];
      auto& comp = out->components[ci->component_index];
      const bool single = s->comps_in_scan == 1;
      const uint32_t h = single ? 1 : ci->h_samp_factor;
      const uint32_t v = single ? 1 : ci->v_samp_factor;
      for (uint32_t y = 0; y < v; ++y) {
        for (uint32_t x = 0; x < h; ++x, ++b) {
          const uint32_t by = single ? row * ci->v_samp_factor + o : row * v + y;
          const uint32_t bx = mx * h + x;
          if (by >= static_cast<uint32_t>(comp.height_in_blocks) ||
              bx >= static_cast<uint32_t>(comp.width_in_blocks)) {
            blocks[b] = scratch_.data() + b * 64;
          } else {
            blocks[b] = &comp.blocks[(static_cast<size_t>(by) * comp.width_in_blocks + bx) * 64];
          }
        }
      }
    }
  }

  zv::test::ScanDecoder first_;  // the state, walked on from its first scan
  KIVOJ_DecoderInfo* state_ = nullptr;
  std::vector<int16_t> scratch_ = std::vector<int16_t>(10 * 64);
  std::vector<std::vector<KIVOJ_EntropyState>> tables_;
  std::vector<std::vector<KIVOJ_EntropyState*>> rows_;
};

bool all_ok(const std::vector<int>& results) {
  return std::all_of(results.begin(), results.end(), [](int r) { return r == 1; });
}

using zv::test::compare;
using zv::test::k420;
using zv::test::k422;
using zv::test::k444;

EncodeSpec progressive_spec(int w, int h, JpegColor color,
                            std::vector<std::pair<int, int>> sampling, int restart = 0,
                            int quality = 90) {
  EncodeSpec s = zv::test::spec_of(w, h, color, std::move(sampling), restart, quality);
  s.progressive = true;
  return s;
}

struct Case {
  const char* name;
  Bytes jpeg;
};

std::vector<Case> oracle_cases() {
  std::vector<Case> cases;
  auto add = [&cases](const char* name, EncodeSpec spec, std::vector<ScanSpec> scans = {},
                      bool optimise = false) {
    spec.scans = std::move(scans);
    spec.optimize_coding = optimise;
    cases.push_back({name, zv::test::encode_jpeg(spec)});
  };
  add("default_420_odd", progressive_spec(77, 53, JpegColor::kYCbCr, k420));
  add("default_444", progressive_spec(40, 36, JpegColor::kYCbCr, k444));
  add("default_gray_odd", progressive_spec(61, 47, JpegColor::kGray, {{1, 1}}));
  add("default_422_restart5", progressive_spec(90, 41, JpegColor::kYCbCr, k422, 5));
  add("deep_420_odd", progressive_spec(83, 61, JpegColor::kYCbCr, k420), deep_script_ycc());
  add("deep_444_restart3", progressive_spec(50, 42, JpegColor::kYCbCr, k444, 3), deep_script_ycc());
  add("deep_420_restart7_optimised", progressive_spec(99, 70, JpegColor::kYCbCr, k420, 7, 95),
      deep_script_ycc(), true);
  add("split_420", progressive_spec(70, 50, JpegColor::kYCbCr, k420), split_script_ycc());
  // Restarts reset the predictor of a one-component DC scan of component 2.
  add("split_420_restart2", progressive_spec(70, 50, JpegColor::kYCbCr, k420, 2),
      split_script_ycc());
  add("deep_gray_restart1", progressive_spec(45, 37, JpegColor::kGray, {{1, 1}}, 1),
      deep_script_gray());
  add("deep_gray_q100_optimised", progressive_spec(64, 48, JpegColor::kGray, {{1, 1}}, 0, 100),
      deep_script_gray(), true);
  // Lossless progressive copies of baseline files.
  EncodeSpec base = progressive_spec(101, 67, JpegColor::kYCbCr, k420, 0, 85);
  base.progressive = false;
  cases.push_back(
      {"transcode_420", zv::test::transcode_jpeg(zv::test::encode_jpeg(base), true, false)});
  cases.push_back({"transcode_420_restart4",
                   zv::test::transcode_jpeg(zv::test::encode_jpeg(base), true, true, 4)});
  EncodeSpec gray = progressive_spec(33, 70, JpegColor::kGray, {{1, 1}}, 0, 75);
  gray.progressive = false;
  cases.push_back(
      {"transcode_gray", zv::test::transcode_jpeg(zv::test::encode_jpeg(gray), true, true)});
  return cases;
}

// Decodes `jpeg` from each of `inputs` with `flavour`, every scan set up once
// and then each iMCU row from the scans' snapshots: every MCU decodes, to
// libjpeg-turbo's coefficients.
void expect_coefficients_match(const Bytes& jpeg, std::initializer_list<ScanInput> inputs,
                               Flavour flavour = Flavour::kPlain) {
  const Coefficients want = zv::test::read_coefficients(jpeg);
  ASSERT_TRUE(want.ok);
  for (ScanInput input : inputs) {
    SCOPED_TRACE("input " + std::to_string(static_cast<int>(input)) + ", flavour " +
                 std::to_string(static_cast<int>(flavour)));
    ProgressiveDecoder d;
    ASSERT_EQ(zv::jpeg::kEngineOk, d.open(jpeg, input));
    Coefficients got;
    EXPECT_TRUE(all_ok(d.decode_by_rows(&got, flavour)));
    EXPECT_EQ("", compare(want, got));
  }
}

// Every flavour of the first-scan decoders gives libjpeg-turbo's
// coefficients: plain from every input, whole-row AC runs, and the one-call
// first-scan decoder (DC and AC first scans, EOB runs and restarts included).
TEST(ProgressiveDecode, RowByRowFromSnapshotsEqualsLibjpeg) {
  for (const Case& c : oracle_cases()) {
    SCOPED_TRACE(c.name);
    {
      ProgressiveDecoder d;
      ASSERT_EQ(zv::jpeg::kEngineOk, d.open(c.jpeg, ScanInput::kMemory));
      EXPECT_GT(d.scans(), 1u);
    }
    expect_coefficients_match(c.jpeg, {ScanInput::kMemory, ScanInput::kFile, ScanInput::kTrickle});
    for (Flavour flavour : {Flavour::kRun, Flavour::kCombined}) {
      expect_coefficients_match(c.jpeg, {ScanInput::kMemory}, flavour);
    }
  }
}

// 30 scans (the snapshot slots) decode right; a 31st scan is refused by its
// set-up instead of being dropped.
TEST(ProgressiveDecode, ScanLimit) {
  for (int scans : {30, 31}) {
    SCOPED_TRACE(scans);
    EncodeSpec spec = progressive_spec(32, 24, JpegColor::kGray, {{1, 1}}, 0, 95);
    spec.scans.push_back({{0}, 0, 0, 0, 0});
    for (int k = 1; k < scans - 1; ++k) spec.scans.push_back({{0}, k, k, 0, 0});
    spec.scans.push_back({{0}, scans - 1, 63, 0, 0});
    const Bytes jpeg = zv::test::encode_jpeg(spec);
    if (scans == 30) {
      expect_coefficients_match(jpeg, {ScanInput::kMemory});
    } else {
      ProgressiveDecoder d;
      EXPECT_EQ(zv::jpeg::kEngineError, d.open(jpeg, ScanInput::kMemory));
      EXPECT_EQ(30u, d.state()->scan_index);
    }
  }
}

// A photo-sized file: every scan's data spans many 16 KiB windows, so each
// resume seeks and refills.
TEST(ProgressiveDecode, LargeFileResumesAcrossWindows) {
  EncodeSpec spec = progressive_spec(640, 480, JpegColor::kYCbCr, k420, 0, 97);
  spec.scans = deep_script_ycc();
  expect_coefficients_match(zv::test::encode_jpeg(spec), {ScanInput::kMemory, ScanInput::kFile});
}

// The fast reader leaves a block to the careful one at every marker (restart
// markers here) and near the end of every window: the coefficients stay those
// of libjpeg.
TEST(ProgressiveDecode, FastReaderHandsOverAtMarkersAndWindowEnds) {
  for (int restart : {1, 3, 17}) {
    for (bool deep : {false, true}) {
      EncodeSpec spec = progressive_spec(480, 320, JpegColor::kYCbCr, k420, restart, 97);
      if (deep) spec.scans = deep_script_ycc();
      SCOPED_TRACE("restart " + std::to_string(restart) + (deep ? " deep" : " default"));
      expect_coefficients_match(zv::test::encode_jpeg(spec), {ScanInput::kMemory, ScanInput::kFile});
    }
  }
}

// Offset of the SOS marker of scan `index`.
size_t sos_offset(const Bytes& jpeg, int index) {
  size_t start, end;
  scan_data(jpeg, index, &start, &end);
  size_t i = start;
  while (!(jpeg[i] == 0xFF && jpeg[i + 1] == 0xDA)) --i;
  return i;
}

// A file cut inside its last scan decodes the scans it has: every block
// before the cut MCU carries the whole file's coefficients, the later ones
// those of the file without the last scan, and the cut MCU of a refinement
// scan keeps its corrections but takes back the coefficients it made non-zero.
TEST(ProgressiveDecode, TruncatedLastScanKeepsWhatItHas) {
  struct Variant {
    const char* name;
    std::vector<ScanSpec> scans;
  };
  const std::vector<Variant> variants = {
      {"ac_refinement", {{{0}, 0, 0, 0, 0}, {{0}, 1, 63, 0, 1}, {{0}, 1, 63, 1, 0}}},
      {"ac_first", {{{0}, 0, 0, 0, 0}, {{0}, 1, 63, 0, 0}}},
      {"dc_refinement", {{{0}, 0, 0, 0, 1}, {{0}, 1, 63, 0, 0}, {{0}, 0, 0, 1, 0}}},
  };
  for (const Variant& v : variants) {
    for (int eighths : {1, 4, 7}) {
      SCOPED_TRACE(std::string(v.name) + " cut at " + std::to_string(eighths) + "/8");
      EncodeSpec spec = progressive_spec(96, 80, JpegColor::kGray, {{1, 1}}, 0, 92);
      spec.scans = v.scans;
      const Bytes full = zv::test::encode_jpeg(spec);
      const int last = static_cast<int>(v.scans.size()) - 1;
      size_t start, end;
      scan_data(full, last, &start, &end);
      ASSERT_GT(end, start);
      Bytes before(full.begin(), full.begin() + static_cast<long>(sos_offset(full, last)));
      before.push_back(0xFF);
      before.push_back(0xD9);
      const Coefficients want_full = zv::test::read_coefficients(full);
      const Coefficients want_before = zv::test::read_coefficients(before);
      ASSERT_TRUE(want_before.ok);
      const Bytes cut(full.begin(),
                      full.begin() + static_cast<long>(start + (end - start) * eighths / 8));
      for (ScanInput input : {ScanInput::kMemory, ScanInput::kFile}) {
        ProgressiveDecoder d;
        ASSERT_EQ(zv::jpeg::kEngineOk, d.open(cut, input));
        ASSERT_EQ(v.scans.size(), d.scans());
        Coefficients got;
        EXPECT_TRUE(all_ok(d.decode_by_rows(&got)));
        const auto& f = want_full.components[0].blocks;
        const auto& b = want_before.components[0].blocks;
        const auto& g = got.components[0].blocks;
        const size_t blocks = g.size() / 64;
        size_t boundary = 0;
        while (boundary < blocks &&
               std::equal(&g[boundary * 64], &g[boundary * 64 + 64], &f[boundary * 64])) {
          ++boundary;
        }
        EXPECT_GT(boundary, 0u);
        EXPECT_LT(boundary, blocks);
        // The cut MCU keeps the corrections its data held, but none of the
        // coefficients it made non-zero.
        if (boundary < blocks) {
          for (size_t k = boundary * 64; k < boundary * 64 + 64; ++k) {
            if (b[k] == 0) {
              EXPECT_EQ(0, g[k]) << k;
            } else {
              EXPECT_TRUE(g[k] == b[k] || g[k] == f[k]) << k;
            }
          }
        }
        for (size_t i = boundary + 1; i < blocks; ++i) {
          ASSERT_TRUE(std::equal(&g[i * 64], &g[i * 64 + 64], &b[i * 64])) << "block " << i;
        }
      }
    }
  }
}

// Scan headers the decoders cannot handle are refused by the scan set-up:
// invalid bands and bit positions, and tables that the scan needs but the
// file never defined (a DC refinement needs none); a scan naming a component
// the frame lacks is refused by the parser.
TEST(ProgressiveDecode, HostileScanHeadersAreRefused) {
  const std::vector<ScanSpec> scans = {{{0, 1, 2}, 0, 0, 0, 1},
                                       {{0}, 1, 63, 0, 0},
                                       {{1}, 1, 63, 0, 0},
                                       {{2}, 1, 63, 0, 0},
                                       {{0, 1, 2}, 0, 0, 1, 0}};
  EncodeSpec spec = progressive_spec(48, 32, JpegColor::kYCbCr, k420);
  spec.scans = scans;
  const Bytes good = zv::test::encode_jpeg(spec);
  struct Patch {
    const char* name;
    int scan;
    int byte;  // offset from the SOS marker
    uint8_t value;
    int result;  // of the set-up of that scan
  };
  // SOS layout: FF DA Lh Ll Ns (Cs Td/Ta) x Ns Ss Se Ah/Al.
  const int single_band = 4 + 1 + 2;  // Ss of a one-component scan
  const int triple_band = 4 + 1 + 6;
  const std::vector<Patch> patches = {
      {"dc_with_ac_band", 0, triple_band + 1, 5, zv::jpeg::kEngineError},
      {"band_end_before_start", 1, single_band + 1, 0, zv::jpeg::kEngineError},
      {"band_end_past_63", 1, single_band + 1, 64, zv::jpeg::kEngineError},
      {"band_end_255", 2, single_band + 1, 255, zv::jpeg::kEngineError},
      {"al_14", 1, single_band + 2, 0x0E, zv::jpeg::kEngineError},
      {"refine_skips_a_bit", 4, triple_band + 2, 0x20, zv::jpeg::kEngineError},
      {"undefined_dc_table", 0, 4 + 1 + 1, 0x30, zv::jpeg::kEngineError},
      {"undefined_ac_table", 1, 4 + 1 + 1, 0x03, zv::jpeg::kEngineError},
      {"refine_dc_undefined_tables", 4, 4 + 1 + 1, 0x33, zv::jpeg::kEngineOk},
      {"undefined_component", 2, 4 + 1, 9, zv::jpeg::kEngineError},
  };
  for (const Patch& p : patches) {
    SCOPED_TRACE(p.name);
    Bytes bad = good;
    bad[sos_offset(bad, p.scan) + static_cast<size_t>(p.byte)] = p.value;
    ProgressiveDecoder d;
    EXPECT_EQ(p.result, d.open(bad, ScanInput::kMemory));
    EXPECT_EQ(static_cast<uint32_t>(p.result == zv::jpeg::kEngineOk ? scans.size() : p.scan),
              d.state()->scan_index);
  }
  // An AC scan over three components.
  Bytes bad = good;
  const size_t sos = sos_offset(bad, 0);
  bad[sos + triple_band] = 1;
  bad[sos + triple_band + 1] = 5;
  ProgressiveDecoder d;
  EXPECT_EQ(zv::jpeg::kEngineError, d.open(bad, ScanInput::kMemory));
}

// Damaged scan data (invalid codes, stray markers, runs past the end of the
// band, cuts) decodes every MCU without reading outside the input, and the
// same with the fast reader in front (memory input, one MCU a call or whole
// MCU rows) as on the careful reader alone (a few bytes per read).
TEST(ProgressiveDecode, DamagedDataStaysInBounds) {
  uint32_t seed = 11;
  auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return seed >> 8;
  };
  struct Size {
    int w, h;
  };
  for (const Size size : {Size{72, 56}, Size{192, 128}}) {
    for (int restart : {0, 4}) {
      EncodeSpec spec = progressive_spec(size.w, size.h, JpegColor::kYCbCr, k420, restart, 95);
      spec.scans = deep_script_ycc();
      const Bytes good = zv::test::encode_jpeg(spec);
      size_t first, unused, last_end;
      scan_data(good, 0, &first, &unused);
      scan_data(good, static_cast<int>(spec.scans.size()) - 1, &unused, &last_end);
      for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(std::to_string(size.w) + " restart " + std::to_string(restart) + " round " +
                     std::to_string(round));
        Bytes bad = good;
        for (int i = 0; i < 1 + static_cast<int>(next() % 8); ++i) {
          const size_t at = first + next() % (last_end - first);
          bad[at] = next() % 4 == 0 ? 0xFF : static_cast<uint8_t>(next());
        }
        if (round % 5 == 4) bad.resize(first + next() % (last_end - first));
        ProgressiveDecoder d, runs, careful;
        const int opened = d.open(bad, ScanInput::kMemory);
        ASSERT_EQ(opened, runs.open(bad, ScanInput::kMemory));
        ASSERT_EQ(opened, careful.open(bad, ScanInput::kTrickle));
        if (opened != zv::jpeg::kEngineOk) continue;
        Coefficients got, by_runs, want;
        const std::vector<int> results = careful.decode_by_rows(&want);
        EXPECT_EQ(results, d.decode_by_rows(&got));
        EXPECT_EQ(results, runs.decode_by_rows(&by_runs, Flavour::kRun));
        EXPECT_EQ("", compare(want, got));
        EXPECT_EQ("", compare(want, by_runs));
      }
    }
  }
}

// The scan-mode flavour records where every scan stands at every N-th MCU;
// a fresh decoder started from those records at column c0 of a row (region
// flavour first, plain after) decodes that row's blocks right.
TEST(ProgressiveDecode, RecordsResumeRegionDecoding) {
  for (int restart : {0, 3}) {
    SCOPED_TRACE("restart " + std::to_string(restart));
    EncodeSpec spec = progressive_spec(300, 40, JpegColor::kYCbCr, k420, restart, 90);
    spec.scans = deep_script_ycc();
    const Bytes jpeg = zv::test::encode_jpeg(spec);
    const Coefficients want = zv::test::read_coefficients(jpeg);
    ProgressiveDecoder map;
    ASSERT_EQ(zv::jpeg::kEngineOk, map.open(jpeg, ScanInput::kMemory));
    const uint32_t n = 4;
    map.make_record_tables(n);
    Coefficients all;
    EXPECT_TRUE(all_ok(map.decode_by_rows(&all, Flavour::kScan)));
    EXPECT_EQ("", compare(want, all));

    ProgressiveDecoder region;
    ASSERT_EQ(zv::jpeg::kEngineOk, region.open(jpeg, ScanInput::kFile));
    KIVOJ_DecoderInfo* s = region.state();
    s->region_map.interval = n;
    std::memcpy(s->region_map.scan_records, map.state()->region_map.scan_records,
                sizeof(s->region_map.scan_records));
    std::memcpy(s->region_map.row_counts, map.state()->region_map.row_counts,
                sizeof(s->region_map.row_counts));
    std::memcpy(s->region_map.col_counts, map.state()->region_map.col_counts,
                sizeof(s->region_map.col_counts));
    Coefficients got;
    region.clear(&got);
    const uint32_t row = 1;
    for (uint32_t scan = 0; scan < region.scans(); ++scan) {
      const KIVOJ_ScanSnapshot* snap = s->scan_snapshots[scan];
      // Column 8 of an interleaved scan, column 16 (the same pixels) of a
      // one-component luma scan, 8 of a chroma one.
      const uint32_t c0 = snap->comps_in_scan == 1 && snap->comp[0].component_index == 0 ? 16 : 8;
      const std::vector<int> r =
          region.decode_scan_row(scan, row, &got, c0, Flavour::kRegion, Flavour::kPlain);
      EXPECT_TRUE(all_ok(r)) << scan;
    }
    region.drop_record_tables();
    map.drop_record_tables();
    // Every block of iMCU row 1 right of pixel column 128 equals the oracle.
    for (size_t c = 0; c < got.components.size(); ++c) {
      const auto& w = want.components[c];
      const auto& g = got.components[c];
      const int scale = c == 0 ? 2 : 1;
      for (int by = scale * 1; by < scale * 2 && by < w.height_in_blocks; ++by) {
        for (int bx = 8 * scale; bx < w.width_in_blocks; ++bx) {
          const size_t at = (static_cast<size_t>(by) * w.width_in_blocks + bx) * 64;
          ASSERT_TRUE(std::equal(&g.blocks[at], &g.blocks[at + 64], &w.blocks[at]))
              << "component " << c << " block " << by << "," << bx;
        }
      }
    }
  }
}

// Region and scan-mode flavours refuse positions without a table, past the
// image, or with a record that was never marked valid.
TEST(ProgressiveDecode, RegionFlavourRefusesMissingRecords) {
  EncodeSpec spec = progressive_spec(64, 32, JpegColor::kGray, {{1, 1}});
  spec.scans = deep_script_gray();
  const Bytes jpeg = zv::test::encode_jpeg(spec);
  ProgressiveDecoder d;
  ASSERT_EQ(zv::jpeg::kEngineOk, d.open(jpeg, ScanInput::kMemory));
  KIVOJ_DecoderInfo* s = d.state();
  ASSERT_EQ(zv::jpeg::kMcuOk, KIVOJ_LoadScanInfo(s, s->scan_snapshots[0]));
  int16_t block[64] = {};
  int16_t* blocks[10] = {block};
  s->region_map.interval = 4;
  s->current_mcu_col = 0;
  s->midpoint_row_counter = 0;
  s->region_map.scan = 0;
  EXPECT_EQ(0, KIVOJ_ProgDecodeMcu_DCRegion(s, blocks));  // no table
  EXPECT_EQ(0, KIVOJ_ProgDecodeMcu_DCScan(s, blocks));
  d.make_record_tables(4);
  s->region_map.scan = 0;
  EXPECT_EQ(0, KIVOJ_ProgDecodeMcu_DCRegion(s, blocks));  // record not valid
  s->midpoint_row_counter = s->total_imcu_rows;
  EXPECT_EQ(0, KIVOJ_ProgDecodeMcu_DCScan(s, blocks));  // past the image
  s->region_map.scan = zv::jpeg::kMaxScans;
  s->midpoint_row_counter = 0;
  EXPECT_EQ(0, KIVOJ_ProgDecodeMcuRefine_ACRegion(s, blocks));
  d.drop_record_tables();
}

// EOB runs over several MCUs travel in the scan's snapshot from one iMCU row
// to the next; scans decoded one after the other (each over every row) give
// the same coefficients as the row-by-row order.
TEST(ProgressiveDecode, EobRunCarriedAcrossRows) {
  // One block column: blocks 0-3 are flat (one EOB run over four MCUs), every
  // fifth block is textured.
  const int w = 8, h = 8 * 12;
  Bytes px(static_cast<size_t>(w) * h);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const int block = y / 8;
      const bool textured = block % 5 == 4;
      px[static_cast<size_t>(y) * w + x] =
          static_cast<uint8_t>(textured ? ((x * 37 + y * 11) & 0xFF) : 40 + block * 10);
    }
  }
  EncodeSpec spec = progressive_spec(w, h, JpegColor::kGray, {{1, 1}}, 0, 100);
  spec.scans = {{{0}, 0, 0, 0, 1},
                {{0}, 1, 63, 0, 2},
                {{0}, 0, 0, 1, 0},
                {{0}, 1, 63, 2, 1},
                {{0}, 1, 63, 1, 0}};
  spec.optimize_coding = true;
  const Bytes jpeg = zv::test::encode_jpeg(spec, px);
  const Coefficients want = zv::test::read_coefficients(jpeg);
  ProgressiveDecoder d;
  ASSERT_EQ(zv::jpeg::kEngineOk, d.open(jpeg, ScanInput::kMemory));
  KIVOJ_DecoderInfo* s = d.state();
  Coefficients got;
  d.clear(&got);
  for (uint32_t scan = 0; scan < d.scans(); ++scan) {
    for (uint32_t row = 0; row < s->total_imcu_rows; ++row) {
      if (scan == 1 && row >= 1 && row <= 3) {
        ASSERT_EQ(zv::jpeg::kMcuOk, KIVOJ_LoadScanInfo(s, s->scan_snapshots[1]));
        EXPECT_EQ(4u - row, s->eob_run) << row;  // blocks 1..3 lie inside the run
      }
      EXPECT_TRUE(all_ok(d.decode_scan_row(scan, row, &got)));
    }
  }
  EXPECT_EQ("", compare(want, got));
}

// Snapshot operations: fewer scan components than the frame leave zeroed
// records; a null snapshot is ignored by save and refused by load; a load
// brings back the bit buffer and repoints the window at the saved offset.
TEST(ScanSnapshot, RecordsAndResumes) {
  EncodeSpec spec = progressive_spec(40, 24, JpegColor::kYCbCr, k420);
  spec.scans = split_script_ycc();
  const Bytes jpeg = zv::test::encode_jpeg(spec);
  ProgressiveDecoder d;
  ASSERT_EQ(zv::jpeg::kEngineOk, d.open(jpeg, ScanInput::kMemory));
  KIVOJ_DecoderInfo* s = d.state();
  const KIVOJ_ScanSnapshot* first = s->scan_snapshots[0];
  EXPECT_EQ(1u, first->comps_in_scan);
  EXPECT_EQ(1u, first->comp[0].component_index);
  EXPECT_EQ(1u, first->mcu_membership[0]);  // the predictor of frame component 1
  const KIVOJ_ComponentInfo zero{};
  EXPECT_EQ(0, std::memcmp(&zero, &first->comp[1], sizeof(zero)));
  KIVOJ_SaveScanInfo(s, nullptr);
  EXPECT_EQ(zv::jpeg::kMcuFail, KIVOJ_LoadScanInfo(s, nullptr));

  // Luma DC scan (scan 1): decode one iMCU row, then check that the saved
  // position points past the bytes held in the bit buffer.
  Coefficients got;
  d.clear(&got);
  d.decode_scan_row(1, 0, &got);
  const KIVOJ_ScanSnapshot* luma = s->scan_snapshots[1];
  EXPECT_GT(luma->stream_offset, 0u);
  ASSERT_EQ(zv::jpeg::kMcuOk, KIVOJ_LoadScanInfo(s, s->scan_snapshots[1]));
  EXPECT_EQ(luma->entropy.bits_left, s->entropy->bits_left);
  EXPECT_EQ(luma->entropy.bit_buffer, s->entropy->bit_buffer);
  EXPECT_EQ(&s->scan_snapshots[1]->comp[0], s->cur_comp_info[0]);
  EXPECT_EQ(s->window_buffer, s->stream_window->buffer);
  EXPECT_EQ(luma->stream_offset,
            static_cast<uint32_t>(s->input_source->position - s->stream_window->available));
  // The first scan held one component: loading it refreshes that frame
  // component's scan fields.
  s->comp_info[1].mcu_width = 7;
  ASSERT_EQ(zv::jpeg::kMcuOk, KIVOJ_LoadScanInfo(s, s->scan_snapshots[0]));
  EXPECT_EQ(1u, s->comp_info[1].mcu_width);
}

}  // namespace
