// ZorviDngExif: the Exif, GPS and interoperability values of a DNG file
// (camera and lens, capture dates with time zones, exposure, sensitivity,
// focal plane and CFA description, GPS position and time). The container
// parser offers it every tag the IFD record leaves; postParse derives what
// the tags imply. Field names are those of the Java Exif object without
// their leading m.
#ifndef ZORVI_DNG_DNG_EXIF_H_
#define ZORVI_DNG_DNG_EXIF_H_

#include <cstdint>
#include <string>

#include "dng/dng_date_time.h"
#include "dng/dng_stream.h"
#include "dng/dng_tag_types.h"

namespace zv::dng {

class ZorviDngShared;

// Parent codes of the IFDs whose tags the Exif values take.
constexpr uint32_t kParentIfd0 = 0;
constexpr uint32_t kParentExifIfd = 34665;
constexpr uint32_t kParentGpsIfd = 34853;
constexpr uint32_t kParentInteroperabilityIfd = 40965;

constexpr uint32_t kExifUnknown = 0xFFFFFFFFu;

class ZorviDngExif {
 public:
  ZorviDngExif();
  virtual ~ZorviDngExif() {}
  ZorviDngExif(const ZorviDngExif&) = default;
  ZorviDngExif& operator=(const ZorviDngExif&) = default;

  // The dispatcher: IFD0 tags go to the IFD0, main-image and Exif tables in
  // turn; other parents to the main-image table when isMainIFD, then by
  // parent code. True when a table consumed the tag.
  bool parseTag(ZorviDngStream& stream, ZorviDngShared& shared, uint32_t parentCode, bool isMainIFD,
                uint32_t tagCode, uint32_t tagType, uint32_t tagCount, uint64_t tagOffset);
  bool parse_ifd0(ZorviDngStream& stream, ZorviDngShared& shared, uint32_t parentCode,
                  uint32_t tagCode, uint32_t tagType, uint32_t tagCount);
  bool parse_ifd0_main(ZorviDngStream& stream, ZorviDngShared& shared, uint32_t parentCode,
                       uint32_t tagCode, uint32_t tagType, uint32_t tagCount);
  bool parse_ifd0_exif(ZorviDngStream& stream, ZorviDngShared& shared, uint32_t parentCode,
                       uint32_t tagCode, uint32_t tagType, uint32_t tagCount);
  bool parse_gps(ZorviDngStream& stream, ZorviDngShared& shared, uint32_t parentCode,
                 uint32_t tagCode, uint32_t tagType, uint32_t tagCount);
  virtual bool parse_interoperability(ZorviDngStream& stream, ZorviDngShared& shared,
                                      uint32_t parentCode, uint32_t tagCode, uint32_t tagType,
                                      uint32_t tagCount, uint64_t tagOffset);
  // Values derived once all IFDs are read.
  void postParse(ZorviDngShared& shared);

  // Exposure time in seconds (snapped to a standard shutter speed when asked)
  // and its APEX mirror; both 0/0 outside 2^-15 .. 32768 s.
  void setExposureTime(double seconds, bool snap);
  // Sets the exposure time from an APEX value while none is set.
  void setShutterSpeedValue(double apex);
  // F-number and its APEX mirror; both 0/0 outside (0, 32768].
  void setFNumber(double fNumber);
  // Sets the f-number from an APEX value while none is set.
  void setApertureValue(double apex);
  static double getSnapExposureTime(double seconds);
  static ZorviDngUrational encodeFNumber(double fNumber);
  static double getApertureValueToFNumber(double apex);
  static double getFNumberToApertureValue(double fNumber);
  static double getFNumberToApertureValue(const ZorviDngUrational& fNumber);

  std::string ImageDescription;
  std::string Make;
  std::string Model;
  std::string Software;
  std::string Artist;
  std::string Copyright;
  std::string Copyright2;
  std::string UserComment;
  ZorviDngDateTimeInfo DateTime;
  ZorviDngDateTimeStorageInfo DateTimeStorageInfo;
  ZorviDngDateTimeInfo DateTimeOriginal;
  ZorviDngDateTimeStorageInfo DateTimeOriginalStorageInfo;
  ZorviDngDateTimeInfo DateTimeDigitized;
  ZorviDngDateTimeStorageInfo DateTimeDigitizedStorageInfo;
  uint32_t TIFF_EP_StandardID = 0;  // four bytes, the first in the top 8 bits
  uint32_t ExifVersion = 0;
  uint32_t FlashPixVersion = 0;
  ZorviDngUrational ExposureTime;
  ZorviDngUrational FNumber;
  ZorviDngSrational ShutterSpeedValue;
  ZorviDngUrational ApertureValue;
  ZorviDngSrational BrightnessValue;
  ZorviDngSrational ExposureBiasValue;
  ZorviDngUrational MaxApertureValue;
  ZorviDngUrational FocalLength;
  ZorviDngUrational DigitalZoomRatio;
  ZorviDngUrational ExposureIndex;
  ZorviDngUrational SubjectDistance;
  ZorviDngUrational Gamma;
  ZorviDngUrational BatteryLevelR;
  std::string BatteryLevelA;
  uint32_t ExposureProgram = kExifUnknown;
  uint32_t MeteringMode = kExifUnknown;
  uint32_t LightSource = kExifUnknown;
  uint32_t Flash = kExifUnknown;
  uint32_t FlashMask = 0xFFFF;
  uint32_t SensingMethod = kExifUnknown;
  uint32_t ColorSpace = kExifUnknown;
  uint32_t FileSource = kExifUnknown;
  uint32_t SceneType = kExifUnknown;
  uint32_t CustomRendered = kExifUnknown;
  uint32_t ExposureMode = kExifUnknown;
  uint32_t WhiteBalance = kExifUnknown;
  uint32_t SceneCaptureType = kExifUnknown;
  uint32_t GainControl = kExifUnknown;
  uint32_t Contrast = kExifUnknown;
  uint32_t Saturation = kExifUnknown;
  uint32_t Sharpness = kExifUnknown;
  uint32_t SubjectDistanceRange = kExifUnknown;
  uint32_t SelfTimerMode = kExifUnknown;
  uint32_t ImageNumber = kExifUnknown;
  uint32_t FocalLengthIn35mmFilm = 0;
  uint32_t ISOSpeedRatings[3] = {};
  uint32_t SensitivityType = 0;
  uint32_t StandardOutputSensitivity = 0;
  uint32_t RecommendedExposureIndex = 0;
  uint32_t ISOSpeed = 0;
  uint32_t ISOSpeedLatitudeyyy = 0;
  uint32_t ISOSpeedLatitudezzz = 0;
  uint32_t SubjectAreaCount = 0;
  uint32_t SubjectArea[4] = {};
  uint32_t ComponentsConfiguration = 0;
  ZorviDngUrational CompresssedBitsPerPixel;
  uint32_t PixelXDimension = 0;
  uint32_t PixelYDimension = 0;
  ZorviDngUrational FocalPlaneXResolution;
  ZorviDngUrational FocalPlaneYResolution;
  uint32_t FocalPlaneResolutionUnit = kExifUnknown;
  uint32_t CFARepeatPatternRows = 0;
  uint32_t CFARepeatPatternCols = 0;
  uint8_t CFAPattern[8][8];  // [row][column]
  ZorviDngFingerPrint ImageUniqueID;
  uint32_t GPSVersionID = 0;
  std::string GPSLatitudeRef;
  ZorviDngUrational GPSLatitude[3];
  std::string GPSLongitudeRef;
  ZorviDngUrational GPSLongitude[3];
  uint32_t GPSAltitudeRef = kExifUnknown;
  ZorviDngUrational GPSAltitude;
  ZorviDngUrational GPSTimeStamp[3];
  std::string GPSSatellites;
  std::string GPSStatus;
  std::string GPSMeasureMode;
  ZorviDngUrational GPSDOP;
  std::string GPSSpeedRef;
  ZorviDngUrational GPSSpeed;
  std::string GPSTrackRef;
  ZorviDngUrational GPSTrack;
  std::string GPSImgDirectionRef;
  ZorviDngUrational GPSImgDirection;
  std::string GPSMapDatum;
  std::string GPSDestLatitudeRef;
  ZorviDngUrational GPSDestLatitude[3];
  std::string GPSDestLongitudeRef;
  ZorviDngUrational GPSDestLongitude[3];
  std::string GPSDestBearingRef;
  ZorviDngUrational GPSDestBearing;
  std::string GPSDestDistanceRef;
  ZorviDngUrational GPSDestDistance;
  std::string GPSProcessingMethod;
  std::string GPSAreaInformation;
  std::string GPSDateStamp;
  uint32_t GPSDifferential = kExifUnknown;
  ZorviDngUrational GPSHPositioningError;
  std::string InteroperabilityIndex;
  uint32_t InteroperabilityVersion = 0;
  std::string RelatedImageFileFormat;
  uint32_t RelatedImageWidth = 0;
  uint32_t RelatedImageLength = 0;
  std::string CameraSerialNumber;
  ZorviDngUrational LensInfo[4];  // focal lengths min, max; f-numbers at each
  std::string LensID;
  std::string LensMake;
  std::string LensName;
  std::string LensSerialNumber;
  bool LensNameWasReadFromExif = false;
  ZorviDngUrational ApproxFocusDistance;
  ZorviDngUrational FlashCompensation;
  std::string OwnerName;
  std::string Firmware;
  std::string Title;
  ZorviDngSrational LensDistortInfo[4];

 private:
  // Dates of tags 306, 36867 and 36868: false, nothing changed, when the
  // date text cannot be read.
  bool parseDate(ZorviDngStream& stream, uint32_t parentCode, uint32_t tagCode, uint32_t tagType,
                 uint32_t tagCount, ZorviDngDateTimeInfo& info, ZorviDngDateTimeStorageInfo& storage);
  // SubjectArea and SubjectLocation: 2 to 4 values.
  bool parseSubjectArea(ZorviDngStream& stream, uint32_t parentCode, uint32_t tagCode,
                        uint32_t tagType, uint32_t tagCount);
  // LensInfo and LensSpecification: 4 rationals; positive denominators with
  // values of 0 become 0/0.
  bool parseLensInfo(ZorviDngStream& stream, uint32_t parentCode, uint32_t tagCode,
                     uint32_t tagType, uint32_t tagCount);
  bool parseCFAPattern(ZorviDngStream& stream, uint32_t tagCount);
  bool parseImageUniqueID(ZorviDngStream& stream, uint32_t parentCode, uint32_t tagCode,
                          uint32_t tagType, uint32_t tagCount);
};

}  // namespace zv::dng

#endif  // ZORVI_DNG_DNG_EXIF_H_
