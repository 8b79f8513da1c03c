// Type dispatch of the native APIs: one call per decoder, so that each
// decoder plugs in at one place.
#include "api/image_dispatch.h"

#include "zorvi/kivoj_engine.h"
#include "zorvi/zorvikivo_decode.h"
#include "zorvi/zorvikivo_parallel.h"
#include "zorvi/zorvikivo_probe.h"
#include "zorvi/zorvikivoi_bmp.h"
#include "zorvi/zorvikivoi_gif.h"
#include "zorvi/zpng_decode.h"

namespace zv::api {
namespace {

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

int32_t decode_bmp(DecInfo* dec, void* out, int32_t width, int32_t height) {
  return ZORVIKIVOI_DecodeBMP(dec, static_cast<uint8_t*>(out), width, height);
}

int32_t decode_gif(DecInfo* dec, void* out, int32_t width, int32_t height) {
  return ZORVIKIVOI_DecodeGIF(dec, out, static_cast<uint32_t>(width),
                              static_cast<uint32_t>(height));
}

int32_t decode_wbmp(DecInfo* dec, void* out, int32_t width, int32_t height) {
  return ZORVIKIVOI_DecodeWBMP(dec, static_cast<uint8_t*>(out), width, height);
}

}  // namespace

int32_t decode_record_image(int32_t type, DecInfo* dec, void* out, int32_t width,
                            int32_t height, int32_t sample, bool parallel) {
  // A side that rounds or truncates to 0 (an image smaller than the sample
  // size) has nothing to decode into.
  if (width < 1 || height < 1) return 0;
  switch (type) {
    case ZORVIKIVO_IMAGE_JPEG:
      return decode_jpeg(dec, out, width, height, sample, parallel);
    case ZORVIKIVO_IMAGE_BMP:
      return decode_bmp(dec, out, width, height);
    case ZORVIKIVO_IMAGE_GIF:
    case ZORVIKIVO_IMAGE_ANIMATED_GIF:
      return decode_gif(dec, out, width, height);
    case ZORVIKIVO_IMAGE_WBMP:
      return decode_wbmp(dec, out, width, height);
    default:
      return 0;
  }
}

int32_t decode_png(const void* source, int32_t length, void* out, int32_t width, int32_t height,
                   int32_t sample, int32_t format) {
  if (width < 1 || height < 1) return 0;
  if (length <= 0) return decodeZPNG(source, 0, nullptr, out, width, height, sample, format);
  return decodeZPNG(source, static_cast<uint32_t>(length), zpng_read_fn, out, width, height,
                    sample, format);
}

void destroy_record(DecInfo* dec) {
  if (dec == nullptr) return;
  KIVOJ_DestroyJpegInfo(dec);
  ZORVIKIVO_DestroyDecInfo(dec);
}

}  // namespace zv::api
