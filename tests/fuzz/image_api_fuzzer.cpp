// The native image APIs over memory: the convenience probes at an offset,
// ZorviDecodeBuffer(Opt) and ZvDecodeImage into exact-size outputs.
//
// Tail bytes, last first: entry (bits 0-1), Exif turn (bit 2), parallel
// (bit 3), probe offset (bits 4-7); format index; sample size.
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "tests/fuzz/fuzz_input.h"
#include "zorvi/zorvi_convenience.h"
#include "zorvi/zv_decode.h"

namespace {

// Every code here has a case in format_bytes whose size stays the same when width and height swap,
// so a quarter turn of the image needs no other buffer size.
constexpr int32_t kFormats[] = {0, 2, 5, 7, 8, 18, 19};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zv::fuzz::Input in(data, size);
  const uint8_t mode = in.tail8();
  const int32_t format = kFormats[in.tail8() % (sizeof kFormats / sizeof kFormats[0])];
  // The cast keeps the sign, so tail byte 0xFE becomes -2 and sizes below 1 are tried too.
  const auto sample = static_cast<int8_t>(in.tail8());
  if (in.size() == 0 || in.size() > (16u << 20)) return 0;
  zv::fuzz::Block bytes(in.data(), in.size());
  if (bytes.get() == nullptr) return 0;
  const auto n = static_cast<int32_t>(bytes.size());

  // An offset at or past the end falls back to 0, which keeps n - offset at least 1; mode 0x13
  // probes from byte 1.
  const int32_t offset = (mode >> 4) < n ? (mode >> 4) : 0;
  int32_t w = 0, h = 0, icc = 0, progressive = 0;
  ZorviGetImageInfoFromBuffer2(bytes.get(), offset, n - offset, &w, &h, &icc, &progressive);
  // This probe from byte 0 overwrites w and h, so the output is never sized from the offset probe.
  const int32_t type = ZorviGetImageInfoFromBuffer(bytes.get(), 0, n, &w, &h);
  if (type == 0 || w < 1 || h < 1) return 0;

  // Output sizes as each API computes them.
  const bool unified = (mode & 3) == 2;
  int32_t s = sample;
  int64_t ow, oh;
  // Width 37 at sample 2 gives 19 when rounded here but 18 by the integer division below.
  if (unified) {
    if (s < 1) s = 1;
    ow = static_cast<int64_t>(std::roundf(static_cast<float>(w) / static_cast<float>(s)));
    oh = static_cast<int64_t>(std::roundf(static_cast<float>(h) / static_cast<float>(s)));
  } else {
    if (s < 2) s = 1;
    ow = w / s;
    oh = h / s;
  }
  if (ow < 1 || oh < 1 || static_cast<uint64_t>(ow * oh) > zv::fuzz::kMaxPixels) return 0;
  const size_t out_bytes = zv::fuzz::format_bytes(format, ow, oh);
  if (out_bytes == 0) return 0;
  zv::fuzz::Block out(out_bytes);
  if (out.get() == nullptr) return 0;
  // With a count of 0 the null source is not read and the block is set to 0x80.
  out.fill_from(nullptr, 0);

  int32_t ok = 0;
  switch (mode & 3) {
    case 0:
      // The raw sample is passed, not the clamped s, so the decoder has to handle values such as
      // -2 itself.
      ok = ZorviDecodeBuffer(bytes.get(), out.get(), n, format, sample);
      break;
    case 1:
    case 3: {
      ZorviDecodeOptions options{(mode & 4) ? ZORVI_DECODE_EXIF_ORIENTATION : 0, 0, 0};
      ok = ZorviDecodeBufferOpt(bytes.get(), out.get(), n, format, sample, &options);
      break;
    }
    default: {
      DecodeRequest request{};
      request.sample_size = sample;
      // Mode 0x0A lands here with bit 3 set, passing 1 as the last argument.
      ok = ZvDecodeImage(bytes.get(), out.get(), n, format, &request, (mode >> 3) & 1);
      break;
    }
  }
  if (ok != 0) zv::fuzz::consume(out.get(), out_bytes);
  return 0;
}
