// Forward-DCT block kernels of the encoder: level shift, the accurate
// integer DCT and reciprocal quantisation, as scalar references (_c) and
// NEON twins equal to them bit for bit on every input, and one dispatch
// point.
//
// The DCT works on 16-bit lanes: every butterfly sum wraps at 16 bits,
// products and their sums are 32-bit, each output is stored as a signed
// 16-bit value. The first pass runs over rows, the second over columns; the
// second pass shifts outputs 0 and 4 right by 2 without rounding. For
// samples of 8-bit images nothing wraps.
#ifndef ZORVI_JPEG_ENCODER_FDCT_KERNELS_H_
#define ZORVI_JPEG_ENCODER_FDCT_KERNELS_H_

#include <cstdint>

namespace zv::jpegenc {

using ConvsampFn = void (*)(uint8_t* const* sample_rows, uint32_t start_col, int16_t* workspace);
using FdctFn = void (*)(int16_t* workspace);
using QuantizeFn = void (*)(int16_t* block, const uint16_t* divisors, const int16_t* workspace);
// All three steps for one block: 8 rows from sample_rows[0..7] at start_col
// into the quantised block `out` (workspace: 64 scratch values).
using ForwardBlockFn = void (*)(uint8_t* const* sample_rows, uint32_t start_col,
                                const uint16_t* divisors, int16_t* workspace, int16_t* out);

struct FdctKernels {
  ConvsampFn convsamp;
  FdctFn fdct;
  QuantizeFn quantize;
  ForwardBlockFn forward_block;
};

void convsamp_c(uint8_t* const* sample_rows, uint32_t start_col, int16_t* workspace);
void fdct_islow_c(int16_t* workspace);
void quantize_c(int16_t* block, const uint16_t* divisors, const int16_t* workspace);
void forward_block_c(uint8_t* const* sample_rows, uint32_t start_col, const uint16_t* divisors,
                     int16_t* workspace, int16_t* out);

void convsamp_neon_impl(uint8_t* const* sample_rows, uint32_t start_col, int16_t* workspace);
void fdct_islow_neon_impl(int16_t* workspace);
void quantize_neon_impl(int16_t* block, const uint16_t* divisors, const int16_t* workspace);
void forward_block_neon(uint8_t* const* sample_rows, uint32_t start_col, const uint16_t* divisors,
                        int16_t* workspace, int16_t* out);

// The set in use: the NEON forms, or the scalar ones under force-scalar.
const FdctKernels& select_fdct();

}  // namespace zv::jpegenc

#endif  // ZORVI_JPEG_ENCODER_FDCT_KERNELS_H_
