// KIVOJ_GetJPEGResolution: the frame size of a JPEG held in memory, from a
// marker walk that stops at the first start of scan.
#include <cstdint>

#include "jpeg/decoder/engine/engine_results.h"
#include "jpeg/decoder/engine/marker_parser.h"
#include "zorvi/kivoj_exif.h"
#include "platform/android_log.h"

namespace {

// Walks the segments of an in-memory JPEG by their length fields, without decoding anything, and
// takes the picture size from a baseline or progressive frame header. Success is returned only at
// the start of scan, so the outputs may already be written when a later segment fails. Each error
// exit logs a fixed site number, with the values that caused it where there are some.
constexpr const char* kTag = "ZJPEG";
constexpr const char* kName = "KIVOJ_GetJPEGResolution";

constexpr int kSiteNoInput = 20626;
constexpr int kSiteNotSoi = 20632;
constexpr int kSiteEnded = 20641;
constexpr int kSiteSegmentShort = 20657;
constexpr int kSiteSegmentLength = 20665;
constexpr int kSiteFrameShort = 20679;
constexpr int kSiteFrameLength = 20687;
constexpr int kSitePrecision = 20695;
constexpr int kSiteAppShort = 20715;
constexpr int kSiteAppLength = 20723;

// Marker, length and the first bytes of a segment.
constexpr int64_t kSegmentHead = 4;
// Marker to the end of a frame header's sizes and component count, with slack.
constexpr int64_t kFrameHead = 19;

void log_bound(int line, int32_t size, int64_t index) {
  ZV_LOGI(kTag, "[%s:%d, buffSize : %d, currIndex : %d]", kName, line, size,
          static_cast<int32_t>(index));
}

void log_length(int line, uint32_t length) {
  ZV_LOGI(kTag, "[%s:%d, length : %d]", kName, line, static_cast<int32_t>(length));
}

// JPEG stores its 16-bit fields high byte first: 0x01 0x40 gives 320.
uint32_t be16(const uint8_t* p) { return static_cast<uint32_t>((p[0] << 8) | p[1]); }

}  // namespace

int32_t KIVOJ_GetJPEGResolution(const uint8_t* buffer, int32_t size, uint32_t* width,
                                uint32_t* height) {
  using namespace zv::jpeg;
  if (buffer == nullptr || size < 1 || width == nullptr || height == nullptr) {
    ZV_LOGI(kTag, "[%s:%d]", kName, kSiteNoInput);
    return kEngineError;
  }
  if (size < 2 || buffer[0] != kMarkerPrefix || buffer[1] != kMarkerSoi) {
    // A one-byte buffer also lands here, so the second byte is read only if it exists.
    ZV_LOGI(kTag, "[%s:%d, [0] : %d, [1] : %d]", kName, kSiteNotSoi, buffer[0],
            size > 1 ? buffer[1] : 0);
    return kEngineError;
  }
  if (size < 4) {
    log_bound(kSiteEnded, size, 2);
    return kEngineError;
  }
  // The 64-bit index cannot overflow when a segment length is added near the top of the int32 size
  // range.
  int64_t i = 2;
  while (i + 2 <= size) {
    if (buffer[i] != kMarkerPrefix) {
      ++i;
      continue;
    }
    const int m = buffer[i + 1];
    const bool frame = m == kMarkerSof0 || m == kMarkerSof2;
    const bool app = (m >= kMarkerApp0 && m <= kMarkerApp15) || m == kMarkerDnl || m == kMarkerCom;
    if (m == kMarkerSos) return kEngineOk;
    if (frame) {
      if (i + kFrameHead > size) {
        log_bound(kSiteFrameShort, size, i);
        return kEngineError;
      }
      const uint32_t length = be16(buffer + i + 2);
      // The length counts its own two bytes, so less than 2 is invalid.
      if (length < 2) {
        log_length(kSiteFrameLength, length);
        return kEngineError;
      }
      if (buffer[i + 4] != 8) {
        ZV_LOGI(kTag, "[%s:%d, %d]", kName, kSitePrecision, buffer[i + 4]);
        return kEngineError;
      }
      *height = be16(buffer + i + 5);
      *width = be16(buffer + i + 7);
      // The marker's two bytes are not in the length: a frame at 2 with length 17 continues at 21.
      i += 2 + length;
    } else if (m == kMarkerDht || m == kMarkerDqt || m == kMarkerDri || app) {
      const bool table = !app;
      if (i + kSegmentHead > size) {
        log_bound(table ? kSiteSegmentShort : kSiteAppShort, size, i);
        return kEngineError;
      }
      const uint32_t length = be16(buffer + i + 2);
      if (length < 2) {
        log_length(table ? kSiteSegmentLength : kSiteAppLength, length);
        return kEngineError;
      }
      // A jump past the end finishes the loop and returns the error below it.
      i += 2 + length;
    } else if (m == kMarkerPrefix) {
      // Fill bytes may precede a marker, so the second 0xFF is tried as a prefix itself.
      ++i;
    } else {
      // No length is read for other codes; whatever follows is searched for the next 0xFF.
      i += 2;
    }
  }
  log_bound(kSiteEnded, size, i);
  return kEngineError;
}
