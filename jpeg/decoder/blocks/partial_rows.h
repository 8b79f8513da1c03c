// Partial-window iMCU-row decoding: the iMCU-row decoders of a decode that
// produces only a rectangle (the window) of the image. They follow the row
// protocol of the whole-width decoders (100 row done, 101 stop, 102 corrupt
// data, logged, resume position stored) but transform only the blocks whose
// columns fall inside the window, placed relative to the window's aligned
// left edge, and stop once the window's rows are written.
//
// Window: region x, y, width, height of the decode-info record, in
// columns and rows of the scaled image. Sample rows of every component begin
// at the window's left edge L = region x AND NOT mask, mask being the
// column-alignment mask of the installed writers, scaled to the component's
// own columns; the writers then read the window from column region x AND
// mask on.
#ifndef ZORVI_JPEG_DECODER_BLOCKS_PARTIAL_ROWS_H_
#define ZORVI_JPEG_DECODER_BLOCKS_PARTIAL_ROWS_H_

#include <cstdint>

#include "jpeg/decoder/engine/decoder_state.h"

extern "C" {
// Full size, called by the partial row controller once per iMCU row. It
// advances the iMCU row counters itself (101 after the last iMCU row).
int KIVOJ_PartialDecodeSingleiMcu(KIVOJ_DecoderInfo* state, uint8_t*** output);
// Crop re-encode (see crop_reencode.h), called by the partial row
// controller in place of KIVOJ_PartialDecodeSingleiMcu when the record
// carries a crop encoder: every MCU of the iMCU row is entropy-decoded (rows
// above the window only passed over) and those of the window go to the
// encoder as they are. No samples are written. 100, 101 after the last iMCU
// row, 102 corrupt data.
int KIVOJ_CropDecodeNEncodeSingleiMcu(KIVOJ_DecoderInfo* state);
// Reduced scales, called by the reduced-scale row controller: the installed
// partial decoder at 1/2 to 1/8, the DC-only one at 1/16 and below; then the
// iMCU row counters (at scale code 0 nothing is decoded, the counters only
// advance). 201 for a scale outside 0..6, for a DC-only scan at 1/8 and
// below, and for a window whose left edge falls inside a subsampled chroma
// sample at 1/16 and below.
int KIVOJ_PartialDecodeSingleiMcu_resize(KIVOJ_DecoderInfo* state, uint8_t*** output);
// The partial decoders the per-scan set-up installs (the coefficient
// controller's partial slot): plain mode and one-pass mode (per-component
// IDCT block sizes). Both take their divisor, multiplier and column mask
// from the scale code and leave the row counters to the dispatcher.
int KIVOJ_PartialDecodeSingleiMcuResizeNto1(KIVOJ_DecoderInfo* state, uint8_t*** output);
int KIVOJ_PartialDecompressOnepass(KIVOJ_DecoderInfo* state, uint8_t*** output);
// 1/16, 1/32, 1/64 (DC only): one group of output rows per call from
// 2^(scale code - 3) iMCU rows, sampled at the positions the whole-image
// DC-only decoders take (a sampling decoder's for the four three-component
// samplings, the general decoder's for gray and every other layout), so
// that a window equals that region of the whole image.
int KIVOJ_PartialDecodeSingleiMcuResizeMore16(KIVOJ_DecoderInfo* state, uint8_t*** output);
// The window decoder at 1/8 by name (nothing installs it): the N-to-1
// partial decoder, which takes the 1/8 decoder's DC replay at that scale;
// 201 (logged) at any other scale.
int KIVOJ_PartialDecodeSingleiMcuResize8to1(KIVOJ_DecoderInfo* state, uint8_t*** output);
}

namespace zv::jpeg {

// Scaled-image column at which the sample rows of a window decode begin in
// the first frame component's columns, for column-alignment code `code`.
uint32_t partial_left_edge(uint32_t region_x, uint32_t code);

// The window's left edge for every scan position of the current scan: `base`
// in the first scan component's columns, scaled by each component's MCU
// sample width, so that all components start at the same image column; and
// the right bound `right` scaled up the same way (blocks from right_of[ci]
// on are not transformed). False when a component's edge does not fall on
// one of its block columns (`step` columns, or in one-pass mode the
// component's block output width): a sampling wider than the writers'
// column alignment, as 4:1:1 at reduced scales, cannot start where the
// others do.
bool window_column_edges(const KIVOJ_DecoderInfo* state, uint64_t base, uint64_t right,
                         bool one_pass, uint32_t step, uint32_t left[kMaxComponents],
                         uint64_t right_of[kMaxComponents]);

}  // namespace zv::jpeg

#endif  // ZORVI_JPEG_DECODER_BLOCKS_PARTIAL_ROWS_H_
