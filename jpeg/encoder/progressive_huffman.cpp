// The progressive Huffman coder: DC first and refinement scans, AC first
// and refinement scans with end-of-band runs and buffered correction bits,
// each run as a statistics pass (symbols counted, the scan's optimal tables
// built at its end) or as an output pass.
//
// Bits are collected in the 64-bit accumulator of the block coder's bit
// writer and written a word at a time (00 after every FF). Room is made
// before each MCU; the coder then writes without bound checks.
#include <cstdint>
#include <cstring>

#include "frame/os_wrappers.h"
#include "jpeg/encoder/encoder_state.h"
#include "jpeg/encoder/huffman_block_kernels.h"
#include "jpeg/encoder/progressive_coder.h"
#include "platform/android_log.h"
#include "zorvi/zorvikivo_encode.h"
#include "zorvi/zorvikivo_encode_passes.h"

namespace zv::jpegenc {
namespace {

// n must stay in 0 to 31, because a shift by 32 is undefined; n of 0 gives 0.
inline uint32_t low_bits(uint32_t v, int32_t n) { return v & ((1u << n) - 1u); }

// Bits written as they come; at the end of `wrote`, whole bytes are out and
// fewer than 8 bits pend.
void drain_bytes(BitWriter& w) {
  // The newest bit sits at the low end of `acc` and `free` counts its unused bits, so 64 - free
  // bits pend. Taking bytes from the top down keeps stream order: with 19 pending, n goes 11 then
  // 3, two bytes leave and 3 bits stay. Written bits are not cleared from `acc`, so `free` alone
  // tells which bits still count.
  int32_t n = 64 - w.free;
  while (n >= 8) {
    n -= 8;
    write_byte_stuffed(w, static_cast<uint8_t>(w.acc >> n));
  }
  w.free = 64 - n;
}

// Pads the pending bits with 1 bits to a byte boundary and writes them.
void pad_and_drain(BitWriter& w) {
  const int32_t n = 64 - w.free;
  // With 13 bits pending, 13 & 7 is 5 and the pad is 3. The outer & 7 turns a pad of 8 into 0 when
  // the bits already end on a byte boundary.
  const int32_t pad = (8 - (n & 7)) & 7;
  if (pad != 0) {
    w.acc = (w.acc << pad) | ((1u << pad) - 1u);
    w.free -= pad;
  }
  drain_bytes(w);
  // Every pending bit has been written by now; clearing `acc` drops the stale copies that
  // drain_bytes leaves behind.
  w.acc = 0;
  w.free = 64;
}

// Emission of one MCU, counting (kGather) or writing.
template <bool kGather>
struct Emitter {
  // The writer `w` is a local copy of the coder's bit state. end_mcu copies it back, so a path
  // that emits without ending there must store or reset that state itself. `out` stays null until
  // sink room is reserved, and a counting pass never needs it.
  EncProgCoder* e;
  BitWriter w;

  explicit Emitter(EncProgCoder* coder) : e(coder), w{coder->acc, coder->free, nullptr} {}

  void symbol(int32_t slot, uint32_t sym) {
    if (kGather) {
      ++e->counts[slot][sym];
    } else {
      const EncDerivedTbl* t = e->derived[slot];
      put_bits(w, t->code[sym], t->length[sym]);
    }
  }
  // A symbol followed by n raw bits (already masked).
  void symbol_bits(int32_t slot, uint32_t sym, uint32_t bits, int32_t n) {
    if (kGather) {
      ++e->counts[slot][sym];
    } else {
      const EncDerivedTbl* t = e->derived[slot];
      // Code and raw bits go out in one put: shifting the code left by n leaves room for the bits
      // below it. Bits above n in `bits` would corrupt the code, hence the masking required of
      // callers.
      put_bits(w, (static_cast<uint64_t>(t->code[sym]) << n) | bits, t->length[sym] + n);
    }
  }
  void bits(uint32_t bits, int32_t n) {
    if (!kGather) put_bits(w, bits, n);
  }
  void buffered(const uint8_t* buf, uint32_t count) {
    if (kGather) return;
    while (count != 0) {
      // Each buffer byte carries one bit in its lowest position. They are packed up to 24 at a
      // time, first byte highest, so the stream keeps buffer order.
      const uint32_t n = count < 24 ? count : 24;
      uint32_t v = 0;
      for (uint32_t i = 0; i < n; ++i) v = (v << 1) | (buf[i] & 1u);
      put_bits(w, v, static_cast<int32_t>(n));
      buf += n;
      count -= n;
    }
  }
  // The pending end-of-band run and its correction bits.
  void eobrun() {
    if (e->eobrun == 0) return;
    // A run is coded as its bit length less one in the symbol's high nibble, followed by the bits
    // below its leading 1. A run of 5 (binary 101) gives nbits 2, symbol 0x20 and raw bits 01; a
    // run of 1 gives symbol 0x00 and no raw bits.
    const int32_t nbits = bit_length(e->eobrun) - 1;
    symbol_bits(e->ac_slot, static_cast<uint32_t>(nbits) << 4, low_bits(e->eobrun, nbits), nbits);
    e->eobrun = 0;
    // The correction bits belong to the blocks inside the run, so they must directly follow its
    // symbol. Both counters are cleared here, which makes a second call do nothing.
    buffered(e->correction, e->buffered);
    e->buffered = 0;
  }
};

// Starts an MCU: room in the sink for an output pass, and the restart
// marker when one is due. False when the sink has failed.
template <bool kGather>
bool begin_mcu(JEInfo* state, Emitter<kGather>& m) {
  if (!kGather) {
    EncSink* s = state->sink;
    // Room is reserved for every block of the MCU plus one share more, since a pending run, its
    // correction bits and a restart marker may come first. `out` has to be set before anything
    // below emits.
    if (!sink_reserve(s, static_cast<size_t>(kProgRoomPerBlock) * (state->blocks_in_mcu + 1u))) return false;
    m.w.out = s->buffer + s->position;
  }
  EncProgCoder* e = m.e;
  // The marker is written at the start of the MCU after a full interval, so none follows the last
  // MCU of a scan. With an interval of 4, MCUs 0 to 3 count down to 0 and MCU 4 opens with FF D0.
  // An end-of-band run may not cross the marker, so it is flushed first, and the marker needs byte
  // alignment.
  if (state->restart_interval != 0 && e->restarts_to_go == 0) {
    m.eobrun();
    if (!kGather) {
      pad_and_drain(m.w);
      *m.w.out++ = 0xFF;
      *m.w.out++ = static_cast<uint8_t>(0xD0 + (e->next_restart & 7));
    }
    // Decoding restarts without history after a marker, so the DC predictors return to 0, or in an
    // AC scan the run state is emptied.
    if (state->ss == 0) {
      for (int32_t& dc : e->last_dc) dc = 0;
    } else {
      e->eobrun = 0;
      e->buffered = 0;
    }
  }
  return true;
}

// Stores the bit state for the next MCU, including bits that do not yet fill a word; the sink
// position covers only bytes already written. The restart count is reloaded here rather than in
// begin_mcu, so that zero still marks the MCU that carries the marker. Returns 1.
template <bool kGather>
int32_t end_mcu(JEInfo* state, Emitter<kGather>& m) {
  EncProgCoder* e = m.e;
  e->acc = m.w.acc;
  e->free = m.w.free;
  if (!kGather) state->sink->position = static_cast<size_t>(m.w.out - state->sink->buffer);
  if (state->restart_interval != 0) {
    if (e->restarts_to_go == 0) {
      e->restarts_to_go = state->restart_interval;
      e->next_restart = (e->next_restart + 1) & 7;
    }
    --e->restarts_to_go;
  }
  return 1;
}

// Codes each block's DC value, reduced by `al` bits, as a difference from the previous one of the
// same scan component. If the sink has failed, the MCU is dropped and 1 is still returned.
template <bool kGather>
int32_t dc_first(JEInfo* state, int16_t* const* blocks) {
  Emitter<kGather> m(state->progressive_coder);
  if (!begin_mcu(state, m)) return 1;
  EncProgCoder* e = m.e;
  const int32_t al = state->al;
  for (uint32_t b = 0; b < state->blocks_in_mcu; ++b) {
    const uint32_t ci = state->mcu_membership[b];
    // The shift rounds towards minus infinity, as the format asks for DC: -5 with al 1 becomes -3,
    // not -2.
    const int32_t t = static_cast<int32_t>(blocks[b][0]) >> al;
    const int32_t diff = t - e->last_dc[ci];
    e->last_dc[ci] = t;
    const int32_t nbits = bit_length(static_cast<uint32_t>(diff < 0 ? -diff : diff));
    // A negative difference is sent as its value minus 1, cut to nbits. For -5, nbits is 3 and -6
    // ends in 010; for +5 the bits are 101. A zero difference sends only symbol 0.
    m.symbol_bits(state->scan_components[ci]->dc_slot & 3, static_cast<uint32_t>(nbits),
                  low_bits(static_cast<uint32_t>(diff + (diff >> 31)), nbits), nbits);
  }
  return end_mcu(state, m);
}

// The block of an AC scan analysed; its non-zero coefficients in the band.
inline uint64_t analyse_band(const JEInfo* state, const int16_t* block, ProgBlockInfo* info) {
  state->progressive_coder->analyse(block, state->al, info);
  // The two masks keep bits ss to se: for ss 1 and se 5 they leave 0x3E. Both bounds must lie in 0
  // to 63 for the shifts to be defined.
  return info->nonzero & (~uint64_t{0} << state->ss) & (~uint64_t{0} >> (63 - state->se));
}

// Codes one block by jumping from one set bit of the band's non-zero mask to the next, so zeros
// cost no loop steps. Blocks that end in zeros are gathered in `eobrun` across calls. A null block
// returns 0 before any state changes.
template <bool kGather>
int32_t ac_first(JEInfo* state, int16_t* const* blocks) {
  const int16_t* block = blocks[0];
  if (block == nullptr) return 0;
  Emitter<kGather> m(state->progressive_coder);
  if (!begin_mcu(state, m)) return 1;
  EncProgCoder* e = m.e;
  const int32_t ss = state->ss, se = state->se;
  ProgBlockInfo info;
  uint64_t nonzero = analyse_band(state, block, &info);
  const int32_t slot = e->ac_slot;
  int32_t prev = ss - 1;
  while (nonzero != 0) {
    const int32_t k = __builtin_ctzll(nonzero);
    nonzero &= nonzero - 1;
    int32_t run = k - prev - 1;
    prev = k;
    // The pending run describes earlier blocks, so it has to be written before this block's first
    // symbol.
    if (e->eobrun != 0) m.eobrun();
    // A symbol's run nibble holds at most 15, so each 0xF0 stands for 16 zeros. With prev 0 and k
    // 20, run is 19: one 0xF0, then run 3; a magnitude of 5 has size 3, giving symbol 0x33.
    for (; run > 15; run -= 16) m.symbol(slot, 0xF0);
    const uint32_t a = info.mag[k];
    const int32_t size = bit_length(a);
    // Negative values send the complement of the magnitude: -5 gives 010 where +5 gives 101. The
    // sign comes from the unshifted coefficient, as `mag` holds none.
    const uint32_t field = low_bits(block[k] < 0 ? ~a : a, size);
    m.symbol_bits(slot, static_cast<uint32_t>(run << 4) + static_cast<uint32_t>(size), field, size);
  }
  // Zeros after the last coded coefficient make this block part of the end-of-band run; a block
  // whose coefficient at se is non-zero does not join. The run is flushed at its largest codable
  // length.
  if (prev < se && ++e->eobrun == kMaxEobRun) m.eobrun();
  return end_mcu(state, m);
}

// Sends bit `al` of each DC value raw. No Huffman symbol is involved, so the statistics pass
// counts nothing here.
template <bool kGather>
int32_t dc_refine(JEInfo* state, int16_t* const* blocks) {
  Emitter<kGather> m(state->progressive_coder);
  if (!begin_mcu(state, m)) return 1;
  const int32_t al = state->al;
  for (uint32_t b = 0; b < state->blocks_in_mcu; ++b) {
    m.bits(static_cast<uint32_t>(blocks[b][0] >> al) & 1u, 1);
  }
  return end_mcu(state, m);
}

// Codes one block of a refinement scan. Coefficients that turn non-zero get a symbol and a sign
// bit; those already non-zero give only a correction bit, held back until the next symbol. Bits
// left at the block's end join the pending end-of-band run. A null block returns 0.
template <bool kGather>
int32_t ac_refine(JEInfo* state, int16_t* const* blocks) {
  const int16_t* block = blocks[0];
  if (block == nullptr) return 0;
  Emitter<kGather> m(state->progressive_coder);
  if (!begin_mcu(state, m)) return 1;
  EncProgCoder* e = m.e;
  const int32_t ss = state->ss, se = state->se;
  ProgBlockInfo info;
  uint64_t nonzero = analyse_band(state, block, &info);
  // The last coefficient that becomes non-zero in this scan (0: none).
  int32_t eob = 0;
  for (uint64_t rest = nonzero; rest != 0;) {
    const int32_t k = 63 - __builtin_clzll(rest);
    // Magnitude 1 after the shift means that the coefficient was zero in the earlier scans. The
    // search goes down from the highest index, so the first hit is the last such coefficient.
    if (info.mag[k] == 1) {
      eob = k;
      break;
    }
    rest &= ~(uint64_t{1} << k);
  }
  const int32_t slot = e->ac_slot;
  // This block's correction bits are appended behind those of the pending run, so they are already
  // in place if the block joins that run.
  uint8_t* bits = e->correction + e->buffered;
  uint32_t count = 0;
  int32_t run = 0;  // zeros not yet coded; earlier non-zero ones do not end it
  int32_t prev = ss - 1;
  while (nonzero != 0) {
    const int32_t k = __builtin_ctzll(nonzero);
    nonzero &= nonzero - 1;
    run += k - prev - 1;
    prev = k;
    // Past `eob` no new coefficient follows, so long zero runs there are left to the end-of-band
    // run instead of costing 0xF0 symbols.
    while (run > 15 && k <= eob) {
      m.eobrun();
      m.symbol(slot, 0xF0);
      run -= 16;
      // The order is pending run, 0xF0, then the correction bits of the coefficients passed so
      // far. eobrun() has emptied the stored bits, so collection restarts at the front of the
      // buffer.
      m.buffered(bits, count);
      bits = e->correction;
      count = 0;
    }
    const uint32_t a = info.mag[k];
    if (a > 1) {
      bits[count++] = static_cast<uint8_t>(a & 1u);
      continue;
    }
    m.eobrun();
    // A new coefficient always has size 1, so the low nibble is 1 and the single raw bit is the
    // sign, 1 for positive. A run of 2 gives symbol 0x21.
    m.symbol_bits(slot, static_cast<uint32_t>(run << 4) + 1, block[k] < 0 ? 0u : 1u, 1);
    m.buffered(bits, count);
    bits = e->correction;
    count = 0;
    run = 0;
  }
  // Trailing zeros or unsent correction bits put the block into the run. A block may add up to 63
  // bits before this limit is tested again, so the buffer has to hold that many beyond
  // kMaxBufferedBits - 1.
  run += se - prev;
  if (run > 0 || count > 0) {
    ++e->eobrun;
    e->buffered += count;
    if (e->eobrun == kMaxEobRun || e->buffered >= kMaxBufferedBits) m.eobrun();
  }
  return end_mcu(state, m);
}

// The memory must start as zeros: the pass setup takes a null table or buffer pointer to mean not
// yet allocated.
void* zeroed_block(size_t bytes) {
  void* p = ZORVIKIVO_OsMalloc(bytes);
  if (p != nullptr) std::memset(p, 0, bytes);
  return p;
}

// `line` is a small number naming the failing allocation in the log, not a source line. The false
// result becomes the 0 that zjpeg_start_pass_phuff returns.
bool fail_memory(JEInfo* state, int line) {
  set_error(state, ZV_ENC_ERR_NO_MEMORY);
  ZV_LOGI(kLogTag, "[%s : memalloc Fail!!(%d)]\n", "zjpeg_start_pass_phuff", line);
  return false;
}

// A working bit state as the coder's bit writer at the sink's position,
// with room for `room` bytes; false when the sink has failed.
bool open_bits(EncBitState* bits, BitWriter* w, size_t room) {
  EncSink* s = bits->state->sink;
  if (!sink_reserve(s, room)) return false;
  *w = BitWriter{bits->bit_buffer, 64 - bits->bit_count, s->buffer + s->position};
  return true;
}

// Writes the whole bytes and stores the rest, fewer than 8 bits. The mask removes bits already
// written, which drain_bytes leaves in `acc`.
void close_bits(EncBitState* bits, BitWriter* w) {
  drain_bytes(*w);
  EncSink* s = bits->state->sink;
  s->position = static_cast<size_t>(w->out - s->buffer);
  bits->bit_count = 64 - w->free;
  bits->bit_buffer = static_cast<uint32_t>(low_bits(static_cast<uint32_t>(w->acc), bits->bit_count));
}

}  // namespace
}  // namespace zv::jpegenc

using namespace zv::jpegenc;

extern "C" {

// The gather flag is tested once per MCU and picks a template instance, so the coding loops hold
// no run-time test for the pass type. The three entry points below do the same.
int32_t zjpeg_encode_mcu_DC_first(JEInfo* state, int16_t* const* blocks) {
  return state->progressive_coder->gather ? dc_first<true>(state, blocks) : dc_first<false>(state, blocks);
}

int32_t zjpeg_encode_mcu_AC_first(JEInfo* state, int16_t* const* blocks) {
  return state->progressive_coder->gather ? ac_first<true>(state, blocks) : ac_first<false>(state, blocks);
}

int32_t zjpeg_encode_mcu_DC_refine(JEInfo* state, int16_t* const* blocks) {
  return state->progressive_coder->gather ? dc_refine<true>(state, blocks)
                                          : dc_refine<false>(state, blocks);
}

int32_t zjpeg_encode_mcu_AC_refine(JEInfo* state, int16_t* const* blocks) {
  return state->progressive_coder->gather ? ac_refine<true>(state, blocks)
                                          : ac_refine<false>(state, blocks);
}

// Ends an output scan: the last end-of-band run is still pending and must precede the padding. If
// the sink has failed, the coder's state stays untouched.
void zjpeg_finish_pass_phuff(JEInfo* state) {
  EncProgCoder* e = state->progressive_coder;
  EncSink* s = state->sink;
  if (!sink_reserve(s, kProgRoomPerBlock)) return;
  Emitter<false> m(e);
  m.w.out = s->buffer + s->position;
  m.eobrun();
  pad_and_drain(m.w);
  s->position = static_cast<size_t>(m.w.out - s->buffer);
  // The emitter changed only its own copy of the bit state, so the coder's is reset by hand.
  e->acc = 0;
  e->free = 64;
}

void zjpeg_finish_pass_gather_phuff(JEInfo* state) {
  EncProgCoder* e = state->progressive_coder;
  Emitter<true> m(e);
  // The last pending run has to be counted too; otherwise its symbol could lack a code in the
  // table built below.
  m.eobrun();
  const bool dc_scan = state->ss == 0;
  bool did[4] = {};
  for (int ci = 0; ci < state->comps_in_scan; ++ci) {
    const EncComponent* c = state->scan_components[ci];
    // DC refinement uses no Huffman symbols, so there is no table to build.
    if (dc_scan && state->ah != 0) continue;
    const int slot = dc_scan ? c->dc_slot : c->ac_slot;
    // Components may share a slot; `did` makes each table get built once.
    if (slot >= 4 || did[slot] || e->counts[slot] == nullptr) continue;
    did[slot] = true;
    EncHuffSpec* spec = dc_scan ? state->dc_specs[slot] : state->ac_specs[slot];
    if (spec == nullptr) {
      set_error(state, ZV_ENC_ERR_LAYOUT);
      continue;
    }
    build_optimal_table(e->counts[slot], &spec->table, true);
    // The new table has to reach the stream before the scan that uses it, so it is marked as not
    // yet sent.
    spec->sent = 0;
  }
}

void zjpeg_gen_optimal_table(void*, HuffTableSpec* spec, const uint32_t* counts) {
  if (spec != nullptr && counts != nullptr) build_optimal_table(counts, spec, true);
}

// Prepares one scan and returns 1, or 0 on failure. The coder, count arrays and correction buffer
// are allocated on first need and kept for later scans; the run, predictor, bit and restart state
// starts afresh each time. `ss`, `se`, `ah`, `al` and the scan components must be set before the
// call.
int32_t zjpeg_start_pass_phuff(JEInfo* state, int32_t gather) {
  if (state == nullptr) return 0;
  EncProgCoder* e = state->progressive_coder;
  if (e == nullptr) {
    e = static_cast<EncProgCoder*>(zeroed_block(sizeof(EncProgCoder)));
    if (e == nullptr) return fail_memory(state, 1);
    e->state = state;
    e->analyse = select_prog_analyse();
    state->progressive_coder = e;
  }
  e->gather = gather != 0 ? 1 : 0;
  const bool dc_scan = state->ss == 0;
  if (state->ah == 0) {
    e->encode_mcu = dc_scan ? zjpeg_encode_mcu_DC_first : zjpeg_encode_mcu_AC_first;
  } else if (dc_scan) {
    e->encode_mcu = zjpeg_encode_mcu_DC_refine;
  } else {
    e->encode_mcu = zjpeg_encode_mcu_AC_refine;
    // Only AC refinement stores correction bits, so the buffer is not allocated until the first
    // such scan.
    if (e->correction == nullptr) {
      e->correction = static_cast<uint8_t*>(zeroed_block(kCorrectionBits));
      if (e->correction == nullptr) return fail_memory(state, 2);
    }
  }
  e->finish_pass = e->gather ? zjpeg_finish_pass_gather_phuff : zjpeg_finish_pass_phuff;
  for (int ci = 0; ci < state->comps_in_scan; ++ci) {
    const EncComponent* c = state->scan_components[ci];
    e->last_dc[ci] = 0;
    int slot;
    if (dc_scan) {
      if (state->ah != 0) continue;
      slot = c->dc_slot;
    } else {
      slot = c->ac_slot;
      // The run state keeps a single AC slot, which is enough because a progressive AC scan holds
      // one component.
      e->ac_slot = slot;
    }
    if (slot >= 4) continue;
    if (e->gather) {
      if (e->counts[slot] == nullptr) {
        e->counts[slot] = static_cast<uint32_t*>(ZORVIKIVO_OsMalloc(sizeof(uint32_t) * ZV_HUFF_COUNTS));
        if (e->counts[slot] == nullptr) return fail_memory(state, 3);
      }
      // Counts are cleared for each scan, and a slot shared by two components is merely cleared
      // twice before counting starts.
      std::memset(e->counts[slot], 0, sizeof(uint32_t) * ZV_HUFF_COUNTS);
    } else if (__ivo_jpeg_enc_prepare_derived_tbl(state, dc_scan ? 1 : 0, slot, &e->derived[slot]) == 0) {
      return fail_memory(state, 4);
    }
  }
  e->eobrun = 0;
  e->buffered = 0;
  e->acc = 0;
  e->free = 64;
  e->restarts_to_go = state->restart_interval;
  e->next_restart = 0;
  return 1;
}

// Works on a separate EncBitState and opens and closes it for each symbol, unlike the emitter,
// which keeps its writer for a whole MCU. Only the low 8 bits of `symbol` are used.
void zjpeg_emit_symbol(EncBitState* bits, EncProgCoder* coder, int32_t slot, int32_t symbol) {
  if (bits == nullptr || coder == nullptr || slot < 0 || slot > 3) return;
  const uint32_t sym = static_cast<uint32_t>(symbol) & 0xFFu;
  if (coder->gather) {
    if (coder->counts[slot] != nullptr) ++coder->counts[slot][sym];
    return;
  }
  const EncDerivedTbl* t = coder->derived[slot];
  BitWriter w;
  if (t == nullptr || !open_bits(bits, &w, 16)) return;
  put_bits(w, t->code[sym], t->length[sym]);
  close_bits(bits, &w);
}

// Writes the low `length` bits of `code`. A length above 24 is cut to 24, which also keeps the
// shift in low_bits defined. The result is 1 even when nothing is written, so it does not report a
// failed sink.
int32_t __ivo_jpeg_enc_phuff_write_bits(EncBitState* bits, uint32_t code, int32_t length) {
  if (bits == nullptr || bits->state == nullptr || length <= 0) return 1;
  if (length > 24) length = 24;
  BitWriter w;
  if (!open_bits(bits, &w, 16)) return 1;
  put_bits(w, low_bits(code, length), length);
  close_bits(bits, &w);
  return 1;
}

void zjpeg_emit_buffered_bits(EncBitState* bits, EncProgCoder* coder, const uint8_t* buffer,
                              uint32_t count) {
  if (bits == nullptr || coder == nullptr || buffer == nullptr || coder->gather) return;
  for (uint32_t i = 0; i < count; ++i) __ivo_jpeg_enc_phuff_write_bits(bits, buffer[i] & 1u, 1);
}

void zjpeg_emit_eobrun(EncBitState* bits, EncProgCoder* coder) {
  if (bits == nullptr || coder == nullptr || coder->eobrun == 0) return;
  const int32_t nbits = bit_length(coder->eobrun) - 1;
  zjpeg_emit_symbol(bits, coder, coder->ac_slot, nbits << 4);
  // The whole run is passed on because the callee keeps only the low nbits, dropping the leading 1
  // that the symbol already implies.
  if (nbits > 0 && !coder->gather) __ivo_jpeg_enc_phuff_write_bits(bits, coder->eobrun, nbits);
  coder->eobrun = 0;
  if (coder->correction != nullptr) zjpeg_emit_buffered_bits(bits, coder, coder->correction, coder->buffered);
  coder->buffered = 0;
}

// The run is flushed before the padding, as it belongs to the interval that ends here. Neither
// `next_restart` nor `restarts_to_go` is changed.
int32_t __ivo_prog_jpeg_write_restart_marker(JEInfo* state, EncBitState* bits) {
  if (state == nullptr || bits == nullptr || state->progressive_coder == nullptr) return 1;
  EncProgCoder* e = state->progressive_coder;
  zjpeg_emit_eobrun(bits, e);
  if (!e->gather) {
    BitWriter w;
    if (open_bits(bits, &w, 16)) {
      pad_and_drain(w);
      *w.out++ = 0xFF;
      *w.out++ = static_cast<uint8_t>(0xD0 + (e->next_restart & 7));
      close_bits(bits, &w);
    }
  }
  if (state->ss == 0) {
    // Predictors exist both in the bit state and in the coder; both sets are cleared so that
    // either path starts the interval from 0.
    for (int ci = 0; ci < 3; ++ci) bits->last_dc[ci] = 0;
    for (int32_t& dc : e->last_dc) dc = 0;
  } else {
    e->eobrun = 0;
    e->buffered = 0;
  }
  return 1;
}

}  // extern "C"
