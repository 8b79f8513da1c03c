// Out-of-line parts of the bit reader: long codes, the careful fills and the
// AC skip walk.
#include "jpeg/decoder/engine/bit_reader.h"

namespace zv::jpeg {

namespace {

// Next byte of the careful path, refilling an empty window; -1 when there is
// none (end of input or read error).
inline int careful_fetch(BitReader& r) {
  if (r.ptr == r.end) {
    const uint8_t* data = nullptr;
    const int32_t n = r.src->refill(r.src->context, &data);
    if (n <= 0) {
      if (n < 0) r.read_error = true;
      r.ended = true;
      return -1;
    }
    r.ptr = data;
    r.end = data + n;
  }
  return *r.ptr++;
}

}  // namespace

int fast_long_code(BitBuf buf, int bits, const KIVOJ_DerivedTable* t) {
  int l = kHuffLookupBits + 1;
  uint32_t code = static_cast<uint32_t>(buf >> (bits - l)) & ((1u << l) - 1);
  while (static_cast<int32_t>(code) > t->maxcode[l]) {
    if (l == kHuffMaxCodeLength) return -1;
    ++l;
    code = static_cast<uint32_t>(buf >> (bits - l)) & ((1u << l) - 1);
  }
  return (l << 8) | huff_values(t)[(code + t->valoffset[l]) & 0xFF];
}

void careful_fill(BitReader& r) {
  if (*r.src->unread_marker != 0 || r.ended) return;
  while (r.bits < kCarefulFillBits) {
    int c = careful_fetch(r);
    if (c < 0) return;
    if (c == 0xFF) {
      do {
        c = careful_fetch(r);  // 0xFF fill bytes are dropped
      } while (c == 0xFF);
      if (c < 0) return;
      if (c != 0) {
        *r.src->unread_marker = static_cast<uint32_t>(c);
        return;
      }
      c = 0xFF;  // stuffed data byte
    }
    bit_reader_append(r, static_cast<uint32_t>(c));
  }
}

void careful_zero_fill(BitReader& r) {
  *r.src->insufficient_data = 1;
  const int shift = kCarefulFillBits - r.bits;
  r.buf = shift >= kBitBufBits ? 0 : r.buf << shift;
  r.zero_bits += shift;
  r.bits = kCarefulFillBits;
}

int careful_symbol(BitReader& r, const KIVOJ_DerivedTable* t) {
  if (r.bits < kHuffLookupBits) careful_fill(r);
  uint32_t code;
  int l;
  bool bitwise = false;
  if (r.bits < kHuffLookupBits) {
    // The segment ended: decode from the bits that are left.
    bitwise = true;
    code = bit_reader_take_bit_unchecked(r);
    l = 1;
  } else {
    const int32_t e = t->lookup[bit_reader_peek(r, kHuffLookupBits)];
    if ((e >> 8) <= kHuffLookupBits) {
      r.bits -= e >> 8;
      return e & 0xFF;
    }
    // Zero bits only where the code needs them: a long code near the end of
    // the data must not mark the data as exhausted.
    if (r.bits < 16) careful_fill(r);
    careful_ensure(r, kHuffLookupBits + 1);
    code = bit_reader_take(r, kHuffLookupBits + 1);
    l = kHuffLookupBits + 1;
  }
  while (static_cast<int32_t>(code) > t->maxcode[l]) {
    if (l == kHuffMaxCodeLength) return kSymbolBadCode;
    uint32_t bit;
    if (bitwise) {
      bit = bit_reader_take_bit_unchecked(r);
    } else {
      careful_ensure(r, 1);
      bit = bit_reader_take(r, 1);
    }
    code = (code << 1) | bit;
    ++l;
  }
  return huff_values(t)[(code + t->valoffset[l]) & 0xFF];
}

// Passes over symbols one by one up to position 63. In the tail after a skip
// entry (eob_ends false) an EOB counts one position, as its entry would.
template <bool kFast>
bool skip_symbols(BitReader& r, const KIVOJ_DerivedTable* act, int k, bool eob_ends) {
  while (k < kSkipBlockEnd) {
    const int rs = read_symbol<kFast>(r, act);
    if (rs < 0) return false;
    const int s = rs & 15;
    if (s != 0) {
      drop_bits<kFast>(r, s);
    } else if (eob_ends && (rs >> 4) != 15) {
      return true;
    }
    k += (rs >> 4) + 1;
  }
  return true;
}

template <bool kFast>
bool skip_ac_walk(BitReader& r, const KIVOJ_DerivedTable* act, const uint16_t* skip, int k) {
  if (skip == nullptr) return skip_symbols<kFast>(r, act, k, true);
  int last_bits = 0;       // bits of the last step, to give back
  int last_positions = 0;  // positions of the last step
  while (k < kSkipBlockEnd) {
    bool probe = true;
    if constexpr (kFast) {
      if (r.bits < 16) fast_fill(r);
    } else {
      if (r.bits < kSkipLookupBits) {
        careful_fill(r);
        if (r.bits < kSkipLookupBits) {
          if (r.bits < 1) careful_zero_fill(r);
          probe = false;
        }
      }
    }
    int rs;
    if (probe) {
      const uint16_t e = skip[bit_reader_peek(r, kSkipLookupBits)];
      // An entry counts the extra bits of its last symbol even beyond the
      // 12 probed bits: without that many bits at hand, take the first
      // symbol on its own.
      if (e != 0 && (e & 0xFF) <= r.bits) {
        last_bits = e & 0xFF;
        last_positions = e >> 8;
        r.bits -= last_bits;
        k += last_positions;
        continue;
      }
      rs = read_symbol<kFast>(r, act);  // the code is longer than 12 bits
    } else {
      rs = careful_symbol(r, act);
    }
    // A fast-path fault returns symbol 0 and ends the block; the caller
    // decodes the block again on the careful path.
    if (rs < 0) return false;
    if (rs == 0) {
      k += kSkipPositionsEob;
      last_bits = 0;
      last_positions = 0;
    } else {
      const int s = rs & 15;
      if (s != 0) drop_bits<kFast>(r, s);
      k += (rs >> 4) + 1;
      last_bits = s;
      last_positions = 0;  // only the extra bits are given back
    }
  }
  if (k == kSkipBlockEnd || (k >= kSkipEobMin && k <= kSkipEobMax)) return true;
  // The last step ran into the next block's data.
  r.bits += last_bits;
  k -= last_positions;
  return skip_symbols<kFast>(r, act, k, false);
}

void skip_ac_fast_rest(BitReader* r, const KIVOJ_DerivedTable* act, const uint16_t* skip, int k) {
  BitReader local = *r;
  skip_ac_walk<true>(local, act, skip, k);
  *r = local;
}

bool skip_ac_careful(BitReader& reader, const KIVOJ_DerivedTable* act, const uint16_t* skip,
                     int k) {
  BitReader r = reader;  // a local copy stays in registers
  const bool ok = skip_ac_walk<false>(r, act, skip, k);
  reader = r;
  return ok;
}

}  // namespace zv::jpeg
