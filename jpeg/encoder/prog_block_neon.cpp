// NEON block analysis of the progressive AC scans: eight coefficients a
// vector; the mask is gathered from compare results narrowed to bytes (a
// multiply collects the eight lane bits of a word). The common point
// transforms (0, 1, 2) use immediate shifts.
#include "jpeg/encoder/prog_block_kernels.h"
#include "platform/neon.h"

namespace zv::jpegenc {
namespace {

// Eight bytes of 0x00 or 0xFF to eight bits, byte i to bit i.
inline uint64_t byte_flags_to_bits(uint64_t flags) {
  return ((flags & 0x8040201008040201ull) * 0x0101010101010101ull) >> 56;
}

// Bits 16g .. 16g + 15 of a mask from the compare results of groups g, g + 1.
inline uint64_t mask_pair(uint16x8_t lo, uint16x8_t hi) {
  const uint64x2_t flags = vreinterpretq_u64_u8(vcombine_u8(vmovn_u16(lo), vmovn_u16(hi)));
  return byte_flags_to_bits(vgetq_lane_u64(flags, 0)) | byte_flags_to_bits(vgetq_lane_u64(flags, 1)) << 8;
}

template <int kShift>
inline uint16x8_t transform(int16x8_t v, int16x8_t shift) {
  const uint16x8_t a = vreinterpretq_u16_s16(vabsq_s16(v));
  if constexpr (kShift == 0) {
    return a;
  } else if constexpr (kShift > 0) {
    return vshrq_n_u16(a, kShift);
  } else {
    return vshlq_u16(a, shift);
  }
}

// kShift: the point transform, or -1 for any other taken from `shift`.
template <int kShift>
void analyse(const int16_t* zz, int32_t al, ProgBlockInfo* out) {
  const int16x8_t shift = vdupq_n_s16(static_cast<int16_t>(-al));
  uint64_t nonzero = 0;
  for (int g = 0; g < 8; g += 2) {
    const int16x8_t v0 = vld1q_s16(zz + 8 * g);
    const int16x8_t v1 = vld1q_s16(zz + 8 * g + 8);
    const uint16x8_t a0 = transform<kShift>(v0, shift);
    const uint16x8_t a1 = transform<kShift>(v1, shift);
    vst1q_u16(out->mag + 8 * g, a0);
    vst1q_u16(out->mag + 8 * g + 8, a1);
    nonzero |= mask_pair(vtstq_u16(a0, a0), vtstq_u16(a1, a1)) << (8 * g);
  }
  out->nonzero = nonzero;
}

}  // namespace

void prog_analyse_block_neon(const int16_t* zz, int32_t al, ProgBlockInfo* out) {
  switch (al) {
    case 0: return analyse<0>(zz, al, out);
    case 1: return analyse<1>(zz, al, out);
    case 2: return analyse<2>(zz, al, out);
    default: return analyse<-1>(zz, al, out);
  }
}

}  // namespace zv::jpegenc
