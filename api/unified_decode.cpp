// ZvDecodeImage: probe, output size by rounding, and decode by image type.
#include <cmath>
#include <cstdint>

#include "api/api_internal.h"
#include "api/image_dispatch.h"
#include "frame/dec_info.h"
#include "frame/os_wrappers.h"
#include "platform/android_log.h"
#include "zorvi/zorvi_convenience.h"
#include "zorvi/zorvikivo_probe.h"
#include "zorvi/zv_decode.h"

namespace {

constexpr char kTag[] = "ZvBitmapFactory";
constexpr char kName[] = "ZvDecodeImage";

// Log sites.
constexpr int kSiteNullArgument = 134;
constexpr int kSiteNoFileBuffer = 163;
constexpr int kSiteNoRecord = 190;
constexpr int kSiteDecodeFailed = 264;

void log_site(int line) { ZV_LOGI(kTag, "[%s:%d]\n", kName, line); }

// Rounded output side: half away from zero, in single precision.
int32_t rounded_side(uint32_t side, int32_t sample) {
  return static_cast<int32_t>(std::roundf(static_cast<float>(side) / static_cast<float>(sample)));
}

// Releases the record and the whole-file buffer it was made over.
void release(DecInfo*& dec, uint8_t*& file_buffer) {
  if (dec != nullptr) dec->input_copy = nullptr;
  zv::api::destroy_record(dec);
  dec = nullptr;
  ZORVIKIVO_OsFree(file_buffer);
  file_buffer = nullptr;
}

}  // namespace

extern "C" ZV_API int32_t ZvDecodeImage(const void* source, void* out, int32_t source_length,
                                        int32_t format, DecodeRequest* request,
                                        int32_t parallel) {
  if (source == nullptr || out == nullptr || request == nullptr) {
    log_site(kSiteNullArgument);
    return 0;
  }
  const int32_t sample = request->sample_size < 1 ? 1 : request->sample_size;
  const bool from_path = source_length <= 0;
  const char* path = static_cast<const char*>(source);
  int32_t file_size = 0;
  if (from_path) {
    file_size = ZorviGetFileSize(path);
    if (file_size < 1) return 0;
  }

  uint8_t* file_buffer = nullptr;  // owned: the whole file, when read into memory
  DecInfo* dec = nullptr;
  if (!from_path) {
    dec = ZORVIKIVO_CreateDecInfo(ZORVIKIVO_IO_MEMORY, const_cast<void*>(source), source_length,
                                  format, 0);
  } else if (file_size >= zv::api::kWholeFileLimit) {
    dec = ZORVIKIVO_CreateDecInfo(ZORVIKIVO_IO_PATH, const_cast<char*>(path), 0, format, 0);
  } else {
    switch (zv::api::read_whole_file(path, file_size, &file_buffer)) {
      case zv::api::ReadResult::kOk:
        break;
      case zv::api::ReadResult::kNoMemory:
        log_site(kSiteNoFileBuffer);
        return 0;
      default:
        return 0;
    }
    dec = ZORVIKIVO_CreateDecInfo(ZORVIKIVO_IO_MEMORY, file_buffer, file_size, format, 0);
    if (dec != nullptr) dec->input_copy = file_buffer;
  }
  if (dec == nullptr) {
    log_site(kSiteNoRecord);
    ZORVIKIVO_OsFree(file_buffer);
    return 0;
  }

  ImageInfo info{};
  const int32_t type = ZORVIKIVO_Parser(dec, &info);
  const int32_t out_width = rounded_side(info.width, sample);
  const int32_t out_height = rounded_side(info.height, sample);
  int32_t result = 0;
  if (type == ZORVIKIVO_IMAGE_PNG) {
    // The PNG decoder reads the input itself: a file read whole is decoded
    // again from its path.
    release(dec, file_buffer);
    result = from_path ? zv::api::decode_png(path, 0, out, out_width, out_height, sample, format)
                       : zv::api::decode_png(source, source_length, out, out_width, out_height,
                                             sample, format);
  } else if (type != ZORVIKIVO_IMAGE_UNKNOWN) {
    zv::api::publish_record(request, dec);
    result = zv::api::decode_record_image(type, dec, out, out_width, out_height, sample,
                                          parallel != 0);
    // The BMP, GIF and WBMP decoders run to the end whatever the status word
    // says, and a cancel may land after the JPEG decoder's last row check: a
    // decode cancelled while its record was published fails.
    if (zv::api::withdraw_record(request)) result = 0;
  }
  if (result == 0) log_site(kSiteDecodeFailed);
  release(dec, file_buffer);
  return result;
}
