// The DNG byte stream: typed reads in both byte orders, bounds and their log
// line, the read window over files, copies, unopenable and oversized files,
// and the conversions of every TIFF field type.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "dng/dng_stream.h"
#include "platform/android_log.h"
#include "tests/common/dng_builder.h"
#include "tests/dng/dng_test_util.h"

namespace {

using namespace zv::dng;
using zv::test::FixtureStream;
using zv::test::run_dng;
using zv::test::texts;
using zv::test::TiffBuilder;
using zv::test::TiffBytes;
using zv::test::TiffIfd;
using zv::test::TiffOrder;

constexpr TiffOrder kOrders[] = {TiffOrder::kLittle, TiffOrder::kBig};
const char* order_name(TiffOrder o) { return o == TiffOrder::kBig ? "big-endian" : "little-endian"; }

// Builds the expected log text. The position is cut to 32 bits as in the log line, so a position
// of 2^32 is printed as 0 and 2^64 - 3 as -3.
std::string overrun_line(uint32_t n, uint64_t pos, int32_t size) {
  char buf[128];
  std::snprintf(buf, sizeof buf, "size : %d mPosition : %d mBufferSize %d", static_cast<int32_t>(n),
                static_cast<int32_t>(pos), size);
  return buf;
}

// Expects the two lines of an overrun and -9994.
void expect_overrun(const zv::test::DngOutcome& out, uint32_t n, uint64_t pos, int32_t size) {
  EXPECT_TRUE(out.threw);
  EXPECT_EQ(out.code, kDngErrBadFormat);
  // Stops this helper before the lines are indexed. It does not stop the calling test, which goes
  // on with its next check.
  ASSERT_EQ(out.lines.size(), 2u) << texts(out.lines);
  EXPECT_EQ(out.lines[0].priority, ANDROID_LOG_ERROR);
  EXPECT_EQ(out.lines[0].tag, "ZORVIDNG_N");
  EXPECT_EQ(out.lines[0].text, overrun_line(n, pos, size));
  EXPECT_EQ(out.lines[1].text, "*** Error: File format is invalid (Stream Buffer Overflow Error) ***\n");
}

TEST(DngStream, TypedReadsAgreeInBothByteOrders) {
  const std::vector<uint8_t> raw = {1, 2, 3, 250, 0, 7};
  for (TiffOrder order : kOrders) {
    SCOPED_TRACE(order_name(order));
    TiffBuilder b(order);
    TiffIfd& ifd = b.ifd0();
    // The multi-byte values have bytes that differ from one another, so a read in the wrong order
    // yields another number.
    ifd.bytes(1, {0xAB})
        .shorts(2, {0x1234, 0xFEDC, 7})
        .longs(3, {0x89ABCDEFu, 1})
        .floats(4, {-1.75f, 3.0e38f})
        .doubles(5, {-0.1, 6.02214076e23})
        .undefined(6, raw);
    FixtureStream s(b.build());
    EXPECT_EQ(s.stream->isLittleEndian(), order == TiffOrder::kLittle);
    EXPECT_EQ(s.at(ifd, 1).get_ZMUINT8(), 0xAB);
    // at() places the stream on the value of a tag and returns the stream itself. The later at()
    // calls move this same st, even where their result is not used.
    ZorviDngStream& st = s.at(ifd, 2);
    EXPECT_EQ(st.get_ZMUINT16(), 0x1234);
    EXPECT_EQ(st.get_ZMUINT16(), 0xFEDC);
    EXPECT_EQ(st.get_ZMUINT16(), 7);
    // Three shorts of two bytes each were read, so the position is 6 bytes past the start of the
    // value.
    EXPECT_EQ(st.getPosition(), s.file.value_offset(ifd, 2) + 6);
    s.at(ifd, 3);
    EXPECT_EQ(st.get_ZMUINT32(), 0x89ABCDEFu);
    EXPECT_EQ(st.get_ZMUINT32(), 1u);
    s.at(ifd, 4);
    // get_ZMFLOAT returns the bit pattern of the float as an integer, not a float. The expected
    // bits are therefore taken with memcpy, and a conversion by value would give a different
    // number.
    const float f0 = -1.75f, f1 = 3.0e38f;
    uint32_t bits0, bits1;
    std::memcpy(&bits0, &f0, 4);
    std::memcpy(&bits1, &f1, 4);
    EXPECT_EQ(st.get_ZMFLOAT(), bits0);
    EXPECT_EQ(st.get_ZMFLOAT(), bits1);
    s.at(ifd, 5);
    EXPECT_EQ(st.get_ZMDOUBLE(), -0.1);
    EXPECT_EQ(st.get_ZMDOUBLE(), 6.02214076e23);
    // Two doubles take 16 bytes. The position in the file equals the builder's offset because the
    // stream covers the whole file from its start.
    EXPECT_EQ(st.getPositionInOriginalFile(), s.file.value_offset(ifd, 5) + 16u);
    // Raw bytes are never swapped.
    s.at(ifd, 6);
    uint8_t got[6] = {};
    st.GET(got, 6);
    EXPECT_EQ(std::vector<uint8_t>(got, got + 6), raw);
  }
}

// One kind of read with the number of bytes it needs. That number sets the last valid position and
// is also the size expected in the log line.
struct OverrunCase {
  const char* name;
  uint32_t n;
  std::function<void(ZorviDngStream&)> read;
};

TEST(DngStream, ReadsStopAtTheBufferSize) {
  std::vector<uint8_t> data(64);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i);
  const int32_t size = static_cast<int32_t>(data.size());
  const OverrunCase cases[] = {
      {"u8", 1, [](ZorviDngStream& s) { s.get_ZMUINT8(); }},
      {"u16", 2, [](ZorviDngStream& s) { s.get_ZMUINT16(); }},
      {"u32", 4, [](ZorviDngStream& s) { s.get_ZMUINT32(); }},
      {"float", 4, [](ZorviDngStream& s) { s.get_ZMFLOAT(); }},
      {"double", 8, [](ZorviDngStream& s) { s.get_ZMDOUBLE(); }},
      {"raw 13", 13, [](ZorviDngStream& s) {
         uint8_t b[13];
         s.GET(b, 13);
       }},
  };
  for (const OverrunCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The byte order is left as constructed. The double case relies on this: it expects one read
    // of 8 bytes, which a big-endian stream would split into two reads of 4.
    ZorviDngStream s(reinterpret_cast<char*>(data.data()), static_cast<uint32_t>(data.size()));
    // The last whole value reads, one byte later it does not.
    s.mPosition = data.size() - c.n;
    auto ok = run_dng([&] { c.read(s); });
    EXPECT_FALSE(ok.threw);
    EXPECT_TRUE(ok.lines.empty());
    // A value that ends exactly at the buffer size is still in bounds, for example a u32 read from
    // 60 to 64.
    EXPECT_EQ(s.mPosition, data.size());
    s.mPosition = data.size() - c.n + 1;
    expect_overrun(run_dng([&] { c.read(s); }), c.n, s.mPosition, size);
    EXPECT_EQ(s.mPosition, data.size() - c.n + 1) << "a failed read moved the position";
    // Positions far past the end (also where position + n wraps 64 bits).
    for (uint64_t pos : {uint64_t{1} << 32, ~uint64_t{0} - 2}) {
      // 2^32 has only zeros in its low 32 bits, so a bound check done in 32 bits would accept it.
      // For 2^64 - 3 a four-byte read ends at 1 after wrapping, which a check of position + n
      // alone would take for a valid end.
      s.mPosition = pos;
      expect_overrun(run_dng([&] { c.read(s); }), c.n, pos, size);
    }
  }
}

// A big-endian double is read as two four-byte words, each with its own bound check. A failure in
// the second word leaves the position after the first, unlike the other failing reads, which do
// not move it.
TEST(DngStream, BigEndianDoubleFailsAfterItsFirstHalf) {
  // The byte values do not matter here, only the length of 12, which leaves room for half a double
  // at position 8.
  std::vector<uint8_t> data(12, 0x3F);
  ZorviDngStream s(reinterpret_cast<char*>(data.data()), 12);
  s.setBigEndian();
  s.mPosition = 8;
  // The first word covers bytes 8 to 12 and succeeds. The second would need 12 to 16, so the log
  // reports size 4 at position 12.
  expect_overrun(run_dng([&] { s.get_ZMDOUBLE(); }), 4, 12, 12);
  EXPECT_EQ(s.mPosition, 12u);
  // Little-endian doubles are one bounded read of eight bytes.
  s.setLittleEndian();
  s.mPosition = 8;
  expect_overrun(run_dng([&] { s.get_ZMDOUBLE(); }), 8, 8, 12);
  EXPECT_EQ(s.mPosition, 8u);
  // A rational's second word is bounded on its own too.
  s.mPosition = 6;
  // The numerator takes bytes 6 to 10. The denominator would end at 14, beyond 12, so the failure
  // is reported at position 10.
  expect_overrun(run_dng([&] { s.getTagValue_urational(kTagTypeRational); }), 4, 10, 12);
  EXPECT_EQ(s.mPosition, 10u);
}

TEST(DngStream, SourcesThatCannotBeReadFailEveryRead) {
  const std::string dir = ::testing::TempDir();
  // A missing path and the path of an existing directory have to end in the same state: not valid,
  // not a file, and both sizes 0.
  for (const std::string& path : {dir + "/zv-no-such-file.dng", dir}) {
    SCOPED_TRACE(path);
    ZorviDngStream s(path);
    EXPECT_FALSE(s.mIsValid);
    EXPECT_FALSE(s.mIsFile);
    EXPECT_EQ(s.mBufferSize, 0);
    EXPECT_EQ(s.mLength, 0);
    expect_overrun(run_dng([&] { s.get_ZMUINT8(); }), 1, 0, 0);
  }
  // A memory size of 2 GiB or more turns negative: nothing can be read, and
  // nothing behind the small buffer is touched.
  std::vector<uint8_t> small(16);
  // As a signed 32-bit number 0x80000000 is -2147483648. The size must be compared as negative,
  // since reading it as unsigned would let reads run past the 16 bytes that really exist.
  ZorviDngStream big(reinterpret_cast<char*>(small.data()), 0x80000000u);
  EXPECT_LT(big.mBufferSize, 0);
  expect_overrun(run_dng([&] { big.get_ZMUINT8(); }), 1, 0, big.mBufferSize);
  // A stream built without a source counts as valid, in contrast to one whose file could not be
  // opened. Its size is still 0, so the first read fails with the usual overrun.
  ZorviDngStream none;
  EXPECT_TRUE(none.mIsValid);
  expect_overrun(run_dng([&] { none.get_ZMUINT16(); }), 2, 0, 0);
}

class TempFile {
 public:
  // Creates a uniquely named file with the given bytes and removes it on destruction. ASSERT
  // macros cannot be used in a constructor, so the checks are EXPECTs and the writing is guarded
  // by a test of fd.
  explicit TempFile(const std::vector<uint8_t>& bytes) {
    path_ = ::testing::TempDir() + "/zv_dng_stream_XXXXXX";
    // mkstemp replaces the X characters in place and needs a terminated, writable buffer. The
    // resulting name is copied back to path_ afterwards.
    std::vector<char> name(path_.begin(), path_.end());
    name.push_back(0);
    const int fd = mkstemp(name.data());
    EXPECT_GE(fd, 0);
    path_ = name.data();
    if (fd >= 0) {
      EXPECT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
      close(fd);
    }
  }
  ~TempFile() { unlink(path_.c_str()); }
  const std::string& path() const { return path_; }
  void overwrite(const std::vector<uint8_t>& bytes) const {
    // Mode r+b changes the existing file without replacing or truncating it, so a stream that
    // already has it open sees the new bytes on its next refill.
    FILE* f = std::fopen(path_.c_str(), "r+b");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
    // Closing flushes the buffered bytes. Without it the test could still read the old contents
    // from the file.
    std::fclose(f);
  }

 private:
  std::string path_;
};

std::vector<uint8_t> pattern(size_t n, uint8_t salt) {
  std::vector<uint8_t> v(n);
  // i * 7 repeats after 256 bytes, and the added i >> 8 makes neighbouring blocks differ. Data
  // taken from a wrong window is therefore noticed: a shift by 4096 changes each byte by 16.
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(i * 7 + (i >> 8) + salt);
  return v;
}

// The stream keeps a window of up to 4096 bytes of the file. Two contents that differ at each
// index show whether a byte came from the window or from a new read of the file.
TEST(DngStream, FileWindowRefillsOnlyWhenAReadLeavesIt) {
  const std::vector<uint8_t> before = pattern(10000, 0), after = pattern(10000, 99);
  TempFile file(before);
  ZorviDngStream s(file.path());
  ASSERT_TRUE(s.mIsValid);
  EXPECT_TRUE(s.mIsFile);
  EXPECT_EQ(s.mLength, 10000);
  // The first window is filled on construction, before any read.
  EXPECT_EQ(s.mWindowEnd, 4096u);

  // 5000 bytes from 4000: the last 96 bytes of the first window, a whole
  // second one and the start of a third, in order.
  s.mPosition = 4000;
  std::vector<uint8_t> got(5000);
  s.GET(got.data(), 5000);
  EXPECT_EQ(got, std::vector<uint8_t>(before.begin() + 4000, before.begin() + 9000));
  // Of the 5000 bytes, 96 come from the first window and 4096 from the second. The remaining 808
  // start at 8192 and end at 9000. The third window itself runs on to the end of the file at
  // 10000.
  EXPECT_EQ(s.mWindowStart, 8192u);
  EXPECT_EQ(s.mWindowEnd, 10000u);
  EXPECT_EQ(s.mPosition, 9000u);

  // Reads inside the current window come from it: a change of the file is
  // not seen until a read leaves the window.
  file.overwrite(after);
  s.mPosition = 8200;
  // The file already holds the new bytes at this point, so getting the old value proves that the
  // window was not refilled.
  EXPECT_EQ(s.get_ZMUINT8(), before[8200]);
  s.mPosition = 9999;
  EXPECT_EQ(s.get_ZMUINT8(), before[9999]);
  EXPECT_EQ(s.mWindowStart, 8192u);
  // Before the window: refilled from the new position.
  s.mPosition = 100;
  EXPECT_EQ(s.get_ZMUINT8(), after[100]);
  EXPECT_EQ(s.mWindowStart, 100u);
  // A refill starts at the requested position, not at a multiple of 4096: 100 + 4096 = 4196.
  EXPECT_EQ(s.mWindowEnd, 4196u);
  // The end of the window counts as inside it; the next read refills there.
  s.mPosition = 4196;
  // The byte order matters only now, as the reads before this one were single bytes or raw copies.
  s.setBigEndian();
  EXPECT_EQ(s.get_ZMUINT16(), after[4196] << 8 | after[4197]);
  EXPECT_EQ(s.mWindowStart, 4196u);
  expect_overrun(run_dng([&] {
                   // The last byte of the file is inside it but the second is not: 9999 + 2 is one
                   // more than the size of 10000.
                   s.mPosition = 9999;
                   s.get_ZMUINT16();
                 }),
                 2, 9999, 10000);
}

TEST(DngStream, CopiesReadTheSameSourceIndependently) {
  for (bool from_file : {false, true}) {
    SCOPED_TRACE(from_file ? "file" : "memory");
    std::vector<uint8_t> bytes = pattern(9000, 5);
    TempFile file(bytes);
    ZorviDngStream mem(reinterpret_cast<char*>(bytes.data()), static_cast<uint32_t>(bytes.size()));
    ZorviDngStream disk(file.path());
    // Both streams are built in each round, and the rest of the test uses only the chosen one. The
    // memory stream needs bytes to stay alive and unchanged for as long as it is read.
    ZorviDngStream& s = from_file ? disk : mem;
    s.setBigEndian();
    s.mPosition = 10;
    {
      // Copying from a reference and from a pointer must behave alike. Both take over the position
      // and byte order of the source at the time of the copy.
      ZorviDngStream copy(s);
      ZorviDngStream copy2(&s);
      // A copy only borrows the open file. If it owned it, leaving this scope would close the file
      // that the original still needs.
      EXPECT_FALSE(copy.mOwnsFile);
      EXPECT_FALSE(copy.isLittleEndian());
      EXPECT_EQ(copy.mPosition, 10u);
      EXPECT_EQ(copy.mLength, 9000);
      EXPECT_TRUE(copy.mPath.empty());
      copy.setLittleEndian();
      // 6000 lies outside the first 4096 bytes, so in the file round the copy has to refill its
      // own window without disturbing the others.
      copy.mPosition = 6000;
      EXPECT_EQ(copy.get_ZMUINT16(), bytes[6000] | bytes[6001] << 8);
      // The second copy still reads big-endian from position 10, although the first has since
      // changed both its order and its position.
      EXPECT_EQ(copy2.get_ZMUINT16(), bytes[10] << 8 | bytes[11]);
    }
    // The original is where it was and its file is still open.
    EXPECT_EQ(s.mPosition, 10u);
    EXPECT_EQ(s.get_ZMUINT16(), bytes[10] << 8 | bytes[11]);
    // Far from position 10 on purpose: for a file this forces a refill, which works only if the
    // copies left the file open when they were destroyed.
    s.mPosition = 8000;
    EXPECT_EQ(s.get_ZMUINT8(), bytes[8000]);
  }
}

// A length of 2^31 + 16 does not fit the signed 32-bit sizes of the stream. The file has to be
// refused as a whole, with size 0, rather than opened with a wrapped or shortened length.
TEST(DngStream, FilesPast2GiBAreRefused) {
  const std::string path = ::testing::TempDir() + "/zv_dng_huge_XXXXXX";
  std::vector<char> name(path.begin(), path.end());
  name.push_back(0);
  const int fd = mkstemp(name.data());
  ASSERT_GE(fd, 0);
  // Sparse: no disk space is used. The 64-bit call also works on 32-bit
  // hosts, where the library's own open must then refuse the file.
  const bool sized = ftruncate64(fd, static_cast<off64_t>(0x80000000LL + 16)) == 0;
  close(fd);
  if (sized) {
    // A string selects the constructor that opens a path, while a char pointer with a size would
    // mean a buffer in memory.
    ZorviDngStream s{std::string(name.data())};
    EXPECT_FALSE(s.mIsValid);
    EXPECT_EQ(s.mBufferSize, 0);
    expect_overrun(run_dng([&] { s.get_ZMUINT8(); }), 1, 0, 0);
  }
  // Removed before the skip below, which leaves the test at once, so the file is gone whether or
  // not it could be enlarged.
  unlink(name.data());
  if (!sized) GTEST_SKIP() << "cannot make a sparse file of 2 GiB here";
}

// One value of a field type through every conversion.
struct ConversionCase {
  const char* name;
  // Writes one entry of the tested type under the tag number it is given.
  std::function<void(TiffIfd&, uint16_t)> add;
  // The TIFF field type passed to the conversions. It has to match what add writes.
  uint32_t type;
  // Expected unsigned value: halves round up, so 5/2 gives 3. Negative values and NaN become 0,
  // and values that are too large become the maximum, as 4.5e9 does.
  uint32_t u32;
  // Expected signed value: halves round away from zero, so -2.5 gives -3 and -3/2 gives -2. Values
  // out of range are clamped to the nearest limit and NaN becomes 0.
  int32_t i32;
  // Expected real value. A zero denominator gives 0.0, not infinity, while NaN and infinities
  // stored as floating point are passed through.
  double real;
  // Expected unsigned fraction. A RATIONAL keeps its stored words, even 7/0, and an integer n
  // becomes n/1. A real value is scaled by 10000, so 1.25 gives 12500/10000, and negative values
  // become 0/1. For -1/-2 both signs are dropped, which gives 1/2.
  ZorviDngUrational ur;
  // Expected signed fraction. An SRATIONAL keeps its stored words, while other convertible types
  // are scaled by 10000, so the byte 200 gives 2000000/10000. Where the scaled number would not
  // fit, the clamped value is put over 1, as for the largest LONG. Zero is 0/10000, but NaN is
  // 0/1.
  ZorviDngSrational sr;
  // Bytes by which each conversion moves the position. Types without a numeric conversion, such as
  // ASCII or an unknown type, move it by 0 and yield zeros.
  uint32_t consumed;
};

double nan_value() { return std::numeric_limits<double>::quiet_NaN(); }
double inf_value() { return std::numeric_limits<double>::infinity(); }

constexpr uint32_t kMaxU = UINT32_MAX;
constexpr int32_t kMaxI = INT32_MAX, kMinI = INT32_MIN;

// Runs each stored value through all five conversions and checks the result together with the
// bytes consumed, which must be the same whichever conversion is asked for.
TEST(DngStream, TagValueConversionsOfEveryFieldType) {
  const ConversionCase cases[] = {
      {"BYTE 200", [](TiffIfd& d, uint16_t t) { d.bytes(t, {200}); }, 1, 200, 200, 200, {200, 1}, {2000000, 10000}, 1},
      {"SHORT 7", [](TiffIfd& d, uint16_t t) { d.shorts(t, {7}); }, 3, 7, 7, 7, {7, 1}, {70000, 10000}, 2},
      {"LONG max", [](TiffIfd& d, uint16_t t) { d.longs(t, {kMaxU}); }, 4, kMaxU, kMaxI, 4294967295.0, {kMaxU, 1}, {kMaxI, 1}, 4},
      {"IFD 77", [](TiffIfd& d, uint16_t t) { d.ifds(t, {77}); }, 13, 77, 77, 77, {77, 1}, {770000, 10000}, 4},
      {"SBYTE -1", [](TiffIfd& d, uint16_t t) { d.sbytes(t, {-1}); }, 6, 0, -1, -1, {0, 1}, {-10000, 10000}, 1},
      {"SSHORT -300", [](TiffIfd& d, uint16_t t) { d.sshorts(t, {-300}); }, 8, 0, -300, -300, {0, 1}, {-3000000, 10000}, 2},
      {"SLONG min", [](TiffIfd& d, uint16_t t) { d.slongs(t, {kMinI}); }, 9, 0, kMinI, -2147483648.0, {0, 1}, {kMinI, 1}, 4},
      {"RATIONAL 5/2", [](TiffIfd& d, uint16_t t) { d.rationals(t, {{5, 2}}); }, 5, 3, 3, 2.5, {5, 2}, {25000, 10000}, 8},
      {"RATIONAL 7/0", [](TiffIfd& d, uint16_t t) { d.rationals(t, {{7, 0}}); }, 5, 0, 0, 0.0, {7, 0}, {0, 10000}, 8},
      {"SRATIONAL -3/2", [](TiffIfd& d, uint16_t t) { d.srationals(t, {{-3, 2}}); }, 10, 0, -2, -1.5, {0, 1}, {-3, 2}, 8},
      {"SRATIONAL -1/-2", [](TiffIfd& d, uint16_t t) { d.srationals(t, {{-1, -2}}); }, 10, 1, 1, 0.5, {1, 2}, {-1, -2}, 8},
      {"SRATIONAL min/min", [](TiffIfd& d, uint16_t t) { d.srationals(t, {{kMinI, kMinI}}); }, 10, 1, 1, 1.0,
       {0x80000000u, 0x80000000u}, {kMinI, kMinI}, 8},
      {"SRATIONAL 1/0", [](TiffIfd& d, uint16_t t) { d.srationals(t, {{1, 0}}); }, 10, 0, 0, 0.0, {1, 0}, {1, 0}, 8},
      {"FLOAT 1.25", [](TiffIfd& d, uint16_t t) { d.floats(t, {1.25f}); }, 11, 1, 1, 1.25, {12500, 10000}, {12500, 10000}, 4},
      {"FLOAT NaN", [](TiffIfd& d, uint16_t t) { d.floats(t, {std::numeric_limits<float>::quiet_NaN()}); }, 11, 0, 0,
       nan_value(), {0, 1}, {0, 1}, 4},
      {"DOUBLE 4.5e9", [](TiffIfd& d, uint16_t t) { d.doubles(t, {4.5e9}); }, 12, kMaxU, kMaxI, 4.5e9, {kMaxU, 1}, {kMaxI, 1}, 8},
      {"DOUBLE -2.5", [](TiffIfd& d, uint16_t t) { d.doubles(t, {-2.5}); }, 12, 0, -3, -2.5, {0, 1}, {-25000, 10000}, 8},
      {"DOUBLE 2.5", [](TiffIfd& d, uint16_t t) { d.doubles(t, {2.5}); }, 12, 3, 3, 2.5, {25000, 10000}, {25000, 10000}, 8},
      {"DOUBLE 0.5", [](TiffIfd& d, uint16_t t) { d.doubles(t, {0.5}); }, 12, 1, 1, 0.5, {5000, 10000}, {5000, 10000}, 8},
      {"DOUBLE 0", [](TiffIfd& d, uint16_t t) { d.doubles(t, {0.0}); }, 12, 0, 0, 0.0, {0, 1}, {0, 10000}, 8},
      {"DOUBLE -0.25", [](TiffIfd& d, uint16_t t) { d.doubles(t, {-0.25}); }, 12, 0, 0, -0.25, {0, 1}, {-2500, 10000}, 8},
      {"DOUBLE -3e9", [](TiffIfd& d, uint16_t t) { d.doubles(t, {-3e9}); }, 12, 0, kMinI, -3e9, {0, 1}, {kMinI, 1}, 8},
      {"DOUBLE NaN", [](TiffIfd& d, uint16_t t) { d.doubles(t, {nan_value()}); }, 12, 0, 0, nan_value(), {0, 1}, {0, 1}, 8},
      {"DOUBLE +inf", [](TiffIfd& d, uint16_t t) { d.doubles(t, {inf_value()}); }, 12, kMaxU, kMaxI, inf_value(),
       {kMaxU, 1}, {kMaxI, 1}, 8},
      {"DOUBLE -inf", [](TiffIfd& d, uint16_t t) { d.doubles(t, {-inf_value()}); }, 12, 0, kMinI, -inf_value(), {0, 1},
       {kMinI, 1}, 8},
      {"ASCII", [](TiffIfd& d, uint16_t t) { d.ascii(t, "12"); }, 2, 0, 0, 0.0, {0, 1}, {0, 10000}, 0},
      {"UNDEFINED", [](TiffIfd& d, uint16_t t) { d.undefined(t, {9, 9}); }, 7, 0, 0, 0.0, {0, 1}, {0, 10000}, 0},
      {"type 14", [](TiffIfd& d, uint16_t t) { d.raw(t, 14, 1, {1, 2}); }, 14, 0, 0, 0.0, {0, 1}, {0, 10000}, 0},
      {"type 15", [](TiffIfd& d, uint16_t t) { d.raw(t, 15, 1, {1, 2, 3, 4, 5, 6, 7, 8}); }, 15, 0, 0, 0.0, {0, 1},
       {0, 10000}, 0},
      {"type 0", [](TiffIfd& d, uint16_t t) { d.raw(t, 0, 1, {1}); }, 0, 0, 0, 0.0, {0, 1}, {0, 10000}, 0},
  };
  for (TiffOrder order : kOrders) {
    for (const ConversionCase& c : cases) {
      SCOPED_TRACE(std::string(c.name) + ", " + order_name(order));
      FixtureStream s = zv::test::one_entry(order, c.add);
      ZorviDngStream& st = *s.stream;
      const uint64_t start = st.mPosition;
      // Each conversion moves the stream, so the position is reset before the next one. The
      // reference return type is essential: without it the lambda would return a copy, and the
      // checks on st.mPosition would see no movement.
      auto from_start = [&]() -> ZorviDngStream& {
        st.mPosition = start;
        return st;
      };
      EXPECT_EQ(from_start().getTagValue_ZMUINT32(c.type), c.u32);
      EXPECT_EQ(st.mPosition - start, c.consumed);
      EXPECT_EQ(from_start().getTagValue_ZMINT32(c.type), c.i32);
      EXPECT_EQ(st.mPosition - start, c.consumed);
      const double real = from_start().getTagValue_ZMDOUBLE(c.type);
      // NaN never compares equal to itself, so it needs a check of its own.
      if (std::isnan(c.real)) {
        EXPECT_TRUE(std::isnan(real));
      } else {
        EXPECT_EQ(real, c.real);
      }
      EXPECT_EQ(st.mPosition - start, c.consumed);
      const ZorviDngUrational ur = from_start().getTagValue_urational(c.type);
      // Numerator and denominator are compared separately, because the form of the fraction counts
      // too: 25000/10000 is not accepted where 5/2 is expected.
      EXPECT_EQ(ur.n, c.ur.n);
      EXPECT_EQ(ur.d, c.ur.d);
      EXPECT_EQ(st.mPosition - start, c.consumed);
      const ZorviDngSrational sr = from_start().getTagValue_srational(c.type);
      EXPECT_EQ(sr.n, c.sr.n);
      EXPECT_EQ(sr.d, c.sr.d);
      EXPECT_EQ(st.mPosition - start, c.consumed);
    }
  }
}

}  // namespace
