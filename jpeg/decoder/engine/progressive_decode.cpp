// Progressive MCU decoders: DC and AC first scans, DC and AC refinement scans,
// end-of-band runs, restarts per scan and the region and scan-mode flavours.
#include "jpeg/decoder/engine/progressive_decode.h"

#include <cstring>

#include "frame/io_source.h"
#include "jpeg/decoder/engine/decoder_state.h"
#include "jpeg/decoder/engine/engine_results.h"
#include "jpeg/decoder/engine/entropy_state.h"
#include "frame/stream_window.h"

using namespace zv::jpeg;

namespace {

constexpr int kLastZigzag = 63;
constexpr int kGoOn = -1;  // entry and restart steps: continue with the MCU
constexpr int kZrl = 15;   // run of a ZRL symbol (s = 0)

enum class Flavour { kPlain, kRegion, kScan };

// Coefficients a call changed, with their old values, so that an MCU the data
// ends in can be put back.
struct UndoList {
  static constexpr int kCapacity = kMaxBlocksInMcu * kBlockCoefficients;
  int16_t* coef[kCapacity];
  int16_t old[kCapacity];
  int count = 0;

  void note(int16_t* c) {
    if (count < kCapacity) {
      coef[count] = c;
      old[count] = *c;
      ++count;
    }
  }
  void undo() {
    while (count > 0) {
      --count;
      *coef[count] = old[count];
    }
  }
};

// Last zig-zag position of the band (the scan set-up refuses Se > 63).
int band_end(const KIVOJ_DecoderInfo* state) {
  return state->spectral_end > kLastZigzag ? kLastZigzag : static_cast<int>(state->spectral_end);
}

int16_t shifted(int32_t value, uint32_t al) {
  return static_cast<int16_t>(static_cast<uint32_t>(value) << (al & 15));
}

// A symbol: codes of up to 8 bits straight from the look-up table when the
// buffer holds 8 bits, everything else through the careful reader (which
// begins with the same look-up).
ZV_ALWAYS_INLINE int symbol(BitReader& r, const KIVOJ_DerivedTable* t) {
  if (ZV_LIKELY(r.bits >= kHuffLookupBits)) {
    const int32_t e = t->lookup[bit_reader_peek(r, kHuffLookupBits)];
    if (ZV_LIKELY((e >> 8) <= kHuffLookupBits)) {
      r.bits -= e >> 8;
      return e & 0xFF;
    }
  }
  return careful_symbol(r, t);
}

ZV_ALWAYS_INLINE uint32_t take_bit(BitReader& r) {
  if (r.bits < 1) KIVOJ_ReadBits(&r, 1);
  return bit_reader_take(r, 1);
}

// ---- entropy records -----------------------------------------------------

// Finds the current scan's record for the current MCU: false when the scan
// has no table or the position lies outside it; *rec stays null when the
// column does not start an interval.
bool find_record(KIVOJ_DecoderInfo* state, KIVOJ_EntropyState** rec) {
  *rec = nullptr;
  const uint32_t scan = state->region_map.scan;
  if (scan >= static_cast<uint32_t>(kMaxScans)) return false;
  KIVOJ_EntropyState** table = state->region_map.scan_records[scan];
  const uint32_t row = state->midpoint_row_counter;
  const uint32_t n = state->region_map.interval;
  if (table == nullptr || row >= state->total_imcu_rows || n == 0) return false;
  if (state->current_mcu_col % n != 0) return true;
  const uint32_t col = state->current_mcu_col / n;
  // A scan of a header read again may be wider than the one the table was
  // made for.
  if (row >= state->region_map.row_counts[scan] || col > state->mcus_per_row / n ||
      col >= state->region_map.col_counts[scan] ||
      table[row] == nullptr) {
    return false;
  }
  *rec = &table[row][col];
  return true;
}

// Region entry step: at an interval start the decoder continues from the
// scan's record. kGoOn, or 0 for a missing or invalid record.
int region_entry(KIVOJ_DecoderInfo* state) {
  KIVOJ_EntropyState* rec = nullptr;
  if (!find_record(state, &rec)) return kMcuFail;
  if (rec == nullptr) return kGoOn;
  if ((rec->flags & kEntropyRecordValid) == 0) return kMcuFail;
  IoSource* source = state->input_source;
  if (rec->bytes_available > rec->source_position ||
      rec->source_position > static_cast<uint32_t>(source->size) || rec->bits_left < 0 ||
      rec->bits_left > kStoredBitsMax) {
    return kMcuFail;
  }
  KIVOJ_HuffState* e = state->entropy;
  e->insufficient_data = rec->flags & kEntropyRecordInsufficient;
  e->bits_left = rec->bits_left;
  e->bit_buffer = rec->bit_buffer;
  for (int i = 0; i < kMaxComponents; ++i) e->last_dc_val[i] = rec->dc_pred[i];
  e->restarts_to_go = static_cast<uint32_t>(static_cast<int32_t>(rec->restarts_to_go));
  state->marker_flags->next_restart_number = static_cast<uint8_t>(rec->next_restart_number);
  state->unread_marker = rec->unread_marker;
  state->eob_run = rec->eob_run;
  const int32_t offset = static_cast<int32_t>(rec->source_position - rec->bytes_available);
  if (ZORVIKIVO_Seek_IO(source, offset, kIoSeekSet) < 0) return kMcuFail;
  const int32_t got = ZORVIKIVO_Read_IO2(source, &state->window_buffer, kStreamWindowSize);
  if (got < 0) return kMcuFail;
  KIVOJ_StreamWindow* w = state->stream_window;
  w->buffer = state->window_buffer;
  w->read_index = 0;
  w->available = got;
  state->dc_replay.loaded_window_pos = static_cast<uint32_t>(source->position);
  return kGoOn;
}

// Scan-mode entry step: at an interval start the state before the MCU goes
// into the scan's record. The table is made by the region-map driver.
int scan_entry(KIVOJ_DecoderInfo* state) {
  KIVOJ_EntropyState* rec = nullptr;
  if (!find_record(state, &rec)) return kMcuFail;
  if (rec != nullptr) fill_entropy_record(state, rec);
  return kGoOn;
}

template <Flavour F>
int entry_step(KIVOJ_DecoderInfo* state) {
  if constexpr (F == Flavour::kRegion) {
    return region_entry(state);
  } else if constexpr (F == Flavour::kScan) {
    return scan_entry(state);
  } else {
    (void)state;
    return kGoOn;
  }
}

// Restart check at the start of an MCU. A scan whose data has already ended
// has nothing left to find: its MCUs are passed over.
int restart_step(KIVOJ_DecoderInfo* state) {
  KIVOJ_HuffState* e = state->entropy;
  if (state->restart_interval == 0 || e->restarts_to_go != 0) return kGoOn;
  if (KIVOJ_ProcessRestartMarker(state)) return kGoOn;
  return e->insufficient_data ? kMcuOk : kMcuFail;
}

// End of an MCU that read data: read error 0 (nothing stored); data that ran
// out inside the MCU puts back what the MCU changed and ends the scan.
int finish_mcu(KIVOJ_DecoderInfo* state, McuReader& m, UndoList& changes) {
  if (m.r.read_error) {
    changes.undo();
    return kMcuFail;
  }
  if (bit_reader_overran(m.r)) {
    changes.undo();
    state->entropy->insufficient_data = 1;
  }
  mcu_reader_store(state, m.r);
  state->entropy->restarts_to_go -= 1;
  return kMcuOk;
}

// ---- first scans ------------------------------------------------------------

// DC difference of one block added to its predictor; coefficient 0 gets the
// predictor << Al.
ZV_ALWAYS_INLINE void dc_first_block(BitReader& r, const KIVOJ_DerivedTable* t, int32_t* pred,
                                     uint32_t al, int16_t* block, UndoList& changes) {
  int s = symbol(r, t);
  if (s < 0) s = 0;  // a code longer than 16 bits: difference 0
  if (s != 0) {
    const int32_t d = huff_extend(careful_extra(r, s), s);
    *pred = static_cast<int32_t>(static_cast<uint32_t>(*pred) + static_cast<uint32_t>(d));
  }
  changes.note(&block[0]);
  block[0] = shifted(*pred, al);
}

// Whether an MCU of `blocks` blocks may start on the fast reader.
bool fast_room(const KIVOJ_DecoderInfo* state, const BitReader& r, int blocks) {
  return state->unread_marker == 0 && r.end - r.ptr >= int64_t{kFastBlockMargin} * blocks;
}

// AC band [k, se] of one block of a first scan. An EOBr sets the EOB run
// (this block counted). The fast reader reports a marker or an invalid code
// through r.fast_fault and notes no changes.
template <bool kFast>
ZV_ALWAYS_INLINE void ac_first_band(BitReader& r, const KIVOJ_DerivedTable* t, int k, int se,
                                    uint32_t al, int16_t* block, uint32_t* eob_run,
                                    UndoList& changes) {
  while (k <= se) {
    int rs;
    if constexpr (kFast) {
      rs = fast_symbol(r, t);  // 0 on a fault: the band ends
    } else {
      rs = symbol(r, t);
      if (rs < 0) rs = 0;  // a code longer than 16 bits ends the block
    }
    const int run = rs >> 4;
    const int s = rs & 15;
    if (s != 0) {
      k += run;  // at most 78: the order table clamps to 63
      const int32_t v = huff_extend(read_extra<kFast>(r, s), s);
      int16_t* coef = &block[KIVOJ_NATURAL_ORDER[k]];
      if constexpr (!kFast) changes.note(coef);
      *coef = shifted(v, al);
      ++k;
    } else if (run == kZrl) {
      k += 16;
    } else {
      uint32_t n = 1u << run;
      if (run != 0) n += read_extra<kFast>(r, run);
      *eob_run = n - 1;
      return;
    }
  }
}

// The blocks of an MCU of an AC first scan, the EOB run passing blocks.
template <bool kFast>
ZV_ALWAYS_INLINE void ac_first_blocks(BitReader& r, const KIVOJ_HuffState* e, int count, int ss,
                                      int se, uint32_t al, int16_t** blocks, uint32_t* eob_run,
                                      UndoList& changes) {
  for (int b = 0; b < count; ++b) {
    if (*eob_run != 0) {
      *eob_run -= 1;  // a run that began in an earlier block of this MCU
      continue;
    }
    ac_first_band<kFast>(r, e->block_ac[b], ss, se, al, blocks[b], eob_run, changes);
    if (kFast && ZV_UNLIKELY(r.fast_fault)) return;
  }
}

// EOB-run prologue: true when the whole MCU lies inside the run.
bool inside_eob_run(KIVOJ_DecoderInfo* state) {
  const uint32_t blocks = state->blocks_in_mcu;
  if (state->eob_run < blocks || state->eob_run == 0) return false;
  state->eob_run -= blocks;
  state->entropy->restarts_to_go -= 1;
  return true;
}

// First scan of the DC band (kDc), of an AC band, or of any band (kAny).
enum class Band { kDc, kAc, kAny };

template <Band kBand, Flavour F>
int first_scan_mcu(KIVOJ_DecoderInfo* state, int16_t** blocks) {
  int early = entry_step<F>(state);
  if (early != kGoOn) return early;
  early = restart_step(state);
  if (early != kGoOn) return early;
  KIVOJ_HuffState* e = state->entropy;
  if (e->insufficient_data) {
    e->restarts_to_go -= 1;
    return kMcuOk;
  }
  if (kBand != Band::kDc && inside_eob_run(state)) return kMcuOk;
  const int count = state->blocks_in_mcu < kMaxBlocksInMcu ? state->blocks_in_mcu : kMaxBlocksInMcu;
  const uint32_t al = state->approx_low;
  const int ss = static_cast<int>(state->spectral_start);
  const int se = band_end(state);
  const bool dc = kBand == Band::kDc || (kBand == Band::kAny && ss == 0);
  const bool ac = kBand == Band::kAc || (kBand == Band::kAny && se >= (ss == 0 ? 1 : ss));
  for (int b = 0; b < count; ++b) {
    if ((dc && e->block_dc[b] == nullptr) || (ac && e->block_ac[b] == nullptr)) return kMcuFail;
  }
  McuReader m;
  mcu_reader_load(state, &m);
  UndoList changes;
  if constexpr (kBand == Band::kAc) {
    if (fast_room(state, m.r, count)) {
      // On a fault the blocks and the reader go back to where they were and
      // the careful reader decodes the MCU.
      int16_t saved[kMaxBlocksInMcu][kBlockCoefficients];
      for (int b = 0; b < count; ++b) std::memcpy(saved[b], blocks[b], sizeof(saved[b]));
      BitReader r = m.r;  // a local copy stays in registers
      uint32_t eob_run = state->eob_run;
      ac_first_blocks<true>(r, e, count, ss, se, al, blocks, &eob_run, changes);
      if (ZV_LIKELY(!r.fast_fault)) {
        m.r = r;
        state->eob_run = eob_run;
        return finish_mcu(state, m, changes);
      }
      for (int b = 0; b < count; ++b) std::memcpy(blocks[b], saved[b], sizeof(saved[b]));
    }
    ac_first_blocks<false>(m.r, e, count, ss, se, al, blocks, &state->eob_run, changes);
    return finish_mcu(state, m, changes);
  }
  int32_t preds[kMaxComponents];
  std::memcpy(preds, e->last_dc_val, sizeof(preds));
  for (int b = 0; b < count; ++b) {
    if (kBand != Band::kDc && state->eob_run != 0) {
      state->eob_run -= 1;  // a run that began in an earlier block of this MCU
      continue;
    }
    if (dc) {
      int32_t* pred = &preds[state->mcu_membership[b] & 3];
      dc_first_block(m.r, e->block_dc[b], pred, al, blocks[b], changes);
    }
    if (ac) {
      ac_first_band<false>(m.r, e->block_ac[b], dc ? 1 : ss, se, al, blocks[b], &state->eob_run,
                           changes);
    }
  }
  if (dc && !m.r.read_error && !bit_reader_overran(m.r)) {
    std::memcpy(e->last_dc_val, preds, sizeof(preds));
  }
  return finish_mcu(state, m, changes);
}

// ---- refinement scans -------------------------------------------------------

// One more bit of coefficient 0 of every block.
template <Flavour F>
int dc_refine_mcu(KIVOJ_DecoderInfo* state, int16_t** blocks) {
  int early = entry_step<F>(state);
  if (early != kGoOn) return early;
  early = restart_step(state);
  if (early != kGoOn) return early;
  // The insufficient-data flag is not looked at: zero bits change nothing.
  const int count = state->blocks_in_mcu < kMaxBlocksInMcu ? state->blocks_in_mcu : kMaxBlocksInMcu;
  const int p1 = 1 << (state->approx_low & 15);
  McuReader m;
  mcu_reader_load(state, &m);
  for (int b = 0; b < count; ++b) {
    if (take_bit(m.r)) blocks[b][0] = static_cast<int16_t>(blocks[b][0] | p1);
  }
  UndoList none;
  return finish_mcu(state, m, none);
}

// Zig-zag positions [lo, hi) as bits (lo, hi <= 64).
ZV_ALWAYS_INLINE uint64_t position_bits(int lo, int hi) {
  const uint64_t below_hi = hi >= 64 ? ~uint64_t{0} : (uint64_t{1} << hi) - 1;
  const uint64_t below_lo = lo >= 64 ? ~uint64_t{0} : (uint64_t{1} << lo) - 1;
  return below_hi & ~below_lo;
}

// kZigzagOfRow[r][b]: the zig-zag positions of the coefficients of natural
// row r that are set in bit mask b (bit j: column j).
struct ZigzagOfRow {
  uint64_t at[8][256];
  ZigzagOfRow() : at() {
    uint64_t position[kBlockCoefficients] = {};
    for (int k = 0; k < kBlockCoefficients; ++k) {
      position[KIVOJ_NATURAL_ORDER[k]] = uint64_t{1} << k;
    }
    for (int r = 0; r < 8; ++r) {
      for (int b = 0; b < 256; ++b) {
        for (int j = 0; j < 8; ++j) {
          if ((b >> j) & 1) at[r][b] |= position[8 * r + j];
        }
      }
    }
  }
};
const ZigzagOfRow kZigzagOfRow;

// Non-zero coefficients by zig-zag position. Four coefficients at a time: a
// lane's top bit says whether it is non-zero and one multiply gathers the
// four top bits.
ZV_ALWAYS_INLINE uint64_t nonzero_zigzag_inline(const int16_t* block) {
  constexpr uint64_t kLow15 = 0x7FFF7FFF7FFF7FFFull;
  constexpr uint64_t kTops = 0x8000800080008000ull;
  constexpr uint64_t kGather = (uint64_t{1} << 60) | (uint64_t{1} << 45) | (uint64_t{1} << 30) |
                               (uint64_t{1} << 15);
  uint64_t zz = 0;
  for (int r = 0; r < 8; ++r) {
    uint64_t lanes[2];
    std::memcpy(lanes, block + 8 * r, sizeof(lanes));
    uint32_t row = 0;
    for (int h = 0; h < 2; ++h) {
      const uint64_t w = lanes[h];
      const uint64_t tops = (((w & kLow15) + kLow15) | w) & kTops;
      row |= static_cast<uint32_t>(((tops >> 15) * kGather) >> 60) << (4 * h);
    }
    zz |= kZigzagOfRow.at[r][row];
  }
  return zz;
}

// Non-zero coefficients of the band [ss, se] by zig-zag position.
ZV_ALWAYS_INLINE uint64_t nonzero_positions(const int16_t* block, int ss, int se) {
  return nonzero_zigzag_inline(block) & position_bits(ss, se + 1);
}

// kSelectInByte[b][i]: position of the i-th set bit of byte b (0 past its
// last set bit).
struct SelectInByte {
  uint8_t at[256][8];
  constexpr SelectInByte() : at() {
    for (int b = 0; b < 256; ++b) {
      int i = 0;
      for (int p = 0; p < 8; ++p) {
        if ((b >> p) & 1) at[b][i++] = static_cast<uint8_t>(p);
      }
    }
  }
};
constexpr SelectInByte kSelectInByte;

// Byte i of the result: the set bits of x in bytes 0..i (at most 64).
ZV_ALWAYS_INLINE uint64_t byte_running_sums(uint64_t x) {
  uint64_t c = x - ((x >> 1) & 0x5555555555555555ull);
  c = (c & 0x3333333333333333ull) + ((c >> 2) & 0x3333333333333333ull);
  c = (c + (c >> 4)) & 0x0F0F0F0F0F0F0F0Full;
  return c * 0x0101010101010101ull;
}

// Position of the n-th set bit (n = 0..78, from bit 0) of x, whose running
// byte sums are `sums`, or `none` when x has fewer: without branches.
ZV_ALWAYS_INLINE int select_bit(uint64_t x, uint64_t sums, int n, int none) {
  constexpr uint64_t kOnes = 0x0101010101010101ull;
  constexpr uint64_t kHighs = 0x8080808080808080ull;
  // Bytes whose running sum exceeds n (no borrow: a byte with its high bit
  // set is at least 128 > n + 1).
  const uint64_t past = ((sums | kHighs) - static_cast<uint64_t>(n + 1) * kOnes) & kHighs;
  const int byte = __builtin_ctzll(past | (uint64_t{1} << 63)) >> 3;
  const int before = static_cast<int>(((sums << 8) >> (8 * byte)) & 0xFF);
  const int pos = 8 * byte +
                  kSelectInByte.at[(x >> (8 * byte)) & 0xFF][(n - before) & 7];
  return past != 0 ? pos : none;
}

// At least n bits (1..16) in the register.
template <bool kFast>
ZV_ALWAYS_INLINE void refine_ensure(BitReader& r, int n) {
  if constexpr (kFast) {
    fast_ensure(r, n);
  } else {
    careful_ensure(r, n);
  }
}

// Correction bits, in zig-zag order, of the `count` already non-zero
// coefficients at `positions`: a set bit adds p1 away from zero where that
// bit is clear.
template <bool kFast>
ZV_ALWAYS_INLINE void correct_positions(BitReader& r, int16_t* block, uint64_t positions,
                                        int count, int p1) {
  constexpr int kChunk = 16;
  while (count > 0) {
    const int c = count < kChunk ? count : kChunk;
    count -= c;
    refine_ensure<kFast>(r, c);
    const uint32_t bits = bit_reader_take(r, c);
    for (int i = c - 1; i >= 0; --i) {
      int16_t* coef = &block[KIVOJ_NATURAL_ORDER[__builtin_ctzll(positions)]];
      positions &= positions - 1;
      const int v = *coef;
      if (((bits >> i) & 1u) != 0 && (v & p1) == 0) {
        *coef = static_cast<int16_t>(v >= 0 ? v + p1 : v - p1);
      }
    }
  }
}

// AC band [ss, se] of one block of a refinement scan. Newly non-zero
// coefficients go into `fresh` (they are all that zero bits can change). The
// fast reader reports a marker or an invalid code through r.fast_fault.
template <bool kFast>
ZV_ALWAYS_INLINE void ac_refine_block(BitReader& r, const KIVOJ_DerivedTable* t, int ss, int se,
                                      uint32_t al, int16_t* block, uint32_t* eob_run,
                                      UndoList& fresh) {
  const int p1 = 1 << (al & 15);
  const int m1 = -p1;
  // Coefficients change only behind the walk, so the positions ahead keep
  // what they had when the block began.
  const uint64_t nonzero = nonzero_positions(block, ss, se);
  int k = ss;
  if (*eob_run == 0) {
    const uint64_t zeros = ~nonzero & position_bits(ss, se + 1);
    const uint64_t zero_sums = byte_running_sums(zeros);
    int zeros_passed = 0;  // zero coefficients of the band before k
    while (k <= se) {
      int rs;
      if constexpr (kFast) {
        rs = fast_symbol(r, t);
        if (ZV_UNLIKELY(r.fast_fault)) return;
      } else {
        rs = symbol(r, t);
        if (rs < 0) {
          *eob_run = 1;  // a code longer than 16 bits ends the band
          break;
        }
      }
      const int run = rs >> 4;
      const int s = rs & 15;
      int value = 0;
      if (s != 0) {
        refine_ensure<kFast>(r, 1);
        value = bit_reader_take(r, 1) ? p1 : m1;  // any s counts as 1
      } else if (run != kZrl) {
        uint32_t n = 1u << run;
        if (run != 0) {
          refine_ensure<kFast>(r, run);
          n += bit_reader_take(r, run);
        }
        *eob_run = n;
        break;
      }
      // The target is the (run + 1)-th zero coefficient from k on (past the
      // band when there are fewer); the non-zero ones on the way are
      // corrected.
      const int target = select_bit(zeros, zero_sums, zeros_passed + run, se + 1);
      // Passed: `run` zeros and the non-zero coefficients between them, or
      // (a run past the band's last zero) the rest of the band.
      const uint64_t passed = nonzero & position_bits(k, target);
      const int count = ZV_LIKELY(target <= se) ? target - k - run : __builtin_popcountll(passed);
      correct_positions<kFast>(r, block, passed, count, p1);
      zeros_passed += run + 1;
      k = target;
      if (value != 0) {
        int16_t* coef = &block[KIVOJ_NATURAL_ORDER[k]];  // k <= 64
        if constexpr (!kFast) fresh.note(coef);
        *coef = static_cast<int16_t>(value);
      }
      ++k;
    }
  }
  if (*eob_run != 0) {
    const uint64_t rest = nonzero & position_bits(k, se + 1);
    correct_positions<kFast>(r, block, rest, __builtin_popcountll(rest), p1);
    *eob_run -= 1;
  }
}

template <Flavour F>
int ac_refine_mcu(KIVOJ_DecoderInfo* state, int16_t** blocks) {
  int early = entry_step<F>(state);
  if (early != kGoOn) return early;
  early = restart_step(state);
  if (early != kGoOn) return early;
  KIVOJ_HuffState* e = state->entropy;
  if (e->insufficient_data) {
    e->restarts_to_go -= 1;
    return kMcuOk;
  }
  const int ss = static_cast<int>(state->spectral_start);
  const int se = band_end(state);
  if (state->eob_run == 0 && e->block_ac[0] == nullptr) return kMcuFail;
  McuReader m;
  mcu_reader_load(state, &m);
  UndoList fresh;
  const KIVOJ_DerivedTable* t = e->block_ac[0];
  int16_t* block = blocks[0];
  if (fast_room(state, m.r, 1)) {
    // On a fault the block and the reader go back to where they were and the
    // careful reader decodes the block.
    int16_t saved[kBlockCoefficients];
    std::memcpy(saved, block, sizeof(saved));
    BitReader r = m.r;  // a local copy stays in registers
    uint32_t eob_run = state->eob_run;
    ac_refine_block<true>(r, t, ss, se, state->approx_low, block, &eob_run, fresh);
    if (ZV_LIKELY(!r.fast_fault)) {
      m.r = r;
      state->eob_run = eob_run;
      return finish_mcu(state, m, fresh);
    }
    std::memcpy(block, saved, sizeof(saved));
  }
  ac_refine_block<false>(m.r, t, ss, se, state->approx_low, block, &state->eob_run, fresh);
  return finish_mcu(state, m, fresh);
}

// The plain AC first-scan (kRefine false) or refinement decoder over MCU
// columns [c, end) of a scan of one-block MCUs without restart interval, the
// reader kept from MCU to MCU: the same steps as one call per MCU.
template <bool kRefine>
uint32_t ac_run(KIVOJ_DecoderInfo* state, int16_t* block, uint32_t step, uint32_t c,
                uint32_t end) {
  KIVOJ_HuffState* e = state->entropy;
  const int ss = static_cast<int>(state->spectral_start);
  const int se = band_end(state);
  const uint32_t al = state->approx_low;
  const KIVOJ_DerivedTable* t = e->block_ac[0];
  McuReader m;
  mcu_reader_load(state, &m);
  for (; c < end; ++c, block += step) {
    if (e->insufficient_data) {
      e->restarts_to_go -= end - c;  // the MCUs left are passed over
      c = end;
      break;
    }
    if (!kRefine && state->eob_run != 0) {
      state->eob_run -= 1;
      e->restarts_to_go -= 1;
      continue;
    }
    if (t == nullptr && (!kRefine || state->eob_run == 0)) break;
    UndoList changes;
    if (fast_room(state, m.r, 1)) {
      int16_t saved[kBlockCoefficients];
      std::memcpy(saved, block, sizeof(saved));
      BitReader r = m.r;
      uint32_t eob_run = state->eob_run;
      if constexpr (kRefine) {
        ac_refine_block<true>(r, t, ss, se, al, block, &eob_run, changes);
      } else {
        ac_first_band<true>(r, t, ss, se, al, block, &eob_run, changes);
      }
      if (ZV_LIKELY(!r.fast_fault)) {
        m.r = r;
        state->eob_run = eob_run;
        e->restarts_to_go -= 1;
        continue;
      }
      std::memcpy(block, saved, sizeof(saved));
    }
    const BitReader start = m.r;
    if constexpr (kRefine) {
      ac_refine_block<false>(m.r, t, ss, se, al, block, &state->eob_run, changes);
    } else {
      ac_first_band<false>(m.r, t, ss, se, al, block, &state->eob_run, changes);
    }
    if (m.r.read_error) {
      changes.undo();
      m.r = start;  // the state stands where the failed MCU began
      break;
    }
    if (bit_reader_overran(m.r)) {
      changes.undo();
      e->insufficient_data = 1;
    }
    e->restarts_to_go -= 1;
  }
  mcu_reader_store(state, m.r);
  return c;
}

}  // namespace

uint64_t zv::jpeg::nonzero_zigzag(const int16_t* block) { return nonzero_zigzag_inline(block); }

int KIVOJ_ReadBits(BitReader* reader, int bits_wanted) {
  careful_ensure(*reader, bits_wanted);
  return reader->read_error ? kMcuFail : kMcuOk;
}

int KIVOJ_DecodeHuffMan(BitReader* reader, uint32_t bit_buffer, int32_t bits_left,
                        const KIVOJ_DerivedTable* table, int min_bits) {
  constexpr int kLongestCode = 16;
  if (reader == nullptr || table == nullptr || table->source == nullptr || min_bits < 1 ||
      min_bits > kLongestCode) {
    return -1;
  }
  reader->buf = bit_buffer;
  reader->bits = bits_left;
  if (KIVOJ_ReadBits(reader, min_bits) != kMcuOk) return -1;
  int32_t code = static_cast<int32_t>(bit_reader_take(*reader, min_bits));
  int l = min_bits;
  while (l <= kLongestCode && code > table->maxcode[l]) {
    if (KIVOJ_ReadBits(reader, 1) != kMcuOk) return -1;
    code = (code << 1) | static_cast<int32_t>(bit_reader_take(*reader, 1));
    ++l;
  }
  if (l > kLongestCode) return 0;
  const int32_t index = table->valoffset[l] + code;
  return index >= 0 && index < 256 ? table->source->huffval[index] : 0;
}

int KIVOJ_ProgDecodeMcu_DC(KIVOJ_DecoderInfo* state, int16_t** mcu_blocks) {
  return first_scan_mcu<Band::kDc, Flavour::kPlain>(state, mcu_blocks);
}
int KIVOJ_ProgDecodeMcu_DCRegion(KIVOJ_DecoderInfo* state, int16_t** mcu_blocks) {
  return first_scan_mcu<Band::kDc, Flavour::kRegion>(state, mcu_blocks);
}
int KIVOJ_ProgDecodeMcu_DCScan(KIVOJ_DecoderInfo* state, int16_t** mcu_blocks) {
  return first_scan_mcu<Band::kDc, Flavour::kScan>(state, mcu_blocks);
}
int KIVOJ_ProgDecodeMcu_AC(KIVOJ_DecoderInfo* state, int16_t** mcu_blocks) {
  return first_scan_mcu<Band::kAc, Flavour::kPlain>(state, mcu_blocks);
}
int KIVOJ_ProgDecodeMcu_ACRegion(KIVOJ_DecoderInfo* state, int16_t** mcu_blocks) {
  return first_scan_mcu<Band::kAc, Flavour::kRegion>(state, mcu_blocks);
}
int KIVOJ_ProgDecodeMcu_ACScan(KIVOJ_DecoderInfo* state, int16_t** mcu_blocks) {
  return first_scan_mcu<Band::kAc, Flavour::kScan>(state, mcu_blocks);
}
int KIVOJ_ProgDecodeMcu(KIVOJ_DecoderInfo* state, int16_t** mcu_blocks) {
  return first_scan_mcu<Band::kAny, Flavour::kPlain>(state, mcu_blocks);
}

int KIVOJ_ProgDecodeMcuRefine_DC(KIVOJ_DecoderInfo* state, int16_t** mcu_blocks) {
  return dc_refine_mcu<Flavour::kPlain>(state, mcu_blocks);
}
int KIVOJ_ProgDecodeMcuRefine_DCRegion(KIVOJ_DecoderInfo* state, int16_t** mcu_blocks) {
  return dc_refine_mcu<Flavour::kRegion>(state, mcu_blocks);
}
int KIVOJ_ProgDecodeMcuRefine_DCScan(KIVOJ_DecoderInfo* state, int16_t** mcu_blocks) {
  return dc_refine_mcu<Flavour::kScan>(state, mcu_blocks);
}
int KIVOJ_ProgDecodeMcuRefine_AC(KIVOJ_DecoderInfo* state, int16_t** mcu_blocks) {
  return ac_refine_mcu<Flavour::kPlain>(state, mcu_blocks);
}
int KIVOJ_ProgDecodeMcuRefine_ACRegion(KIVOJ_DecoderInfo* state, int16_t** mcu_blocks) {
  return ac_refine_mcu<Flavour::kRegion>(state, mcu_blocks);
}
int KIVOJ_ProgDecodeMcuRefine_ACScan(KIVOJ_DecoderInfo* state, int16_t** mcu_blocks) {
  return ac_refine_mcu<Flavour::kScan>(state, mcu_blocks);
}

int KIVOJ_ProgDecodeMcuRefine(KIVOJ_DecoderInfo* state, int16_t** mcu_blocks) {
  if (state->spectral_start == 0) return KIVOJ_ProgDecodeMcuRefine_DC(state, mcu_blocks);
  for (uint32_t b = 0; b < state->blocks_in_mcu && b < kMaxBlocksInMcu; ++b) {
    int16_t* one[1] = {mcu_blocks[b]};
    if (KIVOJ_ProgDecodeMcuRefine_AC(state, one) != kMcuOk) return kMcuFail;
  }
  return kMcuOk;
}

namespace zv::jpeg {

bool ac_runs_apply(const KIVOJ_DecoderInfo* state) {
  return state->blocks_in_mcu == 1 && state->restart_interval == 0 && state->entropy != nullptr;
}

uint32_t ac_first_run(KIVOJ_DecoderInfo* state, int16_t* block, uint32_t step, uint32_t first,
                      uint32_t end) {
  return ac_run<false>(state, block, step, first, end);
}

uint32_t ac_refine_run(KIVOJ_DecoderInfo* state, int16_t* block, uint32_t step, uint32_t first,
                       uint32_t end) {
  return ac_run<true>(state, block, step, first, end);
}

}  // namespace zv::jpeg
