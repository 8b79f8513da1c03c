// Huffman coding of one quantised block (baseline, sequential), and the
// symbol counting of Huffman optimisation: the scalar references (_c), the
// NEON forms and the dispatch points. Both forms share the
// coefficient walk and the bit writer below and differ in how they find the
// non-zero coefficients, so their bytes are the same by construction; the
// kernel test checks it on random and extreme blocks.
//
// Bits are collected in a 64-bit accumulator and written 64 at a time (byte
// by byte with a 00 after every FF when the word holds an FF); at the end of
// the block whole pairs of bytes are written until at most 15 bits are
// pending, which is where a coder writing two bytes whenever 16 bits are
// pending would stand as well. Symbols are indexed modulo 256, so a
// coefficient too large for baseline coding gives wrong bits, never a read
// outside the tables. Nothing checks the room left: the caller keeps
// kMcuRoomPerBlock bytes free per block.
#ifndef ZORVI_JPEG_ENCODER_HUFFMAN_BLOCK_KERNELS_H_
#define ZORVI_JPEG_ENCODER_HUFFMAN_BLOCK_KERNELS_H_

#include <cstdint>
#include <cstring>

#include "zorvi/zorvikivo_encode.h"

namespace zv::jpegenc {

using HuffBlockFn = uint8_t* (*)(EncBitState* bits, uint8_t* out, const int16_t* block,
                                 int32_t last_dc, const EncDerivedTbl* dc, const EncDerivedTbl* ac);

uint8_t* huff_encode_one_block_c(EncBitState* bits, uint8_t* out, const int16_t* block,
                                 int32_t last_dc, const EncDerivedTbl* dc, const EncDerivedTbl* ac);
uint8_t* huff_encode_one_block_neon_impl(EncBitState* bits, uint8_t* out, const int16_t* block,
                                         int32_t last_dc, const EncDerivedTbl* dc,
                                         const EncDerivedTbl* ac);

HuffBlockFn select_huff_block();

// Huffman optimisation: adds the symbols one block codes to 257-entry
// counts (DC category; AC run/size symbols, ZRLs and the end of block).
// False when the DC difference needs more than 11 bits or an AC
// coefficient more than 10: the rest of the block is then not counted.
using HuffCountFn = bool (*)(const int16_t* block, int32_t last_dc, uint32_t* dc_counts,
                             uint32_t* ac_counts);

bool huff_count_one_block_c(const int16_t* block, int32_t last_dc, uint32_t* dc_counts,
                            uint32_t* ac_counts);
bool huff_count_one_block_neon(const int16_t* block, int32_t last_dc, uint32_t* dc_counts,
                               uint32_t* ac_counts);

HuffCountFn select_huff_count();

// Pending bits of a block being coded: `free` bits of the 64-bit
// accumulator are still empty; bits above the pending ones are don't-care.
struct BitWriter {
  uint64_t acc;
  int32_t free;
  uint8_t* out;
};

inline bool has_ff_byte(uint64_t w) {
  const uint64_t x = ~w;
  return ((x - 0x0101010101010101ull) & ~x & 0x8080808080808080ull) != 0;
}

inline void write_byte_stuffed(BitWriter& w, uint8_t b) {
  *w.out++ = b;
  if (b == 0xFF) *w.out++ = 0;
}

// Writes the 8 bytes of a full accumulator.
inline void write_word(BitWriter& w, uint64_t word) {
  if (!has_ff_byte(word)) {
    const uint64_t be = __builtin_bswap64(word);
    std::memcpy(w.out, &be, 8);
    w.out += 8;
    return;
  }
  for (int shift = 56; shift >= 0; shift -= 8) write_byte_stuffed(w, static_cast<uint8_t>(word >> shift));
}

// Appends the low `len` bits of `bits` (len <= 32; no bits set above len).
inline void put_bits(BitWriter& w, uint64_t bits, int32_t len) {
  w.free -= len;
  if (w.free >= 0) {
    w.acc = (w.acc << len) | bits;
    return;
  }
  const int32_t over = -w.free;  // bits that do not fit, 1..32
  write_word(w, (w.acc << (len - over)) | (bits >> over));
  w.acc = bits;
  w.free += 64;
}

// Writes byte pairs until fewer than 16 bits are pending.
inline void settle(BitWriter& w) {
  int32_t n = 64 - w.free;
  while (n >= 16) {
    n -= 16;
    const uint32_t half = static_cast<uint32_t>(w.acc >> n);
    write_byte_stuffed(w, static_cast<uint8_t>(half >> 8));
    write_byte_stuffed(w, static_cast<uint8_t>(half));
  }
  w.free = 64 - n;
}

inline int32_t bit_length(uint32_t a) { return a == 0 ? 0 : 32 - __builtin_clz(a); }

// Low nbits bits of v (v >= 0) or of v - 1 (v < 0).
inline uint32_t value_bits(int32_t v, int32_t nbits) {
  return static_cast<uint32_t>(v + (v >> 31)) & ((1u << nbits) - 1u);
}

// Codes one block. `coef(k)` gives the coefficient at zig-zag position k
// as a Coef with its bit length (1..16) and its value field v or v - 1 (not
// yet masked); `nonzero` holds bit k for every non-zero AC coefficient
// (bit 0 clear).
struct CoefBits {
  int32_t nbits;
  int32_t field;
};

inline CoefBits coef_bits(int32_t v) {
  return {32 - __builtin_clz(static_cast<uint32_t>(v < 0 ? -v : v)), v + (v >> 31)};
}

template <typename Coef>
inline uint8_t* code_block(EncBitState* st, uint8_t* out, int32_t dc_value, Coef coef,
                           uint64_t nonzero, int32_t last_dc, const EncDerivedTbl* dc,
                           const EncDerivedTbl* ac) {
  BitWriter w{st->bit_buffer, 64 - st->bit_count, out};
  const int32_t diff = static_cast<int16_t>(static_cast<uint16_t>(dc_value - last_dc));
  const int32_t dn = bit_length(static_cast<uint32_t>(diff < 0 ? -diff : diff));
  put_bits(w, (static_cast<uint64_t>(dc->code[dn]) << dn) | value_bits(diff, dn), dc->length[dn] + dn);
  int32_t prev = 0;
  while (nonzero != 0) {
    const int32_t k = __builtin_ctzll(nonzero);
    nonzero &= nonzero - 1;
    int32_t run = k - prev - 1;
    prev = k;
    while (run >= 16) {
      put_bits(w, ac->code[0xF0], ac->length[0xF0]);
      run -= 16;
    }
    const CoefBits c = coef(k);
    const uint32_t sym = static_cast<uint32_t>((run << 4) + c.nbits) & 0xFFu;
    const uint32_t field = static_cast<uint32_t>(c.field) & ((1u << c.nbits) - 1u);
    put_bits(w, (static_cast<uint64_t>(ac->code[sym]) << c.nbits) | field, ac->length[sym] + c.nbits);
  }
  if (prev != 63) put_bits(w, ac->code[0], ac->length[0]);
  settle(w);
  st->bit_buffer = static_cast<uint32_t>(w.acc);
  st->bit_count = 64 - w.free;
  return w.out;
}

// Counts one block: the same walk as code_block, symbols counted instead
// of coded.
template <typename Coef>
inline bool count_block(int32_t dc_value, Coef coef, uint64_t nonzero, int32_t last_dc,
                        uint32_t* dc_counts, uint32_t* ac_counts) {
  const int32_t diff = dc_value - last_dc;
  const int32_t dn = bit_length(static_cast<uint32_t>(diff < 0 ? -diff : diff));
  ++dc_counts[dn];
  if (dn > 11) return false;
  int32_t prev = 0;
  while (nonzero != 0) {
    const int32_t k = __builtin_ctzll(nonzero);
    nonzero &= nonzero - 1;
    const int32_t run = k - prev - 1;
    prev = k;
    ac_counts[0xF0] += static_cast<uint32_t>(run >> 4);
    const int32_t nbits = coef(k).nbits;
    if (nbits > 10) return false;
    ++ac_counts[((run & 15) << 4) + nbits];
  }
  if (prev != 63) ++ac_counts[0];
  return true;
}

}  // namespace zv::jpegenc

#endif  // ZORVI_JPEG_ENCODER_HUFFMAN_BLOCK_KERNELS_H_
