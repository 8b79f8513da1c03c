// Android support of the JNI bindings: platform version, Bitmap creation,
// reshape and recycle through Java, file size, and the exported markers.
#include <cstdlib>

#include "api/api_internal.h"
#include "frame/dec_info.h"
#include "platform/android_log.h"
#include "platform/system_properties.h"
#include "zorvi/zorvi_android.h"

namespace {

// Bridges native code to android.graphics.Bitmap through JNI and answers small queries about the
// platform, files and pixel formats. Nothing is kept between calls: classes and method IDs are
// looked up afresh each time, and local references made here are released except the bitmap handed
// back. Errors take two routes: a failed class or method lookup is cleared and shows only as a
// null, zero or logged result, while an exception thrown by the Java method itself stays pending,
// so callers must check for one before making further JNI calls.
constexpr char kTag[] = "ZvBitmapDecoder";

constexpr char kConfigClass[] = "android/graphics/Bitmap$Config";
constexpr char kValueOfSignature[] = "(Ljava/lang/String;)Landroid/graphics/Bitmap$Config;";

// The zero-filled buffer makes a missing property read as an empty string, hence 0. atoi stops at
// the first character that is not a digit, so "8.1.0" gives 8 and a release named by a letter
// gives 0.
int property_number(const char* name) {
  char value[PROP_VALUE_MAX + 1] = {};
  __system_property_get(name, value);
  return std::atoi(value);
}

// Null marks an unsupported code; createBitmap and reconfigure then stop without creating or
// changing a bitmap.
const char* config_name(int config) {
  switch (config) {
    case 3: return "RGB_565";
    case 5: return "ARGB_8888";
    default: return nullptr;
  }
}

// A failed class or member lookup leaves an exception pending that would make
// every later JNI call undefined: it is cleared, the lookup simply fails.
bool lookup_failed(JNIEnv* env, const void* found) {
  if (found != nullptr) return false;
  if (env->ExceptionCheck()) env->ExceptionClear();
  return true;
}

// Bitmap$Config.valueOf(name): a local reference, or null.
jobject config_object(JNIEnv* env, const char* name) {
  jclass config_class = env->FindClass(kConfigClass);
  if (lookup_failed(env, config_class)) return nullptr;
  jmethodID value_of = env->GetStaticMethodID(config_class, "valueOf", kValueOfSignature);
  jobject config = nullptr;
  if (!lookup_failed(env, value_of)) {
    jstring text = env->NewStringUTF(name);
    if (text != nullptr) {
      config = env->CallStaticObjectMethod(config_class, value_of, text);
      // Deleting local references is among the few JNI calls allowed while an exception is
      // pending, so the cleanup below may still run.
      if (env->ExceptionCheck()) config = nullptr;  // left pending for the caller
      env->DeleteLocalRef(text);
    }
  }
  env->DeleteLocalRef(config_class);
  return config;
}

}  // namespace

extern "C" {

ZV_API int android_sdk_version(void) { return property_number("ro.build.version.sdk"); }

ZV_API int android_version(void) { return property_number("ro.build.version.release"); }

ZV_API jobject createBitmap(JNIEnv* env, int width, int height, int config,
                            jobject color_space) {
  const char* name = config_name(config);
  if (env == nullptr || name == nullptr) return nullptr;
  jclass bitmap_class = env->FindClass("android/graphics/Bitmap");
  if (lookup_failed(env, bitmap_class)) return nullptr;
  // The colour space picks the overload, and the call further down must repeat the same test: the
  // longer signature takes two more arguments, hasAlpha and the colour space. Where the platform
  // lacks that overload the lookup fails and the result is null with no exception pending.
  jmethodID create =
      color_space == nullptr
          ? env->GetStaticMethodID(bitmap_class, "createBitmap",
                                   "(IILandroid/graphics/Bitmap$Config;)Landroid/graphics/Bitmap;")
          : env->GetStaticMethodID(bitmap_class, "createBitmap",
                                   "(IILandroid/graphics/Bitmap$Config;ZLandroid/graphics/"
                                   "ColorSpace;)Landroid/graphics/Bitmap;");
  jobject bitmap = nullptr;
  if (!lookup_failed(env, create)) {
    jobject config_value = config_object(env, name);
    if (config_value != nullptr) {
      bitmap = color_space == nullptr
                   ? env->CallStaticObjectMethod(bitmap_class, create, width, height, config_value)
                   : env->CallStaticObjectMethod(bitmap_class, create, width, height,
                                                 config_value, JNI_TRUE, color_space);
      // Java's own exception stays pending for the caller.
      if (env->ExceptionCheck() && bitmap != nullptr) {
        env->DeleteLocalRef(bitmap);
        bitmap = nullptr;
      }
      env->DeleteLocalRef(config_value);
    }
  }
  env->DeleteLocalRef(bitmap_class);
  return bitmap;
}

ZV_API void reconfigure(JNIEnv* env, jobject bitmap, int width, int height, int config) {
  if (env == nullptr) return;
  jclass bitmap_class = bitmap != nullptr ? env->GetObjectClass(bitmap) : nullptr;
  jmethodID method =
      bitmap_class != nullptr
          ? env->GetMethodID(bitmap_class, "reconfigure", "(IILandroid/graphics/Bitmap$Config;)V")
          : nullptr;
  // The class reference can go before the method is used, because the bitmap keeps its class
  // loaded and the ID therefore stays valid. A null bitmap leaves the method null and takes the
  // logged error path.
  if (bitmap_class != nullptr) env->DeleteLocalRef(bitmap_class);
  if (lookup_failed(env, method)) {
    ZV_LOGE(kTag, "error reconfigure!");
    return;
  }
  const char* name = config_name(config);
  if (name == nullptr) return;
  jobject config_value = config_object(env, name);
  if (config_value == nullptr) return;
  env->CallVoidMethod(bitmap, method, width, height, config_value);
  env->ExceptionCheck();  // Java's own exception stays pending for the caller
  env->DeleteLocalRef(config_value);
}

// Returns 1 once the Java method has been called, even if it threw; 0 means that no call was made.
ZV_API int recycleBitmap(JNIEnv* env, jobject bitmap) {
  if (env == nullptr) return 0;
  jclass bitmap_class = bitmap != nullptr ? env->GetObjectClass(bitmap) : nullptr;
  jmethodID method =
      bitmap_class != nullptr ? env->GetMethodID(bitmap_class, "recycle", "()V") : nullptr;
  if (bitmap_class != nullptr) env->DeleteLocalRef(bitmap_class);
  if (lookup_failed(env, method)) {
    ZV_LOGE(kTag, "error recycling!");
    return 0;
  }
  env->CallVoidMethod(bitmap, method);
  env->ExceptionCheck();  // Java's own exception stays pending for the caller
  return 1;
}

ZV_API int getFileSize(const char* path) {
  return zv::api::measure_file(path, ANDROID_LOG_ERROR, kTag);
}

// The 4:2:0 formats 2, 18 and 19 really take 1.5 bytes per pixel and are rounded up to 2: a 4 x 4
// image needs 24 bytes but is counted as 32. A null record gives 0.
ZV_API int getBytePerPixel(DecInfo* record) {
  if (record == nullptr) return 0;
  switch (record->output_format) {
    case 0:
    case 2:
    case 18:
    case 19:
      return 2;
    default:
      return 4;
  }
}

// The version text goes only to the log; the return value is the result of the second log call,
// not a version number.
ZV_API int zorvi_zjpeg_get_version(void) {
  ZV_LOGI("ZvBitmapFactory", "Build Date\t : %s %s\n", "Jul 15 2020", "16:10:28");
  return ZV_LOGI("ZvBitmapFactory", "Version\t : %s %s %s %s\n", "3", "73", "31", "39983");
}

ZV_API void ZJPEG_Date_20190114(void) {}

}  // extern "C"
