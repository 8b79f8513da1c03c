// Bitmap pixel access from native code. On Android this is
// <android/bitmap.h> (libjnigraphics); on hosts a stand-in works over the
// test JVM's android.graphics.Bitmap stand-in: its fields mWidth, mHeight,
// mConfig (a Bitmap$Config with nativeInt), mBuffer (a direct ByteBuffer,
// rows of width x bytes-per-pixel), mLockCount and mRecycled.
#ifndef ZORVI_PLATFORM_JNIGRAPHICS_H_
#define ZORVI_PLATFORM_JNIGRAPHICS_H_

#include <jni.h>

#if defined(__ANDROID__)
#include <android/bitmap.h>
#else

#include <stdint.h>

enum {
  ANDROID_BITMAP_RESULT_SUCCESS = 0,
  ANDROID_BITMAP_RESULT_BAD_PARAMETER = -1,
  ANDROID_BITMAP_RESULT_JNI_EXCEPTION = -2,
  ANDROID_BITMAP_RESULT_ALLOCATION_FAILED = -3,
};

enum AndroidBitmapFormat {
  ANDROID_BITMAP_FORMAT_NONE = 0,
  ANDROID_BITMAP_FORMAT_RGBA_8888 = 1,
  ANDROID_BITMAP_FORMAT_RGB_565 = 4,
  ANDROID_BITMAP_FORMAT_RGBA_4444 = 7,
  ANDROID_BITMAP_FORMAT_A_8 = 8,
  ANDROID_BITMAP_FORMAT_RGBA_F16 = 9,
};

typedef struct {
  uint32_t width;
  uint32_t height;
  uint32_t stride;  // bytes per row
  int32_t format;   // AndroidBitmapFormat
  uint32_t flags;
} AndroidBitmapInfo;

// 0 on success; -1 for a null environment, bitmap or output, a recycled
// bitmap or an object that is not a stand-in bitmap. Lock and unlock count
// in the bitmap's mLockCount; unlocking an unlocked bitmap is refused.
extern "C" int AndroidBitmap_getInfo(JNIEnv* env, jobject bitmap, AndroidBitmapInfo* info);
extern "C" int AndroidBitmap_lockPixels(JNIEnv* env, jobject bitmap, void** pixels);
extern "C" int AndroidBitmap_unlockPixels(JNIEnv* env, jobject bitmap);

#endif  // __ANDROID__

#endif  // ZORVI_PLATFORM_JNIGRAPHICS_H_
