// ZORVIKIVO_PDecodeJPEG over memory, against ZORVIKIVO_DecodeJPEG of the same
// request: when both succeed, their bytes must be equal (a difference traps).
//
// Tail bytes, last first: format index, scale (bits 0-1: 1/1 to 1/8; bit 2:
// a request one row short of the scaled height; bit 7: the input padded with
// zeros past its end to the size that takes the pass at 1/8), and the sample
// size hint.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "frame/dec_info.h"
#include "tests/fuzz/fuzz_input.h"
#include "zorvi/kivoj_engine.h"
#include "zorvi/zorvikivo.h"
#include "zorvi/zorvikivo_decode.h"
#include "zorvi/zorvikivo_parallel.h"
#include "zorvi/zorvikivo_probe.h"

namespace {

constexpr int32_t kFormats[] = {7, 2, 18, 19, 5, 8, 0, 15};
constexpr size_t kPrepassInput = 0x180000;

DecInfo* record(uint8_t* data, size_t size, int32_t format, ImageInfo* info) {
  DecInfo* dec = ZORVIKIVO_CreateDecInfo(ZORVIKIVO_IO_MEMORY, data, static_cast<int32_t>(size),
                                         format, 0);
  if (dec != nullptr) ZORVIKIVO_Parser(dec, info);
  return dec;
}

void release(DecInfo* dec) {
  KIVOJ_DestroyJpegInfo(dec);
  ZORVIKIVO_DestroyDecInfo(dec);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zv::fuzz::Input in(data, size);
  const uint8_t format_byte = in.tail8();
  const uint8_t scale_byte = in.tail8();
  const int8_t hint = static_cast<int8_t>(in.tail8());
  if (in.size() == 0 || in.size() > (4u << 20)) return 0;
  const int32_t format = kFormats[format_byte % (sizeof(kFormats) / sizeof(kFormats[0]))];
  const bool pad = (scale_byte & 0x80) != 0 && in.size() < kPrepassInput;
  zv::fuzz::Block jpeg(pad ? kPrepassInput : in.size());
  if (jpeg.get() == nullptr) return 0;
  std::memset(jpeg.get(), 0, jpeg.size());
  std::memcpy(jpeg.get(), in.data(), in.size());

  ImageInfo info{};
  DecInfo* parallel = record(jpeg.get(), jpeg.size(), format, &info);
  if (parallel == nullptr) return 0;
  const uint64_t W = info.width, H = info.height;
  if (info.valid == 0 || W == 0 || H == 0 || W * H > zv::fuzz::kMaxPixels) {
    release(parallel);
    return 0;
  }
  const uint64_t denom = uint64_t{1} << (scale_byte & 3);
  const uint64_t w = (W + denom - 1) / denom;
  uint64_t h = (H + denom - 1) / denom;
  if ((scale_byte & 4) != 0 && h > 1) h -= 1;
  const size_t bytes = zv::fuzz::format_bytes(format, static_cast<int64_t>(w), static_cast<int64_t>(h));
  zv::fuzz::Block a(bytes), b(bytes);
  if (bytes == 0 || a.get() == nullptr || b.get() == nullptr) {
    release(parallel);
    return 0;
  }
  std::memset(a.get(), 0, bytes);
  std::memset(b.get(), 0, bytes);
  const int32_t got = ZORVIKIVO_PDecodeJPEG(parallel, a.get(), static_cast<uint32_t>(w),
                                            static_cast<uint32_t>(h), hint);
  zv::fuzz::consume(a.get(), bytes);
  // The record is left as it was: no band list, pool or window.
  if (parallel->band_list != nullptr || parallel->band_pool != nullptr ||
      parallel->band_pending != 0 || parallel->region.flag != 0) {
    __builtin_trap();
  }
  release(parallel);
  if (got != 1) return 0;

  ImageInfo again{};
  DecInfo* single = record(jpeg.get(), jpeg.size(), format, &again);
  if (single == nullptr) return 0;
  const int32_t want = ZORVIKIVO_DecodeJPEG(single, b.get(), static_cast<uint32_t>(w),
                                            static_cast<uint32_t>(h));
  release(single);
  if (want == 1 && std::memcmp(a.get(), b.get(), bytes) != 0) __builtin_trap();
  return 0;
}
