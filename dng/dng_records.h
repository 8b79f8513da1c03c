// Plain records of a DNG's metadata and Exif values for callers outside the
// decoder: no pointers to decoder objects and no string objects, numbers as
// 32-bit words and everything else as zero-terminated text in fixed slots.
#ifndef ZORVI_DNG_DNG_RECORDS_H_
#define ZORVI_DNG_DNG_RECORDS_H_

#include <cstdint>

#include "dng/dng_date_time.h"
#include "dng/dng_tag_types.h"

namespace zv::dng {

class ZorviDngStream;

// A slot holds at most 255 characters plus the terminating zero. The value fixes the size and
// field offsets of the records below, so code built with a different value would read them
// wrongly.
constexpr uint32_t kCPTextBytes = 256;

// The two pointer members own heap memory. Assigning one record to another copies the addresses
// and not the blocks, so exactly one of the copies may free them.
struct CPZorviDngMetadata {
  uint32_t HasBaseOrientation;
  uint32_t BaseOrientation;
  uint32_t IsMakerNoteSafe;
  // The size and the five crop fields after it are signed and are not covered by
  // convertMetadataClass2Struct, so whoever fills the record has to supply them separately.
  int32_t ImageWidth;
  int32_t ImageHeight;
  int32_t CropOriginX;
  int32_t CropOriginY;
  int32_t CropWidth;
  int32_t CropHeight;
  // Heap copies (ZORVIKIVO_OsMalloc, released with free()); null when the
  // size is 0.
  uint8_t* MakerNote;
  uint32_t MakerNoteSize;
  uint8_t* IPTCBlock;
  uint32_t IPTCBlockSize;
  // A file position rather than a length, hence 64 bits wide, unlike the 32-bit block sizes. It
  // needs stricter alignment than the size before it, so the compiler may insert padding here.
  uint64_t IPTCOffset;
  // Raw bytes, not text: a zero byte can occur anywhere and there is no terminator, so compare
  // with memcmp over 16 bytes and never with string functions.
  uint8_t EmbeddedXMPDigest[16];
  uint32_t XMPinSidecar;
  uint32_t XMPisNewer;
  char SourceMIME[kCPTextBytes];
};

// Without pointers the record can be copied byte for byte and needs no cleanup. It is large: the
// 90 text slots alone take 90 * 256 = 23040 bytes, which matters for threads with small stacks.
struct CPZorviDngExif {
  char ImageDescription[kCPTextBytes];
  char Make[kCPTextBytes];
  char Model[kCPTextBytes];
  char Software[kCPTextBytes];
  char Artist[kCPTextBytes];
  char Copyright[kCPTextBytes];
  char Copyright2[kCPTextBytes];
  char UserComment[kCPTextBytes];
  char DateTime[kCPTextBytes];
  char DateTimeStorageInfo[kCPTextBytes];
  char DateTimeOriginal[kCPTextBytes];
  char DateTimeOriginalStorageInfo[kCPTextBytes];
  char DateTimeDigitized[kCPTextBytes];
  char DateTimeDigitizedStorageInfo[kCPTextBytes];
  uint32_t TIFF_EP_StandardID;
  uint32_t ExifVersion;
  uint32_t FlashPixVersion;
  // Fractional quantities, from here on, sit in text slots rather than floating-point fields, so a
  // caller that wants to calculate with them has to parse the text first.
  char ExposureTime[kCPTextBytes];
  char FNumber[kCPTextBytes];
  char ShutterSpeedValue[kCPTextBytes];
  char ApertureValue[kCPTextBytes];
  char BrightnessValue[kCPTextBytes];
  char ExposureBiasValue[kCPTextBytes];
  char MaxApertureValue[kCPTextBytes];
  char FocalLength[kCPTextBytes];
  char DigitalZoomRatio[kCPTextBytes];
  char ExposureIndex[kCPTextBytes];
  char SubjectDistance[kCPTextBytes];
  char Gamma[kCPTextBytes];
  char BatteryLevelR[kCPTextBytes];
  char BatteryLevelA[kCPTextBytes];
  uint32_t ExposureProgram;
  uint32_t MeteringMode;
  uint32_t LightSource;
  uint32_t Flash;
  uint32_t FlashMask;
  uint32_t SensingMethod;
  uint32_t ColorSpace;
  uint32_t FileSource;
  uint32_t SceneType;
  uint32_t CustomRendered;
  uint32_t ExposureMode;
  uint32_t WhiteBalance;
  uint32_t SceneCaptureType;
  uint32_t GainControl;
  uint32_t Contrast;
  uint32_t Saturation;
  uint32_t Sharpness;
  uint32_t SubjectDistanceRange;
  uint32_t SelfTimerMode;
  uint32_t ImageNumber;
  uint32_t FocalLengthIn35mmFilm;
  uint32_t ISOSpeedRatings0;
  uint32_t ISOSpeedRatings1;
  uint32_t ISOSpeedRatings2;
  uint32_t SensitivityType;
  uint32_t StandardOutputSensitivity;
  uint32_t RecommendedExposureIndex;
  uint32_t ISOSpeed;
  uint32_t ISOSpeedLatitudeyyy;
  uint32_t ISOSpeedLatitudezzz;
  // Exif gives the subject area as two, three or four numbers (a point, a circle or a rectangle).
  // The count tells which of the four fields below carry a value.
  uint32_t SubjectAreaCount;
  uint32_t SubjectArea0;
  uint32_t SubjectArea1;
  uint32_t SubjectArea2;
  uint32_t SubjectArea3;
  uint32_t ComponentsConfiguration;
  char CompresssedBitsPerPixel[kCPTextBytes];
  uint32_t PixelXDimension;
  uint32_t PixelYDimension;
  char FocalPlaneXResolution[kCPTextBytes];
  char FocalPlaneYResolution[kCPTextBytes];
  uint32_t FocalPlaneResolutionUnit;
  uint32_t CFARepeatPatternRows;
  uint32_t CFARepeatPatternCols;
  // Room for 64 cells, enough for an 8 by 8 repeat. The rows and columns above tell how many cells
  // have meaning, for instance four for a 2 by 2 pattern.
  uint8_t CFAPattern[64];
  uint8_t ImageUniqueID[16];
  uint32_t GPSVersionID;
  char GPSLatitudeRef[kCPTextBytes];
  // Exif splits a coordinate into degrees, minutes and seconds, one slot for each. The hemisphere
  // is in the Ref slot before them, so the numbers alone don't give the sign.
  char GPSLatitude0[kCPTextBytes];
  char GPSLatitude1[kCPTextBytes];
  char GPSLatitude2[kCPTextBytes];
  char GPSLongitudeRef[kCPTextBytes];
  char GPSLongitude0[kCPTextBytes];
  char GPSLongitude1[kCPTextBytes];
  char GPSLongitude2[kCPTextBytes];
  uint32_t GPSAltitudeRef;
  char GPSAltitude[kCPTextBytes];
  // Hour, minute and second in UTC, as Exif defines them; the matching date is in GPSDateStamp.
  char GPSTimeStamp0[kCPTextBytes];
  char GPSTimeStamp1[kCPTextBytes];
  char GPSTimeStamp2[kCPTextBytes];
  char GPSSatellites[kCPTextBytes];
  char GPSStatus[kCPTextBytes];
  char GPSMeasureMode[kCPTextBytes];
  char GPSDOP[kCPTextBytes];
  char GPSSpeedRef[kCPTextBytes];
  char GPSSpeed[kCPTextBytes];
  char GPSTrackRef[kCPTextBytes];
  char GPSTrack[kCPTextBytes];
  char GPSImgDirectionRef[kCPTextBytes];
  char GPSImgDirection[kCPTextBytes];
  char GPSMapDatum[kCPTextBytes];
  char GPSDestLatitudeRef[kCPTextBytes];
  char GPSDestLatitude0[kCPTextBytes];
  char GPSDestLatitude1[kCPTextBytes];
  char GPSDestLatitude2[kCPTextBytes];
  char GPSDestLongitudeRef[kCPTextBytes];
  char GPSDestLongitude0[kCPTextBytes];
  char GPSDestLongitude1[kCPTextBytes];
  char GPSDestLongitude2[kCPTextBytes];
  char GPSDestBearingRef[kCPTextBytes];
  char GPSDestBearing[kCPTextBytes];
  char GPSDestDistanceRef[kCPTextBytes];
  char GPSDestDistance[kCPTextBytes];
  char GPSProcessingMethod[kCPTextBytes];
  char GPSAreaInformation[kCPTextBytes];
  char GPSDateStamp[kCPTextBytes];
  uint32_t GPSDifferential;
  char GPSHPositioningError[kCPTextBytes];
  char InteroperabilityIndex[kCPTextBytes];
  uint32_t InteroperabilityVersion;
  char RelatedImageFileFormat[kCPTextBytes];
  uint32_t RelatedImageWidth;
  uint32_t RelatedImageLength;
  char CameraSerialNumber[kCPTextBytes];
  char LensInfo0[kCPTextBytes];
  char LensInfo1[kCPTextBytes];
  char LensInfo2[kCPTextBytes];
  char LensInfo3[kCPTextBytes];
  char LensID[kCPTextBytes];
  char LensMake[kCPTextBytes];
  char LensName[kCPTextBytes];
  char LensSerialNumber[kCPTextBytes];
  uint32_t LensNameWasReadFromExif;
  char ApproxFocusDistance[kCPTextBytes];
  char FlashCompensation[kCPTextBytes];
  char OwnerName[kCPTextBytes];
  char Firmware[kCPTextBytes];
  char Title[kCPTextBytes];
  char LensDistortInfo0[kCPTextBytes];
  char LensDistortInfo1[kCPTextBytes];
  char LensDistortInfo2[kCPTextBytes];
  char LensDistortInfo3[kCPTextBytes];
};

struct CPZorviDngDateTimeInfo {
  uint32_t dateOnly;
  uint32_t year, month, day, hour, minute, second;
  // Kept as text because leading zeros count: "05" and "5" are different fractions of a second.
  char subseconds[kCPTextBytes];
  int32_t timeZone;
};

struct CPZorviDngDateTimeStorageInfo {
  uint64_t offset;
  uint32_t format;
};

// The pair is kept unreduced to a quotient, so a caller must test the denominator for zero before
// dividing.
struct CPZorviDngUrational {
  uint32_t numerator, denominator;
};

struct CPZorviDngSrational {
  int32_t numerator, denominator;
};

// Wrapping the array in a struct lets the 16 bytes be assigned and returned by value, which a bare
// array doesn't allow.
struct CPZorviDngFingerPrint {
  uint8_t data[16];
};

// Declarations are enough here because the functions below take both classes by pointer, which
// spares includers their full definitions.
class ZorviDngExif;
class ZorviDngMetadata;

// Record and text forms of the value types; the text forms write at most
// kCPTextBytes bytes, zero-terminated, into dst.
void convertDateTimeInfoClass2Struct(CPZorviDngDateTimeInfo* dst, const ZorviDngDateTimeInfo& src);
// The text forms take no size argument, so dst must have room for kCPTextBytes bytes even when the
// expected text is short.
void convertDateTimeInfoClass2Char(char* dst, const ZorviDngDateTimeInfo& src);
void convertDateTimeStroageInfoClass2Struct(CPZorviDngDateTimeStorageInfo* dst, const ZorviDngDateTimeStorageInfo& src);
void convertDateTimeStroageInfoClass2Char(char* dst, const ZorviDngDateTimeStorageInfo& src);
void convertUrationalClass2Struct(CPZorviDngUrational* dst, const ZorviDngUrational& src);
void convertUrationalClass2Char(char* dst, const ZorviDngUrational& src);
void convertSrationalClass2Struct(CPZorviDngSrational* dst, const ZorviDngSrational& src);
void convertSrationalClass2Char(char* dst, const ZorviDngSrational& src);
void convertFingerPrintClass2Struct(CPZorviDngFingerPrint* dst, const ZorviDngFingerPrint& src);
void convertFingerPrintClass2Char(char* dst, const ZorviDngFingerPrint& src);
// Every field but the six size and crop fields; the heap copies are new.
void convertMetadataClass2Struct(CPZorviDngMetadata* dst, const ZorviDngMetadata* src);
// The destination record has no pointers, so nothing has to be freed after this conversion, unlike
// after convertMetadataClass2Struct.
void convertExifClass2Struct(CPZorviDngExif* dst, const ZorviDngExif* src);

// Up to count bytes of an XMP packet at the stream's position to standard
// output, "XMP: " before each line, stopping at a zero byte.
void printXMP(ZorviDngStream& stream, unsigned count);

}  // namespace zv::dng

#endif  // ZORVI_DNG_DNG_RECORDS_H_
