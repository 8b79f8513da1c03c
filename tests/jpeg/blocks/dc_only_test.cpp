// DC-only decoding at 1/16, 1/32 and 1/64 against a coefficient-level
// reference: libjpeg-turbo's quantised DC coefficients through the 1 x 1
// IDCT formula, picked by each decoder's row and column rule. The decoders
// run on a state made by KIVOJ_Initialize, driven iMCU row by iMCU row as
// the reduced-scale dispatcher and the row loop drive them. Also windows
// starting inside the image and damaged data near and far from the bottom.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "frame/dec_info.h"
#include "frame/os_wrappers.h"
#include "jpeg/decoder/blocks/dc_only.h"
#include "jpeg/decoder/blocks/idct_kernels.h"
#include "jpeg/decoder/blocks/scaled_rows.h"
#include "jpeg/decoder/engine/decoder_state.h"
#include "jpeg/decoder/engine/engine_results.h"
#include "jpeg/decoder/engine/scan_setup.h"
#include "frame/stream_window.h"
#include "platform/log_capture.h"
#include "tests/jpeg/scan_decoder.h"
#include "tests/jpeg/state_fixture.h"
#include "tests/oracle/jpeg_oracle.h"
#include "zorvi/kivoj_engine.h"
#include "zorvi/kivoj_idct.h"
#include "zorvi/zorvikivo.h"

namespace {

using zv::test::Bytes;
using zv::test::Coefficients;
using zv::test::JpegColor;
using zv::test::scan_bounds;
using zv::test::spec_of;

using Row = std::vector<uint8_t>;  // components one after another, `width` samples each

// The 1 x 1 IDCT of a quantised DC coefficient: its mean, level-shifted and
// clamped.
uint8_t reference_sample(int q0, int dc) {
  const int v = q0 * dc + 4;
  const int mean = v >= 0 ? v / 8 : -((-v + 7) / 8);
  return static_cast<uint8_t>(std::min(255, std::max(0, mean + 128)));
}

int dc_of(const Coefficients& c, int comp, int row, int col) {
  const auto& k = c.components[static_cast<size_t>(comp)];
  return k.blocks[(static_cast<size_t>(row) * k.width_in_blocks + col) * 64];
}

uint8_t sample_of(const Coefficients& c, int comp, int row, int col) {
  const int q0 = c.quant[c.components[static_cast<size_t>(comp)].quant_table][0];
  return reference_sample(q0, dc_of(c, comp, row, col));
}

// What one decoder call produced: its result, the current row at entry, and
// the rows it wrote (none for a skipped row).
struct Call {
  int result;
  uint32_t row;
  std::vector<Row> rows;
};

struct DcRun {
  std::vector<Call> calls;
  uint32_t span_height = 0;
  uint32_t scale_code = 0;
  std::vector<std::string> log;
};

constexpr uint8_t kUnwritten = 0xA5;

// Decodes `jpeg` at 1/`denom` with `decoder`, emulating the dispatcher (iMCU
// row counters, coefficient controller reset) and the row loop (one output
// row per call that was not skipped).
DcRun run_decoder(const Bytes& jpeg, int denom, KIVOJ_ImcuRowFn decoder, int window_y = 0,
                  void (*prepare)(KIVOJ_DecoderInfo*) = nullptr) {
  DcRun out;
  const auto size = zv::test::frame_size(jpeg);
  // The height decides the scale (a request one column narrower than the
  // scaled width).
  const auto rounded = [denom](uint32_t v) {
    return static_cast<uint32_t>((2 * v + denom) / (2 * denom));
  };
  zv::test::StateRequest request;
  request.width = std::max(1u, rounded(size.first) - 1);
  request.height = rounded(size.second);
  zv::test::DecoderFixture f(jpeg, request);
  KIVOJ_DecoderInfo* s = f.state();
  DecInfo* info = f.info();
  if (s != nullptr) {
    out.span_height = s->span_height;
    out.scale_code = s->scale_code;
    info->region.y = window_y;
    if (prepare != nullptr) prepare(s);
    const int comps = s->component_count;
    std::vector<std::vector<uint8_t>> planes(static_cast<size_t>(comps));
    std::vector<std::vector<uint8_t*>> rows(static_cast<size_t>(comps));
    std::vector<uint8_t**> output(static_cast<size_t>(comps));
    const uint32_t width = 1024, height = 8;
    for (int i = 0; i < comps; ++i) {
      planes[i].resize(width * height);
      for (uint32_t r = 0; r < height; ++r) rows[i].push_back(planes[i].data() + r * width);
      output[i] = rows[i].data();
    }
    zv::platform::log_capture_begin();
    for (uint32_t guard = 0; guard < 10000; ++guard) {
      for (auto& p : planes) std::fill(p.begin(), p.end(), kUnwritten);
      Call call{0, s->current_row, {}};
      const uint32_t input_row = s->input_imcu_row;
      call.result = decoder(s, output.data());
      const bool skipped = s->upsample_skip != 0;
      // The dispatcher's 101 after the last iMCU row still decoded it.
      const bool decoded =
          call.result == zv::jpeg::kRowDone ||
          (decoder == KIVOJ_DecodeSingleiMcu_resize && s->input_imcu_row != input_row);
      if (decoded && !skipped) {
        // Every row the luma component wrote: one for the sampling decoders,
        // a block row per block of the MCU height otherwise.
        const KIVOJ_ImcuRowFn used =
            decoder == KIVOJ_DecodeSingleiMcu_resize ? s->dc_only_decoder : decoder;
        const bool one_row =
            used != nullptr && used != KIVOJ_DecodeSingleiMcuResizeMore16 && s->scale_code > 3;
        const uint32_t block_rows = s->scale_code <= 3 ? 8u >> s->scale_code : 1;
        const uint32_t luma_rows = one_row ? 1 : s->cur_comp_info[0]->mcu_height * block_rows;
        for (uint32_t r = 0; r < luma_rows; ++r) {
          Row row;
          for (int i = 0; i < comps; ++i) {
            row.insert(row.end(), planes[i].begin() + r * width,
                       planes[i].begin() + (r + 1) * width);
          }
          call.rows.push_back(row);
        }
      }
      if (skipped) {
        EXPECT_EQ(static_cast<uint16_t>(call.row - 1), s->current_row);
      }
      out.calls.push_back(call);
      if (decoder == KIVOJ_DecodeSingleiMcu_resize) {
        // The dispatcher finishes the row itself.
        if (call.result != zv::jpeg::kRowDone && call.result != zv::jpeg::kRowStop) break;
      } else {
        if (call.result != zv::jpeg::kRowDone) break;
        s->input_imcu_row += 1;
        s->output_imcu_row += 1;
        if (s->input_imcu_row >= s->total_imcu_rows) break;
        KIVOJ_SetupiMcu(s);
      }
      s->main->imcu_rows_done += 1;
      if (call.result == zv::jpeg::kRowStop) break;
      // The row loop adds the rows produced; a skipped row was taken back by one.
      s->current_row = static_cast<uint16_t>(s->current_row + (skipped ? 1 : call.rows.size()));
      if (s->current_row >= s->span_height) break;
    }
    for (const auto& line : zv::platform::log_capture_end()) out.log.push_back(line.text);
  }
  return out;
}

// Reference rows of a sampling decoder: (row rule, column rule) as the
// decoder table gives them, with k = scale code - 3.
struct Layout {
  const char* name;
  std::vector<std::pair<int, int>> sampling;
  KIVOJ_ImcuRowFn decoder;
  int row_less;
  bool row_mid;
  int col_less;
  bool luma_pair;
};

std::vector<Row> reference_sampled(const Coefficients& c, const Layout& l, int k,
                                   uint32_t mcus_per_row, uint32_t imcu_rows, size_t width) {
  std::vector<Row> rows;
  const int period = 1 << (k - l.row_less);
  const int phase = l.row_mid ? period / 2 : 0;
  const int col_shift = k - l.col_less;
  const int hy = c.components[0].h, vy = c.components[0].v;
  for (uint32_t d = 0; d < imcu_rows; ++d) {
    const int in_period = static_cast<int>(d % period);
    // The last iMCU row stands in for its group when the group has no
    // sampled row.
    if (in_period != phase && !(d + 1 == imcu_rows && in_period < phase)) continue;
    Row row(3 * width, kUnwritten);
    for (uint32_t col = 0; col < mcus_per_row; ++col) {
      if (col % (1u << col_shift) != 0) continue;
      const size_t x = col >> col_shift;
      const int by = static_cast<int>(d) * vy, bx = static_cast<int>(col) * hy;
      int luma = sample_of(c, 0, by, bx);
      if (l.luma_pair) {
        // A block right of the image repeats the DC of the last real one.
        const int next = std::min(bx + 1, c.components[0].width_in_blocks - 1);
        luma = (luma + sample_of(c, 0, by, next)) >> 1;
      }
      row[x] = static_cast<uint8_t>(luma);
      row[width + x] = sample_of(c, 1, static_cast<int>(d), static_cast<int>(col));
      row[2 * width + x] = sample_of(c, 2, static_cast<int>(d), static_cast<int>(col));
    }
    rows.push_back(row);
  }
  return rows;
}

// Reference rows of the general decoder: call j samples iMCU row j x 2^k;
// block (r, x) of MCU column c (c a multiple of 2^k) lands at row r, column
// (c >> k) x H + x of its component.
std::vector<Row> reference_general(const Coefficients& c, int k, uint32_t mcus_per_row,
                                   uint32_t imcu_rows, size_t width) {
  std::vector<Row> rows;
  const int comps = static_cast<int>(c.components.size());
  const int vmax = c.components[0].v;  // the first component has the largest factors here
  for (uint32_t d = 0; d < imcu_rows; d += 1u << k) {
    for (int r = 0; r < vmax; ++r) {
      Row row(static_cast<size_t>(comps) * width, kUnwritten);
      for (int i = 0; i < comps; ++i) {
        const auto& comp = c.components[static_cast<size_t>(i)];
        if (r >= comp.v) continue;
        for (uint32_t col = 0; col < mcus_per_row; col += 1u << k) {
          for (int bx = 0; bx < comp.h; ++bx) {
            const int gx = static_cast<int>(col) * comp.h + bx;
            const int gy = static_cast<int>(d) * comp.v + r;
            if (gx >= comp.width_in_blocks || gy >= comp.height_in_blocks) continue;
            row[i * width + (col >> k) * comp.h + bx] = sample_of(c, i, gy, gx);
          }
        }
      }
      rows.push_back(row);
    }
  }
  return rows;
}

std::vector<Row> produced(const DcRun& run) {
  std::vector<Row> rows;
  for (const Call& call : run.calls) rows.insert(rows.end(), call.rows.begin(), call.rows.end());
  return rows;
}

// First difference as "row r component i column x: want a got b".
std::string first_difference(const std::vector<Row>& want, const std::vector<Row>& got,
                             size_t width) {
  if (want.size() != got.size()) {
    return "rows: want " + std::to_string(want.size()) + " got " + std::to_string(got.size());
  }
  for (size_t r = 0; r < want.size(); ++r) {
    for (size_t i = 0; i < want[r].size(); ++i) {
      if (want[r][i] != got[r][i]) {
        return "row " + std::to_string(r) + " component " + std::to_string(i / width) + " column " +
               std::to_string(i % width) + ": want " + std::to_string(want[r][i]) + " got " +
               std::to_string(got[r][i]);
      }
    }
  }
  return "";
}

constexpr size_t kWidth = 1024;

const Layout kLayouts[] = {
    {"444", {{1, 1}, {1, 1}, {1, 1}}, KIVOJ_DecodeSingleiMcuResize16_YUV444, 0, true, 0, false},
    {"420", {{2, 2}, {1, 1}, {1, 1}}, KIVOJ_DecodeSingleiMcuResize16_YUV420, 1, false, 1, false},
    {"422 (1,2)",
     {{1, 2}, {1, 1}, {1, 1}},
     KIVOJ_DecodeSingleiMcuResize16_YUV422H1V2,
     1,
     false,
     0,
     false},
    {"422 (2,1)",
     {{2, 1}, {1, 1}, {1, 1}},
     KIVOJ_DecodeSingleiMcuResize16_YUV422H2V1,
     0,
     false,
     1,
     true},
};

TEST(DcOnlyDecode, SamplingDecodersEqualCoefficientReference) {
  struct Size {
    int w, h;
  };
  for (const Layout& l : kLayouts) {
    for (const Size& size : {Size{333, 277}, Size{520, 136}}) {
      for (int restart : {0, 3}) {
        const Bytes jpeg = zv::test::encode_jpeg(
            spec_of(size.w, size.h, JpegColor::kYCbCr, l.sampling, restart, 92));
        const Coefficients c = zv::test::read_coefficients(jpeg);
        for (int denom : {16, 32, 64}) {
          SCOPED_TRACE(std::string(l.name) + " " + std::to_string(size.w) + "x" +
                       std::to_string(size.h) + " restart " + std::to_string(restart) + " 1/" +
                       std::to_string(denom));
          const DcRun run = run_decoder(jpeg, denom, l.decoder);
          ASSERT_FALSE(run.calls.empty());
          const int k = denom == 16 ? 1 : denom == 32 ? 2 : 3;
          ASSERT_EQ(static_cast<uint32_t>(k + 3), run.scale_code);
          const uint32_t mcu_w = 8 * l.sampling[0].first, mcu_h = 8 * l.sampling[0].second;
          const uint32_t mcus = (size.w + mcu_w - 1) / mcu_w;
          const uint32_t imcu_rows = static_cast<uint32_t>(run.calls.size());
          for (const Call& call : run.calls) EXPECT_EQ(zv::jpeg::kRowDone, call.result);
          EXPECT_EQ("", first_difference(reference_sampled(c, l, k, mcus, imcu_rows, kWidth),
                                         produced(run), kWidth));
          EXPECT_LE(imcu_rows, (size.h + mcu_h - 1) / mcu_h);
        }
      }
    }
  }
}

TEST(DcOnlyDecode, GeneralDecoderEqualsCoefficientReference) {
  struct Case {
    const char* name;
    JpegColor color;
    std::vector<std::pair<int, int>> sampling;
    int w, h;
  };
  const std::vector<Case> cases = {
      {"gray", JpegColor::kGray, {{1, 1}}, 301, 203},
      {"422 in 2x2", JpegColor::kYCbCr, {{2, 2}, {1, 2}, {1, 2}}, 320, 256},
      {"420 in whole MCUs", JpegColor::kYCbCr, {{2, 2}, {1, 1}, {1, 1}}, 320, 256},
  };
  for (const Case& cs : cases) {
    const Bytes jpeg = zv::test::encode_jpeg(spec_of(cs.w, cs.h, cs.color, cs.sampling, 0, 90));
    const Coefficients c = zv::test::read_coefficients(jpeg);
    for (int denom : {16, 32, 64}) {
      SCOPED_TRACE(std::string(cs.name) + " 1/" + std::to_string(denom));
      const DcRun run = run_decoder(jpeg, denom, KIVOJ_DecodeSingleiMcuResizeMore16);
      ASSERT_FALSE(run.calls.empty());
      const int k = denom == 16 ? 1 : denom == 32 ? 2 : 3;
      ASSERT_EQ(static_cast<uint32_t>(k + 3), run.scale_code);
      const uint32_t mcu_w = 8 * cs.sampling[0].first, mcu_h = 8 * cs.sampling[0].second;
      const uint32_t mcus = (cs.w + mcu_w - 1) / mcu_w;
      const uint32_t imcu_rows = (cs.h + mcu_h - 1) / mcu_h;
      for (const Call& call : run.calls) EXPECT_EQ(zv::jpeg::kRowDone, call.result);
      // Each call consumed 2^k iMCU rows; the rows past the scaled height
      // (rounded) are not asked for.
      std::vector<Row> want = reference_general(c, k, mcus, imcu_rows, kWidth);
      if (want.size() > run.span_height) want.resize(run.span_height);
      EXPECT_EQ("", first_difference(want, produced(run), kWidth));
    }
  }
}

// A window starting inside the image: the rows from its top on are the rows
// of the whole-image decode at the same output rows.
TEST(DcOnlyDecode, WindowTopKeepsRowsInPlace) {
  for (const Layout& l : kLayouts) {
    const Bytes jpeg =
        zv::test::encode_jpeg(spec_of(256, 1100, JpegColor::kYCbCr, l.sampling, 0, 90));
    for (int denom : {16, 32}) {
      SCOPED_TRACE(std::string(l.name) + " 1/" + std::to_string(denom));
      const DcRun whole = run_decoder(jpeg, denom, l.decoder);
      std::map<uint32_t, Row> by_row;
      for (const Call& call : whole.calls) {
        if (!call.rows.empty()) by_row[call.row] = call.rows[0];
      }
      const int window_y = 40 / (denom / 16);
      const int mcu_h = 8 * l.sampling[0].second;
      const int threshold = window_y - window_y % mcu_h;
      const DcRun part = run_decoder(jpeg, denom, l.decoder, window_y);
      int compared = 0;
      for (const Call& call : part.calls) {
        ASSERT_EQ(zv::jpeg::kRowDone, call.result);
        if (call.rows.empty()) continue;
        const Row& r = call.rows[0];
        if (std::all_of(r.begin(), r.begin() + kWidth, [](uint8_t v) { return v == kUnwritten; })) {
          EXPECT_LT(call.row, static_cast<uint32_t>(threshold));  // above the window
          continue;
        }
        EXPECT_GE(call.row, static_cast<uint32_t>(threshold));
        ASSERT_EQ(1u, by_row.count(call.row)) << call.row;
        EXPECT_EQ(by_row[call.row], call.rows[0]) << "row " << call.row;
        ++compared;
      }
      EXPECT_GT(compared, 10);
    }
  }
}

// Damage: within the last rows of the image the failed MCUs become flat and
// every row is still produced; higher up the decode fails with 102 and the
// log line.
TEST(DcOnlyDecode, DamageNearAndFarFromTheBottom) {
  const Bytes good =
      zv::test::encode_jpeg(spec_of(320, 480, JpegColor::kYCbCr, kLayouts[1].sampling, 0, 90));
  size_t start, end;
  scan_bounds(good, &start, &end);
  const DcRun whole = run_decoder(good, 16, KIVOJ_DecodeSingleiMcuResize16_YUV420);
  const size_t span = whole.span_height;
  ASSERT_GT(span, 20u);
  ASSERT_EQ(span, produced(whole).size());
  struct Case {
    double cut;  // share of the scan kept
    bool fails;
  };
  for (const Case& cs : {Case{0.85, false}, Case{0.2, true}}) {
    SCOPED_TRACE(cs.cut);
    Bytes bad(good.begin(), good.begin() + static_cast<long>(start + (end - start) * cs.cut));
    bad.push_back(0xFF);
    bad.push_back(0xD9);
    for (KIVOJ_ImcuRowFn decoder :
         {KIVOJ_DecodeSingleiMcuResize16_YUV420, KIVOJ_DecodeSingleiMcuResizeMore16}) {
      const DcRun run = run_decoder(bad, 16, decoder);
      ASSERT_FALSE(run.calls.empty());
      if (cs.fails) {
        EXPECT_EQ(zv::jpeg::kRowCorrupt, run.calls.back().result);
        ASSERT_EQ(1u, run.log.size());
        EXPECT_EQ("KIVOJ_DecodeSingleiMcu_resize : KIVOJ_DecodeMcu_Nto1 fail", run.log[0]);
      } else {
        for (const Call& call : run.calls) EXPECT_EQ(zv::jpeg::kRowDone, call.result);
        const std::vector<Row> rows = produced(run);
        // (The general decoder writes both luma rows of its last call.)
        ASSERT_GE(rows.size(), span);
        // The last rows are flat grey (damaged).
        EXPECT_EQ(128, rows[span - 1][0]);
        EXPECT_EQ(128, rows[span - 1][kWidth]);
        EXPECT_NE(rows[0], rows[span - 1]);
        EXPECT_TRUE(run.log.empty());
      }
    }
  }
}

// The dispatcher picks the DC-only decoder of the sampling once and finishes
// each row: the output equals the direct runs.
TEST(DcOnlyDecode, DispatcherChoosesTheDecoder) {
  for (const Layout& l : kLayouts) {
    const Bytes jpeg =
        zv::test::encode_jpeg(spec_of(333, 277, JpegColor::kYCbCr, l.sampling, 0, 90));
    SCOPED_TRACE(l.name);
    const DcRun direct = run_decoder(jpeg, 32, l.decoder);
    const DcRun dispatched = run_decoder(jpeg, 32, KIVOJ_DecodeSingleiMcu_resize);
    EXPECT_EQ("", first_difference(produced(direct), produced(dispatched), kWidth));
  }
  const Bytes gray = zv::test::encode_jpeg(spec_of(301, 203, JpegColor::kGray, {{1, 1}}, 0, 90));
  EXPECT_EQ(
      "", first_difference(produced(run_decoder(gray, 16, KIVOJ_DecodeSingleiMcuResizeMore16)),
                           produced(run_decoder(gray, 16, KIVOJ_DecodeSingleiMcu_resize)), kWidth));
}

// At 1/8 every block gives its DC sample, which is libjpeg-turbo's 1 x 1
// IDCT: the luma plane equals its scale_denom = 8 decode. (Its subsampled
// chroma goes through a larger IDCT there, so only 4:4:4 chroma is
// compared.)
TEST(ScaledRowDecode, EighthEqualsLibjpeg) {
  struct Case {
    const char* name;
    JpegColor color;
    std::vector<std::pair<int, int>> sampling;
    int w, h, restart;
  };
  const std::vector<Case> cases = {
      {"gray odd", JpegColor::kGray, {{1, 1}}, 301, 203, 0},
      {"gray restart 5", JpegColor::kGray, {{1, 1}}, 157, 95, 5},
      {"420", JpegColor::kYCbCr, {{2, 2}, {1, 1}, {1, 1}}, 320, 240, 0},
      {"422 restart 4", JpegColor::kYCbCr, {{2, 1}, {1, 1}, {1, 1}}, 256, 104, 4},
      {"444", JpegColor::kYCbCr, {{1, 1}, {1, 1}, {1, 1}}, 200, 96, 0},
  };
  for (const Case& cs : cases) {
    SCOPED_TRACE(cs.name);
    const Bytes jpeg =
        zv::test::encode_jpeg(spec_of(cs.w, cs.h, cs.color, cs.sampling, cs.restart, 90));
    zv::test::DecodeSpec spec;
    spec.out =
        cs.color == JpegColor::kGray ? zv::test::DecodeOut::kGray : zv::test::DecodeOut::kYCbCr;
    spec.scale_denom = 8;
    const zv::test::DecodedImage want = zv::test::decode_jpeg(jpeg, spec);
    ASSERT_TRUE(want.ok);
    const DcRun run = run_decoder(jpeg, 8, KIVOJ_DecodeSingleiMcu_resize);
    ASSERT_EQ(3u, run.scale_code);
    const std::vector<Row> rows = produced(run);
    ASSERT_GE(rows.size(), std::min<size_t>(run.span_height, static_cast<size_t>(want.height)));
    const bool chroma = cs.color != JpegColor::kGray && cs.sampling[0].first == 1;
    const int comps = chroma ? 3 : 1;
    for (size_t y = 0; y < std::min(rows.size(), static_cast<size_t>(want.height)); ++y) {
      for (int x = 0; x < want.width; ++x) {
        for (int i = 0; i < comps; ++i) {
          const uint8_t expect = want.pixels[(y * want.width + x) * want.channels + i];
          ASSERT_EQ(expect, rows[y][i * kWidth + x])
              << "row " << y << " column " << x << " component " << i;
        }
      }
    }
  }
}

// At 1/2 and 1/4 (gray: no one-pass mode) every block is the reduced IDCT of
// the coefficients its scale keeps, placed at its block position.
TEST(ScaledRowDecode, HalfAndQuarterPlaceMaskedBlocks) {
  // The clamp table as the decoder builds it: 256 zeros, 0..255, 384 x 255,
  // 384 zeros, 0..127; handed out at its centre.
  std::vector<uint8_t> table(1408, 0);
  uint8_t* const base = table.data() + 256;
  for (int i = 0; i < 256; ++i) base[i] = static_cast<uint8_t>(i);
  std::fill(base + 256, base + 640, 255);
  for (int i = 0; i < 128; ++i) base[1024 + i] = static_cast<uint8_t>(i);
  const Bytes jpeg = zv::test::encode_jpeg(spec_of(301, 203, JpegColor::kGray, {{1, 1}}, 0, 95));
  const Coefficients all = zv::test::read_coefficients(jpeg);
  struct Scale {
    int denom, limit, n;
    KIVOJ_IdctFn idct;
  };
  for (const Scale& sc : {Scale{2, 19, 4, KIVOJ_DoIdct_4x4}, Scale{4, 5, 2, KIVOJ_DoIdct_2x2}}) {
    SCOPED_TRACE(sc.denom);
    const Coefficients c = zv::test::masked(all, sc.limit);
    const auto& comp = c.components[0];
    std::vector<Row> want(static_cast<size_t>(comp.height_in_blocks) * sc.n,
                          Row(kWidth, kUnwritten));
    std::vector<uint16_t> quant(c.quant[comp.quant_table], c.quant[comp.quant_table] + 64);
    for (int by = 0; by < comp.height_in_blocks; ++by) {
      std::vector<uint8_t*> rows;
      for (int r = 0; r < sc.n; ++r)
        rows.push_back(want[static_cast<size_t>(by * sc.n + r)].data());
      for (int bx = 0; bx < comp.width_in_blocks; ++bx) {
        const int16_t* block =
            &comp.blocks[(static_cast<size_t>(by) * comp.width_in_blocks + bx) * 64];
        sc.idct(base + 128, quant.data(), block, rows.data(), static_cast<uint32_t>(bx * sc.n));
      }
    }
    const DcRun run = run_decoder(jpeg, sc.denom, KIVOJ_DecodeSingleiMcu_resize);
    ASSERT_EQ(static_cast<uint32_t>(sc.denom == 2 ? 1 : 2), run.scale_code);
    std::vector<Row> got = produced(run);
    ASSERT_GE(got.size(), run.span_height);
    got.resize(run.span_height);
    want.resize(run.span_height);
    EXPECT_EQ("", first_difference(want, got, kWidth));
  }
}

// The flat 2 x 2 patch of the one-pass 1/8 rows: wherever the test says the
// 2 x 2 IDCT sees only the DC, both kernels give the shortcut's value in all
// four outputs, the 16-bit wrap of large products included; a coefficient
// the transform reads makes the test fail, one it ignores does not.
TEST(DcOnlyDecode, FlatTwoByTwoEqualsTheKernels) {
  const int16_t dcs[] = {0, 1, -1, 7, -8, 100, -100, 255, 2047, -2048, 4096, 8191, -8192, 16383,
                         -16384, 32767, -32768};
  const uint16_t quants[] = {1, 2, 3, 16, 99, 255, 1024, 4097, 32767, 32768, 65535};
  // Positions beside the DC: (position, read by the 2 x 2 transform).
  const std::pair<int, bool> others[] = {{0, true},  {1, true},   {3, true},  {7, true},
                                         {8, true},  {15, true},  {16, false}, {20, false},
                                         {27, true}, {33, false}, {42, true},  {50, false},
                                         {57, true}, {63, true}};
  for (const auto& [pos, read] : others) {
    for (int16_t dc : dcs) {
      for (uint16_t q0 : quants) {
        alignas(16) int16_t block[64] = {};
        alignas(16) uint16_t quant[64];
        std::fill_n(quant, 64, uint16_t{7});
        quant[0] = q0;
        block[0] = dc;
        if (pos != 0) block[pos] = 5;
        const bool alone = zv::jpeg::dc_alone_for_2x2(block);
        SCOPED_TRACE("position " + std::to_string(pos) + " dc " + std::to_string(dc) + " q " +
                     std::to_string(q0));
        ASSERT_EQ(alone, pos == 0 || !read);
        if (!alone) continue;
        const uint8_t want = zv::jpeg::dc_sample_2x2(quant, block);
        using Kernel = void (*)(const uint16_t*, const int16_t*, uint8_t**, uint32_t);
        for (Kernel kernel : {Kernel{zv::jpeg::idct_2x2_c}, Kernel{zv::jpeg::idct_2x2_neon}}) {
          uint8_t out[2][4] = {};
          uint8_t* rows[2] = {out[0], out[1]};
          kernel(quant, block, rows, 1);
          for (int r = 0; r < 2; ++r) {
            EXPECT_EQ(out[r][1], want);
            EXPECT_EQ(out[r][2], want);
          }
        }
      }
    }
  }
}

// The 1/8 sampling decoders, which nothing installs: every block gives
// R[((m0 x c0) >> 15) & 0x3FF] (signed 16-bit operands), luma blocks at
// their own columns and rows of the MCU, chroma at the MCU column. Their
// multiplier is a Q12 scale factor: with m0 = q0 x 4096 a sample is the
// block's mean (truncated), level-shifted. A layout they do not serve goes
// to the whole-width 1/8 decoder; any other scale is refused.
TEST(DcOnlyDecode, EighthSamplingDecodersPlaceEveryBlock) {
  struct Case {
    const char* name;
    std::vector<std::pair<int, int>> sampling;
    KIVOJ_ImcuRowFn decoder;
  };
  const Case cases[] = {
      {"422 (2,1)", {{2, 1}, {1, 1}, {1, 1}}, KIVOJ_DecodeSingleiMcuResize8to1_YUV422H2V1},
      {"420", {{2, 2}, {1, 1}, {1, 1}}, KIVOJ_DecodeSingleiMcuResize8to1_YUV420},
      {"444", {{1, 1}, {1, 1}, {1, 1}}, KIVOJ_DecodeSingleiMcuResize8to1_YUV444},
  };
  // Quality 100: every DC quantiser is 1, so m0 = 4096 fits in 16 bits.
  const auto q12 = [](KIVOJ_DecoderInfo* s) {
    for (int i = 0; i < s->comps_in_scan; ++i) s->cur_comp_info[i]->idct_multipliers[0] = 4096;
  };
  const auto sample = [](int dc) {
    const int v = (4096 * dc) >> 15;
    const int x = ((v & 0x3FF) ^ 0x200) - 0x200;
    return static_cast<uint8_t>(std::min(255, std::max(0, x + 128)));
  };
  for (const Case& cs : cases) {
    for (int restart : {0, 2}) {
      SCOPED_TRACE(std::string(cs.name) + " restart " + std::to_string(restart));
      const Bytes jpeg =
          zv::test::encode_jpeg(spec_of(203, 77, JpegColor::kYCbCr, cs.sampling, restart, 100));
      const Coefficients c = zv::test::read_coefficients(jpeg);
      ASSERT_EQ(1, c.quant[c.components[0].quant_table][0]);
      const DcRun run = run_decoder(jpeg, 8, cs.decoder, 0, q12);
      ASSERT_EQ(3u, run.scale_code);
      const int h = cs.sampling[0].first, v = cs.sampling[0].second;
      const int mcus = (203 + 8 * h - 1) / (8 * h);
      std::vector<Row> want;
      for (size_t call = 0; call < run.calls.size(); ++call) {
        EXPECT_EQ(zv::jpeg::kRowDone, run.calls[call].result);
        for (int r = 0; r < v; ++r) {
          Row row(3 * kWidth, kUnwritten);
          for (int m = 0; m < mcus; ++m) {
            const int by = static_cast<int>(call) * v + r;
            for (int bx = m * h; bx < m * h + h; ++bx) {
              if (bx < c.components[0].width_in_blocks && by < c.components[0].height_in_blocks) {
                row[bx] = sample(dc_of(c, 0, by, bx));
              }
            }
            if (r == 0) {
              row[kWidth + m] = sample(dc_of(c, 1, static_cast<int>(call), m));
              row[2 * kWidth + m] = sample(dc_of(c, 2, static_cast<int>(call), m));
            }
          }
          want.push_back(row);
        }
      }
      EXPECT_EQ("", first_difference(want, produced(run), kWidth));
    }
  }
  // 4:1:1 has no 1/8 sampling layout: the whole-width 1/8 decoder serves it.
  const Bytes other =
      zv::test::encode_jpeg(spec_of(203, 77, JpegColor::kYCbCr, {{4, 1}, {1, 1}, {1, 1}}, 0, 90));
  const std::vector<Row> whole_width =
      produced(run_decoder(other, 8, KIVOJ_DecodeSingleiMcuResize8to1));
  ASSERT_FALSE(whole_width.empty());
  EXPECT_EQ(
      "", first_difference(whole_width,
                           produced(run_decoder(other, 8, KIVOJ_DecodeSingleiMcuResize8to1_YUV420)),
                           kWidth));
  const DcRun wrong_scale = run_decoder(other, 16, KIVOJ_DecodeSingleiMcuResize8to1_YUV444);
  ASSERT_FALSE(wrong_scale.calls.empty());
  EXPECT_EQ(zv::jpeg::kEngineError, wrong_scale.calls[0].result);
}

}  // namespace
