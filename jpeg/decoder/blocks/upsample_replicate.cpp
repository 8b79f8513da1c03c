// Replicating upsample methods: each brings one component's row group to
// the resolution of the largest sampling factors by repeating samples. A row
// length of 0 leaves the output untouched; no sample past the replicated
// length is written.
#include <cstring>

#include "jpeg/decoder/blocks/upsample.h"
#include "jpeg/decoder/engine/decoder_state.h"

using namespace zv::jpeg;

namespace {

// The component's colour rows, or null when the call has nothing to do.
uint8_t** output_rows(const KIVOJ_DecoderInfo* state, const KIVOJ_ComponentInfo* comp,
                      uint8_t** input, uint8_t*** slot) {
  if (state == nullptr || comp == nullptr || input == nullptr || slot == nullptr) return nullptr;
  if (comp->scaled_width == 0) return nullptr;
  return *slot;
}

// Doubles each input row into `rows_per_input` output rows.
void double_rows(const KIVOJ_DecoderInfo* state, const KIVOJ_ComponentInfo* comp,
                 uint8_t** input, uint8_t** out, uint32_t rows_per_input) {
  const uint32_t n = comp->scaled_width;
  const uint32_t rows = state->max_v_samp_factor;
  const ReplicateRowFn doubler = state->upsample != nullptr && state->upsample->replicate != nullptr
                                     ? state->upsample->replicate
                                     : select_upsample_replicate();
  for (uint32_t j = 0; j * rows_per_input < rows; ++j) {
    uint8_t* first = out[j * rows_per_input];
    doubler(input[j], first, n);
    for (uint32_t k = 1; k < rows_per_input && j * rows_per_input + k < rows; ++k) {
      std::memcpy(out[j * rows_per_input + k], first, 2 * static_cast<size_t>(n));
    }
  }
}

}  // namespace

void KIVOJ_DoFullsizeUpsample(KIVOJ_DecoderInfo*, KIVOJ_ComponentInfo*, uint8_t** input_rows,
                              uint8_t*** color_slot) {
  if (color_slot != nullptr) *color_slot = input_rows;
}

void KIVOJ_DoH2V1Upsample(KIVOJ_DecoderInfo* state, KIVOJ_ComponentInfo* comp,
                          uint8_t** input_rows, uint8_t*** color_slot) {
  uint8_t** out = output_rows(state, comp, input_rows, color_slot);
  if (out != nullptr) double_rows(state, comp, input_rows, out, 1);
}

void KIVOJ_DoH2V2Upsample(KIVOJ_DecoderInfo* state, KIVOJ_ComponentInfo* comp,
                          uint8_t** input_rows, uint8_t*** color_slot) {
  uint8_t** out = output_rows(state, comp, input_rows, color_slot);
  if (out != nullptr) double_rows(state, comp, input_rows, out, 2);
}

// The 2x2 method installed from scale code 3 up; the same replication.
void __KIVOJ_DoH2V2Upsample(KIVOJ_DecoderInfo* state, KIVOJ_ComponentInfo* comp,
                            uint8_t** input_rows, uint8_t*** color_slot) {
  KIVOJ_DoH2V2Upsample(state, comp, input_rows, color_slot);
}

void KIVOJ_DoIntegralUpsample(KIVOJ_DecoderInfo* state, KIVOJ_ComponentInfo* comp,
                              uint8_t** input_rows, uint8_t*** color_slot) {
  uint8_t** out = output_rows(state, comp, input_rows, color_slot);
  if (out == nullptr || state->upsample == nullptr ||
      comp->component_index >= static_cast<uint8_t>(kMaxComponents)) {
    return;
  }
  const uint32_t h = state->upsample->h_expand[comp->component_index];
  const uint32_t v = state->upsample->v_expand[comp->component_index];
  if (h == 0 || v == 0) return;
  const uint32_t n = comp->scaled_width;
  const uint32_t rows = state->max_v_samp_factor;
  const size_t row_bytes = static_cast<size_t>(n) * h;
  for (uint32_t j = 0; j * v < rows; ++j) {
    const uint8_t* in = input_rows[j];
    uint8_t* first = out[j * v];
    for (uint32_t i = 0; i < n; ++i) std::memset(first + static_cast<size_t>(i) * h, in[i], h);
    for (uint32_t k = 1; k < v && j * v + k < rows; ++k) {
      std::memcpy(out[j * v + k], first, row_bytes);
    }
  }
}
