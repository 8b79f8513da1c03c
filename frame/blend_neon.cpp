// NEON alpha-blend row kernels: 16 pixels per step, the scalar twin for the
// rest of the row. Products stay in 16-bit lanes: channel x weight <= 255 x 256.
#include "frame/blend_kernels.h"

#include "platform/neon.h"

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
              "byte zips below widen to 16-bit lanes in little-endian order");

namespace zv::frame {
namespace {

// The lo halves serve pixels 0 to 7, the hi halves pixels 8 to 15. The lanes are 16 bits wide
// because either weight can reach 256.
struct AlphaWeights {
  uint16x8_t base_lo, base_hi;        // 256 - a
  uint16x8_t overlay_lo, overlay_hi;  // a + 1
};

inline uint16x8_t widen_lo(uint8x16_t v) {
  return vreinterpretq_u16_u8(vzipq_u8(v, vdupq_n_u8(0)).val[0]);
}

inline uint16x8_t widen_hi(uint8x16_t v) {
  return vreinterpretq_u16_u8(vzipq_u8(v, vdupq_n_u8(0)).val[1]);
}

// Built once per step and shared by the three channels. Alpha 0 gives weights 256 and 1, which
// return the base unchanged; alpha 255 gives 1 and 256, which return the overlay.
inline AlphaWeights alpha_weights(uint8x16_t alpha) {
  const uint16x8_t a_lo = widen_lo(alpha);
  const uint16x8_t a_hi = widen_hi(alpha);
  const uint16x8_t k256 = vdupq_n_u16(256);
  const uint16x8_t k1 = vdupq_n_u16(1);
  return {vsubq_u16(k256, a_lo), vsubq_u16(k256, a_hi), vaddq_u16(a_lo, k1), vaddq_u16(a_hi, k1)};
}

// Each product is shifted before the sum, because the scalar twin floors its two terms apart. With
// both values 1 and alpha 127 the products are 129 and 128: shifted singly they give 0, summed
// first they would give 1.
inline uint16x8_t blend8(uint16x8_t base, uint16x8_t overlay, uint16x8_t wb, uint16x8_t wo) {
  return vaddq_u16(vshrq_n_u16(vmulq_u16(base, wb), 8), vshrq_n_u16(vmulq_u16(overlay, wo), 8));
}

// Sixteen 8-bit channel values; the sums never exceed 255.
inline uint8x16_t blend16(uint8x16_t base, uint8x16_t overlay, const AlphaWeights& w) {
  const uint16x8_t lo = blend8(widen_lo(base), widen_lo(overlay), w.base_lo, w.overlay_lo);
  const uint16x8_t hi = blend8(widen_hi(base), widen_hi(overlay), w.base_hi, w.overlay_hi);
  return vcombine_u8(vqmovn_u16(lo), vqmovn_u16(hi));
}

}  // namespace

void blend_rgb888_row_neon(const uint8_t* overlay, uint8_t* base, int32_t count) {
  int32_t i = 0;
  for (; i + kBlendVectorPixels <= count; i += kBlendVectorPixels) {
    const uint8x16x4_t o = vld4q_u8(overlay + 4 * i);
    uint8x16x3_t b = vld3q_u8(base + 3 * i);
    const AlphaWeights w = alpha_weights(o.val[3]);
    b.val[0] = blend16(b.val[0], o.val[0], w);
    b.val[1] = blend16(b.val[1], o.val[1], w);
    b.val[2] = blend16(b.val[2], o.val[2], w);
    vst3q_u8(base + 3 * i, b);
  }
  // A count of 37 leaves i at 32, so the scalar twin gets five pixels, from overlay byte 128 and
  // base byte 96.
  blend_rgb888_row_c(overlay + 4 * i, base + 3 * i, count - i);
}

void blend_rgb565_row_neon(const uint8_t* overlay, uint8_t* base, int32_t count) {
  const uint8x16_t top5 = vdupq_n_u8(0xF8);
  const uint8x16_t top6 = vdupq_n_u8(0xFC);
  const uint8x16_t top3 = vdupq_n_u8(0xE0);
  int32_t i = 0;
  for (; i + kBlendVectorPixels <= count; i += kBlendVectorPixels) {
    const uint8x16x3_t o = vld3q_u8(overlay + 3 * i);  // low byte, high byte, alpha
    uint8x16x2_t b = vld2q_u8(base + 2 * i);           // low byte, high byte
    const AlphaWeights w = alpha_weights(o.val[2]);
    // 5-6-5 fields widened by a left shift: high field, middle field, low field.
    const uint8x16_t oh = vandq_u8(o.val[1], top5);
    // The middle field straddles both bytes. For 0x07E0 the high byte gives 0xE0 and the low byte
    // 0x1C, together 0xFC. The mask clears the two low-field bits that the right shift brings
    // along.
    const uint8x16_t om = vandq_u8(vorrq_u8(vshlq_n_u8(o.val[1], 5), vshrq_n_u8(o.val[0], 3)), top6);
    const uint8x16_t ol = vshlq_n_u8(o.val[0], 3);
    const uint8x16_t bh = vandq_u8(b.val[1], top5);
    const uint8x16_t bm = vandq_u8(vorrq_u8(vshlq_n_u8(b.val[1], 5), vshrq_n_u8(b.val[0], 3)), top6);
    const uint8x16_t bl = vshlq_n_u8(b.val[0], 3);
    const uint8x16_t rh = blend16(bh, oh, w);
    const uint8x16_t rm = blend16(bm, om, w);
    const uint8x16_t rl = blend16(bl, ol, w);
    b.val[1] = vorrq_u8(vandq_u8(rh, top5), vshrq_n_u8(rm, 5));
    // A blended middle value can have its two lowest bits set; without the mask the left shift
    // would carry them into bits 4 and 3, over the low field.
    b.val[0] = vorrq_u8(vandq_u8(vshlq_n_u8(rm, 3), top3), vshrq_n_u8(rl, 3));
    vst2q_u8(base + 2 * i, b);
  }
  blend_rgb565_row_c(overlay + 3 * i, base + 2 * i, count - i);
}

}  // namespace zv::frame
