// Raw reading on hostile DNG files: IFD0 is walked into an IFD record, and a
// raw IFD that passes the layout check is read into an image (strips, tiles,
// every encoding the reader takes), linearised on the quadrant threads and,
// for CFA images, demosaicked at full size or reduced. Every DNG error is
// caught as the entry points do; anything else is a finding.
//
// Tail: flags (bit 0: stop after reading; bit 1: reduced demosaic).
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "dng/dng_decoder.h"
#include "dng/dng_errors.h"
#include "dng/dng_image.h"
#include "dng/dng_linearization.h"
#include "dng/dng_mosaic.h"
#include "tests/common/dng_ifd_walk.h"
#include "tests/fuzz/fuzz_input.h"

namespace {

using namespace zv::dng;

constexpr uint64_t kMaxSamples = 1u << 20;

void run(ZorviDngDecoder& d, ZorviDngIFD& ifd, uint8_t flags) {
  ifd.postParse();
  ifd.checkRawLayout();
  const uint64_t samples = static_cast<uint64_t>(ifd.imageWidth) * ifd.imageLength * ifd.samplesPerPixel;
  if (samples > kMaxSamples) return;
  // A tile much larger than the image would only be a large allocation.
  if (static_cast<uint64_t>(ifd.tileWidth) * ifd.tileLength > 4 * kMaxSamples) return;
  const ZorviDngRect bounds(0, 0, static_cast<int32_t>(ifd.imageLength), static_cast<int32_t>(ifd.imageWidth));
  d.stage1Image.make(bounds, ifd.samplesPerPixel, ifd.getPixelType());
  std::memset(d.stage1Image->data.data(), 0, d.stage1Image->dataSize);
  ifd.readImage(*d.stream, *d.stage1Image);
  zv::fuzz::consume(d.stage1Image->data.data(), d.stage1Image->dataSize);
  if ((flags & 1) != 0) return;

  ZorviDngLinearizationInfo& lin = d.linearizationInfo.make();
  lin.parse(*d.stream, ifd);
  lin.postParse(d);
  const ZorviDngRect& a = lin.activeArea;
  const uint32_t stage2Type = d.stage1Image->pixelType == kTagTypeShort || d.stage1Image->pixelType == kTagTypeByte
                                  ? kTagTypeShort
                                  : kTagTypeFloat;
  d.stage2Image.make(ZorviDngRect(0, 0, static_cast<int32_t>(a.getHeight()), static_cast<int32_t>(a.getWidth())),
                     ifd.samplesPerPixel, stage2Type);
  lin.doLinearize(d, *d.stage1Image, *d.stage2Image);
  zv::fuzz::consume(d.stage2Image->data.data(), d.stage2Image->dataSize);
  if (ifd.photometricInterpretation != kPhotometricCfa) return;

  d.shared.cameraProfile.colorPlanes = 3;
  ZorviDngMosaicInfo& mosaic = d.mosaicInfo.make();
  mosaic.parse(*d.stream, d);
  mosaic.postParse(d);
  const ZorviDngPoint ds = (flags & 2) != 0 ? ZorviDngPoint(2, 2) : ZorviDngPoint(1, 1);
  const ZorviDngPoint size = mosaic.getDstSize(ds);
  if (size.v <= 0 || size.h <= 0 || static_cast<uint64_t>(size.v) * size.h > kMaxSamples) return;
  d.stage3Image.make(ZorviDngRect(0, 0, size.v, size.h), mosaic.colorPlanes, stage2Type);
  std::memset(d.stage3Image->data.data(), 0, d.stage3Image->dataSize);
  mosaic.interpolate(d, *d.stage2Image, *d.stage3Image, ds, 0, nullptr);
  zv::fuzz::consume(d.stage3Image->data.data(), d.stage3Image->dataSize);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zv::fuzz::Input in(data, size);
  const uint8_t flags = in.tail8();
  zv::fuzz::Block source(in.data(), in.size());
  if (source.get() == nullptr) return 0;
  ZorviDngDecoder d(reinterpret_cast<char*>(source.get()), static_cast<unsigned>(source.size()));
  dng_guarded_call([&] {
    ZorviDngStream& s = *d.stream;
    if (s.get_ZMUINT16() == 0x4D4D) s.setBigEndian();
    s.get_ZMUINT16();
    const uint64_t ifd0 = s.get_ZMUINT32();
    ZorviDngIFD& ifd = d.ifds.emplace_back().make();
    d.mainIndex = 0;
    zv::test::walk_ifd(s, ifd0, 0, {&ifd, nullptr, nullptr});
    run(d, ifd, flags);
    return 0;
  });
  return 0;
}
