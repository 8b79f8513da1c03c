// YUV 4:2:0 to packed RGB conversions, semi-planar and planar (the exported
// forms are in zorvi/zorvi_colorconvert.h).
#ifndef ZORVI_TRANSFORM_YUV_TO_RGB_H_
#define ZORVI_TRANSFORM_YUV_TO_RGB_H_

#include <cstdint>

#include "zorvi/zorvi_colorconvert.h"

namespace zv::transform {

// The entry points take the pool form from this many rows; its bands hold
// 32 rows (16 chroma rows), the last one the remaining 16 to 47.
constexpr int32_t kCscPoolMinRows = 1200;
constexpr int32_t kCscBandRows = 32;

// Band count of the pool form: (height + 16) / 32.
int32_t csc_band_count(int32_t height);

}  // namespace zv::transform

#endif  // ZORVI_TRANSFORM_YUV_TO_RGB_H_
