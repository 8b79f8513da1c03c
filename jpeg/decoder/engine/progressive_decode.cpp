// Progressive MCU decoders: DC and AC first scans, DC and AC refinement scans,
// end-of-band runs, restarts per scan and the region and scan-mode flavours.
#include "jpeg/decoder/engine/progressive_decode.h"

#include <cstring>

#include "frame/io_source.h"
#include "jpeg/decoder/engine/decoder_state.h"
#include "jpeg/decoder/engine/engine_results.h"
#include "jpeg/decoder/engine/entropy_state.h"
#include "jpeg/decoder/engine/stream_window.h"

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
  const uint32_t scan = state->entropy_record_scan;
  if (scan >= static_cast<uint32_t>(kMaxScans)) return false;
  KIVOJ_EntropyState** table = state->scan_entropy_records[scan];
  const uint32_t row = state->midpoint_row_counter;
  const uint32_t n = state->entropy_record_interval;
  if (table == nullptr || row >= state->total_imcu_rows || n == 0) return false;
  if (state->current_mcu_col % n != 0) return true;
  const uint32_t col = state->current_mcu_col / n;
  if (row >= state->entropy_record_row_counts[scan] || col > state->mcus_per_row / n ||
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
  state->loaded_window_pos = static_cast<uint32_t>(source->position);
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

// AC band [k, se] of one block of a first scan. An EOBr sets the EOB run
// (this block counted).
ZV_ALWAYS_INLINE void ac_first_band(BitReader& r, const KIVOJ_DerivedTable* t, int k, int se,
                                    uint32_t al, int16_t* block, uint32_t* eob_run,
                                    UndoList& changes) {
  while (k <= se) {
    int rs = symbol(r, t);
    if (rs < 0) rs = 0;  // a code longer than 16 bits ends the block
    const int run = rs >> 4;
    const int s = rs & 15;
    if (s != 0) {
      k += run;  // at most 78: the order table clamps to 63
      const int32_t v = huff_extend(careful_extra(r, s), s);
      int16_t* coef = &block[KIVOJ_NATURAL_ORDER[k]];
      changes.note(coef);
      *coef = shifted(v, al);
      ++k;
    } else if (run == kZrl) {
      k += 16;
    } else {
      uint32_t n = 1u << run;
      if (run != 0) n += careful_extra(r, run);
      *eob_run = n - 1;
      return;
    }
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
      ac_first_band(m.r, e->block_ac[b], dc ? 1 : ss, se, al, blocks[b], &state->eob_run, changes);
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

// Correction bit of a coefficient that is already non-zero.
ZV_ALWAYS_INLINE void correct(BitReader& r, int16_t* coef, int p1) {
  if (take_bit(r) && (*coef & p1) == 0) {
    *coef = static_cast<int16_t>(*coef >= 0 ? *coef + p1 : *coef - p1);
  }
}

// AC band [ss, se] of one block of a refinement scan. Newly non-zero
// coefficients go into `fresh` (they are all that zero bits can change).
void ac_refine_block(BitReader& r, const KIVOJ_DerivedTable* t, int ss, int se, uint32_t al,
                     int16_t* block, uint32_t* eob_run, UndoList& fresh) {
  const int p1 = 1 << (al & 15);
  const int m1 = -p1;
  int k = ss;
  if (*eob_run == 0) {
    for (; k <= se; ++k) {
      const int rs = symbol(r, t);
      if (rs < 0) {
        *eob_run = 1;  // a code longer than 16 bits ends the band
        break;
      }
      int run = rs >> 4;
      const int s = rs & 15;
      int value = 0;
      if (s != 0) {
        value = take_bit(r) ? p1 : m1;  // any s counts as 1
      } else if (run != kZrl) {
        uint32_t n = 1u << run;
        if (run != 0) {
          if (r.bits < run) KIVOJ_ReadBits(&r, run);
          n += bit_reader_take(r, run);
        }
        *eob_run = n;
        break;
      }
      // Pass `run` zero coefficients (correcting the non-zero ones on the way)
      // to the target position.
      do {
        int16_t* coef = &block[KIVOJ_NATURAL_ORDER[k]];
        if (*coef != 0) {
          correct(r, coef, p1);
        } else {
          if (run == 0) break;
          --run;
        }
        ++k;
      } while (k <= se);
      if (value != 0) {
        int16_t* coef = &block[KIVOJ_NATURAL_ORDER[k]];  // k <= 64
        fresh.note(coef);
        *coef = static_cast<int16_t>(value);
      }
    }
  }
  if (*eob_run != 0) {
    for (; k <= se; ++k) {
      int16_t* coef = &block[KIVOJ_NATURAL_ORDER[k]];
      if (*coef != 0) correct(r, coef, p1);
    }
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
  ac_refine_block(m.r, e->block_ac[0], ss, se, state->approx_low, blocks[0], &state->eob_run,
                  fresh);
  return finish_mcu(state, m, fresh);
}

}  // namespace

int KIVOJ_ReadBits(BitReader* reader, int bits_wanted) {
  careful_ensure(*reader, bits_wanted);
  return reader->read_error ? kMcuFail : kMcuOk;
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
