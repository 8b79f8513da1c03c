// Seeds of strip_jpeg_fuzzer: small baseline (several samplings, with and
// without restart markers), gray and progressive files, each with option
// tails for the formats, scales, plain and context strips, region maps,
// cancellation and abort, midpoint parts (with a changed midpoint byte, or
// at a target the decode resizes to); and
// a file with an Exif orientation and an IFD1 thumbnail for the thumbnail
// request.
#include "tests/fuzz/seeds.h"
#include "tests/jpeg/modes/exif_fixtures.h"
#include "tests/oracle/jpeg_oracle.h"

ZV_FUZZ_SEEDS(strip_jpeg_fuzzer) {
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
      {{{2, 1}, {1, 1}, {1, 1}}, JpegColor::kYCbCr, 5, false},
      {{{1, 1}, {1, 1}, {1, 1}}, JpegColor::kYCbCr, 0, false},
      {{{1, 1}}, JpegColor::kGray, 0, false},
      {{{2, 2}, {1, 1}, {1, 1}}, JpegColor::kYCbCr, 0, true},
  };
  // opt, rows, stop, midpoints (popped in this order).
  const std::vector<std::vector<uint8_t>> tails = {
      {0x00, 7, 0x00, 0},    {0x21, 3, 0x00, 2},    {0x22, 0, 0x42, 1},
      {0x43, 15, 0x83, 0},   {0x04, 0x8F, 0x01, 0}, {0x68, 1, 0x00, 3},
      {0x31, 5, 0x00, 0},    {0x12, 63, 0x00, 0},   {0x20, 3, 0x00, 5},
      {0x23, 2, 0x00, 0x29}, {0x24, 5, 0x00, 0x19}, {0x30, 7, 0x00, 0x81},
      {0x20, 3, 0x00, 0x12}, {0x2A, 4, 0x00, 0x23}, {0x28, 2, 0x00, 0x31},
  };
  for (const File& f : files) {
    zv::test::EncodeSpec spec;
    spec.width = 61;
    spec.height = 97;
    spec.sampling = f.sampling;
    spec.color = f.color;
    spec.restart_interval = f.restart;
    spec.progressive = f.progressive;
    const Bytes jpeg = zv::test::encode_jpeg(spec);
    for (const auto& tail : tails) put(zv::fuzz::with_tail(jpeg, tail));
  }
  zv::test::ExifSpec exif;
  exif.ifd0 = {zv::test::short_tag(0x0112, 6)};
  exif.ifd1 = {zv::test::short_tag(259, 6)};
  exif.thumbnail = zv::test::small_jpeg(16, 8);
  const Bytes with_thumb = zv::test::with_segments(
      zv::test::small_jpeg(61, 47), {zv::test::exif_app1(zv::test::build_exif(exif).tiff)});
  for (const auto& tail :
       std::vector<std::vector<uint8_t>>{{0x80, 8, 0x00, 0}, {0xA7, 6, 0x00, 0}}) {
    put(zv::fuzz::with_tail(with_thumb, tail));
  }
}
