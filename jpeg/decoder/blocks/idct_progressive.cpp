// KIVOJ_ProgIDct: the IDCT pass of the progressive iMCU-row decoder. Every
// component is walked as whole block rows of its own width in blocks, which
// covers interleaved and one-component first scans alike.
#include "jpeg/decoder/blocks/idct_progressive.h"

#include "jpeg/decoder/blocks/idct_dispatch.h"
#include "jpeg/decoder/engine/engine_results.h"
#include "platform/android_log.h"

using namespace zv::jpeg;

namespace {

constexpr const char* kTag = "ZJPEG";
constexpr uint32_t kBlockEdge = 8;
constexpr uint32_t kLastTransformedScale = 3;  // 1/8: one sample per block
constexpr int32_t kRangeCentre = 128;
constexpr uint32_t kRangeMask = 1023;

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

int KIVOJ_ProgIDct(KIVOJ_DecoderInfo* state, uint8_t*** out_bufs) {
  const uint32_t scale = state->scale_code;
  if (scale <= kLastTransformedScale) {
    const IdctSet& set = select_idct();
    const uint32_t b = kBlockEdge >> scale;
    const uint32_t comps = state->prog_comps_left < state->component_count
                               ? state->prog_comps_left : state->component_count;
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
        ZV_LOGI(kTag, "[%s:%d]", __func__, __LINE__);
        return kRowCorrupt;
      }
      // One-pass mode scales chroma through the component's own routine.
      const bool own_routine = state->one_pass != 0 && ci != 0 && state->idct[ci] != nullptr;
      const uint32_t bw = own_routine ? comp.block_out_width : b;
      const uint32_t bh = own_routine ? comp.block_out_height : b;
      const uint8_t* range = (ci == 0 ? state->range_limit : state->chroma_range_limit);
      if (range == nullptr) continue;
      range += kRangeCentre;
      const uint16_t* quant = comp.idct_multipliers;
      for (uint32_t r = 0; r < height; ++r) {
        const int16_t* block = plane + static_cast<size_t>(r) * state->coef_row_pitch;
        uint8_t** block_out = rows + static_cast<size_t>(r) * bh;
        uint32_t col = 0;
        for (uint32_t x = 0; x < comp.width_in_blocks;
             ++x, col += bw, block += kBlockCoefficients) {
          if (own_routine) {
            state->idct[ci](range, quant, block, block_out, col);
          } else if (scale == 0) {
            set.islow(quant, block, block_out, col);
          } else if (scale == 1) {
            set.idct_4x4(quant, block, block_out, col);
          } else if (scale == 2) {
            set.idct_2x2(quant, block, block_out, col);
          } else {
            dc_sample(range, quant, block, block_out, col);
          }
        }
      }
    }
  }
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
