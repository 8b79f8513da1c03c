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
// Exported (zorvi/kivoj_rows.h).
#include "zorvi/kivoj_rows.h"

#endif  // ZORVI_JPEG_DECODER_MODES_ROW_CONTROLLER_H_
