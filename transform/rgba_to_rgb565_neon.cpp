// NEON row kernel of the RGB565 packing: eight pixels per step. The pixel
// read as two 16-bit words is (R | G << 8, B | A << 8); vuzpq_u16 separates
// the words, shifts and masks build the value in 16-bit lanes. The rest of
// the row goes through the scalar twin.
#include "platform/neon.h"
#include "transform/rgba_to_rgb565_kernels.h"

namespace zv::transform {

void rgba_to_rgb565_row_neon(const uint8_t* src, uint8_t* dst, int32_t width) {
  const uint16x8_t red_mask = vdupq_n_u16(0xF800);
  const uint16x8_t green_mask = vdupq_n_u16(0x07E0);
  const uint16x8_t blue_mask = vdupq_n_u16(0x00FF);
  int32_t i = 0;
  for (; i + 8 <= width; i += 8) {
    const uint8_t* p = src + 4 * static_cast<intptr_t>(i);
    const uint16x8x2_t w =
        vuzpq_u16(vreinterpretq_u16_u8(vld1q_u8(p)), vreinterpretq_u16_u8(vld1q_u8(p + 16)));
    const uint16x8_t rg = w.val[0];
    const uint16x8_t red = vandq_u16(vshlq_n_u16(rg, 8), red_mask);      // R & 0xF8 at bits 15..11
    const uint16x8_t green = vandq_u16(vshrq_n_u16(rg, 5), green_mask);  // G & 0xFC at bits 10..5
    const uint16x8_t blue = vshrq_n_u16(vandq_u16(w.val[1], blue_mask), 3);
    vst1q_u8(dst + 2 * static_cast<intptr_t>(i),
             vreinterpretq_u8_u16(vorrq_u16(vorrq_u16(red, green), blue)));
  }
  rgba_to_rgb565_row_c(src + 4 * static_cast<intptr_t>(i), dst + 2 * static_cast<intptr_t>(i),
                       width - i);
}

}  // namespace zv::transform
