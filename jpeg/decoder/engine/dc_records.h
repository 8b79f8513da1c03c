// DC scan records of the two-thread 1/8 decode: a scanning decoder writes one
// record per MCU (the entropy position after it and the DC differences of its
// blocks); a second decoder of the same stream looks for its own position in
// the records (matching) and from there replays the differences into its DC
// predictors instead of Huffman-decoding, then resumes decoding from the last
// record replayed.
//
// The lists (decoder state's dc_replay.lists, at most kMaxDcRecordLists of
// dc_replay.list_size records) belong to the driver that made them; the
// state only borrows them. dc_replay.count counts the records written to the
// current list, dc_replay.next is the replaying decoder's position in it.
//
// DC record mode: 0 no replay, 1 replaying, 2 replay finished. Matching is
// looked for while dc_replay.matching is 1; a match turns it off and the
// mode to 1.
#ifndef ZORVI_JPEG_DECODER_ENGINE_DC_RECORDS_H_
#define ZORVI_JPEG_DECODER_ENGINE_DC_RECORDS_H_

#include <cstdint>

#include "jpeg/decoder/engine/decoder_state.h"

// One MCU of a DC scan. The next unread byte after the MCU is at input offset
// source_position - bytes_available, as in KIVOJ_EntropyState.
struct KIVOJ_DcScanRecord {
  uint32_t source_position;  // input source position after the MCU
  uint32_t unread_marker;
  uint32_t bit_buffer;       // valid bits are the lowest bits_left bits
  uint32_t eob_run;          // always 0
  uint16_t bytes_available;  // stream window bytes available after the MCU
  int16_t restarts_to_go;    // the writer's count (low 16 bits)
  uint16_t next_restart_number;
  int32_t bits_left;
  uint8_t flags;                               // kEntropyRecord* bits, assigned
  int16_t dc_diff[zv::jpeg::kMaxBlocksInMcu];  // per block of the MCU, in MCU order
};

namespace zv::jpeg {

constexpr uint32_t kMaxDcRecordLists = 10;

constexpr uint8_t kDcModeOff = 0;
constexpr uint8_t kDcModeReplay = 1;
constexpr uint8_t kDcModeDone = 2;

}  // namespace zv::jpeg

// ---- writer (scanning decoder) ----------------------------------------------

// Decodes one MCU keeping only its DC differences, and stores them with the
// state after the MCU as record dc_replay.count of the current list, which
// then counts it. 1 while the list has room for more, 0 when this record
// filled it (counted) or on a data error or a list that is missing or full
// (nothing written, not counted). No restart processing.
int KIVOJ_DecodeMcuDualDecodeDC(KIVOJ_DecoderInfo* state);
// Consumes one MCU without coefficients (DC predictors kept right); no
// restart processing. `mcu_blocks` is not used.
int KIVOJ_SkipMcuDual(KIVOJ_DecoderInfo* state, int16_t** mcu_blocks);

// ---- replaying decoder: MCU decoders -----------------------------------------

// At every entropy-record interval while matching is on, compares the state
// with the records; then decodes the MCU as KIVOJ_DecodeMcu_8to1 does, but
// without the DC range check and without restart processing, and writes the
// entropy-state record when a table is in use.
int KIVOJ_DecodeMcu_8to1_dual(KIVOJ_DecoderInfo* state, int16_t** mcu_blocks);
// The matching step, then KIVOJ_SkipMcuDual. `mcu_blocks` is not used.
int KIVOJ_DecodeMcu_skip_dual(KIVOJ_DecoderInfo* state, int16_t** mcu_blocks);

namespace zv::jpeg {

// Points the stream window at the next unread byte of an entropy position:
// input position `pos` with `avail` bytes of the window unread before it.
// Memory input is addressed in place; file and stream input read back the
// bytes of the window that end at `pos` (at most a window's worth), unless
// *loaded_pos says the last reload left exactly them there and nothing has
// been read since (loaded_pos may be null: always read). False, with the
// window as it was, when the position is not one of the input or the input
// cannot be read back.
bool reposition_window(KIVOJ_DecoderInfo* state, uint32_t pos, uint32_t avail,
                       uint32_t* loaded_pos);

// The current list (list index below the decode-info list count, at least
// one, at most kMaxDcRecordLists), or null.
KIVOJ_DcScanRecord* dc_current_list(const KIVOJ_DecoderInfo* state);

// The matching step of the two dual MCU decoders (a no-op unless matching is
// on and the current MCU column starts an entropy-record interval). On a
// match with at least a row of records after it, the mode becomes 1 and
// dc_replay.next the record of the MCU after the current one; when the
// records run out, or too few are left, matching and the mode are turned off.
void dc_record_match(KIVOJ_DecoderInfo* state);

// ---- replaying decoder: replay entries for the iMCU-row decoders -------------

// Replays the next record of the current list: each block's DC difference is
// added to its component's predictor and, when `mcu_blocks` is given, the new
// predictor becomes the block's DC coefficient. False (nothing changed) when
// the records are used up.
bool dc_replay_mcu(KIVOJ_DecoderInfo* state, int16_t** mcu_blocks);

// Puts the entropy decoder at the last record consumed (dc_replay.next - 1):
// bit buffer, bits left, insufficient-data flag, unread marker, restart
// count and number, and the stream window and input position, reloading the
// window for file and stream input. With no record consumed it changes
// nothing. False, with the entropy state set to supply zero bits, when the
// record does not describe a position of the input (corrupt records) or the
// input cannot be read back.
bool dc_replay_resync(KIVOJ_DecoderInfo* state);

// Leaves replay: dc_replay_resync, then the mode becomes `mode`. False when
// the resynchronisation failed.
bool dc_replay_leave(KIVOJ_DecoderInfo* state, uint8_t mode);

// End of a list in the multi-list replay of the DC-only partial decoder
// (the mode is 1 and less than a row of records is left): after the last of
// `list_count` lists, resync, mode 2 and list index 0; otherwise resync,
// then mode 0 with matching on in the next list (list index + 1, next record
// 0). False when the resynchronisation failed.
bool dc_replay_list_end(KIVOJ_DecoderInfo* state, uint32_t list_count);

// True while fewer than a whole MCU row of records is left after
// dc_replay.next.
bool dc_records_short(const KIVOJ_DecoderInfo* state);

// ---- the 1/8 whole-width iMCU-row decoder ------------------------------------

// Start of a call: while the mode or matching is on, the MCU decoder is the
// dual one (also in place of the skip decoder); a replay with too few records
// left ends first. False when ending it failed (corrupt records).
bool dc_replay_row_begin(KIVOJ_DecoderInfo* state, KIVOJ_McuDecodeFn* decode);

// Replay of one MCU in mode 1 (see dc_replay_or_decode).
int dc_replay_or_decode_slow(KIVOJ_DecoderInfo* state, KIVOJ_McuDecodeFn decode,
                             int16_t** mcu_blocks);

// One MCU: replayed in mode 1 (DC coefficients set, nothing decoded), else
// decoded by `decode`. When the records are used up the replay ends and the
// MCU is decoded. The MCU decoder's result (0 also when ending failed).
inline int dc_replay_or_decode(KIVOJ_DecoderInfo* state, KIVOJ_McuDecodeFn decode,
                               int16_t** mcu_blocks) {
  if (__builtin_expect(state->dc_replay.mode != kDcModeReplay, 1)) return decode(state, mcu_blocks);
  return dc_replay_or_decode_slow(state, decode, mcu_blocks);
}

// End of an MCU row: in mode 1 with less than a row of records left, the
// replay ends (resync, mode 2, list index 0). False when the
// resynchronisation failed (the row is corrupt).
bool dc_replay_row_end(KIVOJ_DecoderInfo* state);

}  // namespace zv::jpeg

// Two-thread hand-off of the entropy position between two decoder states of
// one partial request: 301 published, 302 nothing published yet, 303 the
// other thread has published a later iMCU row (this one is left undecoded),
// 304 this state was moved to the published position, 305 the published row
// lies behind, 201 no hand-off in force (a record without parent, partner
// or role: the row is decoded as usual).
int KIVOJ_LookUpOtherThread(KIVOJ_DecoderInfo* state);

struct DecHandOff;

namespace zv::jpeg {

// The entropy position of `state` into the hand-off slot (published row,
// stream position, window fill, entropy decoder, unread marker, next restart
// number). The caller holds the slot's lock.
void hand_off_publish(const KIVOJ_DecoderInfo* state, DecHandOff* slot);

// Moves `state` to the entropy position of the slot; false (nothing
// changed) when the position is not one of the state's input or cannot be
// read back. The caller holds the slot's lock.
bool hand_off_take(KIVOJ_DecoderInfo* state, const DecHandOff& slot);

constexpr int kHandOffLater = 303;  // KIVOJ_LookUpOtherThread: the other thread is ahead

inline uint32_t non_negative(int32_t value) {
  return value > 0 ? static_cast<uint32_t>(value) : 0u;
}

}  // namespace zv::jpeg

#endif  // ZORVI_JPEG_DECODER_ENGINE_DC_RECORDS_H_
