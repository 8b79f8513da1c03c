// KIVOJ_SetupScan, KIVOJ_SetupScanForMidPoint and KIVOJ_SetupiMcu.
#include "jpeg/decoder/engine/engine_log.h"
#include "jpeg/decoder/engine/scan_setup.h"

#include <cstring>

#include "frame/dec_info.h"
#include "jpeg/decoder/engine/decoder_state.h"
#include "jpeg/decoder/engine/engine_results.h"
#include "jpeg/decoder/engine/int_math.h"
#include "jpeg/decoder/engine/huffman_tables.h"
#include "platform/android_log.h"

using namespace zv::jpeg;

namespace {

constexpr int kTableSlots = 4;
constexpr uint32_t kMaxApproxLow = 13;
constexpr uint32_t kLastCoefficient = 63;

uint32_t mod_or(uint32_t value, uint32_t m) {
  if (m == 0) return 0;
  const uint32_t r = value % m;
  return r == 0 ? m : r;
}

// A missing table for a sequential scan: copy the lowest defined of tables
// 1..3 down into every lower slot. False when table 0 exists (nothing can be
// supplied), when no table exists, or on allocation failure.
bool quant_fallback(KIVOJ_DecoderInfo* state) {
  if (state->quant_tables[0] != nullptr) return false;
  int found = 1;
  while (found < kTableSlots && state->quant_tables[found] == nullptr) ++found;
  if (found == kTableSlots) return false;
  for (int slot = found - 1; slot >= 0; --slot) {
    auto* copy = static_cast<KIVOJ_QuantTable*>(KIVO_FakeMalloc(state, sizeof(KIVOJ_QuantTable)));
    if (copy == nullptr) return false;
    std::memcpy(copy, state->quant_tables[slot + 1], sizeof(KIVOJ_QuantTable));
    state->quant_tables[slot] = copy;
  }
  return true;
}

// Quantisation table of a sequential scan component.
bool attach_quant_table(KIVOJ_DecoderInfo* state, KIVOJ_ComponentInfo* c) {
  if (c->quant_tbl_no >= kTableSlots) return false;
  if (state->quant_tables[c->quant_tbl_no] == nullptr && !quant_fallback(state)) return false;
  c->quant_table = state->quant_tables[c->quant_tbl_no];
  return true;
}

bool build_tables(KIVOJ_DecoderInfo* state, KIVOJ_HuffState* e, const KIVOJ_ComponentInfo* c) {
  if (c->dc_tbl_no >= kTableSlots || c->ac_tbl_no >= kTableSlots) return false;
  return KIVOJ_PrepareDerivedTbl(state, 1, c->dc_tbl_no, &e->dc_derived[c->dc_tbl_no], e) &&
         KIVOJ_PrepareDerivedTbl(state, 0, c->ac_tbl_no, &e->ac_derived[c->ac_tbl_no], e);
}

// A state resumed from a midpoint decodes with the derived tables it already
// holds: they must be there.
bool has_tables(const KIVOJ_HuffState* e, const KIVOJ_ComponentInfo* c) {
  if (c->dc_tbl_no >= kTableSlots || c->ac_tbl_no >= kTableSlots) return false;
  return e->dc_derived[c->dc_tbl_no] != nullptr && e->ac_derived[c->ac_tbl_no] != nullptr;
}

// Derived tables of a sequential scan component: built, or for a midpoint
// state only checked.
bool sequential_tables(KIVOJ_DecoderInfo* state, KIVOJ_HuffState* e, const KIVOJ_ComponentInfo* c,
                       bool build) {
  return build ? build_tables(state, e, c) : has_tables(e, c);
}

// The kept parent's tables, for a region clone.
bool borrow_tables(KIVOJ_DecoderInfo* state, KIVOJ_HuffState* e) {
  const KIVOJ_DecoderInfo* parent = state->dec_info ? state->dec_info->kept_decoder : nullptr;
  if (parent == nullptr || parent->entropy == nullptr) return false;
  for (int i = 0; i < kTableSlots; ++i) {
    e->dc_derived[i] = parent->entropy->dc_derived[i];
    e->ac_derived[i] = parent->entropy->ac_derived[i];
    e->ac_skip[i] = parent->entropy->ac_skip[i];
  }
  return true;
}

// Enters `blocks` blocks of a scan component into the MCU.
bool add_blocks(KIVOJ_DecoderInfo* state, KIVOJ_HuffState* e, const KIVOJ_ComponentInfo* c,
                uint32_t blocks, uint32_t membership) {
  if (c->dc_tbl_no >= kTableSlots || c->ac_tbl_no >= kTableSlots) return false;
  if (state->blocks_in_mcu + blocks > static_cast<uint32_t>(kMaxBlocksInMcu)) return false;
  for (uint32_t i = 0; i < blocks; ++i) {
    const int b = state->blocks_in_mcu++;
    e->block_dc[b] = e->dc_derived[c->dc_tbl_no];
    e->block_ac[b] = e->ac_derived[c->ac_tbl_no];
    e->block_skip[b] = e->ac_skip[c->ac_tbl_no];
    state->mcu_membership[b] = membership;
  }
  return true;
}

void single_block_geometry(const KIVOJ_DecoderInfo* state, KIVOJ_ComponentInfo* c) {
  c->mcu_width = 1;
  c->mcu_height = 1;
  c->mcu_blocks = 1;
  c->last_col_width = 1;
  // One-pass blocks yield the component's block output width.
  c->mcu_sample_width = state->one_pass ? c->block_out_width : 8;
  c->last_row_height = mod_or(c->height_in_blocks, c->v_samp_factor);
}

// Band and bit positions the progressive decoders can handle: a DC band
// alone, or one AC band of one component; refinement by one bit.
bool progressive_scan_valid(const KIVOJ_DecoderInfo* state) {
  const uint32_t ss = state->spectral_start;
  const uint32_t se = state->spectral_end;
  const uint32_t ah = state->approx_high;
  const uint32_t al = state->approx_low;
  if (al > kMaxApproxLow || (ah != 0 && al + 1 != ah)) return false;
  if (ss == 0) return se == 0;
  return ss <= se && se <= kLastCoefficient && state->comps_in_scan == 1;
}

// The per-scan set-up; `build` is false for a state resumed from a
// midpoint, whose sequential scans keep the derived tables they hold.
int setup_scan(KIVOJ_DecoderInfo* state, bool build) {
  KIVOJ_HuffState* e = state->entropy;
  if (e == nullptr) {
    e = static_cast<KIVOJ_HuffState*>(KIVO_FakeMalloc(state, sizeof(KIVOJ_HuffState)));
    if (e == nullptr) {
      state->entropy = nullptr;
      return fail_at("KIVOJ_SetupScan", __LINE__);
    }
    std::memset(e, 0, sizeof(*e));
    state->entropy = e;
  } else {
    e->insufficient_data = 0;
    e->restarts_to_go = 0;
    e->bit_buffer = 0;
    e->bits_left = 0;
  }
  // Every scan starts its DC predictors at 0.
  std::memset(e->last_dc_val, 0, sizeof(e->last_dc_val));
  state->eob_run = 0;

  const bool clone = state->region_level == kRegionClone;
  const bool progressive =
      state->marker_flags != nullptr && state->marker_flags->frame_type == kFrameProgressive;
  const uint32_t scan_comps = state->comps_in_scan;
  if (scan_comps == 0 || scan_comps > static_cast<uint32_t>(kMaxComponents)) return fail_at("KIVOJ_SetupScan", __LINE__);
  // A scan past the snapshot slots cannot be decoded: refuse the file rather
  // than drop the scan.
  if (progressive && (state->scan_index >= static_cast<uint32_t>(kMaxScans) ||
                      !progressive_scan_valid(state))) {
    return fail_at("KIVOJ_SetupScan", __LINE__);
  }

  if (scan_comps > 1) {
    state->blocks_in_mcu = 0;
    state->mcus_per_row = ceil_div(state->image_width, state->mcu_width);
    state->mcu_rows_in_scan = ceil_div(state->image_height, state->mcu_height);
    if (clone && !borrow_tables(state, e)) return fail_at("KIVOJ_SetupScan", __LINE__);
    for (uint32_t i = 0; i < scan_comps; ++i) {
      KIVOJ_ComponentInfo* c = state->cur_comp_info[i];
      if (c == nullptr) return fail_at("KIVOJ_SetupScan", __LINE__);
      if (clone) {
        // The clone's private records came from a full-size state: its own
        // block output sizes set the MCU sample width in one-pass mode.
        c->mcu_sample_width = (state->one_pass ? c->block_out_width : 8) * c->h_samp_factor;
      } else {
        const uint32_t h = c->h_samp_factor;
        const uint32_t v = c->v_samp_factor;
        c->mcu_width = h;
        c->mcu_height = v;
        c->mcu_blocks = h * v;
        c->mcu_sample_width = (state->one_pass ? c->block_out_width : 8) * h;
        c->last_col_width = mod_or(c->width_in_blocks, h);
        c->last_row_height = mod_or(c->height_in_blocks, v);
        if (progressive) {
          if (c->quant_tbl_no >= kTableSlots) return fail_at("KIVOJ_SetupScan", __LINE__);
          c->quant_table = state->quant_tables[c->quant_tbl_no];
        } else if (!attach_quant_table(state, c)) {
          return fail_at("KIVOJ_SetupScan", __LINE__);
        }
        if (!sequential_tables(state, e, c, build || progressive)) {
          return build ? fail_at("KIVOJ_SetupScan", __LINE__) : int{kEngineError};
        }
      }
      if (!add_blocks(state, e, c, c->mcu_blocks, i)) return fail_at("KIVOJ_SetupScan", __LINE__);
    }
  } else if (!progressive) {
    KIVOJ_ComponentInfo* c = state->cur_comp_info[0];
    if (c == nullptr) return fail_at("KIVOJ_SetupScan", __LINE__);
    state->mcus_per_row = c->width_in_blocks;
    state->mcu_rows_in_scan = c->height_in_blocks;
    state->blocks_in_mcu = 0;
    if (clone) {
      if (!borrow_tables(state, e)) return fail_at("KIVOJ_SetupScan", __LINE__);
    } else {
      single_block_geometry(state, c);
      if (!attach_quant_table(state, c)) return fail_at("KIVOJ_SetupScan", __LINE__);
      if (!sequential_tables(state, e, c, build)) {
        return build ? fail_at("KIVOJ_SetupScan", __LINE__) : int{kEngineError};
      }
    }
    if (!add_blocks(state, e, c, 1, 0)) return fail_at("KIVOJ_SetupScan", __LINE__);
  } else {
    // The component is the frame component the SOS named last.
    KIVOJ_ComponentInfo* c = nullptr;
    if (state->first_scan_comp_count == 1) {
      c = state->cur_comp_info[0];
    } else if (state->comp_info != nullptr &&
               state->last_scan_comp_index < state->component_count) {
      c = &state->comp_info[state->last_scan_comp_index];
    }
    if (c == nullptr || c->v_samp_factor == 0) return fail_at("KIVOJ_SetupScan", __LINE__);
    state->mcus_per_row = c->width_in_blocks;
    state->mcu_rows_in_scan = c->height_in_blocks;
    single_block_geometry(state, c);
    state->blocks_in_mcu = 0;
    if (c->quant_tbl_no >= kTableSlots || state->quant_tables[c->quant_tbl_no] == nullptr) return fail_at("KIVOJ_SetupScan", __LINE__);
    if (c->dc_tbl_no >= kTableSlots || c->ac_tbl_no >= kTableSlots) return fail_at("KIVOJ_SetupScan", __LINE__);
    if (!KIVOJ_P_PrepareDerivedTbl(state, 1, c->dc_tbl_no, &e->dc_derived[c->dc_tbl_no], e) ||
        !KIVOJ_P_PrepareDerivedTbl(state, 0, c->ac_tbl_no, &e->ac_derived[c->ac_tbl_no], e)) {
      return fail_at("KIVOJ_SetupScan", __LINE__);
    }
    if (!add_blocks(state, e, c, 1, state->last_scan_comp_index)) return fail_at("KIVOJ_SetupScan", __LINE__);
  }

  if (progressive) {
    // A progressive scan may name tables it never defined; refuse the scan
    // when it needs one of them.
    const bool dc_first = state->spectral_start == 0 && state->approx_high == 0;
    const bool ac_scan = state->spectral_start != 0;
    for (int b = 0; b < state->blocks_in_mcu; ++b) {
      if ((dc_first && e->block_dc[b] == nullptr) || (ac_scan && e->block_ac[b] == nullptr)) {
        return fail_at("KIVOJ_SetupScan", __LINE__);
      }
    }
  }
  e->restarts_to_go = state->restart_interval;
  return kEngineOk;
}

}  // namespace

int KIVOJ_SetupScan(KIVOJ_DecoderInfo* state) { return setup_scan(state, true); }

int KIVOJ_SetupScanForMidPoint(KIVOJ_DecoderInfo* state) {
  if (state == nullptr) return kEngineError;
  return setup_scan(state, false);
}

void KIVOJ_SetupiMcu(KIVOJ_DecoderInfo* state) {
  KIVOJ_CoefController* coef = state->coef;
  if (coef == nullptr) return;
  coef->resume_mcu_col = 0;
  coef->resume_mcu_row_offset = 0;
  const KIVOJ_ComponentInfo* c = state->cur_comp_info[0];
  if (state->comps_in_scan >= 2 || c == nullptr) {
    coef->mcu_rows_per_imcu_row = 1;
  } else if (state->input_imcu_row + 1 < state->total_imcu_rows) {
    coef->mcu_rows_per_imcu_row = c->v_samp_factor;
  } else {
    coef->mcu_rows_per_imcu_row = c->last_row_height;
  }
}
