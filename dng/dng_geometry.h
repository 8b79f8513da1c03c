// Integer rectangles and points, and the point of doubles, in which the DNG
// decoder states image bounds, areas, sizes and positions. Plain values.
#ifndef ZORVI_DNG_DNG_GEOMETRY_H_
#define ZORVI_DNG_DNG_GEOMETRY_H_

#include <cstdint>

namespace zv::dng {

// v: a row (or a height / row count); h: a column (or a width / column count).
struct ZorviDngPoint {
  int32_t v = 0;
  int32_t h = 0;

  ZorviDngPoint() = default;
  ZorviDngPoint(int32_t vv, int32_t hh) : v(vv), h(hh) {}
};

struct ZorviDngPointReal64 {
  double v = 0.0;
  double h = 0.0;

  ZorviDngPointReal64() = default;
  ZorviDngPointReal64(double vv, double hh) : v(vv), h(hh) {}
};

// Rows t (inclusive) to b (exclusive), columns l (inclusive) to r (exclusive).
struct ZorviDngRect {
  int32_t t = 0;
  int32_t l = 0;
  int32_t b = 0;
  int32_t r = 0;

  ZorviDngRect() = default;
  ZorviDngRect(int32_t tt, int32_t ll, int32_t bb, int32_t rr) : t(tt), l(ll), b(bb), r(rr) {}

  // b - t and r - l, 0 when negative; exact for any field values.
  uint32_t getHeight() const { return extent(t, b); }
  uint32_t getWidth() const { return extent(l, r); }
  bool isEmpty() const { return t >= b || l >= r; }

  bool operator==(const ZorviDngRect& other) const {
    return t == other.t && l == other.l && b == other.b && r == other.r;
  }
  bool operator!=(const ZorviDngRect& other) const { return !(*this == other); }

 private:
  static uint32_t extent(int32_t lo, int32_t hi) {
    const int64_t d = static_cast<int64_t>(hi) - lo;
    return d > 0 ? static_cast<uint32_t>(d) : 0u;
  }
};

// Intersection; an empty result is returned as four zeros.
ZorviDngRect operator&(const ZorviDngRect& a, const ZorviDngRect& b);

}  // namespace zv::dng

#endif  // ZORVI_DNG_DNG_GEOMETRY_H_
