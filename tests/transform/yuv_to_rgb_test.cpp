// YUV 4:2:0 to RGB conversions: every entry point against a per-pixel
// reference of the two arithmetics and the chroma siting, the stated pixel
// examples, single-thread = pool around the 1200-row threshold and band
// sizes, allocation failures and refused bands, bad sizes, and libyuv.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstdint>
#include <string>
#include <vector>

#include "frame/os_wrappers.h"
#include "platform/log_capture.h"
#include "tests/transform/transform_test_util.h"
#include "transform/band_frame.h"
#include "transform/yuv_to_rgb.h"
#include "zorvi/zorvi_colorconvert.h"

#if defined(ZV_HAVE_LIBYUV)
#include <libyuv.h>
#endif

namespace zv::transform {
namespace {

using namespace test;

// An empty text from first_difference means the buffers match, so a failure prints that text
// instead of two whole images. Being a macro, it reports the line of the test that used it.
#define EXPECT_SAME_PIXELS(got, want, unit) EXPECT_EQ(first_difference((got), (want), (unit)), "")

using ConvFn = void (*)(int32_t, int32_t, const uint8_t*, uint8_t*);

enum class Src { kNv12, kNv21, kI420 };
enum class Out { kRgba, kBgra, kRgb };
// kOneSum adds luma and chroma and shifts the total once; kSplit shifts luma alone, rounds chroma
// alone and adds the two results. The lost fractions differ, so a channel can come out one apart:
// luma 1192 with a Cr term of 1634 gives 2826 / 1024 = 2 as one sum, but 1 + (1634 + 512) / 1024 =
// 3 when split.
enum class Math { kOneSum, kSplit };

// Fixed-point factors scaled by 1024, so 1192 stands for about 1.164. The green factors carry
// their own minus sign and are added like the others.
struct Coef {
  int y, cr_r, cr_g, cb_g, cb_b;
};
constexpr Coef k601 = {1192, 1634, -833, -400, 2066};
constexpr Coef k709 = {1192, 1836, -545, -218, 2162};

struct Conv {
  const char* name;
  // The three forms share one signature and must give identical bytes; the tests use sg as the
  // baseline for the other two.
  ConvFn entry, sg, tps;
  Src src;
  Out out;
  Coef k;
  Math even, odd;  // arithmetic for even and odd widths
};

// Some tests pick entries by position (0, 3, 8 and 10) to cover particular layouts and pixel
// sizes. Append new conversions at the end, or update those indices too.
const Conv kConvs[] = {
    {"nv12_to_rgba8888", nv12_to_rgba8888, _nv12_to_rgba8888_sg, _nv12_to_rgba8888_tps,
     Src::kNv12, Out::kRgba, k601, Math::kSplit, Math::kOneSum},
    {"nv12_to_rgba8888_709", nv12_to_rgba8888_709, _nv12_to_rgba8888_709_sg,
     _nv12_to_rgba8888_709_tps, Src::kNv12, Out::kRgba, k709, Math::kSplit, Math::kOneSum},
    {"nv12_to_bgra8888", nv12_to_bgra8888, _nv12_to_bgra8888_sg, _nv12_to_bgra8888_tps,
     Src::kNv12, Out::kBgra, k601, Math::kOneSum, Math::kOneSum},
    {"nv12_to_rgb888", nv12_to_rgb888, _nv12_to_rgb888_sg, _nv12_to_rgb888_tps, Src::kNv12,
     Out::kRgb, k601, Math::kSplit, Math::kSplit},
    {"nv21_to_rgba8888", nv21_to_rgba8888, _nv21_to_rgba8888_sg, _nv21_to_rgba8888_tps,
     Src::kNv21, Out::kRgba, k601, Math::kSplit, Math::kOneSum},
    {"nv21_to_rgba8888_709", nv21_to_rgba8888_709, _nv21_to_rgba8888_709_sg,
     _nv21_to_rgba8888_709_tps, Src::kNv21, Out::kRgba, k709, Math::kSplit, Math::kOneSum},
    {"nv21_to_bgra8888", nv21_to_bgra8888, _nv21_to_bgra8888_sg, _nv21_to_bgra8888_tps,
     Src::kNv21, Out::kBgra, k601, Math::kOneSum, Math::kOneSum},
    {"nv21_to_rgb888", nv21_to_rgb888, _nv21_to_rgb888_sg, _nv21_to_rgb888_tps, Src::kNv21,
     Out::kRgb, k601, Math::kSplit, Math::kSplit},
    {"yuv420_to_rgba8888", yuv420_to_rgba8888, _yuv420_to_rgba8888_sg, _yuv420_to_rgba8888_tps,
     Src::kI420, Out::kRgba, k601, Math::kOneSum, Math::kOneSum},
    {"yuv420_to_rgba8888_709", yuv420_to_rgba8888_709, _yuv420_to_rgba8888_709_sg,
     _yuv420_to_rgba8888_709_tps, Src::kI420, Out::kRgba, k709, Math::kOneSum, Math::kOneSum},
    {"yuv420_to_bgra8888", yuv420_to_bgra8888, _yuv420_to_bgra8888_sg, _yuv420_to_bgra8888_tps,
     Src::kI420, Out::kBgra, k601, Math::kSplit, Math::kSplit},
};

int out_bytes(Out o) { return o == Out::kRgb ? 3 : 4; }
// Rounds up so that an odd last column or row still has a chroma sample: 5 gives 3. It is used for
// heights as well as widths.
int cw_of(int w) { return (w + 1) / 2; }
size_t src_size(int w, int h) { return yuv420_size(w, h); }

int clamp255(int v) { return v < 0 ? 0 : v > 255 ? 255 : v; }
// Division by 1024 rounded towards minus infinity, which plain integer division does not do for
// negative values: -1 gives -1, -1024 gives -1 and -1025 gives -2.
int floor_shift(int v) { return v >= 0 ? v / 1024 : -((-v + 1023) / 1024); }

// The reference: pixel (x, y) takes chroma (x / 2, y / 2) and the stated
// arithmetic of its conversion and width.
std::vector<uint8_t> reference(const Conv& c, int w, int h, const std::vector<uint8_t>& src) {
  const int cw = cw_of(w), ch = cw_of(h);
  const int bpp = out_bytes(c.out);
  // Only the width's parity picks the arithmetic; the height plays no part.
  const Math math = (w % 2 == 0) ? c.even : c.odd;
  std::vector<uint8_t> out(size_t(w) * h * bpp);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const size_t luma = size_t(w) * h;
      // Index of the chroma sample shared by a 2 x 2 block. With w = 5, pixel (4, 3) reads sample
      // 1 * 3 + 2 = 5.
      const size_t ci = size_t(y / 2) * cw + x / 2;
      int cb, cr;
      if (c.src == Src::kI420) {
        cb = src[luma + ci];
        // The Cr plane starts after a whole Cb plane of cw * ch samples, both dimensions rounded
        // up.
        cr = src[luma + size_t(cw) * ch + ci];
      } else {
        // An interleaved chroma row is 2 * cw bytes, which is w + 1 for an odd width, so the
        // offset must come from ci and not from w.
        const uint8_t* pair = &src[luma + 2 * ci];
        cb = c.src == Src::kNv12 ? pair[0] : pair[1];
        cr = c.src == Src::kNv12 ? pair[1] : pair[0];
      }
      // Samples below 16 go negative here and stay so; only the finished channel is clamped.
      const int Y = src[size_t(y) * w + x] - 16;
      cb -= 128;
      cr -= 128;
      // Chroma contributions still scaled by 1024. Their largest sums with luma stay far inside
      // the int range, so nothing needs widening.
      const int pr = c.k.cr_r * cr, pg = c.k.cb_g * cb + c.k.cr_g * cr, pb = c.k.cb_b * cb;
      int r, g, b;
      if (math == Math::kOneSum) {
        r = floor_shift(c.k.y * Y + pr);
        g = floor_shift(c.k.y * Y + pg);
        b = floor_shift(c.k.y * Y + pb);
      } else {
        const int l = floor_shift(c.k.y * Y);
        // Adding 512 rounds the chroma part to nearest, while luma above is only floored. The sum
        // is clamped later, so a negative chroma part can still cancel luma.
        r = l + floor_shift(pr + 512);
        g = l + floor_shift(pg + 512);
        b = l + floor_shift(pb + 512);
      }
      uint8_t* p = &out[(size_t(y) * w + x) * bpp];
      const uint8_t rgb[3] = {uint8_t(clamp255(r)), uint8_t(clamp255(g)), uint8_t(clamp255(b))};
      if (c.out == Out::kBgra) {
        // Channel order is the order of bytes in memory, blue first here.
        p[0] = rgb[2], p[1] = rgb[1], p[2] = rgb[0];
      } else {
        p[0] = rgb[0], p[1] = rgb[1], p[2] = rgb[2];
      }
      // Four-byte outputs are fully opaque; three-byte ones have no fourth byte to write.
      if (c.out != Out::kRgb) p[3] = 255;
    }
  }
  return out;
}

// The destination is sized exactly for w * h pixels with no row padding, so bpp must match the
// output format of f.
std::vector<uint8_t> run(ConvFn f, int w, int h, const std::vector<uint8_t>& src, int bpp) {
  return run_into(size_t(w) * h * bpp, [&](uint8_t* d) { f(w, h, src.data(), d); });
}

// What a 256-byte run_into buffer must look like when the conversion wrote nothing into it.
const std::vector<uint8_t> kUntouched(256, kGuardByte);

TEST(YuvToRgb, EveryConversionMatchesTheReference) {
  // Widths lie on both sides of 16 and 48 and cover both parities; odd heights leave a last chroma
  // row serving a single luma row. Every height is below 16, too few rows for a band.
  const int sizes[][2] = {{1, 1}, {2, 2}, {3, 3}, {5, 4}, {16, 2}, {17, 3}, {33, 5}, {48, 7},
                          {49, 1}, {2, 9}};
  for (const Conv& c : kConvs) {
    for (const auto& s : sizes) {
      const int w = s[0], h = s[1];
      SCOPED_TRACE(::testing::Message() << c.name << " " << w << " x " << h);
      const std::vector<uint8_t> src = random_bytes(src_size(w, h), w * 131 + h);
      EXPECT_SAME_PIXELS(run(c.entry, w, h, src, out_bytes(c.out)), reference(c, w, h, src),
                         out_bytes(c.out));
    }
  }
}

// Stated pixel results: the arithmetic follows the output and the width's
// parity, so the same samples give values one apart.
TEST(YuvToRgb, StatedPixelExamples) {
  struct Example {
    ConvFn f;
    int w, h, y, cb, cr;
    uint8_t want[4];
  };
  // Worked case for the 709 rows: Y 81, Cb 90, Cr 240 give luma 1192 * 65 = 77480 and green chroma
  // 8284 - 61040 = -52756. Width 4 splits: 75 + floor(-52244 / 1024) = 75 - 52 = 23. Width 5 uses
  // one sum: 24724 / 1024 = 24. Red exceeds 255 and blue falls below 0, so both clamp.
  const Example examples[] = {
      {nv12_to_rgba8888, 2, 2, 17, 128, 129, {3, 0, 1, 255}},
      {nv12_to_rgba8888, 3, 2, 17, 128, 129, {2, 0, 1, 255}},
      {nv12_to_bgra8888, 2, 2, 17, 128, 129, {1, 0, 2, 255}},
      {nv12_to_bgra8888, 3, 2, 17, 128, 129, {1, 0, 2, 255}},
      {nv12_to_rgba8888_709, 4, 2, 81, 90, 240, {255, 23, 0, 255}},
      {nv12_to_rgba8888_709, 5, 2, 81, 90, 240, {255, 24, 0, 255}},
      {nv21_to_rgba8888_709, 4, 2, 81, 90, 240, {255, 23, 0, 255}},
      {nv21_to_rgba8888_709, 5, 2, 81, 90, 240, {255, 24, 0, 255}},
      {nv12_to_rgba8888, 4, 2, 81, 90, 240, {254, 0, 0, 255}},
      {nv21_to_rgba8888, 5, 2, 81, 90, 240, {254, 0, 0, 255}},
      {yuv420_to_rgba8888, 4, 2, 17, 128, 129, {2, 0, 1, 255}},
      {yuv420_to_rgba8888_709, 3, 3, 81, 90, 240, {255, 24, 0, 255}},
      {yuv420_to_rgba8888, 3, 3, 235, 128, 128, {254, 254, 254, 255}},
      {yuv420_to_bgra8888, 9, 2, 17, 128, 129, {1, 0, 3, 255}},
  };
  for (const Example& e : examples) {
    SCOPED_TRACE(::testing::Message() << e.w << " x " << e.h << " want " << int(e.want[0])
                                      << "," << int(e.want[1]) << "," << int(e.want[2]));
    const int cw = cw_of(e.w), ch = cw_of(e.h);
    // The whole buffer is filled with the luma value first; the loop below then overwrites the
    // chroma part.
    std::vector<uint8_t> src(src_size(e.w, e.h), static_cast<uint8_t>(e.y));
    const size_t luma = size_t(e.w) * e.h;
    // The chroma layout is worked out from the function pointer. An example for another planar or
    // NV21 function must be added to these lists, or its samples are laid out as NV12.
    const bool planar = e.f == yuv420_to_rgba8888 || e.f == yuv420_to_rgba8888_709 ||
                        e.f == yuv420_to_bgra8888;
    const bool nv21 = e.f == nv21_to_rgba8888_709 || e.f == nv21_to_rgba8888;
    for (int i = 0; i < cw * ch; ++i) {
      if (planar) {
        src[luma + i] = static_cast<uint8_t>(e.cb);
        src[luma + size_t(cw) * ch + i] = static_cast<uint8_t>(e.cr);
      } else {
        src[luma + 2 * i] = static_cast<uint8_t>(nv21 ? e.cr : e.cb);
        src[luma + 2 * i + 1] = static_cast<uint8_t>(nv21 ? e.cb : e.cr);
      }
    }
    const std::vector<uint8_t> out = run(e.f, e.w, e.h, src, 4);
    // The image is one flat colour, so every pixel must equal the stated one, including those at
    // the right edge of odd widths.
    for (size_t p = 0; p < out.size(); p += 4) {
      ASSERT_EQ(std::vector<uint8_t>(out.begin() + p, out.begin() + p + 4),
                std::vector<uint8_t>(e.want, e.want + 4))
          << "pixel " << p / 4;
    }
  }
}

// The separate-plane forms read the chroma plane wherever it is and equal
// the one-buffer forms.
TEST(YuvToRgb, SeparatePlaneFormsEqualOneBufferForms) {
  struct Pair {
    void (*y_uv)(int32_t, int32_t, const uint8_t*, const uint8_t*, uint8_t*);
    void (*y_uv_sg)(int32_t, int32_t, const uint8_t*, const uint8_t*, uint8_t*);
    void (*y_uv_tps)(int32_t, int32_t, const uint8_t*, const uint8_t*, uint8_t*);
    ConvFn one;
  };
  const Pair pairs[] = {
      {y_uv_nv12_to_rgba8888, _y_uv_nv12_to_rgba8888_sg, _y_uv_nv12_to_rgba8888_tps,
       nv12_to_rgba8888},
      {y_uv_nv21_to_rgba8888, _y_uv_nv21_to_rgba8888_sg, _y_uv_nv21_to_rgba8888_tps,
       nv21_to_rgba8888},
  };
  // The last size has 1201 rows, which takes the entry form past the 1200-row threshold.
  const int sizes[][2] = {{6, 4}, {7, 5}, {20, 1201}};
  for (const Pair& p : pairs) {
    for (const auto& s : sizes) {
      const int w = s[0], h = s[1];
      SCOPED_TRACE(::testing::Message() << w << " x " << h);
      const std::vector<uint8_t> src = random_bytes(src_size(w, h), w + h);
      const size_t luma = size_t(w) * h;
      // A copy in its own allocation: a form that assumed chroma follows luma would read the wrong
      // bytes in the second check below.
      const std::vector<uint8_t> uv(src.begin() + luma, src.end());  // elsewhere
      const std::vector<uint8_t> want = run(p.one, w, h, src, 4);
      for (auto f : {p.y_uv, p.y_uv_sg, p.y_uv_tps}) {
        EXPECT_SAME_PIXELS(
            run_into(luma * 4, [&](uint8_t* d) { f(w, h, src.data(), src.data() + luma, d); }),
            want, 4);
        EXPECT_SAME_PIXELS(run_into(luma * 4, [&](uint8_t* d) { f(w, h, src.data(), uv.data(), d); }),
                           want, 4);
      }
    }
  }
}

// Entry, single-thread and pool forms give the same bytes on both sides of
// the 1200-row threshold and at band remainders of 16 and 47 rows.
TEST(YuvToRgb, PoolEqualsSingleThreadAroundTheThreshold) {
  for (const Conv& c : kConvs) {
    // 16 and 47 are the smallest and largest heights that fit one band. 1199 rows make 37 bands
    // ending with 47 rows, 1200 make 38 ending with 16, and 1231 make 38 ending with 47.
    for (int h : {16, 17, 47, 1199, 1200, 1231}) {
      // One even and one odd width, so both arithmetics of a conversion are run.
      for (int w : {6, 7}) {
        SCOPED_TRACE(::testing::Message() << c.name << " " << w << " x " << h);
        const std::vector<uint8_t> src = random_bytes(src_size(w, h), h * 7 + w);
        const int bpp = out_bytes(c.out);
        const std::vector<uint8_t> sg = run(c.sg, w, h, src, bpp);
        EXPECT_SAME_PIXELS(run(c.tps, w, h, src, bpp), sg, bpp);
        EXPECT_SAME_PIXELS(run(c.entry, w, h, src, bpp), sg, bpp);
        // The other heights only show that the three forms agree with each other; this one ties
        // them to the reference on a tall image.
        if (h == 1231) {
          EXPECT_SAME_PIXELS(sg, reference(c, w, h, src), bpp);
        }
      }
    }
  }
}

// 2003 bands, more than the pool's 2000 task records: the bands it refuses
// run on the calling thread.
TEST(YuvToRgb, MoreBandsThanThePoolHolds) {
  // 2002 bands of 32 rows cover 64064 rows and the last takes the remaining 36. The width of 2
  // keeps the image small.
  const int w = 2, h = 64100;
  // Both entries write four bytes per pixel, which the fixed 4 below relies on.
  for (const Conv* c : {&kConvs[0], &kConvs[10]}) {
    SCOPED_TRACE(c->name);
    const std::vector<uint8_t> src = random_bytes(src_size(w, h), 3);
    EXPECT_SAME_PIXELS(run(c->entry, w, h, src, 4), run(c->sg, w, h, src, 4), 4);
  }
}

// Bands of 32 rows, the last one holding the 16 to 47 rows left; fewer
// than 16 rows make no band.
TEST(YuvToRgb, BandsCoverEveryRow) {
  for (int h : {15, 16, 47, 48, 1199, 1200, 1231, 1232, 64100}) {
    const int n = csc_band_count(h);
    // The last-band formula must not be applied without bands: for 15 rows and n = 0 it would give
    // 47 and pass.
    if (h < 16) {
      EXPECT_EQ(n, 0) << h;
      continue;
    }
    // All bands but the last hold kCscBandRows rows. For 48 rows, two bands leave 16 for the last;
    // for 47, a single band takes them all.
    const int last = h - (n - 1) * kCscBandRows;
    EXPECT_GE(last, 16) << h;
    EXPECT_LE(last, 47) << h;
  }
}

// Every allocation of a pool form failing in turn, a pool that cannot be
// made and bands the pool refuses: the image is still converted whole (the
// calling thread converts it when a band has no record), with the stated log
// messages.
TEST(YuvToRgb, FailuresStillConvertTheWholeImage) {
  const int w = 9, h = 1231;
  for (const Conv* c : {&kConvs[0], &kConvs[3], &kConvs[8], &kConvs[10]}) {
    SCOPED_TRACE(c->name);
    const int bpp = out_bytes(c->out);
    const std::vector<uint8_t> src = random_bytes(src_size(w, h), 99);
    // Computed before any fault is armed, and with the single-thread form, so it is a sound
    // baseline for every run below.
    const std::vector<uint8_t> want = run(c->sg, w, h, src, bpp);
    std::vector<std::string> messages;
    for (int n = 1; n <= 40; ++n) {
      SCOPED_TRACE(::testing::Message() << "allocation " << n << " fails");
      platform::log_capture_begin();
      frame::os_fail_malloc_at(n);
      const std::vector<uint8_t> got = run(c->tps, w, h, src, bpp);
      // Disarmed straight after the call, so the fault cannot hit allocations made by the log
      // capture or the comparisons.
      frame::os_fail_malloc_at(0);
      for (const platform::LogLine& line : platform::log_capture_end()) {
        EXPECT_EQ(line.tag, "CSC");
        messages.push_back(line.text);
      }
      EXPECT_SAME_PIXELS(got, want, bpp);
    }
    // Messages are gathered over the whole sweep, since one failed allocation yields only some of
    // them. The list runs from the record array through the first record and its cells to the
    // second record, so n must climb far enough to reach band 1.
    for (const char* m : {"csc arg malloc fail!", "csc arg[0] malloc fail!",
                          "csc arg[0]->input_buf malloc fail!",
                          "csc arg[0]->input_buf[0] malloc fail!",
                          "csc arg[0]->input_buf[3] malloc fail!", "csc arg[1] malloc fail!"}) {
      EXPECT_NE(std::find(messages.begin(), messages.end(), m), messages.end()) << m;
    }
    // No pool can be made, so opening the band job fails and the conversion must manage without
    // it.
    testing::set_band_faults(true, 0);
    EXPECT_SAME_PIXELS(run(c->tps, w, h, src, bpp), want, bpp);
    // The next five queueings are refused. band_queue then runs each of those bands on the calling
    // thread, while later ones go to the pool.
    testing::set_band_faults(false, 5);
    EXPECT_SAME_PIXELS(run(c->tps, w, h, src, bpp), want, bpp);
    // The fault settings are process-wide, so they are cleared before the next conversion and the
    // tests that follow.
    testing::set_band_faults(false, 0);
  }
}

// Zero, negative and overflowing sizes and null pointers write nothing.
TEST(YuvToRgb, BadArgumentsWriteNothing) {
  const std::vector<uint8_t> src = random_bytes(src_size(8, 8), 1);
  // {0, 1200} pairs an empty width with a height at the pool threshold. INT_MAX squared overflows
  // an int, and the source holds only an 8 x 8 image, so the size must be refused before any pixel
  // is read.
  const int bad[][2] = {{0, 4}, {4, 0}, {-2, 4}, {4, -2}, {0, 1200}, {INT_MAX, INT_MAX}};
  for (const Conv& c : kConvs) {
    for (const auto& s : bad) {
      SCOPED_TRACE(::testing::Message() << c.name << " " << s[0] << " x " << s[1]);
      for (ConvFn f : {c.entry, c.sg, c.tps}) {
        EXPECT_EQ(run_into(256, [&](uint8_t* d) { f(s[0], s[1], src.data(), d); }), kUntouched);
      }
    }
    EXPECT_EQ(run_into(256, [&](uint8_t* d) { c.entry(4, 4, nullptr, d); }), kUntouched);
    // There is no buffer to compare here; returning without a crash is the check.
    c.entry(4, 4, src.data(), nullptr);
  }
  EXPECT_EQ(run_into(256, [&](uint8_t* d) { y_uv_nv12_to_rgba8888(4, 4, src.data(), nullptr, d); }),
            kUntouched);
  const auto dst = run_into(256, [&](uint8_t* d) {
    // A band worker asked for no rows writes none.
    const uint8_t* cells[4] = {src.data(), src.data() + 64, nullptr, src.data() + 8};
    const uint8_t** table[4] = {&cells[0], &cells[1], &cells[2], &cells[3]};
    CscRgbBandArgs band = {8, 0, d, d + 32, table};
    _nv12_to_rgba8888_tp(&band);
    _yuv420_to_bgra8888_tp(&band);
    // Nor does a record whose cells are missing.
    const uint8_t** holes[4] = {&cells[0], nullptr, nullptr, &cells[3]};
    // This record asks for two rows, so the row count no longer stops the worker; only the null
    // table entries can.
    CscRgbBandArgs broken = {8, 2, d, d + 32, holes};
    _nv12_to_rgba8888_tp(&broken);
    _yuv420_to_rgba8888_tp(&broken);
  });
  EXPECT_EQ(dst, kUntouched);
}

#if defined(ZV_HAVE_LIBYUV)
// R and G within 2 of libyuv's conversions of the same samples. libyuv's
// Cb-to-B factor is 2.0 in both standards (its 8-bit constant saturates)
// against 2066 / 1024 and 2162 / 1024 here, so B may differ by that gap
// times |Cb - 128| as well.
TEST(YuvToRgb, WithinTwoOfLibyuv) {
  using namespace libyuv;
  // Both dimensions are even, so this compares only the even-width arithmetic. 66 is not a
  // multiple of 16, which leaves a tail after any 16-pixel steps.
  const int w = 66, h = 34;
  const int cw = cw_of(w), ch = cw_of(h);
  const std::vector<uint8_t> src = random_bytes(src_size(w, h), 2024);
  const uint8_t* y = src.data();
  const uint8_t* c = y + w * h;
  // Start of the Cr plane, meaningful only when the same bytes are read as I420; the NV cases read
  // c as interleaved pairs.
  const uint8_t* v = c + cw * ch;
  auto libyuv_out = [&](int bpp, auto fn) {
    std::vector<uint8_t> o(size_t(w) * h * bpp);
    fn(o.data());
    return o;
  };
  // libyuv names formats by word order, so its ABGR is R, G, B, A in memory and its ARGB is B, G,
  // R, A. The NV 709 cases call the ARGB function for the opposite chroma order with the Yvu
  // constants: swapping Cb and Cr swaps red and blue, which yields RGBA bytes.
  struct Case {
    const Conv* conv;
    std::vector<uint8_t> want;
  };
  // A name missing from kConvs gives null, which the assertion in the loop below reports before it
  // is dereferenced.
  auto conv = [](const char* name) {
    for (const Conv& k : kConvs) {
      if (std::string(k.name) == name) return &k;
    }
    return static_cast<const Conv*>(nullptr);
  };
  // clang-format off
  const Case cases[] = {
      {conv("nv12_to_rgba8888"), libyuv_out(4, [&](uint8_t* o) { NV12ToABGR(y, w, c, 2 * cw, o, 4 * w, w, h); })},
      {conv("nv21_to_rgba8888"), libyuv_out(4, [&](uint8_t* o) { NV21ToABGR(y, w, c, 2 * cw, o, 4 * w, w, h); })},
      {conv("nv12_to_bgra8888"), libyuv_out(4, [&](uint8_t* o) { NV12ToARGB(y, w, c, 2 * cw, o, 4 * w, w, h); })},
      {conv("nv21_to_bgra8888"), libyuv_out(4, [&](uint8_t* o) { NV21ToARGB(y, w, c, 2 * cw, o, 4 * w, w, h); })},
      {conv("nv12_to_rgb888"), libyuv_out(3, [&](uint8_t* o) { NV12ToRAW(y, w, c, 2 * cw, o, 3 * w, w, h); })},
      {conv("nv21_to_rgb888"), libyuv_out(3, [&](uint8_t* o) { NV21ToRAW(y, w, c, 2 * cw, o, 3 * w, w, h); })},
      {conv("nv12_to_rgba8888_709"), libyuv_out(4, [&](uint8_t* o) { NV21ToARGBMatrix(y, w, c, 2 * cw, o, 4 * w, &kYvuH709Constants, w, h); })},
      {conv("nv21_to_rgba8888_709"), libyuv_out(4, [&](uint8_t* o) { NV12ToARGBMatrix(y, w, c, 2 * cw, o, 4 * w, &kYvuH709Constants, w, h); })},
      {conv("yuv420_to_rgba8888"), libyuv_out(4, [&](uint8_t* o) { I420ToABGR(y, w, c, cw, v, cw, o, 4 * w, w, h); })},
      {conv("yuv420_to_rgba8888_709"), libyuv_out(4, [&](uint8_t* o) { H420ToABGR(y, w, c, cw, v, cw, o, 4 * w, w, h); })},
      {conv("yuv420_to_bgra8888"), libyuv_out(4, [&](uint8_t* o) { I420ToARGB(y, w, c, cw, v, cw, o, 4 * w, w, h); })},
  };
  // clang-format on
  for (const Case& k : cases) {
    ASSERT_NE(k.conv, nullptr);
    SCOPED_TRACE(k.conv->name);
    const int bpp = out_bytes(k.conv->out);
    const std::vector<uint8_t> got = run(k.conv->entry, w, h, src, bpp);
    // Only blue gets the wider limit, and its byte position depends on the output order.
    const int b_index = k.conv->out == Out::kBgra ? 0 : 2;
    for (int py = 0; py < h; ++py) {
      for (int px = 0; px < w; ++px) {
        const size_t ci = size_t(py / 2) * cw + px / 2;
        const int cb = k.conv->src == Src::kI420   ? c[ci]
                       : k.conv->src == Src::kNv12 ? c[2 * ci]
                                                   : c[2 * ci + 1];
        // 2048 is libyuv's factor of 2.0 scaled by 1024, and adding 1023 rounds the gap up. At Cb
        // = 0 the 601 factor gives (128 * 18 + 1023) / 1024 = 3 and the 709 factor (128 * 114 +
        // 1023) / 1024 = 15.
        const int gap = (std::abs(cb - 128) * (k.conv->k.cb_b - 2048) + 1023) / 1024;
        // Stops at three bytes, so alpha is not compared.
        for (int i = 0; i < 3; ++i) {
          const size_t at = (size_t(py) * w + px) * bpp + i;
          const int limit = i == b_index ? 2 + gap : 2;
          // An assertion, so the first pixel out of range ends the test instead of flooding the
          // output.
          ASSERT_LE(std::abs(int(got[at]) - int(k.want[at])), limit)
              << "pixel (" << px << ", " << py << ") byte " << i << ": " << int(got[at])
              << " vs " << int(k.want[at]);
        }
      }
    }
  }
}
#endif

}  // namespace
}  // namespace zv::transform
