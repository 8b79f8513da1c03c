// Hooks for an outside decoder: a context prepared at a sample size, decoded
// to palette indices or colours, resized, and used for animated frames.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "codecs/gif_decoder.h"
#include "tests/codecs/gif_test_util.h"
#include "zorvi/zorvikivoi_gif.h"

namespace zv::test {
namespace {

// The tests parse a GIF with ZORVIKIVOI_ParseGIFHeader_SKIA, which leaves a prepared context in
// step.decoder, optionally give it another output size, and then decode through the ordinary entry
// points. That order matters: setting a size with nothing prepared is refused. A single-frame
// decode releases the context, so colour information must be fetched before it; animated decoding
// is called once per frame and ended with ZORVIKIVOI_DeleteGIFInfo. Expected pixels come from a
// small sampling model here or from the shared reference models. The common input is a 30x19 frame
// at (4, 3) on a 37x23 screen, which leaves fill on every side.
GifFile hook_file(bool transparent) {
  GifFile f{37, 23, 2, gif_test_palette(64, 19), {}};
  GifImage im;
  im.left = 4;
  im.top = 3;
  im.width = 30;
  im.height = 19;
  im.indices = gif_test_indices(30, 19, 64, 8);
  if (transparent) {
    im.control = true;
    im.transparent = 7;
  }
  f.images.push_back(im);
  return f;
}

// Indices at centre-sampled screen positions; the fill (background, or the
// transparent index) elsewhere.
Bytes expected_indices(const GifFile& f, int ow, int oh) {
  const GifImage& im = f.images[0];
  Bytes out(static_cast<size_t>(ow) * oh,
            static_cast<uint8_t>(im.transparent >= 0 ? im.transparent : f.background));
  for (int q = 0; q < oh; ++q) {
    // Takes the source row under the middle of each output row. For 23 rows into 11, output 0
    // reads 11 / 11 = 1 and output 10 reads 241 / 11 = 21; into a single row it reads 11, the
    // middle. The result stays below the screen height for every q.
    const int sr = (q * f.height + f.height / 2) / oh;
    for (int k = 0; k < ow; ++k) {
      const int sc = (k * f.width + f.width / 2) / ow;
      // The sampled position is in screen coordinates, so it is tested against the frame's
      // rectangle before the offset is subtracted; otherwise the index would leave the frame's
      // data.
      if (sr < im.top || sr >= im.top + im.height || sc < im.left || sc >= im.left + im.width) {
        continue;
      }
      out[static_cast<size_t>(q) * ow + k] =
          im.indices[static_cast<size_t>(sr - im.top) * im.width + (sc - im.left)];
    }
  }
  return out;
}

TEST(GifHooks, SampledPaletteIndexDecode) {
  if (!have_giflib()) GTEST_SKIP() << "built without giflib";
  for (bool transparent : {false, true}) {
    const GifFile f = hook_file(transparent);
    const Bytes gif = write_gif_giflib(f);
    // 40 is larger than both sides of the screen and tests the lower limit of one pixel: the
    // output is 1x1. Sample 5 gives 7x4, with the remainders dropped.
    for (int sample : {1, 2, 3, 5, 40}) {
      SCOPED_TRACE(std::string(transparent ? "transparent" : "opaque") + ", sample " +
                   std::to_string(sample));
      GifRecord rec(gif, 13);
      ASSERT_EQ(ZORVIKIVOI_ParseGIFHeader_SKIA(rec.source(), rec.dec(), sample, 0), 1);
      const int ow = f.width < sample ? 1 : f.width / sample;
      const int oh = f.height < sample ? 1 : f.height / sample;
      EXPECT_EQ(rec.dec()->image_width, 37);
      EXPECT_EQ(rec.dec()->image_height, 23);
      EXPECT_EQ(rec.dec()->output_width, ow);
      EXPECT_EQ(rec.dec()->output_height, oh);
      // The delay starts at -1 so that the expected 0 proves the call stored it.
      int32_t count = 0, index = 0, delay = -1;
      ASSERT_EQ(ZORVIKIVOI_GetColorInfo(rec.dec(), &count, &index, &delay), 1);
      EXPECT_EQ(count, 64);
      EXPECT_EQ(index, transparent ? 7 : -1);
      EXPECT_EQ(delay, 0);
      // Format 13 yields one palette index per pixel, hence one byte each and no pixel-size
      // factor.
      GuardedBuffer out(static_cast<size_t>(ow) * oh, 0xEE);
      ASSERT_EQ(ZORVIKIVOI_DecodeGIF(rec.dec(), out.data(), ow, oh), 1);
      EXPECT_TRUE(out.intact()) << out.damage();
      EXPECT_EQ(first_difference(out.contents(), expected_indices(f, ow, oh)), "");
      // The decode released the prepared context.
      EXPECT_EQ(rec.dec()->step.decoder, nullptr);
      EXPECT_EQ(ZORVIKIVOI_GetColorInfo(rec.dec(), &count, &index, &delay), 0);
    }
  }
}

TEST(GifHooks, Refusals) {
  GifWriter g;
  g.header(4, 3, gif_test_palette(4)).frame(0, 0, 4, 3, Bytes(12, 1), 2).trailer();
  {
    GifRecord rec(g.bytes(), 13);
    EXPECT_EQ(ZORVIKIVOI_ParseGIFHeader_SKIA(rec.source(), rec.dec(), 0, 0), 0);
    EXPECT_EQ(ZORVIKIVOI_ParseGIFHeader_SKIA(nullptr, rec.dec(), 1, 0), 0);
    EXPECT_EQ(ZORVIKIVOI_SetGIF_SKIA(rec.dec(), 4, 3), 0);  // nothing prepared
    EXPECT_EQ(ZORVIKIVOI_SetGIF_SKIA(nullptr, 4, 3), 0);
  }
  {
    GifRecord rec(g.bytes(), 0);  // the hooks write indices or 4-byte pixels only
    EXPECT_EQ(ZORVIKIVOI_ParseGIFHeader_SKIA(rec.source(), rec.dec(), 1, 0), 0);
  }
  {
    // The input ends after the signature and two more bytes, before the screen descriptor is
    // complete. The failed call must leave no context behind.
    GifRecord rec(Bytes{'G', 'I', 'F', '8', '9', 'a', 0, 0}, 13);
    EXPECT_EQ(ZORVIKIVOI_ParseGIFHeader_SKIA(rec.source(), rec.dec(), 1, 0), 0);
    EXPECT_EQ(rec.dec()->step.decoder, nullptr);
  }
  {
    GifWriter big;
    // The width of 30001 is refused only when the last argument asks for animation; the sample
    // size of 4 does not rescue it. The screen width is still reported after the refusal.
    big.header(30001, 5, gif_test_palette(4)).frame(0, 0, 4, 3, Bytes(12, 1), 2).trailer();
    GifRecord rec(big.bytes(), 8);
    EXPECT_EQ(ZORVIKIVOI_ParseGIFHeader_SKIA(rec.source(), rec.dec(), 4, 1), 0);
    EXPECT_EQ(rec.dec()->image_width, 30001);
    EXPECT_EQ(rec.dec()->step.decoder, nullptr);
    // Not animated, the same screen is prepared.
    GifRecord again(big.bytes(), 8);
    EXPECT_EQ(ZORVIKIVOI_ParseGIFHeader_SKIA(again.source(), again.dec(), 4, 0), 1);
  }
}

// A new output size: the colour writers sample to it (enlarging too).
TEST(GifHooks, SetSizeAfterPreparation) {
  if (!have_giflib()) GTEST_SKIP() << "built without giflib";
  const GifFile f = hook_file(false);
  const Bytes gif = write_gif_giflib(f);
  const GifSlurp ref = slurp_gif(gif);
  struct Size {
    int w, h;
  } sizes[] = {{20, 10}, {37, 23}, {80, 51}};
  for (const Size& s : sizes) {
    SCOPED_TRACE(std::to_string(s.w) + "x" + std::to_string(s.h));
    GifRecord rec(gif, 7);
    // Sample 1 prepares the context at the screen's own 37x23, and the next call replaces that
    // size. The three sizes cover shrinking, no change and enlarging, each with the picture
    // filling the whole buffer, so the reference gets the same size twice.
    ASSERT_EQ(ZORVIKIVOI_ParseGIFHeader_SKIA(rec.source(), rec.dec(), 1, 0), 1);
    ASSERT_EQ(ZORVIKIVOI_SetGIF_SKIA(rec.dec(), s.w, s.h), 1);
    GuardedBuffer out(static_cast<size_t>(s.w) * s.h * 4);
    ASSERT_EQ(ZORVIKIVOI_DecodeGIF(rec.dec(), out.data(), s.w, s.h), 1);
    EXPECT_TRUE(out.intact()) << out.damage();
    EXPECT_EQ(first_difference(out.contents(),
                               expected_first_frame(ref.file, 7, s.w, s.h, s.w, s.h), 4),
              "");
  }
}

// A screen-sized context resized through the context call keeps the
// one-to-one writer only while the size is the screen's.
TEST(GifHooks, ContextResizeLeavesOneToOneForOtherSizes) {
  const GifFile f = hook_file(false);
  GifWriter g;
  g.header(f.width, f.height, f.palette, f.background)
      .frame(0, 0, f.width, f.height, gif_test_indices(f.width, f.height, 64, 2), 6)
      .trailer();
  GifRecord rec(g.bytes(), 13);
  ASSERT_EQ(ZORVIKIVOI_ParseGIFHeader_SKIA(rec.source(), rec.dec(), 1, 0), 1);
  // The context is resized directly instead of through ZORVIKIVOI_SetGIF_SKIA. It belongs to the
  // record, so the test only borrows the pointer and must not use it after the decode.
  auto* context = static_cast<GIFDecoderInfo*>(rec.dec()->step.decoder);
  ASSERT_EQ(KIVOI_InitializeGIF_SKIA(context, 9, 6), 1);
  GuardedBuffer out(9 * 6);
  ASSERT_EQ(ZORVIKIVOI_DecodeGIF(rec.dec(), out.data(), 9, 6), 1);
  EXPECT_TRUE(out.intact()) << out.damage();
  const Bytes all = gif_test_indices(f.width, f.height, 64, 2);
  for (int q = 0; q < 6; ++q) {
    for (int k = 0; k < 9; ++k) {
      // 11 and 18 are half the screen's height and width, rounded down. Output (0, 0) must come
      // from row 11 / 6 = 1, column 18 / 9 = 2, so a plain one-to-one copy would pick the wrong
      // source pixel from the start.
      const int sr = (q * 23 + 11) / 6, sc = (k * 37 + 18) / 9;
      ASSERT_EQ(out.data()[q * 9 + k], all[static_cast<size_t>(sr) * 37 + sc]) << q << "," << k;
    }
  }
}

// Animated frames on a prepared context, also at a size larger than the
// screen: the canvas and the composed row follow the output size.
TEST(GifHooks, AnimatedFramesAtAPreparedSize) {
  if (!have_giflib()) GTEST_SKIP() << "built without giflib";
  GifFile file{20, 14, 0, gif_test_palette(16, 3), {}};
  // The frames overlap but are shifted, carry disposal 1, 2 and 3 in turn, and only the middle one
  // has a transparent colour. What one frame leaves behind therefore shows in the next. The last
  // reaches column 15 and row 10, still inside the 20x14 screen.
  for (int i = 0; i < 3; ++i) {
    GifImage im;
    im.left = 2 * i;
    im.top = i;
    im.width = 12;
    im.height = 9;
    im.control = true;
    im.disposal = i + 1;
    im.delay = 5 * (i + 1);
    im.transparent = i == 1 ? 4 : -1;
    im.indices = gif_test_indices(12, 9, 16, static_cast<uint32_t>(i + 1));
    file.images.push_back(im);
  }
  const Bytes gif = write_gif_giflib(file);
  const GifSlurp ref = slurp_gif(gif);
  ASSERT_TRUE(ref.ok);
  struct Size {
    int sample, w, h;  // w = 0: the sampled size
  } sizes[] = {{2, 0, 0}, {1, 0, 0}, {2, 47, 31}};
  for (const Size& s : sizes) {
    SCOPED_TRACE("sample " + std::to_string(s.sample) + " size " + std::to_string(s.w));
    GifRecord rec(gif, 8);
    ASSERT_EQ(ZORVIKIVOI_ParseGIFHeader_SKIA(rec.source(), rec.dec(), s.sample, 1), 1);
    int fw = rec.dec()->output_width, fh = rec.dec()->output_height;
    if (s.w != 0) {
      ASSERT_EQ(ZORVIKIVOI_SetGIF_SKIA(rec.dec(), s.w, s.h), 1);
      fw = s.w;
      fh = s.h;
    }
    // The first frame has no transparent colour: the canvas starts cleared.
    const auto want = expected_animation(ref.file, 8, fw, fh, kGifTestCleared);
    // One buffer serves all frames and is not cleared between them; each call has to deliver the
    // complete composed picture.
    GuardedBuffer out(static_cast<size_t>(fw) * fh * 4);
    for (size_t i = 0; i < want.size(); ++i) {
      SCOPED_TRACE("frame " + std::to_string(i));
      // The result is 1 while more frames follow and 3 for the last one.
      ASSERT_EQ(ZORVIKIVOI_DecodeAGIF(rec.dec(), out.data(), fw, fh), i + 1 < want.size() ? 1 : 3);
      EXPECT_TRUE(out.intact()) << out.damage();
      // The duration reported after a frame comes from the next frame's delay, in units ten times
      // finer: 10 * 10 = 100 after the first, 15 * 10 = 150 after the second, and 0 after the
      // last.
      EXPECT_EQ(rec.dec()->gif.animation_duration,
                i + 1 < want.size() ? ref.file.images[i + 1].delay * 10 : 0);
      std::vector<uint32_t> got(static_cast<size_t>(fw) * fh);
      std::memcpy(got.data(), out.data(), got.size() * 4);
      for (size_t p = 0; p < got.size(); ++p) {
        ASSERT_EQ(got[p], want[i][p]) << "pixel (" << p % fw << ", " << p / fw << ")";
      }
    }
    EXPECT_EQ(ZORVIKIVOI_DeleteGIFInfo(rec.dec()), 1);
  }
}

}  // namespace
}  // namespace zv::test
