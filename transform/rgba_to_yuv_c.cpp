// Scalar row kernels of the RGBA8888-to-YUV conversions (the reference of
// the NEON bodies), and their dispatch point.
#include "platform/simd_dispatch.h"
#include "transform/rgba_to_yuv_coeffs.h"
#include "transform/rgba_to_yuv_kernels.h"

namespace zv::transform {
namespace {

// The set's row kernels, as make_rgba_yuv_table takes them.
struct ScalarRows {
  // The two unnamed pointers keep the signature equal to RgbaYuvRowFn, so luma and chroma rows fit
  // one table.
  template <YuvMatrix M>
  static void luma(const uint8_t* rgba, int32_t width, uint8_t* y, uint8_t*, uint8_t*) {
    for (int32_t i = 0; i < width; ++i) {
      const uint8_t* p = rgba + 4 * static_cast<intptr_t>(i);
      y[i] = yuv_luma<M>(p[0], p[1], p[2]);
    }
  }

  template <YuvMatrix M, ChromaOrder O>
  static void chroma(const uint8_t* rgba, int32_t width, uint8_t* y, uint8_t* c0, uint8_t* c1) {
    luma<M>(rgba, width, y, nullptr, nullptr);
    // Runs (width + 1) / 2 times, so an odd last pixel still gets chroma: width 5 samples pixels
    // 0, 2 and 4. Width 0, which a NEON row without a remainder passes, writes nothing.
    for (int32_t i = 0; 2 * i < width; ++i) {
      const uint8_t* p = rgba + 8 * static_cast<intptr_t>(i);
      // Chroma comes from the even pixel alone, without averaging its neighbour. For BT.601 pure
      // red, Cb is 128 - 38 = 90 and Cr is 128 + 112 = 240.
      const uint8_t cb = yuv_cb<M>(p[0], p[1], p[2]);
      const uint8_t cr = yuv_cr<M>(p[0], p[1], p[2]);
      if constexpr (O == ChromaOrder::kPlanar) {
        c0[i] = cb;
        c1[i] = cr;
      } else if constexpr (O == ChromaOrder::kCbCr) {
        c0[2 * i] = cb;
        c0[2 * i + 1] = cr;
      } else {
        c0[2 * i] = cr;
        c0[2 * i + 1] = cb;
      }
    }
  }
};

// Built at compile time with static storage, so the returned reference stays valid.
constexpr RgbaYuvKernels kScalar = make_rgba_yuv_table<ScalarRows>();

}  // namespace

const RgbaYuvKernels& rgba_yuv_kernels_c() { return kScalar; }

const RgbaYuvKernels& select_rgba_to_yuv() {
  return platform::force_scalar() ? rgba_yuv_kernels_c() : rgba_yuv_kernels_neon();
}

}  // namespace zv::transform
