// The native halves of the bitmap factory's decodes: a record over a copy of
// the input (as a decoder handle holds it), the probe, the Exif orientation,
// then a whole decode turned upright or a rectangle at a sample size, into a
// block of exactly the size the output needs. Tail bytes: the mode byte (bit
// 0 partial, bit 1 the Exif turn, bits 2-7 the format's index), the sample
// size, then the requested width and height (whole) or x, y, width and
// height of the rectangle, 16 bits each.
#include <cstddef>
#include <cstdint>

#include "tests/fuzz/fuzz_input.h"

#if defined(ZV_WITH_JNI)
#include "jni/bitmap_factory_common.h"
#include "zorvi/kivoj_exif.h"
#include "zorvi/zorvikivo_probe.h"

namespace {

namespace factory = zv::jni::factory;
using zv::fuzz::Block;
using zv::fuzz::consume;

constexpr int32_t kFormats[] = {7, 0, 8, 5, 2, 18, 19, 3, 14, 15, 17};

void run(zv::fuzz::Input& in) {
  const uint8_t mode = in.tail8();
  const int32_t sample = 1 + (in.tail8() & 15);
  const int16_t a = static_cast<int16_t>(in.tail16());
  const int16_t b = static_cast<int16_t>(in.tail16());
  const int16_t c = static_cast<int16_t>(in.tail16());
  const int16_t d = static_cast<int16_t>(in.tail16());
  const int32_t format = kFormats[(mode >> 2) % (sizeof kFormats / sizeof kFormats[0])];
  if (in.size() == 0) return;

  factory::FactoryRecord record;
  if (factory::make_record_over_copy(in.data(), static_cast<int32_t>(in.size()), format, 0,
                                     &record) != factory::MakeResult::kOk) {
    return;
  }
  ImageInfo info{};
  const int32_t type = ZORVIKIVO_Parser(record.dec, &info);
  const auto width = static_cast<int32_t>(info.width);
  const auto height = static_cast<int32_t>(info.height);
  if (type == ZORVIKIVO_IMAGE_JPEG && width > 0 && height > 0) {
    int32_t orientation = 0;
    if ((mode & 2) != 0) {
      if (ExifInfo* exif = KIVOJ_CreatExifInfo(record.dec)) {
        orientation = static_cast<int32_t>(exif->orientation);
        KIVOJ_DestroyExifInfo(exif);
      }
    }
    int32_t out_w = 0;
    int32_t out_h = 0;
    factory::ScaledRegion region{};
    if ((mode & 1) != 0) {
      region = factory::scaled_region(width, height, sample, a, b, c, d);
      out_w = region.w;
      out_h = region.h;
    } else {
      out_w = a > 0 ? a : (width + sample / 2) / sample;
      out_h = b > 0 ? b : (height + sample / 2) / sample;
    }
    size_t bytes = 0;
    if (out_w >= 1 && out_h >= 1 &&
        static_cast<uint64_t>(out_w) * static_cast<uint64_t>(out_h) <= zv::fuzz::kMaxPixels &&
        factory::output_bytes(format, out_w, out_h, &bytes)) {
      Block out(bytes);
      int32_t r = 0;
      if ((mode & 1) != 0) {
        r = factory::decode_region(record.dec, width, height, sample, region, out.get(), bytes);
      } else {
        r = factory::decode_upright(record.dec, out_w, out_h, orientation, out.get(), bytes);
      }
      if (r != 0) consume(out.get(), bytes);
    }
  }
  // As a handle: registered, cancelled and finished once.
  const jlong handle = factory::register_handle(record);
  factory::cancel_handle(handle);
  factory::finish_handle(handle);
  factory::finish_handle(handle);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zv::fuzz::Input in(data, size);
  run(in);
  return 0;
}

#else

extern "C" int LLVMFuzzerTestOneInput(const uint8_t*, size_t) { return 0; }

#endif
