/*
 * Applies the gain grid of an opcode to the 16-bit samples of an area. getStream reads and checks
 * the grid, comparing its size with the opcode's byte count before the gains are allocated;
 * processing then only reads it. processArea takes one row of one plane at a time: the samples go
 * into a float row, are multiplied while an interpolator walks along it, are limited to 1 and go
 * back into the image. An interpolator settles its two grid rows when built and afterwards only
 * moves right, recomputing value and step where a grid cell ends.
 */
#include "dng/dng_opcode_gain_map.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "dng/dng_area_copy.h"
#include "dng/dng_decoder.h"
#include "dng/dng_errors.h"
#include "dng/dng_image.h"
#include "dng/dng_opcode_area.h"
#include "dng/dng_safe_math.h"
#include "dng/dng_stream.h"
#include "dng/dng_tag_types.h"
#include "platform/android_log.h"

namespace zv::dng {

namespace {

constexpr const char kOpcodeDetail[] = "ZorviDngOpcodeGainMap::ZorviDngOpcodeGainMap";
// Bytes of a grid before its gains: points, spacings, origins and planes.
constexpr uint64_t kGridHeaderBytes = 4 + 4 + 8 * 4 + 4;

bool usable_spacing(double s) { return s > 0.0 && std::isfinite(s); }

// Runs in getStream before the size arithmetic and again in the constructor. Point counts arrive
// as unsigned 32-bit numbers cast to signed, so a count of 2^31 or more shows up negative and is
// refused by the same test as 0.
void check_grid(const ZorviDngPoint& points, const ZorviDngPointReal64& spacing,
                const ZorviDngPointReal64& origin, uint32_t planes) {
  if (points.v < 1 || points.h < 1 || !usable_spacing(spacing.v) || !usable_spacing(spacing.h) ||
      !std::isfinite(origin.v) || !std::isfinite(origin.h) || planes == 0) {
    __android_log_print(ANDROID_LOG_ERROR, kGainMapLogTag, "getStream error");
    Throw_dng_error(kDngErrBadFormat, nullptr, "ZorviDngGainMap::getStream");
  }
}

[[noreturn]] void size_error() {
  __android_log_print(ANDROID_LOG_ERROR, kGainMapLogTag, "ZorviDngOpcodeGainMap error");
  Throw_dng_error(kDngErrBadFormat, nullptr, kOpcodeDetail);
}

[[noreturn]] void empty_map(const char* what) {
  __android_log_print(ANDROID_LOG_ERROR, kGainMapLogTag, "%s", what);
  Throw_dng_error(kDngErrUnknown, nullptr, "Empty gain map");
}

// ceil(x) as a column, saturating.
int32_t ceil_column(double x) { return saturate_i32(std::ceil(x)); }

// t = sample * gain, t < 1 ? t : 1 (NaN gives 1), for `width` columns of
// unit pitch from the interpolator's column: a grid cell at a time, its
// gains value + valueStep * steps with the steps counted as whole numbers
// (what stepping column by column adds up to).
void apply_gains(ZorviDngGainMapInterpolator& interp, float* row, uint32_t width) {
  uint32_t k = 0;
  while (true) {
    // The run ends where the walk would reset: with column 10 and resetColumn 14 it covers columns
    // 10 to 13. The maximum with column + 1 keeps a run at one column or more even if resetColumn
    // is not right of the current column, so the loop cannot stall.
    const int64_t next = std::max<int64_t>(static_cast<int64_t>(interp.column) + 1, interp.resetColumn);
    const uint32_t n = static_cast<uint32_t>(std::min<int64_t>(next - interp.column, width - k));
    const float value = interp.value, step = interp.valueStep, steps = interp.stepsSinceReset;
    float* r = row + k;
    for (uint32_t i = 0; i < n; ++i) {
      const float t = r[i] * (value + step * (steps + static_cast<float>(i)));
      r[i] = t < 1.0f ? t : 1.0f;
    }
    k += n;
    // Left before advancing, so no cell beyond the row is computed. Past this line n was not cut
    // short by width, and the advance lands exactly on a reset.
    if (k >= width) return;
    interp.advanceTo(interp.column + static_cast<int32_t>(n));
  }
}

}  // namespace

// ---- grid ---------------------------------------------------------------------------

ZorviDngGainMap::ZorviDngGainMap(const ZorviDngPoint& points, const ZorviDngPointReal64& spacing,
                                 const ZorviDngPointReal64& origin, uint32_t planes)
    : mapPoints(points), mapSpacing(spacing), mapOrigin(origin), mapPlanes(planes) {
  check_grid(points, spacing, origin, planes);
  // The row product fits in 64 bits. The count can wrap only when row exceeds 32 bits, and the
  // first half of the test refuses that, so a wrapped count is never accepted; the second half
  // keeps count * 4 within 32 bits.
  const uint64_t row = static_cast<uint64_t>(points.h) * planes;
  const uint64_t count = row * static_cast<uint64_t>(points.v);
  if (row > UINT32_MAX || count > UINT32_MAX / 4) {
    Throw_dng_error(kDngErrBadFormat, nullptr, "ZorviDngGainMap::ZorviDngGainMap");
  }
  rowStep = static_cast<uint32_t>(row);
  gainsSize = static_cast<uint32_t>(count * 4);
  gains.allocate(gainsSize);
  std::memset(gains.data(), 0, gainsSize);
}

ZorviDngGainMap::ZorviDngGainMap(const ZorviDngGainMap& other)
    : mapPoints(other.mapPoints),
      mapSpacing(other.mapSpacing),
      mapOrigin(other.mapOrigin),
      mapPlanes(other.mapPlanes),
      rowStep(other.rowStep),
      gainsSize(other.gainsSize) {
  gains.allocate(gainsSize);
  if (gainsSize != 0) std::memcpy(gains.data(), other.gains.data(), gainsSize);
}

ZorviDngGainMap* ZorviDngGainMap::getStream(ZorviDngStream& stream, uint64_t gridBytes) {
  ZorviDngPoint points;
  points.v = static_cast<int32_t>(stream.get_ZMUINT32());
  points.h = static_cast<int32_t>(stream.get_ZMUINT32());
  ZorviDngPointReal64 spacing, origin;
  spacing.v = stream.get_ZMDOUBLE();
  spacing.h = stream.get_ZMDOUBLE();
  origin.v = stream.get_ZMDOUBLE();
  origin.h = stream.get_ZMDOUBLE();
  const uint32_t planes = stream.get_ZMUINT32();
  // Replaced before check_grid, so a one-row grid passes whatever spacing and origin the file
  // gives. They do not affect the gains, as there is only row 0 to choose.
  if (points.v == 1) {
    spacing.v = 1.0;
    origin.v = 0.0;
  }
  if (points.h == 1) {
    spacing.h = 1.0;
    origin.h = 0.0;
  }
  check_grid(points, spacing, origin, planes);
  // Below 2^62 * 2^32 / 2^62: the product of the three is compared in two
  // steps so that it cannot wrap.
  const uint64_t cells = static_cast<uint64_t>(points.v) * static_cast<uint64_t>(points.h);
  // The most gains a grid can have with its byte count, header included, still fitting in 32 bits.
  const uint64_t maxGains = (UINT32_MAX - kGridHeaderBytes) / 4;
  const bool fits = cells <= maxGains / planes;
  // A grid of 2 x 3 points and 1 plane needs 44 + 4 * 6 = 68 bytes. The product is formed only
  // when fits holds; the default UINT64_MAX turns the comparison off.
  if (gridBytes != UINT64_MAX && (!fits || kGridHeaderBytes + 4 * cells * planes != gridBytes)) size_error();
  if (fits) stream.checkReadable(4 * cells * planes);
  DngOwned<ZorviDngGainMap> map;
  map.adopt(dng_new<ZorviDngGainMap>(points, spacing, origin, planes));
  float* g = map->gainValues();
  const uint32_t n = map->gainsSize / 4;
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t bits = stream.get_ZMFLOAT();
    std::memcpy(&g[i], &bits, sizeof bits);
  }
  return map.release();
}

// ---- interpolator ---------------------------------------------------------------------

ZorviDngGainMapInterpolator::ZorviDngGainMapInterpolator(const ZorviDngGainMap& gainMap,
                                                         const ZorviDngRect& bounds, int32_t row,
                                                         int32_t startColumn, uint32_t gainPlane)
    : map(&gainMap),
      imageScale(1.0 / bounds.getHeight(), 1.0 / bounds.getWidth()),
      imageOffset(0.5 - bounds.t, 0.5 - bounds.l),
      column(startColumn),
      plane(gainPlane) {
  // The row centre as a position in grid rows. With bounds 8 rows high from 0, origin 0 and
  // spacing 0.25, row 4 gives 4.5 / 8 / 0.25 = 2.25: grid rows 2 and 3 with fraction 0.25. Up to
  // the first grid row the defaults stay, both indices 0.
  const double y = ((imageOffset.v + row) * imageScale.v - map->mapOrigin.v) / map->mapSpacing.v;
  if (y > 0.0) {
    const int32_t rows = map->getPoints().v;
    if (rows < 1) empty_map("(fMap.getPoints().v < 1) error");
    // At or past the last grid row both indices name it. In the other branch floor(y) is therefore
    // at most rows - 2, and rowIndex2 stays inside the grid.
    if (y >= rows - 1) {
      rowIndex1 = rowIndex2 = static_cast<uint32_t>(rows - 1);
    } else {
      const double i = std::floor(y);
      rowIndex1 = static_cast<uint32_t>(i);
      rowIndex2 = rowIndex1 + 1;
      rowFraction = static_cast<float>(y - i);
    }
  }
  // Last, because it interpolates between the grid rows chosen above.
  ResetColumn();
}

float ZorviDngGainMapInterpolator::InterpolateEntry(uint32_t gridColumn) const {
  return rowFraction * map->entry(rowIndex2, gridColumn, plane) +
         (1.0f - rowFraction) * map->entry(rowIndex1, gridColumn, plane);
}

void ZorviDngGainMapInterpolator::advanceTo(int32_t target) {
  while (column < target) {
    // After a reset the next one comes at the first column to the right
    // that reaches resetColumn.
    const int64_t next = std::max<int64_t>(static_cast<int64_t>(column) + 1, resetColumn);
    if (next > target) {
      // Whole steps add exactly in float while below 2^24.
      stepsSinceReset += static_cast<float>(target - column);
      column = target;
      return;
    }
    column = static_cast<int32_t>(next);
    ResetColumn();
  }
}

// Evaluates the gain afresh from the column's position, so rounding in one cell's steps is not
// carried into the next. Columns outside the grid take the gain of its nearest edge column with a
// step of 0.
void ZorviDngGainMapInterpolator::ResetColumn() {
  const ZorviDngGainMap& m = *map;
  const double x = ((imageOffset.h + column) * imageScale.h - m.mapOrigin.h) / m.mapSpacing.h;
  if (x <= 0.0) {
    value = InterpolateEntry(0);
    valueStep = 0.0f;
    // The position formula solved for x = 0: with a width of 100 from column 0 and origin 0.1 that
    // is 10 - 0.5 = 9.5, so column 10.
    resetColumn = ceil_column(m.mapOrigin.h / imageScale.h - imageOffset.h);
  } else {
    const int32_t cols = m.getPoints().h;
    if (cols < 1) empty_map("(fMap.getPoints().h < 1) error");
    if (x >= cols - 1) {
      value = InterpolateEntry(static_cast<uint32_t>(cols - 1));
      valueStep = 0.0f;
      resetColumn = INT32_MAX;
    } else {
      const double j = std::floor(x);
      const uint32_t jj = static_cast<uint32_t>(j);
      const double a = InterpolateEntry(jj), b = InterpolateEntry(jj + 1);
      value = static_cast<float>(a + (x - j) * (b - a));
      // One column moves imageScale.h / mapSpacing.h cells. With a width of 100, spacing 0.25 and
      // gains going from 1 to 2, the step is 0.01 * 1 / 0.25 = 0.04, and a cell lasts 25 columns.
      valueStep = static_cast<float>(imageScale.h * (b - a) / m.mapSpacing.h);
      resetColumn = ceil_column((m.mapOrigin.h + m.mapSpacing.h * (j + 1)) / imageScale.h - imageOffset.h);
    }
  }
  stepsSinceReset = 0.0f;
}

// ---- opcode -----------------------------------------------------------------------------

ZorviDngOpcodeGainMap::ZorviDngOpcodeGainMap(ZorviDngStream& stream)
    : ZorviDngInplaceOpcode(kOpcodeGainMap, stream) {
  const uint32_t bytes = read_param_bytes(stream);
  const uint64_t start = stream.mPosition;
  areaSpec.getData(stream);
  // 32 of the bytes belong to the area specification. With fewer, UINT64_MAX - 1 is passed: no
  // grid has that size, so the size error follows, whereas UINT64_MAX would switch the check off.
  gainMap.adopt(ZorviDngGainMap::getStream(stream, bytes >= 32 ? bytes - 32u : UINT64_MAX - 1));
  if (stream.mPosition != start + bytes) size_error();
}

ZorviDngOpcodeGainMap::ZorviDngOpcodeGainMap(const ZorviDngAreaSpec& spec, ZorviDngGainMap* grid)
    : ZorviDngInplaceOpcode(kOpcodeGainMap, kOpcodeBuiltVersion, 0), areaSpec(spec) {
  gainMap.adopt(grid);
}

uint32_t ZorviDngOpcodeGainMap::getBufferPixelType(uint32_t imagePixelType) {
  if (imagePixelType != kTagTypeShort) opcode_error("ZorviDngOpcodeGainMap::processArea");
  return kTagTypeFloat;
}

ZorviDngRect ZorviDngOpcodeGainMap::getModifiedBounds(const ZorviDngRect& imageBounds) {
  return areaSpec.getOverlap(imageBounds);
}

void ZorviDngOpcodeGainMap::processArea(ZorviDngDecoder& decoder, ZorviDngImage* image, ZorviDngRect* area) {
  const ZorviDngRect o = opcode_overlap(decoder, areaSpec, area);
  if (!gainMap) {
    __android_log_print(ANDROID_LOG_ERROR, kGainMapLogTag, "ZorviDngOpcodeGainMap::processArea : mGainMap is NULL");
    opcode_error("ZorviDngOpcodeGainMap::processArea : mGainMap is NULL");
  }
  // The interpolator divides by the image's height and width, so empty bounds must leave here.
  if (o.isEmpty() || decoder.imageBounds.isEmpty()) return;
  require_sample_type(*image, false, "ZorviDngOpcodeGainMap::processArea");
  const ZorviDngGainMap& map = *gainMap;
  // The overlap and the interpolator use whole-image coordinates; subtracting this origin gives
  // the buffer's own.
  const ZorviDngPoint origin = region_origin(decoder);
  const ZorviDngPixelBuffer& buf = *image->buffer;
  const int32_t walkStart = areaSpec.getOverlap(offset_rect(image->bounds, origin.v, origin.h)).l;
  const uint32_t width = o.getWidth();
  const uint32_t pitch = areaSpec.colPitch;
  // Limited by width so that a pitch too large for int32 survives the cast below; whenever an
  // advance takes place it equals the pitch.
  const uint32_t stepColumns = width < pitch ? width : pitch;
  DngBlock rowBlock(static_cast<size_t>(width) * sizeof(float));
  float* row = reinterpret_cast<float*>(rowBlock.data());
  const uint32_t planeEnd = areaSpec.planeEnd(buf.planes);
  // Rows outer and planes inner (each row and plane is independent), so that
  // a row's planes are read while they are in cache.
  for (int64_t y = o.t; y < o.b; y += areaSpec.rowPitch) {
    for (uint32_t p = areaSpec.plane; p < planeEnd; ++p) {
      // Image planes beyond the map's last plane reuse that one: a map of 1 plane serves planes 0,
      // 1 and 2 alike. mapPlanes is at least 1, so the subtraction cannot wrap.
      const uint32_t gainPlane = p < map.mapPlanes - 1 ? p : map.mapPlanes - 1;
      uint16_t* samples = static_cast<uint16_t*>(
          buf.getPixel(static_cast<int32_t>(y - origin.v), static_cast<int32_t>(o.l - static_cast<int64_t>(origin.h)), p));
      DoCopyArea16_R32(samples, row, 1, width, 1, buf.rowStep, buf.colStep, buf.planeStep, static_cast<int32_t>(width),
                       1, 1, 65535);
      // The walk starts where a walk over the whole image would, so that
      // quadrants give the gains of one pass.
      ZorviDngGainMapInterpolator interp(map, decoder.imageBounds, static_cast<int32_t>(y), walkStart, gainPlane);
      interp.advanceTo(o.l);
      if (pitch == 1) {
        apply_gains(interp, row, width);
      } else {
        for (uint32_t k = 0; k < width; k += pitch) {
          const float t = row[k] * interp.gain();
          row[k] = t < 1.0f ? t : 1.0f;
          // The walk past the last processed column is skipped: nothing reads it.
          if (static_cast<uint64_t>(k) + pitch >= width) break;
          interp.advanceTo(interp.column + static_cast<int32_t>(stepColumns));
        }
      }
      DoCopyAreaR32_16(row, samples, 1, width, 1, static_cast<int32_t>(width), 1, 1, buf.rowStep, buf.colStep,
                       buf.planeStep, 65535);
    }
  }
}

}  // namespace zv::dng
