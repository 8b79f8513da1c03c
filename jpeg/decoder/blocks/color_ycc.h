// Colour stage of YCbCr frames: the column-alignment masks shared by the row
// writers, the YCbCr colour drivers and the 1:1 YCbCr row writer.
//
// Row protocol of every colour driver: (state, output row position, rows).
// `rows` (0 or 1) upsampled rows are taken from the upsampler record at its
// group row index; the driver counts each row in the colour row counter and
// clears colour pass pending before it returns. The output row position is
// not used.
#ifndef ZORVI_JPEG_DECODER_BLOCKS_COLOR_YCC_H_
#define ZORVI_JPEG_DECODER_BLOCKS_COLOR_YCC_H_

#include <cstdint>
#include <cstring>

#include "jpeg/decoder/blocks/fast_writer_kernels.h"
#include "jpeg/decoder/blocks/ycc_rgb_kernels.h"
#include "jpeg/decoder/engine/decoder_state.h"
#include "zorvi/zorvikivo_codes.h"

namespace zv::jpeg {

// Column-alignment mask table: 24 codes; 1, 2, 4, 8, 16, 17 and 23 carry a
// mask, every other code (including codes past the table) gives 0.
constexpr uint32_t kColumnAlignCodes = 24;
constexpr uint32_t column_align_mask(uint32_t code) {
  switch (code) {
    case 1: return 15;
    case 2: return 7;
    case 4: return 3;
    case 8: return 1;
    case 16: return 63;
    case 17: return 31;
    case 23: return 127;
    default: return 0;
  }
}

// The kernel tables the set-up chose for the state's writers; a state made
// without the decompression start (as in the kernel tests) takes the
// dispatch point's choice.
inline const YccRgbKernels& ycc_rgb_of(const KIVOJ_DecoderInfo* state) {
  const KIVOJ_ColorStage* stage = state->color_stage;
  return stage != nullptr && stage->ycc_rgb != nullptr ? *stage->ycc_rgb : select_ycc_rgb();
}
inline const FastWriterKernels& fast_kernels_of(const KIVOJ_DecoderInfo* state) {
  const KIVOJ_ColorStage* stage = state->color_stage;
  return stage != nullptr && stage->fast_kernels != nullptr ? *stage->fast_kernels
                                                            : select_fast_writer();
}

// Moves an output pointer by `bytes` without C++ pointer arithmetic: the
// position after the last row may lie outside the caller's buffer and is
// never written.
inline uint8_t* advance_output(uint8_t* p, int64_t bytes) {
  return reinterpret_cast<uint8_t*>(reinterpret_cast<uintptr_t>(p) +
                                    static_cast<uintptr_t>(bytes));
}

// Copies n samples (n may be 0).
inline void copy_samples(uint8_t* to, const uint8_t* from, uint32_t n) {
  if (n != 0) std::memcpy(to, from, n);
}

// Bounds one output row by the written window (a cover fit cuts the scaled
// image to the request). A row below the window is counted, not written:
// false then.
inline bool clip_to_written_window(KIVOJ_DecoderInfo* state, uint32_t* width) {
  if (state->written_height != 0 && state->output_rows_written >= state->written_height) {
    ++state->output_rows_written;
    return false;
  }
  if (state->written_width != 0 && *width > state->written_width) *width = state->written_width;
  return true;
}

// First sample column the writers read: mask[column alignment code] AND
// region x (0 for a whole-image decode).
uint32_t ycc_column_offset(const KIVOJ_DecoderInfo* state);

}  // namespace zv::jpeg

// Colour drivers for YCbCr frames, same-size and reducing. Same size: each
// row goes unchanged to KIVOJ_YcbcrWriteOutput1to1 with the scaled width.
void KIVOJ_DoYcbcrToRgb(KIVOJ_DecoderInfo* state, uint8_t** output_rows, uint32_t rows);
void KIVOJ_DoFastYcbcrToRgb(KIVOJ_DecoderInfo* state, uint8_t** output_rows, uint32_t rows);
// Partial windows (region flag set; the nearest choice behaves the same).
// Same size: rows inside the window go to the 1:1 writer with the region
// width. With a region map: nearest sampling in 16.16 steps. Otherwise the
// accurate accumulation over the rows from the aligned column on, writing
// only rows from the window top on and at most region height of them
// (counted in window rows written).
void KIVOJ_DoYcbcrToRgb_Partial(KIVOJ_DecoderInfo* state, uint8_t** output_rows, uint32_t rows);
void KIVOJ_DoFastYcbcrToRgb_Partial(KIVOJ_DecoderInfo* state, uint8_t** output_rows,
                                    uint32_t rows);
// Enlargement (output wider or taller than the scaled image). Accurate: the
// packed-sum accumulation with the vertical positions kept in the state; it
// leaves colour pass pending set after a row that may feed the next output
// row too, so the upsampler calls again with the same source row. Nearest:
// the source span's row written once per output-row centre it covers.
void KIVOJ_DoYcbcrToUpscaleRgb(KIVOJ_DecoderInfo* state, uint8_t** output_rows, uint32_t rows);
void KIVOJ_DoFastYcbcrToUpscaleRgb(KIVOJ_DecoderInfo* state, uint8_t** output_rows,
                                   uint32_t rows);

// Writes one output row from full-width Y, Cb and Cr rows (chroma already
// upsampled), `width` pixels from the column offset, in the state's output
// format, advances the output pointers and counts the row in output rows
// written. Formats 0, 2, 3, 5, 7, 8, 14, 15, 17, 18 and 19; any other format,
// or a format whose planes the output geometry did not place, writes nothing
// but still counts the row. The rows hold at least
// offset + width samples, one more when region x is odd.
void KIVOJ_YcbcrWriteOutput1to1(KIVOJ_DecoderInfo* state, const uint8_t* y, const uint8_t* cb,
                                const uint8_t* cr, uint32_t width);

#endif  // ZORVI_JPEG_DECODER_BLOCKS_COLOR_YCC_H_
