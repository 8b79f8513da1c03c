// Two-thread MCU decoders: the DC scan-record writer and the skipper of the
// scanning decoder, and the 1/8 and skip members of the decoder that looks
// for its position in the records. All run the sequential MCU body of
// huffman_decode.cpp and do no restart processing.
#include "jpeg/decoder/engine/dc_records.h"
#include "jpeg/decoder/engine/engine_results.h"
#include "jpeg/decoder/engine/entropy_state.h"

using namespace zv::jpeg;

namespace {

constexpr uint32_t kFastBytesPerBlock = 128;  // window bytes per block for the fast path

uint32_t mcu_blocks(const KIVOJ_DecoderInfo* state) {
  return state->blocks_in_mcu < kMaxBlocksInMcu ? state->blocks_in_mcu : kMaxBlocksInMcu;
}

// Block pointers for the members that store nothing.
int16_t* const kNoBlocks[kMaxBlocksInMcu] = {};

}  // namespace

int KIVOJ_DecodeMcuDualDecodeDC(KIVOJ_DecoderInfo* state) {
  KIVOJ_DcScanRecord* list = dc_current_list(state);
  if (list == nullptr || state->dc_replay.count >= state->dc_replay.list_size) return kMcuFail;
  KIVOJ_HuffState* e = state->entropy;
  const uint32_t blocks = mcu_blocks(state);
  // An MCU met with the data already ended decodes nothing: zero differences.
  const bool passed = e->insufficient_data != 0;
  const int32_t available = state->stream_window->available;
  const bool fast = state->unread_marker == 0 && available > 0 &&
                    static_cast<uint32_t>(available) >= kFastBytesPerBlock * blocks;
  int32_t preds[kMaxComponents];
  for (int i = 0; i < kMaxComponents; ++i) preds[i] = e->last_dc_val[i];
  int16_t coefs[kMaxBlocksInMcu][kBlockCoefficients];
  int16_t* block_ptrs[kMaxBlocksInMcu];
  for (uint32_t b = 0; b < kMaxBlocksInMcu; ++b) block_ptrs[b] = coefs[b];
  if (decode_mcu_blocks(state, block_ptrs, false, StoreRule::kDcOnly) == kMcuFail) return kMcuFail;

  KIVOJ_DcScanRecord* rec = &list[state->dc_replay.count];
  for (uint32_t b = 0; b < blocks; ++b) {
    int16_t diff = 0;
    if (!passed) {
      // Coefficient 0 holds the low half of the predictor after the block;
      // a difference always fits 16 bits.
      int32_t* pred = &preds[state->mcu_membership[b] & 3];
      diff =
          static_cast<int16_t>(static_cast<uint16_t>(coefs[b][0]) - static_cast<uint16_t>(*pred));
      *pred = coefs[b][0];
    }
    rec->dc_diff[b] = diff;
  }
  rec->source_position = static_cast<uint32_t>(state->input_source->position);
  rec->unread_marker = state->unread_marker;
  rec->bit_buffer = e->bit_buffer;
  rec->eob_run = 0;
  const int32_t left = state->stream_window->available;
  rec->bytes_available = static_cast<uint16_t>(left > 0 ? left : 0);
  rec->restarts_to_go = static_cast<int16_t>(e->restarts_to_go);
  rec->next_restart_number = state->marker_flags->next_restart_number;
  rec->bits_left = e->bits_left;
  rec->flags =
      static_cast<uint8_t>((e->insufficient_data ? kEntropyRecordInsufficient : 0) |
                           kEntropyRecordValid | (fast || passed ? kEntropyRecordNoRestart : 0));
  state->dc_replay.count += 1;
  return state->dc_replay.count < state->dc_replay.list_size ? kMcuOk : kMcuFail;
}

int KIVOJ_SkipMcuDual(KIVOJ_DecoderInfo* state, int16_t** /*mcu_blocks*/) {
  return decode_mcu_blocks(state, const_cast<int16_t**>(kNoBlocks), false,
                           StoreRule::kPredictorsOnly);
}

int KIVOJ_DecodeMcu_8to1_dual(KIVOJ_DecoderInfo* state, int16_t** mcu_blocks) {
  if (state->region_map.records != nullptr && state->region_level == kRegionPlain &&
      !capture_record(state)) {
    return kMcuFail;
  }
  dc_record_match(state);
  return decode_mcu_blocks(state, mcu_blocks, false, StoreRule::kDcOnly);
}

int KIVOJ_DecodeMcu_skip_dual(KIVOJ_DecoderInfo* state, int16_t** mcu_blocks) {
  dc_record_match(state);
  return KIVOJ_SkipMcuDual(state, mcu_blocks);
}
