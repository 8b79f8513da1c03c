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

// The islow constants, round(x * 2^13).
alignas(16) const int32_t kIslowConst[12] = {
    2446,   // 0.298631336
    3196,   // 0.390180644
    4433,   // 0.541196100
    6270,   // 0.765366865
    7373,   // 0.899976223
    9633,   // 1.175875602
    12299,  // 1.501321110
    15137,  // 1.847759065
    16069,  // 1.961570560
    16819,  // 2.053119869
    20995,  // 2.562915447
    25172,  // 3.072711026
};

struct Consts {
  int32x4_t k2446, k3196, k4433, k6270, k7373, k9633, k12299, k15137, k16069, k16819, k20995,
      k25172;
  explicit Consts(const int32_t* c)
      : k2446(vld1q_dup_s32(c + 0)), k3196(vld1q_dup_s32(c + 1)), k4433(vld1q_dup_s32(c + 2)),
        k6270(vld1q_dup_s32(c + 3)), k7373(vld1q_dup_s32(c + 4)), k9633(vld1q_dup_s32(c + 5)),
        k12299(vld1q_dup_s32(c + 6)), k15137(vld1q_dup_s32(c + 7)),
        k16069(vld1q_dup_s32(c + 8)), k16819(vld1q_dup_s32(c + 9)),
        k20995(vld1q_dup_s32(c + 10)), k25172(vld1q_dup_s32(c + 11)) {}
};

// 8-point butterfly on one 32-bit half (four lanes) of the eight input
// vectors; out[] before descaling. kUpperZero: inputs 4..7 are zero.
template <bool kUpperZero>
inline void butterfly(const int32x4_t x[8], int32x4_t bias, const Consts& k, int32x4_t out[8]) {
  using namespace neon;
  const int32x4_t x0 = x[0], x1 = x[1], x2 = x[2], x3 = x[3];
  int32x4_t tmp10, tmp11, tmp12, tmp13, t0, t1, t2, t3;
  if (kUpperZero) {
    // c4..c7 are zero: tmp0 = tmp1, and in the odd part z1 = c1, z2 = z3 = c3, z4 = c1.
    const int32x4_t tmp0 = add_bias(shl<13>(x0), bias);
    const int32x4_t z1 = mul(x2, k.k4433);
    const int32x4_t tmp3 = add(z1, mul(x2, k.k6270));
    tmp10 = add(tmp0, tmp3);
    tmp13 = sub(tmp0, tmp3);
    tmp11 = add(tmp0, z1);
    tmp12 = sub(tmp0, z1);
    const int32x4_t z5 = mul(add(x3, x1), k.k9633);
    const int32x4_t z3 = sub(z5, mul(x3, k.k16069));
    const int32x4_t z4 = sub(z5, mul(x1, k.k3196));
    const int32x4_t m1 = mul(x1, k.k7373);   // -z1
    const int32x4_t m2 = mul(x3, k.k20995);  // -z2
    t0 = sub(z3, m1);
    t1 = sub(z4, m2);
    t2 = add(mul(x3, k.k25172), sub(z3, m2));
    t3 = add(mul(x1, k.k12299), sub(z4, m1));
  } else {
    const int32x4_t x4 = x[4], x5 = x[5], x6 = x[6], x7 = x[7];
    const int32x4_t tmp0 = add_bias(shl<13>(add(x0, x4)), bias);
    const int32x4_t tmp1 = add_bias(shl<13>(sub(x0, x4)), bias);
    const int32x4_t z1 = mul(add(x2, x6), k.k4433);
    const int32x4_t tmp2 = sub(z1, mul(x6, k.k15137));
    const int32x4_t tmp3 = add(z1, mul(x2, k.k6270));
    tmp10 = add(tmp0, tmp3);
    tmp13 = sub(tmp0, tmp3);
    tmp11 = add(tmp1, tmp2);
    tmp12 = sub(tmp1, tmp2);
    // Odd part, t0 = c7, t1 = c5, t2 = c3, t3 = c1.
    const int32x4_t s3 = add(x7, x3);
    const int32x4_t s4 = add(x5, x1);
    const int32x4_t z5 = mul(add(s3, s4), k.k9633);
    const int32x4_t z3 = sub(z5, mul(s3, k.k16069));
    const int32x4_t z4 = sub(z5, mul(s4, k.k3196));
    const int32x4_t m1 = mul(add(x7, x1), k.k7373);   // -z1
    const int32x4_t m2 = mul(add(x5, x3), k.k20995);  // -z2
    t0 = add(mul(x7, k.k2446), sub(z3, m1));
    t1 = add(mul(x5, k.k16819), sub(z4, m2));
    t2 = add(mul(x3, k.k25172), sub(z3, m2));
    t3 = add(mul(x1, k.k12299), sub(z4, m1));
  }
  out[0] = add(tmp10, t3);
  out[7] = sub(tmp10, t3);
  out[1] = add(tmp11, t2);
  out[6] = sub(tmp11, t2);
  out[2] = add(tmp12, t1);
  out[5] = sub(tmp12, t1);
  out[3] = add(tmp13, t0);
  out[4] = sub(tmp13, t0);
}

// One pass over eight 16-bit vectors in place: pass 1 keeps the low 16 bits
// of the value >> 11, pass 2 gives samples (value >> 18, clamped to 0..255).
template <bool kUpperZero, int kPass>
inline void run_pass(int16x8_t v[8], int32x4_t bias, const Consts& k) {
  int32x4_t x[8], lo[8], hi[8];
  for (int r = 0; r < 8; ++r) x[r] = vmovl_s16(vget_low_s16(v[r]));
  butterfly<kUpperZero>(x, bias, k, lo);
  for (int r = 0; r < 8; ++r) x[r] = vmovl_s16(vget_high_s16(v[r]));
  butterfly<kUpperZero>(x, bias, k, hi);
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
  const Consts k(kIslowConst);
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
