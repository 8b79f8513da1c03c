// Seeds of dual_decode_fuzzer: small baseline files of every sampling and
// gray, with and without restart markers, with option tails for the formats,
// scales, inputs and a quarter turn.
#include "tests/fuzz/seeds.h"
#include "tests/oracle/jpeg_oracle.h"

ZV_FUZZ_SEEDS(dual_decode_fuzzer) {
  using zv::test::Bytes;
  struct Kind {
    zv::test::JpegColor color;
    std::vector<std::pair<int, int>> sampling;
  };
  const Kind kinds[] = {{zv::test::JpegColor::kYCbCr, {{2, 2}, {1, 1}, {1, 1}}},
                        {zv::test::JpegColor::kYCbCr, {{2, 1}, {1, 1}, {1, 1}}},
                        {zv::test::JpegColor::kYCbCr, {{1, 1}, {1, 1}, {1, 1}}},
                        {zv::test::JpegColor::kGray, {{1, 1}}}};
  for (const Kind& k : kinds) {
    for (int restart : {0, 4}) {
      zv::test::EncodeSpec spec;
      spec.width = 72;
      spec.height = 56;
      spec.color = k.color;
      spec.sampling = k.sampling;
      spec.restart_interval = restart;
      const Bytes jpeg = zv::test::encode_jpeg(spec);
      for (uint8_t opt : {0x00, 0x05, 0x0A, 0x0F, 0x13, 0x21, 0x3C}) {
        put(zv::fuzz::with_tail(jpeg, {opt}));
      }
    }
  }
}
