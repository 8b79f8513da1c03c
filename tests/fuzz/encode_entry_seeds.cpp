// Seeds of the entry-point target: every entry point over the colour
// formats, small and strip-sized images, packed and planar inputs.
#include "tests/fuzz/seeds.h"

ZV_FUZZ_SEEDS(encode_entry_fuzzer) {
  using zv::fuzz::SeedBytes;
  SeedBytes pixels;
  for (int i = 0; i < 700; ++i) pixels.push_back(static_cast<uint8_t>((i * 29) ^ (i >> 2)));
  for (uint8_t entry = 0; entry < 8; ++entry) {
    for (uint8_t format = 0; format < 16; format += 3) {
      for (uint8_t how : {0x00, 0x07, 0x13, 0x20, 0x40, 0x64}) {
        // Tail read order: width, height (16 bits), format, quality, entry,
        // how, two strides, capacity (16 bits), failing call.
        const uint8_t w = static_cast<uint8_t>(1 + format * 2 + entry);
        put(zv::fuzz::with_tail(pixels, {0, w, 0, static_cast<uint8_t>(3 + format), format, 80, entry, how,
                                          0, 5, 0, 3, 0x01, 0x00, 1}));
      }
      // A strip-sized image: 500 + 60 rows of 9 pixels.
      put(zv::fuzz::with_tail(pixels, {0x40, 9, 0x40, 60, format, 90, entry, 0, 0, 0, 0, 0, 0x10, 0x00, 0}));
      put(zv::fuzz::with_tail(pixels, {0x40, 9, 0x40, 78, format, 100, entry, 0x20, 0, 0, 0, 0, 0x10, 0x00, 0}));
    }
  }
  // Sides past the frame header's limit.
  put(zv::fuzz::with_tail(pixels, {0x80, 0x0F, 0x00, 0x10, 5, 50, 5, 0, 0, 0, 0, 0, 0, 0, 0}));
  put(zv::fuzz::with_tail(pixels, {0x00, 0x10, 0x80, 0x0F, 2, 50, 6, 0, 0, 0, 0, 0, 0, 0, 0}));
}
