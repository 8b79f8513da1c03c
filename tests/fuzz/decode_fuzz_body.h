// Body of the JPEG decode targets: probes the input, chooses a format, a
// canvas (1:1, reduced or larger) and options from the input's tail, decodes
// through ZORVIKIVO_DecodeJPEG and reads the whole canvas.
//
// Tail bytes, last first: format index, canvas mode and fit, two size bytes,
// and for the stream source the largest read per callback. The canvas mode
// byte may also ask for a window of the canvas (the region fields), and bit 6
// of the format byte for a window sample size that the request may not match.
#ifndef ZORVI_TESTS_FUZZ_DECODE_FUZZ_BODY_H_
#define ZORVI_TESTS_FUZZ_DECODE_FUZZ_BODY_H_

#include <cstddef>
#include <cstdint>

#include "frame/dec_info.h"
#include "tests/fuzz/fuzz_input.h"
#include "zorvi/kivoj_engine.h"
#include "zorvi/zorvikivo.h"
#include "zorvi/zorvikivo_decode.h"
#include "zorvi/zorvikivo_probe.h"

namespace zv::fuzz {

constexpr int32_t kDecodeFormats[] = {0, 2, 3, 5, 7, 8, 14, 15, 17, 18, 19};
constexpr uint32_t kFits[] = {0, 0x100, 0x200, 0x300, 0x700};
constexpr int32_t kOddSampleSizes[] = {-1, 1, 3, 4, 8, 16, 64, INT32_MAX, INT32_MIN};
// Canvases of more pixels than this are not asked for.
constexpr uint64_t kMaxCanvasPixels = 4u << 20;

// A caller stream over memory that delivers at most `chunk` bytes per read.
struct ChunkStream {
  const uint8_t* data;
  int32_t size;
  int32_t pos;
  int32_t chunk;  // 0: no limit

  static int32_t read(void* handle, void* buffer, int32_t count) {
    auto* s = static_cast<ChunkStream*>(handle);
    int32_t n = s->size - s->pos;
    if (count < n) n = count;
    if (s->chunk > 0 && s->chunk < n) n = s->chunk;
    if (n <= 0 || buffer == nullptr) return 0;
    std::memcpy(buffer, s->data + s->pos, static_cast<size_t>(n));
    s->pos += n;
    return n;
  }
  static int32_t skip(void* handle, void*, int32_t count) {
    auto* s = static_cast<ChunkStream*>(handle);
    int64_t to = static_cast<int64_t>(s->pos) + count;
    if (to < 0) to = 0;
    if (to > s->size) to = s->size;
    s->pos = static_cast<int32_t>(to);
    return s->pos;
  }
  static int32_t rewind(void* handle, void*, int32_t) {
    static_cast<ChunkStream*>(handle)->pos = 0;
    return 0;
  }
};

inline int decode_one(const uint8_t* data, size_t size, bool stream) {
  Input in(data, size);
  const uint8_t format_byte = in.tail8();
  const uint8_t mode_byte = in.tail8();
  const uint8_t size_a = in.tail8();
  const uint8_t size_b = in.tail8();
  const uint8_t chunk_byte = stream ? in.tail8() : 0;
  if (in.size() == 0 || in.size() > (64u << 20)) return 0;
  const int32_t format = kDecodeFormats[format_byte % (sizeof(kDecodeFormats) / sizeof(int32_t))];
  uint32_t options = kFits[(mode_byte >> 2) % 5];
  if (mode_byte & 0x20) options |= static_cast<uint32_t>(mode_byte & 0xC0) >> 4;  // quarter turns
  if (format_byte & 0x80) options |= 0x1000;                                 // Exif orientation

  Block jpeg(in.data(), in.size());
  if (jpeg.get() == nullptr) return 0;
  const int32_t n = static_cast<int32_t>(in.size());
  ChunkStream source{jpeg.get(), n, 0, chunk_byte == 0 ? 0 : 1 + chunk_byte % 64};
  DecInfo* dec = stream ? ZORVIKIVO_CreateDecInfoWithStream(&source, n, ChunkStream::read,
                                                            ChunkStream::skip,
                                                            ChunkStream::rewind, format, options)
                        : ZORVIKIVO_CreateDecInfo(ZORVIKIVO_IO_MEMORY, jpeg.get(), n, format,
                                                  options);
  if (dec == nullptr) return 0;
  ImageInfo info{};
  const int32_t type = ZORVIKIVO_Parser(dec, &info);
  uint64_t w = info.width, h = info.height;
  if (type != ZORVIKIVO_IMAGE_JPEG || w == 0 || h == 0) {
    // Unrecognised or refused: still run the decode into a small canvas.
    w = 1 + size_a % 64;
    h = 1 + size_b % 64;
  }
  if (w * h <= kMaxPixels) {
    uint64_t cw = w, ch = h;
    switch (mode_byte & 3) {
      case 0:  // 1:1
        break;
      case 1:  // reduced by a power of two
        cw = (w + (1u << (size_a % 4 + 1)) - 1) >> (size_a % 4 + 1);
        ch = (h + (1u << (size_a % 4 + 1)) - 1) >> (size_a % 4 + 1);
        break;
      case 2:  // any smaller target
        cw = 1 + w * size_a / 256;
        ch = 1 + h * size_b / 256;
        break;
      case 3:  // larger canvas
        cw = w + size_a % 17;
        ch = h + size_b % 17;
        break;
    }
    // Unturned requests with bits 6-7 of the mode byte ask for a window of
    // the canvas: its start and size from the two size bytes, at the
    // reduction's sample size. The buffer holds the window only.
    uint64_t bw = cw, bh = ch;
    if ((mode_byte & 0x20) == 0 && (mode_byte & 0xC0) != 0) {
      const uint64_t x = cw * (size_a & 0xF) / 16, y = ch * (size_b & 0xF) / 16;
      bw = 1 + (cw - x) * (size_a >> 4) / 16;
      bh = 1 + (ch - y) * (size_b >> 4) / 16;
      dec->region.flag = 1;
      dec->region.x = static_cast<int32_t>((mode_byte & 0x40) ? x : x + cw);  // also outside
      dec->region.y = static_cast<int32_t>(y);
      dec->region.width = static_cast<int32_t>(bw);
      dec->region.height = static_cast<int32_t>(bh);
      dec->sample_size = (mode_byte & 3) == 1 ? 1 << (size_a % 4 + 1) : 0;
      // Bit 6 of the format byte: a sample size the request does not match.
      if (format_byte & 0x40) {
        dec->sample_size = kOddSampleSizes[size_b % (sizeof(kOddSampleSizes) / sizeof(int32_t))];
      }
    }
    const size_t bytes = format_bytes(format, static_cast<int64_t>(bw), static_cast<int64_t>(bh));
    if (bytes != 0 && cw * ch <= kMaxCanvasPixels) {
      Block out(bytes);
      if (out.get() != nullptr) {
        std::memset(out.get(), 0, bytes);
        ZORVIKIVO_DecodeJPEG(dec, out.get(), static_cast<uint32_t>(cw), static_cast<uint32_t>(ch));
        consume(out.get(), bytes);
      }
    }
  }
  KIVOJ_DestroyJpegInfo(dec);
  ZORVIKIVO_DestroyDecInfo(dec);
  return 0;
}

}  // namespace zv::fuzz

#endif  // ZORVI_TESTS_FUZZ_DECODE_FUZZ_BODY_H_
