// Derived Huffman tables and AC skip tables.
#include "jpeg/decoder/engine/huffman_tables.h"

#include <cstring>

#include "frame/dec_info.h"
#include "jpeg/decoder/engine/engine_results.h"
#include "frame/stream_window.h"

namespace zv::jpeg {

namespace {

constexpr int kMaxSymbols = 256;
constexpr int kDcMaxSymbol = 15;  // a DC difference has at most 15 bits

// Adds one symbol to a skip entry under construction; false once it ends the
// entry (EOB).
bool add_skip_symbol(int rs, int length, int* bits, int* positions) {
  const int r = rs >> 4;
  const int s = rs & 15;
  if (s != 0) {
    *bits += length + s;
    *positions += r + 1;
    return true;
  }
  *bits += length;
  if (r == 15) {
    *positions += kSkipPositionsZrl;
    return true;
  }
  *positions += kSkipPositionsEob;
  return false;
}

// The code at the top of the `bits`-bit pattern v (bits: 8 and more): its
// length, 0 when no code of up to `bits` bits matches; its symbol in *rs.
int pattern_symbol(const KIVOJ_DerivedTable* table, int v, int bits, int* rs) {
  const int32_t e = table->lookup[v >> (bits - kHuffLookupBits)];
  if ((e >> 8) <= kHuffLookupBits) {
    *rs = e & 0xFF;
    return e >> 8;
  }
  for (int l = kHuffLookupBits + 1; l <= bits; ++l) {
    const int32_t code = v >> (bits - l);
    if (code <= table->maxcode[l]) {
      *rs = huff_values(table)[(code + table->valoffset[l]) & 0xFF];
      return l;
    }
  }
  return 0;
}

// The AC look-up of every table without one of its own.
const int32_t kNoFastAc[kFastAcSize] = {};

}  // namespace

// Each bit pattern decoded as the fast path decodes it.
void build_fast_ac_table(const KIVOJ_DerivedTable* table, int32_t* fast_ac) {
  for (int v = 0; v < kFastAcSize; ++v) {
    int rs = 0;
    const int length = pattern_symbol(table, v, kFastAcBits, &rs);
    int32_t entry = 0;
    const int run = rs >> 4;
    const int size = rs & 15;
    if (length != 0 && rs == 0) {
      entry = kFastAcEob | length;
    } else if (length != 0 && size != 0 && length + size <= kFastAcBits) {
      const int32_t extra = (v >> (kFastAcBits - length - size)) & ((1 << size) - 1);
      const int32_t value = extra < (1 << (size - 1)) ? extra - ((1 << size) - 1) : extra;
      entry = static_cast<int32_t>(static_cast<uint32_t>(value) << 16) | (run << 8) |
              (length + size);
    }
    fast_ac[v] = entry;
  }
}

bool build_derived_table(const KIVOJ_HuffTable* dht, bool is_dc, KIVOJ_DerivedTable* table) {
  std::memset(table, 0, sizeof(*table));
  table->source = dht;
  table->fast_ac = kNoFastAc;
  const uint8_t* counts = dht->bits;
  const uint8_t* values = dht->huffval;

  // Code sizes and canonical codes.
  uint8_t sizes[kMaxSymbols + 1];
  uint32_t codes[kMaxSymbols + 1];
  int total = 0;
  for (int l = 1; l <= kHuffMaxCodeLength; ++l) {
    const int n = counts[l];
    if (total + n > kMaxSymbols) return false;
    for (int i = 0; i < n; ++i) sizes[total++] = static_cast<uint8_t>(l);
  }
  sizes[total] = 0;
  uint32_t code = 0;
  int p = 0;
  for (int l = 1; l <= kHuffMaxCodeLength; ++l) {
    while (p < total && sizes[p] == l) codes[p++] = code++;
    // The next code must still fit in l bits: over-subscribed lengths and
    // the all-ones code are refused.
    if (code >= (1u << l)) return false;
    code <<= 1;
  }

  // Maximum codes and value offsets for the bit-serial search.
  p = 0;
  for (int l = 1; l <= kHuffMaxCodeLength; ++l) {
    if (counts[l] != 0) {
      table->valoffset[l] = p - static_cast<int32_t>(codes[p]);
      p += counts[l];
      table->maxcode[l] = static_cast<int32_t>(codes[p - 1]);
    } else {
      table->maxcode[l] = -1;
    }
  }
  table->maxcode[17] = kHuffMaxCodeSentinel;

  // 8-bit look-up.
  for (int i = 0; i < kHuffLookupSize; ++i) table->lookup[i] = kHuffLookupLong;
  p = 0;
  for (int l = 1; l <= kHuffLookupBits; ++l) {
    for (int i = 0; i < counts[l]; ++i, ++p) {
      const int shift = kHuffLookupBits - l;
      const int first = static_cast<int>(codes[p]) << shift;
      const int32_t entry = (l << 8) | values[p];
      for (int j = 0; j < (1 << shift); ++j) table->lookup[first + j] = entry;
    }
  }

  if (is_dc) {
    for (int i = 0; i < total; ++i) {
      if (values[i] > kDcMaxSymbol) return false;
    }
  }
  return true;
}

void build_skip_table(const KIVOJ_DerivedTable* table, uint16_t* skip) {
  for (int v = 0; v < kSkipTableSize; ++v) {
    int rs = 0;
    const int length = pattern_symbol(table, v, kSkipLookupBits, &rs);
    if (length == 0) {
      skip[v] = 0;
      continue;
    }
    int bits = 0;
    int positions = 0;
    bool open = add_skip_symbol(rs, length, &bits, &positions);
    while (open && bits <= kSkipLookupBits - 1 && positions < 64) {
      const int32_t next = table->lookup[((v << bits) >> (kSkipLookupBits - kHuffLookupBits)) & 0xFF];
      const int n = next >> 8;
      if (n > kHuffLookupBits || bits + n > kSkipLookupBits) break;
      open = add_skip_symbol(next & 0xFF, n, &bits, &positions);
    }
    skip[v] = static_cast<uint16_t>((positions << 8) | bits);
  }
}

}  // namespace zv::jpeg

using namespace zv::jpeg;

namespace {

// Skip tables are built only for sequential decodes that will skip MCUs.
bool skip_table_wanted(const KIVOJ_DecoderInfo* state) {
  const DecInfo* info = state->dec_info;
  const bool skipping = state->scale_code != kScaleFull || state->keep_decoder != 0 ||
                        (info != nullptr && (info->region.flag != 0 ||
                                             (info->options & kDecOptIterativeSetup) != 0));
  return skipping && state->marker_flags != nullptr &&
         state->marker_flags->frame_type == kFrameSequential;
}

const KIVOJ_HuffTable* source_table(const KIVOJ_DecoderInfo* state, int is_dc, int n) {
  return is_dc ? state->dc_huff_tables[n] : state->ac_huff_tables[n];
}

constexpr int kTableSlots = 4;

}  // namespace

int KIVOJ_PrepareDerivedTbl(KIVOJ_DecoderInfo* state, int is_dc, int table_number,
                            KIVOJ_DerivedTable** slot, KIVOJ_HuffState* entropy) {
  if (table_number < 0 || table_number >= kTableSlots) return kMcuFail;
  const KIVOJ_HuffTable* src = source_table(state, is_dc, table_number);
  if (src == nullptr) {
    return state->marker_flags != nullptr && state->marker_flags->frame_type == kFrameProgressive
               ? kMcuOk
               : kMcuFail;
  }
  // The block of a sequential frame's AC table holds its fast-path look-up
  // behind the table (progressive scans may hand this function a slot that
  // KIVOJ_P_PrepareDerivedTbl filled, without that room).
  const bool fast = !is_dc && state->marker_flags != nullptr &&
                    state->marker_flags->frame_type == kFrameSequential;
  KIVOJ_DerivedTable* table = *slot;
  if (table == nullptr) {
    const size_t size = sizeof(KIVOJ_DerivedTable) + (fast ? kFastAcSize * sizeof(int32_t) : 0);
    table = static_cast<KIVOJ_DerivedTable*>(alloc_owned_block(state, size));
    if (table == nullptr) return kMcuFail;
    *slot = table;
  }
  if (!build_derived_table(src, is_dc != 0, table)) return kMcuFail;
  if (fast) {
    int32_t* fast_ac = reinterpret_cast<int32_t*>(table + 1);
    build_fast_ac_table(table, fast_ac);
    table->fast_ac = fast_ac;
  }
  if (!is_dc && entropy->ac_skip[table_number] == nullptr && skip_table_wanted(state)) {
    auto* skip = static_cast<uint16_t*>(KIVO_FakeMalloc(state, kSkipTableSize * sizeof(uint16_t)));
    if (skip == nullptr) return kMcuFail;
    entropy->ac_skip[table_number] = skip;
    build_skip_table(table, skip);
  }
  return kMcuOk;
}

int KIVOJ_P_PrepareDerivedTbl(KIVOJ_DecoderInfo* state, int is_dc, int table_number,
                              KIVOJ_DerivedTable** slot, KIVOJ_HuffState* /*entropy*/) {
  if (table_number < 0 || table_number >= kTableSlots) return kMcuFail;
  const KIVOJ_HuffTable* src = source_table(state, is_dc, table_number);
  if (src == nullptr) return kMcuOk;
  auto* table = static_cast<KIVOJ_DerivedTable*>(alloc_owned_block(state, sizeof(KIVOJ_DerivedTable)));
  if (table == nullptr) return kMcuFail;
  *slot = table;
  return build_derived_table(src, is_dc != 0, table) ? kMcuOk : kMcuFail;
}
