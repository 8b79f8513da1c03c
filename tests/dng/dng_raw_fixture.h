// Fixture helpers of the raw-stage tests: the raw IFD of a built DNG parsed
// into an IFD record, its image read, and sample access by position.
#ifndef ZORVI_TESTS_DNG_DNG_RAW_FIXTURE_H_
#define ZORVI_TESTS_DNG_DNG_RAW_FIXTURE_H_

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "dng/dng_ifd.h"
#include "dng/dng_image.h"
#include "dng/dng_memory.h"
#include "tests/common/dng_raw_builder.h"
#include "tests/dng/dng_test_util.h"

namespace zv::test {

// A built file with IFD0 parsed into `ifd` (post-parsed).
struct RawFixture {
  explicit RawFixture(TiffFile f) : fs(std::move(f)) {
    walk_ifd(*fs.stream, fs.file.ifd_offsets.front().second, 0, {&ifd, nullptr, nullptr});
    ifd.postParse();
  }
  // A new image shaped as the raw reader's caller makes it.
  std::unique_ptr<zv::dng::ZorviDngImage> make_image() const {
    auto img = std::make_unique<zv::dng::ZorviDngImage>(
        zv::dng::ZorviDngRect(0, 0, static_cast<int32_t>(ifd.imageLength), static_cast<int32_t>(ifd.imageWidth)),
        ifd.samplesPerPixel, ifd.getPixelType());
    std::memset(img->data.data(), 0xA5, img->dataSize);
    return img;
  }
  std::unique_ptr<zv::dng::ZorviDngImage> read() {
    auto img = make_image();
    ifd.readImage(*fs.stream, *img);
    return img;
  }
  FixtureStream fs;
  zv::dng::ZorviDngIFD ifd;
};

// Sample (row, col, plane) of a chunky image as an unsigned value (float
// samples as their bits).
inline uint32_t image_sample(const zv::dng::ZorviDngImage& img, int32_t row, int32_t col, uint32_t plane) {
  const void* p = img.buffer->getPixel(row, col, plane);
  switch (img.getPixelSize()) {
    case 1: return *static_cast<const uint8_t*>(p);
    case 2: return *static_cast<const uint16_t*>(p);
    default: {
      uint32_t v;
      std::memcpy(&v, p, 4);
      return v;
    }
  }
}

// "" when the image holds `expected` ([row][col][plane]), else the first
// differing sample and its position.
inline std::string compare_image(const zv::dng::ZorviDngImage& img, const RawSamples& expected) {
  const uint32_t h = img.bounds.getHeight(), w = img.bounds.getWidth(), p = img.planes;
  if (expected.size() != static_cast<size_t>(h) * w * p) return "size differs";
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x)
      for (uint32_t c = 0; c < p; ++c) {
        const uint32_t got = image_sample(img, static_cast<int32_t>(y), static_cast<int32_t>(x), c);
        const uint32_t want = expected[(static_cast<size_t>(y) * w + x) * p + c];
        if (got != want) {
          return "first difference at row " + std::to_string(y) + " col " + std::to_string(x) + " plane " +
                 std::to_string(c) + ": got " + std::to_string(got) + ", want " + std::to_string(want);
        }
      }
  return "";
}

// Runs f, expecting a DNG error with `code` whose log line names `detail`.
template <typename F>
void expect_dng_error(F&& f, int32_t code, const std::string& detail) {
  const DngOutcome out = run_dng(f);
  EXPECT_TRUE(out.threw) << "no error; wanted " << detail;
  EXPECT_EQ(out.code, code) << texts(out.lines);
  if (!detail.empty()) {
    bool found = false;
    for (const auto& l : out.lines) found = found || l.text.find(detail) != std::string::npos;
    EXPECT_TRUE(found) << "wanted `" << detail << "` in " << texts(out.lines);
  }
}

}  // namespace zv::test

#endif  // ZORVI_TESTS_DNG_DNG_RAW_FIXTURE_H_
