// RGB-to-YCbCr row converters, the 2x2 chroma box filter and the split of
// interleaved chroma pairs of the encoder's input readers: scalar references
// (_c), NEON twins equal to them on every input and width, and one dispatch
// point.
//
// Conversion (JFIF, 16 fractional bits, 32-bit sums):
//   Y  = (19595 R + 38470 G + 7471 B + 32768) >> 16
//   Cb = (-11059 R - 21709 G + 32768 B + 128 x 65536 + 32767) >> 16
//   Cr = (32768 R - 27439 G - 5329 B + 128 x 65536 + 32767) >> 16
// Box filter: out[x] = (a[2x] + a[2x + 1] + b[2x] + b[2x + 1] + bias) >> 2
// with bias 1 at even x and 2 at odd x.
#ifndef ZORVI_JPEG_ENCODER_RGB_YCC_KERNELS_H_
#define ZORVI_JPEG_ENCODER_RGB_YCC_KERNELS_H_

#include <cstdint>

namespace zv::jpegenc {

// One row of `width` 4-byte pixels into width Y, Cb and Cr samples.
using RgbxRowFn = void (*)(uint32_t width, const uint8_t* in, uint8_t* y, uint8_t* cb,
                           uint8_t* cr);
// out_width outputs from 2 x out_width samples of rows a and b.
using BoxRowFn = void (*)(uint32_t out_width, const uint8_t* a, const uint8_t* b, uint8_t* out);
// count pairs of bytes: first[i] = pairs[2i], second[i] = pairs[2i + 1].
using SplitPairsFn = void (*)(uint32_t count, const uint8_t* pairs, uint8_t* first, uint8_t* second);

struct RgbYccKernels {
  RgbxRowFn rgbx;  // bytes R, G, B, X
  RgbxRowFn bgrx;  // bytes B, G, R, X
  BoxRowFn box;
  SplitPairsFn split_pairs;  // NV21 / NV12 chroma rows
};

void rgbx_ycc_row_c(uint32_t width, const uint8_t* in, uint8_t* y, uint8_t* cb, uint8_t* cr);
void bgrx_ycc_row_c(uint32_t width, const uint8_t* in, uint8_t* y, uint8_t* cb, uint8_t* cr);
void box_row_c(uint32_t out_width, const uint8_t* a, const uint8_t* b, uint8_t* out);
void rgbx_ycc_row_neon(uint32_t width, const uint8_t* in, uint8_t* y, uint8_t* cb, uint8_t* cr);
void bgrx_ycc_row_neon(uint32_t width, const uint8_t* in, uint8_t* y, uint8_t* cb, uint8_t* cr);
void box_row_neon(uint32_t out_width, const uint8_t* a, const uint8_t* b, uint8_t* out);
void split_pairs_c(uint32_t count, const uint8_t* pairs, uint8_t* first, uint8_t* second);
void split_pairs_neon(uint32_t count, const uint8_t* pairs, uint8_t* first, uint8_t* second);

const RgbYccKernels& select_rgb_ycc();

// The conversion of one pixel.
inline void rgb_to_ycc(int32_t r, int32_t g, int32_t b, uint8_t* y, uint8_t* cb, uint8_t* cr) {
  *y = static_cast<uint8_t>((19595 * r + 38470 * g + 7471 * b + 32768) >> 16);
  *cb = static_cast<uint8_t>((-11059 * r - 21709 * g + 32768 * b + (128 << 16) + 32767) >> 16);
  *cr = static_cast<uint8_t>((32768 * r - 27439 * g - 5329 * b + (128 << 16) + 32767) >> 16);
}

}  // namespace zv::jpegenc

#endif  // ZORVI_JPEG_ENCODER_RGB_YCC_KERNELS_H_
