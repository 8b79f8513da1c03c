// Result families of the JPEG engine, one type each, so that a helper
// declared with one family cannot return a code of another: set-up, parsing
// and drivers (EngineResult), iMCU-row decoders and row controllers
// (RowResult), MCU decoders and table builders (McuResult). The values are
// those of zorvi/zorvikivo_codes.h where callers see them; the exported
// functions keep their int results.
#ifndef ZORVI_JPEG_DECODER_ENGINE_ENGINE_RESULTS_H_
#define ZORVI_JPEG_DECODER_ENGINE_ENGINE_RESULTS_H_

#include "zorvi/zorvikivo_codes.h"

namespace zv::jpeg {

enum EngineResult : int {
  kEngineOk = ZV_ENGINE_OK,        // set-up, driver or parse succeeded
  kEngineError = ZV_ENGINE_ERROR,  // failure or abort
};

enum RowResult : int {
  kRowAgain = ZV_ROW_AGAIN,      // row controller: call again
  kRowDone = ZV_ROW_DONE,        // one iMCU row decoded, the image continues
  kRowStop = ZV_ROW_STOP,        // past the window or after the last iMCU row
  kRowCorrupt = ZV_ROW_CORRUPT,  // corrupt data (row controllers turn it into kEngineError)
};

enum McuResult : int {
  kMcuFail = 0,  // data error / build failed
  kMcuOk = 1,    // MCU decoded / table built
};

}  // namespace zv::jpeg

#endif  // ZORVI_JPEG_DECODER_ENGINE_ENGINE_RESULTS_H_
