// The test TIFF/DNG builder: its files read back identically through
// libtiff's tiffdump and through our own stream, in both byte orders.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "dng/dng_stream.h"
#include "tests/common/dng_builder.h"
#include "tests/dng/dng_test_util.h"

namespace {

using namespace zv::dng;
using zv::test::FixtureStream;
using zv::test::TiffBuilder;
using zv::test::TiffFile;
using zv::test::TiffIfd;
using zv::test::TiffOrder;

// Builds one multi-IFD TIFF in memory and checks its layout twice in both byte orders: by
// comparison with tiffdump, and by walking it with ZorviDngStream. fill() populates the caller's
// TiffBuilder and returns pointers to the IFDs it made. The tests pass those IFDs back to the
// built file to look up offsets, keeping the builder in scope meanwhile. The last test uses raw
// entries whose declared type and count do not describe their payload.
struct Tree {
  TiffIfd* ifd0;
  TiffIfd* sub0;
  TiffIfd* sub1;
  TiffIfd* exif;
  TiffIfd* ifd1;
  TiffIfd* ifd1_sub;
};

// IFD0 with every field type (inline and out of line), two SubIFDs and an
// Exif IFD; a chained IFD1 with a SubIFD of its own.
Tree fill(TiffBuilder& b) {
  Tree t;
  t.ifd0 = &b.ifd0();
  // Tags are added out of order on purpose of coverage (50721 before 50706, then 50000), and the
  // walk below requires ascending tags in the file. Three SHORTs take 6 bytes and go out of line,
  // while one SHORT fits the 4-byte field.
  t.ifd0->longs(254, {0})
      .shorts(256, {64})
      .longs(257, {48})
      .shorts(258, {16, 16, 16})
      .ascii(271, "Zorvi")
      .ascii(272, "T")
      .rationals(282, {{300, 1}})
      .srationals(50721, {{10000, 10000}, {-2500, 10000}, {1, 3}, {5, -7}})
      .bytes(50706, {1, 4, 0, 0})
      .bytes(50707, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10})
      .sbytes(50000, {-1, 2, -128})
      .sshorts(50001, {-300, 400})
      .slongs(50002, {-70000})
      .floats(50003, {1.5f, -0.25f})
      .floats(50004, {3.0e-5f})
      .doubles(50005, {3.14159265358979, -2.5e-7})
      .undefined(50006, {0, 1, 2, 250, 255})
      .ifds(50007, {0x1234, 100});
  // Creation order matters: the walk expects the SubIFDs pointer array to list sub0 before sub1.
  t.sub0 = &t.ifd0->child();
  t.sub0->longs(254, {0}).shorts(256, {4000}).shorts(262, {32803}).bytes(33422, {0, 1, 1, 2});
  t.sub1 = &t.ifd0->child();
  t.sub1->longs(254, {1}).shorts(256, {256});
  t.exif = &t.ifd0->child(zv::test::kTiffTagExifIfd);
  t.exif->ascii(36867, "2019:03:02 08:05:09").rationals(33434, {{1, 250}}).undefined(37500, {'Z', 'V', 0});
  // Only IFD0 links onward, to this IFD; the walk expects a next offset of 0 in the others.
  t.ifd1 = &b.chain();
  t.ifd1->longs(254, {1}).shorts(259, {7}).ascii(305, "builder");
  t.ifd1_sub = &t.ifd1->child(zv::test::kTiffTagSubIfds, zv::test::kTiffIfd);
  // The smallest denormal has a single bit set in its eight bytes, so a swapped or rounded value
  // cannot pass for it.
  t.ifd1_sub->shorts(256, {8}).doubles(50100, {std::numeric_limits<double>::denorm_min()});
  return t;
}

TEST(DngBuilder, FilesReadBackIdenticallyThroughTiffdump) {
  if (!zv::test::have_tiffdump()) GTEST_SKIP() << "tiffdump (libtiff-tools) is not installed";
  for (TiffOrder order : {TiffOrder::kLittle, TiffOrder::kBig}) {
    SCOPED_TRACE(order == TiffOrder::kBig ? "big-endian" : "little-endian");
    TiffBuilder b(order);
    fill(b);
    const TiffFile file = b.build();
    // IFD0, its two SubIFDs, the Exif IFD, IFD1 and IFD1's SubIFD.
    EXPECT_EQ(file.ifd_offsets.size(), 6u);
    EXPECT_EQ(zv::test::compare_with_tiffdump(file), "");

    // The comparison does catch a changed value.
    TiffFile changed = file;
    // Tag 256 is one inline SHORT, 64 (0x0040). Its low byte is first in little-endian files and
    // second in big-endian ones, so flipping bit 0 there gives 65 in both.
    const uint32_t at = file.value_offset(b.ifd0(), 256);
    changed.bytes[at + (order == TiffOrder::kBig ? 1 : 0)] ^= 1;
    EXPECT_NE(zv::test::compare_with_tiffdump(changed).find("tag 256"), std::string::npos);
  }
}

// The same files walked with our own stream: header, entry fields, the
// chain and the child offsets.
TEST(DngBuilder, LayoutWalksWithTheDngStream) {
  for (TiffOrder order : {TiffOrder::kLittle, TiffOrder::kBig}) {
    SCOPED_TRACE(order == TiffOrder::kBig ? "big-endian" : "little-endian");
    TiffBuilder b(order, 42);
    const Tree t = fill(b);
    FixtureStream f(b.build());
    ZorviDngStream& s = *f.stream;
    s.mPosition = 0;
    // Both bytes of the mark are equal, so it reads the same whichever order the stream is in.
    const uint16_t mark = s.get_ZMUINT16();
    EXPECT_EQ(mark, order == TiffOrder::kBig ? 0x4D4D : 0x4949);
    EXPECT_EQ(s.get_ZMUINT16(), 42);
    EXPECT_EQ(s.get_ZMUINT32(), f.file.ifd_offset(*t.ifd0));

    for (const auto& [ifd, offset] : f.file.ifd_offsets) {
      SCOPED_TRACE("IFD at " + std::to_string(offset));
      EXPECT_EQ(offset % 2, 0u);
      s.mPosition = offset;
      const uint16_t n = s.get_ZMUINT16();
      // A wrong count would misplace every later read, so the test stops here.
      ASSERT_EQ(n, ifd->entries().size());
      uint16_t last = 0;
      for (uint16_t i = 0; i < n; ++i) {
        const uint16_t tag = s.get_ZMUINT16();
        const uint16_t type = s.get_ZMUINT16();
        const uint32_t count = s.get_ZMUINT32();
        // An entry is 12 bytes: tag 2, type 2, count 4, field 4. The field's position is kept
        // because an inline value is not read, and the loop's end steps past the field either way.
        const uint64_t field = s.mPosition;
        EXPECT_GT(tag, last) << "entries must be sorted";
        last = tag;
        const uint64_t bytes = static_cast<uint64_t>(TagTypeSize(type)) * count;
        // Up to 4 bytes the value lies in the field itself, so its offset is the field's position;
        // beyond that the field holds the offset.
        const uint32_t value = bytes <= 4 ? static_cast<uint32_t>(field) : s.get_ZMUINT32();
        EXPECT_EQ(value, f.file.value_offset(*ifd, tag)) << "tag " << tag;
        if (bytes > 4) {
          EXPECT_EQ(value % 2, 0u) << "tag " << tag;
        }
        EXPECT_LE(value + bytes, f.file.bytes.size());
        s.mPosition = field + 4;
      }
      const uint32_t next = s.get_ZMUINT32();
      EXPECT_EQ(next, ifd == t.ifd0 ? f.file.ifd_offset(*t.ifd1) : 0u);
    }
    // Child pointers hold the children's offsets, in the order made.
    ZorviDngStream& subs = f.at(*t.ifd0, zv::test::kTiffTagSubIfds);
    EXPECT_EQ(subs.get_ZMUINT32(), f.file.ifd_offset(*t.sub0));
    EXPECT_EQ(subs.get_ZMUINT32(), f.file.ifd_offset(*t.sub1));
    EXPECT_EQ(f.at(*t.ifd0, zv::test::kTiffTagExifIfd).get_ZMUINT32(), f.file.ifd_offset(*t.exif));
    EXPECT_EQ(f.at(*t.ifd1, zv::test::kTiffTagSubIfds).get_ZMUINT32(), f.file.ifd_offset(*t.ifd1_sub));
    // Values read back through the tag-value conversions.
    EXPECT_EQ(f.at(*t.ifd0, 256).getTagValue_ZMUINT32(kTagTypeShort), 64u);
    EXPECT_EQ(f.at(*t.ifd0, 50002).getTagValue_ZMINT32(kTagTypeSLong), -70000);
    EXPECT_EQ(f.at(*t.ifd0, 50005).getTagValue_ZMDOUBLE(kTagTypeDouble), 3.14159265358979);
    // The expected value is the float widened to double, which differs from the double 3.0e-5.
    EXPECT_EQ(f.at(*t.ifd0, 50004).getTagValue_ZMDOUBLE(kTagTypeFloat), static_cast<double>(3.0e-5f));
    const ZorviDngSrational r = f.at(*t.ifd0, 50721).getTagValue_srational(kTagTypeSRational);
    EXPECT_EQ(r.n, 10000);
    EXPECT_EQ(r.d, 10000);
    EXPECT_EQ(f.at(*t.sub0, 262).getTagValue_ZMUINT32(kTagTypeShort), 32803u);
  }
}

TEST(DngBuilder, RawEntriesKeepHostileCounts) {
  TiffBuilder b(TiffOrder::kBig);
  // 0x40000000 LONGs would be 2^32 bytes, one more than 32 bits can hold, yet the payload is 4
  // bytes. Tag 701 pairs type 99 with count 3 and 6 payload bytes.
  b.ifd0().raw(700, kTagTypeLong, 0x40000000u, {0, 0, 0, 9}).raw(701, 99, 3, {1, 2, 3, 4, 5, 6});
  FixtureStream f(b.build());
  ZorviDngStream& s = *f.stream;
  // Skips the IFD's 2-byte entry count.
  s.mPosition = f.file.ifd_offset(b.ifd0()) + 2;
  EXPECT_EQ(s.get_ZMUINT16(), 700);
  EXPECT_EQ(s.get_ZMUINT16(), kTagTypeLong);
  EXPECT_EQ(s.get_ZMUINT32(), 0x40000000u);
  EXPECT_EQ(s.get_ZMUINT32(), 9u);  // four payload bytes stay inline
  EXPECT_EQ(s.get_ZMUINT16(), 701);
  EXPECT_EQ(s.get_ZMUINT16(), 99);
  EXPECT_EQ(s.get_ZMUINT32(), 3u);
  // Six payload bytes exceed the field, so placement follows the payload's size and not the
  // declared count.
  const uint32_t at = s.get_ZMUINT32();
  EXPECT_EQ(at, f.file.value_offset(b.ifd0(), 701));
  s.mPosition = at;
  EXPECT_EQ(s.get_ZMUINT16(), 0x0102);
}

}  // namespace
