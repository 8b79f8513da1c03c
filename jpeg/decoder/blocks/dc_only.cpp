// DC-only iMCU-row decoders at 1/16 and below, and the 1/8 sampling
// decoders (see dc_only.h).
#include "jpeg/decoder/blocks/dc_only.h"

#include "frame/dec_info.h"
#include "jpeg/decoder/blocks/imcu_rows.h"
#include "jpeg/decoder/blocks/mcu_placement.h"
#include "jpeg/decoder/blocks/scaled_rows.h"
#include "jpeg/decoder/engine/dc_records.h"
#include "jpeg/decoder/engine/engine_log.h"
#include "jpeg/decoder/engine/engine_results.h"
#include "jpeg/decoder/engine/entropy_state.h"
#include "platform/android_log.h"

using namespace zv::jpeg;

namespace {

// Steps through the MCUs of an iMCU row and turns selected DC coefficients into output samples
// without a full inverse transform. The exported entry points pass a sampling layout to one of two
// shared routines, and a scan that does not fit the layout goes on to a general decoder. Samples
// are taken from coef->mcu_buffer right after each MCU, because the next one reuses the buffer.
// midpoint_row_counter carries the position in the scan from call to call and decides which rows
// give samples, while current_row is held against the window.
constexpr const char* kFailText = "KIVOJ_DecodeSingleiMcu_resize : KIVOJ_DecodeMcu_Nto1 fail";
constexpr int32_t kRangeCentre = 128;
constexpr uint32_t kDefaultMcuHeight = 8;
constexpr uint32_t kSkipRowsPerWindowMcu = 8;

// The sampling layouts, by maximum sampling (h, v).
constexpr DcSampling kSampling444{1, 1, 0, true, 0, false, 1, 3};
// An MCU spans 16 x 16 samples, so at 1/16 (k = 1) both periods are 2^(1 - 1) = 1 and every MCU
// gives a sample. Four luma blocks come first, which puts Cb at block 4 and Cr at 5.
constexpr DcSampling kSampling420{2, 2, 1, false, 1, false, 4, 6};
constexpr DcSampling kSampling422v{1, 2, 1, false, 0, false, 2, 4};
// The MCU is 16 wide but 8 tall: at 1/16 every MCU column gives a sample, but only every second
// iMCU row. Blocks 0 and 1 lie side by side within that one sample, hence the mean.
constexpr DcSampling kSampling422h{2, 1, 0, false, 1, true, 2, 4};

// The offset makes index 0 the mid level, so a zero DC gives the table's entry 128. Scan position,
// not component index, picks the table: the first component of the scan uses the luma one.
inline const uint8_t* range_of(const KIVOJ_DecoderInfo* state, int scan_position) {
  return (scan_position == 0 ? state->range_limit : state->chroma_range_limit) + kRangeCentre;
}

int32_t window_y(const KIVOJ_DecoderInfo* state) {
  return state->dec_info != nullptr ? state->dec_info->region.y : 0;
}

uint32_t mcu_height(const KIVOJ_DecoderInfo* state) {
  return state->mcu_height != 0 ? state->mcu_height : kDefaultMcuHeight;
}

// The current row maps below the window: the output is complete.
bool below_window(const KIVOJ_DecoderInfo* state) {
  // Also keeps the division below from dividing by zero.
  if (state->span_height == 0) return true;
  const DecInfo* info = state->dec_info;
  const int32_t y = info != nullptr ? info->region.y : 0;
  const int32_t h = info != nullptr ? info->region.height : 0;
  // Scales the source row to output rows, in 64 bits so that the product cannot overflow. With 500
  // rows written from a span of 1000, current row 300 maps to 150; a window at y = 100 of height
  // 40 ends at 140, so decoding stops. A row that maps exactly to 140 is still decoded.
  const int64_t p = static_cast<int64_t>(state->written_height) * state->current_row /
                    static_cast<int64_t>(state->span_height);
  return static_cast<uint32_t>(p) > static_cast<uint32_t>(y) + static_cast<uint32_t>(h);
}

// Rows above the window are only passed over.
KIVOJ_McuDecodeFn choose_decoder(const KIVOJ_DecoderInfo* state) {
  const int32_t y = window_y(state);
  const int64_t done = state->main != nullptr ? state->main->imcu_rows_done : 0;
  // The division comes first, so a window edge inside an MCU rounds down and skips fewer rows: y =
  // 40 with 16-row MCUs gives 40 / 16 = 2, and the first 16 iMCU rows are passed over.
  if (y != 0 && done < kSkipRowsPerWindowMcu *
                           static_cast<int64_t>(y / static_cast<int32_t>(mcu_height(state)))) {
    return KIVOJ_SkipMcu;
  }
  return KIVOJ_DecodeMcu_8to1;
}

// First current row whose MCUs give samples.
int32_t sample_threshold(const KIVOJ_DecoderInfo* state) {
  const int32_t y = window_y(state);
  // Rounds the window's top down to the MCU grid: y = 40 with 16-row MCUs gives 32.
  return y - y % static_cast<int32_t>(mcu_height(state));
}

// Decodes MCU `col` of the current MCU row into the MCU buffer (replaying
// the DC scan records when `replay` and a replay is on): 0 to go on, or 102
// (logged, resume position stored). A failure close to the bottom (judged
// at `row`, the current row of the call's start) leaves a flat MCU.
int decode_mcu(KIVOJ_DecoderInfo* state, KIVOJ_McuDecodeFn decode, uint32_t col, uint16_t row,
               bool replay = false) {
  KIVOJ_CoefController* coef = state->coef;
  state->current_mcu_col = col;
  const int decoded = replay ? dc_replay_or_decode(state, decode, coef->mcu_buffer)
                             : decode(state, coef->mcu_buffer);
  if (decoded == kMcuOk) return 0;
  // The subtraction is signed, so a row past the span's end counts as near the bottom too.
  if (static_cast<int64_t>(state->span_height) - row <= kDamageTolerantRows) {
    // Clearing the DC is enough, since the samples here are made from coefficient 0 alone; other
    // coefficients may keep what the failed decode left.
    for (int b = 0; b < state->blocks_in_mcu && b < kMaxBlocksInMcu; ++b)
      coef->mcu_buffer[b][0] = 0;
    return 0;
  }
  state->midpoint_row_counter += 1;
  coef->resume_mcu_col = col;
  coef->resume_mcu_row_offset = 0;
  ZV_LOGI(kTag, "%s", kFailText);
  return kRowCorrupt;
}

// ---- sampling decoders ----------------------------------------------------------

int sampling_decode(KIVOJ_DecoderInfo* state, uint8_t*** output, const DcSampling& s) {
  if (state->scale_code < kScaleFirstDc || state->scale_code > kScaleLast) return kEngineError;
  // Layouts are compared by address: dc_sampling_of returns a pointer to one of the constants
  // above, so a copy of a layout passed as s would never match.
  if (dc_sampling_of(state) != &s) return KIVOJ_DecodeSingleiMcuResizeMore16(state, output);
  if (below_window(state)) return kRowStop;
  const uint32_t k = state->scale_code - kScaleEighth;
  const uint16_t row = state->current_row;
  // Example for 4:4:4 at 1/32 (k = 2): the period is 4 and the phase 2, so iMCU rows 2, 6, 10 and
  // so on give samples.
  const uint32_t period = 1u << (k - s.row_less);
  const uint32_t phase = s.row_mid ? period >> 1 : 0;
  state->upsample_skip = 0;
  // The last iMCU row also gives samples when its group of rows has none
  // yet, so that the last output row is written.
  const uint32_t d = state->midpoint_row_counter;
  const bool last = d + 1 >= state->total_imcu_rows;
  const uint32_t in_period = d & (period - 1);
  // The last-row exception matters only to layouts with row_mid, as nothing is below a phase of 0.
  // With period 4 and phase 2, a scan of 9 rows ends at d = 8, position 0, and still gives
  // samples; one of 12 ends at position 3, after row 10 gave them.
  if (in_period != phase && !(last && in_period < phase)) {
    state->upsample_skip = 1;
    // The window and damage tests below use the copy in row, taken before this step. At row 0 the
    // cast wraps to 65535, and adding one leads back to 0.
    state->current_row = static_cast<uint16_t>(state->current_row - 1);
  }
  const KIVOJ_McuDecodeFn decode = choose_decoder(state);
  const bool sampled = state->upsample_skip == 0 && sample_threshold(state) <= row;
  const uint32_t col_shift = k - s.col_less;
  const uint32_t col_mask = (1u << col_shift) - 1;
  state->coef->resume_mcu_col = 0;
  state->current_mcu_row_offset = 0;
  for (uint32_t c = 0; c < state->mcus_per_row; ++c) {
    const int r = decode_mcu(state, decode, c, row);
    if (r != 0) return r;
    // Unsampled MCUs are decoded all the same, because entropy-coded data can only be read in
    // sequence. For 4:2:0 at 1/32 the shift is 1: columns 0, 2 and 4 land at x = 0, 1 and 2.
    if (sampled && (c & col_mask) == 0) dc_write_sampled(state, output, s, c >> col_shift);
  }
  // Rows above the window count as well, so that the sampled rows keep
  // their place in the image.
  state->midpoint_row_counter += 1;
  return kRowDone;
}

// ---- 1/8 sampling decoders --------------------------------------------------------

// One sample per block of every MCU: luma block b of a layout h blocks wide
// at row b / h, column h c + b mod h; chroma at column c of row 0.
int eighth_decode(KIVOJ_DecoderInfo* state, uint8_t*** output, const DcSampling& s,
                  const char* name) {
  if (state->scale_code != kScaleEighth || state->scale_multiplier != 1) {
    log_site(name, __LINE__);
    return kEngineError;
  }
  if (dc_sampling_of(state) != &s) return KIVOJ_DecodeSingleiMcuResize8to1(state, output);
  if (below_window(state)) return kRowStop;
  const uint16_t row = state->current_row;
  KIVOJ_McuDecodeFn decode = choose_decoder(state);
  // The decoder is passed by address so that the replay set-up can replace it for this row.
  if (!dc_replay_row_begin(state, &decode) && !damage_tolerated(state)) {
    log_site(name, __LINE__);
    return kRowCorrupt;
  }
  const bool sampled = sample_threshold(state) <= row;
  // The block count identifies 4:4:4: it has 3 blocks, the other layouts 4 or 6.
  const bool clear = s.blocks == kSampling444.blocks;
  const int luma_blocks = s.chroma_block;
  const KIVOJ_ComponentInfo* const* comp = state->cur_comp_info;
  const uint8_t* luma_range = range_of(state, 0);
  const uint8_t* chroma_range = range_of(state, 1);
  int16_t* const* b = state->coef->mcu_buffer;
  state->coef->resume_mcu_col = 0;
  state->current_mcu_row_offset = 0;
  for (uint32_t c = 0; c < state->mcus_per_row; ++c) {
    if (clear) clear_mcu(state);
    const int r = decode_mcu(state, decode, c, row, true);
    if (r != 0) return r;
    if (!sampled) continue;
    for (int j = 0; j < luma_blocks; ++j) {
      // For 4:2:0, block 3 of MCU column 5 goes to row 3 / 2 = 1, column 2 x 5 + 1 = 11.
      output[comp[0]->component_index][j / s.h][s.h * c + j % s.h] =
          dc_sample_q15(luma_range, comp[0]->idct_multipliers, b[j]);
    }
    for (int i = 1; i < 3; ++i) {
      output[comp[i]->component_index][0][c] =
          dc_sample_q15(chroma_range, comp[i]->idct_multipliers, b[s.chroma_block + i - 1]);
    }
  }
  // Checked after the loop, so the row's samples may already be written when this reports corrupt
  // data.
  if (!dc_replay_row_end(state) && !damage_tolerated(state)) {
    log_site(name, __LINE__);
    return kRowCorrupt;
  }
  state->midpoint_row_counter += 1;
  return kRowDone;
}

}  // namespace

namespace zv::jpeg {

const DcSampling* dc_sampling_of(const KIVOJ_DecoderInfo* state) {
  static constexpr const DcSampling* kLayouts[] = {&kSampling420, &kSampling422v, &kSampling444,
                                                   &kSampling422h};
  if (state->comps_in_scan != 3) return nullptr;
  for (int i = 0; i < 3; ++i) {
    const KIVOJ_ComponentInfo* c = state->cur_comp_info[i];
    if (c == nullptr || c->idct_multipliers == nullptr || (i > 0 && c->mcu_blocks != 1)) {
      return nullptr;
    }
  }
  // With one block per chroma component, the total fixes the luma count: 6 blocks leave 4 for
  // luma. Sampling such as 4 x 1 matches no entry and ends in null.
  for (const DcSampling* l : kLayouts) {
    if (l->h == state->max_h_samp_factor && l->v == state->max_v_samp_factor &&
        l->blocks == state->blocks_in_mcu) {
      return l;
    }
  }
  return nullptr;
}

void dc_write_sampled(KIVOJ_DecoderInfo* state, uint8_t*** output, const DcSampling& s,
                      uint32_t x) {
  int16_t* const* b = state->coef->mcu_buffer;
  const uint8_t* luma_range = range_of(state, 0);
  const uint8_t* chroma_range = range_of(state, 1);
  const KIVOJ_ComponentInfo* const* comp = state->cur_comp_info;
  uint32_t luma = dc_sample(luma_range, comp[0]->idct_multipliers, b[0]);
  // The mean truncates: 100 and 103 give 101.
  if (s.luma_pair) luma = (luma + dc_sample(luma_range, comp[0]->idct_multipliers, b[1])) >> 1;
  output[comp[0]->component_index][0][x] = static_cast<uint8_t>(luma);
  for (int i = 1; i < 3; ++i) {
    output[comp[i]->component_index][0][x] =
        dc_sample(chroma_range, comp[i]->idct_multipliers, b[s.chroma_block + i - 1]);
  }
}

void dc_write_blocks(KIVOJ_DecoderInfo* state, uint8_t*** output, uint32_t c, uint32_t o,
                     uint32_t k, const uint64_t* left) {
  int16_t* const* blocks = state->coef->mcu_buffer;
  const bool last_col = c + 1 == state->mcus_per_row;
  uint32_t b = 0;
  for (int i = 0; i < state->comps_in_scan && i < kMaxComponents; ++i) {
    const KIVOJ_ComponentInfo* comp = state->cur_comp_info[i];
    if (comp == nullptr) continue;
    state->current_scan_comp = static_cast<uint32_t>(i);
    const uint32_t mw = comp->mcu_width;
    const uint32_t mh = comp->mcu_height;
    // The last MCU column can hold padding blocks beyond the component's real width; they are not
    // written. b still advances by the full MCU width, so the next block row starts at the right
    // block.
    const uint32_t useful = last_col ? comp->last_col_width : mw;
    const uint8_t* range = range_of(state, i);
    const uint64_t x0 = uint64_t{c >> k} * mw;
    const uint64_t edge = left != nullptr ? left[i] : 0;
    for (uint32_t r = 0; r < mh; ++r, b += mw) {
      if (b + useful > static_cast<uint32_t>(kMaxBlocksInMcu)) return;
      uint8_t* row = output[comp->component_index][o + r];
      for (uint32_t x = 0; x < useful; ++x) {
        // With k = 1, c = 6 and two blocks across, x0 is 6; an edge of 7 drops the first block and
        // puts the second at column 0.
        if (x0 + x < edge) continue;
        row[x0 + x - edge] = dc_sample(range, comp->idct_multipliers, blocks[b + x]);
      }
    }
  }
}

uint32_t dc_mcu_rows_of(const KIVOJ_DecoderInfo* state, uint32_t imcu) {
  const KIVOJ_ComponentInfo* c = state->cur_comp_info[0];
  // An interleaved scan has one MCU row per iMCU row. In a single-component scan an MCU is one
  // block, so the sampling factor gives the rows, and the last iMCU row may have fewer.
  if (state->comps_in_scan >= 2 || c == nullptr) return 1;
  return imcu + 1 < state->total_imcu_rows ? c->v_samp_factor : c->last_row_height;
}

}  // namespace zv::jpeg

int KIVOJ_DecodeSingleiMcuResize16_YUV444(KIVOJ_DecoderInfo* state, uint8_t*** output) {
  return sampling_decode(state, output, kSampling444);
}

int KIVOJ_DecodeSingleiMcuResize16_YUV420(KIVOJ_DecoderInfo* state, uint8_t*** output) {
  return sampling_decode(state, output, kSampling420);
}

int KIVOJ_DecodeSingleiMcuResize16_YUV422H1V2(KIVOJ_DecoderInfo* state, uint8_t*** output) {
  return sampling_decode(state, output, kSampling422v);
}

int KIVOJ_DecodeSingleiMcuResize16_YUV422H2V1(KIVOJ_DecoderInfo* state, uint8_t*** output) {
  return sampling_decode(state, output, kSampling422h);
}

int KIVOJ_DecodeSingleiMcuResize8to1_YUV422H2V1(KIVOJ_DecoderInfo* state, uint8_t*** output) {
  return eighth_decode(state, output, kSampling422h, __func__);
}

int KIVOJ_DecodeSingleiMcuResize8to1_YUV420(KIVOJ_DecoderInfo* state, uint8_t*** output) {
  return eighth_decode(state, output, kSampling420, __func__);
}

int KIVOJ_DecodeSingleiMcuResize8to1_YUV444(KIVOJ_DecoderInfo* state, uint8_t*** output) {
  return eighth_decode(state, output, kSampling444, __func__);
}

int KIVOJ_DecodeSingleiMcuResizeMore16(KIVOJ_DecoderInfo* state, uint8_t*** output) {
  if (state->scale_code < kScaleFirstDc || state->scale_code > kScaleLast) return kEngineError;
  if (below_window(state)) return kRowStop;
  const uint32_t k = state->scale_code - kScaleEighth;
  const uint32_t span = 1u << k;
  const uint16_t row = state->current_row;
  // A sampling decoder may have run before: its skip flag must not hide
  // these rows.
  state->upsample_skip = 0;
  const KIVOJ_McuDecodeFn decode = choose_decoder(state);
  const bool sampled = sample_threshold(state) <= row;
  KIVOJ_CoefController* coef = state->coef;
  coef->resume_mcu_col = 0;
  // The first iMCU row gives the samples.
  for (uint32_t o = coef->resume_mcu_row_offset; o < coef->mcu_rows_per_imcu_row; ++o) {
    state->current_mcu_row_offset = o;
    for (uint32_t c = 0; c < state->mcus_per_row; ++c) {
      const int r = decode_mcu(state, decode, c, row);
      if (r != 0) return r;
      if (sampled && (c & (span - 1)) == 0) dc_write_blocks(state, output, c, o, k, nullptr);
    }
  }
  state->midpoint_row_counter += 1;
  // The next 2^k - 1 iMCU rows are only decoded, up to the end of the scan.
  for (uint32_t n = 1; n < span && state->midpoint_row_counter < state->total_imcu_rows; ++n) {
    coef->resume_mcu_col = 0;
    // Asked anew for each row, since any of them may be the shorter last one.
    const uint32_t rows = dc_mcu_rows_of(state, state->midpoint_row_counter);
    for (uint32_t o = 0; o < rows; ++o) {
      state->current_mcu_row_offset = o;
      for (uint32_t c = 0; c < state->mcus_per_row; ++c) {
        const int r = decode_mcu(state, decode, c, row);
        if (r != 0) return r;
      }
    }
    state->midpoint_row_counter += 1;
  }
  return kRowDone;
}
