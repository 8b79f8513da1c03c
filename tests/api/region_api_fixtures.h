// Fixtures of the region-instance tests: an image of every type, what a
// rectangle of it must decode to (crops of whole decodes and, for PNG, libpng's pixels sampled by the
// subset rule, finished by the
// library's area resize where the region path resizes), and instances that
// recycle themselves.
#ifndef ZORVI_TESTS_API_REGION_API_FIXTURES_H_
#define ZORVI_TESTS_API_REGION_API_FIXTURES_H_

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "tests/api/api_fixtures.h"
#include "tests/codecs/png_region_util.h"
#include "tests/common/buffers.h"
#include "tests/common/png_fixtures.h"
#include "tests/dng/dng_entry_fixture.h"
#include "tests/jpeg/region_fixtures.h"
#include "tests/oracle/png_gif_oracle.h"
#include "zorvi/zorvi_rgba_convert.h"
#include "zorvi/zorvi_transform.h"
#include "zorvi/zorvikivo_probe.h"
#include "zorvi/zpng_decode.h"
#include "zorvi/zv_decode.h"
#include "zorvi/zv_dng.h"
#include "zorvi/zv_region.h"

namespace zv::test {

constexpr int32_t kRgba = 7;
constexpr int32_t kRgb565 = 0;
constexpr int kImageW = 203, kImageH = 141;

// Region instance over memory (the bytes stay in the fixture), recycled on
// scope exit.
struct RegionOver {
  explicit RegionOver(const Bytes& image) : bytes(image) {
    instance = newInstanceByteArray(bytes.data(), static_cast<int32_t>(bytes.size()), &request);
  }
  ~RegionOver() {
    if (instance != nullptr) recycle(instance);
  }
  RegionOver(const RegionOver&) = delete;
  RegionOver& operator=(const RegionOver&) = delete;
  Bytes bytes;
  DecodeRequest request{};
  RegionInstance* instance = nullptr;
};

inline Bytes crop_rgba(const Bytes& image, int width, const Rect& r) {
  return crop_packed(image, static_cast<uint32_t>(width), 4, r);
}

inline Bytes resized(const Bytes& rgba, int sw, int sh, int dw, int dh) {
  Bytes out(static_cast<size_t>(dw) * dh * 4);
  zorvi_resize_rgba8888(rgba.data(), out.data(), sw, sh, dw, dh);
  return out;
}

inline Bytes to_rgb565(const Bytes& rgba, int w, int h) {
  Bytes out(static_cast<size_t>(w) * h * 2);
  rgba8888_to_rgb565(w, h, rgba.data(), out.data());
  return out;
}

// Side of the 1/8 decode behind sample size s > 8.
inline int eighth_side(int s, int out_side) {
  return static_cast<int>(static_cast<float>(s) * 0.125f * static_cast<float>(out_side));
}

// An image of one type and what the rectangle [left, right) x [top,
// bottom) at sample size s must give in RGBA8888.
struct RegionCase {
  const char* name;
  int32_t type;
  Bytes bytes;
  int width, height;  // the image the rectangles address
};

// A full-size RGBA image of `c` (DNG: the region decoder's own cut).
inline Bytes full_rgba(const RegionCase& c) {
  Bytes out(static_cast<size_t>(c.width) * c.height * 4);
  DecodeRequest request{};
  request.sample_size = 1;
  EXPECT_NE(ZvDecodeImage(c.bytes.data(), out.data(), static_cast<int32_t>(c.bytes.size()), kRgba,
                          &request, 0),
            0)
      << c.name;
  return out;
}

// The DNG region decoder's full-size cut of [l, r) x [t, b), straight.
inline Bytes dng_cut(const RegionCase& c, int l, int r, int t, int b) {
  Bytes bytes = c.bytes;
  DecodeRequest request{};
  EXPECT_EQ(DngNewInstanceBuffer(reinterpret_cast<char*>(bytes.data()),
                                 static_cast<int>(bytes.size()), &request),
            1);
  auto* kept = static_cast<ZvDngDecoder*>(request.handle);
  auto* record = static_cast<DngRegionInstance*>(request.second_handle);
  Bytes out(static_cast<size_t>(r - l) * (b - t) * 4);
  EXPECT_EQ(DngDecodeRegion2Buf(t, b, l, r, &request, kept, record, out.data()), 1);
  DngRdDestroy(kept, record);
  return out;
}

// What decodeRegion2 must write for the rectangle, in `format` (7 or 0).
inline Bytes expected_rectangle(const RegionCase& c, int l, int r, int t, int b, int s,
                             int32_t format) {
  const int ow = (r - l) / s, oh = (b - t) / s;
  Bytes rgba;
  if (c.type == ZORVIKIVO_IMAGE_JPEG) {
    if (s <= 8) {
      const Rect at{l / s, t / s, ow, oh};
      if (s == 1 && format == kRgba) return crop_rgba(reference_rgba(c.bytes), c.width, at);
      const RegionResult whole = decode_whole(c.bytes, static_cast<uint32_t>(format), s, c.width,
                                              c.height);
      EXPECT_EQ(whole.r, 1);
      return crop_packed(whole.pixels, scaled_side(c.width, s), format == kRgba ? 4 : 2, at);
    }
    const int w8 = eighth_side(s, ow), h8 = eighth_side(s, oh);
    const RegionResult whole = decode_whole(c.bytes, kRgba, 8, c.width, c.height);
    EXPECT_EQ(whole.r, 1);
    rgba = resized(crop_rgba(whole.pixels, static_cast<int>(scaled_side(c.width, 8)),
                             {l / 8, t / 8, w8, h8}),
                   w8, h8, ow, oh);
  } else if (c.type == ZORVIKIVO_IMAGE_PNG) {
    // libpng's pixels, sampled by the subset decode's documented rule.
    const Bytes full = premultiply(libpng_rgba(c.bytes, c.width, c.height));
    const bool interlaced = read_png_header(c.bytes).interlace != 0;
    if (s <= 8) {
      rgba = expected_region(full, c.width, c.height, Region{l, t, s * ow, s * oh, s}, interlaced,
                             0);
    } else {
      const int w8 = eighth_side(s, ow), h8 = eighth_side(s, oh);
      rgba = resized(expected_region(full, c.width, c.height, Region{l, t, 8 * w8, 8 * h8, 8},
                                     interlaced, 0),
                     w8, h8, ow, oh);
    }
  } else {
    // BMP, GIF, WBMP and DNG: the full-size cut, area-resized.
    const Bytes cut = c.type == ZV_REGION_TYPE_DNG
                          ? dng_cut(c, l, r, t, b)
                          : crop_rgba(full_rgba(c), c.width, {l, t, s * ow, s * oh});
    const int cw = c.type == ZV_REGION_TYPE_DNG ? r - l : s * ow;
    const int ch = c.type == ZV_REGION_TYPE_DNG ? b - t : s * oh;
    rgba = s == 1 ? cut : resized(cut, cw, ch, ow, oh);
  }
  return format == kRgba ? rgba : to_rgb565(rgba, ow, oh);
}

// One image of every type; the GIF needs giflib only for its oracle, which
// here is the library's own whole decode.
inline std::vector<RegionCase> region_cases() {
  std::vector<RegionCase> cases;
  EncodeSpec jpeg;
  jpeg.width = kImageW;
  jpeg.height = kImageH;
  cases.push_back({"jpeg 4:2:0", ZORVIKIVO_IMAGE_JPEG, encode_jpeg(jpeg), kImageW, kImageH});
  jpeg.progressive = true;
  jpeg.sampling = {{1, 1}, {1, 1}, {1, 1}};
  cases.push_back({"jpeg 4:4:4 progressive", ZORVIKIVO_IMAGE_JPEG, encode_jpeg(jpeg), kImageW,
                   kImageH});
  PngFixture png;
  png.width = kImageW;
  png.height = kImageH;
  png.color_type = PNG_COLOR_TYPE_RGB_ALPHA;
  cases.push_back({"png rgba", ZORVIKIVO_IMAGE_PNG, write_png(&png), kImageW, kImageH});
  png.color_type = PNG_COLOR_TYPE_PALETTE;
  png.interlaced = true;
  png.samples.clear();
  cases.push_back({"png palette adam7", ZORVIKIVO_IMAGE_PNG, write_png(&png), kImageW, kImageH});
  GifSpec gif;
  gif.width = kImageW;
  gif.height = kImageH;
  cases.push_back({"gif", ZORVIKIVO_IMAGE_GIF, make_gif(gif), kImageW, kImageH});
  cases.push_back({"bmp", ZORVIKIVO_IMAGE_BMP, make_bmp(kImageW, kImageH, 40, false), kImageW,
                   kImageH});
  cases.push_back({"wbmp", ZORVIKIVO_IMAGE_WBMP, make_wbmp(kImageW, kImageH), kImageW, kImageH});
  // Rectangles of a DNG address its 30 x 24 default crop.
  cases.push_back({"dng", ZV_REGION_TYPE_DNG, picture_dng().bytes, 30, 24});
  return cases;
}

}  // namespace zv::test

#endif  // ZORVI_TESTS_API_REGION_API_FIXTURES_H_
