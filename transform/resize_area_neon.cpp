// NEON row kernel of the area-sampling resize: four destination pixels per
// step, their sixteen source pixels gathered lane by lane, quartered with
// vshrq_n_u8 and summed with vaddq_u8 (at most 4 x 63 per byte). The rest of
// the row goes through the scalar twin.
#include <cstring>

#include "platform/neon.h"
#include "transform/resize_area_kernels.h"

namespace zv::transform {
namespace {

inline uint32_t pixel(const uint8_t* row, uint32_t x) {
  uint32_t v;
  std::memcpy(&v, row + static_cast<size_t>(x) * 4, sizeof(v));
  return v;
}

// Pixels x[0..3] of a row in the four lanes.
inline uint8x16_t gather4(const uint8_t* row, const uint32_t* x) {
  uint32x4_t v = vdupq_n_u32(pixel(row, x[0]));
  v = vsetq_lane_u32(pixel(row, x[1]), v, 1);
  v = vsetq_lane_u32(pixel(row, x[2]), v, 2);
  v = vsetq_lane_u32(pixel(row, x[3]), v, 3);
  return vreinterpretq_u8_u32(v);
}

}  // namespace

void area_row_rgba_neon(const uint8_t* r1, const uint8_t* r2, uint8_t* dst, const uint32_t* x1,
                        const uint32_t* x2, int32_t count) {
  int32_t k = 0;
  for (; k + 4 <= count; k += 4) {
    const uint8x16_t a = vshrq_n_u8(gather4(r1, x1 + k), 2);
    const uint8x16_t b = vshrq_n_u8(gather4(r1, x2 + k), 2);
    const uint8x16_t c = vshrq_n_u8(gather4(r2, x1 + k), 2);
    const uint8x16_t d = vshrq_n_u8(gather4(r2, x2 + k), 2);
    vst1q_u8(dst + static_cast<size_t>(k) * 4, vaddq_u8(vaddq_u8(a, b), vaddq_u8(c, d)));
  }
  area_row_rgba_c(r1, r2, dst + static_cast<size_t>(k) * 4, x1 + k, x2 + k, count - k);
}

}  // namespace zv::transform
