// NEON Huffman block coder: the zig-zag gather is scalar, the occupancy
// mask of the 64 coefficients is formed eight lanes at a time (a compare,
// a narrow, and a multiply that gathers the eight lane bits of a word).
#include "jpeg/encoder/encoder_state.h"
#include "jpeg/encoder/huffman_block_kernels.h"
#include "platform/neon.h"

namespace zv::jpegenc {
namespace {

// Eight bytes of 0x00 or 0xFF to eight bits, byte i to bit i.
inline uint64_t byte_flags_to_bits(uint64_t flags) {
  return ((flags & 0x8040201008040201ull) * 0x0101010101010101ull) >> 56;
}

}  // namespace

uint8_t* huff_encode_one_block_neon_impl(EncBitState* bits, uint8_t* out, const int16_t* block,
                                         int32_t last_dc, const EncDerivedTbl* dc,
                                         const EncDerivedTbl* ac) {
  alignas(16) int16_t zz[64];
  for (int k = 0; k < 64; ++k) zz[k] = block[kNaturalOrder[k]];
  uint64_t nonzero = 0;
  for (int g = 0; g < 8; ++g) {
    const uint16x8_t is_zero = vceqq_s16(vld1q_s16(zz + 8 * g), vdupq_n_s16(0));
    const uint8x8_t flags = vmovn_u16(is_zero);
    const uint64_t zero_bits = byte_flags_to_bits(vget_lane_u64(vreinterpret_u64_u8(flags), 0));
    nonzero |= (~zero_bits & 0xFFu) << (8 * g);
  }
  nonzero &= ~uint64_t{1};
  return code_block(bits, out, zz, nonzero, last_dc, dc, ac);
}

}  // namespace zv::jpegenc

extern "C" uint8_t* huff_encode_one_block_neon(EncBitState* bits, uint8_t* out,
                                               const int16_t* block, int32_t last_dc,
                                               const EncDerivedTbl* dc, const EncDerivedTbl* ac) {
  return zv::jpegenc::huff_encode_one_block_neon_impl(bits, out, block, last_dc, dc, ac);
}
