// Type dispatch of the native APIs. The JPEG decoder is wired; the BMP, GIF,
// WBMP and PNG decoders are not linked into this build yet, and their calls
// refuse with a log line that names the missing decoder.
#include "api/image_dispatch.h"

#include "platform/android_log.h"
#include "zorvi/kivoj_engine.h"
#include "zorvi/zorvikivo_decode.h"
#include "zorvi/zorvikivo_parallel.h"
#include "zorvi/zorvikivo_probe.h"

namespace zv::api {
namespace {

int32_t not_linked(const char* tag, const char* decoder) {
  ZV_LOGI(tag, "%s decoder not linked in", decoder);
  return 0;
}

int32_t decode_jpeg(DecInfo* dec, void* out, int32_t width, int32_t height, int32_t sample,
                    bool parallel) {
  if (width < 1 || height < 1) return 0;
  // The band-parallel decoder gives the same pixels as the sequential one.
  if (parallel) {
    return ZORVIKIVO_PDecodeJPEG(dec, out, static_cast<uint32_t>(width),
                                 static_cast<uint32_t>(height), sample);
  }
  return ZORVIKIVO_DecodeJPEG(dec, out, static_cast<uint32_t>(width),
                              static_cast<uint32_t>(height));
}

int32_t decode_bmp(DecInfo*, void*, int32_t, int32_t, const char* tag) {
  return not_linked(tag, "BMP");
}

int32_t decode_gif(DecInfo*, void*, int32_t, int32_t, const char* tag) {
  return not_linked(tag, "GIF");
}

int32_t decode_wbmp(DecInfo*, void*, int32_t, int32_t, const char* tag) {
  return not_linked(tag, "WBMP");
}

}  // namespace

int32_t decode_record_image(int32_t type, DecInfo* dec, void* out, int32_t width,
                            int32_t height, int32_t sample, bool parallel, const char* tag) {
  switch (type) {
    case ZORVIKIVO_IMAGE_JPEG:
      return decode_jpeg(dec, out, width, height, sample, parallel);
    case ZORVIKIVO_IMAGE_BMP:
      return decode_bmp(dec, out, width, height, tag);
    case ZORVIKIVO_IMAGE_GIF:
    case ZORVIKIVO_IMAGE_ANIMATED_GIF:
      return decode_gif(dec, out, width, height, tag);
    case ZORVIKIVO_IMAGE_WBMP:
      return decode_wbmp(dec, out, width, height, tag);
    default:
      return 0;
  }
}

int32_t decode_png(const void*, int32_t, void*, int32_t, int32_t, int32_t, int32_t,
                   const char* tag) {
  return not_linked(tag, "PNG");
}

void destroy_record(DecInfo* dec) {
  if (dec == nullptr) return;
  KIVOJ_DestroyJpegInfo(dec);
  ZORVIKIVO_DestroyDecInfo(dec);
}

}  // namespace zv::api
