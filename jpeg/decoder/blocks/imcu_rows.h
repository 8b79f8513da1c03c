// Whole-width iMCU-row decoding (KIVOJ_DecodeSingleiMcu, declared in
// zorvi/kivoj_rows.h) and the rules every iMCU-row decoder shares: the
// damage rule near the bottom of the image and the midpoint capture.
#ifndef ZORVI_JPEG_DECODER_BLOCKS_IMCU_ROWS_H_
#define ZORVI_JPEG_DECODER_BLOCKS_IMCU_ROWS_H_

#include <cstdint>

#include "jpeg/decoder/engine/decoder_state.h"
#include "zorvi/kivoj_rows.h"

namespace zv::jpeg {

// A failed MCU with at most this many rows of the source span left below the
// current row becomes an all-zero (flat) MCU instead of an error.
constexpr int32_t kDamageTolerantRows = 15;

// True when a failed MCU at the current row is replaced by zeros.
inline bool damage_tolerated(const KIVOJ_DecoderInfo* state) {
  return static_cast<int64_t>(state->span_height) - state->current_row <= kDamageTolerantRows;
}

// Records a midpoint at the start of the current iMCU row when the
// decode-info record asks for one here (at most one per row). A midpoint
// count outside 0..slots, or an index past the slots, captures nothing.
// False when a midpoint is due and cannot be recorded (the caller fails the
// row); the decompression start refuses decodes that ask for midpoints
// while the midpoint record is not built.
bool capture_midpoint(KIVOJ_DecoderInfo* state);

}  // namespace zv::jpeg

#endif  // ZORVI_JPEG_DECODER_BLOCKS_IMCU_ROWS_H_
