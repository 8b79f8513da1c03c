// KIVOJ_ProgIDct: the IDCT pass of the progressive iMCU-row decoder. Every
// component is walked as whole block rows of its own width in blocks, which
// covers interleaved and one-component first scans alike.
//
// At the reduced scales a block is transformed from the coefficients that a
// sequential decode of the same MCU stores (the store run of its MCU
// decoder), so a progressive file decodes to the pixels of a sequential file
// with the same coefficients.
#include "jpeg/decoder/blocks/idct_progressive.h"

#include <cstring>

#include "frame/dec_info.h"
#include "jpeg/decoder/blocks/idct_dispatch.h"
#include "jpeg/decoder/blocks/partial_rows.h"
#include "jpeg/decoder/engine/engine_log.h"
#include "jpeg/decoder/engine/engine_results.h"
#include "jpeg/decoder/engine/int_math.h"
#include "jpeg/decoder/engine/entropy_state.h"
#include "jpeg/decoder/engine/progressive_decode.h"
#include "platform/android_log.h"

using namespace zv::jpeg;

namespace {

constexpr uint32_t kBlockEdge = 8;
constexpr uint32_t kLastTransformedScale = 3;  // 1/8: one sample per block
constexpr int32_t kRangeCentre = 128;
constexpr uint32_t kRangeMask = 1023;
constexpr uint32_t kRunOfZeros = 16;  // zeros passed by one ZRL symbol
constexpr uint32_t kLongestRun = 15;  // zeros one coefficient symbol can pass

// Store limits (zig-zag positions) of the sequential MCU decoders.
constexpr uint32_t kEveryCoefficient = kBlockCoefficients;
constexpr uint32_t kHalfLimit = 19;
constexpr uint32_t kQuarterLimit = 5;
constexpr uint32_t kDcLimit = 1;

uint32_t store_limit_of(KIVOJ_McuDecodeFn decoder) {
  if (decoder == KIVOJ_DecodeMcu_2to1) return kHalfLimit;
  if (decoder == KIVOJ_DecodeMcu_4to1) return kQuarterLimit;
  if (decoder == KIVOJ_DecodeMcu_8to1) return kDcLimit;
  return kEveryCoefficient;
}

uint32_t store_limit_of_scale(uint32_t scale) {
  switch (scale) {
    case 1: return kHalfLimit;
    case 2: return kQuarterLimit;
    case 3: return kDcLimit;
    default: return kEveryCoefficient;
  }
}

// Store limits of the inner MCUs and of the edge MCUs (last MCU column, last
// output iMCU row in one-pass mode) of the row being transformed.
struct StoreLimits {
  uint32_t inner;
  uint32_t edge;
  bool bottom;  // the whole row is an edge row
};

StoreLimits store_limits(const KIVOJ_DecoderInfo* state) {
  if (state->one_pass == 0) {
    const uint32_t l = store_limit_of_scale(state->scale_code);
    return {l, l, false};
  }
  const uint32_t v_block = state->v_block_size != 0 && state->v_block_size < kBlockEdge
                               ? state->v_block_size : kBlockEdge;
  const int64_t rows_per_imcu = state->mcu_height / (kBlockEdge / v_block);
  const bool bottom =
      static_cast<int64_t>(state->span_height) - rows_per_imcu <= int64_t{state->current_row};
  return {store_limit_of(state->inner_mcu_decoder), store_limit_of(state->edge_mcu_decoder),
          bottom};
}

// The coefficients of `in` that the store run with zig-zag limit `limit`
// keeps: coefficient 0 and the AC coefficients whose symbol (runs above 15
// split into runs of sixteen zeros) starts below the limit.
void keep_store_run(const int16_t* in, int16_t* out, uint32_t limit) {
  std::memset(out, 0, sizeof(int16_t) * kBlockCoefficients);
  out[0] = in[0];
  // No symbol that starts below the limit reaches past limit - 1 + 15.
  const uint32_t reach = limit + kLongestRun < kEveryCoefficient ? limit + kLongestRun
                                                                : kEveryCoefficient;
  const uint64_t below_reach = reach >= 64 ? ~uint64_t{0} : (uint64_t{1} << reach) - 1;
  uint64_t ahead = nonzero_zigzag(in) & below_reach & ~uint64_t{1};  // AC positions
  uint32_t k = 1;  // where the next symbol starts
  while (k < limit && ahead != 0) {
    const uint32_t p = static_cast<uint32_t>(__builtin_ctzll(ahead));
    while (p - k > kLongestRun) {
      k += kRunOfZeros;
      if (k >= limit) return;
    }
    out[KIVOJ_NATURAL_ORDER[p]] = in[KIVOJ_NATURAL_ORDER[p]];
    k = p + 1;
    ahead &= ahead - 1;
  }
}

// One sample per block from its DC coefficient, through the range-limit
// table (centred), in 32-bit arithmetic.
void dc_sample(const uint8_t* range, const uint16_t* quant, const int16_t* block,
               uint8_t** rows, uint32_t col) {
  const uint32_t dc = static_cast<uint32_t>(quant[0]) * static_cast<uint32_t>(int32_t{block[0]});
  const uint32_t v = static_cast<uint32_t>(static_cast<int32_t>(dc + 4) >> 3);
  rows[0][col] = range[v & kRangeMask];
}

// Block rows of the component in the current iMCU row.
uint32_t block_rows(const KIVOJ_DecoderInfo* state, const KIVOJ_ComponentInfo& comp) {
  const uint32_t v = comp.v_samp_factor;
  const uint64_t first = static_cast<uint64_t>(state->input_imcu_row) * v;
  if (first >= comp.height_in_blocks) return 0;
  const uint64_t left = comp.height_in_blocks - first;
  return left < v ? static_cast<uint32_t>(left) : v;
}

}  // namespace

uint32_t zv::jpeg::progressive_coefficient_end(const KIVOJ_DecoderInfo* state, uint32_t ci) {
  constexpr uint32_t kLast = kEveryCoefficient - 1;
  const uint32_t scale = state->scale_code;
  if (scale == 0 || scale > kLastTransformedScale) return kLast;
  const bool own_routine = state->one_pass != 0 && ci != 0 && ci < kIdctSlots &&
                           state->idct[ci] != nullptr;
  if (scale == kLastTransformedScale && !own_routine) return 0;
  if (state->one_pass != 0) return kLast;
  // The last symbol that starts below the limit may pass up to 15 zeros.
  const uint32_t end = store_limit_of_scale(scale) - 1 + kLongestRun;
  return end < kLast ? end : kLast;
}

namespace {

// Columns of the transformed blocks: block columns c (in each component's
// own sample columns) with left[ci] <= c < right go to output column
// c - left[ci]; the others are passed over.
struct ColumnWindow {
  uint64_t left[kMaxComponents];
  uint64_t right[kMaxComponents];
};

constexpr ColumnWindow kWholeRow = {{0, 0, 0, 0}, {UINT64_MAX, UINT64_MAX, UINT64_MAX, UINT64_MAX}};

// Every block of the current iMCU row of the first (progressive components
// left) components inside `window`; false (logged) for coefficient rows that
// cannot hold a component's blocks.
bool transform_row(KIVOJ_DecoderInfo* state, uint8_t*** out_bufs, const ColumnWindow& window,
                   const char* function) {
  const uint32_t scale = state->scale_code;
  if (scale > kLastTransformedScale) return true;
  const IdctSet& set = select_idct();
  const uint32_t b = kBlockEdge >> scale;
  const uint32_t comps = state->prog_comps_left < state->component_count
                             ? state->prog_comps_left : state->component_count;
  const StoreLimits limits = store_limits(state);
  for (uint32_t ci = 0; ci < comps && ci < static_cast<uint32_t>(kMaxComponents); ++ci) {
    const KIVOJ_ComponentInfo& comp = state->comp_info[ci];
    const int16_t* plane = state->comp_coef_rows[ci];
    uint8_t** rows = out_bufs[ci];
    // A component that no scan named has no multipliers: it keeps its
    // mid-grey samples.
    if (plane == nullptr || rows == nullptr || comp.idct_multipliers == nullptr) continue;
    const uint32_t height = block_rows(state, comp);
    const uint64_t row_coefs = uint64_t{comp.width_in_blocks} * kBlockCoefficients;
    if (row_coefs > state->coef_row_pitch ||
        uint64_t{height} * state->coef_row_pitch > state->coefs_per_imcu_row) {
      log_site(function, __LINE__);
      return false;
    }
    // One-pass mode scales chroma through the component's own routine.
    const bool own_routine = state->one_pass != 0 && ci != 0 && state->idct[ci] != nullptr;
    const uint32_t bw = own_routine ? comp.block_out_width : b;
    const uint32_t bh = own_routine ? comp.block_out_height : b;
    const uint8_t* range = (ci == 0 ? state->range_limit : state->chroma_range_limit);
    if (range == nullptr) continue;
    range += kRangeCentre;
    const uint16_t* quant = comp.idct_multipliers;
    // Blocks of the last MCU column (its first block column).
    const uint32_t h = comp.h_samp_factor != 0 ? comp.h_samp_factor : 1;
    const uint64_t last_mcu_col =
        state->coef_mcus_per_row != 0 ? uint64_t{state->coef_mcus_per_row - 1} * h : 0;
    const uint64_t left = window.left[ci];
    int16_t kept[kBlockCoefficients];
    for (uint32_t r = 0; r < height; ++r) {
      const int16_t* block = plane + static_cast<size_t>(r) * state->coef_row_pitch;
      uint8_t** block_out = rows + static_cast<size_t>(r) * bh;
      uint64_t c = 0;
      for (uint32_t x = 0; x < comp.width_in_blocks; ++x, c += bw, block += kBlockCoefficients) {
        if (c < left || c >= window.right[ci]) continue;
        const uint32_t col = static_cast<uint32_t>(c - left);
        const uint32_t limit = limits.bottom || x >= last_mcu_col ? limits.edge : limits.inner;
        const int16_t* coefs = block;
        if (scale != 0 && limit < kEveryCoefficient) {
          keep_store_run(block, kept, limit);
          coefs = kept;
        }
        if (own_routine) {
          state->idct[ci](range, quant, coefs, block_out, col);
        } else if (scale == 0) {
          set.islow(quant, coefs, block_out, col);
        } else if (scale == 1) {
          set.idct_4x4(quant, coefs, block_out, col);
        } else if (scale == 2) {
          set.idct_2x2(quant, coefs, block_out, col);
        } else {
          dc_sample(range, quant, coefs, block_out, col);
        }
      }
    }
  }
  return true;
}

// The iMCU row is finished: 101 after the last one, else 100 with the
// coefficient controller reset.
int next_row(KIVOJ_DecoderInfo* state) {
  ++state->input_imcu_row;
  ++state->output_imcu_row;
  if (state->output_imcu_row >= state->total_imcu_rows) return kRowStop;
  KIVOJ_CoefController* coef = state->coef;
  if (coef != nullptr) {
    coef->resume_mcu_col = 0;
    coef->resume_mcu_row_offset = 0;
    coef->mcu_rows_per_imcu_row = 1;
  }
  return kRowDone;
}

}  // namespace

int KIVOJ_ProgIDct(KIVOJ_DecoderInfo* state, uint8_t*** out_bufs) {
  if (!transform_row(state, out_bufs, kWholeRow, __func__)) return kRowCorrupt;
  return next_row(state);
}

namespace {

// The window passes: rows below the window give 101, rows that end above it
// are passed; the blocks between the window's aligned left edge (in each
// component's own columns) and its right bound are transformed. A region
// state bounds each component at its own share of the right edge (its
// sample rows hold the window only); a partial window bounds all at the
// first component's.
int window_pass(KIVOJ_DecoderInfo* state, uint8_t*** out_bufs, bool region, const char* function) {
  const DecInfo* info = state->dec_info;
  const KIVOJ_ComponentInfo* first = state->comp_info;
  if (info == nullptr || first == nullptr || state->output_width == 0 ||
      state->written_width == 0 || state->span_height == 0) {
    log_site(function, __LINE__);
    return kRowCorrupt;
  }
  const int64_t x = info->region.x > 0 ? info->region.x : 0;
  const int64_t y = info->region.y > 0 ? info->region.y : 0;
  const int64_t w = info->region.width > 0 ? info->region.width : 0;
  const int64_t h = info->region.height > 0 ? info->region.height : 0;
  const int64_t H = state->mcu_height;
  const int64_t row = state->current_row;
  // Below the window: nothing more to produce.
  if (static_cast<int64_t>(state->written_height) * row / state->span_height > y + h) {
    return kRowStop;
  }
  // Rows that end above the window are decoded but not transformed.
  const int64_t top = state->scale_code == 0 && !region
                          ? (y - H > 0 ? floor_to_multiple(y - H, H) : 0)
                          : floor_to_multiple(y, H);
  if (top > row) return next_row(state);

  // Sample rows begin at the window's aligned left edge, in each
  // component's own columns.
  const uint32_t b = kBlockEdge >> (state->scale_code <= kLastTransformedScale ? state->scale_code
                                                                             : kLastTransformedScale);
  const uint64_t edge = partial_left_edge(static_cast<uint32_t>(x), state->col_align_code);
  // At 1/1 the YUV layouts read the column after an odd-x window too.
  const uint64_t right =
      state->scale_code == 0
          ? static_cast<uint64_t>(x + w + 1) * state->image_width / state->output_width
          : (state->written_width + static_cast<uint64_t>(x + w) * state->span_width) /
                state->written_width;
  const uint64_t first_width = uint64_t{first->h_samp_factor} * b;
  ColumnWindow window{};
  for (int ci = 0; ci < kMaxComponents; ++ci) {
    window.left[ci] = 0;
    window.right[ci] = right;
    if (ci >= state->component_count || first_width == 0) continue;
    const KIVOJ_ComponentInfo& comp = state->comp_info[ci];
    const bool own = state->one_pass != 0 && ci != 0 && state->idct[ci] != nullptr;
    const uint64_t width = uint64_t{comp.h_samp_factor} * (own ? comp.block_out_width : b);
    const uint64_t scaled = edge * width;
    const uint64_t step = own ? comp.block_out_width : b;
    window.left[ci] = scaled / first_width;
    if (region) window.right[ci] = (right * width + first_width - 1) / first_width;
    // A component whose edge falls inside one of its blocks cannot start
    // where the others do.
    if (scaled % first_width != 0 || (step != 0 && window.left[ci] % step != 0)) {
      log_site(function, __LINE__);
      return kRowCorrupt;
    }
  }
  if (!transform_row(state, out_bufs, window, function)) return kRowCorrupt;
  return next_row(state);
}

}  // namespace

int KIVOJ_ProgIDctPartial(KIVOJ_DecoderInfo* state, uint8_t*** out_bufs) {
  return window_pass(state, out_bufs, false, __func__);
}

int KIVOJ_RegionProgIDct(KIVOJ_DecoderInfo* state, uint8_t*** out_bufs) {
  const DecInfo* info = state != nullptr ? state->dec_info : nullptr;
  if (info == nullptr) return kEngineError;
  const int32_t s = info->sample_size;
  if (s != 1 && s != 2 && s != 4 && s != 8) return kEngineError;
  return window_pass(state, out_bufs, true, __func__);
}

int KIVOJ_RegionProgIDctMore16(KIVOJ_DecoderInfo* state, uint8_t*** /*out_bufs*/) {
  // Progressive states decode down to 1/8 only: no region state reaches the
  // DC-only scales.
  (void)state;
  return kEngineError;
}
