// KIVOJ_SetupScanInfo, KIVOJ_SaveScanInfo and KIVOJ_LoadScanInfo.
#include "jpeg/decoder/engine/scan_snapshot.h"

#include <cstring>

#include "frame/io_source.h"
#include "frame/os_wrappers.h"
#include "jpeg/decoder/engine/engine_results.h"
#include "jpeg/decoder/engine/scan_setup.h"
#include "frame/stream_window.h"

using namespace zv::jpeg;

namespace {

// The allocation and the copy of a multiplier table share this size, 128 entries of uint16_t, so
// they must change together.
constexpr size_t kMultiplierTableBytes = 256;

// Input offset of the next unread byte of the current scan's data.
uint32_t stream_offset(const KIVOJ_DecoderInfo* state) {
  const int64_t available =
      state->stream_window->available > 0 ? state->stream_window->available : 0;
  // The source position lies past the whole window, so the unread bytes are taken off: position
  // 16384 with 1000 unread gives 15384. Bytes already moved into the bit buffer are not counted;
  // they travel in the entropy copy.
  const int64_t offset = static_cast<int64_t>(state->input_source->position) - available;
  return offset > 0 ? static_cast<uint32_t>(offset) : 0;
}

// The part of the scan's position that changes while it is decoded.
void record_position(const KIVOJ_DecoderInfo* state, KIVOJ_ScanSnapshot* s) {
  s->eob_run = state->eob_run;
  s->unread_marker = state->unread_marker;
  // The bit buffer in this copy and the stream offset describe the same instant, so both must be
  // recorded together or bits would be lost or read twice.
  s->entropy = *state->entropy;
  s->stream_offset = stream_offset(state);
  s->next_restart_number = state->marker_flags->next_restart_number;
}

// Frame component of a single-component first scan: the scan-dependent fields
// the transform reads from the frame record.
bool refresh_frame_component(KIVOJ_DecoderInfo* state, const KIVOJ_ComponentInfo& from) {
  // With no matching frame record there is nothing to refresh, which counts as success; only a
  // failed allocation gives false.
  if (from.component_index >= state->component_count || state->comp_info == nullptr) return true;
  KIVOJ_ComponentInfo* to = &state->comp_info[from.component_index];
  to->dc_tbl_no = from.dc_tbl_no;
  to->ac_tbl_no = from.ac_tbl_no;
  to->mcu_width = from.mcu_width;
  to->mcu_height = from.mcu_height;
  to->mcu_blocks = from.mcu_blocks;
  to->mcu_sample_width = from.mcu_sample_width;
  to->last_col_width = from.last_col_width;
  to->last_row_height = from.last_row_height;
  if (from.idct_multipliers == nullptr || from.idct_multipliers == to->idct_multipliers)
    return true;
  if (to->idct_multipliers == nullptr) {
    to->idct_multipliers = static_cast<uint16_t*>(KIVO_FakeMalloc(state, kMultiplierTableBytes));
    if (to->idct_multipliers == nullptr) return false;
  }
  std::memcpy(to->idct_multipliers, from.idct_multipliers, kMultiplierTableBytes);
  return true;
}

}  // namespace

int KIVOJ_SetupScanInfo(KIVOJ_DecoderInfo* state, KIVOJ_ScanSnapshot** slot) {
  KIVOJ_ScanSnapshot* s = *slot;
  if (s == nullptr) {
    s = static_cast<KIVOJ_ScanSnapshot*>(ZORVIKIVO_OsMalloc(sizeof(KIVOJ_ScanSnapshot)));
    if (s == nullptr) return kMcuFail;
    *slot = s;
  }
  // Clearing first keeps a re-used snapshot from holding component records of an earlier scan.
  std::memset(s, 0, sizeof(*s));
  s->comps_in_scan = state->comps_in_scan;
  s->last_scan_comp_index = state->last_scan_comp_index;
  s->spectral_start = state->spectral_start;
  s->spectral_end = state->spectral_end;
  s->approx_high = state->approx_high;
  s->approx_low = state->approx_low;
  s->blocks_in_mcu = state->blocks_in_mcu;
  s->mcu_rows_in_scan = state->mcu_rows_in_scan;
  s->mcus_per_row = state->mcus_per_row;
  record_position(state, s);
  // These two lines must follow record_position, which has just copied the live values: a new
  // snapshot starts with no pending marker and restart number 0.
  s->unread_marker = 0;
  s->next_restart_number = 0;
  for (int i = 0; i < state->component_count && i < kMaxComponents; ++i) {
    // The record is copied with its pointers, so its tables stay shared with the state's
    // component.
    if (state->cur_comp_info[i] != nullptr) s->comp[i] = *state->cur_comp_info[i];
  }
  std::memcpy(s->mcu_membership, state->mcu_membership, sizeof(s->mcu_membership));
  return kMcuOk;
}

void KIVOJ_SaveScanInfo(KIVOJ_DecoderInfo* state, KIVOJ_ScanSnapshot* snapshot) {
  if (snapshot == nullptr) return;
  // Only the moving position is written; header values and MCU layout remain as
  // KIVOJ_SetupScanInfo stored them, so that call must come first.
  record_position(state, snapshot);
}

int KIVOJ_LoadScanInfo(KIVOJ_DecoderInfo* state, KIVOJ_ScanSnapshot* snapshot) {
  if (snapshot == nullptr || state->entropy == nullptr) return kMcuFail;
  const KIVOJ_ScanSnapshot& s = *snapshot;
  state->comps_in_scan = static_cast<uint8_t>(s.comps_in_scan);
  state->last_scan_comp_index = s.last_scan_comp_index;
  state->spectral_start = s.spectral_start;
  state->spectral_end = s.spectral_end;
  state->approx_high = s.approx_high;
  state->approx_low = s.approx_low;
  state->unread_marker = s.unread_marker;
  state->blocks_in_mcu = static_cast<uint8_t>(s.blocks_in_mcu);
  state->mcu_rows_in_scan = s.mcu_rows_in_scan;
  state->mcus_per_row = s.mcus_per_row;
  state->eob_run = s.eob_run;
  state->marker_flags->next_restart_number = static_cast<uint8_t>(s.next_restart_number);
  *state->entropy = s.entropy;

  IoSource* source = state->input_source;
  KIVOJ_StreamWindow* window = state->stream_window;
  // Taken before the seek so that `consumed` follows the jump as well as the read: from 50000, a
  // seek to 20000 and a read of 16384 bytes change it by -13616.
  const int32_t before = source->position;
  if (ZORVIKIVO_Seek_IO(source, static_cast<int32_t>(s.stream_offset), kIoSeekSet) < 0)
    return kMcuFail;
  // The bit buffer restored above continues exactly where the scan stopped.
  const int32_t got = ZORVIKIVO_Read_IO2(source, &state->window_buffer, kStreamWindowSize);
  // Copied only after the read, which for memory input repoints window_buffer into the source.
  window->buffer = state->window_buffer;
  window->read_index = 0;
  window->available = got > 0 ? got : 0;
  window->consumed += source->position - before;
  if (got < 0) return kMcuFail;

  std::memcpy(state->mcu_membership, s.mcu_membership, sizeof(state->mcu_membership));
  for (int i = 0; i < kMaxComponents; ++i) {
    // The state now points into the snapshot, which must therefore outlive its use as the current
    // scan.
    state->cur_comp_info[i] = i < state->component_count ? &snapshot->comp[i] : nullptr;
  }
  const bool refreshed =
      state->first_scan_comp_count != 1 || refresh_frame_component(state, s.comp[0]);
  // Needs the scan's component count and first component restored above, since they decide the MCU
  // rows per iMCU row. It runs even when the refresh failed.
  KIVOJ_SetupiMcu(state);
  return refreshed ? kMcuOk : kMcuFail;
}
