/*
 * Turns the stage-3 image into 8-bit output one row at a time. doRender first has prepareRender
 * derive the matrices, maps and lookup tables from the decoder and the settings, then runs
 * performRender over quadrants of the image. The quadrants share those derived fields without
 * locks, so nothing may change them once rendering has begun; row buffers belong to each
 * performRender call. Curves are sampled into tables beforehand, which leaves matrix products and
 * interpolated lookups for the pixels.
 */
#include "dng/dng_render.h"

#include <algorithm>
#include <cmath>

#include "dng/dng_area_copy.h"
#include "dng/dng_color_spec.h"
#include "dng/dng_decoder.h"
#include "dng/dng_errors.h"
#include "dng/dng_quadrants.h"
#include "dng/dng_tag_types.h"

namespace zv::dng {

// ---- Exposure functions ----

ZorviDngFunctionExposureRamp::ZorviDngFunctionExposureRamp(double white, double blk, double minBlack)
    : slope(1.0 / (white - blk)), black(blk), radius(0.0), qscale(0.0) {
  // The first bound keeps the toe's start above zero when black equals minBlack; the second keeps
  // the toe's end at or below 0.0625 in the output. With white 1 and both blacks 0.005 the slope
  // is about 1.005 and the radius 0.0025.
  radius = std::min(0.5 * minBlack, 0.0625 / slope);
  // At the toe's upper end y is 2 * radius, so y * y * qscale gives radius * slope and the
  // derivative gives slope, both equal to the line's. A radius of 0 has no toe, and the test
  // avoids dividing by it.
  qscale = radius > 0.0 ? slope / (4.0 * radius) : 0.0;
}

// Zero below the toe, the line limited to 1 above it, and the parabola between. At x = black the
// line would give 0 while the parabola gives a quarter of radius * slope, so shadows fade out
// instead of being cut off.
double ZorviDngFunctionExposureRamp::evaluate(double x) const {
  if (x <= black - radius) return 0.0;
  if (x >= black + radius) return std::min((x - black) * slope, 1.0);
  const double y = x - (black - radius);
  return y * y * qscale;
}

ZorviDngFunctionExposureTone::ZorviDngFunctionExposureTone(double exposure) {
  // Positive exposure leaves the identity in place because prepareRender already handles it by
  // lowering the ramp's white point.
  if (exposure >= 0.0) return;
  isNull = false;
  slope = std::exp2(exposure);
  // The constants make the parabola meet the line at x = 0.25 in value and slope and pass through
  // (1, 1). For an exposure of -1 the slope is 0.5, a is 0.889, and b and c are 0.056: x = 0.25
  // gives 0.125 from both branches, and x = 1 stays 1.
  a = 1.7777777777777777 * (1.0 - slope);
  b = slope - 0.5 * a;
  c = 1.0 - a - b;
}

double ZorviDngFunctionExposureTone::evaluate(double x) const {
  if (isNull) return x;
  if (x <= 0.25) return x * slope;
  return (a * x + b) * x + c;
}

// ---- Default tone curve ----

namespace {

// One sample index, standing for x = i / 1024, with the value of both curves there. Indices must
// rise strictly, since fill_monotone divides by their differences.
struct Knot {
  uint16_t i;
  float forward;
  float inverse;
};

// The curve's fixed samples; the tables between them are a monotone cubic.
constexpr Knot kToneKnots[] = {
    {0, 0.00000f, 0.00000f},   {1, 0.00078f, 0.00121f},   {2, 0.00160f, 0.00237f},
    {3, 0.00242f, 0.00362f},   {4, 0.00314f, 0.00496f},   {5, 0.00385f, 0.00621f},
    {6, 0.00460f, 0.00738f},   {7, 0.00539f, 0.00848f},   {64, 0.10433f, 0.04292f},
    {128, 0.25961f, 0.07152f}, {192, 0.40389f, 0.09710f}, {256, 0.52069f, 0.12122f},
    {320, 0.61436f, 0.14652f}, {384, 0.69035f, 0.17393f}, {448, 0.75289f, 0.20412f},
    {512, 0.80486f, 0.23787f}, {576, 0.84825f, 0.27623f}, {640, 0.88453f, 0.32053f},
    {704, 0.91478f, 0.37242f}, {768, 0.93986f, 0.43434f}, {832, 0.96042f, 0.51023f},
    {896, 0.97702f, 0.60748f}, {960, 0.99009f, 0.74360f}, {1024, 1.00000f, 1.00000f},
};
constexpr uint32_t kKnotCount = sizeof(kToneKnots) / sizeof(kToneKnots[0]);

// Fritsch-Carlson monotone cubic Hermite interpolation through the knots.
void fill_monotone(bool inverse, float* out) {
  double xs[kKnotCount], ys[kKnotCount], d[kKnotCount - 1], m[kKnotCount];
  for (uint32_t k = 0; k < kKnotCount; ++k) {
    xs[k] = kToneKnots[k].i;
    ys[k] = inverse ? kToneKnots[k].inverse : kToneKnots[k].forward;
  }
  // Secant slopes are per index step, not per unit of x, because xs holds indices; the tangents m
  // use the same unit.
  for (uint32_t k = 0; k + 1 < kKnotCount; ++k) d[k] = (ys[k + 1] - ys[k]) / (xs[k + 1] - xs[k]);
  m[0] = d[0];
  m[kKnotCount - 1] = d[kKnotCount - 2];
  for (uint32_t k = 1; k + 1 < kKnotCount; ++k) {
    // Where neighbouring secants differ in sign or one is flat, a zero tangent keeps the curve
    // from overshooting the knot; elsewhere the tangent is their mean.
    m[k] = (d[k - 1] * d[k] <= 0.0) ? 0.0 : 0.5 * (d[k - 1] + d[k]);
  }
  for (uint32_t k = 0; k + 1 < kKnotCount; ++k) {
    // A flat segment needs zero tangents at both ends or the cubic would bulge between equal
    // values. Leaving early also avoids dividing by d[k] below.
    if (d[k] == 0.0) {
      m[k] = m[k + 1] = 0.0;
      continue;
    }
    const double alpha = m[k] / d[k], beta = m[k + 1] / d[k];
    const double s = alpha * alpha + beta * beta;
    // Tangent ratios inside a circle of radius 3 are enough for a monotone segment. Ratios of 3
    // and 4 give s = 25 and t = 0.6, so they shrink to 1.8 and 2.4, which lie on that circle.
    if (s > 9.0) {
      const double t = 3.0 / std::sqrt(s);
      m[k] = t * alpha * d[k];
      m[k + 1] = t * beta * d[k];
    }
  }
  // The segment index only moves forward as i rises and stops at the last segment, so i = 1024 is
  // evaluated there with t = 1 and returns the last knot.
  uint32_t k = 0;
  for (uint32_t i = 0; i < ZorviDngToneCurveArc3Default::kSamples; ++i) {
    while (k + 2 < kKnotCount && i >= xs[k + 1]) ++k;
    const double h = xs[k + 1] - xs[k];
    const double t = (i - xs[k]) / h;
    const double t2 = t * t, t3 = t2 * t;
    // The Hermite basis expects tangents per unit of t, so each one is multiplied by the segment
    // length h.
    const double v = (2 * t3 - 3 * t2 + 1) * ys[k] + (t3 - 2 * t2 + t) * h * m[k] +
                     (-2 * t3 + 3 * t2) * ys[k + 1] + (t3 - t2) * h * m[k + 1];
    out[i] = static_cast<float>(std::min(1.0, std::max(0.0, v)));
  }
  // A running maximum removes tiny dips left by rounding, so the finished table never decreases.
  for (uint32_t j = 1; j < ZorviDngToneCurveArc3Default::kSamples; ++j) out[j] = std::max(out[j], out[j - 1]);
}

struct ToneTables {
  float forward[ZorviDngToneCurveArc3Default::kSamples];
  float inverse[ZorviDngToneCurveArc3Default::kSamples];
  ToneTables() {
    fill_monotone(false, forward);
    fill_monotone(true, inverse);
  }
};

// The static is built on the first call, and the language makes that initialisation happen once
// even when several threads arrive together.
const ToneTables& tone_tables() {
  static const ToneTables tables;
  return tables;
}

double lookup_1025(const float* table, double x) {
  const float s = static_cast<float>(x) * 1024.0f;
  // The value is limited before the cast because converting an out-of-range float to an integer is
  // undefined. The index then ends at 1023 so that i + 1 stays in the table: x = 1 gives i = 1023
  // and f = 1, the last sample.
  int32_t i = std::isfinite(s) ? static_cast<int32_t>(std::max(-1.0f, std::min(s, 1025.0f))) : 0;
  i = std::min(std::max(i, 0), 1023);
  const float f = s - static_cast<float>(i);
  return (1.0f - f) * table[i] + f * table[i + 1];
}

}  // namespace

const float* ZorviDngToneCurveArc3Default::forwardTable() { return tone_tables().forward; }
const float* ZorviDngToneCurveArc3Default::inverseTable() { return tone_tables().inverse; }

double ZorviDngToneCurveArc3Default::evaluate(double x) const { return lookup_1025(forwardTable(), x); }
double ZorviDngToneCurveArc3Default::evaluateInverse(double y) const {
  return lookup_1025(inverseTable(), y);
}

const ZorviDngToneCurveArc3Default& ZorviDngToneCurveArc3Default::GET() {
  static const ZorviDngToneCurveArc3Default curve;
  return curve;
}

// ---- Row kernels ----

namespace {

inline float pin01(float v) {
  // NaN becomes 0.
  return v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f;
}

// The table's interpolation of a value pinned to [0, 1].
inline float table_lookup(const ZorviDng1dTable& table, float x) {
  // Reads entry i + 1, so a table needs tableSize + 1 entries. With a size of 4096, x = 1 gives i
  // = 4095 and f = 1, hence entry 4096.
  const float s = static_cast<float>(table.tableSize) * pin01(x);
  uint32_t i = static_cast<uint32_t>(s);
  if (i >= table.tableSize) i = table.tableSize - 1;
  const float f = s - static_cast<float>(i);
  return (1.0f - f) * table.table[i] + f * table.table[i + 1];
}

struct Float3x4 {
  float m[3][4];
};

// Cells the source matrix lacks stay 0. The kernels convert once per call, so the pixel loops work
// in single precision throughout.
Float3x4 to_float(const ZorviDngMatrix& mx, uint32_t cols) {
  Float3x4 f{};
  for (uint32_t r = 0; r < 3 && r < mx.rows; ++r)
    for (uint32_t c = 0; c < cols && c < mx.cols; ++c) f.m[r][c] = static_cast<float>(mx.m[r][c]);
  return f;
}

}  // namespace

void DoBaselineABCtoRGB(const float* src, float* dst, uint32_t count, const ZorviDngVector& cameraWhite,
                        const ZorviDngMatrix& cameraToRGB) {
  const Float3x4 m = to_float(cameraToRGB, 3);
  const float w0 = static_cast<float>(cameraWhite.v[0]), w1 = static_cast<float>(cameraWhite.v[1]),
              w2 = static_cast<float>(cameraWhite.v[2]);
  for (uint32_t p = 0; p < count; ++p, src += 3, dst += 3) {
    // Limiting each channel to its value for white keeps blown highlights neutral. With a camera
    // white of (0.5, 1, 0.7), a saturated pixel (1, 1, 1) becomes the white itself instead of
    // taking on a tint.
    const float a = std::min(src[0], w0), b = std::min(src[1], w1), c = std::min(src[2], w2);
    const float r = m.m[0][0] * a + m.m[0][1] * b + m.m[0][2] * c;
    const float g = m.m[1][0] * a + m.m[1][1] * b + m.m[1][2] * c;
    const float bl = m.m[2][0] * a + m.m[2][1] * b + m.m[2][2] * c;
    dst[0] = pin01(r);
    dst[1] = pin01(g);
    dst[2] = pin01(bl);
  }
}

void DoBaselineABCDtoRGB(const float* src, float* dst, uint32_t count, const ZorviDngVector& cameraWhite,
                         const ZorviDngMatrix& cameraToRGB) {
  const Float3x4 m = to_float(cameraToRGB, 4);
  float w[4];
  // Reads four components, so cameraWhite must come from a four-plane camera.
  for (uint32_t k = 0; k < 4; ++k) w[k] = static_cast<float>(cameraWhite.v[k]);
  for (uint32_t p = 0; p < count; ++p, src += 4, dst += 3) {
    const float a = std::min(src[0], w[0]), b = std::min(src[1], w[1]), c = std::min(src[2], w[2]),
                d = std::min(src[3], w[3]);
    for (uint32_t r = 0; r < 3; ++r) {
      dst[r] = pin01(m.m[r][0] * a + m.m[r][1] * b + m.m[r][2] * c + m.m[r][3] * d);
    }
  }
}

// Count is a number of floats here, not of pixels, so callers pass three times the column count
// for RGB. Source and destination may be the same row.
void DoBaseline1DTable(const float* src, float* dst, uint32_t count, const ZorviDng1dTable& table) {
  for (uint32_t k = 0; k < count; ++k) dst[k] = table_lookup(table, src[k]);
}

namespace {

// Maps the extremes through the table and keeps the middle value's relative
// position between them.
inline void rgb_tone(float& hi, float& mid, float& lo, const ZorviDng1dTable& table) {
  const float hi2 = table_lookup(table, hi);
  const float lo2 = table_lookup(table, lo);
  // Needs hi > lo, which the caller's branches ensure. If 0.8, 0.5, 0.2 has its ends mapped to 0.9
  // and 0.3, the middle stays halfway and becomes 0.6. It is computed before hi and lo are
  // overwritten.
  mid = lo2 + (hi2 - lo2) * (mid - lo) / (hi - lo);
  hi = hi2;
  lo = lo2;
}

}  // namespace

void DoBaselineRGBTone(const float* src, float* dst, uint32_t count, const ZorviDng1dTable& table) {
  for (uint32_t p = 0; p < count; ++p, src += 3, dst += 3) {
    float r = src[0], g = src[1], b = src[2];
    // The comparisons sort the channels so that every rgb_tone call has a strictly larger first
    // than last argument. Equal channels, greys included, reach the plain lookups, where no
    // division takes place.
    if (r >= g) {
      if (g > b) {
        rgb_tone(r, g, b, table);
      } else if (b > r) {
        rgb_tone(b, r, g, table);
      } else if (b > g) {
        rgb_tone(r, b, g, table);
      } else {
        // r >= g == b.
        r = table_lookup(table, r);
        g = table_lookup(table, g);
        b = g;
      }
    } else {
      if (r >= b) {
        rgb_tone(g, r, b, table);
      } else if (b > g) {
        rgb_tone(b, g, r, table);
      } else {
        rgb_tone(g, b, r, table);
      }
    }
    dst[0] = r;
    dst[1] = g;
    dst[2] = b;
  }
}

void DoBaselineRGBtoRGB(const float* src, float* dst, uint32_t count, const ZorviDngMatrix& matrix) {
  const Float3x4 m = to_float(matrix, 3);
  for (uint32_t p = 0; p < count; ++p, src += 3, dst += 3) {
    // The pixel is copied to locals first, so the kernel also works in place.
    const float r = src[0], g = src[1], b = src[2];
    dst[0] = pin01(m.m[0][0] * r + m.m[0][1] * g + m.m[0][2] * b);
    dst[1] = pin01(m.m[1][0] * r + m.m[1][1] * g + m.m[1][2] * b);
    dst[2] = pin01(m.m[2][0] * r + m.m[2][1] * g + m.m[2][2] * b);
  }
}

// Uses just the first matrix row and writes one float per pixel, so dst advances by one while src
// advances by three.
void DoBaselineRGBtoGray(const float* src, float* dst, uint32_t count, const ZorviDngMatrix& matrix) {
  const Float3x4 m = to_float(matrix, 3);
  for (uint32_t p = 0; p < count; ++p, src += 3) {
    dst[p] = pin01(m.m[0][0] * src[0] + m.m[0][1] * src[1] + m.m[0][2] * src[2]);
  }
}

// ---- The renderer ----

ZorviDngRender::ZorviDngRender(const ZorviDngDecoder& d)
    : decoder(d),
      toneCurve(ZorviDngToneCurveArc3Default::GET()),
      finalSpace(ZorviDngSpace_sRGB::GET()) {}

void ZorviDngRender::prepareRender() {
  const ZorviDngImage* stage3 = decoder.stage3Image.get();
  if (stage3 == nullptr) Throw_dng_error(kDngErrBadFormat, nullptr, "ZorviDngRender: no stage-3 image");
  const uint32_t width = stage3->bounds.getWidth();
  srcPlanes = stage3->planes;
  // Only these plane counts have a conversion to RGB.
  if (srcPlanes != 1 && srcPlanes != 3 && srcPlanes != 4) {
    Throw_dng_error(kDngErrBadFormat, nullptr, "ZorviDngRender: unsupported plane count");
  }
  if (stage3->pixelType != kTagTypeShort && stage3->pixelType != kTagTypeFloat) {
    Throw_dng_error(kDngErrBadFormat, nullptr, "ZorviDngRender: unsupported pixel type");
  }

  const ZorviDngCameraProfile* profile = decoder.cameraProfile.get();
  if (decoder.colorChannels != 1) {
    ZorviDngColorSpec spec(decoder, profile);
    ZorviDngXYCoord white;
    // The caller's white comes first, then the file's neutral, then its white coordinates, then a
    // fixed default. Both coordinates must be positive because (0, 0) means unset.
    if (whiteXY.x > 0.0 && whiteXY.y > 0.0) {
      white = whiteXY;
    } else if (!decoder.cameraNeutral.isEmpty()) {
      white = spec.doNeutralToXY(decoder.cameraNeutral);
    } else if (decoder.cameraWhiteXY.x > 0.0 && decoder.cameraWhiteXY.y > 0.0) {
      white = decoder.cameraWhiteXY;
    } else {
      white = ZorviDngXYCoord(0.3324, 0.3474);
    }
    spec.setWhiteXY(white);
    renderWhite = spec.getWhiteXY();
    cameraWhite = spec.getCameraWhite();
    // Products apply from right to left: camera to PCS, then PCS to ProPhoto. The maps and curves
    // in performRender work on these values until rgbToFinal leaves that space.
    cameraToRGB = ZorviDngSpace_ProPhoto::GET().matrixFromPCS * spec.getCameraToPCS();
    // performRender picks its kernel by plane count, so a matrix of another width would combine
    // the wrong channels.
    if (cameraToRGB.getRows() != 3 || cameraToRGB.getCols() != srcPlanes) {
      Throw_dng_error(kDngErrBadFormat, nullptr, "ZorviDngRender: colour matrix does not fit the image");
    }
    if (profile != nullptr) {
      hueSatMap.adopt(profile->getHueSatMapForWhite(spec.getWhiteXY()));
      if (profile->lookTable.isValid()) lookTable.make(profile->lookTable);
      if (profile->hueSatMapEncoding != 0) {
        buildHueSatMapEncodingTable(profile->hueSatMapEncoding, hueSatMapEncodeTable, hueSatMapDecodeTable,
                                    false);
      }
      if (profile->lookTableEncoding != 0) {
        buildHueSatMapEncodingTable(profile->lookTableEncoding, lookTableEncodeTable, lookTableDecodeTable,
                                    false);
      }
    }
  } else if (srcPlanes != 1) {
    Throw_dng_error(kDngErrBadFormat, nullptr, "ZorviDngRender: monochrome image with colour planes");
  }

  const double gain = decoder.stage3Gain;
  // Exposure is in stops, and dividing by minus ln 2 subtracts log2(gain): a gain of 2 takes off
  // one stop. A gain of 0 makes e infinite, which the finiteness test below rejects.
  const double e = exposure + decoder.getTotalBaselineExposure(profile) + std::log(gain) / -0.6931471805599453;
  // Each positive stop halves the white point, so e = 1 gives 0.5 and doubles the ramp's gain when
  // black is 0. A negative e leaves it at 1 and darkens through the tone function instead.
  rampWhite = 1.0 / std::exp2(std::max(e, 0.0));
  rampBlack = shadows * decoder.shadowScale.getReal64() * gain * 0.001;
  // Black must stay below white or the ramp's slope would divide by zero or turn negative. At e =
  // 8 white is 0.0039, so a black of 0.005 is lowered to 99 percent of that.
  rampBlack = std::min(rampBlack, 0.99 * rampWhite);
  if (!std::isfinite(rampWhite) || !std::isfinite(rampBlack) || !std::isfinite(e)) {
    Throw_dng_error(kDngErrBadFormat, nullptr, "ZorviDngRender: exposure out of range");
  }
  exposureRamp.initialize(ZorviDngFunctionExposureRamp(rampWhite, rampBlack, rampBlack), false);
  const ZorviDngFunctionExposureTone tone(e);
  toneCurveTable.initialize(ZorviDng1dConcatenate(tone, toneCurve), false);
  rgbToFinal = finalSpace.matrixFromPCS * ZorviDngSpace_ProPhoto::GET().matrixToPCS;
  encodeGamma.initialize(finalSpace.getGammaFunction(), false);

  // Twelve bytes are three floats for one pixel. The widest row that passes is 357913941 pixels,
  // as one more would exceed 32 bits.
  if (!SafeUint32Mult(width, 12, &tempBufferBytes)) {
    Throw_dng_error(kDngErrOverflow, nullptr, "Arithmetic overflow computing buffer size.");
  }
  dstPlanes = 3;
}

namespace {

struct RenderRecord {
  ZorviDngDecoder* decoder;
  ZorviDngRender* render;
  ZorviDngImage* src;
  ZorviDngImage* dst;
  ZorviDngRect* area;
};

}  // namespace

void* ZorviDngRender::renderTask(void* record) {
  auto* r = static_cast<RenderRecord*>(record);
  r->render->performRender(r->decoder, r->src, r->dst, r->area);
  return nullptr;
}

ZorviDngImage* ZorviDngRender::doRender(ZorviDngDecoder* dec) {
  const ZorviDngImage* stage3 = decoder.stage3Image.get();
  if (stage3 == nullptr) Throw_dng_error(kDngErrBadFormat, nullptr, "ZorviDngRender: no stage-3 image");
  // The output starts at (0, 0) whatever the origin of stage 3; performRender adds that origin
  // back when it reads the source.
  const ZorviDngRect bounds(0, 0, static_cast<int32_t>(stage3->bounds.getHeight()),
                            static_cast<int32_t>(stage3->bounds.getWidth()));
  // Has to finish before the quadrants start, since they read the fields it sets.
  prepareRender();
  DngOwned<ZorviDngImage> dst;
  dst.make(bounds, 3u, static_cast<uint32_t>(kTagTypeByte));
  ZorviDngImage* src = dec->stage3Image.get();
  auto body = [&](const ZorviDngRect& quadrant) {
    ZorviDngRect area = quadrant;
    RenderRecord record{dec, this, src, dst.get(), &area};
    renderTask(&record);
  };
  run_quadrants(bounds, body);
  // Until this point the owner frees the image if something throws; from here on it belongs to the
  // caller.
  return dst.release();
}

void ZorviDngRender::performRender(ZorviDngDecoder* dec, ZorviDngImage* src, ZorviDngImage* dst,
                                   ZorviDngRect* area) {
  const uint32_t cols = area->getWidth();
  if (cols == 0 || area->getHeight() == 0) return;
  // Ten floats per column: four for camera planes, three for working RGB and three for the final
  // row. Widening to size_t first keeps the product from wrapping at 32 bits.
  DngBlock block(static_cast<size_t>(cols) * 10 * sizeof(float));
  float* camera = reinterpret_cast<float*>(block.data());
  float* work = camera + static_cast<size_t>(cols) * 4;
  float* final_row = work + static_cast<size_t>(cols) * 3;
  const ZorviDngPixelBuffer& sb = *src->buffer;
  const ZorviDngPixelBuffer& db = *dst->buffer;
  const uint32_t planes = srcPlanes;
  for (int32_t row = area->t; row < area->b; ++row) {
    if (dng_cancel_requested(*dec)) return;
    // A single plane goes straight to the start of the working row, where it is spread to three
    // channels below.
    float* in = planes == 1 ? work : camera;
    const int32_t srow = row + src->bounds.t, scol = area->l + src->bounds.l;
    if (sb.pixelType == kTagTypeFloat) {
      const float* s = static_cast<const float*>(sb.getPixel(srow, scol, 0));
      for (uint32_t c = 0; c < cols; ++c)
        for (uint32_t p = 0; p < planes; ++p) {
          in[c * planes + p] = pin01(s[static_cast<ptrdiff_t>(c) * sb.colStep + static_cast<ptrdiff_t>(p) * sb.planeStep]);
        }
    } else {
      // One row at a time, so the destination row step is 0; a column step of planes and a plane
      // step of 1 give interleaved pixels.
      DoCopyArea16_R32(static_cast<const uint16_t*>(sb.getPixel(srow, scol, 0)), in, 1, cols, planes,
                       sb.rowStep, sb.colStep, sb.planeStep, 0, static_cast<int32_t>(planes), 1, 65535);
    }
    if (planes == 1) {
      // Runs from the last column down because the three copies land at or beyond the value being
      // read. Going forward, column 0 would overwrite work[1] before column 1 had read it.
      for (uint32_t c = cols; c-- > 0;) work[3 * c] = work[3 * c + 1] = work[3 * c + 2] = work[c];
    } else {
      if (planes == 3) {
        DoBaselineABCtoRGB(camera, work, cols, cameraWhite, cameraToRGB);
      } else {
        DoBaselineABCDtoRGB(camera, work, cols, cameraWhite, cameraToRGB);
      }
      if (hueSatMap) {
        doBaselineHueSatMap(work, work, cols, *hueSatMap, hueSatMapEncodeTable.get(),
                            hueSatMapDecodeTable.get(), 3);
      }
    }
    // Exposure comes before the look table and the tone curve, so both see values already scaled
    // to the chosen white and black points.
    DoBaseline1DTable(work, work, cols * 3, exposureRamp);
    if (lookTable) {
      doBaselineHueSatMap(work, work, cols, *lookTable, lookTableEncodeTable.get(), lookTableDecodeTable.get(),
                          3);
    }
    DoBaselineRGBTone(work, work, cols, toneCurveTable);
    // The matrix needs linear values, so gamma follows it. A separate row receives the result, and
    // only that row is converted to bytes.
    DoBaselineRGBtoRGB(work, final_row, cols, rgbToFinal);
    DoBaseline1DTable(final_row, final_row, cols * 3, encodeGamma);
    DoCopyAreaR32_8(final_row, static_cast<uint8_t*>(db.getPixel(row, area->l, 0)), 1, cols, 3, 0, 3, 1,
                    db.rowStep, db.colStep, db.planeStep, 255);
  }
}

}  // namespace zv::dng
