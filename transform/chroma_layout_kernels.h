// Chroma layout row kernels: swap the two bytes of each chroma pair (NV12 <->
// NV21) and interleave two chroma planes into pairs (I420 -> NV12 / NV21).
// The NEON twins equal the scalar ones for every count.
#ifndef ZORVI_TRANSFORM_CHROMA_LAYOUT_KERNELS_H_
#define ZORVI_TRANSFORM_CHROMA_LAYOUT_KERNELS_H_

#include <cstddef>
#include <cstdint>

namespace zv::transform {

// dst pair i = (src[2i + 1], src[2i]) for i < count.
using SwapUvFn = void (*)(const uint8_t* src, uint8_t* dst, size_t count);
// dst pair i = (first[i], second[i]) for i < count.
using InterleaveUvFn = void (*)(const uint8_t* first, const uint8_t* second, uint8_t* dst,
                                size_t count);

void swap_uv_row_c(const uint8_t* src, uint8_t* dst, size_t count);
void swap_uv_row_neon(const uint8_t* src, uint8_t* dst, size_t count);
void interleave_uv_row_c(const uint8_t* first, const uint8_t* second, uint8_t* dst,
                         size_t count);
void interleave_uv_row_neon(const uint8_t* first, const uint8_t* second, uint8_t* dst,
                            size_t count);

struct ChromaLayoutKernels {
  SwapUvFn swap_uv;
  InterleaveUvFn interleave_uv;
};

// The one dispatch point; obeys zv::platform::force_scalar().
ChromaLayoutKernels select_chroma_layout();

}  // namespace zv::transform

#endif  // ZORVI_TRANSFORM_CHROMA_LAYOUT_KERNELS_H_
