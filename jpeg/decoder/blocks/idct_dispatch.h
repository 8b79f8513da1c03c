// Choosing IDCT routines: the one dispatch point of the IDCT kernels and the
// set-up helpers that fill a decoder state's IDCT slots.
#ifndef ZORVI_JPEG_DECODER_BLOCKS_IDCT_DISPATCH_H_
#define ZORVI_JPEG_DECODER_BLOCKS_IDCT_DISPATCH_H_

#include <cstdint>

#include "jpeg/decoder/blocks/idct_kernels.h"
#include "zorvi/kivoj_idct.h"

struct KIVOJ_DecoderInfo;

namespace zv::jpeg {

// Everything a decode needs of the IDCT family, in its NEON form or, when
// zv::platform::force_scalar() is on, with the scalar twins in its place.
// Routines without a vector form are the same in both sets.
struct IdctSet {
  // Kernels called directly, (quant, coef_block, output_buf, output_col).
  IdctKernel islow;
  IdctKernel idct_4x4;
  IdctKernel idct_2x2;
  // Entry routines of those kernels.
  KIVOJ_IdctRoutine do_islow;
  KIVOJ_IdctRoutine do_4x4;
  KIVOJ_IdctRoutine do_2x2;
  KIVOJ_IdctRoutine do_4x4_prog;
  KIVOJ_IdctRoutine do_2x2_prog;
  // Slot tables: 29 entries at full size, 7 at the reduced scales.
  const KIVOJ_IdctRoutine* full;          // pIDctFunc
  const KIVOJ_IdctRoutine* full_islow;    // pIDctFuncIslow
  const KIVOJ_IdctRoutine* resize;        // pIDctResizeFunc
  const KIVOJ_IdctRoutine* resize_2to1;   // pIDctResizeFunc2to1
  const KIVOJ_IdctRoutine* resize_4to1;   // pIDctResizeFunc4to1
  const KIVOJ_IdctRoutine* resize_8to1;   // pIDctResizeFunc8to1
  const KIVOJ_IdctRoutine* resize_8to3;   // pIDctResizeFunc8to3
  // Region progressive pass, indexed by log2 of the sample size (1, 2, 4, 8);
  // the second form is for chroma scaled up by the IDCT.
  const KIVOJ_IdctRoutine* region_prog;         // 4 entries
  const KIVOJ_IdctRoutine* region_prog_scaled;  // 4 entries
};

// The routine set for this process: read at set-up, never per block.
const IdctSet& select_idct();

// The IDCT stage's set-up, the one writer of state->idct: the slot table of
// state->scale_code (and scale_multiplier 3 for 3/8; scale codes 4 and above
// leave the slots alone), or in one-pass mode each component's routine for
// its block size. Decode-from-request sequential frames (kDecOptFromRequest)
// take the accurate tables; at 1/2 the accurate table's slots 0..5 hold 1x1,
// 2x2 and 3x3 routines, which would leave most of each 4x4 block unwritten
// for a decoder that reads slot i, so every slot gets the 4x4 routine there,
// the one the 1/2 decoders read from slot 6. Called by the upsampler set-up
// once the block sizes are known.
void idct_setup(KIVOJ_DecoderInfo* state);

// Routine for a per-component block of W x H samples, code W x 256 + H
// (W, H in 1, 2, 4, 8 and neither above twice the other); null for any other code.
KIVOJ_IdctRoutine idct_routine_for_code(uint32_t code);

// Number of halvings of `sample_size` before it drops below 2 (floor of log2
// for sizes of at least 1): the region progressive table index.
uint32_t idct_region_index(uint32_t sample_size);

}  // namespace zv::jpeg

#endif  // ZORVI_JPEG_DECODER_BLOCKS_IDCT_DISPATCH_H_
