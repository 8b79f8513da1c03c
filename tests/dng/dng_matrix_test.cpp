// Matrix and vector arithmetic: inversion by cofactors, Gauss-Jordan and
// pseudo-inverse, products, rounding, fixed shapes and the errors.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "dng/dng_matrix.h"
#include "tests/dng/dng_test_util.h"

namespace {

using namespace zv::dng;
using zv::test::run_dng;

// Fills the matrix row by row: with 3 columns the fifth value, k = 4, goes to row 1, column 1. The
// list must not hold more than rows * cols values, because k / cols would then run past the last
// row.
ZorviDngMatrix make(uint32_t rows, uint32_t cols, std::initializer_list<double> e) {
  ZorviDngMatrix m(rows, cols);
  uint32_t k = 0;
  for (double x : e) {
    m.m[k / cols][k % cols] = x;
    ++k;
  }
  return m;
}

// Entries drawn from [-1, 1] plus a dominant diagonal: well conditioned.
ZorviDngMatrix random_matrix(std::mt19937& rng, uint32_t rows, uint32_t cols) {
  // Adding 3 puts the diagonal between 2 and 4. The generator is passed by reference, so each call
  // goes on in its sequence and every trial gets a new matrix. The standard does not fix how the
  // distribution maps the generator's output, so the entries may differ between libraries.
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  ZorviDngMatrix m(rows, cols);
  for (uint32_t i = 0; i < rows; ++i)
    for (uint32_t j = 0; j < cols; ++j) m.m[i][j] = u(rng) + (i == j ? 3.0 : 0.0);
  return m;
}

TEST(DngMatrix, InverseTimesMatrixIsTheIdentity) {
  std::mt19937 rng(7);
  // Covers both methods: size 3 goes through cofactors, sizes 2 and 4 through elimination.
  for (uint32_t n = 2; n <= 4; ++n) {
    for (int trial = 0; trial < 50; ++trial) {
      SCOPED_TRACE("n " + std::to_string(n) + " trial " + std::to_string(trial));
      const ZorviDngMatrix a = random_matrix(rng, n, n);
      const ZorviDngMatrix inv = Invert(a);
      ASSERT_EQ(inv.rows, n);
      EXPECT_TRUE((a * inv).isAlmostIdentity(1e-12));
      EXPECT_TRUE((inv * a).isAlmostIdentity(1e-12));
    }
  }
  // Non-square: a left pseudo-inverse, P * A = I.
  for (auto [r, c] : {std::pair<uint32_t, uint32_t>{4, 3}, {3, 2}, {4, 2}}) {
    SCOPED_TRACE(std::to_string(r) + "x" + std::to_string(c));
    const ZorviDngMatrix a = random_matrix(rng, r, c);
    const ZorviDngMatrix p = Invert(a);
    EXPECT_EQ(p.rows, c);
    EXPECT_EQ(p.cols, r);
    // Only this order can give the identity. For a 4 x 3 matrix, a * p is 4 x 4 but has rank 3 at
    // most.
    EXPECT_TRUE((p * a).isAlmostIdentity(1e-12));
  }
  // A wide matrix has no left inverse: A^T A is singular.
  EXPECT_EQ(run_dng([&] { Invert(random_matrix(rng, 2, 3)); }).code, kDngErrMatrixMath);
}

TEST(DngMatrix, InversionFollowsItsRules) {
  ZorviDngMatrix id3;
  id3.setIdentity(3);
  EXPECT_TRUE(Invert(id3) == id3);

  // The 3 x 3 rule divides the adjugate by the determinant.
  const ZorviDngMatrix3x3 a(2, 0, 0, 0, 4, 0, 1, 0, 1);
  // The determinant is 2 * 4 * 1 = 8. The adjugate has 4, 2 and 8 on its diagonal and -4 in the
  // lower left corner, which gives 0.5, 0.25, 1 and -0.5. All are exact in binary, so the result
  // can be compared with ==.
  const ZorviDngMatrix3x3 want(0.5, 0, 0, 0, 0.25, 0, -0.5, 0, 1);
  EXPECT_TRUE(Invert(a) == want);

  // 4 x 4 whose first column needs a row swap: still exact.
  const ZorviDngMatrix p = make(4, 4, {0, 1, 0, 0,  0, 0, 1, 0,  1, 0, 0, 0,  0, 0, 0, 2});
  // The inverse of a permutation is its transpose, and the entry 2 becomes 0.5. The first pivot of
  // the input is 0, so elimination without a swap would divide by zero.
  const ZorviDngMatrix pinv = make(4, 4, {0, 0, 1, 0,  1, 0, 0, 0,  0, 1, 0, 0,  0, 0, 0, 0.5});
  EXPECT_TRUE(Invert(p) == pinv);

  // 2 x 2 by elimination: the pivot is the larger entry of column 0, so the
  // result carries the rounding of that order.
  const ZorviDngMatrix b = make(2, 2, {1, 2, 3, 4});
  const ZorviDngMatrix binv = Invert(b);
  EXPECT_NEAR(binv.m[0][0], -2.0, 1e-15);
  EXPECT_NEAR(binv.m[0][1], 1.0, 1e-15);
  EXPECT_NEAR(binv.m[1][0], 1.5, 1e-15);
  EXPECT_NEAR(binv.m[1][1], -0.5, 1e-15);

  // Hinted pseudo-inverse: Invert(hint * A) * hint when the hint is cols x rows.
  std::mt19937 rng(3);
  const ZorviDngMatrix a43 = random_matrix(rng, 4, 3);
  const ZorviDngMatrix hint = random_matrix(rng, 3, 4);
  // The comparison is exact, so the hinted path must do the same operations in the same order as
  // the expression on the right.
  EXPECT_TRUE(Invert(a43, hint) == Invert(hint * a43) * hint);
  EXPECT_TRUE(Invert(a43, id3) == Invert(a43));  // a hint of the wrong shape is ignored
  EXPECT_TRUE(Invert(b, hint) == Invert(b));      // square matrices ignore the hint
}

// Two codes are told apart. Shapes that do not fit together and matrices that cannot be inverted,
// the empty one included, give the matrix math error. Sizes outside 1 to 4 and the other
// operations on empty objects give the unknown error.
TEST(DngMatrix, ErrorsOfShapesSizesAndSingularity) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* name;
    std::function<void()> op;
    int32_t code;
  };
  // NaN has its own cases because each ordered comparison with it is false, so a bare "is the
  // pivot too small" test would let it through.
  const Case cases[] = {
      {"invert 1x3", [] { Invert(ZorviDngMatrix(1, 3)); }, kDngErrMatrixMath},
      {"invert empty", [] { Invert(ZorviDngMatrix()); }, kDngErrMatrixMath},
      {"3x3 det 1e-11", [] { Invert(ZorviDngMatrix3x3(1e-11, 1, 1)); }, kDngErrMatrixMath},
      {"4x4 equal rows", [] { Invert(make(4, 4, {1, 2, 3, 4, 5, 6, 7, 8, 1, 2, 3, 4, 0, 0, 1, 1})); }, kDngErrMatrixMath},
      {"2x2 zero", [] { Invert(ZorviDngMatrix(2, 2)); }, kDngErrMatrixMath},
      {"4x3 rank 1", [] { Invert(make(4, 3, {1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4})); }, kDngErrMatrixMath},
      {"NaN entry", [&] { Invert(make(3, 3, {1, 0, 0, 0, nan, 0, 0, 0, 1})); }, kDngErrMatrixMath},
      {"NaN in 4x4", [&] { Invert(make(4, 4, {nan, nan, nan, nan, nan, nan, nan, nan, nan, nan, nan, nan, nan, nan, nan, nan})); }, kDngErrMatrixMath},
      {"infinite entry", [&] { Invert(make(2, 2, {inf, 0, 0, 1})); }, kDngErrMatrixMath},
      {"inverse overflows", [] { Invert(ZorviDngMatrix3x3(1e-300, 1e-300, 1e200)); }, kDngErrMatrixMath},
      {"product shapes", [] { ZorviDngMatrix(2, 3) * ZorviDngMatrix(2, 3); }, kDngErrMatrixMath},
      {"matrix times vector", [] { ZorviDngMatrix(2, 3) * ZorviDngVector(2); }, kDngErrMatrixMath},
      {"sum shapes", [] { ZorviDngMatrix(2, 3) + ZorviDngMatrix(3, 2); }, kDngErrMatrixMath},
      {"3x3 from 4x3", [] { ZorviDngMatrix3x3 m{ZorviDngMatrix(4, 3)}; }, kDngErrMatrixMath},
      {"4x3 from 3x3", [] { ZorviDngMatrix4x3 m{ZorviDngMatrix(3, 3)}; }, kDngErrMatrixMath},
      {"4x4 from 4x3", [] { ZorviDngMatrix4x4 m{ZorviDngMatrix(4, 3)}; }, kDngErrMatrixMath},
      {"vector3 from 4", [] { ZorviDngVector3 v{ZorviDngVector(4)}; }, kDngErrMatrixMath},
      {"vector4 from 3", [] { ZorviDngVector4 v{ZorviDngVector(3)}; }, kDngErrMatrixMath},
      {"matrix 5 rows", [] { ZorviDngMatrix(5, 1); }, kDngErrUnknown},
      {"matrix 0 cols", [] { ZorviDngMatrix(1, 0); }, kDngErrUnknown},
      {"identity 0", [] { ZorviDngMatrix().setIdentity(0); }, kDngErrUnknown},
      {"identity 5", [] { ZorviDngVector().setIdentity(5); }, kDngErrUnknown},
      {"vector 5", [] { ZorviDngVector(5); }, kDngErrUnknown},
      {"empty diagonal", [] { ZorviDngVector().convertDiagonalMatrix(); }, kDngErrUnknown},
      {"empty column", [] { ZorviDngVector().convertColumnMatrix(); }, kDngErrUnknown},
      {"transpose empty", [] { Transpose(ZorviDngMatrix()); }, kDngErrUnknown},
      {"almost identity of empty", [] { ZorviDngMatrix().isAlmostIdentity(0.1); }, kDngErrUnknown},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto out = run_dng(c.op);
    EXPECT_TRUE(out.threw);
    EXPECT_EQ(out.code, c.code);
    // Each failure must report exactly one line. This one is an ASSERT because the next check
    // reads the first element.
    ASSERT_EQ(out.lines.size(), 1u);
    EXPECT_EQ(out.lines[0].text, c.code == kDngErrMatrixMath ? "*** Error: Matrix math error ***\n"
                                                             : "*** Error: Unknown error ***\n");
  }
}

TEST(DngMatrix, RoundingScalingAndQueries) {
  ZorviDngMatrix m = make(2, 3, {0.123456, 0.25, -0.25, 0.0, -1.25, 1e300});
  ZorviDngMatrix r = m;
  // Each entry is multiplied by the factor, rounded to an integer and multiplied by the
  // reciprocal: 0.123456 becomes 1234.56, then 1235, then 0.1235.
  r.doRound(10000);
  EXPECT_DOUBLE_EQ(r.m[0][0], 0.1235);
  // Exact equality holds only against the same product with the reciprocal, which may differ from
  // the literal 0.1235 in its last bit.
  EXPECT_EQ(r.m[0][0], 1235 * (1.0 / 10000));
  EXPECT_EQ(r.m[1][0], 0.0);
  EXPECT_EQ(r.m[1][1], -12500 * (1.0 / 10000));
  EXPECT_EQ(r.m[1][2], static_cast<double>(INT64_MAX) * (1.0 / 10000));  // saturates
  ZorviDngMatrix h = m;
  // With a factor of 2, 0.25 becomes 0.5, a tie that goes to 1 and back to 0.5; -0.25 mirrors it.
  h.doRound(2);
  EXPECT_EQ(h.m[0][1], 0.5);
  EXPECT_EQ(h.m[0][2], -0.5);
  EXPECT_EQ(h.m[1][0], 0.0);
  EXPECT_EQ(h.m[1][1], -1.5);  // -2.5 rounds away from zero
  ZorviDngMatrix n = make(1, 2, {std::numeric_limits<double>::quiet_NaN(), -1e300});
  // NaN rounds to 0 and a large negative entry stops at the lowest 64-bit integer. A plain
  // conversion of either to an integer is undefined in C++.
  n.doRound(100);
  EXPECT_EQ(n.m[0][0], 0.0);
  EXPECT_EQ(n.m[0][1], static_cast<double>(INT64_MIN) * (1.0 / 100));

  // Safe rounding keeps each row's sum: 0.4 + 0.4 + 0.4 rounds to 0 + 1 + 0.
  ZorviDngMatrix s = make(2, 3, {0.4, 0.4, 0.4, 0.26, 0.26, 0.26});
  // With the rounding error carried along the row, 0.4 gives 0, 0.4 + 0.4 gives 1 and leaves -0.2,
  // and 0.2 gives 0. The second row sums to 0.78, and its total rounds to 1.
  s.doSafeRound(1);
  EXPECT_EQ(s.m[0][0] + s.m[0][1] + s.m[0][2], 1.0);
  EXPECT_EQ(s.m[0][0], 0.0);
  EXPECT_EQ(s.m[0][1], 1.0);
  EXPECT_EQ(s.m[1][0] + s.m[1][1] + s.m[1][2], 1.0);
  ZorviDngMatrix plain = make(2, 3, {0.4, 0.4, 0.4, 0.26, 0.26, 0.26});
  plain.doRound(1);
  // Plain rounding takes each 0.4 alone to 0, so the row loses its whole sum.
  EXPECT_EQ(plain.m[0][0] + plain.m[0][1] + plain.m[0][2], 0.0);

  ZorviDngMatrix sc = 2.0 * m;
  EXPECT_EQ(sc.m[0][1], 0.5);
  EXPECT_EQ(m.m[0][1], 0.25);  // operands are unchanged
  EXPECT_EQ(m.getMaxEntry(), 1e300);
  EXPECT_EQ(m.getMinEntry(), -1.25);
  // An empty matrix reports 0 for both extremes and does not throw, unlike most operations on it
  // in the error table.
  EXPECT_EQ(ZorviDngMatrix().getMaxEntry(), 0.0);
  EXPECT_EQ(ZorviDngMatrix().getMinEntry(), 0.0);

  EXPECT_TRUE(ZorviDngMatrix3x3(1, 2, 3).isDiagonal());
  EXPECT_FALSE(ZorviDngMatrix3x3(1, 2, 3).isIdentity());
  EXPECT_TRUE(ZorviDngMatrix3x3(1, 1, 1).isIdentity());
  // A shape that is not square, or an empty matrix, is simply not diagonal; the question raises no
  // error.
  EXPECT_FALSE(ZorviDngMatrix(3, 2).isDiagonal());
  EXPECT_FALSE(ZorviDngMatrix().isDiagonal());
  EXPECT_TRUE(ZorviDngMatrix() == ZorviDngMatrix());
  EXPECT_FALSE(ZorviDngMatrix(2, 2) == ZorviDngMatrix(2, 3));
  EXPECT_TRUE(ZorviDngMatrix3x3(1, 1, 1.04).isAlmostIdentity(0.05));
  EXPECT_FALSE(ZorviDngMatrix3x3(1, 1, 1.06).isAlmostIdentity(0.05));
  // The shape decides before the tolerance does, so even 10 does not help. An empty matrix throws
  // here instead of returning false.
  EXPECT_FALSE(ZorviDngMatrix(3, 2).isAlmostIdentity(10));
  ZorviDngMatrix c = m;
  c.clear();
  EXPECT_TRUE(c.isEmpty());
}

TEST(DngMatrix, FixedShapesProductsAndVectors) {
  const ZorviDngMatrix3x3 a(1, 2, 3, 4, 5, 6, 7, 8, 10);
  // A 3 x 3 matrix goes into the upper left corner, with 1 in the last diagonal place and 0 in the
  // rest of the new row and column.
  const ZorviDngMatrix4x4 e(a);
  for (uint32_t i = 0; i < 4; ++i)
    for (uint32_t j = 0; j < 4; ++j)
      EXPECT_EQ(e.m[i][j], i < 3 && j < 3 ? a.m[i][j] : (i == 3 && j == 3 ? 1.0 : 0.0)) << i << "," << j;
  EXPECT_TRUE(ZorviDngMatrix4x4(ZorviDngMatrix4x4(1, 2, 3, 4)) == ZorviDngMatrix4x4(1, 2, 3, 4));
  EXPECT_TRUE(ZorviDngMatrix3x3(ZorviDngMatrix(a)) == a);

  // Products accumulate from 0.0 in column order.
  const ZorviDngMatrix4x3 b(1, 0, 0, 0, 1, 0, 0, 0, 1, 1, 1, 1);
  const ZorviDngMatrix ab = b * a;
  EXPECT_EQ(ab.rows, 4u);
  EXPECT_EQ(ab.cols, 3u);
  EXPECT_EQ(ab.m[3][2], 3.0 + 6.0 + 10.0);
  const ZorviDngMatrix t = Transpose(b);
  EXPECT_EQ(t.rows, 3u);
  EXPECT_EQ(t.m[2][3], 1.0);
  const ZorviDngMatrix sum = a + a;
  EXPECT_EQ(sum.m[2][2], 20.0);

  const ZorviDngVector3 x(1, -1, 0.5);
  // The first entry is 1 - 2 + 1.5 = 0.5 and the last is 7 - 8 + 5 = 4, all exact in binary.
  const ZorviDngVector y = a * x;
  EXPECT_EQ(y.count, 3u);
  EXPECT_EQ(y.v[0], 1.0 * 1 + 2.0 * -1 + 3.0 * 0.5);
  EXPECT_EQ(y.v[2], 7.0 - 8.0 + 5.0);
  EXPECT_EQ(doDot(x, x), 2.25);
  EXPECT_EQ(getDistance(x, ZorviDngVector3(1, -1, 0.5)), 0.0);
  EXPECT_EQ(getDistance(ZorviDngVector3(0, 3, 0), ZorviDngVector3(4, 0, 0)), 5.0);
  // Vectors of different lengths do not throw here: the dot product with an empty one is 0, and
  // the difference further down is empty.
  EXPECT_EQ(doDot(ZorviDngVector(), x), 0.0);
  const ZorviDngVector d = x - ZorviDngVector3(1, 1, 1);
  EXPECT_EQ(d.v[1], -2.0);
  EXPECT_EQ((0.5 * x).v[0], 0.5);
  EXPECT_EQ((ZorviDngVector() - x).count, 0u);

  ZorviDngVector v;
  EXPECT_EQ(v.getMaxEntry(), 0.0);
  EXPECT_EQ(v.getMinEntry(), 0.0);
  // The identity of a vector is all ones, the diagonal of the identity matrix.
  v.setIdentity(4);
  EXPECT_TRUE(v == ZorviDngVector4(1, 1, 1, 1));
  EXPECT_FALSE(v == ZorviDngVector3(1, 1, 1));
  ZorviDngVector w = ZorviDngVector4(0.12345, -2, 7, 0.5);
  EXPECT_EQ(w.getMaxEntry(), 7.0);
  EXPECT_EQ(w.getMinEntry(), -2.0);
  // 0.12345 becomes 12.345 and rounds to 12, so the entry ends as 12 hundredths.
  w.doRound(100);
  EXPECT_EQ(w.v[0], 12 * (1.0 / 100));
  w.doScale(2);
  EXPECT_EQ(w.v[2], 14.0);
  const ZorviDngMatrix diag = ZorviDngVector3(1, 2, 3).convertDiagonalMatrix();
  EXPECT_TRUE(diag == ZorviDngMatrix3x3(1, 2, 3));
  // A column matrix has one row per entry, so the third entry sits at row 2, column 0.
  const ZorviDngMatrix col = ZorviDngVector3(1, 2, 3).convertColumnMatrix();
  EXPECT_EQ(col.rows, 3u);
  EXPECT_EQ(col.cols, 1u);
  EXPECT_EQ(col.m[2][0], 3.0);
  w.clear();
  EXPECT_TRUE(w.isEmpty());
}

}  // namespace
