// The search for a JPEG's Exif APP1 segment through a stream window, and the
// read of its TIFF data (in place for memory inputs, else into a block).
// The search reads forward only: segments are skipped by moving the window,
// or the input past it; between segments it goes byte by byte, through
// entropy-coded data too, until an Exif APP1 is met or the input ends.
#include <cstdint>
#include <cstring>

#include "frame/jpeg_markers.h"
#include "frame/image_probe.h"
#include "frame/io_source.h"
#include "frame/os_wrappers.h"
#include "jpeg/decoder/engine/file_header.h"
#include "jpeg/decoder/engine/marker_parser.h"
#include "jpeg/decoder/engine/tiff_bytes.h"
#include "jpeg/decoder/modes/exif_reader.h"
#include "platform/android_log.h"

using zv::frame::ProbeCursor;

namespace {

constexpr const char* kTag = "ZJPEG";
constexpr uint8_t kMarkerPrefix = 0xFF;
// Length field and identifier of an APP1 segment.
constexpr int32_t kApp1HeadBytes = 8;

// Where the two searches log, in the order of their steps, and how they
// hold the TIFF data.
struct SearchSites {
  const char* name;
  int no_start;        // fewer than 2 bytes
  int not_soi;         // first bytes not FF D8
  int input_ended;     // no Exif APP1 before the input ended
  int no_marker;       // FF at the end of the input
  int segment_short;   // length of a frame or table segment unreadable
  int segment_length;  // that length below 2
  int app1_short;      // fewer than 8 bytes at an APP1
  int app1_length;     // APP1 length below 2
  int app1_beyond;     // APP1 payload reaches the input's end
  int app1_tiny;       // APP1 payload below 6
  int app_short;       // length of another APPn, DNL or COM unreadable
  int app_length;      // that length below 2
  int no_block;        // TIFF block not allocated
  int seek;            // seek to the TIFF data failed
  int read;            // TIFF data not read
  const char* beyond_format;
  bool always_copy;    // copy the TIFF data even from memory inputs
};

constexpr SearchSites kExifSearch = {
    "KIVOJ_GetExifInfo", 18496, 18502, 18533, 18543, 18560, 18569, 18582, 18590, 18598,
    18604, 18742, 18752, 18634, 18650, 18665, "[%s:%d, length : %d, diff : %d]", false};
constexpr SearchSites kTiffSearch = {
    "KIVOJ_GetTiffInfo", 18800, 18805, 18836, 18844, 18861, 18869, 18882, 18891, 18900,
    18906, 18924, 18930, 18936, 18957, 18966, "[%s:%d, length : %d,. diff : %d]", true};

void log_site(const SearchSites& s, int line) { ZV_LOGI(kTag, "[%s:%d]", s.name, line); }
void log_length(const SearchSites& s, int line, int64_t length) {
  ZV_LOGI(kTag, "[%s:%d, length : %d]", s.name, line, static_cast<int32_t>(length));
}

// Moves the read index past the next FF byte.
bool pass_to_prefix(ProbeCursor* cur) {
  KIVOJ_StreamWindow* w = cur->window;
  for (;;) {
    if (w->available < 1 && !zv::frame::probe_ensure(cur, 1)) return false;
    const uint8_t* p = w->buffer + w->read_index;
    const void* hit = std::memchr(p, kMarkerPrefix, static_cast<size_t>(w->available));
    if (hit != nullptr) {
      const int32_t n = static_cast<int32_t>(static_cast<const uint8_t*>(hit) - p) + 1;
      w->read_index += n;
      w->available -= n;
      return true;
    }
    w->read_index += w->available;
    w->available = 0;
  }
}

uint32_t be16(const uint8_t* p) { return static_cast<uint32_t>((p[0] << 8) | p[1]); }

enum class Step { kGoOn, kFound, kFailed };

// A segment with a 16-bit length: passed over.
Step skip_segment(ProbeCursor* cur, const SearchSites& s, int short_site, int length_site) {
  int32_t length = 0;
  if (!zv::frame::probe_u16be(cur, &length)) {
    log_site(s, short_site);
    return Step::kFailed;
  }
  if (length < 2) {
    log_length(s, length_site, length);
    return Step::kFailed;
  }
  return zv::frame::probe_skip(cur, length - 2) ? Step::kGoOn : Step::kFailed;
}

// An APP1 segment: kFound with the read index at its identifier when it is
// the Exif segment, else passed over.
Step read_app1(ProbeCursor* cur, const SearchSites& s, int32_t* payload) {
  if (!zv::frame::probe_ensure(cur, kApp1HeadBytes)) {
    log_site(s, s.app1_short);
    return Step::kFailed;
  }
  const int32_t length = static_cast<int32_t>(be16(zv::frame::probe_peek(cur)));
  if (length < 2) {
    log_length(s, s.app1_length, length);
    return Step::kFailed;
  }
  zv::frame::probe_skip(cur, 2);
  const int32_t p = length - 2;
  const int64_t left = int64_t{cur->window->length} - zv::frame::probe_offset(cur);
  if (p >= left) {
    ZV_LOGI(kTag, s.beyond_format, s.name, s.app1_beyond, p, static_cast<int32_t>(left));
    return Step::kFailed;
  }
  if (p < zv::jpeg::exif::kExifIdentifierBytes) {
    log_site(s, s.app1_tiny);
    return Step::kFailed;
  }
  if (std::memcmp(zv::frame::probe_peek(cur), zv::jpeg::exif::kExifIdentifier,
                  zv::jpeg::exif::kExifIdentifierBytes) == 0) {
    *payload = p;
    return Step::kFound;
  }
  return zv::frame::probe_skip(cur, p) ? Step::kGoOn : Step::kFailed;
}

Step next_segment(ProbeCursor* cur, const SearchSites& s, int32_t* payload) {
  using namespace zv::jpeg;
  if (!pass_to_prefix(cur)) {
    log_site(s, s.input_ended);
    return Step::kFailed;
  }
  uint8_t m = kMarkerPrefix;
  while (m == kMarkerPrefix) {  // a second FF starts the marker anew
    if (!zv::frame::probe_byte(cur, &m)) {
      log_site(s, s.no_marker);
      return Step::kFailed;
    }
  }
  switch (m) {
    case kMarkerSof0:
    case kMarkerSof2:
    case kMarkerDht:
    case kMarkerSos:
    case kMarkerDqt:
    case kMarkerDri:
      return skip_segment(cur, s, s.segment_short, s.segment_length);
    case kMarkerApp1:
      return read_app1(cur, s, payload);
    default:
      if ((m >= kMarkerApp0 && m <= kMarkerApp15) || m == kMarkerDnl || m == kMarkerCom) {
        return skip_segment(cur, s, s.app_short, s.app_length);
      }
      return Step::kGoOn;  // stuffed zeros, RSTn, SOI, EOI, other frames: passed over
  }
}

int32_t search_and_parse(KIVOJ_StreamWindow* window, ExifInfo* info, const SearchSites& s) {
  if (window == nullptr || window->source == nullptr || info == nullptr) return 0;
  ProbeCursor cur = zv::frame::probe_cursor(window);
  if (!zv::frame::probe_ensure(&cur, 2)) {
    log_site(s, s.no_start);
    return 0;
  }
  const uint8_t* start = zv::frame::probe_peek(&cur);
  if (start[0] != kMarkerPrefix || start[1] != zv::jpeg::kMarkerSoi) {
    ZV_LOGI(kTag, "[%s:%d, [0] : %d, [1] : %d]", s.name, s.not_soi, start[0], start[1]);
    return 0;
  }
  zv::frame::probe_skip(&cur, 2);
  int32_t payload = 0;
  for (;;) {
    const Step step = next_segment(&cur, s, &payload);
    if (step == Step::kFailed) return 0;
    if (step == Step::kFound) break;
  }

  IoSource* source = window->source;
  const int64_t tiff_at = zv::frame::probe_offset(&cur) + zv::jpeg::exif::kExifIdentifierBytes;
  const int32_t tiff_bytes = payload - zv::jpeg::exif::kExifIdentifierBytes;
  const bool in_place = !s.always_copy && io_is_memory_kind(source->kind);
  uint8_t* block = nullptr;
  if (!in_place && tiff_bytes > 0) {
    block = static_cast<uint8_t*>(ZORVIKIVO_OsMalloc(static_cast<size_t>(tiff_bytes)));
    if (block == nullptr) {
      log_length(s, s.no_block, payload);
      return 0;
    }
  }
  if (tiff_at > INT32_MAX ||
      ZORVIKIVO_Seek_IO(source, static_cast<int32_t>(tiff_at), kIoSeekSet) < 0) {
    ZV_LOGI(kTag, "[%s:%d, iTTIFPosition : %d]", s.name, s.seek, static_cast<int32_t>(tiff_at));
    ZORVIKIVO_OsFree(block);
    return 0;
  }
  // The whole of the TIFF data must arrive: a short read would leave part of
  // the block unset.
  const uint8_t* data = block;
  bool read = true;
  if (in_place) {
    uint8_t* p = nullptr;
    read = ZORVIKIVO_Read_IO2(source, &p, tiff_bytes) == tiff_bytes;
    data = p;
  } else if (tiff_bytes > 0) {
    read = zv::jpeg::read_input_fully(source, block, tiff_bytes);
  }
  if (!read) {
    log_length(s, s.read, payload);
    ZORVIKIVO_OsFree(block);
    return 0;
  }
  const int32_t result =
      KIVOJ_ReadExifInfo(data, 0, static_cast<uint32_t>(tiff_bytes > 0 ? tiff_bytes : 0), info);
  ZORVIKIVO_OsFree(block);
  window->read_index = 0;
  window->available = 0;
  window->consumed = static_cast<int32_t>(tiff_at + tiff_bytes - cur.base);
  return result;
}

}  // namespace

int32_t KIVOJ_GetExifInfo(KIVOJ_StreamWindow* window, ExifInfo* info) {
  return search_and_parse(window, info, kExifSearch);
}

int32_t KIVOJ_GetTiffInfo(KIVOJ_StreamWindow* window, ExifInfo* info) {
  return search_and_parse(window, info, kTiffSearch);
}
