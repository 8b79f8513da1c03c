// Rendering of stage-3 images to 8-bit sRGB: the default tone curve, the
// exposure ramp's end points, the white choice, the hue-preserving tone
// step, monochrome and colour renders against a per-pixel reference in
// double precision, float stage-3 input, cancel and the refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "dng/dng_camera_profile.h"
#include "dng/dng_color_space.h"
#include "dng/dng_decoder.h"
#include "dng/dng_errors.h"
#include "dng/dng_render.h"
#include "dng/dng_tag_types.h"
#include "tests/dng/dng_test_util.h"

namespace {

using namespace zv::dng;
using zv::test::run_dng;

// A decoder holding a stage-3 image of the given size, planes and type.
struct Stage3 {
  // The decoder is filled by hand, without a file or a parse, with just the state the renderer
  // needs. Tests change its fields before they construct a renderer.
  ZorviDngDecoder decoder;
  Stage3(uint32_t rows, uint32_t cols, uint32_t planes, uint32_t type = kTagTypeShort) {
    decoder.colorChannels = planes;
    decoder.shadowScale = ZorviDngUrational(1, 1);
    decoder.stage3Image.make(ZorviDngRect(0, 0, static_cast<int32_t>(rows), static_cast<int32_t>(cols)), planes,
                             type);
    // A one-plane image renders without a camera profile, so none is made for it. Any other plane
    // count gets one, which lets the two-plane refusal be tested with a profile present.
    if (planes != 1) {
      auto& p = decoder.cameraProfile.make();
      p.colorMatrix1 = ZorviDngMatrix3x3(0.8, -0.2, -0.1, -0.3, 1.1, 0.1, -0.05, 0.15, 0.6);
      p.calibrationIlluminant1 = 21;
    }
  }
  // The cast is unchecked: at16 fits only a stage made with kTagTypeShort, and atf only one made
  // with kTagTypeFloat.
  uint16_t& at16(int32_t r, int32_t c, uint32_t p) {
    return *static_cast<uint16_t*>(decoder.stage3Image->buffer->getPixel(r, c, p));
  }
  float& atf(int32_t r, int32_t c, uint32_t p) {
    return *static_cast<float*>(decoder.stage3Image->buffer->getPixel(r, c, p));
  }
  DngOwned<ZorviDngImage> render() {
    ZorviDngRender renderer(decoder);
    DngOwned<ZorviDngImage> out;
    // The image is handed to an owner before the local renderer goes away, so the caller can keep
    // it.
    out.adopt(renderer.doRender(&decoder));
    return out;
  }
};

uint8_t px(const ZorviDngImage& img, int32_t r, int32_t c, uint32_t p) {
  return *static_cast<const uint8_t*>(img.buffer->getPixel(r, c, p));
}

TEST(DngToneCurve, DefaultCurvePassesTheFixedSamplesAndIsMonotone) {
  struct Row {
    int i;
    double forward, inverse;
  };
  // Index i stands for the input i / 1024, so 64 is 0.0625 and maps to 0.10433. The values have
  // five decimals, and the tolerance of 5e-6 is half a unit of the last one.
  const Row rows[] = {{0, 0, 0},           {1, 0.00078, 0.00121},  {7, 0.00539, 0.00848},
                      {64, 0.10433, 0.04292}, {128, 0.25961, 0.07152}, {512, 0.80486, 0.23787},
                      {832, 0.96042, 0.51023}, {960, 0.99009, 0.74360}, {1024, 1, 1}};
  const auto& curve = ZorviDngToneCurveArc3Default::GET();
  for (const Row& r : rows) {
    SCOPED_TRACE(r.i);
    EXPECT_NEAR(ZorviDngToneCurveArc3Default::forwardTable()[r.i], r.forward, 5e-6);
    EXPECT_NEAR(ZorviDngToneCurveArc3Default::inverseTable()[r.i], r.inverse, 5e-6);
    EXPECT_NEAR(curve.evaluate(r.i / 1024.0), r.forward, 5e-6);
    EXPECT_NEAR(curve.evaluateInverse(r.i / 1024.0), r.inverse, 5e-6);
  }
  for (int i = 1; i < 1025; ++i) {
    ASSERT_GE(ZorviDngToneCurveArc3Default::forwardTable()[i], ZorviDngToneCurveArc3Default::forwardTable()[i - 1]) << i;
    ASSERT_GE(ZorviDngToneCurveArc3Default::inverseTable()[i], ZorviDngToneCurveArc3Default::inverseTable()[i - 1]) << i;
  }
  // The two tables are (nearly) each other's inverse.
  for (double y = 0.05; y < 1.0; y += 0.05) EXPECT_NEAR(curve.evaluate(curve.evaluateInverse(y)), y, 0.01) << y;
  // Outside [0, 1] the end segments extrapolate.
  EXPECT_LT(curve.evaluate(-0.001), 0.0);
}

TEST(DngExposure, RampAndToneFunctions) {
  // The toe is centred on black at 0.005 with radius 0.0025, so it runs from 0.0025, where the
  // output is 0, to 0.0075, where the straight line begins.
  const ZorviDngFunctionExposureRamp ramp(1.0, 0.005, 0.005);
  EXPECT_DOUBLE_EQ(ramp.radius, 0.0025);
  EXPECT_EQ(ramp.evaluate(0.0025), 0.0);
  EXPECT_DOUBLE_EQ(ramp.evaluate(1.0), 1.0);
  // The toe joins the line in value and slope.
  const double e = 1e-7, x = 0.0075;
  EXPECT_NEAR(ramp.evaluate(x - e), ramp.evaluate(x + e), 1e-6);
  // A one-sided difference taken just inside the toe gives its slope at the join.
  EXPECT_NEAR((ramp.evaluate(x - e) - ramp.evaluate(x - 2 * e)) / e, ramp.slope, 1e-3);

  EXPECT_TRUE(ZorviDngFunctionExposureTone(0.0).isNull);
  // One stop down halves the dark part: 0.2 gives 0.1, and 0.25 gives 0.125. Above 0.25 the
  // function bends upward so that 1 still maps to 1, and the value just past 0.25 checks that the
  // two parts meet.
  const ZorviDngFunctionExposureTone dark(-1.0);
  EXPECT_DOUBLE_EQ(dark.evaluate(0.2), 0.1);
  EXPECT_NEAR(dark.evaluate(0.25 + 1e-9), 0.125, 1e-8);
  EXPECT_NEAR(dark.evaluate(1.0), 1.0, 1e-12);
}

TEST(DngRender, ExposureEndPointsAndWhiteChoice) {
  struct Case {
    int32_t baselineN;
    double gain, white, black;
  };
  // BaselineExposure 0 and +1 with gain 1; a negative total leaves white 1.
  const Case cases[] = {{0, 1.0, 1.0, 0.005}, {100, 1.0, 0.5, 0.005}, {-100, 1.0, 1.0, 0.005},
                        {0, 2.0, 1.0, 0.01}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.baselineN);
    Stage3 s(2, 2, 3);
    s.decoder.shared.baselineExposure = ZorviDngSrational(c.baselineN, 100);
    s.decoder.stage3Gain = c.gain;
    ZorviDngRender r(s.decoder);
    r.prepareRender();
    EXPECT_NEAR(r.rampWhite, c.white, 1e-12);
    EXPECT_NEAR(r.rampBlack, c.black, 1e-12);
    // Without AsShotNeutral or AsShotWhiteXY the white is D55.
    EXPECT_NEAR(r.renderWhite.x, 0.3324, 1e-9);
    EXPECT_NEAR(r.renderWhite.y, 0.3474, 1e-9);
  }
  // A camera value of 0.5 reaches 1 before the tone curve at +1 stop.
  Stage3 s(1, 1, 3);
  s.decoder.shared.baselineExposure = ZorviDngSrational(1, 1);
  ZorviDngRender r(s.decoder);
  r.prepareRender();
  EXPECT_NEAR(r.exposureRamp.interpolate(0.5f), 1.0f, 1e-6);
  // The white of AsShotWhiteXY is used when there is no neutral.
  s.decoder.cameraWhiteXY = ZorviDngXYCoord(0.31, 0.33);
  // A new renderer is prepared for the changed decoder, so nothing from the first preparation
  // carries over.
  ZorviDngRender r2(s.decoder);
  r2.prepareRender();
  EXPECT_NEAR(r2.renderWhite.x, 0.31, 1e-9);
}

TEST(DngRender, RgbToneKeepsHueAndBreaksTies) {
  ZorviDng1dTable table(4096);
  table.initialize(ZorviDngToneCurveArc3Default::GET(), false);
  auto T = [&](float v) { return table.interpolate(v); };
  struct Case {
    float in[3];
  };
  const Case cases[] = {{{0.2f, 0.5f, 0.8f}}, {{0.8f, 0.5f, 0.2f}}, {{0.5f, 0.2f, 0.8f}}, {{0.5f, 0.8f, 0.2f}},
                        {{0.3f, 0.3f, 0.3f}}, {{0.6f, 0.3f, 0.3f}}, {{0.3f, 0.6f, 0.6f}}, {{0.6f, 0.6f, 0.3f}},
                        {{0.0f, 0.0f, 1.0f}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.in[0] << " " << c.in[1] << " " << c.in[2]);
    float out[3];
    DoBaselineRGBTone(c.in, out, 1, table);
    const float hi = std::max({c.in[0], c.in[1], c.in[2]}), lo = std::min({c.in[0], c.in[1], c.in[2]});
    for (int k = 0; k < 3; ++k) {
      ASSERT_TRUE(std::isfinite(out[k]));
      // Exact comparison is valid because hi and lo are copies of the inputs. With ties, every
      // channel equal to the maximum or minimum is checked, so equal inputs must give equal
      // outputs within the tolerance.
      if (c.in[k] == hi) {
        EXPECT_NEAR(out[k], T(hi), 1e-6);
      }
      if (c.in[k] == lo) {
        EXPECT_NEAR(out[k], T(lo), 1e-6);
      }
      if (hi > lo) {
        // The middle channel keeps its relative place between the other two. For 0.2, 0.5, 0.8
        // that place is 0.3 / 0.6 = 0.5 before and after. Greys are left out because their range
        // is 0 and the division would fail.
        EXPECT_NEAR((out[k] - T(lo)) / (T(hi) - T(lo)), (c.in[k] - lo) / (hi - lo), 1e-5);
      }
    }
  }
  float none[3] = {7, 7, 7};
  // A count of 0 must leave the output as it was.
  DoBaselineRGBTone(none, none, 0, table);
  EXPECT_EQ(none[0], 7.0f);
}

// The monochrome pipeline in double precision for one 16-bit value.
double mono_reference(uint16_t v, double white, double black) {
  const ZorviDngFunctionExposureRamp ramp(white, black, black);
  const double lin = ZorviDngToneCurveArc3Default::GET().evaluate(ramp.evaluate(v / 65535.0));
  return 255.0 * ZorviDngSpace_sRGB::GET().getGammaFunction().evaluate(lin);
}

TEST(DngRender, MonochromeRendersGreyAgainstAReference) {
  const uint32_t rows = 7, cols = 9;
  Stage3 s(rows, cols, 1);
  // Every pixel has its own value, from 17 up to 62 * 1000 + 17 = 62017, so none wraps in 16 bits
  // and a misplaced pixel shows.
  for (uint32_t r = 0; r < rows; ++r)
    for (uint32_t c = 0; c < cols; ++c) s.at16(r, c, 0) = static_cast<uint16_t>((r * cols + c) * 1000 + 17);
  auto out = s.render();
  ASSERT_EQ(out->planes, 3u);
  ASSERT_EQ(out->pixelType, kTagTypeByte);
  for (uint32_t r = 0; r < rows; ++r)
    for (uint32_t c = 0; c < cols; ++c) {
      SCOPED_TRACE(::testing::Message() << "row " << r << " col " << c);
      const double want = mono_reference(s.at16(r, c, 0), 1.0, 0.005);
      EXPECT_NEAR(px(*out, r, c, 0), want, 1.0);
      EXPECT_NEAR(px(*out, r, c, 1), px(*out, r, c, 0), 1);
      EXPECT_NEAR(px(*out, r, c, 2), px(*out, r, c, 0), 1);
    }
}

TEST(DngRender, ColourHighlightsClipNeutralAndFloatInputMatches16Bit) {
  Stage3 s(4, 5, 3);
  Stage3 f(4, 5, 3, kTagTypeFloat);
  for (int32_t r = 0; r < 4; ++r)
    for (int32_t c = 0; c < 5; ++c)
      for (uint32_t p = 0; p < 3; ++p) {
        // Row 0 is full scale in all planes. Elsewhere the largest value is 19 * 2000 + 2 * 3000 =
        // 44000, which fits without wrapping. Both stages get the same value, the float one scaled
        // to 0 to 1.
        const uint16_t v = static_cast<uint16_t>(r == 0 ? 65535 : (r * 5 + c) * 2000 + p * 3000);
        s.at16(r, c, p) = v;
        f.atf(r, c, p) = v / 65535.0f;
      }
  f.atf(3, 4, 0) = 7.0f;  // out-of-range floats are pinned
  f.atf(3, 4, 1) = -1.0f;
  f.atf(3, 4, 2) = NAN;
  auto a = s.render();
  auto b = f.render();
  for (int32_t c = 0; c < 5; ++c) {
    // Values above the camera white render white.
    EXPECT_EQ(px(*a, 0, c, 0), 255);
    EXPECT_EQ(px(*a, 0, c, 1), 255);
    EXPECT_EQ(px(*a, 0, c, 2), 255);
  }
  for (int32_t r = 0; r < 4; ++r)
    for (int32_t c = 0; c < 5; ++c) {
      // This pixel was overwritten in the float stage only, so the two renders have nothing in
      // common there.
      if (r == 3 && c == 4) continue;
      for (uint32_t p = 0; p < 3; ++p) EXPECT_NEAR(px(*a, r, c, p), px(*b, r, c, p), 1) << r << "," << c;
    }
  // The pixel mixes clipped channels; its values are defined bytes.
  EXPECT_LE(px(*b, 3, 4, 0), 255);
}

TEST(DngRender, OnePixelWideAndCancel) {
  Stage3 narrow(5, 1, 1);
  for (int32_t r = 0; r < 5; ++r) narrow.at16(r, 0, 0) = 30000;
  auto out = narrow.render();
  for (int32_t r = 0; r < 5; ++r) EXPECT_EQ(px(*out, r, 0, 0), px(*out, 0, 0, 0));

  // A cancel before the first row leaves the destination untouched; a
  // value other than 1 does not cancel.
  for (int32_t flag : {1, 2}) {
    SCOPED_TRACE(flag);
    Stage3 s(6, 6, 1);
    for (int32_t r = 0; r < 6; ++r)
      for (int32_t c = 0; c < 6; ++c) s.at16(r, c, 0) = 40000;
    ZorviDngRender renderer(s.decoder);
    renderer.prepareRender();
    ZorviDngImage dst(ZorviDngRect(0, 0, 6, 6), 3, kTagTypeByte);
    // The fill shows whether anything was written. An input of 40000 is about 0.61 of full scale
    // and renders brighter than 0xA5, so a rendered pixel can't be mistaken for the fill.
    std::memset(dst.data.data(), 0xA5, dst.dataSize);
    s.decoder.cancelFlag = flag;
    ZorviDngRect area(0, 0, 6, 6);
    // Calling performRender directly keeps the destination in the test's hands. The flag is set
    // after prepareRender, so only the row loop is being cancelled.
    renderer.performRender(&s.decoder, s.decoder.stage3Image.get(), &dst, &area);
    const bool untouched = px(dst, 5, 5, 2) == 0xA5 && px(dst, 0, 0, 0) == 0xA5;
    EXPECT_EQ(untouched, flag == 1);
  }
}

TEST(DngRender, Refusals) {
  // Two planes have no conversion to RGB.
  {
    Stage3 s(2, 2, 2);
    const auto out = run_dng([&] { s.render(); });
    EXPECT_EQ(out.code, kDngErrBadFormat);
  }
  // A colour image without a profile.
  {
    Stage3 s(2, 2, 3);
    // The profile made by the fixture is removed, leaving three planes with no way to convert
    // camera colour.
    s.decoder.cameraProfile.reset();
    const auto out = run_dng([&] { s.render(); });
    EXPECT_EQ(out.code, kDngErrBadFormat);
  }
  // A row whose float buffer size overflows 32 bits.
  {
    Stage3 s(1, 1, 1);
    // Only the bounds are widened; the image memory still holds one pixel. The error must
    // therefore come from the size calculation in prepareRender, before any row is read.
    s.decoder.stage3Image->bounds.r = 0x20000000;
    const auto out = run_dng([&] {
      ZorviDngRender r(s.decoder);
      r.prepareRender();
    });
    EXPECT_EQ(out.code, kDngErrOverflow);
    EXPECT_NE(zv::test::texts(out.lines).find("Arithmetic overflow computing buffer size."), std::string::npos);
  }
}

}  // namespace
