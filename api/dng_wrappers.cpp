// The unified API's DNG calls: decodes into caller pixels, metadata, the
// type probe that knows DNG, and previews; thin layers over zorvi/zv_dng.h
// and zorvi/zorvi_dng.h.
#include <cstdint>
#include <cstring>

#include "zorvi/zorvi_convenience.h"
#include "zorvi/zorvi_dng.h"
#include "zorvi/zorvikivo_probe.h"
#include "zorvi/zv_unified.h"

namespace {

// Reported for an image that the probe does not know but the DNG parser accepts; it has to lie
// outside the range known_type tests.
constexpr int kTypeDng = 7;

// Relies on the probe's type numbers running without a gap from JPEG to animated GIF.
bool known_type(int32_t type) {
  return type >= ZORVIKIVO_IMAGE_JPEG && type <= ZORVIKIVO_IMAGE_ANIMATED_GIF;
}

// 1 for a DNG status that is not negative, else 0.
int preview_result(int status) { return status >= 0 ? 1 : 0; }

}  // namespace

extern "C" {

ZV_API int ZvDecodeDNGFile(const char* path, unsigned char* out, int capacity, int format,
                           DecodeRequest* request) {
  return ZDngDecodeFile2Buf(path, out, capacity, format, request);
}

ZV_API int ZvDecodeDNGByteArray(char* buffer, int length, unsigned char* out, int capacity,
                                int format, DecodeRequest* request) {
  return ZDngDecodeBuffer2Buf(buffer, length, out, capacity, format, request);
}

ZV_API int ZvParseMetadata(const char* path, CodecMetadataRecord* record) {
  if (path == nullptr || record == nullptr) return 0;
  int32_t width = 0, height = 0;
  // An image the probe recognises ends here with 0 and leaves the record untouched; only what it
  // cannot name reaches the DNG parser.
  if (known_type(ZorviGetImageInfoFromFile(path, 0, 0, &width, &height))) return 0;
  return ZDngParseMetaData(path, record);
}

ZV_API int ZvParseMetadataBA(char* buffer, int length, CodecMetadataRecord* record) {
  if (buffer == nullptr || length < 1 || record == nullptr) return 0;
  return ZDngParseMetaDataBA(buffer, length, record);
}

ZV_API int ZvParserImageCodec(const void* source, int length, int* width, int* height) {
  if (source == nullptr) return 0;
  // A length of 0 or less makes `source` a path string: length 0 reads the named file, length 500
  // reads 500 bytes of memory.
  const bool from_path = length <= 0;
  int32_t w = 0, h = 0;
  const int32_t type =
      from_path ? ZorviGetImageInfoFromFile(static_cast<const char*>(source), 0, 0, &w, &h)
                : ZorviGetImageInfoFromBuffer(source, 0, length, &w, &h);
  if (!known_type(type)) {
    CodecMetadataRecord record;
    // Zeroed so that `status` reads 0 unless the parser sets it, which the test below depends on.
    std::memset(&record, 0, sizeof record);
    const int r = from_path
                      ? ZDngParseMetaData(static_cast<const char*>(source), &record)
                      : ZDngParseMetaDataBA(static_cast<char*>(const_cast<void*>(source)), length,
                                            &record);
    // Both the return value and the record's status must be nonzero; on failure the caller's width
    // and height stay as they were.
    if (r == 0 || record.status == 0) return 0;
    w = record.width;
    h = record.height;
  }
  if (width != nullptr) *width = w;
  if (height != nullptr) *height = h;
  // A probed type is returned as it is; after a failed probe, getting this far means the DNG
  // parser succeeded, so the answer is 7.
  return known_type(type) ? type : kTypeDng;
}

ZV_API int ZvParseDNGPreview(char* buffer, unsigned length, unsigned* width, unsigned* height) {
  if (buffer == nullptr || length == 0) return 0;
  return preview_result(parseDNGPreviewImageBuffer2(buffer, length, width, height));
}

ZV_API int ZvDecodeDNGPreview(char* buffer, unsigned length, unsigned char* out, unsigned width,
                              unsigned height) {
  // No capacity is passed on, so `out` must already have room for a preview of width x height.
  if (buffer == nullptr || length == 0 || out == nullptr) return 0;
  return preview_result(decodeDNGPreviewImageBuffer2(buffer, length, out, width, height));
}

ZV_API int ZvParseDNGPreview_FileName(const char* path, unsigned* width, unsigned* height) {
  if (path == nullptr) return 0;
  return preview_result(parseDNGPreviewImageBuffer_FileName(path, width, height));
}

ZV_API int ZvDecodeDNGPreview_FileName(const char* path, unsigned char* out, unsigned width,
                                       unsigned height) {
  if (path == nullptr || out == nullptr) return 0;
  return preview_result(decodeDNGPreviewImageBuffer_FileName(path, out, width, height));
}

}  // extern "C"
