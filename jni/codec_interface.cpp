// Native methods of com.vyn.kelvani.pictora.decoder.ZorviCodecInterface:
// whole-image decodes of files and byte arrays into Bitmaps under the
// platform's BitmapFactory$Options, the hand-off of ICC images to the
// platform decoder, the DNG fallback, DNG previews and DNG metadata.
#include "zorvi/zorvi_codec_interface.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include "frame/os_wrappers.h"
#include "jni/bitmap_factory_common.h"
#include "jni/bitmap_factory_decode.h"
#include "platform/android_log.h"
#include "platform/jnigraphics.h"
#include "zorvi/zorvi_android.h"
#include "zorvi/zorvi_convenience.h"
#include "zorvi/zorvikivo_probe.h"
#include "zorvi/zpng_decode.h"
#include "zorvi/zv_decode.h"
#include "zorvi/zv_region.h"
#include "zorvi/zv_unified.h"

namespace zv::jni::codec {
namespace {

using factory::ByteArrayElements;
using factory::LockedPixels;
using factory::PathChars;
using factory::set_premultiplied;

// Turns a path or a byte array into a Java Bitmap, and reads DNG metadata and previews. The four
// decode methods go through decode_path or decode_array, which read the options into an Asked,
// describe the source in a factory::Input and meet in decode. There the image is probed, one with
// an ICC profile may go to the platform decoder, and otherwise a target bitmap is chosen or made,
// locked and filled by the library. The preview and metadata methods use neither Asked nor decode.
// Path characters and array elements are borrowed from Java and must outlive the decode that reads
// them.
constexpr char kTag[] = "ZvBitampFactory";
constexpr char kOptionsClass[] = "android/graphics/BitmapFactory$Options";
constexpr char kMetadataClass[] = "com/vyn/kelvani/pictora/decoder/ZorviCodecMetadata";
constexpr char kLockFailed[] = "AndroidBitmap_lockPixels() failed ! error=%d";

// Both values are compared with the nativeInt of the caller's Bitmap$Config and go on to
// createBitmap and reconfigure in the same form.
constexpr int32_t kConfigRgb565 = 3;
constexpr int32_t kConfigArgb8888 = 5;

// Clears a pending exception: true when there was one.
bool cleared(JNIEnv* env) {
  // Most JNI calls must not be made while an exception is pending, so failed lookups come through
  // here before the code goes on.
  if (!env->ExceptionCheck()) return false;
  env->ExceptionClear();
  return true;
}

// GetFieldID throws when the class lacks the field. The exception is dropped and null returned, so
// a caller must test the id before using it.
jfieldID optional_field(JNIEnv* env, jclass c, const char* name, const char* signature) {
  jfieldID id = env->GetFieldID(c, name, signature);
  if (id == nullptr) cleared(env);
  return id;
}

// What the option object asks for.
struct Asked {
  // Either id stays null when its field is missing, and write_size then skips that field.
  jfieldID out_width = nullptr;
  jfieldID out_height = nullptr;
  int32_t config = 0;   // Bitmap$Config nativeInt: 5 or 3
  int32_t format = 0;   // colour format: 7 or 0
  int32_t bitmap_format = 0;  // AndroidBitmap format: 1 or 4
  // 4 for ARGB_8888 and 2 for RGB_565; exact_capacity multiplies it by the width to get the packed
  // row length.
  int32_t bytes_per_pixel = 0;
  // 0 is kept here and becomes 1 in decode; a negative value leads to a negative output size,
  // which decode refuses.
  jint sample = 0;      // inSampleSize as given
  bool bounds = false;
  bool premultiplied = false;
  // A local reference, valid until the native method returns to Java; null when the caller offers
  // no bitmap.
  jobject in_bitmap = nullptr;
};

// Reads the options; false (nothing taken from Java) when the preferred
// configuration is missing or neither ARGB_8888 nor RGB_565.
bool read_options(JNIEnv* env, jclass options_class, jobject options, Asked* a) {
  jfieldID config_field = optional_field(env, options_class, "inPreferredConfig",
                                         "Landroid/graphics/Bitmap$Config;");
  jfieldID bounds_field = optional_field(env, options_class, "inJustDecodeBounds", "Z");
  jfieldID premultiplied_field = optional_field(env, options_class, "inPremultiplied", "Z");
  jfieldID sample_field = optional_field(env, options_class, "inSampleSize", "I");
  jfieldID bitmap_field =
      optional_field(env, options_class, "inBitmap", "Landroid/graphics/Bitmap;");
  a->out_width = optional_field(env, options_class, "outWidth", "I");
  a->out_height = optional_field(env, options_class, "outHeight", "I");
  // The preferred configuration is the one field that must exist. The others are optional, and a
  // missing one leaves the default set in Asked.
  if (config_field == nullptr) return false;
  jclass config_class = env->FindClass("android/graphics/Bitmap$Config");
  if (config_class == nullptr) {
    cleared(env);
    return false;
  }
  jfieldID native_int = optional_field(env, config_class, "nativeInt", "I");
  env->DeleteLocalRef(config_class);
  if (native_int == nullptr) return false;
  jobject config = env->GetObjectField(options, config_field);
  if (config == nullptr) return false;
  // The enum constant's own nativeInt field is read, so no Java method has to be called to
  // identify the configuration.
  a->config = env->GetIntField(config, native_int);
  env->DeleteLocalRef(config);
  if (a->config == kConfigArgb8888) {
    a->format = factory::kFormatRgba8888;
    a->bitmap_format = ANDROID_BITMAP_FORMAT_RGBA_8888;
    a->bytes_per_pixel = 4;
  } else if (a->config == kConfigRgb565) {
    a->format = factory::kFormatRgb565;
    a->bitmap_format = ANDROID_BITMAP_FORMAT_RGB_565;
    a->bytes_per_pixel = 2;
  } else {
    // Ends before sample, bounds and in_bitmap are read. The caller then gets null, and outWidth
    // and outHeight stay untouched even for a bounds query.
    return false;
  }
  if (sample_field != nullptr) a->sample = env->GetIntField(options, sample_field);
  if (bounds_field != nullptr) a->bounds = env->GetBooleanField(options, bounds_field) == JNI_TRUE;
  if (premultiplied_field != nullptr) {
    a->premultiplied = env->GetBooleanField(options, premultiplied_field) == JNI_TRUE;
  }
  if (bitmap_field != nullptr) a->in_bitmap = env->GetObjectField(options, bitmap_field);
  return true;
}

void write_size(JNIEnv* env, jobject options, const Asked& a, int32_t width, int32_t height) {
  if (a.out_width != nullptr) env->SetIntField(options, a.out_width, width);
  if (a.out_height != nullptr) env->SetIntField(options, a.out_height, height);
}

// Replaces a pending exception by IllegalArgumentException("thrown from C
// code"); true when there was one.
bool replace_exception(JNIEnv* env) {
  if (!env->ExceptionCheck()) return false;
  // Prints the original exception before it is dropped, as the replacement carries neither its
  // message nor its cause.
  env->ExceptionDescribe();
  env->ExceptionClear();
  jclass c = env->FindClass("java/lang/IllegalArgumentException");
  // When the class cannot be found, the error thrown by FindClass stays pending instead, so Java
  // still sees an exception.
  if (c != nullptr) {
    env->ThrowNew(c, "thrown from C code");
    env->DeleteLocalRef(c);
  }
  return true;
}

// The image's colour space id through getColorSpace().getId(): false when
// it cannot be read. *space receives the colour-space object (or null).
bool color_space_id(JNIEnv* env, jobject bitmap, jobject* space, jint* id) {
  *space = nullptr;
  // The lookups go through the object's own class. Every failure below clears its exception and
  // leaves *space null, so the caller can go on with JNI calls and treat the space as unknown.
  jclass c = env->GetObjectClass(bitmap);
  jmethodID get = env->GetMethodID(c, "getColorSpace", "()Landroid/graphics/ColorSpace;");
  env->DeleteLocalRef(c);
  if (get == nullptr) {
    cleared(env);
    return false;
  }
  jobject s = env->CallObjectMethod(bitmap, get);
  if (cleared(env) || s == nullptr) return false;
  jclass sc = env->GetObjectClass(s);
  jmethodID get_id = env->GetMethodID(sc, "getId", "()I");
  env->DeleteLocalRef(sc);
  if (get_id == nullptr) {
    cleared(env);
    env->DeleteLocalRef(s);
    return false;
  }
  const jint value = env->CallIntMethod(s, get_id);
  if (cleared(env)) {
    env->DeleteLocalRef(s);
    return false;
  }
  *space = s;
  *id = value;
  // Ownership of the local reference in *space passes to the caller, which deletes it or gives it
  // to createBitmap.
  return true;
}

// The caller's bitmap can take the decode: of the configuration's format
// with at least out_w x out_h pixels.
bool reusable(JNIEnv* env, jobject bitmap, const Asked& a, int32_t out_w, int32_t out_h) {
  AndroidBitmapInfo info{};
  if (AndroidBitmap_getInfo(env, bitmap, &info) != 0) return false;
  if (info.format != a.bitmap_format) return false;
  // Compares pixel counts, not sides: a 4000 x 1000 bitmap can take 2000 x 2000, and decode
  // reshapes it first. The products are 64-bit because 65536 x 65536 would wrap to 0 in 32 bits.
  return static_cast<uint64_t>(info.width) * info.height >=
         static_cast<uint64_t>(out_w) * static_cast<uint64_t>(out_h);
}

// Bytes of the target's pixels when it is exactly out_w x out_h packed
// pixels of the configuration; 0 otherwise.
size_t exact_capacity(JNIEnv* env, jobject bitmap, const Asked& a, int32_t out_w, int32_t out_h) {
  AndroidBitmapInfo info{};
  if (AndroidBitmap_getInfo(env, bitmap, &info) != 0 || info.format != a.bitmap_format) return 0;
  if (info.width != static_cast<uint32_t>(out_w) || info.height != static_cast<uint32_t>(out_h)) {
    return 0;
  }
  const uint64_t stride = static_cast<uint64_t>(out_w) * static_cast<uint64_t>(a.bytes_per_pixel);
  // Padded rows give 0. For example, RGB_565 at width 101 needs a stride of exactly 202; with 204
  // the decoders would place each row after the first too early.
  if (info.stride != stride) return 0;
  return static_cast<size_t>(stride * info.height);
}

// A zero-filled request, freed with the scope.
class ScopedRequest {
 public:
  ScopedRequest() {
    request_ = static_cast<DecodeRequest*>(ZORVIKIVO_OsMalloc(sizeof(DecodeRequest)));
    // Zeroing gives the fields that decode does not set a defined value. The allocation can fail,
    // so get() may return null and has to be tested.
    if (request_ != nullptr) ZORVIKIVO_OsMemset(request_, 0, sizeof(DecodeRequest));
  }
  ~ScopedRequest() { ZORVIKIVO_OsFree(request_); }
  ScopedRequest(const ScopedRequest&) = delete;
  ScopedRequest& operator=(const ScopedRequest&) = delete;
  DecodeRequest* get() const { return request_; }

 private:
  DecodeRequest* request_ = nullptr;
};

// The body of the four decode methods, once the input is taken.
jobject decode(JNIEnv* env, const factory::Input& in, jobject options, const Asked& a, bool parallel) {
  const int sdk = android_sdk_version();
  const bool has_in_bitmap = a.in_bitmap != nullptr;

  // The probe fills these four values. For types outside 1 to 6 the width and height are replaced
  // further down by those of the DNG metadata.
  int32_t width = 0, height = 0, icc = 0, progressive = 0;
  const int32_t type =
      in.from_path()
          ? ZorviGetImageInfoFromFile2(in.path, 0, 0, &width, &height, &icc, &progressive)
          : ZorviGetImageInfoFromBuffer2(in.bytes, 0, in.length, &width, &height, &icc,
                                         &progressive);
  const bool recognised = type >= 1 && type <= 6;
  // For PNG the result of parseZPNG_icc replaces the probe's ICC flag, since that flag decides the
  // hand-off below.
  if (type == ZORVIKIVO_IMAGE_PNG) {
    int32_t flag = 0;
    if (in.from_path()) {
      parseZPNG_icc(in.path, 0, &flag);
    } else {
      parseZPNG_icc(in.bytes, in.length, &flag);
    }
    icc = flag;
  }

  // Bounds queries skip the hand-off because the probe already has the size. The memory limit is
  // computed in 64 bits: a progressive 8000 x 6000 image stays with the library when
  // availableMemory() is below 48000000 / 64 = 750000.
  if (!a.bounds && sdk >= 28 && icc != 0) {
    // Progressive images need much memory in the platform decoder: with
    // little free memory the library decodes them itself.
    const bool keep = progressive != 0 && static_cast<int64_t>(availableMemory()) <
                                              static_cast<int64_t>(width) * height / 64;
    if (!keep) {
      jobject result = factory::call_platform_decoder(env, in, options);
      if (env->ExceptionCheck()) {
        // Path decodes without inBitmap leave the platform's exception as
        // it is; every other hand-off replaces it.
        if (!in.from_path() || has_in_bitmap) replace_exception(env);
        return nullptr;
      }
      // Without inBitmap the platform's answer is final, null included. With inBitmap, a null
      // without an exception falls through to the library's own decode.
      if (result != nullptr || !has_in_bitmap) return result;
    }
  }

  ScopedRequest scoped;
  DecodeRequest* request = scoped.get();
  if (request == nullptr) return nullptr;
  // An inSampleSize of 0 means no reduction and must become 1 here, because s is the divisor of
  // both sides below.
  const int32_t s = a.sample == 0 ? 1 : a.sample;
  request->sample_size = s;
  request->format = a.format;
  request->bounds_only = a.bounds ? 1 : 0;

  if (recognised) {
    request->type = type;
  } else {
    CodecMetadataRecord record;
    // A crop size that the parser does not fill in must read as 0, so that the test below takes
    // the full size.
    std::memset(&record, 0, sizeof record);
    const int parsed =
        in.from_path()
            ? ZvParseMetadata(in.path, &record)
            : ZvParseMetadataBA(reinterpret_cast<char*>(const_cast<uint8_t*>(in.bytes)),
                                in.length, &record);
    // Neither the probe nor the metadata parser knows the input. It ends here with null, before
    // any size is written to the options.
    if (parsed == 0) return nullptr;
    // The crop counts when both of its sides are positive. A record of 6048 x 4024 with a crop of
    // 6000 x 4000 is reported and decoded as 6000 x 4000.
    const bool cropped = record.cropSizeWidth > 0 && record.cropSizeHeight > 0;
    width = cropped ? record.cropSizeWidth : record.width;
    height = cropped ? record.cropSizeHeight : record.height;
  }
  request->width = width;
  request->height = height;
  // Writes the full size, not the sampled one, and does so before the bounds check, since for a
  // bounds query this is the whole result. The null returned then is not a failure.
  write_size(env, options, a, width, height);
  if (a.bounds) return nullptr;

  // Rounds to nearest instead of cutting off: 101 pixels at sample 2 give 50.5 and so 51, while
  // 100 at sample 3 give 33. A side of 3 at sample 8 rounds to 0 and is refused below.
  const auto out_w = static_cast<int32_t>(std::roundf(static_cast<float>(width) / s));
  const auto out_h = static_cast<int32_t>(std::roundf(static_cast<float>(height) / s));
  if (out_w < 1 || out_h < 1) {
    ZV_LOGE(kTag, "not supported decoding size - width : %d, height : %d", out_w, out_h);
    return nullptr;
  }

  jobject target = nullptr;
  jobject space = nullptr;  // the colour space a new bitmap carries
  bool try_reuse = has_in_bitmap;
  // From API level 28 the colour space of the caller's bitmap matters: the library decodes into it
  // only when its id is 0 or cannot be read.
  if (has_in_bitmap && sdk >= 28) {
    jint id = 0;
    jobject read = nullptr;
    if (color_space_id(env, a.in_bitmap, &read, &id) && id != 0) {
      // Not sRGB: the platform decodes into it, or a new bitmap is made.
      env->DeleteLocalRef(read);
      jobject result = factory::call_platform_decoder(env, in, options);
      if (replace_exception(env)) return nullptr;
      if (result != nullptr) return result;
      // The platform gave neither a bitmap nor an exception, so the caller's bitmap is left alone
      // and a new one is made with a null colour space.
      try_reuse = false;
    } else {
      // Kept for createBitmap: if the caller's bitmap turns out too small or of another format,
      // its replacement carries the same colour space. It is null when the space could not be
      // read.
      space = read;
    }
  }
  if (try_reuse && reusable(env, a.in_bitmap, a, out_w, out_h)) {
    AndroidBitmapInfo info{};
    AndroidBitmap_getInfo(env, a.in_bitmap, &info);
    // reusable accepts any shape with enough pixels, but the decoders need the exact sides, so a
    // differing bitmap is reconfigured first.
    if (info.width != static_cast<uint32_t>(out_w) || info.height != static_cast<uint32_t>(out_h)) {
      reconfigure(env, a.in_bitmap, out_w, out_h, a.config);
      // A bitmap that cannot be reshaped (immutable, too small) is not
      // decoded into; its exception goes to the caller.
      if (env->ExceptionCheck()) return nullptr;
    }
    target = a.in_bitmap;
  }
  if (target == nullptr) {
    target = createBitmap(env, out_w, out_h, a.config, space);
    if (target == nullptr) {
      ZV_LOGE(kTag, "createBitmap fail - decWdt : %d, decHgt : %d", out_w, out_h);
      return nullptr;
    }
  }
  // Only bitmaps this call made are recycled on failure.
  const bool own_target = !has_in_bitmap || !env->IsSameObject(target, a.in_bitmap);
  set_premultiplied(env, target, a.premultiplied);

  bool decoded = false;
  {
    // The lock lives in this inner block, so it is destroyed before the bitmap is returned or
    // recycled below.
    LockedPixels lock(env, target);
    if (lock.result() != 0) {
      ZV_LOGE(kTag, kLockFailed, lock.result());
      if (own_target) recycleBitmap(env, target);
      return nullptr;
    }
    // The decoders write packed rows of exactly out_w x out_h pixels.
    const size_t capacity = exact_capacity(env, target, a, out_w, out_h);
    // A capacity of 0 means that the bitmap is not laid out as the decoders write it; nothing is
    // decoded and the call ends as a failure. The upper limit is there because the DNG decoders
    // take the capacity as an int.
    if (capacity != 0 && capacity <= INT32_MAX) {
      uint8_t* pixels = lock.pixels();
      if (recognised) {
        // The two overloads are told apart by the source: a path goes with length 0, a byte array
        // with its real length. Any nonzero result is success here, while the DNG decoders below
        // must return exactly 1.
        decoded = (in.from_path() ? ZvDecodeImage(in.path, pixels, 0, a.format, request, parallel)
                                  : ZvDecodeImage(in.bytes, pixels, in.length, a.format,
                                                  request, parallel)) != 0;
      } else {
        const int cap = static_cast<int>(capacity);
        decoded =
            (in.from_path()
                 ? ZvDecodeDNGFile(in.path, pixels, cap, a.format, request)
                 : ZvDecodeDNGByteArray(reinterpret_cast<char*>(const_cast<uint8_t*>(in.bytes)),
                                        in.length, pixels, cap, a.format, request)) == 1;
      }
    }
  }
  if (decoded) return target;
  // A caller's bitmap is never recycled here, though a failed decode may already have changed its
  // shape, premultiplied flag or pixels.
  if (own_target) recycleBitmap(env, target);
  return nullptr;
}

// Reads the option object: false after logging "options_class is null", or
// without a message for a configuration that is not taken.
bool read_front(JNIEnv* env, jobject options, Asked* a) {
  jclass options_class = env->FindClass(kOptionsClass);
  if (options_class == nullptr) {
    cleared(env);
    ZV_LOGE(kTag, "options_class is null");
    return false;
  }
  const bool ok = read_options(env, options_class, options, a);
  env->DeleteLocalRef(options_class);
  return ok;
}

// Reads the options first, so a configuration that is not taken ends the call before the path is
// converted.
jobject decode_path(JNIEnv* env, jstring path, jobject options, bool parallel) {
  if (path == nullptr || options == nullptr) {
    ZV_LOGE(kTag, "error path or options is null");
    return nullptr;
  }
  Asked a;
  if (!read_front(env, options, &a)) return nullptr;
  PathChars chars(env, path);
  if (!chars.ok()) return nullptr;
  factory::Input in;
  in.path_string = path;
  // Points into chars, which therefore has to stay in scope until decode returns. The Java string
  // goes along in path_string.
  in.path = chars.c_str();
  return decode(env, in, options, a, parallel);
}

// The byte array counterpart of decode_path. The elements stay pinned or copied until decode has
// returned, since the input refers to them.
jobject decode_array(JNIEnv* env, jbyteArray data, jint offset, jint length, jobject options,
                     bool parallel) {
  if (data == nullptr || options == nullptr) {
    ZV_LOGE(kTag, "error inputbuf or options is null");
    return nullptr;
  }
  Asked a;
  if (!read_front(env, options, &a)) return nullptr;
  // Only read: given back without copying.
  ByteArrayElements elements(env, data, JNI_ABORT);
  factory::Input in;
  // A range that array_input rejects ends the call with null before anything is probed.
  if (!factory::array_input(elements, data, offset, length, kTag, &in)) return nullptr;
  return decode(env, in, options, a, parallel);
}

// The camera make as a Java string. UTF-8 sequences are decoded; each
// maximal part of a sequence that cannot be completed becomes one U+FFFD,
// as Java's own decoder does.
jstring make_string(JNIEnv* env, const char* text, size_t limit) {
  // No input byte yields more than one unit: a four-byte sequence gives two, a broken one gives
  // one. The buffer therefore suffices as long as limit is at most 512.
  jchar units[512];
  jsize n = 0;
  const auto* p = reinterpret_cast<const unsigned char*>(text);
  size_t i = 0;
  // Stops at the terminator or at limit, so a text that fills its field without a terminating zero
  // is still read within bounds.
  while (i < limit && p[i] != 0) {
    const unsigned lead = p[i];
    if (lead < 0x80) {
      units[n++] = static_cast<jchar>(lead);
      ++i;
      continue;
    }
    // Sequence length and the range of its second byte.
    unsigned count = 0;
    // The narrowed second-byte ranges below keep out overlong forms (E0, F0), surrogates (ED) and
    // values above U+10FFFF (F4). Leads outside the three ranges leave count at 0 and become
    // U+FFFD.
    unsigned lo = 0x80, hi = 0xBF;
    uint32_t code = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
      count = 1;
      code = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      count = 2;
      code = lead & 0x0F;
      if (lead == 0xE0) lo = 0xA0;
      if (lead == 0xED) hi = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      count = 3;
      code = lead & 0x07;
      if (lead == 0xF0) lo = 0x90;
      if (lead == 0xF4) hi = 0x8F;
    }
    size_t used = 1;
    // Example: E2 82 AC starts with code 2, becomes 0x82 and then 0x20AC, the euro sign. For E2 82
    // 41 the loop stops at 41 with used at 2, so one U+FFFD is written and 41 is read again as the
    // letter A.
    while (count != 0 && used <= count && i + used < limit) {
      const unsigned c = p[i + used];
      if (c < lo || c > hi) break;
      code = (code << 6) | (c & 0x3F);
      // Only the second byte has a narrowed range, so the full one is restored for the bytes after
      // it.
      lo = 0x80;
      hi = 0xBF;
      ++used;
    }
    i += used;
    if (count == 0 || used != count + 1) {
      units[n++] = 0xFFFD;
    } else if (code >= 0x10000) {
      // Values beyond 16 bits become a surrogate pair: 0x1F600 less 0x10000 is 0xF600, which gives
      // 0xD83D and 0xDE00.
      code -= 0x10000;
      units[n++] = static_cast<jchar>(0xD800 + (code >> 10));
      units[n++] = static_cast<jchar>(0xDC00 + (code & 0x3FF));
    } else {
      units[n++] = static_cast<jchar>(code);
    }
  }
  return env->NewString(units, n);
}

// Copies the record into the Java object as far as its class has the fields. Failed lookups are
// cleared, so missing fields raise nothing in Java.
void fill_metadata(JNIEnv* env, jobject out, const CodecMetadataRecord& record) {
  jclass c = env->FindClass(kMetadataClass);
  if (c == nullptr) {
    cleared(env);
    return;
  }
  jfieldID make = optional_field(env, c, "make", "Ljava/lang/String;");
  // The numeric fields are written inside this branch too, so a class without make receives none
  // of them. A string that cannot be created does not stop them.
  if (make != nullptr) {
    jstring text = make_string(env, record.make, sizeof record.make);
    if (text == nullptr) {
      cleared(env);
    } else {
      env->SetObjectField(out, make, text);
      env->DeleteLocalRef(text);
    }
    const struct {
      const char* name;
      int32_t value;
    } ints[] = {{"imageWidth", record.width},           {"imageHeight", record.height},
                {"cropOriginX", record.cropOriginX},     {"cropOriginY", record.cropOriginY},
                {"cropSizeWidth", record.cropSizeWidth}, {"cropSizeHeight", record.cropSizeHeight}};
    for (const auto& f : ints) {
      jfieldID id = optional_field(env, c, f.name, "I");
      if (id != nullptr) env->SetIntField(out, id, f.value);
    }
  }
  env->DeleteLocalRef(c);
}

}  // namespace
}  // namespace zv::jni::codec

using zv::jni::codec::kTag;

extern "C" {

// Differs from nativeDecodeFileST in the parallel flag alone, which decode passes on to
// ZvDecodeImage; the DNG decoders do not receive it.
ZV_API jobject JNICALL Java_com_vyn_kelvani_pictora_decoder_ZorviCodecInterface_nativeDecodeFile(
    JNIEnv* env, jclass, jstring path, jobject options) {
  return zv::jni::codec::decode_path(env, path, options, true);
}

ZV_API jobject JNICALL Java_com_vyn_kelvani_pictora_decoder_ZorviCodecInterface_nativeDecodeFileST(
    JNIEnv* env, jclass, jstring path, jobject options) {
  return zv::jni::codec::decode_path(env, path, options, false);
}

ZV_API jobject JNICALL
Java_com_vyn_kelvani_pictora_decoder_ZorviCodecInterface_nativeDecodeByteArray(
    JNIEnv* env, jclass, jbyteArray data, jint offset, jint length, jobject options) {
  return zv::jni::codec::decode_array(env, data, offset, length, options, true);
}

// Same as nativeDecodeByteArray with parallel decoding off. The range offset to offset + length
// selects the image inside the array.
ZV_API jobject JNICALL
Java_com_vyn_kelvani_pictora_decoder_ZorviCodecInterface_nativeDecodeByteArrayST(
    JNIEnv* env, jclass, jbyteArray data, jint offset, jint length, jobject options) {
  return zv::jni::codec::decode_array(env, data, offset, length, options, false);
}

ZV_API jobject JNICALL
Java_com_vyn_kelvani_pictora_decoder_ZorviCodecInterface_nativeDecodePreview(JNIEnv* env, jclass,
                                                                            jstring path) {
  if (path == nullptr) {
    ZV_LOGE(kTag, "error path is null");
    return nullptr;
  }
  zv::jni::factory::PathChars chars(env, path);
  if (!chars.ok()) return nullptr;
  int32_t iw = 0, ih = 0;
  // Images the probe knows have no DNG preview.
  if (ZorviGetImageInfoFromFile(chars.c_str(), 0, 0, &iw, &ih) != 0) return nullptr;
  unsigned w = 0, h = 0;
  if (ZvParseDNGPreview_FileName(chars.c_str(), &w, &h) != 1) return nullptr;
  // The parser reports unsigned sides while createBitmap takes signed ones. A side of INT32_MAX or
  // more becomes 0, which skips the creation and ends in the error below.
  const auto sw = static_cast<int32_t>(w < INT32_MAX ? w : 0);
  const auto sh = static_cast<int32_t>(h < INT32_MAX ? h : 0);
  jobject bitmap =
      sw > 0 && sh > 0 ? createBitmap(env, sw, sh, zv::jni::codec::kConfigArgb8888, nullptr)
                       : nullptr;
  if (bitmap == nullptr) {
    ZV_LOGE(kTag, "createBitmap fail - width : %d, height : %d", sw, sh);
    return nullptr;
  }
  // Previews have no options object, so the configuration is fixed to ARGB_8888 and the
  // premultiplied flag to true.
  zv::jni::factory::set_premultiplied(env, bitmap, true);
  int decoded = 0;
  {
    zv::jni::factory::LockedPixels lock(env, bitmap);
    if (lock.result() != 0) {
      ZV_LOGE(kTag, zv::jni::codec::kLockFailed, lock.result());
      recycleBitmap(env, bitmap);
      return nullptr;
    }
    // The preview decoder gets no capacity, so the bitmap is checked against the expected format
    // and size before its pixels are handed over. If it does not fit, decoded stays 0 and the
    // bitmap is recycled.
    if (zv::jni::factory::bitmap_fits(env, bitmap, zv::jni::factory::kFormatRgba8888, sw, sh)) {
      decoded = ZvDecodeDNGPreview_FileName(chars.c_str(), lock.pixels(), w, h);
    }
  }
  if (decoded == 1) return bitmap;
  recycleBitmap(env, bitmap);
  return nullptr;
}

ZV_API jint JNICALL Java_com_vyn_kelvani_pictora_decoder_ZorviCodecInterface_nativeParseMetadata(
    JNIEnv* env, jclass, jstring path, jobject out) {
  if (path == nullptr) return 0;
  zv::jni::factory::PathChars chars(env, path);
  if (!chars.ok()) return 0;
  CodecMetadataRecord record;
  // Fields that the parser leaves alone reach Java as 0 or as an empty make.
  std::memset(&record, 0, sizeof record);
  const int result = ZvParseMetadata(chars.c_str(), &record);
  // The Java object is optional: with null the caller still gets the parser's result. The object
  // is filled only for a positive result.
  if (result > 0 && out != nullptr) zv::jni::codec::fill_metadata(env, out, record);
  return result;
}

ZV_API jint JNICALL
Java_com_vyn_kelvani_pictora_decoder_ZorviCodecInterface_nativeParseMetadataBA(
    JNIEnv* env, jclass, jbyteArray data, jint length, jobject out) {
  if (data == nullptr) {
    ZV_LOGE(kTag, "error inputbuf is null");
    return 0;
  }
  // JNI_ABORT releases the elements without writing them back, as the parser's input is not meant
  // to change.
  zv::jni::factory::ByteArrayElements elements(env, data, JNI_ABORT);
  // A null result covers a range outside the array; it is logged and answered with 0, like a null
  // array.
  uint8_t* bytes = elements.range(0, length);
  if (bytes == nullptr) {
    ZV_LOGE(kTag, "illegal array range - offset : %d, length : %d", 0, length);
    return 0;
  }
  CodecMetadataRecord record;
  std::memset(&record, 0, sizeof record);
  const int result = ZvParseMetadataBA(reinterpret_cast<char*>(bytes), length, &record);
  if (result > 0 && out != nullptr) zv::jni::codec::fill_metadata(env, out, record);
  return result;
}

}  // extern "C"
