// DC scan records: matching the decoder's position against them, replaying
// their DC differences and resuming the entropy decoder from a record.
#include "jpeg/decoder/engine/dc_records.h"

#include "frame/dec_info.h"
#include "frame/io_source.h"
#include "jpeg/decoder/engine/bit_reader.h"
#include "jpeg/decoder/engine/engine_results.h"
#include "jpeg/decoder/engine/entropy_state.h"

namespace zv::jpeg {

namespace {

// A record's bits left above the 32 a bit buffer holds stands for a negative
// count kept in its low 8 bits.
constexpr int32_t kNegativeBitsBias = 256;

// Bounds every later use of list_index: the result stays within 1 to kMaxDcRecordLists whatever
// dec_info holds, and is 1 without a dec_info.
uint32_t list_count(const KIVOJ_DecoderInfo* state) {
  const int32_t n = state->dec_info != nullptr ? state->dec_info->dc_record_list_count : 1;
  if (n < 1) return 1;
  return static_cast<uint32_t>(n) < kMaxDcRecordLists ? static_cast<uint32_t>(n)
                                                      : kMaxDcRecordLists;
}

// Records of the current list that hold data.
uint32_t records_written(const KIVOJ_DecoderInfo* state) {
  return state->dc_replay.count < state->dc_replay.list_size ? state->dc_replay.count
                                                             : state->dc_replay.list_size;
}

// A stored 250 stands for 250 - 256 = -6; 0 to 32 are taken as they are.
int32_t record_bits(const KIVOJ_DcScanRecord& r) {
  return r.bits_left > kStoredBitsMax ? r.bits_left - kNegativeBitsBias : r.bits_left;
}

// A measure for comparing, not the offset of the next byte. At an equal source_position a larger
// sum means more bytes unread, so an earlier place: position 4096 with 100 bytes left gives 4196,
// and ten bytes further on it gives 4186. The sum is 64 bits wide so that it cannot wrap.
uint64_t record_end(const KIVOJ_DcScanRecord& r) {
  return uint64_t{r.source_position} + r.bytes_available;
}

void end_matching(KIVOJ_DecoderInfo* state) {
  state->dc_replay.mode = kDcModeOff;
  state->dc_replay.matching = 0;
}

// Moves `i` on to the next record, or, at the last one, takes every record
// as passed: matching ends and false is returned.
bool next_record(KIVOJ_DecoderInfo* state, uint32_t* i, uint32_t count) {
  if (*i + 1 >= count) {
    state->dc_replay.next = count;
    end_matching(state);
    return false;
  }
  ++*i;
  return true;
}

// Goes through unsigned because signed overflow is undefined; values from broken data simply wrap.
inline int32_t add_wrapping(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

// Reads `count` bytes at the input's position into `buffer`; false when the
// input has fewer.
bool read_fully(IoSource* io, uint8_t* buffer, uint32_t count) {
  uint32_t got = 0;
  while (got < count) {
    uint8_t* data = buffer + got;
    const int32_t n = ZORVIKIVO_Read_IO2(io, &data, static_cast<int32_t>(count - got));
    if (n <= 0) return false;
    got += static_cast<uint32_t>(n);
  }
  return true;
}

// Passing loaded_window_pos lets a second resync into the same window skip the seek and the read.
bool reload_window(KIVOJ_DecoderInfo* state, const KIVOJ_DcScanRecord& r) {
  return reposition_window(state, r.source_position, r.bytes_available,
                           &state->dc_replay.loaded_window_pos);
}

}  // namespace

// `pos` is the input position just after the window and `avail` the unread bytes before it, so
// reading goes on at pos - avail. A memory source only needs a pointer into its data; other
// sources have the window that ends at `pos` read back into the buffer. `loaded_pos` may be null,
// which forces the read.
bool reposition_window(KIVOJ_DecoderInfo* state, uint32_t pos, uint32_t avail,
                       uint32_t* loaded_pos) {
  IoSource* io = state->input_source;
  KIVOJ_StreamWindow* w = state->stream_window;
  if (io == nullptr || w == nullptr || io->size <= 0 || io->position < 0) return false;
  if (avail > pos || pos > static_cast<uint32_t>(io->size)) return false;
  // Taken before the seek and the reads, as `consumed` is shifted below by the whole move.
  const int32_t before = io->position;
  uint8_t* next;
  if (io_is_memory_kind(io->kind)) {
    if (io->source == nullptr) return false;
    next = static_cast<uint8_t*>(io->source) + (pos - avail);
    state->window_buffer = next;
  } else {
    const uint32_t window = static_cast<uint32_t>(io->size) < kStreamWindowSize
                                ? static_cast<uint32_t>(io->size)
                                : static_cast<uint32_t>(kStreamWindowSize);
    // Near the start of the input the window is shorter: with a window of 4096 bytes, pos 100
    // loads 100 bytes from offset 0.
    const uint32_t length = pos < window ? pos : window;
    if (avail > length || state->window_buffer == nullptr) return false;
    // The buffer counts as still holding this window only while the source also stands at its end;
    // a later refill would have moved the position on.
    const bool loaded = loaded_pos != nullptr && *loaded_pos == pos &&
                        static_cast<uint32_t>(io->position) == pos;
    if (!loaded) {
      const int32_t start = static_cast<int32_t>(pos - length);
      if (ZORVIKIVO_Seek_IO(io, start, kIoSeekSet) != start ||
          !read_fully(io, state->window_buffer, length)) {
        // The buffer may be partly overwritten, so it must not pass as loaded. The 0 can match
        // only pos 0, where there are no bytes to load.
        if (loaded_pos != nullptr) *loaded_pos = 0;
        return false;
      }
      if (loaded_pos != nullptr) *loaded_pos = pos;
    }
    next = state->window_buffer + (length - avail);
  }
  io->position = static_cast<int32_t>(pos);
  w->buffer = next;
  w->read_index = 0;
  w->available = static_cast<int32_t>(avail);
  // Moves by the same distance as the input position, which keeps chunk_window_origin constant.
  w->consumed = add_wrapping(w->consumed, static_cast<int32_t>(pos) - before);
  return true;
}

KIVOJ_DcScanRecord* dc_current_list(const KIVOJ_DecoderInfo* state) {
  if (state->dc_replay.lists == nullptr || state->dc_replay.list_index >= list_count(state)) {
    return nullptr;
  }
  return state->dc_replay.lists[state->dc_replay.list_index];
}

// Short also when exactly one row is left: with 100 MCUs per row and next at 20, 120 records are
// short and 121 are not.
bool dc_records_short(const KIVOJ_DecoderInfo* state) {
  return uint64_t{state->mcus_per_row} + state->dc_replay.next >= records_written(state);
}

// Looks for the decoder's position among the records, narrowing from window to byte to bits.
// `next` keeps the progress between calls, so passed records are not compared again. A match
// switches to replay; running out of records ends the matching.
void dc_record_match(KIVOJ_DecoderInfo* state) {
  if (state->dc_replay.matching != 1) return;
  // An interval of 0 counts as 1, which also keeps the modulo below from dividing by zero.
  const uint32_t n = state->region_map.interval != 0 ? state->region_map.interval : 1;
  if (state->current_mcu_col % n != 0) return;
  const KIVOJ_DcScanRecord* list = dc_current_list(state);
  const uint32_t c = records_written(state);
  uint32_t i = state->dc_replay.next;
  if (list == nullptr || i >= c || state->input_source == nullptr) return;

  const uint64_t p = static_cast<uint32_t>(state->input_source->position);
  const int32_t available = state->stream_window->available;
  const uint64_t here = p + static_cast<uint64_t>(available > 0 ? available : 0);
  const uint64_t a = here - p;
  // 1. Records that end in an earlier window are passed.
  if (p > list[i].source_position) {
    while (p > list[i].source_position) {
      if (!next_record(state, &i, c)) return;
    }
    state->dc_replay.next = i;
  }
  // 2. Only a record of the same window can match.
  if (p != list[i].source_position) return;
  // 3. Records that end before the current byte are passed.
  if (a < list[i].bytes_available) {
    while (here < record_end(list[i])) {
      if (!next_record(state, &i, c)) return;
    }
    state->dc_replay.next = i;
  }
  // 4. At the same byte, records with more bits left lie behind.
  const int32_t bits = state->entropy->bits_left;
  while (bits < record_bits(list[i]) && here == record_end(list[i])) {
    state->dc_replay.next = i + 1;
    ++i;
    if (i == c) {
      end_matching(state);
      return;
    }
  }
  // 5. The same position and bits: the scan's record i is the MCU before
  // this one, so replay starts after this MCU, with record i + 2.
  if (bits != record_bits(list[i]) || here != record_end(list[i]) ||
      state->entropy->bit_buffer != list[i].bit_buffer) {
    return;
  }
  // Too few records would remain to replay a row, so the match is given up.
  if (uint64_t{state->mcus_per_row} + i >= c) {
    end_matching(state);
    return;
  }
  state->dc_replay.mode = kDcModeReplay;
  state->dc_replay.matching = 0;
  // With a match at record 7, this MCU is record 8 and is still decoded; the first one replayed is
  // 9.
  state->dc_replay.next = i + 2;
  // The scan's restart count may differ from the decoder's by a constant. With 10 here and 4 in
  // the record the offset is 6, and a resync at a record holding 1 sets 7.
  state->dc_replay.restart_offset = static_cast<int32_t>(
      state->entropy->restarts_to_go - static_cast<uint32_t>(int32_t{list[i].restarts_to_go}));
}

// Only the predictors and the cursor advance; the entropy decoder stays where it was until
// dc_replay_resync. With null `mcu_blocks` the MCU is passed without output. Returns false, with
// nothing changed, once the records are used up.
bool dc_replay_mcu(KIVOJ_DecoderInfo* state, int16_t** mcu_blocks) {
  const KIVOJ_DcScanRecord* list = dc_current_list(state);
  const uint32_t i = state->dc_replay.next;
  if (list == nullptr || i >= records_written(state)) return false;
  const KIVOJ_DcScanRecord& r = list[i];
  int32_t* preds = state->entropy->last_dc_val;
  const uint32_t blocks =
      state->blocks_in_mcu < kMaxBlocksInMcu ? state->blocks_in_mcu : kMaxBlocksInMcu;
  for (uint32_t b = 0; b < blocks; ++b) {
    // Blocks of one component build on each other: a predictor of 10 with differences 3 and -1
    // gives 13, then 12.
    int32_t* pred = &preds[state->mcu_membership[b] & 3];
    *pred = add_wrapping(*pred, r.dc_diff[b]);
    if (mcu_blocks != nullptr) mcu_blocks[b][0] = static_cast<int16_t>(*pred);
  }
  state->dc_replay.next = i + 1;
  return true;
}

// Puts the entropy decoder just after the last replayed MCU, using record next - 1. The DC
// predictors need no restoring, since dc_replay_mcu kept them current. With no such record the
// decoder is left as it stands and the result is true.
bool dc_replay_resync(KIVOJ_DecoderInfo* state) {
  const KIVOJ_DcScanRecord* list = dc_current_list(state);
  const uint32_t i = state->dc_replay.next;
  if (list == nullptr || i == 0 || i > records_written(state)) return true;
  const KIVOJ_DcScanRecord& r = list[i - 1];
  KIVOJ_HuffState* e = state->entropy;
  const int32_t bits = record_bits(r);
  if (bits < 0 || bits > kStoredBitsMax || !reload_window(state, r)) {
    // Nothing more is read from this scan: the rest decodes as zero bits.
    e->insufficient_data = 1;
    e->bits_left = 0;
    return false;
  }
  e->insufficient_data = r.flags & kEntropyRecordInsufficient;
  e->bits_left = bits;
  e->bit_buffer = r.bit_buffer;
  e->restarts_to_go = static_cast<uint32_t>(add_wrapping(state->dc_replay.restart_offset, r.restarts_to_go));
  state->unread_marker = r.unread_marker;
  state->marker_flags->next_restart_number = static_cast<uint8_t>(r.next_restart_number);
  return true;
}

// The mode changes even when the resync fails, so replay is over either way.
bool dc_replay_leave(KIVOJ_DecoderInfo* state, uint8_t mode) {
  const bool ok = dc_replay_resync(state);
  state->dc_replay.mode = mode;
  return ok;
}

bool dc_replay_list_end(KIVOJ_DecoderInfo* state, uint32_t list_count) {
  // Must come before the changes below: the resync finds its record through list_index and next.
  const bool ok = dc_replay_resync(state);
  if (uint64_t{state->dc_replay.list_index} + 1 >= list_count) {
    state->dc_replay.mode = kDcModeDone;
    state->dc_replay.list_index = 0;
  } else {
    state->dc_replay.mode = kDcModeOff;
    state->dc_replay.matching = 1;
    state->dc_replay.list_index += 1;
    state->dc_replay.next = 0;
  }
  return ok;
}

bool dc_replay_row_begin(KIVOJ_DecoderInfo* state, KIVOJ_McuDecodeFn* decode) {
  // Chosen before replay may end below, so a row that leaves replay here still runs with this
  // decoder.
  if (state->dc_replay.mode != kDcModeOff || state->dc_replay.matching != 0) {
    *decode = KIVOJ_DecodeMcu_8to1_dual;
  }
  if (state->dc_replay.mode == kDcModeReplay && dc_records_short(state)) {
    return dc_replay_leave(state, kDcModeOff);
  }
  return true;
}

int dc_replay_or_decode_slow(KIVOJ_DecoderInfo* state, KIVOJ_McuDecodeFn decode,
                             int16_t** mcu_blocks) {
  if (dc_replay_mcu(state, mcu_blocks)) return kMcuOk;
  // The records are used up: decoding goes on from the last one.
  if (!dc_replay_leave(state, kDcModeOff)) return kMcuFail;
  return decode(state, mcu_blocks);
}

// Leaves replay at the row's end when the records cannot cover another row, while the last record
// still gives the exact position. Unlike dc_replay_row_begin it ends in kDcModeDone.
bool dc_replay_row_end(KIVOJ_DecoderInfo* state) {
  if (state->dc_replay.mode != kDcModeReplay || !dc_records_short(state)) return true;
  const bool ok = dc_replay_leave(state, kDcModeDone);
  state->dc_replay.list_index = 0;
  return ok;
}

}  // namespace zv::jpeg
