// RGB, CMYK and YCCK colour drivers and their 1:1 writers (see color_rgb.h):
// one driver body per mode, specialised by the colour space's pixel
// conversion.
#include "jpeg/decoder/blocks/color_rgb.h"

#include "frame/dec_info.h"
#include "jpeg/decoder/blocks/color_accumulate.h"
#include "jpeg/decoder/blocks/color_ycc.h"
#include "jpeg/decoder/blocks/resized_writers.h"
#include "jpeg/decoder/blocks/row_layouts.h"

using namespace zv::jpeg;

namespace {

// Serves both as the divisor that scales ink samples by K and as the upper bound of the plain
// clamp.
constexpr int32_t kFullScale = 255;

// R, G, B rows as stored.
struct RgbPixels {
  const uint8_t* r;
  const uint8_t* g;
  const uint8_t* b;
  Rgb operator()(uint32_t x) const { return {r[x], g[x], b[x]}; }
};

// K acts as a brightness factor on the stored samples: 255 leaves a channel unchanged and 0 makes
// it black. The product is formed before the division, so precision is lost only once: C = 200
// with K = 128 gives 25600 / 255 = 100.
struct CmykPixels {
  const uint8_t* c;
  const uint8_t* m;
  const uint8_t* y;
  const uint8_t* k;
  Rgb operator()(uint32_t x) const {
    const int32_t kk = k[x];
    return {c[x] * kk / kFullScale, m[x] * kk / kFullScale, y[x] * kk / kFullScale};
  }
};

struct YcckPixels {
  const uint8_t* y;
  const uint8_t* cb;
  const uint8_t* cr;
  const uint8_t* k;
  const uint8_t* limit;  // range-limit table (valid from -256 on), or null: plain clamping
  int32_t clamp(int32_t v) const {
    // The table is indexed with values that can be negative, so its pointer must allow entries
    // below zero. With the coefficients given in the header and 8-bit samples, the indexes run
    // from -226 (b at Y = 255, Cb = 255) to 481 (b at Y = 0, Cb = 0).
    if (limit != nullptr) return limit[v];
    return v < 0 ? 0 : (v > kFullScale ? kFullScale : v);
  }
  Rgb operator()(uint32_t x) const {
    const int32_t l = y[x], u = cb[x], v = cr[x], kk = k[x];
    // The fixed terms fold the chroma centring and the inversion of Y into one constant. Y = 100
    // with Cr = 128 gives 433 - 100 - 179 = 154, close to 255 - 100.
    const int32_t r = clamp(433 - l - ((kCrToR * v + 8192) >> 14));
    const int32_t g = clamp(120 - l - ((kCbToG * u + kCrToG * v + 16384) >> 15));
    const int32_t b = clamp(481 - l - ((kCbToB * u + 8192) >> 14));
    // Clamping has to come before this scaling, which expects channels of 0 to 255. The shift
    // divides by 256 and not 255, so a full channel with K = 255 comes out as 254, unlike the CMYK
    // formula.
    return {(r * kk) >> 8, (g * kk) >> 8, (b * kk) >> 8};
  }
};

// Pixels from column `first` on.
template <class P>
struct Shifted {
  P p;
  uint32_t first;
  Rgb operator()(uint32_t i) const { return p(first + i); }
};

// Converts each pixel to R, G, B before it is packed, so averaging works on final colours. That is
// why all three colour spaces can share KIVOJ_RGBWriteOutput for resized rows.
template <class P>
struct RgbPack {
  P p;
  uint32_t operator()(uint32_t x) const {
    const Rgb c = p(x);
    return pack_once(static_cast<uint32_t>(c.r), static_cast<uint32_t>(c.g),
                     static_cast<uint32_t>(c.b));
  }
};

bool is_32_bit(uint32_t f) {
  return f == ZV_COLOR_ARGB8888 || f == ZV_COLOR_RGBA8888 || f == ZV_COLOR_BGRA8888;
}
bool is_yuv_pair_format(uint32_t f) {
  return f == ZV_COLOR_YUV420 || f == ZV_COLOR_NV21 || f == ZV_COLOR_NV12;
}

// The 1:1 row of `pixels` from the column offset (plus one column when
// `odd_step` says so for an odd region x).
template <class P>
void write_1to1(KIVOJ_DecoderInfo* state, const P& pixels, uint32_t n, bool (*odd_step)(uint32_t)) {
  const bool odd_x = state->dec_info != nullptr && (state->dec_info->region.x & 1) != 0;
  // The offset and the odd step add up. With alignment code 1 (mask 15) and region x = 21, the
  // offset is 21 AND 15 = 5, and a format accepted by odd_step starts at column 6. Without a
  // dec_info the extra step is never taken.
  const uint32_t first = ycc_column_offset(state) + (odd_x && odd_step(state->output_format) ? 1 : 0);
  const RgbSource<Shifted<P>> src{{pixels, first}};
  write_layout(state, src, n, state->pixel_step);
}

// The colour spaces: their rows, conversion and 1:1 writer.
struct RgbSpace {
  static constexpr int kRows = 3;
  static RgbPixels pixels(const KIVOJ_DecoderInfo*, const uint8_t* const* rows, uint32_t x) {
    return {rows[0] + x, rows[1] + x, rows[2] + x};
  }
  static void write(KIVOJ_DecoderInfo* state, const uint8_t* const* rows, uint32_t x, uint32_t n) {
    KIVOJ_RGBWriteOutput1to1(state, rows[0] + x, rows[1] + x, rows[2] + x, n);
  }
};

struct CmykSpace {
  static constexpr int kRows = 4;
  static CmykPixels pixels(const KIVOJ_DecoderInfo*, const uint8_t* const* rows, uint32_t x) {
    return {rows[0] + x, rows[1] + x, rows[2] + x, rows[3] + x};
  }
  static void write(KIVOJ_DecoderInfo* state, const uint8_t* const* rows, uint32_t x, uint32_t n) {
    KIVOJ_CMYKWriteOutput1to1(state, rows[0] + x, rows[1] + x, rows[2] + x, rows[3] + x, n);
  }
};

struct YcckSpace {
  static constexpr int kRows = 4;
  static YcckPixels pixels(const KIVOJ_DecoderInfo* state, const uint8_t* const* rows, uint32_t x) {
    // A null range-limit pointer is accepted here, since YcckPixels then clamps by comparison.
    return {rows[0] + x, rows[1] + x, rows[2] + x, rows[3] + x, state->range_limit};
  }
  static void write(KIVOJ_DecoderInfo* state, const uint8_t* const* rows, uint32_t x, uint32_t n) {
    KIVOJ_YCCKWriteOutput1to1(state, rows[0] + x, rows[1] + x, rows[2] + x, rows[3] + x, n);
  }
};

// The upsampled rows of the `count` components at the upsampler's current
// row index, or false when any is missing.
bool current_rows(const KIVOJ_DecoderInfo* state, int count, const uint8_t** rows) {
  const KIVOJ_Upsampler* up = state->upsample;
  if (up == nullptr) return false;
  for (int c = 0; c < count; ++c) {
    if (up->color_rows[c] == nullptr) return false;
    // Entries already stored stay in place when a later component is missing, so callers may use
    // the array only after a true result.
    rows[c] = up->color_rows[c][up->group_row_index];
    if (rows[c] == nullptr) return false;
  }
  return true;
}

// Handles at most one source row per call, whatever `rows` says. A row that was available is
// counted even if the reduction was not ready; with missing rows the counter stays put, but the
// pending flag is still cleared.
template <class Space>
void convert_plain(KIVOJ_DecoderInfo* state, uint32_t rows) {
  const uint8_t* r[Space::kRows];
  if (rows >= 1 && current_rows(state, Space::kRows, r)) {
    const uint32_t x = state->span_col_offset;
    const AccumSpan s = written_span(state);
    if (state->same_size != 0) {
      Space::write(state, r, x, state->span_width);
    } else if (reduction_span_ready(state, s)) {
      reduce_row(state, RgbPack<decltype(Space::pixels(state, r, x))>{Space::pixels(state, r, x)},
                 s, PackedFlush{state, KIVOJ_RGBWriteOutput, s.w, false});
    }
    ++state->color_row_counter;
  }
  state->color_pass_pending = 0;
}

template <class Space>
void convert_partial(KIVOJ_DecoderInfo* state, uint32_t rows) {
  const DecInfo* info = state->dec_info;
  const uint8_t* r[Space::kRows];
  if (rows >= 1 && info != nullptr && current_rows(state, Space::kRows, r)) {
    if (state->same_size != 0) {
      const int64_t top = info->region.y;
      const int64_t bottom = top + info->region.height;
      // The window is half-open: y = 40 with height 10 accepts rows 40 to 49. The width test keeps
      // a negative width from turning into a huge unsigned count in the cast below.
      if (top <= state->current_row && state->current_row < bottom && info->region.width > 0) {
        // Passes column 0 because the 1:1 writer adds the aligned column offset itself; adding it
        // here too would shift the row twice. The reduced branch bypasses that writer and must add
        // the offset on its own.
        Space::write(state, r, 0, static_cast<uint32_t>(info->region.width));
      }
    } else {
      // The window's rows begin at its aligned left edge.
      const uint32_t x = state->span_col_offset + ycc_column_offset(state);
      const AccumSpan s = written_span(state);
      if (reduction_span_ready(state, s)) {
        reduce_row(state, RgbPack<decltype(Space::pixels(state, r, x))>{Space::pixels(state, r, x)},
                   s, PackedFlush{state, KIVOJ_RGBWriteOutput, state->output_width, true});
      }
    }
    ++state->color_row_counter;
  }
  state->color_pass_pending = 0;
}

// Leaves the colour row counter alone, unlike the plain and partial drivers.
template <class Space>
void convert_upscale(KIVOJ_DecoderInfo* state, uint32_t rows) {
  const uint8_t* r[Space::kRows];
  const AccumSpan s = written_span(state);
  if (rows >= 1 && span_ready(state, s) && current_rows(state, Space::kRows, r)) {
    const uint32_t x = state->span_col_offset;
    upscale_rows(state, RgbPack<decltype(Space::pixels(state, r, x))>{Space::pixels(state, r, x)},
                 s, PackedFlush{state, KIVOJ_RGBWriteOutput, s.w, false});
  }
  // Cleared on every path, so the same source row is not requested again; upscale_rows has to emit
  // all output rows it can feed within this one call.
  state->color_pass_pending = 0;
}

}  // namespace

void KIVOJ_DoRgbConvert(KIVOJ_DecoderInfo* state, uint8_t** /*output_rows*/, uint32_t rows) {
  convert_plain<RgbSpace>(state, rows);
}
void KIVOJ_DoCMYKToRgb(KIVOJ_DecoderInfo* state, uint8_t** /*output_rows*/, uint32_t rows) {
  convert_plain<CmykSpace>(state, rows);
}
void KIVOJ_DoYCCKToRgb(KIVOJ_DecoderInfo* state, uint8_t** /*output_rows*/, uint32_t rows) {
  convert_plain<YcckSpace>(state, rows);
}

void KIVOJ_DoRgbConvert_Partial(KIVOJ_DecoderInfo* state, uint8_t** /*output_rows*/,
                                uint32_t rows) {
  convert_partial<RgbSpace>(state, rows);
}
void KIVOJ_DoCMYKToRgb_Partial(KIVOJ_DecoderInfo* state, uint8_t** /*output_rows*/,
                               uint32_t rows) {
  convert_partial<CmykSpace>(state, rows);
}
void KIVOJ_DoYCCKToRgb_Partial(KIVOJ_DecoderInfo* state, uint8_t** /*output_rows*/,
                               uint32_t rows) {
  convert_partial<YcckSpace>(state, rows);
}

void KIVOJ_DoRgbUpscaleConvert(KIVOJ_DecoderInfo* state, uint8_t** /*output_rows*/,
                               uint32_t rows) {
  convert_upscale<RgbSpace>(state, rows);
}

namespace zv::jpeg {
void cmyk_upscale_convert(KIVOJ_DecoderInfo* state, uint8_t** /*output_rows*/, uint32_t rows) {
  convert_upscale<CmykSpace>(state, rows);
}
void ycck_upscale_convert(KIVOJ_DecoderInfo* state, uint8_t** /*output_rows*/, uint32_t rows) {
  convert_upscale<YcckSpace>(state, rows);
}
}  // namespace zv::jpeg

void KIVOJ_RGBWriteOutput1to1(KIVOJ_DecoderInfo* state, const uint8_t* r, const uint8_t* g,
                              const uint8_t* b, uint32_t n) {
  // RGB frames take the extra odd column for the 32-bit formats, whereas the CMYK and YCCK writers
  // take it for the YUV ones.
  write_1to1(state, RgbPixels{r, g, b}, n, is_32_bit);
}

void KIVOJ_CMYKWriteOutput1to1(KIVOJ_DecoderInfo* state, const uint8_t* c, const uint8_t* m,
                               const uint8_t* y, const uint8_t* k, uint32_t n) {
  write_1to1(state, CmykPixels{c, m, y, k}, n, is_yuv_pair_format);
}

void KIVOJ_YCCKWriteOutput1to1(KIVOJ_DecoderInfo* state, const uint8_t* y, const uint8_t* cb,
                               const uint8_t* cr, const uint8_t* k, uint32_t n) {
  // Builds the same pixel type as YcckSpace::pixels, with the same limit table, so same-size and
  // resized rows convert a pixel identically.
  write_1to1(state, YcckPixels{y, cb, cr, k, state->range_limit}, n, is_yuv_pair_format);
}
