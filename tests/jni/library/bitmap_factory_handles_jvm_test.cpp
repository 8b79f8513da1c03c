// The bitmap factory's handle methods through the real JVM: whole and
// partial decodes from handles, plain and context-row strips, tiles and the
// full-image copy, midpoint blocks, cancel, the handle rules (which calls
// finish a handle, which keep it for a retry) and the refusals of targets
// too small for what the decoder writes.
#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "tests/jni/library/bitmap_factory_jvm_helpers.h"
#include "zorvi/zorvi_android.h"
#include "zorvi/zorvi_bitmap_factory.h"

namespace zv::jnitest {
namespace {

using zv::test::first_difference;
using zv::test::jpeg_of;

// The native functions are called directly, not through Java, and this null stands in for their
// class argument.
constexpr jclass kNoClass = nullptr;

// Shared steps for the tests below. Nothing here keeps track of open handles: one made by handle()
// lasts until a call finishes it, such as a completed decode, a cancelled strip or some of the
// refusals, or until AbortJPEGFromFileIter ends it.
class FactoryHandles : public JniTest {
 public:
  JNIEnv* e() { return env(); }

  // A decoder handle over the bytes, in the colour format.
  jlong handle(const Bytes& bytes, int format = 7) {
    Opts o;
    o.config = format;
    jobject opts = options(o);
    // Not a fatal assertion, because gtest allows those only in functions that return void. After
    // a failure the caller gets whatever the field holds.
    EXPECT_EQ(Java_com_zorvisoft_images_ZorviBitmapFactory_nativeCreateDecBufferInfo(
                  e(), kNoClass, byte_array(bytes), 0, static_cast<jint>(bytes.size()), opts),
              1);
    // The call's result is just a status; the handle itself is left in a field of the option
    // object.
    const jlong h = get_long(opts, "mDecodeHandle");
    EXPECT_NE(h, 0);
    return h;
  }

  // Config 5 has the four-byte pixels that RGBA output needs;
  // TargetsSmallerThanTheOutputAreRefusedUnwritten passes 3 to get RGB565.
  jobject bitmap(int width, int height, int config = 5) {
    jobject b = new_bitmap(width, height, config);
    EXPECT_NE(b, nullptr);
    return b;
  }

  Bytes pixels(jobject bitmap) { return bitmap_bytes(bitmap); }

  // The whole image through a handle of its own, RGBA8888 at w x h.
  Bytes whole(const Bytes& jpeg, int w, int h) {
    // The decode below finishes its handle, so each call makes a new one. The size may be smaller
    // than the JPEG's: PartialDecodesCutTheWindowOfTheScaledImage asks for 200 x 150 of a 400 x
    // 300 image.
    jobject b = bitmap(w, h);
    EXPECT_EQ(Java_com_zorvisoft_images_ZorviBitmapFactory_nativeDecodeJPEG(e(), kNoClass,
                                                                            handle(jpeg), b, w, h),
              1);
    return pixels(b);
  }

  // 4 means that work is left and the same call has to be repeated. The limit of 100 calls turns a
  // prepare that never ends into a returned 4, which fails the callers' check for 1.
  int prepare(jlong h, int w, int hgt) {
    int r = 4;
    for (int i = 0; i < 100 && r == 4; ++i) {
      r = Java_com_zorvisoft_images_ZorviBitmapFactory_PrepareJPEGFromFileIter(e(), kNoClass, h, w,
                                                                               hgt);
    }
    return r;
  }
};

// The rows asked for must lie within the image, as nothing is checked here. With a width of 40,
// first 1 and count 64 select bytes 160 up to 10400.
Bytes rows_of(const Bytes& image, int width, int first, int count, int bpp = 4) {
  const size_t row = static_cast<size_t>(width) * bpp;
  return Bytes(image.begin() + static_cast<ptrdiff_t>(first * row),
               image.begin() + static_cast<ptrdiff_t>((first + count) * row));
}

TEST_F(FactoryHandles, WholeDecodesFromAHandleMatchTheReferenceAndFinishIt) {
  const Bytes jpeg = jpeg_of(96, 64);
  // The expected pixels come from the test helper and not from whole(), which itself runs one of
  // the two methods under test.
  const Bytes want = zv::test::reference_rgba(jpeg);
  using Method = jint (*)(JNIEnv*, jclass, jlong, jobject, jint, jint);
  const Method methods[] = {Java_com_zorvisoft_images_ZorviBitmapFactory_nativeDecodeJPEG,
                            Java_com_zorvisoft_images_ZorviBitmapFactory_DecodeJPEGThumbnail};
  for (Method m : methods) {
    const jlong h = handle(jpeg);
    // A null target leaves the handle alive.
    EXPECT_EQ(m(e(), kNoClass, h, nullptr, 96, 64), 0);
    jobject b = bitmap(96, 64);
    EXPECT_EQ(m(e(), kNoClass, h, b, 96, 64), 1);
    EXPECT_EQ(first_difference(pixels(b), want, 4, 96), "");
    // Finished: the same handle is refused from now on.
    EXPECT_EQ(m(e(), kNoClass, h, b, 96, 64), 0);
    // On a live handle the abort returns 4, as in ContextStripsRefuseFullModeAndKeepTheHandle; 0
    // shows that there is nothing left to end.
    EXPECT_EQ(Java_com_zorvisoft_images_ZorviBitmapFactory_AbortJPEGFromFileIter(e(), kNoClass, h),
              0);
  }
}

TEST_F(FactoryHandles, TargetsSmallerThanTheOutputAreRefusedUnwritten) {
  const Bytes jpeg = jpeg_of(64, 48);
  // Bitmap short by one row, RGB565 bitmap for RGBA output, direct buffer
  // short by one byte: nothing written (the harness checks the guards).
  jobject short_bitmap = bitmap(64, 47);
  // Each refusal gets a new handle, so the 0 comes from the target and not from a handle that an
  // earlier call had finished.
  EXPECT_EQ(Java_com_zorvisoft_images_ZorviBitmapFactory_nativeDecodeJPEG(
                e(), kNoClass, handle(jpeg), short_bitmap, 64, 48),
            0);
  // 64 x 48 at two bytes is 6144 bytes, half of the 12288 that RGBA output needs, although width
  // and height match.
  jobject narrow = bitmap(64, 48, 3);
  EXPECT_EQ(Java_com_zorvisoft_images_ZorviBitmapFactory_DecodeJPEGThumbnail(
                e(), kNoClass, handle(jpeg), narrow, 64, 48),
            0);
  DirectBuffer buffer(64 * 48 * 4 - 1);
  const Bytes before = buffer.contents();
  EXPECT_EQ(Java_com_zorvisoft_images_ZorviBitmapFactory_PartialDecodeJPEGToBuffer(
                e(), kNoClass, handle(jpeg), buffer.get(), 0, 0, 64, 48, 1),
            0);
  EXPECT_EQ(Java_com_zorvisoft_images_ZorviBitmapFactory_DecodeJPEGFromFileIter4HMFToBuffer(
                e(), kNoClass, handle(jpeg), buffer.get(), 0, 64, 48, 1, 64),
            0);
  // A result of 0 does not by itself show that nothing was written, so both the contents and the
  // guards around them are checked.
  EXPECT_EQ(buffer.contents(), before);
  EXPECT_TRUE(buffer.guard_intact());
}

TEST_F(FactoryHandles, PartialDecodesCutTheWindowOfTheScaledImage) {
  const Bytes jpeg = jpeg_of(400, 300);
  // The windows are cut from a half-size decode of the whole image, so a partial decode at sample
  // size 2 must give the same pixels as the scaled whole.
  const Bytes half = whole(jpeg, 200, 150);
  // The arguments are in full-image coordinates and the window is what remains after division by
  // s: 100, 50, 200, 150 becomes 50, 25, 100, 75. A width of 5000 or -1 becomes 400 and so 200,
  // and a start of -8 becomes 0.
  struct Case {
    int x, y, w, h, s;
    int wx, wy, ww, wh;  // window of the half-size image
  } cases[] = {
      {100, 50, 200, 150, 2, 50, 25, 100, 75},
      {0, 50, 5000, 150, 2, 0, 25, 200, 75},  // wider than the image: the image width
      {-8, -8, -1, 60, 2, 0, 0, 200, 30},     // negatives: 0 and the image size
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y) + " " + std::to_string(c.w));
    // Sized to the window exactly, so the decode has to accept a target with no byte to spare. The
    // direct buffer borrows this memory and must not be used once the vector is gone.
    std::vector<uint8_t> out(static_cast<size_t>(c.ww) * c.wh * 4);
    jobject buffer = e()->NewDirectByteBuffer(out.data(), static_cast<jlong>(out.size()));
    ASSERT_EQ(Java_com_zorvisoft_images_ZorviBitmapFactory_PartialDecodeJPEGToBuffer(
                  e(), kNoClass, handle(jpeg), buffer, c.x, c.y, c.w, c.h, c.s),
              1);
    Bytes want;
    for (int r = 0; r < c.wh; ++r) {
      const Bytes row = rows_of(half, 200, c.wy + r, 1);
      // Takes columns wx up to wx + ww of one row; in the first case these are bytes 200 to 600 of
      // the row's 800.
      want.insert(want.end(), row.begin() + c.wx * 4, row.begin() + (c.wx + c.ww) * 4);
    }
    EXPECT_EQ(first_difference(out, want, 4, static_cast<size_t>(c.ww)), "");
    jobject b = bitmap(c.ww, c.wh);
    ASSERT_EQ(Java_com_zorvisoft_images_ZorviBitmapFactory_PartialDecodeJPEGFromFile(
                  e(), kNoClass, handle(jpeg), b, c.x, c.y, c.w, c.h, c.s),
              1);
    EXPECT_EQ(first_difference(pixels(b), want, 4, static_cast<size_t>(c.ww)), "");
  }
  // A window that shrinks to nothing, and a sample size below 1.
  LogcatCapture log;
  jobject b = bitmap(8, 8);
  // 3 / 4 is 0 in whole numbers, so no pixels are left in the window.
  EXPECT_EQ(Java_com_zorvisoft_images_ZorviBitmapFactory_PartialDecodeJPEGFromFile(
                e(), kNoClass, handle(jpeg), b, 0, 0, 3, 3, 4),
            0);
  EXPECT_EQ(Java_com_zorvisoft_images_ZorviBitmapFactory_PartialDecodeJPEGFromFile(
                e(), kNoClass, handle(jpeg), b, 0, 0, 8, 8, 0),
            0);
  const auto lines = log.end();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0].text, "Width and Height coudn't be Zero");
}

TEST_F(FactoryHandles, PlainStripsConcatenateToTheWholeDecode) {
  constexpr int kW = 48;
  // 1000 rows in strips of 64 are 15 full strips, 960 rows, and one of 40, hence the 16 calls
  // expected below.
  constexpr int kH = 1000;
  const Bytes jpeg = jpeg_of(kW, kH);
  const Bytes want = whole(jpeg, kW, kH);
  for (bool to_buffer : {false, true}) {
    SCOPED_TRACE(to_buffer ? "direct buffer" : "bitmap");
    const jlong h = handle(jpeg);
    ASSERT_EQ(prepare(h, kW, kH), 1);
    // The last strip's 40 rows fit a bitmap of 40 rows.
    jobject strip = bitmap(kW, 64);
    jobject last = bitmap(kW, 40);
    std::vector<uint8_t> memory(kW * 64 * 4);
    jobject buffer = e()->NewDirectByteBuffer(memory.data(), static_cast<jlong>(memory.size()));
    Bytes got;
    int r = 4;
    int calls = 0;
    // A strip call returns 4 while rows remain and 1 with the last strip. The bound of 100 keeps a
    // decoder that never ends from hanging the test.
    while (r == 4 && calls < 100) {
      ++calls;
      // The buffer form has one more argument, the number of rows the buffer holds, since a direct
      // buffer has no height of its own.
      r = to_buffer ? Java_com_zorvisoft_images_ZorviBitmapFactory_DecodeJPEGFromFileIterToBuffer(
                          e(), kNoClass, h, buffer, 64, kW, kH, 1, 64)
                    : Java_com_zorvisoft_images_ZorviBitmapFactory_DecodeJPEGFromFileIter(
                          e(), kNoClass, h, calls == 16 ? last : strip, kW, kH, 1, 64);
      // Dividing the bytes collected by 192 gives the rows so far. After 15 strips that is 960,
      // and min(64, 40) keeps 40.
      const int rows = std::min(64, kH - static_cast<int>(got.size() / (kW * 4)));
      const Bytes p =
          to_buffer ? Bytes(memory.begin(), memory.end()) : pixels(calls == 16 ? last : strip);
      // The buffer has room for 64 rows even when the strip has 40, so just the strip's own rows
      // are appended.
      got.insert(got.end(), p.begin(), p.begin() + rows * kW * 4);
    }
    EXPECT_EQ(r, 1);
    EXPECT_EQ(calls, 16);
    EXPECT_EQ(first_difference(got, want, 4, kW), "");
    // The image is done and the handle finished.
    EXPECT_EQ(Java_com_zorvisoft_images_ZorviBitmapFactory_DecodeJPEGFromFileIter(
                  e(), kNoClass, h, strip, kW, kH, 1, 64),
              0);
  }
}

TEST_F(FactoryHandles, ShortStripTargetsKeepTheHandleAndOddRowsEndIt) {
  const Bytes jpeg = jpeg_of(32, 200);
  const jlong h = handle(jpeg);
  ASSERT_EQ(prepare(h, 32, 200), 1);
  {
    LogcatCapture log;
    // 32 rows hold half of a 64-row strip. The call is refused, but the handle must stay alive for
    // the retry at the end of the test.
    jobject small = bitmap(32, 32);
    EXPECT_EQ(Java_com_zorvisoft_images_ZorviBitmapFactory_DecodeJPEGFromFileIter(
                  e(), kNoClass, h, small, 32, 200, 1, 64),
              0);
    std::vector<uint8_t> memory(32 * 64 * 4);
    jobject buffer = e()->NewDirectByteBuffer(memory.data(), static_cast<jlong>(memory.size()));
    // The flag before the row count is 0 here, and the target is then measured against the whole
    // image: 200 rows against 100, as in the second message. With 1 it is measured against one
    // strip, 64 against 32 in the first message.
    EXPECT_EQ(Java_com_zorvisoft_images_ZorviBitmapFactory_DecodeJPEGFromFileIterToBuffer(
                  e(), kNoClass, h, buffer, 100, 32, 200, 0, 64),
              0);
    // A buffer whose rows pass the test but whose bytes do not.
    std::vector<uint8_t> few(32 * 4);
    jobject short_buffer = e()->NewDirectByteBuffer(few.data(), static_cast<jlong>(few.size()));
    // 64 rows are claimed, which satisfies the strip, but the memory is 128 bytes, a single row,
    // where 8192 are needed.
    EXPECT_EQ(Java_com_zorvisoft_images_ZorviBitmapFactory_DecodeJPEGFromFileIterToBuffer(
                  e(), kNoClass, h, short_buffer, 64, 32, 200, 1, 64),
              0);
    const auto lines = log.end();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0].text, "DecodeJPEGFromFileIter Iteration Buffer Height is error #2 : 64 32");
    EXPECT_EQ(lines[1].text,
              "DecodeJPEGFromFileIterToBuffer Iteration Buffer Height is error #3 : 200 100");
  }
  // Still usable: a strip of the right size goes through.
  jobject strip = bitmap(32, 64);
  // 64 of 200 rows are out, so 4 asks for more and shows that the three refusals did not finish
  // the handle.
  EXPECT_EQ(Java_com_zorvisoft_images_ZorviBitmapFactory_DecodeJPEGFromFileIter(
                e(), kNoClass, h, strip, 32, 200, 1, 64),
            4);
  // An odd row count ends the decode and the handle.
  EXPECT_EQ(Java_com_zorvisoft_images_ZorviBitmapFactory_DecodeJPEGFromFileIter(
                e(), kNoClass, h, strip, 32, 200, 1, 63),
            0);
  // The row count is valid again, so this 0 can only mean that the odd count before it finished
  // the handle.
  EXPECT_EQ(Java_com_zorvisoft_images_ZorviBitmapFactory_DecodeJPEGFromFileIter(
                e(), kNoClass, h, strip, 32, 200, 1, 64),
            0);
}

TEST_F(FactoryHandles, ContextStripsCarryTheirNeighbouringRows) {
  constexpr int kW = 40;
  constexpr int kH = 200;
  const Bytes jpeg = jpeg_of(kW, kH);
  const Bytes want = whole(jpeg, kW, kH);
  const jlong h = handle(jpeg);
  ASSERT_EQ(prepare(h, kW, kH), 1);
  // A context strip is 66 rows: row 0 holds the image row above, rows 1 to 64 the strip's own and
  // row 65 the image row below.
  jobject strip = bitmap(kW, 66);
  int r = 4;
  int first = 0;
  while (r == 4 && first < kH) {
    r = Java_com_zorvisoft_images_ZorviBitmapFactory_DecodeJPEGFromFileIter4HMF(e(), kNoClass, h,
                                                                                strip, kW, kH, 1);
    const Bytes p = pixels(strip);
    // The strips start at 0, 64, 128 and 192; the last has just 8 rows of its own.
    const int own = std::min(64, kH - first);
    SCOPED_TRACE("strip at row " + std::to_string(first));
    EXPECT_EQ(first_difference(rows_of(p, kW, 1, own), rows_of(want, kW, first, own), 4, kW), "");
    // The first strip has nothing above it, so its row 0 is expected to repeat image row 0.
    EXPECT_EQ(first_difference(rows_of(p, kW, 0, 1), rows_of(want, kW, std::max(first - 1, 0), 1)),
              "");
    // The row below is compared only where the image has one: for the strip at 128 it is row 192,
    // while the strip at 192 would need row 256 of 200.
    if (first + 64 < kH) {
      EXPECT_EQ(first_difference(rows_of(p, kW, 65, 1), rows_of(want, kW, first + 64, 1)), "");
    }
    first += 64;
  }
  EXPECT_EQ(r, 1);
  // The counter grows by 64 even for the short last strip, so 256 says that four calls were made.
  EXPECT_EQ(first, 256);
}

TEST_F(FactoryHandles, ContextStripsRefuseFullModeAndKeepTheHandle) {
  const Bytes jpeg = jpeg_of(40, 100);
  const jlong h = handle(jpeg);
  ASSERT_EQ(prepare(h, 40, 100), 1);
  jobject strip = bitmap(40, 66);
  LogcatCapture log;
  // The last argument 0 asks for the full-image mode, which this method does not support; it logs
  // the refusal and returns 0 without finishing the handle.
  EXPECT_EQ(Java_com_zorvisoft_images_ZorviBitmapFactory_DecodeJPEGFromFileIter4HMF(
                e(), kNoClass, h, strip, 40, 100, 0),
            0);
  const auto lines = log.end();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0].text,
            "DecodeJPEGFromFileIter4HMF use FullBuffer is not supported is error #3 : 100 64");
  EXPECT_EQ(Java_com_zorvisoft_images_ZorviBitmapFactory_DecodeJPEGFromFileIter4HMF(
                e(), kNoClass, h, strip, 40, 100, 1),
            4);
  // 36 of the 100 rows are still to come, so the handle is alive and the abort answers 4. This
  // also releases it.
  EXPECT_EQ(Java_com_zorvisoft_images_ZorviBitmapFactory_AbortJPEGFromFileIter(e(), kNoClass, h),
            4);
}

// Bytes of a native buffer the library handed out.
Bytes native_bytes(jlong address, size_t n) {
  // Reads straight from the address, so the block must be at least n bytes long and not yet
  // destroyed.
  const auto* p = reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(address));
  return Bytes(p, p + n);
}

TEST_F(FactoryHandles, NativeBufferTilesCutTheStripWithTheirContextColumns) {
  constexpr int kW = 1000;
  constexpr int kH = 40;
  constexpr int kRows = 16;
  const Bytes jpeg = jpeg_of(kW, kH);
  const Bytes want = whole(jpeg, kW, kH);
  // A tile has one context column more on each side where it has a neighbour: tile 1 of width 400
  // starts at 399 and has 402 columns. The last tile runs to column 1000 whatever its width, so
  // 601 columns from 399 with two tiles. At width 600 the middle tile would end at 1200, and the
  // call returns 0 with one tile made.
  struct Case {
    int tiles, tile_width;
    jint result;
    std::vector<std::pair<int, int>> layout;  // first column, columns
  } cases[] = {
      {3, 400, 4, {{0, 401}, {399, 402}, {799, 201}}},
      {2, 400, 4, {{0, 401}, {399, 601}}},  // a last tile wider than the others
      {3, 600, 0, {{0, 601}}},              // the second tile lies past the strip
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.tiles) + " tiles of " + std::to_string(c.tile_width));
    const jlong h = handle(jpeg);
    ASSERT_EQ(prepare(h, kW, kH), 1);
    // The array is both input and output. Left at zeros it names no full image, where
    // NativeBufferStripsFillTheFullImage puts an address and a row; the tile addresses come back
    // in the same elements.
    jlongArray tiles = e()->NewLongArray(c.tiles);
    const jint r =
        Java_com_zorvisoft_images_ZorviBitmapFactory_DecodeJPEGFromFileIter4HMFToNativeBufferArray(
            e(), kNoClass, h, 1, kW, kH, tiles, c.tile_width, kRows, 0);
    EXPECT_EQ(r, c.result);
    std::vector<jlong> got(static_cast<size_t>(c.tiles));
    e()->GetLongArrayRegion(tiles, 0, c.tiles, got.data());
    // A call that fails part way still returns the tiles it made, and the caller has to destroy
    // them, so the loop also runs for the case that returned 0.
    for (size_t i = 0; i < c.layout.size(); ++i) {
      SCOPED_TRACE("tile " + std::to_string(i));
      ASSERT_NE(got[i], 0);
      const auto [x, w] = c.layout[i];
      const Bytes tile = native_bytes(got[i], static_cast<size_t>(w) * (kRows + 2) * 4);
      Bytes expect;
      // Goes from one row above the strip to one below. Row -1 is clamped to row 0, and row 16 is
      // a real one, since the image has 40.
      for (int row = -1; row <= kRows; ++row) {
        const Bytes line = rows_of(want, kW, std::max(row, 0), 1);
        expect.insert(expect.end(), line.begin() + x * 4, line.begin() + (x + w) * 4);
      }
      EXPECT_EQ(first_difference(tile, expect, 4, static_cast<size_t>(w)), "");
      EXPECT_EQ(
          Java_com_zorvisoft_images_ZorviBitmapFactory_DestroyMidpointInfo(e(), kNoClass, got[i]),
          1);
    }
    // The element after the last tile made must be 0, which tells a caller where the usable
    // addresses end.
    if (c.layout.size() < static_cast<size_t>(c.tiles)) {
      EXPECT_EQ(got[c.layout.size()], 0);
    }
    // This method never finishes the handle.
    EXPECT_EQ(Java_com_zorvisoft_images_ZorviBitmapFactory_AbortJPEGFromFileIter(e(), kNoClass, h),
              4);
  }
}

TEST_F(FactoryHandles, NativeBufferStripsFillTheFullImage) {
  constexpr int kW = 64;
  constexpr int kH = 100;
  constexpr int kRows = 32;
  const Bytes jpeg = jpeg_of(kW, kH);
  const Bytes want = whole(jpeg, kW, kH);
  const jlong image =
      Java_com_zorvisoft_images_ZorviBitmapFactory_createNativeBuffer(e(), kNoClass, kW, kH, 4);
  ASSERT_NE(image, 0);
  const jlong h = handle(jpeg);
  ASSERT_EQ(prepare(h, kW, kH), 1);
  int r = 4;
  std::vector<jlong> tiles;
  // 100 rows in strips of 32 start at 0, 32, 64 and 96; the fourth has 4 rows and returns 1.
  for (int y = 0; r == 4 && y < kH; y += kRows) {
    jlongArray a = e()->NewLongArray(2);
    // Element 0 is the full image's address and element 1 the row where this strip belongs. They
    // are set again for each strip because the call returns its tile addresses in the same two
    // elements.
    const jlong in[2] = {image, y};
    e()->SetLongArrayRegion(a, 0, 2, in);
    r = Java_com_zorvisoft_images_ZorviBitmapFactory_DecodeJPEGFromFileIter4HMFToNativeBufferArray(
        e(), kNoClass, h, 1, kW, kH, a, 48, kRows, 0);
    jlong out[2] = {};
    e()->GetLongArrayRegion(a, 0, 2, out);
    // The tiles are blocks of their own and not parts of the image, so they are gathered here and
    // destroyed at the end.
    tiles.insert(tiles.end(), out, out + 2);
  }
  EXPECT_EQ(r, 1);
  // The comparison covers 64 * 100 * 4 = 25600 bytes, the whole block made by createNativeBuffer.
  EXPECT_EQ(first_difference(native_bytes(image, want.size()), want, 4, kW), "");
  // Finished by the caller, as this method never does.
  Java_com_zorvisoft_images_ZorviBitmapFactory_AbortJPEGFromFileIter(e(), kNoClass, h);
  // A foreign full-image address is not written to: only the tiles come back.
  Bytes foreign(kW * kH * 4, 0x33);
  const jlong h2 = handle(jpeg);
  ASSERT_EQ(prepare(h2, kW, kH), 1);
  jlongArray a = e()->NewLongArray(2);
  // This is ordinary vector memory that createNativeBuffer did not hand out. The decode still
  // succeeds, with 4 for the first 32 of 100 rows, but the 0x33 bytes must stay as they are.
  const jlong in[2] = {static_cast<jlong>(reinterpret_cast<uintptr_t>(foreign.data())), 0};
  e()->SetLongArrayRegion(a, 0, 2, in);
  EXPECT_EQ(
      Java_com_zorvisoft_images_ZorviBitmapFactory_DecodeJPEGFromFileIter4HMFToNativeBufferArray(
          e(), kNoClass, h2, 1, kW, kH, a, 48, kRows, 0),
      4);
  EXPECT_EQ(foreign, Bytes(kW * kH * 4, 0x33));
  jlong out[2] = {};
  e()->GetLongArrayRegion(a, 0, 2, out);
  tiles.insert(tiles.end(), out, out + 2);
  Java_com_zorvisoft_images_ZorviBitmapFactory_AbortJPEGFromFileIter(e(), kNoClass, h2);
  for (jlong t : tiles)
    Java_com_zorvisoft_images_ZorviBitmapFactory_DestroyMidpointInfo(e(), kNoClass, t);
  Java_com_zorvisoft_images_ZorviBitmapFactory_DestroyMidpointInfo(e(), kNoClass, image);
}

TEST_F(FactoryHandles, CreateNativeBufferChecksItsFactors) {
  // Zero and negative factors fail, and so do products that are too large. 65536 cubed is 2 to the
  // 48th, which would be 0 in 32 bits; 30001 * 30000 * 4 is 3,600,120,000, over the 2,147,483,647
  // of a signed 32-bit int although each factor fits easily.
  struct Case {
    jint a, b, c;
    bool made;
  } cases[] = {{4, 5, 6, true},
               {0, 5, 6, false},
               {4, 5, 0, false},
               {4, -5, 6, false},
               {4, 0, 6, false},
               {65536, 65536, 65536, false},
               {0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF, false},
               {30001, 30000, 4, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.a) + " x " + std::to_string(c.b) + " x " + std::to_string(c.c));
    const jlong block = Java_com_zorvisoft_images_ZorviBitmapFactory_createNativeBuffer(
        e(), kNoClass, c.a, c.b, c.c);
    EXPECT_EQ(block != 0, c.made);
    if (block != 0) {
      // Writes all of the 4 * 5 * 6 = 120 bytes, so that a block shorter than promised can show up
      // under a memory checker.
      std::memset(reinterpret_cast<void*>(static_cast<uintptr_t>(block)), 1, 120);
      Java_com_zorvisoft_images_ZorviBitmapFactory_DestroyMidpointInfo(e(), kNoClass, block);
    }
  }
}

TEST_F(FactoryHandles, MidpointBlocksTravelThroughJava) {
  constexpr int kW = 64;
  constexpr int kH = 256;
  const Bytes jpeg = jpeg_of(kW, kH);
  const Bytes want = whole(jpeg, kW, kH);
  // A block is a four-byte count followed by records of 68 bytes, so the three midpoints asked for
  // take 4 + 204 = 208 bytes.
  jbyteArray block = e()->NewByteArray(4 + 3 * 68);
  jobject b = bitmap(kW, kH);
  // One call does two jobs: the pixels go to the bitmap and the midpoints to the Java array, from
  // which a second handle reads them below.
  ASSERT_EQ(Java_com_zorvisoft_images_ZorviBitmapFactory_DecodeJPEGGetMidpoint(
                e(), kNoClass, handle(jpeg), b, block, 3, kW, kH),
            1);
  EXPECT_EQ(first_difference(pixels(b), want, 4, kW), "");
  EXPECT_EQ(Java_com_zorvisoft_images_ZorviBitmapFactory_GetMidPointCount(e(), kNoClass, block, 0),
            3);
  EXPECT_EQ(Java_com_zorvisoft_images_ZorviBitmapFactory_GetMidpoint(e(), kNoClass, block), 1);

  // Read back by a second handle: the midpoint rows go down the image.
  const jlong h = handle(jpeg);
  jint r = 4;
  // The same repetition as in prepare(), but each call is also given the block.
  for (int i = 0; i < 100 && r == 4; ++i) {
    r = Java_com_zorvisoft_images_ZorviBitmapFactory_PrepareJPEGFromFileIterMidpoint(
        e(), kNoClass, h, block, 0, kW, kH);
  }
  ASSERT_EQ(r, 1);
  const jint first =
      Java_com_zorvisoft_images_ZorviBitmapFactory_GetJPEGMidPoint(e(), kNoClass, h, 1, 1);
  // The last argument is the midpoint's number, starting at 1. 0 gives the first one as well, and
  // 4, past the three stored, gives 0.
  EXPECT_EQ(Java_com_zorvisoft_images_ZorviBitmapFactory_GetJPEGMidPoint(e(), kNoClass, h, 1, 0),
            first);
  const jint second =
      Java_com_zorvisoft_images_ZorviBitmapFactory_GetJPEGMidPoint(e(), kNoClass, h, 1, 2);
  const jint third =
      Java_com_zorvisoft_images_ZorviBitmapFactory_GetJPEGMidPoint(e(), kNoClass, h, 1, 3);
  // The bands below are cut at these rows, so they have to rise and stay inside the image.
  EXPECT_GT(first, 0);
  EXPECT_GT(second, first);
  EXPECT_GT(third, second);
  EXPECT_LT(third, kH);
  EXPECT_EQ(Java_com_zorvisoft_images_ZorviBitmapFactory_GetJPEGMidPoint(e(), kNoClass, h, 1, 4),
            0);
  // The argument before the number divides the row: with 2 the result is half of what 1 gives.
  EXPECT_EQ(Java_com_zorvisoft_images_ZorviBitmapFactory_GetJPEGMidPoint(e(), kNoClass, h, 2, 2),
            second / 2);

  // Every band in turn, each stopped before the next band's first strip (the
  // first whose context row above lies at or below the band's midpoint):
  // the strips joined, context rows included, are those of the whole decode.
  constexpr int kRows = 16;
  constexpr int kStrips = kH / kRows;
  struct Band {
    jint band, midpoint_row;
  };
  const Band bands[] = {{1, -1}, {2, first}, {3, second}, {4, third}};
  // Gives the smallest strip k whose row above, k * 16 - 1, is not before the midpoint row. -1
  // gives 15 / 16 = 0, row 63 gives 79 / 16 = 4 and row 64 gives 80 / 16 = 5.
  const auto first_strip = [](jint row) { return (row + 1 + kRows - 1) / kRows; };
  std::vector<uint8_t> memory(static_cast<size_t>(kW) * (kRows + 2) * 4);
  jobject buffer = e()->NewDirectByteBuffer(memory.data(), static_cast<jlong>(memory.size()));
  int strips = 0;
  for (size_t i = 0; i < std::size(bands); ++i) {
    const int start = first_strip(bands[i].midpoint_row);
    // A band stops where the next one begins and the last band stops at strip 16, so together they
    // run through strips 0 to 15 without a gap or an overlap.
    const int end = i + 1 < std::size(bands) ? first_strip(bands[i + 1].midpoint_row) : kStrips;
    // A band without strips would skip the loop below and go unchecked.
    EXPECT_LT(start, end) << "band " << bands[i].band << " has no strips";
    for (int k = start; k < end; ++k, ++strips) {
      SCOPED_TRACE("band " + std::to_string(bands[i].band) + " strip " + std::to_string(k));
      // Wipes out the previous strip, so that rows the call fails to write cannot pass by being
      // left over.
      std::fill(memory.begin(), memory.end(), 0x5a);
      // The expected 1 belongs to the image's last strip, k = 15. The end of a band still returns
      // 4, because the bands share one handle.
      ASSERT_EQ(
          Java_com_zorvisoft_images_ZorviBitmapFactory_DecodeJPEGFromFileIter4HMFToBufferMidpoint(
              e(), kNoClass, h, buffer, bands[i].band, 0, kW, kH, 1, kRows),
          k + 1 == kStrips ? 1 : 4);
      const Bytes got(memory.begin(), memory.end());
      const int top = k * kRows;
      ASSERT_EQ(first_difference(rows_of(got, kW, 1, kRows), rows_of(want, kW, top, kRows), 4, kW),
                "");
      // At the image's edges the context rows repeat the nearest row: row 0 above strip 0, and row
      // 255 below strip 15.
      ASSERT_EQ(first_difference(rows_of(got, kW, 0, 1), rows_of(want, kW, std::max(top - 1, 0), 1)),
                "");
      ASSERT_EQ(first_difference(rows_of(got, kW, kRows + 1, 1),
                                 rows_of(want, kW, std::min(top + kRows, kH - 1), 1)),
                "");
    }
  }
  EXPECT_EQ(strips, kStrips);
  // The last strip ended the decode and finished the handle.
  EXPECT_EQ(Java_com_zorvisoft_images_ZorviBitmapFactory_AbortJPEGFromFileIter(e(), kNoClass, h),
            0);
}

TEST_F(FactoryHandles, MidpointBlocksOfBadCountsOrLengthsAreRefused) {
  const Bytes jpeg = jpeg_of(32, 64);
  // In turn: six midpoints, over the limit of five, in a block long enough; three that need 208
  // bytes in 140; a negative count; an offset of 70, where the count would end at 74 in 72 bytes;
  // an array shorter than the count; a negative offset.
  struct Case {
    jsize length;
    int32_t count;
    jint offset;
  } cases[] = {{4 + 6 * 68, 6, 0}, {4 + 2 * 68, 3, 0}, {4 + 68, -1, 0},
               {4 + 68, 1, 70},    {2, 1, 0},          {4 + 68, 1, -4}};
  for (const Case& c : cases) {
    SCOPED_TRACE("count " + std::to_string(c.count) + " in " + std::to_string(c.length));
    jbyteArray block = e()->NewByteArray(c.length);
    // In the two-byte array the count does not fit and the copy would raise a Java exception, so
    // that array stays zero.
    if (c.length >= 4)
      e()->SetByteArrayRegion(block, 0, 4, reinterpret_cast<const jbyte*>(&c.count));
    EXPECT_EQ(Java_com_zorvisoft_images_ZorviBitmapFactory_PrepareJPEGFromFileIterMidpoint(
                  e(), kNoClass, handle(jpeg), block, c.offset, 32, 64),
              0);
    // The same arrays now serve as output. The expected value spells out the rule, room for 4 + 68
    // * count bytes and at most five midpoints; none of the three cases that get here meets it, so
    // each expects 0.
    if (c.count >= 1 && c.offset == 0) {
      jobject b = bitmap(32, 64);
      EXPECT_EQ(Java_com_zorvisoft_images_ZorviBitmapFactory_DecodeJPEGGetMidpoint(
                    e(), kNoClass, handle(jpeg), b, block, c.count, 32, 64),
                c.length >= static_cast<jsize>(4 + 68 * c.count) && c.count <= 5 ? 1 : 0);
    }
  }
  EXPECT_EQ(
      Java_com_zorvisoft_images_ZorviBitmapFactory_GetMidPointCount(e(), kNoClass, nullptr, 0), 0);
  // Four bytes from offset 3 would end at 7, past the array's six.
  EXPECT_EQ(Java_com_zorvisoft_images_ZorviBitmapFactory_GetMidPointCount(e(), kNoClass,
                                                                          e()->NewByteArray(6), 3),
            0);
}

TEST_F(FactoryHandles, CancelStopsTheNextStripAndFinishesTheHandle) {
  const Bytes jpeg = jpeg_of(32, 256);
  for (bool region_map_cancel : {false, true}) {
    SCOPED_TRACE(region_map_cancel ? "RegionMapCancel" : "DecodeCancel");
    const jlong h = handle(jpeg);
    ASSERT_EQ(prepare(h, 32, 256), 1);
    jobject strip = bitmap(32, 64);
    // One strip is decoded first, so the cancel meets a decode under way, with 192 rows left.
    ASSERT_EQ(Java_com_zorvisoft_images_ZorviBitmapFactory_DecodeJPEGFromFileIter(
                  e(), kNoClass, h, strip, 32, 256, 1, 64),
              4);
    // The cancel itself does not finish the handle. It returns 6, and the next strip call returns
    // 6 as well and finishes it.
    EXPECT_EQ(region_map_cancel
                  ? Java_com_zorvisoft_images_ZorviBitmapFactory_RegionMapCancel(e(), kNoClass, h)
                  : Java_com_zorvisoft_images_ZorviBitmapFactory_DecodeCancel(e(), kNoClass, h),
              6);
    EXPECT_EQ(Java_com_zorvisoft_images_ZorviBitmapFactory_DecodeJPEGFromFileIter(
                  e(), kNoClass, h, strip, 32, 256, 1, 64),
              6);
    // Finished: cancelling again reaches nothing.
    EXPECT_EQ(Java_com_zorvisoft_images_ZorviBitmapFactory_DecodeCancel(e(), kNoClass, h), 0);
  }
  EXPECT_EQ(Java_com_zorvisoft_images_ZorviBitmapFactory_DecodeCancel(e(), kNoClass, 0), 0);
  EXPECT_EQ(Java_com_zorvisoft_images_ZorviBitmapFactory_RegionMapCancel(e(), kNoClass, 0), 0);
}

TEST_F(FactoryHandles, NonJpegHandlesAreFinishedByEveryStripMethod) {
  const Bytes png = zv::test::make_png(16, 16, false);
  // 20 rows are more than the 18 that a context strip needs (16 and one on each side), so the size
  // of the target cannot be the cause of a 0.
  std::vector<uint8_t> memory(16 * 20 * 4);
  using Call = jint (*)(FactoryHandles*, jlong, jobject, jobject);
  // The lambdas capture nothing, which lets them convert to a plain function pointer; the test
  // object comes in as an argument instead.
  const Call calls[] = {
      [](FactoryHandles* t, jlong h, jobject b, jobject) {
        return Java_com_zorvisoft_images_ZorviBitmapFactory_DecodeJPEGFromFileIter(
            t->e(), kNoClass, h, b, 16, 16, 1, 16);
      },
      [](FactoryHandles* t, jlong h, jobject, jobject buf) {
        return Java_com_zorvisoft_images_ZorviBitmapFactory_DecodeJPEGFromFileIterToBuffer(
            t->e(), kNoClass, h, buf, 16, 16, 16, 1, 16);
      },
      [](FactoryHandles* t, jlong h, jobject b, jobject) {
        return Java_com_zorvisoft_images_ZorviBitmapFactory_DecodeJPEGFromFileIter4HMF(
            t->e(), kNoClass, h, b, 16, 16, 1);
      },
      [](FactoryHandles* t, jlong h, jobject, jobject buf) {
        return Java_com_zorvisoft_images_ZorviBitmapFactory_DecodeJPEGFromFileIter4HMFToBufferMidpoint(
            t->e(), kNoClass, h, buf, 1, 0, 16, 16, 1, 16);
      },
      [](FactoryHandles* t, jlong h, jobject, jobject) {
        return Java_com_zorvisoft_images_ZorviBitmapFactory_PrepareJPEGFromFileIter(
            t->e(), kNoClass, h, 16, 16);
      },
  };
  for (const Call& call : calls) {
    // A new handle for each method, because the call before it is expected to have finished its
    // own.
    const jlong h = handle(png);
    jobject b = bitmap(16, 18);
    jobject buffer = e()->NewDirectByteBuffer(memory.data(), static_cast<jlong>(memory.size()));
    EXPECT_EQ(call(this, h, b, buffer), 0);
    // A live handle would answer 6, as in CancelStopsTheNextStripAndFinishesTheHandle; 0 shows
    // that the refusal finished it.
    EXPECT_EQ(Java_com_zorvisoft_images_ZorviBitmapFactory_DecodeCancel(e(), kNoClass, h), 0);
  }
}

TEST_F(FactoryHandles, IntHandlesAreRefusedWhereAddressesAreWider) {
  // Where pointers are 32 bits wide, an int holds the whole handle and there is no refusal to
  // test.
  if (sizeof(void*) <= sizeof(jint)) GTEST_SKIP() << "addresses fit a Java int here";
  const Bytes jpeg = jpeg_of(16, 16);
  const jlong h = handle(jpeg);
  jobject b = bitmap(16, 16);
  std::vector<uint8_t> memory(16 * 16 * 4);
  jobject buffer = e()->NewDirectByteBuffer(memory.data(), static_cast<jlong>(memory.size()));
  // Keeps the low 32 bits, which is what an int parameter can carry of a 64-bit handle.
  const auto low = static_cast<jint>(h);
  EXPECT_EQ(Java_com_zorvisoft_images_ZorviBitmapFactory_DecodeJPEGFromFile(e(), kNoClass, low, b,
                                                                            16, 16),
            0);
  EXPECT_EQ(Java_com_zorvisoft_images_ZorviBitmapFactory_DecodeJPEGThumbnailToBuffer(
                e(), kNoClass, low, buffer, 16, 16),
            0);
  // The long handle was not touched.
  EXPECT_EQ(
      Java_com_zorvisoft_images_ZorviBitmapFactory_nativeDecodeJPEG(e(), kNoClass, h, b, 16, 16),
      1);
}

TEST_F(FactoryHandles, WholeImageNativeBuffersHoldTheDecode) {
  const Bytes jpeg = jpeg_of(48, 32);
  const Bytes want = whole(jpeg, 48, 32);
  // The single element receives the address of the block that the call makes for the pixels.
  jlongArray out = e()->NewLongArray(1);
  EXPECT_EQ(Java_com_zorvisoft_images_ZorviBitmapFactory_DecodeJPEGThumbnailToNativeBuffer(
                e(), kNoClass, handle(jpeg), out, 48, 32),
            1);
  jlong address = 0;
  e()->GetLongArrayRegion(out, 0, 1, &address);
  // Stops the test before native_bytes would read from address 0.
  ASSERT_NE(address, 0);
  EXPECT_EQ(first_difference(native_bytes(address, want.size()), want, 4, 48), "");
  // The block is the caller's to destroy, with the same function as the tiles and the blocks of
  // createNativeBuffer.
  Java_com_zorvisoft_images_ZorviBitmapFactory_DestroyMidpointInfo(e(), kNoClass, address);
  LogcatCapture log;
  // An array without elements has no place for the address, so the call has to fail and log it.
  EXPECT_EQ(Java_com_zorvisoft_images_ZorviBitmapFactory_DecodeJPEGThumbnailToNativeBuffer(
                e(), kNoClass, handle(jpeg), e()->NewLongArray(0), 48, 32),
            0);
  const auto lines = log.end();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(
      lines[0].text,
      "DecodeJPEGFromFileIter4HMFToNativeBufferArrayForMidpoint : nativeHandleArray is wrong !");
}

}  // namespace
}  // namespace zv::jnitest
