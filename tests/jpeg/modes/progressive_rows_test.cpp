// End-to-end progressive decode: decoder creation, the scan walk (one
// snapshot per scan), the progressive row controllers driven by a small row
// loop as the decode drivers run it, the progressive iMCU-row decoder and
// IDCT pass, upsampling and the colour stage. Oracles: libjpeg-turbo's
// accurate integer decode (fancy upsampling off, YCbCr output through the
// colour formula) and, for lossless progressive copies of baseline files,
// our own decode of the baseline original. Also the memory bound (one iMCU
// row of coefficients), the scan limit, truncated and damaged files, and the
// check function.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "frame/dec_info.h"
#include "frame/os_wrappers.h"
#include "jpeg/decoder/blocks/imcu_progressive.h"
#include "jpeg/decoder/engine/decoder_state.h"
#include "jpeg/decoder/engine/engine_results.h"
#include "jpeg/decoder/engine/entropy_state.h"
#include "jpeg/decoder/modes/row_controller.h"
#include "jpeg/decoder/engine/scan_snapshot.h"
#include "frame/stream_window.h"
#include "jpeg/decoder/modes/progressive_walk.h"
#include "platform/simd_dispatch.h"
#include "tests/jpeg/color_reference.h"
#include "tests/jpeg/decode_fixtures.h"
#include "tests/jpeg/state_fixture.h"
#include "tests/jpeg/scan_decoder.h"
#include "tests/oracle/jpeg_oracle.h"
#include "zorvi/kivoj_engine.h"
#include "zorvi/kivoj_rows.h"
#include "zorvi/zorvikivo.h"

namespace {

using zv::test::Bytes;
using zv::test::EncodeSpec;
using zv::test::JpegColor;
using zv::test::ScanSpec;
using zv::test::deep_script_gray;
using zv::test::deep_script_ycc;
using zv::test::scan_data;
using zv::test::split_script_ycc;
using zv::test::SamplePlanes;

constexpr uint32_t kRgba = 7;

using Factors = std::vector<std::pair<int, int>>;
const Factors k420 = {{2, 2}, {1, 1}, {1, 1}};
const Factors k422 = {{2, 1}, {1, 1}, {1, 1}};
const Factors k444 = {{1, 1}, {1, 1}, {1, 1}};
const Factors kGray = {{1, 1}};

enum class Input { kMemory, kFile };

struct Result {
  bool created = false;
  int walk = 0;        // result of the scan walk
  int result = 0;      // 200 finished, 201 failed
  int last = 0;        // last controller result
  uint32_t rows = 0;   // current row at the end
  uint32_t scans = 0;  // scans walked
  uint32_t coef_bytes = 0;
  uint32_t width = 0, height = 0;  // output size
  std::vector<uint8_t> canvas;
};

struct Request {
  uint32_t scale_denom = 1;  // 1, 2, 4, 8
  Input input = Input::kMemory;
  ZORVIKIVO_CheckCallback check = nullptr;
  bool progressive = true;   // false: the sequential 1/1 controller (baseline originals)
};

// The row loop of the decode drivers around the progressive row controllers.
Result decode(const Bytes& jpeg, const Request& req, uint32_t image_w, uint32_t image_h) {
  Result out;
  zv::test::TempDir dir;
  zv::test::StateRequest r;
  r.width = (image_w + req.scale_denom - 1) / req.scale_denom;
  r.height = (image_h + req.scale_denom - 1) / req.scale_denom;
  r.format = kRgba;
  r.check = req.check;
  if (req.input != Input::kMemory) r.path = dir.write("p.jpg", jpeg);
  out.width = r.width;
  out.height = r.height;
  zv::test::DecoderFixture f(jpeg, r);
  KIVOJ_DecoderInfo* state = f.state();
  if (state != nullptr) {
    out.created = true;
    auto controller = KIVOJ_ProcessData;
    if (req.progressive) {
      out.walk = zv::jpeg::walk_progressive_scans(state);
      out.scans = state->scan_index;
      out.coef_bytes = state->prog_coef_rows_size;
      controller = state->scale_code == 0 ? KIVOJ_ProgProcessData : KIVOJ_ProgProcessData_resize;
    }
    const bool walked = !req.progressive || out.walk == zv::jpeg::kEngineOk;
    out.last = walked ? zv::test::pull_rows(state, controller) : int{zv::jpeg::kEngineError};
    out.result = out.last == zv::jpeg::kEngineError ? zv::jpeg::kEngineError : zv::jpeg::kEngineOk;
    out.rows = state->current_row;
  }
  out.canvas = f.canvas();
  return out;
}

// libjpeg-turbo's samples (chroma replicated) at 1/denom, as full-width planes.
SamplePlanes reference_planes(const Bytes& jpeg, bool gray, uint32_t denom, uint32_t* w,
                              uint32_t* h) {
  int iw = 0, ih = 0;
  SamplePlanes s = zv::test::reference_planes(jpeg, gray, static_cast<int>(denom), &iw, &ih);
  *w = static_cast<uint32_t>(iw);
  *h = static_cast<uint32_t>(ih);
  return s;
}

EncodeSpec progressive_spec(int w, int h, JpegColor color, Factors sampling, int restart = 0,
                            int quality = 90, std::vector<ScanSpec> scans = {}) {
  EncodeSpec s = zv::test::spec_of(w, h, color, std::move(sampling), restart, quality);
  s.progressive = true;
  s.scans = std::move(scans);
  return s;
}

struct Case {
  std::string name;
  Bytes jpeg;
  bool gray;
  Bytes baseline;  // the original of a lossless progressive copy, else empty
};

std::vector<Case> cases() {
  std::vector<Case> out;
  auto add = [&out](const char* name, const EncodeSpec& spec) {
    out.push_back({name, zv::test::encode_jpeg(spec), spec.color == JpegColor::kGray, {}});
  };
  add("default_420_odd", progressive_spec(77, 53, JpegColor::kYCbCr, k420));
  add("default_444", progressive_spec(40, 36, JpegColor::kYCbCr, k444));
  add("default_422_restart5", progressive_spec(90, 41, JpegColor::kYCbCr, k422, 5));
  add("default_gray_odd", progressive_spec(61, 47, JpegColor::kGray, kGray));
  add("deep_420_odd", progressive_spec(83, 61, JpegColor::kYCbCr, k420, 0, 90, deep_script_ycc()));
  add("deep_444_restart3", progressive_spec(50, 42, JpegColor::kYCbCr, k444, 3, 90, deep_script_ycc()));
  add("deep_420_restart7", progressive_spec(99, 70, JpegColor::kYCbCr, k420, 7, 95, deep_script_ycc()));
  add("split_420_chroma_first",
      progressive_spec(70, 50, JpegColor::kYCbCr, k420, 0, 90, split_script_ycc()));
  add("split_420_restart2", progressive_spec(70, 50, JpegColor::kYCbCr, k420, 2, 90, split_script_ycc()));
  add("deep_gray_restart1", progressive_spec(45, 37, JpegColor::kGray, kGray, 1, 90, deep_script_gray()));
  // Lossless progressive copies of baseline files.
  auto copy = [&out](const char* name, EncodeSpec spec, bool optimise, int restart) {
    spec.progressive = false;
    spec.scans.clear();
    const Bytes base = zv::test::encode_jpeg(spec);
    out.push_back({name, zv::test::transcode_jpeg(base, true, optimise, restart),
                   spec.color == JpegColor::kGray, base});
  };
  copy("copy_420", progressive_spec(101, 67, JpegColor::kYCbCr, k420, 0, 85), false, 0);
  copy("copy_420_restart4", progressive_spec(101, 67, JpegColor::kYCbCr, k420, 0, 85), true, 4);
  copy("copy_444", progressive_spec(64, 33, JpegColor::kYCbCr, k444, 0, 92), true, 0);
  copy("copy_gray", progressive_spec(33, 70, JpegColor::kGray, kGray, 0, 75), true, 0);
  return out;
}

std::string first_difference(const Result& got, const SamplePlanes& planes, uint32_t w,
                             uint32_t h) {
  if (got.width != w || got.height != h) {
    return "size " + std::to_string(got.width) + "x" + std::to_string(got.height) + " want " +
           std::to_string(w) + "x" + std::to_string(h);
  }
  return zv::test::first_difference(got.canvas,
                                        zv::test::ref_canvas(kRgba, planes, w, h, 0, 0));
}

TEST(ProgressiveRows, FullSizeMatchesLibjpegAndBaselineOriginals) {
  for (const Case& c : cases()) {
    uint32_t w = 0, h = 0;
    const SamplePlanes planes = reference_planes(c.jpeg, c.gray, 1, &w, &h);
    for (Input input : {Input::kMemory, Input::kFile}) {
      for (bool scalar : {false, true}) {
        SCOPED_TRACE(c.name + (input == Input::kFile ? " file" : " memory") +
                     (scalar ? " scalar" : ""));
        zv::test::ScopedForceScalar force(scalar);
        Request req;
        req.input = input;
        const Result got = decode(c.jpeg, req, w, h);
        ASSERT_TRUE(got.created);
        ASSERT_EQ(zv::jpeg::kEngineOk, got.walk);
        EXPECT_GT(got.scans, 1u);
        EXPECT_EQ(zv::jpeg::kEngineOk, got.result);
        EXPECT_EQ(h, got.rows);
        EXPECT_EQ("", first_difference(got, planes, w, h));
        if (!c.baseline.empty()) {
          Request base_req = req;
          base_req.progressive = false;
          const Result base = decode(c.baseline, base_req, w, h);
          EXPECT_EQ(zv::jpeg::kEngineOk, base.result);
          EXPECT_EQ("", zv::test::first_difference(got.canvas, base.canvas));
        }
      }
    }
  }
}

}  // namespace

namespace {

// Whole-MCU images at 1/8 (sizes where our rounding of the scaled size and
// libjpeg's agree): one DC term per block, as libjpeg's 1 x 1 transform.
// 4:2:0 files are not in the table: libjpeg scales their chroma in the IDCT.
// (At 1/2 and 1/4 a block is transformed from the coefficients a sequential
// decode stores, which libjpeg's reduced transforms do not drop; those scales
// are compared with the baseline originals in progressive_scaled_test.cpp.)
std::vector<Case> reduced_scale_cases() {
  std::vector<Case> out;
  auto add = [&out](const char* name, const EncodeSpec& spec) {
    out.push_back({name, zv::test::encode_jpeg(spec), spec.color == JpegColor::kGray, {}});
  };
  add("default_444", progressive_spec(64, 64, JpegColor::kYCbCr, k444));
  add("deep_444_restart3", progressive_spec(128, 64, JpegColor::kYCbCr, k444, 3, 90, deep_script_ycc()));
  add("default_422_restart5", progressive_spec(128, 64, JpegColor::kYCbCr, k422, 5));
  add("default_gray", progressive_spec(64, 128, JpegColor::kGray, kGray));
  add("deep_gray_restart1", progressive_spec(64, 64, JpegColor::kGray, kGray, 1, 90, deep_script_gray()));
  return out;
}

TEST(ProgressiveRows, EighthMatchesLibjpeg) {
  for (const Case& c : reduced_scale_cases()) {
    for (Input input : {Input::kMemory, Input::kFile}) {
      const uint32_t denom = 8;
      SCOPED_TRACE(c.name + (input == Input::kFile ? " file" : " memory"));
      uint32_t w = 0, h = 0;
      const SamplePlanes planes = reference_planes(c.jpeg, c.gray, denom, &w, &h);
      Request req;
      req.scale_denom = denom;
      req.input = input;
      const Result got = decode(c.jpeg, req, w * denom, h * denom);
      ASSERT_TRUE(got.created);
      ASSERT_EQ(zv::jpeg::kEngineOk, got.walk);
      EXPECT_EQ(zv::jpeg::kEngineOk, got.result);
      EXPECT_EQ(h, got.rows);
      EXPECT_EQ("", first_difference(got, planes, w, h));
    }
  }
}

}  // namespace

namespace {

int32_t refuse_rows(DecInfo*, int32_t) { return 0; }

// Rows [first, last) of two RGBA canvases of width w agree.
bool rows_equal(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, uint32_t w,
                uint32_t first, uint32_t last) {
  const size_t from = static_cast<size_t>(first) * w * 4;
  const size_t to = static_cast<size_t>(last) * w * 4;
  return a.size() >= to && b.size() >= to &&
         std::equal(a.begin() + static_cast<long>(from), a.begin() + static_cast<long>(to),
                    b.begin() + static_cast<long>(from));
}

// The decoder keeps one iMCU row of coefficients per component, whatever the
// image height: the same bytes for 16 and for 480 rows.
TEST(ProgressiveRows, CoefficientsOfOneImcuRowOnly) {
  uint32_t bytes[2] = {};
  int i = 0;
  for (int height : {16, 480}) {
    const Bytes jpeg = zv::test::encode_jpeg(progressive_spec(160, height, JpegColor::kYCbCr, k420));
    const Result got = decode(jpeg, Request{}, 160, static_cast<uint32_t>(height));
    ASSERT_EQ(zv::jpeg::kEngineOk, got.result);
    bytes[i++] = got.coef_bytes;
  }
  // 3 planes of 10 MCUs x 2 x 2 blocks of 64 coefficients.
  EXPECT_EQ(3u * 10 * 4 * 64 * 2, bytes[0]);
  EXPECT_EQ(bytes[0], bytes[1]);
}

// Photo-sized data: every scan spans many 16 KiB windows, so each row's
// resume seeks and refills; 16 one-component luma scans of a 4:2:0 file
// use more than 30 (scan, MCU row) pairs per iMCU row, all decoded.
TEST(ProgressiveRows, ManyScansAndLargeFiles) {
  std::vector<ScanSpec> many = {{{0, 1, 2}, 0, 0, 0, 0}};
  for (int k = 1; k < 16; ++k) many.push_back({{0}, k, k, 0, 0});
  many.push_back({{0}, 16, 63, 0, 0});
  many.push_back({{1}, 1, 63, 0, 0});
  many.push_back({{2}, 1, 63, 0, 0});
  const Case files[] = {
      {"large_deep_420", zv::test::encode_jpeg(progressive_spec(640, 480, JpegColor::kYCbCr, k420, 0, 97,
                                                       deep_script_ycc())), false, {}},
      {"luma_scans_420",
       zv::test::encode_jpeg(progressive_spec(75, 45, JpegColor::kYCbCr, k420, 0, 95, many)), false, {}},
  };
  for (const Case& c : files) {
    uint32_t w = 0, h = 0;
    const SamplePlanes planes = reference_planes(c.jpeg, false, 1, &w, &h);
    for (Input input : {Input::kMemory, Input::kFile}) {
      SCOPED_TRACE(c.name + (input == Input::kFile ? " file" : " memory"));
      Request req;
      req.input = input;
      const Result got = decode(c.jpeg, req, w, h);
      ASSERT_EQ(zv::jpeg::kEngineOk, got.walk);
      EXPECT_EQ(zv::jpeg::kEngineOk, got.result);
      EXPECT_EQ("", first_difference(got, planes, w, h));
    }
  }
}

// Reduced scales resume every scan from its snapshot by seeking a file as
// they repoint memory: the same pixels either way.
TEST(ProgressiveRows, ReducedScalesReadFilesAsMemory) {
  const Bytes jpeg = zv::test::encode_jpeg(
      progressive_spec(99, 70, JpegColor::kYCbCr, k420, 7, 95, deep_script_ycc()));
  for (uint32_t denom : {2u, 4u, 8u}) {
    SCOPED_TRACE(denom);
    Request req;
    req.scale_denom = denom;
    const Result memory = decode(jpeg, req, 99, 70);
    req.input = Input::kFile;
    const Result file = decode(jpeg, req, 99, 70);
    ASSERT_EQ(zv::jpeg::kEngineOk, memory.result);
    ASSERT_EQ(zv::jpeg::kEngineOk, file.result);
    EXPECT_EQ(memory.rows, file.rows);
    EXPECT_EQ("", zv::test::first_difference(file.canvas, memory.canvas));
  }
}

// At the reduced scales the walk ends after the scan that makes every
// coefficient reaching the output final (0 .. 33 at 1/2, 0 .. 19 at 1/4, the
// DC at 1/8): refinement scans of those bands still count, later bands and
// the scans after them are not read. At 1/1 every scan is walked.
TEST(ProgressiveRows, WalkEndsOnceTheOutputIsFinal) {
  const std::vector<ScanSpec> script = {{{0}, 0, 0, 0, 1}, {{0}, 1, 20, 0, 1}, {{0}, 1, 20, 1, 0},
                                        {{0}, 0, 0, 1, 0}, {{0}, 21, 40, 0, 0}, {{0}, 41, 63, 0, 0}};
  const Bytes jpeg =
      zv::test::encode_jpeg(progressive_spec(64, 48, JpegColor::kGray, kGray, 0, 90, script));
  const struct {
    uint32_t denom, scans;
  } cases[] = {{1, 6}, {2, 5}, {4, 4}, {8, 4}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.denom);
    Request req;
    req.scale_denom = c.denom;
    const Result got = decode(jpeg, req, 64, 48);
    ASSERT_EQ(zv::jpeg::kEngineOk, got.walk);
    EXPECT_EQ(c.scans, got.scans);
    EXPECT_EQ(zv::jpeg::kEngineOk, got.result);
  }
}

// 30 scans (the snapshot slots) decode right; a file with a 31st scan is
// refused by the walk instead of being decoded without it.
TEST(ProgressiveRows, ScanLimit) {
  for (int scans : {30, 31}) {
    SCOPED_TRACE(scans);
    std::vector<ScanSpec> script = {{{0}, 0, 0, 0, 0}};
    for (int k = 1; k < scans - 1; ++k) script.push_back({{0}, k, k, 0, 0});
    script.push_back({{0}, scans - 1, 63, 0, 0});
    const Bytes jpeg =
        zv::test::encode_jpeg(progressive_spec(32, 24, JpegColor::kGray, kGray, 0, 95, script));
    const Result got = decode(jpeg, Request{}, 32, 24);
    ASSERT_TRUE(got.created);
    if (scans == 30) {
      uint32_t w = 0, h = 0;
      const SamplePlanes planes = reference_planes(jpeg, true, 1, &w, &h);
      EXPECT_EQ(zv::jpeg::kEngineOk, got.walk);
      EXPECT_EQ("", first_difference(got, planes, w, h));
    } else {
      EXPECT_EQ(zv::jpeg::kEngineError, got.walk);
      EXPECT_EQ(30u, got.scans);
    }
  }
}

// A file cut inside its last scan decodes the scans it has: the top iMCU row
// equals libjpeg's decode of the whole file, the bottom one our decode of the
// file without the last scan (libjpeg smooths blocks whose AC bands are
// incomplete, so it is no oracle for that file). A cut right after the last
// SOS gives the file without that scan everywhere.
TEST(ProgressiveRows, TruncatedFileDecodesTheScansItHas) {
  struct Variant {
    const char* name;
    std::vector<ScanSpec> scans;
  };
  const Variant variants[] = {
      {"ac_refinement", {{{0}, 0, 0, 0, 0}, {{0}, 1, 63, 0, 1}, {{0}, 1, 63, 1, 0}}},
      {"ac_first", {{{0}, 0, 0, 0, 0}, {{0}, 1, 63, 0, 0}}},
      {"dc_refinement", {{{0}, 0, 0, 0, 1}, {{0}, 1, 63, 0, 0}, {{0}, 0, 0, 1, 0}}},
  };
  const uint32_t w = 96, h = 80;
  for (const Variant& v : variants) {
    const Bytes full =
        zv::test::encode_jpeg(progressive_spec(w, h, JpegColor::kGray, kGray, 0, 92, v.scans));
    const int last = static_cast<int>(v.scans.size()) - 1;
    size_t start, end;
    scan_data(full, last, &start, &end);
    ASSERT_GT(end, start);
    size_t sos = start;
    while (!(full[sos] == 0xFF && full[sos + 1] == 0xDA)) --sos;
    Bytes before(full.begin(), full.begin() + static_cast<long>(sos));
    before.push_back(0xFF);
    before.push_back(0xD9);
    uint32_t rw = 0, rh = 0;
    const std::vector<uint8_t> want_full =
        zv::test::ref_canvas(kRgba, reference_planes(full, true, 1, &rw, &rh), w, h, 0, 0);
    const Result without_last = decode(before, Request{}, w, h);
    ASSERT_EQ(zv::jpeg::kEngineOk, without_last.result);
    ASSERT_EQ(v.scans.size() - 1, without_last.scans);
    const std::vector<uint8_t>& want_before = without_last.canvas;
    for (int eighths : {0, 4}) {
      SCOPED_TRACE(std::string(v.name) + " cut at " + std::to_string(eighths) + "/8");
      const Bytes cut(full.begin(),
                      full.begin() + static_cast<long>(start + (end - start) * eighths / 8));
      for (Input input : {Input::kMemory, Input::kFile}) {
        Request req;
        req.input = input;
        const Result got = decode(cut, req, w, h);
        ASSERT_EQ(zv::jpeg::kEngineOk, got.walk);
        EXPECT_EQ(v.scans.size(), got.scans);
        EXPECT_EQ(zv::jpeg::kEngineOk, got.result);
        EXPECT_EQ(h, got.rows);
        if (eighths != 0) {
          EXPECT_TRUE(rows_equal(got.canvas, want_full, w, 0, 8));
          EXPECT_TRUE(rows_equal(got.canvas, want_before, w, h - 8, h));
        } else {
          EXPECT_TRUE(rows_equal(got.canvas, want_before, w, 0, h));
        }
      }
    }
  }
}

// Damaged scan data decodes or fails without reading or writing out of
// bounds (run under the sanitizers) and always ends.
TEST(ProgressiveRows, DamagedDataEnds) {
  uint32_t seed = 7;
  auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return seed >> 8;
  };
  for (int restart : {0, 4}) {
    const Bytes good = zv::test::encode_jpeg(
        progressive_spec(72, 56, JpegColor::kYCbCr, k420, restart, 95, deep_script_ycc()));
    size_t first, unused, last_end;
    scan_data(good, 0, &first, &unused);
    scan_data(good, static_cast<int>(deep_script_ycc().size()) - 1, &unused, &last_end);
    for (int round = 0; round < 24; ++round) {
      SCOPED_TRACE("restart " + std::to_string(restart) + " round " + std::to_string(round));
      Bytes bad = good;
      for (int i = 0; i < 1 + static_cast<int>(next() % 8); ++i) {
        bad[first + next() % (last_end - first)] =
            next() % 4 == 0 ? 0xFF : static_cast<uint8_t>(next());
      }
      if (round % 6 == 5) bad.resize(first + next() % (last_end - first));
      // Every scale: the store runs and the reduced transforms see the
      // damaged coefficients too.
      Request req;
      req.scale_denom = 1u << (round % 4);
      const Result got = decode(bad, req, 72, 56);
      EXPECT_LE(got.rows, (56u + req.scale_denom - 1) / req.scale_denom);
    }
  }
}

// A check function that refuses stops the decode before the first iMCU row.
TEST(ProgressiveRows, CheckFunctionStopsTheDecode) {
  const Bytes jpeg = zv::test::encode_jpeg(progressive_spec(48, 48, JpegColor::kYCbCr, k420));
  for (uint32_t denom : {1u, 2u}) {
    Request req;
    req.scale_denom = denom;
    req.check = refuse_rows;
    const Result got = decode(jpeg, req, 48, 48);
    ASSERT_EQ(zv::jpeg::kEngineOk, got.walk);
    EXPECT_EQ(zv::jpeg::kEngineError, got.result);
    EXPECT_EQ(0u, got.rows);
  }
}

}  // namespace

namespace {

// The driver's progressive body: walk, discard loop and row loop in one call.
// At 1/8 a file whose first scan carries every component's final DC is
// decoded from that scan alone, as a sequential one: no scan walk and no
// coefficient rows.
TEST(ProgressiveRows, DriverBodyDecodesWholeImages) {
  struct Item {
    const char* name;
    Bytes jpeg;
    bool gray;
    uint32_t denom;
    bool first_scan_alone;
  };
  const std::vector<ScanSpec> dc_first = {{{0, 1, 2}, 0, 0, 0, 0}, {{0}, 1, 63, 0, 0},
                                          {{1}, 1, 63, 0, 0},      {{2}, 1, 63, 0, 0}};
  const Bytes spectral =
      zv::test::encode_jpeg(progressive_spec(64, 48, JpegColor::kYCbCr, k444, 0, 90, dc_first));
  const Item items[] = {
      {"deep_420_restart7", zv::test::encode_jpeg(progressive_spec(99, 70, JpegColor::kYCbCr, k420, 7, 95,
                                                          deep_script_ycc())), false, 1, false},
      {"gray", zv::test::encode_jpeg(progressive_spec(61, 47, JpegColor::kGray, kGray)), true, 1,
       false},
      {"DC first, 1/8", spectral, false, 8, true},
      // The default script's DC scan drops a bit (Al 1): the scans are walked.
      {"default script, 1/8",
       zv::test::encode_jpeg(progressive_spec(64, 48, JpegColor::kYCbCr, k444)), false, 8, false},
  };
  for (const Item& item : items) {
    SCOPED_TRACE(item.name);
    uint32_t w = 0, h = 0;
    const SamplePlanes planes = reference_planes(item.jpeg, item.gray, item.denom, &w, &h);
    zv::test::StateRequest r;
    r.width = w;
    r.height = h;
    zv::test::DecoderFixture f(item.jpeg, r);
    KIVOJ_DecoderInfo* state = f.state();
    ASSERT_NE(nullptr, state);
    const int result = zv::jpeg::decode_progressive(f.info(), state);
    EXPECT_NE(zv::jpeg::kEngineError, result);
    EXPECT_EQ(h, state->current_row);
    Result got;
    got.width = w;
    got.height = h;
    got.canvas = f.canvas();
    EXPECT_EQ("", first_difference(got, planes, w, h));
    EXPECT_EQ(item.first_scan_alone, state->prog_coef_rows == nullptr);
  }
}

}  // namespace

namespace {

// A state walked over every scan, with record tables for the recording pass
// (one per (scan, MCU row of an iMCU row) pair, owned by the test).
class RecordingDecoder {
 public:
  RecordingDecoder(const Bytes& jpeg, uint32_t w, uint32_t h) : fixture_(jpeg, request_of(w, h)) {}
  ~RecordingDecoder() {
    // The record tables are the test's.
    if (state_ != nullptr) {
      std::memset(state_->region_map.scan_records, 0, sizeof(state_->region_map.scan_records));
    }
  }

  KIVOJ_DecoderInfo* state() { return state_; }

  // Tables for the pairs of every scan (at most the 30 slots).
  uint32_t make_tables(uint32_t interval) {
    KIVOJ_DecoderInfo* s = state_;
    s->region_map.interval = interval;
    uint32_t k = 0;
    for (uint32_t scan = 0; scan < s->scan_index; ++scan) {
      const KIVOJ_ScanSnapshot* snap = s->scan_snapshots[scan];
      const uint32_t pairs = snap->comps_in_scan == 1 ? snap->comp[0].v_samp_factor : 1;
      for (uint32_t o = 0; o < pairs && k < static_cast<uint32_t>(zv::jpeg::kMaxScans); ++o, ++k) {
        cols_[k] = snap->mcus_per_row / interval + 1;
        // Columns at multiples of the interval, in the rows that hold this
        // MCU row (the last iMCU row of a one-component scan may hold fewer).
        const uint32_t marked_cols = (snap->mcus_per_row - 1) / interval + 1;
        uint32_t marked_rows = s->total_imcu_rows;
        if (snap->comps_in_scan == 1) {
          const uint32_t v = snap->comp[0].v_samp_factor;
          const uint32_t last = snap->comp[0].height_in_blocks - (s->total_imcu_rows - 1) * v;
          if (o >= last) --marked_rows;
        }
        expected_[k] = static_cast<size_t>(marked_rows) * marked_cols;
        tables_[k].assign(static_cast<size_t>(s->total_imcu_rows) * cols_[k], KIVOJ_EntropyState{});
        rows_[k].resize(s->total_imcu_rows);
        for (uint32_t r = 0; r < s->total_imcu_rows; ++r) rows_[k][r] = &tables_[k][r * cols_[k]];
        s->region_map.scan_records[k] = rows_[k].data();
        s->region_map.row_counts[k] = s->total_imcu_rows;
        s->region_map.col_counts[k] = cols_[k];
      }
    }
    return k;
  }

  // Records of pair k marked valid, and those that should be.
  size_t valid(uint32_t k) const {
    size_t n = 0;
    for (const KIVOJ_EntropyState& e : tables_[k]) {
      n += (e.flags & zv::jpeg::kEntropyRecordValid) != 0;
    }
    return n;
  }
  size_t expected(uint32_t k) const { return expected_[k]; }

 private:
  static zv::test::StateRequest request_of(uint32_t w, uint32_t h) {
    zv::test::StateRequest r;
    r.width = w;
    r.height = h;
    return r;
  }

  zv::test::DecoderFixture fixture_;
  KIVOJ_DecoderInfo* state_ = fixture_.state();
  std::vector<KIVOJ_EntropyState> tables_[zv::jpeg::kMaxScans];
  std::vector<KIVOJ_EntropyState*> rows_[zv::jpeg::kMaxScans];
  uint32_t cols_[zv::jpeg::kMaxScans] = {};
  size_t expected_[zv::jpeg::kMaxScans] = {};
};

// The recording pass decodes every scan's share of every row with the
// scan-mode decoders and marks every record at a multiple of N; with more
// pairs than record tables it fails instead of leaving scans unrecorded.
TEST(ProgressiveRows, RecordingPassMarksEveryRecord) {
  std::vector<ScanSpec> many = {{{0, 1, 2}, 0, 0, 0, 0}};
  for (int k = 1; k < 16; ++k) many.push_back({{0}, k, k, 0, 0});
  many.push_back({{0}, 16, 63, 0, 0});
  many.push_back({{1}, 1, 63, 0, 0});
  many.push_back({{2}, 1, 63, 0, 0});
  struct Item {
    const char* name;
    Bytes jpeg;
    uint32_t w, h;
    bool fits;
  };
  const Item items[] = {
      {"deep_420_restart3", zv::test::encode_jpeg(progressive_spec(150, 40, JpegColor::kYCbCr, k420, 3, 90,
                                                          deep_script_ycc())), 150, 40, true},
      {"35_pairs", zv::test::encode_jpeg(progressive_spec(75, 45, JpegColor::kYCbCr, k420, 0, 95, many)),
       75, 45, false},
  };
  for (const Item& item : items) {
    SCOPED_TRACE(item.name);
    RecordingDecoder d(item.jpeg, item.w, item.h);
    ASSERT_NE(nullptr, d.state());
    ASSERT_EQ(zv::jpeg::kEngineOk, zv::jpeg::walk_progressive_scans(d.state()));
    const uint32_t pairs = d.make_tables(4);
    int r = zv::jpeg::kRowAgain;
    uint32_t rows = 0;
    while (rows <= d.state()->total_imcu_rows) {
      r = KIVOJ_ProgProcessDataScan(d.state(), nullptr, nullptr, 1);
      if (r != zv::jpeg::kRowDone) break;
      ++rows;
    }
    if (!item.fits) {
      EXPECT_EQ(zv::jpeg::kEngineError, r);
      continue;
    }
    EXPECT_EQ(zv::jpeg::kRowStop, r);
    EXPECT_EQ(d.state()->total_imcu_rows, rows + 1);
    for (uint32_t k = 0; k < pairs; ++k) {
      EXPECT_EQ(d.expected(k), d.valid(k)) << "pair " << k;
    }
  }
}

}  // namespace
