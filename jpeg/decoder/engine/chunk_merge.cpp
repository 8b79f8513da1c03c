// Chunk tables of the multi-core 1/8 decode: the chunk scan's entries and the
// main decoder's sync test and merge (chunk_merge.h).
#include "jpeg/decoder/engine/chunk_merge.h"

#include "frame/stream_window.h"
#include "jpeg/decoder/engine/dc_records.h"
#include "jpeg/decoder/engine/engine_results.h"
#include "jpeg/decoder/engine/entropy_state.h"
#include "platform/compiler.h"

namespace zv::jpeg {

namespace {

inline int32_t add_wrapping(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

// The range the 1/8 decoder accepts for a DC coefficient, judged on its low
// 16 bits as that decoder does.
inline bool dc_out_of_range(int32_t v) {
  return ((static_cast<uint32_t>(v) + 2047u) & 0xFFFFu) > 4094u;
}

inline uint32_t component_of(const KIVOJ_DecoderInfo* state, uint32_t block) {
  return state->mcu_membership[block] & 3u;
}

// Puts the entropy decoder at the position of `key`: the window at its byte,
// the bits of the byte before it still to read.
bool move_to_key(KIVOJ_DecoderInfo* state, uint64_t key) {
  const uint64_t bit = key_bit_offset(key);
  const int64_t byte = static_cast<int64_t>((bit + 7) >> 3);
  const int32_t bits = static_cast<int32_t>(static_cast<uint64_t>(byte) * 8 - bit);
  // Keys count the window's bytes; the input source has its own origin.
  if (state->input_source == nullptr) return false;
  const int64_t pos = byte - chunk_window_origin(state);
  if (pos < 0 || pos > INT32_MAX ||
      !reposition_window(state, static_cast<uint32_t>(pos), 0, nullptr)) {
    return false;
  }
  KIVOJ_HuffState* e = state->entropy;
  e->bit_buffer = static_cast<uint32_t>(key & 0xFFu) & ((1u << bits) - 1u);
  e->bits_left = bits;
  e->insufficient_data = 0;
  state->unread_marker = 0;
  return true;
}

// Leaves the chunk's table at `key` (the start of the MCU the caller now
// decodes itself).
void leave_at(KIVOJ_DecoderInfo* state, KIVOJ_ChunkMerge* m, uint64_t key) {
  m->mode = kChunkMergeLeft;
  if (!move_to_key(state, key)) {
    // The key is one of this input's positions; a window that cannot be read
    // back gives the zero bits of a broken input.
    state->entropy->insufficient_data = 1;
    state->entropy->bits_left = 0;
  }
}

}  // namespace

int64_t chunk_window_origin(const KIVOJ_DecoderInfo* state) {
  return int64_t{state->stream_window->consumed} - state->input_source->position;
}

uint64_t chunk_position_key(const KIVOJ_DecoderInfo* state) {
  const KIVOJ_HuffState* e = state->entropy;
  const KIVOJ_StreamWindow* w = state->stream_window;
  if (e == nullptr || w == nullptr || state->unread_marker != 0 || e->insufficient_data != 0 ||
      e->bits_left < 0 || e->bits_left > 32 || w->available < 0) {
    return 0;
  }
  // Whole bytes still in the register go back to the input (a 0xFF there
  // came from a stuffed pair).
  int64_t next = int64_t{w->consumed} - w->available;
  uint32_t buf = e->bit_buffer;
  int32_t bits = e->bits_left;
  while (bits >= 8) {
    next -= (buf & 0xFFu) == 0xFFu ? 2 : 1;
    buf = bits > 8 ? buf >> 8 : 0;
    bits -= 8;
  }
  if (next <= 0) return 0;
  const uint64_t bit = static_cast<uint64_t>(next) * 8 - static_cast<uint64_t>(bits);
  const uint32_t partial = bits > 0 ? buf & ((1u << bits) - 1u) : 0u;
  return (bit << 8) | partial;
}

bool chunk_scan_mcu(KIVOJ_DecoderInfo* state, KIVOJ_ChunkTable* table, int16_t** blocks) {
  if (table->count >= table->capacity || table->blocks != state->blocks_in_mcu) return false;
  const uint64_t key = chunk_position_key(state);
  if (key == 0) return false;
  if (decode_mcu_blocks(state, blocks, false, StoreRule::kDcOnly) != kMcuOk) return false;
  const uint32_t n = table->count;
  table->keys[n] = key;
  int16_t* dc = table->dc + size_t{n} * table->blocks;
  for (uint32_t b = 0; b < table->blocks; ++b) dc[b] = blocks[b][0];
  table->count = n + 1;
  return true;
}

bool chunk_merge_mcu(KIVOJ_DecoderInfo* state, int16_t** blocks, int* result) {
  KIVOJ_ChunkMerge* m = state->chunk_merge;
  if (m->owner != state || m->mode != kChunkMergeOn || m->table == nullptr) return false;
  const KIVOJ_ChunkTable* t = m->table;
  const uint32_t nb = state->blocks_in_mcu;
  if (t->blocks != nb || nb > kMaxBlocksInMcu || state->restart_interval != 0) {
    m->mode = kChunkMergeLeft;
    return false;
  }
  int32_t* preds = state->entropy->last_dc_val;
  if (!m->synced) {
    const uint64_t key = chunk_position_key(state);
    if (key == 0) return false;
    const uint64_t here = key_bit_offset(key);
    uint32_t i = m->cursor;
    while (i < t->count && key_bit_offset(t->keys[i]) < here) ++i;
    m->cursor = i;
    if (i + 1 >= t->count) {
      m->mode = kChunkMergeLeft;  // nothing left worth taking
      return false;
    }
    if (t->keys[i] != key) return false;
    // In sync: the chunk's predictors before entry i are the last DC values
    // of each component in the entry before (0 at the chunk's start).
    int32_t chunk_pred[kMaxComponents] = {0, 0, 0, 0};
    if (i > 0) {
      const int16_t* prev = t->dc + size_t{i - 1} * nb;
      for (uint32_t b = 0; b < nb; ++b) chunk_pred[component_of(state, b)] = prev[b];
    }
    for (int c = 0; c < kMaxComponents; ++c) {
      m->offset[c] = add_wrapping(preds[c], -chunk_pred[c]);
    }
    m->synced = 1;
  }
  const uint32_t i = m->cursor;
  if (i + 1 >= t->count) {
    // The last entry: decoding goes on from its position.
    leave_at(state, m, t->keys[i]);
    return false;
  }
  const int16_t* dc = t->dc + size_t{i} * nb;
  int32_t values[kMaxBlocksInMcu];
  for (uint32_t b = 0; b < nb; ++b) {
    values[b] = add_wrapping(dc[b], m->offset[component_of(state, b)]);
    if (ZV_UNLIKELY(dc_out_of_range(values[b]))) {
      // The decoder refuses this MCU: it decodes it itself, as it would have.
      leave_at(state, m, t->keys[i]);
      return false;
    }
  }
  for (uint32_t b = 0; b < nb; ++b) {
    const int16_t v = static_cast<int16_t>(values[b]);
    blocks[b][0] = v;
    preds[component_of(state, b)] = v;
  }
  state->entropy->restarts_to_go -= 1;
  m->cursor = i + 1;
  m->merged += 1;
  if (m->exact_rows != 0 && state->current_mcu_col + 1 >= state->mcus_per_row &&
      !move_to_key(state, t->keys[i + 1])) {
    leave_at(state, m, t->keys[i + 1]);
  }
  *result = kMcuOk;
  return true;
}

void chunk_merge_before_decode(KIVOJ_DecoderInfo* state) {
  KIVOJ_ChunkMerge* m = state->chunk_merge;
  if (m->owner != state || m->mode != kChunkMergeOn || m->synced == 0) return;
  const KIVOJ_ChunkTable* t = m->table;
  const uint32_t i = m->cursor;
  if (i + 1 >= t->count) {
    leave_at(state, m, t->keys[i]);
    return;
  }
  if (!move_to_key(state, t->keys[i])) {
    leave_at(state, m, t->keys[i]);
    return;
  }
  m->decoding = 1;
}

void chunk_merge_after_decode(KIVOJ_DecoderInfo* state, int result) {
  KIVOJ_ChunkMerge* m = state->chunk_merge;
  if (m->owner != state || m->decoding == 0) return;
  m->decoding = 0;
  const uint32_t i = m->cursor;
  if (result != kMcuOk || chunk_position_key(state) != m->table->keys[i + 1]) {
    m->mode = kChunkMergeLeft;  // the decoder stands where its own decode left it
    return;
  }
  m->cursor = i + 1;
}

}  // namespace zv::jpeg
