// End-to-end baseline decode at full size: decoder creation, the 1/1 row
// controller driven by a small row loop as the decode drivers run it, the
// iMCU-row decoder, upsampling and the colour stage, into every output
// format. Oracle: libjpeg-turbo's accurate integer decode with fancy
// upsampling off and YCbCr output, converted with the colour formula and
// laid out by the reference model. Also the check function (progress, stop),
// cancellation, and truncated or corrupt data.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <vector>

#include "frame/dec_info.h"
#include "frame/os_wrappers.h"
#include "jpeg/decoder/engine/decoder_state.h"
#include "jpeg/decoder/engine/engine_results.h"
#include "jpeg/decoder/engine/output_geometry.h"
#include "frame/stream_window.h"
#include "platform/log_capture.h"
#include "platform/simd_dispatch.h"
#include "tests/jpeg/color_reference.h"
#include "tests/jpeg/decode_fixtures.h"
#include "tests/jpeg/state_fixture.h"
#include "tests/oracle/jpeg_oracle.h"
#include "zorvi/kivoj_engine.h"
#include "zorvi/kivoj_rows.h"
#include "zorvi/zorvikivo.h"

namespace {

using zv::test::Bytes;
using zv::test::EncodeSpec;
using zv::test::JpegColor;
using zv::test::ref_canvas;
using zv::test::ref_canvas_bytes;
using zv::test::first_difference;
using zv::test::ScopedForceScalar;
using zv::test::SamplePlanes;

using zv::test::kAllFormats;

struct Sampling {
  const char* name;
  std::vector<std::pair<int, int>> factors;
};

const Sampling kSamplings[] = {
    {"420", {{2, 2}, {1, 1}, {1, 1}}},    {"422", {{2, 1}, {1, 1}, {1, 1}}},
    {"422v", {{1, 2}, {1, 1}, {1, 1}}},   {"444", {{1, 1}, {1, 1}, {1, 1}}},
    {"440", {{2, 2}, {2, 1}, {2, 1}}},    {"422 in 2x2", {{2, 2}, {1, 2}, {1, 2}}},
    {"411", {{4, 1}, {1, 1}, {1, 1}}},
};

Bytes make_jpeg(int width, int height, const Sampling& sampling, int restart_rows = 0) {
  EncodeSpec spec;
  spec.width = width;
  spec.height = height;
  spec.color = JpegColor::kYCbCr;
  spec.sampling = sampling.factors;
  spec.restart_in_rows = restart_rows;
  return zv::test::encode_jpeg(spec);
}

// libjpeg-turbo's YCbCr samples (chroma replicated) as full-width planes.
SamplePlanes reference_planes(const Bytes& jpeg) { return zv::test::reference_planes(jpeg, false); }

struct Request {
  uint32_t format = 7;
  uint32_t canvas_w = 0;  // 0: the image size
  uint32_t canvas_h = 0;
  uint32_t options = 0;
  ZORVIKIVO_CheckCallback check = nullptr;  // null: the record's default
  DecProgress* progress = nullptr;
  int (*controller)(KIVOJ_DecoderInfo*, uint8_t**, uint32_t*, uint32_t) = KIVOJ_ProcessData;
  KIVOJ_ImcuRowFn imcu_slot = nullptr;  // non-null: installed as the iMCU-row decoder slot
  int32_t window_y = 0;       // decode window rows (0 height: the whole image)
  int32_t window_height = 0;
};

struct Result {
  bool created = false;
  bool no_fast_writer = false;  // a 1:1 fast writer was chosen but none is linked in
  bool fast_444 = false;        // the 4:4:4 fast writer was installed
  int last = 0;            // last controller result
  int result = 0;          // 200 finished, 201 failed
  uint32_t rows = 0;       // current row at the end
  std::vector<uint8_t> canvas;
};

// The row loop of the decode drivers around the 1/1 row controller.
Result decode(const Bytes& jpeg, const Request& req, uint32_t width, uint32_t height) {
  Result out;
  zv::test::StateRequest r;
  r.width = req.canvas_w != 0 ? req.canvas_w : width;
  r.height = req.canvas_h != 0 ? req.canvas_h : height;
  r.format = req.format;
  r.options = req.options;
  r.check = req.check;
  r.prepare = [&req](DecInfo* info) {
    info->region.y = req.window_y;
    info->region.height = req.window_height;
    if (req.progress != nullptr) {  // the record owns its progress block
      info->progress = static_cast<DecProgress*>(ZORVIKIVO_OsMalloc(sizeof(DecProgress)));
      *info->progress = *req.progress;
    }
  };
  zv::test::DecoderFixture f(jpeg, r);
  KIVOJ_DecoderInfo* state = f.state();
  if (state != nullptr) {
    out.created = true;
    if (req.imcu_slot != nullptr) state->coef->decompress = req.imcu_slot;
    out.no_fast_writer = state->fast_rows_per_call != 0 &&
                         (state->color_stage == nullptr || state->color_stage->fast_writer == nullptr);
    out.fast_444 = state->fast_writer_kind == 4;
    const DecInfo* info = f.info();
    out.last = zv::test::pull_rows(state, req.controller,
                                   static_cast<int64_t>(info->region.y) + info->region.height, info);
    out.result = out.last == zv::jpeg::kEngineError ? zv::jpeg::kEngineError : zv::jpeg::kEngineOk;
    out.rows = state->current_row;
  }
  out.canvas = f.canvas();
  return out;
}

// A canvas one column wider than the image: the rows go through the colour
// driver and the 1:1 writer, whichever 1:1 fast writers exist.
Request wider_canvas(uint32_t format, uint32_t width, uint32_t height) {
  Request req;
  req.format = format;
  req.options = kFitTopLeft;
  req.canvas_w = width + 1;
  req.canvas_h = height;
  return req;
}

// Every sampling, size and format, with the canvas equal to the image and
// with a larger canvas (the output at its top left, rows one canvas apart).
TEST(BaselineDecode, EverySamplingSizeAndFormatMatchesLibjpeg) {
  struct Size {
    int w, h;
    bool all_formats;
  };
  const Size sizes[] = {{1, 1, true}, {17, 13, true}, {64, 40, true}, {1001, 751, false}};
  for (const Sampling& sampling : kSamplings) {
    for (const Size& size : sizes) {
      const Bytes jpeg = make_jpeg(size.w, size.h, sampling);
      const SamplePlanes planes = reference_planes(jpeg);
      const uint32_t w = static_cast<uint32_t>(size.w), h = static_cast<uint32_t>(size.h);
      for (uint32_t format : kAllFormats) {
        if (!size.all_formats && format != 0 && format != 2 && format != 7 && format != 17) continue;
        for (bool larger : {false, true}) {
          SCOPED_TRACE(testing::Message() << sampling.name << " " << size.w << "x" << size.h
                                          << " format " << format
                                          << (larger ? " in a larger canvas" : ""));
          Request req;
          req.format = format;
          req.options = larger ? kFitTopLeft : 0;
          req.canvas_w = larger ? w + 3 : 0;
          req.canvas_h = larger ? h + 2 : 0;
          const Result got = decode(jpeg, req, w, h);
          ASSERT_TRUE(got.created);
          ASSERT_FALSE(got.no_fast_writer);
          EXPECT_EQ(got.result, zv::jpeg::kEngineOk);
          EXPECT_EQ(got.rows, h);
          EXPECT_EQ(first_difference(got.canvas, ref_canvas(format, planes, w, h, 0, 0, req.canvas_w,
                                                                req.canvas_h, got.fast_444)),
                    "");
        }
      }
    }
  }
}

TEST(BaselineDecode, RestartIntervalsDecodeExactly) {
  for (const Sampling& sampling : {kSamplings[0], kSamplings[3]}) {
    for (int interval : {1, 3, 7}) {
      SCOPED_TRACE(testing::Message() << sampling.name << ", restart interval " << interval);
      EncodeSpec spec;
      spec.width = 77;
      spec.height = 45;
      spec.sampling = sampling.factors;
      spec.restart_interval = interval;
      const Bytes jpeg = zv::test::encode_jpeg(spec);
      const SamplePlanes planes = reference_planes(jpeg);
      const Result got = decode(jpeg, wider_canvas(7, 77, 45), 77, 45);
      EXPECT_EQ(got.result, zv::jpeg::kEngineOk);
      EXPECT_EQ(first_difference(got.canvas, ref_canvas(7, planes, 77, 45, 0, 0, 78, 45)), "");
    }
  }
}

// Gray files: every format receives R = G = B = g, or Y = g with neutral
// chroma.
TEST(BaselineDecode, GrayMatchesLibjpeg) {
  const std::pair<int, int> sizes[] = {{1, 1}, {17, 13}, {64, 40}, {1001, 751}};
  for (const auto& [width, height] : sizes) {
    EncodeSpec spec;
    spec.width = width;
    spec.height = height;
    spec.color = JpegColor::kGray;
    const Bytes jpeg = zv::test::encode_jpeg(spec);
    zv::test::DecodeSpec ref_spec;
    ref_spec.out = zv::test::DecodeOut::kGray;
    const zv::test::DecodedImage img = zv::test::decode_jpeg(jpeg, ref_spec);
    ASSERT_TRUE(img.ok);
    SamplePlanes planes;
    planes.stride = static_cast<uint32_t>(width);
    planes.y = img.pixels;
    planes.cb.assign(img.pixels.size(), 128);
    planes.cr.assign(img.pixels.size(), 128);
    const uint32_t w = static_cast<uint32_t>(width), h = static_cast<uint32_t>(height);
    for (uint32_t format : kAllFormats) {
      if (width > 64 && format != 0 && format != 2 && format != 7 && format != 18) continue;
      for (bool larger : {false, true}) {
        SCOPED_TRACE(testing::Message() << "gray " << width << "x" << height << " format "
                                        << format << (larger ? " in a larger canvas" : ""));
        Request req = larger ? wider_canvas(format, w, h) : Request{};
        req.format = format;
        const Result got = decode(jpeg, req, w, h);
        ASSERT_TRUE(got.created);
        EXPECT_EQ(got.result, zv::jpeg::kEngineOk);
        EXPECT_EQ(got.rows, h);
        EXPECT_EQ(first_difference(got.canvas, ref_canvas(format, planes, w, h, 0, 0,
                                                              req.canvas_w, req.canvas_h)),
                  "");
      }
    }
  }
}

TEST(BaselineDecode, VectorAndScalarKernelsGiveTheSameBytes) {
  for (const Sampling& sampling : kSamplings) {
    const Bytes jpeg = make_jpeg(77, 35, sampling);
    for (uint32_t format : {0u, 5u, 7u, 8u}) {
      SCOPED_TRACE(testing::Message() << sampling.name << " format " << format);
      const Request req = wider_canvas(format, 77, 35);
      Result vector_form, scalar_form;
      {
        ScopedForceScalar force(false);
        vector_form = decode(jpeg, req, 77, 35);
      }
      {
        ScopedForceScalar force(true);
        scalar_form = decode(jpeg, req, 77, 35);
      }
      EXPECT_EQ(first_difference(vector_form.canvas, scalar_form.canvas), "");
    }
  }
}

// Check functions: a refusal stops the decode with 201 before the next iMCU
// row; progress reaches the progress callback; a cancel (status 6) ends the
// row loop.
struct CheckLog {
  int calls = 0;
  int stop_at = -1;  // call index that returns 0
  std::vector<int32_t> rows_seen;
  bool cancel = false;  // at stop_at: cancel the record (status 6) instead
};
CheckLog* g_check = nullptr;

int32_t recording_check(DecInfo* dec, int32_t rows_done) {
  g_check->rows_seen.push_back(rows_done);
  const int call = g_check->calls++;
  if (call == g_check->stop_at) {
    if (!g_check->cancel) return kCheckStop;
    dec->status.store(kDecStatusCancelled, std::memory_order_relaxed);
  }
  return kCheckGoOn;
}

TEST(BaselineDecode, CheckFunctionStopsTheDecode) {
  const Bytes jpeg = make_jpeg(48, 64, kSamplings[0]);
  for (int stop_at : {0, 2}) {
    SCOPED_TRACE(testing::Message() << "refuse at call " << stop_at);
    CheckLog log;
    log.stop_at = stop_at;
    g_check = &log;
    Request req = wider_canvas(7, 48, 64);
    req.check = recording_check;
    zv::platform::log_capture_begin();
    const Result got = decode(jpeg, req, 48, 64);
    const auto lines = zv::platform::log_capture_end();
    g_check = nullptr;
    EXPECT_EQ(got.result, zv::jpeg::kEngineError);
    EXPECT_EQ(log.calls, stop_at + 1);  // called once per iMCU row, none after the refusal
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back().tag, "ZJPEG");
    EXPECT_EQ(lines.back().text.rfind("[KIVOJ_ProcessData:", 0), 0u);
    // Rows written so far are handed to the check function.
    for (size_t i = 1; i < log.rows_seen.size(); ++i) {
      EXPECT_GT(log.rows_seen[i], log.rows_seen[i - 1]);
    }
    if (stop_at == 0) {
      EXPECT_EQ(got.canvas, std::vector<uint8_t>(got.canvas.size(), 0));
    }
  }
}

TEST(BaselineDecode, CancelEndsTheRowLoop) {
  const Bytes jpeg = make_jpeg(48, 64, kSamplings[0]);
  Request req = wider_canvas(7, 48, 64);
  req.check = recording_check;
  CheckLog log;
  log.stop_at = 1;
  g_check = &log;
  log.cancel = true;
  const Result got = decode(jpeg, req, 48, 64);
  g_check = nullptr;
  EXPECT_EQ(got.result, zv::jpeg::kEngineError);
  EXPECT_LT(got.rows, 64u);
}

std::vector<int32_t>* g_percent = nullptr;
int32_t record_percent(void*, int32_t percent) {
  g_percent->push_back(percent);
  return 1;
}
int32_t refuse_percent(void*, int32_t) { return 0; }

TEST(BaselineDecode, ProgressIsReportedAndCanStopTheDecode) {
  const Bytes jpeg = make_jpeg(64, 200, kSamplings[3]);
  std::vector<int32_t> percent;
  g_percent = &percent;
  DecProgress progress{nullptr, record_percent};
  Request req = wider_canvas(7, 64, 200);
  req.progress = &progress;
  zv::frame::check_fn_reset_counter();
  const Result done = decode(jpeg, req, 64, 200);
  g_percent = nullptr;
  EXPECT_EQ(done.result, zv::jpeg::kEngineOk);
  ASSERT_GE(percent.size(), 3u);
  for (size_t i = 1; i < percent.size(); ++i) {
    EXPECT_GT(percent[i], percent[i - 1]);
  }
  EXPECT_LE(percent.back(), 100);

  DecProgress refuse{nullptr, refuse_percent};
  req.progress = &refuse;
  zv::frame::check_fn_reset_counter();
  const Result stopped = decode(jpeg, req, 64, 200);
  EXPECT_EQ(stopped.result, zv::jpeg::kEngineError);
  EXPECT_LT(stopped.rows, 200u);
}

// A decode window of whole iMCU rows: the rows above it are only
// entropy-decoded (no samples: the output there is the sample area's initial
// grey), the window rows are exact, and the decode ends at its bottom.
TEST(BaselineDecode, WindowRowsAreExactAndRowsAboveGetNoSamples) {
  const uint32_t w = 96, h = 96, y = 48, rows = 32;
  const Bytes jpeg = make_jpeg(static_cast<int>(w), static_cast<int>(h), kSamplings[0]);
  const SamplePlanes planes = reference_planes(jpeg);
  Request req = wider_canvas(7, w, h);
  req.window_y = static_cast<int32_t>(y);
  req.window_height = static_cast<int32_t>(rows);
  const Result got = decode(jpeg, req, w, h);
  ASSERT_TRUE(got.created);
  EXPECT_EQ(got.result, zv::jpeg::kEngineOk);
  EXPECT_EQ(got.rows, y + rows);
  const size_t row_bytes = static_cast<size_t>(w + 1) * 4;
  const std::vector<uint8_t> want = ref_canvas(7, planes, w, h, 0, 0, w + 1, h);
  const auto slice = [&](const std::vector<uint8_t>& v, uint32_t from, uint32_t count) {
    return std::vector<uint8_t>(v.begin() + static_cast<long>(row_bytes * from),
                                v.begin() + static_cast<long>(row_bytes * (from + count)));
  };
  EXPECT_EQ(first_difference(slice(got.canvas, y, rows), slice(want, y, rows)), "");
  std::vector<uint8_t> grey(row_bytes * y);
  for (size_t p = 0; p < grey.size(); p += 4) {
    const bool in_row = (p % row_bytes) / 4 < w;
    grey[p] = grey[p + 1] = grey[p + 2] = in_row ? 128 : 0;
    grey[p + 3] = in_row ? 0xFF : 0;
  }
  EXPECT_EQ(first_difference(slice(got.canvas, 0, y), grey), "");
}

// The region controller runs the installed iMCU-row decoder: with the
// full-size decoder and a window over the whole image it decodes exactly;
// its failures become 201. The skip-row controller moves through the image
// without writing.
int corrupt_row(KIVOJ_DecoderInfo*, uint8_t***) { return zv::jpeg::kRowCorrupt; }

TEST(RowControllers, RegionAndSkipRowControllers) {
  const uint32_t w = 45, h = 37;
  for (const Sampling& sampling : kSamplings) {
    SCOPED_TRACE(sampling.name);
    const Bytes jpeg = make_jpeg(static_cast<int>(w), static_cast<int>(h), sampling);
    const SamplePlanes planes = reference_planes(jpeg);
    Request req = wider_canvas(7, w, h);
    req.controller = KIVOJ_ProcessDataRegion;
    req.imcu_slot = KIVOJ_DecodeSingleiMcu;
    const Result region = decode(jpeg, req, w, h);
    EXPECT_EQ(region.result, zv::jpeg::kEngineOk);
    EXPECT_EQ(region.rows, h);
    EXPECT_EQ(first_difference(region.canvas, ref_canvas(7, planes, w, h, 0, 0, w + 1, h)), "");

    req.imcu_slot = corrupt_row;
    zv::platform::log_capture_begin();
    const Result failed = decode(jpeg, req, w, h);
    zv::platform::log_capture_end();
    EXPECT_EQ(failed.result, zv::jpeg::kEngineError);
    EXPECT_EQ(failed.rows, 0u);

    Request skip = wider_canvas(7, w, h);
    skip.controller = KIVOJ_ProcessDataSkipRow;
    const Result skipped = decode(jpeg, skip, w, h);
    EXPECT_EQ(skipped.result, zv::jpeg::kEngineOk);
    EXPECT_EQ(skipped.rows, h);
    EXPECT_EQ(skipped.canvas, std::vector<uint8_t>(skipped.canvas.size(), 0));
  }
}

// Offset of the first entropy-coded byte (after the SOS segment).
size_t scan_start(const Bytes& jpeg) {
  for (size_t i = 0; i + 3 < jpeg.size(); ++i) {
    if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xDA) return i + 2 + ((jpeg[i + 2] << 8) | jpeg[i + 3]);
  }
  return jpeg.size();
}

// Offsets just past each restart marker of the scan.
std::vector<size_t> restart_positions(const Bytes& jpeg) {
  std::vector<size_t> out;
  for (size_t i = scan_start(jpeg); i + 1 < jpeg.size(); ++i) {
    if (jpeg[i] == 0xFF && jpeg[i + 1] >= 0xD0 && jpeg[i + 1] <= 0xD7) out.push_back(i + 2);
  }
  return out;
}

// Truncated, corrupt and misplaced-marker input: damage more than 15 rows
// above the bottom fails with 201; the output buffer is never overrun
// (the canvas is exactly the caller's buffer, checked under ASan).
TEST(BaselineDecode, DamagedDataFailsCleanly) {
  const Bytes jpeg = make_jpeg(96, 96, kSamplings[0], 1);
  const size_t start = scan_start(jpeg);
  const size_t middle = start + (jpeg.size() - start) / 3;

  std::vector<std::pair<std::string, Bytes>> cases;
  cases.emplace_back("truncated", Bytes(jpeg.begin(), jpeg.begin() + static_cast<long>(middle)));
  Bytes bad_codes = jpeg;
  for (size_t i = 0; i < 32; i += 2) {
    bad_codes[middle + i] = 0xFF;  // stuffed 0xFF bytes: a run of one bits, never a code
    bad_codes[middle + i + 1] = 0x00;
  }
  cases.emplace_back("invalid codes", bad_codes);
  Bytes early_eoi = jpeg;
  early_eoi[middle] = 0xFF;
  early_eoi[middle + 1] = 0xD9;
  cases.emplace_back("EOI inside the scan", early_eoi);
  cases.emplace_back("header only", Bytes(jpeg.begin(), jpeg.begin() + static_cast<long>(start)));

  for (const auto& [name, data] : cases) {
    for (uint32_t format : {7u, 2u, 17u}) {
      SCOPED_TRACE(testing::Message() << name << ", format " << format);
      const Request req = wider_canvas(format, 96, 96);
      zv::platform::log_capture_begin();
      const Result got = decode(data, req, 96, 96);
      zv::platform::log_capture_end();
      ASSERT_TRUE(got.created);
      EXPECT_EQ(got.result, zv::jpeg::kEngineError);
      EXPECT_LT(got.rows, 96u - 15u);
    }
  }
}

// Damage within the last 15 rows becomes flat blocks and the decode ends
// normally; the rows above the damaged iMCU row are exact.
TEST(BaselineDecode, DamageNearTheBottomIsTolerated) {
  const Sampling& sampling = kSamplings[3];  // 8-row iMCU rows
  const uint32_t w = 40, h = 61;
  const Bytes jpeg = make_jpeg(static_cast<int>(w), static_cast<int>(h), sampling, 1);
  const std::vector<size_t> restarts = restart_positions(jpeg);
  ASSERT_GE(restarts.size(), 7u);
  const size_t last_row = restarts.back();  // the eighth iMCU row starts here (rows 56..60)
  Bytes damaged(jpeg.begin(), jpeg.begin() + static_cast<long>(last_row + 2));
  damaged.push_back(0xFF);
  damaged.push_back(0xD9);
  const SamplePlanes planes = reference_planes(jpeg);
  const Request req = wider_canvas(7, w, h);
  zv::platform::log_capture_begin();
  const Result got = decode(damaged, req, w, h);
  zv::platform::log_capture_end();
  ASSERT_TRUE(got.created);
  EXPECT_EQ(got.result, zv::jpeg::kEngineOk);
  EXPECT_EQ(got.rows, h);
  const std::vector<uint8_t> want = ref_canvas(7, planes, w, h, 0, 0, w + 1, h);
  const size_t exact_bytes = static_cast<size_t>(w + 1) * 4 * 56;
  EXPECT_EQ(first_difference(std::vector<uint8_t>(got.canvas.begin(),
                                                      got.canvas.begin() + exact_bytes),
                                 std::vector<uint8_t>(want.begin(), want.begin() + exact_bytes)),
            "");
  // The damaged iMCU row did not decode as the intact file does.
  EXPECT_NE(first_difference(got.canvas, want), "");
}

}  // namespace
