#include "jni/jni_text.h"

#include <cstdint>

#include "frame/os_wrappers.h"

namespace zv::jni {
namespace {

constexpr jchar kReplacement = 0xFFFD;

// Length of the well-formed UTF-8 sequence at p (of n bytes left), and its
// code point; 0 when the lead byte does not start one.
size_t utf8_sequence(const uint8_t* p, size_t n, uint32_t* cp) {
  const uint8_t b0 = p[0];
  if (b0 < 0x80) {
    *cp = b0;
    return 1;
  }
  size_t len;
  uint32_t min, v;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2, min = 0x80, v = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3, min = 0x800, v = b0 & 0x0F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4, min = 0x10000, v = b0 & 0x07;
  } else {
    return 0;
  }
  if (n < len) return 0;
  for (size_t i = 1; i < len; ++i) {
    if ((p[i] & 0xC0) != 0x80) return 0;
    v = (v << 6) | (p[i] & 0x3F);
  }
  // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
  if (v < min || (v >= 0xD800 && v <= 0xDFFF) || v > 0x10FFFF) return 0;
  *cp = v;
  return len;
}

}  // namespace

jstring new_string_from_bytes(JNIEnv* env, const char* bytes, size_t capacity) {
  const auto* p = reinterpret_cast<const uint8_t*>(bytes);
  size_t n = 0;
  while (n < capacity && p[n] != 0) ++n;
  // At most one UTF-16 unit per byte: a 4-byte sequence gives 2 units.
  auto* units = static_cast<jchar*>(ZORVIKIVO_OsMalloc(n > 0 ? n * sizeof(jchar) : 1));
  if (units == nullptr) return nullptr;
  size_t count = 0;
  for (size_t i = 0; i < n;) {
    uint32_t cp = 0;
    const size_t len = utf8_sequence(p + i, n - i, &cp);
    if (len == 0) {
      units[count++] = kReplacement;
      ++i;
      continue;
    }
    if (cp >= 0x10000) {
      cp -= 0x10000;
      units[count++] = static_cast<jchar>(0xD800 + (cp >> 10));
      units[count++] = static_cast<jchar>(0xDC00 + (cp & 0x3FF));
    } else {
      units[count++] = static_cast<jchar>(cp);
    }
    i += len;
  }
  jstring s = env->NewString(units, static_cast<jsize>(count));
  ZORVIKIVO_OsFree(units);
  if (env->ExceptionCheck()) {
    env->ExceptionClear();
    if (s != nullptr) env->DeleteLocalRef(s);
    return nullptr;
  }
  return s;
}

}  // namespace zv::jni
