// Demosaic of colour-filter-array images: ZorviDngMosaicInfo describes the
// CFA and picks a reduction; ZorviDngBilinearInterpolator makes the full-size
// image by bilinear interpolation with a precomputed kernel for every
// pattern position and colour (staggered layouts included);
// ZorviDngFastInterpolator makes a reduced image by averaging the
// same-colour samples of each source cell. Both run on four threads, one per
// quadrant of the destination, which is a chunky image with one plane per
// CFA colour.
#ifndef ZORVI_DNG_DNG_MOSAIC_H_
#define ZORVI_DNG_DNG_MOSAIC_H_

#include <cstdint>

#include "dng/dng_geometry.h"
#include "dng/dng_ifd.h"
#include "dng/dng_image.h"
#include "dng/dng_matrix.h"
#include "dng/dng_stream.h"

namespace zv::dng {

class ZorviDngDecoder;

constexpr uint32_t kMaxKernelTaps = 8;
constexpr uint32_t kMaxKernelPattern = 16;
constexpr uint32_t kMaxDownScale = 64;
constexpr uint8_t kNoPlane = 255;

class ZorviDngMosaicInfo {
 public:
  ZorviDngMosaicInfo();

  // For the decoder's raw IFD when it is a CFA image: pattern, plane colours
  // (at most four), layout and green split. A pattern side outside 1 ... 8
  // or a plane colour missing from the pattern throws kDngErrBadFormat.
  void parse(ZorviDngStream& stream, const ZorviDngDecoder& decoder);
  // Sizes from the decoder's stage-2 image, default crop and scale.
  void postParse(const ZorviDngDecoder& decoder);

  // Rows and columns of destination per source sample at full size.
  ZorviDngPoint getFullScale() const;
  bool isSafeDownScale(const ZorviDngPoint& downScale) const;
  int32_t getSizeForDownScale(const ZorviDngPoint& downScale) const;
  bool validSizeDownScale(const ZorviDngPoint& downScale, uint32_t minSize) const;
  ZorviDngPoint getDstSize(const ZorviDngPoint& downScale) const;
  ZorviDngPoint getDownScale(uint32_t minSize, uint32_t prefSize, double cropFactor) const;

  // Demosaics plane srcPlane of src into dst (colorPlanes planes, the
  // source's pixel type, the size of getDstSize or the reduction chosen).
  // `matrices` (may be null) are set for a reduction.
  void interpolate(const ZorviDngDecoder& decoder, const ZorviDngImage& src, ZorviDngImage& dst,
                   const ZorviDngPoint& downScale, uint32_t srcPlane, ZorviDngMatrix* matrices);
  void interpolateGeneric(const ZorviDngDecoder& decoder, const ZorviDngImage& src, ZorviDngImage& dst);
  void interpolateFast(const ZorviDngDecoder& decoder, const ZorviDngImage& src, ZorviDngImage& dst,
                       const ZorviDngPoint& downScale, uint32_t srcPlane);

  ZorviDngPoint cfaPatternSize;                          // rows (v), columns (h)
  uint8_t cfaPattern[kMaxRepeatPattern][kMaxRepeatPattern];
  uint32_t colorPlanes = 0;
  uint8_t cfaPlaneColor[4] = {0, 0, 0, 0};
  uint32_t cfaLayout = 1;
  uint32_t bayerGreenSplit = 0;
  ZorviDngPoint srcSize;
  ZorviDngPoint croppedSize;
  double aspectRatio = 1.0;
};

struct ZorviDngBilinearKernel {
  // Ignores weights of 0 or less; merges a tap at a position already held.
  void Add(const ZorviDngPoint& delta, float weight);
  // Source-coordinate deltas for a half-resolution direction, taps sorted,
  // offsets from the steps, weights rounded to 1/256 summing to 256.
  void Finalize(const ZorviDngPoint& scale, uint32_t patRow, uint32_t patCol, int32_t srcRowStep,
                int32_t srcColStep);

  uint32_t count = 0;
  ZorviDngPoint delta[kMaxKernelTaps];
  float weight32[kMaxKernelTaps] = {};
  uint16_t weight16[kMaxKernelTaps] = {};
  int32_t offset[kMaxKernelTaps] = {};
};

struct ZorviDngBilinearPattern {
  // All kernels of one destination plane. Throws -10000 for a layout
  // outside 1 ... 9 and kDngErrBadFormat when the plane's colour is not in
  // the pattern.
  void doCalculate(const ZorviDngMosaicInfo& info, uint32_t dstPlane, int32_t srcRowStep, int32_t srcColStep);

  ZorviDngPoint scale;
  uint32_t patRows = 0;
  uint32_t patCols = 0;
  ZorviDngBilinearKernel kernel[kMaxKernelPattern][kMaxKernelPattern];
  uint32_t counts[kMaxKernelPattern][kMaxKernelPattern] = {};
  const int32_t* offsets[kMaxKernelPattern][kMaxKernelPattern] = {};
  const uint16_t* weights16[kMaxKernelPattern][kMaxKernelPattern] = {};
  const float* weights32[kMaxKernelPattern][kMaxKernelPattern] = {};
  // Largest tap distance up, down, left and right (source samples).
  int32_t reachUp = 0, reachDown = 0, reachLeft = 0, reachRight = 0;
};

class ZorviDngBilinearInterpolator {
 public:
  ZorviDngBilinearInterpolator() = default;
  ZorviDngBilinearInterpolator(const ZorviDngMosaicInfo& info, int32_t srcRowStep, int32_t srcColStep);

  // Four threads over the destination's quadrants.
  void interpolate(const ZorviDngDecoder& decoder, const ZorviDngImage& src, ZorviDngImage& dst);
  // One area; stops at the next row when cancelled.
  void interpolate(const ZorviDngDecoder& decoder, const ZorviDngImage& src, ZorviDngImage& dst,
                   const ZorviDngRect& area) const;
  static void* interpolateTask(void* task);

  ZorviDngBilinearPattern pattern[4];
  uint32_t planes = 0;  // patterns calculated
};

class ZorviDngFastInterpolator {
 public:
  ZorviDngFastInterpolator(const ZorviDngMosaicInfo& info, const ZorviDngPoint& downScale, uint32_t srcPlane);

  void interpolate(const ZorviDngImage& src, ZorviDngImage& dst);
  void interpolate(const ZorviDngImage& src, ZorviDngImage& dst, const ZorviDngRect& area) const;
  static void* fastInterpolateTask(void* task);

  const ZorviDngMosaicInfo* info;  // borrowed
  ZorviDngPoint downScale;
  uint32_t filterColor[kMaxRepeatPattern][kMaxRepeatPattern];  // plane index, kNoPlane for none
  uint32_t srcPlane;
  uint32_t unused1 = 1, unused3a = 3, unused3b = 3;
  double scaleV, scaleH;
};

// One destination row of one plane. `src` is the source plane's sample at
// (0, 0) with its steps; output column col + i reads source column
// (col + i) >> srcShift of source row srcRow through the kernel of pattern
// column (patPhase + i) mod patCount. Taps outside the source are reflected
// across its border, then clamped into it.
struct BilinearRow {
  const void* src;
  int32_t srcRowStep, srcColStep;
  int32_t srcRows, srcCols;
  void* dst;  // the first output sample of the row in the wanted plane
  int32_t dstColStep;
  int32_t srcRow, col;
  uint32_t count;
  uint32_t patPhase, patCount;
  const ZorviDngBilinearKernel* kernels;  // the pattern row's kernels
  uint32_t srcShift;
  const ZorviDngBilinearPattern* pattern;  // for the reach
};
void DoBilinearRow16(const BilinearRow& row);
void DoBilinearRow32(const BilinearRow& row);

}  // namespace zv::dng

#endif  // ZORVI_DNG_DNG_MOSAIC_H_
