// Seeds of the encoder target: a few pixel bytes and option tails over the
// colour formats, sizes, strides and output kinds.
#include "tests/fuzz/seeds.h"

ZV_FUZZ_SEEDS(encode_jpeg_fuzzer) {
  using zv::fuzz::SeedBytes;
  SeedBytes pixels;
  for (int i = 0; i < 512; ++i) pixels.push_back(static_cast<uint8_t>((i * 37) ^ (i >> 3)));
  for (uint8_t format = 0; format < 16; ++format) {
    for (uint8_t how : {0x00, 0x05, 0x12, 0x0B}) {
      // Tail read order: width, height (16 bits), format, quality, how, two
      // strides (16 bits), capacity (16 bits), raw APP1 size.
      const uint8_t w = static_cast<uint8_t>(1 + format * 3), h = static_cast<uint8_t>(1 + format * 2);
      put(zv::fuzz::with_tail(pixels, {0, w, 0, h, format, 45, how, 0, 17, 0, 9, 0x08, 0x00, 3}));
    }
  }
  // Exif records: texts, date, thumbnail bytes and GPS (first pixel bytes
  // choose the fields), short and past the segment's length.
  SeedBytes exif = pixels;
  exif[0] = 0x1F;
  exif[1] = 1;
  for (uint8_t how : {0x40, 0xC0, 0xD2}) {
    for (uint8_t text : {3, 250}) {
      put(zv::fuzz::with_tail(exif, {0, 40, 0, 24, 2, 45, how, 0, 0, 0, 0, 0x01, 0x00, text}));
    }
  }
  put(zv::fuzz::with_tail(pixels, {0x80, 0x0F, 0x00, 0x10, 5, 50, 0, 0, 0, 0, 0, 0, 0, 0}));
  put(zv::fuzz::with_tail(pixels, {0x3F, 0xFF, 0x3F, 0xFF, 7, 50, 0, 0, 0, 0, 0, 0, 0, 0}));
}
