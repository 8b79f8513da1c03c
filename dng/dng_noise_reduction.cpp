/*
 * Smooths colour noise in RGBA pictures by working on planar YUV 4:2:0 samples. The noise
 * reduction entry converts the picture into one buffer holding the three planes, replaces spikes
 * in all of them, smooths only the two chroma planes for a set number of rounds, then converts
 * back. The filters take raw planes with a sample type, copy the input into a byte or double array
 * and compute from that copy, which is why the planes can be filtered in place. The bilateral
 * filter sorts samples into a coarse grid of row, column and value, blurs the grid and reads each
 * output sample back by trilinear interpolation.
 */
#include "dng/dng_noise_reduction.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "dng/dng_errors.h"
#include "dng/dng_quadrants.h"
#include "platform/median_filter.h"
#include "zorvi/zorvi_colorconvert.h"
#include "zorvi/zorvi_rgba_convert.h"

namespace zv::dng {

// ---- Arrays ----

uint32_t ZorviDngImageArray::getPixelSize(int32_t type) {
  switch (type) {
    case 2: return 2;
    case 3:
    case 4: return 4;
    case 5: return 8;
    default: return 1;
  }
}

// Negative sides are refused before the casts, which would turn them into huge unsigned counts.
// The new samples start at zero.
ZorviDngImageArray::ZorviDngImageArray(int32_t w, int32_t h, int32_t t) : width(w), height(h), type(t) {
  if (w < 0 || h < 0) Throw_dng_error(kDngErrBadFormat, nullptr, "ZorviDngImageArray");
  const uint64_t bytes = static_cast<uint64_t>(w) * static_cast<uint64_t>(h) * getPixelSize(t);
  if (bytes > UINT32_MAX) Throw_dng_error(kDngErrOverflow, nullptr, "Arithmetic overflow computing buffer size.");
  storage_.allocate(static_cast<size_t>(bytes));
  std::memset(storage_.data(), 0, storage_.size());
  data = storage_.data();
  size = static_cast<uint32_t>(bytes);
}

ZorviDngImageArray::ZorviDngImageArray(void* d, int32_t w, int32_t h, int32_t t)
    : data(d), width(w), height(h), type(t) {}

namespace {

size_t sample_count(int32_t w, int32_t h) {
  return w > 0 && h > 0 ? static_cast<size_t>(w) * static_cast<size_t>(h) : 0;
}

// Type codes outside 2 to 5 are read as bytes, matching the size of 1 that getPixelSize gives
// them. A double holds every 32-bit integer exactly, so no precision is lost.
double sample_as_double(const void* src, size_t i, int32_t type) {
  switch (type) {
    case 2: return static_cast<const uint16_t*>(src)[i];
    case 3: return static_cast<const uint32_t*>(src)[i];
    case 4: return static_cast<const float*>(src)[i];
    case 5: return static_cast<const double*>(src)[i];
    default: return static_cast<const uint8_t*>(src)[i];
  }
}

}  // namespace

ZorviDngImageArray* ZorviDngImageArray::getDoubleImageArray(const void* src, int32_t w, int32_t h, int32_t t) {
  ZorviDngImageArray* a = dng_new<ZorviDngImageArray>(w, h, 5);
  double* d = static_cast<double*>(a->data);
  for (size_t i = 0, n = sample_count(w, h); i < n; ++i) d[i] = sample_as_double(src, i, t);
  return a;
}

ZorviDngImageArray* ZorviDngImageArray::getByteImageArray(const void* src, int32_t w, int32_t h, int32_t t) {
  ZorviDngImageArray* a = dng_new<ZorviDngImageArray>(w, h, 1);
  uint8_t* d = static_cast<uint8_t*>(a->data);
  for (size_t i = 0, n = sample_count(w, h); i < n; ++i) {
    // Integer samples keep their low eight bits, so a 16-bit 300 becomes 44. Floating samples are
    // rounded by adding a half and truncating, so 12.6 becomes 13.
    switch (t) {
      case 2: d[i] = static_cast<uint8_t>(static_cast<const uint16_t*>(src)[i]); break;
      case 3: d[i] = static_cast<uint8_t>(static_cast<const uint32_t*>(src)[i]); break;
      case 4:
      case 5: d[i] = static_cast<uint8_t>(static_cast<uint32_t>(sample_as_double(src, i, t) + 0.5)); break;
      default: d[i] = static_cast<const uint8_t*>(src)[i]; break;
    }
  }
  return a;
}

void ZorviDngImageArray::convertBufferFromByte(void* dst, int32_t t) const {
  if (t == 1) std::memcpy(dst, data, sample_count(width, height));
}

void ZorviDngImageArray::convertBufferFromDouble(void* dst, int32_t t) const {
  const double* s = static_cast<const double*>(data);
  const size_t n = sample_count(width, height);
  for (size_t i = 0; i < n; ++i) {
    // The added half rounds the integer targets, 7.6 becoming 8. The float and double targets take
    // the sample itself, without the half.
    const double v = s[i] + 0.5;
    switch (t) {
      case 1: static_cast<uint8_t*>(dst)[i] = static_cast<uint8_t>(static_cast<uint32_t>(v)); break;
      case 2: static_cast<uint16_t*>(dst)[i] = static_cast<uint16_t>(static_cast<uint32_t>(v)); break;
      case 3: static_cast<uint32_t*>(dst)[i] = static_cast<uint32_t>(v); break;
      case 4: static_cast<float*>(dst)[i] = static_cast<float>(s[i]); break;
      default: static_cast<double*>(dst)[i] = s[i]; break;
    }
  }
}

// One pass fills both fields, so asking for the minimum and then the maximum scans once. An empty
// plane leaves the starting values, 1e7 and 0.
void ZorviDngImageArray::scanRange() {
  double lo = 1e7, hi = 0.0;
  for (size_t i = 0, n = sample_count(width, height); i < n; ++i) {
    const double v = sample_as_double(data, i, type);
    lo = std::min(lo, v);
    hi = std::max(hi, v);
  }
  minValue = lo;
  maxValue = hi;
}

double ZorviDngImageArray::getMinValue() {
  // -1.0 marks a range not scanned yet. The result is cached, so samples written through data
  // after the first call do not change it.
  if (minValue == -1.0) scanRange();
  return minValue;
}

double ZorviDngImageArray::getMaxValue() {
  if (maxValue == -1.0) scanRange();
  return maxValue;
}

void insertion_sort(uint8_t* bytes, uint32_t n) {
  for (uint32_t i = 1; i < n; ++i) {
    const uint8_t v = bytes[i];
    uint32_t j = i;
    // Larger bytes move up one place until v fits. The strict comparison stops at an equal byte,
    // and an n of 0 or 1 leaves the array as it is.
    for (; j > 0 && bytes[j - 1] > v; --j) bytes[j] = bytes[j - 1];
    bytes[j] = v;
  }
}

double trilinear_interpolation(const double* grid, double y, double x, double z, int32_t gw, int32_t gh, int32_t gd) {
  // Splits a coordinate into two neighbouring cells and a fraction: 2.25 on an axis of 6 cells
  // gives cells 2 and 3 and 0.25. At the last cell both neighbours are the same cell, so the
  // fraction no longer matters there.
  auto axis = [](double c, int32_t n, int32_t& lo, int32_t& hi, double& f) {
    lo = static_cast<int32_t>(c);
    lo = std::min(std::max(lo, 0), n - 1);
    hi = std::min(std::max(lo + 1, 0), n - 1);
    f = c - lo;
  };
  int32_t y0, y1, x0, x1, z0, z1;
  double fy, fx, fz;
  axis(y, gh, y0, y1, fy);
  axis(x, gw, x0, x1, fx);
  axis(z, gd, z0, z1, fz);
  auto at = [&](int32_t yy, int32_t xx, int32_t zz) {
    // The factor 2 steps over value and weight pairs, so only the value half of each cell is read.
    // The grid must already have been divided by its weights.
    return grid[2 * ((static_cast<size_t>(yy) * gw + xx) * gd + zz)];
  };
  return (1 - fy) * ((1 - fx) * ((1 - fz) * at(y0, x0, z0) + fz * at(y0, x0, z1)) +
                     fx * ((1 - fz) * at(y0, x1, z0) + fz * at(y0, x1, z1))) +
         fy * ((1 - fx) * ((1 - fz) * at(y1, x0, z0) + fz * at(y1, x0, z1)) +
               fx * ((1 - fz) * at(y1, x1, z0) + fz * at(y1, x1, z1)));
}

// ---- Filters ----

void ZorviDngBilateralFilter::medianFilter(const void* src, int32_t width, int32_t height, int32_t type, void* dst) {
  if (width <= 0 || height <= 0) return;
  DngOwned<ZorviDngImageArray> in;
  in.adopt(ZorviDngImageArray::getByteImageArray(src, width, height, type));
  DngBlock med(sample_count(width, height));
  zv::platform::MedianFilterSquare5x5(static_cast<const uint8_t*>(in->data), width, width, height, 1, med.data(), width);
  ZorviDngImageArray out(med.data(), width, height, 1);
  out.convertBufferFromByte(dst, type);
}

void ZorviDngBilateralFilter::medianFilter(ZorviDngImageArray* in, ZorviDngImageArray* out) {
  medianFilter(in->data, in->width, in->height, in->type, out->data);
}

void ZorviDngBilateralFilter::removeSpike(const void* src, int32_t width, int32_t height, int32_t type, void* dst,
                                          int32_t threshold) {
  if (width <= 0 || height <= 0) return;
  DngOwned<ZorviDngImageArray> in;
  in.adopt(ZorviDngImageArray::getByteImageArray(src, width, height, type));
  const size_t n = sample_count(width, height);
  DngBlock med(n);
  const uint8_t* s = static_cast<const uint8_t*>(in->data);
  zv::platform::MedianFilterSquare5x5(s, width, width, height, 1, med.data(), width);
  uint8_t* m = med.data();
  // The median buffer doubles as the output: samples within the threshold are copied back over
  // their median. With a threshold of 20 and a median of 80, a sample of 100 stays and 101 becomes
  // 80. Since src is not written during the test, dst may be the same plane.
  for (size_t i = 0; i < n; ++i) {
    const int32_t d = static_cast<int32_t>(s[i]) - m[i];
    if (!(d > threshold || d < -threshold)) m[i] = s[i];
  }
  ZorviDngImageArray out(m, width, height, 1);
  out.convertBufferFromByte(dst, type);
}

void ZorviDngBilateralFilter::removeSpike(ZorviDngImageArray* in, ZorviDngImageArray* out, int32_t threshold) {
  removeSpike(in->data, in->width, in->height, in->type, out->data, threshold);
}

void ZorviDngBilateralFilter::bilateralFilter(const void* src, int32_t width, int32_t height, int32_t type, void* dst,
                                              double sigmaR, double sigmaS) {
  // The negated comparisons also catch NaN. In all these cases dst is left unwritten.
  if (width <= 0 || height <= 0 || !(sigmaR > 0.0) || !(sigmaS > 0.0)) return;
  DngOwned<ZorviDngImageArray> in;
  in.adopt(ZorviDngImageArray::getDoubleImageArray(src, width, height, type));
  const double lo = in->getMinValue(), hi = in->getMaxValue();
  const double range = std::max(0.0, hi - lo);
  // The five extra cells leave two before the first sample and at least one after the last. For a
  // width of 100 and sigmaS 32, 99 / 32 truncates to 3, giving 8 cells, and the last sample lands
  // in cell 5. The blur, which skips the outermost cells, thus still covers every filled one.
  const int32_t gw = static_cast<int32_t>((width - 1) / sigmaS) + 5;
  const int32_t gh = static_cast<int32_t>((height - 1) / sigmaS) + 5;
  const double depth = range / sigmaR + 5;
  // Tested before the cast, because converting a double outside the int32_t range is undefined.
  // The negated form stops NaN as well.
  if (!(depth < 1e6)) Throw_dng_error(kDngErrBadFormat, nullptr, "ZorviDngBilateralFilter::bilateralFilter");
  const int32_t gd = static_cast<int32_t>(depth);
  const uint64_t cells = static_cast<uint64_t>(gw) * gh * gd;
  // A cell is two doubles, 16 bytes, hence the division.
  if (cells > (UINT32_MAX / 16)) Throw_dng_error(kDngErrOverflow, nullptr, "Arithmetic overflow computing buffer size.");
  const size_t bytes = static_cast<size_t>(cells) * 2 * sizeof(double);
  DngBlock blockA(bytes), blockB(bytes);
  // Both buffers must start at zero. The blur reads the outermost cells of each buffer but never
  // writes them, so stale values there would leak inwards.
  std::memset(blockA.data(), 0, bytes);
  std::memset(blockB.data(), 0, bytes);
  double* a = reinterpret_cast<double*>(blockA.data());
  double* b = reinterpret_cast<double*>(blockB.data());
  auto idx = [&](int32_t y, int32_t x, int32_t z) { return 2 * ((static_cast<size_t>(y) * gw + x) * gd + z); };
  const double* v = static_cast<const double*>(in->data);
  for (int32_t y = 0; y < height; ++y) {
    // Each sample is added to its nearest cell, offset by the two margin cells. With sigmaS 32,
    // row 20 gives 20 / 32 + 0.5 = 1.125, so cell 3. Samples that are close in the picture but far
    // apart in value land at different depths, which keeps edges from being blurred together.
    const int32_t gy = static_cast<int32_t>(y / sigmaS + 0.5) + 2;
    for (int32_t x = 0; x < width; ++x) {
      const double s = v[static_cast<size_t>(y) * width + x];
      const int32_t gx = static_cast<int32_t>(x / sigmaS + 0.5) + 2;
      const int32_t gz = static_cast<int32_t>((s - lo) / sigmaR + 0.5) + 2;
      double* cell = a + idx(gy, gx, gz);
      // The cell gathers a sum and a count. Both are blurred alike, and their quotient afterwards
      // is a weighted mean in which empty cells carry no weight.
      cell[0] += s;
      cell[1] += 1.0;
    }
  }
  // (1, 2, 1) / 4 twice per axis: along y, then x, then z; inner cells only.
  const int32_t dy[3] = {1, 0, 0}, dx[3] = {0, 1, 0}, dz[3] = {0, 0, 1};
  double* from = a;
  double* to = b;
  for (int axis = 0; axis < 3; ++axis) {
    for (int pass = 0; pass < 2; ++pass) {
      for (int32_t y = 1; y < gh - 1; ++y)
        for (int32_t x = 1; x < gw - 1; ++x)
          for (int32_t z = 1; z < gd - 1; ++z) {
            const size_t c = idx(y, x, z);
            // m and p are the neighbours along the current axis only, as the other two steps are
            // 0.
            const size_t m = idx(y - dy[axis], x - dx[axis], z - dz[axis]);
            const size_t p = idx(y + dy[axis], x + dx[axis], z + dz[axis]);
            to[c] = (from[m] + 2 * from[c] + from[p]) * 0.25;
            to[c + 1] = (from[m + 1] + 2 * from[c + 1] + from[p + 1]) * 0.25;
          }
      std::swap(from, to);
    }
  }
  // Six passes leave the result in the first buffer.
  for (size_t c = 0; c < cells; ++c) {
    const double w = a[2 * c + 1];
    // A cell that no sample reached even after blurring has sum and count 0. Dividing it by 1
    // keeps the 0 and avoids a NaN.
    a[2 * c] /= (w == 0.0 ? 1.0 : w);
  }
  uint8_t* out = static_cast<uint8_t*>(dst);
  DngBlock result;
  if (type != 1) result.allocate(sample_count(width, height));
  // For bytes the result goes straight to dst, even when that is the source, because v points to a
  // separate double copy.
  uint8_t* o = type == 1 ? out : result.data();
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x) {
      const size_t i = static_cast<size_t>(y) * width + x;
      // The same offsets of 2 as when filling the grid, but without the rounding half, since the
      // fraction is what the interpolation blends by.
      const double r = trilinear_interpolation(a, y / sigmaS + 2, x / sigmaS + 2, (v[i] - lo) / sigmaR + 2, gw, gh, gd);
      // Rounds to nearest and clamps before the cast, so 254.7 becomes 255 and a negative result
      // becomes 0.
      const double q = std::min(255.0, std::max(0.0, r + 0.5));
      o[i] = static_cast<uint8_t>(q);
    }
  if (type != 1) {
    ZorviDngImageArray bytesOut(o, width, height, 1);
    bytesOut.convertBufferFromByte(dst, type);
  }
}

void ZorviDngBilateralFilter::bilateralFilter(ZorviDngImageArray* in, ZorviDngImageArray* out, double sigmaR,
                                              double sigmaS) {
  bilateralFilter(in->data, in->width, in->height, in->type, out->data, sigmaR, sigmaS);
}

// ---- Noise reduction ----

void ZorviDngNoiseReduction::doNoiseReductionBiLateralFilter(const ZorviDngDecoder& decoder, const uint8_t* srcRGBA,
                                                             uint8_t* dstRGBA, uint32_t width, uint32_t height) {
  doNoiseReductionBiLateralFilter(decoder, srcRGBA, dstRGBA, width, height,
                                  ZorviDngRect(0, 0, static_cast<int32_t>(height), static_cast<int32_t>(width)));
}

void ZorviDngNoiseReduction::doNoiseReductionBiLateralFilter(const ZorviDngDecoder& decoder, const uint8_t* srcRGBA,
                                                             uint8_t* dstRGBA, uint32_t, uint32_t,
                                                             const ZorviDngRect& rect) {
  const uint32_t w = rect.getWidth(), h = rect.getHeight();
  // The upper bound keeps the later casts to int32_t in range. An empty or larger rectangle
  // returns with dst unwritten.
  if (w == 0 || h == 0 || w > INT32_MAX / 2 || h > INT32_MAX / 2) return;
  // Chroma sides round up so that an odd last row or column keeps its sample: 5 x 3 pixels need 3
  // x 2 per chroma plane, 15 + 12 = 27 bytes in all.
  const uint32_t cw = (w + 1) / 2, ch = (h + 1) / 2;
  const uint64_t bytes = static_cast<uint64_t>(w) * h + 2ull * cw * ch;
  if (bytes > UINT32_MAX) Throw_dng_error(kDngErrOverflow, nullptr, "Arithmetic overflow computing buffer size.");
  DngBlock yuv(static_cast<size_t>(bytes));
  uint8_t* y = yuv.data();
  uint8_t* u = y + static_cast<size_t>(w) * h;
  uint8_t* v = u + static_cast<size_t>(cw) * ch;
  rgba8888_to_yuv420(static_cast<int32_t>(w), static_cast<int32_t>(h), srcRGBA, y);
  const int32_t W = static_cast<int32_t>(w), H = static_cast<int32_t>(h);
  const int32_t CW = static_cast<int32_t>(cw), CH = static_cast<int32_t>(ch);
  // Every step up to the final conversion works inside yuv, so stopping at any of these checks
  // leaves dst as it was. A cancel that arrives inside a filter call is noticed only after that
  // call.
  if (dng_cancel_requested(decoder)) return;
  ZorviDngBilateralFilter::removeSpike(y, W, H, 1, y, 20);
  if (dng_cancel_requested(decoder)) return;
  ZorviDngBilateralFilter::removeSpike(u, CW, CH, 1, u, 20);
  if (dng_cancel_requested(decoder)) return;
  ZorviDngBilateralFilter::removeSpike(v, CW, CH, 1, v, 20);
  // Each round filters the output of the one before. With a count of 0 only the spike removal has
  // an effect.
  for (int32_t round = 0; round < count; ++round) {
    if (dng_cancel_requested(decoder)) return;
    // For a chroma plane 1000 samples wide, sigmaS 32 gives 31 + 5 = 36 grid columns, and a full
    // value range of 255 with sigmaR 16 gives 20 layers.
    ZorviDngBilateralFilter::bilateralFilter(u, CW, CH, 1, u, 16.0, 32.0);
    if (dng_cancel_requested(decoder)) return;
    ZorviDngBilateralFilter::bilateralFilter(v, CW, CH, 1, v, 16.0, 32.0);
  }
  if (dng_cancel_requested(decoder)) return;
  yuv420_to_rgba8888(W, H, y, dstRGBA);
}

}  // namespace zv::dng
