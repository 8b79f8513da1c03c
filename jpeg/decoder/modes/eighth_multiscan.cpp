// Multi-core 1/8 decoding: the interval plan, the row loop the driver hands
// those scales to, and the entropy-only scan tasks.
#include "jpeg/decoder/modes/eighth_multiscan.h"

#include <atomic>
#include <cstdint>

#include "frame/dec_info.h"
#include "jpeg/decoder/engine/decoder_state.h"
#include "jpeg/decoder/engine/engine_results.h"
#include "zorvi/kivoj_rows.h"
#include "zorvi/zorvikivo_decode.h"
#include "zorvi/zorvikivo_multiscan.h"

using namespace zv::jpeg;

namespace {

constexpr int32_t kScanStateReady = 0;
constexpr int32_t kScanStateFinished = 3;
constexpr int32_t kScanStateStop = 4;

bool cancelled(const DecInfo* dec) {
  return dec->status.load(std::memory_order_relaxed) != kDecStatusRunning;
}

// Next unread byte of the state's input.
int64_t input_position(const KIVOJ_DecoderInfo* state) {
  const KIVOJ_StreamWindow* w = state->stream_window;
  return w == nullptr ? 0 : int64_t{w->consumed} - w->available;
}

bool can_scan(const KIVOJ_ScanTask* task) {
  return task != nullptr && task->state != nullptr && task->dec != nullptr &&
         task->state->main != nullptr && task->state->region_map.records != nullptr;
}

// Scans rows until the image ends, the scan fails or stops, the record is
// cancelled, or `more` says no; the last row result.
template <typename More>
int scan_rows(KIVOJ_ScanTask* task, More more) {
  KIVOJ_DecoderInfo* state = task->state;
  int r = kRowAgain;
  while (state->current_row < state->image_height && !cancelled(task->dec) && more()) {
    uint32_t produced = 0;
    r = KIVOJ_ProcessDataScan(state, &produced, nullptr, task->scan_flag);
    if (r == kRowStop || r == kEngineError) break;
  }
  return r;
}

}  // namespace

namespace zv::jpeg {

int32_t multiscan_interval(int64_t pixels, int64_t input_bytes) {
  constexpr int64_t kLargeImage = 8000000;
  constexpr float kMaxRatio = 6.2f;
  if (pixels < kLargeImage || input_bytes <= 0) return kMultiscanMinInterval;
  const double r = static_cast<double>(pixels) / static_cast<double>(input_bytes);
  if (r > static_cast<double>(kMaxRatio)) return kMultiscanMinInterval;
  const auto t = static_cast<int64_t>((936.0 - 110.0 * r) * 1024.0) / 16384 - 2;
  if (t < kMultiscanMinInterval) return kMultiscanMinInterval;
  return static_cast<int32_t>(t < kMultiscanMaxInterval ? t : kMultiscanMaxInterval);
}

}  // namespace zv::jpeg

int KIVOJ_Decode_Dualcore_8to1_NoWait(DecInfo* dec, KIVOJ_OutputRequest* request,
                                      KIVOJ_DecoderInfo* state, uint32_t row_limit,
                                      int32_t /*scale*/) {
  if (dec == nullptr || state == nullptr) return kEngineError;
  const int64_t pixels = int64_t{state->image_width} * state->image_height;
  const int64_t size = dec->source != nullptr ? dec->source->size : 0;
  dec->multiscan_interval = multiscan_interval(pixels, size);
  if (state->marker_flags == nullptr || state->marker_flags->frame_type != kFrameSequential) {
    return 0;
  }
  // The chunks of a speculative scan are not built: the rows are decoded on
  // this thread, exactly as the single-thread loop does.
  return KIVOJ_Decode_Dualcore_Nowait(dec, request, state, row_limit, 1);
}

uint32_t scan_jpeg(void* argument) {
  auto* task = static_cast<KIVOJ_ScanTask*>(argument);
  if (!can_scan(task)) return 0;
  auto stop_requested = [task] {
    return __atomic_load_n(&task->scan_state, __ATOMIC_ACQUIRE) == kScanStateStop;
  };
  const int r = scan_rows(task, [&] {
    if (stop_requested()) return false;
    if (task->chunk_end <= 0) return true;
    const int64_t at = input_position(task->state);
    const KIVOJ_StreamWindow* w = task->state->stream_window;
    return at < task->chunk_end && !(at == task->chunk_end && w != nullptr && w->available == 0);
  });
  task->result = r;
  __atomic_store_n(&task->scan_state, kScanStateFinished, __ATOMIC_RELEASE);
  return 0;
}

uint32_t scan_jpeg_mid_point(void* argument) {
  auto* task = static_cast<KIVOJ_ScanTask*>(argument);
  if (!can_scan(task)) return 0;
  __atomic_store_n(&task->scan_state, kScanStateReady, __ATOMIC_RELEASE);
  task->result = scan_rows(task, [] { return true; });
  return 0;
}
