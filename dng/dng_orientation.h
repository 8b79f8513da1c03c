// ZorviDngOrientation: how the stored rows and columns of an image turn and
// mirror to show it upright. The code counts quarter turns in bits 0 and 1
// and marks a mirror image with bit 2; 8 means unknown. The TIFF Orientation
// values 1 to 9 convert to and from it.
#ifndef ZORVI_DNG_DNG_ORIENTATION_H_
#define ZORVI_DNG_DNG_ORIENTATION_H_

#include <cstdint>

#include "dng/dng_matrix.h"

namespace zv::dng {

class ZorviDngOrientation {
 public:
  ZorviDngOrientation() = default;
  explicit ZorviDngOrientation(uint32_t c) : code(c) {}

  // TIFF value 1..9 to its code; any other value gives code 0.
  void setTIFF(uint32_t tiffValue);
  // The TIFF value of the code; codes other than 1..8 give 1.
  uint32_t getTIFF() const;

  // Rows and columns swapped.
  bool isFlipD() const { return (code & 1) != 0; }
  bool isFlipH() const { return (code & 4) != 0 ? (code & 2) == 0 : (code & 2) != 0; }
  bool isFlipV() const { return ((code ^ (code >> 1)) & 1) != 0; }

  // The orientation that undoes this one.
  ZorviDngOrientation operator-() const;
  // This orientation followed by b.
  ZorviDngOrientation operator+(const ZorviDngOrientation& b) const;

  // The affine map of stored to displayed coordinates over the unit square,
  // in homogeneous coordinates (horizontal first when horizontalFirstRow);
  // true when any flip applies.
  bool calcForwardMatrix3by3(ZorviDngMatrix& m, bool horizontalFirstRow) const;
  bool calcForwardMatrix4by4(ZorviDngMatrix& m, bool horizontalFirstRow) const;

  bool operator==(const ZorviDngOrientation& o) const { return code == o.code; }
  bool operator!=(const ZorviDngOrientation& o) const { return code != o.code; }

  uint32_t code = 0;
};

}  // namespace zv::dng

#endif  // ZORVI_DNG_DNG_ORIENTATION_H_
