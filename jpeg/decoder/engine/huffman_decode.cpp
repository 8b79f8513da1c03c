// Sequential MCU decoding: KIVOJ_DecodeMcu and KIVOJ_SkipMcu on the shared bit
// reader, restart markers with resynchronisation, the band skip by restart
// markers and the KIVOJ_EntropyState records written every N MCUs. The MCU
// body is shared with the scaled decoders through its store rule.
#include <atomic>
#include <cstring>

#include "frame/jpeg_markers.h"
#include "frame/dec_info.h"
#include "frame/io_source.h"
#include "jpeg/decoder/engine/bit_reader.h"
#include "jpeg/decoder/engine/chunk_merge.h"
#include "jpeg/decoder/engine/decoder_state.h"
#include "jpeg/decoder/engine/engine_results.h"
#include "jpeg/decoder/engine/entropy_state.h"

namespace zv::jpeg {

namespace {

constexpr uint32_t kFastBytesPerBlock = 128;  // window bytes per block to enter the fast path
constexpr uint32_t kMarkerMin = 0xC0;        // below: not a marker code to stop at

// Store rules as template arguments: nothing, coefficient 0, a store-run
// limit (zig-zag positions at which a stored symbol may start), everything.
constexpr int kStoreNone = 0;
constexpr int kStoreDc = 1;
constexpr int kStoreRunQuarter = 5;
constexpr int kStoreRunHalf = 19;
constexpr int kStoreAll = kBlockCoefficients;

int32_t refill_window(void* context, const uint8_t** data) {
  auto* state = static_cast<KIVOJ_DecoderInfo*>(context);
  const int32_t n = ZORVIKIVO_Read_IO2(state->input_source, &state->window_buffer, kStreamWindowSize);
  if (n > 0) {
    *data = state->window_buffer;
    state->stream_window->consumed += n;
  }
  return n;
}

// Memory input lies contiguous in the caller's memory: a window that runs
// short of the fast path's need is extended in place, up to the window size,
// with the bytes that follow it, so that only the end of the input is left
// to the careful path. The bytes seen are the same; other windows stay.
void extend_memory_window(KIVOJ_DecoderInfo* state, uint32_t needed) {
  KIVOJ_StreamWindow* w = state->stream_window;
  IoSource* io = state->input_source;
  if (w->available < 0 || static_cast<uint32_t>(w->available) >= needed || io == nullptr ||
      !io_is_memory_kind(io->kind) || w->buffer == nullptr || io->position < 0 ||
      io->position >= io->size) {
    return;
  }
  const uint8_t* next = static_cast<const uint8_t*>(io->source) + io->position;
  if (w->buffer + w->available != next) return;
  uint8_t* data = nullptr;
  const int32_t n = ZORVIKIVO_Read_IO2(io, &data, kStreamWindowSize - w->available);
  if (n <= 0) return;
  w->available += n;
  w->consumed += n;
}

std::atomic<bool> g_fast_path_on{true};

// Restart intervals need no test: a restart marker stops the fast path like
// any other marker, and the careful path takes it.
bool fast_path_allowed(const KIVOJ_DecoderInfo* state) {
  const int32_t available = state->stream_window->available;
  return state->unread_marker == 0 && available > 0 &&
         g_fast_path_on.load(std::memory_order_relaxed) &&
         static_cast<uint32_t>(available) >= kFastBytesPerBlock * state->blocks_in_mcu;
}

bool fast_room(const BitReader& r) { return r.end - r.ptr >= kFastBlockMargin; }

inline int32_t add_wrapping(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

// DC difference of one block; false on an invalid code.
template <bool kFast>
ZV_ALWAYS_INLINE bool decode_dc(BitReader& r, const KIVOJ_DerivedTable* dct, int32_t* pred) {
  const int s = read_symbol<kFast>(r, dct);
  if (!kFast && s < 0) return false;
  if (s != 0) *pred = add_wrapping(*pred, huff_extend(read_extra<kFast>(r, s), s));
  return true;
}

// Result of one block.
enum class BlockResult { kOk, kBadCode, kDcRange };

// DC coefficient outside -2047..2047 (the 1/8 decoder refuses the MCU).
ZV_ALWAYS_INLINE bool dc_out_of_range(int32_t pred) {
  return ((static_cast<uint32_t>(pred) + 2047u) & 0xFFFFu) > 4094u;
}

// One block under a store rule (kStore: see StoreRule): the DC predictor
// always moves; coefficient 0 is stored unless kStore is 0; all AC
// coefficients for kStore 64; for a store-run limit L (2..63) the AC
// coefficients whose symbol starts below zig-zag position L; the rest of the
// block is passed over by the skip walk.
template <bool kFast, int kStore, bool kDcCheck>
ZV_ALWAYS_INLINE BlockResult decode_block(BitReader& r, const KIVOJ_DerivedTable* dct,
                                          const KIVOJ_DerivedTable* act, const uint16_t* skip,
                                          int32_t* pred, int16_t* block) {
  if (!decode_dc<kFast>(r, dct, pred)) return BlockResult::kBadCode;
  if constexpr (kStore == kStoreNone) {
    return skip_ac<kFast>(r, act, skip, 0) ? BlockResult::kOk : BlockResult::kBadCode;
  }
  block[0] = static_cast<int16_t>(*pred);
  if constexpr (kDcCheck) {
    if (dc_out_of_range(*pred)) return BlockResult::kDcRange;
  }
  if constexpr (kStore == kStoreDc) {
    return skip_ac<kFast>(r, act, skip, 0) ? BlockResult::kOk : BlockResult::kBadCode;
  }
  constexpr int kLimit = kStore >= kBlockCoefficients ? kBlockCoefficients : kStore;
  const int32_t* const fast_ac = act->fast_ac;
  int k = 1;
  int last = 0;  // positions consumed
  while (k < kLimit) {
    if constexpr (kFast && kBitBufBits >= 64) {
      // Most coefficients: code and extra bits in one look-up, probed from
      // the valid bits left-aligned in `top` (one constant shift; r.buf
      // changes only at fills). Every probe has at least 32 bits at hand.
      if (r.bits < kFastSymbolBits) fast_fill(r);
      uint64_t top = static_cast<uint64_t>(r.buf) << (kBitBufBits - r.bits);
      int32_t f;
      for (;;) {
        f = fast_ac[top >> (kBitBufBits - kFastAcBits)];
        if (ZV_UNLIKELY(f == 0)) break;
        const int taken = f & kFastAcLengthMask;
        r.bits -= taken;
        if (f & kFastAcEob) return BlockResult::kOk;
        top <<= taken;
        k += (f >> 8) & 15;
        block[KIVOJ_NATURAL_ORDER[k]] = static_cast<int16_t>(f >> 16);
        last = k;
        k += 1;
        if (k >= kLimit) break;
        if (r.bits < kFastSymbolBits) {
          fast_fill(r);
          top = static_cast<uint64_t>(r.buf) << (kBitBufBits - r.bits);
        }
      }
      if (f != 0) continue;  // the limit is reached
    } else if constexpr (kFast) {
      // Most coefficients: code and extra bits in one look-up.
      if (r.bits < kFastSymbolBits) fast_fill(r);
      const int32_t f = fast_ac[bit_reader_peek(r, kFastAcBits)];
      if (ZV_LIKELY(f != 0)) {
        r.bits -= f & kFastAcLengthMask;
        if (f & kFastAcEob) return BlockResult::kOk;
        k += (f >> 8) & 15;
        block[KIVOJ_NATURAL_ORDER[k]] = static_cast<int16_t>(f >> 16);
        last = k;
        k += 1;
        continue;
      }
    }
    const int rs = read_symbol<kFast>(r, act);
    if (!kFast && rs < 0) return BlockResult::kBadCode;
    const int run = rs >> 4;
    const int s = rs & 15;
    if (s != 0) {
      k += run;  // at most 78: the order table clamps to 63
      block[KIVOJ_NATURAL_ORDER[k]] =
          static_cast<int16_t>(huff_extend(read_extra<kFast>(r, s), s));
      last = k;
      k += 1;
    } else {
      if (run != 15) return BlockResult::kOk;  // end of block
      last = k + 15;
      k += 16;
    }
  }
  if constexpr (kLimit == kBlockCoefficients) {
    return BlockResult::kOk;
  } else {
    return skip_ac<kFast>(r, act, skip, last) ? BlockResult::kOk : BlockResult::kBadCode;
  }
}

// Outcome of the blocks of one MCU.
enum class McuOutcome { kOk, kBadCode, kDcRange, kReadError };

// Decodes blocks [first, count) on one path. The fast path stops before a
// block without room, and before a block that needs bits past a marker, meets
// an invalid code or a DC value out of range: the reader, the predictor and
// the block are put back as they were before that block, whose index goes to
// *next, and the careful path takes over from there.
//
// A block that ends short of a marker the fast fill has met stands. Where the
// reader then stands depends on how far it fetched, and the careful path
// counts unfetched bytes before a restart marker as damage: so a run that has
// met a marker keeps its blocks only when it ends the MCU with less than a
// byte of data left (the last MCU of a restart interval); otherwise the whole
// MCU goes back to the careful path.
template <bool kFast, int kStore, bool kDcCheck>
ZV_NOINLINE McuOutcome run_blocks(KIVOJ_DecoderInfo* state, BitReader& reader, int32_t* preds,
                                  int16_t** blocks, int first, int* next) {
  BitReader r = reader;  // a local copy stays in registers on the fast path
  const KIVOJ_HuffState* e = state->entropy;
  const int count = state->blocks_in_mcu;
  int32_t preds_start[kMaxComponents];
  if constexpr (kFast) std::memcpy(preds_start, preds, sizeof(preds_start));
  if constexpr (kFast && kStore == kStoreDc) {
    // DC alone with room for every block: no per-block restore point. A
    // marker, an invalid code or a DC value out of range sends the whole MCU
    // to the careful path, which decides it as it decides every fault.
    if (r.end - r.ptr >= static_cast<ptrdiff_t>(count - first) * kFastBlockMargin) {
      bool out_of_range = false;
      for (int b = first; b < count; ++b) {
        int32_t* pred = &preds[state->mcu_membership[b] & 3];
        decode_dc<true>(r, e->block_dc[b], pred);
        blocks[b][0] = static_cast<int16_t>(*pred);
        if constexpr (kDcCheck) out_of_range |= dc_out_of_range(*pred);
        skip_ac_fast(r, e->block_ac[b], e->block_skip[b], 0);
      }
      if (ZV_LIKELY(!out_of_range && r.pad_bits == 0)) {
        reader = r;
        *next = count;
      } else {
        std::memcpy(preds, preds_start, sizeof(preds_start));
        *next = first;
      }
      return McuOutcome::kOk;
    }
  }
  int b = first;
  for (; b < count; ++b) {
    if (kFast && !fast_room(r)) break;
    int32_t* pred = &preds[state->mcu_membership[b] & 3];
    const BitReader before = r;
    const int32_t pred_before = *pred;
    const BlockResult result = decode_block<kFast, kStore, kDcCheck>(
        r, e->block_dc[b], e->block_ac[b], e->block_skip[b], pred, blocks[b]);
    if constexpr (kFast) {
      // The careful path decides every fault, the DC range included.
      if (ZV_UNLIKELY(fast_took_padding(r) || result == BlockResult::kDcRange)) {
        r = before;
        *pred = pred_before;
        if (kStore > kStoreDc) std::memset(blocks[b], 0, kBlockCoefficients * sizeof(int16_t));
        break;
      }
    } else {
      if (r.read_error || result != BlockResult::kOk) {
        reader = r;
        if (r.read_error) return McuOutcome::kReadError;
        return result == BlockResult::kDcRange ? McuOutcome::kDcRange : McuOutcome::kBadCode;
      }
    }
  }
  if constexpr (kFast) {
    if (ZV_UNLIKELY(r.pad_bits > 0) && (b < count || r.bits - r.pad_bits >= 8)) {
      r = reader;
      std::memcpy(preds, preds_start, sizeof(preds_start));
      if (kStore > kStoreDc) {
        for (int i = first; i < b; ++i) {
          std::memset(blocks[i], 0, kBlockCoefficients * sizeof(int16_t));
        }
      }
      b = first;
    }
    fast_drop_padding(r);
  }
  reader = r;
  *next = b;
  return McuOutcome::kOk;
}

// Steps shared by every decoder after the restart, band and record steps:
// path choice, the blocks, write-back.
template <int kStore, bool kDcCheck>
int decode_mcu_body(KIVOJ_DecoderInfo* state, int16_t** blocks, bool corrupt_restart) {
  KIVOJ_HuffState* e = state->entropy;
  if (e->insufficient_data) {
    e->restarts_to_go -= 1;
    return corrupt_restart ? kMcuFail : kMcuOk;
  }
  if (state->unread_marker == 0) {
    // Room for every block's fast-path check, not only the entry test.
    extend_memory_window(state, kFastBlockMargin + kFastBytesPerBlock * state->blocks_in_mcu);
  }
  McuReader m;
  mcu_reader_load(state, &m);
  int32_t preds[kMaxComponents];
  std::memcpy(preds, e->last_dc_val, sizeof(preds));
  int next = 0;
  if (fast_path_allowed(state)) run_blocks<true, kStore, kDcCheck>(state, m.r, preds, blocks, 0, &next);
  int done = next;
  const McuOutcome outcome =
      next < state->blocks_in_mcu
          ? run_blocks<false, kStore, kDcCheck>(state, m.r, preds, blocks, next, &done)
          : McuOutcome::kOk;
  // No write-back: the reader and the predictors stay where the MCU began.
  if (outcome == McuOutcome::kReadError || outcome == McuOutcome::kDcRange) return kMcuFail;
  bool data_error = corrupt_restart;
  if (outcome == McuOutcome::kBadCode) {
    // The rest of the segment cannot be trusted: zero bits until the next
    // restart marker.
    e->insufficient_data = 1;
    data_error = true;
  }
  return mcu_write_back(state, m.r, preds, data_error);
}

}  // namespace

uint32_t decode_eighth_run(KIVOJ_DecoderInfo* state, int16_t** blocks, int16_t* dc_out,
                           uint32_t max_mcus) {
  KIVOJ_HuffState* e = state->entropy;
  const int count = state->blocks_in_mcu;
  if (state->chunk_merge != nullptr || e->insufficient_data != 0 || count <= 0 ||
      count > kMaxBlocksInMcu || state->restart_interval != 0 ||
      (state->region_map.records != nullptr && state->region_level == kRegionPlain)) {
    return 0;
  }
  const ptrdiff_t room = static_cast<ptrdiff_t>(count) * kFastBlockMargin;
  int32_t preds[kMaxComponents];
  std::memcpy(preds, e->last_dc_val, sizeof(preds));
  uint32_t done = 0;
  bool stop = false;
  while (!stop && done < max_mcus && state->unread_marker == 0) {
    extend_memory_window(state, kFastBlockMargin + kFastBytesPerBlock * count);
    if (!fast_path_allowed(state)) break;
    McuReader m;
    mcu_reader_load(state, &m);
    BitReader r = m.r;
    const uint32_t start = done;
    while (done < max_mcus && r.end - r.ptr >= room) {
      const BitReader before = r;
      int32_t preds_before[kMaxComponents];
      std::memcpy(preds_before, preds, sizeof(preds));
      int16_t* dc = dc_out + static_cast<size_t>(done) * count;
      bool out_of_range = false;
      for (int b = 0; b < count; ++b) {
        int32_t* pred = &preds[state->mcu_membership[b] & 3];
        decode_dc<true>(r, e->block_dc[b], pred);
        dc[b] = static_cast<int16_t>(*pred);
        out_of_range |= dc_out_of_range(*pred);
        skip_ac_fast(r, e->block_ac[b], e->block_skip[b], 0);
      }
      // A marker met by a fill, an invalid code or a DC out of range: the
      // MCU decoder takes this MCU from its start.
      if (ZV_UNLIKELY(out_of_range || r.pad_bits != 0)) {
        r = before;
        std::memcpy(preds, preds_before, sizeof(preds));
        stop = true;
        break;
      }
      ++done;
    }
    mcu_reader_store(state, r);
    if (done == start) break;
  }
  if (done == 0) return 0;
  std::memcpy(e->last_dc_val, preds, sizeof(e->last_dc_val));
  e->restarts_to_go -= done;
  const int16_t* last = dc_out + static_cast<size_t>(done - 1) * count;
  for (int b = 0; b < count; ++b) blocks[b][0] = last[b];
  return done;
}

void set_fast_entropy_path(bool on) { g_fast_path_on.store(on, std::memory_order_relaxed); }

KIVOJ_EntropyState* locate_entropy_record(const KIVOJ_DecoderInfo* state) {
  const uint32_t n = state->region_map.interval;
  if (n == 0 || state->region_map.records == nullptr) return nullptr;
  const uint32_t v = state->cur_comp_info[0] ? state->cur_comp_info[0]->v_samp_factor : 1;
  const uint64_t row = state->current_mcu_row_offset +
                       static_cast<uint64_t>(state->midpoint_row_counter) * v;
  const uint32_t col = state->current_mcu_col / n;
  if (row >= state->region_map.rows || col >= state->region_map.cols) return nullptr;
  KIVOJ_EntropyState* records = state->region_map.records[row];
  return records != nullptr ? &records[col] : nullptr;
}

// Record of the entropy record table at the current MCU (every N MCUs of a
// row); false when the position lies outside the table.
bool capture_record(KIVOJ_DecoderInfo* state) {
  const uint32_t n = state->region_map.interval;
  if (n == 0 || state->current_mcu_col % n != 0) return true;
  KIVOJ_EntropyState* rec = locate_entropy_record(state);
  if (rec == nullptr) return false;
  fill_entropy_record(state, rec);
  uint8_t flags = 0;
  if (state->restart_interval == 0) flags |= kEntropyRecordNoRestart;
  rec->flags |= flags | kEntropyRecordValid;
  return true;
}

int decode_mcu_blocks(KIVOJ_DecoderInfo* state, int16_t** blocks, bool corrupt_restart,
                      StoreRule rule) {
  switch (rule) {
    case StoreRule::kPredictorsOnly:
      return decode_mcu_body<kStoreNone, false>(state, blocks, corrupt_restart);
    case StoreRule::kDcOnly:
      return decode_mcu_body<kStoreDc, false>(state, blocks, corrupt_restart);
    case StoreRule::kDcOnlyChecked:
      return decode_mcu_body<kStoreDc, true>(state, blocks, corrupt_restart);
    case StoreRule::kRunQuarter:
      return decode_mcu_body<kStoreRunQuarter, false>(state, blocks, corrupt_restart);
    case StoreRule::kRunHalf:
      return decode_mcu_body<kStoreRunHalf, false>(state, blocks, corrupt_restart);
    case StoreRule::kAll:
      break;
  }
  return decode_mcu_body<kStoreAll, false>(state, blocks, corrupt_restart);
}

namespace {

// Restart check and band test shared by both decoders: returns -1 to go on,
// or the MCU's result.
int restart_and_band(KIVOJ_DecoderInfo* state, bool* corrupt) {
  *corrupt = false;
  if (state->restart_interval == 0) return -1;
  if (state->entropy->restarts_to_go == 0 && !process_restart(state, corrupt)) return kMcuFail;
  return -1;
}

// Next byte of the marker scan, refilling the window; -1 at end of input.
int scan_byte(KIVOJ_DecoderInfo* state) {
  KIVOJ_StreamWindow* w = state->stream_window;
  if (w->available <= 0) {
    const int32_t n = ZORVIKIVO_Read_IO2(state->input_source, &state->window_buffer, kStreamWindowSize);
    if (n < 1) return -1;
    w->buffer = state->window_buffer;
    w->available = n;
    w->consumed += n;
  }
  w->available -= 1;
  return *w->buffer++;
}

// Scans for the next marker; counts the data bytes passed over.
int next_marker(KIVOJ_DecoderInfo* state, uint32_t* passed) {
  state->entropy->bits_left = 0;
  for (;;) {
    int c = scan_byte(state);
    if (c < 0) return kMcuFail;
    if (c != 0xFF) {
      ++*passed;
      continue;
    }
    do {
      c = scan_byte(state);
    } while (c == 0xFF);
    if (c < 0) return kMcuFail;
    if (c == 0) {
      *passed += 2;
      continue;
    }
    state->unread_marker = static_cast<uint32_t>(c);
    return kMcuOk;
  }
}

uint32_t rst(uint32_t n) { return kMarkerRst0 + (n & 7); }

// next_marker over long runs of entropy data: the bytes up to each 0xFF are
// passed over in one search.
int hop_to_marker(KIVOJ_DecoderInfo* state) {
  state->entropy->bits_left = 0;
  KIVOJ_StreamWindow* w = state->stream_window;
  for (;;) {
    if (w->available > 0) {
      const void* ff = std::memchr(w->buffer, 0xFF, static_cast<size_t>(w->available));
      const int32_t run = ff != nullptr ? static_cast<int32_t>(static_cast<const uint8_t*>(ff) - w->buffer)
                                        : w->available;
      w->buffer += run;
      w->available -= run;
    }
    int c = scan_byte(state);
    if (c < 0) return kMcuFail;
    if (c != 0xFF) continue;
    do {
      c = scan_byte(state);
    } while (c == 0xFF);
    if (c < 0) return kMcuFail;
    if (c == 0) continue;
    state->unread_marker = static_cast<uint32_t>(c);
    return kMcuOk;
  }
}

// Whether the current MCU, skipped above a window of a record with the
// restart skip on, lies in a restart interval that ends before the iMCU row
// above the window's first: such intervals are passed over marker to marker
// instead of being decoded. Interleaved scans only (one MCU row per iMCU
// row), so that the MCU's raster index is row x MCUs per row + column.
bool hops_interval(const KIVOJ_DecoderInfo* state) {
  const DecInfo* info = state->dec_info;
  if (info == nullptr || info->restart_skip == 0 || info->region.flag == 0 ||
      state->restart_interval == 0 || state->companion.state != nullptr || state->coef == nullptr ||
      state->coef->mcu_rows_per_imcu_row != 1 || state->mcu_height == 0 || info->region.y < 1) {
    return false;
  }
  const uint64_t sample = info->sample_size > 1 ? static_cast<uint64_t>(info->sample_size) : 1u;
  const uint64_t first_row = static_cast<uint64_t>(info->region.y) * sample / state->mcu_height;
  if (first_row < 2) return false;
  const uint64_t mpr = state->mcus_per_row;
  const uint64_t limit = (first_row - 1) * mpr;
  const uint64_t ri = state->restart_interval;
  const uint64_t mcu = static_cast<uint64_t>(state->midpoint_row_counter) * mpr + state->current_mcu_col;
  return (mcu / ri + 1) * ri <= limit;
}

// One MCU of a hopped interval: the restart at its start is taken, and the
// interval's last MCU scans on to the marker that ends it, so that the
// decoding after the hop starts clean at a restart marker.
int hop_mcu(KIVOJ_DecoderInfo* state) {
  KIVOJ_HuffState* e = state->entropy;
  bool corrupt = false;
  if (e->restarts_to_go == 0 && !process_restart(state, &corrupt)) return kMcuFail;
  e->restarts_to_go -= 1;
  if (e->restarts_to_go == 0 && state->unread_marker == 0) return hop_to_marker(state);
  return kMcuOk;
}

}  // namespace

void fill_entropy_record(const KIVOJ_DecoderInfo* state, KIVOJ_EntropyState* rec) {
  const KIVOJ_HuffState* e = state->entropy;
  rec->source_position = static_cast<uint32_t>(state->input_source->position);
  rec->unread_marker = state->unread_marker;
  rec->bit_buffer = e->bit_buffer;
  rec->eob_run = state->eob_run;
  rec->bytes_available = static_cast<uint16_t>(state->stream_window->available);
  rec->restarts_to_go = static_cast<int16_t>(e->restarts_to_go);
  rec->next_restart_number = state->marker_flags->next_restart_number;
  rec->bits_left = e->bits_left;
  if (e->insufficient_data) rec->flags |= kEntropyRecordInsufficient;
  for (int i = 0; i < kMaxComponents; ++i) rec->dc_pred[i] = static_cast<int16_t>(e->last_dc_val[i]);
}

void mcu_reader_load(KIVOJ_DecoderInfo* state, McuReader* m) {
  KIVOJ_HuffState* e = state->entropy;
  KIVOJ_StreamWindow* w = state->stream_window;
  m->src.unread_marker = &state->unread_marker;
  m->src.insufficient_data = &e->insufficient_data;
  m->src.refill = refill_window;
  m->src.context = state;
  const uint32_t available = w->available > 0 ? static_cast<uint32_t>(w->available) : 0;
  bit_reader_load(m->r, e->bit_buffer, e->bits_left, w->buffer, available, &m->src);
}

int mcu_write_back(KIVOJ_DecoderInfo* state, BitReader& r, const int32_t* preds, bool data_error) {
  if (bit_reader_overran(r)) data_error = true;
  mcu_reader_store(state, r);
  std::memcpy(state->entropy->last_dc_val, preds, sizeof(state->entropy->last_dc_val));
  state->entropy->restarts_to_go -= 1;
  return data_error ? kMcuFail : kMcuOk;
}

void mcu_reader_store(KIVOJ_DecoderInfo* state, BitReader& r) {
  bit_reader_normalise(r);
  KIVOJ_HuffState* e = state->entropy;
  KIVOJ_StreamWindow* w = state->stream_window;
  e->bit_buffer = static_cast<uint32_t>(r.buf);
  e->bits_left = r.bits;
  w->buffer = const_cast<uint8_t*>(r.ptr);
  w->available = static_cast<int32_t>(r.end - r.ptr);
}

int process_restart(KIVOJ_DecoderInfo* state, bool* corrupt) {
  KIVOJ_HuffState* e = state->entropy;
  KIVOJ_MarkerFlags* flags = state->marker_flags;
  e->bits_left = 0;
  if (state->unread_marker == 0) {
    uint32_t passed = 0;
    if (!next_marker(state, &passed)) return kMcuFail;
    if (passed != 0) *corrupt = true;
  }
  if (state->unread_marker == rst(flags->next_restart_number)) {
    state->unread_marker = 0;
  } else {
    *corrupt = true;
    if (!KIVOJ_ResyncToRST(state, flags->next_restart_number)) return kMcuFail;
  }
  flags->next_restart_number = static_cast<uint8_t>((flags->next_restart_number + 1) & 7);
  // Every predictor: a progressive scan of one component keeps its predictor
  // at the component's frame index.
  for (int i = 0; i < kMaxComponents; ++i) e->last_dc_val[i] = 0;
  e->restarts_to_go = state->restart_interval;
  if (state->unread_marker == 0) e->insufficient_data = 0;
  return kMcuOk;
}

}  // namespace zv::jpeg

using namespace zv::jpeg;

int KIVOJ_NextRestartMarker(KIVOJ_DecoderInfo* state) {
  uint32_t passed = 0;
  return next_marker(state, &passed);
}

int KIVOJ_ResyncToRST(KIVOJ_DecoderInfo* state, int32_t desired) {
  const uint32_t d = static_cast<uint32_t>(desired);
  for (;;) {
    const uint32_t m = state->unread_marker;
    bool scan_on = false;
    if (m < kMarkerMin) {
      scan_on = true;
    } else if (m < kMarkerRst0 || m > kMarkerRst7) {
      return kMcuOk;  // left for the decoder
    } else if (m == rst(d + 1) || m == rst(d + 2)) {
      return kMcuOk;
    } else if (m == rst(d - 1) || m == rst(d - 2)) {
      scan_on = true;
    } else {
      state->unread_marker = 0;  // RST(d), RST(d + 3..5): accepted
      return kMcuOk;
    }
    if (scan_on) {
      uint32_t passed = 0;
      if (!next_marker(state, &passed)) return kMcuFail;
    }
  }
}

int KIVOJ_ProcessRestartMarker(KIVOJ_DecoderInfo* state) {
  bool corrupt = false;
  return process_restart(state, &corrupt);
}

int KIVOJ_SkipMcuUsingRST(KIVOJ_DecoderInfo* state) {
  const DecInfo* info = state->dec_info;
  if (info == nullptr || info->region.flag == 0 || state->restart_interval == 0) return 0;
  const int64_t s = info->sample_size < 2 ? 1 : info->sample_size;
  const int64_t mcu_w = state->mcu_width ? state->mcu_width : 8;
  const int64_t mcu_h = state->mcu_height ? state->mcu_height : 8;
  const int64_t top = (s * info->region.y) / mcu_h;
  const int64_t left = (info->region.x * s) / mcu_w;
  const uint64_t row_start = static_cast<uint64_t>(state->midpoint_row_counter) * static_cast<uint64_t>(mcu_h);
  if (row_start >= static_cast<uint64_t>(s * info->region.y)) return 0;
  const int64_t first = top * state->mcus_per_row + left;
  const int64_t current = static_cast<int64_t>(state->mcus_per_row) * state->midpoint_row_counter +
                          state->current_mcu_col;
  if (first < current) return 0;
  if (current % state->restart_interval == 0) {
    KIVOJ_ProcessRestartMarker(state);
    return 1;
  }
  return 2;
}

namespace {

int decode_mcu_whole(KIVOJ_DecoderInfo* state, int16_t** mcu_blocks) {
  bool corrupt = false;
  const int early = restart_and_band(state, &corrupt);
  if (early >= 0) return early;
  if (state->region_map.records != nullptr && state->region_level == kRegionPlain &&
      !capture_record(state)) {
    return kMcuFail;
  }
  return decode_mcu_blocks(state, mcu_blocks, corrupt, StoreRule::kAll);
}

}  // namespace

int KIVOJ_DecodeMcu(KIVOJ_DecoderInfo* state, int16_t** mcu_blocks) {
  if (ZV_UNLIKELY(state->chunk_merge != nullptr)) {
    // An MCU a merging 1/8 decoder needs whole (its edge MCUs) is decoded
    // from the chunk's exact position.
    chunk_merge_before_decode(state);
    const int r = decode_mcu_whole(state, mcu_blocks);
    chunk_merge_after_decode(state, r);
    return r;
  }
  return decode_mcu_whole(state, mcu_blocks);
}

int KIVOJ_SkipMcu(KIVOJ_DecoderInfo* state, int16_t** mcu_blocks) {
  if (hops_interval(state)) return hop_mcu(state);
  bool corrupt = false;
  const int early = restart_and_band(state, &corrupt);
  if (early >= 0) return early;
  return decode_mcu_blocks(state, mcu_blocks, corrupt, StoreRule::kPredictorsOnly);
}
