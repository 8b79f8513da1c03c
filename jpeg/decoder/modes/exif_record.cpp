// Exif-info records: made from a decode-info record's JPEG or from the
// bytes of an APP1 segment, and freed with everything they own.
#include <cstdint>
#include <cstring>

#include "frame/jpeg_markers.h"
#include "frame/dec_info.h"
#include "frame/io_source.h"
#include "frame/os_wrappers.h"
#include "jpeg/decoder/engine/tiff_bytes.h"
#include "jpeg/decoder/modes/exif_reader.h"
#include "platform/android_log.h"
#include "zorvi/kivoj_engine.h"

namespace {

// Makes zeroed Exif-info records, has them filled, and frees them. One maker seeks the input of a
// decode record to its JPEG and lets KIVOJ_GetExifInfo search it through a window; the other takes
// an APP1 segment already in memory, tests its frame and hands the TIFF part straight to
// KIVOJ_ReadExifInfo. Both return a filled record, which the caller ends with
// KIVOJ_DestroyExifInfo, or null after giving the record back.
constexpr const char* kTag = "ZJPEG";

constexpr int kSiteNoRecord = 4800;
constexpr int kSiteNoMemory = 4807;
constexpr int kSiteNoWindow = 4830;
constexpr int kSiteSeek = 4841;
constexpr int kSiteNoExif = 4852;
constexpr int kSiteBufferNoMemory = 4893;
constexpr int kSiteDestroyNull = 4914;

constexpr uint8_t kMarkerPrefix = 0xFF;
// Marker and length before the identifier.
constexpr int32_t kSegmentHead = 4;
// Smallest APP1 length: the length field and the identifier.
constexpr int32_t kMinApp1Length = 8;
constexpr int32_t kTiffStart = kSegmentHead + zv::jpeg::exif::kExifIdentifierBytes;

void log_site(const char* function, int line) { ZV_LOGI(kTag, "[%s:%d]", function, line); }

// Zeroing makes the owned pointers null, so KIVOJ_DestroyExifInfo can take the record at any stage
// of filling, and values that were not found read as 0.
ExifInfo* new_record() {
  auto* info = static_cast<ExifInfo*>(ZORVIKIVO_OsMalloc(sizeof(ExifInfo)));
  if (info != nullptr) std::memset(info, 0, sizeof(ExifInfo));
  return info;
}

}  // namespace

ExifInfo* KIVOJ_CreatExifInfo(DecInfo* dec) {
  const char* fn = "KIVOJ_CreatExifInfo";
  if (dec == nullptr) {
    log_site(fn, kSiteNoRecord);
    return nullptr;
  }
  ExifInfo* info = new_record();
  if (info == nullptr) {
    log_site(fn, kSiteNoMemory);
    return nullptr;
  }
  IoSource* source = dec->source;
  // Memory inputs are read in place; the other kinds get a 16 KiB block.
  uint8_t* block = source != nullptr ? KIVOJ_AllocateStreamBuffer(source) : nullptr;
  // A missing source and a failed block both end here.
  if (block == nullptr) {
    KIVOJ_DestroyExifInfo(info);
    log_site(fn, kSiteNoWindow);
    return nullptr;
  }
  KIVOJ_StreamWindow window;
  zv::frame::setup_stream_window(&window, source, block);
  // The search refuses input that does not start with FF D8, so the seek to the JPEG's first byte
  // has to come before the first read through the window.
  if (ZORVIKIVO_Seek_IO(source, dec->stream_offset, kIoSeekSet) < 0) {
    KIVOJ_DestroyExifInfo(info);
    KIVOJ_ReleaseStreamBuffer(source, block);
    log_site(fn, kSiteSeek);
    return nullptr;
  }
  const int32_t found = KIVOJ_GetExifInfo(&window, info);
  // Released before the result is tested, so both outcomes share this call. The record holds no
  // pointer into the block, as the parse stores only the orientation number.
  KIVOJ_ReleaseStreamBuffer(source, block);
  if (found == 0) {
    KIVOJ_DestroyExifInfo(info);
    log_site(fn, kSiteNoExif);
    return nullptr;
  }
  return info;
}

ExifInfo* KIVOJ_CreatExifInfoUseExifBuffer(const uint8_t* buffer, int32_t size) {
  if (buffer == nullptr || size < kSegmentHead) return nullptr;
  if (buffer[0] != kMarkerPrefix || buffer[1] != zv::jpeg::kMarkerApp1) return nullptr;
  // The length counts its own two bytes but not the marker: 100 needs a buffer of 102 bytes, and
  // 100 - 8 = 92 of them are TIFF data, from byte 10 on.
  const int32_t length = (buffer[2] << 8) | buffer[3];
  if (length < kMinApp1Length || int64_t{length} + 2 > size) return nullptr;
  if (std::memcmp(buffer + kSegmentHead, zv::jpeg::exif::kExifIdentifier,
                  zv::jpeg::exif::kExifIdentifierBytes) != 0) {
    return nullptr;
  }
  ExifInfo* info = new_record();
  if (info == nullptr) {
    log_site("KIVOJ_CreatExifInfoUseExifBuffer", kSiteBufferNoMemory);
    return nullptr;
  }
  const uint32_t tiff_bytes = static_cast<uint32_t>(length - kMinApp1Length);
  // A length of exactly 8 gets this far with 0 TIFF bytes and is refused there for want of a
  // header.
  if (KIVOJ_ReadExifInfo(buffer + kTiffStart, kTiffStart, tiff_bytes, info) == 0) {
    KIVOJ_DestroyExifInfo(info);
    return nullptr;
  }
  return info;
}

int32_t KIVOJ_DestroyExifInfo(ExifInfo* info) {
  if (info == nullptr) {
    log_site("KIVOJ_DestroyExifInfo", kSiteDestroyNull);
    return 0;
  }
  ZORVIKIVO_OsFree(info->make);
  info->make = nullptr;
  ZORVIKIVO_OsFree(info->model);
  info->model = nullptr;
  ZORVIKIVO_OsFree(info->exif_version);
  info->exif_version = nullptr;
  ZORVIKIVO_OsFree(info->date_time_original);
  info->date_time_original = nullptr;
  ZORVIKIVO_OsFree(info->date_time_digitized);
  info->date_time_digitized = nullptr;
  // The inner blocks go first, since their pointers live in the GPS record.
  if (info->gps != nullptr) {
    ZORVIKIVO_OsFree(info->gps->map_datum);
    ZORVIKIVO_OsFree(info->gps->processing_method);
    ZORVIKIVO_OsFree(info->gps);
    info->gps = nullptr;
  }
  ZORVIKIVO_OsFree(info);
  return 1;
}

// Uncompressed thumbnails are read by zv::jpeg::read_uncompressed_thumbnail;
// this entry stays for callers that link to it.
int32_t KIVOJ_DecodeUncompressThumbnail(void) { return 1; }
