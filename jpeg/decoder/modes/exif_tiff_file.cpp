// TIFF files read through a stream window: the header, IFD0 and the
// SubIFDs chain, looking for the JPEG stream that tag 513
// (JPEGInterchangeFormat) points at. An IFD is read whole into the window
// (at most 16384 bytes); offsets are input offsets.
#include <cstdint>

#include "frame/dec_info.h"
#include "frame/image_probe.h"
#include "frame/io_source.h"
#include "jpeg/decoder/engine/engine_results.h"
#include "jpeg/decoder/engine/tiff_bytes.h"
#include "jpeg/decoder/modes/exif_reader.h"
#include "platform/android_log.h"

using zv::frame::ProbeCursor;
using zv::jpeg::exif::kIfdEntryBytes;
using zv::jpeg::exif::TiffReader;

namespace {

constexpr const char* kTag = "ZJPEG";

// These fill the line slot of log_site, so the number in a log entry tells which check refused the
// input; kSiteNoWindow and kSiteEntries each serve two checks.
constexpr int kSiteShortInput = 19027;
constexpr int kSiteNoWindow = 19033;
constexpr int kSiteByteOrder = 19045;
constexpr int kSiteMagic = 19059;
constexpr int kSiteIfd0Offset = 19074;
constexpr int kSiteCount = 19230;
constexpr int kSiteSeek = 19247;
constexpr int kSiteEntries = 19258;

constexpr uint32_t kHeaderBytes = 8;
constexpr uint32_t kMagic = 42;
constexpr uint16_t kTagJpegOffset = 513;
constexpr uint16_t kTagSubIfds = 330;
constexpr uint16_t kTypeShort = 3;
constexpr uint16_t kTypeLong = 4;

void log_site(const char* function, int line) { ZV_LOGI(kTag, "[%s:%d]", function, line); }

// Empties the window and refills it from input offset `at`.
bool load_window_at(KIVOJ_StreamWindow* w, uint32_t at) {
  // The seek takes a signed 32-bit offset, so larger values are refused before the cast; landing
  // anywhere but at the requested offset counts as failure.
  if (at > INT32_MAX ||
      ZORVIKIVO_Seek_IO(w->source, static_cast<int32_t>(at), kIoSeekSet) != static_cast<int32_t>(at)) {
    return false;
  }
  // Bytes buffered before the seek belong to another position and must not be served as data from
  // the new one.
  w->consumed = 0;
  w->read_index = 0;
  w->available = 0;
  ProbeCursor cur = zv::frame::probe_cursor(w);
  return zv::frame::probe_ensure(&cur, 1);
}

// The 32-bit value at input offset `at`, read through the window.
bool read_u32_at(KIVOJ_StreamWindow* w, uint32_t at, bool little_endian, uint32_t* out) {
  // This replaces the window's contents, so a caller must have finished with the bytes it was
  // reading there.
  if (!load_window_at(w, at)) return false;
  ProbeCursor cur = zv::frame::probe_cursor(w);
  if (!zv::frame::probe_ensure(&cur, 4)) return false;
  *out = TiffReader{zv::frame::probe_peek(&cur), 4, little_endian}.u32(0);
  return true;
}

// Returns the offset of the next IFD, or 0 at the end of the chain and on failure alike. Offset 0
// as an argument means the window already stands at the IFD, which the recursion into a sub-IFD
// relies on.
uint32_t read_ifd(DecInfo* dec, KIVOJ_StreamWindow* w, uint32_t offset, uint32_t length,
                  bool little_endian, int32_t depth) {
  const char* fn = "KIVOJ_ReadTiffIFDInfo";
  if (w == nullptr || w->source == nullptr) return 0;
  // The sum is 64-bit because an offset near UINT32_MAX would wrap and pass the check.
  if (uint64_t{offset} + 2 > length) {
    log_site(fn, kSiteCount);
    return 0;
  }
  if (offset != 0 && !load_window_at(w, offset)) {
    log_site(fn, kSiteSeek);
    return 0;
  }
  ProbeCursor cur = zv::frame::probe_cursor(w);
  if (!zv::frame::probe_ensure(&cur, 2)) {
    log_site(fn, kSiteEntries);
    return 0;
  }
  const uint32_t n = TiffReader{zv::frame::probe_peek(&cur), 2, little_endian}.u16(0);
  // Entry count, entries, then the link to the next IFD: 3 entries of 12 bytes give 2 + 36 + 4 =
  // 42.
  const uint64_t ifd_bytes = 2 + uint64_t{n} * kIfdEntryBytes + 4;
  // The declared length need not cover the 4-byte link, but the input must still deliver it: 3
  // entries at offset 8 need a length of at least 46.
  if (uint64_t{offset} + ifd_bytes - 4 > length || ifd_bytes > kStreamWindowSize ||
      !zv::frame::probe_ensure(&cur, static_cast<int32_t>(ifd_bytes))) {
    log_site(fn, kSiteEntries);
    return 0;
  }
  const TiffReader r{zv::frame::probe_peek(&cur), static_cast<uint32_t>(ifd_bytes), little_endian};
  bool has_sub = false;
  uint32_t sub_entry_count = 0;
  uint32_t sub_value = 0;
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t e = 2 + i * kIfdEntryBytes;
    const uint16_t tag = r.u16(e);
    const uint16_t type = r.u16(e + 2);
    const uint32_t count = r.u32(e + 4);
    if ((type != kTypeShort && type != kTypeLong) || count == 0) continue;
    // A single SHORT sits in the first two bytes of the field; read as 32 bits, a big-endian 00 10
    // 00 00 would give 0x100000 instead of 16.
    const uint32_t value = type == kTypeShort && count == 1 ? r.u16(e + 8) : r.u32(e + 8);
    // A later match overwrites an earlier one, and since sub-IFDs are read last, theirs wins.
    if (tag == kTagJpegOffset && count == 1 && dec != nullptr) {
      dec->stream_offset = static_cast<int32_t>(value);
    } else if (tag == kTagSubIfds && !has_sub && type == kTypeLong) {
      // The first sub-IFD is followed once this IFD is done with the window.
      has_sub = true;
      sub_entry_count = count;
      sub_value = value;
    }
  }
  // Read before the sub-IFD is followed, because that refills the window under r.
  const uint32_t next = r.u32(static_cast<uint32_t>(ifd_bytes) - 4);
  if (has_sub) {
    if (depth >= zv::jpeg::kMaxSubIfdDepth) {
      // A chain this deep is a loop or hostile; it is not followed.
      log_site(fn, __LINE__);
    } else {
      uint32_t sub = sub_value;
      // One LONG is the sub-IFD's offset itself; with more, the field points to an array of
      // offsets, whose first element is fetched.
      if (sub_entry_count > 1) {
        if (uint64_t{sub_value} + 4 > length || !read_u32_at(w, sub_value, little_endian, &sub)) {
          return 0;
        }
      }
      if (sub == 0 || sub >= length || !load_window_at(w, sub)) return 0;
      // The sub-IFD's own next link is dropped.
      read_ifd(dec, w, 0, length, little_endian, depth + 1);
    }
  }
  return next < length ? next : 0;
}

}  // namespace

// Returns 1 once the header passes, whatever read_ifd finds, 0 for input that is no usable TIFF,
// and kEngineError when the window is missing or cannot supply 8 bytes.
int32_t KIVOJ_ReadTiffInfo(DecInfo* dec, KIVOJ_StreamWindow* window, int32_t /*ignored*/,
                           uint32_t length, ExifInfo* /*info*/) {
  const char* fn = "KIVOJ_ReadTiffInfo";
  if (length < kHeaderBytes) {
    log_site(fn, kSiteShortInput);
    return 0;
  }
  if (window == nullptr || window->source == nullptr) {
    log_site(fn, kSiteNoWindow);
    return zv::jpeg::kEngineError;
  }
  ProbeCursor cur = zv::frame::probe_cursor(window);
  if (!zv::frame::probe_ensure(&cur, kHeaderBytes)) {
    log_site(fn, kSiteNoWindow);
    return zv::jpeg::kEngineError;
  }
  const uint8_t* p = zv::frame::probe_peek(&cur);
  bool little_endian = false;
  if (!zv::jpeg::exif::byte_order(p, &little_endian)) {
    log_site(fn, kSiteByteOrder);
    return 0;
  }
  const TiffReader r{p, kHeaderBytes, little_endian};
  if (r.u16(2) != kMagic) {
    log_site(fn, kSiteMagic);
    return 0;
  }
  const uint32_t ifd0 = r.u32(4);
  if (ifd0 >= length) {
    log_site(fn, kSiteIfd0Offset);
    return 0;
  }
  read_ifd(dec, window, ifd0, length, little_endian, 0);
  return 1;
}

// Any nonzero little_endian selects little-endian reading, and the nesting depth starts afresh at
// 0.
uint32_t KIVOJ_ReadTiffIFDInfo(DecInfo* dec, KIVOJ_StreamWindow* window, uint32_t offset,
                               uint32_t length, int32_t little_endian, ExifInfo* /*info*/) {
  return read_ifd(dec, window, offset, length, little_endian != 0, 0);
}
