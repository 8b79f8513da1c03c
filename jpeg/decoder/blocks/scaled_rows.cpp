// Reduced-scale iMCU-row decoders (see scaled_rows.h). One body serves the
// 1/2, 1/4, 1/8, N-to-1 and one-pass members through a plan: MCU decoder,
// skip test, clearing, IDCT choice and block placement.
#include "jpeg/decoder/blocks/scaled_rows.h"

#include <cstring>

#include "frame/dec_info.h"
#include "jpeg/decoder/blocks/dc_only.h"
#include "jpeg/decoder/blocks/idct_kernels.h"
#include "jpeg/decoder/blocks/imcu_rows.h"
#include "jpeg/decoder/blocks/mcu_placement.h"
#include "jpeg/decoder/engine/dc_records.h"
#include "jpeg/decoder/engine/engine_log.h"
#include "jpeg/decoder/engine/engine_results.h"
#include "jpeg/decoder/engine/entropy_state.h"
#include "jpeg/decoder/engine/midpoint.h"
#include "jpeg/decoder/engine/progressive_decode.h"
#include "jpeg/decoder/engine/scan_setup.h"
#include "platform/android_log.h"
#include "zorvi/kivoj_idct.h"

using namespace zv::jpeg;
using namespace zv::jpeg::reduced;

namespace {

// Two bytes are one int16_t, so a DC-only pass clears just coefficient 0 of each block.
constexpr uint32_t kDcOnlyClearBytes = 2;
constexpr int64_t kBlockEdge = 8;
// Also bounds the stack buffer that decode_row keeps for one run's DC values.
constexpr uint32_t kRunMcus = 128;  // MCUs per 1/8 run at most

// What happens to the MCU buffer before each MCU: kWhole clears all of it unless the previous
// decoder wrote only DC values, kLeading clears the first clear_bytes of each block, and kNone
// leaves it to a decoder that overwrites coefficient 0.
enum class Clear { kWhole, kNone, kLeading };

// The values that differ between the scales; decode_row holds all the control flow, so a member
// function below only fills in a plan. idct is null except in the N-to-1 plan, whose caller
// supplies it.
struct Plan {
  const char* name;
  KIVOJ_McuDecodeFn decode;
  uint32_t d, m;  // skip while y x d > done x m x H; column (k x m x w) / d
  uint32_t r, b;  // row R x o; rows and columns per block
  Clear clear;
  uint32_t clear_bytes;
  Transform transform;
  KIVOJ_IdctFn idct;
  // When set: the decoder of the last MCU column and of the last output iMCU
  // row (the one-pass decoder's full MCU decoder).
  KIVOJ_McuDecodeFn edge = nullptr;
};

// Decodes one iMCU row: checks the state, stops below the window, picks the MCU decoders, then
// decodes and places each MCU. Rows above the window are still decoded or skipped MCU by MCU, but
// not placed. Row counters other than midpoint_row_counter are left to the caller.
int decode_row(KIVOJ_DecoderInfo* state, uint8_t*** output, const Plan& p) {
  KIVOJ_CoefController* coef = state->coef;
  // mcu_height is a divisor further down, and the first MCU buffer and the range tables must exist
  // before any MCU is handled.
  if (coef == nullptr || coef->mcu_buffer[0] == nullptr || state->main == nullptr ||
      state->mcu_height == 0 || state->range_limit == nullptr ||
      state->chroma_range_limit == nullptr || p.d == 0) {
    log_site(p.name, __LINE__);
    return kRowCorrupt;
  }
  const DecInfo* info = state->dec_info;
  const int64_t y = info != nullptr ? info->region.y : 0;
  const int64_t h = info != nullptr ? info->region.height : 0;
  const int64_t H = state->mcu_height;
  const int64_t done = state->main->imcu_rows_done;
  const int64_t r = state->current_row;
  const int64_t S = state->span_height;

  // Window bottom: nothing moves when the current row maps below it.
  const int64_t pos = S != 0 ? (static_cast<int64_t>(state->written_height) * r) / S : 0;
  // With written_height 540, span_height 1080 and current_row 600, pos is 300: a window ending at
  // 299 stops the call, one ending at 300 still decodes. A zero span gives pos 0 and never stops.
  if (static_cast<uint32_t>(pos) > static_cast<uint32_t>(y + h)) return kRowStop;

  // With y 100, d 2, m 1 and H 16 this asks whether 200 > done x 16: true up to done 12, false
  // from 13.
  const bool skip = y != 0 && y * p.d > done * p.m * H;
  // With an edge decoder the last output iMCU row decodes in full throughout.
  const uint32_t v_block = state->v_block_size != 0 && state->v_block_size < kBlockEdge
                               ? state->v_block_size : kBlockEdge;
  // v_block lies in 1..8, so neither division is by zero. With H 16 and v_block 4, an output iMCU
  // row is 16 / (8 / 4) = 8 rows high; for a span of 540 the bottom row starts at 532.
  const bool bottom = p.edge != nullptr && S - H / (kBlockEdge / v_block) <= r;
  // The edge decoder is replaced too; otherwise the last column of a skipped row would still be
  // decoded in full.
  const KIVOJ_McuDecodeFn edge = skip ? KIVOJ_SkipMcu : p.edge;
  KIVOJ_McuDecodeFn decode = skip ? KIVOJ_SkipMcu : bottom ? edge : p.decode;
  // The 1/8 decoder replays the DC scan records of a two-thread decode.
  const bool replay = p.transform == Transform::kInlineDc;
  // Must come before the MCU loop and before runs is worked out, since it receives the address of
  // decode and may change it.
  if (replay && !dc_replay_row_begin(state, &decode) && !damage_tolerated(state)) {
    log_site(p.name, __LINE__);
    return kRowCorrupt;
  }
  // Placing starts at the MCU-aligned top of the region: for y 100 and H 16, at current_row 96.
  // During a band scan pass MCUs are decoded but nothing is placed.
  const bool transform = y - y % H <= r && (info == nullptr || info->band_scan_pass == 0);
  const bool one_pass = p.transform == Transform::kOnePass;
  const Placement place{p.transform, p.idct, state->idct, p.d, p.m, p.b, static_cast<int64_t>(p.r),
                        one_pass && p.decode == KIVOJ_DecodeMcu_8to1};

  // The full decoder serves the last MCU column of the frame: in a scan of
  // one component (a non-interleaved file) the block columns under it.
  uint32_t edge_from = state->mcus_per_row - 1;
  // An image 1000 wide with 16-wide MCUs has 63 MCU columns, rounded up; with a horizontal factor
  // of 2 the edge decoder then starts at block column 62 x 2 = 124.
  if (state->comps_in_scan == 1 && state->cur_comp_info[0] != nullptr && state->mcu_width != 0) {
    const uint32_t frame_mcus = (state->image_width + state->mcu_width - 1u) / state->mcu_width;
    edge_from = (frame_mcus - 1u) * state->cur_comp_info[0]->h_samp_factor;
  }
  // Columns always start at 0, while the MCU row comes from resume_mcu_row_offset. The column is
  // set again only when an undamaged-data failure ends the call.
  coef->resume_mcu_col = 0;
  // The DC-only decoders write coefficient 0 of every block and nothing
  // else: after them the rest of each block is still clear.
  bool clear = true;
  for (uint32_t o = coef->resume_mcu_row_offset; o < coef->mcu_rows_per_imcu_row; ++o) {
    InlineDcRow dc_row;
    const bool dc_fast = transform && dc_row.set(state, output, place, o);
    // Plain 1/8 rows go by runs of MCUs decoded without a call each; the
    // MCU decoder takes whatever MCU a run stops at.
    const bool runs = dc_fast && decode == KIVOJ_DecodeMcu_8to1 && edge == nullptr &&
                      state->chunk_merge == nullptr;
    for (uint32_t k = 0; k < state->mcus_per_row; ++k) {
      // With 300 MCUs and full runs, runs take 0-127, 129-256 and 258-299. The MCU decoder takes
      // 128 and 257, because control falls through to it after a run that does not finish the row.
      if (runs && state->dc_replay.mode == kDcModeOff) {
        int16_t dc[kRunMcus * kMaxBlocksInMcu];
        const uint32_t left = state->mcus_per_row - k;
        const uint32_t n =
            decode_eighth_run(state, coef->mcu_buffer, dc, left < kRunMcus ? left : kRunMcus);
        for (uint32_t i = 0; i < n; ++i) {
          // Values are packed by blocks_in_mcu, not by the maximum: with 6 blocks per MCU, MCU 3
          // of the run starts at dc[18].
          dc_row.place_values(state, k + i, dc + static_cast<size_t>(i) * state->blocks_in_mcu);
        }
        if (n != 0) {
          k += n;
          state->current_mcu_col = k - 1;
          state->current_mcu_row_offset = o;
          clear = false;
          // Without this exit the code below would decode one MCU past the end of the row.
          if (k >= state->mcus_per_row) break;
        }
      }
      // clear means that the buffer still needs clearing, not that it is clear.
      if (p.clear == Clear::kWhole && clear) clear_mcu(state);
      if (p.clear == Clear::kLeading) clear_mcu_leading(state, p.clear_bytes);
      state->current_mcu_col = k;
      state->current_mcu_row_offset = o;
      const KIVOJ_McuDecodeFn mcu_decode =
          edge != nullptr && k >= edge_from ? edge : decode;
      const int decoded = replay ? dc_replay_or_decode(state, mcu_decode, coef->mcu_buffer)
                                 : mcu_decode(state, coef->mcu_buffer);
      clear = mcu_decode != KIVOJ_DecodeMcu_8to1 && mcu_decode != KIVOJ_DecodeMcu_8to1_dual;
      // When damage is tolerated the MCU becomes zeros and is placed like any other, so the loop
      // keeps its position; otherwise the failing column and MCU row are stored for the caller.
      if (decoded == kMcuFail) {
        if (!damage_tolerated(state)) {
          coef->resume_mcu_col = k;
          coef->resume_mcu_row_offset = o;
          log_site(p.name, __LINE__);
          return kRowCorrupt;
        }
        clear_mcu(state);
      }
      if (dc_fast) {
        dc_row.place(state, k);
      } else if (transform) {
        place_mcu<true>(state, output, place, WholeWidth{}, k, o);
      }
    }
    // Runs after every MCU row. On failure only the MCU row is stored, as resume_mcu_col is still
    // 0.
    if (replay && !dc_replay_row_end(state) && !damage_tolerated(state)) {
      coef->resume_mcu_row_offset = o;
      log_site(p.name, __LINE__);
      return kRowCorrupt;
    }
  }
  // Counts completed rows only; the stop and corrupt exits return earlier.
  ++state->midpoint_row_counter;
  return kRowDone;
}

// Checks every block of the MCU, since a DC-only progressive pass looks up a table per block.
bool blocks_have_dc_tables(const KIVOJ_DecoderInfo* state) {
  if (state->entropy == nullptr) return false;
  for (int b = 0; b < state->blocks_in_mcu && b < kMaxBlocksInMcu; ++b) {
    if (state->entropy->block_dc[b] == nullptr) return false;
  }
  return true;
}

// One sample per block through the 1x1 IDCT: with 16-wide MCUs, MCU 3 lands at column 3 x 16 / 8 =
// 6.
int dc_pass(KIVOJ_DecoderInfo* state, uint8_t*** output, KIVOJ_McuDecodeFn decode) {
  return KIVOJ_DecodeSingleiMcuResizeNto1(state, output, decode, KIVOJ_DoIdct_1x1, 8, 1, 1, 1,
                                          kDcOnlyClearBytes);
}

}  // namespace

// Each 8x8 block becomes 4x4, so block row 1 starts at output row 4 and, with 16-wide MCUs, MCU 3
// at column 24.
int KIVOJ_DecodeSingleiMcuResize2to1(KIVOJ_DecoderInfo* state, uint8_t*** output) {
  const Plan p{__func__, KIVOJ_DecodeMcu_2to1, 2,      1, 4, 4, Clear::kWhole,
               0,        Transform::kSlot6,    nullptr};
  return decode_row(state, output, p);
}

// Each block becomes 2x2: block row 1 starts at output row 2 and, with 16-wide MCUs, MCU 3 at
// column 12.
int KIVOJ_DecodeSingleiMcuResize4to1(KIVOJ_DecoderInfo* state, uint8_t*** output) {
  const Plan p{__func__, KIVOJ_DecodeMcu_4to1, 4,      1, 2, 2, Clear::kWhole,
               0,        Transform::kScanSlot, nullptr};
  return decode_row(state, output, p);
}

// Transform::kInlineDc is what turns on DC replay in decode_row, and KIVOJ_DecodeMcu_8to1 is what
// allows runs of MCUs.
int KIVOJ_DecodeSingleiMcuResize8to1(KIVOJ_DecoderInfo* state, uint8_t*** output) {
  const Plan p{__func__, KIVOJ_DecodeMcu_8to1, 8,      1, 1, 1, Clear::kNone,
               0,        Transform::kInlineDc, nullptr};
  return decode_row(state, output, p);
}

int KIVOJ_DecompressOnepass(KIVOJ_DecoderInfo* state, uint8_t*** output) {
  // decode_row takes a null edge decoder to mean that the plan has none, so both decoders are
  // required here.
  if (state->edge_mcu_decoder == nullptr || state->inner_mcu_decoder == nullptr) {
    log_site(__func__, __LINE__);
    return kRowCorrupt;
  }
  Plan p{__func__, state->inner_mcu_decoder, 2, 1, 1, 1, Clear::kWhole, 0, Transform::kOnePass,
         nullptr};
  p.edge = state->edge_mcu_decoder;
  return decode_row(state, output, p);
}

// clear_bytes is capped at the size of one block, so clearing the start of a block cannot reach
// into the next.
int KIVOJ_DecodeSingleiMcuResizeNto1(KIVOJ_DecoderInfo* state, uint8_t*** output,
                                     KIVOJ_McuDecodeFn decode, KIVOJ_IdctFn idct, uint32_t d,
                                     uint32_t m, uint32_t r, uint32_t b, uint32_t clear_bytes) {
  const uint32_t bytes = clear_bytes < sizeof(int16_t) * kBlockCoefficients
                             ? clear_bytes
                             : static_cast<uint32_t>(sizeof(int16_t) * kBlockCoefficients);
  const Plan p{__func__, decode, d, m, r, b, Clear::kLeading, bytes, Transform::kGiven, idct};
  return decode_row(state, output, p);
}

// Deals with the midpoint first, then decodes the row by scale, and moves the row counters only if
// that succeeded.
int KIVOJ_DecodeSingleiMcu_resize(KIVOJ_DecoderInfo* state, uint8_t*** output) {
  const uint32_t s = state->scale_code;
  DecInfo* info = state->dec_info;
  int result;
  // The code also indexes kSampleSizes below, so it is checked before any use.
  if (s == 0 || s > kScaleLast) {
    log_site(__func__, __LINE__);
    return kEngineError;
  }
  // A pass at 1/8 that drives the dispatch of bands decoded at another scale
  // takes the bands' midpoints instead of the capture pass's.
  if (info != nullptr && info->eighth_prepass != 0) {
    if (info->band_pending != 0 && !processMidPoint(state)) {
      log_site(__func__, __LINE__);
      return kRowCorrupt;
    }
  } else if (s < kScaleEighth) {
    capture_midpoint(state);
  } else if (s == kScaleEighth) {
    if (info == nullptr || info->band_scan_pass == 0) capture_midpoint(state);
  } else {
    capture_midpoint(state);
  }
  if (s < kScaleEighth) {
    if (state->coef == nullptr || state->coef->decompress == nullptr) return kEngineError;
    result = state->coef->decompress(state, output);
  } else if (s == kScaleEighth) {
    // A nonzero spectral_end means that the scan carries AC coefficients, which the installed
    // decoder handles; a scan of DC alone takes the 1x1 pass after its tables are checked.
    if (state->spectral_end != 0) {
      if (state->coef == nullptr || state->coef->decompress == nullptr) return kEngineError;
      result = state->coef->decompress(state, output);
    } else {
      if (!blocks_have_dc_tables(state)) {
        log_site(__func__, __LINE__);
        return kEngineError;
      }
      result = dc_pass(state, output, KIVOJ_ProgDecodeMcu);
    }
  } else {
    // Filled in only while still 0: codes 4, 5 and 6 give 16, 32 and 64.
    if (info != nullptr && info->sample_size == 0) info->sample_size = kSampleSizes[s];
    if (state->spectral_end == 0) {
      result = dc_pass(state, output, KIVOJ_DecodeMcu);
    } else if (state->dc_only_decoder != nullptr) {
      result = state->dc_only_decoder(state, output);
    } else {
      log_site(__func__, __LINE__);
      return kEngineError;
    }
  }
  // A stop or an error leaves both counters as they were, so the same iMCU row stays current.
  if (result != kRowDone) return result;
  ++state->input_imcu_row;
  ++state->output_imcu_row;
  // Here a stop follows a row that was decoded: with 68 rows in total, finishing row 67 makes the
  // counter 68. The next row is set up only if there is one.
  if (state->input_imcu_row >= state->total_imcu_rows) return kRowStop;
  KIVOJ_SetupiMcu(state);
  return kRowDone;
}

// Missing marker flags count as not sequential and so give the general decoder.
KIVOJ_ImcuRowFn zv::jpeg::choose_dc_only_decoder(const KIVOJ_DecoderInfo* state) {
  const DecInfo* info = state->dec_info;
  const bool sequential =
      state->marker_flags != nullptr && state->marker_flags->frame_type == kFrameSequential;
  if (state->component_count != 3 || !sequential ||
      (info != nullptr && info->midpoints.slots[0] != nullptr)) {
    return KIVOJ_DecodeSingleiMcuResizeMore16;
  }
  // The horizontal factor is the high hex digit and the vertical the low one: 2 across and 1 down
  // gives 0x21.
  const uint32_t hv = (uint32_t{state->max_h_samp_factor} << 4) | state->max_v_samp_factor;
  switch (hv) {
    case 0x11: return KIVOJ_DecodeSingleiMcuResize16_YUV444;
    case 0x22: return KIVOJ_DecodeSingleiMcuResize16_YUV420;
    case 0x12: return KIVOJ_DecodeSingleiMcuResize16_YUV422H1V2;
    case 0x21: return KIVOJ_DecodeSingleiMcuResize16_YUV422H2V1;
    default: return KIVOJ_DecodeSingleiMcuResizeMore16;
  }
}
