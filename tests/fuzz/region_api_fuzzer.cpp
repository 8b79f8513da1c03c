// Region-decoder instances over memory: an instance of whatever the input
// is (JPEG, PNG, GIF, BMP, WBMP, else tried as DNG), rectangles from the
// option tail at a sample size (also refused ones), some reaching past the
// image, in RGBA8888 or RGB565, the older allocating form, a cancel, and
// recycle (twice).
//
// Tail bytes, last first: mode (bit 0 RGB565, bit 1 the allocating form,
// bit 2 cancel before the last rectangle, bits 4-7 how far past the edge);
// sample-size index; position (x, y in 1/256 of the image); extent (w, h
// in 1/256 of the image).
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "frame/os_wrappers.h"
#include "tests/fuzz/fuzz_input.h"
#include "zorvi/zorvi_convenience.h"
#include "zorvi/zv_region.h"

namespace {

constexpr int32_t kSamples[] = {1, 2, 4, 8, 12, 16, 9, 3, 0, 7};

void decode(RegionInstance* instance, DecodeRequest* request, int64_t l, int64_t t, int64_t w,
            int64_t h) {
  const int32_t s = request->sample_size;
  const int64_t ow = s > 0 ? w / s : w, oh = s > 0 ? h / s : h;
  if (ow < 1 || oh < 1 || ow * oh > static_cast<int64_t>(zv::fuzz::kMaxPixels)) return;
  zv::fuzz::Block out(static_cast<size_t>(ow * oh * (request->format == 0 ? 2 : 4)));
  if (out.get() == nullptr) return;
  std::memset(out.get(), 0x5A, out.size());
  decodeRegion2(instance, out.get(), static_cast<int32_t>(ow), static_cast<int32_t>(oh),
                static_cast<int32_t>(l), static_cast<int32_t>(l + w), static_cast<int32_t>(t),
                static_cast<int32_t>(t + h), request);
  zv::fuzz::consume(out.get(), out.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zv::fuzz::Input in(data, size);
  const uint8_t mode = in.tail8();
  const int32_t sample = kSamples[in.tail8() % (sizeof kSamples / sizeof kSamples[0])];
  const uint16_t at = in.tail16();
  const uint16_t extent = in.tail16();
  if (in.size() == 0 || in.size() > (16u << 20)) return 0;
  zv::fuzz::Block bytes(in.data(), in.size());
  if (bytes.get() == nullptr) return 0;
  const auto n = static_cast<int32_t>(bytes.size());
  int32_t pw = 0, ph = 0;
  const int32_t type = ZorviGetImageInfoFromBuffer(bytes.get(), 0, n, &pw, &ph);
  // BMP, GIF and WBMP instances hold the whole image: cap what is probed.
  if (type != 0 && static_cast<uint64_t>(pw) * static_cast<uint64_t>(ph) > zv::fuzz::kMaxPixels) {
    return 0;
  }

  DecodeRequest request{};
  RegionInstance* instance = newInstanceByteArray(bytes.get(), n, &request);
  if (instance == nullptr) return 0;
  // DNG rectangles address the default crop.
  int64_t W = instance->type == ZV_REGION_TYPE_DNG ? getCropSizeWidth(instance) : getWidth(instance);
  int64_t H = instance->type == ZV_REGION_TYPE_DNG ? getCropSizeHeight(instance) : getHeight(instance);
  if (W < 1 || H < 1) {
    recycle(instance);
    return 0;
  }
  request.format = (mode & 1) ? 0 : 7;
  request.sample_size = sample;
  const int64_t x = (at & 0xFF) * W / 256, y = (at >> 8) * H / 256;
  const int64_t w = 1 + (extent & 0xFF) * (W - x) / 256, h = 1 + (extent >> 8) * (H - y) / 256;
  decode(instance, &request, x, y, w, h);
  const int64_t past = mode >> 4;
  decode(instance, &request, x, y, w + past * 8, h + past * 8);
  if (mode & 2) {
    uint8_t* p = decodeRegion(instance, static_cast<int32_t>(x), static_cast<int32_t>(x + w),
                              static_cast<int32_t>(y), static_cast<int32_t>(y + h), &request);
    if (p != nullptr) {
      const int32_t s = sample > 0 ? sample : 1;
      zv::fuzz::consume(p, static_cast<size_t>(w / s) * (h / s) * (request.format == 0 ? 2 : 4));
      ZORVIKIVO_OsFree(p);
    }
  }
  if (mode & 4) decodeRegionCancel(instance);
  request.sample_size = 1;
  decode(instance, &request, 0, 0, W < 64 ? W : 64, H < 64 ? H : 64);
  recycle(instance);
  recycle(instance);
  return 0;
}
