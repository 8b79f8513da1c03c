// Bilinear resize against a reference that applies the four edge rules
// pixel by pixel, in every layout, with and without a canvas; the pool
// against the calling thread; successive halving against the chain of
// steps it stands for; and the refusals.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/log_capture.h"
#include "tests/transform/transform_test_util.h"
#include "transform/band_frame.h"
#include "transform/resize_bilinear.h"
#include "transform/resize_bilinear_kernels.h"
#include "zorvi/zorvi_transform.h"

namespace zv::transform::test {
namespace {

// Source image: sw x sh visible inside a stride x rows buffer.
struct Source {
  // `stride` counts pixels, not bytes, and `rows` counts buffer rows; both may exceed the visible
  // size.
  int format, sw, sh, stride, rows;
  std::vector<uint8_t> bytes;
  const uint8_t* luma() const { return bytes.data(); }
  // Meaningful for the 4:2:0 formats, whose luma takes one byte per pixel. For four-byte pixels
  // this points into the pixel data, and the reference does not read through it.
  const uint8_t* chroma() const { return bytes.data() + static_cast<size_t>(stride) * rows; }
};

// The random bytes also fill the area outside the visible region, so a resize that strays into it
// gives a different result.
Source make_source(int format, int sw, int sh, int stride, int rows, uint32_t seed) {
  return {format, sw, sh, stride, rows, random_bytes(image_size(format, stride, rows), seed)};
}

// Canvas W x H with the resized dw x dh image at (x, y).
struct Place {
  // The image may reach past the right or bottom of the canvas, or start beyond it; only the
  // overlap is drawn.
  int dw, dh, cw, ch, x, y;
};

// The rules as written: inner, vertical-only, horizontal-only, nearest.
std::vector<uint8_t> reference(const Source& s, const Place& p) {
  const int f = s.format;
  const int bpp = is_yuv420(f) ? 1 : 4;
  std::vector<uint8_t> out(image_size(f, p.cw, p.ch));
  const size_t luma = static_cast<size_t>(p.cw) * p.ch;
  // The background is 0 for luma and four-byte pixels and 128, the neutral value, for chroma.
  // Pixels outside the placed image must keep it.
  std::fill(out.begin(), out.begin() + (is_yuv420(f) ? luma : out.size()), 0);
  if (is_yuv420(f)) std::fill(out.begin() + luma, out.end(), 128);
  std::vector<int> xi(p.dw), xf(p.dw), yi(p.dh), yf(p.dh);
  // Positions are single precision, split into a whole source index and a fraction in 4096ths,
  // both truncated. From 101 to 90 columns, column 10 lies at 11.222, which gives index 11 and
  // fraction 910.
  const float rx = static_cast<float>(s.sw) / p.dw, ry = static_cast<float>(s.sh) / p.dh;
  for (int i = 0; i < p.dw; ++i) {
    const float pos = rx * i;
    xi[i] = static_cast<int>(pos);
    xf[i] = static_cast<int>((pos - xi[i]) * 4096.0);
  }
  for (int j = 0; j < p.dh; ++j) {
    const float pos = ry * j;
    yi[j] = static_cast<int>(pos);
    yf[j] = static_cast<int>((pos - yi[j]) * 4096.0);
  }
  int tx = 0, ty = 0;
  // tx counts the trailing columns whose left sample is at sw - 2 or later. From 17 to 61 the
  // first such column is 54, so tx is 7; from 400 to 100 the last column starts at 396 and tx
  // stays 0. With a source one or two pixels wide every column is an edge. The limit also keeps
  // halved chroma in range: with sw 8, x0 = 6 would need chroma column 4 of 0 to 3.
  for (int i = 0; i < p.dw; ++i) if (xi[i] >= s.sw - 2) { tx = p.dw - i; break; }
  for (int j = 0; j < p.dh; ++j) if (yi[j] >= s.sh - 2) { ty = p.dh - j; break; }
  // One value from the four samples q(dx, dy) by the rule of (i, j).
  auto rule = [&](int i, int j, auto q) -> uint8_t {
    // Unsigned on purpose: the weights sum to 2^24, and 255 x 2^24 fits 32 unsigned bits but not
    // 32 signed ones.
    const uint32_t fx = xf[i], fy = yf[j];
    const bool ex = i >= p.dw - tx, ey = j >= p.dh - ty;
    uint32_t v;
    if (!ex && !ey) {
      // The shift truncates and does not round. With both fractions at 2048 the samples 10, 20, 30
      // and 40 give exactly 25.
      v = ((4096 - fy) * (4096 - fx) * q(0, 0) + (4096 - fy) * fx * q(1, 0) +
           fy * (4096 - fx) * q(0, 1) + fy * fx * q(1, 1)) >> 24;
    } else if (ex && !ey) {
      // The right edge blends vertically only and never asks for q(1, 0), which may lie outside
      // the image. Scaling fy by 4096 keeps the weights summing to 2^24, so the same shift
      // applies.
      v = (((1u << 24) - 4096 * fy) * q(0, 0) + 4096 * fy * q(0, 1)) >> 24;
    } else if (!ex && ey) {
      v = (((1u << 24) - 4096 * fx) * q(0, 0) + 4096 * fx * q(1, 0)) >> 24;
    } else {
      v = q(0, 0);
    }
    return static_cast<uint8_t>(v);
  };
  // This goes negative when the offset lies past the canvas: x = 25 in a canvas 20 wide gives -5,
  // the loops do not run, and the background is all that remains.
  const int cols = p.x + p.dw > p.cw ? p.cw - p.x : p.dw;
  const int rows = p.y + p.dh > p.ch ? p.ch - p.y : p.dh;
  // Chroma dimensions round up, so a stride of 71 has 36 chroma columns.
  const size_t scw = (s.stride + 1) / 2, dcw = (p.cw + 1) / 2;
  const size_t dplane = dcw * ((p.ch + 1) / 2);
  const size_t splane = scw * ((s.rows + 1) / 2);
  for (int j = 0; j < rows; ++j) {
    for (int i = 0; i < cols; ++i) {
      const int x0 = xi[i], y0 = yi[j];
      for (int c = 0; c < bpp; ++c) {
        out[((static_cast<size_t>(p.y) + j) * p.cw + p.x + i) * bpp + c] = rule(i, j, [&](int dx, int dy) {
          return s.bytes[((static_cast<size_t>(y0) + dy) * s.stride + x0 + dx) * bpp + c];
        });
      }
      // Chroma is written once per 2 x 2 block, from the even column and row. It reuses that luma
      // pixel's edge rule and fractions, and only the sample indexes are halved.
      if (!is_yuv420(f) || (i & 1) || (j & 1)) continue;
      // An odd offset rounds down: y = 5 starts at chroma row 2.
      const size_t crow = (p.y >> 1) + (j >> 1);
      // Format 2 keeps its two chroma planes one after the other; the other 4:2:0 formats
      // interleave them in pairs.
      if (f == 2) {
        for (int plane = 0; plane < 2; ++plane) {
          out[luma + plane * dplane + crow * dcw + (p.x >> 1) + (i >> 1)] = rule(i, j, [&](int dx, int dy) {
            return s.chroma()[plane * splane + ((y0 >> 1) + dy) * scw + (x0 >> 1) + dx];
          });
        }
      } else {
        for (int b = 0; b < 2; ++b) {
          // Clearing the low bit lands on the first byte of a pair, and the horizontal neighbour
          // is two bytes on, so that the two components never mix.
          out[luma + crow * 2 * dcw + (p.x & ~1) + i + b] = rule(i, j, [&](int dx, int dy) {
            return s.chroma()[((y0 / 2) + dy) * 2 * scw + (x0 & ~1) + 2 * dx + b];
          });
        }
      }
    }
  }
  return out;
}

ZvTransformRequest request_for(const Source& s, const Place& p, uint8_t* dst) {
  ZvTransformRequest r{};
  r.plane0 = const_cast<uint8_t*>(s.luma());
  // All chroma pointers are set whatever the format. plane_u shares the start of plane_uv, and
  // plane_v follows one rounded-up chroma plane later, which matches the reference's layout for
  // format 2.
  r.plane_uv = const_cast<uint8_t*>(s.chroma());
  r.plane_u = r.plane_uv;
  r.plane_v = r.plane_uv + static_cast<size_t>((s.stride + 1) / 2) * ((s.rows + 1) / 2);
  r.src_width = s.sw;
  r.src_height = s.sh;
  r.src_stride = s.stride;
  r.src_rows = s.rows;
  r.src_format = s.format;
  r.dst = dst;
  r.resized_width = p.dw;
  r.resized_height = p.dh;
  r.canvas_width = p.cw;
  r.canvas_height = p.ch;
  r.offset_x = p.x;
  r.offset_y = p.y;
  r.dst_format = s.format;
  return r;
}

// Runs the resize into a canvas between guard zones; returns the canvas.
std::vector<uint8_t> run(const Source& s, const Place& p, bool with_request, bool single) {
  return run_into(image_size(s.format, p.cw, p.ch), [&](uint8_t* canvas) {
    ZvTransformRequest r = request_for(s, p, canvas);
    auto fn = single ? zv_bilinear_sg : zv_bilinear;
    if (with_request) {
      // The format argument is 0, which is refused when there is no request, so this call works
      // only if the format is taken from the request.
      fn(s.luma(), canvas, s.sw, s.sh, p.dw, p.dh, 0, &r);
    } else {
      fn(s.luma(), canvas, s.sw, s.sh, p.dw, p.dh, s.format, nullptr);
    }
  });
}

const int kFormats[] = {2, 7, 8, 18, 19};

TEST(Bilinear, TightImagesMatchTheRules) {
  struct Case {
    const char* name;
    int sw, sh, dw, dh;
  };
  const Case cases[] = {
      {"equal sizes", 33, 21, 33, 21},     {"2 wide to 8", 2, 9, 8, 9},
      {"1 wide", 1, 7, 5, 12},             {"quarter, no edges", 400, 300, 100, 75},
      {"slight reduction", 101, 77, 90, 70}, {"enlargement", 17, 13, 61, 40},
  };
  for (int f : kFormats) {
    for (const Case& c : cases) {
      SCOPED_TRACE(::testing::Message() << "format " << f << ", " << c.name);
      const Source s = make_source(f, c.sw, c.sh, c.sw, c.sh, c.sw * 31 + f);
      const Place p{c.dw, c.dh, c.dw, c.dh, 0, 0};
      const auto got = run(s, p, false, true);
      EXPECT_SAME_BYTES(got, reference(s, p), 1);
      // At equal sizes every fraction is 0 and each rule returns its first sample, so the output
      // must equal the source. This check does not depend on the reference.
      if (c.sw == c.dw && c.sh == c.dh) {
        EXPECT_SAME_BYTES(got, s.bytes, 1);
      }
    }
  }
}

TEST(Bilinear, CanvasPlacementClipsAndKeepsTheBackground) {
  struct Case {
    const char* name;
    int stride, rows;
    Place p;
  };
  // In the clipped case 9 + 60 passes 64 and 7 + 45 passes 48, which leaves 55 columns and 41 rows
  // to draw. The wider stride surrounds the 50 x 40 region with random pixels that must not be
  // sampled.
  const Case cases[] = {
      {"inside at even offset", 50, 40, {30, 20, 64, 48, 4, 6}},
      {"odd offset", 50, 40, {29, 21, 64, 48, 3, 5}},
      {"clipped right and bottom", 50, 40, {60, 45, 64, 48, 9, 7}},
      {"wider stride", 71, 44, {30, 20, 40, 30, 1, 1}},
      {"offset past the canvas", 50, 40, {10, 10, 20, 20, 25, 0}},
  };
  for (int f : kFormats) {
    for (const Case& c : cases) {
      SCOPED_TRACE(::testing::Message() << "format " << f << ", " << c.name);
      const Source s = make_source(f, 50, 40, c.stride, c.rows, f + c.stride);
      EXPECT_SAME_BYTES(run(s, c.p, true, true), reference(s, c.p), 1);
    }
  }
}

TEST(Bilinear, PoolEqualsCallingThread) {
  struct Case {
    int sw, sh;
    Place p;
    bool request;
  };
  // In the third case the canvas has room for 1300 - 3 = 1297 rows. With bands of 32 rows, band 40
  // starts at row 1280 and writes 17 rows, and the bands after it have nothing to write.
  const Case cases[] = {
      {12, 4096, {7, 1024, 7, 1024, 0, 0}, false},    // 32 bands of 32 rows
      {9, 1500, {9, 1500, 9, 1500, 0, 0}, false},     // 47 bands, the last 28 rows
      {9, 1500, {9, 1500, 12, 1300, 2, 3}, true},     // later bands cut by the canvas
      {16, 1100, {10, 1040, 12, 1044, 1, 1}, true},
  };
  for (int f : kFormats) {
    for (const Case& c : cases) {
      SCOPED_TRACE(::testing::Message() << "format " << f << ", " << c.sh << " -> " << c.p.dh);
      const Source s = make_source(f, c.sw, c.sh, c.sw, c.sh, f);
      const auto want = reference(s, c.p);
      EXPECT_SAME_BYTES(run(s, c.p, c.request, false), want, 1);
      // Three queueings are refused, so those bands have to run on the caller and still give the
      // same bytes.
      zv::transform::testing::set_band_faults(false, 3);
      EXPECT_SAME_BYTES(run(s, c.p, c.request, false), want, 1);
      // Without a pool the band job runs nothing, and the resize has to produce the whole image
      // another way.
      zv::transform::testing::set_band_faults(true, 0);
      EXPECT_SAME_BYTES(run(s, c.p, c.request, false), want, 1);
      // The fault settings outlive the call, so they are cleared before the next case expects a
      // working pool.
      zv::transform::testing::set_band_faults(false, 0);
    }
  }
}

// zv_bilinear through its exported form, for the halving chains.
std::vector<uint8_t> step(const std::vector<uint8_t>& src, int f, int sw, int sh, int dw, int dh) {
  std::vector<uint8_t> out(image_size(f, dw, dh));
  zv_bilinear(src.data(), out.data(), sw, sh, dw, dh, f, nullptr);
  return out;
}

TEST(BilinearKernel, NeonEqualsScalarForEveryCountAndEdge) {
  // Rows of sw pixels; counts 1 to 9 (four two-pixel steps and a tail),
  // reductions and enlargements so that edge columns come at the end; rows
  // and destination at every placement.
  for (int sw : {1, 2, 3, 5, 11, 40}) {
    for (int count = 1; count <= 9; ++count) {
      std::vector<int32_t> xi(count), xf(count);
      const float ratio = static_cast<float>(sw) / count;
      for (int i = 0; i < count; ++i) {
        const float pos = ratio * i;
        xi[i] = static_cast<int32_t>(pos);
        // The OR mixes in extra bits because whole ratios, such as 40 to 8, would leave every
        // fraction 0. Both operands are below 4096, so the result is still a valid fraction.
        xf[i] = static_cast<int32_t>((pos - xi[i]) * 4096.0f) | (i * 977 % 4096);
      }
      for (Placement where : kPlacements) {
        // A row ends where its buffer does, so a read past x0 + 1 shows.
        const PlacedBuffer r0(random_bytes(static_cast<size_t>(sw) * 4, sw + count), where);
        const PlacedBuffer r1(random_bytes(static_cast<size_t>(sw) * 4, sw + count + 1), where);
        // The weight of the second row at both ends of its range, 0 and 4095, next to the lower
        // end, and just below the middle.
        for (uint32_t wy1 : {0u, 1u, 2047u, 4095u}) {
          SCOPED_TRACE(::testing::Message() << "sw " << sw << " count " << count << " wy1 " << wy1
                                            << " " << placement_name(where));
          expect_twins_agree({static_cast<size_t>(count) * 4}, where,
                             [&](bool vector, uint8_t** out) {
                               (vector ? bilinear_row_rgba_neon : bilinear_row_rgba_c)(
                                   r0.data(), r1.data(), wy1, xi.data(), xf.data(), sw, count,
                                   out[0]);
                             });
        }
      }
    }
  }
}

TEST(BilinearHalving, FourThousandToFiveHundredHalvesTwiceThenSteps) {
  const int f = 2;
  const Source s = make_source(f, 4000, 3000, 4000, 3000, 8);
  std::vector<uint8_t> got(image_size(f, 500, 375));
  // The ratio is 8, and two halvings bring it down to 2 for the last step. Each halving has a
  // ratio of exactly 2, so its fractions are 0 and output column i starts at source column 2i.
  zv_bilinear_ex(s.luma(), got.data(), 4000, 3000, 500, 375, f, nullptr);
  const auto half = step(s.bytes, f, 4000, 3000, 2000, 1500);
  const auto quarter = step(half, f, 2000, 1500, 1000, 750);
  EXPECT_SAME_BYTES(got, step(quarter, f, 1000, 750, 500, 375), 1);

  // k = 3 and an enlargement: one step straight from the source.
  const Source small = make_source(7, 90, 60, 90, 60, 9);
  // The second size halves the height but widens the image from 90 to 120, and must still be done
  // in one step.
  for (const Place p : {Place{30, 20, 30, 20, 0, 0}, Place{120, 30, 120, 30, 0, 0}}) {
    std::vector<uint8_t> one(image_size(7, p.dw, p.dh));
    zv_bilinear_ex(small.luma(), one.data(), 90, 60, p.dw, p.dh, 7, nullptr);
    EXPECT_SAME_BYTES(one, step(small.bytes, 7, 90, 60, p.dw, p.dh), 1);
  }
}

TEST(BilinearHalving, WithARequestTheWholeBufferIsHalved) {
  for (int f : {7, 18, 2}) {
    SCOPED_TRACE(::testing::Message() << "format " << f);
    // Region 240 x 160 of a 330 x 210 buffer to 30 x 20 in a canvas: k = 8, two halvings.
    const Source s = make_source(f, 240, 160, 330, 210, 4 + f);
    const Place p{30, 20, 40, 26, 5, 3};
    std::vector<uint8_t> got(image_size(f, p.cw, p.ch));
    ZvTransformRequest r = request_for(s, p, got.data());
    zv_bilinear_ex(s.luma(), got.data(), 240, 160, 30, 20, 0, &r);

    const auto half = step(s.bytes, f, 330, 210, 165, 105);
    // 165 and 105 halve to 82 and 52, rounded down, so this ratio is slightly above 2 and the
    // fractions are no longer all 0.
    const auto quarter = step(half, f, 165, 105, 82, 52);
    // The visible region shrinks with the buffer, from 240 x 160 to 60 x 40, while the halved
    // buffer supplies the new stride and rows. The request's canvas and offsets apply to this last
    // step alone.
    const Source q{f, 240 / 4, 160 / 4, 82, 52, quarter};
    EXPECT_SAME_BYTES(got, reference(q, p), 1);
  }
}

TEST(BilinearRefusals, NothingIsWrittenForBadSizesFormatsAndOffsets) {
  const Source s = make_source(7, 16, 16, 16, 16, 1);
  // The buffer is larger than any 8 x 8 output, so a stray write would land inside the compared
  // bytes.
  const std::vector<uint8_t> untouched(16 * 16 * 4, kGuardByte);
  zv::platform::log_capture_begin();
  const auto dst = run_into(untouched.size(), [&](uint8_t* d) {
    zv_bilinear(s.luma(), d, 16, 16, 0, 8, 7, nullptr);
    zv_bilinear_ex(s.luma(), d, 16, 16, 8, 0, 7, nullptr);  // no division by zero
    zv_bilinear_ex(s.luma(), d, 0, 16, 8, 8, 7, nullptr);
  });
  const auto lines = zv::platform::log_capture_end();
  // One line per refused call, from both entry points.
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].tag, "ZRESIZE");
  EXPECT_EQ(lines[0].text, "wdt : 16, hgt : 16, reWdt : 0, reHgt : 8");
  EXPECT_SAME_BYTES(dst, untouched, 1);
  for (int f : {0, 1, 5}) {
    const auto refused = run_into(untouched.size(), [&](uint8_t* d) {
      zv_bilinear(s.luma(), d, 16, 16, 8, 8, f, nullptr);
      zv_bilinear_sg(s.luma(), d, 16, 16, 8, 8, f, nullptr);
    });
    EXPECT_SAME_BYTES(refused, untouched, 1) << "format " << f;
  }

  const Place p{8, 8, 16, 16, 0, 0};
  struct Bad {
    const char* name;
    void (*spoil)(ZvTransformRequest*);
  };
  // Each entry spoils a request that is otherwise valid, so the refusal can be put down to that
  // change. The last one also switches the format to 18, because the source is format 7 and the
  // case needs one with chroma.
  const Bad bad[] = {
      {"negative x", [](ZvTransformRequest* r) { r->offset_x = -1; }},
      {"negative y", [](ZvTransformRequest* r) { r->offset_y = -2; }},
      {"stride below width", [](ZvTransformRequest* r) { r->src_stride = 15; }},
      {"zero source width", [](ZvTransformRequest* r) { r->src_width = 0; }},
      {"format 1", [](ZvTransformRequest* r) { r->src_format = 1; }},
      {"no chroma plane", [](ZvTransformRequest* r) { r->src_format = 18; r->plane_uv = nullptr; }},
  };
  for (const Bad& b : bad) {
    SCOPED_TRACE(b.name);
    const auto refused = run_into(untouched.size(), [&](uint8_t* d) {
      ZvTransformRequest r = request_for(s, p, d);
      b.spoil(&r);
      // The inner function is called directly because its return value reports the refusal.
      EXPECT_FALSE(bilinear_resize(s.luma(), d, 16, 16, 8, 8, 0, &r, BilinearRun::kCallingThread));
      // 16 to 2 is a ratio of 8, enough for halving, so the bad request is tried with sizes that
      // ask for that path as well.
      zv_bilinear_ex(s.luma(), d, 16, 16, 2, 2, 0, &r);
    });
    EXPECT_SAME_BYTES(refused, untouched, 1);
  }
}

}  // namespace
}  // namespace zv::transform::test
