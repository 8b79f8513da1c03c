// dualdecode_jpeg: two threads share the rows of one sequential scan. Each
// runs its own decoder state over the same bytes; under the parent's family
// lock a thread claims the next free iMCU row and decodes it, entropy-decodes
// (skips) a row the other thread claimed, or, when the other thread has
// published a position further down than its own, moves there at once.
//
// The unit of a claim is the iMCU row, and the controllers hand every row of
// an iMCU row over before decoding the next one (KIVOJ_ProcessMCU,
// KIVOJ_ProcessDataMCU_resize). A claim of one output row cannot work: the
// rows of an iMCU row come out over several controller calls, and the full
// size controllers of a single-thread decode hold the last row group of each
// iMCU row back until the next iMCU row is in, so one output row would
// depend on two threads' sample buffers.
//
// A skipped row moves the output position without writing. That position is
// one row stride per row only for the packed pixel formats of a whole-image
// decode at the scaled size, so those are the configurations two threads
// share; any other state is refused (task result 0) before anything is
// decoded.
#include <cstdint>

#include "frame/dec_info.h"
#include "frame/io_source.h"
#include "frame/os_wrappers.h"
#include "jpeg/decoder/engine/dc_records.h"
#include "jpeg/decoder/engine/decoder_state.h"
#include "jpeg/decoder/engine/engine_results.h"
#include "jpeg/decoder/engine/scan_setup.h"
#include "jpeg/decoder/modes/row_loop.h"
#include "zorvi/kivoj_rows.h"
#include "zorvi/zorvikivo_decode.h"

using namespace zv::jpeg;

namespace {

constexpr int32_t kRowFree = 0;
constexpr int32_t kRowClaimed = 1;
constexpr int32_t kRowFailed = 2;
constexpr uint32_t kLastBlockScale = 3;  // 1/8: the last scale with an IDCT per block

using DualControllerFn = int (*)(KIVOJ_DecoderInfo* state, uint8_t** out_rows,
                                 uint32_t* out_row_ctr, uint32_t out_rows_avail, int32_t skip);

bool packed_format(uint32_t format) {
  switch (format) {
    case ZV_COLOR_RGB565:
    case ZV_COLOR_RGB565_ALT:
    case ZV_COLOR_ARGB8888:
    case ZV_COLOR_RGBA8888:
    case ZV_COLOR_BGRA8888:
      return true;
    default:
      return false;
  }
}

// Inputs each thread reads on its own: memory in place, or a path opened by
// its own record. A caller FILE or stream callbacks would be one stream read
// by two threads at once.
bool own_input(const IoSource* io) {
  return io != nullptr && (io->kind == ZORVIKIVO_IO_PATH || io_is_memory_kind(io->kind));
}

// Whether the two threads can share this state's rows byte for byte: a
// fresh whole-image sequential decode of one interleaved scan over an input
// of its own, at the scaled size and a block scale that matches the task,
// into a packed format.
bool shareable(const KIVOJ_DualDecodeTask* task) {
  const KIVOJ_DecoderInfo* s = task->state;
  const DecInfo* info = s->dec_info;
  if (info == nullptr || !own_input(s->input_source) || s->main == nullptr || s->upsample == nullptr || s->coef == nullptr ||
      s->entropy == nullptr || s->marker_flags == nullptr ||
      s->marker_flags->frame_type != kFrameSequential || s->companion.state != nullptr ||
      info->non_interleaved != 0 || info->region.flag != 0 || s->region_level != kRegionPlain ||
      s->keep_decoder != 0 || s->region_map.records != nullptr) {
    return false;
  }
  const bool full = s->scale_code == kScaleFull;
  if ((task->resize == 0) != full || s->scale_code > kLastBlockScale || s->scale_multiplier != 1) {
    return false;
  }
  if (s->same_size == 0 || s->span_row_offset != 0 || !packed_format(s->output_format) ||
      s->output_row == nullptr) {
    return false;
  }
  // Nothing decoded yet, and a claim entry for every iMCU row.
  return s->current_row == 0 && s->main->imcu_rows_done == 0 && s->output_imcu_row == 0 &&
         task->row_claims != nullptr && task->row_claim_count >= s->total_imcu_rows;
}

bool cancelled(const DecInfo* parent) {
  return decode_stopped(parent);
}

// One iMCU row through the controller, decoded or skipped, until all its
// rows are handed over: the row's result (100 or 101), or 201.
int run_imcu_row(KIVOJ_DecoderInfo* state, DualControllerFn controller, int32_t skip) {
  // Every call hands over at least one row or ends a row group: the bound
  // only guards against a controller that stops making progress.
  const uint32_t bound = 4u * state->mcu_height + 8u;
  for (uint32_t call = 0; call < bound; ++call) {
    uint32_t produced = 0;
    uint8_t* row = nullptr;
    const int r = controller(state, &row, &produced, 1, skip);
    state->current_row = static_cast<uint16_t>(state->current_row + produced);
    if (r == kEngineError || r == kRowStop) return r;
    if (state->main->buffer_full == 0) return kRowDone;
  }
  return kEngineError;
}

// The slot after this thread's row: its position and the output position
// that follows the rows it wrote. Under the parent's lock.
void publish_row(const KIVOJ_DecoderInfo* state, DecHandOff* slot, uint32_t position) {
  slot->rows_published = position;
  slot->output_row = state->current_row;
  slot->imcu_row_counter = state->midpoint_row_counter;
  slot->output_pointer = state->output_row;
  hand_off_publish(state, slot);
}

// Moves this thread's state to the published position (the row after the
// other thread's last decoded row); false, with the state unchanged, when the
// position cannot be taken. Under the parent's lock.
bool take_published(KIVOJ_DecoderInfo* state, const DecHandOff& slot) {
  const uint32_t rows = slot.output_row;
  if (rows < state->current_row || rows > rows_to_produce(state) ||
      slot.published_row != slot.rows_published || slot.published_row > state->total_imcu_rows ||
      slot.output_pointer == nullptr || !hand_off_take(state, slot)) {
    return false;
  }
  const uint32_t passed = rows - state->current_row;
  KIVOJ_Upsampler* up = state->upsample;
  up->rows_left = up->rows_left > passed ? up->rows_left - passed : 0;
  state->current_row = static_cast<uint16_t>(rows);
  state->output_rows_written += passed;
  state->color_row_counter += passed;
  state->output_row = slot.output_pointer;
  state->midpoint_row_counter = slot.imcu_row_counter;
  state->input_imcu_row = slot.published_row;
  state->output_imcu_row = slot.published_row;
  state->main->imcu_rows_done = slot.published_row;
  KIVOJ_SetupiMcu(state);
  return true;
}

enum class Step { kGoOn, kEnd, kFail };

// A row result as the loop reads it.
Step after_row(int r) {
  if (r == kEngineError) return Step::kFail;
  return r == kRowStop ? Step::kEnd : Step::kGoOn;
}

}  // namespace

int32_t dualdecode_jpeg(KIVOJ_DualDecodeTask* task) {
  if (task == nullptr || task->state == nullptr || task->parent == nullptr) return 0;
  task->took_over = 0;
  task->result = 0;
  task->rows_decoded = 0;
  if (!shareable(task)) return 0;
  KIVOJ_DecoderInfo* state = task->state;
  DecInfo* parent = task->parent;
  DecHandOff* slot = &parent->hand_off;
  pthread_mutex_t* lock = &parent->family_lock;
  const DualControllerFn controller = task->resize != 0 ? KIVOJ_ProcessDataMCU_resize
                                                        : KIVOJ_ProcessMCU;
  const uint32_t end = rows_to_produce(state);
  uint32_t position = 0;  // iMCU rows this thread has decoded, skipped or moved past
  Step step = Step::kGoOn;
  while (step == Step::kGoOn && state->current_row < end) {
    if (cancelled(parent)) {
      step = Step::kFail;
      break;
    }
    const uint32_t row = state->output_imcu_row;
    if (row >= task->row_claim_count) {
      step = Step::kFail;
      break;
    }
    ZORVIKIVO_OsThreadMutex_Lock(lock);
    const int32_t claim = task->row_claims[row];
    if (claim == kRowFree) {
      task->row_claims[row] = kRowClaimed;
      ZORVIKIVO_OsThreadMutex_Unlock(lock);
      const int r = run_imcu_row(state, controller, 0);
      step = after_row(r);
      ZORVIKIVO_OsThreadMutex_Lock(lock);
      if (step == Step::kFail) {
        // The other thread stops at the row nobody wrote.
        task->row_claims[row] = kRowFailed;
      } else {
        ++position;
        ++task->rows_decoded;
        publish_row(state, slot, position);
      }
      ZORVIKIVO_OsThreadMutex_Unlock(lock);
    } else if (claim == kRowClaimed) {
      if (position == 0) task->took_over = 1;
      if (position >= slot->rows_published || !take_published(state, *slot)) {
        ZORVIKIVO_OsThreadMutex_Unlock(lock);
        step = after_row(run_imcu_row(state, controller, 1));
        ++position;
      } else {
        task->took_over = 1;
        position = slot->rows_published;
        ZORVIKIVO_OsThreadMutex_Unlock(lock);
      }
    } else {
      ZORVIKIVO_OsThreadMutex_Unlock(lock);
      step = Step::kFail;
    }
  }
  task->result = step != Step::kFail ? 1 : 0;
  return 0;
}
