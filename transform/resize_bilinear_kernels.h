// Row kernel of the bilinear resize of 4-byte pixels: destination pixel k
// of a row is, per byte, (wy0 wx0 p00 + wy0 wx1 p01 + wy1 wx0 p10 + wy1 wx1 p11)
// >> 24 with wx1 = x_frac[k], wx0 = 4096 - wx1, wy0 = 4096 - wy1, p0x from
// row r0 and p1x from row r1 at source columns x_index[k] and x_index[k] + 1;
// a column whose index is sw - 2 or more reads only x_index[k] (wx1 = 0).
// The NEON body equals its scalar twin byte for byte, for any count.
#ifndef ZORVI_TRANSFORM_RESIZE_BILINEAR_KERNELS_H_
#define ZORVI_TRANSFORM_RESIZE_BILINEAR_KERNELS_H_

#include <cstdint>

namespace zv::transform {

using BilinearRowRgbaFn = void (*)(const uint8_t* r0, const uint8_t* r1, uint32_t wy1,
                                   const int32_t* x_index, const int32_t* x_frac, int32_t sw,
                                   int32_t count, uint8_t* out);

void bilinear_row_rgba_c(const uint8_t* r0, const uint8_t* r1, uint32_t wy1,
                         const int32_t* x_index, const int32_t* x_frac, int32_t sw, int32_t count,
                         uint8_t* out);
void bilinear_row_rgba_neon(const uint8_t* r0, const uint8_t* r1, uint32_t wy1,
                            const int32_t* x_index, const int32_t* x_frac, int32_t sw,
                            int32_t count, uint8_t* out);

// The one dispatch point; obeys zv::platform::force_scalar().
BilinearRowRgbaFn select_resize_bilinear();

}  // namespace zv::transform

#endif  // ZORVI_TRANSFORM_RESIZE_BILINEAR_KERNELS_H_
