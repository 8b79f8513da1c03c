// NEON row kernel of the premultiplication: four pixels per vector. The
// alpha byte of each pixel is spread over its four bytes by a 32-bit
// multiply, bytes are widened by zipping with zero, and the high bytes of
// v + (v >> 8) are the results. The rest of the row goes through the scalar
// twin. Runs of eight opaque pixels are left alone (or copied).
#include "codecs/premultiply_kernels.h"
#include "platform/neon.h"

namespace zv::codecs {
namespace {

inline uint8x16_t premultiply4(uint8x16_t p, uint32x4_t spread, uint16x8_t half,
                               uint8x16_t alpha_lanes) {
  const uint8x16_t zero = vdupq_n_u8(0);
  const uint8x16_t a =
      vreinterpretq_u8_u32(vmulq_u32(vshrq_n_u32(vreinterpretq_u32_u8(p), 24), spread));
  const uint8x16x2_t pw = vzipq_u8(p, zero);
  const uint8x16x2_t aw = vzipq_u8(a, zero);
  uint16x8_t lo = vmlaq_u16(half, vreinterpretq_u16_u8(pw.val[0]), vreinterpretq_u16_u8(aw.val[0]));
  uint16x8_t hi = vmlaq_u16(half, vreinterpretq_u16_u8(pw.val[1]), vreinterpretq_u16_u8(aw.val[1]));
  lo = vaddq_u16(lo, vshrq_n_u16(lo, 8));
  hi = vaddq_u16(hi, vshrq_n_u16(hi, 8));
  const uint8x16_t r = vuzpq_u8(vreinterpretq_u8_u16(lo), vreinterpretq_u8_u16(hi)).val[1];
  return vbslq_u8(alpha_lanes, p, r);
}

}  // namespace

void premultiply_rgba_row_neon(const uint8_t* src, uint8_t* dst, int32_t width) {
  const uint32x4_t spread = vdupq_n_u32(0x01010101u);
  const uint16x8_t half = vdupq_n_u16(128);
  const uint8x16_t alpha_lanes = vreinterpretq_u8_u32(vdupq_n_u32(0xFF000000u));
  int32_t i = 0;
  for (; i + 8 <= width; i += 8) {
    const uint8_t* s = src + 4 * static_cast<intptr_t>(i);
    uint8_t* d = dst + 4 * static_cast<intptr_t>(i);
    const uint8x16_t p0 = vld1q_u8(s);
    const uint8x16_t p1 = vld1q_u8(s + 16);
    // Eight opaque pixels stay as they are.
    const uint8x16_t missing = vbicq_u8(alpha_lanes, vandq_u8(p0, p1));
    const uint64x2_t m = vreinterpretq_u64_u8(missing);
    if ((vgetq_lane_u64(m, 0) | vgetq_lane_u64(m, 1)) == 0) {
      if (d != s) {
        vst1q_u8(d, p0);
        vst1q_u8(d + 16, p1);
      }
      continue;
    }
    vst1q_u8(d, premultiply4(p0, spread, half, alpha_lanes));
    vst1q_u8(d + 16, premultiply4(p1, spread, half, alpha_lanes));
  }
  premultiply_rgba_row_c(src + 4 * static_cast<intptr_t>(i), dst + 4 * static_cast<intptr_t>(i),
                         width - i);
}

}  // namespace zv::codecs
