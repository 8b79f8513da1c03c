// ZorviDngRender: the last colour stage of the decoder. It turns the
// demosaiced stage-3 image (linear camera values, one, three or four planes)
// into 8-bit sRGB: white balance and camera matrix, exposure ramp,
// hue/saturation map and look table, the hue-preserving tone curve, the
// final matrix and gamma. Rows are rendered on four quadrant threads.
#ifndef ZORVI_DNG_DNG_RENDER_H_
#define ZORVI_DNG_DNG_RENDER_H_

#include <cstdint>

#include "dng/dng_1d_function.h"
#include "dng/dng_camera_profile.h"
#include "dng/dng_color_space.h"
#include "dng/dng_geometry.h"
#include "dng/dng_image.h"
#include "dng/dng_matrix.h"
#include "dng/dng_memory.h"

namespace zv::dng {

class ZorviDngDecoder;

// Linear exposure with a quadratic toe around the black point that joins
// the line with matching slope.
class ZorviDngFunctionExposureRamp : public ZorviDng1dFunction {
 public:
  ZorviDngFunctionExposureRamp(double white, double black, double minBlack);
  double evaluate(double x) const override;

  double slope;
  double black;
  double radius;
  double qscale;
};

// Darkens the tone curve for a negative exposure; identity otherwise.
class ZorviDngFunctionExposureTone : public ZorviDng1dFunction {
 public:
  explicit ZorviDngFunctionExposureTone(double exposure);
  double evaluate(double x) const override;

  bool isNull = true;
  double slope = 1.0;
  double a = 0.0;
  double b = 0.0;
  double c = 0.0;
};

// The default tone curve: 1025 samples of the forward curve and its inverse,
// interpolated linearly.
class ZorviDngToneCurveArc3Default : public ZorviDng1dFunction {
 public:
  double evaluate(double x) const override;
  double evaluateInverse(double y) const override;
  static const ZorviDngToneCurveArc3Default& GET();

  static constexpr uint32_t kSamples = 1025;
  // The tables, x = i / 1024.
  static const float* forwardTable();
  static const float* inverseTable();
};

class ZorviDngRender {
 public:
  explicit ZorviDngRender(const ZorviDngDecoder& decoder);
  ~ZorviDngRender() = default;
  ZorviDngRender(const ZorviDngRender&) = delete;
  ZorviDngRender& operator=(const ZorviDngRender&) = delete;

  // A new 8-bit, 3-plane chunky image over the stage-3 bounds (the caller
  // owns it, dng_delete). A cancel leaves rows unwritten; the caller tests
  // the flag.
  ZorviDngImage* doRender(ZorviDngDecoder* decoder);
  // Every derived field. Throws kDngErrOverflow for a row too wide,
  // kDngErrBadFormat for a plane count without a conversion or a colour
  // image without a usable profile, kDngErrMatrixMath for singular
  // matrices.
  void prepareRender();
  // Renders `area` (in the coordinates of both images) from src into dst.
  void performRender(ZorviDngDecoder* decoder, ZorviDngImage* src, ZorviDngImage* dst, ZorviDngRect* area);
  // Thread body over a record of {decoder, renderer, src, dst, area}.
  static void* renderTask(void* record);

  const ZorviDngDecoder& decoder;
  ZorviDngXYCoord whiteXY;  // (0, 0) = chosen from the file
  double exposure = 0.0;
  double shadows = 5.0;
  const ZorviDng1dFunction& toneCurve;
  const ZorviDngColorSpace& finalSpace;
  ZorviDngVector cameraWhite;
  ZorviDngMatrix cameraToRGB;
  DngOwned<ZorviDngHueSatMap> hueSatMap;
  DngOwned<ZorviDngHueSatMap> lookTable;
  ZorviDng1dTable exposureRamp{4096};
  ZorviDng1dTable toneCurveTable{4096};
  ZorviDngMatrix rgbToFinal;
  ZorviDng1dTable encodeGamma{4096};
  DngOwned<ZorviDng1dTable> hueSatMapEncodeTable;
  DngOwned<ZorviDng1dTable> hueSatMapDecodeTable;
  DngOwned<ZorviDng1dTable> lookTableEncodeTable;
  DngOwned<ZorviDng1dTable> lookTableDecodeTable;
  uint32_t tempBufferBytes = 0;
  uint32_t srcPlanes = 0;
  uint32_t dstPlanes = 3;
  // The white the colour stage used (D55 when the file gives none), and
  // the exposure ramp's end points; kept for callers and tests.
  ZorviDngXYCoord renderWhite;
  double rampWhite = 1.0;
  double rampBlack = 0.0;
};

// Row kernels over `count` interleaved pixels, in single precision.
void DoBaselineABCtoRGB(const float* src, float* dst, uint32_t count, const ZorviDngVector& cameraWhite,
                        const ZorviDngMatrix& cameraToRGB);
void DoBaselineABCDtoRGB(const float* src, float* dst, uint32_t count, const ZorviDngVector& cameraWhite,
                         const ZorviDngMatrix& cameraToRGB);
void DoBaseline1DTable(const float* src, float* dst, uint32_t count, const ZorviDng1dTable& table);
void DoBaselineRGBTone(const float* src, float* dst, uint32_t count, const ZorviDng1dTable& table);
void DoBaselineRGBtoRGB(const float* src, float* dst, uint32_t count, const ZorviDngMatrix& matrix);
void DoBaselineRGBtoGray(const float* src, float* dst, uint32_t count, const ZorviDngMatrix& matrix);

}  // namespace zv::dng

#endif  // ZORVI_DNG_DNG_RENDER_H_
