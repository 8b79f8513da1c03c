/*
 * Builds a camera profile from parsed tag information, checks and normalizes its matrices, and
 * applies its hue/saturation maps to pixels. parse copies the plain fields, passes the matrices
 * through their setters, then reads the maps and the tone curve from the stream at recorded
 * offsets. For a given white point the two calibration maps are blended into one new map. The
 * pixel kernel takes such a map, plus an optional pair of encoding tables, and works in hue,
 * saturation and value. Map entries share one memory layout, which the setter, the blend and the
 * kernel all depend on.
 */
#include "dng/dng_camera_profile.h"

#include <cmath>
#include <cstring>

#include "dng/dng_color_space.h"
#include "dng/dng_color_spec.h"
#include "dng/dng_errors.h"
#include "dng/dng_shared.h"
#include "dng/dng_tag_readers.h"

namespace zv::dng {

namespace {

constexpr uint32_t kEncodingTableSize = 4096;
constexpr uint32_t kEncodingSRGB = 1;
// The kernel measures hue from 0 to 6 while map shifts are in degrees, so a shift of 60 moves the
// hue by 1.
constexpr float kDegreesToHueUnits = 0.016666668f;  // 6 / 360

[[noreturn]] void map_error() { Throw_dng_error(kDngErrUnknown); }

// Reinterprets the bits instead of converting the number: 0x3F800000 becomes 1.0. Copying the
// bytes avoids breaking the aliasing rules.
float bits_to_float(uint32_t bits) {
  float f;
  std::memcpy(&f, &bits, sizeof f);
  return f;
}

// Limits to [0, 1]; NaN gives 0.
float pin01(float x) { return x > 0.0f ? (x < 1.0f ? x : 1.0f) : 0.0f; }

// trunc(x) limited to 0 .. last; NaN gives 0.
uint32_t cell_index(float x, uint32_t last) {
  if (!(x > 0.0f)) return 0;
  if (x >= static_cast<float>(last)) return last;
  return static_cast<uint32_t>(x);
}

// One of the profile's three maps, when the info recorded its data: the
// count must be the map's floats with or without the zero-saturation column
// (the dimensions may have changed after the data tag was checked), and the
// floats must lie in the stream before the map is sized.
void read_profile_map(ZorviDngStream& s, bool bigEndian, uint64_t offset, uint32_t count, uint32_t hues,
                      uint32_t sats, uint32_t vals, ZorviDngHueSatMap& map) {
  // No recorded data is not an error; the map is left as it was.
  if (offset == 0 || count == 0) return;
  // Floats in one saturation column. With 90 hues, 30 saturations and 1 value this is 270, so a
  // count of 8100 is a full map and 7830 is one without its first column.
  const uint64_t perSat = static_cast<uint64_t>(hues) * 3u * vals;
  const bool skipSat0 = sats >= 1 && count == perSat * (sats - 1u);
  // A count that fits neither form drops the map silently, and the rest of the profile is still
  // read. Zero saturations or values end here too, as count is not 0.
  if (!skipSat0 && count != perSat * sats) return;
  DngByteOrderGuard order(s);
  s.mBigEndian = bigEndian;
  s.mPosition = offset;
  s.checkReadable(static_cast<uint64_t>(count) * 4u);
  ZorviDngCameraProfile::readHueSatMap(s, map, hues, sats, vals, skipSat0);
}

}  // namespace

// ---- hue/saturation map ---------------------------------------------------------

ZorviDngHueSatMap::ZorviDngHueSatMap(const ZorviDngHueSatMap& other) { *this = other; }

ZorviDngHueSatMap& ZorviDngHueSatMap::operator=(const ZorviDngHueSatMap& other) {
  // Needed because the release below would otherwise free the very data about to be copied.
  if (this == &other) return *this;
  deltas.release();
  if (other.deltas.data() != nullptr) {
    deltas.allocate(other.deltasBytes);
    std::memcpy(deltas.data(), other.deltas.data(), other.deltasBytes);
  }
  hueDivisions = other.hueDivisions;
  satDivisions = other.satDivisions;
  valDivisions = other.valDivisions;
  hueStep = other.hueStep;
  valStep = other.valStep;
  deltasBytes = other.deltasBytes;
  return *this;
}

void ZorviDngHueSatMap::setDivisions(uint32_t hue, uint32_t sat, uint32_t val) {
  if (val == 0) val = 1;
  // An unchanged size keeps the buffer with its old deltas; only a new size gives a zeroed map.
  if (hue == hueDivisions && sat == satDivisions && val == valDivisions) return;
  const uint64_t bytes = static_cast<uint64_t>(hue) * sat * val * sizeof(HSBModify);
  if (bytes > UINT32_MAX) Throw_dng_error(kDngErrOverflow);
  deltas.release();
  // Stays 0 until the new buffer is allocated and cleared. If allocating throws, entry and isValid
  // see no data behind the new dimensions.
  deltasBytes = 0;
  hueDivisions = hue;
  satDivisions = sat;
  valDivisions = val;
  // Saturation varies fastest, then hue, then value. With 90 hues and 30 saturations, hue 2,
  // saturation 5, value 1 is at 2700 + 60 + 5 = 2765.
  hueStep = sat;
  valStep = hue * sat;
  deltas.allocate(static_cast<size_t>(bytes));
  std::memset(deltas.data(), 0, static_cast<size_t>(bytes));
  deltasBytes = static_cast<uint32_t>(bytes);
}

// Bounds check and address for getDelta and setDeltaKnownWriteable. The kernel bypasses it and
// must keep its own indices in range.
ZorviDngHueSatMap::HSBModify* ZorviDngHueSatMap::entry(uint32_t hue, uint32_t sat, uint32_t val) const {
  if (hue >= hueDivisions || sat >= satDivisions || val >= valDivisions || deltas.data() == nullptr ||
      deltasBytes == 0) {
    map_error();
  }
  HSBModify* d = reinterpret_cast<HSBModify*>(deltas.data());
  return d + static_cast<size_t>(val) * valStep + static_cast<size_t>(hue) * hueStep + sat;
}

void ZorviDngHueSatMap::getDelta(uint32_t hue, uint32_t sat, uint32_t val, HSBModify& out) const {
  out = *entry(hue, sat, val);
}

void ZorviDngHueSatMap::setDeltaKnownWriteable(uint32_t hue, uint32_t sat, uint32_t val,
                                               const HSBModify& m) {
  HSBModify* e = entry(hue, sat, val);
  *e = m;
  // Column 0 holds a value scale of 1 whatever was passed in, so the map does not change the
  // brightness of a pixel with zero saturation.
  if (sat == 0) {
    if (e->valScale != 1.0f) e->valScale = 1.0f;
  } else if (sat == 1) {
    // A column 0 entry still zeroed by setDivisions has a value scale of 0, which marks it as
    // unwritten. It then takes the hue shift and saturation scale of column 1: {10, 1.2, 0.9}
    // there puts {10, 1.2, 1} here.
    HSBModify* zero = entry(hue, 0, val);
    if (zero->valScale != 1.0f) *zero = HSBModify{m.hueShift, m.satScale, 1.0f};
  }
}

// Two saturation columns are the minimum because the kernel always reads a column and its
// right-hand neighbour.
bool ZorviDngHueSatMap::isValid() const {
  return hueDivisions >= 1 && satDivisions >= 2 && valDivisions >= 1 && deltas.data() != nullptr &&
         deltasBytes != 0;
}

// weight1 is the share of map1. The result is a new map that the caller owns.
ZorviDngHueSatMap* ZorviDngHueSatMap::interpolate(const ZorviDngHueSatMap& map1,
                                                  const ZorviDngHueSatMap& map2, double weight1) {
  // At either end only the map in use must be valid; the other may be empty or have different
  // dimensions.
  if (weight1 >= 1.0) {
    if (!map1.isValid()) map_error();
    return dng_new<ZorviDngHueSatMap>(map1);
  }
  if (weight1 <= 0.0) {
    if (!map2.isValid()) map_error();
    return dng_new<ZorviDngHueSatMap>(map2);
  }
  // The blend pairs floats by position, which has meaning only when both maps have the same
  // dimensions.
  if (!map1.isValid() || !map2.isValid() || map1.hueDivisions != map2.hueDivisions ||
      map1.satDivisions != map2.satDivisions || map1.valDivisions != map2.valDivisions) {
    map_error();
  }
  ZorviDngHueSatMap* r = dng_new<ZorviDngHueSatMap>(map1);
  const float w = static_cast<float>(weight1);
  const size_t floats = map1.deltasBytes / sizeof(float);
  const float* a = reinterpret_cast<const float*>(map1.deltas.data());
  const float* b = reinterpret_cast<const float*>(map2.deltas.data());
  float* out = reinterpret_cast<float*>(r->deltas.data());
  // With weight1 = 0.25, a = 1.2 and b = 1.0 this gives 0.75 + 0.3 = 1.05. Hue shifts are mixed as
  // plain numbers, without wrapping at 360 degrees.
  for (size_t i = 0; i < floats; ++i) out[i] = (1.0f - w) * b[i] + w * a[i];
  return r;
}

// ---- camera profile -------------------------------------------------------------

ZorviDngCameraProfile::ZorviDngCameraProfile() {
  toneCurve.push_back(ZorviDngPointReal64(0.0, 0.0));
  toneCurve.push_back(ZorviDngPointReal64(1.0, 1.0));
}

// Entries are stored by value, then hue, then saturation, three floats each. The caller sets the
// stream's position and byte order beforehand.
void ZorviDngCameraProfile::readHueSatMap(ZorviDngStream& s, ZorviDngHueSatMap& map,
                                          uint32_t hueDivisions, uint32_t satDivisions,
                                          uint32_t valDivisions, bool skipSat0) {
  map.setDivisions(hueDivisions, satDivisions, valDivisions);
  // Taken from the map and not from the argument, because setDivisions turns 0 value divisions
  // into 1.
  const uint32_t vals = map.valDivisions;
  for (uint32_t v = 0; v < vals; ++v) {
    for (uint32_t h = 0; h < hueDivisions; ++h) {
      // A skipped column 0 needs no separate pass: writing column 1 fills it in.
      for (uint32_t sat = skipSat0 ? 1 : 0; sat < satDivisions; ++sat) {
        ZorviDngHueSatMap::HSBModify m;
        m.hueShift = bits_to_float(s.get_ZMFLOAT());
        m.satScale = bits_to_float(s.get_ZMFLOAT());
        m.valScale = bits_to_float(s.get_ZMFLOAT());
        map.setDeltaKnownWriteable(h, sat, v, m);
      }
    }
  }
}

// Expects info to be complete, with offsets that refer to s. An exception part way through leaves
// the fields set so far in place.
void ZorviDngCameraProfile::parse(ZorviDngStream& s, ZorviDngCameraProfileInfo& info) {
  uniqueCameraModel = info.uniqueCameraModel;
  // An empty name in the file keeps the name the profile already has.
  if (!info.profileName.empty()) name = info.profileName;
  profileCopyright = info.profileCopyright;
  embedPolicy = info.embedPolicy;
  calibrationIlluminant1 = info.calibrationIlluminant1;
  clearFingerprint();

  setColorMatrix1(info.colorMatrix1);
  if (!info.forwardMatrix1.isEmpty()) setForwardMatrix1(info.forwardMatrix1);
  if (!info.reductionMatrix1.isEmpty()) setReductionMatrix1(info.reductionMatrix1);
  // The second illuminant and its forward and reduction matrices count only together with a second
  // color matrix; without one they are ignored.
  if (!info.colorMatrix2.isEmpty()) {
    calibrationIlluminant2 = info.calibrationIlluminant2;
    setColorMatrix2(info.colorMatrix2);
    if (!info.forwardMatrix2.isEmpty()) setForwardMatrix2(info.forwardMatrix2);
    if (!info.reductionMatrix2.isEmpty()) setReductionMatrix2(info.reductionMatrix2);
  }
  calibrationSignature = info.profileCalibrationSignature;

  // Both calibration maps use the same dimensions, which getHueSatMapForWhite needs in order to
  // blend them. The look table has its own.
  read_profile_map(s, info.bigEndian, info.hueSatDeltas1Offset, info.hueSatDeltas1Count, info.profileHues,
                   info.profileSats, info.profileVals, hueSatDeltas1);
  read_profile_map(s, info.bigEndian, info.hueSatDeltas2Offset, info.hueSatDeltas2Count, info.profileHues,
                   info.profileSats, info.profileVals, hueSatDeltas2);
  read_profile_map(s, info.bigEndian, info.lookTableOffset, info.lookTableCount, info.lookTableHues,
                   info.lookTableSats, info.lookTableVals, lookTable);
  // The maps are written directly and not through a setter, so the fingerprint has to be cleared
  // here.
  clearFingerprint();

  // Without a curve in the file the profile keeps its straight default.
  const uint32_t values = info.toneCurveCount;
  // Points are pairs of h and v, so an odd count cannot be a curve and leaves the default.
  if (values != 0 && values % 2 == 0) {
    if (values >= kMaxToneCurveValues) {
      Throw_dng_error(kDngErrUnknown, nullptr, "Too many tone curve points");
    }
    DngByteOrderGuard order(s);
    s.mBigEndian = info.bigEndian;
    s.mPosition = info.toneCurveOffset;
    // Checked before the resize, so the count is tested against the stream before it sizes the
    // curve.
    s.checkReadable(static_cast<uint64_t>(values) * 4u);
    toneCurve.resize(values / 2);
    for (ZorviDngPointReal64& p : toneCurve) {
      p.h = bits_to_float(s.get_ZMFLOAT());
      p.v = bits_to_float(s.get_ZMFLOAT());
    }
    clearFingerprint();
  }

  hueSatMapEncoding = info.hueSatMapEncoding;
  lookTableEncoding = info.lookTableEncoding;
  baselineExposureOffset.setReal64(info.baselineExposureOffset.getReal64(), 100);
  defaultBlackRender = info.defaultBlackRender;
  clearFingerprint();
}

// Rows are camera channels and columns the three XYZ components; a single-channel camera does not
// count as having a color matrix.
bool ZorviDngCameraProfile::hasColorMatrix1() const {
  return colorMatrix1.getCols() == 3 && colorMatrix1.getRows() >= 2;
}

bool ZorviDngCameraProfile::hasColorMatrix2() const {
  return colorMatrix2.getCols() == 3 && colorMatrix2.getRows() == colorMatrix1.getRows();
}

// A single channel needs no matrices and passes at once. Otherwise the first color matrix is
// required, the others may be absent, and those present must match the channel count.
bool ZorviDngCameraProfile::isValid(uint32_t channels) const {
  if (channels == 1) return true;
  const auto shaped = [](const ZorviDngMatrix& m, uint32_t rows, uint32_t cols) {
    return m.getRows() == rows && m.getCols() == cols;
  };
  const auto none = [](const ZorviDngMatrix& m) { return m.getRows() == 0 && m.getCols() == 0; };
  if (!shaped(colorMatrix1, channels, 3)) return false;
  if (!none(colorMatrix2) && !shaped(colorMatrix2, channels, 3)) return false;
  for (const ZorviDngMatrix* f : {&forwardMatrix1, &forwardMatrix2}) {
    if (none(*f)) continue;
    if (!shaped(*f, 3, channels) || !validForwardMatrix(*f)) return false;
  }
  for (const ZorviDngMatrix* r : {&reductionMatrix1, &reductionMatrix2}) {
    if (!none(*r) && !shaped(*r, 3, channels)) return false;
  }
  // The inverses are thrown away; the calls only test whether each color matrix can be inverted,
  // with its reduction matrix when there is one. A ZorviDngException from them means it cannot.
  try {
    if (reductionMatrix1.isEmpty()) {
      Invert(colorMatrix1);
    } else {
      Invert(colorMatrix1, reductionMatrix1);
    }
    if (!colorMatrix2.isEmpty()) {
      if (reductionMatrix2.isEmpty()) {
        Invert(colorMatrix2);
      } else {
        Invert(colorMatrix2, reductionMatrix2);
      }
    }
  } catch (const ZorviDngException&) {
    return false;
  }
  return true;
}

// Temperatures in kelvin for EXIF light source codes, such as 21 (D65) giving 6500. The 0 for
// other codes means unknown, and getHueSatMapForWhite tests for it.
double ZorviDngCameraProfile::convertIlluminantToTemperature(uint32_t code) {
  switch (code) {
    case 1: case 4: case 9: case 18: case 20: return 5500.0;
    case 2: case 14: return 4150.0;
    case 3: case 17: return 2850.0;
    case 10: case 19: case 21: return 6500.0;
    case 11: case 22: return 7500.0;
    case 12: return 6400.0;
    case 13: return 5050.0;
    case 15: return 3525.0;
    case 16: return 2925.0;
    case 23: return 5000.0;
    case 24: return 3200.0;
    default: return 0.0;
  }
}

// Scales the matrix in place so that the largest channel response to the connection space white is
// 1: a maximum of 0.8 multiplies it by 1.25. A maximum within 1% of 1, or not positive, leaves the
// scale alone, and rounding follows either way.
void ZorviDngCameraProfile::normalizeColorMatrix(ZorviDngMatrix& m) {
  if (m.isEmpty()) return;
  const ZorviDngVector c = m * PCStoXYZ();
  const double maxEntry = c.getMaxEntry();
  if (maxEntry > 0.0 && (maxEntry < 0.99 || maxEntry > 1.01)) m = (1.0 / maxEntry) * m;
  m.doRound(10000);
}

void ZorviDngCameraProfile::normalizeForwardMatrix(ZorviDngMatrix& m) {
  if (m.isEmpty()) return;
  ZorviDngVector ones;
  ones.setIdentity(m.getCols());
  const ZorviDngVector c = m * ones;
  // Divides each row by its sum and multiplies it by the matching white component w, so equal
  // camera values map to white. A row summing to 0.5 is scaled by 2w.
  m = PCStoXYZ().convertDiagonalMatrix() * Invert(c.convertDiagonalMatrix()) * m;
}

// Tests that equal camera values land within 0.01 of white in each component. An empty matrix
// passes because forward matrices are optional.
bool ZorviDngCameraProfile::validForwardMatrix(const ZorviDngMatrix& m) {
  if (m.isEmpty()) return true;
  ZorviDngVector ones;
  ones.setIdentity(m.getCols());
  const ZorviDngVector c = m * ones;
  const ZorviDngVector3 white = PCStoXYZ();
  if (c.getCount() != 3) return false;
  for (uint32_t i = 0; i < 3; ++i) {
    // The negated comparison also rejects NaN, which a plain test for greater than 0.01 would let
    // through.
    if (!(std::fabs(c.v[i] - white.v[i]) <= 0.01)) return false;
  }
  return true;
}

// Returns a new map that the caller owns, or null when the first map is missing or invalid.
ZorviDngHueSatMap* ZorviDngCameraProfile::getHueSatMapForWhite(const ZorviDngXYCoord& white) const {
  if (!hueSatDeltas1.isValid()) return nullptr;
  if (!hueSatDeltas2.isValid()) return dng_new<ZorviDngHueSatMap>(hueSatDeltas1);
  const double t1 = convertIlluminantToTemperature(calibrationIlluminant1);
  const double t2 = convertIlluminantToTemperature(calibrationIlluminant2);
  // Without two different known temperatures there is nothing to interpolate between, and the
  // division below could be by zero, so the first map is used alone.
  if (t1 <= 0.0 || t2 <= 0.0 || t1 == t2) return dng_new<ZorviDngHueSatMap>(hueSatDeltas1);
  ZorviDngTemperature temperature;
  temperature.set_xy_coord(white);
  const double t = temperature.temperature;
  const double tLow = t1 < t2 ? t1 : t2, tHigh = t1 < t2 ? t2 : t1;
  double g;
  if (t <= tLow) {
    g = 1.0;
  } else if (t >= tHigh) {
    g = 0.0;
  } else {
    // Linear in 1/T, giving the weight of the cooler end. Between 2850 and 6500, a white at 4000
    // gives about 0.49, while a blend linear in T would give about 0.68.
    g = (1.0 / t - 1.0 / tHigh) / (1.0 / tLow - 1.0 / tHigh);
  }
  // g belongs to the lower temperature, but interpolate expects the weight of map 1, so it is
  // flipped when map 1 is the higher one.
  if (t1 > t2) g = 1.0 - g;
  return ZorviDngHueSatMap::interpolate(hueSatDeltas1, hueSatDeltas2, g);
}

void ZorviDngCameraProfile::setColorMatrix1(const ZorviDngMatrix& m) {
  colorMatrix1 = m;
  normalizeColorMatrix(colorMatrix1);
  clearFingerprint();
}

void ZorviDngCameraProfile::setColorMatrix2(const ZorviDngMatrix& m) {
  colorMatrix2 = m;
  normalizeColorMatrix(colorMatrix2);
  clearFingerprint();
}

// Rounds but does not rescale; a matrix that misses white is stored as given and turned down later
// by isValid.
void ZorviDngCameraProfile::setForwardMatrix1(const ZorviDngMatrix& m) {
  forwardMatrix1 = m;
  forwardMatrix1.doRound(10000);
  clearFingerprint();
}

void ZorviDngCameraProfile::setForwardMatrix2(const ZorviDngMatrix& m) {
  forwardMatrix2 = m;
  forwardMatrix2.doRound(10000);
  clearFingerprint();
}

void ZorviDngCameraProfile::setReductionMatrix1(const ZorviDngMatrix& m) {
  reductionMatrix1 = m;
  reductionMatrix1.doRound(10000);
  clearFingerprint();
}

void ZorviDngCameraProfile::setReductionMatrix2(const ZorviDngMatrix& m) {
  reductionMatrix2 = m;
  reductionMatrix2.doRound(10000);
  clearFingerprint();
}

// ---- encoding tables and the map kernel --------------------------------------------

void buildHueSatMapEncodingTable(uint32_t encoding, DngOwned<ZorviDng1dTable>& encodeTable,
                                 DngOwned<ZorviDng1dTable>& decodeTable, bool subSample) {
  // Both are emptied first, so any other encoding leaves two null tables, which the kernel takes
  // as no encoding.
  encodeTable.reset();
  decodeTable.reset();
  if (encoding != kEncodingSRGB) return;
  const ZorviDng1dFunction& srgb = ZorviDngFunctionGammaEncode_sRGB::GET();
  encodeTable.make(kEncodingTableSize).initialize(srgb, subSample);
  // May be a local object, since the table keeps samples and no reference to the function.
  const ZorviDng1dInverse inverse(srgb);
  decodeTable.make(kEncodingTableSize).initialize(inverse, subSample);
}

// Pixels are three floats at the start of each pixelStep. src and dst may be the same buffer,
// because a pixel is read in full before it is written. An invalid map writes nothing to dst.
void doBaselineHueSatMap(const float* src, float* dst, uint32_t count, const ZorviDngHueSatMap& map,
                         const ZorviDng1dTable* encodeTable, const ZorviDng1dTable* decodeTable,
                         uint32_t pixelStep) {
  if (!map.isValid()) return;
  using HSBModify = ZorviDngHueSatMap::HSBModify;
  const HSBModify* deltas = map.getDeltas();
  const uint32_t hueDivisions = map.hueDivisions;
  const uint32_t satDivisions = map.satDivisions;
  const uint32_t valDivisions = map.valDivisions;
  // Hue is a circle, so all divisions are intervals: 90 divisions give 15 per hue unit. Saturation
  // and value have two ends, hence one interval fewer below.
  const float hScale = hueDivisions < 2 ? 0.0f : static_cast<float>(hueDivisions) * (1.0f / 6.0f);
  const float sScale = static_cast<float>(satDivisions - 1);
  const float vScale = static_cast<float>(valDivisions - 1);
  const uint32_t hueStep = map.hueStep;
  const uint32_t valStep = map.valStep;
  // Both tables or neither: encoding without decoding would leave the value on the wrong scale.
  const bool tables = encodeTable != nullptr && decodeTable != nullptr && encodeTable->table != nullptr &&
                      decodeTable->table != nullptr;

  for (uint32_t i = 0; i < count; ++i) {
    const float* in = src + static_cast<size_t>(i) * pixelStep;
    float* out = dst + static_cast<size_t>(i) * pixelStep;
    const float r = in[0], g = in[1], b = in[2];

    const float v = r > g ? (r > b ? r : b) : (g > b ? g : b);
    const float lo = r < g ? (r < b ? r : b) : (g < b ? g : b);
    const float delta = v - lo;
    float h = 0.0f, s = 0.0f;
    if (delta > 0.0f) {
      if (v == r) {
        // Red is at 0, green at 2 and blue at 4. For (0.8, 0.4, 0.2), delta is 0.6, h is 0.333 and
        // s is 0.75; hues between blue and red come out negative and are moved up by 6.
        h = (g - b) / delta;
        if (h < 0.0f) h += 6.0f;
      } else if (v == g) {
        h = (b - r) / delta + 2.0f;
      } else {
        h = (r - g) / delta + 4.0f;
      }
      s = delta / v;
    }

    const float hs = h * hScale;
    const uint32_t h0 = cell_index(hs, hueDivisions - 1);
    // Past the last hue the neighbour is the first. With 90 divisions a position of 89.7 mixes
    // entries 89 and 0.
    const uint32_t h1 = h0 + 1 < hueDivisions ? h0 + 1 : 0;
    const float hf = hs - static_cast<float>(h0);
    const float ss = s * sScale;
    // Stops one column short so that s0 + 1 exists. With 30 columns and s = 1 the position is 29,
    // s0 is 28 and sf is 1.
    const uint32_t s0 = cell_index(ss, satDivisions - 2);
    const float sf = ss - static_cast<float>(s0);

    float hueShift, satScale, valScale, vc = v;
    // With a single value division the map depends on hue and saturation only, so four entries are
    // mixed.
    if (valDivisions < 2) {
      const HSBModify& a = deltas[h0 * hueStep + s0];
      const HSBModify& c = deltas[h1 * hueStep + s0];
      const HSBModify& a1 = deltas[h0 * hueStep + s0 + 1];
      const HSBModify& c1 = deltas[h1 * hueStep + s0 + 1];
      const float hf0 = 1.0f - hf;
      const float hue0 = a.hueShift * hf0 + c.hueShift * hf;
      const float sat0 = a.satScale * hf0 + c.satScale * hf;
      const float val0 = a.valScale * hf0 + c.valScale * hf;
      const float hue1 = a1.hueShift * hf0 + c1.hueShift * hf;
      const float sat1 = a1.satScale * hf0 + c1.satScale * hf;
      const float val1 = a1.valScale * hf0 + c1.valScale * hf;
      const float sf0 = 1.0f - sf;
      hueShift = hue0 * sf0 + hue1 * sf;
      satScale = sat0 * sf0 + sat1 * sf;
      valScale = val0 * sf0 + val1 * sf;
    } else {
      // Both the lookup and the later value scaling use the encoded value, which is why it must be
      // decoded afterwards.
      if (tables) vc = pin01(encodeTable->interpolate(pin01(v)));
      const float vs = vc * vScale;
      const uint32_t w0 = cell_index(vs, valDivisions - 2);
      const float wf = vs - static_cast<float>(w0);
      const HSBModify* p00 = deltas + static_cast<size_t>(w0) * valStep + h0 * hueStep + s0;
      const HSBModify* p01 = deltas + static_cast<size_t>(w0) * valStep + h1 * hueStep + s0;
      // The same hue and saturation one value level up; w0 stops at valDivisions - 2 so that this
      // level exists.
      const HSBModify* p10 = p00 + valStep;
      const HSBModify* p11 = p01 + valStep;
      const float hf0 = 1.0f - hf, wf0 = 1.0f - wf, sf0 = 1.0f - sf;
      // Hue first, then value, then saturation.
      const auto blend = [&](float HSBModify::*f) {
        const float low0 = p00[0].*f * hf0 + p01[0].*f * hf;
        const float high0 = p10[0].*f * hf0 + p11[0].*f * hf;
        const float low1 = p00[1].*f * hf0 + p01[1].*f * hf;
        const float high1 = p10[1].*f * hf0 + p11[1].*f * hf;
        const float sat0 = low0 * wf0 + high0 * wf;
        const float sat1 = low1 * wf0 + high1 * wf;
        return sat0 * sf0 + sat1 * sf;
      };
      hueShift = blend(&HSBModify::hueShift);
      satScale = blend(&HSBModify::satScale);
      valScale = blend(&HSBModify::valScale);
    }

    // A map without value divisions never encoded the value, so it is not
    // decoded either.
    float vNew = pin01(vc * valScale);
    if (valDivisions >= 2 && tables) vNew = decodeTable->interpolate(vNew);
    float sNew = s * satScale;
    // Limits saturation to 1 and turns NaN into 0. Negative results pass and end in the grey
    // branch.
    if (!(sNew < 1.0f)) sNew = sNew == sNew ? 1.0f : 0.0f;

    if (sNew > 0.0f) {
      // One correction by 6 is enough for shifts of less than a full turn: h = 5.5 with 60 degrees
      // gives 6.5, then 0.5.
      float hNew = h + hueShift * kDegreesToHueUnits;
      if (hNew < 0.0f) {
        hNew += 6.0f;
      } else if (hNew >= 6.0f) {
        hNew -= 6.0f;
      }
      // A hue still outside one turn (a huge or NaN shift) leaves the pixel.
      if (!(hNew >= 0.0f && hNew < 6.0f)) {
        out[0] = r, out[1] = g, out[2] = b;
        continue;
      }
      // The whole part picks which channels are highest and lowest; p is the lowest, q falls and t
      // rises across the sector. Hue 0.333, saturation 0.75 and value 0.8 give sector 0, t = 0.4
      // and p = 0.2, the color (0.8, 0.4, 0.2) again.
      const int sector = static_cast<int>(hNew);
      const float f = hNew - static_cast<float>(sector);
      const float p = (1.0f - sNew) * vNew;
      const float q = (1.0f - sNew * f) * vNew;
      const float t = (1.0f - sNew * (1.0f - f)) * vNew;
      switch (sector) {
        case 0: out[0] = vNew, out[1] = t, out[2] = p; break;
        case 1: out[0] = q, out[1] = vNew, out[2] = p; break;
        case 2: out[0] = p, out[1] = vNew, out[2] = t; break;
        case 3: out[0] = p, out[1] = q, out[2] = vNew; break;
        case 4: out[0] = t, out[1] = p, out[2] = vNew; break;
        default: out[0] = vNew, out[1] = p, out[2] = q; break;
      }
    } else {
      // Without saturation the hue has no effect, so all three channels take the new value.
      out[0] = out[1] = out[2] = vNew;
    }
  }
}

}  // namespace zv::dng
