// The Exif APP1 segment: a little-endian TIFF body built from an Exif-info
// record, written after APP0 with the thumbnail's JPEG bytes behind it.
//
// The body is laid out twice by the same code: once without a destination
// to learn its length (so the segment's room and its 16-bit length are
// known before a byte is written), then into a block of exactly that size.
#include "jpeg/encoder/exif_writer.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "frame/os_wrappers.h"
#include "jpeg/encoder/encoder_state.h"
#include "platform/android_log.h"
#include "zorvi/zorvikivo_exif_write.h"

namespace zv::jpegenc {
namespace {

// Turns an Exif-info record into one APP1 segment. The tag writers each fill a 12-byte directory
// entry at one position and append bulky values at a second, the running value offset; layout
// chains them through IFD0, the Exif IFD, the GPS IFD and the thumbnail's IFD1. The marker writer
// runs layout once to measure and once to store, then hands the block and the thumbnail bytes to
// the sink. The exported tag functions run the same writers over a body the caller owns. The only
// state shared between calls is the clock pointer.
enum TiffType : uint16_t { kByte = 1, kAscii = 2, kShort = 3, kLong = 4, kRational = 5, kUndefined = 7 };

// The length field counts its own two bytes, the six of "Exif" and two NULs, the body and the
// thumbnail, so the sums tested against this limit start at 8.
constexpr uint64_t kMaxSegmentLength = 65535;  // the length field's reach
constexpr size_t kDateTimeCount = 20;          // "YYYY:MM:DD HH:MM:SS" and a NUL

// Relaxed order is enough because the pointer stands alone: no other data is published with it.
std::atomic<ExifClock> g_clock{nullptr};

// Stores into a body that may be absent (the sizing pass). Positions count
// from the body's first byte.
class Body {
 public:
  explicit Body(uint8_t* out) : out_(out) {}

  // Two single-byte stores, low byte first, so a position needs no alignment; text of odd length
  // can leave the next value at an odd offset. 0x8769 is stored as 69 87.
  void put16(uint64_t at, uint32_t v) const {
    if (out_ == nullptr) return;
    out_[at] = static_cast<uint8_t>(v);
    out_[at + 1] = static_cast<uint8_t>(v >> 8);
  }
  void put32(uint64_t at, uint32_t v) const {
    put16(at, v & 0xFFFF);
    put16(at + 2, v >> 16);
  }
  void copy(uint64_t at, const void* bytes, uint64_t n) const {
    // The n test also covers a null source, which bytes_tag passes here with a count of 0; memcpy
    // must not be given a null pointer even then.
    if (out_ != nullptr && n != 0) std::memcpy(out_ + at, bytes, n);
  }
  void put8(uint64_t at, uint8_t v) const {
    if (out_ != nullptr) out_[at] = v;
  }

  // Tag, type and count of an entry with a zero value field; returns the
  // next entry.
  uint64_t entry(uint64_t at, uint16_t tag, uint16_t type, uint32_t count) const {
    put16(at, tag);
    put16(at + 2, type);
    put32(at + 4, count);
    // The whole field has to be cleared: short_tag fills only two of its four bytes and short text
    // may fill fewer, and the block comes from malloc with unknown contents.
    put32(at + 8, 0);
    return at + 12;
  }

 private:
  uint8_t* out_;
};

uint64_t short_tag(const Body& b, uint64_t e, uint16_t tag, uint32_t value) {
  b.entry(e, tag, kShort, 1);
  // A SHORT sits in the first two bytes of the field, and the upper two stay zero. Bits of the
  // value above 16 are dropped.
  b.put16(e + 8, value & 0xFFFF);
  return e + 12;
}

uint64_t long_tag(const Body& b, uint64_t e, uint16_t tag, uint32_t value) {
  b.entry(e, tag, kLong, 1);
  b.put32(e + 8, value);
  return e + 12;
}

// `count` rationals from numerator, denominator pairs.
uint64_t rational_tag(const Body& b, uint64_t e, uint64_t* vo, uint16_t tag, const uint32_t* pairs,
                      uint32_t count) {
  b.entry(e, tag, kRational, count);
  // A rational takes 8 bytes and cannot fit the field, so the entry holds the offset of the first
  // pair. It must be stored before the loop moves the value offset.
  b.put32(e + 8, static_cast<uint32_t>(*vo));
  for (uint32_t k = 0; k < count; ++k) {
    b.put32(*vo, pairs[2 * k]);
    b.put32(*vo + 4, pairs[2 * k + 1]);
    *vo += 8;
  }
  return e + 12;
}

// The text (length `n`) and its NUL always go to the value area; a count
// of 4 or less is stored in the entry as well.
uint64_t ascii_tag(const Body& b, uint64_t e, uint64_t* vo, uint16_t tag, const char* text,
                   uint64_t n) {
  // Null text still takes up an entry, with count 0 and nothing in the value area, so the entry
  // count stays right for a caller that has already counted it.
  if (text == nullptr) {
    b.entry(e, tag, kAscii, 0);
    return e + 12;
  }
  const uint64_t count = n + 1;
  b.entry(e, tag, kAscii, static_cast<uint32_t>(count));
  b.copy(*vo, text, n);
  b.put8(*vo + n, 0);
  if (count > 4) {
    b.put32(e + 8, static_cast<uint32_t>(*vo));
  } else {
    // The NUL need not be copied, since n is at most 3 here and the field was zeroed. "N" gives
    // count 2 and the field 4E 00 00 00, and the value offset still moves on by 2.
    b.copy(e + 8, text, n);
  }
  *vo += count;
  return e + 12;
}

// BYTE and UNDEFINED: more than 4 bytes go to the value area, fewer are
// stored in the entry without moving the value offset.
uint64_t bytes_tag(const Body& b, uint64_t e, uint64_t* vo, uint16_t tag, uint16_t type,
                   const uint8_t* bytes, uint64_t count) {
  // Must come before the entry is written, so that the stored count is 0 too and nothing is read
  // through the null pointer.
  if (bytes == nullptr) count = 0;
  b.entry(e, tag, type, static_cast<uint32_t>(count));
  if (count > 4) {
    b.put32(e + 8, static_cast<uint32_t>(*vo));
    b.copy(*vo, bytes, count);
    *vo += count;
  } else {
    b.copy(e + 8, bytes, count);
  }
  return e + 12;
}

// Writes an IFD's entry count and a zero next-IFD offset; returns the first
// entry and sets the value offset just past the next-IFD field.
uint64_t begin_ifd(const Body& b, uint64_t at, uint32_t entries, uint64_t* vo) {
  // The count must equal the number of entries written afterwards, because values start right
  // behind that many slots. With 3 entries at 8, the entries fill 10 to 45, the next-IFD offset is
  // at 46 and values start at 50.
  b.put16(at, entries);
  b.put32(at + 2 + 12 * uint64_t{entries}, 0);
  *vo = at + 2 + 12 * uint64_t{entries} + 4;
  return at + 2;
}

// Only 0/0 means unset. A numerator of 0 with a real denominator, such as an altitude of 0/1, is
// still written.
bool pair_set(const uint32_t* v) { return v[0] != 0 || v[1] != 0; }
// Six numbers are three rationals, as in degrees, minutes and seconds; a single non-zero one makes
// the whole group present.
bool triple_set(const uint32_t* v) {
  for (int k = 0; k < 6; ++k) {
    if (v[k] != 0) return true;
  }
  return false;
}

uint64_t text_length(const char* text) { return text == nullptr ? 0 : std::strlen(text); }
// The GPS reference fields are four-byte arrays that need not end in a NUL.
uint64_t ref_length(const char* ref) { return strnlen(ref, 4); }

void date_time_now(char out[kDateTimeCount]) {
  // Loaded once, so the null test and the call use the same pointer even if another thread changes
  // the clock in between.
  const ExifClock clock = g_clock.load(std::memory_order_relaxed);
  const std::time_t now = clock != nullptr ? clock() : std::time(nullptr);
  std::tm local{};
  // On failure the zeroed fields give the fixed text "1900:01:00 00:00:00" and no error is raised.
  if (localtime_r(&now, &local) == nullptr) std::memset(&local, 0, sizeof(local));
  int year = local.tm_year + 1900;
  // The clamp keeps the year at four digits, so the text is 19 characters long, which the copy
  // below and the tag's count of 20 rely on.
  if (year < 0) year = 0;
  if (year > 9999) year = 9999;
  char text[64];
  std::snprintf(text, sizeof(text), "%04d:%02d:%02d %02d:%02d:%02d", year, local.tm_mon + 1,
                local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  std::memcpy(out, text, kDateTimeCount - 1);
  out[kDateTimeCount - 1] = 0;
}

// Lays the body out (into `out` when given) and returns its length.
uint64_t layout(uint8_t* out, const ExifInfo& x, bool thumbnail, const char* date_time) {
  const Body b(out);
  // TIFF header: "II" for little-endian order, the number 42, then the offset of IFD0, which
  // follows at byte 8.
  b.copy(0, "II\x2A\x00", 4);
  b.put32(4, 8);

  const bool gps = x.gps != nullptr;
  // The field only decides whether the date entry exists; its text comes from the date_time
  // argument.
  const bool dated = x.date_time_original != nullptr;
  // Each term repeats the condition of one write below, and the two lists must change together.
  // The constant 1 is the Exif pointer, and gps adds its own pointer. Make, model and orientation
  // alone give 4 entries, so values start at 8 + 2 + 48 + 4 = 62.
  const uint32_t ifd0_entries = (x.make != nullptr) + (x.model != nullptr) +
                                (x.orientation != 0) + pair_set(x.x_resolution) +
                                pair_set(x.y_resolution) + (x.resolution_unit != 0) + dated +
                                (x.ycbcr_positioning != 0) + 1 + gps;
  uint64_t vo = 0;
  uint64_t e = begin_ifd(b, 8, ifd0_entries, &vo);
  // Kept now because e moves on. The field stays zero, meaning no further IFD, unless a thumbnail
  // fills it in later.
  const uint64_t ifd0_next = e + 12 * uint64_t{ifd0_entries};
  // Within each IFD the entries go in ascending tag order, as TIFF requires; a new tag has to be
  // inserted at its sorted place, not appended.
  if (x.make != nullptr) e = ascii_tag(b, e, &vo, 0x010F, x.make, text_length(x.make));
  if (x.model != nullptr) e = ascii_tag(b, e, &vo, 0x0110, x.model, text_length(x.model));
  if (x.orientation != 0) e = short_tag(b, e, 0x0112, x.orientation);
  if (pair_set(x.x_resolution)) e = rational_tag(b, e, &vo, 0x011A, x.x_resolution, 1);
  if (pair_set(x.y_resolution)) e = rational_tag(b, e, &vo, 0x011B, x.y_resolution, 1);
  if (x.resolution_unit != 0) e = short_tag(b, e, 0x0128, x.resolution_unit);
  // The length passed is 19 without the NUL; ascii_tag adds it and stores a count of 20.
  if (dated) e = ascii_tag(b, e, &vo, 0x0132, date_time, kDateTimeCount - 1);
  if (x.ycbcr_positioning != 0) e = short_tag(b, e, 0x0213, x.ycbcr_positioning);
  // The pointer entries are written as 0 and filled in later, because the target offset is known
  // only once the values before it are placed.
  const uint64_t exif_pointer = e;
  e = long_tag(b, e, 0x8769, 0);
  const uint64_t gps_pointer = e;
  if (gps) e = long_tag(b, e, 0x8825, 0);

  // Exif IFD.
  b.put32(exif_pointer + 8, static_cast<uint32_t>(vo));
  // The constant 1 is white balance, which is written even when it is 0, so this IFD is never
  // empty.
  const uint32_t exif_entries = pair_set(x.exposure_time) + pair_set(x.f_number) +
                                (x.iso_speed != 0) + (x.flash != 0) + pair_set(x.focal_length) + 1;
  // vo is passed by value as the start and by address for the new value offset, so the old value
  // is still used as the position.
  e = begin_ifd(b, vo, exif_entries, &vo);
  if (pair_set(x.exposure_time)) e = rational_tag(b, e, &vo, 0x829A, x.exposure_time, 1);
  if (pair_set(x.f_number)) e = rational_tag(b, e, &vo, 0x829D, x.f_number, 1);
  if (x.iso_speed != 0) e = short_tag(b, e, 0x8827, x.iso_speed);
  if (x.flash != 0) e = short_tag(b, e, 0x9209, x.flash);
  if (pair_set(x.focal_length)) e = rational_tag(b, e, &vo, 0x920A, x.focal_length, 1);
  short_tag(b, e, 0xA403, x.white_balance);

  if (gps) {
    const ExifGpsInfo& g = *x.gps;
    b.put32(gps_pointer + 8, static_cast<uint32_t>(vo));
    const bool lat_ref = g.latitude_ref[0] == 'N' || g.latitude_ref[0] == 'S';
    const bool lon_ref = g.longitude_ref[0] == 'E' || g.longitude_ref[0] == 'W';
    // Here 0 is a real value, so the tag depends on a range test and not on being non-zero; a byte
    // other than 0 or 1 leaves it out.
    const uint8_t alt_ref = static_cast<uint8_t>(g.altitude_ref);
    const uint32_t gps_entries = lat_ref + triple_set(g.latitude) + lon_ref +
                                 triple_set(g.longitude) + (alt_ref <= 1) +
                                 pair_set(g.altitude) + triple_set(g.time_stamp) +
                                 (g.processing_method != nullptr);
    e = begin_ifd(b, vo, gps_entries, &vo);
    if (lat_ref) e = ascii_tag(b, e, &vo, 0x0001, g.latitude_ref, ref_length(g.latitude_ref));
    if (triple_set(g.latitude)) e = rational_tag(b, e, &vo, 0x0002, g.latitude, 3);
    if (lon_ref) e = ascii_tag(b, e, &vo, 0x0003, g.longitude_ref, ref_length(g.longitude_ref));
    if (triple_set(g.longitude)) e = rational_tag(b, e, &vo, 0x0004, g.longitude, 3);
    if (alt_ref <= 1) e = bytes_tag(b, e, &vo, 0x0005, kByte, &alt_ref, 1);
    if (pair_set(g.altitude)) e = rational_tag(b, e, &vo, 0x0006, g.altitude, 1);
    if (triple_set(g.time_stamp)) e = rational_tag(b, e, &vo, 0x0007, g.time_stamp, 3);
    if (g.processing_method != nullptr) {
      const auto* method = reinterpret_cast<const char*>(g.processing_method);
      bytes_tag(b, e, &vo, 0x001B, kUndefined, g.processing_method, text_length(method) + 1);
    }
  }

  if (thumbnail) {
    const ExifThumbnailInfo& t = x.thumbnail;
    // Links IFD0 to IFD1, which starts at the current end of the body.
    b.put32(ifd0_next, static_cast<uint32_t>(vo));
    const uint32_t ifd1_entries = (t.width != 0) + (t.height != 0) + (t.compression != 0) +
                                  pair_set(t.x_resolution) + pair_set(t.y_resolution) + 1 +
                                  (t.jpeg_length != 0);
    e = begin_ifd(b, vo, ifd1_entries, &vo);
    if (t.width != 0) e = short_tag(b, e, 0x0100, t.width);
    if (t.height != 0) e = short_tag(b, e, 0x0101, t.height);
    if (t.compression != 0) e = short_tag(b, e, 0x0103, t.compression);
    if (pair_set(t.x_resolution)) e = rational_tag(b, e, &vo, 0x011A, t.x_resolution, 1);
    if (pair_set(t.y_resolution)) e = rational_tag(b, e, &vo, 0x011B, t.y_resolution, 1);
    // The thumbnail's bytes follow the body, so they start at its length.
    e = long_tag(b, e, 0x0201, static_cast<uint32_t>(vo));
    if (t.jpeg_length != 0) long_tag(b, e, 0x0202, t.jpeg_length);
  }
  // Nothing after the 0x0201 entry moves vo, so the returned length equals the offset stored
  // there. Adding a tag with an outside value behind it would break that.
  return vo;
}

// Runs an entry writer that moves the value offset, through 64-bit offsets.
template <typename Write>
uint8_t* with_offset(uint8_t* body, uint8_t* entry, uint32_t* value_offset, Write write) {
  uint64_t vo = *value_offset;
  // Positions count from body, so entry must point into the same buffer and *value_offset must be
  // relative to its start as well.
  const uint64_t next = write(Body(body), static_cast<uint64_t>(entry - body), &vo);
  *value_offset = static_cast<uint32_t>(vo);
  return body + next;
}

}  // namespace

void set_exif_clock(ExifClock clock) { g_clock.store(clock, std::memory_order_relaxed); }

}  // namespace zv::jpegenc

using namespace zv::jpegenc;

extern "C" {

void __ivo_jpeg_enc_write_app1_marker(JEInfo* state) {
  if (state == nullptr || state->exif_info == nullptr || state->sink == nullptr) return;
  const ExifInfo& x = *state->exif_info;
  char date_time[kDateTimeCount];
  date_time_now(date_time);

  // A thumbnail whose bytes are missing is left out.
  bool thumbnail = x.thumbnail.present != 0 &&
                   (x.thumbnail.jpeg_length == 0 || x.thumbnail.jpeg_bytes != nullptr);
  uint64_t body = layout(nullptr, x, thumbnail, date_time);
  // The sum is done in 64 bits, so a huge thumbnail length cannot wrap past the test. With a body
  // of 500, a thumbnail of 65027 bytes just fits and 65028 does not.
  if (thumbnail && 8 + body + x.thumbnail.jpeg_length > kMaxSegmentLength) {
    ZV_LOGI(kLogTag, "[%s : Exif thumbnail too large, not written!!(%u)]\n",
            "__ivo_jpeg_enc_write_app1_marker", x.thumbnail.jpeg_length);
    thumbnail = false;
    // Without IFD1 the body is shorter, so it has to be measured again.
    body = layout(nullptr, x, false, date_time);
  }
  // Even without a thumbnail, long text can exceed the limit. The segment is then skipped with a
  // log line and no error is set on the state.
  if (8 + body > kMaxSegmentLength) {
    ZV_LOGI(kLogTag, "[%s : Exif segment too long, not written!!(%llu)]\n",
            "__ivo_jpeg_enc_write_app1_marker", static_cast<unsigned long long>(body));
    return;
  }
  const uint32_t thumbnail_length = thumbnail ? x.thumbnail.jpeg_length : 0;
  // 10 is the marker, the length field and the Exif signature. A body of 200 needs 210 bytes but
  // has a length of 208, as the marker's two bytes are not counted.
  const size_t size = 10 + static_cast<size_t>(body);
  auto* segment = static_cast<uint8_t*>(ZORVIKIVO_OsMalloc(size));
  if (segment == nullptr) {
    set_error(state, ZV_ENC_ERR_NO_MEMORY);
    return;
  }
  const uint32_t length = 8 + static_cast<uint32_t>(body) + thumbnail_length;
  // JPEG lengths are big-endian, unlike everything in the TIFF body.
  const uint8_t head[10] = {0xFF, 0xE1, static_cast<uint8_t>(length >> 8),
                            static_cast<uint8_t>(length), 'E', 'x', 'i', 'f', 0, 0};
  std::memcpy(segment, head, sizeof(head));
  // The arguments must match those of the last sizing pass, or the body would no longer fit the
  // block exactly.
  layout(segment + 10, x, thumbnail, date_time);
  sink_put(state->sink, segment, size);
  ZORVIKIVO_OsFree(segment);
  // Sent straight from the record and directly behind the segment, since the length already
  // written covers these bytes too.
  if (thumbnail_length != 0) sink_put(state->sink, x.thumbnail.jpeg_bytes, thumbnail_length);
}

// Writes the TIFF body alone, without marker, signature or thumbnail bytes, and returns its
// length. It has no sizing mode and checks no limit: the destination must have room for the whole
// body.
uint32_t __ivo_CreateExif(uint8_t* destination, const ExifInfo* exif) {
  if (destination == nullptr || exif == nullptr) return 0;
  char date_time[kDateTimeCount];
  date_time_now(date_time);
  return static_cast<uint32_t>(layout(destination, *exif, exif->thumbnail.present != 0, date_time));
}

void __ivo_WriteSHORT_LE(uint8_t* place, uint16_t value) { Body(place).put16(0, value); }
void __ivo_WriteLONG_LE(uint8_t* place, uint32_t value) { Body(place).put32(0, value); }
void __ivo_WriteRATIONAL(uint8_t* place, uint32_t numerator, uint32_t denominator) {
  Body(place).put32(0, numerator);
  Body(place).put32(4, denominator);
}

uint8_t* __ivo_WriteSHORTTag(uint8_t* body, uint8_t* entry, uint16_t tag, uint16_t value) {
  return body + short_tag(Body(body), entry - body, tag, value);
}

uint8_t* __ivo_WriteLONGTag(uint8_t* body, uint8_t* entry, uint16_t tag, uint32_t value) {
  return body + long_tag(Body(body), entry - body, tag, value);
}

uint8_t* __ivo_WriteRATIONALTag(uint8_t* body, uint8_t* entry, uint32_t* value_offset,
                                uint16_t tag, uint32_t numerator, uint32_t denominator) {
  const uint32_t pair[2] = {numerator, denominator};
  return with_offset(body, entry, value_offset, [&](const Body& b, uint64_t e, uint64_t* vo) {
    return rational_tag(b, e, vo, tag, pair, 1);
  });
}

uint8_t* __ivo_WriteASCIITag(uint8_t* body, uint8_t* entry, uint32_t* value_offset, uint16_t tag,
                             const char* text) {
  return with_offset(body, entry, value_offset, [&](const Body& b, uint64_t e, uint64_t* vo) {
    return ascii_tag(b, e, vo, tag, text, text_length(text));
  });
}

uint8_t* __ivo_WriteBYTESTag(uint8_t* body, uint8_t* entry, uint32_t* value_offset, uint16_t tag,
                             const uint8_t* bytes, uint32_t count) {
  return with_offset(body, entry, value_offset, [&](const Body& b, uint64_t e, uint64_t* vo) {
    return bytes_tag(b, e, vo, tag, kByte, bytes, count);
  });
}

uint8_t* __ivo_WriteUNDEFINEDTag(uint8_t* body, uint8_t* entry, uint32_t* value_offset,
                                 uint16_t tag, const uint8_t* bytes, uint32_t count) {
  return with_offset(body, entry, value_offset, [&](const Body& b, uint64_t e, uint64_t* vo) {
    return bytes_tag(b, e, vo, tag, kUndefined, bytes, count);
  });
}

uint8_t* __ivo_WriteGPSInfoTag(uint8_t* body, uint8_t* entry, uint32_t* value_offset,
                               uint16_t tag, const uint32_t* rationals, uint32_t count) {
  // The count in the entry becomes 0 and the loop that reads the pairs does not run.
  if (rationals == nullptr) count = 0;
  return with_offset(body, entry, value_offset, [&](const Body& b, uint64_t e, uint64_t* vo) {
    return rational_tag(b, e, vo, tag, rationals, count);
  });
}

uint32_t __ivo_GetStringSize(const char* text) {
  // Null counts as empty text, so the result is 1 for the NUL.
  return static_cast<uint32_t>(text_length(text) + 1);
}

void __ivo_WriteASCII(uint8_t* destination, const char* source, uint32_t n) {
  // Copies exactly n bytes and adds no NUL.
  if (destination != nullptr && source != nullptr && n != 0) std::memcpy(destination, source, n);
}

void __ivo_WriteUNDEFINED(uint8_t* destination, const uint8_t* source, uint32_t n) {
  if (destination != nullptr && source != nullptr && n != 0) std::memcpy(destination, source, n);
}

uint32_t __ivo_WriteASCII_String(uint8_t* destination, const char* text) {
  const uint32_t n = __ivo_GetStringSize(text);
  // A null destination asks for the size only: "abc" gives 4.
  if (destination == nullptr) return n;
  // Null text skips the copy but still stores the NUL below, so one byte is written.
  if (text != nullptr) std::memcpy(destination, text, n - 1);
  destination[n - 1] = 0;
  return n;
}

}  // extern "C"
