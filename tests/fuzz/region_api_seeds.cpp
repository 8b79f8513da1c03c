// Seeds of the region-instance fuzzer: a small image of every type (JPEG
// baseline and progressive, PNG plain and Adam7, GIF, BMP, WBMP and a CFA
// DNG with a default crop), with tails for every sample size, both output
// formats, rectangles past the edges, the allocating form and a cancel.
#include <cstdint>
#include <vector>

#include "tests/common/dng_raw_builder.h"
#include "tests/fuzz/seeds.h"
#include "tests/oracle/jpeg_oracle.h"
#include "tests/oracle/png_gif_oracle.h"

ZV_FUZZ_SEEDS(region_api_fuzzer) {
  using namespace zv::test;
  using zv::fuzz::with_tail;
  std::vector<Bytes> images;
  for (bool progressive : {false, true}) {
    EncodeSpec spec;
    spec.width = 70;
    spec.height = 45;
    spec.progressive = progressive;
    images.push_back(encode_jpeg(spec));
  }
  images.push_back(make_png(40, 33, false, PngColor::kRGBA));
  images.push_back(make_png(40, 33, true, PngColor::kPalette));
  GifSpec gif;
  gif.width = 35;
  gif.height = 20;
  images.push_back(make_gif(gif));
  images.push_back(make_bmp(33, 17, 40, false));
  images.push_back(make_wbmp(29, 19));
  RawLayout l;
  l.width = 24;
  l.height = 18;
  l.bits = 16;
  RawDescription raw;
  raw.whiteLevel = {4095};
  images.push_back(build_raw_dng(l, random_samples(static_cast<size_t>(l.width) * l.height, 12, 3),
                                 raw, [&](TiffIfd& ifd) {
                                   ifd.rationals(50719, {{2, 1}, {2, 1}})
                                       .rationals(50720, {{18, 1}, {12, 1}});
                                 })
                       .bytes);
  // Tail: mode, sample index, position (x, y), extent (w, h).
  uint8_t sample = 0;
  for (const Bytes& image : images) {
    for (uint8_t mode : {0x00, 0x13, 0x26, 0x05}) {
      put(with_tail(image, {mode, static_cast<uint8_t>(sample++ % 10), 0x20, 0x40, 0xC0, 0xA0}));
    }
  }
}
