// Shared parts of the bitmap factory binding: option lookups, Java inputs,
// records and the handle registry.
#include "jni/bitmap_factory_common.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "frame/dec_info.h"
#include "frame/os_wrappers.h"
#include "frame/whole_file.h"
#include "platform/android_log.h"
#include "platform/jnigraphics.h"
#include "zorvi/zorvi_android.h"
#include "zorvi/zorvi_transform.h"
#include "zorvi/zorvikivo_decode.h"

namespace zv::jni::factory {
namespace {

// Each row ties one member of OptionFields to the Java field's name and JNI signature, so look_up
// can serve all fields with one loop. A new OptionField enumerator needs its row at the same
// position, because the enumerator's value is the index.
struct FieldInfo {
  // A pointer to member: look_up stores the found id through it with fields->*info.member.
  jfieldID OptionFields::*member;
  const char* name;
  const char* signature;
};

// Indexed by OptionField.
constexpr FieldInfo kFieldInfo[] = {
    {&OptionFields::preferred_config, "inPreferredConfig", "I"},
    {&OptionFields::quality_over_speed, "inQualityOverSpeed", "I"},
    {&OptionFields::decode_from_option, "inDecodeFromOption", "I"},
    {&OptionFields::width, "mWidth", "I"},
    {&OptionFields::height, "mHeight", "I"},
    {&OptionFields::out_width, "outWidth", "I"},
    {&OptionFields::out_height, "outHeight", "I"},
    {&OptionFields::out_mime_type, "outMimeType", "Ljava/lang/String;"},
    {&OptionFields::premultiplied, "inPremultiplied", "Z"},
    {&OptionFields::sample_size, "inSampleSize", "I"},
    {&OptionFields::just_decode_bounds, "inJustDecodeBounds", "Z"},
    {&OptionFields::orientation, "orientation", "I"},
    {&OptionFields::decode_handle, "mDecodeHandle", "J"},
    {&OptionFields::exif_handle, "mExifHandle", "J"},
    {&OptionFields::optimize_coding, "inOptimizeCoding", "I"},
};

// Live handles with the blocks each owns, and live Exif records, in lists of
// OsMalloc'd nodes (there are only ever a few). Cancel, finish and lookups
// take one lock: a cancel that races a finish either reaches the live record
// or finds it gone.
struct HandleNode {
  // The list owns the node; unlinking it under the lock passes the node and its blocks to the
  // thread that did it.
  HandleNode* next;
  DecInfo* dec;
  uint8_t* file_buffer;  // owned with the record
  uint8_t* array_copy;   // owned with the record
};

// Carries no blocks of its own: release_exif frees the node and destroys the record separately.
struct ExifNode {
  ExifNode* next;
  ExifInfo* info;
};

// The mutex guards every other member. The three counters follow decoder handles only; Exif
// records come and go without changing them.
struct Registry {
  std::mutex lock;
  HandleNode* records = nullptr;
  ExifNode* exif = nullptr;
  // Equals the length of the records list: register_handle adds one, finish_handle and take_handle
  // take one off.
  size_t live = 0;
  size_t finished = 0;
  // Counted by finish_handle alone; a failed take_handle or release_exif does not show here.
  size_t refused = 0;
};

Registry g_registry;

// The link that points at the record's node (or at null); lock held.
HandleNode** find_record_locked(DecInfo* dec) {
  // Walking the links instead of the nodes lets a caller remove a match with one assignment,
  // whether it is the head or further down. The returned link may point into another node, so it
  // is good only while the lock is held.
  HandleNode** link = &g_registry.records;
  while (*link != nullptr && (*link)->dec != dec) link = &(*link)->next;
  return link;
}

ExifNode** find_exif_locked(ExifInfo* info) {
  ExifNode** link = &g_registry.exif;
  while (*link != nullptr && (*link)->info != info) link = &(*link)->next;
  return link;
}

// Reverses handle_value. The result is just an address to compare with the list: nothing may read
// through it until find_record_locked has matched it.
DecInfo* as_record(jlong handle) {
  return reinterpret_cast<DecInfo*>(static_cast<uintptr_t>(static_cast<uint64_t>(handle)));
}

}  // namespace

// The 0 for other formats is not one of the two config numbers, so a caller can tell that no
// bitmap config goes with the format.
int32_t bitmap_config_of(int32_t format) {
  switch (format) {
    case kFormatRgba8888: return 5;
    case kFormatRgb565: return 3;
    default: return 0;
  }
}

const char* mime_type(int32_t image_type) {
  switch (image_type) {
    case 1: return "image/jpeg";
    case 2: return "image/bmp";
    case 3: return "image/png";
    case 4:
    case 6: return "image/gif";
    case 5: return "image/wbmp";
    default: return nullptr;
  }
}

int32_t api_level() { return android_sdk_version(); }

// Works in 64 bits and leaves *bytes untouched when it returns false. decode_region and
// decode_upright rely on it to check the caller's buffer before the decoder writes.
bool output_bytes(int32_t format, int32_t width, int32_t height, size_t* bytes) {
  if (width < 1 || height < 1) return false;
  const uint64_t w = static_cast<uint64_t>(width);
  const uint64_t h = static_cast<uint64_t>(height);
  // Chroma sides round up, so an odd last column or row still has its sample: a width of 5 gives
  // 3.
  const uint64_t cw = (w + 1) / 2;
  const uint64_t ch = (h + 1) / 2;
  uint64_t n = 0;
  switch (format) {
    case 0:
    case 9: n = w * h * 2; break;
    case 1:
    case 6:
    case 15: n = w * h * 3; break;
    case 4: n = w * h; break;
    case 5:
    case 7:
    case 8: n = w * h * 4; break;
    case 2:
    case 18:
    // Both chroma planes are halved each way: 3 x 3 gives 9 + 2 * 2 * 2 = 17 bytes.
    case 19: n = w * h + 2 * cw * ch; break;
    // Chroma is halved across only: 3 x 3 gives 9 + 2 * 2 * 3 = 21 bytes.
    case 3: n = w * h + 2 * cw * h; break;
    // Chroma is halved down only: 4 x 3 gives 12 + 2 * 4 * 2 = 28 bytes, where the case above
    // gives 12 + 2 * 2 * 3 = 24.
    case 14: n = w * h + 2 * w * ch; break;
    // Rows of two bytes a pixel, padded to a multiple of 4: width 3 gives (6 + 3) / 4 * 4 = 8
    // bytes a row, width 2 gives 7 / 4 * 4 = 4.
    case 17: n = ((2 * w + 3) / 4 * 4) * h; break;
    default: return false;
  }
  // Sides are at most 2^31, so n fits 64 bits; it must fit a size_t too.
  if (n > static_cast<uint64_t>(PTRDIFF_MAX)) return false;
  *bytes = static_cast<size_t>(n);
  return true;
}

jclass find_options_class(JNIEnv* env) {
  jclass c = env->FindClass(kOptionsClass);
  // A failed FindClass leaves an exception pending, and most JNI functions may not be called until
  // it is cleared.
  if (c == nullptr && env->ExceptionCheck()) env->ExceptionClear();
  return c;
}

bool is_option_object(JNIEnv* env, jobject options, jclass* options_class) {
  *options_class = nullptr;
  jclass c = find_options_class(env);
  if (c == nullptr) return false;
  // Null is tested on its own because IsInstanceOf answers true for a null reference with any
  // class.
  if (options == nullptr || !env->IsInstanceOf(options, c)) {
    // The class is handed out only on success, so on this path the local reference has to be
    // dropped here.
    env->DeleteLocalRef(c);
    return false;
  }
  *options_class = c;
  return true;
}

jfieldID find_field(JNIEnv* env, jclass options_class, const char* name, const char* signature) {
  if (options_class == nullptr) return nullptr;
  jfieldID id = env->GetFieldID(options_class, name, signature);
  if (id == nullptr && env->ExceptionCheck()) env->ExceptionClear();
  return id;
}

// Steps run in the order given, so the first missing field that matters decides which message is
// logged. After a false return the ids of the steps before it are filled in, and those of later
// steps keep what they held.
bool look_up(JNIEnv* env, jclass options_class, const LookupStep* steps, size_t count,
             OptionFields* fields) {
  for (size_t i = 0; i < count; ++i) {
    const FieldInfo& info = kFieldInfo[static_cast<size_t>(steps[i].field)];
    jfieldID id = find_field(env, options_class, info.name, info.signature);
    // Stored even when null, so a kIgnored field that is missing reaches get_int, set_int and the
    // others as a null id, which they tolerate.
    fields->*info.member = id;
    if (id != nullptr) continue;
    switch (steps[i].missing) {
      // Goes on with the next step of the loop, not just out of the switch.
      case Missing::kIgnored: continue;
      case Missing::kLower: ZV_LOGE(kTag, "illegal option field %s", info.name); return false;
      case Missing::kCapital: ZV_LOGE(kTag, "Illegal option field %s", info.name); return false;
      case Missing::kPremultiplied:
        ZV_LOGE(kTag, "illegal option field_premultiplied");
        return false;
    }
  }
  return true;
}

jint get_int(JNIEnv* env, jobject options, jfieldID field, jint fallback) {
  return field != nullptr ? env->GetIntField(options, field) : fallback;
}

bool get_bool(JNIEnv* env, jobject options, jfieldID field, bool fallback) {
  return field != nullptr ? env->GetBooleanField(options, field) == JNI_TRUE : fallback;
}

jlong get_long(JNIEnv* env, jobject options, jfieldID field, jlong fallback) {
  return field != nullptr ? env->GetLongField(options, field) : fallback;
}

void set_int(JNIEnv* env, jobject options, jfieldID field, jint value) {
  if (field != nullptr) env->SetIntField(options, field, value);
}

void set_long(JNIEnv* env, jobject options, jfieldID field, jlong value) {
  if (field != nullptr) env->SetLongField(options, field, value);
}

void set_mime_type(JNIEnv* env, jobject options, jfieldID field, int32_t image_type) {
  const char* mime = mime_type(image_type);
  // Tested before the string is made, so an unknown type keeps whatever the Java field already
  // held.
  if (field == nullptr || mime == nullptr) return;
  jstring text = env->NewStringUTF(mime);
  // NewStringUTF fails when memory runs out; the exception is dropped and the decode goes on
  // without a MIME type.
  if (text == nullptr) {
    if (env->ExceptionCheck()) env->ExceptionClear();
    return;
  }
  env->SetObjectField(options, field, text);
  env->DeleteLocalRef(text);
}

// ---------------------------------------------------------------------------

ByteArrayElements::ByteArrayElements(JNIEnv* env, jbyteArray array, jint release_mode)
    : env_(env), array_(array), release_mode_(release_mode) {
  // A null array leaves bytes_ null and length_ 0, so ok() is false and range() gives null for
  // every request.
  if (array == nullptr) return;
  length_ = env->GetArrayLength(array);
  bytes_ = env->GetByteArrayElements(array, nullptr);
  if (bytes_ == nullptr) {
    // Keeps length() from promising bytes that could not be taken.
    length_ = 0;
    if (env->ExceptionCheck()) env->ExceptionClear();
  }
}

ByteArrayElements::~ByteArrayElements() { release(); }

void ByteArrayElements::release() {
  if (bytes_ != nullptr) env_->ReleaseByteArrayElements(array_, bytes_, release_mode_);
  // Makes a second call harmless, so an early release() followed by the destructor gives the
  // elements back once. Pointers taken earlier from data() or range() are dead from here on.
  bytes_ = nullptr;
}

uint8_t* ByteArrayElements::range(jint offset, jint length) const {
  if (bytes_ == nullptr || !range_inside(length_, offset, length)) return nullptr;
  return data() + offset;
}

PathChars::PathChars(JNIEnv* env, jstring path) : env_(env), path_(path) {
  if (path == nullptr) return;
  chars_ = env->GetStringUTFChars(path, nullptr);
  // The exception is cleared and the failure shows only through ok(), so callers have to test it
  // before using c_str().
  if (chars_ == nullptr && env->ExceptionCheck()) env->ExceptionClear();
}

PathChars::~PathChars() { release(); }

void PathChars::release() {
  if (chars_ != nullptr) env_->ReleaseStringUTFChars(path_, chars_);
  // Nulled so that the destructor does not release the same characters again after an early
  // release().
  chars_ = nullptr;
}

LockedPixels::LockedPixels(JNIEnv* env, jobject bitmap) : env_(env), bitmap_(bitmap) {
  void* pixels = nullptr;
  result_ = AndroidBitmap_lockPixels(env, bitmap, &pixels);
  // A lock that succeeds without an address is undone and reported as -1. A result() of 0 after
  // construction therefore means that pixels() is not null.
  if (result_ == 0 && pixels == nullptr) {
    AndroidBitmap_unlockPixels(env, bitmap);
    result_ = -1;
  }
  if (result_ == 0) pixels_ = static_cast<uint8_t*>(pixels);
}

void LockedPixels::unlock() {
  // pixels_ doubles as the mark of a held lock, so a failed lock is not unlocked and a second
  // unlock() does nothing. result() keeps its value after unlocking.
  if (pixels_ != nullptr) AndroidBitmap_unlockPixels(env_, bitmap_);
  pixels_ = nullptr;
}

void set_premultiplied(JNIEnv* env, jobject bitmap, bool premultiplied) {
  jclass c = env->GetObjectClass(bitmap);
  // The method is looked up by name because Bitmap has it only from API level 19; on older systems
  // GetMethodID leaves an exception pending, which is cleared below.
  jmethodID method = env->GetMethodID(c, "setPremultiplied", "(Z)V");
  env->DeleteLocalRef(c);
  if (method == nullptr) {
    if (env->ExceptionCheck()) env->ExceptionClear();
    return;
  }
  env->CallVoidMethod(bitmap, method, premultiplied ? JNI_TRUE : JNI_FALSE);
  // An exception thrown by the Java method itself is dropped too, so the caller never sees one
  // pending.
  if (env->ExceptionCheck()) env->ExceptionClear();
}

bool bitmap_fits(JNIEnv* env, jobject bitmap, int32_t format, int32_t width, int32_t height) {
  AndroidBitmapInfo info{};
  if (bitmap == nullptr || AndroidBitmap_getInfo(env, bitmap, &info) != 0) return false;
  uint32_t bytes_per_pixel = 0;
  if (format == kFormatRgba8888 && info.format == ANDROID_BITMAP_FORMAT_RGBA_8888) {
    bytes_per_pixel = 4;
  } else if (format == kFormatRgb565 && info.format == ANDROID_BITMAP_FORMAT_RGB_565) {
    bytes_per_pixel = 2;
  } else {
    return false;
  }
  if (width < 1 || height < 1) return false;
  // Padding at the end of rows is refused, because the output is treated as one unbroken run of
  // pixels.
  if (static_cast<uint64_t>(info.stride) != static_cast<uint64_t>(info.width) * bytes_per_pixel) {
    return false;
  }
  // Compares pixel counts, not sides: a 200 x 100 bitmap accepts a 100 x 200 output, as both are
  // 20000 pixels. The 64-bit products cannot overflow.
  return static_cast<uint64_t>(info.width) * info.height >=
         static_cast<uint64_t>(width) * static_cast<uint64_t>(height);
}

bool range_inside(jsize array_length, jint offset, jint length) {
  // The sum is taken in 64 bits: offset 2147483647 with length 1 gives 2147483648, which is past
  // the end of any array, where a 32-bit sum would overflow.
  return offset >= 0 && length >= 1 &&
         static_cast<int64_t>(offset) + length <= static_cast<int64_t>(array_length);
}

// ---------------------------------------------------------------------------

MakeResult make_record_over_bytes(const uint8_t* bytes, int32_t length, int32_t format,
                                  uint32_t options, FactoryRecord* out) {
  *out = FactoryRecord{};
  if (bytes == nullptr || length < 1) return MakeResult::kNoRecord;
  // Neither owned block is set in `out`, so release_record destroys the record but does not free
  // the caller's bytes.
  out->dec = ZORVIKIVO_CreateDecInfo(ZORVIKIVO_IO_MEMORY, const_cast<uint8_t*>(bytes), length,
                                     format, options);
  return out->dec != nullptr ? MakeResult::kOk : MakeResult::kNoRecord;
}

MakeResult make_record_over_copy(const uint8_t* bytes, int32_t length, int32_t format,
                                 uint32_t options, FactoryRecord* out) {
  *out = FactoryRecord{};
  if (bytes == nullptr || length < 1) return MakeResult::kNoRecord;
  // The copy lets the record outlive the caller's array, as a handle kept by Java across calls
  // must.
  auto* copy = static_cast<uint8_t*>(ZORVIKIVO_OsMalloc(static_cast<size_t>(length)));
  if (copy == nullptr) return MakeResult::kNoMemory;
  ZORVIKIVO_OsMemcpy(copy, bytes, static_cast<size_t>(length));
  out->dec = ZORVIKIVO_CreateDecInfo(ZORVIKIVO_IO_MEMORY, copy, length, format, options);
  if (out->dec == nullptr) {
    // `out` does not name the copy yet, so no later release_record would free it.
    ZORVIKIVO_OsFree(copy);
    return MakeResult::kNoRecord;
  }
  out->array_copy = copy;
  return MakeResult::kOk;
}

MakeResult make_record_over_path(const char* path, int32_t format, uint32_t options,
                                 FactoryRecord* out) {
  *out = FactoryRecord{};
  if (path == nullptr) return MakeResult::kNoRecord;
  out->dec =
      ZORVIKIVO_CreateDecInfo(ZORVIKIVO_IO_PATH, const_cast<char*>(path), 0, format, options);
  return out->dec != nullptr ? MakeResult::kOk : MakeResult::kNoRecord;
}

MakeResult make_record_over_file(const char* path, int32_t file_size, bool read_whole,
                                 int32_t format, uint32_t options, FactoryRecord* out) {
  *out = FactoryRecord{};
  if (path == nullptr || file_size < 1) return MakeResult::kNoFile;
  // The limit itself goes by path: 20971519 bytes are read whole, 20971520 are not.
  if (!read_whole || file_size >= kWholeFileLimit) {
    return make_record_over_path(path, format, options, out);
  }
  uint8_t* buffer = nullptr;
  switch (zv::frame::read_whole_file(path, file_size, &buffer)) {
    case zv::frame::ReadResult::kOk: break;
    case zv::frame::ReadResult::kNoMemory: return MakeResult::kNoMemory;
    default:
      // Missing, unopenable, or shorter than measured: nothing to decode.
      return MakeResult::kNoFile;
  }
  out->dec = ZORVIKIVO_CreateDecInfo(ZORVIKIVO_IO_MEMORY, buffer, file_size, format, options);
  if (out->dec == nullptr) {
    // The buffer is not in `out` yet, so it has to be freed here.
    ZORVIKIVO_OsFree(buffer);
    return MakeResult::kNoRecord;
  }
  // The record and file_buffer now name the same block. release_record clears input_copy first,
  // which leaves file_buffer as its one owner.
  out->dec->input_copy = buffer;
  out->file_buffer = buffer;
  return MakeResult::kOk;
}

// The caller's struct is emptied before anything is freed, so a second call on it, such as
// ScopedRecord's destructor after reset(), finds only nulls. Other copies of the struct are not
// cleared and must not be released as well.
void release_record(FactoryRecord* record) {
  if (record == nullptr) return;
  // Takes the whole-file buffer away from the record before it is destroyed; the block is freed
  // below through file_buffer.
  if (record->dec != nullptr) record->dec->input_copy = nullptr;
  // The record reads the blocks until it is destroyed: destroy it first.
  DecInfo* dec = record->dec;
  uint8_t* copy = record->array_copy;
  uint8_t* file = record->file_buffer;
  *record = FactoryRecord{};
  if (dec != nullptr) ZORVIKIVO_DestroyDecInfo(dec);
  ZORVIKIVO_OsFree(copy);
  ZORVIKIVO_OsFree(file);
}

// ---------------------------------------------------------------------------

int32_t upright_degrees(int32_t orientation) {
  switch (orientation) {
    case 6: return 90;
    case 3: return 180;
    case 8: return 270;
    // The mirrored Exif orientations 2, 4, 5 and 7 also end here and are left as stored.
    default: return 0;
  }
}

// With a 4000 x 3000 image, sample 4 and a request of 1000 x 5000 at (400, -10), the origin
// becomes (100, 0), the width min(4000, 1000) / 4 = 250 and the height min(3000, 5000) / 4 = 750.
ScaledRegion scaled_region(int32_t image_width, int32_t image_height, int32_t sample, int32_t x,
                           int32_t y, int32_t width, int32_t height) {
  // A sample below 1 counts as 1, which also rules out a division by zero.
  const int32_t s = sample < 1 ? 1 : sample;
  const auto us = static_cast<uint32_t>(s);
  ScaledRegion r{};
  r.x = static_cast<int32_t>(static_cast<uint32_t>(x < 0 ? 0 : x) / us);
  r.y = static_cast<int32_t>(static_cast<uint32_t>(y < 0 ? 0 : y) / us);
  // Read as unsigned, a width of -1 becomes 4294967295, so the minimum picks the image's own side.
  const uint32_t w = std::min(static_cast<uint32_t>(image_width), static_cast<uint32_t>(width));
  const uint32_t h = std::min(static_cast<uint32_t>(image_height), static_cast<uint32_t>(height));
  // The images probed are at most 30000 wide, so the minimum fits an int.
  r.w = static_cast<int32_t>(w > INT32_MAX ? INT32_MAX : w) / s;
  // A side shorter than the sample divides to 0, as 3 / 4 does, and decode_region then refuses the
  // region because output_bytes takes no side below 1.
  r.h = static_cast<int32_t>(h > INT32_MAX ? INT32_MAX : h) / s;
  return r;
}

int32_t decode_region(DecInfo* dec, int32_t image_width, int32_t image_height, int32_t sample,
                      const ScaledRegion& region, void* out, size_t capacity) {
  size_t needed = 0;
  // All checks come before the record is changed, so a refused call leaves both the region and the
  // buffer as they were.
  if (dec == nullptr || out == nullptr || sample < 1 ||
      !output_bytes(dec->output_format, region.w, region.h, &needed) || needed > capacity) {
    return 0;
  }
  // The region is in pixels of the scaled image, the same scale as the size passed to the decoder
  // below.
  dec->region.flag = 1;
  dec->region.x = region.x;
  dec->region.y = region.y;
  dec->region.width = region.w;
  dec->region.height = region.h;
  const auto s = static_cast<uint32_t>(sample);
  // The size passed is that of the whole scaled image, not of the region: 4000 x 3000 at sample 4
  // passes 1000 x 750, while `out` needs room only for region.w x region.h.
  return ZORVIKIVO_DecodeJPEG(dec, out, static_cast<uint32_t>(image_width) / s,
                              static_cast<uint32_t>(image_height) / s);
}

int32_t decode_upright(DecInfo* dec, int32_t out_w, int32_t out_h, int32_t orientation, void* out,
                       size_t capacity) {
  size_t needed = 0;
  if (dec == nullptr || out == nullptr ||
      !output_bytes(dec->output_format, out_w, out_h, &needed) || needed > capacity) {
    return 0;
  }
  const int32_t r =
      ZORVIKIVO_DecodeJPEG(dec, out, static_cast<uint32_t>(out_w), static_cast<uint32_t>(out_h));
  const int32_t degrees = upright_degrees(orientation);
  // A failed decode returns 0 and is not turned.
  if (r != 0 && degrees != 0) {
    // Turns the pixels within `out`. After 90 or 270 degrees the sides are swapped, so an 800 x
    // 600 decode has to be read as 600 x 800.
    zorvi_rotate(static_cast<uint8_t*>(out), out_w, out_h, dec->output_format, degrees);
  }
  return r;
}

// ---------------------------------------------------------------------------

jlong handle_value(const DecInfo* dec) {
  // Going through uintptr_t keeps a 32-bit address from being sign-extended, so the handle is not
  // negative there.
  return static_cast<jlong>(reinterpret_cast<uintptr_t>(dec));
}

// Ownership leaves the caller on both outcomes: the registry keeps the record, or it is released
// here. The caller must not release its own copy afterwards, even when 0 comes back.
jlong register_handle(const FactoryRecord& record) {
  if (record.dec == nullptr) return 0;
  auto* node = static_cast<HandleNode*>(ZORVIKIVO_OsMalloc(sizeof(HandleNode)));
  if (node == nullptr) {
    // The parameter is const, so a copy is released; the caller's struct still holds the old
    // pointers.
    FactoryRecord lost = record;
    release_record(&lost);
    return 0;
  }
  node->dec = record.dec;
  node->file_buffer = record.file_buffer;
  node->array_copy = record.array_copy;
  std::lock_guard<std::mutex> guard(g_registry.lock);
  node->next = g_registry.records;
  g_registry.records = node;
  ++g_registry.live;
  return handle_value(record.dec);
}

DecInfo* live_handle(jlong handle) {
  if (handle == 0) return nullptr;
  DecInfo* dec = as_record(handle);
  std::lock_guard<std::mutex> guard(g_registry.lock);
  // The address is only compared, never read, so a finished or made-up handle value can be looked
  // up without touching its memory.
  return *find_record_locked(dec) != nullptr ? dec : nullptr;
}

DecInfo* live_int_handle(jint handle) {
  if constexpr (sizeof(void*) > sizeof(jint)) {
    // An address cannot travel in a Java int here: no such handle is live.
    (void)handle;
    return nullptr;
  } else {
    // An address above 0x7fffffff arrives as a negative int: 0x90000000 comes as -1879048192, and
    // the unsigned cast restores 2415919104, the value handle_value made.
    return live_handle(static_cast<jlong>(static_cast<uint32_t>(handle)));
  }
}

// Of two threads finishing the same handle, one unlinks the node and goes on to destroy the
// record; the other no longer finds it and is refused.
bool finish_handle(jlong handle) {
  HandleNode* node = nullptr;
  {
    // Held for the unlinking only. Since cancel_handle works under the same lock, a cancel has
    // either ended by then or no longer finds the record, so none touches it while it is
    // destroyed.
    std::lock_guard<std::mutex> guard(g_registry.lock);
    HandleNode** link = handle != 0 ? find_record_locked(as_record(handle)) : nullptr;
    if (link == nullptr || *link == nullptr) {
      ++g_registry.refused;
      return false;
    }
    node = *link;
    *link = node->next;
    --g_registry.live;
    ++g_registry.finished;
  }
  FactoryRecord record;
  // The node is freed before the record, so its three pointers are copied out first.
  record.dec = node->dec;
  record.file_buffer = node->file_buffer;
  record.array_copy = node->array_copy;
  ZORVIKIVO_OsFree(node);
  release_record(&record);
  return true;
}

namespace {

// Records of other bindings that the factory's cancel reaches, with their
// own lock: removal under it cannot overlap a cancel.
struct SharedNode {
  SharedNode* next;
  DecInfo* dec;
};
std::mutex g_shared_lock;
SharedNode* g_shared = nullptr;  // guarded by g_shared_lock

// Works like find_record_locked, with g_shared_lock held.
SharedNode** find_shared_locked(DecInfo* dec) {
  SharedNode** link = &g_shared;
  while (*link != nullptr && (*link)->dec != dec) link = &(*link)->next;
  return link;
}

// cancel_handle calls this with the registry lock held, so the order is registry lock, then
// g_shared_lock. Code holding g_shared_lock must not take the registry lock, or two threads could
// block each other.
int32_t cancel_shared_record(DecInfo* dec) {
  std::lock_guard<std::mutex> guard(g_shared_lock);
  if (*find_shared_locked(dec) == nullptr) return 0;
  zv::frame::cancel_with_children(dec);
  return kDecStatusCancelled;
}

}  // namespace

// The list does not own the record, only the node. Duplicates are not looked for: sharing a record
// twice adds two nodes, and each needs its own unshare_for_cancel.
bool share_for_cancel(DecInfo* dec) {
  if (dec == nullptr) return false;
  auto* node = static_cast<SharedNode*>(ZORVIKIVO_OsMalloc(sizeof(SharedNode)));
  if (node == nullptr) return false;
  std::lock_guard<std::mutex> guard(g_shared_lock);
  *node = SharedNode{g_shared, dec};
  g_shared = node;
  return true;
}

// Once this returns, no cancel is still at work on the record through the removed node, because
// cancel_shared_record holds the lock until it is done. That is why the owner calls it before
// destroying the record.
void unshare_for_cancel(DecInfo* dec) {
  SharedNode* node = nullptr;
  {
    std::lock_guard<std::mutex> guard(g_shared_lock);
    SharedNode** link = find_shared_locked(dec);
    node = *link;
    // A record that was not shared leaves node null, and the list stays as it is.
    if (node != nullptr) *link = node->next;
  }
  ZORVIKIVO_OsFree(node);
}

// Unlinks like finish_handle but destroys nothing: the caller now owns the record and its blocks,
// and has to pass them to release_record or register them again.
bool take_handle(jlong handle, FactoryRecord* out) {
  *out = FactoryRecord{};
  HandleNode* node = nullptr;
  {
    std::lock_guard<std::mutex> guard(g_registry.lock);
    HandleNode** link = handle != 0 ? find_record_locked(as_record(handle)) : nullptr;
    if (link == nullptr || *link == nullptr) return false;
    node = *link;
    *link = node->next;
    // Only the live count changes; a handle taken over counts neither as finished nor as refused.
    --g_registry.live;
  }
  out->dec = node->dec;
  out->file_buffer = node->file_buffer;
  out->array_copy = node->array_copy;
  ZORVIKIVO_OsFree(node);
  return true;
}

int32_t cancel_handle(jlong handle) {
  if (handle == 0) return 0;
  DecInfo* dec = as_record(handle);
  std::lock_guard<std::mutex> guard(g_registry.lock);
  // A handle the registry does not know may be another binding's shared record, so that list is
  // tried before giving 0.
  if (*find_record_locked(dec) == nullptr) return cancel_shared_record(dec);
  // Runs with the lock held, so finish_handle cannot unlink and destroy the record in the middle
  // of it.
  zv::frame::cancel_with_children(dec);
  return kDecStatusCancelled;
}

int32_t cancel_handle_alone(jlong handle) {
  if (handle == 0) return 0;
  DecInfo* dec = as_record(handle);
  std::lock_guard<std::mutex> guard(g_registry.lock);
  // Shared records of other bindings are not tried here, unlike in cancel_handle: they give 0.
  if (*find_record_locked(dec) == nullptr) return 0;
  // Relaxed order is enough to carry the flag itself, but it makes no other write of this thread
  // visible to the decoding thread.
  dec->status.store(kDecStatusCancelled, std::memory_order_relaxed);
  return kDecStatusCancelled;
}

jlong register_exif(ExifInfo* info) {
  if (info == nullptr) return 0;
  auto* node = static_cast<ExifNode*>(ZORVIKIVO_OsMalloc(sizeof(ExifNode)));
  if (node == nullptr) {
    // The record is destroyed on failure, so the caller gives it up whatever the result, as with
    // register_handle.
    KIVOJ_DestroyExifInfo(info);
    return 0;
  }
  node->info = info;
  std::lock_guard<std::mutex> guard(g_registry.lock);
  node->next = g_registry.exif;
  g_registry.exif = node;
  return static_cast<jlong>(reinterpret_cast<uintptr_t>(info));
}

ExifInfo* live_exif(jlong handle) {
  if (handle == 0) return nullptr;
  auto* info = reinterpret_cast<ExifInfo*>(static_cast<uintptr_t>(static_cast<uint64_t>(handle)));
  std::lock_guard<std::mutex> guard(g_registry.lock);
  return *find_exif_locked(info) != nullptr ? info : nullptr;
}

// Follows the pattern of finish_handle: the node is unlinked under the lock and the record
// destroyed after it, so of two racing calls just one destroys it.
bool release_exif(jlong handle) {
  if (handle == 0) return false;
  auto* info = reinterpret_cast<ExifInfo*>(static_cast<uintptr_t>(static_cast<uint64_t>(handle)));
  ExifNode* node = nullptr;
  {
    std::lock_guard<std::mutex> guard(g_registry.lock);
    ExifNode** link = find_exif_locked(info);
    if (*link == nullptr) return false;
    node = *link;
    *link = node->next;
  }
  ZORVIKIVO_OsFree(node);
  KIVOJ_DestroyExifInfo(info);
  return true;
}

HandleCounts handle_counts() {
  // One lock for all three reads, so the figures belong to the same moment.
  std::lock_guard<std::mutex> guard(g_registry.lock);
  HandleCounts counts;
  counts.live = g_registry.live;
  counts.finished = g_registry.finished;
  counts.refused = g_registry.refused;
  return counts;
}

}  // namespace zv::jni::factory
