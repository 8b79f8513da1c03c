// decodeFile and decodeByteArray: the unified decode into a buffer of its
// own, sized for the request's format, with DNG as the fallback for inputs
// the probe does not recognise.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "frame/os_wrappers.h"
#include "frame/raw_image.h"
#include "zorvi/zorvi_convenience.h"
#include "zorvi/zorvikivo_probe.h"
#include "zorvi/zv_decode.h"
#include "zorvi/zv_dng.h"

namespace {

// A file (path set) or `length` bytes of memory.
struct Input {
  const char* path;
  const void* buffer;
  int32_t length;
};

int32_t rounded_side(int32_t side, int32_t sample) {
  return static_cast<int32_t>(std::roundf(static_cast<float>(side) / static_cast<float>(sample)));
}

uint8_t* decode_new(const Input& in, DecodeRequest* request) {
  int32_t width = 0, height = 0;
  const int32_t type =
      in.path != nullptr ? ZorviGetImageInfoFromFile(in.path, 0, 0, &width, &height)
                         : ZorviGetImageInfoFromBuffer(in.buffer, 0, in.length, &width, &height);
  if (type == ZORVIKIVO_IMAGE_UNKNOWN) {
    // The type stays 0 so that decodeCancel reaches the DNG decode (stored
    // atomically: a canceller may be reading it already).
    __atomic_store_n(&request->type, 0, __ATOMIC_RELAXED);
    return in.path != nullptr
               ? ZDngDecodeFile(in.path, request->format, request)
               : ZDngDecodeBuffer(static_cast<char*>(const_cast<void*>(in.buffer)), in.length,
                                  request->format, request);
  }
  __atomic_store_n(&request->type, type, __ATOMIC_RELAXED);
  request->width = width;
  request->height = height;
  if (request->sample_size == 0 || request->bounds_only != 0) return nullptr;

  const int32_t sample = request->sample_size < 1 ? 1 : request->sample_size;
  const int32_t out_width = rounded_side(width, sample);
  const int32_t out_height = rounded_side(height, sample);
  if (out_width < 1 || out_height < 1) return nullptr;
  bool known = false;
  const uint64_t bytes =
      zv::frame::raw_image_buffer_size(out_width, out_height, request->format, &known);
  if (!known || bytes > std::numeric_limits<size_t>::max()) return nullptr;
  auto* pixels = static_cast<uint8_t*>(ZORVIKIVO_OsMalloc(static_cast<size_t>(bytes)));
  if (pixels == nullptr) return nullptr;
  // Cleared, so that pixels a decoder leaves unwritten hand out no heap.
  std::memset(pixels, 0, static_cast<size_t>(bytes));
  const int32_t ok = in.path != nullptr
                         ? ZvDecodeImage(in.path, pixels, 0, request->format, request, 1)
                         : ZvDecodeImage(in.buffer, pixels, in.length, request->format, request, 1);
  if (ok == 0) {
    ZORVIKIVO_OsFree(pixels);
    return nullptr;
  }
  return pixels;
}

}  // namespace

extern "C" ZV_API uint8_t* decodeFile(const char* path, DecodeRequest* request) {
  if (path == nullptr || request == nullptr) return nullptr;
  return decode_new({path, nullptr, 0}, request);
}

extern "C" ZV_API uint8_t* decodeByteArray(const void* buffer, int32_t length,
                                           DecodeRequest* request) {
  if (buffer == nullptr || request == nullptr) return nullptr;
  return decode_new({nullptr, buffer, length}, request);
}
