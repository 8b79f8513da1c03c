// The photo viewer's region decoder (ZorviCodecRegionDecoder): region
// instances behind Java long handles, rectangles into Bitmaps, and the
// platform's BitmapRegionDecoder for images with an ICC profile on API level
// 28 and later (instance type 8, holding a global reference).
#include <cstdint>
#include <cstring>

#include "api/region_internal.h"
#include "frame/os_wrappers.h"
#include "jni/jni_text.h"
#include "platform/android_log.h"
#include "platform/jnigraphics.h"
#include "zorvi/zorvi_android.h"
#include "zorvi/zorvi_codec_region_decoder.h"
#include "zorvi/zorvi_convenience.h"
#include "zorvi/zorvikivo_codes.h"
#include "zorvi/zorvikivo_probe.h"
#include "zorvi/zpng_decode.h"
#include "zorvi/zv_region.h"

namespace {

// Gives Java a long handle to an opened image and decodes rectangles of it on demand. Creation
// probes the source and either wraps a platform decoder or opens a library instance; both are
// stored as a RegionInstance whose address is the handle. Decoding, size queries and recycling
// first resolve the handle through live() and then branch on the instance type, while the cancel,
// crop and make calls pass it straight to the library. An instance lasts until nativeRecycle,
// which also releases the global reference or the byte copy that goes with it.
constexpr char kTag[] = "ZvBitmapRegionDecoderJNI";

constexpr char kOptionsClass[] = "android/graphics/BitmapFactory$Options";
constexpr char kRectClass[] = "android/graphics/Rect";
constexpr char kPlatformClass[] = "android/graphics/BitmapRegionDecoder";
constexpr char kBitmapSignature[] = "Landroid/graphics/Bitmap;";
constexpr char kConfigSignature[] = "Landroid/graphics/Bitmap$Config;";
constexpr char kDecodeRegionSignature[] =
    "(Landroid/graphics/Rect;Landroid/graphics/BitmapFactory$Options;)Landroid/graphics/Bitmap;";

// Below this level platform_serves answers false, so an image with an ICC profile is opened by the
// library.
constexpr int kApiWithColorSpaces = 28;
// nativeInt values of Bitmap$Config. decode_into_bitmap refuses any other, which lets the helpers
// treat whatever is not ARGB_8888 as RGB_565.
constexpr int kConfigArgb8888 = 5;
constexpr int kConfigRgb565 = 3;

// A failed lookup leaves an exception pending that would make every later
// JNI call undefined: it is cleared, the lookup simply fails.
bool lookup_failed(JNIEnv* env, const void* found) {
  // Decides by the pointer, not by the exception: a null that came without an exception counts as
  // a failed lookup too.
  if (found != nullptr) return false;
  if (env->ExceptionCheck()) env->ExceptionClear();
  return true;
}

// A bare cast without any check. Code that reads the instance's fields goes through live()
// instead.
RegionInstance* instance_of(jlong handle) {
  return reinterpret_cast<RegionInstance*>(static_cast<uintptr_t>(handle));
}

// Goes through the unsigned uintptr_t so that a 32-bit address is not sign-extended: 0x80000000
// becomes 2147483648 and casts back to the same pointer. A null instance becomes 0, which Java
// receives as failure.
jlong handle_of(RegionInstance* instance) {
  return static_cast<jlong>(reinterpret_cast<uintptr_t>(instance));
}

// A live instance behind the handle, or null (0, or kept past recycle).
RegionInstance* live(jlong handle) {
  RegionInstance* instance = instance_of(handle);
  return zv::api::region_instance_live(instance) ? instance : nullptr;
}

// Valid for instances of the platform type, where platform_instance stored a global reference in
// handle. Check the type before calling.
jobject platform_decoder(const RegionInstance* instance) {
  return static_cast<jobject>(instance->handle);
}

// The outWidth and outHeight fields of a BitmapFactory$Options, when given.
struct OutSize {
  JNIEnv* env;
  jobject options = nullptr;
  // options is set last, once both ids are known, so a non-null options means that set can write
  // both fields.
  jfieldID width = nullptr, height = nullptr;

  OutSize(JNIEnv* e, jobject o) : env(e) {
    if (o == nullptr) return;
    jclass c = env->GetObjectClass(o);
    if (lookup_failed(env, c)) return;
    width = env->GetFieldID(c, "outWidth", "I");
    if (!lookup_failed(env, width)) height = env->GetFieldID(c, "outHeight", "I");
    // Covers a missing outWidth as well, because height is then still null.
    if (!lookup_failed(env, height)) options = o;
    env->DeleteLocalRef(c);
  }
  void set(jint w, jint h) const {
    // Creating a platform decoder may leave a Java exception pending, and fields must not be set
    // in that state. The sizes are then left as they were.
    if (options == nullptr || env->ExceptionCheck()) return;
    env->SetIntField(options, width, w);
    env->SetIntField(options, height, h);
  }
};

// The probe's verdict: serve the image through the platform decoder.
bool platform_serves(int32_t width, int32_t height, int32_t has_icc, int32_t progressive) {
  // Images without a profile, and all images below API level 28, stay with the library.
  if (android_sdk_version() < kApiWithColorSpaces || has_icc == 0) return false;
  // A progressive image the platform would decode whole in memory stays
  // with the library when memory is low.
  const int64_t needed_kib = int64_t{width} * height / 64;
  // For a progressive 8000 x 6000 image needed_kib is 48000000 / 64 = 750000, and with less
  // available the library opens it. Images that are not progressive go to the platform whatever
  // the memory.
  return !(progressive != 0 && availableMemory() < needed_kib);
}

// A type-8 instance over a new global reference to `decoder` (a local
// reference, deleted), or 0.
jlong platform_instance(JNIEnv* env, jobject decoder) {
  // Also the way out after a failed newInstance; its exception stays pending and reaches Java
  // together with the 0.
  if (decoder == nullptr) return 0;
  // The local reference ends with this native call, but the handle is used by later ones, so the
  // decoder must be held globally.
  jobject global = env->NewGlobalRef(decoder);
  env->DeleteLocalRef(decoder);
  if (global == nullptr) return 0;
  RegionInstance* instance = zv::api::new_region_instance(ZV_REGION_TYPE_PLATFORM);
  if (instance == nullptr) {
    // Without an instance nothing would ever release the global reference, so it is dropped here.
    env->DeleteGlobalRef(global);
    return 0;
  }
  instance->handle = global;
  return handle_of(instance);
}

// BitmapRegionDecoder.newInstance with `signature`, the arguments after the
// class; a local reference or null (a Java exception stays pending).
template <typename... Args>
jobject new_platform_decoder(JNIEnv* env, const char* signature, Args... args) {
  jclass c = env->FindClass(kPlatformClass);
  if (lookup_failed(env, c)) return nullptr;
  // Exceptions are treated in two ways: a missing class or method is cleared and gives null, while
  // one thrown by newInstance itself, for instance for unreadable data, is left for Java.
  jmethodID make = env->GetStaticMethodID(c, "newInstance", signature);
  jobject decoder = nullptr;
  if (!lookup_failed(env, make)) {
    decoder = env->CallStaticObjectMethod(c, make, args...);
    if (env->ExceptionCheck()) {
      if (decoder != nullptr) env->DeleteLocalRef(decoder);
      decoder = nullptr;
    }
  }
  env->DeleteLocalRef(c);
  return decoder;
}

// A platform decoder's int method without arguments; 0 on any failure.
jint platform_int(JNIEnv* env, jobject decoder, const char* name) {
  // The platform decoder is reached by reflection-like lookups on its own class, so name must be a
  // method that takes nothing and returns int.
  jclass c = env->GetObjectClass(decoder);
  if (lookup_failed(env, c)) return 0;
  jmethodID m = env->GetMethodID(c, name, "()I");
  jint v = 0;
  if (!lookup_failed(env, m)) {
    v = env->CallIntMethod(decoder, m);
    if (env->ExceptionCheck()) return 0;  // left pending for the caller
  }
  env->DeleteLocalRef(c);
  return v;
}

// Shared by the two size getters. A zero or recycled handle gives 0, and so does a platform call
// that fails.
jint side_of(JNIEnv* env, jlong handle, bool width) {
  RegionInstance* instance = live(handle);
  if (instance == nullptr) return 0;
  if (instance->type == ZV_REGION_TYPE_PLATFORM) {
    return platform_int(env, platform_decoder(instance), width ? "getWidth" : "getHeight");
  }
  return width ? getWidth(instance) : getHeight(instance);
}

// Releases what a library instance that recycle freed leaves to the binding.
void release_binding_parts(JNIEnv* env, void* owned_copy, void* global) {
  // Must run after the instance is gone, because a library instance opened from a byte array reads
  // owned_copy until then.
  ZORVIKIVO_OsFree(owned_copy);
  if (global != nullptr) env->DeleteGlobalRef(static_cast<jobject>(global));
}

// ---- the rectangle -----------------------------------------------------------

struct RegionOptions {
  jint sample = 0;
  jobject in_bitmap = nullptr;  // local reference
  // With 0 the library decode is refused, but a platform decode still runs, since it is given the
  // original options object.
  jint config = 0;              // nativeInt of inPreferredConfig, 0 without one
  jboolean premultiplied = JNI_FALSE;
};

// The options the region decode reads; false when a field is missing.
bool read_options(JNIEnv* env, jobject options, jclass options_class, RegionOptions* out) {
  // All four ids are looked up before any value is read, so a false result leaves *out at its
  // defaults and no local reference to in_bitmap behind.
  jfieldID sample = env->GetFieldID(options_class, "inSampleSize", "I");
  if (lookup_failed(env, sample)) return false;
  jfieldID bitmap = env->GetFieldID(options_class, "inBitmap", kBitmapSignature);
  if (lookup_failed(env, bitmap)) return false;
  jfieldID config = env->GetFieldID(options_class, "inPreferredConfig", kConfigSignature);
  if (lookup_failed(env, config)) return false;
  jfieldID premultiplied = env->GetFieldID(options_class, "inPremultiplied", "Z");
  if (lookup_failed(env, premultiplied)) return false;
  out->sample = env->GetIntField(options, sample);
  out->in_bitmap = env->GetObjectField(options, bitmap);
  out->premultiplied = env->GetBooleanField(options, premultiplied);
  jobject config_object = env->GetObjectField(options, config);
  if (config_object != nullptr) {
    jclass config_class = env->GetObjectClass(config_object);
    jfieldID native_int = env->GetFieldID(config_class, "nativeInt", "I");
    // A configuration without a readable nativeInt counts like no configuration: config stays 0.
    if (!lookup_failed(env, native_int)) out->config = env->GetIntField(config_object, native_int);
    env->DeleteLocalRef(config_class);
    env->DeleteLocalRef(config_object);
  }
  return true;
}

struct Sides {
  // right and bottom lie just outside the rectangle: left 100 and right 1100 span 1000 pixels.
  jint left = 0, top = 0, right = 0, bottom = 0;
};

bool read_rect(JNIEnv* env, jobject rect, Sides* out) {
  jclass c = env->FindClass(kRectClass);
  if (lookup_failed(env, c)) return false;
  const bool is_rect = env->IsInstanceOf(rect, c) == JNI_TRUE;
  // Each lookup runs only if the one before it succeeded, because GetFieldID must not be called
  // with an exception pending.
  jfieldID l = is_rect ? env->GetFieldID(c, "left", "I") : nullptr;
  jfieldID t = l != nullptr ? env->GetFieldID(c, "top", "I") : nullptr;
  jfieldID r = t != nullptr ? env->GetFieldID(c, "right", "I") : nullptr;
  jfieldID b = r != nullptr ? env->GetFieldID(c, "bottom", "I") : nullptr;
  env->DeleteLocalRef(c);
  // Testing the last id is enough: it is null if the object is not a Rect or if any earlier field
  // was missing.
  if (lookup_failed(env, b)) return false;
  out->left = env->GetIntField(rect, l);
  out->top = env->GetIntField(rect, t);
  out->right = env->GetIntField(rect, r);
  out->bottom = env->GetIntField(rect, b);
  return true;
}

// AndroidBitmap format of a configuration.
int32_t bitmap_format(jint config) {
  return config == kConfigArgb8888 ? ANDROID_BITMAP_FORMAT_RGBA_8888
                                   : ANDROID_BITMAP_FORMAT_RGB_565;
}

// The caller's bitmap when it holds the rectangle in the configuration
// (reshaped when its size differs), else null.
jobject reusable(JNIEnv* env, jobject in_bitmap, jint config, jint w, jint h) {
  // Null has two meanings here. Without an exception the bitmap does not suit and the caller makes
  // a new one; with one, reconfigure has failed and the caller must stop.
  if (in_bitmap == nullptr) return nullptr;
  AndroidBitmapInfo info{};
  if (AndroidBitmap_getInfo(env, in_bitmap, &info) != ANDROID_BITMAP_RESULT_SUCCESS ||
      info.format != bitmap_format(config) ||
      uint64_t{info.width} * info.height < static_cast<uint64_t>(w) * static_cast<uint64_t>(h)) {
    return nullptr;
  }
  // The pixel count has been checked but the shape may differ: a 1000 x 250 bitmap is reshaped for
  // a 500 x 500 result.
  if (info.width != static_cast<uint32_t>(w) || info.height != static_cast<uint32_t>(h)) {
    reconfigure(env, in_bitmap, w, h, config);
    if (env->ExceptionCheck()) return nullptr;
  }
  return in_bitmap;
}

// The target holds exactly w x h pixels of the configuration, rows packed.
bool target_fits(JNIEnv* env, jobject target, jint config, jint w, jint h) {
  AndroidBitmapInfo info{};
  // The row length must match exactly: at width 101 that is 404 bytes for ARGB_8888 and 202 for
  // RGB_565.
  const uint32_t bpp = config == kConfigArgb8888 ? 4 : 2;
  return AndroidBitmap_getInfo(env, target, &info) == ANDROID_BITMAP_RESULT_SUCCESS &&
         info.format == bitmap_format(config) && info.width == static_cast<uint32_t>(w) &&
         info.height == static_cast<uint32_t>(h) && info.stride == static_cast<uint32_t>(w) * bpp;
}

void set_premultiplied(JNIEnv* env, jobject bitmap, jboolean premultiplied) {
  jclass c = env->GetObjectClass(bitmap);
  if (lookup_failed(env, c)) return;
  jmethodID m = env->GetMethodID(c, "setPremultiplied", "(Z)V");
  // An exception from the call stays pending, and decode_into_bitmap checks for it before it locks
  // the pixels.
  if (!lookup_failed(env, m)) env->CallVoidMethod(bitmap, m, premultiplied);
  if (env->ExceptionCheck()) return;
  env->DeleteLocalRef(c);
}

jobject platform_region(JNIEnv* env, RegionInstance* instance, jobject rect, jobject options) {
  jobject decoder = platform_decoder(instance);
  jclass c = env->GetObjectClass(decoder);
  if (lookup_failed(env, c)) return nullptr;
  jmethodID m = env->GetMethodID(c, "decodeRegion", kDecodeRegionSignature);
  // The rectangle and the options go on unchanged, so the platform applies the sample size,
  // configuration and inBitmap by its own rules.
  jobject bitmap = lookup_failed(env, m) ? nullptr : env->CallObjectMethod(decoder, m, rect, options);
  // The platform's answer comes back as it is, its exception included.
  if (env->ExceptionCheck()) return bitmap;
  env->DeleteLocalRef(c);
  return bitmap;
}

jobject decode_into_bitmap(JNIEnv* env, RegionInstance* instance, const Sides& sides,
                           const RegionOptions& o) {
  if (o.config != kConfigArgb8888 && o.config != kConfigRgb565) return nullptr;
  // 0 is refused here and not read as 1, which also keeps the divisions below from dividing by
  // zero.
  if (o.sample < 1) return nullptr;
  // Subtracts in 64 bits, as extreme sides would overflow an int. The division cuts off: 100 to
  // 1100 at sample 4 gives 250, and a span of 101 at sample 2 gives 50.
  const int64_t w = (int64_t{sides.right} - sides.left) / o.sample;
  const int64_t h = (int64_t{sides.bottom} - sides.top) / o.sample;
  // Refuses empty and reversed rectangles, and those narrower or lower than the sample size, which
  // come out as 0.
  if (w < 1 || h < 1 || w > INT32_MAX || h > INT32_MAX) return nullptr;
  const auto out_w = static_cast<jint>(w), out_h = static_cast<jint>(h);

  jobject target = reusable(env, o.in_bitmap, o.config, out_w, out_h);
  // A failed reshape must end here, before createBitmap makes further JNI calls with the exception
  // pending.
  if (env->ExceptionCheck()) return nullptr;
  if (target == nullptr) {
    target = createBitmap(env, out_w, out_h, o.config, nullptr);
    if (target == nullptr) {
      ZV_LOGI(kTag, "createBitmap fail - decWdt : %d, decHgt : %d", out_w, out_h);
      return nullptr;
    }
  }
  // Comparing the references is enough, since reusable returns in_bitmap itself. A bitmap of the
  // caller is never recycled on failure.
  const bool owned = target != o.in_bitmap;
  auto fail = [&]() -> jobject {
    // Recycling calls into Java, which is not allowed with an exception pending; the new bitmap is
    // then left to the garbage collector.
    if (owned && !env->ExceptionCheck()) recycleBitmap(env, target);
    return nullptr;
  };
  // decodeRegion2 is given a width and a height but no stride, so a bitmap with padded rows or
  // another size must not reach it.
  if (!target_fits(env, target, o.config, out_w, out_h)) return fail();
  set_premultiplied(env, target, o.premultiplied);
  if (env->ExceptionCheck()) return fail();

  void* pixels = nullptr;
  const int lock = AndroidBitmap_lockPixels(env, target, &pixels);
  if (lock != ANDROID_BITMAP_RESULT_SUCCESS || pixels == nullptr) {
    ZV_LOGI(kTag, "AndroidBitmap_lockPixels() failed ! error=%d", lock);
    return fail();
  }
  // Value-initialised, so the fields not set below are 0.
  DecodeRequest request{};
  request.sample_size = o.sample;
  request.format = o.config == kConfigArgb8888 ? ZV_COLOR_RGBA8888 : ZV_COLOR_RGB565;
  // The sides go in as left, right, top, bottom, which is not the order of Sides or of Rect. They
  // are in source pixels, while out_w and out_h are already reduced by the sample size.
  const int32_t r = decodeRegion2(instance, pixels, out_w, out_h, sides.left, sides.right,
                                  sides.top, sides.bottom, &request);
  // Unlocks whatever the result, and before fail can recycle the bitmap or Java can use it.
  AndroidBitmap_unlockPixels(env, target);
  return r == 1 ? target : fail();
}

constexpr size_t kMakeBytes = 256;

}  // namespace

// JNI finds these functions by their exported names, so the prefix must follow the Java package
// and class, and each name its native method.
#define ZV_REGION_JNI(name) Java_com_vyn_kelvani_pictora_decoder_regiondecoder_ZorviCodecRegionDecoder_##name

extern "C" {

ZV_API jlong JNICALL ZV_REGION_JNI(nativeNewInstance)(JNIEnv* env, jclass, jstring path,
                                                     jobject options) {
  if (path == nullptr) {
    ZV_LOGI(kTag, "error path : %s, ", "(null)");
    return 0;
  }
  // Looks up the fields before the path characters are taken. A null options object is accepted,
  // and set then does nothing.
  const OutSize out(env, options);
  const char* chars = env->GetStringUTFChars(path, nullptr);
  if (chars == nullptr) return 0;
  int32_t width = 0, height = 0, has_icc = 0, progressive = 0;
  const int32_t type =
      ZorviGetImageInfoFromFile2(chars, 0, 0, &width, &height, &has_icc, &progressive);
  // Overwrites the ICC flag of the probe for PNG, before platform_serves reads it.
  if (type == ZORVIKIVO_IMAGE_PNG) parseZPNG_icc(chars, 0, &has_icc);
  jlong handle = 0;
  if (platform_serves(width, height, has_icc, progressive)) {
    handle = platform_instance(
        env, new_platform_decoder(env, "(Ljava/lang/String;Z)Landroid/graphics/BitmapRegionDecoder;",
                                  path, JNI_FALSE));
    // An image served by the platform reports 0 x 0 here; its real size comes from nativeGetWidth
    // and nativeGetHeight.
    out.set(0, 0);
  } else {
    DecodeRequest request{};
    RegionInstance* instance = newInstanceFile(chars, &request);
    // nativeRecycle treats reserved[0] as a global reference to delete, so it has to be null on an
    // instance that holds none.
    if (instance != nullptr) instance->reserved[0] = instance->reserved[1] = nullptr;
    // request is filled in by newInstanceFile; when opening fails, 0 x 0 is written and the handle
    // becomes 0.
    out.set(instance != nullptr ? request.width : 0, instance != nullptr ? request.height : 0);
    handle = handle_of(instance);
  }
  // Reached on both paths, also with an exception from the platform pending, in which state JNI
  // still permits this call.
  env->ReleaseStringUTFChars(path, chars);
  return handle;
}

ZV_API jlong JNICALL ZV_REGION_JNI(nativeNewInstanceByteArray)(JNIEnv* env, jclass,
                                                              jbyteArray data, jint offset,
                                                              jint length, jobject options) {
  if (data == nullptr || length < 1) return 0;
  // The range must lie inside the array.
  if (offset < 0 || int64_t{offset} + length > env->GetArrayLength(data)) return 0;
  const OutSize out(env, options);
  // The library needs bytes that stay in place after this call, which a Java array does not
  // promise, so the range is copied to native memory.
  auto* copy = static_cast<uint8_t*>(ZORVIKIVO_OsMalloc(static_cast<size_t>(length)));
  if (copy == nullptr) return 0;
  env->GetByteArrayRegion(data, offset, length, reinterpret_cast<jbyte*>(copy));
  if (env->ExceptionCheck()) {
    ZORVIKIVO_OsFree(copy);
    return 0;
  }
  int32_t width = 0, height = 0, has_icc = 0, progressive = 0;
  const int32_t type =
      ZorviGetImageInfoFromBuffer2(copy, 0, length, &width, &height, &has_icc, &progressive);
  if (type == ZORVIKIVO_IMAGE_PNG) parseZPNG_icc(copy, length, &has_icc);
  if (platform_serves(width, height, has_icc, progressive)) {
    // The platform decoder reads the Java array itself, so the copy has served its purpose once
    // the image is probed.
    ZORVIKIVO_OsFree(copy);
    const jlong handle = platform_instance(
        env, new_platform_decoder(env, "([BIIZ)Landroid/graphics/BitmapRegionDecoder;", data,
                                  offset, length, JNI_FALSE));
    out.set(0, 0);
    return handle;
  }
  DecodeRequest request{};
  RegionInstance* instance = newInstanceByteArray(copy, length, &request);
  if (instance == nullptr) {
    // Until owned_copy is set the copy belongs to this function, which has to free it when no
    // instance takes it over.
    ZORVIKIVO_OsFree(copy);
    out.set(0, 0);
    return 0;
  }
  // The instance reads the copy for its whole life and frees it with itself.
  instance->owned_copy = copy;
  instance->reserved[0] = instance->reserved[1] = nullptr;
  out.set(request.width, request.height);
  return handle_of(instance);
}

ZV_API jobject JNICALL ZV_REGION_JNI(nativeDecodeRegion)(JNIEnv* env, jclass, jlong handle,
                                                        jobject rect, jobject options) {
  if (handle == 0 || rect == nullptr || options == nullptr) return nullptr;
  RegionInstance* instance = live(handle);
  if (instance == nullptr) return nullptr;
  Sides sides;
  // Runs for both instance types, so an object that is not a Rect is refused before the platform
  // decoder sees it.
  if (!read_rect(env, rect, &sides)) return nullptr;
  jclass options_class = env->FindClass(kOptionsClass);
  if (lookup_failed(env, options_class)) return nullptr;
  // The field ids looked up next belong to this class and must not be used on an object of another
  // one.
  if (env->IsInstanceOf(options, options_class) != JNI_TRUE) {
    ZV_LOGI(kTag, "Illegal option object");
    env->DeleteLocalRef(options_class);
    return nullptr;
  }
  RegionOptions o;
  const bool read = read_options(env, options, options_class, &o);
  env->DeleteLocalRef(options_class);
  if (!read) return nullptr;
  // The sides and options read above serve the library path; the platform path gets the Java
  // objects themselves.
  jobject result = instance->type == ZV_REGION_TYPE_PLATFORM
                       ? platform_region(env, instance, rect, options)
                       : decode_into_bitmap(env, instance, sides, o);
  // When the caller's bitmap was reused, result is this very reference and must survive to be
  // returned. In the other cases it is no longer needed.
  if (o.in_bitmap != nullptr && result != o.in_bitmap) env->DeleteLocalRef(o.in_bitmap);
  return result;
}

ZV_API jint JNICALL ZV_REGION_JNI(nativeGetWidth)(JNIEnv* env, jclass, jlong handle) {
  return side_of(env, handle, true);
}

ZV_API jint JNICALL ZV_REGION_JNI(nativeGetHeight)(JNIEnv* env, jclass, jlong handle) {
  return side_of(env, handle, false);
}

ZV_API jint JNICALL ZV_REGION_JNI(nativeRecycle)(JNIEnv* env, jclass, jlong handle) {
  RegionInstance* instance = live(handle);
  // A handle that is 0 or already recycled gives 0, so a repeated call releases nothing twice.
  if (instance == nullptr) return 0;
  if (instance->type == ZV_REGION_TYPE_PLATFORM) {
    // Taken out before the release, because the global reference is still needed once the instance
    // is gone.
    jobject decoder = platform_decoder(instance);
    jclass c = env->GetObjectClass(decoder);
    jmethodID m = lookup_failed(env, c) ? nullptr : env->GetMethodID(c, "recycle", "()V");
    if (!lookup_failed(env, m)) {
      env->CallVoidMethod(decoder, m);
      // A decoder that throws while recycling must not keep the instance and its global reference
      // alive.
      if (env->ExceptionCheck()) env->ExceptionClear();  // released all the same
    }
    if (c != nullptr) env->DeleteLocalRef(c);
    // The global reference is deleted only by the call whose release succeeds, so it cannot be
    // deleted twice.
    if (!zv::api::release_region_instance(instance)) return 0;
    env->DeleteGlobalRef(decoder);
    return 1;
  }
  // Both pointers are saved first, since the instance may no longer exist after recycle_instance.
  void* copy = instance->owned_copy;
  void* global = instance->reserved[0];
  bool freed = false;
  // freed, not the return value, tells whether the instance is gone. While it is false, the copy
  // and the reference are kept.
  const jint r = zv::api::recycle_instance(instance, &freed);
  // The copy and the reference go with the instance, never before it.
  if (freed) release_binding_parts(env, copy, global);
  return r;
}

ZV_API jint JNICALL ZV_REGION_JNI(nativeRegionCancel)(JNIEnv*, jclass, jlong handle) {
  // Platform-backed and stale handles have nothing to cancel (0).
  if (handle == 0) return 0;
  // Passes the handle on without live(), so the library function itself has to cope with
  // platform-backed and recycled instances.
  return decodeRegionCancel(instance_of(handle));
}

// The four crop getters follow one pattern: 0 for a zero handle, otherwise the library's answer
// for an instance not checked here.
ZV_API jint JNICALL ZV_REGION_JNI(nativeGetCropOriginX)(JNIEnv*, jclass, jlong handle) {
  return handle == 0 ? 0 : getCropOriginX(instance_of(handle));
}
ZV_API jint JNICALL ZV_REGION_JNI(nativeGetCropOriginY)(JNIEnv*, jclass, jlong handle) {
  return handle == 0 ? 0 : getCropOriginY(instance_of(handle));
}
ZV_API jint JNICALL ZV_REGION_JNI(nativeGetCropSizeWidth)(JNIEnv*, jclass, jlong handle) {
  return handle == 0 ? 0 : getCropSizeWidth(instance_of(handle));
}
ZV_API jint JNICALL ZV_REGION_JNI(nativeGetCropSizeHeight)(JNIEnv*, jclass, jlong handle) {
  return handle == 0 ? 0 : getCropSizeHeight(instance_of(handle));
}

ZV_API jstring JNICALL ZV_REGION_JNI(nativeGetMake)(JNIEnv* env, jclass, jlong handle) {
  // A zero handle and an image without a make both give null, not an empty string. kMakeBytes is
  // the limit passed for the text's length.
  const char* make = handle == 0 ? nullptr : getExifMake(instance_of(handle));
  return make != nullptr ? zv::jni::new_string_from_bytes(env, make, kMakeBytes) : nullptr;
}

}  // extern "C"
