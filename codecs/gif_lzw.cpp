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
// 1 .. limit - 1, is empty, or its prefix chain leaves the table.
inline bool translate(const GIFTranslationTable* t, int32_t code, uint8_t* line, int32_t pos,
                      int32_t limit, uint8_t* first) {
  if (static_cast<uint32_t>(code) >= static_cast<uint32_t>(kGifMaxCodes)) return false;
  const int32_t len = t->length[code];
  const int64_t end = static_cast<int64_t>(pos) + len;
  if (len < 1 || end < 1 || end > static_cast<int64_t>(limit) - 1) return false;
  uint8_t* p = line + end;
  int32_t c = code;
  for (int32_t i = len; i > 1; --i) {
    *--p = t->suffix[c];
    c = t->prefix[c];
    if (static_cast<uint32_t>(c) >= static_cast<uint32_t>(kGifMaxCodes)) return false;
  }
  *--p = t->suffix[c];
  *first = *p;
  return true;
}

// Code reader over the data sub-blocks in the read window.
struct CodeReader {
  GIFReadWindow* window;
  uint8_t* cursor;
  int32_t available;
  int32_t block;  // bytes left in the current sub-block; -1 after the terminator
  bool ran_out;   // the input could not supply a whole sub-block
  uint32_t bits;
  int32_t count;  // bits held

  void save() {
    window->cursor = cursor;
    window->available = available;
  }
  // Moves the unread bytes to the window start and fills the rest.
  void top_up() {
    save();
    KIVOI_CheckBuffer(kGifWindowSize, window->source, window->buffer, &window->available,
                      &window->cursor);
    cursor = window->cursor;
    available = window->available;
  }
};

// Starts the next sub-block. A whole sub-block, and the size byte after it,
// must be in the window before its codes are read.
__attribute__((noinline)) bool next_block(CodeReader& r) {
  if (r.available < 1) {
    r.top_up();
    if (r.available < 1) {
      r.ran_out = true;
      return false;
    }
  }
  const int32_t size = *r.cursor++;
  --r.available;
  if (size == 0) {
    r.block = -1;  // the data terminator
    return false;
  }
  if (r.available <= size) {
    r.top_up();
    if (r.available <= size) {
      r.ran_out = true;
      return false;
    }
  }
  r.block = size;
  return true;
}

constexpr int32_t kNoCode = -1;

inline int32_t read_code(CodeReader& r, int32_t width) {
  while (r.count < width) {
    if (r.block == 0 && !next_block(r)) return kNoCode;
    r.bits |= static_cast<uint32_t>(*r.cursor++) << r.count;
    r.count += 8;
    --r.available;
    --r.block;
  }
  const int32_t code = static_cast<int32_t>(r.bits & ((1u << width) - 1));
  r.bits >>= width;
  r.count -= width;
  return code;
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
      !translate(tables, code, line, position, limit, &first)) {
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

  CodeReader r{c->window, c->window->cursor, c->window->available, 0, false, 0, 0};
  r.top_up();
  if (r.available < 1) return 0;

  GIFTranslationTable* t = c->tables;
  int32_t* const prefix = t->prefix;
  uint8_t* const suffix = t->suffix;
  int32_t* const length = t->length;
  uint8_t* const line = c->line;
  const int32_t limit = c->line_capacity;  // string ends stay below limit - 1
  const int32_t clear = 1 << S, end = clear + 1;
  int32_t width = S + 1, next = clear + 2, pos = 0, lines = 0, prev = 0;

  auto finish = [&](int32_t result) {
    r.save();
    c->block_left = r.block;
    return result;
  };
  // Out of codes: a terminator ends the frame like an end code; running out
  // of input is success only when the whole input has been read.
  auto no_code = [&]() {
    if (r.block < 0 && !r.ran_out) {
      if (pos > 0 && !write_line(c, out_start)) return finish(0);
      return finish(1);
    }
    const IoSource* s = c->window->source;
    return finish(s != nullptr && s->position >= s->size ? 1 : 0);
  };
  // Writes every whole line; 0 on failure, 2 when the frame is complete.
  auto emit_lines = [&]() -> int32_t {
    while (pos >= fw) {
      if (!write_line(c, out_start)) return 0;
      if (++lines == fh) return 2;
      pos -= fw;
      if (pos > 0) std::memmove(line, line + fw, static_cast<size_t>(pos));
    }
    return 1;
  };
  // After clear codes: the next code is one pixel and the previous code.
  auto restart = [&]() -> int32_t {
    int32_t code;
    do {
      code = read_code(r, width);
    } while (code == clear);
    if (code == kNoCode) return no_code();
    if (code == end) return finish(1);
    if (pos + 1 > limit - 1) return finish(0);
    line[pos++] = static_cast<uint8_t>(code);
    prev = code;
    return -1;
  };

  int32_t result = restart();
  if (result >= 0) return result;
  for (;;) {
    const int32_t lines_state = emit_lines();
    if (lines_state != 1) return finish(lines_state == 2 ? 1 : 0);
    const int32_t code = read_code(r, width);
    if (code == kNoCode) return no_code();
    if (code == clear) {
      width = S + 1;
      next = clear + 2;
      result = restart();
      if (result >= 0) return result;
      continue;
    }
    if (code == end) {
      if (pos > 0 && !write_line(c, out_start)) return finish(0);
      return finish(1);
    }
    uint8_t first;
    int32_t len;
    if (code < clear) {
      if (pos + 1 > limit - 1) return finish(0);
      first = static_cast<uint8_t>(code);
      line[pos] = first;
      len = 1;
    } else if (code < next) {
      if (!translate(t, code, line, pos, limit, &first)) return finish(0);
      len = length[code];
    } else {
      // The code being defined: the previous string and its own first byte.
      const int32_t plen = length[prev];
      if (!translate(t, prev, line, pos, limit - 1, &first)) return finish(0);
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
    prev = code;
    pos += len;
  }
}
