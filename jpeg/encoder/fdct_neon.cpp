// NEON forward-DCT kernels: 8 lanes of 16 bits hold one row or column of a
// block; the block is transposed with three rounds of zips before each pass.
#include "jpeg/encoder/fdct_kernels.h"
#include "platform/neon.h"
#include "zorvi/zorvikivo_encode.h"

namespace zv::jpegenc {
namespace {

struct Block8 {
  int16x8_t r[8];
};

inline void transpose(Block8* b) {
  for (int round = 0; round < 3; ++round) {
    int16x8_t n[8];
    for (int i = 0; i < 4; ++i) {
      const int16x8x2_t z = vzipq_s16(b->r[i], b->r[i + 4]);
      n[2 * i] = z.val[0];
      n[2 * i + 1] = z.val[1];
    }
    for (int i = 0; i < 8; ++i) b->r[i] = n[i];
  }
}

// a * ka + b * kb (+ acc) in 32-bit lanes, low and high halves.
struct Wide {
  int32x4_t lo, hi;
};
inline Wide mul2(int16x8_t a, int16x4_t ka, int16x8_t b, int16x4_t kb) {
  return {vmlal_s16(vmull_s16(vget_low_s16(a), ka), vget_low_s16(b), kb),
          vmlal_s16(vmull_s16(vget_high_s16(a), ka), vget_high_s16(b), kb)};
}
inline Wide mul2(int32x4_t acc, int16x8_t a, int16x4_t ka, int16x8_t b, int16x4_t kb) {
  return {vmlal_s16(vmlal_s16(acc, vget_low_s16(a), ka), vget_low_s16(b), kb),
          vmlal_s16(vmlal_s16(acc, vget_high_s16(a), ka), vget_high_s16(b), kb)};
}
inline Wide add(Wide x, Wide y) { return {vaddq_s32(x.lo, y.lo), vaddq_s32(x.hi, y.hi)}; }
// Narrow to 16 bits of sums that already hold the rounding half: wrapping,
// or saturating where the inputs are level-shifted 8-bit samples (no result
// leaves the 16-bit range then, so both give the same values; the
// saturating form is one x86 pack). The sums never come near the 32-bit
// limits, so adding the half first equals a rounding shift.
template <int kBits, bool kSamples>
inline int16x8_t narrow(Wide x) {
  if constexpr (kSamples) {
    return vcombine_s16(vqshrn_n_s32(x.lo, kBits), vqshrn_n_s32(x.hi, kBits));
  } else {
    return vcombine_s16(vshrn_n_s32(x.lo, kBits), vshrn_n_s32(x.hi, kBits));
  }
}

inline int16x4_t k16(int16_t v) { return vdup_n_s16(v); }

// One pass over the 8 vectors d[k] (input k of every lane), in place. The
// even outputs are finished before the odd part starts, which keeps fewer
// 32-bit products live.
template <bool kFirst, bool kSamples>
inline void islow_pass(Block8* b) {
  int16x8_t* d = b->r;
  constexpr int kBits = kFirst ? 11 : 15;
  const int16x8_t tmp0 = vaddq_s16(d[0], d[7]), tmp7 = vsubq_s16(d[0], d[7]);
  const int16x8_t tmp1 = vaddq_s16(d[1], d[6]), tmp6 = vsubq_s16(d[1], d[6]);
  const int16x8_t tmp2 = vaddq_s16(d[2], d[5]), tmp5 = vsubq_s16(d[2], d[5]);
  const int16x8_t tmp3 = vaddq_s16(d[3], d[4]), tmp4 = vsubq_s16(d[3], d[4]);
  const int16x8_t tmp10 = vaddq_s16(tmp0, tmp3), tmp13 = vsubq_s16(tmp0, tmp3);
  const int16x8_t tmp11 = vaddq_s16(tmp1, tmp2), tmp12 = vsubq_s16(tmp1, tmp2);
  const int16x8_t sum = vaddq_s16(tmp10, tmp11), diff = vsubq_s16(tmp10, tmp11);
  if constexpr (kFirst) {
    d[0] = vshlq_n_s16(sum, 2);
    d[4] = vshlq_n_s16(diff, 2);
  } else {
    d[0] = vshrq_n_s16(sum, 2);
    d[4] = vshrq_n_s16(diff, 2);
  }
  // The rounding half rides in the accumulators: once in each even output's
  // products, once in zz3 and zz4, which each odd output takes once.
  const int32x4_t half = vdupq_n_s32(1 << (kBits - 1));
  d[2] = narrow<kBits, kSamples>(mul2(half, tmp12, k16(4433), tmp13, k16(10703)));
  d[6] = narrow<kBits, kSamples>(mul2(half, tmp12, k16(-10704), tmp13, k16(4433)));
  const int16x8_t z1 = vaddq_s16(tmp4, tmp7), z2 = vaddq_s16(tmp5, tmp6);
  const int16x8_t z3 = vaddq_s16(tmp4, tmp6), z4 = vaddq_s16(tmp5, tmp7);
  const Wide zz4 = mul2(half, z3, k16(9633), z4, k16(6437));
  d[1] = narrow<kBits, kSamples>(add(mul2(tmp7, k16(12299), z1, k16(-7373)), zz4));
  d[5] = narrow<kBits, kSamples>(add(mul2(tmp5, k16(16819), z2, k16(-20995)), zz4));
  const Wide zz3 = mul2(half, z3, k16(-6436), z4, k16(9633));
  d[7] = narrow<kBits, kSamples>(add(mul2(tmp4, k16(2446), z1, k16(-7373)), zz3));
  d[3] = narrow<kBits, kSamples>(add(mul2(tmp6, k16(25172), z2, k16(-20995)), zz3));
}

// Rows of the workspace in, rows of the transformed block out.
template <bool kSamples>
inline void fdct_block(Block8* b) {
  transpose(b);
  islow_pass<true, kSamples>(b);
  transpose(b);
  islow_pass<false, kSamples>(b);
}

inline void load_samples(uint8_t* const* rows, uint32_t col, Block8* b) {
  const int16x8_t bias = vdupq_n_s16(128);
  for (int r = 0; r < 8; ++r) {
    b->r[r] = vsubq_s16(vreinterpretq_s16_u16(vmovl_u8(vld1_u8(rows[r] + col))), bias);
  }
}

inline int16x8_t quantize_row(int16x8_t w, const uint16_t* divisors, int row) {
  const uint16x8_t recip = vld1q_u16(divisors + 8 * row);
  const uint16x8_t corr = vld1q_u16(divisors + 64 + 8 * row);
  const uint16x8_t scale = vld1q_u16(divisors + 128 + 8 * row);
  const uint16x8_t a = vreinterpretq_u16_s16(vabsq_s16(w));
  const uint16x8_t t = vaddq_u16(a, corr);
  const uint16x8_t p = vcombine_u16(vshrn_n_u32(vmull_u16(vget_low_u16(t), vget_low_u16(recip)), 16),
                                    vshrn_n_u32(vmull_u16(vget_high_u16(t), vget_high_u16(recip)), 16));
  // p >> shift as a product with scale = 2^(16 - shift).
  const uint16x8_t q = vcombine_u16(vshrn_n_u32(vmull_u16(vget_low_u16(p), vget_low_u16(scale)), 16),
                                    vshrn_n_u32(vmull_u16(vget_high_u16(p), vget_high_u16(scale)), 16));
  const int16x8_t sign = vshrq_n_s16(w, 15);  // -1 where w < 0
  return vsubq_s16(veorq_s16(vreinterpretq_s16_u16(q), sign), sign);
}

}  // namespace

void convsamp_neon_impl(uint8_t* const* sample_rows, uint32_t start_col, int16_t* workspace) {
  Block8 b;
  load_samples(sample_rows, start_col, &b);
  for (int r = 0; r < 8; ++r) vst1q_s16(workspace + 8 * r, b.r[r]);
}

void fdct_islow_neon_impl(int16_t* ws) {
  Block8 b;
  for (int r = 0; r < 8; ++r) b.r[r] = vld1q_s16(ws + 8 * r);
  fdct_block<false>(&b);
  for (int r = 0; r < 8; ++r) vst1q_s16(ws + 8 * r, b.r[r]);
}

// The divisor table's scale row stands in for the shift row: the tables of
// compute_reciprocal always hold scale = 2^(16 - shift).
void quantize_neon_impl(int16_t* block, const uint16_t* divisors, const int16_t* ws) {
  for (int r = 0; r < 8; ++r) vst1q_s16(block + 8 * r, quantize_row(vld1q_s16(ws + 8 * r), divisors, r));
}

void forward_block_neon(uint8_t* const* sample_rows, uint32_t start_col, const uint16_t* divisors,
                        int16_t*, int16_t* out) {
  Block8 b;
  load_samples(sample_rows, start_col, &b);
  fdct_block<true>(&b);
  for (int r = 0; r < 8; ++r) vst1q_s16(out + 8 * r, quantize_row(b.r[r], divisors, r));
}

}  // namespace zv::jpegenc

extern "C" {

void convsamp_neon(uint8_t* const* sample_rows, uint32_t start_col, int16_t* workspace) {
  zv::jpegenc::convsamp_neon_impl(sample_rows, start_col, workspace);
}

void fdct_islow_neon(int16_t* workspace) { zv::jpegenc::fdct_islow_neon_impl(workspace); }

void quantize_neon(int16_t* block, const uint16_t* divisors, const int16_t* workspace) {
  zv::jpegenc::quantize_neon_impl(block, divisors, workspace);
}

}  // extern "C"
