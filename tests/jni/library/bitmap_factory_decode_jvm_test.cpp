// The bitmap factory's whole-image decodes through a real JVM: pixels
// against libjpeg-turbo, sizes, bounds only for every image type, Exif
// auto-rotation, direct buffers, and the hand-off of images with an ICC
// profile to the platform decoder.
#include <string>
#include <vector>

#include "tests/jni/library/bitmap_factory_jvm_helpers.h"
#include "tests/oracle/png_gif_oracle.h"

namespace zv::jnitest {
namespace {

using zv::test::first_difference;
using zv::test::jpeg_of;
using zv::test::reference_rgba;
using zv::test::TempDir;
using zv::test::turned_rgba;
using zv::test::with_segment;

using BitmapFactoryDecode = JniTest;

// JNI finds a method by name and signature together, so these have to match the Java declarations
// exactly. The two I's after the arrays and buffers are offset and length. Bitmap forms return the
// bitmap type, buffer forms an int.
constexpr char kDecodeBytesSig[] = "([BII" ZV_OPTIONS_SIG ")" ZV_BITMAP_SIG;
constexpr char kDecodeFileSig[] = "(Ljava/lang/String;" ZV_OPTIONS_SIG ")" ZV_BITMAP_SIG;
constexpr char kBytesToBufferSig[] = "([BLjava/nio/ByteBuffer;II" ZV_OPTIONS_SIG ")I";
constexpr char kFileToBufferSig[] = "(Ljava/lang/String;Ljava/nio/ByteBuffer;" ZV_OPTIONS_SIG ")I";

// One of the six whole-image decodes, over bytes or a file; buffer forms
// decode into `buffer` and give no bitmap.
enum class Method { kBytes, kBytes2, kBytesToBuffer, kFile, kFile2, kFileToBuffer };
const char* method_name(Method m) {
  // There is no default case, so a compiler that warns about unhandled enumerators points here
  // when a method is added.
  switch (m) {
    case Method::kBytes: return "nativeDecodeByteArray";
    case Method::kBytes2: return "nativeDecodeByteArray2";
    case Method::kBytesToBuffer: return "nativeDecodeByteArrayToBuffer";
    case Method::kFile: return "nativeDecodeFile";
    case Method::kFile2: return "nativeDecodeFile2";
    case Method::kFileToBuffer: return "nativeDecodeFileToBuffer";
  }
  return "";
}
constexpr Method kAllMethods[] = {Method::kBytes, Method::kBytes2, Method::kBytesToBuffer,
                                  Method::kFile,  Method::kFile2,  Method::kFileToBuffer};

// A run fills one member, depending on the method; the other keeps its null or 0. Tests that
// expect nothing can therefore check both members for every method.
struct Outcome {
  jobject bitmap = nullptr;
  jint result = 0;
};

// Runs the method over `image` (written to a file for the path forms).
Outcome run(Method m, const Bytes& image, jobject opts, jobject buffer = nullptr) {
  TempDir dir;
  Outcome out;
  // The file is written for every method, although only the path forms read it; the byte forms get
  // the same content as a Java array with offset 0 and its full length.
  const std::string path = dir.write("image", image);
  switch (m) {
    case Method::kBytes:
    case Method::kBytes2:
      out.bitmap = call_object(method_name(m), kDecodeBytesSig, byte_array(image), 0,
                               static_cast<jint>(image.size()), opts);
      break;
    case Method::kBytesToBuffer:
      out.result = call_int(method_name(m), kBytesToBufferSig, byte_array(image), buffer, 0,
                            static_cast<jint>(image.size()), opts);
      break;
    case Method::kFile:
    case Method::kFile2:
      out.bitmap = call_object(method_name(m), kDecodeFileSig, jstr(path), opts);
      break;
    case Method::kFileToBuffer:
      out.result = call_int(method_name(m), kFileToBufferSig, jstr(path), buffer, opts);
      break;
  }
  return out;
}

bool is_buffer(Method m) { return m == Method::kBytesToBuffer || m == Method::kFileToBuffer; }
// Everything but the two plain bitmap forms honours an orientation request: the "2" forms and both
// buffer forms.
bool is_rotating(Method m) { return m != Method::kBytes && m != Method::kFile; }

TEST_F(BitmapFactoryDecode, FullSizeRgbaEqualsLibjpegTurbo) {
  const Bytes jpeg = jpeg_of(37, 29);
  const Bytes want = reference_rgba(jpeg);
  for (Method m : kAllMethods) {
    SCOPED_TRACE(method_name(m));
    // Exactly the size of the reference image, 37 * 29 * 4 = 4292 bytes, so a single byte too many
    // lands in the guard zone.
    DirectBuffer buffer(want.size());
    jobject opts = options();
    const Outcome o = run(m, jpeg, opts, buffer.get());
    EXPECT_EQ(take_exception(), "");
    if (is_buffer(m)) {
      EXPECT_NE(o.result, 0);
      EXPECT_EQ(first_difference(buffer.contents(), want, 4, 37), "");
      EXPECT_TRUE(buffer.guard_intact());
    } else {
      ASSERT_NE(o.bitmap, nullptr);
      EXPECT_EQ(bitmap_int(o.bitmap, "getWidth"), 37);
      EXPECT_EQ(bitmap_int(o.bitmap, "getHeight"), 29);
      EXPECT_EQ(first_difference(bitmap_bytes(o.bitmap), want, 4, 37), "");
    }
    // A full decode writes its size to both pairs of fields, sampled here as outWidth and mHeight.
    // A bounds-only decode leaves mWidth and mHeight alone.
    EXPECT_EQ(get_int(opts, "outWidth"), 37);
    EXPECT_EQ(get_int(opts, "mHeight"), 29);
    EXPECT_EQ(mime_of(opts), "image/jpeg");
  }
}

TEST_F(BitmapFactoryDecode, OutputSizeFollowsSampleSizeOrRequest) {
  const Bytes jpeg = jpeg_of(100, 100);
  struct Case {
    const char* name;
    // A width and height of 0 ask for no particular size, which leaves the sample size in charge.
    // When both are set, the sample is ignored: sample 4 alone would give 25 x 25 in the last row,
    // yet 50 x 40 is expected.
    int sample, width, height, config;
    int want_w, want_h;
  } cases[] = {
      {"sample 3 rounds 33.3", 3, 0, 0, 7, 33, 33},
      {"sample 0 counts as 1", 0, 0, 0, 7, 100, 100},
      {"negative sample counts as 1", -4, 0, 0, 0, 100, 100},
      {"sample 8 rounds 12.5 up", 8, 0, 0, 0, 13, 13},
      {"requested size", 1, 64, 48, 7, 64, 48},
      {"requested size beats the sample", 4, 50, 40, 0, 50, 40},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Opts v;
    v.sample = c.sample;
    v.width = c.width;
    v.height = c.height;
    v.config = c.config;
    jobject bitmap = run(Method::kBytes, jpeg, options(v)).bitmap;
    ASSERT_NE(bitmap, nullptr);
    EXPECT_EQ(bitmap_int(bitmap, "getWidth"), c.want_w);
    EXPECT_EQ(bitmap_int(bitmap, "getHeight"), c.want_h);
    // Option configuration 7 takes four bytes per pixel and 0 takes two, without row padding: 64 *
    // 4 = 256 for the requested 64 x 48, and 13 * 2 = 26 for sample 8.
    EXPECT_EQ(bitmap_int(bitmap, "getRowBytes"), c.want_w * (c.config == 7 ? 4 : 2));
  }
}

TEST_F(BitmapFactoryDecode, ByteArrayFormsDecodeTheLengthAtTheOffset) {
  const Bytes jpeg = jpeg_of(16, 16);
  // Filled by index (g++ 12 sees false array-bounds overruns in small
  // vector inserts).
  Bytes padded(7 + jpeg.size() + 9, 0x22);
  // The bytes before and after the image differ from each other and from a JPEG start, so a decode
  // that ignored the offset would not find an image at index 0.
  for (size_t i = 0; i < 7; ++i) padded[i] = 0x11;
  for (size_t i = 0; i < jpeg.size(); ++i) padded[7 + i] = jpeg[i];
  jobject bitmap = call_object("nativeDecodeByteArray", kDecodeBytesSig, byte_array(padded), 7,
                               static_cast<jint>(jpeg.size()), options());
  ASSERT_NE(bitmap, nullptr);
  EXPECT_EQ(first_difference(bitmap_bytes(bitmap), reference_rgba(jpeg), 4, 16), "");

  // Ranges outside the array are refused before anything is read.
  struct Range {
    // Each pair breaks one rule: a negative offset, an empty range, a length one too long, and an
    // end one too far, as 10 + (size - 9) is size + 1. In the last pair the sum exceeds the
    // largest 32-bit int, so a check that adds the two as jint would overflow.
    jint offset, length;
  } bad[] = {{-1, 10},
             {0, 0},
             {0, static_cast<jint>(padded.size()) + 1},
             {10, static_cast<jint>(padded.size()) - 9},
             {0x7fffffff, 2}};
  for (const Range& r : bad) {
    SCOPED_TRACE(std::to_string(r.offset) + "+" + std::to_string(r.length));
    EXPECT_EQ(call_object("nativeDecodeByteArray", kDecodeBytesSig, byte_array(padded), r.offset,
                          r.length, options()),
              nullptr);
    // 16 * 16 * 4 bytes are enough for the whole image, so the 0 below can only come from the
    // range, not from a lack of room.
    DirectBuffer buffer(16 * 16 * 4);
    EXPECT_EQ(call_int("nativeDecodeByteArrayToBuffer", kBytesToBufferSig, byte_array(padded),
                       buffer.get(), r.offset, r.length, options()),
              0);
  }
}

TEST_F(BitmapFactoryDecode, BoundsOnlyReportsEveryTypeAndReturnsNothing) {
  struct Image {
    const char* name;
    Bytes bytes;
    int width, height;
    const char* mime;
  };
  zv::test::GifSpec gif;
  gif.width = 21;
  gif.height = 13;
  const Image images[] = {
      {"jpeg", jpeg_of(40, 24), 40, 24, "image/jpeg"},
      {"png", zv::test::make_png(19, 11, false), 19, 11, "image/png"},
      {"gif", zv::test::make_gif(gif), 21, 13, "image/gif"},
      {"bmp", zv::test::make_bmp(9, 7, 40, false), 9, 7, "image/bmp"},
      {"wbmp", zv::test::make_wbmp(17, 5), 17, 5, "image/wbmp"},
  };
  for (const Image& img : images) {
    for (Method m : kAllMethods) {
      SCOPED_TRACE(std::string(img.name) + " " + method_name(m));
      Opts v;
      v.bounds = true;
      // Negative sizes serve as markers that no image can produce. Finding them unchanged below
      // proves that a bounds-only decode reports through outWidth and outHeight alone.
      v.width = -7;
      v.height = -9;
      v.orientation = 0x1000;
      jobject opts = options(v);
      // Four bytes hold a single RGBA pixel, far less than any of these images needs, so the sizes
      // have to be reported without room for the pixels.
      DirectBuffer buffer(4);
      const Outcome o = run(m, img.bytes, opts, buffer.get());
      EXPECT_EQ(o.bitmap, nullptr);
      EXPECT_EQ(o.result, 0);
      EXPECT_EQ(get_int(opts, "outWidth"), img.width);
      EXPECT_EQ(get_int(opts, "outHeight"), img.height);
      EXPECT_EQ(mime_of(opts), img.mime);
      EXPECT_EQ(get_int(opts, "mWidth"), -7);
      EXPECT_EQ(get_int(opts, "mHeight"), -9);
    }
  }
  // Covers all 30 rounds, five images by six methods, since nothing resets the count in between.
  EXPECT_EQ(static_int("android/graphics/Bitmap", "createCalls"), 0);
}

TEST_F(BitmapFactoryDecode, OtherTypesReportTheirSizeAndReturnNothing) {
  const Bytes png = zv::test::make_png(19, 11, false);
  // Each of the four bitmap forms makes one bitmap before giving up and the two buffer forms make
  // none, which adds up to the 4 calls expected after the loop.
  for (Method m : kAllMethods) {
    SCOPED_TRACE(method_name(m));
    jobject opts = options();
    // Large enough for the complete image, so the refusal is due to the type and not to the size
    // of the buffer.
    DirectBuffer buffer(19 * 11 * 4);
    const Outcome o = run(m, png, opts, buffer.get());
    EXPECT_EQ(o.bitmap, nullptr);
    EXPECT_EQ(o.result, 0);
    EXPECT_EQ(get_int(opts, "mWidth"), 19);
    EXPECT_EQ(get_int(opts, "outHeight"), 11);
    EXPECT_EQ(mime_of(opts), "image/png");
  }
  // The bitmaps made for it were recycled.
  EXPECT_EQ(static_int("android/graphics/Bitmap", "createCalls"), 4);
}

TEST_F(BitmapFactoryDecode, SizeAndFormatLimitsDifferBetweenBitmapsAndBuffers) {
  const Bytes jpeg = jpeg_of(16, 8);
  // Every row is refused for a bitmap but accepted for a buffer of the right size. A width and
  // height of 0 keep the image's own 16 x 8.
  struct Case {
    const char* name;
    int config, width, height;
    const char* bitmap_message;
  } cases[] = {
      {"wider than 30000", 7, 30001, 1, "not supported decoding size"},
      {"BGRA8888", 8, 0, 0, "createBitmap fail"},
      {"NV21", 18, 0, 0, "createBitmap fail"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Opts v;
    v.config = c.config;
    v.width = c.width;
    v.height = c.height;
    LogcatCapture log;
    jobject opts = options(v);
    EXPECT_EQ(run(Method::kBytes, jpeg, opts).bitmap, nullptr);
    const auto lines = log.end();
    EXPECT_TRUE(logged(lines, c.bitmap_message)) << dump(lines);
    // The size was written back before the refusal.
    EXPECT_EQ(get_int(opts, "outWidth"), 16);

    size_t bytes = 0;
    const int w = c.width != 0 ? c.width : 16;
    const int h = c.height != 0 ? c.height : 8;
    // The smallest buffer that has to be accepted. Configuration 18 takes one and a half bytes per
    // pixel, 16 * 8 * 3 / 2 = 192; the others take four, so 16 * 8 * 4 = 512 for configuration 8
    // and 30001 * 4 = 120004 for the wide case.
    bytes = c.config == 18 ? static_cast<size_t>(w) * h * 3 / 2 : static_cast<size_t>(w) * h * 4;
    for (Method m : {Method::kBytesToBuffer, Method::kFileToBuffer}) {
      SCOPED_TRACE(method_name(m));
      DirectBuffer buffer(bytes);
      EXPECT_NE(run(m, jpeg, options(v), buffer.get()).result, 0);
      EXPECT_TRUE(buffer.guard_intact());
      // One byte less than needed pins the limit exactly: the decode has to fail as a whole rather
      // than fill what fits.
      DirectBuffer short_buffer(bytes - 1);
      LogcatCapture short_log;
      EXPECT_EQ(run(m, jpeg, options(v), short_buffer.get()).result, 0);
      EXPECT_TRUE(short_buffer.guard_intact());
      // 0xA5 is the fill the buffer is expected to start with, so equality shows that the size was
      // checked before the first pixel was written.
      EXPECT_EQ(short_buffer.contents(), Bytes(bytes - 1, 0xA5)) << "written although too small";
    }
  }
}

TEST_F(BitmapFactoryDecode, AutoRotationTurnsOrientations683Only) {
  const int w = 24, h = 16;
  const Bytes plain = jpeg_of(w, h);
  const Bytes stored = reference_rgba(plain);
  for (int o = 1; o <= 8; ++o) {
    const Bytes jpeg =
        with_segment(plain, zv::test::exif_orientation_segment(static_cast<uint16_t>(o)));
    // Only the pure rotations count. The mirrored orientations 2, 4, 5 and 7 map to 0 degrees and
    // are expected exactly as stored, even when rotation is asked for.
    const int degrees = o == 6 ? 90 : o == 3 ? 180 : o == 8 ? 270 : 0;
    const bool quarter = degrees == 90 || degrees == 270;
    const Bytes want = degrees != 0 ? turned_rgba(stored, w, h, degrees) : stored;
    for (Method m : kAllMethods) {
      if (!is_rotating(m)) continue;
      // 0x1000 asks for rotation and 0 does not; without the request even orientation 6 has to
      // come out as stored.
      for (int asked : {0x1000, 0}) {
        SCOPED_TRACE("orientation " + std::to_string(o) + " " + method_name(m) +
                     (asked != 0 ? " asked" : " not asked"));
        Opts v;
        v.orientation = asked;
        jobject opts = options(v);
        // A turn moves pixels without adding any, so 24 * 16 * 4 = 1536 bytes suit every
        // orientation.
        DirectBuffer buffer(stored.size());
        const Outcome r = run(m, jpeg, opts, buffer.get());
        // Sides swap only for a quarter turn that was asked for. Orientation 6 with 0x1000 reports
        // 16 x 24, while orientation 3 turns the pixels by 180 degrees and stays 24 x 16.
        const bool turn = asked != 0 && quarter;
        const Bytes& expected = asked != 0 ? want : stored;
        EXPECT_EQ(get_int(opts, "outWidth"), turn ? h : w);
        EXPECT_EQ(get_int(opts, "mHeight"), turn ? w : h);
        if (is_buffer(m)) {
          EXPECT_NE(r.result, 0);
          EXPECT_EQ(first_difference(buffer.contents(), expected, 4), "");
        } else {
          ASSERT_NE(r.bitmap, nullptr);
          EXPECT_EQ(bitmap_int(r.bitmap, "getWidth"), turn ? h : w);
          EXPECT_EQ(first_difference(bitmap_bytes(r.bitmap), expected, 4), "");
        }
      }
    }
    // The plain methods never turn.
    jobject plain_opts = options(Opts{7, 1, 0, 0, 0, 0x1000});
    jobject bitmap = run(Method::kFile, jpeg, plain_opts).bitmap;
    ASSERT_NE(bitmap, nullptr);
    EXPECT_EQ(first_difference(bitmap_bytes(bitmap), stored, 4), "");
  }
}

TEST_F(BitmapFactoryDecode, FilesUnderTwentyMebibytesAndLongerDecodeAlike) {
  const Bytes jpeg = jpeg_of(16, 16);
  const Bytes want = reference_rgba(jpeg);
  // 20971520 is 20 * 1024 * 1024; the two lengths sit directly below and on that limit.
  for (size_t size : {static_cast<size_t>(20971519), static_cast<size_t>(20971520)}) {
    SCOPED_TRACE(size);
    Bytes padded = jpeg;
    // Zeros after the end of the JPEG bring the file to the wanted length without changing the
    // image, so one reference serves both sizes.
    padded.resize(size, 0);
    jobject bitmap = run(Method::kFile, padded, options()).bitmap;
    ASSERT_NE(bitmap, nullptr);
    EXPECT_EQ(first_difference(bitmap_bytes(bitmap), want, 4), "");
  }
  // An empty or missing file: nothing, and no message.
  TempDir dir;
  LogcatCapture log;
  EXPECT_EQ(
      call_object("nativeDecodeFile", kDecodeFileSig, jstr(dir.write("empty", {})), options()),
      nullptr);
  EXPECT_EQ(call_object("nativeDecodeFile2", kDecodeFileSig, jstr(dir.path() + "/none"), options()),
            nullptr);
  for (const LogLine& l : log.end()) {
    EXPECT_EQ(l.text.find("ZvBitmapDecoder"), std::string::npos) << l.text;
  }
}

TEST_F(BitmapFactoryDecode, NullReferencesAreRefused) {
  LogcatCapture log;
  // Offset 0 and length 1 would be a plausible range, which leaves the null array as the reason
  // for the refusal.
  EXPECT_EQ(call_object("nativeDecodeByteArray", kDecodeBytesSig, nullptr, 0, 1, options()),
            nullptr);
  EXPECT_EQ(call_object("nativeDecodeFile", kDecodeFileSig, jstr("/x"), nullptr), nullptr);
  EXPECT_EQ(call_int("nativeDecodeFileToBuffer", kFileToBufferSig, jstr("/x"), nullptr, options()),
            0);
  // A valid image with its full range, so that the null buffer, and after it the wrong options
  // object, is the only thing wrong with the call.
  const Bytes jpeg = jpeg_of(8, 8);
  EXPECT_EQ(call_int("nativeDecodeByteArrayToBuffer", kBytesToBufferSig, byte_array(jpeg), nullptr,
                     0, static_cast<jint>(jpeg.size()), options()),
            0);
  // Not an option object.
  EXPECT_EQ(call_object("nativeDecodeByteArray", kDecodeBytesSig, byte_array(jpeg), 0,
                        static_cast<jint>(jpeg.size()), jstr("options")),
            nullptr);
  // One capture covers all five calls, so the messages are looked for among the lines instead of
  // being compared by position.
  const auto lines = log.end();
  EXPECT_TRUE(logged(lines, "parameter is null")) << dump(lines);
  EXPECT_TRUE(
      logged(lines, "nativeDecodeByteArrayToBuffer : NewDirectByteBuffer() failed ! error=0"))
      << dump(lines);
  EXPECT_TRUE(logged(lines, "illegal option object")) << dump(lines);
}

// ---------------------------------------------------------------------------
// Platform hand-off

void platform_next_result(jobject bitmap) {
  jclass c = find_class("android/graphics/BitmapFactory");
  env()->SetStaticObjectField(c, env()->GetStaticFieldID(c, "nextResult", ZV_BITMAP_SIG), bitmap);
}
int platform_sample() {
  jobject last = static_object("android/graphics/BitmapFactory", "lastOptions",
                               "Landroid/graphics/BitmapFactory$Options;");
  // -1 means that no options were recorded; it cannot be mistaken for one of the sample sizes the
  // tests expect.
  if (last == nullptr) return -1;
  return get_int(last, "inSampleSize");
}

TEST_F(BitmapFactoryDecode, IccImagesGoToThePlatformWithItsSampleAndTargetSize) {
  const Bytes icc_jpeg =
      with_frame_size(with_segment(jpeg_of(16, 16), zv::test::icc_segment()), 4000, 3000);
  struct Case {
    const char* name;
    // The request, followed by the platform's answer and the expected outcome. For 640 x 480 the
    // image is 6.25 times too large and the expected sample is 4, which makes 4000 / 4 = 1000 by
    // 750; that answer is then scaled to 640 x 480. For 640 x 400 the height is met and the width
    // becomes 532, close to the image's 4:3, instead of 640.
    int req_w, req_h, sample;
    int platform_w, platform_h;  // what the platform decoder answers
    int want_sample, want_w, want_h;
  } cases[] = {
      {"same ratio", 640, 480, 1, 1000, 750, 4, 640, 480},
      {"other ratio keeps the image's", 640, 400, 1, 1000, 750, 4, 532, 400},
      {"sample size only", 0, 0, 2, 2000, 1500, 2, 2000, 1500},
      {"one side asked keeps the image's shape", 640, 0, 1, 1000, 750, 4, 640, 480},
  };
  // 28 is the lowest level at which the next test expects the hand-off.
  SdkLevel sdk(28);
  for (const Case& c : cases) {
    for (Method m : {Method::kBytes, Method::kFile}) {
      SCOPED_TRACE(std::string(c.name) + " " + method_name(m));
      // The reset has to come before the answer is made, because it forgets the bitmaps made so
      // far and the answer should still be covered by the fixture's final checks.
      reset_stand_ins();
      jobject answer = new_bitmap(c.platform_w, c.platform_h, 5);
      platform_next_result(answer);
      Opts v;
      v.width = c.req_w;
      v.height = c.req_h;
      v.sample = c.sample;
      jobject opts = options(v);
      jobject bitmap = run(m, icc_jpeg, opts).bitmap;
      EXPECT_EQ(take_exception(), "");
      ASSERT_NE(bitmap, nullptr);
      EXPECT_EQ(static_int("android/graphics/BitmapFactory", "callCount"), 1);
      EXPECT_EQ(platform_sample(), c.want_sample);
      EXPECT_EQ(bitmap_int(bitmap, "getWidth"), c.want_w);
      EXPECT_EQ(bitmap_int(bitmap, "getHeight"), c.want_h);
      // Only the sample-only row gets the platform's own bitmap back, as 2000 is already the
      // wanted width. In the other rows scaling has to yield a different object.
      EXPECT_EQ(env()->IsSameObject(bitmap, answer), c.want_w == c.platform_w);
      // The reported width is that of the image itself, neither the platform's reduced width nor
      // the requested one.
      EXPECT_EQ(get_int(opts, "outWidth"), 4000);
    }
  }
}

TEST_F(BitmapFactoryDecode, PlatformDecoderIsUsedOnlyFromApi28AndWithMemoryForProgressive) {
  const Bytes icc = with_segment(jpeg_of(64, 48), zv::test::icc_segment());
  const Bytes icc_progressive = with_segment(jpeg_of(64, 48, true), zv::test::icc_segment());
  struct Case {
    const char* name;
    int sdk;
    const Bytes* image;
    // Free memory in kB, so 1 << 20 is 1 GiB. The progressive limit for this image is 64 * 48 / 64
    // = 48 kB, and the row just below it uses 47. The baseline row is handed over even with 0.
    long free_kb;
    bool platform;
  } cases[] = {
      {"API 27", 27, &icc, 1 << 20, false},
      {"API 28", 28, &icc, 1 << 20, true},
      {"progressive with memory", 29, &icc_progressive, 1 << 20, true},
      {"progressive below w x h / 64 kB", 29, &icc_progressive, 64 * 48 / 64 - 1, false},
      {"baseline ignores memory", 29, &icc, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reset_stand_ins();
    SdkLevel sdk(c.sdk);
    FreeMemory memory(c.free_kb);
    // An answer is prepared even where no hand-off is expected, so a wrong hand-off would show up
    // as a call count of 1 instead of failing for lack of a result.
    platform_next_result(new_bitmap(64, 48, 5));
    jobject bitmap = run(Method::kBytes, *c.image, options()).bitmap;
    ASSERT_NE(bitmap, nullptr);
    EXPECT_EQ(static_int("android/graphics/BitmapFactory", "callCount"), c.platform ? 1 : 0);
    // Pixels are compared only for the library's own decode; the platform's answer is a prepared
    // bitmap that has nothing to do with the image.
    if (!c.platform) {
      EXPECT_EQ(first_difference(bitmap_bytes(bitmap), reference_rgba(*c.image), 4), "");
    }
  }
}

TEST_F(BitmapFactoryDecode, PlatformResultsAreTurnedAndItsExceptionsReachTheCaller) {
  // The image needs both segments: the ICC profile sends it to the platform, and orientation 6
  // asks for a quarter turn of what comes back.
  const Bytes jpeg = with_segment(with_segment(jpeg_of(20, 12), zv::test::icc_segment()),
                                  zv::test::exif_orientation_segment(6));
  SdkLevel sdk(28);
  jobject answer = new_bitmap(20, 12, 5);
  JNIEnv* e = env();
  jclass bc = e->GetObjectClass(answer);
  // The pattern makes the pixels distinguishable; on a uniform bitmap a turn would change the size
  // but leave no trace in the content.
  e->CallVoidMethod(answer, e->GetMethodID(bc, "fillPattern", "(I)V"), 5);
  // The result is dropped on purpose: -Xcheck:jni prints a warning when a Java call is not
  // followed by an exception check, and the fixture fails a test on such warnings.
  e->ExceptionCheck();
  // Taken before the decode, because turning may reshape and rewrite this very bitmap. 20 x 12
  // turned by 90 degrees is expected as 12 x 20.
  const Bytes stored = bitmap_bytes(answer);
  platform_next_result(answer);
  Opts v;
  v.orientation = 0x1000;
  jobject bitmap = run(Method::kBytes2, jpeg, options(v)).bitmap;
  ASSERT_NE(bitmap, nullptr);
  EXPECT_EQ(bitmap_int(bitmap, "getWidth"), 12);
  EXPECT_EQ(bitmap_int(bitmap, "getHeight"), 20);
  EXPECT_EQ(first_difference(bitmap_bytes(bitmap), turned_rgba(stored, 20, 12, 90), 4), "");

  // An immutable platform result cannot be reshaped: its exception is passed on.
  reset_stand_ins();
  jobject fixed = new_bitmap(20, 12, 5);
  e->CallVoidMethod(fixed, e->GetMethodID(bc, "setMutable", "(Z)V"), JNI_FALSE);
  e->ExceptionCheck();
  platform_next_result(fixed);
  // Uses a file form where the first part used bytes, so that both inputs are covered on the way
  // through the platform and the turn.
  EXPECT_EQ(run(Method::kFile2, jpeg, options(v)).bitmap, nullptr);
  EXPECT_NE(take_exception().find("IllegalStateException"), std::string::npos);
  // The caller gets no bitmap and so could not release it; the library has to recycle the
  // platform's result itself.
  EXPECT_TRUE(bitmap_bool(fixed, "isRecycled"));

  reset_stand_ins();
  jclass f = find_class("android/graphics/BitmapFactory");
  jclass oom = find_class("java/lang/OutOfMemoryError");
  jobject thrown = e->NewObject(find_class("java/lang/IllegalArgumentException"),
                                e->GetMethodID(find_class("java/lang/IllegalArgumentException"),
                                               "<init>", "(Ljava/lang/String;)V"),
                                jstr("platform says no"));
  (void)oom;
  e->SetStaticObjectField(f, e->GetStaticFieldID(f, "throwNext", "Ljava/lang/RuntimeException;"),
                          thrown);
  EXPECT_EQ(run(Method::kBytes, jpeg, options()).bitmap, nullptr);
  // Class and message both match the prepared exception, so it arrives neither wrapped nor
  // replaced by one of the library's own.
  EXPECT_EQ(take_exception(), "java.lang.IllegalArgumentException: platform says no");
}

}  // namespace
}  // namespace zv::jnitest
