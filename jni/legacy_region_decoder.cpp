// com.zorvisoft.images.ZorviBitmapRegionDecoderNative: JPEG region decoding
// over a decode-info record with its region map, or over the platform's
// BitmapRegionDecoder for ICC images on API level 28 and later, into
// bitmaps, native buffers and direct buffers. Instances live in a registry:
// every method looks its handle up there, and a platform-backed instance is
// told apart by its platform reference, never by the record's has-ICC word.
#include <cstdint>
#include <cstring>
#include <mutex>

#include "frame/dec_info.h"
#include "frame/os_wrappers.h"
#include "jni/bitmap_factory_common.h"
#include "jni/native_buffers.h"
#include "platform/android_log.h"
#include "platform/jnigraphics.h"
#include "zorvi/zorvi_android.h"
#include "zorvi/zorvi_bitmap_region_decoder.h"
#include "zorvi/zorvi_convenience.h"
#include "zorvi/zorvikivo_iter.h"
#include "zorvi/zorvikivo_probe.h"
#include "zorvi/zorvikivo_region.h"
#include "zorvi/zpng_decode.h"
#include "zorvi/zv_region.h"

namespace zv::jni::legacy_region {
namespace {

using factory::kTag;

// An Internal object of this class is what a successful instance call returns to Java;
// make_internal fills it and its mHandle names the instance in the registry.
constexpr char kInternalClass[] = "com/zorvisoft/images/ZorviBitmapRegionDecoderInternal";
constexpr char kIllegalHandle[] = "Illegal handle\n";
constexpr char kLockFailed[] = "AndroidBitamp_lockPixels() failed ! error = %d\n";
// A JPEG with either side below this is refused when an instance is made: 15 x 400 fails, 16 x 16
// passes.
constexpr int32_t kMinJpegSide = 16;
// Stored in the record's options by both ways of making an own instance; new_instance does so
// before the Huffman scan runs.
constexpr uint32_t kRegionOptions = 0x30000;
// The format plain_format falls back to, and the one used to size planar output in
// decode_to_native_buffer.
constexpr int32_t kFormatYuv420 = 2;

// One live instance: the record Java holds in mHandle, what it owns, and
// for a platform-backed instance the decoder's global reference.
struct Instance {
  // The registry is a singly linked list through this field, with new instances put at the head.
  Instance* next;
  DecInfo* dec;          // owned (a bare carrier for a platform instance)
  uint8_t* owned_copy;   // owned: the private copy of a caller's bytes
  uint8_t* file_buffer;  // owned: a whole-file image taken over from the factory
  jobject platform;      // global reference, or null for an own record
};

// Guards the list and not the records in it. Decoding runs after the lock is dropped, so a handle
// must not be cleaned while another call still works with it.
std::mutex g_lock;
Instance* g_instances = nullptr;  // guarded by g_lock

// The inverse of handle_of. The pointer comes from a number Java passed in, so it is merely
// compared with registered records and is not dereferenced before find_locked has matched it.
DecInfo* as_record(jlong handle) {
  return reinterpret_cast<DecInfo*>(static_cast<uintptr_t>(static_cast<uint64_t>(handle)));
}

// Returns the address of the link that points at the match, or of the null link that ends the
// list. remove_instance can thus unlink the head and a later node in the same way. The caller must
// hold g_lock.
Instance** find_locked(DecInfo* dec) {
  Instance** link = &g_instances;
  while (*link != nullptr && (*link)->dec != dec) link = &(*link)->next;
  return link;
}

// What a handle names: the record and the platform decoder (null for an own
// record). False for a value that is no live instance.
struct View {
  // The pointers are borrowed copies taken under the lock; a View keeps neither the record nor the
  // platform decoder alive.
  DecInfo* dec = nullptr;
  jobject platform = nullptr;
};

// Zero is turned away before the lock is taken. A handle that was already cleaned, or never
// issued, finds no list entry and gives false without its address being read, leaving the view
// unchanged.
bool look_up(jlong handle, View* view) {
  if (handle == 0) return false;
  std::lock_guard<std::mutex> guard(g_lock);
  Instance* i = *find_locked(as_record(handle));
  if (i == nullptr) return false;
  view->dec = i->dec;
  view->platform = i->platform;
  return true;
}

// Registers an instance; false (nothing taken) when no memory is left.
bool add_instance(DecInfo* dec, uint8_t* owned_copy, uint8_t* file_buffer, jobject platform) {
  // Allocated before the lock is taken, so a failure leaves the list untouched and the caller
  // still has to release all it passed in. After true, the instance owns the arguments and clean
  // releases them.
  auto* i = static_cast<Instance*>(ZORVIKIVO_OsMalloc(sizeof(Instance)));
  if (i == nullptr) return false;
  std::lock_guard<std::mutex> guard(g_lock);
  *i = Instance{g_instances, dec, owned_copy, file_buffer, platform};
  g_instances = i;
  return true;
}

// Unregisters an instance and hands it to the caller, or null.
Instance* remove_instance(jlong handle) {
  // Unlinking happens under the lock, so of two calls with the same handle one gets the instance
  // and the other gets null. The receiver must free the node and what it owns.
  if (handle == 0) return nullptr;
  std::lock_guard<std::mutex> guard(g_lock);
  Instance** link = find_locked(as_record(handle));
  Instance* i = *link;
  if (i != nullptr) *link = i->next;
  return i;
}

// A zero-filled record that only carries a platform decoder.
DecInfo* make_carrier() {
  // Gives a platform-backed instance a unique non-zero address to serve as its handle. Its size
  // fields stay 0, which is why dimension asks the platform decoder instead. It is released with a
  // plain free, not through ZORVIKIVO_DestroyDecInfo.
  auto* dec = static_cast<DecInfo*>(ZORVIKIVO_OsMalloc(sizeof(DecInfo)));
  if (dec == nullptr) return nullptr;
  std::memset(static_cast<void*>(dec), 0, sizeof(DecInfo));
  dec->has_icc = 1;
  return dec;
}

// Going through uintptr_t zero-extends a 32-bit address, so the jlong turns back into the same
// pointer in as_record.
jlong handle_of(const DecInfo* dec) {
  return static_cast<jlong>(reinterpret_cast<uintptr_t>(dec));
}

// The Internal object and its two fields.
struct Internal {
  jobject object = nullptr;
  jfieldID handle = nullptr;
  jfieldID type = nullptr;
};

// Creates the object and finds its fields before any decoder exists, so a missing class or field
// costs no decoding work and leaves nothing but local references behind.
bool make_internal(JNIEnv* env, Internal* out) {
  jclass c = env->FindClass(kInternalClass);
  if (c == nullptr) {
    if (env->ExceptionCheck()) env->ExceptionClear();
    ZV_LOGE(kTag, "Can't find class ZorviBitmapDecoder\n");
    return false;
  }
  // AllocObject runs no constructor, so mHandle and mType start at 0 until they are set here in
  // native code.
  out->object = env->AllocObject(c);
  if (out->object == nullptr) {
    if (env->ExceptionCheck()) env->ExceptionClear();
    ZV_LOGE(kTag, "Can't find an object of ZorviBitmapDecoder");
    env->DeleteLocalRef(c);
    return false;
  }
  out->handle = factory::find_field(env, c, "mHandle", "J");
  // Looked up once mHandle is known, so the log below names the first field that is missing.
  out->type = out->handle != nullptr ? factory::find_field(env, c, "mType", "I") : nullptr;
  env->DeleteLocalRef(c);
  if (out->handle == nullptr) {
    ZV_LOGE(kTag, "Can't find field mHandle\n");
    return false;
  }
  if (out->type == nullptr) {
    ZV_LOGE(kTag, "Can't find field mType\n");
    return false;
  }
  return true;
}

// Option fields an instance reports to.
struct OptionSlots {
  jfieldID decode_handle = nullptr;
  jfieldID out_width = nullptr;
  jfieldID out_height = nullptr;
};

// False for a null object (silently), another class or a missing field.
bool look_up_options(JNIEnv* env, jobject options, OptionSlots* slots) {
  // Since new_instance gives up on false, the options object is required, even though a null one
  // is not logged.
  if (options == nullptr) return false;
  jclass c = nullptr;
  if (!factory::is_option_object(env, options, &c)) {
    ZV_LOGE(kTag, "Illegal option object");
    return false;
  }
  const factory::LookupStep steps[] = {
      {factory::OptionField::kDecodeHandle, factory::Missing::kCapital},
      {factory::OptionField::kOutWidth, factory::Missing::kLower},
      {factory::OptionField::kOutHeight, factory::Missing::kLower},
  };
  factory::OptionFields f;
  const bool ok = factory::look_up(env, c, steps, &f);
  env->DeleteLocalRef(c);
  // The slots are copied even when a lookup failed; they may be used only when the result is true.
  slots->decode_handle = f.decode_handle;
  slots->out_width = f.out_width;
  slots->out_height = f.out_height;
  return ok;
}

// Where a new instance reads from.
struct Source {
  // Either the path is set, or the array with its bytes; the code tells the two apart by testing
  // the path for null. All pointers are borrowed from the JNI entry point, which must keep them
  // valid until new_instance returns.
  const char* path = nullptr;  // a path, or
  jbyteArray array = nullptr;  // the caller's array with
  const uint8_t* bytes = nullptr;  // its bytes at the offset
  // Already applied to the bytes pointer. The offset is kept for the platform's newInstance, which
  // takes the Java array itself and counts from its start.
  jint offset = 0;
  jint length = 0;
};

// The platform decoder for an ICC image, or null.
jobject platform_decoder(JNIEnv* env, const Source& src) {
  // Returns a global reference the caller owns. A failed lookup or call skips the JNI calls that
  // depend on it and falls through to the one exception check near the end.
  jclass c = env->FindClass("android/graphics/BitmapRegionDecoder");
  if (c == nullptr) {
    if (env->ExceptionCheck()) env->ExceptionClear();
    return nullptr;
  }
  jobject decoder = nullptr;
  if (src.path != nullptr) {
    jmethodID m = env->GetStaticMethodID(
        c, "newInstance", "(Ljava/lang/String;Z)Landroid/graphics/BitmapRegionDecoder;");
    jstring p = m != nullptr ? env->NewStringUTF(src.path) : nullptr;
    if (p != nullptr) decoder = env->CallStaticObjectMethod(c, m, p, JNI_FALSE);
    if (p != nullptr) env->DeleteLocalRef(p);
  } else {
    jmethodID m =
        env->GetStaticMethodID(c, "newInstance", "([BIIZ)Landroid/graphics/BitmapRegionDecoder;");
    if (m != nullptr) {
      decoder = env->CallStaticObjectMethod(c, m, src.array, src.offset, src.length, JNI_FALSE);
    }
  }
  env->DeleteLocalRef(c);
  // A platform refusal fails the instance instead of leaving a null decoder
  // behind it.
  if (env->ExceptionCheck()) {
    env->ExceptionClear();
    if (decoder != nullptr) env->DeleteLocalRef(decoder);
    return nullptr;
  }
  if (decoder == nullptr) return nullptr;
  // The decoder has to outlive this JNI call, which a local reference would not. A null from
  // NewGlobalRef reaches the caller as a refusal.
  jobject global = env->NewGlobalRef(decoder);
  env->DeleteLocalRef(decoder);
  return global;
}

// Makes an instance in one of two ways. An ICC image on API level 28 or later goes to the platform
// decoder with a bare carrier record; the rest get an own record that is parsed and scanned here.
// A failed platform attempt ends the call and does not fall back to the own record.
jobject new_instance(JNIEnv* env, const Source& src, jobject options) {
  Internal internal;
  if (!make_internal(env, &internal)) return nullptr;
  OptionSlots slots;
  if (!look_up_options(env, options, &slots)) {
    env->SetLongField(internal.object, internal.handle, 0);
    return nullptr;
  }
  if (android_sdk_version() >= 28) {
    int32_t w = 0, h = 0, icc = 0, progressive = 0;
    const int32_t type =
        src.path != nullptr
            ? ZorviGetImageInfoFromFile2(src.path, 0, 0, &w, &h, &icc, &progressive)
            : ZorviGetImageInfoFromBuffer2(src.bytes, 0, src.length, &w, &h, &icc, &progressive);
    // For a PNG the probe's ICC answer is replaced by what parseZPNG_icc reports, even when that
    // is 0.
    if (type == ZORVIKIVO_IMAGE_PNG) {
      int32_t flag = 0;
      if (src.path != nullptr) {
        parseZPNG_icc(src.path, 0, &flag);
      } else {
        parseZPNG_icc(src.bytes, src.length, &flag);
      }
      icc = flag;
    }
    bool platform = icc != 0;
    // A progressive ICC image falls back to the own record when memory is short. For 8000 x 6000
    // the limit is 48,000,000 / 64 = 750,000, so an availableMemory of 700,000 rules the platform
    // out. The cast comes before the product because w * h can exceed 32 bits.
    if (platform && progressive != 0 &&
        static_cast<int64_t>(availableMemory()) < static_cast<int64_t>(w) * h / 64) {
      platform = false;
    }
    if (platform) {
      // The carrier is made once the decoder exists, and ownership of both passes to the registry
      // with add_instance. Until then this block has to release them itself.
      jobject decoder = platform_decoder(env, src);
      DecInfo* carrier = decoder != nullptr ? make_carrier() : nullptr;
      if (carrier == nullptr || !add_instance(carrier, nullptr, nullptr, decoder)) {
        if (decoder != nullptr) env->DeleteGlobalRef(decoder);
        ZORVIKIVO_OsFree(carrier);
        env->SetLongField(internal.object, internal.handle, 0);
        return nullptr;
      }
      // Width and height come from the probe, as the carrier has none. The options' decode handle
      // is left alone, because there is no own record that a cancel could reach.
      factory::set_int(env, options, slots.out_width, w);
      factory::set_int(env, options, slots.out_height, h);
      env->SetIntField(internal.object, internal.type, 1);
      env->SetLongField(internal.object, internal.handle, handle_of(carrier));
      return internal.object;
    }
  }

  // Owns the record and its buffers until release() below, so each early return in between also
  // gives them up.
  factory::ScopedRecord record;
  factory::MakeResult made =
      src.path != nullptr
          ? factory::make_record_over_path(src.path, factory::kFormatRgba8888, 0, record.get())
          : factory::make_record_over_copy(src.bytes, src.length, factory::kFormatRgba8888, 0,
                                           record.get());
  if (made != factory::MakeResult::kOk) {
    if (src.path != nullptr) ZV_LOGE(kTag, "Can't Create DecInfo");
    env->SetLongField(internal.object, internal.handle, 0);
    return nullptr;
  }
  DecInfo* dec = record.dec();
  // Published: the factory's cancel reaches the record while the map is built.
  if (!factory::share_for_cancel(dec)) {
    env->SetLongField(internal.object, internal.handle, 0);
    return nullptr;
  }
  // Lets Java name the record for a cancel during the scan. It is set after share_for_cancel, so
  // Java does not see a handle the cancel cannot find yet.
  factory::set_long(env, options, slots.decode_handle, handle_of(dec));
  const auto fail = [&]() -> jobject {
    // Java and the cancel let go of the record before it is destroyed.
    factory::set_long(env, options, slots.decode_handle, 0);
    // Needed on each failure after sharing: the scoped record is destroyed on return, and a later
    // cancel must not find it.
    factory::unshare_for_cancel(dec);
    env->SetLongField(internal.object, internal.handle, 0);
    return nullptr;
  };
  ImageInfo info{};
  const int32_t type = ZORVIKIVO_Parser(dec, &info);
  // A PNG also gets its size reported, although the next test refuses it: the caller then receives
  // null with the output width and height filled in.
  if (type == ZORVIKIVO_IMAGE_JPEG || type == ZORVIKIVO_IMAGE_PNG) {
    factory::set_int(env, options, slots.out_width, static_cast<jint>(info.width));
    factory::set_int(env, options, slots.out_height, static_cast<jint>(info.height));
  }
  // The comparison is made as int32_t, so a size that turns negative in the cast is refused along
  // with the small ones.
  if (type != ZORVIKIVO_IMAGE_JPEG || static_cast<int32_t>(info.width) < kMinJpegSide ||
      static_cast<int32_t>(info.height) < kMinJpegSide) {
    ZV_LOGE(kTag, "Image File is not JPEG\n");
    return fail();
  }
  env->SetIntField(internal.object, internal.type, 1);
  // The private copy belongs to the factory record's array_copy and later to the instance's
  // owned_copy, not to this pointer. clean clears it again before destroying the record and frees
  // the copy itself.
  dec->input_copy = nullptr;
  dec->options = kRegionOptions;
  // Builds the region map the later decodes rely on. A cancelled scan returns a status of its own
  // instead of 0, so both values must be treated as failure.
  const int32_t scanned = ZORVIKIVO_ScanHuffmanInfo(dec);
  if (scanned == 0 || scanned == kDecStatusCancelled) {
    ZV_LOGE(kTag, "JPEG Scan fail\n");
    return fail();
  }
  // Copies the pointers out while the scoped record still holds them. Registration comes before
  // release(), so if it fails the scoped record still owns and frees everything.
  factory::FactoryRecord owned = record.get()[0];
  if (!add_instance(dec, owned.array_copy, owned.file_buffer, nullptr)) return fail();
  record.release();
  // Written last, so Java gets a handle once look_up can find it.
  env->SetLongField(internal.object, internal.handle, handle_of(dec));
  return internal.object;
}

// ---------------------------------------------------------------------------
// Decoding

// Output colour format of the plain methods' selector.
int32_t plain_format(jint selector) {
  switch (selector) {
    case 0: return factory::kFormatRgba8888;
    case 1: return factory::kFormatRgb565;
    default: return kFormatYuv420;
  }
}

// Output colour format of the Ex methods' selector, or -1.
int32_t ex_format(jint selector) {
  switch (selector) {
    case ZV_REGION_RGBA8888: return factory::kFormatRgba8888;
    case ZV_REGION_RGB565: return factory::kFormatRgb565;
    case ZV_REGION_I420: return kFormatYuv420;
    case ZV_REGION_NV12: return ZV_REGION_NV12;
    default: return -1;
  }
}

// Bytes of a w x h rectangle in the format; false for a side below 1.
bool rect_bytes(int32_t format, jint w, jint h, size_t* bytes) {
  return factory::output_bytes(format, w, h, bytes);
}

// True when the locked bitmap holds `bytes`.
bool bitmap_holds(JNIEnv* env, jobject bitmap, size_t bytes) {
  AndroidBitmapInfo info{};
  if (AndroidBitmap_getInfo(env, bitmap, &info) != 0) return false;
  // Compares the total byte count and not the two shapes. The product is formed in 64 bits so that
  // it cannot wrap where size_t has 32.
  return static_cast<uint64_t>(info.stride) * info.height >= bytes;
}

// The plain decode of an own record: rectangle, sample and format stored in
// the record, then the region decode at (width / s) x (height / s).
int32_t plain_decode(DecInfo* dec, void* out, jint x, jint y, jint w, jint h, int32_t format,
                     jint s) {
  // The request is stored in the record that all calls on this handle share, so two decodes of one
  // instance must not overlap.
  dec->region.flag = 1;
  dec->region.x = x;
  dec->region.y = y;
  dec->region.width = w;
  dec->region.height = h;
  dec->sample_size = s;
  dec->output_format = format;
  // s must be at least 1, which both callers check. The division rounds down: a width of 4001 with
  // s = 4 gives 1000.
  return ZORVIKIVO_DecodeRegion(dec, out, static_cast<uint32_t>(dec->image_width / s),
                                static_cast<uint32_t>(dec->image_height / s), x, y, w, h, s);
}

// Picks both the reading of the selector and the decoder: kPlain pairs plain_format with
// plain_decode, kEx pairs ex_format with ZvDoDecodeRegionEx.
enum class Route { kPlain, kEx };

// Into a caller's bitmap: -1 for a refused call.
jint decode_into_bitmap(JNIEnv* env, jobject bitmap, jlong handle, jint x, jint y, jint w, jint h,
                        jint selector, jint s, Route route) {
  View v;
  // Platform-backed instances are refused because their carrier holds no image to decode;
  // decode_to_new_bitmap is the path that serves them.
  if (bitmap == nullptr || !look_up(handle, &v) || v.platform != nullptr || s < 1) return -1;
  const int32_t format = route == Route::kPlain ? plain_format(selector) : ex_format(selector);
  size_t bytes = 0;
  // The size is checked before the pixels are locked, so a bitmap that is too small is refused
  // without being touched.
  if (format < 0 || !rect_bytes(format, w, h, &bytes) || !bitmap_holds(env, bitmap, bytes)) {
    return -1;
  }
  // This object has to live through the decode in the return statement below, which writes to the
  // locked pixels.
  factory::LockedPixels lock(env, bitmap);
  if (lock.result() != 0) {
    ZV_LOGE(kTag, kLockFailed, lock.result());
    return -1;
  }
  return route == Route::kPlain ? plain_decode(v.dec, lock.pixels(), x, y, w, h, format, s)
                                : ZvDoDecodeRegionEx(v.dec, lock.pixels(), x, y, w, h, selector, s);
}

// True when a JNI call left nothing pending (a pending exception is cleared).
bool clear(JNIEnv* env) {
  if (!env->ExceptionCheck()) return true;
  env->ExceptionClear();
  return false;
}

// Local references of one platform region call, deleted with it.
struct Locals {
  JNIEnv* env;
  // platform_region keeps exactly eight references, which fills this array, and keep() does no
  // bounds check. Enlarge the array before keeping another one.
  jobject refs[8] = {};
  int count = 0;
  explicit Locals(JNIEnv* e) : env(e) {}
  ~Locals() {
    // Runs on each return path of platform_region. Null entries from failed calls are stored too
    // and skipped here.
    for (int i = 0; i < count; ++i) {
      if (refs[i] != nullptr) env->DeleteLocalRef(refs[i]);
    }
  }
  template <typename T>
  T keep(T ref) {
    refs[count++] = ref;
    return ref;
  }
};

// Decodes through BitmapRegionDecoder.decodeRegion by reflection. All classes, fields and methods
// are resolved first, so a missing one ends the call before Java objects are built.
jobject platform_region(JNIEnv* env, jobject decoder, jint x, jint y, jint w, jint h,
                        jint selector, jint s) {
  // The platform path offers two bitmap configurations, 0 for ARGB_8888 and 1 for RGB_565; YUV
  // selectors give null.
  if (selector != 0 && selector != 1) return nullptr;
  Locals l(env);
  jclass options_class = l.keep(env->FindClass("android/graphics/BitmapFactory$Options"));
  if (!clear(env) || options_class == nullptr) return nullptr;
  jclass config_class = l.keep(env->FindClass("android/graphics/Bitmap$Config"));
  if (!clear(env) || config_class == nullptr) return nullptr;
  jclass rect_class = l.keep(env->FindClass("android/graphics/Rect"));
  if (!clear(env) || rect_class == nullptr) return nullptr;
  jclass decoder_class = l.keep(env->GetObjectClass(decoder));
  jmethodID value_of = env->GetStaticMethodID(
      config_class, "valueOf", "(Ljava/lang/String;)Landroid/graphics/Bitmap$Config;");
  if (!clear(env) || value_of == nullptr) return nullptr;
  jfieldID sample = env->GetFieldID(options_class, "inSampleSize", "I");
  if (!clear(env) || sample == nullptr) return nullptr;
  jfieldID mutable_field = env->GetFieldID(options_class, "inMutable", "Z");
  if (!clear(env) || mutable_field == nullptr) return nullptr;
  jfieldID preferred =
      env->GetFieldID(options_class, "inPreferredConfig", "Landroid/graphics/Bitmap$Config;");
  if (!clear(env) || preferred == nullptr) return nullptr;
  jmethodID rect_init = env->GetMethodID(rect_class, "<init>", "(IIII)V");
  if (!clear(env) || rect_init == nullptr) return nullptr;
  jmethodID decode = env->GetMethodID(
      decoder_class, "decodeRegion",
      "(Landroid/graphics/Rect;Landroid/graphics/BitmapFactory$Options;)Landroid/graphics/Bitmap;");
  if (!clear(env) || decode == nullptr) return nullptr;
  // The Options constructor does not run, so its usual defaults, inPremultiplied among them, are
  // not applied. Fields not set below stay zero, false or null.
  jobject options = l.keep(env->AllocObject(options_class));
  if (!clear(env) || options == nullptr) return nullptr;
  jstring name = l.keep(env->NewStringUTF(selector == 0 ? "ARGB_8888" : "RGB_565"));
  if (!clear(env) || name == nullptr) return nullptr;
  jobject config = l.keep(env->CallStaticObjectMethod(config_class, value_of, name));
  if (!clear(env) || config == nullptr) return nullptr;
  env->SetIntField(options, sample, s);
  env->SetBooleanField(options, mutable_field, JNI_TRUE);
  env->SetObjectField(options, preferred, config);
  // x, y, w and h count pixels of the sampled-down image, while the platform wants full-size
  // edges. With x = 10, y = 20, w = 100, h = 50 and s = 4 the Rect is (40, 80, 440, 280), which
  // sampling by 4 reduces to about 100 x 50.
  jobject rect = l.keep(env->NewObject(rect_class, rect_init, s * x, s * y, s * (x + w), s * (y + h)));
  if (!clear(env) || rect == nullptr) return nullptr;
  // Not handed to the Locals, because the caller receives this reference.
  jobject result = env->CallObjectMethod(decoder, decode, rect, options);
  // The platform's own refusals (a recycled decoder, a bad rectangle) end
  // the call with null.
  if (!clear(env)) return nullptr;
  if (result != nullptr) factory::set_premultiplied(env, result, true);
  return result;
}

jobject decode_to_new_bitmap(JNIEnv* env, jlong handle, jint x, jint y, jint w, jint h,
                             jint selector, jint s, Route route) {
  View v;
  if (!look_up(handle, &v)) return nullptr;
  // The route makes no difference for a platform-backed instance; both the plain and the Ex entry
  // points end up here.
  if (v.platform != nullptr) return platform_region(env, v.platform, x, y, w, h, selector, s);
  if (selector != 0 && selector != 1) return nullptr;
  // Selector 0 asks createBitmap for config 5 and selector 1 for config 3, matching the RGBA 8888
  // and RGB 565 output of the decode that follows.
  jobject bitmap = createBitmap(env, w, h, selector == 0 ? 5 : 3, nullptr);
  if (bitmap == nullptr) {
    if (env->ExceptionCheck()) env->ExceptionClear();
    return nullptr;
  }
  // Looks the handle up again and repeats the size check against the bitmap just made, so this
  // path has the same guards as a caller's bitmap.
  const jint r = decode_into_bitmap(env, bitmap, handle, x, y, w, h, selector, s, route);
  // 1 alone counts as success. Any other result, including -1 for a refused call, drops the new
  // bitmap.
  if (r == 1) return bitmap;
  env->DeleteLocalRef(bitmap);
  return nullptr;
}

// A zero-filled block of `bytes`, or null.
uint8_t* zeroed(size_t bytes) {
  auto* block = static_cast<uint8_t*>(ZORVIKIVO_OsMalloc(bytes));
  if (block != nullptr) std::memset(block, 0, bytes);
  return block;
}

// Stores a decoded buffer in out[0] as a registered native buffer.
jint hand_out(JNIEnv* env, jlongArray out, uint8_t* block, size_t bytes) {
  const jlong value = register_native_buffer(block, bytes);
  if (value == 0) return 0;
  env->SetLongArrayRegion(out, 0, 1, &value);
  return 1;
}

// Run before decoding, so no work is spent on a result that could not be stored. The message goes
// through "%s" so that it is not read as a format string.
bool array_usable(JNIEnv* env, jlongArray out, const char* message) {
  if (env->GetArrayLength(out) < 1) {
    ZV_LOGE(kTag, "%s", message);
    return false;
  }
  return true;
}

jint decode_to_native_buffer_ex(JNIEnv* env, jlongArray out, jlong handle, jint x, jint y, jint w,
                                jint h, jint selector, jint s) {
  View v;
  if (out == nullptr || !look_up(handle, &v) || v.platform != nullptr) return 0;
  if (!array_usable(env, out,
                    "nativeDoDecodeRegionExToNativeBuffer : nativeHandleArray is wrong !")) {
    return 0;
  }
  size_t bytes = 0;
  // Selector 0 reserves RGBA size and every other selector RGB 565 size: for 100 x 50 that is
  // 20,000 or 10,000 bytes.
  if (!rect_bytes(selector != 0 ? factory::kFormatRgb565 : factory::kFormatRgba8888, w, h,
                  &bytes)) {
    return 0;
  }
  uint8_t* block = zeroed(bytes);
  if (block == nullptr) return 0;
  const int32_t r = ZvDoDecodeRegionEx(v.dec, block, x, y, w, h, selector, s);
  // The decoder's own code goes back to Java unchanged, while the refusals above return 0; callers
  // should test for 1.
  if (r != 1) {
    ZORVIKIVO_OsFree(block);
    return r;
  }
  return hand_out(env, out, block, bytes);
}

// Decodes to RGBA in every case and converts afterwards when yuv is non-zero, so the YUV case
// briefly holds both blocks.
jint decode_to_native_buffer(JNIEnv* env, jlongArray out, jlong handle, jint x, jint y, jint w,
                             jint h, jint yuv, jint s) {
  View v;
  if (out == nullptr || !look_up(handle, &v) || v.platform != nullptr) return 0;
  if (!array_usable(env, out, "nativeDoDecodeRegionToNativeBuffer : nativeHandleArray is wrong !")) {
    return 0;
  }
  size_t bytes = 0;
  if (!rect_bytes(factory::kFormatRgba8888, w, h, &bytes)) return 0;
  uint8_t* rgba = zeroed(bytes);
  if (rgba == nullptr) return 0;
  const int32_t r = ZvDoDecodeRegionEx(v.dec, rgba, x, y, w, h, ZV_REGION_RGBA8888, s);
  if (r != 1) {
    ZORVIKIVO_OsFree(rgba);
    return r;
  }
  if (yuv == 0) return hand_out(env, out, rgba, bytes);
  size_t yuv_bytes = 0;
  // A failed size calculation and a failed allocation both leave planes null. The RGBA block is
  // then freed on either path before the null is acted on.
  uint8_t* planes = rect_bytes(kFormatYuv420, w, h, &yuv_bytes) ? zeroed(yuv_bytes) : nullptr;
  if (planes != nullptr) argb88882Yuv420p(planes, rgba, w, h);
  ZORVIKIVO_OsFree(rgba);
  if (planes == nullptr) return 0;
  return hand_out(env, out, planes, yuv_bytes);
}

jint decode_to_direct_buffer(JNIEnv* env, jobject buffer, jlong handle, jint x, jint y, jint w,
                             jint h, jint selector, jint s) {
  View v;
  if (buffer == nullptr || !look_up(handle, &v) || v.platform != nullptr || s < 1) return 0;
  // Null when the buffer is not a direct one. Otherwise the decode writes straight into the memory
  // behind the Java buffer, with no copy in between.
  void* address = env->GetDirectBufferAddress(buffer);
  if (address == nullptr) {
    ZV_LOGE(kTag, "nativeDoDecodeRegionToBuffer : GetDirectBufferAddress() failed ! error=%d", 0);
    return 0;
  }
  const int32_t format = plain_format(selector);
  size_t bytes = 0;
  const jlong capacity = env->GetDirectBufferCapacity(buffer);
  // The negative test must come before the cast, as a capacity of -1 would turn into a huge
  // unsigned number and pass.
  if (!rect_bytes(format, w, h, &bytes) || capacity < 0 ||
      static_cast<uint64_t>(capacity) < bytes) {
    ZV_LOGE(kTag, "nativeDoDecodeRegionToBuffer : buffer capacity %lld is below %lld bytes",
            static_cast<long long>(capacity), static_cast<long long>(bytes));
    return 0;
  }
  return plain_decode(v.dec, address, x, y, w, h, format, s);
}

// Gives the full image size, not divided by any sample. Failures give 0, including an exception
// from the platform decoder.
jint dimension(JNIEnv* env, jlong handle, bool width) {
  View v;
  if (!look_up(handle, &v)) {
    ZV_LOGE(kTag, kIllegalHandle);
    return 0;
  }
  if (v.platform == nullptr) return width ? v.dec->image_width : v.dec->image_height;
  jclass c = env->GetObjectClass(v.platform);
  jmethodID m = env->GetMethodID(c, width ? "getWidth" : "getHeight", "()I");
  env->DeleteLocalRef(c);
  jint n = m != nullptr ? env->CallIntMethod(v.platform, m) : 0;
  if (env->ExceptionCheck()) {
    env->ExceptionClear();
    n = 0;
  }
  return n;
}

// Takes the instance out of the registry before freeing anything, so from then on look_up refuses
// the handle and a second clean returns 0.
jint clean(JNIEnv* env, jlong handle) {
  Instance* i = remove_instance(handle);
  if (i == nullptr) {
    ZV_LOGE(kTag, kIllegalHandle);
    return 0;
  }
  jint result = 1;
  // recycle() lets the platform drop its native memory now instead of at garbage collection. An
  // exception from it is cleared, so the reference and the carrier are still released.
  if (i->platform != nullptr) {
    jclass c = env->GetObjectClass(i->platform);
    jmethodID m = env->GetMethodID(c, "recycle", "()V");
    env->DeleteLocalRef(c);
    if (m != nullptr) env->CallVoidMethod(i->platform, m);
    if (env->ExceptionCheck()) env->ExceptionClear();
    env->DeleteGlobalRef(i->platform);
    ZORVIKIVO_OsFree(i->dec);
  } else {
    DecInfo* dec = i->dec;
    // Must come before the record is destroyed, or a cancel could reach freed memory.
    factory::unshare_for_cancel(dec);
    // The colour space is a Java global reference, so it needs the JNI environment to be released
    // and is cleared before the record goes.
    if (dec->color_space != nullptr) {
      env->DeleteGlobalRef(static_cast<jobject>(dec->color_space));
      dec->color_space = nullptr;
    }
    // The type is tested because new_instance_with_opt accepts records without checking that they
    // are JPEGs.
    if (dec->image_type == ZORVIKIVO_IMAGE_JPEG) ZORVIKIVO_AbortJPEGIter(dec);
    // The record reads the copies until it is destroyed.
    dec->input_copy = nullptr;
    // Its return value becomes nativeClean's result for an own record; a platform-backed instance
    // reports 1.
    result = ZORVIKIVO_DestroyDecInfo(dec);
    ZORVIKIVO_OsFree(i->owned_copy);
    ZORVIKIVO_OsFree(i->file_buffer);
  }
  ZORVIKIVO_OsFree(i);
  return result;
}

// With png equal to 0 the bitmap takes the JPEG record's colour space and needs a live own
// instance. Otherwise no colour space is passed, and a zero handle is logged without stopping the
// bitmap from being made.
jobject create_bitmap(JNIEnv* env, jlong handle, jint png, jint width, jint height, jint config) {
  void* space = nullptr;
  if (png == 0) {
    View v;
    if (!look_up(handle, &v) || v.platform != nullptr) return nullptr;
    space = getJPEGColorSpace(v.dec);
  } else if (handle == 0) {
    ZV_LOGE(kTag, kIllegalHandle);
  }
  jobject bitmap = createBitmap(env, width, height, config, static_cast<jobject>(space));
  if (env->ExceptionCheck()) {
    env->ExceptionClear();
    return nullptr;
  }
  return bitmap;
}

jobject new_instance_with_opt(JNIEnv* env, jlong handle) {
  DecInfo* dec = factory::live_handle(handle);
  // Only a record the factory prepared for decoding from it: one that keeps
  // a step-by-step, strip or region decoder state.
  if (dec == nullptr || (dec->step.decoder == nullptr && dec->strip_decoder == nullptr &&
                         dec->kept_decoder == nullptr)) {
    return nullptr;
  }
  // Done before take_handle, so a failure here leaves the record with the factory and its handle
  // still usable.
  Internal internal;
  if (!make_internal(env, &internal)) return nullptr;
  // The instance takes the record over: the factory no longer finishes it.
  factory::FactoryRecord record;
  // From here on nobody else owns the record, so each later failure has to release it. A null
  // result after this point means the factory's handle is gone too.
  if (!factory::take_handle(handle, &record)) return nullptr;
  if (!factory::share_for_cancel(record.dec)) {
    factory::release_record(&record);
    return nullptr;
  }
  if (!add_instance(record.dec, record.array_copy, record.file_buffer, nullptr)) {
    // Undo in reverse order: the cancel must lose sight of the record before it is released.
    factory::unshare_for_cancel(record.dec);
    factory::release_record(&record);
    return nullptr;
  }
  record.dec->options = kRegionOptions;
  env->SetLongField(internal.object, internal.handle, handle_of(record.dec));
  return internal.object;
}

}  // namespace
}  // namespace zv::jni::legacy_region

namespace lr = zv::jni::legacy_region;
namespace factory = zv::jni::factory;

extern "C" {

// Native counterpart of nativeDoDecodeRegionEx for plain memory. The size of out is not known
// here, so the caller must provide room for w x h pixels in the selected format. Unknown and
// platform-backed handles give -1.
int32_t DoDecodeRegionEx(void* out, int64_t handle, int32_t x, int32_t y, int32_t w, int32_t h,
                         int32_t selector, int32_t s) {
  lr::View v;
  if (!lr::look_up(static_cast<jlong>(handle), &v) || v.platform != nullptr) return -1;
  return ZvDoDecodeRegionEx(v.dec, out, x, y, w, h, selector, s);
}

// Regions of a PNG are refused whatever the arguments.
int32_t DoDecodeRegionPNGEx(void*, int64_t, int32_t, int32_t, int32_t, int32_t, int32_t,
                            int32_t) {
  return -1;
}

// Integer BT.601 conversion to limited range, written as a Y plane, then U, then V without
// padding. The input is tightly packed with R first in memory. The plane sizes must agree with
// rect_bytes for kFormatYuv420, which sizes the output in decode_to_native_buffer.
int32_t argb88882Yuv420p(uint8_t* out, const uint8_t* in, int32_t w, int32_t h) {
  if (out == nullptr || in == nullptr || w < 1 || h < 1) return 0;
  const size_t luma = static_cast<size_t>(w) * static_cast<size_t>(h);
  // Odd sides round up: 101 x 51 has 5151 luma bytes and 51 x 26 = 1326 for each chroma plane,
  // 7803 in total.
  const size_t chroma = static_cast<size_t>((w + 1) / 2) * static_cast<size_t>((h + 1) / 2);
  uint8_t* u = out + luma;
  uint8_t* v = u + chroma;
  for (int32_t row = 0; row < h; ++row) {
    const uint8_t* p = in + static_cast<size_t>(row) * static_cast<size_t>(w) * 4;
    uint8_t* y = out + static_cast<size_t>(row) * static_cast<size_t>(w);
    for (int32_t col = 0; col < w; ++col, p += 4) {
      const int32_t r = p[0], g = p[1], b = p[2];
      // White gives (220 * 255) >> 8 = 219, plus 16 is 235, and black gives 16, so the result fits
      // a byte without clamping.
      y[col] = static_cast<uint8_t>(16 + ((66 * r + 129 * g + 25 * b) >> 8));
      // Chroma comes from the top-left pixel of each 2 x 2 block, not from an average. Pure red
      // gives U = -38 + 128 = 90 and V = 111 + 128 = 239. Even rows and columns number (h + 1) / 2
      // and (w + 1) / 2, which matches the plane size above.
      if ((row & 1) == 0 && (col & 1) == 0) {
        *u++ = static_cast<uint8_t>(((-38 * r - 74 * g + 112 * b) >> 8) + 128);
        *v++ = static_cast<uint8_t>(((112 * r - 94 * g - 18 * b) >> 8) + 128);
      }
    }
  }
  // The number of luma bytes, not of all bytes written; 0 means the arguments were refused.
  return static_cast<int32_t>(luma);
}

// The reference returned is borrowed: the record keeps it, and clean deletes it.
void* getJPEGColorSpace(DecInfo* record) {
  if (record == nullptr) {
    ZV_LOGE(factory::kTag, "Illegal handle\n");
    return nullptr;
  }
  return record->color_space;
}

// PNGs have no colour space to offer, so the result is null for every handle; a null handle is
// also logged.
void* getPNGColorSpace(void* handle) {
  if (handle == nullptr) ZV_LOGE(factory::kTag, "Illegal handle\n");
  return nullptr;
}

JNIEXPORT jobject JNICALL Java_com_zorvisoft_images_ZorviBitmapRegionDecoderNative_nativeNewInstance(
    JNIEnv* env, jclass, jstring path, jint, jobject options) {
  if (path == nullptr) return nullptr;
  factory::PathChars chars(env, path);
  if (!chars.ok()) return nullptr;
  lr::Source src;
  // Borrowed from chars, which therefore has to stay in scope until new_instance returns.
  src.path = chars.c_str();
  return lr::new_instance(env, src, options);
}

JNIEXPORT jobject JNICALL
Java_com_zorvisoft_images_ZorviBitmapRegionDecoderNative_nativeNewInstanceBuffer(
    JNIEnv* env, jclass, jbyteArray data, jint offset, jint length, jint, jobject options) {
  if (data == nullptr || env->GetArrayLength(data) < 1) return nullptr;
  factory::ByteArrayElements elements(env, data);
  lr::Source src;
  src.array = data;
  src.offset = offset;
  src.length = length;
  // Null when offset and length do not fit the array. The pointer is valid while elements lives,
  // which covers the call below; an own record reads from a private copy afterwards.
  src.bytes = elements.range(offset, length);
  if (src.bytes == nullptr) {
    ZV_LOGE(factory::kTag, "illegal array range - offset : %d, length : %d", offset, length);
    return nullptr;
  }
  return lr::new_instance(env, src, options);
}

// Takes over a record the bitmap factory prepared. The first of the two jlong arguments is
// ignored.
JNIEXPORT jobject JNICALL
Java_com_zorvisoft_images_ZorviBitmapRegionDecoderNative_nativeNewInstanceWithOpt(JNIEnv* env,
    jclass, jlong, jlong handle) {
  return lr::new_instance_with_opt(env, handle);
}

JNIEXPORT jint JNICALL Java_com_zorvisoft_images_ZorviBitmapRegionDecoderNative_nativeDoDecodeRegion(
    JNIEnv* env, jclass, jobject bitmap, jlong handle, jint x, jint y, jint width, jint height,
    jint format, jint sample) {
  return lr::decode_into_bitmap(env, bitmap, handle, x, y, width, height, format, sample,
                                lr::Route::kPlain);
}

JNIEXPORT jint JNICALL
Java_com_zorvisoft_images_ZorviBitmapRegionDecoderNative_nativeDoDecodeRegionEx(JNIEnv* env,
    jclass, jobject bitmap, jlong handle, jint x, jint y, jint width, jint height, jint format,
    jint sample) {
  return lr::decode_into_bitmap(env, bitmap, handle, x, y, width, height, format, sample,
                                lr::Route::kEx);
}

JNIEXPORT jobject JNICALL
Java_com_zorvisoft_images_ZorviBitmapRegionDecoderNative_nativeDoDecodeRegion2(JNIEnv* env,
    jclass, jlong handle, jint x, jint y, jint width, jint height, jint format, jint sample) {
  return lr::decode_to_new_bitmap(env, handle, x, y, width, height, format, sample,
                                  lr::Route::kPlain);
}

JNIEXPORT jobject JNICALL
Java_com_zorvisoft_images_ZorviBitmapRegionDecoderNative_nativeDoDecodeRegionEx2(JNIEnv* env,
    jclass, jlong handle, jint x, jint y, jint width, jint height, jint format, jint sample) {
  return lr::decode_to_new_bitmap(env, handle, x, y, width, height, format, sample,
                                  lr::Route::kEx);
}

JNIEXPORT jint JNICALL
Java_com_zorvisoft_images_ZorviBitmapRegionDecoderNative_nativeDoDecodeRegionExToNativeBuffer(
    JNIEnv* env, jclass, jlongArray out, jlong handle, jint x, jint y, jint width, jint height,
    jint format, jint sample) {
  return lr::decode_to_native_buffer_ex(env, out, handle, x, y, width, height, format, sample);
}

JNIEXPORT jint JNICALL
Java_com_zorvisoft_images_ZorviBitmapRegionDecoderNative_nativeDoDecodeRegionToNativeBuffer(
    JNIEnv* env, jclass, jlongArray out, jlong handle, jint x, jint y, jint width, jint height,
    jint yuv, jint sample) {
  return lr::decode_to_native_buffer(env, out, handle, x, y, width, height, yuv, sample);
}

JNIEXPORT jint JNICALL
Java_com_zorvisoft_images_ZorviBitmapRegionDecoderNative_nativeDoDecodeRegionToBuffer(
    JNIEnv* env, jclass, jobject buffer, jlong handle, jint x, jint y, jint width, jint height,
    jint format, jint sample) {
  return lr::decode_to_direct_buffer(env, buffer, handle, x, y, width, height, format, sample);
}

JNIEXPORT jint JNICALL Java_com_zorvisoft_images_ZorviBitmapRegionDecoderNative_nativeGetWidth(
    JNIEnv* env, jclass, jlong handle) {
  return lr::dimension(env, handle, true);
}

JNIEXPORT jint JNICALL Java_com_zorvisoft_images_ZorviBitmapRegionDecoderNative_nativeGetHeight(
    JNIEnv* env, jclass, jlong handle) {
  return lr::dimension(env, handle, false);
}

JNIEXPORT jint JNICALL Java_com_zorvisoft_images_ZorviBitmapRegionDecoderNative_nativeClean(
    JNIEnv* env, jclass, jlong handle) {
  return lr::clean(env, handle);
}

JNIEXPORT jobject JNICALL
Java_com_zorvisoft_images_ZorviBitmapRegionDecoderNative_nativeCreateBitmap(JNIEnv* env, jclass,
    jlong handle, jint pngFlag, jint width, jint height, jint config) {
  return lr::create_bitmap(env, handle, pngFlag, width, height, config);
}

// The PNG entry points from here to nativeDoDecodeRegionPNG return fixed values and keep no state:
// sizes are 0 and the decoded bitmap is null.
JNIEXPORT jint JNICALL Java_com_zorvisoft_images_ZorviBitmapRegionDecoderNative_nativeGetPNGWidth(
    JNIEnv*, jclass) {
  return 0;
}

JNIEXPORT jint JNICALL
Java_com_zorvisoft_images_ZorviBitmapRegionDecoderNative_nativeGetPNGHeight(JNIEnv*, jclass) {
  return 0;
}

// Reports success, as there is nothing to release.
JNIEXPORT jint JNICALL Java_com_zorvisoft_images_ZorviBitmapRegionDecoderNative_nativePNGClean(
    JNIEnv*, jclass) {
  return 1;
}

JNIEXPORT jobject JNICALL
Java_com_zorvisoft_images_ZorviBitmapRegionDecoderNative_nativeDoDecodeRegionPNG(JNIEnv*, jclass) {
  return nullptr;
}

JNIEXPORT jint JNICALL
Java_com_zorvisoft_images_ZorviBitmapRegionDecoderNative_nativeDoDecodeRegionPNGEx(JNIEnv* env,
    jclass, jobject bitmap, jint a, jint b) {
  // Locking is the sole effect on the bitmap, and a failed lock is just logged; the result is -1
  // on every path.
  if (bitmap != nullptr && (a != 0 || b != 0)) {
    factory::LockedPixels lock(env, bitmap);
    if (lock.result() != 0) ZV_LOGE(factory::kTag, lr::kLockFailed, lock.result());
  }
  return -1;
}

// Exported for the ZorviBitmapFactory class. It takes the value hand_out stored in the array and
// releases that native buffer, not a decoder instance.
JNIEXPORT void JNICALL Java_com_zorvisoft_images_ZorviBitmapFactory_recycleNativeBuffer(JNIEnv*,
    jclass, jlong handle) {
  zv::jni::release_native_buffer(handle);
}

}  // extern "C"
