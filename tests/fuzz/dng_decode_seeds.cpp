// Seeds of the whole-decode fuzzer: small builder-made DNGs (CFA with a
// crop, linear RGB, monochrome, floats) with tails for each mode.
#include <cstdint>
#include <vector>

#include "tests/common/dng_raw_builder.h"
#include "tests/fuzz/seeds.h"

namespace {

using namespace zv::test;

}  // namespace

// Fills a 16 x 12 raw image with random samples for each kind, wraps it in a DNG and emits it once
// per mode. Modes 4 and 5 repeat 0 and 1 with noise reduction.
ZV_FUZZ_SEEDS(dng_decode_fuzzer) {
  struct Kind {
    uint32_t planes, photometric, bits;
    bool isFloat;
  };
  const Kind kinds[] = {{1, 32803, 16, false}, {1, 32803, 12, false}, {3, 34892, 16, false},
                        {1, 34892, 16, false}, {3, 34892, 32, true}};
  uint32_t seed = 1;
  for (const Kind& k : kinds) {
    RawLayout l;
    l.width = 16;
    l.height = 12;
    l.planes = k.planes;
    l.bits = k.bits;
    l.isFloat = k.isFloat;
    RawSamples s = random_samples(static_cast<size_t>(l.width) * l.height * l.planes, k.isFloat ? 8 : 12, seed++);
    if (k.isFloat) {
      // Scales 8-bit samples to floats below 1.0, stored as their bit patterns.
      for (uint32_t& v : s) v = float_bits(static_cast<float>(v) / 256.0f);
    }
    RawDescription raw;
    raw.photometric = k.photometric;
    if (!k.isFloat) raw.whiteLevel = {4095};
    const TiffFile file = build_raw_dng(l, s, raw, [&](TiffIfd& ifd) {
      ifd.rationals(50719, {{2, 1}, {2, 1}}).rationals(50720, {{12, 1}, {8, 1}});
      if (k.planes == 1 && k.photometric == 34892) ifd.shorts(50711, {1});
    });
    for (uint8_t mode : {0, 1, 2, 3, 4, 5}) {
      // The buffer is 1 + 11 = 12 wide and 1 + 9 = 10 high; 0xFE, read as signed, starts the
      // region at row -2.
      put(zv::fuzz::with_tail(file.bytes, {mode, 11, 9, 0xFE, 3}));
    }
  }
}
