// Seeds of region_jpeg_fuzzer: small baseline files of every sampling (with
// and without restart markers), gray and progressive files, each with option
// tails for memory and path input, the sample sizes, several formats and
// rectangles inside, across and outside the image, with and without damage.
#include "tests/fuzz/seeds.h"
#include "tests/oracle/jpeg_oracle.h"

ZV_FUZZ_SEEDS(region_jpeg_fuzzer) {
  using zv::test::Bytes;
  using zv::test::JpegColor;
  struct File {
    std::vector<std::pair<int, int>> sampling;
    JpegColor color;
    int restart;
    bool progressive;
  };
  const File files[] = {
      {{{2, 2}, {1, 1}, {1, 1}}, JpegColor::kYCbCr, 0, false},
      {{{2, 2}, {1, 1}, {1, 1}}, JpegColor::kYCbCr, 3, false},
      {{{2, 1}, {1, 1}, {1, 1}}, JpegColor::kYCbCr, 20, false},
      {{{1, 1}, {1, 1}, {1, 1}}, JpegColor::kYCbCr, 0, false},
      {{{1, 1}}, JpegColor::kGray, 6, false},
      {{{2, 2}, {1, 1}, {1, 1}}, JpegColor::kYCbCr, 0, true},
      {{{1, 1}, {1, 1}, {1, 1}}, JpegColor::kYCbCr, 4, true},
  };
  const std::vector<std::vector<uint8_t>> tails = {
      // opt, damage, then three rectangles (x, y, w, h fractions).
      {0x00, 0, 0, 0, 255, 255, 100, 60, 80, 90, 250, 250, 10, 10},
      {0x13, 0, 20, 200, 40, 40, 0, 0, 1, 1, 128, 0, 127, 255},
      {0x26, 0, 255, 255, 10, 10, 30, 30, 200, 200, 5, 140, 250, 100},
      {0x38, 0, 64, 64, 64, 64, 200, 10, 55, 240, 0, 0, 255, 255},
      {0x42, 37, 10, 10, 100, 100, 180, 180, 70, 70, 90, 0, 40, 255},
      {0x5c, 3, 0, 128, 255, 127, 128, 0, 127, 255, 60, 60, 60, 60},
  };
  for (const File& f : files) {
    zv::test::EncodeSpec spec;
    spec.width = 97;
    spec.height = 75;
    spec.sampling = f.sampling;
    spec.color = f.color;
    spec.restart_interval = f.restart;
    spec.progressive = f.progressive;
    const Bytes jpeg = zv::test::encode_jpeg(spec);
    for (const auto& tail : tails) put(zv::fuzz::with_tail(jpeg, tail));
  }
}
