// Seeds of skia_decode_fuzzer: small baseline and progressive files in the
// three samplings, with tails for several sample sizes and formats.
#include "tests/fuzz/seeds.h"
#include "tests/oracle/jpeg_oracle.h"

ZV_FUZZ_SEEDS(skia_decode_fuzzer) {
  const std::vector<std::pair<int, int>> samplings[] = {
      {{2, 2}, {1, 1}, {1, 1}}, {{2, 1}, {1, 1}, {1, 1}}, {{1, 1}, {1, 1}, {1, 1}}};
  for (const auto& sampling : samplings) {
    for (bool progressive : {false, true}) {
      zv::test::EncodeSpec spec;
      spec.width = 75;
      spec.height = 43;
      spec.sampling = sampling;
      spec.progressive = progressive;
      spec.quality = 40;
      const zv::test::Bytes jpeg = zv::test::encode_jpeg(spec);
      for (uint8_t sample : {0, 1, 2, 3, 7, 15}) {
        for (uint8_t format : {0, 1, 4}) put(zv::fuzz::with_tail(jpeg, {format, sample}));
      }
    }
  }
}
