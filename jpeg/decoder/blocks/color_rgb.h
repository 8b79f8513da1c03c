// Colour stages of RGB-family frames: R, G, B components (colour space 2),
// CMYK (4) and YCCK (5). Their drivers follow the row protocol of
// color_ycc.h and the packed-sum accumulation of color_accumulate.h with
// the samples turned into R, G, B first; resized rows go through
// KIVOJ_RGBWriteOutput, same-size rows through the 1:1 writer of the colour
// space.
//
// Per-pixel conversion (signed 32-bit arithmetic, fractions dropped):
// - CMYK: R = C x K / 255, G = M x K / 255, B = Y x K / 255 on the stored
//   samples (Adobe files store them inverted, which this formula expects).
// - YCCK, with T the range-limit table:
//   r = T[433 - Y - ((22971 Cr + 8192) >> 14)],
//   g = T[120 - Y - ((-11277 Cb - 23401 Cr + 16384) >> 15)],
//   b = T[481 - Y - ((29033 Cb + 8192) >> 14)]; R = (r K) >> 8, and alike.
#ifndef ZORVI_JPEG_DECODER_BLOCKS_COLOR_RGB_H_
#define ZORVI_JPEG_DECODER_BLOCKS_COLOR_RGB_H_

#include <cstdint>

#include "jpeg/decoder/engine/decoder_state.h"

// Same size and reduced output. Same size: each row, from the source column
// offset on, to the 1:1 writer with the source span width; reduced: the
// accurate accumulation over the source span onto the written size.
void KIVOJ_DoRgbConvert(KIVOJ_DecoderInfo* state, uint8_t** output_rows, uint32_t rows);
void KIVOJ_DoCMYKToRgb(KIVOJ_DecoderInfo* state, uint8_t** output_rows, uint32_t rows);
void KIVOJ_DoYCCKToRgb(KIVOJ_DecoderInfo* state, uint8_t** output_rows, uint32_t rows);

// Partial windows (region flag set). Same size: rows inside the window go to
// the 1:1 writer with the region width; reduced: the accumulation over the
// rows from the window's aligned column on (the left edge the partial
// iMCU-row decoders placed), writing only rows from the window top on and at
// most region height of them.
void KIVOJ_DoRgbConvert_Partial(KIVOJ_DecoderInfo* state, uint8_t** output_rows, uint32_t rows);
void KIVOJ_DoCMYKToRgb_Partial(KIVOJ_DecoderInfo* state, uint8_t** output_rows, uint32_t rows);
void KIVOJ_DoYCCKToRgb_Partial(KIVOJ_DecoderInfo* state, uint8_t** output_rows, uint32_t rows);

// Enlargement (output wider or taller than the source span): one call
// writes every output row whose sample points the current source row holds.
void KIVOJ_DoRgbUpscaleConvert(KIVOJ_DecoderInfo* state, uint8_t** output_rows, uint32_t rows);

namespace zv::jpeg {
// The same enlargement for CMYK and YCCK frames.
void cmyk_upscale_convert(KIVOJ_DecoderInfo* state, uint8_t** output_rows, uint32_t rows);
void ycck_upscale_convert(KIVOJ_DecoderInfo* state, uint8_t** output_rows, uint32_t rows);
}  // namespace zv::jpeg

// One same-size output row of n pixels in any format the decode writes,
// read from the column offset (mask[column alignment code] AND region x);
// advances the output pointers and counts the row in output rows written.
// With an odd region x the 32-bit formats of an RGB frame, and the formats
// 2, 18 and 19 of a CMYK or YCCK frame, start one column further.
void KIVOJ_RGBWriteOutput1to1(KIVOJ_DecoderInfo* state, const uint8_t* r, const uint8_t* g,
                              const uint8_t* b, uint32_t n);
void KIVOJ_CMYKWriteOutput1to1(KIVOJ_DecoderInfo* state, const uint8_t* c, const uint8_t* m,
                               const uint8_t* y, const uint8_t* k, uint32_t n);
void KIVOJ_YCCKWriteOutput1to1(KIVOJ_DecoderInfo* state, const uint8_t* y, const uint8_t* cb,
                               const uint8_t* cr, const uint8_t* k, uint32_t n);

#endif  // ZORVI_JPEG_DECODER_BLOCKS_COLOR_RGB_H_
