// JPEG marker parsing up to a start of scan: frame, tables, restart interval,
// APP0/APP14 flags, colour-space rules and the quality estimate.
#include "jpeg/decoder/engine/engine_log.h"
#include "jpeg/decoder/engine/marker_parser.h"

#include <cstdio>
#include <cstring>

#include "frame/dec_info.h"
#include "frame/io_source.h"
#include "frame/os_wrappers.h"
#include "jpeg/decoder/engine/engine_results.h"
#include "jpeg/decoder/engine/entropy_state.h"
#include "platform/android_log.h"
#include "zorvi/zorvikivo_probe.h"

using namespace zv::jpeg;

namespace {

// KIVOJ_ParseHeader logs its failures under this tag, while the messages written by the segment
// handlers use kTag.
constexpr const char* kHeaderTag = "ZJPEG_STAT";
constexpr const char* kParseNext = "KIVOJ_ParseNextMarker";
constexpr const char* kParseHeader = "KIVOJ_ParseHeader";

constexpr int kSofFixedBytes = 8;     // L, P, Y, X, Nf
constexpr int kSofComponentBytes = 3;
constexpr int kDhtHeaderBytes = 17;   // class/index and 16 counts
// A DHT table with more symbols than this is refused before any symbol is stored in huffval.
constexpr int kMaxHuffSymbols = 255;
constexpr int kAdobePayloadBytes = 12;
constexpr int kAdobeTransformByte = 11;
constexpr uint8_t kSamplePrecision = 8;

// Makes at least n bytes available in the window; false at the end of input
// or when n cannot fit.
bool ensure(KIVOJ_StreamWindow* window, int32_t n) {
  // One refill may bring fewer bytes than asked for, so the test repeats until n bytes are there
  // or the window runs dry.
  while (window->available < n) {
    if (KIVOJ_CheckBuffer(window, n) == kWindowDry) return false;
  }
  return true;
}

// Does no bounds check of its own: the caller must have made the byte available with ensure.
// read_index and available move together, so their sum keeps marking the end of the filled part of
// the buffer.
uint8_t take_byte(KIVOJ_StreamWindow* window) {
  const uint8_t b = window->buffer[window->read_index];
  ++window->read_index;
  --window->available;
  return b;
}

// Big-endian, as all JPEG length and size fields are: bytes 0x01 0x0B give 267. The high byte is
// taken in its own statement because C++ does not fix the order in which the two operands of | are
// evaluated.
uint32_t take_u16(KIVOJ_StreamWindow* window) {
  const uint32_t hi = take_byte(window);
  return (hi << 8) | take_byte(window);
}

// Skips n bytes of a segment, moving the source past what the window lacks.
bool skip_bytes(KIVOJ_StreamWindow* window, int32_t n) {
  if (window->available >= n) {
    window->read_index += n;
    window->available -= n;
    return true;
  }
  // With 100 bytes left in the window and n = 500, the source is moved 400 bytes past the point
  // where the window ended.
  const int32_t beyond = n - window->available;
  if (ZORVIKIVO_Seek_IO(window->source, beyond, kIoSeekCur) < 0) return false;
  // consumed is the stream offset just behind the window's last byte, so it has to follow the
  // seek. Emptying the window then makes the next ensure refill from the new position.
  window->consumed += beyond;
  window->read_index = 0;
  window->available = 0;
  return true;
}

// The outcome of one segment handler.
enum class Step { kContinue, kReturn };

// Working state of one KIVOJ_ParseNextMarker call, shared by the segment handlers. A handler
// returns kContinue to let the marker search go on, or sets result and returns kReturn to end the
// call.
struct Parse {
  KIVOJ_DecoderInfo* state;
  KIVOJ_StreamWindow* window;
  int* status;
  int marker;
  int result;
  int32_t scans_passed = 0;  // scans passed over by a second decoder's header parse

  Step fail(int line) {
    log_site(kParseNext, line);
    return fail_quietly();
  }
  // The result is the marker code even on failure, so a caller has to read status as well: a
  // broken start of scan returns kMarkerSos together with kEngineError.
  Step fail_quietly() {
    *status = kEngineError;
    result = marker;
    return Step::kReturn;
  }
  Step fail_length(int line, int32_t length) {
    ZV_LOGI(kTag, "[%s:%d, length : %d]", kParseNext, line, static_cast<int>(length));
    return fail_quietly();
  }
  // How a segment answers a length below 2 (a length that does not even
  // cover itself).
  enum class ShortLength { kStop, kStopLogged, kFail };
  // Reads the 16-bit length of the segment whose marker was just read:
  // kContinue with *length set, or the segment's answer (logged at `line`),
  // a failure when the input ends first and `on_short` for a length below 2.
  Step segment_length(int line, ShortLength on_short, int32_t* length) {
    if (!ensure(window, 2)) return fail(line);
    *length = static_cast<int32_t>(take_u16(window));
    if (*length >= 2) return Step::kContinue;
    // DHT stops silently on a short length, DQT stops with a log line, and the skipped segments
    // treat it as an error.
    switch (on_short) {
      case ShortLength::kStop:
        return stop();
      case ShortLength::kStopLogged:
        ZV_LOGI(kTag, "[%s:%d, length : %d]", kParseNext, line, static_cast<int>(*length));
        return stop();
      case ShortLength::kFail:
        break;
    }
    return fail_length(line, *length);
  }
  // Early exits that keep status 200 and report 201 as the marker code.
  Step stop() {
    // The status stays good here, yet KIVOJ_ParseHeader still rejects the stream, because sos_seen
    // is only set by a start of scan that was read completely.
    result = kMarkerParseStopped;
    return Step::kReturn;
  }
};

// SOF2 over a callback stream: the whole stream becomes memory owned by the
// decode-info record (source kind 5), and the window is moved onto it.
bool turn_stream_into_memory(KIVOJ_DecoderInfo* state) {
  KIVOJ_StreamWindow* window = state->stream_window;
  IoSource* source = window->source;
  const int32_t size = source->size;
  // Counts the bytes already read as well as the unread ones, so that consumed - filled is the
  // stream offset of buffer[0]. For example, consumed 9000, read_index 700 and available 3300 give
  // 4000 filled bytes starting at offset 5000.
  const int32_t filled = window->read_index + window->available;
  const int32_t window_start = window->consumed - filled;
  // The window's bytes must lie inside the declared stream.
  if (size <= 0 || window_start < 0 || window->consumed > size) return false;

  auto* memory = static_cast<uint8_t*>(ZORVIKIVO_OsMalloc(static_cast<size_t>(size)));
  if (memory == nullptr) return false;
  // Bytes in front of the window are not recovered and stay zero, as does the tail of a stream
  // that ends before its declared size.
  std::memset(memory, 0, static_cast<size_t>(size));
  if (filled > 0) std::memcpy(memory + window_start, window->buffer, static_cast<size_t>(filled));
  // A short read is not the end of a callback stream: read until nothing comes.
  int32_t position = window->consumed;
  // The window's own bytes are copied above, so reading goes on from consumed, in pieces of at
  // most kStreamWindowSize bytes.
  while (position < size) {
    const int32_t want = size - position < kStreamWindowSize ? size - position : kStreamWindowSize;
    int32_t got = ZORVIKIVO_Read_IO(source, memory + position, want);
    if (got <= 0) break;
    if (got > want) got = want;  // a callback may claim more than it was asked for
    position += got;
  }

  state->dec_info->step.decoder = state->window_buffer;
  source->source = memory;
  // The source continues where the window ends. read_index and available need no change, because
  // the new block holds the same bytes from window_start on as the old buffer did.
  source->position = window->consumed;
  source->read_callback = nullptr;
  source->skip_callback = nullptr;
  source->kind = ZORVIKIVO_IO_OWNED_MEMORY;
  // Later refills take the bytes that follow the window straight from memory.
  window->buffer = memory + window_start;
  return true;
}

// Reads the frame header and creates comp_info. frame_type is set as the last step, so a header
// that fails half way leaves kFrameNone behind and the later checks see no frame.
Step parse_sof(Parse& p) {
  KIVOJ_DecoderInfo* state = p.state;
  KIVOJ_StreamWindow* window = p.window;
  KIVOJ_MarkerFlags* flags = state->marker_flags;
  const bool progressive = p.marker == kMarkerSof2;

  // Only one frame header is accepted per decoder; a second one is an error.
  if (flags->frame_type != kFrameNone) return p.fail(__LINE__);
  // The move to memory keeps the read position, so the segment's length field is still the next
  // thing to be read afterwards.
  if (progressive && state->input_source != nullptr &&
      state->input_source->kind == ZORVIKIVO_IO_STREAM && !turn_stream_into_memory(state)) {
    return p.fail(__LINE__);
  }
  if (!ensure(window, kSofFixedBytes)) return p.fail(__LINE__);
  const uint32_t length = take_u16(window);
  const uint8_t precision = take_byte(window);
  const uint32_t height = take_u16(window);
  const uint32_t width = take_u16(window);
  const uint8_t count = take_byte(window);
  if (precision != kSamplePrecision) {
    ZV_LOGI(kTag, "[%s:%d, val : %d]", kParseNext, __LINE__, precision);
    return p.fail_quietly();
  }
  // Stored before the range checks. Both values come from 16-bit fields, so the casts lose
  // nothing.
  state->image_height = static_cast<uint16_t>(height);
  state->image_width = static_cast<uint16_t>(width);
  state->component_count = count;
  // A frame without lines or columns cannot be decoded (and would divide by zero later).
  if (height == 0 || width == 0 || height > kMaxFrameSide || width > kMaxFrameSide ||
      count > kMaxComponents) {
    return p.fail(__LINE__);
  }
  // The length covers itself, the fixed fields and three bytes per component: 8 + 3 * 3 = 17 for
  // three components.
  if (length != 3u * count + kSofFixedBytes) {
    if (progressive) {
      ZV_LOGI(kTag, "[%s:%d, length : %d, no : %d]", kParseNext, __LINE__,
              static_cast<int>(length), count);
      return p.fail_quietly();
    }
    return p.fail(__LINE__);
  }
  if (state->comp_info != nullptr) return p.fail(__LINE__);
  // A count of 0 gets this far with length 8, and one zeroed entry is allocated for it.
  // KIVOJ_ParseHeader then turns it down by its component count.
  const size_t bytes = sizeof(KIVOJ_ComponentInfo) * (count > 0 ? count : 1);
  state->comp_info = static_cast<KIVOJ_ComponentInfo*>(KIVO_FakeMalloc(state, bytes));
  if (state->comp_info == nullptr) return p.fail(__LINE__);
  std::memset(state->comp_info, 0, bytes);

  for (int i = 0; i < count; ++i) {
    if (!ensure(window, kSofComponentBytes)) return p.fail(__LINE__);
    KIVOJ_ComponentInfo* comp = &state->comp_info[i];
    comp->component_id = take_byte(window);
    // The ids are also kept in the flags, where KIVOJ_ParseHeader looks for the letters R, G and
    // B.
    flags->component_ids[i] = comp->component_id;
    comp->component_index = static_cast<uint8_t>(i);
    const uint8_t sampling = take_byte(window);
    // High nibble horizontal, low nibble vertical: 0x21 means h = 2 and v = 1.
    comp->h_samp_factor = sampling >> 4;
    comp->v_samp_factor = sampling & 15;
    comp->quant_tbl_no = take_byte(window);
    if (comp->h_samp_factor < 1 || comp->h_samp_factor > 4 || comp->v_samp_factor < 1 ||
        comp->v_samp_factor > 4) {
      ZV_LOGI(kTag, "[%s:%d, h : %d, v : %d]", kParseNext, __LINE__, comp->h_samp_factor,
              comp->v_samp_factor);
      return p.fail_quietly();
    }
    // Only the slot number is checked here, since the quantisation table itself may arrive in a
    // later segment.
    if (comp->quant_tbl_no >= 4) return p.fail_quietly();
    // The maxima only grow. With factors 2x2, 1x1 and 1x1, and starting values no larger than 2,
    // both end at 2.
    if (comp->h_samp_factor > state->max_h_samp_factor) {
      state->max_h_samp_factor = comp->h_samp_factor;
    }
    if (comp->v_samp_factor > state->max_v_samp_factor) {
      state->max_v_samp_factor = comp->v_samp_factor;
    }
  }
  flags->frame_type = progressive ? kFrameProgressive : kFrameSequential;
  return Step::kContinue;
}

Step parse_dht(Parse& p) {
  KIVOJ_DecoderInfo* state = p.state;
  KIVOJ_StreamWindow* window = p.window;
  state->marker_flags->dht_seen = 1;
  int32_t length = 0;
  const Step head = p.segment_length(__LINE__, Parse::ShortLength::kStop, &length);
  if (head != Step::kContinue) return head;
  int32_t remaining = length - 2;

  // One segment may carry several tables, so the loop runs while a whole table header still fits.
  // A segment with a single table of 12 symbols has length 31: 29 bytes remain after the length
  // field, 12 after the header, 0 after the symbols.
  while (remaining >= kDhtHeaderBytes) {
    if (!ensure(window, kDhtHeaderBytes)) return p.stop();
    const uint8_t class_index = take_byte(window);
    // Bit 4 selects AC and the rest has to be an index from 0 to 3. 0x11 is AC table 1, whereas
    // 0x20 gives index 32 and is refused.
    const bool is_ac = (class_index & 0x10) != 0;
    const int index = is_ac ? class_index - 16 : class_index;
    if (index < 0 || index >= 4) {
      ZV_LOGI(kTag, "[%s:%d, tableIndex : %d]", kParseNext, __LINE__, index);
      return p.fail_quietly();
    }
    // A reference, so that a table allocated below is stored straight into the state's own slot.
    KIVOJ_HuffTable*& slot = is_ac ? state->ac_huff_tables[index] : state->dc_huff_tables[index];
    if (slot == nullptr) {
      // Each new block is also listed in huff_table_blocks, and the count is checked before that
      // array is written. A table sent again re-uses its block and adds no entry.
      if (state->huff_table_block_count >= static_cast<uint32_t>(kOwnedBlockSlots)) {
        ZV_LOGI(kTag, "[%s:%d, count : %d]", kParseNext, __LINE__,
                static_cast<int>(state->huff_table_block_count));
        return p.fail_quietly();
      }
      slot = static_cast<KIVOJ_HuffTable*>(KIVO_FakeMalloc(state, sizeof(KIVOJ_HuffTable)));
      if (slot == nullptr) return p.fail(__LINE__);
      state->huff_table_blocks[state->huff_table_block_count++] = slot;
    }
    KIVOJ_HuffTable* table = slot;
    // Clears what an earlier definition left, so bits[0] and the symbols past the new total are
    // zero.
    std::memset(table, 0, sizeof(*table));
    int total = 0;
    for (int l = 1; l <= 16; ++l) {
      table->bits[l] = take_byte(window);
      total += table->bits[l];
    }
    remaining -= kDhtHeaderBytes;
    // Checked before the symbols are read, so a table can neither pass the symbol limit nor run
    // beyond its segment.
    if (total > kMaxHuffSymbols || total > remaining) {
      ZV_LOGI(kTag, "[%s:%d, count : %d]", kParseNext, __LINE__, total);
      return p.fail_quietly();
    }
    if (!ensure(window, total)) return p.stop();
    for (int i = 0; i < total; ++i) table->huffval[i] = take_byte(window);
    remaining -= total;
  }
  // Left-over bytes too few for another table header mean that the length does not match the
  // contents.
  if (remaining != 0) {
    return p.fail_length(__LINE__, static_cast<int32_t>(length));
  }
  return Step::kContinue;
}

Step parse_dqt(Parse& p) {
  KIVOJ_DecoderInfo* state = p.state;
  KIVOJ_StreamWindow* window = p.window;
  int32_t length = 0;
  const Step head = p.segment_length(__LINE__, Parse::ShortLength::kStopLogged, &length);
  if (head != Step::kContinue) return head;
  int32_t remaining = length - 2;
  while (remaining > 0) {
    if (!ensure(window, 1)) return p.fail(__LINE__);
    const uint8_t precision_index = take_byte(window);
    // The low nibble is the slot and the high nibble the precision, with any non-zero value read
    // as 16-bit entries: 0x01 is table 1 with 8-bit entries, 0x10 is table 0 with 16-bit ones.
    const int index = precision_index & 15;
    if (index >= 4) {
      ZV_LOGI(kTag, "[%s:%d, tq : %d]", kParseNext, __LINE__, index);
      return p.fail_quietly();
    }
    // A table sent again overwrites the values in the block already there.
    KIVOJ_QuantTable*& table = state->quant_tables[index];
    if (table == nullptr) {
      table = static_cast<KIVOJ_QuantTable*>(KIVO_FakeMalloc(state, sizeof(KIVOJ_QuantTable)));
      if (table == nullptr) return p.fail(__LINE__);
      std::memset(table, 0, sizeof(*table));
    }
    const bool wide = (precision_index >> 4) != 0;
    if (!ensure(window, wide ? 128 : 64)) return p.fail(__LINE__);
    for (int z = 0; z < kBlockCoefficients; ++z) {
      const uint16_t value = wide ? static_cast<uint16_t>(take_u16(window)) : take_byte(window);
      // The file lists the values in zigzag order. They are stored in natural order, which the
      // quality estimate below relies on.
      table->quantval[KIVOJ_NATURAL_ORDER[z]] = value;
    }
    // A table takes its precision byte plus 64 or 128 value bytes. Two 8-bit tables make a length
    // of 132, and remaining goes 130, 65, 0. A table running past the segment turns it negative,
    // which ends the loop and fails below.
    remaining -= wide ? 129 : 65;
  }
  if (remaining != 0) {
    return p.fail_length(__LINE__, static_cast<int32_t>(length));
  }
  // The quality is estimated from the lowest filled slot alone, and again after each DQT segment,
  // since that slot may have been replaced.
  for (KIVOJ_QuantTable* table : state->quant_tables) {
    if (table == nullptr) continue;
    int16_t values[kBlockCoefficients];
    for (int i = 0; i < kBlockCoefficients; ++i) values[i] = static_cast<int16_t>(table->quantval[i]);
    state->dec_info->quality = ZvGetQuality(values);
    break;
  }
  state->marker_flags->dqt_seen = 1;
  return Step::kContinue;
}

Step parse_dri(Parse& p) {
  KIVOJ_DecoderInfo* state = p.state;
  if (!ensure(p.window, 4)) return p.fail(__LINE__);
  const uint32_t length = take_u16(p.window);
  if (length != 4) {
    return p.fail_length(__LINE__, static_cast<int32_t>(length));
  }
  state->restart_interval = take_u16(p.window);
  // Progressive files may change the interval between scans, so the value is also kept under the
  // current scan index. The bound keeps the write inside the array.
  if (state->marker_flags->frame_type == kFrameProgressive && state->scan_index < kMaxScans) {
    state->scan_restart_intervals[state->scan_index] = state->restart_interval;
  }
  return Step::kContinue;
}

// Reads a scan header, ties its components to those of the frame and ends the marker search. On
// success the window stands at the first byte of entropy-coded data.
Step parse_sos(Parse& p) {
  KIVOJ_DecoderInfo* state = p.state;
  KIVOJ_StreamWindow* window = p.window;
  KIVOJ_MarkerFlags* flags = state->marker_flags;
  state->prog_comps_left = state->component_count;
  if (flags->frame_type == kFrameNone || state->comp_info == nullptr) return p.fail(__LINE__);
  if (!ensure(window, 3)) return p.fail(__LINE__);
  const uint32_t length = take_u16(window);
  const uint8_t count = take_byte(window);
  state->comps_in_scan = count;
  // A second decoder of a non-interleaved file starts at its own scan: the
  // scans that the decoders before it read are passed over.
  if (state->dec_info->non_interleaved != 0 && p.scans_passed < state->dec_info->companion_scan) {
    // Only the length and the count have been taken. The rest of this header and the scan's data
    // run through the marker search, where stuffed 0xFF 0x00 pairs and restart markers have no
    // effect. With companion_scan = 2, two scan headers are passed and the third is read.
    ++p.scans_passed;
    return Step::kContinue;
  }

  // Set once, while still 0: -1 when the first scan holds all components, otherwise its component
  // count. A three-component file whose first scan holds one component gives 1.
  if (state->first_scan_comp_count == 0) {
    state->first_scan_comp_count = count == state->component_count ? -1 : count;
  }
  // Length and count take 3 bytes, each component 2, and the spectral and approximation bytes 3,
  // so three components need a length of 12.
  if (count < 1 || count > kMaxComponents || length != 6u + 2u * count) {
    ZV_LOGI(kTag, "[%s:%d, length : %d, compInScan : %d]", kParseNext, __LINE__,
            static_cast<int>(length), count);
    return p.fail_quietly();
  }
  if (!ensure(window, static_cast<int32_t>(length) - 3)) return p.fail(__LINE__);

  for (int i = 0; i < count; ++i) {
    const uint8_t id = take_byte(window);
    const uint8_t tables = take_byte(window);
    KIVOJ_ComponentInfo* comp = nullptr;
    // Scan components are matched by id and not by position, so a scan may name them in another
    // order than the frame header.
    for (int c = 0; c < state->component_count; ++c) {
      if (state->comp_info[c].component_id == id) {
        comp = &state->comp_info[c];
        break;
      }
    }
    if (comp == nullptr) {
      ZV_LOGI(kTag, "[%s:%d, compId : %d, id : %d, no : %d]", kParseNext, __LINE__, i, id,
              state->component_count);
      return p.fail_quietly();
    }
    // A component may appear only once in a scan.
    for (int j = 0; j < i; ++j) {
      if (state->cur_comp_info[j] == comp) return p.fail(__LINE__);
    }
    // Overwritten on each pass, so it ends as the index of the last component named in the scan.
    state->last_scan_comp_index = comp->component_index;
    state->cur_comp_info[i] = comp;
    comp->dc_tbl_no = tables >> 4;
    comp->ac_tbl_no = tables & 15;
  }
  // Removes pointers left by an earlier scan with more components.
  for (int i = count; i < kMaxComponents; ++i) state->cur_comp_info[i] = nullptr;

  state->spectral_start = take_byte(window);
  state->spectral_end = take_byte(window);
  const uint8_t approx = take_byte(window);
  state->approx_high = approx >> 4;
  state->approx_low = approx & 15;
  const bool full_spectrum = state->spectral_start == 0 && state->spectral_end == 63 &&
                             state->approx_high == 0 && state->approx_low == 0;
  // A sequential scan always covers the full spectrum at full precision, so other values in the
  // file are replaced rather than refused.
  if (!full_spectrum && flags->frame_type == kFrameSequential) {
    state->spectral_start = 0;
    state->spectral_end = 63;
    state->approx_high = 0;
    state->approx_low = 0;
  }
  flags->sos_seen = 1;
  p.result = kMarkerSos;
  return Step::kReturn;
}

// APPn, DNL and COM: APP0 and Adobe APP14 set flags; every payload is skipped.
Step parse_skipped_segment(Parse& p) {
  KIVOJ_DecoderInfo* state = p.state;
  KIVOJ_StreamWindow* window = p.window;
  int32_t length = 0;
  const Step head = p.segment_length(__LINE__, Parse::ShortLength::kFail, &length);
  if (head != Step::kContinue) return head;
  const int32_t payload = length - 2;
  if (p.marker == kMarkerApp14) {
    // The payload is examined in place, so all of it has to be in the window at once; an APP14
    // segment that cannot be brought in fails the parse.
    if (!ensure(window, payload)) {
      return p.fail_length(__LINE__, length);
    }
    const uint8_t* data = window->buffer + window->read_index;
    // The size test comes first because the transform flag is read from byte 11, beyond the five
    // letters compared.
    if (payload >= kAdobePayloadBytes && std::memcmp(data, "Adobe", 5) == 0) {
      state->marker_flags->adobe_seen = 1;
      state->marker_flags->adobe_transform = data[kAdobeTransformByte];
    }
  } else if (p.marker == kMarkerApp0) {
    // The marker alone counts, whatever its payload holds, and it decides the colour space of
    // three-component files.
    state->marker_flags->app0_seen = 1;
  }
  // Nothing has been taken from the payload so far, so its full length is skipped for every kind
  // of segment.
  if (!skip_bytes(window, payload)) return p.stop();
  return Step::kContinue;
}

}  // namespace

// Handles one segment after another until a start of scan, an early stop or an error ends the
// call. The return value is a marker code or kMarkerParseStopped, and only *status tells success
// from failure.
int KIVOJ_ParseNextMarker(KIVOJ_DecoderInfo* state, int* status) {
  *status = kEngineOk;
  if (state_failed(state)) {
    *status = fail_at("KIVOJ_ParseNextMarker", __LINE__);
    return 0;
  }
  KIVOJ_StreamWindow* window = state->stream_window;
  Parse p{state, window, status, 0, 0, 0};
  for (;;) {
    // Find the next 0xFF, then the marker code after any fill bytes.
    int code = -1;
    while (ensure(window, 1)) {
      if (take_byte(window) != 0xFF) continue;
      // Any number of 0xFF fill bytes may precede the code, so 0xFF 0xFF 0xDB is read as 0xDB. If
      // the input ends here, code stays -1.
      do {
        code = ensure(window, 1) ? take_byte(window) : -1;
      } while (code == 0xFF);
      break;
    }
    if (code < 0) {
      log_site(kParseNext, __LINE__);
      *status = kEngineError;
      // Out of input: returns the last marker found, or 0 if there was none.
      return p.marker;
    }
    p.marker = code;

    Step step = Step::kContinue;
    switch (code) {
      case kMarkerSof0:
      case kMarkerSof1:
      case kMarkerSof2:
        step = parse_sof(p);
        break;
      case kMarkerSof3:
      case kMarkerSof5:
      case kMarkerSof6:
      case kMarkerSof7:
        step = p.fail_quietly();
        break;
      case kMarkerDht:
        step = parse_dht(p);
        break;
      case kMarkerDqt:
        step = parse_dqt(p);
        break;
      case kMarkerDri:
        step = parse_dri(p);
        break;
      case kMarkerEoi:
        // An end of image before any frame header is ignored and the search goes on; after one, it
        // means that no further scan follows.
        if (state->marker_flags->frame_type != kFrameNone) step = p.fail(__LINE__);
        break;
      case kMarkerSos:
        step = parse_sos(p);
        break;
      case kMarkerDnl:
      case kMarkerCom:
        step = parse_skipped_segment(p);
        break;
      default:
        // Other codes, such as restart markers, stuffed zeros and frame types above SOF7, are
        // passed over. A file with only such a frame fails at its start of scan, because
        // frame_type is still kFrameNone.
        if (code >= kMarkerApp0 && code <= kMarkerApp15) step = parse_skipped_segment(p);
        break;
    }
    if (step == Step::kReturn) return p.result;
  }
}

int KIVOJ_ParseHeader(KIVOJ_DecoderInfo* state) {
  KIVOJ_StreamWindow* window = state->stream_window;
  DecInfo* info = state->dec_info;
  // Every failure releases the decoder's contents and marks the state as failed, which makes later
  // calls return at their state_failed check.
  auto fail = [state](int line) {
    ZV_LOGI(kHeaderTag, "[%s:%d]\n", kParseHeader, line);
    KIVOJ_DeleteDecoderInfo(state);
    mark_failed(state);
    return kEngineError;
  };
  if (state_failed(state)) return fail(__LINE__);

  // The flags start afresh for each header, so nothing seen in an earlier parse can satisfy the
  // checks at the end.
  KIVO_FakeFree(state->marker_flags);
  state->marker_flags =
      static_cast<KIVOJ_MarkerFlags*>(KIVO_FakeMalloc(state, sizeof(KIVOJ_MarkerFlags)));
  if (state->marker_flags == nullptr || window == nullptr || info == nullptr) {
    return fail(__LINE__);
  }
  KIVOJ_MarkerFlags* flags = state->marker_flags;
  std::memset(flags, 0, sizeof(*flags));
  flags->adobe_transform = 1;

  if (window->source->kind != ZORVIKIVO_IO_OWNED_MEMORY) {
    int previous = 0;
    // Bytes before the start of image are passed over. Keeping the previous byte lets 0xFF 0xFF
    // 0xD8 match as well.
    for (;;) {
      if (!ensure(window, 1)) return fail(__LINE__);
      const int b = take_byte(window);
      if (previous == 0xFF && b == kMarkerSoi) break;
      previous = b;
    }
    if (info->image_type != ZORVIKIVO_IMAGE_JPEG) info->image_type = ZORVIKIVO_IMAGE_JPEG;
  }

  int status = kEngineOk;
  const int marker = KIVOJ_ParseNextMarker(state, &status);
  // A start of scan that failed gets through this test despite its error status; the sos_seen
  // check further down catches it.
  if (marker == kMarkerEoi || (marker != kMarkerSos && status == kEngineError)) {
    return fail(__LINE__);
  }

  switch (state->component_count) {
    case 1:
      if (!flags->dht_seen) return fail(__LINE__);
      state->color_space = kColorSpaceGray;
      break;
    case 3: {
      if (!flags->dht_seen) return fail(__LINE__);
      const uint8_t* ids = flags->component_ids;
      const bool rgb_ids = ids[0] == 'R' && ids[1] == 'G' && ids[2] == 'B';
      bool rgb = false;
      // APP0 outranks the Adobe flag, and that outranks the component ids. A file with ids R, G, B
      // and an APP0 segment is therefore taken as YCbCr.
      if (flags->app0_seen) {
        rgb = false;
      } else if (flags->adobe_seen) {
        rgb = flags->adobe_transform == 0;
      } else {
        rgb = rgb_ids;
      }
      state->color_space = rgb ? kColorSpaceRgb : kColorSpaceYcbcr;
      break;
    }
    case 4:
      if (!flags->dht_seen) return fail(__LINE__);
      // Without an Adobe segment the colour space keeps the value it had before this call.
      if (flags->adobe_seen) {
        state->color_space = flags->adobe_transform != 0 ? kColorSpaceYcck : kColorSpaceCmyk;
      }
      if ((state->color_space == kColorSpaceCmyk || state->color_space == kColorSpaceYcck ||
           flags->adobe_seen) &&
          info->extra_block_flag != 0) {
        // Pointer and flag are cleared together, so the freed block is neither used nor freed
        // again through this record.
        ZORVIKIVO_OsFree(info->extra_block);
        info->extra_block = nullptr;
        info->extra_block_flag = 0;
      }
      break;
    default:
      return fail(__LINE__);
  }
  if (flags->frame_type == kFrameNone) return fail(__LINE__);
  if (!flags->sos_seen) return fail(__LINE__);
  if (!flags->dqt_seen) return fail(__LINE__);
  return kEngineOk;
}

// Compares a table in natural order with the Annex K luminance table. Each entry adds its
// percentage of the reference, so 8 against 16 adds 50, and a zero entry adds a fixed large ratio.
double ZvGetQuality(const int16_t* table) {
  constexpr double kZeroRatio = 999.99;
  bool all_ones = true;
  double sum = 0.0;
  for (int i = 0; i < kBlockCoefficients; ++i) {
    const int q = table[i];
    if (q != 1) all_ones = false;
    sum += q != 0 ? q * 100.0 / kAnnexKLuminance[i] : kZeroRatio;
  }
  // The formula below would stay under 100 for such a table, because its mean is above zero.
  if (all_ones) return 100.0;
  const double mean = sum / kBlockCoefficients;
  // Inverts the usual scaling of quality to a table percentage: a mean of 50 gives 75, and 200
  // gives 25. Both branches give 50 at a mean of 100.
  return mean <= 100.0 ? (200.0 - mean) / 2.0 : 5000.0 / mean;
}

// The text lives in a function-local static, which C++ initialises exactly once even with
// concurrent callers, so the pointer stays valid and the caller must not free it.
const char* KIVOJ_GetVersion(void) {
  // Formatted once: callers on several threads read the same text.
  static const struct Version {
    char text[32];
    Version() : text{} { std::snprintf(text, sizeof(text), "%d.%d.%d.%d", 1, 0, 0, 20261227); }
  } version;
  return version.text;
}

int KIVOJ_ParseExifThumbnail(void) { return kEngineError; }
