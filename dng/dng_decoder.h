// ZorviDngDecoder: the one object through which a DNG file or buffer is
// decoded. An entry point makes one per request, runs one operation on it
// and destroys it; only a region decoder is kept between calls. It owns the
// byte stream, every record the parser finds, the camera data the negative
// is built from, the opcode lists and the chain of stage images.
#ifndef ZORVI_DNG_DNG_DECODER_H_
#define ZORVI_DNG_DNG_DECODER_H_

#include <atomic>
#include <cstdint>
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

 private:
  void releaseStageData();
};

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
