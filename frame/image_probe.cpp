// Public parsers: set up a probe window over the record's input, run the
// detector or a single probe and copy what it found into the caller's
// ImageInfo and the decode-info record.
#include "frame/image_probe.h"

#include <cstring>

#include "frame/errors.h"
#include "frame/io_source.h"
#include "frame/os_wrappers.h"

namespace {

// Matches what KIVO_GetImageType needs: that call expects 8 bytes to be available in the window
// already.
constexpr int32_t kSignatureBytes = 8;

// Both ends are inclusive, and the area has its own cap below the product of the two largest
// sides. 30000 x 7500 is exactly 225000000 and passes; 30000 x 7501 fails on the area although
// each side is allowed.
bool within_limits(int32_t width, int32_t height) {
  return width >= 1 && width <= kProbeMaxSide && height >= 1 && height <= kProbeMaxSide &&
         int64_t{width} * height <= kProbeMaxPixels;
}

// The JPEG facts of `info` (words 5 to 9) go to the record.
void store_header_summary(DecInfo* dec, const ImageInfo* info) {
  dec->header.progressive = static_cast<int32_t>(info->progressive);
  dec->header.restart_interval = static_cast<int32_t>(info->restart_interval);
  dec->header.num_components = static_cast<int32_t>(info->components);
  dec->header.max_v_sampling = static_cast<int32_t>(info->max_v_sampling);
  dec->header.max_h_sampling = static_cast<int32_t>(info->max_h_sampling);
}

// The size comes from the record, so the probe must have run first. Only width, height and
// input_size of info change here.
void store_size(const DecInfo* dec, ImageInfo* info) {
  info->width = static_cast<uint32_t>(dec->image_width);
  info->height = static_cast<uint32_t>(dec->image_height);
  info->input_size = static_cast<uint32_t>(dec->source->size);
}

// A seek returns the position reached or -1, so only 0 counts as being back at the start.
bool rewind_source(DecInfo* dec) { return ZORVIKIVO_Seek_IO(dec->source, 0, kIoSeekSet) == 0; }

// A zero-filled 16384-byte block for the probes that never read the source
// memory in place.
uint8_t* new_window_block() {
  auto* block = static_cast<uint8_t*>(ZORVIKIVO_OsMalloc(kStreamWindowSize));
  if (block != nullptr) ZORVIKIVO_OsMemset(block, 0, kStreamWindowSize);
  return block;
}

// The cursor is temporary but works on the caller's window through a pointer, so bytes loaded by
// this test stay there for the probe that follows.
bool has_signature_bytes(KIVOJ_StreamWindow* window) {
  zv::frame::ProbeCursor cur = zv::frame::probe_cursor(window);
  return zv::frame::probe_ensure(&cur, kSignatureBytes);
}

// JPEG header probe without a signature test; `thumbnail` asks for the
// thumbnail's facts instead of the main image's.
int32_t probe_jpeg_header(DecInfo* dec, ImageInfo* info, bool thumbnail) {
  zv_set_error(kZvErrorNone);
  if (dec == nullptr) {
    zv_set_error(kZvErrorNullArgument);
    return 0;
  }
  // A null info is refused with the error code left at none, unlike a null record.
  if (info == nullptr) return 0;
  // Clearing info also zeroes start_offset, where KIVOJ_GetHInfo begins its walk, so the header is
  // looked for from the first input byte.
  std::memset(info, 0, sizeof(*info));
  // ZORVIKIVO_Seek_IO sets no error code, so a failed rewind returns 0 with the code still at
  // none.
  if (!rewind_source(dec)) return 0;
  const int32_t found =
      thumbnail ? KIVOJ_GetThumbInfo(dec->source, dec) : KIVOJ_GetHInfo(dec->source, info);
  if (found == 0) {
    zv_set_error(kZvErrorBadData);
    return 0;
  }
  // Here the size goes from info to the record, the reverse of store_size, because KIVOJ_GetHInfo
  // is given the source and info but not the record.
  dec->image_width = static_cast<int32_t>(info->width);
  dec->image_height = static_cast<int32_t>(info->height);
  info->valid = 1;
  info->input_size = static_cast<uint32_t>(dec->source->size);
  store_header_summary(dec, info);
  return 1;
}

}  // namespace

extern "C" {

// Full detection: the detector works on the record and info through a window, then the record's
// size is copied to info and info's JPEG facts to the record. A caller that gets
// ZORVIKIVO_IMAGE_UNKNOWN may still find a type and a size in the record.
ZV_API ImageTypeCode ZORVIKIVO_Parser(DecInfo* dec, ImageInfo* info) {
  zv_set_error(kZvErrorNone);
  if (dec == nullptr) {
    zv_set_error(kZvErrorNullArgument);
    return ZORVIKIVO_IMAGE_UNKNOWN;
  }
  if (info == nullptr) return ZORVIKIVO_IMAGE_UNKNOWN;
  std::memset(info, 0, sizeof(*info));
  IoSource* io = dec->source;
  // This block goes back through KIVOJ_ReleaseStreamBuffer with the same source on both later
  // exits, not through ZORVIKIVO_OsFree as the blocks of new_window_block do.
  uint8_t* block = KIVOJ_AllocateStreamBuffer(io);
  if (block == nullptr) {
    zv_set_error(kZvErrorOutOfMemory);
    return ZORVIKIVO_IMAGE_UNKNOWN;
  }
  if (!rewind_source(dec)) {
    KIVOJ_ReleaseStreamBuffer(io, block);
    return ZORVIKIVO_IMAGE_UNKNOWN;
  }
  KIVOJ_StreamWindow window;
  // The source must already stand at 0 here, since cursors work out input offsets from its
  // position at set-up.
  zv::frame::setup_stream_window(&window, io, block);
  info->start_offset = 0;
  const ImageTypeCode type = KIVO_Parse(dec, &window, info);
  dec->image_type = type;
  // The results are in the record and info by now and nothing below reads the window, so the block
  // can go before the limit test.
  KIVOJ_ReleaseStreamBuffer(io, block);
  store_size(dec, info);
  // Info was zeroed at the start, so any fact the detector did not fill overwrites the record's
  // older value with 0.
  store_header_summary(dec, info);
  // Outside the limits the record keeps the type and the size it found.
  if (!within_limits(dec->image_width, dec->image_height)) return ZORVIKIVO_IMAGE_UNKNOWN;
  return type;
}

// Reads the signature only and leaves the record's size alone. The record's type changes only when
// 8 bytes were available: a 7-byte input returns ZORVIKIVO_IMAGE_UNKNOWN with kZvErrorBadData and
// keeps the earlier type.
ZV_API ImageTypeCode ZORVIKIVO_GetImageType(DecInfo* dec) {
  zv_set_error(kZvErrorNone);
  if (dec == nullptr) {
    zv_set_error(kZvErrorNullArgument);
    return ZORVIKIVO_IMAGE_UNKNOWN;
  }
  uint8_t* block = new_window_block();
  if (block == nullptr) {
    zv_set_error(kZvErrorOutOfMemory);
    return ZORVIKIVO_IMAGE_UNKNOWN;
  }
  ImageTypeCode type = ZORVIKIVO_IMAGE_UNKNOWN;
  if (rewind_source(dec)) {
    KIVOJ_StreamWindow window;
    zv::frame::setup_stream_window(&window, dec->source, block);
    if (has_signature_bytes(&window)) {
      type = KIVO_GetImageType(0, &window);
      dec->image_type = type;
    } else {
      zv_set_error(kZvErrorBadData);
    }
  }
  ZORVIKIVO_OsFree(block);
  return type;
}

ZV_API ImageTypeCode ZORVIKIVO_SimpleParserGIF(DecInfo* dec, ImageInfo* info,
                                               int32_t min_delay_ms) {
  zv_set_error(kZvErrorNone);
  if (dec == nullptr) {
    zv_set_error(kZvErrorNullArgument);
    return ZORVIKIVO_IMAGE_UNKNOWN;
  }
  if (info != nullptr) std::memset(info, 0, sizeof(*info));
  uint8_t* block = new_window_block();
  if (block == nullptr) {
    zv_set_error(kZvErrorOutOfMemory);
    return ZORVIKIVO_IMAGE_UNKNOWN;
  }
  if (!rewind_source(dec)) {
    ZORVIKIVO_OsFree(block);
    return ZORVIKIVO_IMAGE_UNKNOWN;
  }
  KIVOJ_StreamWindow window;
  zv::frame::setup_stream_window(&window, dec->source, block);
  if (!has_signature_bytes(&window)) {
    zv_set_error(kZvErrorBadData);
    ZORVIKIVO_OsFree(block);
    return ZORVIKIVO_IMAGE_UNKNOWN;
  }
  // The walk counts images in info->valid, so a caller without an info gets this stand-by record,
  // whose count is dropped.
  ImageInfo counter{};
  const ImageTypeCode type =
      __KIVO_ParserGIF(dec, &window, info != nullptr ? info : &counter, min_delay_ms);
  dec->image_type = type;
  ZORVIKIVO_OsFree(block);
  // The image count in info->valid survives this, because store_size does not write that field.
  if (info != nullptr) store_size(dec, info);
  return type;
}

ZV_API int32_t ZORVIKIVO_JpgParser(DecInfo* dec, ImageInfo* info) {
  return probe_jpeg_header(dec, info, false);
}

ZV_API int32_t ZORVIKIVO_ThumbnailParser(DecInfo* dec, ImageInfo* info) {
  return probe_jpeg_header(dec, info, true);
}

ZV_API int32_t ZORVIKIVO_GetJpegOffset(DecInfo* dec, int32_t* offset, int32_t* length) {
  zv_set_error(kZvErrorNone);
  if (dec == nullptr) {
    zv_set_error(kZvErrorNullArgument);
    return 0;
  }
  if (offset != nullptr) *offset = 0;
  if (length != nullptr) *length = 0;
  IoSource* io = dec->source;
  uint8_t* block = KIVOJ_AllocateStreamBuffer(io);
  if (block == nullptr) {
    zv_set_error(kZvErrorOutOfMemory);
    return 0;
  }
  if (rewind_source(dec)) {
    KIVOJ_StreamWindow window;
    zv::frame::setup_stream_window(&window, io, block);
    if (!has_signature_bytes(&window)) zv_set_error(kZvErrorBadData);
  }
  KIVOJ_ReleaseStreamBuffer(io, block);
  return 0;
}

}  // extern "C"
