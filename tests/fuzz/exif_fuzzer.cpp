// The Exif reader: records made from memory and callback inputs and from raw
// APP1 bytes, the TIFF IFD readers on the bytes themselves, the TIFF file
// reader, the size probe and the file-header and thumbnail probe (with the
// uncompressed thumbnail read). Tail bytes: the option byte (low two bits
// choose the entry, the rest the stream chunk), then a 16-bit IFD offset
// for the direct IFD readers.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "frame/dec_info.h"
#include "frame/os_wrappers.h"
#include "jpeg/decoder/engine/file_header.h"
#include "frame/stream_window.h"
#include "jpeg/decoder/modes/exif_reader.h"
#include "tests/fuzz/decode_fuzz_body.h"
#include "tests/fuzz/fuzz_input.h"
#include "zorvi/kivoj_engine.h"
#include "zorvi/kivoj_exif.h"
#include "zorvi/kivoj_file_header.h"
#include "zorvi/zorvikivo.h"

namespace {

using zv::fuzz::Block;
using zv::fuzz::ChunkStream;
using zv::fuzz::consume;

void consume_text(const char* s) {
  if (s != nullptr) consume(reinterpret_cast<const uint8_t*>(s), std::strlen(s) + 1);
}

void consume_record(const ExifInfo* info) {
  if (info == nullptr) return;
  consume(reinterpret_cast<const uint8_t*>(&info->orientation), sizeof info->orientation);
  consume_text(info->date_time_original);
  consume_text(info->date_time_digitized);
  if (info->exif_version != nullptr) consume(info->exif_version, 4);
  if (info->gps != nullptr) {
    consume_text(info->gps->map_datum);
    consume_text(reinterpret_cast<const char*>(info->gps->processing_method));
  }
}

void destroy_record(DecInfo* dec) {
  if (dec == nullptr) return;
  KIVOJ_DestroyJpegInfo(dec);
  ZORVIKIVO_DestroyDecInfo(dec);
}

// The file-header probe over the record's input, and its thumbnail's pixels.
void probe_header(DecInfo* dec) {
  IoSource* source = dec->source;
  uint8_t* block = KIVOJ_AllocateStreamBuffer(source);
  if (block == nullptr) return;
  KIVOJ_StreamWindow window{};
  zv::frame::setup_stream_window(&window, source, block);
  KIVOJ_FileHeader header{};
  if (ZORVIKIVO_Seek_IO(source, 0, 0) == 0 && KIVOJ_ParseFileHeader(&window, 8, &header) == 200 &&
      header.thumbnail.found != 0) {
    const uint64_t pixels = uint64_t{header.thumbnail.width} * header.thumbnail.height;
    if (pixels > 0 && pixels <= zv::fuzz::kMaxPixels) {
      Block out(static_cast<size_t>(pixels) * 4);
      if (out.get() != nullptr &&
          zv::jpeg::read_uncompressed_thumbnail(source, &header.thumbnail, 7, out.get(), out.size()) == 1) {
        consume(out.get(), out.size());
      }
    }
  }
  KIVOJ_ReleaseStreamBuffer(source, block);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zv::fuzz::Input in(data, size);
  const uint8_t opt = in.tail8();
  const uint16_t ifd_offset = in.tail16();
  if (in.size() == 0 || in.size() > (1u << 20)) return 0;
  Block bytes(in.data(), in.size());
  if (bytes.get() == nullptr) return 0;
  const int32_t n = static_cast<int32_t>(bytes.size());
  ChunkStream stream{bytes.get(), n, 0, (opt >> 2) % 16 * 3};

  switch (opt & 3) {
    case 0:
    case 1: {
      DecInfo* dec = (opt & 1) != 0
                         ? ZORVIKIVO_CreateDecInfoWithStream(&stream, n, ChunkStream::read, ChunkStream::skip,
                                                             ChunkStream::rewind, 7, 0)
                         : ZORVIKIVO_CreateDecInfo(ZORVIKIVO_IO_MEMORY, bytes.get(), n, 7, 0);
      if (dec == nullptr) break;
      ExifInfo* info = KIVOJ_CreatExifInfo(dec);
      consume_record(info);
      if (info != nullptr) KIVOJ_DestroyExifInfo(info);
      probe_header(dec);
      destroy_record(dec);
      break;
    }
    case 2: {
      ExifInfo* info = KIVOJ_CreatExifInfoUseExifBuffer(bytes.get(), n);
      consume_record(info);
      if (info != nullptr) KIVOJ_DestroyExifInfo(info);
      uint32_t w = 0;
      uint32_t h = 0;
      KIVOJ_GetJPEGResolution(bytes.get(), n, &w, &h);
      DecInfo* dec = ZORVIKIVO_CreateDecInfo(ZORVIKIVO_IO_MEMORY, bytes.get(), n, 7, 0);
      if (dec == nullptr) break;
      uint8_t* block = KIVOJ_AllocateStreamBuffer(dec->source);
      KIVOJ_StreamWindow window{};
      zv::frame::setup_stream_window(&window, dec->source, block);
      KIVOJ_ReadTiffInfo(dec, &window, 0, static_cast<uint32_t>(n), nullptr);
      KIVOJ_ReleaseStreamBuffer(dec->source, block);
      destroy_record(dec);
      break;
    }
    default: {
      // The TIFF readers straight on the bytes, into a heap record the
      // destroy call frees with everything they stored.
      auto* info = static_cast<ExifInfo*>(ZORVIKIVO_OsMalloc(sizeof(ExifInfo)));
      auto* gps = static_cast<ExifGpsInfo*>(ZORVIKIVO_OsMalloc(sizeof(ExifGpsInfo)));
      if (info == nullptr || gps == nullptr) {
        ZORVIKIVO_OsFree(info);
        ZORVIKIVO_OsFree(gps);
        break;
      }
      std::memset(info, 0, sizeof *info);
      std::memset(gps, 0, sizeof *gps);
      info->gps = gps;
      const uint32_t length = static_cast<uint32_t>(n);
      const int32_t le = bytes.get()[0] == 'I' ? 1 : 0;
      KIVOJ_ReadExifInfo(bytes.get(), 0, length, info);
      KIVOJ_ReadExifIFDInfo(bytes.get(), ifd_offset, length, le, info);
      KIVOJ_ReadGpsIFDInfo(bytes.get(), ifd_offset, length, le, gps);
      consume_record(info);
      KIVOJ_DestroyExifInfo(info);
      break;
    }
  }
  return 0;
}
