#include "platform/median_filter.h"

namespace zv::platform {

namespace {

inline size_t clamp_index(ptrdiff_t i, size_t n) {
  if (i < 0) return 0;
  if (static_cast<size_t>(i) >= n) return n - 1;
  return static_cast<size_t>(i);
}

}  // namespace

void MedianFilterSquare5x5(const uint8_t* src, size_t srcStride, size_t width, size_t height, size_t channelCount,
                           uint8_t* dst, size_t dstStride) {
  if (width == 0 || height == 0 || channelCount == 0 || channelCount > 4) return;
  // A 256-bin histogram per output sample would be slow; sliding the window
  // along a row keeps one histogram up to date with five removals and five
  // insertions per step, and the median is found by a scan from the last
  // position.
  for (size_t ch = 0; ch < channelCount; ++ch) {
    for (size_t y = 0; y < height; ++y) {
      const uint8_t* rows[5];
      for (int k = 0; k < 5; ++k) rows[k] = src + clamp_index(static_cast<ptrdiff_t>(y) + k - 2, height) * srcStride;
      uint16_t hist[256] = {};
      auto column = [&](ptrdiff_t x, int delta) {
        const size_t cx = clamp_index(x, width) * channelCount + ch;
        for (int k = 0; k < 5; ++k) hist[rows[k][cx]] = static_cast<uint16_t>(hist[rows[k][cx]] + delta);
      };
      for (ptrdiff_t x = -2; x <= 2; ++x) column(x, 1);
      uint8_t* out = dst + y * dstStride;
      for (size_t x = 0; x < width; ++x) {
        if (x != 0) {
          column(static_cast<ptrdiff_t>(x) - 3, -1);
          column(static_cast<ptrdiff_t>(x) + 2, 1);
        }
        unsigned seen = 0, v = 0;
        while (seen + hist[v] < 13) seen += hist[v++];
        out[x * channelCount + ch] = static_cast<uint8_t>(v);
      }
    }
  }
}

}  // namespace zv::platform
