// Progressive IDCT pass: turns the one iMCU row of coefficients that the
// progressive iMCU-row decoder rebuilt from every scan into the components'
// sample rows, at 1/1, 1/2, 1/4 or 1/8. At the reduced scales a block is
// transformed from the coefficients that a sequential decode of the same MCU
// stores (the store run of its MCU decoder).
#ifndef ZORVI_JPEG_DECODER_BLOCKS_IDCT_PROGRESSIVE_H_
#define ZORVI_JPEG_DECODER_BLOCKS_IDCT_PROGRESSIVE_H_

#include <cstdint>

#include "jpeg/decoder/engine/decoder_state.h"

// Transforms every block of the current iMCU row of the first (progressive
// components left) frame components from the component coefficient rows into
// `out_bufs` (per frame component, the sample rows of this iMCU row). Block
// rows and columns past the component's edge are not transformed. Scale codes
// above 3 transform nothing. Then the input and output iMCU rows move on: 101
// after the last iMCU row, else the coefficient controller is reset and the
// result is 100. 102 (logged) for coefficient rows that cannot hold the
// component's blocks.

// The same for a decode of the decode-info's window (region flag set): rows
// below the window give 101 at once; rows that end above it are passed
// (counted, not transformed); otherwise only the blocks between the window's
// aligned left edge (the partial decoders' edge, in each component's own
// columns) and its right edge are transformed, placed from that edge on.
// 102 (logged) also for a component whose left edge falls inside a block.

// Both exported (zorvi/kivoj_idct.h).
#include "zorvi/kivoj_idct.h"

namespace zv::jpeg {

// Last zig-zag position whose coefficient can reach the output of frame
// component `ci` at the state's scale: 63 at 1/1 and in one-pass mode (whose
// edge MCUs keep every coefficient), else the furthest position the store
// run of the scale keeps (33 at 1/2, 19 at 1/4); 0 at 1/8 wherever the
// component is transformed to one DC sample per block (outside one-pass
// mode, and the first component in it).
uint32_t progressive_coefficient_end(const KIVOJ_DecoderInfo* state, uint32_t ci);

}  // namespace zv::jpeg

#endif  // ZORVI_JPEG_DECODER_BLOCKS_IDCT_PROGRESSIVE_H_
