// Row-loop drivers: KIVOJ_Decode_Dualcore_1to1, _Nto1, _Nowait and the _8to1
// stub, with the shared row and discard loops of the decode drivers, and the
// two-thread hand-off query of the partial decoders.
#include "jpeg/decoder/modes/row_loop.h"

#include "frame/dec_info.h"
#include "jpeg/decoder/engine/engine_results.h"
#include "jpeg/decoder/modes/row_controller.h"
#include "zorvi/kivoj_rows.h"

using namespace zv::jpeg;

namespace {

// A record without marker flags counts as not sequential, which KIVOJ_Decode_Dualcore_Nto1 answers
// with an error and KIVOJ_Decode_Dualcore_Nowait with kRowAgain.
bool is_sequential(const KIVOJ_DecoderInfo* state) {
  return state->marker_flags != nullptr && state->marker_flags->frame_type == kFrameSequential;
}

}  // namespace

namespace zv::jpeg {

// The count is added before the result is looked at, so rows reported by a failing or stopping
// call still move the current row. The row pointer stays local; callers see progress only through
// current_row.
int pull_row(KIVOJ_DecoderInfo* state, RowControllerFn controller) {
  uint32_t produced = 0;
  uint8_t* row = nullptr;
  const int r = controller(state, &row, &produced, 1);
  state->current_row = static_cast<uint16_t>(state->current_row + produced);
  return r;
}

uint32_t region_bottom(const DecInfo* dec) {
  // Adding in 64 bits keeps a large y plus height from wrapping to a small row, which would end
  // the loop early. With y 100 and height 50 the result is 150, the first row below the region.
  const uint64_t bottom =
      static_cast<uint64_t>(non_negative(dec->region.y)) + non_negative(dec->region.height);
  return bottom > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(bottom);
}

int run_row_loop(DecInfo* dec, KIVOJ_DecoderInfo* state, RowControllerFn controller,
                 uint32_t stop_row, bool poll_status) {
  if (controller == nullptr) return kEngineError;
  // The end is exclusive and fixed before the first call: a stop row of 300 with 200 rows to
  // produce gives 200.
  const uint32_t end = stop_row < rows_to_produce(state) ? stop_row : rows_to_produce(state);
  int r = kRowAgain;
  while (state->current_row < end) {
    if (poll_status && decode_stopped(dec)) return kEngineError;
    r = pull_row(state, controller);
    // Other results keep the loop going even if no row was produced, so the loop relies on the
    // controller to advance or to report a stop.
    if (r == kEngineError || r == kRowStop) return r;
  }
  return r;
}

DiscardEnd run_discard_loop(DecInfo* dec, KIVOJ_DecoderInfo* state, RowControllerFn controller) {
  // This comes before the controller test, so a null controller is no failure when there are no
  // rows to pass.
  if (state->current_row >= state->span_row_offset) return DiscardEnd::kDone;
  if (controller == nullptr) return DiscardEnd::kFailed;
  const int32_t stride = state->row_stride;
  state->row_stride = 0;
  DiscardEnd end = DiscardEnd::kDone;
  while (state->current_row < state->span_row_offset) {
    if (decode_stopped(dec)) {
      end = DiscardEnd::kCancelled;
      break;
    }
    const int r = pull_row(state, controller);
    if (r == kEngineError || r == kRowStop) {
      end = DiscardEnd::kFailed;
      break;
    }
  }
  // Cancellation and failure break out of the loop instead of returning, so the stride is put back
  // on those paths too.
  state->row_stride = stride;
  return end;
}

}  // namespace zv::jpeg

int KIVOJ_Decode_Dualcore_1to1(DecInfo* dec, KIVOJ_OutputRequest* /*request*/,
                               KIVOJ_DecoderInfo* state, uint32_t row_limit) {
  if (dec == nullptr || state == nullptr || state_failed(state)) return kEngineError;
  if (state->region_level != kRegionPlain) {
    // From a region map: start at the iMCU row that holds the region's top.
    if (state->mcu_height == 0 || state->main == nullptr) return kEngineError;
    // The division rounds down to a whole iMCU row: y 100 with height 16 gives iMCU row 6 and
    // current row 96. Both counters must name the same place before the loop starts.
    const uint32_t imcu = non_negative(dec->region.y) / state->mcu_height;
    state->current_row = static_cast<uint16_t>(imcu * state->mcu_height);
    state->main->imcu_rows_done = imcu;
    return run_row_loop(dec, state, KIVOJ_ProcessDataRegion, region_bottom(dec), true);
  }
  if (dec->region.flag != 0) {
    // A window ends at its bottom row.
    const uint32_t bottom = region_bottom(dec);
    const uint32_t stop = bottom < row_limit ? bottom : row_limit;
    return run_row_loop(dec, state, KIVOJ_ProcessDataPartial, stop, true);
  }
  return run_row_loop(dec, state, KIVOJ_ProcessData, row_limit, true);
}

int KIVOJ_Decode_Dualcore_Nto1(DecInfo* dec, KIVOJ_OutputRequest* /*request*/,
                               KIVOJ_DecoderInfo* state, uint32_t row_limit, int32_t resize) {
  if (dec == nullptr || state == nullptr || state_failed(state) || !is_sequential(state)) {
    return kEngineError;
  }
  const RowControllerFn controller =
      resize != 0 ? KIVOJ_ProcessData_resize : KIVOJ_ProcessDataPartial;
  return run_row_loop(dec, state, controller, row_limit, true);
}

int KIVOJ_Decode_Dualcore_Nowait(DecInfo* dec, KIVOJ_OutputRequest* /*request*/,
                                 KIVOJ_DecoderInfo* state, uint32_t row_limit, int32_t resize) {
  if (dec == nullptr || state == nullptr || state_failed(state)) return kEngineError;
  // Tested before any row is pulled, so the state is left untouched.
  if (!is_sequential(state)) return kRowAgain;
  const RowControllerFn controller = resize != 0 ? KIVOJ_ProcessData_resize : KIVOJ_ProcessData;
  return run_row_loop(dec, state, controller, row_limit, true);
}

// The result equals that of a row loop that had no row to ask for.
int KIVOJ_Decode_Dualcore_8to1(DecInfo* /*dec*/, KIVOJ_OutputRequest* /*request*/,
                               KIVOJ_DecoderInfo* /*state*/, uint32_t /*row_limit*/,
                               int32_t /*resize*/) {
  return kRowAgain;
}
