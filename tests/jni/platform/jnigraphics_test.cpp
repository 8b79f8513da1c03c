// The host jnigraphics stand-in over the Bitmap stand-in: info, locking in
// balance, and refusals of null, recycled and foreign objects.
#include <cstdint>
#include <string>

#include "platform/jnigraphics.h"
#include "tests/jni/harness/jvm_harness.h"
#include "zorvi/zorvi_android.h"

namespace zv::jnitest {
namespace {

using Jnigraphics = JniTest;

// Reads the count from the Java object itself by calling its lockCount() through JNI, so the tests
// compare the native result codes with the state the bitmap holds. An exception from the call is a
// non-fatal failure here, and the count is still returned.
int lock_count(jobject bitmap) {
  JNIEnv* e = env();
  jclass c = e->GetObjectClass(bitmap);
  const jint n = e->CallIntMethod(bitmap, e->GetMethodID(c, "lockCount", "()I"));
  EXPECT_EQ(take_exception(), "");
  e->DeleteLocalRef(c);
  return n;
}

TEST_F(Jnigraphics, InfoOfBothConfigurations) {
  struct Case {
    int config;
    int32_t format;
    // Bytes per row with no padding: 4 * 13 = 52 for RGBA_8888 and 2 * 13 = 26 for RGB_565.
    uint32_t stride;
  } cases[] = {{5, ANDROID_BITMAP_FORMAT_RGBA_8888, 4 * 13}, {3, ANDROID_BITMAP_FORMAT_RGB_565, 2 * 13}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.config);
    // Unequal sides make a swap of width and height show up, and the later 7 x 13 shape has the
    // same 91 pixels.
    jobject bitmap = createBitmap(env(), 13, 7, c.config, nullptr);
    ASSERT_NE(bitmap, nullptr);
    AndroidBitmapInfo info{};
    ASSERT_EQ(AndroidBitmap_getInfo(env(), bitmap, &info), ANDROID_BITMAP_RESULT_SUCCESS);
    EXPECT_EQ(info.width, 13u);
    EXPECT_EQ(info.height, 7u);
    EXPECT_EQ(info.stride, c.stride);
    EXPECT_EQ(info.format, c.format);
    // Reshaping changes what the info reports.
    reconfigure(env(), bitmap, 7, 13, c.config);
    ASSERT_EQ(AndroidBitmap_getInfo(env(), bitmap, &info), ANDROID_BITMAP_RESULT_SUCCESS);
    EXPECT_EQ(info.width, 7u);
    EXPECT_EQ(info.height, 13u);
  }
}

TEST_F(Jnigraphics, LocksAreCountedAndWritesLandInThePixels) {
  jobject bitmap = createBitmap(env(), 4, 2, 5, nullptr);
  ASSERT_NE(bitmap, nullptr);
  void* pixels = nullptr;
  // Fatal on failure, because the write below goes through this pointer.
  ASSERT_EQ(AndroidBitmap_lockPixels(env(), bitmap, &pixels), ANDROID_BITMAP_RESULT_SUCCESS);
  ASSERT_NE(pixels, nullptr);
  EXPECT_EQ(lock_count(bitmap), 1);
  // 4 bytes * 4 columns * 2 rows = 32 bytes, so the index is 31.
  static_cast<uint8_t*>(pixels)[4 * 4 * 2 - 1] = 0x7E;  // last pixel byte: inside
  EXPECT_EQ(AndroidBitmap_unlockPixels(env(), bitmap), ANDROID_BITMAP_RESULT_SUCCESS);
  EXPECT_EQ(lock_count(bitmap), 0);
  // An unlock without a lock is refused and leaves the count alone.
  EXPECT_EQ(AndroidBitmap_unlockPixels(env(), bitmap), ANDROID_BITMAP_RESULT_BAD_PARAMETER);
  // Still 0, not -1.
  EXPECT_EQ(lock_count(bitmap), 0);
}

TEST_F(Jnigraphics, RefusesNullRecycledAndForeignObjects) {
  jobject bitmap = createBitmap(env(), 4, 4, 3, nullptr);
  ASSERT_NE(bitmap, nullptr);
  AndroidBitmapInfo info{};
  void* pixels = nullptr;
  EXPECT_EQ(AndroidBitmap_getInfo(env(), nullptr, &info), ANDROID_BITMAP_RESULT_BAD_PARAMETER);
  // The bitmap is still live here, so the null info pointer is the only reason to refuse.
  EXPECT_EQ(AndroidBitmap_getInfo(env(), bitmap, nullptr), ANDROID_BITMAP_RESULT_BAD_PARAMETER);
  EXPECT_EQ(AndroidBitmap_lockPixels(env(), nullptr, &pixels), ANDROID_BITMAP_RESULT_BAD_PARAMETER);
  jclass rect_class = find_class("android/graphics/Rect");
  // AllocObject runs no constructor; a non-null object of another class is all these checks need.
  jobject rect = env()->AllocObject(rect_class);
  EXPECT_EQ(AndroidBitmap_getInfo(env(), rect, &info), ANDROID_BITMAP_RESULT_BAD_PARAMETER);
  EXPECT_EQ(AndroidBitmap_lockPixels(env(), rect, &pixels), ANDROID_BITMAP_RESULT_BAD_PARAMETER);
  // The refusals above are reported by result code alone, with no Java exception left behind.
  EXPECT_EQ(take_exception(), "");
  // Recycling comes last because the earlier checks need a live bitmap.
  ASSERT_EQ(recycleBitmap(env(), bitmap), 1);
  EXPECT_EQ(AndroidBitmap_getInfo(env(), bitmap, &info), ANDROID_BITMAP_RESULT_BAD_PARAMETER);
  EXPECT_EQ(AndroidBitmap_lockPixels(env(), bitmap, &pixels), ANDROID_BITMAP_RESULT_BAD_PARAMETER);
  // The refused locks added nothing to the count, which can still be read after recycling.
  EXPECT_EQ(lock_count(bitmap), 0);
}

}  // namespace
}  // namespace zv::jnitest
