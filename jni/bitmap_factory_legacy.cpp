// The bitmap factory's older methods: JPEG-only image information, the
// handle and Exif methods that the "native" ones superseded, the embedded
// JPEG of raw files, and the PSNR comparison of two bitmaps with its result
// file; and the wall clock the measurements use.
#include <sys/time.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "frame/dec_info.h"
#include "jni/bitmap_factory_common.h"
#include "jni/bitmap_factory_decode.h"
#include "jni/bitmap_factory_handles.h"
#include "platform/android_log.h"
#include "platform/jnigraphics.h"
#include "zorvi/zorvi_android.h"
#include "zorvi/zorvi_bitmap_factory.h"
#include "zorvi/zorvikivo_probe.h"

namespace zv::jni::factory {
namespace {

using F = OptionField;
using M = Missing;

constexpr LookupStep kLegacyInfoSteps[] = {
    {F::kWidth, M::kCapital},
    {F::kHeight, M::kIgnored},
    {F::kOutMimeType, M::kLower},
};

constexpr char kNotJpegBuffer[] = "Buffered input isn't a jpeg file";
constexpr char kNotJpegFile[] = "File : %s isn't a jpeg file";
constexpr char kResultFile[] = "/sdcard/testresult/ConformanceTestResult.txt";
// Host builds: the result file tests name instead.
constexpr char kCompareResultEnv[] = "ZORVI_COMPARE_RESULT";

// The result file of CompareJPEG; host builds may name another one.
const char* result_file() {
#if !defined(__ANDROID__)
  const char* path = std::getenv(kCompareResultEnv);
  if (path != nullptr && path[0] != '\0') return path;
#endif
  return kResultFile;
}

// The input of an older method, bytes at an offset or a path, over a record
// made without format or options and probed as a JPEG.
class JpegInput {
 public:
  JpegInput(JNIEnv* env, jbyteArray data, jint offset, jint length, jstring path, bool log_range)
      : bytes_(env, data), path_(env, path), from_path_(path != nullptr) {
    MakeResult made = MakeResult::kNoRecord;
    if (from_path_) {
      if (!path_.ok() || getFileSize(path_.c_str()) < 1) return;
      made = make_record_over_path(path_.c_str(), 0, 0, record_.get());
    } else {
      const uint8_t* at = bytes_.range(offset, length);
      if (at == nullptr) {
        if (log_range) {
          ZV_LOGE(kTag, "illegal array range - offset : %d, length : %d", offset, length);
        }
        return;
      }
      made = make_record_over_bytes(at, length, 0, 0, record_.get());
    }
    if (made != MakeResult::kOk) ZV_LOGE(kTag, "CreateDecInfo Error");
  }

  DecInfo* record() const { return record_.dec(); }

  // Probes the record: false (the input's "isn't a jpeg file" logged) for
  // no record or another type.
  bool probe(Probe* p) const {
    if (record() == nullptr) return false;
    probe_record(record(), p);
    if (p->type == ZORVIKIVO_IMAGE_JPEG) return true;
    if (from_path_) {
      ZV_LOGE(kTag, kNotJpegFile, path_.c_str());
    } else {
      ZV_LOGE(kTag, kNotJpegBuffer);
    }
    return false;
  }

 private:
  ByteArrayElements bytes_;
  PathChars path_;
  bool from_path_;
  ScopedRecord record_;
};

// JPEG-only image information over a record made for the call.
jint legacy_info(JNIEnv* env, jbyteArray data, jint offset, jint length, jstring path_string,
                 jobject options) {
  if ((data == nullptr && path_string == nullptr) || options == nullptr) return 0;
  jclass options_class = find_options_class(env);
  if (options_class == nullptr) return 0;
  const bool instance = env->IsInstanceOf(options, options_class) == JNI_TRUE;
  OptionFields f;
  bool found = false;
  if (!instance) {
    ZV_LOGE(kTag, "Illegal option object");
  } else {
    found = look_up(env, options_class, kLegacyInfoSteps, &f);
  }
  env->DeleteLocalRef(options_class);
  if (!found) return 0;

  JpegInput input(env, data, offset, length, path_string, true);
  Probe p;
  if (!input.probe(&p)) return 0;
  if (p.width == 0 || p.height == 0) {
    ZV_LOGE(kTag, "Parsing Error");
    return 0;
  }
  set_int(env, options, f.width, p.width);
  set_int(env, options, f.height, p.height);
  set_mime_type(env, options, f.out_mime_type, ZORVIKIVO_IMAGE_JPEG);
  return 1;
}

// The embedded JPEG of a raw file: its offset and length go to out[0] and
// out[1] when the probe finds one.
jint krw_offset(JNIEnv* env, jbyteArray data, jint offset, jint length, jstring path_string,
                jintArray out) {
  if ((data == nullptr && path_string == nullptr) || out == nullptr) return 0;
  if (env->GetArrayLength(out) < 2) return 0;
  JpegInput input(env, data, offset, length, path_string, false);
  Probe p;
  if (!input.probe(&p)) return 0;
  const bool sized = p.width != 0 && p.height != 0;
  if (path_string == nullptr && !sized) {
    ZV_LOGE(kTag, "Parsing Error");
    return 0;
  }
  int32_t a = 0;
  int32_t b = 0;
  const jint r = ZORVIKIVO_GetJpegOffset(input.record(), &a, &b);
  if (path_string != nullptr && !sized) ZV_LOGE(kTag, "Parsing Error");
  if (r != 0) {
    const jint found[2] = {a, b};
    env->SetIntArrayRegion(out, 0, 2, found);
  }
  return r;
}

}  // namespace
}  // namespace zv::jni::factory

using namespace zv::jni::factory;  // NOLINT(build/namespaces)

extern "C" {

ZV_API double gettime(void) {
  struct timeval now {};
  if (gettimeofday(&now, nullptr) != 0) return 0;
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_usec) / 1000000.0;
}

ZV_API jint JNICALL Java_com_zorvisoft_images_ZorviBitmapFactory_GetImageInfoFromBuffer(
    JNIEnv* env, jclass, jbyteArray data, jint offset, jint length, jobject options) {
  if (data == nullptr) return 0;
  return legacy_info(env, data, offset, length, nullptr, options);
}

ZV_API jint JNICALL Java_com_zorvisoft_images_ZorviBitmapFactory_GetImageInfoFromFile(
    JNIEnv* env, jclass, jstring path, jobject options) {
  if (path == nullptr) return 0;
  return legacy_info(env, nullptr, 0, 0, path, options);
}

// The older handle makers store the handle in the option class's long field,
// as the newer ones do.
ZV_API jint JNICALL Java_com_zorvisoft_images_ZorviBitmapFactory_CreateDecodeInfoFromBuffer(
    JNIEnv* env, jclass clazz, jbyteArray data, jint offset, jint size, jobject options) {
  return Java_com_zorvisoft_images_ZorviBitmapFactory_nativeCreateDecBufferInfo(
      env, clazz, data, offset, size, options);
}

ZV_API jint JNICALL Java_com_zorvisoft_images_ZorviBitmapFactory_CreateDecodeInfoFromFile(
    JNIEnv* env, jclass clazz, jstring path, jobject options, jint readWhole) {
  return Java_com_zorvisoft_images_ZorviBitmapFactory_nativeCreateDecFileInfo(env, clazz, path,
                                                                              options, readWhole);
}

ZV_API jint JNICALL Java_com_zorvisoft_images_ZorviBitmapFactory_GetExifData(
    JNIEnv* env, jclass clazz, jstring path, jint decodeHandle, jobject options) {
  const jlong handle = widen_int_handle(decodeHandle);
  // A handle that cannot travel in an int on this build is refused, not
  // taken for "no handle".
  if (decodeHandle != 0 && handle == 0) return 0;
  return Java_com_zorvisoft_images_ZorviBitmapFactory_nativeGetExifData(env, clazz, path, handle,
                                                                        options);
}

ZV_API jint JNICALL Java_com_zorvisoft_images_ZorviBitmapFactory_GetJpegOffsetFromKRWBuffer(
    JNIEnv* env, jclass, jbyteArray data, jint offset, jint length, jintArray out) {
  if (data == nullptr) return 0;
  return krw_offset(env, data, offset, length, nullptr, out);
}

ZV_API jint JNICALL Java_com_zorvisoft_images_ZorviBitmapFactory_GetJpegOffsetFromKRWFile(
    JNIEnv* env, jclass, jstring path, jintArray out) {
  if (path == nullptr) return 0;
  return krw_offset(env, nullptr, 0, 0, path, out);
}

ZV_API jdouble JNICALL Java_com_zorvisoft_images_ZorviBitmapFactory_CompareJPEG(
    JNIEnv* env, jclass, jobject first, jobject second, jstring name, jint count, jint quality,
    jlong time1, jlong time2, jlong time3, jint write) {
  if (first == nullptr || second == nullptr) return -1.0;
  PathChars label(env, name);
  LockedPixels a(env, first);
  if (a.result() != 0) {
    ZV_LOGE(kTag, "DecodeJPEGFromFile : AndroidBitmap_lockPixels(), pixels1 failed ! error=%d",
            a.result());
    return -1.0;
  }
  LockedPixels b(env, second);
  if (b.result() != 0) {
    ZV_LOGE(kTag, "DecodeJPEGFromFile : AndroidBitmap_lockPixels(), pixels2 failed ! error=%d",
            b.result());
    return -1.0;
  }
  // Only bytes both bitmaps hold are compared.
  AndroidBitmapInfo ia{};
  AndroidBitmapInfo ib{};
  if (count < 0 || AndroidBitmap_getInfo(env, first, &ia) != 0 ||
      AndroidBitmap_getInfo(env, second, &ib) != 0 ||
      static_cast<uint64_t>(count) > uint64_t{ia.stride} * ia.height ||
      static_cast<uint64_t>(count) > uint64_t{ib.stride} * ib.height) {
    return -1.0;
  }
  FILE* results = nullptr;
  if (write == 1) {
    results = std::fopen(result_file(), "a");
    if (results == nullptr) {
      ZV_LOGE(kTag, "resWriter Error!");
      return -1.0;
    }
    std::fprintf(results, "%s\t", label.ok() ? label.c_str() : "");
  }
  double sum = 0;
  const uint8_t* p = a.pixels();
  const uint8_t* q = b.pixels();
  for (jint i = 0; i < count; ++i) {
    const double d = static_cast<double>(p[i]) - static_cast<double>(q[i]);
    sum += d * d;
  }
  const double mse = sum / count;
  const double psnr = 20.0 * std::log10(255.0 / std::sqrt(mse));
  if (results != nullptr) {
    // The times are printed as their low 32 bits.
    const auto low = [](jlong v) { return static_cast<long>(static_cast<int32_t>(v)); };
    if (quality == 101) {
      std::fprintf(results, "Decode Speed : %ldms\tSKIA Speed : %ldms\tPSNR : %lf\n", low(time1),
                   low(time2), psnr);
    } else {
      std::fprintf(results,
                   "Encode Speed : %ld ms\tEncode Quality : %d\tOrigin File Size : %ld Bytes\t",
                   low(time1), static_cast<int>(quality), low(time2));
      std::fprintf(results, "Encode File Size : %ld Bytes\tPSNR : %lf\n", low(time3), psnr);
    }
    std::fclose(results);
  }
  return psnr;
}

}  // extern "C"
