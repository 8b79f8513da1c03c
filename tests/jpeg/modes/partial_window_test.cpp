// Windowed decodes through ZORVIKIVO_DecodeJPEG (the decode-info region
// fields): at 1/1 through the partial row controller, with the fast 1:1
// writers and with the general colour path, against libjpeg-turbo's whole
// decode cropped to the window; at reduced scales against the same region of
// our own whole reduced decode; and hostile windows.
#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

#include "frame/dec_info.h"
#include "frame/errors.h"
#include "frame/os_wrappers.h"
#include "jpeg/decoder/engine/dc_records.h"
#include "jpeg/decoder/engine/decoder_state.h"
#include "jpeg/decoder/engine/engine_results.h"
#include "jpeg/decoder/modes/row_controller.h"
#include "frame/stream_window.h"
#include "platform/log_capture.h"
#include "tests/jpeg/color_reference.h"
#include "tests/jpeg/decode_fixtures.h"
#include "tests/jpeg/state_fixture.h"
#include "tests/oracle/jpeg_oracle.h"
#include "zorvi/kivoj_engine.h"
#include "zorvi/kivoj_rows.h"
#include "zorvi/zorvikivo_decode.h"

namespace {

using zv::test::Bytes;
using zv::test::ref_canvas;
using zv::test::ref_canvas_bytes;
using zv::test::first_difference;
using zv::test::SamplePlanes;

using Sampling = std::vector<std::pair<int, int>>;

struct SamplingCase {
  const char* name;
  Sampling factors;
  int hs;  // horizontal chroma subsampling
};

const SamplingCase kSamplings[] = {
    {"4:2:0", {{2, 2}, {1, 1}, {1, 1}}, 2},
    {"4:2:2", {{2, 1}, {1, 1}, {1, 1}}, 2},
    {"4:2:2 vertical", {{1, 2}, {1, 1}, {1, 1}}, 1},
    {"4:4:4", {{1, 1}, {1, 1}, {1, 1}}, 1},
};

// No fast writer; its window edges align to 128 columns at 1/1.
const SamplingCase k411 = {"4:1:1", {{4, 1}, {1, 1}, {1, 1}}, 4};

constexpr uint32_t kFormats[] = {0, 7, 8, 2, 18, 19};
constexpr uint32_t kFitTopLeft = 0x200;

using Window = zv::test::DecodeWindow;
using zv::test::DecodeCall;
using zv::test::DecodeRecord;
using zv::test::DecodeResult;

// A window decode of `jpeg` asking for a cw x ch output; the caller's buffer
// holds the window only (a window no image holds gets a token buffer:
// nothing may be written).
DecodeResult decode_window(const Bytes& jpeg, uint32_t format, const Window& win, uint32_t cw,
                           uint32_t ch, uint32_t options = 0, int32_t sample_size = 0) {
  constexpr int64_t kLargestWindow = int64_t{1} << 20;
  const bool plausible = win.w > 0 && win.h > 0 && int64_t{win.w} * win.h <= kLargestWindow;
  DecodeCall call;
  call.options = options;
  call.window = &win;
  call.sample_size = sample_size;
  call.buffer_bytes = plausible ? 0 : 16;
  return zv::test::decode_public(jpeg, format, cw, ch, call);
}

Bytes make_jpeg(int width, int height, const Sampling& sampling) {
  zv::test::EncodeSpec spec;
  spec.width = width;
  spec.height = height;
  spec.sampling = sampling;
  return zv::test::encode_jpeg(spec);
}

// What each 1:1 path writes for a window. At an odd x the YUV layouts take
// luma from the next column (the fast writers' full-width chroma as well),
// and the general path's RGB565 pixel too; 4:4:4 into planar 4:2:0 through
// the fast writer averages each chroma pair.
Bytes expected(const SamplePlanes& p, const SamplingCase& s, const Window& win, uint32_t format,
               bool fast) {
  // Samplings without a fast writer take the general path either way.
  fast = fast && s.hs != 4;
  const bool yuv = format == 2 || format == 18 || format == 19;
  const uint32_t shift = (win.x & 1) != 0 && (yuv || (!fast && format == 0)) ? 1 : 0;
  const uint32_t chroma0 = fast && yuv && s.hs == 1 ? shift : 0;
  const bool mean = fast && format == 2 && s.factors[0] == std::make_pair(1, 1);
  return ref_canvas(format, p, win.w, win.h, shift, chroma0, 0, 0, mean);
}

// At 1/1 a window equals libjpeg-turbo's whole decode cropped to it, through
// the fast 1:1 writer (the output is the image) and through the general
// colour path (a canvas one column wider); where both paths follow the same
// layout rule they write the same bytes. The windows start left and right of
// the samplings' alignment edges (32, 64 and 128 columns).
TEST(PartialWindow, FullSizeWindowsMatchTheCroppedReference) {
  constexpr int kW = 200, kH = 75;
  const Window windows[] = {
      {"whole image", 0, 0, kW, kH},
      {"even x", 100, 16, 64, 24},
      {"odd x", 101, 8, 63, 20},
      {"odd x ending on a block edge", 101, 8, 51, 20},
      {"odd y", 36, 17, 40, 20},
      {"odd height", 70, 10, 48, 13},
      {"odd width", 66, 4, 45, 30},
      {"right and bottom edges", 150, 54, kW - 150, kH - 54},
      {"one pixel", 130, 33, 1, 1},
  };
  std::vector<SamplingCase> samplings(std::begin(kSamplings), std::end(kSamplings));
  samplings.push_back(k411);
  for (size_t i = 0; i <= samplings.size(); ++i) {
    // Last: 4:2:0 with a restart marker every MCU row, whose windows take the
    // full-size row loop (without restarts a window below the top takes the
    // banded one).
    const SamplingCase& s = i < samplings.size() ? samplings[i] : samplings[0];
    zv::test::EncodeSpec spec;
    spec.width = kW;
    spec.height = kH;
    spec.sampling = s.factors;
    spec.restart_in_rows = i < samplings.size() ? 0 : 1;
    const Bytes jpeg = zv::test::encode_jpeg(spec);
    const SamplePlanes full = zv::test::reference_planes(jpeg, false);
    for (const Window& win : windows) {
      const SamplePlanes p = zv::test::crop_window(full, kW, win);
      for (uint32_t format : kFormats) {
        SCOPED_TRACE(std::string(s.name) + (spec.restart_in_rows != 0 ? " with restarts, " : ", ") +
                     win.name + ", format " + std::to_string(format));
        const DecodeResult fast = decode_window(jpeg, format, win, kW, kH);
        ASSERT_EQ(fast.r, 1);
        EXPECT_TRUE(fast.guard_intact);
        EXPECT_EQ(first_difference(fast.pixels, expected(p, s, win, format, true)), "");
        const DecodeResult general = decode_window(jpeg, format, win, kW + 1, kH, kFitTopLeft);
        ASSERT_EQ(general.r, 1);
        EXPECT_TRUE(general.guard_intact);
        EXPECT_EQ(first_difference(general.pixels, expected(p, s, win, format, false)), "");
        if (expected(p, s, win, format, true) == expected(p, s, win, format, false)) {
          EXPECT_EQ(first_difference(general.pixels, fast.pixels), "") << "paths differ";
        }
      }
    }
  }
}

// Windows of a scaled image of sw x sh: whole, even x, odd x, odd y, odd
// height, odd width, and one at the right and bottom edges (an odd x there
// would make the YUV layouts read the column past the image).
std::vector<Window> windows_of(int32_t sw, int32_t sh) {
  const int32_t third = sw / 3;
  const int32_t even = third & ~1;
  const int32_t rows = sh / 3 > 0 ? sh / 3 : 1;
  return {
      {"whole image", 0, 0, sw, sh},
      {"even x", even, sh / 4, third, sh / 2},
      {"odd x", even + 1, 1, third, sh / 2},
      {"odd y", 2, 1 | (sh / 3), third + 2, rows},
      {"odd height", even, 0, third, (sh / 2) | 1},
      {"odd width", even, 2, third | 1, sh / 2},
      {"right and bottom edges", (sw / 2) & ~1, sh / 2, sw - ((sw / 2) & ~1), sh - sh / 2},
  };
}

// At 1/2 to 1/32 a window equals the same region of the whole decode at that
// scale, laid out as the general 1:1 path lays out windows, with the sample
// size given or left to the decode (0). Images with partial MCUs take the
// one-pass decoders, MCU-aligned ones at 1/8 and 4:1:1 ones the plain
// decoders.
TEST(PartialWindow, ReducedWindowsMatchTheWholeReducedDecode) {
  std::vector<SamplingCase> samplings(std::begin(kSamplings), std::end(kSamplings));
  samplings.push_back(k411);
  struct Case {
    int width, height, denom;
  };
  const Case cases[] = {
      {203, 75, 2}, {203, 75, 4}, {203, 75, 8}, {208, 80, 8}, {1100, 100, 16}, {2100, 200, 32},
  };
  for (const Case& c : cases) {
    for (const SamplingCase& s : samplings) {
      const Bytes jpeg = make_jpeg(c.width, c.height, s.factors);
      const uint32_t sw = static_cast<uint32_t>((c.width + c.denom / 2) / c.denom);
      const uint32_t sh = static_cast<uint32_t>((c.height + c.denom / 2) / c.denom);
      const SamplePlanes full = zv::test::planar_samples(jpeg, sw, sh);
      ASSERT_EQ(full.y.size(), size_t{sw} * sh);
      for (const Window& win : windows_of(static_cast<int32_t>(sw), static_cast<int32_t>(sh))) {
        const SamplePlanes p = zv::test::crop_window(full, sw, win);
        for (uint32_t format : kFormats) {
          SCOPED_TRACE(std::string(s.name) + " 1/" + std::to_string(c.denom) + " " +
                       std::to_string(c.width) + "x" + std::to_string(c.height) + ", " + win.name +
                       ", format " + std::to_string(format));
          const int32_t sample = format == 7 ? 0 : c.denom;
          const DecodeResult got = decode_window(jpeg, format, win, sw, sh, 0, sample);
          EXPECT_TRUE(got.guard_intact);
          // 4:1:1 chroma blocks span more columns than the writers' column
          // alignment at reduced scales: windows whose aligned edge falls
          // inside a chroma block (at 1/16 and below: a chroma sample) are
          // refused.
          if (s.hs == 4) {
            const int32_t dc_mask = c.denom == 16 ? 63 : 0;
            const int32_t edge = c.denom > 8 ? win.x & ~dc_mask : win.x & ~(16 / c.denom - 1);
            if (edge % (c.denom > 8 ? 4 : 32 / c.denom) != 0) {
              EXPECT_EQ(got.r, 0);
              continue;
            }
          }
          ASSERT_EQ(got.r, 1);
          EXPECT_TRUE(got.guard_intact);
          EXPECT_EQ(first_difference(got.pixels, expected(p, s, win, format, false)), "");
        }
      }
    }
  }
}

// Windows that do not fit the output, and requests whose window has no
// layout, are refused with the error word set; nothing is written past the
// caller's buffer.
TEST(PartialWindow, HostileAndUnsupportedWindowsAreRefused) {
  constexpr int kW = 96, kH = 40;
  const Bytes jpeg = make_jpeg(kW, kH, kSamplings[0].factors);
  struct Case {
    const char* name;
    Window win;
    uint32_t format, cw, ch, options;
    int32_t sample_size;
  };
  const Case cases[] = {
      {"outside the image", {"", kW, 0, 8, 8}, 7, kW, kH, 0, 0},
      {"past the right edge", {"", kW - 8, 0, 9, 8}, 7, kW, kH, 0, 0},
      {"past the bottom", {"", 0, kH - 4, 8, 5}, 7, kW, kH, 0, 0},
      {"negative x", {"", -16, 0, 8, 8}, 7, kW, kH, 0, 0},
      {"negative y", {"", 0, -1, 8, 8}, 2, kW, kH, 0, 0},
      {"zero width", {"", 8, 8, 0, 8}, 7, kW, kH, 0, 0},
      {"zero height", {"", 8, 8, 8, 0}, 18, kW, kH, 0, 0},
      {"huge", {"", 1, 1, INT32_MAX, INT32_MAX}, 7, kW, kH, 0, 0},
      {"huge sum", {"", INT32_MAX, INT32_MAX, 8, 8}, 0, kW, kH, 0, 0},
      {"output between two scales", {"", 0, 0, 8, 8}, 7, 40, 17, 0, 0},
      {"sample size of another scale", {"", 8, 8, 8, 8}, 7, kW / 2, kH / 2, 0, 4},
      {"planar 4:4:4", {"", 8, 8, 8, 8}, 15, kW, kH, 0, 0},
      {"planar 4:2:2", {"", 8, 8, 8, 8}, 3, kW, kH, 0, 0},
      {"YUYV", {"", 8, 8, 8, 8}, 17, kW, kH, 0, 0},
      {"image centred in a larger canvas", {"", 8, 8, 8, 8}, 7, kW + 2, kH, 0, 0},
      {"rotated 90", {"", 8, 8, 8, 8}, 7, kH, kW, 0x4, 0},
      {"rotated 180", {"", 8, 8, 8, 8}, 0, kW, kH, 0x8, 0},
  };
  zv::platform::log_capture_begin();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const DecodeResult r = decode_window(jpeg, c.format, c.win, c.cw, c.ch, c.options, c.sample_size);
    EXPECT_EQ(r.r, 0);
    EXPECT_NE(r.error, kZvErrorNone);
    EXPECT_TRUE(r.guard_intact);
  }
  zv::platform::log_capture_end();
}

// Truncated and damaged files decoded through windows at 1/1 and 1/2 either
// decode or fail with the error word set, and never write past the window's
// buffer (nor read past the input, under ASan).
TEST(PartialWindow, DamagedInputStaysInBounds) {
  zv::test::EncodeSpec spec;
  spec.width = 80;
  spec.height = 48;
  spec.restart_in_rows = 1;
  const Bytes jpeg = zv::test::encode_jpeg(spec);
  const Window full_size = {"", 33, 17, 30, 20};
  const Window half = {"", 9, 5, 20, 12};
  zv::platform::log_capture_begin();
  uint32_t seed = 7;
  for (size_t n = 0; n < 120; ++n) {
    Bytes input = jpeg;
    if (n % 2 == 0) {
      input.resize(jpeg.size() * (n + 1) / 121);
    } else {
      seed = seed * 1103515245u + 12345u;
      input[seed % input.size()] ^= static_cast<uint8_t>(1 + (seed >> 16) % 255);
    }
    const bool reduced = n % 3 == 0;
    const DecodeResult r = reduced ? decode_window(input, 7, half, 40, 24, 0, 2)
                             : decode_window(input, 18, full_size, 80, 48);
    EXPECT_TRUE(r.guard_intact) << "input " << n;
    if (r.r != 1) {
      EXPECT_NE(r.error, kZvErrorNone) << "input " << n;
    }
  }
  zv::platform::log_capture_end();
}

// ---- DC scan record replay ----------------------------------------------------

// The records a scanning thread writes: one per MCU of the whole scan (a 1/8
// state decoding every MCU for its DC differences).
std::vector<KIVOJ_DcScanRecord> scan_records(const Bytes& jpeg, uint32_t w, uint32_t h) {
  zv::test::StateRequest r;
  r.width = (w + 7) / 8;
  r.height = (h + 7) / 8;
  const zv::test::DecoderFixture scanner(jpeg, r);
  std::vector<KIVOJ_DcScanRecord> records;
  if (scanner.state() == nullptr) return records;
  KIVOJ_DecoderInfo* s = scanner.state();
  records.resize(size_t{s->mcus_per_row} * s->mcu_rows_in_scan);
  KIVOJ_DcScanRecord* lists[1] = {records.data()};
  s->dc_replay.lists = lists;
  s->dc_replay.list_size = static_cast<uint32_t>(records.size());
  s->dc_replay.count = 0;
  for (uint32_t my = 0; my < s->mcu_rows_in_scan; ++my) {
    for (uint32_t mx = 0; mx < s->mcus_per_row; ++mx) {
      s->current_mcu_col = mx;
      KIVOJ_DecodeMcuDualDecodeDC(s);
    }
  }
  records.resize(s->dc_replay.count);
  s->dc_replay.lists = nullptr;
  return records;
}

// A window decode driven as the single-thread driver runs it, the rows above
// the window matched against `records` and replayed from them when given.
// The records consumed, or -1 when the decode failed.
int64_t decode_replaying(const Bytes& jpeg, uint32_t format, const Window& win, uint32_t cw,
                         uint32_t ch, int32_t sample_size, std::vector<KIVOJ_DcScanRecord>* records,
                         Bytes* pixels) {
  const zv::test::StateWindow window{win.x, win.y, win.w, win.h, sample_size};
  zv::test::StateRequest r;
  r.width = cw;
  r.height = ch;
  r.format = format;
  r.window = &window;
  zv::test::DecoderFixture e(jpeg, r);
  if (e.state() == nullptr) return -1;
  KIVOJ_DecoderInfo* s = e.state();
  KIVOJ_DcScanRecord* lists[1] = {records != nullptr ? records->data() : nullptr};
  if (records != nullptr) {
    e.info()->dc_record_list_count = 1;
    s->dc_replay.lists = lists;
    s->dc_replay.list_size = static_cast<uint32_t>(records->size());
    s->dc_replay.count = static_cast<uint32_t>(records->size());
    s->dc_replay.matching = 1;
  }
  const auto controller = s->scale_code == 0 ? KIVOJ_ProcessDataPartial : KIVOJ_ProcessData_resize;
  int result = zv::jpeg::kRowAgain;
  while (s->current_row < static_cast<uint32_t>(win.y + win.h) && s->current_row < s->span_height) {
    uint32_t produced = 0;
    uint8_t* row = nullptr;
    result = controller(s, &row, &produced, 1);
    s->current_row = static_cast<uint16_t>(s->current_row + produced);
    if (result == zv::jpeg::kEngineError || result == zv::jpeg::kRowStop) break;
  }
  s->dc_replay.lists = nullptr;  // borrowed from the caller
  if (result == zv::jpeg::kEngineError) return -1;
  // The caller's buffer holds the window.
  pixels->assign(e.canvas().begin(),
                 e.canvas().begin() + static_cast<long>(ref_canvas_bytes(format, win.w, win.h)));
  return s->dc_replay.next;
}

// Rows above a window replayed from a scanning thread's DC records instead
// of being Huffman-decoded give the same window as decoding them, at 1/1,
// at 1/2 (one-pass), at 1/8 (plain) and at 1/16 (DC only).
TEST(PartialWindow, DcRecordReplayEqualsDecoding) {
  struct Case {
    const char* name;
    int width, height, denom;
    Window win;
  };
  const Case cases[] = {
      {"1/1", 200, 120, 1, {"", 70, 50, 64, 40}},
      {"1/2", 203, 150, 2, {"", 17, 40, 50, 20}},
      {"1/8", 416, 320, 8, {"", 11, 15, 20, 12}},
      {"1/16", 1100, 480, 16, {"", 9, 12, 40, 10}},
  };
  zv::platform::log_capture_begin();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes jpeg = make_jpeg(c.width, c.height, kSamplings[0].factors);
    std::vector<KIVOJ_DcScanRecord> records =
        scan_records(jpeg, static_cast<uint32_t>(c.width), static_cast<uint32_t>(c.height));
    ASSERT_FALSE(records.empty());
    const uint32_t sw = static_cast<uint32_t>((c.width + c.denom / 2) / c.denom);
    const uint32_t sh = static_cast<uint32_t>((c.height + c.denom / 2) / c.denom);
    const int32_t sample = c.denom == 1 ? 0 : c.denom;
    Bytes plain, replayed;
    ASSERT_EQ(decode_replaying(jpeg, 7, c.win, sw, sh, sample, nullptr, &plain), 0);
    const int64_t used = decode_replaying(jpeg, 7, c.win, sw, sh, sample, &records, &replayed);
    EXPECT_GT(used, 0) << "no record replayed";
    EXPECT_EQ(first_difference(replayed, plain), "");
    const DecodeResult api = decode_window(jpeg, 7, c.win, sw, sh, 0, sample);
    ASSERT_EQ(api.r, 1);
    EXPECT_EQ(first_difference(plain, api.pixels), "");
  }
  zv::platform::log_capture_end();
}

}  // namespace

namespace {

// Every window start column (and a few widths, rows and bottoms) of
// sequential and progressive images (one with a DC scan per component) with
// partial MCUs in every sampling, 4:1:1 included, at 1/1 to 1/16: each
// window equals that region of the whole decode at the scale, or is refused
// with the error word set, and never writes past the window's buffer.
TEST(PartialWindow, EveryStartColumnMatchesTheWholeDecode) {
  struct Scale {
    int denom, width, height;  // 1/16 takes images over 64 output columns
  };
  const Scale scales[] = {{1, 77, 43}, {2, 77, 43}, {4, 77, 43}, {8, 77, 43}, {16, 1100, 100}};
  std::vector<SamplingCase> samplings(std::begin(kSamplings), std::end(kSamplings));
  samplings.push_back(k411);
  zv::platform::log_capture_begin();
  const char* const kKinds[] = {"", " progressive", " progressive, DC scan per component"};
  for (int kind = 0; kind < 3; ++kind) {
    for (const SamplingCase& s : samplings) {
      for (const Scale& sc : scales) {
        const int denom = sc.denom;
        zv::test::EncodeSpec spec;
        spec.width = sc.width;
        spec.height = sc.height;
        spec.sampling = s.factors;
        spec.progressive = kind == 1;
        if (kind == 2) {
          for (int band = 0; band < 2; ++band) {
            for (int c = 0; c < 3; ++c) spec.scans.push_back({{c}, band, band * 63, 0, 0});
          }
        }
        const Bytes jpeg = zv::test::encode_jpeg(spec);
        const int32_t sw = (sc.width + denom / 2) / denom, sh = (sc.height + denom / 2) / denom;
        const SamplePlanes full =
            zv::test::planar_samples(jpeg, static_cast<uint32_t>(sw), static_cast<uint32_t>(sh));
        ASSERT_EQ(full.y.size(), size_t(sw) * sh);
        int decoded = 0;
        for (int32_t x = 0; x < sw; ++x) {
          for (int32_t w : {1, 2, 9, sw}) {
            if (x + w > sw) w = sw - x;
            const int32_t y = (x * 7) % sh;
            const int32_t h = 1 + (x * 3) % (sh - y);
            const Window win = {"", x, y, w, h};
            // The YUV layouts read the column past an odd-x window: at the
            // right edge that column lies past the image.
            const bool past_image = (x & 1) != 0 && x + w == sw;
            const SamplePlanes p = zv::test::crop_window(full, static_cast<uint32_t>(sw), win);
            for (uint32_t format : {7u, 2u}) {
              if (format == 2 && past_image) continue;
              SCOPED_TRACE(std::string(s.name) + kKinds[kind] + " 1/" +
                           std::to_string(denom) + " window " + std::to_string(x) + "," +
                           std::to_string(y) + " " + std::to_string(w) + "x" +
                           std::to_string(h) + " format " + std::to_string(format));
              // At 1/1 a wider canvas takes the general colour path.
              const uint32_t cw = static_cast<uint32_t>(sw) + (denom == 1 ? 1 : 0);
              const DecodeResult got = decode_window(jpeg, format, win, cw, static_cast<uint32_t>(sh),
                                               denom == 1 ? kFitTopLeft : 0,
                                               denom == 1 ? 0 : denom);
              ASSERT_TRUE(got.guard_intact);
              if (got.r != 1) {
                EXPECT_NE(got.error, kZvErrorNone);
                continue;
              }
              ++decoded;
              EXPECT_EQ(first_difference(got.pixels, expected(p, s, win, format, false)), "");
            }
          }
        }
        // Progressive windows at 1/16 are refused.
        if (denom < 16 || kind == 0) {
          EXPECT_GT(decoded, 0) << s.name << kKinds[kind] << " 1/" << denom;
        }
      }
    }
  }
  zv::platform::log_capture_end();
}

// Caller fields no decode expects, crossed: sample sizes of another scale,
// negative or huge; every fit and turn; canvases smaller and larger than
// the image; windows at the corners. A window either decodes or is refused
// with the error word set; nothing lands past its buffer (nor before it,
// under ASan).
TEST(PartialWindow, HostileCallerFieldsStayInBounds) {
  constexpr int kW = 90, kH = 50;
  const Bytes jpeg = make_jpeg(kW, kH, kSamplings[0].factors);
  const int32_t samples[] = {0, -1, 1, 2, 3, 16, 64, INT32_MAX, INT32_MIN};
  const uint32_t options[] = {0, 0x100, 0x200, 0x300, 0x700, 0x4, 0x8, 0xC, 0x104, 0x708};
  struct Canvas {
    uint32_t w, h;
  };
  const Canvas canvases[] = {{kW, kH}, {kW / 2, kH / 2}, {12, 7}, {1, 1}, {kW + 3, kH + 9},
                             {kH, kW}, {kW * 3, kH * 3}};
  const Window windows[] = {{"", 0, 0, 1, 1}, {"", 1, 1, 8, 5}, {"", 40, 20, 5, 5},
                            {"", 44, 24, 1, 1}, {"", 10, 6, 35, 19}, {"", 89, 49, 1, 1}};
  zv::platform::log_capture_begin();
  size_t decoded = 0;
  for (const Canvas& c : canvases) {
    for (const Window& win : windows) {
      for (uint32_t option : options) {
        for (int32_t sample : samples) {
          for (uint32_t format : {7u, 5u, 0u, 2u, 18u, 19u}) {
            SCOPED_TRACE("canvas " + std::to_string(c.w) + "x" + std::to_string(c.h) +
                         " window " + std::to_string(win.x) + "," + std::to_string(win.y) + " " +
                         std::to_string(win.w) + "x" + std::to_string(win.h) + " options " +
                         std::to_string(option) + " sample " + std::to_string(sample) +
                         " format " + std::to_string(format));
            const DecodeResult r = decode_window(jpeg, format, win, c.w, c.h, option, sample);
            ASSERT_TRUE(r.guard_intact);
            if (r.r == 1) {
              ++decoded;
            } else {
              EXPECT_NE(r.error, kZvErrorNone);
            }
          }
        }
      }
    }
  }
  zv::platform::log_capture_end();
  EXPECT_GT(decoded, 0u);
}

}  // namespace
