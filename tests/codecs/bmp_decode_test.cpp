// BMP decoding: 1:1 against ImageMagick for every depth and header kind it
// writes, hand-built files for the rest, the fit and placement examples,
// quarter-point shrinking against its model, every output format and every
// source kind.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/codecs/bmp_test_util.h"

namespace zv::test::bmp {
namespace {

// Checks BMP decoding pixel by pixel against three kinds of reference: ImageMagick's reader, the
// pictures the files were built from, and models of shrinking and placement. A typical test
// describes a BmpFile, turns it into bytes with build, decodes those bytes and compares the result
// with a buffer that starts as fill and receives the fitted picture. Because the fill is compared
// too, a pixel written outside the picture fails like a wrong colour. The tests that need
// ImageMagick skip that part when it is not installed.
constexpr uint32_t kRotate90 = 0x4, kRotate180 = 0x8, kRotate270 = 0xC;
// The fit is the field under mask 0x700, so it has to be compared as a whole: kFitStretch contains
// the bit of kFitExact. The turn sits in the two bits above bit 1, and 0xC >> 2 = 3 quarter turns.
constexpr uint32_t kFitStretch = 0x700, kFitExact = 0x100;

// Reads four bytes, lowest first: 28 00 00 00 in hex gives 40. The top byte is cast before the
// shift because a value of 128 or more would overflow a signed int. Nothing checks the range, so
// at + 3 must lie inside b.
uint32_t le32_at(const Bytes& b, size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}

// Picture of an RGBA8888 decode.
Picture rgba_picture(const std::vector<uint8_t>& px, int w, int h, bool* alpha_opaque) {
  Picture p;
  p.width = w;
  p.height = h;
  *alpha_opaque = true;
  // Reads w * h pixels of four bytes from the start, so px must hold at least that much. Alpha is
  // not kept in the picture; a single value other than 255 clears the flag for the whole picture.
  for (size_t i = 0; i < static_cast<size_t>(w) * h; ++i) {
    p.px.push_back({px[4 * i], px[4 * i + 1], px[4 * i + 2]});
    if (px[4 * i + 3] != 255) *alpha_opaque = false;
  }
  return p;
}

// Returns an empty string for equal pictures, otherwise the first difference in row order. Sizes
// are compared first, since the loops use the dimensions of one picture to index both.
std::string picture_difference(const Picture& got, const Picture& want) {
  if (got.width != want.width || got.height != want.height || got.px.size() != want.px.size()) {
    return "picture size differs";
  }
  for (int y = 0; y < got.height; ++y) {
    for (int x = 0; x < got.width; ++x) {
      const Rgb a = got.at(x, y), b = want.at(x, y);
      if (!(a == b)) {
        return "first difference at (" + std::to_string(x) + ", " + std::to_string(y) + "): got " +
               std::to_string(a.r) + "," + std::to_string(a.g) + "," + std::to_string(a.b) +
               " want " + std::to_string(b.r) + "," + std::to_string(b.g) + "," +
               std::to_string(b.b);
      }
    }
  }
  return {};
}

// Expected buffer of a decode: the fill, then the fitted picture placed.
std::vector<uint8_t> expected_buffer(const Picture& fitted, int quarter_turns, int bw, int bh,
                                     int32_t format) {
  // Starting from fill everywhere makes the empty borders part of the expectation, so the decoder
  // must leave them untouched.
  std::vector<uint8_t> want(static_cast<size_t>(bw) * bh * pixel_bytes(format), kFill);
  place(fitted, quarter_turns, bw, bh, format, &want);
  return want;
}

// ---------------------------------------------------------------------------

struct MagickCase {
  const char* name;
  std::vector<std::string> args;
  const char* coder;
  // These three fields are compared with the written file before it is decoded, so a case cannot
  // pass on a file of some other kind.
  uint32_t header_size;
  int depth;
  uint32_t compression;
  Rgb keep_bits;  // channel bits the decoder keeps (16-bit files drop the low ones)
};

// The reference is ImageMagick's reading of the written file, not the test picture, because
// reducing to a palette or to black and white changes the colours before the decoder sees them.
TEST(BmpImageMagick, OneToOneEqualsImageMagickForEveryDepthAndHeader) {
  if (!have_imagemagick()) GTEST_SKIP() << "ImageMagick's convert is not installed";
  const Rgb all{0xFF, 0xFF, 0xFF};
  const std::vector<MagickCase> cases = {
      {"info header, 24-bit", {"-type", "truecolor"}, "BMP3", 40, 24, 0, all},
      {"core header, 24-bit", {"-type", "truecolor"}, "BMP2", 12, 24, 0, all},
      {"v5 header, 24-bit", {"-type", "truecolor"}, "BMP", 124, 24, 0, all},
      {"v5 header, 32-bit with alpha",
       {"-alpha", "set", "-channel", "A", "-evaluate", "set", "40%"},
       "BMP",
       124,
       32,
       3,
       all},
      {"info header, 8-bit", {"-colors", "200", "-compress", "none"}, "BMP3", 40, 8, 0, all},
      {"info header, 4-bit", {"-colors", "16", "-compress", "none"}, "BMP3", 40, 4, 0, all},
      {"info header, 1-bit", {"-monochrome"}, "BMP3", 40, 1, 0, all},
      {"core header, 8-bit", {"-colors", "200"}, "BMP2", 12, 8, 0, all},
      {"core header, 4-bit", {"-colors", "16"}, "BMP2", 12, 4, 0, all},
      {"core header, 1-bit", {"-monochrome"}, "BMP2", 12, 1, 0, all},
      {"info header, RLE8", {"-colors", "200", "-compress", "RLE"}, "BMP3", 40, 8, 1, all},
      {"v5 header, 16-bit 5-6-5",
       {"-define", "bmp:subtype=RGB565"},
       "BMP",
       124,
       16,
       3,
       {0xF8, 0xFC, 0xF8}},
      {"v5 header, 16-bit 5-5-5",
       {"-define", "bmp:subtype=RGB555"},
       "BMP",
       124,
       16,
       3,
       {0xF8, 0xF8, 0xF8}},
  };
  // A width of 37 leaves rows that need padding to four bytes at depths below 32: 37 * 3 = 111
  // bytes become 112, and at one bit per pixel 5 bytes become 8.
  const int w = 37, h = 23;
  const Picture picture = test_picture(w, h);
  for (const MagickCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes file = imagemagick_write(picture, c.args, c.coder);
    // 54 is the 14-byte file header plus a 40-byte info header, which also covers the fixed
    // offsets read below.
    ASSERT_GT(file.size(), 54u);
    // The file is of the kind the case names.
    ASSERT_EQ(le32_at(file, 14), c.header_size);
    // The depth follows the file header at 14 + 10 = 24 in a core header, whose sizes are 16-bit,
    // and at 14 + 14 = 28 in the longer ones.
    ASSERT_EQ(file[c.header_size == 12 ? 24 : 28], c.depth);
    // A 12-byte core header ends at offset 26 and has no compression field; offset 30 would
    // already be palette or pixel data.
    if (c.header_size != 12) {
      ASSERT_EQ(le32_at(file, 30), c.compression);
    }

    const Decoded d = decode(false, file, 7, 0, w, h, static_cast<size_t>(w) * h);
    ASSERT_EQ(d.result, 1);
    ASSERT_EQ(d.damage, "");
    EXPECT_EQ(d.out_width, w);
    EXPECT_EQ(d.out_height, h);
    bool opaque = false;
    const Picture got = rgba_picture(d.pixels, w, h, &opaque);
    EXPECT_TRUE(opaque) << "alpha is always 255";
    Picture want = imagemagick_read(file, "BMP", w, h);
    ASSERT_EQ(want.width, w);
    // Only ImageMagick's side is masked, so the decoder itself must leave the dropped bits at
    // zero. A full 5-bit field reads as 255 there and 255 & 0xF8 = 248 here.
    for (Rgb& p : want.px)
      p = {static_cast<uint8_t>(p.r & c.keep_bits.r), static_cast<uint8_t>(p.g & c.keep_bits.g),
           static_cast<uint8_t>(p.b & c.keep_bits.b)};
    EXPECT_EQ(picture_difference(got, want), "");
  }
}

// Files ImageMagick does not write, checked against its reader and against
// the picture they were made from.
TEST(BmpImageMagick, HandBuiltHeaderKindsEqualImageMagickAndTheirPicture) {
  struct Case {
    const char* name;
    BmpFile file;
    Rgb keep_bits;  // bits both readers agree on (ImageMagick replicates 16-bit fields)
  };
  const Rgb all{0xFF, 0xFF, 0xFF};
  std::vector<Case> cases;
  // Takes the file by value and sets its header kind and row order, so one builder call can serve
  // for different headers.
  auto add = [&](const char* name, BmpFile f, uint32_t header, bool top_down, Rgb keep) {
    f.header_size = header;
    f.top_down = top_down;
    cases.push_back({name, f, keep});
  };
  add("info header, top-down 24-bit", direct_bmp(19, 11, 24), 40, true, all);
  add("info header, top-down 8-bit", indexed_bmp(19, 11, 8, 256), 40, true, all);
  add("v4 header, bottom-up 32-bit", direct_bmp(19, 11, 32), 108, false, all);
  add("v4 header, top-down 4-bit", indexed_bmp(19, 11, 4, 16), 108, true, all);
  add("info header, 8-bit with 7 entries", indexed_bmp(19, 11, 8, 7), 40, false, all);
  add("info header, 1-bit", indexed_bmp(21, 9, 1, 2), 40, false, all);
  // The masks follow the field widths: five bits keep 0xF8, six keep 0xFC and four keep 0xF0.
  const Rgb k555{0xF8, 0xF8, 0xF8}, k565{0xF8, 0xFC, 0xF8}, k444{0xF0, 0xF0, 0xF0};
  add("info header, 16-bit without masks (5-5-5)", word_bmp(19, 11, {}), 40, false, k555);
  add("info header, 16-bit 5-6-5 masks", word_bmp(19, 11, {0xF800, 0x7E0, 0x1F}), 40, false, k565);
  add("info header, 16-bit 4-4-4 masks", word_bmp(19, 11, {0xF00, 0xF0, 0xF}), 40, true, k444);
  add("v5 header, 16-bit 5-5-5 masks", word_bmp(19, 11, {0x7C00, 0x3E0, 0x1F}), 124, false, k555);
  add("core header, 16-bit (5-5-5)", word_bmp(19, 11, {}), 12, false, k555);
  // Core headers carry 2^depth entries; readers take that many.
  add("core header, 8-bit", indexed_bmp(19, 11, 8, 256), 12, false, all);
  add("core header, 4-bit", indexed_bmp(19, 11, 4, 16), 12, false, all);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes file = build(c.file);
    const int w = c.file.width, h = c.file.height;
    const Decoded d = decode(false, file, 7, 0, w, h, static_cast<size_t>(w) * h);
    ASSERT_EQ(d.result, 1);
    bool opaque = false;
    const Picture got = rgba_picture(d.pixels, w, h, &opaque);
    EXPECT_TRUE(opaque);
    // Compared unmasked with the picture the file was built from. This part does not need
    // ImageMagick and runs before the check for it.
    EXPECT_EQ(picture_difference(got, picture_of(c.file)), "");
    if (!have_imagemagick()) continue;
    Picture want = imagemagick_read(file, "BMP", w, h);
    // Width 0 stands for a failed read. It is recorded as a failure, and the loop moves on so that
    // the remaining cases still run.
    if (want.width == 0) {
      ADD_FAILURE() << "ImageMagick cannot read the file";
      continue;
    }
    // Both sides are masked on copies here, because the low bits of 16-bit fields depend on how a
    // reader widens them; the exact value was checked above.
    Picture masked = got;
    for (Picture* p : {&want, &masked}) {
      for (Rgb& v : p->px)
        v = {static_cast<uint8_t>(v.r & c.keep_bits.r), static_cast<uint8_t>(v.g & c.keep_bits.g),
             static_cast<uint8_t>(v.b & c.keep_bits.b)};
    }
    EXPECT_EQ(picture_difference(masked, want), "") << "against ImageMagick";
  }
}

// A negative height stores the rows top first; both files show one picture.
TEST(BmpRows, TopDownAndBottomUpFilesDecodeAlike) {
  for (int depth : {1, 4, 8, 16, 24, 32}) {
    SCOPED_TRACE("depth " + std::to_string(depth));
    // Palettes get the full 1 << depth entries: 2, 16 or 256. Depth 16 without masks means 5-5-5.
    BmpFile f = depth <= 8    ? indexed_bmp(23, 9, depth, 1 << depth)
                : depth == 16 ? word_bmp(23, 9, {})
                              : direct_bmp(23, 9, depth);
    const Bytes bottom_up = build(f);
    // The same description is built twice with nothing but the row order changed, so a decoder
    // that ignored the sign of the height would give a flipped picture.
    f.top_down = true;
    const Bytes top_down = build(f);
    const Decoded a = decode(false, bottom_up, 8, 0, 23, 9, 23 * 9);
    const Decoded b = decode(false, top_down, 8, 0, 23, 9, 23 * 9);
    ASSERT_EQ(a.result, 1);
    ASSERT_EQ(b.result, 1);
    EXPECT_EQ(difference_at(b.pixels, a.pixels, 23, 4), "");
  }
}

// Compression 3 outside 16-bit files and values above 5 read plain rows.
TEST(BmpRows, OtherCompressionValuesReadPlainRows) {
  for (int depth : {8, 24, 32}) {
    BmpFile f = depth == 8 ? indexed_bmp(13, 6, 8, 256) : direct_bmp(13, 6, depth);
    const Decoded plain = decode(false, build(f), 7, 0, 13, 6, 13 * 6);
    ASSERT_EQ(plain.result, 1);
    for (uint32_t compression : {3u, 6u, 11u, 0xFFFFFFFFu}) {
      SCOPED_TRACE("depth " + std::to_string(depth) + " compression " + std::to_string(compression));
      // Changed after the plain file was decoded, so the compression value is the one thing that
      // differs between the two descriptions.
      f.compression = compression;
      const Decoded d = decode(false, build(f), 7, 0, 13, 6, 13 * 6);
      ASSERT_EQ(d.result, 1);
      EXPECT_EQ(difference_at(d.pixels, plain.pixels, 13, 4), "");
    }
  }
}

// ---------------------------------------------------------------------------
// Fit and placement.

TEST(BmpGeometry, WorkedExamplesOfFitCentreAndTurn) {
  BmpFile f = direct_bmp(100, 50, 24);
  const Bytes file = build(f);
  const Picture picture = picture_of(f);
  // After the options come the requested size, the buffer size and the fitted size, the last one
  // before turning. For three quarter turns at 40 x 90 the upright target is 90 x 40; the height
  // limits 100 x 50 to 80 x 40. With the exact fit, the quarter turn at 30 x 30 fits 30 x 15 into
  // a buffer of 15 x 30.
  const std::vector<Request> cases = {
      {"fits exactly: copied 1:1", 0, 100, 50, 100, 50, 100, 50},
      {"reduced to 50x25, 12 empty rows above", 0, 50, 50, 50, 50, 50, 25},
      {"not enlarged: 1:1 at rows 75..124, columns 50..149", 0, 200, 200, 200, 200, 100, 50},
      {"stretched to 30x60", kFitStretch, 30, 60, 30, 60, 30, 60},
      {"stretched and enlarged", kFitStretch, 230, 70, 230, 70, 230, 70},
      {"buffer of the fitted size", kFitExact, 50, 50, 50, 25, 50, 25},
      {"quarter turn: copied, top row in column 49", kRotate90, 50, 100, 50, 100, 100, 50},
      {"half turn, reduced", kRotate180, 60, 60, 60, 60, 60, 30},
      {"three quarter turns, reduced", kRotate270, 40, 90, 40, 90, 80, 40},
      {"quarter turn into a fitted buffer", kRotate90 | kFitExact, 30, 30, 15, 30, 30, 15},
      {"three quarter turns into a larger buffer", kRotate270, 77, 130, 77, 130, 100, 50},
  };
  for (const Request& c : cases) {
    SCOPED_TRACE(c.name);
    // A fitted size equal to the source means a plain copy unless stretching is asked for; the
    // other cases go through the shrinking model, which averages samples.
    const bool copy = c.fw == 100 && c.fh == 50 && (c.options & kFitStretch) != kFitStretch;
    const Picture fitted =
        copy ? picture : shrink(picture, c.fw, c.fh, Average::kSumThenQuarter, true);
    for (int32_t format : {7, 0}) {
      SCOPED_TRACE("format " + std::to_string(format));
      expect_placed(file, format, c, fitted);
    }
  }
  // The worked positions themselves.
  const Decoded centred = decode(false, file, 7, 0, 50, 50, 50 * 50);
  EXPECT_EQ(centred.pixels[(11 * 50 + 20) * 4], kFill);
  // Looks at the alpha byte, which a decoded pixel sets to 255 whatever its colour, so a colour
  // that happens to equal the fill cannot mislead the check.
  EXPECT_NE(centred.pixels[(12 * 50 + 20) * 4 + 3], kFill);
  EXPECT_NE(centred.pixels[(36 * 50 + 20) * 4 + 3], kFill);
  EXPECT_EQ(centred.pixels[(37 * 50 + 20) * 4 + 3], kFill);
  // The margins are (200 - 50) / 2 = 75 rows and (200 - 100) / 2 = 50 columns. The last source
  // pixel, (99, 49), therefore lands at row 124, column 149.
  const Decoded big = decode(false, file, 7, 0, 200, 200, 200 * 200);
  const Rgb top_left = picture.at(0, 0);
  EXPECT_EQ(big.pixels[(75 * 200 + 50) * 4], top_left.r);
  EXPECT_EQ(big.pixels[(124 * 200 + 149) * 4 + 2], picture.at(99, 49).b);
  const Decoded turned = decode(false, file, 7, kRotate90, 50, 100, 50 * 100);
  // Source pixel (x, 0) lands in row x of the last column, 50 - 1 = 49. Steps of 33 visit 0, 33,
  // 66 and 99, both ends included.
  for (int x = 0; x < 100; x += 33) {
    EXPECT_EQ(turned.pixels[(x * 50 + 49) * 4 + 1], picture.at(x, 0).g) << "row 0, pixel " << x;
  }
}

TEST(BmpGeometry, NearlySquareReductionFillsTheTarget) {
  // 1000 x 999 at 500 x 500: the height from the width is 499, the width
  // from the height is 500, so the target is filled.
  BmpFile f = indexed_bmp(1000, 999, 8, 256);
  const Decoded d = decode(false, build(f), 1, 0, 500, 500, 500 * 500);
  ASSERT_EQ(d.result, 1);
  // Had the fit stopped at a height of 499, one row of the buffer would have been left as fill.
  EXPECT_EQ(d.out_width, 500);
  EXPECT_EQ(d.out_height, 500);
  const Picture fitted = shrink(picture_of(f), 500, 500, Average::kSumThenQuarter, true);
  EXPECT_EQ(difference_at(d.pixels, expected_buffer(fitted, 0, 500, 500, 1), 500, 3), "");
}

// ---------------------------------------------------------------------------
// Quarter-point shrinking.

TEST(BmpSampling, FourByFourToTwoByTwoAveragesEachBlock) {
  for (int depth : {24, 32}) {
    for (bool top_down : {false, true}) {
      SCOPED_TRACE("depth " + std::to_string(depth) + (top_down ? " top-down" : " bottom-up"));
      BmpFile f = direct_bmp(4, 4, depth);
      f.top_down = top_down;
      const Decoded d = decode(false, build(f), 1, 0, 2, 2, 4);
      ASSERT_EQ(d.result, 1);
      ASSERT_EQ(d.out_width, 2);
      for (int by = 0; by < 2; ++by) {
        for (int bx = 0; bx < 2; ++bx) {
          for (int ch = 0; ch < 3; ++ch) {
            // Bytes of the stored pixels are blue, green, red.
            const int byte = 2 - ch;
            // Two ways to average four samples. Four values of 255 give 1020 >> 2 = 255 when
            // summed first, but 4 * 63 = 252 when quartered first; four values of 3 give 3 and 0.
            int sum = 0, quarters = 0;
            for (int y = 2 * by; y < 2 * by + 2; ++y) {
              for (int x = 2 * bx; x < 2 * bx + 2; ++x) {
                // The rows of a BmpFile are held top first for both row orders, so the same index
                // works for bottom-up and top-down files.
                const uint8_t v = f.rows[y][x * (depth / 8) + byte];
                sum += v;
                quarters += v >> 2;
              }
            }
            // Files of depth 32 quarter each sample before adding, which loses the low two bits of
            // every sample; depth 24 loses them once, from the sum.
            const int want = depth == 32 ? quarters : sum >> 2;
            EXPECT_EQ(d.pixels[(by * 2 + bx) * 3 + ch], want)
                << "block (" << bx << ", " << by << ") channel " << ch;
          }
        }
      }
    }
  }
}

// The source size, then the requested size.
struct ShrinkCase {
  int w, h, rw, rh;
  uint32_t options;
};

TEST(BmpSampling, EveryDepthMatchesTheQuarterPointModel) {
  // The first two shapes are limited by different sides: 37 x 23 in 10 x 10 keeps the width, as 23
  // * 10 / 37 is about 6, while 9 x 61 in 8 x 7 keeps the height and becomes about one pixel wide.
  const std::vector<ShrinkCase> shapes = {
      {37, 23, 10, 10, 0},          // width-bound, s0 = 0
      {9, 61, 8, 7, 0},             // height-bound, s0 = 2 for bottom-up files
      {64, 64, 3, 3, kRotate90},    // strong reduction, turned
      {7, 5, 20, 11, kFitStretch},  // enlarged: rows and pixels repeat
      {33, 17, 16, 8, kRotate180 | kFitExact},
  };
  struct DepthCase {
    const char* name;
    // A function pointer, which lambdas without captures convert to, so the file can be built anew
    // for each shape.
    BmpFile (*make)(int, int);
  };
  const DepthCase depths[] = {
      {"1-bit", [](int w, int h) { return indexed_bmp(w, h, 1, 2); }},
      {"4-bit", [](int w, int h) { return indexed_bmp(w, h, 4, 16); }},
      {"8-bit", [](int w, int h) { return indexed_bmp(w, h, 8, 256); }},
      {"16-bit 5-5-5", [](int w, int h) { return word_bmp(w, h, {}); }},
      {"16-bit 5-6-5",
       [](int w, int h) {
         return word_bmp(w, h, {0xF800, 0x7E0, 0x1F});
       }},
      {"16-bit 4-4-4",
       [](int w, int h) {
         return word_bmp(w, h, {0xF00, 0xF0, 0xF});
       }},
      {"24-bit", [](int w, int h) { return direct_bmp(w, h, 24); }},
      {"32-bit", [](int w, int h) { return direct_bmp(w, h, 32); }},
  };
  for (const DepthCase& dc : depths) {
    for (const ShrinkCase& s : shapes) {
      for (bool top_down : {false, true}) {
        SCOPED_TRACE(std::string(dc.name) + " " + std::to_string(s.w) + "x" + std::to_string(s.h) +
                     " at " + std::to_string(s.rw) + "x" + std::to_string(s.rh) +
                     (top_down ? " top-down" : " bottom-up"));
        BmpFile f = dc.make(s.w, s.h);
        f.top_down = top_down;
        // Moves the turn bits down to a count: kRotate90 gives 1, kRotate180 gives 2 and
        // kRotate270 gives 3. An odd count swaps width and height.
        const int turns = static_cast<int>((s.options >> 2) & 3);
        const bool turned = turns & 1;
        // First decode tells the fitted size; the model is checked on it.
        const Decoded d =
            decode(false, build(f), 8, s.options, s.rw, s.rh, static_cast<size_t>(s.rw) * s.rh);
        ASSERT_EQ(d.result, 1);
        ASSERT_EQ(d.damage, "");
        // With the exact fit the buffer has the fitted size, swapped for an odd number of turns
        // because the reported size is that of the upright picture. Other fits use the buffer as
        // requested.
        const int bw =
            (s.options & 0x700) == kFitExact ? (turned ? d.out_height : d.out_width) : s.rw;
        const int bh =
            (s.options & 0x700) == kFitExact ? (turned ? d.out_width : d.out_height) : s.rh;
        const Average avg = f.depth == 32 ? Average::kQuarterThenSum : Average::kSumThenQuarter;
        // The last argument tells the model that the rows are stored bottom-up, since the rows
        // sampled depend on the storage order.
        const Picture fitted = shrink(picture_of(f), d.out_width, d.out_height, avg, !top_down);
        std::vector<uint8_t> want = expected_buffer(fitted, turns, bw, bh, 8);
        // The decode was given room for the requested size, which can exceed an exactly fitted
        // buffer, so only the leading part is compared.
        std::vector<uint8_t> got(d.pixels.begin(), d.pixels.begin() + want.size());
        EXPECT_EQ(difference_at(got, want, bw, 4), "");
      }
    }
  }
}

// ---------------------------------------------------------------------------
// Output formats.

TEST(BmpFormats, EveryFormatFromOneToOneAndScaledRows) {
  struct FormatCase {
    int32_t format;
    std::vector<uint8_t> red;  // pure red as written
  };
  // The bytes in memory order: 0xF800 is stored low byte first as 00 F8, format 5 puts alpha
  // first, format 6 appends it to the 16-bit pixel, and format 8 has red in the third byte.
  const std::vector<FormatCase> cases = {
      {0, {0x00, 0xF8}},       {1, {0xFF, 0, 0}},       {5, {0xFF, 0xFF, 0, 0}},
      {6, {0x00, 0xF8, 0xFF}}, {7, {0xFF, 0, 0, 0xFF}}, {8, {0, 0, 0xFF, 0xFF}},
  };
  BmpFile red24;
  red24.width = 4;
  red24.height = 4;
  for (int y = 0; y < 4; ++y)
    red24.rows.push_back(Bytes{0, 0, 255, 0, 0, 255, 0, 0, 255, 0, 0, 255});
  BmpFile red32 = red24;
  red32.depth = 32;
  red32.rows.clear();
  // Alpha 0 in the file still gives alpha 255.
  for (int y = 0; y < 4; ++y)
    red32.rows.push_back(Bytes{0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255, 0});
  BmpFile red1 = indexed_bmp(4, 4, 1, 2);
  // Both entries are red, so the result does not depend on the index bits in the rows.
  red1.palette = {{255, 0, 0}, {255, 0, 0}};
  for (const FormatCase& c : cases) {
    for (const BmpFile* f : {&red24, &red32, &red1}) {
      for (int size : {4, 2}) {
        // Scaled depth-32 lanes are sums of quarters: 255 comes out as 252,
        // which only the RGB565 formats hide.
        if (f->depth == 32 && size == 2 && c.format != 0 && c.format != 6) continue;
        SCOPED_TRACE("format " + std::to_string(c.format) + " depth " + std::to_string(f->depth) +
                     (size == 4 ? " 1:1" : " scaled"));
        const Decoded d =
            decode(false, build(*f), c.format, 0, size, size, static_cast<size_t>(size) * size);
        ASSERT_EQ(d.result, 1);
        for (size_t i = 0; i < d.pixels.size(); ++i) {
          // The picture is one colour and fills the buffer, so the expected bytes repeat with the
          // length of a pixel.
          ASSERT_EQ(d.pixels[i], c.red[i % c.red.size()]) << "byte " << i;
        }
      }
    }
  }
  // Black and white palette entries in RGB565.
  BmpFile bw = indexed_bmp(8, 1, 1, 2);
  bw.palette = {{0, 0, 0}, {255, 255, 255}};
  // 0x55 is 01010101 in binary. The highest bit is the leftmost pixel, so even pixels take entry
  // 0, black, and odd ones entry 1, white.
  bw.rows = {Bytes{0x55}};
  const Decoded d = decode(false, build(bw), 0, 0, 8, 1, 8);
  ASSERT_EQ(d.result, 1);
  for (int x = 0; x < 8; ++x) {
    const uint16_t v = static_cast<uint16_t>(d.pixels[2 * x] | (d.pixels[2 * x + 1] << 8));
    EXPECT_EQ(v, (x & 1) ? 0xFFFF : 0x0000) << "pixel " << x;
  }
}

// ---------------------------------------------------------------------------
// Source kinds.

TEST(BmpSources, EveryKindDecodesLikeMemory) {
  struct FileCase {
    const char* name;
    BmpFile file;
  };
  std::vector<FileCase> files = {
      {"24-bit, rows across several read buffers", direct_bmp(300, 70, 24)},
      {"4-bit top-down", indexed_bmp(45, 33, 4, 16)},
      {"16-bit 5-6-5", word_bmp(31, 40, {0xF800, 0x7E0, 0x1F})}};
  files[1].file.top_down = true;
  // A local type that hides the namespace's Request; here the expected picture comes from the
  // memory decode, so no buffer or fitted size is listed.
  struct Request {
    const char* name;
    int w, h;
    uint32_t options;
  };
  // 400 x 100 is larger than each of the three files, so without stretching they are copied 1:1
  // into a buffer with empty borders.
  const Request requests[] = {
      {"1:1", 400, 100, 0}, {"reduced", 40, 40, 0}, {"reduced, turned", 30, 50, kRotate270}};
  for (const FileCase& fc : files) {
    const Bytes file = build(fc.file);
    for (const Request& r : requests) {
      const size_t pixels = static_cast<size_t>(r.w) * r.h;
      const Decoded want = decode(false, file, 7, r.options, r.w, r.h, pixels);
      ASSERT_EQ(want.result, 1);
      for (Source s : {Source::kPath, Source::kFile, Source::kStream}) {
        for (int32_t chunk : {0, 1, 777}) {
          // The chunk size is varied for streams alone; paths and open files run once, with 0.
          if (s != Source::kStream && chunk != 0) continue;
          SCOPED_TRACE(std::string(fc.name) + ", " + r.name + ", " + source_name(s) + " chunk " +
                       std::to_string(chunk));
          const Decoded got = decode(false, file, 7, r.options, r.w, r.h, pixels, s, chunk);
          ASSERT_EQ(got.result, 1);
          EXPECT_EQ(got.out_width, want.out_width);
          // Compares the whole buffer, so the borders and the placement must match the memory
          // decode as well as the picture.
          EXPECT_EQ(difference_at(got.pixels, want.pixels, r.w, 4), "");
        }
      }
    }
  }
}

}  // namespace
}  // namespace zv::test::bmp
