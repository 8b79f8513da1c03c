// The photo viewer's decoder through a real JVM: the configurations it
// takes, sample sizes and bounds only, inBitmap reuse and its refusals, the
// ICC hand-off to the scripted platform decoder on API 27 and 28 with the
// low-memory override and its exception rules, the DNG fallback, previews
// and metadata, and byte ranges outside the array.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/system_properties.h"
#include "tests/common/buffers.h"
#include "tests/common/dng_raw_builder.h"
#include "tests/color/icc_profiles.h"
#include "tests/common/png_fixtures.h"
#include "tests/jni/harness/jvm_harness.h"
#include "tests/jni/library/java_objects.h"
#include "tests/oracle/jpeg_oracle.h"
#include "tests/oracle/png_gif_oracle.h"
#include "zorvi/zorvi_codec_interface.h"
#include "zorvi/zv_decode.h"
#include "zorvi/zv_unified.h"

namespace zv::jnitest {
namespace {

using test::Bytes;

// Calls the native decode, metadata and preview functions as plain C functions inside a live JVM
// and compares what they leave in bitmaps, option fields, exceptions and the log with reference
// decodes. Helpers build small images in memory; the fixture turns one into a file or an array
// range and calls the entry point under test. The Java BitmapFactory is scripted through static
// fields, which also count its calls and record its arguments. API level and free memory come from
// files named in environment variables, so a Platform must be alive while a decode that depends on
// them runs.
constexpr char kFactory[] = "android/graphics/BitmapFactory";
constexpr char kBitmap[] = "android/graphics/Bitmap";

Bytes jpeg_of(int width, int height, bool progressive = false) {
  test::EncodeSpec spec;
  spec.width = width;
  spec.height = height;
  spec.progressive = progressive;
  return test::encode_jpeg(spec);
}

// The JPEG with an APP2 ICC profile segment (16 payload bytes) after its
// SOI; filled by index (g++ 12 sees false bounds overruns in small inserts).
Bytes with_icc(const Bytes& jpeg) {
  // A JPEG segment length counts its own two bytes but not the marker: 2 + 12 for the identifier
  // with its zero byte + 2 for the sequence number and count + 16 of payload = 32. Changing the
  // payload size means changing the 32 here and the 16 below together.
  const uint8_t head[] = {0xFF, 0xE2, 0, 32, 'I', 'C', 'C', '_', 'P', 'R', 'O', 'F', 'I', 'L', 'E', 0, 1, 1};
  const size_t segment = sizeof head + 16;
  // The fill value is the profile payload. The header takes bytes 2 to 19 and the JPEG resumes at
  // 36, which leaves 20 to 35 as 0x42. The payload is therefore no real profile, just bytes behind
  // a well-formed segment header.
  Bytes out(jpeg.size() + segment, 0x42);
  out[0] = jpeg[0];
  out[1] = jpeg[1];
  for (size_t i = 0; i < sizeof head; ++i) out[2 + i] = head[i];
  for (size_t i = 2; i < jpeg.size(); ++i) out[segment + i] = jpeg[i];
  return out;
}

// A 64 x 64 RGB PNG, with Little CMS's sRGB profile in an iCCP chunk when
// `profile`.
Bytes png_of(bool profile) {
  test::PngFixture f;
  f.width = 64;
  f.height = 64;
  if (profile) f.icc = test::srgb_profile();
  return test::write_png(&f);
}

// A 40 x 30 RGGB DNG with a crop_w x crop_h default crop at (4, 2) and
// `make`; with an 8 x 6 RGB preview in a SubIFD when `preview`.
Bytes dng_of(const std::string& make, bool preview = false, uint32_t crop_w = 30, uint32_t crop_h = 24) {
  // The gradients stay inside a byte at this size: red ends at 20 + 39 * 5 = 215, green at 30 + 29
  // * 6 = 204 and blue falls to 200 - 39 * 2 = 122. A larger image would wrap in the casts.
  const uint32_t w = 40, h = 30;
  std::vector<uint8_t> rgb(w * h * 3);
  for (uint32_t i = 0; i < w * h; ++i) {
    rgb[i * 3] = static_cast<uint8_t>(20 + (i % w) * 5);
    rgb[i * 3 + 1] = static_cast<uint8_t>(30 + (i / w) * 6);
    rgb[i * 3 + 2] = static_cast<uint8_t>(200 - (i % w) * 2);
  }
  const std::vector<uint16_t> mosaic = test::mosaic_rggb(rgb.data(), w, h, 12);
  test::RawLayout layout;
  layout.width = w;
  layout.height = h;
  test::RawDescription raw;
  // Matches the 12 bits asked of the mosaic: 2^12 - 1 = 4095.
  raw.whiteLevel = {4095};
  return test::build_raw_dng(layout, test::RawSamples(mosaic.begin(), mosaic.end()), raw,
                             [&](test::TiffIfd& ifd) {
                               // The default crop of 30 x 24 at (4, 2) ends at column 34 and row
                               // 26, inside the 40 x 30 image. A caller that asks for 40 x 30 gets
                               // a crop ending at 44 and 32, outside it, which the DNG test uses
                               // as its bad file.
                               ifd.rationals(50719, {{4, 1}, {2, 1}})
                                   .rationals(50720, {{crop_w, 1}, {crop_h, 1}})
                                   .ascii_bytes(271, Bytes(make.begin(), make.end() + 1));
                               if (!preview) return;
                               test::RawLayout small;
                               small.width = 8;
                               small.height = 6;
                               small.planes = 3;
                               small.bits = 8;
                               test::RawSamples px(8 * 6 * 3);
                               // The modulus keeps the 144 samples within the 8 bits declared for
                               // the preview, while neighbouring samples still differ.
                               for (size_t i = 0; i < px.size(); ++i) px[i] = static_cast<uint32_t>(i * 5 % 251);
                               test::TiffIfd& sub = ifd.child();
                               // In TIFF terms this marks the child as a reduced-resolution image
                               // (254 = 1) with RGB samples (262 = 2), which tells it apart from
                               // the mosaic in the parent.
                               sub.longs(254, {1}).shorts(262, {2});
                               test::add_raw_image(sub, small, px);
                             })
      .bytes;
}

// Holds the platform's API level and the free memory while alive.
class Platform {
 public:
  // Writes both files into `dir`, so the directory must outlive this object. The default of 64 <<
  // 20 kB is 64 GB, far above the limits the tests probe.
  Platform(const test::TempDir& dir, int level, long long free_kb = 64LL << 20) {
    const std::string props = "ro.build.version.sdk=" + std::to_string(level) + "\n";
    setenv(zv::platform::kSystemPropertiesEnv, dir.write("build.prop", Bytes(props.begin(), props.end())).c_str(), 1);
    // The free memory is split over two entries whose sum is exactly free_kb, with the odd
    // kilobyte going to the second: 63 becomes 31 available and 32 cached. A reader that took just
    // one entry would see about half, and the 64 kB boundary case would come out differently.
    const std::string mem = "MemTotal: 99999999 kB\nMemAvailable: " + std::to_string(free_kb / 2) +
                            " kB\nCached: " + std::to_string(free_kb - free_kb / 2) + " kB\n";
    setenv("ZORVI_MEMINFO", dir.write("meminfo", Bytes(mem.begin(), mem.end())).c_str(), 1);
  }
  // The variables are removed, not put back to earlier values, so two of these must not overlap:
  // the end of the inner one would also drop the outer one's settings. The tests that need several
  // levels create one per loop round or in separate scopes.
  ~Platform() {
    unsetenv(zv::platform::kSystemPropertiesEnv);
    unsetenv("ZORVI_MEMINFO");
  }
};

// Calls a void method of `o` (signature "()V" or "(Z)V" / "(I)V" with one
// argument) and checks that it threw nothing.
void call_void(jobject o, const char* method, const char* signature, jvalue arg = {}) {
  // The default argument is all zero bits, so "(Z)V" without an argument passes false:
  // call_void(in, "setMutable", "(Z)V") makes a bitmap immutable. For "()V" the argument array is
  // not read.
  jclass c = env()->GetObjectClass(o);
  env()->CallVoidMethodA(o, env()->GetMethodID(c, method, signature), &arg);
  env()->DeleteLocalRef(c);
  EXPECT_EQ(take_exception(), "");
}

// Clears the script and the call count, which are static in the Java class and would otherwise
// carry over from one test to the next. The colour-space test also runs it at the end of each
// round, because it compares absolute call counts.
void reset_platform_decoder() {
  jclass c = find_class(kFactory);
  env()->CallStaticVoidMethod(c, env()->GetStaticMethodID(c, "reset", "()V"));
  EXPECT_EQ(take_exception(), "");
  env()->DeleteLocalRef(c);
}

// `value` may be null, which is how a null answer from the platform decoder is scripted. The
// signature must match the field's declared type exactly or the field lookup fails.
void set_static_object(const char* cls, const char* field, const char* sig, jobject value) {
  jclass c = find_class(cls);
  env()->SetStaticObjectField(c, env()->GetStaticFieldID(c, field, sig), value);
  env()->DeleteLocalRef(c);
}

// Returns a local reference that the caller deletes. A name the enum lacks makes valueOf throw,
// which fails the test here and not later in a decode.
jobject config_value(const char* name) {
  jclass c = find_class("android/graphics/Bitmap$Config");
  jstring n = env()->NewStringUTF(name);
  jobject v = env()->CallStaticObjectMethod(
      c, env()->GetStaticMethodID(c, "valueOf", "(Ljava/lang/String;)Landroid/graphics/Bitmap$Config;"), n);
  EXPECT_EQ(take_exception(), "");
  env()->DeleteLocalRef(n);
  env()->DeleteLocalRef(c);
  return v;
}

// With a null `config` the field keeps what the Options constructor put there; the configuration
// test uses this as its "no configuration" case. The sample size is stored unchecked, so 0 and
// negative values reach the decoder as given.
jobject platform_options(const char* config, int sample = 1) {
  jclass c = find_class("android/graphics/BitmapFactory$Options");
  jobject o = env()->NewObject(c, env()->GetMethodID(c, "<init>", "()V"));
  EXPECT_EQ(take_exception(), "");
  env()->DeleteLocalRef(c);
  if (config != nullptr) {
    jobject v = config_value(config);
    env()->SetObjectField(o, field_id(o, "inPreferredConfig", "Landroid/graphics/Bitmap$Config;"), v);
    env()->DeleteLocalRef(v);
  }
  set_field_int(o, "inSampleSize", sample);
  return o;
}

void set_in_bitmap(jobject options, jobject bitmap) {
  env()->SetObjectField(options, field_id(options, "inBitmap", "Landroid/graphics/Bitmap;"), bitmap);
}

bool call_bool(jobject o, const char* method) {
  jclass c = env()->GetObjectClass(o);
  const bool v = env()->CallBooleanMethod(o, env()->GetMethodID(c, method, "()Z")) == JNI_TRUE;
  EXPECT_EQ(take_exception(), "");
  env()->DeleteLocalRef(c);
  return v;
}

int call_int(jobject o, const char* method) {
  jclass c = env()->GetObjectClass(o);
  const int v = env()->CallIntMethod(o, env()->GetMethodID(c, method, "()I"));
  EXPECT_EQ(take_exception(), "");
  env()->DeleteLocalRef(c);
  return v;
}

jobject color_space_of(jobject bitmap) {
  jclass c = env()->GetObjectClass(bitmap);
  jobject space = env()->CallObjectMethod(bitmap, env()->GetMethodID(c, "getColorSpace", "()Landroid/graphics/ColorSpace;"));
  EXPECT_EQ(take_exception(), "");
  env()->DeleteLocalRef(c);
  return space;
}

// The tests use id 0 for sRGB and 7 for a space that is not sRGB. Each call makes a new ColorSpace
// object, so an identity comparison later shows that the very object was handed on, not an equal
// one.
jobject bitmap_with_space(int w, int h, int id) {
  jclass sc = find_class("android/graphics/ColorSpace");
  jobject space = env()->NewObject(sc, env()->GetMethodID(sc, "<init>", "(I)V"), id);
  EXPECT_EQ(take_exception(), "");
  jclass bc = find_class(kBitmap);
  jobject config = config_value("ARGB_8888");
  jobject b = env()->CallStaticObjectMethod(
      bc,
      env()->GetStaticMethodID(bc, "createBitmap",
                               "(IILandroid/graphics/Bitmap$Config;ZLandroid/graphics/ColorSpace;)"
                               "Landroid/graphics/Bitmap;"),
      w, h, config, JNI_TRUE, space);
  EXPECT_EQ(take_exception(), "");
  env()->DeleteLocalRef(config);
  env()->DeleteLocalRef(bc);
  env()->DeleteLocalRef(sc);
  env()->DeleteLocalRef(space);
  return b;
}

Bytes pixels_of(jobject bitmap) {
  // Takes a copy of rows times row bytes, so a result can serve as a snapshot: the failure test
  // keeps one and compares it after a refused decode. The bitmap must not be recycled.
  const size_t n = static_cast<size_t>(call_int(bitmap, "getRowBytes")) * call_int(bitmap, "getHeight");
  const uint8_t* p = bitmap_pixels(bitmap);
  return Bytes(p, p + n);
}

// What the library writes for the image at sample size s in `format`.
Bytes library_decode(const Bytes& image, int s, int format, int w, int h) {
  // The other request fields stay zero. The decoder is not told the output size, so w and h must
  // be the rounded size for `s`, or the buffer is wrong for what is written. For 45 x 27 at sample
  // 2 in format 7 that is 23 * 14 * 4 = 1288 bytes, with no padding between rows.
  DecodeRequest request{};
  request.sample_size = s;
  Bytes out(static_cast<size_t>(w) * h * (format == 0 ? 2 : 4));
  EXPECT_NE(ZvDecodeImage(image.data(), out.data(), static_cast<int32_t>(image.size()), format, &request, 0), 0);
  return out;
}

// A new entry point needs an enumerator, a place in kMethods and a name, and must be sorted by
// is_path, which picks both the way the image is passed and, in the exception test, the expected
// outcome.
enum class Method { kFile, kFileST, kArray, kArrayST };
const Method kMethods[] = {Method::kFile, Method::kFileST, Method::kArray, Method::kArrayST};
const char* name_of(Method m) {
  switch (m) {
    case Method::kFile: return "nativeDecodeFile";
    case Method::kFileST: return "nativeDecodeFileST";
    case Method::kArray: return "nativeDecodeByteArray";
    case Method::kArrayST: return "nativeDecodeByteArrayST";
  }
  return "";
}
bool is_path(Method m) { return m == Method::kFile || m == Method::kFileST; }

class CodecInterface : public JniTest {
 protected:
  // The base class goes first because the reset already makes JNI calls.
  void SetUp() override {
    JniTest::SetUp();
    reset_platform_decoder();
  }

  // Decodes `image` (an array copy sits 5 bytes into a longer array).
  jobject decode(Method m, const Bytes& image, jobject options) {
    // The path variants overwrite the same file named "image" on each call; the hand-off test
    // later expects exactly this path to reach the platform decoder. The class argument is null
    // because the functions are called directly and not through Java.
    if (is_path(m)) {
      jstring p = env()->NewStringUTF(dir_.write("image", image).c_str());
      jobject b = m == Method::kFile
                      ? Java_com_vyn_kelvani_pictora_decoder_ZorviCodecInterface_nativeDecodeFile(env(), nullptr, p, options)
                      : Java_com_vyn_kelvani_pictora_decoder_ZorviCodecInterface_nativeDecodeFileST(env(), nullptr, p, options);
      env()->DeleteLocalRef(p);
      return b;
    }
    const auto n = static_cast<jsize>(image.size());
    // Nine spare bytes put 5 before the image and 4 after it. A decoder that ignored the offset
    // would start on zeros, and one that ran to the end of the array would hand on a length the
    // hand-off test rejects.
    jbyteArray a = env()->NewByteArray(n + 9);
    env()->SetByteArrayRegion(a, 5, n, reinterpret_cast<const jbyte*>(image.data()));
    jobject b = decode_range(m, a, 5, n, options);
    env()->DeleteLocalRef(a);
    return b;
  }

  // For the two array methods alone: a value other than kArray goes to the ST variant, so a path
  // method passed here would silently test the wrong function.
  jobject decode_range(Method m, jbyteArray a, jint offset, jint length, jobject options) {
    return m == Method::kArray
               ? Java_com_vyn_kelvani_pictora_decoder_ZorviCodecInterface_nativeDecodeByteArray(env(), nullptr, a, offset, length, options)
               : Java_com_vyn_kelvani_pictora_decoder_ZorviCodecInterface_nativeDecodeByteArrayST(env(), nullptr, a, offset, length, options);
  }

  // Scripts the platform decoder's answer.
  void platform_answers(jobject bitmap) {
    // A null bitmap scripts a null answer, which the entry points treat differently from an
    // exception.
    set_static_object(kFactory, "nextResult", "Landroid/graphics/Bitmap;", bitmap);
  }
  void platform_throws() {
    // Prepares an exception for one platform call. The exception test scripts a null answer
    // straight after it and expects the next decode to throw nothing, so the throw must be used up
    // by the call that raised it.
    jclass c = find_class("java/lang/IllegalStateException");
    jstring text = env()->NewStringUTF("platform failed");
    jobject e = env()->NewObject(c, env()->GetMethodID(c, "<init>", "(Ljava/lang/String;)V"), text);
    EXPECT_EQ(take_exception(), "");
    env()->DeleteLocalRef(text);
    set_static_object(kFactory, "throwNext", "Ljava/lang/RuntimeException;", e);
    env()->DeleteLocalRef(e);
    env()->DeleteLocalRef(c);
  }
  int platform_calls() { return static_int(kFactory, "callCount"); }

  // Holds the image files as well as the build.prop and meminfo that Platform writes, so these
  // names share one directory.
  test::TempDir dir_;
};

TEST_F(CodecInterface, TakesArgb8888AndRgb565AndRefusesOtherConfigurations) {
  const Bytes jpeg = jpeg_of(45, 27);
  test::DecodeSpec rgba;
  rgba.out = test::DecodeOut::kRGBA;
  const Bytes libjpeg = test::decode_jpeg(jpeg, rgba).pixels;
  // `format` is the library's number for the configuration, 7 with four bytes per pixel and 0 with
  // two. It is not read for the refused cases.
  struct Case {
    const char* config;
    bool taken;
    int format;
  } cases[] = {{"ARGB_8888", true, 7}, {"RGB_565", true, 0},   {"ALPHA_8", false, 0},
               {"ARGB_4444", false, 0}, {"RGBA_F16", false, 0}, {"HARDWARE", false, 0},
               {nullptr, false, 0}};
  Platform platform(dir_, 30);
  for (Method m : kMethods) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(name_of(m)) + " " + (c.config ? c.config : "no configuration"));
      jobject options = platform_options(c.config);
      // A marker no decode would write. A refused configuration must return before the size is
      // stored, so the -1 has to survive; for the accepted ones it must turn into 45.
      set_field_int(options, "outWidth", -1);
      LogcatCapture log;
      jobject b = decode(m, jpeg, options);
      const auto lines = log.end();
      if (!c.taken) {
        EXPECT_EQ(b, nullptr);
        EXPECT_TRUE(lines.empty());
        EXPECT_EQ(field_int(options, "outWidth"), -1);
        continue;
      }
      ASSERT_NE(b, nullptr);
      EXPECT_EQ(field_int(options, "outWidth"), 45);
      EXPECT_EQ(field_int(options, "outHeight"), 27);
      EXPECT_EQ(call_int(b, "getWidth"), 45);
      EXPECT_EQ(call_int(b, "getHeight"), 27);
      // The four-byte result is held against libjpeg's own pixels, an independent reference. The
      // 565 result is held against the library's direct decode, which shows that the JNI layer
      // passes the pixels on unchanged but not that they are right.
      const Bytes want = c.format == 7 ? libjpeg : library_decode(jpeg, 1, 0, 45, 27);
      EXPECT_EQ(test::first_difference(pixels_of(b), want, c.format == 7 ? 4 : 2, 45), "");
    }
  }
}

TEST_F(CodecInterface, SampleSizesRoundAndBoundsOnlyReportsTheSize) {
  const Bytes jpeg = jpeg_of(100, 100);
  const Bytes odd = jpeg_of(45, 27);
  Platform platform(dir_, 28);
  // Sizes round to nearest with halves going up: 45 / 2 = 22.5 gives 23, 27 / 2 = 13.5 gives 14,
  // 45 / 8 = 5.625 gives 6 and 27 / 8 = 3.375 gives 3. A sample size of 0 counts as 1.
  struct Case {
    const Bytes* image;
    int sample, w, h;
  } cases[] = {{&jpeg, 0, 100, 100}, {&jpeg, 3, 33, 33}, {&odd, 2, 23, 14}, {&odd, 8, 6, 3}};
  for (Method m : kMethods) {
    for (const Case& c : cases) {
      SCOPED_TRACE(::testing::Message() << name_of(m) << " s " << c.sample);
      jobject options = platform_options("ARGB_8888", c.sample);
      jobject b = decode(m, *c.image, options);
      ASSERT_NE(b, nullptr);
      EXPECT_EQ(call_int(b, "getWidth"), c.w);
      EXPECT_EQ(call_int(b, "getHeight"), c.h);
      EXPECT_EQ(test::first_difference(pixels_of(b), library_decode(*c.image, c.sample == 0 ? 1 : c.sample, 7, c.w, c.h), 4,
                                       static_cast<size_t>(c.w)),
                "");
    }
    // Bounds only: the size, no bitmap; an ICC image is not handed off.
    for (const Bytes& image : {odd, with_icc(odd)}) {
      // The sample size of 4 must not affect the reported size: 45 x 27 is expected, not 11 x 7.
      jobject options = platform_options("RGB_565", 4);
      env()->SetBooleanField(options, field_id(options, "inJustDecodeBounds", "Z"), JNI_TRUE);
      EXPECT_EQ(decode(m, image, options), nullptr);
      EXPECT_EQ(field_int(options, "outWidth"), 45);
      EXPECT_EQ(field_int(options, "outHeight"), 27);
    }
  }
  // Holds although API 28 is set and one of the bounds images carries a profile: a bounds query is
  // answered before the hand-off is considered.
  EXPECT_EQ(platform_calls(), 0);
  // Four methods times four sampled decodes. The bounds queries add nothing, so this also shows
  // that they allocate no bitmap.
  EXPECT_EQ(static_int(kBitmap, "createCalls"), 4 * 4);
  // Sample sizes that leave no pixel (-22.5 rounds away from zero).
  for (int sample : {91, -2}) {
    // 45 / 91 = 0.49 and 27 / 91 = 0.30 both round to 0. With -2 the sizes are -22.5 and -13.5,
    // giving -23 and -14, so the check has to refuse negative sizes as well as zero.
    SCOPED_TRACE(sample);
    jobject options = platform_options("ARGB_8888", sample);
    LogcatCapture log;
    EXPECT_EQ(decode(Method::kArray, odd, options), nullptr);
    const auto lines = log.end();
    ASSERT_EQ(lines.size(), 1u);
    // The tag is compared letter for letter as the library spells it, so the two must change
    // together.
    EXPECT_EQ(lines[0].tag, "ZvBitampFactory");
    const std::string w = sample > 0 ? "0" : "-23", h = sample > 0 ? "0" : "-14";
    EXPECT_EQ(lines[0].text, "not supported decoding size - width : " + w + ", height : " + h);
  }
  // Still the count from before the loop: a size without pixels is refused before a bitmap is
  // created.
  EXPECT_EQ(static_int(kBitmap, "createCalls"), 4 * 4);
}

TEST_F(CodecInterface, EveryFormatFillsItsBitmapAtTheRoundedSize) {
  test::GifSpec gif;
  gif.width = 17;
  gif.height = 12;
  const Bytes png = png_of(false);
  struct Case {
    const char* name;
    Bytes image;
    int w, h;
  } cases[] = {
      {"PNG", png, 64, 64},
      {"GIF", test::make_gif(gif), 17, 12},
      {"BMP", test::make_bmp(21, 13, 40, false), 21, 13},
      {"WBMP", test::make_wbmp(19, 11), 19, 11},
      {"progressive JPEG", jpeg_of(30, 22, true), 30, 22},
  };
  Platform platform(dir_, 30);
  for (const Case& c : cases) {
    for (int sample : {1, 3}) {
      for (const char* config : {"ARGB_8888", "RGB_565"}) {
        const int format = config[0] == 'A' ? 7 : 0;
        // Repeats the decoder's rounding to predict the size. At sample 3 the 17 x 12 GIF gives
        // 5.67 and 4, so 6 x 4, and the 19 x 11 WBMP gives 6.33 and 3.67, so 6 x 4 too; truncation
        // would give 5 x 4 and 6 x 3.
        const int w = static_cast<int>(std::lround(c.w / static_cast<double>(sample)));
        const int h = static_cast<int>(std::lround(c.h / static_cast<double>(sample)));
        // Computed once for both methods below, which must deliver identical pixels whether the
        // image comes from a file or an array.
        const Bytes want = library_decode(c.image, sample, format, w, h);
        for (Method m : {Method::kFileST, Method::kArray}) {
          SCOPED_TRACE(::testing::Message() << c.name << " s " << sample << " " << config << " " << name_of(m));
          jobject b = decode(m, c.image, platform_options(config, sample));
          ASSERT_NE(b, nullptr);
          EXPECT_EQ(call_int(b, "getWidth"), w);
          EXPECT_EQ(call_int(b, "getHeight"), h);
          EXPECT_EQ(test::first_difference(pixels_of(b), want, format == 7 ? 4 : 2, static_cast<size_t>(w)), "");
        }
      }
    }
  }
  // libpng's own decode of the PNG.
  jobject b = decode(Method::kArrayST, png, platform_options("ARGB_8888"));
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(test::first_difference(pixels_of(b), test::libpng_rgba(png, 64, 64), 4, 64), "");
}

TEST_F(CodecInterface, InBitmapIsReshapedAndReusedOnlyWhenItFits) {
  const Bytes jpeg = jpeg_of(45, 27);
  // The target is 23 x 14 = 322 pixels. 40 x 10 = 400 pixels can hold it after a reshape and 22 x
  // 14 = 308 cannot. The immutable bitmap already has the right shape, needs no reshaping and is
  // therefore still reused.
  const Bytes want = library_decode(jpeg, 2, 7, 23, 14);
  struct Case {
    const char* name;
    int w, h;
    const char* config;
    bool immutable, recycled;
    bool reused;
  } cases[] = {
      {"same size", 23, 14, "ARGB_8888", false, false, true},
      {"more pixels, other shape", 40, 10, "ARGB_8888", false, false, true},
      {"same size, immutable", 23, 14, "ARGB_8888", true, false, true},
      {"other format", 23, 14, "RGB_565", false, false, false},
      {"too few pixels", 22, 14, "ARGB_8888", false, false, false},
      {"recycled", 23, 14, "ARGB_8888", false, true, false},
  };
  // Both sides of the level at which inBitmap's colour space starts to matter. The bitmaps made
  // here must not trigger a hand-off at 28, which the call count at the end confirms.
  for (int level : {27, 28}) {
    Platform platform(dir_, level);
    for (Method m : kMethods) {
      for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << name_of(m) << " API " << level << " " << c.name);
        jobject in = make_bitmap(c.w, c.h, c.config);
        if (c.immutable) call_void(in, "setMutable", "(Z)V");
        if (c.recycled) call_void(in, "recycle", "()V");
        jobject options = platform_options("ARGB_8888", 2);
        set_in_bitmap(options, in);
        jobject b = decode(m, jpeg, options);
        // A bitmap that does not fit is no error: the decode falls back to a new one of the right
        // size, so a result is required in all six cases.
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(env()->IsSameObject(b, in) == JNI_TRUE, c.reused);
        EXPECT_EQ(call_int(b, "getWidth"), 23);
        EXPECT_EQ(call_int(b, "getHeight"), 14);
        // Reads exactly the 1288 bytes of the result. A reused 40 x 10 bitmap has 1600 bytes
        // behind it, and those past the image are not part of the comparison.
        EXPECT_EQ(test::first_difference(Bytes(bitmap_pixels(b), bitmap_pixels(b) + want.size()), want, 4, 23), "");
        if (!c.reused) {
          // A rejected bitmap must not have been reshaped before the decoder turned it down.
          EXPECT_EQ(call_int(in, "getWidth"), c.w);
        }
      }
    }
  }
  EXPECT_EQ(platform_calls(), 0);
}

TEST_F(CodecInterface, FailuresNeverRecycleTheCallersBitmap) {
  Bytes broken = jpeg_of(45, 27);
  broken.resize(broken.size() / 3);  // headers only, no image data
  const Bytes jpeg = jpeg_of(45, 27);
  Platform platform(dir_, 27);
  for (Method m : kMethods) {
    SCOPED_TRACE(name_of(m));
    // A decode that fails into a reused bitmap leaves it alone.
    jobject in = make_bitmap(23, 14, "ARGB_8888");
    // At sample 2 the 23 x 14 bitmap fits exactly, so the decode gets as far as choosing it and
    // fails only on the truncated data. Cleaning up by recycling the target is right for a bitmap
    // the decoder made itself but would destroy one the caller still owns.
    jobject options = platform_options("ARGB_8888", 2);
    set_in_bitmap(options, in);
    EXPECT_EQ(decode(m, broken, options), nullptr);
    EXPECT_EQ(take_exception(), "");
    EXPECT_FALSE(call_bool(in, "isRecycled"));
    // A bitmap that must be reshaped but cannot be: reconfigure's exception
    // reaches the caller and nothing is decoded into it.
    jobject fixed = make_bitmap(40, 10, "ARGB_8888");
    // Immutable and of the wrong shape: 400 pixels are enough for the 322 needed, so the decoder
    // picks it and then has to call reconfigure, which throws. The immutable 23 x 14 bitmap in the
    // reuse test avoids that call.
    call_void(fixed, "setMutable", "(Z)V");
    jvalue seed;
    seed.i = 3;
    call_void(fixed, "fillPattern", "(I)V", seed);
    // Taken after the fill, so that a partial write by the decoder would show against a known
    // pattern and not against zeros.
    const Bytes before = pixels_of(fixed);
    set_in_bitmap(options, fixed);
    const int created = static_int(kBitmap, "createCalls");
    EXPECT_EQ(decode(m, jpeg, options), nullptr);
    EXPECT_EQ(take_exception(), "java.lang.IllegalStateException: only mutable bitmaps may be reconfigured");
    EXPECT_FALSE(call_bool(fixed, "isRecycled"));
    EXPECT_EQ(call_int(fixed, "getWidth"), 40);
    EXPECT_EQ(pixels_of(fixed), before);
    // The failed reshape must end the call. An unchanged count shows that the decoder did not go
    // on to a new bitmap while the exception was pending.
    EXPECT_EQ(static_int(kBitmap, "createCalls"), created);
  }
}

TEST_F(CodecInterface, IccImagesGoToThePlatformFromApi28) {
  const Bytes baseline = with_icc(jpeg_of(64, 64));
  const Bytes progressive = with_icc(jpeg_of(64, 64, true));
  const Bytes png_icc = png_of(true);
  const Bytes png_plain = png_of(false);
  // 64 x 64 / 64 = 64 kB is the least free memory a progressive hand-off needs.
  struct Case {
    const char* name;
    int level;
    const Bytes* image;
    long long free_kb;
    bool platform;
  } cases[] = {
      {"API 27", 27, &baseline, 1 << 20, false},
      {"API 28", 28, &baseline, 1 << 20, true},
      {"API 33, little memory, baseline", 33, &baseline, 10, true},
      {"API 28, progressive", 28, &progressive, 64, true},
      {"API 28, progressive, little memory", 28, &progressive, 63, false},
      {"PNG with a profile, API 27", 27, &png_icc, 1 << 20, false},
      {"PNG with a profile, API 28", 28, &png_icc, 1 << 20, true},
      {"PNG without a profile, API 28", 28, &png_plain, 1 << 20, false},
  };
  for (Method m : kMethods) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(name_of(m)) + " " + c.name);
      // Made anew for each case, as level and memory differ. The memory limit concerns progressive
      // JPEGs: a baseline JPEG with 10 kB free is still handed off, whereas a progressive one is
      // at 64 kB but not at 63, where the library decodes it itself.
      Platform platform(dir_, c.level, c.free_kb);
      // 8 x 8 where the image is 64 x 64, so the two decoders' results cannot be confused even by
      // size.
      jobject answer = make_bitmap(8, 8, "ARGB_8888");
      platform_answers(answer);
      jobject options = platform_options("ARGB_8888");
      // The count runs on across cases and methods, so each case looks at the difference.
      const int calls = platform_calls();
      jobject b = decode(m, *c.image, options);
      ASSERT_NE(b, nullptr);
      EXPECT_EQ(platform_calls() - calls, c.platform ? 1 : 0);
      EXPECT_EQ(env()->IsSameObject(b, answer) == JNI_TRUE, c.platform);
      if (c.platform) {
        jobject last = static_object(kFactory, "lastOptions", "Landroid/graphics/BitmapFactory$Options;");
        // The caller's own options object must be passed on, not a copy, since a decoder reports
        // its results by writing into it.
        EXPECT_TRUE(env()->IsSameObject(last, options));
        if (is_path(m)) {
          jclass fc = find_class(kFactory);
          auto* p = static_cast<jstring>(env()->GetStaticObjectField(fc, env()->GetStaticFieldID(fc, "lastPath", "Ljava/lang/String;")));
          const char* chars = env()->GetStringUTFChars(p, nullptr);
          EXPECT_EQ(std::string(chars), dir_.path() + "/image");
          env()->ReleaseStringUTFChars(p, chars);
        } else {
          // The platform receives the caller's range within the larger array, offset 5 and the
          // image's length, so the image need not be copied out first.
          EXPECT_EQ(static_int(kFactory, "lastOffset"), 5);
          EXPECT_EQ(static_int(kFactory, "lastLength"), static_cast<int>(c.image->size()));
        }
      } else {
        EXPECT_EQ(call_int(b, "getWidth"), 64);
      }
    }
  }
}

TEST_F(CodecInterface, PlatformExceptionsArePassedOrReplacedByMethodAndInBitmap) {
  const Bytes icc = with_icc(jpeg_of(45, 27));
  Platform platform(dir_, 29);
  for (Method m : kMethods) {
    for (bool with_in_bitmap : {false, true}) {
      SCOPED_TRACE(::testing::Message() << name_of(m) << (with_in_bitmap ? " with inBitmap" : ""));
      jobject in = make_bitmap(45, 27, "ARGB_8888");
      jobject options = platform_options("ARGB_8888");
      if (with_in_bitmap) set_in_bitmap(options, in);
      platform_throws();
      EXPECT_EQ(decode(m, icc, options), nullptr);
      // The platform's own exception survives only when the image came by path and no inBitmap was
      // set. The other three combinations replace it with an IllegalArgumentException, and code
      // that catches by type depends on that difference.
      const bool passed = is_path(m) && !with_in_bitmap;
      EXPECT_EQ(take_exception(), passed ? "java.lang.IllegalStateException: platform failed"
                                         : "java.lang.IllegalArgumentException: thrown from C code");
      // In the rounds without inBitmap the decoder never sees this bitmap; in the others the check
      // shows that a failed hand-off leaves the caller's bitmap usable.
      EXPECT_FALSE(call_bool(in, "isRecycled"));
      // A null answer: null without inBitmap, the library's own decode into
      // inBitmap with it.
      platform_answers(nullptr);
      jobject b = decode(m, icc, options);
      EXPECT_EQ(take_exception(), "");
      if (with_in_bitmap) {
        EXPECT_TRUE(env()->IsSameObject(b, in));
      } else {
        EXPECT_EQ(b, nullptr);
      }
    }
  }
}

TEST_F(CodecInterface, ColourSpaceOfInBitmapSteersTheDecodeFromApi28) {
  const Bytes jpeg = jpeg_of(45, 27);
  for (Method m : kMethods) {
    SCOPED_TRACE(name_of(m));
    // Lives for one loop round, so it is gone before the API 27 instance below is created.
    Platform platform(dir_, 28);
    // Not sRGB: the platform decodes; its null answer gives a new bitmap
    // without a colour space.
    jobject wide = bitmap_with_space(45, 27, 7);
    // The bitmap matches the image in size and format, so its colour space alone keeps it from
    // being reused. The JPEG has no profile either, which leaves inBitmap as the sole reason for a
    // hand-off.
    jobject options = platform_options("ARGB_8888");
    set_in_bitmap(options, wide);
    jobject answer = make_bitmap(4, 4, "ARGB_8888");
    platform_answers(answer);
    EXPECT_TRUE(env()->IsSameObject(decode(m, jpeg, options), answer));
    platform_answers(nullptr);
    jobject b = decode(m, jpeg, options);
    ASSERT_NE(b, nullptr);
    // After the null answer the library decodes for itself but must not write its pixels into a
    // bitmap tagged with another colour space.
    EXPECT_FALSE(env()->IsSameObject(b, wide));
    EXPECT_EQ(color_space_of(b), nullptr);
    EXPECT_EQ(platform_calls(), 2);
    platform_throws();
    EXPECT_EQ(decode(m, jpeg, options), nullptr);
    // This applies to the path methods too: with inBitmap set, they also replace the platform's
    // exception.
    EXPECT_EQ(take_exception(), "java.lang.IllegalArgumentException: thrown from C code");
    // sRGB but too small: a new bitmap carrying inBitmap's colour space.
    jobject small = bitmap_with_space(10, 10, 0);
    // 10 x 10 = 100 pixels cannot hold the 45 * 27 = 1215 of the image, so a new bitmap is made.
    // As the space is sRGB there is no hand-off, and the call count stays at the 3 reached above.
    set_in_bitmap(options, small);
    b = decode(m, jpeg, options);
    ASSERT_NE(b, nullptr);
    EXPECT_FALSE(env()->IsSameObject(b, small));
    EXPECT_TRUE(env()->IsSameObject(color_space_of(b), color_space_of(small)));
    EXPECT_EQ(platform_calls(), 3);
    reset_platform_decoder();
  }
  // Below API 28 the colour space is not read.
  Platform platform(dir_, 27);
  jobject wide = bitmap_with_space(45, 27, 7);
  jobject options = platform_options("ARGB_8888");
  set_in_bitmap(options, wide);
  // The same bitmap that forced a hand-off at API 28 is simply reused here, with its colour space
  // ignored.
  EXPECT_TRUE(env()->IsSameObject(decode(Method::kArray, jpeg, options), wide));
  EXPECT_EQ(platform_calls(), 0);
}

TEST_F(CodecInterface, UnrecognisedInputDecodesAsDngAtItsCropSize) {
  const Bytes dng = dng_of("Zorvi");
  for (int format : {7, 0}) {
    DecodeRequest request{};
    request.sample_size = 3;
    // The output follows the 30 x 24 crop and not the 40 x 30 sensor image: at sample 3 that is 10
    // x 8, hence 320 bytes in format 7 and 160 in format 0.
    const size_t bytes = 10 * 8 * (format == 0 ? 2 : 4);
    Bytes want(bytes);
    // The buffer decoder takes a non-const pointer, so it gets a copy and the original stays as it
    // was for the decodes below.
    Bytes copy = dng;
    ASSERT_EQ(ZvDecodeDNGByteArray(reinterpret_cast<char*>(copy.data()), static_cast<int>(copy.size()),
                                   want.data(), static_cast<int>(bytes), format, &request),
              1);
    for (Method m : kMethods) {
      SCOPED_TRACE(::testing::Message() << name_of(m) << " format " << format);
      jobject options = platform_options(format == 7 ? "ARGB_8888" : "RGB_565", 3);
      jobject b = decode(m, dng, options);
      ASSERT_NE(b, nullptr);
      EXPECT_EQ(field_int(options, "outWidth"), 30);
      EXPECT_EQ(field_int(options, "outHeight"), 24);
      EXPECT_EQ(call_int(b, "getWidth"), 10);
      EXPECT_EQ(call_int(b, "getHeight"), 8);
      EXPECT_EQ(test::first_difference(pixels_of(b), want, format == 0 ? 2 : 4, 10), "");
      env()->SetBooleanField(options, field_id(options, "inJustDecodeBounds", "Z"), JNI_TRUE);
      // The full decode just before left 30 in this field; without clearing it, the bounds query
      // could pass by doing nothing.
      set_field_int(options, "outWidth", 0);
      EXPECT_EQ(decode(m, dng, options), nullptr);
      EXPECT_EQ(field_int(options, "outWidth"), 30);
    }
  }
  // A crop that runs past the image: the DNG decoder refuses the file
  // (the file parse already, the buffer parse only when decoding).
  const Bytes past = dng_of("Zorvi", false, 40, 30);
  for (Method m : kMethods) {
    SCOPED_TRACE(name_of(m));
    EXPECT_EQ(decode(m, past, platform_options("ARGB_8888")), nullptr);
    EXPECT_EQ(take_exception(), "");
  }
  // Neither an image nor a DNG.
  for (Method m : kMethods) {
    jobject options = platform_options("ARGB_8888");
    EXPECT_EQ(decode(m, Bytes(300, 0x5A), options), nullptr);
  }
}

TEST_F(CodecInterface, MetadataAndPreviewsOfDngFiles) {
  // The make mixes one valid two-byte character with two bad spots: FF can never start a sequence,
  // and C3 needs a continuation byte but is followed by "(". Each bad spot should give one U+FFFD
  // and the "(" must survive, which yields seven UTF-16 units in all.
  const Bytes dng = dng_of(std::string("Zv\xC3\xA9 \xFF\xC3(") );
  const std::string dng_path = dir_.write("a.dng", dng);
  const std::string jpeg_path = dir_.write("a.jpg", jpeg_of(16, 16));
  jclass mc = find_class("com/vyn/kelvani/pictora/decoder/ZorviCodecMetadata");
  for (bool from_path : {true, false}) {
    SCOPED_TRACE(from_path ? "path" : "bytes");
    // AllocObject skips the constructor, so the fields begin as zero or null, and a value found
    // later was written by the native code.
    jobject out = env()->AllocObject(mc);
    jint result = 0;
    if (from_path) {
      jstring p = env()->NewStringUTF(dng_path.c_str());
      result = Java_com_vyn_kelvani_pictora_decoder_ZorviCodecInterface_nativeParseMetadata(env(), nullptr, p, out);
    } else {
      jbyteArray a = env()->NewByteArray(static_cast<jsize>(dng.size()));
      env()->SetByteArrayRegion(a, 0, static_cast<jsize>(dng.size()), reinterpret_cast<const jbyte*>(dng.data()));
      result = Java_com_vyn_kelvani_pictora_decoder_ZorviCodecInterface_nativeParseMetadataBA(
          env(), nullptr, a, static_cast<jint>(dng.size()), out);
      // A length past the array reads nothing.
      jobject untouched = env()->AllocObject(mc);
      // One byte more than the array holds. The call must return 0 before filling anything in,
      // which the untouched width shows.
      EXPECT_EQ(Java_com_vyn_kelvani_pictora_decoder_ZorviCodecInterface_nativeParseMetadataBA(
                    env(), nullptr, a, static_cast<jint>(dng.size()) + 1, untouched),
                0);
      EXPECT_EQ(field_int(untouched, "imageWidth"), 0);
    }
    EXPECT_GT(result, 0);
    EXPECT_EQ(field_int(out, "imageWidth"), 40);
    EXPECT_EQ(field_int(out, "imageHeight"), 30);
    EXPECT_EQ(field_int(out, "cropOriginX"), 4);
    EXPECT_EQ(field_int(out, "cropOriginY"), 2);
    EXPECT_EQ(field_int(out, "cropSizeWidth"), 30);
    EXPECT_EQ(field_int(out, "cropSizeHeight"), 24);
    // Bytes that are not UTF-8 arrive as U+FFFD.
    auto* make = static_cast<jstring>(env()->GetObjectField(out, field_id(out, "make", "Ljava/lang/String;")));
    ASSERT_NE(make, nullptr);
    const jchar* units = env()->GetStringChars(make, nullptr);
    // GetStringChars does not promise a terminating zero, so the length has to come from
    // GetStringLength. A jchar is a 16-bit unit, as char16_t is.
    const std::u16string got(reinterpret_cast<const char16_t*>(units), env()->GetStringLength(make));
    env()->ReleaseStringChars(make, units);
    EXPECT_TRUE(got == u"Zv\u00e9 \ufffd\ufffd(");
  }
  // A JPEG has no DNG metadata and leaves the object as it was.
  jobject out = env()->AllocObject(mc);
  jstring jp = env()->NewStringUTF(jpeg_path.c_str());
  EXPECT_EQ(Java_com_vyn_kelvani_pictora_decoder_ZorviCodecInterface_nativeParseMetadata(env(), nullptr, jp, out), 0);
  EXPECT_EQ(env()->GetObjectField(out, field_id(out, "make", "Ljava/lang/String;")), nullptr);
  EXPECT_EQ(Java_com_vyn_kelvani_pictora_decoder_ZorviCodecInterface_nativeParseMetadata(env(), nullptr, nullptr, out), 0);

  // A DNG with a preview: the preview decode's pixels in a new bitmap.
  const std::string preview_path = dir_.write("p.dng", dng_of("Zorvi", true));
  unsigned pw = 0, ph = 0;
  ASSERT_EQ(ZvParseDNGPreview_FileName(preview_path.c_str(), &pw, &ph), 1);
  EXPECT_EQ(pw, 8u);
  EXPECT_EQ(ph, 6u);
  Bytes want(8 * 6 * 4);
  ASSERT_EQ(ZvDecodeDNGPreview_FileName(preview_path.c_str(), want.data(), 8, 6), 1);
  jstring pp = env()->NewStringUTF(preview_path.c_str());
  jobject preview = Java_com_vyn_kelvani_pictora_decoder_ZorviCodecInterface_nativeDecodePreview(env(), nullptr, pp);
  ASSERT_NE(preview, nullptr);
  EXPECT_EQ(call_int(preview, "getWidth"), 8);
  EXPECT_EQ(call_int(preview, "getHeight"), 6);
  // The preview's pixels are written without going through Java, so the flag has to be right on
  // the new bitmap for it to be drawn correctly.
  EXPECT_TRUE(call_bool(preview, "isPremultiplied"));
  EXPECT_EQ(test::first_difference(pixels_of(preview), want, 4, 8), "");
  // The direct preview calls above wrote into a C++ buffer, so the one bitmap counted is the JNI
  // result. The same count at the end shows that the failing calls created none.
  EXPECT_EQ(static_int(kBitmap, "createCalls"), 1);

  // Previews: none for a JPEG, none in a DNG without one.
  EXPECT_EQ(Java_com_vyn_kelvani_pictora_decoder_ZorviCodecInterface_nativeDecodePreview(env(), nullptr, jp), nullptr);
  jstring dp = env()->NewStringUTF(dng_path.c_str());
  EXPECT_EQ(Java_com_vyn_kelvani_pictora_decoder_ZorviCodecInterface_nativeDecodePreview(env(), nullptr, dp), nullptr);
  LogcatCapture log;
  // Both null arguments are refused with one log line apiece and without an exception; the order
  // of the two calls fixes the order of the lines checked below.
  EXPECT_EQ(Java_com_vyn_kelvani_pictora_decoder_ZorviCodecInterface_nativeDecodePreview(env(), nullptr, nullptr), nullptr);
  EXPECT_EQ(Java_com_vyn_kelvani_pictora_decoder_ZorviCodecInterface_nativeParseMetadataBA(env(), nullptr, nullptr, 4, out), 0);
  const auto lines = log.end();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].tag, "ZvBitampFactory");
  EXPECT_EQ(lines[0].text, "error path is null");
  EXPECT_EQ(lines[1].text, "error inputbuf is null");
  EXPECT_EQ(static_int(kBitmap, "createCalls"), 1);
}

// The make a DNG's bytes give through nativeParseMetadataBA.
std::u16string parsed_make(const Bytes& dng) {
  jclass mc = find_class("com/vyn/kelvani/pictora/decoder/ZorviCodecMetadata");
  jobject out = env()->AllocObject(mc);
  jbyteArray a = env()->NewByteArray(static_cast<jsize>(dng.size()));
  env()->SetByteArrayRegion(a, 0, static_cast<jsize>(dng.size()), reinterpret_cast<const jbyte*>(dng.data()));
  EXPECT_GT(Java_com_vyn_kelvani_pictora_decoder_ZorviCodecInterface_nativeParseMetadataBA(
                env(), nullptr, a, static_cast<jint>(dng.size()), out),
            0);
  auto* make = static_cast<jstring>(env()->GetObjectField(out, field_id(out, "make", "Ljava/lang/String;")));
  std::u16string text;
  // A make the parser leaves unset comes back as an empty string, so a comparison fails cleanly
  // and does not crash on a null reference.
  if (make != nullptr) {
    const jchar* units = env()->GetStringChars(make, nullptr);
    text.assign(reinterpret_cast<const char16_t*>(units), static_cast<size_t>(env()->GetStringLength(make)));
    env()->ReleaseStringChars(make, units);
  }
  env()->DeleteLocalRef(a);
  env()->DeleteLocalRef(out);
  env()->DeleteLocalRef(mc);
  return text;
}

// new String(bytes, "UTF-8"): the JDK's decoder.
std::u16string java_utf8(const std::string& bytes) {
  jclass sc = find_class("java/lang/String");
  // The bytes go through an array because NewStringUTF expects well-formed modified UTF-8, and the
  // inputs here are malformed on purpose.
  jbyteArray a = env()->NewByteArray(static_cast<jsize>(bytes.size()));
  env()->SetByteArrayRegion(a, 0, static_cast<jsize>(bytes.size()), reinterpret_cast<const jbyte*>(bytes.data()));
  jstring charset = env()->NewStringUTF("UTF-8");
  auto* s = static_cast<jstring>(
      env()->NewObject(sc, env()->GetMethodID(sc, "<init>", "([BLjava/lang/String;)V"), a, charset));
  EXPECT_EQ(take_exception(), "");
  const jchar* units = env()->GetStringChars(s, nullptr);
  std::u16string text(reinterpret_cast<const char16_t*>(units), static_cast<size_t>(env()->GetStringLength(s)));
  env()->ReleaseStringChars(s, units);
  // JNI local references last until the native frame returns, and the test calls this 55 times
  // from a single frame, so all four are released here.
  env()->DeleteLocalRef(s);
  env()->DeleteLocalRef(charset);
  env()->DeleteLocalRef(a);
  env()->DeleteLocalRef(sc);
  return text;
}

std::string hex(const std::string& bytes) {
  std::string out;
  // Room for two digits, the space and the terminating zero. The loop variable is unsigned so that
  // a byte such as C3 prints as two digits and not as a sign-extended FFFFFFC3.
  char b[4];
  for (unsigned char c : bytes) {
    std::snprintf(b, sizeof b, "%02X ", c);
    out += b;
  }
  return out;
}

TEST_F(CodecInterface, CameraMakesDecodeAsJavasUtf8DecoderDoes) {
  // Chosen around the edges of UTF-8: overlong forms (C0 AF and E0 80 80), the last code point
  // before the surrogates (ED 9F BF), one above U+10FFFF (F4 90 80 80), an impossible lead byte
  // (F5), stray continuation bytes and sequences cut short. "A" is a separate literal because it
  // would otherwise be read as another digit of the hex escape.
  std::vector<std::string> makes = {
      "Zorvi",          "Zv\xC3\xA9",         "\xE2\x82\xAC",    "\xF0\x9F\x98\x80 x",
      "\xC0\xAF",       "\xE0\x80\x80",      "\xED\x9F\xBF",    "\xF4\x90\x80\x80",
      "\xF5",           "ab\xE2\x82",        "\xE2\x82" "A",     "\x80\xBF",
      "\xF0\x9F\x98",   "\xEF\xBF\xBF\xC2", std::string(255, '\xC3')};
  // A fixed seed with a simple generator makes the 40 random makes the same on each run and
  // platform, so a failure can be repeated.
  uint32_t seed = 12345;
  for (int k = 0; k < 40; ++k) {
    std::string m;
    // The upper 16 bits modulo 24 give 0 to 23, so lengths run from 1 to 24 and no make is empty.
    const int length = 1 + static_cast<int>((seed = seed * 1103515245u + 12345u) >> 16) % 24;
    for (int j = 0; j < length; ++j) {
      seed = seed * 1103515245u + 12345u;
      const unsigned v = (seed >> 16) & 0xFF;
      // Values below 0x40 move up to 0x80 through 0xBF, so about half of the bytes are
      // continuation bytes and partly valid sequences come up often. 0x05, for example, becomes
      // 0x85. It also keeps out zero bytes, which would end a TIFF text value early.
      m.push_back(static_cast<char>(v < 0x40 ? 0x80 + v : v == 0 ? 1 : v));
    }
    makes.push_back(m);
  }
  for (const std::string& make : makes) {
    SCOPED_TRACE(hex(make));
    // The make travels through a complete DNG and the metadata call, so the test covers the text
    // as an app would receive it and not just a conversion routine.
    EXPECT_TRUE(parsed_make(dng_of(make)) == java_utf8(make));
  }
  // An encoded surrogate: the JDK takes ED A0 80 as one bad sequence; the
  // make follows Unicode's practice of one U+FFFD per maximal subpart.
  EXPECT_TRUE(parsed_make(dng_of("\xED\xA0\x80")) == u"\ufffd\ufffd\ufffd");
}

TEST_F(CodecInterface, ByteRangesOutsideTheArrayAndNullArgumentsAreRefused) {
  const Bytes jpeg = jpeg_of(16, 16);
  const auto n = static_cast<jint>(jpeg.size());
  // The image fills the array from index 4 to its very end, so moving the offset or the length by
  // one already leaves the array, as {5, n} and {0, n + 5} do.
  jbyteArray a = env()->NewByteArray(n + 4);
  env()->SetByteArrayRegion(a, 4, n, reinterpret_cast<const jbyte*>(jpeg.data()));
  // Besides negative and empty ranges, two cases aim at the addition: 0x7FFFFFFF + 16 and 4 +
  // 0x7FFFFFFF do not fit in 32 bits, and a wrapped, negative sum would pass a plain "offset +
  // length <= size" test.
  struct Range {
    jint offset, length;
  } ranges[] = {{-1, n}, {4, 0}, {4, -5}, {5, n}, {0, n + 5}, {0x7FFFFFFF, 16}, {4, 0x7FFFFFFF}};
  for (Method m : {Method::kArray, Method::kArrayST}) {
    jobject options = platform_options("ARGB_8888");
    // The valid range is decoded first, so the refusals that follow can be put down to the range
    // and not to the image or the options.
    ASSERT_NE(decode_range(m, a, 4, n, options), nullptr);
    for (const Range& r : ranges) {
      SCOPED_TRACE(::testing::Message() << name_of(m) << " offset " << r.offset << " length " << r.length);
      LogcatCapture log;
      EXPECT_EQ(decode_range(m, a, r.offset, r.length, options), nullptr);
      const auto lines = log.end();
      ASSERT_EQ(lines.size(), 1u);
      // The message carries the caller's numbers unchanged, even for the ranges whose sum
      // overflows.
      EXPECT_EQ(lines[0].text, "illegal array range - offset : " + std::to_string(r.offset) +
                                   ", length : " + std::to_string(r.length));
    }
    LogcatCapture log;
    EXPECT_EQ(decode_range(m, nullptr, 0, 4, options), nullptr);
    EXPECT_EQ(decode_range(m, a, 4, n, nullptr), nullptr);
    const auto lines = log.end();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1].tag, "ZvBitampFactory");
    // The second line belongs to the call whose array and range are valid, so the null options
    // alone must be enough to stop it.
    EXPECT_EQ(lines[1].text, "error inputbuf or options is null");
  }
  LogcatCapture log;
  EXPECT_EQ(Java_com_vyn_kelvani_pictora_decoder_ZorviCodecInterface_nativeDecodeFile(env(), nullptr, nullptr,
                                                                                      platform_options("ARGB_8888")),
            nullptr);
  const auto lines = log.end();
  ASSERT_EQ(lines.size(), 1u);
  // The path variant has its own message, distinct from the one for arrays.
  EXPECT_EQ(lines[0].text, "error path or options is null");
}

}  // namespace
}  // namespace zv::jnitest
