// What every native method of com.zorvisoft.images.ZorviBitmapFactory shares:
// the option object (its class, field lookups by name and their messages),
// taking and giving back byte arrays and path strings, decode-info records
// over bytes, a path or a whole-file image with the buffers they own, and the
// registry of the records and Exif records handed to Java as handles.
#ifndef ZORVI_JNI_BITMAP_FACTORY_COMMON_H_
#define ZORVI_JNI_BITMAP_FACTORY_COMMON_H_

#include <jni.h>

#include <cstddef>
#include <cstdint>

#include "zorvi/kivoj_exif.h"
#include "zorvi/zorvikivo.h"

namespace zv::jni::factory {

constexpr char kTag[] = "ZvBitmapDecoder";
constexpr char kOptionsClass[] = "com/zorvisoft/images/ZvBitmapFactory$Options";

// Files shorter than this are read whole and decoded from memory.
constexpr int32_t kWholeFileLimit = 20971520;
// Largest side of a bitmap the factory makes.
constexpr int32_t kMaxBitmapSide = 30000;

// Colour formats the bitmap methods take, and their Bitmap$Config numbers.
constexpr int32_t kFormatRgb565 = 0;
constexpr int32_t kFormatRgba8888 = 7;
// Bitmap$Config nativeInt of a colour format: 5, 3, or 0 for any other.
int32_t bitmap_config_of(int32_t format);

// MIME type of a probed image type (1 to 6), or null.
const char* mime_type(int32_t image_type);

// The platform's API level ("ro.build.version.sdk").
int32_t api_level();

// Bytes of a width x height output in the colour format (the YUV layouts with
// their chroma planes); false for an unknown format, a side below 1 or a size
// that does not fit a size_t.
bool output_bytes(int32_t format, int32_t width, int32_t height, size_t* bytes);

// ---------------------------------------------------------------------------
// Option object

// Field ids of the option class; null where not looked up or missing.
struct OptionFields {
  jfieldID preferred_config = nullptr;    // "inPreferredConfig" I
  jfieldID quality_over_speed = nullptr;  // "inQualityOverSpeed" I
  jfieldID decode_from_option = nullptr;  // "inDecodeFromOption" I
  jfieldID width = nullptr;               // "mWidth" I
  jfieldID height = nullptr;              // "mHeight" I
  jfieldID out_width = nullptr;           // "outWidth" I
  jfieldID out_height = nullptr;          // "outHeight" I
  jfieldID out_mime_type = nullptr;       // "outMimeType" String
  jfieldID premultiplied = nullptr;       // "inPremultiplied" Z
  jfieldID sample_size = nullptr;         // "inSampleSize" I
  jfieldID just_decode_bounds = nullptr;  // "inJustDecodeBounds" Z
  jfieldID orientation = nullptr;         // "orientation" I
  jfieldID decode_handle = nullptr;       // "mDecodeHandle" J
  jfieldID exif_handle = nullptr;         // "mExifHandle" J
  jfieldID optimize_coding = nullptr;     // "inOptimizeCoding" I
};

// Which field a lookup step fills.
enum class OptionField {
  kPreferredConfig,
  kQualityOverSpeed,
  kDecodeFromOption,
  kWidth,
  kHeight,
  kOutWidth,
  kOutHeight,
  kOutMimeType,
  kPremultiplied,
  kSampleSize,
  kJustDecodeBounds,
  kOrientation,
  kDecodeHandle,
  kExifHandle,
  kOptimizeCoding,
};

// How a missing field is reported.
enum class Missing {
  kIgnored,        // the result is not examined: the call goes on
  kLower,          // "illegal option field <name>"
  kCapital,        // "Illegal option field <name>"
  kPremultiplied,  // "illegal option field_premultiplied"
};

struct LookupStep {
  OptionField field;
  Missing missing;
};

// The option class the methods work with (a local reference, or null when the
// class cannot be found; nothing is left pending).
jclass find_options_class(JNIEnv* env);

// True when `options` is an instance of the option class; the class goes to
// *options_class (a local reference the caller deletes). False leaves nothing
// pending and *options_class null; the caller logs its own message.
bool is_option_object(JNIEnv* env, jobject options, jclass* options_class);

// Looks the steps up in order on `options_class`. A missing field is
// cleared from the pending exceptions; one whose step is not kIgnored is
// logged and ends the lookup: false.
bool look_up(JNIEnv* env, jclass options_class, const LookupStep* steps, size_t count,
             OptionFields* fields);
template <size_t N>
bool look_up(JNIEnv* env, jclass options_class, const LookupStep (&steps)[N],
             OptionFields* fields) {
  return look_up(env, options_class, steps, N, fields);
}

// One field by name and signature: null when missing (nothing left pending).
jfieldID find_field(JNIEnv* env, jclass options_class, const char* name, const char* signature);

// Field access that tolerates a null id: reads give `fallback`, writes do
// nothing.
jint get_int(JNIEnv* env, jobject options, jfieldID field, jint fallback = 0);
bool get_bool(JNIEnv* env, jobject options, jfieldID field, bool fallback = false);
jlong get_long(JNIEnv* env, jobject options, jfieldID field, jlong fallback = 0);
void set_int(JNIEnv* env, jobject options, jfieldID field, jint value);
void set_long(JNIEnv* env, jobject options, jfieldID field, jlong value);
// outMimeType for the image type; a type without a MIME type writes nothing.
void set_mime_type(JNIEnv* env, jobject options, jfieldID field, int32_t image_type);

// ---------------------------------------------------------------------------
// Java inputs

// A Java byte array's elements, taken on construction and given back on
// destruction with `release_mode` (0 copies back; JNI_ABORT for arrays that
// are only read).
class ByteArrayElements {
 public:
  ByteArrayElements(JNIEnv* env, jbyteArray array, jint release_mode = 0);
  ~ByteArrayElements();
  ByteArrayElements(const ByteArrayElements&) = delete;
  ByteArrayElements& operator=(const ByteArrayElements&) = delete;

  bool ok() const { return bytes_ != nullptr; }
  jsize length() const { return length_; }
  uint8_t* data() const { return reinterpret_cast<uint8_t*>(bytes_); }
  // The `length` bytes at `offset`, or null when they do not lie inside the
  // array (negative offset, length below 1, or past the end).
  uint8_t* range(jint offset, jint length) const;
  // Gives the elements back now.
  void release();

 private:
  JNIEnv* env_;
  jbyteArray array_;
  jbyte* bytes_ = nullptr;
  jsize length_ = 0;
  jint release_mode_ = 0;
};

// A Java string's modified UTF-8 characters, released on destruction.
class PathChars {
 public:
  PathChars(JNIEnv* env, jstring path);
  ~PathChars();
  PathChars(const PathChars&) = delete;
  PathChars& operator=(const PathChars&) = delete;

  bool ok() const { return chars_ != nullptr; }
  const char* c_str() const { return chars_; }
  void release();

 private:
  JNIEnv* env_;
  jstring path_;
  const char* chars_ = nullptr;
};

// True when offset and length describe bytes inside an array of
// `array_length` (0 <= offset, 1 <= length, offset + length <= array length).
bool range_inside(jsize array_length, jint offset, jint length);

// ---------------------------------------------------------------------------
// Bitmaps

// Locks a bitmap's pixels for the length of a scope.
class LockedPixels {
 public:
  LockedPixels(JNIEnv* env, jobject bitmap);
  ~LockedPixels() { unlock(); }
  LockedPixels(const LockedPixels&) = delete;
  LockedPixels& operator=(const LockedPixels&) = delete;

  // The lock's result (0 on success).
  int result() const { return result_; }
  uint8_t* pixels() const { return pixels_; }
  void unlock();

 private:
  JNIEnv* env_;
  jobject bitmap_;
  uint8_t* pixels_ = nullptr;
  int result_ = -1;
};

// Calls the bitmap's setPremultiplied; a missing method is skipped.
void set_premultiplied(JNIEnv* env, jobject bitmap, bool premultiplied);

// True when the bitmap's rows are packed pixels of the colour format
// (RGBA8888 or RGB565) and it holds at least width x height of them.
bool bitmap_fits(JNIEnv* env, jobject bitmap, int32_t format, int32_t width, int32_t height);

// ---------------------------------------------------------------------------
// Decode-info records

// A record with the blocks it was made over: the whole-file image the
// library read (file_buffer) and the library's copy of a caller's byte array
// (array_copy). Both are ZORVIKIVO_OsMalloc blocks owned with the record.
struct FactoryRecord {
  DecInfo* dec = nullptr;
  uint8_t* file_buffer = nullptr;
  uint8_t* array_copy = nullptr;
};

enum class MakeResult {
  kOk,
  kNoFile,    // empty, missing, unreadable or short file (nothing logged)
  kNoMemory,  // a block could not be allocated
  kNoRecord,  // ZORVIKIVO_CreateDecInfo failed (the blocks are freed)
};

// Record over `length` bytes the caller keeps alive (kind 1).
MakeResult make_record_over_bytes(const uint8_t* bytes, int32_t length, int32_t format,
                                  uint32_t options, FactoryRecord* out);
// Record over a copy of `length` bytes, kept in array_copy.
MakeResult make_record_over_copy(const uint8_t* bytes, int32_t length, int32_t format,
                                 uint32_t options, FactoryRecord* out);
// Record over the path without reading it (kind 0).
MakeResult make_record_over_path(const char* path, int32_t format, uint32_t options,
                                 FactoryRecord* out);
// Record over a file: when `read_whole` and the file is shorter than
// kWholeFileLimit it is read into file_buffer (kind 1), else the record reads
// the path (kind 0). `file_size` is getFileSize's answer (below 1: kNoFile).
MakeResult make_record_over_file(const char* path, int32_t file_size, bool read_whole,
                                 int32_t format, uint32_t options, FactoryRecord* out);

// Frees both owned blocks (clearing them) and destroys the record.
void release_record(FactoryRecord* record);

// Owns a FactoryRecord for the length of one call.
class ScopedRecord {
 public:
  ScopedRecord() = default;
  ~ScopedRecord() { release_record(&record_); }
  ScopedRecord(const ScopedRecord&) = delete;
  ScopedRecord& operator=(const ScopedRecord&) = delete;

  FactoryRecord* get() { return &record_; }
  DecInfo* dec() const { return record_.dec; }
  // Hands the record over (the scope then owns nothing).
  FactoryRecord release() {
    FactoryRecord r = record_;
    record_ = FactoryRecord{};
    return r;
  }
  void reset() { release_record(&record_); }

 private:
  FactoryRecord record_;
};

// ---------------------------------------------------------------------------
// Native halves of the decodes (no JNI)

// Degrees that turn an image stored with the Exif orientation upright: 90
// for 6, 180 for 3, 270 for 8, 0 for every other value.
int32_t upright_degrees(int32_t orientation);

// A rectangle given in pixels of the full image (width x height), in pixels
// of the image scaled by 1/sample (sample >= 1): the origin clamped at 0 and
// divided; each side the smaller of the image's and the request's as
// unsigned values (a negative request counts as the image), divided.
struct ScaledRegion {
  int32_t x, y, w, h;
};
ScaledRegion scaled_region(int32_t image_width, int32_t image_height, int32_t sample, int32_t x,
                           int32_t y, int32_t width, int32_t height);

// Decodes the region of a probed JPEG scaled by 1/sample into `out`, which
// holds `capacity` bytes: 0 (nothing written) when region.w x region.h
// pixels of the record's format do not fit, else the decoder's result.
int32_t decode_region(DecInfo* dec, int32_t image_width, int32_t image_height, int32_t sample,
                      const ScaledRegion& region, void* out, size_t capacity);

// Decodes a probed JPEG whole at out_w x out_h into `out` (`capacity` bytes)
// and turns it upright by the Exif orientation; 0 (nothing written) when
// the output does not fit, else the decoder's result.
int32_t decode_upright(DecInfo* dec, int32_t out_w, int32_t out_h, int32_t orientation, void* out,
                       size_t capacity);

// ---------------------------------------------------------------------------
// Handles

// A decoder handle as Java holds it: the record's address, zero-extended.
jlong handle_value(const DecInfo* dec);

// Registers the record as a live handle; the registry owns it from now on.
// Returns the handle value; 0 for a null record, or when no memory is left
// for the registry (the record is then released).
jlong register_handle(const FactoryRecord& record);
// The live record of a handle, or null for 0, an unknown or finished handle.
DecInfo* live_handle(jlong handle);
// The live record of a handle passed as a Java int (32-bit builds); null on
// builds whose addresses do not fit 32 bits, where such handles cannot exist.
DecInfo* live_int_handle(jint handle);
// Finishing a handle: frees the array copy, then the whole-file image, then
// destroys the record. False (and nothing done) for a handle that is not
// live, such as one finished already.
bool finish_handle(jlong handle);
// Hands a live handle's record and blocks over to `out`: the registry no
// longer knows the handle, so finishing it is refused from now on. False
// (out empty) for a handle that is not live.
bool take_handle(jlong handle, FactoryRecord* out);
// Cancels a live handle's decode: its status word and every band worker's
// record get 6. Returns 6, or 0 when the handle is not live.
int32_t cancel_handle(jlong handle);
// The same for the handle's own status word only (band workers untouched).
int32_t cancel_handle_alone(jlong handle);

// Records of other bindings published to Java as decoder handles (the
// legacy region decoder's while it builds its map): cancel_handle reaches
// them too until they are unshared, which the owner does before destroying
// one. share_for_cancel is false when no memory is left.
bool share_for_cancel(DecInfo* dec);
void unshare_for_cancel(DecInfo* dec);

// Exif records handed to Java in mExifHandle: the handle value, or 0 (the
// record destroyed) when no memory is left for the registry.
jlong register_exif(ExifInfo* info);
// The live Exif record of a handle value, or null.
ExifInfo* live_exif(jlong handle);
// Destroys a registered Exif record: false when it is not live.
bool release_exif(jlong handle);

// Registry figures, for tests: handles alive, handles finished so far, and
// finishes refused because the handle was not live.
struct HandleCounts {
  size_t live = 0;
  size_t finished = 0;
  size_t refused = 0;
};
HandleCounts handle_counts();

}  // namespace zv::jni::factory

#endif  // ZORVI_JNI_BITMAP_FACTORY_COMMON_H_
