// YCbCr-to-RGB row converters: the scalar references (_c), the NEON forms
// (the exported ycc_*_neon of zorvi/kivoj_ycc_rgb.h) and their one dispatch
// point. Both forms give the same bytes for every width.
#ifndef ZORVI_JPEG_DECODER_BLOCKS_YCC_RGB_KERNELS_H_
#define ZORVI_JPEG_DECODER_BLOCKS_YCC_RGB_KERNELS_H_

#include <cstddef>
#include <cstdint>

#include "zorvi/kivoj_ycc_rgb.h"

namespace zv::jpeg {

// Plain and merged 2x1 form: (output_width, input_buf, input_row, output_buf, num_rows).
using YccRowsFn = void (*)(uint32_t output_width, uint8_t* const* const* input_buf,
                           uint32_t input_row, uint8_t* const* output_buf, int32_t num_rows);
// Merged 2x2 form: (output_width, {luma 0, Cb, Cr, luma 1}, two output rows).
using YccH2v2Fn = void (*)(uint32_t output_width, uint8_t* const* const* in, uint8_t* const* out);

// Output layouts, in the order of the kernel tables below.
enum class YccLayout : int { kRgb, kBgr, kRgbx, kBgrx, kXbgr, kXrgb, kRgb565 };
constexpr int kYccLayouts = 7;        // plain family
constexpr int kYccMergedLayouts = 6;  // merged families: no RGB565

// Byte positions of R, G, B and of the 0xFF byte (-1: none) in one pixel.
struct YccPixelOrder {
  int r, g, b, x, bytes;
};
constexpr YccPixelOrder ycc_pixel_order(YccLayout l) {
  switch (l) {
    case YccLayout::kRgb: return {0, 1, 2, -1, 3};
    case YccLayout::kBgr: return {2, 1, 0, -1, 3};
    case YccLayout::kRgbx: return {0, 1, 2, 3, 4};
    case YccLayout::kBgrx: return {2, 1, 0, 3, 4};
    case YccLayout::kXbgr: return {3, 2, 1, 0, 4};
    case YccLayout::kXrgb: return {1, 2, 3, 0, 4};
    case YccLayout::kRgb565: return {-1, -1, -1, -1, 2};
  }
  return {0, 1, 2, -1, 3};
}

// Fixed-point constants: 1.40200 x 2^14, 0.34414 x 2^15, 0.71414 x 2^15,
// 1.77200 x 2^14.
constexpr int32_t kCrToR = 22971;
constexpr int32_t kCbToG = -11277;
constexpr int32_t kCrToG = -23401;
constexpr int32_t kCbToB = 29033;

// Chroma terms of one chroma pair.
struct YccChroma {
  int32_t r, g, b;
};
inline YccChroma ycc_chroma(uint8_t cb, uint8_t cr) {
  const int32_t u = cb - 128;
  const int32_t v = cr - 128;
  return {(kCrToR * v + 8192) >> 14, (kCbToG * u + kCrToG * v + 16384) >> 15,
          (kCbToB * u + 8192) >> 14};
}

inline uint8_t ycc_sat(int32_t v) {
  return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
}

// Writes pixel luma + chroma terms at out (one pixel of layout L).
template <YccLayout L>
inline void ycc_store_pixel(uint8_t* out, int32_t luma, const YccChroma& c) {
  const uint8_t r = ycc_sat(luma + c.r);
  const uint8_t g = ycc_sat(luma + c.g);
  const uint8_t b = ycc_sat(luma + c.b);
  if constexpr (L == YccLayout::kRgb565) {
    const uint16_t p = static_cast<uint16_t>(((r & 0xF8) << 8) | ((g & 0xFC) << 3) | (b >> 3));
    out[0] = static_cast<uint8_t>(p & 0xFF);
    out[1] = static_cast<uint8_t>(p >> 8);
  } else {
    constexpr YccPixelOrder o = ycc_pixel_order(L);
    out[o.r] = r;
    out[o.g] = g;
    out[o.b] = b;
    if constexpr (o.x >= 0) out[o.x] = 0xFF;
  }
}

// Scalar definition of pixels [x0, width) of one row. Merged rows take
// chroma sample x / 2 for pixel x.
template <YccLayout L, bool kMerged>
inline void ycc_row_scalar(uint32_t x0, uint32_t width, const uint8_t* y, const uint8_t* cb,
                           const uint8_t* cr, uint8_t* out) {
  constexpr int kBytes = ycc_pixel_order(L).bytes;
  for (uint32_t x = x0; x < width; ++x) {
    const uint32_t ci = kMerged ? x / 2 : x;
    ycc_store_pixel<L>(out + static_cast<size_t>(x) * kBytes, y[x], ycc_chroma(cb[ci], cr[ci]));
  }
}

// Scalar definition of pixels [x0, width) of two luma rows sharing one
// half-width chroma row.
template <YccLayout L>
inline void ycc_h2v2_scalar(uint32_t x0, uint32_t width, const uint8_t* y0, const uint8_t* y1,
                            const uint8_t* cb, const uint8_t* cr, uint8_t* out0, uint8_t* out1) {
  constexpr int kBytes = ycc_pixel_order(L).bytes;
  for (uint32_t x = x0; x < width; ++x) {
    const YccChroma c = ycc_chroma(cb[x / 2], cr[x / 2]);
    ycc_store_pixel<L>(out0 + static_cast<size_t>(x) * kBytes, y0[x], c);
    ycc_store_pixel<L>(out1 + static_cast<size_t>(x) * kBytes, y1[x], c);
  }
}

// One converter family set: tables indexed by YccLayout.
struct YccRgbKernels {
  YccRowsFn plain[kYccLayouts];
  YccRowsFn h2v1[kYccMergedLayouts];
  YccH2v2Fn h2v2[kYccMergedLayouts];
};

// The scalar and the NEON sets.
const YccRgbKernels& ycc_rgb_kernels_c();
const YccRgbKernels& ycc_rgb_kernels_neon();

// The set for this process (scalar when force-scalar is on): chosen at set-up.
const YccRgbKernels& select_ycc_rgb();

}  // namespace zv::jpeg

#endif  // ZORVI_JPEG_DECODER_BLOCKS_YCC_RGB_KERNELS_H_
