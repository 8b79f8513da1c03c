// Reduced-size 4x4 and 2x2 IDCTs on 16-bit lanes; equal to idct_4x4_c and
// idct_2x2_c. Pass 1 runs across coefficient rows (lanes are columns) in
// 32-bit wrapping arithmetic and keeps 16 bits; pass 2 works on the few
// output rows in 32 bits and saturates.
#include "jpeg/decoder/blocks/idct_kernels.h"
#include "jpeg/decoder/blocks/idct_neon_ops.h"

namespace zv::jpeg {
namespace {

using neon::W8;

// Constants of the 4x4 transform, round(x * 2^13), and its even-part scale.
alignas(16) const int32_t k4x4Const[12] = {
    15137,   // 1.847759065
    -6270,   // -0.765366865
    -1730,   // -0.211164243
    11893,   // 1.451774981
    -17799,  // -2.172734803
    8697,    // 1.061594337
    -4176,   // -0.509795579
    -4926,   // -0.601344887
    7373,    // 0.899976223
    20995,   // 2.562915447
    16384,   // 2^14
    0,
};

// Constants of the 2x2 transform.
alignas(16) const int32_t k2x2Const[4] = {
    -5906,   // -0.720959822
    6967,    // 0.850430095
    -10426,  // -1.272758580
    29692,   // 3.624509785
};

struct Consts4 {
  int32x4_t c[11];
  Consts4() {
    for (int i = 0; i < 11; ++i) c[i] = vld1q_dup_s32(k4x4Const + i);
  }
};

// 4-point outputs of the reduced transform on W8 (pass 1) or int32x4_t (pass 2).
// kTop: inputs 5, 6 and 7 are zero and not read (their products add nothing
// in wrapping arithmetic, so the result is the same).
template <bool kTop, typename Vec>
inline void idct4(const Vec x[8], int32x4_t bias, const Consts4& k, Vec out[4]) {
  using namespace neon;
  const Vec tmp0 = add_bias(mul(x[0], k.c[10]), bias);
  Vec tmp2 = mul(x[2], k.c[0]);
  Vec odd0 = add(mul(x[3], k.c[4]), mul(x[1], k.c[5]));
  Vec odd2 = add(mul(x[3], k.c[8]), mul(x[1], k.c[9]));
  if constexpr (!kTop) {
    tmp2 = add(tmp2, mul(x[6], k.c[1]));
    odd0 = add(add(mul(x[7], k.c[2]), mul(x[5], k.c[3])), odd0);
    odd2 = add(add(mul(x[7], k.c[6]), mul(x[5], k.c[7])), odd2);
  }
  const Vec tmp10 = add(tmp0, tmp2);
  const Vec tmp12 = sub(tmp0, tmp2);
  out[0] = add(tmp10, odd2);
  out[3] = sub(tmp10, odd2);
  out[1] = add(tmp12, odd0);
  out[2] = sub(tmp12, odd0);
}

}  // namespace

void idct_4x4_neon(const uint16_t* quant, const int16_t* coef_block, uint8_t** output_buf,
                   uint32_t output_col) {
  const auto* q = reinterpret_cast<const int16_t*>(quant);
  const Consts4 k;
  // Pass 1: four work rows, descaled by 12 to 16 bits. Most reduced-scale
  // blocks have nothing below row 4 (row 4 is not used).
  const int16x8_t c5 = vld1q_s16(coef_block + 40), c6 = vld1q_s16(coef_block + 48),
                  c7 = vld1q_s16(coef_block + 56);
  const uint64x2_t low = vreinterpretq_u64_s16(vorrq_s16(vorrq_s16(c5, c6), c7));
  const bool top_only = (vgetq_lane_u64(low, 0) | vgetq_lane_u64(low, 1)) == 0;
  W8 x[8];
  for (int r = 0; r < 4; ++r) {
    x[r] = neon::widen(vmulq_s16(vld1q_s16(coef_block + 8 * r), vld1q_s16(q + 8 * r)));
  }
  x[4] = x[0];
  W8 w[4];
  if (top_only) {
    x[5] = x[6] = x[7] = x[0];
    idct4<true>(x, vdupq_n_s32(1 << 11), k, w);
  } else {
    x[5] = neon::widen(vmulq_s16(c5, vld1q_s16(q + 40)));
    x[6] = neon::widen(vmulq_s16(c6, vld1q_s16(q + 48)));
    x[7] = neon::widen(vmulq_s16(c7, vld1q_s16(q + 56)));
    idct4<false>(x, vdupq_n_s32(1 << 11), k, w);
  }
  int16x8_t v[8];
  for (int r = 0; r < 4; ++r) v[r] = neon::narrow_shr<12>(w[r]);
  for (int r = 4; r < 8; ++r) v[r] = vdupq_n_s16(0);
  neon::transpose8(v);  // v[c]: column c, lanes 0..3 the work rows

  // Pass 2: the four rows at once (lanes), descaled by 19 with the level shift.
  int32x4_t y[8], o[4];
  for (int c = 0; c < 8; ++c) y[c] = neon::widen_lo(v[c]);
  idct4<false>(y, vdupq_n_s32((1 << 18) + (128 << 19)), k, o);
  // o[c]: output column c of rows 0..3. Narrow, clamp, transpose to rows.
  const int16x8_t c01 = neon::clamp_0_255(vuzpq_s16(vreinterpretq_s16_s32(vshrq_n_s32(o[0], 19)),
                                                    vreinterpretq_s16_s32(vshrq_n_s32(o[1], 19)))
                                              .val[0]);
  const int16x8_t c23 = neon::clamp_0_255(vuzpq_s16(vreinterpretq_s16_s32(vshrq_n_s32(o[2], 19)),
                                                    vreinterpretq_s16_s32(vshrq_n_s32(o[3], 19)))
                                              .val[0]);
  const int16x8x2_t t = vzipq_s16(c01, c23);
  const int16x8x2_t rows = vzipq_s16(t.val[0], t.val[1]);
  const uint8x16_t bytes = neon::pack_u8(rows.val[0], rows.val[1]);
  neon::store4<0>(output_buf[0] + output_col, bytes);
  neon::store4<1>(output_buf[1] + output_col, bytes);
  neon::store4<2>(output_buf[2] + output_col, bytes);
  neon::store4<3>(output_buf[3] + output_col, bytes);
}

void idct_2x2_neon(const uint16_t* quant, const int16_t* coef_block, uint8_t** output_buf,
                   uint32_t output_col) {
  const auto* q = reinterpret_cast<const int16_t*>(quant);
  const int32x4_t k7 = vld1q_dup_s32(k2x2Const + 0), k5 = vld1q_dup_s32(k2x2Const + 1),
                  k3 = vld1q_dup_s32(k2x2Const + 2), k1 = vld1q_dup_s32(k2x2Const + 3);
  auto row = [&](int r) {
    return neon::widen(vmulq_s16(vld1q_s16(coef_block + 8 * r), vld1q_s16(q + 8 * r)));
  };

  // Pass 1: two work rows, descaled by 13 to 16 bits.
  const W8 tmp10 = neon::add_bias(neon::shl<15>(row(0)), vdupq_n_s32(1 << 12));
  const W8 tmp0 = neon::add(neon::add(neon::mul(row(7), k7), neon::mul(row(5), k5)),
                            neon::add(neon::mul(row(3), k3), neon::mul(row(1), k1)));
  const int16x8_t w0 = neon::narrow_shr<13>(neon::add(tmp10, tmp0));
  const int16x8_t w1 = neon::narrow_shr<13>(neon::sub(tmp10, tmp0));

  // Pass 2: pairs (row 0, row 1) of each column side by side in 32-bit lanes:
  // a = columns 0,1; b = 2,3; c = 4,5; d = 6,7.
  const int16x8x2_t z = vzipq_s16(w0, w1);
  const W8 ab = neon::widen(z.val[0]);
  const W8 cd = neon::widen(z.val[1]);
  // Odd terms in the upper lanes (columns 1, 3, 5, 7), the DC term in the lower.
  const int32x4_t zero = vdupq_n_s32(0);
  const int32x4_t odd_k1 = vextq_s32(zero, k1, 2), odd_k3 = vextq_s32(zero, k3, 2),
                  odd_k5 = vextq_s32(zero, k5, 2), odd_k7 = vextq_s32(zero, k7, 2);
  const int32x4_t odd = vaddq_s32(vaddq_s32(vmulq_s32(ab.lo, odd_k1), vmulq_s32(ab.hi, odd_k3)),
                                  vaddq_s32(vmulq_s32(cd.lo, odd_k5), vmulq_s32(cd.hi, odd_k7)));
  const int32x4_t even =
      vaddq_s32(vshlq_n_s32(ab.lo, 15), vdupq_n_s32((1 << 19) + (128 << 20)));
  const int32x4_t odd_low = vextq_s32(odd, zero, 2);  // lanes 0, 1: rows 0, 1
  const int32x4x2_t s = vzipq_s32(vaddq_s32(even, odd_low), vsubq_s32(even, odd_low));
  // s.val[0]: row 0 column 0, row 0 column 1, row 1 column 0, row 1 column 1.
  const int16x8_t n = vreinterpretq_s16_s32(vshrq_n_s32(s.val[0], 20));
  const int16x8_t v = neon::clamp_0_255(vuzpq_s16(n, n).val[0]);
  const uint8x16_t bytes = neon::pack_u8(v, v);
  neon::store2<0>(output_buf[0] + output_col, bytes);
  neon::store2<1>(output_buf[1] + output_col, bytes);
}

}  // namespace zv::jpeg
