// onBuildTileIndexZPNG and onDecodeZPNGSubset over memory: the index build
// of the whole image, then rectangles from the option tail (position, size,
// sample size, RGBA or BGRA), one of them the whole image.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "frame/os_wrappers.h"
#include "tests/fuzz/fuzz_input.h"
#include "zorvi/zpng_region.h"

namespace {

using zv::fuzz::Block;

uint32_t be32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
         static_cast<uint32_t>(p[2]) << 8 | p[3];
}

void decode(ZPNGRegionHandle* h, int64_t x, int64_t y, int64_t w, int64_t hgt, int32_t sample) {
  const int64_t ow = w / sample, oh = hgt / sample;
  Block out(static_cast<size_t>(ow * oh * 4));
  if (out.get() == nullptr) return;
  std::memset(out.get(), 0x5A, out.size());
  onDecodeZPNGSubset(h, out.get(), static_cast<int32_t>(x), static_cast<int32_t>(y),
                     static_cast<int32_t>(w), static_cast<int32_t>(hgt), sample);
  zv::fuzz::consume(out.get(), out.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zv::fuzz::Input in(data, size);
  const uint8_t opt = in.tail8();
  const uint8_t sample_byte = in.tail8();
  const uint16_t at = in.tail16();
  const uint16_t extent = in.tail16();
  if (in.size() > (16u << 20) || in.size() == 0) return 0;
  // The build reads every row: cap the declared size.
  if (in.size() >= 24) {
    const uint64_t w = be32(in.data() + 16), h = be32(in.data() + 20);
    if (w * h > zv::fuzz::kMaxPixels) return 0;
  }
  Block bytes(in.data(), in.size());
  if (bytes.get() == nullptr) return 0;
  ZPNGRegionHandle* h = onBuildTileIndexZPNG(bytes.get(), static_cast<uint32_t>(bytes.size()),
                                             zpng_read_fn, (opt & 1) ? ZPNG_FORMAT_BGRA8888 : ZPNG_FORMAT_RGBA8888);
  if (h == nullptr) return 0;
  const int64_t W = h->width, H = h->height;
  const int32_t sample = 1 + sample_byte % 9;
  decode(h, 0, 0, W, H, sample);
  // Rectangles inside the image, and one that may reach past it.
  const int64_t x = (at & 0xFF) % W, y = (static_cast<int64_t>(at >> 8) * H / 256) % H;
  const int64_t w = 1 + (extent & 0xFF) % (W - x), hgt = 1 + static_cast<int64_t>(extent >> 8) % (H - y);
  decode(h, x, y, w, hgt, 1 + (sample_byte >> 4) % 5);
  decode(h, x, y, w, hgt, sample);
  if (opt & 2) decode(h, x, y, w + (opt >> 4), hgt + (opt >> 4), 1);
  zpng_destroy_read_struct(&h->reader, &h->info, nullptr);
  ZORVIKIVO_OsFree(h->source);
  ZORVIKIVO_OsFree(h);
  return 0;
}
