// ZorviDngDecoder: the one object through which a DNG file or buffer is
// decoded. An entry point makes one per request, runs one operation on it
// and destroys it; only a region decoder is kept between calls. It owns the
// byte stream, every record the parser finds, the camera data the negative
// is built from, the opcode lists and the chain of stage images.
#ifndef ZORVI_DNG_DNG_DECODER_H_
#define ZORVI_DNG_DNG_DECODER_H_

#include <atomic>
#include <cstdint>
#include <functional>
#include <set>
#include <string>

#include "dng/dng_date_time.h"
#include "dng/dng_dec_info.h"
#include "dng/dng_exif.h"
#include "dng/dng_geometry.h"
#include "dng/dng_ifd.h"
#include "dng/dng_image.h"
#include "dng/dng_matrix.h"
#include "dng/dng_memory.h"
#include "dng/dng_metadata.h"
#include "dng/dng_shared.h"
#include "dng/dng_stream.h"
#include "dng/dng_tag_types.h"

namespace zv::dng {

// Records of the later stages; the decoder owns them through DngOwned, whose
// deleter is bound where each is made.
class ZorviDngLinearizationInfo;
class ZorviDngMosaicInfo;
class ZorviDngCameraProfile;
class ZorviDngOpcodeList;
class ZorviDngOpcode;

using DngIfdList = DngList<DngOwned<ZorviDngIFD>>;
struct CPZorviDngMetadata;
struct CPZorviDngExif;

// Limits of the IFD walk: IFDs in `ifds` (IFD0 and the SubIFDs under it),
// IFDs of the next-IFD chain, and SubIFDs read under each chained IFD.
constexpr uint32_t kMaxIfds = 22;
constexpr uint32_t kMaxChainedIfds = 10;
constexpr uint32_t kMaxChainedSubIfds = 21;

// TIFF header magics the parser accepts; only kTiffMagic is decoded.
constexpr uint32_t kTiffMagic = 42;
constexpr uint32_t kTiffMagic85 = 85;
constexpr uint32_t kTiffMagic1022 = 1022;
constexpr uint32_t kTiffMagic4352 = 0x4352;
constexpr uint32_t kTiffMagic4F52 = 0x4F52;
constexpr uint32_t kTiffMagic5352 = 0x5352;

// Parent codes of the IFDs beyond IFD0 (kParentIfd0) and the Exif-like ones
// (dng_exif.h): SubIFDs count up from kParentSubIfd, chained IFDs from
// kParentChainedIfd, maker-note IFDs from kParentMakerNote (dng_maker_notes.h).
constexpr uint32_t kParentSubIfd = 65536;
constexpr uint32_t kParentChainedIfd = 131072;
constexpr uint32_t kParentVendor33424 = 33424;
constexpr uint32_t kParentVendor65024 = 65024;
// IFD0 tags of a magic-85 file that carry raw-image values.
constexpr uint32_t kParentMagic85Raw = 262153;

class ZorviDngDecoder {
 public:
  // Over the caller's bytes, which must outlive the decoder (not copied).
  ZorviDngDecoder(char* buffer, unsigned length);
  // Over a file; a path that cannot be opened leaves a stream whose
  // mIsValid is false and whose first read fails with kDngErrBadFormat.
  explicit ZorviDngDecoder(const char* path);
  // Without a source.
  ZorviDngDecoder();
  explicit ZorviDngDecoder(void* ignored);
  ~ZorviDngDecoder();
  ZorviDngDecoder(const ZorviDngDecoder&) = delete;
  ZorviDngDecoder& operator=(const ZorviDngDecoder&) = delete;

  // A new file stream on fileName (on path for the second form).
  void setInputStream();
  void setInputStream(const char* path);
  void setFileName(const char* path);
  // Fills the original sizes the file did not give from the default crop and
  // scale.
  void setDefaultOriginalSizes();
  // The stage-image factory: a new chunky image of the bounds, planes and
  // pixel type (made by dng_new; the caller owns it).
  ZorviDngImage* makeDngImage(const ZorviDngRect& bounds, uint32_t planes, uint32_t pixelType) const;
  // The opcode factory of the opcode lists: the class of `id` read from the
  // stream at the record's version field, ZorviDngOpcodeUnknown for ids
  // without one (made by dng_new; the caller owns it).
  ZorviDngOpcode* makeDngOpcode(uint32_t id, ZorviDngStream& stream) const;
  // Releases the working data of a kept region decoder but keeps its cached
  // raw image: the stream, the stage records and images, both byte blocks
  // and the opcode lists.
  void finalizeRegionHandle();

  // The negative's colour values with the rounding the negative expects.
  void setShadowScale(const ZorviDngUrational& s);
  void setAnalogBalance(const ZorviDngVector& b);
  void setCameraCalibration1(const ZorviDngMatrix& m);
  void setCameraCalibration2(const ZorviDngMatrix& m);
  double getAnalogBalance(uint32_t channel) const;
  void setCameraNeutral(const ZorviDngVector& n);
  // 0/0 for a channel the neutral does not have.
  ZorviDngUrational getCameraNeutralR(uint32_t channel) const;
  void setCameraWhiteXY(const ZorviDngXYCoord& xy);
  const ZorviDngXYCoord& getCameraWhiteXY() const { return cameraWhiteXY; }
  void getCameraWhiteXY(ZorviDngUrational& x, ZorviDngUrational& y) const;

  // ---- Container parsing (dng_parse.cpp) ----
  // Reads the TIFF header at the stream position and walks IFD0, the next-IFD
  // chain (at most kMaxChainedIfds), the SubIFDs (at most kMaxIfds IFDs with
  // IFD0, kMaxChainedSubIfds under each chained IFD), the Exif, GPS,
  // interoperability and vendor IFDs, then the maker note and the private
  // data. False when the byte-order mark or the magic is not accepted;
  // stream overruns throw kDngErrBadFormat.
  bool parse(ZorviDngStream* stream);
  // One IFD at the absolute position ifdOffset, on a copy of the stream;
  // exif and shared may be null (their handlers are skipped), ifd may be
  // null (Exif-like IFDs). Value offsets are relative to offsetDelta.
  void parseIFD(ZorviDngStream* stream, ZorviDngExif* exif, ZorviDngShared* shared, ZorviDngIFD* ifd,
                uint64_t ifdOffset, int64_t offsetDelta, uint32_t parentCode);
  // Whether the IFD at ifdOffset lies in the stream with entries of known
  // types and values in the stream. Moves the stream's position.
  bool validateIFD(ZorviDngStream* stream, uint64_t ifdOffset, int64_t offsetDelta);
  // Offers one tag to the IFD record, the Exif values, the shared values and
  // the maker-note hooks, in that order, the stream at the value each time.
  void parseTag(ZorviDngStream& stream, ZorviDngExif* exif, ZorviDngShared* shared, ZorviDngIFD* ifd,
                uint32_t parentCode, uint32_t tagCode, uint32_t tagType, uint32_t tagCount,
                uint64_t tagOffset, int64_t offsetDelta);
  // The negative: the camera and geometry values of the shared record and
  // the main IFD, the embedded blocks, the camera profile and the
  // linearization and mosaic information. Needs mainIndex.
  void parse_negative();
  // Original sizes, the maker-note and IPTC copies, and the camera neutral
  // or white.
  void postParse_negative();
  // The walk of parse without the maker note and private data, stopping each
  // IFD at a NewSubFileType other than 1.
  bool parse_preview();
  bool parse_preview(ZorviDngStream* stream);
  void parseIFD_preview(ZorviDngStream* stream, ZorviDngExif* exif, ZorviDngShared* shared, ZorviDngIFD* ifd,
                        uint64_t ifdOffset, int64_t offsetDelta, uint32_t parentCode);
  // The walk of parse without the maker note and private data.
  bool parse_for_metadata(ZorviDngStream* stream);
  // magic is one of the accepted header magics.
  bool validateMagic() const;

  // ---- Size queries and the main image (dng_size_queries.cpp) ----
  // parse on the decoder's own stream.
  bool parse();
  // Post-parse of the Exif, shared and IFD records; for a DNG the choice of
  // the main image (the first IFD with NewSubFileType 0 given) and the mask.
  void postParse();
  bool isValidDng() const;
  // Parse, post-parse and negative; then the main image's size, crop,
  // samples and levels into info. 1 on success, 0 for input that is no
  // usable DNG.
  int parseSize(struct decInfo* info);
  // parseSize with the camera make, and the whole raw image of the main IFD
  // read into regionRawImage.
  int parseSize_for_RD(struct decInfo* info);
  // Width and height of the main image into size[0] and size[1].
  int parseSize(unsigned* size);
  // Throws kDngErrWarpInRegion when an opcode list of the main image holds a
  // warp; 0 otherwise.
  int haveWarpOpcode();
  // BaselineExposure plus the profile's offset, in stops.
  double getTotalBaselineExposure(const ZorviDngCameraProfile* profile) const;

  // ---- The decode pipeline (dng_decode.cpp) ----
  // Full decode into the caller's RGBA buffer of info->width x info->height
  // pixels: zeroed first, then the crop window centred (or the region placed)
  // with alpha 255, then noise reduction when info->count_nr >= 1. False
  // when the file is refused or the decode was cancelled.
  bool decode(unsigned char* out, struct decInfo* info);
  // The stage chain up to finalImage; false on a cancel or a failed parse.
  bool decode(struct decInfo* info);
  // The chain without a parameter block or cancel tests.
  bool decode();
  // decode(), then the first width x height pixels of the final image as
  // one run, converted to RGBA.
  bool decode(unsigned char* out, unsigned width, unsigned height);
  // Region decode over the cached raw image lent by the kept decoder.
  bool decode_for_RD(unsigned char* out, struct decInfo* info);
  bool decode_for_RD(struct decInfo* info);
  void readStage1Image();
  bool buildStage2Image();
  bool buildStage3Image(int plane);
  bool rendering();
  void useUserBlackWhiteLevel(struct decInfo* info);
  void setRDArea(struct decInfo* info);
  void getRegionStage1Image(struct decInfo* info);
  void finalizeImageByRD(struct decInfo* info);
  void doBuildStage2();
  void doBuildStage3(int plane, ZorviDngMatrix* matrices);
  void doInterpolateStage3(int plane, ZorviDngMatrix* matrices);
  void doMergeStage3(ZorviDngMatrix* matrices);
  void readTransparencyMask();
  // The first IFD with NewSubFileType 1 read into a new image; null when
  // there is none.
  ZorviDngImage* readPreviewImage();
  ZorviDngLinearizationInfo* needLinearizationInfo();
  void applyOpcodeList(ZorviDngOpcodeList& list, ZorviDngImage* image);
  void validateRawImageDigest() {}
  // Previews: the first preview IFD, or the first JPEG one after it.
  void parsePreviewSize(unsigned* size);
  ZorviDngImage* decodePreviewImage(unsigned width, unsigned height);
  void decodePreviewImage(unsigned char* out, unsigned width, unsigned height);
  bool decodePreview(struct decInfo* info);

  // ---- Metadata records for callers (dng_records.cpp) ----
  // Each parses the file just far enough for its records; false when the
  // file does not qualify (records filled as far as they got).
  bool parseMetadata(struct CPZorviDngMetadata* meta, struct CPZorviDngExif* exif, struct CPZorviDngExif* exif2);
  bool parseMetadata_FAST(struct CPZorviDngMetadata* meta, struct CPZorviDngExif* unused,
                          struct CPZorviDngExif* exif2);
  bool parseExifInfo(struct CPZorviDngExif* exif);
  bool parseXMPInfo(long long* xmpOffset, int* xmpLength, struct CPZorviDngExif* exif);
  void convertMetadataClass2Struct(struct CPZorviDngMetadata* dst, ZorviDngMetadata* src);
  void convertExifClass2Struct(struct CPZorviDngExif* dst, ZorviDngExif* src);

  // ---- Maker notes and private data (dng_maker_notes.cpp) ----
  // Recognises a maker note by its first bytes or the camera make and walks
  // its IFD; the stream's byte order is restored.
  void parseMakerNote(ZorviDngStream& stream, unsigned makerNoteCount, unsigned long long makerNoteOffset,
                      long long offsetDelta, unsigned long long minOffset, unsigned long long maxOffset);
  // Walks one maker-note IFD of ifdSize bytes, dispatching every entry whose
  // value lies in [minOffset, maxOffset]. False when the IFD is refused
  // (too small, no or too many entries, an unknown type, or already walked
  // in this parse).
  bool parseMakerNoteIFD(ZorviDngStream& stream, unsigned long long ifdSize, unsigned long long ifdOffset,
                         long long offsetDelta, unsigned long long minOffset, unsigned long long maxOffset,
                         unsigned parentCode);
  // Walks the DNGPrivateData block: a Pentax-like maker note, or the
  // sections of an "Adobe" block.
  void parseDNGPrivateData(ZorviDngStream& stream);
  void parseSonyPrivateData(ZorviDngStream& stream, unsigned long long count, unsigned long long offset,
                            unsigned long long delta);

  std::string fileName;
  DngOwned<ZorviDngStream> stream;
  bool forPreview = false;
  uint32_t minimumSize = 0;
  uint32_t preferredSize = 0;    // copied from decInfo.targetSize; 0 = no reduction
  double cropFactor = 1.0;
  int32_t mainIndex = -1;        // into ifds; -1 = none
  int32_t maskIndex = -1;
  uint32_t tiffBlockOffset = 0;  // where the TIFF header starts
  uint32_t magic = 0;
  std::atomic<int32_t> cancelFlag{0};  // 1 = stop; written by the region cancel
  struct decInfo* decInfo = nullptr;   // borrowed: the parameter block of the running call
  ZorviDngExif exif;
  ZorviDngShared shared;
  DngIfdList ifds;                  // IFD0 and its SubIFDs in parse order
  DngIfdList chainedIfds;           // the next-IFD chain
  DngList<DngIfdList> chainedSubIfds;  // SubIFDs of each chained IFD (entries may be empty)
  DngOwned<ZorviDngLinearizationInfo> linearizationInfo;
  DngOwned<ZorviDngMosaicInfo> mosaicInfo;  // CFA images only
  ZorviDngMetadata metadata;
  DngOwned<ZorviDngCameraProfile> cameraProfile;
  // The file's original raw data and private data, sized by counts from the
  // file: read with read_stream_block, which tests them against the stream.
  DngBlock originalRawFileData;
  bool hasOriginalRawFileData = false;
  DngBlock privateData;
  // Made by the opcode parse with stages 1, 2 and 3; none = an empty list.
  DngOwned<ZorviDngOpcodeList> opcodeList1;
  DngOwned<ZorviDngOpcodeList> opcodeList2;
  DngOwned<ZorviDngOpcodeList> opcodeList3;
  // The whole raw image of a kept region decoder, which owns it; a temporary
  // decoder only borrows it (see DngRegionImageLoan).
  ZorviDngImage* regionRawImage = nullptr;
  DngOwned<ZorviDngImage> stage1Image;
  DngOwned<ZorviDngImage> stage2Image;
  DngOwned<ZorviDngImage> stage3Image;
  DngOwned<ZorviDngImage> finalImage;
  DngOwned<ZorviDngImage> transparencyMask;
  double rawToFullScaleH = 1.0;
  double rawToFullScaleV = 1.0;
  double stage3Gain = 1.0;
  std::string modelName;
  std::string localName;
  ZorviDngUrational baselineNoise;
  ZorviDngUrational noiseReductionApplied;
  DngList<double> noiseProfileScale;
  DngList<double> noiseProfileOffset;
  ZorviDngSrational baselineExposure;
  ZorviDngUrational baselineSharpness;
  ZorviDngUrational linearResponseLimit;
  uint32_t colorimetricReference = 0;
  std::string cameraCalibrationSignature;
  std::string asShotProfileName;
  ZorviDngFingerPrint rawImageDigest;
  ZorviDngFingerPrint newRawImageDigest;
  ZorviDngFingerPrint rawDataUniqueID;
  std::string originalRawFileName;
  ZorviDngUrational shadowScale;
  ZorviDngVector analogBalance;
  ZorviDngMatrix cameraCalibration1;
  ZorviDngMatrix cameraCalibration2;
  ZorviDngVector cameraNeutral;
  ZorviDngXYCoord cameraWhiteXY;
  ZorviDngUrational bestQualityScale;
  ZorviDngPoint originalDefaultFinalSize;
  ZorviDngPoint originalBestQualityFinalSize;
  ZorviDngUrational originalDefaultCropSizeH;
  ZorviDngUrational originalDefaultCropSizeV;
  ZorviDngUrational defaultCropSizeH;
  ZorviDngUrational defaultCropSizeV;
  ZorviDngUrational defaultCropOriginH{0, 1};
  ZorviDngUrational defaultCropOriginV{0, 1};
  ZorviDngUrational defaultScaleH{1, 1};
  ZorviDngUrational defaultScaleV{1, 1};
  uint32_t colorChannels = 0;
  bool isPreview = false;
  ZorviDngRect regionArea;   // the processed part of the raw image in region decoding
  ZorviDngRect activeArea;   // the main IFD's active area
  ZorviDngRect imageBounds;  // {0, 0, active height, active width}
  // Scratch of the maker-note walk: 0 on entry to parseMakerNoteIFD, the
  // walked IFD's next-IFD link after it.
  uint32_t nextMakerNoteIFD = 0;

 private:
  void releaseStageData();
  // The region margins and the processed area of a present region.
  bool regionPresent(const struct decInfo* info) const;
  ZorviDngRect regionBounds(const struct decInfo* info) const;
  // Copies the final image into the RGBA buffer and runs the noise
  // reduction; the tail shared by the full and the region decode.
  bool placeFinalImage(unsigned char* out, struct decInfo* info);
  const ZorviDngIFD* previewIFD() const;
  bool cancelled() const;
  void parseOpcodeLists();
  // The chain from the first cancel test after the raw read to the region
  // cut-out.
  bool runStagesAfterRead(struct decInfo* info);
  bool parseTree(ZorviDngStream* stream, bool preview, bool vendorBlocks);
  void parseAnyIFD(ZorviDngStream* stream, ZorviDngExif* exif, ZorviDngShared* shared, ZorviDngIFD* ifd,
                   uint64_t ifdOffset, int64_t offsetDelta, uint32_t parentCode, bool preview);
  // parseTag with the IFD record's main-image state given; true when the
  // record took the tag.
  bool offerTag(ZorviDngStream& stream, ZorviDngExif* exif, ZorviDngShared* shared, ZorviDngIFD* ifd,
                uint32_t parentCode, bool recordIsMain, uint32_t tagCode, uint32_t tagType, uint32_t tagCount,
                uint64_t tagOffset, int64_t offsetDelta);
  bool parseMakerNoteHooks(ZorviDngStream& stream, uint32_t parentCode, uint32_t tagCode, uint32_t tagType,
                           uint32_t tagCount, uint64_t tagOffset, int64_t offsetDelta);
  void parsePrivateSections(ZorviDngStream& stream, uint64_t offset, uint64_t count);
  ZorviDngIFD* mainIFD() const;

  // Maker-note IFDs already walked in this parse and the nesting depth of
  // the walk, which end IFDs that point back at themselves.
  std::set<uint64_t, std::less<uint64_t>, DngAllocator<uint64_t>> makerNoteIfdsWalked;
  uint32_t makerNoteDepth = 0;

  // IFDs the walk has read into records (IFD0 aside), so that an IFD listed
  // again (the same SubIFD many times, a chain that loops) is copied rather
  // than read again. Per entry: bit 0 the record took it, bit 1 the record
  // held a full-size NewSubFileType before it.
  struct IfdWalk {
    uint64_t offset;
    int64_t delta;
    bool preview;
    const ZorviDngIFD* record;  // borrowed from the IFD lists
    DngList<uint8_t> entries;
  };
  DngList<IfdWalk> ifdWalks;
};

// Zeroes dst (dstWidth x dstHeight RGBA) and copies the top-left corner
// of the 3-byte source into it with alpha 255; returns min(dstWidth,
// srcWidth).
unsigned convertRGB2RGBA(unsigned char* dst, unsigned dstWidth, unsigned dstHeight, const unsigned char* src,
                         unsigned srcWidth, unsigned srcHeight);

// Lends a kept decoder's cached raw image to a temporary decoder for one
// region decode and takes it back on every exit, exceptions included, so
// that only the kept decoder ever frees it.
class DngRegionImageLoan {
 public:
  DngRegionImageLoan(const ZorviDngDecoder& kept, ZorviDngDecoder& borrower)
      : borrower_(borrower) {
    borrower_.regionRawImage = kept.regionRawImage;
  }
  ~DngRegionImageLoan() { borrower_.regionRawImage = nullptr; }
  DngRegionImageLoan(const DngRegionImageLoan&) = delete;
  DngRegionImageLoan& operator=(const DngRegionImageLoan&) = delete;

 private:
  ZorviDngDecoder& borrower_;
};

}  // namespace zv::dng

#endif  // ZORVI_DNG_DNG_DECODER_H_
