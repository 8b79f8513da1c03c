// Small dense matrices and vectors of doubles (at most 4 x 4), with inline
// storage so that no operation allocates. Shape mismatches and singular
// matrices throw kDngErrMatrixMath; sizes outside 1..4 throw kDngErrUnknown.
#ifndef ZORVI_DNG_DNG_MATRIX_H_
#define ZORVI_DNG_DNG_MATRIX_H_

#include <cstdint>

namespace zv::dng {

constexpr uint32_t kDngMaxColorPlanes = 4;

class ZorviDngMatrix {
 public:
  ZorviDngMatrix() = default;
  // Zero-filled rows x cols.
  ZorviDngMatrix(uint32_t rows, uint32_t cols);
  virtual ~ZorviDngMatrix() {}

  uint32_t getRows() const { return rows; }
  uint32_t getCols() const { return cols; }
  bool isEmpty() const { return rows == 0 || cols == 0; }

  void clear();
  void setIdentity(uint32_t n);
  void doScale(double factor);
  // Each entry e becomes round(e * factor) * (1 / factor), halves away from
  // zero (NaN entries become 0, huge ones saturate).
  void doRound(double factor);
  // Like doRound, but each row's sum survives: the running difference between
  // the unrounded and rounded row sums is carried into the next entry.
  void doSafeRound(double factor);

  bool operator==(const ZorviDngMatrix& other) const;
  bool operator!=(const ZorviDngMatrix& other) const { return !(*this == other); }
  bool isDiagonal() const;
  bool isIdentity() const;
  double getMaxEntry() const;
  double getMinEntry() const;
  bool isAlmostEqual(const ZorviDngMatrix& other, double slop) const;
  bool isAlmostIdentity(double slop) const;
  // True when every used entry is finite.
  bool isFinite() const;

  uint32_t rows = 0;
  uint32_t cols = 0;
  double m[4][4] = {};  // row-major; only rows x cols are meaningful
};

class ZorviDngMatrix3x3 : public ZorviDngMatrix {
 public:
  ZorviDngMatrix3x3();
  ZorviDngMatrix3x3(double a00, double a01, double a02, double a10, double a11, double a12,
                    double a20, double a21, double a22);
  ZorviDngMatrix3x3(double d0, double d1, double d2);
  // Throws kDngErrMatrixMath unless other is exactly 3 x 3.
  explicit ZorviDngMatrix3x3(const ZorviDngMatrix& other);
};

class ZorviDngMatrix4x3 : public ZorviDngMatrix {
 public:
  ZorviDngMatrix4x3();
  ZorviDngMatrix4x3(double a00, double a01, double a02, double a10, double a11, double a12,
                    double a20, double a21, double a22, double a30, double a31, double a32);
  explicit ZorviDngMatrix4x3(const ZorviDngMatrix& other);
};

class ZorviDngMatrix4x4 : public ZorviDngMatrix {
 public:
  ZorviDngMatrix4x4();
  ZorviDngMatrix4x4(double a00, double a01, double a02, double a03, double a10, double a11,
                    double a12, double a13, double a20, double a21, double a22, double a23,
                    double a30, double a31, double a32, double a33);
  ZorviDngMatrix4x4(double d0, double d1, double d2, double d3);
  // A 4 x 4 is copied; a 3 x 3 goes to the upper left with (3, 3) = 1.
  explicit ZorviDngMatrix4x4(const ZorviDngMatrix& other);
};

class ZorviDngVector {
 public:
  ZorviDngVector() = default;
  explicit ZorviDngVector(uint32_t count);
  virtual ~ZorviDngVector() {}

  uint32_t getCount() const { return count; }
  bool isEmpty() const { return count == 0; }

  void clear();
  // n entries, all 1.0.
  void setIdentity(uint32_t n);
  bool operator==(const ZorviDngVector& other) const;
  bool operator!=(const ZorviDngVector& other) const { return !(*this == other); }
  double getMaxEntry() const;
  double getMinEntry() const;
  void doScale(double factor);
  void doRound(double factor);
  bool isFinite() const;
  ZorviDngMatrix convertDiagonalMatrix() const;
  ZorviDngMatrix convertColumnMatrix() const;

  uint32_t count = 0;
  double v[4] = {};
};

class ZorviDngVector3 : public ZorviDngVector {
 public:
  ZorviDngVector3();
  ZorviDngVector3(double a0, double a1, double a2);
  explicit ZorviDngVector3(const ZorviDngVector& other);
};

class ZorviDngVector4 : public ZorviDngVector {
 public:
  ZorviDngVector4();
  ZorviDngVector4(double a0, double a1, double a2, double a3);
  explicit ZorviDngVector4(const ZorviDngVector& other);
};

// A CIE 1931 chromaticity.
struct ZorviDngXYCoord {
  double x = 0.0;
  double y = 0.0;

  ZorviDngXYCoord() = default;
  ZorviDngXYCoord(double xx, double yy) : x(xx), y(yy) {}
};

ZorviDngMatrix operator*(const ZorviDngMatrix& a, const ZorviDngMatrix& b);
ZorviDngVector operator*(const ZorviDngMatrix& m, const ZorviDngVector& x);
ZorviDngMatrix operator*(double s, const ZorviDngMatrix& m);
ZorviDngVector operator*(double s, const ZorviDngVector& x);
ZorviDngMatrix operator+(const ZorviDngMatrix& a, const ZorviDngMatrix& b);
ZorviDngVector operator-(const ZorviDngVector& a, const ZorviDngVector& b);
ZorviDngMatrix Transpose(const ZorviDngMatrix& a);
double doDot(const ZorviDngVector& a, const ZorviDngVector& b);
double getDistance(const ZorviDngVector& a, const ZorviDngVector& b);

// Inverse of a square matrix (cofactors for 3 x 3, Gauss-Jordan for 2 x 2
// and 4 x 4), or the left pseudo-inverse (A^T A)^-1 A^T of a non-square one.
// Throws kDngErrMatrixMath for fewer than 2 rows or columns, a singular
// matrix, or non-finite entries in the matrix or its inverse.
ZorviDngMatrix Invert(const ZorviDngMatrix& a);
// When a is not square and hint is a.cols x a.rows: Invert(hint * a) * hint.
// Otherwise Invert(a).
ZorviDngMatrix Invert(const ZorviDngMatrix& a, const ZorviDngMatrix& hint);

}  // namespace zv::dng

#endif  // ZORVI_DNG_DNG_MATRIX_H_
