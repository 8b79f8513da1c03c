// Scalar reference of the alpha-blend row kernels, and their dispatch point.
#include "frame/blend_kernels.h"

#include "platform/simd_dispatch.h"

namespace zv::frame {
namespace {

inline uint32_t blend_channel(uint32_t base, uint32_t overlay, uint32_t alpha) {
  return (base * (256 - alpha)) / 256 + (overlay * (alpha + 1)) / 256;
}

}  // namespace

void blend_rgb888_row_c(const uint8_t* overlay, uint8_t* base, int32_t count) {
  for (int32_t i = 0; i < count; ++i, overlay += 4, base += 3) {
    const uint32_t alpha = overlay[3];
    for (int c = 0; c < 3; ++c) {
      base[c] = static_cast<uint8_t>(blend_channel(base[c], overlay[c], alpha));
    }
  }
}

void blend_rgb565_row_c(const uint8_t* overlay, uint8_t* base, int32_t count) {
  for (int32_t i = 0; i < count; ++i, overlay += 3, base += 2) {
    const uint32_t b = base[0] | (base[1] << 8);
    const uint32_t o = overlay[0] | (overlay[1] << 8);
    const uint32_t alpha = overlay[2];
    const uint32_t hi = blend_channel(((b >> 11) & 0x1F) << 3, ((o >> 11) & 0x1F) << 3, alpha);
    const uint32_t mid = blend_channel(((b >> 5) & 0x3F) << 2, ((o >> 5) & 0x3F) << 2, alpha);
    const uint32_t lo = blend_channel((b & 0x1F) << 3, (o & 0x1F) << 3, alpha);
    const uint32_t out = ((hi >> 3) << 11) | ((mid >> 2) << 5) | (lo >> 3);
    base[0] = static_cast<uint8_t>(out);
    base[1] = static_cast<uint8_t>(out >> 8);
  }
}

BlendKernels select_blend() {
  if (platform::force_scalar()) {
    return {blend_rgb888_row_c, blend_rgb565_row_c};
  }
#if defined(__ARM_NEON) || defined(__ARM_NEON__)
  return {blend_rgb888_row_neon, blend_rgb565_row_neon};
#else
  // Through SIMDe the 3- and 4-byte interleaved loads of the RGB888 kernel
  // become element loops, about ten times slower than this scalar twin.
  return {blend_rgb888_row_c, blend_rgb565_row_neon};
#endif
}

}  // namespace zv::frame
