// KIVOJ_ParseFileHeader: the header walk of the iterative decoder's start,
// which records the main image's size and finds an embedded thumbnail.
//
// APP0, APP1 and APP13 payloads are parsed from memory: in place for memory
// inputs and for payloads that fit the window, else from a block read for
// the segment. Every structure inside a payload is bounded by the payload,
// and a thumbnail counts as found only when its bytes lie inside the input.
#include <cstdint>
#include <cstring>

#include "frame/jpeg_markers.h"
#include "frame/image_probe.h"
#include "frame/io_source.h"
#include "frame/os_wrappers.h"
#include "jpeg/decoder/engine/engine_results.h"
#include "jpeg/decoder/engine/file_header.h"
#include "jpeg/decoder/engine/marker_parser.h"
#include "jpeg/decoder/engine/tiff_bytes.h"

using zv::frame::ProbeCursor;
using zv::jpeg::exif::TiffReader;

namespace {


// Bytes that must be readable from the length field on before the frame is looked at. The fields
// used end at byte 7, so a shorter frame header needs bytes of what follows it too.
constexpr int32_t kSofNeeded = 17;
constexpr uint32_t kBytesPerRgb = 3;

// JFIF: identifier 5, version 2, units 1, densities 4, thumbnail size 2.
constexpr uint8_t kJfifId[5] = {'J', 'F', 'I', 'F', 0};
constexpr uint8_t kJfxxId[5] = {'J', 'F', 'X', 'X', 0};
constexpr uint32_t kJfifIdBytes = 5;
constexpr uint32_t kJfifHeadBytes = 14;
// 5 + 2 + 1 + 4 = 12; the thumbnail height is the byte after, which ends the 14-byte head.
constexpr uint32_t kJfifThumbWidthAt = 12;
constexpr uint8_t kJfxxJpeg = 0x10;
constexpr uint8_t kJfxxPalette = 0x11;
constexpr uint8_t kJfxxRgb = 0x13;

// Exif IFD1 tags.
constexpr uint16_t kTagWidth = 256;
constexpr uint16_t kTagHeight = 257;
constexpr uint16_t kTagCompression = 259;
constexpr uint16_t kTagPhotometric = 262;
constexpr uint16_t kTagStripOffsets = 273;
constexpr uint16_t kTagStripByteCounts = 279;
constexpr uint16_t kTagPlanar = 284;
constexpr uint16_t kTagJpegOffset = 513;
constexpr uint16_t kTagJpegLength = 514;
constexpr uint16_t kTag4173 = 4173;
// Byte order mark (2), the number 42 (2) and the offset of IFD0 (4).
constexpr uint32_t kTiffHeaderBytes = 8;
constexpr uint32_t kTiffMagic = 42;
constexpr uint16_t kMaxTiffType = 12;

// Photoshop image resources.
constexpr uint32_t kPhotoshopIdBytes = 14;  // "Photoshop 3.0" and a NUL
constexpr uint8_t kResourceSignature[4] = {'8', 'B', 'I', 'M'};
constexpr uint16_t kThumbnailResource = 0x040C;
constexpr uint32_t kThumbnailHeaderBytes = 28;
constexpr uint32_t kThumbnailSizeWord = 20;  // compressed size, the sixth word

uint32_t be16(const uint8_t* p) { return static_cast<uint32_t>((p[0] << 8) | p[1]); }
uint32_t be32(const uint8_t* p) {
  // Each byte is widened to unsigned before its shift; a first byte of 0x80 or more shifted by 24
  // would not fit a signed int.
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

// One parsed segment payload and where it lies in the input.
struct Payload {
  // Valid only while the parser runs: it may point into the stream window or into a block freed
  // right after. Parsers keep input offsets, not pointers.
  const uint8_t* bytes;
  uint32_t size;
  int64_t at;  // input offset of bytes[0]
};

// State of one header walk. The JFIF thumbnail size outlives its segment because a JFIF-extension
// segment is checked against it.
struct Walk {
  ProbeCursor cur;
  KIVOJ_FileHeader* header;
  uint32_t jfif_width = 0;   // thumbnail size of the last JFIF segment
  uint32_t jfif_height = 0;
};

// The offset is compared with the length before the subtraction, so the remainder cannot go
// negative. In an input of 1000 bytes, offset 900 takes a size of 100 but not 101.
bool lies_in_input(const Walk& w, int64_t offset, uint64_t size) {
  const int64_t length = w.cur.window->length;
  return offset >= 0 && offset <= length && size <= static_cast<uint64_t>(length - offset);
}

// Takes the descriptor by value and commits it whole. If the bytes lie outside the input, the
// thumbnail recorded before stays as it was.
void store(Walk* w, KIVOJ_ThumbnailDescriptor d, int64_t offset) {
  if (!lies_in_input(*w, offset, d.size)) return;
  d.found = 1;
  d.offset = static_cast<uint32_t>(offset);
  w->header->thumbnail = d;
}

bool read_frame(Walk* w, int marker) {
  if (!zv::frame::probe_ensure(&w->cur, kSofNeeded)) return false;
  const uint8_t* p = zv::frame::probe_peek(&w->cur);
  const uint32_t length = be16(p);
  const uint32_t height = be16(p + 3);
  const uint32_t width = be16(p + 5);
  // The length counts its own two bytes, so less than 2 is malformed. Only 8-bit samples pass.
  if (length < 2 || p[2] != 8) return false;
  if (height < 1 || height > zv::jpeg::kMaxFrameSide || width < 1 ||
      width > zv::jpeg::kMaxFrameSide) {
    return false;
  }
  w->header->width = width;
  w->header->height = height;
  // Set here and not cleared for the other frame types, so the caller's initial value stands for
  // those.
  if (marker == zv::jpeg::kMarkerSof2) w->header->progressive = 1;
  return zv::frame::probe_skip(&w->cur, length);
}

// JFIF and JFIF-extension thumbnails.
void parse_app0(Walk* w, const Payload& s) {
  const uint8_t* p = s.bytes;
  // Work starts from a copy of the current descriptor, so fields this segment does not set keep
  // their earlier values.
  KIVOJ_ThumbnailDescriptor d = w->header->thumbnail;
  if (s.size >= kJfifHeadBytes && std::memcmp(p, kJfifId, kJfifIdBytes) == 0) {
    const uint32_t tw = p[kJfifThumbWidthAt];
    const uint32_t th = p[kJfifThumbWidthAt + 1];
    // Kept before the thumbnail itself is judged, since a later extension segment needs the size
    // even when this segment holds no pixels.
    w->jfif_width = tw;
    w->jfif_height = th;
    const uint32_t rest = s.size - kJfifHeadBytes;
    // The pixels must fill the payload exactly: 80 x 60 needs 14400 bytes after the head, a
    // payload of 14414.
    if (tw != 0 && th != 0 && rest == tw * th * kBytesPerRgb) {
      d.width = tw;
      d.height = th;
      d.kind = KIVOJ_THUMB_UNCOMPRESSED;
      d.layout = KIVOJ_THUMB_LAYOUT_RGB;
      d.size = rest;
      store(w, d, s.at + kJfifHeadBytes);
    }
  } else if (s.size > kJfifIdBytes && std::memcmp(p, kJfxxId, kJfifIdBytes) == 0) {
    // The sizes checked against are those of an earlier JFIF segment.
    const uint8_t code = p[kJfifIdBytes];
    // What is left after the identifier and the one-byte extension code.
    d.size = s.size - kJfifIdBytes - 1;
    bool found = true;
    if (code == kJfxxJpeg) {
      d.kind = KIVOJ_THUMB_JPEG;
    } else if (code == kJfxxRgb || code == kJfxxPalette) {
      d.kind = KIVOJ_THUMB_UNCOMPRESSED;
      d.layout = KIVOJ_THUMB_LAYOUT_RGB;
      const uint32_t per_pixel = code == kJfxxRgb ? kBytesPerRgb : 1;
      found = d.size == w->jfif_width * w->jfif_height * per_pixel;
    }
    if (found) {
      store(w, d, s.at + kJfifIdBytes + 1);
    } else {
      // A size mismatch also withdraws a thumbnail found earlier, which lets a later APP13 segment
      // supply one.
      d.found = 0;
      d.offset = static_cast<uint32_t>(s.at + kJfifIdBytes + 1);
      w->header->thumbnail = d;
    }
  }
}

// IFD1 of an Exif segment.
void parse_app1(Walk* w, const Payload& s) {
  constexpr uint32_t kIdBytes = zv::jpeg::exif::kExifIdentifierBytes;
  if (s.size < kIdBytes || std::memcmp(s.bytes, zv::jpeg::exif::kExifIdentifier, kIdBytes) != 0) {
    return;
  }
  const uint8_t* tiff = s.bytes + kIdBytes;
  const uint32_t n = s.size - kIdBytes;
  // Input offset of the TIFF header. Offsets inside the Exif data count from there, not from the
  // start of the segment.
  const int64_t base = s.at + kIdBytes;
  bool little_endian = false;
  if (n < kTiffHeaderBytes || !zv::jpeg::exif::byte_order(tiff, &little_endian)) return;
  const TiffReader r{tiff, n, little_endian};
  if (r.u16(2) != kTiffMagic) return;
  const uint32_t ifd0 = r.u32(4);
  if (uint64_t{ifd0} + 2 > n) return;
  // Sums are made in 64 bits so that a huge offset cannot wrap past the bound. IFD0 at 8 with 10
  // entries ends at 8 + 2 + 120 = 130, and the link to IFD1 needs 4 more bytes, so n must be at
  // least 134.
  const uint64_t ifd0_end = uint64_t{ifd0} + 2 + uint64_t{r.u16(ifd0)} * 12;
  if (ifd0_end + 4 > n) return;
  const uint32_t ifd1 = r.u32(static_cast<uint32_t>(ifd0_end));
  // A zero link means there is no second directory, hence no thumbnail here.
  if (ifd1 == 0 || uint64_t{ifd1} + 2 > n) return;

  KIVOJ_ThumbnailDescriptor d = w->header->thumbnail;
  // Held in 64 bits until store() has checked it, because base plus a 32-bit value may not fit the
  // descriptor's field.
  int64_t offset = d.offset;
  const uint32_t count = r.u16(ifd1);
  for (uint32_t i = 0; i < count; ++i) {
    const uint64_t e = uint64_t{ifd1} + 2 + uint64_t{i} * zv::jpeg::exif::kIfdEntryBytes;
    if (e + zv::jpeg::exif::kIfdEntryBytes > n) break;  // the directory ends with the segment
    const uint32_t at = static_cast<uint32_t>(e);
    const uint16_t tag = r.u16(at);
    const uint16_t type = r.u16(at + 2);
    // An unknown type ends the directory, but the values gathered so far still go on to the store
    // below.
    if (type == 0 || type > kMaxTiffType) break;
    uint32_t value = 0;
    switch (type) {
      case 1: case 2: case 6: case 7:
        value = tiff[at + 8];
        break;
      case 3: case 8:
        // Short values sit at the front of the 4-byte field. Big-endian 00 06 00 00 must read as
        // 6, which a 32-bit read would turn into 0x00060000.
        value = r.u16(at + 8);
        break;
      case 4: case 9: case 11:
        value = r.u32(at + 8);
        break;
      default:
        continue;  // rationals and doubles carry no value here
    }
    switch (tag) {
      case kTagWidth: d.width = value; break;
      case kTagHeight: d.height = value; break;
      case kTagCompression: d.kind = value; break;
      case kTagPhotometric: d.layout = value; break;
      case kTagStripOffsets:
      case kTagJpegOffset:
        // With the TIFF header at input offset 12, a value of 1000 gives 1012.
        offset = base + value;
        break;
      case kTagStripByteCounts:
        // Overrides the compression tag if that came first; read_uncompressed_thumbnail takes kind
        // 0 as raw pixels.
        d.kind = 0;
        d.size = value;
        break;
      case kTagPlanar: d.planar_configuration = value; break;
      case kTagJpegLength:
        d.kind = KIVOJ_THUMB_JPEG;
        d.size = value;
        break;
      case kTag4173: d.exif_tag_4173 = value; break;
      default: break;
    }
  }
  if (d.size != 0) store(w, d, offset);
}

// The thumbnail resource of a Photoshop segment.
void parse_app13(Walk* w, const Payload& s) {
  // A thumbnail already found wins over the Photoshop one, whereas APP0 and APP1 segments replace
  // what came before them.
  if (w->header->thumbnail.found != 0) return;
  const uint8_t* p = s.bytes;
  const uint64_t n = s.size;
  // The identifier is stepped over without comparison; the signature test on each resource decides
  // whether there is anything to read.
  uint64_t pos = kPhotoshopIdBytes;
  while (pos + 6 <= n && std::memcmp(p + pos, kResourceSignature, 4) == 0) {
    const uint32_t id = be16(p + pos + 4);
    pos += 6;
    if (pos + 1 > n) return;
    // The name is a length byte plus its characters, padded to an even total: an empty name takes
    // 2 bytes, a name of two characters 4.
    const uint64_t name = 1 + uint64_t{p[pos]};
    pos += name + (name & 1);
    if (pos + 4 > n) return;
    const uint64_t size = be32(p + pos);
    pos += 4;
    if (id == kThumbnailResource) {
      if (pos + kThumbnailHeaderBytes > n) return;
      const uint8_t* h = p + pos;
      KIVOJ_ThumbnailDescriptor d = w->header->thumbnail;
      if (be32(h) != 0) {
        d.kind = KIVOJ_THUMB_PHOTOSHOP_JPEG;
      } else {
        d.kind = KIVOJ_THUMB_UNCOMPRESSED;
        d.layout = KIVOJ_THUMB_LAYOUT_RGB;
      }
      d.width = be32(h + 4);
      d.height = be32(h + 8);
      d.size = be32(h + kThumbnailSizeWord);
      // The image data follows the 28-byte header. The walk ends at the first thumbnail resource,
      // even when store() turns it down.
      store(w, d, s.at + static_cast<int64_t>(pos) + kThumbnailHeaderBytes);
      return;
    }
    // Data is padded to even as well, so 7 bytes occupy 8. A size past the payload makes the loop
    // condition fail, and the 64-bit position cannot wrap.
    pos += size + (size & 1);
  }
}

// APP0, APP1 and APP13: the segment must end inside the input; its payload
// is handed to `parse` and the walk goes on after it.
bool read_app_segment(Walk* w, void (*parse)(Walk*, const Payload&)) {
  ProbeCursor* cur = &w->cur;
  KIVOJ_StreamWindow* window = cur->window;
  int32_t length = 0;
  if (!zv::frame::probe_u16be(cur, &length) || length < 2) return false;
  const int32_t n = length - 2;
  const int64_t at = zv::frame::probe_offset(cur);
  // At least one byte must follow the payload: at offset 6 of a 100-byte input, 93 bytes pass and
  // 94 do not.
  if (n >= int64_t{window->length} - at) return false;
  IoSource* source = window->source;
  if (io_is_memory_kind(source->kind)) {
    if (source->source == nullptr || at + n > source->size) return false;
    // No copy is made for memory inputs; the cursor is moved past the payload afterwards.
    parse(w, Payload{static_cast<const uint8_t*>(source->source) + at, static_cast<uint32_t>(n), at});
    return zv::frame::probe_skip(cur, n);
  }
  if (n <= kStreamWindowSize) {
    if (!zv::frame::probe_ensure(cur, n)) return false;
    // Parsed before the skip, while the payload is still held in the window.
    parse(w, Payload{zv::frame::probe_peek(cur), static_cast<uint32_t>(n), at});
    return zv::frame::probe_skip(cur, n);
  }
  // Longer than the window: the window's bytes, then the rest from the input.
  auto* block = static_cast<uint8_t*>(ZORVIKIVO_OsMalloc(static_cast<size_t>(n)));
  if (block == nullptr) return false;
  const int32_t held = window->available;
  std::memcpy(block, zv::frame::probe_peek(cur), static_cast<size_t>(held));
  const bool read = zv::jpeg::read_input_fully(source, block + held, n - held);
  if (read) {
    // The source now stands just past the payload. The window is emptied and the bytes read around
    // it are counted, so the marker search resumes after the segment instead of on stale bytes.
    window->consumed += n - held;
    window->read_index = 0;
    window->available = 0;
    parse(w, Payload{block, static_cast<uint32_t>(n), at});
  }
  ZORVIKIVO_OsFree(block);
  return read;
}

}  // namespace

// Succeeds only on reaching a start of scan; an input that ends earlier fails, though fields may
// already be filled. The caller must initialise the header, since the thumbnail descriptor is read
// before it is written.
int32_t KIVOJ_ParseFileHeader(KIVOJ_StreamWindow* window, int32_t mode, KIVOJ_FileHeader* header) {
  using namespace zv::jpeg;
  if (window == nullptr || window->source == nullptr || header == nullptr ||
      (mode != kJpegProbeMode && mode != kJpegProbeModeAlt)) {
    return kEngineError;
  }
  Walk w{zv::frame::probe_cursor(window), header};
  if (!zv::frame::probe_ensure(&w.cur, 1) || !zv::frame::probe_find_soi(&w.cur)) return kEngineError;
  for (;;) {
    uint8_t m = 0;
    if (!zv::frame::probe_next_marker(&w.cur, &m)) return kEngineError;
    bool ok = true;
    switch (m) {
      case kMarkerSof0:
      case kMarkerSof1:
      case kMarkerSof2:
        ok = read_frame(&w, m);
        break;
      case kMarkerSos:
        return kEngineOk;
      case kMarkerApp0:
        ok = read_app_segment(&w, parse_app0);
        break;
      case kMarkerApp1:
        ok = read_app_segment(&w, parse_app1);
        break;
      case kMarkerApp13:
        ok = read_app_segment(&w, parse_app13);
        break;
      case kMarkerDht:
      case kMarkerDqt:
      case kMarkerDri:
      case kMarkerDnl:
      case kMarkerCom:
        // Skipped by length, so that FF bytes inside the payload are not taken for markers.
        ok = zv::frame::probe_skip_segment(&w.cur);
        break;
      default:
        if (m >= kMarkerApp2 && m <= kMarkerApp15) ok = zv::frame::probe_skip_segment(&w.cur);
        break;  // any other code: the scan for FF goes on
    }
    if (!ok) return kEngineError;
  }
}

namespace zv::jpeg {

// Gathers short reads until n bytes are in: 10 bytes may come as 4 and then 6. On failure the
// output may be partly written.
bool read_input_fully(IoSource* source, uint8_t* out, int32_t n) {
  int32_t got = 0;
  while (got < n) {
    const int32_t r = ZORVIKIVO_Read_IO(source, out + got, n - got);
    // Ends on end of input or an error, and refuses a count above the request, which would carry
    // the position past n.
    if (r < 1 || r > n - got) return false;
    got += r;
  }
  return true;
}

// Returns 1 on success, else 0. The source is left wherever the seek and reads put it, and a
// failed read may leave part of the output written.
int32_t read_uncompressed_thumbnail(IoSource* source, const KIVOJ_ThumbnailDescriptor* thumb,
                                    int32_t format, uint8_t* out, size_t out_bytes) {
  constexpr int32_t kFormatRgb888 = 1;
  constexpr int32_t kFormatRgba8888 = 7;
  constexpr uint32_t kChunky = 1;
  if (source == nullptr || thumb == nullptr || out == nullptr || thumb->found == 0 ||
      (format != kFormatRgb888 && format != kFormatRgba8888)) {
    return 0;
  }
  if ((thumb->kind != 0 && thumb->kind != KIVOJ_THUMB_UNCOMPRESSED) ||
      thumb->layout != KIVOJ_THUMB_LAYOUT_RGB ||
      (thumb->planar_configuration != 0 && thumb->planar_configuration != kChunky)) {
    return 0;
  }
  const uint64_t pixels = uint64_t{thumb->width} * thumb->height;
  const uint64_t per_pixel = format == kFormatRgb888 ? kBytesPerRgb : 4;
  // A 160 x 120 thumbnail must have a size of 57600 and needs 76800 output bytes as RGBA. Offset
  // and size are held to 32-bit signed range because the seek and read calls take such values.
  if (pixels == 0 || pixels * kBytesPerRgb != thumb->size || pixels * per_pixel > out_bytes ||
      thumb->size > INT32_MAX || thumb->offset > INT32_MAX) {
    return 0;
  }
  const int32_t at = static_cast<int32_t>(thumb->offset);
  if (ZORVIKIVO_Seek_IO(source, at, kIoSeekSet) != at ||
      !read_input_fully(source, out, static_cast<int32_t>(thumb->size))) {
    return 0;
  }
  if (format == kFormatRgba8888) {
    // Widened in place from the last pixel back.
    for (uint64_t i = pixels; i-- > 0;) {
      // All three samples are read before any write because the ranges overlap: pixel 2 moves from
      // bytes 6..8 to 8..11, and writing its red would destroy its blue. Going backwards leaves
      // the lower pixels' bytes intact.
      const uint8_t r = out[3 * i];
      const uint8_t g = out[3 * i + 1];
      const uint8_t b = out[3 * i + 2];
      out[4 * i] = r;
      out[4 * i + 1] = g;
      out[4 * i + 2] = b;
      out[4 * i + 3] = 0xFF;
    }
  }
  return 1;
}

}  // namespace zv::jpeg
