// Seeds of zjpg_fuzzer: small JPEGs with each turning Exif orientation for
// the decodes at several sample sizes, and raw pixel runs for the turned
// and resized encodes of each format.
#include "tests/fuzz/seeds.h"
#include "tests/oracle/jpeg_oracle.h"

ZV_FUZZ_SEEDS(zjpg_fuzzer) {
  using zv::test::Bytes;
  zv::test::EncodeSpec spec;
  spec.width = 45;
  spec.height = 29;
  const Bytes plain = zv::test::encode_jpeg(spec);
  for (uint8_t orientation : {1, 3, 6, 8}) {
    // An Exif APP1 whose IFD0 holds only the orientation, after SOI.
    const Bytes app1 = {0xFF, 0xE1, 0, 34, 'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 0x2A, 0, 8, 0, 0, 0,
                        1, 0, 0x12, 0x01, 3, 0, 1, 0, 0, 0, orientation, 0, 0, 0, 0, 0, 0, 0};
    Bytes jpeg(plain.begin(), plain.begin() + 2);
    jpeg.insert(jpeg.end(), app1.begin(), app1.end());
    jpeg.insert(jpeg.end(), plain.begin() + 2, plain.end());
    for (uint8_t sample : {1, 2, 4}) {
      for (uint8_t format : {0, 1, 2}) put(zv::fuzz::with_tail(jpeg, {2, format, sample}));
    }
  }
  const Bytes pixels(64 * 48 * 4, 0x5A);
  for (uint8_t format = 0; format < 6; ++format) {
    for (uint8_t choice : {1, 2, 3, 4}) {
      put(zv::fuzz::with_tail(pixels, {1, format, choice, 45, 35}));
      put(zv::fuzz::with_tail(pixels, {3, format, choice, 29, 19}));
    }
  }
}
