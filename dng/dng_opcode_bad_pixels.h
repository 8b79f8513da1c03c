// The bad-pixel opcodes of Bayer mosaic images: FixBadPixelsConstant
// repairs every pixel holding a marker value, FixBadPixelsList the pixels
// and rectangles the file lists. Both are filter opcodes on single-plane
// 16-bit images (others are refused with kDngErrBadFormat) and replace a bad
// pixel by an average of nearby pixels of its colour.
//
// Colour: with the opcode's BayerPhase p, s = row + column + p + (p >> 1)
// in whole-image coordinates. FixBadPixelsConstant takes odd s as green,
// FixBadPixelsList even s. Green pixels use the diagonal neighbours, red and
// blue ones only neighbours an even number of rows and columns away.
//
// Listed points and rectangles are in whole-image coordinates; in region
// decoding they are matched against the region image at its origin.
#ifndef ZORVI_DNG_DNG_OPCODE_BAD_PIXELS_H_
#define ZORVI_DNG_DNG_OPCODE_BAD_PIXELS_H_

#include <cstdint>

#include "dng/dng_geometry.h"
#include "dng/dng_memory.h"
#include "dng/dng_opcode.h"

namespace zv::dng {

class ZorviDngPixelBuffer;

class ZorviDngOpcodeFixBadPixelsConstant : public ZorviDngFilterOpcode {
 public:
  explicit ZorviDngOpcodeFixBadPixelsConstant(ZorviDngStream& stream);
  ZorviDngOpcodeFixBadPixelsConstant(uint32_t markerValue, uint32_t phase);
  // Copies src to dst, then writes into dst the repair of every src pixel
  // equal to the constant, from src neighbours that are not; a pixel without
  // such neighbours keeps the constant.
  void processArea(ZorviDngDecoder& decoder, ZorviDngImage* src, ZorviDngImage* dst) override;

  uint32_t constant = 0;  // compared as 16 bits
  uint32_t bayerPhase = 0;
};

// Listed bad points (v row, h column) and rectangles, sorted.
class ZorviDngBadPixelList {
 public:
  ZorviDngBadPixelList() = default;
  ~ZorviDngBadPixelList() { dropRectMask(); }
  ZorviDngBadPixelList(const ZorviDngBadPixelList&) = delete;
  ZorviDngBadPixelList& operator=(const ZorviDngBadPixelList&) = delete;

  void addPoint(const ZorviDngPoint& p) { badPoints.push_back(p); }
  void addRect(const ZorviDngRect& r) { badRects.push_back(r); }
  // Points by row then column, rectangles by t, l, b, r; ascending.
  void sort();
  static bool comparePoint(const ZorviDngPoint& a, const ZorviDngPoint& b);
  static bool compareRect(const ZorviDngRect& a, const ZorviDngRect& b);

  // p lies inside bounds, is not a listed point (the search is skipped for
  // index 0xFFFFFFFF) and lies in no listed rectangle.
  bool isPointValid(const ZorviDngPoint& p, const ZorviDngRect& bounds, uint32_t index) const;
  // No other listed point within `radius` rows and columns of point
  // `index`, and no listed rectangle meets the square of that radius around
  // it.
  bool isPointIsolated(uint32_t index, uint32_t radius) const;
  // Rectangle `index` grown by `radius` on every side meets no other listed
  // rectangle.
  bool isRectIsolated(uint32_t index, uint32_t radius) const;
  // Whether p lies in a listed rectangle.
  bool inBadRect(const ZorviDngPoint& p) const;
  // Listed points among rows top ... bottom and columns left ... right
  // (inclusive).
  uint32_t countPoints(int64_t top, int64_t left, int64_t bottom, int64_t right) const;

  // While a repair pass runs over `bounds`: a bit per pixel of bounds marking
  // the listed rectangles, so that the rectangle tests inside bounds take
  // constant time.
  void buildRectMask(const ZorviDngRect& bounds);
  void dropRectMask();

  DngList<ZorviDngPoint> badPoints;
  DngList<ZorviDngRect> badRects;

 private:
  bool maskHas(int32_t v, int32_t h) const;

  ZorviDngRect maskBounds_;
  DngBlock mask_;  // owned while a pass runs: rows of maskWords_ 64-bit words
  uint32_t maskWords_ = 0;
  bool hasMask_ = false;
};

class ZorviDngOpcodeFixBadPixelList : public ZorviDngFilterOpcode {
 public:
  explicit ZorviDngOpcodeFixBadPixelList(ZorviDngStream& stream);
  // Takes the points and rectangles of `list` (which is left empty) and
  // sorts them.
  ZorviDngOpcodeFixBadPixelList(ZorviDngBadPixelList& list, uint32_t phase);

  // Repairs the listed points, then the listed rectangles, in place in src
  // in sorted order (later repairs see earlier ones), then copies src to
  // dst. The clipped rectangles together may cover at most the image's
  // pixel count (kDngErrBadFormat otherwise).
  void processArea(ZorviDngDecoder& decoder, ZorviDngImage* src, ZorviDngImage* dst) override;

  // The repairs, on a buffer whose area is in whole-image coordinates.
  // A point at least 2 pixels inside the bounds with no listed point or
  // rectangle near: the average of the directions of least gradient.
  virtual void FixIsolatedPixel(ZorviDngPixelBuffer& buffer, ZorviDngPoint& point);
  // Any other point: the average of the first ring of same-colour
  // neighbours that holds a valid one.
  virtual void FixClusteredPixel(ZorviDngPixelBuffer& buffer, uint32_t index, const ZorviDngRect& imageBounds);
  // A bad column (row) at least 4 pixels from every edge of the image: the
  // directional average of a 9 x 9 window, limited by the neighbours.
  virtual void FixSingleColumn(ZorviDngPixelBuffer& buffer, const ZorviDngRect& badRect);
  virtual void FixSingleRow(ZorviDngPixelBuffer& buffer, const ZorviDngRect& badRect);
  // Every pixel of the rectangle: the average of the first set of
  // same-colour neighbours inside the bounds and outside the listed
  // rectangles.
  virtual void FixClusteredRect(ZorviDngPixelBuffer& buffer, const ZorviDngRect& badRect,
                                const ZorviDngRect& imageBounds);

  ZorviDngBadPixelList badPixels;
  uint32_t bayerPhase = 0;

 private:
  bool isGreen(int64_t row, int64_t col) const;
};

}  // namespace zv::dng

#endif  // ZORVI_DNG_DNG_OPCODE_BAD_PIXELS_H_
