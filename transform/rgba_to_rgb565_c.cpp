// Scalar row kernel of the RGB565 packing and its dispatch point.
#include "platform/simd_dispatch.h"
#include "transform/rgba_to_rgb565_kernels.h"

namespace zv::transform {

void rgba_to_rgb565_row_c(const uint8_t* src, uint8_t* dst, int32_t width) {
  for (int32_t i = 0; i < width; ++i) {
    const uint8_t* p = src + 4 * static_cast<intptr_t>(i);
    // The masks drop low bits without rounding: R 255, G 128, B 64 give 0xF800 | 0x0400 | 0x0008 =
    // 0xFC08, stored as 08 FC.
    const uint32_t v = (static_cast<uint32_t>(p[0] & 0xF8) << 8) |
                       (static_cast<uint32_t>(p[1] & 0xFC) << 3) | (p[2] >> 3);
    // Storing single bytes fixes the order on any host and needs no aligned dst.
    dst[2 * static_cast<intptr_t>(i)] = static_cast<uint8_t>(v);
    dst[2 * static_cast<intptr_t>(i) + 1] = static_cast<uint8_t>(v >> 8);
  }
}

Rgb565RowFn select_rgba_to_rgb565() {
  return platform::force_scalar() ? rgba_to_rgb565_row_c : rgba_to_rgb565_row_neon;
}

}  // namespace zv::transform
