// Row kernel of the area-sampling resize of 4-byte pixels: destination pixel
// k is the byte-wise sum of the quarters (b >> 2) of the source pixels
// x1[k] and x2[k] of the upper row r1 and of the lower row r2. The NEON body
// equals its scalar twin byte for byte, for any count.
#ifndef ZORVI_TRANSFORM_RESIZE_AREA_KERNELS_H_
#define ZORVI_TRANSFORM_RESIZE_AREA_KERNELS_H_

#include <cstdint>

namespace zv::transform {

using AreaRowRgbaFn = void (*)(const uint8_t* r1, const uint8_t* r2, uint8_t* dst,
                               const uint32_t* x1, const uint32_t* x2, int32_t count);

void area_row_rgba_c(const uint8_t* r1, const uint8_t* r2, uint8_t* dst, const uint32_t* x1,
                     const uint32_t* x2, int32_t count);
void area_row_rgba_neon(const uint8_t* r1, const uint8_t* r2, uint8_t* dst, const uint32_t* x1,
                        const uint32_t* x2, int32_t count);

// The one dispatch point; obeys zv::platform::force_scalar().
AreaRowRgbaFn select_resize_area();

}  // namespace zv::transform

#endif  // ZORVI_TRANSFORM_RESIZE_AREA_KERNELS_H_
