// TIFF data of an Exif segment in memory: the header, IFD0 (orientation),
// IFD1, and the Exif and GPS IFD readers. Every bound is tested in 64 bits
// against the data's length before a byte is read, so file offsets and
// counts near 2^32 cannot wrap a test into passing.
#include <cstdint>
#include <cstring>

#include "frame/os_wrappers.h"
#include "jpeg/decoder/modes/exif_reader.h"
#include "jpeg/decoder/engine/tiff_bytes.h"
#include "platform/android_log.h"

using zv::jpeg::exif::TiffReader;

namespace {

// Parses the TIFF structure of Exif data and stores the values it knows. KIVOJ_ReadExifInfo checks
// the header and passes the IFD0 offset to KIVOJ_Read0thIFDInfo, which keeps the orientation and
// returns the offset of the next directory. The IFD readers work alike: the entry table is tested
// as a whole, KIVOJ_ReadExifField decodes one entry at a time, and the link after the last entry
// is the return value. The Exif and GPS readers hand each decoded entry to a store function, which
// copies texts into blocks owned by the record. A field's value may be used only after that decode
// returned 1 and the type and count were matched.
constexpr const char* kTag = "ZJPEG";

constexpr uint32_t kTiffHeaderBytes = 8;
constexpr uint32_t kTiffMagic = 42;

constexpr uint16_t kTagOrientation = 274;

// Exif IFD tags.
constexpr uint16_t kTagExposureTime = 0x829A;
constexpr uint16_t kTagFNumber = 0x829D;
constexpr uint16_t kTagIsoSpeed = 0x8827;
constexpr uint16_t kTagExifVersion = 0x9000;
constexpr uint16_t kTagDateTimeOriginal = 0x9003;
constexpr uint16_t kTagDateTimeDigitized = 0x9004;
constexpr uint16_t kTagShutterSpeed = 0x9201;
constexpr uint16_t kTagExposureBias = 0x9204;
constexpr uint16_t kTagFlash = 0x9209;
constexpr uint16_t kTagFocalLength = 0x920A;
constexpr uint16_t kTagColorSpace = 0xA001;
constexpr uint16_t kTagPixelX = 0xA002;
constexpr uint16_t kTagPixelY = 0xA003;
constexpr uint16_t kTagExposureMode = 0xA402;
constexpr uint16_t kTagWhiteBalance = 0xA403;
constexpr uint16_t kTagDigitalZoom = 0xA404;
constexpr uint32_t kExifVersionBytes = 4;
// Nineteen characters of date and time and the closing NUL.
constexpr uint32_t kDateTimeChars = 20;

// GPS IFD tags.
constexpr uint16_t kGpsVersionId = 0;
constexpr uint16_t kGpsLatitudeRef = 1;
constexpr uint16_t kGpsLatitude = 2;
constexpr uint16_t kGpsLongitudeRef = 3;
constexpr uint16_t kGpsLongitude = 4;
constexpr uint16_t kGpsAltitudeRef = 5;
constexpr uint16_t kGpsAltitude = 6;
constexpr uint16_t kGpsTimeStamp = 7;
constexpr uint16_t kGpsMapDatum = 18;
constexpr uint16_t kGpsProcessingMethod = 27;
constexpr uint16_t kGpsDateStamp = 29;
constexpr uint16_t kGpsFirstUnknownTag = 30;
constexpr uint32_t kGpsRefChars = 2;
constexpr uint32_t kGpsTriple = 3;
// Ten characters of date and the closing NUL.
constexpr uint32_t kGpsDateChars = 11;

// Log sites.
constexpr int kSiteShortHeader = 19491;
constexpr int kSiteByteOrder = 19503;
constexpr int kSiteMagic = 19517;
constexpr int kSiteIfd0Offset = 19532;
constexpr int kSiteNoIfd1 = 19540;
constexpr int kSiteIfd1Offset = 19545;
constexpr int kSiteIfd1Count = 19551;
constexpr int kSiteIfd1Entries = 19565;
constexpr int kSiteIfd0Count = 19730;
constexpr int kSiteIfd0Entries = 19743;
constexpr int kSiteIfd0Next = 19976;
constexpr int kSiteExifCount = 20004;
constexpr int kSiteExifEntries = 20017;
constexpr int kSiteExifVersionAlloc = 20056;
constexpr int kSiteDateOriginalAlloc = 20075;
constexpr int kSiteDateDigitizedAlloc = 20095;
constexpr int kSiteExifNext = 20234;
constexpr int kSiteGpsCount = 20262;
constexpr int kSiteGpsEntries = 20275;
constexpr int kSiteMapDatumAlloc = 20416;
constexpr int kSiteMethodAlloc = 20435;
constexpr int kSiteGpsNext = 20459;
constexpr int kSiteByteBounds = 20515;
constexpr int kSiteShortPair = 20531;
constexpr int kSiteShortBounds = 20542;
constexpr int kSiteLongBounds = 20567;
constexpr int kSiteRationalBounds = 20585;

void log_site(const char* function, int line) { ZV_LOGI(kTag, "[%s:%d]", function, line); }

// TIFF types.
enum : uint16_t {
  // These are the type numbers found in the file, so the order must stay: kAscii is 2, kRational 5
  // and kDouble 12.
  kByte = 1, kAscii, kShort, kLong, kRational, kSByte, kUndefined, kSShort, kSLong, kSRational,
  kFloat, kDouble
};

// With a length of 100, 8 bytes at offset 92 pass and at 93 fail; offset 100 passes only with size
// 0.
bool value_within(uint64_t offset, uint64_t size, uint32_t length) {
  return offset <= length && offset + size <= length;
}

// An IFD at `offset`: its entry count, once the count and the entries are
// known to lie within the data. `count_site` and `entries_site` are logged
// otherwise.
bool ifd_entries(const TiffReader& r, uint32_t offset, const char* function, int count_site,
                 int entries_site, uint32_t* count) {
  if (uint64_t{offset} + 2 > r.length) {
    log_site(function, count_site);
    return false;
  }
  const uint32_t n = r.u16(offset);
  // An IFD at 8 with 3 entries needs 8 + 2 + 36 = 46 bytes. The 4-byte link behind the entries is
  // not part of this test; callers that read it test it themselves.
  if (uint64_t{offset} + 2 + uint64_t{n} * zv::jpeg::exif::kIfdEntryBytes > r.length) {
    log_site(function, entries_site);
    return false;
  }
  *count = n;
  return true;
}

// The 32-bit sum cannot wrap once ifd_entries has accepted the same IFD, because the end of its
// table lies within the data. With i equal to the entry count the result is the position of the
// link to the next IFD: for 3 entries at IFD 8, 8 + 2 + 36 = 46.
uint32_t entry_offset(uint32_t ifd, uint32_t i) {
  return ifd + 2 + i * zv::jpeg::exif::kIfdEntryBytes;
}

// A fresh owned copy of `n` bytes at `p` followed by a NUL, or null.
uint8_t* copy_terminated(const uint8_t* p, uint32_t n) {
  // The extra byte is added even when the text brings its own NUL, so a text stored without one
  // still ends inside the block.
  auto* block = static_cast<uint8_t*>(ZORVIKIVO_OsMalloc(size_t{n} + 1));
  if (block == nullptr) return nullptr;
  if (n != 0) std::memcpy(block, p, n);
  block[n] = 0;
  return block;
}

// Replaces an owned block with a new one (the old one is freed first).
template <typename T>
void replace_owned(T** slot, uint8_t* block) {
  // A tag that occurs twice in an IFD comes here twice and the later one wins. The new block is
  // allocated before this call, so a failed allocation leaves the earlier value in place.
  ZORVIKIVO_OsFree(*slot);
  *slot = reinterpret_cast<T*>(block);
}

// Numerator, then denominator. The caller must know that 8 bytes from `at` lie within the data; an
// entry of a rational type accepted by KIVOJ_ReadExifField gives that for each of its values. A
// denominator of 0 is stored as it is.
void read_rational(const TiffReader& r, uint32_t at, uint32_t* out) {
  out[0] = r.u32(at);
  out[1] = r.u32(at + 4);
}

// The same 8 bytes with the bits taken as signed: FF FF FF FF becomes -1.
void read_srational(const TiffReader& r, uint32_t at, int32_t* out) {
  out[0] = static_cast<int32_t>(r.u32(at));
  out[1] = static_cast<int32_t>(r.u32(at + 4));
}

// This match decides how f.value may be read: for a single short or long it is the number itself,
// for bytes, texts and rationals an offset into the data. It has to come before any use of the
// value.
bool is(const ExifField& f, uint16_t type, uint32_t count) {
  return f.type == type && f.count == count;
}

// One entry of the Exif IFD; false after a failed allocation (logged).
bool store_exif_entry(const TiffReader& r, const ExifField& f, ExifInfo* info) {
  const char* fn = "KIVOJ_ReadExifIFDInfo";
  // An entry of a known tag but with another type or count is passed over like an unknown tag: its
  // field keeps what it had and the walk goes on.
  switch (f.tag) {
    case kTagExposureTime:
      if (is(f, kRational, 1)) read_rational(r, f.value, info->exposure_time);
      break;
    case kTagFNumber:
      if (is(f, kRational, 1)) read_rational(r, f.value, info->f_number);
      break;
    case kTagIsoSpeed:
      if (is(f, kShort, 1)) info->iso_speed = f.value;
      break;
    case kTagExifVersion:
      if (is(f, kUndefined, kExifVersionBytes)) {
        // Exactly the 4 bytes of the file are kept, with no NUL behind them, so this block cannot
        // be used as a C string.
        auto* block = static_cast<uint8_t*>(ZORVIKIVO_OsMalloc(kExifVersionBytes));
        if (block == nullptr) {
          log_site(fn, kSiteExifVersionAlloc);
          return false;
        }
        std::memcpy(block, r.data + f.value, kExifVersionBytes);
        replace_owned(&info->exif_version, block);
      }
      break;
    case kTagDateTimeOriginal:
    case kTagDateTimeDigitized:
      if (is(f, kAscii, kDateTimeChars)) {
        // The count includes the text's own NUL, so the block is 21 bytes long.
        uint8_t* block = copy_terminated(r.data + f.value, f.count);
        const bool original = f.tag == kTagDateTimeOriginal;
        if (block == nullptr) {
          log_site(fn, original ? kSiteDateOriginalAlloc : kSiteDateDigitizedAlloc);
          return false;
        }
        replace_owned(original ? &info->date_time_original : &info->date_time_digitized, block);
      }
      break;
    case kTagShutterSpeed:
      if (is(f, kSRational, 1)) read_srational(r, f.value, info->shutter_speed);
      break;
    case kTagExposureBias:
      if (is(f, kSRational, 1)) read_srational(r, f.value, info->exposure_bias);
      break;
    case kTagFlash:
      if (is(f, kShort, 1)) info->flash = f.value;
      break;
    case kTagFocalLength:
      if (is(f, kRational, 1)) read_rational(r, f.value, info->focal_length);
      break;
    case kTagColorSpace:
      if (is(f, kShort, 1)) info->color_space = f.value;
      break;
    case kTagPixelX:
      // Either width will do, because a single short and a single long are both held in f.value as
      // numbers.
      if (is(f, kShort, 1) || is(f, kLong, 1)) info->pixel_x_dimension = f.value;
      break;
    case kTagPixelY:
      if (is(f, kShort, 1) || is(f, kLong, 1)) info->pixel_y_dimension = f.value;
      break;
    case kTagExposureMode:
      if (is(f, kShort, 1)) info->exposure_mode = f.value;
      break;
    case kTagWhiteBalance:
      if (is(f, kShort, 1)) info->white_balance = f.value;
      break;
    case kTagDigitalZoom:
      if (is(f, kRational, 1)) read_rational(r, f.value, info->digital_zoom_ratio);
      break;
    default:
      break;
  }
  return true;
}

// One entry of the GPS IFD; false after a failed allocation (logged).
bool store_gps_entry(const TiffReader& r, const ExifField& f, ExifGpsInfo* gps) {
  // Read through only in the cases that match a byte, text or undefined type, where f.value is an
  // offset; in the others it may be a plain number.
  const uint8_t* p = r.data + f.value;
  switch (f.tag) {
    case kGpsVersionId:
      if (is(f, kByte, sizeof gps->version_id)) std::memcpy(gps->version_id, p, 4);
      break;
    case kGpsLatitudeRef:
    case kGpsLongitudeRef:
      if (is(f, kAscii, kGpsRefChars)) {
        char* ref = f.tag == kGpsLatitudeRef ? gps->latitude_ref : gps->longitude_ref;
        // The size of latitude_ref is used for both fields, so the two arrays must keep the same
        // size.
        std::memset(ref, 0, sizeof gps->latitude_ref);
        std::memcpy(ref, p, kGpsRefChars);
      }
      break;
    case kGpsLatitude:
    case kGpsLongitude:
    case kGpsTimeStamp:
      if (is(f, kRational, kGpsTriple)) {
        uint32_t* out = f.tag == kGpsLatitude    ? gps->latitude
                        : f.tag == kGpsLongitude ? gps->longitude
                                                 : gps->time_stamp;
        // Three rationals of 8 bytes each: the last, i = 2, is read at f.value + 16 into out[4]
        // and out[5].
        for (uint32_t i = 0; i < kGpsTriple; ++i) read_rational(r, f.value + 8 * i, out + 2 * i);
      }
      break;
    case kGpsAltitudeRef:
      if (is(f, kByte, 1)) gps->altitude_ref = *p;
      break;
    case kGpsAltitude:
      if (is(f, kRational, 1)) read_rational(r, f.value, gps->altitude);
      break;
    case kGpsMapDatum:
    case kGpsProcessingMethod:
      // Only the type is matched here, as these texts have no fixed length. A count of 0 gives a
      // block that holds just the NUL.
      if (f.type == (f.tag == kGpsMapDatum ? kAscii : kUndefined)) {
        // The value lies within the data, so count + 1 cannot wrap.
        uint8_t* block = copy_terminated(p, f.count);
        if (block == nullptr) {
          ZV_LOGI(kTag, "[%s:%d, size : %d]", "KIVOJ_ReadGpsIFDInfo",
                  f.tag == kGpsMapDatum ? kSiteMapDatumAlloc : kSiteMethodAlloc,
                  static_cast<int32_t>(f.count));
          return false;
        }
        if (f.tag == kGpsMapDatum) {
          replace_owned(&gps->map_datum, block);
        } else {
          replace_owned(&gps->processing_method, block);
        }
      }
      break;
    case kGpsDateStamp:
      if (is(f, kAscii, kGpsDateChars)) {
        std::memcpy(gps->date_stamp, p, kGpsDateChars);
        // The last byte is set whatever the file holds there, so the date always ends within its
        // field.
        gps->date_stamp[kGpsDateChars - 1] = 0;
      }
      break;
    default:
      break;
  }
  return true;
}

}  // namespace

// Decodes one entry and settles what field->value means. Byte types get an offset, either into the
// entry itself or to data elsewhere; a single short or long gets its number; everything else gets
// an offset that has been tested against the length. On 0 the field may be partly filled and must
// not be used.
int32_t KIVOJ_ReadExifField(const uint8_t* data, uint32_t entry, uint32_t length,
                            int32_t little_endian, ExifField* field) {
  const TiffReader r{data, length, little_endian != 0};
  if (data == nullptr || field == nullptr ||
      uint64_t{entry} + zv::jpeg::exif::kIfdEntryBytes > length) {
    return 0;
  }
  field->tag = r.u16(entry);
  field->type = r.u16(entry + 2);
  field->count = r.u32(entry + 4);
  const uint32_t count = field->count;
  // The last 4 bytes of the entry hold either the value itself or the offset of it, depending on
  // type and count.
  const uint32_t stored = r.u32(entry + 8);
  uint64_t size = 0;
  int bounds_site = 0;
  switch (field->type) {
    case kByte:
    case kAscii:
    case kSByte:
    case kUndefined:
      size = count;
      field->size = count;
      // Up to 4 bytes lie in the entry, so the offset points there and callers read short and long
      // texts the same way. It needs no further test, as the whole entry is known to be within the
      // data.
      if (count <= 4) {
        field->value = entry + 8;
        return 1;
      }
      bounds_site = kSiteByteBounds;
      break;
    case kShort:
    case kSShort:
      size = uint64_t{count} * 2;
      // Two shorts fill the 4 value bytes, so `stored` is data here and not an offset that could
      // be tested; the entry is refused.
      if (count == 2) {
        log_site("KIVOJ_ReadExifField", kSiteShortPair);
        return 0;
      }
      if (count == 1) {
        field->size = 2;
        // Read as 16 bits and not taken from `stored`: in big-endian data the bytes 00 06 00 00
        // are 6 as a short but 393216 as a long.
        field->value = r.u16(entry + 8);
        return 1;
      }
      bounds_site = kSiteShortBounds;
      break;
    case kLong:
    case kSLong:
    case kFloat:
      size = uint64_t{count} * 4;
      if (count == 1) {
        field->size = 4;
        // The raw 32 bits, also for signed and float types; a caller that takes those has to
        // convert them.
        field->value = stored;
        return 1;
      }
      bounds_site = kSiteLongBounds;
      break;
    case kRational:
    case kSRational:
    case kDouble:
      // Eight bytes never fit the entry, so even a single value is reached through an offset. The
      // product needs 64 bits: a count of 0x20000000 gives 2^32 bytes, which would be 0 in 32
      // bits.
      size = uint64_t{count} * 8;
      bounds_site = kSiteRationalBounds;
      break;
    default:
      return 0;
  }
  // Capped, not cut to the low bits, while the test below uses the full size.
  field->size = size > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(size);
  field->value = stored;
  if (!value_within(stored, size, length)) {
    const bool bytes = bounds_site == kSiteByteBounds;
    ZV_LOGI(kTag, "[%s:%d, exifLength : %d, uValueOffset : %d, size : %d]", "KIVOJ_ReadExifField",
            bounds_site, static_cast<int32_t>(length), static_cast<int32_t>(stored),
            static_cast<int32_t>(bytes ? count : field->size));
    return 0;
  }
  return 1;
}

// Walks the entries for the orientation and then reads the link behind them. An orientation found
// is kept even when the link is cut off and 0 is returned, so 0 does not mean that nothing was
// stored.
uint32_t KIVOJ_Read0thIFDInfo(const uint8_t* data, uint32_t offset, uint32_t length,
                              int32_t little_endian, ExifInfo* info) {
  if (data == nullptr || info == nullptr) return 0;
  const TiffReader r{data, length, little_endian != 0};
  const char* fn = "KIVOJ_Read0thIFDInfo";
  uint32_t n = 0;
  if (!ifd_entries(r, offset, fn, kSiteIfd0Count, kSiteIfd0Entries, &n)) return 0;
  for (uint32_t i = 0; i < n; ++i) {
    ExifField f{};
    // An entry that cannot be decoded is passed over and does not end the walk. The value is
    // stored without a range test, and if the tag is repeated the last one stays.
    if (KIVOJ_ReadExifField(data, entry_offset(offset, i), length, little_endian, &f) == 1 &&
        f.tag == kTagOrientation && is(f, kShort, 1)) {
      info->orientation = f.value;
    }
  }
  const uint32_t next = entry_offset(offset, n);
  if (uint64_t{next} + 4 > length) {
    log_site(fn, kSiteIfd0Next);
    return 0;
  }
  return r.u32(next);
}

// Refuses the data for a short header, an unknown byte order, a wrong magic number or an IFD0
// offset outside the data. A return of 1 therefore does not promise an orientation:
// info->orientation stays as it was when IFD0 has none that can be used.
int32_t KIVOJ_ReadExifInfo(const uint8_t* data, uint32_t /*data_offset*/, uint32_t length,
                           ExifInfo* info) {
  const char* fn = "KIVOJ_ReadExifInfo";
  if (data == nullptr || info == nullptr || length < kTiffHeaderBytes) {
    log_site(fn, kSiteShortHeader);
    return 0;
  }
  bool little_endian = false;
  // Has to come first, since each number after these bytes is read in the order they name.
  if (!zv::jpeg::exif::byte_order(data, &little_endian)) {
    log_site(fn, kSiteByteOrder);
    return 0;
  }
  const TiffReader r{data, length, little_endian};
  if (r.u16(2) != kTiffMagic) {
    log_site(fn, kSiteMagic);
    return 0;
  }
  const uint32_t ifd0 = r.u32(4);
  // IFD0 often follows the 8-byte header directly; data that ends there, with length 8 and offset
  // 8, is refused.
  if (ifd0 >= length) {
    log_site(fn, kSiteIfd0Offset);
    return 0;
  }
  // From here on the header is accepted: problems are logged, not failed.
  const uint32_t ifd1 = KIVOJ_Read0thIFDInfo(data, ifd0, length, little_endian, info);
  // Zero stands both for an IFD0 without a successor and for one that could not be read.
  if (ifd1 == 0) {
    log_site(fn, kSiteNoIfd1);
    return 1;
  }
  if (ifd1 >= length) {
    log_site(fn, kSiteIfd1Offset);
    return 1;
  }
  uint32_t n = 0;
  if (!ifd_entries(r, ifd1, fn, kSiteIfd1Count, kSiteIfd1Entries, &n)) return 1;
  // IFD1 is walked for its refusals only; none of its values is kept.
  for (uint32_t i = 0; i < n; ++i) {
    ExifField f{};
    KIVOJ_ReadExifField(data, entry_offset(ifd1, i), length, little_endian, &f);
  }
  return 1;
}

// Stores the known tags of the Exif IFD at `offset` and returns the link behind it. Zero can mean
// no next IFD, a table or link outside the data, or a failed allocation; values stored before the
// failure stay in `info`, and blocks among them stay owned by it.
uint32_t KIVOJ_ReadExifIFDInfo(const uint8_t* data, uint32_t offset, uint32_t length,
                               int32_t little_endian, ExifInfo* info) {
  if (data == nullptr || info == nullptr) return 0;
  const TiffReader r{data, length, little_endian != 0};
  const char* fn = "KIVOJ_ReadExifIFDInfo";
  uint32_t n = 0;
  if (!ifd_entries(r, offset, fn, kSiteExifCount, kSiteExifEntries, &n)) return 0;
  for (uint32_t i = 0; i < n; ++i) {
    ExifField f{};
    // One bad entry costs only its own value.
    if (KIVOJ_ReadExifField(data, entry_offset(offset, i), length, little_endian, &f) != 1) {
      continue;
    }
    // A failed allocation ends the walk, unlike a bad entry.
    if (!store_exif_entry(r, f, info)) return 0;
  }
  const uint32_t next = entry_offset(offset, n);
  if (uint64_t{next} + 4 > length) {
    log_site(fn, kSiteExifNext);
    return 0;
  }
  return r.u32(next);
}

// Fills the caller's GPS record in the way KIVOJ_ReadExifIFDInfo fills an Exif-info record, with
// the same meanings of 0. The map datum and processing method are blocks owned by `gps`, and
// whatever it holds there on entry is freed when replaced, so those pointers must be null or owned
// blocks beforehand.
uint32_t KIVOJ_ReadGpsIFDInfo(const uint8_t* data, uint32_t offset, uint32_t length,
                              int32_t little_endian, ExifGpsInfo* gps) {
  if (data == nullptr || gps == nullptr) return 0;
  const TiffReader r{data, length, little_endian != 0};
  const char* fn = "KIVOJ_ReadGpsIFDInfo";
  // The same two tests as in ifd_entries, with log lines that also carry the offsets; a change to
  // the bounds there belongs here too.
  if (uint64_t{offset} + 2 > length) {
    ZV_LOGI(kTag, "[%s:%d, length : %d, cBufferCount : %d]", fn, kSiteGpsCount,
            static_cast<int32_t>(length), static_cast<int32_t>(offset));
    return 0;
  }
  const uint32_t n = r.u16(offset);
  const uint64_t after_count = uint64_t{offset} + 2;
  if (after_count + uint64_t{n} * zv::jpeg::exif::kIfdEntryBytes > length) {
    ZV_LOGI(kTag, "[%s:%d, numField: %d, cBufferCount : %d, length : %d]", fn, kSiteGpsEntries,
            static_cast<int32_t>(n), static_cast<int32_t>(after_count),
            static_cast<int32_t>(length));
    return 0;
  }
  for (uint32_t i = 0; i < n; ++i) {
    ExifField f{};
    if (KIVOJ_ReadExifField(data, entry_offset(offset, i), length, little_endian, &f) != 1 ||
        f.tag >= kGpsFirstUnknownTag) {
      continue;
    }
    if (!store_gps_entry(r, f, gps)) return 0;
  }
  // At most `length` after the table test above, so only the 4 bytes of the link remain to be
  // tested.
  const uint32_t next = entry_offset(offset, n);
  if (uint64_t{next} + 4 > length) {
    ZV_LOGI(kTag, "[%s:%d, length : %d, cBufferCount : %d]", fn, kSiteGpsNext,
            static_cast<int32_t>(length), static_cast<int32_t>(next));
    return 0;
  }
  return r.u32(next);
}
