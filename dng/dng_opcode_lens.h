// Lens corrections: WarpRectilinear (radial and tangential distortion),
// WarpFisheye (fisheye to rectilinear) and FixVignetteRadial (a radial gain
// polynomial). The warps resample the whole image through a bicubic kernel
// whose weights are tabulated for 32 x 32 sub-pixel phases, into a new image
// that then takes the old one's place; each of four threads fills one
// quadrant of the new image. The vignette opcode is an in-place opcode.
//
// Positions are relative to the image: the optical centre is given as
// fractions of the height and width, distances are measured in units of the
// largest distance from the centre to an image corner. All three take
// 16-bit images only (kDngErrBadFormat otherwise); non-finite parameters are
// refused when the list is parsed.
#ifndef ZORVI_DNG_DNG_OPCODE_LENS_H_
#define ZORVI_DNG_DNG_OPCODE_LENS_H_

#include <cstdint>

#include "dng/dng_geometry.h"
#include "dng/dng_matrix.h"
#include "dng/dng_memory.h"
#include "dng/dng_opcode.h"

namespace zv::dng {

class ZorviDngResampleFunction {
 public:
  virtual ~ZorviDngResampleFunction() {}
  // Half-width of the kernel's support.
  virtual double Extent() const = 0;
  virtual double Evaluate(double x) const = 0;
};

// The cubic convolution kernel with parameter -0.75.
class ZorviDngResampleBicubic : public ZorviDngResampleFunction {
 public:
  double Extent() const override { return 2.0; }
  double Evaluate(double x) const override;
  // A shared instance.
  static const ZorviDngResampleBicubic& Get();
};

// Weights of a kernel for 32 x 32 sub-pixel phases: the weight of tap row
// i and column j (0 ... width - 1, width = 2 radius, taps at offsets
// 1 - radius ... radius from the sample's integer position) at row phase fy
// and column phase fx is at fy * rowPhaseStep + fx * colPhaseStep +
// i * width + j. The float weights of a phase sum to 1, the 16-bit ones to
// exactly 16384.
class ZorviDngResampleWeight2d {
 public:
  static constexpr uint32_t kPhases = 32;

  virtual ~ZorviDngResampleWeight2d() {}
  // kDngErrMemory ("ZorviDngResampleWeight2d::mWeight32 alloc fail", or
  // mWeight16) when a table cannot be allocated.
  void initialize_weights(const ZorviDngResampleFunction& function);
  const float* weights32(uint32_t fy, uint32_t fx) const {
    return reinterpret_cast<const float*>(mWeight32.data()) + fy * rowPhaseStep + fx * colPhaseStep;
  }
  const int16_t* weights16(uint32_t fy, uint32_t fx) const {
    return reinterpret_cast<const int16_t*>(mWeight16.data()) + fy * rowPhaseStep + fx * colPhaseStep;
  }
  uint32_t width() const { return 2 * radius; }

  uint32_t radius = 0;
  uint32_t rowPhaseStep = 0;  // floats per row phase: 32 colPhaseStep
  uint32_t colPhaseStep = 0;  // floats per phase pair: width^2 rounded up to a multiple of 8
  DngBlock mWeight32;         // owned
  uint32_t mWeight32Size = 0;
  DngBlock mWeight16;         // owned
  uint32_t mWeight16Size = 0;
};

class ZorviDngWarpParams {
 public:
  ZorviDngWarpParams() = default;
  ZorviDngWarpParams(uint32_t planeCount, const ZorviDngPointReal64& opticalCenter)
      : planes(planeCount), center(opticalCenter) {}
  virtual ~ZorviDngWarpParams() {}
  // 1 ... 4 planes and a finite centre inside [0, 1] x [0, 1].
  virtual bool isValid() const;

  uint32_t planes = 1;
  ZorviDngPointReal64 center{0.5, 0.5};  // v row, h column; fractions of the image
  ZorviDngResampleWeight2d weights;
};

class ZorviDngWarpParamsRectilinear : public ZorviDngWarpParams {
 public:
  ZorviDngWarpParamsRectilinear();
  // `planeCount` sets of kr0 ... kr3 and kt0, kt1.
  ZorviDngWarpParamsRectilinear(uint32_t planeCount, const ZorviDngVector radial[], const ZorviDngVector tangential[],
                                const ZorviDngPointReal64& opticalCenter);
  // Also 4 finite radial and at least 2 finite tangential coefficients in
  // every used set.
  bool isValid() const override;

  ZorviDngVector radialParams[4];
  ZorviDngVector tangentialParams[4];
};

class ZorviDngWarpParamsFisheye : public ZorviDngWarpParams {
 public:
  ZorviDngWarpParamsFisheye();
  ZorviDngWarpParamsFisheye(uint32_t planeCount, const ZorviDngVector radial[],
                            const ZorviDngPointReal64& opticalCenter);
  bool isValid() const override;

  ZorviDngVector radialParams[4];
};

class ZorviDngOpcodeWarpRectilinear : public ZorviDngOpcode {
 public:
  explicit ZorviDngOpcodeWarpRectilinear(ZorviDngStream& stream);
  // resample on the quadrant threads.
  void doApply(ZorviDngDecoder& decoder, ZorviDngImage* image) override;
  // The warp: nothing for empty images or images smaller than 5 x 5 (the
  // kernel window would leave them); kDngErrBadFormat for other than 16-bit
  // images or an image with more planes than the warp has coefficient sets
  // (unless it has one set for all). `onQuadrantThreads` false fills the new
  // image on the calling thread, with the same result.
  void resample(ZorviDngDecoder& decoder, ZorviDngImage* image, bool onQuadrantThreads);
  // Centre, maximum distance and weights for an image of these bounds.
  void init(const ZorviDngRect& bounds);
  uint32_t getParamBytes() const { return 48 * warpParams.planes + 20; }

  ZorviDngWarpParamsRectilinear warpParams;
  double maxDistance = 0.0;
};

class ZorviDngOpcodeWarpFisheye : public ZorviDngOpcode {
 public:
  explicit ZorviDngOpcodeWarpFisheye(ZorviDngStream& stream);
  void doApply(ZorviDngDecoder& decoder, ZorviDngImage* image) override;
  void resample(ZorviDngDecoder& decoder, ZorviDngImage* image, bool onQuadrantThreads);
  void init(const ZorviDngRect& bounds);
  uint32_t getParamBytes() const { return 32 * warpParams.planes + 20; }

  ZorviDngWarpParamsFisheye warpParams;
  double maxDistance = 0.0;
};

class ZorviDngVigetteRadialParams {
 public:
  ZorviDngVigetteRadialParams();
  ZorviDngVigetteRadialParams(const DngList<double>& k, const ZorviDngPointReal64& opticalCenter);
  // Exactly 5 finite coefficients and a finite centre inside [0, 1] x [0, 1].
  bool isValid() const;

  DngList<double> coefficients;
  ZorviDngPointReal64 center{0.5, 0.5};
};

class ZorviDngOpcodeFixVignetteRadial : public ZorviDngInplaceOpcode {
 public:
  explicit ZorviDngOpcodeFixVignetteRadial(ZorviDngStream& stream);
  ZorviDngOpcodeFixVignetteRadial(const ZorviDngVigetteRadialParams& params, uint32_t flagWord);

  // Refuses images other than 16-bit ones; answers 11.
  uint32_t getBufferPixelType(uint32_t imagePixelType) override;
  // Every sample s of the area becomes the integer part of gain * s (0 ...
  // 65535), gain = 1 + q (k0 + q (k1 + ...)) with q the squared relative
  // distance from the optical centre of the decoder's imageBounds. Nothing
  // when those bounds are empty.
  void processArea(ZorviDngDecoder& decoder, ZorviDngImage* image, ZorviDngRect* area) override;
  // The maximum distance for an image of these bounds.
  void init(const ZorviDngRect& bounds);
  uint32_t getParamBytes() const { return 56; }

  DngList<double> coefficients;  // k0 ... k4
  ZorviDngPointReal64 center{0.5, 0.5};
  double maxDistance = 0.0;
};

}  // namespace zv::dng

#endif  // ZORVI_DNG_DNG_OPCODE_LENS_H_
