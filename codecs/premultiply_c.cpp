// Scalar row kernel of the premultiplication and its dispatch point.
#include "codecs/premultiply_kernels.h"
#include "platform/simd_dispatch.h"

namespace zv::codecs {

// Multiplies the colours of each pixel by its alpha in plain integer steps, and also finishes the
// last pixels, fewer than eight, of a NEON row.
void premultiply_rgba_row_c(const uint8_t* src, uint8_t* dst, int32_t width) {
  for (int32_t i = 0; i < width; ++i, src += 4, dst += 4) {
    const uint32_t a = src[3];
    for (int c = 0; c < 3; ++c) {
      const uint32_t v = src[c] * a + 128;
      // 200 at alpha 128: v = 25728, and (25728 + 100) >> 8 = 100.
      dst[c] = static_cast<uint8_t>((v + (v >> 8)) >> 8);
    }
    dst[3] = static_cast<uint8_t>(a);
  }
}

PremultiplyRowFn select_premultiply_rgba() {
  return platform::force_scalar() ? premultiply_rgba_row_c : premultiply_rgba_row_neon;
}

}  // namespace zv::codecs
