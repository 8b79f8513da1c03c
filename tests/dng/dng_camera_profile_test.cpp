// Camera profiles and hue/saturation maps: the map's storage rules and
// blending, the profile read from builder files (matrix normalisation,
// maps stored without their zero-saturation column, tone curves, byte
// orders), validity, the map chosen for a white, and the map kernel against
// analytic results and an independent HSV conversion.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "dng/dng_camera_profile.h"
#include "dng/dng_color_space.h"
#include "dng/dng_color_spec.h"
#include "dng/dng_decoder.h"
#include "dng/dng_errors.h"
#include "tests/common/dng_builder.h"
#include "tests/common/dng_container_builder.h"
#include "tests/dng/dng_container_fixture.h"
#include "tests/dng/dng_test_util.h"

namespace {

using namespace zv::dng;
using zv::test::run_dng;
using zv::test::TiffBuilder;
using zv::test::TiffIfd;
using zv::test::TiffOrder;
using HSB = ZorviDngHueSatMap::HSBModify;

HSB delta_at(const ZorviDngHueSatMap& m, uint32_t h, uint32_t s, uint32_t v) {
  HSB d;
  m.getDelta(h, s, v, d);
  return d;
}

// A map with every entry set by f(hue, sat, val).
template <typename F>
ZorviDngHueSatMap make_map(uint32_t hues, uint32_t sats, uint32_t vals, F f) {
  ZorviDngHueSatMap m;
  m.setDivisions(hues, sats, vals);
  HSB* d = reinterpret_cast<HSB*>(m.deltas.data());
  for (uint32_t v = 0; v < m.valDivisions; ++v)
    for (uint32_t h = 0; h < hues; ++h)
      for (uint32_t s = 0; s < sats; ++s) d[v * m.valStep + h * m.hueStep + s] = f(h, s, v);
  return m;
}

ZorviDngHueSatMap uniform_map(uint32_t hues, uint32_t sats, uint32_t vals, HSB e) {
  return make_map(hues, sats, vals, [&](uint32_t, uint32_t, uint32_t) { return e; });
}

// The decoder of a file whose IFD0 holds a raw image, the camera tags and
// whatever `tags` adds, parsed and post-parsed.
template <typename Tags>
zv::test::DecoderOver profile_file(TiffOrder order, Tags tags) {
  TiffBuilder b(order);
  zv::test::add_cfa_image(b.ifd0(), 4, 4);
  zv::test::add_dng_camera(b.ifd0(), true);
  tags(b.ifd0());
  zv::test::DecoderOver d(b.build());
  EXPECT_TRUE(d.parse());
  d->postParse();
  return d;
}

TEST(DngHueSatMap, DivisionsAndStorageRules) {
  ZorviDngHueSatMap m;
  EXPECT_FALSE(m.isValid());
  m.setDivisions(6, 3, 0);
  EXPECT_EQ(m.valDivisions, 1u);
  EXPECT_EQ(m.hueStep, 3u);
  EXPECT_EQ(m.valStep, 18u);
  EXPECT_EQ(m.deltasBytes, 6u * 3u * 12u);
  EXPECT_TRUE(m.isValid());

  // Saturation 0 always has a value scale of 1.
  m.setDeltaKnownWriteable(2, 0, 0, {5.0f, 2.0f, 0.9f});
  EXPECT_EQ(delta_at(m, 2, 0, 0).valScale, 1.0f);
  EXPECT_EQ(delta_at(m, 2, 0, 0).hueShift, 5.0f);
  // A write at saturation 1 fills a zero-saturation entry that was never
  // written (value scale 0) from itself, with a value scale of 1...
  m.setDeltaKnownWriteable(4, 1, 0, {7.0f, 0.5f, 0.8f});
  HSB zero = delta_at(m, 4, 0, 0);
  EXPECT_EQ(zero.hueShift, 7.0f);
  EXPECT_EQ(zero.satScale, 0.5f);
  EXPECT_EQ(zero.valScale, 1.0f);
  // ... but leaves one whose value scale is already 1.
  m.setDeltaKnownWriteable(2, 1, 0, {9.0f, 3.0f, 0.7f});
  EXPECT_EQ(delta_at(m, 2, 0, 0).hueShift, 5.0f);

  // Unchanged divisions keep the entries; new ones clear them.
  m.setDivisions(6, 3, 1);
  EXPECT_EQ(delta_at(m, 4, 1, 0).hueShift, 7.0f);
  m.setDivisions(6, 4, 1);
  EXPECT_EQ(delta_at(m, 4, 1, 0).hueShift, 0.0f);

  const uint32_t outside[][3] = {{6, 0, 0}, {0, 4, 0}, {0, 0, 1}};
  for (const auto& at : outside) {
    EXPECT_EQ(run_dng([&] { delta_at(m, at[0], at[1], at[2]); }).code, kDngErrUnknown);
  }
  ZorviDngHueSatMap empty;
  EXPECT_EQ(run_dng([&] { empty.setDeltaKnownWriteable(0, 0, 0, {}); }).code, kDngErrUnknown);
  // Divisions whose table cannot be addressed in 32 bits are refused before
  // anything is allocated.
  EXPECT_EQ(run_dng([&] { empty.setDivisions(65536, 65536, 2); }).code, kDngErrOverflow);
}

TEST(DngHueSatMap, InterpolateCopiesOrBlends) {
  const ZorviDngHueSatMap a = uniform_map(4, 2, 1, {10.0f, 2.0f, 1.0f});
  const ZorviDngHueSatMap b = uniform_map(4, 2, 1, {20.0f, 1.0f, 0.5f});
  for (double w : {1.0, 3.0}) {
    std::unique_ptr<ZorviDngHueSatMap, void (*)(ZorviDngHueSatMap*)> r(ZorviDngHueSatMap::interpolate(a, b, w),
                                                                       dng_delete<ZorviDngHueSatMap>);
    EXPECT_EQ(delta_at(*r, 3, 1, 0).hueShift, 10.0f);
  }
  std::unique_ptr<ZorviDngHueSatMap, void (*)(ZorviDngHueSatMap*)> r(ZorviDngHueSatMap::interpolate(a, b, 0.25),
                                                                     dng_delete<ZorviDngHueSatMap>);
  const HSB e = delta_at(*r, 1, 1, 0);
  EXPECT_EQ(e.hueShift, 0.75f * 20.0f + 0.25f * 10.0f);
  EXPECT_EQ(e.satScale, 0.75f * 1.0f + 0.25f * 2.0f);
  EXPECT_EQ(e.valScale, 0.75f * 0.5f + 0.25f * 1.0f);
  const ZorviDngHueSatMap other = uniform_map(4, 3, 1, {});
  EXPECT_EQ(run_dng([&] { dng_delete(ZorviDngHueSatMap::interpolate(a, other, 0.5)); }).code, kDngErrUnknown);
  EXPECT_EQ(run_dng([&] { dng_delete(ZorviDngHueSatMap::interpolate(ZorviDngHueSatMap(), b, 1.0)); }).code,
            kDngErrUnknown);
}

TEST(DngCameraProfile, ParseNormalisesAndReadsTablesInEitherOrder) {
  for (TiffOrder order : {TiffOrder::kLittle, TiffOrder::kBig}) {
    SCOPED_TRACE(order == TiffOrder::kBig ? "big-endian" : "little-endian");
    // 4 hues x 3 saturations stored without saturation 0: 4 x 2 x 3 floats.
    std::vector<float> skipped;
    for (int h = 0; h < 4; ++h)
      for (int s = 1; s < 3; ++s) skipped.insert(skipped.end(), {static_cast<float>(10 * h + s), 0.5f, 0.8f});
    std::vector<float> full;
    for (int i = 0; i < 12; ++i) full.insert(full.end(), {1.0f, 1.0f, 1.0f});
    zv::test::DecoderOver p = profile_file(order, [&](TiffIfd& ifd) {
      ifd.longs(50937, {4, 3}).floats(50938, skipped).floats(50939, full).floats(50940, {0, 0, 0.25f, 0.5f, 1, 1})
          .srationals(50964, {{6143, 10000}, {3000, 10000}, {500, 10000}, {2500, 10000}, {7000, 10000},
                              {500, 10000}, {100, 10000}, {1000, 10000}, {7151, 10000}})
          .srationals(51109, {{-1, 3}}).ascii(50936, "Zorvi look");
    });
    ZorviDngCameraProfile profile;
    profile.parse(*p->stream, p->shared.cameraProfile);

    EXPECT_EQ(profile.name, "Zorvi look");
    EXPECT_EQ(profile.calibrationIlluminant1, 21u);
    EXPECT_EQ(profile.calibrationIlluminant2, 17u);
    // The colour matrix maps the PCS white to a largest camera value of 1
    // and is rounded to 1/10000.
    const ZorviDngVector white = profile.colorMatrix1 * PCStoXYZ();
    EXPECT_NEAR(white.getMaxEntry(), 1.0, 1e-3);
    for (uint32_t i = 0; i < 3; ++i)
      for (uint32_t j = 0; j < 3; ++j) EXPECT_DOUBLE_EQ(profile.colorMatrix1.m[i][j] * 10000.0, std::round(profile.colorMatrix1.m[i][j] * 10000.0));
    EXPECT_EQ(profile.forwardMatrix1.getRows(), 3u);
    EXPECT_DOUBLE_EQ(profile.forwardMatrix1.m[2][2], 0.7151);

    // The skipped column is filled from saturation 1 with a value scale of 1.
    ASSERT_TRUE(profile.hueSatDeltas1.isValid());
    for (uint32_t h = 0; h < 4; ++h) {
      const HSB z = delta_at(profile.hueSatDeltas1, h, 0, 0);
      EXPECT_EQ(z.hueShift, static_cast<float>(10 * h + 1));
      EXPECT_EQ(z.satScale, 0.5f);
      EXPECT_EQ(z.valScale, 1.0f);
      EXPECT_EQ(delta_at(profile.hueSatDeltas1, h, 2, 0).hueShift, static_cast<float>(10 * h + 2));
      EXPECT_EQ(delta_at(profile.hueSatDeltas1, h, 2, 0).valScale, 0.8f);
    }
    ASSERT_TRUE(profile.hueSatDeltas2.isValid());
    EXPECT_EQ(delta_at(profile.hueSatDeltas2, 3, 0, 0).satScale, 1.0f);
    ASSERT_EQ(profile.toneCurve.size(), 3u);
    EXPECT_EQ(profile.toneCurve[1].h, 0.25);
    EXPECT_EQ(profile.toneCurve[1].v, 0.5);
    EXPECT_EQ(profile.baselineExposureOffset.n, -33);
    EXPECT_EQ(profile.baselineExposureOffset.d, 100);
    // The tables leave the stream in its own order.
    EXPECT_EQ(p->stream->mBigEndian, order == TiffOrder::kBig);
    EXPECT_TRUE(profile.isValid(3));
  }
}

TEST(DngCameraProfile, ToneCurveLimits) {
  // Without a curve the profile keeps the straight one from (0, 0) to (1, 1).
  {
    zv::test::DecoderOver p = profile_file(TiffOrder::kLittle, [](TiffIfd&) {});
    ZorviDngCameraProfile profile;
    profile.parse(*p->stream, p->shared.cameraProfile);
    ASSERT_EQ(profile.toneCurve.size(), 2u);
    EXPECT_EQ(profile.toneCurve[1].h, 1.0);
    EXPECT_EQ(profile.toneCurve[1].v, 1.0);
  }
  for (uint32_t values : {16384u, 16386u}) {
    SCOPED_TRACE(values);
    zv::test::DecoderOver p = profile_file(TiffOrder::kLittle, [&](TiffIfd& ifd) { ifd.floats(50940, std::vector<float>(values, 0.5f)); });
    ZorviDngCameraProfile profile;
    const auto out = run_dng([&] { profile.parse(*p->stream, p->shared.cameraProfile); });
    if (values == 16384) {
      EXPECT_FALSE(out.threw);
      EXPECT_EQ(profile.toneCurve.size(), 8192u);
    } else {
      EXPECT_EQ(out.code, kDngErrUnknown);
      EXPECT_NE(zv::test::texts(out.lines).find("Too many tone curve points"), std::string::npos);
    }
  }
}

TEST(DngCameraProfile, Validity) {
  ZorviDngCameraProfile p;
  EXPECT_TRUE(p.isValid(1));
  EXPECT_FALSE(p.isValid(3));  // no colour matrix
  p.colorMatrix1 = ZorviDngMatrix3x3(0.8, -0.2, -0.1, -0.3, 1.1, 0.1, -0.05, 0.15, 0.6);
  EXPECT_TRUE(p.isValid(3));
  EXPECT_FALSE(p.isValid(4));
  EXPECT_TRUE(p.hasColorMatrix1());
  EXPECT_FALSE(p.hasColorMatrix2());
  p.colorMatrix2 = ZorviDngMatrix(3, 3);  // singular
  EXPECT_TRUE(p.hasColorMatrix2());
  EXPECT_FALSE(p.isValid(3));
  p.colorMatrix2.clear();
  // A forward matrix must take camera white to the PCS white.
  p.forwardMatrix1 = ZorviDngMatrix3x3(0.5, 0.3, 0.1642, 0.2, 0.7, 0.1, 0.0, 0.1, 0.7249);
  EXPECT_TRUE(p.isValid(3));
  p.forwardMatrix1.m[0][0] += 0.02;
  EXPECT_FALSE(p.isValid(3));
  ZorviDngCameraProfile::normalizeForwardMatrix(p.forwardMatrix1);
  EXPECT_TRUE(ZorviDngCameraProfile::validForwardMatrix(p.forwardMatrix1));
  EXPECT_TRUE(p.isValid(3));
  p.reductionMatrix1 = ZorviDngMatrix(3, 4);
  EXPECT_FALSE(p.isValid(3));
}

TEST(DngCameraProfile, IlluminantTemperatures) {
  const std::vector<std::pair<uint32_t, double>> table = {
      {0, 0},     {1, 5500},  {2, 4150},  {3, 2850},  {4, 5500},  {5, 0},     {8, 0},     {9, 5500},  {10, 6500},
      {11, 7500}, {12, 6400}, {13, 5050}, {14, 4150}, {15, 3525}, {16, 2925}, {17, 2850}, {18, 5500}, {19, 6500},
      {20, 5500}, {21, 6500}, {22, 7500}, {23, 5000}, {24, 3200}, {25, 0},    {255, 0}};
  for (const auto& [code, kelvin] : table) {
    EXPECT_EQ(ZorviDngCameraProfile::convertIlluminantToTemperature(code), kelvin) << code;
  }
}

TEST(DngCameraProfile, MapForWhiteBlendsInInverseTemperature) {
  struct Case {
    uint32_t illuminant1, illuminant2;
    double weightOfMap1;  // at a white of 4000 K
  };
  const double w = (1.0 / 4000 - 1.0 / 6500) / (1.0 / 2850 - 1.0 / 6500);
  const Case cases[] = {{17, 21, w}, {21, 17, 1.0 - w}, {5, 21, 1.0}, {0, 21, 1.0}, {21, 21, 1.0}};
  ZorviDngTemperature t(4000.0, 0.0);
  const ZorviDngXYCoord white = t.get_xy_coord();
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.illuminant1 << " " << c.illuminant2);
    ZorviDngCameraProfile p;
    p.calibrationIlluminant1 = c.illuminant1;
    p.calibrationIlluminant2 = c.illuminant2;
    p.hueSatDeltas1 = uniform_map(4, 2, 1, {100.0f, 1.0f, 1.0f});
    p.hueSatDeltas2 = uniform_map(4, 2, 1, {0.0f, 1.0f, 1.0f});
    std::unique_ptr<ZorviDngHueSatMap, void (*)(ZorviDngHueSatMap*)> m(p.getHueSatMapForWhite(white),
                                                                       dng_delete<ZorviDngHueSatMap>);
    ASSERT_NE(m.get(), nullptr);
    EXPECT_NEAR(delta_at(*m, 0, 0, 0).hueShift, 100.0 * c.weightOfMap1, 1e-3);
  }
  ZorviDngCameraProfile none;
  EXPECT_EQ(none.getHueSatMapForWhite(white), nullptr);
}

// HSV to RGB by chroma and the second-largest component, written apart from
// the kernel's sector form.
void hsv_to_rgb(float h, float s, float v, float out[3]) {
  const float c = v * s;
  const float x = c * (1.0f - std::fabs(std::fmod(h, 2.0f) - 1.0f));
  const float m = v - c;
  float r = 0, g = 0, b = 0;
  switch (static_cast<int>(h)) {
    case 0: r = c, g = x; break;
    case 1: r = x, g = c; break;
    case 2: g = c, b = x; break;
    case 3: g = x, b = c; break;
    case 4: r = x, b = c; break;
    default: r = c, b = x; break;
  }
  out[0] = r + m, out[1] = g + m, out[2] = b + m;
}

void rgb_to_hsv(const float p[3], float& h, float& s, float& v) {
  v = std::max({p[0], p[1], p[2]});
  const float c = v - std::min({p[0], p[1], p[2]});
  s = v > 0 ? c / v : 0;
  if (c <= 0) {
    h = 0;
  } else if (v == p[0]) {
    h = std::fmod((p[1] - p[2]) / c + 6.0f, 6.0f);
  } else if (v == p[1]) {
    h = (p[2] - p[0]) / c + 2.0f;
  } else {
    h = (p[0] - p[1]) / c + 4.0f;
  }
}

std::vector<float> random_pixels(size_t n, uint32_t seed) {
  std::vector<float> px(3 * n);
  uint32_t x = seed;
  for (float& f : px) {
    x = x * 1664525u + 1013904223u;
    f = static_cast<float>(x >> 8) / 16777216.0f;
  }
  return px;
}

// "" when every pixel is within tol of the expected one, else the first
// differing pixel.
std::string compare_pixels(const std::vector<float>& got, const std::vector<float>& want, float tol) {
  for (size_t i = 0; i < got.size(); ++i) {
    if (!(std::fabs(got[i] - want[i]) <= tol)) {
      return "first difference at pixel " + std::to_string(i / 3) + " channel " + std::to_string(i % 3) + ": got " +
             std::to_string(got[i]) + ", want " + std::to_string(want[i]);
    }
  }
  return "";
}

TEST(DngHueSatMapKernel, UniformMapsAgainstAnalyticResults) {
  const std::vector<float> src = random_pixels(500, 11);
  struct Case {
    const char* name;
    HSB delta;
    uint32_t vals;
  };
  const Case cases[] = {
      {"identity", {0.0f, 1.0f, 1.0f}, 1},       {"identity 3-D", {0.0f, 1.0f, 1.0f}, 3},
      {"hue +120", {120.0f, 1.0f, 1.0f}, 1},     {"hue -240 3-D", {-240.0f, 1.0f, 1.0f}, 2},
      {"desaturate", {45.0f, 0.0f, 1.0f}, 1},    {"half value", {0.0f, 1.0f, 0.5f}, 4},
      {"saturate", {0.0f, 4.0f, 1.0f}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ZorviDngHueSatMap map = uniform_map(6, 3, c.vals, c.delta);
    std::vector<float> dst(src.size());
    doBaselineHueSatMap(src.data(), dst.data(), 500, map, nullptr, nullptr, 3);
    std::vector<float> want(src.size());
    for (size_t i = 0; i < 500; ++i) {
      const float* p = &src[3 * i];
      float* q = &want[3 * i];
      float h, s, v;
      rgb_to_hsv(p, h, s, v);
      const float s2 = std::min(s * c.delta.satScale, 1.0f), v2 = std::min(v * c.delta.valScale, 1.0f);
      const float h2 = std::fmod(h + c.delta.hueShift / 60.0f + 12.0f, 6.0f);
      if (s2 > 0) {
        hsv_to_rgb(h2, s2, v2, q);
      } else {
        q[0] = q[1] = q[2] = v2;
      }
    }
    EXPECT_EQ(compare_pixels(dst, want, 2e-5f), "");
    if (c.delta.hueShift == 120.0f && c.delta.satScale == 1.0f) {
      // A third of a turn is a channel rotation: (r, g, b) -> (b, r, g).
      std::vector<float> rotated(src.size());
      for (size_t i = 0; i < 500; ++i) rotated[3 * i] = src[3 * i + 2], rotated[3 * i + 1] = src[3 * i], rotated[3 * i + 2] = src[3 * i + 1];
      EXPECT_EQ(compare_pixels(dst, rotated, 2e-5f), "");
    }
  }
}

TEST(DngHueSatMapKernel, InterpolatesAcrossHueSaturationAndValue) {
  // Hue shift 10 degrees per hue column (wrapping after the last), a
  // saturation scale falling with saturation and a value scale rising with
  // value: the kernel's result must match the blended deltas.
  const uint32_t hues = 6, sats = 3, vals = 3;
  const ZorviDngHueSatMap map = make_map(hues, sats, vals, [](uint32_t h, uint32_t s, uint32_t v) {
    return HSB{10.0f * h, 1.0f - 0.1f * s, 0.8f + 0.1f * v};
  });
  const std::vector<float> src = random_pixels(400, 5);
  std::vector<float> dst(src.size());
  doBaselineHueSatMap(src.data(), dst.data(), 400, map, nullptr, nullptr, 3);
  std::vector<float> want(src.size());
  for (size_t i = 0; i < 400; ++i) {
    float h, s, v;
    rgb_to_hsv(&src[3 * i], h, s, v);
    const float hc = h * hues / 6.0f, sc = s * (sats - 1), vc = v * (vals - 1);
    const float h0 = std::floor(hc), hf = hc - h0;
    const float shift = h0 == hues - 1 ? 10.0f * h0 * (1 - hf) : 10.0f * hc;  // the last cell blends into hue 0
    const float satScale = 1.0f - 0.1f * sc;
    const float valScale = 0.8f + 0.1f * vc;
    const float s2 = std::min(s * satScale, 1.0f), v2 = std::min(v * valScale, 1.0f);
    hsv_to_rgb(std::fmod(h + shift / 60.0f, 6.0f), s2, v2, &want[3 * i]);
    if (s2 <= 0) want[3 * i] = want[3 * i + 1] = want[3 * i + 2] = v2;
  }
  EXPECT_EQ(compare_pixels(dst, want, 5e-5f), "");
}

TEST(DngHueSatMapKernel, EdgesOfTheMap) {
  // Grey has no saturation: all three outputs are the scaled value.
  const ZorviDngHueSatMap half = uniform_map(6, 3, 1, {30.0f, 2.0f, 0.5f});
  float grey[3] = {0.5f, 0.5f, 0.5f};
  doBaselineHueSatMap(grey, grey, 1, half, nullptr, nullptr, 3);
  EXPECT_EQ(grey[0], 0.25f);
  EXPECT_EQ(grey[1], 0.25f);
  EXPECT_EQ(grey[2], 0.25f);

  // A hue in the top half of the last cell (5.5) blends the last column
  // (+60 degrees) with the first (0): +30 degrees, a full turn to red.
  const ZorviDngHueSatMap wrap = make_map(6, 2, 1, [](uint32_t h, uint32_t, uint32_t) {
    return HSB{h == 5 ? 60.0f : 0.0f, 1.0f, 1.0f};
  });
  float magenta[3] = {1.0f, 0.0f, 0.5f};
  doBaselineHueSatMap(magenta, magenta, 1, wrap, nullptr, nullptr, 3);
  EXPECT_NEAR(magenta[0], 1.0f, 1e-6);
  EXPECT_NEAR(magenta[1], 0.0f, 1e-6);
  EXPECT_NEAR(magenta[2], 0.0f, 1e-6);

  // Shifts that leave one turn, and non-numbers, keep the pixel; inputs
  // outside [0, 1] stay inside the table.
  for (float shift : {1000.0f, -1000.0f, NAN, INFINITY}) {
    const ZorviDngHueSatMap wild = uniform_map(6, 2, 2, {shift, 1.0f, 1.0f});
    float p[3] = {0.9f, 0.2f, 0.4f};
    doBaselineHueSatMap(p, p, 1, wild, nullptr, nullptr, 3);
    EXPECT_EQ(p[0], 0.9f) << shift;
    EXPECT_EQ(p[2], 0.4f) << shift;
  }
  const ZorviDngHueSatMap ident = uniform_map(6, 3, 3, {0.0f, 1.0f, 1.0f});
  float odd[12] = {-1.0f, 2.0f, 0.5f, NAN, 0.5f, 0.2f, 3.0f, 3.0f, 3.0f, -0.5f, -0.2f, -0.1f};
  doBaselineHueSatMap(odd, odd, 4, ident, nullptr, nullptr, 3);
  for (float f : odd) EXPECT_TRUE(std::isfinite(f));
}

TEST(DngHueSatMapKernel, EncodedValueAxisRoundTrips) {
  DngOwned<ZorviDng1dTable> encode, decode;
  buildHueSatMapEncodingTable(1, encode, decode, false);
  ASSERT_TRUE(encode && decode);
  EXPECT_NEAR(encode->interpolate(0.5f), ZorviDngFunctionGammaEncode_sRGB::GET().evaluate(0.5), 1e-5);
  const std::vector<float> src = random_pixels(300, 3);
  // An identity map gives the pixels back through encode and decode, also
  // a map without value divisions, whose value is neither encoded nor
  // decoded.
  for (uint32_t vals : {1u, 3u}) {
    SCOPED_TRACE(vals);
    const ZorviDngHueSatMap ident = uniform_map(6, 3, vals, {0.0f, 1.0f, 1.0f});
    std::vector<float> dst(src.size());
    doBaselineHueSatMap(src.data(), dst.data(), 300, ident, encode.get(), decode.get(), 3);
    EXPECT_EQ(compare_pixels(dst, src, 1e-4f), "");
  }
  // A value scale in a 3-D sRGB-encoded map scales the encoded value.
  const ZorviDngHueSatMap darker = uniform_map(6, 3, 2, {0.0f, 1.0f, 0.5f});
  float p[3] = {0.5f, 0.5f, 0.5f};
  doBaselineHueSatMap(p, p, 1, darker, encode.get(), decode.get(), 3);
  const auto& srgb = ZorviDngFunctionGammaEncode_sRGB::GET();
  EXPECT_NEAR(p[0], srgb.evaluateInverse(0.5 * srgb.evaluate(0.5)), 1e-4);
  buildHueSatMapEncodingTable(0, encode, decode, false);
  EXPECT_FALSE(encode);
  EXPECT_FALSE(decode);
}

}  // namespace
