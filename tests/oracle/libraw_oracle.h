// Test oracle on LibRaw: the unpacked raw samples of a DNG held in memory,
// and its bilinear demosaic (quality 0) with unit white balance, raw colour,
// linear 16-bit output and no brightening. Needs LibRaw (have_libraw());
// without it both calls return a result whose ok is false.
#ifndef ZORVI_TESTS_ORACLE_LIBRAW_ORACLE_H_
#define ZORVI_TESTS_ORACLE_LIBRAW_ORACLE_H_

#include <cstdint>
#include <string>
#include <vector>

namespace zv::test {

bool have_libraw();

struct LibRawRaw {
  bool ok = false;
  std::string error;
  uint32_t width = 0, height = 0;   // raw_width, raw_height
  uint32_t black = 0, maximum = 0;  // color.black, color.maximum
  std::vector<uint16_t> samples;    // raw_image (one plane), or color3/4 images flattened
  uint32_t planes = 0;              // 1 for a mosaic
};

// libraw_open_buffer + libraw_unpack.
LibRawRaw libraw_unpack(const std::vector<uint8_t>& file);

struct LibRawImage {
  bool ok = false;
  std::string error;
  uint32_t width = 0, height = 0;
  std::vector<uint16_t> rgb;  // width x height x 3, linear, scaled so that white - black is 65535
};

// unpack, then dcraw_process with user_qual 0 (bilinear), user_mul 1, raw
// colour, 16 bits, gamma 1 and no auto-brightening.
LibRawImage libraw_bilinear(const std::vector<uint8_t>& file);

}  // namespace zv::test

#endif  // ZORVI_TESTS_ORACLE_LIBRAW_ORACLE_H_
