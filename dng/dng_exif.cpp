/*
 * Fills a ZorviDngExif from the tags of a DNG's directories and then settles the values that
 * depend on one another. parseTag takes one tag at a time, chooses parsers by parent directory and
 * moves the stream back to the value before each attempt; a true result means the tag was
 * consumed. Plain tags go through the Field tables and store, while tags with rules of their own
 * are handled in the switches. The exposure and aperture setters also derive the matching APEX
 * value. postParse belongs after the last tag, since it fills gaps by looking at what the tags
 * left unset.
 */
#include "dng/dng_exif.h"

#include <cmath>
#include <cstring>

#include "dng/dng_safe_math.h"
#include "dng/dng_tag_readers.h"

namespace zv::dng {

namespace {

// How a plain tag is stored.
enum class Kind : uint8_t {
  kU32,        // one integer value
  kByte,       // one raw byte
  kPacked,     // four raw bytes, the first in the top 8 bits
  kString,     // ASCII text
  kEncoded,    // Exif character-coded text
  kRational,   // one unsigned rational
  kSRational,  // one signed rational
  kRational3,  // three unsigned rationals
};

// One table row: a tag, how to read it and the member that receives it. The helpers below set
// exactly one of the five member pointers, and store dereferences the one its kind implies without
// a null test, so kind and pointer have to agree.
struct Field {
  uint16_t tag;
  Kind kind;
  uint32_t ZorviDngExif::*u32;
  std::string ZorviDngExif::*text;
  ZorviDngUrational ZorviDngExif::*urational;
  ZorviDngSrational ZorviDngExif::*srational;
  ZorviDngUrational (ZorviDngExif::*triple)[3];
};

// The kind passed here must be kU32, kByte or kPacked, the ones for which store uses the u32
// pointer.
constexpr Field integer(uint16_t tag, uint32_t ZorviDngExif::*m, Kind k = Kind::kU32) {
  return {tag, k, m, nullptr, nullptr, nullptr, nullptr};
}
// The kind passed here must be kString or kEncoded, the ones for which store uses the text
// pointer.
constexpr Field text(uint16_t tag, std::string ZorviDngExif::*m, Kind k = Kind::kString) {
  return {tag, k, nullptr, m, nullptr, nullptr, nullptr};
}
constexpr Field urational(uint16_t tag, ZorviDngUrational ZorviDngExif::*m) {
  return {tag, Kind::kRational, nullptr, nullptr, m, nullptr, nullptr};
}
constexpr Field srational(uint16_t tag, ZorviDngSrational ZorviDngExif::*m) {
  return {tag, Kind::kSRational, nullptr, nullptr, nullptr, m, nullptr};
}
constexpr Field triple(uint16_t tag, ZorviDngUrational (ZorviDngExif::*m)[3]) {
  return {tag, Kind::kRational3, nullptr, nullptr, nullptr, nullptr, m};
}

using E = ZorviDngExif;

// IFD0 tags stored as they are (the date, copyright and lens tags are
// handled on their own).
const Field kIfd0Fields[] = {
    text(270, &E::ImageDescription), text(271, &E::Make),       text(272, &E::Model),
    text(305, &E::Software),         text(315, &E::Artist),     text(33405, &E::CameraSerialNumber),
    integer(37398, &E::TIFF_EP_StandardID, Kind::kPacked),     text(50735, &E::CameraSerialNumber),
};

// These tags write the same members as 41486, 41487, 41488 and 41495 in kExifFields, so when a
// directory set holds both forms, the one parsed last stays.
const Field kMainFields[] = {
    urational(37390, &E::FocalPlaneXResolution),
    urational(37391, &E::FocalPlaneYResolution),
    integer(37392, &E::FocalPlaneResolutionUnit),
    integer(37399, &E::SensingMethod),
};

// Rows here are stored without a type test: numbers are converted from whatever type the tag
// declares. ExposureIndex can be filled by either 37397 or 41493.
const Field kExifFields[] = {
    integer(34850, &E::ExposureProgram),
    integer(34859, &E::SelfTimerMode),
    integer(34865, &E::StandardOutputSensitivity),
    integer(34866, &E::RecommendedExposureIndex),
    integer(34867, &E::ISOSpeed),
    integer(34868, &E::ISOSpeedLatitudeyyy),
    integer(34869, &E::ISOSpeedLatitudezzz),
    integer(36864, &E::ExifVersion, Kind::kPacked),
    integer(37121, &E::ComponentsConfiguration, Kind::kPacked),
    urational(37122, &E::CompresssedBitsPerPixel),
    srational(37379, &E::BrightnessValue),
    srational(37380, &E::ExposureBiasValue),
    urational(37381, &E::MaxApertureValue),
    integer(37383, &E::MeteringMode),
    integer(37384, &E::LightSource),
    integer(37385, &E::Flash),
    integer(37393, &E::ImageNumber),
    urational(37397, &E::ExposureIndex),
    text(37510, &E::UserComment, Kind::kEncoded),
    integer(40960, &E::FlashPixVersion, Kind::kPacked),
    integer(40961, &E::ColorSpace),
    integer(40962, &E::PixelXDimension),
    integer(40963, &E::PixelYDimension),
    urational(41486, &E::FocalPlaneXResolution),
    urational(41487, &E::FocalPlaneYResolution),
    integer(41488, &E::FocalPlaneResolutionUnit),
    urational(41493, &E::ExposureIndex),
    integer(41495, &E::SensingMethod),
    integer(41728, &E::FileSource, Kind::kByte),
    integer(41729, &E::SceneType, Kind::kByte),
    integer(41985, &E::CustomRendered),
    integer(41986, &E::ExposureMode),
    integer(41987, &E::WhiteBalance),
    urational(41988, &E::DigitalZoomRatio),
    integer(41989, &E::FocalLengthIn35mmFilm),
    integer(41990, &E::SceneCaptureType),
    integer(41991, &E::GainControl),
    integer(41992, &E::Contrast),
    integer(41993, &E::Saturation),
    integer(41994, &E::Sharpness),
    integer(41996, &E::SubjectDistanceRange),
    text(42032, &E::OwnerName),
    text(42033, &E::CameraSerialNumber),
    text(42035, &E::LensMake),
    text(42037, &E::LensSerialNumber),
    urational(42240, &E::Gamma),
};

// GPS tags: here the text, rational and triple types are enforced.
const Field kGpsFields[] = {
    integer(0, &E::GPSVersionID, Kind::kPacked),
    text(1, &E::GPSLatitudeRef),
    triple(2, &E::GPSLatitude),
    text(3, &E::GPSLongitudeRef),
    triple(4, &E::GPSLongitude),
    integer(5, &E::GPSAltitudeRef),
    urational(6, &E::GPSAltitude),
    triple(7, &E::GPSTimeStamp),
    text(8, &E::GPSSatellites),
    text(9, &E::GPSStatus),
    text(10, &E::GPSMeasureMode),
    urational(11, &E::GPSDOP),
    text(12, &E::GPSSpeedRef),
    urational(13, &E::GPSSpeed),
    text(14, &E::GPSTrackRef),
    urational(15, &E::GPSTrack),
    text(16, &E::GPSImgDirectionRef),
    urational(17, &E::GPSImgDirection),
    text(18, &E::GPSMapDatum),
    text(19, &E::GPSDestLatitudeRef),
    triple(20, &E::GPSDestLatitude),
    text(21, &E::GPSDestLongitudeRef),
    triple(22, &E::GPSDestLongitude),
    text(23, &E::GPSDestBearingRef),
    urational(24, &E::GPSDestBearing),
    text(25, &E::GPSDestDistanceRef),
    urational(26, &E::GPSDestDistance),
    text(27, &E::GPSProcessingMethod, Kind::kEncoded),
    text(28, &E::GPSAreaInformation, Kind::kEncoded),
    text(29, &E::GPSDateStamp),
    integer(30, &E::GPSDifferential),
    urational(31, &E::GPSHPositioningError),
};

const Field kInteroperabilityFields[] = {
    text(1, &E::InteroperabilityIndex),
    integer(2, &E::InteroperabilityVersion, Kind::kPacked),
    text(4096, &E::RelatedImageFileFormat),
    integer(4097, &E::RelatedImageWidth),
    integer(4098, &E::RelatedImageLength),
};

// Taking the array by reference lets N be deduced, so a table can grow without a separate count.
// The scan is linear and would return the first of two rows with the same tag.
template <size_t N>
const Field* find(const Field (&fields)[N], uint32_t tag) {
  for (const Field& f : fields) {
    if (f.tag == tag) return &f;
  }
  return nullptr;
}

// The type tests of the GPS table.
bool gps_type_accepted(const Field& f, uint32_t parent, uint32_t type, uint32_t count) {
  switch (f.kind) {
    case Kind::kString: return CheckTagType(parent, f.tag, type, kTagTypeAscii);
    case Kind::kEncoded: return CheckTagType(parent, f.tag, type, kTagTypeUndefined);
    case Kind::kRational: return CheckTagType(parent, f.tag, type, kTagTypeRational);
    // store reads three values whatever the tag's count is, so the count has to be tested here,
    // before anything is read.
    case Kind::kRational3:
      return CheckTagType(parent, f.tag, type, kTagTypeRational, kTagTypeSRational) &&
             CheckTagCount(parent, f.tag, count, 3);
    // Integer and packed rows pass with any declared type.
    default: return true;
  }
}

// Reads from the current stream position, which must already be at the value; the three reads of a
// triple follow one another from there. The byte and packed kinds ignore the declared type.
void store(ZorviDngExif& e, const Field& f, ZorviDngStream& s, uint32_t parent, uint32_t type,
           uint32_t count) {
  switch (f.kind) {
    case Kind::kU32: e.*f.u32 = s.getTagValue_ZMUINT32(type); break;
    case Kind::kByte: e.*f.u32 = s.get_ZMUINT8(); break;
    case Kind::kPacked: e.*f.u32 = read_packed_bytes(s); break;
    case Kind::kString: ParseStringTag(s, parent, f.tag, count, e.*f.text); break;
    case Kind::kEncoded: ParseEncodedStringTag(s, parent, f.tag, count, e.*f.text); break;
    case Kind::kRational: e.*f.urational = s.getTagValue_urational(type); break;
    case Kind::kSRational: e.*f.srational = s.getTagValue_srational(type); break;
    case Kind::kRational3:
      for (ZorviDngUrational& r : e.*f.triple) r = s.getTagValue_urational(type);
      break;
  }
}

// Returns false, with the stream and the Exif data untouched, when the table has no row for the
// tag, so that parseTag can offer it to the next table.
template <size_t N>
bool store_plain(ZorviDngExif& e, const Field (&fields)[N], ZorviDngStream& s, uint32_t parent,
                 uint32_t tag, uint32_t type, uint32_t count) {
  const Field* f = find(fields, tag);
  if (f == nullptr) return false;
  store(e, *f, s, parent, type, count);
  return true;
}

// The 70 standard shutter speeds, longest first.
const double kStandardTimes[] = {
    30.0, 25.0, 20.0, 15.0, 13.0, 10.0, 8.0, 6.0, 5.0, 4.0, 3.2, 3.0, 2.5, 2.0, 1.6, 1.5, 1.3, 1.0,
    0.8, 0.7, 0.6, 0.5, 0.4, 0.3,
    1.0 / 4, 1.0 / 5, 1.0 / 6, 1.0 / 8, 1.0 / 10, 1.0 / 13, 1.0 / 15, 1.0 / 20, 1.0 / 25, 1.0 / 30,
    1.0 / 40, 1.0 / 45, 1.0 / 50, 1.0 / 60, 1.0 / 80, 1.0 / 90, 1.0 / 100, 1.0 / 125, 1.0 / 160,
    1.0 / 180, 1.0 / 200, 1.0 / 250, 1.0 / 320, 1.0 / 350, 1.0 / 400, 1.0 / 500, 1.0 / 640,
    1.0 / 750, 1.0 / 800, 1.0 / 1000, 1.0 / 1250, 1.0 / 1500, 1.0 / 1600, 1.0 / 2000, 1.0 / 2500,
    1.0 / 3000, 1.0 / 3200, 1.0 / 4000, 1.0 / 5000, 1.0 / 6000, 1.0 / 6400, 1.0 / 8000,
    1.0 / 10000, 1.0 / 12000, 1.0 / 12800, 1.0 / 16000,
};

// The first standard time that s lies within 2% of; 0 when none.
double match_standard_time(double s) {
  // Neighbouring entries differ by more than 6%, so the 2% bands do not overlap and at most one
  // entry can match. A new entry closer than about 4% to another would make the order of the table
  // matter.
  for (double v : kStandardTimes) {
    if (0.98 * v <= s && s <= 1.02 * v) return v;
  }
  return 0.0;
}

// Accepts both letter cases; -1 lets parseImageUniqueID reject the whole string at the first other
// character.
int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Whether a rational is absent, or present with the value 0 (the unsigned
// form of "value <= 0").
bool present_and_not_positive(const ZorviDngUrational& r) { return r.d != 0 && r.n == 0; }

// Six passes because the callers encode with a denominator of 1000000, which is 10 to the sixth
// power.
void reduce_by_ten_six_times(ZorviDngSrational& r) {
  for (int i = 0; i < 6; ++i) r.reduceByFactor(10);
}
void reduce_by_ten_six_times(ZorviDngUrational& r) {
  for (int i = 0; i < 6; ++i) r.reduceByFactor(10);
}

}  // namespace

// Filling with 0xFF keeps cells that no pattern has written apart from colour code 0, which is a
// real value.
ZorviDngExif::ZorviDngExif() { std::memset(CFAPattern, 0xFF, sizeof CFAPattern); }

bool ZorviDngExif::parseTag(ZorviDngStream& s, ZorviDngShared& shared, uint32_t parentCode,
                            bool isMainIFD, uint32_t tagCode, uint32_t tagType, uint32_t tagCount,
                            uint64_t tagOffset) {
  // Each table starts from the value, whatever a refusing table read.
  auto at_value = [&]() -> ZorviDngStream& {
    s.mPosition = tagOffset;
    return s;
  };
  // IFD0 may carry tags of all three groups. The || chain stops at the first parser that consumes
  // the tag, so parse_ifd0 has precedence, and isMainIFD plays no part here.
  if (parentCode == kParentIfd0) {
    return parse_ifd0(at_value(), shared, parentCode, tagCode, tagType, tagCount) ||
           parse_ifd0_main(at_value(), shared, parentCode, tagCode, tagType, tagCount) ||
           parse_ifd0_exif(at_value(), shared, parentCode, tagCode, tagType, tagCount);
  }
  // A main image directory other than IFD0 gets the main table first; a tag refused there still
  // goes on to the parser of its own parent code.
  if (isMainIFD && parse_ifd0_main(at_value(), shared, parentCode, tagCode, tagType, tagCount)) {
    return true;
  }
  switch (parentCode) {
    case kParentInteroperabilityIfd:
      return parse_interoperability(at_value(), shared, parentCode, tagCode, tagType, tagCount,
                                    tagOffset);
    case kParentGpsIfd: return parse_gps(at_value(), shared, parentCode, tagCode, tagType, tagCount);
    case kParentExifIfd:
      return parse_ifd0_exif(at_value(), shared, parentCode, tagCode, tagType, tagCount);
    default: return false;
  }
}

bool ZorviDngExif::parse_ifd0(ZorviDngStream& s, ZorviDngShared&, uint32_t parentCode,
                              uint32_t tagCode, uint32_t tagType, uint32_t tagCount) {
  switch (tagCode) {
    case 306: return parseDate(s, parentCode, tagCode, tagType, tagCount, DateTime, DateTimeStorageInfo);
    // One tag fills two members here, which a table row with its single text pointer cannot
    // express.
    case 33432: ParseDualStringTag(s, parentCode, tagCode, tagCount, Copyright, Copyright2); return true;
    case 50736: return parseLensInfo(s, parentCode, tagCode, tagType, tagCount);
    default: return store_plain(*this, kIfd0Fields, s, parentCode, tagCode, tagType, tagCount);
  }
}

bool ZorviDngExif::parse_ifd0_main(ZorviDngStream& s, ZorviDngShared&, uint32_t parentCode,
                                   uint32_t tagCode, uint32_t tagType, uint32_t tagCount) {
  return store_plain(*this, kMainFields, s, parentCode, tagCode, tagType, tagCount);
}

bool ZorviDngExif::parse_ifd0_exif(ZorviDngStream& s, ZorviDngShared&, uint32_t parentCode,
                                   uint32_t tagCode, uint32_t tagType, uint32_t tagCount) {
  switch (tagCode) {
    case 33423:
      // The declared type decides which of the two battery members is filled; the other keeps its
      // value.
      if (tagType == kTagTypeAscii) {
        ParseStringTag(s, parentCode, tagCode, tagCount, BatteryLevelA);
      } else {
        BatteryLevelR = s.getTagValue_urational(tagType);
      }
      return true;
    case 33434: setExposureTime(s.getTagValue_ZMDOUBLE(tagType), true); return true;
    case 33437: {
      // Zero, negative and NaN values all become 0, which setFNumber rejects after clearing both
      // FNumber and ApertureValue.
      const double f = s.getTagValue_ZMDOUBLE(tagType);
      setFNumber(f > 0.0 ? f : 0.0);
      return true;
    }
    case 34855: {
      // At most three ratings are kept, however many the tag declares; with fewer, the remaining
      // elements stay as they were.
      const uint32_t n = tagCount < 3 ? tagCount : 3;
      for (uint32_t i = 0; i < n; ++i) ISOSpeedRatings[i] = s.getTagValue_ZMUINT32(tagType);
      return true;
    }
    case 34858: {
      // Hours from UTC, stored in minutes: the first for the original date,
      // a second for the file's date.
      DateTimeOriginal.timeZone = saturate_i32(s.getTagValue_ZMINT32(tagType) * 60.0);
      // Multiplying by 60.0 makes the product a double, so a large hour count cannot overflow
      // before saturate_i32 limits it. An offset of 2 hours is stored as 120.
      if (tagCount >= 2) DateTime.timeZone = saturate_i32(s.getTagValue_ZMINT32(tagType) * 60.0);
      return true;
    }
    // Read as 16 bits regardless of the declared type.
    case 34864: SensitivityType = s.get_ZMUINT16(); return true;
    case 36867:
      return parseDate(s, parentCode, tagCode, tagType, tagCount, DateTimeOriginal,
                       DateTimeOriginalStorageInfo);
    case 36868:
      return parseDate(s, parentCode, tagCode, tagType, tagCount, DateTimeDigitized,
                       DateTimeDigitizedStorageInfo);
    // The APEX forms count only while the direct value is missing; the tag
    // is consumed either way.
    case 37377:
      // A denominator of 0 means the exposure time is not set. If tag 33434 comes later,
      // setExposureTime replaces what was derived here.
      if (ExposureTime.d == 0) setShutterSpeedValue(s.getTagValue_ZMDOUBLE(tagType));
      return true;
    case 37378:
      if (FNumber.d == 0) setApertureValue(s.getTagValue_ZMDOUBLE(tagType));
      return true;
    case 37382:
      SubjectDistance = s.getTagValue_urational(tagType);
      ApproxFocusDistance = SubjectDistance;
      return true;
    case 37386:
      FocalLength = s.getTagValue_urational(tagType);
      // A zero or negative length counts as unknown and is stored as 0/0, the form used here for a
      // missing rational.
      if (FocalLength.getReal64() <= 0.0) FocalLength = ZorviDngUrational(0, 0);
      return true;
    case 37396:
    case 41492: return parseSubjectArea(s, parentCode, tagCode, tagType, tagCount);
    // The fractions live beside the dates in the same structures. parseDate replaces just dateOnly
    // and dateTime there, so a date and its fraction can arrive in either order.
    case 37520: ParseStringTag(s, parentCode, tagCode, tagCount, DateTime.subseconds); return true;
    case 37521: ParseStringTag(s, parentCode, tagCode, tagCount, DateTimeOriginal.subseconds); return true;
    case 37522: ParseStringTag(s, parentCode, tagCode, tagCount, DateTimeDigitized.subseconds); return true;
    case 41730: return parseCFAPattern(s, tagCount);
    case 42016: return parseImageUniqueID(s, parentCode, tagCode, tagType, tagCount);
    case 42034: return parseLensInfo(s, parentCode, tagCode, tagType, tagCount);
    case 42036:
      ParseStringTag(s, parentCode, tagCode, tagCount, LensName);
      // Reading an empty name also clears the flag, so it follows the latest lens name tag.
      LensNameWasReadFromExif = !LensName.empty();
      return true;
    default: return store_plain(*this, kExifFields, s, parentCode, tagCode, tagType, tagCount);
  }
}

bool ZorviDngExif::parse_gps(ZorviDngStream& s, ZorviDngShared&, uint32_t parentCode,
                             uint32_t tagCode, uint32_t tagType, uint32_t tagCount) {
  const Field* f = find(kGpsFields, tagCode);
  // The type is tested before store runs, so a GPS tag of the wrong type leaves its member
  // unchanged and is reported as not consumed.
  if (f == nullptr || !gps_type_accepted(*f, parentCode, tagType, tagCount)) return false;
  store(*this, *f, s, parentCode, tagType, tagCount);
  return true;
}

bool ZorviDngExif::parse_interoperability(ZorviDngStream& s, ZorviDngShared&, uint32_t parentCode,
                                          uint32_t tagCode, uint32_t tagType, uint32_t tagCount,
                                          uint64_t) {
  return store_plain(*this, kInteroperabilityFields, s, parentCode, tagCode, tagType, tagCount);
}

bool ZorviDngExif::parseDate(ZorviDngStream& s, uint32_t parentCode, uint32_t tagCode,
                             uint32_t tagType, uint32_t tagCount, ZorviDngDateTimeInfo& info,
                             ZorviDngDateTimeStorageInfo& storage) {
  // The offset must be taken before parsing, because reading the text moves the stream and
  // storage.offset has to name where the date begins. Parsing goes into a local, so a failure
  // changes neither info nor storage.
  const uint64_t at = s.getPositionInOriginalFile();
  ZorviDngDateTime dt;
  if (!ParseDateTimeTag(s, parentCode, tagCode, tagType, tagCount, dt)) return false;
  info.dateOnly = false;
  info.dateTime = dt;
  storage.offset = at;
  storage.format = kDngDateTimeFormatExif;
  return true;
}

bool ZorviDngExif::parseSubjectArea(ZorviDngStream& s, uint32_t parentCode, uint32_t tagCode,
                                    uint32_t tagType, uint32_t tagCount) {
  // The upper limit of 4 also bounds the writes to SubjectArea in the loop below.
  if (!CheckTagCount(parentCode, tagCode, tagCount, 2, 4)) return false;
  SubjectAreaCount = tagCount;
  for (uint32_t i = 0; i < tagCount; ++i) SubjectArea[i] = s.getTagValue_ZMUINT32(tagType);
  return true;
}

bool ZorviDngExif::parseLensInfo(ZorviDngStream& s, uint32_t parentCode, uint32_t tagCode,
                                 uint32_t tagType, uint32_t tagCount) {
  if (!CheckTagCount(parentCode, tagCode, tagCount, 4)) return false;
  for (ZorviDngUrational& r : LensInfo) r = s.getTagValue_urational(tagType);
  // An entry such as 0/1 is present but says nothing about the lens, so it becomes 0/0, the same
  // as a missing one.
  for (ZorviDngUrational& r : LensInfo) {
    if (present_and_not_positive(r)) r = ZorviDngUrational(0, 0);
  }
  return true;
}

bool ZorviDngExif::parseCFAPattern(ZorviDngStream& s, uint32_t tagCount) {
  // Two 16-bit sizes take four bytes, so a pattern with at least one cell needs five.
  if (tagCount < 5) return false;
  const uint32_t cols = s.get_ZMUINT16();
  const uint32_t rows = s.get_ZMUINT16();
  // Limiting both sizes to 8 bounds the writes to CFAPattern, and the count must match exactly: a
  // 2 by 2 pattern needs 4 + 4 = 8 bytes. Members are assigned after this test, so a refused tag
  // changes nothing.
  if (cols < 1 || cols > 8 || rows < 1 || rows > 8 || tagCount != 4 + cols * rows) return false;
  CFARepeatPatternRows = rows;
  CFARepeatPatternCols = cols;
  // The column is the outer loop, so bytes fill one column after another. With 2 columns and 2
  // rows they go to [0][0], [1][0], [0][1] and [1][1].
  for (uint32_t j = 0; j < cols; ++j)
    for (uint32_t k = 0; k < rows; ++k) CFAPattern[k][j] = s.get_ZMUINT8();
  return true;
}

// Decodes a 16-byte identifier written as 32 hexadecimal digits; the count of 33 includes the
// terminating zero. The digest is built in a local, so a bad digit halfway through leaves
// ImageUniqueID unchanged.
bool ZorviDngExif::parseImageUniqueID(ZorviDngStream& s, uint32_t parentCode, uint32_t tagCode,
                                      uint32_t tagType, uint32_t tagCount) {
  if (!CheckTagType(parentCode, tagCode, tagType, kTagTypeAscii) ||
      !CheckTagCount(parentCode, tagCode, tagCount, 33)) {
    return false;
  }
  std::string id;
  ParseStringTag(s, parentCode, tagCode, tagCount, id);
  // The declared count does not settle the length of the parsed text, and the loop below indexes
  // up to id[31].
  if (id.size() != 32) return false;
  ZorviDngFingerPrint digest;
  for (size_t i = 0; i < 16; ++i) {
    const int hi = hex_digit(id[2 * i]), lo = hex_digit(id[2 * i + 1]);
    if (hi < 0 || lo < 0) return false;
    // Two digits make one byte, the first in the high half: "3f" gives 3 * 16 + 15 = 63.
    digest.data[i] = static_cast<uint8_t>(hi << 4 | lo);
  }
  ImageUniqueID = digest;
  return true;
}

// Needs the complete set of tags, since each step tests whether some other value is still missing.
// Running it early could fill a gap that a later tag would have filled itself.
void ZorviDngExif::postParse(ZorviDngShared&) {
  if (!DateTime.isValid() && DateTimeOriginal.isValid()) DateTime = DateTimeOriginal;

  uint32_t& iso = ISOSpeedRatings[0];
  // 65535 is the largest 16-bit value and is treated like a missing rating, so a wider sensitivity
  // tag may replace it. SensitivityType says which of the three values apply, tried in the order
  // recommended index, standard output, ISO speed. With type 5, a standard output of 0 and an ISO
  // speed of 102400, the rating becomes 102400.
  if ((iso == 0 || iso == 65535) && SensitivityType < 8) {
    const uint32_t t = SensitivityType;
    if (RecommendedExposureIndex != 0 && (t == 2 || t == 4 || t == 6 || t == 7)) {
      iso = RecommendedExposureIndex;
    } else if (StandardOutputSensitivity != 0 && (t == 1 || t == 4 || t == 5 || t == 7)) {
      iso = StandardOutputSensitivity;
    } else if (ISOSpeed != 0 && (t == 3 || t == 5 || t == 6 || t == 7)) {
      iso = ISOSpeed;
    }
  }
  // This last resort applies to a rating of 0 alone; a 65535 that found no replacement above is
  // kept.
  if (ExposureIndex.d != 0 && iso == 0) iso = saturate_u32(ExposureIndex.getReal64() + 0.5);

  // The reference qualifies the altitude and means nothing without one.
  if (GPSAltitude.d == 0) GPSAltitudeRef = kExifUnknown;
  // A version number alone does not count as GPS data. Position, time, altitude and date are what
  // is looked at; a lone image direction, for example, does not keep the version.
  if (GPSLatitude[0].d == 0 && GPSLongitude[0].d == 0 && GPSTimeStamp[0].d == 0 &&
      GPSAltitude.d == 0 && GPSDateStamp.empty()) {
    GPSVersionID = 0;
  }
}

// Rounds a measured time in seconds to the value a camera would display: first a standard time
// within 2%, then a second try after scaling, then a round number suited to the size. Zero,
// negative and NaN input gives 0.
double ZorviDngExif::getSnapExposureTime(double t) {
  if (!(t > 0.0)) return 0.0;
  double v = match_standard_time(t);
  if (v != 0.0) return v;
  if (t < 0.1) {
    // Exact powers of two miss the 2% band of their nominal speeds, and the scaling brings them
    // in. 1/64 times 1.0667 is 1/60, and 1/128 times 1.024 is 1/125.
    v = match_standard_time(t * (t >= 0.01 ? 1.0666666666666667 : 1.024));
    if (v != 0.0) return v;
  }
  if (t >= 10.0) return std::floor(t + 0.5);
  // From half a second up to 10 seconds the result is in tenths: 2.26 gives floor(23.1) = 23, so
  // 2.3.
  if (t >= 0.5) return std::floor(t * 10.0 + 0.5) * 0.1;
  // Shorter times become base / n with a whole n, and a smaller base makes the denominator
  // rounder: 0.2 / n equals 1 / (5n). For 1/112 the base is 0.2, n is floor(22.9) = 22 and the
  // result is 1/110. In each band base / t is above 2, so n cannot be 0.
  const double base = t >= 0.05          ? 1.0
                      : t >= 1.0 / 130   ? 0.2
                      : t >= 1.0 / 750   ? 0.1
                      : t >= 1.0 / 1300  ? 0.02
                      : t >= 1.0 / 15000 ? 0.01
                                         : 0.001;
  return base / std::floor(base / t + 0.5);
}

// Sets ExposureTime and its APEX form together. Both are cleared first, so a time outside the
// accepted range leaves both as 0/0 instead of keeping an older pair.
void ZorviDngExif::setExposureTime(double t, bool snap) {
  ExposureTime = ZorviDngUrational(0, 0);
  ShutterSpeedValue = ZorviDngSrational(0, 0);
  if (snap) t = getSnapExposureTime(t);
  // NaN fails both tests and stops here too.
  if (!(t >= 1.0 / 32768.0 && t <= 32768.0)) return;
  if (t >= 100.0) {
    ExposureTime.setReal64(t, 1);
  } else if (t >= 1.0) {
    ExposureTime.setReal64(t, 10);
    ExposureTime.reduceByFactor(10);
  } else if (t <= 0.1) {
    // Short times take the 1/n form: 0.008 gives 125.5 before truncation and is stored as 1/125.
    ExposureTime = ZorviDngUrational(1, saturate_u32(1.0 / t + 0.5));
  } else {
    ExposureTime.setReal64(t, 100);
    ExposureTime.reduceByFactor(10);
    for (uint32_t f = 2; f <= 9; ++f) {
      // Hundredths cannot hold a third exactly, so a time within 1% of 1/f takes that fraction:
      // 0.3333 is stored as 1/3 and 0.25 as 1/4, while 0.3 matches no fraction and keeps its
      // decimal form.
      const double ratio = (1.0 / f) / t;
      if (ratio >= 0.99 && ratio <= 1.01) {
        ExposureTime = ZorviDngUrational(1, f);
        break;
      }
    }
  }
  // Derived from the stored rational, not from t, so that the two members agree after rounding. A
  // time of 1/125 gives about 6.965784.
  ShutterSpeedValue.setReal64(-std::log2(ExposureTime.getReal64()), 1000000);
  reduce_by_ten_six_times(ShutterSpeedValue);
}

// An APEX value v stands for 2 to the power -v seconds. For 7 that is 1/128, which the snapping
// turns into 1/125. An exposure time already set is left alone.
void ZorviDngExif::setShutterSpeedValue(double apex) {
  if (ExposureTime.d == 0) setExposureTime(std::pow(2.0, -apex), true);
}

// Precision falls as the number grows: whole numbers above 10, tenths from 1 to 10, hundredths
// below 1. So 2.8 is encoded as 28/10, and 4.0 starts as 40/10 and reduces to 4/1.
ZorviDngUrational ZorviDngExif::encodeFNumber(double f) {
  ZorviDngUrational r;
  if (f > 10.0) {
    r.setReal64(f, 1);
  } else if (f >= 1.0) {
    r.setReal64(f, 10);
    r.reduceByFactor(10);
  } else {
    r.setReal64(f, 100);
    r.reduceByFactor(10);
    r.reduceByFactor(10);
  }
  return r;
}

// Clears FNumber and ApertureValue before the range test, which NaN also fails, so a rejected
// value leaves both as 0/0.
void ZorviDngExif::setFNumber(double f) {
  FNumber = ZorviDngUrational(0, 0);
  ApertureValue = ZorviDngUrational(0, 0);
  if (!(f > 0.0 && f <= 32768.0)) return;
  FNumber = encodeFNumber(f);
  const double a = getFNumberToApertureValue(FNumber);
  // An F-number below 1 has a negative APEX value, which the unsigned ApertureValue cannot hold:
  // for 0.95 FNumber is set and ApertureValue stays 0/0.
  if (a >= 0.0 && a <= 99.99) {
    ApertureValue.setReal64(a, 1000000);
    reduce_by_ten_six_times(ApertureValue);
  }
}

void ZorviDngExif::setApertureValue(double apex) {
  // Fills a gap only; an F-number read earlier has priority over the APEX form.
  if (FNumber.d == 0) setFNumber(getApertureValueToFNumber(apex));
}

// The F-number is 2 to the power apex / 2, so an APEX value of 6 gives 8.
double ZorviDngExif::getApertureValueToFNumber(double apex) { return std::pow(2.0, apex * 0.5); }

// Inverse of getApertureValueToFNumber: 2 * log2(8) is 6. The argument must be above 0 for a
// finite result.
double ZorviDngExif::getFNumberToApertureValue(double f) { return 2.0 * std::log(f) / std::log(2.0); }

double ZorviDngExif::getFNumberToApertureValue(const ZorviDngUrational& f) {
  return getFNumberToApertureValue(f.getReal64());
}

}  // namespace zv::dng
