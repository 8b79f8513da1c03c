// Whole-width iMCU-row decoding (KIVOJ_DecodeSingleiMcu, declared in
// zorvi/kivoj_rows.h) and the rules every iMCU-row decoder shares: the
// damage rule near the bottom of the image (the midpoint rule is
// capture_midpoint of engine/midpoint.h).
#ifndef ZORVI_JPEG_DECODER_BLOCKS_IMCU_ROWS_H_
#define ZORVI_JPEG_DECODER_BLOCKS_IMCU_ROWS_H_

#include <cstdint>

#include "jpeg/decoder/engine/decoder_state.h"
#include "jpeg/decoder/engine/midpoint.h"  // capture_midpoint, the midpoint rule
#include "zorvi/kivoj_rows.h"

namespace zv::jpeg {

// A failed MCU with at most this many rows of the source span left below the
// current row becomes an all-zero (flat) MCU instead of an error.
constexpr int32_t kDamageTolerantRows = 15;

// True when a failed MCU at the current row is replaced by zeros.
inline bool damage_tolerated(const KIVOJ_DecoderInfo* state) {
  return static_cast<int64_t>(state->span_height) - state->current_row <= kDamageTolerantRows;
}

// The end of a whole-width iMCU row: the midpoint row counter and the input
// and output iMCU rows move on; 101 after the last iMCU row, else the
// coefficient controller starts the next one (KIVOJ_SetupiMcu) and 100.
int finish_whole_width_row(KIVOJ_DecoderInfo* state);

}  // namespace zv::jpeg

#endif  // ZORVI_JPEG_DECODER_BLOCKS_IMCU_ROWS_H_
