// Derived Huffman decoding tables: canonical codes turned into a maximum-code
// search with an 8-bit look-up in front, the 10-bit AC look-up of the fast
// path that gives a coefficient in one step, and the 12-bit AC skip tables
// that let the skipping decoders pass several AC symbols per probe.
#ifndef ZORVI_JPEG_DECODER_ENGINE_HUFFMAN_TABLES_H_
#define ZORVI_JPEG_DECODER_ENGINE_HUFFMAN_TABLES_H_

#include <cstdint>

#include "jpeg/decoder/engine/decoder_state.h"

constexpr int kHuffLookupBits = 8;
constexpr int kHuffLookupSize = 1 << kHuffLookupBits;
constexpr int32_t kHuffLookupLong = 0x900;         // code longer than 8 bits, or none
constexpr int32_t kHuffMaxCodeSentinel = 0xFFFFF;  // maxcode[17]: stops every search
constexpr int kHuffMaxCodeLength = 16;

constexpr int kSkipLookupBits = 12;
constexpr int kSkipTableSize = 1 << kSkipLookupBits;
constexpr int kSkipPositionsEob = 128;  // positions an EOB adds in a skip entry
constexpr int kSkipPositionsZrl = 16;
// AC look-up of the fast path: a code and its extra bits within the next
// kFastAcBits bits give the coefficient in one step.
constexpr int kFastAcBits = 10;
constexpr int kFastAcSize = 1 << kFastAcBits;
constexpr int32_t kFastAcLengthMask = 0x1F;  // bits the entry takes
constexpr int32_t kFastAcEob = 0x80;         // flag: the entry is an end of block

struct KIVOJ_DerivedTable {
  int32_t maxcode[18];     // largest code of each length, -1 for none; [17] sentinel
  int32_t valoffset[18];   // HUFFVAL index of the first code of a length minus that code
  const KIVOJ_HuffTable* source;  // borrowed DHT block (its HUFFVAL is read while decoding)
  int32_t lookup[kHuffLookupSize];  // (length << 8) | symbol, or kHuffLookupLong
  // kFastAcSize entries (borrowed): (value << 16) | (run << 8) | bits for an
  // AC code whose extra bits fit the kFastAcBits bits, kFastAcEob | bits for
  // an end of block, 0 for anything else (decode the symbol). Sequential AC
  // tables carry their own behind the table's block; all others a shared
  // table of zeros.
  const int32_t* fast_ac;
};

// Builds the derived table of DC (is_dc != 0) or AC table `table_number` of
// a sequential frame into *slot (re-using the table already there), and for
// AC tables the skip table when the decode will skip. 1 success, 0 failure.
int KIVOJ_PrepareDerivedTbl(KIVOJ_DecoderInfo* state, int is_dc, int table_number,
                            KIVOJ_DerivedTable** slot, KIVOJ_HuffState* entropy);
// Progressive variant: a missing table succeeds, every call makes a new
// table, no skip table.
int KIVOJ_P_PrepareDerivedTbl(KIVOJ_DecoderInfo* state, int is_dc, int table_number,
                              KIVOJ_DerivedTable** slot, KIVOJ_HuffState* entropy);

namespace zv::jpeg {

// Builds `table` from a DHT block (steps shared by the sequential and the
// progressive builders). DC tables must hold symbols below 16. False for a
// count total above 256 or over-subscribed code lengths.
bool build_derived_table(const KIVOJ_HuffTable* dht, bool is_dc, KIVOJ_DerivedTable* table);

// Fills the kFastAcSize entries of the fast path's AC look-up from a derived
// AC table.
void build_fast_ac_table(const KIVOJ_DerivedTable* table, int32_t* fast_ac);
// Fills the 4096 entries of an AC skip table from a derived AC table.
void build_skip_table(const KIVOJ_DerivedTable* table, uint16_t* skip);

// Symbol list of a derived table.
inline const uint8_t* huff_values(const KIVOJ_DerivedTable* table) {
  return table->source->huffval;
}

}  // namespace zv::jpeg

#endif  // ZORVI_JPEG_DECODER_ENGINE_HUFFMAN_TABLES_H_
