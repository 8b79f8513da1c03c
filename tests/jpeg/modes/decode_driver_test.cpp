// The public JPEG decode: ZORVIKIVO_DecodeJPEG from every input kind into
// every output format against libjpeg-turbo (islow, no fancy upsampling,
// through the layout model of color_reference.h); the small-target choice;
// the sample-size helpers; cancellation; bad arguments, refusals and a
// truncation and byte-flip sweep that must fail cleanly and never write past
// the caller's buffer; the row-loop drivers' stop rules.
#include "jpeg/decoder/modes/decode_driver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "frame/dec_info.h"
#include "frame/errors.h"
#include "frame/os_wrappers.h"
#include "jpeg/decoder/engine/decoder_state.h"
#include "jpeg/decoder/engine/engine_results.h"
#include "jpeg/decoder/engine/output_geometry.h"
#include "frame/stream_window.h"
#include "jpeg/decoder/modes/row_loop.h"
#include "platform/log_capture.h"
#include "tests/common/input_kinds.h"
#include "tests/common/scalar.h"
#include "tests/jpeg/color_reference.h"
#include "tests/jpeg/decode_fixtures.h"
#include "tests/oracle/jpeg_oracle.h"
#include "zorvi/zorvi_transform.h"
#include "zorvi/zorvi_yuv_resize.h"
#include "zorvi/zorvikivo_decode.h"
#include "zorvi/zorvikivo_probe.h"

namespace {

using zv::test::Bytes;
using zv::test::EncodeSpec;
using zv::test::JpegColor;
using zv::test::ref_canvas;
using zv::test::reference_planes;
using zv::test::ref_canvas_bytes;
using zv::test::first_difference;
using zv::test::SamplePlanes;

using zv::test::kAllFormats;
const std::vector<std::pair<int, int>> k420 = {{2, 2}, {1, 1}, {1, 1}};
const std::vector<std::pair<int, int>> k444 = {{1, 1}, {1, 1}, {1, 1}};
const std::vector<std::pair<int, int>> k422 = {{2, 1}, {1, 1}, {1, 1}};

Bytes make_jpeg(int width, int height, const std::vector<std::pair<int, int>>& sampling,
                JpegColor color = JpegColor::kYCbCr) {
  EncodeSpec spec;
  spec.width = width;
  spec.height = height;
  spec.color = color;
  if (color != JpegColor::kGray) spec.sampling = sampling;
  return zv::test::encode_jpeg(spec);
}

using zv::test::Input;
using zv::test::Kind;
using zv::test::kind_name;
using zv::test::kKinds;

using Output = zv::test::GuardedBuffer;

// The 1:1 fast writer a decode of `jpeg` into a w x h canvas installs: its
// 4:4:4 member writes planar 4:2:0 chroma as the mean of each pair.
struct FastWriter {
  bool missing = false;  // chosen but not linked in
  bool is_444 = false;
};

FastWriter fast_writer_of(const Bytes& jpeg, uint32_t format, uint32_t w, uint32_t h,
                          uint32_t options) {
  DecInfo* info = ZORVIKIVO_CreateDecInfo(ZORVIKIVO_IO_MEMORY, const_cast<uint8_t*>(jpeg.data()),
                                          static_cast<int32_t>(jpeg.size()),
                                          static_cast<int32_t>(format), options);
  KIVOJ_StreamWindow window{};
  uint8_t* block = KIVOJ_AllocateStreamBuffer(info->source);
  zv::frame::setup_stream_window(&window, info->source, block);
  std::vector<uint8_t> canvas(ref_canvas_bytes(format, w, h));
  KIVOJ_OutputRequest request{0, 0, canvas.data(), w, h};
  KIVOJ_DecoderInfo* state = KIVOJ_Initialize(info, &window, &request);
  FastWriter out;
  if (state != nullptr) {
    out.missing = state->fast_rows_per_call != 0 &&
                  (state->color_stage == nullptr || state->color_stage->fast_writer == nullptr);
    out.is_444 = state->fast_writer_kind == 4;
    KIVOJ_DeleteDecoderInfo(state);
    ZORVIKIVO_OsFree(state);
  }
  KIVOJ_ReleaseStreamBuffer(info->source, block);
  ZORVIKIVO_DestroyDecInfo(info);
  return out;
}

// ---- end to end ----------------------------------------------------------------

// Decodes `jpeg` from every input kind into every output format, at the image
// size and into a larger canvas (top-left placement), and compares with
// libjpeg-turbo.
void expect_every_kind_and_format_matches_libjpeg(const char* name, const Bytes& jpeg, bool gray,
                                                  uint32_t w, uint32_t h, bool sequential = true) {
  const SamplePlanes planes = reference_planes(jpeg, gray);
  for (uint32_t format : kAllFormats) {
    for (bool larger : {false, true}) {
      const uint32_t cw = larger ? w + 3 : w, ch = larger ? h + 2 : h;
      const uint32_t options = larger ? kFitTopLeft : 0;
      const FastWriter writer = fast_writer_of(jpeg, format, cw, ch, options);
      ASSERT_FALSE(writer.missing);
      const std::vector<uint8_t> want = ref_canvas(format, planes, w, h, 0, 0, cw, ch, writer.is_444);
      for (Kind kind : kKinds) {
        SCOPED_TRACE(testing::Message() << name << " format " << format << " from " << kind_name(kind)
                                        << (larger ? " into a larger canvas" : ""));
        Input in(kind, jpeg, format, options);
        ASSERT_NE(in.dec(), nullptr);
        Output out(ref_canvas_bytes(format, cw, ch));
        ASSERT_EQ(ZORVIKIVO_DecodeJPEG(in.dec(), out.data(), cw, ch), 1);
        EXPECT_EQ(zv_get_error(), kZvErrorNone);
        EXPECT_EQ(first_difference(out.contents(), want), "");
        EXPECT_TRUE(out.intact());
        if (sequential) {
          EXPECT_EQ(in.dec()->midpoints.capture_state, 1);
        }
        EXPECT_EQ(in.dec()->kept_decoder, nullptr);
      }
    }
  }
}

TEST(DecodeJpeg, EveryInputKindAndFormatMatchesLibjpeg) {
  struct Case {
    const char* name;
    int w, h;
    const std::vector<std::pair<int, int>>* sampling;
    JpegColor color;
  };
  const Case cases[] = {
      {"420 37x29", 37, 29, &k420, JpegColor::kYCbCr},
      {"444 33x17", 33, 17, &k444, JpegColor::kYCbCr},
      {"422 64x40", 64, 40, &k422, JpegColor::kYCbCr},
      {"gray 21x11", 21, 11, &k444, JpegColor::kGray},
  };
  for (const Case& c : cases) {
    expect_every_kind_and_format_matches_libjpeg(c.name, make_jpeg(c.w, c.h, *c.sampling, c.color),
                                                 c.color == JpegColor::kGray,
                                                 static_cast<uint32_t>(c.w), static_cast<uint32_t>(c.h));
  }
}

// Progressive files at full size: the default script, restarts, successive
// approximation and a lossless progressive copy of a baseline file.
// The scalar kernels and the vector ones give the same bytes through the
// whole pipeline: every format, full size, a power-of-two reduction and a
// size between the scales.
TEST(DecodeJpeg, ForcedScalarDecodeEqualsTheDefault) {
  struct Size {
    uint32_t w, h;
  };
  for (const auto& sampling : {k420, k444, k422}) {
    const Bytes jpeg = make_jpeg(67, 45, sampling);
    for (uint32_t format : kAllFormats) {
      for (const Size& size : {Size{67, 45}, Size{34, 23}, Size{50, 30}}) {
        SCOPED_TRACE(testing::Message() << "format " << format << " at " << size.w << "x" << size.h
                                        << " sampling " << sampling[0].first << "x"
                                        << sampling[0].second);
        std::vector<uint8_t> got[2];
        for (int scalar = 0; scalar < 2; ++scalar) {
          zv::test::ScopedForceScalar force(scalar == 1);
          Input in(Kind::kMemory, jpeg, format, 0);
          Output out(ref_canvas_bytes(format, size.w, size.h));
          ASSERT_EQ(ZORVIKIVO_DecodeJPEG(in.dec(), out.data(), size.w, size.h), 1);
          EXPECT_TRUE(out.intact());
          got[scalar] = out.contents();
        }
        EXPECT_EQ(first_difference(got[1], got[0]), "");
      }
    }
  }
}

TEST(DecodeJpeg, ProgressiveFilesMatchLibjpeg) {
  EncodeSpec p420;
  p420.width = 37, p420.height = 29, p420.progressive = true, p420.sampling = k420;
  EncodeSpec p444 = p420;
  p444.width = 33, p444.height = 17, p444.sampling = k444, p444.restart_interval = 2;
  EncodeSpec gray = p420;
  gray.width = 21, gray.height = 11, gray.color = JpegColor::kGray;
  EncodeSpec refine = p420;
  refine.width = 48, refine.height = 32;
  refine.scans = {{{0, 1, 2}, 0, 0, 0, 2}, {{0}, 1, 5, 0, 3}, {{1}, 1, 63, 0, 1}, {{2}, 1, 63, 0, 0},
                  {{0}, 6, 63, 0, 2},      {{0, 1, 2}, 0, 0, 2, 1}, {{0}, 1, 5, 3, 2},
                  {{0, 1, 2}, 0, 0, 1, 0}, {{0}, 1, 63, 2, 1},      {{1}, 1, 63, 1, 0},
                  {{0}, 1, 63, 1, 0}};
  expect_every_kind_and_format_matches_libjpeg("progressive 420", zv::test::encode_jpeg(p420), false,
                                               37, 29, false);
  expect_every_kind_and_format_matches_libjpeg("progressive 444 restarts", zv::test::encode_jpeg(p444),
                                               false, 33, 17, false);
  expect_every_kind_and_format_matches_libjpeg("progressive gray", zv::test::encode_jpeg(gray), true,
                                               21, 11, false);
  expect_every_kind_and_format_matches_libjpeg("successive approximation",
                                               zv::test::encode_jpeg(refine), false, 48, 32, false);
  expect_every_kind_and_format_matches_libjpeg(
      "lossless progressive copy",
      zv::test::transcode_jpeg(make_jpeg(40, 24, k420), true, false), false, 40, 24, false);
}

// A JPEG that starts inside the input (its offset in the record), and a
// second decode on the same record.
TEST(DecodeJpeg, JpegOffsetAndRepeatedDecodes) {
  const Bytes jpeg = make_jpeg(24, 16, k420);
  constexpr size_t kOffset = 37;
  Bytes wrapped(kOffset + jpeg.size(), 0x5A);
  std::copy(jpeg.begin(), jpeg.end(), wrapped.begin() + static_cast<long>(kOffset));
  const SamplePlanes planes = reference_planes(jpeg, false);
  const std::vector<uint8_t> want = ref_canvas(7, planes, 24, 16, 0, 0, 25, 16);
  for (Kind kind : kKinds) {
    SCOPED_TRACE(kind_name(kind));
    Input in(kind, wrapped, 7, kFitTopLeft);
    ASSERT_NE(in.dec(), nullptr);
    in.dec()->stream_offset = static_cast<int32_t>(kOffset);
    for (int round = 0; round < 2; ++round) {
      Output out(ref_canvas_bytes(7, 25, 16));
      ASSERT_EQ(ZORVIKIVO_DecodeJPEG(in.dec(), out.data(), 25, 16), 1);
      EXPECT_EQ(first_difference(out.contents(), want), "");
    }
  }
}

// One record decoded into canvases of different sizes in turn: each decode
// lays its planes out for its own canvas.
TEST(DecodeJpeg, ReusedRecordTakesEachCanvasSize) {
  const Bytes jpeg = make_jpeg(40, 24, k420);
  const SamplePlanes planes = reference_planes(jpeg, false);
  for (uint32_t format : {2u, 18u, 7u}) {
    SCOPED_TRACE(testing::Message() << "format " << format);
    Input in(Kind::kMemory, jpeg, format, kFitTopLeft);
    for (uint32_t cw : {45u, 41u, 40u}) {
      SCOPED_TRACE(testing::Message() << "canvas width " << cw);
      Output out(ref_canvas_bytes(format, cw, 26));
      ASSERT_EQ(ZORVIKIVO_DecodeJPEG(in.dec(), out.data(), cw, 26), 1);
      EXPECT_TRUE(out.intact());
      EXPECT_EQ(
          first_difference(out.contents(), ref_canvas(format, planes, 40, 24, 0, 0, cw, 26)), "");
    }
  }
}

TEST(DecodeJpeg, DecodeFrameRunsTheDriverOnTheCallersWindow) {
  const Bytes jpeg = make_jpeg(24, 16, k444);
  const SamplePlanes planes = reference_planes(jpeg, false);
  Input in(Kind::kMemory, jpeg, 7, kFitTopLeft);
  KIVOJ_StreamWindow window{};
  uint8_t* block = KIVOJ_AllocateStreamBuffer(in.dec()->source);
  zv::frame::setup_stream_window(&window, in.dec()->source, block);
  Output out(ref_canvas_bytes(7, 26, 16));
  EXPECT_EQ(KIVOJ_DecodeFrame(in.dec(), &window, out.data(), 26, 16), 1);
  EXPECT_EQ(first_difference(out.contents(), ref_canvas(7, planes, 24, 16, 0, 0, 26, 16)), "");

  // A window over a non-JPEG input fails with the frame's log line.
  const Bytes junk(200, 0x11);
  Input bad(Kind::kMemory, junk, 7, 0);
  KIVOJ_StreamWindow bad_window{};
  uint8_t* bad_block = KIVOJ_AllocateStreamBuffer(bad.dec()->source);
  zv::frame::setup_stream_window(&bad_window, bad.dec()->source, bad_block);
  zv::platform::log_capture_begin();
  EXPECT_EQ(KIVOJ_DecodeFrame(bad.dec(), &bad_window, out.data(), 26, 16), 0);
  const auto lines = zv::platform::log_capture_end();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back().tag, "ZJPEG");
  EXPECT_EQ(lines.back().text, "[KIVOJ_DecodeFrame:5290]");
  KIVOJ_ReleaseStreamBuffer(in.dec()->source, block);
  KIVOJ_ReleaseStreamBuffer(bad.dec()->source, bad_block);
}

// ---- cancellation ----------------------------------------------------------------

std::atomic<int> g_check_calls{0};
std::atomic<bool> g_decode_started{false};

int32_t cancel_on_second_row(DecInfo* dec, int32_t) {
  if (++g_check_calls == 2) dec->status.store(kDecStatusCancelled, std::memory_order_relaxed);
  return kCheckGoOn;
}

// Waits (bounded) until another thread has cancelled the record.
int32_t wait_for_cancel(DecInfo* dec, int32_t) {
  g_decode_started = true;
  for (int i = 0; i < 2000 && dec->status.load(std::memory_order_relaxed) == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return kCheckGoOn;
}

TEST(DecodeJpeg, CancellationReturnsZero) {
  const Bytes jpeg = make_jpeg(64, 96, k420);
  for (bool from_thread : {false, true}) {
    SCOPED_TRACE(from_thread ? "from another thread" : "from the check function");
    Input in(Kind::kMemory, jpeg, 7, kFitTopLeft);
    in.dec()->check_fn = from_thread ? wait_for_cancel : cancel_on_second_row;
    g_check_calls = 0;
    g_decode_started = false;
    std::thread canceller;
    if (from_thread) {
      canceller = std::thread([&in] {
        while (!g_decode_started) std::this_thread::yield();
        in.dec()->status.store(kDecStatusCancelled, std::memory_order_relaxed);
      });
    }
    Output out(ref_canvas_bytes(7, 65, 96));
    zv::platform::log_capture_begin();
    EXPECT_EQ(ZORVIKIVO_DecodeJPEG(in.dec(), out.data(), 65, 96), 0);
    zv::platform::log_capture_end();
    if (canceller.joinable()) canceller.join();
    EXPECT_NE(zv_get_error(), kZvErrorNone);
    EXPECT_TRUE(out.intact());
    EXPECT_EQ(in.dec()->kept_decoder, nullptr);
  }
}

// ---- small targets ----------------------------------------------------------------

// Which decode a small target runs, seen from the size the engine was last
// asked for (the record's output width): the 1/8 decode (50 for a 400-wide
// image) or the target itself.
TEST(DecodeJpeg, SmallTargetPathChoice) {
  const Bytes big = make_jpeg(400, 300, k420);
  const Bytes small = make_jpeg(64, 64, k420);
  struct Case {
    const char* name;
    const Bytes* jpeg;
    uint32_t format, options, w, h;
    int32_t asked_width;
  };
  const Case cases[] = {
      {"width decides, no power of two", &big, 7, 0, 20, 15, 50},
      {"ratio 16 with rounding: power of two", &big, 7, 0, 25, 19, 25},
      {"rounded ratios differ", &big, 7, 0, 25, 18, 50},
      {"ARGB", &big, 5, 0, 20, 15, 50},
      {"BGRA", &big, 8, 0, 20, 15, 50},
      {"any option", &big, 7, kFitTopLeft, 20, 15, 20},
      {"one pixel wide", &big, 7, 0, 1, 1, 1},
      {"image below 65", &small, 7, 0, 3, 3, 3},
      {"planar YUV 4:2:0", &big, 2, 0, 20, 15, 50},
      {"NV21", &big, 18, 0, 20, 15, 50},
      {"NV12", &big, 19, 0, 20, 15, 50},
      {"RGB565 is not shrunk", &big, 0, 0, 20, 15, 20},
      {"YUYV is not shrunk", &big, 17, 0, 20, 15, 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Input in(Kind::kMemory, *c.jpeg, c.format, c.options);
    ImageInfo info{};
    ASSERT_EQ(ZORVIKIVO_Parser(in.dec(), &info), 1);
    Output out(ref_canvas_bytes(c.format, c.w, c.h));
    zv::platform::log_capture_begin();
    const int32_t r = ZORVIKIVO_DecodeJPEG(in.dec(), out.data(), c.w, c.h);
    zv::platform::log_capture_end();
    EXPECT_EQ(in.dec()->output_width, c.asked_width);
    EXPECT_TRUE(out.intact());
    ASSERT_EQ(r, 1);
    if (c.asked_width == 50) {
      // The shrink of this library's own 1/8 decode.
      Input eighth(Kind::kMemory, *c.jpeg, c.format, 0);
      std::vector<uint8_t> block(50 * 37 * 4);
      ASSERT_EQ(ZORVIKIVO_DecodeJPEG(eighth.dec(), block.data(), 50, 37), 1);
      std::vector<uint8_t> want(out.size());
      const int32_t w = static_cast<int32_t>(c.w), h = static_cast<int32_t>(c.h);
      if (c.format == 2) {
        zorvi_resize_yuv420(block.data(), want.data(), 50, 37, w, h);
      } else if (c.format == 18 || c.format == 19) {
        zorvi_resize_nv21(block.data(), want.data(), 50, 37, w, h);
      } else {
        zorvi_resize_rgba8888(block.data(), want.data(), 50, 37, w, h);
      }
      EXPECT_EQ(first_difference(out.contents(), want), "");
    }
  }
}

// ---- sample sizes ----------------------------------------------------------------

TEST(SampleSize, HelpersFollowTheRoundedRatios) {
  struct Case {
    int32_t W, H, w, h;
    int32_t size, size2, one_to_one;
  };
  const Case cases[] = {
      {4000, 3000, 1000, 750, 4, 4, 1},
      {4000, 3000, 2001, 1500, 1, 1, 0},
      {4000, 3000, 250, 100, 8, 16, 0},
      {4000, 3000, 200, 150, 8, 16, 0},
      {4000, 3000, 250, 187, 8, 16, 0},
      {4000, 3000, 250, 188, 8, 16, 1},
      {100, 100, 100, 100, 1, 1, 1},
      {100, 100, 50, 50, 2, 2, 1},
      {1000, 10, 10, 10, 1, 1, 0},       // the height decides; ratios 100 and 1 differ
      {6400, 6400, 100, 100, 8, 16, 0},  // ratio 64 is capped at the table's 32
      {6400, 6400, 200, 200, 8, 16, 1},
      {0, 100, 10, 10, 0, 0, 0},
      {100, 100, 0, 10, 0, 0, 0},
      {100, -1, 10, 10, 0, 0, 0},
      {INT32_MAX, INT32_MAX, INT32_MAX, 1, 1, 1, 0},  // products beyond 32 bits
      {INT32_MAX, 1, 1, INT32_MAX, 1, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.W << "x" << c.H << " to " << c.w << "x" << c.h);
    EXPECT_EQ(getSampleSize(c.W, c.H, c.w, c.h), c.size);
    EXPECT_EQ(getSampleSize2(c.W, c.H, c.w, c.h), c.size2);
    EXPECT_EQ(checkOneToOne(c.W, c.H, c.w, c.h), c.one_to_one);
  }
}

// ---- bad input ----------------------------------------------------------------

TEST(DecodeJpeg, BadArgumentsFailWithTheErrorWord) {
  const Bytes jpeg = make_jpeg(16, 16, k420);
  Input in(Kind::kMemory, jpeg, 7, 0);
  std::vector<uint8_t> out(16 * 16 * 4, 0);
  struct Case {
    const char* name;
    DecInfo* dec;
    void* out;
    uint32_t w, h;
  };
  const Case cases[] = {
      {"null record", nullptr, out.data(), 16, 16},
      {"null buffer", in.dec(), nullptr, 16, 16},
      {"zero width", in.dec(), out.data(), 0, 16},
      {"zero height", in.dec(), out.data(), 16, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ZORVIKIVO_DecodeJPEG(c.dec, c.out, c.w, c.h), 0);
    EXPECT_EQ(zv_get_error(), kZvErrorNullArgument);
  }
  EXPECT_EQ(out, std::vector<uint8_t>(out.size(), 0));

  // A memory input without memory is a bad argument, not a memory shortage.
  EXPECT_EQ(ZORVIKIVO_CreateDecInfo(ZORVIKIVO_IO_MEMORY, nullptr, 100, 7, 0), nullptr);
  EXPECT_EQ(zv_get_error(), kZvErrorNullArgument);
  EXPECT_EQ(ZORVIKIVO_Open_IO(ZORVIKIVO_IO_OWNED_MEMORY, nullptr, 100), nullptr);
  EXPECT_EQ(zv_get_error(), kZvErrorNullArgument);

  DecInfo* no_source = static_cast<DecInfo*>(ZORVIKIVO_OsMalloc(sizeof(DecInfo)));
  std::memset(static_cast<void*>(no_source), 0, sizeof(DecInfo));
  EXPECT_EQ(ZORVIKIVO_DecodeJPEG(no_source, out.data(), 16, 16), 0);
  EXPECT_EQ(zv_get_error(), kZvErrorNullArgument);
  ZORVIKIVO_OsFree(no_source);
}

// Formats no colour stage writes fail with the error word set, on every
// colour space, and leave the buffer as it was.
TEST(DecodeJpeg, FormatsWithoutAWriterFail) {
  const Bytes files[] = {make_jpeg(16, 16, k420), make_jpeg(16, 16, k420, JpegColor::kGray)};
  for (const Bytes& jpeg : files) {
    for (int32_t format : {int32_t{ZV_COLOR_RGB888}, int32_t{ZV_COLOR_GRAY}, int32_t{ZV_COLOR_BGR888}, 10, 13, 16, 20, -1}) {
      SCOPED_TRACE(testing::Message() << "format " << format << (&jpeg == files ? "" : " gray"));
      Input in(Kind::kMemory, jpeg, static_cast<uint32_t>(format), 0);
      std::vector<uint8_t> out(16 * 16 * 4, 0x5A);
      zv::platform::log_capture_begin();
      EXPECT_EQ(ZORVIKIVO_DecodeJPEG(in.dec(), out.data(), 16, 16), 0);
      zv::platform::log_capture_end();
      EXPECT_EQ(zv_get_error(), kZvErrorDecodeFailed);
      EXPECT_EQ(out, std::vector<uint8_t>(out.size(), 0x5A));
    }
  }
  // Code 9 is RGB565 to the gray stage; the YCbCr stage has no writer for it
  // and the set-up names what is missing.
  {
    Input in(Kind::kMemory, files[0], ZV_COLOR_RGB565_ALT, 0);
    std::vector<uint8_t> out(16 * 16 * 2, 0x5A);
    zv::platform::log_capture_begin();
    EXPECT_EQ(ZORVIKIVO_DecodeJPEG(in.dec(), out.data(), 16, 16), 0);
    const auto lines = zv::platform::log_capture_end();
    EXPECT_EQ(zv_get_error(), kZvErrorDecodeFailed);
    EXPECT_EQ(out, std::vector<uint8_t>(out.size(), 0x5A));
    bool named = false;
    for (const auto& l : lines) named |= l.text.find("YCbCr writer of format 9 not built") != std::string::npos;
    EXPECT_TRUE(named);
  }
  std::vector<uint8_t> as_565(16 * 16 * 2), as_9(16 * 16 * 2);
  {
    Input in(Kind::kMemory, files[1], ZV_COLOR_RGB565, 0);
    ASSERT_EQ(ZORVIKIVO_DecodeJPEG(in.dec(), as_565.data(), 16, 16), 1);
  }
  {
    Input in(Kind::kMemory, files[1], ZV_COLOR_RGB565_ALT, 0);
    ASSERT_EQ(ZORVIKIVO_DecodeJPEG(in.dec(), as_9.data(), 16, 16), 1);
  }
  EXPECT_EQ(as_9, as_565);
}

// The failure sites log their own line (tag ZJPEG) and leave the error word.
TEST(DecodeJpeg, FailureSitesLogTheirLine) {
  const Bytes jpeg = make_jpeg(16, 16, k420);
  const Bytes junk(300, 0x42);
  struct Case {
    const char* name;
    const Bytes* input;
    bool drop_memory;     // a memory source without its bytes
    int32_t jpeg_offset;  // a negative one cannot be sought
    std::vector<std::string> lines;
    int32_t error;
  };
  const Case cases[] = {
      {"memory source without bytes",
       &jpeg,
       true,
       0,
       {"[ZORVIKIVO_DecodeJPEG:3940]"},
       kZvErrorNullArgument},
      {"JPEG offset before the input",
       &jpeg,
       false,
       -5,
       {"[ZORVIKIVO_DecodeJPEG:3947]"},
       kZvErrorDecodeFailed},
      {"not a JPEG",
       &junk,
       false,
       0,
       {"[KIVOJ_DecodeImage:5670]", "[KIVOJ_DecodeFrame:5290]"},
       kZvErrorDecodeFailed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Input in(Kind::kMemory, *c.input, 7, 0);
    void* bytes = in.dec()->source->source;
    if (c.drop_memory) in.dec()->source->source = nullptr;
    in.dec()->stream_offset = c.jpeg_offset;
    std::vector<uint8_t> out(16 * 16 * 4);
    zv::platform::log_capture_begin();
    EXPECT_EQ(ZORVIKIVO_DecodeJPEG(in.dec(), out.data(), 16, 16), 0);
    const auto lines = zv::platform::log_capture_end();
    in.dec()->source->source = bytes;
    EXPECT_EQ(zv_get_error(), c.error);
    ASSERT_GE(lines.size(), c.lines.size());
    for (size_t i = 0; i < c.lines.size(); ++i) {
      const auto& got = lines[lines.size() - c.lines.size() + i];
      EXPECT_EQ(got.tag, "ZJPEG");
      EXPECT_EQ(got.priority, 4);
      EXPECT_EQ(got.text, c.lines[i]);
    }
  }
}

// Each allocation of a decode failing in turn: the decode returns 0 with the
// error word set and frees what it made (ASan's leak check), until no
// allocation is left to fail and the decode succeeds.
TEST(DecodeJpeg, EveryAllocationFailureIsCleanedUp) {
  const Bytes jpeg = make_jpeg(40, 24, k420);
  const SamplePlanes planes = reference_planes(jpeg, false);
  for (Kind kind : {Kind::kMemory, Kind::kPath}) {
    SCOPED_TRACE(kind_name(kind));
    bool decoded = false;
    for (int n = 1; n < 500 && !decoded; ++n) {
      Input in(kind, jpeg, 7, kFitTopLeft);
      ASSERT_NE(in.dec(), nullptr);
      Output out(ref_canvas_bytes(7, 41, 24));
      zv::platform::log_capture_begin();
      zv::frame::os_fail_malloc_at(n);
      const int32_t r = ZORVIKIVO_DecodeJPEG(in.dec(), out.data(), 41, 24);
      zv::frame::os_fail_malloc_at(0);
      zv::platform::log_capture_end();
      EXPECT_TRUE(out.intact());
      if (r == 1) {
        decoded = true;
        EXPECT_EQ(first_difference(out.contents(), ref_canvas(7, planes, 40, 24, 0, 0, 41, 24)),
                  "");
      } else {
        EXPECT_NE(zv_get_error(), kZvErrorNone) << "allocation " << n;
      }
    }
    EXPECT_TRUE(decoded);
  }
}

// Files and options whose decode stages are not all linked in yet must either
// decode exactly as libjpeg-turbo does or fail with the error word set,
// never report success with other pixels.
TEST(DecodeJpeg, UnsupportedPathsDecodeExactlyOrFailCleanly) {
  EncodeSpec progressive;
  progressive.width = 40;
  progressive.height = 24;
  progressive.progressive = true;
  EncodeSpec separate_scans = progressive;
  separate_scans.progressive = false;
  separate_scans.scans = {{{0}, 0, 63, 0, 0}, {{1, 2}, 0, 63, 0, 0}};
  EncodeSpec rgb = separate_scans;
  rgb.scans.clear();
  rgb.color = JpegColor::kRGB;
  EncodeSpec cmyk = rgb;
  cmyk.color = JpegColor::kCMYK;
  struct Case {
    const char* name;
    Bytes jpeg;
    uint32_t options;
    JpegColor color;
  };
  const Case cases[] = {
      {"progressive", zv::test::encode_jpeg(progressive), kFitTopLeft, JpegColor::kYCbCr},
      {"components in separate scans", zv::test::encode_jpeg(separate_scans), kFitTopLeft,
       JpegColor::kYCbCr},
      {"keep a region map", make_jpeg(40, 24, k420), kFitTopLeft | kDecOptKeepRegionMap,
       JpegColor::kYCbCr},
      {"Exif orientation", make_jpeg(40, 24, k420), kFitTopLeft | kDecOptExifOrientation,
       JpegColor::kYCbCr},
      {"RGB file", zv::test::encode_jpeg(rgb), kFitTopLeft, JpegColor::kRGB},
      {"CMYK file", zv::test::encode_jpeg(cmyk), kFitTopLeft, JpegColor::kCMYK},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Input in(Kind::kMemory, c.jpeg, 7, c.options);
    ImageInfo info{};
    ZORVIKIVO_Parser(in.dec(), &info);
    Output out(ref_canvas_bytes(7, 41, 24));
    zv::platform::log_capture_begin();
    const int32_t r = ZORVIKIVO_DecodeJPEG(in.dec(), out.data(), 41, 24);
    zv::platform::log_capture_end();
    EXPECT_TRUE(out.intact());
    if (r != 1) {
      EXPECT_NE(zv_get_error(), kZvErrorNone);
      continue;
    }
    if (c.color == JpegColor::kYCbCr) {
      const SamplePlanes planes = reference_planes(c.jpeg, false);
      EXPECT_EQ(first_difference(out.contents(), ref_canvas(7, planes, 40, 24, 0, 0, 41, 24)),
                "");
    } else if (c.color == JpegColor::kRGB) {
      const zv::test::DecodedImage ref = zv::test::decode_jpeg(c.jpeg);
      std::vector<uint8_t> want(out.size(), 0);
      for (size_t y = 0; y < 24; ++y) {
        for (size_t x = 0; x < 40; ++x) {
          std::memcpy(&want[(y * 41 + x) * 4], &ref.pixels[(y * 40 + x) * 3], 3);
          want[(y * 41 + x) * 4 + 3] = 0xFF;
        }
      }
      EXPECT_EQ(first_difference(out.contents(), want), "");
    } else {
      EXPECT_NE(out.contents(), std::vector<uint8_t>(out.size(), 0)) << "success without pixels";
    }
  }
}

// Every truncation of a small file and many byte flips: each decode either
// succeeds or returns 0 with the error word set, and never writes past the
// caller's buffer (nor reads past the input, under ASan).
TEST(DecodeJpeg, TruncationAndByteFlipSweep) {
  EncodeSpec with_restarts;
  with_restarts.width = 24;
  with_restarts.height = 24;
  with_restarts.sampling = k420;
  with_restarts.restart_in_rows = 1;
  EncodeSpec odd_444;
  odd_444.width = 17;
  odd_444.height = 9;
  odd_444.sampling = k444;
  EncodeSpec gray;
  gray.width = 16;
  gray.height = 16;
  gray.color = JpegColor::kGray;
  const uint32_t formats[] = {7, 0, 2, 17, 18, 15};
  std::mt19937 rng(12345);
  zv::platform::log_capture_begin();
  for (const EncodeSpec& spec : {with_restarts, odd_444, gray}) {
    const Bytes jpeg = zv::test::encode_jpeg(spec);
    SCOPED_TRACE(testing::Message() << spec.width << "x" << spec.height);
    std::vector<Bytes> inputs;
    for (size_t n = 1; n < jpeg.size(); ++n) {
      inputs.emplace_back(jpeg.begin(), jpeg.begin() + static_cast<long>(n));
    }
    for (int i = 0; i < 300; ++i) {
      Bytes flipped = jpeg;
      const int flips = 1 + static_cast<int>(rng() % 4);
      for (int f = 0; f < flips; ++f) {
        flipped[rng() % flipped.size()] ^= static_cast<uint8_t>(1 + rng() % 255);
      }
      inputs.push_back(std::move(flipped));
    }
    int failures = 0;
    const uint32_t h = static_cast<uint32_t>(spec.height);
    for (size_t i = 0; i < inputs.size(); ++i) {
      const uint32_t format = formats[i % 6];
      const uint32_t w = static_cast<uint32_t>(spec.width) + static_cast<uint32_t>(i % 2);
      Input in(i % 7 == 0 ? Kind::kStream : Kind::kMemory, inputs[i], format,
               i % 2 == 0 ? 0 : kFitTopLeft);  // exact and larger canvases
      ASSERT_NE(in.dec(), nullptr);
      Output out(ref_canvas_bytes(format, w, h));
      const int32_t r = ZORVIKIVO_DecodeJPEG(in.dec(), out.data(), w, h);
      if (r != 1) {
        ++failures;
        if (zv_get_error() == kZvErrorNone)
          ADD_FAILURE() << "input " << i << ": 0 without an error";
      }
      if (!out.intact()) ADD_FAILURE() << "input " << i << ": wrote past the buffer";
    }
    EXPECT_GT(failures, static_cast<int>(jpeg.size()) / 2);  // most truncations cannot decode
  }
  zv::platform::log_capture_end();
}

// ---- row loops ----------------------------------------------------------------

int g_controller_calls = 0;
int counting_controller(KIVOJ_DecoderInfo*, uint8_t**, uint32_t* rows, uint32_t) {
  ++g_controller_calls;
  *rows = 1;
  return zv::jpeg::kRowAgain;
}

// A ready state over `jpeg` for the row-loop tests; released by the caller.
struct StateFixture {
  explicit StateFixture(const Bytes& jpeg)
      : in(Kind::kMemory, jpeg, 7, kFitTopLeft), canvas(ref_canvas_bytes(7, 64, 64)) {
    block = KIVOJ_AllocateStreamBuffer(in.dec()->source);
    zv::frame::setup_stream_window(&window, in.dec()->source, block);
    request = {0, 0, canvas.data(), 64, 64};
    state = KIVOJ_Initialize(in.dec(), &window, &request);
  }
  ~StateFixture() {
    if (state != nullptr) {
      KIVOJ_DeleteDecoderInfo(state);
      ZORVIKIVO_OsFree(state);
    }
    KIVOJ_ReleaseStreamBuffer(in.dec()->source, block);
  }
  Input in;
  std::vector<uint8_t> canvas;
  uint8_t* block = nullptr;
  KIVOJ_StreamWindow window{};
  KIVOJ_OutputRequest request{};
  KIVOJ_DecoderInfo* state = nullptr;
};

TEST(RowLoops, StopRulesAndFrameKinds) {
  const Bytes jpeg = make_jpeg(32, 40, k420);
  {
    StateFixture f(jpeg);
    ASSERT_NE(f.state, nullptr);
    // Nothing left to decode: 0 without a controller call.
    f.state->current_row = static_cast<uint16_t>(f.state->span_height);
    EXPECT_EQ(KIVOJ_Decode_Dualcore_1to1(f.in.dec(), &f.request, f.state, 40), 0);
    EXPECT_EQ(KIVOJ_Decode_Dualcore_Nowait(f.in.dec(), &f.request, f.state, 40, 0), 0);
    // The shared loop stops at the row limit, then at the rows to produce.
    f.state->current_row = 0;
    g_controller_calls = 0;
    EXPECT_EQ(zv::jpeg::run_row_loop(f.in.dec(), f.state, counting_controller, 7, true), 0);
    EXPECT_EQ(g_controller_calls, 7);
    EXPECT_EQ(zv::jpeg::run_row_loop(f.in.dec(), f.state, counting_controller, 1000, true), 0);
    EXPECT_EQ(f.state->current_row, 40);
    // A cancelled record stops before the next row.
    f.state->current_row = 0;
    g_controller_calls = 0;
    f.in.dec()->status.store(kDecStatusCancelled);
    EXPECT_EQ(zv::jpeg::run_row_loop(f.in.dec(), f.state, counting_controller, 40, true),
              zv::jpeg::kEngineError);
    EXPECT_EQ(g_controller_calls, 0);
    EXPECT_EQ(zv::jpeg::run_row_loop(f.in.dec(), f.state, counting_controller, 40, false), 0);
    EXPECT_EQ(KIVOJ_Decode_Dualcore_8to1(f.in.dec(), &f.request, f.state, 40, 0), 0);
  }
  {
    // The full-scale driver decodes the image as the row controllers give it.
    StateFixture f(jpeg);
    ASSERT_NE(f.state, nullptr);
    const int r = KIVOJ_Decode_Dualcore_1to1(f.in.dec(), &f.request, f.state, 40);
    EXPECT_TRUE(r == zv::jpeg::kRowDone || r == zv::jpeg::kRowStop || r == 0) << r;
    EXPECT_EQ(f.state->current_row, 40);
    EXPECT_EQ(first_difference(
                  f.canvas, ref_canvas(7, reference_planes(jpeg, false), 32, 40, 0, 0, 64, 64)),
              "");
  }
  EncodeSpec progressive;
  progressive.width = 32;
  progressive.height = 40;
  progressive.progressive = true;
  StateFixture p(zv::test::encode_jpeg(progressive));
  ASSERT_NE(p.state, nullptr);
  {
    EXPECT_EQ(KIVOJ_Decode_Dualcore_Nto1(p.in.dec(), &p.request, p.state, 40, 1),
              zv::jpeg::kEngineError);
    EXPECT_EQ(KIVOJ_Decode_Dualcore_Nowait(p.in.dec(), &p.request, p.state, 40, 1), 0);
  }
}

}  // namespace

// Turned decodes to sizes between the scales stay inside the canvas for every
// fit, quarter turn and format. An exact-canvas decode turned a quarter fills
// a canvas of the turned output in the packed formats (the output's rows
// become its columns) and of the output in the YUV layouts, which do not
// turn: it equals the top-left placement into a canvas of that size where
// that request gives the same output.
TEST(DecodeJpeg, TurnedReductionsStayInTheCanvas) {
  const std::vector<std::pair<int, int>> k411 = {{4, 1}, {1, 1}, {1, 1}};
  const std::pair<int, int> sizes[] = {{33, 17}, {120, 90}, {131, 3}};
  const std::pair<uint32_t, uint32_t> targets[] = {{5, 8},   {8, 5},   {7, 7},  {50, 31},
                                                   {31, 50}, {46, 17}, {17, 46}, {144, 3}};
  const uint32_t fits[] = {0, kFitExactCanvas, kFitTopLeft, kFitCover, kFitStretch};
  struct Decoded {
    int32_t r;
    uint32_t w, h;  // the output, unturned
    std::vector<uint8_t> pixels;
  };
  const auto decode = [](const Bytes& jpeg, uint32_t format, uint32_t options, uint32_t w,
                         uint32_t h) {
    Input in(Kind::kMemory, jpeg, format, options);
    ImageInfo info{};
    ZORVIKIVO_Parser(in.dec(), &info);
    Output out(ref_canvas_bytes(format, w, h));
    Decoded d;
    d.r = ZORVIKIVO_DecodeJPEG(in.dec(), out.data(), w, h);
    EXPECT_TRUE(out.intact());
    d.w = static_cast<uint32_t>(in.dec()->output_width);
    d.h = static_cast<uint32_t>(in.dec()->output_height);
    d.pixels = out.contents();
    return d;
  };
  int exact_turned = 0;
  for (const auto* sampling : {&k411, &k420, &k444}) {
    for (const auto& size : sizes) {
      const Bytes jpeg = make_jpeg(size.first, size.second, *sampling);
      for (const auto& t : targets) {
        for (uint32_t fit : fits) {
          for (uint32_t turn = 0; turn < 4; ++turn) {
            for (uint32_t format : {0u, 2u, 7u, 8u, 18u, 19u}) {
              SCOPED_TRACE(std::to_string(sampling->front().first) + "x" +
                           std::to_string(sampling->front().second) + " " +
                           std::to_string(size.first) + "x" + std::to_string(size.second) +
                           " to " + std::to_string(t.first) + "x" + std::to_string(t.second) +
                           " fit " + std::to_string(fit) + " turn " + std::to_string(turn) +
                           " format " + std::to_string(format));
              const Decoded got = decode(jpeg, format, fit | (turn << 2), t.first, t.second);
              if (got.r != 1 || fit != kFitExactCanvas || turn % 2 == 0) continue;
              // The YUV layouts write the output unturned.
              const bool turns = format == 0 || format == 7 || format == 8;
              const uint32_t cw = turns ? got.h : got.w, ch = turns ? got.w : got.h;
              const Decoded placed = decode(jpeg, format, kFitTopLeft | (turn << 2), cw, ch);
              ASSERT_EQ(placed.r, 1);
              // The fit can round the other request to another output size.
              if (placed.w != got.w || placed.h != got.h) continue;
              const size_t n = ref_canvas_bytes(format, cw, ch);
              ASSERT_LE(n, got.pixels.size());
              EXPECT_EQ(std::vector<uint8_t>(got.pixels.begin(), got.pixels.begin() + n),
                        placed.pixels);
              ++exact_turned;
            }
          }
        }
      }
    }
  }
  EXPECT_GT(exact_turned, 0);
}

// A window asked with a target that the small-target path would shrink to:
// that path resizes the whole canvas, so it is not taken, and the window's
// own buffer is never overrun.
TEST(DecodeJpeg, WindowsDoNotTakeTheSmallTargetPath) {
  const Bytes big = make_jpeg(400, 300, k420);
  for (uint32_t format : {7u, 2u, 18u}) {
    SCOPED_TRACE(format);
    Input in(Kind::kMemory, big, format, 0);
    ImageInfo info{};
    ASSERT_EQ(ZORVIKIVO_Parser(in.dec(), &info), 1);
    in.dec()->region.flag = 1;
    in.dec()->region.x = 4;
    in.dec()->region.y = 2;
    in.dec()->region.width = 6;
    in.dec()->region.height = 4;
    Output out(ref_canvas_bytes(format, 6, 4));
    ZORVIKIVO_DecodeJPEG(in.dec(), out.data(), 20, 15);
    EXPECT_TRUE(out.intact());
  }
}
