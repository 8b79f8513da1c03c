// Seeds of unified_api_fuzzer: a small CFA DNG and baseline, progressive and
// gray JPEGs, with tails for each mode.
#include <cstdint>
#include <vector>

#include "tests/common/dng_raw_builder.h"
#include "tests/fuzz/seeds.h"
#include "tests/oracle/jpeg_oracle.h"

namespace {

// Tail in reading order: mode, sample size, then four 16-bit values (high
// byte first).
std::vector<uint8_t> tail(uint8_t mode, uint8_t sample, const uint16_t (&v)[4]) {
  std::vector<uint8_t> t = {mode, sample};
  for (uint16_t x : v) {
    t.push_back(static_cast<uint8_t>(x >> 8));
    t.push_back(static_cast<uint8_t>(x & 0xFF));
  }
  return t;
}

}  // namespace

ZV_FUZZ_SEEDS(unified_api_fuzzer) {
  using namespace zv::test;
  RawLayout l;
  l.width = 16;
  l.height = 12;
  l.bits = 16;
  RawDescription raw;
  raw.whiteLevel = {4095};
  const TiffFile dng = build_raw_dng(l, random_samples(16 * 12, 12, 3), raw, [&](TiffIfd& ifd) {
    ifd.rationals(50719, {{2, 1}, {2, 1}}).rationals(50720, {{12, 1}, {8, 1}});
  });
  std::vector<Bytes> jpegs;
  for (int kind = 0; kind < 3; ++kind) {
    EncodeSpec spec;
    spec.width = 48;
    spec.height = 40;
    spec.progressive = kind == 1;
    if (kind == 2) spec.color = JpegColor::kGray;
    jpegs.push_back(encode_jpeg(spec));
  }
  const uint16_t crop[4] = {5, 40, 3, 33};
  const uint16_t resize[4] = {15, 9, 7, 20};
  for (uint8_t mode : {0x00, 0x0C, 0x01}) put(zv::fuzz::with_tail(dng.bytes, tail(mode, 2, crop)));
  for (const Bytes& j : jpegs) {
    put(zv::fuzz::with_tail(j, tail(0x0C, 3, crop)));
    put(zv::fuzz::with_tail(j, tail(0x02, 1, crop)));
  }
  for (uint8_t method = 0; method < 5; ++method) {
    put(zv::fuzz::with_tail(jpegs[0], tail(static_cast<uint8_t>(0x03 | 0x0C | method << 5), 1, resize)));
  }
}
