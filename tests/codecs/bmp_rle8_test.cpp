// RLE8 images: the walk over runs, escapes, deltas and padding; placement
// of 1:1 pictures; shrunk pictures that stay inside the fitted buffer.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "tests/codecs/bmp_test_util.h"

namespace zv::test::bmp {
namespace {

// Ties one RLE8 stream, written out byte by byte, to the exact pixels it should paint. The tests
// build a file from `rle`, decode it and compare with a picture made from `pixels`, so a pixel
// missing from the list is expected to keep the buffer's fill value.
struct WalkCase {
  const char* name;
  int w, h, depth;
  Bytes rle;
  std::vector<std::tuple<int, int, int>> pixels;  // x, y from the top, palette index
};

// The palette has 16 entries, or 2 at depth 1, so an index such as 200 lies past its end. `rows`
// stays empty because build() copies `rle` as the pixel data when compression is 1.
BmpFile rle_file(int w, int h, int depth, const Bytes& rle) {
  BmpFile f;
  f.width = w;
  f.height = h;
  f.depth = depth;
  f.compression = 1;
  f.palette = test_palette(depth == 1 ? 2 : 16);
  f.rle = rle;
  return f;
}

// The picture a walk paints, and which of its pixels are painted.
Picture painted(const WalkCase& c, const std::vector<Rgb>& palette, std::vector<bool>* written) {
  Picture p;
  p.width = c.w;
  p.height = c.h;
  p.px.assign(static_cast<size_t>(c.w) * c.h, Rgb{});
  written->assign(p.px.size(), false);
  for (auto [x, y, idx] : c.pixels) {
    // Rows count from the top here although the stream starts at the bottom: in a 4 x 2 picture,
    // {0, 1, 5} is the first pixel painted and lands at index 4.
    const size_t i = static_cast<size_t>(y) * c.w + x;
    // An index without a palette entry becomes black but is still marked as painted, which keeps
    // it apart from a pixel the walk skipped.
    p.px[i] = static_cast<size_t>(idx) < palette.size() ? palette[idx] : Rgb{};
    (*written)[i] = true;
  }
  return p;
}

const std::vector<WalkCase>& walk_cases() {
  // A nonzero first byte is a run length. After a zero, 0 ends the line, 1 ends the bitmap, 2
  // takes a move right and up, and 3 or more counts literal pixels, padded to an even number of
  // bytes. In the 5 x 3 delta case, the first run leaves x at 1 on row 2; moving by 2 and 1 puts
  // the next pixel at (3, 1).
  static const std::vector<WalkCase> cases = {
      {"run, end of line, end of bitmap",
       4,
       2,
       8,
       {3, 5, 0, 0, 0, 1},
       {{0, 1, 5}, {1, 1, 5}, {2, 1, 5}}},
      {"odd absolute run is padded",
       6,
       1,
       8,
       {0, 3, 1, 2, 3, 0, 2, 9, 0, 1},
       {{0, 0, 1}, {1, 0, 2}, {2, 0, 3}, {3, 0, 9}, {4, 0, 9}}},
      {"even absolute run has no padding",
       6,
       1,
       8,
       {0, 4, 1, 2, 3, 4, 2, 9, 0, 1},
       {{0, 0, 1}, {1, 0, 2}, {2, 0, 3}, {3, 0, 4}, {4, 0, 9}, {5, 0, 9}}},
      {"runs are cut at the right edge",
       4,
       2,
       8,
       {6, 7, 2, 8, 0, 0, 2, 3, 0, 1},
       {{0, 1, 7}, {1, 1, 7}, {2, 1, 7}, {3, 1, 7}, {0, 0, 3}, {1, 0, 3}}},
      {"absolute run past the right edge",
       3,
       1,
       8,
       {0, 5, 1, 2, 3, 4, 5, 0, 1, 6, 0, 1},
       {{0, 0, 1}, {1, 0, 2}, {2, 0, 3}}},
      {"delta moves right and up", 5, 3, 8, {1, 1, 0, 2, 2, 1, 1, 2, 0, 1}, {{0, 2, 1}, {3, 1, 2}}},
      {"delta stops at the right edge", 4, 2, 8, {0, 2, 9, 0, 1, 5, 0, 0, 1, 6, 0, 1}, {{0, 0, 6}}},
      {"delta above the top ends the walk", 3, 2, 8, {1, 1, 0, 2, 0, 5, 1, 2, 0, 1}, {{0, 1, 1}}},
      {"end of line on the top row ends the walk", 3, 1, 8, {1, 4, 0, 0, 1, 5}, {{0, 0, 4}}},
      {"input ends inside an absolute run", 5, 1, 8, {0, 5, 1, 2}, {{0, 0, 1}, {1, 0, 2}}},
      {"delta at the end of the input", 3, 1, 8, {1, 3, 0, 2}, {{0, 0, 3}}},
      {"index past the palette entries is black",
       2,
       1,
       8,
       {2, 200, 0, 1},
       {{0, 0, 200}, {1, 0, 200}}},
      {"4-bit values, high nibble first",
       6,
       1,
       4,
       {3, 0x12, 0, 3, 0x34, 0x50, 0, 1},
       {{0, 0, 1}, {1, 0, 2}, {2, 0, 1}, {3, 0, 3}, {4, 0, 4}, {5, 0, 5}}},
      {"1-bit: each byte gives two values",
       4,
       1,
       1,
       {0, 3, 1, 0, 0, 1},
       {{0, 0, 1}, {1, 0, 1}, {2, 0, 0}}},
  };
  return cases;
}

TEST(BmpRle8, WalkPaintsRunsEscapesAndDeltas) {
  for (const WalkCase& c : walk_cases()) {
    SCOPED_TRACE(c.name);
    const BmpFile f = rle_file(c.w, c.h, c.depth, c.rle);
    const Decoded d = decode(false, build(f), 1, 0, c.w, c.h, static_cast<size_t>(c.w) * c.h);
    ASSERT_EQ(d.result, 1);
    ASSERT_EQ(d.damage, "");
    std::vector<bool> written;
    const Picture p = painted(c, f.palette, &written);
    // Starting from the fill value makes the comparison also catch a decoder that writes to pixels
    // the stream jumps over or never reaches.
    std::vector<uint8_t> want(d.pixels.size(), kFill);
    place(p, 0, c.w, c.h, 1, &want, &written);
    EXPECT_EQ(difference_at(d.pixels, want, c.w, 3), "");
  }
}

// 1:1 pictures are centred and turned like every other BMP picture.
TEST(BmpRle8, OneToOnePicturesArePlacedAndTurned) {
  for (const WalkCase& c : walk_cases()) {
    for (int turns = 0; turns < 4; ++turns) {
      SCOPED_TRACE(std::string(c.name) + ", quarter turns " + std::to_string(turns));
      const BmpFile f = rle_file(c.w, c.h, c.depth, c.rle);
      // Odd turns swap the sides, and the extra 3 and 4 leave a margin to centre in: a 4 x 2
      // picture turned once gets a 5 x 8 buffer.
      const int bw = ((turns & 1) ? c.h : c.w) + 3, bh = ((turns & 1) ? c.w : c.h) + 4;
      // The turn count sits in option bits 2 and 3, so three turns give 0xC.
      const Decoded d = decode(false, build(f), 8, static_cast<uint32_t>(turns) << 2, bw, bh,
                               static_cast<size_t>(bw) * bh);
      ASSERT_EQ(d.result, 1);
      ASSERT_EQ(d.damage, "");
      std::vector<bool> written;
      const Picture p = painted(c, f.palette, &written);
      std::vector<uint8_t> want(d.pixels.size(), kFill);
      place(p, turns, bw, bh, 8, &want, &written);
      EXPECT_EQ(difference_at(d.pixels, want, bw, 4), "");
    }
  }
}

// Every pixel as a run of one, rows bottom-up.
Bytes encode_runs(const BmpFile& f) {
  // Takes one byte per pixel from `rows`, so the file must have depth 8 and its rows filled in.
  Bytes rle;
  for (int k = 0; k < f.height; ++k) {
    // `rows` is stored top first, while the stream begins with the bottom row.
    const Bytes& row = f.rows[static_cast<size_t>(f.height - 1 - k)];
    for (int x = 0; x < f.width; ++x) {
      rle.push_back(1);
      rle.push_back(row[x]);
    }
    rle.push_back(0);
    rle.push_back(0);
  }
  rle.push_back(0);
  rle.push_back(1);
  return rle;
}

// A shrunk RLE8 picture is resized to the fitted size and placed, so it
// stays inside a buffer of the fitted size.
TEST(BmpRle8, ShrunkPicturesFitTheFittedBuffer) {
  BmpFile f = indexed_bmp(40, 30, 8, 256);
  // Taken while `f` still describes uncompressed rows; the compression is switched only
  // afterwards.
  const Picture picture = picture_of(f);
  f.rle = encode_runs(f);
  f.compression = 1;
  const Bytes file = build(f);
  // Fitting 40 x 30 into 20 x 20 gives 20 x 15, and into 16 x 16 gives 16 x 12, which needs a 12 x
  // 16 buffer after an odd turn. With 0x700 the proportions are not kept, hence 50 x 45.
  const Request cases[] = {
      {"buffer of the fitted size", 0x100, 20, 20, 20, 15, 20, 15},
      {"centred in the request", 0, 20, 20, 20, 20, 20, 15},
      {"turned into the request", 0x4, 20, 20, 20, 20, 20, 15},
      {"turned into a fitted buffer", 0xC | 0x100, 16, 16, 12, 16, 16, 12},
      {"stretched and enlarged", 0x700, 50, 45, 50, 45, 50, 45},
  };
  for (const Request& c : cases) {
    const Picture fitted = shrink(picture, c.fw, c.fh, Average::kQuarterThenSum, false);
    for (int32_t format : {0, 6, 7}) {
      SCOPED_TRACE(std::string(c.name) + ", format " + std::to_string(format));
      expect_placed(file, format, c, fitted);
    }
  }
}

// RLE8 input read whole from every source kind decodes as from memory.
TEST(BmpRle8, EverySourceKindDecodesLikeMemory) {
  BmpFile f = indexed_bmp(33, 21, 8, 256);
  f.rle = encode_runs(f);
  f.compression = 1;
  const Bytes file = build(f);
  // 33 shows the 33 x 21 picture at its own size, while 12 forces a shrink.
  for (int size : {33, 12}) {
    // The memory result is the reference, so this test proves agreement between sources and leaves
    // correct pixels to the tests above.
    const Decoded want = decode(false, file, 7, 0, size, size, static_cast<size_t>(size) * size);
    ASSERT_EQ(want.result, 1);
    for (Source s : {Source::kPath, Source::kFile, Source::kStream}) {
      SCOPED_TRACE(std::string(source_name(s)) + " at " + std::to_string(size));
      const Decoded got =
          decode(false, file, 7, 0, size, size, static_cast<size_t>(size) * size, s, 5);
      ASSERT_EQ(got.result, 1);
      EXPECT_EQ(difference_at(got.pixels, want.pixels, size, 4), "");
    }
  }
}

}  // namespace
}  // namespace zv::test::bmp
