// NEON forms of the fast-writer row kernels, in 128-bit registers. Samples
// are widened by zipping with zero, pixels are formed and clamped in 16-bit
// lanes, and the last partial step takes the scalar definition.
//
// Chroma terms: R' = (2v x 22971 + 2^15) >> 16 by vqrdmulh, which equals
// (v x 22971 + 2^13) >> 14 (|2v| <= 256, so never saturating); B' alike;
// G' sums two products in 32-bit lanes on the rounding bias and narrows with
// a saturating shift (never saturating: |G'| < 184), (x + 2^14) >> 15.
#include "jpeg/decoder/blocks/fast_writer_kernels.h"
#include "platform/neon.h"

namespace zv::jpeg {
namespace {

struct Terms8 {
  int16x8_t r, g, b;
};

struct Widened {
  int16x8_t lo, hi;
};

inline Widened widen(uint8x16_t v) {
  const uint8x16x2_t z = vzipq_u8(v, vdupq_n_u8(0));
  return {vreinterpretq_s16_u8(z.val[0]), vreinterpretq_s16_u8(z.val[1])};
}

// Terms of 8 chroma pairs, given as u = Cb - 128 and v = Cr - 128.
inline Terms8 terms8(int16x8_t u, int16x8_t v) {
  const int16x8_t k_r = vdupq_n_s16(static_cast<int16_t>(kCrToR));
  const int16x8_t k_b = vdupq_n_s16(static_cast<int16_t>(kCbToB));
  const int16x8_t k_gu = vdupq_n_s16(static_cast<int16_t>(kCbToG));
  const int16x8_t k_gv = vdupq_n_s16(static_cast<int16_t>(kCrToG));
  const int32x4_t round = vdupq_n_s32(1 << 14);
  int32x4_t g_lo = vmlal_s16(round, vget_low_s16(u), vget_low_s16(k_gu));
  g_lo = vmlal_s16(g_lo, vget_low_s16(v), vget_low_s16(k_gv));
  int32x4_t g_hi = vmlal_s16(round, vget_high_s16(u), vget_high_s16(k_gu));
  g_hi = vmlal_s16(g_hi, vget_high_s16(v), vget_high_s16(k_gv));
  return {vqrdmulhq_s16(vaddq_s16(v, v), k_r),
          vcombine_s16(vqshrn_n_s32(g_lo, 15), vqshrn_n_s32(g_hi, 15)),
          vqrdmulhq_s16(vaddq_s16(u, u), k_b)};
}

// Terms of 16 chroma pairs: samples 0..7 and 8..15.
inline void terms16(const uint8_t* cb, const uint8_t* cr, Terms8* lo, Terms8* hi) {
  const int16x8_t bias = vdupq_n_s16(128);
  const Widened u = widen(vld1q_u8(cb));
  const Widened v = widen(vld1q_u8(cr));
  *lo = terms8(vsubq_s16(u.lo, bias), vsubq_s16(v.lo, bias));
  *hi = terms8(vsubq_s16(u.hi, bias), vsubq_s16(v.hi, bias));
}

// Terms of 8 pairs, each doubled: pairs 0..3 for pixels 0..7, 4..7 for 8..15.
inline void spread(const Terms8& t, Terms8* lo, Terms8* hi) {
  const int16x8x2_t r = vzipq_s16(t.r, t.r);
  const int16x8x2_t g = vzipq_s16(t.g, t.g);
  const int16x8x2_t b = vzipq_s16(t.b, t.b);
  *lo = {r.val[0], g.val[0], b.val[0]};
  *hi = {r.val[1], g.val[1], b.val[1]};
}

// 8 RGB565 pixels from 8 widened lumas and their terms.
inline uint16x8_t rgb565(int16x8_t y, const Terms8& t) {
  const int16x8_t zero = vdupq_n_s16(0);
  const int16x8_t top = vdupq_n_s16(255);
  const uint16x8_t r = vreinterpretq_u16_s16(vminq_s16(vmaxq_s16(vaddq_s16(y, t.r), zero), top));
  const uint16x8_t g = vreinterpretq_u16_s16(vminq_s16(vmaxq_s16(vaddq_s16(y, t.g), zero), top));
  const uint16x8_t b = vreinterpretq_u16_s16(vminq_s16(vmaxq_s16(vaddq_s16(y, t.b), zero), top));
  return vorrq_u16(vorrq_u16(vshlq_n_u16(vshrq_n_u16(r, 3), 11), vshlq_n_u16(vshrq_n_u16(g, 2), 5)),
                   vshrq_n_u16(b, 3));
}

inline uint16x8_t reverse8(uint16x8_t p) {
  const uint16x8_t q = vrev64q_u16(p);
  return vextq_u16(q, q, 4);
}

// Stores pixels i .. i + 15 of a row (lo = i .. i + 7).
template <bool kForward>
inline void store16(uint8_t* out, uint32_t i, uint16x8_t lo, uint16x8_t hi) {
  if constexpr (kForward) {
    uint8_t* at = out + 2 * static_cast<size_t>(i);
    vst1q_u8(at, vreinterpretq_u8_u16(lo));
    vst1q_u8(at + 16, vreinterpretq_u8_u16(hi));
  } else {
    uint8_t* at = out - 2 * (static_cast<ptrdiff_t>(i) + 15);
    vst1q_u8(at, vreinterpretq_u8_u16(reverse8(hi)));
    vst1q_u8(at + 16, vreinterpretq_u8_u16(reverse8(lo)));
  }
}

// 16 pixels of one or two rows from pixel i, sharing the terms.
template <bool kForward, bool kTwo>
inline void rows16(uint32_t i, const uint8_t* y0, const uint8_t* y1, const Terms8& lo,
                   const Terms8& hi, uint8_t* out0, uint8_t* out1) {
  const Widened a = widen(vld1q_u8(y0 + i));
  store16<kForward>(out0, i, rgb565(a.lo, lo), rgb565(a.hi, hi));
  if constexpr (kTwo) {
    const Widened b = widen(vld1q_u8(y1 + i));
    store16<kForward>(out1, i, rgb565(b.lo, lo), rgb565(b.hi, hi));
  }
}

template <bool kHalf, bool kForward, bool kTwo>
void rgb565_body(uint32_t n, const uint8_t* y0, const uint8_t* y1, const uint8_t* cb,
                 const uint8_t* cr, uint8_t* out0, uint8_t* out1) {
  uint32_t i = 0;
  if constexpr (kHalf) {
    // 32 pixels from 16 chroma pairs.
    for (; i + 32 <= n; i += 32) {
      Terms8 c_lo;
      Terms8 c_hi;
      terms16(cb + i / 2, cr + i / 2, &c_lo, &c_hi);
      Terms8 p0, p1, p2, p3;
      spread(c_lo, &p0, &p1);
      spread(c_hi, &p2, &p3);
      rows16<kForward, kTwo>(i, y0, y1, p0, p1, out0, out1);
      rows16<kForward, kTwo>(i + 16, y0, y1, p2, p3, out0, out1);
    }
  } else {
    for (; i + 16 <= n; i += 16) {
      Terms8 lo;
      Terms8 hi;
      terms16(cb + i, cr + i, &lo, &hi);
      rows16<kForward, kTwo>(i, y0, y1, lo, hi, out0, out1);
    }
  }
  rgb565_rows_scalar<kHalf>(i, n, y0, kTwo ? y1 : nullptr, cb, cr, out0, out1, kForward ? 1 : -1);
}

template <bool kHalf>
void rgb565_rows_neon(uint32_t n, const uint8_t* y0, const uint8_t* y1, const uint8_t* cb,
                      const uint8_t* cr, uint8_t* out0, uint8_t* out1, int32_t step) {
  const bool two = y1 != nullptr;
  if (step == 1) {
    two ? rgb565_body<kHalf, true, true>(n, y0, y1, cb, cr, out0, out1)
        : rgb565_body<kHalf, true, false>(n, y0, y1, cb, cr, out0, out1);
  } else if (step == -1) {
    two ? rgb565_body<kHalf, false, true>(n, y0, y1, cb, cr, out0, out1)
        : rgb565_body<kHalf, false, false>(n, y0, y1, cb, cr, out0, out1);
  } else {
    rgb565_rows_scalar<kHalf>(0, n, y0, y1, cb, cr, out0, out1, step);
  }
}

void interleave_neon(uint32_t pairs, const uint8_t* a, const uint8_t* b, uint8_t* out) {
  uint32_t k = 0;
  for (; k + 16 <= pairs; k += 16) {
    const uint8x16x2_t z = vzipq_u8(vld1q_u8(a + k), vld1q_u8(b + k));
    vst1q_u8(out + 2 * k, z.val[0]);
    vst1q_u8(out + 2 * k + 16, z.val[1]);
  }
  interleave_scalar(k, pairs, a, b, out);
}

// Samples c[2k .. 2k + 15] as 8 pairs in 16-bit lanes: the even sample is
// the low byte (little-endian lanes), the odd one the high byte.
inline uint16x8_t pairs8(const uint8_t* c, uint32_t k) {
  return vreinterpretq_u16_u8(vld1q_u8(c + 2 * k));
}

inline uint16x8_t even8(uint16x8_t p) { return vandq_u16(p, vdupq_n_u16(0xFF)); }

inline uint8x16_t narrow16(uint16x8_t lo, uint16x8_t hi) {
  return vcombine_u8(vmovn_u16(lo), vmovn_u16(hi));
}

void thin_neon(uint32_t m, const uint8_t* c, uint8_t* out) {
  uint32_t k = 0;
  for (; 2 * k + 32 <= m; k += 16) {
    vst1q_u8(out + k, narrow16(even8(pairs8(c, k)), even8(pairs8(c, k + 8))));
  }
  thin_scalar(k, m, c, out);
}

inline uint16x8_t mean8(uint16x8_t p) {
  return vshrq_n_u16(vaddq_u16(even8(p), vshrq_n_u16(p, 8)), 1);
}

void average_neon(uint32_t m, const uint8_t* c, uint8_t* out) {
  uint32_t k = 0;
  for (; 2 * k + 32 <= m; k += 16) {
    vst1q_u8(out + k, narrow16(mean8(pairs8(c, k)), mean8(pairs8(c, k + 8))));
  }
  average_scalar(k, m, c, out);
}

// (a[2k], b[2k]) pairs are the even bytes of a with those of b above them.
void thin_pairs_neon(uint32_t m, const uint8_t* a, const uint8_t* b, uint8_t* out) {
  uint32_t k = 0;
  for (; 2 * k + 16 <= m; k += 8) {
    const uint16x8_t p = vorrq_u16(even8(pairs8(a, k)), vshlq_n_u16(pairs8(b, k), 8));
    vst1q_u8(out + 2 * k, vreinterpretq_u8_u16(p));
  }
  thin_pairs_scalar(k, m, a, b, out);
}

const FastWriterKernels kNeon = {rgb565_rows_neon<false>, rgb565_rows_neon<true>,
                                 interleave_neon,         thin_neon,
                                 average_neon,            thin_pairs_neon};

}  // namespace

const FastWriterKernels& fast_writer_kernels_neon() { return kNeon; }

}  // namespace zv::jpeg
