// TIFF tag vocabulary: type sizes and acceptance predicates, the string,
// date, matrix and vector readers, rationals, buffer sizes and the small
// float formats.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "dng/dng_date_time.h"
#include "dng/dng_tag_readers.h"
#include "dng/dng_tag_types.h"
#include "tests/common/dng_builder.h"
#include "tests/dng/dng_test_util.h"

namespace {

using namespace zv::dng;
using zv::test::FixtureStream;
using zv::test::run_dng;
using zv::test::TiffBuilder;
using zv::test::TiffBytes;
using zv::test::TiffIfd;
using zv::test::TiffOrder;

// Checks the readers that turn raw TIFF tag values into strings, dates, matrices and rationals,
// with the size, overflow and small-float helpers used beside them. Most reader tests build a
// one-entry file in memory, note the stream position, call the reader with a hand-chosen type and
// count, then compare the result, the bytes consumed and what a refusal left in the target.
// Targets start with marker values so that "left alone" and "cleared" can be told apart. Calls
// that should throw run inside run_dng, which also returns the logged lines. Type and count are
// passed separately from the file's entry, so a case can claim a count that the stored data does
// not back.
TEST(DngTagTypes, SizesAndPredicates) {
  // The index is the type code: 3 takes 2 bytes, 12 takes 8. Codes 0 and 16 have size 0, the
  // answer for a type the table does not know.
  const uint32_t sizes[] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8, 4, 2, 8, 0};
  for (uint32_t t = 0; t < 17; ++t) EXPECT_EQ(TagTypeSize(t), sizes[t]) << "type " << t;
  EXPECT_EQ(TagTypeSize(0xFFFFFFFFu), 0u);

  // The third argument is the type found and those after it are the accepted ones, up to four.
  // Slots left out default to 0, which is why 5 is refused below only when it matches none of the
  // four given.
  EXPECT_TRUE(CheckTagType(0, 256, 3, 3, 4));
  EXPECT_TRUE(CheckTagType(0, 256, 4, 3, 4));
  EXPECT_FALSE(CheckTagType(0, 256, 5, 3, 4, 9, 12));
  EXPECT_TRUE(CheckTagType(0, 256, 0, 3));  // an unused slot lets type 0 pass
  EXPECT_FALSE(CheckTagType(0, 256, 0, 3, 4, 5, 6));

  // The arguments after the tag are count, minimum and maximum. With minimum 3 and maximum 0 the
  // range collapses to exactly 3, so 4 fails; with 3 and 9 both ends are included, so 3 to 9 pass
  // while 2 and 10 fail.
  EXPECT_FALSE(CheckTagCount(0, 1, 4, 3, 0));
  EXPECT_TRUE(CheckTagCount(0, 1, 3, 3, 0));
  EXPECT_TRUE(CheckTagCount(0, 1, 9, 3, 9));
  EXPECT_FALSE(CheckTagCount(0, 1, 10, 3, 9));
  EXPECT_FALSE(CheckTagCount(0, 1, 2, 3, 9));
  EXPECT_TRUE(CheckTagCount(0, 1, 5, 5, 2));  // max below min: exactly min

  // The CFA check takes 32803 alone, while the raw check also takes 34892. A caller that needs
  // mosaic data must therefore use the narrower one.
  EXPECT_TRUE(CheckCFA(0, 0, 32803));
  EXPECT_FALSE(CheckCFA(0, 0, 34892));
  EXPECT_TRUE(CheckRawIFD(0, 0, 32803));
  EXPECT_TRUE(CheckRawIFD(0, 0, 34892));
  EXPECT_FALSE(CheckRawIFD(0, 0, 2));
  EXPECT_TRUE(CheckMainIFD(0, 0, 0));
  EXPECT_FALSE(CheckMainIFD(0, 0, 1));
  EXPECT_TRUE(CheckColorImage(0, 0, 3));
  EXPECT_FALSE(CheckColorImage(0, 0, 1));
}

// A stream positioned at `bytes` (typed UNDEFINED, so never re-encoded).
FixtureStream at_bytes(const TiffBytes& bytes, TiffOrder order = TiffOrder::kLittle) {
  // TIFF keeps values of four bytes or fewer inside the entry and longer ones elsewhere. The tests
  // therefore measure from the position set here rather than from a fixed offset.
  return zv::test::one_entry(order, [&](TiffIfd& d, uint16_t t) { d.undefined(t, bytes); });
}

// Copies by length, so embedded zeros survive and no terminator is added; a case that needs one
// must spell it out.
TiffBytes text_bytes(const std::string& s) { return TiffBytes(s.begin(), s.end()); }

TEST(DngTagReaders, StringTags) {
  struct Case {
    const char* name;
    TiffBytes bytes;
    uint32_t count;
    std::string s1, s2;  // s2 "?" = left as it was
  };
  // The second string starts after a separating zero that has data behind it: in "abc" plus zero
  // the zero is the last byte, so s2 keeps its old value. For 0, x, 0, y, z, 0 the first string is
  // empty and the second is "yz", not "x", because the zero at index 0 does not count as the
  // separator and the one at index 2 does. Count 0 clears both strings, whereas a single byte
  // leaves s2 alone.
  const Case cases[] = {
      {"no terminator", text_bytes("abcd"), 4, "abcd", "?"},
      {"cut at the first zero", {'a', 'b', 0, 'c', 'd'}, 5, "ab", "cd"},
      {"two strings", {'a', 'b', 0, 'c', 'd', 0}, 6, "ab", "cd"},
      {"second string missing", {'a', 'b', 'c', 0}, 4, "abc", "?"},
      {"empty first string", {0, 'x', 0, 'y', 'z', 0}, 6, "", "yz"},
      {"one byte", {'q'}, 1, "q", "?"},
      {"count 0", {'a'}, 0, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FixtureStream f = at_bytes(c.bytes);
    const uint64_t start = f.stream->mPosition;
    std::string s = "old";
    ParseStringTag(*f.stream, 0, 1, c.count, s, true);
    EXPECT_EQ(s, c.s1);
    // The whole count is consumed even when the string ends at an earlier zero: "ab", zero, "cd"
    // yields two characters but moves the stream by 5.
    EXPECT_EQ(f.stream->mPosition - start, c.count);
    // Rewinds so that the two-string reader sees the same bytes as the one-string reader.
    f.stream->mPosition = start;
    std::string s1 = "old1", s2 = "old2";
    ParseDualStringTag(*f.stream, 0, 1, c.count, s1, s2);
    EXPECT_EQ(s1, c.s1);
    // Maps the "?" marker to the starting text, which separates a second string that was never
    // assigned from one assigned as empty.
    EXPECT_EQ(s2, c.s2 == "?" ? "old2" : c.s2);
  }
  // 0xFFFFFFFF is "no count": empty, nothing read.
  FixtureStream f = at_bytes(text_bytes("abc"));
  std::string s = "x", s2 = "y";
  ParseStringTag(*f.stream, 0, 1, 0xFFFFFFFFu, s);
  ParseDualStringTag(*f.stream, 0, 1, 0xFFFFFFFFu, s, s2);
  EXPECT_EQ(s, "");
  EXPECT_EQ(s2, "");
}

TEST(DngTagReaders, StringCountsPastTheDataAreRefusedBeforeAllocating) {
  // 17 exceeds the ten bytes of text by a little, 0x7FFFFFFF is the largest signed value, and
  // 0xFFFFFFFE is the largest count that is not the "no count" marker.
  for (uint32_t count : {17u, 0x7FFFFFFFu, 0xFFFFFFFEu}) {
    SCOPED_TRACE(count);
    FixtureStream f = at_bytes(text_bytes("short text"));
    const uint64_t start = f.stream->mPosition;
    // A count past the stream must not size an allocation; it fails as the
    // read would, with the overrun error.
    std::string s = "kept", s2;
    auto out = run_dng([&] { ParseStringTag(*f.stream, 0, 1, count, s); });
    EXPECT_TRUE(out.threw);
    EXPECT_EQ(out.code, kDngErrBadFormat);
    // The overrun is logged as two lines, and the second carries the final error text compared
    // below.
    ASSERT_EQ(out.lines.size(), 2u);
    EXPECT_EQ(out.lines[1].text, "*** Error: File format is invalid (Stream Buffer Overflow Error) ***\n");
    // Neither the string nor the position has moved, so the count must be checked before the
    // target is cleared or a byte is read.
    EXPECT_EQ(s, "kept");
    EXPECT_EQ(f.stream->mPosition, start);
    EXPECT_EQ(run_dng([&] { ParseDualStringTag(*f.stream, 0, 1, count, s, s2); }).code, kDngErrBadFormat);
    EXPECT_EQ(run_dng([&] { ParseEncodedStringTag(*f.stream, 0, 1, count, s); }).code, kDngErrBadFormat);
  }
}

TEST(DngTagReaders, EncodedStringTags) {
  struct Case {
    const char* name;
    TiffBytes bytes;
    std::string want;  // "?" = left as it was
    uint32_t consumed;
  };
  // Builds the 8-byte character code that leads an encoded string, zero-filled on the right. The
  // name must not exceed 8 characters, or the copy would run past the vector.
  auto code = [](const char* c) {
    TiffBytes b(8, 0);
    std::memcpy(b.data(), c, std::strlen(c));
    return b;
  };
  auto cat = [](TiffBytes a, const TiffBytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  // Consumed bytes are the 8 of the code plus the payload, so "ascii" with "Hi" gives 10. Codes
  // match in either case. ASCII and JIS pass the payload through, but under an unrecognised or
  // blank code a byte outside printable ASCII before the first zero empties the result. Unicode
  // stops after the code and leaves the string alone. Fewer than 8 bytes clear the string without
  // reading anything.
  const Case cases[] = {
      {"lower-case ascii", cat(code("ascii"), text_bytes("Hi")), "Hi", 10},
      {"ASCII keeps any bytes", cat(code("ASCII"), {'a', 0xE9, 1}), "a\xE9\x01", 11},
      {"JIS keeps any bytes", cat(code("JIS"), {0x1B, 'x'}), "\x1Bx", 10},
      {"undefined code, non-ASCII byte", cat(code(""), {0xE9}), "", 9},
      {"undefined code, control byte", cat(code(""), {'o', 'k', 10}), "", 11},
      {"undefined code, DEL", cat(code(""), {'o', 127}), "", 10},
      {"undefined code, plain text", cat(code(""), text_bytes("plain")), "plain", 13},
      {"bad bytes after the zero are ignored", cat(code("XYZ"), {'o', 'k', 0, 0xFF}), "ok", 12},
      {"unicode", cat(code("UNICODE"), {'H', 0, 'i', 0}), "?", 8},
      {"unicode in lower case", cat(code("unicode"), {'H', 0}), "?", 8},
      {"code only", code("ASCII"), "", 8},
      {"too short", text_bytes("ASCII"), "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FixtureStream f = at_bytes(c.bytes);
    const uint64_t start = f.stream->mPosition;
    std::string s = "old";
    ParseEncodedStringTag(*f.stream, 0, 37510, static_cast<uint32_t>(c.bytes.size()), s);
    EXPECT_EQ(s, c.want == "?" ? "old" : c.want);
    EXPECT_EQ(f.stream->mPosition - start, c.consumed);
  }
}

TEST(DngDateTime, ParseAndValidity) {
  struct Case {
    const char* text;
    ZorviDngDateTime want;
    bool valid;
  };
  // Fields keep what was parsed even when the date is rejected: month 13 stays 13. Runs of blanks
  // and colons both separate numbers, but a dash does not, so "2019-03-02" yields the year and
  // then zeros. In the last row 4294967297 is 2^32 + 1 and wraps to 1, which is a valid year.
  const Case cases[] = {
      {"2019:03:02 08:05:09", {2019, 3, 2, 8, 5, 9}, true},
      {"2019-03-02 08:05:09", {2019, 0, 0, 0, 0, 0}, false},
      {"  2019 ::3:2  8:5:9", {2019, 3, 2, 8, 5, 9}, true},
      {"9999:12:31 23:59:59", {9999, 12, 31, 23, 59, 59}, true},
      {"2019:02:31 00:00:00", {2019, 2, 31, 0, 0, 0}, true},  // day <= 31 in any month
      {"2019:13:01 00:00:00", {2019, 13, 1, 0, 0, 0}, false},
      {"2019:01:01 24:00:00", {2019, 1, 1, 24, 0, 0}, false},
      {"2019:01:01 00:60:00", {2019, 1, 1, 0, 60, 0}, false},
      {"2019:01:01 00:00:60", {2019, 1, 1, 0, 0, 60}, false},
      {"0000:01:01 00:00:00", {0, 1, 1, 0, 0, 0}, false},
      {"2019:01", {2019, 1, 0, 0, 0, 0}, false},
      {"", {}, false},
      // Digits wrap in 32 unsigned bits.
      {"4294967297:1:1 0:0:0", {1, 1, 1, 0, 0, 0}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ZorviDngDateTime dt;
    // parse returns the same verdict as isValid, so a caller may test either one.
    EXPECT_EQ(dt.parse(c.text), c.valid);
    EXPECT_EQ(dt.year, c.want.year);
    EXPECT_EQ(dt.month, c.want.month);
    EXPECT_EQ(dt.day, c.want.day);
    EXPECT_EQ(dt.hour, c.want.hour);
    EXPECT_EQ(dt.minute, c.want.minute);
    EXPECT_EQ(dt.second, c.want.second);
    EXPECT_EQ(dt.isValid(), c.valid);
  }
  // Validity here follows the date alone: once dateTime is set the info is valid, although
  // timeZone still holds its starting value of -901.
  ZorviDngDateTimeInfo info;
  EXPECT_FALSE(info.isValid());
  EXPECT_TRUE(info.dateOnly);
  EXPECT_EQ(info.timeZone, -901);
  info.dateTime = ZorviDngDateTime(2000, 1, 1, 0, 0, 0);
  EXPECT_TRUE(info.isValid());
  // Validity depends on the offset and not on the format, which is still unknown when isValid
  // turns true. Offset 0 counts as a real position.
  ZorviDngDateTimeStorageInfo storage;
  EXPECT_FALSE(storage.isValid());
  EXPECT_EQ(storage.format, kDngDateTimeFormatUnknown);
  storage.offset = 0;
  EXPECT_TRUE(storage.isValid());
  ZorviDngFingerPrint fp;
  for (uint8_t b : fp.data) EXPECT_EQ(b, 0);

  // The size passed includes the terminator, so ten characters into 8 bytes keep the first seven.
  // The fill with x would expose a missing zero, and the return value is the buffer itself.
  char out[8];
  std::memset(out, 'x', sizeof out);
  const std::string longer = "0123456789";
  EXPECT_EQ(convertString2Char(out, sizeof out, &longer), out);
  EXPECT_STREQ(out, "0123456");
  const std::string shorter = "ab";
  EXPECT_STREQ(convertString2Char(out, sizeof out, &shorter), "ab");
}

TEST(DngTagReaders, DateTimeTags) {
  struct Case {
    const char* name;
    std::string text;  // padded or cut to the bytes given
    uint32_t type, count;
    bool ok;
    ZorviDngDateTime want;
    uint32_t consumed;
  };
  const ZorviDngDateTime sample(2019, 3, 2, 8, 5, 9);
  // The explicit lengths keep the embedded zero, which a plain literal conversion would stop at. A
  // type other than 0 or 2, or a count below 20, is refused before reading: nothing is consumed
  // and the date keeps its ones. Text that fails to parse has already been read, so 20 bytes are
  // gone and the date is cleared to zeros. A null date is also cleared but counts as success.
  const Case cases[] = {
      {"valid", std::string("2019:03:02 08:05:09\0", 20), 2, 20, true, sample, 20},
      {"type 0", std::string("2019:03:02 08:05:09\0", 20), 0, 20, true, sample, 20},
      {"longer count reads 20 bytes", std::string("2019:03:02 08:05:09\0+0100", 25), 2, 25, true, sample, 20},
      {"null date of zeros", std::string("0000:00:00 00:00:00\0", 20), 2, 20, true, {}, 20},
      {"null date of blanks and colons", std::string("    :  :     :  :  \0", 20), 2, 20, true, {}, 20},
      {"garbage", std::string("yesterday at noon!!\0", 20), 2, 20, false, {}, 20},
      {"dashes", std::string("2019-03-02 08:05:09\0", 20), 2, 20, false, {}, 20},
      {"count 19", std::string("2019:03:02 08:05:09", 19), 2, 19, false, {1, 1, 1, 1, 1, 1}, 0},
      {"wrong type", std::string("2019:03:02 08:05:09\0", 20), 7, 20, false, {1, 1, 1, 1, 1, 1}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FixtureStream f = zv::test::one_entry(TiffOrder::kBig, [&](TiffIfd& d, uint16_t t) {
      d.ascii_bytes(t, text_bytes(c.text));
    });
    const uint64_t start = f.stream->mPosition;
    // All ones is a state that neither a successful parse of these texts nor a clear produces.
    ZorviDngDateTime dt(1, 1, 1, 1, 1, 1);
    EXPECT_EQ(ParseDateTimeTag(*f.stream, 34665, 36867, c.type, c.count, dt), c.ok);
    EXPECT_EQ(f.stream->mPosition - start, c.consumed);
    EXPECT_EQ(dt.year, c.want.year);
    EXPECT_EQ(dt.month, c.want.month);
    EXPECT_EQ(dt.second, c.want.second);
  }
}

TEST(DngTagReaders, MatrixAndVectorTags) {
  for (TiffOrder order : {TiffOrder::kLittle, TiffOrder::kBig}) {
    SCOPED_TRACE(order == TiffOrder::kBig ? "big-endian" : "little-endian");
    TiffBuilder b(order);
    // d refers into the builder, and f.at looks up tags through it, so b has to stay alive as long
    // as f is used.
    TiffIfd& d = b.ifd0();
    d.srationals(50721, {{10000, 10000}, {-2500, 10000}, {1, 3}, {0, 1}, {7, 2}, {-1, 1}, {3, 4}, {5, 6}, {7, 8}})
        .rationals(50728, {{1, 2}, {1, 1}, {3, 4}})
        .doubles(50964, {1.0, std::numeric_limits<double>::infinity(), 0.0})
        .floats(50965, {0.5f, std::numeric_limits<float>::quiet_NaN(), 0.0f, 1.0f})
        .shorts(50966, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
    FixtureStream f(b.build());

    ZorviDngMatrix m;
    // After the type come the count, the rows and the columns. at() repositions the stream for
    // each call, so an earlier read does not affect the next.
    ASSERT_TRUE(ParseMatrixTag(f.at(d, 50721), 0, 50721, kTagTypeSRational, 9, 3, 3, m));
    EXPECT_EQ(m.rows, 3u);
    EXPECT_EQ(m.cols, 3u);
    // Exact comparison works because each entry is one double division of the same integers: -2500
    // / 10000 is -0.25, and 1 / 3 rounds the same way on both sides.
    const double want[9] = {1.0, -0.25, 1.0 / 3, 0.0, 3.5, -1.0, 0.75, 5.0 / 6, 0.875};
    for (int k = 0; k < 9; ++k) EXPECT_EQ(m.m[k / 3][k % 3], want[k]) << "entry " << k;
    // A 4 x 3 from twelve SHORT values, row by row.
    ZorviDngMatrix4x3 m43;
    ASSERT_TRUE(ParseMatrixTag(f.at(d, 50966), 0, 50966, kTagTypeShort, 12, 4, 3, m43));
    // Row 3, column 0 is index 3 * 3 + 0 = 9, which holds the value 10; row 1, column 2 is index
    // 5, which holds 6.
    EXPECT_EQ(m43.m[3][0], 10.0);
    EXPECT_EQ(m43.m[1][2], 6.0);
    // Wrong count: refused, nothing changed.
    const ZorviDngMatrix before = m;
    // The count has to equal rows times columns: 3 x 4 needs 12 and finds 9, then 3 x 3 needs 9
    // and is told 8.
    EXPECT_FALSE(ParseMatrixTag(f.at(d, 50721), 0, 50721, kTagTypeSRational, 9, 3, 4, m));
    EXPECT_FALSE(ParseMatrixTag(f.at(d, 50721), 0, 50721, kTagTypeSRational, 8, 3, 3, m));
    EXPECT_TRUE(m == before);

    ZorviDngVector v;
    ASSERT_TRUE(ParseVectorTag(f.at(d, 50728), 0, 50728, kTagTypeRational, 3, 3, v));
    EXPECT_EQ(v.count, 3u);
    EXPECT_EQ(v.v[0], 0.5);
    EXPECT_EQ(v.v[2], 0.75);
    EXPECT_FALSE(ParseVectorTag(f.at(d, 50728), 0, 50728, kTagTypeRational, 3, 4, v));
    // Non-finite values are refused too.
    EXPECT_FALSE(ParseVectorTag(f.at(d, 50964), 0, 50964, kTagTypeDouble, 3, 3, v));
    EXPECT_FALSE(ParseMatrixTag(f.at(d, 50965), 0, 50965, kTagTypeFloat, 4, 2, 2, m));
    // The first value in the refused vector was 1.0 and in the refused matrix 0.5, both finite.
    // Still seeing the old contents means the target is written only after the entire set has
    // passed.
    EXPECT_EQ(v.v[0], 0.5);
    EXPECT_TRUE(m == before);
    // A shape beyond 4 x 4 is the unknown error, as for the matrix itself.
    EXPECT_EQ(run_dng([&] { ParseMatrixTag(f.at(d, 50966), 0, 50966, kTagTypeShort, 12, 2, 6, m); }).code,
              kDngErrUnknown);
  }
}

TEST(DngRationals, SetReduceAndRead) {
  struct SCase {
    double x;
    int32_t dd;
    int32_t n, d;
  };
  // The numerator is x times dd rounded half away from zero, so -2.5 over 1 becomes -3. Products
  // out of range clamp to the int32_t limits and keep dd: 1e10 * 10000 gives INT32_MAX / 10000.
  // Zero and NaN become 0/1 whatever dd was, and dd 0 with a non-zero value gives 0/0.
  const SCase signed_cases[] = {
      {-1.5, 2, -3, 2},  {0.0, 7, 0, 1},     {-0.5, 100, -50, 100}, {0.25, 0, 0, 0},
      {1.005, 1000, 1005, 1000}, {-2.5, 1, -3, 1}, {1e10, 10000, INT32_MAX, 10000},
      {-1e10, 10000, INT32_MIN, 10000}, {std::numeric_limits<double>::quiet_NaN(), 5, 0, 1},
      {std::numeric_limits<double>::infinity(), 3, INT32_MAX, 3},
  };
  for (const SCase& c : signed_cases) {
    SCOPED_TRACE(c.x);
    // 99/99 matches no expected result, so a field that was not written shows up.
    ZorviDngSrational r(99, 99);
    r.setReal64(c.x, c.dd);
    EXPECT_EQ(r.n, c.n);
    EXPECT_EQ(r.d, c.d);
  }
  struct UCase {
    double x;
    uint32_t dd;
    uint32_t n, d;
  };
  // Same rule for the unsigned form, except that negative values cannot be represented and become
  // 0/1; infinity clamps to UINT32_MAX over dd.
  const UCase unsigned_cases[] = {
      {-1.5, 2, 0, 1},     {1.25, 4, 5, 4},       {0.333, 0, 0, 0},
      {0.0, 5, 0, 1},      {2.5, 1, 3, 1},        {1e12, 10000, UINT32_MAX, 10000},
      {std::numeric_limits<double>::quiet_NaN(), 5, 0, 1},
      {std::numeric_limits<double>::infinity(), 5, UINT32_MAX, 5},
  };
  for (const UCase& c : unsigned_cases) {
    SCOPED_TRACE(c.x);
    ZorviDngUrational r(99, 99);
    r.setReal64(c.x, c.dd);
    EXPECT_EQ(r.n, c.n);
    EXPECT_EQ(r.d, c.d);
  }

  ZorviDngUrational u(600, 1000);
  // Divides repeatedly: 600/1000, 60/100, 6/10. It ends there because 6 is not a multiple of 10.
  u.reduceByFactor(10);
  EXPECT_EQ(u.n, 6u);
  EXPECT_EQ(u.d, 10u);
  ZorviDngUrational stop(50, 10);
  stop.reduceByFactor(10);  // d reaches the factor and stops below it
  EXPECT_EQ(stop.n, 5u);
  EXPECT_EQ(stop.d, 1u);
  ZorviDngSrational s(-600, 1000);
  s.reduceByFactor(10);
  EXPECT_EQ(s.n, -6);
  EXPECT_EQ(s.d, 10);
  // Factors that could never stop (or divide INT32_MIN by -1) change nothing.
  ZorviDngUrational u1(8, 8), u0(8, 8);
  u1.reduceByFactor(1);
  u0.reduceByFactor(0);
  EXPECT_EQ(u1.n, 8u);
  EXPECT_EQ(u0.d, 8u);
  ZorviDngSrational sm(INT32_MIN, INT32_MIN), s0(0, 0);
  sm.reduceByFactor(-1);
  sm.reduceByFactor(1);
  s0.reduceByFactor(-2);
  EXPECT_EQ(sm.n, INT32_MIN);
  EXPECT_EQ(s0.d, 0);

  // A zero denominator reads as 0.0 instead of an infinity or NaN. INT32_MIN over -1 has to be
  // divided as doubles, since 2147483648 does not fit in int32_t.
  EXPECT_EQ(ZorviDngUrational(3, 0).getReal64(), 0.0);
  EXPECT_EQ(ZorviDngUrational(0xFFFFFFFFu, 2).getReal64(), 2147483647.5);
  EXPECT_EQ(ZorviDngSrational(-3, 0).getReal64(), 0.0);
  EXPECT_EQ(ZorviDngSrational(INT32_MIN, -1).getReal64(), 2147483648.0);
}

TEST(DngBufferSizes, PaddedProductsRoundingAndOverflow) {
  // The point is rows, then columns, and padding rounds the columns so that a row fills 16-byte
  // steps. Five 2-byte samples round up to 8, giving 8 * 2 rows * 3 planes * 2 bytes = 96;
  // unpadded it is 5 * 2 * 3 * 2 = 60.
  EXPECT_EQ(ComputeBufferSize(3, ZorviDngPoint(2, 5), 3, pad16Bytes), 96u);
  EXPECT_EQ(ComputeBufferSize(3, ZorviDngPoint(2, 5), 3, padNone), 60u);
  EXPECT_EQ(ComputeBufferSize(1, ZorviDngPoint(1, 17), 1, pad16Bytes), 32u);
  EXPECT_EQ(ComputeBufferSize(11, ZorviDngPoint(3, 5), 2, pad16Bytes), 3u * 2 * 4 * 8);
  EXPECT_EQ(ComputeBufferSize(12, ZorviDngPoint(1, 3), 1, pad16Bytes), 32u);
  EXPECT_EQ(ComputeBufferSize(99, ZorviDngPoint(4, 4), 1, pad16Bytes), 0u);  // unknown type: size 0
  EXPECT_EQ(ComputeBufferSize(3, ZorviDngPoint(0, 1000), 4, pad16Bytes), 0u);
  // 65536 * 65535 is 4294901760, which still fits in 32 bits and so marks the accepted side of the
  // limit.
  EXPECT_EQ(ComputeBufferSize(1, ZorviDngPoint(65536, 65535), 1, padNone), 0xFFFF0000u);

  // The last point has a zero side that would make the product 0, yet it throws: the sign is
  // tested before anything is multiplied.
  for (ZorviDngPoint p : {ZorviDngPoint(-1, 5), ZorviDngPoint(5, -1), ZorviDngPoint(INT32_MIN, 0)}) {
    auto out = run_dng([&] { ComputeBufferSize(3, p, 1, pad16Bytes); });
    EXPECT_EQ(out.code, kDngErrMemory);
    ASSERT_EQ(out.lines.size(), 1u);
    EXPECT_EQ(out.lines[0].text, "*** Error: Unable to allocate memory (Negative tile size) ***\n");
  }
  // Products past 32 bits are refused, not wrapped: 65536 x 65536 x 1 byte
  // would wrap to 0, 40000 x 30000 x 4 planes x 2 bytes to a small size.
  struct Big {
    uint32_t type;
    ZorviDngPoint size;
    uint32_t planes;
  };
  // The last two rows overflow only through padding. 0x7FFFFFFF one-byte samples round up to
  // 0x80000000, and two planes make 2^32; unpadded they would be 0xFFFFFFFE. In the same way
  // 0x7FFFFFF9 rounds up to 0x80000000 and doubles with 2-byte samples.
  const Big big[] = {{1, {65536, 65536}, 1}, {3, {30000, 40000}, 4}, {12, {INT32_MAX, INT32_MAX}, 0xFFFFFFFFu},
                     {1, {1, INT32_MAX}, 2}, {3, {1, 0x7FFFFFF9}, 1}};
  for (const Big& c : big) {
    auto out = run_dng([&] { ComputeBufferSize(c.type, c.size, c.planes, pad16Bytes); });
    EXPECT_EQ(out.code, kDngErrOverflow);
    ASSERT_EQ(out.lines.size(), 1u);
    EXPECT_EQ(out.lines[0].text,
              "*** Error: Arithmetic overflow/underflow (Arithmetic overflow computing buffer size.) ***\n");
  }

  uint32_t r = 1234;
  // The step is 16 divided by the pixel size, so 2 bytes give steps of 8 and 5 becomes 8. Size 3
  // does not divide 16 and uses a full step of 16, as the last of these calls shows.
  EXPECT_TRUE(RoundUpForPixelSize(5, 2, &r));
  EXPECT_EQ(r, 8u);
  EXPECT_TRUE(RoundUpForPixelSize(16, 1, &r));
  EXPECT_EQ(r, 16u);
  EXPECT_TRUE(RoundUpForPixelSize(3, 8, &r));
  EXPECT_EQ(r, 4u);
  EXPECT_TRUE(RoundUpForPixelSize(1, 3, &r));
  EXPECT_EQ(r, 16u);
  r = 1234;
  // Rounding 0xFFFFFFFF up to a multiple of 16 would need 2^32. The failure must leave the output
  // at its earlier value.
  EXPECT_FALSE(RoundUpForPixelSize(0xFFFFFFFFu, 1, &r));
  EXPECT_EQ(r, 1234u);
  EXPECT_TRUE(RoundUpUint32ToMultiple(10, 3, &r));
  EXPECT_EQ(r, 12u);
  EXPECT_FALSE(RoundUpUint32ToMultiple(10, 0, &r));
  // The next multiple of 7 after 4294967294 is 4294967299, past the 32-bit limit.
  EXPECT_FALSE(RoundUpUint32ToMultiple(0xFFFFFFFEu, 7, &r));

  EXPECT_EQ(SafeUint32DivideUp(0, 5), 0u);
  EXPECT_EQ(SafeUint32DivideUp(5, 0), 0u);
  EXPECT_EQ(SafeUint32DivideUp(10, 3), 4u);
  // Adding divisor - 1 to the numerator first would wrap here, so the quotient has to be rounded
  // up some other way.
  EXPECT_EQ(SafeUint32DivideUp(0xFFFFFFFFu, 2), 0x80000000u);
  int32_t i = 7;
  // -1 - INT32_MAX lands exactly on INT32_MIN, the lowest result that fits. The two calls after it
  // miss the range by one and leave the marker 7.
  EXPECT_TRUE(SafeInt32Sub(-1, INT32_MAX, &i));
  EXPECT_EQ(i, INT32_MIN);
  i = 7;
  EXPECT_FALSE(SafeInt32Sub(INT32_MIN, 1, &i));
  EXPECT_FALSE(SafeInt32Sub(INT32_MAX, -1, &i));
  EXPECT_EQ(i, 7);
  uint32_t u = 7;
  // 65535 * 65537 is 2^32 - 1, the largest product that fits; 65536 * 65536 is one more.
  EXPECT_TRUE(SafeUint32Mult(65535, 65537, &u));
  EXPECT_EQ(u, 0xFFFFFFFFu);
  u = 7;
  EXPECT_FALSE(SafeUint32Mult(65536, 65536, &u));
  EXPECT_FALSE(SafeUint32Add(0xFFFFFFFFu, 1, &u));
  EXPECT_EQ(u, 7u);
  EXPECT_TRUE(SafeUint32Add(0xFFFFFFFEu, 1, &u));
  EXPECT_EQ(u, 0xFFFFFFFFu);
}

float as_float(uint32_t bits) {
  float f;
  // Copies the bits instead of casting pointers, which would break the aliasing rules.
  std::memcpy(&f, &bits, sizeof f);
  return f;
}

// Independent decoders of the two formats.
double half_reference(uint16_t h) {
  // One sign bit, five exponent bits and ten mantissa bits. 0x3C00 has e = 15 and m = 0, so 1024 *
  // 2^-10 = 1. Exponent 31 is not treated specially, so callers have to leave it out.
  const int sign = h >> 15, e = (h >> 10) & 31, m = h & 1023;
  const double v = e == 0 ? std::ldexp(m, -24) : std::ldexp(1024 + m, e - 25);
  return sign ? -v : v;
}

double fp24_reference(uint32_t v) {
  // One sign bit, seven exponent bits and sixteen mantissa bits. 0x3F0000 has e = 63 and m = 0, so
  // 65536 * 2^-16 = 1. Exponent 127 must be left out by the caller.
  const int sign = v >> 23, e = (v >> 16) & 127, m = v & 0xFFFF;
  const double x = e == 0 ? std::ldexp(m, -78) : std::ldexp(65536 + m, e - 79);
  return sign ? -x : x;
}

TEST(DngSmallFloats, HalfAndFp24AgainstLdexp) {
  // Infinity becomes the largest finite half, 65504, with its sign kept; NaN becomes plus zero
  // even when its sign bit is set.
  EXPECT_EQ(as_float(DNG_HalfToFloat(0x7C00)), 65504.0f);
  EXPECT_EQ(DNG_HalfToFloat(0x7C00), 0x477FE000u);
  EXPECT_EQ(DNG_HalfToFloat(0xFC00), 0xC77FE000u);
  EXPECT_EQ(DNG_HalfToFloat(0x7E00), 0u);
  EXPECT_EQ(DNG_HalfToFloat(0xFE01), 0u);
  // Compared as bits because -0.0 == 0.0 is true for floats and would hide a lost sign.
  EXPECT_EQ(DNG_HalfToFloat(0x8000), 0x80000000u);
  EXPECT_EQ(as_float(DNG_HalfToFloat(0x0001)), std::ldexp(1.0f, -24));
  for (uint32_t h = 0; h < 0x10000; ++h) {
    // Exponent 31 holds the infinities and NaNs, whose replacement values are checked above and
    // differ from the reference.
    if (((h >> 10) & 31) == 31) continue;
    const float got = as_float(DNG_HalfToFloat(static_cast<uint16_t>(h)));
    ASSERT_EQ(got, static_cast<float>(half_reference(static_cast<uint16_t>(h)))) << "half 0x" << std::hex << h;
  }
  const uint8_t inf24[3] = {0x7F, 0, 0}, ninf24[3] = {0xFF, 0, 0}, nan24[3] = {0x7F, 0, 1}, nz[3] = {0x80, 0, 0};
  // 0x5F7FFF80 is the largest finite 24-bit value, (2 - 2^-16) * 2^63, so infinity saturates here
  // too.
  EXPECT_EQ(DNG_FP24ToFloat(inf24), 0x5F7FFF80u);
  EXPECT_EQ(DNG_FP24ToFloat(ninf24), 0xDF7FFF80u);
  EXPECT_EQ(DNG_FP24ToFloat(nan24), 0u);
  EXPECT_EQ(DNG_FP24ToFloat(nz), 0x80000000u);
  // Every exponent with a spread of mantissas (subnormals included).
  for (uint32_t e = 0; e < 127; ++e) {
    for (uint32_t m : {0u, 1u, 2u, 3u, 0x100u, 0x7FFFu, 0x8000u, 0xABCDu, 0xFFFFu}) {
      for (uint32_t sign : {0u, 1u}) {
        const uint32_t v = sign << 23 | e << 16 | m;
        // The decoder takes its three bytes most significant first, so sign and exponent share
        // p[0].
        const uint8_t p[3] = {static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)};
        // Seventeen significant bits and a smallest step of 2^-78 both fit a normal float, so the
        // cast is exact and equality is a fair test.
        ASSERT_EQ(as_float(DNG_FP24ToFloat(p)), static_cast<float>(fp24_reference(v))) << "fp24 0x" << std::hex << v;
      }
    }
  }
}

}  // namespace
