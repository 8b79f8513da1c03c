// The two-call platform decode (ZORVIKIVO_SkiaInitializeJPEG, then
// ZORVIKIVO_SkiaDecodeJPEG) over memory, into a buffer of exactly the size
// the initialisation reported; against ZORVIKIVO_DecodeJPEG of that size:
// when both succeed their bytes must be equal (a difference traps).
//
// Tail bytes, last first: format index, sample size (1 to 32).
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "frame/dec_info.h"
#include "tests/fuzz/fuzz_input.h"
#include "zorvi/kivoj_engine.h"
#include "zorvi/zorvikivo.h"
#include "zorvi/zorvikivo_decode.h"
#include "zorvi/zorvikivo_skia.h"

namespace {

constexpr int32_t kFormats[] = {7, 2, 5, 0, 15, 18};

DecInfo* record(uint8_t* data, size_t size, int32_t format) {
  return ZORVIKIVO_CreateDecInfo(ZORVIKIVO_IO_MEMORY, data, static_cast<int32_t>(size), format, 0);
}

void release(DecInfo* dec) {
  KIVOJ_DestroyJpegInfo(dec);
  ZORVIKIVO_DestroyDecInfo(dec);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zv::fuzz::Input in(data, size);
  const uint8_t format_byte = in.tail8();
  const uint32_t sample = 1u + in.tail8() % 32u;
  if (in.size() == 0 || in.size() > (4u << 20)) return 0;
  const int32_t format = kFormats[format_byte % (sizeof(kFormats) / sizeof(kFormats[0]))];
  zv::fuzz::Block jpeg(in.size());
  if (jpeg.get() == nullptr) return 0;
  std::memcpy(jpeg.get(), in.data(), in.size());

  DecInfo* dec = record(jpeg.get(), jpeg.size(), format);
  if (dec == nullptr) return 0;
  if (ZORVIKIVO_SkiaInitializeJPEG(dec, sample) != 1) {
    release(dec);
    return 0;
  }
  const int64_t w = dec->output_width, h = dec->output_height;
  if (static_cast<uint64_t>(dec->image_width) * static_cast<uint64_t>(dec->image_height) >
      zv::fuzz::kMaxPixels) {
    release(dec);  // the state waiting in the record goes with it
    return 0;
  }
  const size_t bytes = zv::fuzz::format_bytes(format, w, h);
  zv::fuzz::Block a(bytes), b(bytes);
  if (bytes == 0 || a.get() == nullptr || b.get() == nullptr) {
    release(dec);
    return 0;
  }
  std::memset(a.get(), 0, bytes);
  std::memset(b.get(), 0, bytes);
  const int32_t got = ZORVIKIVO_SkiaDecodeJPEG(dec, a.get(), sample);
  zv::fuzz::consume(a.get(), bytes);
  // One decode per initialisation.
  if (ZORVIKIVO_SkiaDecodeJPEG(dec, a.get(), sample) != 0) __builtin_trap();
  release(dec);
  if (got != 1) return 0;

  DecInfo* single = record(jpeg.get(), jpeg.size(), format);
  if (single == nullptr) return 0;
  const int32_t want =
      ZORVIKIVO_DecodeJPEG(single, b.get(), static_cast<uint32_t>(w), static_cast<uint32_t>(h));
  release(single);
  if (want == 1 && std::memcmp(a.get(), b.get(), bytes) != 0) __builtin_trap();
  return 0;
}
