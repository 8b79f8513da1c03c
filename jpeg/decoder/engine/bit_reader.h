// The one bit reader of the Huffman MCU decoders (sequential, scaled, region,
// progressive). Two paths share the same state:
// - fast: no refill and no marker handling. Callers enter it only with at
//   least kFastBlockMargin bytes left per block still to decode, which no
//   block can exceed (see below). At a marker the fill stays on it and
//   appends zero bytes, counted in `pad_bits`; a code longer than 16 bits
//   puts pad_bits past any register. Both raise `fast_fault`. A block that
//   ends with bits >= pad_bits took only data bits and stands; otherwise the
//   caller restores the block's start and goes on from that block on the
//   careful path, after dropping the padding (fast_drop_padding).
// - careful: refills an empty window, stops at markers (kept as the unread
//   marker), and supplies zero bits once the segment has ended. Zero bits
//   that a decode actually consumes are counted, so truncated data is
//   reported instead of decoded as grey.
//
// The register buffer is as wide as a pointer; the entropy state keeps 32
// bits, so a fast MCU gives back whole unread bytes at the end
// (bit_reader_normalise).
#ifndef ZORVI_JPEG_DECODER_ENGINE_BIT_READER_H_
#define ZORVI_JPEG_DECODER_ENGINE_BIT_READER_H_

#include <cstdint>
#include <cstring>

#include "jpeg/decoder/engine/entropy_state.h"
#include "jpeg/decoder/engine/huffman_tables.h"
#include "platform/compiler.h"


struct KIVOJ_DecoderInfo;

namespace zv::jpeg {

#if UINTPTR_MAX > 0xFFFFFFFFu
using BitBuf = uint64_t;
#else
using BitBuf = uint32_t;
#endif
constexpr int kBitBufBits = static_cast<int>(sizeof(BitBuf) * 8);

constexpr int kCarefulFillBits = 25;  // careful fill target
constexpr int kStoredBitsMax = 32;    // bits the entropy state can hold

// Bound on the input one block can take on the fast path: 64 symbols of at
// most 16 + 15 bits, every byte stuffed (2 input bytes per 8 bits), plus the
// look-ahead of a full register and the byte after a 0xFF.
constexpr int kFastBlockMargin = 2 * (64 * 31 + 7) / 8 + 2 * (kBitBufBits / 8) + 1 + 15;

constexpr int kSymbolBadCode = -1;   // careful path: code longer than 16 bits
// pad_bits after an invalid code on the fast path: more than a register holds.
constexpr int kFastBadCodePad = 4 * kBitBufBits;

// Where the careful path gets more bytes and where it reports the end of the
// segment.
struct ReaderSource {
  uint32_t* unread_marker;     // decoder state's unread marker
  uint8_t* insufficient_data;  // entropy state's flag (set at the first zero fill)
  // Makes more bytes available at *data: count > 0, 0 at the end of input,
  // < 0 on a read error.
  int32_t (*refill)(void* context, const uint8_t** data);
  void* context;
};

struct BitReader {
  BitBuf buf;               // valid bits are the lowest `bits` bits
  int bits;                 // may go below 0 (bit-by-bit mode, skip walk)
  const uint8_t* ptr;       // next unread byte
  const uint8_t* end;       // end of the bytes available
  int zero_bits;            // careful: zero-fill bits at the bottom of buf
  bool ended;               // careful: the source ran dry (acts as end of segment)
  bool read_error;          // careful: a refill failed
  bool fast_fault;          // fast: marker or invalid code met
  int pad_bits;             // fast: zero bits appended at a marker, below the data bits
  const ReaderSource* src;  // careful only
};

// Bits the MCU consumed that the data never had (zero fill past the end).
inline bool bit_reader_overran(const BitReader& r) { return r.bits < r.zero_bits; }

ZV_ALWAYS_INLINE void bit_reader_append(BitReader& r, uint32_t byte) {
  r.buf = (r.buf << 8) | byte;
  r.bits += 8;
}

// Next n bits (1..16) without taking them; needs bits >= n.
ZV_ALWAYS_INLINE uint32_t bit_reader_peek(const BitReader& r, int n) {
  return static_cast<uint32_t>(r.buf >> (r.bits - n)) & ((1u << n) - 1);
}

// Takes n bits (1..16); needs bits >= n.
ZV_ALWAYS_INLINE uint32_t bit_reader_take(BitReader& r, int n) {
  r.bits -= n;
  return static_cast<uint32_t>(r.buf >> r.bits) & ((1u << n) - 1);
}

// Takes one bit; past the valid bits it reads 0 and bits goes below 0.
ZV_ALWAYS_INLINE uint32_t bit_reader_take_bit_unchecked(BitReader& r) {
  r.bits -= 1;
  return r.bits >= 0 ? static_cast<uint32_t>(r.buf >> r.bits) & 1u : 0u;
}

// Sign extension of an s-bit value (s = 1..15).
ZV_ALWAYS_INLINE int32_t huff_extend(uint32_t v, int s) {
  const int32_t x = static_cast<int32_t>(v);
  return x < KIVOJ_HUFF_EXTEND_TEST[s] ? x - ((1 << s) - 1) : x;
}

// ---- fast path ---------------------------------------------------------------

ZV_ALWAYS_INLINE void fast_fill_bytes(BitReader& r) {
  while (r.bits <= kBitBufBits - 8) {
    uint32_t c = r.ptr[0];
    if (ZV_LIKELY(c != 0xFF)) {
      r.ptr += 1;
    } else if (r.ptr[1] == 0) {
      r.ptr += 2;
    } else {
      r.fast_fault = true;  // a marker: zero bits, stay on it
      r.pad_bits += 8;
      c = 0;
    }
    bit_reader_append(r, c);
  }
}

ZV_ALWAYS_INLINE void fast_fill(BitReader& r) {
  if constexpr (kBitBufBits >= 64) {
    // Several bytes at once when none of the next eight is 0xFF.
    if (r.bits >= 0) {
      uint64_t word;
      std::memcpy(&word, r.ptr, sizeof(word));
      word = __builtin_bswap64(word);
      const uint64_t inv = ~word;
      const uint64_t ff = (inv - 0x0101010101010101ull) & ~inv & 0x8080808080808080ull;
      if (ZV_LIKELY(ff == 0)) {
        int n = (kBitBufBits - r.bits) >> 3;
        if (n > 7) n = 7;
        r.buf = (r.buf << (8 * n)) | (word >> (64 - 8 * n));
        r.bits += 8 * n;
        r.ptr += n;
        return;
      }
    }
  }
  fast_fill_bytes(r);
}

// Bits to hold before a symbol: on a 64-bit register one fill covers a code
// and its extra bits.
constexpr int kFastSymbolBits = kBitBufBits >= 64 ? 32 : 16;

ZV_ALWAYS_INLINE void fast_ensure(BitReader& r, int n) {
  if (ZV_UNLIKELY(r.bits < n)) fast_fill(r);
}

// Code longer than 8 bits at the top of `bits` valid bits (at least 16):
// (length << 8) | symbol, or -1 when no code of up to 16 bits matches. Takes
// the register by value so that the reader stays in registers.
ZV_NOINLINE int fast_long_code(BitBuf buf, int bits, const KIVOJ_DerivedTable* t);

ZV_ALWAYS_INLINE int fast_symbol(BitReader& r, const KIVOJ_DerivedTable* t) {
  if (r.bits < kFastSymbolBits) fast_fill(r);
  const int32_t e = t->lookup[bit_reader_peek(r, kHuffLookupBits)];
  const int n = e >> 8;
  if (ZV_LIKELY(n <= kHuffLookupBits)) {
    r.bits -= n;
    return e & 0xFF;
  }
  const int code = fast_long_code(r.buf, r.bits, t);
  if (ZV_UNLIKELY(code < 0)) {
    r.fast_fault = true;
    r.pad_bits = kFastBadCodePad;
    return 0;
  }
  r.bits -= code >> 8;
  return code & 0xFF;
}

// True when the fast path took bits the data does not have (zero bits after
// a marker) or met an invalid code.
ZV_ALWAYS_INLINE bool fast_took_padding(const BitReader& r) { return r.bits < r.pad_bits; }

// Drops the zero bits appended at a marker: the reader holds only data bits
// and stands before the marker, as the careful path expects.
ZV_ALWAYS_INLINE void fast_drop_padding(BitReader& r) {
  if (r.pad_bits > 0) {
    r.buf = r.pad_bits >= kBitBufBits ? 0 : r.buf >> r.pad_bits;
    r.bits -= r.pad_bits;
    r.pad_bits = 0;
  }
  r.fast_fault = false;
}

// Extra bits after a symbol (s = 1..15).
ZV_ALWAYS_INLINE uint32_t fast_extra(BitReader& r, int s) {
  if (kBitBufBits < 64) fast_ensure(r, s);
  return bit_reader_take(r, s);
}

// ---- careful path ------------------------------------------------------------

void careful_fill(BitReader& r);
void careful_zero_fill(BitReader& r);
// Symbol, or kSymbolBadCode.
int careful_symbol(BitReader& r, const KIVOJ_DerivedTable* t);

// Makes n bits available (careful fill, then zero fill).
ZV_ALWAYS_INLINE void careful_ensure(BitReader& r, int n) {
  if (r.bits < n) {
    careful_fill(r);
    if (r.bits < n) careful_zero_fill(r);
  }
}

ZV_ALWAYS_INLINE uint32_t careful_extra(BitReader& r, int s) {
  careful_ensure(r, s);
  return bit_reader_take(r, s);
}

// ---- both paths ----------------------------------------------------------------

template <bool kFast>
ZV_ALWAYS_INLINE int read_symbol(BitReader& r, const KIVOJ_DerivedTable* t) {
  if constexpr (kFast) {
    return fast_symbol(r, t);
  } else {
    return careful_symbol(r, t);
  }
}

template <bool kFast>
ZV_ALWAYS_INLINE uint32_t read_extra(BitReader& r, int s) {
  if constexpr (kFast) {
    return fast_extra(r, s);
  } else {
    return careful_extra(r, s);
  }
}

template <bool kFast>
ZV_ALWAYS_INLINE void drop_bits(BitReader& r, int s) {
  if constexpr (kFast) {
    if (kBitBufBits < 64) fast_ensure(r, s);
  } else {
    careful_ensure(r, s);
  }
  r.bits -= s;
}

// Starts a reader over [ptr, ptr + available) with the stored bit state.
inline void bit_reader_load(BitReader& r, uint32_t bit_buffer, int32_t bits_left,
                            const uint8_t* ptr, uint32_t available, const ReaderSource* src) {
  r.buf = bit_buffer;
  r.bits = bits_left;
  r.ptr = ptr;
  r.end = ptr + available;
  r.zero_bits = 0;
  r.ended = false;
  r.read_error = false;
  r.fast_fault = false;
  r.pad_bits = 0;
  r.src = src;
}

// Brings the register down to at most 32 valid bits by giving back whole
// bytes that only the fast path fetched (a 0xFF there always came from a
// stuffed 0xFF 0x00 pair).
inline void bit_reader_normalise(BitReader& r) {
  while (r.bits > kStoredBitsMax) {
    const uint32_t byte = static_cast<uint32_t>(r.buf) & 0xFF;
    r.ptr -= byte == 0xFF ? 2 : 1;
    r.buf >>= 8;
    r.bits -= 8;
  }
}

// The careful reader of an MCU decoder over the decoder state's stream window
// and entropy state: refills read the state's input source into its window
// buffer.
struct McuReader {
  BitReader r;
  ReaderSource src;
};

// Starts `m` from the entropy state's bit buffer and the window's position.
void mcu_reader_load(KIVOJ_DecoderInfo* state, McuReader* m);
// Stores the reader back into the entropy state and the window.
void mcu_reader_store(KIVOJ_DecoderInfo* state, BitReader& r);
// The end of a decoded MCU: the reader and the four DC predictors back into
// the state, one MCU less to the restart; 0 on `data_error` or a reader that
// ran past the data, else 1.
int mcu_write_back(KIVOJ_DecoderInfo* state, BitReader& r, const int32_t* preds, bool data_error);

// ---- AC skip walk -------------------------------------------------------------

constexpr int kSkipBlockEnd = 63;  // AC positions of a block
constexpr int kSkipEobMin = kSkipPositionsEob;
constexpr int kSkipEobMax = kSkipPositionsEob + 61;
// Most bits one skip entry takes: a code of the 12 probed bits and the
// extra bits of its last symbol.
constexpr int kSkipEntryBitsMax = kSkipLookupBits + 15;

// The fast walk's rare step, out of line: the walk from position k on, one
// probe or symbol at a time (entries too long for the bits at hand, codes
// beyond the probe, no skip table). The inline walk hands it a copy of its
// reader, so that the caller's reader never has its address taken and stays
// in registers.
ZV_NOINLINE void skip_ac_fast_rest(BitReader* r, const KIVOJ_DerivedTable* act,
                                   const uint16_t* skip, int k);
// The careful walk. False on a data error (a code longer than 16 bits).
bool skip_ac_careful(BitReader& r, const KIVOJ_DerivedTable* act, const uint16_t* skip, int k);

// Entries take fewer than 64 bits, so the low six bits of an entry are its
// bit count.
constexpr uint32_t kSkipEntryBitsMask = 63;
static_assert(kSkipEntryBitsMax <= static_cast<int>(kSkipEntryBitsMask), "skip entry bit count");

// Fast walk, inline: whole skip entries while they stay inside the block. The
// register is filled before it holds less than one entry can take (on a
// 32-bit register an entry longer than the bits at hand goes to the rest
// walk); faults go to r.fast_fault as on the rest of the fast path.
ZV_ALWAYS_INLINE void skip_ac_fast(BitReader& r, const KIVOJ_DerivedTable* act,
                                   const uint16_t* skip, int k) {
  uint32_t e = 0;
  bool rest = skip == nullptr;
  if (!rest) {
    if constexpr (kBitBufBits >= 64) {
      // The valid bits left-aligned in `top`: a probe is a constant shift and
      // an entry goes with one shift; r.buf changes only at fills. A fill
      // leaves at least 56 bits, so the alignment shift stays below 64.
      if (r.bits < kSkipEntryBitsMax) fast_fill(r);
      int bits = r.bits;
      uint64_t top = static_cast<uint64_t>(r.buf) << (kBitBufBits - bits);
      for (;;) {
        e = skip[top >> (kBitBufBits - kSkipLookupBits)];
        if (ZV_UNLIKELY(e == 0)) {
          rest = true;
          break;
        }
        top <<= e & kSkipEntryBitsMask;
        bits -= static_cast<int>(e & kSkipEntryBitsMask);
        k += static_cast<int>(e >> 8);
        if (k >= kSkipBlockEnd) break;
        if (bits < kSkipEntryBitsMax) {
          r.bits = bits;
          fast_fill(r);
          bits = r.bits;
          top = static_cast<uint64_t>(r.buf) << (kBitBufBits - bits);
        }
      }
      r.bits = bits;
    } else {
      for (;;) {
        if (r.bits < kSkipLookupBits + 4) fast_fill(r);
        e = skip[bit_reader_peek(r, kSkipLookupBits)];
        if (ZV_UNLIKELY(e == 0 || static_cast<int>(e & kSkipEntryBitsMask) > r.bits)) {
          rest = true;
          break;
        }
        r.bits -= static_cast<int>(e & kSkipEntryBitsMask);
        k += static_cast<int>(e >> 8);
        if (k >= kSkipBlockEnd) break;
      }
    }
  }
  if (ZV_UNLIKELY(rest)) {
    BitReader copy = r;
    skip_ac_fast_rest(&copy, act, skip, k);
    r = copy;
    return;
  }
  if (ZV_LIKELY(k >= kSkipEobMin && k <= kSkipEobMax) || k == kSkipBlockEnd) return;
  // The last entry ran into the next block's data: give it back and end the
  // block symbol by symbol (an end of block counts one position, as in its
  // entry). A fast symbol leaves at least 16 bits, enough for its extra bits.
  r.bits += static_cast<int>(e & kSkipEntryBitsMask);
  k -= static_cast<int>(e >> 8);
  while (k < kSkipBlockEnd) {
    const int rs = fast_symbol(r, act);
    drop_bits<true>(r, rs & 15);
    k += (rs >> 4) + 1;
  }
}

// AC skip walk of one block from zig-zag position k (positions consumed so
// far). Returns false on a data error (a code longer than 16 bits; the fast
// path reports it through r.fast_fault instead).
template <bool kFast>
ZV_ALWAYS_INLINE bool skip_ac(BitReader& r, const KIVOJ_DerivedTable* act, const uint16_t* skip,
                              int k) {
  if constexpr (kFast) {
    skip_ac_fast(r, act, skip, k);
    return true;
  } else {
    return skip_ac_careful(r, act, skip, k);
  }
}

}  // namespace zv::jpeg

#endif  // ZORVI_JPEG_DECODER_ENGINE_BIT_READER_H_
