// Seeds of image_api_fuzzer: JPEGs (baseline, progressive, with an Exif
// orientation) and images of the other probed types, with tails that reach
// every entry, format and a few sample sizes.
#include "tests/fuzz/seeds.h"
#include "tests/oracle/jpeg_oracle.h"
#include "tests/oracle/png_gif_oracle.h"

ZV_FUZZ_SEEDS(image_api_fuzzer) {
  using namespace zv::test;
  using zv::fuzz::with_tail;
  std::vector<Bytes> images;
  for (bool progressive : {false, true}) {
    EncodeSpec spec;
    spec.width = 37;
    spec.height = 21;
    spec.progressive = progressive;
    images.push_back(encode_jpeg(spec));
  }
  // Exif APP1 with orientation 6 after the SOI of a 4:4:4 JPEG.
  EncodeSpec square;
  square.width = 24;
  square.height = 16;
  square.sampling = {{1, 1}, {1, 1}, {1, 1}};
  Bytes jpeg = encode_jpeg(square);
  const Bytes exif = {0xFF, 0xE1, 0, 34, 'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 0x2A, 0, 8, 0, 0, 0,
                      1, 0, 0x12, 0x01, 3, 0, 1, 0, 0, 0, 6, 0, 0, 0, 0, 0, 0, 0};
  jpeg.insert(jpeg.begin() + 2, exif.begin(), exif.end());
  images.push_back(jpeg);
  images.push_back(make_png(9, 7, false));
  images.push_back(make_bmp(5, 3, 40, true));
  images.push_back(make_wbmp(20, 3));
  images.push_back(make_gif(GifSpec{}));
  const uint8_t modes[] = {0, 1, 2, 5, 0x0A, 0x13};
  const uint8_t samples[] = {1, 2, 3, 0xFE};
  for (size_t i = 0; i < images.size(); ++i) {
    for (uint8_t mode : modes) {
      put(with_tail(images[i], {mode, static_cast<uint8_t>(i + mode), samples[(i + mode) % 4]}));
    }
  }
}
