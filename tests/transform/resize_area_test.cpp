// Area-sampling resize of packed pixels against a closed-form reference that
// computes every sample position from its definition, the pool form against
// the single-thread form, the keep-ratio canvas, and refused sizes.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <vector>

#include "frame/os_wrappers.h"
#include "platform/log_capture.h"
#include "tests/transform/transform_test_util.h"
#include "transform/band_frame.h"
#include "zorvi/zorvi_transform.h"

namespace zv::transform::test {
namespace {

// Destination pixel (i, j) = sum over the source pixels (X, Y), X in
// {floor((i sw + floor(sw/4)) / dw), floor((i sw + floor(3 sw/4)) / dw)}
// and Y likewise, of each byte >> 2.
std::vector<uint8_t> area_reference(const uint8_t* src, int64_t src_pitch_px, int sw, int sh,
                                    int dw, int dh, int bpp) {
  std::vector<uint8_t> out(static_cast<size_t>(dw) * dh * bpp);
  for (int64_t j = 0; j < dh; ++j) {
    // The two sample rows lie a quarter and three quarters of the way into the destination row's
    // span. For 4 rows to 1 they are (0 + 1) / 1 = 1 and (0 + 3) / 1 = 3. The 64-bit type keeps j
    // * sh and 3 * sh from overflowing.
    const int64_t ys[2] = {(j * sh + sh / 4) / dh, (j * sh + (3 * int64_t{sh}) / 4) / dh};
    for (int64_t i = 0; i < dw; ++i) {
      const int64_t xs[2] = {(i * sw + sw / 4) / dw, (i * sw + (3 * int64_t{sw}) / 4) / dw};
      for (int c = 0; c < bpp; ++c) {
        int sum = 0;
        for (int64_t y : ys) {
          // When both positions land on the same pixel, as in an identity or an enlargement, that
          // pixel is counted again, so the sum always has four terms.
          for (int64_t x : xs) {
            // Shifting before adding drops the two low bits of each sample and caps the sum at 4 *
            // 63 = 252, so it fits a byte. Adding first and dividing later would give different
            // bytes. src_pitch_px is in pixels and may exceed sw.
            sum += src[(y * src_pitch_px + x) * bpp + c] >> 2;
          }
        }
        out[(j * dw + i) * bpp + c] = static_cast<uint8_t>(sum);
      }
    }
  }
  return out;
}

using PlainResize = void (*)(const uint8_t*, uint8_t*, int32_t, int32_t, int32_t, int32_t);

std::vector<uint8_t> run_plain(PlainResize fn, const std::vector<uint8_t>& src, int sw, int sh,
                               int dw, int dh, int bpp) {
  // fn gets no stride, so source and destination are both tightly packed.
  return run_into(static_cast<size_t>(dw) * dh * bpp,
                  [&](uint8_t* d) { fn(src.data(), d, sw, sh, dw, dh); });
}

struct SizeCase {
  const char* name;
  int sw, sh, dw, dh;
};

// Heights of 1024 and more take the pool form through the entry point.
const SizeCase kSizes[] = {
    {"identity", 13, 9, 13, 9},
    {"4 to 1", 4, 4, 1, 1},
    {"4 to 1, pool", 32, 1024, 8, 256},
    {"1 to 3", 1, 1, 3, 3},
    {"1 to 3, odd", 7, 5, 21, 15},
    {"1100 to 300", 37, 1100, 11, 300},
    {"1100 to 400, boundary rows", 23, 1100, 9, 400},
    {"1024 to 2048", 5, 1024, 10, 2048},
    {"1024 identity rows", 31, 1024, 31, 1024},
    {"1500 to 1, one band", 9, 1500, 3, 1},
    {"odd reduction", 333, 1031, 100, 77},
    {"wide row", 1000, 1, 7, 1},
    {"enlarge and reduce", 3, 2001, 17, 500},
};

// The three forms are held to the same reference: the entry point, which chooses by source height,
// then the single-thread form and the pool form called directly.
TEST(AreaResize, Rgba8888MatchesClosedFormInEveryForm) {
  for (const SizeCase& c : kSizes) {
    SCOPED_TRACE(c.name);
    const auto src = random_bytes(static_cast<size_t>(c.sw) * c.sh * 4, c.sw * 7919 + c.sh);
    const auto want = area_reference(src.data(), c.sw, c.sw, c.sh, c.dw, c.dh, 4);
    EXPECT_EQ(first_difference(run_plain(zorvi_resize_rgba8888, src, c.sw, c.sh, c.dw, c.dh, 4),
                               want, 4, c.dw),
              "");
    EXPECT_EQ(first_difference(run_plain(zorvi_resize_rgba8888_sg, src, c.sw, c.sh, c.dw, c.dh, 4),
                               want, 4, c.dw),
              "");
    // Runs for the small sizes as well, such as 4 x 4, so the pool form must also be right below
    // the height at which the entry point would choose it.
    EXPECT_EQ(first_difference(run_plain(zorvi_resize_rgba8888_tps, src, c.sw, c.sh, c.dw, c.dh, 4),
                               want, 4, c.dw),
              "");
  }
}

TEST(AreaResize, Rgb888MatchesClosedForm) {
  for (const SizeCase& c : kSizes) {
    SCOPED_TRACE(c.name);
    // The 3-byte format goes through its entry point alone and uses the same sampling rule with a
    // pixel size of 3.
    const auto src = random_bytes(static_cast<size_t>(c.sw) * c.sh * 3, c.sw + c.sh * 31);
    const auto want = area_reference(src.data(), c.sw, c.sw, c.sh, c.dw, c.dh, 3);
    EXPECT_EQ(first_difference(run_plain(zorvi_resize_rgb888, src, c.sw, c.sh, c.dw, c.dh, 3),
                               want, 3, c.dw),
              "");
  }
}

// A 4 x 4 to 1 x 1 resize takes the quarters of pixels (1, 1), (3, 1),
// (1, 3) and (3, 3); the identity loses each byte's two low bits.
TEST(AreaResize, SamplePositionsAndQuartersPinTheReference) {
  std::vector<uint8_t> src(4 * 4 * 4);
  // 37 is odd, so the 64 bytes are all different modulo 256, which helps a wrong sample position
  // show in the sum.
  for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<uint8_t>(i * 37 + 11);
  uint8_t out[4];
  zorvi_resize_rgba8888_sg(src.data(), out, 4, 4, 1, 1);
  for (int c = 0; c < 4; ++c) {
    // Reads the pixels by explicit coordinates instead of calling area_reference, so a mistake in
    // the reference formula cannot hide here.
    auto px = [&](int x, int y) { return src[(y * 4 + x) * 4 + c] >> 2; };
    EXPECT_EQ(out[c], px(1, 1) + px(3, 1) + px(1, 3) + px(3, 3)) << "byte " << c;
  }
  const std::vector<uint8_t> white(3 * 2 * 4, 255);
  // In an identity both sample positions fall on the same pixel in each direction, so white
  // becomes 4 * (255 >> 2) = 252 rather than 255.
  const auto same = run_plain(zorvi_resize_rgba8888_sg, white, 3, 2, 3, 2, 4);
  EXPECT_EQ(same, std::vector<uint8_t>(3 * 2 * 4, 252));
}

TEST(AreaResize, PoolFormRepeatsTheSingleThreadBytes) {
  const SizeCase cases[] = {{"1024 x 1024", 64, 1024, 64, 1024},
                            {"3000 to 1000", 120, 3000, 40, 1000},
                            {"1100 to 400", 50, 1100, 17, 400}};
  for (const SizeCase& c : cases) {
    SCOPED_TRACE(c.name);
    const auto src = random_bytes(static_cast<size_t>(c.sw) * c.sh * 4, 99);
    const auto once = run_plain(zorvi_resize_rgba8888_sg, src, c.sw, c.sh, c.dw, c.dh, 4);
    // The bands finish in a different order from run to run, so a clash between bands that touch
    // the same destination row might show only now and then; hence the repeats.
    for (int run = 0; run < 8; ++run) {
      SCOPED_TRACE(run);
      EXPECT_EQ(first_difference(run_plain(zorvi_resize_rgba8888_tps, src, c.sw, c.sh, c.dw, c.dh,
                                           4),
                                 once, 4, c.dw),
                "");
    }
  }
}

// More bands (2187) than the pool has task records.
TEST(AreaResize, MoreBandsThanTaskRecords) {
  // One pixel per row keeps the buffer at 280000 bytes while the row count still produces that
  // many bands.
  const int sh = 70000;
  const auto src = random_bytes(static_cast<size_t>(sh) * 4, 5);
  const auto want = area_reference(src.data(), 1, 1, sh, 1, sh, 4);
  EXPECT_EQ(first_difference(run_plain(zorvi_resize_rgba8888_tps, src, 1, sh, 1, sh, 4), want, 4),
            "");
}

TEST(AreaResize, PoolFaultsGiveTheSameBytes) {
  const int sw = 40, sh = 1300, dw = 13, dh = 333;
  const auto src = random_bytes(static_cast<size_t>(sw) * sh * 4, 17);
  const auto want = area_reference(src.data(), sw, sw, sh, dw, dh, 4);
  struct Fault {
    const char* name;
    bool no_pool;
    // The number of bands the pool turns away. 1000 exceeds the number of bands that 1300 source
    // rows give, so none is accepted, and their work still has to appear in the result.
    int refusals;
  };
  for (const Fault& f : {Fault{"no pool", true, 0}, Fault{"first bands refused", false, 3},
                         Fault{"every band refused", false, 1000}}) {
    SCOPED_TRACE(f.name);
    testing::set_band_faults(f.no_pool, f.refusals);
    const auto got = run_plain(zorvi_resize_rgba8888_tps, src, sw, sh, dw, dh, 4);
    // Cleared before the result is checked, because the setting is shared state that later cases
    // and tests would inherit.
    testing::set_band_faults(false, 0);
    EXPECT_EQ(first_difference(got, want, 4, dw), "");
  }
}

// The pool allocates its block and thread array first (two allocations),
// then the driver its pointer array, record 0 and the later records.
TEST(AreaResize, RecordAllocationFailuresAreLoggedAndStillResize) {
  const int sw = 20, sh = 1200, dw = 7, dh = 300;
  const auto src = random_bytes(static_cast<size_t>(sw) * sh * 4, 23);
  const auto want = area_reference(src.data(), sw, sw, sh, dw, dh, 4);
  struct Failure {
    // Counted from 1 within the call: 1 and 2 belong to the pool, 3 is the pointer array, 4 is
    // record 0, 5 is record 1 and 6 is record 2. One more allocation earlier in the sequence would
    // shift these numbers.
    int allocation;
    const char* message;
  };
  for (const Failure& f : {Failure{3, "arg malloc failed!"}, Failure{4, "arg[0] malloc failed!"},
                           Failure{6, "arg[2] buffer malloc failed!"}}) {
    SCOPED_TRACE(f.message);
    zv::platform::log_capture_begin();
    // Armed just before the resize and disarmed with 0 straight after it, so the failure hits the
    // intended allocation and nothing later.
    zv::frame::os_fail_malloc_at(f.allocation);
    const auto got = run_plain(zorvi_resize_rgba8888_tps, src, sw, sh, dw, dh, 4);
    zv::frame::os_fail_malloc_at(0);
    const auto lines = zv::platform::log_capture_end();
    // Exactly one line: after the failure the remaining bands are still computed, without further
    // messages.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].tag, "ZRESIZE");
    EXPECT_EQ(lines[0].priority, 4);
    EXPECT_EQ(lines[0].text, f.message);
    EXPECT_EQ(first_difference(got, want, 4, dw), "");
  }
}

TEST(AreaResize, DegenerateAndHostileSizes) {
  const auto src = random_bytes(64 * 64 * 4, 3);
  struct Case {
    const char* name;
    int sw, sh, dw, dh;
    bool cleared;  // destination cleared, else untouched
  };
  // An empty source with a valid destination gives a cleared image, while an empty destination or
  // a negative or overflowing size writes nothing. The heights of 2048 send the entry point to its
  // pool form, so the refusals there are checked too.
  const Case cases[] = {
      {"no source rows", 8, 0, 4, 4, true},
      {"no source columns", 0, 8, 4, 4, true},
      {"no destination rows", 8, 8, 4, 0, false},
      {"no destination columns", 8, 2048, 0, 4, false},
      {"negative source width", -8, 8, 4, 4, false},
      {"negative destination height", 8, 2048, 4, -4, false},
      {"source byte count overflows", INT32_MAX, INT32_MAX, 2, 2, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (PlainResize fn : {zorvi_resize_rgba8888, zorvi_resize_rgba8888_sg,
                           zorvi_resize_rgba8888_tps, zorvi_resize_rgb888}) {
      const auto dst = run_into(4 * 4 * 4, [&](uint8_t* d) { fn(src.data(), d, c.sw, c.sh, c.dw, c.dh); });
      const size_t bpp = fn == zorvi_resize_rgb888 ? 3 : 4;
      // For the cleared cases this is 4 * 4 * 4 = 64 bytes with RGBA but 48 with RGB, so in the
      // RGB run the last 16 bytes must still hold the guard value.
      const size_t written = c.cleared ? static_cast<size_t>(c.dw) * c.dh * bpp : 0;
      for (size_t i = 0; i < dst.size(); ++i) {
        ASSERT_EQ(dst[i], i < written ? 0 : kGuardByte) << "byte " << i;
      }
    }
  }
  // A destination whose byte count overflows is refused before anything.
  const auto untouched = run_into(16, [&](uint8_t* d) {
    // The destination is only 16 bytes long, so a single cleared row would already overrun it. The
    // short source takes the entry point's single-thread path; the pool form is called directly
    // next.
    zorvi_resize_rgba8888(src.data(), d, 4, 4, INT32_MAX, INT32_MAX);
    zorvi_resize_rgba8888_tps(src.data(), d, 4, 2048, INT32_MAX, INT32_MAX);
  });
  EXPECT_EQ(untouched, std::vector<uint8_t>(16, kGuardByte));
}

TEST(AreaResize, BandWorkerAndReplayRefuseEmptySizes) {
  ResizeBandArgs args{};
  // A band length without any image sizes or pointers: a worker that relied on band_len alone
  // would go through the null source.
  args.band_len = 5;
  args.band_height = 5;
  EXPECT_EQ(_resize_rgba8888_tp(&args), 1u);  // no sizes: nothing to read or write
  // The flag is set even when there was nothing to do, so a refused band still counts as finished.
  EXPECT_EQ(args.done, 1);
  zorvi_resize_rgba8888_get_pos(4, 0, 4, 4, &args);  // sh 0 would never advance
  EXPECT_EQ(args.band_len, 0);
  zorvi_resize_rgba8888_get_pos(4, 4, 4, 0, &args);
  EXPECT_EQ(args.band_len, 0);
}

// --- keep-ratio canvas --------------------------------------------------------

ZvTransformRequest canvas_request(std::vector<uint8_t>* canvas, int cw, int ch, int ox, int oy,
                                  int rw, int rh, int sw, int sh, int stride) {
  // The guard fill lets a test tell untouched bytes from cleared ones. The request keeps a raw
  // pointer into this vector, so the canvas must outlive it and must not be resized while the
  // request is in use.
  canvas->assign(static_cast<size_t>(cw) * ch * 4, kGuardByte);
  ZvTransformRequest r{};
  r.src_width = sw;
  r.src_height = sh;
  // In pixels, like the pitch that area_reference takes.
  r.src_stride = stride;
  r.dst = canvas->data();
  r.resized_width = rw;
  r.resized_height = rh;
  r.canvas_width = cw;
  r.canvas_height = ch;
  r.offset_x = ox;
  r.offset_y = oy;
  return r;
}

// The expected canvas: zeros with the reference resize of the drawn part.
std::vector<uint8_t> canvas_reference(const std::vector<uint8_t>& src, int stride, int sw, int sh,
                                      int rw, int rh, int cw, int ch, int ox, int oy) {
  std::vector<uint8_t> canvas(static_cast<size_t>(cw) * ch * 4, 0);
  // Expects sizes that are already cut: there is no clipping here, so ox + rw must not exceed cw,
  // nor oy + rh exceed ch, or the copy below would leave its row or the canvas.
  const auto part = area_reference(src.data(), stride, sw, sh, rw, rh, 4);
  for (int j = 0; j < rh; ++j) {
    std::memcpy(&canvas[((static_cast<size_t>(oy) + j) * cw + ox) * 4], &part[j * rw * 4], rw * 4);
  }
  return canvas;
}

using KeepRatio = void (*)(const uint8_t*, int32_t, int32_t, ZvTransformRequest*);
const KeepRatio kKeepRatioForms[] = {zorvi_resize_rgba8888_keep_ratio,
                                     zorvi_resize_rgba_keep_ratio_sg,
                                     zorvi_resize_rgba_keep_ratio_tps};

// Canvas 100 x 100, offset (60, 0), resized 80 x 50, source 160 x 100: the
// drawn width is cut to 40 and the left 80 source columns fill canvas
// columns 60 to 99.
TEST(AreaResizeKeepRatio, ClipsAtTheCanvasEdgeAndUpdatesTheRequest) {
  const auto src = random_bytes(160 * 100 * 4, 41);
  // The reference gets the cut sizes, 80 x 100 to 40 x 50, with the full pitch of 160. Source and
  // destination width are halved together, so the 2 to 1 scale is kept.
  const auto want = canvas_reference(src, 160, 80, 100, 40, 50, 100, 100, 60, 0);
  for (KeepRatio fn : kKeepRatioForms) {
    std::vector<uint8_t> canvas;
    // Built anew for each form, because the call writes the cut sizes back into the request; a
    // reused one would start from 40 and 80.
    ZvTransformRequest r = canvas_request(&canvas, 100, 100, 60, 0, 80, 50, 160, 100, 160);
    fn(src.data(), 160, 100, &r);
    EXPECT_EQ(r.resized_width, 40);
    EXPECT_EQ(r.src_width, 80);
    // The height is unchanged, since 0 + 50 rows fit on a canvas of 100.
    EXPECT_EQ(r.resized_height, 50);
    EXPECT_EQ(r.src_height, 100);
    EXPECT_EQ(first_difference(canvas, want, 4, 100), "");
  }
}

TEST(AreaResizeKeepRatio, TallClippedRequestOnThePool) {
  // Bottom clip: rh' = 600 - 20 = 580, sh' = trunc(580 / 590 x 1200) = 1179.
  const int stride = 300, sw = 200, sh = 1200;
  // Each row carries 300 - 200 = 100 pixels beyond the image width, which the resize has to step
  // over.
  const auto src = random_bytes(static_cast<size_t>(stride) * sh * 4, 43);
  // Only the height is cut: 30 + 190 = 220 columns fit in 256, but 20 + 590 = 610 rows do not fit
  // in 600. The source height 1179.66 is truncated, and the sampling then uses 1179 to 580 instead
  // of the original ratio.
  const auto want = canvas_reference(src, stride, sw, 1179, 190, 580, 256, 600, 30, 20);
  for (KeepRatio fn : kKeepRatioForms) {
    for (int run = 0; run < 3; ++run) {
      std::vector<uint8_t> canvas;
      ZvTransformRequest r = canvas_request(&canvas, 256, 600, 30, 20, 190, 590, sw, sh, stride);
      fn(src.data(), sw, sh, &r);
      EXPECT_EQ(r.resized_height, 580);
      EXPECT_EQ(r.src_height, 1179);
      EXPECT_EQ(first_difference(canvas, want, 4, 256), "");
    }
  }
}

TEST(AreaResizeKeepRatio, RefusedRequestsLeaveTheCanvasUntouched) {
  const auto src = random_bytes(64 * 64 * 4, 47);
  struct Case {
    const char* name;
    int ox, oy, rw, rh;
  };
  // The canvas is 32 x 32. Offset 33 is refused, whereas an offset of exactly 32 is accepted and
  // draws nothing. A resized height above the canvas height is refused too, while one that fits by
  // itself and overruns only because of its offset is cut.
  const Case cases[] = {
      {"offset beyond the canvas width", 33, 0, 8, 8},
      {"resized taller than the canvas", 0, 0, 8, 33},
      {"resized height 0", 0, 0, 8, 0},
      {"negative offset x", -4, 0, 8, 8},
      {"negative offset y", 0, -4, 8, 8},
      {"negative resized width", 0, 0, -8, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (KeepRatio fn : kKeepRatioForms) {
      std::vector<uint8_t> canvas;
      ZvTransformRequest r = canvas_request(&canvas, 32, 32, c.ox, c.oy, c.rw, c.rh, 64, 64, 64);
      // src holds only 64 rows, fewer than the height passed, so the refusal has to come before a
      // pixel is read.
      fn(src.data(), 64, 2048, &r);
      for (uint8_t b : canvas) ASSERT_EQ(b, kGuardByte);
    }
  }
  // A null request must simply return.
  for (KeepRatio fn : kKeepRatioForms) fn(src.data(), 64, 64, nullptr);
  std::vector<uint8_t> canvas;
  ZvTransformRequest huge = canvas_request(&canvas, 32, 32, 0, 0, 8, 8, 64, 64, 64);
  // The real buffer is still 32 x 32, so the size has to be refused before the canvas is cleared,
  // not just before drawing.
  huge.canvas_width = INT32_MAX;
  huge.canvas_height = INT32_MAX;
  for (KeepRatio fn : kKeepRatioForms) fn(src.data(), 64, 64, &huge);
  for (uint8_t b : canvas) ASSERT_EQ(b, kGuardByte);
}

// An offset at the canvas edge cuts the source width to 0: the canvas is
// cleared and the call returns.
TEST(AreaResizeKeepRatio, NothingLeftToDrawClearsTheCanvas) {
  const auto src = random_bytes(64 * 2048 * 4, 53);
  for (KeepRatio fn : kKeepRatioForms) {
    std::vector<uint8_t> canvas;
    // The offset equals the canvas width, so 32 - 32 = 0 columns remain and the source width
    // becomes 0 as well. The call has to stop after clearing, since the sample positions are
    // quotients by the resized width.
    ZvTransformRequest r = canvas_request(&canvas, 32, 32, 32, 0, 8, 8, 64, 2048, 64);
    fn(src.data(), 64, 2048, &r);
    EXPECT_EQ(r.resized_width, 0);
    EXPECT_EQ(r.src_width, 0);
    for (uint8_t b : canvas) ASSERT_EQ(b, 0);
  }
}

// --- nearest neighbour ----------------------------------------------------------

TEST(NearestResize, SamplesPixelCentresAndWritesEveryPixel) {
  struct Case {
    const char* name;
    int sw, sh, dw, dh;
  };
  for (const Case& c : {Case{"8 to 4", 8, 8, 4, 4}, Case{"identity", 5, 3, 5, 3},
                        Case{"enlarge", 2, 3, 5, 7}, Case{"uneven", 10, 9, 4, 2}}) {
    SCOPED_TRACE(c.name);
    std::vector<uint32_t> src(static_cast<size_t>(c.sw) * c.sh);
    // Each source pixel holds its own index, so an output value tells directly which pixel was
    // sampled.
    for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<uint32_t>(i);
    // No source index takes this value, so a destination pixel that was skipped stands out.
    std::vector<uint32_t> dst(static_cast<size_t>(c.dw) * c.dh, 0xFFFFFFFFu);
    zorvi_resize_nearest_rgba8888(src.data(), dst.data(), c.sw, c.sh, c.dw, c.dh);
    for (int j = 0; j < c.dh; ++j) {
      for (int i = 0; i < c.dw; ++i) {
        // This is floor((i + 0.5) * sw / dw) in whole numbers. For 10 to 4 columns, i = 1 gives 3
        // * 10 / 8 = 3 and i = 3 gives 70 / 8 = 8. Multiplying before dividing keeps the fraction
        // until the final floor.
        const int x = (2 * i + 1) * c.sw / (2 * c.dw);
        const int y = (2 * j + 1) * c.sh / (2 * c.dh);
        ASSERT_EQ(dst[j * c.dw + i], static_cast<uint32_t>(y * c.sw + x)) << i << ", " << j;
      }
    }
  }
  // 8 to 4 samples pixel (2i + 1, 2j + 1).
  std::vector<uint32_t> src(64), dst(16);
  for (size_t i = 0; i < 64; ++i) src[i] = static_cast<uint32_t>(i);
  zorvi_resize_nearest_rgba8888(src.data(), dst.data(), 8, 8, 4, 4);
  // Destination pixel (2, 1) comes from source pixel (5, 3), whose index is 29.
  EXPECT_EQ(dst[1 * 4 + 2], static_cast<uint32_t>(3 * 8 + 5));
  // Nothing to sample or nowhere to write: untouched.
  std::vector<uint32_t> keep(4, 7);
  zorvi_resize_nearest_rgba8888(src.data(), keep.data(), 0, 8, 2, 2);
  zorvi_resize_nearest_rgba8888(src.data(), keep.data(), 8, 8, 0, 2);
  zorvi_resize_nearest_rgba8888(nullptr, keep.data(), 8, 8, 2, 2);
  EXPECT_EQ(keep, std::vector<uint32_t>(4, 7));
}

}  // namespace
}  // namespace zv::transform::test

namespace zv::transform::test {
namespace {

// The exported band workers, run one after another on records made by the
// exported replays, add their samples into whatever the destination holds.
TEST(AreaResizeBands, ExportedWorkersAddIntoTheDestination) {
  struct Case {
    int sw, sh, dw, dh;
  };
  for (const Case& c :
       {Case{30, 1100, 11, 400}, Case{7, 1024, 9, 2048}, Case{50, 3000, 16, 1000}}) {
    // Packs both heights into one number for the failure message: 1100 to 400 is shown as
    // 11000400.
    SCOPED_TRACE(c.sh * 10000 + c.dh);
    const auto src = random_bytes(static_cast<size_t>(c.sw) * c.sh * 4, 83);
    const auto want = area_reference(src.data(), c.sw, c.sw, c.sh, c.dw, c.dh, 4);
    const AreaBandPlan plan = area_band_plan(c.sh, c.dh);
    // Starting from 1 tells adding from storing: a worker that stored its sums would lose the 1.
    // It also means that whoever runs the workers must clear the destination first.
    std::vector<uint8_t> dst(want.size(), 1);  // every byte starts at 1
    // The zeroed record places the first band at the top of both images; the replay moves it on
    // from there.
    ResizeBandArgs band{};
    band.src_width = c.sw;
    band.src_height = c.sh;
    band.src_stride = c.sw;
    band.src_rows = c.sh;
    band.dst_width = c.dw;
    band.dst_height = c.dh;
    band.band_height = plan.band_height;
    band.src = src.data();
    band.dst = dst.data();
    for (int32_t i = 0; i < plan.count; ++i) {
      // The replay advances a copy past the current band and leaves the number of source rows it
      // stepped over in band_len. The current record keeps its own start position, which its
      // worker still needs.
      ResizeBandArgs next = band;
      zorvi_resize_rgba8888_get_pos(c.sw, c.sh, c.dw, c.dh, &next);
      // The length found by the replay belongs to the current band, not the next. The last band
      // takes the source rows that are left, so none is dropped when the height does not divide
      // evenly.
      band.band_len = i + 1 < plan.count ? next.band_len : c.sh - band.src_row;
      EXPECT_EQ(_resize_rgba8888_tp(&band), 1u);
      EXPECT_EQ(band.done, 1);
      // Moves on only after the worker has run; the band_len carried over is replaced at the start
      // of the next pass.
      band = next;
    }
    std::vector<uint8_t> plus_one = want;
    // The sums reach 252 at most, so adding 1 cannot wrap a byte. A destination row shared by two
    // bands still gains 1 only once, because the 1 was there beforehand.
    for (auto& b : plus_one) ++b;
    EXPECT_EQ(first_difference(dst, plus_one, 4, c.dw), "");
  }
}

}  // namespace
}  // namespace zv::transform::test
