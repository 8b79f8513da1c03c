// What the Huffman MCU decoders share: the resume record written every
// N MCUs (KIVOJ_EntropyState), the zig-zag order and the sign-extension
// thresholds. The per-scan entropy state itself is KIVOJ_HuffState
// (decoder_state.h); the bit reader is bit_reader.h.
#ifndef ZORVI_JPEG_DECODER_ENGINE_ENTROPY_STATE_H_
#define ZORVI_JPEG_DECODER_ENGINE_ENTROPY_STATE_H_

#include <cstdint>

// Resume record of the entropy decoder (one cell of an entropy record table).
// The next unread byte of the entropy-coded data is at input offset
// source_position - bytes_available.
struct KIVOJ_EntropyState {
  uint32_t source_position;   // input source position at capture
  uint32_t unread_marker;
  uint32_t bit_buffer;        // valid bits are the lowest bits_left bits
  uint32_t eob_run;           // progressive scan-mode decoders only
  uint16_t bytes_available;   // stream window bytes available
  int16_t restarts_to_go;
  uint16_t next_restart_number;
  int32_t bits_left;
  uint8_t flags;              // kEntropyRecord* bits, OR-ed in
  int16_t dc_pred[4];         // low halves of the DC predictors
};

namespace zv::jpeg {

constexpr uint8_t kEntropyRecordInsufficient = 0x1;  // zero bits were being supplied
constexpr uint8_t kEntropyRecordNoRestart = 0x2;     // no restart interval: fast path allowed
constexpr uint8_t kEntropyRecordValid = 0x4;

}  // namespace zv::jpeg

// Zig-zag index to natural position; entries 64..79 are 63 so that a corrupt
// run past the end of a block stores into coefficient 63.
extern const uint8_t KIVOJ_NATURAL_ORDER[80];

// Sign-extension thresholds: entry s is 2^(s-1) (entry 0 is 0).
extern const int32_t KIVOJ_HUFF_EXTEND_TEST[16];

struct KIVOJ_DecoderInfo;

// Sequential MCU decoders (1 decoded, 0 data error). The caller has zeroed the
// blocks and set the current MCU column and row offset. A data error (code
// longer than 16 bits, data that ends inside the MCU, a restart marker out of
// sequence) still moves the decoder past the MCU, so decoding resynchronises
// at the next restart marker.
int KIVOJ_DecodeMcu(KIVOJ_DecoderInfo* state, int16_t** mcu_blocks);
// Consumes one MCU without producing coefficients; DC predictors stay right.
// Above the window of a record with the restart skip on, whole restart
// intervals that end before the iMCU row over the window are passed over
// from marker to marker without decoding.
int KIVOJ_SkipMcu(KIVOJ_DecoderInfo* state, int16_t** mcu_blocks);

// Restart processing at an interval boundary: 1, or 0 when the input ran out.
int KIVOJ_ProcessRestartMarker(KIVOJ_DecoderInfo* state);
// Scans for the next marker into the unread marker: 1, or 0 at end of input.
int KIVOJ_NextRestartMarker(KIVOJ_DecoderInfo* state);
// Resynchronisation on the unread marker toward restart number `desired`.
int KIVOJ_ResyncToRST(KIVOJ_DecoderInfo* state, int32_t desired);
// Band test: 0 decode the MCU, 1 skipped after restart processing, 2 skipped.
int KIVOJ_SkipMcuUsingRST(KIVOJ_DecoderInfo* state);

// Scaled MCU decoders (1 decoded, 0 data error): as KIVOJ_DecodeMcu without
// the band test, storing coefficient 0 and the AC coefficients whose symbol
// starts below zig-zag position 19 (1/2) or 5 (1/4), or coefficient 0 alone
// (1/8, which also refuses a DC coefficient outside -2047..2047); the rest
// of each block is skipped. Only the stored coefficients are written.
int KIVOJ_DecodeMcu_2to1(KIVOJ_DecoderInfo* state, int16_t** mcu_blocks);
int KIVOJ_DecodeMcu_4to1(KIVOJ_DecoderInfo* state, int16_t** mcu_blocks);
int KIVOJ_DecodeMcu_8to1(KIVOJ_DecoderInfo* state, int16_t** mcu_blocks);

// Region MCU decoders (1 decoded, 0 data error): when the current MCU
// column is a multiple of N they first resume from the entropy record of the
// current MCU row and column (an unmarked record, one outside the table or
// one whose input bytes cannot be had fails the MCU and restores nothing),
// then decode as KIVOJ_DecodeMcu, KIVOJ_DecodeMcu_2to1, _4to1 and _8to1 do
// (the 1/8 member without the DC range check). They write no records.
int KIVOJ_DecodeMcuRegion(KIVOJ_DecoderInfo* state, int16_t** mcu_blocks);
int KIVOJ_DecodeMcu_2to1Region(KIVOJ_DecoderInfo* state, int16_t** mcu_blocks);
int KIVOJ_DecodeMcu_4to1Region(KIVOJ_DecoderInfo* state, int16_t** mcu_blocks);
int KIVOJ_DecodeMcu_8to1Region(KIVOJ_DecoderInfo* state, int16_t** mcu_blocks);

// Scan-mode MCU decoder of the region-map pass: restart processing, the
// record of the current MCU written when its column is a multiple of N (0
// when the position lies outside the table), the MCU passed over (DC
// predictors only) and its record marked valid once the MCU decoded, unless
// `keep_invalid`. The blocks are not touched.
int KIVOJ_DecodeMcuScan(KIVOJ_DecoderInfo* state, int16_t** mcu_blocks, int32_t keep_invalid);

// Entropy record table of the state's current scan: (MCUs per row + N) / N
// zeroed records in each of MCU rows x V rows (V of the scan's first
// component); the rows and columns are stored in the state's region map and
// the rows as the row count of the current table slot. Null when memory runs
// out (nothing is kept). The caller stores the table.
KIVOJ_EntropyState** _createEntropyState(KIVOJ_DecoderInfo* state);
// Releases the sequential table with its rows and clears the pointer.
void _deleteEntropyState(KIVOJ_DecoderInfo* state);
// Full decoder that honours the scan's spectral selection and point
// transform: blocks before the state's EOB run are passed over without data,
// coefficient 0 takes the DC predictor shifted left by Al, and the AC
// coefficients of zig-zag positions Ss + 1 to Se are stored unshifted. For a
// sequential scan it is KIVOJ_DecodeMcu.
int KIVOJ_DecodeMcu_1to1_dual(KIVOJ_DecoderInfo* state, int16_t** mcu_blocks);

namespace zv::jpeg {

// Fills every field of `rec` but the valid and no-restart flags from the
// current decoder state (the insufficient-data flag is OR-ed in).
void fill_entropy_record(const KIVOJ_DecoderInfo* state, KIVOJ_EntropyState* rec);

// Restart processing that also reports a marker sequence that needed
// resynchronisation or garbage before the marker (`corrupt`).
int process_restart(KIVOJ_DecoderInfo* state, bool* corrupt);

// Writes the entropy record of the current MCU when its column is a multiple
// of N; false when the position lies outside the table.
bool capture_record(KIVOJ_DecoderInfo* state);

// The record of the entropy record table for the current MCU (row: current
// MCU row offset + midpoint row counter x V of the first scan component;
// column: current MCU column / N), or null without a table or outside it.
KIVOJ_EntropyState* locate_entropy_record(const KIVOJ_DecoderInfo* state);

// What an MCU decoder keeps of each block.
enum class StoreRule {
  kPredictorsOnly,  // nothing written: DC predictors and bit position only
  kDcOnly,          // coefficient 0
  kDcOnlyChecked,   // coefficient 0; a DC outside -2047..2047 fails the MCU
  kRunQuarter,      // store run with limit 5
  kRunHalf,         // store run with limit 19
  kAll,             // every coefficient
};

// The MCU after the restart, band and record steps: insufficient-data test,
// path choice, the blocks under `rule`, write-back. `corrupt_restart` turns
// the result into a data error. A DC range failure returns 0 without
// write-back.
int decode_mcu_blocks(KIVOJ_DecoderInfo* state, int16_t** blocks, bool corrupt_restart,
                      StoreRule rule);

// The region twin of KIVOJ_SkipMcu: the reload step of the region MCU
// decoders, then the MCU passed over (DC predictors only, blocks untouched).
int skip_mcu_region(KIVOJ_DecoderInfo* state, int16_t** mcu_blocks);

// A zeroed entropy record table of `rows` x `cols` records (rows and
// columns stored as for _createEntropyState), or null when memory runs out
// or the sizes pass what a 16-bit image can need.
KIVOJ_EntropyState** create_entropy_table(KIVOJ_DecoderInfo* state, uint32_t rows, uint32_t cols);

// A run of 1/8 MCUs (the range-checked DC-only rule of KIVOJ_DecodeMcu_8to1)
// from the current MCU on, for row loops that place the DC values themselves:
// up to `max_mcus` MCUs, each decoded whole on the fast path with room for
// all its blocks. MCU i's DC values go to dc_out[i x blocks_in_mcu + b]. The
// state moves as after as many KIVOJ_DecodeMcu_8to1 calls, and coefficient 0
// of each block holds the last MCU's value. Returns the MCUs decoded; it
// stops at the first MCU that the MCU decoder must take (a marker in reach,
// a fault, a short window) and decodes nothing in scans with restart
// intervals or while entropy records are written.
uint32_t decode_eighth_run(KIVOJ_DecoderInfo* state, int16_t** blocks, int16_t* dc_out,
                           uint32_t max_mcus);

// Test switch: off keeps every MCU on the careful path, the reference that
// the fast path must equal byte for byte. On by default.
void set_fast_entropy_path(bool on);

}  // namespace zv::jpeg

#endif  // ZORVI_JPEG_DECODER_ENGINE_ENTROPY_STATE_H_
