// Row controllers (declared with their exported names in zorvi/kivoj_rows.h):
// the pull interface of the engine. A controller decodes an iMCU row into
// one of the main controller's two row-pointer sets when the sample area
// runs dry and hands its row groups to the upsampler one output row at a
// time. The context controllers keep the row group above and below the
// current one in view through the wrap-around and bottom pointers.
#ifndef ZORVI_JPEG_DECODER_MODES_ROW_CONTROLLER_H_
#define ZORVI_JPEG_DECODER_MODES_ROW_CONTROLLER_H_

#include <cstdint>

#include "jpeg/decoder/engine/decoder_state.h"
#include "zorvi/kivoj_rows.h"

namespace zv::jpeg {

// Context states of the main controller.
constexpr uint8_t kContextPrepare = 0;
constexpr uint8_t kContextProcess = 1;
constexpr uint8_t kContextPostponed = 2;

// Row groups per iMCU row (the block edge).
constexpr uint32_t kRowGroupsPerImcuRow = 8;

}  // namespace zv::jpeg

// Progressive row controllers (same arguments and results as the others).
// KIVOJ_ProgProcessData: full size, with context rows; KIVOJ_ProgProcessData_resize:
// reduced scales, each iMCU row handed over in one go. Both decode through
// KIVOJ_ProgDecodeSingleiMcu. KIVOJ_ProgProcessDataScan runs the recording
// pass only (no rows; the further arguments are ignored).
extern "C" {
// Sequential frames at reduced scales and 3/8: the whole image
// (KIVOJ_DecodeSingleiMcu_resize, and the companion's for a non-interleaved
// file), a window (the partial iMCU-row decoder slot; 101 once the window is
// complete) or a region map (the iMCU-row decoder slot). No context states:
// each iMCU row is prepared and handed over in one go.
int KIVOJ_ProcessData_resize(KIVOJ_DecoderInfo* state, uint8_t** out_rows, uint32_t* out_row_ctr,
                             uint32_t out_rows_avail);
int KIVOJ_ProgProcessData(KIVOJ_DecoderInfo* state, uint8_t** out_rows, uint32_t* out_row_ctr,
                          uint32_t out_rows_avail);
int KIVOJ_ProgProcessData_resize(KIVOJ_DecoderInfo* state, uint8_t** out_rows,
                                 uint32_t* out_row_ctr, uint32_t out_rows_avail);
int KIVOJ_ProgProcessDataScan(KIVOJ_DecoderInfo* state, uint8_t** out_rows, uint32_t* out_row_ctr,
                              uint32_t out_rows_avail);
}  // extern "C"

#endif  // ZORVI_JPEG_DECODER_MODES_ROW_CONTROLLER_H_
