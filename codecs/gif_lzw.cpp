// LZW decoding of one GIF frame: codes read least-significant bit first from
// the data sub-blocks, strings written backwards into the line buffer from
// the length table, every complete line handed to the writers.
#include <cstring>

#include "codecs/gif_decoder.h"

namespace {

// Longest length an entry records; any string this long fails the bounds
// check long before (the line buffer is far shorter).
constexpr int32_t kLengthCap = 1 << 24;

// Writes the string of `code` so that it ends just before line[pos + length]
// and stores its first byte; false when the string would end outside
// 1 .. limit - 1 or is empty. kChecked also refuses a prefix chain that
// leaves the table (the decoder's own tables only ever hold codes below
// 4096 as prefixes, so it reads them unchecked).
template <bool kChecked>
__attribute__((always_inline)) inline bool translate(const GIFTranslationTable* t, int32_t code,
                                                     uint8_t* line, int32_t pos, int32_t limit,
                                                     uint8_t* first) {
  if (static_cast<uint32_t>(code) >= static_cast<uint32_t>(kGifMaxCodes)) return false;
  const int32_t len = t->length[code];
  const int64_t end = static_cast<int64_t>(pos) + len;
  if (len < 1 || end < 1 || end > static_cast<int64_t>(limit) - 1) return false;
  const int32_t* const prefix = t->prefix;
  const uint8_t* const suffix = t->suffix;
  uint8_t* p = line + end;
  int32_t c = code;
  for (int32_t i = len; i > 1; --i) {
    *--p = suffix[c];
    c = prefix[c];
    if (kChecked && static_cast<uint32_t>(c) >= static_cast<uint32_t>(kGifMaxCodes)) return false;
  }
  *--p = suffix[c];
  *first = *p;
  return true;
}

// Where the code reader stands in the window: the unread bytes [cur, end)
// and the bytes left in the current sub-block (-1 after the terminator).
struct ReadSpan {
  uint8_t* cur;
  uint8_t* end;
  int32_t block;
  bool ran_out;  // the input could not supply a whole sub-block
};

// Moves the unread bytes to the window start and fills the rest.
void top_up(GIFReadWindow* w) {
  KIVOI_CheckBuffer(kGifWindowSize, w->source, w->buffer, &w->available, &w->cursor);
}

void store_span(GIFReadWindow* w, const ReadSpan& s) {
  w->cursor = s.cur;
  w->available = static_cast<int32_t>(s.end - s.cur);
}

ReadSpan span_of(const GIFReadWindow* w, int32_t block) {
  return ReadSpan{w->cursor, w->cursor + w->available, block, false};
}

// Starts the next sub-block. A whole sub-block, and the size byte after it,
// must be in the window before its codes are read.
__attribute__((noinline)) ReadSpan next_block(GIFReadWindow* w, ReadSpan s) {
  store_span(w, s);
  if (w->available < 1) {
    top_up(w);
    if (w->available < 1) return ReadSpan{w->cursor, w->cursor, 0, true};
  }
  const int32_t size = *w->cursor++;
  --w->available;
  if (size == 0) return span_of(w, -1);  // the data terminator
  if (w->available <= size) {
    top_up(w);
    if (w->available <= size) return ReadSpan{w->cursor, w->cursor + w->available, 0, true};
  }
  return span_of(w, size);
}

inline int32_t write_line(GIFDecoderInfo* c, uint8_t* out_start) {
  return c->animation ? KIVOI_MakeFrameLineBuffer(c) : KIVOI_WriteTheLine(c, out_start);
}

}  // namespace

extern "C" {

ZV_API int32_t KIVOI_InitializeTransTBL(int32_t min_code_size, GIFTranslationTable* t) {
  if (min_code_size < 0 || min_code_size > kGifMaxMinCodeSize || t == nullptr ||
      t->prefix == nullptr || t->suffix == nullptr || t->length == nullptr) {
    return 0;
  }
  const int32_t roots = (1 << min_code_size) + 2;  // literals, clear and end
  for (int32_t i = 0; i < roots; ++i) {
    t->prefix[i] = 0;
    t->suffix[i] = static_cast<uint8_t>(i);
    t->length[i] = 1;
  }
  const size_t rest = static_cast<size_t>(kGifMaxCodes - roots);
  std::memset(t->prefix + roots, 0, rest * sizeof(int32_t));
  std::memset(t->suffix + roots, 0, rest);
  std::memset(t->length + roots, 0, rest * sizeof(int32_t));
  return 1;
}

ZV_API void KIVOI_WriteCharacter(uint8_t byte, int32_t position, uint8_t* line) {
  if (line != nullptr && position >= 0) line[position] = byte;
}

ZV_API uint8_t KIVOI_TranslateCode(int32_t code, const GIFTranslationTable* tables,
                                   int32_t position, uint8_t* line, int32_t* error_out,
                                   int32_t limit) {
  uint8_t first = 0;
  if (tables == nullptr || line == nullptr || position < 0 ||
      !translate<true>(tables, code, line, position, limit, &first)) {
    if (error_out != nullptr) *error_out = -1;
    return 0;
  }
  return first;
}

ZV_API int32_t KIVOI_AddToTranslationTable(int32_t prefix, uint8_t suffix, int32_t code,
                                           GIFTranslationTable* t) {
  if (t == nullptr || static_cast<uint32_t>(prefix) >= static_cast<uint32_t>(kGifMaxCodes) ||
      static_cast<uint32_t>(code) >= static_cast<uint32_t>(kGifMaxCodes)) {
    return 0;
  }
  const int32_t base = t->length[prefix];
  const int32_t len = base < 0 ? 1 : (base >= kLengthCap ? kLengthCap : base + 1);
  t->prefix[code] = prefix;
  t->suffix[code] = suffix;
  t->length[code] = len;
  return len;
}

}  // extern "C"

int32_t KIVOI_DecodeGIFImage(IoSource* input, GIFDecoderInfo* c, uint8_t* out_start) {
  if (c == nullptr || c->window == nullptr || c->tables == nullptr || c->line == nullptr) return 0;
  const int32_t S = c->min_code_size;
  const int32_t fw = c->frame_width, fh = c->frame_height;
  if (fw <= 0 || fh <= 0 || !KIVOI_InitializeTransTBL(S, c->tables)) return 0;
  if (!zv::gif::prepare_frame_writers(c)) return 0;
  c->output_start = out_start;
  if (input != nullptr) c->window->source = input;

  GIFReadWindow* const window = c->window;
  top_up(window);
  if (window->available < 1) return 0;
  ReadSpan r = span_of(window, 0);
  uint32_t bits = 0;
  int32_t count = 0;  // bits held

  const GIFTranslationTable* const t = c->tables;
  int32_t* const prefix = t->prefix;
  uint8_t* const suffix = t->suffix;
  int32_t* const length = t->length;
  uint8_t* const line = c->line;
  const int32_t limit = c->line_capacity;  // string ends stay below limit - 1
  const int32_t clear = 1 << S, end = clear + 1;
  int32_t width = S + 1, next = clear + 2, pos = 0, lines = 0, prev = 0;
  // At the start and after a clear code: further clear codes are skipped, an
  // end code ends the frame, any other code is one pixel.
  bool restart = true;
  int32_t result = 1;

  for (;;) {
    while (count < width) {
      if (r.block == 0) {
        r = next_block(window, r);
        if (r.block <= 0) break;
      }
      bits |= static_cast<uint32_t>(*r.cur++) << count;
      count += 8;
      --r.block;
    }
    if (count < width) {
      // Out of codes: a terminator ends the frame like an end code; running
      // out of input is success only when the whole input has been read.
      if (r.block < 0 && !r.ran_out) {
        if (!restart && pos > 0 && !write_line(c, out_start)) result = 0;
      } else {
        const IoSource* src = window->source;
        result = src != nullptr && src->position >= src->size ? 1 : 0;
      }
      break;
    }
    const int32_t code = static_cast<int32_t>(bits & ((1u << width) - 1));
    bits >>= width;
    count -= width;

    if (code == clear) {
      width = S + 1;
      next = clear + 2;
      restart = true;
      continue;
    }
    if (code == end) {
      if (!restart && pos > 0 && !write_line(c, out_start)) result = 0;
      break;
    }
    int32_t len = 1;
    if (restart) {
      if (pos + 1 > limit - 1) {
        result = 0;
        break;
      }
      line[pos] = static_cast<uint8_t>(code);
      restart = false;
    } else {
      uint8_t first;
      if (code < clear) {
        if (pos + 1 > limit - 1) {
          result = 0;
          break;
        }
        first = static_cast<uint8_t>(code);
        line[pos] = first;
      } else if (code < next) {
        if (!translate<false>(t, code, line, pos, limit, &first)) {
          result = 0;
          break;
        }
        len = length[code];
      } else {
        // The code being defined: the previous string and its own first byte.
        const int32_t plen = length[prev];
        if (!translate<false>(t, prev, line, pos, limit - 1, &first)) {
          result = 0;
          break;
        }
        line[pos + plen] = first;
        len = plen + 1;
      }
      if (next < kGifMaxCodes) {
        const int32_t base = length[prev];
        prefix[next] = prev;
        suffix[next] = first;
        length[next] = base >= kLengthCap ? kLengthCap : base + 1;
        ++next;
        if (next >= (1 << width) && width < kGifMaxCodeBits) ++width;
      }
    }
    prev = code;
    pos += len;
    // Every whole line goes out; the bytes past it start the next one.
    bool complete = false;
    while (pos >= fw) {
      if (!write_line(c, out_start)) {
        result = 0;
        complete = true;
        break;
      }
      if (++lines == fh) {
        complete = true;
        break;
      }
      pos -= fw;
      if (pos > 0) std::memmove(line, line + fw, static_cast<size_t>(pos));
    }
    if (complete) break;
  }
  store_span(window, r);
  c->block_left = r.block;
  return result;
}
