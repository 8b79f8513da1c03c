// 5 x 5 square median over interleaved 8-bit planes: each output sample is
// the median of the 25 samples of its channel in the square centred on it,
// samples outside the image taken from the nearest edge sample.
#ifndef ZORVI_PLATFORM_MEDIAN_FILTER_H_
#define ZORVI_PLATFORM_MEDIAN_FILTER_H_

#include <cstddef>
#include <cstdint>

namespace zv::platform {

// channelCount 1 to 4; any width and height of at least 1. src and dst must
// not overlap. Strides in bytes.
void MedianFilterSquare5x5(const uint8_t* src, size_t srcStride, size_t width, size_t height, size_t channelCount,
                           uint8_t* dst, size_t dstStride);

}  // namespace zv::platform

#endif  // ZORVI_PLATFORM_MEDIAN_FILTER_H_
