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

}  // namespace zv::test

#endif  // ZORVI_TESTS_JPEG_COLOR_REFERENCE_H_
