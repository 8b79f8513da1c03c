// Row kernel of the RGBA8888-to-RGB565 packing: pixel value
// (R & 0xF8) << 8 | (G & 0xFC) << 3 | B >> 3, stored low byte first; alpha
// is ignored. The NEON body equals its scalar twin for any width.
#ifndef ZORVI_TRANSFORM_RGBA_TO_RGB565_KERNELS_H_
#define ZORVI_TRANSFORM_RGBA_TO_RGB565_KERNELS_H_

#include <cstdint>

namespace zv::transform {

// src: 4 x width bytes; dst: 2 x width bytes.
using Rgb565RowFn = void (*)(const uint8_t* src, uint8_t* dst, int32_t width);

void rgba_to_rgb565_row_c(const uint8_t* src, uint8_t* dst, int32_t width);
void rgba_to_rgb565_row_neon(const uint8_t* src, uint8_t* dst, int32_t width);

// The one dispatch point; obeys zv::platform::force_scalar().
Rgb565RowFn select_rgba_to_rgb565();

}  // namespace zv::transform

#endif  // ZORVI_TRANSFORM_RGBA_TO_RGB565_KERNELS_H_
