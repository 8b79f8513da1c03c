/*
 * Sets up and tears down the decoder, and stores the size and colour values that later steps read
 * back. Both source kinds end up in one owned stream: the buffer constructor wraps the caller's
 * bytes, while path calls go through fileName and reopen it. Colour setters normalise, round or
 * refuse their input before storing it, so the getters can return the members without further
 * checks. Setting the default original sizes relies on the crop and scale members being filled
 * first.
 */
#include "dng/dng_decoder.h"

#include <cmath>

#include "dng/dng_safe_math.h"

namespace zv::dng {

namespace {

// Rounds a size the way the original sizes are derived: plus 0.5, limited to
// 0 .. INT32_MAX (NaN gives 0), truncated.
int32_t derived_size(double x) {
  const double y = x + 0.5;
  // Negated so that NaN, which fails every comparison, also returns 0. Both limits are tested
  // before the cast because converting an out-of-range double to int32_t is undefined. For
  // example, 4000.4 becomes 4000.9 and gives 4000, while 4000.5 gives 4001.
  if (!(y > 0.0)) return 0;
  if (y >= 2147483647.0) return INT32_MAX;
  return static_cast<int32_t>(y);
}

// A scale that is not positive (or is missing) counts as 1.
double scale_or_one(const ZorviDngUrational& r) {
  const double s = r.getReal64();
  return s > 0.0 ? s : 1.0;
}

// v scaled so that its smallest (or largest) entry becomes 1, rounded
// to millionths; empty when that entry is not above 0.
ZorviDngVector normalised(const ZorviDngVector& v, bool largest) {
  ZorviDngVector r;
  if (v.isEmpty()) return r;
  const double m = largest ? v.getMaxEntry() : v.getMinEntry();
  // Keeps the division below away from zero and negative entries; the caller then stores an empty
  // vector.
  if (!(m > 0.0)) return r;
  r = v;
  r.doScale(1.0 / m);
  r.doRound(1000000);
  return r;
}

double round_millionths(double c) { return static_cast<double>(round_i64(c * 1000000.0)) / 1000000.0; }

}  // namespace

ZorviDngDecoder::ZorviDngDecoder(char* buffer, unsigned length) {
  stream.make(buffer, static_cast<uint32_t>(length));
}

// A null path becomes an empty name, since building a std::string from a null pointer is
// undefined.
ZorviDngDecoder::ZorviDngDecoder(const char* path) : fileName(path != nullptr ? path : "") {
  setInputStream();
}

ZorviDngDecoder::ZorviDngDecoder() = default;

ZorviDngDecoder::ZorviDngDecoder(void*) {}

ZorviDngDecoder::~ZorviDngDecoder() {
  ifds.clear();
  chainedIfds.clear();
  chainedSubIfds.clear();
  releaseStageData();
  // A raw pointer, so no owner frees it automatically. A borrowing decoder must have it set back
  // to null before it gets here, or the kept decoder's image would be freed twice.
  dng_delete(regionRawImage);
  regionRawImage = nullptr;
  transparencyMask.reset();
}

void ZorviDngDecoder::setInputStream() {
  stream.reset();
  stream.make(std::string(fileName));
}

void ZorviDngDecoder::setInputStream(const char* path) {
  fileName = path != nullptr ? path : "";
  setInputStream();
}

void ZorviDngDecoder::setFileName(const char* path) { setInputStream(path); }

void ZorviDngDecoder::setDefaultOriginalSizes() {
  const double scaleH = scale_or_one(defaultScaleH);
  const double scaleV = scale_or_one(defaultScaleV);
  const double cropH = defaultCropSizeH.getReal64();
  const double cropV = defaultCropSizeV.getReal64();
  if (originalDefaultFinalSize.v == 0 && originalDefaultFinalSize.h == 0) {
    // The point takes height first. Dividing and multiplying by scaleH cancel out, so a 6000 x
    // 4000 crop with scaleH 1 and scaleV 2 gives height 8000 and width 6000.
    originalDefaultFinalSize = ZorviDngPoint(derived_size(scaleH * (cropV * scaleV / scaleH)),
                                             derived_size(scaleH * cropH));
  }
  if (originalBestQualityFinalSize.v == 0 && originalBestQualityFinalSize.h == 0) {
    const double best = bestQualityScale.getReal64();
    originalBestQualityFinalSize =
        ZorviDngPoint(derived_size(scaleH * best * (cropV * scaleV / scaleH)),
                      derived_size(scaleH * cropH * best));
  }
  // A zero denominator marks a value as not given. One missing side replaces both, so the pair
  // comes from a single source.
  if (originalDefaultCropSizeH.d == 0 || originalDefaultCropSizeV.d == 0) {
    originalDefaultCropSizeH = defaultCropSizeH;
    originalDefaultCropSizeV = defaultCropSizeV;
  }
}

ZorviDngImage* ZorviDngDecoder::makeDngImage(const ZorviDngRect& bounds, uint32_t planes,
                                             uint32_t pixelType) const {
  return dng_new<ZorviDngImage>(bounds, planes, pixelType);
}

// Leaves the IFD lists, the transparency mask and regionRawImage alone; the destructor drops those
// itself.
void ZorviDngDecoder::releaseStageData() {
  stream.reset();
  linearizationInfo.reset();
  mosaicInfo.reset();
  cameraProfile.reset();
  originalRawFileData.release();
  privateData.release();
  stage1Image.reset();
  stage2Image.reset();
  stage3Image.reset();
  finalImage.reset();
  opcodeList1.reset();
  opcodeList2.reset();
  opcodeList3.reset();
}

void ZorviDngDecoder::finalizeRegionHandle() { releaseStageData(); }

void ZorviDngDecoder::setShadowScale(const ZorviDngUrational& s) {
  if (s.d == 0) return;
  const double v = s.getReal64();
  // A value outside the range leaves the previous scale in place: 1/2 is stored, 3/2 is ignored.
  if (v > 0.0 && v <= 1.0) shadowScale = s;
}

// The smallest entry becomes 1, so (0.5, 1, 0.8) is stored as (1, 2, 1.6). A refused vector clears
// the balance, and each channel then reads as 1.
void ZorviDngDecoder::setAnalogBalance(const ZorviDngVector& b) { analogBalance = normalised(b, false); }

void ZorviDngDecoder::setCameraCalibration1(const ZorviDngMatrix& m) {
  cameraCalibration1 = m;
  cameraCalibration1.doRound(10000);
}

void ZorviDngDecoder::setCameraCalibration2(const ZorviDngMatrix& m) {
  cameraCalibration2 = m;
  cameraCalibration2.doRound(10000);
}

double ZorviDngDecoder::getAnalogBalance(uint32_t channel) const {
  return channel < analogBalance.getCount() ? analogBalance.v[channel] : 1.0;
}

// Here the largest entry becomes 1, so (2, 4, 3) is stored as (0.5, 1, 0.75).
void ZorviDngDecoder::setCameraNeutral(const ZorviDngVector& n) { cameraNeutral = normalised(n, true); }

ZorviDngUrational ZorviDngDecoder::getCameraNeutralR(uint32_t channel) const {
  ZorviDngUrational r;
  if (channel < cameraNeutral.getCount()) r.setReal64(cameraNeutral.v[channel], 1000000);
  return r;
}

void ZorviDngDecoder::setCameraWhiteXY(const ZorviDngXYCoord& xy) {
  // One coordinate that is not positive discards both, leaving 0, 0 as the mark of no white point.
  if (xy.x > 0.0 && xy.y > 0.0) {
    cameraWhiteXY = ZorviDngXYCoord(round_millionths(xy.x), round_millionths(xy.y));
  } else {
    cameraWhiteXY = ZorviDngXYCoord(0.0, 0.0);
  }
}

void ZorviDngDecoder::getCameraWhiteXY(ZorviDngUrational& x, ZorviDngUrational& y) const {
  x.setReal64(cameraWhiteXY.x, 1000000);
  y.setReal64(cameraWhiteXY.y, 1000000);
}

}  // namespace zv::dng
