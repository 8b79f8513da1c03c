// Host stand-in of libjnigraphics over the test JVM's Bitmap stand-in.
#if defined(ZV_WITH_JNI) && !defined(__ANDROID__)

#include "platform/jnigraphics.h"

namespace {

// Filled afresh by lookup on each call; nothing is cached between calls.
struct BitmapFields {
  jfieldID width;
  jfieldID height;
  jfieldID row_bytes;
  jfieldID config;
  jfieldID buffer;
  jfieldID lock_count;
  jfieldID recycled;
  jfieldID native_int;  // of Bitmap$Config
};

// Looks the fields up on the bitmap's class; false (nothing pending) when the
// object is not a stand-in bitmap.
bool lookup(JNIEnv* env, jobject bitmap, BitmapFields* f) {
  jclass bitmap_class = env->FindClass("android/graphics/Bitmap");
  jclass config_class = env->FindClass("android/graphics/Bitmap$Config");
  bool ok = bitmap_class != nullptr && config_class != nullptr &&
            env->IsInstanceOf(bitmap, bitmap_class);
  if (ok) {
    // Each lookup runs only if the one before succeeded, because a failed GetFieldID leaves an
    // exception pending and JNI forbids further lookups then. A non-null last id therefore proves
    // that all eight were found.
    f->width = env->GetFieldID(bitmap_class, "mWidth", "I");
    f->height = f->width ? env->GetFieldID(bitmap_class, "mHeight", "I") : nullptr;
    f->row_bytes = f->height ? env->GetFieldID(bitmap_class, "mRowBytes", "I") : nullptr;
    f->config = f->row_bytes
                    ? env->GetFieldID(bitmap_class, "mConfig", "Landroid/graphics/Bitmap$Config;")
                    : nullptr;
    f->buffer = f->config ? env->GetFieldID(bitmap_class, "mBuffer", "Ljava/nio/ByteBuffer;")
                          : nullptr;
    f->lock_count = f->buffer ? env->GetFieldID(bitmap_class, "mLockCount", "I") : nullptr;
    f->recycled = f->lock_count ? env->GetFieldID(bitmap_class, "mRecycled", "Z") : nullptr;
    f->native_int = f->recycled ? env->GetFieldID(config_class, "nativeInt", "I") : nullptr;
    ok = f->native_int != nullptr;
  }
  // A missing class or field is reported by the result alone, so its Java exception is cleared.
  if (env->ExceptionCheck()) env->ExceptionClear();
  if (bitmap_class != nullptr) env->DeleteLocalRef(bitmap_class);
  if (config_class != nullptr) env->DeleteLocalRef(config_class);
  return ok;
}

// The two numberings differ: config 3 becomes format 4, 4 becomes 7, and 5 becomes 1. Unlisted
// configs give NONE.
int32_t format_of(int native_config) {
  switch (native_config) {
    case 1: return ANDROID_BITMAP_FORMAT_A_8;
    case 3: return ANDROID_BITMAP_FORMAT_RGB_565;
    case 4: return ANDROID_BITMAP_FORMAT_RGBA_4444;
    case 5: return ANDROID_BITMAP_FORMAT_RGBA_8888;
    case 6: return ANDROID_BITMAP_FORMAT_RGBA_F16;
    default: return ANDROID_BITMAP_FORMAT_NONE;
  }
}

}  // namespace

extern "C" int AndroidBitmap_getInfo(JNIEnv* env, jobject bitmap, AndroidBitmapInfo* info) {
  BitmapFields f;
  // The order matters: the null checks guard lookup, and lookup fills f before f.recycled is read.
  if (env == nullptr || bitmap == nullptr || info == nullptr || !lookup(env, bitmap, &f) ||
      env->GetBooleanField(bitmap, f.recycled)) {
    return ANDROID_BITMAP_RESULT_BAD_PARAMETER;
  }
  jobject config = env->GetObjectField(bitmap, f.config);
  info->width = static_cast<uint32_t>(env->GetIntField(bitmap, f.width));
  info->height = static_cast<uint32_t>(env->GetIntField(bitmap, f.height));
  // Taken from the bitmap, not computed from the width, so rows may carry padding.
  info->stride = static_cast<uint32_t>(env->GetIntField(bitmap, f.row_bytes));
  info->format = config != nullptr ? format_of(env->GetIntField(config, f.native_int))
                                   : ANDROID_BITMAP_FORMAT_NONE;
  info->flags = 0;
  if (config != nullptr) env->DeleteLocalRef(config);
  return ANDROID_BITMAP_RESULT_SUCCESS;
}

extern "C" int AndroidBitmap_lockPixels(JNIEnv* env, jobject bitmap, void** pixels) {
  BitmapFields f;
  if (env == nullptr || bitmap == nullptr || !lookup(env, bitmap, &f) ||
      env->GetBooleanField(bitmap, f.recycled)) {
    return ANDROID_BITMAP_RESULT_BAD_PARAMETER;
  }
  jobject buffer = env->GetObjectField(bitmap, f.buffer);
  // Null for a buffer that is not direct; the call then fails with the lock count unchanged.
  void* address = buffer != nullptr ? env->GetDirectBufferAddress(buffer) : nullptr;
  // Only the local reference goes; the bitmap's own field still keeps the buffer, and so the
  // address, alive.
  if (buffer != nullptr) env->DeleteLocalRef(buffer);
  if (address == nullptr) return ANDROID_BITMAP_RESULT_JNI_EXCEPTION;
  // Counted once the address is known. A null pixels still takes the lock, so it needs its unlock
  // too.
  env->SetIntField(bitmap, f.lock_count, env->GetIntField(bitmap, f.lock_count) + 1);
  if (pixels != nullptr) *pixels = address;
  return ANDROID_BITMAP_RESULT_SUCCESS;
}

extern "C" int AndroidBitmap_unlockPixels(JNIEnv* env, jobject bitmap) {
  BitmapFields f;
  // The recycled flag is not consulted, so a bitmap recycled while locked can still be unlocked.
  if (env == nullptr || bitmap == nullptr || !lookup(env, bitmap, &f)) {
    return ANDROID_BITMAP_RESULT_BAD_PARAMETER;
  }
  const jint count = env->GetIntField(bitmap, f.lock_count);
  // Keeps the count from going below 0: after two locks, two unlocks succeed and a third is
  // refused.
  if (count < 1) return ANDROID_BITMAP_RESULT_BAD_PARAMETER;
  env->SetIntField(bitmap, f.lock_count, count - 1);
  return ANDROID_BITMAP_RESULT_SUCCESS;
}

#endif  // ZV_WITH_JNI && !__ANDROID__
