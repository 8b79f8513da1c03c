// ZorviDngIFD: one image file directory of a DNG file: how its image is
// stored (size, samples, compression, strips or tiles), how its raw values
// are read (CFA layout, linearization table, black and white levels, active
// and masked areas, crop and scale) and where its opcode lists and SubIFDs
// are. The container parser offers every tag of the IFD to parseTag first;
// postParse fills the defaults that depend on other tags.
#ifndef ZORVI_DNG_DNG_IFD_H_
#define ZORVI_DNG_DNG_IFD_H_

#include <cstdint>
#include <string>

#include "dng/dng_date_time.h"
#include "dng/dng_geometry.h"
#include "dng/dng_stream.h"
#include "dng/dng_tag_types.h"

namespace zv::dng {

class ZorviDngImage;

// TIFF/DNG tag codes the IFD record takes.
enum DngIfdTag : uint32_t {
  kTagNewSubFileType = 254,
  kTagImageWidth = 256,
  kTagImageLength = 257,
  kTagBitsPerSample = 258,
  kTagCompression = 259,
  kTagPhotometricInterpretation = 262,
  kTagFillOrder = 266,
  kTagStripOffsets = 273,
  kTagOrientation = 274,
  kTagSamplesPerPixel = 277,
  kTagRowsPerStrip = 278,
  kTagStripByteCounts = 279,
  kTagXResolution = 282,
  kTagYResolution = 283,
  kTagPlanarConfiguration = 284,
  kTagResolutionUnit = 296,
  kTagPredictor = 317,
  kTagTileWidth = 322,
  kTagTileLength = 323,
  kTagTileOffsets = 324,
  kTagTileByteCounts = 325,
  kTagSubIFDs = 330,
  kTagExtraSamples = 338,
  kTagSampleFormat = 339,
  kTagJPEGTables = 347,
  kTagJPEGInterchangeFormat = 513,
  kTagJPEGInterchangeFormatLength = 514,
  kTagYCbCrCoefficients = 529,
  kTagYCbCrSubSampling = 530,
  kTagYCbCrPositioning = 531,
  kTagReferenceBlackWhite = 532,
  kTagCFARepeatPatternDim = 33421,
  kTagCFAPattern = 33422,
  kTagCFAPlaneColor = 50710,
  kTagCFALayout = 50711,
  kTagLinearizationTable = 50712,
  kTagBlackLevelRepeatDim = 50713,
  kTagBlackLevel = 50714,
  kTagBlackLevelDeltaH = 50715,
  kTagBlackLevelDeltaV = 50716,
  kTagWhiteLevel = 50717,
  kTagDefaultScale = 50718,
  kTagDefaultCropOrigin = 50719,
  kTagDefaultCropSize = 50720,
  kTagBayerGreenSplit = 50733,
  kTagChromaBlurRadius = 50737,
  kTagAntiAliasStrength = 50738,
  kTagBestQualityScale = 50780,
  kTagActiveArea = 50829,
  kTagMaskedAreas = 50830,
  kTagPreviewApplicationName = 50966,
  kTagPreviewApplicationVersion = 50967,
  kTagPreviewSettingsName = 50968,
  kTagPreviewSettingsDigest = 50969,
  kTagPreviewColorSpace = 50970,
  kTagPreviewDateTime = 50971,
  kTagSubTileBlockSize = 50974,
  kTagRowInterleaveFactor = 50975,
  kTagOpcodeList1 = 51008,
  kTagOpcodeList2 = 51009,
  kTagOpcodeList3 = 51022,
  kTagRawToPreviewGain = 51112,
  kTagCacheVersion = 51114,
  kTagDefaultUserCrop = 51125,
};

// Compression codes the record distinguishes.
constexpr uint32_t kCompressionNone = 1;
constexpr uint32_t kCompressionJPEG = 7;
constexpr uint32_t kCompressionLossyJPEG = 34892;

// Photometric interpretations the record distinguishes.
constexpr uint32_t kPhotometricBlackIsZero = 1;
constexpr uint32_t kPhotometricYCbCr = 6;

// Largest CFA and black-level repeat pattern side.
constexpr uint32_t kMaxRepeatPattern = 8;
// Planes the per-sample arrays hold.
constexpr uint32_t kMaxSamplesPerPixel = 4;
// Strip or tile offsets and byte counts held in the record.
constexpr uint32_t kMaxHeldTiles = 32;
constexpr uint32_t kMaxMaskedAreas = 4;

// The preview description embedded in every IFD record.
struct ZorviDngPreviewInfo {
  bool isPrimary = true;  // NewSubFileType is 1
  std::string applicationName;
  std::string applicationVersion;
  std::string settingsName;
  ZorviDngFingerPrint settingsDigest;
  int32_t colorSpace = -1;  // PreviewColorSpace; -1 = not given
  std::string dateTime;
  double rawToPreviewGain = 1.0;
  uint32_t cacheVersion = 0;
};

class ZorviDngIFD {
 public:
  ZorviDngIFD();
  virtual ~ZorviDngIFD() {}
  ZorviDngIFD(const ZorviDngIFD&) = default;
  ZorviDngIFD& operator=(const ZorviDngIFD&) = default;

  // Takes the tag when it is an IFD tag whose enforced tests pass (true);
  // otherwise reads at most the values its tests need and returns false, and
  // the caller offers the tag to the next handler. The stream is at the
  // value; values are read in the tag's own field type.
  bool parseTag(ZorviDngStream& stream, uint32_t parentCode, uint32_t tagCode, uint32_t tagType,
                uint32_t tagCount, uint64_t tagOffset);
  // Defaults that depend on other tags, once all tags are read.
  void postParse();

  // 11 for float samples, else 1, 3 or 4 by the first BitsPerSample.
  uint32_t getPixelType() const;
  bool isBaselineJPEG() const;
  uint32_t getTilesAcross() const;
  uint32_t TilesDown() const;
  // Rows and columns of tile (row, col); strips are clipped at the image
  // bottom, tiles are not. Throws kDngErrBadFormat when a side does not fit
  // 32 signed bits.
  ZorviDngRect getTileArea(uint32_t row, uint32_t col) const;
  // Stored bytes of an uncompressed tile of `area`; 0 for other
  // compressions. Throws kDngErrBadFormat when the size passes 32 bits.
  virtual uint32_t getTileByteCount(const ZorviDngRect& area) const;

  // The layout the raw stages index by: 1 to 4 samples per pixel with one
  // bit depth, repeat patterns of 1 to 8 rows and columns, an active area
  // inside the image, a default crop inside the active area and tiles whose
  // sizes fit 32 bits. Throws kDngErrBadFormat otherwise. The raw reader,
  // the linearization and the demosaic call it on the main IFD (after any
  // caller black levels replaced the file's) before they size anything.
  void checkRawLayout() const;

  // Reads this IFD's strips or tiles into `image`, which the caller made
  // with bounds (0, 0, imageLength, imageWidth), samplesPerPixel planes and
  // getPixelType() (see ZorviDngReadImage).
  void readImage(ZorviDngStream& stream, ZorviDngImage& image) const;

  bool usesNewSubFileType = false;
  uint32_t newSubFileType = 0;  // 0 full resolution, 1 preview, 4 transparency mask
  uint32_t imageWidth = 0;
  uint32_t imageLength = 0;
  uint32_t bitsPerSample[kMaxSamplesPerPixel] = {};
  uint32_t compression = kCompressionNone;
  uint32_t predictor = 1;
  uint32_t photometricInterpretation = 0xFFFFFFFFu;  // none
  uint32_t fillOrder = 1;
  uint32_t orientation = 0;  // TIFF value 1..8
  uint32_t orientationType = 0;
  uint64_t orientationOffset = ~static_cast<uint64_t>(0);
  bool orientationBigEndian = false;
  uint32_t samplesPerPixel = 1;
  uint32_t planarConfiguration = 1;
  double xResolution = 0.0;
  double yResolution = 0.0;
  uint32_t resolutionUnit = 0;
  bool usesStrips = false;
  bool usesTiles = false;
  uint32_t tileWidth = 0;
  uint32_t tileLength = 0;  // RowsPerStrip for strips
  uint32_t tileOffsetsType = 0;
  uint32_t tileOffsetsCount = 0;
  uint64_t tileOffsetsOffset = 0;
  uint64_t tileOffset[kMaxHeldTiles] = {};
  uint32_t tileByteCountsType = 0;
  uint32_t tileByteCountsCount = 0;
  uint64_t tileByteCountsOffset = 0;
  uint32_t tileByteCount[kMaxHeldTiles] = {};
  uint32_t subIFDsCount = 0;
  uint64_t subIFDsOffset = 0;
  uint32_t extraSamplesCount = 0;
  uint32_t extraSamples[kMaxSamplesPerPixel] = {};
  uint32_t sampleFormat[kMaxSamplesPerPixel] = {1, 1, 1, 1};
  uint32_t jpegTablesCount = 0;
  uint64_t jpegTablesOffset = 0;
  uint64_t jpegInterchangeFormat = 0;
  uint32_t jpegInterchangeFormatLength = 0;
  double yCbCrCoefficientR = 0.0;
  double yCbCrCoefficientG = 0.0;
  double yCbCrCoefficientB = 0.0;
  uint32_t yCbCrSubSampleH = 0;
  uint32_t yCbCrSubSampleV = 0;
  uint32_t yCbCrPositioning = 0;
  double referenceBlackWhite[6] = {};
  uint32_t cfaRepeatPatternRows = 0;
  uint32_t cfaRepeatPatternCols = 0;
  uint8_t cfaPattern[kMaxRepeatPattern][kMaxRepeatPattern];
  uint8_t cfaPlaneColor[4] = {0, 1, 2, 255};
  uint32_t cfaLayout = 1;
  uint32_t linearizationTableType = 0;
  uint32_t linearizationTableCount = 0;
  uint64_t linearizationTableOffset = 0;
  uint32_t blackLevelRepeatRows = 1;
  uint32_t blackLevelRepeatCols = 1;
  double blackLevel[kMaxRepeatPattern][kMaxRepeatPattern][kMaxSamplesPerPixel] = {};
  uint32_t blackLevelDeltaHType = 0;
  uint32_t blackLevelDeltaHCount = 0;
  uint64_t blackLevelDeltaHOffset = 0;
  uint32_t blackLevelDeltaVType = 0;
  uint32_t blackLevelDeltaVCount = 0;
  uint64_t blackLevelDeltaVOffset = 0;
  double whiteLevel[kMaxSamplesPerPixel] = {-1.0, -1.0, -1.0, -1.0};  // -1: not given
  ZorviDngUrational defaultScaleH{1, 1};
  ZorviDngUrational defaultScaleV{1, 1};
  ZorviDngUrational bestQualityScale{1, 1};
  ZorviDngUrational defaultCropOriginH{0, 1};
  ZorviDngUrational defaultCropOriginV{0, 1};
  ZorviDngUrational defaultCropSizeH{0, 0};  // 0/0: not given
  ZorviDngUrational defaultCropSizeV{0, 0};
  ZorviDngUrational defaultUserCropT{0, 1};
  ZorviDngUrational defaultUserCropL{0, 1};
  ZorviDngUrational defaultUserCropB{1, 1};
  ZorviDngUrational defaultUserCropR{1, 1};
  uint32_t bayerGreenSplit = 0;
  ZorviDngUrational chromaBlurRadius{0, 0};
  ZorviDngUrational antiAliasStrength{1, 1};
  ZorviDngRect activeArea;
  uint32_t maskedAreaCount = 0;
  ZorviDngRect maskedArea[kMaxMaskedAreas];
  uint32_t rowInterleaveFactor = 1;
  uint32_t subTileBlockRows = 1;
  uint32_t subTileBlockCols = 1;
  ZorviDngPreviewInfo previewInfo;
  uint32_t opcodeList1Count = 0;
  uint64_t opcodeList1Offset = 0;
  uint32_t opcodeList2Count = 0;
  uint64_t opcodeList2Offset = 0;
  uint32_t opcodeList3Count = 0;
  uint64_t opcodeList3Offset = 0;
  uint64_t thisIFD = 0;  // stream position of this IFD
  uint64_t nextIFD = 0;  // next-IFD offset as stored
};

}  // namespace zv::dng

#endif  // ZORVI_DNG_DNG_IFD_H_
