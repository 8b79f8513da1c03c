/*
 * Implements arithmetic on small matrices and vectors kept in fixed 4 x 4 or 4-entry arrays:
 * construction, comparison, rounding, products and inversion. The sized constructors check the
 * dimensions, and later loops run over the stored dimensions rather than the whole array, so
 * entries outside them carry no meaning. Members such as doScale and doRound change the object in
 * place, while the free operators, Transpose and Invert build a new result and leave their
 * operands alone. Invert ties the pieces together: it screens its input, sends square matrices to
 * one of two solvers, and reduces other shapes to a square problem through Transpose and the
 * matrix product.
 */
#include "dng/dng_matrix.h"

#include <cmath>

#include "dng/dng_errors.h"
#include "dng/dng_safe_math.h"

namespace zv::dng {

namespace {

// Keeps each dimension within the inline arrays. Zero is refused too, so an empty object comes
// from the default constructor or clear(), not from a sized constructor.
void require_size(uint32_t n) {
  if (n < 1 || n > kDngMaxColorPlanes) Throw_dng_error(kDngErrUnknown);
}

[[noreturn]] void matrix_error() { Throw_dng_error(kDngErrMatrixMath); }

// Largest (or smallest) of rows x cols entries stored with `stride`; 0.0
// when there are none.
double extreme_entry(const double* e, uint32_t stride, uint32_t rows, uint32_t cols, bool largest) {
  // Without this exit, e[0] would be returned for an empty matrix or vector, although that entry
  // is not in use.
  if (rows == 0 || cols == 0) return 0.0;
  double x = e[0];
  for (uint32_t i = 0; i < rows; ++i) {
    for (uint32_t j = 0; j < cols; ++j) {
      const double y = e[i * stride + j];
      if (largest ? y > x : y < x) x = y;
    }
  }
  return x;
}

// With factor 10000, 0.12346 scales to 1234.6, rounds to 1235 and comes back as about 0.1235.
double round_scaled(double e, double factor) {
  return static_cast<double>(round_i64(e * factor)) * (1.0 / factor);
}

}  // namespace

ZorviDngMatrix::ZorviDngMatrix(uint32_t r, uint32_t c) {
  require_size(r);
  require_size(c);
  rows = r;
  cols = c;
}

// Only the dimensions are reset; old entries stay in m. Resizing must therefore go through a
// freshly built matrix, as setIdentity does, and not by raising rows and cols.
void ZorviDngMatrix::clear() { rows = cols = 0; }

// Assigning a new zero-filled matrix wipes earlier entries, so only the diagonal is left to set. A
// bad n throws before the assignment, leaving the object unchanged.
void ZorviDngMatrix::setIdentity(uint32_t n) {
  *this = ZorviDngMatrix(n, n);
  for (uint32_t i = 0; i < n; ++i) m[i][i] = 1.0;
}

void ZorviDngMatrix::doScale(double factor) {
  for (uint32_t i = 0; i < rows; ++i)
    for (uint32_t j = 0; j < cols; ++j) m[i][j] *= factor;
}

void ZorviDngMatrix::doRound(double factor) {
  for (uint32_t i = 0; i < rows; ++i)
    for (uint32_t j = 0; j < cols; ++j) m[i][j] = round_scaled(m[i][j], factor);
}

// Both totals restart with each row, and each entry is rounded from what the row still owes. With
// factor 1, the row 0.4, 0.4, 0.2 gives running sums 0.4, 0.8, 1.0 and becomes 0, 1, 0, which
// still sums to 1; rounding each entry alone would give 0, 0, 0.
void ZorviDngMatrix::doSafeRound(double factor) {
  const double inverse = 1.0 / factor;
  for (uint32_t i = 0; i < rows; ++i) {
    double unrounded = 0.0;
    int64_t rounded = 0;
    for (uint32_t j = 0; j < cols; ++j) {
      unrounded += m[i][j] * factor;
      const int64_t r = round_i64(unrounded - static_cast<double>(rounded));
      rounded += r;
      m[i][j] = static_cast<double>(r) * inverse;
    }
  }
}

// Compares used entries exactly, so leftovers outside rows x cols don't matter. A matrix holding
// NaN is unequal even to itself.
bool ZorviDngMatrix::operator==(const ZorviDngMatrix& other) const {
  if (rows != other.rows || cols != other.cols) return false;
  for (uint32_t i = 0; i < rows; ++i)
    for (uint32_t j = 0; j < cols; ++j)
      if (m[i][j] != other.m[i][j]) return false;
  return true;
}

bool ZorviDngMatrix::isDiagonal() const {
  // An empty matrix counts as not diagonal, and therefore as not an identity either.
  if (isEmpty() || rows != cols) return false;
  for (uint32_t i = 0; i < rows; ++i)
    for (uint32_t j = 0; j < cols; ++j)
      if (i != j && m[i][j] != 0.0) return false;
  return true;
}

bool ZorviDngMatrix::isIdentity() const {
  if (!isDiagonal()) return false;
  for (uint32_t i = 0; i < rows; ++i)
    if (m[i][i] != 1.0) return false;
  return true;
}

// The stride is the declared row width of m, 4, whatever cols is; passing cols would read the
// wrong entries for narrower matrices.
double ZorviDngMatrix::getMaxEntry() const { return extreme_entry(&m[0][0], 4, rows, cols, true); }

double ZorviDngMatrix::getMinEntry() const { return extreme_entry(&m[0][0], 4, rows, cols, false); }

bool ZorviDngMatrix::isAlmostEqual(const ZorviDngMatrix& other, double slop) const {
  if (rows != other.rows || cols != other.cols) return false;
  for (uint32_t i = 0; i < rows; ++i)
    for (uint32_t j = 0; j < cols; ++j)
      if (!(std::fabs(m[i][j] - other.m[i][j]) <= slop)) return false;
  return true;
}

// The identity is built from rows alone, so a non-square matrix fails the shape test in
// isAlmostEqual and yields false.
bool ZorviDngMatrix::isAlmostIdentity(double slop) const {
  if (isEmpty()) Throw_dng_error(kDngErrUnknown);
  ZorviDngMatrix identity;
  identity.setIdentity(rows);
  return isAlmostEqual(identity, slop);
}

bool ZorviDngMatrix::isFinite() const {
  for (uint32_t i = 0; i < rows; ++i)
    for (uint32_t j = 0; j < cols; ++j)
      if (!std::isfinite(m[i][j])) return false;
  return true;
}

ZorviDngMatrix3x3::ZorviDngMatrix3x3() : ZorviDngMatrix(3, 3) {}

ZorviDngMatrix3x3::ZorviDngMatrix3x3(double a00, double a01, double a02, double a10, double a11,
                                     double a12, double a20, double a21, double a22)
    : ZorviDngMatrix(3, 3) {
  m[0][0] = a00, m[0][1] = a01, m[0][2] = a02;
  m[1][0] = a10, m[1][1] = a11, m[1][2] = a12;
  m[2][0] = a20, m[2][1] = a21, m[2][2] = a22;
}

ZorviDngMatrix3x3::ZorviDngMatrix3x3(double d0, double d1, double d2) : ZorviDngMatrix(3, 3) {
  m[0][0] = d0, m[1][1] = d1, m[2][2] = d2;
}

ZorviDngMatrix3x3::ZorviDngMatrix3x3(const ZorviDngMatrix& other) {
  if (other.rows != 3 || other.cols != 3) matrix_error();
  // The qualified call is needed because the derived class's own assignment operator hides the one
  // that takes a base matrix. It copies dimensions and entries together.
  ZorviDngMatrix::operator=(other);
}

ZorviDngMatrix4x3::ZorviDngMatrix4x3() : ZorviDngMatrix(4, 3) {}

ZorviDngMatrix4x3::ZorviDngMatrix4x3(double a00, double a01, double a02, double a10, double a11,
                                     double a12, double a20, double a21, double a22, double a30,
                                     double a31, double a32)
    : ZorviDngMatrix(4, 3) {
  const double e[12] = {a00, a01, a02, a10, a11, a12, a20, a21, a22, a30, a31, a32};
  // Unpacks the row-major list: k = 7 lands in m[2][1], which is a21.
  for (uint32_t k = 0; k < 12; ++k) m[k / 3][k % 3] = e[k];
}

ZorviDngMatrix4x3::ZorviDngMatrix4x3(const ZorviDngMatrix& other) {
  if (other.rows != 4 || other.cols != 3) matrix_error();
  ZorviDngMatrix::operator=(other);
}

ZorviDngMatrix4x4::ZorviDngMatrix4x4() : ZorviDngMatrix(4, 4) {}

ZorviDngMatrix4x4::ZorviDngMatrix4x4(double a00, double a01, double a02, double a03, double a10,
                                     double a11, double a12, double a13, double a20, double a21,
                                     double a22, double a23, double a30, double a31, double a32,
                                     double a33)
    : ZorviDngMatrix(4, 4) {
  const double e[16] = {a00, a01, a02, a03, a10, a11, a12, a13,
                        a20, a21, a22, a23, a30, a31, a32, a33};
  for (uint32_t k = 0; k < 16; ++k) m[k / 4][k % 4] = e[k];
}

ZorviDngMatrix4x4::ZorviDngMatrix4x4(double d0, double d1, double d2, double d3)
    : ZorviDngMatrix(4, 4) {
  m[0][0] = d0, m[1][1] = d1, m[2][2] = d2, m[3][3] = d3;
}

ZorviDngMatrix4x4::ZorviDngMatrix4x4(const ZorviDngMatrix& other) : ZorviDngMatrix(4, 4) {
  if (other.rows == 4 && other.cols == 4) {
    ZorviDngMatrix::operator=(other);
  } else if (other.rows == 3 && other.cols == 3) {
    for (uint32_t i = 0; i < 3; ++i)
      for (uint32_t j = 0; j < 3; ++j) m[i][j] = other.m[i][j];
    // The rest of the last row and column is already zero, so a fourth component passes through
    // the matrix unchanged.
    m[3][3] = 1.0;
  } else {
    matrix_error();
  }
}

ZorviDngVector::ZorviDngVector(uint32_t n) {
  require_size(n);
  count = n;
}

void ZorviDngVector::clear() { count = 0; }

void ZorviDngVector::setIdentity(uint32_t n) {
  *this = ZorviDngVector(n);
  for (uint32_t i = 0; i < n; ++i) v[i] = 1.0;
}

bool ZorviDngVector::operator==(const ZorviDngVector& other) const {
  if (count != other.count) return false;
  for (uint32_t i = 0; i < count; ++i)
    if (v[i] != other.v[i]) return false;
  return true;
}

// The vector is scanned as a single row of count entries, so the stride has no effect on which
// entries are read.
double ZorviDngVector::getMaxEntry() const { return extreme_entry(v, 4, 1, count, true); }

double ZorviDngVector::getMinEntry() const { return extreme_entry(v, 4, 1, count, false); }

void ZorviDngVector::doScale(double factor) {
  for (uint32_t i = 0; i < count; ++i) v[i] *= factor;
}

void ZorviDngVector::doRound(double factor) {
  for (uint32_t i = 0; i < count; ++i) v[i] = round_scaled(v[i], factor);
}

bool ZorviDngVector::isFinite() const {
  for (uint32_t i = 0; i < count; ++i)
    if (!std::isfinite(v[i])) return false;
  return true;
}

// An empty vector throws here, since the sized matrix constructor refuses 0.
ZorviDngMatrix ZorviDngVector::convertDiagonalMatrix() const {
  ZorviDngMatrix r(count, count);
  for (uint32_t i = 0; i < count; ++i) r.m[i][i] = v[i];
  return r;
}

ZorviDngMatrix ZorviDngVector::convertColumnMatrix() const {
  ZorviDngMatrix r(count, 1);
  for (uint32_t i = 0; i < count; ++i) r.m[i][0] = v[i];
  return r;
}

ZorviDngVector3::ZorviDngVector3() : ZorviDngVector(3) {}
ZorviDngVector3::ZorviDngVector3(double a0, double a1, double a2) : ZorviDngVector(3) {
  v[0] = a0, v[1] = a1, v[2] = a2;
}
ZorviDngVector3::ZorviDngVector3(const ZorviDngVector& other) {
  if (other.count != 3) matrix_error();
  ZorviDngVector::operator=(other);
}

ZorviDngVector4::ZorviDngVector4() : ZorviDngVector(4) {}
ZorviDngVector4::ZorviDngVector4(double a0, double a1, double a2, double a3) : ZorviDngVector(4) {
  v[0] = a0, v[1] = a1, v[2] = a2, v[3] = a3;
}
ZorviDngVector4::ZorviDngVector4(const ZorviDngVector& other) {
  if (other.count != 4) matrix_error();
  ZorviDngVector::operator=(other);
}

ZorviDngMatrix operator*(const ZorviDngMatrix& a, const ZorviDngMatrix& b) {
  if (a.cols != b.rows) matrix_error();
  // The product is gathered in a separate matrix, so both operands may be the same object.
  ZorviDngMatrix r(a.rows, b.cols);
  for (uint32_t i = 0; i < r.rows; ++i) {
    for (uint32_t j = 0; j < r.cols; ++j) {
      double sum = 0.0;
      for (uint32_t k = 0; k < a.cols; ++k) sum += a.m[i][k] * b.m[k][j];
      r.m[i][j] = sum;
    }
  }
  return r;
}

ZorviDngVector operator*(const ZorviDngMatrix& m, const ZorviDngVector& x) {
  if (m.cols != x.count) matrix_error();
  ZorviDngVector r(m.rows);
  for (uint32_t i = 0; i < m.rows; ++i) {
    double sum = 0.0;
    for (uint32_t k = 0; k < m.cols; ++k) sum += m.m[i][k] * x.v[k];
    r.v[i] = sum;
  }
  return r;
}

ZorviDngMatrix operator*(double s, const ZorviDngMatrix& m) {
  ZorviDngMatrix r(m);
  r.doScale(s);
  return r;
}

ZorviDngVector operator*(double s, const ZorviDngVector& x) {
  ZorviDngVector r(x);
  r.doScale(s);
  return r;
}

ZorviDngMatrix operator+(const ZorviDngMatrix& a, const ZorviDngMatrix& b) {
  if (a.rows != b.rows || a.cols != b.cols) matrix_error();
  ZorviDngMatrix r(a);
  for (uint32_t i = 0; i < r.rows; ++i)
    for (uint32_t j = 0; j < r.cols; ++j) r.m[i][j] += b.m[i][j];
  return r;
}

ZorviDngVector operator-(const ZorviDngVector& a, const ZorviDngVector& b) {
  ZorviDngVector r(a);
  for (uint32_t i = 0; i < r.count; ++i) r.v[i] = a.v[i] - b.v[i];
  return r;
}

ZorviDngMatrix Transpose(const ZorviDngMatrix& a) {
  // The dimensions swap, so a 4 x 3 input gives a 3 x 4 result.
  ZorviDngMatrix r(a.cols, a.rows);
  for (uint32_t i = 0; i < r.rows; ++i)
    for (uint32_t j = 0; j < r.cols; ++j) r.m[i][j] = a.m[j][i];
  return r;
}

double doDot(const ZorviDngVector& a, const ZorviDngVector& b) {
  double sum = 0.0;
  for (uint32_t i = 0; i < a.count; ++i) sum += a.v[i] * b.v[i];
  return sum;
}

double getDistance(const ZorviDngVector& a, const ZorviDngVector& b) {
  double sum = 0.0;
  for (uint32_t i = 0; i < a.count; ++i) {
    const double d = a.v[i] - b.v[i];
    sum += d * d;
  }
  return std::sqrt(sum);
}

namespace {

// The three first-row cofactors serve twice: they give the determinant and, divided by it, the
// first column of the inverse. For diag(2, 4, 5), c00 is 20 and det is 40, so r(0, 0) is 0.5.
ZorviDngMatrix invert3x3(const ZorviDngMatrix& a) {
  const double a00 = a.m[0][0], a01 = a.m[0][1], a02 = a.m[0][2];
  const double a10 = a.m[1][0], a11 = a.m[1][1], a12 = a.m[1][2];
  const double a20 = a.m[2][0], a21 = a.m[2][1], a22 = a.m[2][2];
  const double c00 = a11 * a22 - a12 * a21;
  const double c01 = a12 * a20 - a10 * a22;
  const double c02 = a10 * a21 - a11 * a20;
  const double det = a01 * c01 + a00 * c00 + a02 * c02;
  // The limit is absolute and depends on the scale of the entries: diag(1e-4, 1e-4, 1e-4) has
  // determinant 1e-12 and is refused as singular.
  if (std::fabs(det) < 1e-10) matrix_error();
  ZorviDngMatrix r(3, 3);
  r.m[0][0] = c00 / det;
  r.m[0][1] = (a02 * a21 - a01 * a22) / det;
  r.m[0][2] = (a01 * a12 - a02 * a11) / det;
  r.m[1][0] = c01 / det;
  r.m[1][1] = (a00 * a22 - a02 * a20) / det;
  r.m[1][2] = (a02 * a10 - a00 * a12) / det;
  r.m[2][0] = c02 / det;
  r.m[2][1] = (a01 * a20 - a00 * a21) / det;
  r.m[2][2] = (a00 * a11 - a01 * a10) / det;
  return r;
}

// Works on the matrix with an identity to its right. Row operations that turn the left half into
// the identity turn the right half into the inverse. The work array fits n up to 4.
ZorviDngMatrix invert_gauss_jordan(const ZorviDngMatrix& a) {
  const uint32_t n = a.rows;
  double w[4][8] = {};
  for (uint32_t i = 0; i < n; ++i) {
    for (uint32_t j = 0; j < n; ++j) w[i][j] = a.m[i][j];
    w[i][n + i] = 1.0;
  }
  for (uint32_t j = 0; j < n; ++j) {
    uint32_t pivot = j;
    // Starting below zero lets a column of zeros still select a row; the test after the search
    // then rejects it.
    double best = -1.0;
    for (uint32_t i = j; i < n; ++i) {
      if (std::fabs(w[i][j]) > best) {
        best = std::fabs(w[i][j]);
        pivot = i;
      }
    }
    if (!(std::fabs(w[pivot][j]) >= 1e-10)) matrix_error();
    // Whole rows are swapped, right half included, so the result needs no reordering afterwards.
    // For rows (0, 2) and (1, 0), the swap and a division by 2 give the inverse rows (0, 1) and
    // (0.5, 0).
    if (pivot != j) {
      for (uint32_t k = 0; k < 2 * n; ++k) {
        const double t = w[j][k];
        w[j][k] = w[pivot][k];
        w[pivot][k] = t;
      }
    }
    // The pivot is copied first because the loop overwrites w[j][j] with 1 on its way; later
    // columns would otherwise be divided by 1. The factor f below is saved for the same reason.
    const double p = w[j][j];
    for (uint32_t k = 0; k < 2 * n; ++k) w[j][k] /= p;
    for (uint32_t i = 0; i < n; ++i) {
      // Subtracting the pivot row from itself would zero it.
      if (i == j) continue;
      const double f = w[i][j];
      for (uint32_t k = 0; k < 2 * n; ++k) w[i][k] -= f * w[j][k];
    }
  }
  ZorviDngMatrix r(n, n);
  for (uint32_t i = 0; i < n; ++i)
    for (uint32_t j = 0; j < n; ++j) r.m[i][j] = w[i][n + j];
  return r;
}

ZorviDngMatrix invert_square(const ZorviDngMatrix& a) {
  return a.rows == 3 ? invert3x3(a) : invert_gauss_jordan(a);
}

}  // namespace

ZorviDngMatrix Invert(const ZorviDngMatrix& a) {
  if (a.rows < 2 || a.cols < 2) matrix_error();
  // Non-finite entries would flow through as NaN (and could stall the pivot
  // search), so they are refused like a singular matrix.
  if (!a.isFinite()) matrix_error();
  ZorviDngMatrix r;
  if (a.rows == a.cols) {
    r = invert_square(a);
  } else {
    const ZorviDngMatrix t = Transpose(a);
    // The product t * a is square with a.cols rows, so the recursion goes one level deep. A 4 x 3
    // matrix leads to a 3 x 3 inversion and a 3 x 4 result. With fewer rows than columns, the
    // product is singular in exact arithmetic.
    r = Invert(t * a) * t;
  }
  // Finite input can still overflow during the products or divisions, so the result is checked as
  // well.
  if (!r.isFinite()) matrix_error();
  return r;
}

ZorviDngMatrix Invert(const ZorviDngMatrix& a, const ZorviDngMatrix& hint) {
  // The shape test makes hint * a square. The result times a is then the identity, as with the
  // plain pseudo-inverse, but hint decides which left inverse is chosen; the transpose of a as
  // hint gives the same formula as Invert(a). A singular hint * a throws and does not fall back to
  // Invert(a).
  if (a.rows != a.cols && hint.rows == a.cols && hint.cols == a.rows) {
    return Invert(hint * a) * hint;
  }
  return Invert(a);
}

}  // namespace zv::dng
