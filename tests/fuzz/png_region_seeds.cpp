// Seeds of the PNG region target: plain and Adam7 files of several layouts
// written with every filter type and small IDAT chunks, high enough that
// rectangles resume from later snapshots (narrow, to stay below the fuzz
// runs' input size limit), with option tails for rectangles near those
// snapshots.
#include "tests/common/png_raw_writer.h"
#include "tests/fuzz/seeds.h"

ZV_FUZZ_SEEDS(png_region_fuzzer) {
  using zv::test::PngFixture;
  struct Layout {
    int color_type, bit_depth;
  };
  const Layout layouts[] = {{PNG_COLOR_TYPE_GRAY, 2},      {PNG_COLOR_TYPE_GRAY, 16},
                            {PNG_COLOR_TYPE_GRAY_ALPHA, 8}, {PNG_COLOR_TYPE_RGB, 8},
                            {PNG_COLOR_TYPE_RGB_ALPHA, 16}, {PNG_COLOR_TYPE_PALETTE, 4}};
  uint8_t opt = 0;
  for (const Layout& l : layouts) {
    for (bool adam7 : {false, true}) {
      PngFixture f;
      f.width = 2 + 16 / l.bit_depth;
      f.height = adam7 ? 2100 : 530;
      f.color_type = l.color_type;
      f.bit_depth = l.bit_depth;
      f.interlaced = adam7;
      zv::test::fill_png_palette(&f);
      if (l.color_type == PNG_COLOR_TYPE_PALETTE) f.trns_alpha = {0, 128};
      zv::test::RawPngOptions o;
      o.idat_chunk = 200;
      o.filter_offset = opt % 5;
      const zv::fuzz::SeedBytes png = zv::test::write_png_raw(&f, o);
      // Tail: opt, sample, position (x, y / 256 of the height), extent (w, h).
      put(zv::fuzz::with_tail(png, {static_cast<uint8_t>(opt++), 0x21, 3, 0x7C, 12, 40}));
      put(zv::fuzz::with_tail(png, {static_cast<uint8_t>(opt++ | 2), 0x02, 0, 0xF0, 200, 200}));
    }
  }
}
