// Scalar block analysis of the progressive AC scans, and its dispatch point.
#include "jpeg/encoder/prog_block_kernels.h"
#include "platform/simd_dispatch.h"

namespace zv::jpegenc {

void prog_analyse_block_c(const int16_t* zz, int32_t al, ProgBlockInfo* out) {
  uint64_t nonzero = 0;
  for (int k = 0; k < 64; ++k) {
    const int32_t v = zz[k];
    const uint16_t a = static_cast<uint16_t>(static_cast<uint16_t>(v < 0 ? -v : v) >> al);
    out->mag[k] = a;
    nonzero |= static_cast<uint64_t>(a != 0) << k;
  }
  out->nonzero = nonzero;
}

ProgAnalyseFn select_prog_analyse() {
  return zv::platform::force_scalar() ? prog_analyse_block_c : prog_analyse_block_neon;
}

}  // namespace zv::jpegenc
