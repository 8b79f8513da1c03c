// ZorviCodecRegionDecoder through a real JVM: instances over paths and byte
// arrays, rectangles into new and reused bitmaps against the native region
// API and libjpeg-turbo, the refusals, handles kept past recycle, the
// platform decoder behind ICC images on API 28, DNG crops and makes (also
// ones that are not UTF-8), and a cancel from a second Java thread.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

// javac -h of the Java class beside the library's declarations: the
// compiler checks each C signature against its Java declaration.
#include "com_vyn_kelvani_pictora_decoder_regiondecoder_ZorviCodecRegionDecoder.h"
#include "platform/system_properties.h"
#include "tests/common/buffers.h"
#include "tests/common/dng_raw_builder.h"
#include "tests/jni/harness/jvm_harness.h"
#include "tests/oracle/jpeg_oracle.h"
#include "tests/oracle/png_gif_oracle.h"
#include "zorvi/zorvi_codec_region_decoder.h"
#include "zorvi/zv_region.h"

namespace zv::jnitest {
namespace {

using zv::test::Bytes;
using CodecRegionDecoder = JniTest;

// Calls the region decoder's static native methods through a JVM, looking each one up by name and
// JNI signature. A test gets a handle from new_instance or new_instance_bytes, passes it to
// call_int, make_of or decode, and gives it back with nativeRecycle. The helpers take the Java
// exception right after the native call and expect none, so a refusal has to show as 0 or null.
// Expected pixels come from native_region, which sends the same bytes and rectangle through the
// C++ region API, and at full size also from a whole-image JPEG decode. The ICC test also changes
// process-wide state: an environment variable and static fields of the platform decoder class.
constexpr char kClass[] = "com/vyn/kelvani/pictora/decoder/regiondecoder/ZorviCodecRegionDecoder";
constexpr char kOptions[] = "android/graphics/BitmapFactory$Options";
constexpr char kOptionsSig[] = "Landroid/graphics/BitmapFactory$Options;";
// The JPEG rectangles below are chosen to lie inside these 160 x 120 pixels, such as the one that
// ends at (144, 104).
constexpr int kW = 160, kH = 120;

jclass decoder_class() { return find_class(kClass); }

// Returns a method ID, which is not a reference: it outlives the deleted class reference and stays
// valid while the class is loaded.
jmethodID static_method(const char* name, const char* signature) {
  jclass c = decoder_class();
  jmethodID m = env()->GetStaticMethodID(c, name, signature);
  env()->DeleteLocalRef(c);
  return m;
}

// Makes an instance over a file. The signature joins up to
// (Ljava/lang/String;Landroid/graphics/BitmapFactory$Options;)J, and the jlong that comes back is
// the handle, with 0 for a refusal. The options may be null.
jlong new_instance(const std::string& path, jobject options) {
  jclass c = decoder_class();
  jstring p = env()->NewStringUTF(path.c_str());
  const jlong h = env()->CallStaticLongMethod(
      c, static_method("nativeNewInstance", (std::string("(Ljava/lang/String;") + kOptionsSig + ")J").c_str()),
      p, options);
  EXPECT_EQ(take_exception(), "");
  env()->DeleteLocalRef(p);
  env()->DeleteLocalRef(c);
  return h;
}

// Copies the bytes into a new Java array, so later changes to the array leave the caller's vector
// as it was.
jbyteArray byte_array(const Bytes& bytes) {
  jbyteArray a = env()->NewByteArray(static_cast<jsize>(bytes.size()));
  env()->SetByteArrayRegion(a, 0, static_cast<jsize>(bytes.size()),
                            reinterpret_cast<const jbyte*>(bytes.data()));
  return a;
}

// Makes an instance over a range of a Java array. Offset and length go through unchecked, because
// the refusal test sends ranges that do not fit; even then the answer has to be 0 without a Java
// exception.
jlong new_instance_bytes(jbyteArray data, jint offset, jint length, jobject options) {
  jclass c = decoder_class();
  const jlong h = env()->CallStaticLongMethod(
      c, static_method("nativeNewInstanceByteArray", (std::string("([BII") + kOptionsSig + ")J").c_str()),
      data, offset, length, options);
  EXPECT_EQ(take_exception(), "");
  env()->DeleteLocalRef(c);
  return h;
}

// Works for the native methods that take just the handle and return an int, signature (J)I. The
// name goes into the failure text because many checks share this helper.
jint call_int(const char* name, jlong handle) {
  jclass c = decoder_class();
  const jint r = env()->CallStaticIntMethod(c, static_method(name, "(J)I"), handle);
  EXPECT_EQ(take_exception(), "") << name;
  env()->DeleteLocalRef(c);
  return r;
}

// Returns the make as ASCII text. A null string and an empty one both come back as "", so is_null
// is what tells them apart.
std::string make_of(jlong handle, bool* is_null) {
  jclass c = decoder_class();
  auto s = static_cast<jstring>(
      env()->CallStaticObjectMethod(c, static_method("nativeGetMake", "(J)Ljava/lang/String;"), handle));
  EXPECT_EQ(take_exception(), "");
  env()->DeleteLocalRef(c);
  *is_null = s == nullptr;
  if (s == nullptr) return "";
  // As UTF-16 code units written out in hex where they are not ASCII.
  const jsize n = env()->GetStringLength(s);
  std::vector<jchar> units(static_cast<size_t>(n));
  env()->GetStringRegion(s, 0, n, units.data());
  env()->DeleteLocalRef(s);
  std::string out;
  for (jchar u : units) {
    if (u < 0x80) {
      out += static_cast<char>(u);
    } else {
      // One code unit becomes six characters, a backslash, u and four hex digits, so U+FFFD can be
      // written as plain ASCII in the expected strings. With the terminator that is seven bytes of
      // the sixteen.
      char hex[16];
      std::snprintf(hex, sizeof hex, "\\u%04X", u);
      out += hex;
    }
  }
  return out;
}

jobject config(const char* name) {
  return static_object("android/graphics/Bitmap$Config", name, "Landroid/graphics/Bitmap$Config;");
}

// Builds a new options object for each call, so out fields written by one call cannot show up in
// another. A null config_name stores null over whatever the constructor put into
// inPreferredConfig.
jobject options(int sample, const char* config_name, jobject in_bitmap = nullptr) {
  JNIEnv* e = env();
  jclass c = find_class(kOptions);
  jobject o = e->NewObject(c, e->GetMethodID(c, "<init>", "()V"));
  e->SetIntField(o, e->GetFieldID(c, "inSampleSize", "I"), sample);
  jobject cfg = config_name != nullptr ? config(config_name) : nullptr;
  e->SetObjectField(o, e->GetFieldID(c, "inPreferredConfig", "Landroid/graphics/Bitmap$Config;"), cfg);
  e->SetObjectField(o, e->GetFieldID(c, "inBitmap", "Landroid/graphics/Bitmap;"), in_bitmap);
  e->SetBooleanField(o, e->GetFieldID(c, "inPremultiplied", "Z"), JNI_TRUE);
  e->DeleteLocalRef(c);
  return o;
}

// Reads an int field back after a native call has had the options object, which is how the tests
// see the reported size.
jint out_field(jobject o, const char* name) {
  jclass c = find_class(kOptions);
  const jint v = env()->GetIntField(o, env()->GetFieldID(c, name, "I"));
  env()->DeleteLocalRef(c);
  return v;
}

// The order is left, top, right, bottom, as in the Rect constructor. decodeRegion2 takes left,
// right, top, bottom instead.
jobject rect(int l, int t, int r, int b) {
  jclass c = find_class("android/graphics/Rect");
  jobject o = env()->NewObject(c, env()->GetMethodID(c, "<init>", "(IIII)V"), l, t, r, b);
  env()->DeleteLocalRef(c);
  return o;
}

// Returns the bitmap, or null when the request is refused. Both r and o may be null here, since
// the refusal test passes null for each in turn.
jobject decode(jlong handle, jobject r, jobject o) {
  jclass c = decoder_class();
  jobject b = env()->CallStaticObjectMethod(
      c,
      static_method("nativeDecodeRegion", (std::string("(JLandroid/graphics/Rect;") + kOptionsSig +
                                           ")Landroid/graphics/Bitmap;").c_str()),
      handle, r, o);
  EXPECT_EQ(take_exception(), "");
  env()->DeleteLocalRef(c);
  return b;
}

int bitmap_int(jobject bitmap, const char* method) {
  jclass c = env()->GetObjectClass(bitmap);
  const int v = env()->CallIntMethod(bitmap, env()->GetMethodID(c, method, "()I"));
  EXPECT_EQ(take_exception(), "") << method;
  env()->DeleteLocalRef(c);
  return v;
}

// Copies the pixels out through pixelBytes, a method Android's own Bitmap does not have, so the
// Bitmap class on the test's class path must supply it.
Bytes pixels(jobject bitmap) {
  jclass c = env()->GetObjectClass(bitmap);
  auto bytes = static_cast<jbyteArray>(
      env()->CallObjectMethod(bitmap, env()->GetMethodID(c, "pixelBytes", "()[B")));
  EXPECT_EQ(take_exception(), "");
  Bytes out(static_cast<size_t>(env()->GetArrayLength(bytes)));
  env()->GetByteArrayRegion(bytes, 0, static_cast<jsize>(out.size()), reinterpret_cast<jbyte*>(out.data()));
  env()->DeleteLocalRef(bytes);
  env()->DeleteLocalRef(c);
  return out;
}

jobject new_bitmap(int w, int h, const char* config_name) {
  jclass c = find_class("android/graphics/Bitmap");
  jobject b = env()->CallStaticObjectMethod(
      c,
      env()->GetStaticMethodID(c, "createBitmap",
                               "(IILandroid/graphics/Bitmap$Config;)Landroid/graphics/Bitmap;"),
      w, h, config(config_name));
  EXPECT_EQ(take_exception(), "");
  env()->DeleteLocalRef(c);
  return b;
}

// The native region API's decode of the same rectangle (itself tested
// against libjpeg-turbo and libpng).
Bytes native_region(const Bytes& image, int l, int t, int r, int b, int s, int32_t format) {
  // The zeroed request serves twice: it goes in when the instance is made, and then carries the
  // sample size and format for the decode.
  DecodeRequest request{};
  RegionInstance* instance =
      newInstanceByteArray(image.data(), static_cast<int32_t>(image.size()), &request);
  EXPECT_NE(instance, nullptr);
  if (instance == nullptr) return {};
  request.sample_size = s;
  request.format = format;
  // Integer division drops a partial last column or row. For 16..144 by 8..104 at sample size 16
  // this gives 128 / 16 = 8 by 96 / 16 = 6. Format 7 takes four bytes a pixel, and the other
  // format used here, 0, takes two.
  const int ow = (r - l) / s, oh = (b - t) / s;
  Bytes out(static_cast<size_t>(ow) * oh * (format == 7 ? 4 : 2));
  // The edges go in as l, r, t, b, while this helper receives them as l, t, r, b; swapping the
  // middle two would still compile.
  EXPECT_EQ(decodeRegion2(instance, out.data(), ow, oh, l, r, t, b, &request), 1);
  recycle(instance);
  return out;
}

Bytes test_jpeg(int w = kW, int h = kH) {
  zv::test::EncodeSpec spec;
  spec.width = w;
  spec.height = h;
  return zv::test::encode_jpeg(spec);
}

// Decodes one rectangle from a path handle and a byte array handle in two configurations and four
// sample sizes, and expects both handles to match the same references. Afterwards it checks what
// the recycled handles and handle 0 answer.
TEST_F(CodecRegionDecoder, RectanglesOfPathAndByteArrayInstances) {
  const Bytes jpeg = test_jpeg();
  zv::test::TempDir dir;
  const std::string path = dir.write("photo.jpg", jpeg);
  jobject made = options(1, "ARGB_8888");
  const jlong from_path = new_instance(path, made);
  ASSERT_NE(from_path, 0);
  EXPECT_EQ(out_field(made, "outWidth"), kW);
  EXPECT_EQ(out_field(made, "outHeight"), kH);
  EXPECT_EQ(call_int("nativeGetWidth", from_path), kW);
  EXPECT_EQ(call_int("nativeGetHeight", from_path), kH);

  // The bytes at an offset inside a larger array; the array changes after.
  Bytes padded(7 + jpeg.size() + 5, 0xEE);
  // The 0xEE filler on both sides makes the offset count: reading from index 0 would find EE EE
  // and not the FF D8 that starts a JPEG.
  std::copy(jpeg.begin(), jpeg.end(), padded.begin() + 7);
  jbyteArray array = byte_array(padded);
  const jlong from_bytes = new_instance_bytes(array, 7, static_cast<jint>(jpeg.size()), nullptr);
  ASSERT_NE(from_bytes, 0);
  const Bytes junk(padded.size(), 0x11);
  // Overwrites the whole Java array once the instance exists. The decodes below can then match
  // only if the instance holds its own copy of the bytes.
  env()->SetByteArrayRegion(array, 0, static_cast<jsize>(junk.size()),
                            reinterpret_cast<const jbyte*>(junk.data()));

  zv::test::DecodeSpec spec;
  spec.out = zv::test::DecodeOut::kRGBA;
  const Bytes reference = zv::test::decode_jpeg(jpeg, spec).pixels;
  // The rectangle is 128 x 96, which each of the sample sizes divides evenly: 128 x 96, 64 x 48,
  // 16 x 12 and 8 x 6.
  const int l = 16, t = 8, r = 144, b = 104;
  for (jlong handle : {from_path, from_bytes}) {
    for (const char* cfg : {"ARGB_8888", "RGB_565"}) {
      for (int s : {1, 2, 8, 16}) {
        SCOPED_TRACE(std::string(handle == from_path ? "path" : "bytes") + " " + cfg + " s " +
                     std::to_string(s));
        const bool argb = std::string(cfg) == "ARGB_8888";
        jobject bitmap = decode(handle, rect(l, t, r, b), options(s, cfg));
        ASSERT_NE(bitmap, nullptr);
        const int ow = (r - l) / s, oh = (b - t) / s;
        EXPECT_EQ(bitmap_int(bitmap, "getWidth"), ow);
        EXPECT_EQ(bitmap_int(bitmap, "getHeight"), oh);
        const Bytes got = pixels(bitmap);
        EXPECT_EQ(zv::test::first_difference(got, native_region(jpeg, l, t, r, b, s, argb ? 7 : 0),
                                             argb ? 4 : 2, static_cast<size_t>(ow)),
                  "");
        // Only unscaled ARGB pixels can be set against the whole-image decode byte for byte.
        // Output row y lies at reference row t + y, so output byte 0 is reference byte (8 * 160 +
        // 16) * 4 = 5184.
        if (s == 1 && argb) {
          for (int y = 0; y < oh; ++y) {
            for (int x = 0; x < ow * 4; ++x) {
              ASSERT_EQ(got[static_cast<size_t>(y) * ow * 4 + x],
                        reference[(static_cast<size_t>(t + y) * kW + l) * 4 + x])
                  << "pixel (" << x / 4 << ", " << y << ") against libjpeg-turbo";
            }
          }
        }
      }
    }
  }
  EXPECT_EQ(call_int("nativeRecycle", from_path), 1);
  EXPECT_EQ(call_int("nativeRecycle", from_bytes), 1);
  // Kept past recycle: refused, nothing freed twice.
  EXPECT_EQ(call_int("nativeRecycle", from_bytes), 0);
  // A recycled handle answers 0 to queries, the same as handle 0 does below, so callers cannot
  // tell the two apart.
  EXPECT_EQ(call_int("nativeGetWidth", from_bytes), 0);
  EXPECT_EQ(call_int("nativeRegionCancel", from_bytes), 0);
  // The rectangle and options are the ones that worked above, so the null result comes from the
  // recycled handle alone.
  EXPECT_EQ(decode(from_bytes, rect(l, t, r, b), options(1, "ARGB_8888")), nullptr);
  EXPECT_EQ(call_int("nativeRecycle", 0), 0);
  EXPECT_EQ(call_int("nativeGetWidth", 0), 0);
}

// Sends bad array ranges, a bad path and bad decode requests, and expects 0 or null each time. The
// decode cases share one handle, so the good decodes near the end also show that a refusal does
// not spoil it.
TEST_F(CodecRegionDecoder, RefusedRequestsGiveNull) {
  const Bytes jpeg = test_jpeg();
  jbyteArray array = byte_array(jpeg);
  const auto n = static_cast<jint>(jpeg.size());
  // Ranges outside the array make nothing (and throw nothing).
  EXPECT_EQ(new_instance_bytes(array, -1, n, nullptr), 0);
  // Offset 1 and length n each lie within the array on their own; it is their sum, n + 1, that
  // runs one byte past the end.
  EXPECT_EQ(new_instance_bytes(array, 1, n, nullptr), 0);
  EXPECT_EQ(new_instance_bytes(array, 0, n + 1, nullptr), 0);
  EXPECT_EQ(new_instance_bytes(array, 0, 0, nullptr), 0);
  EXPECT_EQ(new_instance_bytes(nullptr, 0, n, nullptr), 0);
  jobject none = options(1, "ARGB_8888");
  EXPECT_EQ(new_instance("/nonexistent/zv.jpg", none), 0);
  EXPECT_EQ(out_field(none, "outWidth"), 0);

  // The same array with its exact range makes a handle, so the refusals above came from the ranges
  // and not from the image.
  const jlong h = new_instance_bytes(array, 0, n, nullptr);
  ASSERT_NE(h, 0);
  // Each case has one thing wrong. The two thin rectangles come to nothing in integer division: 7
  // / 8 is 0 columns and 15 / 16 is 0 rows.
  struct Case {
    const char* name;
    int s;
    const char* cfg;
    int l, t, r, b;
  } cases[] = {
      {"sample size 3", 3, "ARGB_8888", 0, 0, 64, 64},
      {"sample size 0", 0, "ARGB_8888", 0, 0, 64, 64},
      {"rectangle narrower than the sample size", 8, "ARGB_8888", 0, 0, 7, 64},
      {"rectangle lower than the sample size", 16, "RGB_565", 0, 0, 64, 15},
      {"ALPHA_8", 1, "ALPHA_8", 0, 0, 64, 64},
      {"no configuration", 1, nullptr, 0, 0, 64, 64},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(decode(h, rect(c.l, c.t, c.r, c.b), options(c.s, c.cfg)), nullptr);
  }
  EXPECT_EQ(decode(h, nullptr, options(1, "ARGB_8888")), nullptr);
  EXPECT_EQ(decode(h, rect(0, 0, 8, 8), nullptr), nullptr);
  EXPECT_EQ(decode(0, rect(0, 0, 8, 8), options(1, "ARGB_8888")), nullptr);
  // Sample sizes 8 and 16 appeared among the refusals, so they are shown to work when the
  // rectangle is large enough: 64 / 8 = 8 and 64 / 16 = 4 pixels a side.
  for (int s : {8, 16}) EXPECT_NE(decode(h, rect(0, 0, 64, 64), options(s, "ARGB_8888")), nullptr) << s;
  EXPECT_EQ(call_int("nativeRecycle", h), 1);
}

// Offers bitmaps of several shapes as inBitmap for one decode. The pixels must come out the same
// whether the offered bitmap is taken or a new one is returned.
TEST_F(CodecRegionDecoder, InBitmapIsReusedWhenItFits) {
  const Bytes jpeg = test_jpeg();
  jbyteArray array = byte_array(jpeg);
  const jlong h = new_instance_bytes(array, 0, static_cast<jint>(jpeg.size()), nullptr);
  ASSERT_NE(h, 0);
  const Bytes want = native_region(jpeg, 8, 8, 72, 56, 2, 7);  // 32 x 24
  // The decode needs 32 x 24 = 768 pixels, or 3072 bytes in ARGB_8888. 31 x 24 has 744 pixels and
  // is too small, while the 64 x 64 RGB_565 bitmap has 8192 bytes, so there the configuration
  // decides and not the room.
  struct Case {
    const char* name;
    int w, h;
    const char* cfg;
    bool reused;
  } cases[] = {{"same size", 32, 24, "ARGB_8888", true},
               {"larger", 50, 40, "ARGB_8888", true},
               {"too small", 31, 24, "ARGB_8888", false},
               {"other configuration", 64, 64, "RGB_565", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    jobject in = new_bitmap(c.w, c.h, c.cfg);
    jobject out = decode(h, rect(8, 8, 72, 56), options(2, "ARGB_8888", in));
    ASSERT_NE(out, nullptr);
    // Two JNI references to one object need not compare equal as pointers, hence IsSameObject. The
    // size checks after it also hold for the reused 50 x 40 bitmap, which must report 32 x 24 once
    // it is filled.
    EXPECT_EQ(env()->IsSameObject(out, in) == JNI_TRUE, c.reused);
    EXPECT_EQ(bitmap_int(out, "getWidth"), 32);
    EXPECT_EQ(bitmap_int(out, "getHeight"), 24);
    const Bytes got = pixels(out);
    // Compares just the first 3072 bytes, with rows packed at 32 pixels, so bytes that a larger
    // reused bitmap has beyond them do not count.
    EXPECT_EQ(zv::test::first_difference(Bytes(got.begin(), got.begin() + want.size()), want, 4, 32), "");
  }
  // A failed decode leaves the caller's bitmap alone.
  jobject in = new_bitmap(32, 24, "ARGB_8888");
  // The bitmap fits the output of the sample size 2 decode, so what gets refused is sample size 3.
  EXPECT_EQ(decode(h, rect(8, 8, 72, 56), options(3, "ARGB_8888", in)), nullptr);
  jclass c = env()->GetObjectClass(in);
  EXPECT_EQ(env()->CallBooleanMethod(in, env()->GetMethodID(c, "isRecycled", "()Z")), JNI_FALSE);
  EXPECT_EQ(take_exception(), "");
  env()->DeleteLocalRef(c);
  EXPECT_EQ(call_int("nativeRecycle", h), 1);
}

// An APP2 ICC segment after the SOI.
Bytes with_icc(const Bytes& jpeg) {
  // The marker FF E2, two length bytes, the zero-terminated ICC_PROFILE name, then chunk 1 of 1:
  // 18 bytes. With 16 filler bytes the segment has 34, and its length field says 32 because the
  // marker is not counted. That fits the low byte; a body that pushed it past 255 would need
  // seg[2] as well.
  const uint8_t head[] = {0xFF, 0xE2, 0, 0, 'I', 'C', 'C', '_', 'P', 'R', 'O', 'F', 'I', 'L', 'E', 0, 1, 1};
  Bytes seg(head, head + sizeof head);
  seg.resize(seg.size() + 16, 0x42);
  seg[3] = static_cast<uint8_t>(seg.size() - 2);
  // Sized up front and filled by index (g++ 12 sees false array-bounds
  // overruns in small vector inserts).
  Bytes out(jpeg.size() + seg.size());
  // The two bytes of the SOI marker must stay first, so the segment goes in behind them and the
  // rest of the image moves back by its size.
  std::copy(jpeg.begin(), jpeg.begin() + 2, out.begin());
  std::copy(seg.begin(), seg.end(), out.begin() + 2);
  std::copy(jpeg.begin() + 2, jpeg.end(), out.begin() + 2 + static_cast<long>(seg.size()));
  return out;
}

void set_static_int(const char* cls, const char* field, jint v) {
  jclass c = find_class(cls);
  env()->SetStaticIntField(c, env()->GetStaticFieldID(c, field, "I"), v);
  env()->DeleteLocalRef(c);
}

// Runs the same ICC image under API 27 and 28. Sizes, cancel results and the returned bitmap
// differ by which decoder sits behind the handle, and both kinds of handle recycle once with 1 and
// then answer 0.
TEST_F(CodecRegionDecoder, IccImagesOnApi28AreServedByThePlatformDecoder) {
  zv::test::TempDir dir;
  const Bytes jpeg = with_icc(test_jpeg());
  const std::string path = dir.write("icc.jpg", jpeg);
  jbyteArray array = byte_array(jpeg);
  constexpr char kPlatform[] = "android/graphics/BitmapRegionDecoder";
  for (const char* sdk : {"27", "28"}) {
    SCOPED_TRACE(std::string("API ") + sdk);
    const std::string text = std::string("ro.build.version.sdk=") + sdk + "\n";
    // The API level is read from the file this variable names. Each round writes its own file and
    // replaces the variable before it makes an instance.
    setenv(zv::platform::kSystemPropertiesEnv, dir.write("build.prop", Bytes(text.begin(), text.end())).c_str(), 1);
    const bool platform = std::string(sdk) == "28";
    // 321 x 123 differs from the image's real 160 x 120, so the size a handle reports shows which
    // decoder answered.
    set_static_int(kPlatform, "nextWidth", 321);
    set_static_int(kPlatform, "nextHeight", 123);
    for (bool from_path : {true, false}) {
      SCOPED_TRACE(from_path ? "path" : "bytes");
      jobject o = options(1, "ARGB_8888");
      const jlong h = from_path ? new_instance(path, o)
                                : new_instance_bytes(array, 0, static_cast<jint>(jpeg.size()), o);
      ASSERT_NE(h, 0);
      EXPECT_EQ(out_field(o, "outWidth"), platform ? 0 : kW);
      EXPECT_EQ(call_int("nativeGetWidth", h), platform ? 321 : kW);
      EXPECT_EQ(call_int("nativeGetHeight", h), platform ? 123 : kH);
      EXPECT_EQ(call_int("nativeRegionCancel", h), platform ? 0 : 1);
      if (platform) {
        // The platform's answer comes back as it is, for the same rectangle.
        jobject answer = new_bitmap(3, 3, "ARGB_8888");
        jclass c = find_class(kPlatform);
        // The planted 3 x 3 bitmap does not have the size of the requested 29 x 38 rectangle, so
        // it can come back only if the platform's result is handed on unchanged.
        env()->SetStaticObjectField(c, env()->GetStaticFieldID(c, "nextResult", "Landroid/graphics/Bitmap;"), answer);
        jobject r = rect(1, 2, 30, 40);
        jobject got = decode(h, r, o);
        EXPECT_TRUE(env()->IsSameObject(got, answer));
        // The platform decoder must have received the very Rect object that was passed in, not one
        // with equal edges.
        jobject last = env()->GetStaticObjectField(c, env()->GetStaticFieldID(c, "lastRect", "Landroid/graphics/Rect;"));
        EXPECT_TRUE(env()->IsSameObject(last, r));
        env()->DeleteLocalRef(c);
      }
      EXPECT_EQ(call_int("nativeRecycle", h), 1);
      EXPECT_EQ(call_int("nativeRecycle", h), 0);
    }
  }
  // The platform refusing the image makes no handle.
  jclass c = find_class(kPlatform);
  // The variable still names the API 28 file from the last round, so the creation below goes to
  // the platform decoder, which is told to fail.
  env()->SetStaticBooleanField(c, env()->GetStaticFieldID(c, "failNext", "Z"), JNI_TRUE);
  env()->DeleteLocalRef(c);
  EXPECT_EQ(new_instance(path, nullptr), 0);
  // The variable belongs to the whole process, so later tests would otherwise still run under the
  // API level set here.
  unsetenv(zv::platform::kSystemPropertiesEnv);
}

// A CFA DNG of 24 x 18 with a 16 x 12 default crop at (2, 2).
Bytes test_dng() {
  // Only the layout, the white level and the crop depart from the builder's defaults. 4095 is the
  // largest value that fits in 12 bits.
  zv::test::RawLayout l;
  l.width = 24;
  l.height = 18;
  l.bits = 16;
  zv::test::RawDescription raw;
  raw.whiteLevel = {4095};
  return zv::test::build_raw_dng(l, zv::test::random_samples(static_cast<size_t>(l.width) * l.height, 12, 5),
                                 raw,
                                 [](zv::test::TiffIfd& ifd) {
                                   // Tags 50719 and 50720 are DNG's DefaultCropOrigin and
                                   // DefaultCropSize, each with the horizontal value first,
                                   // written as rationals over 1.
                                   ifd.rationals(50719, {{2, 1}, {2, 1}}).rationals(50720, {{16, 1}, {12, 1}});
                                 })
      .bytes;
}

// Patches the make inside one DNG and checks the crop, the make and a decode for each variant. A
// JPEG then shows the other side: a null make and a crop width of 0.
TEST_F(CodecRegionDecoder, DngCropsAndMakes) {
  const Bytes dng = test_dng();
  // The make, written as "Zorvi", also as bytes that are not UTF-8 and as
  // a two-byte sequence.
  const std::string zorvi = "Zorvi";
  // Finds the first place the text occurs in the file. If it is absent, at equals the file size
  // and the assertion below stops the test before anything is patched.
  const auto at = std::search(dng.begin(), dng.end(), zorvi.begin(), zorvi.end()) - dng.begin();
  ASSERT_LT(static_cast<size_t>(at), dng.size());
  // Each make has five bytes, like the one it replaces, so the file's offsets stay right. C3 wants
  // a continuation byte and '(' is none, so C3 turns into U+FFFD and '(' survives; FF cannot occur
  // in UTF-8. C3 A9 is U+00E9, while ED A0 would begin a surrogate and gives one U+FFFD for each
  // byte.
  struct Case {
    Bytes make;
    std::string want;
  } cases[] = {{{'Z', 'o', 'r', 'v', 'i'}, "Zorvi"},
               {{'Z', 0xC3, '(', 0xFF, 'i'}, "Z\\uFFFD(\\uFFFDi"},
               {{'Z', 0xC3, 0xA9, 0xED, 0xA0}, "Z\\u00E9\\uFFFD\\uFFFD"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    Bytes bytes = dng;
    std::copy(c.make.begin(), c.make.end(), bytes.begin() + at);
    jbyteArray array = byte_array(bytes);
    const jlong h = new_instance_bytes(array, 0, static_cast<jint>(bytes.size()), nullptr);
    ASSERT_NE(h, 0);
    EXPECT_EQ(call_int("nativeGetCropOriginX", h), 2);
    EXPECT_EQ(call_int("nativeGetCropOriginY", h), 2);
    EXPECT_EQ(call_int("nativeGetCropSizeWidth", h), 16);
    EXPECT_EQ(call_int("nativeGetCropSizeHeight", h), 12);
    // Starts at the opposite of the expected value, so the check below cannot pass on a flag that
    // was not written.
    bool is_null = true;
    EXPECT_EQ(make_of(h, &is_null), c.want);
    EXPECT_FALSE(is_null);
    // The rectangle counts from the crop's corner and spans its full 16 x 12, so sample size 2
    // gives 8 columns.
    jobject bitmap = decode(h, rect(0, 0, 16, 12), options(2, "ARGB_8888"));
    ASSERT_NE(bitmap, nullptr);
    EXPECT_EQ(bitmap_int(bitmap, "getWidth"), 8);
    // DNG frees but answers 0.
    EXPECT_EQ(call_int("nativeRecycle", h), 0);
    // With 0 both times, the result does not tell a first recycle of a DNG from a repeated one,
    // unlike the JPEG's 1 and then 0.
    EXPECT_EQ(call_int("nativeRecycle", h), 0);
    env()->DeleteLocalRef(array);
  }
  const Bytes jpeg = test_jpeg();
  jbyteArray array = byte_array(jpeg);
  const jlong h = new_instance_bytes(array, 0, static_cast<jint>(jpeg.size()), nullptr);
  bool is_null = false;
  make_of(h, &is_null);
  EXPECT_TRUE(is_null);
  EXPECT_EQ(call_int("nativeGetCropSizeWidth", h), 0);
  EXPECT_EQ(call_int("nativeRecycle", h), 1);
}

// Decodes in a loop on this thread while a Java thread cancels the same handle, then checks that
// the cancel still holds for a later decode.
TEST_F(CodecRegionDecoder, CancelFromASecondJavaThread) {
  const Bytes jpeg = test_jpeg(1024, 768);
  jbyteArray array = byte_array(jpeg);
  const jlong h = new_instance_bytes(array, 0, static_cast<jint>(jpeg.size()), nullptr);
  ASSERT_NE(h, 0);
  jclass c = decoder_class();
  // The arguments go through C varargs, so the second one must be a real 64-bit jlong to match J;
  // a plain int literal would not be widened.
  jobject thread = env()->CallStaticObjectMethod(
      c, static_method("cancelFromThread", "(JJ)Ljava/lang/Thread;"), h, jlong{20});
  ASSERT_EQ(take_exception(), "");
  // An upper bound that lets the loop end even if the cancel has no effect, in which case the
  // comparison below fails.
  constexpr jint kCount = 100000;
  const jint done = env()->CallStaticIntMethod(
      c,
      static_method("decodeUntilNull", (std::string("(JLandroid/graphics/Rect;") + kOptionsSig + "I)I").c_str()),
      h, rect(0, 0, 1024, 768), options(1, "ARGB_8888"), kCount);
  ASSERT_EQ(take_exception(), "");
  // The cancel lands and stays: decodes end before the count.
  EXPECT_LT(done, kCount);
  jclass thread_class = env()->GetObjectClass(thread);
  // Waits for the cancelling thread to end before the handle is recycled, so the two cannot
  // overlap.
  env()->CallVoidMethod(thread, env()->GetMethodID(thread_class, "join", "()V"));
  EXPECT_EQ(take_exception(), "");
  // A small and otherwise valid request is refused too, so the cancel belongs to the handle and
  // not to one decode. Recycling still answers 1.
  EXPECT_EQ(decode(h, rect(0, 0, 64, 64), options(1, "ARGB_8888")), nullptr);
  EXPECT_EQ(call_int("nativeRecycle", h), 1);
  env()->DeleteLocalRef(thread_class);
  env()->DeleteLocalRef(c);
}

}  // namespace
}  // namespace zv::jnitest
