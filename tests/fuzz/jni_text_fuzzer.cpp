// Java strings made from file text by the JNI bindings, on hostile bytes,
// through a minimal JNI environment whose NewString keeps the UTF-16 units.
// Invariants: at most one unit per byte, no unpaired surrogate, and the
// units encode back to exactly the input when glibc's iconv takes the input
// as UTF-8, and to something else (longer: every bad byte became U+FFFD)
// when it does not.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#if defined(ZV_WITH_JNI)
#include <iconv.h>

#include "jni/jni_text.h"

namespace {

std::vector<jchar> g_units;

jstring JNICALL keep_units(JNIEnv*, const jchar* units, jsize count) {
  g_units.assign(units, units + count);
  static int token;
  return reinterpret_cast<jstring>(&token);
}
jboolean JNICALL no_exception(JNIEnv*) { return JNI_FALSE; }
void JNICALL nothing(JNIEnv*) {}
void JNICALL drop_ref(JNIEnv*, jobject) {}

JNIEnv* fake_env() {
  static JNINativeInterface_ table = [] {
    JNINativeInterface_ t;
    std::memset(&t, 0, sizeof t);
    t.NewString = keep_units;
    t.ExceptionCheck = no_exception;
    t.ExceptionClear = nothing;
    t.DeleteLocalRef = drop_ref;
    return t;
  }();
  static JNIEnv env{&table};
  return &env;
}

std::string utf8_of(const std::vector<jchar>& units) {
  std::string out;
  for (size_t i = 0; i < units.size(); ++i) {
    uint32_t cp = units[i];
    if (cp >= 0xD800 && cp <= 0xDBFF) {
      if (i + 1 >= units.size() || units[i + 1] < 0xDC00 || units[i + 1] > 0xDFFF) abort();
      cp = 0x10000 + ((cp - 0xD800) << 10) + (units[++i] - 0xDC00);
    } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
      abort();  // a low surrogate without its high half
    }
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out += static_cast<char>(0xE0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (cp >> 18));
      out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }
  return out;
}

bool iconv_takes(const std::string& text) {
  static iconv_t cd = iconv_open("UTF-32LE", "UTF-8");
  if (cd == reinterpret_cast<iconv_t>(-1)) abort();
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  std::vector<char> out(text.size() * 4 + 4);
  char* in = const_cast<char*>(text.data());
  size_t in_left = text.size();
  char* o = out.data();
  size_t out_left = out.size();
  return iconv(cd, &in, &in_left, &o, &out_left) != static_cast<size_t>(-1) && in_left == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;
  // An exact-size copy, so that a read past the capacity is caught.
  char* bytes = static_cast<char*>(std::malloc(size > 0 ? size : 1));
  if (size > 0) std::memcpy(bytes, data, size);
  g_units.clear();
  if (zv::jni::new_string_from_bytes(fake_env(), bytes, size) == nullptr) abort();
  const std::string text(bytes, strnlen(bytes, size));
  std::free(bytes);
  if (g_units.size() > text.size()) abort();
  const std::string back = utf8_of(g_units);
  if (iconv_takes(text) ? back != text : back.size() <= text.size()) abort();
  return 0;
}

#else

extern "C" int LLVMFuzzerTestOneInput(const uint8_t*, size_t) { return 0; }

#endif
