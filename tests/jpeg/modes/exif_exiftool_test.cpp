// The Exif reader against exiftool: fixtures are written at test time by
// exiftool into a libjpeg-turbo JPEG, in both byte orders, and every field
// the readers fill (orientation, exposure, dates, GPS, thumbnail offset and
// length, image size) must equal exiftool's own reading of the same file.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "frame/dec_info.h"
#include "frame/stream_window.h"
#include "jpeg/decoder/engine/tiff_bytes.h"
#include "tests/common/command.h"
#include "tests/common/input_kinds.h"
#include "tests/oracle/jpeg_oracle.h"
#include "zorvi/kivoj_engine.h"
#include "zorvi/kivoj_exif.h"
#include "zorvi/kivoj_file_header.h"

namespace {

using zv::test::Bytes;
using zv::test::run_command;
using zv::test::Input;
using zv::test::Kind;

// A missing program leaves stdout empty because its error text is discarded, while an installed
// one prints a version and a newline, so more than one byte means it ran.
bool have_exiftool() { return run_command("exiftool -ver 2>/dev/null").size() > 1; }

// A file that cannot be opened gives an empty result instead of an error, since the iterator of a
// failed stream already equals the end iterator. Callers notice a failed exiftool run through that
// emptiness.
Bytes read_file(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// exiftool's numeric reading (-n) of each tag, one line per tag.
std::vector<std::string> exiftool_values(const std::string& path, const std::vector<std::string>& tags) {
  // With -s3 only the values are printed, and -f prints a dash for a tag the file lacks, so line k
  // of the output belongs to tags[k]. Without -f a missing tag would shift the values after it.
  std::string cmd = "exiftool -n -s3 -f";
  for (const std::string& t : tags) cmd += " -" + t;
  std::istringstream lines(run_command(cmd + " '" + path + "'"));
  std::vector<std::string> out;
  for (std::string l; std::getline(lines, l);) out.push_back(l);
  return out;
}

// A zero denominator becomes NaN, and a NaN difference fails EXPECT_NEAR, so a rational the reader
// left at 0/0 cannot pass as a real zero.
double ratio(uint32_t num, uint32_t den) { return den == 0 ? NAN : static_cast<double>(num) / den; }
double sratio(int32_t num, int32_t den) { return den == 0 ? NAN : static_cast<double>(num) / den; }

// The tolerance is relative for large values and about 1e-6 near zero: a wanted 4.5 allows 5.5e-6.
// A dash for a missing tag parses as 0, so it fails unless the reader's value is also close to 0.
void expect_near(double got, const std::string& want, const char* what) {
  const double w = std::strtod(want.c_str(), nullptr);
  EXPECT_NEAR(got, w, 1e-6 * (std::fabs(w) + 1)) << what << ": exiftool says " << want;
}

// r holds three numerator/denominator pairs: degrees, minutes, seconds. For example 35, 39 and
// 30.96 give 35 + 0.65 + 0.0086 = 35.6586. The result has no sign; the hemisphere is in the
// separate reference field.
double degrees(const uint32_t* r) {
  return ratio(r[0], r[1]) + ratio(r[2], r[3]) / 60 + ratio(r[4], r[5]) / 3600;
}

// TIFF data of the file's Exif APP1 and the offsets of the IFDs that IFD0 links.
struct TiffView {
  // The offsets below count from the first byte of this block, not from the start of the file, so
  // they are only usable together with it. Zero means the link was not found.
  Bytes tiff;
  bool little_endian = false;
  uint32_t exif_ifd = 0;
  uint32_t gps_ifd = 0;
};

// Walks the marker segments from just after the two SOI bytes and stops at the first APP1 that
// begins with the Exif signature. Files without one give a view with empty data and zero offsets.
TiffView tiff_of(const Bytes& jpeg) {
  TiffView v;
  // The bound keeps the marker, the length and the six signature bytes, up to jpeg[i + 9], inside
  // the file.
  for (size_t i = 2; i + 10 < jpeg.size();) {
    if (jpeg[i] != 0xFF) return v;
    // The length is big-endian whatever order the TIFF block uses, and it counts its own two bytes
    // but not the marker. The segment therefore ends at i + 2 + len: with len = 100 the TIFF data
    // runs from i + 10 to i + 102, 92 bytes.
    const size_t len = (jpeg[i + 2] << 8) | jpeg[i + 3];
    if (jpeg[i + 1] == 0xE1 && std::memcmp(&jpeg[i + 4], "Exif\0\0", 6) == 0) {
      v.tiff.assign(jpeg.begin() + static_cast<long>(i + 10), jpeg.begin() + static_cast<long>(i + 2 + len));
      break;
    }
    i += 2 + len;
  }
  // The TIFF header takes eight bytes: the order mark, the number 42 and, at byte 4, the offset of
  // IFD0. Anything shorter has no IFD to read.
  if (v.tiff.size() < 8) return v;
  v.little_endian = v.tiff[0] == 'I';
  const zv::jpeg::exif::TiffReader r{v.tiff.data(), static_cast<uint32_t>(v.tiff.size()), v.little_endian};
  const uint32_t ifd0 = r.u32(4);
  const uint32_t n = r.u16(ifd0);
  for (uint32_t k = 0; k < n; ++k) {
    // An IFD is a two-byte count followed by 12-byte entries, each with its value in the last four
    // bytes. Entry 2 starts at ifd0 + 26 and its value at ifd0 + 34.
    const uint32_t e = ifd0 + 2 + 12 * k;
    // 0x8769 links the Exif IFD and 0x8825 the GPS IFD. Both are single 32-bit offsets, so they
    // fit in the entry's value field itself.
    if (r.u16(e) == 0x8769) v.exif_ifd = r.u32(e + 8);
    if (r.u16(e) == 0x8825) v.gps_ifd = r.u32(e + 8);
  }
  return v;
}

// Every test runs once per byte order, which the parameter names in the form exiftool's
// ExifByteOrder option takes. A test writes tags with write(), then compares the reader's result
// with exiftool's answer for path_.
class ExiftoolFixture : public testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    // A fatal failure here makes gtest skip the test body, so the tests fail with this message
    // instead of with confusing differences in empty files.
    ASSERT_TRUE(have_exiftool()) << "exiftool (libimage-exiftool-perl) is a test dependency";
    zv::test::EncodeSpec spec;
    spec.width = 64;
    spec.height = 48;
    base_ = dir_.write("base.jpg", zv::test::encode_jpeg(spec));
    zv::test::EncodeSpec small;
    small.width = 16;
    small.height = 16;
    thumb_ = dir_.write("thumb.jpg", zv::test::encode_jpeg(small));
  }
  // Writes `args` into a copy of the base JPEG in the parameter's byte order.
  Bytes write(const std::string& name, const std::string& args) {
    // exiftool refuses to overwrite an existing -o target, so a name can be used only once per
    // fixture. The base file stays unchanged and can be copied again.
    const std::string out = dir_.path() + "/" + name;
    run_command("exiftool -q -q -n -ExifByteOrder=" + std::string(GetParam()) + " " + args + " -o '" + out +
        "' '" + base_ + "' 2>&1");
    path_ = out;
    return read_file(out);
  }
  zv::test::TempDir dir_;
  // path_ is the file the latest write() produced, and exiftool_values() must be given that same
  // file for the two readings to be comparable.
  std::string base_, thumb_, path_;
};

TEST_P(ExiftoolFixture, OrientationFromEveryInputKind) {
  // One exiftool run writes the eight files, one more reads them back.
  std::string command = "exiftool";
  std::string files;
  for (int o = 1; o <= 8; ++o) {
    const std::string name = dir_.path() + "/o" + std::to_string(o) + ".jpg";
    // -execute separates the commands of one batch, so it goes before every command but the first.
    // Options do not carry over it, which is why the quiet, numeric and byte-order options are
    // repeated for each file.
    if (o > 1) command += " -execute";
    command += " -q -q -n -ExifByteOrder=" + std::string(GetParam()) + " -IFD0:Orientation=" +
               std::to_string(o) + " -o '" + name + "' '" + base_ + "'";
    files += " '" + name + "'";
  }
  run_command(command + " 2>&1");
  // -T prints one row per file in command-line order, so the o-th getline below yields the value
  // of the o-th file.
  std::istringstream table(run_command("exiftool -n -T -IFD0:Orientation" + files));
  for (int o = 1; o <= 8; ++o) {
    std::string want;
    std::getline(table, want);
    const Bytes jpeg = read_file(dir_.path() + "/o" + std::to_string(o) + ".jpg");
    ASSERT_FALSE(jpeg.empty());
    for (Kind kind : zv::test::kKinds) {
      SCOPED_TRACE(testing::Message() << "orientation " << o << " from " << zv::test::kind_name(kind));
      Input in(kind, jpeg, 7, 0);
      ExifInfo* info = KIVOJ_CreatExifInfo(in.dec());
      ASSERT_NE(info, nullptr);
      EXPECT_EQ(std::to_string(info->orientation), want);
      KIVOJ_DestroyExifInfo(info);
    }
  }
}

TEST_P(ExiftoolFixture, ExifIfdFieldsEqualExiftoolsReading) {
  // The tags are given in exiftool's units, not always in the stored ones: a ShutterSpeedValue of
  // 0.008 s is stored as about 6.966, because 2 to the power -6.966 is 0.008.
  const Bytes jpeg = write(
      "exif.jpg",
      "-ExifIFD:ExposureTime=0.008 -ExifIFD:FNumber=2.8 -ExifIFD:ISO=400 -ExifIFD:ExifVersion=0231 "
      "'-ExifIFD:DateTimeOriginal=2024:05:06 07:08:09' '-ExifIFD:CreateDate=2024:05:06 07:08:10' "
      "-ExifIFD:ShutterSpeedValue=0.008 -ExifIFD:ExposureCompensation=-0.7 -ExifIFD:Flash=25 "
      "-ExifIFD:FocalLength=4.5 -ExifIFD:ColorSpace=1 -ExifIFD:ExifImageWidth=4000 "
      "-ExifIFD:ExifImageHeight=3000 -ExifIFD:ExposureMode=1 -ExifIFD:WhiteBalance=1 "
      "-ExifIFD:DigitalZoomRatio=1.5");
  const TiffView v = tiff_of(jpeg);
  ASSERT_NE(v.exif_ifd, 0u);
  // Starting from zeros lets the checks tell a skipped field from a read one: an unset pointer
  // stays null and an unset rational stays 0/0.
  ExifInfo info{};
  KIVOJ_ReadExifIFDInfo(v.tiff.data(), v.exif_ifd, static_cast<uint32_t>(v.tiff.size()), v.little_endian,
                        &info);
  const std::vector<std::string> e = exiftool_values(
      path_, {"ExifIFD:ExposureTime", "ExifIFD:FNumber", "ExifIFD:ISO", "ExifIFD:ExifVersion",
              "ExifIFD:DateTimeOriginal", "ExifIFD:CreateDate", "ExifIFD:ShutterSpeedValue",
              "ExifIFD:ExposureCompensation", "ExifIFD:Flash", "ExifIFD:FocalLength",
              "ExifIFD:ColorSpace", "ExifIFD:ExifImageWidth", "ExifIFD:ExifImageHeight",
              "ExifIFD:ExposureMode", "ExifIFD:WhiteBalance", "ExifIFD:DigitalZoomRatio"});
  // The indices below follow the order of the tag list above, so adding or moving a tag means
  // renumbering them.
  ASSERT_EQ(e.size(), 16u);
  expect_near(ratio(info.exposure_time[0], info.exposure_time[1]), e[0], "ExposureTime");
  expect_near(ratio(info.f_number[0], info.f_number[1]), e[1], "FNumber");
  EXPECT_EQ(std::to_string(info.iso_speed), e[2]);
  ASSERT_NE(info.exif_version, nullptr);
  // The version is four characters and is compared with an explicit length, so the check does not
  // depend on a terminating zero.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(info.exif_version), 4), e[3]);
  ASSERT_NE(info.date_time_original, nullptr);
  EXPECT_EQ(std::string(info.date_time_original), e[4]);
  ASSERT_NE(info.date_time_digitized, nullptr);
  EXPECT_EQ(std::string(info.date_time_digitized), e[5]);
  // ShutterSpeedValue is an APEX value; exiftool prints it as seconds.
  expect_near(std::pow(2.0, -sratio(info.shutter_speed[0], info.shutter_speed[1])), e[6],
              "ShutterSpeedValue");
  // Exposure bias is a signed rational. Read as unsigned, a numerator of -7 would become
  // 4294967289, so sratio() is needed here.
  expect_near(sratio(info.exposure_bias[0], info.exposure_bias[1]), e[7], "ExposureCompensation");
  EXPECT_EQ(std::to_string(info.flash), e[8]);
  expect_near(ratio(info.focal_length[0], info.focal_length[1]), e[9], "FocalLength");
  EXPECT_EQ(std::to_string(info.color_space), e[10]);
  EXPECT_EQ(std::to_string(info.pixel_x_dimension), e[11]);
  EXPECT_EQ(std::to_string(info.pixel_y_dimension), e[12]);
  EXPECT_EQ(std::to_string(info.exposure_mode), e[13]);
  EXPECT_EQ(std::to_string(info.white_balance), e[14]);
  expect_near(ratio(info.digital_zoom_ratio[0], info.digital_zoom_ratio[1]), e[15], "DigitalZoomRatio");
  // The reader hands these three blocks to the caller, who releases them with the library's own
  // free function.
  ZORVIKIVO_OsFree(info.exif_version);
  ZORVIKIVO_OsFree(info.date_time_original);
  ZORVIKIVO_OsFree(info.date_time_digitized);
}

TEST_P(ExiftoolFixture, GpsFieldsEqualExiftoolsReading) {
  const Bytes jpeg = write("gps.jpg",
                           "-GPS:GPSVersionID='2 3 0 0' -GPSLatitude=35.6586 -GPSLatitudeRef=N "
                           "-GPSLongitude=139.7454 -GPSLongitudeRef=W -GPSAltitude=12.5 -GPSAltitudeRef=1 "
                           "-GPSTimeStamp=10:20:30 -GPSDateStamp=2024:05:06 -GPSMapDatum=WGS-84 "
                           "-GPSProcessingMethod=NETWORK");
  const TiffView v = tiff_of(jpeg);
  ASSERT_NE(v.gps_ifd, 0u);
  ExifGpsInfo gps{};
  KIVOJ_ReadGpsIFDInfo(v.tiff.data(), v.gps_ifd, static_cast<uint32_t>(v.tiff.size()), v.little_endian, &gps);
  const std::vector<std::string> e = exiftool_values(
      path_, {"GPS:GPSVersionID", "GPS:GPSLatitudeRef", "GPS:GPSLatitude", "GPS:GPSLongitudeRef",
              "GPS:GPSLongitude", "GPS:GPSAltitudeRef", "GPS:GPSAltitude", "GPS:GPSTimeStamp",
              "GPS:GPSDateStamp", "GPS:GPSMapDatum", "GPS:GPSProcessingMethod"});
  ASSERT_EQ(e.size(), 11u);
  std::ostringstream version;
  // The int conversions are needed because a stream prints byte-sized integers as characters. The
  // result has exiftool's form, such as 2 3 0 0.
  version << int{gps.version_id[0]} << ' ' << int{gps.version_id[1]} << ' ' << int{gps.version_id[2]} << ' '
          << int{gps.version_id[3]};
  EXPECT_EQ(version.str(), e[0]);
  EXPECT_EQ(std::string(gps.latitude_ref), e[1]);
  // Asking for the tag in the GPS group gives the unsigned stored coordinate, so the west
  // longitude is compared as a positive number and its direction only through the reference
  // letter.
  expect_near(degrees(gps.latitude), e[2], "GPSLatitude");
  EXPECT_EQ(std::string(gps.longitude_ref), e[3]);
  expect_near(degrees(gps.longitude), e[4], "GPSLongitude");
  EXPECT_EQ(std::to_string(gps.altitude_ref), e[5]);
  expect_near(ratio(gps.altitude[0], gps.altitude[1]), e[6], "GPSAltitude");
  char stamp[64];
  // %g drops the fraction of whole numbers, so 10/1, 20/1 and 30/1 print as 10:20:30. It adds no
  // leading zero, so the time used here needs two-digit parts to match exiftool's text.
  std::snprintf(stamp, sizeof stamp, "%g:%g:%g", ratio(gps.time_stamp[0], gps.time_stamp[1]),
                ratio(gps.time_stamp[2], gps.time_stamp[3]), ratio(gps.time_stamp[4], gps.time_stamp[5]));
  EXPECT_EQ(std::string(stamp), e[7]);
  EXPECT_EQ(std::string(gps.date_stamp), e[8]);
  ASSERT_NE(gps.map_datum, nullptr);
  EXPECT_EQ(std::string(gps.map_datum), e[9]);
  // The method is stored as written: an 8-byte character code, then the text.
  ASSERT_NE(gps.processing_method, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(gps.processing_method) + 8), e[10]);
  ZORVIKIVO_OsFree(gps.map_datum);
  ZORVIKIVO_OsFree(gps.processing_method);
}

TEST_P(ExiftoolFixture, ThumbnailOffsetAndLengthEqualExiftools) {
  struct Case {
    const char* name;
    std::string args;
    const char* offset_tag;  // exiftool's offset of the thumbnail bytes, if it reports one
    const char* image_tag;   // the tag whose bytes are the thumbnail
    uint32_t kind;
  } cases[] = {
      {"Exif IFD1", "'-ThumbnailImage<=" + thumb_ + "' -Orientation=3", "ThumbnailOffset", "ThumbnailImage", 6},
      {"Photoshop", "'-Photoshop:PhotoshopThumbnail<=" + thumb_ + "'", nullptr, "PhotoshopThumbnail", 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes jpeg = write(std::string(c.image_tag) + ".jpg", c.args);
    const Bytes thumb = read_file(thumb_);
    // -b gives the raw bytes of the tag. Their equality with the thumbnail file shows that
    // exiftool embedded it unchanged, so its bytes can serve as the reference below.
    const Bytes extracted = [&] {
      const std::string out = run_command("exiftool -b -" + std::string(c.image_tag) + " '" + path_ + "'");
      return Bytes(out.begin(), out.end());
    }();
    EXPECT_EQ(extracted, thumb);
    // Without an offset tag, ThumbnailLength only fills the third place, and e[2] is then not
    // read.
    const std::vector<std::string> e = exiftool_values(
        path_, {"File:ImageWidth", "File:ImageHeight", c.offset_tag ? c.offset_tag : "ThumbnailLength"});
    for (Kind kind : {Kind::kMemory, Kind::kPath, Kind::kStream}) {
      SCOPED_TRACE(zv::test::kind_name(kind));
      Input in(kind, jpeg, 7, 0);
      // The block backs the window and belongs to the source, so it must outlive the parse and go
      // back to the same source. The header holds plain values and stays usable after the release.
      uint8_t* block = KIVOJ_AllocateStreamBuffer(in.dec()->source);
      KIVOJ_StreamWindow window{};
      zv::frame::setup_stream_window(&window, in.dec()->source, block);
      KIVOJ_FileHeader header{};
      EXPECT_EQ(KIVOJ_ParseFileHeader(&window, 8, &header), 200);
      KIVOJ_ReleaseStreamBuffer(in.dec()->source, block);
      EXPECT_EQ(std::to_string(header.width), e[0]);
      EXPECT_EQ(std::to_string(header.height), e[1]);
      EXPECT_EQ(header.thumbnail.found, 1u);
      EXPECT_EQ(header.thumbnail.kind, c.kind);
      EXPECT_EQ(header.thumbnail.size, extracted.size());
      if (c.offset_tag != nullptr) {
        EXPECT_EQ(std::to_string(header.thumbnail.offset), e[2]);
      }
      // Widening to 64 bits keeps the sum from wrapping. The check is fatal because the iterators
      // below would otherwise leave the file.
      ASSERT_LE(uint64_t{header.thumbnail.offset} + header.thumbnail.size, jpeg.size());
      EXPECT_EQ(Bytes(jpeg.begin() + header.thumbnail.offset,
                      jpeg.begin() + header.thumbnail.offset + header.thumbnail.size),
                extracted);
    }
  }
}

TEST_P(ExiftoolFixture, ImageSizeEqualsExiftoolsAndLibjpegs) {
  // Orientation 8 and a 16x16 thumbnail are both traps: the wanted size is the stored 64x48 of the
  // main image, neither swapped for the rotation nor taken from the thumbnail.
  const Bytes jpeg = write("size.jpg", "-Orientation=8 '-ThumbnailImage<=" + thumb_ + "'");
  uint32_t w = 0;
  uint32_t h = 0;
  EXPECT_EQ(KIVOJ_GetJPEGResolution(jpeg.data(), static_cast<int32_t>(jpeg.size()), &w, &h), 200);
  const std::vector<std::string> e = exiftool_values(path_, {"File:ImageWidth", "File:ImageHeight"});
  EXPECT_EQ(std::to_string(w), e[0]);
  EXPECT_EQ(std::to_string(h), e[1]);
  const zv::test::DecodedImage ref = zv::test::decode_jpeg(jpeg);
  EXPECT_EQ(w, static_cast<uint32_t>(ref.width));
  EXPECT_EQ(h, static_cast<uint32_t>(ref.height));
}

INSTANTIATE_TEST_SUITE_P(ByteOrder, ExiftoolFixture, testing::Values("II", "MM"),
                         [](const testing::TestParamInfo<const char*>& p) { return std::string(p.param); });

}  // namespace
