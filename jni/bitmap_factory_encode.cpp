// The encoding methods of com.zorvisoft.images.ZorviBitmapFactory: a locked
// Bitmap (RGBA 8888 or RGB 565) or raw pixel bytes become a JPEG in a Java
// byte array or a file, optionally resized first (RGBA resizers for the byte
// array, an NV21 copy for the file), with the Exif record of mExifHandle and
// the inOptimizeCoding flag of the option object.
#include <cstdint>
#include <limits>

#include "frame/os_wrappers.h"
#include "jni/bitmap_factory_common.h"
#include "jpeg/encoder/one_call.h"
#include "platform/android_log.h"
#include "platform/jnigraphics.h"
#include "zorvi/zorvi_bitmap_factory.h"
#include "zorvi/zorvi_rgba_convert.h"
#include "zorvi/zorvi_transform.h"
#include "zorvi/zorvi_yuv_resize.h"
#include "zorvi/zorvikivo_encode.h"

namespace zv::jni::factory {
namespace {

constexpr char kNoBitmapOrPath[] = "fail to load bitmap or filename";
constexpr char kBadOptions[] = "Illegal option object";
constexpr char kBadOptionsLower[] = "illegal option object";
constexpr char kResizeBufferFailed[] = "[%s:%d] - fail resize buff malloc : %d";
constexpr char kCscBufferFailed[] = "[%s:%d] - fail csc buff malloc : %d";
constexpr char kResizeByteArrayName[] =
    "Java_com_zorvisoft_images_ZorviBitmapFactory_nativeResizeEncodeByteArray";
constexpr char kResizeFileName[] =
    "Java_com_zorvisoft_images_ZorviBitmapFactory_nativeResizeEncodeFile";

constexpr int32_t kFormatNv21 = 18;
// Largest side the encoder takes.
constexpr int32_t kMaxEncodeSide = 49999;
// Bounds of the block the memory encoder starts from.
constexpr int32_t kMinEncodeBuffer = 2048;
constexpr int32_t kMaxStartBuffer = 4 << 20;

// Resize methods of the resize-encode calls; any other number is bilinear.
enum ResizeMethod : int32_t { kBilinear = 0, kBilinearHalving = 1, kArea = 2, kLanczos = 3 };

// A locked bitmap as the encoder reads it: packed rows of width x bpp bytes.
struct BitmapImage {
  int32_t width = 0;
  int32_t height = 0;
  int32_t format = 0;       // colour format code: 7 or 0
  size_t bytes = 0;         // bytes the lock gives access to (stride x height)
  uint8_t* pixels = nullptr;  // borrowed from the lock
};

// Colour format of a bitmap, false for one the encoder does not take.
bool image_of(const AndroidBitmapInfo& info, BitmapImage* image) {
  uint32_t bpp = 0;
  if (info.format == ANDROID_BITMAP_FORMAT_RGBA_8888) {
    image->format = kFormatRgba8888;
    bpp = 4;
  } else if (info.format == ANDROID_BITMAP_FORMAT_RGB_565) {
    image->format = kFormatRgb565;
    bpp = 2;
  } else {
    return false;
  }
  const uint64_t row = static_cast<uint64_t>(info.width) * bpp;
  const uint64_t bytes = static_cast<uint64_t>(info.stride) * info.height;
  // Rows are read width x bpp apart: a shorter stride would read past the end.
  if (info.width < 1 || info.height < 1 || info.stride < row ||
      info.width > static_cast<uint32_t>(std::numeric_limits<int32_t>::max()) ||
      info.height > static_cast<uint32_t>(std::numeric_limits<int32_t>::max()) ||
      bytes > static_cast<uint64_t>(PTRDIFF_MAX)) {
    return false;
  }
  image->width = static_cast<int32_t>(info.width);
  image->height = static_cast<int32_t>(info.height);
  image->bytes = static_cast<size_t>(bytes);
  return true;
}

// Reads the bitmap's info, locks it and runs body(image) while it is locked;
// the bitmap is unlocked on every exit. 0 when the bitmap cannot be read.
template <typename Body>
jint with_locked_bitmap(JNIEnv* env, jobject bitmap, Body body) {
  AndroidBitmapInfo info{};
  const int info_result = AndroidBitmap_getInfo(env, bitmap, &info);
  if (info_result != 0) {
    ZV_LOGE(kTag, "fail to get android bitmap info=%d", info_result);
    return 0;
  }
  BitmapImage image;
  if (!image_of(info, &image)) return 0;
  LockedPixels lock(env, bitmap);
  if (lock.result() != 0) {
    ZV_LOGE(kTag, "AndroidBitmap_lockPixels() failed ! error=%d", lock.result());
    return 0;
  }
  image.pixels = lock.pixels();
  return body(image);
}

// What an option object may add to an encode.
enum class ColourOption { kIgnored, kRead };
enum class OptimizeOption { kIgnored, kRead };

// Applies the option object (null: nothing) to the parameter record: the
// Exif record of mExifHandle, optimised Huffman coding from inOptimizeCoding
// and, when asked, the colour format from inPreferredConfig. Missing fields
// are skipped. False for an object of another class (logged with
// `bad_object`) or an mExifHandle that is not a live Exif record.
bool apply_options(JNIEnv* env, jobject options, const char* bad_object, OptimizeOption optimize,
                   ColourOption colour, JpegEncParam* param) {
  if (options == nullptr) return true;
  jclass options_class = nullptr;
  if (!is_option_object(env, options, &options_class)) {
    ZV_LOGE(kTag, "%s", bad_object);
    return false;
  }
  bool ok = true;
  if (jfieldID id = find_field(env, options_class, "mExifHandle", "J"); id != nullptr) {
    const jlong handle = get_long(env, options, id);
    // Only records this factory handed out are read: a stale or made-up
    // value would be a wild pointer.
    ExifInfo* exif = live_exif(handle);
    if (handle != 0 && exif == nullptr) {
      ZV_LOGE(kTag, "illegal exif handle");
      ok = false;
    }
    param->exif_info = exif;
  }
  if (optimize == OptimizeOption::kRead) {
    if (jfieldID id = find_field(env, options_class, "inOptimizeCoding", "I"); id != nullptr) {
      param->optimize_huffman = get_int(env, options, id);
    }
  }
  if (colour == ColourOption::kRead) {
    if (jfieldID id = find_field(env, options_class, "inPreferredConfig", "I"); id != nullptr) {
      param->color_format = static_cast<uint32_t>(get_int(env, options, id));
    }
  }
  env->DeleteLocalRef(options_class);
  return ok;
}

// The parameter record of a locked bitmap with the option object applied
// (Exif record, optimised coding); false when the options refuse.
bool bitmap_param(JNIEnv* env, const BitmapImage& image, jobject options, JpegEncParam* param) {
  *param = zv::encoder::packed_record(image.pixels, image.width, image.height, image.format);
  return apply_options(env, options, kBadOptions, OptimizeOption::kRead, ColourOption::kIgnored,
                       param);
}

// A ZORVIKIVO_OsMalloc block freed with its scope.
class Block {
 public:
  Block() = default;
  ~Block() { reset(); }
  Block(const Block&) = delete;
  Block& operator=(const Block&) = delete;

  bool allocate(size_t bytes) {
    reset();
    data_ = static_cast<uint8_t*>(ZORVIKIVO_OsMalloc(bytes));
    return data_ != nullptr;
  }
  uint8_t* get() const { return data_; }
  uint8_t** slot() { return &data_; }
  void reset() {
    ZORVIKIVO_OsFree(data_);
    data_ = nullptr;
  }

 private:
  uint8_t* data_ = nullptr;
};

// Byte count for a log line's %d: saturated at INT32_MAX.
int32_t loggable(uint64_t bytes) {
  return bytes > static_cast<uint64_t>(std::numeric_limits<int32_t>::max())
             ? std::numeric_limits<int32_t>::max()
             : static_cast<int32_t>(bytes);
}

// Bytes of a packed NV21 image: the luma plane and the interleaved chroma
// rows of (width + 1) & ~1 bytes.
uint64_t nv21_bytes(int32_t width, int32_t height) {
  const uint64_t w = static_cast<uint64_t>(width);
  const uint64_t h = static_cast<uint64_t>(height);
  return w * h + ((w + 1) & ~uint64_t{1}) * ((h + 1) / 2);
}

// A new block of `bytes` (a 64-bit count that must fit memory), zeroed.
bool allocate_zeroed(uint64_t bytes, Block* block) {
  if (bytes == 0 || bytes > static_cast<uint64_t>(PTRDIFF_MAX)) return false;
  if (!block->allocate(static_cast<size_t>(bytes))) return false;
  ZORVIKIVO_OsMemset(block->get(), 0, static_cast<size_t>(bytes));
  return true;
}

bool resize_side_ok(jint side) { return side >= 1 && side <= kMaxEncodeSide; }

// The resize calls' first checks: a bitmap and a target, and new sides the
// encoder takes.
bool resize_request_ok(jobject source, jobject target, jint width, jint height) {
  if (source == nullptr || target == nullptr) {
    ZV_LOGE(kTag, kNoBitmapOrPath);
    return false;
  }
  if (!resize_side_ok(width) || !resize_side_ok(height)) {
    ZV_LOGE(kTag, "resize width : %d, height : %d", width, height);
    return false;
  }
  return true;
}

// Encodes into a block of this call and copies the JPEG into `out`: the
// JPEG's length, or 0 when the encode fails or the JPEG does not fit the
// array (nothing is written then).
jint encode_to_array(JNIEnv* env, JpegEncParam* param, jbyteArray out, jint quality) {
  const jsize capacity = env->GetArrayLength(out);
  // The JPEG has to fit the array: start from its size, within bounds (the
  // encoder grows the block when it must).
  Block jpeg;
  int32_t size = capacity < kMinEncodeBuffer  ? kMinEncodeBuffer
                 : capacity > kMaxStartBuffer ? kMaxStartBuffer
                                              : capacity;
  if (!jpeg.allocate(static_cast<size_t>(size))) return 0;
  if (ZORVIKIVO_EncodeJpegToBuffer(param, jpeg.slot(), &size, quality) != 1) return 0;
  if (size < 1 || size > capacity) {
    ZV_LOGE(kTag, "jpeg size %d is larger than the output array : %d", size, capacity);
    return 0;
  }
  env->SetByteArrayRegion(out, 0, size, reinterpret_cast<const jbyte*>(jpeg.get()));
  if (env->ExceptionCheck()) {
    env->ExceptionClear();
    return 0;
  }
  return size;
}

// Resizes packed RGBA pixels by the byte array's method table.
void resize_rgba(const BitmapImage& image, uint8_t* resized, int32_t width, int32_t height,
                 jint method) {
  switch (method) {
    case kBilinearHalving:
      zv_bilinear_ex(image.pixels, resized, image.width, image.height, width, height,
                     image.format, nullptr);
      break;
    case kArea:
      zorvi_resize_rgba8888(image.pixels, resized, image.width, image.height, width, height);
      break;
    case kLanczos:
      zorvi_resize_lanczos(image.pixels, resized, image.width, image.height, width, height, 4);
      break;
    default:
      zv_bilinear(image.pixels, resized, image.width, image.height, width, height, image.format,
                  nullptr);
      break;
  }
}

// Resizes a packed NV21 image by the file's method table.
void resize_nv21(const uint8_t* nv21, uint8_t* resized, int32_t sw, int32_t sh, int32_t width,
                 int32_t height, jint method) {
  switch (method) {
    case kBilinearHalving:
      zv_bilinear_ex(nv21, resized, sw, sh, width, height, kFormatNv21, nullptr);
      break;
    case kArea:
      zorvi_resize_nv21(nv21, resized, sw, sh, width, height);
      break;
    case kLanczos: {
      zorvi_resize_lanczos(nv21, resized, sw, sh, width, height, 1);
      const size_t source_luma = static_cast<size_t>(sw) * static_cast<size_t>(sh);
      const size_t luma = static_cast<size_t>(width) * static_cast<size_t>(height);
      // Chroma pairs: two bytes per pixel at half size.
      zorvi_resize_lanczos(nv21 + source_luma, resized + luma, (sw + 1) / 2, (sh + 1) / 2,
                           (width + 1) / 2, (height + 1) / 2, 2);
      break;
    }
    default:
      zv_bilinear(nv21, resized, sw, sh, width, height, kFormatNv21, nullptr);
      break;
  }
}

// The resizers read 4-byte RGBA pixels only.
bool resizable(const BitmapImage& image) {
  if (image.format == kFormatRgba8888) return true;
  ZV_LOGE(kTag, "resize needs an RGBA 8888 bitmap : format %d", image.format);
  return false;
}

jint encode_byte_array(JNIEnv* env, jobject source, jbyteArray out, jint quality,
                       jobject options) {
  if (source == nullptr || out == nullptr) {
    ZV_LOGE(kTag, kNoBitmapOrPath);
    return 0;
  }
  return with_locked_bitmap(env, source, [&](const BitmapImage& image) -> jint {
    JpegEncParam param;
    if (!bitmap_param(env, image, options, &param)) return 0;
    return encode_to_array(env, &param, out, quality);
  });
}

jint resize_encode_byte_array(JNIEnv* env, jobject source, jbyteArray out, jint width,
                              jint height, jint method, jint quality, jobject options) {
  if (!resize_request_ok(source, out, width, height)) return 0;
  return with_locked_bitmap(env, source, [&](const BitmapImage& image) -> jint {
    JpegEncParam param;
    if (!bitmap_param(env, image, options, &param)) return 0;
    if (width == image.width && height == image.height) {
      return encode_to_array(env, &param, out, quality);
    }
    if (!resizable(image)) return 0;
    const uint64_t bytes = static_cast<uint64_t>(width) * static_cast<uint64_t>(height) * 4;
    Block resized;
    if (!allocate_zeroed(bytes, &resized)) {
      ZV_LOGE(kTag, kResizeBufferFailed, kResizeByteArrayName, 276, loggable(bytes));
      return 0;
    }
    resize_rgba(image, resized.get(), width, height, method);
    param.width = static_cast<uint32_t>(width);
    param.height = height;
    param.packed_input = resized.get();
    return encode_to_array(env, &param, out, quality);
  });
}

jint encode_file(JNIEnv* env, jobject source, jstring path, jint quality, jobject options) {
  if (source == nullptr || path == nullptr) {
    ZV_LOGE(kTag, kNoBitmapOrPath);
    return 0;
  }
  PathChars chars(env, path);
  if (!chars.ok()) return 0;
  return with_locked_bitmap(env, source, [&](const BitmapImage& image) -> jint {
    JpegEncParam param;
    if (!bitmap_param(env, image, options, &param)) return 0;
    return ZORVIKIVO_EncodeJpegToFile(&param, chars.c_str(), quality);
  });
}

jint resize_encode_file(JNIEnv* env, jobject source, jstring path, jint sw, jint sh, jint width,
                        jint height, jint method, jint quality, jobject options) {
  if (!resize_request_ok(source, path, width, height)) return 0;
  PathChars chars(env, path);
  if (!chars.ok()) return 0;
  return with_locked_bitmap(env, source, [&](const BitmapImage& image) -> jint {
    JpegEncParam param;
    if (!bitmap_param(env, image, options, &param)) return 0;
    if (sw == width && sh == height) {
      return ZORVIKIVO_EncodeJpegToFile(&param, chars.c_str(), quality);
    }
    if (!resizable(image)) return 0;
    // The caller's source size is converted from the bitmap's pixels: it
    // must not name more of them than the bitmap holds.
    if (sw < 1 || sh < 1 ||
        static_cast<uint64_t>(sw) * static_cast<uint64_t>(sh) * 4 > image.bytes) {
      ZV_LOGE(kTag, "source size %d x %d is larger than the bitmap %d x %d", sw, sh, image.width,
              image.height);
      return 0;
    }
    const uint64_t source_bytes = nv21_bytes(sw, sh);
    Block nv21;
    if (!allocate_zeroed(source_bytes, &nv21)) {
      ZV_LOGE(kTag, kCscBufferFailed, kResizeFileName, 637, loggable(source_bytes));
      return 0;
    }
    rgba8888_to_cbcr21(sw, sh, image.pixels, nv21.get());
    const uint64_t bytes = nv21_bytes(width, height);
    Block resized;
    if (!allocate_zeroed(bytes, &resized)) {
      ZV_LOGE(kTag, kResizeBufferFailed, kResizeFileName, 650, loggable(bytes));
      return 0;
    }
    resize_nv21(nv21.get(), resized.get(), sw, sh, width, height, method);
    nv21.reset();
    param.width = static_cast<uint32_t>(width);
    param.height = height;
    param.packed_input = resized.get();
    param.color_format = kFormatNv21;
    return ZORVIKIVO_EncodeJpegToFile(&param, chars.c_str(), quality);
  });
}

jint encode_file_from_byte(JNIEnv* env, jbyteArray pixels, jstring path, jint width, jint height,
                           jint quality, jobject options) {
  if (pixels == nullptr || path == nullptr) {
    ZV_LOGE(kTag, "fail to load data or filename");
    return 0;
  }
  PathChars chars(env, path);
  if (!chars.ok()) return 0;
  ByteArrayElements elements(env, pixels);
  if (!elements.ok()) return 0;
  JpegEncParam param = zv::encoder::packed_record(elements.data(), width, height, kFormatRgba8888);
  if (!apply_options(env, options, kBadOptionsLower, OptimizeOption::kIgnored,
                     ColourOption::kRead, &param)) {
    return 0;
  }
  // The array has to hold the whole image in its colour format.
  size_t needed = 0;
  const int32_t format = static_cast<int32_t>(param.color_format);
  if (!output_bytes(format, width, height, &needed) ||
      needed > static_cast<size_t>(elements.length())) {
    ZV_LOGE(kTag, "pixel array of %d bytes is short for %d x %d in format %d", elements.length(),
            width, height, format);
    return 0;
  }
  return ZORVIKIVO_EncodeJpegToFile(&param, chars.c_str(), quality);
}

}  // namespace
}  // namespace zv::jni::factory

namespace factory = zv::jni::factory;

extern "C" {

ZV_API jint JNICALL Java_com_zorvisoft_images_ZorviBitmapFactory_nativeEncodeByteArray(
    JNIEnv* env, jclass, jobject source, jbyteArray out, jint, jint quality, jobject options) {
  return factory::encode_byte_array(env, source, out, quality, options);
}

ZV_API jint JNICALL Java_com_zorvisoft_images_ZorviBitmapFactory_nativeResizeEncodeByteArray(
    JNIEnv* env, jclass, jobject source, jbyteArray out, jint, jint newWidth, jint newHeight,
    jint method, jint quality, jobject options) {
  return factory::resize_encode_byte_array(env, source, out, newWidth, newHeight, method, quality,
                                           options);
}

ZV_API jint JNICALL Java_com_zorvisoft_images_ZorviBitmapFactory_nativeEncodeFile(JNIEnv* env,
    jclass, jobject source, jstring path, jint, jint, jint quality, jobject options) {
  return factory::encode_file(env, source, path, quality, options);
}

ZV_API jint JNICALL Java_com_zorvisoft_images_ZorviBitmapFactory_nativeResizeEncodeFile(
    JNIEnv* env, jclass, jobject source, jstring path, jint sourceWidth, jint sourceHeight,
    jint newWidth, jint newHeight, jint method, jint quality, jobject options) {
  return factory::resize_encode_file(env, source, path, sourceWidth, sourceHeight, newWidth,
                                     newHeight, method, quality, options);
}

ZV_API jint JNICALL Java_com_zorvisoft_images_ZorviBitmapFactory_nativeEncodeFileFromByte(
    JNIEnv* env, jclass, jbyteArray pixels, jstring path, jint width, jint height, jint quality,
    jobject options) {
  return factory::encode_file_from_byte(env, pixels, path, width, height, quality, options);
}

}  // extern "C"
