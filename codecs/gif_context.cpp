// GIF decoder context: allocation and release, the read window, the header,
// the block scan up to an image descriptor, colour tables and the output
// geometry of a still decode.
#include <cstring>
#include <initializer_list>

#include "codecs/gif_decoder.h"
#include "frame/io_source.h"
#include "frame/os_wrappers.h"

namespace {

// Builds the decoder context and brings its read window to the compressed data of an image. Input
// passes through KIVOI_CheckBuffer, which refills one fixed window, and take, which hands out
// pointers into it. KIVOI_InitializeGIF creates the context, parses the header and fits the
// output; KIVOI_SeekImageData must then run before each image to set its frame, table and control
// fields. The context owns its window, tables, line, canvas and row buffers, while the input
// source and output memory are borrowed. An animation parks its context in the decoder record
// through keep_context.
constexpr int32_t kHeaderBytes = 13;
constexpr int32_t kDescriptorBytes = 9;
constexpr int32_t kControlBytes = 5;  // flags, delay, transparent index, terminator
constexpr uint8_t kControlSize = 4;
constexpr int32_t kDelayUnitMs = 10;
constexpr uint8_t kTableFlag = 0x80;
constexpr uint8_t kTableSizeMask = 0x07;
constexpr uint8_t kInterlaceFlag = 0x40;

constexpr uint8_t kExtension = 0x21;
constexpr uint8_t kImage = 0x2C;
constexpr uint8_t kLabelControl = 0xF9;
constexpr uint8_t kLabelComment = 0xFE;
constexpr uint8_t kLabelApplication = 0xFF;
constexpr uint8_t kLabelPlainText = 0x01;

constexpr size_t kTableBytes = kGifTableEntries * sizeof(uint32_t);

// Two bytes, low one first: 0x2C 0x01 is 300.
int32_t le16(const uint8_t* p) { return p[0] | (p[1] << 8); }

// Zeroed memory matters for cleanup: pointers not yet filled in read as null, so
// KIVOI_DelGIFDecoderInfo can take apart a half-built context.
void* zalloc(size_t n) {
  void* p = ZORVIKIVO_OsMalloc(n);
  if (p != nullptr) std::memset(p, 0, n);
  return p;
}

template <typename T>
void release(T*& p) {
  ZORVIKIVO_OsFree(p);
  p = nullptr;
}

// n bytes at the window cursor, or null when the input cannot supply them;
// the cursor moves past them.
const uint8_t* take(GIFReadWindow* w, int32_t n) {
  if (!KIVOI_CheckBuffer(n, w->source, w->buffer, &w->available, &w->cursor)) return nullptr;
  // The pointer leads into the window and holds until the next refill, which moves the unread
  // bytes to the front. Use or copy the data before calling take again.
  const uint8_t* p = w->cursor;
  w->cursor += n;
  w->available -= n;
  return p;
}

// On failure *out keeps its old value.
bool take_byte(GIFReadWindow* w, uint8_t* out) {
  const uint8_t* p = take(w, 1);
  if (p == nullptr) return false;
  *out = *p;
  return true;
}

// Data sub-blocks up to and including the zero-length terminator.
bool skip_sub_blocks(GIFReadWindow* w) {
  for (;;) {
    uint8_t size = 0;
    if (!take_byte(w, &size)) return false;
    if (size == 0) return true;
    // Each block is a size byte followed by that many bytes: 02 xx xx 00 consumes four bytes and
    // ends.
    if (take(w, size) == nullptr) return false;
  }
}

// The low three bits give the size as a power of two: 0 means 2 entries, 7 means 256.
int32_t table_count(uint8_t flags) { return 2 << (flags & kTableSizeMask); }

bool read_color_table(GIFDecoderInfo* c, uint8_t flags, uint32_t* table) {
  const int32_t count = table_count(flags);
  // The whole table is taken at once, up to 3 * 256 = 768 bytes, so it must fit in the window.
  // Entries are packed for output_format, which therefore has to be set before any table is read.
  const uint8_t* rgb = take(c->window, 3 * count);
  if (rgb == nullptr) return false;
  zv::gif::pack_color_table(rgb, count, c->output_format, table);
  return true;
}

// Header and global colour table from the window's current position.
bool parse_header(GIFDecoderInfo* c) {
  const uint8_t* h = take(c->window, kHeaderBytes);
  if (h == nullptr) return false;
  // "GIF", two digits and a letter (87a and 89a among them).
  if (h[0] != 'G' || h[1] != 'I' || h[2] != 'F') return false;
  for (int i = 3; i < 5; ++i) {
    if (h[i] < '0' || h[i] > '9') return false;
  }
  if (h[5] < 'A' || h[5] > 'z') return false;
  c->screen_width = le16(h + 6);
  c->screen_height = le16(h + 8);
  // gif_fit divides by both sides, so a zero must stop here.
  if (c->screen_width == 0 || c->screen_height == 0) return false;
  const uint8_t flags = h[10];
  c->background_index = h[11];
  // Stays 0 without a global table; an image with no table of its own then has an active count of
  // 0.
  c->global_count = 0;
  if (flags & kTableFlag) {
    if (!read_color_table(c, flags, c->global_table)) return false;
    c->global_count = table_count(flags);
  }
  return true;
}

// -1 stands for no transparent index, as no pixel byte can equal it.
void reset_control(GIFDecoderInfo* c) {
  c->transparency = 0;
  c->transparent_index = -1;
  c->disposal = 0;
  c->frame_delay = 0;
}

bool read_control(GIFDecoderInfo* c) {
  uint8_t size = 0;
  if (!take_byte(c->window, &size) || size != kControlSize) return false;
  const uint8_t* p = take(c->window, kControlBytes);
  if (p == nullptr) return false;
  c->transparency = p[0] & 1;
  c->disposal = (p[0] >> 2) & 7;
  // Flags 0x09 mean transparency on and disposal 2; delay bytes 0A 00 give 10 * 10 = 100 ms. The
  // fifth byte taken is the block terminator, so the scan resumes at the next block.
  c->frame_delay = le16(p + 1) * kDelayUnitMs;
  c->transparent_index = c->transparency ? p[3] : -1;
  return true;
}

// Besides releasing, the address of this function serves as the mark by which kept_context
// recognises a GIF context in the decoder record.
void release_context_block(void* block) {
  KIVOI_DelGIFDecoderInfo(static_cast<GIFDecoderInfo*>(block));
}

}  // namespace

namespace zv::gif {

bool checked_size(int64_t a, int64_t b, int64_t c, size_t* out) {
  if (a < 0 || b < 0 || c < 0) return false;
  const uint64_t limit = static_cast<uint64_t>(SIZE_MAX) < static_cast<uint64_t>(INT64_MAX)
                             ? static_cast<uint64_t>(SIZE_MAX)
                             : static_cast<uint64_t>(INT64_MAX);
  uint64_t v = static_cast<uint64_t>(a);
  for (int64_t f : {b, c}) {
    // Dividing before multiplying keeps the product from wrapping. A zero factor is skipped in the
    // test and makes the result 0. On failure *out is left as it was.
    if (f != 0 && v > limit / static_cast<uint64_t>(f)) return false;
    v *= static_cast<uint64_t>(f);
  }
  *out = static_cast<size_t>(v);
  return true;
}

void pack_color_table(const uint8_t* rgb, int32_t count, int32_t format, uint32_t* table) {
  switch (format) {
    case kGifOutBgra8888: KIVOI_MakeColorTable_BGRA(rgb, count, table); break;
    case kGifOutRgba8888: KIVOI_MakeColorTable_RGBA(rgb, count, table); break;
    // Other formats get 10-bit channel fields instead of finished pixels.
    default: KIVOI_MakeColorTable(rgb, count, table); break;
  }
}

// 0 marks an unsupported format, which KIVOI_InitializeGIF refuses.
int32_t pixel_size_of(int32_t format) {
  switch (format) {
    case kGifOutRgb565: return 2;
    case kGifOutRgb888: return 3;
    case kGifOutRgba8888:
    case kGifOutBgra8888: return 4;
    case kGifOutIndex8: return 1;
    default: return 0;
  }
}

GIFDecoderInfo* kept_context(DecInfo* dec) {
  // The step slot is shared with other decoders, so all three fields must agree before the pointer
  // is cast; otherwise the result is null.
  if (dec == nullptr || dec->step.release != release_context_block ||
      dec->step.decoder == nullptr || dec->step.decoder != dec->step.block) {
    return nullptr;
  }
  return static_cast<GIFDecoderInfo*>(dec->step.decoder);
}

bool keep_context(DecInfo* dec, GIFDecoderInfo* context) {
  // The slot may hold another decoder's block, which is not ours to drop.
  if (dec->step.decoder != nullptr && kept_context(dec) == nullptr) return false;
  // The context kept so far is deleted first, so the one passed in must be a different one. From
  // here on the record owns it.
  release_kept_context(dec);
  dec->step.decoder = context;
  dec->step.block = context;
  dec->step.release = release_context_block;
  return true;
}

void release_kept_context(DecInfo* dec) {
  GIFDecoderInfo* c = kept_context(dec);
  if (c == nullptr) return;
  KIVOI_DelGIFDecoderInfo(c);
  // All three fields are cleared together, so neither kept_context nor a later release finds the
  // deleted block.
  dec->step.decoder = nullptr;
  dec->step.block = nullptr;
  dec->step.release = nullptr;
}

bool ensure_row_buffer(GIFDecoderInfo* c) {
  // Sized for the wider of screen and output, since rows of either width are used: a 400-pixel
  // screen fitted to 100 still needs 400 words.
  const int32_t need = c->screen_width > c->fitted_width ? c->screen_width : c->fitted_width;
  if (c->row_buffer != nullptr && c->row_capacity >= need) return true;
  size_t bytes = 0;
  if (!checked_size(need > 0 ? need : 1, sizeof(uint32_t), 1, &bytes)) return false;
  auto* row = static_cast<uint32_t*>(zalloc(bytes));
  if (row == nullptr) return false;
  // composed_row may be an alias of the old buffer and has to follow it before that is released.
  // The old contents are not carried over. Allocating first leaves the old buffer usable if memory
  // runs out.
  if (c->composed_row == c->row_buffer) c->composed_row = row;
  release(c->row_buffer);
  c->row_buffer = row;
  c->row_capacity = need;
  return true;
}

void drop_canvas(GIFDecoderInfo* c) {
  // composed_row can point into the canvas, so it is cleared unless it refers to the row buffer,
  // which outlives the canvas.
  if (c->composed_row != c->row_buffer) c->composed_row = nullptr;
  release(c->canvas);
  release(c->row_done);
  c->canvas_width = 0;
  c->canvas_height = 0;
}

bool make_canvas(GIFDecoderInfo* c, uint32_t fill) {
  drop_canvas(c);
  size_t pixels = 0, bytes = 0;
  if (!checked_size(c->fitted_width, c->fitted_height, 1, &pixels) ||
      !checked_size(pixels > 0 ? static_cast<int64_t>(pixels) : 1, sizeof(uint32_t), 1, &bytes)) {
    return false;
  }
  c->canvas = static_cast<uint32_t*>(ZORVIKIVO_OsMalloc(bytes));
  c->row_done = static_cast<uint8_t*>(zalloc(c->fitted_height > 0 ? c->fitted_height : 1));
  if (c->canvas == nullptr || c->row_done == nullptr || !ensure_row_buffer(c)) {
    // Either everything a canvas needs exists or none of it does; a row buffer obtained on the way
    // is kept.
    drop_canvas(c);
    return false;
  }
  for (size_t i = 0; i < pixels; ++i) c->canvas[i] = fill;
  // Recorded last: compose code compares these with the fitted size before it touches the canvas.
  c->canvas_width = c->fitted_width;
  c->canvas_height = c->fitted_height;
  return true;
}

int32_t set_output_size(GIFDecoderInfo* c, int32_t width, int32_t height) {
  if (c == nullptr || width < 0 || height < 0) return 0;
  // Index output counts one byte per pixel and any other format four, so a width of 100 gives a
  // stride of 100 or 400.
  const int32_t ps = pixel_size_of(c->output_format) == 1 ? 1 : 4;
  size_t stride = 0;
  if (!checked_size(width, ps, 1, &stride) || stride > INT32_MAX) return 0;
  const int32_t line = c->screen_width + kGifLineSlack;
  if (c->line == nullptr || c->line_capacity != line) {
    auto* buffer = static_cast<uint8_t*>(zalloc(static_cast<size_t>(line)));
    if (buffer == nullptr) return 0;
    // The old line is released once the new one exists, so a failed allocation leaves the context
    // as it was.
    release(c->line);
    c->line = buffer;
    c->line_capacity = line;
  }
  c->fitted_width = width;
  c->fitted_height = height;
  c->row_stride = static_cast<int32_t>(stride);
  c->pixel_size = ps;
  // The canvas follows the output size: a new one is made by the next frame.
  if (c->canvas != nullptr && (c->canvas_width != width || c->canvas_height != height)) {
    drop_canvas(c);
  }
  if (c->animation && !ensure_row_buffer(c)) return 0;
  return 1;
}

// The context borrows source: deleting the context does not close or free it. The format is set
// here, ahead of the header parse, because the colour tables are packed for it.
GIFDecoderInfo* new_context(IoSource* source, int32_t format) {
  auto* c = static_cast<GIFDecoderInfo*>(zalloc(sizeof(GIFDecoderInfo)));
  if (c == nullptr) return nullptr;
  if (!KIVOI_CreateGIFDecoderInfo(c)) {
    KIVOI_DelGIFDecoderInfo(c);
    return nullptr;
  }
  c->window->source = source;
  c->output_format = format;
  c->transparent_index = -1;
  return c;
}

// Unlike KIVOI_ParseGIFHeader this neither seeks nor empties the window, so parsing starts at the
// current read position.
bool parse_header_at_cursor(GIFDecoderInfo* c) { return parse_header(c); }

bool skip_frame_data(GIFDecoderInfo* c) {
  if (c->block_left < 0) return true;  // the terminator has been read
  // block_left is what remains of the sub-block being decoded; the blocks after it are skipped up
  // to the terminator. Call this once per frame: afterwards block_left is 0, and another call
  // would read the following bytes as more sub-blocks.
  if (c->block_left > 0 && take(c->window, c->block_left) == nullptr) return false;
  c->block_left = 0;
  return skip_sub_blocks(c->window);
}

}  // namespace zv::gif

extern "C" {

ZV_API void KIVOI_MakeColorTable_BGRA(const uint8_t* rgb, int32_t n, uint32_t* table) {
  for (int32_t i = 0; i < n; ++i, rgb += 3) {
    // Red sits in bits 16 to 23 and blue in the low byte, which on a little-endian machine puts
    // blue first in memory. Bit 0 is cleared, so white becomes 0xFFFFFFFE.
    table[i] = 0xFF000000u | static_cast<uint32_t>(rgb[0]) << 16 |
               static_cast<uint32_t>(rgb[1]) << 8 | (rgb[2] & 0xFEu);
  }
}

ZV_API void KIVOI_MakeColorTable_RGBA(const uint8_t* rgb, int32_t n, uint32_t* table) {
  for (int32_t i = 0; i < n; ++i, rgb += 3) {
    // Red is the low byte here and loses its lowest bit: (1, 2, 3) becomes 0xFF030200.
    table[i] = 0xFF000000u | static_cast<uint32_t>(rgb[2]) << 16 |
               static_cast<uint32_t>(rgb[1]) << 8 | (rgb[0] & 0xFEu);
  }
}

ZV_API void KIVOI_MakeColorTable(const uint8_t* rgb, int32_t n, uint32_t* table) {
  for (int32_t i = 0; i < n; ++i, rgb += 3) {
    // Channels lie 10 bits apart, which leaves two spare bits above each: four entries can be
    // added without a carry into the next channel, as 4 * 255 = 1020.
    table[i] = static_cast<uint32_t>(rgb[0]) << 20 | static_cast<uint32_t>(rgb[1]) << 10 | rgb[2];
  }
}

}  // extern "C"

GifGeometry gif_fit(int32_t screen_width, int32_t screen_height, int64_t width, int64_t height,
                    uint32_t options) {
  const int64_t W = screen_width, H = screen_height, tw = width, th = height;
  const uint32_t fit = options & kDecOptFitMask;
  int64_t fw = W, fh = H;
  int32_t one = 0;
  // With all fit bits set the picture is stretched to the target, whatever its proportions.
  if (fit == kDecOptFitMask) {
    fw = tw;
    fh = th;
    one = (W == tw && H == th) ? 1 : 0;
  } else if (W <= tw && H <= th) {
    one = 1;
  } else {
    // Height that keeps the proportions at the target width, rounded down. The 64-bit products
    // cannot overflow for the sizes a GIF header can hold.
    const int64_t hfit = tw * H / W;
    bool exact = false;
    if (hfit == th) {
      exact = W >= tw && H >= th;
    } else {
      const int64_t wfit = th * W / H;
      // If either side, derived from the other, lands on the target, the full target is used. 201
      // x 400 into 50 x 100 gives hfit 99 but wfit 50, so the result is 50 x 100 and not one row
      // short.
      exact = H >= th && W >= tw && wfit == tw;
    }
    if (exact) {
      fw = tw;
      fh = th;
    } else {
      // Width is limited first, then height if it is still too large: 200 x 400 into 100 x 100
      // becomes 100 x 200, then 50 x 100.
      if (W > tw) {
        fw = tw;
        fh = hfit;
      }
      if (fh > th) {
        fw = th * W / H;
        fh = th;
      }
    }
  }
  GifGeometry g{};
  g.fitted_width = static_cast<int32_t>(fw);
  g.fitted_height = static_cast<int32_t>(fh);
  g.one_to_one = one;
  // In this mode the buffer is as large as the fitted picture; otherwise it has the target size
  // and the picture is centred in it.
  const bool exact_buffer = fit == 0x100;
  g.buffer_width = static_cast<int32_t>(exact_buffer ? fw : tw);
  g.buffer_height = static_cast<int32_t>(exact_buffer ? fh : th);
  return g;
}

// Meant for a zeroed context, as existing pointers would be overwritten. On failure the parts
// already allocated stay attached, and the caller must run KIVOI_DelGIFDecoderInfo.
int32_t KIVOI_CreateGIFDecoderInfo(GIFDecoderInfo* c) {
  if (c == nullptr) return 0;
  c->window = static_cast<GIFReadWindow*>(zalloc(sizeof(GIFReadWindow)));
  if (c->window == nullptr) return 0;
  c->window->buffer = static_cast<uint8_t*>(zalloc(kGifWindowSize));
  c->window->cursor = c->window->buffer;
  c->global_table = static_cast<uint32_t*>(zalloc(kTableBytes));
  c->local_table = static_cast<uint32_t*>(zalloc(kTableBytes));
  c->tables = static_cast<GIFTranslationTable*>(zalloc(sizeof(GIFTranslationTable)));
  if (c->window->buffer == nullptr || c->global_table == nullptr || c->local_table == nullptr ||
      c->tables == nullptr) {
    return 0;
  }
  c->tables->prefix = static_cast<int32_t*>(zalloc(kGifMaxCodes * sizeof(int32_t)));
  c->tables->suffix = static_cast<uint8_t*>(zalloc(kGifMaxCodes));
  c->tables->length = static_cast<int32_t*>(zalloc(kGifMaxCodes * sizeof(int32_t)));
  return c->tables->prefix != nullptr && c->tables->suffix != nullptr &&
                 c->tables->length != nullptr
             ? 1
             : 0;
}

// Accepts a partly built context. Members go before the struct that holds them, and the canvas
// before the row buffer, because drop_canvas compares composed_row with it. active_table,
// color_table, the input source and output_start are not released: they refer to memory that is
// owned elsewhere or already freed here.
void KIVOI_DelGIFDecoderInfo(GIFDecoderInfo* c) {
  if (c == nullptr) return;
  if (c->window != nullptr) {
    release(c->window->buffer);
    release(c->window);
  }
  if (c->tables != nullptr) {
    release(c->tables->prefix);
    release(c->tables->suffix);
    release(c->tables->length);
    release(c->tables);
  }
  release(c->global_table);
  release(c->local_table);
  release(c->line);
  zv::gif::drop_canvas(c);
  release(c->row_buffer);
  release(c->column_map);
  ZORVIKIVO_OsFree(c);
}

// Makes n unread bytes available in one piece at *cursor, and returns 0 if the input ends first or
// n exceeds the window.
int32_t KIVOI_CheckBuffer(int32_t n, IoSource* input, uint8_t* buffer, int32_t* available,
                          uint8_t** cursor) {
  if (*available >= n) return 1;
  if (n > kGifWindowSize || input == nullptr) return 0;
  int32_t have = *available > 0 ? *available : 0;
  // Unread bytes move to the front to make room behind them; the two ranges can overlap, hence
  // memmove.
  if (have > 0 && *cursor != buffer) std::memmove(buffer, *cursor, static_cast<size_t>(have));
  *cursor = buffer;
  // A stream may deliver less than it was asked for: read until n bytes are
  // there or nothing comes.
  do {
    // With 3 bytes left and 13 wanted, reads of 4 and then 6 bytes end the loop at 13. room stays
    // above 0, because have is below n and n is at most the window size.
    const int32_t room = kGifWindowSize - have;
    int32_t got = ZORVIKIVO_Read_IO(input, buffer + have, room);
    if (got <= 0) break;
    have += got > room ? room : got;
  } while (have < n);
  *available = have;
  // Bytes that did arrive stay counted in *available even when there are too few.
  return have >= n ? 1 : 0;
}

int32_t KIVOI_ParseGIFHeader(void* ignored, GIFDecoderInfo* c) {
  (void)ignored;
  if (c == nullptr || c->window == nullptr) return 0;
  if (ZORVIKIVO_Seek_IO(c->window->source, 0, kIoSeekSet) < 0) return 0;
  // Bytes buffered before the seek belong to another position and must be dropped.
  c->window->available = 0;
  c->window->cursor = c->window->buffer;
  return parse_header(c) ? 1 : 0;
}

// Scans blocks until an image descriptor is accepted and returns 1 with the window at the image's
// first data sub-block. 0 means that the input ran out or a block was malformed, which is also how
// the end of an animation shows.
int32_t KIVOI_SeekImageData(void* ignored, GIFDecoderInfo* c) {
  (void)ignored;
  if (c == nullptr || c->window == nullptr) return 0;
  GIFReadWindow* w = c->window;
  // A graphic control block governs the image that follows it only.
  reset_control(c);
  for (;;) {
    uint8_t b = 0;
    if (!take_byte(w, &b)) return 0;
    if (b == kExtension) {
      // The label and the byte after it must be there.
      if (!KIVOI_CheckBuffer(2, w->source, w->buffer, &w->available, &w->cursor)) return 0;
      // The check above guarantees the byte, so take cannot return null here.
      const uint8_t label = *take(w, 1);
      if (label == kLabelControl) {
        if (!read_control(c)) return 0;
      } else if (label == kLabelComment || label == kLabelApplication ||
                 label == kLabelPlainText) {
        if (!skip_sub_blocks(w)) return 0;
      }
      // Any other label: only the label is consumed.
      continue;
    }
    if (b != kImage) continue;  // the trailer and stray bytes are passed over
    const uint8_t* d = take(w, kDescriptorBytes);
    if (d == nullptr) return 0;
    const int32_t left = le16(d), top = le16(d + 2), width = le16(d + 4), height = le16(d + 6);
    if (left > kGifMaxFrameSide || top > kGifMaxFrameSide || width > kGifMaxFrameSide ||
        height > kGifMaxFrameSide) {
      // An oversized image is not decoded; the scan goes on right after its descriptor.
      continue;
    }
    const uint8_t flags = d[8];
    c->frame_left = left;
    c->frame_top = top;
    c->frame_width = width;
    c->frame_height = height;
    if (flags & kTableFlag) {
      if (!read_color_table(c, flags, c->local_table)) return 0;
      c->local_count = table_count(flags);
      // active_table points at one of the context's own two tables. The local one is overwritten
      // by the next image that brings its own.
      c->active_table = c->local_table;
      c->active_count = c->local_count;
    } else {
      c->active_table = c->global_table;
      c->active_count = c->global_count;
    }
    c->interlace_flag = (flags & kInterlaceFlag) ? 1 : 0;
    c->interlace_pass = c->interlace_flag;
    uint8_t code_size = 0;
    if (!take_byte(w, &code_size)) return 0;
    c->min_code_size = code_size;
    if (c->transparent_index > c->active_count) {
      c->transparency = 0;
      c->transparent_index = -1;
    }
    c->current_row = 0;
    // No sub-block has been opened yet: the next byte in the window is a block size.
    c->block_left = 0;
    return 1;
  }
}

// On success the caller owns the context and must delete it or hand it to keep_context; out is
// borrowed and may be null. No image has been sought yet.
GIFDecoderInfo* KIVOI_InitializeGIF(DecInfo* dec, int32_t width, int32_t height, int32_t animation,
                                    void* out) {
  if (dec == nullptr || dec->source == nullptr || width < 0 || height < 0) return nullptr;
  const int32_t format = dec->output_format;
  const int32_t ps = zv::gif::pixel_size_of(format);
  // Quarter turns are not offered; palette indices only on prepared contexts.
  if ((dec->options & kDecOptRotationMask) != 0 || ps == 0 || format == kGifOutIndex8) {
    return nullptr;
  }
  if (animation && format != kGifOutRgba8888 && format != kGifOutBgra8888) return nullptr;
  GIFDecoderInfo* c = zv::gif::new_context(dec->source, format);
  if (c == nullptr) return nullptr;
  c->animation = animation ? 1 : 0;
  if (!KIVOI_ParseGIFHeader(nullptr, c)) {
    KIVOI_DelGIFDecoderInfo(c);
    return nullptr;
  }
  // Needs the screen size from the header. The fitted size must be stored before make_canvas,
  // which takes its dimensions from the context.
  const GifGeometry g = gif_fit(c->screen_width, c->screen_height, width, height, dec->options);
  c->fitted_width = g.fitted_width;
  c->fitted_height = g.fitted_height;
  c->one_to_one = g.one_to_one;
  size_t stride = 0, offset = 0;
  c->line_capacity = c->screen_width + kGifLineSlack;
  c->line = static_cast<uint8_t*>(zalloc(static_cast<size_t>(c->line_capacity)));
  bool ok = c->line != nullptr && zv::gif::checked_size(g.buffer_width, ps, 1, &stride) &&
            stride <= INT32_MAX &&
            zv::gif::checked_size((g.buffer_height - g.fitted_height) / 2, g.buffer_width, ps,
                                  &offset);
  if (ok && animation) ok = zv::gif::make_canvas(c, kGifUnpainted);
  if (!ok) {
    KIVOI_DelGIFDecoderInfo(c);
    return nullptr;
  }
  c->pixel_size = ps;
  c->row_stride = static_cast<int32_t>(stride);
  // Columns to the left of the picture: 50 x 100 in the same buffer adds 25 * 4 = 100 bytes.
  offset += static_cast<size_t>((g.buffer_width - g.fitted_width) / 2) * static_cast<size_t>(ps);
  c->output_start = static_cast<uint8_t*>(out) == nullptr ? nullptr
                                                          : static_cast<uint8_t*>(out) + offset;
  // Reports the size of the picture, not of the buffer around it.
  dec->output_width = c->fitted_width;
  dec->output_height = c->fitted_height;
  return c;
}
