/*
 * Flattens parsed DNG metadata into the plain CP structs and drives the decoder passes that
 * produce it. Small converters handle dates, rationals and fingerprints, in a struct form that
 * keeps the numbers and a char form that mostly prints text; the Exif converter is built on the
 * char forms. The decoder operations at the end first parse the decoder's own stream, run as many
 * later passes as they need, and only then write to the caller's structs. Metadata conversion is
 * the one step that allocates: it hands two heap blocks to the destination struct.
 */
#include "dng/dng_records.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "dng/dng_decoder.h"
#include "dng/dng_exif.h"
#include "dng/dng_metadata.h"
#include "dng/dng_safe_math.h"
#include "dng/dng_stream.h"
#include "frame/os_wrappers.h"

namespace zv::dng {

// Keeps the fields as numbers, including the dateOnly flag and the subseconds, both of which the
// text form below leaves out. The time zone is copied in the source's unit, which the text form
// treats as minutes.
void convertDateTimeInfoClass2Struct(CPZorviDngDateTimeInfo* dst, const ZorviDngDateTimeInfo& src) {
  dst->dateOnly = src.dateOnly ? 1 : 0;
  dst->year = src.dateTime.year;
  dst->month = src.dateTime.month;
  dst->day = src.dateTime.day;
  dst->hour = src.dateTime.hour;
  dst->minute = src.dateTime.minute;
  dst->second = src.dateTime.second;
  convertString2Char(dst->subseconds, kCPTextBytes, &src.subseconds);
  dst->timeZone = src.timeZone;
}

// Prints date, time and zone offset as one string, cut to kCPTextBytes with its terminator, so dst
// must have that much room. The hour of the offset carries a forced sign and is not zero-padded: a
// timeZone of 330 ends the text with "+5:30".
void convertDateTimeInfoClass2Char(char* dst, const ZorviDngDateTimeInfo& src) {
  const ZorviDngDateTime& d = src.dateTime;
  const int32_t tz = src.timeZone;
  // In C++ the remainder takes the sign of the dividend, so it is negated for zones below zero to
  // keep a second minus sign out of the minutes. For -330, tz / 60 is -5 and tz % 60 is -30, which
  // prints as "-5:30".
  const int32_t minutes = tz < 0 ? -(tz % 60) : tz % 60;
  std::snprintf(dst, kCPTextBytes, "%04u-%02u-%02uT%02u:%02u:%02u%+d:%02d", d.year, d.month, d.day, d.hour, d.minute,
                d.second, tz / 60, minutes);
}

void convertDateTimeStroageInfoClass2Struct(CPZorviDngDateTimeStorageInfo* dst, const ZorviDngDateTimeStorageInfo& src) {
  dst->offset = src.offset;
  dst->format = static_cast<uint32_t>(src.format);
}

// The text puts the format code first and the offset second, the reverse of the struct form's
// assignments. The casts match the arguments to %d and %llu whatever the declared types are.
void convertDateTimeStroageInfoClass2Char(char* dst, const ZorviDngDateTimeStorageInfo& src) {
  std::snprintf(dst, kCPTextBytes, "%d,%llu", static_cast<int>(src.format), static_cast<unsigned long long>(src.offset));
}

// Numerator and denominator are copied as stored; no division takes place, so a zero denominator
// is harmless here and reaches the reader of the struct unchanged.
void convertUrationalClass2Struct(CPZorviDngUrational* dst, const ZorviDngUrational& src) {
  dst->numerator = src.n;
  dst->denominator = src.d;
}

// The fraction is printed without being reduced or evaluated: 10 over 2000 gives "10/2000", and 0
// over 0 gives "0/0". Code that parses this text has to deal with a zero denominator itself.
void convertUrationalClass2Char(char* dst, const ZorviDngUrational& src) {
  std::snprintf(dst, kCPTextBytes, "%u/%u", src.n, src.d);
}

void convertSrationalClass2Struct(CPZorviDngSrational* dst, const ZorviDngSrational& src) {
  dst->numerator = src.n;
  dst->denominator = src.d;
}

// Signed counterpart of the unsigned text form; a negative part keeps its minus sign, as in
// "-1/3".
void convertSrationalClass2Char(char* dst, const ZorviDngSrational& src) {
  std::snprintf(dst, kCPTextBytes, "%d/%d", src.n, src.d);
}

void convertFingerPrintClass2Struct(CPZorviDngFingerPrint* dst, const ZorviDngFingerPrint& src) {
  std::memcpy(dst->data, src.data, 16);
}

// Unlike the other char forms this writes 16 raw bytes, not text: no hex digits and no terminator.
// The destination needs 16 bytes and must not be treated as a C string.
void convertFingerPrintClass2Char(char* dst, const ZorviDngFingerPrint& src) { std::memcpy(dst, src.data, 16); }

namespace {

// Returns a block the caller owns, or null when there is nothing to copy. Null therefore means
// "empty" and never "out of memory", which is reported by std::bad_alloc instead.
uint8_t* heap_copy(const uint8_t* src, uint32_t size) {
  if (size == 0 || src == nullptr) return nullptr;
  // Blocks from this allocator are released with ZORVIKIVO_OsFree, as the rollback in the metadata
  // conversion does; whoever ends up owning the struct has to do the same.
  auto* p = static_cast<uint8_t*>(ZORVIKIVO_OsMalloc(size));
  if (p == nullptr) throw std::bad_alloc();
  std::memcpy(p, src, size);
  return p;
}

}  // namespace

// Fills the metadata fields of r but not its image size or crop, which fill_size sets. On return r
// owns the MakerNote and IPTCBlock copies, and pointers it held before are overwritten without
// being freed. May throw std::bad_alloc.
void convertMetadataClass2Struct(CPZorviDngMetadata* r, const ZorviDngMetadata* m) {
  r->HasBaseOrientation = m->HasBaseOrientation ? 1 : 0;
  r->BaseOrientation = m->BaseOrientation.code;
  r->IsMakerNoteSafe = m->IsMakerNoteSafe ? 1 : 0;
  // Sizes bounded by the blocks actually held.
  const uint32_t makerNoteSize =
      m->MakerNote.data() != nullptr && m->MakerNoteSize <= m->MakerNote.size() ? m->MakerNoteSize : 0;
  // A declared size larger than the block held counts as zero and is not clamped: a size of 500
  // with 400 bytes held yields no block at all, not a truncated one.
  const uint32_t iptcSize =
      m->IPTCBlock.data() != nullptr && m->IPTCBlockSize <= m->IPTCBlock.size() ? m->IPTCBlockSize : 0;
  r->MakerNote = heap_copy(m->MakerNote.data(), makerNoteSize);
  // The size follows the pointer, so a null block always goes with size 0 and readers can test
  // either one.
  r->MakerNoteSize = r->MakerNote != nullptr ? makerNoteSize : 0;
  // The second allocation can fail after the first has succeeded. The handler frees the MakerNote
  // copy and clears its pointer and size before rethrowing, so the failed call neither leaks that
  // block nor leaves r pointing at freed memory.
  try {
    r->IPTCBlock = heap_copy(m->IPTCBlock.data(), iptcSize);
  } catch (...) {
    ZORVIKIVO_OsFree(r->MakerNote);
    r->MakerNote = nullptr;
    r->MakerNoteSize = 0;
    throw;
  }
  r->IPTCBlockSize = r->IPTCBlock != nullptr ? iptcSize : 0;
  r->IPTCOffset = m->IPTCOffset;
  // The digest is copied as 16 raw bytes, not as printable text.
  std::memcpy(r->EmbeddedXMPDigest, m->EmbeddedXMPDigest.data, 16);
  r->XMPinSidecar = m->XMPinSidecar ? 1 : 0;
  r->XMPisNewer = m->XMPisNewer ? 1 : 0;
  convertString2Char(r->SourceMIME, kCPTextBytes, &m->SourceMIME);
}

// Copies the Exif set field by field without allocating. Strings, dates and rationals become text
// in buffers that must hold kCPTextBytes each, plain integers are assigned directly, and small
// arrays are spread over numbered fields. A field added to the struct needs its own line here,
// since nothing is copied wholesale.
void convertExifClass2Struct(CPZorviDngExif* r, const ZorviDngExif* e) {
  convertString2Char(r->ImageDescription, kCPTextBytes, &e->ImageDescription);
  convertString2Char(r->Make, kCPTextBytes, &e->Make);
  convertString2Char(r->Model, kCPTextBytes, &e->Model);
  convertString2Char(r->Software, kCPTextBytes, &e->Software);
  convertString2Char(r->Artist, kCPTextBytes, &e->Artist);
  convertString2Char(r->Copyright, kCPTextBytes, &e->Copyright);
  convertString2Char(r->Copyright2, kCPTextBytes, &e->Copyright2);
  convertString2Char(r->UserComment, kCPTextBytes, &e->UserComment);
  // Dates use the char form, so their subseconds and dateOnly flag do not reach this struct. The
  // matching storage info follows as "format,offset" text.
  convertDateTimeInfoClass2Char(r->DateTime, e->DateTime);
  convertDateTimeStroageInfoClass2Char(r->DateTimeStorageInfo, e->DateTimeStorageInfo);
  convertDateTimeInfoClass2Char(r->DateTimeOriginal, e->DateTimeOriginal);
  convertDateTimeStroageInfoClass2Char(r->DateTimeOriginalStorageInfo, e->DateTimeOriginalStorageInfo);
  convertDateTimeInfoClass2Char(r->DateTimeDigitized, e->DateTimeDigitized);
  convertDateTimeStroageInfoClass2Char(r->DateTimeDigitizedStorageInfo, e->DateTimeDigitizedStorageInfo);
  r->TIFF_EP_StandardID = e->TIFF_EP_StandardID;
  r->ExifVersion = e->ExifVersion;
  r->FlashPixVersion = e->FlashPixVersion;
  // Rationals stay exact as fraction text; an exposure of 1 over 200 arrives as "1/200" and not as
  // a rounded decimal.
  convertUrationalClass2Char(r->ExposureTime, e->ExposureTime);
  convertUrationalClass2Char(r->FNumber, e->FNumber);
  convertSrationalClass2Char(r->ShutterSpeedValue, e->ShutterSpeedValue);
  convertUrationalClass2Char(r->ApertureValue, e->ApertureValue);
  convertSrationalClass2Char(r->BrightnessValue, e->BrightnessValue);
  convertSrationalClass2Char(r->ExposureBiasValue, e->ExposureBiasValue);
  convertUrationalClass2Char(r->MaxApertureValue, e->MaxApertureValue);
  convertUrationalClass2Char(r->FocalLength, e->FocalLength);
  convertUrationalClass2Char(r->DigitalZoomRatio, e->DigitalZoomRatio);
  convertUrationalClass2Char(r->ExposureIndex, e->ExposureIndex);
  convertUrationalClass2Char(r->SubjectDistance, e->SubjectDistance);
  convertUrationalClass2Char(r->Gamma, e->Gamma);
  convertUrationalClass2Char(r->BatteryLevelR, e->BatteryLevelR);
  convertString2Char(r->BatteryLevelA, kCPTextBytes, &e->BatteryLevelA);
  r->ExposureProgram = e->ExposureProgram;
  r->MeteringMode = e->MeteringMode;
  r->LightSource = e->LightSource;
  r->Flash = e->Flash;
  r->FlashMask = e->FlashMask;
  r->SensingMethod = e->SensingMethod;
  r->ColorSpace = e->ColorSpace;
  r->FileSource = e->FileSource;
  r->SceneType = e->SceneType;
  r->CustomRendered = e->CustomRendered;
  r->ExposureMode = e->ExposureMode;
  r->WhiteBalance = e->WhiteBalance;
  r->SceneCaptureType = e->SceneCaptureType;
  r->GainControl = e->GainControl;
  r->Contrast = e->Contrast;
  r->Saturation = e->Saturation;
  r->Sharpness = e->Sharpness;
  r->SubjectDistanceRange = e->SubjectDistanceRange;
  r->SelfTimerMode = e->SelfTimerMode;
  r->ImageNumber = e->ImageNumber;
  r->FocalLengthIn35mmFilm = e->FocalLengthIn35mmFilm;
  r->ISOSpeedRatings0 = e->ISOSpeedRatings[0];
  r->ISOSpeedRatings1 = e->ISOSpeedRatings[1];
  r->ISOSpeedRatings2 = e->ISOSpeedRatings[2];
  r->SensitivityType = e->SensitivityType;
  r->StandardOutputSensitivity = e->StandardOutputSensitivity;
  r->RecommendedExposureIndex = e->RecommendedExposureIndex;
  r->ISOSpeed = e->ISOSpeed;
  r->ISOSpeedLatitudeyyy = e->ISOSpeedLatitudeyyy;
  r->ISOSpeedLatitudezzz = e->ISOSpeedLatitudezzz;
  r->SubjectAreaCount = e->SubjectAreaCount;
  r->SubjectArea0 = e->SubjectArea[0];
  r->SubjectArea1 = e->SubjectArea[1];
  r->SubjectArea2 = e->SubjectArea[2];
  r->SubjectArea3 = e->SubjectArea[3];
  r->ComponentsConfiguration = e->ComponentsConfiguration;
  convertUrationalClass2Char(r->CompresssedBitsPerPixel, e->CompresssedBitsPerPixel);
  r->PixelXDimension = e->PixelXDimension;
  r->PixelYDimension = e->PixelYDimension;
  convertUrationalClass2Char(r->FocalPlaneXResolution, e->FocalPlaneXResolution);
  convertUrationalClass2Char(r->FocalPlaneYResolution, e->FocalPlaneYResolution);
  r->FocalPlaneResolutionUnit = e->FocalPlaneResolutionUnit;
  r->CFARepeatPatternRows = e->CFARepeatPatternRows;
  r->CFARepeatPatternCols = e->CFARepeatPatternCols;
  // The whole 64-byte pattern table is copied whatever the repeat rows and columns say, so readers
  // need those two counts to know which part of it applies.
  std::memcpy(r->CFAPattern, e->CFAPattern, 64);
  std::memcpy(r->ImageUniqueID, e->ImageUniqueID.data, 16);
  r->GPSVersionID = e->GPSVersionID;
  convertString2Char(r->GPSLatitudeRef, kCPTextBytes, &e->GPSLatitudeRef);
  // The three parts of the coordinate stay separate fractions; they are not merged into one
  // decimal value, and the hemisphere is found only in the reference string.
  convertUrationalClass2Char(r->GPSLatitude0, e->GPSLatitude[0]);
  convertUrationalClass2Char(r->GPSLatitude1, e->GPSLatitude[1]);
  convertUrationalClass2Char(r->GPSLatitude2, e->GPSLatitude[2]);
  convertString2Char(r->GPSLongitudeRef, kCPTextBytes, &e->GPSLongitudeRef);
  convertUrationalClass2Char(r->GPSLongitude0, e->GPSLongitude[0]);
  convertUrationalClass2Char(r->GPSLongitude1, e->GPSLongitude[1]);
  convertUrationalClass2Char(r->GPSLongitude2, e->GPSLongitude[2]);
  r->GPSAltitudeRef = e->GPSAltitudeRef;
  convertUrationalClass2Char(r->GPSAltitude, e->GPSAltitude);
  convertUrationalClass2Char(r->GPSTimeStamp0, e->GPSTimeStamp[0]);
  convertUrationalClass2Char(r->GPSTimeStamp1, e->GPSTimeStamp[1]);
  convertUrationalClass2Char(r->GPSTimeStamp2, e->GPSTimeStamp[2]);
  convertString2Char(r->GPSSatellites, kCPTextBytes, &e->GPSSatellites);
  convertString2Char(r->GPSStatus, kCPTextBytes, &e->GPSStatus);
  convertString2Char(r->GPSMeasureMode, kCPTextBytes, &e->GPSMeasureMode);
  convertUrationalClass2Char(r->GPSDOP, e->GPSDOP);
  convertString2Char(r->GPSSpeedRef, kCPTextBytes, &e->GPSSpeedRef);
  convertUrationalClass2Char(r->GPSSpeed, e->GPSSpeed);
  convertString2Char(r->GPSTrackRef, kCPTextBytes, &e->GPSTrackRef);
  convertUrationalClass2Char(r->GPSTrack, e->GPSTrack);
  convertString2Char(r->GPSImgDirectionRef, kCPTextBytes, &e->GPSImgDirectionRef);
  convertUrationalClass2Char(r->GPSImgDirection, e->GPSImgDirection);
  convertString2Char(r->GPSMapDatum, kCPTextBytes, &e->GPSMapDatum);
  convertString2Char(r->GPSDestLatitudeRef, kCPTextBytes, &e->GPSDestLatitudeRef);
  convertUrationalClass2Char(r->GPSDestLatitude0, e->GPSDestLatitude[0]);
  convertUrationalClass2Char(r->GPSDestLatitude1, e->GPSDestLatitude[1]);
  convertUrationalClass2Char(r->GPSDestLatitude2, e->GPSDestLatitude[2]);
  convertString2Char(r->GPSDestLongitudeRef, kCPTextBytes, &e->GPSDestLongitudeRef);
  convertUrationalClass2Char(r->GPSDestLongitude0, e->GPSDestLongitude[0]);
  convertUrationalClass2Char(r->GPSDestLongitude1, e->GPSDestLongitude[1]);
  convertUrationalClass2Char(r->GPSDestLongitude2, e->GPSDestLongitude[2]);
  convertString2Char(r->GPSDestBearingRef, kCPTextBytes, &e->GPSDestBearingRef);
  convertUrationalClass2Char(r->GPSDestBearing, e->GPSDestBearing);
  convertString2Char(r->GPSDestDistanceRef, kCPTextBytes, &e->GPSDestDistanceRef);
  convertUrationalClass2Char(r->GPSDestDistance, e->GPSDestDistance);
  convertString2Char(r->GPSProcessingMethod, kCPTextBytes, &e->GPSProcessingMethod);
  convertString2Char(r->GPSAreaInformation, kCPTextBytes, &e->GPSAreaInformation);
  convertString2Char(r->GPSDateStamp, kCPTextBytes, &e->GPSDateStamp);
  r->GPSDifferential = e->GPSDifferential;
  convertUrationalClass2Char(r->GPSHPositioningError, e->GPSHPositioningError);
  convertString2Char(r->InteroperabilityIndex, kCPTextBytes, &e->InteroperabilityIndex);
  r->InteroperabilityVersion = e->InteroperabilityVersion;
  convertString2Char(r->RelatedImageFileFormat, kCPTextBytes, &e->RelatedImageFileFormat);
  r->RelatedImageWidth = e->RelatedImageWidth;
  r->RelatedImageLength = e->RelatedImageLength;
  convertString2Char(r->CameraSerialNumber, kCPTextBytes, &e->CameraSerialNumber);
  convertUrationalClass2Char(r->LensInfo0, e->LensInfo[0]);
  convertUrationalClass2Char(r->LensInfo1, e->LensInfo[1]);
  convertUrationalClass2Char(r->LensInfo2, e->LensInfo[2]);
  convertUrationalClass2Char(r->LensInfo3, e->LensInfo[3]);
  convertString2Char(r->LensID, kCPTextBytes, &e->LensID);
  convertString2Char(r->LensMake, kCPTextBytes, &e->LensMake);
  convertString2Char(r->LensName, kCPTextBytes, &e->LensName);
  convertString2Char(r->LensSerialNumber, kCPTextBytes, &e->LensSerialNumber);
  r->LensNameWasReadFromExif = e->LensNameWasReadFromExif ? 1u : 0u;
  convertUrationalClass2Char(r->ApproxFocusDistance, e->ApproxFocusDistance);
  convertUrationalClass2Char(r->FlashCompensation, e->FlashCompensation);
  convertString2Char(r->OwnerName, kCPTextBytes, &e->OwnerName);
  convertString2Char(r->Firmware, kCPTextBytes, &e->Firmware);
  convertString2Char(r->Title, kCPTextBytes, &e->Title);
  convertSrationalClass2Char(r->LensDistortInfo0, e->LensDistortInfo[0]);
  convertSrationalClass2Char(r->LensDistortInfo1, e->LensDistortInfo[1]);
  convertSrationalClass2Char(r->LensDistortInfo2, e->LensDistortInfo[2]);
  convertSrationalClass2Char(r->LensDistortInfo3, e->LensDistortInfo[3]);
}

// Dumps up to count bytes from the stream's current position to stdout, with "XMP: " before each
// output line. The prefix is written lazily, when a byte arrives for a line not yet open, so input
// that ends in a line break leaves no dangling prefix.
void printXMP(ZorviDngStream& stream, unsigned count) {
  unsigned column = 0;
  bool lineOpen = false;
  for (unsigned i = 0; i < count; ++i) {
    const uint8_t c = stream.get_ZMUINT8();
    // A zero byte ends the dump early. It has been consumed by then, and the rest of the count
    // stays unread, so the stream position afterwards depends on the data.
    if (c == 0) break;
    if (!lineOpen) {
      std::fputs("XMP: ", stdout);
      lineOpen = true;
      column = 0;
    }
    // The break closes the current line. When no line was open the prefix has just been written,
    // so an empty input line appears as a bare "XMP: ".
    if (c == '\r' || c == '\n') {
      std::fputc('\n', stdout);
      lineOpen = false;
      continue;
    }
    // Long lines are wrapped before the next character, not in the middle of an escape. An escape
    // that starts at column 127 ends at 131, so a line can run slightly past 128.
    if (column >= 128) {
      std::fputs("\nXMP: ", stdout);
      column = 0;
    }
    if (c >= 32 && c <= 126) {
      std::fputc(c, stdout);
      ++column;
    } else {
      // Bytes outside printable ASCII become a backslash and three octal digits, four columns in
      // all; a tab prints as \011. A literal backslash is printable and passes unescaped, so the
      // dump cannot be reversed reliably.
      std::fprintf(stdout, "\\%03o", c);
      column += 4;
    }
  }
  if (lineOpen) std::fputc('\n', stdout);
}

// ---- Decoder operations ----

namespace {

// Picks the first IFD in list order whose newSubFileType is 0, skipping empty entries. The result
// points into the decoder's own list, so it must not be freed or kept beyond that list; null means
// there is no such IFD.
const ZorviDngIFD* first_full_resolution(const ZorviDngDecoder& d) {
  for (const auto& ifd : d.ifds) {
    if (ifd && ifd->newSubFileType == 0) return ifd.get();
  }
  return nullptr;
}

// Takes the size and default crop from one IFD. The crop values are read as reals and each is
// rounded on its own, so the rounded origin plus the rounded size need not equal the rounded far
// edge.
void fill_size(CPZorviDngMetadata* meta, const ZorviDngIFD& ifd) {
  meta->ImageWidth = saturate_i32(ifd.imageWidth);
  meta->ImageHeight = saturate_i32(ifd.imageLength);
  meta->CropOriginX = round_i32(ifd.defaultCropOriginH.getReal64());
  meta->CropOriginY = round_i32(ifd.defaultCropOriginV.getReal64());
  meta->CropWidth = round_i32(ifd.defaultCropSizeH.getReal64());
  meta->CropHeight = round_i32(ifd.defaultCropSizeV.getReal64());
}

}  // namespace

void ZorviDngDecoder::convertMetadataClass2Struct(CPZorviDngMetadata* dst, ZorviDngMetadata* src) {
  // The namespace qualifier is essential: the member function hides the free function of the same
  // name, so an unqualified call would find this member again and recurse without end.
  zv::dng::convertMetadataClass2Struct(dst, src);
}

void ZorviDngDecoder::convertExifClass2Struct(CPZorviDngExif* dst, ZorviDngExif* src) {
  zv::dng::convertExifClass2Struct(dst, src);
}

// Runs the full sequence of passes, then converts. Each false return comes before the first write
// to the caller's structs, so they are untouched in that case. On success meta owns the heap
// blocks made by the metadata conversion, whose std::bad_alloc is not caught here.
bool ZorviDngDecoder::parseMetadata(CPZorviDngMetadata* meta, CPZorviDngExif* exifOut, CPZorviDngExif* exif2) {
  if (!parse(stream.get())) return false;
  postParse();
  // Checked after postParse and before the negative passes, so those run only on a valid DNG with
  // the expected magic and a main index other than -1.
  if (!shared.isValidDNG() || magic != kTiffMagic || mainIndex == -1) return false;
  parse_negative();
  postParse_negative();
  // The reported size comes from this IFD search and not from mainIndex, which is only tested
  // above.
  const ZorviDngIFD* main = first_full_resolution(*this);
  if (main == nullptr) return false;
  fill_size(meta, *main);
  zv::dng::convertMetadataClass2Struct(meta, &metadata);
  if (metadata.Exif) {
    zv::dng::convertExifClass2Struct(exifOut, metadata.Exif.get());
  } else {
    zv::dng::convertExifClass2Struct(exif2, &exif);
  }
  // This is the last write to exif2, so it decides the final content: the original Exif when the
  // metadata holds one, otherwise the decoder's own exif.
  zv::dng::convertExifClass2Struct(exif2, metadata.OriginalExif ? metadata.OriginalExif.get() : &exif);
  return true;
}

// Shorter path that stops after parse: it fills only the size and crop fields of meta and the Make
// text of exif2. The other fields keep what the caller had in them, the unnamed Exif argument is
// ignored, and no heap blocks are created.
bool ZorviDngDecoder::parseMetadata_FAST(CPZorviDngMetadata* meta, CPZorviDngExif*, CPZorviDngExif* exif2) {
  if (!parse(stream.get())) return false;
  // postParse is not run on this path, so the index is set directly to the first entry.
  mainIndex = 0;
  if (!shared.isValidDNG() || magic != kTiffMagic) return false;
  const ZorviDngIFD* main = first_full_resolution(*this);
  if (main == nullptr) return false;
  fill_size(meta, *main);
  convertString2Char(exif2->Make, kCPTextBytes, &exif.Make);
  return true;
}

// Makes no check for a valid DNG or for a main image: once parse succeeds the result is true, and
// exifOut receives the decoder's exif after all the passes have run.
bool ZorviDngDecoder::parseExifInfo(CPZorviDngExif* exifOut) {
  if (!parse(stream.get())) return false;
  postParse();
  parse_negative();
  postParse_negative();
  zv::dng::convertExifClass2Struct(exifOut, &exif);
  return true;
}

// Reports where the XMP packet lies in terms of offset and length; the packet itself is not
// copied. The negative passes are not run, so exifOut reflects the state after postParse.
bool ZorviDngDecoder::parseXMPInfo(long long* xmpOffset, int* xmpLength, CPZorviDngExif* exifOut) {
  if (!parse(stream.get())) return false;
  postParse();
  *xmpLength = static_cast<int>(shared.xmpCount);
  *xmpOffset = static_cast<long long>(shared.xmpOffset);
  // Both outputs have been assigned by now, so without XMP the caller gets false with a length of
  // 0, while exifOut stays untouched. A failed parse, by contrast, leaves all three alone.
  if (shared.xmpCount == 0) return false;
  zv::dng::convertExifClass2Struct(exifOut, &exif);
  return true;
}

}  // namespace zv::dng
