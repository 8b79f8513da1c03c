// Chroma noise reduction of decoded RGBA pictures: the picture goes to
// planar YUV 4:2:0, single-sample spikes are removed from all three planes
// with a 5 x 5 median test, the chroma planes are smoothed by a bilateral
// filter on a coarse grid, and the planes go back to RGBA.
#ifndef ZORVI_DNG_DNG_NOISE_REDUCTION_H_
#define ZORVI_DNG_DNG_NOISE_REDUCTION_H_

#include <cstdint>

#include "dng/dng_1d_function.h"
#include "dng/dng_geometry.h"
#include "dng/dng_memory.h"

namespace zv::dng {

class ZorviDngDecoder;

// A plane of samples: type 1 unsigned 8-bit, 2 unsigned 16-bit, 3 unsigned
// 32-bit, 4 float, 5 double; rows without padding.
class ZorviDngImageArray {
 public:
  // Allocates (owned).
  ZorviDngImageArray(int32_t width, int32_t height, int32_t type);
  // Adopts data (not owned; size stays 0).
  ZorviDngImageArray(void* data, int32_t width, int32_t height, int32_t type);
  ~ZorviDngImageArray() = default;
  ZorviDngImageArray(const ZorviDngImageArray&) = delete;
  ZorviDngImageArray& operator=(const ZorviDngImageArray&) = delete;

  static uint32_t getPixelSize(int32_t type);
  // New arrays converted from src (the caller owns them, dng_delete).
  static ZorviDngImageArray* getDoubleImageArray(const void* src, int32_t width, int32_t height, int32_t type);
  static ZorviDngImageArray* getByteImageArray(const void* src, int32_t width, int32_t height, int32_t type);
  // This array's samples written to dst as samples of `type`.
  void convertBufferFromByte(void* dst, int32_t type) const;
  void convertBufferFromDouble(void* dst, int32_t type) const;
  double getMinValue();
  double getMaxValue();

  void* data = nullptr;
  uint32_t size = 0;  // bytes owned at data; 0 = borrowed
  int32_t width = 0;
  int32_t height = 0;
  int32_t type = 1;
  double minValue = -1.0;
  double maxValue = -1.0;

 private:
  void scanRange();
  DngBlock storage_;
};

// Trilinear interpolation of the value component of a bilateral grid
// (two doubles per cell, depth fastest, then width, then height).
double trilinear_interpolation(const double* grid, double y, double x, double z, int32_t gridWidth,
                               int32_t gridHeight, int32_t gridDepth);
void insertion_sort(uint8_t* bytes, uint32_t n);

class ZorviDngBilateralFilter {
 public:
  // Samples further than threshold from their 5 x 5 median become the
  // median. dst may equal src.
  static void removeSpike(const void* src, int32_t width, int32_t height, int32_t type, void* dst,
                          int32_t threshold);
  static void removeSpike(ZorviDngImageArray* in, ZorviDngImageArray* out, int32_t threshold);
  // Grid bilateral filter with range sigmaR and space sigmaS. dst may
  // equal src.
  static void bilateralFilter(const void* src, int32_t width, int32_t height, int32_t type, void* dst,
                              double sigmaR, double sigmaS);
  static void bilateralFilter(ZorviDngImageArray* in, ZorviDngImageArray* out, double sigmaR, double sigmaS);
  // The plain 5 x 5 median.
  static void medianFilter(const void* src, int32_t width, int32_t height, int32_t type, void* dst);
  static void medianFilter(ZorviDngImageArray* in, ZorviDngImageArray* out);
};

class ZorviDngNoiseReduction {
 public:
  explicit ZorviDngNoiseReduction(uint32_t rounds) : count(static_cast<int32_t>(rounds)) {}

  // Over the whole width x height RGBA picture; src and dst may be the same.
  // A cancel returns before dst is written.
  void doNoiseReductionBiLateralFilter(const ZorviDngDecoder& decoder, const uint8_t* srcRGBA, uint8_t* dstRGBA,
                                       uint32_t width, uint32_t height);
  void doNoiseReductionBiLateralFilter(const ZorviDngDecoder& decoder, const uint8_t* srcRGBA, uint8_t* dstRGBA,
                                       uint32_t width, uint32_t height, const ZorviDngRect& rect);

  int32_t count;
};

// Curves of the CFA noise filter.
class ZorviDngHVScurve : public ZorviDng1dFunction {
 public:
  ZorviDngHVScurve(double a, double b, double c) : a_(a), b_(b), c_(c) {}
  double evaluate(double x) const override {
    return x < c_ ? b_ + (a_ - b_) * x / c_ : (a_ - b_) + (b_ - a_) * x / (1.0 - c_);
  }

 private:
  double a_, b_, c_;
};

class ZorviDngNLWeightCurve : public ZorviDng1dFunction {
 public:
  ZorviDngNLWeightCurve(double a, double b) : a_(a), b_(b) {}
  double evaluate(double x) const override {
    if (x <= a_) return 1.0;
    if (x >= b_) return 0.0;
    return 1.0 - (x - a_) / (b_ - a_);
  }

 private:
  double a_, b_;
};

}  // namespace zv::dng

#endif  // ZORVI_DNG_DNG_NOISE_REDUCTION_H_
