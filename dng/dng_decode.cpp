// The decode pipeline: raw read, opcode list 1, linearization, opcode list
// 2, demosaic, opcode list 3, rendering and the copy into the caller's
// RGBA buffer; region decoding over a cut-out of the raw image, and
// previews (an embedded JPEG first, else the raw image rendered small).
#include <algorithm>
#include <cmath>
#include <cstring>

#include "dng/dng_decoder.h"
#include "dng/dng_errors.h"
#include "dng/dng_linearization.h"
#include "dng/dng_mosaic.h"
#include "dng/dng_noise_reduction.h"
#include "dng/dng_opcode.h"
#include "dng/dng_quadrants.h"
#include "dng/dng_render.h"
#include "dng/dng_safe_math.h"

namespace zv::dng {

namespace {

// Compared with the whole tag value, so an IFD with further bits set besides this one is not taken
// as a preview.
constexpr uint32_t kNewSubFilePreview = 1;

bool is_jpeg(const ZorviDngIFD& ifd) {
  return ifd.compression == kCompressionJPEG || ifd.compression == kCompressionLossyJPEG;
}

// Largest caller buffer taken: 225 megapixels of RGBA.
constexpr uint64_t kMaxRgbaBytes = 225ull * 1000 * 1000 * 4;

// Bytes of a w x h RGBA buffer; 0 for a non-positive side. Sizes past the
// limit (or past size_t) are refused before anything is written.
size_t rgba_bytes(int64_t w, int64_t h) {
  if (w <= 0 || h <= 0) return 0;
  // Callers pass 32-bit signed sides, so the product stays below 2^31 * 2^31 * 4 = 2^64 and cannot
  // wrap before the comparison. 15000 x 15000 pixels gives exactly 900,000,000 bytes and still
  // passes.
  const uint64_t bytes = static_cast<uint64_t>(w) * static_cast<uint64_t>(h) * 4;
  if (bytes > kMaxRgbaBytes || bytes > SIZE_MAX) {
    Throw_dng_error(kDngErrOverflow, nullptr, "Arithmetic overflow computing buffer size.");
  }
  return static_cast<size_t>(bytes);
}

// rows x cols 3-byte pixels to 4-byte pixels with alpha 255.
void rgb_to_rgba(const uint8_t* src, size_t srcStride, uint8_t* dst, size_t dstStride, uint32_t cols,
                 uint32_t rows) {
  // Strides are in bytes and only serve to find the start of a row, so a caller with a single row
  // may pass 0 for both.
  for (uint32_t r = 0; r < rows; ++r) {
    const uint8_t* s = src + r * srcStride;
    uint8_t* d = dst + r * dstStride;
    for (uint32_t c = 0; c < cols; ++c, s += 3, d += 4) {
      d[0] = s[0];
      d[1] = s[1];
      d[2] = s[2];
      d[3] = 255;
    }
  }
}

// The region margins and processed rows and columns (see setRDArea).
struct RegionGeometry {
  int64_t top, bottom, left, right;
};

// Multiplies a rational's part by f, refusing results past 32 bits.
uint32_t scaled_u32(uint32_t v, uint32_t f) {
  // The product of two 32-bit values fits in 64 bits, so the check sees the true result.
  const uint64_t p = static_cast<uint64_t>(v) * f;
  if (p > UINT32_MAX) Throw_dng_error(kDngErrOverflow, nullptr, "Arithmetic overflow computing buffer size.");
  return static_cast<uint32_t>(p);
}

}  // namespace

// The image goes to the top left corner without scaling; what it does not cover stays transparent
// black. Returns the number of columns copied, which is the smaller of the two widths.
unsigned convertRGB2RGBA(unsigned char* dst, unsigned dstWidth, unsigned dstHeight, const unsigned char* src,
                         unsigned srcWidth, unsigned srcHeight) {
  const size_t bytes = static_cast<size_t>(dstWidth) * dstHeight * 4;
  if (bytes != 0) std::memset(dst, 0, bytes);
  const unsigned w = std::min(dstWidth, srcWidth), h = std::min(dstHeight, srcHeight);
  if (w != 0 && h != 0) rgb_to_rgba(src, static_cast<size_t>(srcWidth) * 3, dst, static_cast<size_t>(dstWidth) * 4, w, h);
  return w;
}

bool ZorviDngDecoder::cancelled() const { return dng_cancel_requested(*this); }

// ---- Stages ----

void ZorviDngDecoder::parseOpcodeLists() {
  // Callers have already checked that there is a main IFD. A list with count 0 is never made, and
  // the build stages test for that before they apply one.
  const ZorviDngIFD& main = *mainIFD();
  const struct {
    uint32_t count;
    uint64_t offset;
    DngOwned<ZorviDngOpcodeList>* list;
    uint32_t stage;
  } lists[] = {{main.opcodeList1Count, main.opcodeList1Offset, &opcodeList1, 1},
               {main.opcodeList2Count, main.opcodeList2Offset, &opcodeList2, 2},
               {main.opcodeList3Count, main.opcodeList3Offset, &opcodeList3, 3}};
  for (const auto& l : lists) {
    if (l.count == 0) continue;
    l.list->make(l.stage).parse(*this, *stream, l.count, l.offset);
  }
}

void ZorviDngDecoder::readStage1Image() {
  const ZorviDngIFD* main = mainIFD();
  if (main == nullptr) Throw_dng_error(kDngErrBadFormat, nullptr, "ZorviDngDecoder::readStage1Image");
  // A JPEG-compressed main image that is not baseline is refused. The cancel flag is raised here
  // and in the caller's block before the throw, so code that polls either one stops, and a caller
  // that reuses the block must clear it first.
  if (main->compression == kCompressionJPEG && !main->isBaselineJPEG()) {
    cancelFlag.store(1, std::memory_order_relaxed);
    if (decInfo != nullptr) __atomic_store_n(&decInfo->cancelFlag, 1, __ATOMIC_RELAXED);
    Throw_dng_error(kDngErrBadFormat, nullptr, "ZorviDngReadImage::losslessJPEG");
  }
  main->checkRawLayout();
  const ZorviDngRect bounds(0, 0, static_cast<int32_t>(main->imageLength), static_cast<int32_t>(main->imageWidth));
  // The image has an owner before the read starts, so a throw from readImage does not leak it.
  stage1Image.adopt(makeDngImage(bounds, main->samplesPerPixel, main->getPixelType()));
  main->readImage(*stream, *stage1Image);
  parseOpcodeLists();
}

ZorviDngLinearizationInfo* ZorviDngDecoder::needLinearizationInfo() {
  if (!linearizationInfo) linearizationInfo.make();
  return linearizationInfo.get();
}

void ZorviDngDecoder::applyOpcodeList(ZorviDngOpcodeList& list, ZorviDngImage* image) {
  list.doApply(*this, image);
}

void ZorviDngDecoder::doBuildStage2() {
  stage2Image.reset();
  const ZorviDngRect& active = linearizationInfo->activeArea;
  // Float and 32-bit integer raw data is linearized to float, other types to 16 bits. Stage 2 has
  // the size of the active area and starts at 0, 0, so later stages no longer see the active-area
  // corner.
  const uint32_t type = (stage1Image->pixelType == kTagTypeFloat || stage1Image->pixelType == kTagTypeLong)
                            ? kTagTypeFloat
                            : kTagTypeShort;
  const ZorviDngRect bounds(0, 0, static_cast<int32_t>(active.getHeight()), static_cast<int32_t>(active.getWidth()));
  stage2Image.adopt(makeDngImage(bounds, stage1Image->planes, type));
  linearizationInfo->doLinearize(*this, *stage1Image, *stage2Image);
}

// Opcode list 1 changes the raw values in place and so must run before linearization, list 2 after
// it. Returns false when cancelled; errors are thrown.
bool ZorviDngDecoder::buildStage2Image() {
  if (!stage1Image) Throw_dng_error(kDngErrBadFormat, nullptr, "ZorviDngDecoder::buildStage2Image");
  if (opcodeList1) {
    opcodeList1->doApply(*this, stage1Image.get());
    opcodeList1->clear();
  }
  needLinearizationInfo()->postParse(*this);
  if (cancelled()) return false;
  doBuildStage2();
  if (cancelled()) return false;
  // Stage 1 is freed before list 2 runs, so two large images are not held longer than needed. In
  // region mode this is just the cut-out; the full raw image lives on in regionRawImage.
  stage1Image.reset();
  linearizationInfo.reset();
  if (opcodeList2) {
    opcodeList2->doApply(*this, stage2Image.get());
    opcodeList2->clear();
  }
  return true;
}

void ZorviDngDecoder::doInterpolateStage3(int plane, ZorviDngMatrix* matrices) {
  const ZorviDngPoint scale = mosaicInfo->getDownScale(minimumSize, preferredSize, cropFactor);
  ZorviDngPoint size;
  if (scale.v == 1 && scale.h == 1) {
    size = mosaicInfo->getDstSize(scale);
  } else {
    // A reduced demosaic takes its output size from the caller's block and not from scale, so
    // whoever sets a target size must fill in previewWidth and previewHeight too.
    isPreview = true;
    if (decInfo == nullptr || decInfo->previewWidth <= 0 || decInfo->previewHeight <= 0) {
      Throw_dng_error(kDngErrBadFormat, nullptr, "ZorviDngDecoder::doInterpolateStage3");
    }
    size = ZorviDngPoint(decInfo->previewHeight, decInfo->previewWidth);
  }
  stage3Image.reset();
  stage3Image.adopt(makeDngImage(ZorviDngRect(0, 0, size.v, size.h), mosaicInfo->colorPlanes, stage2Image->pixelType));
  // A plane number outside the image falls back to plane 0.
  const uint32_t srcPlane = (plane >= 0 && static_cast<uint32_t>(plane) < stage2Image->planes) ? plane : 0;
  mosaicInfo->interpolate(*this, *stage2Image, *stage3Image, scale, srcPlane, matrices);
}

void ZorviDngDecoder::doBuildStage3(int plane, ZorviDngMatrix* matrices) {
  if (mosaicInfo && !(mosaicInfo->cfaPatternSize.v == 0 && mosaicInfo->cfaPatternSize.h == 0)) {
    doInterpolateStage3(plane, matrices);
    // Output size over input size: 4000 columns reduced to 1000 give 0.25. Both images must still
    // exist here; buildStage3Image frees stage 2 only afterwards.
    rawToFullScaleH = static_cast<double>(stage3Image->bounds.getWidth()) / stage2Image->bounds.getWidth();
    rawToFullScaleV = static_cast<double>(stage3Image->bounds.getHeight()) / stage2Image->bounds.getHeight();
  } else {
    // Without a mosaic pattern there is nothing to interpolate, so stage 2 is moved, not copied,
    // and stage2Image is empty afterwards.
    stage3Image.reset();
    stage3Image = std::move(stage2Image);
  }
}

void ZorviDngDecoder::doMergeStage3(ZorviDngMatrix* matrices) {
  doInterpolateStage3(0, matrices);
  // Baseline exposure is in stops, so a value of 1 gives a gain of 2 and -1 gives 0.5.
  stage3Gain = std::exp2(shared.baselineExposure.getReal64());
}

bool ZorviDngDecoder::buildStage3Image(int plane) {
  if (!stage2Image) Throw_dng_error(kDngErrBadFormat, nullptr, "ZorviDngDecoder::buildStage3Image");
  // The mosaic description is completed before doBuildStage3, which looks at its pattern size to
  // choose between interpolating and passing stage 2 on.
  if (mosaicInfo) mosaicInfo->postParse(*this);
  if (cancelled()) return false;
  doBuildStage3(plane, nullptr);
  if (cancelled()) return false;
  stage2Image.reset();
  mosaicInfo.reset();
  // A demosaic that enlarged the image scales the crop with it.
  auto fold = [](double& scale, ZorviDngUrational& cropSize, ZorviDngUrational& cropOrigin,
                 ZorviDngUrational& defaultScale) {
    // The negated test also leaves on NaN. A reduced or unscaled image keeps its crop as it is.
    if (!(scale > 1.0)) return;
    // With a scale of 2, f is 2: a crop size of 3000/1 becomes 6000/1, a default scale of 1/1
    // becomes 1/2, and the remaining scale is 1. The crop covers the same part of the picture and
    // the final size is unchanged.
    const uint32_t f = saturate_u32(scale + 0.5);
    cropSize.n = scaled_u32(cropSize.n, f);
    cropOrigin.n = scaled_u32(cropOrigin.n, f);
    defaultScale.d = scaled_u32(defaultScale.d, f);
    scale /= f;
  };
  fold(rawToFullScaleH, defaultCropSizeH, defaultCropOriginH, defaultScaleH);
  fold(rawToFullScaleV, defaultCropSizeV, defaultCropOriginV, defaultScaleV);
  if (opcodeList3) {
    opcodeList3->doApply(*this, stage3Image.get());
    opcodeList3->clear();
  }
  return true;
}

bool ZorviDngDecoder::rendering() {
  ZorviDngRender render(*this);
  if (cancelled()) return false;
  DngOwned<ZorviDngImage> image;
  image.adopt(render.doRender(this));
  if (cancelled()) return false;
  // The old final image is replaced only after an uncancelled render; otherwise the new one is
  // freed with the local owner.
  finalImage = std::move(image);
  return true;
}

void ZorviDngDecoder::readTransparencyMask() {
  // An index outside the list, such as the -1 that stands for no mask, leaves transparencyMask as
  // it was.
  if (maskIndex < 0 || static_cast<size_t>(maskIndex) >= ifds.size()) return;
  const ZorviDngIFD& mask = *ifds[static_cast<size_t>(maskIndex)];
  mask.checkRawLayout();
  const ZorviDngRect bounds(0, 0, static_cast<int32_t>(mask.imageLength), static_cast<int32_t>(mask.imageWidth));
  transparencyMask.adopt(makeDngImage(bounds, 1, mask.getPixelType()));
  mask.readImage(*stream, *transparencyMask);
}

// ---- User levels and regions ----

void ZorviDngDecoder::useUserBlackWhiteLevel(struct decInfo* info) {
  ZorviDngIFD* main = mainIFD();
  // The caller's levels count only with UseInfo at 1 and both file repeat counts non-zero; in
  // other cases the levels parsed from the file stay in force.
  if (info == nullptr || main == nullptr || info->UseInfo != 1 || info->FileBlackLevelRepeatCols == 0 ||
      info->FileBlackLevelRepeatRows == 0) {
    return;
  }
  // Repeat counts outside the table would index past it in linearization.
  if (info->UserBlackLevelRepeatRows < 1 || info->UserBlackLevelRepeatRows > 8 ||
      info->UserBlackLevelRepeatCols < 1 || info->UserBlackLevelRepeatCols > 8) {
    Throw_dng_error(kDngErrBadFormat, nullptr, "ZorviDngDecoder::useUserBlackWhiteLevel");
  }
  main->blackLevelRepeatRows = static_cast<uint32_t>(info->UserBlackLevelRepeatRows);
  main->blackLevelRepeatCols = static_cast<uint32_t>(info->UserBlackLevelRepeatCols);
  // The sizes are those of the IFD's tables, so these must keep the same layout as decInfo's:
  // doubles, [8][8][4] for black and [4] for white. The copy has to happen after parsing and
  // before linearization reads the levels.
  std::memcpy(main->blackLevel, info->UserBlackLevel, sizeof main->blackLevel);
  std::memcpy(main->whiteLevel, info->UserWhiteLevel, sizeof main->whiteLevel);
}

bool ZorviDngDecoder::regionPresent(const struct decInfo* info) const {
  // The bottom and right edges are exclusive, so a zeroed block means no region and the whole
  // image is decoded.
  return info != nullptr && info->rd_t < info->rd_b && info->rd_l < info->rd_r;
}

ZorviDngRect ZorviDngDecoder::regionBounds(const struct decInfo* info) const {
  const int64_t cx = info->cropOriginX, cy = info->cropOriginY;
  const int64_t ws = imageBounds.getWidth(), hs = imageBounds.getHeight();
  // The region is enlarged by a margin on each side, which gives the later stages neighbouring
  // pixels to work with. The margin is 4 unless the crop origin on that axis is non-zero; then it
  // is the width of the border outside the crop.
  int64_t mL = 4, mR = 4, mT = 4, mB = 4;
  // A crop reaching past the image gives no negative margin.
  if (cx != 0) {
    mL = cx;
    mR = std::max<int64_t>(0, ws - cx - info->cropSizeWidth);
  }
  if (cy != 0) {
    mT = cy;
    mB = std::max<int64_t>(0, hs - cy - info->cropSizeHeight);
  }
  // An odd start is moved back by one, so that with an even margin the cut begins on an even row
  // or column and a 2 x 2 mosaic keeps its phase. Image width 4000, crop origin 12, crop width
  // 3976 and columns 101 to 301 give margins of 12, left = 101 - 12 - 1 = 88 and right = 301 + 12
  // + 1 = 314.
  const int64_t oddT = info->rd_t > mT ? (info->rd_t & 1) : 0;
  const int64_t oddL = info->rd_l > mL ? (info->rd_l & 1) : 0;
  const int64_t top = std::max<int64_t>(0, info->rd_t - mT - oddT);
  const int64_t bottom = std::min<int64_t>(std::max<int64_t>(0, hs - imageBounds.t), mB + info->rd_b + oddT);
  const int64_t left = std::max<int64_t>(0, info->rd_l - mL - oddL);
  const int64_t right = std::min<int64_t>(std::max<int64_t>(0, ws - imageBounds.l), mR + info->rd_r + oddL);
  auto clamp32 = [](int64_t v) { return static_cast<int32_t>(std::min<int64_t>(std::max<int64_t>(v, INT32_MIN), INT32_MAX)); };
  return ZorviDngRect(clamp32(top), clamp32(left), clamp32(bottom), clamp32(right));
}

void ZorviDngDecoder::setRDArea(struct decInfo* info) {
  ZorviDngIFD* main = mainIFD();
  if (main == nullptr) Throw_dng_error(kDngErrBadFormat, nullptr, "ZorviDngDecoder::setRDArea");
  imageBounds = ZorviDngRect(0, 0, saturate_i32(main->imageLength), saturate_i32(main->imageWidth));
  // This copy keeps the file's active area. The one in the main IFD is replaced below, and
  // cut_region still needs the original corner to find the region in the raw image.
  activeArea = main->activeArea;
  // The bounds become the size of the active area with the corner at 0, 0. The subtraction is done
  // in double so that it cannot overflow 32 bits before it is saturated.
  if (activeArea.r != 0) imageBounds.r = saturate_i32(static_cast<double>(activeArea.r) - activeArea.l);
  if (activeArea.b != 0) imageBounds.b = saturate_i32(static_cast<double>(activeArea.b) - activeArea.t);
  if (!regionPresent(info)) return;
  auto shift = [](int32_t& v, int32_t d) { v = saturate_i32(static_cast<double>(v) + d); };
  // The caller's rectangle changes in place from crop-relative to active-area-relative, and the
  // later stages read it in that form. Calling this twice for one request would add the crop
  // origin twice.
  shift(info->rd_t, info->cropOriginY);
  shift(info->rd_b, info->cropOriginY);
  shift(info->rd_l, info->cropOriginX);
  shift(info->rd_r, info->cropOriginX);
  regionArea = regionBounds(info);
  main->activeArea = ZorviDngRect(0, 0, saturate_i32(static_cast<double>(regionArea.b) - regionArea.t),
                                  saturate_i32(static_cast<double>(regionArea.r) - regionArea.l));
  // The cut-out is also the crop, so that the raw layout (crop within the
  // active area) still holds; the final cut uses the caller's rectangle.
  main->defaultCropOriginH = ZorviDngUrational(0, 1);
  // decInfo keeps the real crop origin, which regionBounds and finalizeImageByRD go on using after
  // the IFD's crop has been reset.
  main->defaultCropOriginV = ZorviDngUrational(0, 1);
  main->defaultCropSizeH = ZorviDngUrational(main->activeArea.getWidth(), 1);
  main->defaultCropSizeV = ZorviDngUrational(main->activeArea.getHeight(), 1);
}

namespace {

// The rows and columns `area` of S, offset by the active-area corner, as a
// new image; refused when they do not lie in S.
ZorviDngImage* cut_region(const ZorviDngDecoder& d, const ZorviDngImage& s, const ZorviDngRect& area,
                          const ZorviDngRect& active) {
  // Sums are taken in 64 bits so that a large corner cannot wrap past the bounds check. A region
  // top of 88 in an active area that starts at row 16 is read from raw row 104.
  const int64_t t = static_cast<int64_t>(area.t) + active.t, l = static_cast<int64_t>(area.l) + active.l;
  const int64_t b = t + area.getHeight(), r = l + area.getWidth();
  if (area.isEmpty() || t < s.bounds.t || l < s.bounds.l || b > s.bounds.b || r > s.bounds.r) {
    Throw_dng_error(kDngErrBadFormat, nullptr, "ZorviDngDecoder::getRegionStage1Image");
  }
  DngOwned<ZorviDngImage> out;
  out.adopt(d.makeDngImage(ZorviDngRect(0, 0, static_cast<int32_t>(area.getHeight()), static_cast<int32_t>(area.getWidth())),
                           s.planes, s.pixelType));
  // One copy takes a full row with all its planes, so this relies on interleaved samples with no
  // gaps between pixels.
  const size_t rowBytes = static_cast<size_t>(area.getWidth()) * s.planes * s.getPixelSize();
  for (uint32_t row = 0; row < area.getHeight(); ++row) {
    std::memcpy(out->buffer->getPixel(static_cast<int32_t>(row), 0, 0),
                s.buffer->getPixel(static_cast<int32_t>(t + row), static_cast<int32_t>(l), 0), rowBytes);
  }
  // Ownership passes to the caller; until here a throw frees the new image.
  return out.release();
}

}  // namespace

void ZorviDngDecoder::getRegionStage1Image(struct decInfo* info) {
  if (!regionPresent(info) || !stage1Image) return;
  const ZorviDngRect area = regionBounds(info);
  // The cut is made before anything is given up, so if it throws, stage 1 and the kept raw image
  // are still in place.
  ZorviDngImage* cut = cut_region(*this, *stage1Image, area, activeArea);
  dng_delete(regionRawImage);
  // The full raw image is kept so that further regions can be cut from it without reading the file
  // again, while the cut-out takes its place as stage 1.
  regionRawImage = stage1Image.release();
  stage1Image.adopt(cut);
}

void ZorviDngDecoder::finalizeImageByRD(struct decInfo* info) {
  if (!regionPresent(info) || !finalImage) return;
  const int64_t ws = imageBounds.getWidth(), hs = imageBounds.getHeight();
  // The requested size after clipping to the image: columns 101 to 301 of 4000 give w = 200, and a
  // negative start counts as 0.
  const int64_t h = std::min<int64_t>(std::max<int64_t>(0, hs - imageBounds.t), info->rd_b) - std::max(0, info->rd_t);
  const int64_t w = std::min<int64_t>(std::max<int64_t>(0, ws - imageBounds.l), info->rd_r) - std::max(0, info->rd_l);
  const int64_t mL = info->cropOriginX != 0 ? info->cropOriginX : 4;
  const int64_t mT = info->cropOriginY != 0 ? info->cropOriginY : 4;
  // Undoes the margin that regionBounds added. For column 101 with margin 12 the offset is 12 + 1
  // = 13, and 88 + 13 = 101. Near the edge the margin was cut short, so for column 5 the offset is
  // 5. The two methods must change together.
  const int64_t offL = std::min<int64_t>(mL + (info->rd_l > mL ? (info->rd_l & 1) : 0), std::max(0, info->rd_l));
  const int64_t offT = std::min<int64_t>(mT + (info->rd_t > mT ? (info->rd_t & 1) : 0), std::max(0, info->rd_t));
  const ZorviDngImage& f = *finalImage;
  // A rectangle outside the image, or stages that changed the region's
  // size, leave nothing to cut.
  if (h <= 0 || w <= 0 || offT + h > f.bounds.getHeight() || offL + w > f.bounds.getWidth()) {
    Throw_dng_error(kDngErrBadFormat, nullptr, "ZorviDngDecoder::finalizeImageByRD");
  }
  const ZorviDngRect area(static_cast<int32_t>(offT), static_cast<int32_t>(offL), static_cast<int32_t>(offT + h),
                          static_cast<int32_t>(offL + w));
  // The area is already relative to the final image, so the default rectangle stands in for the
  // active area and adds no offset.
  ZorviDngImage* cut = cut_region(*this, f, area, ZorviDngRect());
  finalImage.adopt(cut);
}

// ---- The chains ----

bool ZorviDngDecoder::runStagesAfterRead(struct decInfo* info) {
  // Shared by full, region and preview decodes. Stage 1, the opcode lists and the parsed negative
  // must be ready. False means cancelled, while errors are thrown.
  if (cancelled()) return false;
  if (maskIndex != -1) {
    readTransparencyMask();
    if (cancelFlag.load(std::memory_order_relaxed) == 1) return false;
  }
  if (info != nullptr && __atomic_load_n(&info->cancelFlag, __ATOMIC_RELAXED) == 1) return false;
  if (!buildStage2Image()) return false;
  if (cancelled()) return false;
  if (!buildStage3Image(0)) return false;
  if (cancelled()) return false;
  if (!rendering()) return false;
  if (cancelled()) return false;
  // Comes last because it cuts the rendered image back to the caller's rectangle; the stages
  // before it work on the region with its margins.
  finalizeImageByRD(info);
  return true;
}

// A null info decodes the whole image with the file's levels. This overload does not set the
// decInfo member, so the caller must do so if the block's cancel flag and preview size are to be
// seen by the stages.
bool ZorviDngDecoder::decode(struct decInfo* info) {
  if (!parse(stream.get())) return false;
  postParse();
  if (mainIFD() == nullptr) Throw_dng_error(kDngErrBadFormat, nullptr, "ZorviDngDecoder::decode");
  // The user levels and the region both overwrite tags of the main IFD, so they must follow
  // postParse, which completes it, and precede the raw read and the stages that use those tags.
  useUserBlackWhiteLevel(info);
  setRDArea(info);
  parse_negative();
  postParse_negative();
  preferredSize = info != nullptr && info->targetSize > 0 ? static_cast<uint32_t>(info->targetSize) : 0;
  readStage1Image();
  getRegionStage1Image(info);
  return runStagesAfterRead(info);
}

bool ZorviDngDecoder::decode() {
  struct decInfo* saved = decInfo;
  // A block left from an earlier call must not steer this decode through its cancel flag or
  // preview size.
  decInfo = nullptr;
  const bool ok = decode(static_cast<struct decInfo*>(nullptr));
  decInfo = saved;
  return ok;
}

bool ZorviDngDecoder::decode(unsigned char* out, unsigned width, unsigned height) {
  if (!decode()) return false;
  const ZorviDngImage& f = *finalImage;
  // The first width x height pixels taken as one run, within the image.
  const size_t avail = static_cast<size_t>(f.bounds.getWidth()) * f.bounds.getHeight();
  // Rows are not lined up: with an image 100 pixels wide and a buffer 50 wide, the first image row
  // fills two buffer rows. The copy is passed as a single row, so the strides of 0 are not used,
  // and it relies on the image rows lying back to back.
  const size_t want = static_cast<size_t>(width) * height;
  if (want != 0) std::memset(out, 0, want * 4);
  const size_t n = std::min(avail, want);
  rgb_to_rgba(static_cast<const uint8_t*>(f.buffer->getPixel(0, 0, 0)), 0, out, 0, static_cast<uint32_t>(n), n != 0 ? 1 : 0);
  return true;
}

bool ZorviDngDecoder::placeFinalImage(unsigned char* out, struct decInfo* info) {
  const ZorviDngImage& f = *finalImage;
  const int64_t W = f.bounds.getWidth(), H = f.bounds.getHeight();
  const uint8_t* src = static_cast<const uint8_t*>(f.buffer->getPixel(0, 0, 0));
  const size_t srcStride = static_cast<size_t>(f.buffer->rowStep) * f.getPixelSize();
  // The caller's buffer as it was given, before a region resizes it.
  const size_t capacity = rgba_bytes(info->width, info->height);
  if (!regionPresent(info)) {
    // The crop comes from the decoder's members, which buildStage3Image has already scaled if the
    // demosaic enlarged the image.
    const int64_t ox = round_i32(defaultCropOriginH.getReal64()), oy = round_i32(defaultCropOriginV.getReal64());
    const int64_t cw = round_i32(defaultCropSizeH.getReal64()), ch = round_i32(defaultCropSizeV.getReal64());
    auto extent = [](int64_t o, int64_t c, int64_t full, int64_t buf) {
      // With origin 10, crop 4000 and full size 4000 the extent is 3990, and a buffer of 3000
      // limits it to 3000. A crop of 0 stands for the whole image from the origin on.
      int64_t e = (o + c > full) ? full - o : c;
      if (e == 0) e = full;
      e = std::min(e, full - o);
      return std::max<int64_t>(0, std::min(e, buf));
    };
    if (ox < W && oy < H && capacity != 0) {
      const int64_t w = extent(ox, cw, W, info->width), h = extent(oy, ch, H, info->height);
      // Centres the picture: 900 columns in a buffer 1000 wide start at column 50. The extents
      // never exceed the buffer, so neither difference is negative.
      const size_t offset = static_cast<size_t>((info->height - h) / 2) * info->width + (info->width - w) / 2;
      rgb_to_rgba(src + oy * srcStride + ox * 3, srcStride, out + offset * 4, static_cast<size_t>(info->width) * 4,
                  static_cast<uint32_t>(w), static_cast<uint32_t>(h));
    }
  } else {
    // The block reports the region's size back to the caller, and the output rows are packed to
    // that width instead of the width passed in.
    if (info->rd_b > info->rd_t && info->rd_r > info->rd_l) {
      info->width = info->rd_r - info->rd_l;
      info->height = info->rd_b - info->rd_t;
    }
    // The part of the rectangle above or left of the image has no pixels. With rd_l = -20 the
    // image starts at output column 20, and the columns before it stay zero.
    const int64_t rowOff = std::max(0, -info->rd_t), colOff = std::max(0, -info->rd_l);
    const int64_t stride = info->width;
    // Rows past the buffer the caller zeroed are never written.
    const int64_t rowsFit = stride > 0 ? static_cast<int64_t>(capacity / 4 / static_cast<size_t>(stride)) : 0;
    const int64_t cols = std::min(W, stride - colOff);
    const int64_t rows = std::min({H, static_cast<int64_t>(info->height) - rowOff, rowsFit - rowOff});
    if (cols > 0 && rows > 0) {
      rgb_to_rgba(src, srcStride, out + static_cast<size_t>(rowOff * stride + colOff) * 4, static_cast<size_t>(stride) * 4,
                  static_cast<uint32_t>(cols), static_cast<uint32_t>(rows));
    }
  }
  // A region larger than the buffer was copied only in part, so the filter, which works in place
  // over the whole size, is skipped for it.
  if (info->count_nr >= 1 && info->width > 0 && info->height > 0 &&
      rgba_bytes(info->width, info->height) <= capacity) {
    ZorviDngNoiseReduction nr(static_cast<uint32_t>(info->count_nr));
    nr.doNoiseReductionBiLateralFilter(*this, out, out, static_cast<uint32_t>(info->width),
                                       static_cast<uint32_t>(info->height));
  }
  // A cancel that arrives this late still returns false, although the pixels have already been
  // written.
  if (cancelFlag.load(std::memory_order_relaxed) == 1) return false;
  return __atomic_load_n(&info->cancelFlag, __ATOMIC_RELAXED) != 1;
}

bool ZorviDngDecoder::decode(unsigned char* out, struct decInfo* info) {
  decInfo = info;
  // An oversized buffer is refused before it is touched. Zeroing it first means that a cancelled
  // decode leaves transparent black, and so does the space around a smaller picture. info must not
  // be null here.
  const size_t bytes = rgba_bytes(info->width, info->height);
  if (bytes != 0) std::memset(out, 0, bytes);
  if (!decode(info)) return false;
  return placeFinalImage(out, info);
}

bool ZorviDngDecoder::decode_for_RD(struct decInfo* info) {
  ZorviDngImage* lent = regionRawImage;
  regionRawImage = nullptr;  // never freed here: the kept decoder owns it
  if (!parse(stream.get())) return false;
  postParse();
  const ZorviDngIFD* main = mainIFD();
  // Needs the full raw image kept by an earlier region decode; without it there is nothing to cut
  // from.
  if (main == nullptr || lent == nullptr) return false;
  useUserBlackWhiteLevel(info);
  // The file's crop has to be stored before setRDArea, which shifts the rectangle by it and then
  // replaces the crop in the IFD.
  info->cropOriginX = round_i32(main->defaultCropOriginH.getReal64());
  info->cropOriginY = round_i32(main->defaultCropOriginV.getReal64());
  info->cropSizeWidth = round_i32(main->defaultCropSizeH.getReal64());
  info->cropSizeHeight = round_i32(main->defaultCropSizeV.getReal64());
  setRDArea(info);
  // A rectangle that misses the image ends here: columns from 5000 on in an image 4000 wide give a
  // left edge beyond the right one.
  if (!(regionArea.l < regionArea.r && regionArea.t < regionArea.b)) return false;
  parse_negative();
  postParse_negative();
  preferredSize = info->targetSize > 0 ? static_cast<uint32_t>(info->targetSize) : 0;
  // The raw read is skipped in this path, and with it the parsing of the opcode lists that
  // readStage1Image does.
  parseOpcodeLists();
  // The region is copied because opcode list 1 changes stage 1 in place, and the lent image must
  // stay unchanged for the next region.
  stage1Image.adopt(cut_region(*this, *lent, regionBounds(info), activeArea));
  return runStagesAfterRead(info);
}

bool ZorviDngDecoder::decode_for_RD(unsigned char* out, struct decInfo* info) {
  const size_t bytes = rgba_bytes(info->width, info->height);
  if (bytes != 0) std::memset(out, 0, bytes);
  if (cancelFlag.load(std::memory_order_relaxed) == 1) {
    // The pointer is only borrowed. Dropping it on this early way out keeps this decoder from
    // freeing an image that the kept one still uses.
    regionRawImage = nullptr;
    return false;
  }
  decInfo = info;
  if (!decode_for_RD(info)) {
    regionRawImage = nullptr;
    return false;
  }
  return placeFinalImage(out, info);
}

// ---- Previews ----

const ZorviDngIFD* ZorviDngDecoder::previewIFD() const {
  // The first JPEG preview wins even if another kind comes before it; without one, the first
  // preview of whatever compression is returned, and null if there is none.
  const ZorviDngIFD* first = nullptr;
  for (const auto& ifd : ifds) {
    if (!ifd || ifd->newSubFileType != kNewSubFilePreview) continue;
    if (first == nullptr) {
      first = ifd.get();
      if (is_jpeg(*first)) return first;
    } else if (is_jpeg(*ifd)) {
      return ifd.get();
    }
  }
  return first;
}

ZorviDngImage* ZorviDngDecoder::readPreviewImage() {
  for (const auto& ifd : ifds) {
    if (!ifd || ifd->newSubFileType != kNewSubFilePreview) continue;
    // Takes the first preview in file order, whatever its compression, unlike previewIFD. The
    // caller owns the result.
    ifd->checkRawLayout();
    const ZorviDngRect bounds(0, 0, static_cast<int32_t>(ifd->imageLength), static_cast<int32_t>(ifd->imageWidth));
    DngOwned<ZorviDngImage> image;
    image.adopt(makeDngImage(bounds, ifd->samplesPerPixel, ifd->getPixelType()));
    ifd->readImage(*stream, *image);
    return image.release();
  }
  return nullptr;
}

void ZorviDngDecoder::parsePreviewSize(unsigned* size) {
  // size must have room for two values, width then height. They stay 0 when the file does not
  // parse, is not a valid DNG or has no preview.
  size[0] = size[1] = 0;
  if (!parse(stream.get())) return;
  postParse();
  if (!shared.isValidDNG() || magic != kTiffMagic || mainIndex == -1) return;
  parse_negative();
  postParse_negative();
  const ZorviDngIFD* p = previewIFD();
  if (p == nullptr) return;
  size[0] = p->imageWidth;
  size[1] = p->imageLength;
}

bool ZorviDngDecoder::decodePreview(struct decInfo* info) {
  // Expects the file to be parsed already; otherwise this is the same chain as decode(info).
  preferredSize = info->targetSize > 0 ? static_cast<uint32_t>(info->targetSize) : 0;
  readStage1Image();
  getRegionStage1Image(info);
  return runStagesAfterRead(info);
}

ZorviDngImage* ZorviDngDecoder::decodePreviewImage(unsigned width, unsigned height) {
  if (!parse(stream.get())) return nullptr;
  postParse();
  parse_negative();
  postParse_negative();
  const ZorviDngIFD* p = previewIFD();
  if (p == nullptr) return nullptr;
  // An embedded JPEG is returned at its stored size; width and height matter only for the rendered
  // path below.
  if (is_jpeg(*p)) {
    p->checkRawLayout();
    const ZorviDngRect bounds(0, 0, static_cast<int32_t>(p->imageLength), static_cast<int32_t>(p->imageWidth));
    DngOwned<ZorviDngImage> image;
    image.adopt(makeDngImage(bounds, p->samplesPerPixel, p->getPixelType()));
    p->readImage(*stream, *image);
    return image.release();
  }
  if (mainIndex == -1) return nullptr;
  struct decInfo info;
  // A zeroed block asks for no region, no user levels and no noise reduction, so only the target
  // and preview sizes need filling in.
  std::memset(&info, 0, sizeof info);
  info.targetSize = saturate_i32(std::max(width, height));
  info.previewWidth = saturate_i32(width);
  info.previewHeight = saturate_i32(height);
  struct decInfo* saved = decInfo;
  // The member points at a local while the stages run, so it must be restored on the throwing path
  // as well, or it would be left dangling.
  decInfo = &info;
  bool ok = false;
  try {
    ok = decodePreview(&info);
  } catch (...) {
    decInfo = saved;
    throw;
  }
  decInfo = saved;
  if (!ok) return nullptr;
  // The image leaves the decoder, and the caller must free it.
  return finalImage.release();
}

void ZorviDngDecoder::decodePreviewImage(unsigned char* out, unsigned width, unsigned height) {
  DngOwned<ZorviDngImage> image;
  image.adopt(decodePreviewImage(width, height));
  // Without a preview the buffer is left untouched, not zeroed.
  if (!image) return;
  const size_t bytes = static_cast<size_t>(width) * height * 4;
  if (bytes != 0) std::memset(out, 0, bytes);
  // A JPEG preview of one plane is spread to grey.
  const ZorviDngImage& im = *image;
  // Copies the top left part without scaling. A smaller preview leaves the rest transparent black,
  // and one whose samples are not bytes leaves the whole buffer so.
  const uint32_t w = std::min<uint32_t>(im.bounds.getWidth(), width), h = std::min<uint32_t>(im.bounds.getHeight(), height);
  if (w == 0 || h == 0 || im.pixelType != kTagTypeByte) return;
  for (uint32_t r = 0; r < h; ++r) {
    for (uint32_t c = 0; c < w; ++c) {
      const uint8_t* s = static_cast<const uint8_t*>(im.buffer->getPixel(static_cast<int32_t>(r), static_cast<int32_t>(c), 0));
      uint8_t* d = out + (static_cast<size_t>(r) * width + c) * 4;
      // Stepping by planeStep finds the other channels whether the planes are interleaved or
      // stored apart. An image with two planes also shows its first as grey.
      const ptrdiff_t step = im.buffer->planeStep;
      d[0] = s[0];
      d[1] = im.planes >= 3 ? s[step] : s[0];
      d[2] = im.planes >= 3 ? s[2 * step] : s[0];
      d[3] = 255;
    }
  }
}

}  // namespace zv::dng
