// First-frame GIF decoding against giflib: fitting, centring, sampling,
// fills, transparency and interlace, and the input the decoder refuses.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "tests/codecs/gif_test_util.h"
#include "zorvi/zorvikivoi_gif.h"

namespace zv::test {
namespace {

// Each test turns a GIF, written by giflib or assembled block by block with GifWriter, into a
// GifRecord that carries the output format and options, then has ZORVIKIVOI_DecodeGIF fill a
// caller-owned buffer. The pixels are compared with a model built from giflib's own reading of the
// bytes, or with palette entries looked up directly. Refusals are checked through the return value
// 0, and several of them also through a buffer pattern that must survive. Tests that need giflib
// skip themselves when it is not built in. Every decode gets a fresh record, so no state passes
// from one case to the next.
constexpr int32_t kFormats[] = {0, 1, 7, 8};

GifImage full_image(int w, int h, int colours, uint32_t seed = 3) {
  GifImage im;
  im.width = w;
  im.height = h;
  im.indices = gif_test_indices(w, h, colours, seed);
  return im;
}

// The fitted size is kept apart from the requested one because the picture may cover only part of
// the buffer: a 100x50 screen requested at 64x64 fits to 64x32.
struct DecodeCase {
  const char* name;
  GifFile file;
  int request_w, request_h;
  uint32_t options;
  int fitted_w, fitted_h;  // hand-computed fitted size
};

std::vector<DecodeCase> decode_cases() {
  std::vector<DecodeCase> cases;
  {
    GifFile f{37, 23, 3, gif_test_palette(256), {full_image(37, 23, 256)}};
    cases.push_back({"screen-sized, global 256 colours", f, 37, 23, 0, 37, 23});
  }
  {
    GifFile f{40, 29, 1, gif_test_palette(4), {}};
    // A 30x20 frame at (3, 5) on a 40x29 screen leaves fill on all four sides: 3 columns left, 7
    // right, 5 rows above, 4 below. Its indices run over 16 colours while the global table has 4,
    // so the local table must be the one in use.
    GifImage im = full_image(30, 20, 16, 9);
    im.left = 3;
    im.top = 5;
    im.interlace = true;
    im.palette = gif_test_palette(16, 11);
    f.images.push_back(im);
    cases.push_back({"interlaced sub-frame with a local table", f, 40, 29, 0, 40, 29});
  }
  {
    GifFile f{24, 18, 2, gif_test_palette(8), {}};
    // The frame leaves a margin inside the 24x18 screen, and the 30x22 request leaves another
    // around it: (30 - 24) / 2 = 3 columns and (22 - 18) / 2 = 2 rows on each side. Both kinds of
    // margin are therefore exercised in one picture.
    GifImage im = full_image(16, 10, 8, 5);
    im.left = 4;
    im.top = 3;
    im.control = true;
    im.transparent = 5;
    f.images.push_back(im);
    cases.push_back({"transparent colour: transparent fill and pixels", f, 30, 22, 0, 24, 18});
  }
  {
    GifFile f{100, 100, 0, gif_test_palette(64), {full_image(100, 100, 64)}};
    cases.push_back({"100x100 at 50x50: rows and columns 2q+1", f, 50, 50, 0, 50, 50});
    // With options 0 a larger request does not enlarge the picture; 100x100 stays as it is, with
    // (200 - 100) / 2 = 50 pixels of border on each side.
    cases.push_back({"100x100 at 200x200: centred unscaled", f, 200, 200, 0, 100, 100});
  }
  {
    // The width limits the fit: 64 columns, and 50 * 64 / 100 = 32 rows. The two cases differ in
    // the buffer: 0x100 means 64x32 pixels with no border, 0x200 the whole 64x64 square with 16
    // rows above and below.
    GifFile f{100, 50, 7, gif_test_palette(128), {full_image(100, 50, 128)}};
    cases.push_back({"fit 0x100: the buffer is the fitted picture", f, 64, 64, 0x100, 64, 32});
    cases.push_back({"shrunk and centred in a square", f, 64, 64, 0x200, 64, 32});
  }
  {
    GifFile f{50, 100, 7, gif_test_palette(128), {full_image(50, 100, 128)}};
    cases.push_back({"tall screen: height fitted", f, 64, 64, 0, 32, 64});
  }
  {
    // Keeping the ratio exactly would give 999 * 500 / 1000 = 499.5 rows. The expected height is
    // the full 500, so no border row may appear.
    GifFile f{1000, 999, 0, gif_test_palette(32), {full_image(1000, 999, 32)}};
    cases.push_back({"1000x999 at 500x500 is slightly stretched", f, 500, 500, 0, 500, 500});
  }
  {
    // The two axes scale independently here, by 2.25 across and 3.3 down, so the ratio of the
    // screen is given up and the whole buffer is covered.
    GifFile f{20, 10, 1, gif_test_palette(16), {full_image(20, 10, 16)}};
    cases.push_back({"fit 0x700 stretches (enlarging)", f, 45, 33, 0x700, 45, 33});
  }
  {
    GifFile f{30, 20, 0, gif_test_palette(16), {}};
    // Columns 25 to 36 and rows 15 to 23 are declared, but the screen ends at column 29 and row
    // 19, so only 5x5 pixels of the frame are visible. The rest must still be decoded to keep the
    // lines in step, without being written.
    GifImage im = full_image(12, 9, 16);
    im.left = 25;
    im.top = 15;
    f.images.push_back(im);
    cases.push_back({"frame past the screen's right and bottom edges", f, 30, 20, 0, 30, 20});
    cases.push_back({"the same, shrunk", f, 17, 11, 0, 17, 11});
  }
  {
    GifFile f{9, 7, 1, gif_test_palette(2), {full_image(9, 7, 2)}};
    cases.push_back({"two colours", f, 9, 7, 0, 9, 7});
  }
  {
    GifFile f{8, 6, 0, {}, {}};
    GifImage im = full_image(8, 6, 32);
    im.palette = gif_test_palette(32);
    im.control = true;
    im.transparent = 32;  // one past the table: still transparent
    // Places the transparent index in the picture itself, so the boundary value is tested on a
    // pixel as well as on the flag. A larger distance past the table is covered by
    // TransparentIndexBeyondTheTableIsIgnored, where the index is ignored.
    im.indices[0] = 32;
    f.images.push_back(im);
    cases.push_back({"transparent index equal to the colour count", f, 8, 6, 0, 8, 6});
  }
  return cases;
}

// Runs every case in each of the four formats. The expected picture comes from what giflib reads
// back out of the encoded bytes, not from the GifFile that went in, so both decoders start from
// identical input.
TEST(GifDecode, MatchesGiflibInEveryFormat) {
  if (!have_giflib()) GTEST_SKIP() << "built without giflib";
  for (const DecodeCase& c : decode_cases()) {
    SCOPED_TRACE(c.name);
    const Bytes gif = write_gif_giflib(c.file);
    const GifSlurp ref = slurp_gif(gif);
    ASSERT_TRUE(ref.ok);
    for (int32_t format : kFormats) {
      SCOPED_TRACE("format " + std::to_string(format));
      GifRecord rec(gif, format, c.options);
      ASSERT_NE(rec.dec(), nullptr);
      // Only 0x100 shrinks the buffer to the fitted size; with the other options it keeps the
      // requested one. Sizing it exactly puts the guard right behind the last expected pixel, so a
      // border written by mistake under 0x100 shows up as damage.
      const int bw = c.options == 0x100 ? c.fitted_w : c.request_w;
      const int bh = c.options == 0x100 ? c.fitted_h : c.request_h;
      const size_t bytes = static_cast<size_t>(bw) * bh * gif_pixel_size(format);
      GuardedBuffer out(bytes, 0x5C);
      // The requested size is passed even when the buffer is smaller: for the 0x100 case the call
      // says 64x64 while the buffer holds 64x32. The decoder has to fit the size before it writes.
      ASSERT_EQ(ZORVIKIVOI_DecodeGIF(rec.dec(), out.data(), c.request_w, c.request_h), 1);
      EXPECT_TRUE(out.intact()) << out.damage();
      EXPECT_EQ(rec.dec()->output_width, c.fitted_w);
      EXPECT_EQ(rec.dec()->output_height, c.fitted_h);
      const GifImage& im = ref.file.images[0];
      // The conditional covers the whole && expression: the flag is expected only when the frame
      // has a graphic control and that control names an index. The index equal to the colour
      // count, 32 of 32, still counts as transparent.
      EXPECT_EQ(rec.dec()->gif.transparent, im.control && im.transparent >= 0 ? 1 : 0);
      const Bytes want =
          expected_first_frame(ref.file, format, bw, bh, c.fitted_w, c.fitted_h);
      EXPECT_EQ(first_difference(out.contents(), want, gif_pixel_size(format)), "")
          << "buffer " << bw << "x" << bh;
    }
  }
}

// The sampling examples, checked pixel by pixel without the reference model.
TEST(GifDecode, HalfSizeTakesOddRowsAndColumns) {
  if (!have_giflib()) GTEST_SKIP() << "built without giflib";
  GifFile f{100, 100, 0, gif_test_palette(256), {full_image(100, 100, 256, 21)}};
  const Bytes gif = write_gif_giflib(f);
  GifRecord rec(gif, 7);
  std::vector<uint32_t> out(50 * 50);
  ASSERT_EQ(ZORVIKIVOI_DecodeGIF(rec.dec(), out.data(), 50, 50), 1);
  for (int q = 0; q < 50; ++q) {
    for (int k = 0; k < 50; ++k) {
      // Output (0, 0) reads source row 1, column 1, which is index 101; output (49, 49) reads row
      // 99, column 99, index 9999, the last one. A decoder that took even positions would differ
      // from the first pixel on.
      const int index = f.images[0].indices[static_cast<size_t>(2 * q + 1) * 100 + 2 * k + 1];
      const Bytes px = gif_index_pixel(7, f.palette, index);
      uint32_t want;
      // Copying the bytes gives the value a uint32_t buffer would hold on this machine, so the
      // comparison does not depend on byte order.
      std::memcpy(&want, px.data(), 4);
      ASSERT_EQ(out[static_cast<size_t>(q) * 50 + k], want) << "row " << q << " column " << k;
    }
  }
}

TEST(GifDecode, SignaturesAndScreenSize) {
  struct Case {
    const char* signature;
    int w, h;
    int32_t result;
  } cases[] = {
      {"GIF87a", 4, 3, 1}, {"GIF89a", 4, 3, 1}, {"GIF8a7", 4, 3, 0},
      {"JIF89a", 4, 3, 0}, {"GIF89a", 0, 10, 0}, {"GIF89a", 10, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.signature) + " " + std::to_string(c.w) + "x" + std::to_string(c.h));
    GifWriter w;
    // The frame stays 4x3 and the data valid in every case, even when the screen has a zero side,
    // so the signature or the screen size alone decides the result.
    w.header(c.w, c.h, gif_test_palette(4), 0, c.signature)
        .frame(0, 0, 4, 3, std::vector<uint8_t>(12, 1), 2)
        .trailer();
    GifRecord rec(w.bytes(), 7);
    std::vector<uint32_t> out(12, 0xDEADBEEF);
    EXPECT_EQ(ZORVIKIVOI_DecodeGIF(rec.dec(), out.data(), 4, 3), c.result);
    if (c.result == 0) {
      // A refusal must leave the caller's pixels alone; the fill pattern would reveal even a
      // partly written row.
      EXPECT_EQ(out, std::vector<uint32_t>(12, 0xDEADBEEF));
    }
  }
}

// Requests the writers cannot serve are refused before anything is written.
TEST(GifDecode, RefusesRotationsAndUnwritableFormats) {
  GifWriter w;
  w.header(6, 4, gif_test_palette(4)).frame(0, 0, 6, 4, std::vector<uint8_t>(24, 2), 2).trailer();
  struct Case {
    int32_t format;
    // The first three pair a rotation option with a format that decodes elsewhere in these tests,
    // so the option alone causes the refusal. The others use options 0 and are refused for their
    // format. Format 13 is among them because no context has been prepared for it.
    uint32_t options;
  } cases[] = {{7, 0x4}, {8, 0x8}, {0, 0xC}, {13, 0}, {5, 0}, {2, 0}, {18, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE("format " + std::to_string(c.format) + " options " + std::to_string(c.options));
    GifRecord rec(w.bytes(), c.format, c.options);
    GuardedBuffer out(6 * 4 * 4, 0x33);
    EXPECT_EQ(ZORVIKIVOI_DecodeGIF(rec.dec(), out.data(), 6, 4), 0);
    // The contents check catches writes inside the buffer, the guard check those outside it.
    EXPECT_EQ(out.contents(), Bytes(6 * 4 * 4, 0x33));
    EXPECT_TRUE(out.intact());
  }
}

TEST(GifDecode, TransparentIndexBeyondTheTableIsIgnored) {
  // Local table of 8 colours, transparent index 9: no transparency at all.
  const std::vector<uint8_t> local = gif_test_palette(8, 5);
  // Two rows of three: index 9 starts each row. A minimum code size of 4 lets the stream carry
  // values up to 15, so 9 is a valid code although the table has only 8 colours.
  std::vector<uint8_t> pixels = {9, 1, 2, 9, 3, 4};
  GifWriter w;
  w.header(4, 3, gif_test_palette(4, 8), 2)
      .control(0, 0, 9)
      .image(1, 1, 3, 2, local, false, 4)
      .data(pack_codes(lzw_codes(pixels, 4)))
      .trailer();
  GifRecord rec(w.bytes(), 8);
  std::vector<uint8_t> out(4 * 3 * 4, 0x77);
  ASSERT_EQ(ZORVIKIVOI_DecodeGIF(rec.dec(), out.data(), 4, 3), 1);
  EXPECT_EQ(rec.dec()->gif.transparent, 0);
  // The fill is the background entry of the local (active) table.
  const Bytes bg = gif_index_pixel(8, local, 2);
  // Pixel (0, 0) lies outside the frame, which starts at (1, 1), so it shows the fill.
  EXPECT_EQ(Bytes(out.begin(), out.begin() + 4), bg);
  // Index 9 lies past the table: its entry is zero, written as it is.
  EXPECT_EQ(Bytes(out.begin() + 4 * 5, out.begin() + 4 * 6), Bytes(4, 0));
  // Pixel 6 is row 1, column 2: the second pixel of the frame, with index 1. It shows that an
  // ordinary entry still follows the out-of-table one correctly.
  EXPECT_EQ(Bytes(out.begin() + 4 * 6, out.begin() + 4 * 7), gif_index_pixel(8, local, 1));
}

// Rows reached before an early end code show the interlace order; the rest
// keeps the background.
TEST(GifDecode, InterlacedRowsComeInPassOrder) {
  // Entry i is the screen row of stream line i. At height 10 the passes give rows 0 and 8, then 4,
  // then 2 and 6, then the odd rows. The shorter heights leave some passes empty: at height 2 the
  // second and third have no row, and decoding must go straight on to the last.
  const std::vector<std::vector<int>> orders = {
      {0}, {0, 1}, {0, 2, 1}, {0, 2, 1, 3}, {0, 4, 2, 1, 3}, {0, 8, 4, 2, 6, 1, 3, 5, 7, 9}};
  for (const std::vector<int>& order : orders) {
    const int h = static_cast<int>(order.size()), fw = 3;
    for (int lines = 1; lines <= h; ++lines) {
      SCOPED_TRACE("height " + std::to_string(h) + ", " + std::to_string(lines) + " lines");
      // Line i of the stream (in pass order) holds index i + 1.
      std::vector<uint8_t> stream;
      // Index 0 is kept for the background, so a row that was never reached cannot be mistaken for
      // a decoded one. The largest index, 10, still fits the 16-colour table.
      for (int i = 0; i < lines; ++i) stream.insert(stream.end(), fw, static_cast<uint8_t>(i + 1));
      GifWriter w;
      w.header(fw, h, gif_test_palette(16), 0)
          .image(0, 0, fw, h, {}, true, 4)
          .data(pack_codes(lzw_codes(stream, 4)))
          .trailer();
      GifRecord rec(w.bytes(), 7);
      std::vector<uint32_t> out(static_cast<size_t>(fw) * h);
      ASSERT_EQ(ZORVIKIVOI_DecodeGIF(rec.dec(), out.data(), fw, h), 1);
      const std::vector<uint8_t> pal = gif_test_palette(16);
      for (int y = 0; y < h; ++y) {
        int index = 0;  // the background
        for (int i = 0; i < lines; ++i) {
          if (order[static_cast<size_t>(i)] == y) index = i + 1;
        }
        uint32_t want;
        std::memcpy(&want, gif_index_pixel(7, pal, index).data(), 4);
        // One column is enough, since a stream line holds the same index all the way across.
        EXPECT_EQ(out[static_cast<size_t>(y) * fw], want) << "row " << y;
      }
    }
  }
}

// A file cut inside the image data keeps the lines before the cut (the
// background below) when the whole input was read; a source that promises
// more than it delivers fails.
TEST(GifDecode, TruncatedImageData) {
  if (!have_giflib()) GTEST_SKIP() << "built without giflib";
  GifFile f{128, 96, 0, gif_test_palette(256), {full_image(128, 96, 256, 17)}};
  const Bytes gif = write_gif_giflib(f);
  GifRecord whole(gif, 7);
  std::vector<uint32_t> full(128 * 96);
  ASSERT_EQ(ZORVIKIVOI_DecodeGIF(whole.dec(), full.data(), 128, 96), 1);

  // Three quarters of the file keeps the header and palette whole and puts the end of input within
  // the compressed data.
  const Bytes cut(gif.begin(), gif.begin() + static_cast<long>(gif.size() * 3 / 4));
  GifRecord rec(cut, 7);
  std::vector<uint32_t> out(128 * 96);
  ASSERT_EQ(ZORVIKIVOI_DecodeGIF(rec.dec(), out.data(), 128, 96), 1);
  uint32_t bg;
  std::memcpy(&bg, gif_index_pixel(7, f.palette, 0).data(), 4);
  int complete = 0;
  // Counts the leading rows that agree with the full decode over their first 64 pixels, half a
  // line. The bound is tested first, so the iterators never pass row 95.
  while (complete < 96 && std::equal(out.begin() + complete * 128, out.begin() + complete * 128 + 64,
                                     full.begin() + complete * 128)) {
    ++complete;
  }
  // The two limits show that the cut took effect: some rows were decoded before it, and not all of
  // them.
  EXPECT_GT(complete, 5);
  EXPECT_LT(complete, 96);
  // Below the last complete line only background remains (the line being
  // assembled at the cut is not written).
  for (int y = complete + 1; y < 96; ++y) {
    for (int x = 0; x < 128; ++x) ASSERT_EQ(out[static_cast<size_t>(y) * 128 + x], bg) << y;
  }

  // The same bytes behind a source that claims the whole length.
  GifStreamRecord stream(cut, 7, static_cast<int32_t>(gif.size()));
  ASSERT_NE(stream.dec(), nullptr);
  EXPECT_EQ(ZORVIKIVOI_DecodeGIF(stream.dec(), out.data(), 128, 96), 0);
}

// Reads of a few bytes at a time through stream callbacks give the same
// picture as memory.
TEST(GifDecode, ShortStreamReads) {
  if (!have_giflib()) GTEST_SKIP() << "built without giflib";
  GifFile f{33, 21, 0, gif_test_palette(64), {full_image(33, 21, 64, 4)}};
  const Bytes gif = write_gif_giflib(f);
  GifRecord mem(gif, 8);
  std::vector<uint32_t> want(33 * 21), got(33 * 21);
  ASSERT_EQ(ZORVIKIVOI_DecodeGIF(mem.dec(), want.data(), 33, 21), 1);
  // Chunks of 5 bytes are shorter than the 6-byte signature, so even the first field has to be
  // gathered from more than one read.
  GifStreamRecord stream(gif, 8, static_cast<int32_t>(gif.size()), 5);
  ASSERT_NE(stream.dec(), nullptr);
  EXPECT_EQ(ZORVIKIVOI_DecodeGIF(stream.dec(), got.data(), 33, 21), 1);
  EXPECT_EQ(got, want);
}

// The block scan up to the first image descriptor taken.
TEST(GifDecode, BlockScan) {
  const std::vector<uint8_t> pal = gif_test_palette(4);
  const std::vector<uint8_t> px = {1, 2, 3, 1, 2, 3};
  auto frame = [&](GifWriter& w) { w.frame(0, 0, 3, 2, px, 2); };
  struct Case {
    const char* name;
    // Writes the blocks that stand between the header and the real frame; the scan has to get past
    // them and find that frame.
    std::function<void(GifWriter&)> before;
    int32_t result;
  } cases[] = {
      {"a descriptor at left 40000 is passed over",
       [](GifWriter& w) {
         // The left offset is little-endian: 0x40, 0x9C is 0x9C40, or 40000. No image data follows
         // these ten bytes, so the scan must resume directly behind them to find the real
         // descriptor.
         w.raw({0x2C, 0x40, 0x9C, 0, 0, 3, 0, 2, 0, 0});
       },
       1},
      {"an empty comment before the descriptor", [](GifWriter& w) { w.raw({0x21, 0xFE, 0}); }, 1},
      {"an empty application block", [](GifWriter& w) { w.raw({0x21, 0xFF, 0}); }, 1},
      {"a comment of several sub-blocks", [](GifWriter& w) { w.comment(std::string(600, 'x')); }, 1},
      {"an unknown label consumes only itself", [](GifWriter& w) { w.raw({0x21, 0x99}); }, 1},
      {"stray bytes and a trailer are passed over", [](GifWriter& w) { w.raw({0x00, 0x3B, 0x77}); },
       1},
      {"graphic control of size 5", [](GifWriter& w) { w.raw({0x21, 0xF9, 5, 0, 0, 0, 0, 0, 0}); },
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GifWriter w;
    w.header(3, 2, pal);
    c.before(w);
    frame(w);
    w.trailer();
    GifRecord rec(w.bytes(), 7);
    std::vector<uint32_t> out(6, 0);
    ASSERT_EQ(ZORVIKIVOI_DecodeGIF(rec.dec(), out.data(), 3, 2), c.result);
    if (c.result == 1) {
      uint32_t want;
      std::memcpy(&want, gif_index_pixel(7, pal, 3).data(), 4);
      // Pixel 2 carries index 3 from the real frame, which shows that decoding started at the
      // right descriptor and in step with its data.
      EXPECT_EQ(out[2], want);
    }
  }
  // Images that never come, or come without data.
  struct Refusal {
    const char* name;
    Bytes tail;
  } refusals[] = {
      {"only extensions", Bytes(3000, 0x00)},
      {"a descriptor cut short", {0x2C, 0, 0, 0}},
      {"minimum code size 12", {0x2C, 0, 0, 0, 0, 3, 0, 2, 0, 0, 12, 1, 0, 0, 0x3B}},
      {"a frame of zero width", {0x2C, 0, 0, 0, 0, 0, 0, 2, 0, 0, 2, 1, 0x44, 0, 0x3B}},
  };
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(r.name);
    GifWriter w;
    w.header(3, 2, pal);
    // Only the 3000-byte tail is longer than 100, so only that case gets 200 one-character
    // comments, 1000 bytes in all, in front of it. The scan must run through them to the end of
    // the input and give up.
    for (int i = 0; i < 200 && r.tail.size() > 100; ++i) w.raw({0x21, 0xFE, 1, 'x', 0});
    w.append(r.tail);
    GifRecord rec(w.bytes(), 7);
    std::vector<uint32_t> out(6, 0);
    EXPECT_EQ(ZORVIKIVOI_DecodeGIF(rec.dec(), out.data(), 3, 2), 0);
  }
}

// Huge declared screens need no memory of their size: the frame is decoded
// line by line.
TEST(GifDecode, HugeScreenSmallRequest) {
  GifWriter w;
  w.header(65535, 65535, gif_test_palette(4), 1).frame(100, 200, 5, 4, std::vector<uint8_t>(20, 3), 2)
      .trailer();
  GifRecord rec(w.bytes(), 7);
  // The output takes 4096 pixels while the screen declares 65535 * 65535, more than four thousand
  // million, a product that does not fit in 32-bit signed arithmetic. Only the result and the
  // fitted size are checked, not the pixels.
  std::vector<uint32_t> out(64 * 64);
  EXPECT_EQ(ZORVIKIVOI_DecodeGIF(rec.dec(), out.data(), 64, 64), 1);
  EXPECT_EQ(rec.dec()->output_width, 64);
  EXPECT_EQ(rec.dec()->output_height, 64);
}

}  // namespace
}  // namespace zv::test
