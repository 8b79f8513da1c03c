// Bilinear resize in 12-bit fixed point and successive halving, with
// results for the request executor (the exported forms are in
// zorvi/zorvi_transform.h).
//
// Destination pixel (i, j) samples source position (i sw/dw, j sh/dh), the
// ratios in single precision; x0 = trunc, fx = trunc(frac x 4096). Each
// byte is (sum of the four neighbours weighted (4096 - f) or f per axis)
// >> 24; along an axis whose source index is within the last two samples
// the second neighbour is not read (its weight is 0). 4:2:0 chroma is
// made at even (i, j) with that pixel's weights.
#ifndef ZORVI_TRANSFORM_RESIZE_BILINEAR_H_
#define ZORVI_TRANSFORM_RESIZE_BILINEAR_H_

#include <cstdint>

#include "zorvi/zorvi_transform.h"

namespace zv::transform {

constexpr int32_t kBilinearPoolMinRows = 1024;  // destination rows
constexpr int32_t kBilinearMinBandRows = 32;

enum class BilinearRun {
  kCallingThread,
  kPool,  // from kBilinearPoolMinRows destination rows
};

// zv_bilinear / zv_bilinear_sg with a result: true when the canvas was
// cleared and every visible pixel written; false for zero or negative
// sizes, an unsupported format, a request whose stride is below its width,
// a negative offset or canvas, a missing plane or a failed allocation.
bool bilinear_resize(const uint8_t* src, uint8_t* dst, int32_t sw, int32_t sh, int32_t dw,
                     int32_t dh, int32_t format, const ZvTransformRequest* request,
                     BilinearRun run);

// zv_bilinear_ex with a result.
bool bilinear_halving(const uint8_t* src, uint8_t* dst, int32_t sw, int32_t sh, int32_t dw,
                      int32_t dh, int32_t format, const ZvTransformRequest* request);

}  // namespace zv::transform

#endif  // ZORVI_TRANSFORM_RESIZE_BILINEAR_H_
