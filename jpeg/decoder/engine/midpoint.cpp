/*
 * Saves the state of a sequential decode at chosen rows and restores it later, so that decoding
 * can resume inside an image without going through the rows before it. capture_midpoint picks the
 * rows, and SAVE_MID_POINT packs the input position, bit buffer, DC predictors, restart state and
 * row counters into a byte record, kept in a numbered slot or as the pending one. processMidPoint
 * passes a pending record to LOAD_MID_POINT, which has midpoint_fits check it before changing the
 * decoder. A pending record serves once: loading frees it on success and on failure.
 */
#include "jpeg/decoder/engine/midpoint.h"

#include <cstring>

#include "frame/dec_info.h"
#include "frame/io_source.h"
#include "frame/os_wrappers.h"
#include "jpeg/decoder/engine/bit_reader.h"
#include "jpeg/decoder/engine/dc_records.h"
#include "jpeg/decoder/engine/engine_log.h"
#include "jpeg/decoder/engine/engine_results.h"
#include "jpeg/decoder/engine/scan_setup.h"
#include "platform/android_log.h"

using namespace zv::jpeg;

namespace {

constexpr uint32_t kMaxRestartNumber = 7;
constexpr uint32_t kMaxMarkerCode = 0xFF;

// Written byte by byte, low byte first, so the record depends neither on the host's byte order nor
// on alignment: 0x1234 becomes 0x34, 0x12.
void put_u16(KIVOJ_MidPoint* m, size_t at, uint32_t v) {
  m->bytes[at] = static_cast<uint8_t>(v);
  m->bytes[at + 1] = static_cast<uint8_t>(v >> 8);
}

void put_u32(KIVOJ_MidPoint* m, size_t at, uint32_t v) {
  put_u16(m, at, v & 0xFFFF);
  put_u16(m, at + 2, v >> 16);
}

// Restores the sign of values stored in 16 bits: 0xFFFE reads as -2. DC predictors and the restart
// count need this.
int32_t s16_at(const KIVOJ_MidPoint* m, size_t at) {
  return static_cast<int16_t>(midpoint_u16(m, at));
}

// The output row counter as the bands count it: a decode that runs at 1/8
// for bands at sample size 2 or 4 converts its row to theirs.
uint32_t saved_output_row(const KIVOJ_DecoderInfo* state) {
  const DecInfo* info = state->dec_info;
  const uint32_t row = state->current_row;
  if (info == nullptr || info->eighth_prepass == 0) return row;
  constexpr int32_t kQuarter = 4;
  constexpr int32_t kHalf = 2;
  if (info->sample_size == kQuarter) return row * 2;
  if (info->sample_size == kHalf) return row * 4;
  // At row 10 with a vertical factor of 2 this saves 78. midpoint_resume_row adds the factor back
  // at full scale, which gives row 80, or 8 times 10.
  return 8 * row - state->max_v_samp_factor;
}

bool has_second_decoders(const KIVOJ_DecoderInfo* state) {
  return state->companion.state != nullptr ||
         (state->dec_info != nullptr && state->dec_info->non_interleaved != 0);
}

void drop_pending(DecInfo* info) {
  ZORVIKIVO_OsFree(info->midpoints.pending);
  info->midpoints.pending = nullptr;
}

}  // namespace

namespace zv::jpeg {

uint32_t midpoint_u32(const KIVOJ_MidPoint* m, size_t offset) {
  return uint32_t{midpoint_u16(m, offset)} | (uint32_t{midpoint_u16(m, offset + 2)} << 16);
}

uint16_t midpoint_u16(const KIVOJ_MidPoint* m, size_t offset) {
  return static_cast<uint16_t>(m->bytes[offset] | (m->bytes[offset + 1] << 8));
}

uint32_t midpoint_resume_row(const KIVOJ_MidPoint* m, const KIVOJ_DecoderInfo* state) {
  const uint32_t row = midpoint_u32(m, kMidOutputRow);
  return state->scale_code == kScaleFull ? row + state->max_v_samp_factor : row;
}

bool midpoint_fits(const KIVOJ_MidPoint* m, const KIVOJ_DecoderInfo* state) {
  const IoSource* io = state->input_source;
  if (m == nullptr || io == nullptr || state->entropy == nullptr || state->main == nullptr ||
      state->marker_flags == nullptr || state->marker_flags->frame_type != kFrameSequential ||
      has_second_decoders(state)) {
    return false;
  }
  const uint32_t size = midpoint_u32(m, kMidInputSize);
  const uint32_t position = midpoint_u32(m, kMidInputPosition);
  const uint32_t fill = midpoint_u16(m, kMidWindowFill);
  const int32_t bits = static_cast<int32_t>(midpoint_u32(m, kMidBitsLeft));
  const int32_t restarts = s16_at(m, kMidRestartsToGo);
  const uint32_t rows = state->total_imcu_rows;
  // The window's unread bytes lie just before the input position, so fill can exceed neither the
  // position nor the window size.
  if (io->size <= 0 || size != static_cast<uint32_t>(io->size) || position > size ||
      fill > position || fill > static_cast<uint32_t>(kStreamWindowSize)) {
    return false;
  }
  if (midpoint_u16(m, kMidImageWidth) != state->image_width ||
      midpoint_u16(m, kMidImageHeight) != state->image_height) {
    return false;
  }
  // These values steer the bit reader and the restart logic, so each has to lie in its working
  // range before it is restored.
  if (bits < 0 || bits > kStoredBitsMax || m->bytes[kMidInsufficient] > 1 ||
      midpoint_u16(m, kMidNextRestart) > kMaxRestartNumber ||
      midpoint_u32(m, kMidUnreadMarker) > kMaxMarkerCode) {
    return false;
  }
  // Without a restart interval the count runs down past zero unread.
  if (state->restart_interval != 0 &&
      (restarts < 0 || static_cast<uint32_t>(restarts) > state->restart_interval)) {
    return false;
  }
  // The output row counts the scaled image's rows, before any resize to the
  // target.
  const uint32_t counter = midpoint_u32(m, kMidImcuRowCounter);
  const uint32_t scaled_rows =
      state->scaled_height > state->output_height ? state->scaled_height : state->output_height;
  // Row counters must point inside the image, because decoding goes on from them directly.
  return counter < rows && midpoint_u32(m, kMidOutputImcuRow) < rows &&
         midpoint_u32(m, kMidRowGroupImcu) < rows &&
         midpoint_u32(m, kMidOutputRow) < scaled_rows + state->max_v_samp_factor;
}

void capture_midpoint(KIVOJ_DecoderInfo* state) {
  DecInfo* info = state->dec_info;
  if (info == nullptr || info->midpoints.capture_state != kMidpointCapture) return;
  const int32_t n = info->midpoints.count;
  const int32_t i = info->midpoints.index;
  if (n < 1 || n > kDecMidpointSlots || i < 0 || i >= n || has_second_decoders(state)) return;
  // n boundaries split the scan into n + 1 parts. With 100 MCU rows and n = 3 a part is 25 rows,
  // and records are taken once the row counter first exceeds 25, 50 and 75.
  const uint32_t part = state->mcu_rows_in_scan / static_cast<uint32_t>(n + 1);
  if (state->midpoint_row_counter <= part * static_cast<uint32_t>(i + 1)) return;
  SAVE_MID_POINT(state);
  if (i == n - 1) info->midpoints.capture_state = kMidpointAllCaptured;
  // Advanced only after the save, because SAVE_MID_POINT uses the index to choose the slot.
  info->midpoints.index = i + 1;
}

}  // namespace zv::jpeg

void SAVE_MID_POINT(KIVOJ_DecoderInfo* state) {
  DecInfo* info = state != nullptr ? state->dec_info : nullptr;
  if (info == nullptr || state->input_source == nullptr || state->entropy == nullptr ||
      state->stream_window == nullptr || state->main == nullptr ||
      state->marker_flags == nullptr) {
    return;
  }
  const int32_t count = info->midpoints.count;
  const int32_t index = info->midpoints.index;
  // A non-zero count means a capture pass that fills numbered slots. With a count of 0 there is a
  // single pending record, and one still waiting to be loaded is not overwritten.
  const bool listed = count != 0;
  if (listed && (count < 0 || count > kDecMidpointSlots || index < 0 || index >= count)) return;
  if (!listed && info->midpoints.pending != nullptr) return;

  auto* m = static_cast<KIVOJ_MidPoint*>(ZORVIKIVO_OsMalloc(sizeof(KIVOJ_MidPoint)));
  if (m == nullptr) return;
  std::memset(m, 0, sizeof(*m));
  const KIVOJ_HuffState* e = state->entropy;
  const IoSource* io = state->input_source;
  put_u32(m, kMidInputSize, static_cast<uint32_t>(io->size));
  put_u16(m, kMidImageWidth, state->image_width);
  put_u16(m, kMidImageHeight, state->image_height);
  put_u32(m, kMidInputPosition, static_cast<uint32_t>(io->position));
  put_u32(m, kMidUnreadMarker, state->unread_marker);
  put_u32(m, kMidBitBuffer, e->bit_buffer);
  // Position and fill together give the resume point: position 5000 with 300 unread bytes means
  // that decoding continues at byte 4700.
  put_u16(m, kMidWindowFill, static_cast<uint32_t>(state->stream_window->available) & 0xFFFF);
  put_u16(m, kMidRestartsToGo, e->restarts_to_go & 0xFFFF);
  m->bytes[kMidInsufficient] = e->insufficient_data != 0 ? 1 : 0;
  put_u16(m, kMidNextRestart, state->marker_flags->next_restart_number);
  put_u32(m, kMidBitsLeft, static_cast<uint32_t>(e->bits_left));
  for (int c = 0; c < kMaxComponents; ++c) {
    // Keeps the low 16 bits of each predictor; s16_at brings the sign back on loading.
    put_u16(m, kMidDcPredictors + 2 * static_cast<size_t>(c),
            static_cast<uint32_t>(e->last_dc_val[c]) & 0xFFFF);
  }
  put_u32(m, kMidOutputRow, saved_output_row(state));
  put_u32(m, kMidImcuRowCounter, state->midpoint_row_counter);
  put_u32(m, kMidOutputImcuRow, state->output_imcu_row);
  put_u32(m, kMidRowGroupImcu, state->main->imcu_rows_done);

  if (!listed) {
    info->midpoints.pending = m;
    return;
  }
  // Each boundary of a capture pass keeps its own entry.
  ZORVIKIVO_OsFree(info->midpoints.slots[index]);
  info->midpoints.slots[index] = m;
}

int LOAD_MID_POINT(KIVOJ_DecoderInfo* state) {
  DecInfo* info = state != nullptr ? state->dec_info : nullptr;
  if (info == nullptr || info->midpoints.pending == nullptr) return kEngineError;
  const KIVOJ_MidPoint* m = info->midpoints.pending;
  IoSource* io = state->input_source;
  // A stream cannot go back for the window's bytes.
  if (!midpoint_fits(m, state) || (io->kind != ZORVIKIVO_IO_PATH && io->kind != ZORVIKIVO_IO_FILE &&
                                   !io_is_memory_kind(io->kind))) {
    log_site(__func__, __LINE__);
    drop_pending(info);
    return kEngineError;
  }
  // Done before the decoder's fields are written, so a failed move of the input leaves the entropy
  // state and row counters below unassigned.
  if (!reposition_window(state, midpoint_u32(m, kMidInputPosition),
                         midpoint_u16(m, kMidWindowFill), nullptr)) {
    log_site(__func__, __LINE__);
    drop_pending(info);
    return kEngineError;
  }
  KIVOJ_HuffState* e = state->entropy;
  state->unread_marker = midpoint_u32(m, kMidUnreadMarker);
  state->midpoint_row_counter = midpoint_u32(m, kMidImcuRowCounter);
  state->output_imcu_row = midpoint_u32(m, kMidOutputImcuRow);
  state->input_imcu_row = state->output_imcu_row;
  state->main->imcu_rows_done = midpoint_u32(m, kMidRowGroupImcu);
  e->insufficient_data = m->bytes[kMidInsufficient];
  e->bit_buffer = midpoint_u32(m, kMidBitBuffer);
  e->bits_left = static_cast<int32_t>(midpoint_u32(m, kMidBitsLeft));
  for (int c = 0; c < kMaxComponents; ++c) {
    e->last_dc_val[c] = s16_at(m, kMidDcPredictors + 2 * static_cast<size_t>(c));
  }
  // Sign-extended first, so a count that ran below zero without a restart interval comes back
  // whole: 0xFFFF becomes 0xFFFFFFFF, not 65535.
  e->restarts_to_go = static_cast<uint32_t>(s16_at(m, kMidRestartsToGo));
  state->marker_flags->next_restart_number = static_cast<uint8_t>(midpoint_u16(m, kMidNextRestart));
  state->current_row = static_cast<uint16_t>(midpoint_resume_row(m, state));
  // The coefficient controller starts the restored iMCU row afresh.
  KIVOJ_SetupiMcu(state);
  // Has to come after the last read through m, which points at this same record.
  drop_pending(info);
  return kEngineOk;
}

// A pending record takes precedence and its load decides the result. Without one, the band hook
// runs if it is set, and the function reports success.
bool processMidPoint(KIVOJ_DecoderInfo* state) {
  DecInfo* info = state != nullptr ? state->dec_info : nullptr;
  if (info == nullptr) return true;
  if (info->midpoints.pending != nullptr) {
    info->band_pending = 0;
    return LOAD_MID_POINT(state) == kEngineOk;
  }
  if (info->band_dispatch != nullptr) info->band_dispatch(state);
  return true;
}
