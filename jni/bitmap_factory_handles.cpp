// The bitmap factory's methods on decoder handles: cancel, whole and partial
// decodes into bitmaps, direct buffers and native buffers, plain and
// context-row strips, tiles of context strips, midpoints carried in Java
// byte arrays, and the sub-image copy functions.
#include "jni/bitmap_factory_handles.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "frame/dec_info.h"
#include "frame/os_wrappers.h"
#include "jni/bitmap_factory_common.h"
#include "jni/bitmap_factory_decode.h"
#include "jpeg/decoder/engine/midpoint.h"
#include "platform/android_log.h"
#include "platform/jnigraphics.h"
#include "zorvi/zorvi_android.h"
#include "zorvi/zorvi_bitmap_factory.h"
#include "zorvi/zorvikivo_iter.h"
#include "zorvi/zorvikivo_probe.h"

// load_midpoints and store_midpoints copy records with memcpy at multiples of
// kMidpointRecordBytes. If the struct's size drifted from that constant, the second and later
// records of a block would be read from the wrong place.
static_assert(sizeof(KIVOJ_MidPoint) == zv::jni::factory::kMidpointRecordBytes,
              "midpoint blocks carry the decoder's records as they stand");

namespace zv::jni::factory {
namespace {

// This message, kThumbArrayWrong and kTilesOutOfMemory are handed to ZV_LOGE as the format string
// with no arguments, so none of them may contain a percent sign.
constexpr char kArrayWrong[] =
    "DecodeJPEGFromFileIter4HMFToNativeBufferArray : nativeHandleArray is wrong !";
constexpr char kThumbArrayWrong[] =
    "DecodeJPEGFromFileIter4HMFToNativeBufferArrayForMidpoint : nativeHandleArray is wrong !";
constexpr char kTilesOutOfMemory[] =
    "DecodeJPEGFromFileIter4HMFToNativeBufferArray : Out of memory";
// The lock messages go to ZV_LOGE as the format itself, with the lock's result as the single
// argument, so exactly one %d has to stay in them.
constexpr char kPartialLockFailed[] =
    "PartialDecodeJPEGFromFile : AndroidBitmap_lockPixels() failed ! error=%d";
constexpr char kIterLockFailed[] =
    "DecodeJPEGFromFileIter : AndroidBitmap_lockPixels() failed ! error=%d";
constexpr char kFullBufferRefused[] =
    "DecodeJPEGFromFileIter4HMF use FullBuffer is not supported is error #3 : %d %d";

// Separates formats whose pixels sit in a single plane from planar ones. The size functions depend
// on it: a single-plane strip is sized by its own rows, while a planar one needs room for chroma
// or for the whole image.
bool one_plane(int32_t format) {
  switch (format) {
    case ZV_COLOR_RGB565:
    case ZV_COLOR_RGB565_ALT:
    case ZV_COLOR_ARGB8888:
    case ZV_COLOR_RGBA8888:
    case ZV_COLOR_BGRA8888:
    case ZV_COLOR_YUYV: return true;
    default: return false;
  }
}

// The flags are compared as whole values, not tested as bits, so a strip mode combined with
// another bit counts as a full-buffer request.
bool strip_mode(jint flags) { return flags == kStripMode || flags == kStripModeWithTable; }

// The live record of a handle that is a JPEG. A live handle of another type
// is finished. Null for both and for a handle that is not live.
DecInfo* jpeg_record(jlong handle) {
  DecInfo* dec = live_handle(handle);
  if (dec == nullptr) return nullptr;
  if (dec->image_type != ZORVIKIVO_IMAGE_JPEG) {
    finish_handle(handle);
    return nullptr;
  }
  return dec;
}

// The record of a handle method's call: null (0 to answer) for no handle,
// no target, or a handle that is not live or not a JPEG (finished then).
DecInfo* target_record(jlong handle, jobject target) {
  // These tests come before the lookup, so a call without a target answers 0 and leaves the handle
  // alive. A live handle that is not a JPEG is finished by jpeg_record.
  if (handle == 0 || target == nullptr) return nullptr;
  return jpeg_record(handle);
}

// A bitmap's pixels, locked for a scope, with the bytes they span.
class BitmapTarget {
 public:
  // The lock and the description are obtained separately and either may fail alone. A failed
  // description leaves have_info() false and capacity() 0, so size checks against the capacity
  // refuse the target even though its pixels are locked.
  BitmapTarget(JNIEnv* env, jobject bitmap) : lock_(env, bitmap) {
    have_info_ = AndroidBitmap_getInfo(env, bitmap, &info_) == ANDROID_BITMAP_RESULT_SUCCESS;
  }
  int result() const { return lock_.result(); }
  uint8_t* pixels() const { return lock_.pixels(); }
  bool have_info() const { return have_info_; }
  uint32_t height() const { return info_.height; }
  // Bytes the pixels span: 0 without the bitmap's description.
  size_t capacity() const {
    // The stride is used instead of width times pixel size because rows may be padded. A stride of
    // 4352 bytes over 100 rows gives 435200 bytes. The product is formed in 64 bits because both
    // factors are 32-bit.
    return have_info_ ? static_cast<size_t>(uint64_t{info_.stride} * info_.height) : 0;
  }
  void unlock() { lock_.unlock(); }
  // False after a failed lock, which logs `message` and finishes the handle.
  bool locked_or_finish(jlong handle, const char* message) const {
    // The message serves as the format string for the lock's result. On false the handle is
    // already finished, so the caller has nothing left to do but return 0.
    if (result() == 0) return true;
    ZV_LOGE(kTag, message, result());
    finish_handle(handle);
    return false;
  }

 private:
  LockedPixels lock_;
  AndroidBitmapInfo info_{};
  bool have_info_ = false;
};

// A direct buffer's address and capacity (null and 0 for another buffer).
struct DirectBuffer {
  uint8_t* data = nullptr;
  size_t capacity = 0;
};

// JNI answers a null address or a capacity of -1 for a buffer that is not direct, and both become
// the empty DirectBuffer, so callers need to test only data. The capacity counts elements, which
// are bytes for a ByteBuffer.
DirectBuffer direct_buffer(JNIEnv* env, jobject buffer) {
  DirectBuffer b;
  b.data = static_cast<uint8_t*>(env->GetDirectBufferAddress(buffer));
  const jlong capacity = env->GetDirectBufferCapacity(buffer);
  if (b.data == nullptr || capacity < 0) return DirectBuffer{};
  b.capacity = static_cast<size_t>(capacity);
  return b;
}

// The direct buffer of a handle method; a buffer without an address logs
// `message` (when given) and finishes the handle: null then.
DirectBuffer buffer_or_finish(JNIEnv* env, jobject target, jlong handle,
                              const char* message = nullptr) {
  // Finishing the handle here means that callers just return 0 when data is null. They must not
  // touch the record they looked up earlier, since it went with the handle.
  const DirectBuffer b = direct_buffer(env, target);
  if (b.data == nullptr) {
    if (message != nullptr) ZV_LOGE(kTag, "%s", message);
    finish_handle(handle);
  }
  return b;
}

// A Java long array's elements, given back with copy-back on destruction.
class LongArrayElements {
 public:
  // The array must not be null. An empty array is never fetched, so ok() is false for it, and ok()
  // being true implies at least one element. A pending exception from a failed fetch is cleared so
  // that later JNI calls in the same method stay legal.
  LongArrayElements(JNIEnv* env, jlongArray array) : env_(env), array_(array) {
    length_ = env->GetArrayLength(array);
    if (length_ > 0) elements_ = env->GetLongArrayElements(array, nullptr);
    if (elements_ == nullptr && env->ExceptionCheck()) env->ExceptionClear();
  }
  ~LongArrayElements() { release(); }
  LongArrayElements(const LongArrayElements&) = delete;
  LongArrayElements& operator=(const LongArrayElements&) = delete;

  bool ok() const { return elements_ != nullptr; }
  jsize length() const { return length_; }
  // The index is not checked: callers first test ok() and stay below length(). JNI may have handed
  // out a copy, so a write is certain to reach the Java array only once the elements are released.
  jlong& operator[](jsize i) { return elements_[i]; }
  void release() {
    // Mode 0 copies the elements back and frees the native copy. Setting the pointer to null
    // afterwards makes the destructor's call harmless after an explicit release().
    if (elements_ != nullptr) env_->ReleaseLongArrayElements(array_, elements_, 0);
    elements_ = nullptr;
  }

 private:
  // A JNIEnv belongs to one thread, so an object of this class has to be destroyed on the thread
  // that made it.
  JNIEnv* env_;
  jlongArray array_;
  jlong* elements_ = nullptr;
  jsize length_ = 0;
};

// Once target_record accepts the handle, every exit finishes it: a failed lock does so in
// locked_or_finish, and a decode does so in decode_handle_into, whatever its result. The bitmap
// stays locked until the decode has returned.
jint whole_to_bitmap(JNIEnv* env, jlong handle, jobject target, jint width, jint height) {
  if (target_record(handle, target) == nullptr) return 0;
  BitmapTarget bitmap(env, target);
  if (!bitmap.locked_or_finish(handle, kLockFailed)) return 0;
  return decode_handle_into(handle, bitmap.pixels(), bitmap.capacity(), width, height);
}

// Follows the same ending rules as whole_to_bitmap, with the direct buffer's capacity as the
// output limit. A buffer without an address finishes the handle without a log line.
jint whole_to_buffer(JNIEnv* env, jlong handle, jobject target, jint width, jint height) {
  if (target_record(handle, target) == nullptr) return 0;
  const DirectBuffer b = buffer_or_finish(env, target, handle);
  if (b.data == nullptr) return 0;
  return decode_handle_into(handle, b.data, b.capacity, width, height);
}

// Partial decode of the live JPEG handle into `out`: the window of
// (x, y, width, height) in the image scaled by 1/sample. Finishes the handle.
jint partial_into(jlong handle, DecInfo* dec, uint8_t* out, size_t capacity, jint x, jint y,
                  jint width, jint height, jint sample) {
  // The result stays 0 unless decode_region runs, so a bad sample size and an empty region both
  // answer 0. The handle is finished on each of these paths, so a partial decode cannot be retried
  // on it.
  jint r = 0;
  // A sample size below 1 would divide by zero or flip the window.
  if (sample >= 1) {
    const ScaledRegion region =
        scaled_region(dec->image_width, dec->image_height, sample, x, y, width, height);
    // The region computed by scaled_region is tested, not the caller's width and height, because
    // scaling can change the window's size.
    if (region.w < 1 || region.h < 1) {
      ZV_LOGE(kTag, "Width and Height coudn't be Zero");
    } else {
      r = decode_region(dec, dec->image_width, dec->image_height, sample, region, out, capacity);
    }
  }
  finish_handle(handle);
  return r;
}

// Ends a strip call: results other than 4 (and, for context strips, a
// finished image with the entropy table kept) finish the handle.
jint end_plain_strip(jlong handle, jint r) {
  // A caller loops for as long as it gets kStripAgain. Any other result, success or failure, means
  // that the handle is gone.
  if (r != kStripAgain) finish_handle(handle);
  return r;
}

jint end_context_strip(jlong handle, jint flags, jint r) {
  // With kStripModeWithTable a result of kStripDone leaves the handle alive, so the Java side
  // still has to end it, for instance through AbortJPEGFromFileIter. In plain strip mode the same
  // result finishes the handle.
  if (r != kStripAgain && !(flags == kStripModeWithTable && r == kStripDone)) {
    finish_handle(handle);
  }
  return r;
}

// Rows the next plain strip delivers: `rows`, or what remains of the image.
int64_t remaining_rows(DecInfo* dec, jint height) {
  // Computed in signed 64 bits: an output row beyond the caller's height gives a negative count
  // instead of wrapping, and plain_strip clamps that to 0.
  return int64_t{height} - ZORVIKIVO_GetCurOutputRow(dec);
}

// The height tests of a plain strip into a target of `target_rows` rows:
// 0 when they pass, else the failing test's number (1 to 3).
int plain_strip_height_test(DecInfo* dec, jint height, jint flags, jint rows, int64_t target_rows,
                            int64_t* expected) {
  // With height 1000 and rows 256, a decoder at row 768 has 232 rows left: a target of 232 rows
  // passes, and one of 200 fails as number 1 with 232 expected. At row 512 there are 488 left, so
  // 256 rows are expected and a shorter target fails as number 2. Outside strip mode the target
  // must take the full height, or it fails as number 3.
  if (strip_mode(flags)) {
    const int64_t remaining = remaining_rows(dec, height);
    if (remaining >= rows) {
      *expected = rows;
      return target_rows >= rows ? 0 : 2;
    }
    *expected = remaining;
    return target_rows >= remaining ? 0 : 1;
  }
  *expected = height;
  return target_rows >= height ? 0 : 3;
}

// A plain strip into a target of `target_rows` rows and `capacity` bytes.
// A target that fails the height test (logged under the method's `name`)
// or is too small for what the decoder writes is refused with the handle
// kept, so that the caller may retry.
jint plain_strip(jlong handle, DecInfo* dec, uint8_t* out, size_t capacity, int64_t target_rows,
                 const char* name, jint width, jint height, jint flags, jint rows) {
  int64_t expected = 0;
  const int failed = plain_strip_height_test(dec, height, flags, rows, target_rows, &expected);
  if (failed != 0) {
    ZV_LOGE(kTag, "%s Iteration Buffer Height is error #%d : %d %d", name, failed,
            static_cast<int>(expected), static_cast<int>(target_rows));
    return 0;
  }
  // The last strip delivers only the rows that remain.
  const int64_t remaining = remaining_rows(dec, height);
  // Used for the size check only. With height 1000, rows 256 and the decoder at row 768, it is
  // 232, so a smaller last buffer is accepted, while the decoder itself is still passed 256.
  const jint strip_rows =
      remaining < rows ? static_cast<jint>(std::max<int64_t>(remaining, 0)) : rows;
  size_t needed = 0;
  // A format the size function rejects and a buffer that is too small both answer 0 here without a
  // log line and with the handle alive. A 0 that comes from the decoder below finishes the handle,
  // so the two cases differ in what the caller may do next.
  if (!plain_strip_bytes(dec->output_format, width, height, flags, strip_rows, &needed) ||
      capacity < needed) {
    return 0;
  }
  const jint r = ZORVIKIVO_DecodeJPEGIter(
      dec, out, static_cast<uint32_t>(width), static_cast<uint32_t>(height),
      static_cast<uint32_t>(flags), static_cast<uint32_t>(rows));
  return end_plain_strip(handle, r);
}

// Context strip of the midpoint form (band nonzero) or from the top.
jint context_strip(DecInfo* dec, void* out, jint width, jint height, jint flags, jint band,
                   jint rows, bool midpoint_form) {
  // The band reaches the decoder in the midpoint form alone; the other form drops it.
  if (midpoint_form) {
    return ZORVIKIVO_DecodeJPEGMidpIter4HMF(
        dec, out, static_cast<uint32_t>(width), static_cast<uint32_t>(height),
        static_cast<uint32_t>(flags), band, static_cast<uint32_t>(rows));
  }
  return ZORVIKIVO_DecodeJPEGIter4HMF(dec, out, static_cast<uint32_t>(width),
                                      static_cast<uint32_t>(height), static_cast<uint32_t>(flags),
                                      static_cast<uint32_t>(rows));
}

// The exits treat the handle differently. A wrong handle type or a buffer without an address
// finishes it; full-buffer flags or too little capacity answer 0 and keep it, so the caller may
// try again. After a decode, end_context_strip decides.
jint context_strip_to_buffer(JNIEnv* env, jlong handle, jobject target, jint band, jint width,
                             jint height, jint flags, jint rows, bool midpoint_form) {
  DecInfo* dec = target_record(handle, target);
  if (dec == nullptr) return 0;
  const DirectBuffer b = buffer_or_finish(env, target, handle);
  if (b.data == nullptr) return 0;
  if (!strip_mode(flags)) {
    ZV_LOGE(kTag, kFullBufferRefused, height, rows);
    return 0;
  }
  size_t needed = 0;
  if (!context_strip_bytes(dec->output_format, width, rows, &needed) || b.capacity < needed) {
    return 0;
  }
  // Missing midpoints are logged but do not stop the call: the decoder runs and its result decides
  // the outcome.
  if (midpoint_form && dec->midpoints.slots[0] == nullptr)
    ZV_LOGE(kTag, "4HMF useMIDPoint is null");
  const jint r = context_strip(dec, b.data, width, height, flags, band, rows, midpoint_form);
  return end_context_strip(handle, flags, r);
}

// The cast to uint64_t and then uintptr_t keeps the low 32 bits in a 32-bit process. It does not
// check the address, so copy_strip_rows first compares the size registered for it with the bytes
// it will write.
void* as_address(jlong address) {
  return reinterpret_cast<void*>(static_cast<uintptr_t>(static_cast<uint64_t>(address)));
}

// Largest block made for Java: an RGBA8888 image of the largest bitmap.
constexpr uint64_t kMaxBlockBytes = uint64_t{kMaxBitmapSide} * kMaxBitmapSide * 4;

// Checked product of non-negative factors for a block to allocate; false
// past kMaxBlockBytes or what a size_t holds.
bool checked_bytes(uint64_t a, uint64_t b, uint64_t c, size_t* out) {
  // Both multiplications are checked for overflow before the limits are applied, and out is left
  // untouched on failure. A zero factor passes with a count of 0, which is why callers test their
  // sides first. The ptrdiff_t limit is the one that matters where pointers are 32 bits wide.
  uint64_t ab = 0;
  uint64_t abc = 0;
  if (__builtin_mul_overflow(a, b, &ab) || __builtin_mul_overflow(ab, c, &abc) ||
      abc > kMaxBlockBytes || abc > static_cast<uint64_t>(std::numeric_limits<ptrdiff_t>::max())) {
    return false;
  }
  *out = static_cast<size_t>(abc);
  return true;
}

// A zero-filled OsMalloc block of `bytes`, or null.
uint8_t* zeroed_block(size_t bytes) {
  // The fill matters to cut_tile, whose blocks can be larger than the pixels copied into them: the
  // spare bytes read as zero.
  auto* block = static_cast<uint8_t*>(ZORVIKIVO_OsMalloc(bytes));
  if (block != nullptr) std::memset(block, 0, bytes);
  return block;
}

// Copies a decoded RGBA8888 context strip's own rows into a registered
// full-image buffer at row y (nothing when the buffer is not one, is too
// small, or the rows fall outside the image).
void copy_strip_rows(jlong image, const uint8_t* strip, int32_t width, int32_t height, int32_t y,
                     int32_t rows, int32_t strip_rows, int32_t context) {
  if (image == 0 || width < 1 || height < 1 || y < 0 || y >= height) return;
  // Clips the strip to the image's bottom. With height 1000, y 900 and rows 256, 100 rows are
  // copied. The sum is widened first because y comes from Java and could overflow a 32-bit
  // addition.
  const int32_t c = int64_t{y} + rows < height ? rows : height - y;
  // The strip must hold the leading context rows as well as the copied ones: with 256 rows and a
  // context of 1, row 256 is the last one read from a strip of 258.
  if (c < 1 || int64_t{c} + context > strip_rows || int64_t{y} + c > height) return;
  const size_t row_bytes = static_cast<size_t>(width) * 4;
  size_t needed = 0;
  // The bytes needed run from the buffer's start to the end of the last row written, not just the
  // rows copied. The image address comes from Java as a number, so its registered size has to
  // cover them before anything is written.
  if (!checked_bytes(static_cast<uint64_t>(y) + static_cast<uint64_t>(c), row_bytes, 1, &needed) ||
      native_buffer_size(image) < needed) {
    return;
  }
  // The source skips the context rows above the strip, so neighbouring strips do not overwrite
  // each other's rows with their overlap.
  auto* out = static_cast<uint8_t*>(as_address(image)) + static_cast<size_t>(y) * row_bytes;
  std::memcpy(out, strip + static_cast<size_t>(context) * row_bytes,
              static_cast<size_t>(c) * row_bytes);
}

}  // namespace

// Where pointers are wider than 32 bits an int cannot carry one, so the result is 0 and the
// methods with a jint handle answer 0. Elsewhere the unsigned step prevents sign extension:
// 0x80001000 stays 0x80001000 instead of becoming 0xFFFFFFFF80001000, which would not match the
// handle.
jlong widen_int_handle(jint handle) {
  if constexpr (sizeof(void*) > sizeof(jint)) {
    (void)handle;
    return 0;
  } else {
    return static_cast<jlong>(static_cast<uint32_t>(handle));
  }
}

// A single-plane strip needs min(rows, height) rows. Planar formats, and every format outside
// strip mode, are sized for the whole image even when one strip is requested, so a strip-sized
// planar buffer is refused.
bool plain_strip_bytes(int32_t format, jint width, jint height, jint flags, jint rows,
                       size_t* bytes) {
  if (strip_mode(flags) && one_plane(format)) {
    return output_bytes(format, width, std::min(rows, height), bytes);
  }
  return output_bytes(format, width, height, bytes);
}

// Single-plane formats take one context row above and one below, the 4:2:0 formats two of each.
// NV12 at width 101 and 16 rows needs 20 x 101 luma bytes plus 10 x 102 chroma bytes, 3040 in all;
// YUV420 reaches the same total with two planes of 10 x 51.
bool context_strip_bytes(int32_t format, jint width, jint rows, size_t* bytes) {
  // The upper bound keeps the 32-bit rows + 2 below from overflowing.
  if (width < 1 || rows < 1 || rows > std::numeric_limits<jint>::max() - 4) return false;
  if (one_plane(format)) return output_bytes(format, width, rows + 2, bytes);
  const uint64_t w = static_cast<uint64_t>(width);
  const uint64_t luma_rows = static_cast<uint64_t>(rows) + 4;
  uint64_t n = 0;
  switch (format) {
    case ZV_COLOR_NV21:
    case ZV_COLOR_NV12: n = luma_rows * w + luma_rows / 2 * ((w + 1) & ~uint64_t{1}); break;
    case ZV_COLOR_YUV420:
      // The chroma row count rounds up where the interleaved formula rounds down. For 15 rows
      // there are 19 luma rows, with 10 rows in each chroma plane here and 9 interleaved rows
      // there.
      n = luma_rows * w + 2 * (1 + (static_cast<uint64_t>(rows) + 3) / 2) * ((w + 1) / 2);
      break;
    default: return false;
  }
  if (n > static_cast<uint64_t>(std::numeric_limits<ptrdiff_t>::max())) return false;
  *bytes = static_cast<size_t>(n);
  return true;
}

// Looks the handle up itself and finishes it whatever the decode returns, so it has to be a
// caller's last step with that handle. A live handle that is not a JPEG is finished too, with 0 as
// the answer.
jint decode_handle_into(jlong handle, uint8_t* out, size_t capacity, jint width, jint height) {
  DecInfo* dec = live_handle(handle);
  if (dec == nullptr) return 0;
  const jint r = dec->image_type == ZORVIKIVO_IMAGE_JPEG
                     ? decode_upright(dec, width, height, 0, out, capacity)
                     : 0;
  finish_handle(handle);
  return r;
}

// A block is a 4-byte count followed by the records, starting at offset. A count of 0 asks whether
// the count word itself fits, which is how the prepare method checks before reading it. The sum is
// 64-bit, so a large offset cannot wrap past the length.
bool midpoint_block_fits(jsize length, jint offset, int32_t count) {
  if (offset < 0 || count < 0 || count > kMidpointMax) return false;
  return int64_t{offset} + 4 + int64_t{count} * static_cast<int64_t>(kMidpointRecordBytes) <=
         int64_t{length};
}

// Frees the slots' records and returns the capture state to off. A pending pointer that refers to
// one of the slots is cleared before the free, since it would otherwise dangle; a pending record
// outside the slots is left alone.
void clear_midpoints(DecInfo* dec) {
  DecMidpoints& m = dec->midpoints;
  for (KIVOJ_MidPoint*& slot : m.slots) {
    if (slot == m.pending) m.pending = nullptr;
    ZORVIKIVO_OsFree(slot);
    slot = nullptr;
  }
  m.count = 0;
  m.index = 0;
  m.capture_state = kMidpointOff;
}

// Earlier midpoints are dropped first in all cases. No records or a count below 1 is a success
// that leaves none, while a count past the slots or a failed allocation returns false, again with
// none. The records are copied, so the Java array can be released afterwards.
bool load_midpoints(DecInfo* dec, const uint8_t* records, int32_t count) {
  clear_midpoints(dec);
  if (records == nullptr || count < 1) return true;
  if (count > kMidpointMax) return false;
  for (int32_t i = 0; i < count; ++i) {
    auto* m = static_cast<KIVOJ_MidPoint*>(ZORVIKIVO_OsMalloc(kMidpointRecordBytes));
    if (m == nullptr) {
      clear_midpoints(dec);
      return false;
    }
    // A byte copy is needed because the source starts four bytes after a caller-chosen offset and
    // need not be aligned for the struct.
    std::memcpy(m, records + kMidpointRecordBytes * static_cast<size_t>(i), kMidpointRecordBytes);
    dec->midpoints.slots[i] = m;
    // Counted as it is stored, so that the record frees what it holds.
    dec->midpoints.count = i + 1;
  }
  return true;
}

// The block must already have been checked to hold 4 + count x kMidpointRecordBytes bytes;
// DecodeJPEGGetMidpoint does that before it decodes. Nothing here tests the size again.
void store_midpoints(const DecInfo* dec, int32_t count, uint8_t* block) {
  if (count < 1 || count > kMidpointMax) return;
  // The count word is written only if the first slot was filled; otherwise the array keeps the
  // four bytes it had. It is in the machine's byte order, as the prepare method and
  // GetMidPointCount read it.
  if (dec->midpoints.slots[0] != nullptr) std::memcpy(block, &count, sizeof(count));
  for (int32_t i = 0; i < count; ++i) {
    uint8_t* to = block + 4 + kMidpointRecordBytes * static_cast<size_t>(i);
    const KIVOJ_MidPoint* m = dec->midpoints.slots[i];
    if (m != nullptr) {
      std::memcpy(to, m, kMidpointRecordBytes);
    } else {
      // An empty slot is written as zeros so that leftover bytes in the Java array are not taken
      // for a record.
      std::memset(to, 0, kMidpointRecordBytes);
    }
  }
}

// Neighbouring tiles overlap by the context on both sides. For width 1000, tile width 256, 4 tiles
// and context 1, the tiles start at 0, 255, 511 and 767 and are 257, 258, 258 and 233 columns
// wide, so the last ends at exactly 1000.
bool tile_layout(int32_t index, int32_t count, int32_t tile_width, int32_t width, int32_t context,
                 TileLayout* tile) {
  if (count < 1 || index < 0 || index >= count || tile_width < 1 || width < 1) return false;
  int64_t x = 0;
  int64_t w = 0;
  if (index == 0) {
    w = int64_t{tile_width} + context;
  } else {
    x = int64_t{index} * tile_width - context;
    w = index < count - 1 ? int64_t{tile_width} + 2 * context
                          : int64_t{width} + context - int64_t{count - 1} * tile_width;
  }
  if (count == 1) w = width;
  // Refuses layouts that do not match the strip. Four tiles of 256 over a width of 700 put tile 2
  // at 511 with 258 columns, ending at 769, past the edge.
  if (x < 0 || w < 1 || x + w > width) return false;
  tile->x = static_cast<int32_t>(x);
  tile->width = static_cast<int32_t>(w);
  return true;
}

// Copies one tile, with its context rows, out of the strip into a new registered block and answers
// its address, or 0 on failure. Rows are packed at the tile's own width, not at block_columns, so
// a narrower edge tile leaves its zeroed spare bytes at the block's end.
jlong cut_tile(const uint8_t* strip, int32_t strip_width, int32_t rows, int32_t format,
               const TileLayout& tile, int32_t block_columns) {
  const bool nv12 = format == ZV_COLOR_NV12;
  // Two bytes a pixel is more than NV12's one and a half, which leaves room for chroma rows
  // rounded up to whole pairs at odd widths.
  const uint64_t bpp = nv12 ? 2 : 4;
  const int32_t columns = std::max(block_columns, tile.width);
  size_t bytes = 0;
  if (columns < 1 || rows < 1 ||
      !checked_bytes(static_cast<uint64_t>(columns), static_cast<uint64_t>(rows), bpp, &bytes)) {
    return 0;
  }
  uint8_t* block = zeroed_block(bytes);
  if (block == nullptr) return 0;
  const size_t x = static_cast<size_t>(tile.x);
  const size_t w = static_cast<size_t>(tile.width);
  const size_t sw = static_cast<size_t>(strip_width);
  uint8_t* to = block;
  if (nv12) {
    for (int32_t r = 0; r < rows; ++r, to += w) {
      std::memcpy(to, strip + static_cast<size_t>(r) * sw + x, w);
    }
    // An interleaved chroma row holds whole pairs: a strip 101 columns wide has chroma rows of 102
    // bytes. This has to agree with the NV12 size in context_strip_bytes.
    const size_t chroma_stride = (sw + 1) & ~size_t{1};
    const uint8_t* chroma = strip + static_cast<size_t>(rows) * sw;
    // An odd tile width is rounded up to a whole pair, and the minimum keeps that extra byte from
    // being read beyond the strip's chroma row.
    const size_t chroma_bytes = std::min((w + 1) / 2 * 2, chroma_stride - x);
    for (int32_t r = 0; r < rows / 2; ++r, to += (w + 1) / 2 * 2) {
      std::memcpy(to, chroma + static_cast<size_t>(r) * chroma_stride + x, chroma_bytes);
    }
  } else {
    for (int32_t r = 0; r < rows; ++r, to += w * 4) {
      std::memcpy(to, strip + (static_cast<size_t>(r) * sw + x) * 4, w * 4);
    }
  }
  return register_native_buffer(block, bytes);
}

}  // namespace zv::jni::factory

// ---------------------------------------------------------------------------

using namespace zv::jni::factory;  // NOLINT(build/namespaces)

extern "C" {

ZV_API jint JNICALL Java_com_zorvisoft_images_ZorviBitmapFactory_RegionMapCancel(JNIEnv*, jclass,
                                                                                 jlong handle) {
  return cancel_handle_alone(handle);
}

ZV_API jint JNICALL Java_com_zorvisoft_images_ZorviBitmapFactory_DecodeCancel(JNIEnv*, jclass,
                                                                              jlong handle) {
  return cancel_handle(handle);
}

ZV_API jint JNICALL Java_com_zorvisoft_images_ZorviBitmapFactory_nativeDecodeJPEG(
    JNIEnv* env, jclass, jlong handle, jobject target, jint width, jint height) {
  return whole_to_bitmap(env, handle, target, width, height);
}

ZV_API jint JNICALL Java_com_zorvisoft_images_ZorviBitmapFactory_DecodeJPEGThumbnail(
    JNIEnv* env, jclass, jlong handle, jobject target, jint width, jint height) {
  return whole_to_bitmap(env, handle, target, width, height);
}

// The handle arrives as a 32-bit int, so this method and DecodeJPEGThumbnailToBuffer can reach a
// decoder only where widen_int_handle can represent the pointer.
ZV_API jint JNICALL Java_com_zorvisoft_images_ZorviBitmapFactory_DecodeJPEGFromFile(
    JNIEnv* env, jclass, jint handle, jobject target, jint width, jint height) {
  return whole_to_bitmap(env, widen_int_handle(handle), target, width, height);
}

ZV_API jint JNICALL Java_com_zorvisoft_images_ZorviBitmapFactory_DecodeJPEGThumbnailToBuffer(
    JNIEnv* env, jclass, jint handle, jobject target, jint width, jint height) {
  return whole_to_buffer(env, widen_int_handle(handle), target, width, height);
}

// Decodes into a block allocated here and puts its address in the first array element. A missing
// or empty array leaves the handle alive; after the lookup succeeds, each path finishes it. An
// address is stored only for a result of 1, and the block then belongs to the registry until it is
// released by address.
ZV_API jint JNICALL Java_com_zorvisoft_images_ZorviBitmapFactory_DecodeJPEGThumbnailToNativeBuffer(
    JNIEnv* env, jclass, jlong handle, jlongArray out, jint width, jint height) {
  if (handle == 0 || out == nullptr) return 0;
  LongArrayElements elements(env, out);
  if (!elements.ok()) {
    ZV_LOGE(kTag, kThumbArrayWrong);
    return 0;
  }
  DecInfo* dec = live_handle(handle);
  if (dec == nullptr) return 0;
  const int32_t format = dec->output_format;
  const uint64_t bpp = (format == 0 || format == 2 || format == 18 || format == 19) ? 2 : 4;
  size_t bytes = 0;
  size_t layout = 0;
  jint r = 0;
  // Both the estimate by pixel size and the decoder's layout must be valid, and the larger is
  // allocated. A 1 x 1 planar 4:2:0 image has one luma and two chroma bytes, 3 against an estimate
  // of 2.
  if (width >= 1 && height >= 1 &&
      checked_bytes(static_cast<uint64_t>(width), static_cast<uint64_t>(height), bpp, &bytes) &&
      output_bytes(format, width, height, &layout)) {
    // Odd sizes of planar 4:2:0 need a little more than two bytes a pixel.
    bytes = std::max(bytes, layout);
    auto* block = static_cast<uint8_t*>(ZORVIKIVO_OsMalloc(bytes));
    if (block == nullptr) {
      ZV_LOGE(kTag, "DecodeJPEGThumbnailToNativeBuffer : Out of memory.");
    } else {
      if (dec->image_type == ZORVIKIVO_IMAGE_JPEG) {
        if (format == ZV_COLOR_NV12) {
          const size_t luma = static_cast<size_t>(width) * static_cast<size_t>(height);
          // 128 is neutral chroma, so parts of the image that the decoder leaves unwritten carry
          // no colour cast.
          std::memset(block + luma, 128, std::min(luma, bytes - luma));
        }
        r = decode_upright(dec, width, height, 0, block, bytes);
      }
      if (r == 1) {
        // On success the registry takes over the block, so it is not freed here. If registration
        // answers 0, Java has no address to use and the call reports failure.
        elements[0] = register_native_buffer(block, bytes);
        if (elements[0] == 0) r = 0;
      } else {
        ZORVIKIVO_OsFree(block);
      }
    }
  }
  finish_handle(handle);
  return r;
}

ZV_API jint JNICALL Java_com_zorvisoft_images_ZorviBitmapFactory_PartialDecodeJPEGFromFile(
    JNIEnv* env, jclass, jlong handle, jobject target, jint x, jint y, jint width, jint height,
    jint sample) {
  DecInfo* dec = target_record(handle, target);
  if (dec == nullptr) return 0;
  BitmapTarget bitmap(env, target);
  if (!bitmap.locked_or_finish(handle, kPartialLockFailed)) return 0;
  return partial_into(handle, dec, bitmap.pixels(), bitmap.capacity(), x, y, width, height, sample);
}

ZV_API jint JNICALL Java_com_zorvisoft_images_ZorviBitmapFactory_PartialDecodeJPEGToBuffer(
    JNIEnv* env, jclass, jlong handle, jobject target, jint x, jint y, jint width, jint height,
    jint sample) {
  DecInfo* dec = target_record(handle, target);
  if (dec == nullptr) return 0;
  const DirectBuffer b = buffer_or_finish(env, target, handle);
  if (b.data == nullptr) return 0;
  return partial_into(handle, dec, b.data, b.capacity, x, y, width, height, sample);
}

// A nonzero answer keeps the handle for the strip calls that follow. A 0, including the one for an
// image that is not a JPEG, finishes it.
ZV_API jint JNICALL Java_com_zorvisoft_images_ZorviBitmapFactory_PrepareJPEGFromFileIter(
    JNIEnv*, jclass, jlong handle, jint width, jint height) {
  DecInfo* dec = live_handle(handle);
  if (dec == nullptr) return 0;
  jint r = 0;
  if (dec->image_type == ZORVIKIVO_IMAGE_JPEG) {
    r = ZORVIKIVO_PrepareJPEGIter(dec, static_cast<uint32_t>(width), static_cast<uint32_t>(height));
  }
  if (r == 0) finish_handle(handle);
  return r;
}

// Loads the midpoint block into the record before preparing the decoder. A null array is allowed
// and prepares without loading, but a malformed block skips the preparation and finishes the
// handle as a failure.
ZV_API jint JNICALL Java_com_zorvisoft_images_ZorviBitmapFactory_PrepareJPEGFromFileIterMidpoint(
    JNIEnv* env, jclass, jlong handle, jbyteArray midpoints, jint offset, jint width, jint height) {
  DecInfo* dec = live_handle(handle);
  if (dec == nullptr) return 0;
  ZV_LOGE(kTag, "prepare called useMIDPoint");
  bool loaded = true;
  ByteArrayElements block(env, midpoints);
  if (midpoints == nullptr) {
    ZV_LOGE(kTag, "prepare useMIDPoint is null");
  } else {
    // Starting at -1 makes an unreadable block fail the fit test that follows, since negative
    // counts are refused. The count is copied out bytewise because the offset may be unaligned.
    int32_t count = -1;
    if (block.ok() && midpoint_block_fits(block.length(), offset, 0)) {
      std::memcpy(&count, block.data() + offset, sizeof(count));
    }
    // A block shorter than its count says, or a count past the slots, is
    // refused like a failed preparation.
    loaded = midpoint_block_fits(block.length(), offset, count) &&
             load_midpoints(dec, block.data() + offset + 4, count);
  }
  jint r = 0;
  if (loaded && dec->image_type == ZORVIKIVO_IMAGE_JPEG) {
    r = ZORVIKIVO_PrepareJPEGIter(dec, static_cast<uint32_t>(width), static_cast<uint32_t>(height));
  }
  // The sample-size word divides later: never below 1.
  dec->sample_size = width >= 1 ? std::max(dec->image_width / width, 1) : 1;
  if (r == 0) finish_handle(handle);
  return r;
}

ZV_API jint JNICALL Java_com_zorvisoft_images_ZorviBitmapFactory_DecodeJPEGFromFileIter(
    JNIEnv* env, jclass, jlong handle, jobject target, jint width, jint height, jint flags,
    jint rows) {
  DecInfo* dec = target_record(handle, target);
  if (dec == nullptr) return 0;
  BitmapTarget bitmap(env, target);
  if (!bitmap.locked_or_finish(handle, kIterLockFailed)) return 0;
  // Without the description the bitmap's height is unknown and its capacity counts as 0, so the
  // strip is refused; the handle stays alive.
  if (!bitmap.have_info()) return 0;
  return plain_strip(handle, dec, bitmap.pixels(), bitmap.capacity(), bitmap.height(),
                     "DecodeJPEGFromFileIter", width, height, flags, rows);
}

// A direct buffer has no height of its own, so the caller states its rows in targetRows. That
// number serves the height test alone; plain_strip separately compares the bytes needed with the
// buffer's real capacity.
ZV_API jint JNICALL Java_com_zorvisoft_images_ZorviBitmapFactory_DecodeJPEGFromFileIterToBuffer(
    JNIEnv* env, jclass, jlong handle, jobject target, jint targetRows, jint width, jint height,
    jint flags, jint rows) {
  DecInfo* dec = target_record(handle, target);
  if (dec == nullptr) return 0;
  const DirectBuffer b = buffer_or_finish(
      env, target, handle,
      "DecodeJPEGFromFileIterToBuffer : GetDirectBufferAddress() failed ! error=0");
  if (b.data == nullptr) return 0;
  return plain_strip(handle, dec, b.data, b.capacity, targetRows, "DecodeJPEGFromFileIterToBuffer",
                     width, height, flags, rows);
}

ZV_API jint JNICALL Java_com_zorvisoft_images_ZorviBitmapFactory_DecodeJPEGFromFileIter4HMF(
    JNIEnv* env, jclass, jlong handle, jobject target, jint width, jint height, jint flags) {
  DecInfo* dec = target_record(handle, target);
  if (dec == nullptr) return 0;
  BitmapTarget bitmap(env, target);
  if (!bitmap.locked_or_finish(handle, kIterLockFailed)) return 0;
  // The bitmap holds one strip with a context row above and below it.
  if (!bitmap.have_info()) return 0;
  // The strip height comes from the bitmap, not from a parameter: a bitmap of 258 rows asks for
  // 256. A bitmap of 2 rows or fewer gives a count below 1, which context_strip_bytes refuses.
  const jint rows = static_cast<jint>(bitmap.height()) - 2;
  if (!strip_mode(flags)) {
    ZV_LOGE(kTag, kFullBufferRefused, height, rows);
    return 0;
  }
  size_t needed = 0;
  if (!context_strip_bytes(dec->output_format, width, rows, &needed) ||
      bitmap.capacity() < needed) {
    return 0;
  }
  const jint r = ZORVIKIVO_DecodeJPEGIter4HMF(
      dec, bitmap.pixels(), static_cast<uint32_t>(width), static_cast<uint32_t>(height),
      static_cast<uint32_t>(flags), static_cast<uint32_t>(rows));
  bitmap.unlock();
  return end_context_strip(handle, flags, r);
}

ZV_API jint JNICALL Java_com_zorvisoft_images_ZorviBitmapFactory_DecodeJPEGFromFileIter4HMFToBuffer(
    JNIEnv* env, jclass, jlong handle, jobject target, jint, jint width, jint height, jint flags,
    jint rows) {
  return context_strip_to_buffer(env, handle, target, 0, width, height, flags, rows, false);
}

ZV_API jint JNICALL
Java_com_zorvisoft_images_ZorviBitmapFactory_DecodeJPEGFromFileIter4HMFToBufferMidpoint(
    JNIEnv* env, jclass, jlong handle, jobject target, jint band, jint, jint width, jint height,
    jint flags, jint rows) {
  // The midpoint form is used here even when band is 0, unlike in the tile method, which picks the
  // form by whether band is nonzero.
  return context_strip_to_buffer(env, handle, target, band, width, height, flags, rows, true);
}

// Decodes one context strip into a temporary buffer and cuts it into tiles, one per array element.
// The array works both ways: for RGBA, elements 0 and 1 bring in a full-image buffer and the
// strip's row in it, and then all elements are overwritten with tile addresses. The method does
// not finish the handle itself, so the caller has to end it.
ZV_API jint JNICALL
Java_com_zorvisoft_images_ZorviBitmapFactory_DecodeJPEGFromFileIter4HMFToNativeBufferArray(
    JNIEnv* env, jclass, jlong handle, jint flags, jint width, jint height, jlongArray handles,
    jint tileWidth, jint rows, jint band) {
  if (handle == 0 || handles == nullptr) return 0;
  LongArrayElements tiles(env, handles);
  if (!tiles.ok()) {
    ZV_LOGE(kTag, kArrayWrong);
    return 0;
  }
  if (!strip_mode(flags)) {
    ZV_LOGE(kTag, "DecodeJPEGFromFileIter4HMFToNativeBufferArray : FullBuffer is not supported");
    return 0;
  }
  DecInfo* dec = live_handle(handle);
  if (dec == nullptr) {
    ZV_LOGE(kTag, "DecodeJPEGFromFileIter4HMFToNativeBufferArray : pDecInfo is NULL");
    return 0;
  }
  if (dec->image_type != ZORVIKIVO_IMAGE_JPEG) {
    ZV_LOGE(kTag, "DecodeJPEGFromFileIter4HMFToNativeBufferArray : is not supported for non-JPEG");
    return 0;
  }
  const int32_t format = dec->output_format;
  if (format != ZV_COLOR_RGBA8888 && format != ZV_COLOR_NV12) {
    ZV_LOGE(kTag,
            "DecodeJPEGFromFileIter4HMFToNativeBufferArray : is not supported for [%d] color type",
            format);
    return 0;
  }
  // Context on each side of the strip, in rows and, for the tiles, in columns. NV12 takes 2
  // because one chroma row covers two luma rows.
  const int32_t m = format == ZV_COLOR_RGBA8888 ? 1 : 2;
  const uint64_t bpp = format == ZV_COLOR_RGBA8888 ? 4 : 2;
  size_t needed = 0;
  size_t bytes = 0;
  // No strip is taller than the largest image.
  if (width < 1 || rows < 1 || rows > kMaxBitmapSide ||
      !context_strip_bytes(format, width, rows, &needed) ||
      !checked_bytes((static_cast<uint64_t>(width) + 1) / 2 * bpp,
                     (static_cast<uint64_t>(rows) + 2 * m + 1) / 2, 4, &bytes)) {
    return 0;
  }
  const int32_t strip_rows = rows + 2 * m;
  // The checked product rounds both sides up to even numbers. RGBA at width 999 and 256 rows gives
  // 500 x 4 x 129 x 4 = 1032000 bytes, enough for the 999 x 258 x 4 = 1030968 of the strip. The
  // strip decoder's own requirement is honoured if it is larger.
  bytes = std::max(bytes, needed);
  auto* strip = static_cast<uint8_t*>(ZORVIKIVO_OsMalloc(bytes));
  if (strip == nullptr) {
    ZV_LOGE(kTag, kTilesOutOfMemory);
    return 0;
  }
  const size_t luma = static_cast<size_t>(strip_rows) * static_cast<size_t>(width);
  const size_t pixels = luma * bpp;
  // Context rows that the decoder does not write, such as those beyond the image's edge, then hold
  // zeros instead of stale memory; for NV12 the next step sets the chroma part to neutral 128.
  std::memset(strip, 0, pixels);
  if (format == ZV_COLOR_NV12) std::memset(strip + luma, 128, pixels - luma);

  jint r = context_strip(dec, strip, width, height, flags, band, rows, band != 0);
  const jsize n = tiles.length();
  // The row is read from element 1, so at least two elements are required. A shorter array answers
  // 0, although the strip has been decoded by then.
  if (n >= 2) {
    if (format == ZV_COLOR_RGBA8888) {
      // Has to run before the tile loop, which overwrites both input elements with addresses.
      copy_strip_rows(tiles[0], strip, width, height, static_cast<int32_t>(tiles[1]), rows,
                      strip_rows, m);
    }
    if (r == kStripAgain || r == kStripDone) {
      for (jsize i = 0; i < n; ++i) {
        TileLayout tile;
        if (!tile_layout(i, n, tileWidth, width, m, &tile)) {
          r = 0;
          break;
        }
        // Passing tileWidth + 2 * m gives the tiles' blocks a common size: with tiles of 256 and a
        // context of 1, the first tile fills 257 columns of a block sized for 258.
        const jlong address = cut_tile(strip, width, strip_rows, format, tile, tileWidth + 2 * m);
        if (address == 0) {
          ZV_LOGE(kTag, kTilesOutOfMemory);
          break;
        }
        tiles[i] = address;
      }
    }
  } else {
    r = 0;
  }
  ZORVIKIVO_OsFree(strip);
  return r;
}

// Ends an iteration early. The live handle is finished whatever the decoder answers, which also
// makes this the way to end handles kept by refused strips, by the tile method or by a finished
// strip run that kept its table.
ZV_API jint JNICALL
Java_com_zorvisoft_images_ZorviBitmapFactory_AbortJPEGFromFileIter(JNIEnv*, jclass, jlong handle) {
  DecInfo* dec = live_handle(handle);
  if (dec == nullptr) return 0;
  const jint r = dec->image_type == ZORVIKIVO_IMAGE_JPEG ? ZORVIKIVO_AbortJPEGIter(dec) : 0;
  finish_handle(handle);
  return r;
}

// Decodes the whole image into a bitmap and, when an array is given, saves the midpoints gathered
// on the way. A null array just decodes. Once the handle is found live, each exit finishes it.
ZV_API jint JNICALL Java_com_zorvisoft_images_ZorviBitmapFactory_DecodeJPEGGetMidpoint(
    JNIEnv* env, jclass, jlong handle, jobject target, jbyteArray midpoints, jint count, jint width,
    jint height) {
  if (handle == 0 || target == nullptr) return 0;
  DecInfo* dec = live_handle(handle);
  if (dec == nullptr) return 0;
  ByteArrayElements block(env, midpoints);
  if (midpoints != nullptr) {
    // A count past the slots, or a block too short for it, is refused.
    if (!block.ok() || count < 1 || !midpoint_block_fits(block.length(), 0, count)) {
      finish_handle(handle);
      return 0;
    }
    // Clearing also resets the count, so the wanted number has to be set afterwards.
    clear_midpoints(dec);
    dec->midpoints.count = count;
  }
  jint r = 0;
  {
    BitmapTarget bitmap(env, target);
    if (bitmap.result() != 0) {
      ZV_LOGE(kTag, kLockFailed, bitmap.result());
    } else {
      if (dec->image_type == ZORVIKIVO_IMAGE_JPEG) {
        r = decode_upright(dec, width, height, 0, bitmap.pixels(), bitmap.capacity());
      }
    }
  }
  // The records live in the decoder record, so they are stored before the handle is finished, and
  // before the release that hands the array back to Java. A failed decode leaves the array's
  // contents alone.
  if (r == 1 && midpoints != nullptr) store_midpoints(dec, count, block.data());
  block.release();
  finish_handle(handle);
  return r;
}

// A query that leaves the handle alive on every path, even for an image that is not a JPEG, where
// other methods would finish it.
ZV_API jint JNICALL Java_com_zorvisoft_images_ZorviBitmapFactory_GetJPEGMidPoint(JNIEnv*, jclass,
                                                                                 jlong handle,
                                                                                 jint divisor,
                                                                                 jint index) {
  DecInfo* dec = live_handle(handle);
  if (dec == nullptr || dec->image_type != ZORVIKIVO_IMAGE_JPEG) return 0;
  return ZORVIKIVO_GetJPEGMidPoint(dec, divisor, index);
}

// Reads the count word that store_midpoints writes at a block's start. The value is returned as
// stored, without a range test; the prepare method checks it against the slots and the block's
// length before using it.
ZV_API jint JNICALL Java_com_zorvisoft_images_ZorviBitmapFactory_GetMidPointCount(
    JNIEnv* env, jclass, jbyteArray midpoints, jint offset) {
  if (midpoints == nullptr || offset < 0) return 0;
  const jsize length = env->GetArrayLength(midpoints);
  if (int64_t{offset} + 4 > length) return 0;
  jint count = 0;
  env->GetByteArrayRegion(midpoints, offset, 4, reinterpret_cast<jbyte*>(&count));
  return count;
}

ZV_API jint JNICALL Java_com_zorvisoft_images_ZorviBitmapFactory_GetMidpoint(JNIEnv* env, jclass,
                                                                             jbyteArray midpoints) {
  ByteArrayElements block(env, midpoints);
  return 1;
}

// Despite its name it takes the address of any registered block, such as a tile, a thumbnail or a
// buffer from createNativeBuffer. The answer is 1 whether or not the address was known.
ZV_API jint JNICALL
Java_com_zorvisoft_images_ZorviBitmapFactory_DestroyMidpointInfo(JNIEnv*, jclass, jlong address) {
  // Only blocks this library handed out are freed on Java's word.
  release_native_buffer(address);
  return 1;
}

// The size is the plain product of the three numbers: 4000 x 3000 x 4 gives 48000000 bytes. The
// contents are not cleared here, and the address stays registered until DestroyMidpointInfo
// releases it.
ZV_API jlong JNICALL Java_com_zorvisoft_images_ZorviBitmapFactory_createNativeBuffer(JNIEnv*,
                                                                                     jclass, jint a,
                                                                                     jint b,
                                                                                     jint c) {
  size_t bytes = 0;
  if (a < 1 || b < 1 || c < 1 ||
      !checked_bytes(static_cast<uint64_t>(a), static_cast<uint64_t>(b), static_cast<uint64_t>(c),
                     &bytes)) {
    return 0;
  }
  void* block = ZORVIKIVO_OsMalloc(bytes);
  return block != nullptr ? register_native_buffer(block, bytes) : 0;
}

// Copies a rectangle between two tightly packed images. It must lie wholly inside both; otherwise
// -1 is returned and nothing is written. The sums are 64-bit so that a large offset cannot wrap
// into range. The two areas must not overlap, because rows are copied with memcpy.
ZV_API int copySubImageBuffer(const void* source, int srcW, int srcH, void* destination, int dstW,
                              int dstH, int bytesPerPixel, int srcX, int srcY, int width,
                              int height, int dstX, int dstY) {
  if (source == nullptr || destination == nullptr || srcW < 1 || srcH < 1 || dstW < 1 || dstH < 1 ||
      bytesPerPixel < 1 || width < 1 || height < 1 || srcX < 0 || srcY < 0 || dstX < 0 ||
      dstY < 0 || int64_t{srcX} + width > srcW || int64_t{srcY} + height > srcH ||
      int64_t{dstX} + width > dstW || int64_t{dstY} + height > dstH) {
    return -1;
  }
  const size_t bpp = static_cast<size_t>(bytesPerPixel);
  const size_t row = static_cast<size_t>(width) * bpp;
  const auto* from = static_cast<const uint8_t*>(source);
  auto* to = static_cast<uint8_t*>(destination);
  for (int r = 0; r < height; ++r) {
    // The offset is whole rows, then columns, in pixels: with a source width of 100, column 10,
    // row 2 and 4 bytes a pixel, reading starts at (200 + 10) x 4 = 840.
    std::memcpy(to + ((static_cast<size_t>(dstY) + r) * dstW + dstX) * bpp,
                from + ((static_cast<size_t>(srcY) + r) * srcW + srcX) * bpp, row);
  }
  return 1;
}

// The window is half-open: right and bottom are excluded. The destination is packed at the
// window's width and must hold (right - left) x (bottom - top) pixels, which cannot be checked
// here. A window outside the source answers 0, an empty one inside it 1 with nothing written.
ZV_API int getSubImageBuffer(const void* source, void* destination, int srcW, int srcH,
                             int bytesPerPixel, int left, int right, int top, int bottom) {
  if (source == nullptr || destination == nullptr || bytesPerPixel < 1 || left < 0 ||
      right > srcW || top < 0 || bottom > srcH) {
    return 0;
  }
  if (bottom <= top || right <= left) return 1;
  const size_t bpp = static_cast<size_t>(bytesPerPixel);
  const size_t row = static_cast<size_t>(right - left) * bpp;
  const auto* from = static_cast<const uint8_t*>(source);
  auto* to = static_cast<uint8_t*>(destination);
  for (int r = top; r < bottom; ++r, to += row) {
    std::memcpy(to, from + (static_cast<size_t>(r) * srcW + left) * bpp, row);
  }
  return 1;
}

// Cuts a window out of an image with a luma plane followed by interleaved chroma. The left and
// right edges must be even so that no chroma pair is split. The destination gets the same layout,
// its chroma starting right after its own luma rows.
ZV_API int getSubImageBufferForYUV420(const void* source, void* destination, int srcW, int srcH,
                                      int left, int right, int top, int bottom) {
  if (source == nullptr || destination == nullptr || left < 0 || right > srcW || top < 0 ||
      bottom > srcH || (left & 1) != 0 || (right & 1) != 0) {
    return 0;
  }
  if (bottom <= top || right <= left) return 1;
  const auto* from = static_cast<const uint8_t*>(source);
  auto* to = static_cast<uint8_t*>(destination);
  const size_t sw = static_cast<size_t>(srcW);
  const size_t luma_row = static_cast<size_t>(right - left);
  for (int r = top; r < bottom; ++r, to += luma_row) {
    std::memcpy(to, from + static_cast<size_t>(r) * sw + left, luma_row);
  }
  // An odd source width still stores whole chroma pairs: 101 columns give chroma rows of 102
  // bytes.
  const size_t chroma_stride = (sw + 1) / 2 * 2;
  const size_t chroma_row = (luma_row + 1) / 2 * 2;
  const uint8_t* chroma = from + sw * static_cast<size_t>(srcH);
  // One chroma row serves two luma rows: a window from row 10 to 20 copies chroma rows 5 to 9. At
  // 100 columns that makes 1000 luma bytes followed by 500 of chroma.
  for (int r = top / 2; r < bottom / 2; ++r, to += chroma_row) {
    std::memcpy(to, chroma + static_cast<size_t>(r) * chroma_stride + left, chroma_row);
  }
  return 1;
}

}  // extern "C"
