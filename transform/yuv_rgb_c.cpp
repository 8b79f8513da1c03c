// Scalar reference of the YUV-to-RGB row kernels: the definition the NEON
// twins must match.
#include "platform/simd_dispatch.h"
#include "transform/yuv_rgb_kernels.h"

namespace zv::transform {
namespace {

template <YuvMath M, YuvChroma C, RgbLayout L>
struct RowsC {
  static void run(const YuvRgbCoeffs& k, int32_t width, const uint8_t* y_a, const uint8_t* y_b,
                  const uint8_t* chroma, const uint8_t* cr, uint8_t* out_a, uint8_t* out_b) {
    yuv_rows_scalar<M, C, L>(k, 0, width, y_a, y_b, chroma, cr, out_a, out_b);
  }
};

}  // namespace

ZV_DEFINE_YUV_RGB_KERNELS(c, RowsC)

const YuvRgbKernels& select_yuv_rgb() {
  return zv::platform::force_scalar() ? yuv_rgb_kernels_c() : yuv_rgb_kernels_neon();
}

}  // namespace zv::transform
