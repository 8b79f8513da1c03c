// The DNG binding through the real JVM: parse and decode of buffers and
// files against the library's own DNG entry points, region decoders and
// their release, cancel from a second Java thread, metadata and Exif fields
// written into Java objects, and PSNR. Bad Java arguments are refused
// without writes, JNI warnings or locks left held.
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "com_zorvisoft_images_ZorviDngBitmap.h"
#include "dng/dng_dec_info.h"
#include "dng/dng_records.h"
#include "tests/common/dng_picture_fixture.h"
#include "tests/jni/harness/jvm_harness.h"
#include "zorvi/zorvi_android.h"
#include "zorvi/zorvi_dng.h"
#include "zorvi/zorvi_dng_bitmap.h"

namespace zv::jnitest {
namespace {

using zv::dng::decInfo;
using zv::test::PictureOptions;
using zv::test::TempFile;
using zv::test::TiffFile;

// Calls the DNG binding's static Java methods and compares the fields, arrays and pixels they
// leave behind with what the C entry points give for the same bytes. The field helpers reach Java
// objects by name, and the parse, decode, cancel and finalize wrappers fix one signature each on
// top of call_int. Most of the control runs through the info object's handle field: a parse can
// leave a region decoder there, a running decode publishes itself there, and a cancel or release
// finds its target there. Region tests therefore parse, decode and then finalize, and the thread
// tests poll that field to catch a decode while it runs.
constexpr char kBinding[] = "com/zorvisoft/images/ZorviDngBitmap";
constexpr char kInfoClass[] = "com/zorvisoft/images/DngInfo";
constexpr char kInfoSig[] = "Lcom/zorvisoft/images/DngInfo;";
constexpr char kExifSig[] = "Lcom/zorvisoft/images/DngExif;";
constexpr char kMetaSig[] = "Lcom/zorvisoft/images/DngMetadata;";
constexpr char kBitmapSig[] = "Landroid/graphics/Bitmap;";

// Picture of the default fixture: 40 x 30 with a 30 x 24 crop at (4, 2).
constexpr int kCropW = 30, kCropH = 24;

// ---- Java objects ----

jobject new_object(const char* class_name) {
  // Runs the no-argument constructor, so the fields start with whatever the Java class gives them;
  // mImageWidth, for one, starts at -99, which a later test uses to show that nothing was written.
  JNIEnv* e = env();
  jclass c = find_class(class_name);
  jobject o = e->NewObject(c, e->GetMethodID(c, "<init>", "()V"));
  e->DeleteLocalRef(c);
  return o;
}

// Looks the field up in the object's own class. The signature has to be the declared Java type
// exactly, or the lookup yields null and the expectation names the field.
jfieldID field_id(jobject o, const char* name, const char* sig) {
  JNIEnv* e = env();
  jclass c = e->GetObjectClass(o);
  jfieldID id = e->GetFieldID(c, name, sig);
  e->DeleteLocalRef(c);
  EXPECT_NE(id, nullptr) << name;
  return id;
}
int get_int(jobject o, const char* name) { return env()->GetIntField(o, field_id(o, name, "I")); }
long long get_long(jobject o, const char* name) { return env()->GetLongField(o, field_id(o, name, "J")); }
bool get_bool(jobject o, const char* name) { return env()->GetBooleanField(o, field_id(o, name, "Z")) == JNI_TRUE; }
void set_int(jobject o, const char* name, int v) { env()->SetIntField(o, field_id(o, name, "I"), v); }
void set_long(jobject o, const char* name, long long v) { env()->SetLongField(o, field_id(o, name, "J"), v); }
void set_bool(jobject o, const char* name, bool v) { env()->SetBooleanField(o, field_id(o, name, "Z"), v); }
jobject get_object(jobject o, const char* name, const char* sig) {
  return env()->GetObjectField(o, field_id(o, name, sig));
}
void set_object(jobject o, const char* name, const char* sig, jobject v) {
  env()->SetObjectField(o, field_id(o, name, sig), v);
}
// Gives "<null>" for a null field, to keep it apart from an empty string. The text is JNI's
// modified UTF-8, which writes characters above U+FFFF as two surrogates, so such text is read
// with get_utf16 instead.
std::string get_string(jobject o, const char* name) {
  auto s = static_cast<jstring>(get_object(o, name, "Ljava/lang/String;"));
  if (s == nullptr) return "<null>";
  const char* chars = env()->GetStringUTFChars(s, nullptr);
  std::string out(chars);
  env()->ReleaseStringUTFChars(s, chars);
  env()->DeleteLocalRef(s);
  return out;
}
// Reads the raw UTF-16 code units, so replacement characters and surrogate pairs can be compared
// exactly. The field must hold a string.
std::u16string get_utf16(jobject o, const char* name) {
  auto s = static_cast<jstring>(get_object(o, name, "Ljava/lang/String;"));
  std::u16string out(static_cast<size_t>(env()->GetStringLength(s)), u'\0');
  env()->GetStringRegion(s, 0, static_cast<jsize>(out.size()), reinterpret_cast<jchar*>(out.data()));
  env()->DeleteLocalRef(s);
  return out;
}

jbyteArray byte_array(const std::vector<uint8_t>& v, size_t extra = 0) {
  jbyteArray a = env()->NewByteArray(static_cast<jsize>(v.size() + extra));
  env()->SetByteArrayRegion(a, 0, static_cast<jsize>(v.size()), reinterpret_cast<const jbyte*>(v.data()));
  return a;
}
std::vector<uint8_t> bytes_of(jbyteArray a) {
  std::vector<uint8_t> v(static_cast<size_t>(env()->GetArrayLength(a)));
  env()->GetByteArrayRegion(a, 0, static_cast<jsize>(v.size()), reinterpret_cast<jbyte*>(v.data()));
  return v;
}
// The fill value marks elements that nobody has written: the tests use -1.0 and look for it after
// refused calls.
jdoubleArray double_array(jsize n, double fill) {
  jdoubleArray a = env()->NewDoubleArray(n);
  std::vector<double> v(static_cast<size_t>(n), fill);
  env()->SetDoubleArrayRegion(a, 0, n, v.data());
  return a;
}
std::vector<double> doubles_of(jdoubleArray a) {
  std::vector<double> v(static_cast<size_t>(env()->GetArrayLength(a)));
  env()->GetDoubleArrayRegion(a, 0, static_cast<jsize>(v.size()), v.data());
  return v;
}
jstring java_string(const std::string& s) { return env()->NewStringUTF(s.c_str()); }

// ---- Bitmaps ----

jobject new_bitmap(int w, int h, int config = 5) {
  jobject b = createBitmap(env(), w, h, config, nullptr);
  EXPECT_NE(b, nullptr);
  return b;
}
// Copies the pixels out through pixelBytes. The tests also call this on a bitmap after recycle, so
// the Java class behind it has to answer then as well.
std::vector<uint8_t> pixels_of(jobject bitmap) {
  JNIEnv* e = env();
  jclass c = e->GetObjectClass(bitmap);
  auto a = static_cast<jbyteArray>(e->CallObjectMethod(bitmap, e->GetMethodID(c, "pixelBytes", "()[B")));
  EXPECT_EQ(take_exception(), "");
  e->DeleteLocalRef(c);
  std::vector<uint8_t> v = bytes_of(a);
  e->DeleteLocalRef(a);
  return v;
}
// Picks the call form by signature: (I)V passes arg, and any other signature is called without
// arguments.
void call_bitmap(jobject bitmap, const char* method, const char* sig, int arg = 0) {
  JNIEnv* e = env();
  jclass c = e->GetObjectClass(bitmap);
  jmethodID m = e->GetMethodID(c, method, sig);
  if (std::string(sig) == "(I)V") {
    e->CallVoidMethod(bitmap, m, arg);
  } else {
    e->CallVoidMethod(bitmap, m);
  }
  EXPECT_EQ(take_exception(), "");
  e->DeleteLocalRef(c);
}
// Gives the bitmap known contents before a call that must not write, so a stray write would show
// in the comparison.
void fill_pattern(jobject bitmap, int seed) { call_bitmap(bitmap, "fillPattern", "(I)V", seed); }
// Writes the bytes into the bitmap's pixels.
void put_pixels(jobject bitmap, const std::vector<uint8_t>& px) {
  // Writes straight into the direct buffer behind mBuffer without a size check, so px may hold no
  // more bytes than the bitmap does. The 7 x 5 PSNR pictures need 140.
  JNIEnv* e = env();
  jclass c = e->GetObjectClass(bitmap);
  jobject buffer = e->GetObjectField(bitmap, e->GetFieldID(c, "mBuffer", "Ljava/nio/ByteBuffer;"));
  std::memcpy(e->GetDirectBufferAddress(buffer), px.data(), px.size());
  e->DeleteLocalRef(buffer);
  e->DeleteLocalRef(c);
}

// Names the first differing pixel, assuming four bytes each and rows without padding. With width
// 30, byte 130 is pixel 32, reported as (2, 1) byte 2. Equal input gives an empty string, so
// callers compare with "".
std::string first_difference(const std::vector<uint8_t>& got, const std::vector<uint8_t>& want, int width) {
  if (got.size() != want.size()) return "sizes " + std::to_string(got.size()) + " and " + std::to_string(want.size());
  for (size_t i = 0; i < got.size(); ++i) {
    if (got[i] != want[i]) {
      const size_t px = i / 4;
      return "pixel (" + std::to_string(px % width) + ", " + std::to_string(px / width) + ") byte " +
             std::to_string(i % 4) + ": " + std::to_string(got[i]) + " != " + std::to_string(want[i]);
    }
  }
  return "";
}

// ---- The binding's methods, called through Java ----

jclass binding() {
  // Keeps the class in a global reference for the life of the process. A local reference would be
  // tied to one thread and one native frame, and the second Java threads use this class too.
  static jclass c = nullptr;
  if (c == nullptr) {
    jclass local = find_class(kBinding);
    c = static_cast<jclass>(env()->NewGlobalRef(local));
    env()->DeleteLocalRef(local);
  }
  return c;
}

// Passes the arguments through C varargs, so each one must already have the type its signature
// letter asks for. The environment is a parameter because a JNIEnv belongs to one thread and the
// cancelling threads bring their own.
template <typename... Args>
int call_int(JNIEnv* e, const char* name, const std::string& sig, Args... args) {
  jmethodID m = e->GetStaticMethodID(binding(), name, sig.c_str());
  EXPECT_NE(m, nullptr) << name;
  const int r = e->CallStaticIntMethod(binding(), m, args...);
  EXPECT_FALSE(e->ExceptionCheck()) << name << " threw";
  return r;
}

// Spelled out, this is ([BI[D[DLcom/zorvisoft/images/DngInfo;)I: data, length, black levels, white
// levels, info.
const std::string kParseBufferSig = std::string("([BI[D[D") + kInfoSig + ")I";
const std::string kDecodeBufferSig = std::string("([B") + kBitmapSig + "I[D[D" + kInfoSig + ")I";

int parse_buffer(jbyteArray data, int length, jdoubleArray black, jdoubleArray white, jobject info) {
  return call_int(env(), "parseDNGImageBufferJNI", kParseBufferSig, data, length, black, white, info);
}
int parse_file(jstring path, jdoubleArray black, jdoubleArray white, jobject info) {
  return call_int(env(), "parseDNGImageJNI", std::string("(Ljava/lang/String;[D[D") + kInfoSig + ")I", path,
                  black, white, info);
}
// The bitmap sits between the data and the length, unlike in parse_buffer, because the Java method
// has that order.
int decode_buffer(JNIEnv* e, jbyteArray data, jobject bitmap, int length, jdoubleArray black,
                  jdoubleArray white, jobject info) {
  return call_int(e, "DecodeDNGImageBufferJNI", kDecodeBufferSig, data, bitmap, length, black, white, info);
}
int decode_buffer(jbyteArray data, jobject bitmap, int length, jdoubleArray black, jdoubleArray white,
                  jobject info) {
  return decode_buffer(env(), data, bitmap, length, black, white, info);
}
int decode_file(jstring path, jobject bitmap, jdoubleArray black, jdoubleArray white, jobject info) {
  return call_int(env(), "DecodeDNGImageJNI",
                  std::string("(Ljava/lang/String;") + kBitmapSig + "[D[D" + kInfoSig + ")I", path, bitmap, black,
                  white, info);
}
// Returns 0 when the handle field holds a value and -1 when it is zero or the info object is null,
// as the tests below pin down.
int cancel(JNIEnv* e, jobject info) {
  return call_int(e, "cancelDecodingDNGImageBufferJNI", std::string("(") + kInfoSig + ")I", info);
}
int cancel(jobject info) { return cancel(env(), info); }
// Returns 0 in the tests whether or not there was something to release, so they look at the handle
// field to see what happened.
int finalize(jobject info) {
  return call_int(env(), "finalizeRegionDecoderHandle", std::string("(") + kInfoSig + ")I", info);
}

// Fresh arrays of the sizes the binding copies.
struct Levels {
  // 256 black levels and 4 white levels are the amounts compared after a parse; one element fewer
  // in either array is refused. These are local references, so another thread needs global ones.
  jdoubleArray black = double_array(256, -1.0);
  jdoubleArray white = double_array(4, -1.0);
};

// A zeroed parameter block for the entry points called directly.
decInfo zeroed() {
  // Clears the whole block, which leaves a 0 x 0 target and no handle until a test fills those
  // fields in.
  decInfo d;
  std::memset(&d, 0, sizeof d);
  return d;
}
char* chars(std::vector<uint8_t>& v) { return reinterpret_cast<char*>(v.data()); }

using DngBinding = JniTest;

// Parses one picture through the C entry point, then through Java from a buffer and from a file,
// and expects the same sizes and levels both ways.
TEST_F(DngBinding, ParseWritesTheEntryPointsResultsFromBufferAndFile) {
  TiffFile f = zv::test::picture_dng();
  decInfo want = zeroed();
  ASSERT_EQ(parseDNGImageBuffer(chars(f.bytes), static_cast<unsigned>(f.bytes.size()), &want), 1);
  TempFile file(f.bytes);
  for (bool from_file : {false, true}) {
    SCOPED_TRACE(from_file ? "file" : "buffer");
    jobject info = new_object(kInfoClass);
    // The file parse never keeps a decoder, whatever the flag says.
    set_bool(info, "bRegionDecoder", from_file);
    // A leftover value that both parses have to replace with 0, since neither of them keeps a
    // decoder.
    set_long(info, "handle", 77);
    Levels levels;
    jbyteArray data = byte_array(f.bytes);
    const int r = from_file ? parse_file(java_string(file.path), levels.black, levels.white, info)
                            : parse_buffer(data, static_cast<int>(f.bytes.size()), levels.black, levels.white, info);
    ASSERT_EQ(r, 1);
    EXPECT_EQ(get_int(info, "width"), want.width);
    EXPECT_EQ(get_int(info, "height"), want.height);
    EXPECT_EQ(get_int(info, "SamplesPerPixel"), want.SamplesPerPixel);
    EXPECT_EQ(get_int(info, "FileBlackLevelRepeatRows"), want.FileBlackLevelRepeatRows);
    EXPECT_EQ(get_int(info, "FileBlackLevelRepeatCols"), want.FileBlackLevelRepeatCols);
    EXPECT_EQ(get_int(info, "mCropOriginX"), 4);
    EXPECT_EQ(get_int(info, "mCropOriginY"), 2);
    EXPECT_EQ(get_int(info, "mCropWidth"), kCropW);
    EXPECT_EQ(get_int(info, "mCropHeight"), kCropH);
    EXPECT_EQ(get_long(info, "handle"), 0);
    const std::vector<double> black = doubles_of(levels.black), white = doubles_of(levels.white);
    // Compares all 256 doubles as one block and bit for bit, which relies on the Java array having
    // the same flat order as FileBlackLevel.
    EXPECT_EQ(std::memcmp(black.data(), &want.FileBlackLevel[0][0][0], 256 * sizeof(double)), 0);
    EXPECT_EQ(std::memcmp(white.data(), want.FileWhiteLevel, 4 * sizeof(double)), 0);
    // A fixed value from the fixture, so the test does not rest on two parses agreeing with each
    // other alone.
    EXPECT_EQ(white[0], 4095.0);
  }
}

// Makes parses fail in different places, with and without the region flag, and checks that the
// fields and both level arrays keep their marker values.
TEST_F(DngBinding, FailedParsesAndBadArgumentsWriteNothing) {
  TiffFile f = zv::test::picture_dng();
  // length_change is added to the real size n: 8 - n leaves a length of 8, and -n - 1 leaves -1. A
  // black size of -1 stands for a null array. want_region is the result when the region flag is
  // set.
  struct Case {
    const char* name;
    int length_change;  // added to the file length
    jsize black, white;
    bool null_data;
    int want, want_region;
  } cases[] = {
      // The entry points' own results; the region parse has one failure code.
      {"input too short for a DNG", -static_cast<int>(f.bytes.size()) + 8, 256, 4, false, -10000, -9994},
      {"no input", 0, 256, 4, true, -10000, -8},
      // Refused by the binding before any call.
      {"length past the array", 1, 256, 4, false, -10000, -10000},
      {"negative length", -static_cast<int>(f.bytes.size()) - 1, 256, 4, false, -10000, -10000},
      {"short black levels", 0, 255, 4, false, -10000, -10000},
      {"short white levels", 0, 256, 3, false, -10000, -10000},
      {"no black levels", 0, -1, 4, false, -10000, -10000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each round makes many local references; the frame lets PopLocalFrame drop them together
    // before the next case.
    ASSERT_EQ(env()->PushLocalFrame(32), JNI_OK);
    for (bool region : {false, true}) {
      jobject info = new_object(kInfoClass);
      set_bool(info, "bRegionDecoder", region);
      // No parse reports a width of -5, so finding it afterwards means the field was not written.
      set_int(info, "width", -5);
      set_long(info, "handle", 0);
      jdoubleArray black = c.black < 0 ? nullptr : double_array(c.black, -1.0);
      jdoubleArray white = double_array(c.white, -1.0);
      jbyteArray data = c.null_data ? nullptr : byte_array(f.bytes);
      const int r = parse_buffer(data, static_cast<int>(f.bytes.size()) + c.length_change, black, white, info);
      EXPECT_EQ(r, region ? c.want_region : c.want);
      EXPECT_EQ(get_int(info, "width"), -5);
      EXPECT_EQ(get_long(info, "handle"), 0);
      if (black != nullptr) {
        for (double v : doubles_of(black)) ASSERT_EQ(v, -1.0);
      }
      for (double v : doubles_of(white)) ASSERT_EQ(v, -1.0);
    }
    env()->PopLocalFrame(nullptr);
  }
  // A null info object: the parse runs and writes nothing.
  jbyteArray data = byte_array(f.bytes);
  // Null level arrays are accepted here although the case without black levels was refused: with
  // no info object there is nothing to copy into, and the parse still answers 1.
  EXPECT_EQ(parse_buffer(data, static_cast<int>(f.bytes.size()), nullptr, nullptr, nullptr), 1);
}

// Decodes the same picture directly and through Java, and compares the pixels byte for byte. A
// second part leaves out the info object and expects the bitmap to stay as it was.
TEST_F(DngBinding, DecodeIntoABitmapEqualsTheEntryPoint) {
  TiffFile f = zv::test::picture_dng();
  decInfo direct = zeroed();
  // The target size goes in through the block, here the full crop, so the output takes 30 * 24 * 4
  // = 2880 bytes.
  direct.width = kCropW;
  direct.height = kCropH;
  std::vector<uint8_t> want(kCropW * kCropH * 4);
  ASSERT_EQ(decodeDNGImageBuffer(chars(f.bytes), static_cast<unsigned>(f.bytes.size()), want.data(), &direct), 1);
  TempFile file(f.bytes);
  for (bool from_file : {false, true}) {
    SCOPED_TRACE(from_file ? "file" : "buffer");
    jobject info = new_object(kInfoClass);
    set_int(info, "width", kCropW);
    set_int(info, "height", kCropH);
    // An arbitrary value. While a decode runs it puts itself into this field, and afterwards the
    // old value has to be there again.
    set_long(info, "handle", 4242);
    jobject bitmap = new_bitmap(kCropW, kCropH);
    Levels levels;
    jbyteArray data = byte_array(f.bytes);
    const int r = from_file ? decode_file(java_string(file.path), bitmap, levels.black, levels.white, info)
                            : decode_buffer(data, bitmap, static_cast<int>(f.bytes.size()), levels.black,
                                            levels.white, info);
    EXPECT_EQ(r, 1);
    EXPECT_EQ(first_difference(pixels_of(bitmap), want, kCropW), "");
    // The field the decode published itself in has its old value back.
    EXPECT_EQ(get_long(info, "handle"), 4242);
  }
  // Without an info object the block stays zeroed: a 0 x 0 target, so the
  // decode runs and writes nothing.
  jobject bitmap = new_bitmap(4, 4);
  // A pattern and not a blank bitmap, so that even a write of zeros would change something.
  fill_pattern(bitmap, 2);
  const std::vector<uint8_t> before = pixels_of(bitmap);
  EXPECT_EQ(decode_buffer(byte_array(f.bytes), bitmap, static_cast<int>(f.bytes.size()), nullptr, nullptr, nullptr),
            1);
  EXPECT_EQ(pixels_of(bitmap), before);
}

// Gives four decode calls, full and preview from buffer and file, a bitmap that does not fit the
// sizes in the info object. Each must answer -1 and leave the pixels and the handle field alone.
TEST_F(DngBinding, BitmapsThatDisagreeWithTheDecodeAreLeftUntouched) {
  TiffFile f = zv::test::picture_dng();
  TempFile file(f.bytes);
  // The narrower bitmap is 29 x 28 = 812 pixels, more than the 720 needed, so a check on total
  // room alone would let it through. The negative size multiplies out to +720, so a check on the
  // product would pass as well.
  struct Case {
    const char* name;
    int bw, bh, config;
    int width, height;  // info sizes
    bool recycle;
  } cases[] = {
      {"RGB565 bitmap", kCropW, kCropH, 3, kCropW, kCropH, false},
      {"bitmap one row short", kCropW, kCropH - 1, 5, kCropW, kCropH, false},
      {"bitmap narrower", kCropW - 1, kCropH + 4, 5, kCropW, kCropH, false},
      {"bitmap wider", kCropW + 1, kCropH, 5, kCropW, kCropH, false},
      {"negative size", kCropW, kCropH, 5, -kCropW, -kCropH, false},
      {"recycled bitmap", kCropW, kCropH, 5, kCropW, kCropH, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(env()->PushLocalFrame(32), JNI_OK);
    jobject info = new_object(kInfoClass);
    set_int(info, "width", c.width);
    set_int(info, "height", c.height);
    jobject bitmap = new_bitmap(c.bw, c.bh, c.config);
    fill_pattern(bitmap, 9);
    // Taken before the recycle, so the later comparison also covers the recycled bitmap.
    const std::vector<uint8_t> before = pixels_of(bitmap);
    if (c.recycle) call_bitmap(bitmap, "recycle", "()V");
    Levels levels;
    jbyteArray data = byte_array(f.bytes);
    const int length = static_cast<int>(f.bytes.size());
    EXPECT_EQ(decode_buffer(data, bitmap, length, levels.black, levels.white, info), -1);
    EXPECT_EQ(decode_file(java_string(file.path), bitmap, levels.black, levels.white, info), -1);
    const std::string preview_sig = std::string("([B") + kBitmapSig + "I" + kInfoSig + ")I";
    EXPECT_EQ(call_int(env(), "DecodeDNGPreviewImageBufferJNI", preview_sig, data, bitmap, length, info), -1);
    EXPECT_EQ(call_int(env(), "DecodeDNGPreviewFileJNI",
                       std::string("(Ljava/lang/String;") + kBitmapSig + kInfoSig + ")I",
                       java_string(file.path), bitmap, info),
              -1);
    EXPECT_EQ(pixels_of(bitmap), before);
    EXPECT_EQ(get_long(info, "handle"), 0);
    env()->PopLocalFrame(nullptr);
  }
  // No bitmap at all, and levels too short for the decode's copy.
  jobject info = new_object(kInfoClass);
  set_int(info, "width", kCropW);
  set_int(info, "height", kCropH);
  Levels levels;
  jbyteArray data = byte_array(f.bytes);
  const int length = static_cast<int>(f.bytes.size());
  // A bitmap that cannot be used gives -1, while bad lengths or level arrays give -10000 below, so
  // the result tells the two kinds of refusal apart.
  EXPECT_EQ(decode_buffer(data, nullptr, length, levels.black, levels.white, info), -1);
  jobject bitmap = new_bitmap(kCropW, kCropH);
  fill_pattern(bitmap, 4);
  const std::vector<uint8_t> before = pixels_of(bitmap);
  // Ten elements are far fewer than the 256 black levels the decode copies out, and the refusal
  // has to come before any pixel is written.
  EXPECT_EQ(decode_buffer(data, bitmap, length, double_array(10, 0), levels.white, info), -10000);
  EXPECT_EQ(decode_buffer(data, bitmap, length + 1, levels.black, levels.white, info), -10000);
  EXPECT_EQ(pixels_of(bitmap), before);
}

// A kept region decoder made by the entry points, for the expected pixels.
std::vector<uint8_t> direct_region(TiffFile& f, int t, int l, int b, int r) {
  // Two blocks are used: keep owns the decoder made by the parse, and d borrows its handle for one
  // decode. The decoder is released through keep after the decode has finished with it.
  decInfo keep = zeroed();
  const unsigned n = static_cast<unsigned>(f.bytes.size());
  EXPECT_EQ(parseDNGImageBuffer_for_RD(chars(f.bytes), n, &keep), 1);
  decInfo d = zeroed();
  d.handle = keep.handle;
  // Width and height equal the rectangle's own size, so the region comes out unscaled.
  d.width = r - l;
  d.height = b - t;
  d.rd_t = t, d.rd_b = b, d.rd_l = l, d.rd_r = r;
  std::vector<uint8_t> px(static_cast<size_t>(d.width) * d.height * 4);
  EXPECT_EQ(decodeDNGImageBuffer_for_RD(chars(f.bytes), n, px.data(), &d), 1);
  finalizeHandle(&keep);
  return px;
}

// Follows one kept decoder through its life: made by a parse, used for several rectangles, passed
// over by a cancel with the flag off, released, and then addressed again through its old value.
TEST_F(DngBinding, RegionDecoderLivesInTheHandleUntilReleasedOnce) {
  TiffFile f = zv::test::picture_dng();
  const int length = static_cast<int>(f.bytes.size());
  jbyteArray data = byte_array(f.bytes);
  jobject info = new_object(kInfoClass);
  set_bool(info, "bRegionDecoder", true);
  Levels levels;
  ASSERT_EQ(parse_buffer(data, length, levels.black, levels.white, info), 1);
  // Remembered for the whole test, first to see the field restored after each decode and later as
  // a stale address.
  const long long kept = get_long(info, "handle");
  ASSERT_NE(kept, 0);
  // The order is top, left, bottom, right. The second rectangle reaches the crop's far corner at
  // row 24 and column 30, and the third is a single pixel.
  struct Rect {
    int t, l, b, r;
  } rects[] = {{0, 0, 10, 12}, {5, 7, 24, 30}, {3, 1, 4, 2}};
  for (const Rect& q : rects) {
    SCOPED_TRACE("rect " + std::to_string(q.t) + "," + std::to_string(q.l) + "," + std::to_string(q.b) + "," +
                 std::to_string(q.r));
    ASSERT_EQ(env()->PushLocalFrame(16), JNI_OK);
    const int w = q.r - q.l, h = q.b - q.t;
    set_int(info, "width", w);
    set_int(info, "height", h);
    set_int(info, "rd_t", q.t);
    set_int(info, "rd_b", q.b);
    set_int(info, "rd_l", q.l);
    set_int(info, "rd_r", q.r);
    jobject bitmap = new_bitmap(w, h);
    EXPECT_EQ(decode_buffer(data, bitmap, length, levels.black, levels.white, info), 1);
    // The expected pixels come from a separate decoder made by direct_region for this rectangle
    // alone, so leftovers from earlier rectangles in the kept one would show.
    EXPECT_EQ(first_difference(pixels_of(bitmap), direct_region(f, q.t, q.l, q.b, q.r), w), "");
    // The kept decoder is back in the field after each decode.
    EXPECT_EQ(get_long(info, "handle"), kept);
    env()->PopLocalFrame(nullptr);
  }
  // With the flag off, a cancel takes the kept decoder for no decode's
  // block and writes nothing into it: region decodes still run.
  set_bool(info, "bRegionDecoder", false);
  EXPECT_EQ(cancel(info), 0);
  set_bool(info, "bRegionDecoder", true);
  {
    jobject bitmap = new_bitmap(12, 10);
    set_int(info, "width", 12), set_int(info, "height", 10);
    set_int(info, "rd_t", 0), set_int(info, "rd_b", 10), set_int(info, "rd_l", 0), set_int(info, "rd_r", 12);
    EXPECT_EQ(decode_buffer(data, bitmap, length, levels.black, levels.white, info), 1);
  }
  EXPECT_EQ(finalize(info), 0);
  // The release clears the field, which is why the second finalize finds nothing to do and the
  // cancel after it answers -1.
  EXPECT_EQ(get_long(info, "handle"), 0);
  EXPECT_EQ(finalize(info), 0);
  EXPECT_EQ(cancel(info), -1);
  // The released address, kept by Java past the release, reaches nothing:
  // no second delete, no cancel store, no decode.
  set_long(info, "handle", kept);
  EXPECT_EQ(finalize(info), 0);
  // The stale value stays in the field: finalize clears it when it has really released something,
  // not for an address it no longer knows.
  EXPECT_EQ(get_long(info, "handle"), kept);
  EXPECT_EQ(cancel(info), 0);
  jobject bitmap = new_bitmap(12, 10);
  set_int(info, "width", 12);
  set_int(info, "height", 10);
  // The same request succeeded before the release, so the refusal comes from the dead handle.
  EXPECT_EQ(decode_buffer(data, bitmap, length, levels.black, levels.white, info), -10000);
  // A null info object and a null handle release nothing.
  EXPECT_EQ(finalize(nullptr), 0);
  EXPECT_EQ(cancel(nullptr), -1);
}

// Runs `body` on a second thread attached to the JVM, a Java thread.
template <typename Body>
std::thread java_thread(Body body) {
  // A JNIEnv works on its own thread alone, while the JavaVM serves the whole process, so the VM
  // is what the new thread captures.
  JavaVM* vm = nullptr;
  EXPECT_EQ(env()->GetJavaVM(&vm), JNI_OK);
  binding();  // looked up on the test's own thread
  return std::thread([vm, body] {
    JNIEnv* e = nullptr;
    JavaVMAttachArgs args{JNI_VERSION_1_6, const_cast<char*>("zv-dng-second"), nullptr};
    if (vm->AttachCurrentThread(reinterpret_cast<void**>(&e), &args) != JNI_OK) return;
    body(e);
    // A native thread that attached itself must detach before it ends, and the environment handed
    // to body is invalid from here on.
    vm->DetachCurrentThread();
  });
}

// A second Java thread that waits until a decode has published itself in
// the shared info object's handle field (a value other than 0 and
// `before`), then calls `act` once and stores its result. Returns when the
// thread is watching.
template <typename Act>
std::thread when_decoding(jobject shared, jlong before, const std::atomic<bool>& done, std::atomic<int>& result,
                          Act act) {
  // The thread uses this local by reference, and its last use is the store that ends the wait
  // below. done and result are used for longer, so callers must join before those go out of scope.
  // shared has to be a global reference because another thread reads it.
  std::atomic<bool> ready{false};
  std::thread t = java_thread([shared, before, &done, &result, &ready, act](JNIEnv* e) {
    jclass c = e->GetObjectClass(shared);
    jfieldID handle = e->GetFieldID(c, "handle", "J");
    ready = true;
    // done ends the polling when the decode finishes before it is noticed. result then keeps the
    // caller's starting value, which tells the test that act did not run.
    while (!done.load()) {
      const jlong h = e->GetLongField(shared, handle);
      // A region decode starts with the kept decoder in the field, so that value must not count as
      // a running decode; for a whole decode before is 0 or the test's own value.
      if (h != 0 && h != before) {
        result = act(e);
        break;
      }
      std::this_thread::yield();
    }
    e->DeleteLocalRef(c);
  });
  while (!ready.load()) std::this_thread::yield();
  return t;
}

// A picture large enough for a decode that a second thread can catch
// running; its crop leaves 40 columns and rows.
TiffFile large_picture(uint32_t width, uint32_t height) {
  // For 640 x 480 the crop is 600 x 440, the target size the whole decode below asks for.
  PictureOptions o;
  o.width = width;
  o.height = height;
  o.cropWidth = width - 40;
  o.cropHeight = height - 40;
  return zv::test::picture_dng(o);
}

// Cancels a whole decode and a region decode from a second thread, and expects -1 from the decode
// and the earlier value back in the handle field. What a cancel does between decodes differs for
// the two, as the last part checks.
TEST_F(DngBinding, CancelFromASecondJavaThreadStopsTheRunningDecode) {
  TiffFile f = large_picture(640, 480);
  const int length = static_cast<int>(f.bytes.size());
  for (bool region : {false, true}) {
    SCOPED_TRACE(region ? "region decode" : "whole decode");
    ASSERT_EQ(env()->PushLocalFrame(32), JNI_OK);
    jbyteArray data = byte_array(f.bytes);
    jobject info = new_object(kInfoClass);
    Levels levels;
    long long before = 0;
    if (region) {
      set_bool(info, "bRegionDecoder", true);
      ASSERT_EQ(parse_buffer(data, length, levels.black, levels.white, info), 1);
      // The watcher has to know the kept decoder's address, or it would act before the decode has
      // begun.
      before = get_long(info, "handle");
      set_int(info, "rd_t", 0);
      set_int(info, "rd_b", 400);
      set_int(info, "rd_l", 0);
      set_int(info, "rd_r", 560);
    }
    const int w = region ? 560 : 600, h = region ? 400 : 440;
    set_int(info, "width", w);
    set_int(info, "height", h);
    set_int(info, "count_nr", 2);
    jobject bitmap = new_bitmap(w, h);
    // The local reference in info belongs to this thread, so the canceller gets a global one to
    // the same object.
    jobject shared = env()->NewGlobalRef(info);

    std::atomic<bool> decoding_done{false};
    // 99 is a result no cancel here gives, so it means the canceller did not act.
    std::atomic<int> cancel_result{99};
    std::thread canceller = when_decoding(shared, before, decoding_done, cancel_result,
                                          [shared](JNIEnv* e) { return cancel(e, shared); });
    // The canceller is already watching when this starts, because when_decoding returns only after
    // the thread has begun to poll.
    const int r = decode_buffer(data, bitmap, length, levels.black, levels.white, info);
    // Must come before the join: a canceller that has not seen the decode keeps polling until this
    // is set.
    decoding_done = true;
    canceller.join();
    ASSERT_EQ(cancel_result.load(), 0) << "the canceller never saw the decode run";
    EXPECT_EQ(r, -1);
    EXPECT_EQ(get_long(info, "handle"), before);
    env()->DeleteGlobalRef(shared);

    if (region) {
      // That cancel stopped one decode only: the kept decoder still works.
      jobject small = new_bitmap(8, 6);
      // Sets up an 8 x 6 decode at the crop's corner; rd_t and rd_l still hold the 0 set above.
      set_int(info, "count_nr", 0);
      set_int(info, "width", 8), set_int(info, "height", 6);
      set_int(info, "rd_b", 6), set_int(info, "rd_r", 8);
      EXPECT_EQ(decode_buffer(data, small, length, levels.black, levels.white, info), 1);
      // A cancel between decodes reaches the kept decoder, and sticks.
      EXPECT_EQ(cancel(info), 0);
      // The same request worked a moment ago. With the region flag on, a cancel between decodes
      // marks the kept decoder itself, while with the flag off, as in the earlier region test,
      // later decodes still run.
      EXPECT_EQ(decode_buffer(data, small, length, levels.black, levels.white, info), -1);
      EXPECT_EQ(finalize(info), 0);
    } else {
      // A late cancel finds no running decode and touches nothing.
      EXPECT_EQ(cancel(info), -1);
    }
    env()->PopLocalFrame(nullptr);
  }
}

// A second thread releases the kept decoder while a region decode is using it. The decode must
// still finish with 1, and the release takes effect when it ends.
TEST_F(DngBinding, ReleaseDuringARegionDecodeWaitsForItsEnd) {
  TiffFile f = large_picture(480, 360);
  const int length = static_cast<int>(f.bytes.size());
  jbyteArray data = byte_array(f.bytes);
  jobject info = new_object(kInfoClass);
  Levels levels;
  set_bool(info, "bRegionDecoder", true);
  ASSERT_EQ(parse_buffer(data, length, levels.black, levels.white, info), 1);
  // Both the value the watcher ignores and the stale address tried at the end.
  const long long kept = get_long(info, "handle");
  set_int(info, "rd_b", 300);
  set_int(info, "rd_r", 400);
  set_int(info, "width", 400);
  set_int(info, "height", 300);
  set_int(info, "count_nr", 1);
  jobject bitmap = new_bitmap(400, 300);
  jobject shared = env()->NewGlobalRef(info);
  std::atomic<bool> decoding_done{false};
  std::atomic<int> release_result{99};
  std::thread releaser = when_decoding(shared, kept, decoding_done, release_result, [shared](JNIEnv* e) {
    return call_int(e, "finalizeRegionDecoderHandle", std::string("(") + kInfoSig + ")I", shared);
  });
  // A cancel at this point would give -1; a release must not stop the decode.
  const int r = decode_buffer(data, bitmap, length, levels.black, levels.white, info);
  decoding_done = true;
  releaser.join();
  ASSERT_EQ(release_result.load(), 0) << "the releaser never saw the decode run";
  EXPECT_EQ(r, 1);
  // Released at the decode's end: the field is cleared, and decoding with
  // the old address fails without touching freed memory.
  EXPECT_EQ(get_long(info, "handle"), 0);
  // Puts the released address back by hand, as Java code that had saved it could do.
  set_long(info, "handle", kept);
  EXPECT_EQ(decode_buffer(data, bitmap, length, levels.black, levels.white, info), -10000);
  env()->DeleteGlobalRef(shared);
}

// Starts a second decode on the same info object from another thread while the first one runs.
// Both succeed, and the field must end with the value it had before either of them.
TEST_F(DngBinding, OverlappingDecodesOfOneInfoObjectHandBackTheFirstValue) {
  // The second decode starts while the first runs and ends after it.
  TiffFile a = large_picture(320, 240), b = large_picture(1024, 768);
  jobject info = new_object(kInfoClass);
  set_long(info, "handle", 4242);
  set_int(info, "width", 280);
  set_int(info, "height", 200);
  Levels levels;
  // Everything the second thread touches becomes a global reference, the level arrays included.
  // Both decodes write their levels into the same two arrays, so the levels are not compared.
  jobject shared = env()->NewGlobalRef(info);
  jobject data_b = env()->NewGlobalRef(byte_array(b.bytes));
  jobject bitmap_b = env()->NewGlobalRef(new_bitmap(280, 200));
  jobject black = env()->NewGlobalRef(levels.black), white = env()->NewGlobalRef(levels.white);
  const int length_b = static_cast<int>(b.bytes.size());
  std::atomic<bool> done{false};
  std::atomic<int> second{99};
  // Captures the references by value. The lambda runs once the field holds something other than 0
  // and 4242, which is the first decode's own entry.
  std::thread t = when_decoding(shared, 4242, done, second, [=](JNIEnv* e) {
    return decode_buffer(e, static_cast<jbyteArray>(data_b), bitmap_b, length_b, static_cast<jdoubleArray>(black),
                         static_cast<jdoubleArray>(white), shared);
  });
  jobject bitmap_a = new_bitmap(280, 200);
  const int first = decode_buffer(byte_array(a.bytes), bitmap_a, static_cast<int>(a.bytes.size()), levels.black,
                                  levels.white, info);
  done = true;
  t.join();
  EXPECT_EQ(first, 1);
  ASSERT_EQ(second.load(), 1) << "the second decode never ran";
  // If each decode put back just what it had found, the field would go from 4242 to the first
  // decode and then to the second, and the later end would restore the first one's dead entry. The
  // value from before both has to survive.
  EXPECT_EQ(get_long(info, "handle"), 4242);
  for (jobject g : {shared, data_b, bitmap_b, black, white}) env()->DeleteGlobalRef(g);
}

// A DNG whose IFD0 carries text tags and an Exif IFD.
TiffFile exif_dng(const std::vector<uint8_t>& make) {
  // A flat 16 x 6 picture, because the tests that use it read its metadata and not its pixels. The
  // make comes as raw bytes so that it can hold text that is not valid UTF-8.
  zv::test::RawLayout layout;
  layout.width = 16;
  layout.height = 6;
  zv::test::RawSamples samples(16 * 6, 1000);
  return zv::test::build_raw_dng(layout, samples, {}, [&](zv::test::TiffIfd& ifd) {
    // The crop is 12 x 4 at (2, 1), which the metadata test reads back.
    ifd.rationals(50719, {{2, 1}, {1, 1}}).rationals(50720, {{12, 1}, {4, 1}});
    ifd.ascii_bytes(271, make);
    ifd.ascii(272, "Model \xE2\x82\xAC 1");
    // 33434 and 34850 are Exif's ExposureTime and ExposureProgram. The rational 1/250 is expected
    // back as the text "1/250".
    ifd.child(zv::test::kTiffTagExifIfd).rationals(33434, {{1, 250}}).shorts(34850, {2});
  });
}

// Fills a Java Exif object from a DNG with a damaged make, checks that no field was left unset,
// and then repeats the call with byte arrays that cannot be used.
TEST_F(DngBinding, ExifFieldsAreAllSetWithTextMadeSafe) {
  // 'Z', a stray continuation byte, a truncated sequence, an overlong '/',
  // an encoded surrogate, then a valid e-acute and a four-byte emoji.
  const std::vector<uint8_t> make = {'Z', 0x80, 0xE2, 0x82, 'q', 0xC0, 0xAF, 0xED, 0xA0, 0x80,
                                     0xC3, 0xA9, 0xF0, 0x9F, 0x98, 0x80, 0};
  TiffFile f = exif_dng(make);
  jbyteArray data = byte_array(f.bytes);
  const int length = static_cast<int>(f.bytes.size());
  jobject exif = new_object("com/zorvisoft/images/DngExif");
  jobject cfa_before = get_object(exif, "mCFAPattern", "[B");
  EXPECT_EQ(call_int(env(), "parseExifInfoJNI", std::string("([BI") + kExifSig + ")I", data, length, exif), 1);
  jclass c = env()->GetObjectClass(exif);
  // Pins the number of fields in the Java class, so one added or dropped there has to be dealt
  // with here too.
  EXPECT_EQ(env()->CallStaticIntMethod(c, env()->GetStaticMethodID(c, "fieldCount", "()I")), 143);
  ASSERT_EQ(take_exception(), "");
  auto unset = static_cast<jobjectArray>(
      env()->CallObjectMethod(exif, env()->GetMethodID(c, "unsetFields", "()[Ljava/lang/String;")));
  ASSERT_EQ(take_exception(), "");
  // Gathers the names into one string, so a failure lists all the fields that were left out and
  // not just a count.
  std::string names;
  for (jsize i = 0; i < env()->GetArrayLength(unset); ++i) {
    auto s = static_cast<jstring>(env()->GetObjectArrayElement(unset, i));
    const char* t = env()->GetStringUTFChars(s, nullptr);
    names += std::string(t) + " ";
    env()->ReleaseStringUTFChars(s, t);
    // Up to 143 strings could come by here, so each reference is dropped at once and they do not
    // pile up in the local frame.
    env()->DeleteLocalRef(s);
  }
  EXPECT_EQ(names, "") << "fields the binding left unset";
  // Each bad byte gives one U+FFFD: 80, E2 and 82 make three before the q, then C0, AF, ED, A0 and
  // 80 make five. C3 A9 and the four-byte emoji are well formed and come through whole.
  EXPECT_EQ(get_utf16(exif, "mMake"), u"Z\uFFFD\uFFFD\uFFFDq\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\u00E9\U0001F600");
  EXPECT_EQ(get_utf16(exif, "mModel"), u"Model \u20AC 1");
  EXPECT_EQ(get_string(exif, "mExposureTime"), "1/250");
  EXPECT_EQ(get_long(exif, "mExposureProgram"), 2);
  // Numbers without a tag keep the record's all-ones default: -1 in Java.
  EXPECT_EQ(get_long(exif, "mMeteringMode"), -1);
  // The pattern is written into the array the field already held.
  jobject cfa_after = get_object(exif, "mCFAPattern", "[B");
  EXPECT_TRUE(env()->IsSameObject(cfa_before, cfa_after));

  // Short and absent target arrays are skipped, the rest is set.
  jobject other = new_object("com/zorvisoft/images/DngExif");
  // 63 bytes are too few for the pattern. A new Java array is all zeros, so finding zeros later
  // shows that no part of the pattern was copied in.
  set_object(other, "mCFAPattern", "[B", env()->NewByteArray(63));
  set_object(other, "mImageUniqueID", "[B", nullptr);
  EXPECT_EQ(call_int(env(), "parseExifInfoJNI", std::string("([BI") + kExifSig + ")I", data, length, other), 1);
  auto short_cfa = static_cast<jbyteArray>(get_object(other, "mCFAPattern", "[B"));
  EXPECT_EQ(bytes_of(short_cfa), std::vector<uint8_t>(63, 0));
  // The model is set although both arrays were skipped, so an unusable array does not end the
  // copying.
  EXPECT_EQ(get_string(other, "mModel"), "Model \xE2\x82\xAC 1");
}

// Compares the Java metadata and Exif objects with the C parse of the same bytes, with and without
// the two optional Exif objects, and then tries a short digest array and a failed parse.
TEST_F(DngBinding, MetadataArraysAreWrittenInPlaceAndCopiesReleased) {
  TiffFile f = exif_dng({'C', 'a', 'm', 0});
  std::vector<uint8_t> bytes = f.bytes;
  zv::dng::CPZorviDngMetadata want;
  std::memset(&want, 0, sizeof want);
  std::vector<zv::dng::CPZorviDngExif> records(2);
  std::memset(records.data(), 0, sizeof(zv::dng::CPZorviDngExif) * 2);
  ASSERT_EQ(parseMetadata(chars(bytes), static_cast<unsigned>(bytes.size()), &want, &records[0], &records[1]), 1);
  // The parse allocates these two blocks and leaves them to the caller. Both are freed at once, as
  // the checks below need MakerNoteSize but not the contents.
  free(want.MakerNote);
  free(want.IPTCBlock);

  jbyteArray data = byte_array(f.bytes);
  const int length = static_cast<int>(f.bytes.size());
  const std::string sig = std::string("([BI") + kMetaSig + kExifSig + kExifSig + ")I";
  for (bool with_exif : {true, false}) {
    SCOPED_TRACE(with_exif ? "with Exif objects" : "without Exif objects");
    ASSERT_EQ(env()->PushLocalFrame(32), JNI_OK);
    jobject meta = new_object("com/zorvisoft/images/DngMetadata");
    // Taken before the call, so that it can be compared with the field's array afterwards: the
    // digest has to be written into this array and not replace it.
    jobject digest = get_object(meta, "mEmbeddedXMPDigest", "[B");
    jobject e1 = with_exif ? new_object("com/zorvisoft/images/DngExif") : nullptr;
    jobject e2 = with_exif ? new_object("com/zorvisoft/images/DngExif") : nullptr;
    EXPECT_EQ(call_int(env(), "parseMetadataJNI", sig, data, length, meta, e1, e2), 1);
    EXPECT_EQ(get_int(meta, "mImageWidth"), want.ImageWidth);
    EXPECT_EQ(get_int(meta, "mImageHeight"), want.ImageHeight);
    EXPECT_EQ(get_int(meta, "mCropOriginX"), 2);
    EXPECT_EQ(get_int(meta, "mCropWidth"), 12);
    EXPECT_EQ(get_int(meta, "mCropHeight"), 4);
    // The 32-bit value is read as signed before it is widened, so one with all bits set would be
    // expected as -1 and not 4294967295.
    EXPECT_EQ(get_long(meta, "mBaseOrientation"), static_cast<int32_t>(want.BaseOrientation));
    EXPECT_EQ(get_bool(meta, "mHasBaseOrientation"), want.HasBaseOrientation != 0);
    EXPECT_EQ(get_long(meta, "mMakerNoteSize"), static_cast<long long>(want.MakerNoteSize));
    auto note = static_cast<jbyteArray>(get_object(meta, "mMakerNote", "[B"));
    // The array has to exist and have exactly MakerNoteSize elements, so a size of 0 means an
    // empty array and not null.
    ASSERT_NE(note, nullptr);
    EXPECT_EQ(env()->GetArrayLength(note), static_cast<jsize>(want.MakerNoteSize));
    jobject digest_after = get_object(meta, "mEmbeddedXMPDigest", "[B");
    EXPECT_TRUE(env()->IsSameObject(digest, digest_after));
    EXPECT_EQ(bytes_of(static_cast<jbyteArray>(digest_after)),
              std::vector<uint8_t>(want.EmbeddedXMPDigest, want.EmbeddedXMPDigest + 16));
    EXPECT_EQ(get_string(meta, "mSourceMIME"), want.SourceMIME);
    if (with_exif) {
      // The first record holds the unparsed values, the second the parsed.
      EXPECT_EQ(get_string(e1, "mMake"), records[0].Make);
      EXPECT_EQ(get_string(e2, "mMake"), "Cam");
      EXPECT_EQ(get_string(e2, "mExposureTime"), records[1].ExposureTime);
    }
    env()->PopLocalFrame(nullptr);
  }
  // A digest array too short for 16 bytes is left as it is.
  jobject meta = new_object("com/zorvisoft/images/DngMetadata");
  set_object(meta, "mEmbeddedXMPDigest", "[B", env()->NewByteArray(3));
  EXPECT_EQ(call_int(env(), "parseMetadataJNI", sig, data, length, meta, nullptr, nullptr), 1);
  EXPECT_EQ(env()->GetArrayLength(static_cast<jarray>(get_object(meta, "mEmbeddedXMPDigest", "[B"))), 3);
  // The other fields are still written when the digest is skipped.
  EXPECT_EQ(get_int(meta, "mImageWidth"), want.ImageWidth);
  // A failed parse writes nothing.
  jobject untouched = new_object("com/zorvisoft/images/DngMetadata");
  EXPECT_EQ(call_int(env(), "parseMetadataJNI", sig, nullptr, 0, untouched, nullptr, nullptr), -10000);
  // -99 is what the Java class gives the field at the start, so it proves that the failed parse
  // did not write it.
  EXPECT_EQ(get_int(untouched, "mImageWidth"), -99);
}

// Asks for the position of the XMP packet, which comes back through element 0 of a long array and
// an int array, and checks found, not found and refused calls by the values left there.
TEST_F(DngBinding, XmpPositionComesBackInElementZero) {
  const std::string packet = "<x:xmpmeta>zv</x:xmpmeta>";
  PictureOptions o;
  o.xmp = packet;
  uint32_t offset = 0;
  // The builder reports where it put the packet, and that is the offset the binding must find
  // again.
  TiffFile with = zv::test::picture_dng(o, &offset);
  TiffFile without = zv::test::picture_dng();
  const std::string sig = std::string("([BI[J[I") + kExifSig + ")I";
  // -7 is the marker put into the arrays beforehand. A file without a packet gives result 0 and
  // overwrites the marker with zeros, while a refused call leaves -7 in whichever array has an
  // element.
  struct Case {
    const char* name;
    TiffFile* file;
    jsize offsets, lengths;
    int want;
    long long want_offset;
    int want_length;
  } cases[] = {
      {"with a packet", &with, 1, 1, 1, offset, static_cast<int>(packet.size())},
      {"longer arrays", &with, 3, 2, 1, offset, static_cast<int>(packet.size())},
      {"without a packet", &without, 1, 1, 0, 0, 0},
      {"no offset element", &with, 0, 1, -10000, -7, -7},
      {"no length element", &with, 1, 0, -10000, -7, -7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(env()->PushLocalFrame(16), JNI_OK);
    jlongArray offsets = env()->NewLongArray(c.offsets);
    jintArray lengths = env()->NewIntArray(c.lengths);
    const jlong seven = -7;
    const jint iseven = -7;
    // An empty array has no element 0, and touching it would raise a Java exception, so the marker
    // is written only where there is room.
    if (c.offsets > 0) env()->SetLongArrayRegion(offsets, 0, 1, &seven);
    if (c.lengths > 0) env()->SetIntArrayRegion(lengths, 0, 1, &iseven);
    jobject exif = new_object("com/zorvisoft/images/DngExif");
    EXPECT_EQ(call_int(env(), "parseXMPBufferJNI", sig, byte_array(c.file->bytes),
                       static_cast<int>(c.file->bytes.size()), offsets, lengths, exif),
              c.want);
    // Starts at the marker as well, so an empty array, from which nothing is read, still meets the
    // expected -7.
    jlong got_offset = -7;
    jint got_length = -7;
    if (c.offsets > 0) env()->GetLongArrayRegion(offsets, 0, 1, &got_offset);
    if (c.lengths > 0) env()->GetIntArrayRegion(lengths, 0, 1, &got_length);
    EXPECT_EQ(got_offset, c.want_offset);
    EXPECT_EQ(got_length, c.want_length);
    env()->PopLocalFrame(nullptr);
  }
}

// Checks the preview's size query and decode from buffer and file against the C entry points, then
// the answers to null paths.
TEST_F(DngBinding, PreviewSizeAndDecodeFollowTheEntryPoints) {
  TiffFile f = zv::test::picture_dng();
  TempFile file(f.bytes);
  const int length = static_cast<int>(f.bytes.size());
  jbyteArray data = byte_array(f.bytes);
  unsigned w = 0, h = 0;
  // This result may be a failure; the test does not demand a preview but that the binding gives
  // the same answer.
  const int want_size = parseDNGPreviewImageBuffer(chars(f.bytes), static_cast<unsigned>(length), &w, &h);
  std::vector<uint8_t> want(6 * 5 * 4);
  ASSERT_EQ(decodeDNGPreviewImageBuffer(chars(f.bytes), static_cast<unsigned>(length), want.data(), 6, 5), 1);
  const std::string size_sig = std::string("([BI") + kInfoSig + ")I";
  const std::string file_size_sig = std::string("(Ljava/lang/String;") + kInfoSig + ")I";
  for (bool from_file : {false, true}) {
    SCOPED_TRACE(from_file ? "file" : "buffer");
    jobject info = new_object(kInfoClass);
    // 6 x 5 serves twice: as the values a failed size query must leave in place, and then as the
    // target size for the decode.
    set_int(info, "width", 6);
    set_int(info, "height", 5);
    const int r = from_file ? call_int(env(), "parseDNGPreviewFileJNI", file_size_sig, java_string(file.path), info)
                            : call_int(env(), "parseDNGPreviewImageBufferJNI", size_sig, data, length, info);
    EXPECT_EQ(r, want_size);
    // No preview: the size query fails and the fields stay as they were.
    EXPECT_EQ(get_int(info, "width"), want_size >= 0 ? static_cast<int>(w) : 6);
    jobject bitmap = new_bitmap(6, 5);
    const int d = from_file ? call_int(env(), "DecodeDNGPreviewFileJNI",
                                       std::string("(Ljava/lang/String;") + kBitmapSig + kInfoSig + ")I",
                                       java_string(file.path), bitmap, info)
                            : call_int(env(), "DecodeDNGPreviewImageBufferJNI",
                                       std::string("([B") + kBitmapSig + "I" + kInfoSig + ")I", data, bitmap,
                                       length, info);
    EXPECT_EQ(d, 1);
    EXPECT_EQ(first_difference(pixels_of(bitmap), want, 6), "");
  }
  // Null paths give 0 before anything else.
  jobject bitmap = new_bitmap(6, 5);
  // The info object is null too, and the answer is still 0, so the path is looked at first.
  EXPECT_EQ(call_int(env(), "parseDNGPreviewFileJNI", file_size_sig, nullptr, nullptr), 0);
  EXPECT_EQ(call_int(env(), "DecodeDNGPreviewFileJNI",
                     std::string("(Ljava/lang/String;") + kBitmapSig + kInfoSig + ")I", nullptr, bitmap, nullptr),
            0);
}

// Goes through Java directly and not through call_int, because the method returns a float.
float psnr(jobject a, jobject b, int w, int h) {
  jmethodID m = env()->GetStaticMethodID(binding(), "Psnr",
                                         "(Landroid/graphics/Bitmap;Landroid/graphics/Bitmap;II)F");
  const float r = env()->CallStaticFloatMethod(binding(), m, a, b, w, h);
  EXPECT_EQ(take_exception(), "");
  return r;
}

// Changes one byte of each pixel by 1 and compares the result with the formula worked out by hand,
// then goes through pairs and sizes that must give 0.
TEST_F(DngBinding, PsnrOfTheRgbBytes) {
  constexpr int w = 7, h = 5;
  std::vector<uint8_t> base(w * h * 4);
  // The remainder keeps each byte at 249 or below, so adding 1 gives at most 250 and cannot wrap
  // to 0, which would be a far larger error.
  for (size_t i = 0; i < base.size(); ++i) base[i] = static_cast<uint8_t>(i * 13 % 250);
  jobject a = new_bitmap(w, h);
  put_pixels(a, base);
  // One colour off by 1 in every pixel makes a mean square error of 1/3 over the three colours, so
  // the value is 10 * log10(255 * 255 * 3), about 52.9. Alpha is not part of the mean, and
  // identical pictures give 100 in place of infinity.
  struct Case {
    const char* name;
    int channel;  // byte changed by +1 in every pixel; -1 none
    float want;
  } cases[] = {
      {"identical", -1, 100.0f},
      {"red off by one", 0, static_cast<float>(10.0 * std::log10(65025.0 * 3))},
      {"blue off by one", 2, static_cast<float>(10.0 * std::log10(65025.0 * 3))},
      {"alpha ignored", 3, 100.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> px = base;
    // Starts at the channel's byte and steps by four, so the same channel changes in each pixel.
    if (c.channel >= 0)
      for (size_t i = static_cast<size_t>(c.channel); i < px.size(); i += 4) ++px[i];
    jobject b = new_bitmap(w, h);
    put_pixels(b, px);
    EXPECT_NEAR(psnr(a, b, w, h), c.want, 1e-4);
    env()->DeleteLocalRef(b);
  }
  // The same bitmap on both sides must work too, and here no tolerance is allowed.
  EXPECT_NEAR(psnr(a, a, w, h), 100.0f, 0);
  EXPECT_NEAR(10.0 * std::log10(65025.0 * 3), 52.9, 0.05);
  // Refusals: 0 and both bitmaps unlocked.
  jobject narrow = new_bitmap(w, h - 1);
  jobject rgb565 = new_bitmap(w, h, 3);
  jobject recycled = new_bitmap(w, h);
  call_bitmap(recycled, "recycle", "()V");
  EXPECT_EQ(psnr(a, narrow, w, h), 0.0f);
  // The short bitmap is tried on each side, so both arguments have to be checked against the 7 x 5
  // size.
  EXPECT_EQ(psnr(narrow, a, w, h), 0.0f);
  EXPECT_EQ(psnr(a, rgb565, w, h), 0.0f);
  EXPECT_EQ(psnr(a, recycled, w, h), 0.0f);
  EXPECT_EQ(psnr(a, nullptr, w, h), 0.0f);
  EXPECT_EQ(psnr(a, a, 0, h), 0.0f);
  // The product -7 * -5 is +35, so the sides have to be checked for their sign one by one.
  EXPECT_EQ(psnr(a, a, -w, -h), 0.0f);
}

}  // namespace
}  // namespace zv::jnitest
