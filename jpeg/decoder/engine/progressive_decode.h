// MCU decoders of progressive scans: first scans (Ah = 0) and refinement scans
// (Ah > 0) of the DC band and of one AC band, each in three flavours:
// - plain: decode from the current bit-reader state;
// - Region: at the start of an entropy record interval, first reload the
//   decoder from the scan's KIVOJ_EntropyState record (region decoding);
// - Scan: at the start of an interval, first store the decoder's state into
//   that record (building the region map).
// The AC decoders take an MCU on the fast path of the shared bit reader when
// the window holds enough bytes, and go back to its start on the careful path
// at a marker or an invalid code; the DC decoders run on the careful path.
// The blocks of the MCU buffer hold what earlier scans stored; a decoder
// writes only what its band codes. The end of the data (or a marker inside
// it) ends the scan: the MCU it cuts keeps the coefficients it had before
// the call, and later MCUs of the scan are passed over. Results: 1 decoded
// (or legitimately left), 0 failed (read error, restart processing ran out
// of input, missing or invalid record table).
#ifndef ZORVI_JPEG_DECODER_ENGINE_PROGRESSIVE_DECODE_H_
#define ZORVI_JPEG_DECODER_ENGINE_PROGRESSIVE_DECODE_H_

#include <cstdint>

#include "jpeg/decoder/engine/bit_reader.h"

struct KIVOJ_DecoderInfo;

int KIVOJ_ProgDecodeMcu_DC(KIVOJ_DecoderInfo* state, int16_t** mcu_blocks);
int KIVOJ_ProgDecodeMcu_DCRegion(KIVOJ_DecoderInfo* state, int16_t** mcu_blocks);
int KIVOJ_ProgDecodeMcu_DCScan(KIVOJ_DecoderInfo* state, int16_t** mcu_blocks);
int KIVOJ_ProgDecodeMcu_AC(KIVOJ_DecoderInfo* state, int16_t** mcu_blocks);
int KIVOJ_ProgDecodeMcu_ACRegion(KIVOJ_DecoderInfo* state, int16_t** mcu_blocks);
int KIVOJ_ProgDecodeMcu_ACScan(KIVOJ_DecoderInfo* state, int16_t** mcu_blocks);
// First scan of any band in one call (DC when Ss = 0, then AC up to Se).
int KIVOJ_ProgDecodeMcu(KIVOJ_DecoderInfo* state, int16_t** mcu_blocks);

int KIVOJ_ProgDecodeMcuRefine_DC(KIVOJ_DecoderInfo* state, int16_t** mcu_blocks);
int KIVOJ_ProgDecodeMcuRefine_DCRegion(KIVOJ_DecoderInfo* state, int16_t** mcu_blocks);
int KIVOJ_ProgDecodeMcuRefine_DCScan(KIVOJ_DecoderInfo* state, int16_t** mcu_blocks);
int KIVOJ_ProgDecodeMcuRefine_AC(KIVOJ_DecoderInfo* state, int16_t** mcu_blocks);
int KIVOJ_ProgDecodeMcuRefine_ACRegion(KIVOJ_DecoderInfo* state, int16_t** mcu_blocks);
int KIVOJ_ProgDecodeMcuRefine_ACScan(KIVOJ_DecoderInfo* state, int16_t** mcu_blocks);
// Refinement of any band in one call (not called by the decoder): the DC
// refinement over every block when Ss = 0, else the AC refinement of each
// block of the MCU in turn.
int KIVOJ_ProgDecodeMcuRefine(KIVOJ_DecoderInfo* state, int16_t** mcu_blocks);

namespace zv::jpeg {

// Whole-row forms of the plain AC decoders: MCU columns [first, end) of the
// current MCU row, the block of column c at block + (c - first) * step, the
// reader kept from MCU to MCU; the coefficients and state are those of one
// KIVOJ_ProgDecodeMcu_AC (ac_first_run) or KIVOJ_ProgDecodeMcuRefine_AC
// (ac_refine_run) call per MCU. Returns the column of the MCU whose decoder
// would give 0 (the state then stands where that MCU began), or end.
using AcRunFn = uint32_t (*)(KIVOJ_DecoderInfo* state, int16_t* block, uint32_t step,
                             uint32_t first, uint32_t end);
uint32_t ac_first_run(KIVOJ_DecoderInfo* state, int16_t* block, uint32_t step, uint32_t first,
                      uint32_t end);
uint32_t ac_refine_run(KIVOJ_DecoderInfo* state, int16_t* block, uint32_t step, uint32_t first,
                       uint32_t end);

// Whether the current scan can be decoded by the whole-row forms: one-block
// MCUs, no restart interval.
bool ac_runs_apply(const KIVOJ_DecoderInfo* state);

// Bit k set where the coefficient at zig-zag position k of `block` (natural
// order) is non-zero.
uint64_t nonzero_zigzag(const int16_t* block);
}  // namespace zv::jpeg

// Brings the reader to at least `bits_wanted` bits (1..16), with zero bits
// once the data has ended: 1, or 0 on a read error.
int KIVOJ_ReadBits(zv::jpeg::BitReader* reader, int bits_wanted);
// One Huffman symbol read code bit by code bit from `min_bits` bits on (not
// called by the decoder): the reader starts from bit_buffer and bits_left
// and keeps what is left. The symbol, 0 for a code longer than 16 bits, -1
// when a refill failed.
int KIVOJ_DecodeHuffMan(zv::jpeg::BitReader* reader, uint32_t bit_buffer, int32_t bits_left,
                        const KIVOJ_DerivedTable* table, int min_bits);

#endif  // ZORVI_JPEG_DECODER_ENGINE_PROGRESSIVE_DECODE_H_
