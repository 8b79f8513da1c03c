// The harness itself: it notices a written guard zone, a lock left held and
// a JNI misuse, and the stand-ins offer every member the bindings look up.
#include <string>

#include "tests/jni/harness/jvm_harness.h"
#include "zorvi/zorvi_android.h"

namespace zv::jnitest {
namespace {

using Harness = JniTest;

TEST_F(Harness, FiresOnADeliberatelyBadProbe) {
  // Width and height differ, so a swap of the two would show as "5x6" in the report. The second 5
  // is the format number, which the report below names ARGB_8888.
  jobject bitmap = createBitmap(env(), 6, 5, 5, nullptr);
  ASSERT_NE(bitmap, nullptr);
  EXPECT_EQ(bitmap_problems(), "");
  jclass probe = find_class("zorvi/harness/Probe");
  env()->CallStaticVoidMethod(
      probe, env()->GetStaticMethodID(probe, "overrunAndKeepLocked", "(Landroid/graphics/Bitmap;)V"),
      bitmap);
  EXPECT_EQ(take_exception(), "");
  // The whole text is compared, so a further problem line, or the two in another order, also
  // fails. The guard zone line comes before the lock line, and the count in front of "lock(s)" is
  // the number still held.
  EXPECT_EQ(bitmap_problems(),
            "bitmap 0 (6x5 ARGB_8888): guard zone written\n"
            "bitmap 0 (6x5 ARGB_8888): 1 lock(s) held\n");

  env()->CallStaticVoidMethod(probe, env()->GetStaticMethodID(probe, "ignoreException", "()V"));
  // The exception is still pending when the call returns. It is taken before the warnings are
  // read, and its text is the class name, a colon and the message.
  EXPECT_EQ(take_exception(), "java.lang.IllegalStateException: thrown on purpose");
  const auto warnings = take_jni_warnings();
  // Stops the test here on an empty list, as the next check indexes element 0. That check looks
  // for a fragment only, since the rest of the line is the JVM's own wording.
  ASSERT_FALSE(warnings.empty());
  EXPECT_NE(warnings[0].find("WARNING in native method"), std::string::npos) << warnings[0];
  // Cleared, so that the fixture's own checks pass.
  reset_stand_ins();
}

TEST_F(Harness, StandInsOfferEveryMemberTheBindingsLookUp) {
  // Signatures are JNI descriptors: "([BIIZ)" stands for a byte array, two ints and a boolean.
  // Overloads such as the two createBitmap rows differ in nothing but this string, so one of them
  // can fail while the other passes.
  struct Member {
    const char* cls;
    const char* name;
    const char* signature;
    char kind;  // 's' static method, 'm' method, 'f' field, 'F' static field
  } members[] = {
      {"android/graphics/Bitmap", "createBitmap",
       "(IILandroid/graphics/Bitmap$Config;)Landroid/graphics/Bitmap;", 's'},
      {"android/graphics/Bitmap", "createBitmap",
       "(IILandroid/graphics/Bitmap$Config;ZLandroid/graphics/ColorSpace;)Landroid/graphics/Bitmap;",
       's'},
      {"android/graphics/Bitmap", "createScaledBitmap",
       "(Landroid/graphics/Bitmap;IIZ)Landroid/graphics/Bitmap;", 's'},
      {"android/graphics/Bitmap", "reconfigure", "(IILandroid/graphics/Bitmap$Config;)V", 'm'},
      {"android/graphics/Bitmap", "recycle", "()V", 'm'},
      {"android/graphics/Bitmap", "setPremultiplied", "(Z)V", 'm'},
      {"android/graphics/Bitmap", "getColorSpace", "()Landroid/graphics/ColorSpace;", 'm'},
      {"android/graphics/Bitmap$Config", "valueOf",
       "(Ljava/lang/String;)Landroid/graphics/Bitmap$Config;", 's'},
      {"android/graphics/Bitmap$Config", "nativeInt", "I", 'f'},
      {"android/graphics/BitmapFactory", "decodeFile",
       "(Ljava/lang/String;Landroid/graphics/BitmapFactory$Options;)Landroid/graphics/Bitmap;", 's'},
      {"android/graphics/BitmapFactory", "decodeByteArray",
       "([BIILandroid/graphics/BitmapFactory$Options;)Landroid/graphics/Bitmap;", 's'},
      {"android/graphics/BitmapFactory$Options", "inPreferredConfig",
       "Landroid/graphics/Bitmap$Config;", 'f'},
      {"android/graphics/BitmapFactory$Options", "inJustDecodeBounds", "Z", 'f'},
      {"android/graphics/BitmapFactory$Options", "inPremultiplied", "Z", 'f'},
      {"android/graphics/BitmapFactory$Options", "inSampleSize", "I", 'f'},
      {"android/graphics/BitmapFactory$Options", "inBitmap", "Landroid/graphics/Bitmap;", 'f'},
      {"android/graphics/BitmapFactory$Options", "outWidth", "I", 'f'},
      {"android/graphics/BitmapFactory$Options", "outHeight", "I", 'f'},
      {"android/graphics/BitmapFactory$Options", "inMutable", "Z", 'f'},
      {"android/graphics/BitmapRegionDecoder", "newInstance",
       "(Ljava/lang/String;Z)Landroid/graphics/BitmapRegionDecoder;", 's'},
      {"android/graphics/BitmapRegionDecoder", "newInstance",
       "([BIIZ)Landroid/graphics/BitmapRegionDecoder;", 's'},
      {"android/graphics/BitmapRegionDecoder", "decodeRegion",
       "(Landroid/graphics/Rect;Landroid/graphics/BitmapFactory$Options;)Landroid/graphics/Bitmap;",
       'm'},
      {"android/graphics/BitmapRegionDecoder", "getWidth", "()I", 'm'},
      {"android/graphics/BitmapRegionDecoder", "getHeight", "()I", 'm'},
      {"android/graphics/BitmapRegionDecoder", "recycle", "()V", 'm'},
      {"android/graphics/Rect", "<init>", "(IIII)V", 'm'},
      {"android/graphics/Rect", "left", "I", 'f'},
      {"android/graphics/Rect", "top", "I", 'f'},
      {"android/graphics/Rect", "right", "I", 'f'},
      {"android/graphics/Rect", "bottom", "I", 'f'},
      {"android/graphics/ColorSpace", "getId", "()I", 'm'},
      {"java/lang/IllegalArgumentException", "<init>", "(Ljava/lang/String;)V", 'm'},
  };
  JNIEnv* e = env();
  for (const Member& m : members) {
    // The rows share the same check lines, so a failure could not be placed without the member's
    // name and signature in the trace.
    SCOPED_TRACE(std::string(m.cls) + "." + m.name + " " + m.signature);
    jclass c = find_class(m.cls);
    ASSERT_NE(c, nullptr);
    // Method and field IDs are different pointer types. Both convert to const void*, which lets
    // one null check serve all the kinds.
    const void* id = nullptr;
    switch (m.kind) {
      case 's': id = e->GetStaticMethodID(c, m.name, m.signature); break;
      case 'm': id = e->GetMethodID(c, m.name, m.signature); break;
      case 'f': id = e->GetFieldID(c, m.name, m.signature); break;
      default: id = e->GetStaticFieldID(c, m.name, m.signature); break;
    }
    // A failed lookup returns null and leaves NoSuchMethodError or NoSuchFieldError pending.
    // Taking it here prints its text and lets the next row make JNI calls again.
    EXPECT_EQ(take_exception(), "");
    EXPECT_NE(id, nullptr);
    // JNI promises room for just 16 local references unless more are asked for, and the table has
    // more rows than that.
    e->DeleteLocalRef(c);
  }
  // The options object must be usable when made without a constructor.
  jclass options = find_class("android/graphics/BitmapFactory$Options");
  // AllocObject runs neither constructor nor field initialisers, so the fields hold Java's zero
  // defaults, which is why inSampleSize is expected to be 0 below.
  jobject o = e->AllocObject(options);
  EXPECT_NE(o, nullptr);
  EXPECT_EQ(e->GetIntField(o, e->GetFieldID(options, "inSampleSize", "I")), 0);
}

}  // namespace
}  // namespace zv::jnitest
