// White balance of a DNG image: ZorviDngColorSpec turns the camera profile
// and the negative's calibration into the camera neutral of a white point
// and the matrix from white-balanced camera values to the profile
// connection space, interpolating a two-illuminant profile by colour
// temperature. ZorviDngTemperature converts between chromaticity and
// correlated colour temperature with tint (Robertson's method), and
// MapWhiteMatrix is the Bradford adaptation between two whites. All in
// double precision.
#ifndef ZORVI_DNG_DNG_COLOR_SPEC_H_
#define ZORVI_DNG_DNG_COLOR_SPEC_H_

#include <cstdint>

#include "dng/dng_matrix.h"

namespace zv::dng {

class ZorviDngCameraProfile;
class ZorviDngDecoder;

class ZorviDngTemperature {
 public:
  ZorviDngTemperature() = default;
  ZorviDngTemperature(double t, double tt) : temperature(t), tint(tt) {}

  // Temperature and tint of a chromaticity. A chromaticity without finite
  // CIE 1960 coordinates has neither (both 0, an unknown temperature).
  void set_xy_coord(const ZorviDngXYCoord& xy);
  ZorviDngXYCoord get_xy_coord() const;

  double temperature = 0.0;  // kelvin
  double tint = 0.0;         // distance from the black-body line times -3000
};

// Adapts XYZ under white1 to XYZ under white2 (Bradford).
ZorviDngMatrix3x3 MapWhiteMatrix(const ZorviDngXYCoord& white1, const ZorviDngXYCoord& white2);

class ZorviDngColorSpec {
 public:
  // For two or more channels the profile must be present and valid for
  // them (kDngErrBadFormat, "ZorviDngColorSpec", otherwise). A profile with
  // two calibrations at different known temperatures keeps the lower one as
  // calibration 1; any other profile serves as one calibration at 5000 K.
  ZorviDngColorSpec(const ZorviDngDecoder& decoder, const ZorviDngCameraProfile* profile);
  virtual ~ZorviDngColorSpec() {}
  ZorviDngColorSpec(const ZorviDngColorSpec&) = delete;
  ZorviDngColorSpec& operator=(const ZorviDngColorSpec&) = delete;

  // cameraWhite, pcsToCamera and cameraToPCS for `white`. A white that the
  // matrices map to no positive finite camera value throws kDngErrBadFormat;
  // a matrix that does not invert throws kDngErrMatrixMath.
  void setWhiteXY(const ZorviDngXYCoord& white);
  const ZorviDngXYCoord& getWhiteXY() const { return whiteXY; }
  const ZorviDngVector& getCameraWhite() const { return cameraWhite; }
  const ZorviDngMatrix& getCameraToPCS() const { return cameraToPCS; }
  const ZorviDngMatrix& getPCStoCamera() const { return pcsToCamera; }

  // The colour matrix for `white`, blended linearly in inverse temperature;
  // each non-null out-parameter takes the matching forward matrix,
  // reduction matrix and camera calibration.
  ZorviDngMatrix findXYZtoCamera(const ZorviDngXYCoord& white, ZorviDngMatrix* forwardMatrix,
                                 ZorviDngMatrix* reductionMatrix, ZorviDngMatrix* cameraCalibration) const;
  // The white a camera neutral stands for: at most 30 passes of
  // white -> matrix -> white; the last pass is damped by averaging.
  ZorviDngXYCoord doNeutralToXY(const ZorviDngVector& neutral) const;

  uint32_t channels = 0;
  double temperature1 = 0.0;  // the lower one once two calibrations are kept
  double temperature2 = 0.0;
  ZorviDngMatrix colorMatrix1;  // with the analog balance and calibration folded in
  ZorviDngMatrix colorMatrix2;
  ZorviDngMatrix forwardMatrix1;
  ZorviDngMatrix forwardMatrix2;
  ZorviDngMatrix reductionMatrix1;
  ZorviDngMatrix reductionMatrix2;
  ZorviDngMatrix cameraCalibration1;
  ZorviDngMatrix cameraCalibration2;
  ZorviDngMatrix analogBalance;  // diagonal
  ZorviDngXYCoord whiteXY;
  ZorviDngVector cameraWhite;    // each entry in [0.001, 1]
  ZorviDngMatrix cameraToPCS;    // 3 x channels
  ZorviDngMatrix pcsToCamera;    // channels x 3
};

}  // namespace zv::dng

#endif  // ZORVI_DNG_DNG_COLOR_SPEC_H_
