// Seeds of bitmap_factory_fuzzer: small baseline and progressive JPEGs with
// and without an Exif orientation, each with tails for whole and partial
// decodes in several formats and sample sizes.
#include "tests/api/api_fixtures.h"
#include "tests/fuzz/seeds.h"

ZV_FUZZ_SEEDS(bitmap_factory_fuzzer) {
  using namespace zv::test;
  const Bytes images[] = {
      jpeg_of(40, 24),
      jpeg_of(33, 17, true),
      with_segment(jpeg_of(24, 16), exif_orientation_segment(6)),
      with_segment(jpeg_of(24, 16), exif_orientation_segment(3)),
  };
  // Tails, first byte first: mode, sample, then four 16-bit values high byte first.
  const std::vector<std::vector<uint8_t>> tails = {
      {0x02, 0, 0, 0, 0, 0},                                     // whole RGBA, turned, image size
      {0x06, 1, 0, 20, 0, 12},                                   // whole RGB565 at a requested size
      {0x01, 1, 0, 4, 0, 2, 0, 16, 0, 10},                       // rectangle at 1/2
      {0x01 | (5 << 2), 3, 0xFF, 0xF0, 0, 0, 0xFF, 0xFF, 0, 8},  // NV21, negative origin and width
      {0x01 | (4 << 2), 0, 0, 30, 0, 20, 0, 40, 0, 40},          // I420 past the edge
  };
  for (const Bytes& image : images) {
    for (const auto& tail : tails) put(zv::fuzz::with_tail(image, tail));
  }
}
