// Accurate 8x8 integer IDCT on eight 16-bit lanes; equals idct_islow_c.
//
// Pass 1 runs the butterfly across the eight coefficient rows (lanes are
// columns), pass 2 across the eight columns of the transposed work block.
// Products and sums are 32-bit and wrap like the scalar twin's. When the
// coefficient rows 4..7 (or columns 4..7) are all zero a pass takes those
// inputs as zero and skips their products, and a block with only its DC
// coefficient is one value: the same arithmetic with fewer terms.
#include "jpeg/decoder/blocks/idct_kernels.h"
#include "jpeg/decoder/blocks/idct_neon_ops.h"

namespace zv::jpeg {
namespace {

using neon::W8;

// The butterfly of the scalar twin multiplied out: each output of the even
// and the odd part is a sum of 16-bit inputs times 16-bit constants (sums of
// the islow constants, round(x * 2^13)), formed with widening multiplies and
// multiply-accumulates. All of it wraps in 32 bits, where regrouping a sum of
// products changes nothing, so the values are the scalar twin's.
struct Consts {
  int16x4_t k8192, k_8192;                          // even part, x0 and x4
  int16x4_t k4433, k10703, k_10704;                 // even part, x2 and x6
  int16x4_t k2260, k_6436, k9633, k_11363;          // t0 (c7)
  int16x4_t k6437, k_11362, k2261;                  // t1 (c5)
  int16x4_t k_2259;                                 // t2 (c3)
  int16x4_t k11363;                                 // t3 (c1)
  Consts()
      : k8192(vdup_n_s16(8192)), k_8192(vdup_n_s16(-8192)), k4433(vdup_n_s16(4433)),
        k10703(vdup_n_s16(4433 + 6270)), k_10704(vdup_n_s16(4433 - 15137)),
        k2260(vdup_n_s16(9633 - 7373)), k_6436(vdup_n_s16(9633 - 16069)),
        k9633(vdup_n_s16(9633)), k_11363(vdup_n_s16(2446 + 9633 - 16069 - 7373)),
        k6437(vdup_n_s16(9633 - 3196)), k_11362(vdup_n_s16(9633 - 20995)),
        k2261(vdup_n_s16(16819 + 9633 - 20995 - 3196)),
        k_2259(vdup_n_s16(25172 + 9633 - 20995 - 16069)),
        k11363(vdup_n_s16(12299 + 9633 - 7373 - 3196)) {}
};

template <int H>
inline int16x4_t half(int16x8_t v) {
  return H == 0 ? vget_low_s16(v) : vget_high_s16(v);
}

// 8-point butterfly on lanes 0..3 (H = 0) or 4..7 (H = 1) of the eight input
// vectors; out[] before descaling. kUpperZero: inputs 4..7 are zero.
template <bool kUpperZero, int H>
inline void butterfly(const int16x8_t v[8], int32x4_t bias, const Consts& k, int32x4_t out[8]) {
  const int16x4_t x0 = half<H>(v[0]), x1 = half<H>(v[1]), x2 = half<H>(v[2]),
                  x3 = half<H>(v[3]);
  // Even part: tmp0 = 2^13 (x0 + x4) + bias, tmp1 = 2^13 (x0 - x4) + bias,
  // tmp2 = 0.541 (x2 + x6) - 1.848 x6, tmp3 = 0.541 (x2 + x6) + 0.765 x2.
  int32x4_t tmp0 = vmlal_s16(bias, x0, k.k8192);
  int32x4_t tmp1 = tmp0;
  int32x4_t tmp2 = vmull_s16(x2, k.k4433);
  int32x4_t tmp3 = vmull_s16(x2, k.k10703);
  // Odd part: t0 = c7, t1 = c5, t2 = c3, t3 = c1.
  int32x4_t t0 = vmlal_s16(vmull_s16(x1, k.k2260), x3, k.k_6436);
  int32x4_t t1 = vmlal_s16(vmull_s16(x1, k.k6437), x3, k.k_11362);
  int32x4_t t2 = vmlal_s16(vmull_s16(x1, k.k9633), x3, k.k_2259);
  int32x4_t t3 = vmlal_s16(vmull_s16(x1, k.k11363), x3, k.k9633);
  if (!kUpperZero) {
    const int16x4_t x4 = half<H>(v[4]), x5 = half<H>(v[5]), x6 = half<H>(v[6]),
                    x7 = half<H>(v[7]);
    tmp0 = vmlal_s16(tmp0, x4, k.k8192);
    tmp1 = vmlal_s16(tmp1, x4, k.k_8192);
    tmp2 = vmlal_s16(tmp2, x6, k.k_10704);
    tmp3 = vmlal_s16(tmp3, x6, k.k4433);
    t0 = vmlal_s16(vmlal_s16(t0, x5, k.k9633), x7, k.k_11363);
    t1 = vmlal_s16(vmlal_s16(t1, x5, k.k2261), x7, k.k9633);
    t2 = vmlal_s16(vmlal_s16(t2, x5, k.k_11362), x7, k.k_6436);
    t3 = vmlal_s16(vmlal_s16(t3, x5, k.k6437), x7, k.k2260);
  }
  const int32x4_t tmp10 = vaddq_s32(tmp0, tmp3);
  const int32x4_t tmp13 = vsubq_s32(tmp0, tmp3);
  const int32x4_t tmp11 = vaddq_s32(tmp1, tmp2);
  const int32x4_t tmp12 = vsubq_s32(tmp1, tmp2);
  out[0] = vaddq_s32(tmp10, t3);
  out[7] = vsubq_s32(tmp10, t3);
  out[1] = vaddq_s32(tmp11, t2);
  out[6] = vsubq_s32(tmp11, t2);
  out[2] = vaddq_s32(tmp12, t1);
  out[5] = vsubq_s32(tmp12, t1);
  out[3] = vaddq_s32(tmp13, t0);
  out[4] = vsubq_s32(tmp13, t0);
}

// One pass over eight 16-bit vectors in place: pass 1 keeps the low 16 bits
// of the value >> 11, pass 2 gives samples (value >> 18, clamped to 0..255).
template <bool kUpperZero, int kPass>
inline void run_pass(int16x8_t v[8], int32x4_t bias, const Consts& k) {
  int32x4_t lo[8], hi[8];
  butterfly<kUpperZero, 0>(v, bias, k, lo);
  butterfly<kUpperZero, 1>(v, bias, k, hi);
  for (int r = 0; r < 8; ++r) {
    const W8 w = {lo[r], hi[r]};
    v[r] = kPass == 1 ? neon::narrow_shr<11>(w)
                      : neon::clamp_0_255(vshrq_n_s16(neon::high16(w), 2));
  }
}

}  // namespace

void idct_islow_neon(const uint16_t* quant, const int16_t* coef_block, uint8_t** output_buf,
                     uint32_t output_col) {
  const auto* q = reinterpret_cast<const int16_t*>(quant);
  const Consts k;
  int16x8_t v[8];
  int16x8_t upper_rows = vdupq_n_s16(0);
  int16x8_t all_rows = vdupq_n_s16(0);
  int16x8_t ac = vdupq_n_s16(0);
  for (int r = 0; r < 8; ++r) {
    const int16x8_t c = vld1q_s16(coef_block + 8 * r);
    if (r >= 4) upper_rows = vorrq_s16(upper_rows, c);
    if (r >= 1) ac = vorrq_s16(ac, c);
    all_rows = vorrq_s16(all_rows, c);
    v[r] = vmulq_s16(c, vld1q_s16(q + 8 * r));
  }
  ac = vorrq_s16(ac, vsetq_lane_s16(0, vld1q_s16(coef_block), 0));
  const uint64x2_t ac_bits = vreinterpretq_u64_s16(ac);
  if ((vgetq_lane_u64(ac_bits, 0) | vgetq_lane_u64(ac_bits, 1)) == 0) {
    // Only the DC coefficient: both passes reduce to one value per block.
    const int32_t d0 = vgetq_lane_s16(v[0], 0);
    const int32_t w = low16((d0 * 8192 + (1 << 10)) >> 11);
    const uint8_t s = clamp_u8((w * 8192 + (1 << 17) + (128 << 18)) >> 18);
    const uint64_t row = 0x0101010101010101ull * s;
    for (int r = 0; r < 8; ++r) std::memcpy(output_buf[r] + output_col, &row, 8);
    return;
  }
  const uint64x2_t upper_bits = vreinterpretq_u64_s16(upper_rows);
  const bool rows_4_7_zero =
      (vgetq_lane_u64(upper_bits, 0) | vgetq_lane_u64(upper_bits, 1)) == 0;
  const bool cols_4_7_zero = vgetq_lane_u64(vreinterpretq_u64_s16(all_rows), 1) == 0;

  // Pass 1: columns, rounded and descaled by 11 to 16 bits; lanes 0..3 and
  // 4..7 one after the other, which keeps the live set in registers.
  const int32x4_t bias1 = vdupq_n_s32(1 << 10);
  if (rows_4_7_zero) {
    run_pass<true, 1>(v, bias1, k);
  } else {
    run_pass<false, 1>(v, bias1, k);
  }
  neon::transpose8(v);

  // Pass 2: rows; the bias rounds the shift by 18 and adds the level shift.
  const int32x4_t bias2 = vdupq_n_s32((1 << 17) + (128 << 18));
  if (cols_4_7_zero) {
    run_pass<true, 2>(v, bias2, k);
  } else {
    run_pass<false, 2>(v, bias2, k);
  }
  neon::store_columns_8x8(v, output_buf, output_col);
}

}  // namespace zv::jpeg
