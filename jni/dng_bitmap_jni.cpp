// JNI layer of com.zorvisoft.images.ZorviDngBitmap over the DNG entry
// points. Every method fills a parameter block or metadata records of its
// own, makes one entry-point call and copies the results into Java fields.
//
// A running decode is published in its info object's handle field by the
// address of its parameter block, and listed in a native table under one
// mutex; cancel and release look the field up in that table first, so that
// a late cancel or release never reaches a finished block and a release
// during a region decode waits for its end. The field gets its earlier value
// back (the kept decoder of a region parse) before the decode returns.
#include "jni/dng_bitmap_jni.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <mutex>

#include "dng/dng_dec_info.h"
#include "dng/dng_errors.h"
#include "frame/os_wrappers.h"
#include "jni/dng_exif_fields.h"
#include "jni/jni_text.h"
#include "platform/jnigraphics.h"
#include "zorvi/zorvi_dng.h"
#include "zorvi/zorvi_dng_bitmap.h"

namespace zv::jni {
namespace {

using zv::dng::CPZorviDngExif;
using zv::dng::CPZorviDngMetadata;
using zv::dng::decInfo;

// Result for Java arguments that cannot be used: a byte count past the end
// of the array, or level arrays too short for the copy.
constexpr jint kBadArgument = zv::dng::kDngErrUnknown;
// Returned when LockedPixels ends up without pixels, whether the bitmap is null, has another
// format or row layout, does not fit, or fails to lock.
constexpr jint kNoBitmap = -1;
// 8 x 8 x 4 gives 256 doubles, the length the Java black level array needs at least; a longer
// array is accepted and its tail is never touched.
constexpr jsize kBlackLevels = 8 * 8 * 4;
constexpr jsize kWhiteLevels = 4;
// The levels are moved by JNI region copies that treat a whole multi-dimensional block as one flat
// run of doubles. If a dimension in decInfo changed without these counts, such a copy would run
// past the block or fill only part of it, so the build stops instead.
static_assert(sizeof(decInfo::FileBlackLevel) == kBlackLevels * sizeof(double), "black level block");
static_assert(sizeof(decInfo::UserWhiteLevel) == kWhiteLevels * sizeof(double), "white level block");

// ---- Java objects and arrays ----

// Fields of one Java object, looked up by name on its own class. A missing
// field reads as zero and is not written; its lookup error is cleared.
class JavaFields {
 public:
  // A null object leaves class_ null. Each getter then returns zero or false and each setter does
  // nothing, so callers need usable() only where a missing object must change the control flow.
  JavaFields(JNIEnv* env, jobject object)
      : env_(env), object_(object), class_(object != nullptr ? env->GetObjectClass(object) : nullptr) {}
  ~JavaFields() {
    if (class_ != nullptr) env_->DeleteLocalRef(class_);
  }
  // A copy would delete the same local class reference twice.
  JavaFields(const JavaFields&) = delete;
  JavaFields& operator=(const JavaFields&) = delete;

  bool usable() const { return class_ != nullptr; }

  jint get_int(const char* name) {
    jfieldID id = field(name, "I");
    return id != nullptr ? env_->GetIntField(object_, id) : 0;
  }
  jlong get_long(const char* name) {
    jfieldID id = field(name, "J");
    return id != nullptr ? env_->GetLongField(object_, id) : 0;
  }
  bool get_bool(const char* name) {
    jfieldID id = field(name, "Z");
    return id != nullptr && env_->GetBooleanField(object_, id) == JNI_TRUE;
  }
  void set_int(const char* name, jint v) {
    if (jfieldID id = field(name, "I")) env_->SetIntField(object_, id, v);
  }
  void set_long(const char* name, jlong v) {
    if (jfieldID id = field(name, "J")) env_->SetLongField(object_, id, v);
  }
  void set_bool(const char* name, bool v) {
    if (jfieldID id = field(name, "Z")) env_->SetBooleanField(object_, id, v ? JNI_TRUE : JNI_FALSE);
  }
  // Stores a local reference and deletes it.
  void set_object(const char* name, const char* signature, jobject v) {
    // Null leaves the field with its earlier value instead of clearing it, so a failed allocation
    // in the caller does not erase anything. A non-null reference is deleted even when the field
    // does not exist.
    if (v == nullptr) return;
    if (jfieldID id = field(name, signature)) env_->SetObjectField(object_, id, v);
    env_->DeleteLocalRef(v);
  }
  // `capacity` is the full size of the fixed text array in the record, not the length of the text.
  // If no string can be made, the field keeps its old value.
  void set_text(const char* name, const char* bytes, size_t capacity) {
    if (jfieldID id = field(name, "Ljava/lang/String;")) {
      jstring s = new_string_from_bytes(env_, bytes, capacity);
      if (s != nullptr) {
        env_->SetObjectField(object_, id, s);
        env_->DeleteLocalRef(s);
      }
    }
  }
  // Writes the bytes into the byte[] the field holds; a missing or shorter
  // array is left as it is.
  void write_bytes(const char* name, const uint8_t* bytes, jsize count) {
    // The Java side has to allocate the array beforehand, because this copies into it and never
    // creates one.
    jfieldID id = field(name, "[B");
    if (id == nullptr) return;
    auto array = static_cast<jbyteArray>(env_->GetObjectField(object_, id));
    if (array == nullptr) return;
    // An array longer than `count` is filled from index 0 and keeps its remaining bytes.
    if (env_->GetArrayLength(array) >= count) {
      env_->SetByteArrayRegion(array, 0, count, reinterpret_cast<const jbyte*>(bytes));
      if (env_->ExceptionCheck()) env_->ExceptionClear();
    }
    env_->DeleteLocalRef(array);
  }

 private:
  // GetFieldID raises an error for an unknown name or a wrong signature, and most JNI calls are
  // not allowed while an exception is pending. Clearing it here lets the long runs of set_ calls
  // go on past one absent field. The signature must match the Java declaration exactly: a field
  // declared int but asked for as "J" counts as missing.
  jfieldID field(const char* name, const char* signature) {
    if (class_ == nullptr) return nullptr;
    jfieldID id = env_->GetFieldID(class_, name, signature);
    if (id == nullptr && env_->ExceptionCheck()) env_->ExceptionClear();
    return id;
  }

  JNIEnv* env_;
  jobject object_;  // borrowed
  jclass class_;    // owned local reference
};

// The elements of an input byte array; `length` must lie within the array.
// Read only, so they are released without a copy back.
class InputBytes {
 public:
  // Three outcomes are possible. A null array is ok with null data and length 0, whatever `length`
  // says; a bad length or failed access is not ok; otherwise data and length describe the first
  // `length` bytes. Callers test ok() before using the data.
  InputBytes(JNIEnv* env, jbyteArray array, jint length) : env_(env), array_(array) {
    if (array == nullptr) {
      ok_ = true;  // the entry point reports the missing input
      return;
    }
    // For an array of 100 bytes, lengths 0 to 100 pass, while -1 and 101 leave ok_ false. The
    // check comes before the elements are acquired, so a rejected call has nothing to release.
    if (length < 0 || length > env->GetArrayLength(array)) return;
    bytes_ = env->GetByteArrayElements(array, nullptr);
    if (bytes_ == nullptr) {
      if (env->ExceptionCheck()) env->ExceptionClear();
      return;
    }
    length_ = static_cast<unsigned>(length);
    ok_ = true;
  }
  // The pointer from data() dies here, so the object must outlive the entry-point call that reads
  // it; the JNI methods keep it as a local for their whole body.
  ~InputBytes() {
    if (bytes_ != nullptr) env_->ReleaseByteArrayElements(array_, bytes_, JNI_ABORT);
  }
  InputBytes(const InputBytes&) = delete;
  InputBytes& operator=(const InputBytes&) = delete;

  bool ok() const { return ok_; }
  char* data() const { return reinterpret_cast<char*>(bytes_); }
  unsigned length() const { return length_; }

 private:
  JNIEnv* env_;
  jbyteArray array_;
  jbyte* bytes_ = nullptr;
  unsigned length_ = 0;
  bool ok_ = false;
};

// A path string as modified UTF-8; null for a null string.
class JavaPath {
 public:
  // A failed conversion also leaves a null pointer, so the entry point sees it just like a null
  // Java path.
  JavaPath(JNIEnv* env, jstring path) : env_(env), path_(path) {
    if (path != nullptr) {
      chars_ = env->GetStringUTFChars(path, nullptr);
      if (chars_ == nullptr && env->ExceptionCheck()) env->ExceptionClear();
    }
  }
  ~JavaPath() {
    if (chars_ != nullptr) env_->ReleaseStringUTFChars(path_, chars_);
  }
  JavaPath(const JavaPath&) = delete;
  JavaPath& operator=(const JavaPath&) = delete;

  const char* get() const { return chars_; }

 private:
  JNIEnv* env_;
  jstring path_;
  const char* chars_ = nullptr;
};

// The null test must come first, since GetArrayLength may not be called on a null reference.
bool holds(JNIEnv* env, jarray array, jsize count) {
  return array != nullptr && env->GetArrayLength(array) >= count;
}

// Checked ahead of the level copies, so that those never run out of range and leave an exception
// pending in the middle of a parse or decode.
bool level_arrays_usable(JNIEnv* env, jdoubleArray black, jdoubleArray white) {
  return holds(env, black, kBlackLevels) && holds(env, white, kWhiteLevels);
}

// Going through intptr_t keeps the round trip exact on 32-bit platforms as well. There an address
// of 0xB0000000 becomes the negative jlong 0xFFFFFFFFB0000000, and handle_pointer cuts it back to
// the same address. Handles may therefore be compared for equality or with zero, but not tested
// for being positive.
jlong handle_value(const void* p) { return static_cast<jlong>(reinterpret_cast<intptr_t>(p)); }
void* handle_pointer(jlong v) { return reinterpret_cast<void*>(static_cast<intptr_t>(v)); }

// ---- Bitmaps ----

// The pixels of a locked RGBA_8888 bitmap with packed rows. A decode target
// must be exactly `width` wide and at least `height` high (an empty size
// fits any bitmap); a comparison source must hold width x height pixels.
class LockedPixels {
 public:
  enum class Fit { kDecodeTarget, kPackedSource };

  // Each rejection returns early with pixels_ still null, so get() == nullptr is the single
  // failure test for callers. The sizes are 64-bit so that they compare with the unsigned bitmap
  // fields without a negative value wrapping round.
  LockedPixels(JNIEnv* env, jobject bitmap, int64_t width, int64_t height, Fit fit)
      : env_(env), bitmap_(bitmap) {
    if (bitmap == nullptr || width < 0 || height < 0) return;
    AndroidBitmapInfo info;
    if (AndroidBitmap_getInfo(env, bitmap, &info) != ANDROID_BITMAP_RESULT_SUCCESS) return;
    // The pixel pointer is handed on without a stride, so padded rows cannot be described to the
    // code that uses it. A bitmap 100 pixels wide must have a stride of exactly 400 bytes.
    if (info.format != ANDROID_BITMAP_FORMAT_RGBA_8888 ||
        static_cast<uint64_t>(info.stride) != static_cast<uint64_t>(info.width) * 4) {
      return;
    }
    // The two uses treat an empty size differently. A decode without an info object asks for 0 x 0
    // and still gets the pixels, while a comparison is refused, which keeps its later division by
    // the pixel count away from zero.
    const bool empty = width == 0 || height == 0;
    // A decode for 100 x 50 fits a 100 x 60 bitmap but not a 120 x 50 one, where the rows would
    // land at the wrong offsets. A packed source only needs enough pixels in total: 50 x 20 fits a
    // 100 x 10 bitmap, since both hold 1000.
    const bool fits = fit == Fit::kDecodeTarget
                          ? empty || (width == info.width && height <= info.height)
                          : !empty && static_cast<uint64_t>(width) * static_cast<uint64_t>(height) <=
                                          static_cast<uint64_t>(info.width) * info.height;
    if (!fits) return;
    void* pixels = nullptr;
    if (AndroidBitmap_lockPixels(env, bitmap, &pixels) != ANDROID_BITMAP_RESULT_SUCCESS) return;
    locked_ = true;
    pixels_ = static_cast<unsigned char*>(pixels);
  }
  // Unlocks only after a successful lock; the calls must pair up, and most rejections happen
  // before the lock is tried.
  ~LockedPixels() {
    if (locked_) AndroidBitmap_unlockPixels(env_, bitmap_);
  }
  LockedPixels(const LockedPixels&) = delete;
  LockedPixels& operator=(const LockedPixels&) = delete;

  unsigned char* get() const { return pixels_; }

 private:
  JNIEnv* env_;
  jobject bitmap_;
  bool locked_ = false;
  unsigned char* pixels_ = nullptr;
};

// ---- Running decodes ----

// One decode in progress, on the calling thread's stack.
struct RunningDecode {
  // The block's address serves as the key of the entry. It is unique while the decode runs because
  // the block lives in the stack frame of decode_into.
  decInfo* block = nullptr;    // borrowed: the call's parameter block
  jlong previous = 0;          // the handle field before the decode
  // Set by finalizeRegionDecoderHandle and read by ~PublishedDecode, both with the mutex held.
  bool release_kept = false;   // a release arrived while it ran
  RunningDecode* next = nullptr;
};

// A function-local static is built on first use, and the language makes that safe when several
// threads arrive at once.
std::mutex& running_mutex() {
  static std::mutex m;
  return m;
}
// Returns the head by reference so that callers can relink it. The reference may be used only with
// running_mutex() held.
RunningDecode*& running_list() {
  static RunningDecode* head = nullptr;
  return head;
}

// The caller holds the mutex and must keep it while using the result, because the entry sits on
// another thread's stack and vanishes once that decode ends. Handle 0 finds nothing, since a
// listed block has a real address. A kept decoder's handle finds nothing either, as only block
// addresses are compared.
RunningDecode* find_running_locked(jlong handle) {
  for (RunningDecode* r = running_list(); r != nullptr; r = r->next) {
    if (handle_value(r->block) == handle) return r;
  }
  return nullptr;
}

// finalizeHandle takes its handle from a parameter block, so an otherwise zeroed one carries it
// there.
void release_kept_decoder(jlong handle) {
  decInfo block{};
  block.handle = handle_pointer(handle);
  finalizeHandle(&block);
}

// Publishes a decode in the info object's handle field for the time it
// runs; in region mode the block takes the kept decoder from the field.
class PublishedDecode {
 public:
  // Reading the field, taking over the kept decoder and overwriting the field form one step under
  // the mutex. A release on another thread thus comes either before it, and the decode finds the
  // field already cleared, or after it, and finds the entry listed. The lock ends with the
  // constructor and is not held during the decode, otherwise a cancel could not get in until there
  // was nothing left to cancel.
  PublishedDecode(JavaFields* info, decInfo* block, bool region) : info_(info) {
    if (info == nullptr) return;
    entry_.block = block;
    std::lock_guard<std::mutex> lock(running_mutex());
    entry_.previous = info->get_long("handle");
    if (region) block->handle = handle_pointer(entry_.previous);
    info->set_long("handle", handle_value(block));
    entry_.next = running_list();
    running_list() = &entry_;
    published_ = true;
  }
  // Runs before the block is destroyed, and waits for the mutex if a cancel is just writing to
  // that block. Once the entry is unlinked, no other thread can reach the block through the list.
  ~PublishedDecode() {
    if (!published_) return;
    std::lock_guard<std::mutex> lock(running_mutex());
    // Walking the links rather than the entries lets the same assignment remove the head or a
    // middle entry. Decodes on different threads end in any order, so this entry need not be the
    // head.
    for (RunningDecode** p = &running_list(); *p != nullptr; p = &(*p)->next) {
      if (*p == &entry_) {
        *p = entry_.next;
        break;
      }
    }
    // Suppose the field holds K, decode A publishes itself, then decode B does so on the same
    // object: A.previous is K and B.previous is A's address. If A ends first, the field shows B,
    // so B.previous is changed to K and B later restores K. If B ends first, the field goes back
    // to A's address, and A then restores K.
    const jlong restored = entry_.release_kept ? 0 : entry_.previous;
    if (info_->get_long("handle") == handle_value(entry_.block)) {
      info_->set_long("handle", restored);
    } else {
      // A later decode of the same object published itself over this one:
      // it hands back this decode's earlier value instead.
      for (RunningDecode* r = running_list(); r != nullptr; r = r->next) {
        if (r->previous == handle_value(entry_.block)) r->previous = restored;
      }
    }
    // Comes after the field was rewritten and while the mutex is still held, so no thread can pick
    // the old handle out of the field once the decoder is gone.
    if (entry_.release_kept) release_kept_decoder(entry_.previous);
  }
  PublishedDecode(const PublishedDecode&) = delete;
  PublishedDecode& operator=(const PublishedDecode&) = delete;

 private:
  JavaFields* info_;  // borrowed
  RunningDecode entry_;
  bool published_ = false;
};

// ---- Parse and decode ----

void write_parse_results(JNIEnv* env, JavaFields& info, const decInfo& block, jdoubleArray black,
                         jdoubleArray white) {
  // Called only after a parse with a non-negative result and with the array lengths already
  // checked.
  info.set_int("width", block.width);
  info.set_int("height", block.height);
  info.set_int("FileBlackLevelRepeatRows", block.FileBlackLevelRepeatRows);
  info.set_int("FileBlackLevelRepeatCols", block.FileBlackLevelRepeatCols);
  info.set_int("SamplesPerPixel", block.SamplesPerPixel);
  {
    // Ordered with the release and cancel that read the field.
    std::lock_guard<std::mutex> lock(running_mutex());
    // Overwrites whatever the field held. The block starts zeroed, so a parse that leaves no
    // decoder in it stores 0.
    info.set_long("handle", handle_value(block.handle));
  }
  info.set_int("mCropOriginX", block.cropOriginX);
  info.set_int("mCropOriginY", block.cropOriginY);
  info.set_int("mCropWidth", block.cropSizeWidth);
  info.set_int("mCropHeight", block.cropSizeHeight);
  // The levels found in the file go out through the same kind of arrays that read_decode_inputs
  // later takes in as user levels, so Java can pass them back changed or unchanged.
  env->SetDoubleArrayRegion(black, 0, kBlackLevels, &block.FileBlackLevel[0][0][0]);
  env->SetDoubleArrayRegion(white, 0, kWhiteLevels, block.FileWhiteLevel);
}

// Parses with `call(block, region)`; fields and levels are written when the
// result is not negative.
template <typename Call>
jint parse_into(JNIEnv* env, jdoubleArray black, jdoubleArray white, jobject info_object, bool allow_region,
                Call&& call) {
  // Without an info object the parse still runs and only its result code is returned; the level
  // arrays are not touched then, so their lengths are not checked. With one, short arrays are
  // refused before any parsing, so that no result has to be dropped afterwards.
  JavaFields info(env, info_object);
  if (info.usable() && !level_arrays_usable(env, black, white)) return kBadArgument;
  // Region mode needs both the caller's permission and the Java flag; the path variant passes
  // false and so ignores the flag.
  const bool region = allow_region && info.usable() && info.get_bool("bRegionDecoder");
  decInfo block{};
  const jint result = call(&block, region);
  // A negative result leaves the Java object and both arrays as they were.
  if (result >= 0 && info.usable()) write_parse_results(env, info, block, black, white);
  return result;
}

// Reads the decode inputs of the info object into the block; false when
// the level arrays are too short.
bool read_decode_inputs(JNIEnv* env, JavaFields& info, jdoubleArray black, jdoubleArray white, decInfo* block,
                        bool* region) {
  *region = false;
  // A missing info object is not an error: the block stays zeroed, region mode stays off, and the
  // size 0 x 0 fits any RGBA_8888 bitmap with packed rows.
  if (!info.usable()) return true;
  if (!level_arrays_usable(env, black, white)) return false;
  // The size comes from Java, normally as the parse stored it, and decode_into checks the bitmap
  // against these same values. They must therefore be read before the pixels are locked.
  block->width = info.get_int("width");
  block->height = info.get_int("height");
  block->UserBlackLevelRepeatRows = info.get_int("UserBlackLevelRepeatRows");
  block->UserBlackLevelRepeatCols = info.get_int("UserBlackLevelRepeatCols");
  block->SamplesPerPixel = info.get_int("SamplesPerPixel");
  block->UseInfo = info.get_int("UseInfo");
  env->GetDoubleArrayRegion(black, 0, kBlackLevels, &block->UserBlackLevel[0][0][0]);
  env->GetDoubleArrayRegion(white, 0, kWhiteLevels, block->UserWhiteLevel);
  block->rd_t = info.get_int("rd_t");
  block->rd_b = info.get_int("rd_b");
  block->rd_l = info.get_int("rd_l");
  block->rd_r = info.get_int("rd_r");
  *region = info.get_bool("bRegionDecoder");
  block->count_nr = info.get_int("count_nr");
  return true;
}

// Decodes with `call(pixels, block, region)` into the bitmap.
template <typename Call>
jint decode_into(JNIEnv* env, jobject bitmap, jdoubleArray black, jdoubleArray white, jobject info_object,
                 Call&& call) {
  // Declaration order matters here, because destruction runs backwards: the decode is withdrawn
  // first, then the bitmap is unlocked, then the block and the class reference behind `info` go
  // away. ~PublishedDecode uses both the block and `info`, so `published` has to stay declared
  // after them.
  JavaFields info(env, info_object);
  decInfo block{};
  bool region = false;
  if (!read_decode_inputs(env, info, black, white, &block, &region)) return kBadArgument;
  LockedPixels pixels(env, bitmap, block.width, block.height, LockedPixels::Fit::kDecodeTarget);
  if (pixels.get() == nullptr) return kNoBitmap;
  // Published only after the argument and bitmap checks have passed, so a refused call never
  // changes the handle field. Without a usable info object nothing is published, and the decode
  // cannot be cancelled or released from Java.
  PublishedDecode published(info.usable() ? &info : nullptr, &block, region);
  return call(pixels.get(), &block, region);
}

// ---- Previews ----

jint write_preview_size(JNIEnv* env, jobject info_object, jint result, unsigned width, unsigned height) {
  // On a negative result the fields keep their values; the result code passes through unchanged
  // either way.
  if (result >= 0) {
    JavaFields info(env, info_object);
    if (info.usable()) {
      info.set_int("width", static_cast<jint>(width));
      info.set_int("height", static_cast<jint>(height));
    }
  }
  return result;
}

// Yields 0 x 0 for a missing object. Negative fields are passed on as they are and then refused by
// LockedPixels, which is why the callers may cast to unsigned afterwards.
void read_preview_size(JNIEnv* env, jobject info_object, jint* width, jint* height) {
  JavaFields info(env, info_object);
  *width = info.usable() ? info.get_int("width") : 0;
  *height = info.usable() ? info.get_int("height") : 0;
}

// ---- Metadata records ----

template <typename T>
T* new_record() {
  // No constructor runs, so T must be a plain record for which all-zero bytes are a valid empty
  // state. The caller checks for null and frees the record with ZORVIKIVO_OsFree, not with delete.
  auto* r = static_cast<T*>(ZORVIKIVO_OsMalloc(sizeof(T)));
  if (r != nullptr) std::memset(r, 0, sizeof(T));
  return r;
}

// The 32-bit pattern is read as signed before widening: 0xFFFFFFFF arrives in Java as -1, not as
// 4294967295, and 5 stays 5.
jlong sign_extended(uint32_t v) { return static_cast<jlong>(static_cast<int32_t>(v)); }

}  // namespace

void copyMetadataInfo(JNIEnv* env, jclass, jobject metadata, const CPZorviDngMetadata* record) {
  if (metadata == nullptr || record == nullptr) return;
  JavaFields m(env, metadata);
  if (!m.usable()) return;
  m.set_bool("mHasBaseOrientation", record->HasBaseOrientation != 0);
  m.set_long("mBaseOrientation", sign_extended(record->BaseOrientation));
  m.set_bool("mIsMakerNoteSafe", record->IsMakerNoteSafe != 0);
  m.set_int("mImageWidth", record->ImageWidth);
  m.set_int("mImageHeight", record->ImageHeight);
  m.set_int("mCropOriginX", record->CropOriginX);
  m.set_int("mCropOriginY", record->CropOriginY);
  m.set_int("mCropWidth", record->CropWidth);
  m.set_int("mCropHeight", record->CropHeight);
  m.set_long("mMakerNoteSize", sign_extended(record->MakerNoteSize));
  // A size without data counts as zero for the copy, although mMakerNoteSize above still receives
  // the recorded size.
  const uint32_t note_size = record->MakerNote != nullptr ? record->MakerNoteSize : 0;
  // A Java array length is a signed 32-bit value, so a larger note cannot be represented, and its
  // field is then left alone. A note of size 0 gives an empty array rather than null.
  if (note_size <= INT32_MAX) {
    jbyteArray note = env->NewByteArray(static_cast<jsize>(note_size));
    if (note == nullptr) {
      if (env->ExceptionCheck()) env->ExceptionClear();
    } else if (note_size != 0) {
      env->SetByteArrayRegion(note, 0, static_cast<jsize>(note_size),
                              reinterpret_cast<const jbyte*>(record->MakerNote));
    }
    // After a failed allocation `note` is null, and set_object leaves the field unchanged.
    m.set_object("mMakerNote", "[B", note);
  }
  m.write_bytes("mEmbeddedXMPDigest", record->EmbeddedXMPDigest, sizeof record->EmbeddedXMPDigest);
  m.set_bool("mXMPinSidecar", record->XMPinSidecar != 0);
  m.set_bool("mXMPisNewer", record->XMPisNewer != 0);
  m.set_text("mSourceMIME", record->SourceMIME, sizeof record->SourceMIME);
}

void copyExifInfo(JNIEnv* env, jclass, jobject exif, const CPZorviDngExif* record) {
  if (exif == nullptr || record == nullptr) return;
  JavaFields e(env, exif);
  if (!e.usable()) return;
// Each macro ties a record member to the Java field of the same name with an "m" in front, and the
// list in dng_exif_fields.h picks the macro by the kind of the member. A field added to that list
// is copied without a change here, but is skipped silently if the Java class lacks it.
#define ZV_COPY_TEXT(name) e.set_text("m" #name, record->name, sizeof record->name);
#define ZV_COPY_NUMBER(name) e.set_long("m" #name, sign_extended(record->name));
#define ZV_COPY_BYTES(name) e.write_bytes("m" #name, record->name, sizeof record->name);
#define ZV_COPY_FLAG(name) e.set_bool("m" #name, record->name != 0);
  ZV_DNG_EXIF_FIELDS(ZV_COPY_TEXT, ZV_COPY_NUMBER, ZV_COPY_BYTES, ZV_COPY_FLAG)
#undef ZV_COPY_TEXT
#undef ZV_COPY_NUMBER
#undef ZV_COPY_BYTES
#undef ZV_COPY_FLAG
}

// Frees the two buffers a record owns but not the record, which parseMetadataJNI keeps on its
// stack. Pointer and size are cleared together, so a second call finds nothing to free.
int freeCPZorviDngMetadata(CPZorviDngMetadata* record) {
  if (record == nullptr) return 0;
  if (record->MakerNoteSize != 0 || record->MakerNote != nullptr) {
    ZORVIKIVO_OsFree(record->MakerNote);
    record->MakerNote = nullptr;
    record->MakerNoteSize = 0;
  }
  if (record->IPTCBlockSize != 0 || record->IPTCBlock != nullptr) {
    ZORVIKIVO_OsFree(record->IPTCBlock);
    record->IPTCBlock = nullptr;
    record->IPTCBlockSize = 0;
  }
  return 0;
}

}  // namespace zv::jni

using zv::dng::CPZorviDngExif;
using zv::dng::CPZorviDngMetadata;
using zv::dng::decInfo;
using zv::jni::InputBytes;
using zv::jni::JavaPath;
using zv::jni::decode_into;
using zv::jni::parse_into;

extern "C" {

// The bytes stay acquired until the method returns, which covers the whole call made through the
// lambda.
ZV_API jint Java_com_zorvisoft_images_ZorviDngBitmap_parseDNGImageBufferJNI(JNIEnv* env, jclass, jbyteArray data,
                                                                           jint length, jdoubleArray black,
                                                                           jdoubleArray white, jobject info) {
  InputBytes in(env, data, length);
  if (!in.ok()) return zv::jni::kBadArgument;
  return parse_into(env, black, white, info, true, [&](decInfo* block, bool region) {
    return region ? parseDNGImageBuffer_for_RD(in.data(), in.length(), block)
                  : parseDNGImageBuffer(in.data(), in.length(), block);
  });
}

// A path parse uses the plain entry point even if bRegionDecoder is set.
ZV_API jint Java_com_zorvisoft_images_ZorviDngBitmap_parseDNGImageJNI(JNIEnv* env, jclass, jstring path,
                                                                     jdoubleArray black, jdoubleArray white,
                                                                     jobject info) {
  JavaPath p(env, path);
  return parse_into(env, black, white, info, false,
                    [&](decInfo* block, bool) { return parseDNGImage(p.get(), block); });
}

ZV_API jint Java_com_zorvisoft_images_ZorviDngBitmap_DecodeDNGImageBufferJNI(JNIEnv* env, jclass, jbyteArray data,
                                                                            jobject bitmap, jint length,
                                                                            jdoubleArray black, jdoubleArray white,
                                                                            jobject info) {
  InputBytes in(env, data, length);
  if (!in.ok()) return zv::jni::kBadArgument;
  return decode_into(env, bitmap, black, white, info, [&](unsigned char* pixels, decInfo* block, bool region) {
    return region ? decodeDNGImageBuffer_for_RD(in.data(), in.length(), pixels, block)
                  : decodeDNGImageBuffer(in.data(), in.length(), pixels, block);
  });
}

// There is a single entry point for paths, so the lambda ignores the region flag. decode_into
// still acts on it by placing the kept decoder in block->handle.
ZV_API jint Java_com_zorvisoft_images_ZorviDngBitmap_DecodeDNGImageJNI(JNIEnv* env, jclass, jstring path,
                                                                      jobject bitmap, jdoubleArray black,
                                                                      jdoubleArray white, jobject info) {
  JavaPath p(env, path);
  return decode_into(env, bitmap, black, white, info, [&](unsigned char* pixels, decInfo* block, bool) {
    return decodeDNGImage(p.get(), pixels, block);
  });
}

// Returns -1 when there is no object or its handle is 0, and 0 otherwise. A result of 0 does not
// prove that something was stopped, since a handle may also belong to a kept decoder with no
// decode running.
ZV_API jint Java_com_zorvisoft_images_ZorviDngBitmap_cancelDecodingDNGImageBufferJNI(JNIEnv* env, jclass,
                                                                                    jobject info_object) {
  zv::jni::JavaFields info(env, info_object);
  if (!info.usable()) return -1;
  const bool region = info.get_bool("bRegionDecoder");
  std::lock_guard<std::mutex> lock(zv::jni::running_mutex());
  // Has to be read under the mutex and looked up before it is released; in between, the decode
  // could end and its block disappear.
  const jlong handle = info.get_long("handle");
  if (handle == 0) return -1;
  if (zv::jni::RunningDecode* running = zv::jni::find_running_locked(handle)) {
    // The running decode polls its block's flag, in region mode too.
    __atomic_store_n(&running->block->cancelFlag, 1, __ATOMIC_RELAXED);
  } else if (region) {
    // No decode is listed under this handle, so in region mode it is taken for a kept decoder and
    // passed on in a temporary block.
    decInfo block{};
    block.handle = zv::jni::handle_pointer(handle);
    cancelDecoding_for_RD(&block);  // ignores a handle that is no kept decoder
  }
  return 0;
}

ZV_API jint Java_com_zorvisoft_images_ZorviDngBitmap_finalizeRegionDecoderHandle(JNIEnv* env, jclass,
                                                                                jobject info_object) {
  zv::jni::JavaFields info(env, info_object);
  if (!info.usable()) {
    decInfo block{};
    return finalizeHandle(&block);
  }
  // Held across the release itself, so that a region decode cannot start in between and take over
  // a decoder that is being freed.
  std::lock_guard<std::mutex> lock(zv::jni::running_mutex());
  const jlong handle = info.get_long("handle");
  // With a decode running, the field holds the address of its block and not the kept decoder, so
  // there is nothing to free yet and the request is left with the entry.
  if (zv::jni::RunningDecode* running = zv::jni::find_running_locked(handle)) {
    running->release_kept = true;  // released when that decode ends
    return 0;
  }
  decInfo block{};
  block.handle = zv::jni::handle_pointer(handle);
  finalizeHandle(&block);  // ignores a handle that is no kept decoder
  // The field is cleared only if finalizeHandle has reset the block's handle, which marks it as
  // released. Clearing it avoids a second release or a later decode with a dead handle.
  if (handle != 0 && block.handle == nullptr) info.set_long("handle", 0);
  return 0;
}

ZV_API jint Java_com_zorvisoft_images_ZorviDngBitmap_parseDNGPreviewImageBufferJNI(JNIEnv* env, jclass,
                                                                                  jbyteArray data, jint length,
                                                                                  jobject info) {
  InputBytes in(env, data, length);
  if (!in.ok()) return zv::jni::kBadArgument;
  unsigned width = 0, height = 0;
  const jint result = parseDNGPreviewImageBuffer(in.data(), in.length(), &width, &height);
  return zv::jni::write_preview_size(env, info, result, width, height);
}

ZV_API jint Java_com_zorvisoft_images_ZorviDngBitmap_parseDNGPreviewFileJNI(JNIEnv* env, jclass, jstring path,
                                                                           jobject info) {
  // A null path returns 0 without parsing and leaves the width and height fields untouched, so 0
  // alone does not tell Java that a size was stored.
  if (path == nullptr) return 0;
  JavaPath p(env, path);
  unsigned width = 0, height = 0;
  const jint result = parseDNGPreviewImageBuffer_FileName(p.get(), &width, &height);
  return zv::jni::write_preview_size(env, info, result, width, height);
}

ZV_API jint Java_com_zorvisoft_images_ZorviDngBitmap_DecodeDNGPreviewImageBufferJNI(JNIEnv* env, jclass,
                                                                                   jbyteArray data, jobject bitmap,
                                                                                   jint length, jobject info) {
  InputBytes in(env, data, length);
  if (!in.ok()) return zv::jni::kBadArgument;
  jint width = 0, height = 0;
  // The size to decode comes from the info object, so a preview parse normally has to fill it
  // first.
  zv::jni::read_preview_size(env, info, &width, &height);
  zv::jni::LockedPixels pixels(env, bitmap, width, height, zv::jni::LockedPixels::Fit::kDecodeTarget);
  if (pixels.get() == nullptr) return zv::jni::kNoBitmap;
  return decodeDNGPreviewImageBuffer(in.data(), in.length(), pixels.get(), static_cast<unsigned>(width),
                                     static_cast<unsigned>(height));
}

ZV_API jint Java_com_zorvisoft_images_ZorviDngBitmap_DecodeDNGPreviewFileJNI(JNIEnv* env, jclass, jstring path,
                                                                            jobject bitmap, jobject info) {
  jint width = 0, height = 0;
  zv::jni::read_preview_size(env, info, &width, &height);
  // Tested before the bitmap, so a null path gives 0 even when the bitmap is unusable.
  if (path == nullptr) return 0;
  JavaPath p(env, path);
  zv::jni::LockedPixels pixels(env, bitmap, width, height, zv::jni::LockedPixels::Fit::kDecodeTarget);
  if (pixels.get() == nullptr) return zv::jni::kNoBitmap;
  return decodeDNGPreviewImageBuffer_FileName(p.get(), pixels.get(), static_cast<unsigned>(width),
                                              static_cast<unsigned>(height));
}

ZV_API jint Java_com_zorvisoft_images_ZorviDngBitmap_parseMetadataJNI(JNIEnv* env, jclass, jbyteArray data,
                                                                     jint length, jobject metadata, jobject exif,
                                                                     jobject exif2) {
  InputBytes in(env, data, length);
  if (!in.ok()) return zv::jni::kBadArgument;
  CPZorviDngMetadata record;
  // Zeroing makes the buffer pointers null, so the clean-up below is valid even if parseMetadata
  // was never called or stopped early.
  std::memset(&record, 0, sizeof record);
  // Both records are allocated even when Java passes only one Exif object or none, because the
  // entry point is given both.
  auto* first = zv::jni::new_record<CPZorviDngExif>();
  auto* second = zv::jni::new_record<CPZorviDngExif>();
  jint result = zv::dng::kDngErrUnknown;
  if (first != nullptr && second != nullptr) {
    result = parseMetadata(in.data(), in.length(), &record, first, second);
    if (result >= 0) {
      // The maker note is copied into a Java array here, so this has to happen before the record's
      // buffers are freed.
      zv::jni::copyMetadataInfo(env, nullptr, metadata, &record);
      if (exif != nullptr) zv::jni::copyExifInfo(env, nullptr, exif, first);
      if (exif2 != nullptr) zv::jni::copyExifInfo(env, nullptr, exif2, second);
    }
  }
  // Reached on success and failure alike, so buffers attached before a failed parse ended are
  // freed too.
  zv::jni::freeCPZorviDngMetadata(&record);
  ZORVIKIVO_OsFree(first);
  ZORVIKIVO_OsFree(second);
  return result;
}

ZV_API jint Java_com_zorvisoft_images_ZorviDngBitmap_parseExifInfoJNI(JNIEnv* env, jclass, jbyteArray data,
                                                                     jint length, jobject exif) {
  InputBytes in(env, data, length);
  if (!in.ok()) return zv::jni::kBadArgument;
  auto* record = zv::jni::new_record<CPZorviDngExif>();
  if (record == nullptr) return zv::dng::kDngErrUnknown;
  const jint result = parseExifInfo(in.data(), in.length(), record);
  if (result >= 0) zv::jni::copyExifInfo(env, nullptr, exif, record);
  ZORVIKIVO_OsFree(record);
  return result;
}

ZV_API jint Java_com_zorvisoft_images_ZorviDngBitmap_parseXMPBufferJNI(JNIEnv* env, jclass, jbyteArray data,
                                                                      jint length, jlongArray xmpOffset,
                                                                      jintArray xmpLength, jobject exif) {
  InputBytes in(env, data, length);
  // Both arrays carry one value in and one value out, so each needs at least one element; checking
  // this first lets the four region copies below run without range errors.
  if (!in.ok() || !zv::jni::holds(env, xmpOffset, 1) || !zv::jni::holds(env, xmpLength, 1)) {
    return zv::jni::kBadArgument;
  }
  auto* record = zv::jni::new_record<CPZorviDngExif>();
  if (record == nullptr) return zv::dng::kDngErrUnknown;
  jlong offset_in = 0;
  jint length_in = 0;
  env->GetLongArrayRegion(xmpOffset, 0, 1, &offset_in);
  env->GetIntArrayRegion(xmpLength, 0, 1, &length_in);
  // Separate variables with the types the entry point takes by address; they are converted back to
  // JNI types before being stored.
  long long offset = offset_in;
  int count = length_in;
  const jint result = parseXMPBuffer(in.data(), in.length(), &offset, &count, record);
  if (result >= 0) zv::jni::copyExifInfo(env, nullptr, exif, record);
  ZORVIKIVO_OsFree(record);
  const jlong offset_out = static_cast<jlong>(offset);
  const jint length_out = count;
  // Written back even after a negative result, so Java sees whatever the entry point left in the
  // two values.
  env->SetLongArrayRegion(xmpOffset, 0, 1, &offset_out);
  env->SetIntArrayRegion(xmpLength, 0, 1, &length_out);
  return result;
}

ZV_API jfloat Java_com_zorvisoft_images_ZorviDngBitmap_Psnr(JNIEnv* env, jclass, jobject a, jobject b, jint width,
                                                          jint height) {
  using zv::jni::LockedPixels;
  // Returns 0 if either bitmap cannot be used. The largest possible difference, all black against
  // all white, also gives 0, so the two cases look the same to the caller.
  LockedPixels pa(env, a, width, height, LockedPixels::Fit::kPackedSource);
  if (pa.get() == nullptr) return 0.0f;
  LockedPixels pb(env, b, width, height, LockedPixels::Fit::kPackedSource);
  if (pb.get() == nullptr) return 0.0f;
  const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
  const unsigned char* x = pa.get();
  const unsigned char* y = pb.get();
  double sum = 0.0;
  // Steps over whole pixels as one run across row ends, which works because LockedPixels accepts
  // only packed rows. The inner loop stops at 3, so alpha does not count.
  for (size_t i = 0; i < count * 4; i += 4) {
    for (size_t c = 0; c < 3; ++c) {
      const int d = static_cast<int>(x[i + c]) - static_cast<int>(y[i + c]);
      sum += static_cast<double>(d * d);
    }
  }
  const double mse = sum / (static_cast<double>(count) * 3.0);
  // Equal colours would divide by zero below, so they get a fixed value of 100.
  if (mse == 0.0) return 100.0f;
  // 65025 is 255 squared, the peak channel value. If every channel differs by 5, mse is 25, the
  // ratio is 2601 and the result is about 34.15 dB.
  return static_cast<float>(10.0 * std::log10(65025.0 / mse));
}

}  // extern "C"
