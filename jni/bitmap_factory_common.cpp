// Shared parts of the bitmap factory binding: option lookups, Java inputs,
// records and the handle registry.
#include "jni/bitmap_factory_common.h"

#include <mutex>
#include <unordered_map>
#include <unordered_set>

#include "frame/dec_info.h"
#include "frame/os_wrappers.h"
#include "frame/whole_file.h"
#include "platform/android_log.h"

namespace zv::jni::factory {
namespace {

struct FieldInfo {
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

// Live handles with the blocks each owns, and live Exif records. Cancel,
// finish and lookups take one lock: a cancel that races a finish either
// reaches the live record or finds it gone.
struct HandleBlocks {
  uint8_t* file_buffer;
  uint8_t* array_copy;
};

struct Registry {
  std::mutex lock;
  std::unordered_map<DecInfo*, HandleBlocks> records;
  std::unordered_set<ExifInfo*> exif;
  size_t finished = 0;
  size_t refused = 0;
};

Registry& registry() {
  static Registry* r = new Registry();  // never destroyed: in use until exit
  return *r;
}

DecInfo* as_record(jlong handle) {
  return reinterpret_cast<DecInfo*>(static_cast<uintptr_t>(static_cast<uint64_t>(handle)));
}

}  // namespace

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

jclass find_options_class(JNIEnv* env) {
  jclass c = env->FindClass(kOptionsClass);
  if (c == nullptr && env->ExceptionCheck()) env->ExceptionClear();
  return c;
}

bool is_option_object(JNIEnv* env, jobject options, jclass* options_class) {
  *options_class = nullptr;
  jclass c = find_options_class(env);
  if (c == nullptr) return false;
  if (options == nullptr || !env->IsInstanceOf(options, c)) {
    env->DeleteLocalRef(c);
    return false;
  }
  *options_class = c;
  return true;
}

jfieldID find_field(JNIEnv* env, jclass options_class, const char* name,
                    const char* signature) {
  if (options_class == nullptr) return nullptr;
  jfieldID id = env->GetFieldID(options_class, name, signature);
  if (id == nullptr && env->ExceptionCheck()) env->ExceptionClear();
  return id;
}

bool look_up(JNIEnv* env, jclass options_class, const LookupStep* steps, size_t count,
             OptionFields* fields) {
  for (size_t i = 0; i < count; ++i) {
    const FieldInfo& info = kFieldInfo[static_cast<size_t>(steps[i].field)];
    jfieldID id = find_field(env, options_class, info.name, info.signature);
    fields->*info.member = id;
    if (id != nullptr) continue;
    switch (steps[i].missing) {
      case Missing::kIgnored:
        continue;
      case Missing::kLower:
        ZV_LOGE(kTag, "illegal option field %s", info.name);
        return false;
      case Missing::kCapital:
        ZV_LOGE(kTag, "Illegal option field %s", info.name);
        return false;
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
  if (field == nullptr || mime == nullptr) return;
  jstring text = env->NewStringUTF(mime);
  if (text == nullptr) {
    if (env->ExceptionCheck()) env->ExceptionClear();
    return;
  }
  env->SetObjectField(options, field, text);
  env->DeleteLocalRef(text);
}

// ---------------------------------------------------------------------------

ByteArrayElements::ByteArrayElements(JNIEnv* env, jbyteArray array) : env_(env), array_(array) {
  if (array == nullptr) return;
  length_ = env->GetArrayLength(array);
  bytes_ = env->GetByteArrayElements(array, nullptr);
  if (bytes_ == nullptr) {
    length_ = 0;
    if (env->ExceptionCheck()) env->ExceptionClear();
  }
}

ByteArrayElements::~ByteArrayElements() { release(); }

void ByteArrayElements::release() {
  if (bytes_ != nullptr) env_->ReleaseByteArrayElements(array_, bytes_, 0);
  bytes_ = nullptr;
}

uint8_t* ByteArrayElements::range(jint offset, jint length) const {
  if (bytes_ == nullptr || !range_inside(length_, offset, length)) return nullptr;
  return data() + offset;
}

PathChars::PathChars(JNIEnv* env, jstring path) : env_(env), path_(path) {
  if (path == nullptr) return;
  chars_ = env->GetStringUTFChars(path, nullptr);
  if (chars_ == nullptr && env->ExceptionCheck()) env->ExceptionClear();
}

PathChars::~PathChars() { release(); }

void PathChars::release() {
  if (chars_ != nullptr) env_->ReleaseStringUTFChars(path_, chars_);
  chars_ = nullptr;
}

bool range_inside(jsize array_length, jint offset, jint length) {
  return offset >= 0 && length >= 1 &&
         static_cast<int64_t>(offset) + length <= static_cast<int64_t>(array_length);
}

// ---------------------------------------------------------------------------

MakeResult make_record_over_bytes(const uint8_t* bytes, int32_t length, int32_t format,
                                  uint32_t options, FactoryRecord* out) {
  *out = FactoryRecord{};
  if (bytes == nullptr || length < 1) return MakeResult::kNoRecord;
  out->dec = ZORVIKIVO_CreateDecInfo(ZORVIKIVO_IO_MEMORY, const_cast<uint8_t*>(bytes), length,
                                     format, options);
  return out->dec != nullptr ? MakeResult::kOk : MakeResult::kNoRecord;
}

MakeResult make_record_over_copy(const uint8_t* bytes, int32_t length, int32_t format,
                                 uint32_t options, FactoryRecord* out) {
  *out = FactoryRecord{};
  if (bytes == nullptr || length < 1) return MakeResult::kNoRecord;
  auto* copy = static_cast<uint8_t*>(ZORVIKIVO_OsMalloc(static_cast<size_t>(length)));
  if (copy == nullptr) return MakeResult::kNoMemory;
  ZORVIKIVO_OsMemcpy(copy, bytes, static_cast<size_t>(length));
  out->dec = ZORVIKIVO_CreateDecInfo(ZORVIKIVO_IO_MEMORY, copy, length, format, options);
  if (out->dec == nullptr) {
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
  out->dec = ZORVIKIVO_CreateDecInfo(ZORVIKIVO_IO_PATH, const_cast<char*>(path), 0, format,
                                     options);
  return out->dec != nullptr ? MakeResult::kOk : MakeResult::kNoRecord;
}

MakeResult make_record_over_file(const char* path, int32_t file_size, bool read_whole,
                                 int32_t format, uint32_t options, FactoryRecord* out) {
  *out = FactoryRecord{};
  if (path == nullptr || file_size < 1) return MakeResult::kNoFile;
  if (!read_whole || file_size >= kWholeFileLimit) {
    return make_record_over_path(path, format, options, out);
  }
  uint8_t* buffer = nullptr;
  switch (zv::frame::read_whole_file(path, file_size, &buffer)) {
    case zv::frame::ReadResult::kOk:
      break;
    case zv::frame::ReadResult::kNoMemory:
      return MakeResult::kNoMemory;
    default:
      // Missing, unopenable, or shorter than measured: nothing to decode.
      return MakeResult::kNoFile;
  }
  out->dec = ZORVIKIVO_CreateDecInfo(ZORVIKIVO_IO_MEMORY, buffer, file_size, format, options);
  if (out->dec == nullptr) {
    ZORVIKIVO_OsFree(buffer);
    return MakeResult::kNoRecord;
  }
  out->dec->input_copy = buffer;
  out->file_buffer = buffer;
  return MakeResult::kOk;
}

void release_record(FactoryRecord* record) {
  if (record == nullptr) return;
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

jlong handle_value(const DecInfo* dec) {
  return static_cast<jlong>(reinterpret_cast<uintptr_t>(dec));
}

jlong register_handle(const FactoryRecord& record) {
  if (record.dec == nullptr) return 0;
  Registry& r = registry();
  std::lock_guard<std::mutex> guard(r.lock);
  r.records[record.dec] = HandleBlocks{record.file_buffer, record.array_copy};
  return handle_value(record.dec);
}

DecInfo* live_handle(jlong handle) {
  if (handle == 0) return nullptr;
  DecInfo* dec = as_record(handle);
  Registry& r = registry();
  std::lock_guard<std::mutex> guard(r.lock);
  return r.records.count(dec) != 0 ? dec : nullptr;
}

DecInfo* live_int_handle(jint handle) {
  if constexpr (sizeof(void*) > sizeof(jint)) {
    // An address cannot travel in a Java int here: no such handle is live.
    (void)handle;
    return nullptr;
  } else {
    return live_handle(static_cast<jlong>(static_cast<uint32_t>(handle)));
  }
}

bool finish_handle(jlong handle) {
  DecInfo* dec = as_record(handle);
  FactoryRecord record;
  {
    Registry& r = registry();
    std::lock_guard<std::mutex> guard(r.lock);
    auto it = handle != 0 ? r.records.find(dec) : r.records.end();
    if (it == r.records.end()) {
      ++r.refused;
      return false;
    }
    record.dec = dec;
    record.file_buffer = it->second.file_buffer;
    record.array_copy = it->second.array_copy;
    r.records.erase(it);
    ++r.finished;
  }
  release_record(&record);
  return true;
}

int32_t cancel_handle(jlong handle) {
  if (handle == 0) return 0;
  DecInfo* dec = as_record(handle);
  Registry& r = registry();
  std::lock_guard<std::mutex> guard(r.lock);
  if (r.records.count(dec) == 0) return 0;
  zv::frame::cancel_with_children(dec);
  return kDecStatusCancelled;
}

jlong register_exif(ExifInfo* info) {
  if (info == nullptr) return 0;
  Registry& r = registry();
  std::lock_guard<std::mutex> guard(r.lock);
  r.exif.insert(info);
  return static_cast<jlong>(reinterpret_cast<uintptr_t>(info));
}

ExifInfo* live_exif(jlong handle) {
  if (handle == 0) return nullptr;
  auto* info = reinterpret_cast<ExifInfo*>(static_cast<uintptr_t>(static_cast<uint64_t>(handle)));
  Registry& r = registry();
  std::lock_guard<std::mutex> guard(r.lock);
  return r.exif.count(info) != 0 ? info : nullptr;
}

bool release_exif(jlong handle) {
  if (handle == 0) return false;
  auto* info = reinterpret_cast<ExifInfo*>(static_cast<uintptr_t>(static_cast<uint64_t>(handle)));
  {
    Registry& r = registry();
    std::lock_guard<std::mutex> guard(r.lock);
    if (r.exif.erase(info) == 0) return false;
  }
  KIVOJ_DestroyExifInfo(info);
  return true;
}

HandleCounts handle_counts() {
  Registry& r = registry();
  std::lock_guard<std::mutex> guard(r.lock);
  HandleCounts counts;
  counts.live = r.records.size();
  counts.finished = r.finished;
  counts.refused = r.refused;
  return counts;
}

}  // namespace zv::jni::factory
