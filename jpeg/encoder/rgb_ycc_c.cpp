// Scalar RGB-to-YCbCr rows, box filter and pair split, the exported converters and
// downsampler, and the dispatch point.
#include "jpeg/encoder/rgb_ycc_kernels.h"
#include "platform/simd_dispatch.h"
#include "zorvi/zorvikivo_encode.h"

namespace zv::jpegenc {
namespace {

// Supplies the scalar kernels, the table that chooses between them and the NEON ones, and the
// exported entry points. Both pixel orders share one template, which hands rgb_to_ycc the byte
// positions of red and blue; green is byte 1 in either order. select_rgb_ycc asks force_scalar on
// each call, and h2v2_downsample goes through it, whereas the two exported converters call the
// NEON rows directly and do not follow that switch.
template <int kR, int kB>
inline void xrgb_row(uint32_t width, const uint8_t* in, uint8_t* y, uint8_t* cb, uint8_t* cr) {
  for (uint32_t x = 0; x < width; ++x) {
    const uint8_t* p = in + 4 * x;
    rgb_to_ycc(p[kR], p[1], p[kB], y + x, cb + x, cr + x);
  }
}

}  // namespace

void rgbx_ycc_row_c(uint32_t width, const uint8_t* in, uint8_t* y, uint8_t* cb, uint8_t* cr) {
  xrgb_row<0, 2>(width, in, y, cb, cr);
}

void bgrx_ycc_row_c(uint32_t width, const uint8_t* in, uint8_t* y, uint8_t* cb, uint8_t* cr) {
  xrgb_row<2, 0>(width, in, y, cb, cr);
}

void box_row_c(uint32_t out_width, const uint8_t* a, const uint8_t* b, uint8_t* out) {
  for (uint32_t x = 0; x < out_width; ++x) {
    // Alternating the bias keeps halves from always rounding the same way: a sum of 6 gives 7 >> 2
    // = 1 at even x and 8 >> 2 = 2 at odd x. The largest total, 4 * 255 + 2 = 1022, still gives
    // 255, so the cast loses nothing.
    const uint32_t sum = a[2 * x] + a[2 * x + 1] + b[2 * x] + b[2 * x + 1] + 1 + (x & 1);
    out[x] = static_cast<uint8_t>(sum >> 2);
  }
}

void split_pairs_c(uint32_t count, const uint8_t* pairs, uint8_t* first, uint8_t* second) {
  for (uint32_t i = 0; i < count; ++i) {
    first[i] = pairs[2 * i];
    second[i] = pairs[2 * i + 1];
  }
}

const RgbYccKernels& select_rgb_ycc() {
  static const RgbYccKernels kScalar = {rgbx_ycc_row_c, bgrx_ycc_row_c, box_row_c, split_pairs_c};
  static const RgbYccKernels kNeon = {rgbx_ycc_row_neon, bgrx_ycc_row_neon, box_row_neon,
                                      split_pairs_neon};
  return zv::platform::force_scalar() ? kScalar : kNeon;
}

}  // namespace zv::jpegenc

namespace {

void convert_rows(zv::jpegenc::RgbxRowFn row, uint32_t width, const uint8_t* const* input_rows,
                  uint8_t** const* output_planes, uint32_t output_row, int32_t num_rows) {
  for (int32_t k = 0; k < num_rows; ++k) {
    // Only the output planes are offset by output_row; input_rows is read from index 0.
    const uint32_t r = output_row + static_cast<uint32_t>(k);
    row(width, input_rows[k], output_planes[0][r], output_planes[1][r], output_planes[2][r]);
  }
}

}  // namespace

extern "C" {

void rgbx_ycc_convert_neon(uint32_t width, const uint8_t* const* input_rows,
                           uint8_t** const* output_planes, uint32_t output_row, int32_t num_rows) {
  convert_rows(zv::jpegenc::rgbx_ycc_row_neon, width, input_rows, output_planes, output_row,
               num_rows);
}

void bgrx_ycc_convert_neon(uint32_t width, const uint8_t* const* input_rows,
                           uint8_t** const* output_planes, uint32_t output_row, int32_t num_rows) {
  convert_rows(zv::jpegenc::bgrx_ycc_row_neon, width, input_rows, output_planes, output_row,
               num_rows);
}

void h2v2_downsample(void*, void*, int32_t out_rows, uint32_t out_width_in_blocks,
                     uint8_t* const* input_rows, uint8_t** output_rows) {
  const zv::jpegenc::BoxRowFn box = zv::jpegenc::select_rgb_ycc().box;
  for (int32_t k = 0; k < out_rows; ++k) {
    // The width is in blocks of 8 output samples, so 3 blocks write 24 samples and read 48 from
    // each of the two input rows.
    box(out_width_in_blocks * 8, input_rows[2 * k], input_rows[2 * k + 1], output_rows[k]);
  }
}

}  // extern "C"
