// The DNG tag records on hostile files: IFD0, its SubIFDs and chained IFDs,
// the Exif, GPS and interoperability IFDs walked into the IFD records, the
// Exif values and the shared values; then their post-parse steps, the
// version check, the raw-layout check and, for layouts it passes, an image
// of the raw IFD with a buffer put into it and trimmed to the active area;
// tile byte counts, the negative's setters, orientation, the maker-note and
// IPTC copies and extra camera profiles. Every DNG error is caught as the
// entry points do; anything else is a finding.
//
// Tail: flags (bit 0: skip the image step). The rest is the file.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "dng/dng_area_copy.h"
#include "dng/dng_color_space.h"
#include "dng/dng_decoder.h"
#include "dng/dng_errors.h"
#include "dng/dng_image.h"
#include "dng/dng_orientation.h"
#include "dng/dng_tag_types.h"
#include "tests/common/dng_ifd_walk.h"
#include "tests/fuzz/fuzz_input.h"

namespace {

using namespace zv::dng;

constexpr uint32_t kMaxSubIfds = 6;
constexpr uint32_t kMaxChained = 3;
constexpr uint64_t kMaxSamples = 1u << 20;
constexpr uint32_t kMaxTiles = 4096;
constexpr uint32_t kMaxTileSide = 1u << 16;

using zv::fuzz::sink;

template <typename Body>
void guarded(Body&& body) {
  sink(dng_guarded_call([&] {
    body();
    return 0;
  }));
}

// The bytes a buffer over `area` addresses from its data, or 0 when an
// extent is empty.
uint64_t addressed_bytes(const ZorviDngPixelBuffer& b) {
  const uint64_t h = b.area.getHeight(), w = b.area.getWidth();
  if (h == 0 || w == 0 || b.planes == 0) return 0;
  return ((h - 1) * static_cast<uint64_t>(b.rowStep) + (w - 1) * static_cast<uint64_t>(b.colStep) +
          (b.planes - 1) * static_cast<uint64_t>(b.planeStep) + 1) *
         b.pixelSize;
}

void exercise_image(const ZorviDngIFD& ifd, const uint8_t* bytes, size_t size) {
  ifd.checkRawLayout();
  const uint64_t samples = static_cast<uint64_t>(ifd.imageWidth) * ifd.imageLength * ifd.samplesPerPixel;
  if (samples > kMaxSamples) return;
  ZorviDngImage image(ZorviDngRect(0, 0, static_cast<int32_t>(ifd.imageLength), static_cast<int32_t>(ifd.imageWidth)),
                      ifd.samplesPerPixel, ifd.getPixelType());
  std::memset(image.data.data(), 0, image.dataSize);
  const uint32_t planar = ifd.planarConfiguration == kPlanarPlanar || ifd.planarConfiguration == kPlanarRowInterleaved
                              ? ifd.planarConfiguration
                              : kPlanarChunky;
  const ZorviDngRect area = ifd.getTileArea(0, 0);
  if (area.getHeight() <= kMaxTileSide && area.getWidth() <= kMaxTileSide) {
    ZorviDngPixelBuffer tile(area, 0, ifd.samplesPerPixel, ifd.getPixelType(), planar, const_cast<uint8_t*>(bytes),
                             static_cast<uint32_t>(size));
    if (addressed_bytes(tile) <= size) image.putBuffer(tile);
  }
  image.doTrim(ifd.activeArea);
  zv::fuzz::consume(image.data.data(), image.dataSize);
  if (image.pixelType == kTagTypeShort) {
    const ZorviDngPixelBuffer& b = *image.buffer;
    const uint32_t cols = b.area.getWidth();
    float row[4 * 256];
    const uint32_t n = cols < 256 ? cols : 256;
    DoCopyArea16_R32(static_cast<const uint16_t*>(b.getPixel(0, 0)), row, 1, n, b.planes, b.rowStep, b.colStep,
                     b.planeStep, 0, static_cast<int32_t>(b.planes), 1, 65535);
    DoCopyAreaR32_16(row, static_cast<uint16_t*>(b.getPixel(0, 0)), 1, n, b.planes, 0,
                     static_cast<int32_t>(b.planes), 1, b.rowStep, b.colStep, b.planeStep, 65535);
  }
}

void exercise_tiles(const ZorviDngIFD& ifd) {
  const uint64_t across = ifd.getTilesAcross(), down = ifd.TilesDown();
  if (across * down > kMaxTiles) return;
  for (uint32_t r = 0; r < down; ++r)
    for (uint32_t c = 0; c < across; ++c) sink(ifd.getTileByteCount(ifd.getTileArea(r, c)));
}

void exercise_negative(ZorviDngDecoder& d, const ZorviDngIFD& main) {
  const ZorviDngShared& s = d.shared;
  d.setAnalogBalance(s.analogBalance);
  d.setCameraNeutral(s.asShotNeutral);
  d.setCameraWhiteXY(s.asShotWhiteXY);
  if (!s.cameraCalibration1.isEmpty()) d.setCameraCalibration1(s.cameraCalibration1);
  if (!s.cameraCalibration2.isEmpty()) d.setCameraCalibration2(s.cameraCalibration2);
  d.setShadowScale(s.shadowScale);
  for (uint32_t c = 0; c < 5; ++c) {
    sink(d.getAnalogBalance(c));
    sink(d.getCameraNeutralR(c).getReal64());
  }
  d.defaultCropSizeH = main.defaultCropSizeH;
  d.defaultCropSizeV = main.defaultCropSizeV;
  d.defaultScaleH = main.defaultScaleH;
  d.defaultScaleV = main.defaultScaleV;
  d.bestQualityScale = main.bestQualityScale;
  d.originalDefaultFinalSize = s.originalDefaultFinalSize;
  d.originalBestQualityFinalSize = s.originalBestQualityFinalSize;
  d.setDefaultOriginalSizes();
  sink(static_cast<double>(d.originalDefaultFinalSize.v) + d.originalBestQualityFinalSize.h);
  const ZorviDngVector3 xyz = XYtoXYZ(s.asShotWhiteXY);
  sink(XYZtoXY(xyz).x);
  ZorviDngOrientation o;
  o.setTIFF(main.orientation);
  ZorviDngMatrix m;
  for (uint32_t c = 0; c <= 8; ++c) {
    const ZorviDngOrientation sum = o + -ZorviDngOrientation(c);
    sink(sum.calcForwardMatrix3by3(m, (c & 1) != 0));
    sink(m.m[0][2]);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zv::fuzz::Input in(data, size);
  const uint8_t flags = in.tail8();
  zv::fuzz::Block source(in.data(), in.size());
  if (source.get() == nullptr) return 0;

  ZorviDngDecoder d(reinterpret_cast<char*>(source.get()), static_cast<unsigned>(source.size()));
  ZorviDngStream& s = *d.stream;
  uint64_t ifd0 = 0;
  guarded([&] {
    const uint16_t mark = s.get_ZMUINT16();
    if (mark == 0x4D4D) s.setBigEndian();
    s.get_ZMUINT16();
    ifd0 = s.get_ZMUINT32();
  });
  if (ifd0 == 0) return 0;

  // IFD0, the chain after it, and the SubIFDs of IFD0.
  d.ifds.emplace_back().make();
  uint64_t next = 0;
  guarded([&] { next = zv::test::walk_ifd(s, ifd0, 0, {d.ifds[0].get(), &d.exif, &d.shared}); });
  for (uint32_t n = 0; n < kMaxChained && next != 0; ++n) {
    ZorviDngIFD& ifd = d.chainedIfds.emplace_back().make();
    const uint64_t at = next;
    next = 0;
    guarded([&] { next = zv::test::walk_ifd(s, at, 131072 + n, {&ifd, nullptr, nullptr}); });
  }
  const ZorviDngIFD& first = *d.ifds[0];
  for (uint32_t j = 0; j < first.subIFDsCount && j < kMaxSubIfds; ++j) {
    guarded([&] {
      s.mPosition = first.subIFDsOffset + 4u * j;
      const uint64_t at = s.get_ZMUINT32();
      ZorviDngIFD& sub = d.ifds.emplace_back().make();
      zv::test::walk_ifd(s, at, zv::test::kParentSubIfd + j, {&sub, &d.exif, &d.shared});
    });
  }
  // The Exif and GPS IFDs, then the interoperability IFD the Exif IFD names.
  if (d.shared.exifIFD != 0) {
    guarded([&] { zv::test::walk_ifd(s, d.shared.exifIFD, kParentExifIfd, {nullptr, &d.exif, &d.shared}); });
  }
  if (d.shared.gpsInfo != 0) {
    guarded([&] { zv::test::walk_ifd(s, d.shared.gpsInfo, kParentGpsIfd, {nullptr, &d.exif, &d.shared}); });
  }
  if (d.shared.interoperabilityIFD != 0) {
    guarded([&] {
      zv::test::walk_ifd(s, d.shared.interoperabilityIFD, kParentInteroperabilityIfd, {nullptr, &d.exif, &d.shared});
    });
  }

  d.exif.postParse(d.shared);
  d.shared.postParse(d.exif);
  bool valid = false;
  guarded([&] { valid = d.shared.isValidDNG(); });
  sink(valid);
  for (auto& ifd : d.ifds) ifd->postParse();
  for (auto& ifd : d.chainedIfds) ifd->postParse();

  for (const auto& ifd : d.ifds) {
    guarded([&] { exercise_tiles(*ifd); });
    if ((flags & 1) == 0) guarded([&] { exercise_image(*ifd, source.get(), source.size()); });
  }
  guarded([&] { exercise_negative(d, *d.ifds.back()); });
  if (d.shared.makerNoteCount != 0) {
    guarded([&] { d.metadata.setMakerNote(s, d.shared.makerNoteOffset, d.shared.makerNoteCount); });
  }
  if (d.shared.iptcLength != 0) {
    guarded([&] { d.metadata.setIPTC(s, d.shared.iptcOffset, d.shared.iptcLength); });
  }
  sink(d.metadata.MakerNoteSize + d.metadata.IPTCBlockSize);
  sink(static_cast<double>(d.shared.extraCameraProfiles.size()));
  sink(static_cast<double>(d.exif.ISOSpeedRatings[0]) + d.exif.ExposureTime.getReal64() +
       d.exif.FNumber.getReal64());
  return 0;
}
