// Whole-image decoding of the bitmap factory: byte arrays and files into new
// Bitmaps (optionally turned upright by the Exif orientation) or into a
// caller's direct buffer. JPEG is decoded by the library; an image with an
// ICC profile goes to the platform decoder from API level 28 on.
#include <cmath>
#include <cstdint>

#include "frame/dec_info.h"
#include "jni/bitmap_factory_decode.h"
#include "platform/android_log.h"
#include "platform/jnigraphics.h"
#include "zorvi/kivoj_exif.h"
#include "zorvi/zorvi_android.h"
#include "zorvi/zorvi_bitmap_factory.h"
#include "zorvi/zorvi_transform.h"
#include "zorvi/zorvikivo_decode.h"
#include "zorvi/zorvikivo_probe.h"
#include "zorvi/zpng_decode.h"
#include "zorvi/zv_region.h"

namespace zv::jni::factory {

// These steps come first in every lookup made by look_up_options. The table for the particular
// entry point runs only after they succeed, so fields that all decodes need belong here and not in
// the tables further down.
const LookupStep kDecodeHeadSteps[7] = {
    {OptionField::kPreferredConfig, Missing::kLower},
    {OptionField::kQualityOverSpeed, Missing::kLower},
    {OptionField::kDecodeFromOption, Missing::kLower},
    {OptionField::kWidth, Missing::kLower},
    {OptionField::kHeight, Missing::kIgnored},
    {OptionField::kOutWidth, Missing::kLower},
    {OptionField::kOutHeight, Missing::kLower},
};

// Halves round away from zero: 101 at sample 2 gives 50.5 and so 51. A small side can vanish, as 1
// at sample 3 gives 0, so callers check the result against 1 before they use it as a size.
int32_t rounded_side(int32_t side, int32_t sample) {
  return static_cast<int32_t>(std::roundf(static_cast<float>(side) / static_cast<float>(sample)));
}

// Reads the option object's fields after a successful lookup.
void read_request(JNIEnv* env, jobject options, Request* r) {
  const OptionFields& f = r->fields;
  r->sample = get_int(env, options, f.sample_size, 1);
  // A sample of at least 1 keeps rounded_side from dividing by zero or turning a size negative.
  if (r->sample < 1) r->sample = 1;
  r->width = get_int(env, options, f.width);
  r->height = get_int(env, options, f.height);
  r->format = get_int(env, options, f.preferred_config);
  // The option is a set of bits, so it is carried as unsigned from here to the record.
  r->options = static_cast<uint32_t>(get_int(env, options, f.decode_from_option));
  r->bounds = get_bool(env, options, f.just_decode_bounds);
  r->premultiplied = get_bool(env, options, f.premultiplied);
}

bool probe_record(DecInfo* dec, Probe* p) {
  // Zeroed first, so a field that the parser leaves alone reads as 0 or false instead of stack
  // garbage.
  ImageInfo info{};
  p->type = ZORVIKIVO_Parser(dec, &info);
  p->width = static_cast<int32_t>(info.width);
  p->height = static_cast<int32_t>(info.height);
  p->progressive = info.progressive != 0;
  p->icc = info.has_icc != 0;
  // Type 0 stands for an image that was not recognised. The callers here pass over this result and
  // test p->type themselves, because they also refuse types above 6.
  return p->type != 0;
}

// Bounds only: the probed size (never swapped) and the MIME type.
void report_bounds(JNIEnv* env, jobject options, const OptionFields& f, const Probe& p) {
  // Only the out fields are written. The requested width and height stay as the caller set them,
  // unlike in report_size, which overwrites those too.
  set_int(env, options, f.out_width, p.width);
  set_int(env, options, f.out_height, p.height);
  set_mime_type(env, options, f.out_mime_type, p.type);
}

// Makes the record the decode runs on: over the bytes, or over the file
// (read whole below 20 MiB). Logs the failures that have a message.
bool make_decode_record(const Input& in, const Request& r, ScopedRecord* record) {
  MakeResult made;
  if (in.from_path()) {
    const int32_t size = getFileSize(in.path);
    // A file that is empty or whose size cannot be had ends here, without a log line.
    if (size < 1) return false;
    made = make_record_over_file(in.path, size, true, r.format, r.options, record->get());
  } else {
    made = make_record_over_bytes(in.bytes, in.length, r.format, r.options, record->get());
  }
  switch (made) {
    case MakeResult::kOk: return true;
    case MakeResult::kNoMemory: ZV_LOGE(kTag, "fail to malloc file buffer"); return false;
    case MakeResult::kNoRecord: ZV_LOGE(kTag, "fail to create decodinf info"); return false;
    case MakeResult::kNoFile: return false;
  }
  return false;
}

// Checks the references and takes the option object's class; logs the
// failures. The caller has taken the input.
bool look_up_options(JNIEnv* env, jobject options, const LookupStep* steps, size_t count,
                     Request* r) {
  // The class reference is needed only to find the field IDs. It is released whether or not the
  // lookup succeeds, and the request is read only when both tables were found, so read_request
  // does not run on a half-filled set of fields.
  jclass options_class = nullptr;
  if (!is_option_object(env, options, &options_class)) {
    ZV_LOGE(kTag, "illegal option object");
    return false;
  }
  const bool found = look_up(env, options_class, kDecodeHeadSteps, &r->fields) &&
                     look_up(env, options_class, steps, count, &r->fields);
  env->DeleteLocalRef(options_class);
  if (found) read_request(env, options, r);
  return found;
}

// Goes from input to record to probe to option fields without decoding pixels. When no record can
// be made, the out fields keep their old values. The probe result is not tested, so an
// unrecognised image is reported with type 0.
void decode_bounds(JNIEnv* env, jobject options, const Input& in, const Request& r) {
  ScopedRecord record;
  const MakeResult made =
      in.from_path()
          ? make_record_over_path(in.path, r.format, r.options, record.get())
          : make_record_over_bytes(in.bytes, in.length, r.format, r.options, record.get());
  if (made != MakeResult::kOk) {
    ZV_LOGE(kTag, "fail to create decodinf info");
    return;
  }
  Probe p;
  probe_record(record.dec(), &p);
  report_bounds(env, options, r.fields, p);
}

// Creates the bitmap, locks it and lets fill write the pixels. The bitmap's size and the fill size
// are separate because a quarter turn swaps them: an 800 x 600 decode with orientation 6 fills a
// 600 x 800 bitmap. A fill result of 0 means failure, and then the bitmap is recycled and null
// returned.
jobject new_filled_bitmap(JNIEnv* env, int32_t width, int32_t height, int32_t format,
                          bool premultiplied, int32_t fill_w, int32_t fill_h,
                          int32_t (*fill)(void* context, uint8_t* pixels, size_t bytes),
                          void* context) {
  const int32_t config = bitmap_config_of(format);
  jobject bitmap = config != 0 ? createBitmap(env, width, height, config, nullptr) : nullptr;
  if (bitmap == nullptr) {
    ZV_LOGE(kTag, "createBitmap fail");
    return nullptr;
  }
  set_premultiplied(env, bitmap, premultiplied);
  // Starting at 0 sends a failed lock, a bitmap that does not fit and an uncomputable byte count
  // down the same path as a failed fill. The inner block ends the lock's lifetime before the
  // bitmap is returned or recycled.
  int32_t filled = 0;
  {
    LockedPixels lock(env, bitmap);
    if (lock.result() != 0) ZV_LOGE(kTag, kLockFailed, lock.result());
    size_t bytes = 0;
    if (lock.result() == 0 && bitmap_fits(env, bitmap, format, fill_w, fill_h) &&
        output_bytes(format, fill_w, fill_h, &bytes)) {
      filled = fill(context, lock.pixels(), bytes);
    }
  }
  if (filled != 0) return bitmap;
  recycleBitmap(env, bitmap);
  env->DeleteLocalRef(bitmap);
  return nullptr;
}

// Records the input in both forms that a decode may need: the native pointer for the library's
// record, and the Java array with offset and length for call_platform_decoder. A null pointer from
// range means that offset and length do not lie within the array.
bool array_input(const ByteArrayElements& elements, jbyteArray array, jint offset, jint length,
                 const char* tag, Input* in) {
  in->array = array;
  in->offset = offset;
  in->length = length;
  in->bytes = elements.range(offset, length);
  if (in->bytes != nullptr) return true;
  ZV_LOGE(tag, "illegal array range - offset : %d, length : %d", offset, length);
  return false;
}

// Returns null in two different states. When the class or method cannot be found, the exception is
// cleared. When the decoder itself throws, the exception stays pending, so the caller must check
// for it before making further JNI calls.
jobject call_platform_decoder(JNIEnv* env, const Input& in, jobject options) {
  jclass factory = env->FindClass("android/graphics/BitmapFactory");
  if (factory == nullptr) {
    env->ExceptionClear();
    return nullptr;
  }
  jmethodID decode =
      in.from_path()
          ? env->GetStaticMethodID(factory, "decodeFile",
                                   "(Ljava/lang/String;Landroid/graphics/BitmapFactory$Options;)"
                                   "Landroid/graphics/Bitmap;")
          : env->GetStaticMethodID(factory, "decodeByteArray",
                                   "([BIILandroid/graphics/BitmapFactory$Options;)"
                                   "Landroid/graphics/Bitmap;");
  jobject result = nullptr;
  if (decode == nullptr) {
    env->ExceptionClear();
  } else if (in.from_path()) {
    result = env->CallStaticObjectMethod(factory, decode, in.path_string, options);
  } else {
    result = env->CallStaticObjectMethod(factory, decode, in.array, in.offset, in.length, options);
  }
  env->DeleteLocalRef(factory);
  // With an exception pending the result is not to be used. ExceptionCheck and DeleteLocalRef are
  // among the few JNI calls allowed in that state.
  if (env->ExceptionCheck() && result != nullptr) {
    env->DeleteLocalRef(result);
    result = nullptr;
  }
  return result;
}

namespace {

using F = OptionField;
using M = Missing;

// Orientation is not looked up here, so the plain bitmap decode must not read that field.
// decode_to_bitmap passes orientation 0 for it instead.
constexpr LookupStep kBitmapSteps[] = {
    {F::kOutMimeType, M::kLower},
    {F::kPremultiplied, M::kPremultiplied},
    {F::kSampleSize, M::kIgnored},
    {F::kJustDecodeBounds, M::kLower},
};
constexpr LookupStep kRotatingSteps[] = {
    {F::kOrientation, M::kLower},           {F::kOutMimeType, M::kLower},
    {F::kPremultiplied, M::kPremultiplied}, {F::kSampleSize, M::kIgnored},
    {F::kJustDecodeBounds, M::kLower},
};
// Premultiplied is not looked up, since it is a property of a Bitmap and the buffer decode makes
// none.
constexpr LookupStep kBufferSteps[] = {
    {F::kOrientation, M::kLower},
    {F::kOutMimeType, M::kLower},
    {F::kSampleSize, M::kIgnored},
    {F::kJustDecodeBounds, M::kLower},
};

constexpr int32_t kAutoRotate = 0x1000;

enum class Kind { kBitmap, kRotatingBitmap, kBuffer };

// Orientations 6 and 8 are the Exif quarter turns, so width and height trade places. A half turn
// keeps both sides and needs no swap.
bool quarter_turn(int32_t orientation) { return orientation == 6 || orientation == 8; }

// The Exif orientation to turn by: 0 unless a JPEG asks for it with bit
// 0x1000 of the orientation field and carries one.
int32_t exif_orientation(JNIEnv* env, jobject options, const OptionFields& f, DecInfo* dec,
                         int32_t type) {
  if (type != ZORVIKIVO_IMAGE_JPEG) return 0;
  if ((get_int(env, options, f.orientation) & kAutoRotate) == 0) return 0;
  ExifInfo* exif = KIVOJ_CreatExifInfo(dec);
  if (exif == nullptr) return 0;
  // The value is copied out before the Exif record is destroyed. The result is a plain number that
  // outlives the decode record as well.
  const auto o = static_cast<int32_t>(exif->orientation);
  KIVOJ_DestroyExifInfo(exif);
  return o;
}

// The image size written back before any pixels are decoded.
void report_size(JNIEnv* env, jobject options, const OptionFields& f, const Probe& p,
                 int32_t orientation) {
  const bool turn = quarter_turn(orientation);
  const int32_t w = turn ? p.height : p.width;
  const int32_t h = turn ? p.width : p.height;
  // This overwrites the requested width and height in the option object with the full image size,
  // so read_request must have run before; later steps take the request from Request. A 4000 x 3000
  // image with orientation 6 is reported as 3000 x 4000, whatever size was asked for.
  set_int(env, options, f.width, w);
  set_int(env, options, f.height, h);
  set_int(env, options, f.out_width, w);
  set_int(env, options, f.out_height, h);
  set_mime_type(env, options, f.out_mime_type, p.type);
}

// ---------------------------------------------------------------------------
// Platform hand-off

// Clears a pending exception: true when there was one.
bool cleared(JNIEnv* env) {
  // Most JNI functions may not be called while an exception is pending, so failed lookups go
  // through here before the code carries on.
  if (!env->ExceptionCheck()) return false;
  env->ExceptionClear();
  return true;
}

// Bitmap$Config.valueOf(name), with the name made of 16-bit code units.
jobject platform_config(JNIEnv* env, const char* name) {
  // Gives null on any failure, with no exception left pending. valueOf throws for a name that the
  // enum lacks, and that exception is cleared too.
  jclass c = env->FindClass("android/graphics/Bitmap$Config");
  if (c == nullptr) {
    cleared(env);
    return nullptr;
  }
  jmethodID value_of =
      env->GetStaticMethodID(c, "valueOf", "(Ljava/lang/String;)Landroid/graphics/Bitmap$Config;");
  jobject config = nullptr;
  if (value_of == nullptr) {
    cleared(env);
  } else {
    // Names are cut at 16 units. The longest one passed in, ARGB_8888, takes 9.
    jchar units[16];
    jsize n = 0;
    for (; name[n] != '\0' && n < 16; ++n) units[n] = static_cast<jchar>(name[n]);
    jstring text = env->NewString(units, n);
    if (text != nullptr) {
      config = env->CallStaticObjectMethod(c, value_of, text);
      if (cleared(env)) config = nullptr;
      env->DeleteLocalRef(text);
    } else {
      cleared(env);
    }
  }
  env->DeleteLocalRef(c);
  return config;
}

// Replaces the pending exception after recycling the bitmap it left behind.
void recycle_keeping_exception(JNIEnv* env, jobject bitmap) {
  // Recycling calls into Java, which is not allowed with an exception pending. The exception is
  // therefore held in a local reference, cleared, and thrown again afterwards for the Java caller
  // to see.
  jthrowable pending = env->ExceptionOccurred();
  env->ExceptionClear();
  recycleBitmap(env, bitmap);
  if (pending != nullptr) {
    env->Throw(pending);
    env->DeleteLocalRef(pending);
  }
}

// Target size and sample size of the platform decode.
struct PlatformSize {
  int32_t sample = 1;
  int32_t width = 0;
  int32_t height = 0;
};

// Works out the size before any turn. Without a requested side, the caller's sample decides: 4000
// x 3000 at sample 4 gives 1000 x 750. Otherwise the caller's sample is dropped and one is chosen
// from the requested size. The image sides must not be 0, which decode_to_bitmap has checked, as
// both are used as divisors.
PlatformSize platform_size(const Request& r, const Probe& p) {
  PlatformSize out;
  int32_t req_w = r.width;
  int32_t req_h = r.height;
  if (req_w == 0 && req_h == 0) {
    out.sample = r.sample;
    out.width = rounded_side(p.width, r.sample);
    out.height = rounded_side(p.height, r.sample);
    return out;
  }
  // A request that names one side keeps the image's shape for the other.
  if (req_w <= 0) {
    // For a 4000 x 3000 image and a height of 600 alone, the width is 600 * 4000 / 3000 = 800. The
    // product is taken in 64 bits because it can exceed the range of int32_t.
    req_w = static_cast<int32_t>(static_cast<int64_t>(req_h) * p.width / p.height);
  } else if (req_h <= 0) {
    req_h = static_cast<int32_t>(static_cast<int64_t>(req_w) * p.height / p.width);
  }
  // The division can round down to 0 for a very long image: 4000 x 10 with width 100 gives height
  // 0, raised to 1 here. This also keeps the ratio below from dividing by zero.
  if (req_w < 1) req_w = 1;
  if (req_h < 1) req_h = 1;
  out.sample = getSampleSize(p.width, p.height, req_w, req_h);
  if (out.sample < 1) out.sample = 1;
  // Cutting to two decimals lets nearly equal shapes count as equal. For a 4000 x 3000 image, 801
  // x 600 has ratio 1.335, which is cut to 1.33 like the image's own, so the width of 801 is kept.
  const auto two_decimals = [](float v) {
    return static_cast<float>(static_cast<int64_t>(v * 100)) / 100;
  };
  const float image_ratio =
      two_decimals(static_cast<float>(p.width) / static_cast<float>(p.height));
  const float request_ratio = two_decimals(static_cast<float>(req_w) / static_cast<float>(req_h));
  // When the shapes differ, the requested height wins and the width follows the image. A 500 x 500
  // request for a 4000 x 3000 image becomes 1.33 * 500 = 665 wide and 500 high.
  if (image_ratio == request_ratio) {
    out.width = req_w;
  } else {
    // Past the bitmap limit the size is refused anyway: stop there.
    const double width = static_cast<double>(image_ratio) * req_h;
    // The comparison is made in double before the cast, because converting a value outside the
    // range of int32_t is undefined. The limit plus one is then refused by decode_by_platform.
    out.width = width > kMaxBitmapSide ? kMaxBitmapSide + 1 : static_cast<int32_t>(width);
  }
  out.height = req_h;
  return out;
}

// Builds the platform's options, decodes, scales to the target size if needed, then turns the
// pixels in place. An exception thrown by the decoder, the scaler or the reconfiguring is left
// pending together with a null result.
jobject decode_by_platform(JNIEnv* env, const Input& in, const Request& r, const Probe& p,
                           int32_t orientation) {
  const char* config_name = r.format == kFormatRgb565     ? "RGB_565"
                            : r.format == kFormatRgba8888 ? "ARGB_8888"
                                                          : nullptr;
  // Only these two formats have a platform configuration here; any other format yields null.
  if (config_name == nullptr) return nullptr;
  const PlatformSize size = platform_size(r, p);
  if (size.width < 1 || size.width > kMaxBitmapSide || size.height < 1 ||
      size.height > kMaxBitmapSide) {
    ZV_LOGE(kTag, "not supported decoding size");
    return nullptr;
  }
  jclass options_class = env->FindClass("android/graphics/BitmapFactory$Options");
  if (options_class == nullptr) {
    cleared(env);
    return nullptr;
  }
  // AllocObject runs no constructor, so every field of the options starts as zero, false or null.
  // Settings that the constructor would normally make, such as premultiplied, have to be written
  // by hand.
  jobject platform_options = env->AllocObject(options_class);
  jfieldID config_field =
      env->GetFieldID(options_class, "inPreferredConfig", "Landroid/graphics/Bitmap$Config;");
  // A failed GetFieldID leaves an exception pending, so each lookup runs only if the one before it
  // succeeded. That is why testing the last ID below covers all four.
  jfieldID sample_field =
      config_field != nullptr ? env->GetFieldID(options_class, "inSampleSize", "I") : nullptr;
  jfieldID mutable_field =
      sample_field != nullptr ? env->GetFieldID(options_class, "inMutable", "Z") : nullptr;
  jfieldID premultiplied_field =
      mutable_field != nullptr ? env->GetFieldID(options_class, "inPremultiplied", "Z") : nullptr;
  env->DeleteLocalRef(options_class);
  if (platform_options == nullptr || premultiplied_field == nullptr) {
    cleared(env);
    if (platform_options != nullptr) env->DeleteLocalRef(platform_options);
    return nullptr;
  }
  env->SetIntField(platform_options, sample_field, size.sample);
  // The bitmap must be mutable because a quarter turn reconfigures it and every turn writes into
  // its own pixels.
  env->SetBooleanField(platform_options, mutable_field, JNI_TRUE);
  env->SetBooleanField(platform_options, premultiplied_field,
                       r.premultiplied ? JNI_TRUE : JNI_FALSE);
  jobject config = platform_config(env, config_name);
  env->SetObjectField(platform_options, config_field, config);
  if (config != nullptr) env->DeleteLocalRef(config);

  jobject result = call_platform_decoder(env, in, platform_options);
  env->DeleteLocalRef(platform_options);
  // The platform decoder's own exception reaches the Java caller.
  if (env->ExceptionCheck()) {
    if (result != nullptr) env->DeleteLocalRef(result);
    return nullptr;
  }
  if (result == nullptr) return nullptr;

  // Compares the target with the size expected from sampling alone. If a 4000 x 3000 image is
  // decoded at sample 4 for an 800 x 600 request, 1000 x 750 is expected and scaling follows.
  // Without a requested size, platform_size used this same formula, so nothing is scaled.
  if (size.width != rounded_side(p.width, size.sample) ||
      size.height != rounded_side(p.height, size.sample)) {
    jclass bitmap_class = env->FindClass("android/graphics/Bitmap");
    jmethodID scale = nullptr;
    if (bitmap_class != nullptr) {
      scale = env->GetStaticMethodID(bitmap_class, "createScaledBitmap",
                                     "(Landroid/graphics/Bitmap;IIZ)Landroid/graphics/Bitmap;");
    }
    if (scale == nullptr) {
      // Without the scaler the decoded size stands.
      cleared(env);
    } else {
      // The last argument turns filtering off, so pixels are picked and not blended.
      jobject scaled = env->CallStaticObjectMethod(bitmap_class, scale, result, size.width,
                                                   size.height, JNI_FALSE);
      if (env->ExceptionCheck()) {
        if (scaled != nullptr) env->DeleteLocalRef(scaled);
        env->DeleteLocalRef(bitmap_class);
        env->DeleteLocalRef(result);
        return nullptr;
      }
      // createScaledBitmap may hand back its source when the size already matches. Dropping the
      // old local reference is fine even then, as the new one still holds the bitmap; recycling it
      // here would destroy the result.
      if (scaled != nullptr) {
        env->DeleteLocalRef(result);
        result = scaled;
      }
    }
    if (bitmap_class != nullptr) env->DeleteLocalRef(bitmap_class);
  }

  const int32_t degrees = upright_degrees(orientation);
  if (degrees == 0) return result;
  // The real size is read from the bitmap instead of trusting the computed target, since scaling
  // may have been skipped.
  AndroidBitmapInfo info{};
  if (AndroidBitmap_getInfo(env, result, &info) != 0) return result;
  const auto bw = static_cast<int32_t>(info.width);
  const auto bh = static_cast<int32_t>(info.height);
  // The turn works on packed rows of the requested format.
  if (!bitmap_fits(env, result, r.format, bw, bh)) {
    ZV_LOGE(kTag, "createBitmap fail");
    recycleBitmap(env, result);
    return nullptr;
  }
  if (quarter_turn(orientation)) {
    // The same bitmap takes the swapped sides, for instance 800 x 600 becomes 600 x 800, which
    // needs the same number of pixels. This comes before the lock so that the pixels are locked in
    // their final shape, while zorvi_rotate still gets the sides from before the turn.
    reconfigure(env, result, bh, bw, bitmap_config_of(r.format));
    if (env->ExceptionCheck()) {
      recycle_keeping_exception(env, result);
      return nullptr;
    }
  }
  LockedPixels lock(env, result);
  if (lock.result() != 0) {
    ZV_LOGE(kTag, kLockFailed, lock.result());
    return nullptr;
  }
  zorvi_rotate(lock.pixels(), bw, bh, r.format, degrees);
  lock.unlock();
  return result;
}

// ---------------------------------------------------------------------------

jobject decode_to_bitmap(JNIEnv* env, const Input& in, jobject options, Kind kind) {
  Request r;
  const bool rotating = kind == Kind::kRotatingBitmap;
  const bool found = rotating ? look_up_options(env, options, kRotatingSteps, &r)
                              : look_up_options(env, options, kBitmapSteps, &r);
  if (!found) return nullptr;
  const int32_t sdk = api_level();
  if (r.bounds) {
    decode_bounds(env, options, in, r);
    return nullptr;
  }
  ScopedRecord record;
  if (!make_decode_record(in, r, &record)) return nullptr;
  Probe p;
  probe_record(record.dec(), &p);
  // For PNG the profile flag from the probe is replaced by the result of a separate scan. The
  // input is a path or bytes, and a length of 0 goes with the path.
  if (p.type == ZORVIKIVO_IMAGE_PNG) {
    int32_t flag = 0;
    if (in.from_path()) {
      parseZPNG_icc(in.path, 0, &flag);
    } else {
      parseZPNG_icc(in.bytes, in.length, &flag);
    }
    p.icc = flag != 0;
  }
  bool platform = sdk >= 28 && p.icc;
  // A progressive image goes to the platform only if availableMemory() is at least width * height
  // / 64. For 8000 x 6000 that threshold is 750000; below it the library's decoder is used. The
  // product is taken in 64 bits to avoid overflow.
  if (platform && p.progressive &&
      static_cast<int64_t>(availableMemory()) < static_cast<int64_t>(p.width) * p.height / 64) {
    platform = false;
  }
  if (p.type < 1 || p.type > 6) {
    ZV_LOGE(kTag, "not supported file type");
    return nullptr;
  }
  if (p.width == 0 || p.height == 0) {
    ZV_LOGE(kTag, "not supported image size");
    return nullptr;
  }
  // The Exif data is read through the record, so this has to come before the record is reset for
  // the platform path.
  const int32_t orientation =
      rotating ? exif_orientation(env, options, r.fields, record.dec(), p.type) : 0;
  report_size(env, options, r.fields, p, orientation);
  if (platform) {
    record.reset();
    return decode_by_platform(env, in, r, p, orientation);
  }

  // Each side falls back to the sample on its own: for 4000 x 3000 with width 800, height 0 and
  // sample 4, the result is 800 x 750. These are the sides before any turn.
  const int32_t out_w = r.width != 0 ? r.width : rounded_side(p.width, r.sample);
  const int32_t out_h = r.height != 0 ? r.height : rounded_side(p.height, r.sample);
  if (out_w < 1 || out_w > kMaxBitmapSide || out_h < 1 || out_h > kMaxBitmapSide) {
    ZV_LOGE(kTag, "not supported decoding size");
    return nullptr;
  }
  // Carries the decode's arguments through the void pointer, since a lambda passed as a plain
  // function pointer cannot capture. It lives on this stack frame, which is enough because
  // new_filled_bitmap calls fill before it returns.
  struct Whole {
    DecInfo* dec;
    int32_t width, height, orientation;
    bool jpeg;
  } whole{record.dec(), out_w, out_h, orientation, p.type == ZORVIKIVO_IMAGE_JPEG};
  const auto fill = [](void* context, uint8_t* pixels, size_t bytes) {
    const auto* w = static_cast<const Whole*>(context);
    // Anything but a JPEG yields 0, which new_filled_bitmap treats as a failed fill.
    return w->jpeg ? decode_upright(w->dec, w->width, w->height, w->orientation, pixels, bytes) : 0;
  };
  const bool turn = quarter_turn(orientation);
  return new_filled_bitmap(env, turn ? out_h : out_w, turn ? out_w : out_h, r.format,
                           r.premultiplied, out_w, out_h, fill, &whole);
}

// Follows the same steps as decode_to_bitmap, but stays with the library's decoder and writes into
// memory owned by the Java caller. A result of 0 means that no pixels were delivered, which
// includes a bounds request.
jint decode_to_buffer(JNIEnv* env, const Input& in, jobject out, jobject options,
                      const char* address_message) {
  Request r;
  if (!look_up_options(env, options, kBufferSteps, &r)) return 0;
  if (r.bounds) {
    decode_bounds(env, options, in, r);
    return 0;
  }
  ScopedRecord record;
  if (!make_decode_record(in, r, &record)) return 0;
  Probe p;
  probe_record(record.dec(), &p);
  if (p.type < 1 || p.type > 6) {
    ZV_LOGE(kTag, "not supported file type");
    return 0;
  }
  if (p.width == 0 || p.height == 0) {
    ZV_LOGE(kTag, "not supported image size");
    return 0;
  }
  const int32_t orientation = exif_orientation(env, options, r.fields, record.dec(), p.type);
  report_size(env, options, r.fields, p, orientation);
  const int32_t out_w = r.width != 0 ? r.width : rounded_side(p.width, r.sample);
  const int32_t out_h = r.height != 0 ? r.height : rounded_side(p.height, r.sample);
  // There is no upper limit on the sides as there is for a Bitmap; the capacity check below bounds
  // the output instead.
  if (out_w < 1 || out_h < 1) {
    ZV_LOGE(kTag, "not supported decoding size");
    return 0;
  }
  // GetDirectBufferAddress gives null for a buffer that is not direct, so a null buffer and a heap
  // buffer end in the same message.
  void* address = out != nullptr ? env->GetDirectBufferAddress(out) : nullptr;
  if (address == nullptr) {
    // The message serves as the format string, so each caller's text must hold exactly one %d,
    // filled with 0 here.
    ZV_LOGE(kTag, address_message, 0);
    return 0;
  }
  // The decode writes out_w x out_h pixels of the format: the buffer must
  // hold them.
  size_t needed = 0;
  const jlong capacity = env->GetDirectBufferCapacity(out);
  // A negative capacity has to be ruled out before the cast: -1 as uint64_t would be the largest
  // value and pass any size test.
  if (!output_bytes(r.format, out_w, out_h, &needed) || capacity < 0 ||
      static_cast<uint64_t>(capacity) < needed) {
    ZV_LOGE(kTag, "buffer too small - need %zu bytes, have %lld", needed,
            static_cast<long long>(capacity));
    return 0;
  }
  if (p.type != ZORVIKIVO_IMAGE_JPEG) return 0;
  return decode_upright(record.dec(), out_w, out_h, orientation, address, needed);
}

}  // namespace
}  // namespace zv::jni::factory

using zv::jni::factory::Input;
using zv::jni::factory::Kind;

extern "C" {

// The runtime finds these functions by name, built from package, class and method, so a rename on
// either side breaks the link unless both change.
ZV_API jobject JNICALL Java_com_zorvisoft_images_ZorviBitmapFactory_nativeDecodeByteArray(
    JNIEnv* env, jclass, jbyteArray data, jint offset, jint length, jobject options) {
  return zv::jni::factory::with_bytes(env, data, offset, length, options, [&](const Input& in) {
    return zv::jni::factory::decode_to_bitmap(env, in, options, Kind::kBitmap);
  });
}

ZV_API jobject JNICALL Java_com_zorvisoft_images_ZorviBitmapFactory_nativeDecodeByteArray2(
    JNIEnv* env, jclass, jbyteArray data, jint offset, jint length, jobject options) {
  return zv::jni::factory::with_bytes(env, data, offset, length, options, [&](const Input& in) {
    return zv::jni::factory::decode_to_bitmap(env, in, options, Kind::kRotatingBitmap);
  });
}

ZV_API jint JNICALL Java_com_zorvisoft_images_ZorviBitmapFactory_nativeDecodeByteArrayToBuffer(
    JNIEnv* env, jclass, jbyteArray data, jobject out, jint offset, jint length, jobject options) {
  return zv::jni::factory::with_bytes(env, data, offset, length, options, [&](const Input& in) {
    return zv::jni::factory::decode_to_buffer(
        env, in, out, options,
        "nativeDecodeByteArrayToBuffer : NewDirectByteBuffer() failed ! error=%d");
  });
}

ZV_API jobject JNICALL Java_com_zorvisoft_images_ZorviBitmapFactory_nativeDecodeFile(
    JNIEnv* env, jclass, jstring path, jobject options) {
  return zv::jni::factory::with_path(env, path, options, [&](const Input& in) {
    return zv::jni::factory::decode_to_bitmap(env, in, options, Kind::kBitmap);
  });
}

ZV_API jobject JNICALL Java_com_zorvisoft_images_ZorviBitmapFactory_nativeDecodeFile2(
    JNIEnv* env, jclass, jstring path, jobject options) {
  return zv::jni::factory::with_path(env, path, options, [&](const Input& in) {
    return zv::jni::factory::decode_to_bitmap(env, in, options, Kind::kRotatingBitmap);
  });
}

ZV_API jint JNICALL Java_com_zorvisoft_images_ZorviBitmapFactory_nativeDecodeFileToBuffer(
    JNIEnv* env, jclass, jstring path, jobject out, jobject options) {
  // A null buffer is refused before the path is taken, so the option object stays untouched. The
  // byte array variant finds it only in decode_to_buffer, after the size has been reported.
  if (out == nullptr) {
    ZV_LOGE(zv::jni::factory::kTag, "parameter is null");
    return 0;
  }
  return zv::jni::factory::with_path(env, path, options, [&](const Input& in) {
    return zv::jni::factory::decode_to_buffer(
        env, in, out, options, "DecodeJPEGFromFile : GetDirectBufferAddress() failed ! error=%d");
  });
}

}  // extern "C"
