// Row kernels of the area-sampling resize of YUV planes. Destination unit k
// of a row takes four samples: a = r1[x1], b = r1[x2], c = r2[x1],
// d = r2[x2] (per byte of a unit of 1 byte, or of a 2-byte chroma pair),
// combined by
//   quarters: ((a + 2) >> 2) + (b >> 2) + (c >> 2) + ((d + 2) >> 2)
//   mean:     (a + b + c + d) >> 2
// The gather kernels take the sample offsets (bytes) from tables; the pair
// kernels serve the 2:1 case x1 = 2k, x2 = 2k + 1, the stride-4 kernels the
// case x1 = 4k, x2 = 4k + o with o in 1..3 (in units, from r1 and r2; they
// read no byte past unit 4 (count - 1) + 3).
// Index [unit - 1]. The NEON bodies equal their scalar twins for any count.
#ifndef ZORVI_TRANSFORM_RESIZE_YUV_KERNELS_H_
#define ZORVI_TRANSFORM_RESIZE_YUV_KERNELS_H_

#include <cstdint>

namespace zv::transform {

using YuvAreaRowFn = void (*)(const uint8_t* r1, const uint8_t* r2, uint8_t* dst,
                              const uint32_t* x1, const uint32_t* x2, int32_t count);
using YuvAreaPairFn = void (*)(const uint8_t* r1, const uint8_t* r2, uint8_t* dst, int32_t count);
using YuvAreaStride4Fn = void (*)(const uint8_t* r1, const uint8_t* r2, uint8_t* dst, int32_t o,
                                  int32_t count);

struct YuvAreaKernels {
  YuvAreaRowFn gather_quarters[2];
  YuvAreaRowFn gather_mean[2];
  YuvAreaPairFn pairs_quarters[2];
  YuvAreaPairFn pairs_mean[2];
  YuvAreaStride4Fn stride4_quarters[2];
  YuvAreaStride4Fn stride4_mean[2];
};

const YuvAreaKernels& resize_yuv_kernels_c();
const YuvAreaKernels& resize_yuv_kernels_neon();

// The one dispatch point; obeys zv::platform::force_scalar().
const YuvAreaKernels& select_resize_yuv();

}  // namespace zv::transform

#endif  // ZORVI_TRANSFORM_RESIZE_YUV_KERNELS_H_
