// NEON row doubler: 16 input samples per step, each stored twice through
// vzipq; fewer than 16 remaining samples one at a time.
#include "jpeg/decoder/blocks/upsample.h"
#include "platform/neon.h"

namespace zv::jpeg {

void replicate_h2_row_neon(const uint8_t* in, uint8_t* out, uint32_t n) {
  uint32_t i = 0;
  for (; i + 16 <= n; i += 16) {
    const uint8x16_t s = vld1q_u8(in + i);
    const uint8x16x2_t d = vzipq_u8(s, s);
    vst1q_u8(out + 2 * i, d.val[0]);
    vst1q_u8(out + 2 * i + 16, d.val[1]);
  }
  for (; i < n; ++i) {
    out[2 * i] = in[i];
    out[2 * i + 1] = in[i];
  }
}

}  // namespace zv::jpeg
