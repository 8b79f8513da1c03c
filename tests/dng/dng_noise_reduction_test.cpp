// Noise reduction: the spike test's threshold and edges, the bilateral
// grid on uniform and stepped planes, the whole RGBA pass against its
// steps run by hand (two rounds), and cancel.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "dng/dng_decoder.h"
#include "dng/dng_noise_reduction.h"
#include "zorvi/zorvi_colorconvert.h"
#include "zorvi/zorvi_rgba_convert.h"

namespace {

using namespace zv::dng;

TEST(DngNoiseReduction, SpikesAboveTheThresholdGoEdgesStay) {
  struct Case {
    int delta;
    bool replaced;
  };
  // The threshold of 20 is exclusive in both directions: 120 and 80 stay, 121 and 79 go.
  const Case cases[] = {{40, true}, {20, false}, {21, true}, {-21, true}, {-20, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.delta);
    std::vector<uint8_t> plane(9 * 9, 100);
    plane[4 * 9 + 4] = static_cast<uint8_t>(100 + c.delta);
    // Source and destination are the same buffer, as in the whole pass.
    ZorviDngBilateralFilter::removeSpike(plane.data(), 9, 9, 1, plane.data(), 20);
    // A replaced spike takes the value of its flat surroundings, 100.
    EXPECT_EQ(plane[4 * 9 + 4], c.replaced ? 100 : 100 + c.delta);
  }
  // A vertical edge between flat areas 40 apart is kept everywhere.
  std::vector<uint8_t> edge(12 * 8);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 12; ++x) edge[y * 12 + x] = x < 6 ? 60 : 100;
  // Starts as zeros, so a border pixel that the filter failed to write would differ from 60 and
  // 100.
  std::vector<uint8_t> out(edge.size());
  // The step of 40 is over the threshold, yet every pixel has neighbours of its own level and so
  // is no spike.
  ZorviDngBilateralFilter::removeSpike(edge.data(), 12, 8, 1, out.data(), 20);
  EXPECT_EQ(out, edge);
}

TEST(DngNoiseReduction, BilateralKeepsUniformPlanesAndSmoothsNoise) {
  // Very narrow planes and one wider than high. A uniform plane has to come back exactly, so the
  // weights must not shift 128 by even one step.
  for (int w : {1, 5, 70}) {
    std::vector<uint8_t> plane(static_cast<size_t>(w) * 40, 128);
    ZorviDngBilateralFilter::bilateralFilter(plane.data(), w, 40, 1, plane.data(), 16.0, 32.0);
    for (uint8_t v : plane) ASSERT_EQ(v, 128) << w;
  }
  // Small noise around 128 is pulled towards the mean.
  std::vector<uint8_t> noisy(64 * 64);
  // 7919 leaves 8 when divided by 9, so any nine pixels in a row hold 124 to 132 once each, with a
  // mean of 128.
  for (size_t i = 0; i < noisy.size(); ++i) noisy[i] = static_cast<uint8_t>(124 + (i * 7919 % 9));
  std::vector<uint8_t> out(noisy.size());
  ZorviDngBilateralFilter::bilateralFilter(noisy.data(), 64, 64, 1, out.data(), 16.0, 32.0);
  double before = 0, after = 0;
  for (size_t i = 0; i < noisy.size(); ++i) {
    before += (noisy[i] - 128.0) * (noisy[i] - 128.0);
    after += (out[i] - 128.0) * (out[i] - 128.0);
  }
  // The squared error starts near 60 / 9 = 6.7 per pixel and has to fall below about 1.7.
  EXPECT_LT(after, before / 4);
}

std::vector<uint8_t> test_picture(int w, int h) {
  std::vector<uint8_t> px(static_cast<size_t>(w) * h * 4);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* p = &px[(static_cast<size_t>(y) * w + x) * 4];
      p[0] = static_cast<uint8_t>(x * 3 + ((x * 31 + y * 17) % 11));
      p[1] = static_cast<uint8_t>(y * 4);
      p[2] = static_cast<uint8_t>(200 - x - ((x * 13 + y * 7) % 13));
      p[3] = 255;
    }
  // Its neighbours have a green of about 20, which gives the spike test something to remove. The
  // picture therefore has to be at least 6 x 6.
  px[(5 * w + 5) * 4 + 1] = 255;  // a green spike
  return px;
}

TEST(DngNoiseReduction, WholePassEqualsItsStepsAndCancelLeavesTheOutput) {
  const int w = 37, h = 23;  // odd: chroma planes of 19 x 12
  const auto src = test_picture(w, h);
  ZorviDngDecoder decoder;
  for (int rounds : {1, 2}) {
    SCOPED_TRACE(rounds);
    std::vector<uint8_t> got = src;
    // Runs in place on a copy; src stays intact for the manual steps.
    ZorviDngNoiseReduction(static_cast<uint32_t>(rounds)).doNoiseReductionBiLateralFilter(decoder, got.data(), got.data(), w, h);
    // Chroma sizes round up: (37 + 1) / 2 = 19 and (23 + 1) / 2 = 12.
    const int cw = 19, ch = 12;
    // 851 luma bytes plus two planes of 228, 1307 in all, laid out as Y, U, V without gaps.
    std::vector<uint8_t> yuv(static_cast<size_t>(w) * h + 2 * cw * ch);
    rgba8888_to_yuv420(w, h, src.data(), yuv.data());
    uint8_t* y = yuv.data();
    uint8_t* u = y + w * h;
    uint8_t* v = u + cw * ch;
    // Spikes go first and once, whatever the number of rounds. Luma gets nothing beyond this step;
    // the rounds below smooth chroma alone.
    ZorviDngBilateralFilter::removeSpike(y, w, h, 1, y, 20);
    ZorviDngBilateralFilter::removeSpike(u, cw, ch, 1, u, 20);
    ZorviDngBilateralFilter::removeSpike(v, cw, ch, 1, v, 20);
    for (int r = 0; r < rounds; ++r) {
      ZorviDngBilateralFilter::bilateralFilter(u, cw, ch, 1, u, 16.0, 32.0);
      ZorviDngBilateralFilter::bilateralFilter(v, cw, ch, 1, v, 16.0, 32.0);
    }
    std::vector<uint8_t> want(src.size());
    yuv420_to_rgba8888(w, h, yuv.data(), want.data());
    EXPECT_EQ(got, want);
    // Without this, a pass that did nothing could hide behind steps that did nothing either.
    EXPECT_NE(got, src);
  }
  for (int flag : {1, 2}) {
    // Set after the comparison loop, so the passes above ran before any cancel request.
    decoder.cancelFlag = flag;
    std::vector<uint8_t> got = src;
    ZorviDngNoiseReduction(2).doNoiseReductionBiLateralFilter(decoder, got.data(), got.data(), w, h);
    // Flag 1 leaves the output as it was, while with 2 the pass still changes the picture.
    EXPECT_EQ(got == src, flag == 1) << flag;
  }
}

}  // namespace
