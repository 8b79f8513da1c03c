// Decodes at 1/16, 1/32 and 1/64 through ZORVIKIVO_DecodeJPEG, colour stage
// included, for the layouts the general DC-only decoder serves (gray, 4:1:1,
// chroma sampled 1 x 2 in a 2 x 2 MCU): the whole image against a
// coefficient model, windows against the same region of the whole decode.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "frame/dec_info.h"
#include "frame/errors.h"
#include "tests/jpeg/color_reference.h"
#include "tests/jpeg/decode_fixtures.h"
#include "tests/oracle/jpeg_oracle.h"
#include "zorvi/zorvikivo_decode.h"

namespace {

using zv::test::Bytes;
using zv::test::Coefficients;
using zv::test::decode_into;
using zv::test::DecodeResult;
using zv::test::JpegColor;
using zv::test::ref_canvas;
using zv::test::ref_canvas_bytes;
using zv::test::ref_first_difference;
using zv::test::SamplePlanes;
using Window = zv::test::DecodeWindow;
using Sampling = std::vector<std::pair<int, int>>;

constexpr uint32_t kRgba = 7;

// The 1 x 1 IDCT of a quantised DC coefficient: its mean, level-shifted and
// clamped.
uint8_t dc_value(const Coefficients& c, int comp, int block_row, int block_col) {
  const auto& k = c.components[static_cast<size_t>(comp)];
  const int row = std::min(block_row, k.height_in_blocks - 1);
  const int col = std::min(block_col, k.width_in_blocks - 1);
  const int dc = k.blocks[(static_cast<size_t>(row) * k.width_in_blocks + col) * 64];
  const int v = c.quant[k.quant_table][0] * dc + 4;
  const int mean = v >= 0 ? v / 8 : -((-v + 7) / 8);
  return static_cast<uint8_t>(std::min(255, std::max(0, mean + 128)));
}

// The general DC-only decoder's picture at 1/2^(k + 3), w x h samples at
// luma resolution: of every 2^k-th iMCU row and MCU column, every block of
// each component at the component's own resolution (an interleaved MCU of
// H x V blocks gives H columns and V rows), each component's samples then
// repeated up to the largest sampling factors. A gray frame is a single
// component of one block per MCU, an iMCU row of V block rows.
SamplePlanes model_general(const Coefficients& c, int k, uint32_t w, uint32_t h) {
  int max_h = 1, max_v = 1;
  for (const auto& comp : c.components) {
    max_h = std::max(max_h, comp.h);
    max_v = std::max(max_v, comp.v);
  }
  const bool gray = c.components.size() == 1;
  const int step = 1 << k;
  SamplePlanes s;
  s.stride = w;
  std::vector<uint8_t>* planes[3] = {&s.y, &s.cb, &s.cr};
  for (int i = 0; i < 3; ++i) {
    planes[i]->assign(size_t{w} * h, 128);
    if (gray && i > 0) continue;
    const auto& comp = c.components[static_cast<size_t>(i)];
    const int ch = gray ? 1 : comp.h, cv = comp.v;
    const int rx = max_h / comp.h, ry = max_v / cv;
    for (uint32_t y = 0; y < h; ++y) {
      for (uint32_t x = 0; x < w; ++x) {
        const int sx = static_cast<int>(x) / (gray ? 1 : rx), sy = static_cast<int>(y) / ry;
        // Sample (sy, sx): call sy / cv, block row sy % cv of it; MCU sx / ch
        // of the sampled ones, block sx % ch of it.
        const int block_row = (sy / cv) * step * cv + sy % cv;
        const int block_col = (sx / ch) * step * ch + sx % ch;
        (*planes[i])[size_t{y} * w + x] = dc_value(c, i, block_row, block_col);
      }
    }
  }
  return s;
}

struct Layout {
  const char* name;
  Sampling sampling;  // empty: gray
};

const Layout kLayouts[] = {
    {"gray", {}},
    {"gray sampled 2x2", {{2, 2}}},
    {"4:1:1", {{4, 1}, {1, 1}, {1, 1}}},
    {"chroma 1x2 in 2x2", {{2, 2}, {1, 2}, {1, 2}}},
};

struct Scale {
  int denom, width, height;  // outputs past 64 columns take the DC-only scales
};
const Scale kScales[] = {{16, 1100, 100}, {32, 2100, 200}, {64, 4300, 270}};

Bytes make_jpeg(const Layout& l, const Scale& s, int restart_rows = 0) {
  zv::test::EncodeSpec spec;
  spec.width = s.width;
  spec.height = s.height;
  spec.color = l.sampling.empty() || l.sampling.size() == 1 ? JpegColor::kGray : JpegColor::kYCbCr;
  spec.sampling = l.sampling;
  spec.restart_in_rows = restart_rows;
  return zv::test::encode_jpeg(spec);
}

bool is_gray(const Layout& l) { return l.sampling.size() <= 1; }

uint32_t rounded(int side, int denom) { return static_cast<uint32_t>((side + denom / 2) / denom); }

// The whole image at each DC-only scale, as RGBA and as planar 4:4:4 (the
// samples themselves), equals the model; with restart markers too.
TEST(DcOnlyColor, WholeDecodesFollowTheCoefficientModel) {
  for (const Layout& l : kLayouts) {
    for (const Scale& s : kScales) {
      for (int restart_rows : {0, 1}) {
        SCOPED_TRACE(std::string(l.name) + " 1/" + std::to_string(s.denom) +
                     (restart_rows != 0 ? " restarts" : ""));
        const Bytes jpeg = make_jpeg(l, s, restart_rows);
        const Coefficients c = zv::test::read_coefficients(jpeg);
        ASSERT_TRUE(c.ok);
        const uint32_t w = rounded(s.width, s.denom), h = rounded(s.height, s.denom);
        const int k = s.denom == 16 ? 1 : s.denom == 32 ? 2 : 3;
        const SamplePlanes want = model_general(c, k, w, h);
        for (uint32_t format : {kRgba, 15u}) {
          SCOPED_TRACE(format);
          const DecodeResult got = decode_into(jpeg, format, w, h);
          ASSERT_EQ(got.r, 1);
          EXPECT_TRUE(got.guard_intact);
          EXPECT_EQ(ref_first_difference(got.pixels, ref_canvas(format, want, w, h, 0, 0)), "");
        }
      }
    }
  }
}

// Windows at each DC-only scale equal the same region of the whole decode at
// that scale, with the sample size given or left to the decode, laid out as
// the 1:1 writers lay out windows: at an odd x the luma of the planar 4:2:0
// and semi-planar formats (and the RGB565 pixels of a colour frame) comes
// from the next column. Formerly refused for these layouts.
TEST(DcOnlyColor, WindowsMatchTheWholeDecode) {
  for (const Layout& l : kLayouts) {
    for (const Scale& s : kScales) {
      const Bytes jpeg = make_jpeg(l, s);
      const uint32_t sw = rounded(s.width, s.denom), sh = rounded(s.height, s.denom);
      const SamplePlanes full = zv::test::planar_samples(jpeg, sw, sh);
      ASSERT_EQ(full.y.size(), size_t{sw} * sh) << l.name;
      const int32_t w = static_cast<int32_t>(sw), h = static_cast<int32_t>(sh);
      const Window windows[] = {
          {"whole image", 0, 0, w, h},           {"even x", 8, 1, w / 3, h / 2},
          {"odd x, odd y", 13, 3, w / 3, h - 3}, {"past the first alignment edge", w - 3, 0, 2, h},
          {"one pixel", w / 2, h / 2, 1, 1},
      };
      for (const Window& win : windows) {
        const SamplePlanes p = zv::test::crop_window(full, sw, win);
        for (uint32_t format : {0u, 7u, 8u, 2u, 18u, 19u}) {
          for (int32_t sample : {s.denom, 0}) {
            SCOPED_TRACE(std::string(l.name) + " 1/" + std::to_string(s.denom) + ", " + win.name +
                         ", format " + std::to_string(format) + ", sample size " +
                         std::to_string(sample));
            // Subsampled chroma spans several columns (four in 4:1:1): a
            // window whose left edge falls inside a chroma sample is refused.
            const int32_t edge = s.denom == 16 ? win.x & ~63 : win.x;
            const int32_t chroma_step = is_gray(l) ? 1 : l.sampling[0].first / l.sampling[1].first;
            const DecodeResult got = decode_into(jpeg, format, sw, sh, 0, &win, sample);
            EXPECT_TRUE(got.guard_intact);
            if (edge % chroma_step != 0) {
              EXPECT_EQ(got.r, 0);
              EXPECT_NE(got.error, kZvErrorNone);
              continue;
            }
            ASSERT_EQ(got.r, 1);
            const bool yuv = format == 2 || format == 18 || format == 19;
            const bool odd = (win.x & 1) != 0;
            const uint32_t shift = odd && (yuv || (format == 0 && !is_gray(l))) ? 1 : 0;
            EXPECT_EQ(
                ref_first_difference(got.pixels, ref_canvas(format, p, win.w, win.h, shift, 0)),
                "");
          }
        }
      }
    }
  }
}

}  // namespace
