// Resized-output row writers (see resized_writers.h): the layout body of
// row_layouts.h fed by a sample source (packed Y/Cb/Cr sums, packed R/G/B
// sums, or nearest sampling of full-width rows).
#include "jpeg/decoder/blocks/resized_writers.h"

#include "frame/dec_info.h"
#include "jpeg/decoder/blocks/color_ycc.h"
#include "jpeg/decoder/blocks/row_layouts.h"
#include "jpeg/decoder/blocks/ycc_rgb_kernels.h"

using namespace zv::jpeg;

namespace {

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
  write_layout(state, src, w, rotated_step(state));
}

}  // namespace

void KIVOJ_YcbcrWriteOutput(KIVOJ_DecoderInfo* state, const uint32_t* packed, uint32_t n) {
  write_layout(state, PackedYccSource{packed}, n, rotated_step(state));
}

void KIVOJ_RGBWriteOutput(KIVOJ_DecoderInfo* state, const uint32_t* packed, uint32_t n) {
  const uint32_t f = state->output_format;
  const bool yuv = f == ZV_COLOR_YUV420 || f == ZV_COLOR_NV21 || f == ZV_COLOR_NV12;
  const bool odd_x = state->dec_info != nullptr && (state->dec_info->region.x & 1) != 0;
  const uint32_t first = yuv && odd_x ? 1 : 0;
  const RgbSource<PackedRgbPixels> src{{packed, first, n != 0 ? n - 1 : 0}};
  write_layout(state, src, n, state->pixel_step);
}

void KIVOJ_FastYcbcrWriteOutput(KIVOJ_DecoderInfo* state, const uint8_t* y, const uint8_t* cb,
                                const uint8_t* cr, uint32_t s) {
  nearest(state, y, cb, cr, s);
}

void KIVOJ_FastYcbcrUpscaleWriteOutput(KIVOJ_DecoderInfo* state, const uint8_t* y,
                                       const uint8_t* cb, const uint8_t* cr, uint32_t s) {
  nearest(state, y, cb, cr, s);
}
