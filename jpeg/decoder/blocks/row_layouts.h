// One output row in any of the decoder's output formats, from a pixel
// source: the layout body shared by the resized writers (YCbCr, RGB-family
// and gray sums, nearest sampling) and the 1:1 writers of RGB-family frames
// (RGB, CMYK, YCCK). A source gives, for output pixel
// i, its Y, Cb and Cr (`ycc(i)`), stores its RGB pixel in a 32-bit or RGB565
// layout (`store<L>(out, i)`), and gives the chroma of pixel pair j
// (`pair(j)`).
//
// The RGB formats honour the pixel step (RGB565 in pixels, given by the
// caller; 32-bit in bytes) and the row stride of the output geometry, so a
// rotated placement stays inside the caller's buffer.
#ifndef ZORVI_JPEG_DECODER_BLOCKS_ROW_LAYOUTS_H_
#define ZORVI_JPEG_DECODER_BLOCKS_ROW_LAYOUTS_H_

#include <cstdint>

#include "jpeg/decoder/blocks/color_ycc.h"
#include "jpeg/decoder/blocks/ycc_rgb_kernels.h"
#include "jpeg/decoder/engine/decoder_state.h"
#include "zorvi/zorvikivo_codes.h"

namespace zv::jpeg {

struct Ycc {
  uint8_t y, cb, cr;
};

struct Rgb {
  int32_t r, g, b;
};

// Full-range RGB to YCbCr; the results always lie in 0..255.
inline Ycc rgb_to_ycc(int32_t r, int32_t g, int32_t b) {
  return {static_cast<uint8_t>((1225 * r + 2404 * g + 467 * b) >> 12),
          static_cast<uint8_t>(((-691 * r - 1357 * g + 2048 * b) >> 12) + 128),
          static_cast<uint8_t>(((2048 * r - 1715 * g - 333 * b) >> 12) + 128)};
}

// A packed four-sample sum word: its three means.
inline uint8_t high_mean(uint32_t w) { return static_cast<uint8_t>((w >> 22) & 0xFF); }
inline uint8_t mid_mean(uint32_t w) { return static_cast<uint8_t>((w >> 12) & 0xFF); }
inline uint8_t low_mean(uint32_t w) { return static_cast<uint8_t>((w >> 2) & 0xFF); }

// Source of RGB pixels: `pixel(i)` gives R, G, B of output pixel i.
template <class P>
struct RgbSource {
  P pixel;
  Ycc ycc(uint32_t i) const {
    const Rgb c = pixel(i);
    return rgb_to_ycc(c.r, c.g, c.b);
  }
  template <YccLayout L>
  void store(uint8_t* out, uint32_t i) const {
    const Rgb c = pixel(i);
    // Luma 0 and the chroma terms set to R, G, B store the RGB pixel.
    ycc_store_pixel<L>(out, 0, YccChroma{c.r, c.g, c.b});
  }
  Ycc pair(uint32_t j) const { return ycc(2 * j); }
};

// Packed R/G/B sums from entry `first` on, never past entry `last`.
struct PackedRgbPixels {
  const uint32_t* row;
  uint32_t first;
  uint32_t last;
  Rgb operator()(uint32_t i) const {
    const uint32_t w = first + i < last ? row[first + i] : row[last];
    return {high_mean(w), mid_mean(w), low_mean(w)};
  }
};

enum class RowKind {
  kRgb565,
  kRgb32,
  kPlanar420,
  kPlanar422,
  kPlanar440,
  kPlanar444,
  kYuyv,
  kSemiPlanar,
  kNone
};

struct RowFormat {
  RowKind kind;
  YccLayout layout;
  bool cr_first;  // semi-planar: Cr, Cb pairs (NV21)
};

constexpr RowFormat row_format_of(uint32_t code) {
  switch (code) {
    case ZV_COLOR_RGB565:
    case ZV_COLOR_RGB565_ALT: return {RowKind::kRgb565, YccLayout::kRgb565, false};
    case ZV_COLOR_ARGB8888: return {RowKind::kRgb32, YccLayout::kXrgb, false};
    case ZV_COLOR_RGBA8888: return {RowKind::kRgb32, YccLayout::kRgbx, false};
    case ZV_COLOR_BGRA8888: return {RowKind::kRgb32, YccLayout::kBgrx, false};
    case ZV_COLOR_YUV420: return {RowKind::kPlanar420, YccLayout::kRgb, false};
    case ZV_COLOR_YUV422: return {RowKind::kPlanar422, YccLayout::kRgb, false};
    case ZV_COLOR_YUV440: return {RowKind::kPlanar440, YccLayout::kRgb, false};
    case ZV_COLOR_YUV444: return {RowKind::kPlanar444, YccLayout::kRgb, false};
    case ZV_COLOR_YUYV: return {RowKind::kYuyv, YccLayout::kRgb, false};
    case ZV_COLOR_NV21: return {RowKind::kSemiPlanar, YccLayout::kRgb, true};
    case ZV_COLOR_NV12: return {RowKind::kSemiPlanar, YccLayout::kRgb, false};
    default: return {RowKind::kNone, YccLayout::kRgb, false};
  }
}

// Whether the output geometry placed every plane the format writes.
inline bool planes_placed(const KIVOJ_DecoderInfo* state, uint32_t code) {
  const RowKind k = row_format_of(code).kind;
  if (state->output_row == nullptr) return false;
  switch (k) {
    case RowKind::kPlanar420:
    case RowKind::kPlanar422:
    case RowKind::kPlanar440:
    case RowKind::kPlanar444: return state->first_chroma != nullptr && state->second_chroma != nullptr;
    case RowKind::kSemiPlanar: return state->first_chroma != nullptr;
    default: return true;
  }
}

// One row of n pixels in format F from `src`. `step565` is the RGB565 pixel
// step in pixels. Counts the row in output rows written.
template <uint32_t F, class Src>
void write_layout_row(KIVOJ_DecoderInfo* state, const Src& src, uint32_t n, int64_t step565) {
  constexpr RowFormat kF = row_format_of(F);
  constexpr int kRgb32Bytes = 4;
  const bool even = (state->output_rows_written & 1u) == 0;
  const int64_t stride = state->row_stride;
  const int64_t canvas = state->canvas_width;
  uint8_t* out = state->output_row;
  const uint32_t pairs = (n + 1) / 2;
  if constexpr (kF.kind == RowKind::kRgb565) {
    for (uint32_t i = 0; i < n; ++i) {
      src.template store<YccLayout::kRgb565>(advance_output(out, 2 * step565 * i), i);
    }
    state->output_row = advance_output(out, stride);
  } else if constexpr (kF.kind == RowKind::kRgb32) {
    const int64_t step = state->pixel_step != 0 ? state->pixel_step : kRgb32Bytes;
    for (uint32_t i = 0; i < n; ++i) src.template store<kF.layout>(advance_output(out, step * i), i);
    state->output_row = advance_output(out, stride);
  } else if constexpr (kF.kind == RowKind::kPlanar420 || kF.kind == RowKind::kPlanar422) {
    for (uint32_t i = 0; i < n; ++i) out[i] = src.ycc(i).y;
    constexpr bool k420 = kF.kind == RowKind::kPlanar420;
    const int64_t pitch = k420 ? stride : canvas;
    if (!k420 || even) {
      uint8_t* u = state->first_chroma;
      uint8_t* v = state->second_chroma;
      for (uint32_t j = 0; j < pairs; ++j) {
        const Ycc c = src.pair(j);
        u[j] = c.cb;
        v[j] = c.cr;
      }
      state->first_chroma = advance_output(u, (pitch + 1) >> 1);
      state->second_chroma = advance_output(v, (pitch + 1) >> 1);
    }
    state->output_row = advance_output(out, pitch);
  } else if constexpr (kF.kind == RowKind::kPlanar440 || kF.kind == RowKind::kPlanar444) {
    constexpr bool k440 = kF.kind == RowKind::kPlanar440;
    uint8_t* u = state->first_chroma;
    uint8_t* v = state->second_chroma;
    const bool chroma = !k440 || even;
    for (uint32_t i = 0; i < n; ++i) {
      const Ycc p = src.ycc(i);
      out[i] = p.y;
      if (chroma) {
        u[i] = p.cb;
        v[i] = p.cr;
      }
    }
    state->output_row = advance_output(out, canvas);
    if (chroma) {
      state->first_chroma = advance_output(u, canvas);
      state->second_chroma = advance_output(v, canvas);
    }
  } else if constexpr (kF.kind == RowKind::kYuyv) {
    for (uint32_t j = 0; j < pairs; ++j) {
      const uint32_t i = 2 * j;
      const Ycc c = src.pair(j);
      out[4 * j] = src.ycc(i).y;
      out[4 * j + 1] = c.cb;
      out[4 * j + 2] = src.ycc(i + 1 < n ? i + 1 : i).y;
      out[4 * j + 3] = c.cr;
    }
    state->output_row = advance_output(out, 2 * canvas + 2 * (canvas & 1));
  } else if constexpr (kF.kind == RowKind::kSemiPlanar) {
    for (uint32_t i = 0; i < n; ++i) out[i] = src.ycc(i).y;
    if (even) {
      uint8_t* c = state->first_chroma;
      for (uint32_t j = 0; j < pairs; ++j) {
        const Ycc p = src.pair(j);
        c[2 * j] = kF.cr_first ? p.cr : p.cb;
        c[2 * j + 1] = kF.cr_first ? p.cb : p.cr;
      }
      state->first_chroma = advance_output(c, (stride + 1) & ~static_cast<int64_t>(1));
    }
    state->output_row = advance_output(out, stride);
  }
  ++state->output_rows_written;
}

// The row in the state's format when the geometry placed its planes; a row
// of any other format is counted, not written. Rows below the written window
// are counted too. Every writer built on this body serves every format the
// decode writes.
template <class Src>
void write_layout(KIVOJ_DecoderInfo* state, const Src& src, uint32_t n, int64_t step565) {
  const uint32_t f = state->output_format;
  if (!planes_placed(state, f)) {
    ++state->output_rows_written;
    return;
  }
  if (!clip_to_written_window(state, &n)) return;
  switch (f) {
    case ZV_COLOR_RGB565:
    case ZV_COLOR_RGB565_ALT: write_layout_row<ZV_COLOR_RGB565>(state, src, n, step565); break;
    case ZV_COLOR_ARGB8888: write_layout_row<ZV_COLOR_ARGB8888>(state, src, n, step565); break;
    case ZV_COLOR_RGBA8888: write_layout_row<ZV_COLOR_RGBA8888>(state, src, n, step565); break;
    case ZV_COLOR_BGRA8888: write_layout_row<ZV_COLOR_BGRA8888>(state, src, n, step565); break;
    case ZV_COLOR_YUV420: write_layout_row<ZV_COLOR_YUV420>(state, src, n, step565); break;
    case ZV_COLOR_YUV422: write_layout_row<ZV_COLOR_YUV422>(state, src, n, step565); break;
    case ZV_COLOR_YUV440: write_layout_row<ZV_COLOR_YUV440>(state, src, n, step565); break;
    case ZV_COLOR_YUV444: write_layout_row<ZV_COLOR_YUV444>(state, src, n, step565); break;
    case ZV_COLOR_YUYV: write_layout_row<ZV_COLOR_YUYV>(state, src, n, step565); break;
    case ZV_COLOR_NV21: write_layout_row<ZV_COLOR_NV21>(state, src, n, step565); break;
    case ZV_COLOR_NV12: write_layout_row<ZV_COLOR_NV12>(state, src, n, step565); break;
    default: ++state->output_rows_written; break;
  }
}

}  // namespace zv::jpeg

#endif  // ZORVI_JPEG_DECODER_BLOCKS_ROW_LAYOUTS_H_
