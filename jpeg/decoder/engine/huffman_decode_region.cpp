// Entropy record tables of a region map, the scan-mode MCU decoder that
// fills them and the region MCU decoders that resume from them.
//
// A record describes the decoder just before MCU column k x N of one MCU
// row. The region MCU decoders reload it whenever the current column is a
// multiple of N, so a region row can start there without the MCUs to its
// left; between reloads they decode exactly as their twins do.
#include <cstring>

#include "frame/io_source.h"
#include "frame/os_wrappers.h"
#include "jpeg/decoder/engine/bit_reader.h"
#include "jpeg/decoder/engine/dc_records.h"
#include "jpeg/decoder/engine/decoder_state.h"
#include "jpeg/decoder/engine/engine_results.h"
#include "jpeg/decoder/engine/entropy_state.h"
#include "zorvi/zorvikivo_region.h"

using namespace zv::jpeg;

namespace {

// A stored bits-left count above what the bit buffer holds stands for a
// negative count in its low 8 bits.
constexpr int32_t kNegativeBitsBias = 256;
constexpr uint32_t kLowByte = 0xFF;

int32_t restored_bits(int32_t stored) {
  return stored > kStoredBitsMax ? static_cast<int32_t>(static_cast<uint32_t>(stored) & kLowByte) -
                                       kNegativeBitsBias
                                 : stored;
}

uint32_t first_component_v(const KIVOJ_DecoderInfo* state) {
  const KIVOJ_ComponentInfo* c = state->cur_comp_info[0];
  return c != nullptr && c->v_samp_factor != 0 ? c->v_samp_factor : 1;
}

// The record of the current MCU in the sequential table; null when the
// position lies outside the table or its row is missing. The caller has
// checked that the column is a multiple of N.
KIVOJ_EntropyState* sequential_record(const KIVOJ_DecoderInfo* state) {
  const KIVOJ_RegionMapTables& map = state->region_map;
  if (map.records == nullptr || map.interval == 0) return nullptr;
  const uint64_t row = state->current_mcu_row_offset +
                       uint64_t{state->midpoint_row_counter} * first_component_v(state);
  const uint32_t col = state->current_mcu_col / map.interval;
  if (row >= map.rows || col >= map.cols) return nullptr;
  KIVOJ_EntropyState* records = map.records[row];
  return records != nullptr ? &records[col] : nullptr;
}

bool starts_interval(const KIVOJ_DecoderInfo* state) {
  const uint32_t n = state->region_map.interval;
  return n != 0 && state->current_mcu_col % n == 0;
}

// Whether the decoder already stands at the bit position `rec` describes,
// with the record's window loaded (truncating division, as the stored
// counts may be negative).
bool at_record_position(const KIVOJ_DecoderInfo* state, const KIVOJ_EntropyState* rec,
                        int32_t rec_bits) {
  const uint32_t loaded = state->dc_replay.loaded_window_pos;
  if (loaded != rec->source_position) return false;
  const int32_t b = state->entropy->bits_left;
  if (rec_bits % 8 != b % 8) return false;
  const int64_t p = state->input_source->position;
  const int64_t a = state->stream_window->available;
  return p + rec_bits / 8 + rec->bytes_available == b / 8 + int64_t{loaded} + a;
}

enum class Reload {
  kNone,          // the column starts no interval: decode on
  kRestored,      // the decoder continues from the record
  kSamePosition,  // only the predictors and restart counts came from the record
  kFailed,        // no usable record, or its bytes cannot be had
};

// Reload step of the region MCU decoders. Nothing is restored unless the
// record is valid and its window can be positioned.
Reload reload(KIVOJ_DecoderInfo* state, bool same_position_test) {
  if (!starts_interval(state)) return Reload::kNone;
  const KIVOJ_EntropyState* rec = sequential_record(state);
  if (rec == nullptr || (rec->flags & kEntropyRecordValid) == 0) return Reload::kFailed;
  const int32_t bits = restored_bits(rec->bits_left);
  // The bit reader keeps a count of 0 to 32 bits.
  if (bits < 0 || bits > kStoredBitsMax) return Reload::kFailed;
  KIVOJ_HuffState* e = state->entropy;
  const bool same = same_position_test && at_record_position(state, rec, bits);
  if (!same) {
    if (!reposition_window(state, rec->source_position, rec->bytes_available,
                           &state->dc_replay.loaded_window_pos)) {
      return Reload::kFailed;
    }
    e->insufficient_data = rec->flags & kEntropyRecordInsufficient;
    e->bits_left = bits;
    e->bit_buffer = rec->bit_buffer;
  }
  for (int i = 0; i < kMaxComponents; ++i) e->last_dc_val[i] = rec->dc_pred[i];
  e->restarts_to_go = static_cast<uint32_t>(int32_t{rec->restarts_to_go});
  state->unread_marker = rec->unread_marker;
  state->marker_flags->next_restart_number = static_cast<uint8_t>(rec->next_restart_number & kLowByte);
  return same ? Reload::kSamePosition : Reload::kRestored;
}

// A region MCU: the reload step, restart processing where no full reload
// took place (records are taken after the restart step, so a restored count
// never asks for one), then the twin's body under `rule`.
int region_mcu(KIVOJ_DecoderInfo* state, int16_t** blocks, StoreRule rule, bool same_position_test) {
  bool corrupt = false;
  const Reload r = reload(state, same_position_test);
  if (r == Reload::kFailed) return kMcuFail;
  if (r != Reload::kRestored && state->restart_interval != 0 &&
      state->entropy->restarts_to_go == 0 && !process_restart(state, &corrupt)) {
    return kMcuFail;
  }
  return decode_mcu_blocks(state, blocks, corrupt, rule);
}

KIVOJ_EntropyState** new_table(uint32_t rows, uint32_t cols) {
  if (rows == 0 || cols == 0) return nullptr;
  const size_t pointer_bytes = sizeof(KIVOJ_EntropyState*) * size_t{rows};
  auto** table = static_cast<KIVOJ_EntropyState**>(ZORVIKIVO_OsMalloc(pointer_bytes));
  if (table == nullptr) return nullptr;
  std::memset(table, 0, pointer_bytes);
  const size_t row_bytes = sizeof(KIVOJ_EntropyState) * size_t{cols};
  for (uint32_t r = 0; r < rows; ++r) {
    table[r] = static_cast<KIVOJ_EntropyState*>(ZORVIKIVO_OsMalloc(row_bytes));
    if (table[r] == nullptr) {
      for (uint32_t i = 0; i < r; ++i) ZORVIKIVO_OsFree(table[i]);
      ZORVIKIVO_OsFree(table);
      return nullptr;
    }
    std::memset(table[r], 0, row_bytes);
  }
  return table;
}

void free_table(KIVOJ_EntropyState**& table, uint32_t& rows) {
  if (table != nullptr) {
    for (uint32_t r = 0; r < rows; ++r) {
      ZORVIKIVO_OsFree(table[r]);
      table[r] = nullptr;
    }
    ZORVIKIVO_OsFree(table);
  }
  table = nullptr;
  rows = 0;
}

}  // namespace

namespace zv::jpeg {

// Largest table a map makes: rows of 16-bit images at the smallest MCU
// height, and the entries of the widest row at N = 1.
constexpr uint64_t kMaxTableRows = 0x10000;
constexpr uint64_t kMaxTableCols = 0x10000;

KIVOJ_EntropyState** create_entropy_table(KIVOJ_DecoderInfo* state, uint32_t rows, uint32_t cols) {
  if (state == nullptr || rows > kMaxTableRows || cols > kMaxTableCols) return nullptr;
  KIVOJ_EntropyState** table = new_table(rows, cols);
  if (table == nullptr) return nullptr;
  const uint32_t slot = state->region_map.scan;
  if (slot < static_cast<uint32_t>(kMaxScans)) {
    state->region_map.row_counts[slot] = rows;
    state->region_map.col_counts[slot] = cols;
  }
  state->region_map.rows = rows;
  state->region_map.cols = cols;
  return table;
}

}  // namespace zv::jpeg

KIVOJ_EntropyState** _createEntropyState(KIVOJ_DecoderInfo* state) {
  if (state == nullptr || state->region_map.interval == 0) return nullptr;
  const uint32_t n = state->region_map.interval;
  const uint64_t cols = (uint64_t{state->mcus_per_row} + n) / n;
  const uint64_t rows = uint64_t{state->mcu_rows_in_scan} * first_component_v(state);
  if (rows > kMaxTableRows || cols > kMaxTableCols) return nullptr;
  return create_entropy_table(state, static_cast<uint32_t>(rows), static_cast<uint32_t>(cols));
}

void _deleteEntropyState(KIVOJ_DecoderInfo* state) {
  if (state == nullptr) return;
  KIVOJ_RegionMapTables& map = state->region_map;
  // Both may name the one table of the first slot.
  if (map.scan_records[0] == map.records) map.scan_records[0] = nullptr;
  free_table(map.records, map.row_counts[0]);
}

void _deleteEntropyStateForProg(KIVOJ_DecoderInfo* state) {
  if (state == nullptr) return;
  KIVOJ_RegionMapTables& map = state->region_map;
  for (int s = 0; s < kMaxScans; ++s) {
    if (map.scan_records[s] == map.records) {
      map.scan_records[s] = nullptr;
      continue;
    }
    free_table(map.scan_records[s], map.row_counts[s]);
  }
}

int KIVOJ_DecodeMcuScan(KIVOJ_DecoderInfo* state, int16_t** mcu_blocks, int32_t keep_invalid) {
  bool corrupt = false;
  if (state->restart_interval != 0 && state->entropy->restarts_to_go == 0 &&
      !process_restart(state, &corrupt)) {
    return kMcuFail;
  }
  KIVOJ_EntropyState* rec = nullptr;
  if (starts_interval(state)) {
    rec = sequential_record(state);
    if (rec == nullptr) return kMcuFail;
    fill_entropy_record(state, rec);
    if (state->restart_interval == 0) rec->flags |= kEntropyRecordNoRestart;
  }
  const int r = decode_mcu_blocks(state, mcu_blocks, corrupt, StoreRule::kPredictorsOnly);
  // Valid only once the MCU it describes was passed completely.
  if (r == kMcuOk && keep_invalid == 0 && rec != nullptr) rec->flags |= kEntropyRecordValid;
  return r;
}

int KIVOJ_DecodeMcuRegion(KIVOJ_DecoderInfo* state, int16_t** mcu_blocks) {
  return region_mcu(state, mcu_blocks, StoreRule::kAll, false);
}

int KIVOJ_DecodeMcu_2to1Region(KIVOJ_DecoderInfo* state, int16_t** mcu_blocks) {
  return region_mcu(state, mcu_blocks, StoreRule::kRunHalf, true);
}

int KIVOJ_DecodeMcu_4to1Region(KIVOJ_DecoderInfo* state, int16_t** mcu_blocks) {
  return region_mcu(state, mcu_blocks, StoreRule::kRunQuarter, false);
}

int KIVOJ_DecodeMcu_8to1Region(KIVOJ_DecoderInfo* state, int16_t** mcu_blocks) {
  return region_mcu(state, mcu_blocks, StoreRule::kDcOnly, false);
}

int zv::jpeg::skip_mcu_region(KIVOJ_DecoderInfo* state, int16_t** mcu_blocks) {
  return region_mcu(state, mcu_blocks, StoreRule::kPredictorsOnly, false);
}
