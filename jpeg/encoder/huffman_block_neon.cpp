// NEON Huffman block coder. The block is not reordered: the occupancy mask
// of the 64 coefficients is formed in natural order eight lanes at a time (a
// compare, a narrow, and a multiply that gathers the eight lane bits of a
// word), then carried to zig-zag order a nibble at a time through tables.
// Bit lengths and value fields of all 64 coefficients are formed in vectors
// too (the length from the exponent of the magnitude converted to float),
// and the walk reads them at each non-zero coefficient's natural position.
#include "jpeg/encoder/encoder_state.h"
#include "jpeg/encoder/huffman_block_kernels.h"
#include "platform/neon.h"

namespace zv::jpegenc {
namespace {

// Eight bytes of 0x00 or 0xFF to eight bits, byte i to bit i.
inline uint64_t byte_flags_to_bits(uint64_t flags) {
  return ((flags & 0x8040201008040201ull) * 0x0101010101010101ull) >> 56;
}

// kZigzagOfNibble[j][v]: zig-zag bits of the natural positions 4j .. 4j + 3
// set in v.
struct NibbleTables {
  uint64_t at[16][16];
  NibbleTables() : at{} {
    uint8_t zigzag_of[64] = {};
    for (int k = 0; k < 64; ++k) zigzag_of[kNaturalOrder[k]] = static_cast<uint8_t>(k);
    for (int j = 0; j < 16; ++j) {
      for (int v = 0; v < 16; ++v) {
        for (int b = 0; b < 4; ++b) {
          if (v & (1 << b)) at[j][v] |= uint64_t{1} << zigzag_of[4 * j + b];
        }
      }
    }
  }
};
const NibbleTables kZigzagOfNibble;

// Bit lengths and value fields of the block's coefficients (natural order,
// bit length << 16 | value field of 16 bits) and the zig-zag mask of its
// non-zero AC coefficients.
uint64_t analyse_block(const int16_t* block, int32_t* packed) {
  for (int g = 0; g < 8; ++g) {
    const int16x8_t v = vld1q_s16(block + 8 * g);
    const int16x8_t field = vaddq_s16(v, vshrq_n_s16(v, 15));
    const uint16x8_t mag = vreinterpretq_u16_s16(vabsq_s16(v));
    for (int half = 0; half < 2; ++half) {
      const uint32x4_t m = half == 0 ? vmovl_u16(vget_low_u16(mag)) : vmovl_u16(vget_high_u16(mag));
      const uint32x4_t e = vshrq_n_u32(vreinterpretq_u32_f32(vcvtq_f32_u32(m)), 23);
      // 127 + floor(log2 m) for m >= 1; the lengths of zero are never read.
      const uint32x4_t nbits = vsubq_u32(e, vdupq_n_u32(126));
      const uint16x4_t f = half == 0 ? vget_low_u16(vreinterpretq_u16_s16(field))
                                     : vget_high_u16(vreinterpretq_u16_s16(field));
      const uint32x4_t word = vorrq_u32(vshlq_n_u32(nbits, 16), vmovl_u16(f));
      vst1q_s32(packed + 8 * g + 4 * half, vreinterpretq_s32_u32(word));
    }
  }
  uint64_t natural = 0;
  for (int g = 0; g < 8; g += 2) {
    const uint16x8_t z0 = vceqq_s16(vld1q_s16(block + 8 * g), vdupq_n_s16(0));
    const uint16x8_t z1 = vceqq_s16(vld1q_s16(block + 8 * g + 8), vdupq_n_s16(0));
    const uint64x2_t flags = vreinterpretq_u64_u8(vcombine_u8(vmovn_u16(z0), vmovn_u16(z1)));
    const uint64_t zero0 = byte_flags_to_bits(vgetq_lane_u64(flags, 0));
    const uint64_t zero1 = byte_flags_to_bits(vgetq_lane_u64(flags, 1));
    natural |= ((~(zero0 | (zero1 << 8))) & 0xFFFFu) << (8 * g);
  }
  uint64_t nonzero = 0;
  for (int j = 0; j < 16; ++j) nonzero |= kZigzagOfNibble.at[j][(natural >> (4 * j)) & 15];
  return nonzero & ~uint64_t{1};
}

}  // namespace

uint8_t* huff_encode_one_block_neon_impl(EncBitState* bits, uint8_t* out, const int16_t* block,
                                         int32_t last_dc, const EncDerivedTbl* dc,
                                         const EncDerivedTbl* ac) {
  alignas(16) int32_t packed[64];
  const uint64_t nonzero = analyse_block(block, packed);
  return code_block(
      bits, out, block[0],
      [&packed](int32_t k) {
        const int32_t word = packed[kNaturalOrder[k]];
        return CoefBits{word >> 16, word};
      },
      nonzero, last_dc, dc, ac);
}

bool huff_count_one_block_neon(const int16_t* block, int32_t last_dc, uint32_t* dc_counts,
                               uint32_t* ac_counts) {
  alignas(16) int32_t packed[64];
  const uint64_t nonzero = analyse_block(block, packed);
  return count_block(
      block[0],
      [&packed](int32_t k) {
        const int32_t word = packed[kNaturalOrder[k]];
        return CoefBits{word >> 16, word};
      },
      nonzero, last_dc, dc_counts, ac_counts);
}

}  // namespace zv::jpegenc

extern "C" uint8_t* huff_encode_one_block_neon(EncBitState* bits, uint8_t* out,
                                               const int16_t* block, int32_t last_dc,
                                               const EncDerivedTbl* dc, const EncDerivedTbl* ac) {
  return zv::jpegenc::huff_encode_one_block_neon_impl(bits, out, block, last_dc, dc, ac);
}
