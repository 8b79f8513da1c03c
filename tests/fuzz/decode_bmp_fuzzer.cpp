// The BMP and WBMP decoders over memory, a caller FILE or stream callbacks,
// in every output format, fit mode and quarter turn. The buffer is exactly
// as large as the request says (for fit mode 0x100 a second decode uses a
// buffer of exactly the fitted picture), so any write outside it faults.
//
// Tail bytes, last first: decoder and source, format, options, two size
// bytes, and the largest read per stream callback.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "frame/dec_info.h"
#include "tests/fuzz/decode_fuzz_body.h"
#include "tests/fuzz/fuzz_input.h"
#include "zorvi/zorvikivo.h"
#include "zorvi/zorvikivo_probe.h"
#include "zorvi/zorvikivoi_bmp.h"

namespace {

using zv::fuzz::Block;
using zv::fuzz::ChunkStream;

constexpr int32_t kFormats[] = {0, 1, 5, 6, 7, 8, 2};
constexpr uint32_t kFits[] = {0, 0x100, 0x200, 0x700};

enum class Kind { kMemory, kStream, kFile };

struct Run {
  bool wbmp;
  Kind kind;
  int32_t format;
  uint32_t options;
};

// Opens a record over the input; *file is the FILE to close afterwards.
DecInfo* open_record(const Run& r, Block& input, ChunkStream* stream, FILE** file) {
  const int32_t n = static_cast<int32_t>(input.size());
  switch (r.kind) {
    case Kind::kStream:
      stream->pos = 0;
      return ZORVIKIVO_CreateDecInfoWithStream(stream, n, ChunkStream::read, ChunkStream::skip,
                                               ChunkStream::rewind, r.format, r.options);
    case Kind::kFile:
      *file = fmemopen(input.get(), input.size(), "rb");
      if (*file == nullptr) return nullptr;
      return ZORVIKIVO_CreateDecInfo(ZORVIKIVO_IO_FILE, *file, n, r.format, r.options);
    default:
      return ZORVIKIVO_CreateDecInfo(ZORVIKIVO_IO_MEMORY, input.get(), n, r.format, r.options);
  }
}

// Decodes into a buffer of exactly `pixels`; the record's fitted size
// afterwards in *fw, *fh (0 when the decode failed).
void decode_into(const Run& r, Block& input, ChunkStream* stream, int32_t w, int32_t h,
                 uint64_t pixels, int32_t* fw, int32_t* fh) {
  *fw = *fh = 0;
  const size_t bytes =
      zv::fuzz::format_bytes(r.format == 6 ? 1 : r.format, static_cast<int64_t>(pixels), 1);
  if (bytes == 0) return;
  FILE* file = nullptr;
  DecInfo* dec = open_record(r, input, stream, &file);
  if (dec != nullptr) {
    Block out(bytes);
    if (out.get() != nullptr) {
      std::memset(out.get(), 0, bytes);
      const int32_t ok = r.wbmp ? ZORVIKIVOI_DecodeWBMP(dec, out.get(), w, h)
                                : ZORVIKIVOI_DecodeBMP(dec, out.get(), w, h);
      zv::fuzz::consume(out.get(), bytes);
      if (ok == 1) {
        *fw = dec->output_width;
        *fh = dec->output_height;
      }
    }
    ZORVIKIVO_DestroyDecInfo(dec);
  }
  if (file != nullptr) std::fclose(file);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zv::fuzz::Input in(data, size);
  const uint8_t mode = in.tail8();
  const uint8_t format_byte = in.tail8();
  const uint8_t option_byte = in.tail8();
  const uint8_t size_a = in.tail8();
  const uint8_t size_b = in.tail8();
  const uint8_t chunk = in.tail8();
  if (in.size() == 0 || in.size() > (16u << 20)) return 0;
  Block input(in.data(), in.size());
  if (input.get() == nullptr) return 0;
  ChunkStream stream{input.get(), static_cast<int32_t>(input.size()), 0, chunk % 97};

  Run r;
  r.wbmp = (mode & 1) != 0;
  r.kind = static_cast<Kind>((mode >> 1) % 3);
  r.format = kFormats[format_byte % (sizeof(kFormats) / sizeof(kFormats[0]))];
  r.options = kFits[option_byte & 3] | (option_byte & 0xC) | ((option_byte & 0x10) ? 0x1000 : 0);

  // The image size from the probe, when it knows the input.
  uint64_t w = 0, h = 0;
  if (DecInfo* probe = ZORVIKIVO_CreateDecInfo(ZORVIKIVO_IO_MEMORY, input.get(),
                                               static_cast<int32_t>(input.size()), 7, 0)) {
    ImageInfo info{};
    const int32_t type = ZORVIKIVO_Parser(probe, &info);
    if (type == ZORVIKIVO_IMAGE_BMP || type == ZORVIKIVO_IMAGE_WBMP) {
      w = info.width;
      h = info.height;
    }
    ZORVIKIVO_DestroyDecInfo(probe);
  }
  if (w == 0 || h == 0 || w * h > zv::fuzz::kMaxPixels) {
    w = 1 + size_a % 64;
    h = 1 + size_b % 64;
  }
  // The request: 1:1, reduced, larger, or any small size.
  uint64_t rw = w, rh = h;
  switch ((mode >> 3) & 3) {
    case 1:
      rw = 1 + w * size_a / 256;
      rh = 1 + h * size_b / 256;
      break;
    case 2:
      rw = w + size_a % 17;
      rh = h + size_b % 17;
      break;
    case 3:
      rw = 1 + size_a % 40;
      rh = 1 + size_b % 40;
      break;
    default:
      break;
  }
  if (rw * rh > zv::fuzz::kMaxCanvasPixels) return 0;
  int32_t fw = 0, fh = 0;
  decode_into(r, input, &stream, static_cast<int32_t>(rw), static_cast<int32_t>(rh), rw * rh, &fw,
              &fh);
  if (!r.wbmp && (r.options & 0x700) == 0x100 && fw > 0 && fh > 0) {
    decode_into(r, input, &stream, static_cast<int32_t>(rw), static_cast<int32_t>(rh),
                static_cast<uint64_t>(fw) * static_cast<uint64_t>(fh), &fw, &fh);
  }
  return 0;
}
