// Seeds of decode_parallel_fuzzer: flat-content files large enough for
// every band path (4:2:0 and 4:4:4, without restart markers, with one every
// MCU row and with an interval that does not divide the row; gray), with
// option tails for each scale, layout and the padded input.
#include "tests/fuzz/seeds.h"
#include "tests/oracle/jpeg_oracle.h"

ZV_FUZZ_SEEDS(decode_parallel_fuzzer) {
  using zv::test::Bytes;
  struct Shape {
    int w, h;
    std::vector<std::pair<int, int>> sampling;
    zv::test::JpegColor color;
    int restart, restart_rows;
  };
  const Shape shapes[] = {
      {640, 672, {{2, 2}, {1, 1}, {1, 1}}, zv::test::JpegColor::kYCbCr, 0, 0},
      {640, 672, {{2, 2}, {1, 1}, {1, 1}}, zv::test::JpegColor::kYCbCr, 0, 1},
      {600, 680, {{1, 1}, {1, 1}, {1, 1}}, zv::test::JpegColor::kYCbCr, 7, 0},
      {640, 512, {{2, 2}, {1, 1}, {1, 1}}, zv::test::JpegColor::kYCbCr, 0, 0},
      {640, 512, {{2, 1}, {1, 1}, {1, 1}}, zv::test::JpegColor::kYCbCr, 9, 0},
      {576, 704, {{1, 1}}, zv::test::JpegColor::kGray, 0, 1},
  };
  for (const Shape& s : shapes) {
    zv::test::EncodeSpec spec;
    spec.width = s.w;
    spec.height = s.h;
    spec.sampling = s.sampling;
    spec.color = s.color;
    spec.quality = 30;
    spec.restart_interval = s.restart;
    spec.restart_in_rows = s.restart_rows;
    // Flat content keeps the files small.
    const Bytes pixels(static_cast<size_t>(s.w) * s.h * (s.color == zv::test::JpegColor::kGray ? 1 : 3), 0x70);
    const Bytes jpeg = zv::test::encode_jpeg(spec, pixels);
    for (uint8_t scale : {0x00, 0x01, 0x02, 0x04, 0x81, 0x82}) {
      for (uint8_t format : {0, 1, 2}) put(zv::fuzz::with_tail(jpeg, {format, scale, 1}));
    }
  }
}
