// LZW decoding: code streams giflib's encoder never writes (deferred clear,
// tiny sub-blocks, large code sizes), hand-coded sequences with the cases a
// decoder gets wrong, and the bounds of the line buffer and the code table.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/codecs/gif_test_util.h"
#include "zorvi/zorvikivoi_gif.h"

namespace zv::test {
namespace {

const std::vector<uint8_t> kPalette = gif_test_palette(256, 29);

// RGBA8888 of indices through kPalette.
std::vector<uint32_t> rgba_of(const std::vector<uint8_t>& indices) {
  std::vector<uint32_t> out(indices.size());
  for (size_t i = 0; i < indices.size(); ++i) {
    std::memcpy(&out[i], gif_index_pixel(7, kPalette, indices[i]).data(), 4);
  }
  return out;
}

// Decodes a one-image GIF of `data` sub-blocks into RGBA8888.
int32_t decode(const Bytes& gif, int w, int h, std::vector<uint32_t>* out) {
  GifRecord rec(gif, 7);
  out->assign(static_cast<size_t>(w) * h, 0x01010101);
  return ZORVIKIVOI_DecodeGIF(rec.dec(), out->data(), static_cast<uint32_t>(w),
                              static_cast<uint32_t>(h));
}

Bytes one_image(int w, int h, int S, const Bytes& blocks, int background = 0) {
  GifWriter g;
  g.header(w, h, kPalette, background).image(0, 0, w, h, {}, false, S).append(blocks).trailer();
  return g.bytes();
}

std::string first_pixel_difference(const std::vector<uint32_t>& got,
                                   const std::vector<uint32_t>& want, int w) {
  for (size_t i = 0; i < got.size() && i < want.size(); ++i) {
    if (got[i] != want[i]) {
      return "pixel (" + std::to_string(i % w) + ", " + std::to_string(i / w) + "): got " +
             std::to_string(got[i]) + ", want " + std::to_string(want[i]);
    }
  }
  return got.size() == want.size() ? "" : "sizes differ";
}

TEST(GifLzw, StreamsOfEveryShapeDecodeToTheirPixels) {
  struct Case {
    const char* name;
    int w, h, S;
    std::vector<uint8_t> pixels;
    LzwMode mode;
    size_t block;
    bool giflib_reads;  // giflib takes minimum code sizes up to 8 only
  };
  std::vector<uint8_t> runs(300, 2);
  std::vector<uint8_t> noise(160 * 120);
  uint32_t seed = 99;
  for (uint8_t& p : noise) {
    seed = seed * 1664525u + 1013904223u;
    p = static_cast<uint8_t>(seed >> 24);
  }
  std::vector<uint8_t> four(90 * 7);
  for (size_t i = 0; i < four.size(); ++i) four[i] = static_cast<uint8_t>((i * i / 7) % 4);
  const Case cases[] = {
      {"one long run: KwKwK codes", 30, 10, 2, runs, LzwMode::kStandard, 255, true},
      {"noise with a clear at every full table", 160, 120, 8, noise, LzwMode::kStandard, 255, true},
      {"noise with the table full at 12 bits, never cleared", 160, 120, 8, noise,
       LzwMode::kDeferred, 255, true},
      {"sub-blocks of one byte", 90, 7, 2, four, LzwMode::kStandard, 1, true},
      {"sub-blocks of 254 bytes", 160, 120, 8, noise, LzwMode::kDeferred, 254, true},
      {"minimum code size 11", 160, 120, 11, noise, LzwMode::kStandard, 255, false},
      {"minimum code size 11, deferred", 160, 120, 11, noise, LzwMode::kDeferred, 200, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes gif =
        one_image(c.w, c.h, c.S, sub_blocks(pack_codes(lzw_codes(c.pixels, c.S, c.mode)), c.block));
    std::vector<uint32_t> got;
    ASSERT_EQ(decode(gif, c.w, c.h, &got), 1);
    EXPECT_EQ(first_pixel_difference(got, rgba_of(c.pixels), c.w), "");
    if (c.giflib_reads && have_giflib()) {
      // giflib reads the same stream to the same indices.
      const GifSlurp ref = slurp_gif(gif);
      ASSERT_TRUE(ref.ok);
      EXPECT_EQ(ref.file.images[0].indices, c.pixels);
    }
  }
}

// Minimum code size 2: clear 4, end 5, first free code 6, codes of 3 bits.
TEST(GifLzw, HandCodedSequences) {
  struct Case {
    const char* name;
    std::vector<int> codes;
    std::vector<uint8_t> pixels;  // the one row; background 0 where nothing is written
    int32_t result;
  } cases[] = {
      {"the code being defined (KwKwK)", {4, 1, 6, 5}, {1, 1, 1}, 1},
      {"a code past the next free one is taken as the one being defined", {4, 2, 7, 5}, {2, 2, 2}, 1},
      {"clear codes in a row and in the middle", {4, 4, 4, 3, 4, 4, 1, 6, 5}, {3, 1, 1, 1}, 1},
      {"an end code right after a clear leaves the line unwritten", {4, 2, 4, 5}, {0, 0, 0}, 1},
      {"an end code first", {5}, {0, 0}, 1},
      {"codes after the frame's last line are not read", {4, 3, 3, 3, 1, 9, 9}, {3, 3}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<LzwCode> codes;
    for (int code : c.codes) codes.push_back({code, 3});
    const int w = static_cast<int>(c.pixels.size());
    std::vector<uint32_t> got;
    ASSERT_EQ(decode(one_image(w, 1, 2, sub_blocks(pack_codes(codes))), w, 1, &got), c.result);
    EXPECT_EQ(first_pixel_difference(got, rgba_of(c.pixels), w), "");
  }
}

// An end code in the middle of a line writes that line whole: its tail still
// holds the bytes of the line before.
TEST(GifLzw, EndCodeInsideALine) {
  const std::vector<uint8_t> pixels = {1, 2, 3, 1, 2, 3};
  const Bytes gif = one_image(4, 3, 2, sub_blocks(pack_codes(lzw_codes(pixels, 2))));
  std::vector<uint32_t> got;
  ASSERT_EQ(decode(gif, 4, 3, &got), 1);
  EXPECT_EQ(first_pixel_difference(got, rgba_of({1, 2, 3, 1, 2, 3, 3, 1, 0, 0, 0, 0}), 4), "");
}

// A zero-length sub-block ends the image data, also in the middle: what
// follows it is not read as codes.
TEST(GifLzw, ZeroLengthBlockEndsTheData) {
  const std::vector<uint8_t> pixels(16, 3);
  const Bytes codes = pack_codes(lzw_codes(pixels, 2));
  Bytes blocks = {1, codes[0], 0};
  const Bytes rest = sub_blocks(Bytes(codes.begin() + 1, codes.end()));
  blocks.insert(blocks.end(), rest.begin(), rest.end());
  std::vector<uint32_t> got;
  ASSERT_EQ(decode(one_image(8, 2, 2, blocks, 1), 8, 2, &got), 1);
  // Clear and the first code fit in the first byte: one pixel of row 0.
  const std::vector<uint32_t> bg = rgba_of(std::vector<uint8_t>(8, 1));
  EXPECT_EQ(got[0], rgba_of({3})[0]);
  EXPECT_EQ(std::vector<uint32_t>(got.begin() + 8, got.end()), bg);
}

// Strings must fit the line buffer (screen width + 4096 bytes): a frame far
// wider than the screen fails instead of writing past it.
TEST(GifLzw, StringsStayInsideTheLineBuffer) {
  struct Case {
    int frame_width;
    int32_t result;
  } cases[] = {{4000, 1}, {5000, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE("frame width " + std::to_string(c.frame_width));
    const std::vector<uint8_t> pixels(static_cast<size_t>(c.frame_width) * 2, 1);
    GifWriter g;
    g.header(4, 2, kPalette).frame(0, 0, c.frame_width, 2, pixels, 2).trailer();
    std::vector<uint32_t> got;
    EXPECT_EQ(decode(g.bytes(), 4, 2, &got), c.result);
    if (c.result == 1) {
      EXPECT_EQ(got, rgba_of(std::vector<uint8_t>(8, 1)));
    }
  }
}

TEST(GifLzw, ExportedTableHelpers) {
  std::vector<int32_t> prefix(4096), length(4096);
  std::vector<uint8_t> suffix(4096);
  GIFTranslationTable t{prefix.data(), suffix.data(), length.data()};
  EXPECT_EQ(KIVOI_InitializeTransTBL(12, &t), 0);
  EXPECT_EQ(KIVOI_InitializeTransTBL(-1, &t), 0);
  EXPECT_EQ(KIVOI_InitializeTransTBL(0, nullptr), 0);
  for (int S : {0, 2, 8, 11}) {
    SCOPED_TRACE("minimum code size " + std::to_string(S));
    std::fill(length.begin(), length.end(), 7);
    ASSERT_EQ(KIVOI_InitializeTransTBL(S, &t), 1);
    const int roots = (1 << S) + 2;
    EXPECT_EQ(length[roots - 1], 1);
    EXPECT_EQ(suffix[roots - 1], static_cast<uint8_t>(roots - 1));
    if (roots < 4096) {
      EXPECT_EQ(length[roots], 0);
    }
  }
  ASSERT_EQ(KIVOI_InitializeTransTBL(2, &t), 1);
  // 6 = "1 2", 7 = "1 2 3".
  EXPECT_EQ(KIVOI_AddToTranslationTable(1, 2, 6, &t), 2);
  EXPECT_EQ(KIVOI_AddToTranslationTable(6, 3, 7, &t), 3);
  EXPECT_EQ(KIVOI_AddToTranslationTable(4096, 3, 8, &t), 0);
  EXPECT_EQ(KIVOI_AddToTranslationTable(1, 3, 4096, &t), 0);
  uint8_t line[16] = {};
  int32_t error = 0;
  EXPECT_EQ(KIVOI_TranslateCode(7, &t, 4, line, &error, 16), 1);
  EXPECT_EQ(error, 0);
  EXPECT_EQ(line[4], 1);
  EXPECT_EQ(line[5], 2);
  EXPECT_EQ(line[6], 3);
  KIVOI_WriteCharacter(9, 3, line);
  EXPECT_EQ(line[3], 9);
  // Ends outside 1 .. limit - 1, chains that leave the table, codes past it.
  struct Bad {
    int32_t code, position, limit;
  } bad[] = {{7, 13, 16}, {7, 12, 15}, {4096, 0, 16}, {-1, 0, 16}, {9, 0, 16}};
  for (const Bad& b : bad) {
    SCOPED_TRACE("code " + std::to_string(b.code) + " at " + std::to_string(b.position));
    error = 0;
    EXPECT_EQ(KIVOI_TranslateCode(b.code, &t, b.position, line, &error, b.limit), 0);
    EXPECT_EQ(error, -1);
  }
  EXPECT_EQ(KIVOI_TranslateCode(7, &t, 12, line, &error, 16), 1);  // ends at 15: the last allowed
  prefix[7] = 5000;
  error = 0;
  EXPECT_EQ(KIVOI_TranslateCode(7, &t, 0, line, &error, 16), 0);
  EXPECT_EQ(error, -1);
}

}  // namespace
}  // namespace zv::test
