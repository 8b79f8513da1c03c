// Metadata and Exif records for callers: the text forms of every value
// type, the defaults of an unparsed Exif, bounded copies, and the parse
// operations over builder-made files.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "dng/dng_decoder.h"
#include "dng/dng_exif.h"
#include "dng/dng_metadata.h"
#include "dng/dng_records.h"
#include "tests/common/dng_raw_builder.h"
#include "tests/dng/dng_container_fixture.h"
#include "tests/dng/dng_test_util.h"

namespace {

using namespace zv::dng;
using zv::test::DecoderOver;

TEST(DngRecords, TextFormsOfTheValueTypes) {
  char text[kCPTextBytes];
  struct Zone {
    int32_t tz;
    const char* want;
  };
  // The zone is in minutes, written as sign, hours and two-digit minutes: -330 is 5 * 60 + 30 and
  // gives -5:30, with no leading zero on the hours. An unknown zone is still written, as -15:01,
  // so readers of the text must recognise that value.
  const Zone zones[] = {{kDngTimeZoneUnknown, "2024-02-03T04:05:06-15:01"},
                        {-330, "2024-02-03T04:05:06-5:30"},
                        {90, "2024-02-03T04:05:06+1:30"},
                        {0, "2024-02-03T04:05:06+0:00"}};
  for (const Zone& z : zones) {
    ZorviDngDateTimeInfo info;
    info.dateTime = ZorviDngDateTime(2024, 2, 3, 4, 5, 6);
    info.timeZone = z.tz;
    convertDateTimeInfoClass2Char(text, info);
    EXPECT_STREQ(text, z.want);
  }
  convertDateTimeInfoClass2Char(text, ZorviDngDateTimeInfo());
  EXPECT_STREQ(text, "0000-00-00T00:00:00-15:01");
  convertDateTimeStroageInfoClass2Char(text, ZorviDngDateTimeStorageInfo());
  // The second number is 2^64 - 1, all bits set, so the field has to be printed as unsigned
  // 64-bit.
  EXPECT_STREQ(text, "0,18446744073709551615");
  convertUrationalClass2Char(text, ZorviDngUrational(4294967295u, 60));
  EXPECT_STREQ(text, "4294967295/60");
  // The smallest 32-bit value is written as a subtraction because 2147483648 does not fit an int.
  // Both signs are kept and the fraction is not reduced.
  convertSrationalClass2Char(text, ZorviDngSrational(-2147483647 - 1, -3));
  EXPECT_STREQ(text, "-2147483648/-3");
  CPZorviDngUrational u;
  convertUrationalClass2Struct(&u, ZorviDngUrational(1, 60));
  EXPECT_EQ(u.numerator, 1u);
  EXPECT_EQ(u.denominator, 60u);
}

TEST(DngRecords, UnparsedExifDefaultsAndBoundedStrings) {
  ZorviDngExif exif;
  exif.Make = std::string(300, 'M');
  auto* rec = static_cast<CPZorviDngExif*>(std::calloc(1, sizeof(CPZorviDngExif)));
  // calloc has already zeroed the record, so this fill is what proves that an empty Model is
  // really written and not just left alone.
  std::memset(rec->Model, 'X', sizeof rec->Model);
  convertExifClass2Struct(rec, &exif);
  // Of the 300 characters 255 are kept, followed by the terminator.
  EXPECT_EQ(std::strlen(rec->Make), 255u);
  EXPECT_EQ(rec->Model[0], '\0');
  EXPECT_STREQ(rec->ExposureTime, "0/0");
  EXPECT_STREQ(rec->ShutterSpeedValue, "0/0");
  EXPECT_STREQ(rec->GPSLatitude2, "0/0");
  EXPECT_STREQ(rec->LensDistortInfo3, "0/0");
  EXPECT_STREQ(rec->DateTimeOriginal, "0000-00-00T00:00:00-15:01");
  EXPECT_STREQ(rec->DateTimeDigitizedStorageInfo, "0,18446744073709551615");
  EXPECT_EQ(rec->ExposureProgram, 0xFFFFFFFFu);
  EXPECT_EQ(rec->FlashMask, 65535u);
  EXPECT_EQ(rec->LensNameWasReadFromExif, 0u);
  for (uint8_t b : rec->CFAPattern) EXPECT_EQ(b, exif.CFAPattern[0][0]);
  std::free(rec);
}

TEST(DngRecords, MetadataCopiesAreBoundedAndOwned) {
  ZorviDngMetadata m;
  CPZorviDngMetadata r;
  std::memset(&r, 0, sizeof r);
  convertMetadataClass2Struct(&r, &m);
  EXPECT_EQ(r.MakerNote, nullptr);
  EXPECT_EQ(r.MakerNoteSize, 0u);
  EXPECT_EQ(r.IPTCBlock, nullptr);
  // A size larger than the block held copies nothing.
  m.MakerNote.allocate(4);
  std::memcpy(m.MakerNote.data(), "abcd", 4);
  m.MakerNoteSize = 4;
  m.IPTCBlock.allocate(2);
  // The block holds 2 bytes but claims 9. The expected result is a null pointer and a size of 0,
  // not a shortened copy.
  m.IPTCBlockSize = 9;
  m.SourceMIME = "image/x-adobe-dng";
  convertMetadataClass2Struct(&r, &m);
  ASSERT_NE(r.MakerNote, nullptr);
  EXPECT_EQ(std::memcmp(r.MakerNote, "abcd", 4), 0);
  EXPECT_EQ(r.MakerNoteSize, 4u);
  EXPECT_EQ(r.IPTCBlock, nullptr);
  EXPECT_EQ(r.IPTCBlockSize, 0u);
  EXPECT_STREQ(r.SourceMIME, "image/x-adobe-dng");
  // The record's MakerNote is a separate allocation that the caller releases with free; the
  // metadata object keeps its own block.
  std::free(r.MakerNote);
}

// Builds a 16 x 6 file with a fixed crop and make. Without dng the version is overwritten with
// zeros, which leaves the Exif fields readable but makes the file no DNG. extra runs last, so it
// can override any of these tags.
zv::test::TiffFile small_dng(bool dng, const std::function<void(zv::test::TiffIfd&)>& extra = {}) {
  zv::test::RawLayout layout;
  layout.width = 16;
  layout.height = 6;
  zv::test::RawSamples samples(16 * 6, 1000);
  return zv::test::build_raw_dng(layout, samples, {}, [&](zv::test::TiffIfd& ifd) {
    ifd.rationals(50719, {{17, 2}, {0, 0}}).rationals(50720, {{5, 1}, {3, 1}});
    ifd.ascii(271, "Zorvi Make");
    if (!dng) ifd.bytes(50706, {0, 0, 0, 0});  // no DNG version
    if (extra) extra(ifd);
  });
}

TEST(DngRecords, ParseOperations) {
  {
    DecoderOver d(small_dng(true));
    CPZorviDngMetadata meta;
    std::memset(&meta, 0, sizeof meta);
    auto* e1 = static_cast<CPZorviDngExif*>(std::calloc(1, sizeof(CPZorviDngExif)));
    auto* e2 = static_cast<CPZorviDngExif*>(std::calloc(1, sizeof(CPZorviDngExif)));
    ASSERT_TRUE(d->parseMetadata(&meta, e1, e2));
    EXPECT_EQ(meta.ImageWidth, 16);
    EXPECT_EQ(meta.ImageHeight, 6);
    // 17/2 is 8.5 and becomes 9; the zero denominator of the other origin gives 0 instead of a
    // division.
    EXPECT_EQ(meta.CropOriginX, 9);  // 17/2 rounds away from zero
    EXPECT_EQ(meta.CropOriginY, 0);  // 0/0
    EXPECT_EQ(meta.CropWidth, 5);
    EXPECT_EQ(meta.CropHeight, 3);
    EXPECT_STREQ(e2->Make, "Zorvi Make");
    // The make comes back in the second Exif record, and the first stays empty for this file.
    EXPECT_STREQ(e1->Make, "");
    std::free(meta.MakerNote);
    std::free(meta.IPTCBlock);
    std::free(e1);
    std::free(e2);
  }
  {
    DecoderOver d(small_dng(true));
    CPZorviDngMetadata meta;
    std::memset(&meta, 0, sizeof meta);
    auto* e2 = static_cast<CPZorviDngExif*>(std::calloc(1, sizeof(CPZorviDngExif)));
    // The fast form accepts a null first Exif record and still fills the second.
    ASSERT_TRUE(d->parseMetadata_FAST(&meta, nullptr, e2));
    EXPECT_EQ(meta.CropOriginX, 9);
    EXPECT_STREQ(e2->Make, "Zorvi Make");
    long long offset = -1;
    int length = -1;
    DecoderOver x(small_dng(true));
    EXPECT_FALSE(x->parseXMPInfo(&offset, &length, e2));
    // The file has no XMP, so the call returns false, but it also replaces the initial -1 with 0.
    EXPECT_EQ(length, 0);
    std::free(e2);
  }
  {
    // Not a DNG: the metadata operations refuse it.
    const auto tiff = small_dng(false);
    CPZorviDngMetadata meta;
    std::memset(&meta, 0, sizeof meta);
    auto* e = static_cast<CPZorviDngExif*>(std::calloc(1, sizeof(CPZorviDngExif)));
    // Each operation gets its own decoder, so no result depends on what an earlier parse left
    // behind.
    DecoderOver a(tiff), b(tiff), c(small_dng(true));
    EXPECT_FALSE(a->parseMetadata(&meta, e, e));
    EXPECT_FALSE(b->parseMetadata_FAST(&meta, nullptr, e));
    EXPECT_TRUE(c->parseExifInfo(e));
    EXPECT_STREQ(e->Make, "Zorvi Make");
    std::free(e);
  }
}

}  // namespace
