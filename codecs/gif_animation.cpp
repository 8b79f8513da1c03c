// Animated GIF: frame after frame composed on a canvas of the fitted size by
// each frame's disposal method and transparency, written out as packed rows
// of the fitted width.
#include <cstring>
#include <initializer_list>

#include "codecs/gif_decoder.h"
#include "frame/os_wrappers.h"

namespace {

// Decodes one animation frame per call and keeps the composed picture between calls.
// ZORVIKIVOI_DecodeAGIF creates the context on the first call and finds it in the decoder record
// afterwards; by then the next frame's descriptor has already been read. KIVOI_MakeFrameLineBuffer
// turns a decoded line into output rows: row_buffer holds what is shown now, canvas what the next
// frame starts from. Rows that no line reached are filled from the canvas at the end.
constexpr size_t kColorTableBytes = 1024;

// Canvas words are copied out unconverted, so composing works just for the two 4-byte formats.
bool rgba_like(int32_t format) { return format == kGifOutRgba8888 || format == kGifOutBgra8888; }

// n canvas values to output pixels: unpainted ones become transparent black.
void store_row(uint8_t* dst, const uint32_t* src, int32_t n) {
  for (int32_t i = 0; i < n; ++i) {
    const uint32_t v = src[i] == kGifUnpainted ? 0 : src[i];
    std::memcpy(dst + 4 * static_cast<size_t>(i), &v, sizeof(v));
  }
}

// Copies the composed row to the output row of the current row.
void copy_composed(GIFDecoderInfo* c, uint8_t* out, int32_t n) {
  const int32_t r = c->current_row;
  if (out == nullptr || c->composed_row == nullptr || r < 0 || r >= c->fitted_height) return;
  // The one-to-one caller passes the screen width, which may exceed the fitted width; the extra
  // columns would run into the next output row.
  if (n > c->fitted_width) n = c->fitted_width;
  store_row(out + static_cast<size_t>(r) * static_cast<size_t>(c->row_stride), c->composed_row, n);
  ++c->rows_written;
}

// Output row q of the frame line: canvas outside the frame, the frame's
// colours inside it by transparency; the canvas keeps what the disposal
// method leaves for the next frame.
void compose_row(GIFDecoderInfo* c, int32_t q) {
  const int32_t FW = c->fitted_width;
  uint32_t* canvas = c->canvas + static_cast<size_t>(q) * static_cast<size_t>(FW);
  uint32_t* row = c->row_buffer;
  // Starting from the canvas row lets pixels outside the frame and transparent ones show what
  // earlier frames left.
  std::memcpy(row, canvas, static_cast<size_t>(FW) * sizeof(uint32_t));
  const uint32_t* table = c->active_table;
  // Line entries are bytes, so -1 matches none of them and every pixel is painted.
  const int32_t transparent = c->transparency ? c->transparent_index : -1;
  const int32_t disposal = c->disposal;
  const uint32_t cleared = c->transparency ? kGifUnpainted : kGifCleared;
  const uint8_t* line = c->line;
  const int32_t* map = c->column_map;
  for (int32_t j = 0, k = c->column_first; j < c->column_count; ++j, ++k) {
    // column_map gives the source column for each output column the frame covers; j walks the map
    // while k walks the output row.
    const int32_t index = line[map[j]];
    if (index == transparent) {
      // The old colour still shows in this frame, since row was copied beforehand; just the next
      // frame finds the pixel cleared.
      if (disposal == kGifDisposeBackground) canvas[k] = kGifUnpainted;
      continue;
    }
    const uint32_t e = table[index];
    row[k] = e;
    if (disposal == kGifDisposeBackground) {
      canvas[k] = cleared;
    } else if (disposal != kGifDisposePrevious) {
      // With the "previous" method this store is skipped, so the canvas still holds the picture
      // from before this frame.
      canvas[k] = e;
    }
  }
  if (rgba_like(c->output_format) && c->output_start != nullptr) {
    store_row(c->output_start + static_cast<size_t>(q) * static_cast<size_t>(FW) * 4, row, FW);
    c->last_output_row = q + 1;
    // Marks the row as written, so the final pass in ZORVIKIVOI_DecodeAGIF does not replace it
    // with the canvas, which may already be cleared for the next frame.
    c->row_done[q] = 1;
  }
}

bool allocate_record_tables(DecInfo* dec) {
  for (void** table : {&dec->gif.table1, &dec->gif.table2}) {
    // Tables belong to the decoder record and are reused if present. If the second allocation
    // fails, the first stays there for a later attempt.
    if (*table == nullptr) *table = ZORVIKIVO_OsMalloc(kColorTableBytes);
    if (*table == nullptr) return false;
    std::memset(*table, 0, kColorTableBytes);
  }
  return true;
}

}  // namespace

extern "C" {

// Returns 1 even when nothing was copied; rows_written tells whether a row went out.
ZV_API int32_t KIVOI_WriteAGIFOneToOneRow(GIFDecoderInfo* c, uint8_t* out) {
  if (c != nullptr) copy_composed(c, out, c->screen_width);
  return 1;
}

ZV_API int32_t KIVOI_DownsizeAGIFRow(GIFDecoderInfo* c, uint8_t* out) {
  if (c != nullptr) copy_composed(c, out, c->fitted_width);
  return 1;
}

ZV_API int32_t KIVOI_MakeFrameLineBuffer(GIFDecoderInfo* c) {
  if (c == nullptr) return 0;
  const int32_t r = c->current_row;
  if (r >= 0 && r < c->screen_height && c->canvas != nullptr && c->row_buffer != nullptr &&
      c->canvas_width == c->fitted_width && c->row_capacity >= c->fitted_width) {
    int32_t q0 = 0, q1 = 0;
    // One source row can cover several output rows when enlarging, or none when shrinking; q1 is
    // exclusive.
    zv::gif::row_range(r, c->screen_height, c->fitted_height, &q0, &q1);
    if (q1 > c->canvas_height) q1 = c->canvas_height;
    for (int32_t q = q0; q < q1; ++q) compose_row(c, q);
  }
  // The row advances even when nothing could be composed, and the result is that of the advance.
  return zv::gif::advance_row(c) ? 1 : 0;
}

// Returns 0 on failure, 1 when another frame follows and 3 when this was the last one.
ZV_API int32_t ZORVIKIVOI_DecodeAGIF(DecInfo* dec, void* out, uint32_t width, uint32_t height) {
  if (dec == nullptr || out == nullptr || width > INT32_MAX || height > INT32_MAX) return 0;
  GIFDecoderInfo* c = zv::gif::kept_context(dec);
  if (c == nullptr) {
    if (!rgba_like(dec->output_format) || !allocate_record_tables(dec)) return 0;
    c = KIVOI_InitializeGIF(dec, static_cast<int32_t>(width), static_cast<int32_t>(height), 1,
                            out);
    if (c == nullptr) return 0;
    // On success the decoder record owns the context; on failure it is still ours to delete.
    if (!zv::gif::keep_context(dec, c)) {
      KIVOI_DelGIFDecoderInfo(c);
      return 0;
    }
    c->color_table = dec->gif.table2;
    if (!KIVOI_SeekImageData(nullptr, c)) return 0;
  }
  // Rows of the fitted width from `out`, which must hold them all.
  size_t need = 0;
  // Just the pixel count is compared, because rows are packed at the fitted width: a 100 x 50
  // picture needs 5000 pixels, so a 50 x 100 buffer is accepted too.
  if (!zv::gif::checked_size(c->fitted_width, c->fitted_height, 1, &need) ||
      static_cast<uint64_t>(width) * height < need) {
    return 0;
  }
  if (c->animation && !rgba_like(c->output_format)) return 0;
  // Set on each call, since the caller may pass another buffer per frame. This also replaces the
  // centring offset from KIVOI_InitializeGIF.
  c->output_start = static_cast<uint8_t*>(out);
  c->row_stride = c->fitted_width * c->pixel_size;
  // The canvas is missing here if set_output_size dropped it after a size change.
  if (c->animation && c->canvas == nullptr &&
      !zv::gif::make_canvas(c, c->transparency ? kGifUnpainted : kGifCleared)) {
    return 0;
  }
  if (c->frame_width == 0 || c->frame_height == 0) return 0;

  c->current_row = c->frame_top;
  c->composed_row = c->row_buffer;
  c->last_output_row = 0;
  // row_done has one entry per canvas row, so the count must not pass the canvas height.
  const int32_t rows = c->canvas == nullptr           ? 0
                       : c->fitted_height < c->canvas_height ? c->fitted_height
                                                             : c->canvas_height;
  if (rows > 0) std::memset(c->row_done, 0, static_cast<size_t>(rows));
  if (!KIVOI_DecodeGIFImage(c->window->source, c, c->output_start)) return 0;
  // Rows the frame did not reach show the canvas.
  if (rows > 0 && rgba_like(c->output_format) && c->canvas_width == c->fitted_width) {
    for (int32_t q = 0; q < rows; ++q) {
      if (c->row_done[q]) continue;
      c->composed_row = c->canvas + static_cast<size_t>(q) * static_cast<size_t>(c->fitted_width);
      store_row(c->output_start + static_cast<size_t>(q) * static_cast<size_t>(c->row_stride),
                c->composed_row, c->fitted_width);
      ++c->rows_written;
    }
    c->composed_row = c->row_buffer;
  }

  // The rest of this frame's data must be consumed first, or the block scan would take compressed
  // bytes for block markers.
  if (zv::gif::skip_frame_data(c) && KIVOI_SeekImageData(nullptr, c)) {
    dec->gif.animation_duration = c->frame_delay;
    return 1;
  }
  dec->gif.animation_duration = 0;
  c->frame_top = 0;
  return 3;
}

}  // extern "C"
