// Scaled MCU decoders for 1/2, 1/4 and 1/8: the sequential MCU body of
// huffman_decode.cpp under a store rule, after the restart and record steps.
#include "jpeg/decoder/engine/chunk_merge.h"
#include "jpeg/decoder/engine/decoder_state.h"
#include "jpeg/decoder/engine/engine_results.h"
#include "jpeg/decoder/engine/entropy_state.h"
#include "platform/compiler.h"

using namespace zv::jpeg;

namespace {

// Restart processing, the entropy record, then the blocks. There is no band
// test: band clones do not decode at these scales through this path.
int decode_scaled(KIVOJ_DecoderInfo* state, int16_t** blocks, StoreRule rule) {
  bool corrupt = false;
  if (state->restart_interval != 0 && state->entropy->restarts_to_go == 0 &&
      !process_restart(state, &corrupt)) {
    return kMcuFail;
  }
  if (state->region_map.records != nullptr && state->region_level == kRegionPlain &&
      !capture_record(state)) {
    return kMcuFail;
  }
  return decode_mcu_blocks(state, blocks, corrupt, rule);
}

}  // namespace

int KIVOJ_DecodeMcu_2to1(KIVOJ_DecoderInfo* state, int16_t** mcu_blocks) {
  return decode_scaled(state, mcu_blocks, StoreRule::kRunHalf);
}

int KIVOJ_DecodeMcu_4to1(KIVOJ_DecoderInfo* state, int16_t** mcu_blocks) {
  return decode_scaled(state, mcu_blocks, StoreRule::kRunQuarter);
}

int KIVOJ_DecodeMcu_8to1(KIVOJ_DecoderInfo* state, int16_t** mcu_blocks) {
  if (ZV_UNLIKELY(state->chunk_merge != nullptr)) {
    int result;
    if (chunk_merge_mcu(state, mcu_blocks, &result)) return result;
  }
  return decode_scaled(state, mcu_blocks, StoreRule::kDcOnlyChecked);
}
