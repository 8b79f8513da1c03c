// The one-call JPEG jobs over hostile bytes: ZjpgDecodeBufferOpt into an
// exact-size output (turned by the Exif orientation when asked), or the
// bytes taken as raw pixels for a turned or resized encode.
//
// Tail bytes, last first: mode (bit 0: encode instead of decode; bit 1: the
// Exif turn / a resize instead of a turn), format index, sample size or
// angle index, then for encodes the width and height (one byte each).
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "frame/os_wrappers.h"
#include "tests/fuzz/fuzz_input.h"
#include "zorvi/zorvikivo_zjpg.h"
#include "zorvi/zv_image_util.h"

namespace {

constexpr int32_t kFormats[] = {7, 2, 18, 19, 8, 17, 0, 4};
constexpr int32_t kAngles[] = {0, 90, 180, 270, 45};

void decode(const zv::fuzz::Input& in, int32_t format, int32_t sample, bool turn) {
  zv::fuzz::Block src(in.data(), in.size());
  int32_t w = 0, h = 0;
  if (ZjpgGetImageInfoFromBuffer(src.get(), 0, static_cast<int32_t>(in.size()), &w, &h) != 1) {
    return;
  }
  const int32_t s = sample < 2 ? 1 : sample;
  const int64_t ow = w / s, oh = h / s;
  if (static_cast<uint64_t>(ow) * static_cast<uint64_t>(oh) > zv::fuzz::kMaxPixels) return;
  const size_t bytes = zv::fuzz::format_bytes(format, ow, oh);
  if (bytes == 0) return;
  zv::fuzz::Block out(bytes);
  if (out.get() == nullptr) return;
  std::memset(out.get(), 0, bytes);
  ZjpgDecodeOption option{turn ? ZJPG_OPTION_EXIF_ORIENTATION : 0, -1, -1};
  const int32_t ok = ZjpgDecodeBufferOpt(src.get(), out.get(), static_cast<int32_t>(in.size()),
                                         format, sample, &option);
  // The reported size is the scaled one, at most exchanged.
  const bool same = option.width == ow && option.height == oh;
  const bool swapped = option.width == oh && option.height == ow;
  if (!same && !swapped) __builtin_trap();
  if (ok == 1) zv::fuzz::consume(out.get(), bytes);
}

void encode(const zv::fuzz::Input& in, int32_t format, uint8_t choice, bool resize,
            int32_t w, int32_t h) {
  const size_t bytes = zv::fuzz::format_bytes(format == 4 ? 7 : format, w, h);
  if (bytes == 0 || bytes > in.size()) return;
  // Exactly the image's bytes: a read past it leaves the block.
  zv::fuzz::Block pixels(in.data(), bytes);
  auto* jpeg = static_cast<uint8_t*>(ZORVIKIVO_OsMalloc(2048));
  if (jpeg == nullptr) return;
  int32_t size = 2048;
  int32_t ok = 0;
  if (resize) {
    const int32_t tw = 1 + (choice & 0x3F), th = 1 + ((choice >> 2) & 0x3F);
    ok = encodeScaledJPEGToBuffer(pixels.get(), w, h, tw, th, format, &jpeg, &size, 75);
  } else {
    const int32_t angle = kAngles[choice % (sizeof(kAngles) / sizeof(kAngles[0]))];
    ok = encodeJPEGToBuffer2(pixels.get(), w, h, format, &jpeg, &size, 75, angle);
  }
  if (ok == 1) zv::fuzz::consume(jpeg, static_cast<size_t>(size));
  ZORVIKIVO_OsFree(jpeg);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zv::fuzz::Input in(data, size);
  const uint8_t mode = in.tail8();
  const int32_t format = kFormats[in.tail8() % (sizeof(kFormats) / sizeof(kFormats[0]))];
  const uint8_t choice = in.tail8();
  if ((mode & 1) == 0) {
    if (in.size() == 0 || in.size() > (4u << 20)) return 0;
    decode(in, format, choice % 10, (mode & 2) != 0);
    return 0;
  }
  const int32_t w = 1 + in.tail8();
  const int32_t h = 1 + in.tail8();
  encode(in, format, choice, (mode & 2) != 0, w, h);
  return 0;
}
