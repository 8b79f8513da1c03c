// NEON chroma layout kernels: 16 pairs per step, the rest by the scalar twin.
#include "platform/neon.h"
#include "transform/chroma_layout_kernels.h"

namespace zv::transform {

// Turns out 32 bytes per step with vector loads and stores, then passes the advanced pointers and
// the 0 to 15 pairs left over to the scalar loop; 35 pairs take two steps and a tail of 3.
void swap_uv_row_neon(const uint8_t* src, uint8_t* dst, size_t count) {
  size_t i = 0;
  for (; i + 16 <= count; i += 16) {
    vst1q_u8(dst + 2 * i, vrev16q_u8(vld1q_u8(src + 2 * i)));
    vst1q_u8(dst + 2 * i + 16, vrev16q_u8(vld1q_u8(src + 2 * i + 16)));
  }
  swap_uv_row_c(src + 2 * i, dst + 2 * i, count - i);
}

void interleave_uv_row_neon(const uint8_t* first, const uint8_t* second, uint8_t* dst,
                            size_t count) {
  size_t i = 0;
  for (; i + 16 <= count; i += 16) {
    // val[0] holds pairs i to i + 7 and val[1] pairs i + 8 to i + 15.
    const uint8x16x2_t z = vzipq_u8(vld1q_u8(first + i), vld1q_u8(second + i));
    vst1q_u8(dst + 2 * i, z.val[0]);
    vst1q_u8(dst + 2 * i + 16, z.val[1]);
  }
  interleave_uv_row_c(first + i, second + i, dst + 2 * i, count - i);
}

}  // namespace zv::transform
