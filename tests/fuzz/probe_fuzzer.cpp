// The probes over memory, over callbacks and through the integer handles.
// The last input byte chooses the source and the GIF frame delay.
#include <cstddef>
#include <cstdint>

#include "tests/fuzz/decode_fuzz_body.h"
#include "tests/fuzz/fuzz_input.h"
#include "zorvi/kivoj_engine.h"
#include "zorvi/zorvikivo.h"
#include "zorvi/zorvikivo_probe.h"

namespace {

using zv::fuzz::Block;
using zv::fuzz::ChunkStream;

// Rewinds the shared stream to position 0 before each open, so a later record doesn't start where
// the previous probe stopped reading.
DecInfo* open_record(Block& bytes, ChunkStream* stream, bool use_stream) {
  const int32_t n = static_cast<int32_t>(bytes.size());
  if (use_stream) {
    stream->pos = 0;
    return ZORVIKIVO_CreateDecInfoWithStream(stream, n, ChunkStream::read, ChunkStream::skip,
                                             ChunkStream::rewind, 7, 0);
  }
  return ZORVIKIVO_CreateDecInfo(ZORVIKIVO_IO_MEMORY, bytes.get(), n, 7, 0);
}

// Accepts null, so callers can close a failed open; the JPEG state goes first because its release
// still needs the record.
void close_record(DecInfo* dec) {
  if (dec == nullptr) return;
  KIVOJ_DestroyJpegInfo(dec);
  ZORVIKIVO_DestroyDecInfo(dec);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zv::fuzz::Input in(data, size);
  const uint8_t opt = in.tail8();
  // The 64 MiB cap also keeps the size casts to int32_t lossless.
  if (in.size() == 0 || in.size() > (64u << 20)) return 0;
  Block bytes(in.data(), in.size());
  if (bytes.get() == nullptr) return 0;
  const bool use_stream = (opt & 1) != 0;
  // Bits 1-3 give a last field of 0 to 49 in steps of 7: opt 0x07 selects the stream with 3 * 7 =
  // 21.
  ChunkStream stream{bytes.get(), static_cast<int32_t>(bytes.size()), 0, (opt >> 1) % 8 * 7};

  ImageInfo info{};
  DecInfo* dec = open_record(bytes, &stream, use_stream);
  if (dec != nullptr) {
    ZORVIKIVO_Parser(dec, &info);
    ZORVIKIVO_GetImageType(dec);
  }
  close_record(dec);

  // A fresh record for each probe keeps parser state from carrying over; info is reused without
  // clearing.
  dec = open_record(bytes, &stream, use_stream);
  if (dec != nullptr) ZORVIKIVO_JpgParser(dec, &info);
  close_record(dec);

  dec = open_record(bytes, &stream, use_stream);
  // Bit 4 passes a null info, and bits 5-7 give 0 to 7.
  if (dec != nullptr) ZORVIKIVO_SimpleParserGIF(dec, (opt & 0x10) ? nullptr : &info, opt >> 5);
  close_record(dec);

  // Bit 7 is also the top bit of the delay, so handles run only with delays 4 to 7.
  if (opt & 0x80) {
    const int32_t handle = ZORVIKIVO_OpenDecHandle(bytes.get(), static_cast<int32_t>(bytes.size()), 1);
    if (handle > 0) {
      ZORVIKIVO_SetDecInfoFromHandle(handle, 7);
      ZORVIKIVO_GetDecInfoFromHandle(handle);
      ZORVIKIVO_CloseDecHandle(handle);
    }
  }
  return 0;
}
