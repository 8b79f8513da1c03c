// Colour stage of gray frames at the same size: the gray colour driver and
// its 1:1 row writer. Every output format receives R = G = B = g, or Y = g
// with neutral chroma (128).
#ifndef ZORVI_JPEG_DECODER_BLOCKS_COLOR_GRAY_H_
#define ZORVI_JPEG_DECODER_BLOCKS_COLOR_GRAY_H_

#include <cstdint>

#include "jpeg/decoder/engine/decoder_state.h"

// Colour driver (row protocol of color_ycc.h). Same size: each row, from the
// source column offset on, goes to KIVOJ_GrayWriteOutput1to1 with the scaled
// width. With the keep-decoder flag set it converts nothing.
void KIVOJ_DoGrayConvert(KIVOJ_DecoderInfo* state, uint8_t** output_rows, uint32_t rows);

// Writes one output row of n gray samples in the state's output format and
// counts it in output rows written. Formats 0, 2, 3, 4, 5, 7, 8, 9, 14, 15,
// 17, 18 and 19 (4: one plane with a canvas-width pitch); any other format,
// or a format whose planes the output geometry did not place (as format 4
// today), writes nothing.
void KIVOJ_GrayWriteOutput1to1(KIVOJ_DecoderInfo* state, const uint8_t* row, uint32_t n);

#endif  // ZORVI_JPEG_DECODER_BLOCKS_COLOR_GRAY_H_
