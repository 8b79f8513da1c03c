// Java strings from raw bytes of files (camera makes, Exif text): the bytes
// are read as UTF-8, every byte that does not start a well-formed sequence
// becomes U+FFFD, and the string is made from UTF-16, so that no byte
// sequence reaches NewStringUTF's modified UTF-8.
#ifndef ZORVI_JNI_JNI_TEXT_H_
#define ZORVI_JNI_JNI_TEXT_H_

#include <jni.h>

#include <cstddef>

namespace zv::jni {

// A new local reference to the string of the bytes before the first zero
// (at most `capacity` bytes); null when Java cannot make it (its
// exception is cleared).
jstring new_string_from_bytes(JNIEnv* env, const char* bytes, size_t capacity);

}  // namespace zv::jni

#endif  // ZORVI_JNI_JNI_TEXT_H_
