// Progressive IDCT pass: turns the one iMCU row of coefficients that the
// progressive iMCU-row decoder rebuilt from every scan into the components'
// sample rows, at 1/1, 1/2, 1/4 or 1/8.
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
int KIVOJ_ProgIDct(KIVOJ_DecoderInfo* state, uint8_t*** out_bufs);

#endif  // ZORVI_JPEG_DECODER_BLOCKS_IDCT_PROGRESSIVE_H_
