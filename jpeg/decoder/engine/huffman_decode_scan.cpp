// The band-honouring full decoder (KIVOJ_DecodeMcu_1to1_dual): it processes
// restart markers and has no band test.
#include <cstring>

#include "jpeg/decoder/engine/bit_reader.h"
#include "jpeg/decoder/engine/decoder_state.h"
#include "jpeg/decoder/engine/engine_results.h"
#include "jpeg/decoder/engine/entropy_state.h"

using namespace zv::jpeg;

namespace {

constexpr uint32_t kLastPosition = kBlockCoefficients - 1;

// Restart processing at an interval boundary; false when the input ran out.
bool restart_step(KIVOJ_DecoderInfo* state, bool* corrupt) {
  *corrupt = false;
  if (state->restart_interval == 0 || state->entropy->restarts_to_go != 0) return true;
  return process_restart(state, corrupt) != kMcuFail;
}

// Outcome of one block on the careful path.
enum class Band { kOk, kBadCode, kReadError };

// One block: the DC difference into the predictor and coefficient 0 as the
// predictor shifted by `al`; the AC symbols of positions ss + 1 .. se.
Band decode_band_block(BitReader& r, const KIVOJ_HuffState* e, int b, uint32_t ss, uint32_t se,
                       uint32_t al, int32_t* pred, int16_t* block) {
  const KIVOJ_DerivedTable* dct = e->block_dc[b];
  const KIVOJ_DerivedTable* act = e->block_ac[b];
  if (dct == nullptr || act == nullptr) return Band::kBadCode;
  const int s = read_symbol<false>(r, dct);
  if (r.read_error) return Band::kReadError;
  if (s < 0) return Band::kBadCode;
  if (s != 0) {
    const int32_t diff = huff_extend(read_extra<false>(r, s), s);
    *pred = static_cast<int32_t>(static_cast<uint32_t>(*pred) + static_cast<uint32_t>(diff));
  }
  block[0] = static_cast<int16_t>(static_cast<uint32_t>(*pred) << al);
  for (uint32_t k = ss + 1; k <= se;) {
    const int rs = read_symbol<false>(r, act);
    if (r.read_error) return Band::kReadError;
    if (rs < 0) return Band::kBadCode;
    const uint32_t run = static_cast<uint32_t>(rs) >> 4;
    const int size = rs & 15;
    if (size != 0) {
      k += run;  // at most 78: the order table clamps to 63
      block[KIVOJ_NATURAL_ORDER[k]] = static_cast<int16_t>(huff_extend(read_extra<false>(r, size), size));
      k += 1;
    } else {
      if (run != 15) break;  // end of block
      k += 16;
    }
    if (r.read_error) return Band::kReadError;
  }
  return r.read_error ? Band::kReadError : Band::kOk;
}

// The spectral-selection body of KIVOJ_DecodeMcu_1to1_dual, careful path.
int decode_band_mcu(KIVOJ_DecoderInfo* state, int16_t** blocks, bool corrupt_restart) {
  KIVOJ_HuffState* e = state->entropy;
  const uint32_t count = state->blocks_in_mcu < kMaxBlocksInMcu ? state->blocks_in_mcu
                                                                : kMaxBlocksInMcu;
  const uint32_t run = state->eob_run;
  uint32_t first = 0;
  if (run != 0) {
    state->eob_run = (run > count ? run : count) - count;
    if (run >= count) {
      e->restarts_to_go -= 1;
      return corrupt_restart ? kMcuFail : kMcuOk;
    }
    first = run;
  }
  if (e->insufficient_data) {
    e->restarts_to_go -= 1;
    return corrupt_restart ? kMcuFail : kMcuOk;
  }
  const uint32_t ss = state->spectral_start;
  const uint32_t se = state->spectral_end < kLastPosition ? state->spectral_end : kLastPosition;
  const uint32_t al = state->approx_low & 15;
  McuReader m;
  mcu_reader_load(state, &m);
  int32_t preds[kMaxComponents];
  std::memcpy(preds, e->last_dc_val, sizeof(preds));
  bool data_error = corrupt_restart;
  for (uint32_t b = first; b < count; ++b) {
    const Band got = decode_band_block(m.r, e, static_cast<int>(b), ss, se, al,
                                       &preds[state->mcu_membership[b] & 3], blocks[b]);
    // Input that cannot be read leaves the decoder where the MCU began.
    if (got == Band::kReadError) return kMcuFail;
    if (got == Band::kBadCode) {
      e->insufficient_data = 1;
      data_error = true;
      break;
    }
  }
  return mcu_write_back(state, m.r, preds, data_error);
}

}  // namespace

int KIVOJ_DecodeMcu_1to1_dual(KIVOJ_DecoderInfo* state, int16_t** mcu_blocks) {
  bool corrupt = false;
  if (!restart_step(state, &corrupt)) return kMcuFail;
  if (state->region_map.records != nullptr && state->region_level == kRegionPlain &&
      !capture_record(state)) {
    return kMcuFail;
  }
  const bool sequential = state->spectral_start == 0 && state->spectral_end >= kLastPosition &&
                          state->approx_low == 0 && state->eob_run == 0;
  if (sequential) return decode_mcu_blocks(state, mcu_blocks, corrupt, StoreRule::kAll);
  return decode_band_mcu(state, mcu_blocks, corrupt);
}
