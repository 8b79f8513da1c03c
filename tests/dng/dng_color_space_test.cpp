// The connection space, the gamma encodings and the output colour spaces,
// checked against Little CMS: its parametric sRGB and power curves, the
// D50-adapted primaries it builds from the spaces' chromaticities, and our
// built-in ICC profiles opened, inspected and used in transforms by it.
#include <gtest/gtest.h>

#include <lcms2.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "dng/dng_color_space.h"
#include "dng/dng_matrix.h"

namespace {

using namespace zv::dng;

// Checks the connection-space conversions, gamma encodings, colour-space matrices and built-in ICC
// profiles, first against worked numbers and then against Little CMS. The spaces and encodings are
// shared instances reached through GET(), so the case tables hold references to them. Small owner
// types release the Little CMS curves and profiles even when an ASSERT leaves a test early. The
// later tests take profile bytes from resetICCProfile, open them with Little CMS and compare their
// tags, colorants and curves with the space they came from.
TEST(DngColorSpace, ConnectionSpaceWhite) {
  const ZorviDngXYCoord xy = PCStoXY();
  EXPECT_EQ(xy.x, 0.3457);
  EXPECT_EQ(xy.y, 0.3585);
  const ZorviDngVector3 w = PCStoXYZ();
  // With Y fixed at 1, X = x / y = 0.3457 / 0.3585 and Z = (1 - x - y) / y = 0.2958 / 0.3585.
  EXPECT_NEAR(w.v[0], 0.9642956764295677, 1e-15);
  EXPECT_EQ(w.v[1], 1.0);
  EXPECT_NEAR(w.v[2], 0.8251046025104602, 1e-15);

  const ZorviDngXYCoord back = XYZtoXY(w);
  EXPECT_NEAR(back.x, 0.3457, 1e-15);
  EXPECT_NEAR(back.y, 0.3585, 1e-15);
  // Black has no chromaticity, as X + Y + Z is 0; the conversion answers with the connection-space
  // white.
  const ZorviDngXYCoord none = XYZtoXY(ZorviDngVector3(0, 0, 0));
  EXPECT_EQ(none.x, 0.3457);
  EXPECT_EQ(none.y, 0.3585);

  // (0, 0) takes the lower limit 1e-6 on both coordinates.
  const ZorviDngVector3 tiny = XYtoXYZ(ZorviDngXYCoord(0, 0));
  // With both coordinates at 1e-6, X = x / y = 1 and Z is about 999998, large but finite.
  EXPECT_DOUBLE_EQ(tiny.v[0], 1.0);
  EXPECT_DOUBLE_EQ(tiny.v[2], (1.0 - 2e-6) / 1e-6);
  // x + y past 0.999999 scales both down together.
  const ZorviDngVector3 edge = XYtoXYZ(ZorviDngXYCoord(0.7, 0.6));
  // 0.7 + 0.6 = 1.3, so both are multiplied by about 0.76923. The ratio x / y and hence X is
  // unchanged, while 1 - x - y becomes 1e-6 and Z about 2.17e-6.
  const double s = 0.999999 / 1.3;
  EXPECT_DOUBLE_EQ(edge.v[0], 0.7 / 0.6);
  EXPECT_NEAR(edge.v[2], (1.0 - 1.3 * s) / (0.6 * s), 1e-9);
  // A coordinate that is not a number must still give a finite X and Z.
  const ZorviDngVector3 nan = XYtoXYZ(ZorviDngXYCoord(std::nan(""), 0.3));
  EXPECT_TRUE(std::isfinite(nan.v[0]) && std::isfinite(nan.v[2]));
}

TEST(DngColorSpace, GammaWorkedValues) {
  const ZorviDng1dFunction& srgb = ZorviDngFunctionGammaEncode_sRGB::GET();
  // The end of the linear segment: 12.92 * 0.0031308 = 0.040449936.
  EXPECT_NEAR(srgb.evaluate(0.0031308), 0.040449936, 1e-12);
  EXPECT_DOUBLE_EQ(srgb.evaluate(1.0), 1.0);
  // 0.04 lies in the linear segment, so its inverse is a plain division.
  EXPECT_DOUBLE_EQ(srgb.evaluateInverse(0.04), 0.04 / 12.92);
  EXPECT_FALSE(srgb.isIdentity());

  // x1 and y1 are the point where the toe near zero meets the power curve of exponent 1 / gamma.
  struct Toe {
    const char* name;
    const ZorviDng1dFunction& f;
    double x1, y1, gamma;
  };
  const Toe toes[] = {
      {"1.8", ZorviDngFunctionGammaEncode_1_8::GET(), 0.0008211879055212056, 0.01931085103014514, 1.8},
      {"2.2", ZorviDngFunctionGammaEncode_2_2::GET(), 0.0034800731177356986, 0.07630274598059436, 2.2},
  };
  for (const Toe& t : toes) {
    SCOPED_TRACE(t.name);
    // Continuous at x1: the toe and the power branch both give y1.
    EXPECT_NEAR(t.f.evaluate(t.x1), t.y1, 1e-15);
    // Recomputes y1 from the power alone, which ties the table's numbers to gamma independently of
    // the encoding. The next check steps just past x1, onto the power branch.
    EXPECT_NEAR(std::pow(t.x1, 1.0 / t.gamma), t.y1, 1e-12);
    EXPECT_NEAR(t.f.evaluate(t.x1 * (1 + 1e-9)), t.y1, 1e-9);
    // A finite slope of 32 at zero.
    EXPECT_NEAR(t.f.evaluate(1e-9) / 1e-9, 32.0, 1e-3);
    EXPECT_EQ(t.f.evaluate(0.0), 0.0);
    // The numeric inverse in the toe, the power above it.
    const double y = t.y1 / 2;
    // Inverting and encoding again must return y. Half of y1 is sure to lie in the toe, where the
    // inverse is numeric and gets a tolerance; 0.5 lies above it and must match the power to
    // double precision.
    EXPECT_NEAR(t.f.evaluate(t.f.evaluateInverse(y)), y, 1e-10);
    EXPECT_DOUBLE_EQ(t.f.evaluateInverse(0.5), std::pow(0.5, t.gamma));
    // Monotonic over the whole range.
    double last = -1;
    // Starting from -1 lets the first value, 0, pass the strict comparison. The 4097 samples
    // include both ends and cross the join, where a step down would show.
    for (int i = 0; i <= 4096; ++i) {
      const double v = t.f.evaluate(i / 4096.0);
      ASSERT_GT(v, last) << "at " << i;
      last = v;
    }
  }
  // 0.01 is below the 1.8 curve's y1 of about 0.0193, so this goes through the toe's numeric
  // inverse.
  EXPECT_NEAR(ZorviDngFunctionGammaEncode_1_8::GET().evaluate(
                  ZorviDngFunctionGammaEncode_1_8::GET().evaluateInverse(0.01)),
              0.01, 1e-10);
}

// Frees its curve on scope exit. The handle may be null, because the tests check it only after the
// owner has been constructed.
struct LcmsCurve {
  explicit LcmsCurve(cmsToneCurve* c) : curve(c) {}
  ~LcmsCurve() {
    if (curve != nullptr) cmsFreeToneCurve(curve);
  }
  cmsToneCurve* curve;
};

TEST(DngColorSpace, EncodingsAgreeWithLittleCms) {
  // IEC 61966-2-1 as Little CMS's parametric curve 4 (decoding).
  const double params[5] = {2.4, 1.0 / 1.055, 0.055 / 1.055, 1.0 / 12.92, 0.04045};
  // The parameters are gamma, a, b, c and d: from v = 0.04045 up the curve is (a * v + b)^2.4,
  // below it c * v, which is v / 12.92. It decodes, so it is compared with evaluateInverse, and
  // its reverse with evaluate.
  LcmsCurve decode(cmsBuildParametricToneCurve(nullptr, 4, params));
  ASSERT_NE(decode.curve, nullptr);
  LcmsCurve encode(cmsReverseToneCurve(decode.curve));
  ASSERT_NE(encode.curve, nullptr);
  const ZorviDng1dFunction& srgb = ZorviDngFunctionGammaEncode_sRGB::GET();
  for (int i = 0; i <= 1000; ++i) {
    const double v = i / 1000.0;
    ASSERT_NEAR(srgb.evaluateInverse(v), cmsEvalToneCurveFloat(decode.curve, static_cast<float>(v)), 2e-6)
        << "decoding " << v;
    ASSERT_NEAR(srgb.evaluate(v), cmsEvalToneCurveFloat(encode.curve, static_cast<float>(v)), 2e-5)
        << "encoding " << v;
  }
  // Above their toes the 1.8 and 2.2 encodings are pure powers.
  for (double gamma : {1.8, 2.2}) {
    SCOPED_TRACE(gamma);
    LcmsCurve power(cmsBuildGamma(nullptr, gamma));
    const ZorviDng1dFunction& f =
        gamma == 1.8 ? ZorviDngFunctionGammaEncode_1_8::GET() : ZorviDngFunctionGammaEncode_2_2::GET();
    // Starts at 0.08 because the encoded toe of the 2.2 curve reaches up to about 0.0763. Below
    // that the encoding departs from the pure power on purpose, and the comparison would not
    // apply.
    for (int i = 80; i <= 1000; ++i) {
      const double v = i / 1000.0;
      ASSERT_NEAR(f.evaluateInverse(v), cmsEvalToneCurveFloat(power.curve, static_cast<float>(v)), 1e-6)
          << "decoding " << v;
    }
  }
}

// One RGB space with the white and primaries from which Little CMS builds its own version, given
// as xyY with Y = 1.
struct SpaceCase {
  const char* name;
  const ZorviDngColorSpace& space;
  cmsCIExyY white;
  cmsCIExyYTRIPLE primaries;
  const ZorviDng1dFunction& gamma;
};

const cmsCIExyY kD65 = {0.3127, 0.3290, 1.0};
// The same chromaticity that PCStoXY() returns, so spaces with this white need practically no
// adaptation.
const cmsCIExyY kD50 = {0.3457, 0.3585, 1.0};

// The fake RGB row repeats Adobe RGB's white and primaries but has an identity gamma; a later test
// requires the two matrices to be equal.
std::vector<SpaceCase> rgb_spaces() {
  return {
      {"sRGB", ZorviDngSpace_sRGB::GET(), kD65, {{0.64, 0.33, 1}, {0.30, 0.60, 1}, {0.15, 0.06, 1}},
       ZorviDngFunctionGammaEncode_sRGB::GET()},
      {"Adobe RGB", ZorviDngSpace_AdobeRGB::GET(), kD65, {{0.64, 0.33, 1}, {0.21, 0.71, 1}, {0.15, 0.06, 1}},
       ZorviDngFunctionGammaEncode_2_2::GET()},
      {"ColorMatch RGB", ZorviDngSpace_ColorMatch::GET(), kD50,
       {{0.630, 0.340, 1}, {0.295, 0.605, 1}, {0.150, 0.075, 1}}, ZorviDngFunctionGammaEncode_1_8::GET()},
      {"ProPhoto RGB", ZorviDngSpace_ProPhoto::GET(), kD50,
       {{0.7347, 0.2653, 1}, {0.1596, 0.8404, 1}, {0.0366, 0.0001, 1}}, ZorviDngFunctionGammaEncode_1_8::GET()},
      {"fake RGB", ZorviDngSpace_fakeRGB::GET(), kD65, {{0.64, 0.33, 1}, {0.21, 0.71, 1}, {0.15, 0.06, 1}},
       ZorviDng1dIdentity::GET()},
  };
}

// Closes its profile on scope exit, and accepts null so that a failed open can be reported by the
// ASSERT that follows.
struct Profile {
  explicit Profile(cmsHPROFILE p) : h(p) {}
  ~Profile() {
    if (h != nullptr) cmsCloseProfile(h);
  }
  // Two owners of one handle would close it twice, so copying is disabled.
  Profile(const Profile&) = delete;
  Profile& operator=(const Profile&) = delete;
  cmsHPROFILE h;
};

TEST(DngColorSpace, MatricesAgreeWithLittleCmsPrimaries) {
  for (const SpaceCase& c : rgb_spaces()) {
    SCOPED_TRACE(c.name);
    const ZorviDngMatrix& m = c.space.matrixToPCS;
    ASSERT_EQ(m.getRows(), 3u);
    ASSERT_EQ(m.getCols(), 3u);
    // RGB white lands on the connection-space white; the other matrix is
    // its inverse.
    const ZorviDngVector w = m * ZorviDngVector3(1, 1, 1);
    // The columns of matrixToPCS are the XYZ values of red, green and blue, so multiplying by (1,
    // 1, 1) adds them up to the space's white.
    const ZorviDngVector3 pcs = PCStoXYZ();
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(w.v[i], pcs.v[i], 1e-15);
    EXPECT_TRUE((c.space.matrixFromPCS * m).isAlmostIdentity(1e-12));

    // Little CMS adapts the primaries to D50 with Bradford; the spaces carry
    // them to four decimals, and the two D50 whites differ by 2e-4 in Z.
    LcmsCurve linear(cmsBuildGamma(nullptr, 1.0));
    // The curves have no influence on the colorants, so a single linear curve serves all three
    // channels.
    cmsToneCurve* curves[3] = {linear.curve, linear.curve, linear.curve};
    Profile p(cmsCreateRGBProfile(&c.white, &c.primaries, curves));
    ASSERT_NE(p.h, nullptr);
    const cmsTagSignature tags[3] = {cmsSigRedColorantTag, cmsSigGreenColorantTag, cmsSigBlueColorantTag};
    for (int col = 0; col < 3; ++col) {
      // The returned data belongs to the profile: it must not be freed and is valid only while p
      // is open.
      const auto* xyz = static_cast<const cmsCIEXYZ*>(cmsReadTag(p.h, tags[col]));
      ASSERT_NE(xyz, nullptr);
      // Each colorant tag is one primary's XYZ, hence one column of the matrix.
      EXPECT_NEAR(m.m[0][col], xyz->X, 3e-4) << "column " << col;
      EXPECT_NEAR(m.m[1][col], xyz->Y, 3e-4) << "column " << col;
      EXPECT_NEAR(m.m[2][col], xyz->Z, 3e-4) << "column " << col;
    }
  }
}

TEST(DngColorSpace, GraySpacesAndDefaults) {
  // The two spaces are different classes, and a braced list in a range-for needs one element type,
  // hence the casts to the base.
  for (const ZorviDngColorSpace* g : {static_cast<const ZorviDngColorSpace*>(&ZorviDngSpace_GrayGamma18::GET()),
                                      static_cast<const ZorviDngColorSpace*>(&ZorviDngSpace_GrayGamma22::GET())}) {
    EXPECT_EQ(g->matrixToPCS.getRows(), 3u);
    EXPECT_EQ(g->matrixToPCS.getCols(), 1u);
    EXPECT_EQ(g->matrixFromPCS.getRows(), 1u);
    EXPECT_EQ(g->matrixFromPCS.getCols(), 3u);
    // A single gray channel maps to a 3x1 column that ends in the white's Z, so gray stays neutral
    // in the connection space.
    EXPECT_EQ(g->matrixToPCS.m[2][0], PCStoXYZ().v[2]);
    EXPECT_EQ((g->matrixFromPCS * g->matrixToPCS).m[0][0], 1.0);  // keeps Y
  }
  EXPECT_EQ(&ZorviDngSpace_GrayGamma18::GET().getGammaFunction(), &ZorviDngFunctionGammaEncode_1_8::GET());
  EXPECT_EQ(&ZorviDngSpace_ProPhoto::GET().getGammaFunction(), &ZorviDngFunctionGammaEncode_1_8::GET());
  EXPECT_EQ(&ZorviDngSpace_sRGB::GET(), &ZorviDngSpace_sRGB::GET());

  const ZorviDngSpace_fakeRGB& fake = ZorviDngSpace_fakeRGB::GET();
  EXPECT_TRUE(fake.getGammaFunction().isIdentity());
  // Both outputs start out non-zero and non-null, so the checks below show that a space without a
  // profile clears them. The address of size is just a convenient non-null pointer.
  uint32_t size = 7;
  const uint8_t* data = reinterpret_cast<const uint8_t*>(&size);
  EXPECT_FALSE(fake.resetICCProfile(size, data));
  EXPECT_EQ(size, 0u);
  EXPECT_EQ(data, nullptr);
  EXPECT_TRUE(fake.matrixToPCS == ZorviDngSpace_AdobeRGB::GET().matrixToPCS);
}

// tags is the complete tag list of a profile, since its length is compared with the profile's tag
// count; absent names tags whose lack is checked explicitly.
struct IccCase {
  const char* name;
  const ZorviDngColorSpace& space;
  bool gray;
  std::vector<const char*> tags;
  std::vector<const char*> absent;
};

// Packs four characters with the first in the top byte: "desc" becomes 0x64657363. Going through
// uint8_t keeps a negative char from spreading its sign into the higher bytes.
cmsTagSignature tag_sig(const char* s) {
  return static_cast<cmsTagSignature>(static_cast<uint32_t>(static_cast<uint8_t>(s[0])) << 24 |
                                      static_cast<uint32_t>(static_cast<uint8_t>(s[1])) << 16 |
                                      static_cast<uint32_t>(static_cast<uint8_t>(s[2])) << 8 |
                                      static_cast<uint8_t>(s[3]));
}

// Reads a big-endian number, the order ICC profiles use on every platform: bytes 00 00 02 30 give
// 560.
uint32_t be32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
         static_cast<uint32_t>(p[2]) << 8 | p[3];
}

TEST(DngColorSpace, BuiltInProfilesOpenInLittleCms) {
  const std::vector<const char*> rgb = {"cprt", "desc", "wtpt", "rXYZ", "gXYZ", "bXYZ", "rTRC", "gTRC", "bTRC"};
  // Takes base by value, so the shared rgb list stays unchanged for the next row.
  auto with = [](std::vector<const char*> base, std::vector<const char*> more) {
    base.insert(base.end(), more.begin(), more.end());
    return base;
  };
  const IccCase cases[] = {
      {"sRGB", ZorviDngSpace_sRGB::GET(), false,
       with(rgb, {"bkpt", "dmnd", "dmdd", "vued", "view", "lumi", "meas", "tech"}), {}},
      {"Adobe RGB", ZorviDngSpace_AdobeRGB::GET(), false, with(rgb, {"bkpt"}), {"dmnd"}},
      {"ColorMatch", ZorviDngSpace_ColorMatch::GET(), false, with(rgb, {"bkpt"}), {"dmnd"}},
      {"ProPhoto", ZorviDngSpace_ProPhoto::GET(), false, with(rgb, {"dmnd", "dmdd", "mmod"}), {"bkpt"}},
      {"Gray 1.8", ZorviDngSpace_GrayGamma18::GET(), true, {"cprt", "desc", "wtpt", "bkpt", "kTRC"}, {"rXYZ"}},
      {"Gray 2.2", ZorviDngSpace_GrayGamma22::GET(), true, {"cprt", "desc", "wtpt", "bkpt", "kTRC"}, {"rTRC"}},
  };
  for (const IccCase& c : cases) {
    SCOPED_TRACE(c.name);
    uint32_t size = 0;
    const uint8_t* data = nullptr;
    ASSERT_TRUE(c.space.resetICCProfile(size, data));
    ASSERT_NE(data, nullptr);
    // An ICC header alone takes 128 bytes, and its first four hold the size of the whole profile.
    ASSERT_GT(size, 128u);
    EXPECT_EQ(be32(data), size);
    EXPECT_EQ(size % 4, 0u);
    Profile p(cmsOpenProfileFromMem(data, size));
    ASSERT_NE(p.h, nullptr);
    EXPECT_EQ(cmsGetDeviceClass(p.h), cmsSigDisplayClass);
    // Profile version 2.1 in the header's encoding: major version in the top byte, minor in the
    // next four bits.
    EXPECT_EQ(cmsGetEncodedICCversion(p.h), 0x02100000u);
    EXPECT_EQ(cmsGetColorSpace(p.h), c.gray ? cmsSigGrayData : cmsSigRgbData);
    EXPECT_EQ(cmsGetPCS(p.h), cmsSigXYZData);
    for (const char* t : c.tags) EXPECT_TRUE(cmsIsTag(p.h, tag_sig(t))) << t;
    for (const char* t : c.absent) EXPECT_FALSE(cmsIsTag(p.h, tag_sig(t))) << t;
    // Together with the presence checks above, an equal count means that the profile has no tag
    // beyond those listed.
    EXPECT_EQ(cmsGetTagCount(p.h), static_cast<cmsInt32Number>(c.tags.size()));

    const auto* desc = static_cast<const cmsMLU*>(cmsReadTag(p.h, cmsSigProfileDescriptionTag));
    ASSERT_NE(desc, nullptr);
    char text[128] = {};
    // The result counts the terminating zero too, so more than 1 means the description is not
    // empty.
    EXPECT_GT(cmsMLUgetASCII(desc, "en", "US", text, sizeof text), 1u);
    EXPECT_NE(std::string(text).find("zorvi"), std::string::npos);

    if (!c.gray) {
      const cmsTagSignature colorants[3] = {cmsSigRedColorantTag, cmsSigGreenColorantTag, cmsSigBlueColorantTag};
      for (int col = 0; col < 3; ++col) {
        const auto* xyz = static_cast<const cmsCIEXYZ*>(cmsReadTag(p.h, colorants[col]));
        ASSERT_NE(xyz, nullptr);
        // ICC stores these numbers in steps of 1/65536, so one step is the allowance for rounding.
        EXPECT_NEAR(xyz->X, c.space.matrixToPCS.m[0][col], 1.0 / 65536);
        EXPECT_NEAR(xyz->Y, c.space.matrixToPCS.m[1][col], 1.0 / 65536);
        EXPECT_NEAR(xyz->Z, c.space.matrixToPCS.m[2][col], 1.0 / 65536);
      }
    }
    // Gray profiles have a single curve; for RGB ones the red curve is sampled, after the tag list
    // has shown that green and blue exist.
    const auto* trc = static_cast<const cmsToneCurve*>(
        cmsReadTag(p.h, c.gray ? cmsSigGrayTRCTag : cmsSigRedTRCTag));
    ASSERT_NE(trc, nullptr);
    for (int i = 0; i <= 200; ++i) {
      const double v = i / 200.0;
      // A profile's curve runs from encoded to linear values, so it corresponds to the encoding's
      // inverse.
      ASSERT_NEAR(cmsEvalToneCurveFloat(trc, static_cast<float>(v)), c.space.getGammaFunction().evaluateInverse(v),
                  3e-5)
          << "at " << v;
    }
  }
}

// Our sRGB profile against Little CMS's own: 8-bit RGB through the pair
// stays where it was.
TEST(DngColorSpace, SrgbProfileTransformsLikeLittleCmsSrgb) {
  uint32_t size = 0;
  const uint8_t* data = nullptr;
  ASSERT_TRUE(ZorviDngSpace_sRGB::GET().resetICCProfile(size, data));
  Profile ours(cmsOpenProfileFromMem(data, size));
  Profile theirs(cmsCreate_sRGBProfile());
  ASSERT_NE(ours.h, nullptr);
  // Without optimisation the transform goes through the profiles' own curves and matrices rather
  // than a precomputed shortcut.
  cmsHTRANSFORM t = cmsCreateTransform(ours.h, TYPE_RGB_8, theirs.h, TYPE_RGB_8, INTENT_RELATIVE_COLORIMETRIC,
                                       cmsFLAGS_NOOPTIMIZE);
  ASSERT_NE(t, nullptr);
  std::vector<uint8_t> in, out;
  // Steps of 15 reach 255 exactly (17 * 15), so black, white and the pure primaries are among the
  // 18^3 = 5832 colours.
  for (int r = 0; r < 256; r += 15)
    for (int g = 0; g < 256; g += 15)
      for (int b = 0; b < 256; b += 15) {
        in.push_back(static_cast<uint8_t>(r));
        in.push_back(static_cast<uint8_t>(g));
        in.push_back(static_cast<uint8_t>(b));
      }
  out.resize(in.size());
  // The size argument counts pixels, not bytes, hence the division by three.
  cmsDoTransform(t, in.data(), out.data(), static_cast<cmsUInt32Number>(in.size() / 3));
  cmsDeleteTransform(t);
  for (size_t i = 0; i < in.size(); ++i) {
    // One 8-bit level of difference is allowed for rounding. Index i - i % 3 is the red sample of
    // the pixel, so a failure prints the whole input colour.
    ASSERT_NEAR(out[i], in[i], 1) << "pixel " << i / 3 << " channel " << i % 3 << " (" << int(in[i - i % 3])
                                  << ", " << int(in[i - i % 3 + 1]) << ", " << int(in[i - i % 3 + 2]) << ")";
  }
}

// The shared instances and their profiles are made once, whichever thread
// asks first.
TEST(DngColorSpace, FirstUseFromManyThreads) {
  std::vector<const uint8_t*> seen(8, nullptr);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < seen.size(); ++i) {
    // The vector has its full size before any thread starts and each thread writes only its own
    // slot, so no lock is needed; i is captured by value because the loop goes on changing it.
    threads.emplace_back([&seen, i] {
      uint32_t size = 0;
      const uint8_t* data = nullptr;
      ZorviDngSpace_GrayGamma22::GET().resetICCProfile(size, data);
      seen[i] = data;
    });
  }
  // All threads must be joined before the slots are read, and before seen goes out of scope.
  for (std::thread& t : threads) t.join();
  // Equal addresses mean that every thread was given the same profile data and not a copy of its
  // own.
  for (const uint8_t* p : seen) EXPECT_EQ(p, seen[0]);
}

}  // namespace
