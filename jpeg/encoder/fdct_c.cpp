// Scalar forward-DCT kernels (the reference of the NEON forms), the portable
// exported kernels and the dispatch point.
#include <cstdint>

#include "jpeg/encoder/fdct_kernels.h"
#include "platform/simd_dispatch.h"
#include "zorvi/zorvikivo_encode.h"

namespace zv::jpegenc {
namespace {

// Turns 8x8 blocks of samples into quantised coefficients. Samples are centred into a 64-value
// workspace, transformed there in place by a row pass and a column pass, then scaled down and
// rounded into the output block; forward_block_c runs the three steps in that order. select_fdct
// hands out either these scalar kernels or the NEON set. The scalar kernel keeps its sums to 16
// bits, wrapping through this helper, while the exported transforms go through two_passes in
// 32-bit arithmetic, so their results can differ.
inline int16_t w16(int32_t v) { return static_cast<int16_t>(static_cast<uint16_t>(v)); }

// A separable transform in 32-bit arithmetic: `pass(index, d, out)` over the
// rows, then over the columns of the result, stored back as 16-bit values.
template <typename Pass>
void two_passes(int16_t* ws, Pass pass) {
  // Row results stay here at full width; narrowing to 16 bits happens only when the column pass
  // stores into ws.
  int32_t m[64];
  for (int p = 0; p < 2; ++p) {
    for (int i = 0; i < 8; ++i) {
      int32_t d[8], out[8];
      // The first pass reads row i of ws, the second column i of m. ws is not read again after the
      // row pass, so overwriting it is harmless.
      for (int k = 0; k < 8; ++k) d[k] = p == 0 ? ws[8 * i + k] : m[8 * k + i];
      pass(p, d, out);
      for (int k = 0; k < 8; ++k) {
        if (p == 0) {
          m[8 * i + k] = out[k];
        } else {
          ws[8 * k + i] = static_cast<int16_t>(out[k]);
        }
      }
    }
  }
}

// One 8-point pass on 16-bit lanes. `first`: outputs 0 and 4 scaled by 4 and
// the others rounded by 11 bits; else outputs 0 and 4 shifted right by 2
// without rounding and the others rounded by 15 bits.
inline void islow_pass(const int16_t d[8], int16_t out[8], bool first) {
  const int16_t tmp0 = w16(d[0] + d[7]), tmp7 = w16(d[0] - d[7]);
  const int16_t tmp1 = w16(d[1] + d[6]), tmp6 = w16(d[1] - d[6]);
  const int16_t tmp2 = w16(d[2] + d[5]), tmp5 = w16(d[2] - d[5]);
  const int16_t tmp3 = w16(d[3] + d[4]), tmp4 = w16(d[3] - d[4]);
  const int16_t tmp10 = w16(tmp0 + tmp3), tmp13 = w16(tmp0 - tmp3);
  const int16_t tmp11 = w16(tmp1 + tmp2), tmp12 = w16(tmp1 - tmp2);
  const int16_t z1 = w16(tmp4 + tmp7), z2 = w16(tmp5 + tmp6);
  const int16_t z3 = w16(tmp4 + tmp6), z4 = w16(tmp5 + tmp7);
  // The multipliers carry 13 fraction bits: 4433 is about 0.541196100 x 8192. Terms sharing an
  // input are merged into one constant, which leaves two products per line here.
  const int32_t zz3 = -6436 * z3 + 9633 * z4;
  const int32_t zz4 = 9633 * z3 + 6437 * z4;
  const int32_t o2 = 4433 * tmp12 + 10703 * tmp13;
  const int32_t o6 = -10704 * tmp12 + 4433 * tmp13;
  const int32_t o1 = 12299 * tmp7 - 7373 * z1 + zz4;
  const int32_t o5 = 16819 * tmp5 - 20995 * z2 + zz4;
  const int32_t o7 = 2446 * tmp4 - 7373 * z1 + zz3;
  // This has the largest multipliers, yet even with every input at the 16-bit limit the sum is at
  // most 62236 x 32768, about 2.04 billion, which still fits 32 bits.
  const int32_t o3 = 25172 * tmp6 - 20995 * z2 + zz3;
  // The row pass removes 11 of the 13 fraction bits and so keeps 2 extra; the column pass removes
  // 13 + 2 = 15. round is half of the divisor.
  const int bits = first ? 11 : 15;
  const int32_t round = 1 << (bits - 1);
  const int16_t sum = w16(tmp10 + tmp11), diff = w16(tmp10 - tmp11);
  if (first) {
    out[0] = w16(sum * 4);
    out[4] = w16(diff * 4);
  } else {
    // Takes off the 2 bits the row pass added. A block of all 10 gives 80 x 4 = 320 per row, then
    // 2560 >> 2 = 640. A negative sum rounds down: -5 becomes -2, where the exported version gives
    // -1.
    out[0] = static_cast<int16_t>(sum >> 2);
    out[4] = static_cast<int16_t>(diff >> 2);
  }
  out[1] = w16((o1 + round) >> bits);
  out[2] = w16((o2 + round) >> bits);
  out[3] = w16((o3 + round) >> bits);
  out[5] = w16((o5 + round) >> bits);
  out[6] = w16((o6 + round) >> bits);
  out[7] = w16((o7 + round) >> bits);
}

}  // namespace

void convsamp_c(uint8_t* const* sample_rows, uint32_t start_col, int16_t* workspace) {
  for (int r = 0; r < 8; ++r) {
    const uint8_t* row = sample_rows[r] + start_col;
    // Moves 0..255 to -128..127, the level shift JPEG applies before the transform.
    for (int c = 0; c < 8; ++c) workspace[8 * r + c] = static_cast<int16_t>(row[c] - 128);
  }
}

void fdct_islow_c(int16_t* ws) {
  int16_t d[8], out[8];
  // Rows must come first: they add the scale that the column pass removes. Each line is copied to
  // d, so writing it back cannot disturb its own input.
  for (int r = 0; r < 8; ++r) {
    for (int k = 0; k < 8; ++k) d[k] = ws[8 * r + k];
    islow_pass(d, out, true);
    for (int k = 0; k < 8; ++k) ws[8 * r + k] = out[k];
  }
  for (int c = 0; c < 8; ++c) {
    for (int k = 0; k < 8; ++k) d[k] = ws[8 * k + c];
    islow_pass(d, out, false);
    for (int k = 0; k < 8; ++k) ws[8 * k + c] = out[k];
  }
}

void quantize_c(int16_t* block, const uint16_t* divisors, const int16_t* ws) {
  // The table is read in groups of 64: reciprocals from 0, corrections from 64 and shifts from
  // 192. Entries 128 to 191 are not used here, but the table must still span 256 values.
  const uint16_t* recip = divisors;
  const uint16_t* corr = divisors + 64;
  const uint16_t* shift = divisors + 192;
  for (int i = 0; i < 64; ++i) {
    const int16_t w = ws[i];
    // Works on the magnitude so that positive and negative values round alike. Negating in 32 bits
    // lets -32768 become 32768, which fits the unsigned type.
    const uint16_t a = static_cast<uint16_t>(w < 0 ? -static_cast<int32_t>(w) : w);
    const uint16_t t = static_cast<uint16_t>(a + corr[i]);
    // Division by multiplying: with w = -100, correction 8, reciprocal 32768 and shift 3, t is
    // 108, p is 54, q is 6 and the result is -6.
    const uint32_t p = (static_cast<uint32_t>(t) * recip[i]) >> 16;
    const uint16_t q = static_cast<uint16_t>(p >> (shift[i] & 31));
    block[i] = static_cast<int16_t>(w < 0 ? -static_cast<int32_t>(q) : q);
  }
}

void forward_block_c(uint8_t* const* sample_rows, uint32_t start_col, const uint16_t* divisors,
                     int16_t* workspace, int16_t* out) {
  // Each step reads what the one before left in workspace, which still holds the unquantised
  // coefficients on return.
  convsamp_c(sample_rows, start_col, workspace);
  fdct_islow_c(workspace);
  quantize_c(out, divisors, workspace);
}

const FdctKernels& select_fdct() {
  // The tables are static, so the returned reference stays valid; the choice itself is made anew
  // on each call.
  static const FdctKernels kScalar = {convsamp_c, fdct_islow_c, quantize_c, forward_block_c};
  static const FdctKernels kNeon = {convsamp_neon_impl, fdct_islow_neon_impl, quantize_neon_impl,
                                    forward_block_neon};
  return zv::platform::force_scalar() ? kScalar : kNeon;
}

}  // namespace zv::jpegenc

extern "C" {

// Calls the scalar kernel directly, without going through select_fdct; quantize below does the
// same.
void convsamp(uint8_t* const* sample_rows, uint32_t start_col, int16_t* workspace) {
  zv::jpegenc::convsamp_c(sample_rows, start_col, workspace);
}

void quantize(int16_t* block, const uint16_t* divisors, const int16_t* workspace) {
  zv::jpegenc::quantize_c(block, divisors, workspace);
}

// The accurate integer DCT in 32-bit arithmetic with every output rounded:
// 2 extra bits after the row pass, all removed after the column pass.
void zjpeg_fdct_islow(int16_t* ws) {
  zv::jpegenc::two_passes(ws, [](int pass, const int32_t* d, int32_t* out) {
    const int32_t tmp0 = d[0] + d[7], tmp7 = d[0] - d[7];
    const int32_t tmp1 = d[1] + d[6], tmp6 = d[1] - d[6];
    const int32_t tmp2 = d[2] + d[5], tmp5 = d[2] - d[5];
    const int32_t tmp3 = d[3] + d[4], tmp4 = d[3] - d[4];
    const int32_t tmp10 = tmp0 + tmp3, tmp13 = tmp0 - tmp3;
    const int32_t tmp11 = tmp1 + tmp2, tmp12 = tmp1 - tmp2;
    const int32_t z1 = tmp4 + tmp7, z2 = tmp5 + tmp6, z3 = tmp4 + tmp6, z4 = tmp5 + tmp7;
    const int32_t zz3 = -6436 * z3 + 9633 * z4;
    const int32_t zz4 = 9633 * z3 + 6437 * z4;
    const int bits = pass == 0 ? 11 : 15;
    const int32_t round = 1 << (bits - 1);
    if (pass == 0) {
      out[0] = (tmp10 + tmp11) * 4;
      out[4] = (tmp10 - tmp11) * 4;
    } else {
      // Adding 2 rounds to nearest before the shift, which is where this differs from the 16-bit
      // kernel even when nothing overflows.
      out[0] = (tmp10 + tmp11 + 2) >> 2;
      out[4] = (tmp10 - tmp11 + 2) >> 2;
    }
    out[2] = (4433 * tmp12 + 10703 * tmp13 + round) >> bits;
    out[6] = (-10704 * tmp12 + 4433 * tmp13 + round) >> bits;
    out[1] = (12299 * tmp7 - 7373 * z1 + zz4 + round) >> bits;
    out[5] = (16819 * tmp5 - 20995 * z2 + zz4 + round) >> bits;
    out[7] = (2446 * tmp4 - 7373 * z1 + zz3 + round) >> bits;
    out[3] = (25172 * tmp6 - 20995 * z2 + zz3 + round) >> bits;
  });
}

// AA&N fast integer DCT with 8 fractional bits (0.382683433 = 98/256,
// 0.541196100 = 139/256, 0.707106781 = 181/256, 1.306562965 = 334/256);
// products are truncated. Outputs carry the AA&N scale factors, which the
// quantiser divides out.
void zjpeg_fdct_ifast(int16_t* ws) {
  // The pass index is ignored because both passes scale alike: a block of all 10 gives 80 after
  // the rows and 640 after the columns.
  zv::jpegenc::two_passes(ws, [](int, const int32_t* d, int32_t* out) {
    // The shift rounds toward minus infinity, so a small negative product becomes -1 and not 0.
    auto mul = [](int32_t v, int32_t c) { return (v * c) >> 8; };
    const int32_t tmp0 = d[0] + d[7], tmp7 = d[0] - d[7];
    const int32_t tmp1 = d[1] + d[6], tmp6 = d[1] - d[6];
    const int32_t tmp2 = d[2] + d[5], tmp5 = d[2] - d[5];
    const int32_t tmp3 = d[3] + d[4], tmp4 = d[3] - d[4];
    const int32_t tmp10 = tmp0 + tmp3, tmp13 = tmp0 - tmp3;
    const int32_t tmp11 = tmp1 + tmp2, tmp12 = tmp1 - tmp2;
    out[0] = tmp10 + tmp11;
    out[4] = tmp10 - tmp11;
    const int32_t e1 = mul(tmp12 + tmp13, 181);
    out[2] = tmp13 + e1;
    out[6] = tmp13 - e1;
    const int32_t o10 = tmp4 + tmp5, o11 = tmp5 + tmp6, o12 = tmp6 + tmp7;
    // z5 is shared by z2 and z4, so this rotation takes three multiplications instead of four and
    // the whole pass takes five.
    const int32_t z5 = mul(o10 - o12, 98);
    const int32_t z2 = mul(o10, 139) + z5;
    const int32_t z4 = mul(o12, 334) + z5;
    const int32_t z3 = mul(o11, 181);
    const int32_t z11 = tmp7 + z3, z13 = tmp7 - z3;
    out[5] = z13 + z2;
    out[3] = z13 - z2;
    out[1] = z11 + z4;
    out[7] = z11 - z4;
  });
}

}  // extern "C"
