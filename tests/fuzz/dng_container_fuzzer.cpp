// Container parsing on hostile files: the whole walk (IFD0, chains, SubIFDs,
// the Exif, GPS, interoperability and vendor IFDs, maker notes and private
// data), the main-image choice, negative building and the size queries;
// then, by the tail's flags, the region parse with its raw image and the
// warp check, the white balance and hue/saturation maps of the camera
// profile on pixels made from the input, and the preview and metadata
// walks. Every DNG error is caught as the entry points do; anything else is
// a finding.
//
// Tail: flags (bit 0: region parse; bit 1: camera colour; bit 2: preview
// and metadata walks). The rest is the file.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "dng/dng_camera_profile.h"
#include "dng/dng_color_spec.h"
#include "dng/dng_dec_info.h"
#include "dng/dng_decoder.h"
#include "dng/dng_errors.h"
#include "tests/fuzz/fuzz_input.h"

namespace {

using namespace zv::dng;

constexpr uint64_t kMaxSamples = 1u << 20;
constexpr uint32_t kPixels = 64;

using zv::fuzz::sink;

template <typename Body>
int32_t guarded(Body&& body) {
  return dng_guarded_call([&] {
    body();
    return 1;
  });
}

void consume_info(const decInfo& info) { zv::fuzz::consume(reinterpret_cast<const uint8_t*>(&info), sizeof info); }

// Camera colour of a parsed file: the white of its neutral or as-shot white,
// the ZorviDngColorSpec for it, and the profile's maps applied to pixels
// made from the input bytes.
void colour(ZorviDngDecoder& d, const uint8_t* bytes, size_t size) {
  ZorviDngColorSpec spec(d, d.cameraProfile.get());
  ZorviDngXYCoord white(0.3324, 0.3474);
  if (!d.cameraNeutral.isEmpty()) {
    white = spec.doNeutralToXY(d.cameraNeutral);
  } else if (d.cameraWhiteXY.x > 0.0 && d.cameraWhiteXY.y > 0.0) {
    white = d.cameraWhiteXY;
  }
  spec.setWhiteXY(white);
  for (uint32_t i = 0; i < spec.getCameraWhite().getCount(); ++i) sink(spec.getCameraWhite().v[i]);
  sink(spec.getCameraToPCS().m[0][0]);
  sink(d.getTotalBaselineExposure(d.cameraProfile.get()));
  if (!d.cameraProfile) return;
  const ZorviDngCameraProfile& profile = *d.cameraProfile;

  float pixels[3 * kPixels];
  for (uint32_t i = 0; i < 3 * kPixels; ++i) {
    const uint8_t b = size != 0 ? bytes[(i * 131u) % size] : 0;
    pixels[i] = static_cast<float>(b) / 200.0f - 0.1f;  // a little outside [0, 1] too
  }
  DngOwned<ZorviDng1dTable> encode, decode;
  DngOwned<ZorviDngHueSatMap> map;
  map.adopt(profile.getHueSatMapForWhite(white));
  if (map) {
    buildHueSatMapEncodingTable(profile.hueSatMapEncoding, encode, decode, false);
    doBaselineHueSatMap(pixels, pixels, kPixels, *map, encode.get(), decode.get(), 3);
  }
  if (profile.lookTable.isValid()) {
    buildHueSatMapEncodingTable(profile.lookTableEncoding, encode, decode, true);
    doBaselineHueSatMap(pixels, pixels, kPixels, profile.lookTable, encode.get(), decode.get(), 3);
  }
  zv::fuzz::consume(reinterpret_cast<const uint8_t*>(pixels), sizeof pixels);
}

// Whether the main image's raw data is small enough to read whole.
bool raw_image_fits(const ZorviDngDecoder& d) {
  if (d.mainIndex < 0 || static_cast<size_t>(d.mainIndex) >= d.ifds.size()) return false;
  const ZorviDngIFD& ifd = *d.ifds[static_cast<size_t>(d.mainIndex)];
  const uint64_t samples = static_cast<uint64_t>(ifd.imageWidth) * ifd.imageLength * ifd.samplesPerPixel;
  return samples <= kMaxSamples && static_cast<uint64_t>(ifd.tileWidth) * ifd.tileLength <= 4 * kMaxSamples;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zv::fuzz::Input in(data, size);
  const uint8_t flags = in.tail8();
  zv::fuzz::Block source(in.data(), in.size());
  if (source.get() == nullptr) return 0;
  char* bytes = reinterpret_cast<char*>(source.get());
  const unsigned length = static_cast<unsigned>(source.size());

  bool fits = false;
  {
    ZorviDngDecoder d(bytes, length);
    decInfo info;
    std::memset(&info, 0, sizeof info);
    int parsed = 0;
    guarded([&] { parsed = d.parseSize(&info); });
    consume_info(info);
    sink(d.nextMakerNoteIFD);
    if (parsed == 1) {
      fits = raw_image_fits(d);
      if ((flags & 2) != 0) guarded([&] { colour(d, source.get(), source.size()); });
    }
  }
  if ((flags & 1) != 0 && fits) {
    ZorviDngDecoder d(bytes, length);
    decInfo info;
    std::memset(&info, 0, sizeof info);
    guarded([&] {
      if (d.parseSize_for_RD(&info) == 1) d.haveWarpOpcode();
    });
    consume_info(info);
    if (d.regionRawImage != nullptr) {
      zv::fuzz::consume(d.regionRawImage->data.data(), d.regionRawImage->dataSize);
    }
  }
  if ((flags & 4) != 0) {
    ZorviDngDecoder p(bytes, length);
    guarded([&] { p.parse_preview(); });
    ZorviDngDecoder m(bytes, length);
    guarded([&] {
      if (m.parse_for_metadata(m.stream.get())) m.postParse();
    });
    unsigned dims[2];
    ZorviDngDecoder s(bytes, length);
    guarded([&] { s.parseSize(dims); });
  }
  return 0;
}
