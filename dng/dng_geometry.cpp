/*
 * Intersects half-open rectangles through their inner edges, so two that merely share a border
 * count as disjoint.
 */
#include "dng/dng_geometry.h"

#include <algorithm>

namespace zv::dng {

ZorviDngRect operator&(const ZorviDngRect& a, const ZorviDngRect& b) {
  ZorviDngRect x(std::max(a.t, b.t), std::max(a.l, b.l), std::min(a.b, b.b), std::min(a.r, b.r));
  if (x.isEmpty()) return ZorviDngRect();
  return x;
}

}  // namespace zv::dng
