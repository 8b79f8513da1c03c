// Input fetchers: the sample rows of every colour format on a table of small
// sizes (odd sizes, width and height 1) against a reference written from the
// documented rules, iMCU row by iMCU row with the rows' history (rows and
// columns a fetcher does not write keep what they held).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "jpeg/encoder/rgb_ycc_kernels.h"
#include "tests/jpeg_encoder/encoder_test_util.h"

namespace zv::test {
namespace {

struct Geometry {
  uint32_t w, h;
};

// The weights sum to 4096, so a grey pixel keeps its value and the result stays within 0 to 255
// without a clamp.
int luma12(int r, int g, int b) { return (1225 * r + 2404 * g + 467 * b) >> 12; }
// The weights sum to zero, so grey gives 128. The shift rounds towards minus infinity: a sum of
// -2714 becomes -1 and the sample 127, where a division would give 128.
int cb12(int r, int g, int b) { return ((-691 * r - 1357 * g + 2048 * b) >> 12) + 128; }
int cr12(int r, int g, int b) { return ((2048 * r - 1715 * g - 333 * b) >> 12) + 128; }

// Reference sample planes of `format` for the input, in the layout of
// fetched_samples() (the state supplies the geometry).
Planes reference(uint32_t format, uint32_t w, uint32_t h, const Bytes& in, const Planes& shape) {
  // The copy brings over component count, plane sizes and sampling factors; its sample values are
  // replaced by 128, which is what positions that no rule below writes keep in the expected
  // result.
  Planes r = shape;
  for (int c = 0; c < r.count; ++c) std::fill(r.p[c].begin(), r.p[c].end(), 128);
  const uint32_t hw = (w + 1) / 2, hh = (h + 1) / 2;
  // Writes outside the plane are dropped, so the loops below may run by picture size without
  // checking the plane's own size.
  auto set = [&r](int c, uint32_t x, uint32_t y, int v) {
    if (x < r.width[c] && y < r.height[c]) r.p[c][static_cast<size_t>(y) * r.width[c] + x] = static_cast<uint8_t>(v);
  };
  // Rows per iMCU row of component 0 and the number of iMCU rows.
  const uint32_t imcu = 8u * r.v[0];
  // Each iMCU row is 8 or 16 luma rows, depending on the vertical factor of component 0.
  const uint32_t imcus = r.height[0] / imcu;
  switch (format) {
    case 2: case 3: case 4: case 14: case 15: case 18: case 19: {
      // Planar and semi-planar: right and bottom replication.
      for (int c = 0; c < r.count; ++c) {
        // Chroma is halved, rounding up, just in the directions where component 0 has factor 2.
        // With w = 17 and a horizontal factor of 2, a chroma row holds 9 samples.
        const uint32_t dw = c == 0 ? w : (r.h[0] == 2 ? hw : w);
        const uint32_t dh = c == 0 ? h : (r.v[0] == 2 ? hh : h);
        // The chroma data follows the w x h luma bytes directly, with no row padding.
        const size_t u_at = static_cast<size_t>(w) * h;
        for (uint32_t y = 0; y < r.height[c]; ++y) {
          for (uint32_t x = 0; x < r.width[c]; ++x) {
            // Clamping to the last real column and row is what replicates the edges: with w = 3,
            // column 15 reads column 2.
            const uint32_t sx = std::min(x, dw - 1), sy = std::min(y, dh - 1);
            uint8_t v;
            if (c == 0) {
              v = in[static_cast<size_t>(sy) * w + sx];
            } else if (format == 18 || format == 19) {
              // A chroma row is hw pairs of bytes. With w = 17, hw is 9, so sample (8, 1) starts
              // 18 + 16 = 34 bytes after the luma.
              const size_t pair = u_at + static_cast<size_t>(sy) * 2 * hw + 2 * sx;
              const bool u_first = format == 19;
              // Format 19 has component 1 first in the pair. Format 18 has component 2 first, so
              // component 1 takes the second byte.
              v = in[pair + ((c == 1) == u_first ? 0 : 1)];
            } else {
              // Component 2 is a separate plane that starts after all dw x dh bytes of component
              // 1.
              v = in[u_at + (c == 2 ? static_cast<size_t>(dw) * dh : 0) + static_cast<size_t>(sy) * dw + sx];
            }
            set(c, x, y, v);
          }
        }
      }
      return r;
    }
    case 17: {
      // Four bytes carry two pixels: luma at 0 and 2, component 1 at 1 and component 2 at 3. An
      // odd width still takes a whole group, so w = 3 gives a stride of 8 and not 6.
      const size_t stride = (2 * w + 3) & ~3u;
      const uint32_t chroma_end = r.width[0] / 2;
      for (uint32_t y = 0; y < r.height[0]; ++y) {
        const uint8_t* row = in.data() + stride * std::min(y, h - 1);
        for (uint32_t x = 0; x < r.width[0]; ++x) {
          // With w = 3, every column from 2 on reads byte 4, the first luma of the second group.
          const uint32_t sx = std::min(x, w - 1);
          set(0, x, y, row[4 * (sx / 2) + 2 * (sx & 1)]);
        }
        for (uint32_t x = 0; x < chroma_end; ++x) {
          const uint32_t p = std::min(x, hw - 1);
          set(1, x, y, row[4 * p + 1]);
          set(2, x, y, row[4 * p + 3]);
        }
      }
      return r;
    }
    default: break;
  }
  // Packed RGB formats, iMCU row by iMCU row.
  for (uint32_t m = 0; m < imcus; ++m) {
    const uint32_t first = m * imcu;
    // The last iMCU row may be partly filled: with h = 35 and 16-row iMCUs, m = 2 starts at row 32
    // and has 3 real rows. The unsigned subtraction needs first <= h.
    const uint32_t real = std::min(imcu, h - first);
    // Reads one pixel without clamping, so callers must pass a column below w and a row below h.
    auto px = [&](uint32_t x, uint32_t y, int* rr, int* gg, int* bb) {
      const size_t i = static_cast<size_t>(y) * w + x;
      if (format == 0) {
        // The 16-bit pixel is stored low byte first. The bits lost in 5-6-5 packing are filled
        // with half a step, so 0xFFFF becomes 252, 254, 252 and 0 becomes 4, 2, 4.
        const uint32_t v = in[2 * i] | (in[2 * i + 1] << 8);
        *rr = static_cast<int>(((v >> 8) & 0xF8) | 4);
        *gg = static_cast<int>(((v >> 3) & 0xFC) | 2);
        *bb = static_cast<int>(((v & 0x1F) << 3) | 4);
      } else if (format == 1) {
        *rr = in[3 * i], *gg = in[3 * i + 1], *bb = in[3 * i + 2];
      } else {
        // Format 8 swaps the places of red and blue; the fourth byte of the pixel is not read.
        const int o = format == 8 ? 2 : 0;
        *rr = in[4 * i + o], *gg = in[4 * i + 1], *bb = in[4 * i + 2 - o];
      }
    };
    for (uint32_t j = 0; 2 * j < real; ++j) {
      const uint32_t ya = first + 2 * j;
      // An odd last row is its own partner. With first = 32 and real = 3, the second pair has ya =
      // yb = 34 and goes to chroma row 17.
      const uint32_t yb = 2 * j + 1 < real ? ya + 1 : ya;
      const uint32_t out_a = first + 2 * j, out_b = out_a + 1;
      const uint32_t cy = first / 2 + j;
      if (format == 0) {
        // This format fills luma to the full plane width and writes out_b even when yb equals ya,
        // so an odd last row appears twice.
        for (uint32_t x = 0; x < r.width[0]; ++x) {
          const uint32_t sx = std::min(x, w - 1);
          int R, G, B;
          px(sx, ya, &R, &G, &B);
          set(0, x, out_a, luma12(R, G, B));
          px(sx, yb, &R, &G, &B);
          set(0, x, out_b, luma12(R, G, B));
        }
        // The four pixels are averaged as RGB, rounding down, and converted afterwards; converting
        // first would round differently. For an odd width x1 falls back to x0, so the last column
        // counts twice.
        for (uint32_t x = 0; x < r.width[1]; ++x) {
          const uint32_t p = std::min(x, hw - 1);
          const uint32_t x0 = 2 * p, x1 = std::min(2 * p + 1, w - 1);
          int s[3] = {0, 0, 0};
          for (uint32_t yy : {ya, yb}) {
            for (uint32_t xx : {x0, x1}) {
              int R, G, B;
              px(xx, yy, &R, &G, &B);
              s[0] += R, s[1] += G, s[2] += B;
            }
          }
          set(1, x, cy, cb12(s[0] >> 2, s[1] >> 2, s[2] >> 2));
          set(2, x, cy, cr12(s[0] >> 2, s[1] >> 2, s[2] >> 2));
        }
      } else if (format == 1) {
        // Columns from w on are not written and stay at 128. Chroma is not averaged: it comes from
        // the even pixel of the upper row alone, and an odd last row leaves out_b untouched.
        for (uint32_t x = 0; x < w; ++x) {
          int R, G, B;
          px(x, ya, &R, &G, &B);
          set(0, x, out_a, luma12(R, G, B));
          if ((x & 1) == 0) {
            set(1, x / 2, cy, cb12(R, G, B));
            set(2, x / 2, cy, cr12(R, G, B));
          }
          if (yb != ya) {
            px(x, yb, &R, &G, &B);
            set(0, x, out_b, luma12(R, G, B));
          }
        }
      } else {
        // RGBA and BGRA: full-resolution chroma with 128 from column w on,
        // 2x2 box with the 1, 2 bias; an odd last row pairs with itself.
        uint8_t y8, cba[2], cra[2];
        // The conversion here is the encoder's own kernel, so a change to that kernel moves these
        // expected values too; the padding and the box filter are worked out independently.
        for (uint32_t x = 0; x < w; ++x) {
          int R, G, B;
          px(x, ya, &R, &G, &B);
          zv::jpegenc::rgb_to_ycc(R, G, B, &y8, &cba[0], &cra[0]);
          set(0, x, out_a, y8);
          if (yb != ya) {
            px(x, yb, &R, &G, &B);
            zv::jpegenc::rgb_to_ycc(R, G, B, &y8, &cba[1], &cra[1]);
            set(0, x, out_b, y8);
          }
        }
        // Chroma is converted per pixel and then averaged. The bias alternates by output column: a
        // sum of 402 gives 100 in an even column and 101 in an odd one. A box wholly past the
        // picture sums to 512 and gives 128 with either bias.
        for (uint32_t x = 0; x < r.width[1]; ++x) {
          int sb = 0, sr = 0;
          for (uint32_t yy : {ya, yb}) {
            for (uint32_t xx : {2 * x, 2 * x + 1}) {
              if (xx >= w) {
                sb += 128, sr += 128;
                continue;
              }
              int R, G, B;
              px(xx, yy, &R, &G, &B);
              uint8_t yv, cbv, crv;
              zv::jpegenc::rgb_to_ycc(R, G, B, &yv, &cbv, &crv);
              sb += cbv, sr += crv;
            }
          }
          set(1, x, cy, (sb + 1 + static_cast<int>(x & 1)) >> 2);
          set(2, x, cy, (sr + 1 + static_cast<int>(x & 1)) >> 2);
        }
      }
    }
    // Rows a packed fetcher leaves alone keep the previous iMCU row's samples.
    const uint32_t written = format == 0 ? real + (real & 1) : real;
    for (int c = 0; c < r.count; ++c) {
      const uint32_t rows_c = c == 0 ? imcu : imcu / 2;
      const uint32_t done_c = c == 0 ? written : (real + 1) / 2;
      // The first iMCU row has no predecessor, so its unwritten rows stay at 128. For h = 35 in
      // format 1, luma rows 35 to 47 take rows 19 to 31, and chroma rows 18 to 23 take 10 to 15.
      // Going upwards in m matters, since the source must be complete.
      for (uint32_t y = done_c; y < rows_c && m > 0; ++y) {
        std::copy_n(&r.p[c][static_cast<size_t>((m - 1) * rows_c + y) * r.width[c]], r.width[c],
                    &r.p[c][static_cast<size_t>(m * rows_c + y) * r.width[c]]);
      }
    }
  }
  return r;
}

// Gives the size of a tightly packed input. It must agree with the offsets reference() reads, or
// the reference would run past the block.
size_t input_bytes(uint32_t format, uint32_t w, uint32_t h) {
  const size_t n = static_cast<size_t>(w) * h, hw = (w + 1) / 2, hh = (h + 1) / 2;
  switch (format) {
    case 0: return 2 * n;
    case 1: return 3 * n;
    case 7: case 8: return 4 * n;
    case 4: return n;
    case 2: case 18: case 19: return n + 2 * hw * hh;
    case 3: return n + 2 * hw * h;
    case 14: return n + 2 * w * hh;
    case 15: return 3 * n;
    case 17: return ((2 * w + 3) & ~3u) * h;
    default: return 0;
  }
}

TEST(Fetchers, EveryFormatGivesTheDocumentedSamples) {
  const uint32_t formats[] = {0, 1, 2, 3, 4, 7, 8, 14, 15, 17, 18, 19};
  // 16x16 fills its blocks exactly and 17x9 just spills over. With 16-row iMCUs, 9x35 needs three
  // iMCU rows, the last holding three picture rows, which exercises the kept history.
  const Geometry sizes[] = {{1, 1}, {1, 5}, {3, 3}, {2, 1}, {17, 9}, {16, 16}, {33, 18}, {9, 35}};
  for (uint32_t format : formats) {
    for (const Geometry& g : sizes) {
      SCOPED_TRACE("format " + std::to_string(format) + " size " + std::to_string(g.w) + "x" +
                   std::to_string(g.h));
      Bytes in = noise_bytes(input_bytes(format, g.w, g.h), format * 131 + g.w * 7 + g.h);
      const Planes got = fetched_samples(packed_param(g.w, static_cast<int32_t>(g.h), format, in.data()));
      // Without this check a result with no components would skip the loops below and pass.
      ASSERT_GT(got.count, 0);
      const Planes want = reference(format, g.w, g.h, in, got);
      for (int c = 0; c < got.count; ++c) {
        for (uint32_t y = 0; y < got.height[c]; ++y) {
          for (uint32_t x = 0; x < got.width[c]; ++x) {
            ASSERT_EQ(got.at(c, x, y), want.at(c, x, y))
                << "component " << c << " sample (" << x << ", " << y << ")";
          }
        }
      }
    }
  }
}

TEST(Fetchers, Rgb565ExtremesAndNvOrderings) {
  Bytes white(2 * 16 * 16, 0xFF), black(2 * 16 * 16, 0);
  Planes w = fetched_samples(packed_param(16, 16, 0, white.data()));
  // White unpacks to 252, 254, 252, whose weighted sum 1037000 >> 12 is 253.
  EXPECT_EQ(w.at(0, 3, 3), 253);
  EXPECT_EQ(w.at(1, 3, 3), 127);
  EXPECT_EQ(w.at(2, 3, 3), 127);
  Planes b = fetched_samples(packed_param(16, 16, 0, black.data()));
  // Black unpacks to 4, 2, 4: 11576 >> 12 is 2.
  EXPECT_EQ(b.at(0, 0, 0), 2);
  EXPECT_EQ(b.at(1, 0, 0), 128);
  // NV21 and NV12 of the same pixels give the same samples.
  Bytes nv21 = noise_bytes(21 * 13 + 2 * 11 * 7, 5), nv12 = nv21;
  // Swapping starts right after the 21 x 13 luma bytes, so just the order within each chroma pair
  // changes.
  for (size_t i = 21 * 13; i + 1 < nv12.size(); i += 2) std::swap(nv12[i], nv12[i + 1]);
  const Planes a = fetched_samples(packed_param(21, 13, 18, nv21.data()));
  const Planes c = fetched_samples(packed_param(21, 13, 19, nv12.data()));
  for (int k = 0; k < 3; ++k) EXPECT_EQ(a.p[k], c.p[k]) << "component " << k;
}

// Strides: rows are a stride apart, zero means the format's default, and a
// stride shorter than a row reads overlapping rows inside the given block.
TEST(Fetchers, StridesLongShortAndDefault) {
  const uint32_t w = 13, h = 7, stride = 20;
  Bytes padded(stride * h, 0xEE), tight(w * h);
  for (uint32_t y = 0; y < h; ++y) {
    // Pixel values reach 108 at most, so a 0xEE padding byte read by mistake would show up in the
    // comparison.
    for (uint32_t x = 0; x < w; ++x) padded[y * stride + x] = tight[y * w + x] = static_cast<uint8_t>(y * 16 + x);
  }
  JpegEncParam p = packed_param(w, h, 4, padded.data());
  p.plane0_stride = stride;
  const Planes long_stride = fetched_samples(p);
  const Planes plain = fetched_samples(packed_param(w, h, 4, tight.data()));
  EXPECT_EQ(long_stride.p[0], plain.p[0]);
  // Short strides: the encode reads within (h - 1) x stride + row bytes.
  for (uint32_t format : {4u, 7u, 8u, 18u}) {
    SCOPED_TRACE("format " + std::to_string(format));
    const uint32_t bpp = format == 7 || format == 8 ? 4 : 1;
    const uint32_t short_stride = 5;  // in the format's stride unit
    // The block ends with the last row's last byte: in format 4, row 6 starts at 5 x 6 = 30 and
    // ends at 43. Rows overlap because 5 is less than 13.
    Bytes in(static_cast<size_t>(short_stride) * bpp * (h - 1) + static_cast<size_t>(w) * bpp);
    JpegEncParam q = packed_param(w, h, format, format == 18 ? nullptr : in.data());
    // Seven rows give four chroma rows of seven pairs, so 56 bytes hold them even without overlap.
    Bytes chroma(static_cast<size_t>(2 * 7) * 3 + 14);
    if (format == 18) {
      q.plane0 = in.data();
      q.plane1 = chroma.data();
      q.plane1_stride = 3;
    }
    q.plane0_stride = short_stride;
    const EncodeResult enc = encode_memory(q, 80);
    ASSERT_TRUE(enc.made);
    EXPECT_EQ(enc.error, 0);
    EXPECT_TRUE(decode_strict(enc.jpeg).ok);
  }
}

// A record without the input its format reads fails the rows, not the
// process: error 15 and no sample is read.
TEST(Fetchers, MissingInputIsReported) {
  for (uint32_t format : {0u, 1u, 2u, 4u, 7u, 15u, 17u, 18u}) {
    SCOPED_TRACE("format " + std::to_string(format));
    JpegEncParam p = packed_param(16, 16, format, nullptr);
    Bytes y(256);
    // These two formats get their luma plane but no chroma, so a check of the first plane alone
    // would not be enough.
    if (format == 2 || format == 18) p.plane0 = y.data();  // planes incomplete
    const EncodeResult enc = encode_memory(p, 75);
    ASSERT_TRUE(enc.made);
    EXPECT_EQ(enc.error, 15);
  }
}

}  // namespace
}  // namespace zv::test
