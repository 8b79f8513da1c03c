/*
 * Collects tag values from IFD 0, the Exif IFD and camera profiles, then repairs and checks them.
 * ZorviDngShared::parseTag tries the IFD 0 tags first, which pass unknown codes on to the main
 * camera profile, and then the tags shared with the Exif IFD. Bulky data is noted as an offset and
 * count to be read later. The plane count in cameraProfile.colorPlanes sizes most matrices and
 * vectors, so the tag that sets it must come before those that use it. postParse belongs after the
 * last tag and before isValidDNG.
 */
#include "dng/dng_shared.h"

#include <cmath>

#include "dng/dng_color_space.h"
#include "dng/dng_errors.h"
#include "dng/dng_exif.h"
#include "dng/dng_tag_readers.h"

namespace zv::dng {

// postParse stores this same text in both signature fields when neither was given.
const char kAdobeCalibrationSignature[] = "com.zorvisoft.calibration";

namespace {

// Shared and camera-profile tag codes.
enum DngSharedTag : uint32_t {
  kTagXMP = 700,
  kTagVendorIFD33424 = 33424,
  kTagIPTC = 33723,
  kTagExifIFD = 34665,
  kTagGPSInfo = 34853,
  kTagMakerNote = 37500,
  kTagInteroperabilityIFD = 40965,
  kTagDNGVersion = 50706,
  kTagDNGBackwardVersion = 50707,
  kTagUniqueCameraModel = 50708,
  kTagLocalizedCameraModel = 50709,
  kTagColorMatrix1 = 50721,
  kTagColorMatrix2 = 50722,
  kTagCameraCalibration1 = 50723,
  kTagCameraCalibration2 = 50724,
  kTagReductionMatrix1 = 50725,
  kTagReductionMatrix2 = 50726,
  kTagAnalogBalance = 50727,
  kTagAsShotNeutral = 50728,
  kTagAsShotWhiteXY = 50729,
  kTagBaselineExposure = 50730,
  kTagBaselineNoise = 50731,
  kTagBaselineSharpness = 50732,
  kTagLinearResponseLimit = 50734,
  kTagShadowScale = 50739,
  kTagDNGPrivateData = 50740,
  kTagMakerNoteSafety = 50741,
  kTagCalibrationIlluminant1 = 50778,
  kTagCalibrationIlluminant2 = 50779,
  kTagRawDataUniqueID = 50781,
  kTagOriginalRawFileName = 50827,
  kTagOriginalRawFileData = 50828,
  kTagAsShotICCProfile = 50831,
  kTagAsShotPreProfileMatrix = 50832,
  kTagCurrentICCProfile = 50833,
  kTagCurrentPreProfileMatrix = 50834,
  kTagColorimetricReference = 50879,
  kTagCameraCalibrationSignature = 50931,
  kTagProfileCalibrationSignature = 50932,
  kTagExtraCameraProfiles = 50933,
  kTagAsShotProfileName = 50934,
  kTagNoiseReductionApplied = 50935,
  kTagProfileName = 50936,
  kTagProfileHueSatMapDims = 50937,
  kTagProfileHueSatMapData1 = 50938,
  kTagProfileHueSatMapData2 = 50939,
  kTagProfileToneCurve = 50940,
  kTagProfileEmbedPolicy = 50941,
  kTagProfileCopyright = 50942,
  kTagForwardMatrix1 = 50964,
  kTagForwardMatrix2 = 50965,
  kTagRawImageDigest = 50972,
  kTagOriginalRawFileDigest = 50973,
  kTagProfileLookTableDims = 50981,
  kTagProfileLookTableData = 50982,
  kTagNoiseProfile = 51041,
  kTagOriginalDefaultFinalSize = 51089,
  kTagOriginalBestQualityFinalSize = 51090,
  kTagOriginalDefaultCropSize = 51091,
  kTagProfileHueSatMapEncoding = 51107,
  kTagProfileLookTableEncoding = 51108,
  kTagBaselineExposureOffset = 51109,
  kTagDefaultBlackRender = 51110,
  kTagNewRawImageDigest = 51111,
  kTagVendorIFD65024 = 65024,
};

constexpr uint32_t kIlluminantStandardA = 17;
constexpr uint32_t kIlluminantD65 = 21;
// Both marks consist of two equal bytes, so they read the same in either byte order and can be
// tested before the order is known.
constexpr uint16_t kByteOrderLittle = 0x4949;
constexpr uint16_t kByteOrderBig = 0x4D4D;
// Stands where an ordinary TIFF header has 42, so a plain TIFF block is not taken for a profile.
constexpr uint16_t kExtendedProfileMagic = 0x4352;

// A 16-byte digest or ID: BYTE with a count of 16, both enforced.
bool parse_fingerprint(ZorviDngStream& s, uint32_t parent, uint32_t tag, uint32_t type,
                       uint32_t count, ZorviDngFingerPrint& out) {
  // Both checks come before the read, so a tag of the wrong shape leaves the output as it was.
  if (!CheckTagType(parent, tag, type, kTagTypeByte) || !CheckTagCount(parent, tag, count, 16)) {
    return false;
  }
  read_fingerprint(s, out);
  return true;
}

// The first byte ends up highest, so versions compare as plain integers: 1, 4, 0, 0 becomes
// 0x01040000. The mask keeps a wider element from spilling into its neighbours.
uint32_t read_version(ZorviDngStream& s, uint32_t type) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v = v << 8 | (s.getTagValue_ZMUINT32(type) & 0xFF);
  return v;
}

bool matrix_is(const ZorviDngMatrix& m, uint32_t rows, uint32_t cols) {
  return m.getRows() == rows && m.getCols() == cols;
}

}  // namespace

// ---- camera profile info -------------------------------------------------------

bool ZorviDngCameraProfileInfo::parseTag(ZorviDngStream& s, uint32_t parentCode, uint32_t tagCode,
                                         uint32_t tagType, uint32_t tagCount, uint64_t tagOffset) {
  // Serves the main profile in IFD 0 and the extended profiles alike. False means either an
  // unknown code or a refused value; for IFD 0 it makes the caller go on to the Exif tags.
  switch (tagCode) {
    case kTagUniqueCameraModel:
      ParseStringTag(s, parentCode, tagCode, tagCount, uniqueCameraModel);
      return true;
    case kTagColorMatrix1:
    case kTagColorMatrix2: return parseColorMatrix(s, parentCode, tagCode, tagType, tagCount);
    case kTagReductionMatrix1:
    case kTagReductionMatrix2:
    case kTagForwardMatrix1:
    case kTagForwardMatrix2: {
      ZorviDngMatrix& m = tagCode == kTagReductionMatrix1   ? reductionMatrix1
                          : tagCode == kTagReductionMatrix2 ? reductionMatrix2
                          : tagCode == kTagForwardMatrix1   ? forwardMatrix1
                                                            : forwardMatrix2;
      // These matrices lead from the camera's planes to three values, so they have 3 rows and
      // colorPlanes columns. They are refused until a colour matrix has shown that there is more
      // than one plane.
      return colorPlanes > 1 &&
             ParseMatrixTag(s, parentCode, tagCode, tagType, tagCount, 3, colorPlanes, m);
    }
    case kTagCalibrationIlluminant1: calibrationIlluminant1 = s.getTagValue_ZMUINT32(tagType); return true;
    case kTagCalibrationIlluminant2: calibrationIlluminant2 = s.getTagValue_ZMUINT32(tagType); return true;
    case kTagProfileCalibrationSignature:
      ParseStringTag(s, parentCode, tagCode, tagCount, profileCalibrationSignature);
      return true;
    case kTagProfileName: ParseStringTag(s, parentCode, tagCode, tagCount, profileName); return true;
    case kTagProfileCopyright: ParseStringTag(s, parentCode, tagCode, tagCount, profileCopyright); return true;
    case kTagProfileHueSatMapDims:
    case kTagProfileLookTableDims: {
      // Stream order is hues, saturations, values, so the three reads must not be swapped. A
      // two-element tag means a single value level. The dimensions have to arrive before their
      // data tag, whose count is checked against them.
      const bool look = tagCode == kTagProfileLookTableDims;
      (look ? lookTableHues : profileHues) = s.getTagValue_ZMUINT32(tagType);
      (look ? lookTableSats : profileSats) = s.getTagValue_ZMUINT32(tagType);
      (look ? lookTableVals : profileVals) = tagCount >= 3 ? s.getTagValue_ZMUINT32(tagType) : 1;
      return true;
    }
    case kTagProfileHueSatMapData1:
      return parseHueSatTable(s, parentCode, tagCode, tagType, tagCount, tagOffset, profileHues,
                              profileSats, profileVals, hueSatDeltas1Offset, hueSatDeltas1Count);
    case kTagProfileHueSatMapData2:
      return parseHueSatTable(s, parentCode, tagCode, tagType, tagCount, tagOffset, profileHues,
                              profileSats, profileVals, hueSatDeltas2Offset, hueSatDeltas2Count);
    case kTagProfileLookTableData:
      return parseHueSatTable(s, parentCode, tagCode, tagType, tagCount, tagOffset, lookTableHues,
                              lookTableSats, lookTableVals, lookTableOffset, lookTableCount);
    case kTagProfileToneCurve:
      // The curve is a list of x, y pairs, hence an even count, and it needs at least two points,
      // hence four floats.
      if (!CheckTagType(parentCode, tagCode, tagType, kTagTypeFloat) || tagCount < 4 ||
          tagCount % 2 != 0) {
        return false;
      }
      // The points are not read here, so the byte order is kept with the offset for whoever reads
      // them later.
      bigEndian = !s.isLittleEndian();
      toneCurveOffset = tagOffset;
      toneCurveCount = tagCount;
      return true;
    case kTagProfileEmbedPolicy: embedPolicy = s.getTagValue_ZMUINT32(tagType); return true;
    case kTagProfileHueSatMapEncoding: hueSatMapEncoding = s.getTagValue_ZMUINT32(tagType); return true;
    case kTagProfileLookTableEncoding: lookTableEncoding = s.getTagValue_ZMUINT32(tagType); return true;
    case kTagBaselineExposureOffset: baselineExposureOffset = s.getTagValue_srational(tagType); return true;
    case kTagDefaultBlackRender: defaultBlackRender = s.getTagValue_ZMUINT32(tagType); return true;
    default: return false;
  }
}

bool ZorviDngCameraProfileInfo::parseColorMatrix(ZorviDngStream& s, uint32_t parentCode,
                                                 uint32_t tagCode, uint32_t tagType,
                                                 uint32_t tagCount) {
  const bool hadPlanes = colorPlanes != 0;
  // The first colour matrix seen fixes the plane count from its size: 9 entries give 3 planes, 12
  // give 4, and larger ones are held to 4. The count then stays for later tags, even when this
  // matrix is refused.
  if (!hadPlanes) colorPlanes = tagCount / 3 < 4 ? tagCount / 3 : 4;
  if (colorPlanes <= 1) return false;
  // Parsed into a local so that a failed read leaves the stored matrices unchanged.
  ZorviDngMatrix m;
  if (!ParseMatrixTag(s, parentCode, tagCode, tagType, tagCount, colorPlanes, 3, m)) return false;
  // A lone ColorMatrix2 serves as the first matrix.
  (tagCode == kTagColorMatrix1 || !hadPlanes ? colorMatrix1 : colorMatrix2) = m;
  return true;
}

bool ZorviDngCameraProfileInfo::parseHueSatTable(ZorviDngStream& s, uint32_t parentCode,
                                                 uint32_t tagCode, uint32_t tagType,
                                                 uint32_t tagCount, uint64_t tagOffset,
                                                 uint32_t hues, uint32_t sats, uint32_t vals,
                                                 uint64_t& offset, uint32_t& count) {
  // Zero saturations are refused first because sats - 1 below would wrap to a huge number.
  if (!CheckTagType(parentCode, tagCode, tagType, kTagTypeFloat) || sats == 0) return false;
  // Exact 64-bit products: a count that only matches after a 32-bit wrap
  // would let the table reader size its map from the dimensions.
  const uint64_t perSat = static_cast<uint64_t>(hues) * 3u * vals;
  // Data may be complete or may leave out one saturation level. With 90 hues, 30 saturations and 1
  // value, perSat is 270, so 8100 and 7830 floats are both accepted.
  const bool matches = tagCount == perSat * (sats - 1u) || tagCount == perSat * sats;
  // The byte range is checked here although only its place is recorded, so a later reader doesn't
  // start on a table that runs past the end of the stream.
  if (!matches || !stream_holds(s, tagOffset, static_cast<uint64_t>(tagCount) * 4u)) return false;
  bigEndian = !s.isLittleEndian();
  offset = tagOffset;
  count = tagCount;
  return true;
}

bool ZorviDngCameraProfileInfo::parseExtended(ZorviDngStream& s) {
  // The profile brings its own byte order, which is set on the shared stream below. The guard is
  // declared outside the try block, so it also covers the path through the catch.
  ZorviDngByteOrderGuard order(s);
  try {
    // Offsets inside the block count from its own start, not from the start of the file: a block
    // at 1000 with an IFD offset of 8 has its IFD at 1008.
    const uint64_t start = s.mPosition;
    const uint16_t mark = s.get_ZMUINT16();
    if (mark != kByteOrderLittle && mark != kByteOrderBig) return false;
    bigEndian = mark == kByteOrderBig;
    s.mBigEndian = bigEndian;
    if (s.get_ZMUINT16() != kExtendedProfileMagic) return false;
    const uint64_t ifd = start + s.get_ZMUINT32();
    s.mPosition = ifd;
    const uint32_t entries = s.get_ZMUINT16();
    if (entries == 0) return false;
    for (uint32_t i = 0; i < entries; ++i) {
      // The entries follow the count wherever the block's offset put it.
      const uint64_t entry = ifd + 2 + 12u * static_cast<uint64_t>(i);
      s.mPosition = entry;
      const uint32_t code = s.get_ZMUINT16();
      const uint32_t type = s.get_ZMUINT16();
      const uint32_t count = s.get_ZMUINT32();
      uint64_t value = entry + 8;
      // As in TIFF, a value of up to 4 bytes sits in the entry itself and a longer one is reached
      // by offset. Two shorts fit, three take 6 bytes and don't. The 64-bit product keeps a huge
      // count from wrapping to a small size.
      if (static_cast<uint64_t>(TagTypeSize(type)) * count > 4) value = start + s.get_ZMUINT32();
      s.mPosition = value;
      // The result is ignored, so an unknown or refused tag doesn't end the profile. How far the
      // call moved the stream doesn't matter either, as each pass sets the position again.
      parseTag(s, 0, code, type, count, value);
    }
    return true;
  } catch (const ZorviDngException&) {
    // A read that throws rejects the whole profile, though members parsed before it remain set, so
    // the object should be dropped after a false return.
    return false;
  }
}

// ---- shared values -------------------------------------------------------------

bool ZorviDngShared::parseTag(ZorviDngStream& s, ZorviDngExif& exif, uint32_t parentCode, bool,
                              uint32_t tagCode, uint32_t tagType, uint32_t tagCount,
                              uint64_t tagOffset, int64_t) {
  if (parentCode == kParentIfd0) {
    if (parse_ifd0(s, exif, parentCode, tagCode, tagType, tagCount, tagOffset)) return true;
    // A refused tag may already have been read in part, so the stream goes back to the value
    // before the second group tries it.
    s.mPosition = tagOffset;
  }
  if (parentCode == kParentIfd0 || parentCode == kParentExifIfd) {
    return parse_ifd0_exif(s, exif, parentCode, tagCode, tagType, tagCount, tagOffset);
  }
  return false;
}

bool ZorviDngShared::parse_ifd0_exif(ZorviDngStream& s, ZorviDngExif&, uint32_t, uint32_t tagCode,
                                     uint32_t tagType, uint32_t tagCount, uint64_t tagOffset) {
  switch (tagCode) {
    case kTagInteroperabilityIFD: interoperabilityIFD = s.getTagValue_ZMUINT32(tagType); return true;
    case kTagMakerNote:
      // Only the place and size are kept; the note's contents are not read at this point.
      makerNoteCount = tagCount;
      makerNoteOffset = tagOffset;
      return true;
    default: return false;
  }
}

bool ZorviDngShared::parse_xmp_to_exif(const uint8_t*, ZorviDngExif&) { return true; }

bool ZorviDngShared::parsePlaneVector(ZorviDngStream& s, uint32_t parentCode, uint32_t tagCode,
                                      uint32_t tagType, uint32_t tagCount, ZorviDngVector& v) {
  // A reference, so the count chosen here also applies to the matrices and vectors parsed
  // afterwards.
  uint32_t& planes = cameraProfile.colorPlanes;
  // Without a DNG version, the first such vector may set the plane count, so a three-element
  // AnalogBalance gives 3. Once a DNG version has been read, only a colour matrix can set it.
  if (dngVersion == 0 && planes == 0) planes = tagCount < 4 ? tagCount : 4;
  return planes > 1 && ParseVectorTag(s, parentCode, tagCode, tagType, tagCount, planes, v);
}

void ZorviDngShared::parseExtraCameraProfiles(ZorviDngStream& s, uint32_t tagType,
                                              uint32_t tagCount, uint64_t tagOffset) {
  // Also protects tagCount - 1 below, which would wrap for an empty tag.
  if (tagCount == 0) return;
  // The whole offset array must be there, as reading every offset would
  // require; only the first profiles are walked.
  const uint32_t valueBytes = tag_value_bytes(tagType);
  if (valueBytes != 0) {
    s.mPosition = tagOffset;
    // The last offset starts 4 * (tagCount - 1) bytes in and takes valueBytes more, so three
    // 4-byte offsets need 12 bytes.
    s.checkReadable(4u * static_cast<uint64_t>(tagCount - 1) + valueBytes);
  }
  // The cap limits the work a file can demand through a very large count.
  const uint32_t n = tagCount < kMaxExtraCameraProfiles ? tagCount : kMaxExtraCameraProfiles;
  for (uint32_t i = 0; i < n; ++i) {
    // Set anew on every pass because parseExtended has moved the stream into the profile before.
    s.mPosition = tagOffset + 4u * static_cast<uint64_t>(i);
    // The offset is read at the current position, and the stream then jumps to where it points.
    s.mPosition = s.getTagValue_ZMUINT32(tagType);
    // A fresh object for each offset, so tags from a rejected profile can't leak into the next
    // one.
    ZorviDngCameraProfileInfo info;
    if (info.parseExtended(s)) extraCameraProfiles.push_back(info);
  }
}

bool ZorviDngShared::parse_ifd0(ZorviDngStream& s, ZorviDngExif&, uint32_t parentCode,
                                uint32_t tagCode, uint32_t tagType, uint32_t tagCount,
                                uint64_t tagOffset) {
  // Taken before the switch, so it is the count left by earlier tags. A matrix that arrives before
  // the plane count is known is refused, not kept for later.
  const uint32_t planes = cameraProfile.colorPlanes;
  switch (tagCode) {
    case kTagXMP:
      xmpCount = tagCount;
      xmpOffset = tagCount > 0 ? tagOffset : 0;
      return true;
    case kTagVendorIFD33424: vendorIFD33424 = s.getTagValue_ZMUINT32(tagType); return true;
    case kTagIPTC: {
      // Saturated rather than wrapped: a length past 32 bits cannot be read
      // from any stream, so reading it fails instead of taking a wrong block.
      const uint64_t length = static_cast<uint64_t>(TagTypeSize(tagType)) * tagCount;
      iptcLength = length > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(length);
      iptcOffset = iptcLength != 0 ? tagOffset : 0;
      return true;
    }
    case kTagExifIFD: exifIFD = s.getTagValue_ZMUINT32(tagType); return true;
    case kTagGPSInfo: gpsInfo = s.getTagValue_ZMUINT32(tagType); return true;
    case kTagDNGVersion: dngVersion = read_version(s, tagType); return true;
    case kTagDNGBackwardVersion: dngBackwardVersion = read_version(s, tagType); return true;
    case kTagUniqueCameraModel: ParseStringTag(s, parentCode, tagCode, tagCount, uniqueCameraModel); return true;
    case kTagLocalizedCameraModel:
      ParseStringTag(s, parentCode, tagCode, tagCount, localizedCameraModel);
      return true;
    case kTagCameraCalibration1:
    case kTagCameraCalibration2:
      // Calibration maps camera planes to camera planes, so the matrix is square, for example 4 by
      // 4 for four planes.
      return planes > 1 &&
             ParseMatrixTag(s, parentCode, tagCode, tagType, tagCount, planes, planes,
                            tagCode == kTagCameraCalibration1 ? cameraCalibration1 : cameraCalibration2);
    case kTagAnalogBalance: return parsePlaneVector(s, parentCode, tagCode, tagType, tagCount, analogBalance);
    case kTagAsShotNeutral: return parsePlaneVector(s, parentCode, tagCode, tagType, tagCount, asShotNeutral);
    case kTagAsShotWhiteXY: {
      // White coordinates are of no use to a single-plane image, so they are refused there, as
      // they are before the plane count is known.
      if (planes <= 1 || tagCount != 2) return false;
      const double x = s.getTagValue_ZMDOUBLE(tagType);
      const double y = s.getTagValue_ZMDOUBLE(tagType);
      // Non-finite coordinates would reach the white-balance arithmetic.
      if (!std::isfinite(x) || !std::isfinite(y)) return false;
      asShotWhiteXY = ZorviDngXYCoord(x, y);
      return true;
    }
    case kTagBaselineExposure: baselineExposure = s.getTagValue_srational(tagType); return true;
    case kTagBaselineNoise: baselineNoise = s.getTagValue_urational(tagType); return true;
    case kTagBaselineSharpness: baselineSharpness = s.getTagValue_urational(tagType); return true;
    case kTagLinearResponseLimit: linearResponseLimit = s.getTagValue_urational(tagType); return true;
    case kTagShadowScale: shadowScale = s.getTagValue_urational(tagType); return true;
    case kTagDNGPrivateData:
      dngPrivateDataCount = tagCount;
      dngPrivateDataOffset = tagOffset;
      return true;
    case kTagMakerNoteSafety: makerNoteSafety = s.getTagValue_ZMUINT32(tagType); return true;
    case kTagRawDataUniqueID: return parse_fingerprint(s, parentCode, tagCode, tagType, tagCount, rawDataUniqueID);
    case kTagOriginalRawFileName:
      ParseStringTag(s, parentCode, tagCode, tagCount, originalRawFileName);
      return true;
    case kTagOriginalRawFileData:
      originalRawFileDataCount = tagCount;
      originalRawFileDataOffset = tagOffset;
      return true;
    case kTagAsShotICCProfile:
      asShotICCProfileCount = tagCount;
      asShotICCProfileOffset = tagOffset;
      return true;
    case kTagCurrentICCProfile:
      currentICCProfileCount = tagCount;
      currentICCProfileOffset = tagOffset;
      return true;
    case kTagAsShotPreProfileMatrix:
    case kTagCurrentPreProfileMatrix: {
      if (planes <= 1) return false;
      // These matrices may lead to three values or stay in camera planes, and the element count
      // tells which. With four planes, 12 elements give 3 by 4 and any other count is tried as 4
      // by 4.
      const uint32_t rows = static_cast<uint64_t>(tagCount) == 3u * static_cast<uint64_t>(planes) ? 3 : planes;
      return ParseMatrixTag(s, parentCode, tagCode, tagType, tagCount, rows, planes,
                            tagCode == kTagAsShotPreProfileMatrix ? asShotPreProfileMatrix
                                                                  : currentPreProfileMatrix);
    }
    case kTagColorimetricReference: colorimetricReference = s.getTagValue_ZMUINT32(tagType); return true;
    case kTagCameraCalibrationSignature:
      ParseStringTag(s, parentCode, tagCode, tagCount, cameraCalibrationSignature);
      return true;
    case kTagExtraCameraProfiles: parseExtraCameraProfiles(s, tagType, tagCount, tagOffset); return true;
    case kTagAsShotProfileName: ParseStringTag(s, parentCode, tagCode, tagCount, asShotProfileName); return true;
    case kTagNoiseReductionApplied:
      if (!CheckTagType(parentCode, tagCode, tagType, kTagTypeRational) ||
          !CheckTagCount(parentCode, tagCode, tagCount, 1)) {
        return false;
      }
      noiseReductionApplied = s.getTagValue_urational(tagType);
      return true;
    case kTagRawImageDigest: return parse_fingerprint(s, parentCode, tagCode, tagType, tagCount, rawImageDigest);
    case kTagNewRawImageDigest:
      return parse_fingerprint(s, parentCode, tagCode, tagType, tagCount, newRawImageDigest);
    case kTagOriginalRawFileDigest:
      return parse_fingerprint(s, parentCode, tagCode, tagType, tagCount, originalRawFileDigest);
    case kTagNoiseProfile: {
      // Entries are pairs of scale and offset, so an empty or odd count cannot be split and is
      // refused.
      if (!CheckTagType(parentCode, tagCode, tagType, kTagTypeDouble) || tagCount == 0 ||
          tagCount % 2 != 0) {
        return false;
      }
      const uint32_t pairs = tagCount / 2 < 4 ? tagCount / 2 : 4;
      for (uint32_t i = 0; i < pairs; ++i) {
        // Both halves are read before either is stored, so a failed second read can't leave the
        // two lists with different lengths.
        const double scale = s.getTagValue_ZMDOUBLE(tagType);
        const double offset = s.getTagValue_ZMDOUBLE(tagType);
        noiseProfileScale.push_back(scale);
        noiseProfileOffset.push_back(offset);
      }
      return true;
    }
    case kTagOriginalDefaultFinalSize:
    case kTagOriginalBestQualityFinalSize: {
      if (!CheckTagCount(parentCode, tagCode, tagCount, 2)) return false;
      ZorviDngPoint& p = tagCode == kTagOriginalDefaultFinalSize ? originalDefaultFinalSize
                                                                 : originalBestQualityFinalSize;
      // The horizontal size comes first in the stream, so the order of these two reads matters.
      p.h = s.getTagValue_ZMINT32(tagType);
      p.v = s.getTagValue_ZMINT32(tagType);
      return true;
    }
    case kTagOriginalDefaultCropSize:
      if (!CheckTagCount(parentCode, tagCode, tagCount, 2)) return false;
      originalDefaultCropSizeH = s.getTagValue_urational(tagType);
      originalDefaultCropSizeV = s.getTagValue_urational(tagType);
      return true;
    case kTagVendorIFD65024: vendorIFD65024 = s.getTagValue_ZMUINT32(tagType); return true;
    // Colour matrices arrive by this route, and with them the plane count that the cases above
    // depend on.
    default: return cameraProfile.parseTag(s, parentCode, tagCode, tagType, tagCount, tagOffset);
  }
}

void ZorviDngShared::postParse(ZorviDngExif&) {
  // Without a DNG version the file is not treated as a DNG, and none of the defaults below are
  // applied.
  if (dngVersion == 0) return;
  ZorviDngCameraProfileInfo& profile = cameraProfile;
  // A major version of 0 is raised to 1.0 and given a fixed pair of illuminants. This must precede
  // the illuminant comparison further down, which would otherwise see the file's old values.
  if ((dngVersion >> 24) == 0) {
    dngVersion = kDngVersion_1_0;
    profile.calibrationIlluminant1 = kIlluminantStandardA;
    profile.calibrationIlluminant2 = kIlluminantD65;
  }

  uint32_t c = dngBackwardVersion != 0 ? dngBackwardVersion : dngVersion & 0xFFFF0000u;
  if (c < kDngVersion_1_0) c = kDngVersion_1_0;
  // A backward version that is missing, below 1.0 or above the file's own version is replaced, and
  // the result never exceeds that version. A backward version of 1.4 in a 1.1 file becomes 1.1.
  if (dngBackwardVersion == 0 || dngBackwardVersion < kDngVersion_1_0 || c > dngVersion) {
    dngBackwardVersion = c < dngVersion ? c : dngVersion;
  }

  if (uniqueCameraModel.empty()) uniqueCameraModel = "Digital Negative";

  // No plane count by now means that no colour matrix set one, so the image is handled as
  // monochrome.
  if (profile.colorPlanes == 0) profile.colorPlanes = 1;
  const uint32_t planes = profile.colorPlanes;
  if (planes > 1) {
    const uint32_t i1 = profile.calibrationIlluminant1, i2 = profile.calibrationIlluminant2;
    // A second matrix only helps when it belongs to a different, known illuminant; otherwise there
    // is nothing to interpolate between and it is dropped.
    if (i1 == 0 || i2 == 0 || i1 == i2) profile.colorMatrix2.clear();

    // Such a file is already referred to the profile connection space, so its white is the PCS
    // white and a camera neutral would contradict it.
    if (colorimetricReference == 1) {
      asShotNeutral.clear();
      asShotWhiteXY = PCStoXY();
    } else if (!asShotNeutral.isEmpty() && asShotWhiteXY.x > 0.0 && asShotWhiteXY.y > 0.0) {
      // When both forms of white are given, the neutral wins and (0, 0) marks the coordinates as
      // unset.
      asShotWhiteXY = ZorviDngXYCoord(0.0, 0.0);
    }

    // Applies only to the standard illuminant pair with two full-size calibration matrices and no
    // signature on either side. Both then get the same text, so a comparison of camera and profile
    // signatures finds them equal.
    if (i1 == kIlluminantStandardA && i2 == kIlluminantD65 &&
        matrix_is(cameraCalibration1, planes, planes) && matrix_is(cameraCalibration2, planes, planes) &&
        cameraCalibrationSignature.empty() && profile.profileCalibrationSignature.empty()) {
      cameraCalibrationSignature = kAdobeCalibrationSignature;
      profile.profileCalibrationSignature = kAdobeCalibrationSignature;
    }
  }

  // Written as a negated comparison so that NaN takes the default too, along with zero and
  // negative values.
  if (!(baselineNoise.getReal64() > 0.0)) baselineNoise = ZorviDngUrational(1, 1);
  if (!(baselineSharpness.getReal64() > 0.0)) baselineSharpness = ZorviDngUrational(1, 1);
  const double limit = linearResponseLimit.getReal64();
  // A limit outside 0.5 to 1 is replaced by 1, so 1/4 becomes 1 while 3/4 is kept.
  if (limit < 0.5 || limit > 1.0) linearResponseLimit = ZorviDngUrational(1, 1);
  if (!(shadowScale.getReal64() > 0.0)) shadowScale = ZorviDngUrational(1, 1);
}

// Expects postParse to have run, since that sets the versions and plane count tested here.
bool ZorviDngShared::isValidDNG() const {
  if (dngVersion < kDngVersion_1_0) return false;
  // A file that demands a newer reader raises an error instead of returning false, which lets
  // callers tell it from a damaged one. The throw is outside the try block, so it reaches them.
  if (dngBackwardVersion > kDngVersion_1_4) Throw_dng_error(kDngErrUnsupportedVersion);
  const uint32_t planes = cameraProfile.colorPlanes;
  if (planes < 2) return true;
  try {
    for (const ZorviDngMatrix* m : {&cameraCalibration1, &cameraCalibration2}) {
      // Calibration is optional, so an absent matrix is no reason to reject the file.
      if (m->isEmpty()) continue;
      if (!matrix_is(*m, planes, planes)) return false;
      // The inverse itself is discarded; the call is made because a singular matrix throws, which
      // the handler turns into false.
      Invert(*m);
    }
    // A zero in the analog balance puts a zero on the diagonal, which makes the matrix singular
    // and the file invalid.
    if (!analogBalance.isEmpty()) Invert(analogBalance.convertDiagonalMatrix());
  } catch (const ZorviDngException&) {
    return false;
  }
  return true;
}

}  // namespace zv::dng
