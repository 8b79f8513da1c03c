// KIVOJ_LookUpOtherThread: the per-row query through which two decoder states
// of one partial request share a sequential scan. The first thread (role 1)
// publishes its entropy position for the iMCU rows of the upper half into the
// hand-off slot of the parent record; the second (role 2) waits for the
// position of its own row and moves there. Everything under the parent's
// family lock.
#include "frame/dec_info.h"
#include "frame/io_source.h"
#include "frame/os_wrappers.h"
#include "jpeg/decoder/engine/dc_records.h"
#include "jpeg/decoder/engine/engine_results.h"

using namespace zv::jpeg;

namespace {

constexpr int kPublished = 301;
constexpr int kNothingYet = 302;
constexpr int kLoaded = 304;
constexpr int kBehind = 305;

}  // namespace

namespace zv::jpeg {

void hand_off_publish(const KIVOJ_DecoderInfo* state, DecHandOff* slot) {
  const KIVOJ_HuffState* e = state->entropy;
  slot->published_row = state->output_imcu_row;
  slot->stream_position = state->input_source->position;
  slot->window_fill = state->stream_window->available;
  slot->insufficient_data = e->insufficient_data;
  slot->bit_buffer = e->bit_buffer;
  slot->bits_left = e->bits_left;
  for (int c = 0; c < kMaxComponents; ++c) slot->last_dc[c] = e->last_dc_val[c];
  slot->restarts_to_go = e->restarts_to_go;
  slot->unread_marker = state->unread_marker;
  slot->next_restart_number = state->marker_flags->next_restart_number;
}

bool hand_off_take(KIVOJ_DecoderInfo* state, const DecHandOff& slot) {
  if (slot.stream_position < 0 || slot.window_fill < 0 || slot.bits_left < 0 ||
      slot.bits_left > 32 ||
      !reposition_window(state, static_cast<uint32_t>(slot.stream_position),
                         static_cast<uint32_t>(slot.window_fill), nullptr)) {
    return false;
  }
  KIVOJ_HuffState* e = state->entropy;
  e->insufficient_data = static_cast<uint8_t>(slot.insufficient_data);
  e->bit_buffer = slot.bit_buffer;
  e->bits_left = slot.bits_left;
  for (int c = 0; c < kMaxComponents; ++c) e->last_dc_val[c] = slot.last_dc[c];
  e->restarts_to_go = slot.restarts_to_go;
  state->unread_marker = slot.unread_marker;
  state->marker_flags->next_restart_number = slot.next_restart_number;
  return true;
}

}  // namespace zv::jpeg

int KIVOJ_LookUpOtherThread(KIVOJ_DecoderInfo* state) {
  DecInfo* record = state != nullptr ? state->dec_info : nullptr;
  // The hot path: no pair, no lock.
  if (record == nullptr || record->family.parent == nullptr || record->hand_off_partner == nullptr) {
    return kEngineError;
  }
  const int32_t role = record->hand_off_role;
  if ((role != kHandOffPublisher && role != kHandOffConsumer) || state->entropy == nullptr ||
      state->input_source == nullptr || state->stream_window == nullptr ||
      state->marker_flags == nullptr) {
    return kEngineError;
  }
  DecInfo* parent = record->family.parent;
  DecHandOff* slot = &parent->hand_off;
  int result = kEngineError;
  ZORVIKIVO_OsThreadMutex_Lock(&parent->family_lock);
  if (role == kHandOffConsumer) {
    if (slot->published_row == 0) {
      result = kNothingYet;
    } else if (slot->published_row > state->output_imcu_row) {
      result = kHandOffLater;
    } else if (slot->published_row < state->output_imcu_row) {
      result = kBehind;
    } else {
      // A position that cannot be taken leaves this state to decode the row.
      result = hand_off_take(state, *slot) ? kLoaded : kEngineError;
    }
  } else if (record->hand_off_partner->hand_off_stop.load(std::memory_order_relaxed) != 0) {
    result = kNothingYet;
  } else if (static_cast<int64_t>(state->output_imcu_row) <
             static_cast<int64_t>(state->total_imcu_rows >> 1) - 1) {
    hand_off_publish(state, slot);
    result = kPublished;
  }
  ZORVIKIVO_OsThreadMutex_Unlock(&parent->family_lock);
  return result;
}
