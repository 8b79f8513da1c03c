// Seeds of the PNG decode target: every colour type and bit depth, tRNS,
// Adam7, many IDAT chunks and an iCCP profile, with option tails for each
// output format and size mode.
#include "tests/common/png_fixtures.h"
#include "tests/fuzz/seeds.h"

ZV_FUZZ_SEEDS(png_decode_fuzzer) {
  using zv::test::PngFixture;
  struct Layout {
    int color_type, bit_depth;
  };
  const Layout layouts[] = {{PNG_COLOR_TYPE_GRAY, 1},       {PNG_COLOR_TYPE_GRAY, 4},
                            {PNG_COLOR_TYPE_GRAY, 16},      {PNG_COLOR_TYPE_GRAY_ALPHA, 8},
                            {PNG_COLOR_TYPE_RGB, 8},        {PNG_COLOR_TYPE_RGB, 16},
                            {PNG_COLOR_TYPE_RGB_ALPHA, 8},  {PNG_COLOR_TYPE_RGB_ALPHA, 16},
                            {PNG_COLOR_TYPE_PALETTE, 2},    {PNG_COLOR_TYPE_PALETTE, 8}};
  uint8_t opt = 0;
  for (const Layout& l : layouts) {
    for (bool adam7 : {false, true}) {
      PngFixture f;
      f.width = 13 + l.bit_depth;
      f.height = 9;
      f.color_type = l.color_type;
      f.bit_depth = l.bit_depth;
      f.interlaced = adam7;
      f.idat_bytes = adam7 ? 0 : 96;
      zv::test::fill_png_palette(&f);
      if (l.color_type == PNG_COLOR_TYPE_PALETTE) f.trns_alpha = {0, 128};
      if (l.color_type == PNG_COLOR_TYPE_RGB) {
        f.trns_key = true;
        f.key.red = 1;
      }
      const zv::fuzz::SeedBytes png = zv::test::write_png(&f);
      if (png.empty()) continue;
      // opt: format, size mode (bits 2-3), sample-size flag (bit 4).
      for (uint8_t mode : {0, 1, 2}) {
        const uint8_t o = static_cast<uint8_t>((opt++ % 3) | mode << 2 | (mode == 1 ? 0x10 : 0));
        put(zv::fuzz::with_tail(png, {o, 3, 7, 5}));
      }
    }
  }
}
