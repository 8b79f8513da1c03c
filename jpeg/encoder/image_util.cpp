// Plain-named JPEG decode, Exif and encode jobs, turned or resized encodes,
// and the asynchronous encode queue.
#include "zorvi/zv_image_util.h"

#include <cstdint>
#include <cstring>

#include "frame/dec_info.h"
#include "frame/os_wrappers.h"
#include "jpeg/decoder/engine/marker_parser.h"
#include "jpeg/encoder/one_call.h"
#include "platform/android_log.h"
#include "zorvi/kivoj_engine.h"
#include "zorvi/zorvi_transform.h"
#include "zorvi/zorvi_yuv_resize.h"
#include "zorvi/zorvikivo.h"
#include "zorvi/zorvikivo_decode.h"
#include "zorvi/zorvikivo_encode.h"
#include "zorvi/zorvikivo_parallel.h"
#include "zorvi/zorvikivo_probe.h"

namespace {

// Wraps the JPEG engine in flat C calls that log, check their arguments, and then decode, read
// Exif, encode or queue. Encodes end in encode_to, directly or after turned_encode or
// scaled_encode has prepared a temporary image, and an Output says whether the result goes to a
// file or to the caller's buffer. The queue calls store their arguments in a heap EncodeTask,
// which a pool worker hands to encodeAsync; that runs the plain encode and frees the task. A pool
// starts with initTask and ends with waitTask.
constexpr char kTag[] = "ZV_IMAGE_UTIL";

// Lists the formats the plain and turned encodes accept. scaled_encode has its own, narrower list,
// and decodeJPEG repeats these six values, so a change here does not reach either of them.
bool encodable(int32_t format) {
  switch (format) {
    case 2: case 7: case 8: case 17: case 18: case 19: return true;
    default: return false;
  }
}

// A size above 0 means source is JPEG data in memory, and 0 means it is a path. A negative size
// would also be read as a path, so both callers refuse it first.
DecInfo* make_record(const void* source, int32_t size, int32_t format) {
  if (size > 0) {
    return ZORVIKIVO_CreateDecInfo(ZORVIKIVO_IO_MEMORY, const_cast<void*>(source), size,
                                   static_cast<uint32_t>(format), 0);
  }
  return ZORVIKIVO_CreateDecInfo(ZORVIKIVO_IO_PATH, const_cast<void*>(source), 0,
                                 static_cast<uint32_t>(format), 0);
}

JpegEncParam encode_record(const uint8_t* pixels, int32_t width, int32_t height,
                           int32_t format) {
  JpegEncParam param = zv::encoder::packed_record(pixels, width, height, format);
  // Format 17 is the one case where the second format differs from the first.
  param.second_format = format == 17 ? 3u : static_cast<uint32_t>(format);
  return param;
}

// Where an encode goes: a file when `path` is set, else the caller's buffer.
struct Output {
  const char* path;
  // Used only when path is null, and so is size.
  uint8_t** buffer;
  int32_t* size;
};

// The common last step of the encodes. It passes the engine's result through unchanged, so the
// turned and scaled encodes can free their temporary image and return it.
int32_t encode_to(const Output& out, const uint8_t* pixels, int32_t width, int32_t height,
                  int32_t format, int32_t quality) {
  JpegEncParam param = encode_record(pixels, width, height, format);
  return out.path != nullptr ? ZORVIKIVO_PEncodeJpegToFile(&param, out.path, quality)
                             : ZORVIKIVO_PEncodeJpegToBuffer(&param, out.buffer, out.size,
                                                             quality);
}

// Bytes of a packed width x height image the turned encodes copy; 0 for a
// size or format they do not take.
size_t packed_bytes(int32_t width, int32_t height, int32_t format) {
  // Comes before the casts, which would turn a negative side into a huge size_t.
  if (width < 1 || height < 1) return 0;
  // Widened first, so the products are not formed in int32_t.
  const auto w = static_cast<size_t>(width);
  const auto h = static_cast<size_t>(height);
  if (format == 7 || format == 8) return w * h * 4;
  // Luma plus two chroma planes of the rounded-up half sizes.
  return w * h + 2 * ((w + 1) / 2) * ((h + 1) / 2);
}

// Turns a private copy, because zorvi_rotate works in place and the caller's pixels are const. The
// copy is freed whether or not the turn succeeds, and only after the encode has returned.
int32_t turned_encode(const char* name, const Output& out, const uint8_t* pixels,
                      int32_t width, int32_t height, int32_t format, int32_t quality,
                      int32_t angle) {
  // Stands before the checks because angle 0 needs no copy, and so format 17 can still be encoded
  // with it.
  if (angle == 0) return encode_to(out, pixels, width, height, format, quality);
  // The turn takes quarter turns only, and no YUYV.
  if ((angle != 90 && angle != 180 && angle != 270) || format == 17 || pixels == nullptr) {
    ZV_LOGI(kTag, "ZJPEG %s - not support rotate : %d, type : %d", name, angle, format);
    return 0;
  }
  // Assumes rows without padding. The caller's image must hold at least this many bytes, since
  // that many are copied.
  const size_t bytes = packed_bytes(width, height, format);
  if (bytes == 0) return 0;
  auto* copy = static_cast<uint8_t*>(ZORVIKIVO_OsMalloc(bytes));
  if (copy == nullptr) {
    ZV_LOGI(kTag, "ZJPEG encodeJPEGToBuffer2 - allocte fail rotate buffer");
    return 0;
  }
  std::memcpy(copy, pixels, bytes);
  int32_t result = 0;
  if (zorvi_rotate(copy, width, height, format, angle) != 0) {
    // Quarter turns swap the sides: 640 x 480 turned by 90 or 270 is encoded as 480 x 640, while
    // 180 keeps 640 x 480.
    const bool quarter = angle != 180;
    result = encode_to(out, copy, quarter ? height : width, quarter ? width : height, format,
                       quality);
  } else {
    ZV_LOGI(kTag, "ZJPEG %s - rotate fail", name);
  }
  ZORVIKIVO_OsFree(copy);
  return result;
}

// Resizes into a temporary image and encodes that. The format is judged before the sizes, so an
// RGBA image is refused even when the target size equals the source size.
int32_t scaled_encode(const char* name, const Output& out, const uint8_t* pixels,
                      int32_t width, int32_t height, int32_t target_width,
                      int32_t target_height, int32_t format, int32_t quality) {
  switch (format) {
    case 2:
    case 18:
      break;
    case 7:
      ZV_LOGI(kTag, "ZJPEG %s - not support rgba8888 resize", name);
      return 0;
    case 8:
      ZV_LOGI(kTag, "ZJPEG %s - not support bgra8888 resize", name);
      return 0;
    case 17:
      ZV_LOGI(kTag, "ZJPEG %s - not support yuyv8888 resize", name);
      return 0;
    case 19:
      ZV_LOGI(kTag, "ZJPEG %s - not support nv12 resize", name);
      return 0;
    default:
      ZV_LOGI(kTag, "ZJPEG %s not support type : %d", name, format);
      return 0;
  }
  // Equal sizes need no temporary image. This path also skips the limits below and leaves the size
  // to the encoder.
  if (width == target_width && height == target_height) {
    return encode_to(out, pixels, width, height, format, quality);
  }
  // The resizers take sizes the encoder can take; the target block is sized
  // from them in 64 bits.
  if (pixels == nullptr || width < 1 || height < 1 || width > 49999 || height > 49999 ||
      target_width < 1 || target_height < 1 || target_width > 49999 ||
      target_height > 49999) {
    return 0;
  }
  const auto tw = static_cast<size_t>(target_width);
  const auto th = static_cast<size_t>(target_height);
  // Luma, then chroma rows of an even width: 5 x 3 gives 15 + 6 * 2 = 27 bytes. At the 49999 limit
  // the sum is 3749900001, too large for int32_t but still within 32 unsigned bits.
  const size_t bytes = tw * th + ((tw + 1) & ~static_cast<size_t>(1)) * ((th + 1) / 2);
  auto* resized = static_cast<uint8_t*>(ZORVIKIVO_OsMalloc(bytes));
  if (resized == nullptr) return 0;
  // One buffer size serves both layouts: for 5 x 3, two planes of 3 x 2 and one interleaved plane
  // of 6 x 2 both take 12 bytes.
  if (format == 2) {
    zorvi_resize_yuv420(pixels, resized, width, height, target_width, target_height);
  } else {
    zorvi_resize_nv21(pixels, resized, width, height, target_width, target_height);
  }
  const int32_t result =
      encode_to(out, resized, target_width, target_height, format, quality);
  ZORVIKIVO_OsFree(resized);
  return result;
}

// intro and refusal are used as printf formats, so intro must take one string and refusal one
// integer. The version is logged before the format is checked, so refused calls show up in the log
// too.
int32_t plain_encode(const char* intro, const char* refusal, const Output& out,
                     const uint8_t* pixels, int32_t width, int32_t height, int32_t format,
                     int32_t quality) {
  ZV_LOGI(kTag, intro, KIVOJ_GetVersion());
  if (!encodable(format)) {
    ZV_LOGI(kTag, refusal, format);
    return 0;
  }
  return encode_to(out, pixels, width, height, format, quality);
}

// Stores the job without copying the image: pixels stays the caller's and must remain valid until
// the task has run. Returns null when memory runs out.
EncodeTask* new_task(const uint8_t* pixels, int32_t width, int32_t height, int32_t format,
                     int32_t quality) {
  auto* task = static_cast<EncodeTask*>(ZORVIKIVO_OsMalloc(sizeof(EncodeTask)));
  if (task == nullptr) return nullptr;
  *task = EncodeTask{};
  // The block is raw heap memory, so the value-initialisation above matters: encodeAsync tells a
  // file task from a buffer task by whether path is null.
  task->pixels = pixels;
  task->format = format;
  task->width = width;
  task->height = height;
  task->quality = quality;
  return task;
}

// The task owns itself and its copy of the path; pixels, buffer and size belong to the caller and
// are left alone. The path goes first because its pointer is read from the task.
void free_task(EncodeTask* task) {
  ZORVIKIVO_OsFree(task->path);
  ZORVIKIVO_OsFree(task);
}

// Takes over the task whatever happens: once queued it belongs to encodeAsync, otherwise it is
// freed here. Callers must not touch it afterwards, since a worker may already have run and freed
// it.
int32_t queue_task(zv_threadpool* pool, EncodeTask* task) {
  if (task == nullptr) return kZvThreadpoolFailed;
  // A missing pool counts as a failed queueing, so it goes through the same clean-up below.
  const int32_t queued = pool != nullptr ? zv_threadpool_add_task(pool, encodeAsync, task, 0)
                                         : kZvThreadpoolFailed;
  // A task that is not queued stays ours.
  if (queued != kZvThreadpoolQueued) free_task(task);
  return queued;
}

}  // namespace

extern "C" {

// Decodes JPEG data, or the file at a path when size is 0, into out. The parser's answer gates the
// decode: a source it does not report as JPEG returns 0 with no decode attempted.
ZV_API int32_t decodeJPEG(const void* source, int32_t size, void* out, int32_t width,
                          int32_t height, int32_t format) {
  ZV_LOGI(kTag, "ZJPEG decodeJPEG - %s\n", KIVOJ_GetVersion());
  if (size < 0 || source == nullptr || out == nullptr) return 0;
  switch (format) {
    case 2: case 7: case 8: case 17: case 18: case 19: break;
    default:
      ZV_LOGI(kTag, "ZJPEG decodeJPEG not support type : %d", format);
      return 0;
  }
  DecInfo* dec = make_record(source, size, format);
  if (dec == nullptr) return 0;
  ImageInfo info{};
  int32_t result = 0;
  if (ZORVIKIVO_Parser(dec, &info) == ZORVIKIVO_IMAGE_JPEG) {
    result = ZORVIKIVO_PDecodeJPEG(dec, out, static_cast<uint32_t>(width),
                                   static_cast<uint32_t>(height), 1);
  }
  // Reached on success and on refusal alike, so the record does not outlive the call.
  zv::encoder::destroy_record(dec);
  return result;
}

// Returns a parsed record that the caller must pass to destroyExif. Once the record exists, the
// failure paths destroy it themselves and return null.
ZV_API DecInfo* getExif(const void* source, int32_t size) {
  ZV_LOGI(kTag, "ZJPEG getExif - %s", KIVOJ_GetVersion());
  if (source == nullptr || size < 0) return nullptr;
  // Format 7 takes four bytes per pixel, which the buffer size below relies on.
  DecInfo* dec = make_record(source, size, 7);
  if (dec == nullptr) return nullptr;
  ImageInfo info{};
  // Frames the decoder refuses size no buffer.
  if (ZORVIKIVO_Parser(dec, &info) != ZORVIKIVO_IMAGE_JPEG ||
      info.width > zv::jpeg::kMaxFrameSide || info.height > zv::jpeg::kMaxFrameSide) {
    zv::encoder::destroy_record(dec);
    return nullptr;
  }
  // The division drops the remainder: 4000 x 3003 gives 500 x 375, and so a buffer of 500 * 375 *
  // 4 = 750000 bytes.
  const uint32_t width = info.width / 8;
  const uint32_t height = info.height / 8;
  void* pixels = ZORVIKIVO_OsMalloc(static_cast<size_t>(width) * height * 4);
  if (pixels == nullptr) {
    zv::encoder::destroy_record(dec);
    return nullptr;
  }
  // One region decode of the whole picture at 1/8 scale reads the markers,
  // Exif included. The decoder takes no empty window: the region spans
  // every row.
  dec->region.flag = 1;
  dec->region.x = 0;
  dec->region.y = 0;
  dec->region.width = static_cast<int32_t>(width);
  dec->region.height = static_cast<int32_t>(height);
  const int32_t decoded = ZORVIKIVO_DecodeJPEG(dec, pixels, width, height);
  // The pixels were needed only to make the decoder run. Freeing them before the result is tested
  // covers both outcomes.
  ZORVIKIVO_OsFree(pixels);
  if (decoded != 1) {
    zv::encoder::destroy_record(dec);
    return nullptr;
  }
  return dec;
}

// Ends the ownership that getExif handed out, so the handle must not be used again. Returns 0 for
// null and 1 otherwise.
ZV_API int32_t destroyExif(DecInfo* handle) {
  if (handle == nullptr) return 0;
  zv::encoder::destroy_record(handle);
  return 1;
}

ZV_API int32_t encodeJPEGToFile(const uint8_t* pixels, int32_t width, int32_t height,
                                int32_t format, const char* path, int32_t quality) {
  return plain_encode("ZJPEG encodeJPEGToFile - %s\n", "ZJPEG encodeJPEGToFile not support type : %d\n",
                      {path, nullptr, nullptr}, pixels, width, height, format, quality);
}

ZV_API int32_t encodeJPEGToFileOpt(const uint8_t* pixels, int32_t width, int32_t height,
                                   int32_t format, const char* path, int32_t quality) {
  return plain_encode("ZJPEG encodeJPEGToFileOpt - %s", "ZJPEG encodeJPEGToFileOpt not support type : %d",
                      {path, nullptr, nullptr}, pixels, width, height, format, quality);
}

ZV_API int32_t encodeJPEGToBuffer(const uint8_t* pixels, int32_t width, int32_t height,
                                  int32_t format, uint8_t** buffer, int32_t* size,
                                  int32_t quality) {
  return plain_encode("ZJPEG encodeJPEGToBuffer - %s", "ZJPEG encodeJPEGToBuffer not support type : %d",
                      {nullptr, buffer, size}, pixels, width, height, format, quality);
}

ZV_API int32_t encodeJPEGToBufferOpt(const uint8_t* pixels, int32_t width, int32_t height,
                                     int32_t format, uint8_t** buffer, int32_t* size,
                                     int32_t quality) {
  // Logs here instead of through plain_encode, whose intro takes the version string alone. The
  // format check and the encode that follow are the same.
  ZV_LOGI(kTag,
          "ZJPEG encodeJPEGToBufferOpt - ver : %s, wdt : %d, hgt : %d, type : %d, quality : %d",
          KIVOJ_GetVersion(), width, height, format, quality);
  if (!encodable(format)) {
    ZV_LOGI(kTag, "ZJPEG encodeJPEGToBufferOpt not support type : %d", format);
    return 0;
  }
  return encode_to({nullptr, buffer, size}, pixels, width, height, format, quality);
}

ZV_API int32_t encodeJPEGToFile2(const uint8_t* pixels, int32_t width, int32_t height,
                                 int32_t format, const char* path, int32_t quality,
                                 int32_t angle) {
  ZV_LOGI(kTag, "ZJPEG encodeJPEGToFile - %s\n", KIVOJ_GetVersion());
  // Needed here because turned_encode does not check the format against the list itself. The angle
  // is judged there, so 45, for example, is refused after the format has passed.
  if (!encodable(format)) {
    ZV_LOGI(kTag, "ZJPEG encodeJPEGToFile not support type : %d\n", format);
    return 0;
  }
  return turned_encode("encodeJPEGToFile2", {path, nullptr, nullptr}, pixels, width, height,
                       format, quality, angle);
}

ZV_API int32_t encodeJPEGToBuffer2(const uint8_t* pixels, int32_t width, int32_t height,
                                   int32_t format, uint8_t** buffer, int32_t* size,
                                   int32_t quality, int32_t angle) {
  ZV_LOGI(kTag, "ZJPEG encodeJPEGToBuffer - %s", KIVOJ_GetVersion());
  if (!encodable(format)) {
    ZV_LOGI(kTag, "ZJPEG encodeJPEGToBuffer2 not support type : %d", format);
    return 0;
  }
  return turned_encode("encodeJPEGToBuffer2", {nullptr, buffer, size}, pixels, width, height,
                       format, quality, angle);
}

ZV_API int32_t encodeScaledJPEGToFile(const uint8_t* pixels, int32_t width, int32_t height,
                                      int32_t target_width, int32_t target_height,
                                      int32_t format, const char* path, int32_t quality) {
  ZV_LOGI(kTag, "ZJPEG encodeScaledJPEGToFile - %s", KIVOJ_GetVersion());
  // No encodable test comes before this, because the switch in scaled_encode refuses the formats
  // it cannot resize.
  return scaled_encode("encodeScaledJPEGToFile", {path, nullptr, nullptr}, pixels, width,
                       height, target_width, target_height, format, quality);
}

ZV_API int32_t encodeScaledJPEGToBuffer(const uint8_t* pixels, int32_t width, int32_t height,
                                        int32_t target_width, int32_t target_height,
                                        int32_t format, uint8_t** buffer, int32_t* size,
                                        int32_t quality) {
  ZV_LOGI(kTag, "ZJPEG encodeScaledJPEGToBuffer - %s", KIVOJ_GetVersion());
  return scaled_encode("encodeScaledJPEGToBuffer", {nullptr, buffer, size}, pixels, width,
                       height, target_width, target_height, format, quality);
}

// The async calls borrow the pool; it stays the caller's until it is passed to waitTask.
ZV_API zv_threadpool* initTask(int32_t workers) { return zv_threadpool_init(workers); }

// The result tells whether the job was queued, not whether it was encoded. pixels, buffer and size
// are kept as pointers, so what they point to must stay valid until the task has run.
ZV_API int32_t encodeJPEGToBufferAsync(const uint8_t* pixels, int32_t width, int32_t height,
                                       int32_t format, uint8_t** buffer, int32_t* size,
                                       int32_t quality, zv_threadpool* pool) {
  EncodeTask* task = new_task(pixels, width, height, format, quality);
  if (task != nullptr) {
    task->buffer = buffer;
    task->size = size;
  }
  return queue_task(pool, task);
}

ZV_API int32_t encodeJPEGToFileAsync(const uint8_t* pixels, int32_t width, int32_t height,
                                     int32_t format, const char* path, int32_t quality,
                                     zv_threadpool* pool) {
  // Refused here because a queued task without a path would be taken for a buffer task.
  if (path == nullptr) return kZvThreadpoolFailed;
  EncodeTask* task = new_task(pixels, width, height, format, quality);
  if (task == nullptr) return kZvThreadpoolFailed;
  // Counts the terminating zero, so a path of five characters copies 6 bytes. Thanks to the copy,
  // the caller may release its string as soon as this call returns.
  const size_t length = std::strlen(path) + 1;
  task->path = static_cast<char*>(ZORVIKIVO_OsMalloc(length));
  if (task->path == nullptr) {
    free_task(task);
    return kZvThreadpoolFailed;
  }
  std::memcpy(task->path, path, length);
  return queue_task(pool, task);
}

// Runs one task and frees it, complete or not, so it must get a task made by new_task, and get it
// once. The result of the encode is dropped, and the return value is 0 either way.
ZV_API uint32_t encodeAsync(void* argument) {
  auto* task = static_cast<EncodeTask*>(argument);
  if (task == nullptr) return 0;
  // A file task needs its path, a buffer task the caller's buffer pointer.
  const bool complete = task->pixels != nullptr && task->width >= 1 && task->height >= 1 &&
                        task->quality >= 1 &&
                        (task->path != nullptr || task->buffer != nullptr);
  if (complete) {
    // The path decides: a task that had both a path and a buffer would go to the file.
    if (task->path != nullptr) {
      encodeJPEGToFile(task->pixels, task->width, task->height, task->format, task->path,
                       task->quality);
    } else {
      encodeJPEGToBuffer(task->pixels, task->width, task->height, task->format, task->buffer,
                         task->size, task->quality);
    }
  }
  free_task(task);
  return 0;
}

ZV_API void waitTask(zv_threadpool* pool) {
  // The pool is given up here, so it must not take further tasks or be passed in a second time.
  if (pool != nullptr) zv_threadpool_free(pool, 1);
}

}  // extern "C"
