// Region iMCU-row decoders (see region_rows.h). One body serves the 1/1,
// N-to-1 and one-pass members through a plan: the MCU decoders, the column
// span decoded, the window bounds and the block placement.
#include "jpeg/decoder/blocks/region_rows.h"

#include "frame/dec_info.h"
#include "jpeg/decoder/blocks/dc_only.h"
#include "jpeg/decoder/blocks/imcu_rows.h"
#include "jpeg/decoder/blocks/mcu_placement.h"
#include "jpeg/decoder/blocks/partial_rows.h"
#include "jpeg/decoder/blocks/scaled_rows.h"
#include "jpeg/decoder/engine/dc_records.h"
#include "jpeg/decoder/engine/engine_log.h"
#include "jpeg/decoder/engine/engine_results.h"
#include "jpeg/decoder/engine/entropy_state.h"
#include "jpeg/decoder/engine/int_math.h"
#include "jpeg/decoder/engine/scan_setup.h"
#include "platform/android_log.h"
#include "zorvi/kivoj_idct.h"

using namespace zv::jpeg;
using namespace zv::jpeg::reduced;

namespace {

constexpr uint32_t kBlockEdge = 8;
constexpr int32_t kLargeSample = 8;

// The twin of a plain MCU decoder that first resumes from the entropy
// record (the first MCU of every region row).
KIVOJ_McuDecodeFn resuming(KIVOJ_McuDecodeFn plain) {
  if (plain == KIVOJ_DecodeMcu_2to1) return KIVOJ_DecodeMcu_2to1Region;
  if (plain == KIVOJ_DecodeMcu_4to1) return KIVOJ_DecodeMcu_4to1Region;
  if (plain == KIVOJ_DecodeMcu_8to1) return KIVOJ_DecodeMcu_8to1Region;
  if (plain == KIVOJ_DecodeMcu) return KIVOJ_DecodeMcuRegion;
  return nullptr;
}

struct RegionPlan {
  const char* name;
  KIVOJ_McuDecodeFn decode;  // every MCU column
  KIVOJ_McuDecodeFn edge;    // last MCU column, and the whole row when `bottom`; null: decode
  bool bottom;
  Transform transform;
  uint32_t d, m, step;            // column of MCU k: (k x m x MCU sample width) / d
  uint32_t left[kMaxComponents];  // first column of the sample rows, per scan position
  uint64_t right;                 // right bound in the first component's columns
  uint64_t right_of[kMaxComponents];
};

bool ready(const KIVOJ_DecoderInfo* state) {
  const KIVOJ_CoefController* coef = state->coef;
  return coef != nullptr && coef->mcu_buffer[0] != nullptr && state->main != nullptr &&
         state->dec_info != nullptr && state->mcu_height != 0 && state->mcu_width != 0 &&
         state->range_limit != nullptr && state->chroma_range_limit != nullptr &&
         state->comps_in_scan >= 1 && state->comps_in_scan <= kMaxComponents &&
         state->cur_comp_info[0] != nullptr && state->cur_comp_info[0]->mcu_sample_width != 0 &&
         state->region_map.records != nullptr && state->region_map.interval != 0;
}

// Decodes MCU k of MCU row o with `decode`: kRowDone, or kRowCorrupt (logged,
// resume position stored) where the damage rule does not tolerate the
// failure; a tolerated one leaves an all-zero MCU.
int decode_one(KIVOJ_DecoderInfo* state, KIVOJ_McuDecodeFn decode, uint32_t k, uint32_t o,
               const char* name) {
  KIVOJ_CoefController* coef = state->coef;
  if (decode != nullptr && decode(state, coef->mcu_buffer) != kMcuFail) return kRowDone;
  if (decode == nullptr || !damage_tolerated(state)) {
    coef->resume_mcu_col = k;
    coef->resume_mcu_row_offset = o;
    log_site(name, __LINE__);
    return kRowCorrupt;
  }
  clear_mcu(state);
  return kRowDone;
}

// The MCU rows of the current iMCU row, each from the recorded column at or
// left of the window's left edge up to the first MCU that starts at or
// beyond its right bound.
int decode_span(KIVOJ_DecoderInfo* state, uint8_t*** output, const RegionPlan& p) {
  KIVOJ_CoefController* coef = state->coef;
  // Column of MCU k in the first component's sample rows: k x msw x m / d,
  // where one-pass mode's MCU sample width is already at the output scale.
  const bool one_pass = p.transform == Transform::kOnePass;
  const uint64_t msw = state->cur_comp_info[0]->mcu_sample_width;
  const uint64_t d = one_pass ? 1 : p.d;
  const uint64_t m = one_pass ? 1 : p.m;
  const uint32_t n = state->region_map.interval;
  const uint32_t mcus = state->mcus_per_row;
  // First MCU column holding the left edge, floored to a recorded column.
  uint64_t c0 = (uint64_t{p.left[0]} * d) / (msw * m);
  c0 -= c0 % n;
  coef->resume_mcu_col = static_cast<uint32_t>(c0 < mcus ? c0 : mcus);
  const Placement place{p.transform, nullptr, state->idct, p.d, p.m, p.step, -1, false};
  const WindowColumns window{p.left, p.right_of};
  for (uint32_t o = coef->resume_mcu_row_offset; o < coef->mcu_rows_per_imcu_row; ++o) {
    for (uint64_t k = c0; k < mcus; ++k) {
      if (k * msw * m / d >= p.right) break;
      const uint32_t col = static_cast<uint32_t>(k);
      state->current_mcu_col = col;
      state->current_mcu_row_offset = o;
      // An MCU whose columns all lie left of the window only moves the
      // decoder on: its coefficients are never transformed.
      const bool left_of_window = (k + 1) * msw * m / d <= p.left[0];
      const bool edge = p.edge != nullptr && (col + 1 == mcus || p.bottom);
      KIVOJ_McuDecodeFn decode = left_of_window ? KIVOJ_SkipMcu : edge ? p.edge : p.decode;
      if (k == c0) decode = left_of_window ? skip_mcu_region : resuming(decode);
      if (!left_of_window) clear_mcu(state);
      if (decode_one(state, decode, col, o, p.name) != kRowDone) return kRowCorrupt;
      if (!left_of_window) place_mcu<false>(state, output, place, window, col, o);
    }
  }
  coef->resume_mcu_row_offset = 0;
  return kRowDone;
}

// The iMCU row being decoded is the row controller's count of rows done.
void sync_rows(KIVOJ_DecoderInfo* state) {
  state->input_imcu_row = state->midpoint_row_counter;
  state->output_imcu_row = state->midpoint_row_counter;
}

// Right bound of the reduced members: the window's right edge mapped onto
// the source span, one column on for the layouts that read past an odd x.
uint64_t reduced_right(const KIVOJ_DecoderInfo* state, const DecInfo* info, int64_t f) {
  const uint64_t ww = state->written_width != 0 ? state->written_width : 1;
  const uint64_t x_end = static_cast<uint64_t>(f) * (static_cast<uint64_t>(non_negative(info->region.x)) +
                                                     non_negative(info->region.width));
  return (ww + x_end * state->span_width) / ww;
}

// The reduced members: N-to-1 (plain) and one-pass.
int decode_reduced(KIVOJ_DecoderInfo* state, uint8_t*** output, bool one_pass, const char* name) {
  static const struct {
    KIVOJ_McuDecodeFn decode;
    uint32_t d, m, step;
    Transform transform;
  } kScales[] = {
      {KIVOJ_DecodeMcu_2to1, 8, 4, 4, Transform::kSlot6},
      {KIVOJ_DecodeMcu_4to1, 8, 2, 2, Transform::kScanSlot},
      {KIVOJ_DecodeMcu_8to1, 8, 1, 1, Transform::kInlineDc},
  };
  const uint32_t code = state->scale_code;
  if (!ready(state) || code < kScaleHalf || code > kScaleEighth ||
      state->scale_multiplier != 1) {
    log_site(name, __LINE__);
    return kRowCorrupt;
  }
  sync_rows(state);
  const DecInfo* info = state->dec_info;
  const int64_t f = info->sample_size > kLargeSample ? info->sample_size / kLargeSample : 1;
  // Below the window: nothing more to decode.
  const int64_t S = state->span_height != 0 ? state->span_height : 1;
  const int64_t at = static_cast<int64_t>(state->written_height) * state->current_row / S;
  if (at > (static_cast<int64_t>(info->region.y) + info->region.height) * f) return kRowStop;

  const auto& scale = kScales[code - 1];
  RegionPlan p{};
  p.name = name;
  p.d = scale.d;
  p.m = scale.m;
  p.step = scale.step;
  p.transform = one_pass ? Transform::kOnePass : scale.transform;
  if (one_pass) {
    if (state->inner_mcu_decoder == nullptr || state->edge_mcu_decoder == nullptr) {
      log_site(name, __LINE__);
      return kRowCorrupt;
    }
    p.decode = state->inner_mcu_decoder;
    p.edge = state->edge_mcu_decoder;
    const uint32_t v = state->v_block_size != 0 && state->v_block_size < kBlockEdge
                           ? state->v_block_size : kBlockEdge;
    p.bottom = static_cast<int64_t>(state->span_height) -
                   static_cast<int64_t>(state->mcu_height) / (kBlockEdge / v) <=
               state->current_row;
  } else {
    p.decode = scale.decode;
  }
  const uint64_t x = static_cast<uint64_t>(f) * non_negative(info->region.x);
  p.right = reduced_right(state, info, f);
  const uint64_t base = partial_left_edge(static_cast<uint32_t>(x), state->col_align_code);
  if (!window_column_edges(state, base, p.right, one_pass, p.step, p.left, p.right_of)) {
    log_site(name, __LINE__);
    return kRowCorrupt;
  }
  return decode_span(state, output, p);
}

}  // namespace

namespace zv::jpeg {

KIVOJ_ImcuRowFn region_row_decoder(const KIVOJ_DecoderInfo* state) {
  if (state->one_pass != 0) {
    return state->scale_code >= kScaleHalf && state->scale_code <= kScaleEighth
               ? KIVOJ_RegionDecompressOnepass : nullptr;
  }
  switch (state->scale_code) {
    case kScaleFull: return KIVOJ_RegionDecodeSingleiMcu;
    case kScaleHalf: return KIVOJ_RegionDecodeSingleiMcuResize2to1;
    case kScaleQuarter: return KIVOJ_RegionDecodeSingleiMcuResize4to1;
    case kScaleEighth: return KIVOJ_RegionDecodeSingleiMcuResize8to1;
    default: return nullptr;
  }
}

}  // namespace zv::jpeg

int KIVOJ_RegionDecodeSingleiMcu(KIVOJ_DecoderInfo* state, uint8_t*** output) {
  if (!ready(state) || state->scale_code != kScaleFull || state->idct[28] == nullptr) {
    log_site(__func__, __LINE__);
    return kRowCorrupt;
  }
  sync_rows(state);
  const DecInfo* info = state->dec_info;
  const int64_t y = non_negative(info->region.y);
  const int64_t h = non_negative(info->region.height);
  if (int64_t{state->midpoint_row_counter} * state->mcu_height >= y + h) return kRowStop;
  RegionPlan p{};
  p.name = __func__;
  p.decode = KIVOJ_DecodeMcu;
  p.transform = Transform::kSlot28;
  p.d = 1;
  p.m = 1;
  p.step = kBlockEdge;
  const uint64_t x = non_negative(info->region.x);
  // The YUV layouts read the column after an odd-x window too.
  p.right = x + non_negative(info->region.width) + 1;
  const uint64_t base = partial_left_edge(static_cast<uint32_t>(x), state->col_align_code);
  if (!window_column_edges(state, base, p.right, false, p.step, p.left, p.right_of)) {
    log_site(__func__, __LINE__);
    return kRowCorrupt;
  }
  const int r = decode_span(state, output, p);
  if (r != kRowDone) return r;
  ++state->input_imcu_row;
  ++state->output_imcu_row;
  if (state->input_imcu_row >= state->total_imcu_rows) return kRowStop;
  KIVOJ_SetupiMcu(state);
  return kRowDone;
}

int KIVOJ_RegionDecodeSingleiMcuResize2to1(KIVOJ_DecoderInfo* state, uint8_t*** output) {
  return decode_reduced(state, output, false, __func__);
}

int KIVOJ_RegionDecodeSingleiMcuResize4to1(KIVOJ_DecoderInfo* state, uint8_t*** output) {
  return decode_reduced(state, output, false, __func__);
}

int KIVOJ_RegionDecodeSingleiMcuResize8to1(KIVOJ_DecoderInfo* state, uint8_t*** output) {
  return decode_reduced(state, output, false, __func__);
}

int KIVOJ_RegionDecompressOnepass(KIVOJ_DecoderInfo* state, uint8_t*** output) {
  return decode_reduced(state, output, true, __func__);
}

int KIVOJ_RegionDecodeSingleiMcuResizeMore16(KIVOJ_DecoderInfo* state, uint8_t*** /*output*/) {
  // Region states are made down to 1/8 only (the region entry refuses larger
  // sample sizes with a map): the DC-only scales have no region rows.
  (void)state;
  log_site(__func__, __LINE__);
  return kRowCorrupt;
}

int KIVOJ_RegionDecodeSingleiMcu_resize(KIVOJ_DecoderInfo* state, uint8_t*** output) {
  if (state == nullptr || state->coef == nullptr || state->coef->decompress == nullptr) {
    return kEngineError;
  }
  const int decoded = state->coef->decompress(state, output);
  if (decoded == kRowCorrupt || decoded == kEngineError) return kEngineError;
  ++state->input_imcu_row;
  ++state->output_imcu_row;
  if (state->input_imcu_row >= state->total_imcu_rows) return kRowStop;
  KIVOJ_SetupiMcu(state);
  return kRowDone;
}

const KIVOJ_RegionRowRoutine pRegionDecodingResize[KIVOJ_REGION_ROW_SLOTS] = {
    KIVOJ_RegionDecodeSingleiMcuResize2to1,    KIVOJ_RegionDecodeSingleiMcuResize2to1,
    KIVOJ_RegionDecodeSingleiMcuResize4to1,    KIVOJ_RegionDecodeSingleiMcuResize8to1,
    KIVOJ_RegionDecodeSingleiMcuResizeMore16, KIVOJ_RegionDecodeSingleiMcuResizeMore16,
    KIVOJ_RegionDecodeSingleiMcuResizeMore16,
};
