/*
 * Runs a whole-image decode around a decoder that the caller supplies: the input becomes a decode
 * record, the record is probed for type and size, and the caller's step fills the output, which is
 * then turned upright. The step may free the record, so everything needed from it is read
 * beforehand. Once a record exists, success and failure share one exit that reports the sizes and
 * frees what the step left behind. The helpers for teardown, Exif reading and rotation serve that
 * path but can also be called alone.
 */
#include "jpeg/encoder/one_call.h"

#include "frame/os_wrappers.h"
#include "frame/whole_file.h"
#include "platform/android_log.h"
#include "zorvi/kivoj_engine.h"
#include "zorvi/kivoj_exif.h"
#include "zorvi/zorvi_transform.h"
#include "zorvi/zorvikivo.h"
#include "zorvi/zorvikivo_probe.h"

namespace zv::encoder {
namespace {

void log_site(const char* tag, const char* name, int line) {
  if (line != 0) ZV_LOGI(tag, "[%s:%d]\n", name, line);
}

}  // namespace

int32_t whole_decode(const DecodeSites& sites, const char* tag, const DecodeSource& source,
                     const DecodeRequest& request, const DecodeStep& step) {
  const bool from_file = source.path != nullptr;
  if (request.out == nullptr || (!from_file && (source.buffer == nullptr || source.size < 1))) {
    log_site(tag, sites.name, sites.null_argument);
    return 0;
  }
  // The floor of 1 also keeps a request of 0 from dividing by zero below.
  const int32_t sample = request.sample_size < 2 ? 1 : request.sample_size;
  const auto format = static_cast<uint32_t>(request.format);

  uint8_t* file_buffer = nullptr;  // owned: the whole file when read into memory
  DecInfo* dec = nullptr;
  if (!from_file) {
    dec = ZORVIKIVO_CreateDecInfo(ZORVIKIVO_IO_MEMORY, const_cast<void*>(source.buffer),
                                  source.size, format, 0);
  } else {
    const int32_t size = zv::frame::measure_file(source.path, ANDROID_LOG_INFO, tag);
    if (size < 1) {
      log_site(tag, sites.name, sites.after_file_size);
      return 0;
    }
    if (size >= zv::frame::kWholeFileLimit) {
      dec = ZORVIKIVO_CreateDecInfo(ZORVIKIVO_IO_PATH, const_cast<char*>(source.path), 0, format,
                                    0);
    } else {
      switch (zv::frame::read_whole_file(source.path, size, &file_buffer)) {
        case zv::frame::ReadResult::kOk:
          break;
        case zv::frame::ReadResult::kNoMemory:
          log_site(tag, sites.name, sites.no_file_buffer);
          return 0;
        default:
          log_site(tag, sites.name, sites.reopen_failed);
          return 0;
      }
      dec = ZORVIKIVO_CreateDecInfo(ZORVIKIVO_IO_MEMORY, file_buffer, size, format, 0);
    }
  }
  if (dec == nullptr) {
    log_site(tag, sites.name, sites.no_record);
    ZORVIKIVO_OsFree(file_buffer);
    return 0;
  }

  // A probe that finds nothing leaves the sizes at 0 and the decode fails.
  ImageInfo info{};
  const int32_t type = ZORVIKIVO_Parser(dec, &info);
  // Integer division drops the remainder: a width of 1023 at sample size 2 becomes 511.
  int32_t width = static_cast<int32_t>(info.width) / sample;
  int32_t height = static_cast<int32_t>(info.height) / sample;
  // Read before the step runs, because the step may release the record and set dec to null.
  const int32_t orientation = request.upright ? exif_orientation(dec) : 0;

  const int32_t result =
      step.run(step.context, type, &dec, &file_buffer, request.out, width, height, sample);
  if (result != 0) {
    turn_upright(orientation, static_cast<uint8_t*>(request.out), request.format, &width,
                 &height);
  } else {
    log_site(tag, sites.name, sites.failed);
  }
  if (request.width != nullptr) *request.width = width;
  if (request.height != nullptr) *request.height = height;
  // The step receives the addresses of dec and file_buffer so that it can null what it has freed;
  // whatever is still set is freed here, the record before the bytes it was created over.
  destroy_record(dec);
  ZORVIKIVO_OsFree(file_buffer);
  return result;
}

void destroy_record(DecInfo* dec) {
  if (dec == nullptr) return;
  // The JPEG state is reached through the record, so it has to go while the record still exists.
  KIVOJ_DestroyJpegInfo(dec);
  ZORVIKIVO_DestroyDecInfo(dec);
}

JpegEncParam packed_record(const uint8_t* pixels, int32_t width, int32_t height,
                           int32_t format) {
  JpegEncParam param{};
  param.width = static_cast<uint32_t>(width);
  param.height = height;
  param.packed_input = const_cast<uint8_t*>(pixels);
  param.color_format = static_cast<uint32_t>(format);
  return param;
}

int32_t exif_orientation(DecInfo* dec) {
  ExifInfo* exif = KIVOJ_CreatExifInfo(dec);
  if (exif == nullptr) return 0;
  const auto orientation = static_cast<int32_t>(exif->orientation);
  KIVOJ_DestroyExifInfo(exif);
  return orientation;
}

void turn_upright(int32_t orientation, uint8_t* pixels, int32_t format, int32_t* width,
                  int32_t* height) {
  int32_t degrees = 0;
  switch (orientation) {
    case 3: degrees = 180; break;
    case 6: degrees = 90; break;
    case 8: degrees = 270; break;
    default: return;
  }
  // Only a successful quarter turn swaps the sizes: orientation 6 makes 640 x 480 into 480 x 640,
  // while orientation 3 or a failed rotation leaves them alone.
  if (zorvi_rotate(pixels, *width, *height, format, degrees) != 0 && degrees != 180) {
    const int32_t w = *width;
    *width = *height;
    *height = w;
  }
}

}  // namespace zv::encoder
