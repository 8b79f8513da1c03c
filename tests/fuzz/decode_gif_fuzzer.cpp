// GIF decoding: probes the input, then decodes its first image, its frames
// one after another, or a hook-prepared context, over memory or a stream of
// short reads, and reads every output byte.
//
// Tail bytes, last first: entry and format, two size bytes, the option byte
// (fit mode, stream source and its read size, sample size).
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "tests/fuzz/decode_fuzz_body.h"
#include "tests/fuzz/fuzz_input.h"
#include "zorvi/zorvikivo.h"
#include "zorvi/zorvikivo_probe.h"
#include "zorvi/zorvikivoi_gif.h"

namespace {

using zv::fuzz::Block;
using zv::fuzz::ChunkStream;

// Indexed by the entry byte above its low two bits, modulo the six entries: 0x0D gives 13 >> 2 =
// 3, so format 1, and leaves entry 1 in the low bits.
constexpr int32_t kFormats[] = {7, 8, 0, 1, 13, 5};
constexpr uint32_t kFits[] = {0, 0x100, 0x200, 0x700};
// Bounds the work per input, since the frame loop otherwise ends only on a result other than 1.
constexpr int kMaxFrames = 48;

// Format 13 is sized at one byte per pixel and 5 is sized as format 7. The caller takes a result
// of 0 as a reason not to decode.
size_t gif_bytes(int32_t format, uint64_t w, uint64_t h) {
  if (format == 13) return static_cast<size_t>(w * h);
  return zv::fuzz::format_bytes(format == 5 ? 7 : format, static_cast<int64_t>(w),
                                static_cast<int64_t>(h));
}

// All frames go to the same canvas without clearing it between calls, and it is read back even
// after the call that ends the loop.
void frames(DecInfo* dec, uint8_t* out, size_t bytes, uint32_t w, uint32_t h) {
  for (int i = 0; i < kMaxFrames; ++i) {
    const int32_t r = ZORVIKIVOI_DecodeAGIF(dec, out, w, h);
    zv::fuzz::consume(out, bytes);
    if (r != 1) break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zv::fuzz::Input in(data, size);
  const uint8_t entry_byte = in.tail8();
  const uint8_t size_a = in.tail8();
  const uint8_t size_b = in.tail8();
  const uint8_t option = in.tail8();
  if (in.size() == 0 || in.size() > (1u << 20)) return 0;
  const int32_t format = kFormats[(entry_byte >> 2) % (sizeof(kFormats) / sizeof(int32_t))];
  // The option byte's fields overlap. 0x6D, for example, picks fit 0x100, a stream with reads of
  // at most 14 bytes, sample size 4 and the ZORVIKIVOI_SetGIF_SKIA call.
  const uint32_t options = kFits[option % 4] | ((option & 0x80) ? 0x4u : 0u);
  const bool stream = (option & 0x04) != 0;

  Block gif(in.data(), in.size());
  if (gif.get() == nullptr) return 0;
  const int32_t n = static_cast<int32_t>(in.size());
  // The limit is 1 to 16, never 0, which ChunkStream takes as unlimited.
  ChunkStream source{gif.get(), n, 0, 1 + (option >> 3) % 16};
  DecInfo* dec = stream ? ZORVIKIVO_CreateDecInfoWithStream(&source, n, ChunkStream::read,
                                                            ChunkStream::skip,
                                                            ChunkStream::rewind, format, options)
                        : ZORVIKIVO_CreateDecInfo(ZORVIKIVO_IO_MEMORY, gif.get(), n, format,
                                                  options);
  if (dec == nullptr) return 0;
  ImageInfo info{};
  const int32_t type = ZORVIKIVO_Parser(dec, &info);
  uint64_t w = 1 + size_a % 96, h = 1 + size_b % 96;
  // An odd first size byte scales the probed screen by up to 255/128 per side: width 37 with byte
  // 75 gives 1 + 2775 / 128 = 22. The added 1 keeps an empty screen from giving an empty canvas.
  if ((type == ZORVIKIVO_IMAGE_GIF || type == ZORVIKIVO_IMAGE_ANIMATED_GIF) &&
      static_cast<uint64_t>(info.width) * info.height <= zv::fuzz::kMaxPixels && (size_a & 1)) {
    // Reductions (and enlargements) of the probed screen.
    w = 1 + static_cast<uint64_t>(info.width) * (size_a | 1) / 128;
    h = 1 + static_cast<uint64_t>(info.height) * (size_b | 1) / 128;
  }
  const size_t bytes = gif_bytes(format, w, h);
  // Checked again because an enlarged canvas can exceed the limit that the probed screen met.
  if (bytes != 0 && w * h <= zv::fuzz::kMaxPixels) {
    Block out(bytes);
    if (out.get() != nullptr) {
      // Gives the later read defined bytes even where the decoder wrote nothing.
      std::memset(out.get(), 0, bytes);
      // Parsing may have advanced the stream, so decoding starts again from its first byte.
      if (stream) source.pos = 0;
      switch (entry_byte & 3) {
        case 0:
          ZORVIKIVOI_DecodeGIF(dec, out.get(), static_cast<uint32_t>(w), static_cast<uint32_t>(h));
          zv::fuzz::consume(out.get(), bytes);
          break;
        case 1:
          frames(dec, out.get(), bytes, static_cast<uint32_t>(w), static_cast<uint32_t>(h));
          break;
        default: {
          // The hooks read from the source's current position.
          ZORVIKIVO_Seek_IO(dec->source, 0, 0);
          // The top three bits give 1 to 8, so sizes that are not powers of two occur too.
          const int32_t sample = 1 + (option >> 5);
          const bool animated = (entry_byte & 3) == 3;
          if (ZORVIKIVOI_ParseGIFHeader_SKIA(dec->source, dec, sample, animated ? 1 : 0)) {
            int32_t count = 0, transparent = 0, delay = 0;
            ZORVIKIVOI_GetColorInfo(dec, &count, &transparent, &delay);
            ZORVIKIVOI_GetColorMap(dec);
            // Bit 6 is also part of the sample size, so this call comes only with sizes 3, 4, 7
            // and 8.
            if (option & 0x40) ZORVIKIVOI_SetGIF_SKIA(dec, static_cast<int32_t>(w),
                                                      static_cast<int32_t>(h));
            if (animated) {
              frames(dec, out.get(), bytes, static_cast<uint32_t>(w), static_cast<uint32_t>(h));
            } else {
              ZORVIKIVOI_DecodeGIF(dec, out.get(), static_cast<uint32_t>(w),
                                   static_cast<uint32_t>(h));
              zv::fuzz::consume(out.get(), bytes);
            }
          }
          break;
        }
      }
    }
  }
  // Destroying the record releases a context the decoder kept.
  ZORVIKIVO_DestroyDecInfo(dec);
  return 0;
}
