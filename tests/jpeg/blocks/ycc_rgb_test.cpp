// YCbCr-to-RGB row converters: exact pixel counts, guard bytes and page
// ends, the NEON forms against their scalar references, and hand-computed
// pixels.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "jpeg/decoder/blocks/ycc_rgb_kernels.h"
#include "tests/common/buffers.h"
#include "tests/oracle/jpeg_oracle.h"

namespace zv::jpeg {
namespace {

using zv::test::PlacedBuffer;
using zv::test::Placement;

const char* const kLayoutNames[kYccLayouts] = {"rgb", "bgr", "rgbx", "bgrx", "xbgr", "xrgb",
                                               "rgb565"};

int bytes_of(int layout) { return ycc_pixel_order(static_cast<YccLayout>(layout)).bytes; }

enum class Family { kPlain, kH2v1, kH2v2 };

struct Case {
  Family family;
  int layout;
};

std::vector<Case> all_converters() {
  std::vector<Case> cases;
  for (int l = 0; l < kYccLayouts; ++l) cases.push_back({Family::kPlain, l});
  for (int l = 0; l < kYccMergedLayouts; ++l) cases.push_back({Family::kH2v1, l});
  for (int l = 0; l < kYccMergedLayouts; ++l) cases.push_back({Family::kH2v2, l});
  return cases;
}

std::string name_of(const Case& c) {
  const char* f = c.family == Family::kPlain ? "plain" : c.family == Family::kH2v1 ? "h2v1" : "h2v2";
  return std::string(f) + "/" + kLayoutNames[c.layout];
}

// Input rows of exactly the bytes a converter may read, placed as the test
// asks (ASan, or the inaccessible page after a page-end row, catches any
// read past them).
struct Inputs {
  PlacedBuffer y0, y1, cb, cr;
};

Inputs make_inputs(const Case& c, uint32_t width, Placement where, uint32_t seed) {
  std::mt19937 rng(seed);
  const uint32_t chroma = c.family == Family::kPlain ? width : (width + 1) / 2;
  auto fill = [&](uint32_t n) {
    std::vector<uint8_t> v(n);
    for (auto& b : v) b = static_cast<uint8_t>(rng());
    return v;
  };
  const auto y0 = fill(width), y1 = fill(width), cb = fill(chroma), cr = fill(chroma);
  return {PlacedBuffer(y0, where), PlacedBuffer(y1, where), PlacedBuffer(cb, where),
          PlacedBuffer(cr, where)};
}

// Runs one converter from `set` into output rows placed like the inputs
// (guard bytes around them, or an inaccessible page right after) and
// returns the two rows (the second empty for the one-row families).
std::vector<std::vector<uint8_t>> run(const YccRgbKernels& set, const Case& c, uint32_t width,
                                      Inputs& in, Placement where) {
  const size_t bytes = static_cast<size_t>(width) * bytes_of(c.layout);
  PlacedBuffer out0(bytes, where);
  PlacedBuffer out1(bytes, where);
  if (c.family == Family::kH2v2) {
    uint8_t* rows[4] = {in.y0.data(), in.cb.data(), in.cr.data(), in.y1.data()};
    uint8_t* const* in_buf[4] = {&rows[0], &rows[1], &rows[2], &rows[3]};
    uint8_t* out[2] = {out0.data(), out1.data()};
    set.h2v2[c.layout](width, in_buf, out);
  } else {
    uint8_t* y[1] = {in.y0.data()};
    uint8_t* cb[1] = {in.cb.data()};
    uint8_t* cr[1] = {in.cr.data()};
    uint8_t* const* in_buf[3] = {y, cb, cr};
    uint8_t* out[1] = {out0.data()};
    const YccRowsFn fn = c.family == Family::kPlain ? set.plain[c.layout] : set.h2v1[c.layout];
    fn(width, in_buf, 0, out, 1);
  }
  EXPECT_EQ(out0.damage(), "") << name_of(c) << " width " << width;
  EXPECT_EQ(out1.damage(), "") << name_of(c) << " width " << width;
  std::vector<std::vector<uint8_t>> result = {out0.contents()};
  if (c.family == Family::kH2v2) {
    result.push_back(out1.contents());
  } else {
    EXPECT_EQ(out1.contents(), std::vector<uint8_t>(bytes, zv::test::kGuardByte))
        << "second row touched";
  }
  return result;
}

void expect_same(const std::vector<uint8_t>& want, const std::vector<uint8_t>& got, int bytes,
                 const std::string& what) {
  ASSERT_EQ(want.size(), got.size()) << what;
  for (size_t i = 0; i < want.size(); ++i) {
    if (want[i] != got[i]) {
      FAIL() << what << ": first difference at pixel " << i / bytes << " byte " << i % bytes
             << ": scalar " << int(want[i]) << ", neon " << int(got[i]);
    }
  }
}

// Widths 0..17 and around three vector steps, with rows aligned, off
// alignment and ending at a page end: every converter writes exactly
// `width` pixels and its NEON form equals its scalar form.
TEST(YccRgbConverters, NeonEqualsScalarAndWritesExactlyWidth) {
  std::vector<uint32_t> widths;
  for (uint32_t w = 0; w <= 17; ++w) widths.push_back(w);
  for (uint32_t w : {31u, 32u, 33u, 47u, 48u, 49u, 64u, 65u, 255u}) widths.push_back(w);
  for (const Case& c : all_converters()) {
    for (uint32_t width : widths) {
      for (Placement where : zv::test::kPlacements) {
        SCOPED_TRACE(name_of(c) + " width " + std::to_string(width) + ", " +
                     zv::test::placement_name(where));
        Inputs in = make_inputs(c, width, where, width * 131 + static_cast<uint32_t>(where));
        const auto want = run(ycc_rgb_kernels_c(), c, width, in, Placement::kAligned);
        const auto got = run(ycc_rgb_kernels_neon(), c, width, in, where);
        for (size_t r = 0; r < want.size(); ++r) {
          expect_same(want[r], got[r], bytes_of(c.layout), "row " + std::to_string(r));
        }
      }
    }
  }
}

// The pixels of the constants' edge cases, in every plain layout.
TEST(YccRgbConverters, HandComputedPixels) {
  struct Pixel {
    uint8_t y, cb, cr, r, g, b;
  };
  const Pixel pixels[] = {
      {0, 128, 128, 0, 0, 0},        {255, 128, 128, 255, 255, 255},
      {128, 128, 255, 255, 37, 128}, {0, 0, 128, 0, 44, 0},
      {100, 128, 128, 100, 100, 100}};
  for (const YccRgbKernels* set : {&ycc_rgb_kernels_c(), &ycc_rgb_kernels_neon()}) {
    for (int l = 0; l < kYccLayouts; ++l) {
      const YccPixelOrder o = ycc_pixel_order(static_cast<YccLayout>(l));
      for (const Pixel& p : pixels) {
        // 17 copies: the vector body and the scalar tail both see the pixel.
        std::vector<uint8_t> y(17, p.y), cb(17, p.cb), cr(17, p.cr);
        std::vector<uint8_t> out(17 * 4 + 1, zv::test::kGuardByte);
        uint8_t* yr[1] = {y.data()};
        uint8_t* cbr[1] = {cb.data()};
        uint8_t* crr[1] = {cr.data()};
        uint8_t* const* in[3] = {yr, cbr, crr};
        uint8_t* outr[1] = {out.data()};
        set->plain[l](17, in, 0, outr, 1);
        for (int x : {0, 16}) {
          const uint8_t* px = out.data() + x * o.bytes;
          SCOPED_TRACE(std::string(kLayoutNames[l]) + " pixel " + std::to_string(x) + " Y " +
                       std::to_string(p.y));
          if (static_cast<YccLayout>(l) == YccLayout::kRgb565) {
            const uint16_t want =
                static_cast<uint16_t>(((p.r & 0xF8) << 8) | ((p.g & 0xFC) << 3) | (p.b >> 3));
            EXPECT_EQ(px[0] | (px[1] << 8), want);
          } else {
            EXPECT_EQ(px[o.r], p.r);
            EXPECT_EQ(px[o.g], p.g);
            EXPECT_EQ(px[o.b], p.b);
            if (o.x >= 0) {
              EXPECT_EQ(px[o.x], 0xFF);
            }
          }
        }
        EXPECT_EQ(out[17 * o.bytes], zv::test::kGuardByte);
      }
    }
  }
}

// Merged forms: pixel x takes chroma sample x / 2, and an odd last pixel
// takes the last chroma sample alone (width 7 reads 4 samples).
TEST(YccRgbConverters, MergedChromaServesPixelPairs) {
  const uint32_t width = 7;
  std::vector<uint8_t> y(width, 120);
  std::vector<uint8_t> cb = {128, 128, 128, 10};
  std::vector<uint8_t> cr = {40, 128, 250, 128};
  for (const YccRgbKernels* set : {&ycc_rgb_kernels_c(), &ycc_rgb_kernels_neon()}) {
    std::vector<uint8_t> merged(width * 4);
    uint8_t* yr[1] = {y.data()};
    uint8_t* cbr[1] = {cb.data()};
    uint8_t* crr[1] = {cr.data()};
    uint8_t* const* in[3] = {yr, cbr, crr};
    uint8_t* outr[1] = {merged.data()};
    set->h2v1[static_cast<int>(YccLayout::kRgbx)](width, in, 0, outr, 1);
    for (uint32_t x = 0; x < width; ++x) {
      const YccChroma c = ycc_chroma(cb[x / 2], cr[x / 2]);
      EXPECT_EQ(merged[x * 4 + 0], ycc_sat(120 + c.r)) << "pixel " << x;
      EXPECT_EQ(merged[x * 4 + 1], ycc_sat(120 + c.g)) << "pixel " << x;
      EXPECT_EQ(merged[x * 4 + 2], ycc_sat(120 + c.b)) << "pixel " << x;
    }
  }
}

// Rows come from input_row + k into output_buf[k]; a row count of 0 writes
// nothing.
TEST(YccRgbConverters, RowCountAndInputRow) {
  const uint32_t width = 20;
  std::vector<uint8_t> rows[3][3];
  uint8_t* ptrs[3][3];
  for (int p = 0; p < 3; ++p) {
    for (int r = 0; r < 3; ++r) {
      rows[p][r].assign(width, static_cast<uint8_t>(p == 0 ? 40 * (r + 1) : 128));
      ptrs[p][r] = rows[p][r].data();
    }
  }
  uint8_t* const* in[3] = {ptrs[0], ptrs[1], ptrs[2]};
  for (const YccRgbKernels* set : {&ycc_rgb_kernels_c(), &ycc_rgb_kernels_neon()}) {
    for (YccRowsFn fn : {set->plain[static_cast<int>(YccLayout::kRgbx)],
                         set->h2v1[static_cast<int>(YccLayout::kRgbx)]}) {
      std::vector<uint8_t> a(width * 4, zv::test::kGuardByte), b(width * 4, zv::test::kGuardByte);
      uint8_t* out[2] = {a.data(), b.data()};
      fn(width, in, 0, out, 0);
      EXPECT_EQ(a, std::vector<uint8_t>(width * 4, zv::test::kGuardByte));
      fn(width, in, 1, out, 2);
      EXPECT_EQ(a[0], 80);
      EXPECT_EQ(a[width * 4 - 2], 80);
      EXPECT_EQ(b[0], 120);
      EXPECT_EQ(b[width * 4 - 1], 0xFF);
    }
  }
}

// The exported names are the NEON forms (the dispatch point is checked with
// every family's in dispatch_test.cpp).
TEST(YccRgbConverters, ExportedNamesAreTheNeonForms) {
  std::vector<uint8_t> y(9, 200), c(9, 90), want(36), got(36);
  uint8_t* yr[1] = {y.data()};
  uint8_t* cr[1] = {c.data()};
  uint8_t* const* in[3] = {yr, cr, cr};
  uint8_t* w[1] = {want.data()};
  uint8_t* g[1] = {got.data()};
  ycc_rgb_kernels_c().plain[static_cast<int>(YccLayout::kXrgb)](9, in, 0, w, 1);
  ycc_xrgb_convert_neon(9, in, 0, g, 1);
  EXPECT_EQ(want, got);
}


// libjpeg-turbo as the oracle: its YCbCr output fed through the converters
// matches its own RGB output within 1 (its constants have 16 fractional bits,
// these 14 or 15), and exactly for most pixels. The merged forms see chroma
// replicated by libjpeg-turbo without fancy upsampling (which then converts
// 4:2:0 with its merged upsampler).
TEST(YccRgbConverters, AgreeWithLibjpegTurbo) {
  struct Case {
    const char* name;
    std::vector<std::pair<int, int>> sampling;
    zv::test::DecodeOut out;
    YccLayout layout;
    Family family;
  };
  const std::vector<std::pair<int, int>> k444 = {{1, 1}, {1, 1}, {1, 1}};
  const std::vector<std::pair<int, int>> k420 = {{2, 2}, {1, 1}, {1, 1}};
  const Case cases[] = {
      {"4:4:4 rgb", k444, zv::test::DecodeOut::kRGB, YccLayout::kRgb, Family::kPlain},
      {"4:4:4 rgbx", k444, zv::test::DecodeOut::kRGBA, YccLayout::kRgbx, Family::kPlain},
      {"4:4:4 bgrx", k444, zv::test::DecodeOut::kBGRA, YccLayout::kBgrx, Family::kPlain},
      {"4:2:0 rgbx h2v1", k420, zv::test::DecodeOut::kRGBA, YccLayout::kRgbx, Family::kH2v1},
      {"4:2:0 bgrx h2v2", k420, zv::test::DecodeOut::kBGRA, YccLayout::kBgrx, Family::kH2v2},
  };
  constexpr int kW = 67;
  constexpr int kH = 14;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    zv::test::EncodeSpec spec;
    spec.width = kW;
    spec.height = kH;
    spec.sampling = c.sampling;
    const zv::test::Bytes jpeg = zv::test::encode_jpeg(spec);
    const auto ycc = zv::test::decode_jpeg(jpeg, {zv::test::DecodeOut::kYCbCr});
    const auto rgb = zv::test::decode_jpeg(jpeg, {c.out});
    ASSERT_TRUE(ycc.ok && rgb.ok);
    const int bytes = ycc_pixel_order(c.layout).bytes;
    const int l = static_cast<int>(c.layout);
    int exact = 0;
    int total = 0;
    for (int y = 0; y + 1 < kH; y += 2) {
      std::vector<uint8_t> planes[2][3];
      for (int r = 0; r < 2; ++r) {
        for (int p = 0; p < 3; ++p) {
          const bool half = p > 0 && c.family != Family::kPlain;
          for (int x = 0; x < kW; x += half ? 2 : 1) {
            planes[r][p].push_back(ycc.pixels[((y + r) * kW + x) * 3 + p]);
          }
        }
      }
      std::vector<uint8_t> out0(kW * bytes), out1(kW * bytes);
      uint8_t* o[2] = {out0.data(), out1.data()};
      if (c.family == Family::kH2v2) {
        uint8_t* rows[4] = {planes[0][0].data(), planes[0][1].data(), planes[0][2].data(),
                            planes[1][0].data()};
        uint8_t* const* in[4] = {&rows[0], &rows[1], &rows[2], &rows[3]};
        select_ycc_rgb().h2v2[l](kW, in, o);
      } else {
        for (int r = 0; r < 2; ++r) {
          uint8_t* yr[1] = {planes[r][0].data()};
          uint8_t* cb[1] = {planes[r][1].data()};
          uint8_t* cr[1] = {planes[r][2].data()};
          uint8_t* const* in[3] = {yr, cb, cr};
          const YccRowsFn fn = c.family == Family::kPlain ? select_ycc_rgb().plain[l]
                                                          : select_ycc_rgb().h2v1[l];
          fn(kW, in, 0, &o[r], 1);
        }
      }
      for (int r = 0; r < 2; ++r) {
        const uint8_t* got = o[r];
        const uint8_t* want = rgb.pixels.data() + static_cast<size_t>(y + r) * kW * rgb.channels;
        for (int x = 0; x < kW; ++x) {
          for (int b = 0; b < bytes; ++b) {
            const int d = int(got[x * bytes + b]) - int(want[x * rgb.channels + b]);
            ASSERT_LE(std::abs(d), 1) << "row " << y + r << " pixel " << x << " byte " << b;
            exact += d == 0;
            ++total;
          }
        }
      }
    }
    EXPECT_GT(exact * 100, total * 95) << exact << " of " << total << " bytes exact";
  }
}
}  // namespace
}  // namespace zv::jpeg
