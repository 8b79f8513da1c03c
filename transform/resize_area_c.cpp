// Scalar row kernel of the area-sampling resize, and its dispatch: each
// 4-byte pixel is handled as one 32-bit word, quartered lane by lane with a
// shift and a mask (no lane exceeds 63, so four of them never carry).
#include <cstring>

#include "platform/simd_dispatch.h"
#include "transform/resize_area_kernels.h"

namespace zv::transform {
namespace {

constexpr uint32_t kQuarterMask = 0x3F3F3F3Fu;

inline uint32_t quarter_at(const uint8_t* row, uint32_t x) {
  uint32_t v;
  std::memcpy(&v, row + static_cast<size_t>(x) * 4, sizeof(v));
  return (v >> 2) & kQuarterMask;
}

}  // namespace

void area_row_rgba_c(const uint8_t* r1, const uint8_t* r2, uint8_t* dst, const uint32_t* x1,
                     const uint32_t* x2, int32_t count) {
  for (int32_t k = 0; k < count; ++k) {
    const uint32_t v = quarter_at(r1, x1[k]) + quarter_at(r1, x2[k]) + quarter_at(r2, x1[k]) +
                       quarter_at(r2, x2[k]);
    std::memcpy(dst + static_cast<size_t>(k) * 4, &v, sizeof(v));
  }
}

AreaRowRgbaFn select_resize_area() {
  return platform::force_scalar() ? area_row_rgba_c : area_row_rgba_neon;
}

}  // namespace zv::transform
