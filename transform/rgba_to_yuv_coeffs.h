// Coefficients and per-pixel arithmetic of the RGBA8888-to-YUV conversions
// (see rgba_to_yuv_kernels.h), shared by the scalar and NEON kernels.
#ifndef ZORVI_TRANSFORM_RGBA_TO_YUV_COEFFS_H_
#define ZORVI_TRANSFORM_RGBA_TO_YUV_COEFFS_H_

#include <cstdint>

#include "transform/rgba_to_yuv_kernels.h"

namespace zv::transform {

struct YuvCoeffs {
  int32_t yr, yg, yb;  // luma
  int32_t ur, ug, ub;  // Cb
  int32_t vr, vg, vb;  // Cr
  int32_t round;       // added before the shift
  int32_t shift;
  int32_t y_offset;  // added after the shift
};

template <YuvMatrix M>
inline constexpr YuvCoeffs kYuvCoeffs = {66, 129, 25, -38, -74, 112, 112, -94, -18, 128, 8, 16};
template <>
inline constexpr YuvCoeffs kYuvCoeffs<YuvMatrix::kBt709> = {47,  157,  16,  -25, -85, 110,
                                                            113, -102, -10, 0,   8,   16};
template <>
inline constexpr YuvCoeffs kYuvCoeffs<YuvMatrix::kFull> = {1225, 2404,  467,  -691, -1357, 2048,
                                                           2048, -1715, -333, 0,    12,    0};

template <YuvMatrix M>
inline uint8_t yuv_luma(int32_t r, int32_t g, int32_t b) {
  constexpr YuvCoeffs k = kYuvCoeffs<M>;
  return static_cast<uint8_t>(k.y_offset + ((k.yr * r + k.yg * g + k.yb * b + k.round) >> k.shift));
}

// The shifted chroma sum lies in -128..127: its low byte with the top bit
// flipped is the sum + 128.
template <YuvMatrix M>
inline uint8_t yuv_cb(int32_t r, int32_t g, int32_t b) {
  constexpr YuvCoeffs k = kYuvCoeffs<M>;
  return static_cast<uint8_t>(((k.ur * r + k.ug * g + k.ub * b + k.round) >> k.shift) ^ 0x80);
}

template <YuvMatrix M>
inline uint8_t yuv_cr(int32_t r, int32_t g, int32_t b) {
  constexpr YuvCoeffs k = kYuvCoeffs<M>;
  return static_cast<uint8_t>(((k.vr * r + k.vg * g + k.vb * b + k.round) >> k.shift) ^ 0x80);
}

}  // namespace zv::transform

#endif  // ZORVI_TRANSFORM_RGBA_TO_YUV_COEFFS_H_
