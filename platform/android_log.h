// Android log. On Android this is <android/log.h>; elsewhere our own writer
// prints logcat-style lines to stderr, and tests can capture what is logged.
#ifndef ZORVI_PLATFORM_ANDROID_LOG_H_
#define ZORVI_PLATFORM_ANDROID_LOG_H_

#if defined(__ANDROID__)
#include <android/log.h>
#else

enum {
  ANDROID_LOG_UNKNOWN = 0,
  ANDROID_LOG_DEFAULT,
  ANDROID_LOG_VERBOSE,
  ANDROID_LOG_DEBUG,
  ANDROID_LOG_INFO,
  ANDROID_LOG_WARN,
  ANDROID_LOG_ERROR,
  ANDROID_LOG_FATAL,
  ANDROID_LOG_SILENT,
};

extern "C" int __android_log_print(int prio, const char* tag, const char* fmt, ...)
    __attribute__((format(printf, 3, 4)));

#endif  // __ANDROID__

// Codec failure sites log at information priority; JNI failures at error.
#define ZV_LOGI(tag, ...) __android_log_print(ANDROID_LOG_INFO, tag, __VA_ARGS__)
#define ZV_LOGE(tag, ...) __android_log_print(ANDROID_LOG_ERROR, tag, __VA_ARGS__)

#endif  // ZORVI_PLATFORM_ANDROID_LOG_H_
