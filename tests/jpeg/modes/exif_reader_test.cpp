// The Exif reader on hand-built fixtures: the orientation from every input
// kind and both byte orders, the APP1 search and its refusals (with their
// log lines), IFD problems after an accepted header, the entry decoder's
// bounds (counts and offsets near 2^32 included) on data that ends at a
// page boundary, the Exif and GPS IFD readers, the TIFF file reader with
// its SubIFD chain, and the size probe against libjpeg-turbo.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "frame/dec_info.h"
#include "frame/os_wrappers.h"
#include "jpeg/decoder/engine/engine_results.h"
#include "frame/stream_window.h"
#include "jpeg/decoder/modes/exif_reader.h"
#include "platform/log_capture.h"
#include "tests/common/buffers.h"
#include "tests/common/input_kinds.h"
#include "tests/jpeg/modes/exif_fixtures.h"
#include "tests/oracle/jpeg_oracle.h"
#include "zorvi/kivoj_engine.h"
#include "zorvi/kivoj_exif.h"

namespace {

using zv::test::Bytes;
using zv::test::ExifSpec;
using zv::test::Input;
using zv::test::Kind;
using zv::test::Tag;

using zv::test::ascii_tag;
using zv::test::build_exif;
using zv::test::bytes_tag;
using zv::test::exif_app1;
using zv::test::long_tag;
using zv::test::rational_tag;
using zv::test::short_tag;
using zv::test::small_jpeg;
using zv::test::with_segments;

// Feeds hand-built JPEG and TIFF bytes to the Exif readers, the TIFF file reader and the size
// probe, and checks return values, record fields and log text. Many refusals share one return
// value, so the function and number in a log line tell which check fired. Capture has to begin
// before the call under test, and ending it hands over the lines. Forced allocation failures are
// switched on just before a call and back to 0 right after it. Buffers that end at a page boundary
// turn a read past the data into a fault.
constexpr uint16_t kOrientation = 0x0112;

// Matches part of a line, so an expected text may be a bare number such as "20515", or stop before
// a length that depends on the fixture.
bool logged(const std::vector<zv::platform::LogLine>& lines, const std::string& text) {
  for (const auto& l : lines) {
    if (l.tag == "ZJPEG" && l.text.find(text) != std::string::npos) return true;
  }
  return false;
}

std::string all_lines(const std::vector<zv::platform::LogLine>& lines) {
  std::string s;
  for (const auto& l : lines) s += l.text + "\n";
  return s;
}

// Runs KIVOJ_CreatExifInfo over `jpeg` from memory; the orientation, or -1
// for null. The log lines go to *lines.
int64_t orientation_of(const Bytes& jpeg, std::vector<zv::platform::LogLine>* lines = nullptr,
                       Kind kind = Kind::kMemory, int32_t chunk = 0) {
  Input in(kind, jpeg, 7, 0, chunk);
  zv::platform::log_capture_begin();
  ExifInfo* info = KIVOJ_CreatExifInfo(in.dec());
  // Capture ends before the record is destroyed, so the lines belong to its creation alone. They
  // are copied out ahead of the null check because the refusal tests need them exactly when no
  // record comes back.
  const auto got = zv::platform::log_capture_end();
  if (lines != nullptr) *lines = got;
  // -1 lies outside the values a record can give here, which keeps "no record" apart from 0, a
  // record in which no orientation was accepted.
  if (info == nullptr) return -1;
  const int64_t o = info->orientation;
  EXPECT_EQ(KIVOJ_DestroyExifInfo(info), 1);
  return o;
}

Bytes tiff_with_ifd0(const std::vector<Tag>& ifd0, bool little_endian = true) {
  ExifSpec spec;
  spec.little_endian = little_endian;
  spec.ifd0 = ifd0;
  return build_exif(spec).tiff;
}

// ---- the record ----------------------------------------------------------------

TEST(ExifRecord, OrientationFromEveryInputKindAndByteOrder) {
  const Bytes base = small_jpeg();
  for (bool le : {true, false}) {
    for (uint32_t o = 1; o <= 8; ++o) {
      const Bytes jpeg = zv::test::oriented_jpeg(base, o, le);
      for (Kind kind : zv::test::kKinds) {
        SCOPED_TRACE(testing::Message() << (le ? "II" : "MM") << " orientation " << o << " from "
                                        << zv::test::kind_name(kind));
        Input in(kind, jpeg, 7, 0, kind == Kind::kStream ? 5 : 0);
        ExifInfo* info = KIVOJ_CreatExifInfo(in.dec());
        ASSERT_NE(info, nullptr);
        EXPECT_EQ(info->orientation, o);
        // Only the orientation is read: no thumbnail, GPS or texts.
        EXPECT_EQ(info->thumbnail.present, 0u);
        EXPECT_EQ(info->gps, nullptr);
        EXPECT_EQ(info->make, nullptr);
        EXPECT_EQ(KIVOJ_DestroyExifInfo(info), 1);
      }
      // The APP1 segment on its own.
      const Bytes app1(jpeg.begin() + 2, jpeg.begin() + 2 + ((jpeg[4] << 8) | jpeg[5]) + 2);
      ExifInfo* info = KIVOJ_CreatExifInfoUseExifBuffer(app1.data(), static_cast<int32_t>(app1.size()));
      ASSERT_NE(info, nullptr);
      EXPECT_EQ(info->orientation, o);
      KIVOJ_DestroyExifInfo(info);
    }
  }
}

TEST(ExifRecord, OrientationIsOneShortAndTheLastOneWins) {
  Tag pair = short_tag(kOrientation, 6);
  // Both numbers are 6 and fit inside the entry, so a reader that ignored the count would answer 6
  // instead of the expected 0.
  pair.nums = {6, 6};
  struct Case {
    const char* name;
    std::vector<Tag> ifd0;
    // 0 stands for a record without an accepted orientation. In the LONG case with II order the
    // first two value bytes also read as 6, so the 0 shows that the type is checked.
    int64_t want;
    const char* log;
  } cases[] = {
      {"SHORT", {short_tag(kOrientation, 6)}, 6, nullptr},
      {"LONG is not taken", {long_tag(kOrientation, 6)}, 0, nullptr},
      {"SHORT count 2 is refused", {pair}, 0, "[KIVOJ_ReadExifField:20531]"},
      {"a later entry overrides", {short_tag(kOrientation, 3), short_tag(kOrientation, 8)}, 8, nullptr},
      {"no entry", {ascii_tag(0x010F, "Cam")}, 0, nullptr},
      {"out of range is kept as read", {short_tag(kOrientation, 9)}, 9, nullptr},
  };
  for (const Case& c : cases) {
    for (bool le : {true, false}) {
      SCOPED_TRACE(testing::Message() << c.name << (le ? " II" : " MM"));
      std::vector<zv::platform::LogLine> lines;
      const Bytes jpeg = with_segments(small_jpeg(), {exif_app1(tiff_with_ifd0(c.ifd0, le))});
      EXPECT_EQ(orientation_of(jpeg, &lines), c.want);
      if (c.log != nullptr) {
        EXPECT_TRUE(logged(lines, c.log)) << all_lines(lines);
      }
    }
  }
}

// A segment whose bytes are given whole, length field included.
Bytes raw(std::initializer_list<uint8_t> b) { return Bytes(b); }

TEST(ExifRecord, SearchRefusalsReturnNullWithTheirLogLine) {
  const Bytes jpeg = small_jpeg();
  const Bytes tiff = tiff_with_ifd0({short_tag(kOrientation, 6)});
  Bytes bad_order = tiff;
  // The first two bytes become "IM", which is neither of the two byte order marks.
  bad_order[1] = 'M';
  Bytes bad_magic = tiff;
  bad_magic[2] = 43;
  Bytes far_ifd0 = tiff;
  // The fixture is 26 bytes long: header 8, count 2, one entry of 12 and the next offset of 4. An
  // IFD0 offset of 26 is therefore the first position past the data. The size fits the one byte
  // written here.
  far_ifd0[4] = static_cast<uint8_t>(tiff.size());
  // An APP1 whose payload ends with the input: nothing may follow a segment.
  Bytes at_end = {0xFF, 0xD8};
  // The file is just SOI and this segment, so the APP1 data stops exactly where the input does.
  const Bytes tail = exif_app1(tiff);
  at_end.insert(at_end.end(), tail.begin(), tail.end());
  Bytes not_soi = jpeg;
  // FF D9 in place of FF D8; the expected log line shows the two bytes in decimal, 255 and 217.
  not_soi[1] = 0xD9;
  struct Case {
    const char* name;
    Bytes input;
    const char* log;
  } cases[] = {
      {"no Exif segment: read to the end", jpeg, "[KIVOJ_GetExifInfo:18533]"},
      {"not a JPEG", not_soi, "[KIVOJ_GetExifInfo:18502, [0] : 255, [1] : 217]"},
      {"one byte", Bytes{0xFF}, "[KIVOJ_GetExifInfo:18496]"},
      {"APP1 reaching the last byte", at_end, "[KIVOJ_GetExifInfo:18598, length : "},
      {"APP1 length below 2", with_segments(jpeg, {raw({0xFF, 0xE1, 0x00, 0x01, 0, 0, 0, 0})}),
       "[KIVOJ_GetExifInfo:18590, length : 1]"},
      {"APP1 payload below 6", with_segments(jpeg, {raw({0xFF, 0xE1, 0x00, 0x05, 'E', 'x', 'i'})}),
       "[KIVOJ_GetExifInfo:18604]"},
      {"table length below 2", with_segments(jpeg, {raw({0xFF, 0xDB, 0x00, 0x01})}),
       "[KIVOJ_GetExifInfo:18569, length : 1]"},
      {"COM length below 2", with_segments(jpeg, {raw({0xFF, 0xFE, 0x00, 0x00})}),
       "[KIVOJ_GetExifInfo:18752, length : 0]"},
      {"TIFF data of 7 bytes",
       with_segments(jpeg, {exif_app1(Bytes(tiff.begin(), tiff.begin() + 7))}),
       "[KIVOJ_ReadExifInfo:19491]"},
      {"byte order II/MM mixed", with_segments(jpeg, {exif_app1(bad_order)}),
       "[KIVOJ_ReadExifInfo:19503]"},
      {"magic 43", with_segments(jpeg, {exif_app1(bad_magic)}), "[KIVOJ_ReadExifInfo:19517]"},
      {"IFD0 past the data", with_segments(jpeg, {exif_app1(far_ifd0)}),
       "[KIVOJ_ReadExifInfo:19532]"},
  };
  for (const Case& c : cases) {
    for (Kind kind : {Kind::kMemory, Kind::kStream}) {
      SCOPED_TRACE(testing::Message() << c.name << " from " << zv::test::kind_name(kind));
      std::vector<zv::platform::LogLine> lines;
      // The refusal must be the same from memory and from a stream, with the same log line for
      // both.
      EXPECT_EQ(orientation_of(c.input, &lines, kind, 3), -1);
      EXPECT_TRUE(logged(lines, c.log)) << all_lines(lines);
      // The creating function adds its own line after a refusal further down, so two lines are
      // expected for each case.
      EXPECT_TRUE(logged(lines, "[KIVOJ_CreatExifInfo:4852]")) << all_lines(lines);
    }
  }
  // A record without an input, and a null record.
  zv::platform::log_capture_begin();
  EXPECT_EQ(KIVOJ_CreatExifInfo(nullptr), nullptr);
  // Destroying null answers 0, where destroying a real record answers 1.
  EXPECT_EQ(KIVOJ_DestroyExifInfo(nullptr), 0);
  const auto lines = zv::platform::log_capture_end();
  EXPECT_TRUE(logged(lines, "[KIVOJ_CreatExifInfo:4800]"));
  EXPECT_TRUE(logged(lines, "[KIVOJ_DestroyExifInfo:4914]"));
}

TEST(ExifRecord, IfdProblemsAfterAnAcceptedHeaderStillGiveARecord) {
  ExifSpec spec;
  spec.ifd0 = {short_tag(kOrientation, 6)};
  spec.ifd1 = {short_tag(256, 16), short_tag(257, 16)};
  const zv::test::ExifLayout layout = build_exif(spec);
  // The value is 22: the header takes 8 bytes, the entry count 2 and the single entry 12. The
  // next-IFD offset fills bytes 22 to 25, and IFD1 starts at 26.
  const uint32_t next_word = 8 + 2 + 12;  // IFD0 of one entry
  // Returns a copy of the sound data with one 32-bit word replaced. The word is written
  // little-endian, which matches the default byte order of ExifSpec.
  auto patched = [&](uint32_t at, uint32_t v) {
    Bytes t = layout.tiff;
    t[at] = static_cast<uint8_t>(v);
    t[at + 1] = static_cast<uint8_t>(v >> 8);
    t[at + 2] = static_cast<uint8_t>(v >> 16);
    t[at + 3] = static_cast<uint8_t>(v >> 24);
    return t;
  };
  // A count of 65535 entries needs far more bytes than the 56 in this fixture. In IFD1 this leaves
  // the orientation at 6, since IFD0 is intact. In IFD0 no entry is taken and the orientation
  // stays 0.
  Bytes ifd1_count_huge = layout.tiff;
  ifd1_count_huge[layout.ifd1] = 0xFF;
  ifd1_count_huge[layout.ifd1 + 1] = 0xFF;
  Bytes ifd0_count_huge = layout.tiff;
  ifd0_count_huge[8] = 0xFF;
  ifd0_count_huge[9] = 0xFF;
  struct Case {
    const char* name;
    Bytes tiff;
    // The orientation depends on IFD0 alone. Cutting the data at byte 24 leaves its entry whole
    // but only half of its next offset, so 6 is still expected. In the 8-byte case the offset
    // field doubles as the entry count: the bytes 4, 0 ask for 4 entries, or 48 bytes.
    int64_t want;
    const char* log;
  } cases[] = {
      {"sound", layout.tiff, 6, nullptr},
      {"no IFD1", patched(next_word, 0), 6, "[KIVOJ_ReadExifInfo:19540]"},
      {"IFD1 past the data", patched(next_word, 0xFFFFFFF0u), 6, "[KIVOJ_ReadExifInfo:19545]"},
      {"IFD1 count at the last byte", patched(next_word, static_cast<uint32_t>(layout.tiff.size() - 1)),
       6, "[KIVOJ_ReadExifInfo:19551]"},
      {"IFD1 entries past the data", ifd1_count_huge, 6, "[KIVOJ_ReadExifInfo:19565]"},
      {"IFD1 is IFD0 again", patched(next_word, 8), 6, nullptr},
      {"IFD0 entries past the data", ifd0_count_huge, 0, "[KIVOJ_Read0thIFDInfo:19743]"},
      {"IFD0 cut before its next offset", Bytes(layout.tiff.begin(), layout.tiff.begin() + next_word + 2),
       6, "[KIVOJ_Read0thIFDInfo:19976]"},
      // Eight bytes whose IFD0 offset (4) lies inside: accepted, IFD0 unreadable.
      {"TIFF data of 8 bytes", Bytes{'I', 'I', 42, 0, 4, 0, 0, 0}, 0, "[KIVOJ_Read0thIFDInfo:19743]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<zv::platform::LogLine> lines;
    EXPECT_EQ(orientation_of(with_segments(small_jpeg(), {exif_app1(c.tiff)}), &lines), c.want);
    if (c.log != nullptr) {
      EXPECT_TRUE(logged(lines, c.log)) << all_lines(lines);
    }
    ExifInfo info{};
    // The parser is also called directly on the TIFF data. It answers 1 in all these cases,
    // including those that log a problem, because the header itself was accepted.
    EXPECT_EQ(KIVOJ_ReadExifInfo(c.tiff.data(), 0, static_cast<uint32_t>(c.tiff.size()), &info), 1);
  }
}

TEST(ExifRecord, ForeignApp1LongerThanTheWindowIsPassedOver) {
  Bytes xmp = {'h', 't', 't', 'p', ':', '/', '/'};
  // The payload is long but still fits a 16-bit segment length, which comes to 40002. The search
  // has to skip it by that length and go on, because an APP1 with another identifier does not end
  // the search.
  xmp.resize(40000, 'x');
  const Bytes tiff = tiff_with_ifd0({short_tag(kOrientation, 8)}, false);
  const Bytes jpeg =
      with_segments(small_jpeg(), {zv::test::segment(0xE1, xmp), zv::test::segment(0xE2, Bytes(20000, 7)),
                                   exif_app1(tiff)});
  for (Kind kind : zv::test::kKinds) {
    SCOPED_TRACE(zv::test::kind_name(kind));
    EXPECT_EQ(orientation_of(jpeg, nullptr, kind, kind == Kind::kStream ? 999 : 0), 8);
  }
}

TEST(ExifRecord, ReadsAtTheRecordsJpegOffset) {
  Bytes input(100, 0xFF);  // fill bytes in front of the JPEG
  const Bytes jpeg = zv::test::oriented_jpeg(small_jpeg(), 5, true);
  input.insert(input.end(), jpeg.begin(), jpeg.end());
  for (Kind kind : {Kind::kMemory, Kind::kPath, Kind::kStream}) {
    SCOPED_TRACE(zv::test::kind_name(kind));
    Input in(kind, input, 7, 0);
    // Set after the input is built and before the read. From position 0 a reader would meet FF FF
    // where it needs the SOI marker.
    in.dec()->stream_offset = 100;
    ExifInfo* info = KIVOJ_CreatExifInfo(in.dec());
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->orientation, 5u);
    KIVOJ_DestroyExifInfo(info);
  }
}

TEST(ExifRecord, ExifBufferBounds) {
  const Bytes app1 = exif_app1(tiff_with_ifd0({short_tag(kOrientation, 3)}));
  const int32_t n = static_cast<int32_t>(app1.size());
  // Reports whether a record was made and destroys it at once, so the checks below have nothing to
  // release.
  auto make = [](const Bytes& b, int32_t size) {
    ExifInfo* info = KIVOJ_CreatExifInfoUseExifBuffer(b.data(), size);
    const bool made = info != nullptr;
    if (made) KIVOJ_DestroyExifInfo(info);
    return made;
  };
  // The TIFF data is 26 bytes, the identifier 6 and the length field 2, so L is 34 and the buffer
  // 36 bytes.
  EXPECT_TRUE(make(app1, n));                 // exactly L + 2
  EXPECT_FALSE(make(app1, n - 1));            // one byte short
  // Three bytes cannot hold the marker and the two-byte length, which together need four.
  EXPECT_FALSE(make(app1, 3));
  EXPECT_FALSE(KIVOJ_CreatExifInfoUseExifBuffer(nullptr, 100));
  Bytes not_app1 = app1;
  not_app1[1] = 0xE0;
  EXPECT_FALSE(make(not_app1, n));
  Bytes not_exif = app1;
  // Index 7 is the last letter of the identifier, after the marker, the length and "Exi".
  not_exif[7] = 'g';
  EXPECT_FALSE(make(not_exif, n));
  Bytes short_length = app1;
  short_length[2] = 0;
  // A length of 7 is one too small for its own two bytes and the six of the identifier.
  short_length[3] = 7;
  EXPECT_FALSE(make(short_length, n));
  // L = 8: empty TIFF data, refused by the TIFF parser.
  const Bytes empty = {0xFF, 0xE1, 0x00, 0x08, 'E', 'x', 'i', 'f', 0, 0};
  zv::platform::log_capture_begin();
  // The length and identifier are in order here, so the refusal has to come from the parser, which
  // is why its log line is expected.
  EXPECT_FALSE(make(empty, 10));
  EXPECT_TRUE(logged(zv::platform::log_capture_end(), "[KIVOJ_ReadExifInfo:19491]"));
  // An allocation failure leaves nothing behind.
  zv::platform::log_capture_begin();
  // Makes the first allocation from here on fail. It is set back to 0 straight after the call,
  // since later tests allocate through the same wrappers.
  zv::frame::os_fail_malloc_at(1);
  EXPECT_FALSE(make(app1, n));
  zv::frame::os_fail_malloc_at(0);
  EXPECT_TRUE(logged(zv::platform::log_capture_end(), "[KIVOJ_CreatExifInfoUseExifBuffer:4893]"));
}

// ---- entries ----------------------------------------------------------------------

// ReadExifField over one entry at offset 0 of `length` bytes ending at a page
// boundary, so that a read past the data faults in every build.
struct FieldCase {
  const char* name;
  uint16_t type;
  uint32_t count;
  uint32_t stored;   // the value field as a 32-bit number
  uint32_t length;   // bytes of data
  int32_t want;
  // A single SHORT or LONG gives its number, the other types and counts a position in the data.
  // Four BYTEs lie within the entry, so the result is 8, where its value field begins; five ASCII
  // bytes stored at 12 give 12.
  uint32_t value;    // expected value when want is 1
  const char* log;
};

TEST(ExifField, TypesCountsAndBoundsWithoutWrapping) {
  // The tight cases differ by one byte: 5 bytes at 12 end at 17 and fit, at 13 they end at 18 and
  // do not. The wrapping cases would pass a 32-bit check: 0x40000001 LONGs are 2^32 + 4 bytes,
  // which wraps to 4, and 0xFFFFFFFC + 8 also wraps to 4. They must be refused, so sizes and ends
  // have to be worked out without wrapping.
  const FieldCase cases[] = {
      {"BYTE x4 in the entry", 1, 4, 0x04030201, 12, 1, 8, nullptr},
      {"ASCII x5 inside", 2, 5, 12, 17, 1, 12, nullptr},
      {"ASCII x5 one past", 2, 5, 13, 17, 0, 0, "[KIVOJ_ReadExifField:20515, exifLength : 17, uValueOffset : 13, size : 5]"},
      {"UNDEFINED x0xFFFFFFFF", 7, 0xFFFFFFFFu, 12, 64, 0, 0, "20515"},
      {"SHORT x1: the first two bytes", 3, 1, 0x00000009, 12, 1, 6, nullptr},
      {"SHORT x2 refused", 3, 2, 0x00060006, 12, 0, 0, "[KIVOJ_ReadExifField:20531]"},
      {"SHORT x3 inside", 3, 3, 12, 18, 1, 12, nullptr},
      {"SHORT x0x80000000 wraps 32 bits", 3, 0x80000000u, 12, 64, 0, 0, "20542"},
      {"LONG x1", 4, 1, 0xDEADBEEF, 12, 1, 0xDEADBEEF, nullptr},
      {"LONG x0x40000001 wraps to 4", 4, 0x40000001u, 12, 64, 0, 0, "20567"},
      {"RATIONAL x1 inside", 5, 1, 12, 20, 1, 12, nullptr},
      {"RATIONAL x0x20000000 wraps to 0", 5, 0x20000000u, 0, 64, 0, 0, "20585"},
      {"SRATIONAL at 0xFFFFFFFC wraps", 10, 1, 0xFFFFFFFCu, 64, 0, 0, "20585"},
      {"DOUBLE x1 one past", 12, 1, 57, 64, 0, 0, "20585"},
      {"type 0", 0, 1, 0, 12, 0, 0, nullptr},
      {"type 13", 13, 1, 0, 12, 0, 0, nullptr},
      {"entry past the data", 3, 1, 6, 11, 0, 0, nullptr},
  };
  for (bool le : {true, false}) {
    for (const FieldCase& c : cases) {
      SCOPED_TRACE(testing::Message() << c.name << (le ? " II" : " MM"));
      zv::test::TiffWriter w(le);
      w.u16(0x1234);
      w.u16(c.type);
      w.u32(c.count);
      w.u32(c.stored);
      // In MM order the 9 from the table lands in the last two bytes, and this puts 6 in the first
      // two. A reader that took the whole 32-bit field would not get 6.
      if (c.type == 3 && c.count == 1) w.put16(8, 6);  // a SHORT is the first two bytes
      Bytes data = w.bytes();
      // The vector is never made shorter than the 12-byte entry. For the 11-byte case the copy
      // below leaves out the last byte, so the entry itself crosses the end of the page.
      data.resize(c.length < data.size() ? data.size() : c.length, 0);
      zv::test::PageEndBuffer page(c.length);
      std::memcpy(page.data(), data.data(), c.length);
      ExifField f{};
      zv::platform::log_capture_begin();
      const int32_t r = KIVOJ_ReadExifField(page.data(), 0, c.length, le ? 1 : 0, &f);
      const auto lines = zv::platform::log_capture_end();
      EXPECT_EQ(r, c.want);
      // The field is checked on success alone; after a refusal the test makes no demand on its
      // contents.
      if (r == 1) {
        EXPECT_EQ(f.tag, 0x1234);
        EXPECT_EQ(f.value, c.value);
      }
      if (c.log != nullptr) {
        EXPECT_TRUE(logged(lines, c.log)) << all_lines(lines);
      }
    }
  }
}

// ---- Exif and GPS IFDs ----------------------------------------------------------

Tag with_count(Tag t, int64_t count, int64_t raw_value = -1) {
  // Overrides the count, and the value field too when raw_value is given. The default of -1 leaves
  // write_ifd to store the values or their offset.
  t.count = count;
  t.raw_value = raw_value;
  return t;
}

TEST(ExifIfd, EveryFieldByHandInBothByteOrders) {
  for (bool le : {true, false}) {
    SCOPED_TRACE(le ? "II" : "MM");
    ExifSpec spec;
    spec.little_endian = le;
    spec.ifd0 = {short_tag(kOrientation, 1)};
    // An unterminated 20-character date is stored with a NUL of its own.
    Bytes unterminated = {'2', '0', '2', '4', ':', '0', '1', ':', '0', '2', ' ',
                          '0', '3', ':', '0', '4', ':', '0', '5', 'Z'};
    // Order matters: the entries that must be ignored follow good ones with the same tag, so
    // taking them would change a checked field. The SHORT 0x829D would disturb 28/10, and the date
    // with a count of 21 would replace the accepted one, whose count is 20. The second version is
    // valid and does replace the first.
    spec.exif = {
        rational_tag(0x829A, {1, 125}), rational_tag(0x829D, {28, 10}), short_tag(0x8827, 400),
        bytes_tag(0x9000, zv::test::kTiffUndefined, {'0', '2', '3', '2'}),
        ascii_tag(0x9003, "2023:12:31 23:59:58"), bytes_tag(0x9004, zv::test::kTiffAscii, unterminated),
        rational_tag(0x9201, {static_cast<uint32_t>(-7), 1}, zv::test::kTiffSRational),
        rational_tag(0x9204, {static_cast<uint32_t>(-2), 3}, zv::test::kTiffSRational),
        short_tag(0x9209, 16), rational_tag(0x920A, {45, 10}), short_tag(0xA001, 1),
        short_tag(0xA002, 4000), long_tag(0xA003, 3000), short_tag(0xA402, 1), short_tag(0xA403, 1),
        rational_tag(0xA404, {3, 2}),
        // Not taken: a wrong type, a wrong count, an unknown tag, a second version.
        short_tag(0x829D, 5), with_count(ascii_tag(0x9003, "2000:01:01 00:00:00x"), 21),
        long_tag(0xBEEF, 1), bytes_tag(0x9000, zv::test::kTiffUndefined, {'0', '2', '2', '1'})};
    const zv::test::ExifLayout layout = build_exif(spec);
    ExifInfo info{};
    // Starts at the Exif IFD directly, without the header or IFD0, so the byte order has to be
    // passed in.
    EXPECT_EQ(KIVOJ_ReadExifIFDInfo(layout.tiff.data(), layout.exif_ifd,
                                    static_cast<uint32_t>(layout.tiff.size()), le, &info),
              0u);  // no IFD follows
    EXPECT_EQ(info.exposure_time[0], 1u);
    EXPECT_EQ(info.exposure_time[1], 125u);
    EXPECT_EQ(info.f_number[0], 28u);
    EXPECT_EQ(info.f_number[1], 10u);
    EXPECT_EQ(info.iso_speed, 400u);
    ASSERT_NE(info.exif_version, nullptr);
    // Compared as four bytes because the version is stored in the file without a terminator.
    EXPECT_EQ(std::memcmp(info.exif_version, "0221", 4), 0);  // the later one replaced it
    ASSERT_NE(info.date_time_original, nullptr);
    EXPECT_STREQ(info.date_time_original, "2023:12:31 23:59:58");
    ASSERT_NE(info.date_time_digitized, nullptr);
    EXPECT_STREQ(info.date_time_digitized, "2024:01:02 03:04:05Z");
    // The fixture stores -7 as its unsigned 32-bit pattern, so this shows that the field is read
    // back as signed.
    EXPECT_EQ(info.shutter_speed[0], -7);
    EXPECT_EQ(info.exposure_bias[0], -2);
    EXPECT_EQ(info.exposure_bias[1], 3);
    EXPECT_EQ(info.flash, 16u);
    EXPECT_EQ(info.focal_length[0], 45u);
    EXPECT_EQ(info.color_space, 1u);
    EXPECT_EQ(info.pixel_x_dimension, 4000u);
    EXPECT_EQ(info.pixel_y_dimension, 3000u);
    EXPECT_EQ(info.exposure_mode, 1u);
    EXPECT_EQ(info.white_balance, 1u);
    EXPECT_EQ(info.digital_zoom_ratio[0], 3u);
    EXPECT_EQ(info.digital_zoom_ratio[1], 2u);
    // Owned blocks go through the wrappers: a copy of the record on the heap
    // is destroyed with them.
    auto* heap = static_cast<ExifInfo*>(ZORVIKIVO_OsMalloc(sizeof(ExifInfo)));
    // Both copies now hold the same block pointers, so info must not be used or destroyed once the
    // heap copy is gone.
    std::memcpy(heap, &info, sizeof info);
    EXPECT_EQ(KIVOJ_DestroyExifInfo(heap), 1);
  }
}

TEST(ExifIfd, BoundsAndAllocationFailures) {
  ExifSpec spec;
  // The version entry comes first, so its block is the first allocation of the read. The rational
  // claims to lie at 0xFFFFFFF8; its 8 bytes would end at 2^32, which is 0 in 32 bits and would
  // look as if it were inside.
  spec.exif = {bytes_tag(0x9000, zv::test::kTiffUndefined, {'0', '2', '3', '2'}),
               with_count(rational_tag(0x829A, {1, 60}), 1, 0xFFFFFFF8u)};
  const zv::test::ExifLayout layout = build_exif(spec);
  const uint32_t n = static_cast<uint32_t>(layout.tiff.size());
  // Five entries need 60 bytes after the count, and there are 8.
  const Bytes five_entries = {5, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  struct Case {
    Bytes data;
    // With n - 1 a single byte is left for the two-byte count, and with 0xFFFFFFFF adding 2 wraps
    // to 1. The three zero bytes make an IFD without entries that has one byte where the four of
    // the next offset belong.
    uint32_t offset;
    const char* log;
  } cases[] = {{layout.tiff, n - 1, "[KIVOJ_ReadExifIFDInfo:20004]"},
               {layout.tiff, 0xFFFFFFFFu, "[KIVOJ_ReadExifIFDInfo:20004]"},
               {five_entries, 0, "[KIVOJ_ReadExifIFDInfo:20017]"},
               {Bytes{0, 0, 0}, 0, "[KIVOJ_ReadExifIFDInfo:20234]"}};
  for (const Case& c : cases) {
    ExifInfo info{};
    zv::platform::log_capture_begin();
    EXPECT_EQ(KIVOJ_ReadExifIFDInfo(c.data.data(), c.offset, static_cast<uint32_t>(c.data.size()), 1,
                                    &info),
              0u);
    EXPECT_TRUE(logged(zv::platform::log_capture_end(), c.log)) << c.log;
  }
  // The rational far outside is skipped; the version block cannot be made.
  ExifInfo info{};
  zv::platform::log_capture_begin();
  zv::frame::os_fail_malloc_at(1);
  // The result is the offset of the next IFD, 0 here, and not a status. The log line and the null
  // pointer are what show the failed allocation.
  EXPECT_EQ(KIVOJ_ReadExifIFDInfo(layout.tiff.data(), layout.exif_ifd, n, 1, &info), 0u);
  zv::frame::os_fail_malloc_at(0);
  EXPECT_TRUE(logged(zv::platform::log_capture_end(), "[KIVOJ_ReadExifIFDInfo:20056]"));
  EXPECT_EQ(info.exif_version, nullptr);
  EXPECT_EQ(info.exposure_time[0], 0u);
}

TEST(GpsIfd, EveryFieldByHandAndHostileCounts) {
  for (bool le : {true, false}) {
    SCOPED_TRACE(le ? "II" : "MM");
    ExifSpec spec;
    spec.little_endian = le;
    // An eight-byte character code followed by the text, 11 bytes in all with zeros in the middle.
    // For that reason it is compared by size below and not as a string.
    Bytes method = {'A', 'S', 'C', 'I', 'I', 0, 0, 0, 'G', 'P', 'S'};
    // "TOKYO" and "WGS-84" share tag 18 and the later one must win. The third entry with that tag
    // has a count of 0xFFFFFFFF; one more byte for a terminator would wrap the size to 0, so it
    // must leave "WGS-84" in place.
    spec.gps = {
        bytes_tag(0, zv::test::kTiffByte, {2, 3, 0, 0}), ascii_tag(1, "S"),
        rational_tag(2, {33, 1, 51, 1, 3540, 100}), ascii_tag(3, "W"),
        rational_tag(4, {151, 1, 12, 1, 4020, 100}), bytes_tag(5, zv::test::kTiffByte, {1}),
        rational_tag(6, {125, 10}), rational_tag(7, {23, 1, 59, 1, 30, 1}), ascii_tag(18, "TOKYO"),
        ascii_tag(18, "WGS-84"), bytes_tag(27, zv::test::kTiffUndefined, method),
        ascii_tag(29, "2024:02:29"),
        // Ignored: a tag of 30 or above, a map datum whose count cannot be held.
        ascii_tag(30, "ignored"), with_count(ascii_tag(18, "HUGE"), 0xFFFFFFFFu, 16)};
    const zv::test::ExifLayout layout = build_exif(spec);
    const uint32_t n = static_cast<uint32_t>(layout.tiff.size());
    // Comes from the library's allocator because the record takes it over below and releases it
    // there.
    auto* gps = static_cast<ExifGpsInfo*>(ZORVIKIVO_OsMalloc(sizeof(ExifGpsInfo)));
    // The block starts with undefined contents. Zeroing makes its pointers null before the reader
    // fills or replaces them.
    std::memset(gps, 0, sizeof *gps);
    EXPECT_EQ(KIVOJ_ReadGpsIFDInfo(layout.tiff.data(), layout.gps_ifd, n, le, gps), 0u);
    EXPECT_EQ(std::memcmp(gps->version_id, "\x02\x03\x00\x00", 4), 0);
    EXPECT_STREQ(gps->latitude_ref, "S");
    // Rationals are stored as pairs of numerator and denominator, so indexes 4 and 5 are the third
    // value: 3540/100, or 35.4 seconds.
    EXPECT_EQ(gps->latitude[4], 3540u);
    EXPECT_EQ(gps->latitude[5], 100u);
    EXPECT_STREQ(gps->longitude_ref, "W");
    EXPECT_EQ(gps->longitude[0], 151u);
    EXPECT_EQ(gps->altitude_ref, 1u);
    EXPECT_EQ(gps->altitude[0], 125u);
    EXPECT_EQ(gps->time_stamp[2], 59u);
    ASSERT_NE(gps->map_datum, nullptr);
    EXPECT_STREQ(gps->map_datum, "WGS-84");
    ASSERT_NE(gps->processing_method, nullptr);
    EXPECT_EQ(std::memcmp(gps->processing_method, method.data(), method.size()), 0);
    // The count in the file covers 11 bytes, and the reader adds a zero after them at index 11.
    EXPECT_EQ(gps->processing_method[method.size()], 0);
    EXPECT_STREQ(gps->date_stamp, "2024:02:29");
    // The record frees the sub-record and its blocks.
    ExifInfo* info = static_cast<ExifInfo*>(ZORVIKIVO_OsMalloc(sizeof(ExifInfo)));
    std::memset(info, 0, sizeof *info);
    info->gps = gps;
    EXPECT_EQ(KIVOJ_DestroyExifInfo(info), 1);
  }
  // An IFD without entries answers its next offset; unreadable ones log.
  const Bytes empty_ifd = {0, 0, 0x34, 0x12, 0, 0};
  ExifGpsInfo gps{};
  // The two zero bytes are the entry count, and 34 12 00 00 read little-endian is 0x1234. Anything
  // else that returns 0 below is a refusal, told apart by its log line.
  EXPECT_EQ(KIVOJ_ReadGpsIFDInfo(empty_ifd.data(), 0, 6, 1, &gps), 0x1234u);
  zv::platform::log_capture_begin();
  // At position 5 of 6 one byte remains, too little for the count. In the next call the count
  // fits, but a length of 5 cuts the last byte off the next offset.
  EXPECT_EQ(KIVOJ_ReadGpsIFDInfo(empty_ifd.data(), 5, 6, 1, &gps), 0u);
  EXPECT_EQ(KIVOJ_ReadGpsIFDInfo(empty_ifd.data(), 0, 5, 1, &gps), 0u);
  // A count of 16 needs 192 bytes of entries, and two bytes follow it.
  const Bytes many = {0x10, 0, 0, 0};
  EXPECT_EQ(KIVOJ_ReadGpsIFDInfo(many.data(), 0, 4, 1, &gps), 0u);
  const auto lines = zv::platform::log_capture_end();
  EXPECT_TRUE(logged(lines, "[KIVOJ_ReadGpsIFDInfo:20262, length : 6, cBufferCount : 5]"));
  EXPECT_TRUE(logged(lines, "[KIVOJ_ReadGpsIFDInfo:20459, length : 5, cBufferCount : 2]"));
  EXPECT_TRUE(logged(lines, "[KIVOJ_ReadGpsIFDInfo:20275, numField: 16, cBufferCount : 2, length : 4]"));
}

// ---- TIFF files ----------------------------------------------------------------

struct MemoryWindow {
  explicit MemoryWindow(const Bytes& bytes)
      : source(ZORVIKIVO_Open_IO(ZORVIKIVO_IO_MEMORY, const_cast<uint8_t*>(bytes.data()),
                                 static_cast<int32_t>(bytes.size()))) {
    // The source has to be open by now, as it is used both for the stream buffer and for the
    // window. The initializer list takes care of that.
    zv::frame::setup_stream_window(&window, source, KIVOJ_AllocateStreamBuffer(source));
  }
  // Closes the source, so a copy of this struct would close it a second time. Tests keep it as a
  // local that is destroyed before the bytes it was made from.
  ~MemoryWindow() { ZORVIKIVO_Close_IO(source); }
  IoSource* source;
  KIVOJ_StreamWindow window{};
};

TEST(TiffFile, JpegOffsetFromIfd0AndTheSubIfdChain) {
  for (bool le : {true, false}) {
    SCOPED_TRACE(le ? "II" : "MM");
    // IFD0 at 8 names SubIFDs {A, B}; A holds tag 513 = 777; B is not followed.
    zv::test::TiffWriter w(le);
    w.u8(le ? 'I' : 'M');
    w.u8(le ? 'I' : 'M');
    w.u16(42);
    w.u32(8);
    const size_t ifd0 = w.bytes().size();
    // Two LONGs take 8 bytes and do not fit in the entry, so they go after the IFD. The zeros are
    // placeholders, because the SubIFD positions are not known until those IFDs are written.
    const size_t next0 = zv::test::write_ifd(w, {long_tag(513, 111), Tag{330, zv::test::kTiffLong, {0, 0}, {}}});
    const size_t sub_a = w.bytes().size();
    zv::test::write_ifd(w, {long_tag(513, 777)});
    const size_t sub_b = w.bytes().size();
    zv::test::write_ifd(w, {long_tag(513, 999)});
    // The SubIFDs array lies after IFD0's entries.
    const uint32_t array_at = static_cast<uint32_t>(next0 + 4);
    w.put32(ifd0 + 2 + 12 + 8, array_at);
    w.put32(array_at, static_cast<uint32_t>(sub_a));
    w.put32(array_at + 4, static_cast<uint32_t>(sub_b));
    const Bytes tiff = w.bytes();
    // The window supplies the bytes, while this record receives the JPEG offset that was found.
    Input rec(Kind::kMemory, tiff, 7, 0);
    MemoryWindow mw(tiff);
    EXPECT_EQ(KIVOJ_ReadTiffInfo(rec.dec(), &mw.window, 0, static_cast<uint32_t>(tiff.size()), nullptr), 1);
    // 777 shows that the SubIFD's value replaced the 111 of IFD0 and that the chain took the first
    // array element, not the second with its 999.
    EXPECT_EQ(rec.dec()->stream_offset, 777);
  }
}

TEST(TiffFile, SubIfdLoopsEndAndBadHeadersAreRefused) {
  // IFD0 names itself as its own SubIFD: the chain stops at the depth limit.
  zv::test::TiffWriter w(true);
  for (uint8_t b : {'I', 'I'}) w.u8(b);
  w.u16(42);
  w.u32(8);
  // One LONG fits in the entry, so the 8 is the SubIFD offset itself and leads back to IFD0.
  zv::test::write_ifd(w, {long_tag(513, 5), long_tag(330, 8)});
  const Bytes looping = w.bytes();
  Input rec(Kind::kMemory, looping, 7, 0);
  {
    MemoryWindow mw(looping);
    zv::platform::log_capture_begin();
    EXPECT_EQ(KIVOJ_ReadTiffInfo(rec.dec(), &mw.window, 0, static_cast<uint32_t>(looping.size()), nullptr), 1);
    zv::platform::log_capture_end();
    // Each pass round the loop finds the same tag 513, so the answer is 5 however many passes
    // there are.
    EXPECT_EQ(rec.dec()->stream_offset, 5);
  }
  Bytes bad_order = looping;
  bad_order[0] = 'X';
  Bytes bad_magic = looping;
  bad_magic[2] = 0;
  Bytes far_ifd0 = looping;
  // The offset becomes 255, while the file has 38 bytes.
  far_ifd0[4] = 0xFF;
  struct Case {
    const char* name;
    Bytes bytes;
    // Passed as the file length and not tied to the bytes that are there. One case claims 100
    // bytes with 6 available, so the length check passes and the read itself falls short.
    uint32_t length;
    // 0 means that the contents were refused; 201 is expected where the window cannot get its
    // bytes.
    int32_t want;
    const char* log;
  } cases[] = {
      {"7 bytes", looping, 7, 0, "[KIVOJ_ReadTiffInfo:19027]"},
      {"window cannot be filled", Bytes(looping.begin(), looping.begin() + 6), 100, 201,
       "[KIVOJ_ReadTiffInfo:19033]"},
      {"byte order", bad_order, static_cast<uint32_t>(looping.size()), 0, "[KIVOJ_ReadTiffInfo:19045]"},
      {"magic", bad_magic, static_cast<uint32_t>(looping.size()), 0, "[KIVOJ_ReadTiffInfo:19059]"},
      {"IFD0 offset", far_ifd0, static_cast<uint32_t>(looping.size()), 0, "[KIVOJ_ReadTiffInfo:19074]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryWindow mw(c.bytes);
    zv::platform::log_capture_begin();
    EXPECT_EQ(KIVOJ_ReadTiffInfo(rec.dec(), &mw.window, 0, c.length, nullptr), c.want);
    EXPECT_TRUE(logged(zv::platform::log_capture_end(), c.log));
  }
  // IFD offsets outside the file, and an IFD longer than the window.
  MemoryWindow mw(looping);
  zv::platform::log_capture_begin();
  EXPECT_EQ(KIVOJ_ReadTiffIFDInfo(rec.dec(), &mw.window, 0xFFFFFFFFu, 100, 1, nullptr), 0u);
  // Position 50 is inside the claimed 100 bytes but past the 38 that exist, so the check against
  // the length cannot catch it.
  EXPECT_EQ(KIVOJ_ReadTiffIFDInfo(rec.dec(), &mw.window, 50, 100, 1, nullptr), 0u);
  Bytes wide(20000, 0);
  // The low byte FF and the high byte 0F make 0x0FFF, or 4095 entries. At 12 bytes each that is
  // 49140 bytes, more than the 20000 of this file.
  wide[8] = 0xFF;
  wide[9] = 0x0F;  // 4095 entries
  MemoryWindow mw_wide(wide);
  EXPECT_EQ(KIVOJ_ReadTiffIFDInfo(rec.dec(), &mw_wide.window, 8, 20000, 1, nullptr), 0u);
  const auto lines = zv::platform::log_capture_end();
  EXPECT_TRUE(logged(lines, "[KIVOJ_ReadTiffIFDInfo:19230]"));
  EXPECT_TRUE(logged(lines, "[KIVOJ_ReadTiffIFDInfo:19247]"));
  EXPECT_TRUE(logged(lines, "[KIVOJ_ReadTiffIFDInfo:19258]"));
}

TEST(TiffSearch, GetTiffInfoCopiesTheTiffData) {
  const Bytes jpeg = zv::test::oriented_jpeg(small_jpeg(), 7, false);
  MemoryWindow mw(jpeg);
  ExifInfo info{};
  EXPECT_EQ(KIVOJ_GetTiffInfo(&mw.window, &info), 1);
  EXPECT_EQ(info.orientation, 7u);
  const Bytes plain = small_jpeg();
  MemoryWindow none(plain);
  zv::platform::log_capture_begin();
  // The JPEG has no Exif segment, so the search ends with 0 and its own log line.
  EXPECT_EQ(KIVOJ_GetTiffInfo(&none.window, &info), 0);
  EXPECT_TRUE(logged(zv::platform::log_capture_end(), "[KIVOJ_GetTiffInfo:18836]"));
}

// ---- the size probe ----------------------------------------------------------------

TEST(JpegResolution, AgreesWithLibjpegAndRefusesOtherwise) {
  zv::test::EncodeSpec odd;
  odd.width = 37;
  odd.height = 21;
  zv::test::EncodeSpec progressive = odd;
  progressive.progressive = true;
  // A width above 255 needs both bytes of the field, 0x012C, which a 37-pixel file would not test.
  progressive.width = 300;
  zv::test::EncodeSpec restarts = odd;
  restarts.restart_interval = 2;
  const Bytes files[] = {zv::test::encode_jpeg(odd), zv::test::encode_jpeg(progressive),
                         zv::test::encode_jpeg(restarts),
                         zv::test::oriented_jpeg(zv::test::encode_jpeg(odd), 6, false)};
  for (const Bytes& f : files) {
    // The reference gives the size from the frame header. The last file is tagged with orientation
    // 6, and the probe must still report it as stored, 37x21, without swapping the sides.
    const zv::test::DecodedImage ref = zv::test::decode_jpeg(f);
    ASSERT_TRUE(ref.ok);
    uint32_t w = 0;
    uint32_t h = 0;
    // 200 is the answer for success and 201 for a refusal.
    EXPECT_EQ(KIVOJ_GetJPEGResolution(f.data(), static_cast<int32_t>(f.size()), &w, &h), 200);
    EXPECT_EQ(w, static_cast<uint32_t>(ref.width));
    EXPECT_EQ(h, static_cast<uint32_t>(ref.height));
  }
  // 12-bit samples are refused; an SOF1 frame reaches SOS with the sizes untouched.
  Bytes twelve = files[1];
  Bytes sof1 = files[0];
  // Looks for the progressive frame marker FF C2 from behind the SOI. Two length bytes follow it,
  // so the sample precision is at i + 4, and the loop bound keeps that index inside the file.
  for (size_t i = 2; i + 4 < twelve.size(); ++i) {
    if (twelve[i] == 0xFF && twelve[i + 1] == 0xC2) {
      twelve[i + 4] = 12;
      break;
    }
  }
  for (size_t i = 2; i + 1 < sof1.size(); ++i) {
    if (sof1[i] == 0xFF && sof1[i + 1] == 0xC0) {
      // Changes the marker alone from C0 to C1. The frame header keeps its size fields, so
      // unchanged outputs show that the probe did not read them.
      sof1[i + 1] = 0xC1;
      break;
    }
  }
  // Neither 5 is a side of a test image, so finding it again after a call proves that nothing was
  // written.
  uint32_t w = 5;
  uint32_t h = 5;
  zv::platform::log_capture_begin();
  EXPECT_EQ(KIVOJ_GetJPEGResolution(twelve.data(), static_cast<int32_t>(twelve.size()), &w, &h), 201);
  // Reaching SOS counts as success even though no size was stored, so a 200 alone does not mean
  // that the outputs were set.
  EXPECT_EQ(KIVOJ_GetJPEGResolution(sof1.data(), static_cast<int32_t>(sof1.size()), &w, &h), 200);
  EXPECT_EQ(w, 5u);
  EXPECT_EQ(KIVOJ_GetJPEGResolution(nullptr, 10, &w, &h), 201);
  EXPECT_EQ(KIVOJ_GetJPEGResolution(sof1.data(), 3, &w, &h), 201);
  const auto lines = zv::platform::log_capture_end();
  EXPECT_TRUE(logged(lines, "[KIVOJ_GetJPEGResolution:20695, 12]"));
  EXPECT_TRUE(logged(lines, "[KIVOJ_GetJPEGResolution:20626]"));
  EXPECT_TRUE(logged(lines, "[KIVOJ_GetJPEGResolution:20641, buffSize : 3, currIndex : 2]"));
  // Every prefix of a file, ending at a page boundary: an answer, never a read past it.
  zv::platform::log_capture_begin();
  const Bytes& f = files[3];
  for (size_t n = 1; n <= 400 && n <= f.size(); ++n) {
    // A fresh buffer for each length puts the end of the prefix at the end of the page, so reading
    // one byte too many faults at once.
    zv::test::PageEndBuffer page(n);
    std::memcpy(page.data(), f.data(), n);
    const int32_t r = KIVOJ_GetJPEGResolution(page.data(), static_cast<int32_t>(n), &w, &h);
    // Either answer will do, since a prefix may or may not reach the frame header. The loop is
    // about where the probe reads, not what it finds.
    EXPECT_TRUE(r == 200 || r == 201);
  }
  zv::platform::log_capture_end();
}

}  // namespace
