// Fixture helpers of the opcode tests: lists built with the opcode builder
// parsed from a little-endian stream, 16-bit stage images made and read by
// position, and images compared sample by sample.
#ifndef ZORVI_TESTS_DNG_DNG_OPCODE_FIXTURE_H_
#define ZORVI_TESTS_DNG_DNG_OPCODE_FIXTURE_H_

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dng/dng_decoder.h"
#include "dng/dng_image.h"
#include "dng/dng_opcode.h"
#include "dng/dng_stream.h"
#include "tests/common/dng_opcode_builder.h"
#include "tests/common/dng_opcode_runs.h"
#include "tests/dng/dng_raw_fixture.h"

namespace zv::test {

// The list's bytes after `lead` bytes of other data, and a little-endian
// stream over them (as a little-endian TIFF file's stream would be).
struct ListSource {
  explicit ListSource(const OpcodeBytes& list, uint32_t lead = 6) : bytes(lead + list.size(), 0xEE), offset(lead) {
    std::copy(list.begin(), list.end(), bytes.begin() + lead);
    size = static_cast<uint32_t>(list.size());
    stream = std::make_unique<zv::dng::ZorviDngStream>(reinterpret_cast<char*>(bytes.data()),
                                                       static_cast<uint32_t>(bytes.size()));
  }
  std::vector<uint8_t> bytes;
  uint32_t offset;
  uint32_t size;
  std::unique_ptr<zv::dng::ZorviDngStream> stream;
};

// The list parsed into a list of `stage`.
inline std::unique_ptr<zv::dng::ZorviDngOpcodeList> parse_list(zv::dng::ZorviDngDecoder& d, const OpcodeBytes& list,
                                                               uint32_t stage = 2) {
  ListSource src(list);
  auto l = std::make_unique<zv::dng::ZorviDngOpcodeList>(stage);
  l->parse(d, *src.stream, src.size, src.offset);
  return l;
}

// A list of one opcode.
inline OpcodeBytes one_opcode(uint32_t id, const OpcodeParams& params, uint32_t version = kOpcodeVersion13,
                              uint32_t flags = 0) {
  return OpcodeListBuilder().add(id, params, version, flags).build();
}

// The list of one record of `id` (its byte count the parameters' size unless
// given) fails to parse with kDngErrBadFormat naming `detail`.
inline void expect_refused(uint32_t id, const OpcodeParams& params, const char* detail, int64_t byteCount = -1) {
  zv::dng::ZorviDngDecoder d;
  const uint32_t count = byteCount < 0 ? params.size() : static_cast<uint32_t>(byteCount);
  const OpcodeBytes list = OpcodeListBuilder().add_counted(id, count, params).build();
  expect_dng_error([&] { parse_list(d, list); }, zv::dng::kDngErrBadFormat, detail);
}

using SampleFn = std::function<uint32_t(int32_t row, int32_t col, uint32_t plane)>;

// A 16-bit image (0, 0, h, w) of `planes` planes filled by fn.
inline std::unique_ptr<zv::dng::ZorviDngImage> image16(int32_t h, int32_t w, uint32_t planes, const SampleFn& fn) {
  auto img = std::make_unique<zv::dng::ZorviDngImage>(zv::dng::ZorviDngRect(0, 0, h, w), planes,
                                                      zv::dng::kTagTypeShort);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x)
      for (uint32_t p = 0; p < planes; ++p)
        *static_cast<uint16_t*>(img->buffer->getPixel(y, x, p)) = static_cast<uint16_t>(fn(y, x, p));
  return img;
}

// A 16-bit image of pseudo-random samples.
inline std::unique_ptr<zv::dng::ZorviDngImage> random_image16(int32_t h, int32_t w, uint32_t planes, uint32_t seed) {
  const RawSamples s = random_samples(static_cast<size_t>(h) * w * planes, 16, seed);
  return image16(h, w, planes, [&](int32_t y, int32_t x, uint32_t p) {
    return s[(static_cast<size_t>(y) * w + x) * planes + p];
  });
}

inline uint16_t at16(const zv::dng::ZorviDngImage& img, int32_t y, int32_t x, uint32_t p = 0) {
  return *static_cast<const uint16_t*>(img.buffer->getPixel(y, x, p));
}

// Every sample of an image, [row][col][plane], as compare_image takes them.
inline RawSamples samples_of(const zv::dng::ZorviDngImage& img) {
  RawSamples s;
  const int32_t h = static_cast<int32_t>(img.bounds.getHeight()), w = static_cast<int32_t>(img.bounds.getWidth());
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x)
      for (uint32_t p = 0; p < img.planes; ++p) s.push_back(image_sample(img, y, x, p));
  return s;
}

// A copy of a 16-bit image.
inline std::unique_ptr<zv::dng::ZorviDngImage> copy_of(const zv::dng::ZorviDngImage& img) {
  auto c = std::make_unique<zv::dng::ZorviDngImage>(img.bounds, img.planes, img.pixelType);
  std::memcpy(c->data.data(), img.data.data(), img.dataSize);
  return c;
}

// A decoder whose imageBounds are those of an h x w image.
inline void set_image_bounds(zv::dng::ZorviDngDecoder& d, int32_t h, int32_t w) {
  d.imageBounds = zv::dng::ZorviDngRect(0, 0, h, w);
}

}  // namespace zv::test

#endif  // ZORVI_TESTS_DNG_DNG_OPCODE_FIXTURE_H_
