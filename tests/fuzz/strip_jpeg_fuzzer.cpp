// Fuzz target of strip-by-strip decoding: the input is a JPEG and an option
// tail that picks the output format, the scale, the strip rows, plain or
// context-row strips, the region-map flag, a status word set part-way and an
// abort part-way, a first set-up that asks for the embedded thumbnail
// with the Exif orientation, and a whole decode that records midpoints
// (perhaps with one byte of a midpoint changed) before context strips of
// every part, at the scaled size or stretched to a target the decode
// reduces or enlarges to. Each strip goes into a buffer of exactly its size.
#include <cstdint>

#include "frame/dec_info.h"
#include "jpeg/decoder/engine/midpoint.h"
#include "tests/fuzz/fuzz_input.h"
#include "zorvi/kivoj_engine.h"
#include "zorvi/zorvikivo_decode.h"
#include "zorvi/zorvikivo_iter.h"
#include "zorvi/zorvikivo_probe.h"

namespace {

using zv::fuzz::Block;

constexpr int32_t kFormats[] = {7, 0, 2, 18, 19, 5, 8, 17};
constexpr int kMaxCalls = 400;

// Bytes of a context strip of `rows` rows (0: the format has none).
size_t context_bytes(int32_t format, uint64_t w, uint64_t rows) {
  switch (format) {
    case 0: return 2 * w * (rows + 2);
    case 5: case 7: case 8: return 4 * w * (rows + 2);
    case 2: return w * (rows + 4) + 2 * ((w + 1) / 2) * ((rows + 4) / 2);
    case 18: case 19: return w * (rows + 4) + ((w + 1) & ~uint64_t{1}) * ((rows + 4) / 2);
    default: return 0;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zv::fuzz::Input in(data, size);
  const uint8_t opt = in.tail8();
  const uint8_t rows_byte = in.tail8();
  const uint8_t stop = in.tail8();
  const uint8_t midpoints = in.tail8();
  if (in.size() < 4 || in.size() > (4u << 20)) return 0;
  Block jpeg(in.data(), in.size());
  if (jpeg.get() == nullptr) return 0;
  const int32_t format = kFormats[opt & 7];
  DecInfo* dec = ZORVIKIVO_CreateDecInfo(ZORVIKIVO_IO_MEMORY, jpeg.get(),
                                         static_cast<int32_t>(jpeg.size()), format,
                                         (opt & 0x40) != 0 ? ZV_OPT_KEEP_REGION_MAP : 0);
  ImageInfo info{};
  if (dec != nullptr && ZORVIKIVO_JpgParser(dec, &info) == 1 && info.width > 0 &&
      info.height > 0 &&
      static_cast<uint64_t>(info.width) * static_cast<uint64_t>(info.height) <=
          zv::fuzz::kMaxPixels) {
    const uint32_t shift = (opt >> 3) & 3;  // 1/1 .. 1/8
    uint32_t w = (static_cast<uint32_t>(info.width) + (1u << shift) - 1) >> shift;
    uint32_t h = (static_cast<uint32_t>(info.height) + (1u << shift) - 1) >> shift;
    // Without a changed midpoint byte, bits 4-5 of the midpoint byte stretch
    // the target: to three quarters, three quarters of the width only, or
    // five quarters.
    const uint32_t target = (midpoints & 8) == 0 ? (midpoints >> 4) & 3 : 0;
    if (target != 0) {
      dec->options = (dec->options & ~uint32_t{ZV_OPT_FIT_MASK}) | ZV_FIT_STRETCH;
      const auto scaled = [](uint32_t v, uint32_t quarters) {
        const uint32_t r = v * quarters / 4;
        return r != 0 ? r : 1u;
      };
      w = scaled(w, target == 3 ? 5 : 3);
      if (target != 2) h = scaled(h, target == 3 ? 5 : 3);
    }
    const bool context = (opt & 0x20) != 0;
    const uint32_t flags = ZV_STRIP_BUFFER | ((opt & 0x40) != 0 ? ZV_STRIP_REGION_MAP : 0);
    // Mostly even rows; an odd count ends a plain decode.
    const uint32_t rows = (rows_byte & 0x80) != 0 ? (rows_byte & 0x7F) : 2 * (1 + (rows_byte & 0x3F));
    if ((opt & 0x80) != 0) {
      // The thumbnail request of a direct set-up; the strips then decode the
      // image under the Exif rotation bits.
      dec->options |= ZV_OPT_EXIF_ORIENTATION | 0x2;
      ZORVIKIVO_InitJPEGIter(dec, nullptr, w, h);
      ZORVIKIVO_GetCurOutputRow(dec);
      ZORVIKIVO_AbortJPEGIter(dec);
      dec->options &= ~0x2u;
    }
    // Midpoints of a whole decode at the strips' size; bit 3 changes the
    // byte that bits 4-7 pick (times 4) of the first one.
    const int32_t parts = (midpoints & 7) <= 5 ? (midpoints & 7) : 0;
    if (parts != 0) {
      dec->midpoints.count = parts;
      Block whole(zv::fuzz::format_bytes(format, w, h));
      if (whole.get() != nullptr) ZORVIKIVO_DecodeJPEG(dec, whole.get(), w, h);
      KIVOJ_MidPoint* first = dec->midpoints.slots[0];
      if (first != nullptr && (midpoints & 8) != 0) first->bytes[(midpoints >> 4) * 4] ^= 0x5A;
    }
    int32_t r = 4;
    for (int i = 0; i < 64 && r == 4; ++i) r = ZORVIKIVO_PrepareJPEGIter(dec, w, h);
    if (r == 1) {
      const size_t bytes = context ? context_bytes(format, w, rows)
                                   : zv::fuzz::format_bytes(format, w, rows > 0 ? rows : 1);
      Block strip(bytes);
      r = 4;
      for (int call = 0; call < kMaxCalls && r == 4 && strip.get() != nullptr; ++call) {
        if (call == (stop & 0x3F) && (stop & 0x40) != 0) dec->status.store(6);
        if (call == (stop & 0x3F) && (stop & 0x80) != 0) {
          ZORVIKIVO_AbortJPEGIter(dec);
        }
        ZORVIKIVO_GetCurOutputRow(dec);
        ZORVIKIVO_GetJPEGMidPoint(dec, static_cast<int32_t>(stop & 3), 1);
        r = context ? ZORVIKIVO_DecodeJPEGIter4HMF(dec, strip.get(), w, h, flags, rows)
                    : ZORVIKIVO_DecodeJPEGIter(dec, strip.get(), w, rows, flags, rows);
        if (r == 4 || r == 1) zv::fuzz::consume(strip.get(), strip.size());
      }
      // The parts from the midpoints, last first, and numbers out of range.
      for (int32_t part = parts + 2; context && part >= 0; --part) {
        ZORVIKIVO_GetJPEGMidPoint(dec, 1, part);
        r = 4;
        for (int call = 0; call < kMaxCalls && r == 4 && strip.get() != nullptr; ++call) {
          r = ZORVIKIVO_DecodeJPEGMidpIter4HMF(dec, strip.get(), w, h, flags, part, rows);
          if (r == 4 || r == 1) zv::fuzz::consume(strip.get(), strip.size());
        }
      }
    }
    ZORVIKIVO_AbortJPEGIter(dec);
  }
  if (dec != nullptr) {
    ZORVIKIVO_DestroyJpegInfo(dec);
    ZORVIKIVO_DestroyDecInfo(dec);
  }
  return 0;
}
