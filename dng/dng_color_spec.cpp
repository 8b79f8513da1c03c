/*
 * Works out how a camera's channel values relate to connection-space XYZ for a given scene white.
 * The constructor copies the profile's matrices, folds in analog balance and camera calibration,
 * and orders the two calibrations by temperature. setWhiteXY then turns the white into a
 * temperature, blends the calibrations by it and derives the camera white and the matrices in both
 * directions. doNeutralToXY goes the other way, repeating the same blend until the white belonging
 * to a camera neutral settles. ZorviDngTemperature supplies the conversion between chromaticity
 * and temperature plus tint.
 */
#include "dng/dng_color_spec.h"

#include <cmath>
#include <utility>

#include "dng/dng_camera_profile.h"
#include "dng/dng_color_space.h"
#include "dng/dng_decoder.h"
#include "dng/dng_errors.h"

namespace zv::dng {

namespace {

// Robertson's isotemperature lines: mired, u and v (CIE 1960) and slope.
struct Isotemperature {
  double r, u, v, t;
};

// Mired is 1,000,000 / kelvin, so the table runs from infinite temperature down to about 1667 K.
// Both conversions below rely on r rising from line to line and on index 30 being the last.
constexpr Isotemperature kIsotemperature[31] = {
    {0, 0.18006, 0.26352, -0.24341},   {10, 0.18066, 0.26589, -0.25479},
    {20, 0.18133, 0.26846, -0.26876},  {30, 0.18208, 0.27119, -0.28539},
    {40, 0.18293, 0.27407, -0.30470},  {50, 0.18388, 0.27709, -0.32675},
    {60, 0.18494, 0.28021, -0.35156},  {70, 0.18611, 0.28342, -0.37915},
    {80, 0.18740, 0.28668, -0.40955},  {90, 0.18880, 0.28997, -0.44278},
    {100, 0.19032, 0.29326, -0.47888}, {125, 0.19462, 0.30141, -0.58204},
    {150, 0.19962, 0.30921, -0.70471}, {175, 0.20525, 0.31647, -0.84901},
    {200, 0.21142, 0.32312, -1.0182},  {225, 0.21807, 0.32909, -1.2168},
    {250, 0.22511, 0.33439, -1.4512},  {275, 0.23247, 0.33904, -1.7298},
    {300, 0.24010, 0.34308, -2.0637},  {325, 0.24702, 0.34655, -2.4681},
    {350, 0.25591, 0.34951, -2.9641},  {375, 0.26400, 0.35200, -3.5814},
    {400, 0.27218, 0.35407, -4.3633},  {425, 0.28039, 0.35577, -5.3762},
    {450, 0.28863, 0.35714, -6.7262},  {475, 0.29685, 0.35823, -8.5955},
    {500, 0.30505, 0.35907, -11.324},  {525, 0.31320, 0.35968, -15.628},
    {550, 0.32129, 0.36011, -23.325},  {575, 0.32931, 0.36038, -40.770},
    {600, 0.33724, 0.36051, -116.45},
};

// An offset of 0.01 in uv along an isotemperature line is a tint of 30. The slopes are all
// negative, so the minus sign gives whites with a larger v than the curve a positive tint.
constexpr double kTintScale = -3000.0;

// Unit direction of an isotemperature line in uv.
void direction(double slope, double& du, double& dv) {
  const double len = std::sqrt(1.0 + slope * slope);
  du = 1.0 / len;
  dv = slope / len;
}

// A mix of two different unit vectors is shorter than 1; without restoring the length, tint would
// no longer be a true uv distance.
void normalise(double& du, double& dv) {
  const double len = std::sqrt(du * du + dv * dv);
  du /= len;
  dv /= len;
}

[[noreturn]] void spec_error() { Throw_dng_error(kDngErrBadFormat, nullptr, "ZorviDngColorSpec"); }

// Weight of calibration 1 at temperature t, linear in inverse temperature
// between t1 (weight 1) and t2 (weight 0).
double calibration_weight(double t, double t1, double t2) {
  // Needs t1 <= t2. With equal temperatures one of these two tests holds for every t, so the
  // division by zero below isn't reached. For t1 = 2850, t2 = 6500 and t = 4000 the weight is
  // about 0.49.
  if (t <= t1) return 1.0;
  if (t >= t2) return 0.0;
  return (1.0 / t - 1.0 / t2) / (1.0 / t1 - 1.0 / t2);
}

ZorviDngMatrix blend(double g, const ZorviDngMatrix& m1, const ZorviDngMatrix& m2) {
  if (g >= 1.0) return m1;
  if (g <= 0.0) return m2;
  return g * m1 + (1.0 - g) * m2;
}

// A matrix of the pair chosen or blended like the colour matrix when both
// are present, the one that is present otherwise.
ZorviDngMatrix blend_optional(double g, const ZorviDngMatrix& m1, const ZorviDngMatrix& m2) {
  // When both are empty the result is empty too, which is how setWhiteXY learns that there is no
  // forward matrix.
  if (!m1.isEmpty() && !m2.isEmpty()) return blend(g, m1, m2);
  return m1.isEmpty() ? m2 : m1;
}

}  // namespace

// ---- temperature ------------------------------------------------------------

void ZorviDngTemperature::set_xy_coord(const ZorviDngXYCoord& xy) {
  // The usual CIE 1960 formulas with numerator and denominator halved.
  const double denominator = 1.5 - xy.x + 6.0 * xy.y;
  const double u = 2.0 * xy.x / denominator;
  const double v = 3.0 * xy.y / denominator;
  temperature = 0.0;
  tint = 0.0;
  // The temperature stays 0, which calibration_weight places below t1, so such a white uses
  // calibration 1 alone.
  if (!std::isfinite(u) || !std::isfinite(v)) return;

  double lastDt = 0.0, lastDu = 0.0, lastDv = 0.0;
  for (int i = 1; i <= 30; ++i) {
    const Isotemperature& line = kIsotemperature[i];
    const Isotemperature& prev = kIsotemperature[i - 1];
    double du, dv;
    direction(line.t, du, dv);
    // Signed distance of the point from this line. It is positive while the point lies on the
    // cooler side, so the first value <= 0 means the point sits between the previous line and this
    // one.
    const double dt = (v - line.v) * du - (u - line.u) * dv;
    if (dt <= 0.0 || i == 30) {
      const double d = dt < 0.0 ? -dt : 0.0;
      const double f = i == 1 ? 0.0 : d / (lastDt + d);
      temperature = 1.0e6 / (prev.r * f + line.r * (1.0 - f));
      // What is left after subtracting the point on the temperature curve; its projection on the
      // blended line direction becomes the tint.
      const double uu = u - (prev.u * f + line.u * (1.0 - f));
      const double vv = v - (prev.v * f + line.v * (1.0 - f));
      du = du * (1.0 - f) + lastDu * f;
      dv = dv * (1.0 - f) + lastDv * f;
      normalise(du, dv);
      tint = (uu * du + vv * dv) * kTintScale;
      return;
    }
    lastDt = dt;
    lastDu = du;
    lastDv = dv;
  }
}

// Reverses set_xy_coord and needs a positive temperature. 5000 K is 200 mired, which is not below
// the 200 line, so the 200 and 225 lines are chosen with f = 1. That yields u = 0.21142 and v =
// 0.32312, or about (0.3451, 0.3516) for a tint of 0.
ZorviDngXYCoord ZorviDngTemperature::get_xy_coord() const {
  const double r = 1.0e6 / temperature;
  const double offset = tint * (1.0 / kTintScale);
  int i = 1;
  while (i < 30 && !(r < kIsotemperature[i].r)) ++i;
  const Isotemperature& line = kIsotemperature[i];
  const Isotemperature& prev = kIsotemperature[i - 1];
  const double f = (line.r - r) / (line.r - prev.r);
  double u = prev.u * f + line.u * (1.0 - f);
  double v = prev.v * f + line.v * (1.0 - f);
  double du0, dv0, du1, dv1;
  direction(prev.t, du0, dv0);
  direction(line.t, du1, dv1);
  double du = du0 * f + du1 * (1.0 - f);
  double dv = dv0 * f + dv1 * (1.0 - f);
  normalise(du, dv);
  u += du * offset;
  v += dv * offset;
  const double s = u - 4.0 * v + 2.0;
  return ZorviDngXYCoord(1.5 * u / s, v / s);
}

// Bradford adaptation: XYZ colours seen under white1 become their counterparts under white2.
// white1 itself lands on white2 as long as no gain reaches a limit below.
ZorviDngMatrix3x3 MapWhiteMatrix(const ZorviDngXYCoord& white1, const ZorviDngXYCoord& white2) {
  const ZorviDngMatrix3x3 bradford(0.8951, 0.2664, -0.1614, -0.7502, 1.7135, 0.0367, 0.0389, -0.0685,
                                   1.0296);
  ZorviDngVector w1 = bradford * XYtoXYZ(white1);
  ZorviDngVector w2 = bradford * XYtoXYZ(white2);
  for (uint32_t i = 0; i < 3; ++i) {
    // The negated test also turns NaN into 0.
    if (!(w1.v[i] > 0.0)) w1.v[i] = 0.0;
    if (!(w2.v[i] > 0.0)) w2.v[i] = 0.0;
  }
  double a[3];
  for (uint32_t i = 0; i < 3; ++i) {
    // A zero response in white1 takes the largest gain instead of dividing by zero. The limits 0.1
    // and 10 keep extreme whites from wiping out or blowing up a channel.
    double ratio = w1.v[i] > 0.0 ? w2.v[i] / w1.v[i] : 10.0;
    ratio = ratio < 0.1 ? 0.1 : (ratio > 10.0 ? 10.0 : ratio);
    a[i] = ratio;
  }
  const ZorviDngMatrix3x3 adapt(a[0], a[1], a[2]);
  // Reads from right to left: into Bradford responses, scale each one, back to XYZ.
  return ZorviDngMatrix3x3(Invert(bradford) * adapt * bradford);
}

// ---- camera colour (ZorviDngColorSpec) --------------------------------------

ZorviDngColorSpec::ZorviDngColorSpec(const ZorviDngDecoder& decoder, const ZorviDngCameraProfile* profile)
    : channels(decoder.colorChannels) {
  // A one-channel image uses no profile; setWhiteXY and doNeutralToXY answer that case before
  // touching the matrices.
  if (channels < 2) return;
  if (profile == nullptr || !profile->isValid(channels)) spec_error();
  temperature1 = ZorviDngCameraProfile::convertIlluminantToTemperature(profile->calibrationIlluminant1);
  temperature2 = ZorviDngCameraProfile::convertIlluminantToTemperature(profile->calibrationIlluminant2);
  colorMatrix1 = profile->colorMatrix1;
  colorMatrix2 = profile->colorMatrix2;
  forwardMatrix1 = profile->forwardMatrix1;
  forwardMatrix2 = profile->forwardMatrix2;
  reductionMatrix1 = profile->reductionMatrix1;
  reductionMatrix2 = profile->reductionMatrix2;

  // Identity means no individual correction. It stays unless the signatures agree and the
  // decoder's matrix is channels x channels, so the products below always have matching sizes.
  cameraCalibration1.setIdentity(channels);
  cameraCalibration2.setIdentity(channels);
  if (decoder.cameraCalibrationSignature == profile->calibrationSignature) {
    const auto square = [this](const ZorviDngMatrix& m) {
      return m.getRows() == channels && m.getCols() == channels;
    };
    if (square(decoder.cameraCalibration1)) cameraCalibration1 = decoder.cameraCalibration1;
    if (square(decoder.cameraCalibration2)) cameraCalibration2 = decoder.cameraCalibration2;
  }

  ZorviDngVector balance(channels);
  for (uint32_t i = 0; i < channels; ++i) balance.v[i] = decoder.getAnalogBalance(i);
  analogBalance = balance.convertDiagonalMatrix();

  ZorviDngCameraProfile::normalizeForwardMatrix(forwardMatrix1);
  // Applied from right to left: XYZ to the reference camera, then to this individual camera, then
  // its analog gains. Only the copy changes, not the profile.
  colorMatrix1 = analogBalance * cameraCalibration1 * colorMatrix1;

  if (profile->hasColorMatrix2() && temperature1 > 0.0 && temperature2 > 0.0 &&
      temperature1 != temperature2) {
    ZorviDngCameraProfile::normalizeForwardMatrix(forwardMatrix2);
    colorMatrix2 = analogBalance * cameraCalibration2 * colorMatrix2;
    // calibration_weight expects the lower temperature first. All five pairs must be swapped
    // together, or a temperature would be matched with the other illuminant's matrix.
    if (temperature1 > temperature2) {
      std::swap(temperature1, temperature2);
      std::swap(colorMatrix1, colorMatrix2);
      std::swap(forwardMatrix1, forwardMatrix2);
      std::swap(reductionMatrix1, reductionMatrix2);
      std::swap(cameraCalibration1, cameraCalibration2);
    }
  } else {
    // With a single usable calibration both sides are equal, so whichever side the weight picks
    // gives the same matrices. The forward matrix is copied after it was normalised.
    temperature1 = temperature2 = 5000.0;
    colorMatrix2 = colorMatrix1;
    forwardMatrix2 = forwardMatrix1;
    reductionMatrix2 = reductionMatrix1;
    cameraCalibration2 = cameraCalibration1;
  }
}

// One weight drives all four results, so they belong to the same white. The output pointers may be
// null when the caller needs only the colour matrix.
ZorviDngMatrix ZorviDngColorSpec::findXYZtoCamera(const ZorviDngXYCoord& white, ZorviDngMatrix* forwardMatrix,
                                                  ZorviDngMatrix* reductionMatrix,
                                                  ZorviDngMatrix* cameraCalibration) const {
  ZorviDngTemperature temperature;
  temperature.set_xy_coord(white);
  const double g = calibration_weight(temperature.temperature, temperature1, temperature2);
  if (forwardMatrix != nullptr) *forwardMatrix = blend_optional(g, forwardMatrix1, forwardMatrix2);
  if (reductionMatrix != nullptr) *reductionMatrix = blend_optional(g, reductionMatrix1, reductionMatrix2);
  if (cameraCalibration != nullptr) *cameraCalibration = blend(g, cameraCalibration1, cameraCalibration2);
  return blend(g, colorMatrix1, colorMatrix2);
}

void ZorviDngColorSpec::setWhiteXY(const ZorviDngXYCoord& white) {
  whiteXY = white;
  // The single channel is already neutral: camera value 1 maps straight to the connection-space
  // white.
  if (channels == 1) {
    cameraWhite.setIdentity(1);
    cameraToPCS = PCStoXYZ().convertColumnMatrix();
    return;
  }
  ZorviDngMatrix forward, reduction, calibration;
  const ZorviDngMatrix m = findXYZtoCamera(white, &forward, &reduction, &calibration);

  cameraWhite = m * XYtoXYZ(white);
  const double largest = cameraWhite.getMaxEntry();
  // A hostile matrix can leave no positive camera value; its NaN or infinite
  // white would reach every rendered pixel.
  if (!(largest > 0.0) || !std::isfinite(largest)) spec_error();
  // Scales the largest channel to 1, so (0.5, 1.25, 0.8) becomes (0.4, 1, 0.64). The floor of
  // 0.001 also replaces NaN and keeps every entry positive.
  const double s = 1.0 / largest;
  for (uint32_t i = 0; i < cameraWhite.getCount(); ++i) {
    double e = cameraWhite.v[i] * s;
    if (e > 1.0) e = 1.0;
    if (!(e >= 0.001)) e = 0.001;
    cameraWhite.v[i] = e;
  }

  // First adapts a connection-space colour to the scene white, then applies the camera matrix.
  // Dividing by k makes the connection-space white reach exactly 1 in its largest channel.
  pcsToCamera = m * MapWhiteMatrix(PCStoXY(), white);
  const double k = (pcsToCamera * PCStoXYZ()).getMaxEntry();
  if (!(k > 0.0) || !std::isfinite(k)) spec_error();
  pcsToCamera = (1.0 / k) * pcsToCamera;

  if (forward.isEmpty()) {
    cameraToPCS = Invert(pcsToCamera, reduction);
  } else {
    // Undoes this camera's gains and calibration, so w is the white as the reference camera would
    // see it. Dividing by w turns the white into all ones, which the normalised forward matrix
    // sends to the connection-space white. Blending keeps that property because the two weights
    // add up to 1.
    const ZorviDngMatrix individual = Invert(analogBalance * calibration);
    const ZorviDngVector w = individual * cameraWhite;
    cameraToPCS = forward * Invert(w.convertDiagonalMatrix()) * individual;
  }
}

// The matrix depends on the white and the white on the matrix, so this iterates from the
// connection-space white. The scale of neutral doesn't matter, since XYZtoXY divides it out.
ZorviDngXYCoord ZorviDngColorSpec::doNeutralToXY(const ZorviDngVector& neutral) const {
  if (channels == 1) return PCStoXY();
  constexpr int kPasses = 30;
  ZorviDngXYCoord last = PCStoXY();
  for (int pass = 0; pass < kPasses; ++pass) {
    const ZorviDngMatrix m = findXYZtoCamera(last, nullptr, nullptr, nullptr);
    ZorviDngXYCoord next = XYZtoXY(ZorviDngVector3(Invert(m) * neutral));
    if (std::fabs(next.x - last.x) + std::fabs(next.y - last.y) < 1e-7) return next;
    // A last pass that still moves settles between two alternating whites.
    if (pass == kPasses - 1) next = ZorviDngXYCoord((next.x + last.x) * 0.5, (next.y + last.y) * 0.5);
    last = next;
  }
  // Reached only when no pass met the 1e-7 limit; last then holds the average from the final pass.
  return last;
}

}  // namespace zv::dng
