// Scalar reference of the row doubler of the replicating upsamplers.
#include "jpeg/decoder/blocks/upsample.h"
#include "platform/simd_dispatch.h"

namespace zv::jpeg {

void replicate_h2_row_c(const uint8_t* in, uint8_t* out, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i) {
    out[2 * i] = in[i];
    out[2 * i + 1] = in[i];
  }
}

ReplicateRowFn select_upsample_replicate() {
  return zv::platform::force_scalar() ? replicate_h2_row_c : replicate_h2_row_neon;
}

}  // namespace zv::jpeg
