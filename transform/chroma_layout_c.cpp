// Scalar chroma layout kernels and the dispatch point.
#include "platform/simd_dispatch.h"
#include "transform/chroma_layout_kernels.h"

namespace zv::transform {

// Swaps or interleaves chroma one pair at a time and hands callers either these loops or their
// NEON twins, which finish their own tails here.
void swap_uv_row_c(const uint8_t* src, uint8_t* dst, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    // Holding the first byte before the writes keeps the swap correct when src and dst are the
    // same buffer.
    const uint8_t a = src[2 * i];
    dst[2 * i] = src[2 * i + 1];
    dst[2 * i + 1] = a;
  }
}

void interleave_uv_row_c(const uint8_t* first, const uint8_t* second, uint8_t* dst,
                         size_t count) {
  for (size_t i = 0; i < count; ++i) {
    dst[2 * i] = first[i];
    dst[2 * i + 1] = second[i];
  }
}

ChromaLayoutKernels select_chroma_layout() {
  if (zv::platform::force_scalar()) {
    return {swap_uv_row_c, interleave_uv_row_c};
  }
  return {swap_uv_row_neon, interleave_uv_row_neon};
}

}  // namespace zv::transform
