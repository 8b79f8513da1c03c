// Between parsing and the pipeline: the choice of the main image and the
// mask, the size queries that fill the caller's parameter block, the warp
// check of region decoding and the total baseline exposure.
#include "dng/dng_camera_profile.h"
#include "dng/dng_date_time.h"
#include "dng/dng_decoder.h"
#include "dng/dng_errors.h"
#include "dng/dng_safe_math.h"

namespace zv::dng {

namespace {

constexpr uint32_t kNewSubFileMain = 0;
constexpr uint32_t kNewSubFilePreview = 1;
constexpr uint32_t kNewSubFileAlternatePreview = 65537;
constexpr uint32_t kNewSubFileMask = 4;
constexpr int32_t kPreviewGrayGamma22 = 1;
constexpr int32_t kPreviewSRGB = 2;

// Opcode ids of the warps, which move pixels across region borders.
constexpr uint32_t kOpcodeWarpRectilinear = 1;
constexpr uint32_t kOpcodeWarpFisheye = 2;

// Whether the opcode list stored at `offset` holds a warp. The records are
// read in the list's own byte order (big-endian): the id, then the version,
// the flags and the parameter byte count, by which the parameters of the
// other opcodes are stepped over; those parameters are checked when the
// pipeline parses the list. A list that runs past the stream fails with the
// stream's overrun error.
bool opcode_list_holds_warp(const ZorviDngDecoder&, ZorviDngStream& source, uint32_t, uint64_t offset) {
  ZorviDngStream s(&source);
  s.setBigEndian();
  s.mPosition = offset;
  const uint32_t count = s.get_ZMUINT32();
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t id = s.get_ZMUINT32();
    if (id == kOpcodeWarpRectilinear || id == kOpcodeWarpFisheye) return true;
    s.get_ZMUINT32();  // version
    s.get_ZMUINT32();  // flags
    const uint32_t parameterBytes = s.get_ZMUINT32();
    s.checkReadable(parameterBytes);
    s.mPosition += parameterBytes;
  }
  return false;
}

// The default crop rounded half away from zero, saturating.
int32_t crop_value(const ZorviDngUrational& r) { return round_i32(r.getReal64()); }

// A crop side shortened so that origin + size stays within `limit`.
int32_t clipped_size(int32_t origin, int32_t size, uint32_t limit) {
  const int64_t end = static_cast<int64_t>(origin) + size;
  if (end <= static_cast<int64_t>(limit)) return size;
  const int64_t clipped = static_cast<int64_t>(limit) - origin;
  return clipped < INT32_MIN ? INT32_MIN : static_cast<int32_t>(clipped);
}

}  // namespace

bool ZorviDngDecoder::parse() { return parse(stream.get()); }

void ZorviDngDecoder::postParse() {
  exif.postParse(shared);
  shared.postParse(exif);
  for (auto& ifd : ifds) ifd->postParse();
  for (auto& ifd : chainedIfds) ifd->postParse();
  for (auto& list : chainedSubIfds) {
    for (auto& ifd : list) {
      if (ifd) ifd->postParse();
    }
  }
  if (shared.dngVersion == 0) return;

  mainIndex = -1;
  for (size_t i = 0; i < ifds.size(); ++i) {
    ZorviDngIFD& ifd = *ifds[i];
    if (ifd.usesNewSubFileType && ifd.newSubFileType == kNewSubFileMain && mainIndex == -1) {
      mainIndex = static_cast<int32_t>(i);
    }
    if ((ifd.newSubFileType == kNewSubFilePreview || ifd.newSubFileType == kNewSubFileAlternatePreview) &&
        ifd.previewInfo.colorSpace == -1) {
      ifd.previewInfo.colorSpace = ifd.samplesPerPixel == 1 ? kPreviewGrayGamma22 : kPreviewSRGB;
    }
  }
  for (size_t i = 0; i < ifds.size() && maskIndex == -1; ++i) {
    if (ifds[i]->newSubFileType == kNewSubFileMask) maskIndex = static_cast<int32_t>(i);
  }
}

bool ZorviDngDecoder::isValidDng() const { return shared.isValidDNG() && magic == kTiffMagic && mainIndex != -1; }

int ZorviDngDecoder::parseSize(struct decInfo* info) {
  if (!parse(stream.get())) return 0;
  postParse();
  if (!isValidDng()) return 0;
  parse_negative();
  postParse_negative();

  // The main image itself: the first IFD with a NewSubFileType of 0 could be
  // an IFD0 without the tag, whose size and raw data are not the image the
  // pipeline decodes.
  const ZorviDngIFD& main = *mainIFD();
  info->width = static_cast<int32_t>(main.imageWidth);
  info->height = static_cast<int32_t>(main.imageLength);
  info->cropOriginX = crop_value(main.defaultCropOriginH);
  info->cropOriginY = crop_value(main.defaultCropOriginV);
  info->cropSizeWidth = clipped_size(info->cropOriginX, crop_value(main.defaultCropSizeH), main.imageWidth);
  info->cropSizeHeight = clipped_size(info->cropOriginY, crop_value(main.defaultCropSizeV), main.imageLength);

  info->SamplesPerPixel = static_cast<int32_t>(main.samplesPerPixel);
  info->FileBlackLevelRepeatRows = static_cast<int32_t>(main.blackLevelRepeatRows);
  info->FileBlackLevelRepeatCols = static_cast<int32_t>(main.blackLevelRepeatCols);
  for (uint32_t r = 0; r < kMaxRepeatPattern; ++r)
    for (uint32_t c = 0; c < kMaxRepeatPattern; ++c)
      for (uint32_t p = 0; p < kMaxSamplesPerPixel; ++p) info->FileBlackLevel[r][c][p] = main.blackLevel[r][c][p];
  for (uint32_t p = 0; p < kMaxSamplesPerPixel; ++p) info->FileWhiteLevel[p] = main.whiteLevel[p];
  return 1;
}

int ZorviDngDecoder::parseSize_for_RD(struct decInfo* info) {
  if (parseSize(info) == 0) return 0;
  convertString2Char(info->make, kDngMakeBytes, &exif.Make);

  const ZorviDngIFD& main = *mainIFD();
  dng_delete(regionRawImage);
  regionRawImage = nullptr;
  main.checkRawLayout();
  const ZorviDngRect bounds(0, 0, static_cast<int32_t>(main.imageLength), static_cast<int32_t>(main.imageWidth));
  regionRawImage = dng_new<ZorviDngImage>(bounds, main.samplesPerPixel, main.getPixelType());
  main.readImage(*stream, *regionRawImage);
  return 1;
}

int ZorviDngDecoder::parseSize(unsigned* size) {
  size[0] = size[1] = 0;
  if (!parse(stream.get())) return 0;
  postParse();
  const ZorviDngIFD* main = mainIFD();
  if (main == nullptr) return 0;
  parse_negative();
  postParse_negative();
  size[0] = main->imageWidth;
  size[1] = main->imageLength;
  return 1;
}

int ZorviDngDecoder::haveWarpOpcode() {
  const ZorviDngIFD* main = mainIFD();
  if (main == nullptr) return 0;
  const struct {
    uint32_t count;
    uint64_t offset;
  } lists[] = {{main->opcodeList1Count, main->opcodeList1Offset},
               {main->opcodeList2Count, main->opcodeList2Offset},
               {main->opcodeList3Count, main->opcodeList3Offset}};
  for (const auto& list : lists) {
    if (list.count != 0 && opcode_list_holds_warp(*this, *stream, list.count, list.offset)) {
      Throw_dng_error(kDngErrWarpInRegion);
    }
  }
  return 0;
}

double ZorviDngDecoder::getTotalBaselineExposure(const ZorviDngCameraProfile* profile) const {
  double e = shared.baselineExposure.getReal64();
  if (profile != nullptr) e += profile->baselineExposureOffset.getReal64();
  return e;
}

}  // namespace zv::dng
