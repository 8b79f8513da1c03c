// Scalar Huffman block coder and the dispatch point of the family.
#include "jpeg/encoder/encoder_state.h"
#include "jpeg/encoder/huffman_block_kernels.h"
#include "platform/simd_dispatch.h"

namespace zv::jpegenc {

namespace {

// The block in zig-zag order and the mask of its non-zero AC coefficients.
uint64_t to_zigzag(const int16_t* block, int16_t* zz) {
  uint64_t nonzero = 0;
  zz[0] = block[0];
  for (int k = 1; k < 64; ++k) {
    const int16_t v = block[kNaturalOrder[k]];
    zz[k] = v;
    // The cast comes before the shift because k reaches 63. Starting at k = 1 keeps bit 0 clear,
    // as the walk requires; non-zero values at k = 1 and 3 alone give 0b1010.
    nonzero |= static_cast<uint64_t>(v != 0) << k;
  }
  return nonzero;
}

}  // namespace

uint8_t* huff_encode_one_block_c(EncBitState* bits, uint8_t* out, const int16_t* block,
                                 int32_t last_dc, const EncDerivedTbl* dc, const EncDerivedTbl* ac) {
  int16_t zz[64];
  const uint64_t nonzero = to_zigzag(block, zz);
  // coef_bits is called only for positions set in nonzero, so its __builtin_clz never gets 0, for
  // which the result is undefined.
  return code_block(bits, out, zz[0], [&zz](int32_t k) { return coef_bits(zz[k]); }, nonzero,
                    last_dc, dc, ac);
}

// A false return does not undo the counts already added, the DC category included.
bool huff_count_one_block_c(const int16_t* block, int32_t last_dc, uint32_t* dc_counts,
                            uint32_t* ac_counts) {
  int16_t zz[64];
  const uint64_t nonzero = to_zigzag(block, zz);
  return count_block(zz[0], [&zz](int32_t k) { return coef_bits(zz[k]); }, nonzero, last_dc,
                     dc_counts, ac_counts);
}

HuffBlockFn select_huff_block() {
  return zv::platform::force_scalar() ? huff_encode_one_block_c : huff_encode_one_block_neon_impl;
}

// Both forms walk the block through count_block, so the switch does not change the counts.
HuffCountFn select_huff_count() {
  return zv::platform::force_scalar() ? huff_count_one_block_c : huff_count_one_block_neon;
}

}  // namespace zv::jpegenc
