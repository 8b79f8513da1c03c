// GIF files of any layout written with giflib's encoder, and read back with
// giflib's DGifSlurp as the reference decoder: screen, palettes, every image
// with its position, interlace flag, graphic control values and indices in
// row order. Needs giflib (have_giflib()); without it the calls throw.
#ifndef ZORVI_TESTS_ORACLE_GIF_ORACLE_H_
#define ZORVI_TESTS_ORACLE_GIF_ORACLE_H_

#include <cstdint>
#include <vector>

#include "tests/oracle/jpeg_oracle.h"
#include "tests/oracle/png_gif_oracle.h"

namespace zv::test {

struct GifImage {
  int left = 0, top = 0, width = 0, height = 0;
  bool interlace = false;
  std::vector<uint8_t> palette;  // local RGB triples (a power of two of them); empty: none
  bool control = false;          // a graphic control block before the image
  int disposal = 0;
  int delay = 0;                 // hundredths of a second
  int transparent = -1;          // transparent index, -1 for none
  std::vector<uint8_t> indices;  // width x height, top row first
};

struct GifFile {
  int width = 0, height = 0, background = 0;
  std::vector<uint8_t> palette;  // global RGB triples; empty: none
  std::vector<GifImage> images;
};

// giflib's encoder; interlaced images are written in pass order.
Bytes write_gif_giflib(const GifFile& file);

struct GifSlurp {
  bool ok = false;
  GifFile file;  // indices of interlaced images back in row order
};
// giflib's DGifSlurp over the bytes.
GifSlurp slurp_gif(const Bytes& gif);

// A palette of n colours with distinct, well spread values.
std::vector<uint8_t> gif_test_palette(int n, uint32_t seed = 7);
// w x h indices below `colours`, in smooth runs and noise (so that LZW
// strings of every length occur).
std::vector<uint8_t> gif_test_indices(int w, int h, int colours, uint32_t seed = 3);

}  // namespace zv::test

#endif  // ZORVI_TESTS_ORACLE_GIF_ORACLE_H_
