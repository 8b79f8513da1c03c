// Java objects for the binding tests: stand-in bitmaps with their pixel
// memory, the factory's option object, and field access by name.
#ifndef ZORVI_TESTS_JNI_LIBRARY_JAVA_OBJECTS_H_
#define ZORVI_TESTS_JNI_LIBRARY_JAVA_OBJECTS_H_

#include <jni.h>

#include <cstdint>

#include "tests/jni/harness/jvm_harness.h"

namespace zv::jnitest {

// Bitmap.createBitmap(width, height, Config.valueOf(config)).
inline jobject make_bitmap(int width, int height, const char* config) {
  JNIEnv* e = env();
  jclass config_class = find_class("android/graphics/Bitmap$Config");
  jstring name = e->NewStringUTF(config);
  // An enum's valueOf throws IllegalArgumentException for a name it doesn't know. The exception is
  // taken right after the call, because most JNI calls are not allowed while one is pending.
  jobject value = e->CallStaticObjectMethod(
      config_class,
      e->GetStaticMethodID(config_class, "valueOf",
                           "(Ljava/lang/String;)Landroid/graphics/Bitmap$Config;"),
      name);
  EXPECT_EQ(take_exception(), "");
  jclass bitmap_class = find_class("android/graphics/Bitmap");
  jobject bitmap = e->CallStaticObjectMethod(
      bitmap_class,
      e->GetStaticMethodID(bitmap_class, "createBitmap",
                           "(IILandroid/graphics/Bitmap$Config;)Landroid/graphics/Bitmap;"),
      width, height, value);
  EXPECT_EQ(take_exception(), "");
  // The helper's own references go, and the bitmap's stays: the caller owns that local reference.
  e->DeleteLocalRef(name);
  e->DeleteLocalRef(value);
  e->DeleteLocalRef(config_class);
  e->DeleteLocalRef(bitmap_class);
  return bitmap;
}

// The stand-in bitmap's pixel memory (rows of width x bytes per pixel).
inline uint8_t* bitmap_pixels(jobject bitmap) {
  JNIEnv* e = env();
  jclass c = e->GetObjectClass(bitmap);
  // GetDirectBufferAddress yields null unless mBuffer holds a direct buffer.
  jobject buffer = e->GetObjectField(bitmap, e->GetFieldID(c, "mBuffer", "Ljava/nio/ByteBuffer;"));
  auto* p = static_cast<uint8_t*>(e->GetDirectBufferAddress(buffer));
  // Dropping this reference does not end the memory, as the bitmap's field still refers to the
  // buffer. The pointer is good for as long as the bitmap keeps that buffer.
  e->DeleteLocalRef(buffer);
  e->DeleteLocalRef(c);
  return p;
}

// A new ZvBitmapFactory$Options with its defaults.
inline jobject new_options() {
  JNIEnv* e = env();
  jclass c = find_class("com/zorvisoft/images/ZvBitmapFactory$Options");
  jobject o = e->NewObject(c, e->GetMethodID(c, "<init>", "()V"));
  e->DeleteLocalRef(c);
  return o;
}

// The lookup uses the object's own class, inherited fields included. For an unknown name or a
// wrong type it returns null with NoSuchFieldError pending. The ID outlives the class reference
// deleted here, because the object keeps its class loaded.
inline jfieldID field_id(jobject o, const char* name, const char* signature) {
  JNIEnv* e = env();
  jclass c = e->GetObjectClass(o);
  jfieldID id = e->GetFieldID(c, name, signature);
  e->DeleteLocalRef(c);
  return id;
}

inline int field_int(jobject o, const char* name) {
  return env()->GetIntField(o, field_id(o, name, "I"));
}
// Native handles such as mHandle travel as Java longs, so they are read with "J"; asking for "I"
// would find no field.
inline jlong field_long(jobject o, const char* name) {
  return env()->GetLongField(o, field_id(o, name, "J"));
}
inline void set_field_int(jobject o, const char* name, int value) {
  env()->SetIntField(o, field_id(o, name, "I"), value);
}
inline void set_field_long(jobject o, const char* name, jlong value) {
  env()->SetLongField(o, field_id(o, name, "J"), value);
}

}  // namespace zv::jnitest

#endif  // ZORVI_TESTS_JNI_LIBRARY_JAVA_OBJECTS_H_
