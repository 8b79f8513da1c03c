// Seeds of the DNG entry-point fuzzer: a small CFA DNG with a default crop,
// with tails for the whole decode at several sample sizes and formats and
// for region instances.
#include <cstdint>
#include <vector>

#include "tests/common/dng_raw_builder.h"
#include "tests/fuzz/seeds.h"

ZV_FUZZ_SEEDS(dng_entry_fuzzer) {
  using namespace zv::test;
  RawLayout l;
  l.width = 16;
  l.height = 12;
  l.bits = 16;
  RawSamples s = random_samples(static_cast<size_t>(l.width) * l.height, 12, 7);
  RawDescription raw;
  raw.whiteLevel = {4095};
  const TiffFile file = build_raw_dng(l, s, raw, [&](TiffIfd& ifd) {
    ifd.rationals(50719, {{2, 1}, {2, 1}}).rationals(50720, {{12, 1}, {8, 1}});
  });
  // Tail: mode, sample size, top, left, height, width.
  for (uint8_t mode : {0, 1, 4}) {
    for (uint8_t s : {1, 3}) put(zv::fuzz::with_tail(file.bytes, {mode, s, 1, 0, 5, 6}));
  }
  put(zv::fuzz::with_tail(file.bytes, {2, 1, 0xFE, 1, 5, 6}));
  put(zv::fuzz::with_tail(file.bytes, {6, 1, 0, 0, 20, 20}));
}
