#include "dng/dng_orientation.h"

namespace zv::dng {

namespace {

// Code to TIFF value; the inverse table is its mirror.
constexpr uint32_t kTiffOfCode[9] = {1, 6, 3, 8, 2, 7, 4, 5, 9};

// m = F * m with F mirroring coordinate `axis` over the unit interval
// (x' = 1 - x; the translation sits in the homogeneous column).
void flip_axis(ZorviDngMatrix& m, uint32_t size, uint32_t axis) {
  ZorviDngMatrix f;
  f.setIdentity(size);
  f.m[axis][axis] = -1.0;
  f.m[axis][size - 1] = 1.0;
  m = f * m;
}

// m = F * m with F exchanging the first two coordinates.
void swap_axes(ZorviDngMatrix& m, uint32_t size) {
  ZorviDngMatrix f;
  f.setIdentity(size);
  f.m[0][0] = f.m[1][1] = 0.0;
  f.m[0][1] = f.m[1][0] = 1.0;
  m = f * m;
}

bool forward_matrix(const ZorviDngOrientation& o, ZorviDngMatrix& m, uint32_t size,
                    bool horizontalFirstRow) {
  m.setIdentity(size);
  const uint32_t h = horizontalFirstRow ? 0 : 1;
  const uint32_t v = 1 - h;
  bool flipped = false;
  if (o.isFlipH()) {
    flip_axis(m, size, h);
    flipped = true;
  }
  if (o.isFlipV()) {
    flip_axis(m, size, v);
    flipped = true;
  }
  if (o.isFlipD()) {
    swap_axes(m, size);
    flipped = true;
  }
  return flipped;
}

}  // namespace

void ZorviDngOrientation::setTIFF(uint32_t tiffValue) {
  code = 0;
  for (uint32_t c = 0; c < 9; ++c) {
    if (kTiffOfCode[c] == tiffValue) code = c;
  }
}

uint32_t ZorviDngOrientation::getTIFF() const { return code >= 1 && code <= 8 ? kTiffOfCode[code] : 1; }

ZorviDngOrientation ZorviDngOrientation::operator-() const {
  uint32_t x = code;
  if ((x & 5) == 5) x ^= 2;
  return ZorviDngOrientation(((4 - x) & 3) | (x & 4));
}

ZorviDngOrientation ZorviDngOrientation::operator+(const ZorviDngOrientation& b) const {
  uint32_t x = code;
  const uint32_t y = b.code;
  if ((y & 4) != 0) x ^= (x & 1) != 0 ? 6 : 4;
  return ZorviDngOrientation(((x + y) & 3) | (x & 4));
}

bool ZorviDngOrientation::calcForwardMatrix3by3(ZorviDngMatrix& m, bool horizontalFirstRow) const {
  return forward_matrix(*this, m, 3, horizontalFirstRow);
}

bool ZorviDngOrientation::calcForwardMatrix4by4(ZorviDngMatrix& m, bool horizontalFirstRow) const {
  return forward_matrix(*this, m, 4, horizontalFirstRow);
}

}  // namespace zv::dng
