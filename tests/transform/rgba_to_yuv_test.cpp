// RGBA8888 to YUV 4:2:0 (limited range BT.601 / BT.709, full range) against
// a table of worked colours and a per-pixel reference written from the
// formulas, NEON against its scalar twin, pool forms against single-thread
// forms (also under allocation failures), and libyuv's BT.601 luma.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "frame/os_wrappers.h"
#include "platform/log_capture.h"
#include "tests/transform/transform_test_util.h"
#include "transform/rgba_to_yuv_kernels.h"
#include "zorvi/zorvi_rgba_convert.h"

#ifdef ZV_HAVE_LIBYUV
#include <libyuv.h>
#endif

namespace zv::transform::test {
namespace {

using Conv = void (*)(int32_t, int32_t, const uint8_t*, uint8_t*);

struct Coeffs {
  int yr, yg, yb, ur, ug, ub, vr, vg, vb, round, shift, offset;
};
constexpr Coeffs k601 = {66, 129, 25, -38, -74, 112, 112, -94, -18, 128, 8, 16};
constexpr Coeffs k709 = {47, 157, 16, -25, -85, 110, 113, -102, -10, 0, 8, 16};
constexpr Coeffs kFull = {1225, 2404, 467, -691, -1357, 2048, 2048, -1715, -333, 0, 12, 0};

enum class Layout { kI420, kNv12, kNv21 };

// floor division by 2^shift, written without relying on >> of negatives.
int floor_shift(int v, int shift) {
  const int d = 1 << shift;
  return v >= 0 ? v / d : -((-v + d - 1) / d);
}

std::vector<uint8_t> reference(const Coeffs& k, Layout layout, const std::vector<uint8_t>& rgba,
                               int w, int h) {
  const int cw = (w + 1) / 2;
  const int ch = (h + 1) / 2;
  std::vector<uint8_t> out(static_cast<size_t>(w) * h + 2 * cw * ch);
  uint8_t* c = out.data() + static_cast<size_t>(w) * h;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const uint8_t* p = &rgba[(static_cast<size_t>(y) * w + x) * 4];
      const int r = p[0], g = p[1], b = p[2];
      out[static_cast<size_t>(y) * w + x] = static_cast<uint8_t>(
          k.offset + floor_shift(k.yr * r + k.yg * g + k.yb * b + k.round, k.shift));
      if ((x | y) & 1) continue;
      const int cb = 128 + floor_shift(k.ur * r + k.ug * g + k.ub * b + k.round, k.shift);
      const int cr = 128 + floor_shift(k.vr * r + k.vg * g + k.vb * b + k.round, k.shift);
      const size_t i = static_cast<size_t>(y / 2) * cw + x / 2;
      switch (layout) {
        case Layout::kI420:
          c[i] = static_cast<uint8_t>(cb);
          c[cw * ch + i] = static_cast<uint8_t>(cr);
          break;
        case Layout::kNv12:
          c[2 * i] = static_cast<uint8_t>(cb);
          c[2 * i + 1] = static_cast<uint8_t>(cr);
          break;
        case Layout::kNv21:
          c[2 * i] = static_cast<uint8_t>(cr);
          c[2 * i + 1] = static_cast<uint8_t>(cb);
          break;
      }
    }
  }
  return out;
}

std::vector<uint8_t> run(Conv fn, const std::vector<uint8_t>& rgba, int w, int h) {
  return run_into(yuv420_size(w, h), [&](uint8_t* d) { fn(w, h, rgba.data(), d); });
}

struct Family {
  const char* name;
  const Coeffs* k;
  Layout layout;
  Conv entry, sg, tps;  // tps null for the planar conversions
};
const Family kFamilies[] = {
    {"I420 601", &k601, Layout::kI420, rgba8888_to_yuv420, _rgba8888_to_yuv420_sg, nullptr},
    {"I420 709", &k709, Layout::kI420, rgba8888_to_yuv420_709, _rgba8888_to_yuv420_709_sg, nullptr},
    {"NV12 601", &k601, Layout::kNv12, rgba8888_to_nv12, _rgba8888_to_nv12_sg,
     _rgba8888_to_nv12_tps},
    {"NV12 709", &k709, Layout::kNv12, rgba8888_to_nv12_709, _rgba8888_to_nv12_709_sg,
     _rgba8888_to_nv12_709_tps},
    {"NV21 601", &k601, Layout::kNv21, rgba8888_to_nv21, _rgba8888_to_nv21_sg,
     _rgba8888_to_nv21_tps},
    {"NV21 709", &k709, Layout::kNv21, rgba8888_to_nv21_709, _rgba8888_to_nv21_709_sg,
     _rgba8888_to_nv21_709_tps},
    {"cbcr21 full", &kFull, Layout::kNv21, rgba8888_to_cbcr21, _rgba8888_to_cbcr21_sg,
     _rgba8888_to_cbcr21_tps},
};

std::vector<uint8_t> solid(int w, int h, uint8_t r, uint8_t g, uint8_t b, uint8_t a = 255) {
  std::vector<uint8_t> v(static_cast<size_t>(w) * h * 4);
  for (size_t i = 0; i < v.size(); i += 4) {
    v[i] = r;
    v[i + 1] = g;
    v[i + 2] = b;
    v[i + 3] = a;
  }
  return v;
}

// Worked colours of each matrix, through a 34 x 2 image of each colour.
TEST(RgbaToYuv, WorkedColoursAreExact) {
  struct Row {
    Conv fn;
    Layout layout;
    uint8_t r, g, b, y, cb, cr;
  };
  const Row rows[] = {
      {rgba8888_to_nv12, Layout::kNv12, 0, 0, 0, 16, 128, 128},
      {rgba8888_to_nv12, Layout::kNv12, 255, 255, 255, 235, 128, 128},
      {rgba8888_to_nv12, Layout::kNv12, 128, 128, 128, 126, 128, 128},
      {rgba8888_to_nv12, Layout::kNv12, 1, 1, 1, 17, 128, 128},
      {rgba8888_to_nv12, Layout::kNv12, 255, 0, 0, 82, 90, 240},
      {rgba8888_to_nv12, Layout::kNv12, 0, 255, 0, 144, 54, 34},
      {rgba8888_to_nv12, Layout::kNv12, 0, 0, 255, 41, 240, 110},
      {rgba8888_to_nv21_709, Layout::kNv21, 0, 0, 0, 16, 128, 128},
      {rgba8888_to_nv21_709, Layout::kNv21, 255, 255, 255, 235, 128, 128},
      {rgba8888_to_nv21_709, Layout::kNv21, 128, 128, 128, 126, 128, 128},
      {rgba8888_to_nv21_709, Layout::kNv21, 1, 1, 1, 16, 128, 128},
      {rgba8888_to_nv21_709, Layout::kNv21, 255, 0, 0, 62, 103, 240},
      {rgba8888_to_nv21_709, Layout::kNv21, 0, 255, 0, 172, 43, 26},
      {rgba8888_to_yuv420_709, Layout::kI420, 0, 0, 255, 31, 237, 118},
      {rgba8888_to_yuv420, Layout::kI420, 255, 0, 0, 82, 90, 240},
      {rgba8888_to_cbcr21, Layout::kNv21, 0, 0, 0, 0, 128, 128},
      {rgba8888_to_cbcr21, Layout::kNv21, 255, 255, 255, 255, 128, 128},
      {rgba8888_to_cbcr21, Layout::kNv21, 128, 128, 128, 128, 128, 128},
      {rgba8888_to_cbcr21, Layout::kNv21, 255, 0, 0, 76, 84, 255},
      {rgba8888_to_cbcr21, Layout::kNv21, 0, 255, 0, 149, 43, 21},
      {rgba8888_to_cbcr21, Layout::kNv21, 0, 0, 255, 29, 255, 107},
      {rgba8888_to_cbcr21, Layout::kNv21, 10, 20, 30, 18, 134, 122},
      {rgba8888_to_cbcr21, Layout::kNv21, 255, 255, 0, 225, 0, 148},
  };
  for (bool scalar : {false, true}) {
    const ScopedForceScalar mode(scalar);
    for (const Row& r : rows) {
      SCOPED_TRACE(std::to_string(r.r) + "," + std::to_string(r.g) + "," + std::to_string(r.b) +
                   (scalar ? " scalar" : " neon"));
      // 34 x 2: one vector step of 32 pixels and a scalar tail.
      const int w = 34;
      const auto out = run(r.fn, solid(w, 2, r.r, r.g, r.b, 7), w, 2);
      const uint8_t* c = out.data() + 2 * w;
      EXPECT_EQ(out[0], r.y);
      EXPECT_EQ(out[2 * w - 1], r.y);
      const int cw = w / 2;
      for (int i : {0, cw - 1}) {
        if (r.layout == Layout::kI420) {
          EXPECT_EQ(c[i], r.cb);
          EXPECT_EQ(c[cw + i], r.cr);
        } else if (r.layout == Layout::kNv12) {
          EXPECT_EQ(c[2 * i], r.cb);
          EXPECT_EQ(c[2 * i + 1], r.cr);
        } else {
          EXPECT_EQ(c[2 * i], r.cr);
          EXPECT_EQ(c[2 * i + 1], r.cb);
        }
      }
    }
  }
}

// Every layout and matrix against the per-pixel reference on odd and even
// sizes, widths around the vector steps, in every form, NEON and scalar.
// Alpha is random, so it must not matter; chroma must come from the top-left
// pixel of each block.
TEST(RgbaToYuv, EveryFormMatchesReference) {
  const int sizes[][2] = {{1, 1},  {1, 7},  {7, 1},  {2, 2},  {3, 3},  {31, 5},  {32, 4},
                          {33, 3}, {63, 6}, {64, 2}, {65, 9}, {97, 4}, {130, 17}};
  for (bool scalar : {false, true}) {
    const ScopedForceScalar mode(scalar);
    for (const Family& f : kFamilies) {
      for (const auto& s : sizes) {
        SCOPED_TRACE(std::string(f.name) + " " + std::to_string(s[0]) + "x" + std::to_string(s[1]) +
                     (scalar ? " scalar" : " neon"));
        const auto rgba = random_bytes(static_cast<size_t>(s[0]) * s[1] * 4, s[0] * 131 + s[1]);
        const auto want = reference(*f.k, f.layout, rgba, s[0], s[1]);
        EXPECT_SAME_BYTES(run(f.entry, rgba, s[0], s[1]), want, 1);
        EXPECT_SAME_BYTES(run(f.sg, rgba, s[0], s[1]), want, 1);
        if (f.tps != nullptr) {
          EXPECT_SAME_BYTES(run(f.tps, rgba, s[0], s[1]), want, 1);
        }
      }
    }
  }
}

// The arithmetic over (nearly) every colour: all R and G, B in steps of 17,
// as one 256-pixel-wide image per matrix, NEON against the reference.
TEST(RgbaToYuv, KernelsExactOverTheColourCube) {
  const int w = 256;
  const int h = 256 * 16;
  std::vector<uint8_t> rgba(static_cast<size_t>(w) * h * 4);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      uint8_t* p = &rgba[(static_cast<size_t>(y) * w + x) * 4];
      p[0] = static_cast<uint8_t>(x);
      p[1] = static_cast<uint8_t>(y & 255);
      p[2] = static_cast<uint8_t>((y >> 8) * 17);
      p[3] = static_cast<uint8_t>(x ^ y);
    }
  }
  // Chroma sites are even pixels only: shift by one pixel for the odd ones.
  std::vector<uint8_t> shifted(rgba.begin() + 4, rgba.end());
  shifted.insert(shifted.end(), 4, 0);
  for (const Family& f : kFamilies) {
    SCOPED_TRACE(f.name);
    EXPECT_SAME_BYTES(run(f.sg, rgba, w, h), reference(*f.k, f.layout, rgba, w, h), 1);
    EXPECT_SAME_BYTES(run(f.sg, shifted, w, h), reference(*f.k, f.layout, shifted, w, h), 1);
  }
}

// NEON kernels against their scalar twins at every width up to three
// vector steps (32 pixels of a chroma row) plus one, the source and the
// planes at every placement.
TEST(RgbaToYuv, NeonEqualsScalarAtEveryWidthAndPlacement) {
  const RgbaYuvKernels* twins[2] = {&rgba_yuv_kernels_c(), &rgba_yuv_kernels_neon()};
  for (int w : kernel_widths(32)) {
    for (Placement where : kPlacements) {
      const PlacedBuffer src(random_bytes(4 * static_cast<size_t>(w), w + 99), where);
      const size_t y = w, cw = (w + 1) / 2;
      for (int m = 0; m < kYuvMatrices; ++m) {
        SCOPED_TRACE("matrix " + std::to_string(m) + " width " + std::to_string(w) + " " +
                     placement_name(where));
        for (int o = 0; o < kChromaOrders; ++o) {
          SCOPED_TRACE("order " + std::to_string(o));
          const bool planar = o == static_cast<int>(ChromaOrder::kPlanar);
          expect_twins_agree({y, planar ? cw : 2 * cw, planar ? cw : 0}, where,
                             [&](bool vector, uint8_t** out) {
                               twins[vector]->chroma[m][o](src.data(), w, out[0], out[1],
                                                           planar ? out[2] : nullptr);
                             });
        }
        expect_twins_agree({y}, where, [&](bool vector, uint8_t** out) {
          twins[vector]->luma[m](src.data(), w, out[0], nullptr, nullptr);
        });
      }
    }
  }
}

// Heights at the pool threshold and band remainders: the entry point and
// the pool form give the single-thread bytes.
TEST(RgbaToYuv, PoolFormsEqualSingleThread) {
  for (int h : {16, 47, 1199, 1200, 1231}) {
    const int w = 37;
    SCOPED_TRACE(h);
    const auto rgba = random_bytes(static_cast<size_t>(w) * h * 4, h);
    for (const Family& f : kFamilies) {
      if (f.tps == nullptr) continue;
      SCOPED_TRACE(f.name);
      const auto want = run(f.sg, rgba, w, h);
      EXPECT_SAME_BYTES(run(f.entry, rgba, w, h), want, 1);
      EXPECT_SAME_BYTES(run(f.tps, rgba, w, h), want, 1);
    }
  }
}

// Every allocation of the pool form failing in turn: the failure is logged
// with its own message, and the calling thread converts the image, so the
// output is always complete.
TEST(RgbaToYuv, AllocationFailuresStillConvertEveryRow) {
  const int w = 19;
  const int h = 100;  // three bands
  const auto rgba = random_bytes(static_cast<size_t>(w) * h * 4, 5);
  const auto want = run(_rgba8888_to_nv21_sg, rgba, w, h);
  std::vector<std::string> seen;
  for (int n = 1; n <= 40; ++n) {
    SCOPED_TRACE(n);
    platform::log_capture_begin();
    frame::os_fail_malloc_at(n);
    const auto got = run(_rgba8888_to_nv21_tps, rgba, w, h);
    frame::os_fail_malloc_at(0);
    for (const auto& line : platform::log_capture_end()) {
      EXPECT_EQ(line.tag, "CSC");
      seen.push_back(line.text);
    }
    EXPECT_SAME_BYTES(got, want, 1);
  }
  for (const char* msg :
       {"csc arg malloc fail!", "csc arg[0] malloc fail!", "csc arg[1]->output_buf malloc fail!",
        "csc arg[2]->output_buf[3] malloc fail!"}) {
    EXPECT_NE(std::find(seen.begin(), seen.end(), msg), seen.end()) << msg;
  }
}

TEST(RgbaToYuv, EmptyOrNegativeSizesWriteNothing) {
  const auto rgba = random_bytes(64, 1);
  const auto dst = run_into(64, [&](uint8_t* d) {
    for (const Family& f : kFamilies) {
      f.entry(0, 4, rgba.data(), d);
      f.entry(4, 0, rgba.data(), d);
      f.entry(-4, 2, rgba.data(), d);
      f.entry(2, -4, rgba.data(), d);
      f.sg(4, 2, nullptr, d);
    }
  });
  EXPECT_EQ(dst, std::vector<uint8_t>(64, kGuardByte));
  EXPECT_EQ(clip(-1), 0);
  EXPECT_EQ(clip(256), 255);
  EXPECT_EQ(clip(77), 77);
}

#ifdef ZV_HAVE_LIBYUV
// libyuv's BT.601 luma has the same rounding term (its chroma averages
// 2 x 2 blocks and rounds its own way).
TEST(RgbaToYuv, LumaAgreesWithLibyuvBt601) {
  const int w = 66;
  const int h = 10;
  const auto rgba = random_bytes(static_cast<size_t>(w) * h * 4, 17);
  const int cw = w / 2;
  const int ch = h / 2;
  std::vector<uint8_t> want(static_cast<size_t>(w) * h + 2 * cw * ch);
  libyuv::ABGRToI420(rgba.data(), w * 4, want.data(), w, want.data() + w * h, cw,
                     want.data() + w * h + cw * ch, cw, w, h);
  auto got = run(rgba8888_to_yuv420, rgba, w, h);
  got.resize(static_cast<size_t>(w) * h);
  want.resize(got.size());
  EXPECT_SAME_BYTES(got, want, 1);
}
#endif

}  // namespace
}  // namespace zv::transform::test
