// YUV-to-RGB row kernels: the pixel tables of both arithmetics, NEON against
// its scalar twin (exhaustively over every sample triple, and on random rows
// of every width up to three vector steps plus one), and the named kernels'
// row shapes (counts, remainders, row tables, guard bytes).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "tests/transform/transform_test_util.h"
#include "transform/yuv_rgb_kernels.h"

namespace zv::transform {
namespace {

using namespace test;

constexpr int kVectorPixels = 16;

struct Rgb {
  int r, g, b;
};
constexpr Rgb kNone = {-1, -1, -1};

// (Y, Cb, Cr) -> (R, G, B) for one-sum BT.601 / BT.709, split BT.601 / BT.709;
// kNone where no value is stated.
struct TripleCase {
  int y, cb, cr;
  Rgb one601, one709, split601, split709;
};

const TripleCase kTriples[] = {
    {16, 128, 128, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}},
    {128, 128, 128, {130, 130, 130}, {130, 130, 130}, {130, 130, 130}, {130, 130, 130}},
    {235, 128, 128, {254, 254, 254}, {254, 254, 254}, {254, 254, 254}, {254, 254, 254}},
    {255, 128, 128, {255, 255, 255}, {255, 255, 255}, kNone, kNone},
    {0, 128, 128, {0, 0, 0}, {0, 0, 0}, kNone, kNone},
    {17, 128, 129, {2, 0, 1}, {2, 0, 1}, {3, 0, 1}, {3, 0, 1}},
    {81, 90, 240, {254, 0, 0}, {255, 24, 0}, {254, 0, 0}, {255, 23, 0}},
    {41, 240, 110, {0, 0, 255}, {0, 14, 255}, {0, 0, 255}, {0, 15, 255}},
    {145, 54, 34, {0, 255, 0}, {0, 215, 0}, {0, 255, 1}, kNone},
    {0, 0, 0, {0, 135, 0}, {0, 76, 0}, kNone, kNone},
    {255, 255, 255, {255, 125, 255}, {255, 183, 255}, kNone, kNone},
    {16, 16, 16, {0, 134, 0}, {0, 83, 0}, {0, 135, 0}, kNone},
};

const char* isa_name(bool neon) { return neon ? "neon" : "c"; }
const YuvRgbKernels& kernels(bool neon) {
  return neon ? yuv_rgb_kernels_neon() : yuv_rgb_kernels_c();
}

// Pixel p of a row in the given layout.
Rgb pixel_at(const uint8_t* row, RgbLayout layout, int p) {
  if (layout == RgbLayout::kRgb) {
    return {row[3 * p], row[3 * p + 1], row[3 * p + 2]};
  }
  const uint8_t* q = row + 4 * p;
  return layout == RgbLayout::kRgba ? Rgb{q[0], q[1], q[2]} : Rgb{q[2], q[1], q[0]};
}

// Every pixel of a uniform row, in every chroma layout and pixel layout,
// has the stated value; the alpha bytes are 255.
TEST(YuvRgbKernels, PixelTablesOfBothArithmetics) {
  constexpr int kWidth = 20;  // one vector step and a remainder of 4
  for (const TripleCase& t : kTriples) {
    for (bool neon : {false, true}) {
      for (int m = 0; m < kYuvMathCount; ++m) {
        for (int s = 0; s < 2; ++s) {
          const Rgb want = m == 0 ? (s == 0 ? t.one601 : t.one709)
                                  : (s == 0 ? t.split601 : t.split709);
          if (want.r < 0) {
            continue;
          }
          for (int c = 0; c < kYuvChromaCount; ++c) {
            for (int l = 0; l < kRgbLayoutCount; ++l) {
              SCOPED_TRACE(::testing::Message()
                           << isa_name(neon) << " math " << m << " set " << s << " chroma " << c
                           << " layout " << l << " (" << t.y << "," << t.cb << "," << t.cr << ")");
              std::vector<uint8_t> luma(kWidth, static_cast<uint8_t>(t.y));
              std::vector<uint8_t> pairs(kWidth + 1);
              std::vector<uint8_t> cb(kWidth, static_cast<uint8_t>(t.cb));
              std::vector<uint8_t> cr(kWidth, static_cast<uint8_t>(t.cr));
              for (int i = 0; i + 1 < kWidth + 1; i += 2) {
                const bool nv12 = c == static_cast<int>(YuvChroma::kNv12);
                pairs[i] = static_cast<uint8_t>(nv12 ? t.cb : t.cr);
                pairs[i + 1] = static_cast<uint8_t>(nv12 ? t.cr : t.cb);
              }
              const bool planar = c == static_cast<int>(YuvChroma::kPlanar);
              std::vector<uint8_t> out_a(kWidth * 4), out_b(kWidth * 4);
              kernels(neon).rows[m][c][l](s == 0 ? kYuvBt601 : kYuvBt709, kWidth, luma.data(),
                                          luma.data(), planar ? cb.data() : pairs.data(),
                                          cr.data(), out_a.data(), out_b.data());
              const auto layout = static_cast<RgbLayout>(l);
              for (int p = 0; p < kWidth; ++p) {
                for (const std::vector<uint8_t>* row : {&out_a, &out_b}) {
                  const Rgb got = pixel_at(row->data(), layout, p);
                  ASSERT_EQ(got.r, want.r) << "pixel " << p;
                  ASSERT_EQ(got.g, want.g) << "pixel " << p;
                  ASSERT_EQ(got.b, want.b) << "pixel " << p;
                  if (layout != RgbLayout::kRgb) {
                    ASSERT_EQ((*row)[4 * p + 3], 255) << "pixel " << p;
                  }
                }
              }
            }
          }
        }
      }
    }
  }
}

// NEON equals scalar for every (Y, Cb, Cr): each row holds every luma value
// twice and a run of Cr values; over all (Cb, first Cr) rows every triple
// meets every pixel position class.
TEST(YuvRgbKernels, NeonEqualsScalarForEveryTriple) {
  constexpr int kWidth = 512;
  std::vector<uint8_t> luma(kWidth), pairs(kWidth), out_c(kWidth * 4), out_n(kWidth * 4);
  for (int i = 0; i < kWidth; ++i) {
    luma[i] = static_cast<uint8_t>(i & 255);
  }
  for (int m = 0; m < kYuvMathCount; ++m) {
    for (int s = 0; s < 2; ++s) {
      const YuvRgbCoeffs& k = s == 0 ? kYuvBt601 : kYuvBt709;
      const YuvRgbRowsFn rc = yuv_rgb_kernels_c().rows[m][0][0];
      const YuvRgbRowsFn rn = yuv_rgb_kernels_neon().rows[m][0][0];
      for (int cb = 0; cb < 256; ++cb) {
        for (int cr0 = 0; cr0 < 256; ++cr0) {
          for (int i = 0; i < kWidth / 2; ++i) {
            pairs[2 * i] = static_cast<uint8_t>(cb);
            pairs[2 * i + 1] = static_cast<uint8_t>((cr0 + i / 2) & 255);
          }
          rc(k, kWidth, luma.data(), nullptr, pairs.data(), nullptr, out_c.data(), nullptr);
          rn(k, kWidth, luma.data(), nullptr, pairs.data(), nullptr, out_n.data(), nullptr);
          if (out_c != out_n) {
            for (int b = 0; b < kWidth * 4; ++b) {
              ASSERT_EQ(out_c[b], out_n[b]) << "math " << m << " set " << s << " cb " << cb
                                            << " cr0 " << cr0 << " byte " << b;
            }
          }
        }
      }
    }
  }
}

// Random rows of widths 0 .. 3 vector steps + 1, inputs and outputs at every
// placement, one and two rows: NEON and scalar write the same bytes and
// nothing beyond the rows; a one-row call leaves row B alone.
TEST(YuvRgbKernels, NeonEqualsScalarOnRandomRowsOfEveryWidth) {
  std::mt19937 rng(7);
  for (int w = 0; w <= 3 * kVectorPixels + 1; ++w) {
    const size_t cbytes = 2 * static_cast<size_t>((w + 1) / 2);
    std::vector<uint8_t> ya(w), yb(w), chroma(cbytes), cr(cbytes);
    for (auto* v : {&ya, &yb, &chroma, &cr}) {
      for (auto& b : *v) b = static_cast<uint8_t>(rng());
    }
    for (Placement where : kPlacements) {
      const PlacedBuffer pya(ya, where), pyb(yb, where), pchroma(chroma, where), pcr(cr, where);
      for (int m = 0; m < kYuvMathCount; ++m) {
        for (int c = 0; c < kYuvChromaCount; ++c) {
          for (int l = 0; l < kRgbLayoutCount; ++l) {
            for (int s = 0; s < 2; ++s) {
              for (bool two : {false, true}) {
                SCOPED_TRACE(::testing::Message()
                             << "w " << w << " " << placement_name(where) << " math " << m
                             << " chroma " << c << " layout " << l << " set " << s << " two "
                             << two);
                const size_t bytes = static_cast<size_t>(w) * (l == 2 ? 3 : 4);
                const YuvRgbCoeffs& k = s == 0 ? kYuvBt601 : kYuvBt709;
                const auto out =
                    expect_twins_agree({bytes, bytes}, where, [&](bool vector, uint8_t** o) {
                      kernels(vector).rows[m][c][l](k, w, pya.data(), two ? pyb.data() : nullptr,
                                                    pchroma.data(), pcr.data(), o[0], o[1]);
                    });
                if (!two) {
                  EXPECT_EQ(out[1], std::vector<uint8_t>(bytes, kGuardByte));
                }
              }
            }
          }
        }
      }
    }
  }
}

// The named cell-form kernels: count 0 writes nothing; counts 1, 7, 9 and 20
// convert exactly count pixels from pair x / 2 of the chroma row, two-row
// kernels both rows with the one chroma row; NEON equals scalar.
TEST(YuvRgbKernels, NamedCellKernelsConvertExactlyCountPixels) {
  struct Named {
    const char* name;
    YuvCellKernel YuvRgbKernels::*kernel;
    YuvChroma chroma;
    RgbLayout layout;
    const YuvRgbCoeffs* k;
    bool two;
  };
  using K = YuvRgbKernels;
  const YuvChroma n12 = YuvChroma::kNv12, n21 = YuvChroma::kNv21;
  const RgbLayout rgb = RgbLayout::kRgb, rgba = RgbLayout::kRgba;
  const Named named[] = {
      {"nv12_to_rgb888_2row", &K::nv12_to_rgb888_2row, n12, rgb, &kYuvBt601, true},
      {"nv12_to_rgba8888_2row", &K::nv12_to_rgba8888_2row, n12, rgba, &kYuvBt601, true},
      {"nv12_to_rgb888_row", &K::nv12_to_rgb888_row, n12, rgb, &kYuvBt601, false},
      {"nv12_to_rgba8888_row", &K::nv12_to_rgba8888_row, n12, rgba, &kYuvBt601, false},
      {"nv12_to_rgba8888_709_2row", &K::nv12_to_rgba8888_709_2row, n12, rgba, &kYuvBt709, true},
      {"nv12_to_rgba8888_709_row", &K::nv12_to_rgba8888_709_row, n12, rgba, &kYuvBt709, false},
      {"nv21_to_rgb888_2row", &K::nv21_to_rgb888_2row, n21, rgb, &kYuvBt601, true},
      {"nv21_to_rgba8888_2row", &K::nv21_to_rgba8888_2row, n21, rgba, &kYuvBt601, true},
      {"nv21_to_rgb888_row", &K::nv21_to_rgb888_row, n21, rgb, &kYuvBt601, false},
      {"nv21_to_rgba8888_row", &K::nv21_to_rgba8888_row, n21, rgba, &kYuvBt601, false},
      {"nv21_to_rgba8888_709_2row", &K::nv21_to_rgba8888_709_2row, n21, rgba, &kYuvBt709, true},
      {"nv21_to_rgba8888_709_row", &K::nv21_to_rgba8888_709_row, n21, rgba, &kYuvBt709, false},
  };
  std::mt19937 rng(11);
  for (const Named& n : named) {
    for (int count : {0, 1, 7, 9, 20}) {
      std::vector<uint8_t> ya(count + 1), yb(count + 1), chroma(count + 2);
      for (auto* v : {&ya, &yb, &chroma}) {
        for (auto& b : *v) b = static_cast<uint8_t>(rng());
      }
      const int bpp = n.layout == RgbLayout::kRgb ? 3 : 4;
      std::vector<uint8_t> want_a(count * bpp + 8, kGuardByte), want_b(count * bpp + 8, kGuardByte);
      const YuvRgbRowsFn ref = yuv_rgb_rows(yuv_rgb_kernels_c(), YuvMath::kSplit, n.chroma,
                                            n.layout);
      ref(*n.k, count, ya.data(), n.two ? yb.data() : nullptr, chroma.data(), nullptr,
          want_a.data(), want_b.data());
      for (bool neon : {false, true}) {
        SCOPED_TRACE(::testing::Message() << n.name << "_" << isa_name(neon) << " count "
                                          << count);
        std::vector<uint8_t> out_a(count * bpp + 8, kGuardByte), out_b(count * bpp + 8, kGuardByte);
        const uint8_t* cells[4] = {ya.data(), chroma.data(), nullptr, yb.data()};
        const uint8_t* const* table[4] = {&cells[0], &cells[1], &cells[2], &cells[3]};
        uint8_t* outs[2] = {out_a.data(), out_b.data()};
        (kernels(neon).*n.kernel)(count, table, outs);
        EXPECT_EQ(out_a, want_a);
        EXPECT_EQ(out_b, want_b);
        // The cells are the caller's to advance.
        EXPECT_EQ(cells[0], ya.data());
        EXPECT_EQ(cells[1], chroma.data());
      }
    }
  }
}

// The BT.709 kernels of NV12 and NV21 give the same bytes for the same image.
TEST(YuvRgbKernels, Bt709KernelsOfBothLayoutsAgree) {
  std::mt19937 rng(5);
  constexpr int kCount = 37;
  std::vector<uint8_t> ya(kCount), yb(kCount), nv12(kCount + 1), nv21(kCount + 1);
  for (auto* v : {&ya, &yb, &nv12}) {
    for (auto& b : *v) b = static_cast<uint8_t>(rng());
  }
  for (int i = 0; i + 1 < kCount + 1; i += 2) {
    nv21[i] = nv12[i + 1];
    nv21[i + 1] = nv12[i];
  }
  for (bool neon : {false, true}) {
    std::vector<uint8_t> a12(kCount * 4), b12(kCount * 4), a21(kCount * 4), b21(kCount * 4);
    const uint8_t* c12[4] = {ya.data(), nv12.data(), nullptr, yb.data()};
    const uint8_t* c21[4] = {ya.data(), nv21.data(), nullptr, yb.data()};
    const uint8_t* const* t12[4] = {&c12[0], &c12[1], &c12[2], &c12[3]};
    const uint8_t* const* t21[4] = {&c21[0], &c21[1], &c21[2], &c21[3]};
    uint8_t* o12[2] = {a12.data(), b12.data()};
    uint8_t* o21[2] = {a21.data(), b21.data()};
    kernels(neon).nv12_to_rgba8888_709_2row(kCount, t12, o12);
    kernels(neon).nv21_to_rgba8888_709_2row(kCount, t21, o21);
    EXPECT_EQ(a12, a21) << isa_name(neon);
    EXPECT_EQ(b12, b21) << isa_name(neon);
  }
}

// The row-table kernel converts rows start .. start + n - 1 of the tables into
// output rows 0 .. n - 1, each Cb / Cr byte serving two pixels; n < 1 writes
// nothing.
TEST(YuvRgbKernels, RowTableKernelConvertsTheTabledRows) {
  constexpr int kCount = 21;  // a vector step and a remainder of 5
  constexpr int kRows = 5;
  std::mt19937 rng(3);
  std::vector<std::vector<uint8_t>> y(kRows, std::vector<uint8_t>(kCount)),
      u(kRows, std::vector<uint8_t>((kCount + 1) / 2)),
      v(kRows, std::vector<uint8_t>((kCount + 1) / 2));
  const uint8_t* yt[kRows];
  const uint8_t* ut[kRows];
  const uint8_t* vt[kRows];
  for (int r = 0; r < kRows; ++r) {
    for (auto* row : {&y[r], &u[r], &v[r]}) {
      for (auto& b : *row) b = static_cast<uint8_t>(rng());
    }
    yt[r] = y[r].data();
    ut[r] = u[r].data();
    vt[r] = v[r].data();
  }
  const uint8_t* const* tables[3] = {yt, ut, vt};
  for (bool neon : {false, true}) {
    for (int n : {0, 3}) {
      std::vector<std::vector<uint8_t>> out(3, std::vector<uint8_t>(kCount * 4 + 8, kGuardByte));
      uint8_t* outs[3] = {out[0].data(), out[1].data(), out[2].data()};
      kernels(neon).yuv420_to_bgra8888_row(kCount, tables, 1, outs, n);
      for (int r = 0; r < 3; ++r) {
        std::vector<uint8_t> want(kCount * 4 + 8, kGuardByte);
        if (r < n) {
          yuv_rgb_kernels_c().rows[1][2][1](kYuvBt601, kCount, yt[1 + r], nullptr, ut[1 + r],
                                            vt[1 + r], want.data(), nullptr);
        }
        EXPECT_EQ(out[r], want) << isa_name(neon) << " rows " << n << " out " << r;
      }
    }
  }
}

}  // namespace
}  // namespace zv::transform
