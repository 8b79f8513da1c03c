// Scalar row kernel of the bilinear resize of 4-byte pixels, and the
// dispatch point (see resize_bilinear_kernels.h).
#include <cstddef>

#include "platform/simd_dispatch.h"
#include "transform/resize_bilinear_kernels.h"

namespace zv::transform {
namespace {
constexpr uint32_t kOne = 4096;
// Two 12-bit weights multiply to 24 bits, so this shift removes both scales at once; it must
// change together with kOne.
constexpr int kShift = 24;
constexpr size_t kBytes = 4;
}  // namespace

void bilinear_row_rgba_c(const uint8_t* r0, const uint8_t* r1, uint32_t wy1,
                         const int32_t* x_index, const int32_t* x_frac, int32_t sw, int32_t count,
                         uint8_t* out) {
  // wy1 must lie in 0..4096 or this wraps. r1 is read even when wy1 is 0, so it must point to a
  // readable row.
  const uint32_t wy0 = kOne - wy1;
  for (int32_t i = 0; i < count; ++i) {
    const int32_t x0 = x_index[i];
    const bool edge = x0 >= sw - 2;
    const uint32_t wx1 = edge ? 0 : static_cast<uint32_t>(x_frac[i]);
    const uint32_t wx0 = kOne - wx1;
    // With sw = 10, x0 = 8 already counts as edge: step 0 makes p0[k + step] reread column 8, at
    // weight 0.
    const size_t step = edge ? 0 : kBytes;
    // The four weights sum to 4096 * 4096 = 2^24, so the blended sum is at most 255 * 2^24 and
    // fits uint32_t.
    const uint32_t wa = wy0 * wx0;
    const uint32_t wb = wy0 * wx1;
    const uint32_t wc = wy1 * wx0;
    const uint32_t wd = wy1 * wx1;
    const uint8_t* p0 = r0 + static_cast<size_t>(x0) * kBytes;
    const uint8_t* p1 = r1 + static_cast<size_t>(x0) * kBytes;
    uint8_t* o = out + static_cast<size_t>(i) * kBytes;
    for (size_t k = 0; k < kBytes; ++k) {
      o[k] = static_cast<uint8_t>(
          (wa * p0[k] + wb * p0[k + step] + wc * p1[k] + wd * p1[k + step]) >> kShift);
    }
  }
}

BilinearRowRgbaFn select_resize_bilinear() {
  return platform::force_scalar() ? bilinear_row_rgba_c : bilinear_row_rgba_neon;
}

}  // namespace zv::transform
