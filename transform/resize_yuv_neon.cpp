// NEON pair kernels of the YUV area resize (the 2:1 case): 16 destination
// units per step from 32 units of each source row, split into even and odd
// units with vuzpq (bytes, or 16-bit pairs). The quarter rule uses vrshrq
// for the rounded diagonal; the exact mean is formed in bytes as
// (h1 + h2 + (l1 & l2)) >> 1 with h = (x + y) >> 1 and l the low bit of x + y
// of each row, which equals (a + b + c + d) >> 2 and cannot overflow. The
// gather kernels and the rest of a row are the scalar twins.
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

template <int Unit, bool Mean>
void pairs(const uint8_t* r1, const uint8_t* r2, uint8_t* dst, int32_t count) {
  constexpr int32_t kStep = 16 / Unit;  // destination units per step
  const uint8x16_t one = vdupq_n_u8(1);
  int32_t k = 0;
  for (; k + kStep <= count; k += kStep) {
    const uint8x16x2_t top = split<Unit>(r1 + 2 * Unit * k);
    const uint8x16x2_t bottom = split<Unit>(r2 + 2 * Unit * k);
    vst1q_u8(dst + Unit * k, Mean ? mean(top, bottom, one) : quarters(top, bottom));
  }
  const YuvAreaKernels& c = resize_yuv_kernels_c();
  (Mean ? c.pairs_mean : c.pairs_quarters)[Unit - 1](r1 + 2 * Unit * k, r2 + 2 * Unit * k,
                                                     dst + Unit * k, count - k);
}

YuvAreaKernels make_neon() {
  const YuvAreaKernels& c = resize_yuv_kernels_c();
  return {{c.gather_quarters[0], c.gather_quarters[1]},
          {c.gather_mean[0], c.gather_mean[1]},
          {pairs<1, false>, pairs<2, false>},
          {pairs<1, true>, pairs<2, true>}};
}

}  // namespace

const YuvAreaKernels& resize_yuv_kernels_neon() {
  static const YuvAreaKernels kernels = make_neon();
  return kernels;
}

}  // namespace zv::transform
