// KIVOJ_YcbcrWriteOutput1to1: one output row from full-width Y, Cb and Cr
// rows at the size of the scaled image. One body, specialised per output
// format through the format's layout traits.
//
// The RGB formats honour the pixel step and row stride the output geometry
// sets for a rotation: unrotated rows (RGB565 step 1, 32-bit step 4) go
// through the row converter, other steps pixel by pixel. Every format reads
// from the column offset, so a window that starts off the alignment grid
// keeps its left edge in all layouts.
#include "jpeg/decoder/blocks/color_ycc.h"
#include "jpeg/decoder/blocks/ycc_rgb_kernels.h"
#include "frame/dec_info.h"

using namespace zv::jpeg;

namespace {

enum class Kind { kRgb565, kRgb32, kPlanar, kSemiPlanar, kYuyv, kNone };

struct Layout {
  Kind kind;
  YccLayout rgb;          // kRgb32: byte order of one pixel
  bool odd_skip;          // luma (RGB565: the whole pixel) from offset + 1 when region x is odd
  uint32_t chroma_step;   // planar and semi-planar: columns per chroma sample
  bool even_rows_only;    // chroma written on even output rows only
  bool canvas_pitch;      // rows advance by the canvas width, not the row stride
  bool cr_first;          // semi-planar: Cr, Cb pairs (NV21)
};

constexpr Layout layout_of(uint32_t format) {
  switch (format) {
    case ZV_COLOR_RGB565: return {Kind::kRgb565, YccLayout::kRgb565, true, 1, false, false, false};
    case ZV_COLOR_ARGB8888: return {Kind::kRgb32, YccLayout::kXrgb, false, 1, false, false, false};
    case ZV_COLOR_RGBA8888: return {Kind::kRgb32, YccLayout::kRgbx, false, 1, false, false, false};
    case ZV_COLOR_BGRA8888: return {Kind::kRgb32, YccLayout::kBgrx, false, 1, false, false, false};
    case ZV_COLOR_YUV420: return {Kind::kPlanar, YccLayout::kRgb, true, 2, true, false, false};
    case ZV_COLOR_YUV422: return {Kind::kPlanar, YccLayout::kRgb, false, 2, false, true, false};
    case ZV_COLOR_YUV440: return {Kind::kPlanar, YccLayout::kRgb, true, 1, true, true, false};
    case ZV_COLOR_YUV444: return {Kind::kPlanar, YccLayout::kRgb, false, 1, false, true, false};
    case ZV_COLOR_YUYV: return {Kind::kYuyv, YccLayout::kRgb, false, 1, false, true, false};
    case ZV_COLOR_NV21: return {Kind::kSemiPlanar, YccLayout::kRgb, true, 2, true, false, true};
    case ZV_COLOR_NV12: return {Kind::kSemiPlanar, YccLayout::kRgb, true, 2, true, false, false};
    default: return {Kind::kNone, YccLayout::kRgb, false, 1, false, false, false};
  }
}

template <uint32_t F>
void write_row(KIVOJ_DecoderInfo* state, const uint8_t* y, const uint8_t* cb, const uint8_t* cr,
               uint32_t n) {
  constexpr Layout L = layout_of(F);
  const uint32_t region_x =
      state->dec_info != nullptr ? static_cast<uint32_t>(state->dec_info->region.x) : 0;
  const uint32_t o = ycc_column_offset(state);
  const uint32_t lo = o + ((L.odd_skip && (region_x & 1u) != 0) ? 1u : 0u);
  const bool even = (state->output_rows_written & 1u) == 0;
  const int64_t pitch = L.canvas_pitch ? static_cast<int64_t>(state->canvas_width)
                                       : static_cast<int64_t>(state->row_stride);
  uint8_t* out = state->output_row;

  if constexpr (L.kind == Kind::kRgb565 || L.kind == Kind::kRgb32) {
    // RGB565 counts its step in pixels, the 32-bit formats in bytes.
    constexpr int64_t kUnit = L.kind == Kind::kRgb565 ? 2 : 1;
    constexpr uint32_t kPlainStep = L.kind == Kind::kRgb565 ? 1 : 4;
    if (state->pixel_step == kPlainStep) {
      uint8_t* const rows_y[1] = {const_cast<uint8_t*>(y + lo)};
      uint8_t* const rows_cb[1] = {const_cast<uint8_t*>(cb + lo)};
      uint8_t* const rows_cr[1] = {const_cast<uint8_t*>(cr + lo)};
      uint8_t* const* const input[3] = {rows_y, rows_cb, rows_cr};
      uint8_t* const output[1] = {out};
      ycc_rgb_of(state).plain[static_cast<int>(L.rgb)](n, input, 0, output, 1);
    } else {
      const int64_t step = kUnit * static_cast<int64_t>(state->pixel_step);
      for (uint32_t i = 0; i < n; ++i) {
        const uint32_t x = lo + i;
        ycc_store_pixel<L.rgb>(advance_output(out, step * i), y[x], ycc_chroma(cb[x], cr[x]));
      }
    }
    state->output_row = advance_output(out, pitch);
  } else if constexpr (L.kind == Kind::kPlanar) {
    copy_samples(out, y + lo, n);
    if (!L.even_rows_only || even) {
      uint8_t* u = state->first_chroma;
      uint8_t* v = state->second_chroma;
      if constexpr (L.chroma_step == 1) {
        copy_samples(u, cb + o, n);
        copy_samples(v, cr + o, n);
      } else {
        const uint32_t pairs = (n + 1) / 2;
        for (uint32_t i = 0; i < pairs; ++i) {
          u[i] = cb[o + 2 * i];
          v[i] = cr[o + 2 * i];
        }
      }
      const int64_t chroma_pitch = L.chroma_step == 1 ? pitch : (pitch + 1) >> 1;
      state->first_chroma = advance_output(u, chroma_pitch);
      state->second_chroma = advance_output(v, chroma_pitch);
    }
    state->output_row = advance_output(out, pitch);
  } else if constexpr (L.kind == Kind::kSemiPlanar) {
    copy_samples(out, y + lo, n);
    if (even) {
      uint8_t* c = state->first_chroma;
      const uint32_t pairs = (n + 1) / 2;
      for (uint32_t i = 0; i < pairs; ++i) {
        const uint32_t x = o + 2 * i;
        c[2 * i] = L.cr_first ? cr[x] : cb[x];
        c[2 * i + 1] = L.cr_first ? cb[x] : cr[x];
      }
      state->first_chroma = advance_output(c, (pitch + 1) & ~static_cast<int64_t>(1));
    }
    state->output_row = advance_output(out, pitch);
  } else if constexpr (L.kind == Kind::kYuyv) {
    for (uint32_t i = 0; i < n; i += 2) {
      const uint32_t x = o + i;
      const uint32_t x1 = i + 1 < n ? x + 1 : x;
      out[2 * i] = y[x];
      out[2 * i + 1] = cb[x];
      out[2 * i + 2] = y[x1];
      out[2 * i + 3] = cr[x];
    }
    state->output_row = advance_output(out, 2 * pitch + 2 * (pitch & 1));
  }
  ++state->output_rows_written;
}

}  // namespace

namespace zv::jpeg {

uint32_t ycc_column_offset(const KIVOJ_DecoderInfo* state) {
  if (state->dec_info == nullptr) return 0;
  return column_align_mask(state->col_align_code) & static_cast<uint32_t>(state->dec_info->region.x);
}

}  // namespace zv::jpeg

void KIVOJ_YcbcrWriteOutput1to1(KIVOJ_DecoderInfo* state, const uint8_t* y, const uint8_t* cb,
                                const uint8_t* cr, uint32_t width) {
  // A layout the output geometry did not place (no plane pointers) is not
  // written.
  const Layout l = layout_of(state->output_format);
  const bool chroma_planes = l.kind == Kind::kPlanar || l.kind == Kind::kSemiPlanar;
  if (state->output_row == nullptr ||
      (chroma_planes && (state->first_chroma == nullptr ||
                         (l.kind == Kind::kPlanar && state->second_chroma == nullptr)))) {
    ++state->output_rows_written;
    return;
  }
  if (!clip_to_written_window(state, &width)) return;
  switch (state->output_format) {
    case ZV_COLOR_RGB565: write_row<ZV_COLOR_RGB565>(state, y, cb, cr, width); break;
    case ZV_COLOR_ARGB8888: write_row<ZV_COLOR_ARGB8888>(state, y, cb, cr, width); break;
    case ZV_COLOR_RGBA8888: write_row<ZV_COLOR_RGBA8888>(state, y, cb, cr, width); break;
    case ZV_COLOR_BGRA8888: write_row<ZV_COLOR_BGRA8888>(state, y, cb, cr, width); break;
    case ZV_COLOR_YUV420: write_row<ZV_COLOR_YUV420>(state, y, cb, cr, width); break;
    case ZV_COLOR_YUV422: write_row<ZV_COLOR_YUV422>(state, y, cb, cr, width); break;
    case ZV_COLOR_YUV440: write_row<ZV_COLOR_YUV440>(state, y, cb, cr, width); break;
    case ZV_COLOR_YUV444: write_row<ZV_COLOR_YUV444>(state, y, cb, cr, width); break;
    case ZV_COLOR_YUYV: write_row<ZV_COLOR_YUYV>(state, y, cb, cr, width); break;
    case ZV_COLOR_NV21: write_row<ZV_COLOR_NV21>(state, y, cb, cr, width); break;
    case ZV_COLOR_NV12: write_row<ZV_COLOR_NV12>(state, y, cb, cr, width); break;
    default: ++state->output_rows_written; break;
  }
}
