// Huffman coding of one quantised block (baseline, sequential): the scalar
// reference (_c), the NEON form and the dispatch point. Both forms share the
// coefficient walk and the bit writer below and differ in how they find the
// non-zero coefficients, so their bytes are the same by construction; the
// kernel test checks it on random and extreme blocks.
//
// Bits are collected in a 64-bit accumulator and written 32 at a time (byte
// by byte with a 00 after every FF when a word holds an FF); at the end of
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

// Pending bits of a block being coded.
struct BitWriter {
  uint64_t acc;   // pending bits in the low n bits
  int32_t n;
  uint8_t* out;
};

inline bool word_has_ff(uint32_t w) {
  const uint32_t x = ~w;
  return ((x - 0x01010101u) & ~x & 0x80808080u) != 0;
}

inline void write_byte_stuffed(BitWriter& w, uint8_t b) {
  *w.out++ = b;
  if (b == 0xFF) *w.out++ = 0;
}

// Appends the low `len` bits of `bits` (len <= 32; no bits set above len).
inline void put_bits(BitWriter& w, uint32_t bits, int32_t len) {
  w.acc = (w.acc << len) | bits;
  w.n += len;
  if (w.n >= 32) {
    w.n -= 32;
    const uint32_t word = static_cast<uint32_t>(w.acc >> w.n);
    if (!word_has_ff(word)) {
      w.out[0] = static_cast<uint8_t>(word >> 24);
      w.out[1] = static_cast<uint8_t>(word >> 16);
      w.out[2] = static_cast<uint8_t>(word >> 8);
      w.out[3] = static_cast<uint8_t>(word);
      w.out += 4;
    } else {
      write_byte_stuffed(w, static_cast<uint8_t>(word >> 24));
      write_byte_stuffed(w, static_cast<uint8_t>(word >> 16));
      write_byte_stuffed(w, static_cast<uint8_t>(word >> 8));
      write_byte_stuffed(w, static_cast<uint8_t>(word));
    }
  }
}

// Writes byte pairs until fewer than 16 bits are pending.
inline void settle(BitWriter& w) {
  while (w.n >= 16) {
    w.n -= 16;
    const uint32_t half = static_cast<uint32_t>(w.acc >> w.n);
    write_byte_stuffed(w, static_cast<uint8_t>(half >> 8));
    write_byte_stuffed(w, static_cast<uint8_t>(half));
  }
}

inline int32_t bit_length(uint32_t a) { return a == 0 ? 0 : 32 - __builtin_clz(a); }

// Low nbits bits of v (v >= 0) or of v - 1 (v < 0).
inline uint32_t value_bits(int32_t v, int32_t nbits) {
  return static_cast<uint32_t>(v + (v >> 31)) & ((1u << nbits) - 1u);
}

// Codes a block given in zig-zag order with `nonzero` holding bit k for
// every non-zero AC coefficient at zig-zag position k (bit 0 clear).
inline uint8_t* code_block(EncBitState* st, uint8_t* out, const int16_t* zz, uint64_t nonzero,
                           int32_t last_dc, const EncDerivedTbl* dc, const EncDerivedTbl* ac) {
  BitWriter w{st->bit_buffer, st->bit_count, out};
  const int32_t diff = static_cast<int16_t>(static_cast<uint16_t>(zz[0] - last_dc));
  const int32_t dn = bit_length(static_cast<uint32_t>(diff < 0 ? -diff : diff));
  put_bits(w, (dc->code[dn] << dn) | value_bits(diff, dn), dc->length[dn] + dn);
  int32_t prev = 0;
  while (nonzero != 0) {
    const int32_t k = __builtin_ctzll(nonzero);
    nonzero &= nonzero - 1;
    int32_t run = k - prev - 1;
    while (run >= 16) {
      put_bits(w, ac->code[0xF0], ac->length[0xF0]);
      run -= 16;
    }
    const int32_t v = zz[k];
    const int32_t n = bit_length(static_cast<uint32_t>(v < 0 ? -v : v));
    const uint32_t sym = static_cast<uint32_t>((run << 4) + n) & 0xFFu;
    put_bits(w, (ac->code[sym] << n) | value_bits(v, n), ac->length[sym] + n);
    prev = k;
  }
  if (prev != 63) put_bits(w, ac->code[0], ac->length[0]);
  settle(w);
  st->bit_buffer = static_cast<uint32_t>(w.acc);
  st->bit_count = w.n;
  return w.out;
}

}  // namespace zv::jpegenc

#endif  // ZORVI_JPEG_ENCODER_HUFFMAN_BLOCK_KERNELS_H_
