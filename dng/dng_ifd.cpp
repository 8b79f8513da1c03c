/*
 * Collects the tags of one image directory and turns them into a layout for reading the pixels.
 * parseTag fills plain fields from the stream, or notes type, count and offset of bulky tables;
 * postParse then replaces unset values with defaults, and checkRawLayout throws on layouts it does
 * not accept. The tile queries derive counts, areas and byte sizes from the same fields, treating
 * strips as tiles as wide as the image. They rely on the defaults, so postParse has to run before
 * them.
 */
#include "dng/dng_ifd.h"

#include <cstring>

#include "dng/dng_errors.h"
#include "dng/dng_image.h"
#include "dng/dng_read_image.h"
#include "dng/dng_tag_readers.h"

namespace zv::dng {

namespace {

constexpr uint32_t kMaxBitsPerSample = 32;

uint32_t min_u32(uint32_t a, uint32_t b) { return a < b ? a : b; }

bool in_repeat_range(uint32_t n) { return n >= 1 && n <= kMaxRepeatPattern; }

// The first min(count, n) values into out (limited to `limit`), the rest read
// past.
void read_first_values(ZorviDngStream& s, uint32_t type, uint32_t count, uint32_t* out, uint32_t n,
                       uint32_t limit = UINT32_MAX) {
  // With count 5 and n 4, four values are stored and one is skipped, so the stream ends behind the
  // last value either way. kept cannot exceed count, so the subtraction does not wrap.
  const uint32_t kept = min_u32(count, n);
  for (uint32_t i = 0; i < kept; ++i) out[i] = min_u32(s.getTagValue_ZMUINT32(type), limit);
  skip_tag_values(s, type, count - kept);
}

ZorviDngRect read_rect(ZorviDngStream& s, uint32_t type) {
  // Separate statements fix the reading order top, left, bottom, right; as parenthesised
  // constructor arguments the reads could run in another order.
  ZorviDngRect r;
  r.t = s.getTagValue_ZMINT32(type);
  r.l = s.getTagValue_ZMINT32(type);
  r.b = s.getTagValue_ZMINT32(type);
  r.r = s.getTagValue_ZMINT32(type);
  return r;
}

// The bounds are 64-bit so that a uint32_t image side beyond 2^31 compares correctly instead of
// turning negative. Emptiness is not tested here; the callers check it themselves.
bool inside(const ZorviDngRect& r, int64_t height, int64_t width) {
  return r.t >= 0 && r.l >= 0 && r.b <= height && r.r <= width;
}

// Half-open edges: areas that merely touch, such as columns 0 to 8 and 8 to 100, do not overlap.
bool overlaps(const ZorviDngRect& a, const ZorviDngRect& b) { return !(a & b).isEmpty(); }

[[noreturn]] void layout_error(const char* what) { Throw_dng_error(kDngErrBadFormat, nullptr, what); }

}  // namespace

// 255 marks pattern cells for which no CFA colour has been read.
ZorviDngIFD::ZorviDngIFD() { std::memset(cfaPattern, 255, sizeof cfaPattern); }

// Takes values from the current stream position and reports whether the tag was consumed. False
// means an unknown code, or a type or count that a case refuses before it reads or stores
// anything. Some cases depend on fields set by earlier tags, which works when the directory is
// walked in ascending tag order, as TIFF requires.
bool ZorviDngIFD::parseTag(ZorviDngStream& s, uint32_t parentCode, uint32_t tagCode,
                           uint32_t tagType, uint32_t tagCount, uint64_t tagOffset) {
  // Type and count tests that the record does not enforce are left out: their
  // result is never used. So are the role predicates (main, raw or CFA IFD):
  // a full-resolution tag in a preview IFD is stored all the same.
  switch (tagCode) {
    case kTagNewSubFileType:
      usesNewSubFileType = true;
      newSubFileType = s.getTagValue_ZMUINT32(tagType);
      // Compares the whole value: 1 marks the primary preview, while 65537, with bit 16 also set,
      // does not.
      previewInfo.isPrimary = newSubFileType == 1;
      return true;
    case kTagImageWidth: imageWidth = s.getTagValue_ZMUINT32(tagType); return true;
    case kTagImageLength: imageLength = s.getTagValue_ZMUINT32(tagType); return true;
    case kTagBitsPerSample:
      read_first_values(s, tagType, tagCount, bitsPerSample, kMaxSamplesPerPixel, kMaxBitsPerSample);
      return true;
    case kTagCompression:
      compression = s.getTagValue_ZMUINT32(tagType);
      if (compression == 0) compression = kCompressionNone;
      return true;
    case kTagPhotometricInterpretation: photometricInterpretation = s.getTagValue_ZMUINT32(tagType); return true;
    case kTagFillOrder: fillOrder = s.getTagValue_ZMUINT32(tagType); return true;
    // Strip and tile offsets share the same fields; the flags preserve the difference, which
    // getTileArea needs for the last strip.
    case kTagStripOffsets:
    case kTagTileOffsets:
      (tagCode == kTagStripOffsets ? usesStrips : usesTiles) = true;
      tileOffsetsType = tagType;
      tileOffsetsCount = tagCount;
      tileOffsetsOffset = tagOffset;
      // Small tables are copied at once; a larger one is represented by its type, count and offset
      // alone, and tileOffset stays untouched.
      if (tagCount >= 1 && tagCount <= kMaxHeldTiles) {
        for (uint32_t i = 0; i < tagCount; ++i) tileOffset[i] = s.getTagValue_ZMUINT32(tagType);
      }
      return true;
    case kTagOrientation:
      orientationType = tagType;
      // Position and byte order are taken before the value because the read moves the stream;
      // together they locate the stored orientation in the file.
      orientationOffset = s.getPositionInOriginalFile();
      orientationBigEndian = !s.isLittleEndian();
      orientation = s.getTagValue_ZMUINT32(tagType);
      return true;
    case kTagSamplesPerPixel: samplesPerPixel = s.getTagValue_ZMUINT32(tagType); return true;
    case kTagRowsPerStrip:
      usesStrips = true;
      // A strip is kept as a tile of this height; postParse supplies the image width as its width.
      tileLength = s.getTagValue_ZMUINT32(tagType);
      return true;
    case kTagStripByteCounts:
    case kTagTileByteCounts:
      (tagCode == kTagStripByteCounts ? usesStrips : usesTiles) = true;
      tileByteCountsType = tagType;
      tileByteCountsCount = tagCount;
      tileByteCountsOffset = tagOffset;
      if (tagCount >= 1 && tagCount <= kMaxHeldTiles) {
        for (uint32_t i = 0; i < tagCount; ++i) tileByteCount[i] = s.getTagValue_ZMUINT32(tagType);
      }
      return true;
    case kTagXResolution: xResolution = s.getTagValue_ZMDOUBLE(tagType); return true;
    case kTagYResolution: yResolution = s.getTagValue_ZMDOUBLE(tagType); return true;
    case kTagPlanarConfiguration: planarConfiguration = s.getTagValue_ZMUINT32(tagType); return true;
    case kTagResolutionUnit: resolutionUnit = s.getTagValue_ZMUINT32(tagType); return true;
    case kTagPredictor: predictor = s.getTagValue_ZMUINT32(tagType); return true;
    case kTagTileWidth:
      usesTiles = true;
      tileWidth = s.getTagValue_ZMUINT32(tagType);
      return true;
    case kTagTileLength:
      usesTiles = true;
      tileLength = s.getTagValue_ZMUINT32(tagType);
      return true;
    case kTagSubIFDs:
      subIFDsCount = tagCount;
      subIFDsOffset = tagOffset;
      return true;
    case kTagExtraSamples:
      extraSamplesCount = tagCount;
      read_first_values(s, tagType, tagCount, extraSamples, kMaxSamplesPerPixel);
      return true;
    case kTagSampleFormat:
      read_first_values(s, tagType, tagCount, sampleFormat, kMaxSamplesPerPixel);
      return true;
    case kTagJPEGTables:
      jpegTablesCount = tagCount;
      jpegTablesOffset = tagOffset;
      return true;
    case kTagJPEGInterchangeFormat: jpegInterchangeFormat = s.getTagValue_ZMUINT32(tagType); return true;
    case kTagJPEGInterchangeFormatLength:
      jpegInterchangeFormatLength = s.getTagValue_ZMUINT32(tagType);
      return true;
    case kTagYCbCrCoefficients:
      if (!CheckTagCount(parentCode, tagCode, tagCount, 3)) return false;
      yCbCrCoefficientR = s.getTagValue_ZMDOUBLE(tagType);
      yCbCrCoefficientG = s.getTagValue_ZMDOUBLE(tagType);
      yCbCrCoefficientB = s.getTagValue_ZMDOUBLE(tagType);
      return true;
    case kTagYCbCrSubSampling:
      if (!CheckTagCount(parentCode, tagCode, tagCount, 2)) return false;
      yCbCrSubSampleH = s.getTagValue_ZMUINT32(tagType);
      yCbCrSubSampleV = s.getTagValue_ZMUINT32(tagType);
      return true;
    case kTagYCbCrPositioning: yCbCrPositioning = s.getTagValue_ZMUINT32(tagType); return true;
    case kTagReferenceBlackWhite:
      if (!CheckTagCount(parentCode, tagCode, tagCount, 6)) return false;
      for (double& v : referenceBlackWhite) v = s.getTagValue_ZMDOUBLE(tagType);
      return true;
    case kTagCFARepeatPatternDim:
      if (!CheckTagCount(parentCode, tagCode, tagCount, 2)) return false;
      cfaRepeatPatternRows = s.getTagValue_ZMUINT32(tagType);
      cfaRepeatPatternCols = s.getTagValue_ZMUINT32(tagType);
      return true;
    case kTagCFAPattern: {
      const uint32_t rows = cfaRepeatPatternRows, cols = cfaRepeatPatternCols;
      // The repeat size must already have been read. Its range is tested first, so the product and
      // the loop indexes come from bounded numbers; a 2 by 2 pattern then needs four bytes.
      if (!CheckTagType(parentCode, tagCode, tagType, kTagTypeByte) || !in_repeat_range(rows) ||
          !in_repeat_range(cols) || !CheckTagCount(parentCode, tagCode, tagCount, rows * cols)) {
        return false;
      }
      for (uint32_t r = 0; r < rows; ++r)
        for (uint32_t c = 0; c < cols; ++c) cfaPattern[r][c] = static_cast<uint8_t>(s.getTagValue_ZMUINT32(tagType));
      return true;
    }
    case kTagCFAPlaneColor:
      if (!CheckTagType(parentCode, tagCode, tagType, kTagTypeByte) ||
          !CheckTagCount(parentCode, tagCode, tagCount, 3, 4)) {
        return false;
      }
      for (uint32_t i = 0; i < tagCount; ++i) cfaPlaneColor[i] = static_cast<uint8_t>(s.getTagValue_ZMUINT32(tagType));
      if (tagCount == 3) cfaPlaneColor[3] = 255;
      return true;
    case kTagCFALayout: cfaLayout = s.getTagValue_ZMUINT32(tagType); return true;
    case kTagLinearizationTable:
      linearizationTableType = tagType;
      linearizationTableCount = tagCount;
      linearizationTableOffset = tagOffset;
      return true;
    case kTagBlackLevelRepeatDim:
      if (!CheckTagCount(parentCode, tagCode, tagCount, 2)) return false;
      blackLevelRepeatRows = s.getTagValue_ZMUINT32(tagType);
      blackLevelRepeatCols = s.getTagValue_ZMUINT32(tagType);
      return true;
    case kTagBlackLevel: {
      const uint32_t rows = blackLevelRepeatRows, cols = blackLevelRepeatCols, spp = samplesPerPixel;
      // Needs the repeat size and samplesPerPixel from earlier tags. Values run by row, then
      // column, then sample: a 2 by 2 pattern takes four values with one sample and twelve with
      // three.
      if (!in_repeat_range(rows) || !in_repeat_range(cols) || spp < 1 || spp > kMaxSamplesPerPixel ||
          !CheckTagCount(parentCode, tagCode, tagCount, rows * cols * spp)) {
        return false;
      }
      for (uint32_t r = 0; r < rows; ++r)
        for (uint32_t c = 0; c < cols; ++c)
          for (uint32_t p = 0; p < spp; ++p) blackLevel[r][c][p] = s.getTagValue_ZMDOUBLE(tagType);
      return true;
    }
    case kTagBlackLevelDeltaH:
      blackLevelDeltaHType = tagType;
      blackLevelDeltaHCount = tagCount;
      blackLevelDeltaHOffset = tagOffset;
      return true;
    case kTagBlackLevelDeltaV:
      blackLevelDeltaVType = tagType;
      blackLevelDeltaVCount = tagCount;
      blackLevelDeltaVOffset = tagOffset;
      return true;
    case kTagWhiteLevel: {
      if (!CheckTagCount(parentCode, tagCode, tagCount, samplesPerPixel)) return false;
      const uint32_t n = min_u32(tagCount, kMaxSamplesPerPixel);
      for (uint32_t i = 0; i < n; ++i) whiteLevel[i] = s.getTagValue_ZMDOUBLE(tagType);
      return true;
    }
    case kTagDefaultScale:
    case kTagDefaultCropOrigin:
    case kTagDefaultCropSize: {
      if (!CheckTagCount(parentCode, tagCode, tagCount, 2)) return false;
      ZorviDngUrational& h = tagCode == kTagDefaultScale        ? defaultScaleH
                             : tagCode == kTagDefaultCropOrigin ? defaultCropOriginH
                                                                : defaultCropSizeH;
      ZorviDngUrational& v = tagCode == kTagDefaultScale        ? defaultScaleV
                             : tagCode == kTagDefaultCropOrigin ? defaultCropOriginV
                                                                : defaultCropSizeV;
      h = s.getTagValue_urational(tagType);
      v = s.getTagValue_urational(tagType);
      return true;
    }
    case kTagBayerGreenSplit: bayerGreenSplit = s.getTagValue_ZMUINT32(tagType); return true;
    case kTagChromaBlurRadius: chromaBlurRadius = s.getTagValue_urational(tagType); return true;
    case kTagAntiAliasStrength: antiAliasStrength = s.getTagValue_urational(tagType); return true;
    case kTagBestQualityScale: bestQualityScale = s.getTagValue_urational(tagType); return true;
    case kTagActiveArea:
      if (!CheckTagCount(parentCode, tagCode, tagCount, 4)) return false;
      activeArea = read_rect(s, tagType);
      return true;
    case kTagMaskedAreas:
      if (tagCount % 4 != 0) return false;
      // Eight values make two areas. From 20 values on, the first kMaxMaskedAreas rectangles are
      // kept and the rest stay unread.
      maskedAreaCount = tagCount <= 19 ? tagCount / 4 : kMaxMaskedAreas;
      for (uint32_t i = 0; i < maskedAreaCount; ++i) maskedArea[i] = read_rect(s, tagType);
      return true;
    case kTagPreviewApplicationName:
      ParseStringTag(s, parentCode, tagCode, tagCount, previewInfo.applicationName);
      return true;
    case kTagPreviewApplicationVersion:
      ParseStringTag(s, parentCode, tagCode, tagCount, previewInfo.applicationVersion);
      return true;
    case kTagPreviewSettingsName:
      ParseStringTag(s, parentCode, tagCode, tagCount, previewInfo.settingsName);
      return true;
    case kTagPreviewSettingsDigest:
      if (!CheckTagType(parentCode, tagCode, tagType, kTagTypeByte) ||
          !CheckTagCount(parentCode, tagCode, tagCount, 16)) {
        return false;
      }
      read_fingerprint(s, previewInfo.settingsDigest);
      return true;
    case kTagPreviewColorSpace:
      previewInfo.colorSpace = static_cast<int32_t>(s.getTagValue_ZMUINT32(tagType));
      return true;
    case kTagPreviewDateTime:
      ParseStringTag(s, parentCode, tagCode, tagCount, previewInfo.dateTime);
      return true;
    case kTagSubTileBlockSize:
      if (!CheckTagCount(parentCode, tagCode, tagCount, 2)) return false;
      subTileBlockRows = s.getTagValue_ZMUINT32(tagType);
      subTileBlockCols = s.getTagValue_ZMUINT32(tagType);
      return true;
    case kTagRowInterleaveFactor:
      if (!CheckTagCount(parentCode, tagCode, tagCount, 1)) return false;
      rowInterleaveFactor = s.getTagValue_ZMUINT32(tagType);
      return true;
    case kTagOpcodeList1:
      opcodeList1Count = tagCount;
      opcodeList1Offset = tagOffset;
      return true;
    case kTagOpcodeList2:
      opcodeList2Count = tagCount;
      opcodeList2Offset = tagOffset;
      return true;
    case kTagOpcodeList3:
      opcodeList3Count = tagCount;
      opcodeList3Offset = tagOffset;
      return true;
    case kTagRawToPreviewGain:
      if (!CheckTagCount(parentCode, tagCode, tagCount, 1)) return false;
      previewInfo.rawToPreviewGain = s.getTagValue_ZMDOUBLE(tagType);
      return true;
    case kTagCacheVersion:
      if (!CheckTagCount(parentCode, tagCode, tagCount, 1)) return false;
      previewInfo.cacheVersion = s.getTagValue_ZMUINT32(tagType);
      return true;
    case kTagDefaultUserCrop:
      if (!CheckTagCount(parentCode, tagCode, tagCount, 4)) return false;
      defaultUserCropT = s.getTagValue_urational(tagType);
      defaultUserCropL = s.getTagValue_urational(tagType);
      defaultUserCropB = s.getTagValue_urational(tagType);
      defaultUserCropR = s.getTagValue_urational(tagType);
      return true;
    default:
      return false;
  }
}

// Fills in what the tags left unset and drops inconsistent optional values. The order matters: the
// crop defaults use the active area, which itself defaults from the image size.
void ZorviDngIFD::postParse() {
  if (samplesPerPixel == 1) planarConfiguration = kPlanarChunky;
  // Zero means that no tile size was read; the whole image then becomes one tile in that
  // direction.
  if (tileWidth == 0) tileWidth = imageWidth;
  if (tileLength == 0) tileLength = imageLength;
  // Four zeros stand for an active area that was not given; it then covers the full image.
  if (activeArea == ZorviDngRect()) {
    // Sides past 2^31 keep the largest representable extent.
    activeArea = ZorviDngRect(0, 0, static_cast<int32_t>(min_u32(imageLength, INT32_MAX)),
                              static_cast<int32_t>(min_u32(imageWidth, INT32_MAX)));
  }
  if (defaultCropSizeH.d == 0) defaultCropSizeH = ZorviDngUrational(activeArea.getWidth(), 1);
  if (defaultCropSizeV.d == 0) defaultCropSizeV = ZorviDngUrational(activeArea.getHeight(), 1);

  double white = 1.0;
  // Floating-point samples have 1.0 as white. Integer samples use the largest code, so 14 bits
  // give 16383; from 32 bits on the constant is used, which keeps the shift in range.
  if (sampleFormat[0] != 3) {
    const uint32_t b = bitsPerSample[0];
    white = b >= 32 ? 4294967295.0 : static_cast<double>((1ull << b) - 1);
  }
  for (double& w : whiteLevel) {
    // A negative entry marks a plane without a white level; other values stay as read.
    if (w < 0.0) w = white;
  }

  const double aa = antiAliasStrength.getReal64();
  if (aa < 0.0 || aa > 1.0) antiAliasStrength = ZorviDngUrational(1, 1);

  for (uint32_t i = 0; i < maskedAreaCount; ++i) {
    const ZorviDngRect& m = maskedArea[i];
    // An area must be non-empty, inside the image and clear of the active area and of the areas
    // before it; comparing with earlier ones alone still tests each pair once.
    bool bad = m.isEmpty() || !inside(m, imageLength, imageWidth) || overlaps(m, activeArea);
    for (uint32_t j = 0; j < i && !bad; ++j) bad = overlaps(m, maskedArea[j]);
    if (bad) {
      // One bad area discards the whole list, not just itself.
      maskedAreaCount = 0;
      break;
    }
  }
}

// Picks the smallest of the integer types that holds a sample, so 12-bit data becomes
// kTagTypeShort. Sample format 3 means floating point and gives kTagTypeFloat whatever the bit
// depth.
uint32_t ZorviDngIFD::getPixelType() const {
  if (sampleFormat[0] == 3) return kTagTypeFloat;
  if (bitsPerSample[0] <= 8) return kTagTypeByte;
  if (bitsPerSample[0] <= 16) return kTagTypeShort;
  return kTagTypeLong;
}

// Tells 8-bit baseline images from other data under the same JPEG compression code. Lossy JPEG
// qualifies at once; plain JPEG needs chunky three-sample YCbCr or one-sample BlackIsZero, so CFA
// data with that code gives false.
bool ZorviDngIFD::isBaselineJPEG() const {
  if (bitsPerSample[0] != 8 || sampleFormat[0] != 1) return false;
  if (compression == kCompressionLossyJPEG) return true;
  if (compression != kCompressionJPEG) return false;
  if (photometricInterpretation == kPhotometricYCbCr) {
    return samplesPerPixel == 3 && planarConfiguration == kPlanarChunky;
  }
  return photometricInterpretation == kPhotometricBlackIsZero && samplesPerPixel == 1;
}

// Rounds up, so a partly filled last tile counts: width 4000 with tiles of 256 gives 16. The
// 64-bit sum keeps a width near 2^32 from wrapping, and a zero tile width yields 0 instead of a
// division by zero.
uint32_t ZorviDngIFD::getTilesAcross() const {
  if (tileWidth == 0) return 0;
  return static_cast<uint32_t>((static_cast<uint64_t>(imageWidth) + tileWidth - 1) / tileWidth);
}

uint32_t ZorviDngIFD::TilesDown() const {
  if (tileLength == 0) return 0;
  return static_cast<uint32_t>((static_cast<uint64_t>(imageLength) + tileLength - 1) / tileLength);
}

ZorviDngRect ZorviDngIFD::getTileArea(uint32_t row, uint32_t col) const {
  const int64_t top = static_cast<int64_t>(tileLength) * row;
  const int64_t left = static_cast<int64_t>(tileWidth) * col;
  int64_t bottom = top + tileLength;
  const int64_t right = left + tileWidth;
  // The last strip ends with the image, whereas tiles keep their full size past the edge. With
  // 3000 rows and a length of 512, row 5 spans 2560 to 3000 as a strip and 2560 to 3072 as a tile.
  if (usesStrips && bottom > imageLength) bottom = imageLength;
  if (bottom > INT32_MAX || right > INT32_MAX) layout_error("ZorviDngIFD::getTileArea");
  return ZorviDngRect(static_cast<int32_t>(top), static_cast<int32_t>(left),
                      static_cast<int32_t>(bottom), static_cast<int32_t>(right));
}

uint32_t ZorviDngIFD::getTileByteCount(const ZorviDngRect& area) const {
  // 0 says that the size does not follow from the layout: compressed length depends on the data.
  if (compression != kCompressionNone) return 0;
  const uint64_t w = area.getWidth(), h = area.getHeight();
  const uint64_t b = bitsPerSample[0], spp = samplesPerPixel;
  uint64_t rowBytes;
  if (planarConfiguration == kPlanarChunky) {
    // Rows end on byte boundaries. For 101 pixels of three 12-bit samples, chunky packing rounds
    // once: (3636 + 7) / 8 = 455 bytes.
    rowBytes = (spp * w * b + 7) / 8;
  } else if (planarConfiguration == kPlanarRowInterleaved) {
    // Here the row of each sample is padded on its own: 3 times 152 bytes, 456 in the same
    // example.
    rowBytes = spp * ((w * b + 7) / 8);
  } else {
    // Otherwise a tile holds a single plane, so samplesPerPixel does not enter: 152 bytes.
    rowBytes = (w * b + 7) / 8;
  }
  // Each factor is below 2^38, so the product is exact in 64 bits.
  const uint64_t bytes = h * rowBytes;
  if (bytes > UINT32_MAX) layout_error("ZorviDngIFD::getTileByteCount");
  return static_cast<uint32_t>(bytes);
}

// Expects the defaults of postParse: an unset tile width or active area would be refused here.
// Returning without an exception is the positive result. The sample count is tested first because
// it bounds the bitsPerSample index below.
void ZorviDngIFD::checkRawLayout() const {
  if (samplesPerPixel < 1 || samplesPerPixel > kMaxSamplesPerPixel) {
    layout_error("ZorviDngIFD::checkRawLayout samples");
  }
  for (uint32_t p = 1; p < samplesPerPixel; ++p) {
    // A plane without its own value is refused by the raw reader itself.
    if (bitsPerSample[p] != 0 && bitsPerSample[p] != bitsPerSample[0]) {
      layout_error("ZorviDngIFD::checkRawLayout bits");
    }
  }
  if (photometricInterpretation == kPhotometricCfa &&
      (!in_repeat_range(cfaRepeatPatternRows) || !in_repeat_range(cfaRepeatPatternCols))) {
    layout_error("ZorviDngIFD::checkRawLayout CFA pattern");
  }
  if (!in_repeat_range(blackLevelRepeatRows) || !in_repeat_range(blackLevelRepeatCols)) {
    layout_error("ZorviDngIFD::checkRawLayout black pattern");
  }
  // Image sides are limited to what signed rectangle edges can state. postParse may have clamped
  // the active area, so the original sizes are tested too.
  if (imageWidth > INT32_MAX || imageLength > INT32_MAX || activeArea.isEmpty() ||
      !inside(activeArea, imageLength, imageWidth)) {
    layout_error("ZorviDngIFD::checkRawLayout active area");
  }
  // The crop in real numbers; its rounding is clipped by the size queries.
  const double activeWidth = activeArea.getWidth(), activeHeight = activeArea.getHeight();
  // Tolerance for rationals whose sum misses the exact edge by rounding; an origin of 8 with a
  // size of 3992 fits an active width of 4000.
  const double slack = 1e-6;
  if (defaultCropOriginH.getReal64() + defaultCropSizeH.getReal64() > activeWidth + slack ||
      defaultCropOriginV.getReal64() + defaultCropSizeV.getReal64() > activeHeight + slack) {
    layout_error("ZorviDngIFD::checkRawLayout crop");
  }
  const uint64_t across = getTilesAcross(), down = TilesDown();
  const uint64_t groups = planarConfiguration == kPlanarPlanar ? samplesPerPixel : 1;
  // The order matters: across and down are held below 2^31 before they are multiplied with groups.
  // The tile grid is measured rather than the image, since tiles may reach past its edge.
  if (across == 0 || down == 0 || across * tileWidth > INT32_MAX || down * tileLength > INT32_MAX ||
      groups * across * down > UINT32_MAX) {
    layout_error("ZorviDngIFD::checkRawLayout tiles");
  }
  // Called for its exceptions; the result is dropped. No tile is larger than tile (0, 0), as
  // strips can only get shorter at the bottom, so one test covers the grid.
  getTileByteCount(getTileArea(0, 0));
}

void ZorviDngIFD::readImage(ZorviDngStream& stream, ZorviDngImage& image) const {
  ZorviDngReadImage reader;
  reader.read(*this, stream, image);
}

}  // namespace zv::dng
