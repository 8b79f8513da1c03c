// Scalar Huffman block coder and the dispatch point of the family.
#include "jpeg/encoder/encoder_state.h"
#include "jpeg/encoder/huffman_block_kernels.h"
#include "platform/simd_dispatch.h"

namespace zv::jpegenc {

uint8_t* huff_encode_one_block_c(EncBitState* bits, uint8_t* out, const int16_t* block,
                                 int32_t last_dc, const EncDerivedTbl* dc, const EncDerivedTbl* ac) {
  int16_t zz[64];
  uint64_t nonzero = 0;
  zz[0] = block[0];
  for (int k = 1; k < 64; ++k) {
    const int16_t v = block[kNaturalOrder[k]];
    zz[k] = v;
    nonzero |= static_cast<uint64_t>(v != 0) << k;
  }
  return code_block(bits, out, zz[0], [&zz](int32_t k) { return coef_bits(zz[k]); }, nonzero,
                    last_dc, dc, ac);
}

HuffBlockFn select_huff_block() {
  return zv::platform::force_scalar() ? huff_encode_one_block_c : huff_encode_one_block_neon_impl;
}

}  // namespace zv::jpegenc
