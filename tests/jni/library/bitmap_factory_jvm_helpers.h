// Helpers of the bitmap factory tests through the JVM: option objects, calls
// of the factory's static natives, bitmaps, direct buffers and fixtures.
#ifndef ZORVI_TESTS_JNI_LIBRARY_BITMAP_FACTORY_JVM_HELPERS_H_
#define ZORVI_TESTS_JNI_LIBRARY_BITMAP_FACTORY_JVM_HELPERS_H_

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/api/api_fixtures.h"
#include "tests/jni/harness/jvm_harness.h"

namespace zv::jnitest {

using zv::test::Bytes;

// Lets decoder tests drive a Java bitmap factory from C++ over JNI. A test fills an options
// object, passes it with byte arrays or direct buffers to a static native through the call
// templates, then reads results back from the option fields, the returned bitmap or the log lines.
// The JNI environment comes from env() on each use, and exceptions raised by the natives stay
// pending for the test. The fixture classes steer the code under test through process-wide
// environment variables, so they must be alive before the call that reads them.
constexpr char kFactory[] = "com/zorvisoft/images/ZorviBitmapFactory";
constexpr char kOptions[] = "com/zorvisoft/images/ZvBitmapFactory$Options";
#define ZV_OPTIONS_SIG "Lcom/zorvisoft/images/ZvBitmapFactory$Options;"
#define ZV_BITMAP_SIG "Landroid/graphics/Bitmap;"

// Option values a test sets; every field is written.
struct Opts {
  // These defaults are what options() writes when called without arguments, so a test states just
  // the values it changes.
  int config = 7;
  int sample = 1;
  int width = 0;
  int height = 0;
  int decode_option = 0;
  int orientation = 0;
  bool bounds = false;
  bool premultiplied = true;
};

inline jclass factory() { return find_class(kFactory); }

// A field of an option object by name, whatever its class (null id: absent).
inline jfieldID field_of(jobject object, const char* name, const char* sig) {
  JNIEnv* e = env();
  jclass c = e->GetObjectClass(object);
  jfieldID id = e->GetFieldID(c, name, sig);
  // A failed GetFieldID leaves NoSuchFieldError pending, and most JNI calls are illegal until it
  // is cleared. The setters then skip the absent field silently.
  if (id == nullptr) e->ExceptionClear();
  e->DeleteLocalRef(c);
  return id;
}

inline void set_int(jobject o, const char* name, jint v) {
  if (jfieldID id = field_of(o, name, "I")) env()->SetIntField(o, id, v);
}
inline void set_bool(jobject o, const char* name, bool v) {
  if (jfieldID id = field_of(o, name, "Z")) env()->SetBooleanField(o, id, v ? JNI_TRUE : JNI_FALSE);
}
inline void set_long(jobject o, const char* name, jlong v) {
  if (jfieldID id = field_of(o, name, "J")) env()->SetLongField(o, id, v);
}
inline jint get_int(jobject o, const char* name) {
  jfieldID id = field_of(o, name, "I");
  // -12345 marks an absent field, so a comparison with an expected value fails visibly instead of
  // matching a plausible 0.
  return id != nullptr ? env()->GetIntField(o, id) : -12345;
}
inline jlong get_long(jobject o, const char* name) {
  jfieldID id = field_of(o, name, "J");
  return id != nullptr ? env()->GetLongField(o, id) : -12345;
}
// Three outcomes stay distinct: "<no field>" for an absent field, an empty string for a Java null,
// otherwise the text, copied before the JNI characters are released.
inline std::string mime_of(jobject o) {
  jfieldID id = field_of(o, "outMimeType", "Ljava/lang/String;");
  if (id == nullptr) return "<no field>";
  auto s = static_cast<jstring>(env()->GetObjectField(o, id));
  if (s == nullptr) return "";
  const char* chars = env()->GetStringUTFChars(s, nullptr);
  std::string out(chars);
  env()->ReleaseStringUTFChars(s, chars);
  env()->DeleteLocalRef(s);
  return out;
}

inline void fill_options(jobject o, const Opts& v) {
  set_int(o, "inPreferredConfig", v.config);
  set_int(o, "inSampleSize", v.sample);
  set_int(o, "mWidth", v.width);
  set_int(o, "mHeight", v.height);
  set_int(o, "inDecodeFromOption", v.decode_option);
  set_int(o, "orientation", v.orientation);
  set_bool(o, "inJustDecodeBounds", v.bounds);
  set_bool(o, "inPremultiplied", v.premultiplied);
}

inline jobject options(const Opts& v = {}) {
  JNIEnv* e = env();
  jclass c = find_class(kOptions);
  jobject o = e->NewObject(c, e->GetMethodID(c, "<init>", "()V"));
  e->DeleteLocalRef(c);
  fill_options(o, v);
  return o;
}

inline jbyteArray byte_array(const Bytes& bytes) {
  jbyteArray a = env()->NewByteArray(static_cast<jsize>(bytes.size()));
  env()->SetByteArrayRegion(a, 0, static_cast<jsize>(bytes.size()),
                            reinterpret_cast<const jbyte*>(bytes.data()));
  return a;
}

// The text passes as a C string, so it ends at the first NUL and must be modified UTF-8.
inline jstring jstr(const std::string& s) { return env()->NewStringUTF(s.c_str()); }

// Calls of the factory's static natives, checked for a pending exception.
template <typename... A>
jobject call_object(const char* name, const char* sig, A... args) {
  JNIEnv* e = env();
  jclass c = factory();
  // Arguments go through C varargs, so nothing checks them against sig. A "J" parameter needs a
  // real jlong: a plain 0 is passed as an int and may be read back with the wrong width. The
  // result means nothing while an exception is pending.
  jobject r = e->CallStaticObjectMethod(c, e->GetStaticMethodID(c, name, sig), args...);
  e->ExceptionCheck();  // left for the test to take
  e->DeleteLocalRef(c);
  return r;
}
template <typename... A>
jint call_int(const char* name, const char* sig, A... args) {
  JNIEnv* e = env();
  jclass c = factory();
  jint r = e->CallStaticIntMethod(c, e->GetStaticMethodID(c, name, sig), args...);
  e->ExceptionCheck();  // left for the test to take
  e->DeleteLocalRef(c);
  return r;
}

inline int bitmap_int(jobject bitmap, const char* method) {
  JNIEnv* e = env();
  jclass c = e->GetObjectClass(bitmap);
  const int v = e->CallIntMethod(bitmap, e->GetMethodID(c, method, "()I"));
  e->ExceptionCheck();
  e->DeleteLocalRef(c);
  return v;
}
inline bool bitmap_bool(jobject bitmap, const char* method) {
  JNIEnv* e = env();
  jclass c = e->GetObjectClass(bitmap);
  const bool v = e->CallBooleanMethod(bitmap, e->GetMethodID(c, method, "()Z")) == JNI_TRUE;
  e->ExceptionCheck();
  e->DeleteLocalRef(c);
  return v;
}

inline Bytes bitmap_bytes(jobject bitmap) {
  JNIEnv* e = env();
  jclass c = e->GetObjectClass(bitmap);
  // The platform Bitmap has no pixelBytes(), so this works only with a test class that provides
  // it. The array is copied out, so later pixel changes don't reach the returned bytes.
  auto bytes =
      static_cast<jbyteArray>(e->CallObjectMethod(bitmap, e->GetMethodID(c, "pixelBytes", "()[B")));
  e->ExceptionCheck();
  Bytes out(static_cast<size_t>(e->GetArrayLength(bytes)));
  e->GetByteArrayRegion(bytes, 0, static_cast<jsize>(out.size()),
                        reinterpret_cast<jbyte*>(out.data()));
  e->DeleteLocalRef(bytes);
  e->DeleteLocalRef(c);
  return out;
}

// A new stand-in bitmap of the configuration's native number (3 or 5).
inline jobject new_bitmap(int width, int height, int native_config) {
  JNIEnv* e = env();
  jclass config_class = find_class("android/graphics/Bitmap$Config");
  jobject config = e->CallStaticObjectMethod(
      config_class,
      e->GetStaticMethodID(config_class, "valueOf",
                           "(Ljava/lang/String;)Landroid/graphics/Bitmap$Config;"),
      jstr(native_config == 3 ? "RGB_565" : "ARGB_8888"));
  e->ExceptionCheck();
  jclass b = find_class("android/graphics/Bitmap");
  jobject bitmap = e->CallStaticObjectMethod(
      b,
      e->GetStaticMethodID(b, "createBitmap", "(IILandroid/graphics/Bitmap$Config;)" ZV_BITMAP_SIG),
      width, height, config);
  e->ExceptionCheck();
  return bitmap;
}

// A direct buffer over caller memory with a guard zone after its capacity.
class DirectBuffer {
 public:
  // The whole block starts as guard bytes. With capacity 16 it holds 80 bytes: Java sees indices 0
  // to 15, and 16 to 79 reveal an overrun. Java memory access aliases bytes_, so this object must
  // outlive any use of the buffer and bytes_ must not be resized.
  explicit DirectBuffer(size_t capacity)
      : bytes_(capacity + kGuard, kGuardByte), capacity_(capacity) {
    buffer_ = env()->NewDirectByteBuffer(bytes_.data(), static_cast<jlong>(capacity));
  }
  jobject get() const { return buffer_; }
  // Capacity bytes that nobody wrote still read as 0xA5.
  Bytes contents() const {
    return Bytes(bytes_.begin(), bytes_.begin() + static_cast<long>(capacity_));
  }
  bool guard_intact() const {
    for (size_t i = capacity_; i < bytes_.size(); ++i) {
      if (bytes_[i] != kGuardByte) return false;
    }
    return true;
  }

 private:
  static constexpr size_t kGuard = 64;
  static constexpr uint8_t kGuardByte = 0xA5;
  Bytes bytes_;
  size_t capacity_;
  jobject buffer_;
};

// Points the host property stand-in at a table file while alive.
class SdkLevel {
 public:
  explicit SdkLevel(int level) {
    path_ = dir_.write("build.prop", text("ro.build.version.sdk=" + std::to_string(level) + "\n"));
    setenv("ZORVI_SYSTEM_PROPERTIES", path_.c_str(), 1);
  }
  // The variable is removed, not restored to an earlier value, so instances must not overlap. This
  // body runs before dir_ is destroyed, so the variable is gone before its directory object.
  ~SdkLevel() { unsetenv("ZORVI_SYSTEM_PROPERTIES"); }

 private:
  static Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }
  zv::test::TempDir dir_;
  std::string path_;
};

// A meminfo file of the given free memory while alive.
class FreeMemory {
 public:
  explicit FreeMemory(long kb) {
    const std::string s =
        "MemTotal: 9999999 kB\nMemFree: 1 kB\nMemAvailable: " + std::to_string(kb) +
        " kB\nBuffers: 1 kB\nCached: 0 kB\n";
    path_ = dir_.write("meminfo", Bytes(s.begin(), s.end()));
    setenv("ZORVI_MEMINFO", path_.c_str(), 1);
  }
  ~FreeMemory() { unsetenv("ZORVI_MEMINFO"); }

 private:
  zv::test::TempDir dir_;
  std::string path_;
};

inline bool logged(const std::vector<LogLine>& lines, const std::string& text) {
  for (const LogLine& l : lines) {
    // Priority, tag and whole text must match exactly; a substring is not enough.
    if (l.priority == 'E' && l.tag == "ZvBitmapDecoder" && l.text == text) return true;
  }
  return false;
}
inline std::string dump(const std::vector<LogLine>& lines) {
  std::string s;
  for (const LogLine& l : lines)
    s += std::string(1, l.priority) + " " + l.tag + ": " + l.text + "\n";
  return s;
}

// The JPEG with its SOF0 size replaced: probes as width x height without
// holding that many pixels (enough for the platform hand-off).
inline Bytes with_frame_size(Bytes jpeg, int width, int height) {
  // The scan starts after the two-byte SOI marker, and the bound keeps i + 8 inside the data.
  for (size_t i = 2; i + 8 < jpeg.size(); ++i) {
    if (jpeg[i] == 0xFF && (jpeg[i + 1] == 0xC0 || jpeg[i + 1] == 0xC2)) {
      // After the marker come two length bytes and one precision byte, then height and width, high
      // byte first. A height of 5000 is 0x1388, stored as 0x13, 0x88. Sizes above 65535 lose their
      // upper bits. Progressive frames (0xC2) are patched too, and without a match the data
      // returns unchanged.
      jpeg[i + 5] = static_cast<uint8_t>(height >> 8);
      jpeg[i + 6] = static_cast<uint8_t>(height);
      jpeg[i + 7] = static_cast<uint8_t>(width >> 8);
      jpeg[i + 8] = static_cast<uint8_t>(width);
      break;
    }
  }
  return jpeg;
}

}  // namespace zv::jnitest

#endif  // ZORVI_TESTS_JNI_LIBRARY_BITMAP_FACTORY_JVM_HELPERS_H_
