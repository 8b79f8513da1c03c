// Seeds of exif_fuzzer: JPEG files with Exif segments in both byte orders
// (orientation, Exif and GPS IFDs, IFD1 thumbnails), JFIF, JFIF-extension
// and Photoshop thumbnails, and the bare APP1 and TIFF bytes, each with the
// option tails that reach every entry.
#include "tests/fuzz/seeds.h"
#include "tests/jpeg/modes/exif_fixtures.h"

namespace {

using zv::test::Bytes;
using zv::test::ExifSpec;

std::vector<ExifSpec> exif_specs() {
  using namespace zv::test;
  std::vector<ExifSpec> specs;
  const Bytes thumb = small_jpeg(16, 8);
  for (bool le : {true, false}) {
    ExifSpec s;
    s.little_endian = le;
    s.ifd0 = {ascii_tag(0x010F, "Zorvi"), short_tag(0x0112, 6)};
    specs.push_back(s);
    s.exif = {rational_tag(0x829A, {1, 125}), short_tag(0x8827, 100), ascii_tag(0x9003, "2024:01:02 03:04:05"),
              bytes_tag(0x9000, kTiffUndefined, {'0', '2', '3', '2'}), long_tag(0xA002, 640)};
    s.gps = {bytes_tag(0, kTiffByte, {2, 3, 0, 0}), ascii_tag(1, "N"), rational_tag(2, {1, 1, 2, 1, 3, 1}),
             ascii_tag(18, "WGS-84"), bytes_tag(27, kTiffUndefined, {'A', 'S', 'C', 'I', 'I', 0, 0, 0, 'G'}),
             ascii_tag(29, "2024:01:02")};
    specs.push_back(s);
    s.thumbnail = thumb;
    specs.push_back(s);
    s.thumbnail.clear();
    s.ifd1 = {short_tag(256, 2), short_tag(257, 2), short_tag(262, 2), long_tag(273, 8), long_tag(279, 12)};
    specs.push_back(s);
  }
  return specs;
}

}  // namespace

ZV_FUZZ_SEEDS(exif_fuzzer) {
  using namespace zv::test;
  using zv::fuzz::with_tail;
  const Bytes main = small_jpeg(24, 16);
  for (const ExifSpec& spec : exif_specs()) {
    const ExifLayout layout = build_exif(spec);
    const Bytes app1 = exif_app1(layout.tiff);
    const Bytes jpeg = with_segments(main, {app1});
    put(with_tail(jpeg, {0, 0, 0}));
    put(with_tail(jpeg, {1 | (5 << 2), 0, 0}));
    put(with_tail(app1, {2, 0, 0}));
    const uint32_t ifd = layout.exif_ifd != 0 ? layout.exif_ifd : 8;
    put(with_tail(layout.tiff, {3, static_cast<uint8_t>(ifd >> 8), static_cast<uint8_t>(ifd)}));
    if (layout.gps_ifd != 0) {
      put(with_tail(layout.tiff, {3, static_cast<uint8_t>(layout.gps_ifd >> 8),
                                  static_cast<uint8_t>(layout.gps_ifd)}));
    }
  }
  // JFIF, JFIF-extension and Photoshop thumbnails.
  Bytes jfif = {'J', 'F', 'I', 'F', 0, 1, 2, 0, 0, 1, 0, 1, 2, 2};
  jfif.resize(jfif.size() + 12, 0x40);
  Bytes jfxx = {'J', 'F', 'X', 'X', 0, 0x10};
  const Bytes thumb = small_jpeg(8, 8);
  jfxx.insert(jfxx.end(), thumb.begin(), thumb.end());
  Bytes ps = {'P', 'h', 'o', 't', 'o', 's', 'h', 'o', 'p', ' ', '3', '.', '0', 0,
              '8', 'B', 'I', 'M', 0x04, 0x0C, 0, 0, 0, 0, 0, 40,
              0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 2, 0, 0, 0, 8, 0, 0, 0, 12, 0, 0, 0, 12, 0, 24, 0, 1};
  ps.resize(ps.size() + 12, 0x22);
  const Bytes headers = with_segments(main, {segment(0xE0, jfif), segment(0xE0, jfxx), segment(0xED, ps)});
  put(with_tail(headers, {0, 0, 0}));
  put(with_tail(headers, {1 | (3 << 2), 0, 0}));
  // A TIFF file whose IFD0 names a JPEG offset and a SubIFD.
  TiffWriter w(true);
  for (uint8_t b : Bytes{'I', 'I'}) w.u8(b);
  w.u16(42);
  w.u32(8);
  write_ifd(w, {long_tag(513, 40), long_tag(330, 8)});
  put(with_tail(w.bytes(), {2, 0, 0}));
}
