// Partial decoding, image information and handles of the bitmap factory: a
// rectangle of a JPEG into a new Bitmap, a caller's Bitmap or a direct
// buffer; the size and MIME type of an image; decode-info records kept by
// Java as decoder handles; Exif records kept by Java for the encoders.
#include <algorithm>
#include <cstdint>

#include "frame/dec_info.h"
#include "jni/bitmap_factory_decode.h"
#include "platform/android_log.h"
#include "platform/jnigraphics.h"
#include "zorvi/kivoj_exif.h"
#include "zorvi/zorvi_android.h"
#include "zorvi/zorvi_bitmap_factory.h"
#include "zorvi/zorvikivo_codes.h"
#include "zorvi/zorvikivo_decode.h"
#include "zorvi/zorvikivo_probe.h"

namespace zv::jni::factory {
namespace {

using F = OptionField;
using M = Missing;

// The partial decodes look these up first; inJustDecodeBounds follows.
constexpr LookupStep kPartialSteps[] = {
    {F::kPreferredConfig, M::kLower}, {F::kQualityOverSpeed, M::kLower},
    {F::kDecodeFromOption, M::kLower}, {F::kWidth, M::kLower},
    {F::kHeight, M::kIgnored},         {F::kOutWidth, M::kLower},
    {F::kOutHeight, M::kLower},        {F::kOutMimeType, M::kLower},
    {F::kPremultiplied, M::kPremultiplied}, {F::kSampleSize, M::kIgnored},
};
// The same fields as kPartialSteps except kPremultiplied: the output is plain memory in a direct
// buffer, so there is no bitmap to set that flag on.
constexpr LookupStep kPartialBufferSteps[] = {
    {F::kPreferredConfig, M::kLower}, {F::kQualityOverSpeed, M::kLower},
    {F::kDecodeFromOption, M::kLower}, {F::kWidth, M::kLower},
    {F::kHeight, M::kIgnored},         {F::kOutWidth, M::kLower},
    {F::kOutHeight, M::kLower},        {F::kOutMimeType, M::kLower},
    {F::kSampleSize, M::kIgnored},
};
// A table of its own because the byte-array and pool decodes make and probe their record between
// the main lookup and this one.
constexpr LookupStep kBoundsStep[] = {{F::kJustDecodeBounds, M::kLower}};

// image_info writes these five fields through report_image and reads none of them.
constexpr LookupStep kInfoSteps[] = {
    {F::kWidth, M::kCapital},    {F::kHeight, M::kIgnored},
    {F::kOutWidth, M::kLower},   {F::kOutHeight, M::kLower},
    {F::kOutMimeType, M::kLower},
};
// The config and decode-from-option values are read into the new record; the handle, width, height
// and MIME type are written back by publish_handle.
constexpr LookupStep kHandleSteps[] = {
    {F::kPreferredConfig, M::kCapital}, {F::kQualityOverSpeed, M::kCapital},
    {F::kDecodeHandle, M::kCapital},    {F::kDecodeFromOption, M::kCapital},
    {F::kWidth, M::kCapital},           {F::kHeight, M::kCapital},
    {F::kOutMimeType, M::kLower},
};
constexpr LookupStep kExifSteps[] = {
    {F::kExifHandle, M::kCapital},
    {F::kOutMimeType, M::kLower},
};

constexpr char kNotJpegBuffer[] = "Buffered input isn't a jpeg file";
// The %s takes the path, so this format is for path input; buffered input has a null path and uses
// kNotJpegBuffer.
constexpr char kNotJpegFile[] = "File : %s isn't a jpeg file";

// ---------------------------------------------------------------------------
// Partial decodes

// The rectangle in pixels of the image scaled by 1/s.
struct Region {
  // All four are already divided by the sample size; decode_region copies them to the record
  // unchanged.
  int32_t x, y, w, h;
};

// Turns a rectangle in full-image pixels into one of the scaled image, rounding each value down by
// itself. On a 1000 pixel wide image at sample 2, x 101 and width 301 become x 50 and w 150.
Region scaled_region(const Probe& p, int32_t sample, jint x, jint y, jint width, jint height) {
  // The sample is a divisor here and in decode_region, so it must not be 0.
  const auto s = static_cast<uint32_t>(sample);
  Region r{};
  // Clamped before the cast: -1 would otherwise turn into 4294967295 and put the start far outside
  // the image.
  r.x = static_cast<int32_t>(static_cast<uint32_t>(std::max(x, 0)) / s);
  r.y = static_cast<int32_t>(static_cast<uint32_t>(std::max(y, 0)) / s);
  // A negative width or height is larger than any image as unsigned.
  r.w = static_cast<int32_t>(
            std::min(static_cast<uint32_t>(p.width), static_cast<uint32_t>(width))) /
        sample;
  // With a height of -1, an image 600 high and sample 4, the minimum is 600 and h becomes 150. A
  // side shorter than the sample gives 0, for instance 3 / 4, which region_size_ok then refuses.
  r.h = static_cast<int32_t>(
            std::min(static_cast<uint32_t>(p.height), static_cast<uint32_t>(height))) /
        sample;
  return r;
}

// Refuses sides that scaling brought down to 0. The limit is kMaxBitmapSide where a new bitmap is
// made, and INT32_MAX where the caller supplies the memory and a later check compares the region
// with what that memory holds.
bool region_size_ok(const Region& r, int32_t limit) {
  return r.w >= 1 && r.h >= 1 && r.w <= limit && r.h <= limit;
}

// The values logged are the scaled ones, so at sample 2 they are about half of what the Java
// caller passed.
void log_bad_region(const Region& r) {
  ZV_LOGE(kTag, "incorrect rect size - x : %d, y : %d, w : %d, h : %d", r.x, r.y, r.w, r.h);
}

// Decodes the region of the image scaled by 1/s into `out`.
int32_t decode_region(DecInfo* dec, const Probe& p, int32_t sample, const Region& r, void* out) {
  // The rectangle reaches the decoder through the record, not as arguments, so these fields must
  // be filled before ZORVIKIVO_DecodeJPEG is called.
  dec->region.flag = 1;
  dec->region.x = r.x;
  dec->region.y = r.y;
  dec->region.width = r.w;
  dec->region.height = r.h;
  const auto s = static_cast<uint32_t>(sample);
  // The size passed is that of the whole scaled image, not of the region: 4000 x 3000 at sample 4
  // gives 1000 x 750, and the region is counted in those pixels.
  return ZORVIKIVO_DecodeJPEG(dec, out, static_cast<uint32_t>(p.width) / s,
                              static_cast<uint32_t>(p.height) / s);
}

// Only a JPEG of a known size is decoded in part.
bool partial_input_ok(const Probe& p) {
  // The partial decodes call this before report_image, so an image refused here is not reported to
  // the options as a decodable one.
  if (p.type != ZORVIKIVO_IMAGE_JPEG) {
    ZV_LOGE(kTag, "not supported file type");
    return false;
  }
  if (p.width == 0 || p.height == 0) {
    ZV_LOGE(kTag, "not supported image size");
    return false;
  }
  return true;
}

// Writes the full, unscaled image size whatever the sample or region. With out_fields set, f must
// also hold outWidth and outHeight, which the handle lookup does not ask for.
void report_image(JNIEnv* env, jobject options, const OptionFields& f, const Probe& p,
                  bool out_fields) {
  set_int(env, options, f.width, p.width);
  set_int(env, options, f.height, p.height);
  if (out_fields) {
    set_int(env, options, f.out_width, p.width);
    set_int(env, options, f.out_height, p.height);
  }
  set_mime_type(env, options, f.out_mime_type, p.type);
}

// Adds inJustDecodeBounds to the fields that look_up_options found and reads it into r->bounds. A
// failed lookup returns false and the callers give up; it does not count as a flag that is off.
bool look_up_bounds(JNIEnv* env, jobject options, Request* r) {
  jclass options_class = find_options_class(env);
  const bool found = look_up(env, options_class, kBoundsStep, &r->fields);
  if (options_class != nullptr) env->DeleteLocalRef(options_class);
  // The field ID may be used only after a successful lookup, so r->bounds keeps its earlier value
  // otherwise.
  if (found) r->bounds = get_bool(env, options, r->fields.just_decode_bounds);
  return found;
}

// Probes a record over the input for bounds only: outWidth, outHeight and
// the MIME type of any type.
void partial_bounds(JNIEnv* env, jobject options, const Input& in, const Request& r) {
  // Made just for this probe and dropped on return; no pixels are decoded on this path.
  ScopedRecord record;
  const MakeResult made =
      in.from_path() ? make_record_over_path(in.path, r.format, r.options, record.get())
                     : make_record_over_bytes(in.bytes, in.length, r.format, r.options,
                                              record.get());
  // The callers return null or 0 whether or not this worked, so the log is what tells a failure
  // from a completed bounds request.
  if (made != MakeResult::kOk) {
    ZV_LOGE(kTag, "fail to create decodinf info");
    return;
  }
  Probe p;
  probe_record(record.dec(), &p);
  report_bounds(env, options, r.fields, p);
}

// A new bitmap of the request, filled with the region: the file form makes
// it the requested mWidth x mHeight, the byte-array form the region's size.
jobject partial_to_new_bitmap(JNIEnv* env, const Request& r, DecInfo* dec,
                              const Probe& p, const Region& region, int32_t bitmap_w,
                              int32_t bitmap_h) {
  // A format for which bitmap_config_of gives 0 has no bitmap to be made for it and is refused
  // before Java is called.
  const int32_t config = bitmap_config_of(r.format);
  if (config == 0 || bitmap_w < 1 || bitmap_w > kMaxBitmapSide || bitmap_h < 1 ||
      bitmap_h > kMaxBitmapSide) {
    ZV_LOGE(kTag, "createBitmap fail");
    return nullptr;
  }
  // The decoder writes region.w x region.h pixels: a smaller bitmap is
  // refused rather than overrun.
  if (static_cast<int64_t>(bitmap_w) * bitmap_h < static_cast<int64_t>(region.w) * region.h) {
    // For example, a 200 x 100 bitmap for a 150 x 150 region ends here: 20000 pixels against
    // 22500. The products are taken in 64 bits so they cannot wrap.
    ZV_LOGE(kTag, "bitmap smaller than the region - w : %d, h : %d", bitmap_w, bitmap_h);
    return nullptr;
  }
  jobject bitmap = createBitmap(env, bitmap_w, bitmap_h, config, nullptr);
  if (bitmap == nullptr) {
    ZV_LOGE(kTag, "createBitmap fail");
    return nullptr;
  }
  set_premultiplied(env, bitmap, r.premultiplied);
  int32_t decoded = 0;
  {
    // The inner block limits the lock's lifetime: the bitmap is returned to Java, or recycled
    // after a failed decode, once the lock object is gone.
    LockedPixels lock(env, bitmap);
    if (lock.result() != 0) {
      ZV_LOGE(kTag, kLockFailed, lock.result());
      recycleBitmap(env, bitmap);
      env->DeleteLocalRef(bitmap);
      return nullptr;
    }
    // A bitmap that does not fit leaves decoded at 0 and so takes the same way out as a failed
    // decode.
    if (bitmap_fits(env, bitmap, r.format, region.w, region.h)) {
      decoded = decode_region(dec, p, r.sample, region, lock.pixels());
    }
  }
  // Any nonzero decoder result counts as success.
  if (decoded != 0) return bitmap;
  // Nobody else has seen this bitmap yet, so it is recycled here, and its local reference is
  // deleted last because the recycle call still needs it.
  recycleBitmap(env, bitmap);
  env->DeleteLocalRef(bitmap);
  return nullptr;
}

// The bounds flag is looked up before any record exists, so a bounds request goes to
// partial_bounds and skips make_decode_record. Null is returned for a bounds request as well as
// for a failure.
jobject partial_file(JNIEnv* env, const Input& in, jint x, jint y, jint width, jint height,
                     jobject options) {
  Request r;
  if (!look_up_options(env, options, kPartialSteps, &r)) return nullptr;
  if (!look_up_bounds(env, options, &r)) return nullptr;
  if (r.bounds) {
    partial_bounds(env, options, in, r);
    return nullptr;
  }
  ScopedRecord record;
  if (!make_decode_record(in, r, &record)) return nullptr;
  Probe p;
  probe_record(record.dec(), &p);
  if (!partial_input_ok(p)) return nullptr;
  // Reported before the rectangle is checked, so the caller learns the image size even when its
  // region is refused.
  report_image(env, options, r.fields, p, true);
  const Region region = scaled_region(p, r.sample, x, y, width, height);
  if (!region_size_ok(region, kMaxBitmapSide)) {
    log_bad_region(region);
    return nullptr;
  }
  // r.width and r.height were taken before report_image overwrote mWidth and mHeight with the
  // image's size. Reading the options again here would ask for a bitmap of the full image.
  return partial_to_new_bitmap(env, r, record.dec(), p, region, r.width, r.height);
}

jobject partial_bytes(JNIEnv* env, const Input& in, jint x, jint y, jint width, jint height,
                      jobject options) {
  Request r;
  if (!look_up_options(env, options, kPartialSteps, &r)) return nullptr;
  // The record is made and probed before inJustDecodeBounds is looked up.
  ScopedRecord record;
  if (!make_decode_record(in, r, &record)) return nullptr;
  Probe p;
  probe_record(record.dec(), &p);
  if (!look_up_bounds(env, options, &r)) return nullptr;
  if (r.bounds) {
    // Reuses the probe already made. It comes before partial_input_ok, so bounds are reported for
    // types other than JPEG too.
    report_bounds(env, options, r.fields, p);
    return nullptr;
  }
  if (!partial_input_ok(p)) return nullptr;
  report_image(env, options, r.fields, p, true);
  const Region region = scaled_region(p, r.sample, x, y, width, height);
  if (!region_size_ok(region, kMaxBitmapSide)) {
    log_bad_region(region);
    return nullptr;
  }
  // The bitmap gets exactly the region's size, so the pixel count comparison in
  // partial_to_new_bitmap holds by equality.
  return partial_to_new_bitmap(env, r, record.dec(), p, region, region.w, region.h);
}

// Returns the decoder's result, or 0 for a failure and for a bounds request alike. outWidth and
// outHeight are written for a bounds request but not for a decode.
jint partial_to_buffer(JNIEnv* env, const Input& in, jobject out, jint x, jint y, jint width,
                       jint height, jobject options) {
  Request r;
  if (!look_up_options(env, options, kPartialBufferSteps, &r)) return 0;
  if (!look_up_bounds(env, options, &r)) return 0;
  if (r.bounds) {
    partial_bounds(env, options, in, r);
    return 0;
  }
  ScopedRecord record;
  if (!make_decode_record(in, r, &record)) return 0;
  Probe p;
  probe_record(record.dec(), &p);
  if (!partial_input_ok(p)) return 0;
  report_image(env, options, r.fields, p, false);
  const Region region = scaled_region(p, r.sample, x, y, width, height);
  // INT32_MAX leaves just the lower bound of 1 in force; the upper bound is the capacity check
  // below.
  if (!region_size_ok(region, INT32_MAX)) {
    log_bad_region(region);
    return 0;
  }
  // JNI gives null for a buffer that is not direct. The address is the start of the buffer's
  // memory, so the Java side's position does not shift the output.
  void* address = env->GetDirectBufferAddress(out);
  if (address == nullptr) {
    ZV_LOGE(kTag, "nativeDecodeByteArrayToBuffer : NewDirectByteBuffer() failed ! error=%d", 0);
    return 0;
  }
  size_t needed = 0;
  // JNI reports an unavailable capacity as -1. It has to be tested as negative before the cast,
  // since as unsigned it would exceed any need and pass.
  const jlong capacity = env->GetDirectBufferCapacity(out);
  if (!output_bytes(r.format, region.w, region.h, &needed) || capacity < 0 ||
      static_cast<uint64_t>(capacity) < needed) {
    ZV_LOGE(kTag, "buffer too small - need %zu bytes, have %lld", needed,
            static_cast<long long>(capacity));
    return 0;
  }
  return decode_region(record.dec(), p, r.sample, region, address);
}

// Follows the order of partial_bytes, with the record made before the bounds flag is looked up,
// but decodes into a bitmap the caller already owns.
jint partial_to_pool_bitmap(JNIEnv* env, const Input& in, jobject target, jint x, jint y,
                            jint width, jint height, jobject options) {
  Request r;
  if (!look_up_options(env, options, kPartialSteps, &r)) return 0;
  ScopedRecord record;
  if (!make_decode_record(in, r, &record)) return 0;
  Probe p;
  probe_record(record.dec(), &p);
  if (!look_up_bounds(env, options, &r)) return 0;
  if (r.bounds) {
    report_bounds(env, options, r.fields, p);
    return 0;
  }
  if (!partial_input_ok(p)) return 0;
  report_image(env, options, r.fields, p, true);
  const Region region = scaled_region(p, r.sample, x, y, width, height);
  if (!region_size_ok(region, INT32_MAX)) {
    log_bad_region(region);
    return 0;
  }
  set_premultiplied(env, target, r.premultiplied);
  // The caller's bitmap must hold the region in the requested format.
  if (!bitmap_fits(env, target, r.format, region.w, region.h)) {
    ZV_LOGE(kTag, "bitmap smaller than the region - w : %d, h : %d", region.w, region.h);
    return 0;
  }
  LockedPixels lock(env, target);
  // The target belongs to the caller, so unlike in partial_to_new_bitmap a failure does not
  // recycle it.
  if (lock.result() != 0) return 0;
  // The decode finishes before the lock object is destroyed, so the pixel pointer stays valid
  // throughout.
  return decode_region(record.dec(), p, r.sample, region, lock.pixels());
}

// ---------------------------------------------------------------------------
// Image information and handles

// The option class is missing: 0 without a message. Otherwise tests the
// object ("Illegal option object") and looks the steps up.
template <size_t N>
bool look_up_info_options(JNIEnv* env, jobject options, const LookupStep (&steps)[N],
                          OptionFields* fields) {
  jclass options_class = find_options_class(env);
  if (options_class == nullptr) return false;
  // JNI treats a null object as an instance of any class, so null would pass this test. Callers
  // must refuse null options before coming here.
  const bool instance = env->IsInstanceOf(options, options_class) == JNI_TRUE;
  if (!instance) ZV_LOGE(kTag, "Illegal option object");
  // The instance test comes first so that fields are not looked up for an object of another class.
  const bool found = instance && look_up(env, options_class, steps, fields);
  env->DeleteLocalRef(options_class);
  return found;
}

// Probes an info or handle record: a type outside 1 to 6 logs the input's
// "isn't a jpeg file", a zero side "Parsing Error".
bool probe_known_image(DecInfo* dec, const char* path, Probe* p) {
  // The path only picks the message: null stands for buffered input. Despite the wording of that
  // message, every type from 1 to 6 passes, not just JPEG.
  probe_record(dec, p);
  if (p->type < 1 || p->type > 6) {
    if (path != nullptr) {
      ZV_LOGE(kTag, kNotJpegFile, path);
    } else {
      ZV_LOGE(kTag, kNotJpegBuffer);
    }
    return false;
  }
  if (p->width == 0 || p->height == 0) {
    ZV_LOGE(kTag, "Parsing Error");
    return false;
  }
  return true;
}

// Format and options are 0 in both forms because the record is probed and never decoded.
jint image_info(JNIEnv* env, const Input& in, jobject options) {
  OptionFields f;
  if (!look_up_info_options(env, options, kInfoSteps, &f)) return 0;
  ScopedRecord record;
  MakeResult made;
  if (in.from_path()) {
    // An empty file returns 0 without a message, before a record is tried.
    if (getFileSize(in.path) < 1) return 0;
    made = make_record_over_path(in.path, 0, 0, record.get());
  } else {
    made = make_record_over_bytes(in.bytes, in.length, 0, 0, record.get());
  }
  if (made != MakeResult::kOk) {
    ZV_LOGE(kTag, "CreateDecInfo Error");
    return 0;
  }
  Probe p;
  if (!probe_known_image(record.dec(), in.path, &p)) return 0;
  report_image(env, options, f, p, true);
  return 1;
}

// Publishes a made record as the option object's decoder handle, then
// probes it; a record that is not an image is taken back (the field first)
// and finished.
jint publish_handle(JNIEnv* env, jobject options, const OptionFields& f, ScopedRecord* made,
                    const char* path) {
  // Must be set while `made` still holds the record; release() on the next line gives it up.
  made->dec()->options |= ZV_OPT_FROM_REQUEST;
  // From here the handle stands for the record, so a failure must end in finish_handle; the
  // ScopedRecord no longer cleans up.
  const jlong handle = register_handle(made->release());
  set_long(env, options, f.decode_handle, handle);
  Probe p;
  if (!probe_known_image(live_handle(handle), path, &p)) {
    // Clearing the field before finishing means the Java object never holds a handle that is
    // already finished.
    set_long(env, options, f.decode_handle, 0);
    finish_handle(handle);
    return 0;
  }
  set_int(env, options, f.width, p.width);
  set_int(env, options, f.height, p.height);
  set_mime_type(env, options, f.out_mime_type, p.type);
  return 1;
}

jint create_buffer_handle(JNIEnv* env, jbyteArray data, jint offset, jint size, jobject options) {
  if (data == nullptr || options == nullptr) return 0;
  OptionFields f;
  if (!look_up_info_options(env, options, kHandleSteps, &f)) return 0;
  const int32_t format = get_int(env, options, f.preferred_config);
  const auto bits = static_cast<uint32_t>(get_int(env, options, f.decode_from_option));
  ScopedRecord record;
  {
    // The array elements last only for this block while the handle outlives the call, hence a
    // record over a copy of the bytes and not over the array itself.
    ByteArrayElements elements(env, data);
    const uint8_t* bytes = elements.range(offset, size);
    if (bytes == nullptr) {
      ZV_LOGE(kTag, "illegal array range - offset : %d, length : %d", offset, size);
      return 0;
    }
    switch (make_record_over_copy(bytes, size, format, bits, record.get())) {
      case MakeResult::kOk: break;
      case MakeResult::kNoMemory: ZV_LOGE(kTag, "fail to make byte buffer"); return 0;
      default: ZV_LOGE(kTag, "CreateDecInfo Error"); return 0;
    }
  }
  get_int(env, options, f.quality_over_speed);  // read, without effect
  return publish_handle(env, options, f, &record, nullptr);
}

jint create_file_handle(JNIEnv* env, const Input& in, jobject options, jint read_whole) {
  OptionFields f;
  if (!look_up_info_options(env, options, kHandleSteps, &f)) return 0;
  const int32_t format = get_int(env, options, f.preferred_config);
  const auto bits = static_cast<uint32_t>(get_int(env, options, f.decode_from_option));
  // The size is needed to make the record, and a result below 1 ends the call without a message.
  const int32_t size = getFileSize(in.path);
  if (size < 1) return 0;
  ScopedRecord record;
  switch (make_record_over_file(in.path, size, read_whole != 0, format, bits, record.get())) {
    case MakeResult::kOk: break;
    case MakeResult::kNoRecord: ZV_LOGE(kTag, "CreateDecInfo Error"); return 0;
    // Failures other than kNoRecord return 0 with no message from this method.
    default: return 0;
  }
  get_int(env, options, f.quality_over_speed);  // read, without effect
  return publish_handle(env, options, f, &record, in.path);
}

// Reads Exif from the record behind a decoder handle, or, for handle 0, from one made over the
// path. The path is needed in both cases: its size is checked and the error message names it.
jint exif_data(JNIEnv* env, const Input& in, jlong handle, jobject options) {
  OptionFields f;
  // Tested here because nativeGetExifData passes null options through, and look_up_info_options
  // would not catch them.
  if (options == nullptr) {
    ZV_LOGE(kTag, "Illegal option object");
    return 0;
  }
  if (!look_up_info_options(env, options, kExifSteps, &f)) return 0;
  if (getFileSize(in.path) < 1) return 0;
  // Stays empty when a handle is given, so leaving this method does not end a record that belongs
  // to the handle.
  ScopedRecord own;
  DecInfo* dec = nullptr;
  if (handle != 0) {
    // Only a live handle of this factory is read: a finished or foreign
    // value is refused.
    dec = live_handle(handle);
    if (dec == nullptr) {
      ZV_LOGE(kTag, "CreateDecInfo Error");
      return 0;
    }
  } else {
    if (make_record_over_path(in.path, 0, 0, own.get()) != MakeResult::kOk) {
      ZV_LOGE(kTag, "CreateDecInfo Error");
      return 0;
    }
    dec = own.dec();
  }
  Probe p;
  probe_record(dec, &p);
  // Stricter than probe_known_image: the other known image types are refused as well.
  if (p.type != ZORVIKIVO_IMAGE_JPEG) {
    ZV_LOGE(kTag, kNotJpegFile, in.path);
    return 0;
  }
  if (p.width == 0 || p.height == 0) {
    ZV_LOGE(kTag, "Parsing Error");
    return 0;
  }
  ExifInfo* exif = KIVOJ_CreatExifInfo(dec);
  if (exif == nullptr) {
    ZV_LOGE(kTag, "Exif Parsing Error");
    return 0;
  }
  set_long(env, options, f.exif_handle, register_exif(exif));
  set_mime_type(env, options, f.out_mime_type, ZORVIKIVO_IMAGE_JPEG);
  return 1;
}

// Null array, path or options: 0 without a message.
template <typename Body>
jint quiet_bytes(JNIEnv* env, jbyteArray data, jint offset, jint length, jobject options,
                 Body body) {
  if (data == nullptr || options == nullptr) return 0;
  // Must outlive body(in), because the Input, and any record made over it, points into these
  // elements.
  ByteArrayElements elements(env, data);
  Input in;
  if (!array_input(elements, data, offset, length, kTag, &in)) return 0;
  return body(in);
}

template <typename Body>
jint quiet_path(JNIEnv* env, jstring path, jobject options, Body body) {
  if (path == nullptr || options == nullptr) return 0;
  // Owns the characters that in.path borrows, so it has to stay in scope until body returns.
  PathChars chars(env, path);
  if (!chars.ok()) return 0;
  Input in;
  in.path_string = path;
  in.path = chars.c_str();
  return body(in);
}

}  // namespace
}  // namespace zv::jni::factory

using zv::jni::factory::Input;
namespace factory = zv::jni::factory;

extern "C" {

// The rectangle is in pixels of the full image, before sampling. A negative width or height
// selects the whole side, and a negative x or y counts as 0.
ZV_API jobject JNICALL Java_com_zorvisoft_images_ZorviBitmapFactory_nativePartialDecodeFile(
    JNIEnv* env, jclass, jstring path, jint x, jint y, jint width, jint height,
    jobject options) {
  return factory::with_path(env, path, options, [&](const Input& in) {
    return factory::partial_file(env, in, x, y, width, height, options);
  });
}

// offset and length pick the encoded bytes inside the array; they have nothing to do with the
// rectangle.
ZV_API jobject JNICALL Java_com_zorvisoft_images_ZorviBitmapFactory_nativePartialDecodeByteArray(
    JNIEnv* env, jclass, jbyteArray data, jint offset, jint length, jint x, jint y, jint width,
    jint height, jobject options) {
  return factory::with_bytes(env, data, offset, length, options, [&](const Input& in) {
    return factory::partial_bytes(env, in, x, y, width, height, options);
  });
}

ZV_API jint JNICALL Java_com_zorvisoft_images_ZorviBitmapFactory_nativePartialDecodeByteArrayToBuffer(
    JNIEnv* env, jclass, jbyteArray data, jobject out, jint offset, jint length, jint x, jint y,
    jint width, jint height, jobject options) {
  // Checked here because with_bytes is not given the output object and cannot test it.
  if (out == nullptr) {
    ZV_LOGE(factory::kTag, "parameter is null");
    return 0;
  }
  return factory::with_bytes(env, data, offset, length, options, [&](const Input& in) {
    return factory::partial_to_buffer(env, in, out, x, y, width, height, options);
  });
}

ZV_API jint JNICALL
Java_com_zorvisoft_images_ZorviBitmapFactory_nativePartialDecodeByteArrayToBufferForBitmapPool(
    JNIEnv* env, jclass, jbyteArray data, jobject target, jint offset, jint length, jint x,
    jint y, jint width, jint height, jobject options) {
  if (target == nullptr) {
    ZV_LOGE(factory::kTag, "parameter is null");
    return 0;
  }
  return factory::with_bytes(env, data, offset, length, options, [&](const Input& in) {
    return factory::partial_to_pool_bitmap(env, in, target, x, y, width, height, options);
  });
}

ZV_API jint JNICALL Java_com_zorvisoft_images_ZorviBitmapFactory_nativeGetImageInfoFromBuffer(
    JNIEnv* env, jclass, jbyteArray data, jint offset, jint length, jobject options) {
  return factory::quiet_bytes(env, data, offset, length, options, [&](const Input& in) {
    return factory::image_info(env, in, options);
  });
}

ZV_API jint JNICALL Java_com_zorvisoft_images_ZorviBitmapFactory_nativeGetImageInfoFromFile(
    JNIEnv* env, jclass, jstring path, jobject options) {
  return factory::quiet_path(env, path, options,
                             [&](const Input& in) { return factory::image_info(env, in, options); });
}

// Does not use quiet_bytes: create_buffer_handle makes its own null checks and holds the array
// just long enough to copy it.
ZV_API jint JNICALL Java_com_zorvisoft_images_ZorviBitmapFactory_nativeCreateDecBufferInfo(
    JNIEnv* env, jclass, jbyteArray data, jint offset, jint size, jobject options) {
  return factory::create_buffer_handle(env, data, offset, size, options);
}

// Any nonzero readWhole counts as true.
ZV_API jint JNICALL Java_com_zorvisoft_images_ZorviBitmapFactory_nativeCreateDecFileInfo(
    JNIEnv* env, jclass, jstring path, jobject options, jint readWhole) {
  return factory::quiet_path(env, path, options, [&](const Input& in) {
    return factory::create_file_handle(env, in, options, readWhole);
  });
}

// Does not use quiet_path, which would drop null options silently; they go on to exif_data, which
// logs them. A decodeHandle of 0 means a record is made from the path.
ZV_API jint JNICALL Java_com_zorvisoft_images_ZorviBitmapFactory_nativeGetExifData(
    JNIEnv* env, jclass, jstring path, jlong decodeHandle, jobject options) {
  if (path == nullptr) return 0;
  factory::PathChars chars(env, path);
  if (!chars.ok()) return 0;
  Input in;
  in.path_string = path;
  in.path = chars.c_str();
  return factory::exif_data(env, in, decodeHandle, options);
}

}  // extern "C"
