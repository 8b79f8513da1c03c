// White balance: colour temperatures against Little CMS
// (cmsTempFromWhitePoint, Robertson's method too) and the Bradford
// adaptation against cmsAdaptToIlluminant; ZorviDngColorSpec's
// calibration choice, swapping and blending, and the invariants of a white:
// camera white maps back to the PCS white and the neutral search finds the
// white that made a neutral, also when its passes alternate.
#include <gtest/gtest.h>
#include <lcms2.h>

#include <cmath>
#include <vector>

#include "dng/dng_camera_profile.h"
#include "dng/dng_color_space.h"
#include "dng/dng_color_spec.h"
#include "dng/dng_decoder.h"
#include "dng/dng_errors.h"
#include "tests/dng/dng_test_util.h"

namespace {

using namespace zv::dng;
using zv::test::run_dng;

ZorviDngXYCoord white_at(double kelvin, double tint = 0.0) { return ZorviDngTemperature(kelvin, tint).get_xy_coord(); }

double kelvin_of(const ZorviDngXYCoord& xy) {
  ZorviDngTemperature t;
  t.set_xy_coord(xy);
  return t.temperature;
}

double lcms_kelvin(const ZorviDngXYCoord& xy) {
  const cmsCIExyY w = {xy.x, xy.y, 1.0};
  double t = 0.0;
  EXPECT_TRUE(cmsTempFromWhitePoint(&t, &w));
  return t;
}

double max_difference(const ZorviDngMatrix& a, const ZorviDngMatrix& b) {
  EXPECT_EQ(a.getRows(), b.getRows());
  EXPECT_EQ(a.getCols(), b.getCols());
  double d = 0.0;
  for (uint32_t i = 0; i < a.getRows(); ++i)
    for (uint32_t j = 0; j < a.getCols(); ++j) d = std::fmax(d, std::fabs(a.m[i][j] - b.m[i][j]));
  return d;
}

TEST(DngTemperature, AgreesWithLittleCms) {
  // Whites on the daylight locus (Little CMS's own) and on our black-body
  // line; Little CMS interpolates the same isotemperature table.
  std::vector<ZorviDngXYCoord> whites;
  for (double k = 4000; k <= 25000; k += 500) {
    cmsCIExyY w;
    ASSERT_TRUE(cmsWhitePointFromTemp(&w, k));
    whites.emplace_back(w.x, w.y);
  }
  for (double k : {1700.0, 2000.0, 2850.0, 3500.0, 5000.0, 6500.0, 9000.0, 15000.0}) {
    for (double tint : {-30.0, 0.0, 30.0}) whites.push_back(white_at(k, tint));
  }
  whites.push_back(PCStoXY());
  for (const ZorviDngXYCoord& w : whites) {
    const double ours = kelvin_of(w), theirs = lcms_kelvin(w);
    EXPECT_NEAR(ours, theirs, 1e-6) << "x " << w.x << " y " << w.y;
  }
  EXPECT_NEAR(kelvin_of(PCStoXY()), 5000.0, 10.0);
  EXPECT_NEAR(kelvin_of(ZorviDngXYCoord(0.3127, 0.3290)), 6504.0, 3.0);
  EXPECT_NEAR(kelvin_of(ZorviDngXYCoord(0.44757, 0.40745)), 2856.0, 3.0);
}

TEST(DngTemperature, ChromaticityRoundTripsWithTint) {
  for (double k : {1800.0, 2850.0, 4000.0, 5000.0, 6500.0, 10000.0, 30000.0}) {
    for (double tint : {-50.0, -10.0, 0.0, 10.0, 50.0}) {
      SCOPED_TRACE(testing::Message() << k << " K, tint " << tint);
      const ZorviDngXYCoord xy = white_at(k, tint);
      ZorviDngTemperature t;
      t.set_xy_coord(xy);
      EXPECT_NEAR(t.temperature, k, 0.02);
      EXPECT_NEAR(t.tint, tint, 1e-4);
      const ZorviDngXYCoord back = t.get_xy_coord();
      EXPECT_NEAR(back.x, xy.x, 1e-6);
      EXPECT_NEAR(back.y, xy.y, 1e-6);
    }
  }
  // The black-body points of the table itself have no tint.
  ZorviDngTemperature node;
  node.set_xy_coord(white_at(1.0e6 / 250.0));
  EXPECT_NEAR(node.temperature, 4000.0, 1e-6);
  EXPECT_NEAR(node.tint, 0.0, 1e-9);
  // A chromaticity without finite uv has no temperature.
  node.set_xy_coord(ZorviDngXYCoord(1.5, 0.0));
  EXPECT_EQ(node.temperature, 0.0);
  EXPECT_EQ(node.tint, 0.0);
}

TEST(DngMapWhiteMatrix, AgreesWithLittleCmsBradford) {
  const ZorviDngXYCoord whites[] = {PCStoXY(), {0.3127, 0.3290}, {0.44757, 0.40745}, white_at(9000, 20),
                                    white_at(2500, -15), {0.31, 0.36}};
  const double values[][3] = {{0.2, 0.3, 0.1}, {0.9642, 1.0, 0.8249}, {0.05, 0.02, 0.7}};
  for (const ZorviDngXYCoord& from : whites) {
    for (const ZorviDngXYCoord& to : whites) {
      SCOPED_TRACE(testing::Message() << from.x << "," << from.y << " -> " << to.x << "," << to.y);
      const ZorviDngMatrix3x3 m = MapWhiteMatrix(from, to);
      const ZorviDngVector3 a = XYtoXYZ(from), b = XYtoXYZ(to);
      const cmsCIEXYZ src = {a.v[0], a.v[1], a.v[2]}, dst = {b.v[0], b.v[1], b.v[2]};
      for (const auto& v : values) {
        const cmsCIEXYZ in = {v[0], v[1], v[2]};
        cmsCIEXYZ out;
        ASSERT_TRUE(cmsAdaptToIlluminant(&out, &src, &dst, &in));
        const ZorviDngVector r = m * ZorviDngVector3(v[0], v[1], v[2]);
        EXPECT_NEAR(r.v[0], out.X, 1e-9);
        EXPECT_NEAR(r.v[1], out.Y, 1e-9);
        EXPECT_NEAR(r.v[2], out.Z, 1e-9);
      }
    }
  }
  ZorviDngMatrix identity;
  identity.setIdentity(3);
  EXPECT_LT(max_difference(MapWhiteMatrix(white_at(3300), white_at(3300)), identity), 1e-12);

  // Cone ratios beyond 10 are held at 10 (and below 0.1 at 0.1).
  const ZorviDngXYCoord blue(0.15, 0.06), red(0.7, 0.29);
  const ZorviDngMatrix3x3 bradford(0.8951, 0.2664, -0.1614, -0.7502, 1.7135, 0.0367, 0.0389, -0.0685, 1.0296);
  const ZorviDngVector c1 = bradford * XYtoXYZ(blue), c2 = bradford * XYtoXYZ(red);
  const ZorviDngVector mapped = bradford * (MapWhiteMatrix(blue, red) * XYtoXYZ(blue));
  for (uint32_t i = 0; i < 3; ++i) {
    const double ratio = std::fmin(std::fmax(c2.v[i] / c1.v[i], 0.1), 10.0);
    EXPECT_NEAR(mapped.v[i] / c1.v[i], ratio, 1e-9) << i;
  }
  EXPECT_NEAR(mapped.v[2] / c1.v[2], 0.1, 1e-9);
}

// A three-channel camera: the decoder fields ZorviDngColorSpec reads and a
// profile with the given calibrations.
struct Camera {
  ZorviDngDecoder decoder;
  ZorviDngCameraProfile profile;
  Camera() {
    decoder.colorChannels = 3;
    profile.colorMatrix1 = ZorviDngMatrix3x3(0.8, -0.2, -0.1, -0.3, 1.1, 0.1, -0.05, 0.15, 0.6);
    profile.colorMatrix2 = ZorviDngMatrix3x3(0.9, -0.3, -0.05, -0.4, 1.2, 0.2, -0.1, 0.25, 0.4);
    profile.calibrationIlluminant1 = 17;  // 2850 K
    profile.calibrationIlluminant2 = 21;  // 6500 K
  }
};

TEST(DngColorSpec, RefusesMissingOrInvalidProfiles) {
  Camera c;
  for (bool withProfile : {false, true}) {
    ZorviDngCameraProfile bad;  // no colour matrix
    const auto out = run_dng([&] { ZorviDngColorSpec spec(c.decoder, withProfile ? &bad : nullptr); });
    EXPECT_EQ(out.code, kDngErrBadFormat);
    EXPECT_NE(zv::test::texts(out.lines).find("ZorviDngColorSpec"), std::string::npos);
  }
  // One channel needs no profile: the camera white is 1 and its PCS
  // matrix the white itself.
  c.decoder.colorChannels = 1;
  ZorviDngColorSpec mono(c.decoder, nullptr);
  mono.setWhiteXY(white_at(4000));
  ASSERT_EQ(mono.getCameraWhite().getCount(), 1u);
  EXPECT_EQ(mono.getCameraWhite().v[0], 1.0);
  EXPECT_EQ(mono.getCameraToPCS().getRows(), 3u);
  EXPECT_EQ(mono.getCameraToPCS().getCols(), 1u);
  EXPECT_DOUBLE_EQ(mono.getCameraToPCS().m[1][0], 1.0);
  EXPECT_EQ(mono.doNeutralToXY(ZorviDngVector()).x, PCStoXY().x);
}

TEST(DngColorSpec, CalibrationChoiceSwapAndBlend) {
  const double w4000 = (1.0 / 4000 - 1.0 / 6500) / (1.0 / 2850 - 1.0 / 6500);
  const ZorviDngXYCoord at4000 = white_at(4000);
  {
    SCOPED_TRACE("A first, D65 second");
    Camera c;
    ZorviDngColorSpec spec(c.decoder, &c.profile);
    EXPECT_EQ(spec.temperature1, 2850.0);
    EXPECT_EQ(spec.temperature2, 6500.0);
    const ZorviDngMatrix want = w4000 * c.profile.colorMatrix1 + (1.0 - w4000) * c.profile.colorMatrix2;
    EXPECT_LT(max_difference(spec.findXYZtoCamera(at4000, nullptr, nullptr, nullptr), want), 1e-6);
    EXPECT_LT(max_difference(spec.findXYZtoCamera(white_at(2000), nullptr, nullptr, nullptr), c.profile.colorMatrix1), 1e-15);
    EXPECT_LT(max_difference(spec.findXYZtoCamera(white_at(9000), nullptr, nullptr, nullptr), c.profile.colorMatrix2), 1e-15);
  }
  {
    SCOPED_TRACE("D65 first: stored swapped");
    Camera c;
    std::swap(c.profile.calibrationIlluminant1, c.profile.calibrationIlluminant2);
    ZorviDngColorSpec spec(c.decoder, &c.profile);
    EXPECT_EQ(spec.temperature1, 2850.0);
    EXPECT_LT(max_difference(spec.colorMatrix1, c.profile.colorMatrix2), 1e-15);
    const ZorviDngMatrix want = w4000 * c.profile.colorMatrix2 + (1.0 - w4000) * c.profile.colorMatrix1;
    EXPECT_LT(max_difference(spec.findXYZtoCamera(at4000, nullptr, nullptr, nullptr), want), 1e-6);
  }
  // One calibration, or two whose temperatures are equal or unknown: the
  // first everywhere, at 5000 K.
  for (uint32_t second : {0u, 17u, 5u}) {
    SCOPED_TRACE(second);
    Camera c;
    c.profile.calibrationIlluminant1 = second == 17 ? 3 : 17;
    c.profile.calibrationIlluminant2 = second;
    if (second == 0) c.profile.colorMatrix2.clear();
    ZorviDngColorSpec spec(c.decoder, &c.profile);
    EXPECT_EQ(spec.temperature1, 5000.0);
    EXPECT_EQ(spec.temperature2, 5000.0);
    for (double k : {2000.0, 4000.0, 5000.0, 8000.0}) {
      EXPECT_LT(max_difference(spec.findXYZtoCamera(white_at(k), nullptr, nullptr, nullptr), c.profile.colorMatrix1), 1e-15);
    }
  }
  {
    SCOPED_TRACE("calibration and analog balance folded in when the signatures match");
    for (bool match : {true, false}) {
      Camera c;
      c.decoder.cameraCalibration1 = ZorviDngMatrix3x3(1.1, 1.0, 0.9);
      c.decoder.cameraCalibrationSignature = "cam";
      c.profile.calibrationSignature = match ? "cam" : "other";
      c.decoder.analogBalance = ZorviDngVector3(1.0, 2.0, 1.5);
      ZorviDngColorSpec spec(c.decoder, &c.profile);
      const ZorviDngMatrix ab = ZorviDngVector3(1.0, 2.0, 1.5).convertDiagonalMatrix();
      const ZorviDngMatrix cc = match ? ZorviDngMatrix(ZorviDngMatrix3x3(1.1, 1.0, 0.9)) : ZorviDngMatrix3x3(1, 1, 1);
      EXPECT_LT(max_difference(spec.colorMatrix1, ab * cc * c.profile.colorMatrix1), 1e-15) << match;
    }
  }
}

TEST(DngColorSpec, CameraWhiteMapsToThePcsWhite) {
  for (bool forward : {false, true}) {
    Camera c;
    c.decoder.analogBalance = ZorviDngVector3(1.0, 1.25, 1.1);
    c.decoder.cameraCalibration1 = ZorviDngMatrix3x3(1.02, 1.0, 0.97);
    c.decoder.cameraCalibration2 = ZorviDngMatrix3x3(0.99, 1.0, 1.03);
    if (forward) {
      c.profile.forwardMatrix1 = ZorviDngMatrix3x3(0.6, 0.3, 0.0643, 0.25, 0.7, 0.05, 0.0, 0.1, 0.7251);
      c.profile.forwardMatrix2 = ZorviDngMatrix3x3(0.7, 0.2, 0.0643, 0.3, 0.6, 0.1, 0.05, 0.05, 0.7251);
    }
    ZorviDngColorSpec spec(c.decoder, &c.profile);
    for (double k : {2500.0, 3500.0, 5000.0, 6500.0, 9000.0}) {
      SCOPED_TRACE(testing::Message() << (forward ? "forward " : "") << k << " K");
      spec.setWhiteXY(white_at(k, 5.0));
      const ZorviDngVector& cw = spec.getCameraWhite();
      EXPECT_DOUBLE_EQ(cw.getMaxEntry(), 1.0);
      const ZorviDngVector pcs = spec.getCameraToPCS() * cw;
      const ZorviDngVector3 d50 = PCStoXYZ();
      for (uint32_t i = 0; i < 3; ++i) EXPECT_NEAR(pcs.v[i], d50.v[i], 1e-9) << i;
      EXPECT_NEAR((spec.getPCStoCamera() * PCStoXYZ()).getMaxEntry(), 1.0, 1e-12);

      // The neutral search finds the white this camera white stands for.
      const ZorviDngXYCoord found = spec.doNeutralToXY(cw);
      EXPECT_NEAR(found.x, white_at(k, 5.0).x, 1e-6);
      EXPECT_NEAR(found.y, white_at(k, 5.0).y, 1e-6);
    }
  }
}

TEST(DngColorSpec, CameraWhiteLimitsAndHostileMatrices) {
  Camera c;
  // A channel that hardly sees white is held at 0.001.
  c.profile.colorMatrix1 = ZorviDngMatrix3x3(1.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 0.00001);
  c.profile.colorMatrix2.clear();
  ZorviDngColorSpec spec(c.decoder, &c.profile);
  spec.setWhiteXY(PCStoXY());
  EXPECT_EQ(spec.getCameraWhite().v[2], 0.001);

  // A matrix under which white gives no positive camera value.
  Camera n;
  n.profile.colorMatrix1 = ZorviDngMatrix3x3(-1.0, 0.0, 0.0, 0.0, -1.0, 0.0, 0.0, 0.0, -1.0);
  n.profile.colorMatrix2.clear();
  ZorviDngColorSpec negative(n.decoder, &n.profile);
  EXPECT_EQ(run_dng([&] { negative.setWhiteXY(PCStoXY()); }).code, kDngErrBadFormat);
}

TEST(DngColorSpec, NeutralSearch) {
  // A neutral the single calibration maps exactly to D50.
  {
    Camera c;
    c.profile.colorMatrix2.clear();
    ZorviDngColorSpec spec(c.decoder, &c.profile);
    const ZorviDngVector neutral = spec.colorMatrix1 * PCStoXYZ();
    const ZorviDngXYCoord xy = spec.doNeutralToXY(neutral);
    EXPECT_NEAR(xy.x, PCStoXY().x, 1e-12);
    EXPECT_NEAR(xy.y, PCStoXY().y, 1e-12);
  }
  // Calibrations that send the neutral (1, 1, 1) to a 10000 K white under
  // the 2850 K calibration and to a 2000 K white under the 6500 K one: the
  // passes alternate between the two, and the damped last pass settles
  // half way.
  {
    Camera c;
    const ZorviDngXYCoord hot = white_at(10000), cold = white_at(2000);
    const ZorviDngVector3 h = XYtoXYZ(hot), k = XYtoXYZ(cold);
    c.profile.colorMatrix1 = ZorviDngMatrix3x3(1.0 / h.v[0], 1.0 / h.v[1], 1.0 / h.v[2]);
    c.profile.colorMatrix2 = ZorviDngMatrix3x3(1.0 / k.v[0], 1.0 / k.v[1], 1.0 / k.v[2]);
    ZorviDngColorSpec spec(c.decoder, &c.profile);
    const ZorviDngXYCoord xy = spec.doNeutralToXY(ZorviDngVector3(1.0, 1.0, 1.0));
    EXPECT_NEAR(xy.x, (hot.x + cold.x) / 2, 1e-9);
    EXPECT_NEAR(xy.y, (hot.y + cold.y) / 2, 1e-9);
  }
  // A neutral of the wrong size is a matrix error.
  Camera c;
  ZorviDngColorSpec spec(c.decoder, &c.profile);
  EXPECT_EQ(run_dng([&] { spec.doNeutralToXY(ZorviDngVector4(1, 1, 1, 1)); }).code, kDngErrMatrixMath);
}

}  // namespace
