// Animated GIF decoding: results and delays frame by frame, the composition
// table (disposal method by transparency), composition against a reference
// built from giflib's frames, and the context queries.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "frame/os_wrappers.h"
#include "tests/codecs/gif_test_util.h"
#include "zorvi/zorvikivoi_gif.h"

namespace zv::test {
namespace {

constexpr uint32_t kCleared = kGifTestCleared;

uint32_t word(const Bytes& px) { return gif_word(px); }

struct Frames {
  std::vector<int32_t> results;
  std::vector<int32_t> delays;
  std::vector<std::vector<uint32_t>> pixels;
};

// Calls ZORVIKIVOI_DecodeAGIF until it stops returning 1 (at most `limit`
// calls) into a guarded buffer of fw x fh pixels.
Frames decode_all(const Bytes& gif, int32_t format, uint32_t w, uint32_t h, int fw, int fh,
                  uint32_t options = 0, int limit = 64) {
  GifRecord rec(gif, format, options);
  Frames f;
  GuardedBuffer out(static_cast<size_t>(fw) * fh * 4, 0x5A);
  for (int i = 0; i < limit; ++i) {
    const int32_t r = ZORVIKIVOI_DecodeAGIF(rec.dec(), out.data(), w, h);
    EXPECT_TRUE(out.intact()) << out.damage();
    f.results.push_back(r);
    f.delays.push_back(rec.dec()->gif.animation_duration);
    if (r == 0) break;
    std::vector<uint32_t> px(static_cast<size_t>(fw) * fh);
    std::memcpy(px.data(), out.data(), px.size() * 4);
    f.pixels.push_back(px);
    if (r != 1) break;
  }
  EXPECT_EQ(rec.dec()->output_width, fw);
  EXPECT_EQ(rec.dec()->output_height, fh);
  EXPECT_EQ(ZORVIKIVOI_DeleteGIFInfo(rec.dec()), 1);
  return f;
}

TEST(GifAnimation, ThreeFramesReturnOneOneThreeWithTheNextDelay) {
  GifWriter g;
  g.header(3, 2, gif_test_palette(4));
  const int delays[] = {10, 20, 35};
  for (int i = 0; i < 3; ++i) {
    g.control(1, delays[i], -1).frame(0, 0, 3, 2, std::vector<uint8_t>(6, static_cast<uint8_t>(i)), 2);
  }
  g.trailer();
  GifRecord rec(g.bytes(), 7);
  std::vector<uint32_t> out(6);
  const int32_t want_result[] = {1, 1, 3, 0};
  const int32_t want_delay[] = {200, 350, 0};
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE("call " + std::to_string(i + 1));
    EXPECT_EQ(ZORVIKIVOI_DecodeAGIF(rec.dec(), out.data(), 3, 2), want_result[i]);
    if (i < 3) {
      EXPECT_EQ(rec.dec()->gif.animation_duration, want_delay[i]);
      EXPECT_EQ(out[5], word(gif_index_pixel(7, gif_test_palette(4), i)));
    }
  }
  // The context stays for the queries until it is deleted.
  int32_t count = 0, transparent = 7, delay = 9;
  EXPECT_EQ(ZORVIKIVOI_GetColorInfo(rec.dec(), &count, &transparent, &delay), 1);
  EXPECT_EQ(count, 4);
  EXPECT_EQ(transparent, -1);
  EXPECT_EQ(ZORVIKIVOI_DeleteGIFInfo(rec.dec()), 1);
  EXPECT_EQ(ZORVIKIVOI_GetColorInfo(rec.dec(), &count, &transparent, &delay), 0);
}

// Frame 0 paints [A, B]; frame 1 (the case) draws [its transparent index,
// C]; frame 2 is all transparent and shows the canvas frame 1 left.
TEST(GifAnimation, DisposalByTransparency) {
  const std::vector<uint8_t> pal = gif_test_palette(8, 41);
  const uint32_t A = word(gif_index_pixel(8, pal, 1)), B = word(gif_index_pixel(8, pal, 2)),
                 C = word(gif_index_pixel(8, pal, 3)), T = word(gif_index_pixel(8, pal, 6));
  struct Case {
    bool transparency;
    int disposal;
    std::vector<uint32_t> frame1, canvas_after;
  } cases[] = {
      {false, 3, {T, C}, {A, B}},
      {false, 2, {T, C}, {kCleared, kCleared}},
      {false, 1, {T, C}, {T, C}},
      {false, 0, {T, C}, {T, C}},
      {true, 3, {A, C}, {A, B}},
      {true, 2, {A, C}, {0, 0}},
      {true, 1, {A, C}, {A, C}},
      {true, 0, {A, C}, {A, C}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.transparency ? "transparent" : "opaque") + ", disposal " +
                 std::to_string(c.disposal));
    GifWriter g;
    g.header(2, 1, pal)
        .control(1, 0, -1)
        .frame(0, 0, 2, 1, {1, 2}, 3)
        .control(c.disposal, 0, c.transparency ? 6 : -1)
        .frame(0, 0, 2, 1, {6, 3}, 3)
        .control(1, 0, 7)
        .frame(0, 0, 2, 1, {7, 7}, 3)
        .trailer();
    const Frames f = decode_all(g.bytes(), 8, 2, 1, 2, 1);
    ASSERT_EQ(f.results, (std::vector<int32_t>{1, 1, 3}));
    EXPECT_EQ(f.pixels[0], (std::vector<uint32_t>{A, B}));
    EXPECT_EQ(f.pixels[1], c.frame1);
    EXPECT_EQ(f.pixels[2], c.canvas_after);
  }
}

TEST(GifAnimation, UnpaintedCanvasReadsAsTransparentBlack) {
  const std::vector<uint8_t> pal = gif_test_palette(4, 3);
  GifWriter g;
  g.header(3, 1, pal).control(0, 0, 2).frame(1, 0, 2, 1, {2, 1}, 2).trailer();
  const Frames f = decode_all(g.bytes(), 7, 3, 1, 3, 1);
  ASSERT_EQ(f.results, (std::vector<int32_t>{3}));
  EXPECT_EQ(f.pixels[0], (std::vector<uint32_t>{0, 0, word(gif_index_pixel(7, pal, 1))}));
}

// A graphic control block belongs to the image right after it: a later
// image without one has no transparent colour.
TEST(GifAnimation, ControlBlockScopeIsOneImage) {
  const std::vector<uint8_t> pal = gif_test_palette(4, 5);
  GifWriter g;
  g.header(2, 1, pal)
      .control(1, 0, -1)
      .frame(0, 0, 2, 1, {1, 1}, 2)
      .control(1, 0, 3)
      .frame(0, 0, 2, 1, {3, 2}, 2)
      .frame(0, 0, 2, 1, {3, 2}, 2)
      .trailer();
  const Frames f = decode_all(g.bytes(), 7, 2, 1, 2, 1);
  ASSERT_EQ(f.results, (std::vector<int32_t>{1, 1, 3}));
  const uint32_t one = word(gif_index_pixel(7, pal, 1)), two = word(gif_index_pixel(7, pal, 2)),
                 three = word(gif_index_pixel(7, pal, 3));
  EXPECT_EQ(f.pixels[1], (std::vector<uint32_t>{one, two}));
  EXPECT_EQ(f.pixels[2], (std::vector<uint32_t>{three, two}));
}

// Bytes left in an image's data after its last line (past the end code) are
// skipped with the data, not scanned as blocks.
TEST(GifAnimation, DataAfterTheLastLineIsSkipped) {
  const std::vector<uint8_t> pal = gif_test_palette(4, 9);
  Bytes data = pack_codes(lzw_codes({1, 2, 1, 2}, 2));
  data.insert(data.end(), {0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0, 2, 0x21, 0xF9});
  GifWriter g;
  g.header(2, 2, pal).image(0, 0, 2, 2, {}, false, 2).data(data).frame(0, 0, 2, 2, {3, 3, 3, 3}, 2)
      .trailer();
  const Frames f = decode_all(g.bytes(), 7, 2, 2, 2, 2);
  ASSERT_EQ(f.results, (std::vector<int32_t>{1, 3}));
  EXPECT_EQ(f.pixels[1], std::vector<uint32_t>(4, word(gif_index_pixel(7, pal, 3))));
}

GifImage random_image(int W, int H, uint32_t& seed, int index) {
  auto next = [&seed](uint32_t n) {
    seed = seed * 1664525u + 1013904223u;
    return (seed >> 8) % n;
  };
  GifImage im;
  im.width = 1 + static_cast<int>(next(static_cast<uint32_t>(W)));
  im.height = 1 + static_cast<int>(next(static_cast<uint32_t>(H)));
  im.left = static_cast<int>(next(static_cast<uint32_t>(W - im.width + 3)));  // may pass the edge
  im.top = static_cast<int>(next(static_cast<uint32_t>(H - im.height + 3)));
  im.interlace = next(3) == 0;
  if (next(2) == 0) im.palette = gif_test_palette(16, seed);
  im.control = index == 0 || next(5) != 0;
  im.disposal = static_cast<int>(next(4));
  im.delay = static_cast<int>(next(50));
  im.transparent = next(2) == 0 ? static_cast<int>(next(16)) : -1;
  im.indices = gif_test_indices(im.width, im.height, 16, seed);
  return im;
}

TEST(GifAnimation, ComposesLikeTheReferenceAtEverySize) {
  if (!have_giflib()) GTEST_SKIP() << "built without giflib";
  GifFile file{48, 32, 0, gif_test_palette(16, 77), {}};
  uint32_t seed = 12345;
  for (int i = 0; i < 12; ++i) file.images.push_back(random_image(48, 32, seed, i));
  // A three-row interlaced frame: rows 0, 2, 1.
  GifImage three = random_image(48, 32, seed, 1);
  three.height = 3;
  three.interlace = true;
  three.indices = gif_test_indices(three.width, 3, 16, 5);
  file.images.push_back(three);
  const Bytes gif = write_gif_giflib(file);
  const GifSlurp ref = slurp_gif(gif);
  ASSERT_TRUE(ref.ok);
  struct Size {
    uint32_t w, h, options;
    int fw, fh;
  } sizes[] = {{48, 32, 0, 48, 32}, {31, 21, 0, 31, 21}, {100, 100, 0, 48, 32},
               {70, 50, 0x700, 70, 50}, {12, 30, 0x100, 12, 8}};
  for (int32_t format : {7, 8}) {
    for (const Size& s : sizes) {
      SCOPED_TRACE("format " + std::to_string(format) + " request " + std::to_string(s.w) + "x" +
                   std::to_string(s.h));
      const Frames got = decode_all(gif, format, s.w, s.h, s.fw, s.fh, s.options);
      const auto want = expected_animation(ref.file, format, s.fw, s.fh);
      ASSERT_EQ(got.pixels.size(), want.size());
      for (size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE("frame " + std::to_string(i));
        EXPECT_EQ(got.results[i], i + 1 < want.size() ? 1 : 3);
        // A following image without a control block has no delay.
        const bool more = i + 1 < want.size();
        EXPECT_EQ(got.delays[i],
                  more && ref.file.images[i + 1].control ? ref.file.images[i + 1].delay * 10 : 0);
        for (size_t p = 0; p < want[i].size(); ++p) {
          ASSERT_EQ(got.pixels[i][p], want[i][p])
              << "pixel (" << p % s.fw << ", " << p / s.fw << ")";
        }
      }
    }
  }
}

TEST(GifAnimation, RefusesFormatsItCannotCompose) {
  GifWriter g;
  g.header(2, 1, gif_test_palette(4)).frame(0, 0, 2, 1, {1, 2}, 2).trailer();
  for (int32_t format : {0, 1, 13}) {
    SCOPED_TRACE(format);
    GifRecord rec(g.bytes(), format);
    std::vector<uint32_t> out(2);
    EXPECT_EQ(ZORVIKIVOI_DecodeAGIF(rec.dec(), out.data(), 2, 1), 0);
  }
}

TEST(GifAnimation, ContextQueries) {
  const std::vector<uint8_t> pal = gif_test_palette(8, 13);
  GifWriter g;
  g.header(2, 1, pal).control(0, 7, 5).frame(0, 0, 2, 1, {1, 5}, 3).trailer();
  GifRecord rec(g.bytes(), 8);
  EXPECT_EQ(ZORVIKIVOI_GetColorMap(rec.dec()), nullptr);
  std::vector<uint32_t> out(2);
  ASSERT_EQ(ZORVIKIVOI_DecodeAGIF(rec.dec(), out.data(), 2, 1), 3);
  // The last call scanned past the only image: no transparent colour now.
  int32_t transparent = 0;
  EXPECT_EQ(ZORVIKIVOI_GetColorInfo(rec.dec(), nullptr, &transparent, nullptr), 1);
  EXPECT_EQ(transparent, -1);
  uint32_t* map = ZORVIKIVOI_GetColorMap(rec.dec());
  ASSERT_NE(map, nullptr);
  // BGRA entries come back with the first and third bytes swapped, and a
  // second call swaps them back.
  const uint32_t bgra = word(gif_index_pixel(8, pal, 3));
  const uint32_t rgba_order = (bgra & 0xFF00FF00u) | (bgra & 0xFF) << 16 | (bgra >> 16 & 0xFF);
  EXPECT_EQ(map[3], rgba_order);
  EXPECT_EQ(ZORVIKIVOI_GetColorMap(rec.dec())[3], bgra);
  // Destroying the record releases the kept context (checked by the leak
  // sanitizer).
}

// The record frees a context the decoder keeps (the leak sanitizer checks
// it); a block another decoder parked in the same slot is left alone.
TEST(GifAnimation, KeptContextAndTheRecord) {
  GifWriter g;
  g.header(2, 1, gif_test_palette(4)).frame(0, 0, 2, 1, {1, 2}, 2).frame(0, 0, 2, 1, {2, 1}, 2)
      .trailer();
  std::vector<uint32_t> out(2);
  {
    GifRecord rec(g.bytes(), 7);
    ASSERT_EQ(ZORVIKIVOI_DecodeAGIF(rec.dec(), out.data(), 2, 1), 1);
    ASSERT_NE(rec.dec()->step.decoder, nullptr);
  }
  GifRecord rec(g.bytes(), 7);
  void* foreign = ZORVIKIVO_OsMalloc(64);
  rec.dec()->step.decoder = foreign;
  EXPECT_EQ(ZORVIKIVOI_DecodeAGIF(rec.dec(), out.data(), 2, 1), 0);
  EXPECT_EQ(ZORVIKIVOI_ParseGIFHeader_SKIA(rec.source(), rec.dec(), 1, 0), 0);
  EXPECT_EQ(ZORVIKIVOI_GetColorMap(rec.dec()), nullptr);
  EXPECT_EQ(rec.dec()->step.decoder, foreign);
  // A still decode does not need the slot.
  EXPECT_EQ(ZORVIKIVOI_DecodeGIF(rec.dec(), out.data(), 2, 1), 1);
  EXPECT_EQ(rec.dec()->step.decoder, foreign);
  rec.dec()->step.decoder = nullptr;
  ZORVIKIVO_OsFree(foreign);
}

TEST(GifAnimation, SparePointerArrays) {
  EXPECT_EQ(ZORVIKIVOI_SetDecodeAGIFBuffer(nullptr, nullptr, 5), nullptr);
  EXPECT_EQ(ZORVIKIVOI_SetDecodeAGIFBuffer(nullptr, nullptr, -1), nullptr);
  void** slots = ZORVIKIVOI_SetDecodeAGIFBuffer(nullptr, nullptr, 4);
  ASSERT_NE(slots, nullptr);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(slots[i], nullptr);
  slots[0] = ZORVIKIVO_OsMalloc(10);
  slots[2] = ZORVIKIVO_OsMalloc(20);
  ZORVIKIVOI_DeleteGIFInfo_SKIA(slots, 4);
  ZORVIKIVOI_DeleteGIFInfo_SKIA(nullptr, 4);
  EXPECT_EQ(ZORVIKIVOI_AborAGIF(nullptr), 0);
  EXPECT_EQ(ZORVIKIVOI_DecodeAGIFIter(nullptr, nullptr, 0, 0), 0);
  EXPECT_EQ(ZORVIKIVOI_AbortGIFIter(nullptr), 0);
}

}  // namespace
}  // namespace zv::test
