// The multi-format convenience API: file size, probes and whole decodes at a
// truncated sample size, optionally turned upright by the Exif orientation.
#include <cstdint>

#include "api/api_internal.h"
#include "api/image_dispatch.h"
#include "frame/dec_info.h"
#include "frame/os_wrappers.h"
#include "jpeg/encoder/one_call.h"
#include "platform/android_log.h"
#include "zorvi/zorvi_convenience.h"
#include "zorvi/zorvikivo_probe.h"

namespace {

constexpr char kTag[] = "ZORVI_STAT";

void log_site(const char* name, int line) {
  if (line != 0) ZV_LOGI(kTag, "[%s:%d]\n", name, line);
}

// ---- probes --------------------------------------------------------------------------

struct ProbeOut {
  int32_t* width;
  int32_t* height;
  int32_t* has_icc;      // null for the plain forms
  int32_t* progressive;  // may be null
};

int32_t probe(DecInfo* dec, const char* name, int line, const ProbeOut& out) {
  if (dec == nullptr) {
    log_site(name, line);
    return 0;
  }
  ImageInfo info{};
  const int32_t type = ZORVIKIVO_Parser(dec, &info);
  if (out.width != nullptr) *out.width = static_cast<int32_t>(info.width);
  if (out.height != nullptr) *out.height = static_cast<int32_t>(info.height);
  if (out.has_icc != nullptr) *out.has_icc = dec->has_icc;
  if (out.progressive != nullptr) *out.progressive = dec->header.progressive;
  zv::api::destroy_record(dec);
  return type;
}

DecInfo* memory_record(const void* buffer, int32_t offset, int32_t length) {
  // The caller's bytes must exist: a null buffer, an offset before it or an
  // empty input make no record.
  if (buffer == nullptr || offset < 0 || length < 1) return nullptr;
  auto* start = const_cast<uint8_t*>(static_cast<const uint8_t*>(buffer)) + offset;
  return ZORVIKIVO_CreateDecInfo(ZORVIKIVO_IO_MEMORY, start, length, 7, 0);
}

DecInfo* path_record(const char* path) {
  if (path == nullptr) return nullptr;
  return ZORVIKIVO_CreateDecInfo(ZORVIKIVO_IO_PATH, const_cast<char*>(path), 0, 7, 0);
}

// ---- decodes -------------------------------------------------------------------------

// Log sites of one decode function; 0 logs nothing.
struct Sites {
  const char* name;
  int null_argument;
  int after_file_size;
  int no_file_buffer;
  int reopen_failed;
  int no_record;
  int failed;
};

constexpr Sites kDecodeFile{"ZorviDecodeFile", 244, 0, 266, 0, 323, 372};
constexpr Sites kDecodeFileOpt{"ZorviDecodeFileOpt", 415, 426, 437, 445, 495, 590};
constexpr Sites kDecodeBuffer{"ZorviDecodeBuffer", 628, 0, 0, 0, 645, 691};
constexpr Sites kDecodeBufferOpt{"ZorviDecodeBufferOpt", 726, 0, 0, 0, 743, 834};

struct Input {
  bool from_file;
  const char* path;      // file input
  const void* buffer;    // memory input of `length` bytes
  int32_t length;
};

int32_t decode(const Sites& sites, const Input& in, void* out, int32_t format,
               int32_t sample_size, ZorviDecodeOptions* options) {
  const bool from_file = in.from_file;
  if (out == nullptr ||
      (from_file ? in.path == nullptr : (in.buffer == nullptr || in.length < 1))) {
    log_site(sites.name, sites.null_argument);
    return 0;
  }
  const int32_t sample = sample_size < 2 ? 1 : sample_size;

  uint8_t* file_buffer = nullptr;  // owned: the whole file, when read into memory
  DecInfo* dec = nullptr;
  if (!from_file) {
    dec = ZORVIKIVO_CreateDecInfo(ZORVIKIVO_IO_MEMORY, const_cast<void*>(in.buffer), in.length,
                                  format, 0);
  } else {
    const int32_t size = ZorviGetFileSize(in.path);
    if (size < 1) {
      log_site(sites.name, sites.after_file_size);
      return 0;
    }
    if (size >= zv::api::kWholeFileLimit) {
      dec = ZORVIKIVO_CreateDecInfo(ZORVIKIVO_IO_PATH, const_cast<char*>(in.path), 0, format, 0);
    } else {
      switch (zv::api::read_whole_file(in.path, size, &file_buffer)) {
        case zv::api::ReadResult::kOk:
          break;
        case zv::api::ReadResult::kNoMemory:
          log_site(sites.name, sites.no_file_buffer);
          return 0;
        default:
          log_site(sites.name, sites.reopen_failed);
          return 0;
      }
      dec = ZORVIKIVO_CreateDecInfo(ZORVIKIVO_IO_MEMORY, file_buffer, size, format, 0);
    }
  }
  if (dec == nullptr) {
    log_site(sites.name, sites.no_record);
    ZORVIKIVO_OsFree(file_buffer);
    return 0;
  }

  ImageInfo info{};
  const int32_t type = ZORVIKIVO_Parser(dec, &info);
  int32_t out_width = static_cast<int32_t>(info.width) / sample;
  int32_t out_height = static_cast<int32_t>(info.height) / sample;
  const int32_t orientation =
      options != nullptr && (options->flags & ZORVI_DECODE_EXIF_ORIENTATION) != 0
          ? zv::encoder::exif_orientation(dec)
          : 0;

  int32_t result = 0;
  if (type == ZORVIKIVO_IMAGE_PNG) {
    // The PNG decoder reads the input itself: a file is decoded from its path.
    zv::api::destroy_record(dec);
    dec = nullptr;
    ZORVIKIVO_OsFree(file_buffer);
    file_buffer = nullptr;
    result = from_file ? zv::api::decode_png(in.path, 0, out, out_width, out_height, sample,
                                             format)
                       : zv::api::decode_png(in.buffer, in.length, out, out_width, out_height,
                                             sample, format);
  } else {
    result = zv::api::decode_record_image(type, dec, out, out_width, out_height, sample, true);
  }
  if (result != 0) {
    zv::encoder::turn_upright(orientation, static_cast<uint8_t*>(out), format, &out_width,
                              &out_height);
  } else {
    log_site(sites.name, sites.failed);
  }
  if (options != nullptr) {
    options->width = out_width;
    options->height = out_height;
  }
  zv::api::destroy_record(dec);
  ZORVIKIVO_OsFree(file_buffer);
  return result;
}

}  // namespace

extern "C" {

ZV_API int32_t ZorviGetFileSize(const char* path) {
  return zv::api::measure_file(path, ANDROID_LOG_INFO, kTag);
}

ZV_API int32_t ZorviGetImageInfoFromBuffer(const void* buffer, int32_t offset, int32_t length,
                                           int32_t* width, int32_t* height) {
  return probe(memory_record(buffer, offset, length), "ZorviGetImageInfoFromBuffer", 87,
               {width, height, nullptr, nullptr});
}

ZV_API int32_t ZorviGetImageInfoFromBuffer2(const void* buffer, int32_t offset, int32_t length,
                                            int32_t* width, int32_t* height, int32_t* has_icc,
                                            int32_t* progressive) {
  return probe(memory_record(buffer, offset, length), "ZorviGetImageInfoFromBuffer2", 123,
               {width, height, has_icc, progressive});
}

ZV_API int32_t ZorviGetImageInfoFromFile(const char* path, int32_t, int32_t, int32_t* width,
                                         int32_t* height) {
  return probe(path_record(path), "ZorviGetImageInfoFromFile", 164,
               {width, height, nullptr, nullptr});
}

ZV_API int32_t ZorviGetImageInfoFromFile2(const char* path, int32_t, int32_t, int32_t* width,
                                          int32_t* height, int32_t* has_icc,
                                          int32_t* progressive) {
  return probe(path_record(path), "ZorviGetImageInfoFromFile2", 202,
               {width, height, has_icc, progressive});
}

ZV_API int32_t ZorviDecodeFile(const char* path, void* out, int32_t, int32_t format,
                               int32_t sample_size) {
  return decode(kDecodeFile, {true, path, nullptr, 0}, out, format, sample_size, nullptr);
}

ZV_API int32_t ZorviDecodeFileOpt(const char* path, void* out, int32_t, int32_t format,
                                  int32_t sample_size, ZorviDecodeOptions* options) {
  return decode(kDecodeFileOpt, {true, path, nullptr, 0}, out, format, sample_size, options);
}

ZV_API int32_t ZorviDecodeBuffer(const void* buffer, void* out, int32_t length, int32_t format,
                                 int32_t sample_size) {
  return decode(kDecodeBuffer, {false, nullptr, buffer, length}, out, format, sample_size, nullptr);
}

ZV_API int32_t ZorviDecodeBufferOpt(const void* buffer, void* out, int32_t length,
                                    int32_t format, int32_t sample_size,
                                    ZorviDecodeOptions* options) {
  return decode(kDecodeBufferOpt, {false, nullptr, buffer, length}, out, format, sample_size, options);
}

}  // extern "C"
