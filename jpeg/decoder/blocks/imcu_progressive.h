// Progressive iMCU rows: one iMCU row of coefficients is rebuilt from every
// scan in file order (each scan resumed from its snapshot and saved again)
// and then transformed, so no whole-image coefficient store is needed.
#ifndef ZORVI_JPEG_DECODER_BLOCKS_IMCU_PROGRESSIVE_H_
#define ZORVI_JPEG_DECODER_BLOCKS_IMCU_PROGRESSIVE_H_

#include <cstdint>

#include "jpeg/decoder/engine/decoder_state.h"

extern "C" {

// Decodes every scan's MCUs of the current iMCU row into the progressive
// coefficient rows and transforms them into `output` (per frame component,
// the sample rows of the row): the IDCT pass's result (100, 101, 102). With
// the keep-decoder flag set it only marks the scans' entropy records and
// outputs nothing (100, or 101 after the last row). 102 (logged) on an MCU
// failure with more than 15 rows of the span left, a snapshot that cannot be
// reloaded, a scan whose MCUs do not fit the coefficient rows, more (scan,
// MCU row) pairs than record tables while records are in use, or a region
// state (not decoded by this decoder).
int KIVOJ_ProgDecodeSingleiMcu(KIVOJ_DecoderInfo* state, uint8_t*** output);

// The recording pass alone: every scan's MCUs of the row through the
// scan-mode decoders, every record at a multiple of the record interval
// marked valid, nothing transformed: 100, 101 after the last row, 102.
int KIVOJ_ProgDecodeSingleiMcuScan(KIVOJ_DecoderInfo* state);

}  // extern "C"

#endif  // ZORVI_JPEG_DECODER_BLOCKS_IMCU_PROGRESSIVE_H_
