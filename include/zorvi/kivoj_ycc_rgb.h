/* YCbCr (JFIF full range) to packed RGB row converters of the JPEG decoder.
 *
 * Per pixel, u = Cb - 128 and v = Cr - 128:
 *   R = sat(Y + ((22971 v + 8192) >> 14))
 *   G = sat(Y + ((-11277 u - 23401 v + 16384) >> 15))
 *   B = sat(Y + ((29033 u + 8192) >> 14))
 * with arithmetic shifts and saturation to 0..255. 4-byte layouts carry 0xFF
 * in their extra byte; RGB565 is truncated and stored little-endian.
 *
 * Plain and merged 2x1 converters: input_buf holds three row-pointer arrays
 * (Y, Cb, Cr); for k < num_rows, row input_row + k of each is converted into
 * output_buf[k], output_width pixels. The merged 2x1 family reads chroma at
 * half rate (pixel x uses chroma sample x / 2), ceil(output_width / 2)
 * samples per row. No sample beyond those is read and exactly output_width
 * pixels are written; num_rows of 0 or less converts nothing.
 *
 * Merged 2x2 converters: in[0][0] luma row 0, in[1][0] Cb row, in[2][0] Cr
 * row, in[3][0] luma row 1; out[0] and out[1] the two output rows. */
#ifndef ZORVI_KIVOJ_YCC_RGB_H_
#define ZORVI_KIVOJ_YCC_RGB_H_

#include <stdint.h>

#include "zorvi/zv_export.h"

ZV_EXTERN_C_BEGIN

#define KIVOJ_YCC_ROWS(name)                                                             \
  ZV_API void name(uint32_t output_width, uint8_t* const* const* input_buf, uint32_t input_row, \
                   uint8_t* const* output_buf, int32_t num_rows)
#define KIVOJ_YCC_H2V2(name) \
  ZV_API void name(uint32_t output_width, uint8_t* const* const* in, uint8_t* const* out)

KIVOJ_YCC_ROWS(ycc_rgb_convert_neon);
KIVOJ_YCC_ROWS(ycc_bgr_convert_neon);
KIVOJ_YCC_ROWS(ycc_rgbx_convert_neon);
KIVOJ_YCC_ROWS(ycc_bgrx_convert_neon);
KIVOJ_YCC_ROWS(ycc_xbgr_convert_neon);
KIVOJ_YCC_ROWS(ycc_xrgb_convert_neon);
KIVOJ_YCC_ROWS(ycc_rgb565_convert_neon);

KIVOJ_YCC_ROWS(ycc_rgb_h2v1_merged_neon);
KIVOJ_YCC_ROWS(ycc_bgr_h2v1_merged_neon);
KIVOJ_YCC_ROWS(ycc_rgbx_h2v1_merged_neon);
KIVOJ_YCC_ROWS(ycc_bgrx_h2v1_merged_neon);
KIVOJ_YCC_ROWS(ycc_xbgr_h2v1_merged_neon);
KIVOJ_YCC_ROWS(ycc_xrgb_h2v1_merged_neon);

KIVOJ_YCC_H2V2(ycc_rgb_h2v2_merged_neon);
KIVOJ_YCC_H2V2(ycc_bgr_h2v2_merged_neon);
KIVOJ_YCC_H2V2(ycc_rgbx_h2v2_merged_neon);
KIVOJ_YCC_H2V2(ycc_bgrx_h2v2_merged_neon);
KIVOJ_YCC_H2V2(ycc_xbgr_h2v2_merged_neon);
KIVOJ_YCC_H2V2(ycc_xrgb_h2v2_merged_neon);

#undef KIVOJ_YCC_ROWS
#undef KIVOJ_YCC_H2V2

ZV_EXTERN_C_END

#endif /* ZORVI_KIVOJ_YCC_RGB_H_ */
