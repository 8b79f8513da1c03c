// KIVOJ_DecodeSingleiMcu: one iMCU row at full size. MCU by MCU the
// sequential MCU decoder fills the MCU buffer and the accurate IDCT (slot 28)
// writes each block as an 8 x 8 patch into the component's sample rows.
// Rows above the decode window are only entropy-decoded (to keep the bit
// stream in step); a row below it ends the decode with 101.
#include "jpeg/decoder/blocks/imcu_rows.h"

#include <cstring>

#include "frame/dec_info.h"
#include "jpeg/decoder/blocks/mcu_placement.h"
#include "jpeg/decoder/engine/engine_log.h"
#include "jpeg/decoder/engine/engine_results.h"
#include "jpeg/decoder/engine/int_math.h"
#include "jpeg/decoder/engine/entropy_state.h"
#include "jpeg/decoder/engine/scan_setup.h"
#include "platform/android_log.h"

using namespace zv::jpeg;

namespace {

constexpr uint32_t kBlockEdge = 8;
constexpr uint32_t kFullSizeIdctSlot = 28;
constexpr int32_t kRangeCentre = 128;  // the IDCT indexes the clamp table from its centre

// What the transform of one component of the scan needs, fixed for the row.
struct ComponentPlan {
  uint8_t** rows;               // borrowed: the component's sample rows
  const uint8_t* range;         // borrowed: clamp table centre
  const uint16_t* multipliers;  // borrowed
  uint32_t first_block;         // MCU buffer index of its first block
  uint32_t mcu_width;           // blocks across in an MCU
  uint32_t mcu_height;          // block rows in an MCU
  uint32_t sample_width;        // samples across in an MCU
  uint32_t last_col_width;      // blocks across in the last MCU of a row
  uint32_t last_row_height;     // block rows in the last iMCU row
};

// C remainder: the sign of the dividend.

}  // namespace


int KIVOJ_DecodeSingleiMcu(KIVOJ_DecoderInfo* state, uint8_t*** output) {
  KIVOJ_CoefController* coef = state->coef;
  const KIVOJ_IdctFn idct = state->idct[kFullSizeIdctSlot];
  if (coef == nullptr || coef->mcu_buffer[0] == nullptr || idct == nullptr ||
      state->main == nullptr || state->dec_info == nullptr || state->mcu_height == 0 ||
      state->range_limit == nullptr || state->chroma_range_limit == nullptr ||
      state->comps_in_scan > kMaxComponents || state_failed(state)) {
    log_site(__func__, __LINE__);
    return kRowCorrupt;
  }
  capture_midpoint(state);

  const DecInfo* info = state->dec_info;
  const int64_t y = info->region.y;
  const int64_t h = info->region.height;
  const int64_t H = state->mcu_height;
  const int64_t d = state->main->imcu_rows_done;
  const int64_t r = state->current_row;
  const int64_t S = state->span_height;
  const int64_t W = state->written_height;

  // Window bottom: nothing moves when the current row maps below it.
  const int64_t p = S != 0 ? (W * r) / S : 0;
  if (static_cast<uint32_t>(p) > static_cast<uint32_t>(y + h)) return kRowStop;

  const KIVOJ_McuDecodeFn decode_mcu = (y != 0 && y > d * H) ? KIVOJ_SkipMcu : KIVOJ_DecodeMcu;
  const int64_t threshold = y - H > 0 ? floor_to_multiple(y - H, H) : 0;
  const bool transform = threshold <= r;
  const bool last_imcu_row = state->input_imcu_row + 1 == state->total_imcu_rows;

  // Components that take no transform (absent, empty or without rows) have
  // no plan; one without a record does not take blocks either.
  ComponentPlan plans[kMaxComponents];
  uint32_t planned = 0;
  uint32_t next_block = 0;
  const uint32_t comps = state->comps_in_scan;
  for (uint32_t ci = 0; ci < comps; ++ci) {
    const KIVOJ_ComponentInfo* comp = state->cur_comp_info[ci];
    if (comp == nullptr) continue;
    const uint32_t first_block = next_block;
    next_block += comp->mcu_blocks;
    uint8_t** rows = output[comp->component_index];
    if (comp->mcu_height == 0 || rows == nullptr) continue;
    plans[planned++] = {rows,
                        (comp->component_index == 0 ? state->range_limit : state->chroma_range_limit) +
                            kRangeCentre,
                        comp->idct_multipliers,
                        first_block,
                        comp->mcu_width,
                        comp->mcu_height,
                        comp->mcu_sample_width,
                        comp->last_col_width,
                        comp->last_row_height};
  }
  const uint32_t clear_blocks =
      state->blocks_in_mcu < kMaxBlocksInMcu ? state->blocks_in_mcu : kMaxBlocksInMcu;
  const uint32_t mcus = state->mcus_per_row;

  coef->resume_mcu_col = 0;
  for (uint32_t o = coef->resume_mcu_row_offset; o < coef->mcu_rows_per_imcu_row; ++o) {
    for (uint32_t k = 0; k < mcus; ++k) {
      clear_mcu(state, clear_blocks);
      state->current_mcu_col = k;
      state->current_mcu_row_offset = o;
      if (decode_mcu(state, coef->mcu_buffer) == kMcuFail) {
        if (!damage_tolerated(state)) {
          coef->resume_mcu_col = k;
          coef->resume_mcu_row_offset = o;
          log_site(__func__, __LINE__);
          return kRowCorrupt;
        }
        clear_mcu(state, clear_blocks);
      }
      if (!transform) continue;
      if (comps != 0) state->current_scan_comp = comps - 1;

      const bool last_col = k + 1 == mcus;
      for (uint32_t pi = 0; pi < planned; ++pi) {
        const ComponentPlan& c = plans[pi];
        const uint32_t useful = last_col ? c.last_col_width : c.mcu_width;
        for (uint32_t b = 0; b < c.mcu_height; ++b) {
          if (last_imcu_row && o + b >= c.last_row_height) continue;  // dummy block row
          uint8_t** block_rows = c.rows + kBlockEdge * (o + b);
          const uint32_t row_block = c.first_block + b * c.mcu_width;
          uint32_t col = k * c.sample_width;
          for (uint32_t x = 0; x < useful && row_block + x < kMaxBlocksInMcu; ++x, col += kBlockEdge) {
            idct(c.range, c.multipliers, coef->mcu_buffer[row_block + x], block_rows, col);
          }
        }
      }
    }
  }

  return finish_whole_width_row(state);
}

namespace zv::jpeg {

int finish_whole_width_row(KIVOJ_DecoderInfo* state) {
  ++state->midpoint_row_counter;
  ++state->input_imcu_row;
  ++state->output_imcu_row;
  if (state->input_imcu_row >= state->total_imcu_rows) return kRowStop;
  KIVOJ_SetupiMcu(state);
  return kRowDone;
}

}  // namespace zv::jpeg
