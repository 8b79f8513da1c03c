// The JPEG encoder on hostile parameters and random pixels: size, colour
// format, quality, strides, output kind and starting capacity, planes given
// or not, a raw APP1 payload, an Exif record (texts of any length, GPS and
// a thumbnail), come from the input's tail; the rest fills the
// pixels. The state, header, every iMCU row and the trailer run through the
// exported calls; whatever the encoder accepts must decode in libjpeg-turbo
// without a warning, at the size given.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "frame/os_wrappers.h"
#include "jpeg/encoder/encoder_state.h"
#include "tests/fuzz/encoded_jpeg_check.h"
#include "tests/fuzz/fuzz_input.h"
#include "zorvi/kivoj_exif.h"
#include "zorvi/zorvikivo_encode.h"

namespace {

constexpr uint32_t kFormats[] = {0, 1, 2, 3, 4, 7, 8, 14, 15, 17, 18, 19, 5, 6, 9, 16};
constexpr uint64_t kMaxEncodePixels = 1u << 18;

int32_t write_to(void* context, const uint8_t* bytes, uint32_t count) {
  auto* out = static_cast<zv::fuzz::Block*>(context);
  (void)out;
  zv::fuzz::consume(bytes, count);
  return static_cast<int32_t>(count);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zv::fuzz::Input in(data, size);
  const uint16_t wv = in.tail16(), hv = in.tail16();
  const uint8_t fsel = in.tail8(), qsel = in.tail8(), how = in.tail8();
  const uint16_t s0 = in.tail16(), s1 = in.tail16();
  const uint16_t cap = in.tail16();
  const uint8_t app1 = in.tail8();
  // Mostly small sides, sometimes at and past the limits.
  auto side = [](uint16_t v) -> int64_t {
    switch (v >> 14) {
      case 0: return 1 + (v & 0x3F);
      case 1: return 1 + (v & 0x3FF);
      case 2: return 49990 + (v & 0x1F);
      default: return static_cast<int16_t>(v) % 4;
    }
  };
  const int64_t w = side(wv), h = side(hv);
  const uint32_t format = kFormats[fsel % 16];
  const int32_t quality = static_cast<int8_t>(qsel) * 2;
  JpegEncParam p{};
  p.width = static_cast<uint32_t>(w);
  p.height = static_cast<int32_t>(h);
  p.color_format = format;
  p.plane0_stride = (how & 1) ? s0 % 300 : 0;
  p.plane1_stride = (how & 2) ? s1 % 300 : 0;
  p.plane2_stride = (how & 2) ? s1 % 301 : 0;
  // Pixels: enough for the largest layout at the strides given, so that the
  // encoder never needs to read past the block.
  const uint64_t uw = w > 0 ? static_cast<uint64_t>(w) : 0, uh = h > 0 ? static_cast<uint64_t>(h) : 0;
  if (uw * uh > kMaxEncodePixels) {
    // Sizes the encoder accepts are never encoded here: only the set-up runs.
    uint8_t none[8] = {};
    p.packed_input = none;
    HuffSpecArea area{};
    area.quality = quality;
    EncOutputDesc desc{ZV_ENC_OUTPUT_STREAM, nullptr, nullptr, 0};
    if (uw <= 49999 && uh <= 49999 && uw > 0 && uh > 0) return 0;
    JEInfo* s = __ivo_jpeg_enc_initiaize(&p, &desc, &area, nullptr);
    if (s != nullptr) std::abort();
    return 0;
  }
  const uint64_t max_stride = 4 * (uw + 300) + 8;
  const size_t bytes = static_cast<size_t>(max_stride * (uh + 1) * 3 + 64);
  zv::fuzz::Block pixels(bytes);
  pixels.fill_from(in.data(), in.size());
  const bool planes = (how & 4) != 0;
  if (planes) {
    const size_t third = bytes / 3;
    p.plane0 = pixels.get();
    p.plane1 = pixels.get() + third;
    p.plane2 = pixels.get() + 2 * third;
  } else {
    p.packed_input = pixels.get();
  }
  if (how & 8) {
    p.raw_app1_data = pixels.get();
    const size_t wanted = app1 * 300u;  // past the 65533-byte limit too
    p.raw_app1_length = static_cast<uint32_t>(wanted < bytes ? wanted : bytes);
  }
  // An Exif record from the pixel bytes: texts up to past the segment's
  // 64 KiB, the thumbnail's bytes from the pixels too.
  ExifInfo exif{};
  ExifGpsInfo gps{};
  std::string make, model;
  std::string method;
  if (how & 0x40) {
    const uint8_t* b = pixels.get();
    const size_t text = std::min<size_t>(app1 * 300u, bytes / 2);
    make.assign(reinterpret_cast<const char*>(b), text / 2);
    model.assign(reinterpret_cast<const char*>(b), text - text / 2);
    for (char& c : make) c = c == 0 ? 'x' : c;
    for (char& c : model) c = c == 0 ? 'y' : c;
    auto word = [b](int k) {
      uint32_t v;
      std::memcpy(&v, b + 4 * k, 4);
      return v;
    };
    uint32_t* fields[] = {&exif.orientation,      &exif.x_resolution[0], &exif.x_resolution[1],
                          &exif.y_resolution[0],  &exif.y_resolution[1], &exif.resolution_unit,
                          &exif.ycbcr_positioning, &exif.exposure_time[0], &exif.f_number[0],
                          &exif.iso_speed,        &exif.flash,           &exif.focal_length[1],
                          &exif.white_balance,    &exif.thumbnail.width, &exif.thumbnail.height,
                          &exif.thumbnail.compression, &exif.thumbnail.x_resolution[0]};
    for (size_t k = 0; k < sizeof fields / sizeof fields[0]; ++k) *fields[k] = word(static_cast<int>(k));
    exif.make = (b[0] & 1) ? &make[0] : nullptr;
    exif.model = (b[0] & 2) ? &model[0] : nullptr;
    exif.date_time_original = (b[0] & 4) ? &model[0] : nullptr;
    if (how & 0x80) {
      std::memcpy(&gps, b + 1, offsetof(ExifGpsInfo, map_datum));
      method.assign(make.empty() ? "GPS" : make.c_str());
      gps.processing_method = (b[1] & 1) ? reinterpret_cast<uint8_t*>(&method[0]) : nullptr;
      exif.gps = &gps;
    }
    exif.thumbnail.present = b[0] & 8;
    exif.thumbnail.jpeg_length = static_cast<uint32_t>(std::min<size_t>(cap * 2u, bytes));
    exif.thumbnail.jpeg_bytes = (b[0] & 16) ? b : nullptr;
    p.exif_info = &exif;
  }
  HuffSpecArea area{};
  area.quality = quality;
  const int32_t kind = (how & 0x30) == 0x10 ? ZV_ENC_OUTPUT_STREAM : ZV_ENC_OUTPUT_MEMORY;
  const uint32_t capacity = cap % 5000;
  EncOutputDesc desc{kind, nullptr, nullptr, 0};
  if (kind == ZV_ENC_OUTPUT_MEMORY) {
    desc.buffer = static_cast<uint8_t*>(ZORVIKIVO_OsMalloc(capacity == 0 ? 1 : capacity));
    desc.capacity = capacity;
  }
  JEInfo* s = __ivo_jpeg_enc_initiaize(&p, &desc, &area, nullptr);
  if (s == nullptr) {
    ZORVIKIVO_OsFree(desc.buffer);
    return 0;
  }
  zv::jpegenc::set_stream_callback(s, write_to, &pixels);
  __ivo_jpeg_enc_make_header(s);
  // One call too many must do nothing.
  for (uint32_t r = 0; r <= s->total_imcu_rows; ++r) __ivo_jpeg_enc_process_image_data(s);
  __ivo_jpeg_enc_make_end_mark(s);
  if (kind == ZV_ENC_OUTPUT_MEMORY) {
    if (s->error_code == 0) {
      zv::fuzz::check_decodes(s->sink->buffer, static_cast<size_t>(s->sink->total), p.width,
                    static_cast<uint32_t>(p.height));
    }
    ZORVIKIVO_OsFree(s->sink->buffer);
  }
  __ivo_jpeg_enc_release_mem(s);
  ZORVIKIVO_OsFree(s);
  return 0;
}
