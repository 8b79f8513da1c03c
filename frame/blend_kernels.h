// Alpha-blend row kernels: one overlay row composited onto a base row in
// place. Per channel, with a the overlay pixel's alpha:
//   out = base * (256 - a) / 256 + overlay * (a + 1) / 256   (both floored)
// The NEON kernels equal their scalar twins bit for bit, for any count.
#ifndef ZORVI_FRAME_BLEND_KERNELS_H_
#define ZORVI_FRAME_BLEND_KERNELS_H_

#include <cstdint>

namespace zv::frame {

// overlay: count overlay pixels; base: count base pixels, updated in place.
using BlendRowFn = void (*)(const uint8_t* overlay, uint8_t* base, int32_t count);

// Base 3 bytes per pixel; overlay 4 bytes, the same three channels then alpha.
void blend_rgb888_row_c(const uint8_t* overlay, uint8_t* base, int32_t count);
void blend_rgb888_row_neon(const uint8_t* overlay, uint8_t* base, int32_t count);

// Base 16-bit RGB 5-6-5, low byte first; overlay 3 bytes, a 5-6-5 value low
// byte first, then alpha. Fields widen to 8 bits by a plain left shift and
// store back their top 5, 6 and 5 bits.
void blend_rgb565_row_c(const uint8_t* overlay, uint8_t* base, int32_t count);
void blend_rgb565_row_neon(const uint8_t* overlay, uint8_t* base, int32_t count);

// Pixels per step of the NEON kernels; shorter rows run the scalar twin.
constexpr int32_t kBlendVectorPixels = 16;

struct BlendKernels {
  BlendRowFn rgb888;
  BlendRowFn rgb565;
};

// The one dispatch point; obeys zv::platform::force_scalar().
BlendKernels select_blend();

}  // namespace zv::frame

#endif  // ZORVI_FRAME_BLEND_KERNELS_H_
