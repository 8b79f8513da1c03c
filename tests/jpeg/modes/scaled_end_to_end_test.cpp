// Reduced-scale decodes through ZORVIKIVO_DecodeJPEG: the reduced-scale row
// controller, the scaled iMCU-row decoders and the colour stage together,
// compared with libjpeg-turbo's scaled decode; and the refusal of target
// sizes no buffer can hold.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "frame/dec_info.h"
#include "frame/errors.h"
#include "jpeg/decoder/blocks/idct_kernels.h"
#include "jpeg/decoder/engine/output_geometry.h"
#include "tests/jpeg/color_reference.h"
#include "tests/jpeg/decode_fixtures.h"
#include "tests/jpeg/scan_decoder.h"
#include "tests/oracle/jpeg_oracle.h"
#include "zorvi/zorvikivo_decode.h"

namespace {

using zv::test::Bytes;
using zv::test::EncodeSpec;
using zv::test::JpegColor;
using zv::test::SamplePlanes;

constexpr uint32_t kRgba = 7;

Bytes make_jpeg(int width, int height, const std::vector<std::pair<int, int>>& sampling,
                bool gray) {
  EncodeSpec spec;
  spec.width = width;
  spec.height = height;
  spec.color = gray ? JpegColor::kGray : JpegColor::kYCbCr;
  if (!gray) spec.sampling = sampling;
  return zv::test::encode_jpeg(spec);
}

using Output = zv::test::GuardedBuffer;
using zv::test::reference_planes;

using zv::test::DecodeRecord;

// The coefficient-level model of a reduced decode, at luma resolution:
// libjpeg-turbo's coefficients masked by the scale's store rule, each block
// an n x n patch of the reduced inverse DCT (the scalar kernels, which
// reproduce libjpeg-turbo's scaled islow transform on whole blocks, see
// IdctOracle); a 1 x 1 patch is the integer DC term (DC x q + 4) >> 3 + 128
// clamped. Plain mode: n = 8 / denom for every component, subsampled ones
// replicated. One-pass mode (colour frames at 1/2 and 1/4, and at 1/8 with
// partial MCUs): a subsampled component gets larger blocks (doubled while at
// most 4 and the sampling allows), and the last MCU column and the last
// output iMCU row keep every coefficient.
SamplePlanes model_planes(const Bytes& jpeg, int denom, uint32_t w, uint32_t h,
                          bool one_pass = false) {
  const zv::test::Coefficients all = zv::test::read_coefficients(jpeg);
  const int limit = denom == 2 ? 19 : denom == 4 ? 5 : 1;
  const zv::test::Coefficients c = zv::test::masked(all, limit);
  const int n = 8 / denom;
  int max_h = 1, max_v = 1;
  for (const auto& comp : c.components) {
    max_h = comp.h > max_h ? comp.h : max_h;
    max_v = comp.v > max_v ? comp.v : max_v;
  }
  const int mcus_per_row =
      (c.components[0].width_in_blocks + c.components[0].h - 1) / c.components[0].h;
  const int imcu_out_rows = 8 * max_v / denom;  // output rows of one iMCU row
  SamplePlanes s;
  s.stride = w;
  s.y.assign(size_t{w} * h, 128);
  s.cb.assign(size_t{w} * h, 128);
  s.cr.assign(size_t{w} * h, 128);
  std::vector<uint8_t>* planes[3] = {&s.y, &s.cb, &s.cr};
  for (size_t ci = 0; ci < c.components.size() && ci < 3; ++ci) {
    const auto& comp = c.components[ci];
    const auto& whole = all.components[ci];
    int bw = n, bh = n;
    if (one_pass && c.components.size() > 1) {
      while (bw <= 4 && max_h % (2 * (bw / n) * comp.h) == 0) bw *= 2;
      while (bh <= 4 && max_v % (2 * (bh / n) * comp.v) == 0) bh *= 2;
      if (bw > 2 * bh) bw = 2 * bh;
      if (bh > 2 * bw) bh = 2 * bw;
    }
    const uint16_t* q = c.quant[comp.quant_table];
    const int pw = comp.width_in_blocks * bw, ph = comp.height_in_blocks * bh;
    std::vector<uint8_t> plane(static_cast<size_t>(pw) * ph);
    for (int by = 0; by < comp.height_in_blocks; ++by) {
      const int mcu_row = by / comp.v;
      const bool bottom = static_cast<int>(h) - imcu_out_rows <= mcu_row * imcu_out_rows;
      for (int bx = 0; bx < comp.width_in_blocks; ++bx) {
        const bool edge = one_pass && (bx / comp.h + 1 >= mcus_per_row || bottom);
        const size_t at = (static_cast<size_t>(by) * comp.width_in_blocks + bx) * 64;
        const int16_t* b = edge ? &whole.blocks[at] : &comp.blocks[at];
        if (bw == 1 && bh == 1) {
          const int v = ((b[0] * q[0] + 4) >> 3) + 128;
          plane[static_cast<size_t>(by) * pw + bx] = static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
          continue;
        }
        std::vector<uint8_t*> rows(static_cast<size_t>(bh));
        for (int y = 0; y < bh; ++y) rows[y] = &plane[static_cast<size_t>(by * bh + y) * pw];
        // (4:2:2 chroma in one-pass mode gets non-square blocks; the table
        // keeps to square ones, the non-square kernels have their own tests.)
        if (bw != bh) continue;
        const auto kernel = bw == 8 ? zv::jpeg::idct_islow_c
                            : bw == 4 ? zv::jpeg::idct_4x4_c
                                      : zv::jpeg::idct_2x2_c;
        kernel(q, b, rows.data(), static_cast<uint32_t>(bx * bw));
      }
    }
    const int rx = max_h * n / (comp.h * bw), ry = max_v * n / (comp.v * bh);
    for (uint32_t y = 0; y < h; ++y) {
      for (uint32_t x = 0; x < w; ++x) {
        const int px = static_cast<int>(x) / rx, py = static_cast<int>(y) / ry;
        (*planes[ci])[size_t{y} * w + x] = plane[static_cast<size_t>(py) * pw + px];
      }
    }
  }
  return s;
}

// A decode of `jpeg` into a w x h canvas of `format` (guards checked);
// empty when the decode fails.
std::vector<uint8_t> decode(const Bytes& jpeg, uint32_t format, uint32_t w, uint32_t h,
                            uint32_t options = 0) {
  zv::test::DecodeCall call;
  call.options = options;
  const zv::test::DecodeResult r = zv::test::decode_public(jpeg, format, w, h, call);
  EXPECT_TRUE(r.guard_intact);
  return r.ok_pixels();
}

const std::vector<std::pair<int, int>> k420 = {{2, 2}, {1, 1}, {1, 1}};
const std::vector<std::pair<int, int>> k422 = {{2, 1}, {1, 1}, {1, 1}};
const std::vector<std::pair<int, int>> k444 = {{1, 1}, {1, 1}, {1, 1}};
constexpr uint32_t kYuv444 = 15;  // planar Y, Cb, Cr: the samples themselves

uint32_t rounded(int side, int denom) {
  return static_cast<uint32_t>((side + denom / 2) / denom);
}

// Reduced decodes at the scaled size, as planar 4:4:4 samples, equal the
// coefficient model. (libjpeg-turbo's own 1/2 and 1/4 decodes use every
// coefficient of a block; the store rules drop the high ones, so its output
// is not the oracle there.)
TEST(ScaledEndToEnd, ReducedScalesFollowTheCoefficientModel) {
  struct Case {
    const char* name;
    int width, height;
    const std::vector<std::pair<int, int>>* sampling;
    bool gray;
    int denom;
  };
  const Case cases[] = {
      {"gray 1/8", 160, 120, &k444, true, 8},
      {"gray 1/8, partial blocks", 157, 115, &k444, true, 8},
      {"4:4:4 1/8", 160, 120, &k444, false, 8},
      {"4:2:2 1/8", 160, 128, &k422, false, 8},
      {"4:2:0 1/8", 320, 240, &k420, false, 8},
      {"gray 1/2", 160, 120, &k444, true, 2},
      {"gray 1/2, partial blocks", 157, 115, &k444, true, 2},
      {"gray 1/4", 160, 120, &k444, true, 4},
      {"gray 1/4, partial blocks", 157, 115, &k444, true, 4},
      {"4:4:4 1/2", 160, 120, &k444, false, 2},
      {"4:2:0 1/2", 160, 128, &k420, false, 2},
      {"4:2:0 1/2, partial MCUs", 157, 115, &k420, false, 2},
      {"4:4:4 1/4, partial MCUs", 157, 115, &k444, false, 4},
      {"4:2:0 1/4", 320, 240, &k420, false, 4},
      {"4:2:0 1/8, partial MCUs", 157, 115, &k420, false, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes jpeg = make_jpeg(c.width, c.height, *c.sampling, c.gray);
    const uint32_t w = rounded(c.width, c.denom), h = rounded(c.height, c.denom);
    const std::vector<uint8_t> got = decode(jpeg, kYuv444, w, h);
    ASSERT_EQ(got.size(), size_t{3} * w * h);
    const bool one_pass = !c.gray && (c.denom < 8 || c.width % 16 != 0 || c.height % 16 != 0 ||
                                      (c.sampling == &k444 && (c.width % 8 != 0 ||
                                                               c.height % 8 != 0)));
    const SamplePlanes m = model_planes(jpeg, c.denom, w, h, one_pass);
    std::vector<uint8_t> want(m.y);
    want.insert(want.end(), m.cb.begin(), m.cb.end());
    want.insert(want.end(), m.cr.begin(), m.cr.end());
    EXPECT_EQ(zv::test::first_difference(got, want), "");
  }
}

// At 1/8 libjpeg-turbo's 1x1 inverse DCT is the same DC term, so wherever it
// replicates the same samples the RGBA output equals its scale_denom = 8
// decode (converted by this library's formula) over the common area. It
// decodes a subsampled chroma component with a larger inverse DCT instead of
// replicating one DC sample, so for 4:2:2 and 4:2:0 only the luma agrees;
// those frames are compared through gray output of the same file.
TEST(ScaledEndToEnd, EighthMatchesLibjpegTurbo) {
  struct Case {
    const char* name;
    int width, height;
    const std::vector<std::pair<int, int>>* sampling;
    bool gray;
  };
  const Case cases[] = {
      {"gray", 160, 120, &k444, true},
      {"gray, partial blocks", 157, 115, &k444, true},
      {"4:4:4", 160, 120, &k444, false},
      {"4:4:4, partial blocks", 157, 115, &k444, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes jpeg = make_jpeg(c.width, c.height, *c.sampling, c.gray);
    int rw = 0, rh = 0;
    const SamplePlanes ref = reference_planes(jpeg, c.gray, 8, &rw, &rh);
    const uint32_t w = rounded(c.width, 8), h = rounded(c.height, 8);
    ASSERT_GE(static_cast<uint32_t>(rw), w);
    ASSERT_GE(static_cast<uint32_t>(rh), h);
    const std::vector<uint8_t> got = decode(jpeg, kRgba, w, h);
    ASSERT_EQ(got.size(), size_t{4} * w * h);
    // The common area: this library's rounded size inside libjpeg-turbo's
    // rounded-up one.
    const std::vector<uint8_t> want = zv::test::ref_canvas(kRgba, ref, w, h, 0, 0, w, h);
    EXPECT_EQ(zv::test::first_difference(got, want), "");
  }
}

using zv::test::reduce_planes;

// The model at an exact half is the mean of each 2 x 2 (the geometry always
// serves an exact half from the next IDCT scale, so the decoder meets this
// case only inside the non-integer ratios above).
TEST(ScaledEndToEnd, ModelHalvingIsTheMeanOfTwoByTwo) {
  SamplePlanes s;
  s.stride = 10;
  for (auto* p : {&s.y, &s.cb, &s.cr}) {
    p->resize(10 * 6);
    for (size_t i = 0; i < p->size(); ++i) p->at(i) = static_cast<uint8_t>((i * 37 + 11) % 251);
  }
  const SamplePlanes half = reduce_planes(s, 10, 6, 5, 3, false);
  for (uint32_t j = 0; j < 3; ++j) {
    for (uint32_t k = 0; k < 5; ++k) {
      const auto at = [&](uint32_t r, uint32_t x) { return s.y[r * 10 + x]; };
      const uint32_t mean =
          (at(2 * j, 2 * k) + at(2 * j, 2 * k + 1) + at(2 * j + 1, 2 * k) + at(2 * j + 1, 2 * k + 1)) >> 2;
      EXPECT_EQ(half.y[j * 5 + k], mean);
    }
  }
}

// Sizes between the IDCT scales (same aspect ratio, so the whole canvas is
// the image): the frame decodes at the scale whose size covers the target and
// is reduced by the YCbCr drivers (accurate above 99 x 99, nearest at or
// below it). The scaled image is libjpeg-turbo's at
// 1/1 and the coefficient model at 1/8 (both checked above).
TEST(ScaledEndToEnd, ReductionsBetweenScalesFollowTheModel) {
  struct Case {
    const char* name;
    int width, height;
    const std::vector<std::pair<int, int>>* sampling;
    int denom;
    uint32_t w, h;
    bool nearest;
  };
  const Case cases[] = {
      {"4:4:4 1/1 to 5/6, accurate", 240, 180, &k444, 1, 200, 150, false},
      {"4:2:0 1/1 odd ratio, accurate", 260, 200, &k420, 1, 173, 133, false},
      // Rows holding both points of an output row (a target one row short
      // of the scaled size is taken as that size).
      {"h close to H, accurate", 300, 200, &k444, 1, 297, 198, false},
      {"4:2:0 1/8 to 3/4, accurate", 1600, 1200, &k420, 8, 150, 112, false},
      {"4:2:0 1000x750 to 333x250 (1/2, one pass), accurate", 1000, 750, &k420, 2, 333, 250,
       false},
      {"4:2:2 1/8, nearest", 640, 480, &k422, 8, 60, 45, true},
      {"4:4:4 1/1, nearest", 150, 120, &k444, 1, 97, 77, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes jpeg = make_jpeg(c.width, c.height, *c.sampling, false);
    const uint32_t W = rounded(c.width, c.denom), H = rounded(c.height, c.denom);
    SamplePlanes base;
    if (c.denom == 1) {
      int rw = 0, rh = 0;
      base = reference_planes(jpeg, false, 1, &rw, &rh);
    } else {
      const bool one_pass = c.denom < 8 || c.width % 16 != 0 || c.height % 16 != 0;
      base = model_planes(jpeg, c.denom, W, H, one_pass);
    }
    const SamplePlanes want_planes = reduce_planes(base, W, H, c.w, c.h, c.nearest);
    const std::vector<uint8_t> want = zv::test::ref_canvas(kRgba, want_planes, c.w, c.h, 0, 0, c.w, c.h);
    const std::vector<uint8_t> got = decode(jpeg, kRgba, c.w, c.h);
    EXPECT_EQ(zv::test::first_difference(got, want), "");
  }
}

// Enlargement at 1/1 (stretch fit; accurate driver, the public decode runs
// decode mode 0): the packed-sum model of the reductions holds with w > W and h > H, so
// x2 and x3 repeat each sample over 2 x 2 and 3 x 3 pixels.
TEST(ScaledEndToEnd, EnlargementFollowsTheModel) {
  struct Case {
    const char* name;
    int width, height;
    const std::vector<std::pair<int, int>>* sampling;
    uint32_t w, h;
  };
  const Case cases[] = {
      {"4:2:0 x2", 60, 40, &k420, 120, 80},
      {"4:4:4 x3", 40, 30, &k444, 120, 90},
      {"4:2:2 x1.5", 64, 48, &k422, 96, 72},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes jpeg = make_jpeg(c.width, c.height, *c.sampling, false);
    int rw = 0, rh = 0;
    const SamplePlanes base = reference_planes(jpeg, false, 1, &rw, &rh);
    const uint32_t W = static_cast<uint32_t>(c.width), H = static_cast<uint32_t>(c.height);
    const SamplePlanes want_planes = reduce_planes(base, W, H, c.w, c.h, false);
    if (c.w == 2 * W) {
      EXPECT_EQ(want_planes.y[0], base.y[0]);
      EXPECT_EQ(want_planes.y[size_t{c.w} + 1], base.y[0]);
    }
    const std::vector<uint8_t> want =
        zv::test::ref_canvas(kRgba, want_planes, c.w, c.h, 0, 0, c.w, c.h);
    EXPECT_EQ(zv::test::first_difference(decode(jpeg, kRgba, c.w, c.h, kFitStretch), want),
              "");
  }
}

// 1/16, 1/32 and 1/64 decode from DC terms alone (their row decoders are
// checked against the coefficient reference in DcOnlyDecode): through the
// public decode every pixel of the canvas is written (alpha 0xFF over a
// zeroed buffer) and each lies within the range of the 1/8 decode's pixels.
// These scales serve targets wider than 64 pixels, hence the wide frame.
TEST(ScaledEndToEnd, DcOnlyScalesWriteTheWholeCanvas) {
  struct Case {
    const char* name;
    const std::vector<std::pair<int, int>>* sampling;
    bool gray;
  };
  const Case cases[] = {
      {"4:4:4", &k444, false}, {"4:2:0", &k420, false}, {"4:2:2", &k422, false},
      {"gray", &k444, true},
  };
  constexpr int kWidth = 4224, kHeight = 512;
  for (const Case& c : cases) {
    const Bytes jpeg = make_jpeg(kWidth, kHeight, *c.sampling, c.gray);
    const std::vector<uint8_t> eighth = decode(jpeg, kRgba, kWidth / 8, kHeight / 8);
    ASSERT_FALSE(eighth.empty()) << c.name;
    uint8_t lo[3] = {255, 255, 255}, hi[3] = {0, 0, 0};
    for (size_t i = 0; i < eighth.size(); i += 4) {
      for (int ch = 0; ch < 3; ++ch) {
        lo[ch] = std::min(lo[ch], eighth[i + ch]);
        hi[ch] = std::max(hi[ch], eighth[i + ch]);
      }
    }
    for (int denom : {16, 32, 64}) {
      SCOPED_TRACE(testing::Message() << c.name << " 1/" << denom);
      const uint32_t w = kWidth / denom, h = kHeight / denom;
      const std::vector<uint8_t> got = decode(jpeg, kRgba, w, h);
      ASSERT_EQ(got.size(), size_t{4} * w * h);
      for (size_t i = 0; i < got.size(); i += 4) {
        ASSERT_EQ(got[i + 3], 0xFF) << "pixel " << i / 4 << " not written";
        for (int ch = 0; ch < 3; ++ch) {
          ASSERT_GE(got[i + ch], lo[ch]) << "pixel " << i / 4;
          ASSERT_LE(got[i + ch], hi[ch]) << "pixel " << i / 4;
        }
      }
    }
  }
}

// Targets whose byte counts overflow 32-bit products, and zero targets, are
// refused without a write into the caller's buffer.
TEST(ScaledEndToEnd, HostileTargetsAreRefused) {
  const Bytes jpeg = make_jpeg(160, 120, k420, false);
  struct Case {
    const char* name;
    uint32_t w, h;
  };
  const Case cases[] = {
      {"zero width", 0, 60},
      {"zero height", 80, 0},
      {"product overflows", 65536, 65536},
      {"byte count overflows", 40000, 40000},
      {"width past 31 bits", 0x80000000u, 2},
      {"all ones", 0xFFFFFFFFu, 0xFFFFFFFFu},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DecodeRecord rec(jpeg, kRgba);
    ASSERT_NE(rec.dec, nullptr);
    Output out(4096);
    EXPECT_EQ(ZORVIKIVO_DecodeJPEG(rec.dec, out.data(), c.w, c.h), 0);
    EXPECT_NE(zv_get_error(), kZvErrorNone);
    EXPECT_EQ(out.contents(), std::vector<uint8_t>(out.size(), 0));
    EXPECT_TRUE(out.intact());
  }
}

}  // namespace
