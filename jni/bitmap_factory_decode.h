// Decode helpers shared by the bitmap factory's decode methods (whole-image
// and partial): the input of a call, what the option object asks for, the
// probe's answer, and the front every byte-array and path method shares.
#ifndef ZORVI_JNI_BITMAP_FACTORY_DECODE_H_
#define ZORVI_JNI_BITMAP_FACTORY_DECODE_H_

#include <jni.h>

#include <cstddef>
#include <cstdint>

#include "jni/bitmap_factory_common.h"
#include "platform/android_log.h"

namespace zv::jni::factory {

constexpr char kLockFailed[] = "DecodeJPEGFromFile : AndroidBitmap_lockPixels() failed ! error=%d";

// Where the bytes come from: a byte array (elements taken) or a path.
struct Input {
  jbyteArray array = nullptr;  // the caller's array, for the platform decoder
  jint offset = 0;
  jint length = 0;
  const uint8_t* bytes = nullptr;  // offset applied
  jstring path_string = nullptr;
  const char* path = nullptr;
  bool from_path() const { return path != nullptr; }
};

// What the option object asked for.
struct Request {
  OptionFields fields;
  int32_t sample = 1;
  int32_t width = 0;
  int32_t height = 0;
  int32_t format = 0;
  uint32_t options = 0;
  bool bounds = false;
  bool premultiplied = false;
};

// The probe's answer.
struct Probe {
  int32_t type = 0;
  int32_t width = 0;
  int32_t height = 0;
  bool progressive = false;
  bool icc = false;
};

// roundf(side / sample) in single precision.
int32_t rounded_side(int32_t side, int32_t sample);

// Reads the option object's fields after a successful lookup: sample size
// (below 1 taken as 1), requested size, format, option bits, bounds only and
// premultiplied (false where a field was not looked up).
void read_request(JNIEnv* env, jobject options, Request* r);

// Probes the record: false when no type is recognised.
bool probe_record(DecInfo* dec, Probe* p);

// Bounds only: outWidth, outHeight (never swapped) and outMimeType.
void report_bounds(JNIEnv* env, jobject options, const OptionFields& f, const Probe& p);
// Bounds only over a record of its own that does not read a file: probes and
// reports ("fail to create decodinf info" when no record can be made).
void decode_bounds(JNIEnv* env, jobject options, const Input& in, const Request& r);

// The record a decode runs on: over the bytes, or over the file (read whole
// below 20 MiB). Logs "fail to malloc file buffer" and "fail to create
// decodinf info"; an empty or missing file fails without a message.
bool make_decode_record(const Input& in, const Request& r, ScopedRecord* record);

// The lookups every decode method starts with: inPreferredConfig,
// inQualityOverSpeed, inDecodeFromOption, mWidth, mHeight (not examined),
// outWidth and outHeight, each missing one "illegal option field <name>".
extern const LookupStep kDecodeHeadSteps[7];

// Tests the option object ("illegal option object"), looks up the head steps
// and then `steps`, and reads the request.
bool look_up_options(JNIEnv* env, jobject options, const LookupStep* steps, size_t count,
                     Request* r);
template <size_t N>
bool look_up_options(JNIEnv* env, jobject options, const LookupStep (&steps)[N], Request* r) {
  return look_up_options(env, options, steps, N, r);
}

// Makes a new width x height bitmap of the colour format (7 or 0), applies
// premultiplied, locks it and lets `fill(pixels, bytes)` write the
// fill_w x fill_h pixels of the format it must hold. Returns the bitmap when
// fill answers nonzero; otherwise (and when the lock fails) recycles it and
// returns null. Logs "createBitmap fail" and the lock failure.
jobject new_filled_bitmap(JNIEnv* env, int32_t width, int32_t height, int32_t format,
                          bool premultiplied, int32_t fill_w, int32_t fill_h,
                          int32_t (*fill)(void* context, uint8_t* pixels, size_t bytes),
                          void* context);

constexpr char kNullParameter[] = "parameter is null";

// The `length` bytes at `offset` of the taken elements as a call's input;
// false after logging "illegal array range" under `tag` when they do not lie
// inside the array.
bool array_input(const ByteArrayElements& elements, jbyteArray array, jint offset, jint length,
                 const char* tag, Input* in);

// The platform's BitmapFactory.decodeFile(path, options), or its
// decodeByteArray(array, offset, length, options), over the caller's own
// path or array. A pending exception is left for the caller (the result is
// then null).
jobject call_platform_decoder(JNIEnv* env, const Input& in, jobject options);

// The entry points' shared front: null checks (logging `null_message`
// unless it is null), taking the input.
template <typename Body>
auto with_bytes(JNIEnv* env, jbyteArray data, jint offset, jint length, jobject options, Body body,
                const char* null_message = kNullParameter) -> decltype(body(Input{})) {
  using Result = decltype(body(Input{}));
  if (data == nullptr || options == nullptr) {
    if (null_message != nullptr) ZV_LOGE(kTag, "%s", null_message);
    return Result{};
  }
  ByteArrayElements elements(env, data);
  Input in;
  if (!array_input(elements, data, offset, length, kTag, &in)) return Result{};
  return body(in);
}

template <typename Body>
auto with_path(JNIEnv* env, jstring path, jobject options, Body body,
               const char* null_message = kNullParameter) -> decltype(body(Input{})) {
  using Result = decltype(body(Input{}));
  if (path == nullptr || options == nullptr) {
    if (null_message != nullptr) ZV_LOGE(kTag, "%s", null_message);
    return Result{};
  }
  PathChars chars(env, path);
  if (!chars.ok()) return Result{};
  Input in;
  in.path_string = path;
  in.path = chars.c_str();
  return body(in);
}

}  // namespace zv::jni::factory

#endif  // ZORVI_JNI_BITMAP_FACTORY_DECODE_H_
