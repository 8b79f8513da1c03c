// Row controllers (declared with their exported names in zorvi/kivoj_rows.h):
// the pull interface of the engine. A controller decodes an iMCU row into
// one of the main controller's two row-pointer sets when the sample area
// runs dry and hands its row groups to the upsampler one output row at a
// time. The context controllers keep the row group above and below the
// current one in view through the wrap-around and bottom pointers.
#ifndef ZORVI_JPEG_DECODER_ENGINE_ROW_CONTROLLER_H_
#define ZORVI_JPEG_DECODER_ENGINE_ROW_CONTROLLER_H_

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

#endif  // ZORVI_JPEG_DECODER_ENGINE_ROW_CONTROLLER_H_
