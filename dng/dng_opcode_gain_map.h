// The GainMap opcode: the samples of an area are multiplied by a gain that
// is bilinearly interpolated, at each pixel centre, from a regular grid laid
// over the image in image-relative coordinates (0 at the top and left edges
// of the decoder's imageBounds, 1 at the bottom and right). In place, on the
// four quadrant threads; 16-bit images only.
#ifndef ZORVI_DNG_DNG_OPCODE_GAIN_MAP_H_
#define ZORVI_DNG_DNG_OPCODE_GAIN_MAP_H_

#include <cstdint>

#include "dng/dng_geometry.h"
#include "dng/dng_memory.h"
#include "dng/dng_opcode.h"

namespace zv::dng {

// Log tag of the gain map's parameter errors.
inline constexpr const char kGainMapLogTag[] = "Dng gain map";

class ZorviDngGainMap {
 public:
  // An empty grid (all gains 0) of that shape; points below 1, spacings not
  // positive and finite or no planes are refused like a read grid.
  ZorviDngGainMap(const ZorviDngPoint& points, const ZorviDngPointReal64& spacing,
                  const ZorviDngPointReal64& origin, uint32_t planes);
  ZorviDngGainMap(const ZorviDngGainMap& other);
  ZorviDngGainMap& operator=(const ZorviDngGainMap&) = delete;

  // Reads a grid (points, spacings, origins, planes, gains) and checks it:
  // a grid of one row (column) has row (column) spacing 1 and origin 0;
  // fewer than one point on a side, a spacing that is not a positive finite
  // number, an origin that is not finite or no planes are refused
  // ("getStream error" under kGainMapLogTag, then kDngErrBadFormat). When
  // the grid's size differs from gridBytes (the bytes its opcode's
  // parameters leave for it), the opcode's size error is raised before the
  // gains are allocated.
  static ZorviDngGainMap* getStream(ZorviDngStream& stream, uint64_t gridBytes = UINT64_MAX);

  const ZorviDngPoint& getPoints() const { return mapPoints; }
  // Gain of grid row i, column j, plane k.
  float entry(uint32_t i, uint32_t j, uint32_t k) const {
    return gainValues()[static_cast<size_t>(i) * rowStep + static_cast<size_t>(j) * mapPlanes + k];
  }
  const float* gainValues() const { return reinterpret_cast<const float*>(gains.data()); }
  float* gainValues() { return reinterpret_cast<float*>(gains.data()); }

  ZorviDngPoint mapPoints;           // v grid rows, h grid columns
  ZorviDngPointReal64 mapSpacing;    // relative to the image height and width
  ZorviDngPointReal64 mapOrigin;     // of grid point (0, 0), relative
  uint32_t mapPlanes = 1;
  uint32_t rowStep = 0;              // floats per grid row
  DngBlock gains;                    // owned: floats, planes innermost
  uint32_t gainsSize = 0;            // bytes of gains
};

// Walks one image row of one gain plane from left to right. Within a grid
// cell the gain grows by a step per column from the cell's first column (or
// from where the walk began), so a row's gains depend on where its walk
// starts: every walk over a row starts at the left of the opcode's area.
class ZorviDngGainMapInterpolator {
 public:
  ZorviDngGainMapInterpolator(const ZorviDngGainMap& gainMap, const ZorviDngRect& bounds, int32_t row,
                              int32_t startColumn, uint32_t gainPlane);

  // The gain at the current column.
  float gain() const { return value + valueStep * stepsSinceReset; }
  // One column to the right.
  void step() {
    ++column;
    if (column >= resetColumn) {
      ResetColumn();
    } else {
      stepsSinceReset += 1.0f;
    }
  }
  // Steps to column `target` (not left of the current one): the state is
  // the one single steps would reach.
  void advanceTo(int32_t target);
  // Recomputes the gain at the current column and the column at which the
  // next grid cell starts.
  void ResetColumn();
  // The row-interpolated gain of grid column j.
  float InterpolateEntry(uint32_t gridColumn) const;

  const ZorviDngGainMap* map;  // borrowed
  ZorviDngPointReal64 imageScale;
  ZorviDngPointReal64 imageOffset;
  int32_t column;
  uint32_t plane;
  uint32_t rowIndex1 = 0;
  uint32_t rowIndex2 = 0;
  float rowFraction = 0.0f;
  int32_t resetColumn = 0;
  float value = 0.0f;
  float valueStep = 0.0f;
  float stepsSinceReset = 0.0f;
};

class ZorviDngOpcodeGainMap : public ZorviDngInplaceOpcode {
 public:
  explicit ZorviDngOpcodeGainMap(ZorviDngStream& stream);
  // Takes a grid made by dng_new.
  ZorviDngOpcodeGainMap(const ZorviDngAreaSpec& spec, ZorviDngGainMap* grid);

  // Refuses images other than 16-bit ones; answers 11.
  uint32_t getBufferPixelType(uint32_t imagePixelType) override;
  // Nothing when the decoder's imageBounds are empty (no grid position is
  // defined).
  void processArea(ZorviDngDecoder& decoder, ZorviDngImage* image, ZorviDngRect* area) override;
  // The part of the rectangle the opcode changes.
  ZorviDngRect getModifiedBounds(const ZorviDngRect& imageBounds) override;

  ZorviDngAreaSpec areaSpec;
  DngOwned<ZorviDngGainMap> gainMap;
};

}  // namespace zv::dng

#endif  // ZORVI_DNG_DNG_OPCODE_GAIN_MAP_H_
