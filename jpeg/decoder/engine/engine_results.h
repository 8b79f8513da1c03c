// Result codes of the JPEG engine: set-up and drivers (200/201), iMCU-row
// decoders and row controllers (0/100/101/102), MCU decoders and table
// builders (1/0).
#ifndef ZORVI_JPEG_DECODER_ENGINE_ENGINE_RESULTS_H_
#define ZORVI_JPEG_DECODER_ENGINE_ENGINE_RESULTS_H_

namespace zv::jpeg {

constexpr int kEngineOk = 200;     // set-up, driver or parse succeeded
constexpr int kEngineError = 201;  // failure or abort

constexpr int kRowAgain = 0;       // row controller: call again
constexpr int kRowDone = 100;      // one iMCU row decoded, the image continues
constexpr int kRowStop = 101;      // past the window or after the last iMCU row
constexpr int kRowCorrupt = 102;   // corrupt data (row controllers turn it into 201)

constexpr int kMcuOk = 1;          // MCU decoded / table built
constexpr int kMcuFail = 0;        // data error / build failed

}  // namespace zv::jpeg

#endif  // ZORVI_JPEG_DECODER_ENGINE_ENGINE_RESULTS_H_
