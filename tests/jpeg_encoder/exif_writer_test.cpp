// The Exif APP1 writer: the exact body of the smallest record, the value-area
// rules (inline texts still take value room, short undefined bytes do not),
// exiftool reading back every tag and the thumbnail of an encoded file, the
// same segment through every sink, and segments too long for their length
// field losing the thumbnail, then the segment, with the JPEG still whole.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <sstream>
#include <string>
#include <vector>

#include "jpeg/encoder/exif_writer.h"
#include "tests/common/command.h"
#include "tests/jpeg_encoder/encoder_test_util.h"
#include "tests/jpeg_encoder/entry_test_util.h"
#include "zorvi/kivoj_exif.h"
#include "zorvi/zorvikivo.h"
#include "zorvi/zorvikivo_exif_write.h"

namespace zv::test {
namespace {

constexpr std::time_t kEncodeTime = 1700000000;
std::time_t fixed_clock() { return kEncodeTime; }

// Holds DateTime at a known moment while a test runs.
struct FixedClock {
  // The clock is set for the lifetime of the object, so the destructor also withdraws it when an
  // ASSERT leaves the test early.
  FixedClock() { zv::jpegenc::set_exif_clock(fixed_clock); }
  ~FixedClock() { zv::jpegenc::set_exif_clock(nullptr); }
};

// The expected text goes through the local time zone, so the comparison does not depend on the
// zone of the machine running the test.
std::string local_date_time(std::time_t t) {
  std::tm tm{};
  localtime_r(&t, &tm);
  char text[32];
  std::strftime(text, sizeof text, "%Y:%m:%d %H:%M:%S", &tm);
  return text;
}

// Reads a little-endian value without a bounds check, so callers must keep the offset inside the
// body. The bytes 2A 00 give 42.
uint32_t le16(const Bytes& b, size_t at) { return b[at] | (b[at + 1] << 8); }
uint32_t le32(const Bytes& b, size_t at) { return le16(b, at) | (le16(b, at + 2) << 16); }

// The value field is the entry's last four bytes as one number. It holds the value itself when
// that fits in four bytes and otherwise an offset from the start of the body.
struct Entry {
  uint32_t tag = 0, type = 0, count = 0, value = 0;
  size_t at = 0;  // position of the entry in the body
};

// The entries of the IFD at `ifd` and its next-IFD offset.
std::vector<Entry> entries_of(const Bytes& body, size_t ifd, uint32_t* next = nullptr) {
  std::vector<Entry> out;
  const uint32_t n = le16(body, ifd);
  for (uint32_t k = 0; k < n; ++k) {
    // An IFD is a two-byte count, 12 bytes per entry and a four-byte link to the next IFD. For the
    // IFD at 8, entry 1 therefore starts at 8 + 2 + 12 = 22.
    const size_t e = ifd + 2 + 12 * k;
    out.push_back({le16(body, e), le16(body, e + 2), le32(body, e + 4), le32(body, e + 8), e});
  }
  if (next != nullptr) *next = le32(body, ifd + 2 + 12 * n);
  return out;
}

// Returns the first match as a pointer into the given vector, so the vector must outlive it, or
// null if the tag is absent.
const Entry* find(const std::vector<Entry>& es, uint32_t tag) {
  for (const Entry& e : es) {
    if (e.tag == tag) return &e;
  }
  return nullptr;
}

// Payload of the first Exif APP1 segment (after its length field), or empty.
Bytes exif_payload(const Bytes& jpeg) {
  for (const Segment& s : parse_jpeg(jpeg).segments) {
    // The length is tested before the six-byte comparison so that a short APP1 is not read past
    // its end. The returned payload keeps the six-byte identifier, and callers skip it to reach
    // the body, where offsets count from.
    if (s.marker == 0xE1 && s.payload.size() >= 6 && std::memcmp(s.payload.data(), "Exif\0\0", 6) == 0) {
      return s.payload;
    }
  }
  return {};
}

Bytes body_of(const ExifInfo& info) {
  // The writer is given no capacity, so the buffer is twice the 64 KiB range of a segment length.
  // It is then cut to the length the writer returns.
  Bytes body(65536 * 2);
  body.resize(__ivo_CreateExif(body.data(), &info));
  return body;
}

// The returned record points at the pixels in *src and at *info, so both must stay alive and in
// place until the encode is done.
JpegEncParam small_image(SourceImage* src, ExifInfo* info) {
  *src = make_source(2, 48, 32, 7);
  JpegEncParam p = src->param();
  p.exif_info = info;
  return p;
}

TEST(ExifWriter, OrientationAloneGivesTheSmallestSegment) {
  ExifInfo info{};
  info.orientation = 6;
  SourceImage src;
  const EncodeResult r = encode_memory(small_image(&src, &info), 90);
  ASSERT_TRUE(r.made);
  ASSERT_EQ(r.error, 0);
  const Bytes payload = exif_payload(r.jpeg);
  // The 62 bytes are the six-byte identifier and a 56-byte body: 8 for the header, 30 for IFD0
  // with two entries and 18 for the Exif IFD with one.
  ASSERT_EQ(payload.size(), 62u);  // length field 64, less its own two bytes
  const Bytes body(payload.begin() + 6, payload.end());
  ASSERT_EQ(body.size(), 56u);
  EXPECT_EQ(Bytes(body.begin(), body.begin() + 8), (Bytes{'I', 'I', 0x2A, 0, 8, 0, 0, 0}));
  // Starting from a non-zero value shows that the zero link checked below was really read from the
  // body.
  uint32_t next = 1;
  const std::vector<Entry> ifd0 = entries_of(body, 8, &next);
  ASSERT_EQ(ifd0.size(), 2u);
  EXPECT_EQ(next, 0u);
  EXPECT_EQ(ifd0[0].tag, 0x0112u);
  EXPECT_EQ(ifd0[0].type, 3u);
  EXPECT_EQ(ifd0[0].value, 6u);
  EXPECT_EQ(ifd0[1].tag, 0x8769u);
  // The Exif IFD follows IFD0 directly: 8 + 2 + 2 * 12 + 4 = 38.
  EXPECT_EQ(ifd0[1].value, 38u);
  const std::vector<Entry> exif = entries_of(body, 38, &next);
  ASSERT_EQ(exif.size(), 1u);
  // White balance is written even though the record never set it, which is why the smallest
  // segment still has an Exif IFD.
  EXPECT_EQ(exif[0].tag, 0xA403u);
  EXPECT_EQ(exif[0].value, 0u);
  EXPECT_EQ(next, 0u);

  StrictDecode strict = decode_strict(r.jpeg);
  EXPECT_TRUE(strict.ok) << strict.error;
  EXPECT_EQ(strict.warnings, 0);
  // Our reader finds the orientation in the segment.
  Bytes segment{0xFF, 0xE1, 0, 64};
  // The reader wants a whole segment, so the marker and the big-endian length are put back in
  // front: 62 payload bytes plus the length field's own two make 64.
  segment.insert(segment.end(), payload.begin(), payload.end());
  ExifInfo* read = KIVOJ_CreatExifInfoUseExifBuffer(segment.data(), static_cast<int32_t>(segment.size()));
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(read->orientation, 6u);
  KIVOJ_DestroyExifInfo(read);
}

// Where the value area puts things: an inline ASCII text still takes its
// room, short UNDEFINED bytes do not, rationals take 8 bytes each.
TEST(ExifWriter, ValueAreaRules) {
  char make[] = "abc";
  ExifInfo plain{};
  plain.x_resolution[0] = 72;
  plain.x_resolution[1] = 1;
  ExifInfo with_make = plain;
  with_make.make = make;
  for (const ExifInfo* info : {&plain, &with_make}) {
    const Bytes body = body_of(*info);
    const std::vector<Entry> ifd0 = entries_of(body, 8);
    // Values start after the eight-byte header, the entry count, the entries and the next-IFD
    // link.
    const size_t value_area = 8 + 2 + 12 * ifd0.size() + 4;
    const Entry* x = find(ifd0, 0x011A);
    ASSERT_NE(x, nullptr);
    // "abc" with its terminator reserves four bytes ahead of the resolution, although the same
    // four bytes also sit in the entry. Both copies are checked below.
    EXPECT_EQ(x->value, value_area + (info->make != nullptr ? 4 : 0));
    EXPECT_EQ(le32(body, x->value), 72u);
    if (info->make != nullptr) {
      const Entry* m = find(ifd0, 0x010F);
      ASSERT_NE(m, nullptr);
      EXPECT_EQ(m->count, 4u);
      EXPECT_EQ(std::memcmp(&body[m->at + 8], "abc", 4), 0);
      EXPECT_EQ(std::memcmp(&body[value_area], "abc", 4), 0);
    }
  }

  ExifGpsInfo gps{};
  gps.altitude_ref = 2;  // not a reference: left out
  std::strcpy(gps.latitude_ref, "N");
  const uint32_t latitude[6] = {52, 1, 30, 1, 15, 1};
  std::memcpy(gps.latitude, latitude, sizeof latitude);
  uint8_t method[] = "abc";
  ExifInfo located{};
  located.gps = &gps;
  const Bytes without_method = body_of(located);
  gps.processing_method = method;
  const Bytes body = body_of(located);
  // The method's entry adds 12 bytes and nothing to the value area.
  EXPECT_EQ(body.size(), without_method.size() + 12);
  const std::vector<Entry> ifd0 = entries_of(body, 8);
  const size_t gps_ifd = find(ifd0, 0x8825)->value;
  const std::vector<Entry> g = entries_of(body, gps_ifd);
  ASSERT_EQ(g.size(), 3u);
  const size_t value_area = gps_ifd + 2 + 12 * 3 + 4;
  EXPECT_EQ(g[0].tag, 1u);
  EXPECT_EQ(g[0].count, 2u);
  EXPECT_EQ(body[g[0].at + 8], 'N');
  EXPECT_EQ(g[1].tag, 2u);
  EXPECT_EQ(g[1].count, 3u);
  // The reference "N" occupies two bytes with its terminator, which pushes the latitude to offset
  // 2 of the value area. Its three rationals then take 24 bytes and end the body.
  EXPECT_EQ(g[1].value, value_area + 2);
  EXPECT_EQ(g[2].tag, 0x1Bu);
  EXPECT_EQ(g[2].type, 7u);
  EXPECT_EQ(g[2].count, 4u);
  EXPECT_EQ(std::memcmp(&body[g[2].at + 8], "abc", 4), 0);
  EXPECT_EQ(body.size(), value_area + 2 + 24);
}

// The exported entry writers follow the same rules one entry at a time.
TEST(ExifWriter, EntryWritersPlaceValuesByTheirRules) {
  uint8_t body[256] = {};
  // Entries grow from offset 10 and values from 150. Nine entries end at 10 + 108 = 118, so the
  // two areas cannot overlap. Each writer returns the position of the next entry, and those that
  // may need value room advance vo.
  uint32_t vo = 150;
  uint8_t* e = body + 10;
  e = __ivo_WriteASCIITag(body, e, &vo, 0x010F, "abc");
  EXPECT_EQ(vo, 154u);
  e = __ivo_WriteASCIITag(body, e, &vo, 0x0110, "longer");
  EXPECT_EQ(vo, 161u);
  // A null text still produces an entry, with count 0, but takes no value room, so the next value
  // starts at 161.
  e = __ivo_WriteASCIITag(body, e, &vo, 0x0131, nullptr);
  const uint8_t five[5] = {1, 2, 3, 4, 5};
  e = __ivo_WriteBYTESTag(body, e, &vo, 0x0005, five, 5);
  EXPECT_EQ(vo, 166u);
  e = __ivo_WriteUNDEFINEDTag(body, e, &vo, 0x001B, five, 3);
  EXPECT_EQ(vo, 166u);
  const uint32_t triple[6] = {1, 2, 3, 4, 5, 6};
  // The count is in rationals, not in numbers: three pairs of four-byte values move vo by 24, from
  // 166 to 190.
  e = __ivo_WriteGPSInfoTag(body, e, &vo, 0x0002, triple, 3);
  EXPECT_EQ(vo, 190u);
  e = __ivo_WriteRATIONALTag(body, e, &vo, 0x011A, 300, 1);
  EXPECT_EQ(vo, 198u);
  e = __ivo_WriteSHORTTag(body, e, 0x0112, 8);
  e = __ivo_WriteLONGTag(body, e, 0x8769, 0x01020304);
  EXPECT_EQ(e, body + 10 + 9 * 12);

  const Bytes b(body, body + sizeof body);
  struct Want {
    uint32_t tag, type, count, value;
  };
  // Values of up to four bytes are expected inline and read as little-endian numbers, so "abc"
  // appears as 0x00636261. Longer ones are expected as the value of vo before their writer ran,
  // such as 154 for "longer".
  const Want want[] = {
      {0x010F, 2, 4, 0x00636261}, {0x0110, 2, 7, 154}, {0x0131, 2, 0, 0},
      {0x0005, 1, 5, 161},        {0x001B, 7, 3, 0x030201}, {0x0002, 5, 3, 166},
      {0x011A, 5, 1, 190},        {0x0112, 3, 1, 8},   {0x8769, 4, 1, 0x01020304},
  };
  for (size_t k = 0; k < 9; ++k) {
    SCOPED_TRACE(k);
    const size_t at = 10 + 12 * k;
    EXPECT_EQ(le16(b, at), want[k].tag);
    EXPECT_EQ(le16(b, at + 2), want[k].type);
    EXPECT_EQ(le32(b, at + 4), want[k].count);
    EXPECT_EQ(le32(b, at + 8), want[k].value);
  }
  // The values lie back to back without alignment padding: 4 + 7 + 5 bytes fill 150 to 165.
  EXPECT_EQ(Bytes(body + 150, body + 166),
            (Bytes{'a', 'b', 'c', 0, 'l', 'o', 'n', 'g', 'e', 'r', 0, 1, 2, 3, 4, 5}));
  EXPECT_EQ(le32(b, 166 + 20), 6u);
  EXPECT_EQ(le32(b, 190), 300u);
  // A null text counts as its terminator alone here, unlike in the ASCII entry writer, which gives
  // it a count of 0.
  EXPECT_EQ(__ivo_GetStringSize(nullptr), 1u);
  EXPECT_EQ(__ivo_GetStringSize("abc"), 4u);
  uint8_t copy[8];
  EXPECT_EQ(__ivo_WriteASCII_String(copy, "xyz"), 4u);
  EXPECT_EQ(std::memcmp(copy, "xyz", 4), 0);
}


// A record with many tags set that also owns everything its info points to. The pointers lead to
// members of this same object, so it must be used in place: a copy would still point into the
// original.
struct FullRecord {
  char make[16] = "Zorvi";
  char model[32] = "Test camera model";
  char date[21] = "2001:02:03 04:05:06";
  uint8_t method[8] = "GPS";
  ExifGpsInfo gps{};
  Bytes thumbnail;
  ExifInfo info{};

  FullRecord() {
    info.make = make;
    info.model = model;
    info.orientation = 3;
    info.x_resolution[0] = 300, info.x_resolution[1] = 1;
    info.y_resolution[0] = 300, info.y_resolution[1] = 1;
    info.resolution_unit = 2;
    info.date_time_original = date;
    info.ycbcr_positioning = 1;
    info.exposure_time[0] = 1, info.exposure_time[1] = 125;
    info.f_number[0] = 28, info.f_number[1] = 10;
    info.iso_speed = 400;
    info.flash = 16;
    info.focal_length[0] = 45, info.focal_length[1] = 10;
    info.white_balance = 1;
    std::strcpy(gps.latitude_ref, "S");
    // Degrees, minutes and seconds are numerator and denominator pairs. 33 degrees, 51 minutes and
    // 3036 / 100 seconds make 33 + 0.85 + 0.0084333, the decimal latitude exiftool is expected to
    // print.
    const uint32_t lat[6] = {33, 1, 51, 1, 3036, 100};
    std::memcpy(gps.latitude, lat, sizeof lat);
    std::strcpy(gps.longitude_ref, "E");
    const uint32_t lon[6] = {151, 1, 12, 1, 4020, 100};
    std::memcpy(gps.longitude, lon, sizeof lon);
    gps.altitude_ref = 1;
    gps.altitude[0] = 125, gps.altitude[1] = 10;
    const uint32_t stamp[6] = {13, 1, 45, 1, 30, 1};
    std::memcpy(gps.time_stamp, stamp, sizeof stamp);
    gps.processing_method = method;
    info.gps = &gps;

    SourceImage t = make_source(2, 16, 16, 11);
    // The JPEG is kept in a member because info stores only its address and length. It is a real
    // image, so that exiftool can extract it.
    thumbnail = encode_memory(t.param(), 75).jpeg;
    info.thumbnail.present = 1;
    info.thumbnail.width = 16;
    info.thumbnail.height = 16;
    info.thumbnail.compression = 6;
    info.thumbnail.x_resolution[0] = 72, info.thumbnail.x_resolution[1] = 1;
    info.thumbnail.y_resolution[0] = 72, info.thumbnail.y_resolution[1] = 1;
    info.thumbnail.jpeg_length = static_cast<uint32_t>(thumbnail.size());
    info.thumbnail.jpeg_bytes = thumbnail.data();
  }
};

TEST(ExifWriter, ExiftoolReadsEveryTagAndTheThumbnailBack) {
  ASSERT_GT(command_output("exiftool -ver 2>/dev/null").size(), 1u) << "exiftool is a test dependency";
  // The clock must be fixed before the encode, since ModifyDate is compared with the same moment.
  FixedClock clock;
  FullRecord rec;
  SourceImage src;
  JpegEncParam p = small_image(&src, &rec.info);
  TempDir dir;
  const std::string path = dir.path() + "/exif.jpg";
  ASSERT_EQ(ZORVIKIVO_EncodeJpegToFile(&p, path.c_str(), 90), 1);
  const Bytes jpeg = read_whole_file(path);
  StrictDecode strict = decode_strict(jpeg);
  EXPECT_TRUE(strict.ok) << strict.error;
  EXPECT_EQ(strict.warnings, 0);

  struct Tag {
    const char* name;
    std::string want;
  };
  const Tag tags[] = {
      {"IFD0:Make", "Zorvi"},
      {"IFD0:Model", "Test camera model"},
      {"IFD0:Orientation", "3"},
      {"IFD0:XResolution", "300"},
      {"IFD0:YResolution", "300"},
      {"IFD0:ResolutionUnit", "2"},
      {"IFD0:ModifyDate", local_date_time(kEncodeTime)},
      {"IFD0:YCbCrPositioning", "1"},
      {"ExifIFD:ExposureTime", "0.008"},
      {"ExifIFD:FNumber", "2.8"},
      {"ExifIFD:ISO", "400"},
      {"ExifIFD:Flash", "16"},
      {"ExifIFD:FocalLength", "4.5"},
      {"ExifIFD:WhiteBalance", "1"},
      {"GPS:GPSLatitudeRef", "S"},
      {"GPS:GPSLatitude", "33.8584333333333"},
      {"GPS:GPSLongitudeRef", "E"},
      {"GPS:GPSLongitude", "151.211166666667"},
      {"GPS:GPSAltitudeRef", "1"},
      {"GPS:GPSAltitude", "12.5"},
      {"GPS:GPSTimeStamp", "13:45:30"},
      {"GPS:GPSProcessingMethod", "GPS"},
      {"IFD1:ImageWidth", "16"},
      {"IFD1:ImageHeight", "16"},
      {"IFD1:Compression", "6"},
      {"IFD1:XResolution", "72"},
      {"IFD1:YResolution", "72"},
      {"IFD1:ThumbnailLength", std::to_string(rec.thumbnail.size())},
  };
  // exiftool prints raw numbers with -n and bare values with -s3. With -f it also prints a line
  // for a missing tag, without which each later value would be compared with the wrong name.
  std::string cmd = "exiftool -n -s3 -f";
  for (const Tag& t : tags) cmd += std::string(" -") + t.name;
  std::istringstream lines(command_output(cmd + " '" + path + "'"));
  for (const Tag& t : tags) {
    std::string got;
    std::getline(lines, got);
    EXPECT_EQ(got, t.want) << t.name;
  }
  // The thumbnail starts where the body ends (exiftool counts the offset
  // from the file's start).
  const Bytes payload = exif_payload(jpeg);
  // The payload is the six-byte identifier, the body and the thumbnail, so taking away the first
  // and last leaves the body's length.
  const size_t body_length = payload.size() - 6 - rec.thumbnail.size();
  size_t tiff_start = 0;
  for (size_t i = 0; i + 6 < jpeg.size(); ++i) {
    // Offsets inside the segment count from the byte after the identifier, so that position has to
    // be added to get an offset in the file.
    if (std::memcmp(&jpeg[i], "Exif\0\0", 6) == 0) {
      tiff_start = i + 6;
      break;
    }
  }
  EXPECT_EQ(command_output("exiftool -n -s3 -IFD1:ThumbnailOffset '" + path + "'"),
            std::to_string(tiff_start + body_length) + "\n");
  const std::string thumb = command_output("exiftool -b -ThumbnailImage '" + path + "'");
  // The extracted image is binary and may contain zero bytes, so it is converted by iterators and
  // not as a C string.
  EXPECT_EQ(Bytes(thumb.begin(), thumb.end()), rec.thumbnail);
}

// Appends each delivery to the Bytes behind context. Returning the full count reports the delivery
// as accepted.
int32_t collect(void* context, const uint8_t* bytes, uint32_t count) {
  auto* out = static_cast<Bytes*>(context);
  out->insert(out->end(), bytes, bytes + count);
  return static_cast<int32_t>(count);
}

// Memory, file and stream sinks give the same bytes, thumbnail included,
// also when the thumbnail is larger than a file's staging buffer.
TEST(ExifWriter, EverySinkWritesTheSameSegment) {
  FixedClock clock;
  FullRecord rec;
  // Noise is enough here because the bytes are only compared and never decoded. At 40000 bytes the
  // thumbnail still leaves the segment within its 16-bit length.
  const Bytes big = noise_bytes(40000, 3);
  // The cast gives both list elements the same type, since one address is of a const object and
  // the other is not.
  for (const Bytes* thumb : {static_cast<const Bytes*>(&rec.thumbnail), &big}) {
    SCOPED_TRACE(thumb->size());
    rec.info.thumbnail.jpeg_length = static_cast<uint32_t>(thumb->size());
    rec.info.thumbnail.jpeg_bytes = thumb->data();
    SourceImage src;
    JpegEncParam p = small_image(&src, &rec.info);
    const EncodeResult memory = encode_memory(p, 90);
    ASSERT_EQ(memory.error, 0);
    const EncodeResult file = encode_file(p, 90);
    int calls = 0;
    const EncodeResult stream = encode_stream(p, 90, &calls);
    EXPECT_EQ(first_byte_difference(file.jpeg, memory.jpeg), "");
    EXPECT_EQ(first_byte_difference(stream.jpeg, memory.jpeg), "");
    const Bytes payload = exif_payload(memory.jpeg);
    // This must hold before the last thumb->size() bytes are taken, or the iterator would step
    // before the payload's start.
    ASSERT_GT(payload.size(), thumb->size());
    EXPECT_EQ(Bytes(payload.end() - static_cast<long>(thumb->size()), payload.end()), *thumb);
    Bytes streamed;
    JpegEncParam q = p;
    ASSERT_EQ(ivo_enc_jpeg_to_stream(&q, collect, 90, &streamed), 1);
    EXPECT_EQ(first_byte_difference(streamed, memory.jpeg), "");
  }
}

// A segment its 16-bit length cannot describe first loses its thumbnail,
// then is left out; a thumbnail without bytes is left out. The JPEG stays
// whole, also in the smallest memory buffer.
TEST(ExifWriter, OversizedSegmentsLoseTheThumbnailThenTheSegment) {
  // The three sizes hit different limits. The length field counts itself and the identifier, so
  // 65600 thumbnail bytes or a make of 70000 exceed 65535 alone. A make of 65000 with its
  // terminator leaves 65535 - 8 - 65001 = 526 bytes for the other tags and the thumbnail, which is
  // too little for both.
  const Bytes big_thumb = noise_bytes(65600, 5);
  std::string long_make(70000, 'm');
  std::string fits_make(65000, 'm');
  struct Case {
    const char* name;
    const Bytes* thumbnail;
    bool null_bytes;
    const std::string* make;
    bool segment;
    bool ifd1;
  };
  // A null thumbnail or make keeps what FullRecord set up. The last two columns tell whether a
  // segment is expected at all and whether IFD0 should link to a thumbnail IFD.
  const Case cases[] = {
      {"thumbnail fits", nullptr, false, nullptr, true, true},
      {"thumbnail too large", &big_thumb, false, nullptr, true, false},
      {"thumbnail without bytes", nullptr, true, nullptr, true, false},
      {"long make, thumbnail dropped", nullptr, false, &fits_make, true, false},
      {"make too long", nullptr, false, &long_make, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FullRecord rec;
    if (c.thumbnail != nullptr) {
      rec.info.thumbnail.jpeg_length = static_cast<uint32_t>(c.thumbnail->size());
      rec.info.thumbnail.jpeg_bytes = c.thumbnail->data();
    }
    // Only the pointer is cleared. The present flag and the length stay set, so the missing bytes
    // alone must cause the thumbnail to be dropped.
    if (c.null_bytes) rec.info.thumbnail.jpeg_bytes = nullptr;
    if (c.make != nullptr) rec.info.make = const_cast<char*>(c.make->c_str());
    SourceImage src;
    const EncodeResult r = encode_memory(small_image(&src, &rec.info), 90, 2048);
    ASSERT_EQ(r.error, 0);
    const StrictDecode strict = decode_strict(r.jpeg);
    EXPECT_TRUE(strict.ok) << strict.error;
    EXPECT_EQ(strict.warnings, 0);
    const Bytes payload = exif_payload(r.jpeg);
    EXPECT_EQ(!payload.empty(), c.segment);
    // Without a segment there is no body to take apart, and skipping the identifier would run past
    // an empty payload.
    if (payload.empty()) continue;
    const Bytes body(payload.begin() + 6, payload.end());
    uint32_t next = 0;
    entries_of(body, 8, &next);
    EXPECT_EQ(next != 0, c.ifd1);
    if (!c.ifd1) {
      // No thumbnail bytes follow the body.
      ExifInfo without = rec.info;
      // The reference is the same record with the thumbnail switched off. Equal sizes show that
      // neither the IFD1 entries nor the image bytes were left in the segment.
      without.thumbnail.present = 0;
      EXPECT_EQ(body.size(), body_of(without).size());
    }
  }
}

}  // namespace
}  // namespace zv::test
