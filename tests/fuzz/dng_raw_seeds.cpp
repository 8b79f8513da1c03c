// Seeds of the raw-reading fuzzer: small DNGs from the test builder in both
// byte orders, one per stored encoding (packed depths, 12-bit, floats,
// Deflate with each predictor, tiles, planar and row-interleaved planes,
// row interleaving), CFA and linear raw, with black patterns and deltas.
#include <cstdint>
#include <vector>

#include "tests/common/dng_raw_builder.h"
#include "tests/fuzz/seeds.h"

namespace {

using namespace zv::test;

// Small raw images are described as layouts, filled with random samples and written once per byte
// order. layout supplies a 10 x 6 base that the special cases then adjust. A running seed picks
// the samples and also decides which files get black deltas, a linearization table or the
// reduced-demosaic tail.
RawLayout layout(uint32_t bits, uint32_t compression, uint32_t predictor, uint32_t planes = 1) {
  RawLayout l;
  l.width = 10;
  l.height = 6;
  l.bits = bits;
  l.compression = compression;
  l.predictor = predictor;
  l.planes = planes;
  return l;
}

}  // namespace

ZV_FUZZ_SEEDS(dng_raw_fuzzer) {
  std::vector<RawLayout> layouts;
  // At 10 and 14 bits a ten-sample row takes 12.5 and 17.5 bytes, so it ends inside a byte.
  for (uint32_t bits : {8u, 10u, 12u, 14u, 16u, 24u, 32u}) layouts.push_back(layout(bits, 1, 1));
  for (uint32_t p : {1u, 2u, 34892u, 34893u}) layouts.push_back(layout(16, 8, p));
  for (uint32_t bits : {16u, 24u, 32u}) {
    for (uint32_t p : {1u, 3u, 34894u, 34895u}) {
      RawLayout l = layout(bits, 8, p);
      l.isFloat = true;
      layouts.push_back(l);
    }
  }
  // Width 20 needs two 16 x 16 tiles, both only partly covered by the image.
  RawLayout tiled = layout(16, 8, 2);
  tiled.tileWidth = tiled.tileLength = 16;
  tiled.width = 20;
  layouts.push_back(tiled);
  RawLayout planar = layout(8, 1, 1, 3);
  planar.planar = 2;
  layouts.push_back(planar);
  RawLayout rows = layout(16, 1, 1, 2);
  rows.planar = 100000;
  layouts.push_back(rows);
  RawLayout interleaved = layout(16, 1, 1);
  interleaved.rowInterleave = 2;
  layouts.push_back(interleaved);
  // Six rows at two per strip make three strips of 2 x 15 bytes.
  RawLayout strips = layout(12, 1, 1);
  strips.rowsPerStrip = 2;
  layouts.push_back(strips);

  uint32_t seed = 1;
  for (TiffOrder order : {TiffOrder::kLittle, TiffOrder::kBig}) {
    for (RawLayout l : layouts) {
      l.order = order;
      // seed has already moved on when the tests below read it: the first file has samples from
      // seed 1 but is tested with 2.
      RawSamples s = random_samples(static_cast<size_t>(l.width) * l.height * l.planes, l.isFloat ? 8 : l.bits, seed++);
      if (l.isFloat) {
        // Eight-bit randoms over 256 keep floats in [0, 1); 128 becomes 0.5.
        for (uint32_t& v : s) v = float_bits(static_cast<float>(v) / 256.0f);
      }
      RawDescription raw;
      // The raw fuzzer stops before demosaicking for this value, so its reduced flag matters only
      // to integer, single-plane layouts.
      if (l.planes > 1 || l.isFloat) raw.photometric = 34892;
      raw.blackLevel = {4, 5, 6, 7};
      raw.blackRepeatRows = raw.blackRepeatCols = 2;
      if (l.planes > 1) raw.blackLevel.clear();
      const TiffFile file = build_raw_dng(l, s, raw, [&](TiffIfd& ifd) {
        // The 28 layouts shift seed % 3 between the byte orders, so a layout's deltas differ
        // there, while seed % 4 repeats.
        if (seed % 3 == 0) ifd.doubles(50715, std::vector<double>(l.width, 1.5)).doubles(50716, {2, 0, 1});
        if (seed % 4 == 0) ifd.shorts(50712, {0, 10, 20, 40, 80, 160, 320, 640});
      });
      put(zv::fuzz::with_tail(file.bytes, {static_cast<uint8_t>(seed % 3 == 1 ? 2 : 0)}));
    }
  }
}
