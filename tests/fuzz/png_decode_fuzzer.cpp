// decodeZPNG and parseZPNG_icc over memory. Option bytes from the tail: the
// output format and size mode, the sample size and the size of a resize.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "tests/fuzz/fuzz_input.h"
#include "zorvi/zpng_decode.h"

namespace {

using zv::fuzz::Block;

constexpr int32_t kFormats[3] = {ZPNG_FORMAT_RGBA8888, ZPNG_FORMAT_BGRA8888, ZPNG_FORMAT_RGB565};

uint32_t be32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
         static_cast<uint32_t>(p[2]) << 8 | p[3];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zv::fuzz::Input in(data, size);
  const uint8_t opt = in.tail8();
  const uint8_t sample_byte = in.tail8();
  const uint16_t resize = in.tail16();
  if (in.size() > (16u << 20)) return 0;
  Block bytes(in.data(), in.size());
  if (bytes.get() == nullptr) return 0;
  const auto n = static_cast<uint32_t>(bytes.size());

  // A length of 0 would name a path.
  int32_t flag = -1;
  if (n > 0) parseZPNG_icc(bytes.get(), static_cast<int32_t>(n), &flag);

  // The declared size caps the work; a file without one still runs.
  uint64_t w = 16, h = 16;
  if (n >= 24) {
    w = be32(bytes.get() + 16);
    h = be32(bytes.get() + 20);
  }
  if (w == 0 || h == 0 || w * h > zv::fuzz::kMaxPixels) {
    w = 16;
    h = 16;
  }
  const int32_t format = kFormats[opt % 3];
  const int32_t sample = 1 + sample_byte % 9;
  int64_t ow = static_cast<int64_t>(w), oh = static_cast<int64_t>(h);
  switch ((opt >> 2) & 3) {
    case 1:  // every sample-th row and column, as callers ask (rounded down)
      ow = ow / sample > 0 ? ow / sample : 1;
      oh = oh / sample > 0 ? oh / sample : 1;
      break;
    case 2:  // nearest rows and columns
      ow = 1 + (resize & 0xFF);
      oh = 1 + (resize >> 8);
      break;
    default:
      break;
  }
  const size_t out_bytes = zv::fuzz::format_bytes(format, ow, oh);
  Block out(out_bytes);
  if (out.get() == nullptr) return 0;
  std::memset(out.get(), 0x5A, out_bytes);
  decodeZPNG(bytes.get(), n, zpng_read_fn, out.get(), static_cast<int32_t>(ow),
             static_cast<int32_t>(oh), (opt & 0x10) ? sample : 1, format);
  zv::fuzz::consume(out.get(), out_bytes);
  return 0;
}
