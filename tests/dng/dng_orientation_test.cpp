// Orientation codes against the TIFF convention, checked through their
// forward matrices: each TIFF value's matrix moves the stored corners where
// TIFF 6.0 says, and inverse and composition agree with matrix inverse and
// product for every code and pair. Then the base metadata object.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "dng/dng_errors.h"
#include "dng/dng_exif.h"
#include "dng/dng_matrix.h"
#include "dng/dng_metadata.h"
#include "dng/dng_orientation.h"
#include "frame/os_wrappers.h"
#include "tests/dng/dng_test_util.h"

namespace {

using namespace zv::dng;
using zv::test::run_dng;

ZorviDngOrientation from_tiff(uint32_t v) {
  ZorviDngOrientation o;
  o.setTIFF(v);
  return o;
}

ZorviDngMatrix forward(uint32_t code, bool horizontalFirst = true) {
  ZorviDngMatrix m;
  ZorviDngOrientation(code).calcForwardMatrix3by3(m, horizontalFirst);
  return m;
}

TEST(DngOrientation, TiffValues) {
  const uint32_t codeOfTiff[10] = {0, 0, 4, 2, 6, 7, 1, 5, 3, 8};
  for (uint32_t v = 0; v <= 10; ++v) {
    SCOPED_TRACE(v);
    const ZorviDngOrientation o = from_tiff(v);
    EXPECT_EQ(o.code, v <= 9 ? codeOfTiff[v] : 0u);
    if (v >= 1 && v <= 9) {
      EXPECT_EQ(o.getTIFF(), v);
    }
  }
  for (uint32_t code : {0u, 9u, 100u, 0xFFFFFFFFu}) EXPECT_EQ(ZorviDngOrientation(code).getTIFF(), 1u) << code;
  const ZorviDngOrientation seven = from_tiff(7);
  EXPECT_TRUE(seven.isFlipD() && seven.isFlipH() && seven.isFlipV());
  EXPECT_EQ((-seven).code, 5u);
}

// Where TIFF 6.0 puts stored row 0: its first pixel (0, 0) and the far end
// of the row (1, 0), as displayed (x, y) in the unit square.
TEST(DngOrientation, MatricesFollowTheTiffConvention) {
  struct Case {
    uint32_t tiff;
    const char* meaning;
    double x0, y0, x1, y1;
  };
  const Case cases[] = {
      {1, "row 0 top, column 0 left", 0, 0, 1, 0},   {2, "row 0 top, column 0 right", 1, 0, 0, 0},
      {3, "row 0 bottom, column 0 right", 1, 1, 0, 1}, {4, "row 0 bottom, column 0 left", 0, 1, 1, 1},
      {5, "row 0 left, column 0 top", 0, 0, 0, 1},   {6, "row 0 right, column 0 top", 1, 0, 1, 1},
      {7, "row 0 right, column 0 bottom", 1, 1, 1, 0}, {8, "row 0 left, column 0 bottom", 0, 1, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.meaning);
    const ZorviDngOrientation o = from_tiff(c.tiff);
    ZorviDngMatrix m;
    EXPECT_EQ(o.calcForwardMatrix3by3(m, true), c.tiff != 1);
    const ZorviDngVector a = m * ZorviDngVector3(0, 0, 1);
    const ZorviDngVector b = m * ZorviDngVector3(1, 0, 1);
    EXPECT_EQ(a.v[0], c.x0);
    EXPECT_EQ(a.v[1], c.y0);
    EXPECT_EQ(b.v[0], c.x1);
    EXPECT_EQ(b.v[1], c.y1);
    EXPECT_EQ(a.v[2], 1.0);

    // Vertical-first coordinates are the same map with the axes exchanged.
    const ZorviDngMatrix swap(ZorviDngMatrix3x3(0, 1, 0, 1, 0, 0, 0, 0, 1));
    EXPECT_TRUE(forward(o.code, false) == swap * m * swap);

    // The 4 x 4 form embeds the 3 x 3 one around an identity third axis.
    ZorviDngMatrix m4;
    EXPECT_EQ(o.calcForwardMatrix4by4(m4, true), c.tiff != 1);
    for (uint32_t i = 0; i < 4; ++i)
      for (uint32_t j = 0; j < 4; ++j) {
        const uint32_t i3 = i == 3 ? 2 : i, j3 = j == 3 ? 2 : j;
        const double want = (i == 2 || j == 2) ? (i == j ? 1.0 : 0.0) : m.m[i3][j3];
        EXPECT_EQ(m4.m[i][j], want) << i << "," << j;
      }
  }
  ZorviDngMatrix unknown;
  EXPECT_FALSE(ZorviDngOrientation(8).calcForwardMatrix3by3(unknown, true));
  EXPECT_TRUE(unknown.isIdentity());
}

TEST(DngOrientation, InverseAndCompositionMatchTheMatrices) {
  for (uint32_t a = 0; a < 8; ++a) {
    const ZorviDngOrientation oa(a);
    EXPECT_TRUE(forward((-oa).code) * forward(a) == forward(0)) << "inverse of " << a;
    for (uint32_t b = 0; b < 8; ++b) {
      const ZorviDngOrientation sum = oa + ZorviDngOrientation(b);
      ASSERT_LT(sum.code, 8u);
      // a, then b: b's map applied after a's.
      EXPECT_TRUE(forward(sum.code) == forward(b) * forward(a)) << a << " + " << b << " = " << sum.code;
    }
  }
  for (uint32_t c = 0; c <= 8; ++c) EXPECT_EQ((ZorviDngOrientation(c) + -ZorviDngOrientation(c)).code, 0u) << c;
  EXPECT_EQ((-ZorviDngOrientation(8)).code, 0u);
}

TEST(DngMetadata, DefaultsAndOrientation) {
  ZorviDngMetadata m;
  EXPECT_FALSE(m.HasBaseOrientation);
  EXPECT_EQ(m.BaseOrientation.code, 0u);
  ASSERT_TRUE(static_cast<bool>(m.Exif));
  EXPECT_EQ(m.Exif->Make, "");
  EXPECT_FALSE(static_cast<bool>(m.OriginalExif));
  EXPECT_EQ(m.IPTCOffset, ~static_cast<uint64_t>(0));
  EXPECT_EQ(m.MakerNoteSize, 0u);
  m.setBaseOrientation(from_tiff(6));
  EXPECT_TRUE(m.HasBaseOrientation);
  EXPECT_EQ(m.BaseOrientation.code, 1u);
}

// The maker note and IPTC copies are sized by counts from the file: the
// bytes must be in the stream before anything is allocated.
TEST(DngMetadata, BlockCopiesAreBoundedByTheStream) {
  std::vector<uint8_t> file(64);
  for (size_t i = 0; i < file.size(); ++i) file[i] = static_cast<uint8_t>(i);
  ZorviDngStream s(reinterpret_cast<char*>(file.data()), static_cast<uint32_t>(file.size()));
  ZorviDngMetadata m;
  m.setMakerNote(s, 10, 20);
  ASSERT_EQ(m.MakerNoteSize, 20u);
  EXPECT_EQ(m.MakerNote.data()[0], 10);
  EXPECT_EQ(m.MakerNote.data()[19], 29);
  m.setIPTC(s, 60, 4);
  EXPECT_EQ(m.IPTCBlockSize, 4u);
  EXPECT_EQ(m.IPTCOffset, 60u);
  EXPECT_EQ(m.IPTCBlock.data()[3], 63);

  struct Case {
    uint64_t offset;
    uint32_t count;
  };
  for (const Case& c : {Case{60, 5}, Case{0, 0xFFFFFFF0u}, Case{~static_cast<uint64_t>(0) - 2, 4}}) {
    SCOPED_TRACE(c.count);
    // An allocation before the test would fail here and not give the
    // overrun error.
    zv::frame::os_fail_malloc_at(1);
    const auto maker = run_dng([&] { m.setMakerNote(s, c.offset, c.count); });
    const auto iptc = run_dng([&] { m.setIPTC(s, c.offset, c.count); });
    zv::frame::os_fail_malloc_at(0);
    EXPECT_EQ(maker.code, kDngErrBadFormat);
    EXPECT_EQ(iptc.code, kDngErrBadFormat);
    EXPECT_EQ(m.MakerNoteSize, 0u);
    EXPECT_EQ(m.IPTCBlockSize, 0u);
    EXPECT_EQ(m.IPTCOffset, ~static_cast<uint64_t>(0));
  }
}

}  // namespace
