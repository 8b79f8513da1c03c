// KIVOJ_SkipSingleiMcu: one iMCU row entropy-decoded and dropped, for the
// thread of a two-thread decode whose partner decodes the row. The bit
// stream, DC predictors and restart bookkeeping end where a full decode of
// the row would leave them; no sample row is touched.
#include "frame/dec_info.h"
#include "jpeg/decoder/blocks/imcu_rows.h"
#include "jpeg/decoder/engine/dc_records.h"
#include "jpeg/decoder/engine/engine_log.h"
#include "jpeg/decoder/engine/engine_results.h"
#include "jpeg/decoder/engine/entropy_state.h"
#include "platform/android_log.h"

using namespace zv::jpeg;

namespace {

constexpr int kSiteCorruptRow = 2122;   // fixed site of the corrupt-row line
constexpr int64_t kQuietEndRows = 16;   // a failure this near the bottom ends the decode

int16_t* const kNoBlocks[kMaxBlocksInMcu] = {};

}  // namespace

int KIVOJ_SkipSingleiMcu(KIVOJ_DecoderInfo* state) {
  if (state == nullptr || state->coef == nullptr || state->entropy == nullptr ||
      state->stream_window == nullptr || state->marker_flags == nullptr ||
      state->input_source == nullptr) {
    log_site(__func__, __LINE__);
    return kRowCorrupt;
  }
  const DecInfo* info = state->dec_info;
  const int64_t y = info != nullptr ? info->region.y : 0;
  const int64_t h = info != nullptr ? info->region.height : 0;
  const int64_t r = state->current_row;
  const int64_t S = state->span_height;
  // Window bottom, as the decoders test it: nothing moves below it.
  const int64_t p = S != 0 ? (static_cast<int64_t>(state->written_height) * r) / S : 0;
  if (static_cast<uint32_t>(p) > static_cast<uint32_t>(y + h)) return kRowStop;

  // The dual skipper consumes no restart marker: a scan with restarts is
  // skipped by the skipper that processes them, or the stream would lose
  // step at the first marker.
  const KIVOJ_McuDecodeFn skip = state->restart_interval == 0 ? KIVOJ_SkipMcuDual : KIVOJ_SkipMcu;
  KIVOJ_CoefController* coef = state->coef;
  const uint32_t mcus = state->mcus_per_row;
  coef->resume_mcu_col = 0;
  for (uint32_t o = coef->resume_mcu_row_offset; o < coef->mcu_rows_per_imcu_row; ++o) {
    for (uint32_t k = 0; k < mcus; ++k) {
      state->current_mcu_col = k;
      state->current_mcu_row_offset = o;
      if (skip(state, const_cast<int16_t**>(kNoBlocks)) != kMcuFail) continue;
      if (S - r < kQuietEndRows) return kRowStop;
      coef->resume_mcu_col = k;
      coef->resume_mcu_row_offset = o;
      log_site(__func__, kSiteCorruptRow);
      return kRowCorrupt;
    }
  }
  return finish_whole_width_row(state);
}
