// Scalar reference of the rotation and flip kernels, and their dispatch.
#include <cstring>

#include "platform/simd_dispatch.h"
#include "transform/rotate_kernels.h"

namespace zv::transform {
namespace {

// Moves pixels one unit at a time with templates over the unit size, wrapped in plain functions
// whose addresses fill the scalar kernel table. A second table holds the NEON versions, and
// select_rotate() hands out one of the two, so callers index by unit and need not know which set
// runs. The NEON versions also call these wrappers for edges and short rows, so a change here
// affects both sets. Units go through memcpy, so no pointer or stride has to be aligned to the
// unit size.
template <size_t kUnit>
void transpose_c(const uint8_t* src, ptrdiff_t src_stride, uint8_t* dst, ptrdiff_t dst_stride,
                 int32_t width, int32_t height) {
  for (int32_t y = 0; y < height; ++y) {
    const uint8_t* s = src + y * src_stride;
    for (int32_t x = 0; x < width; ++x) {
      std::memcpy(dst + x * dst_stride + static_cast<ptrdiff_t>(y) * kUnit, s + x * kUnit, kUnit);
    }
  }
}

template <size_t kUnit>
void mirror_c(const uint8_t* src, uint8_t* dst, int32_t width) {
  for (int32_t i = 0; i < width; ++i) {
    std::memcpy(dst + static_cast<size_t>(i) * kUnit,
                src + static_cast<size_t>(width - 1 - i) * kUnit, kUnit);
  }
}

template <size_t kUnit>
void mirror_in_place_c(uint8_t* row, int32_t width) {
  uint8_t t[kUnit];
  // Stopping when i meets j leaves the middle unit of an odd row in place: width 5 swaps 0 with 4
  // and 1 with 3. Width 0 starts with j at -1 and touches nothing, which the NEON version relies
  // on when no units remain.
  for (int32_t i = 0, j = width - 1; i < j; ++i, --j) {
    uint8_t* a = row + static_cast<size_t>(i) * kUnit;
    uint8_t* b = row + static_cast<size_t>(j) * kUnit;
    std::memcpy(t, a, kUnit);
    std::memcpy(a, b, kUnit);
    std::memcpy(b, t, kUnit);
  }
}

// Entries in each row follow RotateUnit order, 1, 2, then 4 bytes; a swapped entry would still
// compile but move units of the wrong size.
constexpr RotateKernels kScalar = {
    {transpose_u8_c, transpose_u16_c, transpose_u32_c},
    {mirror_u8_c, mirror_u16_c, mirror_u32_c},
    {mirror_in_place_u8_c, mirror_in_place_u16_c, mirror_in_place_u32_c},
};

constexpr RotateKernels kNeon = {
    {transpose_u8_neon, transpose_u16_neon, transpose_u32_neon},
    {mirror_u8_neon, mirror_u16_neon, mirror_u32_neon},
    {mirror_in_place_u8_neon, mirror_in_place_u16_neon, mirror_in_place_u32_neon},
};

}  // namespace

void transpose_u8_c(const uint8_t* src, ptrdiff_t src_stride, uint8_t* dst, ptrdiff_t dst_stride,
                    int32_t width, int32_t height) {
  transpose_c<1>(src, src_stride, dst, dst_stride, width, height);
}
void transpose_u16_c(const uint8_t* src, ptrdiff_t src_stride, uint8_t* dst, ptrdiff_t dst_stride,
                     int32_t width, int32_t height) {
  transpose_c<2>(src, src_stride, dst, dst_stride, width, height);
}
void transpose_u32_c(const uint8_t* src, ptrdiff_t src_stride, uint8_t* dst, ptrdiff_t dst_stride,
                     int32_t width, int32_t height) {
  transpose_c<4>(src, src_stride, dst, dst_stride, width, height);
}
void mirror_u8_c(const uint8_t* src, uint8_t* dst, int32_t width) { mirror_c<1>(src, dst, width); }
void mirror_u16_c(const uint8_t* src, uint8_t* dst, int32_t width) { mirror_c<2>(src, dst, width); }
void mirror_u32_c(const uint8_t* src, uint8_t* dst, int32_t width) { mirror_c<4>(src, dst, width); }
void mirror_in_place_u8_c(uint8_t* row, int32_t width) { mirror_in_place_c<1>(row, width); }
void mirror_in_place_u16_c(uint8_t* row, int32_t width) { mirror_in_place_c<2>(row, width); }
void mirror_in_place_u32_c(uint8_t* row, int32_t width) { mirror_in_place_c<4>(row, width); }

const RotateKernels& select_rotate() {
  // Both tables have static storage, so the returned reference stays valid after the call.
  return zv::platform::force_scalar() ? kScalar : kNeon;
}

}  // namespace zv::transform
