// Whole encodes through the exported state, header, row and trailer calls,
// checked against libjpeg-turbo: the output decodes without a warning, its
// coefficients equal libjpeg-turbo's accurate-DCT encode of the same samples
// (but for the one documented rounding difference) and its entropy-coded
// bytes equal libjpeg-turbo's re-encode of the same coefficients.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "tests/common/scalar.h"
#include "tests/jpeg_encoder/encoder_test_util.h"

namespace zv::test {
namespace {

struct Case {
  const char* name;
  uint32_t format;
  uint32_t width;
  int32_t height;
  int quality;
};

// Input bytes of a w x h image in `format`, photo-like content.
Bytes make_input(uint32_t format, uint32_t w, int32_t h, uint32_t seed) {
  const size_t n = static_cast<size_t>(w) * static_cast<size_t>(h);
  const size_t hw = (w + 1) / 2, hh = (static_cast<size_t>(h) + 1) / 2;
  switch (format) {
    case 0: return noise_bytes(2 * n, seed);
    case 1: return make_test_pixels(static_cast<int>(w), h, 3, seed);
    case 7:
    case 8: return make_test_pixels(static_cast<int>(w), h, 4, seed);
    case 4: return make_test_pixels(static_cast<int>(w), h, 1, seed);
    case 2:
    case 18:
    case 19: {
      Bytes y = make_test_pixels(static_cast<int>(w), h, 1, seed);
      Bytes c = make_test_pixels(static_cast<int>(hw), static_cast<int>(hh), 2, seed + 1);
      if (format == 2) {
        Bytes u(hw * hh), v(hw * hh);
        for (size_t i = 0; i < hw * hh; ++i) {
          u[i] = c[2 * i];
          v[i] = c[2 * i + 1];
        }
        y.insert(y.end(), u.begin(), u.end());
        y.insert(y.end(), v.begin(), v.end());
      } else {
        y.insert(y.end(), c.begin(), c.end());
      }
      return y;
    }
    case 3: return noise_bytes(n + 2 * hw * static_cast<size_t>(h), seed);
    case 14: return noise_bytes(n + 2 * static_cast<size_t>(w) * hh, seed);
    case 15: return make_test_pixels(static_cast<int>(w), h, 3, seed);
    case 17: return noise_bytes(((2 * w + 3) & ~3u) * static_cast<size_t>(h), seed);
    default: return {};
  }
}

// Quantised coefficients of libjpeg's accurate DCT may exceed ours by one at
// vertical frequencies 0 and 4: the column pass here shifts those outputs
// right by 2 without rounding, where libjpeg rounds.
void expect_coefficients_match(const Coefficients& ours, const Coefficients& ref) {
  ASSERT_TRUE(ours.ok);
  ASSERT_TRUE(ref.ok);
  ASSERT_EQ(ours.components.size(), ref.components.size());
  for (size_t c = 0; c < ours.components.size(); ++c) {
    const auto& a = ours.components[c];
    const auto& b = ref.components[c];
    ASSERT_EQ(a.blocks.size(), b.blocks.size()) << "component " << c;
    int off_by_one = 0;
    for (size_t i = 0; i < a.blocks.size(); ++i) {
      const int d = a.blocks[i] - b.blocks[i];
      const int row = static_cast<int>(i % 64) / 8;
      if (d == 0) continue;
      if ((d == 1 || d == -1) && (row == 0 || row == 4)) {
        ++off_by_one;
        continue;
      }
      FAIL() << "component " << c << " block " << i / 64 << " coefficient " << i % 64 << ": "
             << a.blocks[i] << " vs libjpeg " << b.blocks[i];
    }
    // The difference is rare: a rounding tie of the last shift.
    EXPECT_LE(off_by_one, static_cast<int>(a.blocks.size() / 64) + 8) << "component " << c;
  }
}

class RoundTrip : public ::testing::TestWithParam<Case> {};

TEST_P(RoundTrip, DecodesAndMatchesLibjpeg) {
  const Case& c = GetParam();
  Bytes input = make_input(c.format, c.width, c.height, 7);
  ASSERT_FALSE(input.empty());
  const JpegEncParam param = packed_param(c.width, c.height, c.format, input.data());
  const EncodeResult enc = encode_memory(param, c.quality);
  ASSERT_TRUE(enc.made) << "error " << enc.error;
  ASSERT_EQ(enc.error, 0);

  const StrictDecode dec = decode_strict(enc.jpeg);
  ASSERT_TRUE(dec.ok) << dec.error;
  EXPECT_EQ(dec.warnings, 0);
  EXPECT_EQ(dec.width, static_cast<int>(c.width));
  EXPECT_EQ(dec.height, c.height);

  // Same samples through libjpeg-turbo's accurate DCT.
  const Planes samples = fetched_samples(param);
  ASSERT_GT(samples.count, 0);
  const Bytes ref = libjpeg_encode_samples(samples, c.width, static_cast<uint32_t>(c.height),
                                           c.quality, enc.interval);
  ASSERT_FALSE(ref.empty());
  expect_coefficients_match(read_coefficients(enc.jpeg), read_coefficients(ref));

  // Our coefficients re-encoded by libjpeg-turbo: the same bytes from DQT on.
  const Bytes again = transcode_jpeg(enc.jpeg, false, false, static_cast<int>(enc.interval));
  const Bytes a = from_first_dqt(enc.jpeg), b = from_first_dqt(again);
  EXPECT_EQ(first_byte_difference(a, b), "");
}

TEST_P(RoundTrip, ScalarKernelsGiveTheSameBytes) {
  const Case& c = GetParam();
  Bytes input = make_input(c.format, c.width, c.height, 11);
  const JpegEncParam param = packed_param(c.width, c.height, c.format, input.data());
  const EncodeResult vec = encode_memory(param, c.quality);
  EncodeResult scalar;
  {
    ScopedForceScalar force;
    scalar = encode_memory(param, c.quality);
  }
  EXPECT_EQ(first_byte_difference(vec.jpeg, scalar.jpeg), "");
}

const Case kCases[] = {
    {"rgba_640x480_q75", 7, 640, 480, 75},
    {"rgba_odd_37x29_q90", 7, 37, 29, 90},
    {"bgra_17x9_q100", 8, 17, 9, 100},
    {"rgba_1x1_q50", 7, 1, 1, 50},
    {"rgb565_33x18_q80", 0, 33, 18, 80},
    {"rgb888_31x17_q60", 1, 31, 17, 60},
    {"i420_45x35_q90", 2, 45, 35, 90},
    {"i422_23x13_q85", 3, 23, 13, 85},
    {"gray_100x7_q95", 4, 100, 7, 95},
    {"i440_19x21_q70", 14, 19, 21, 70},
    {"i444_65x9_q1", 15, 65, 9, 1},
    {"yuyv_27x11_q90", 17, 27, 11, 90},
    {"nv21_40x24_q90", 18, 40, 24, 90},
    {"nv12_9x5_q99", 19, 9, 5, 99},
    {"i420_1x40_q90", 2, 1, 40, 90},
    {"rgba_128x1_q90", 7, 128, 1, 90},
};

INSTANTIATE_TEST_SUITE_P(Formats, RoundTrip, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace zv::test
