// NEON row kernel of the bilinear resize of 4-byte pixels (see
// resize_bilinear_kernels.h): two pixels per step, each blended across its
// two columns in 32-bit lanes (wx0 p0 + wx1 p1 fits 20 bits) and then across
// the rows (the sum fits 32 bits), which is the scalar sum regrouped.
// Columns from the first edge column on go to the scalar twin.
#include <cstddef>

#include "platform/neon.h"
#include "transform/resize_bilinear_kernels.h"

namespace zv::transform {

void bilinear_row_rgba_neon(const uint8_t* r0, const uint8_t* r1, uint32_t wy1,
                            const int32_t* x_index, const int32_t* x_frac, int32_t sw,
                            int32_t count, uint8_t* out) {
  constexpr uint16_t kOne = 4096;
  const uint32x4_t vy0 = vdupq_n_u32(kOne - wy1);
  const uint32x4_t vy1 = vdupq_n_u32(wy1);
  int32_t i = 0;
  // Inner columns read x0 and x0 + 1 (8 bytes); indices never decrease.
  for (; i + 1 < count && x_index[i + 1] < sw - 2; i += 2) {
    const size_t xa = static_cast<size_t>(x_index[i]) * 4;
    const size_t xb = static_cast<size_t>(x_index[i + 1]) * 4;
    const uint8x16_t top = vcombine_u8(vld1_u8(r0 + xa), vld1_u8(r0 + xb));
    const uint8x16_t bot = vcombine_u8(vld1_u8(r1 + xa), vld1_u8(r1 + xb));
    const uint16_t fa = static_cast<uint16_t>(x_frac[i]);
    const uint16_t fb = static_cast<uint16_t>(x_frac[i + 1]);
    const uint16x4_t wa0 = vdup_n_u16(kOne - fa);
    const uint16x4_t wa1 = vdup_n_u16(fa);
    const uint16x4_t wb0 = vdup_n_u16(kOne - fb);
    const uint16x4_t wb1 = vdup_n_u16(fb);
    const uint16x8_t ta = vmovl_u8(vget_low_u8(top));
    const uint16x8_t tb = vmovl_u8(vget_high_u8(top));
    const uint16x8_t ba = vmovl_u8(vget_low_u8(bot));
    const uint16x8_t bb = vmovl_u8(vget_high_u8(bot));
    const uint32x4_t hta = vmlal_u16(vmull_u16(vget_low_u16(ta), wa0), vget_high_u16(ta), wa1);
    const uint32x4_t htb = vmlal_u16(vmull_u16(vget_low_u16(tb), wb0), vget_high_u16(tb), wb1);
    const uint32x4_t hba = vmlal_u16(vmull_u16(vget_low_u16(ba), wa0), vget_high_u16(ba), wa1);
    const uint32x4_t hbb = vmlal_u16(vmull_u16(vget_low_u16(bb), wb0), vget_high_u16(bb), wb1);
    const uint32x4_t va = vshrq_n_u32(vmlaq_u32(vmulq_u32(hta, vy0), hba, vy1), 24);
    const uint32x4_t vb = vshrq_n_u32(vmlaq_u32(vmulq_u32(htb, vy0), hbb, vy1), 24);
    vst1_u8(out + static_cast<size_t>(i) * 4, vmovn_u16(vcombine_u16(vmovn_u32(va), vmovn_u32(vb))));
  }
  bilinear_row_rgba_c(r0, r1, wy1, x_index + i, x_frac + i, sw, count - i,
                      out + static_cast<size_t>(i) * 4);
}

}  // namespace zv::transform
