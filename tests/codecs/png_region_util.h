// Shared helpers of the PNG region tests: handles that release themselves,
// the whole-image reference decode and the crop a rectangle decode must
// equal, taken from it by the documented row and column choice.
#ifndef ZORVI_TESTS_CODECS_PNG_REGION_UTIL_H_
#define ZORVI_TESTS_CODECS_PNG_REGION_UTIL_H_

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "frame/os_wrappers.h"
#include "tests/common/buffers.h"
#include "tests/common/png_fixtures.h"
#include "zorvi/zpng_decode.h"
#include "zorvi/zpng_region.h"

namespace zv::test {

struct RegionHandleRelease {
  void operator()(ZPNGRegionHandle* h) const {
    zpng_destroy_read_struct(&h->reader, &h->info, nullptr);
    ZORVIKIVO_OsFree(h->source);
    ZORVIKIVO_OsFree(h);
  }
};
using RegionHandle = std::unique_ptr<ZPNGRegionHandle, RegionHandleRelease>;

inline RegionHandle index_memory(const PngBytes& png, int32_t format = ZPNG_FORMAT_RGBA8888) {
  return RegionHandle(onBuildTileIndexZPNG(png.data(), static_cast<uint32_t>(png.size()),
                                           zpng_read_fn, format));
}

// decodeZPNG of the whole image at its own size; empty on failure.
inline PngBytes whole_decode(const PngBytes& png, int w, int h, int32_t format) {
  PngBytes out(static_cast<size_t>(w) * h * 4);
  if (decodeZPNG(png.data(), static_cast<uint32_t>(png.size()), zpng_read_fn, out.data(), w, h, 1,
                 format) != 1) {
    out.clear();
  }
  return out;
}

struct Region {
  int x, y, w, h, sample;
};

inline std::string region_name(const Region& r) {
  return "rect " + std::to_string(r.x) + "," + std::to_string(r.y) + " " + std::to_string(r.w) +
         "x" + std::to_string(r.h) + " sample " + std::to_string(r.sample);
}

// What a rectangle decode writes, from the whole image `full` (W x H x 4):
// output row i takes source row y + (i+1)m - 1 (m = min(H, sample)), except
// the last row of a non-interlaced image, which takes y + (rows-1)m; output
// column k takes x + offset + k c (c = min(W, sample), offset c/2, or W/2
// when W <= c) while the column lies before min(x + w, W) rounded down to a
// multiple of c. Bytes not written keep `fill`.
inline PngBytes expected_region(const PngBytes& full, int W, int H, const Region& r,
                                bool interlaced, uint8_t fill) {
  const int ow = r.w / r.sample, oh = r.h / r.sample;
  PngBytes out(static_cast<size_t>(ow) * oh * 4, fill);
  if (r.h < r.sample || ow == 0) return out;
  const int m = std::min(H, r.sample), c = std::min(W, r.sample);
  const int first = r.x + (W > c ? c / 2 : W / 2);
  int end = std::min(r.x + r.w, W);
  end -= end % c;
  for (int i = 0; i < oh; ++i) {
    const int src = interlaced || i + 1 < oh ? r.y + (i + 1) * m - 1 : r.y + (oh - 1) * m;
    for (int k = 0, col = first; k < ow && col < end; ++k, col += c) {
      std::copy_n(&full[(static_cast<size_t>(src) * W + col) * 4], 4,
                  &out[(static_cast<size_t>(i) * ow + k) * 4]);
    }
  }
  return out;
}

// The rectangle decoded into a guarded buffer pre-filled with `fill`.
inline PngBytes decode_region(ZPNGRegionHandle* handle, const Region& r, int32_t* result,
                              uint8_t fill = 0x5C) {
  const size_t bytes = static_cast<size_t>(std::max(r.w / std::max(r.sample, 1), 0)) *
                       std::max(r.h / std::max(r.sample, 1), 0) * 4;
  GuardedBuffer out(bytes, fill);
  *result = onDecodeZPNGSubset(handle, out.data(), r.x, r.y, r.w, r.h, r.sample);
  EXPECT_TRUE(out.intact()) << region_name(r) << ": " << out.damage();
  return out.contents();
}

// Decodes `r` and compares it with the crop of `full`; false on a mismatch.
inline bool region_matches(ZPNGRegionHandle* handle, const PngBytes& full, const Region& r,
                           bool interlaced) {
  int32_t result = 0;
  const PngBytes got = decode_region(handle, r, &result);
  EXPECT_EQ(result, 1) << region_name(r);
  const PngBytes want = expected_region(full, static_cast<int>(handle->width),
                                        static_cast<int>(handle->height), r, interlaced, 0x5C);
  const std::string diff = first_difference(got, want, 4);
  EXPECT_EQ(diff, "") << region_name(r) << " (output " << r.w / r.sample << " wide)";
  return result == 1 && diff.empty();
}

}  // namespace zv::test

#endif  // ZORVI_TESTS_CODECS_PNG_REGION_UTIL_H_
