// Resized-output row writers (see resized_writers.h): one layout body per
// output format, fed by a sample source (packed Y/Cb/Cr sums, packed R/G/B
// sums, or nearest sampling of full-width rows).
//
// The 32-bit formats honour the pixel step (in bytes) and the row stride of
// the output geometry, as RGB565 does, so a rotated placement stays inside
// the caller's buffer.
#include "jpeg/decoder/blocks/resized_writers.h"

#include "frame/dec_info.h"
#include "jpeg/decoder/blocks/color_ycc.h"
#include "jpeg/decoder/blocks/ycc_rgb_kernels.h"

using namespace zv::jpeg;

namespace {

constexpr int kRgb32Bytes = 4;

// A packed four-sample sum word: its three means.
inline uint8_t high_mean(uint32_t w) { return static_cast<uint8_t>((w >> 22) & 0xFF); }
inline uint8_t mid_mean(uint32_t w) { return static_cast<uint8_t>((w >> 12) & 0xFF); }
inline uint8_t low_mean(uint32_t w) { return static_cast<uint8_t>((w >> 2) & 0xFF); }

struct Ycc {
  uint8_t y, cb, cr;
};

// Full-range RGB to YCbCr; the results always lie in 0..255.
inline Ycc rgb_to_ycc(int32_t r, int32_t g, int32_t b) {
  return {static_cast<uint8_t>((1225 * r + 2404 * g + 467 * b) >> 12),
          static_cast<uint8_t>(((-691 * r - 1357 * g + 2048 * b) >> 12) + 128),
          static_cast<uint8_t>(((2048 * r - 1715 * g - 333 * b) >> 12) + 128)};
}

// Sources: samples of output pixel i, the colour pixel it stores, and the
// chroma of pixel pair j.
struct PackedYccSource {
  const uint32_t* row;
  Ycc ycc(uint32_t i) const { return {high_mean(row[i]), mid_mean(row[i]), low_mean(row[i])}; }
  template <YccLayout L>
  void store(uint8_t* out, uint32_t i) const {
    const Ycc p = ycc(i);
    ycc_store_pixel<L>(out, p.y, ycc_chroma(p.cb, p.cr));
  }
  Ycc pair(uint32_t j) const { return ycc(2 * j); }
};

struct PackedRgbSource {
  const uint32_t* row;
  uint32_t first;  // entry of pixel 0
  uint32_t last;   // last entry that may be read
  uint32_t entry(uint32_t i) const { return first + i < last ? row[first + i] : row[last]; }
  Ycc ycc(uint32_t i) const {
    const uint32_t w = entry(i);
    return rgb_to_ycc(high_mean(w), mid_mean(w), low_mean(w));
  }
  template <YccLayout L>
  void store(uint8_t* out, uint32_t i) const {
    const uint32_t w = entry(i);
    // Luma 0 and the chroma terms set to R, G, B store the RGB pixel.
    ycc_store_pixel<L>(out, 0, YccChroma{high_mean(w), mid_mean(w), low_mean(w)});
  }
  Ycc pair(uint32_t j) const { return ycc(2 * j); }
};

struct NearestSource {
  const uint8_t* y;
  const uint8_t* cb;
  const uint8_t* cr;
  uint64_t s;         // source width
  uint64_t w;         // written width
  uint64_t chroma_w;  // chroma samples per output row of the subsampled formats
  uint32_t at(uint64_t k, uint64_t width) const {
    return static_cast<uint32_t>((s / 2 + k * s) / width);
  }
  Ycc ycc(uint32_t i) const {
    const uint32_t x = at(i, w);
    return {y[x], cb[x], cr[x]};
  }
  template <YccLayout L>
  void store(uint8_t* out, uint32_t i) const {
    const uint32_t x = at(i, w);
    ycc_store_pixel<L>(out, y[x], ycc_chroma(cb[x], cr[x]));
  }
  Ycc pair(uint32_t j) const {
    const uint32_t x = at(j, chroma_w);
    return {0, cb[x], cr[x]};
  }
};

enum class Kind { kRgb565, kRgb32, kPlanar420, kPlanar422, kPlanar444, kYuyv, kSemiPlanar, kNone };

struct Format {
  Kind kind;
  YccLayout layout;
  bool cr_first;  // semi-planar: Cr, Cb pairs (NV21)
};

constexpr Format format_of(uint32_t code) {
  switch (code) {
    case ZV_COLOR_RGB565: return {Kind::kRgb565, YccLayout::kRgb565, false};
    case ZV_COLOR_RGBA8888: return {Kind::kRgb32, YccLayout::kRgbx, false};
    case ZV_COLOR_BGRA8888: return {Kind::kRgb32, YccLayout::kBgrx, false};
    case ZV_COLOR_YUV420: return {Kind::kPlanar420, YccLayout::kRgb, false};
    case ZV_COLOR_YUV422: return {Kind::kPlanar422, YccLayout::kRgb, false};
    case ZV_COLOR_YUV444: return {Kind::kPlanar444, YccLayout::kRgb, false};
    case ZV_COLOR_YUYV: return {Kind::kYuyv, YccLayout::kRgb, false};
    case ZV_COLOR_NV21: return {Kind::kSemiPlanar, YccLayout::kRgb, true};
    case ZV_COLOR_NV12: return {Kind::kSemiPlanar, YccLayout::kRgb, false};
    default: return {Kind::kNone, YccLayout::kRgb, false};
  }
}

// One row of n pixels in format F from `src`. `step565` is the RGB565 pixel
// step in pixels.
template <uint32_t F, class Src>
void write_row(KIVOJ_DecoderInfo* state, const Src& src, uint32_t n, int64_t step565) {
  constexpr Format kF = format_of(F);
  const bool even = (state->output_rows_written & 1u) == 0;
  const int64_t stride = state->row_stride;
  const int64_t canvas = state->canvas_width;
  uint8_t* out = state->output_row;
  const uint32_t pairs = (n + 1) / 2;
  if constexpr (kF.kind == Kind::kRgb565) {
    for (uint32_t i = 0; i < n; ++i) {
      src.template store<YccLayout::kRgb565>(advance_output(out, 2 * step565 * i), i);
    }
    state->output_row = advance_output(out, stride);
  } else if constexpr (kF.kind == Kind::kRgb32) {
    const int64_t step = state->pixel_step != 0 ? state->pixel_step : kRgb32Bytes;
    for (uint32_t i = 0; i < n; ++i)
      src.template store<kF.layout>(advance_output(out, step * i), i);
    state->output_row = advance_output(out, stride);
  } else if constexpr (kF.kind == Kind::kPlanar420 || kF.kind == Kind::kPlanar422) {
    for (uint32_t i = 0; i < n; ++i) out[i] = src.ycc(i).y;
    constexpr bool k420 = kF.kind == Kind::kPlanar420;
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
  } else if constexpr (kF.kind == Kind::kPlanar444) {
    uint8_t* u = state->first_chroma;
    uint8_t* v = state->second_chroma;
    for (uint32_t i = 0; i < n; ++i) {
      const Ycc p = src.ycc(i);
      out[i] = p.y;
      u[i] = p.cb;
      v[i] = p.cr;
    }
    state->output_row = advance_output(out, canvas);
    state->first_chroma = advance_output(u, canvas);
    state->second_chroma = advance_output(v, canvas);
  } else if constexpr (kF.kind == Kind::kYuyv) {
    for (uint32_t j = 0; j < pairs; ++j) {
      const uint32_t i = 2 * j;
      const Ycc c = src.pair(j);
      out[4 * j] = src.ycc(i).y;
      out[4 * j + 1] = c.cb;
      out[4 * j + 2] = src.ycc(i + 1 < n ? i + 1 : i).y;
      out[4 * j + 3] = c.cr;
    }
    state->output_row = advance_output(out, 2 * canvas + 2 * (canvas & 1));
  } else if constexpr (kF.kind == Kind::kSemiPlanar) {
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

// The row in the state's format, when `handled` admits it.
template <class Src>
void dispatch(KIVOJ_DecoderInfo* state, const Src& src, uint32_t n, int64_t step565,
              bool (*handled)(uint32_t)) {
  const uint32_t f = state->output_format == ZV_COLOR_RGB565_ALT ? uint32_t{ZV_COLOR_RGB565}
                                                                  : state->output_format;
  if (!handled(state->output_format)) {
    ++state->output_rows_written;
    return;
  }
  if (!clip_to_written_window(state, &n)) return;
  switch (f) {
    case ZV_COLOR_RGB565: write_row<ZV_COLOR_RGB565>(state, src, n, step565); break;
    case ZV_COLOR_RGBA8888: write_row<ZV_COLOR_RGBA8888>(state, src, n, step565); break;
    case ZV_COLOR_BGRA8888: write_row<ZV_COLOR_BGRA8888>(state, src, n, step565); break;
    case ZV_COLOR_YUV420: write_row<ZV_COLOR_YUV420>(state, src, n, step565); break;
    case ZV_COLOR_YUV422: write_row<ZV_COLOR_YUV422>(state, src, n, step565); break;
    case ZV_COLOR_YUV444: write_row<ZV_COLOR_YUV444>(state, src, n, step565); break;
    case ZV_COLOR_YUYV: write_row<ZV_COLOR_YUYV>(state, src, n, step565); break;
    case ZV_COLOR_NV21: write_row<ZV_COLOR_NV21>(state, src, n, step565); break;
    case ZV_COLOR_NV12: write_row<ZV_COLOR_NV12>(state, src, n, step565); break;
    default: ++state->output_rows_written; break;
  }
}

bool ycc_handles(uint32_t f) {
  return f == ZV_COLOR_RGB565 || f == ZV_COLOR_YUV420 || f == ZV_COLOR_YUV422 || f == ZV_COLOR_RGBA8888 ||
         f == ZV_COLOR_BGRA8888 || f == ZV_COLOR_YUV444 || f == ZV_COLOR_YUYV || f == ZV_COLOR_NV21 || f == ZV_COLOR_NV12;
}

bool rgb_handles(uint32_t f) {
  return f == ZV_COLOR_RGB565 || f == ZV_COLOR_RGB565_ALT || f == ZV_COLOR_YUV420 || f == ZV_COLOR_RGBA8888 ||
         f == ZV_COLOR_BGRA8888 || f == ZV_COLOR_NV21 || f == ZV_COLOR_NV12;
}

bool nearest_handles(uint32_t f) {
  return f == ZV_COLOR_RGB565 || f == ZV_COLOR_YUV420 || f == ZV_COLOR_YUV422 || f == ZV_COLOR_RGBA8888 ||
         f == ZV_COLOR_BGRA8888 || f == ZV_COLOR_NV21 || f == ZV_COLOR_NV12;
}

// RGB565 steps by the pixel step only when rotated (the packed YCbCr and the
// nearest writers).
int64_t rotated_step(const KIVOJ_DecoderInfo* state) {
  return state->rotation != 0 ? state->pixel_step : 1;
}

void nearest(KIVOJ_DecoderInfo* state, const uint8_t* y, const uint8_t* cb, const uint8_t* cr,
             uint32_t s) {
  const uint32_t w = state->written_width;
  if (s == 0 || w == 0) {
    ++state->output_rows_written;
    return;
  }
  const NearestSource src{y, cb, cr, s, w, (uint64_t{w} + 1) >> 1};
  dispatch(state, src, w, rotated_step(state), nearest_handles);
}

}  // namespace

void KIVOJ_YcbcrWriteOutput(KIVOJ_DecoderInfo* state, const uint32_t* packed, uint32_t n) {
  dispatch(state, PackedYccSource{packed}, n, rotated_step(state), ycc_handles);
}

void KIVOJ_RGBWriteOutput(KIVOJ_DecoderInfo* state, const uint32_t* packed, uint32_t n) {
  const uint32_t f = state->output_format;
  const bool yuv = f == ZV_COLOR_YUV420 || f == ZV_COLOR_NV21 || f == ZV_COLOR_NV12;
  const bool odd_x = state->dec_info != nullptr && (state->dec_info->region.x & 1) != 0;
  const uint32_t first = yuv && odd_x ? 1 : 0;
  const PackedRgbSource src{packed, first, n != 0 ? n - 1 : 0};
  dispatch(state, src, n, state->pixel_step, rgb_handles);
}

void KIVOJ_FastYcbcrWriteOutput(KIVOJ_DecoderInfo* state, const uint8_t* y, const uint8_t* cb,
                                const uint8_t* cr, uint32_t s) {
  nearest(state, y, cb, cr, s);
}

void KIVOJ_FastYcbcrUpscaleWriteOutput(KIVOJ_DecoderInfo* state, const uint8_t* y,
                                       const uint8_t* cb, const uint8_t* cr, uint32_t s) {
  nearest(state, y, cb, cr, s);
}
