// Seeds of the GIF decode target (and GIF inputs for the probe target):
// giflib-written stills and animations, and the hostile shapes the decoder
// must refuse or survive.
#include <cstdint>
#include <vector>

#include "tests/fuzz/seeds.h"
#include "tests/oracle/gif_oracle.h"

namespace {

using zv::test::Bytes;
using zv::test::GifFile;
using zv::test::GifImage;
using zv::test::GifWriter;
using zv::test::LzwCode;

GifImage image(int left, int top, int w, int h, uint32_t seed) {
  GifImage im;
  im.left = left;
  im.top = top;
  im.width = w;
  im.height = h;
  im.indices = zv::test::gif_test_indices(w, h, 16, seed);
  return im;
}

std::vector<Bytes> giflib_files() {
  std::vector<Bytes> out;
  if (!zv::test::have_giflib()) return out;
  const auto pal = zv::test::gif_test_palette(16);
  GifFile still{37, 23, 2, pal, {image(0, 0, 37, 23, 1)}};
  out.push_back(zv::test::write_gif_giflib(still));
  GifFile inter{40, 29, 1, pal, {image(3, 5, 30, 20, 2)}};
  inter.images[0].interlace = true;
  inter.images[0].palette = zv::test::gif_test_palette(16, 4);
  inter.images[0].control = true;
  inter.images[0].transparent = 3;
  out.push_back(zv::test::write_gif_giflib(inter));
  GifFile anim{24, 16, 0, pal, {}};
  for (int i = 0; i < 5; ++i) {
    GifImage im = image(i * 3, i, 14, 10, static_cast<uint32_t>(i + 5));
    im.control = true;
    im.disposal = i % 4;
    im.delay = 3 * i;
    im.transparent = i % 2 ? 6 : -1;
    im.interlace = i == 3;
    anim.images.push_back(im);
  }
  out.push_back(zv::test::write_gif_giflib(anim));
  return out;
}

std::vector<Bytes> hostile_files() {
  const auto pal = zv::test::gif_test_palette(4);
  std::vector<uint8_t> noise(64 * 48);
  uint32_t seed = 5;
  for (uint8_t& p : noise) {
    seed = seed * 1664525u + 1013904223u;
    p = static_cast<uint8_t>(seed >> 24);
  }
  std::vector<Bytes> out;
  // The table full at 4096 without a clear.
  out.push_back(GifWriter()
                    .header(64, 48, zv::test::gif_test_palette(256))
                    .image(0, 0, 64, 48)
                    .data(zv::test::pack_codes(zv::test::lzw_codes(noise, 8,
                                                                   zv::test::LzwMode::kDeferred)))
                    .trailer()
                    .bytes());
  // KwKwK and a code past the table (minimum code size 2, codes of 3 bits).
  std::vector<LzwCode> codes = {{4, 3}, {1, 3}, {6, 3}, {7, 3}, {4, 3}, {4, 3}, {2, 3}, {5, 3}};
  out.push_back(GifWriter()
                    .header(3, 2, pal)
                    .image(0, 0, 3, 2, {}, false, 2)
                    .data(zv::test::pack_codes(codes))
                    .trailer()
                    .bytes());
  // Cut inside the image data.
  Bytes whole = GifWriter().header(64, 48, pal).frame(0, 0, 64, 48, noise, 8).trailer().bytes();
  out.push_back(Bytes(whole.begin(), whole.begin() + static_cast<long>(whole.size() / 2)));
  // A frame past the screen; zero and huge screens.
  out.push_back(GifWriter().header(8, 6, pal).frame(6, 5, 9, 7, std::vector<uint8_t>(63, 1), 2)
                    .trailer().bytes());
  out.push_back(GifWriter().header(0, 6, pal).frame(0, 0, 2, 2, {1, 2, 3, 0}, 2).trailer().bytes());
  out.push_back(GifWriter().header(65535, 65535, pal).frame(9, 9, 2, 2, {1, 2, 3, 0}, 2)
                    .trailer().bytes());
  // Extensions without end, then no image.
  GifWriter endless;
  endless.header(4, 4, pal);
  for (int i = 0; i < 400; ++i) endless.raw({0x21, 0xFE, 2, 'h', 'i', 0, 0x21, 0x42});
  out.push_back(endless.bytes());
  // An empty comment right before the descriptor; a descriptor past 30000;
  // a control block of size 5; minimum code size 12.
  out.push_back(GifWriter().header(3, 2, pal).raw({0x21, 0xFE, 0})
                    .frame(0, 0, 3, 2, {1, 2, 3, 1, 2, 3}, 2).trailer().bytes());
  out.push_back(GifWriter().header(3, 2, pal).raw({0x2C, 0x40, 0x9C, 0, 0, 3, 0, 2, 0, 0})
                    .frame(0, 0, 3, 2, {1, 2, 3, 1, 2, 3}, 2).trailer().bytes());
  out.push_back(GifWriter().header(3, 2, pal).raw({0x21, 0xF9, 5, 1, 0, 0, 0, 0, 0})
                    .frame(0, 0, 3, 2, {1, 2, 3, 1, 2, 3}, 2).trailer().bytes());
  out.push_back(GifWriter().header(3, 2, pal).image(0, 0, 3, 2, {}, false, 12).raw({1, 0xFF, 0})
                    .trailer().bytes());
  // A frame far wider than the screen.
  out.push_back(GifWriter().header(4, 2, pal)
                    .frame(0, 0, 5000, 2, std::vector<uint8_t>(10000, 1), 2).trailer().bytes());
  return out;
}

}  // namespace

ZV_FUZZ_SEEDS(decode_gif_fuzzer) {
  std::vector<Bytes> files = giflib_files();
  for (const Bytes& b : hostile_files()) files.push_back(b);
  uint8_t k = 0;
  for (const Bytes& f : files) {
    // Entry and format, two size bytes, the option byte.
    for (uint8_t entry = 0; entry < 4; ++entry) {
      put(zv::fuzz::with_tail(f, {static_cast<uint8_t>(entry | (k % 6) << 2),
                                  static_cast<uint8_t>(k * 37 + 1), static_cast<uint8_t>(k * 11),
                                  static_cast<uint8_t>(k * 13)}));
      ++k;
    }
  }
}

ZV_FUZZ_SEEDS(probe_fuzzer) {
  uint8_t k = 0;
  for (const Bytes& f : hostile_files()) put(zv::fuzz::with_tail(f, {k++}));
}
