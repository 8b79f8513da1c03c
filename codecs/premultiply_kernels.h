// Row kernel of the PNG transparency rule: each colour byte c of a pixel
// with alpha A becomes ((c*A + 128) + ((c*A + 128) >> 8)) >> 8 (c*A/255
// rounded), the alpha byte is kept; a pixel with A = 0 thus becomes all zero.
// The channel order does not matter as long as alpha is the fourth byte.
// The NEON body equals its scalar twin for any width; src may equal dst.
#ifndef ZORVI_CODECS_PREMULTIPLY_KERNELS_H_
#define ZORVI_CODECS_PREMULTIPLY_KERNELS_H_

#include <cstdint>

namespace zv::codecs {

// src and dst: 4 x width bytes.
using PremultiplyRowFn = void (*)(const uint8_t* src, uint8_t* dst, int32_t width);

void premultiply_rgba_row_c(const uint8_t* src, uint8_t* dst, int32_t width);
void premultiply_rgba_row_neon(const uint8_t* src, uint8_t* dst, int32_t width);

// The one dispatch point; obeys zv::platform::force_scalar().
PremultiplyRowFn select_premultiply_rgba();

}  // namespace zv::codecs

#endif  // ZORVI_CODECS_PREMULTIPLY_KERNELS_H_
