// Size queries and the choice of the main image: which IFD is the main image
// and which the mask, the preview colour spaces, the sizes, crop rounding
// and clipping, levels and the make cut reported to the caller, the raw
// image read for region decoding (against the builder's samples and
// LibRaw), warp detection in each opcode list and the total baseline
// exposure.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "dng/dng_camera_profile.h"
#include "dng/dng_decoder.h"
#include "dng/dng_errors.h"
#include "tests/common/dng_builder.h"
#include "tests/common/dng_container_builder.h"
#include "tests/common/dng_raw_builder.h"
#include "tests/dng/dng_container_fixture.h"
#include "tests/dng/dng_raw_fixture.h"
#include "tests/dng/dng_test_util.h"
#include "tests/oracle/libraw_oracle.h"

namespace {

using namespace zv::dng;
using zv::test::DecoderOver;
using zv::test::run_dng;
using zv::test::TiffBuilder;
using zv::test::TiffBytes;
using zv::test::TiffFile;
using zv::test::TiffIfd;
using zv::test::TiffOrder;

// A raw IFD without NewSubFileType (the caller adds it when wanted).
void add_raw_without_type(TiffIfd& ifd, uint32_t width, uint32_t height) {
  // Only the fields set here matter to the callers: the size, and the sample count that has to
  // match it. The layout's remaining fields keep their defaults.
  zv::test::RawLayout l;
  l.width = width;
  l.height = height;
  // Tags that describe the pixels as colour filter array data with a 2 x 2 pattern. Tag 254,
  // NewSubFileType, is left out on purpose, because the tests need a raw IFD that lacks it.
  ifd.shorts(262, {32803}).shorts(33421, {2, 2}).bytes(33422, {0, 1, 1, 2});
  // The cast comes before the multiplication, so the product is formed in size_t. A 10 x 6 image
  // gets 60 samples.
  zv::test::add_raw_image(ifd, l, zv::test::random_samples(static_cast<size_t>(width) * height, 12, 4));
}

// IFDs are numbered in the order they are added: IFD0 is 0 and the SubIFDs are 1 to 6. Reordering
// the child() calls below shifts the indexes expected here.
TEST(DngMainImage, ChoiceOfMainMaskAndPreviewSpaces) {
  // IFD0: a grey preview without colour space; SubIFDs: a raw image without
  // NewSubFileType, the raw main image, two masks, an RGB preview and one
  // with its own colour space.
  TiffBuilder b;
  // Reduced-resolution type with one sample per pixel and no PreviewColorSpace tag, so the colour
  // space has to come from the sample count.
  b.ifd0().longs(254, {1}).longs(256, {4}).shorts(277, {1});
  zv::test::add_dng_camera(b.ifd0());
  add_raw_without_type(b.ifd0().child(), 10, 6);
  zv::test::add_cfa_image(b.ifd0().child(), 12, 8);
  // Two IFDs carry the mask type. They differ in width, and the first one, index 3, has to win.
  b.ifd0().child().longs(254, {4}).longs(256, {12});
  b.ifd0().child().longs(254, {4}).longs(256, {13});
  // 65537 is 0x10001, the alternate form of the preview type. It has to be treated as a preview
  // just like type 1.
  b.ifd0().child().longs(254, {65537}).shorts(277, {3});
  b.ifd0().child().longs(254, {1}).shorts(277, {3}).longs(50970, {3});
  DecoderOver d(b.build());
  ASSERT_TRUE(d.parse());
  d->postParse();
  // Index 1 also holds raw data and comes earlier, but without NewSubFileType it is passed over
  // for index 2.
  EXPECT_EQ(d->mainIndex, 2);
  EXPECT_EQ(d->maskIndex, 3);
  // Without a PreviewColorSpace tag, one sample gives 1 and three samples give 2. A tag in the
  // file, 3 on the last IFD, is kept. The raw IFD is no preview and stays at -1.
  EXPECT_EQ(d->ifds[0]->previewInfo.colorSpace, 1);
  EXPECT_EQ(d->ifds[5]->previewInfo.colorSpace, 2);
  EXPECT_EQ(d->ifds[6]->previewInfo.colorSpace, 3);
  EXPECT_EQ(d->ifds[1]->previewInfo.colorSpace, -1);
  decInfo info = zv::test::zeroed_info();
  // A fresh decoder goes through parseSize alone, with no explicit parse or postParse, and must
  // reach the same choice. 12 x 8 is the size of IFD 2, while the raw IFD skipped before it is 10
  // x 6.
  DecoderOver q(b.build());
  ASSERT_EQ(q->parseSize(&info), 1);
  EXPECT_EQ(info.width, 12);
  EXPECT_EQ(info.height, 8);
}

// Having no main image is reported by a return value of 0 and mainIndex -1, not by a size that
// looks usable. Both overloads of parseSize are checked.
TEST(DngMainImage, FilesWithoutAUsableMainImage) {
  struct Case {
    const char* name;
    std::function<void(TiffBuilder&)> build;
  };
  const Case cases[] = {
      {"TIFF without DNGVersion",
       [](TiffBuilder& b) { zv::test::add_cfa_image(b.ifd0(), 8, 6); }},
      {"raw IFD without NewSubFileType",
       [](TiffBuilder& b) {
         zv::test::add_dng_camera(b.ifd0());
         // The camera tags are present this time, so the absent NewSubFileType is the reason that
         // no main image is found.
         add_raw_without_type(b.ifd0(), 8, 6);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TiffBuilder b;
    c.build(b);
    const TiffFile f = b.build();
    DecoderOver d(f);
    decInfo info = zv::test::zeroed_info();
    EXPECT_EQ(d->parseSize(&info), 0);
    EXPECT_EQ(d->mainIndex, -1);
    EXPECT_EQ(info.width, 0);
    // Starts at 7 so that the zeros expected below prove the failing call writes the array rather
    // than leaving it alone.
    unsigned size[2] = {7, 7};
    DecoderOver e(f);
    EXPECT_EQ(e->parseSize(size), 0);
    EXPECT_EQ(size[0], 0u);
    EXPECT_EQ(size[1], 0u);
  }
}

TEST(DngMainImage, SizeComesFromTheMainImageItself) {
  // IFD0 has no NewSubFileType (so its type reads as 0) and a size of its
  // own; the main image is the SubIFD. Size, crop and the raw image read for
  // region decoding all come from the SubIFD.
  TiffBuilder b;
  // A decoy size: if 640 x 480 turned up in the results, IFD0 would have been used instead of the
  // SubIFD.
  b.ifd0().longs(256, {640}).longs(257, {480});
  zv::test::add_dng_camera(b.ifd0());
  TiffIfd& raw = b.ifd0().child();
  zv::test::add_cfa_image(raw, 10, 6, 21);
  // The crop of 8 x 4 is smaller than the 10 x 6 image, so a crop width of 8 cannot be mistaken
  // for the image width.
  raw.rationals(50720, {{8, 1}, {4, 1}});
  const TiffFile f = b.build();
  DecoderOver d(f);
  decInfo info = zv::test::zeroed_info();
  // This variant also reads the raw image and leaves it in regionRawImage, which is why that
  // pointer is checked only on this decoder.
  ASSERT_EQ(d->parseSize_for_RD(&info), 1);
  EXPECT_EQ(d->mainIndex, 1);
  EXPECT_EQ(info.width, 10);
  EXPECT_EQ(info.height, 6);
  EXPECT_EQ(info.cropSizeWidth, 8);
  ASSERT_NE(d->regionRawImage, nullptr);
  EXPECT_EQ(d->regionRawImage->bounds.getWidth(), 10u);
  unsigned size[2] = {};
  DecoderOver e(f);
  EXPECT_EQ(e->parseSize(size), 1);
  EXPECT_EQ(size[0], 10u);
  EXPECT_EQ(size[1], 6u);
}

TEST(DngSizeQueries, CropRoundingAndClipping) {
  struct Case {
    const char* name;
    // Numerator and denominator as written to the file, horizontal before vertical, in the order
    // of the DefaultCropOrigin and DefaultCropSize tags.
    std::pair<uint32_t, uint32_t> originH, originV, sizeH, sizeV;
    // Expected result after rounding and then clipping. In the last case the origin 1/2 becomes 1,
    // and the sizes 19/2 and 15/2 become 10 and 8. Only 10 - 1 = 9 columns and 8 - 1 = 7 rows
    // remain beyond the origin, so the crop is 9 x 7. In the second case 17/2 becomes 9 and 1/2
    // becomes 1, which ends exactly at column 10 and needs no clipping.
    int32_t x, y, w, h;
  };
  // A 10 x 8 image whose active area is the whole image.
  const Case cases[] = {
      {"whole image", {0, 1}, {0, 1}, {10, 1}, {8, 1}, 0, 0, 10, 8},
      {"halves round away from zero", {17, 2}, {1, 2}, {1, 2}, {5, 2}, 9, 1, 1, 3},
      {"rounded sizes", {13, 2}, {0, 1}, {3, 2}, {15, 2}, 7, 0, 2, 8},
      {"no denominator reads as 0", {3, 0}, {0, 1}, {7, 1}, {6, 1}, 0, 0, 7, 6},
      {"rounded crop past the edge is clipped", {1, 2}, {1, 2}, {19, 2}, {15, 2}, 1, 1, 9, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TiffBuilder b;
    zv::test::add_cfa_image(b.ifd0(), 10, 8);
    zv::test::add_dng_camera(b.ifd0());
    b.ifd0().rationals(50719, {c.originH, c.originV}).rationals(50720, {c.sizeH, c.sizeV});
    DecoderOver d(b.build());
    decInfo info = zv::test::zeroed_info();
    ASSERT_EQ(d->parseSize(&info), 1);
    EXPECT_EQ(info.cropOriginX, c.x);
    EXPECT_EQ(info.cropOriginY, c.y);
    EXPECT_EQ(info.cropSizeWidth, c.w);
    EXPECT_EQ(info.cropSizeHeight, c.h);
  }
}

TEST(DngSizeQueries, LevelsMakeAndRawImageForRegions) {
  for (TiffOrder order : {TiffOrder::kLittle, TiffOrder::kBig}) {
    SCOPED_TRACE(order == TiffOrder::kBig ? "big-endian" : "little-endian");
    zv::test::RawLayout l;
    l.width = 48;
    l.height = 24;
    l.order = order;
    // One sample for each of the 48 x 24 pixels. The same vector is the reference for the decoded
    // image, so the comparison does not depend on the byte order of the file.
    const zv::test::RawSamples samples = zv::test::random_samples(48 * 24, 12, 77);
    zv::test::RawDescription raw;
    // The 2 x 2 black pattern is stored row by row. Four different values make a swap of row and
    // column visible: 101 belongs to row 0, column 1 and 102 to row 1, column 0.
    raw.blackLevel = {100, 101, 102, 103};
    raw.blackRepeatRows = raw.blackRepeatCols = 2;
    raw.whiteLevel = {4000};
    // Longer than the make field can report: 255 characters are kept and the rest is dropped.
    const std::string make(300, 'M');
    const TiffFile f = zv::test::build_raw_dng(l, samples, raw, [&](TiffIfd& ifd) { ifd.ascii(271, make); });
    DecoderOver d(f);
    decInfo info = zv::test::zeroed_info();
    ASSERT_EQ(d->parseSize_for_RD(&info), 1);
    // Checks the terminator as well as the cut, since strlen finds 255 only if a zero follows the
    // last kept character.
    EXPECT_EQ(std::strlen(info.make), 255u);
    EXPECT_EQ(std::string(info.make), make.substr(0, 255));
    EXPECT_EQ(info.SamplesPerPixel, 1);
    EXPECT_EQ(info.FileBlackLevelRepeatRows, 2);
    EXPECT_EQ(info.FileBlackLevelRepeatCols, 2);
    EXPECT_EQ(info.FileBlackLevel[0][0][0], 100.0);
    EXPECT_EQ(info.FileBlackLevel[0][1][0], 101.0);
    EXPECT_EQ(info.FileBlackLevel[1][0][0], 102.0);
    EXPECT_EQ(info.FileBlackLevel[1][1][0], 103.0);
    EXPECT_EQ(info.FileWhiteLevel[0], 4000.0);
    ASSERT_NE(d->regionRawImage, nullptr);
    // compare_image returns a description of the difference, so an empty string means that the
    // images match.
    EXPECT_EQ(zv::test::compare_image(*d->regionRawImage, samples), "");
    // LibRaw is an optional second reader. Without it the comparison with the builder's samples
    // above still runs.
    if (zv::test::have_libraw()) {
      // LibRaw reads the same file without the long make.
      const zv::test::LibRawRaw lr = zv::test::libraw_unpack(zv::test::build_raw_dng(l, samples, raw).bytes);
      ASSERT_TRUE(lr.ok) << lr.error;
      EXPECT_EQ(lr.width, static_cast<uint32_t>(info.width));
      EXPECT_EQ(lr.height, static_cast<uint32_t>(info.height));
      EXPECT_EQ(lr.maximum, static_cast<uint32_t>(info.FileWhiteLevel[0]));
      zv::test::RawSamples fromLibRaw(lr.samples.begin(), lr.samples.end());
      EXPECT_EQ(zv::test::compare_image(*d->regionRawImage, fromLibRaw), "");
    }
  }
}

// An opcode list (big-endian) of records {id, parameter bytes}.
TiffBytes opcode_list(const std::vector<std::pair<uint32_t, uint32_t>>& records) {
  // Layout: a four-byte count, then for each record a 16-byte header and its parameters. The list
  // {{7, 8}} therefore takes 4 + 16 + 8 = 28 bytes.
  TiffBytes b;
  zv::test::append32(b, TiffOrder::kBig, static_cast<uint32_t>(records.size()));
  for (const auto& [id, bytes] : records) {
    // The header words are the opcode id, its version, its flags and the number of parameter bytes
    // that follow.
    for (uint32_t v : {id, 0x01030000u, 0u, bytes}) zv::test::append32(b, TiffOrder::kBig, v);
    // Filler only. A reader has to step over it by the byte count to find the next id, as with the
    // 100 bytes ahead of the warp in list 1 below.
    b.insert(b.end(), bytes, 0x5A);
  }
  return b;
}

TEST(DngSizeQueries, WarpOpcodesAreDetectedInEveryList) {
  struct Case {
    const char* name;
    std::vector<std::pair<uint32_t, uint32_t>> list1, list2, list3;
    int32_t code;  // 0: no warp
  };
  const Case cases[] = {
      {"no lists", {}, {}, {}, 0},
      {"other opcodes only", {{7, 40}, {99, 0}}, {{4, 8}}, {{13, 44}, {14, 12}}, 0},
      {"WarpRectilinear after other opcodes in list 1", {{9, 100}, {1, 60}}, {}, {}, kDngErrWarpInRegion},
      {"WarpFisheye in list 2", {}, {{2, 52}}, {}, kDngErrWarpInRegion},
      {"WarpRectilinear in list 3 only", {{7, 8}}, {{8, 8}}, {{3, 36}, {1, 60}}, kDngErrWarpInRegion},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TiffBuilder b;
    zv::test::add_cfa_image(b.ifd0(), 8, 6);
    zv::test::add_dng_camera(b.ifd0());
    // An empty list writes no tag, so the case without lists tests a file that has none of the
    // three tags, not one with zero records.
    if (!c.list1.empty()) b.ifd0().undefined(51008, opcode_list(c.list1));
    if (!c.list2.empty()) b.ifd0().undefined(51009, opcode_list(c.list2));
    if (!c.list3.empty()) b.ifd0().undefined(51022, opcode_list(c.list3));
    DecoderOver d(b.build());
    decInfo info = zv::test::zeroed_info();
    ASSERT_EQ(d->parseSize_for_RD(&info), 1);
    // Neither 0 nor the warp code, so a call that leaves the result unset cannot pass by accident.
    int result = -1;
    const auto out = run_dng([&] { result = d->haveWarpOpcode(); });
    // A warp may be reported by a thrown error or by the return value, and both are reduced to one
    // code here.
    EXPECT_EQ(out.threw ? out.code : result, c.code);
  }
  // A record whose parameters run past the stream fails with its overrun.
  TiffBuilder b;
  zv::test::add_cfa_image(b.ifd0(), 8, 6);
  zv::test::add_dng_camera(b.ifd0());
  TiffBytes list = opcode_list({{7, 8}});
  // Byte 16 is the top byte of the parameter count: 4 bytes of list count plus the id, version and
  // flags words of 4 bytes each come before it.
  list[16] = 0x7F;  // parameter bytes 0x7F000008
  b.ifd0().undefined(51008, list);
  DecoderOver d(b.build());
  decInfo info = zv::test::zeroed_info();
  // Reading the size succeeds in spite of the broken list. The error appears only when
  // haveWarpOpcode walks through the records.
  ASSERT_EQ(d->parseSize(&info), 1);
  EXPECT_EQ(run_dng([&] { d->haveWarpOpcode(); }).code, kDngErrBadFormat);
}

TEST(DngSizeQueries, TotalBaselineExposure) {
  TiffBuilder b;
  zv::test::add_cfa_image(b.ifd0(), 8, 6);
  zv::test::add_dng_camera(b.ifd0());
  // BaselineExposure is -1/2 and BaselineExposureOffset is 1/4. Without a profile the total is
  // -0.5 alone, and with the camera profile it is -0.5 + 0.25 = -0.25.
  b.ifd0().srationals(50730, {{-1, 2}}).srationals(51109, {{1, 4}});
  DecoderOver d(b.build());
  decInfo info = zv::test::zeroed_info();
  ASSERT_EQ(d->parseSize(&info), 1);
  EXPECT_DOUBLE_EQ(d->getTotalBaselineExposure(nullptr), -0.5);
  // The profile must exist, because a null pointer in the next call would ask for the total
  // without an offset.
  ASSERT_TRUE(d->cameraProfile);
  EXPECT_DOUBLE_EQ(d->getTotalBaselineExposure(d->cameraProfile.get()), -0.25);
}

}  // namespace
