// Non-square scaled IDCTs for chroma scaled by its own block size: 8x4, 4x8,
// 4x2, 2x4, 2x1 and 1x2 samples (columns x rows). 32-bit wrapping arithmetic
// and clamp-table look-ups masked to ten bits, so corrupt coefficients stay
// inside the table.
#include <cstdint>

#include "jpeg/decoder/blocks/idct_kernels.h"

namespace zv::jpeg {
namespace {

// Fraction bits: the integer factors are the real ones times 2^13 (0.541196100 * 8192 = 4433), and
// passes that use kPass1Bits hand two extra bits to the next pass. Each final shift must remove
// all bits still held plus 3 for the transform's division by 8.
constexpr int kConstBits = 13;
constexpr int kPass1Bits = 2;
constexpr uint32_t kRangeMask = 0x3FF;

// No +128 is added here, unlike in the accurate kernels, so the level shift has to come from where
// range_limit points. A negative value wraps to the top of the ten-bit index: -1 reads entry 1023.
// Entries 0..1023 from the pointer must therefore be readable.
inline uint8_t look_up(const uint8_t* range_limit, int32_t v, int shift) {
  return range_limit[static_cast<uint32_t>(v >> shift) & kRangeMask];
}

// Keeps the whole 32-bit product and reads the quantiser as unsigned, where the accurate kernels
// keep 16 bits: 2 x 40000 stays 80000 instead of becoming 14464.
inline int32_t dequant(const int16_t* coef, const uint16_t* q, int k) {
  return wrap_mul(coef[k], q[k]);
}

// The 4-point kernel: a0 (with the rounding term already added) .. a3, the
// even part scaled by << S; outputs y0..y3 before descaling.
void idct4_point(int32_t a0, int32_t a1, int32_t a2, int32_t a3, int shift, int32_t y[4]) {
  // The odd part below carries the 2^13 of its factors, so the even part needs a matching shift
  // before the two are combined. Any rounding term in a0 is scaled by it too.
  const int32_t tmp10 = wrap_shl(wrap_add(a0, a2), shift);
  const int32_t tmp12 = wrap_shl(wrap_sub(a0, a2), shift);
  const int32_t z1 = wrap_mul(wrap_add(a1, a3), 4433);    // 0.541196100
  const int32_t p = wrap_add(z1, wrap_mul(a1, 6270));     // 0.765366865
  const int32_t q = wrap_sub(z1, wrap_mul(a3, 15137));    // 1.847759065
  y[0] = wrap_add(tmp10, p);
  y[3] = wrap_sub(tmp10, p);
  y[1] = wrap_add(tmp12, q);
  y[2] = wrap_sub(tmp12, q);
}

}  // namespace
}  // namespace zv::jpeg

using namespace zv::jpeg;

extern "C" {

// Reads coefficient rows 0..3 only. A DC product of 80 becomes 320 in ws, and each sample is then
// (320 * 8192 + 2^17) >> 18 = 10 before the table.
void KIVOJ_DoIdct_8x4(const uint8_t* range_limit, const uint16_t* quant,
                      const int16_t* coef_block, uint8_t** output_buf, uint32_t output_col) {
  int32_t ws[4][8];
  for (int c = 0; c < 8; ++c) {
    const int32_t a0 = dequant(coef_block, quant, c);
    const int32_t a1 = dequant(coef_block, quant, 8 + c);
    const int32_t a2 = dequant(coef_block, quant, 16 + c);
    const int32_t a3 = dequant(coef_block, quant, 24 + c);
    const int32_t tmp10 = wrap_shl(wrap_add(a0, a2), kPass1Bits);
    const int32_t tmp12 = wrap_shl(wrap_sub(a0, a2), kPass1Bits);
    // The rounding half, 1 << 10, sits in z1 so that p and q both inherit it. The even part is an
    // exact multiple of 4 and needs none. Rounding the finished sums instead would change ws[2]
    // and ws[3] when the odd part falls on an exact half.
    const int32_t z1 = wrap_add(wrap_mul(wrap_add(a1, a3), 4433), 1 << (kConstBits - kPass1Bits - 1));
    const int32_t p = wrap_add(z1, wrap_mul(a1, 6270)) >> (kConstBits - kPass1Bits);
    const int32_t q = wrap_sub(z1, wrap_mul(a3, 15137)) >> (kConstBits - kPass1Bits);
    ws[0][c] = wrap_add(tmp10, p);
    ws[3][c] = wrap_sub(tmp10, p);
    ws[1][c] = wrap_add(tmp12, q);
    ws[2][c] = wrap_sub(tmp12, q);
  }
  int32_t out[8];
  for (int r = 0; r < 4; ++r) {
    islow_1d(ws[r], 1 << (kConstBits + kPass1Bits + 2), out);  // 16 added to input 0
    uint8_t* row = output_buf[r] + output_col;
    for (int k = 0; k < 8; ++k) row[k] = look_up(range_limit, out[k], kConstBits + kPass1Bits + 3);
  }
}

// Reads coefficient columns 0..3 over all eight rows, with the 8-point pass first and the 4-point
// pass on the rows.
void KIVOJ_DoIdct_4x8(const uint8_t* range_limit, const uint16_t* quant,
                      const int16_t* coef_block, uint8_t** output_buf, uint32_t output_col) {
  int32_t ws[8][4];
  int32_t in[8], out[8];
  for (int c = 0; c < 4; ++c) {
    bool ac_zero = true;
    for (int r = 1; r < 8; ++r) ac_zero = ac_zero && coef_block[8 * r + c] == 0;
    // Matches the full path while dc * 8192 fits in 32 bits: dc 5 gives 20 here, and (40960 +
    // 1024) >> 11 is also 20. Beyond that the full path wraps sooner, so removing this branch
    // would alter output for extreme input.
    if (ac_zero) {
      const int32_t dc = wrap_shl(dequant(coef_block, quant, c), kPass1Bits);
      for (int r = 0; r < 8; ++r) ws[r][c] = dc;
      continue;
    }
    for (int r = 0; r < 8; ++r) in[r] = dequant(coef_block, quant, 8 * r + c);
    islow_1d(in, 1 << (kConstBits - kPass1Bits - 1), out);
    for (int r = 0; r < 8; ++r) ws[r][c] = out[r] >> (kConstBits - kPass1Bits);
  }
  int32_t y[4];
  for (int r = 0; r < 8; ++r) {
    // The 16 added here becomes 2^17 after the kernel's shift by 13, half of the final 2^18
    // divisor.
    idct4_point(wrap_add(ws[r][0], 1 << (kPass1Bits + 2)), ws[r][1], ws[r][2], ws[r][3],
                kConstBits, y);
    uint8_t* row = output_buf[r] + output_col;
    for (int k = 0; k < 4; ++k) row[k] = look_up(range_limit, y[k], kConstBits + kPass1Bits + 3);
  }
}

void KIVOJ_DoIdct_4x2(const uint8_t* range_limit, const uint16_t* quant,
                      const int16_t* coef_block, uint8_t** output_buf, uint32_t output_col) {
  int32_t ws[2][4];
  for (int c = 0; c < 4; ++c) {
    const int32_t a0 = dequant(coef_block, quant, c);
    const int32_t a1 = dequant(coef_block, quant, 8 + c);
    // A two-point column pass is a plain sum and difference, so ws holds no fraction bits. The row
    // pass therefore rounds with 4 and shifts by 16, not 16 and 18.
    ws[0][c] = wrap_add(a0, a1);
    ws[1][c] = wrap_sub(a0, a1);
  }
  int32_t y[4];
  for (int r = 0; r < 2; ++r) {
    idct4_point(wrap_add(ws[r][0], 4), ws[r][1], ws[r][2], ws[r][3], kConstBits, y);
    uint8_t* row = output_buf[r] + output_col;
    for (int k = 0; k < 4; ++k) row[k] = look_up(range_limit, y[k], kConstBits + 3);
  }
}

void KIVOJ_DoIdct_2x4(const uint8_t* range_limit, const uint16_t* quant,
                      const int16_t* coef_block, uint8_t** output_buf, uint32_t output_col) {
  int32_t ws[4][2];
  int32_t y[4];
  for (int c = 0; c < 2; ++c) {
    // The column results stay undescaled with all 13 fraction bits, so rounding happens just once,
    // in the row pass.
    idct4_point(dequant(coef_block, quant, c), dequant(coef_block, quant, 8 + c),
                dequant(coef_block, quant, 16 + c), dequant(coef_block, quant, 24 + c),
                kConstBits, y);
    for (int r = 0; r < 4; ++r) ws[r][c] = y[r];
  }
  for (int r = 0; r < 4; ++r) {
    // Half of the 2^16 divisor, added to the shared term so that both the sum and the difference
    // are rounded.
    const int32_t t = wrap_add(ws[r][0], 1 << (kConstBits + 2));
    uint8_t* row = output_buf[r] + output_col;
    row[0] = look_up(range_limit, wrap_add(t, ws[r][1]), kConstBits + 3);
    row[1] = look_up(range_limit, wrap_sub(t, ws[r][1]), kConstBits + 3);
  }
}

// Uses coefficients 0 and 1 and writes two neighbouring bytes of one row. Products 80 and 8 give
// (84 + 8) >> 3 = 11 and (84 - 8) >> 3 = 9 as table indices.
void KIVOJ_DoIdct_2x1(const uint8_t* range_limit, const uint16_t* quant,
                      const int16_t* coef_block, uint8_t** output_buf, uint32_t output_col) {
  const int32_t t = wrap_add(dequant(coef_block, quant, 0), 4);
  const int32_t d1 = dequant(coef_block, quant, 1);
  output_buf[0][output_col] = look_up(range_limit, wrap_add(t, d1), 3);
  output_buf[0][output_col + 1] = look_up(range_limit, wrap_sub(t, d1), 3);
}

void KIVOJ_DoIdct_1x2(const uint8_t* range_limit, const uint16_t* quant,
                      const int16_t* coef_block, uint8_t** output_buf, uint32_t output_col) {
  const int32_t t = wrap_add(dequant(coef_block, quant, 0), 4);
  // Index 8 is the first coefficient of the second row, the lowest vertical frequency, so the two
  // samples go to separate rows and output_buf needs two valid row pointers.
  const int32_t d8 = dequant(coef_block, quant, 8);
  output_buf[0][output_col] = look_up(range_limit, wrap_add(t, d8), 3);
  output_buf[1][output_col] = look_up(range_limit, wrap_sub(t, d8), 3);
}

}  // extern "C"
