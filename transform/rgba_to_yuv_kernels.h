// Row kernels of the RGBA8888-to-YUV conversions. A chroma row kernel
// writes Y of every pixel and the chroma of every even pixel (2i) of the
// row; a luma row kernel writes Y only. Arithmetic per matrix, R, G, B the
// source bytes, >> arithmetic:
//   BT.601  Y = 16 + ((66 R + 129 G + 25 B + 128) >> 8)
//           Cb = 128 + ((-38 R - 74 G + 112 B + 128) >> 8)
//           Cr = 128 + ((112 R - 94 G - 18 B + 128) >> 8)
//   BT.709  Y = 16 + ((47 R + 157 G + 16 B) >> 8)
//           Cb = 128 + ((-25 R - 85 G + 110 B) >> 8)
//           Cr = 128 + ((113 R - 102 G - 10 B) >> 8)
//   full    Y = (1225 R + 2404 G + 467 B) >> 12
//           Cb = 128 + ((-691 R - 1357 G + 2048 B) >> 12)
//           Cr = 128 + ((2048 R - 1715 G - 333 B) >> 12)
// No result needs a clamp. The NEON bodies equal their scalar twins byte for
// byte for any width; they read only the row's 4 x width bytes.
#ifndef ZORVI_TRANSFORM_RGBA_TO_YUV_KERNELS_H_
#define ZORVI_TRANSFORM_RGBA_TO_YUV_KERNELS_H_

#include <cstdint>

namespace zv::transform {

enum class YuvMatrix { kBt601, kBt709, kFull };
constexpr int kYuvMatrices = 3;

// Chroma destination of a chroma row: planar (c0 Cb row, c1 Cr row),
// interleaved (Cb, Cr) or (Cr, Cb) pairs at c0 (c1 unused).
enum class ChromaOrder { kPlanar, kCbCr, kCrCb };
constexpr int kChromaOrders = 3;

// rgba: 4 x width bytes; y: width bytes; chroma: (width + 1) / 2 samples
// (or pairs). A luma row kernel ignores c0 and c1.
using RgbaYuvRowFn = void (*)(const uint8_t* rgba, int32_t width, uint8_t* y, uint8_t* c0,
                              uint8_t* c1);

struct RgbaYuvKernels {
  RgbaYuvRowFn luma[kYuvMatrices];
  RgbaYuvRowFn chroma[kYuvMatrices][kChromaOrders];
};

// The table of one kernel set; Rows holds the set's row kernels as static
// function templates luma<M> and chroma<M, O>.
template <class Rows>
constexpr RgbaYuvKernels make_rgba_yuv_table() {
  using M = YuvMatrix;
  using O = ChromaOrder;
  return {
      {&Rows::template luma<M::kBt601>, &Rows::template luma<M::kBt709>,
       &Rows::template luma<M::kFull>},
      {{&Rows::template chroma<M::kBt601, O::kPlanar>, &Rows::template chroma<M::kBt601, O::kCbCr>,
        &Rows::template chroma<M::kBt601, O::kCrCb>},
       {&Rows::template chroma<M::kBt709, O::kPlanar>, &Rows::template chroma<M::kBt709, O::kCbCr>,
        &Rows::template chroma<M::kBt709, O::kCrCb>},
       {&Rows::template chroma<M::kFull, O::kPlanar>, &Rows::template chroma<M::kFull, O::kCbCr>,
        &Rows::template chroma<M::kFull, O::kCrCb>}},
  };
}

const RgbaYuvKernels& rgba_yuv_kernels_c();
const RgbaYuvKernels& rgba_yuv_kernels_neon();

// The one dispatch point; obeys zv::platform::force_scalar().
const RgbaYuvKernels& select_rgba_to_yuv();

}  // namespace zv::transform

#endif  // ZORVI_TRANSFORM_RGBA_TO_YUV_KERNELS_H_
