// Speculative chunk tables of the multi-core 1/8 decode and their merge into
// the main decoder.
//
// A chunk scan starts at a guessed byte of the entropy-coded data, takes it
// for the start of an MCU with every DC predictor 0, and decodes MCU after
// MCU, writing one entry per MCU: the exact entropy position before the MCU
// (a position key) and the DC value of each block after it. Huffman data
// resynchronises after a guess that falls inside a code, on stuffing or in
// the wrong block of an MCU, but the scan cannot tell when: entries before
// that point describe positions no real MCU starts at.
//
// The main decoder proves the sync: while a chunk is attached, each 1/8 MCU
// first compares its own position key with the chunk's entries. Only an
// entry at exactly the main decoder's position counts, and from there on the
// chunk decodes what the main decoder would, but with DC predictors that
// differ by a constant per component (taken at the match). The main decoder
// then takes each MCU's DC values from the entries, adding those offsets,
// instead of Huffman-decoding, and goes back to decoding from the exact
// position of the last entry. A DC value outside the range the 1/8 decoder
// accepts, or an attached chunk that is never matched, leaves the main
// decoder decoding: the output is the single-thread decode's in every case.
#ifndef ZORVI_JPEG_DECODER_ENGINE_CHUNK_MERGE_H_
#define ZORVI_JPEG_DECODER_ENGINE_CHUNK_MERGE_H_

#include <cstdint>

#include "jpeg/decoder/engine/decoder_state.h"

// Entries of one chunk scan (the table of a chunk slot).
struct KIVOJ_ChunkTable {
  uint64_t* keys;     // position key before each MCU; owned by the driver
  int16_t* dc;        // blocks DC values per entry, in MCU order; owned by the driver
  uint32_t capacity;  // entries the arrays hold
  uint32_t count;     // entries written
  uint32_t blocks;    // blocks per MCU
};

// Merge state of the main decoder while a chunk is attached
// (KIVOJ_DecoderInfo::chunk_merge).
struct KIVOJ_ChunkMerge {
  const KIVOJ_DecoderInfo* owner;  // the state it is attached to (borrowed)
  const KIVOJ_ChunkTable* table;   // borrowed
  uint32_t cursor;                 // entry of the next MCU once synced
  int32_t offset[zv::jpeg::kMaxComponents];  // main minus chunk predictor, per component
  uint8_t synced;                  // the main decoder's position matched an entry
  uint8_t mode;                    // kChunkMerge*
  // Keep the entropy position exact at the end of every MCU row (rows whose
  // start something reads the position at, as the band pre-pass does).
  uint8_t exact_rows;
  uint32_t merged;                 // MCUs taken from the table
  uint8_t decoding;                // an MCU of the table is being decoded whole
};

namespace zv::jpeg {

constexpr uint8_t kChunkMergeOn = 0;
constexpr uint8_t kChunkMergeLeft = 2;  // the main decoder has left the chunk's table

// Position key of the state's entropy decoder: the input offset of the next
// unread bit, with the bits of its byte still to read; ordered as the
// positions are. 0 (no key) while the state stands on a marker, supplies
// zero bits or reads bit by bit.
uint64_t chunk_position_key(const KIVOJ_DecoderInfo* state);

// Window offset of the input source's byte 0: keys are window offsets, the
// input source's positions are this much lower. Constant while the entropy
// decoder reads (refills and repositioning move both alike).
int64_t chunk_window_origin(const KIVOJ_DecoderInfo* state);

// Input offset and bit count of a key's position.
inline uint64_t key_bit_offset(uint64_t key) { return key >> 8; }

// One MCU of a chunk scan: decodes it without the DC range check and writes
// its entry. False, with nothing written, when the table is full, the
// position has no key, or the MCU does not decode.
bool chunk_scan_mcu(KIVOJ_DecoderInfo* state, KIVOJ_ChunkTable* table, int16_t** blocks);

// The merge step of the 1/8 MCU decoder: true when the MCU was taken from
// the attached chunk (coefficient 0 of each block and the DC predictors set,
// *result its result), false when the caller decodes it. Puts the decoder at
// the exact position of the chunk's last entry when it leaves the table.
bool chunk_merge_mcu(KIVOJ_DecoderInfo* state, int16_t** blocks, int* result);

// Around an MCU that the merging decoder decodes itself (the full decoder of
// its edge MCUs): before, the decoder is put at the exact position of the
// MCU's entry; after, the MCU counts as taken when it decoded and ended at
// the next entry's position, else the table is left.
void chunk_merge_before_decode(KIVOJ_DecoderInfo* state);
void chunk_merge_after_decode(KIVOJ_DecoderInfo* state, int result);

}  // namespace zv::jpeg

#endif  // ZORVI_JPEG_DECODER_ENGINE_CHUNK_MERGE_H_
