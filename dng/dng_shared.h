// ZorviDngShared: the values that belong to a DNG file as a whole (version,
// model names, the offsets of the Exif, GPS, XMP, IPTC, maker-note and
// private blocks, the camera's colour calibration, baseline values, digests,
// noise profile, original sizes) and ZorviDngCameraProfileInfo, the embedded
// camera profile description with any extra profiles. The container parser
// offers it the tags of IFD0 and the Exif IFD that the IFD record and the
// Exif values left; postParse applies the DNG defaults and isValidDNG
// decides whether the file is a DNG of a supported version.
#ifndef ZORVI_DNG_DNG_SHARED_H_
#define ZORVI_DNG_DNG_SHARED_H_

#include <cstdint>
#include <string>

#include "dng/dng_date_time.h"
#include "dng/dng_geometry.h"
#include "dng/dng_matrix.h"
#include "dng/dng_memory.h"
#include "dng/dng_stream.h"
#include "dng/dng_tag_types.h"

namespace zv::dng {

class ZorviDngExif;

// DNG versions are four bytes a.b.c.d packed as a << 24 | b << 16 | c << 8 | d.
constexpr uint32_t kDngVersion_1_0 = 0x01000000;
constexpr uint32_t kDngVersion_1_4 = 0x01040000;

// The calibration signature given to both the camera and the profile when a
// file with standard illuminants names neither.
extern const char kAdobeCalibrationSignature[];

// Extra camera profiles read from one file at most; offsets past this are
// ignored (each profile walk is bounded by the file, their number is not).
constexpr uint32_t kMaxExtraCameraProfiles = 256;

class ZorviDngCameraProfileInfo {
 public:
  // The profile tags of IFD0 or of an extended profile block: true when
  // consumed.
  bool parseTag(ZorviDngStream& stream, uint32_t parentCode, uint32_t tagCode, uint32_t tagType,
                uint32_t tagCount, uint64_t tagOffset);
  // One extended profile at the stream position (a TIFF-like block with the
  // magic 0x4352). False when the block is refused or damaged; the stream's
  // byte order is restored on every exit.
  bool parseExtended(ZorviDngStream& stream);

  bool bigEndian = false;  // byte order of the stream when a table tag was met
  uint32_t colorPlanes = 0;
  uint32_t calibrationIlluminant1 = 0;
  uint32_t calibrationIlluminant2 = 0;
  ZorviDngMatrix colorMatrix1;
  ZorviDngMatrix colorMatrix2;
  ZorviDngMatrix forwardMatrix1;
  ZorviDngMatrix forwardMatrix2;
  ZorviDngMatrix reductionMatrix1;
  ZorviDngMatrix reductionMatrix2;
  std::string profileCalibrationSignature;
  std::string profileName;
  std::string profileCopyright;
  uint32_t embedPolicy = 0;
  uint32_t profileHues = 0;
  uint32_t profileSats = 0;
  uint32_t profileVals = 0;
  uint64_t hueSatDeltas1Offset = 0;
  uint32_t hueSatDeltas1Count = 0;
  uint64_t hueSatDeltas2Offset = 0;
  uint32_t hueSatDeltas2Count = 0;
  uint32_t hueSatMapEncoding = 0;
  uint32_t lookTableHues = 0;
  uint32_t lookTableSats = 0;
  uint32_t lookTableVals = 0;
  uint64_t lookTableOffset = 0;
  uint32_t lookTableCount = 0;
  uint32_t lookTableEncoding = 0;
  ZorviDngSrational baselineExposureOffset{0, 100};
  uint32_t defaultBlackRender = 0;
  uint64_t toneCurveOffset = 0;
  uint32_t toneCurveCount = 0;
  std::string uniqueCameraModel;

 private:
  // ColorMatrix1 and ColorMatrix2.
  bool parseColorMatrix(ZorviDngStream& stream, uint32_t parentCode, uint32_t tagCode,
                        uint32_t tagType, uint32_t tagCount);
  // A hue/saturation table: floats of exactly the count the dimensions give,
  // all inside the stream.
  bool parseHueSatTable(ZorviDngStream& stream, uint32_t parentCode, uint32_t tagCode,
                        uint32_t tagType, uint32_t tagCount, uint64_t tagOffset, uint32_t hues,
                        uint32_t sats, uint32_t vals, uint64_t& offset, uint32_t& count);
};

class ZorviDngShared {
 public:
  // IFD0 tags (parent 0) through parse_ifd0; from IFD0 and the Exif IFD the
  // interoperability pointer and the maker note. True when consumed.
  bool parseTag(ZorviDngStream& stream, ZorviDngExif& exif, uint32_t parentCode, bool isMainIFD,
                uint32_t tagCode, uint32_t tagType, uint32_t tagCount, uint64_t tagOffset,
                int64_t offsetDelta);
  // The IFD0 table; tags it does not know go to the camera profile.
  bool parse_ifd0(ZorviDngStream& stream, ZorviDngExif& exif, uint32_t parentCode, uint32_t tagCode,
                  uint32_t tagType, uint32_t tagCount, uint64_t tagOffset);
  // The interoperability pointer and the maker note alone.
  bool parse_ifd0_exif(ZorviDngStream& stream, ZorviDngExif& exif, uint32_t parentCode,
                       uint32_t tagCode, uint32_t tagType, uint32_t tagCount, uint64_t tagOffset);
  // Takes nothing from the XMP packet.
  bool parse_xmp_to_exif(const uint8_t* buffer, ZorviDngExif& exif);
  // The DNG defaults; only for a file with a DNG version.
  void postParse(ZorviDngExif& exif);
  // False for a file below DNG 1.0 or with a calibration that cannot be
  // inverted; throws kDngErrUnsupportedVersion when the file needs a reader
  // newer than 1.4.
  bool isValidDNG() const;

  uint64_t exifIFD = 0;
  uint64_t gpsInfo = 0;
  uint64_t interoperabilityIFD = 0;
  uint64_t vendorIFD33424 = 0;
  uint64_t vendorIFD65024 = 0;
  uint32_t xmpCount = 0;
  uint64_t xmpOffset = 0;
  uint32_t iptcLength = 0;  // bytes; saturated when the tag's size passes 32 bits
  uint64_t iptcOffset = 0;
  uint32_t makerNoteCount = 0;
  uint64_t makerNoteOffset = 0;
  uint32_t makerNoteSafety = 0;
  uint32_t dngVersion = 0;
  uint32_t dngBackwardVersion = 0;
  std::string uniqueCameraModel;
  std::string localizedCameraModel;
  ZorviDngCameraProfileInfo cameraProfile;
  DngList<ZorviDngCameraProfileInfo> extraCameraProfiles;
  ZorviDngMatrix cameraCalibration1;
  ZorviDngMatrix cameraCalibration2;
  std::string cameraCalibrationSignature;
  ZorviDngVector analogBalance;
  ZorviDngVector asShotNeutral;
  ZorviDngXYCoord asShotWhiteXY;
  ZorviDngSrational baselineExposure{0, 1};
  ZorviDngUrational baselineNoise{1, 1};
  ZorviDngUrational noiseReductionApplied{0, 0};
  ZorviDngUrational baselineSharpness{1, 1};
  ZorviDngUrational linearResponseLimit{1, 1};
  ZorviDngUrational shadowScale{1, 1};
  uint32_t dngPrivateDataCount = 0;
  uint64_t dngPrivateDataOffset = 0;
  ZorviDngFingerPrint rawImageDigest;
  ZorviDngFingerPrint newRawImageDigest;
  ZorviDngFingerPrint rawDataUniqueID;
  std::string originalRawFileName;
  uint32_t originalRawFileDataCount = 0;
  uint64_t originalRawFileDataOffset = 0;
  ZorviDngFingerPrint originalRawFileDigest;
  uint32_t asShotICCProfileCount = 0;
  uint64_t asShotICCProfileOffset = 0;
  ZorviDngMatrix asShotPreProfileMatrix;
  uint32_t currentICCProfileCount = 0;
  uint64_t currentICCProfileOffset = 0;
  ZorviDngMatrix currentPreProfileMatrix;
  uint32_t colorimetricReference = 0;
  std::string asShotProfileName;
  DngList<double> noiseProfileScale;
  DngList<double> noiseProfileOffset;
  ZorviDngPoint originalDefaultFinalSize;
  ZorviDngPoint originalBestQualityFinalSize;
  ZorviDngUrational originalDefaultCropSizeH{0, 0};
  ZorviDngUrational originalDefaultCropSizeV{0, 0};

 private:
  // AnalogBalance and AsShotNeutral.
  bool parsePlaneVector(ZorviDngStream& stream, uint32_t parentCode, uint32_t tagCode,
                        uint32_t tagType, uint32_t tagCount, ZorviDngVector& v);
  void parseExtraCameraProfiles(ZorviDngStream& stream, uint32_t tagType, uint32_t tagCount,
                                uint64_t tagOffset);
};

}  // namespace zv::dng

#endif  // ZORVI_DNG_DNG_SHARED_H_
