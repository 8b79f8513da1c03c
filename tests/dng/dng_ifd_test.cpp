// The IFD record: which tags it takes and how (enforced and ignored tests,
// values in the tag's own type), the post-parse defaults, tile geometry and
// byte counts, the baseline-JPEG rule, and the raw-layout refusals that keep
// the later stages inside their arrays. Fixtures come from the test builder
// and are cross-checked with exiftool where it reads the same tags.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "dng/dng_errors.h"
#include "dng/dng_ifd.h"
#include "tests/common/dng_builder.h"
#include "tests/dng/dng_test_util.h"

namespace {

using namespace zv::dng;
using zv::test::DngTagHandlers;
using zv::test::FixtureStream;
using zv::test::run_dng;
using zv::test::TagTaker;
using zv::test::TiffBuilder;
using zv::test::TiffIfd;
using zv::test::TiffOrder;

// One tag-parsing case: add writes tags into IFD0 of a builder, and check reads the record the
// walk filled from them. Both are run once per byte order, so add must not keep state between
// calls and check must not expect anything that depends on the order.
struct ParseCase {
  const char* name;
  std::function<void(TiffIfd&)> add;
  std::function<void(const ZorviDngIFD&)> check;
};

// Every case in both byte orders: IFD0 walked into a fresh record (no
// post-parse).
void run_parse_cases(const std::vector<ParseCase>& cases) {
  for (TiffOrder order : {TiffOrder::kLittle, TiffOrder::kBig}) {
    for (const ParseCase& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (order == TiffOrder::kBig ? " (big-endian)" : ""));
      TiffBuilder b(order);
      c.add(b.ifd0());
      // The tags have to be in the builder before build(), because the stream is made from the
      // finished bytes. The same ifd0() is passed again below so that the walk can find where that
      // directory landed in the file.
      FixtureStream fs(b.build());
      // A new record for each case and order. Many refusal cases prove themselves by finding a
      // default value still in place, which would mean nothing if an earlier case had already
      // filled the field.
      ZorviDngIFD ifd;
      DngTagHandlers h;
      h.ifd = &ifd;
      zv::test::walk_built_ifd(fs, b.ifd0(), 0, h);
      c.check(ifd);
    }
  }
}

TEST(DngIfd, TagValues) {
  const std::vector<ParseCase> cases = {
      {"NewSubFileType 1 marks a primary preview",
       [](TiffIfd& d) { d.longs(254, {1}); },
       [](const ZorviDngIFD& f) {
         EXPECT_TRUE(f.usesNewSubFileType);
         EXPECT_EQ(f.newSubFileType, 1u);
         EXPECT_TRUE(f.previewInfo.isPrimary);
       }},
      {"NewSubFileType 0 is not a primary preview",
       [](TiffIfd& d) { d.longs(254, {0}); },
       [](const ZorviDngIFD& f) {
         EXPECT_TRUE(f.usesNewSubFileType);
         EXPECT_FALSE(f.previewInfo.isPrimary);
       }},
      {"sizes in SHORT, LONG and even RATIONAL (the type test is not enforced)",
       [](TiffIfd& d) { d.shorts(256, {4000}).rationals(257, {{6000, 2}}); },
       [](const ZorviDngIFD& f) {
         EXPECT_EQ(f.imageWidth, 4000u);
         // The RATIONAL 6000/2 is divided on reading and stored as the whole number 3000, so the
         // length does not keep its fraction the way the crop fields do.
         EXPECT_EQ(f.imageLength, 3000u);
       }},
      {"Compression 0 stays 1",
       [](TiffIfd& d) { d.shorts(259, {0}); },
       [](const ZorviDngIFD& f) { EXPECT_EQ(f.compression, 1u); }},
      {"BitsPerSample: five values keep four, 40 is limited to 32",
       [](TiffIfd& d) { d.shorts(258, {8, 8, 8, 40, 8}); },
       [](const ZorviDngIFD& f) {
         // Four planes have a slot. The limit applies to each value on its own: 40 in slot 3
         // becomes 32 while its neighbours stay 8, and the fifth value has nowhere to go.
         EXPECT_EQ(f.bitsPerSample[0], 8u);
         EXPECT_EQ(f.bitsPerSample[2], 8u);
         EXPECT_EQ(f.bitsPerSample[3], 32u);
       }},
      {"BitsPerSample with one value leaves the other planes 0",
       [](TiffIfd& d) { d.shorts(258, {12}); },
       [](const ZorviDngIFD& f) {
         EXPECT_EQ(f.bitsPerSample[0], 12u);
         EXPECT_EQ(f.bitsPerSample[1], 0u);
       }},
      {"StripOffsets with 3 strips holds the values",
       [](TiffIfd& d) { d.longs(273, {100, 200, 70000}).shorts(279, {10, 20, 30}); },
       [](const ZorviDngIFD& f) {
         EXPECT_TRUE(f.usesStrips);
         EXPECT_FALSE(f.usesTiles);
         // Strips are stored in the same fields as tiles, so later code has one table to follow
         // and tells the two apart by usesStrips and usesTiles. The type fields hold TIFF codes, 4
         // for LONG and 3 for SHORT. 70000 does not fit in 16 bits, so it also shows that the
         // offsets were read as LONG.
         EXPECT_EQ(f.tileOffsetsCount, 3u);
         EXPECT_EQ(f.tileOffsetsType, 4u);
         EXPECT_EQ(f.tileOffset[2], 70000u);
         EXPECT_EQ(f.tileByteCountsType, 3u);
         EXPECT_EQ(f.tileByteCount[1], 20u);
       }},
      {"StripOffsets with 40 strips keeps type, count and position only",
       [](TiffIfd& d) { d.longs(273, std::vector<uint32_t>(40, 1234)); },
       [](const ZorviDngIFD& f) {
         EXPECT_EQ(f.tileOffsetsCount, 40u);
         // With this many strips the in-record table stays 0. A user of the record must not take
         // tileOffset[0] == 0 for a real offset, but has to read the list from the stream at
         // tileOffsetsOffset, using the stored type and count.
         EXPECT_NE(f.tileOffsetsOffset, 0u);
         EXPECT_EQ(f.tileOffset[0], 0u);
       }},
      {"RowsPerStrip sets the tile length of strips",
       [](TiffIfd& d) { d.shorts(278, {16}); },
       [](const ZorviDngIFD& f) {
         EXPECT_TRUE(f.usesStrips);
         // Rows per strip land in tileLength, which makes a strip a tile as wide as the image. The
         // width is not known from this tag; postParse supplies it from imageWidth.
         EXPECT_EQ(f.tileLength, 16u);
       }},
      {"tile tags",
       [](TiffIfd& d) { d.shorts(322, {256}).longs(323, {512}).longs(324, {8, 9}).longs(325, {1, 2}); },
       [](const ZorviDngIFD& f) {
         EXPECT_TRUE(f.usesTiles);
         EXPECT_EQ(f.tileWidth, 256u);
         EXPECT_EQ(f.tileLength, 512u);
         EXPECT_EQ(f.tileOffset[1], 9u);
         EXPECT_EQ(f.tileByteCount[1], 2u);
       }},
      {"CFA: dims, then a 2 x 2 pattern row by row and three plane colours",
       [](TiffIfd& d) { d.shorts(33421, {2, 2}).bytes(33422, {1, 0, 2, 1}).bytes(50710, {1, 0, 2}); },
       [](const ZorviDngIFD& f) {
         EXPECT_EQ(f.cfaRepeatPatternRows, 2u);
         // The four bytes 1 0 2 1 fill row 0 with 1 0 and row 1 with 2 1. Cells outside the repeat
         // keep 255, the mark for an unset colour, and the refusal cases below look for that mark
         // in cell [0][0].
         EXPECT_EQ(f.cfaPattern[0][0], 1);
         EXPECT_EQ(f.cfaPattern[0][1], 0);
         EXPECT_EQ(f.cfaPattern[1][0], 2);
         EXPECT_EQ(f.cfaPattern[1][1], 1);
         EXPECT_EQ(f.cfaPattern[0][2], 255);
         const uint8_t colours[4] = {1, 0, 2, 255};
         EXPECT_EQ(std::memcmp(f.cfaPlaneColor, colours, 4), 0);
       }},
      {"CFAPattern as SHORT is refused",
       [](TiffIfd& d) { d.shorts(33421, {2, 2}).shorts(33422, {1, 0, 2, 1}); },
       [](const ZorviDngIFD& f) { EXPECT_EQ(f.cfaPattern[0][0], 255); }},
      {"CFAPattern whose count differs from rows x columns is refused",
       [](TiffIfd& d) { d.shorts(33421, {2, 2}).bytes(33422, {1, 0, 2}); },
       [](const ZorviDngIFD& f) { EXPECT_EQ(f.cfaPattern[0][0], 255); }},
      {"CFAPattern with 9 rows is refused",
       [](TiffIfd& d) { d.shorts(33421, {9, 1}).bytes(33422, std::vector<uint8_t>(9, 1)); },
       [](const ZorviDngIFD& f) {
         // The dims are taken before the pattern is seen, so a record can hold a repeat larger
         // than its pattern table. Code that indexes cfaPattern by these dims depends on
         // checkRawLayout having refused such a CFA layout first.
         EXPECT_EQ(f.cfaRepeatPatternRows, 9u);  // the dims themselves are stored
         EXPECT_EQ(f.cfaPattern[0][0], 255);
       }},
      {"CFAPlaneColor with five values is refused",
       [](TiffIfd& d) { d.bytes(50710, {3, 2, 1, 0, 4}); },
       [](const ZorviDngIFD& f) { EXPECT_EQ(f.cfaPlaneColor[0], 0); }},
      {"BlackLevel against a 2 x 2 repeat and 1 sample; levels as rationals",
       [](TiffIfd& d) {
         // The expected count is rows x columns x samples, here 2 x 2 x 1 = 4. Values run along a
         // row first, so the second one, 257/2 = 128.5, goes to row 0, column 1, and the fourth to
         // row 1, column 1.
         d.shorts(50713, {2, 2}).rationals(50714, {{256, 1}, {257, 2}, {258, 1}, {259, 1}});
       },
       [](const ZorviDngIFD& f) {
         EXPECT_EQ(f.blackLevel[0][0][0], 256.0);
         EXPECT_EQ(f.blackLevel[0][1][0], 128.5);
         EXPECT_EQ(f.blackLevel[1][1][0], 259.0);
       }},
      {"BlackLevel whose count misses the repeat is refused",
       [](TiffIfd& d) { d.shorts(50713, {2, 2}).shorts(50714, {1, 2, 3}); },
       [](const ZorviDngIFD& f) { EXPECT_EQ(f.blackLevel[0][0][0], 0.0); }},
      {"WhiteLevel must have one value per sample",
       [](TiffIfd& d) { d.shorts(277, {1}).longs(50717, {4095, 4095}); },
       [](const ZorviDngIFD& f) { EXPECT_EQ(f.whiteLevel[0], -1.0); }},
      {"WhiteLevel of three samples",
       [](TiffIfd& d) { d.shorts(277, {3}).longs(50717, {1000, 2000, 65535}); },
       [](const ZorviDngIFD& f) {
         EXPECT_EQ(f.whiteLevel[2], 65535.0);
         // -1 means that no white level was given. It must survive parsing for samples without a
         // value, because postParse replaces just such entries with a default from the bit depth
         // or the sample format.
         EXPECT_EQ(f.whiteLevel[3], -1.0);
       }},
      {"crop and scale from SHORT, LONG and RATIONAL",
       [](TiffIfd& d) {
         d.rationals(50718, {{3, 2}, {1, 1}}).shorts(50719, {8, 12}).rationals(50720, {{3999, 2}, {3000, 1}});
       },
       [](const ZorviDngIFD& f) {
         // Scale and crop keep numerator and denominator undivided, so a half pixel such as 3999/2
         // = 1999.5 is not lost. Integer types get the denominator 1: the SHORT 12 becomes 12/1. A
         // denominator of 0, as in the refused case below, marks a crop size that was never set.
         EXPECT_EQ(f.defaultScaleH.n, 3u);
         EXPECT_EQ(f.defaultScaleH.d, 2u);
         EXPECT_EQ(f.defaultCropOriginV.n, 12u);
         EXPECT_EQ(f.defaultCropOriginV.d, 1u);
         EXPECT_EQ(f.defaultCropSizeH.n, 3999u);
         EXPECT_EQ(f.defaultCropSizeH.d, 2u);
       }},
      {"DefaultCropSize with one value is refused",
       [](TiffIfd& d) { d.shorts(50720, {4000}); },
       [](const ZorviDngIFD& f) { EXPECT_EQ(f.defaultCropSizeH.d, 0u); }},
      {"ActiveArea is signed; three values are refused",
       [](TiffIfd& d) { d.slongs(50829, {-4, 8, 3008, 4008}).shorts(51125, {1, 2, 3}); },
       [](const ZorviDngIFD& f) {
         // The order is top, left, bottom, right. A negative top is accepted while parsing, as the
         // tag may be signed; it is checkRawLayout that refuses an area starting above the image.
         EXPECT_EQ(f.activeArea, ZorviDngRect(-4, 8, 3008, 4008));
         EXPECT_EQ(f.defaultUserCropB.n, 1u);  // DefaultUserCrop needs 4 values
       }},
      {"MaskedAreas with 24 values keeps the first four rectangles",
       [](TiffIfd& d) {
         std::vector<uint32_t> v;
         for (uint32_t i = 0; i < 24; ++i) v.push_back(i);
         d.longs(50830, v);
       },
       [](const ZorviDngIFD& f) {
         // 24 values make six rectangles and the record has room for four. The last one kept is
         // built from values 12 to 15, and the count is cut to 4 as well, so loops over maskedArea
         // stay inside the array.
         EXPECT_EQ(f.maskedAreaCount, 4u);
         EXPECT_EQ(f.maskedArea[3], ZorviDngRect(12, 13, 14, 15));
       }},
      {"MaskedAreas with 6 values is refused",
       [](TiffIfd& d) { d.shorts(50830, {0, 0, 8, 8, 1, 1}); },
       [](const ZorviDngIFD& f) { EXPECT_EQ(f.maskedAreaCount, 0u); }},
      {"YCbCr and ReferenceBlackWhite counts are enforced",
       [](TiffIfd& d) {
         d.rationals(529, {{299, 1000}, {587, 1000}}).shorts(530, {2, 1})
             .rationals(532, {{0, 1}, {255, 1}, {128, 1}, {255, 1}, {128, 1}, {255, 1}});
       },
       [](const ZorviDngIFD& f) {
         // Two coefficients are given where three are needed, so R keeps its default 0 instead of
         // taking 0.299 from an incomplete set. The other two tags have the right counts and are
         // stored.
         EXPECT_EQ(f.yCbCrCoefficientR, 0.0);
         EXPECT_EQ(f.yCbCrSubSampleH, 2u);
         EXPECT_EQ(f.yCbCrSubSampleV, 1u);
         EXPECT_EQ(f.referenceBlackWhite[1], 255.0);
       }},
      {"preview strings, digest, colour space, gain and cache version",
       [](TiffIfd& d) {
         std::vector<uint8_t> digest;
         // Gives 0, 17, 34 and so on up to 15 x 17 = 255, so the 16 bytes all differ and the last
         // one still fits. Finding 255 at index 15 shows that the digest was copied to its end.
         for (uint8_t i = 0; i < 16; ++i) digest.push_back(static_cast<uint8_t>(i * 17));
         d.ascii(50966, "Zorvi").ascii(50967, "1.2").ascii(50968, "Default").bytes(50969, digest)
             .longs(50970, {2}).ascii(50971, "2020-01-01T00:00:00").doubles(51112, {1.5}).longs(51114, {7, 8});
       },
       [](const ZorviDngIFD& f) {
         EXPECT_EQ(f.previewInfo.applicationName, "Zorvi");
         EXPECT_EQ(f.previewInfo.applicationVersion, "1.2");
         EXPECT_EQ(f.previewInfo.settingsName, "Default");
         EXPECT_EQ(f.previewInfo.settingsDigest.data[15], 255);
         EXPECT_EQ(f.previewInfo.colorSpace, 2);
         EXPECT_EQ(f.previewInfo.dateTime, "2020-01-01T00:00:00");
         EXPECT_EQ(f.previewInfo.rawToPreviewGain, 1.5);
         EXPECT_EQ(f.previewInfo.cacheVersion, 0u);  // two values: refused
       }},
      {"PreviewSettingsDigest as UNDEFINED is refused",
       [](TiffIfd& d) { d.undefined(50969, std::vector<uint8_t>(16, 9)); },
       [](const ZorviDngIFD& f) { EXPECT_EQ(f.previewInfo.settingsDigest.data[0], 0); }},
      {"positions of the table tags, sub-tile size and interleave",
       [](TiffIfd& d) {
         d.shorts(50712, {0, 1, 2, 3}).srationals(50715, {{1, 2}, {3, 4}}).undefined(51008, {1, 2, 3, 4, 5, 6})
             .shorts(50974, {2, 4}).shorts(50975, {2}).longs(330, {100, 200});
       },
       [](const ZorviDngIFD& f) {
         // For tables such as this one the record notes count, type and position, not the values.
         // Whoever needs the table reads it from the stream later, so the type has to be kept: it
         // gives the size of each entry.
         EXPECT_EQ(f.linearizationTableCount, 4u);
         EXPECT_EQ(f.linearizationTableType, 3u);
         EXPECT_NE(f.linearizationTableOffset, 0u);
         EXPECT_EQ(f.blackLevelDeltaHCount, 2u);
         EXPECT_EQ(f.opcodeList1Count, 6u);
         EXPECT_EQ(f.subTileBlockRows, 2u);
         EXPECT_EQ(f.subTileBlockCols, 4u);
         EXPECT_EQ(f.rowInterleaveFactor, 2u);
         EXPECT_EQ(f.subIFDsCount, 2u);
       }},
  };
  run_parse_cases(cases);
}

TEST(DngIfd, OrientationRecordsWhereItWasRead) {
  for (TiffOrder order : {TiffOrder::kLittle, TiffOrder::kBig}) {
    TiffBuilder b(order);
    b.ifd0().shorts(274, {6});
    FixtureStream fs(b.build());
    ZorviDngIFD ifd;
    DngTagHandlers h;
    h.ifd = &ifd;
    zv::test::walk_built_ifd(fs, b.ifd0(), 0, h);
    EXPECT_EQ(ifd.orientation, 6u);
    EXPECT_EQ(ifd.orientationType, 3u);
    // A single SHORT fits in the four value bytes of its directory entry, so this offset points
    // into the entry itself and not to a separate data block. With the type and the byte order it
    // fully describes how the value is stored.
    EXPECT_EQ(ifd.orientationOffset, fs.file.value_offset(b.ifd0(), 274));
    EXPECT_EQ(ifd.orientationBigEndian, order == TiffOrder::kBig);
  }
}

// A refused tag is not consumed: the walk hands it to the next handler, and
// the record keeps nothing of it; the stream position after a consumed tag
// is past all its values, also the dropped ones.
TEST(DngIfd, RefusedTagsTravelOn) {
  TiffBuilder b;
  b.ifd0().shorts(33421, {2, 2}).shorts(33422, {0, 1, 1, 2}).shorts(258, {16, 16, 16, 16, 16, 16}).ascii(271, "Zorvi");
  FixtureStream fs(b.build());
  ZorviDngIFD ifd;
  ZorviDngExif exif;
  ZorviDngShared shared;
  // With all three handlers set, the taker returned by offer_built_tag shows how far a tag
  // travelled: 33421 stops at the IFD record, while 271 is declined there and ends up in the Exif
  // values.
  const DngTagHandlers h{&ifd, &exif, &shared};
  EXPECT_EQ(zv::test::offer_built_tag(fs, b.ifd0(), 33421, 0, h), TagTaker::kIfd);
  // Neither the Exif nor the shared values know a SHORT CFAPattern either.
  EXPECT_EQ(zv::test::offer_built_tag(fs, b.ifd0(), 33422, 0, h), TagTaker::kNone);
  EXPECT_EQ(zv::test::offer_built_tag(fs, b.ifd0(), 271, 0, h), TagTaker::kExif);
  EXPECT_EQ(exif.Make, "Zorvi");

  const uint64_t at = fs.file.value_offset(b.ifd0(), 258);
  // parseTag is called directly here, without the walk that would place the stream. It reads from
  // the current position, so the test must put the stream on the value before each call that is
  // expected to read.
  fs.stream->mPosition = at;
  EXPECT_TRUE(ifd.parseTag(*fs.stream, 0, 258, 3, 6, at));
  // Six SHORT values take 6 x 2 = 12 bytes. Only four of them are stored, but the other two are
  // still read past, so whatever reads next does not start in the middle of the list.
  EXPECT_EQ(fs.stream->mPosition, at + 12);

  // Unknown codes are not IFD tags.
  fs.stream->mPosition = at;
  EXPECT_FALSE(ifd.parseTag(*fs.stream, 0, 51999, 3, 1, at));
}

// BlackLevel is checked against the repeat dims and samples seen so far, so
// the order of the tags decides.
TEST(DngIfd, BlackLevelUsesTheDimsSeenSoFar) {
  TiffBuilder b;
  // Tag 50000 is just a place to keep one SHORT in the file. Its position is used below with code
  // 50714, which allows a one-value BlackLevel beside the two-value one in the same directory.
  b.ifd0().shorts(50713, {2, 1}).shorts(50714, {10, 20}).shorts(50000, {30});
  FixtureStream fs(b.build());
  const uint64_t dims = fs.file.value_offset(b.ifd0(), 50713);
  const uint64_t levels = fs.file.value_offset(b.ifd0(), 50714);
  const uint64_t single = fs.file.value_offset(b.ifd0(), 50000);

  ZorviDngIFD before;  // levels first: the 1 x 1 default asks for one value
  fs.stream->mPosition = levels;
  // Two values against 1 x 1 x 1 = 1 expected are refused. The record stays usable after that: the
  // one-value attempt that follows is accepted and stored.
  EXPECT_FALSE(before.parseTag(*fs.stream, 0, 50714, 3, 2, levels));
  fs.stream->mPosition = single;
  EXPECT_TRUE(before.parseTag(*fs.stream, 0, 50714, 3, 1, single));
  EXPECT_EQ(before.blackLevel[0][0][0], 30.0);

  ZorviDngIFD after;
  fs.stream->mPosition = dims;
  EXPECT_TRUE(after.parseTag(*fs.stream, 0, 50713, 3, 2, dims));
  fs.stream->mPosition = levels;
  EXPECT_TRUE(after.parseTag(*fs.stream, 0, 50714, 3, 2, levels));
  // Dims of 2 rows by 1 column put the second value in row 1, column 0. The same two values that
  // were refused above now match, and the only difference is that the dims came first.
  EXPECT_EQ(after.blackLevel[1][0][0], 20.0);

  // More than 4 samples per pixel, or repeat dims past 8, never index the
  // level table.
  ZorviDngIFD wide;
  // The count of 5 does match 1 x 1 x 5, so the count test alone would let it through and the
  // fifth sample would fall outside the table. The 9-row record below does the same for rows, with
  // 9 x 1 x 1 = 9 values.
  wide.samplesPerPixel = 5;
  fs.stream->mPosition = single;
  EXPECT_FALSE(wide.parseTag(*fs.stream, 0, 50714, 3, 5, single));
  ZorviDngIFD tall;
  tall.blackLevelRepeatRows = 9;
  EXPECT_FALSE(tall.parseTag(*fs.stream, 0, 50714, 3, 9, single));
}

// Counts past the stream fail with the overrun error when the values would
// be read, without walking every value.
TEST(DngIfd, HostileCountsFailAtOnce) {
  TiffBuilder b;
  // Counts this large cannot fit in the entry, so its four bytes are taken as an offset and no
  // longer as values. In 32 bits, 0xFFFFFFF0 SHORTs of 2 bytes also overflow the byte size, so a
  // size check has to be done in wider arithmetic.
  b.ifd0().raw(258, 3, 0xFFFFFFF0u, {8, 0, 8, 0}).raw(339, 3, 0x40000000u, {1, 0, 1, 0})
      .raw(50966, 2, 0x7FFFFFFFu, {'a', 'b', 0, 0});
  FixtureStream fs(b.build());
  for (uint16_t tag : {258, 339, 50966}) {
    SCOPED_TRACE(tag);
    ZorviDngIFD ifd;
    const DngTagHandlers h{&ifd, nullptr, nullptr};
    // run_dng turns the thrown error into a result with its code, so the loop can go on to the
    // next tag. The taker is of no interest, since the call is not expected to return.
    const auto out = run_dng([&] { zv::test::offer_built_tag(fs, b.ifd0(), tag, 0, h); });
    EXPECT_TRUE(out.threw);
    EXPECT_EQ(out.code, kDngErrBadFormat);
  }
}

// One post-parse case. There is no file here: set writes fields straight into a default record, as
// parsing would have left them, and check looks at them after postParse. Byte order plays no part,
// so each case runs once.
struct PostCase {
  const char* name;
  std::function<void(ZorviDngIFD&)> set;
  std::function<void(const ZorviDngIFD&)> check;
};

TEST(DngIfd, PostParseDefaults) {
  const PostCase cases[] = {
      {"active area and crop from the image",
       [](ZorviDngIFD& f) {
         f.imageWidth = 4000;
         f.imageLength = 3000;
       },
       [](const ZorviDngIFD& f) {
         // Rectangles list top, left, bottom, right, so the length 3000 comes before the width
         // 4000. With no tile or strip tags, the tile size also falls back to the whole image,
         // which is then handled as one tile.
         EXPECT_EQ(f.activeArea, ZorviDngRect(0, 0, 3000, 4000));
         EXPECT_EQ(f.defaultCropSizeH.n, 4000u);
         EXPECT_EQ(f.defaultCropSizeH.d, 1u);
         EXPECT_EQ(f.defaultCropSizeV.n, 3000u);
         EXPECT_EQ(f.tileWidth, 4000u);
         EXPECT_EQ(f.tileLength, 3000u);
       }},
      {"crop from a given active area; a given tile length stays",
       [](ZorviDngIFD& f) {
         f.imageWidth = 4000;
         f.imageLength = 3000;
         f.activeArea = ZorviDngRect(10, 20, 1010, 2020);
         f.tileLength = 16;
       },
       [](const ZorviDngIFD& f) {
         // The crop size comes from the active area and not from the image: 2020 - 20 = 2000
         // across and 1010 - 10 = 1000 down. The active area has to be settled before the crop
         // default is worked out.
         EXPECT_EQ(f.defaultCropSizeH.n, 2000u);
         EXPECT_EQ(f.defaultCropSizeV.n, 1000u);
         EXPECT_EQ(f.tileLength, 16u);
       }},
      {"12-bit integers: white 4095 everywhere",
       [](ZorviDngIFD& f) { f.bitsPerSample[0] = 12; },
       [](const ZorviDngIFD& f) {
         // 2^12 - 1 = 4095. All entries are filled, also those beyond the single sample of this
         // record, so no -1 is left for later arithmetic to pick up.
         for (double w : f.whiteLevel) EXPECT_EQ(w, 4095.0);
       }},
      {"32-bit integers: white 4294967295",
       [](ZorviDngIFD& f) { f.bitsPerSample[0] = 32; },
       [](const ZorviDngIFD& f) { EXPECT_EQ(f.whiteLevel[1], 4294967295.0); }},
      {"floats: white 1; a given white stays",
       [](ZorviDngIFD& f) {
         f.bitsPerSample[0] = 32;
         // Sample format 3 is IEEE floating point in TIFF. The default is then 1.0 and not 2^32 -
         // 1, and the choice is made per entry: the given 0.5 in slot 0 stays while the unset
         // slots become 1.0.
         f.sampleFormat[0] = 3;
         f.whiteLevel[0] = 0.5;
       },
       [](const ZorviDngIFD& f) {
         EXPECT_EQ(f.whiteLevel[0], 0.5);
         EXPECT_EQ(f.whiteLevel[3], 1.0);
       }},
      {"one sample is chunky; anti-alias strength above 1 becomes 1/1",
       [](ZorviDngIFD& f) {
         f.planarConfiguration = 2;
         f.antiAliasStrength = ZorviDngUrational(3, 2);
       },
       [](const ZorviDngIFD& f) {
         // With one sample, planar and chunky data are laid out alike, so the record is brought to
         // the one value 1 and later stages need not treat this case apart. The three-sample case
         // below shows that planar is kept where it matters.
         EXPECT_EQ(f.planarConfiguration, 1u);
         EXPECT_EQ(f.antiAliasStrength.n, 1u);
         EXPECT_EQ(f.antiAliasStrength.d, 1u);
       }},
      {"three planar samples stay planar",
       [](ZorviDngIFD& f) {
         f.samplesPerPixel = 3;
         f.planarConfiguration = 2;
       },
       [](const ZorviDngIFD& f) { EXPECT_EQ(f.planarConfiguration, 2u); }},
  };
  for (const PostCase& c : cases) {
    SCOPED_TRACE(c.name);
    ZorviDngIFD ifd;
    c.set(ifd);
    ifd.postParse();
    c.check(ifd);
  }
}

TEST(DngIfd, MaskedAreasAreKeptOrDroppedTogether) {
  struct Case {
    const char* name;
    std::vector<ZorviDngRect> masked;
    uint32_t kept;
  };
  // The image is 100 x 200 with its active area below row 10.
  const Case cases[] = {
      {"touching the active area along its top edge", {{0, 0, 10, 200}}, 1},
      {"two side by side", {{0, 0, 10, 100}, {0, 100, 10, 200}}, 2},
      {"sharing a row with the active area", {{0, 0, 10, 200}, {0, 0, 11, 5}}, 0},
      {"overlapping an earlier masked area", {{0, 0, 10, 100}, {0, 50, 10, 150}}, 0},
      {"outside the image", {{0, 0, 10, 201}}, 0},
      {"empty", {{0, 0, 10, 200}, {5, 5, 5, 9}}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ZorviDngIFD ifd;
    ifd.imageWidth = 200;
    ifd.imageLength = 100;
    ifd.activeArea = ZorviDngRect(10, 0, 100, 200);
    ifd.maskedAreaCount = static_cast<uint32_t>(c.masked.size());
    for (size_t i = 0; i < c.masked.size(); ++i) ifd.maskedArea[i] = c.masked[i];
    ifd.postParse();
    EXPECT_EQ(ifd.maskedAreaCount, c.kept);
  }
}

TEST(DngIfd, TileGeometryAndByteCounts) {
  struct Case {
    const char* name;
    uint32_t bits, spp, planar, compression;
    ZorviDngRect area;
    uint32_t bytes;
  };
  // Rows are rounded up to whole bytes, and the layout decides what a row is. For 3 columns of 12
  // bits and 3 samples, a chunky row has 108 bits, so 14 bytes, and two rows take 28.
  // Row-interleaved, each plane row has 36 bits, so 5 bytes, and 2 x 3 of them take 30.
  const Case cases[] = {
      {"16-bit 3-sample chunky 10 x 4", 16, 3, 1, 1, {0, 0, 4, 10}, 4 * ((3 * 10 * 16 + 7) / 8)},
      {"row-interleaved rounds each plane row", 12, 3, 100000, 1, {0, 0, 2, 3}, 2 * 3 * 5},
      {"chunky rounds the whole row", 12, 3, 1, 1, {0, 0, 2, 3}, 2 * 14},
      {"planar counts one plane", 16, 3, 2, 1, {0, 0, 4, 10}, 4 * 20},
      {"a negative extent counts as 0", 16, 1, 1, 1, {5, 0, 4, 10}, 0},
      {"compressed tiles have no computed size", 16, 1, 1, 8, {0, 0, 4, 10}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ZorviDngIFD ifd;
    ifd.bitsPerSample[0] = c.bits;
    ifd.samplesPerPixel = c.spp;
    ifd.planarConfiguration = c.planar;
    ifd.compression = c.compression;
    EXPECT_EQ(ifd.getTileByteCount(c.area), c.bytes);
  }

  // A tile whose size passes 32 bits is refused, not wrapped to a small size.
  ZorviDngIFD big;
  big.bitsPerSample[0] = 32;
  big.samplesPerPixel = 4;
  // A row has 4097 x 4 samples of 4 bytes, so 65552 bytes, and 65536 rows make 4296015872. Cut to
  // 32 bits that would be 1048576, and a buffer of that size would be far too small for the tile.
  const auto out = run_dng([&] { big.getTileByteCount(ZorviDngRect(0, 0, 65536, 4097)); });
  EXPECT_TRUE(out.threw);
  EXPECT_EQ(out.code, kDngErrBadFormat);
  // The largest size tried that still fits: 65535 x 65536 = 4294901760, just below 2^32. It shows
  // that the refusal above is not triggered too early.
  EXPECT_EQ(big.getTileByteCount(ZorviDngRect(0, 0, 65535, 4096)), 65535u * 4096u * 16u);

  ZorviDngIFD strips;
  strips.imageWidth = 100;
  strips.imageLength = 50;
  strips.usesStrips = true;
  strips.tileLength = 16;
  // postParse is needed here because only the strip length was set; it fills the tile width with
  // the image width of 100. The tiled record further down sets both sizes itself and can be asked
  // directly.
  strips.postParse();
  EXPECT_EQ(strips.getTilesAcross(), 1u);
  EXPECT_EQ(strips.TilesDown(), 4u);
  // 50 rows in strips of 16 give three full strips and a fourth with rows 48 and 49. The last
  // strip is cut at the image's bottom edge, because a strip holds no padding rows, whereas tiles
  // are stored at full size.
  EXPECT_EQ(strips.getTileArea(3, 0), ZorviDngRect(48, 0, 50, 100));

  ZorviDngIFD tiles;
  tiles.imageWidth = 100;
  tiles.imageLength = 50;
  tiles.usesTiles = true;
  tiles.tileWidth = 64;
  tiles.tileLength = 32;
  EXPECT_EQ(tiles.getTilesAcross(), 2u);
  EXPECT_EQ(tiles.TilesDown(), 2u);
  EXPECT_EQ(tiles.getTileArea(1, 1), ZorviDngRect(32, 64, 64, 128));  // edge tiles are not clipped

  ZorviDngIFD none;
  // A default record has no sizes yet. The answer must be 0 tiles, not a division by an unset tile
  // size.
  EXPECT_EQ(none.getTilesAcross(), 0u);
  EXPECT_EQ(none.TilesDown(), 0u);
}

TEST(DngIfd, BaselineJpegRule) {
  struct Case {
    const char* name;
    uint32_t bits, format, compression, photometric, spp, planar;
    bool baseline;
  };
  // As pinned by these cases, 8-bit integer samples are required throughout. Compression 34892
  // then qualifies even with CFA data, while 7 also covers lossless JPEG, so it counts as baseline
  // just for chunky three-sample YCbCr (6) and one-sample BlackIsZero (1).
  const Case cases[] = {
      {"lossy DNG JPEG", 8, 1, 34892, 32803, 1, 1, true},
      {"JPEG YCbCr 3 chunky", 8, 1, 7, 6, 3, 1, true},
      {"JPEG YCbCr planar", 8, 1, 7, 6, 3, 2, false},
      {"JPEG BlackIsZero 1", 8, 1, 7, 1, 1, 1, true},
      {"JPEG BlackIsZero 3", 8, 1, 7, 1, 3, 1, false},
      {"JPEG CFA (lossless)", 8, 1, 7, 32803, 1, 1, false},
      {"16-bit JPEG", 16, 1, 7, 6, 3, 1, false},
      {"8-bit float-format lossy", 8, 3, 34892, 32803, 1, 1, false},
      {"uncompressed", 8, 1, 1, 6, 3, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ZorviDngIFD ifd;
    ifd.bitsPerSample[0] = c.bits;
    ifd.sampleFormat[0] = c.format;
    ifd.compression = c.compression;
    ifd.photometricInterpretation = c.photometric;
    ifd.samplesPerPixel = c.spp;
    ifd.planarConfiguration = c.planar;
    EXPECT_EQ(ifd.isBaselineJPEG(), c.baseline);
  }
  ZorviDngIFD t;
  t.bitsPerSample[0] = 8;
  // The result is a TIFF type code: 1 BYTE, 3 SHORT, 4 LONG, 11 FLOAT. Integer depths go up to the
  // next type that holds them, so 12 bits use SHORT and 24 use LONG. In the last step the depth is
  // still 24, and the float format alone changes the answer to 11.
  EXPECT_EQ(t.getPixelType(), 1u);
  t.bitsPerSample[0] = 12;
  EXPECT_EQ(t.getPixelType(), 3u);
  t.bitsPerSample[0] = 24;
  EXPECT_EQ(t.getPixelType(), 4u);
  t.sampleFormat[0] = 3;
  EXPECT_EQ(t.getPixelType(), 11u);
}

// A 4000 x 3000 Bayer raw IFD that every raw stage can index safely.
ZorviDngIFD raw_ifd() {
  ZorviDngIFD f;
  f.imageWidth = 4000;
  f.imageLength = 3000;
  f.samplesPerPixel = 1;
  f.bitsPerSample[0] = 16;
  f.photometricInterpretation = kPhotometricCfa;
  f.cfaRepeatPatternRows = f.cfaRepeatPatternCols = 2;
  f.activeArea = ZorviDngRect(8, 8, 2992, 3992);
  // Crop values are relative to the active area, which is 3984 wide and 2984 high. Across, 8 +
  // 7952/2 = 3984 ends exactly on its edge, and down, 1/2 + 2983 = 2983.5 leaves half a row. The
  // cases below depend on this: a width of 3977 ends at 3985 and is refused, as is a vertical
  // origin of 2, ending at 2985.
  f.defaultCropOriginH = ZorviDngUrational(8, 1);
  f.defaultCropOriginV = ZorviDngUrational(1, 2);
  f.defaultCropSizeH = ZorviDngUrational(7952, 2);
  f.defaultCropSizeV = ZorviDngUrational(2983, 1);
  f.usesStrips = true;
  f.tileLength = 100;
  return f;
}

TEST(DngIfd, RawLayoutRefusals) {
  struct Case {
    const char* name;
    std::function<void(ZorviDngIFD&)> change;
    bool refused;
  };
  const Case cases[] = {
      {"the reference layout", [](ZorviDngIFD&) {}, false},
      {"five samples per pixel", [](ZorviDngIFD& f) { f.samplesPerPixel = 5; }, true},
      {"no samples", [](ZorviDngIFD& f) { f.samplesPerPixel = 0; }, true},
      {"planes of different depths", [](ZorviDngIFD& f) {
         f.samplesPerPixel = 3;
         f.bitsPerSample[1] = 16;
         f.bitsPerSample[2] = 32;
       }, true},
      {"one depth for all planes", [](ZorviDngIFD& f) {
         f.samplesPerPixel = 3;
         // Slot 2 is left at 0, and the layout is still accepted: a plane without a depth of its
         // own does not count as a different one. The case above is refused for its explicit 32
         // beside 16.
         f.bitsPerSample[1] = 16;
       }, false},
      {"CFA repeat of 9 rows", [](ZorviDngIFD& f) { f.cfaRepeatPatternRows = 9; }, true},
      {"CFA repeat of 0 columns", [](ZorviDngIFD& f) { f.cfaRepeatPatternCols = 0; }, true},
      {"no CFA dims on a linear raw", [](ZorviDngIFD& f) {
         f.photometricInterpretation = kPhotometricLinearRaw;
         // A repeat of 0 rows would be refused for a CFA image. Here the photometric value says
         // linear raw, so the pattern is not used and its dims are not tested.
         f.cfaRepeatPatternRows = 0;
       }, false},
      {"black repeat of 9 columns", [](ZorviDngIFD& f) { f.blackLevelRepeatCols = 9; }, true},
      {"black repeat of 0 rows", [](ZorviDngIFD& f) { f.blackLevelRepeatRows = 0; }, true},
      {"active area past the right edge", [](ZorviDngIFD& f) { f.activeArea.r = 4001; }, true},
      {"active area above the top", [](ZorviDngIFD& f) { f.activeArea.t = -1; }, true},
      {"empty active area", [](ZorviDngIFD& f) { f.activeArea.b = f.activeArea.t; }, true},
      {"crop ending on the active edge", [](ZorviDngIFD& f) {
         f.defaultCropOriginH = ZorviDngUrational(0, 1);
         f.defaultCropSizeH = ZorviDngUrational(3984, 1);
       }, false},
      {"crop past the active width", [](ZorviDngIFD& f) { f.defaultCropSizeH = ZorviDngUrational(3977, 1); }, true},
      {"crop past the active height", [](ZorviDngIFD& f) { f.defaultCropOriginV = ZorviDngUrational(2, 1); }, true},
      {"image wider than 2^31", [](ZorviDngIFD& f) { f.imageWidth = 0x80000000u; }, true},
      {"a tile of 2^20 x 2^20 32-bit samples", [](ZorviDngIFD& f) {
         // The tile would take 2^20 x 2^20 x 4 = 2^42 bytes, far beyond a 32-bit size, although
         // each side is a harmless number by itself.
         f.bitsPerSample[0] = 32;
         f.usesStrips = false;
         f.tileWidth = f.tileLength = 1u << 20;
       }, true},
      {"no tiles", [](ZorviDngIFD& f) { f.tileLength = 0; f.imageLength = 0; }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ZorviDngIFD ifd = raw_ifd();
    c.change(ifd);
    // The change goes in before postParse, so the defaults are derived from the changed fields as
    // they would be for a real file. checkRawLayout comes last because it needs them, for example
    // the tile width that raw_ifd leaves out for its strips.
    ifd.postParse();
    const auto out = run_dng([&] { ifd.checkRawLayout(); });
    EXPECT_EQ(out.threw, c.refused) << zv::test::texts(out.lines);
    if (c.refused) {
      EXPECT_EQ(out.code, kDngErrBadFormat);
    }
  }
}

// A raw SubIFD and a preview IFD0 as a DNG writer lays them out, parsed by
// the walk and compared with exiftool's reading of the same file.
TEST(DngIfd, RawSubIfdAgreesWithExiftool) {
  if (!zv::test::have_exiftool()) GTEST_SKIP() << "exiftool is not installed";
  for (TiffOrder order : {TiffOrder::kLittle, TiffOrder::kBig}) {
    SCOPED_TRACE(order == TiffOrder::kBig ? "big-endian" : "little-endian");
    TiffBuilder b(order);
    // An RGB preview of 256 x 171 with 3 bytes per pixel, which gives the strip size 131328. The
    // strip and tile offsets in both directories point at no image data; only tags are read in
    // this test.
    b.ifd0().longs(254, {1}).shorts(256, {256}).shorts(257, {171}).shorts(258, {8, 8, 8}).shorts(262, {2})
        .shorts(277, {3}).shorts(274, {8}).longs(273, {5000}).longs(279, {131328});
    b.ifd0().child().longs(254, {0}).longs(256, {6016}).longs(257, {4016}).shorts(258, {14}).shorts(259, {1})
        .shorts(262, {32803}).shorts(277, {1}).shorts(33421, {2, 2}).bytes(33422, {0, 1, 1, 2})
        .shorts(50713, {2, 2}).shorts(50714, {512, 513, 514, 515}).shorts(50717, {16383})
        .longs(50829, {0, 8, 4016, 6008}).rationals(50719, {{12, 1}, {8, 1}}).rationals(50720, {{5976, 1}, {4000, 1}})
        .shorts(322, {256}).shorts(323, {256}).longs(324, std::vector<uint32_t>(384, 9000))
        .longs(325, std::vector<uint32_t>(384, 100)).shorts(50711, {1});
    const zv::test::TiffFile file = b.build();
    const auto tags = zv::test::exiftool_tags(file);
    ASSERT_FALSE(tags.empty());
    FixtureStream fs(file);
    ZorviDngIFD ifd0, raw;
    zv::test::walk_ifd(*fs.stream, fs.file.ifd_offsets[0].second, 0, {&ifd0, nullptr, nullptr});
    // The child directory is the second in the file's offset list. It is walked with the SubIFD
    // parent code instead of 0, into its own record, so preview and raw values cannot mix.
    zv::test::walk_ifd(*fs.stream, fs.file.ifd_offsets[1].second, zv::test::kParentSubIfd, {&raw, nullptr, nullptr});
    ifd0.postParse();
    raw.postParse();
    // A tag exiftool did not report becomes a visible "(missing)" in the failed comparison, so the
    // remaining checks still run. The comparisons are made on text, which works only while
    // exiftool's output gives numbers and not names for values such as the orientation.
    auto tag = [&](const char* key) {
      auto it = tags.find(key);
      return it == tags.end() ? std::string("(missing)") : it->second;
    };
    EXPECT_EQ(tag("IFD0:Orientation"), std::to_string(ifd0.orientation));
    EXPECT_EQ(tag("IFD0:BitsPerSample"), "8 8 8");
    EXPECT_EQ(tag("SubIFD:ImageWidth"), std::to_string(raw.imageWidth));
    EXPECT_EQ(tag("SubIFD:ImageHeight"), std::to_string(raw.imageLength));
    EXPECT_EQ(tag("SubIFD:BitsPerSample"), std::to_string(raw.bitsPerSample[0]));
    EXPECT_EQ(tag("SubIFD:PhotometricInterpretation"), std::to_string(raw.photometricInterpretation));
    EXPECT_EQ(tag("SubIFD:CFARepeatPatternDim"),
              std::to_string(raw.cfaRepeatPatternRows) + " " + std::to_string(raw.cfaRepeatPatternCols));
    EXPECT_EQ(tag("SubIFD:CFAPattern2"), std::to_string(raw.cfaPattern[0][0]) + " " + std::to_string(raw.cfaPattern[0][1]) +
                                             " " + std::to_string(raw.cfaPattern[1][0]) + " " +
                                             std::to_string(raw.cfaPattern[1][1]));
    EXPECT_EQ(tag("SubIFD:BlackLevel"), "512 513 514 515");
    // Four levels in a 2 x 2 repeat are stored row by row, so the third one, 514, is at row 1,
    // column 0. This ties exiftool's flat list to the record's indexing.
    EXPECT_EQ(raw.blackLevel[1][0][0], 514.0);
    EXPECT_EQ(tag("SubIFD:WhiteLevel"), "16383");
    EXPECT_EQ(raw.whiteLevel[0], 16383.0);
    EXPECT_EQ(tag("SubIFD:ActiveArea"), "0 8 4016 6008");
    EXPECT_EQ(raw.activeArea, ZorviDngRect(0, 8, 4016, 6008));
    EXPECT_EQ(tag("SubIFD:DefaultCropOrigin"), "12 8");
    EXPECT_EQ(tag("SubIFD:DefaultCropSize"), "5976 4000");
    EXPECT_EQ(raw.tileOffsetsCount, 384u);
    // 6016 / 256 = 23.5 rounds up to 24 tiles across, and 4016 / 256 = 15.7 rounds up to 16 down.
    // 24 x 16 = 384 matches the number of offsets written above, so every tile has its entry.
    EXPECT_EQ(raw.getTilesAcross() * raw.TilesDown(), 384u);
    // This call is left outside run_dng on purpose of the check: a refusal throws and fails the
    // test, so a realistic raw directory has to pass in both byte orders.
    raw.checkRawLayout();
  }
}

}  // namespace
