// Container parsing: the header in both byte orders and its magics, the IFD
// walk and its limits (chains that loop, SubIFDs breadth first, early ends,
// unknown types, offsets past the stream), the secondary IFDs, negative
// building with its rounding and its blocks, a DNG with every structure
// against exiftool and LibRaw, and a prefix-truncation sweep.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "dng/dng_camera_profile.h"
#include "dng/dng_color_spec.h"
#include "dng/dng_decoder.h"
#include "dng/dng_errors.h"
#include "dng/dng_linearization.h"
#include "dng/dng_mosaic.h"
#include "tests/common/dng_builder.h"
#include "tests/common/dng_container_builder.h"
#include "tests/dng/dng_container_fixture.h"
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

const TiffOrder kOrders[] = {TiffOrder::kLittle, TiffOrder::kBig};
const char* name_of(TiffOrder o) { return o == TiffOrder::kBig ? "big-endian" : "little-endian"; }

// The position of an IFD's next-IFD link.
uint32_t link_of(const TiffFile& f, const TiffIfd& ifd) {
  const uint32_t at = f.ifd_offset(ifd);
  const uint8_t* p = f.bytes.data() + at;
  const uint32_t n = f.order == TiffOrder::kBig ? (p[0] << 8 | p[1]) : (p[1] << 8 | p[0]);
  return at + 2 + 12 * n;
}

void put32(TiffFile& f, uint32_t at, uint32_t v) {
  TiffBytes b;
  zv::test::append32(b, f.order, v);
  zv::test::patch_bytes(f, at, b);
}

TEST(DngParse, HeaderInBothByteOrders) {
  for (TiffOrder order : kOrders) {
    SCOPED_TRACE(name_of(order));
    TiffBuilder b(order);
    b.ifd0().longs(256, {1234}).shorts(257, {56});
    const TiffFile f = b.build();
    const uint8_t le[] = {'I', 'I', 42, 0, 8, 0, 0, 0}, be[] = {'M', 'M', 0, 42, 0, 0, 0, 8};
    ASSERT_EQ(std::memcmp(f.bytes.data(), order == TiffOrder::kBig ? be : le, 8), 0);
    DecoderOver d(f);
    ASSERT_TRUE(d.parse());
    EXPECT_EQ(d->magic, 42u);
    EXPECT_EQ(d->tiffBlockOffset, 0u);
    ASSERT_EQ(d->ifds.size(), 1u);
    EXPECT_EQ(d->ifds[0]->thisIFD, 8u);
    EXPECT_EQ(d->ifds[0]->imageWidth, 1234u);
    EXPECT_EQ(d->ifds[0]->imageLength, 56u);
    EXPECT_EQ(d->stream->mBigEndian, order == TiffOrder::kBig);
  }
  // A byte-order mark other than II and MM reads nothing more.
  TiffBuilder b;
  b.ifd0().longs(256, {1});
  TiffFile f = b.build();
  f.bytes[0] = f.bytes[1] = 'X';
  DecoderOver d(f);
  EXPECT_FALSE(d.parse());
  EXPECT_TRUE(d->ifds.empty());
}

TEST(DngParse, MagicNumbers) {
  struct Case {
    uint16_t magic;
    bool parses;
  };
  const Case cases[] = {{42, true}, {43, false}, {85, true}, {1022, true}, {0x4352, true}, {0x4F52, true}, {0x5352, true}, {0, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.magic);
    TiffBuilder b(TiffOrder::kLittle, c.magic);
    zv::test::add_cfa_image(b.ifd0(), 8, 6);
    zv::test::add_dng_camera(b.ifd0());
    b.ifd0().rationals(282, {{300, 1}});
    const TiffFile f = b.build();
    DecoderOver d(f);
    EXPECT_EQ(d.parse(), c.parses);
    if (!c.parses) {
      EXPECT_TRUE(d->ifds.empty());
      continue;
    }
    EXPECT_TRUE(d->validateMagic());
    // Magic 85 hands IFD0's tags below 254 and 280 ... 283 past the IFD
    // record; ImageWidth still reaches it.
    EXPECT_EQ(d->ifds[0]->xResolution, c.magic == 85 ? 0.0 : 300.0);
    EXPECT_EQ(d->ifds[0]->imageWidth, 8u);
    // Only magic 42 is a decodable DNG.
    DecoderOver q(f);
    decInfo info = zv::test::zeroed_info();
    EXPECT_EQ(q->parseSize(&info), c.magic == 42 ? 1 : 0);
  }
}

TEST(DngParse, NextIfdChainIsLimitedAndLoopsEnd) {
  for (TiffOrder order : kOrders) {
    SCOPED_TRACE(name_of(order));
    TiffBuilder b(order);
    b.ifd0().longs(256, {100});
    std::vector<TiffIfd*> chain;
    for (uint32_t i = 1; i <= 12; ++i) {
      TiffIfd& c = b.chain();
      c.longs(256, {100 + i}).ascii(271, "Chained");
      chain.push_back(&c);
    }
    TiffFile f = b.build();
    {
      DecoderOver d(f);
      ASSERT_TRUE(d.parse());
      ASSERT_EQ(d->chainedIfds.size(), 10u);
      ASSERT_EQ(d->chainedSubIfds.size(), 10u);
      for (uint32_t i = 0; i < 10; ++i) EXPECT_EQ(d->chainedIfds[i]->imageWidth, 101 + i);
      // Chained IFDs are read without the Exif and shared values.
      EXPECT_TRUE(d->exif.Make.empty());
    }
    // IFD3 links back to IFD1, IFD1 to itself: both walks end.
    for (uint32_t target : {f.ifd_offset(*chain[0]), f.ifd_offset(*chain[2])}) {
      TiffFile loop = f;
      put32(loop, link_of(f, *chain[2]), target);
      DecoderOver d(loop);
      ASSERT_TRUE(d.parse());
      EXPECT_EQ(d->chainedIfds.size(), 10u);
    }
    // A link equal to the stream length, or to an IFD that fails the
    // structural test (an entry of unknown type 16), ends the chain.
    TiffFile atEnd = f;
    put32(atEnd, link_of(f, b.ifd0()), static_cast<uint32_t>(f.bytes.size()));
    DecoderOver e(atEnd);
    ASSERT_TRUE(e.parse());
    EXPECT_TRUE(e->chainedIfds.empty());
  }
}

TEST(DngParse, UnknownTypesAndEarlyEnds) {
  for (TiffOrder order : kOrders) {
    SCOPED_TRACE(name_of(order));
    TiffBuilder b(order);
    b.ifd0().longs(256, {11}).raw(300, 16, 1, {0, 0, 0, 0}).longs(257, {12});
    b.chain().longs(256, {21}).raw(300, 16, 1, {0, 0, 0, 0});
    const TiffFile f = b.build();
    DecoderOver d(f);
    ASSERT_TRUE(d.parse());
    // IFD0 skips the entry; the chained IFD fails validation and is not read.
    EXPECT_EQ(d->ifds[0]->imageWidth, 11u);
    EXPECT_EQ(d->ifds[0]->imageLength, 12u);
    EXPECT_TRUE(d->chainedIfds.empty());

    // An entry with tag and type 0 ends its IFD: the entries after it and
    // the next-IFD link are not read.
    TiffBuilder c(order);
    c.ifd0().longs(254, {0}).longs(256, {31}).longs(257, {32}).longs(258, {16});
    c.chain().longs(256, {41});
    TiffFile g = c.build();
    zv::test::patch_bytes(g, g.ifd_offset(c.ifd0()) + 2 + 12 * 2, TiffBytes(4, 0));
    DecoderOver e(g);
    ASSERT_TRUE(e.parse());
    EXPECT_EQ(e->ifds[0]->imageWidth, 31u);
    EXPECT_EQ(e->ifds[0]->imageLength, 0u);
    EXPECT_EQ(e->ifds[0]->nextIFD, 0u);
    EXPECT_TRUE(e->chainedIfds.empty());
  }
}

TEST(DngParse, SubIfdsBreadthFirstAndLimited) {
  for (TiffOrder order : kOrders) {
    SCOPED_TRACE(name_of(order));
    // IFD0 -> A, B; A -> C: C comes after B.
    {
      TiffBuilder b(order);
      b.ifd0().longs(256, {1});
      TiffIfd& a = b.ifd0().child();
      a.longs(256, {2});
      b.ifd0().child().longs(256, {3});
      a.child().longs(256, {4});
      DecoderOver d(b.build());
      ASSERT_TRUE(d.parse());
      ASSERT_EQ(d->ifds.size(), 4u);
      for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(d->ifds[i]->imageWidth, i + 1);
    }
    // 30 SubIFDs under IFD0: 21 are read; 25 under a chained IFD: 21 too.
    // A SubIFD holding a full-size image passes main-image tags to the Exif
    // values; a chained IFD's own tags reach nobody but its record.
    {
      TiffBuilder b(order);
      b.ifd0().longs(256, {0});
      for (uint32_t j = 0; j < 30; ++j) {
        TiffIfd& s = b.ifd0().child();
        s.longs(256, {j + 1});
        if (j == 20) s.longs(254, {0}).shorts(37399, {2});
      }
      TiffIfd& chained = b.chain();
      chained.longs(256, {99}).longs(254, {0}).shorts(37392, {3});
      for (uint32_t j = 0; j < 25; ++j) chained.child().longs(256, {200 + j});
      DecoderOver d(b.build());
      ASSERT_TRUE(d.parse());
      ASSERT_EQ(d->ifds.size(), 22u);
      for (uint32_t j = 0; j < 21; ++j) EXPECT_EQ(d->ifds[j + 1]->imageWidth, j + 1);
      EXPECT_EQ(d->exif.SensingMethod, 2u);
      EXPECT_NE(d->exif.FocalPlaneResolutionUnit, 3u);
      ASSERT_EQ(d->chainedSubIfds.size(), 1u);
      ASSERT_EQ(d->chainedSubIfds[0].size(), 21u);
      EXPECT_EQ(d->chainedSubIfds[0][20]->imageWidth, 220u);
    }
  }
}

// "" when two records read the same values, else the first field that
// differs.
std::string record_difference(const ZorviDngIFD& a, const ZorviDngIFD& b) {
  if (a.usesNewSubFileType != b.usesNewSubFileType || a.newSubFileType != b.newSubFileType) return "NewSubFileType";
  if (a.imageWidth != b.imageWidth || a.imageLength != b.imageLength) return "size";
  if (std::memcmp(a.bitsPerSample, b.bitsPerSample, sizeof a.bitsPerSample) != 0) return "BitsPerSample";
  if (a.photometricInterpretation != b.photometricInterpretation) return "photometric";
  if (std::memcmp(a.tileOffset, b.tileOffset, sizeof a.tileOffset) != 0) return "strip offsets";
  if (std::memcmp(a.tileByteCount, b.tileByteCount, sizeof a.tileByteCount) != 0) return "strip byte counts";
  if (a.cfaRepeatPatternRows != b.cfaRepeatPatternRows) return "CFA pattern";
  if (std::memcmp(a.blackLevel, b.blackLevel, sizeof a.blackLevel) != 0) return "BlackLevel";
  if (a.previewInfo.applicationName != b.previewInfo.applicationName) return "PreviewApplicationName";
  if (a.previewInfo.settingsName != b.previewInfo.settingsName) return "PreviewSettingsName";
  if (a.thisIFD != b.thisIFD || a.nextIFD != b.nextIFD) return "IFD offsets";
  return "";
}

TEST(DngParse, AnIfdListedAgainGivesTheSameRecord) {
  // IFD0 lists SubIFD A, then B, then A again, and the chain returns to A:
  // every record of A equals an independent walk of A, and A's main-image
  // Exif value, read again after B's, is the one that stays.
  for (TiffOrder order : kOrders) {
    SCOPED_TRACE(name_of(order));
    TiffBuilder b(order);
    b.ifd0().longs(256, {1});
    TiffIfd& a = b.ifd0().child();
    zv::test::add_cfa_image(a, 8, 6);
    a.ascii(50966, "Zorvi viewer").ascii(50968, "Standard").shorts(50713, {1, 1}).longs(50714, {64}).shorts(37399, {2});
    TiffIfd& other = b.ifd0().child();
    other.longs(254, {0}).longs(256, {77}).shorts(37399, {7});
    b.ifd0().child().longs(256, {0});  // placeholder for the second A
    b.chain().longs(256, {5});
    TiffFile f = b.build();
    const uint32_t subIfds = f.value_offset(b.ifd0(), 330);
    put32(f, subIfds + 8, f.ifd_offset(a));
    put32(f, link_of(f, b.ifd0()), f.ifd_offset(a));

    DecoderOver d(f);
    ASSERT_TRUE(d.parse());
    ASSERT_EQ(d->ifds.size(), 4u);
    ZorviDngIFD reference;
    zv::test::walk_ifd(*d->stream, f.ifd_offset(a), kParentSubIfd, {&reference, nullptr, nullptr});
    EXPECT_EQ(record_difference(*d->ifds[1], reference), "");
    EXPECT_EQ(record_difference(*d->ifds[3], reference), "");
    EXPECT_EQ(d->ifds[2]->imageWidth, 77u);
    ASSERT_EQ(d->chainedIfds.size(), 1u);
    EXPECT_EQ(record_difference(*d->chainedIfds[0], reference), "");
    EXPECT_EQ(d->exif.SensingMethod, 2u);
  }
}

TEST(DngParse, SecondaryIfdsAndOffsetsPastTheStream) {
  TiffBuilder b;
  b.ifd0().longs(256, {8});
  TiffIfd& exif = b.ifd0().child(34665);
  exif.rationals(33434, {{1, 125}});
  exif.child(40965).ascii(1, "R98");
  b.ifd0().child(34853).rationals(6, {{1234, 10}});
  const TiffFile f = b.build();
  {
    DecoderOver d(f);
    ASSERT_TRUE(d.parse());
    EXPECT_EQ(d->exif.ExposureTime.n, 1u);
    EXPECT_EQ(d->exif.ExposureTime.d, 125u);
    EXPECT_NEAR(d->exif.GPSAltitude.getReal64(), 123.4, 1e-9);
    EXPECT_EQ(d->exif.InteroperabilityIndex, "R98");
  }
  // An interoperability IFD past the stream is skipped; an Exif or SubIFD
  // offset past it fails the parse with the stream's overrun error.
  const uint32_t past = static_cast<uint32_t>(f.bytes.size()) + 100;
  TiffFile interop = f;
  put32(interop, interop.value_offset(exif, 40965), past);
  DecoderOver d(interop);
  const auto ok = run_dng([&] { EXPECT_TRUE(d.parse()); });
  EXPECT_FALSE(ok.threw);
  EXPECT_TRUE(d->exif.InteroperabilityIndex.empty());

  TiffFile exifPast = f;
  put32(exifPast, exifPast.value_offset(b.ifd0(), 34665), past);
  DecoderOver e(exifPast);
  EXPECT_EQ(run_dng([&] { e.parse(); }).code, kDngErrBadFormat);

  TiffBuilder s;
  s.ifd0().longs(256, {8}).child().longs(256, {9});
  TiffFile subPast = s.build();
  put32(subPast, subPast.value_offset(s.ifd0(), 330), past);
  DecoderOver g(subPast);
  const auto out = run_dng([&] { g.parse(); });
  EXPECT_EQ(out.code, kDngErrBadFormat);
  EXPECT_NE(zv::test::texts(out.lines).find("Stream Buffer Overflow Error"), std::string::npos);
}

TEST(DngParse, PreviewAndMetadataWalks) {
  // The preview walk stops an IFD right after a NewSubFileType other than
  // 1, without its link; the metadata walk leaves out the maker note.
  TiffBuilder b;
  b.ifd0().longs(254, {1}).longs(256, {10}).ascii(271, "NIKON");
  b.ifd0().child().longs(254, {0}).longs(256, {20});
  b.ifd0().child(34665).undefined(37500, zv::test::small_note_ifd(TiffOrder::kLittle, 0x1234));
  b.chain().longs(254, {0}).longs(256, {30});
  const TiffFile f = b.build();
  DecoderOver preview(f);
  ASSERT_TRUE(preview->parse_preview());
  ASSERT_EQ(preview->ifds.size(), 2u);
  EXPECT_EQ(preview->ifds[0]->imageWidth, 10u);
  EXPECT_EQ(preview->ifds[1]->imageWidth, 0u);
  ASSERT_EQ(preview->chainedIfds.size(), 1u);
  EXPECT_EQ(preview->chainedIfds[0]->imageWidth, 0u);
  EXPECT_EQ(preview->nextMakerNoteIFD, 0u);

  DecoderOver full(f);
  ASSERT_TRUE(full.parse());
  EXPECT_EQ(full->ifds[1]->imageWidth, 20u);
  EXPECT_EQ(full->chainedIfds[0]->imageWidth, 30u);
  EXPECT_EQ(full->nextMakerNoteIFD, 0x1234u);
  DecoderOver metadata(f);
  ASSERT_TRUE(metadata->parse_for_metadata(metadata->stream.get()));
  EXPECT_EQ(metadata->ifds[1]->imageWidth, 20u);
  EXPECT_EQ(metadata->nextMakerNoteIFD, 0u);
}

// A decodable DNG in IFD0 with `tags` added, parsed, post-parsed and with
// its negative built.
template <typename Tags>
DecoderOver negative_of(Tags tags, TiffOrder order = TiffOrder::kLittle) {
  TiffBuilder b(order);
  zv::test::add_cfa_image(b.ifd0(), 8, 6);
  zv::test::add_dng_camera(b.ifd0(), true);
  tags(b.ifd0());
  DecoderOver d(b.build());
  EXPECT_TRUE(d.parse());
  d->postParse();
  EXPECT_TRUE(d->isValidDng());
  d->parse_negative();
  d->postParse_negative();
  return d;
}

TEST(DngNegative, RoundingOfTheCameraValues) {
  DecoderOver d = negative_of([](TiffIfd& ifd) {
    ifd.shorts(274, {6})
        .srationals(50730, {{-1, 2}})
        .rationals(50731, {{4, 5}})
        .rationals(50732, {{3, 2}})
        .rationals(50734, {{7, 10}})
        .rationals(50739, {{1, 2}})
        .rationals(50727, {{1, 2}, {1, 1}, {1, 3}})
        .rationals(50728, {{2, 5}, {4, 5}, {3, 5}})
        .rationals(50729, {{3127, 10000}, {3290, 10000}})
        .srationals(50723, {{10001, 10000}, {0, 1}, {0, 1}, {0, 1}, {123456, 100000}, {0, 1}, {0, 1}, {0, 1}, {1, 1}})
        .ascii(50931, "cam")
        .longs(51089, {4000, 3000});
  });
  EXPECT_TRUE(d->metadata.HasBaseOrientation);
  ZorviDngOrientation six;
  six.setTIFF(6);
  EXPECT_EQ(d->metadata.BaseOrientation.code, six.code);
  EXPECT_EQ(d->baselineExposure.n, -50);
  EXPECT_EQ(d->baselineExposure.d, 100);
  EXPECT_EQ(d->baselineNoise.n, 80u);
  EXPECT_EQ(d->baselineNoise.d, 100u);
  EXPECT_EQ(d->baselineSharpness.n, 150u);
  EXPECT_EQ(d->linearResponseLimit.n, 70u);
  EXPECT_EQ(d->shadowScale.n, 1u);
  EXPECT_EQ(d->shadowScale.d, 2u);
  EXPECT_EQ(d->colorChannels, 3u);
  // Analog balance over its smallest entry, the neutral over its largest,
  // both to millionths; calibrations to 1/10000.
  ASSERT_EQ(d->analogBalance.getCount(), 3u);
  EXPECT_DOUBLE_EQ(d->analogBalance.v[0], 1.5);
  EXPECT_DOUBLE_EQ(d->analogBalance.v[1], 3.0);
  EXPECT_DOUBLE_EQ(d->analogBalance.v[2], 1.0);
  ASSERT_EQ(d->cameraNeutral.getCount(), 3u);
  EXPECT_DOUBLE_EQ(d->cameraNeutral.v[0], 0.5);
  EXPECT_DOUBLE_EQ(d->cameraNeutral.v[1], 1.0);
  EXPECT_DOUBLE_EQ(d->cameraNeutral.v[2], 0.75);
  // With a neutral the white stays unset.
  EXPECT_EQ(d->cameraWhiteXY.x, 0.0);
  EXPECT_EQ(d->cameraWhiteXY.y, 0.0);
  EXPECT_DOUBLE_EQ(d->cameraCalibration1.m[0][0], 1.0001);
  EXPECT_DOUBLE_EQ(d->cameraCalibration1.m[1][1], 1.2346);
  EXPECT_EQ(d->cameraCalibrationSignature, "cam");
  EXPECT_EQ(d->originalDefaultFinalSize.h, 4000);
  EXPECT_EQ(d->originalDefaultFinalSize.v, 3000);
  EXPECT_EQ(d->originalBestQualityFinalSize.h, 4000);
  EXPECT_EQ(d->originalBestQualityFinalSize.v, 3000);
  EXPECT_EQ(d->originalDefaultCropSizeH.n, 4000u);
  EXPECT_EQ(d->originalDefaultCropSizeH.d, 1u);
  EXPECT_EQ(d->originalDefaultCropSizeV.n, 3000u);
  ASSERT_TRUE(d->cameraProfile);
  EXPECT_TRUE(d->cameraProfile->isValid(3));
  EXPECT_TRUE(d->linearizationInfo);
  EXPECT_TRUE(d->mosaicInfo);
}

TEST(DngNegative, WhiteWithoutNeutralAndColorimetricReference) {
  {
    DecoderOver d = negative_of([](TiffIfd& ifd) {
      ifd.rationals(50729, {{31271234, 100000000}, {32904567, 100000000}}).shorts(274, {9});
    });
    EXPECT_TRUE(d->cameraNeutral.isEmpty());
    EXPECT_DOUBLE_EQ(d->cameraWhiteXY.x, 0.312712);
    EXPECT_DOUBLE_EQ(d->cameraWhiteXY.y, 0.329046);
    EXPECT_FALSE(d->metadata.HasBaseOrientation);
  }
  {
    DecoderOver d = negative_of([](TiffIfd& ifd) {
      ifd.shorts(50879, {1}).rationals(50728, {{1, 2}, {1, 1}, {1, 2}});
    });
    EXPECT_TRUE(d->cameraNeutral.isEmpty());
    EXPECT_DOUBLE_EQ(d->cameraWhiteXY.x, 0.3457);
    EXPECT_DOUBLE_EQ(d->cameraWhiteXY.y, 0.3585);
  }
  // A neutral with a channel count other than the camera's is not taken;
  // a non-positive analog balance is cleared.
  {
    DecoderOver d = negative_of([](TiffIfd& ifd) { ifd.srationals(50727, {{-1, 1}, {1, 1}, {1, 1}}); });
    EXPECT_TRUE(d->analogBalance.isEmpty());
    EXPECT_EQ(d->getAnalogBalance(1), 1.0);
  }
}

TEST(DngNegative, BlocksAreReadAndCheckedAgainstTheStream) {
  DecoderOver d = negative_of([](TiffIfd& ifd) {
    ifd.undefined(50828, {9, 8, 7, 6, 5, 4, 3, 2, 1}).bytes(50740, {'Z', 'o', 'r', 'v', 'i', 0, 1, 2}).shorts(50741, {1});
  });
  EXPECT_TRUE(d->hasOriginalRawFileData);
  EXPECT_EQ(d->originalRawFileData.data()[0], 9);
  EXPECT_EQ(d->originalRawFileData.data()[8], 1);
  EXPECT_EQ(d->privateData.data()[0], 'Z');

  // A count past the stream fails before anything is sized by it.
  for (uint16_t tag : {50828, 50740, 37500, 33723}) {
    SCOPED_TRACE(tag);
    TiffBuilder b;
    zv::test::add_cfa_image(b.ifd0(), 8, 6);
    zv::test::add_dng_camera(b.ifd0());
    b.ifd0().raw(tag, 7, 0x7FFFFFF0u, {0, 0, 0, 0}).shorts(50741, {1});
    TiffFile f = b.build();
    put32(f, f.value_offset(b.ifd0(), tag), 16);
    DecoderOver q(f);
    decInfo info = zv::test::zeroed_info();
    EXPECT_EQ(run_dng([&] { q->parseSize(&info); }).code, kDngErrBadFormat);
  }
}

TEST(DngContainer, EveryStructureInBothByteOrders) {
  for (TiffOrder order : kOrders) {
    SCOPED_TRACE(name_of(order));
    const TiffFile f = zv::test::build_container_dng(order);
    DecoderOver d(f);
    decInfo info = zv::test::zeroed_info();
    int result = 0;
    const auto out = run_dng([&] { result = d->parseSize(&info); });
    ASSERT_EQ(result, 1) << out.code << " " << zv::test::texts(out.lines);
    ASSERT_EQ(d->ifds.size(), 3u);
    EXPECT_EQ(d->mainIndex, 1);
    EXPECT_EQ(d->maskIndex, 2);
    EXPECT_EQ(d->ifds[0]->previewInfo.colorSpace, 2);
    ASSERT_EQ(d->chainedIfds.size(), 1u);
    EXPECT_EQ(d->chainedIfds[0]->imageWidth, 2u);
    EXPECT_EQ(info.width, 32);
    EXPECT_EQ(info.height, 24);
    EXPECT_EQ(info.cropOriginX, 1);
    EXPECT_EQ(info.cropSizeWidth, 30);
    EXPECT_EQ(info.cropSizeHeight, 22);
    EXPECT_EQ(d->exif.Make, "NIKON CORPORATION");
    EXPECT_EQ(d->exif.ExposureTime.d, 60u);
    EXPECT_EQ(d->exif.InteroperabilityIndex, "R98");
    // The maker note (kept, as the file marks it safe), the IPTC block, the
    // private block and the original raw data.
    EXPECT_EQ(d->metadata.MakerNoteSize, d->shared.makerNoteCount);
    EXPECT_EQ(std::memcmp(d->metadata.MakerNote.data(), "Nikon", 5), 0);
    EXPECT_EQ(d->metadata.IPTCBlockSize, 8u);
    EXPECT_EQ(std::memcmp(d->privateData.data(), "Adobe", 6), 0);
    EXPECT_TRUE(d->hasOriginalRawFileData);
    // Both maker notes were walked; the stream is back in the file's order.
    EXPECT_EQ(d->stream->mBigEndian, order == TiffOrder::kBig);
    // The camera colour works end to end.
    ASSERT_TRUE(d->cameraProfile);
    EXPECT_TRUE(d->cameraProfile->hueSatDeltas1.isValid());
    EXPECT_TRUE(d->cameraProfile->lookTable.isValid());
    EXPECT_EQ(d->cameraProfile->toneCurve.size(), 3u);
    ZorviDngColorSpec spec(*d, d->cameraProfile.get());
    spec.setWhiteXY(spec.doNeutralToXY(d->cameraNeutral));
    EXPECT_NEAR(spec.getCameraWhite().getMaxEntry(), 1.0, 1e-12);
    EXPECT_EQ(d->haveWarpOpcode(), 0);

    if (zv::test::have_exiftool()) {
      auto tags = zv::test::exiftool_tags(f);
      EXPECT_EQ(tags["IFD0:Make"], "NIKON CORPORATION");
      EXPECT_EQ(tags["IFD0:Orientation"], "6");
      EXPECT_EQ(tags["SubIFD:ImageWidth"], std::to_string(info.width));
      EXPECT_EQ(tags["SubIFD:ImageHeight"], std::to_string(info.height));
    }
    if (zv::test::have_libraw()) {
      const zv::test::LibRawRaw raw = zv::test::libraw_unpack(f.bytes);
      ASSERT_TRUE(raw.ok) << raw.error;
      EXPECT_EQ(raw.width, static_cast<uint32_t>(info.width));
      EXPECT_EQ(raw.height, static_cast<uint32_t>(info.height));
    }
  }
}

TEST(DngContainer, PrefixTruncationNeverCrashes) {
  for (TiffOrder order : kOrders) {
    SCOPED_TRACE(name_of(order));
    const TiffFile f = zv::test::build_container_dng(order);
    uint32_t ok = 0;
    for (size_t n = 0; n <= f.bytes.size(); ++n) {
      DecoderOver d(f.bytes, n);
      decInfo info = zv::test::zeroed_info();
      const int32_t r = dng_guarded_call([&] {
        const int got = d->parseSize_for_RD(&info);
        if (got == 1) d->haveWarpOpcode();
        return got;
      });
      ASSERT_TRUE(r == 0 || r == 1 || (r >= kDngErrUnknown && r <= kDngErrWarpInRegion)) << "prefix " << n << ": " << r;
      ok += r == 1;
    }
    // The whole file, at least, parses.
    EXPECT_GE(ok, 1u);
    DecoderOver d(f.bytes);
    decInfo info = zv::test::zeroed_info();
    EXPECT_EQ(d->parseSize_for_RD(&info), 1);
  }
}

}  // namespace
