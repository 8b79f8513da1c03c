// Pixel buffers and images: steps of every planar configuration, buffers
// put into images (clipped, planes limited, rows at their own steps), trim,
// swap, the repeat checks, the sample-type conversions and byte swaps.
// Expected images come from a reference that addresses every sample by its
// (row, column, plane).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "dng/dng_area_copy.h"
#include "dng/dng_errors.h"
#include "dng/dng_image.h"
#include "dng/dng_tag_types.h"
#include "tests/dng/dng_test_util.h"

namespace {

using namespace zv::dng;
using zv::test::run_dng;

// Stays unique below 100 columns and 10 planes, since col * 10 + plane then remains under 1000.
// The leading 1 keeps sample (0, 0, 0) apart from zeroed memory. (2, 5, 1) gives 2052. From row 66
// on the cast wraps to 16 bits, so values there may repeat.
uint16_t sample_of(int32_t row, int32_t col, uint32_t plane) {
  return static_cast<uint16_t>(1 + row * 1000 + col * 10 + plane);
}

TEST(DngPixelBuffer, StepsOfEachPlanarConfiguration) {
  // Steps count samples, not bytes. In the padded layout 16 bytes hold 8 shorts, 16 bytes or 4
  // longs, so a width of 10 becomes 16, 16 and 12, and a row step is three such widths.
  struct Case {
    const char* name;
    uint32_t planar, type;
    int32_t rowStep, colStep, planeStep;
  };
  // Area 5 rows x 10 columns, 3 planes; W16 is 10 rounded up to 16 bytes of
  // samples.
  const Case cases[] = {
      {"chunky", kPlanarChunky, 3, 30, 3, 1},
      {"planar", kPlanarPlanar, 3, 10, 1, 50},
      {"row-interleaved", kPlanarRowInterleaved, 3, 30, 1, 10},
      {"padded row-interleaved 16-bit", kPlanarRowInterleaved16, 3, 48, 1, 16},
      {"padded row-interleaved 8-bit", kPlanarRowInterleaved16, 1, 48, 1, 16},
      {"padded row-interleaved 32-bit", kPlanarRowInterleaved16, 4, 36, 1, 12},
  };
  std::vector<uint8_t> memory(4096);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The origin is away from (0, 0) and the first plane below is 1, so getPixel has to subtract
    // the area's corner and the buffer's first plane before it applies the steps.
    const ZorviDngRect area(2, 3, 7, 13);
    ZorviDngPixelBuffer b(area, 1, 3, c.type, c.planar, memory.data(), 4096);
    EXPECT_EQ(b.rowStep, c.rowStep);
    EXPECT_EQ(b.colStep, c.colStep);
    EXPECT_EQ(b.planeStep, c.planeStep);
    EXPECT_EQ(b.pixelSize, TagTypeSize(c.type));
    EXPECT_TRUE(b.dirty);
    // Chunky 16-bit: 2 * 30 + 2 * 3 + 2 * 1 = 68 samples, so 136 bytes. The subtractions are the
    // area's top 2, left 3 and first plane 1.
    const ptrdiff_t expected = ((4 - 2) * c.rowStep + (5 - 3) * c.colStep + (3 - 1) * c.planeStep) *
                               static_cast<ptrdiff_t>(b.pixelSize);
    EXPECT_EQ(static_cast<uint8_t*>(b.getPixel(4, 5, 3)) - memory.data(), expected);
  }

  // A default-made buffer has no storage, and its pixel size is 0 although it has a pixel type,
  // one plane and a row step of 1. Code that divides by pixelSize has to expect this.
  const ZorviDngPixelBuffer empty;
  EXPECT_EQ(empty.pixelType, 7u);
  EXPECT_EQ(empty.pixelSize, 0u);
  EXPECT_EQ(empty.planes, 1u);
  EXPECT_EQ(empty.rowStep, 1);
  EXPECT_EQ(empty.data, nullptr);
  EXPECT_TRUE(empty.dirty);

  // The second 3 is the planar configuration; the first is the 16-bit sample type. The refusal
  // must also leave exactly one message, which names the offending field.
  const auto bad = run_dng([&] { ZorviDngPixelBuffer(ZorviDngRect(0, 0, 1, 1), 0, 1, 3, 3, memory.data(), 8); });
  EXPECT_EQ(bad.code, kDngErrUnknown);
  ASSERT_EQ(bad.lines.size(), 1u);
  EXPECT_NE(bad.lines[0].text.find("Invalid value for 'planarConfiguration'"), std::string::npos);

  // Steps that would not fit 32 bits are refused, not wrapped.
  const auto wide = run_dng([&] {
    ZorviDngPixelBuffer(ZorviDngRect(0, 0, 1, INT32_MAX), 0, 2, 3, kPlanarChunky, memory.data(), 8);
  });
  // The chunky row step would be 2147483647 columns * 2 planes = 4294967294, which as a signed
  // 32-bit value would wrap to -2.
  EXPECT_EQ(wide.code, kDngErrOverflow);
  ASSERT_EQ(wide.lines.size(), 1u);
  EXPECT_NE(wide.lines[0].text.find("Arithmetic overflow in pixel buffer setup"), std::string::npos);
  const auto padded = run_dng([&] {
    // The width here is 4294967295, which still fits an unsigned 32-bit value. Rounding it up to a
    // multiple of 8 samples gives 4294967296, which does not.
    ZorviDngPixelBuffer(ZorviDngRect(0, INT32_MIN, 1, INT32_MAX), 0, 1, 3, kPlanarRowInterleaved16,
                        memory.data(), 8);
  });
  EXPECT_EQ(padded.code, kDngErrOverflow);
}

TEST(DngPixelBuffer, RepeatPhaseAndChecks) {
  // The phase is (destination start - source start) modulo the source size, brought into 0..size-1
  // when the difference is negative. In the third case the columns give (0 - 1) mod 4 = 3; in the
  // last the rows give (1 + 7) mod 3 = 2. A source without rows yields 0 for both parts, even
  // though its 4 columns alone would give 5 mod 4 = 1.
  struct Case {
    ZorviDngRect src, dst;
    int32_t v, h;
  };
  const Case cases[] = {
      {{0, 0, 2, 2}, {5, 5, 9, 9}, 1, 1},
      {{4, 4, 6, 6}, {0, 0, 8, 8}, 0, 0},
      {{3, 1, 6, 5}, {0, 0, 8, 8}, 0, 3},   // source below and right of the destination
      {{0, 0, 0, 4}, {5, 5, 9, 9}, 0, 0},   // no rows to repeat
      {{-7, 0, -4, 2}, {1, 3, 2, 4}, 2, 1},
  };
  for (const Case& c : cases) {
    const ZorviDngPoint p = ZorviDngPixelBuffer::RepeatPhase(c.src, c.dst);
    EXPECT_EQ(p.v, c.v) << c.src.t << "," << c.src.l;
    EXPECT_EQ(p.h, c.h) << c.src.t << "," << c.src.l;
  }

  std::vector<uint8_t> memory(256);
  ZorviDngPixelBuffer doubles(ZorviDngRect(0, 0, 4, 4), 0, 1, kTagTypeDouble, kPlanarChunky, memory.data(), 256);
  // The sub-area leaves out row 0, so there is a row to fill, and filling is not available for
  // 8-byte samples.
  const auto beyond = run_dng([&] { doubles.RepeatSubArea(ZorviDngRect(1, 0, 4, 4), 1, 1); });
  EXPECT_EQ(beyond.code, kDngErrNotYetImplemented);
  // Even two empty rectangles are refused for doubles, so the error does not depend on there being
  // pixels to copy.
  EXPECT_EQ(run_dng([&] { doubles.RepeatArea(ZorviDngRect(), ZorviDngRect()); }).code, kDngErrNotYetImplemented);
  // A sub-area equal to the whole buffer leaves nothing to fill, so the same sample type passes
  // here.
  EXPECT_FALSE(run_dng([&] { doubles.RepeatSubArea(ZorviDngRect(0, 0, 4, 4), 1, 1); }).threw);
  ZorviDngPixelBuffer shorts(ZorviDngRect(0, 0, 4, 4), 0, 1, kTagTypeShort, kPlanarChunky, memory.data(), 256);
  EXPECT_FALSE(run_dng([&] {
                 // The single pixel at (1, 1) has unfilled pixels on all four sides. Just the
                 // absence of an error is checked for 16-bit samples, not the repeated values.
                 shorts.RepeatSubArea(ZorviDngRect(1, 1, 2, 2), 1, 1);
                 shorts.RepeatArea(ZorviDngRect(0, 0, 1, 1), ZorviDngRect(0, 0, 4, 4));
               }).threw);
}

TEST(DngImage, ConstructionChecksAndLayout) {
  struct Case {
    const char* name;
    ZorviDngRect bounds;
    uint32_t planes, type;
    int32_t code;  // 0: made
  };
  const Case cases[] = {
      {"3-plane 16-bit", {0, 0, 7, 10}, 3, 3, 0},
      {"offset bounds", {-2, 5, 3, 9}, 1, 11, 0},
      {"no rows", {4, 0, 4, 10}, 1, 3, kDngErrBadFormat},
      {"no planes", {0, 0, 4, 10}, 0, 3, kDngErrBadFormat},
      {"no columns", {0, 9, 4, 9}, 1, 3, kDngErrBadFormat},
      {"unknown pixel type", {0, 0, 4, 10}, 1, 16, kDngErrBadFormat},
      {"storage past 32 bits", {0, 0, 65536, 65536}, 4, 4, kDngErrOverflow},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DngOwned<ZorviDngImage> image;
    const auto out = run_dng([&] { image.make(c.bounds, c.planes, c.type); });
    // The overflow case needs 65536 * 65536 pixels * 4 planes * 4 bytes = 2^36 bytes. It has its
    // own code, so a caller can tell it from bounds that are malformed.
    EXPECT_EQ(out.code, c.code);
    if (c.code == kDngErrBadFormat) {
      ASSERT_EQ(out.lines.size(), 1u);
      EXPECT_NE(out.lines[0].text.find("ZorviDngImage::ZorviDngImage"), std::string::npos);
    }
    // A refused construction leaves no image to look at, so the layout checks below are for the
    // cases with code 0.
    if (c.code != 0) continue;
    const ZorviDngPixelBuffer& b = *image->buffer;
    EXPECT_EQ(b.area, c.bounds);
    EXPECT_EQ(b.plane, 0u);
    EXPECT_EQ(b.planes, c.planes);
    EXPECT_EQ(b.pixelType, c.type);
    // An image stores its planes chunky whatever the layout of the buffers put into it: 10 columns
    // of 3 planes give a row step of 30, a column step of 3 and a plane step of 1.
    EXPECT_EQ(b.rowStep, static_cast<int32_t>(c.bounds.getWidth() * c.planes));
    EXPECT_EQ(b.colStep, static_cast<int32_t>(c.planes));
    EXPECT_EQ(b.planeStep, 1);
    EXPECT_EQ(b.data, image->data.data());
    // The size is taken from ComputeBufferSize with the same padding mode, not from a plain
    // product, because padding can make the storage larger than the samples need.
    const uint32_t bytes = ComputeBufferSize(c.type,
                                             ZorviDngPoint(static_cast<int32_t>(c.bounds.getHeight()),
                                                           static_cast<int32_t>(c.bounds.getWidth())),
                                             c.planes, pad16Bytes);
    EXPECT_EQ(image->dataSize, bytes);
    EXPECT_EQ(b.dataSize, bytes);
    EXPECT_EQ(image->getPixelSize(), TagTypeSize(c.type));
  }
}

// A 16-bit image filled with `fill`, and the expected samples after a buffer
// of sample_of values covering `area` and `planes` was put into it.
struct PutCase {
  const char* name;
  ZorviDngRect bounds;
  uint32_t imagePlanes;
  ZorviDngRect area;
  // `plane` is the number of the buffer's first plane and `planes` how many follow from there, so
  // plane 1 with 3 planes covers 1 to 3.
  uint32_t plane, planes, planar;
  int32_t rowPad;  // extra samples per buffer row (a wider stored tile)
};

// Returns an empty string when the whole image matches, otherwise the first wrong sample in row,
// column, plane order. Returning text lets the caller report it under the case's name.
std::string check_put(const PutCase& c) {
  ZorviDngImage image(c.bounds, c.imagePlanes, kTagTypeShort);
  // Untouched samples read 0xEEEE, or 61166, far above the sample_of values of the cases in use,
  // so a sample written outside the overlap cannot pass for an untouched one.
  std::memset(image.data.data(), 0xEE, image.dataSize);
  std::vector<uint16_t> samples(1 << 16, 0);
  ZorviDngPixelBuffer b(c.area, c.plane, c.planes, kTagTypeShort, c.planar, samples.data(),
                        static_cast<uint32_t>(samples.size() * 2));
  // One extra chunky column takes `planes` samples. The step is changed before the fill, so
  // getPixel and putBuffer see the same rows: 8 columns with a pad of 5 lie 13 samples apart.
  // planeStep is not adjusted, so padding a planar buffer of several planes would make them
  // overlap.
  b.rowStep += c.rowPad * (c.planar == kPlanarChunky ? static_cast<int32_t>(c.planes) : 1);
  for (int32_t r = c.area.t; r < c.area.b; ++r)
    for (int32_t col = c.area.l; col < c.area.r; ++col)
      for (uint32_t p = c.plane; p < c.plane + c.planes; ++p) {
        *static_cast<uint16_t*>(b.getPixel(r, col, p)) = sample_of(r, col, p);
      }
  image.putBuffer(b);
  // For the tile at columns 8 to 15 of a 12-column image this leaves columns 8 to 11. A tile
  // outside the image gives an empty rectangle, which the test below must rule out first.
  const ZorviDngRect overlap = c.area & c.bounds;
  for (int32_t r = c.bounds.t; r < c.bounds.b; ++r)
    for (int32_t col = c.bounds.l; col < c.bounds.r; ++col)
      for (uint32_t p = 0; p < c.imagePlanes; ++p) {
        // Planes are limited by number as well: a buffer holding planes 1 to 3 changes just plane
        // 1 of a 2-plane image, and one that starts at plane 2 changes nothing.
        const bool inside = !overlap.isEmpty() && r >= overlap.t && r < overlap.b && col >= overlap.l &&
                            col < overlap.r && p >= c.plane && p < c.plane + c.planes;
        const uint16_t want = inside ? sample_of(r, col, p) : 0xEEEE;
        const uint16_t got = *static_cast<uint16_t*>(image.buffer->getPixel(r, col, p));
        if (got != want) {
          return "first difference at row " + std::to_string(r) + " column " + std::to_string(col) + " plane " +
                 std::to_string(p) + ": " + std::to_string(got) + " instead of " + std::to_string(want);
        }
      }
  return "";
}

TEST(DngImage, PutBufferCopiesTheOverlap) {
  const PutCase cases[] = {
      {"a buffer wholly outside", {0, 0, 4, 12}, 1, {4, 0, 8, 12}, 0, 1, kPlanarChunky, 0},
      {"an edge tile past the right edge", {0, 0, 4, 12}, 1, {0, 8, 4, 16}, 0, 1, kPlanarChunky, 0},
      {"an edge tile of a wider stored row", {0, 0, 6, 12}, 1, {2, 8, 6, 16}, 0, 1, kPlanarChunky, 5},
      {"a tile above and left of the image", {3, 4, 9, 12}, 1, {0, 0, 5, 6}, 0, 1, kPlanarChunky, 0},
      {"three chunky planes", {0, 0, 5, 7}, 3, {1, 1, 4, 6}, 0, 3, kPlanarChunky, 0},
      {"a planar buffer into a chunky image", {0, 0, 5, 7}, 3, {0, 0, 5, 7}, 0, 3, kPlanarPlanar, 0},
      {"a row-interleaved buffer", {0, 0, 5, 7}, 3, {0, 2, 5, 9}, 0, 3, kPlanarRowInterleaved, 0},
      {"one plane of a planar image", {0, 0, 5, 7}, 3, {0, 0, 5, 7}, 2, 1, kPlanarChunky, 0},
      {"planes past the image's", {0, 0, 5, 7}, 2, {0, 0, 5, 7}, 1, 3, kPlanarChunky, 0},
      {"a first plane the image lacks", {0, 0, 5, 7}, 2, {0, 0, 5, 7}, 2, 1, kPlanarChunky, 0},
  };
  for (const PutCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(check_put(c), "");
  }

  ZorviDngImage image(ZorviDngRect(0, 0, 2, 2), 1, kTagTypeShort);
  uint8_t bytes[4] = {};
  ZorviDngPixelBuffer narrow(ZorviDngRect(0, 0, 2, 2), 0, 1, kTagTypeByte, kPlanarChunky, bytes, 4);
  // putBuffer does not convert samples: bytes offered to a 16-bit image are refused although the
  // areas and planes match.
  EXPECT_EQ(run_dng([&] { image.putBuffer(narrow); }).code, kDngErrBadFormat);
}

TEST(DngImage, TrimKeepsTheRectangle) {
  for (uint32_t planes : {1u, 3u}) {
    SCOPED_TRACE(planes);
    ZorviDngImage image(ZorviDngRect(0, 0, 100, 100), planes, kTagTypeShort);
    for (int32_t r = 0; r < 100; ++r)
      for (int32_t c = 0; c < 100; ++c)
        for (uint32_t p = 0; p < planes; ++p) *static_cast<uint16_t*>(image.buffer->getPixel(r, c, p)) = sample_of(r, c, p);
    // The kept part moves to the origin: rows 10 to 29 and columns 20 to 59 become a 20 x 40 image
    // at (0, 0).
    image.doTrim(ZorviDngRect(10, 20, 30, 60));
    EXPECT_EQ(image.bounds, ZorviDngRect(0, 0, 20, 40));
    EXPECT_EQ(image.buffer->area, image.bounds);
    // The buffer must point into the storage the image holds after the trim; an old pointer or the
    // old row step of 100 * planes would address the wrong samples.
    EXPECT_EQ(image.buffer->data, image.data.data());
    EXPECT_EQ(image.buffer->rowStep, static_cast<int32_t>(40 * planes));
    EXPECT_EQ(image.dataSize, ComputeBufferSize(kTagTypeShort, ZorviDngPoint(20, 40), planes, pad16Bytes));
    for (int32_t r = 0; r < 20; ++r)
      for (int32_t c = 0; c < 40; ++c)
        for (uint32_t p = 0; p < planes; ++p) {
          // New sample (0, 0, 0) is old sample (10, 20, 0), with the value 1 + 10000 + 200 =
          // 10201.
          ASSERT_EQ(*static_cast<uint16_t*>(image.buffer->getPixel(r, c, p)), sample_of(r + 10, c + 20, p))
              << "row " << r << " column " << c << " plane " << p;
        }
  }
  ZorviDngImage image(ZorviDngRect(0, 0, 10, 10), 1, kTagTypeByte);
  // One row too many, a rectangle without rows, and a top above the image. A refused trim must
  // leave the bounds as they were, which is checked after the loop.
  for (const ZorviDngRect& bad : {ZorviDngRect(0, 0, 11, 10), ZorviDngRect(2, 2, 2, 5), ZorviDngRect(-1, 0, 5, 5)}) {
    EXPECT_EQ(run_dng([&] { image.doTrim(bad); }).code, kDngErrBadFormat);
  }
  EXPECT_EQ(image.bounds, ZorviDngRect(0, 0, 10, 10));
}

TEST(DngImage, SwapMovesOwnership) {
  ZorviDngImage a(ZorviDngRect(0, 0, 2, 3), 1, kTagTypeShort);
  ZorviDngImage b(ZorviDngRect(0, 0, 5, 4), 3, kTagTypeFloat);
  // The addresses are kept to show that the swap hands over the storage and the buffer object
  // themselves. Pointers into the samples stay good but then belong to the other image.
  const uint8_t* da = a.data.data();
  const ZorviDngPixelBuffer* ba = a.buffer.get();
  a.swapDngImage(b);
  EXPECT_EQ(b.data.data(), da);
  EXPECT_EQ(b.buffer.get(), ba);
  EXPECT_EQ(b.bounds, ZorviDngRect(0, 0, 2, 3));
  EXPECT_EQ(a.planes, 3u);
  EXPECT_EQ(a.pixelType, kTagTypeFloat);
  EXPECT_EQ(a.buffer->data, a.data.data());
  EXPECT_EQ(a.dataSize, ComputeBufferSize(kTagTypeFloat, ZorviDngPoint(5, 4), 3, pad16Bytes));

  // After the swap b is the 2 x 3 16-bit image. The new image copies its shape and has storage of
  // its own, but refers to b by address, so b has to outlive that use.
  ZorviDngRowInterleavedImage rows(b, 2);
  EXPECT_EQ(rows.bounds, b.bounds);
  EXPECT_EQ(rows.planes, b.planes);
  EXPECT_EQ(rows.pixelType, b.pixelType);
  EXPECT_EQ(rows.baseImage, &b);
  EXPECT_EQ(rows.factor, 2u);
  EXPECT_NE(rows.data.data(), b.data.data());
}

// Whole rows go in unclipped by columns, but never past either block.
TEST(DngImage, PutWholeRowsStaysInsideBothBlocks) {
  ZorviDngImage image(ZorviDngRect(0, 0, 3, 12), 1, kTagTypeShort);
  std::memset(image.data.data(), 0, image.dataSize);
  std::vector<uint16_t> rows(3 * 4);
  for (size_t i = 0; i < rows.size(); ++i) rows[i] = static_cast<uint16_t>(100 + i);
  // Rows 1..4 of columns 2..5: row 4 lies below the image.
  ZorviDngPixelBuffer b(ZorviDngRect(1, 2, 4, 6), 0, 1, kTagTypeShort, kPlanarChunky, rows.data(),
                        static_cast<uint32_t>(rows.size() * 2));
  // The image ends at row 2, so the buffer's last four values, 108 to 111, have no place in it and
  // must be dropped.
  image.doPutBuffer(b);
  EXPECT_EQ(*static_cast<uint16_t*>(image.buffer->getPixel(1, 2)), 100);
  // Row 2, column 5 is the buffer's second row and fourth column: 1 * 4 + 3 = 7, so 107.
  EXPECT_EQ(*static_cast<uint16_t*>(image.buffer->getPixel(2, 5)), 107);
  EXPECT_EQ(*static_cast<uint16_t*>(image.buffer->getPixel(0, 2)), 0);

  // A stored row wider than the image's storage from its start column on.
  std::vector<uint16_t> wide(64, 7);
  // The row holds 64 samples, but from column 8 of the image's last row there are just four left,
  // columns 8 to 11.
  ZorviDngPixelBuffer w(ZorviDngRect(2, 8, 3, 72), 0, 1, kTagTypeShort, kPlanarChunky, wide.data(), 128);
  image.doPutBuffer(w);  // ASan holds the copy to the image's storage
  EXPECT_EQ(*static_cast<uint16_t*>(image.buffer->getPixel(2, 11)), 7);
  // Column 12 is the first one past the right edge, so the buffer shares no column with the image.
  ZorviDngPixelBuffer outside(ZorviDngRect(0, 12, 3, 20), 0, 1, kTagTypeShort, kPlanarChunky, wide.data(), 128);
  image.doPutBuffer(outside);
  EXPECT_EQ(*static_cast<uint16_t*>(image.buffer->getPixel(0, 11)), 0);
}

TEST(DngPixelBuffer, CopyBufferCopiesTheSmallerSize) {
  std::vector<uint8_t> big(64, 1), small(8, 2);
  ZorviDngPixelBuffer a(ZorviDngRect(0, 0, 1, 64), 0, 1, kTagTypeByte, kPlanarChunky, big.data(), 64);
  ZorviDngPixelBuffer b(ZorviDngRect(0, 0, 1, 8), 0, 1, kTagTypeByte, kPlanarChunky, small.data(), 8);
  a.copyBuffer(b);  // ASan: reads only the 8 bytes b has
  EXPECT_EQ(big[7], 2);
  EXPECT_EQ(big[8], 1);
  // Copying a buffer object copies its description and shares the samples; neither copy owns them.
  ZorviDngPixelBuffer copy(a);
  EXPECT_EQ(copy.data, a.data);
  EXPECT_EQ(copy.rowStep, a.rowStep);
}

TEST(DngAreaCopy, FloatToIntegerConversions) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float in[] = {1.2f, -0.3f, nan, 0.5f, 1.0f, 0.0f, std::numeric_limits<float>::infinity(), 1.0f / 65535};
  // Inputs are clamped to 0..1, with NaN taken as 0, then scaled and rounded to nearest with
  // halves going up: 0.5 * 65535 = 32767.5 becomes 32768. The smallest step, 1/65535, survives in
  // 16 bits but scales to about 0.004 in 8 bits and becomes 0.
  const uint16_t want16[] = {65535, 0, 0, 32768, 65535, 0, 65535, 1};
  uint16_t out16[8] = {};
  DoCopyAreaR32_16(in, out16, 1, 8, 1, 8, 1, 1, 8, 1, 1, 65535);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(out16[i], want16[i]) << "value " << in[i];

  const uint8_t want8[] = {255, 0, 0, 128, 255, 0, 255, 0};
  uint8_t out8[8] = {};
  DoCopyAreaR32_8(in, out8, 1, 8, 1, 8, 1, 1, 8, 1, 1, 255);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(out8[i], want8[i]) << "value " << in[i];

  // A range near 2^32 saturates in the 32-bit intermediate before the store
  // takes the low bits.
  uint16_t top = 0;
  // The input is 1.0. As a float the range rounds to 4294967296, one past the largest 32-bit
  // value; wrapping to 0 would store 0 instead of 0xFFFF.
  DoCopyAreaR32_16(in + 4, &top, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0xFFFFFFFFu);
  EXPECT_EQ(top, 0xFFFF);
}

TEST(DngAreaCopy, IntegerToFloatUsesTheSingleReciprocal) {
  const uint16_t in[] = {65535, 0, 257, 32768};
  float out[4] = {};
  DoCopyArea16_R32(in, out, 1, 4, 1, 4, 1, 1, 4, 1, 1, 65535);
  EXPECT_EQ(out[0], 1.0f);
  EXPECT_EQ(out[1], 0.0f);
  // The comparisons are exact, so the expected values multiply by the rounded reciprocal as the
  // conversion does. Dividing by 65535 can differ in the last bit.
  const float scale = 1.0f / 65535.0f;
  EXPECT_EQ(out[2], 257.0f * scale);
  EXPECT_EQ(out[3], 32768.0f * scale);
}

// Steps of both sides: a 3-plane chunky source into a planar destination
// written bottom row first; rows or columns 0 write nothing.
TEST(DngAreaCopy, StridedAreasInAnyDirection) {
  const uint32_t rows = 3, cols = 5, planes = 3;
  std::vector<uint16_t> src(rows * cols * planes);
  for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<uint16_t>(i * 401);
  // Source values are not negative, so a -1 left over marks a sample that was not written. The
  // start offset of 10 is the last stored row of plane 0, and the row step of -5 climbs from
  // there: source row 0 lands at index 10, row 2 at index 0.
  std::vector<float> dst(rows * cols * planes, -1.0f);
  // Destination plane p, row r, column c at p * 15 + (2 - r) * 5 + c.
  DoCopyArea16_R32(src.data(), dst.data() + 2 * 5, rows, cols, planes, cols * planes, planes, 1, -5, 1, 15, 65535);
  const float scale = 1.0f / 65535.0f;
  for (uint32_t r = 0; r < rows; ++r)
    for (uint32_t c = 0; c < cols; ++c)
      for (uint32_t p = 0; p < planes; ++p) {
        ASSERT_EQ(dst[p * 15 + (2 - r) * 5 + c], src[(r * cols + c) * planes + p] * scale)
            << "row " << r << " column " << c << " plane " << p;
      }
  // Going back with the source and destination steps exchanged must restore each 16-bit value
  // exactly, so the float step in between may not shift the rounding.
  std::vector<uint16_t> back(src.size(), 0);
  DoCopyAreaR32_16(dst.data() + 2 * 5, back.data(), rows, cols, planes, -5, 1, 15, cols * planes, planes, 1, 65535);
  EXPECT_EQ(back, src);

  std::vector<uint8_t> untouched(4, 9);
  DoCopyAreaR32_8(dst.data(), untouched.data(), 0, 4, 1, 4, 1, 1, 4, 1, 1, 255);
  DoCopyAreaR32_8(dst.data(), untouched.data(), 1, 0, 1, 4, 1, 1, 4, 1, 1, 255);
  EXPECT_EQ(untouched, std::vector<uint8_t>(4, 9));
}

TEST(DngAreaCopy, ByteSwaps) {
  uint16_t s[3] = {0x1234, 0xFF00, 0x00AB};
  // The count is in values, not bytes: 2 swaps the first two and leaves the third as it was.
  doSwapBytes16(s, 2);
  EXPECT_EQ(s[0], 0x3412);
  EXPECT_EQ(s[1], 0x00FF);
  EXPECT_EQ(s[2], 0x00AB);
  uint32_t l[2] = {0x12345678u, 0xA1B2C3D4u};
  doSwapBytes32(l, 2);
  EXPECT_EQ(l[0], 0x78563412u);
  EXPECT_EQ(l[1], 0xD4C3B2A1u);
  doSwapBytes32(l, 0);
  EXPECT_EQ(l[0], 0x78563412u);
}

}  // namespace
