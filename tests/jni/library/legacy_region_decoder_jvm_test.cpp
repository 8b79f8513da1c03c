// The legacy JPEG region decoder through a real JVM: instances from paths
// and byte arrays, rectangles equal to crops of libjpeg-turbo's whole decode
// (and of our own at 1/2), clipping, native and direct buffers with their
// size checks, the YUV conversion on white, black and odd sizes, the refusals
// of stale and foreign handles, and the PNG stubs.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/system_properties.h"
#include "tests/common/buffers.h"
#include "tests/common/png_fixtures.h"
#include "tests/jni/harness/jvm_harness.h"
#include "tests/jni/library/java_objects.h"
#include "tests/oracle/jpeg_oracle.h"
#include "zorvi/zorvi_android.h"
#include "zorvi/zorvi_bitmap_factory.h"
#include "zorvi/zorvi_bitmap_region_decoder.h"
#include "zorvi/zorvikivo_iter.h"

namespace zv::jnitest {
namespace {

using test::Bytes;

// The sides differ, so swapped width and height can't pass. Both are multiples of 16, and the last
// pixel is (63, 47).
constexpr int kW = 64, kH = 48;

// The w x h rectangle at (x, y) of an RGBA image `width` wide.
Bytes crop(const Bytes& rgba, int width, int x, int y, int w, int h) {
  Bytes out;
  for (int r = 0; r < h; ++r) {
    // Rows are packed at 4 bytes a pixel: (8, 8) in an image 64 wide starts at (8 * 64 + 8) * 4 =
    // 2080. Nothing is clipped, so the rectangle has to lie inside the image.
    const uint8_t* row = rgba.data() + (static_cast<size_t>(y + r) * width + x) * 4;
    out.insert(out.end(), row, row + static_cast<size_t>(w) * 4);
  }
  return out;
}

// Empty means equal, which lets the tests compare with "" and print the first difference on
// failure. The width serves the message alone: byte 85 of an image 16 wide is pixel 21, reported
// as (5, 1) byte 1.
std::string first_diff(const Bytes& a, const Bytes& b, int width) {
  // Sizes go first, since the loop indexes both by the length of the first. A refused decode,
  // which region2 returns as no bytes, is therefore reported as "sizes 0 and N".
  if (a.size() != b.size()) return "sizes " + std::to_string(a.size()) + " and " + std::to_string(b.size());
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i] != b[i]) {
      const size_t px = i / 4;
      return "pixel (" + std::to_string(px % width) + ", " + std::to_string(px / width) + ") byte " +
             std::to_string(i % 4) + ": " + std::to_string(a[i]) + " vs " + std::to_string(b[i]);
    }
  }
  return "";
}

// Encodes one JPEG per test, keeps it both in memory and as a file, and holds libjpeg-turbo's
// decode as the reference. Tests make an instance with from_path or from_bytes, read the handle
// from its mHandle field, decode through that handle and end it with clean.
class LegacyRegionDecoder : public JniTest {
 protected:
  void SetUp() override {
    JniTest::SetUp();
    test::EncodeSpec spec;
    spec.width = kW;
    spec.height = kH;
    jpeg_ = test::encode_jpeg(spec);
    path_ = dir_.write("image.jpg", jpeg_);
    test::DecodeSpec rgba;
    rgba.out = test::DecodeOut::kRGBA;
    // The reference comes from decoding the JPEG and not from the pixels that went into it,
    // because JPEG is lossy and those would not match any decoder.
    whole_ = test::decode_jpeg(jpeg_, rgba).pixels;
  }

  // Null comes back when the native side refuses the image or the options, so tests that go on to
  // read mHandle need an image that is accepted.
  jobject from_path(jobject options) {
    jstring p = env()->NewStringUTF(path_.c_str());
    jobject o = Java_com_zorvisoft_images_ZorviBitmapRegionDecoderNative_nativeNewInstance(
        env(), nullptr, p, 0, options);
    env()->DeleteLocalRef(p);
    return o;
  }

  // The image starts at byte 3 of a longer array, behind three zero bytes. Code that ignored the
  // offset argument would not find the JPEG's start marker.
  jobject from_bytes(const Bytes& bytes, jobject options) {
    jbyteArray a = env()->NewByteArray(static_cast<jsize>(bytes.size() + 3));
    env()->SetByteArrayRegion(a, 3, static_cast<jsize>(bytes.size()),
                              reinterpret_cast<const jbyte*>(bytes.data()));
    jobject o = Java_com_zorvisoft_images_ZorviBitmapRegionDecoderNative_nativeNewInstanceBuffer(
        env(), nullptr, a, 3, static_cast<jint>(bytes.size()), 0, options);
    env()->DeleteLocalRef(a);
    return o;
  }

  // RGBA pixels of a new bitmap region, or empty.
  Bytes region2(jlong h, int x, int y, int w, int hh, int s, bool ex) {
    // Both forms take the same arguments here, so one helper can check them against the same
    // expectation. w and hh count output pixels, after the division by the sample size s.
    jobject b = ex ? Java_com_zorvisoft_images_ZorviBitmapRegionDecoderNative_nativeDoDecodeRegionEx2(
                         env(), nullptr, h, x, y, w, hh, 0, s)
                   : Java_com_zorvisoft_images_ZorviBitmapRegionDecoderNative_nativeDoDecodeRegion2(
                         env(), nullptr, h, x, y, w, hh, 0, s);
    if (b == nullptr) return {};
    const uint8_t* p = bitmap_pixels(b);
    // The pixels are copied before the bitmap's reference is deleted, since the memory may go with
    // it. The size assumes packed rows of 4 bytes a pixel.
    Bytes out(p, p + static_cast<size_t>(w) * hh * 4);
    env()->DeleteLocalRef(b);
    return out;
  }

  // Gives 1 for a live handle and 0 for one that was already cleaned.
  jint clean(jlong h) {
    return Java_com_zorvisoft_images_ZorviBitmapRegionDecoderNative_nativeClean(env(), nullptr, h);
  }

  test::TempDir dir_;
  Bytes jpeg_;
  std::string path_;
  Bytes whole_;
};

TEST_F(LegacyRegionDecoder, RegionsEqualCropsOfTheWholeDecode) {
  for (bool from_file : {true, false}) {
    SCOPED_TRACE(from_file ? "path" : "byte array");
    jobject options = new_options();
    jobject instance = from_file ? from_path(options) : from_bytes(jpeg_, options);
    // Stops before field_long, which would ask a null object for its class.
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(take_exception(), "");
    const jlong h = field_long(instance, "mHandle");
    ASSERT_NE(h, 0);
    EXPECT_EQ(field_int(instance, "mType"), 1);
    EXPECT_EQ(field_int(options, "outWidth"), kW);
    EXPECT_EQ(field_int(options, "outHeight"), kH);
    // The option object and the instance carry the same handle. They name one decoder, so the
    // single clean at the end of the round covers both.
    EXPECT_EQ(field_long(options, "mDecodeHandle"), h);
    EXPECT_EQ(Java_com_zorvisoft_images_ZorviBitmapRegionDecoderNative_nativeGetWidth(env(), nullptr, h), kW);
    EXPECT_EQ(Java_com_zorvisoft_images_ZorviBitmapRegionDecoderNative_nativeGetHeight(env(), nullptr, h), kH);

    // The whole image, a rectangle whose corner and sides are multiples of 8, one with odd corner
    // and sides that starts and ends inside blocks, and the very last pixel.
    struct Rect {
      int x, y, w, h;
    } rects[] = {{0, 0, kW, kH}, {16, 8, 24, 16}, {5, 3, 17, 29}, {63, 47, 1, 1}};
    for (const Rect& r : rects) {
      SCOPED_TRACE(std::to_string(r.x) + "," + std::to_string(r.y) + " " + std::to_string(r.w) +
                   "x" + std::to_string(r.h));
      const Bytes want = crop(whole_, kW, r.x, r.y, r.w, r.h);
      for (bool ex : {false, true}) {
        const Bytes got = region2(h, r.x, r.y, r.w, r.h, 1, ex);
        EXPECT_EQ(first_diff(got, want, r.w), "") << (ex ? "Ex" : "plain");
      }
    }
    // At 1/2 a rectangle equals the crop of the whole image at 1/2.
    const Bytes half = region2(h, 0, 0, kW / 2, kH / 2, 2, false);
    // crop does not check its input, so an empty result must end the test before the next line
    // reads from it.
    ASSERT_FALSE(half.empty());
    // With a sample size of 2 the rectangle is given in half-size pixels: (4, 6) with 12 x 10
    // covers (8, 12) with 24 x 20 of the full image.
    EXPECT_EQ(first_diff(region2(h, 4, 6, 12, 10, 2, false), crop(half, kW / 2, 4, 6, 12, 10), 12), "");
    EXPECT_EQ(clean(h), 1);
  }
}

TEST_F(LegacyRegionDecoder, ExClipsToTheImageAndKeepsWhatLiesOutside) {
  jobject options = new_options();
  const jlong h = field_long(from_path(options), "mHandle");
  ASSERT_NE(h, 0);
  jobject bitmap = createBitmap(env(), 20, 10, 5, nullptr);
  // A known fill makes untouched pixels recognisable after the decode. It covers the whole bitmap,
  // 20 * 10 * 4 = 800 bytes.
  std::memset(bitmap_pixels(bitmap), 0x33, 20 * 10 * 4);
  // 10 columns and 4 rows fall outside the 64 x 48 image.
  ASSERT_EQ(Java_com_zorvisoft_images_ZorviBitmapRegionDecoderNative_nativeDoDecodeRegionEx(
                env(), nullptr, bitmap, h, 54, 42, 20, 10, 0, 1),
            1);
  const uint8_t* p = bitmap_pixels(bitmap);
  const Bytes got(p, p + 20 * 10 * 4);
  for (int y = 0; y < 10; ++y) {
    for (int x = 0; x < 20; ++x) {
      const size_t at = (static_cast<size_t>(y) * 20 + x) * 4;
      // From (54, 42) there are 64 - 54 = 10 columns and 48 - 42 = 6 rows left in the image.
      // Bitmap pixel (0, 0) is compared with image pixel (54, 42), and outside the 10 x 6 part the
      // fill has to remain.
      if (x < 10 && y < 6) {
        ASSERT_EQ(std::memcmp(&got[at], &whole_[((42 + y) * kW + 54 + x) * 4], 4), 0) << x << "," << y;
      } else {
        ASSERT_EQ(got[at], 0x33) << x << "," << y;
      }
    }
  }
  EXPECT_EQ(clean(h), 1);
}

TEST_F(LegacyRegionDecoder, BuffersAndTheirSizeChecks) {
  jobject options = new_options();
  const jlong h = field_long(from_path(options), "mHandle");
  ASSERT_NE(h, 0);
  JNIEnv* e = env();
  // Native buffer of RGBA, then the YUV form of a 4 x 4 rectangle.
  jlongArray out = e->NewLongArray(1);
  // The call allocates the pixels and stores their address in element 0 of the array. The caller
  // then owns the memory and gives it back through recycleNativeBuffer.
  ASSERT_EQ(Java_com_zorvisoft_images_ZorviBitmapRegionDecoderNative_nativeDoDecodeRegionToNativeBuffer(
                e, nullptr, out, h, 8, 8, 4, 4, 0, 1),
            1);
  jlong value = 0;
  e->GetLongArrayRegion(out, 0, 1, &value);
  ASSERT_NE(value, 0);
  const Bytes rgba = crop(whole_, kW, 8, 8, 4, 4);
  // 4 x 4 pixels at 4 bytes each make 64 bytes.
  EXPECT_EQ(Bytes(reinterpret_cast<uint8_t*>(value), reinterpret_cast<uint8_t*>(value) + 64), rgba);
  Java_com_zorvisoft_images_ZorviBitmapFactory_recycleNativeBuffer(e, nullptr, value);
  // Freed once: a second recycle of the same value does nothing.
  Java_com_zorvisoft_images_ZorviBitmapFactory_recycleNativeBuffer(e, nullptr, value);
  ASSERT_EQ(Java_com_zorvisoft_images_ZorviBitmapRegionDecoderNative_nativeDoDecodeRegionToNativeBuffer(
                e, nullptr, out, h, 8, 8, 4, 4, 1, 1),
            1);
  e->GetLongArrayRegion(out, 0, 1, &value);
  // Planar 4:2:0 for 4 x 4 takes 16 luma bytes and two chroma planes of 2 x 2, so 24 in all. The
  // converter returns the luma count, 16, and not the full size.
  Bytes yuv(24);
  EXPECT_EQ(argb88882Yuv420p(yuv.data(), rgba.data(), 4, 4), 16);
  EXPECT_EQ(Bytes(reinterpret_cast<uint8_t*>(value), reinterpret_cast<uint8_t*>(value) + 24), yuv);
  Java_com_zorvisoft_images_ZorviBitmapFactory_recycleNativeBuffer(e, nullptr, value);
  // An empty array is refused.
  jlongArray empty = e->NewLongArray(0);
  LogcatCapture log;
  EXPECT_EQ(Java_com_zorvisoft_images_ZorviBitmapRegionDecoderNative_nativeDoDecodeRegionExToNativeBuffer(
                e, nullptr, empty, h, 0, 0, 4, 4, 0, 1),
            0);
  // A direct buffer one byte short of the rectangle is refused untouched.
  std::vector<uint8_t> memory(10 * 10 * 4, 0x77);
  // The rectangle needs 10 * 10 * 4 = 400 bytes and the buffer states 399. The memory behind it is
  // a full 400, so the refusal has to come from the stated capacity.
  jobject small = e->NewDirectByteBuffer(memory.data(), static_cast<jlong>(memory.size() - 1));
  EXPECT_EQ(Java_com_zorvisoft_images_ZorviBitmapRegionDecoderNative_nativeDoDecodeRegionToBuffer(
                e, nullptr, small, h, 0, 0, 10, 10, 0, 1),
            0);
  EXPECT_EQ(memory, std::vector<uint8_t>(memory.size(), 0x77));
  // A bitmap smaller than the rectangle is refused.
  jobject tiny = createBitmap(env(), 4, 4, 5, nullptr);
  // The bitmap form reports a refusal as -1, where the buffer forms above return 0.
  EXPECT_EQ(Java_com_zorvisoft_images_ZorviBitmapRegionDecoderNative_nativeDoDecodeRegion(
                e, nullptr, tiny, h, 0, 0, 8, 8, 0, 1),
            -1);
  // The capture has been running since before the empty array, so three refused calls produce two
  // lines between them.
  EXPECT_EQ(log.end().size(), 2u);
  // The same memory with its full 400 bytes stated is accepted, which sets the limit at exactly
  // the rectangle's size.
  jobject fits = e->NewDirectByteBuffer(memory.data(), static_cast<jlong>(memory.size()));
  EXPECT_EQ(Java_com_zorvisoft_images_ZorviBitmapRegionDecoderNative_nativeDoDecodeRegionToBuffer(
                e, nullptr, fits, h, 3, 5, 10, 10, 0, 1),
            1);
  EXPECT_EQ(first_diff(Bytes(memory.begin(), memory.end()), crop(whole_, kW, 3, 5, 10, 10), 10), "");
  EXPECT_EQ(clean(h), 1);
}

// White gives (66 + 129 + 25) * 255 >> 8 = 219, plus 16 is 235; black leaves the 16. For grey
// pixels the chroma weights add up to zero, so both planes hold 128.
TEST_F(LegacyRegionDecoder, Yuv420OfWhiteBlackAndOddSizes) {
  struct Case {
    int w, h;
    uint8_t value;
    uint8_t y;
  } cases[] = {{4, 4, 255, 235}, {4, 4, 0, 16}, {3, 3, 255, 235}, {5, 1, 0, 16}, {1, 7, 255, 235}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " of " + std::to_string(c.value));
    const size_t luma = static_cast<size_t>(c.w) * c.h;
    // Chroma sides round up, so an odd last column or row still gets a sample: 3 x 3 has 9 luma
    // bytes and two planes of 2 x 2, and 5 x 1 has 5 and two planes of 3 x 1.
    const size_t chroma = static_cast<size_t>((c.w + 1) / 2) * ((c.h + 1) / 2);
    const Bytes rgba(luma * 4, c.value);
    // The buffer has exactly the expected size, so one byte too many lands in its guard and shows
    // in damage() below.
    test::GuardedBuffer out(luma + 2 * chroma);
    EXPECT_EQ(argb88882Yuv420p(out.data(), rgba.data(), c.w, c.h), static_cast<int32_t>(luma));
    for (size_t i = 0; i < luma; ++i) ASSERT_EQ(out.data()[i], c.y) << i;
    for (size_t i = luma; i < luma + 2 * chroma; ++i) ASSERT_EQ(out.data()[i], 128) << i;
    EXPECT_EQ(out.damage(), "");
  }
  // Chroma from the top-left pixel of each block, no rounding term.
  const uint8_t px[] = {10, 200, 30, 0, 250, 0, 0, 0};
  // Two luma bytes, then one byte for each chroma plane, as a 2 x 1 image is a single block.
  uint8_t out[2 + 1 + 1];
  argb88882Yuv420p(out, px, 2, 1);
  // (660 + 25800 + 750) >> 8 = 106, so the byte is 122. The pixels' fourth byte takes no part in
  // these formulas.
  EXPECT_EQ(out[0], 16 + ((66 * 10 + 129 * 200 + 25 * 30) >> 8));
  EXPECT_EQ(out[1], 16 + ((66 * 250) >> 8));
  // The sum is -11820, and the shift rounds down to -47, giving 81. A division would round towards
  // zero to -46 and give 82. The second pixel's red of 250 does not enter.
  EXPECT_EQ(out[2], ((-38 * 10 - 74 * 200 + 112 * 30) >> 8) + 128);
  EXPECT_EQ(out[3], ((112 * 10 - 94 * 200 - 18 * 30) >> 8) + 128);
}

TEST_F(LegacyRegionDecoder, RefusalsStaleHandlesAndStubs) {
  JNIEnv* e = env();
  // A JPEG narrower than 16 pixels is no region image.
  test::EncodeSpec narrow;
  narrow.width = 15;
  narrow.height = 100;
  jobject options = new_options();
  {
    LogcatCapture log;
    // The refusal comes after the size was read: outWidth is filled in although no instance is
    // made, and mDecodeHandle stays 0, so there is nothing to clean.
    EXPECT_EQ(from_bytes(test::encode_jpeg(narrow), options), nullptr);
    const auto lines = log.end();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].text, "Image File is not JPEG\n");
    EXPECT_EQ(field_int(options, "outWidth"), 15);
    EXPECT_EQ(field_long(options, "mDecodeHandle"), 0);
  }
  // A null or foreign option object.
  EXPECT_EQ(from_path(nullptr), nullptr);
  // An object of some other class, which has none of the option fields. Making it without a
  // constructor is enough, as it is never used as a rectangle.
  jobject rect = e->AllocObject(find_class("android/graphics/Rect"));
  {
    LogcatCapture log;
    EXPECT_EQ(from_path(rect), nullptr);
    EXPECT_EQ(log.end().size(), 1u);
  }
  // After clean every call refuses the handle.
  const jlong h = field_long(from_path(new_options()), "mHandle");
  ASSERT_NE(h, 0);
  // From here on h is a stale number, and the calls below must turn it down without reading what
  // it used to point to.
  EXPECT_EQ(clean(h), 1);
  jobject bitmap = createBitmap(env(), 8, 8, 5, nullptr);
  {
    LogcatCapture log;
    EXPECT_EQ(clean(h), 0);
    EXPECT_EQ(Java_com_zorvisoft_images_ZorviBitmapRegionDecoderNative_nativeGetWidth(e, nullptr, h), 0);
    EXPECT_EQ(Java_com_zorvisoft_images_ZorviBitmapRegionDecoderNative_nativeDoDecodeRegion(
                  e, nullptr, bitmap, h, 0, 0, 8, 8, 0, 1),
              -1);
    EXPECT_EQ(region2(h, 0, 0, 8, 8, 1, true), Bytes{});
    // The plain C entry takes a pixel pointer in place of a bitmap and refuses the stale handle
    // with the same -1.
    EXPECT_EQ(DoDecodeRegionEx(bitmap_pixels(bitmap), h, 0, 0, 8, 8, 0, 1), -1);
    EXPECT_EQ(log.end().size(), 2u);  // "Illegal handle" twice
  }
  // A factory handle that was not prepared is not taken over.
  EXPECT_EQ(Java_com_zorvisoft_images_ZorviBitmapRegionDecoderNative_nativeNewInstanceWithOpt(
                e, nullptr, 0, h),
            nullptr);
  // Sample size below 1.
  const jlong live = field_long(from_path(new_options()), "mHandle");
  EXPECT_EQ(Java_com_zorvisoft_images_ZorviBitmapRegionDecoderNative_nativeDoDecodeRegion(
                e, nullptr, bitmap, live, 0, 0, 8, 8, 0, 0),
            -1);
  // Cleaning still returns 1, so the refused sample size left the instance alive and its owner
  // must still end it.
  EXPECT_EQ(clean(live), 1);
  // PNG stubs.
  EXPECT_EQ(Java_com_zorvisoft_images_ZorviBitmapRegionDecoderNative_nativeGetPNGWidth(e, nullptr), 0);
  EXPECT_EQ(Java_com_zorvisoft_images_ZorviBitmapRegionDecoderNative_nativeGetPNGHeight(e, nullptr), 0);
  // Of the stubs checked here, clean is the one that reports success; the others give 0, null or
  // -1.
  EXPECT_EQ(Java_com_zorvisoft_images_ZorviBitmapRegionDecoderNative_nativePNGClean(e, nullptr), 1);
  EXPECT_EQ(Java_com_zorvisoft_images_ZorviBitmapRegionDecoderNative_nativeDoDecodeRegionPNG(e, nullptr),
            nullptr);
  EXPECT_EQ(Java_com_zorvisoft_images_ZorviBitmapRegionDecoderNative_nativeDoDecodeRegionPNGEx(
                e, nullptr, bitmap, 1, 0),
            -1);
  EXPECT_EQ(DoDecodeRegionPNGEx(nullptr, 0, 0, 0, 1, 1, 0, 1), -1);
  EXPECT_EQ(getPNGColorSpace(nullptr), nullptr);
}

// A copy of the JPEG with an ICC APP2 segment after SOI.
Bytes with_icc(const Bytes& jpeg) {
  static const char kIcc[] = "ICC_PROFILE";  // written with its NUL
  // sizeof counts the closing NUL, so the body is 12 + 2 + 32 = 46 bytes: the tag, the two chunk
  // numbers and the profile data.
  constexpr size_t kBody = sizeof kIcc + 2 + 32;
  Bytes out(jpeg.size() + 4 + kBody);
  size_t at = 0;
  out[at++] = jpeg[0];  // SOI
  out[at++] = jpeg[1];
  out[at++] = 0xFF;
  out[at++] = 0xE2;
  // A JPEG segment length is big-endian and counts its own two bytes but not the marker. Here it
  // is 46 + 2 = 48, written as 0x00 0x30.
  out[at++] = static_cast<uint8_t>((kBody + 2) >> 8);
  out[at++] = static_cast<uint8_t>((kBody + 2) & 0xFF);
  std::memcpy(&out[at], kIcc, sizeof kIcc);
  at += sizeof kIcc;
  out[at++] = 1;  // chunk 1 of 1
  out[at++] = 1;
  // The bytes 0 to 31 only fill the space and form no valid profile, so tests using this copy
  // depend on the segment being there and not on its colours.
  for (int i = 0; i < 32; ++i) out[at++] = static_cast<uint8_t>(i);
  // The rest follows from behind SOI. By now 52 bytes are written, and 52 + size - 2 is exactly
  // the size + 50 allotted above.
  std::memcpy(&out[at], jpeg.data() + 2, jpeg.size() - 2);
  return out;
}

// Holds the platform's API level while alive.
class SdkLevel {
 public:
  // Writes a one-line property table, such as "ro.build.version.sdk=28", and points the
  // environment variable at it. It has to exist before the instance under test is made.
  SdkLevel(const test::TempDir& dir, int level) {
    const std::string text = "ro.build.version.sdk=" + std::to_string(level) + "\n";
    const std::string table = dir.write("build.prop", Bytes(text.begin(), text.end()));
    setenv(zv::platform::kSystemPropertiesEnv, table.c_str(), 1);
  }
  // The variable is removed and not set back to an earlier value, so two of these must not
  // overlap.
  ~SdkLevel() { unsetenv(zv::platform::kSystemPropertiesEnv); }
};

// Class and field must exist and the field must be a static int, as the ID goes into the call
// unchecked.
void set_static_int(const char* cls, const char* field, int value) {
  jclass c = find_class(cls);
  env()->SetStaticIntField(c, env()->GetStaticFieldID(c, field, "I"), value);
  env()->DeleteLocalRef(c);
}

// Returns a new local reference, or null where the field holds null.
jobject get_static(const char* cls, const char* field, const char* sig) {
  jclass c = find_class(cls);
  jobject o = env()->GetStaticObjectField(c, env()->GetStaticFieldID(c, field, sig));
  env()->DeleteLocalRef(c);
  return o;
}

TEST_F(LegacyRegionDecoder, IccImagesGoToThePlatformFromApiLevel28) {
  JNIEnv* e = env();
  const Bytes icc = with_icc(jpeg_);
  SdkLevel sdk(dir_, 28);
  jclass decoder_class = find_class("android/graphics/BitmapRegionDecoder");
  e->CallStaticVoidMethod(decoder_class, e->GetStaticMethodID(decoder_class, "reset", "()V"));
  ASSERT_EQ(take_exception(), "");
  set_static_int("android/graphics/BitmapRegionDecoder", "nextWidth", 640);
  set_static_int("android/graphics/BitmapRegionDecoder", "nextHeight", 480);
  jobject result = createBitmap(e, 10, 5, 5, nullptr);
  e->SetStaticObjectField(decoder_class,
                          e->GetStaticFieldID(decoder_class, "nextResult", "Landroid/graphics/Bitmap;"),
                          result);
  jobject options = new_options();
  jobject instance = from_bytes(icc, options);
  ASSERT_NE(instance, nullptr);
  const jlong h = field_long(instance, "mHandle");
  EXPECT_EQ(field_int(instance, "mType"), 1);
  // The options carry the size found in the JPEG itself, although the handle's own queries below
  // give the platform's numbers.
  EXPECT_EQ(field_int(options, "outWidth"), kW);
  EXPECT_EQ(field_int(options, "outHeight"), kH);
  EXPECT_EQ(Java_com_zorvisoft_images_ZorviBitmapRegionDecoderNative_nativeGetWidth(e, nullptr, h), 640);
  EXPECT_EQ(Java_com_zorvisoft_images_ZorviBitmapRegionDecoderNative_nativeGetHeight(e, nullptr, h), 480);
  // The rectangle goes to the platform scaled back to full-image pixels.
  jobject got = Java_com_zorvisoft_images_ZorviBitmapRegionDecoderNative_nativeDoDecodeRegion2(
      e, nullptr, h, 2, 3, 10, 5, 0, 2);
  // Two references to one object can have different values, so identity is asked of the JVM and
  // not tested with ==.
  EXPECT_TRUE(e->IsSameObject(got, result));
  jobject rect = get_static("android/graphics/BitmapRegionDecoder", "lastRect", "Landroid/graphics/Rect;");
  ASSERT_NE(rect, nullptr);
  // Corner and far edges are all multiplied by the sample size of 2: left 2 * 2 = 4, top 3 * 2 =
  // 6, right (2 + 10) * 2 = 24 and bottom (3 + 5) * 2 = 16.
  EXPECT_EQ(field_int(rect, "left"), 4);
  EXPECT_EQ(field_int(rect, "top"), 6);
  EXPECT_EQ(field_int(rect, "right"), 24);
  EXPECT_EQ(field_int(rect, "bottom"), 16);
  jobject platform_options = get_static("android/graphics/BitmapRegionDecoder", "lastOptions",
                                        "Landroid/graphics/BitmapFactory$Options;");
  EXPECT_EQ(field_int(platform_options, "inSampleSize"), 2);
  // Selectors other than RGBA and RGB 565 are not asked of the platform;
  // the native-buffer forms refuse platform instances.
  EXPECT_EQ(Java_com_zorvisoft_images_ZorviBitmapRegionDecoderNative_nativeDoDecodeRegionEx2(
                e, nullptr, h, 0, 0, 4, 4, 2, 1),
            nullptr);
  jlongArray out = e->NewLongArray(1);
  EXPECT_EQ(Java_com_zorvisoft_images_ZorviBitmapRegionDecoderNative_nativeDoDecodeRegionExToNativeBuffer(
                e, nullptr, out, h, 0, 0, 4, 4, 0, 1),
            0);
  EXPECT_EQ(clean(h), 1);
  EXPECT_EQ(take_exception(), "");
  // A platform instance follows the same rule as our own: the second clean finds no handle.
  EXPECT_EQ(clean(h), 0);
  e->DeleteLocalRef(decoder_class);
}

TEST_F(LegacyRegionDecoder, IccJpegOfOurOwnIsNotTakenForAPlatformInstance) {
  // Below API level 28 an ICC JPEG is decoded here; its has-ICC word must not
  // send the size queries, decodes or clean to a platform decoder.
  SdkLevel sdk(dir_, 27);
  jobject options = new_options();
  jobject instance = from_bytes(with_icc(jpeg_), options);
  ASSERT_NE(instance, nullptr);
  const jlong h = field_long(instance, "mHandle");
  EXPECT_EQ(Java_com_zorvisoft_images_ZorviBitmapRegionDecoderNative_nativeGetWidth(env(), nullptr, h), kW);
  // The added segment leaves the compressed image data as it was, so the decode of the plain JPEG
  // still serves as the reference.
  EXPECT_EQ(first_diff(region2(h, 8, 8, 16, 16, 1, false), crop(whole_, kW, 8, 8, 16, 16), 16), "");
  EXPECT_EQ(clean(h), 1);
}

TEST_F(LegacyRegionDecoder, PngReportsItsSizeAndIsRefused) {
  test::PngFixture f;
  f.width = 20;
  f.height = 30;
  const Bytes png = test::write_png(&f);
  jobject options = new_options();
  LogcatCapture log;
  // No instance is made, yet the PNG's width and height reach the options, so a caller can learn
  // the size from a refused image.
  EXPECT_EQ(from_bytes(png, options), nullptr);
  EXPECT_EQ(log.end().size(), 1u);
  EXPECT_EQ(field_int(options, "outWidth"), 20);
  EXPECT_EQ(field_int(options, "outHeight"), 30);
  EXPECT_EQ(field_long(options, "mDecodeHandle"), 0);
}

TEST_F(LegacyRegionDecoder, APreparedFactoryHandleIsTakenOver) {
  JNIEnv* e = env();
  jobject options = new_options();
  jbyteArray a = e->NewByteArray(static_cast<jsize>(jpeg_.size()));
  e->SetByteArrayRegion(a, 0, static_cast<jsize>(jpeg_.size()), reinterpret_cast<const jbyte*>(jpeg_.data()));
  // The factory reads the image and puts its handle into the options. At this stage the handle
  // belongs to the factory.
  ASSERT_EQ(Java_com_zorvisoft_images_ZorviBitmapFactory_nativeCreateDecBufferInfo(
                e, nullptr, a, 0, static_cast<jint>(jpeg_.size()), options),
            1);
  const jlong handle = field_long(options, "mDecodeHandle");
  ASSERT_NE(handle, 0);
  // Not prepared yet: refused.
  EXPECT_EQ(Java_com_zorvisoft_images_ZorviBitmapRegionDecoderNative_nativeNewInstanceWithOpt(
                e, nullptr, 0, handle),
            nullptr);
  // The handle is the address of the DecInfo as a number. Going through uintptr_t brings the
  // 64-bit Java value to the pointer's width.
  auto* dec = reinterpret_cast<DecInfo*>(static_cast<uintptr_t>(handle));
  // Preparing at the full 64 x 48 is the step that makes the handle acceptable to the take-over.
  ASSERT_NE(ZORVIKIVO_PrepareJPEGIter(dec, kW, kH), 0);
  jobject instance = Java_com_zorvisoft_images_ZorviBitmapRegionDecoderNative_nativeNewInstanceWithOpt(
      e, nullptr, 0, handle);
  ASSERT_NE(instance, nullptr);
  // The handle keeps its value, so no second decoder is made. mType is 0 here, where instances
  // made from a path or bytes have 1.
  EXPECT_EQ(field_long(instance, "mHandle"), handle);
  EXPECT_EQ(field_int(instance, "mType"), 0);
  EXPECT_EQ(first_diff(region2(handle, 4, 4, 20, 12, 1, true), crop(whole_, kW, 4, 4, 20, 12), 20), "");
  // The factory let go of it: a second take-over finds nothing.
  EXPECT_EQ(Java_com_zorvisoft_images_ZorviBitmapRegionDecoderNative_nativeNewInstanceWithOpt(
                e, nullptr, 0, handle),
            nullptr);
  // Ownership has moved with the take-over, so the region decoder's clean ends the handle and the
  // factory is not asked to free it.
  EXPECT_EQ(clean(handle), 1);
}

}  // namespace
}  // namespace zv::jnitest
