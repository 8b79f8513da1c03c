// Partial-window iMCU-row decoders (see partial_rows.h). One body serves the
// 1/1, N-to-1 and one-pass members through a plan: MCU decoders, window
// bounds, block placement and IDCT choice. The DC-only member at 1/16 and
// below has a body of its own.
#include "jpeg/decoder/blocks/partial_rows.h"

#include <cstring>

#include "frame/dec_info.h"
#include "jpeg/decoder/blocks/color_ycc.h"
#include "jpeg/decoder/blocks/crop_reencode.h"
#include "jpeg/decoder/blocks/dc_only.h"
#include "jpeg/decoder/blocks/imcu_rows.h"
#include "jpeg/decoder/blocks/mcu_placement.h"
#include "jpeg/decoder/blocks/scaled_rows.h"
#include "jpeg/decoder/engine/dc_records.h"
#include "jpeg/decoder/engine/engine_log.h"
#include "jpeg/decoder/engine/int_math.h"
#include "jpeg/decoder/engine/midpoint.h"
#include "jpeg/decoder/engine/engine_results.h"
#include "jpeg/decoder/engine/entropy_state.h"
#include "jpeg/decoder/engine/scan_setup.h"
#include "platform/android_log.h"

using namespace zv::jpeg;
using namespace zv::jpeg::reduced;

namespace {

constexpr uint32_t kBlockEdge = 8;
constexpr int32_t kLargeSample = 8;  // sample sizes above it scale the window by size / 8

// Per-scale numbers of the reduced members: column of MCU k = (k x m x MCU
// sample width) / d; blocks yield `step` columns and rows.
struct Scale {
  KIVOJ_McuDecodeFn decode;
  uint32_t d, m, step;
  Transform transform;
};

const Scale* scale_of(uint32_t code) {
  static const Scale kScales[] = {
      {KIVOJ_DecodeMcu_2to1, 8, 4, 4, Transform::kSlot6},
      {KIVOJ_DecodeMcu_4to1, 8, 2, 2, Transform::kScanSlot},
      {KIVOJ_DecodeMcu_8to1, 8, 1, 1, Transform::kInlineDc},
  };
  return code >= 1 && code <= kScaleEighth ? &kScales[code - 1] : nullptr;
}

struct Plan {
  const char* name;
  KIVOJ_McuDecodeFn decode;  // every MCU column
  KIVOJ_McuDecodeFn edge;    // last MCU column (one-pass: also the last output iMCU row)
  int64_t threshold;         // MCUs transform only while threshold <= current row
  uint32_t d, m, step;
  Transform transform;
  uint32_t left[kMaxComponents];  // first column of the sample rows, per scan position
  uint64_t right;                 // the window's right bound in the first component's columns
  uint64_t right_of[kMaxComponents];  // the same per scan position: blocks from it on are
                                      // not transformed
};

// MCU k of the current MCU row through `decode`: kRowDone, or kRowCorrupt
// (logged, resume column stored) for a failure the damage rule does not
// tolerate; a tolerated one leaves an all-zero MCU.
int decode_mcu(KIVOJ_DecoderInfo* state, KIVOJ_McuDecodeFn decode, uint32_t k, const char* name) {
  KIVOJ_CoefController* coef = state->coef;
  if (decode(state, coef->mcu_buffer) != kMcuFail) return kRowDone;
  if (!damage_tolerated(state)) {
    coef->resume_mcu_col = k;
    coef->resume_mcu_row_offset = 0;
    log_site(name, __LINE__);
    return kRowCorrupt;
  }
  clear_mcu(state);
  return kRowDone;
}

// The iMCU row counters after a decoded row: 101 after the last iMCU row.
int finish_imcu_row(KIVOJ_DecoderInfo* state) {
  ++state->input_imcu_row;
  ++state->output_imcu_row;
  if (state->input_imcu_row >= state->total_imcu_rows) return kRowStop;
  KIVOJ_SetupiMcu(state);
  return kRowDone;
}

// C remainder: the sign of the dividend.

bool ready(const KIVOJ_DecoderInfo* state) {
  const KIVOJ_CoefController* coef = state->coef;
  return coef != nullptr && coef->mcu_buffer[0] != nullptr && state->main != nullptr &&
         state->dec_info != nullptr && state->mcu_height != 0 && state->range_limit != nullptr &&
         state->chroma_range_limit != nullptr && state->comps_in_scan <= kMaxComponents &&
         state->comps_in_scan >= 1 && state->cur_comp_info[0] != nullptr;
}

// Sample factor: the window is given at 1 / sample size; sizes above 8 scale
// it to the 1/8 grid the blocks are decoded at.
int64_t sample_factor(const DecInfo* info) {
  return info->sample_size > kLargeSample ? info->sample_size / kLargeSample : 1;
}

bool set_edges(const KIVOJ_DecoderInfo* state, uint64_t base, Plan* p) {
  return window_column_edges(state, base, p->right, p->transform == Transform::kOnePass, p->step,
                             p->left, p->right_of);
}

// Rows above the window are only passed over, looking for the DC scan
// records of a scanning thread while matching is on; rows in the window are
// decoded by the plan's own decoders and end any replay.
void choose_decoders(KIVOJ_DecoderInfo* state, bool above, Plan* p) {
  if (above) {
    p->decode = state->dc_replay.matching != 0 ? KIVOJ_DecodeMcu_skip_dual : KIVOJ_SkipMcu;
    p->edge = p->edge != nullptr ? p->decode : nullptr;
    return;
  }
  state->dc_replay.mode = kDcModeOff;
  state->dc_replay.matching = 0;
}

// DC record replay of one MCU (mode 1): the record's differences go into
// the DC predictors only. A list used up ends the replay at its last record
// (mode 2). `replayed` tells whether the MCU was replayed; false on a
// resynchronisation that failed.
bool replay_mcu(KIVOJ_DecoderInfo* state, bool* replayed) {
  *replayed = dc_replay_mcu(state, nullptr);
  if (*replayed && state->dc_replay.next < state->dc_replay.count) return true;
  return dc_replay_leave(state, kDcModeDone);
}

// End of a call in replay: the entropy decoder resumes after the last
// record replayed, and a list with less than a row left ends the replay.
bool end_replay(KIVOJ_DecoderInfo* state, bool replayed_any) {
  if (state->dc_replay.mode != kDcModeReplay) return true;
  const bool ok = !replayed_any || dc_replay_resync(state);
  if (dc_records_short(state)) state->dc_replay.mode = kDcModeDone;
  return ok;
}

// The MCUs of the current iMCU row, decoded (or skipped) one by one through
// `decode` (`edge` in the last column, and throughout with `bottom_edge`,
// when given); `use`(k, o) follows each MCU decoded, not one replayed.
template <typename Use>
int walk_mcus(KIVOJ_DecoderInfo* state, KIVOJ_McuDecodeFn decode, KIVOJ_McuDecodeFn edge,
              bool bottom_edge, const char* name, Use&& use) {
  KIVOJ_CoefController* coef = state->coef;
  bool replayed_any = false;
  for (uint32_t o = coef->resume_mcu_row_offset; o < coef->mcu_rows_per_imcu_row; ++o) {
    for (uint32_t k = 0; k < state->mcus_per_row; ++k) {
      state->current_mcu_col = k;
      state->current_mcu_row_offset = o;
      if (state->dc_replay.mode == kDcModeReplay) {
        // A replayed MCU has no coefficients.
        bool replayed = false;
        if (!replay_mcu(state, &replayed)) {
          log_site(name, __LINE__);
          return kRowCorrupt;
        }
        replayed_any = replayed_any || replayed;
        if (replayed) continue;
      }
      clear_mcu(state);
      const bool at_edge = edge != nullptr && (k + 1 == state->mcus_per_row || bottom_edge);
      if (decode_mcu(state, at_edge ? edge : decode, k, name) != kRowDone) return kRowCorrupt;
      use(k, o);
    }
  }
  if (!end_replay(state, replayed_any)) {
    log_site(name, __LINE__);
    return kRowCorrupt;
  }
  return kRowDone;
}

// The MCUs of the current iMCU row, those at or below the threshold row
// transformed inside the window's columns.
int decode_mcus(KIVOJ_DecoderInfo* state, uint8_t*** output, const Plan& p, bool bottom_edge) {
  const Placement place{p.transform, nullptr, state->idct, p.d, p.m, p.step, -1, false};
  const WindowColumns window{p.left, p.right_of};
  const bool transform = p.threshold <= state->current_row;
  return walk_mcus(state, p.decode, p.edge, bottom_edge, p.name, [&](uint32_t k, uint32_t o) {
    if (transform) place_mcu<false>(state, output, place, window, k, o);
  });
}

// Right bound of the reduced members: the window's right edge mapped onto
// the source span.
uint64_t reduced_right(const KIVOJ_DecoderInfo* state, const DecInfo* info) {
  const uint64_t ww = state->written_width != 0 ? state->written_width : 1;
  const uint64_t x_end = static_cast<uint64_t>(non_negative(info->region.x)) +
                         non_negative(info->region.width);
  return (ww + x_end * state->span_width) / ww;
}

// The window's bottom has been passed (reduced members).
bool past_window(const KIVOJ_DecoderInfo* state, const DecInfo* info, int64_t f) {
  const int64_t S = state->span_height != 0 ? state->span_height : 1;
  const int64_t p = static_cast<int64_t>(state->written_height) * state->current_row / S;
  const int64_t h = info->region.height;
  if (state->same_size != 0 && p > (h + info->region.y) * f) return true;
  return static_cast<int64_t>(state->window_rows_written) >= h * f;
}

// The reduced members: N-to-1 (plain) and one-pass.
int decode_reduced(KIVOJ_DecoderInfo* state, uint8_t*** output, bool one_pass, const char* name) {
  const Scale* scale = scale_of(state->scale_code);
  if (!ready(state) || scale == nullptr) {
    log_site(name, __LINE__);
    return kRowCorrupt;
  }
  const DecInfo* info = state->dec_info;
  const int64_t f = sample_factor(info);
  if (past_window(state, info, f)) return kRowStop;

  const int64_t y = non_negative(info->region.y);
  const int64_t yf = f * y;
  const int64_t H = state->mcu_height;
  const int64_t d = state->main->imcu_rows_done;
  Plan p{};
  p.name = name;
  p.d = scale->d;
  p.m = scale->m;
  p.step = scale->step;
  p.transform = one_pass ? Transform::kOnePass : scale->transform;
  if (one_pass) {
    if (state->inner_mcu_decoder == nullptr || state->edge_mcu_decoder == nullptr) {
      log_site(name, __LINE__);
      return kRowCorrupt;
    }
    p.decode = state->inner_mcu_decoder;
    p.edge = state->edge_mcu_decoder;
    p.threshold = floor_to_multiple(y, H);
  } else {
    p.decode = scale->decode;
    p.threshold = floor_to_multiple(yf, H);
  }
  // Only iMCU rows that end above the window are skipped: iMCU row d holds
  // the scaled rows from d x k to (d + 1) x k - 1, k = H x m / divisor.
  choose_decoders(state, yf != 0 && yf * p.d >= (d + 1) * p.m * H, &p);
  const uint64_t x = static_cast<uint64_t>(f) * non_negative(info->region.x);
  p.right = reduced_right(state, info);
  if (!set_edges(state, partial_left_edge(static_cast<uint32_t>(x), state->col_align_code), &p)) {
    log_site(name, __LINE__);
    return kRowCorrupt;
  }
  if (KIVOJ_LookUpOtherThread(state) == kHandOffLater) return kRowDone;

  // One-pass mode decodes the last output iMCU row in full throughout.
  bool bottom = false;
  if (one_pass) {
    const uint32_t v = state->v_block_size != 0 && state->v_block_size < kBlockEdge
                           ? state->v_block_size : kBlockEdge;
    bottom = static_cast<int64_t>(state->span_height) - H / (kBlockEdge / v) <= state->current_row;
  }
  state->coef->resume_mcu_col = 0;
  return decode_mcus(state, output, p, bottom);
}

// ---- 1/16 and below ---------------------------------------------------------------

// Where the samples of a DC-only window come from: a sampling layout of the
// three-component decoders (every component at the luma column, from
// left[0] on), or (null) every block of every scan component, as the
// general decoder takes them, each component from its own left edge.
struct DcWindow {
  const DcSampling* sampling;
  uint32_t k;  // scale code - 3
  uint64_t left[kMaxComponents];
};

// The window's left edge in the columns of every scan component: the edge
// in the first component's columns scaled by the MCU widths. False when a
// component's edge falls inside one of its blocks (its samples could not
// start where the others do).
bool dc_window_edges(const KIVOJ_DecoderInfo* state, uint64_t base, DcWindow* w) {
  const uint32_t first = state->cur_comp_info[0]->mcu_width;
  if (first == 0) return false;
  for (int i = 0; i < kMaxComponents; ++i) {
    const KIVOJ_ComponentInfo* comp = i < state->comps_in_scan ? state->cur_comp_info[i] : nullptr;
    w->left[i] = 0;
    if (comp == nullptr) continue;
    const uint64_t scaled = base * comp->mcu_width;
    if (scaled % first != 0) return false;
    w->left[i] = scaled / first;
  }
  return true;
}

// MCU row `o` at 1/16 and below: decoded, and sampled when `sample` holds.
int decode_dc_row(KIVOJ_DecoderInfo* state, uint8_t*** output, const DcWindow& w,
                  KIVOJ_McuDecodeFn decode, bool sample, uint32_t o) {
  KIVOJ_CoefController* coef = state->coef;
  const uint32_t col_shift = w.sampling != nullptr ? w.k - w.sampling->col_less : w.k;
  const uint32_t col_mask = (1u << col_shift) - 1;
  state->current_mcu_row_offset = o;
  for (uint32_t k = 0; k < state->mcus_per_row; ++k) {
    clear_mcu(state);
    state->current_mcu_col = k;
    // Replay sets each block's DC coefficient from the records; used-up
    // records end it and the MCU is decoded.
    const bool replayed =
        state->dc_replay.mode == kDcModeReplay && dc_replay_mcu(state, coef->mcu_buffer);
    if (state->dc_replay.mode == kDcModeReplay && !replayed &&
        !dc_replay_leave(state, kDcModeOff)) {
      log_site("KIVOJ_PartialDecodeSingleiMcuResizeMore16", __LINE__);
      return kRowCorrupt;
    }
    if (!replayed &&
        decode_mcu(state, decode, k, "KIVOJ_PartialDecodeSingleiMcuResizeMore16") != kRowDone) {
      return kRowCorrupt;
    }
    if (!sample || (k & col_mask) != 0) continue;
    if (w.sampling == nullptr) {
      dc_write_blocks(state, output, k, o, w.k, w.left);
      continue;
    }
    const uint64_t column = k >> col_shift;
    if (column >= w.left[0]) {
      dc_write_sampled(state, output, *w.sampling, static_cast<uint32_t>(column - w.left[0]));
    }
  }
  return kRowDone;
}

// An iMCU row consumed besides the one the dispatcher counts.
void consume_extra_row(KIVOJ_DecoderInfo* state) {
  ++state->input_imcu_row;
  ++state->output_imcu_row;
}

}  // namespace

namespace zv::jpeg {

uint32_t partial_left_edge(uint32_t region_x, uint32_t code) {
  return region_x & ~column_align_mask(code);
}

bool window_column_edges(const KIVOJ_DecoderInfo* state, uint64_t base, uint64_t right,
                         bool one_pass, uint32_t step, uint32_t left[kMaxComponents],
                         uint64_t right_of[kMaxComponents]) {
  const uint64_t first = state->cur_comp_info[0]->mcu_sample_width;
  if (first == 0) return false;
  for (uint32_t ci = 0; ci < kMaxComponents; ++ci) {
    const KIVOJ_ComponentInfo* comp =
        ci < state->comps_in_scan ? state->cur_comp_info[ci] : nullptr;
    left[ci] = 0;
    right_of[ci] = 0;
    if (comp == nullptr) continue;
    right_of[ci] = (right * comp->mcu_sample_width + first - 1) / first;
    const uint64_t scaled = base * comp->mcu_sample_width;
    const uint32_t s = one_pass ? comp->block_out_width : step;
    left[ci] = static_cast<uint32_t>(scaled / first);
    if (scaled % first != 0 || (s != 0 && left[ci] % s != 0)) return false;
  }
  return true;
}

}  // namespace zv::jpeg

namespace {

// The band hook first: a band clone's first row resumes from its midpoint,
// which moves the row counters read below.
bool run_band_hook(KIVOJ_DecoderInfo* state) {
  const DecInfo* info = state->dec_info;
  if (info == nullptr || info->band_pending == 0) return true;
  return processMidPoint(state);
}

}  // namespace

int KIVOJ_PartialDecodeSingleiMcu(KIVOJ_DecoderInfo* state, uint8_t*** output) {
  if (!ready(state) || state->output_width == 0 || !run_band_hook(state)) {
    log_site(__func__, __LINE__);
    return kRowCorrupt;
  }
  const DecInfo* info = state->dec_info;
  const int64_t y = info->region.y;
  const int64_t H = state->mcu_height;
  const int64_t d = state->main->imcu_rows_done;
  const uint64_t x = non_negative(info->region.x);
  Plan p{};
  p.name = __func__;
  p.decode = KIVOJ_DecodeMcu;
  p.d = 1;
  p.m = 1;
  p.step = kBlockEdge;
  p.transform = Transform::kSlot28;
  // The YUV layouts read one column past the window at an odd x.
  p.right = (x + non_negative(info->region.width) + 1) * state->image_width / state->output_width;
  choose_decoders(state, y != 0 && y / H > d, &p);
  if (!set_edges(state, partial_left_edge(static_cast<uint32_t>(x), state->col_align_code), &p)) {
    log_site(__func__, __LINE__);
    return kRowCorrupt;
  }
  p.threshold = y - H > 0 ? floor_to_multiple(y - H, H) : 0;
  KIVOJ_CoefController* coef = state->coef;
  // The window's first MCU column group (the resume point of a failure).
  coef->resume_mcu_col = static_cast<uint32_t>((x / state->mcu_width) & ~3ull);
  if (KIVOJ_LookUpOtherThread(state) != kHandOffLater) {
    const int r = decode_mcus(state, output, p, false);
    if (r != kRowDone) return r;
  }
  return finish_imcu_row(state);
}

int KIVOJ_CropDecodeNEncodeSingleiMcu(KIVOJ_DecoderInfo* state) {
  CropWindow window{};
  if (!ready(state) || !crop_attached(state->dec_info) ||
      state->dec_info->crop_encoder.encode_mcu == nullptr || !crop_window(state, &window) ||
      !run_band_hook(state)) {
    log_site(__func__, __LINE__);
    return kRowCorrupt;
  }
  const DecCropEncoder& encoder = state->dec_info->crop_encoder;
  KIVOJ_CoefController* coef = state->coef;
  // The rows are counted in iMCU rows, so that the MCU rows coded are
  // exactly those of the window the header was written for.
  const uint32_t d = state->main->imcu_rows_done;
  Plan p{};
  p.decode = KIVOJ_DecodeMcu;
  choose_decoders(state, d < window.first_row, &p);
  const bool code_row = d >= window.first_row && d - window.first_row < window.rows;
  coef->resume_mcu_col = window.first_col & ~3u;
  if (KIVOJ_LookUpOtherThread(state) != kHandOffLater) {
    // A tolerated failure near the bottom is coded as the all-zero MCU; MCUs
    // right of the window are decoded only to keep the bit stream.
    const int r = walk_mcus(state, p.decode, nullptr, false, __func__, [&](uint32_t k, uint32_t) {
      if (code_row && k >= window.first_col && k - window.first_col < window.cols) {
        encoder.encode_mcu(encoder.handle, coef->mcu_buffer);
      }
    });
    if (r != kRowDone) return r;
  }
  return finish_imcu_row(state);
}

int KIVOJ_PartialDecodeSingleiMcuResizeNto1(KIVOJ_DecoderInfo* state, uint8_t*** output) {
  return decode_reduced(state, output, false, __func__);
}

int KIVOJ_PartialDecompressOnepass(KIVOJ_DecoderInfo* state, uint8_t*** output) {
  return decode_reduced(state, output, true, __func__);
}

int KIVOJ_PartialDecodeSingleiMcuResize8to1(KIVOJ_DecoderInfo* state, uint8_t*** output) {
  if (state == nullptr || state->scale_code != kScaleEighth || state->scale_multiplier != 1) {
    log_site(__func__, __LINE__);
    return kEngineError;
  }
  return decode_reduced(state, output, false, __func__);
}

int KIVOJ_PartialDecodeSingleiMcuResizeMore16(KIVOJ_DecoderInfo* state, uint8_t*** output) {
  if (!ready(state) || state->scale_code < kScaleFirstDc || state->scale_code > kScaleLast) {
    log_site(__func__, __LINE__);
    return kEngineError;
  }
  const DecInfo* info = state->dec_info;
  DcWindow window{};
  window.sampling = dc_sampling_of(state);
  window.k = state->scale_code - kScaleEighth;
  // The sampling layouts write every component at the luma column.
  const uint64_t left = partial_left_edge(non_negative(info->region.x), state->col_align_code);
  window.left[0] = left;
  if (window.sampling == nullptr && !dc_window_edges(state, left, &window)) {
    log_site(__func__, __LINE__);
    return kEngineError;
  }
  const int64_t y = non_negative(info->region.y);
  const int64_t H = state->mcu_height;
  const int64_t d = state->main->imcu_rows_done;
  if (past_window(state, info, 1)) return kRowStop;
  // Each call gives one group of output rows (a row of the sampling
  // layouts, a block row per MCU row of the general one): d counts them.
  // While matching or replaying, the dual decoder serves every row; a replay
  // with less than a row of records left ends first.
  const int64_t group = window.sampling != nullptr ? 1 : state->max_v_samp_factor;
  KIVOJ_McuDecodeFn decode = y != 0 && y >= (d + 1) * group ? KIVOJ_SkipMcu : KIVOJ_DecodeMcu_8to1;
  if (state->dc_replay.mode == kDcModeReplay && dc_records_short(state) &&
      !dc_replay_leave(state, kDcModeOff)) {
    log_site(__func__, __LINE__);
    return kRowCorrupt;
  }
  if (state->dc_replay.matching != 0 || state->dc_replay.mode == kDcModeReplay) {
    decode = KIVOJ_DecodeMcu_8to1_dual;
  }
  const bool sample = floor_to_multiple(y, H) <= state->current_row;
  state->upsample_skip = 0;

  // The sampled iMCU row of each period of iMCU rows: the general layout's
  // first; the sampling layouts' by their row rule, and a period cut short
  // by the bottom of the image samples its last row.
  const uint32_t period =
      1u << (window.k - (window.sampling != nullptr ? window.sampling->row_less : 0));
  const uint32_t rows_left = state->total_imcu_rows > state->input_imcu_row
                                 ? state->total_imcu_rows - state->input_imcu_row : 1;
  const uint32_t rows = period < rows_left ? period : rows_left;
  uint32_t sampled_row = window.sampling != nullptr && window.sampling->row_mid ? period / 2 : 0;
  if (sampled_row >= rows) sampled_row = rows - 1;
  state->coef->resume_mcu_col = 0;
  const uint32_t lists = non_negative(info->dc_record_list_count);
  for (uint32_t n = 0; n < rows; ++n) {
    const uint32_t mcu_rows = dc_mcu_rows_of(state, state->input_imcu_row);
    for (uint32_t o = 0; o < mcu_rows; ++o) {
      const int r = decode_dc_row(state, output, window, decode, sample && n == sampled_row, o);
      if (r != kRowDone) return r;
      // A list with less than a row left ends; the next one is matched.
      if (state->dc_replay.mode == kDcModeReplay && dc_records_short(state) &&
          !dc_replay_list_end(state, lists)) {
        log_site(__func__, __LINE__);
        return kRowCorrupt;
      }
    }
    // The dispatcher counts the last row of the period.
    if (n + 1 < rows) consume_extra_row(state);
  }
  return kRowDone;
}

int KIVOJ_PartialDecodeSingleiMcu_resize(KIVOJ_DecoderInfo* state, uint8_t*** output) {
  const uint32_t s = state->scale_code;
  DecInfo* info = state->dec_info;
  if (info == nullptr || s > kScaleLast || state->scale_multiplier != 1 ||
      !run_band_hook(state)) {
    log_site(__func__, __LINE__);
    return kEngineError;
  }
  int result = kRowDone;
  if (s >= 1 && s <= kScaleEighth) {
    if (s == kScaleEighth && state->spectral_end == 0) {
      log_site(__func__, __LINE__);
      return kEngineError;
    }
    if (state->coef == nullptr || state->coef->partial_decompress == nullptr) {
      log_site(__func__, __LINE__);
      return kEngineError;
    }
    result = state->coef->partial_decompress(state, output);
  } else if (s >= kScaleFirstDc) {
    if (info->sample_size == 0) info->sample_size = kSampleSizes[s];
    if (state->spectral_end == 0) {
      log_site(__func__, __LINE__);
      return kEngineError;
    }
    result = KIVOJ_PartialDecodeSingleiMcuResizeMore16(state, output);
  }
  return result != kRowDone ? result : finish_imcu_row(state);
}
