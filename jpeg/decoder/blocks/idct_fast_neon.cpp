// Fast-integer (AAN) 8x8 IDCT on 16-bit lanes; equals idct_ifast_c.
// quant: 64 signed 16-bit multipliers in 2-bit fixed point. The AAN products
// are doubling high multiplies by (factor - integer part) x 2^15 with the
// integer part added separately; samples are the pass-2 values >> 5,
// saturated to signed 8 bits, plus 128.
#include "jpeg/decoder/blocks/idct_kernels.h"
#include "jpeg/decoder/blocks/idct_neon_ops.h"

namespace zv::jpeg {
namespace {

alignas(16) const int16_t kIfastConst[4] = {
    2688,   // (277 - 256) x 128: 1.082392200
    13568,  // (362 - 256) x 128: 1.414213562
    27776,  // (473 - 256) x 128: 1.847759065
    20096,  // (669 - 512) x 128: 2.613125930
};

struct Consts {
  int16x8_t k1082, k1414, k1847, k2613;
};

// Doubling high multiply by a positive constant below 2^15, (2 x k) >> 16,
// which never saturates. Through SIMDe the same high half is formed from
// 32-bit products: its emulation of the doubling multiply left-shifts
// negative values, which C++17 leaves undefined.
inline int16x8_t mulhi(int16x8_t x, int16x8_t k) {
#if ZV_NEON_NATIVE
  return vqdmulhq_s16(x, k);
#else
  return neon::narrow_shr<15>(neon::mul(neon::widen(x), neon::widen(k).lo));
#endif
}

inline void ifast_pass(int16x8_t v[8], const Consts& k) {
  const int16x8_t tmp10 = vaddq_s16(v[0], v[4]);
  const int16x8_t tmp11 = vsubq_s16(v[0], v[4]);
  const int16x8_t tmp13 = vaddq_s16(v[2], v[6]);
  const int16x8_t d26 = vsubq_s16(v[2], v[6]);
  const int16x8_t tmp12 = vsubq_s16(vaddq_s16(d26, mulhi(d26, k.k1414)), tmp13);
  const int16x8_t tmp0 = vaddq_s16(tmp10, tmp13);
  const int16x8_t tmp3 = vsubq_s16(tmp10, tmp13);
  const int16x8_t tmp1 = vaddq_s16(tmp11, tmp12);
  const int16x8_t tmp2 = vsubq_s16(tmp11, tmp12);

  const int16x8_t z13 = vaddq_s16(v[5], v[3]);
  const int16x8_t z10 = vsubq_s16(v[5], v[3]);
  const int16x8_t z11 = vaddq_s16(v[1], v[7]);
  const int16x8_t z12 = vsubq_s16(v[1], v[7]);
  const int16x8_t tmp7 = vaddq_s16(z11, z13);
  const int16x8_t d1113 = vsubq_s16(z11, z13);
  const int16x8_t o11 = vaddq_s16(d1113, mulhi(d1113, k.k1414));
  const int16x8_t s1012 = vaddq_s16(z10, z12);
  const int16x8_t z5 = vaddq_s16(s1012, mulhi(s1012, k.k1847));
  const int16x8_t o10 = vsubq_s16(vaddq_s16(z12, mulhi(z12, k.k1082)), z5);
  const int16x8_t o12 =
      vsubq_s16(z5, vaddq_s16(vaddq_s16(z10, z10), mulhi(z10, k.k2613)));
  const int16x8_t tmp6 = vsubq_s16(o12, tmp7);
  const int16x8_t tmp5 = vsubq_s16(o11, tmp6);
  const int16x8_t tmp4 = vaddq_s16(o10, tmp5);

  v[0] = vaddq_s16(tmp0, tmp7);
  v[7] = vsubq_s16(tmp0, tmp7);
  v[1] = vaddq_s16(tmp1, tmp6);
  v[6] = vsubq_s16(tmp1, tmp6);
  v[2] = vaddq_s16(tmp2, tmp5);
  v[5] = vsubq_s16(tmp2, tmp5);
  v[4] = vaddq_s16(tmp3, tmp4);
  v[3] = vsubq_s16(tmp3, tmp4);
}

}  // namespace

void idct_ifast_neon(const uint16_t* quant, const int16_t* coef_block, uint8_t** output_buf,
                     uint32_t output_col) {
  const auto* q = reinterpret_cast<const int16_t*>(quant);
  const Consts k = {vld1q_dup_s16(kIfastConst + 0), vld1q_dup_s16(kIfastConst + 1),
                    vld1q_dup_s16(kIfastConst + 2), vld1q_dup_s16(kIfastConst + 3)};
  int16x8_t v[8];
  for (int r = 0; r < 8; ++r) v[r] = vmulq_s16(vld1q_s16(coef_block + 8 * r), vld1q_s16(q + 8 * r));
  ifast_pass(v, k);
  neon::transpose8(v);
  ifast_pass(v, k);
  const int16x8_t lo = vdupq_n_s16(-128), hi = vdupq_n_s16(127), level = vdupq_n_s16(128);
  for (int c = 0; c < 8; ++c) {
    v[c] = vaddq_s16(vminq_s16(vmaxq_s16(vshrq_n_s16(v[c], 5), lo), hi), level);
  }
  neon::store_columns_8x8(v, output_buf, output_col);
}

}  // namespace zv::jpeg
