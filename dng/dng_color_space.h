// The profile connection space (CIE XYZ with the D50 white) and the output
// colour spaces of the DNG renderer: each knows its linear matrices to and
// from the connection space, its gamma encoding and a built-in ICC profile.
// Spaces and encodings are process-wide immutable objects reached through
// GET(), made on first use and never deleted.
#ifndef ZORVI_DNG_DNG_COLOR_SPACE_H_
#define ZORVI_DNG_DNG_COLOR_SPACE_H_

#include <cstdint>

#include "dng/dng_1d_function.h"
#include "dng/dng_matrix.h"

namespace zv::dng {

// Chromaticity of the connection-space white: (0.3457, 0.3585).
ZorviDngXYCoord PCStoXY();
// XYZ of that white with Y = 1.
ZorviDngVector3 PCStoXYZ();
// (X / s, Y / s) with s = X + Y + Z; the connection-space white unless s > 0.
ZorviDngXYCoord XYZtoXY(const ZorviDngVector3& v);
// XYZ with Y = 1 of a chromaticity, x and y limited to [1e-6, 0.999999] and
// scaled down together when x + y passes 0.999999.
ZorviDngVector3 XYtoXYZ(const ZorviDngXYCoord& c);

// Gamma encodings: evaluate encodes linear values, evaluateInverse decodes.
class ZorviDngFunctionGammaEncode_sRGB : public ZorviDng1dFunction {
 public:
  double evaluate(double x) const override;
  double evaluateInverse(double y) const override;
  static const ZorviDng1dFunction& GET();
};

// Power 1 / 1.8 with a cubic toe of finite slope near zero.
class ZorviDngFunctionGammaEncode_1_8 : public ZorviDng1dFunction {
 public:
  double evaluate(double x) const override;
  double evaluateInverse(double y) const override;
  static const ZorviDng1dFunction& GET();
};

// Power 1 / 2.2 with the same kind of toe.
class ZorviDngFunctionGammaEncode_2_2 : public ZorviDng1dFunction {
 public:
  double evaluate(double x) const override;
  double evaluateInverse(double y) const override;
  static const ZorviDng1dFunction& GET();
};

class ZorviDngColorSpace {
 public:
  virtual ~ZorviDngColorSpace() {}
  // The encoding applied after the final matrix; linear by default.
  virtual const ZorviDng1dFunction& getGammaFunction() const;
  // Points data at the space's ICC profile and returns true; without one,
  // size 0, data null and false.
  virtual bool resetICCProfile(uint32_t& size, const uint8_t*& data) const;

  ZorviDngMatrix matrixToPCS;    // linear space -> PCS XYZ: 3 x 3, or 3 x 1 for a grey space
  ZorviDngMatrix matrixFromPCS;  // PCS XYZ -> linear space: 3 x 3, or 1 x 3 for a grey space

 protected:
  ZorviDngColorSpace() = default;
  ZorviDngColorSpace(const ZorviDngColorSpace&) = delete;
  ZorviDngColorSpace& operator=(const ZorviDngColorSpace&) = delete;

  // Scales the rows of a primaries matrix so that RGB (1, 1, 1) lands on the
  // connection-space white, and inverts it.
  void setMatrixToPCS(const ZorviDngMatrix3x3& m);
  // A grey space: the white times the grey value; back, Y alone.
  void setMonochrome();
};

class ZorviDngSpace_sRGB : public ZorviDngColorSpace {
 public:
  const ZorviDng1dFunction& getGammaFunction() const override;
  bool resetICCProfile(uint32_t& size, const uint8_t*& data) const override;
  static const ZorviDngSpace_sRGB& GET();

 private:
  ZorviDngSpace_sRGB();
};

class ZorviDngSpace_AdobeRGB : public ZorviDngColorSpace {
 public:
  const ZorviDng1dFunction& getGammaFunction() const override;
  bool resetICCProfile(uint32_t& size, const uint8_t*& data) const override;
  static const ZorviDngSpace_AdobeRGB& GET();

 private:
  ZorviDngSpace_AdobeRGB();
};

class ZorviDngSpace_ColorMatch : public ZorviDngColorSpace {
 public:
  const ZorviDng1dFunction& getGammaFunction() const override;
  bool resetICCProfile(uint32_t& size, const uint8_t*& data) const override;
  static const ZorviDngSpace_ColorMatch& GET();

 private:
  ZorviDngSpace_ColorMatch();
};

class ZorviDngSpace_ProPhoto : public ZorviDngColorSpace {
 public:
  const ZorviDng1dFunction& getGammaFunction() const override;
  bool resetICCProfile(uint32_t& size, const uint8_t*& data) const override;
  static const ZorviDngSpace_ProPhoto& GET();

 private:
  ZorviDngSpace_ProPhoto();
};

class ZorviDngSpace_GrayGamma18 : public ZorviDngColorSpace {
 public:
  const ZorviDng1dFunction& getGammaFunction() const override;
  bool resetICCProfile(uint32_t& size, const uint8_t*& data) const override;
  static const ZorviDngSpace_GrayGamma18& GET();

 private:
  ZorviDngSpace_GrayGamma18();
};

class ZorviDngSpace_GrayGamma22 : public ZorviDngColorSpace {
 public:
  const ZorviDng1dFunction& getGammaFunction() const override;
  bool resetICCProfile(uint32_t& size, const uint8_t*& data) const override;
  static const ZorviDngSpace_GrayGamma22& GET();

 private:
  ZorviDngSpace_GrayGamma22();
};

// The Adobe RGB primaries, linear, without a profile.
class ZorviDngSpace_fakeRGB : public ZorviDngColorSpace {
 public:
  static const ZorviDngSpace_fakeRGB& GET();

 private:
  ZorviDngSpace_fakeRGB();
};

}  // namespace zv::dng

#endif  // ZORVI_DNG_DNG_COLOR_SPACE_H_
