// NEON row kernel of the PNG Paeth filter for 3- and 4-byte pixels: one
// pixel per step, its bytes widened to 16-bit lanes of one vector (the
// fourth lane of a 3-byte pixel predicts 0, so the byte after the pixel is
// stored back unchanged). The distances that do not depend on the left
// pixel are formed off the dependency chain. The last pixels, whose 4-byte
// loads would pass the row's end, and other pixel sizes go through the
// scalar twin.
#include <cstring>

#include "codecs/png_unfilter_kernels.h"
#include "platform/neon.h"

namespace zv::codecs {
namespace {

inline int16x8_t load_pixel(const uint8_t* p) {
  uint32_t word;
  std::memcpy(&word, p, 4);
  const uint8x16_t bytes = vreinterpretq_u8_u32(vdupq_n_u32(word));
  return vreinterpretq_s16_u8(vzipq_u8(bytes, vdupq_n_u8(0)).val[0]);
}

inline void store_pixel(uint8_t* p, int16x8_t v) {
  const uint8x16_t bytes = vuzpq_u8(vreinterpretq_u8_s16(v), vreinterpretq_u8_s16(v)).val[0];
  const uint32_t word = vgetq_lane_u32(vreinterpretq_u32_u8(bytes), 0);
  std::memcpy(p, &word, 4);
}

}  // namespace

void unfilter_paeth_row_neon(uint8_t* row, const uint8_t* prev, size_t n, uint32_t bpp) {
  if ((bpp != 3 && bpp != 4) || n < 2 * static_cast<size_t>(bpp) + 4) {
    unfilter_paeth_row_c(row, prev, n, bpp);
    return;
  }
  // The first pixel: the byte above predicts.
  for (uint32_t k = 0; k < bpp; ++k) row[k] = static_cast<uint8_t>(row[k] + prev[k]);
  const int16x8_t low_byte = vdupq_n_s16(0xFF);
  const int16x8_t lanes = bpp == 3 ? vreinterpretq_s16_u64(vdupq_n_u64(0x0000FFFFFFFFFFFFull))
                                   : vreinterpretq_s16_u64(vdupq_n_u64(0xFFFFFFFFFFFFFFFFull));
  int16x8_t a = vandq_s16(load_pixel(row), lanes);
  int16x8_t c = load_pixel(prev);
  // Each pixel's bytes are loaded before the pixel to its left is stored:
  // a 3-byte pixel's 4-byte store covers the next pixel's first byte, and
  // a load behind that store would wait for it.
  int16x8_t x = load_pixel(row + bpp);
  size_t i = bpp;
  for (; i + bpp + 4 <= n; i += bpp) {
    const int16x8_t next = load_pixel(row + i + bpp);
    const int16x8_t b = load_pixel(prev + i);
    const int16x8_t bc = vsubq_s16(b, c);
    const int16x8_t pa = vabsq_s16(bc);
    const int16x8_t t = vsubq_s16(a, c);
    const int16x8_t pb = vabsq_s16(t);
    const int16x8_t pc = vabsq_s16(vaddq_s16(t, bc));
    const uint16x8_t take_a = vandq_u16(vcleq_s16(pa, pb), vcleq_s16(pa, pc));
    const int16x8_t b_or_c = vbslq_s16(vcleq_s16(pb, pc), b, c);
    const int16x8_t pred = vandq_s16(vbslq_s16(take_a, a, b_or_c), lanes);
    a = vandq_s16(vaddq_s16(x, pred), low_byte);
    store_pixel(row + i, a);
    a = vandq_s16(a, lanes);
    c = b;
    x = next;
  }
  unfilter_paeth_bytes_c(row, prev, i, n, bpp);
}

}  // namespace zv::codecs
