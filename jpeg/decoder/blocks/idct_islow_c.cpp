// Accurate 8x8 integer IDCT, scalar reference of idct_islow_neon.
#include "jpeg/decoder/blocks/idct_kernels.h"

namespace zv::jpeg {
namespace {

// Turns coefficients into samples with one butterfly used twice: columns first, into a 16-bit
// workspace, then rows, into the output. Factors carry 13 fraction bits; the first pass keeps 2 of
// them for precision, and the second removes those together with the transform's overall factor of
// 8. Each pass hands its rounding term to the butterfly as a bias. Pass order and the 16-bit
// narrowing between passes both affect the result, so they must stay in step with the vector form.
constexpr int kConstBits = 13;
constexpr int kPass1Bits = 2;
constexpr int kPass1Shift = kConstBits - kPass1Bits;       // 11
constexpr int kPass2Shift = kConstBits + kPass1Bits + 3;   // 18
constexpr int32_t kPass1Bias = 1 << (kPass1Shift - 1);
// Half a unit for rounding plus the +128 level shift, both at the scale of the final shift, so one
// addition serves both.
constexpr int32_t kPass2Bias = (1 << (kPass2Shift - 1)) + (128 << kPass2Shift);

}  // namespace

void islow_1d(const int32_t in[8], int32_t bias, int32_t out[8]) {
  // Even part.
  const int32_t z1 = wrap_mul(wrap_add(in[2], in[6]), 4433);        // 0.541196100
  const int32_t tmp2 = wrap_add(z1, wrap_mul(in[6], -15137));       // -1.847759065
  const int32_t tmp3 = wrap_add(z1, wrap_mul(in[2], 6270));         // 0.765366865
  // The bias enters through tmp0 and tmp1 only; each output contains exactly one of them, so it is
  // counted once everywhere.
  const int32_t tmp0 = wrap_add(wrap_shl(wrap_add(in[0], in[4]), kConstBits), bias);
  const int32_t tmp1 = wrap_add(wrap_shl(wrap_sub(in[0], in[4]), kConstBits), bias);
  const int32_t tmp10 = wrap_add(tmp0, tmp3);
  const int32_t tmp13 = wrap_sub(tmp0, tmp3);
  const int32_t tmp11 = wrap_add(tmp1, tmp2);
  const int32_t tmp12 = wrap_sub(tmp1, tmp2);

  // Odd part.
  int32_t t0 = in[7], t1 = in[5], t2 = in[3], t3 = in[1];
  int32_t o1 = wrap_add(t0, t3);
  int32_t o2 = wrap_add(t1, t2);
  int32_t o3 = wrap_add(t0, t2);
  int32_t o4 = wrap_add(t1, t3);
  // Shared by o3 and o4 to save a multiplication.
  const int32_t o5 = wrap_mul(wrap_add(o3, o4), 9633);              // 1.175875602
  t0 = wrap_mul(t0, 2446);                                          // 0.298631336
  t1 = wrap_mul(t1, 16819);                                         // 2.053119869
  t2 = wrap_mul(t2, 25172);                                         // 3.072711026
  t3 = wrap_mul(t3, 12299);                                         // 1.501321110
  o1 = wrap_mul(o1, -7373);                                         // -0.899976223
  o2 = wrap_mul(o2, -20995);                                        // -2.562915447
  o3 = wrap_add(wrap_mul(o3, -16069), o5);                          // -1.961570560
  o4 = wrap_add(wrap_mul(o4, -3196), o5);                           // -0.390180644
  t0 = wrap_add(t0, wrap_add(o1, o3));
  t1 = wrap_add(t1, wrap_add(o2, o4));
  t2 = wrap_add(t2, wrap_add(o2, o3));
  t3 = wrap_add(t3, wrap_add(o1, o4));

  out[0] = wrap_add(tmp10, t3);
  out[7] = wrap_sub(tmp10, t3);
  out[1] = wrap_add(tmp11, t2);
  out[6] = wrap_sub(tmp11, t2);
  out[2] = wrap_add(tmp12, t1);
  out[5] = wrap_sub(tmp12, t1);
  out[3] = wrap_add(tmp13, t0);
  out[4] = wrap_sub(tmp13, t0);
}

void idct_islow_c(const uint16_t* quant, const int16_t* coef_block, uint8_t** output_buf,
                  uint32_t output_col) {
  const uint16_t* q = quant;
  int16_t ws[64];
  int32_t in[8], out[8];
  for (int c = 0; c < 8; ++c) {
    for (int r = 0; r < 8; ++r) {
      in[r] = low16(wrap_mul(coef_block[8 * r + c], static_cast<int16_t>(q[8 * r + c])));
    }
    islow_1d(in, kPass1Bias, out);
    // A lone product of 80 becomes (80 x 8192 + 1024) >> 11 = 320 down its column.
    for (int r = 0; r < 8; ++r) ws[8 * r + c] = low16(out[r] >> kPass1Shift);
  }
  for (int r = 0; r < 8; ++r) {
    for (int k = 0; k < 8; ++k) in[k] = ws[8 * r + k];
    islow_1d(in, kPass2Bias, out);
    uint8_t* row = output_buf[r] + output_col;
    // That 320 then gives 10 + 128 = 138 across the row; clamping comes after the level shift.
    for (int k = 0; k < 8; ++k) row[k] = clamp_u8(out[k] >> kPass2Shift);
  }
}

void idct_islow_entry_c(const uint8_t*, const uint16_t* quant, const int16_t* coef_block,
                        uint8_t** output_buf, uint32_t output_col) {
  idct_islow_c(quant, coef_block, output_buf, output_col);
}

}  // namespace zv::jpeg
