// IDCT kernels: scalar references (_c) and their NEON twins (_neon), equal
// byte for byte on every input, extreme and corrupt blocks included.
//
// Kernels take (quant, coef_block, output_buf, output_col); the routines of
// include/zorvi/kivoj_idct.h wrap them. Arithmetic shared by the accurate
// kernels (8x8, 4x4, 2x2):
//  - dequantisation is a 16-bit product (low 16 bits of coef x quant, the
//    quantisation value read as signed 16-bit);
//  - pass 1 (columns) works in 32-bit wrapping arithmetic on those 16-bit
//    values and keeps the low 16 bits of each rounded, descaled result;
//  - pass 2 (rows) works in 32-bit wrapping arithmetic, folds the rounding
//    term and the +128 level shift into the DC term, shifts and saturates
//    to 0..255. No clamp table is read.
// For coefficients of 8-bit image data nothing wraps and the results are
// those of the exact integer transforms.
#ifndef ZORVI_JPEG_DECODER_BLOCKS_IDCT_KERNELS_H_
#define ZORVI_JPEG_DECODER_BLOCKS_IDCT_KERNELS_H_

#include <cstdint>

#include "zorvi/kivoj_idct.h"

namespace zv::jpeg {

using IdctKernel = void (*)(const uint16_t* quant, const int16_t* coef_block, uint8_t** output_buf,
                            uint32_t output_col);

// Accurate 8x8 (quant: 64 x uint16).
void idct_islow_c(const uint16_t* quant, const int16_t* coef_block, uint8_t** output_buf,
                  uint32_t output_col);
void idct_islow_neon(const uint16_t* quant, const int16_t* coef_block, uint8_t** output_buf,
                     uint32_t output_col);

// Reduced size 4x4 and 2x2 from a whole 8x8 block (quant: 64 x uint16).
void idct_4x4_c(const uint16_t* quant, const int16_t* coef_block, uint8_t** output_buf,
                uint32_t output_col);
void idct_4x4_neon(const uint16_t* quant, const int16_t* coef_block, uint8_t** output_buf,
                   uint32_t output_col);
void idct_2x2_c(const uint16_t* quant, const int16_t* coef_block, uint8_t** output_buf,
                uint32_t output_col);
void idct_2x2_neon(const uint16_t* quant, const int16_t* coef_block, uint8_t** output_buf,
                   uint32_t output_col);

// Fast-integer 8x8 (quant: 64 x int16 AAN multipliers in 2-bit fixed point).
void idct_ifast_c(const uint16_t* quant, const int16_t* coef_block, uint8_t** output_buf,
                  uint32_t output_col);
void idct_ifast_neon(const uint16_t* quant, const int16_t* coef_block, uint8_t** output_buf,
                     uint32_t output_col);

// Scalar twins of the NEON-backed entry routines (same argument list as
// KIVOJ_IdctRoutine; range_limit is ignored).
void idct_islow_entry_c(const uint8_t* range_limit, const uint16_t* quant, const int16_t* coef_block,
                        uint8_t** output_buf, uint32_t output_col);
void idct_4x4_entry_c(const uint8_t* range_limit, const uint16_t* quant, const int16_t* coef_block,
                      uint8_t** output_buf, uint32_t output_col);
void idct_2x2_entry_c(const uint8_t* range_limit, const uint16_t* quant, const int16_t* coef_block,
                      uint8_t** output_buf, uint32_t output_col);

// The accurate 8-point butterfly on 32-bit wrapping values (inputs 0..7 in
// natural order); `bias` is added to the DC term before the butterfly, the
// results are before the descaling shift. Shared by the 8-sample sides of
// the non-square kernels.
void islow_1d(const int32_t in[8], int32_t bias, int32_t out[8]);

// Wrapping 32-bit helpers shared by the scalar kernels: corrupt coefficients
// wrap the way the vector units do instead of overflowing.
inline int32_t wrap_add(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
inline int32_t wrap_sub(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}
inline int32_t wrap_mul(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}
inline int32_t wrap_shl(int32_t a, int n) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) << n);
}
inline int16_t low16(int32_t a) { return static_cast<int16_t>(static_cast<uint16_t>(a)); }
inline uint8_t clamp_u8(int32_t v) {
  return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
}

// Look-up without a mask, for the AAN routines that index the clamp table
// with the descaled value itself: indices beyond the table's extent
// (-384..1023 around range_limit) read an end entry instead, -384 below and
// 511 (the top of the high clamp zone) above, so corrupt coefficients never
// read outside it.
inline uint8_t table_sample(const uint8_t* range_limit, int32_t index) {
  if (index < -384) return range_limit[-384];
  if (index > 1023) return range_limit[511];
  return range_limit[index];
}

}  // namespace zv::jpeg

#endif  // ZORVI_JPEG_DECODER_BLOCKS_IDCT_KERNELS_H_
