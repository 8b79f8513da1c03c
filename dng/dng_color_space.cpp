/*
 * Turns chromaticities into XYZ and back around one fixed white, and holds the gamma curves and
 * matrices of the output spaces. Each space's constructor hands its primaries to setMatrixToPCS,
 * or calls setMonochrome for grey, so both matrices are ready before GET() returns the shared
 * object. A renderer goes from connection-space XYZ through matrixFromPCS to linear values and
 * then through getGammaFunction. The curves are stateless, and the two power curves share one toe
 * formula that differs only in its constants.
 */
#include "dng/dng_color_space.h"

#include <cmath>

#include "dng/dng_icc_profile.h"

namespace zv::dng {

namespace {

// Every space is scaled to this white, so changing it moves all the matrices as well as the
// fallback of XYZtoXY.
constexpr double kPcsWhiteX = 0.3457;
constexpr double kPcsWhiteY = 0.3585;

// Cubic Hermite toe of the power encodings: from (0, 0) with slope 32 to
// (x1, y1) with the slope of the power curve there; a and b are those two
// slopes times x1.
struct GammaToe {
  // The fields depend on each other: y1 is x1 raised to exponent, a is 32 * x1 and b is exponent *
  // y1. For the 1.8 curve b = 0.5556 * 0.01931 = 0.01073. Changing one alone breaks the smooth
  // join at x1.
  double x1, y1, a, b;
  double exponent;          // of the encoding above the toe
  double inverseExponent;   // of the decoding
  double inverseThreshold;  // decoded values below it go through the numeric inverse

  // Above x1 this is the plain power. Below it, t runs from 0 to 1 and u = 1 - t: at t = 0 both
  // terms vanish, and at t = 1 only y1 * (2 - 1 + 0) = y1 remains, which meets the power curve.
  // The term multiplied by 0.0 is the curve's value at the origin.
  double encode(double x) const {
    if (x > x1) return std::pow(x, exponent);
    const double t = x / x1;
    const double u = (x1 - x) / x1;
    return u * u * (0.0 * (2.0 - u + t) + a * t) + t * t * (y1 * (2.0 - t + u) - b * u);
  }
};

constexpr GammaToe kToe18 = {0.0008211879055212056, 0.01931085103014514, 0.026278012976678578,
                             0.010728250572302856,  0.5555555555555556,  1.8,
                             0.019310851};
constexpr GammaToe kToe22 = {0.0034800731177356986, 0.07630274598059436, 0.11136233976754235,
                             0.034683066354815606,  0.45454545454545453, 2.2,
                             0.0763027458};

// D50-adapted linear Adobe RGB (1998) to XYZ, shared by the Adobe RGB space
// and the linear fake RGB space.
ZorviDngMatrix3x3 adobe_rgb_primaries() {
  // Rows are X, Y and Z, columns red, green and blue. The rows sum to 0.9642, 1.0 and 0.825,
  // already close to the white, so setMatrixToPCS changes them only slightly.
  return ZorviDngMatrix3x3(0.6097, 0.2053, 0.1492, 0.3111, 0.6257, 0.0632, 0.0195, 0.0609, 0.7446);
}

}  // namespace

ZorviDngXYCoord PCStoXY() { return ZorviDngXYCoord(kPcsWhiteX, kPcsWhiteY); }

ZorviDngVector3 PCStoXYZ() { return XYtoXYZ(PCStoXY()); }

// The test is also false for a NaN sum, so black and NaN input both give the white instead of a
// division by zero.
ZorviDngXYCoord XYZtoXY(const ZorviDngVector3& v) {
  const double s = v.v[0] + v.v[1] + v.v[2];
  if (s > 0.0) return ZorviDngXYCoord(v.v[0] / s, v.v[1] / s);
  return PCStoXY();
}

ZorviDngVector3 XYtoXYZ(const ZorviDngXYCoord& c) {
  double x = c.x, y = c.y;
  // NaN takes the lower limit, so the result stays finite.
  x = x > 1e-6 ? (x < 0.999999 ? x : 0.999999) : 1e-6;
  y = y > 1e-6 ? (y < 0.999999 ? y : 0.999999) : 1e-6;
  // Keeps Z from going negative. For x = y = 0.9 the sum is 1.8, both become 0.4999995 and Z is
  // about 0.000002. Scaling both by one factor keeps their ratio.
  if (x + y > 0.999999) {
    const double s = 0.999999 / (x + y);
    x *= s;
    y *= s;
  }
  // Dividing by y makes Y exactly 1; y is above zero here because of the lower limit. The white
  // (0.3457, 0.3585) gives about (0.9643, 1, 0.8251).
  return ZorviDngVector3(x / y, 1.0, (1.0 - x - y) / y);
}

// ---- gamma encodings --------------------------------------------------------

double ZorviDngFunctionGammaEncode_sRGB::evaluate(double x) const {
  if (x <= 0.0031308) return x * 12.92;
  return 1.055 * std::pow(x, 0.4166666666666667) - 0.055;
}

double ZorviDngFunctionGammaEncode_sRGB::evaluateInverse(double y) const {
  // The limit is the encoder's own, 0.0031308 * 12.92 = 0.040449936, so a value is decoded by the
  // same branch that encoded it. The factors here and below are 1 / 12.92 and 1 / 1.055.
  if (y <= 0.040449936) return y * 0.07739938080495357;
  return std::pow((y + 0.055) * 0.9478672985781991, 2.4);
}

// A function-local static is initialised once even when several threads call first; the same holds
// for the other GET() methods.
const ZorviDng1dFunction& ZorviDngFunctionGammaEncode_sRGB::GET() {
  static const ZorviDngFunctionGammaEncode_sRGB instance;
  return instance;
}

double ZorviDngFunctionGammaEncode_1_8::evaluate(double x) const { return kToe18.encode(x); }

double ZorviDngFunctionGammaEncode_1_8::evaluateInverse(double y) const {
  // The cubic toe has no simple inverse, so values inside it go to the numeric inverse of the base
  // class. Zero skips that work because the power already returns exactly 0.
  if (y > 0.0 && y < kToe18.inverseThreshold) return ZorviDng1dFunction::evaluateInverse(y);
  return std::pow(y, kToe18.inverseExponent);
}

const ZorviDng1dFunction& ZorviDngFunctionGammaEncode_1_8::GET() {
  static const ZorviDngFunctionGammaEncode_1_8 instance;
  return instance;
}

double ZorviDngFunctionGammaEncode_2_2::evaluate(double x) const { return kToe22.encode(x); }

double ZorviDngFunctionGammaEncode_2_2::evaluateInverse(double y) const {
  if (y > 0.0 && y < kToe22.inverseThreshold) return ZorviDng1dFunction::evaluateInverse(y);
  return std::pow(y, kToe22.inverseExponent);
}

const ZorviDng1dFunction& ZorviDngFunctionGammaEncode_2_2::GET() {
  static const ZorviDngFunctionGammaEncode_2_2 instance;
  return instance;
}

// ---- colour spaces ----------------------------------------------------------

const ZorviDng1dFunction& ZorviDngColorSpace::getGammaFunction() const {
  return ZorviDng1dIdentity::GET();
}

bool ZorviDngColorSpace::resetICCProfile(uint32_t& size, const uint8_t*& data) const {
  // Clears both outputs so that a caller reusing its variables can't pick up the profile of an
  // earlier space.
  size = 0;
  data = nullptr;
  return false;
}

void ZorviDngColorSpace::setMatrixToPCS(const ZorviDngMatrix3x3& m) {
  const ZorviDngVector3 w(m * ZorviDngVector3(1.0, 1.0, 1.0));
  const ZorviDngVector3 p = PCStoXYZ();
  const ZorviDngMatrix3x3 s(p.v[0] / w.v[0], p.v[1] / w.v[1], p.v[2] / w.v[2]);
  matrixToPCS = s * m;
  matrixFromPCS = Invert(matrixToPCS);
}

// Grey has no square matrix to invert, so both directions are set by hand. Since the white has Y =
// 1, a grey value sent to XYZ and back through Y returns unchanged.
void ZorviDngColorSpace::setMonochrome() {
  matrixToPCS = PCStoXYZ().convertColumnMatrix();
  ZorviDngMatrix fromPCS(1, 3);
  fromPCS.m[0][1] = 1.0;
  matrixFromPCS = fromPCS;
}

namespace {

// The profile of a space, built on first use and kept for the process.
bool profile_of(const ZorviDngColorSpace& space, DngIccSpace kind, uint32_t& size,
                const uint8_t*& data) {
  // data points into the kept profile, so the caller borrows it and must not free it.
  const DngIccProfile& p = dng_icc_profile(kind, space);
  size = p.size;
  data = p.data;
  return true;
}

}  // namespace

ZorviDngSpace_sRGB::ZorviDngSpace_sRGB() {
  setMatrixToPCS(ZorviDngMatrix3x3(0.4361, 0.3851, 0.1431, 0.2225, 0.7169, 0.0606, 0.0139, 0.0971,
                                   0.7141));
}

const ZorviDng1dFunction& ZorviDngSpace_sRGB::getGammaFunction() const {
  return ZorviDngFunctionGammaEncode_sRGB::GET();
}

bool ZorviDngSpace_sRGB::resetICCProfile(uint32_t& size, const uint8_t*& data) const {
  return profile_of(*this, DngIccSpace::kSRGB, size, data);
}

const ZorviDngSpace_sRGB& ZorviDngSpace_sRGB::GET() {
  static const ZorviDngSpace_sRGB instance;
  return instance;
}

ZorviDngSpace_AdobeRGB::ZorviDngSpace_AdobeRGB() {
  setMatrixToPCS(adobe_rgb_primaries());
}

const ZorviDng1dFunction& ZorviDngSpace_AdobeRGB::getGammaFunction() const {
  return ZorviDngFunctionGammaEncode_2_2::GET();
}

bool ZorviDngSpace_AdobeRGB::resetICCProfile(uint32_t& size, const uint8_t*& data) const {
  return profile_of(*this, DngIccSpace::kAdobeRGB, size, data);
}

const ZorviDngSpace_AdobeRGB& ZorviDngSpace_AdobeRGB::GET() {
  static const ZorviDngSpace_AdobeRGB instance;
  return instance;
}

ZorviDngSpace_ColorMatch::ZorviDngSpace_ColorMatch() {
  setMatrixToPCS(ZorviDngMatrix3x3(0.5094, 0.3208, 0.1339, 0.2749, 0.6581, 0.0670, 0.0243, 0.1087,
                                   0.6919));
}

const ZorviDng1dFunction& ZorviDngSpace_ColorMatch::getGammaFunction() const {
  return ZorviDngFunctionGammaEncode_1_8::GET();
}

bool ZorviDngSpace_ColorMatch::resetICCProfile(uint32_t& size, const uint8_t*& data) const {
  return profile_of(*this, DngIccSpace::kColorMatch, size, data);
}

const ZorviDngSpace_ColorMatch& ZorviDngSpace_ColorMatch::GET() {
  static const ZorviDngSpace_ColorMatch instance;
  return instance;
}

ZorviDngSpace_ProPhoto::ZorviDngSpace_ProPhoto() {
  // Only blue contributes to Z, so the two zeros in the last row are real coefficients.
  setMatrixToPCS(ZorviDngMatrix3x3(0.7977, 0.1352, 0.0313, 0.2880, 0.7119, 0.0001, 0.0, 0.0,
                                   0.8249));
}

const ZorviDng1dFunction& ZorviDngSpace_ProPhoto::getGammaFunction() const {
  return ZorviDngFunctionGammaEncode_1_8::GET();
}

bool ZorviDngSpace_ProPhoto::resetICCProfile(uint32_t& size, const uint8_t*& data) const {
  return profile_of(*this, DngIccSpace::kProPhoto, size, data);
}

const ZorviDngSpace_ProPhoto& ZorviDngSpace_ProPhoto::GET() {
  static const ZorviDngSpace_ProPhoto instance;
  return instance;
}

ZorviDngSpace_GrayGamma18::ZorviDngSpace_GrayGamma18() { setMonochrome(); }

const ZorviDng1dFunction& ZorviDngSpace_GrayGamma18::getGammaFunction() const {
  return ZorviDngFunctionGammaEncode_1_8::GET();
}

bool ZorviDngSpace_GrayGamma18::resetICCProfile(uint32_t& size, const uint8_t*& data) const {
  return profile_of(*this, DngIccSpace::kGrayGamma18, size, data);
}

const ZorviDngSpace_GrayGamma18& ZorviDngSpace_GrayGamma18::GET() {
  static const ZorviDngSpace_GrayGamma18 instance;
  return instance;
}

ZorviDngSpace_GrayGamma22::ZorviDngSpace_GrayGamma22() { setMonochrome(); }

const ZorviDng1dFunction& ZorviDngSpace_GrayGamma22::getGammaFunction() const {
  return ZorviDngFunctionGammaEncode_2_2::GET();
}

bool ZorviDngSpace_GrayGamma22::resetICCProfile(uint32_t& size, const uint8_t*& data) const {
  return profile_of(*this, DngIccSpace::kGrayGamma22, size, data);
}

const ZorviDngSpace_GrayGamma22& ZorviDngSpace_GrayGamma22::GET() {
  static const ZorviDngSpace_GrayGamma22 instance;
  return instance;
}

// With no overrides of its own, this space takes the identity gamma and the "no profile" answer
// from the base class.
ZorviDngSpace_fakeRGB::ZorviDngSpace_fakeRGB() {
  setMatrixToPCS(adobe_rgb_primaries());
}

const ZorviDngSpace_fakeRGB& ZorviDngSpace_fakeRGB::GET() {
  static const ZorviDngSpace_fakeRGB instance;
  return instance;
}

}  // namespace zv::dng
