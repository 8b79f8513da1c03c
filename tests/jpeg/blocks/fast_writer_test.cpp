// Fast 1:1 writers: the row kernels (NEON against the scalar twin), every
// writer on synthetic sample rows driven as the upsampler drives them
// (against the reference model of the colour formula with replicated
// chroma), 180-degree RGB565, the empty writer of the crop path, and decoded
// images against libjpeg-turbo (YCbCr samples, no fancy upsampling, through
// the colour formula) and against the general 1:1 path.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "frame/dec_info.h"
#include "frame/os_wrappers.h"
#include "jpeg/decoder/blocks/fast_writer_kernels.h"
#include "jpeg/decoder/blocks/fast_writers.h"
#include "jpeg/decoder/engine/decoder_state.h"
#include "jpeg/decoder/engine/engine_results.h"
#include "jpeg/decoder/engine/output_geometry.h"
#include "frame/stream_window.h"
#include "tests/common/buffers.h"
#include "tests/jpeg/color_reference.h"
#include "tests/jpeg/state_fixture.h"
#include "tests/oracle/jpeg_oracle.h"
#include "zorvi/kivoj_engine.h"
#include "zorvi/kivoj_rows.h"

namespace {

using zv::jpeg::FastRgb565Fn;
using zv::jpeg::FastWriterKernels;
using zv::test::ScopedForceScalar;
using zv::test::ref_canvas;
using zv::test::ref_canvas_bytes;
using zv::test::first_difference;
using zv::test::SamplePlanes;

using Bytes = std::vector<uint8_t>;

using zv::test::GuardedBuffer;
using zv::test::PlacedBuffer;
using zv::test::Placement;

Bytes random_bytes(size_t n, uint32_t seed) {
  std::mt19937 gen(seed);
  Bytes b(n);
  for (auto& v : b) v = static_cast<uint8_t>(gen());
  return b;
}

// ---- Kernels: NEON against scalar --------------------------------------------

// Widths up to three vector steps plus one (16 pixels, 32 for half-width
// chroma), inputs of exactly the size they need and outputs placed off
// alignment or ending right before an inaccessible page (the placement
// turns with the width), one or two rows, forward, backward and a wider
// pixel step.
TEST(FastWriterKernels, Rgb565RowsMatchScalar) {
  const FastWriterKernels& c = zv::jpeg::fast_writer_kernels_c();
  const FastWriterKernels& v = zv::jpeg::fast_writer_kernels_neon();
  for (bool half : {false, true}) {
    for (int32_t step : {1, -1, 3}) {
      for (bool two : {false, true}) {
        for (uint32_t n = 1; n <= 97; ++n) {
          const Placement where = zv::test::kPlacements[n % 4];
          SCOPED_TRACE("half " + std::to_string(half) + " step " + std::to_string(step) +
                       " rows " + std::to_string(two ? 2 : 1) + " n " + std::to_string(n) + ", " +
                       zv::test::placement_name(where));
          const uint32_t cn = half ? (n + 1) / 2 : n;
          const PlacedBuffer y0(random_bytes(n, n), where), y1(random_bytes(n, n + 1), where);
          const PlacedBuffer cb(random_bytes(cn, n + 2), where), cr(random_bytes(cn, n + 3), where);
          const size_t span = 2 * static_cast<size_t>(n) * (step == 3 ? 3 : 1);
          PlacedBuffer got0(span, where), got1(span, where);
          GuardedBuffer want0(span, zv::test::kGuardByte), want1(span, zv::test::kGuardByte);
          // A backward row starts at its last pixel.
          const size_t start = step < 0 ? span - 2 : 0;
          const FastRgb565Fn fc = half ? c.rgb565_half : c.rgb565_full;
          const FastRgb565Fn fv = half ? v.rgb565_half : v.rgb565_full;
          fc(n, y0.data(), two ? y1.data() : nullptr, cb.data(), cr.data(), want0.data() + start,
             want1.data() + start, step);
          fv(n, y0.data(), two ? y1.data() : nullptr, cb.data(), cr.data(), got0.data() + start,
             got1.data() + start, step);
          ASSERT_EQ(first_difference(got0.contents(), want0.contents(), 2), "");
          ASSERT_EQ(first_difference(got1.contents(), want1.contents(), 2), "");
          ASSERT_EQ(got0.damage() + got1.damage(), "");
        }
      }
    }
  }
}

TEST(FastWriterKernels, ChromaRearrangementsMatchScalar) {
  const FastWriterKernels& c = zv::jpeg::fast_writer_kernels_c();
  const FastWriterKernels& v = zv::jpeg::fast_writer_kernels_neon();
  for (uint32_t m = 0; m <= 97; ++m) {
    for (Placement where : zv::test::kPlacements) {
      SCOPED_TRACE("m " + std::to_string(m) + ", " + zv::test::placement_name(where));
      const PlacedBuffer a(random_bytes(m, m), where), b(random_bytes(m, m + 7), where);
      const auto check = [&](auto&& run, size_t out_bytes) {
        PlacedBuffer got(out_bytes, where);
        GuardedBuffer want(out_bytes, zv::test::kGuardByte);
        run(c, want.data());
        run(v, got.data());
        ASSERT_EQ(first_difference(got.contents(), want.contents()), "");
        ASSERT_EQ(got.damage(), "");
      };
      const uint32_t half = (m + 1) / 2;
      check([&](const FastWriterKernels& k, uint8_t* o) { k.interleave(m, a.data(), b.data(), o); },
            2 * m);
      check([&](const FastWriterKernels& k, uint8_t* o) { k.thin(m, a.data(), o); }, half);
      check([&](const FastWriterKernels& k, uint8_t* o) { k.average(m, a.data(), o); }, half);
      check([&](const FastWriterKernels& k, uint8_t* o) { k.thin_pairs(m, a.data(), b.data(), o); },
            2 * half);
    }
  }
}

// The definitions themselves on a small fixture.
TEST(FastWriterKernels, ChromaRearrangementValues) {
  const FastWriterKernels& k = zv::jpeg::fast_writer_kernels_c();
  const uint8_t c[5] = {10, 13, 200, 255, 7};
  const uint8_t d[5] = {1, 2, 3, 4, 5};
  uint8_t out[6] = {};
  k.average(5, c, out);
  EXPECT_EQ(Bytes(out, out + 3), (Bytes{11, 227, 7}));
  k.thin(5, c, out);
  EXPECT_EQ(Bytes(out, out + 3), (Bytes{10, 200, 7}));
  k.thin_pairs(5, c, d, out);
  EXPECT_EQ(Bytes(out, out + 6), (Bytes{10, 1, 200, 3, 7, 5}));
  k.interleave(3, c, d, out);
  EXPECT_EQ(Bytes(out, out + 6), (Bytes{10, 1, 13, 2, 200, 3}));
}

// ---- Writers on synthetic sample rows --------------------------------------------

enum SamplingId { k420, k422H, k422V, k444 };

struct SamplingCase {
  const char* name;
  int hs, vs;  // chroma subsampling factors
  uint32_t align_code;
  KIVOJ_FastWriterFn writers[4];  // RGB565, RGBA8888, BGRA8888, generic
};

const SamplingCase kSamplings[] = {
    {"420", 2, 2, 16,
     {KIVOJ_YcbcrWriteOutput1to1_YUV420_toRGB565, KIVOJ_YcbcrWriteOutput1to1_YUV420_toRGBA8888,
      KIVOJ_YcbcrWriteOutput1to1_YUV420_toBGRA8888, KIVOJ_YcbcrWriteOutput1to1_YUV420}},
    {"422 H2V1", 2, 1, 16,
     {KIVOJ_YcbcrWriteOutput1to1_YUV422_H2V1_toRGB565,
      KIVOJ_YcbcrWriteOutput1to1_YUV422_H2V1_toRGBA8888,
      KIVOJ_YcbcrWriteOutput1to1_YUV422_H2V1_toBGRA8888, KIVOJ_YcbcrWriteOutput1to1_YUV422_H2V1}},
    {"422 H1V2", 1, 2, 17,
     {KIVOJ_YcbcrWriteOutput1to1_YUV422_H1V2_toRGB565,
      KIVOJ_YcbcrWriteOutput1to1_YUV422_H1V2_toRGBA8888,
      KIVOJ_YcbcrWriteOutput1to1_YUV422_H1V2_toBGRA8888, KIVOJ_YcbcrWriteOutput1to1_YUV422_H1V2}},
    {"444", 1, 1, 17,
     {KIVOJ_YcbcrWriteOutput1to1_YUV444_toRGB565, KIVOJ_YcbcrWriteOutput1to1_YUV444_toRGBA8888,
      KIVOJ_YcbcrWriteOutput1to1_YUV444_toBGRA8888, KIVOJ_YcbcrWriteOutput1to1_YUV444}},
};

KIVOJ_FastWriterFn writer_for(const SamplingCase& s, uint32_t format) {
  return format == 0 ? s.writers[0] : format == 7 ? s.writers[1] : format == 8 ? s.writers[2]
                                                                            : s.writers[3];
}

// A decoded image as the IDCT leaves it: full-size luma, chroma at its
// stored size; one spare row and column beyond the image.
struct Source {
  Source(uint32_t w, uint32_t h, const SamplingCase& s, uint32_t seed)
      : width(w + 2), height(h + 2), hs(s.hs), vs(s.vs),
        cwidth((width + hs - 1) / hs), cheight((height + vs - 1) / vs),
        y(random_bytes(static_cast<size_t>(width) * height, seed)),
        cb(random_bytes(static_cast<size_t>(cwidth) * cheight, seed + 1)),
        cr(random_bytes(static_cast<size_t>(cwidth) * cheight, seed + 2)) {}
  uint8_t luma(uint32_t row, uint32_t col) const { return y[size_t{row} * width + col]; }
  uint8_t chroma(const Bytes& p, uint32_t row, uint32_t col) const {
    return p[size_t{row / vs} * cwidth + col / hs];
  }
  uint32_t width, height, hs, vs, cwidth, cheight;
  Bytes y, cb, cr;
};

struct Window {
  const char* name;
  uint32_t x, y, w, h;
  uint32_t align_code;  // 0: the sampling's
};

// The image is 90 x 23.
constexpr uint32_t kImageW = 90, kImageH = 23;
const Window kWindows[] = {
    {"whole image", 0, 0, kImageW, kImageH, 0},
    {"even x window", 36, 4, 40, 12, 0},
    {"odd y", 0, 3, kImageW, 10, 0},
    {"odd height", 8, 2, 50, 9, 0},
    {"odd width", 2, 0, 51, 8, 0},
    {"odd x, y, width and height", 5, 1, 37, 7, 0},
    {"narrower than the head", 70, 6, 3, 2, 0},
    {"x 5 at mask 15", 5, 0, 60, 4, 1},
    {"one pixel", 89, 22, 1, 1, 0},
};

// Window rows and columns as full-width planes with replicated chroma, one
// spare column: what the general path's upsampled rows hold.
SamplePlanes window_planes(const Source& src, const Window& win) {
  SamplePlanes p;
  p.stride = win.w + 1;
  for (uint32_t r = 0; r < win.h; ++r) {
    for (uint32_t c = 0; c <= win.w; ++c) {
      p.y.push_back(src.luma(win.y + r, win.x + c));
      p.cb.push_back(src.chroma(src.cb, win.y + r, win.x + c));
      p.cr.push_back(src.chroma(src.cr, win.y + r, win.x + c));
    }
  }
  return p;
}

// The expected window: the reference model; RGB565 takes all samples from
// the window column itself; the YUV layouts shift luma by one at an odd x
// and, for full-width chroma, chroma too. 4:4:4 planar chroma is the
// truncating mean of each horizontal pair.
Bytes expected_from_planes(const SamplePlanes& p, int hs, int vs, uint32_t w, uint32_t h,
                           bool odd_x, uint32_t format) {
  const bool yuv = format == 2 || format == 18 || format == 19;
  const uint32_t shift = yuv && odd_x ? 1 : 0;
  const uint32_t chroma0 = hs == 1 ? shift : 0;
  Bytes want = ref_canvas(format, p, w, h, shift, chroma0);
  if (format == 2 && hs == 1 && vs == 1) {
    const size_t hw = (w + 1) / 2, hh = (h + 1) / 2;
    const size_t u0 = size_t{w} * h, v0 = u0 + hw * hh;
    for (uint32_t k = 0; k < hh; ++k) {
      for (uint32_t e = 0; e < hw; ++e) {
        const uint32_t c = chroma0 + 2 * e;
        const bool pair = 2 * e + 1 < w;
        const uint32_t row = 2 * k;
        want[u0 + k * hw + e] = static_cast<uint8_t>(
            pair ? (p.at(p.cb, row, c) + p.at(p.cb, row, c + 1)) >> 1 : p.at(p.cb, row, c));
        want[v0 + k * hw + e] = static_cast<uint8_t>(
            pair ? (p.at(p.cr, row, c) + p.at(p.cr, row, c + 1)) >> 1 : p.at(p.cr, row, c));
      }
    }
  }
  return want;
}

Bytes expected_window(const Source& src, const SamplingCase& s, const Window& win,
                      uint32_t format) {
  return expected_from_planes(window_planes(src, win), s.hs, s.vs, win.w, win.h,
                              (win.x & 1) != 0, format);
}

// RGB565 pixels in reverse order: the 180-degree canvas of an upright one.
Bytes reversed_pixels(const Bytes& upright) {
  Bytes out(upright.size());
  const size_t pixels = upright.size() / 2;
  for (size_t i = 0; i < pixels; ++i) {
    out[2 * i] = upright[2 * (pixels - 1 - i)];
    out[2 * i + 1] = upright[2 * (pixels - 1 - i) + 1];
  }
  return out;
}

// One row of samples from image column c0 on, exactly `n` samples long.
std::unique_ptr<uint8_t[]> sample_row(const Source& src, const Bytes& plane, bool chroma,
                                      uint32_t row, uint32_t c0, uint32_t n) {
  std::unique_ptr<uint8_t[]> out(new uint8_t[n]);
  for (uint32_t i = 0; i < n; ++i) {
    out[i] = chroma ? plane[size_t{row / src.vs} * src.cwidth + c0 / src.hs + i]
                    : plane[size_t{row} * src.width + c0 + i];
  }
  return out;
}

struct WriterRun {
  Bytes canvas;
  bool guards_intact = false;
  uint32_t rows_written = 0;
};

// Drives a writer over the window as the upsampler does: row pairs from
// the even row at or above y for the two-row writers, each window row for
// the others. 180 degrees: RGB565 from the canvas's last pixel backwards.
WriterRun run_writer(const Source& src, const SamplingCase& s, const Window& win, uint32_t format,
               bool rotate180 = false) {
  const uint32_t code = win.align_code != 0 ? win.align_code : s.align_code;
  const uint32_t mask = code == 1 ? 15 : code == 16 ? 63 : 31;
  const uint32_t a = win.x & mask;
  const uint32_t c0 = win.x - a;
  const uint32_t luma_n = a + win.w + 1;
  const uint32_t chroma_n = s.hs == 2 ? (luma_n + 1) / 2 : luma_n;

  auto info = std::make_unique<DecInfo>();
  info->region.x = static_cast<int32_t>(win.x);
  info->region.y = static_cast<int32_t>(win.y);
  info->region.width = static_cast<int32_t>(win.w);
  info->region.height = static_cast<int32_t>(win.h);
  auto state = std::make_unique<KIVOJ_DecoderInfo>();
  state->dec_info = info.get();
  state->col_align_code = code;
  state->output_format = format;

  const size_t bytes = ref_canvas_bytes(format, win.w, win.h);
  GuardedBuffer canvas(bytes);
  uint8_t* base = canvas.data();
  const size_t plane = size_t{win.w} * win.h;
  switch (format) {
    case 0:
      state->pixel_step = rotate180 ? -1 : 1;
      state->row_stride = (rotate180 ? -2 : 2) * static_cast<int32_t>(win.w);
      state->output_row = rotate180 ? base + bytes - 2 : base;
      break;
    case 7: case 8:
      state->pixel_step = 4;
      state->row_stride = 4 * static_cast<int32_t>(win.w);
      state->output_row = base;
      break;
    default:
      state->pixel_step = 1;
      state->row_stride = static_cast<int32_t>(win.w);
      state->output_row = base;
      state->first_chroma = base + plane;
      state->second_chroma = base + plane + ((win.w + 1) / 2) * size_t{(win.h + 1) / 2};
      break;
  }

  const KIVOJ_FastWriterFn writer = writer_for(s, format);
  const uint32_t k = s.vs == 2 ? 2 : 1;
  for (uint32_t r = k == 2 ? win.y & ~1u : win.y; r < win.y + win.h; r += k) {
    state->current_row = static_cast<uint16_t>(r);
    const auto l0 = sample_row(src, src.y, false, r, c0, luma_n);
    const auto l1 = sample_row(src, src.y, false, r + 1, c0, luma_n);
    const auto cb = sample_row(src, src.cb, true, r, c0, chroma_n);
    const auto cr = sample_row(src, src.cr, true, r, c0, chroma_n);
    writer(state.get(), l0.get(), l1.get(), cb.get(), cr.get(), win.w);
  }
  WriterRun run;
  run.canvas = canvas.contents();
  run.guards_intact = canvas.intact();
  run.rows_written = state->output_rows_written;
  return run;
}

// Every writer, window and format, with the vector kernels and forced scalar.
TEST(FastWriters, EveryWriterWindowAndFormatMatchesReference) {
  for (const SamplingCase& s : kSamplings) {
    const Source src(kImageW, kImageH, s, 11);
    for (const Window& win : kWindows) {
      for (uint32_t format : {0u, 7u, 8u, 2u, 18u, 19u}) {
        const Bytes want = expected_window(src, s, win, format);
        for (bool scalar : {false, true}) {
          SCOPED_TRACE(std::string(s.name) + ", " + win.name + ", format " +
                       std::to_string(format) + (scalar ? ", scalar" : ""));
          ScopedForceScalar force(scalar);
          const WriterRun got = run_writer(src, s, win, format);
          EXPECT_EQ(first_difference(got.canvas, want), "");
          EXPECT_TRUE(got.guards_intact);
          EXPECT_GE(got.rows_written, win.h);
        }
      }
    }
  }
}

// 180 degrees: the window's first row is the buffer's last, right to left.
TEST(FastWriters, Rgb565Rotated180IsTheReversedImage) {
  for (const SamplingCase& s : kSamplings) {
    const Source src(kImageW, kImageH, s, 5);
    for (const Window& win : kWindows) {
      for (bool scalar : {false, true}) {
        SCOPED_TRACE(std::string(s.name) + ", " + win.name + (scalar ? ", scalar" : ""));
        ScopedForceScalar force(scalar);
        const Bytes want = reversed_pixels(expected_window(src, s, win, 0));
        const WriterRun got = run_writer(src, s, win, 0, true);
        EXPECT_EQ(first_difference(got.canvas, want), "");
        EXPECT_TRUE(got.guards_intact);
      }
    }
  }
}

// RGB565 truncates without rounding; RGBA and BGRA differ only by the swap
// of bytes 0 and 2, with alpha 255.
TEST(FastWriters, PixelLayouts) {
  const SamplingCase& s = kSamplings[k444];
  Source src(4, 1, s, 1);
  const uint8_t lumas[4] = {255, 8, 0, 128};
  for (uint32_t c = 0; c < 4; ++c) {
    src.y[c] = lumas[c];
    src.cb[c] = 128;
    src.cr[c] = 128;
  }
  const Window win = {"row", 0, 0, 4, 1, 0};
  const Bytes rgb565 = run_writer(src, s, win, 0).canvas;
  EXPECT_EQ(rgb565[0] | rgb565[1] << 8, 0xFFFF);
  EXPECT_EQ(rgb565[2] | rgb565[3] << 8, 0x0841);  // (8, 8, 8)
  EXPECT_EQ(rgb565[4] | rgb565[5] << 8, 0x0000);
  src.cr[3] = 250;  // a saturating red
  const Bytes rgba = run_writer(src, s, win, 7).canvas;
  const Bytes bgra = run_writer(src, s, win, 8).canvas;
  for (size_t p = 0; p < 4; ++p) {
    EXPECT_EQ(rgba[4 * p], bgra[4 * p + 2]);
    EXPECT_EQ(rgba[4 * p + 1], bgra[4 * p + 1]);
    EXPECT_EQ(rgba[4 * p + 2], bgra[4 * p]);
    EXPECT_EQ(rgba[4 * p + 3], 255);
    EXPECT_EQ(bgra[4 * p + 3], 255);
  }
  EXPECT_EQ(rgba[12], 255);
}

// A generic member given a layout it does not write only moves on.
TEST(FastWriters, GenericMemberWithOtherFormatOnlyAdvances) {
  for (const SamplingCase& s : kSamplings) {
    SCOPED_TRACE(s.name);
    const uint32_t k = s.vs == 2 ? 2 : 1;
    auto info = std::make_unique<DecInfo>();
    info->region.width = 8;
    info->region.height = 4;
    auto state = std::make_unique<KIVOJ_DecoderInfo>();
    state->dec_info = info.get();
    state->output_format = 1;
    state->row_stride = 24;
    GuardedBuffer canvas(96, 0x5A);
    state->output_row = canvas.data();
    const Bytes row(16, 77);
    s.writers[3](state.get(), row.data(), row.data(), row.data(), row.data(), 8);
    EXPECT_EQ(state->output_row, canvas.data() + 24 * k);
    EXPECT_EQ(state->output_rows_written, k);
    EXPECT_EQ(canvas.contents(), Bytes(96, 0x5A));
  }
}

// The crop path's writer leaves the output, its pointers and counters alone.
TEST(FastWriters, EmptyWriterChangesNothing) {
  auto state = std::make_unique<KIVOJ_DecoderInfo>();
  GuardedBuffer canvas(64, 0x33);
  state->output_format = 7;
  state->output_row = canvas.data();
  state->first_chroma = canvas.data() + 8;
  state->row_stride = 16;
  state->output_rows_written = 3;
  const Bytes before(reinterpret_cast<const uint8_t*>(state.get()),
                     reinterpret_cast<const uint8_t*>(state.get()) + sizeof(KIVOJ_DecoderInfo));
  const Bytes row(32, 200);
  KIVOJ_YcbcrWriteOutput1to1_NULL(state.get(), row.data(), row.data(), row.data(), row.data(), 8);
  const Bytes after(reinterpret_cast<const uint8_t*>(state.get()),
                    reinterpret_cast<const uint8_t*>(state.get()) + sizeof(KIVOJ_DecoderInfo));
  EXPECT_EQ(before, after);
  EXPECT_EQ(canvas.contents(), Bytes(64, 0x33));
  EXPECT_TRUE(canvas.intact());
}

// ---- Decoded images: the installed fast writer against libjpeg-turbo and the
// general path ------------------------------------------------------------------

struct Decoded {
  bool created = false;
  int result = 0;
  KIVOJ_FastWriterFn writer = nullptr;  // installed fast writer, null for the general path
  Bytes canvas;
};

// Decodes into a canvas of cw x ch pixels through the 1/1 row controller, as
// the decode drivers run it, with the decode window rows [y, y + h).
Decoded decode(const Bytes& jpeg, uint32_t format, uint32_t options, uint32_t cw, uint32_t ch,
               uint32_t y, uint32_t h) {
  Decoded out;
  zv::test::StateRequest r;
  r.width = cw;
  r.height = ch;
  r.format = format;
  r.options = options;
  r.prepare = [y, h](DecInfo* info) {
    info->region.y = static_cast<int32_t>(y);
    info->region.height = static_cast<int32_t>(h);
  };
  zv::test::DecoderFixture f(jpeg, r);
  KIVOJ_DecoderInfo* state = f.state();
  if (state != nullptr) {
    out.created = true;
    out.writer = state->fast_rows_per_call != 0 ? state->color_stage->fast_writer : nullptr;
    const int result = zv::test::pull_rows(state, KIVOJ_ProcessData, int64_t{y} + h);
    out.result = result == zv::jpeg::kEngineError ? result : zv::jpeg::kEngineOk;
  }
  out.canvas = f.canvas();
  return out;
}

// libjpeg-turbo's YCbCr samples (chroma replicated) of rows [y, y + h), one
// spare column repeating the last.
SamplePlanes reference_planes(const Bytes& jpeg, uint32_t y, uint32_t h) {
  zv::test::DecodeSpec spec;
  spec.out = zv::test::DecodeOut::kYCbCr;
  const zv::test::DecodedImage img = zv::test::decode_jpeg(jpeg, spec);
  SamplePlanes p;
  const uint32_t w = static_cast<uint32_t>(img.width);
  p.stride = w + 1;
  for (uint32_t r = y; r < y + h; ++r) {
    for (uint32_t c = 0; c <= w; ++c) {
      const size_t at = 3 * (size_t{r} * w + (c < w ? c : w - 1));
      p.y.push_back(img.pixels[at]);
      p.cb.push_back(img.pixels[at + 1]);
      p.cr.push_back(img.pixels[at + 2]);
    }
  }
  return p;
}

// The top-left w x rows pixels of a canvas cw pixels wide (packed formats).
Bytes top_left(const Bytes& canvas, uint32_t format, uint32_t cw, uint32_t w, uint32_t rows) {
  const size_t bpp = format == 0 ? 2 : 4;
  Bytes out;
  for (uint32_t r = 0; r < rows; ++r) {
    const auto from = canvas.begin() + static_cast<long>(r * cw * bpp);
    out.insert(out.end(), from, from + static_cast<long>(w * bpp));
  }
  return out;
}

// Whole images and row windows that start on an iMCU row (the whole-width
// decoder gives rows above the window no samples; odd window tops come with
// region decoding and are covered on synthetic rows above).
TEST(FastWritersDecode, EverySamplingFormatAndWindowMatchesLibjpeg) {
  struct JpegSampling {
    const char* name;
    std::vector<std::pair<int, int>> factors;
    const SamplingCase& writers;
  };
  const JpegSampling samplings[] = {
      {"420", {{2, 2}, {1, 1}, {1, 1}}, kSamplings[k420]},
      {"422", {{2, 1}, {1, 1}, {1, 1}}, kSamplings[k422H]},
      {"422 vertical", {{1, 2}, {1, 1}, {1, 1}}, kSamplings[k422V]},
      {"444", {{1, 1}, {1, 1}, {1, 1}}, kSamplings[k444]},
  };
  struct Case {
    const char* name;
    uint32_t w, h, y, rows;
  };
  const Case cases[] = {
      {"whole image", 64, 48, 0, 48},
      {"odd width", 61, 32, 0, 32},
      {"odd height", 48, 37, 0, 37},
      {"window of odd height", 40, 48, 16, 13},
  };
  for (const JpegSampling& s : samplings) {
    for (const Case& c : cases) {
      zv::test::EncodeSpec spec;
      spec.width = static_cast<int>(c.w);
      spec.height = static_cast<int>(c.h);
      spec.sampling = s.factors;
      const Bytes jpeg = zv::test::encode_jpeg(spec);
      const SamplePlanes planes = reference_planes(jpeg, c.y, c.rows);
      for (uint32_t format : {0u, 7u, 8u, 2u, 18u, 19u}) {
        SCOPED_TRACE(std::string(s.name) + ", " + c.name + ", format " + std::to_string(format));
        // The canvas is the image; the window's rows come first (last and
        // reversed at 180 degrees).
        const Decoded fast = decode(jpeg, format, 0, c.w, c.h, c.y, c.rows);
        ASSERT_TRUE(fast.created);
        EXPECT_EQ(fast.result, zv::jpeg::kEngineOk);
        EXPECT_EQ(fast.writer, writer_for(s.writers, format));
        const Bytes want =
            expected_from_planes(planes, s.writers.hs, s.writers.vs, c.w, c.rows, false, format);
        ASSERT_GE(fast.canvas.size(), want.size());
        EXPECT_EQ(first_difference(Bytes(fast.canvas.begin(), fast.canvas.begin() +
                                                                      static_cast<long>(want.size())),
                                       want),
                  "");
        if (format == 0) {
          const Decoded turned = decode(jpeg, 0, kDecOptRotate180, c.w, c.h, c.y, c.rows);
          EXPECT_EQ(turned.writer, s.writers.writers[0]);
          EXPECT_EQ(first_difference(Bytes(turned.canvas.end() - static_cast<long>(want.size()),
                                               turned.canvas.end()),
                                         reversed_pixels(want)),
                    "")
              << "180 degrees";
        }
        // The general path (a canvas one column wider takes it) writes the
        // same pixels for the packed formats of a whole image.
        if (c.y == 0 && (format == 0 || format == 7 || format == 8)) {
          const Decoded general = decode(jpeg, format, kFitTopLeft, c.w + 1, c.h, 0, c.h);
          EXPECT_EQ(general.writer, nullptr);
          EXPECT_EQ(first_difference(top_left(general.canvas, format, c.w + 1, c.w, c.h),
                                         fast.canvas),
                    "")
              << "general path";
        }
      }
    }
  }
}

}  // namespace
