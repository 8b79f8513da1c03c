// The JPEG stream writer: the output sink (file, growing memory block or
// stream callback), the header segments, restart markers and trailers.
//
// Every write makes its room first: a memory sink grows by 512 KiB steps, a
// file or stream sink hands its staging bytes on. A memory sink whose growth
// fails keeps its block, is marked failed and drops all later bytes; the
// state then carries error code 4.
#include <cstdint>
#include <cstring>

#include "frame/os_wrappers.h"
#include "jpeg/encoder/encoder_state.h"
#include "platform/android_log.h"
#include "zorvi/zorvikivo_encode.h"
#include "zorvi/zorvikivo_exif_write.h"

namespace zv::jpegenc {
namespace {

// Builds the JPEG byte stream in the sink's buffer and moves it on to a file, a callback or a
// larger memory block. Segment writers put their bytes through sink_put, which calls sink_reserve
// when room runs out; that grows a memory block or lets deliver empty the staging bytes. A failed
// sink makes sink_put return at once, so the writers need not test each write. The header ends
// with the scan header, entropy-coded bytes and restart markers follow, and the trailer functions
// pad the last bits and settle the sink.
constexpr uint8_t kApp0[18] = {0xFF, 0xE0, 0x00, 0x10, 0x4A, 0x46, 0x49, 0x46, 0x00,
                               0x01, 0x01, 0x02, 0x00, 0x3B, 0x00, 0x3B, 0x00, 0x00};
constexpr char kComment[] = "zorvi-codec baseline JPEG encoder 1.";
// __ivo_jpeg_enc_write_com_marker writes a fixed length of 0x26, which is these 36 bytes plus the
// 2 of the length field, so a text of another size must stop the build.
static_assert(sizeof(kComment) - 1 == 36, "the COM payload is 36 bytes");

// Hands the staging bytes of a file or stream sink on (unless the pass only
// gathers statistics) and starts the staging buffer again. A short write or
// a refusing callback marks the sink failed with code 13.
void deliver(EncSink* s) {
  JEInfo* state = s->owner;
  if (s->position != 0 && !statistics_only(state) && !s->failed) {
    bool written = true;
    if (s->kind == ZV_ENC_OUTPUT_FILE) {
      written = ZORVIKIVO_OsFwrite(s->buffer, 1, s->position, s->file) == s->position;
    } else if (s->kind == ZV_ENC_OUTPUT_STREAM && s->callback != nullptr) {
      // A negative return from the callback means refusal. A stream sink without a callback counts
      // as written, so its bytes are dropped without an error.
      written = s->callback(s->context, s->buffer, static_cast<uint32_t>(s->position)) >= 0;
    }
    if (!written) {
      s->failed = true;
      set_error(state, ZV_ENC_ERR_OPEN_FILE);
      ZV_LOGI(kLogTag, "[%s : write fail!!(%d)]\n", "__ivo_jpeg_enc_flush_buffer", s->kind);
    }
  }
  // The total advances even in a statistics pass or after a failure, so it counts the bytes
  // produced, not those accepted.
  s->total += s->position;
  s->position = 0;
}

// Replaces a memory sink's block by one `extra` bytes larger holding the
// same bytes; on failure marks the sink failed and keeps the block.
bool grow_memory(EncSink* s, size_t extra) {
  // Comparing against SIZE_MAX - extra keeps the test itself from wrapping.
  if (s->capacity > SIZE_MAX - extra) {
    s->failed = true;
  } else {
    auto* block = static_cast<uint8_t*>(ZORVIKIVO_OsMalloc(s->capacity + extra));
    if (block == nullptr) {
      s->failed = true;
    } else {
      if (s->position != 0) std::memcpy(block, s->buffer, s->position);
      // The old block goes only after its bytes are copied; pointers into it are dead from here,
      // so callers must read s->buffer again.
      ZORVIKIVO_OsFree(s->buffer);
      s->buffer = block;
      s->capacity += extra;
      // The bytes of a memory sink stay in its block, so total follows position instead of adding
      // up as in deliver.
      s->total = s->position;
    }
  }
  if (s->failed) {
    set_error(s->owner, ZV_ENC_ERR_NO_MEMORY);
    ZV_LOGI(kLogTag, "[%s : memalloc Fail!!(%d)]\n", "__ivo_jpeg_enc_flush_buffer", 0);
    return false;
  }
  return true;
}

void put16(EncSink* s, uint32_t v) {
  // JPEG fields are big-endian: 0x0123 goes out as 0x01, 0x23.
  const uint8_t b[2] = {static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)};
  sink_put(s, b, 2);
}

// True when any table the frame uses holds a value above 255.
bool needs_16bit_tables(const JEInfo* state) {
  for (int k = 0; k < state->num_components; ++k) {
    const EncQuantTable* t = state->quant_tables[state->components[k].quant_slot];
    if (t == nullptr) continue;
    for (uint32_t v : t->values) {
      if (v > 255) return true;
    }
  }
  return false;
}

void write_dqt(JEInfo* state, int32_t slot) {
  if (slot < 0 || slot > 3) return;
  EncQuantTable* t = state->quant_tables[slot];
  // A missing table or one already sent is passed over, so callers may ask for a slot more than
  // once.
  if (t == nullptr || t->sent != 0) return;
  bool wide = false;
  for (uint32_t v : t->values) wide |= v > 255;
  EncSink* s = state->sink;
  uint8_t seg[5 + 128];
  size_t n = 0;
  seg[n++] = 0xFF;
  seg[n++] = 0xDB;
  // The length counts its own 2 bytes, 1 precision and slot byte, and 64 values of one or two
  // bytes: 67 or 131. One value above 255 widens the whole table.
  const uint32_t length = wide ? 131 : 67;
  seg[n++] = static_cast<uint8_t>(length >> 8);
  seg[n++] = static_cast<uint8_t>(length);
  seg[n++] = static_cast<uint8_t>((wide ? 0x10 : 0) | slot);
  for (int k = 0; k < 64; ++k) {
    // The segment lists values in zigzag order, so kNaturalOrder supplies the index into values
    // for each position.
    const uint32_t v = t->values[kNaturalOrder[k]];
    if (wide) seg[n++] = static_cast<uint8_t>(v >> 8);
    seg[n++] = static_cast<uint8_t>(v);
  }
  sink_put(s, seg, n);
  t->sent = 1;
}

}  // namespace

bool sink_reserve(EncSink* s, size_t bytes) {
  if (s == nullptr || s->failed) return false;
  // The first test keeps capacity - bytes from wrapping, and the subtraction avoids an overflowing
  // position + bytes.
  if (bytes <= s->capacity && s->position <= s->capacity - bytes) return true;
  if (s->kind == ZV_ENC_OUTPUT_MEMORY) {
    // Steps are added until the free room covers the request: with 100 bytes free, 600 KiB wanted
    // and steps of 512 KiB, the block grows by two steps at once.
    size_t extra = kMemoryGrowth;
    while (s->capacity + extra - s->position < bytes) extra += kMemoryGrowth;
    return grow_memory(s, extra);
  }
  deliver(s);
  // Staging does not grow, so a request larger than its whole capacity fails even after delivery;
  // sink_put avoids this by asking for 1 byte and splitting its data.
  return !s->failed && bytes <= s->capacity;
}

void sink_put(EncSink* s, const uint8_t* bytes, size_t count) {
  while (count != 0) {
    if (s == nullptr || s->failed) return;
    size_t room = s->capacity - s->position;
    // A memory sink gets room for all remaining bytes first, while other sinks fill up and then
    // empty: with 10 bytes of room, 25 bytes go out as 10 and then, staging permitting, 15.
    if (room == 0 || (s->kind == ZV_ENC_OUTPUT_MEMORY && room < count)) {
      if (!sink_reserve(s, s->kind == ZV_ENC_OUTPUT_MEMORY ? count : 1)) return;
      // sink_reserve may have replaced the buffer or reset position, so the room is worked out
      // again.
      room = s->capacity - s->position;
    }
    const size_t n = room < count ? room : count;
    std::memcpy(s->buffer + s->position, bytes, n);
    s->position += n;
    bytes += n;
    count -= n;
  }
}

// Pads pending bits with ones to a whole byte and clears the state, so a second call writes
// nothing.
void emit_padded_bits(EncSink* s, uint32_t* bit_buffer, int32_t* bit_count) {
  int32_t n = *bit_count;
  if (n > 0) {
    // Seven ones always complete the byte: pending bits 101 become 1011111111, the top eight go
    // out as 0xBF and the two spare ones are dropped.
    uint32_t buf = (*bit_buffer << 7) | 0x7Fu;
    n += 7;
    while (n >= 8) {
      n -= 8;
      const uint8_t b = static_cast<uint8_t>(buf >> n);
      sink_byte(s, b);
      // A zero after 0xFF tells a decoder that the byte is data and not the start of a marker.
      if (b == 0xFF) sink_byte(s, 0);
    }
  }
  *bit_buffer = 0;
  *bit_count = 0;
}


}  // namespace zv::jpegenc

using namespace zv::jpegenc;

extern "C" {

// On success the old block is freed and the new one belongs to the caller; on a null result the
// old block is untouched and still the caller's.
uint8_t* ivo_jpeg_enc_realloc(uint8_t* block, uint32_t size, uint32_t extra) {
  if (block == nullptr) return nullptr;
  const uint64_t total = static_cast<uint64_t>(size) + extra;
  if (total > SIZE_MAX) return nullptr;
  auto* fresh = static_cast<uint8_t*>(ZORVIKIVO_OsMalloc(static_cast<size_t>(total)));
  if (fresh == nullptr) return nullptr;
  std::memcpy(fresh, block, size);
  ZORVIKIVO_OsFree(block);
  return fresh;
}

void __ivo_jpeg_enc_flush_buffer(JEInfo*, EncSink* sink) {
  if (sink == nullptr || sink->failed) return;
  if (sink->kind == ZV_ENC_OUTPUT_MEMORY) {
    // A memory sink has nowhere to hand bytes on, so a flush adds one growth step even if room is
    // left.
    grow_memory(sink, kMemoryGrowth);
    return;
  }
  if (sink->kind == ZV_ENC_OUTPUT_FILE || sink->kind == ZV_ENC_OUTPUT_STREAM) deliver(sink);
}

void __ivo_jpeg_enc_write_2bytes(EncSink* sink, uint16_t value) { put16(sink, value); }

void __ivo_jpeg_enc_write_4bytes(EncSink* sink, uint16_t first, uint16_t second) {
  put16(sink, first);
  put16(sink, second);
}

int32_t __ivo_jpeg_enc_write_bits(EncBitState* bits, uint32_t code, int32_t length) {
  if (bits == nullptr || bits->state == nullptr || length <= 0) return 1;
  EncSink* s = bits->state->sink;
  if (length > 32) length = 32;
  // At most 16 bits at a time keep the 32-bit buffer from overflowing.
  while (length > 0) {
    const int32_t take = length > 16 ? 16 : length;
    length -= take;
    // The high bits go first: for a length of 20, the first round takes code >> 4 as 16 bits and
    // the second takes the low 4.
    const uint32_t part = (code >> length) & ((1u << take) - 1u);
    bits->bit_buffer = (bits->bit_buffer << take) | part;
    bits->bit_count += take;
    while (bits->bit_count >= 8) {
      bits->bit_count -= 8;
      // Bits already sent stay above bit_count in the buffer; the cast to a byte removes them.
      const uint8_t b = static_cast<uint8_t>(bits->bit_buffer >> bits->bit_count);
      sink_byte(s, b);
      if (b == 0xFF) sink_byte(s, 0);
    }
  }
  return 1;
}

void __ivo_jpeg_enc_write_app0_marker(JEInfo* state) { sink_put(state->sink, kApp0, sizeof(kApp0)); }

void __ivo_jpeg_enc_write_dqt_marker(JEInfo* state, int32_t slot) { write_dqt(state, slot); }

void __ivo_jpeg_enc_write_com_marker(JEInfo* state) {
  const uint8_t head[4] = {0xFF, 0xFE, 0x00, 0x26};
  sink_put(state->sink, head, 4);
  sink_put(state->sink, reinterpret_cast<const uint8_t*>(kComment), 36);
}

void __ivo_jpeg_enc_write_app14_marker(JEInfo* state) {
  const uint8_t seg[16] = {0xFF, 0xEE, 0x00, 0x0E, 0x41, 0x64, 0x6F, 0x62,
                           0x65, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01};
  sink_put(state->sink, seg, 16);
}

void __ivo_jpeg_enc_write_app14_marker_II(JEInfo* state) {
  // Differs from the segment of __ivo_jpeg_enc_write_app14_marker only in the last byte, 0 instead
  // of 1.
  const uint8_t seg[16] = {0xFF, 0xEE, 0x00, 0x0E, 0x41, 0x64, 0x6F, 0x62,
                           0x65, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
  sink_put(state->sink, seg, 16);
}

void __ivo_jpeg_enc_write_appn_marker(JEInfo*) {}

void __ivo_jpeg_enc_write_sof_marker(JEInfo* state, uint32_t marker) {
  EncSink* s = state->sink;
  const int n = state->num_components;
  // The array has room for three components, so num_components must not exceed 3.
  uint8_t seg[10 + 9];
  size_t k = 0;
  seg[k++] = 0xFF;
  seg[k++] = static_cast<uint8_t>(marker);
  // Eight bytes cover length, precision, height, width and component count, and each component
  // adds three: 11 for one, 17 for three.
  const uint32_t length = 8 + 3 * static_cast<uint32_t>(n);
  seg[k++] = static_cast<uint8_t>(length >> 8);
  seg[k++] = static_cast<uint8_t>(length);
  seg[k++] = 8;
  const uint32_t h = static_cast<uint32_t>(state->image_height);
  seg[k++] = static_cast<uint8_t>(h >> 8);
  seg[k++] = static_cast<uint8_t>(h);
  seg[k++] = static_cast<uint8_t>(state->image_width >> 8);
  seg[k++] = static_cast<uint8_t>(state->image_width);
  seg[k++] = static_cast<uint8_t>(n);
  for (int c = 0; c < n; ++c) {
    const EncComponent& comp = state->components[c];
    seg[k++] = comp.id;
    // Horizontal sampling sits in the high four bits: h = 2 and v = 1 give 0x21.
    seg[k++] = static_cast<uint8_t>(16 * comp.h + comp.v);
    seg[k++] = comp.quant_slot;
  }
  sink_put(s, seg, k);
}

void __ivo_jpeg_enc_write_dht_marker(JEInfo* state, int32_t slot, int32_t is_ac) {
  if (slot < 0 || slot > 3) return;
  EncHuffSpec* spec = is_ac ? state->ac_specs[slot] : state->dc_specs[slot];
  if (spec == nullptr || spec->sent != 0) return;
  uint32_t n = 0;
  // bits[l] is the number of codes of length l, so the sum over 1 to 16 is the number of symbols
  // that follow.
  for (int l = 1; l <= 16; ++l) n += spec->table.bits[l];
  if (n > 256) n = 256;
  uint8_t head[5 + 16];
  head[0] = 0xFF;
  head[1] = 0xC4;
  // The fixed 19 is 2 length bytes, 1 class and slot byte and 16 counts; 12 symbols make it 31.
  const uint32_t length = 19 + n;
  head[2] = static_cast<uint8_t>(length >> 8);
  head[3] = static_cast<uint8_t>(length);
  head[4] = static_cast<uint8_t>(slot + (is_ac ? 16 : 0));
  std::memcpy(head + 5, spec->table.bits + 1, 16);
  sink_put(state->sink, head, sizeof(head));
  sink_put(state->sink, spec->table.values, n);
  spec->sent = 1;
}

void __ivo_jpeg_enc_write_sos_marker(JEInfo* state) {
  const int n = state->comps_in_scan;
  uint8_t seg[6 + 6 + 3];
  size_t k = 0;
  seg[k++] = 0xFF;
  seg[k++] = 0xDA;
  const uint32_t length = 6 + 2 * static_cast<uint32_t>(n);
  seg[k++] = static_cast<uint8_t>(length >> 8);
  seg[k++] = static_cast<uint8_t>(length);
  seg[k++] = static_cast<uint8_t>(n);
  for (int c = 0; c < n; ++c) {
    const EncComponent* comp = state->scan_components[c];
    uint32_t dc = comp->dc_slot, ac = comp->ac_slot;
    // A scan that starts past coefficient 0 or refines earlier bits uses no DC table, so its
    // number is written as 0; likewise, the next line clears the AC number for a progressive DC
    // scan.
    if (state->ss != 0 || state->ah != 0) dc = 0;
    if (state->progressive != 0 && state->ss == 0) ac = 0;
    seg[k++] = comp->id;
    seg[k++] = static_cast<uint8_t>(16 * dc + ac);
  }
  if (state->progressive != 0) {
    seg[k++] = static_cast<uint8_t>(state->ss);
    seg[k++] = static_cast<uint8_t>(state->se);
    seg[k++] = static_cast<uint8_t>(16 * state->ah + state->al);
  } else {
    seg[k++] = 0;
    seg[k++] = 63;
    seg[k++] = 0;
  }
  sink_put(state->sink, seg, k);
}

int32_t __ivo_jpeg_enc_make_header(JEInfo* state) {
  EncSink* s = state->sink;
  const uint8_t soi[2] = {0xFF, 0xD8};
  sink_put(s, soi, 2);
  if (state->raw_app1 != nullptr && state->raw_app1_length != 0) {
    if (state->raw_app1_length > kMaxRawApp1Payload) {
      // Its length field cannot describe it.
      ZV_LOGI(kLogTag, "[%s : raw APP1 too long, not written!!(%d)]\n", "__ivo_jpeg_enc_make_header",
              static_cast<int>(state->raw_app1_length));
    } else {
      const uint8_t head[2] = {0xFF, 0xE1};
      sink_put(s, head, 2);
      // The length field counts its own two bytes as well as the payload.
      put16(s, state->raw_app1_length + 2);
      sink_put(s, state->raw_app1, state->raw_app1_length);
    }
  }
  sink_put(s, kApp0, sizeof(kApp0));
  // Progressive files carry no Exif segment.
  if (state->progressive == 0) __ivo_jpeg_enc_write_app1_marker(state);
  if (state->num_components == 1) {
    write_dqt(state, 0);
  } else {
    // The table count of the source wins, then the count given by the caller, then the usual two;
    // the loop stops at four slots, and write_dqt skips empty ones.
    int32_t slots = 2;
    if (state->has_source_spec != 0 && state->source != nullptr) {
      slots = state->source->num_tables;
    } else if (state->given_quant_tables > 0) {
      slots = state->given_quant_tables;
    }
    for (int32_t i = 0; i < slots && i < 4; ++i) write_dqt(state, i);
  }
  // Baseline frames (0xC0) allow only 8-bit quantisation values, so a wider table in use calls for
  // the extended sequential marker 0xC1.
  __ivo_jpeg_enc_write_sof_marker(state, needs_16bit_tables(state) ? 0xC1 : 0xC0);
  __ivo_jpeg_enc_write_dht_marker(state, 0, 0);
  __ivo_jpeg_enc_write_dht_marker(state, 0, 1);
  if (state->num_components > 1) {
    __ivo_jpeg_enc_write_dht_marker(state, 1, 0);
    __ivo_jpeg_enc_write_dht_marker(state, 1, 1);
  }
  if (state->restart_interval != 0) {
    const uint8_t dri[4] = {0xFF, 0xDD, 0x00, 0x04};
    sink_put(s, dri, 4);
    put16(s, state->restart_interval);
  }
  // The scan header must come last, because entropy-coded data follows it directly.
  __ivo_jpeg_enc_write_sos_marker(state);
  return 1;
}

int32_t __ivo_jpeg_write_restart_marker(JEInfo* state, EncBitState* bits) {
  if (state == nullptr || bits == nullptr) return 0;
  if (state->restart_interval < 1) return 1;
  // The value -1 marks the first call, which only starts the count. With an interval of 4, the
  // next three calls raise it to 4 and the fifth finds 4 % 4 == 0, so the marker lands before the
  // fifth MCU.
  if (state->mcus_since_restart == -1) {
    state->mcus_since_restart = 1;
    return 1;
  }
  if (static_cast<uint32_t>(state->mcus_since_restart) % state->restart_interval != 0) {
    ++state->mcus_since_restart;
    return 1;
  }
  const bool quiet = statistics_only(state);
  if (!quiet) {
    EncSink* s = state->sink;
    sink_reserve(s, 8);
    // The old bits must be padded out before the marker, which has to start on a byte boundary.
    emit_padded_bits(s, &bits->bit_buffer, &bits->bit_count);
    // Restart numbers cycle through 0xD0 to 0xD7, so a next_restart of 9 gives 0xD1.
    const uint8_t rst[2] = {0xFF, static_cast<uint8_t>(0xD0 + (state->next_restart & 7))};
    sink_put(s, rst, 2);
  }
  bits->bit_buffer = 0;
  bits->bit_count = 0;
  // Decoders reset their DC predictions at a restart. The reset also runs in a statistics pass, so
  // that its DC differences match those of the writing pass.
  for (int c = 0; c < state->comps_in_scan && c < 3; ++c) bits->last_dc[c] = 0;
  ++state->next_restart;
  ++state->mcus_since_restart;
  return 1;
}

}  // extern "C"

namespace {

// Makes room for the trailer: a memory sink grows by exactly kTrailerRoom
// bytes, a file or stream sink hands its staging bytes on.
void trailer_room(JEInfo* state) {
  EncSink* s = state->sink;
  if (s->failed || s->position + kTrailerRoom < s->capacity) return;
  if (s->kind == ZV_ENC_OUTPUT_MEMORY) {
    grow_memory(s, kTrailerRoom);
  } else {
    deliver(s);
    s->buffer = state->staging;
  }
}

void trailer_done(JEInfo* state) {
  EncSink* s = state->sink;
  if (s->kind == ZV_ENC_OUTPUT_MEMORY) {
    s->total = s->position;
    return;
  }
  // The last delivery must precede the free, since the buffer lies in staging. Nulling staging
  // afterwards prevents a second free, and zero capacity leaves the sink no room.
  if (!s->failed) deliver(s);
  if (state->staging != nullptr) {
    ZORVIKIVO_OsFree(state->staging);
    state->staging = nullptr;
    s->buffer = nullptr;
    s->capacity = 0;
  }
}

}  // namespace

extern "C" {

int32_t __ivo_jpeg_enc_finish_compression(JEInfo* state) {
  trailer_room(state);
  EncEntropyState* e = state->entropy;
  emit_padded_bits(state->sink, &e->bit_buffer, &e->bit_count);
  return 1;
}

int32_t __ivo_jpeg_enc_make_end_mark(JEInfo* state) {
  trailer_room(state);
  // A statistics pass writes no bits and no end marker, but trailer_done still runs to release
  // staging.
  if (!statistics_only(state)) {
    EncEntropyState* e = state->entropy;
    emit_padded_bits(state->sink, &e->bit_buffer, &e->bit_count);
    const uint8_t eoi[2] = {0xFF, 0xD9};
    sink_put(state->sink, eoi, 2);
  }
  trailer_done(state);
  return 1;
}

// Ends on a byte boundary without an end-of-image marker, so further data such as a restart marker
// can be joined on.
int32_t __ivo_jpeg_enc_make_without_end_mark(JEInfo* state) {
  trailer_room(state);
  EncEntropyState* e = state->entropy;
  emit_padded_bits(state->sink, &e->bit_buffer, &e->bit_count);
  trailer_done(state);
  return 1;
}

}  // extern "C"
