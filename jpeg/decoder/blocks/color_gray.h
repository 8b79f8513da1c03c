// Colour stage of gray frames: the plain, window and enlarging drivers, the
// 1:1 row writer and the packed-row writer. Every output format receives
// R = G = B = g, or Y = g with neutral chroma (128).
#ifndef ZORVI_JPEG_DECODER_BLOCKS_COLOR_GRAY_H_
#define ZORVI_JPEG_DECODER_BLOCKS_COLOR_GRAY_H_

#include <cstdint>

#include "jpeg/decoder/engine/decoder_state.h"

// Colour drivers (row protocol of color_ycc.h). Plain: same size, each row
// from the source column offset on goes to KIVOJ_GrayWriteOutput1to1 with the
// scaled width; reduced, the accurate accumulation over the source span onto
// the written size. With the keep-decoder flag set it converts nothing.
void KIVOJ_DoGrayConvert(KIVOJ_DecoderInfo* state, uint8_t** output_rows, uint32_t rows);
// Partial windows: same size, rows inside the window go to the 1:1 writer
// with the region width; reduced, the accumulation from the window's
// aligned column on, writing only the window's rows.
void KIVOJ_DoGrayConvert_Partial(KIVOJ_DecoderInfo* state, uint8_t** output_rows, uint32_t rows);
// Enlargement with the vertical positions kept in the state; like the
// YCbCr accurate enlargement it leaves colour pass pending set after a row
// that may feed the next output row too.
void KIVOJ_DoGrayUpscaleConvert(KIVOJ_DecoderInfo* state, uint8_t** output_rows, uint32_t rows);

// Writes one output row from n packed gray sums (each field the sum of four
// samples) and counts it in output rows written; every format the decode
// writes, and 4 (one plane with a canvas-width pitch) when the geometry
// placed it.
void KIVOJ_GrayWriteOutput(KIVOJ_DecoderInfo* state, const uint32_t* packed, uint32_t n);

// Writes one output row of n gray samples in the state's output format and
// counts it in output rows written. Formats 0, 2, 3, 4, 5, 7, 8, 9, 14, 15,
// 17, 18 and 19 (4: one plane with a canvas-width pitch); any other format,
// or a format whose planes the output geometry did not place (as format 4
// today), writes nothing.
void KIVOJ_GrayWriteOutput1to1(KIVOJ_DecoderInfo* state, const uint8_t* row, uint32_t n);

#endif  // ZORVI_JPEG_DECODER_BLOCKS_COLOR_GRAY_H_
