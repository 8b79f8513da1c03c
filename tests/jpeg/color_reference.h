// Reference model of the YCbCr same-size output: the integer colour formula
// and the byte layout of every output format for a whole canvas of n x rows
// pixels, written from the layout rules alone (independent of the writer's
// code). Used by the writer tests and the end-to-end decode tests, with the
// shared buffers (first_difference) and the scoped force-scalar switch.
#ifndef ZORVI_TESTS_JPEG_COLOR_REFERENCE_H_
#define ZORVI_TESTS_JPEG_COLOR_REFERENCE_H_

#include <cstdint>
#include <string>
#include <vector>

#include "tests/common/buffers.h"
#include "tests/common/scalar.h"

namespace zv::test {

inline uint8_t ref_clamp(int v) { return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v)); }

// R, G, B of one sample triple.
inline void ref_rgb(int y, int cb, int cr, uint8_t out[3]) {
  const int u = cb - 128;
  const int v = cr - 128;
  out[0] = ref_clamp(y + ((v * 22971 + 8192) >> 14));
  out[1] = ref_clamp(y + ((u * -11277 + v * -23401 + 16384) >> 15));
  out[2] = ref_clamp(y + ((u * 29033 + 8192) >> 14));
}

// Full-width sample planes (chroma already at luma resolution), `stride`
// samples per row.
struct SamplePlanes {
  uint32_t stride = 0;
  std::vector<uint8_t> y, cb, cr;
  uint8_t at(const std::vector<uint8_t>& p, uint32_t row, uint32_t col) const {
    return p[static_cast<size_t>(row) * stride + col];
  }
};

// Every output format the reference canvas below knows.
inline constexpr uint32_t kAllFormats[] = {0, 2, 3, 5, 7, 8, 14, 15, 17, 18, 19};

// Bytes of a whole output canvas of cw x ch pixels in `format`, laid out as
// the output geometry places an unrotated whole-image decode.
inline size_t ref_canvas_bytes(uint32_t format, uint32_t cw, uint32_t ch) {
  const size_t w = cw, h = ch, hw = (w + 1) / 2, hh = (h + 1) / 2;
  switch (format) {
    case 0: return 2 * w * h;
    case 5: case 7: case 8: return 4 * w * h;
    case 2: return w * h + 2 * hw * hh;
    case 3: return w * h + 2 * hw * h;
    case 14: return w * h + 2 * w * hh;
    case 15: return 3 * w * h;
    case 17: return ((2 * w + 3) & ~static_cast<size_t>(3)) * h;
    case 18: case 19: return w * h + ((w + 1) & ~static_cast<size_t>(1)) * hh;
    default: return 0;
  }
}

// The expected canvas (cw x ch pixels, default n x rows, the output at its
// top left): pixel (i, r) of the output takes its samples from row
// r of the planes; luma (RGB565: all of the pixel) from column luma0 + i,
// chroma and the 32-bit pixels from column chroma0 + i; subsampled chroma
// from the first pixel of each pair and from even rows.
// With mean_chroma_pairs, planar 4:2:0 chroma is the truncating mean of each
// horizontal pair (the 4:4:4 fast writer), the last lone sample as it is.
inline std::vector<uint8_t> ref_canvas(uint32_t format, const SamplePlanes& s, uint32_t n,
                                       uint32_t rows, uint32_t luma0, uint32_t chroma0,
                                       uint32_t canvas_w = 0, uint32_t canvas_h = 0,
                                       bool mean_chroma_pairs = false) {
  const uint32_t cw = canvas_w != 0 ? canvas_w : n;
  const uint32_t ch = canvas_h != 0 ? canvas_h : rows;
  std::vector<uint8_t> out(ref_canvas_bytes(format, cw, ch), 0);
  const size_t w = cw, hw = (w + 1) / 2;
  uint8_t* yp = out.data();
  for (uint32_t r = 0; r < rows; ++r) {
    for (uint32_t i = 0; i < n; ++i) {
      const uint32_t lx = luma0 + i;
      const uint32_t cx = chroma0 + i;
      const uint32_t px = chroma0 + (i & ~1u);  // first pixel of the pair
      const size_t at = static_cast<size_t>(r) * w + i;
      uint8_t rgb[3];
      switch (format) {
        case 0: {
          ref_rgb(s.at(s.y, r, lx), s.at(s.cb, r, lx), s.at(s.cr, r, lx), rgb);
          const uint16_t p = static_cast<uint16_t>(((rgb[0] & 0xF8) << 8) |
                                                   ((rgb[1] & 0xFC) << 3) | (rgb[2] >> 3));
          out[2 * at] = static_cast<uint8_t>(p & 0xFF);
          out[2 * at + 1] = static_cast<uint8_t>(p >> 8);
          break;
        }
        case 5: case 7: case 8: {
          ref_rgb(s.at(s.y, r, cx), s.at(s.cb, r, cx), s.at(s.cr, r, cx), rgb);
          uint8_t* p = &out[4 * at];
          if (format == 5) { p[0] = 0xFF; p[1] = rgb[0]; p[2] = rgb[1]; p[3] = rgb[2]; }
          if (format == 7) { p[0] = rgb[0]; p[1] = rgb[1]; p[2] = rgb[2]; p[3] = 0xFF; }
          if (format == 8) { p[0] = rgb[2]; p[1] = rgb[1]; p[2] = rgb[0]; p[3] = 0xFF; }
          break;
        }
        case 2: {
          yp[at] = s.at(s.y, r, lx);
          if (r % 2 == 0 && i % 2 == 0) {
            const size_t c = static_cast<size_t>(r / 2) * hw + i / 2;
            const size_t plane = hw * ((ch + 1) / 2);
            if (mean_chroma_pairs && i + 1 < n) {
              out[w * ch + c] = static_cast<uint8_t>((s.at(s.cb, r, px) + s.at(s.cb, r, px + 1)) >> 1);
              out[w * ch + plane + c] = static_cast<uint8_t>((s.at(s.cr, r, px) + s.at(s.cr, r, px + 1)) >> 1);
            } else {
              out[w * ch + c] = s.at(s.cb, r, px);
              out[w * ch + plane + c] = s.at(s.cr, r, px);
            }
          }
          break;
        }
        case 3: {
          yp[at] = s.at(s.y, r, cx);
          if (i % 2 == 0) {
            const size_t c = static_cast<size_t>(r) * hw + i / 2;
            out[w * ch + c] = s.at(s.cb, r, px);
            out[w * ch + hw * ch + c] = s.at(s.cr, r, px);
          }
          break;
        }
        case 14: {
          yp[at] = s.at(s.y, r, lx);
          if (r % 2 == 0) {
            const size_t c = static_cast<size_t>(r / 2) * w + i;
            out[w * ch + c] = s.at(s.cb, r, cx);
            out[w * ch + w * ((ch + 1) / 2) + c] = s.at(s.cr, r, cx);
          }
          break;
        }
        case 15:
          yp[at] = s.at(s.y, r, cx);
          out[w * ch + at] = s.at(s.cb, r, cx);
          out[2 * w * ch + at] = s.at(s.cr, r, cx);
          break;
        case 17: {
          const size_t row_bytes = (2 * w + 3) & ~static_cast<size_t>(3);
          uint8_t* p = &out[r * row_bytes + 2 * (i & ~1u)];
          if (i % 2 == 0) {
            p[0] = s.at(s.y, r, cx);
            p[1] = s.at(s.cb, r, cx);
            p[2] = s.at(s.y, r, i + 1 < n ? cx + 1 : cx);
            p[3] = s.at(s.cr, r, cx);
          }
          break;
        }
        case 18: case 19: {
          yp[at] = s.at(s.y, r, lx);
          if (r % 2 == 0 && i % 2 == 0) {
            const size_t c = w * ch + static_cast<size_t>(r / 2) * ((w + 1) & ~size_t{1}) + i;
            const uint8_t cb = s.at(s.cb, r, px), cr = s.at(s.cr, r, px);
            out[c] = format == 18 ? cr : cb;
            out[c + 1] = format == 18 ? cb : cr;
          }
          break;
        }
        default:
          break;
      }
    }
  }
  return out;
}

// RGB-family reference: R, G, B planes (`stride` samples per row).
struct RgbPlanes {
  uint32_t width = 0, height = 0;
  std::vector<uint8_t> r, g, b;
  size_t at(uint32_t row, uint32_t col) const { return static_cast<size_t>(row) * width + col; }
};

// Full-range RGB to YCbCr with fractions dropped (floor), never clamped.
inline void ref_rgb_to_ycc(int r, int g, int b, uint8_t out[3]) {
  auto floor_shift = [](int v) { return v >= 0 ? v / 4096 : -((-v + 4095) / 4096); };
  out[0] = static_cast<uint8_t>(floor_shift(1225 * r + 2404 * g + 467 * b));
  out[1] = static_cast<uint8_t>(floor_shift(-691 * r - 1357 * g + 2048 * b) + 128);
  out[2] = static_cast<uint8_t>(floor_shift(2048 * r - 1715 * g - 333 * b) + 128);
}

// The expected canvas of an RGB-family output of n x rows pixels taken from
// columns first .. first + n - 1 of `p`: RGB formats store the pixels, YUV
// formats their full-range YCbCr in the layouts of ref_canvas.
inline std::vector<uint8_t> ref_rgb_canvas(uint32_t format, const RgbPlanes& p, uint32_t n,
                                           uint32_t rows, uint32_t first) {
  if (format == 9) format = 0;
  if (format == 0 || format == 5 || format == 7 || format == 8) {
    std::vector<uint8_t> out(ref_canvas_bytes(format, n, rows), 0);
    for (uint32_t r = 0; r < rows; ++r) {
      for (uint32_t i = 0; i < n; ++i) {
        const size_t k = p.at(r, first + i), at = static_cast<size_t>(r) * n + i;
        const uint8_t R = p.r[k], G = p.g[k], B = p.b[k];
        if (format == 0) {
          const uint16_t v = static_cast<uint16_t>(((R & 0xF8) << 8) | ((G & 0xFC) << 3) | (B >> 3));
          out[2 * at] = static_cast<uint8_t>(v & 0xFF);
          out[2 * at + 1] = static_cast<uint8_t>(v >> 8);
          continue;
        }
        uint8_t* px = &out[4 * at];
        const uint8_t order[3][4] = {{0xFF, R, G, B}, {R, G, B, 0xFF}, {B, G, R, 0xFF}};
        const int o = format == 5 ? 0 : format == 7 ? 1 : 2;
        for (int c = 0; c < 4; ++c) px[c] = order[o][c];
      }
    }
    return out;
  }
  SamplePlanes s;
  s.stride = p.width;
  s.y.resize(p.r.size());
  s.cb.resize(p.r.size());
  s.cr.resize(p.r.size());
  for (size_t k = 0; k < p.r.size(); ++k) {
    uint8_t ycc[3];
    ref_rgb_to_ycc(p.r[k], p.g[k], p.b[k], ycc);
    s.y[k] = ycc[0];
    s.cb[k] = ycc[1];
    s.cr[k] = ycc[2];
  }
  return ref_canvas(format, s, n, rows, first, first);
}

// Reference model of the colour stage's reductions (and enlargements) from a
// scaled image (planes at W x H) to w x h. Accurate: output pixel (k, j) is
// the floor of the mean of the four samples at the points 1/4 and 3/4 across
// and down it, a point at p falling in source row (column) floor(p / h) in
// units where a source row spans h and an output row H. Nearest: the sample
// holding the output pixel's centre.
inline SamplePlanes reduce_planes(const SamplePlanes& s, uint32_t W, uint32_t H, uint32_t w,
                                  uint32_t h, bool nearest) {
  SamplePlanes out;
  out.stride = w;
  auto at = [](uint64_t j, uint64_t part, uint64_t big, uint64_t small) {
    return static_cast<uint32_t>((j * big + part) / small);
  };
  const std::vector<uint8_t>* from[3] = {&s.y, &s.cb, &s.cr};
  std::vector<uint8_t>* to[3] = {&out.y, &out.cb, &out.cr};
  for (int c = 0; c < 3; ++c) {
    to[c]->resize(size_t{w} * h);
    for (uint32_t j = 0; j < h; ++j) {
      for (uint32_t k = 0; k < w; ++k) {
        const auto sample = [&](uint32_t r, uint32_t x) {
          return (*from[c])[size_t{r} * s.stride + x];
        };
        uint32_t v;
        if (nearest) {
          v = sample(at(j, H / 2, H, h), at(k, W / 2, W, w));
        } else {
          const uint32_t r1 = at(j, H / 4, H, h), r2 = at(j, 3 * H / 4, H, h);
          const uint32_t x1 = at(k, W / 4, W, w), x2 = at(k, 3 * W / 4, W, w);
          v = (sample(r1, x1) + sample(r1, x2) + sample(r2, x1) + sample(r2, x2)) >> 2;
        }
        (*to[c])[size_t{j} * w + k] = static_cast<uint8_t>(v);
      }
    }
  }
  return out;
}

// The accurate resize of the colour stage on R, G, B planes (reduce_planes
// per channel).
inline RgbPlanes ref_resize(const RgbPlanes& src, uint32_t w, uint32_t h) {
  SamplePlanes s;
  s.stride = src.width;
  s.y = src.r;
  s.cb = src.g;
  s.cr = src.b;
  const SamplePlanes r = reduce_planes(s, src.width, src.height, w, h, false);
  RgbPlanes out;
  out.width = w;
  out.height = h;
  out.r = r.y;
  out.g = r.cb;
  out.b = r.cr;
  return out;
}

// First differing byte of two canvases, or an empty text when they agree.
inline std::string ref_first_difference(const std::vector<uint8_t>& got,
                                        const std::vector<uint8_t>& want) {
  if (got.size() != want.size()) {
    return "size " + std::to_string(got.size()) + " != " + std::to_string(want.size());
  }
  for (size_t i = 0; i < got.size(); ++i) {
    if (got[i] != want[i]) {
      char text[96];
      std::snprintf(text, sizeof text, "byte %zu: got %u, want %u", i, got[i], want[i]);
      return text;
    }
  }
  return {};
}

}  // namespace zv::test

#endif  // ZORVI_TESTS_JPEG_COLOR_REFERENCE_H_
