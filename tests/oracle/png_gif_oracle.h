// Test fixtures and reference readers for the non-JPEG formats: PNG through
// libpng, GIF through giflib (when the build found it), BMP and WBMP written
// by hand. Everything is made in memory at test time.
#ifndef ZORVI_TESTS_ORACLE_PNG_GIF_ORACLE_H_
#define ZORVI_TESTS_ORACLE_PNG_GIF_ORACLE_H_

#include <cstdint>
#include <vector>

#include "tests/oracle/jpeg_oracle.h"

namespace zv::test {

enum class PngColor { kGray, kRGB, kRGBA, kPalette };

// PNG of make_test_pixels content; Adam7 when `interlaced`.
Bytes make_png(int width, int height, bool interlaced, PngColor color = PngColor::kRGB);

struct PngHeader {
  bool ok = false;
  uint32_t width = 0, height = 0;
  int interlace = 0;  // PNG_INTERLACE_NONE or PNG_INTERLACE_ADAM7
};
// libpng's png_read_info + png_get_IHDR.
PngHeader read_png_header(const Bytes& png);

struct GifSpec {
  int width = 16, height = 12;
  // One entry per image: its delay in hundredths of a second, written in a
  // graphic control extension before the image (-1: no extension).
  std::vector<int> delays = {0};
  bool global_palette = true;  // else each image carries a local palette
  bool comment = false;        // a comment extension before the first image
  bool netscape_loop = false;  // the NETSCAPE2.0 application extension
};
Bytes make_gif(const GifSpec& spec);

struct GifFacts {
  bool ok = false;
  int width = 0, height = 0, image_count = 0;
  std::vector<int> delays;  // per image, -1 without a graphic control block
};
// giflib's DGifSlurp; ok stays false when the build has no giflib.
GifFacts read_gif(const Bytes& gif);
bool have_giflib();

// 24-bit BMP with a 12-byte (core) or 40-byte (info) header. `top_down`
// writes a negative height (40-byte header only).
Bytes make_bmp(int width, int height, int header_size, bool top_down);

// Type-0 WBMP (one bit per pixel) with multi-byte width and height fields.
Bytes make_wbmp(uint32_t width, uint32_t height);
// A WBMP multi-byte integer: 7 bits per byte, most significant group first.
Bytes wbmp_uint(uint32_t value);

}  // namespace zv::test

#endif  // ZORVI_TESTS_ORACLE_PNG_GIF_ORACLE_H_
