// 128-bit NEON building blocks of the IDCT kernels: eight 16-bit lanes
// widened to two 32-bit halves, wrapping arithmetic on the halves, narrowing,
// the 8x8 transpose and 8-byte row stores. Only q-register forms, which map to
// single SSE instructions through SIMDe.
#ifndef ZORVI_JPEG_DECODER_BLOCKS_IDCT_NEON_OPS_H_
#define ZORVI_JPEG_DECODER_BLOCKS_IDCT_NEON_OPS_H_

#include <cstdint>
#include <cstring>

#include "platform/neon.h"

namespace zv::jpeg::neon {

// Eight lanes in 32 bits: lo holds lanes 0..3, hi lanes 4..7.
struct W8 {
  int32x4_t lo, hi;
};

inline W8 widen(int16x8_t v) {
  const int16x8x2_t z = vzipq_s16(v, vshrq_n_s16(v, 15));
  return {vreinterpretq_s32_s16(z.val[0]), vreinterpretq_s32_s16(z.val[1])};
}
inline W8 add(W8 a, W8 b) { return {vaddq_s32(a.lo, b.lo), vaddq_s32(a.hi, b.hi)}; }
inline W8 sub(W8 a, W8 b) { return {vsubq_s32(a.lo, b.lo), vsubq_s32(a.hi, b.hi)}; }
inline W8 mul(W8 a, int32x4_t k) { return {vmulq_s32(a.lo, k), vmulq_s32(a.hi, k)}; }
inline W8 add_bias(W8 a, int32x4_t b) { return {vaddq_s32(a.lo, b), vaddq_s32(a.hi, b)}; }
// The same operations on one 32-bit half.
inline int32x4_t add(int32x4_t a, int32x4_t b) { return vaddq_s32(a, b); }
inline int32x4_t sub(int32x4_t a, int32x4_t b) { return vsubq_s32(a, b); }
inline int32x4_t mul(int32x4_t a, int32x4_t k) { return vmulq_s32(a, k); }
inline int32x4_t add_bias(int32x4_t a, int32x4_t b) { return vaddq_s32(a, b); }
template <int N>
inline int32x4_t shl(int32x4_t a) {
  return vshlq_n_s32(a, N);
}
inline int32x4_t widen_lo(int16x8_t v) {
  return vreinterpretq_s32_s16(vzipq_s16(v, vshrq_n_s16(v, 15)).val[0]);
}
inline int32x4_t widen_hi(int16x8_t v) {
  return vreinterpretq_s32_s16(vzipq_s16(v, vshrq_n_s16(v, 15)).val[1]);
}

template <int N>
inline W8 shl(W8 a) {
  return {vshlq_n_s32(a.lo, N), vshlq_n_s32(a.hi, N)};
}
// Widens a 16-bit vector straight into the 32-bit value v << N.
template <int N>
inline W8 widen_shl(int16x8_t v) {
  return shl<N>(widen(v));
}

// Low 16 bits of (a >> N) per lane: the high halves of a << (16 - N).
template <int N>
inline int16x8_t narrow_shr(W8 a) {
  const int16x8x2_t u = vuzpq_s16(vreinterpretq_s16_s32(vshlq_n_s32(a.lo, 16 - N)),
                                  vreinterpretq_s16_s32(vshlq_n_s32(a.hi, 16 - N)));
  return u.val[1];
}
// a >> 16 per lane (exact: every 32-bit value fits after the shift).
inline int16x8_t high16(W8 a) {
  return vuzpq_s16(vreinterpretq_s16_s32(a.lo), vreinterpretq_s16_s32(a.hi)).val[1];
}

inline int16x8_t clamp_0_255(int16x8_t v) {
  return vminq_s16(vmaxq_s16(v, vdupq_n_s16(0)), vdupq_n_s16(255));
}

// In-place transpose of eight rows of eight 16-bit lanes.
inline void transpose8(int16x8_t v[8]) {
  for (int round = 0; round < 3; ++round) {
    int16x8_t t[8];
    for (int i = 0; i < 4; ++i) {
      const int16x8x2_t z = vzipq_s16(v[i], v[i + 4]);
      t[2 * i] = z.val[0];
      t[2 * i + 1] = z.val[1];
    }
    for (int i = 0; i < 8; ++i) v[i] = t[i];
  }
}

// Packs two vectors of 0..255 values into bytes: a in 0..7, b in 8..15.
inline uint8x16_t pack_u8(int16x8_t a, int16x8_t b) {
  return vuzpq_u8(vreinterpretq_u8_s16(a), vreinterpretq_u8_s16(b)).val[0];
}

// Unaligned stores of one 8-, 4- or 2-byte lane of v.
template <int Lane>
inline void store8(uint8_t* dst, uint8x16_t v) {
  const uint64_t bits = vgetq_lane_u64(vreinterpretq_u64_u8(v), Lane);
  std::memcpy(dst, &bits, 8);
}
template <int Lane>
inline void store4(uint8_t* dst, uint8x16_t v) {
  const uint32_t bits = vgetq_lane_u32(vreinterpretq_u32_u8(v), Lane);
  std::memcpy(dst, &bits, 4);
}
template <int Lane>
inline void store2(uint8_t* dst, uint8x16_t v) {
  const uint16_t bits = vgetq_lane_u16(vreinterpretq_u16_u8(v), Lane);
  std::memcpy(dst, &bits, 2);
}

// Writes an 8x8 block given by columns (v[c] holds column c of rows 0..7,
// values 0..255) as eight rows of eight bytes. Clobbers v.
inline void store_columns_8x8(int16x8_t v[8], uint8_t** output_buf, uint32_t output_col) {
  transpose8(v);
  for (int r = 0; r < 8; r += 2) {
    const uint8x16_t rows = pack_u8(v[r], v[r + 1]);
    store8<0>(output_buf[r] + output_col, rows);
    store8<1>(output_buf[r + 1] + output_col, rows);
  }
}

}  // namespace zv::jpeg::neon

#endif  // ZORVI_JPEG_DECODER_BLOCKS_IDCT_NEON_OPS_H_
