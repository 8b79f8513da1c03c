// Exif, GPS and interoperability values: a full set of tags read through
// the walk and compared with exiftool's reading of the same file; the
// dispatch by parent IFD; the enforced tests; exposure snapping and the
// stored rational forms; the order rules of the APEX tags; CFA pattern,
// unique ID, time zones; and the values post-parse derives.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "dng/dng_errors.h"
#include "dng/dng_exif.h"
#include "dng/dng_shared.h"
#include "tests/common/dng_builder.h"
#include "tests/dng/dng_test_util.h"

namespace {

using namespace zv::dng;
using zv::test::DngTagHandlers;
using zv::test::FixtureStream;
using zv::test::TagTaker;
using zv::test::TiffBuilder;
using zv::test::TiffIfd;
using zv::test::TiffOrder;

// Builds small TIFF files in memory, feeds their tags to the Exif parser and checks which tags it
// takes and what it stores. The broad test walks four IFDs into one ZorviDngExif, runs the
// post-parse step and compares the result with exiftool's reading of the same file. The other
// tests offer single tags under a chosen parent, or set fields and call the conversions directly.
// A builder must be filled before build() makes the stream, and value offsets are asked of that
// built file.
std::vector<uint8_t> text_bytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

// Makes the value of a text tag that starts with an eight-byte character code. "ASCII" has five
// bytes and is padded with three zeros, so encoded("ASCII", "hi there") is 16 bytes long. No
// terminator is added, and a code longer than eight bytes would be cut.
std::vector<uint8_t> encoded(const std::string& code, const std::string& s) {
  std::vector<uint8_t> b = text_bytes(code);
  b.resize(8, 0);
  b.insert(b.end(), s.begin(), s.end());
  return b;
}

// Turns a packed version back into its four characters, highest byte first: 0x30323330 gives
// "0230". The result does not depend on the byte order of the machine or the file.
std::string packed_text(uint32_t v) {
  std::string s;
  for (int shift = 24; shift >= 0; shift -= 8) s += static_cast<char>(v >> shift & 0xFF);
  return s;
}

// Gives two lowercase digits for each byte; the three-byte buffer holds these and the terminator.
// Text to be compared with it has to be lowercase too.
std::string hex(const ZorviDngFingerPrint& f) {
  std::string s;
  char buf[3];
  for (uint8_t b : f.data) {
    std::snprintf(buf, sizeof buf, "%02x", b);
    s += buf;
  }
  return s;
}

std::string lower(std::string s) {
  // The inner cast is needed because std::tolower is undefined for negative values other than EOF,
  // which a plain char above 127 can be.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Points at IFDs that belong to the builder, so the builder must outlive it. Tests use the
// pointers after the build to walk each IFD and to look up value offsets.
struct ExifFixture {
  TiffIfd* ifd0;
  TiffIfd* exif;
  TiffIfd* gps;
  TiffIfd* interop;
};

// Adds the tags of all four IFDs but does not build the file; the caller does that next. The
// pointer to the Exif IFD is still handed out after the GPS child is added to IFD0, so adding a
// child must not move earlier ones.
ExifFixture fill_exif(TiffBuilder& b) {
  ExifFixture f;
  f.ifd0 = &b.ifd0();
  // This date is in 2021 while the two dates of the Exif IFD are in 2019 and differ by one second,
  // so a value stored in the wrong date field is noticed.
  f.ifd0->ascii(270, "A test scene").ascii(271, "Zorvi").ascii(272, "ZV-1").ascii(305, "zorvi-codec 1.0")
      .ascii(315, "Tester").ascii(306, "2021:06:07 10:11:12").bytes(37398, {1, 0, 0, 0});
  f.exif = &f.ifd0->child(34665);
  f.exif->rationals(33434, {{1, 60}}).rationals(33437, {{28, 10}}).shorts(34850, {3}).shorts(34855, {400})
      .sshorts(34858, {-5, 2}).shorts(34864, {2}).longs(34866, {400}).undefined(36864, text_bytes("0230"))
      .ascii(36867, "2019:03:02 08:05:09").ascii(36868, "2019:03:02 08:05:10")
      .undefined(37121, {1, 2, 3, 0}).rationals(37122, {{3, 1}}).srationals(37379, {{-17, 10}})
      .srationals(37380, {{-1, 3}}).rationals(37381, {{297, 100}}).shorts(37383, {5}).shorts(37384, {21})
      .shorts(37385, {16}).rationals(37386, {{50, 1}}).shorts(37396, {10, 20, 30, 40})
      .undefined(37510, encoded("ASCII", "hi there")).ascii(37521, "123").undefined(40960, text_bytes("0100"))
      .shorts(40961, {1}).longs(40962, {6000}).longs(40963, {4000}).rationals(41486, {{4000, 3}})
      .rationals(41487, {{4000, 3}}).shorts(41488, {3}).shorts(41495, {2}).undefined(41728, {3})
      .undefined(41729, {1}).shorts(41985, {0}).shorts(41986, {1})
      .shorts(41987, {1}).rationals(41988, {{3, 2}}).shorts(41989, {75}).shorts(41990, {2}).shorts(41991, {0})
      .shorts(41992, {1}).shorts(41993, {2}).shorts(41994, {0}).shorts(41996, {3})
      .ascii(42016, "0123456789abcdefABCDEF0123456789").ascii(42032, "Owner").ascii(42033, "SN-42")
      .rationals(42034, {{24, 1}, {70, 1}, {28, 10}, {4, 1}}).ascii(42035, "LensCo").ascii(42036, "Zoom 24-70")
      .ascii(42037, "LSN-7").rationals(42240, {{22, 10}});
  // Columns and rows of the CFA tag are 16-bit values in the file's byte
  // order.
  if (b.order() == TiffOrder::kBig) {
    // The bytes of an undefined value go in as given, so the test itself must write the two 16-bit
    // counts in the file's order. The length is 4 + 2 x 2 = 8 in both branches; the pattern bytes
    // are the same.
    f.exif->undefined(41730, {0, 2, 0, 2, 0, 1, 1, 2});
  } else {
    f.exif->undefined(41730, {2, 0, 2, 0, 0, 1, 1, 2});
  }
  // The interoperability IFD hangs below the Exif IFD, not below IFD0 like the GPS IFD.
  f.interop = &f.exif->child(40965);
  f.interop->ascii(1, "R98").undefined(2, text_bytes("0100")).ascii(4096, "Exif JPEG Ver. 2.2")
      .shorts(4097, {1920}).longs(4098, {1080});
  f.gps = &f.ifd0->child(34853);
  // The latitude is 51 degrees, 30 minutes and 1512/100 seconds, which makes 51 + 0.5 + 0.0042 =
  // 51.5042 degrees. The fraction in the seconds shows whether a denominator is lost.
  f.gps->bytes(0, {2, 3, 0, 0}).ascii(1, "N").rationals(2, {{51, 1}, {30, 1}, {1512, 100}}).ascii(3, "W")
      .rationals(4, {{0, 1}, {7, 1}, {39, 1}}).bytes(5, {0}).rationals(6, {{1234, 10}})
      .rationals(7, {{12, 1}, {34, 1}, {56, 1}}).ascii(8, "7").ascii(9, "A").ascii(10, "3")
      .rationals(11, {{12, 10}}).ascii(12, "K").rationals(13, {{50, 1}}).ascii(14, "T").rationals(15, {{90, 1}})
      .ascii(16, "M").rationals(17, {{180, 1}}).ascii(18, "WGS-84").ascii(19, "S")
      .rationals(20, {{10, 1}, {20, 1}, {30, 1}}).ascii(21, "E").rationals(22, {{1, 1}, {2, 1}, {3, 1}})
      .ascii(23, "T").rationals(24, {{45, 1}}).ascii(25, "K").rationals(26, {{5, 1}})
      .undefined(27, encoded("ASCII", "GPS")).undefined(28, encoded("ASCII", "Town")).ascii(29, "2019:03:02")
      .shorts(30, {1}).rationals(31, {{5, 2}});
  return f;
}

// Walks IFD0, the Exif, GPS and interoperability IFDs into the values.
void parse_all(FixtureStream& fs, const ExifFixture& f, ZorviDngExif& exif, ZorviDngShared& shared) {
  // Serves only as the target for IFD0 tags that are not Exif values and is dropped at the end.
  // The other walks pass null in its place.
  ZorviDngIFD ifd0;
  zv::test::walk_built_ifd(fs, *f.ifd0, 0, {&ifd0, &exif, &shared});
  zv::test::walk_built_ifd(fs, *f.exif, kParentExifIfd, {nullptr, &exif, &shared});
  zv::test::walk_built_ifd(fs, *f.gps, kParentGpsIfd, {nullptr, &exif, &shared});
  zv::test::walk_built_ifd(fs, *f.interop, kParentInteroperabilityIfd, {nullptr, &exif, &shared});
  // Has to come after the four walks, since it fills and clears fields according to what they
  // stored: a missing DateTime is taken from the original date, and a GPS version without GPS
  // values is reset.
  exif.postParse(shared);
}

TEST(DngExif, AgreesWithExiftool) {
  if (!zv::test::have_exiftool()) GTEST_SKIP() << "exiftool is not installed";
  // Both byte orders use the same tags and the same expected values, so an error in swapping shows
  // as a difference between the two rounds.
  for (TiffOrder order : {TiffOrder::kLittle, TiffOrder::kBig}) {
    SCOPED_TRACE(order == TiffOrder::kBig ? "big-endian" : "little-endian");
    TiffBuilder b(order);
    const ExifFixture f = fill_exif(b);
    FixtureStream fs(b.build());
    const auto tags = zv::test::exiftool_tags(fs.file);
    // Stops here when exiftool returned nothing, instead of reporting a mismatch for each tag
    // below.
    ASSERT_FALSE(tags.empty());
    ZorviDngExif e;
    ZorviDngShared shared;
    parse_all(fs, f, e, shared);
    // A key that exiftool did not report yields a marker with its name. An empty string would hide
    // the cause, and could even match a field the parser left empty.
    auto tag = [&](const std::string& key) {
      auto it = tags.find(key);
      return it == tags.end() ? std::string("(missing " + key + ")") : it->second;
    };
    // The marker for a missing key does not parse as a number and gives 0, which still fails below
    // because the fixture's real values are not 0.
    auto real = [&](const std::string& key) { return std::strtod(tag(key).c_str(), nullptr); };

    // Pairs exiftool's group and tag name with the field that must hold the same text. The names
    // differ in places, such as SerialNumber and CameraSerialNumber, so a new row needs exiftool's
    // spelling on the left.
    const std::pair<const char*, const std::string*> texts[] = {
        {"IFD0:ImageDescription", &e.ImageDescription}, {"IFD0:Make", &e.Make},
        {"IFD0:Model", &e.Model}, {"IFD0:Software", &e.Software}, {"IFD0:Artist", &e.Artist},
        {"ExifIFD:SubSecTimeOriginal", &e.DateTimeOriginal.subseconds}, {"ExifIFD:UserComment", &e.UserComment},
        {"ExifIFD:OwnerName", &e.OwnerName}, {"ExifIFD:SerialNumber", &e.CameraSerialNumber},
        {"ExifIFD:LensMake", &e.LensMake}, {"ExifIFD:LensModel", &e.LensName},
        {"ExifIFD:LensSerialNumber", &e.LensSerialNumber}, {"GPS:GPSLatitudeRef", &e.GPSLatitudeRef},
        {"GPS:GPSLongitudeRef", &e.GPSLongitudeRef}, {"GPS:GPSSatellites", &e.GPSSatellites},
        {"GPS:GPSStatus", &e.GPSStatus}, {"GPS:GPSMeasureMode", &e.GPSMeasureMode},
        {"GPS:GPSSpeedRef", &e.GPSSpeedRef}, {"GPS:GPSTrackRef", &e.GPSTrackRef},
        {"GPS:GPSImgDirectionRef", &e.GPSImgDirectionRef}, {"GPS:GPSMapDatum", &e.GPSMapDatum},
        {"GPS:GPSDestLatitudeRef", &e.GPSDestLatitudeRef}, {"GPS:GPSDestLongitudeRef", &e.GPSDestLongitudeRef},
        {"GPS:GPSDestBearingRef", &e.GPSDestBearingRef}, {"GPS:GPSDestDistanceRef", &e.GPSDestDistanceRef},
        {"GPS:GPSProcessingMethod", &e.GPSProcessingMethod}, {"GPS:GPSAreaInformation", &e.GPSAreaInformation},
        {"GPS:GPSDateStamp", &e.GPSDateStamp}, {"InteropIFD:InteropIndex", &e.InteroperabilityIndex},
        {"InteropIFD:RelatedImageFileFormat", &e.RelatedImageFileFormat},
    };
    for (const auto& [key, value] : texts) EXPECT_EQ(tag(key), *value) << key;

    // The numbers are copied when the table is built, so it has to stand after parse_all. They are
    // compared as decimal text, which also makes a missing tag fail.
    const std::pair<const char*, uint32_t> integers[] = {
        {"ExifIFD:ISO", e.ISOSpeedRatings[0]}, {"ExifIFD:ExposureProgram", e.ExposureProgram},
        {"ExifIFD:SensitivityType", e.SensitivityType}, {"ExifIFD:RecommendedExposureIndex", e.RecommendedExposureIndex},
        {"ExifIFD:MeteringMode", e.MeteringMode}, {"ExifIFD:LightSource", e.LightSource},
        {"ExifIFD:Flash", e.Flash}, {"ExifIFD:ColorSpace", e.ColorSpace},
        {"ExifIFD:ExifImageWidth", e.PixelXDimension}, {"ExifIFD:ExifImageHeight", e.PixelYDimension},
        {"ExifIFD:FocalPlaneResolutionUnit", e.FocalPlaneResolutionUnit}, {"ExifIFD:SensingMethod", e.SensingMethod},
        {"ExifIFD:FileSource", e.FileSource}, {"ExifIFD:SceneType", e.SceneType},
        {"ExifIFD:CustomRendered", e.CustomRendered}, {"ExifIFD:ExposureMode", e.ExposureMode},
        {"ExifIFD:WhiteBalance", e.WhiteBalance}, {"ExifIFD:FocalLengthIn35mmFormat", e.FocalLengthIn35mmFilm},
        {"ExifIFD:SceneCaptureType", e.SceneCaptureType}, {"ExifIFD:GainControl", e.GainControl},
        {"ExifIFD:Contrast", e.Contrast}, {"ExifIFD:Saturation", e.Saturation}, {"ExifIFD:Sharpness", e.Sharpness},
        {"ExifIFD:SubjectDistanceRange", e.SubjectDistanceRange}, {"GPS:GPSAltitudeRef", e.GPSAltitudeRef},
        {"GPS:GPSDifferential", e.GPSDifferential}, {"InteropIFD:RelatedImageWidth", e.RelatedImageWidth},
        {"InteropIFD:RelatedImageHeight", e.RelatedImageLength},
    };
    for (const auto& [key, value] : integers) EXPECT_EQ(tag(key), std::to_string(value)) << key;

    const std::pair<const char*, double> reals[] = {
        {"ExifIFD:ExposureTime", e.ExposureTime.getReal64()}, {"ExifIFD:FNumber", e.FNumber.getReal64()},
        {"ExifIFD:CompressedBitsPerPixel", e.CompresssedBitsPerPixel.getReal64()},
        {"ExifIFD:BrightnessValue", e.BrightnessValue.getReal64()},
        {"ExifIFD:ExposureCompensation", e.ExposureBiasValue.getReal64()},
        {"ExifIFD:FocalLength", e.FocalLength.getReal64()},
        {"ExifIFD:FocalPlaneXResolution", e.FocalPlaneXResolution.getReal64()},
        {"ExifIFD:FocalPlaneYResolution", e.FocalPlaneYResolution.getReal64()},
        {"ExifIFD:DigitalZoomRatio", e.DigitalZoomRatio.getReal64()}, {"ExifIFD:Gamma", e.Gamma.getReal64()},
        {"GPS:GPSAltitude", e.GPSAltitude.getReal64()}, {"GPS:GPSDOP", e.GPSDOP.getReal64()},
        {"GPS:GPSSpeed", e.GPSSpeed.getReal64()}, {"GPS:GPSTrack", e.GPSTrack.getReal64()},
        {"GPS:GPSImgDirection", e.GPSImgDirection.getReal64()}, {"GPS:GPSDestBearing", e.GPSDestBearing.getReal64()},
        {"GPS:GPSDestDistance", e.GPSDestDistance.getReal64()},
        {"GPS:GPSHPositioningError", e.GPSHPositioningError.getReal64()},
    };
    // The tolerance grows with the value because exiftool prints rounded decimals: 4000/3 may
    // differ by about 1.3e-6, but -1/3 only by about 1.3e-9.
    for (const auto& [key, value] : reals) EXPECT_NEAR(real(key), value, 1e-9 * (1 + std::fabs(value))) << key;
    // exiftool turns the APEX aperture into an f-number.
    EXPECT_NEAR(real("ExifIFD:MaxApertureValue"), std::pow(2.0, e.MaxApertureValue.getReal64() / 2), 1e-6);

    // Minutes count as 1/60 and seconds as 1/3600 of a degree. Taking the array by reference fixes
    // its length at three. The hemisphere is not applied, so the result is positive for W and S
    // too.
    auto degrees = [](const ZorviDngUrational (&dms)[3]) {
      return dms[0].getReal64() + dms[1].getReal64() / 60 + dms[2].getReal64() / 3600;
    };
    EXPECT_NEAR(real("GPS:GPSLatitude"), degrees(e.GPSLatitude), 1e-9);
    EXPECT_NEAR(real("GPS:GPSLongitude"), degrees(e.GPSLongitude), 1e-9);
    EXPECT_NEAR(real("GPS:GPSDestLatitude"), degrees(e.GPSDestLatitude), 1e-9);
    EXPECT_NEAR(real("GPS:GPSDestLongitude"), degrees(e.GPSDestLongitude), 1e-9);
    char stamp[32];
    // Uses the numerators alone, which is right only while the fixture's time has denominators of
    // 1: 12/1, 34/1 and 56/1 give "12:34:56".
    std::snprintf(stamp, sizeof stamp, "%02u:%02u:%02u", e.GPSTimeStamp[0].n, e.GPSTimeStamp[1].n, e.GPSTimeStamp[2].n);
    EXPECT_EQ(tag("GPS:GPSTimeStamp"), stamp);
    EXPECT_EQ(tag("GPS:GPSVersionID"), "2 3 0 0");
    // The four bytes are packed with the first one on top, so 2, 3, 0, 0 gives 0x02030000 in both
    // byte orders.
    EXPECT_EQ(e.GPSVersionID, 0x02030000u);

    EXPECT_EQ(tag("ExifIFD:ExifVersion"), packed_text(e.ExifVersion));
    EXPECT_EQ(tag("ExifIFD:FlashpixVersion"), packed_text(e.FlashPixVersion));
    EXPECT_EQ(tag("InteropIFD:InteropVersion"), packed_text(e.InteroperabilityVersion));
    EXPECT_EQ(tag("ExifIFD:ComponentsConfiguration"), "1 2 3 0");
    EXPECT_EQ(e.ComponentsConfiguration, 0x01020300u);
    EXPECT_EQ(tag("IFD0:TIFF-EPStandardID"), "1 0 0 0");
    EXPECT_EQ(e.TIFF_EP_StandardID, 0x01000000u);

    char date[32];
    const ZorviDngDateTime& d = e.DateTimeOriginal.dateTime;
    std::snprintf(date, sizeof date, "%04u:%02u:%02u %02u:%02u:%02u", d.year, d.month, d.day, d.hour, d.minute, d.second);
    EXPECT_EQ(tag("ExifIFD:DateTimeOriginal"), date);
    EXPECT_FALSE(e.DateTimeOriginal.dateOnly);
    // The storage info must hold the place of the date's text in the file, not the place of its
    // directory entry.
    EXPECT_EQ(e.DateTimeOriginalStorageInfo.offset, fs.file.value_offset(*f.exif, 36867));
    EXPECT_EQ(e.DateTime.dateTime.year, 2021u);
    EXPECT_EQ(e.DateTimeDigitized.dateTime.second, 10u);
    EXPECT_EQ(tag("ExifIFD:TimeZoneOffset"), "-5 2");
    // The tag holds whole hours and the fields hold minutes: -5 x 60 = -300 goes to the original
    // date, and the second value, 2 x 60 = 120, to DateTime.
    EXPECT_EQ(e.DateTimeOriginal.timeZone, -300);
    EXPECT_EQ(e.DateTime.timeZone, 120);

    // The fixture's ID mixes upper and lower case while the parser stores bytes, so the case is
    // evened out before comparing.
    EXPECT_EQ(lower(tag("ExifIFD:ImageUniqueID")), hex(e.ImageUniqueID));
    EXPECT_EQ(tag("ExifIFD:SubjectArea"), "10 20 30 40");
    EXPECT_EQ(e.SubjectAreaCount, 4u);
    EXPECT_EQ(e.SubjectArea[3], 40u);
    EXPECT_EQ(tag("ExifIFD:LensInfo"), "24 70 2.8 4");
    EXPECT_EQ(e.LensInfo[2].getReal64(), 2.8);
    EXPECT_TRUE(e.LensNameWasReadFromExif);
    // exiftool lists the CFA tag as columns, rows, then the bytes in file
    // order; they fill the pattern column by column.
    EXPECT_EQ(tag("ExifIFD:CFAPattern"), "2 2 0 1 1 2");
    // The first index is the row and the second the column. The bytes 0, 1, 1, 2 go to [0][0],
    // [1][0], [0][1] and [1][1] in turn.
    EXPECT_EQ(e.CFARepeatPatternCols, 2u);
    EXPECT_EQ(e.CFAPattern[0][0], 0);
    EXPECT_EQ(e.CFAPattern[1][0], 1);
    EXPECT_EQ(e.CFAPattern[0][1], 1);
    EXPECT_EQ(e.CFAPattern[1][1], 2);
  }
}

TEST(DngExif, DefaultsBeforeAnyTag) {
  const ZorviDngExif e;
  // These fields use 0xFFFFFFFF for "not given", because 0 is a real value for many of them, for
  // example a GPS altitude reference of 0.
  for (uint32_t v : {e.ExposureProgram, e.MeteringMode, e.LightSource, e.Flash, e.SensingMethod, e.ColorSpace,
                     e.FileSource, e.SceneType, e.CustomRendered, e.ExposureMode, e.WhiteBalance,
                     e.SceneCaptureType, e.GainControl, e.Contrast, e.Saturation, e.Sharpness,
                     e.SubjectDistanceRange, e.SelfTimerMode, e.ImageNumber, e.FocalPlaneResolutionUnit,
                     e.GPSAltitudeRef, e.GPSDifferential}) {
    EXPECT_EQ(v, 0xFFFFFFFFu);
  }
  // The mask, the 35 mm focal length, the CFA cells and the rationals have their own marks for
  // "not given". For a rational it is a denominator of 0, which the later tests rely on.
  EXPECT_EQ(e.FlashMask, 0xFFFFu);
  EXPECT_EQ(e.FocalLengthIn35mmFilm, 0u);
  EXPECT_EQ(e.CFAPattern[7][7], 0xFF);
  EXPECT_EQ(e.ExposureTime.d, 0u);
  // -901 means that no zone is known; 0 could not be used, as it is a valid zone.
  EXPECT_EQ(e.DateTime.timeZone, -901);
  EXPECT_TRUE(e.DateTime.dateOnly);
  EXPECT_FALSE(e.DateTimeStorageInfo.isValid());
}

// Which table sees a tag depends on its IFD.
TEST(DngExif, DispatchByParent) {
  struct Case {
    const char* name;
    std::function<void(TiffIfd&)> add;
    uint16_t tag;
    uint32_t parent;
    bool isMain;
    bool taken;
  };
  // Low tag numbers are reused: 1 is the latitude reference in the GPS IFD but the index in the
  // interoperability IFD, so the parent has to decide. ExposureTime is taken from IFD0 and the
  // Exif IFD but not from a SubIFD, even the main one, while the focal-plane resolution is taken
  // from the main SubIFD only.
  const Case cases[] = {
      {"Make in IFD0", [](TiffIfd& d) { d.ascii(271, "M"); }, 271, 0, false, true},
      {"Make in the Exif IFD", [](TiffIfd& d) { d.ascii(271, "M"); }, 271, kParentExifIfd, false, false},
      {"ExposureTime in IFD0", [](TiffIfd& d) { d.rationals(33434, {{1, 8}}); }, 33434, 0, false, true},
      {"ExposureTime in the Exif IFD", [](TiffIfd& d) { d.rationals(33434, {{1, 8}}); }, 33434, kParentExifIfd, false,
       true},
      {"ExposureTime in a SubIFD", [](TiffIfd& d) { d.rationals(33434, {{1, 8}}); }, 33434, 65536, true, false},
      {"focal-plane resolution of the main SubIFD", [](TiffIfd& d) { d.rationals(37390, {{1, 8}}); }, 37390, 65536,
       true, true},
      {"focal-plane resolution of another SubIFD", [](TiffIfd& d) { d.rationals(37390, {{1, 8}}); }, 37390, 65537,
       false, false},
      {"GPS latitude in IFD0", [](TiffIfd& d) { d.rationals(2, {{1, 1}, {2, 1}, {3, 1}}); }, 2, 0, false, false},
      {"GPS latitude in the GPS IFD", [](TiffIfd& d) { d.rationals(2, {{1, 1}, {2, 1}, {3, 1}}); }, 2, kParentGpsIfd,
       false, true},
      {"interoperability index", [](TiffIfd& d) { d.ascii(1, "R98"); }, 1, kParentInteroperabilityIfd, false, true},
      {"a maker-note IFD", [](TiffIfd& d) { d.ascii(271, "M"); }, 271, 196608, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TiffBuilder b;
    // The tag is always built into IFD0; only the parent number given to parseTag says where it is
    // supposed to come from.
    c.add(b.ifd0());
    FixtureStream fs(b.build());
    ZorviDngExif e;
    ZorviDngShared shared;
    const uint64_t at = fs.file.value_offset(b.ifd0(), c.tag);
    // Each case adds exactly one tag, so the first entry is the one under test.
    const TiffIfd::Entry& entry = b.ifd0().entries().front();
    // parseTag is called without the walk here, so the test must place the stream at the value
    // itself.
    fs.stream->mPosition = at;
    EXPECT_EQ(e.parseTag(*fs.stream, shared, c.parent, c.isMain, c.tag, entry.type, entry.count, at), c.taken);
  }
}

// The interoperability table is reached through its virtual slot.
TEST(DngExif, InteroperabilityThroughTheVirtualSlot) {
  // Counts the calls and passes them on, so the test sees both that parseTag reaches the override
  // and that the value is still stored.
  struct Counting : ZorviDngExif {
    bool parse_interoperability(ZorviDngStream& s, ZorviDngShared& shared, uint32_t parent, uint32_t tag,
                                uint32_t type, uint32_t count, uint64_t offset) override {
      ++calls;
      lastOffset = offset;
      // The qualified name calls the base version directly; a plain call would come back to this
      // override without end.
      return ZorviDngExif::parse_interoperability(s, shared, parent, tag, type, count, offset);
    }
    int calls = 0;
    uint64_t lastOffset = 0;
  };
  TiffBuilder b;
  b.ifd0().shorts(4097, {640});
  FixtureStream fs(b.build());
  Counting e;
  ZorviDngShared shared;
  const uint64_t at = fs.file.value_offset(b.ifd0(), 4097);
  // Type 3 is SHORT, with a count of 1. The offset is passed separately from the stream position
  // and must reach the override unchanged.
  EXPECT_TRUE(e.parseTag(*fs.stream, shared, kParentInteroperabilityIfd, false, 4097, 3, 1, at));
  EXPECT_EQ(e.calls, 1);
  EXPECT_EQ(e.lastOffset, at);
  EXPECT_EQ(e.RelatedImageWidth, 640u);
}

// One set of tags with its check. The check receives the finished values and who took the last tag
// offered; kNone means that the tag was refused.
struct TagCase {
  const char* name;
  std::function<void(TiffIfd&)> add;
  uint32_t parent;
  std::function<void(const ZorviDngExif&, TagTaker)> check;
};

// Each case: one IFD offered tag by tag in the order the entries were added
// (the builder sorts the file; the walk here follows the case's order).
void run_tag_cases(const std::vector<TagCase>& cases) {
  for (const TagCase& c : cases) {
    SCOPED_TRACE(c.name);
    TiffBuilder b;
    c.add(b.ifd0());
    FixtureStream fs(b.build());
    // New objects for each case keep the defaults intact, so a check can tell a refused tag by its
    // field still holding the default.
    ZorviDngExif e;
    ZorviDngShared shared;
    // Overwritten in each round, so the check learns about the final tag only. A case that tests a
    // refusal has to add that tag last.
    TagTaker last = TagTaker::kNone;
    for (const TiffIfd::Entry& entry : b.ifd0().entries()) {
      // With no IFD target, only the Exif values can take the tag. postParse is not run, so the
      // checks see the values exactly as the tags left them.
      last = zv::test::offer_built_tag(fs, b.ifd0(), entry.tag, c.parent, {nullptr, &e, &shared});
    }
    c.check(e, last);
  }
}

TEST(DngExif, StorageRules) {
  const std::vector<TagCase> cases = {
      {"ShutterSpeedValue first sets the time; a later ExposureTime overrides it",
       [](TiffIfd& d) { d.srationals(37377, {{6, 1}}).rationals(33434, {{1, 125}}); }, kParentExifIfd,
       [](const ZorviDngExif& e, TagTaker) {
         // The first tag alone would leave 1/60; the exact time from ExposureTime must replace it
         // whichever of the two comes first.
         EXPECT_EQ(e.ExposureTime.n, 1u);
         EXPECT_EQ(e.ExposureTime.d, 125u);
       }},
      {"ExposureTime first; a later ShutterSpeedValue is consumed and ignored",
       [](TiffIfd& d) { d.rationals(33434, {{1, 125}}).srationals(37377, {{6, 1}}); }, kParentExifIfd,
       [](const ZorviDngExif& e, TagTaker last) {
         // The tag counts as taken although its value is dropped, so being consumed does not prove
         // that anything was stored.
         EXPECT_EQ(last, TagTaker::kExif);
         EXPECT_EQ(e.ExposureTime.d, 125u);
       }},
      {"ShutterSpeedValue 6 alone gives 1/60 (2^-6 snapped)",
       [](TiffIfd& d) { d.srationals(37377, {{6, 1}}); }, kParentExifIfd,
       [](const ZorviDngExif& e, TagTaker) {
         // 2^-6 is 1/64, or 0.015625 seconds; the nearest customary shutter time is 1/60.
         EXPECT_EQ(e.ExposureTime.n, 1u);
         EXPECT_EQ(e.ExposureTime.d, 60u);
       }},
      {"ApertureValue only while FNumber is missing",
       [](TiffIfd& d) { d.rationals(37378, {{6, 1}}).rationals(33437, {{56, 10}}); }, kParentExifIfd,
       [](const ZorviDngExif& e, TagTaker) {
         // ApertureValue 6 first gives f/8, then the real f-number replaces it. The rational stays
         // 56/10 as in the file and is not reduced.
         EXPECT_EQ(e.FNumber.n, 56u);
         EXPECT_EQ(e.FNumber.d, 10u);
       }},
      {"ApertureValue 6 alone gives f/8",
       [](TiffIfd& d) { d.rationals(37378, {{6, 1}}); }, kParentExifIfd,
       [](const ZorviDngExif& e, TagTaker) {
         // The f-number is 2^(6 / 2) = 8, and the aperture value itself is kept as read.
         EXPECT_EQ(e.FNumber.n, 8u);
         EXPECT_EQ(e.FNumber.d, 1u);
         EXPECT_EQ(e.ApertureValue.n, 6u);
         EXPECT_EQ(e.ApertureValue.d, 1u);
       }},
      {"FocalLength 0 becomes 0/0; SubjectDistance also fills ApproxFocusDistance",
       [](TiffIfd& d) { d.rationals(37386, {{0, 1}}).rationals(37382, {{35, 10}}); }, kParentExifIfd,
       [](const ZorviDngExif& e, TagTaker) {
         // A length of 0 is treated as unknown, so 0/1 loses its denominator and looks like a tag
         // that was never read.
         EXPECT_EQ(e.FocalLength.d, 0u);
         EXPECT_EQ(e.ApproxFocusDistance.n, 35u);
         EXPECT_EQ(e.ApproxFocusDistance.d, 10u);
       }},
      {"LensInfo entries of 0 become 0/0, missing ones stay",
       [](TiffIfd& d) { d.rationals(50736, {{24, 1}, {0, 1}, {0, 0}, {4, 1}}); }, 0,
       [](const ZorviDngExif& e, TagTaker) {
         EXPECT_EQ(e.LensInfo[0].n, 24u);
         // 0/1 is turned into 0/0, while the third entry was 0/0 already; both then read as
         // unknown. The entries around them are untouched.
         EXPECT_EQ(e.LensInfo[1].d, 0u);
         EXPECT_EQ(e.LensInfo[2].d, 0u);
         EXPECT_EQ(e.LensInfo[3].n, 4u);
       }},
      {"LensSpecification with three values is refused",
       [](TiffIfd& d) { d.rationals(42034, {{24, 1}, {70, 1}, {4, 1}}); }, kParentExifIfd,
       [](const ZorviDngExif& e, TagTaker last) {
         // The tag needs its four values. With three, nothing is stored, not even the first ones.
         EXPECT_EQ(last, TagTaker::kNone);
         EXPECT_EQ(e.LensInfo[0].d, 0u);
       }},
      {"one TimeZoneOffset sets the original date's zone only",
       [](TiffIfd& d) { d.sshorts(34858, {-5}); }, kParentExifIfd,
       [](const ZorviDngExif& e, TagTaker) {
         // The single value -5 becomes -300 minutes. DateTime would need the second value, so it
         // keeps -901.
         EXPECT_EQ(e.DateTimeOriginal.timeZone, -300);
         EXPECT_EQ(e.DateTime.timeZone, -901);
       }},
      {"ISOSpeedRatings keeps three values",
       [](TiffIfd& d) { d.shorts(34855, {100, 200, 400, 800}); }, kParentExifIfd,
       [](const ZorviDngExif& e, TagTaker) {
         // Too many values are not an error here: the fourth, 800, is left out and the tag is
         // still read.
         EXPECT_EQ(e.ISOSpeedRatings[0], 100u);
         EXPECT_EQ(e.ISOSpeedRatings[2], 400u);
       }},
      {"SubjectArea of five values is refused",
       [](TiffIfd& d) { d.shorts(37396, {1, 2, 3, 4, 5}); }, kParentExifIfd,
       [](const ZorviDngExif& e, TagTaker last) {
         // Unlike the ISO list, a count above four makes the whole tag fail, and the count stays
         // 0.
         EXPECT_EQ(last, TagTaker::kNone);
         EXPECT_EQ(e.SubjectAreaCount, 0u);
       }},
      {"SubjectLocation of two values",
       [](TiffIfd& d) { d.shorts(41492, {7, 9}); }, kParentExifIfd,
       [](const ZorviDngExif& e, TagTaker) {
         // This tag shares its fields with SubjectArea; the count of 2 tells a reader how many
         // entries are valid.
         EXPECT_EQ(e.SubjectAreaCount, 2u);
         EXPECT_EQ(e.SubjectArea[1], 9u);
         EXPECT_EQ(e.SubjectArea[2], 0u);
       }},
      {"CFAPattern whose count misses columns x rows is refused",
       [](TiffIfd& d) { d.undefined(41730, {2, 0, 2, 0, 0, 1, 1}); }, kParentExifIfd,
       [](const ZorviDngExif& e, TagTaker last) {
         // Two columns and two rows need 4 + 4 = 8 bytes, but the value has 7. Neither the sizes
         // nor the cells may change before that test has passed.
         EXPECT_EQ(last, TagTaker::kNone);
         EXPECT_EQ(e.CFARepeatPatternRows, 0u);
         EXPECT_EQ(e.CFAPattern[0][0], 0xFF);
       }},
      {"CFAPattern of 9 columns is refused",
       [](TiffIfd& d) {
         // The length 4 + 9 x 1 = 13 agrees with the counts, so only the limit on columns can
         // refuse this value.
         std::vector<uint8_t> v = {9, 0, 1, 0};
         v.resize(13, 1);
         d.undefined(41730, v);
       },
       kParentExifIfd, [](const ZorviDngExif& e, TagTaker last) {
         EXPECT_EQ(last, TagTaker::kNone);
         EXPECT_EQ(e.CFARepeatPatternCols, 0u);
       }},
      {"a 3 x 1 CFAPattern fills column by column",
       [](TiffIfd& d) { d.undefined(41730, {1, 0, 3, 0, 5, 6, 7}); }, kParentExifIfd,
       [](const ZorviDngExif& e, TagTaker) {
         // The value starts with columns 1 and rows 3, in that order, and the bytes 5, 6, 7 go
         // down the single column. Swapped counts would put the 7 at [0][2].
         EXPECT_EQ(e.CFARepeatPatternRows, 3u);
         EXPECT_EQ(e.CFARepeatPatternCols, 1u);
         EXPECT_EQ(e.CFAPattern[2][0], 7);
       }},
      {"ImageUniqueID of 31 digits is refused",
       [](TiffIfd& d) { d.ascii_bytes(42016, std::vector<uint8_t>(31, '1')); }, kParentExifIfd,
       [](const ZorviDngExif& e, TagTaker last) {
         EXPECT_EQ(last, TagTaker::kNone);
         EXPECT_EQ(hex(e.ImageUniqueID), std::string(32, '0'));
       }},
      {"ImageUniqueID of 31 digits in a 33-byte field is refused",
       [](TiffIfd& d) {
         // 33 bytes is the right size for 32 digits and a terminator, so the size test alone would
         // let this pass; the digits themselves have to be counted.
         std::vector<uint8_t> v(31, 'a');
         v.resize(33, 0);
         d.ascii_bytes(42016, v);
       },
       kParentExifIfd, [](const ZorviDngExif& e, TagTaker last) {
         EXPECT_EQ(last, TagTaker::kNone);
         EXPECT_EQ(hex(e.ImageUniqueID), std::string(32, '0'));
       }},
      {"ImageUniqueID with a non-hexadecimal digit is refused",
       [](TiffIfd& d) { d.ascii(42016, "0123456789abcdefABCDEF012345678g"); }, kParentExifIfd,
       [](const ZorviDngExif& e, TagTaker) { EXPECT_EQ(hex(e.ImageUniqueID), std::string(32, '0')); }},
      {"BatteryLevel as text or as a rational",
       [](TiffIfd& d) { d.ascii(33423, "full"); }, kParentExifIfd,
       [](const ZorviDngExif& e, TagTaker) {
         // The type of the tag picks the field. Text goes to the text form, and the rational form
         // keeps its denominator of 0.
         EXPECT_EQ(e.BatteryLevelA, "full");
         EXPECT_EQ(e.BatteryLevelR.d, 0u);
       }},
      {"a date with dashes is refused and changes nothing",
       [](TiffIfd& d) { d.ascii(306, "2019-03-02 08:05:09"); }, 0,
       [](const ZorviDngExif& e, TagTaker last) {
         // The storage info must stay invalid as well; otherwise it would point at a value that
         // was not accepted.
         EXPECT_EQ(last, TagTaker::kNone);
         EXPECT_TRUE(e.DateTime.dateOnly);
         EXPECT_FALSE(e.DateTimeStorageInfo.isValid());
       }},
      {"a blank date is a null date, consumed",
       [](TiffIfd& d) { d.ascii(36868, "    :  :     :  :  "); }, kParentExifIfd,
       [](const ZorviDngExif& e, TagTaker last) {
         // Blanks in the form of a date are accepted, unlike a wrong separator. The year is 0,
         // dateOnly becomes false, and the storage info is recorded as for a real date.
         EXPECT_EQ(last, TagTaker::kExif);
         EXPECT_FALSE(e.DateTimeDigitized.dateOnly);
         EXPECT_EQ(e.DateTimeDigitized.dateTime.year, 0u);
         EXPECT_EQ(e.DateTimeDigitizedStorageInfo.format, kDngDateTimeFormatExif);
       }},
      {"GPS references must be text",
       [](TiffIfd& d) { d.shorts(1, {'N'}); }, kParentGpsIfd,
       [](const ZorviDngExif& e, TagTaker last) {
         // The letter is stored as a SHORT here; the test is on the tag's type, so a fitting value
         // does not help.
         EXPECT_EQ(last, TagTaker::kNone);
         EXPECT_EQ(e.GPSLatitudeRef, "");
       }},
      {"a GPS latitude of two values is refused",
       [](TiffIfd& d) { d.rationals(2, {{1, 1}, {2, 1}}); }, kParentGpsIfd,
       [](const ZorviDngExif& e, TagTaker last) {
         EXPECT_EQ(last, TagTaker::kNone);
         EXPECT_EQ(e.GPSLatitude[0].d, 0u);
       }},
      {"a signed GPS latitude is read; a signed altitude is refused",
       [](TiffIfd& d) { d.srationals(2, {{1, 1}, {2, 1}, {3, 1}}).srationals(6, {{5, 1}}); }, kParentGpsIfd,
       [](const ZorviDngExif& e, TagTaker last) {
         // Two tags are offered and the taker belongs to the altitude, so the latitude is proved
         // by its value instead.
         EXPECT_EQ(e.GPSLatitude[2].n, 3u);
         EXPECT_EQ(last, TagTaker::kNone);
         EXPECT_EQ(e.GPSAltitude.d, 0u);
       }},
      {"a GPS processing method given as text is refused",
       [](TiffIfd& d) { d.ascii(27, "GPS"); }, kParentGpsIfd,
       [](const ZorviDngExif& e, TagTaker last) {
         // The tag is expected as undefined bytes with the eight-byte code in front, which plain
         // text lacks.
         EXPECT_EQ(last, TagTaker::kNone);
         EXPECT_EQ(e.GPSProcessingMethod, "");
       }},
  };
  run_tag_cases(cases);
}

TEST(DngExif, ExposureTimeSnappingAndForms) {
  struct Case {
    double seconds;
    // A zero denominator in the expected values means that the time was rejected and both fields
    // stay unset.
    uint32_t n, d;      // ExposureTime
    int32_t sn, sd;     // ShutterSpeedValue
  };
  // ShutterSpeedValue is -log2 of the time after snapping, in millionths. For 0.0166 the stored
  // time is 1/60 and log2(60) = 5.906891, whereas the unsnapped time would give about 5.9127.
  // Times above one second give negative values, as 2.5 gives -1.321928, and exactly 1 gives 0/1.
  const Case cases[] = {
      {0.0166, 1, 60, 5906891, 1000000},
      {1.0 / 8000, 1, 8000, 12965784, 1000000},
      {40000.0, 0, 0, 0, 0},
      {0.0, 0, 0, 0, 0},
      {-1.0, 0, 0, 0, 0},
      {2.5, 25, 10, -1321928, 1000000},
      {30.0, 30, 1, -4906891, 1000000},
      {150.0, 150, 1, -7228819, 1000000},
      {0.35, 1, 3, 1584963, 1000000},   // 1 / round(1 / 0.35), then the 1/f search
      {0.0105, 1, 90, 6491853, 1000000},  // matches 1/90 only after the 16/15 factor
      {0.00007, 1, 14300, 13803728, 1000000},
      {1.0, 1, 1, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.seconds);
    ZorviDngExif e;
    e.setExposureTime(c.seconds, true);
    EXPECT_EQ(e.ExposureTime.n, c.n);
    EXPECT_EQ(e.ExposureTime.d, c.d);
    EXPECT_EQ(e.ShutterSpeedValue.n, c.sn);
    EXPECT_EQ(e.ShutterSpeedValue.d, c.sd);
  }
  EXPECT_EQ(ZorviDngExif::getSnapExposureTime(0.0166), 1.0 / 60);
  EXPECT_EQ(ZorviDngExif::getSnapExposureTime(3.05), 3.0);
  // 7.3 is not close enough to a standard time and comes back as it is, while 3.05 above moves to
  // 3.
  EXPECT_DOUBLE_EQ(ZorviDngExif::getSnapExposureTime(7.3), 7.3);
  EXPECT_EQ(ZorviDngExif::getSnapExposureTime(44.0), 44.0);
  // Comparisons with NaN are false, so a plain range test could let it through; the result must be
  // 0.
  EXPECT_EQ(ZorviDngExif::getSnapExposureTime(std::nan("")), 0.0);
  // Without snapping the time is kept as given.
  ZorviDngExif e;
  // The 60 comes from the stored form, not from snapping: 1 / 0.0166 is about 60.24 and is
  // rounded.
  e.setExposureTime(0.0166, false);
  EXPECT_EQ(e.ExposureTime.d, 60u);  // 1 / round(1 / 0.0166)
  // 1 / round(1 / 0.26) would be 1/4 and too far off, so the time is stored in hundredths. The
  // call also replaces the time set before.
  e.setExposureTime(0.26, false);
  EXPECT_EQ(e.ExposureTime.n, 26u);
  EXPECT_EQ(e.ExposureTime.d, 100u);
}

TEST(DngExif, FNumberForms) {
  struct Case {
    double f;
    uint32_t n, d, an, ad;
  };
  // The aperture value is 2 x log2 of the f-number as stored. For 22.4 that number is 22/1, and 2
  // x log2(22) = 8.918863. The table shows hundredths below 1, tenths for 1.4 and 2.8, and whole
  // numbers for 22.4.
  const Case cases[] = {
      {0.0, 0, 0, 0, 0},
      {-2.0, 0, 0, 0, 0},
      {40000.0, 0, 0, 0, 0},
      {2.8, 28, 10, 2970854, 1000000},
      {1.4, 14, 10, 970854, 1000000},
      {8.0, 8, 1, 6, 1},
      {16.0, 16, 1, 8, 1},
      {0.95, 95, 100, 0, 0},  // a negative aperture value is not stored
      {22.4, 22, 1, 8918863, 1000000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.f);
    ZorviDngExif e;
    e.setFNumber(c.f);
    EXPECT_EQ(e.FNumber.n, c.n);
    EXPECT_EQ(e.FNumber.d, c.d);
    EXPECT_EQ(e.ApertureValue.n, c.an);
    EXPECT_EQ(e.ApertureValue.d, c.ad);
    // encodeFNumber is compared only for f-numbers that setFNumber accepts; for the rejected rows
    // this test does not fix what it returns.
    if (c.d != 0) {
      const ZorviDngUrational r = ZorviDngExif::encodeFNumber(c.f);
      EXPECT_EQ(r.n, c.n);
      EXPECT_EQ(r.d, c.d);
    }
  }
  // The two conversions undo each other: 2^(6 / 2) = 8 and 2 x log2(8) = 6.
  EXPECT_DOUBLE_EQ(ZorviDngExif::getApertureValueToFNumber(6.0), 8.0);
  EXPECT_DOUBLE_EQ(ZorviDngExif::getFNumberToApertureValue(ZorviDngUrational(8, 1)), 6.0);
  ZorviDngExif e;
  // The f-number is still unset, so it is derived: 2^(4 / 2) = 4. The next call would give 16 if
  // it were allowed to replace it.
  e.setApertureValue(4.0);
  EXPECT_EQ(e.FNumber.n, 4u);
  e.setApertureValue(8.0);  // FNumber is set: no change
  EXPECT_EQ(e.FNumber.n, 4u);
  // 2^-3 is 1/8, stored because this object has no exposure time yet.
  e.setShutterSpeedValue(3.0);
  EXPECT_EQ(e.ExposureTime.d, 8u);
}

TEST(DngExif, PostParseDerivations) {
  struct IsoCase {
    const char* name;
    uint32_t iso, type, rei, sos, speed;
    ZorviDngUrational index;
    uint32_t want;
  };
  // An ISO of 0 or 65535 asks for a better source, and the sensitivity type says which fields may
  // supply it. Type 7 allows all three and takes 320, while type 3 goes to the ISO speed although
  // the others are set. The exposure index is the last resort and fills only a 0: 2495/10 = 249.5
  // is rounded to 250.
  const IsoCase cases[] = {
      {"65535 with type 2 takes the recommended index", 65535, 2, 400, 0, 0, {}, 400},
      {"65535 with type 0 stays", 65535, 0, 400, 0, 0, {}, 65535},
      {"0 with type 4 and no index takes the output sensitivity", 0, 4, 0, 200, 0, {}, 200},
      {"type 7 prefers the recommended index", 0, 7, 320, 200, 100, {}, 320},
      {"type 3 takes the ISO speed", 0, 3, 320, 200, 100, {}, 100},
      {"type 8 is out of range; the exposure index fills 0", 0, 8, 320, 0, 0, {2495, 10}, 250},
      {"an exposure index does not replace 65535", 65535, 0, 0, 0, 0, {250, 1}, 65535},
      {"a given ISO stays", 100, 2, 400, 0, 0, {250, 1}, 100},
  };
  for (const IsoCase& c : cases) {
    SCOPED_TRACE(c.name);
    ZorviDngExif e;
    ZorviDngShared shared;
    // The fields are set by hand, so the result depends on postParse alone and not on how the tags
    // were read.
    e.ISOSpeedRatings[0] = c.iso;
    e.SensitivityType = c.type;
    e.RecommendedExposureIndex = c.rei;
    e.StandardOutputSensitivity = c.sos;
    e.ISOSpeed = c.speed;
    e.ExposureIndex = c.index;
    e.postParse(shared);
    EXPECT_EQ(e.ISOSpeedRatings[0], c.want);
  }

  ZorviDngShared shared;
  ZorviDngExif none;
  // A version and an altitude reference say nothing without a position, height or date, so both go
  // back to their defaults of 0 and 0xFFFFFFFF.
  none.GPSVersionID = 0x02030000;
  none.GPSAltitudeRef = 1;
  none.postParse(shared);
  EXPECT_EQ(none.GPSVersionID, 0u);
  EXPECT_EQ(none.GPSAltitudeRef, 0xFFFFFFFFu);
  ZorviDngExif dated;
  dated.GPSVersionID = 0x02030000;
  // One real GPS value, here only the date stamp, is enough to keep the version.
  dated.GPSDateStamp = "2019:03:02";
  dated.postParse(shared);
  EXPECT_EQ(dated.GPSVersionID, 0x02030000u);

  ZorviDngExif dates;
  dates.DateTimeOriginal.dateOnly = false;
  dates.DateTimeOriginal.dateTime = ZorviDngDateTime(2019, 3, 2, 8, 5, 9);
  dates.DateTimeOriginal.subseconds = "12";
  dates.DateTimeOriginal.timeZone = 60;
  // Gives the original date a place in the file. DateTime inherits date, subseconds and zone but
  // must not inherit this offset, as the file has no DateTime value of its own there.
  dates.DateTimeOriginalStorageInfo.offset = 99;
  dates.postParse(shared);
  EXPECT_FALSE(dates.DateTime.dateOnly);
  EXPECT_EQ(dates.DateTime.dateTime.day, 2u);
  EXPECT_EQ(dates.DateTime.subseconds, "12");
  EXPECT_EQ(dates.DateTime.timeZone, 60);
  EXPECT_FALSE(dates.DateTimeStorageInfo.isValid());
}

// A damaged Exif IFD fails with the stream's overrun error: a text longer
// than the file, a rational whose value offset points past it.
TEST(DngExif, ValuesPastTheStreamFail) {
  // The first entry claims 0x10000 characters but brings four bytes. The second is a rational,
  // which needs eight bytes, so its four bytes are read as an offset: F0 FF FF 7F is 0x7FFFFFF0 in
  // little-endian order.
  const std::vector<std::function<void(TiffIfd&)>> damaged = {
      [](TiffIfd& d) { d.raw(270, 2, 0x10000, {'a', 'b', 'c', 0}); },
      [](TiffIfd& d) { d.raw(33434, 5, 1, {0xF0, 0xFF, 0xFF, 0x7F}); },
  };
  for (size_t i = 0; i < damaged.size(); ++i) {
    SCOPED_TRACE(i);
    TiffBuilder b;
    damaged[i](b.ifd0());
    FixtureStream fs(b.build());
    ZorviDngExif e;
    ZorviDngShared shared;
    const auto out = zv::test::run_dng([&] { zv::test::walk_built_ifd(fs, b.ifd0(), 0, {nullptr, &e, &shared}); });
    EXPECT_TRUE(out.threw);
    EXPECT_EQ(out.code, kDngErrBadFormat);
  }
}

}  // namespace
