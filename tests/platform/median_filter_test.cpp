// The 5 x 5 square median against a naive sort of each window, for small
// and odd sizes (below the window too) and one to four channels.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "platform/median_filter.h"

namespace {

uint8_t naive_median(const std::vector<uint8_t>& img, size_t w, size_t h, size_t ch, size_t x, size_t y, size_t c,
                     size_t stride) {
  std::vector<uint8_t> win;
  for (int dy = -2; dy <= 2; ++dy)
    for (int dx = -2; dx <= 2; ++dx) {
      const size_t yy = static_cast<size_t>(std::clamp<long>(static_cast<long>(y) + dy, 0, static_cast<long>(h) - 1));
      const size_t xx = static_cast<size_t>(std::clamp<long>(static_cast<long>(x) + dx, 0, static_cast<long>(w) - 1));
      win.push_back(img[yy * stride + xx * ch + c]);
    }
  std::nth_element(win.begin(), win.begin() + 12, win.end());
  return win[12];
}

TEST(MedianFilter, EqualsANaiveReference) {
  uint32_t seed = 12345;
  auto next = [&] {
    seed = seed * 1103515245u + 12345u;
    return static_cast<uint8_t>(seed >> 16);
  };
  const size_t sizes[][2] = {{1, 1}, {2, 3}, {4, 4}, {5, 5}, {7, 3}, {17, 11}, {64, 9}};
  for (const auto& s : sizes) {
    for (size_t ch = 1; ch <= 4; ++ch) {
      const size_t w = s[0], h = s[1], stride = w * ch + 3;
      SCOPED_TRACE(::testing::Message() << w << "x" << h << " channels " << ch);
      std::vector<uint8_t> src(stride * h), dst(stride * h, 0xEE);
      // A mix of noise and runs of equal values (ties in the window).
      for (auto& v : src) v = (next() & 1) ? next() : static_cast<uint8_t>(next() & 0xC0);
      zv::platform::MedianFilterSquare5x5(src.data(), stride, w, h, ch, dst.data(), stride);
      for (size_t y = 0; y < h; ++y)
        for (size_t x = 0; x < w; ++x)
          for (size_t c = 0; c < ch; ++c)
            ASSERT_EQ(dst[y * stride + x * ch + c], naive_median(src, w, h, ch, x, y, c, stride))
                << "first difference at x " << x << " y " << y << " channel " << c;
      // Row padding is not written.
      for (size_t y = 0; y < h; ++y) ASSERT_EQ(dst[y * stride + w * ch], 0xEE);
    }
  }
}

}  // namespace
