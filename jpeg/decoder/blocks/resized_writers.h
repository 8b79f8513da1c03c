// Row writers for outputs whose size differs from the scaled image: from a
// row of packed four-sample sums (Y/Cb/Cr or R/G/B in bits 20-29, 10-19 and
// 0-9; a sample is the sum >> 2), or by nearest sampling of full-width Y, Cb
// and Cr rows. Each call writes one row in the state's output format,
// advances the output pointers and counts the row in output rows written,
// also for a format outside the decoder's set or whose planes the output
// geometry did not place (nothing is written then).
//
// Every writer serves every format the decode writes, laid out as the 1:1
// writers lay them out (row_layouts.h): 9 as 0; KIVOJ_RGBWriteOutput YUV
// from RGB with the full-range integer formula. Subsampled chroma is the
// first pixel's of each pair, except in the nearest writers (below).
#ifndef ZORVI_JPEG_DECODER_BLOCKS_RESIZED_WRITERS_H_
#define ZORVI_JPEG_DECODER_BLOCKS_RESIZED_WRITERS_H_

#include <cstdint>

#include "jpeg/decoder/engine/decoder_state.h"

// n pixels from entries 0 .. n - 1 of `packed`.
void KIVOJ_YcbcrWriteOutput(KIVOJ_DecoderInfo* state, const uint32_t* packed, uint32_t n);
// n pixels; with an odd region x, formats 2, 18 and 19 start at entry 1 (the
// last pixel repeats entry n - 1 instead of reading past the row).
void KIVOJ_RGBWriteOutput(KIVOJ_DecoderInfo* state, const uint32_t* packed, uint32_t n);
// Written-width pixels sampled from s-sample rows: output column k takes
// source column (s / 2 + k x s) / w, the one holding its centre; the
// half-width chroma of formats 2, 3, 17, 18 and 19 is sampled the same way
// at a width of (w + 1) / 2. The two differ only in their callers (reduction,
// enlargement).
void KIVOJ_FastYcbcrWriteOutput(KIVOJ_DecoderInfo* state, const uint8_t* y, const uint8_t* cb,
                                const uint8_t* cr, uint32_t s);
void KIVOJ_FastYcbcrUpscaleWriteOutput(KIVOJ_DecoderInfo* state, const uint8_t* y,
                                       const uint8_t* cb, const uint8_t* cr, uint32_t s);

#endif  // ZORVI_JPEG_DECODER_BLOCKS_RESIZED_WRITERS_H_
