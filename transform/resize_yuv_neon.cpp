// NEON kernels of the YUV area resize for the 2:1 and the stride-4 cases:
// 16 destination bytes per step. The source units are split by their
// position modulo 2 or 4 with vuzpq (bytes, or 16-bit pairs). The quarter
// rule uses vrshrq for the rounded diagonal. The mean of split units is
// formed in bytes as (h1 + h2 + (l1 & l2)) >> 1, with h = (x + y) >> 1 and
// l the low bit of x + y of each row, which equals (a + b + c + d) >> 2 and
// cannot overflow. The 2:1 mean of bytes takes pairwise widening sums
// (vpaddlq_u8) instead; through SIMDe, where the halving adds are slow, so
// does the 2:1 mean of pairs: both rows widened with vzipq and added, then
// neighbouring pairs added as 32-bit lanes (each 16-bit half stays below
// 1024, so no carry crosses). The gather kernels and the rest of a row are
// the scalar twins.
#include "platform/neon.h"
#include "transform/resize_yuv_kernels.h"

namespace zv::transform {
namespace {

// Even and odd units of 32 units from p.
template <int Unit>
inline uint8x16x2_t split(const uint8_t* p) {
  const uint8x16_t lo = vld1q_u8(p);
  const uint8x16_t hi = vld1q_u8(p + 16);
  if constexpr (Unit == 1) {
    return vuzpq_u8(lo, hi);
  } else {
    const uint16x8x2_t t = vuzpq_u16(vreinterpretq_u16_u8(lo), vreinterpretq_u16_u8(hi));
    return {{vreinterpretq_u8_u16(t.val[0]), vreinterpretq_u8_u16(t.val[1])}};
  }
}

inline uint8x16_t quarters(uint8x16x2_t top, uint8x16x2_t bottom) {
  return vaddq_u8(vaddq_u8(vrshrq_n_u8(top.val[0], 2), vshrq_n_u8(top.val[1], 2)),
                  vaddq_u8(vshrq_n_u8(bottom.val[0], 2), vrshrq_n_u8(bottom.val[1], 2)));
}

inline uint8x16_t mean(uint8x16x2_t top, uint8x16x2_t bottom, uint8x16_t one) {
  const uint8x16_t h1 = vhaddq_u8(top.val[0], top.val[1]);
  const uint8x16_t h2 = vhaddq_u8(bottom.val[0], bottom.val[1]);
  const uint8x16_t l1 = veorq_u8(top.val[0], top.val[1]);
  const uint8x16_t l2 = veorq_u8(bottom.val[0], bottom.val[1]);
  const uint8x16_t carry = vandq_u8(vandq_u8(l1, l2), one);
  return vhaddq_u8(h1, vaddq_u8(h2, carry));
}

// Exact mean of byte pairs: pairwise widening sums of both rows.
inline uint16x8_t mean8(const uint8_t* r1, const uint8_t* r2) {
  return vshrq_n_u16(vpadalq_u8(vpaddlq_u8(vld1q_u8(r1)), vld1q_u8(r2)), 2);
}

// Exact mean of 2:1 pairs: 4 destination pairs as 16-bit values from the
// 8 source pairs at r1 and at r2.
inline uint16x8_t mean_pairs4(const uint8_t* r1, const uint8_t* r2, uint8x16_t zero) {
  const uint8x16x2_t t = vzipq_u8(vld1q_u8(r1), zero);
  const uint8x16x2_t b = vzipq_u8(vld1q_u8(r2), zero);
  const uint32x4_t s0 = vreinterpretq_u32_u16(
      vaddq_u16(vreinterpretq_u16_u8(t.val[0]), vreinterpretq_u16_u8(b.val[0])));
  const uint32x4_t s1 = vreinterpretq_u32_u16(
      vaddq_u16(vreinterpretq_u16_u8(t.val[1]), vreinterpretq_u16_u8(b.val[1])));
  const uint32x4x2_t h = vuzpq_u32(s0, s1);
  return vshrq_n_u16(vreinterpretq_u16_u32(vaddq_u32(h.val[0], h.val[1])), 2);
}

template <int Unit, bool Mean>
void pairs(const uint8_t* r1, const uint8_t* r2, uint8_t* dst, int32_t count) {
  constexpr int32_t kStep = 16 / Unit;  // destination units per step
  constexpr bool kWidened = Mean && (Unit == 1 || !ZV_NEON_NATIVE);
  int32_t k = 0;
  if constexpr (kWidened) {
    // Means in 16 bits, narrowed to their low bytes.
    const uint8x16_t zero = vdupq_n_u8(0);
    for (; k + kStep <= count; k += kStep) {
      const uint8_t* t = r1 + 2 * Unit * k;
      const uint8_t* b = r2 + 2 * Unit * k;
      const uint16x8_t lo = Unit == 1 ? mean8(t, b) : mean_pairs4(t, b, zero);
      const uint16x8_t hi = Unit == 1 ? mean8(t + 16, b + 16) : mean_pairs4(t + 16, b + 16, zero);
      vst1q_u8(dst + Unit * k,
               vuzpq_u8(vreinterpretq_u8_u16(lo), vreinterpretq_u8_u16(hi)).val[0]);
    }
  } else {
    const uint8x16_t one = vdupq_n_u8(1);
    for (; k + kStep <= count; k += kStep) {
      const uint8x16x2_t top = split<Unit>(r1 + 2 * Unit * k);
      const uint8x16x2_t bottom = split<Unit>(r2 + 2 * Unit * k);
      vst1q_u8(dst + Unit * k, Mean ? mean(top, bottom, one) : quarters(top, bottom));
    }
  }
  const YuvAreaKernels& c = resize_yuv_kernels_c();
  (Mean ? c.pairs_mean : c.pairs_quarters)[Unit - 1](r1 + 2 * Unit * k, r2 + 2 * Unit * k,
                                                     dst + Unit * k, count - k);
}

// Units 4k + s (s = 0..3) of the 64 bytes at p: 16 bytes or 8 pairs each.
template <int Unit>
inline uint8x16x4_t split4(const uint8_t* p) {
  const uint8x16_t v0 = vld1q_u8(p), v1 = vld1q_u8(p + 16), v2 = vld1q_u8(p + 32),
                   v3 = vld1q_u8(p + 48);
  if constexpr (Unit == 1) {
    const uint8x16x2_t a = vuzpq_u8(v0, v1);
    const uint8x16x2_t b = vuzpq_u8(v2, v3);
    const uint8x16x2_t even = vuzpq_u8(a.val[0], b.val[0]);
    const uint8x16x2_t odd = vuzpq_u8(a.val[1], b.val[1]);
    return {{even.val[0], odd.val[0], even.val[1], odd.val[1]}};
  } else {
    auto u16 = [](uint8x16_t v) { return vreinterpretq_u16_u8(v); };
    const uint16x8x2_t a = vuzpq_u16(u16(v0), u16(v1));
    const uint16x8x2_t b = vuzpq_u16(u16(v2), u16(v3));
    const uint16x8x2_t even = vuzpq_u16(a.val[0], b.val[0]);
    const uint16x8x2_t odd = vuzpq_u16(a.val[1], b.val[1]);
    // Pairs 4k + s of 32 pairs: 8 pairs each, in the low half.
    auto u8 = [](uint16x8_t v) { return vreinterpretq_u8_u16(v); };
    return {{u8(even.val[0]), u8(odd.val[0]), u8(even.val[1]), u8(odd.val[1])}};
  }
}

// Vector steps of stride4 for offset O; returns the units done. A step
// reads up to unit 4 (k + kStep) - 1, the first unit of destination unit
// k + kStep, which exists while k + kStep < count.
template <int Unit, bool Mean, int O>
int32_t stride4_steps(const uint8_t* r1, const uint8_t* r2, uint8_t* dst, int32_t count) {
  constexpr int32_t kStep = 16 / Unit;  // 16 bytes, or 8 pairs
  const uint8x16_t one = vdupq_n_u8(1);
  int32_t k = 0;
  for (; k + kStep < count; k += kStep) {
    const uint8x16x4_t top = split4<Unit>(r1 + 4 * Unit * k);
    const uint8x16x4_t bottom = split4<Unit>(r2 + 4 * Unit * k);
    const uint8x16x2_t t = {{top.val[0], top.val[O]}};
    const uint8x16x2_t b = {{bottom.val[0], bottom.val[O]}};
    vst1q_u8(dst + Unit * k, Mean ? mean(t, b, one) : quarters(t, b));
  }
  return k;
}

template <int Unit, bool Mean>
void stride4(const uint8_t* r1, const uint8_t* r2, uint8_t* dst, int32_t o, int32_t count) {
  int32_t k = 0;
  switch (o) {
    case 1:
      k = stride4_steps<Unit, Mean, 1>(r1, r2, dst, count);
      break;
    case 2:
      k = stride4_steps<Unit, Mean, 2>(r1, r2, dst, count);
      break;
    case 3:
      k = stride4_steps<Unit, Mean, 3>(r1, r2, dst, count);
      break;
    default:
      break;
  }
  const YuvAreaKernels& c = resize_yuv_kernels_c();
  (Mean ? c.stride4_mean : c.stride4_quarters)[Unit - 1](r1 + 4 * Unit * k, r2 + 4 * Unit * k,
                                                         dst + Unit * k, o, count - k);
}

YuvAreaKernels make_neon() {
  const YuvAreaKernels& c = resize_yuv_kernels_c();
  return {{c.gather_quarters[0], c.gather_quarters[1]}, {c.gather_mean[0], c.gather_mean[1]},
          {pairs<1, false>, pairs<2, false>},           {pairs<1, true>, pairs<2, true>},
          {stride4<1, false>, stride4<2, false>},       {stride4<1, true>, stride4<2, true>}};
}

}  // namespace

const YuvAreaKernels& resize_yuv_kernels_neon() {
  static const YuvAreaKernels kernels = make_neon();
  return kernels;
}

}  // namespace zv::transform
