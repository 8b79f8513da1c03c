// Shared DNG values and the camera-profile description: the IFD0 table
// compared with exiftool, the enforced tests and the colour-plane side
// effects, the DNG defaults and version rules, extra camera profiles, the
// hue/saturation count test in 64 bits, and the negative's setters with
// their rounding.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "dng/dng_color_space.h"
#include "dng/dng_decoder.h"
#include "dng/dng_errors.h"
#include "dng/dng_exif.h"
#include "dng/dng_shared.h"
#include "tests/common/dng_builder.h"
#include "tests/dng/dng_test_util.h"

namespace {

using namespace zv::dng;
using zv::test::DngTagHandlers;
using zv::test::FixtureStream;
using zv::test::run_dng;
using zv::test::TagTaker;
using zv::test::TiffBuilder;
using zv::test::TiffBytes;
using zv::test::TiffIfd;
using zv::test::TiffOrder;

using Rationals = std::vector<std::pair<int32_t, int32_t>>;

// Scales to ten-thousandths and rounds halves away from zero: 0.6722 becomes 6722/10000 and
// -0.1807 becomes -1807/10000. A value with more than four decimals would lose its tail here, so
// the file would no longer hold the number written in the test.
Rationals srats(const std::vector<double>& v) {
  Rationals r;
  for (double x : v) r.push_back({static_cast<int32_t>(std::lround(x * 10000)), 10000});
  return r;
}

// The unsigned twin of srats for tags stored as plain rationals. A negative input would wrap round
// in the cast to uint32_t, so pass nothing below zero.
std::vector<std::pair<uint32_t, uint32_t>> urats(const std::vector<double>& v) {
  std::vector<std::pair<uint32_t, uint32_t>> r;
  for (double x : v) r.push_back({static_cast<uint32_t>(std::lround(x * 10000)), 10000});
  return r;
}

// The three handlers that one walk of IFD0 fills. The tests make a new Parsed for each file they
// walk, so a value that a refused tag leaves alone still shows its default.
struct Parsed {
  ZorviDngIFD ifd;
  ZorviDngExif exif;
  ZorviDngShared shared;
};

// IFD0 of the file walked through all three handlers.
void parse_ifd0(FixtureStream& fs, const TiffIfd& ifd0, Parsed& p) {
  zv::test::walk_built_ifd(fs, ifd0, 0, {&p.ifd, &p.exif, &p.shared});
}

// Writes the matrix row by row, the order in which the tag stores it, with single blanks between
// the numbers. An empty matrix gives an empty string, which expect_numbers then reports as too few
// values.
std::string joined(const ZorviDngMatrix& m) {
  std::ostringstream s;
  s.precision(10);
  // i + j is 0 just for the first element, so the text gets no leading blank.
  for (uint32_t i = 0; i < m.getRows(); ++i)
    for (uint32_t j = 0; j < m.getCols(); ++j) s << (i + j ? " " : "") << m.m[i][j];
  return s.str();
}

// The vector form of the matrix helper above, with the same ten digits and blanks, so both can go
// to expect_numbers.
std::string joined(const ZorviDngVector& v) {
  std::ostringstream s;
  s.precision(10);
  for (uint32_t i = 0; i < v.getCount(); ++i) s << (i ? " " : "") << v.v[i];
  return s.str();
}

// exiftool prints reals with up to 15 significant digits; compare as numbers.
void expect_numbers(const std::string& theirs, const std::string& ours, const char* what) {
  // Both strings are read as streams of numbers, so "1" and "1.000000" count as equal where a text
  // comparison would fail.
  std::istringstream a(theirs), b(ours);
  double x, y;
  int n = 0;
  while (a >> x) {
    // A fatal assertion leaves this helper but not the test that called it, so the remaining tags
    // are still compared.
    ASSERT_TRUE(static_cast<bool>(b >> y)) << what << ": exiftool has more values: " << theirs << " / " << ours;
    // The tolerance is absolute near zero and relative for large values: about 1.7e-9 for 0.6722
    // and about 6e-6 for 6000.
    EXPECT_NEAR(x, y, 1e-9 * (1 + std::fabs(x))) << what << " value " << n;
    ++n;
  }
  EXPECT_FALSE(static_cast<bool>(b >> y)) << what << ": we have more values: " << theirs << " / " << ours;
  // Two empty strings would pass the checks above without comparing anything, so at least one
  // value is required. This is what catches a tag that exiftool did not list.
  EXPECT_GT(n, 0) << what << " is missing";
}

// Builds one IFD0 with many tags, parses it with the handlers and has exiftool read the same
// bytes, then compares the two readings tag by tag. It runs in both byte orders, since a missed
// swap in one reader shows up only in one of them.
TEST(DngShared, AgreesWithExiftool) {
  if (!zv::test::have_exiftool()) GTEST_SKIP() << "exiftool is not installed";
  for (TiffOrder order : {TiffOrder::kLittle, TiffOrder::kBig}) {
    SCOPED_TRACE(order == TiffOrder::kBig ? "big-endian" : "little-endian");
    TiffBuilder b(order);
    std::vector<uint8_t> id;
    // The bytes run from 0xA0 to 0xAF and all differ, so a shifted or shortened copy of the id can
    // be told from a right one.
    for (uint8_t i = 0; i < 16; ++i) id.push_back(static_cast<uint8_t>(0xA0 + i));
    // ColorMatrix1 (50721) gives the three colour planes. With a version present,
    // CameraCalibration1 (50723) and AsShotNeutral (50728) are refused while the plane count is
    // still unknown, as TagRules checks, so dropping the matrices from this list would empty those
    // fields as well.
    b.ifd0().bytes(50706, {1, 4, 0, 0}).bytes(50707, {1, 1, 0, 0}).ascii(50708, "Zorvi ZV-1")
        .ascii(50709, "ZV-1 local")
        .srationals(50721, srats({0.6722, -0.1807, -0.0617, -0.4315, 1.2111, 0.2451, -0.0668, 0.1531, 0.6185}))
        .srationals(50722, srats({0.7112, -0.2015, -0.0701, -0.3855, 1.1613, 0.2563, -0.0721, 0.1789, 0.5612}))
        .srationals(50723, srats({1.01, 0, 0, 0, 1, 0, 0, 0, 0.98}))
        .rationals(50727, urats({1, 1, 1})).rationals(50728, urats({0.4961, 1, 0.6572}))
        .srationals(50730, {{-35, 100}}).rationals(50731, {{8, 10}}).rationals(50732, {{12, 10}})
        .rationals(50734, {{1, 1}}).rationals(50739, {{1, 2}}).shorts(50741, {1}).shorts(50778, {17})
        .shorts(50779, {21}).bytes(50781, id).ascii(50827, "IMG_0001.CR2").shorts(50879, {0})
        .ascii(50931, "com.example.cal").ascii(50932, "com.example.cal").ascii(50934, "Embedded")
        .ascii(50936, "Zorvi Standard").longs(50941, {0})
        .srationals(50964, srats({0.7, 0.2, 0.06, 0.29, 0.69, 0.02, 0.0, 0.1, 0.72}))
        .doubles(51041, {2.5e-5, 1e-7, 2.4e-5, 1.1e-7, 2.6e-5, 0.9e-7})
        .longs(51089, {6000, 4000}).longs(51090, {6016, 4016}).rationals(51091, {{5976, 1}, {3984, 1}})
        .srationals(51109, {{25, 100}}).longs(51110, {1}).longs(50937, {90, 30, 1});
    const zv::test::TiffFile file = b.build();
    const auto tags = zv::test::exiftool_tags(file);
    // An empty map would make each lookup below fail with its own message; stopping here names the
    // real cause once.
    ASSERT_FALSE(tags.empty());
    FixtureStream fs(file);
    Parsed p;
    parse_ifd0(fs, b.ifd0(), p);
    const ZorviDngShared& s = p.shared;
    const ZorviDngCameraProfileInfo& c = s.cameraProfile;
    // A tag that exiftool did not report comes back as an empty string, so the comparison fails
    // with a readable message instead of dereferencing the end iterator.
    auto tag = [&](const std::string& key) {
      auto it = tags.find("IFD0:" + key);
      return it == tags.end() ? std::string() : it->second;
    };
    EXPECT_EQ(tag("DNGVersion"), "1 4 0 0");
    // The four version bytes are packed with the first one highest: 1, 4, 0, 0 becomes 0x01040000.
    // Versions can therefore be compared as plain integers.
    EXPECT_EQ(s.dngVersion, 0x01040000u);
    EXPECT_EQ(s.dngBackwardVersion, 0x01010000u);
    EXPECT_EQ(tag("UniqueCameraModel"), s.uniqueCameraModel);
    EXPECT_EQ(tag("LocalizedCameraModel"), s.localizedCameraModel);
    EXPECT_EQ(c.colorPlanes, 3u);
    expect_numbers(tag("ColorMatrix1"), joined(c.colorMatrix1), "ColorMatrix1");
    expect_numbers(tag("ColorMatrix2"), joined(c.colorMatrix2), "ColorMatrix2");
    expect_numbers(tag("CameraCalibration1"), joined(s.cameraCalibration1), "CameraCalibration1");
    expect_numbers(tag("ForwardMatrix1"), joined(c.forwardMatrix1), "ForwardMatrix1");
    expect_numbers(tag("AnalogBalance"), joined(s.analogBalance), "AnalogBalance");
    expect_numbers(tag("AsShotNeutral"), joined(s.asShotNeutral), "AsShotNeutral");
    // std::to_string prints six decimals. That is exact enough for this and the next four values
    // because the file gives them at most two, such as -35/100.
    expect_numbers(tag("BaselineExposure"), std::to_string(s.baselineExposure.getReal64()), "BaselineExposure");
    expect_numbers(tag("BaselineNoise"), std::to_string(s.baselineNoise.getReal64()), "BaselineNoise");
    expect_numbers(tag("BaselineSharpness"), std::to_string(s.baselineSharpness.getReal64()), "BaselineSharpness");
    expect_numbers(tag("ShadowScale"), std::to_string(s.shadowScale.getReal64()), "ShadowScale");
    expect_numbers(tag("BaselineExposureOffset"), std::to_string(c.baselineExposureOffset.getReal64()),
                   "BaselineExposureOffset");
    // The tag stores scale and offset in turn, while the parser keeps them in two arrays. They are
    // interleaved again here to match exiftool's order; 17 digits keep small doubles such as 1e-7
    // intact.
    std::ostringstream noise;
    noise.precision(17);
    for (size_t i = 0; i < s.noiseProfileScale.size(); ++i) {
      noise << (i ? " " : "") << s.noiseProfileScale[i] << " " << s.noiseProfileOffset[i];
    }
    expect_numbers(tag("NoiseProfile"), noise.str(), "NoiseProfile");
    EXPECT_EQ(tag("MakerNoteSafety"), std::to_string(s.makerNoteSafety));
    EXPECT_EQ(tag("CalibrationIlluminant1"), std::to_string(c.calibrationIlluminant1));
    EXPECT_EQ(tag("CalibrationIlluminant2"), std::to_string(c.calibrationIlluminant2));
    EXPECT_EQ(tag("OriginalRawFileName"), s.originalRawFileName);
    EXPECT_EQ(tag("CameraCalibrationSig"), s.cameraCalibrationSignature);
    EXPECT_EQ(tag("ProfileCalibrationSig"), c.profileCalibrationSignature);
    EXPECT_EQ(tag("AsShotProfileName"), s.asShotProfileName);
    EXPECT_EQ(tag("ProfileName"), c.profileName);
    EXPECT_EQ(tag("ProfileHueSatMapDims"), std::to_string(c.profileHues) + " " + std::to_string(c.profileSats) +
                                               " " + std::to_string(c.profileVals));
    EXPECT_EQ(tag("DefaultBlackRender"), std::to_string(c.defaultBlackRender));
    EXPECT_EQ(tag("OriginalDefaultFinalSize"), std::to_string(s.originalDefaultFinalSize.h) + " " +
                                                   std::to_string(s.originalDefaultFinalSize.v));
    EXPECT_EQ(tag("OriginalBestQualitySize"), std::to_string(s.originalBestQualityFinalSize.h) + " " +
                                                  std::to_string(s.originalBestQualityFinalSize.v));
    // The crop size is a pair of rationals, and just the numerators are compared. That works
    // because the file writes them over 1, as 5976/1 and 3984/1; another denominator would need
    // the quotient.
    EXPECT_EQ(tag("OriginalDefaultCropSize"), std::to_string(s.originalDefaultCropSizeH.n) + " " +
                                                  std::to_string(s.originalDefaultCropSizeV.n));
    // The last byte is 0xA0 + 15, so this holds only if the id was copied through to its sixteenth
    // byte.
    EXPECT_EQ(s.rawDataUniqueID.data[15], 0xAF);
  }
}

// One tag rule: add puts the tags into an empty IFD0, and check looks at the handlers once the
// walk is over.
struct TagCase {
  const char* name;
  std::function<void(TiffIfd&)> add;
  std::function<void(const Parsed&)> check;
};

// Gives each case its own builder, file and handlers, so no plane count or matrix from one case
// can decide the next. SCOPED_TRACE adds the case name to a failure raised inside the check
// function.
void run_cases(const std::vector<TagCase>& cases) {
  for (const TagCase& c : cases) {
    SCOPED_TRACE(c.name);
    TiffBuilder b;
    // The tags must be in place before build() lays out the file, because the walk below uses this
    // same IFD together with the built bytes.
    c.add(b.ifd0());
    FixtureStream fs(b.build());
    Parsed p;
    parse_ifd0(fs, b.ifd0(), p);
    c.check(p);
  }
}

TEST(DngShared, TagRules) {
  const std::vector<TagCase> cases = {
      {"only ColorMatrix2: three planes, stored as the first matrix",
       [](TiffIfd& d) { d.bytes(50706, {1, 4, 0, 0}).srationals(50722, srats({1, 0, 0, 0, 1, 0, 0, 0, 1})); },
       [](const Parsed& p) {
         // Nine values at three per plane give 3 planes. The matrix ends up in colorMatrix1 and
         // colorMatrix2 is left empty, so code that reads the first matrix works for such a file
         // too.
         EXPECT_EQ(p.shared.cameraProfile.colorPlanes, 3u);
         EXPECT_TRUE(p.shared.cameraProfile.colorMatrix1.isIdentity());
         EXPECT_TRUE(p.shared.cameraProfile.colorMatrix2.isEmpty());
       }},
      {"a ColorMatrix1 of 10 values sets 3 planes and is refused",
       [](TiffIfd& d) { d.srationals(50721, srats(std::vector<double>(10, 0.5))); },
       [](const Parsed& p) {
         // Ten values still give 3 planes, as 10 / 3 does in whole numbers, but a 3 x 3 matrix
         // needs exactly 9. The plane count therefore stays set even though the matrix that
         // supplied it is refused.
         EXPECT_EQ(p.shared.cameraProfile.colorPlanes, 3u);
         EXPECT_TRUE(p.shared.cameraProfile.colorMatrix1.isEmpty());
       }},
      {"a four-colour camera",
       [](TiffIfd& d) {
         // All three matrices hold 12 values but not in the same shape: the colour matrix is
         // planes x 3, so 4 x 3, while the reduction and forward matrices are 3 x planes, so 3 x
         // 4. Checking rows and columns catches a swap that the count alone would hide.
         d.bytes(50706, {1, 4, 0, 0}).srationals(50721, srats(std::vector<double>(12, 0.25)))
             .srationals(50725, srats(std::vector<double>(12, 0.5))).srationals(50964, srats(std::vector<double>(12, 0.1)));
       },
       [](const Parsed& p) {
         const ZorviDngCameraProfileInfo& c = p.shared.cameraProfile;
         EXPECT_EQ(c.colorPlanes, 4u);
         EXPECT_EQ(c.colorMatrix1.getRows(), 4u);
         EXPECT_EQ(c.reductionMatrix1.getRows(), 3u);
         EXPECT_EQ(c.reductionMatrix1.getCols(), 4u);
         EXPECT_EQ(c.forwardMatrix1.getCols(), 4u);
       }},
      {"CameraCalibration needs the planes first",
       [](TiffIfd& d) { d.bytes(50706, {1, 4, 0, 0}).srationals(50723, srats({1, 0, 0, 0, 1, 0, 0, 0, 1})); },
       [](const Parsed& p) { EXPECT_TRUE(p.shared.cameraCalibration1.isEmpty()); }},
      {"a 2 x 2 calibration of a 3-plane camera is refused",
       [](TiffIfd& d) {
         // With 3 planes the calibration must be 3 x 3, which is 9 values; the 4 given here cannot
         // fill it.
         d.srationals(50721, srats(std::vector<double>(9, 0.3))).srationals(50723, srats({1, 0, 0, 1}));
       },
       [](const Parsed& p) { EXPECT_TRUE(p.shared.cameraCalibration1.isEmpty()); }},
      {"without a version, AnalogBalance sets the planes",
       [](TiffIfd& d) { d.rationals(50727, urats({2, 1, 1.5})); },
       [](const Parsed& p) {
         // Three balance values stand for three planes when no version has been read. The next
         // case shows the other side: after a version tag the count stays 0, and the neutral is
         // refused for want of planes.
         EXPECT_EQ(p.shared.cameraProfile.colorPlanes, 3u);
         EXPECT_EQ(p.shared.analogBalance.getCount(), 3u);
       }},
      {"with a version, AsShotNeutral does not",
       [](TiffIfd& d) { d.bytes(50706, {1, 4, 0, 0}).rationals(50728, urats({0.5, 1, 0.7})); },
       [](const Parsed& p) {
         EXPECT_EQ(p.shared.cameraProfile.colorPlanes, 0u);
         EXPECT_TRUE(p.shared.asShotNeutral.isEmpty());
       }},
      {"AsShotWhiteXY of three values, or not finite, is refused",
       [](TiffIfd& d) {
         // The white point is a pair, so a third value makes the tag unacceptable and x keeps its
         // default of 0.
         d.srationals(50721, srats(std::vector<double>(9, 0.3))).rationals(50729, urats({0.3, 0.3, 0.3}));
       },
       [](const Parsed& p) { EXPECT_EQ(p.shared.asShotWhiteXY.x, 0.0); }},
      {"AsShotWhiteXY as NaN doubles is refused",
       [](TiffIfd& d) {
         // Only the first number is NaN, yet y is the one checked: the good 0.3 must not be kept
         // on its own, since half a white point is of no use.
         d.srationals(50721, srats(std::vector<double>(9, 0.3)))
             .doubles(50729, {std::numeric_limits<double>::quiet_NaN(), 0.3});
       },
       [](const Parsed& p) { EXPECT_EQ(p.shared.asShotWhiteXY.y, 0.0); }},
      {"NoiseProfile of ten doubles keeps four pairs",
       [](TiffIfd& d) { d.doubles(51041, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}); },
       [](const Parsed& p) {
         // Ten doubles make five pairs, of which the first four are kept. Pair 3 is (7, 8), and
         // the values 9 and 10 are dropped.
         ASSERT_EQ(p.shared.noiseProfileScale.size(), 4u);
         EXPECT_EQ(p.shared.noiseProfileScale[3], 7.0);
         EXPECT_EQ(p.shared.noiseProfileOffset[3], 8.0);
       }},
      {"NoiseProfile of three doubles is refused",
       [](TiffIfd& d) { d.doubles(51041, {1, 2, 3}); },
       [](const Parsed& p) { EXPECT_TRUE(p.shared.noiseProfileScale.empty()); }},
      {"NoiseProfile as rationals is refused",
       [](TiffIfd& d) { d.rationals(51041, {{1, 2}, {3, 4}}); },
       [](const Parsed& p) { EXPECT_TRUE(p.shared.noiseProfileScale.empty()); }},
      {"digests need 16 bytes",
       [](TiffIfd& d) { d.bytes(50972, std::vector<uint8_t>(15, 1)).bytes(50973, std::vector<uint8_t>(16, 2)); },
       [](const Parsed& p) {
         // The 15-byte digest is refused whole, so even its first byte is still 0. The 16-byte one
         // is copied through to index 15.
         EXPECT_EQ(p.shared.rawImageDigest.data[0], 0);
         EXPECT_EQ(p.shared.originalRawFileDigest.data[15], 2);
       }},
      {"block positions: XMP, private data, original raw data, ICC profiles, maker note",
       [](TiffIfd& d) {
         // The block sizes 5, 9, 6 and 20 and the pointers 1234, 4321, 99, 7 and 8 all differ, so
         // a value that lands in the wrong field is noticed.
         d.undefined(700, {}).undefined(50740, {1, 2, 3, 4, 5}).undefined(50828, std::vector<uint8_t>(9, 3))
             .undefined(50831, std::vector<uint8_t>(6, 4)).undefined(37500, std::vector<uint8_t>(20, 5))
             .longs(40965, {1234}).longs(34665, {4321}).longs(34853, {99}).longs(33424, {7}).longs(65024, {8});
       },
       [](const Parsed& p) {
         const ZorviDngShared& s = p.shared;
         // An empty XMP block must not leave a position behind: with a count of 0 the offset is 0
         // as well.
         EXPECT_EQ(s.xmpCount, 0u);
         EXPECT_EQ(s.xmpOffset, 0u);
         EXPECT_EQ(s.dngPrivateDataCount, 5u);
         EXPECT_NE(s.dngPrivateDataOffset, 0u);
         EXPECT_EQ(s.originalRawFileDataCount, 9u);
         EXPECT_EQ(s.asShotICCProfileCount, 6u);
         EXPECT_EQ(s.makerNoteCount, 20u);
         EXPECT_EQ(s.interoperabilityIFD, 1234u);
         EXPECT_EQ(s.exifIFD, 4321u);
         EXPECT_EQ(s.gpsInfo, 99u);
         EXPECT_EQ(s.vendorIFD33424, 7u);
         EXPECT_EQ(s.vendorIFD65024, 8u);
       }},
      {"IPTC length is the type size times the count",
       [](TiffIfd& d) { d.longs(33723, {1, 2, 3}); },
       [](const Parsed& p) {
         // Three longs of 4 bytes make 12 bytes. The tag can be written with a type wider than a
         // byte, so the count alone is not the length.
         EXPECT_EQ(p.shared.iptcLength, 12u);
         EXPECT_NE(p.shared.iptcOffset, 0u);
       }},
      {"AsShotPreProfileMatrix of 3 x planes or planes x planes",
       [](TiffIfd& d) {
         // ColorMatrix1 sets 4 planes, and the count then picks the shape: 12 values are read as 3
         // x 4 and 16 as 4 x 4.
         d.srationals(50721, srats(std::vector<double>(12, 0.2))).srationals(50832, srats(std::vector<double>(12, 0.1)))
             .srationals(50834, srats(std::vector<double>(16, 0.1)));
       },
       [](const Parsed& p) {
         EXPECT_EQ(p.shared.asShotPreProfileMatrix.getRows(), 3u);
         EXPECT_EQ(p.shared.currentPreProfileMatrix.getRows(), 4u);
       }},
      {"OriginalDefaultFinalSize: width first",
       [](TiffIfd& d) { d.shorts(51089, {4000, 3000}).shorts(51090, {4000}); },
       [](const Parsed& p) {
         EXPECT_EQ(p.shared.originalDefaultFinalSize.h, 4000);
         EXPECT_EQ(p.shared.originalDefaultFinalSize.v, 3000);
         // The second tag holds one value where a size needs two, so nothing of it is stored and
         // the width stays 0.
         EXPECT_EQ(p.shared.originalBestQualityFinalSize.h, 0);
       }},
      {"tone curve: at least 4 values and an even count",
       [](TiffIfd& d) { d.floats(50940, {0, 0, 0.5f}).floats(50939, {}); },
       [](const Parsed& p) { EXPECT_EQ(p.shared.cameraProfile.toneCurveCount, 0u); }},
  };
  run_cases(cases);
}

// The hue/saturation and look tables: the count must match the dimensions
// exactly in 64 bits, and the floats must lie in the stream.
TEST(DngShared, HueSatTableCounts) {
  // dims goes into the dimensions tag; type and count describe the table tag. fits says whether
  // the file really holds the floats, and taken whether the parser must accept the table.
  struct Case {
    const char* name;
    std::vector<uint32_t> dims;
    uint32_t type, count;
    bool fits;
    bool taken;
  };
  // A full table for 6, 2, 1 has 6 * 2 * 1 * 3 = 36 floats; leaving out the first saturation gives
  // 6 * 1 * 1 * 3 = 18. In the wrap case 1431655766 * 3 is 4294967298, which is 2 in 32 bits, so a
  // product kept in 32 bits would take a table of just two floats.
  const Case cases[] = {
      {"hues x 3 x sats x vals", {6, 2, 1}, 11, 36, true, true},
      {"without the first saturation", {6, 2, 1}, 11, 18, true, true},
      {"two values (vals 1)", {6, 2}, 11, 36, true, true},
      {"another count", {6, 2, 1}, 11, 30, true, false},
      {"no saturations", {6, 0, 1}, 11, 0, true, false},
      {"not floats", {6, 2, 1}, 3, 36, true, false},
      {"a count that matches only after a 32-bit wrap", {1431655766, 1, 1}, 11, 2, true, false},
      {"floats past the stream", {6, 2, 1}, 11, 36, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TiffBuilder b;
    b.ifd0().longs(50937, c.dims);
    // Four bytes per value, the size of a float. When the table must not fit, four bytes are
    // written whatever the count claims.
    const TiffBytes payload(c.fits ? 4u * c.count : 4u, 0);
    b.ifd0().raw(50938, static_cast<uint16_t>(c.type), c.count, payload);
    FixtureStream fs(b.build());
    Parsed p;
    // An out-of-line payload sits where the builder put it; a count past
    // the bytes written makes the floats run past the file's end.
    DngTagHandlers h{&p.ifd, &p.exif, &p.shared};
    // The dimensions go in first, because the table's count is judged against them.
    EXPECT_EQ(zv::test::offer_built_tag(fs, b.ifd0(), 50937, 0, h), TagTaker::kShared);
    fs.stream->mPosition = 0;
    // Where the floats are meant to be missing, the position is four bytes before the end of the
    // file, while 36 floats would need 144.
    const uint64_t at = c.fits ? fs.file.value_offset(b.ifd0(), 50938) : fs.file.bytes.size() - 4;
    fs.stream->mPosition = at;
    // The table tag is passed to parseTag directly instead of through a walk, so that its return
    // value can be checked.
    EXPECT_EQ(p.shared.cameraProfile.parseTag(*fs.stream, 0, 50938, c.type, c.count, at), c.taken);
    // A refused table must leave the count at 0, or later code would believe there are floats to
    // read.
    EXPECT_EQ(p.shared.cameraProfile.hueSatDeltas1Count, c.taken ? c.count : 0u);
  }
}

// The two versions as read from the file, the two expected after postParse, and the expected
// answer of isValidDNG.
struct VersionCase {
  const char* name;
  uint32_t version, backward;
  uint32_t wantVersion, wantBackward;
  int32_t validity;  // 1 valid, 0 not, or the code thrown
};

TEST(DngShared, VersionRules) {
  // A backward version of 0 means none was given, so it is taken from the version: 0x01030005
  // yields 0x01030000, while the version itself keeps its 5. For 1.6 the result depends on this
  // value: 0x01040000 is accepted, but the filled-in 0x01060000 throws.
  const VersionCase cases[] = {
      {"1.4 without a backward version", 0x01040000, 0, 0x01040000, 0x01040000, 1},
      {"1.6 without a backward version needs a newer reader", 0x01060000, 0, 0x01060000, 0x01060000,
       kDngErrUnsupportedVersion},
      {"1.6 readable by 1.4 readers", 0x01060000, 0x01040000, 0x01060000, 0x01040000, 1},
      {"0.9 becomes 1.0", 0x00090000, 0, 0x01000000, 0x01000000, 1},
      {"a backward version below 1.0 becomes 1.0", 0x01040000, 0x00050000, 0x01040000, 0x01000000, 1},
      {"a backward version above the version takes the version", 0x01040000, 0x01050000, 0x01040000,
       0x01040000, 1},
      {"the low bytes of the version are cleared", 0x01030005, 0, 0x01030005, 0x01030000, 1},
      {"no version: nothing changes, not a DNG", 0, 0x01020000, 0, 0x01020000, 0},
  };
  for (const VersionCase& c : cases) {
    SCOPED_TRACE(c.name);
    ZorviDngShared s;
    ZorviDngExif exif;
    s.dngVersion = c.version;
    s.dngBackwardVersion = c.backward;
    // postParse has to come before isValidDNG, so that the check sees the corrected versions and
    // not the raw ones.
    s.postParse(exif);
    EXPECT_EQ(s.dngVersion, c.wantVersion);
    EXPECT_EQ(s.dngBackwardVersion, c.wantBackward);
    bool valid = false;
    const auto out = run_dng([&] { valid = s.isValidDNG(); });
    // One field can hold both an answer and an error code because codes are below 0 and the
    // answers are 0 and 1.
    if (c.validity < 0) {
      EXPECT_EQ(out.code, c.validity);
    } else {
      EXPECT_FALSE(out.threw);
      EXPECT_EQ(valid, c.validity == 1);
    }
    // A version below 1.0 also has its calibration illuminants set, to 17 (standard light A) and
    // 21 (D65), whatever the profile held before.
    if (c.version == 0x00090000) {
      EXPECT_EQ(s.cameraProfile.calibrationIlluminant1, 17u);
      EXPECT_EQ(s.cameraProfile.calibrationIlluminant2, 21u);
    }
  }
}

// One postParse rule: set prepares a fresh object, and check looks at what postParse made of it.
struct PostCase {
  const char* name;
  std::function<void(ZorviDngShared&)> set;
  std::function<void(const ZorviDngShared&)> check;
};

// An n x n unit matrix: an invertible filler where only presence or size matters.
ZorviDngMatrix identity(uint32_t n) {
  ZorviDngMatrix m;
  m.setIdentity(n);
  return m;
}

TEST(DngShared, PostParseDefaults) {
  const PostCase cases[] = {
      {"an empty model is the Digital Negative; no planes become one",
       [](ZorviDngShared&) {},
       [](const ZorviDngShared& s) {
         EXPECT_EQ(s.uniqueCameraModel, "Digital Negative");
         EXPECT_EQ(s.cameraProfile.colorPlanes, 1u);
       }},
      {"two matrices under one illuminant keep only the first",
       [](ZorviDngShared& s) {
         s.cameraProfile.colorPlanes = 3;
         s.cameraProfile.colorMatrix1 = s.cameraProfile.colorMatrix2 = identity(3);
         // Both matrices claim illuminant 21, so the second describes no other light and there is
         // nothing to interpolate between. Compare the next case, where 17 and 21 differ and both
         // matrices stay.
         s.cameraProfile.calibrationIlluminant1 = s.cameraProfile.calibrationIlluminant2 = 21;
       },
       [](const ZorviDngShared& s) {
         EXPECT_FALSE(s.cameraProfile.colorMatrix1.isEmpty());
         EXPECT_TRUE(s.cameraProfile.colorMatrix2.isEmpty());
       }},
      {"standard illuminants, both calibrations and no signatures: the default signature",
       [](ZorviDngShared& s) {
         s.cameraProfile.colorPlanes = 3;
         s.cameraProfile.colorMatrix1 = s.cameraProfile.colorMatrix2 = identity(3);
         s.cameraProfile.calibrationIlluminant1 = 17;
         s.cameraProfile.calibrationIlluminant2 = 21;
         s.cameraCalibration1 = s.cameraCalibration2 = identity(3);
       },
       [](const ZorviDngShared& s) {
         EXPECT_FALSE(s.cameraProfile.colorMatrix2.isEmpty());
         EXPECT_EQ(s.cameraCalibrationSignature, kAdobeCalibrationSignature);
         EXPECT_EQ(s.cameraProfile.profileCalibrationSignature, kAdobeCalibrationSignature);
       }},
      {"a profile signature already given keeps both as they are",
       [](ZorviDngShared& s) {
         s.cameraProfile.colorPlanes = 3;
         s.cameraProfile.calibrationIlluminant1 = 17;
         s.cameraProfile.calibrationIlluminant2 = 21;
         s.cameraCalibration1 = s.cameraCalibration2 = identity(3);
         s.cameraProfile.profileCalibrationSignature = "x";
       },
       [](const ZorviDngShared& s) { EXPECT_EQ(s.cameraCalibrationSignature, ""); }},
      {"colorimetric reference 1: no neutral, the PCS white",
       [](ZorviDngShared& s) {
         // Three planes are needed for this rule to run at all; the monochrome case further down
         // shows it being skipped.
         s.cameraProfile.colorPlanes = 3;
         s.colorimetricReference = 1;
         s.asShotNeutral = ZorviDngVector3(0.5, 1, 0.7);
       },
       [](const ZorviDngShared& s) {
         EXPECT_TRUE(s.asShotNeutral.isEmpty());
         EXPECT_EQ(s.asShotWhiteXY.x, PCStoXY().x);
       }},
      {"a neutral wins over the white",
       [](ZorviDngShared& s) {
         s.cameraProfile.colorPlanes = 3;
         s.asShotNeutral = ZorviDngVector3(0.5, 1, 0.7);
         s.asShotWhiteXY = ZorviDngXYCoord(0.31, 0.33);
       },
       [](const ZorviDngShared& s) {
         // The two are alternative ways to state the same white, so just one may remain after
         // postParse. The white is reset to (0, 0), which stands for not given.
         EXPECT_EQ(s.asShotWhiteXY.x, 0.0);
         EXPECT_EQ(s.asShotWhiteXY.y, 0.0);
         EXPECT_EQ(s.asShotNeutral.getCount(), 3u);
       }},
      {"a monochrome camera skips the colour rules",
       [](ZorviDngShared& s) {
         s.cameraProfile.colorPlanes = 1;
         // With three planes this reference would replace the white with the PCS white. That x is
         // still 0.31 afterwards shows the rule did not run for one plane.
         s.colorimetricReference = 1;
         s.asShotWhiteXY = ZorviDngXYCoord(0.31, 0.33);
       },
       [](const ZorviDngShared& s) { EXPECT_EQ(s.asShotWhiteXY.x, 0.31); }},
      {"baseline values out of range",
       [](ZorviDngShared& s) {
         // Four ways to be unusable: 0/0 has no value, 0/5 and 0/1 are zero, and 3/10 is too low
         // for a linear response limit. Each is replaced by 1/1; the next case shows that 3/4 and
         // 1/3 are left alone.
         s.baselineNoise = ZorviDngUrational(0, 0);
         s.baselineSharpness = ZorviDngUrational(0, 5);
         s.linearResponseLimit = ZorviDngUrational(3, 10);
         s.shadowScale = ZorviDngUrational(0, 1);
       },
       [](const ZorviDngShared& s) {
         for (const ZorviDngUrational* r : {&s.baselineNoise, &s.baselineSharpness, &s.linearResponseLimit, &s.shadowScale}) {
           EXPECT_EQ(r->n, 1u);
           EXPECT_EQ(r->d, 1u);
         }
       }},
      {"baseline values in range stay",
       [](ZorviDngShared& s) {
         s.linearResponseLimit = ZorviDngUrational(3, 4);
         s.shadowScale = ZorviDngUrational(1, 3);
       },
       [](const ZorviDngShared& s) {
         EXPECT_EQ(s.linearResponseLimit.n, 3u);
         EXPECT_EQ(s.shadowScale.d, 3u);
       }},
  };
  for (const PostCase& c : cases) {
    SCOPED_TRACE(c.name);
    ZorviDngShared s;
    ZorviDngExif exif;
    // Without a version postParse changes nothing, as VersionRules shows, so each case starts as a
    // 1.4 file.
    s.dngVersion = 0x01040000;
    c.set(s);
    s.postParse(exif);
    c.check(s);
  }
}

TEST(DngShared, CalibrationValidity) {
  struct Case {
    const char* name;
    std::function<void(ZorviDngShared&)> set;
    bool valid;
  };
  // The first calibration has determinant 1.1 * 1 * 0.9 = 0.99 and can be inverted. The singular
  // one has two equal rows, so its determinant is 0. A zero in the balance is refused for a like
  // reason: it cannot be divided out again.
  const Case cases[] = {
      {"invertible calibration and balance", [](ZorviDngShared& s) {
         s.cameraCalibration1 = ZorviDngMatrix3x3(1.1, 0, 0, 0, 1, 0, 0, 0.1, 0.9);
         s.analogBalance = ZorviDngVector3(1, 1.2, 1);
       }, true},
      {"a singular calibration", [](ZorviDngShared& s) { s.cameraCalibration2 = ZorviDngMatrix3x3(1, 1, 1, 1, 1, 1, 0, 0, 1); },
       false},
      {"a calibration of the wrong size", [](ZorviDngShared& s) { s.cameraCalibration1 = identity(4); }, false},
      {"a balance with a zero entry", [](ZorviDngShared& s) { s.analogBalance = ZorviDngVector3(1, 0, 1); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ZorviDngShared s;
    // postParse is not called in this test, so both version fields are set by hand; otherwise the
    // version rules could decide the result before the matrices do.
    s.dngVersion = s.dngBackwardVersion = 0x01040000;
    s.cameraProfile.colorPlanes = 3;
    c.set(s);
    // Starts as the opposite of the expected answer, so a call that throws before it assigns
    // cannot pass by accident.
    bool valid = !c.valid;
    const auto out = run_dng([&] { valid = s.isValidDNG(); });
    EXPECT_FALSE(out.threw);
    EXPECT_EQ(valid, c.valid);
  }
}

// An extended profile block: a little TIFF with the magic 0x4352 whose IFD
// holds profile tags.
TiffBytes profile_block(TiffOrder order, uint16_t magic, const char* name) {
  // The block is built as a file of its own, so the offsets inside it count from its first byte
  // and stay right wherever the block is embedded. A magic of 42 gives an ordinary TIFF header,
  // which the profile reader refuses.
  TiffBuilder b(order, magic);
  b.ifd0().ascii(50708, "Zorvi ZV-1").srationals(50721, srats({1, 0, 0, 0, 1, 0, 0, 0, 1})).shorts(50778, {21})
      .ascii(50936, name).floats(50940, {0, 0, 1, 1});
  return b.build().bytes;
}

TEST(DngShared, ExtraCameraProfiles) {
  for (TiffOrder order : {TiffOrder::kLittle, TiffOrder::kBig}) {
    SCOPED_TRACE(order == TiffOrder::kBig ? "big-endian file" : "little-endian file");
    // Two passes: the offsets of the embedded blocks are known after the first.
    auto fill = [](TiffBuilder& b, uint32_t a, uint32_t bad, uint32_t c) {
      // The tags 50990 to 50992 merely carry the blocks inside the file; the parser finds them
      // through the three offsets in 50933. The refused block stands in the middle to show that
      // the one after it is still read.
      b.ifd0().bytes(50706, {1, 4, 0, 0}).longs(50933, {a, bad, c})
          .undefined(50990, profile_block(TiffOrder::kBig, 0x4352, "Vivid"))
          .undefined(50991, profile_block(TiffOrder::kBig, 42, "Broken"))
          .undefined(50992, profile_block(TiffOrder::kLittle, 0x4352, "Soft"));
    };
    TiffBuilder first(order);
    fill(first, 0, 0, 0);
    const zv::test::TiffFile layout = first.build();
    // The second pass may reuse the first one's offsets because the three longs take 12 bytes
    // whatever they hold, so no block moves when the zeros are replaced.
    TiffBuilder second(order);
    fill(second, layout.value_offset(first.ifd0(), 50990), layout.value_offset(first.ifd0(), 50991),
         layout.value_offset(first.ifd0(), 50992));
    FixtureStream fs(second.build());
    Parsed p;
    parse_ifd0(fs, second.ifd0(), p);
    const auto& extra = p.shared.extraCameraProfiles;
    // Three offsets give two profiles: the broken block is skipped without an error and leaves no
    // empty entry, so Soft follows Vivid directly.
    ASSERT_EQ(extra.size(), 2u);
    EXPECT_EQ(extra[0].profileName, "Vivid");
    // The byte order comes from the block's own header. Vivid is big-endian even when the file
    // around it is little-endian.
    EXPECT_TRUE(extra[0].bigEndian);
    EXPECT_EQ(extra[0].uniqueCameraModel, "Zorvi ZV-1");
    EXPECT_EQ(extra[0].colorPlanes, 3u);
    EXPECT_EQ(extra[0].calibrationIlluminant1, 21u);
    EXPECT_EQ(extra[0].toneCurveCount, 4u);
    EXPECT_EQ(extra[1].profileName, "Soft");
    EXPECT_FALSE(extra[1].bigEndian);

    // Each walk restores the byte order it found, a refused block included.
    for (uint16_t tag : {50990, 50991, 50992}) {
      // parseExtended reads from the current position, so the stream is put on the block's first
      // byte before each call.
      fs.stream->mPosition = fs.file.value_offset(second.ifd0(), tag);
      const bool before = fs.stream->mBigEndian;
      ZorviDngCameraProfileInfo info;
      EXPECT_EQ(info.parseExtended(*fs.stream), tag != 50991);
      EXPECT_EQ(fs.stream->mBigEndian, before);
    }
  }
}

// Feeds parseExtended single blocks held in memory. In the moved block the IFD at 16 takes 2 bytes
// for the count, 24 for two entries and 4 for the next-IFD offset, so the name starts at 16 + 30 =
// 46, as its entry says.
TEST(DngShared, ExtendedProfileBlocks) {
  // A little-endian block whose IFD starts at 16, not right after the
  // header: the entries follow the entry count wherever the offset put it.
  const TiffBytes moved = {
      'I', 'I', 0x52, 0x43, 16, 0, 0, 0,            // header, IFD at 16
      0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE,  // not an IFD
      2, 0,                                         // two entries
      0x5A, 0xC6, 3, 0, 1, 0, 0, 0, 17, 0, 0, 0,    // CalibrationIlluminant1 = 17
      0xF8, 0xC6, 2, 0, 6, 0, 0, 0, 46, 0, 0, 0,    // ProfileName at 46
      0, 0, 0, 0,                                   // no next IFD
      'M', 'o', 'v', 'e', 'd', 0,
  };
  const TiffBytes damaged = [] {
    TiffBytes d = profile_block(TiffOrder::kLittle, 0x4352, "Damaged");
    // The header and the five-entry IFD take 8 + 2 + 60 + 4 = 74 bytes and the nine rationals of
    // the matrix another 72, so 120 bytes cannot hold both.
    d.resize(120);  // the colour matrix runs past the end
    return d;
  }();
  struct Case {
    const char* name;
    TiffBytes bytes;
    bool ok;
    const char* profileName;
  };
  const Case cases[] = {
      {"an IFD 8 bytes further on", moved, true, "Moved"},
      {"no byte-order mark", {'X', 'X', 0x52, 0x43, 8, 0, 0, 0}, false, ""},
      {"no entries", {'I', 'I', 0x52, 0x43, 8, 0, 0, 0, 0, 0}, false, ""},
      {"a header past the end", {'I', 'I', 0x52}, false, ""},
      {"a value past the end", damaged, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases are const and the stream takes a pointer to plain char, so it works on a copy.
    std::vector<uint8_t> bytes = c.bytes;
    ZorviDngStream s(reinterpret_cast<char*>(bytes.data()), static_cast<uint32_t>(bytes.size()));
    // The readable blocks are little-endian, so starting the stream as big-endian makes the check
    // further down meaningful: the old order must be back after a success and after a refusal.
    s.setBigEndian();
    ZorviDngCameraProfileInfo info;
    bool ok = !c.ok;
    const auto out = run_dng([&] { ok = info.parseExtended(s); });
    EXPECT_FALSE(out.threw);
    EXPECT_EQ(ok, c.ok);
    EXPECT_TRUE(s.mBigEndian);
    if (c.ok) {
      EXPECT_EQ(info.profileName, c.profileName);
      EXPECT_EQ(info.calibrationIlluminant1, 17u);
    }
  }
}

TEST(DngShared, ExtraProfileOffsetsPastTheStream) {
  TiffBuilder b;
  // The entry claims 0x10000000 longs, which is 1 GiB of offsets, with four bytes behind it. Such
  // a count has to end in a bad-format error and not in an attempt to read or allocate that much.
  b.ifd0().raw(50933, 4, 0x10000000, {0, 0, 0, 0});
  FixtureStream fs(b.build());
  Parsed p;
  const auto out = run_dng([&] { parse_ifd0(fs, b.ifd0(), p); });
  EXPECT_EQ(out.code, kDngErrBadFormat);

  // Offsets the readers take as 0 (a text type) point at the file's own
  // header, which is no profile; only the first offsets are tried.
  TiffBuilder t;
  t.ifd0().raw(50933, 2, 0xFFFFFFFFu, {0, 0, 0, 0});
  FixtureStream ft(t.build());
  Parsed q;
  // Here the walk must finish normally: an offset that leads to no profile is passed over, and is
  // not an error of the file.
  EXPECT_FALSE(run_dng([&] { parse_ifd0(ft, t.ifd0(), q); }).threw);
  EXPECT_TRUE(q.shared.extraCameraProfiles.empty());
}

// One decoder is used throughout, so each step also shows whether a setter replaces or clears what
// the step before it left.
TEST(DngNegative, ColourSetters) {
  ZorviDngDecoder d;
  struct BalanceCase {
    ZorviDngVector3 in;
    std::vector<double> balance, neutral;
  };
  // The balance is divided by its smallest entry and the neutral by its largest, both rounded to
  // six decimals: 0.7 / 0.3 gives 2.333333 and 0.3 / 1.3 gives 0.230769. With a zero entry the
  // balance has no usable divisor and becomes empty, while the neutral is still scaled by 1.
  const BalanceCase cases[] = {
      {{2.0, 1.0, 4.0}, {2.0, 1.0, 4.0}, {0.5, 0.25, 1.0}},
      {{0.5, 1.0, 2.0}, {1.0, 2.0, 4.0}, {0.25, 0.5, 1.0}},
      {{0.0, 1.0, 1.0}, {}, {0.0, 1.0, 1.0}},
      {{0.3, 0.7, 1.3}, {1.0, 2.333333, 4.333333}, {0.230769, 0.538462, 1.0}},
  };
  for (const BalanceCase& c : cases) {
    d.setAnalogBalance(c.in);
    d.setCameraNeutral(c.in);
    // The count is asserted first so that the loop cannot read past the stored values. For the
    // zero entry it also shows that the balance of the previous case is gone.
    ASSERT_EQ(d.analogBalance.getCount(), c.balance.size());
    for (size_t i = 0; i < c.balance.size(); ++i) EXPECT_DOUBLE_EQ(d.analogBalance.v[i], c.balance[i]);
    ASSERT_EQ(d.cameraNeutral.getCount(), c.neutral.size());
    for (size_t i = 0; i < c.neutral.size(); ++i) EXPECT_DOUBLE_EQ(d.cameraNeutral.v[i], c.neutral[i]);
  }
  // The largest entry is 0, so there is nothing to scale by and the neutral is cleared.
  d.setCameraNeutral(ZorviDngVector3(-1, 0, 0));
  EXPECT_TRUE(d.cameraNeutral.isEmpty());
  d.setAnalogBalance(ZorviDngVector3(1, 2, 3));
  EXPECT_EQ(d.getAnalogBalance(1), 2.0);
  // Index 3 lies past the three channels and gives 1.0, the factor that changes nothing.
  EXPECT_EQ(d.getAnalogBalance(3), 1.0);

  d.setCameraNeutral(ZorviDngVector3(0.5, 1, 0.25));
  const ZorviDngUrational n = d.getCameraNeutralR(0);
  EXPECT_EQ(n.n, 500000u);
  EXPECT_EQ(n.d, 1000000u);
  // For a channel that does not exist the rational has a denominator of 0, which marks it as no
  // value; test for that before dividing.
  EXPECT_EQ(d.getCameraNeutralR(3).d, 0u);

  // Both coordinates are rounded to six decimals, so the rational form over 1000000 below states
  // them exactly: 0.31271234 becomes 0.312712, then 312712/1000000.
  d.setCameraWhiteXY(ZorviDngXYCoord(0.31271234, 0.32904567));
  EXPECT_EQ(d.getCameraWhiteXY().x, 0.312712);
  EXPECT_EQ(d.getCameraWhiteXY().y, 0.329046);
  ZorviDngUrational x, y;
  d.getCameraWhiteXY(x, y);
  EXPECT_EQ(x.n, 312712u);
  EXPECT_EQ(y.d, 1000000u);
  // A y of 0 is no valid white point. The earlier good value is not kept: x reads 0 afterwards, so
  // a refused white clears the old one.
  d.setCameraWhiteXY(ZorviDngXYCoord(0.3, 0.0));
  EXPECT_EQ(d.getCameraWhiteXY().x, 0.0);
  d.setCameraWhiteXY(ZorviDngXYCoord(std::nan(""), 0.3));
  EXPECT_EQ(d.getCameraWhiteXY().y, 0.0);

  // Calibrations are rounded to four decimals, halves away from zero: 1.000049 drops to 1.0,
  // 0.123456 rises to 0.1235, and -0.00005 becomes -0.0001 and not 0.
  d.setCameraCalibration1(ZorviDngMatrix3x3(1.000049, 0.123456, -0.00005, 0, 1, 0, 0, 0, 1));
  EXPECT_DOUBLE_EQ(d.cameraCalibration1.m[0][0], 1.0);
  EXPECT_DOUBLE_EQ(d.cameraCalibration1.m[0][1], 0.1235);
  EXPECT_DOUBLE_EQ(d.cameraCalibration1.m[0][2], -0.0001);
  d.setCameraCalibration2(ZorviDngMatrix3x3(2.00004, 0, 0, 0, 1, 0, 0, 0, 1));
  EXPECT_DOUBLE_EQ(d.cameraCalibration2.m[0][0], 2.0);

  d.shadowScale = ZorviDngUrational(1, 1);
  // The refused values are 0/0, 3/2, which is above 1, and 0/4, which is zero. Their denominators
  // 0, 2 and 4 all differ from the 1 set before, so looking at d is enough to see that the old
  // value stayed.
  for (const ZorviDngUrational& refused : {ZorviDngUrational(0, 0), ZorviDngUrational(3, 2), ZorviDngUrational(0, 4)}) {
    d.setShadowScale(refused);
    EXPECT_EQ(d.shadowScale.d, 1u);
  }
  d.setShadowScale(ZorviDngUrational(1, 2));
  EXPECT_EQ(d.shadowScale.d, 2u);
}

}  // namespace
