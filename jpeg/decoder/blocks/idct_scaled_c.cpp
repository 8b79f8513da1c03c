// Reduced-size square IDCTs: the 4x4 and 2x2 scalar references of the NEON
// kernels, the 1x1 routine and the 3/8-scale (3x3) routine.
#include <cstdint>
#include <initializer_list>

#include "jpeg/decoder/blocks/idct_kernels.h"

namespace zv::jpeg {
namespace {

// Dequantised coefficient k, 16-bit product as the vector kernels form it.
inline int32_t dq16(const int16_t* coef, const uint16_t* q, int k) {
  // The low 16 bits of a product are the same whether the quantiser step is read as signed or
  // unsigned, so the cast loses nothing; 300 * 200 = 60000 comes out as -5536.
  return low16(wrap_mul(coef[k], static_cast<int16_t>(q[k])));
}

// 4-point output of the reduced 8-point transform (inputs 0,1,2,3,5,6,7;
// input 4 unused). `bias` joins the DC term; results before descaling.
void idct4_1d(const int32_t in[8], int32_t bias, int32_t out[4]) {
  // Each output contains this DC term once, so a single bias added here rounds and offsets all
  // four.
  const int32_t tmp0 = wrap_add(wrap_shl(in[0], 14), bias);
  const int32_t tmp2 = wrap_add(wrap_mul(in[2], 15137), wrap_mul(in[6], -6270));
  const int32_t tmp10 = wrap_add(tmp0, tmp2);
  const int32_t tmp12 = wrap_sub(tmp0, tmp2);
  const int32_t odd0 = wrap_add(wrap_add(wrap_mul(in[7], -1730), wrap_mul(in[5], 11893)),
                                wrap_add(wrap_mul(in[3], -17799), wrap_mul(in[1], 8697)));
  const int32_t odd2 = wrap_add(wrap_add(wrap_mul(in[7], -4176), wrap_mul(in[5], -4926)),
                                wrap_add(wrap_mul(in[3], 7373), wrap_mul(in[1], 20995)));
  // Outputs 0 and 3 share one even sum, 1 and 2 the other; within a pair only the sign of the odd
  // part differs.
  out[0] = wrap_add(tmp10, odd2);
  out[3] = wrap_sub(tmp10, odd2);
  out[1] = wrap_add(tmp12, odd0);
  out[2] = wrap_sub(tmp12, odd0);
}

// 2-point output (inputs 0,1,3,5,7).
void idct2_1d(const int32_t in[8], int32_t bias, int32_t out[2]) {
  // DC is scaled by 2^15, one bit more than in idct4_1d, so the 2x2 passes descale by 13 and 20
  // instead of 12 and 19.
  const int32_t tmp10 = wrap_add(wrap_shl(in[0], 15), bias);
  const int32_t tmp0 = wrap_add(wrap_add(wrap_mul(in[7], -5906), wrap_mul(in[5], 6967)),
                                wrap_add(wrap_mul(in[3], -10426), wrap_mul(in[1], 29692)));
  out[0] = wrap_add(tmp10, tmp0);
  out[1] = wrap_sub(tmp10, tmp0);
}

}  // namespace

void idct_4x4_c(const uint16_t* quant, const int16_t* coef_block, uint8_t** output_buf,
                uint32_t output_col) {
  const uint16_t* q = quant;
  int16_t ws[8 * 4];  // 4 work rows of 8 columns
  int32_t in[8], out[4];
  for (int c = 0; c < 8; ++c) {
    for (int r = 0; r < 8; ++r) in[r] = (r == 4) ? 0 : dq16(coef_block, q, 8 * r + c);
    // The bias is half of the 2^12 divisor. A block with only a dequantised DC of 80 gives (80 *
    // 16384 + 2048) >> 12 = 320 in column 0 of each work row.
    idct4_1d(in, 1 << 11, out);
    for (int r = 0; r < 4; ++r) ws[8 * r + c] = low16(out[r] >> 12);
  }
  for (int r = 0; r < 4; ++r) {
    for (int k = 0; k < 8; ++k) in[k] = (k == 4) ? 0 : ws[8 * r + k];
    // Half of 2^19 rounds, and 128 << 19 adds the level shift before the clamp: the 320 from pass
    // 1 becomes 10 + 128 = 138 in all 16 samples.
    idct4_1d(in, (1 << 18) + (128 << 19), out);
    uint8_t* row = output_buf[r] + output_col;
    for (int k = 0; k < 4; ++k) row[k] = clamp_u8(out[k] >> 19);
  }
}

void idct_2x2_c(const uint16_t* quant, const int16_t* coef_block, uint8_t** output_buf,
                uint32_t output_col) {
  const uint16_t* q = quant;
  int16_t ws[8 * 2];
  // Slots 2, 4 and 6 stay zero and unread in both passes, so those coefficient rows and columns
  // have no effect on the output.
  int32_t in[8] = {}, out[2];
  for (int c = 0; c < 8; ++c) {
    for (int r : {0, 1, 3, 5, 7}) in[r] = dq16(coef_block, q, 8 * r + c);
    idct2_1d(in, 1 << 12, out);
    for (int r = 0; r < 2; ++r) ws[8 * r + c] = low16(out[r] >> 13);
  }
  for (int r = 0; r < 2; ++r) {
    for (int k : {0, 1, 3, 5, 7}) in[k] = ws[8 * r + k];
    idct2_1d(in, (1 << 19) + (128 << 20), out);
    uint8_t* row = output_buf[r] + output_col;
    for (int k = 0; k < 2; ++k) row[k] = clamp_u8(out[k] >> 20);
  }
}

// The first argument goes unused because clamp_u8 does the limiting; it keeps the parameter list
// equal to that of KIVOJ_DoIdct_1x1.
void idct_4x4_entry_c(const uint8_t*, const uint16_t* quant, const int16_t* coef_block,
                      uint8_t** output_buf, uint32_t output_col) {
  idct_4x4_c(quant, coef_block, output_buf, output_col);
}

void idct_2x2_entry_c(const uint8_t*, const uint16_t* quant, const int16_t* coef_block,
                      uint8_t** output_buf, uint32_t output_col) {
  idct_2x2_c(quant, coef_block, output_buf, output_col);
}

}  // namespace zv::jpeg

using zv::jpeg::wrap_add;
using zv::jpeg::wrap_mul;
using zv::jpeg::wrap_sub;

extern "C" {

void KIVOJ_DoIdct_1x1(const uint8_t* range_limit, const uint16_t* quant, const int16_t* coef_block,
                      uint8_t** output_buf, uint32_t output_col) {
  // Unsigned arithmetic; only bits 3..12 of the sum are used.
  const uint32_t q0 = quant[0];
  // Adding 4 rounds the division by 8. DC 5 with step 16 reads entry 84 >> 3 = 10; DC -5 wraps to
  // entry 1014, so the table must be readable over all 1024 indices.
  const uint32_t dc = static_cast<uint32_t>(static_cast<int32_t>(coef_block[0])) * q0 + 4u;
  output_buf[0][output_col] = range_limit[(dc >> 3) & 0x3FF];
}

// 3/8 scale from the top-left 4 rows x 3 columns, AAN arithmetic with 8-bit
// constants and no rounding terms; descaled values beyond the clamp table
// read its end entries (table_sample).
void KIVOJ_DoIdct_8to3(const uint8_t* range_limit, const uint16_t* quant, const int16_t* coef_block,
                       uint8_t** output_buf, uint32_t output_col) {
  // Unlike the other routines, this one needs `quant` to point at 32-bit multipliers, aligned as
  // such, one per coefficient.
  const auto* m = reinterpret_cast<const int32_t*>(quant);
  auto sample = [range_limit](int32_t v) -> int32_t {
    return zv::jpeg::table_sample(range_limit, v >> 5);
  };
  // Factors carry 8 fraction bits: 362 stands for 362 / 256, about 1.414.
  auto mul8 = [](int32_t v, int32_t k) { return wrap_mul(v, k) >> 8; };

  int32_t ws[3][3];  // [output row][column]
  for (int k = 0; k < 3; ++k) {
    int32_t d[4];
    for (int r = 0; r < 4; ++r) d[r] = wrap_mul(m[8 * r + k], coef_block[8 * r + k]) >> 10;
    // With rows 1 and 2 zero the column is taken as flat at d[0], whatever row 3 holds.
    if (coef_block[8 + k] == 0 && coef_block[16 + k] == 0) {
      ws[0][k] = ws[1][k] = ws[2][k] = d[0];
      continue;
    }
    const int32_t z5 = mul8(wrap_sub(d[1], d[3]), 473);
    const int32_t tmp6 = wrap_add(wrap_sub(mul8(d[3], 669), wrap_add(d[1], d[3])), z5);
    const int32_t even = wrap_sub(d[0], d[2]);
    // The three work rows are outputs 0, 4 and 6 of the 8-point transform, picked rather than
    // averaged.
    ws[0][k] = wrap_add(wrap_add(d[0], d[1]), wrap_add(d[2], d[3]));
    ws[1][k] = wrap_sub(wrap_add(wrap_sub(wrap_add(even, mul8(d[1], 277)), z5),
                                 mul8(wrap_sub(d[1], d[3]), 362)),
                        tmp6);
    ws[2][k] = wrap_sub(wrap_add(even, mul8(d[2], 362)), tmp6);
  }
  for (int r = 0; r < 3; ++r) {
    const int32_t e0 = ws[r][0], e1 = ws[r][1], e2 = ws[r][2];
    uint8_t* row = output_buf[r] + output_col;
    // All sums below would equal e0 here, so this shortcut gives the same samples.
    if (e1 == 0 && e2 == 0) {
      const auto v = static_cast<uint8_t>(sample(e0));
      row[0] = row[1] = row[2] = v;
      continue;
    }
    const int32_t s0 = wrap_add(e0, e2);
    const int32_t s1 = wrap_sub(wrap_add(e0, mul8(e2, 362)), e2);
    const int32_t t = wrap_sub(mul8(e1, 473), e1);
    // Across a row, outputs are averaged in pairs after the table lookup: 0 with 1 here, 6 with 7
    // for row[2]. For e0 = 320, e1 = 64, e2 = 0, t is 54 and the descaled values are 11 and 12.
    row[0] = static_cast<uint8_t>((sample(wrap_add(s1, t)) + sample(wrap_add(s0, e1))) >> 1);
    // This is the midpoint of outputs 3 and 4, whose e1 parts cancel, so one lookup is enough.
    row[1] = static_cast<uint8_t>(sample(wrap_sub(e0, e2)));
    row[2] = static_cast<uint8_t>((sample(wrap_sub(s0, e1)) + sample(wrap_sub(s1, t))) >> 1);
  }
}

}  // extern "C"
