// YCbCr files reduced and enlarged through ZORVIKIVO_DecodeJPEG in every
// output format: the accurate drivers (packed-sum writer), the nearest
// drivers (nearest-sample writers) and the accurate enlargement, against the
// resize model over our own same-size decode at the transform scale, laid
// out by the layout rules of the 1:1 path. Formats 5, 14, 15 and 17 once
// came out blank here while the decode reported success. (The public decode
// runs decode mode 0: the nearest enlargement is left to the writer tests.)
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/jpeg/color_reference.h"
#include "tests/jpeg/decode_fixtures.h"
#include "tests/oracle/jpeg_oracle.h"
#include "zorvi/zorvikivo_codes.h"

namespace {

using zv::test::Bytes;
using zv::test::SamplePlanes;

constexpr uint32_t kFormats[] = {0, 2, 3, 5, 7, 8, 14, 15, 17, 18, 19};

// The nearest writers sample the half-width chroma of these formats on its
// own (pair j at the centre of chroma column j of (w + 1) / 2).
bool half_width_chroma(uint32_t format) {
  return format == 2 || format == 3 || format == 17 || format == 18 || format == 19;
}

// The nearest model with the chroma of each pixel pair sampled on its own:
// the first pixel of pair j carries chroma column (W / 2 + j W) / ((w + 1) / 2)
// of the source row the output row takes.
SamplePlanes nearest_pairs(const SamplePlanes& base, const SamplePlanes& model, uint32_t W,
                           uint32_t H, uint32_t w, uint32_t h) {
  SamplePlanes out = model;
  const uint64_t pairs = (uint64_t{w} + 1) / 2;
  for (uint32_t j = 0; j < h; ++j) {
    const uint32_t row = static_cast<uint32_t>((uint64_t{j} * H + H / 2) / h);
    for (uint32_t k = 0; k < w; k += 2) {
      const uint32_t x = static_cast<uint32_t>((W / 2 + uint64_t{k / 2} * W) / pairs);
      out.cb[size_t{j} * w + k] = base.at(base.cb, row, x);
      out.cr[size_t{j} * w + k] = base.at(base.cr, row, x);
    }
  }
  return out;
}

TEST(YccResizedFormats, EveryFormatFollowsTheResizeModel) {
  struct Case {
    const char* name;
    int width, height;
    std::vector<std::pair<int, int>> sampling;
    uint32_t w, h;            // the request (stretched)
    uint32_t base_w, base_h;  // the transform scale it is resized from
    bool nearest;             // at most 99 x 99: the nearest drivers
  };
  const std::vector<std::pair<int, int>> k420 = {{2, 2}, {1, 1}, {1, 1}};
  const std::vector<std::pair<int, int>> k444 = {{1, 1}, {1, 1}, {1, 1}};
  const Case cases[] = {
      {"4:2:0 accurate reduction", 200, 150, k420, 136, 102, 200, 150, false},
      {"4:4:4 odd sizes, accurate reduction", 151, 113, k444, 131, 101, 151, 113, false},
      {"4:2:0 nearest reduction", 200, 150, k420, 61, 45, 100, 75, true},
      {"4:4:4 odd sizes, nearest reduction", 151, 113, k444, 97, 67, 151, 113, true},
      {"4:2:0 accurate enlargement", 60, 40, k420, 130, 87, 60, 40, false},
  };
  for (const Case& c : cases) {
    zv::test::EncodeSpec spec;
    spec.width = c.width;
    spec.height = c.height;
    spec.sampling = c.sampling;
    const Bytes jpeg = zv::test::encode_jpeg(spec);
    const SamplePlanes base = zv::test::planar_samples(jpeg, c.base_w, c.base_h);
    ASSERT_EQ(base.y.size(), size_t{c.base_w} * c.base_h) << c.name;
    const SamplePlanes model =
        zv::test::reduce_planes(base, c.base_w, c.base_h, c.w, c.h, c.nearest);
    for (uint32_t format : kFormats) {
      SCOPED_TRACE(std::string(c.name) + ", format " + std::to_string(format));
      const SamplePlanes want = c.nearest && half_width_chroma(format)
                                    ? nearest_pairs(base, model, c.base_w, c.base_h, c.w, c.h)
                                    : model;
      const zv::test::DecodeResult got =
          zv::test::decode_into(jpeg, format, c.w, c.h, ZV_FIT_STRETCH);
      ASSERT_EQ(got.r, 1);
      EXPECT_TRUE(got.guard_intact);
      EXPECT_EQ(zv::test::ref_first_difference(got.pixels,
                                               zv::test::ref_canvas(format, want, c.w, c.h, 0, 0)),
                "");
    }
  }
}

}  // namespace
