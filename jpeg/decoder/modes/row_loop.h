// Single-thread row loops of the JPEG decode drivers: one row-controller call
// per output row until the rows are produced, the controller stops or fails,
// or the record is cancelled. The exported members are declared in
// zorvi/zorvikivo_decode.h.
#ifndef ZORVI_JPEG_DECODER_MODES_ROW_LOOP_H_
#define ZORVI_JPEG_DECODER_MODES_ROW_LOOP_H_

#include <cstdint>

#include "jpeg/decoder/engine/dc_records.h"
#include "jpeg/decoder/engine/decoder_state.h"
#include "zorvi/zorvikivo_decode.h"

// Full-scale row loop: from a region map at the region's first iMCU row
// (KIVOJ_ProcessDataRegion), else KIVOJ_ProcessDataPartial for a record with
// a region and KIVOJ_ProcessData otherwise. 0 when nothing is left to
// decode, 201 on failure or cancellation, else the last row result.
int KIVOJ_Decode_Dualcore_1to1(DecInfo* dec, KIVOJ_OutputRequest* request, KIVOJ_DecoderInfo* state,
                               uint32_t row_limit);
// Region and band row loop: KIVOJ_ProcessData_resize (resize non-zero) or
// KIVOJ_ProcessDataPartial; 201 for a frame that is not sequential.
int KIVOJ_Decode_Dualcore_Nto1(DecInfo* dec, KIVOJ_OutputRequest* request, KIVOJ_DecoderInfo* state,
                               uint32_t row_limit, int32_t resize);

namespace zv::jpeg {

using RowControllerFn = int (*)(KIVOJ_DecoderInfo* state, uint8_t** out_rows, uint32_t* out_row_ctr,
                                uint32_t out_rows_avail);

// One controller call for one row; the rows it produced move the current
// row on (16-bit, as the state keeps it).
int pull_row(KIVOJ_DecoderInfo* state, RowControllerFn controller);

// Region y + region height of the record, saturated to 32 bits.
uint32_t region_bottom(const DecInfo* dec);

// Rows of the scaled image the row controllers produce in all.
inline uint32_t rows_to_produce(const KIVOJ_DecoderInfo* state) { return state->span_height; }

// The shared loop: while the state's current row is below both `stop_row`
// and the rows to produce, test the status word (when `poll_status`; non-zero
// gives 201), ask `controller` for one row and add the rows it produced.
// 201 and 101 end the loop with that result; otherwise the last result, or 0
// when no row was asked for.
int run_row_loop(DecInfo* dec, KIVOJ_DecoderInfo* state, RowControllerFn controller,
                 uint32_t stop_row, bool poll_status);

enum class DiscardEnd {
  kDone,       // the leading rows are passed
  kCancelled,  // the status word ended the loop
  kFailed,     // the controller answered 101 or 201
};

// Passes the leading rows of the centre-crop fit (the source row offset)
// with the output row stride at 0, so that they all land on the first output
// row, which the row loop overwrites later. The stride is restored.
DiscardEnd run_discard_loop(DecInfo* dec, KIVOJ_DecoderInfo* state, RowControllerFn controller);

}  // namespace zv::jpeg

#endif  // ZORVI_JPEG_DECODER_MODES_ROW_LOOP_H_
