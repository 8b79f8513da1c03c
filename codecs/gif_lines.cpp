// GIF line writers: a decoded frame line into the output at its screen row,
// unscaled or by nearest-neighbour centre sampling, and the interlace walk.
#include <cstring>

#include "codecs/gif_decoder.h"
#include "frame/os_wrappers.h"

namespace {

// Copying bytes avoids an aligned store, since the caller's buffer and row offsets need not be
// multiples of the pixel size.
inline void store32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, sizeof(v)); }
inline void store16(uint8_t* p, uint16_t v) { std::memcpy(p, &v, sizeof(v)); }

// `n` pixels of `index` bytes through the write table.
void write_pixels(const GIFDecoderInfo* c, uint8_t* dst, const uint8_t* index, int32_t n) {
  const uint32_t* wt = c->write_table;
  switch (c->output_format) {
    case kGifOutRgba8888:
    case kGifOutBgra8888:
      for (int32_t i = 0; i < n; ++i) store32(dst + 4 * i, wt[index[i]]);
      break;
    case kGifOutRgb565:
      // prepare_frame_writers has already converted the entries, so the low 16 bits are the
      // finished RGB565 pixel.
      for (int32_t i = 0; i < n; ++i) store16(dst + 2 * i, static_cast<uint16_t>(wt[index[i]]));
      break;
    case kGifOutRgb888:
      for (int32_t i = 0; i < n; ++i) {
        // Colours sit in 10-bit lanes, red at bit 20, green at bit 10 and blue at bit 0, and each
        // cast keeps the low 8 bits of its lane: 0x0120D056 gives 0x12, 0x34, 0x56.
        const uint32_t e = wt[index[i]];
        dst[3 * i] = static_cast<uint8_t>(e >> 20);
        dst[3 * i + 1] = static_cast<uint8_t>(e >> 10);
        dst[3 * i + 2] = static_cast<uint8_t>(e);
      }
      break;
    case kGifOutIndex8:
      // Indices go out as decoded, without the write table, so the transparent index stays visible
      // to the caller.
      std::memcpy(dst, index, static_cast<size_t>(n));
      break;
    default:
      break;
  }
}

// The same through a column map.
void write_mapped(const GIFDecoderInfo* c, uint8_t* dst, const uint8_t* line, const int32_t* map,
                  int32_t n) {
  const uint32_t* wt = c->write_table;
  switch (c->output_format) {
    case kGifOutRgba8888:
    case kGifOutBgra8888:
      for (int32_t i = 0; i < n; ++i) store32(dst + 4 * i, wt[line[map[i]]]);
      break;
    case kGifOutRgb565:
      for (int32_t i = 0; i < n; ++i) store16(dst + 2 * i, static_cast<uint16_t>(wt[line[map[i]]]));
      break;
    case kGifOutRgb888:
      for (int32_t i = 0; i < n; ++i) {
        const uint32_t e = wt[line[map[i]]];
        dst[3 * i] = static_cast<uint8_t>(e >> 20);
        dst[3 * i + 1] = static_cast<uint8_t>(e >> 10);
        dst[3 * i + 2] = static_cast<uint8_t>(e);
      }
      break;
    case kGifOutIndex8:
      for (int32_t i = 0; i < n; ++i) dst[i] = line[map[i]];
      break;
    default:
      break;
  }
}

// Frame pixels of a line that lie on the screen.
int32_t visible_count(const GIFDecoderInfo* c) {
  // Room is zero or negative when the frame starts at or past the right edge, which gives 0. On a
  // 100-pixel screen, a frame 20 wide at column 90 shows 10 pixels.
  const int32_t room = c->screen_width - c->frame_left;
  return c->frame_width < room ? c->frame_width : (room > 0 ? room : 0);
}

}  // namespace

namespace zv::gif {

// Inverts the sampling rule, so that a decoded line can go straight to its output rows.
// Neighbouring screen rows share a bound, so the ranges neither overlap nor leave gaps. With H = 4
// and FH = 2, rows 1 and 3 give [0, 1) and [1, 2) while rows 0 and 2 give empty ranges; with H = 2
// and FH = 4, row 0 gives [0, 2). H must not be zero, as it is the divisor.
void row_range(int32_t r, int32_t H, int32_t FH, int32_t* q0, int32_t* q1) {
  // q takes screen row r when r*FH - H/2 <= q*H < (r+1)*FH - H/2.
  auto ceil_div = [](int64_t a, int64_t b) { return a >= 0 ? (a + b - 1) / b : -((-a) / b); };
  const int64_t half = H / 2;
  int64_t lo = ceil_div(static_cast<int64_t>(r) * FH - half, H);
  int64_t hi = ceil_div(static_cast<int64_t>(r + 1) * FH - half, H);
  if (lo < 0) lo = 0;
  if (hi > FH) hi = FH;
  *q0 = static_cast<int32_t>(lo);
  *q1 = static_cast<int32_t>(hi < lo ? lo : hi);
}

// KIVOI_DecodeGIFImage calls this before the first line, because the writers use the table and map
// unchecked. A frame with no visible column still returns true with column_count 0, so its codes
// are decoded but nothing is drawn.
bool prepare_frame_writers(GIFDecoderInfo* c) {
  const uint32_t* table = c->active_table != nullptr ? c->active_table : c->global_table;
  const int32_t format = c->output_format;
  for (int32_t i = 0; i < kGifTableEntries; ++i) {
    const uint32_t e = table[i];
    c->write_table[i] = format == kGifOutRgb565  ? lanes_to_rgb565(e)
                        : format == kGifOutIndex8 ? static_cast<uint32_t>(i)
                                                  : e;
  }
  if (c->transparency && format != kGifOutIndex8 && c->transparent_index >= 0 &&
      c->transparent_index < kGifTableEntries) {
    // Transparent pixels are stored as 0 rather than skipped, which matches the 0 that
    // fill_background puts in 32-bit output when transparency is on.
    c->write_table[c->transparent_index] = 0;
  }

  c->column_first = 0;
  c->column_count = 0;
  const int64_t W = c->screen_width, FW = c->fitted_width, left = c->frame_left;
  const int32_t count = visible_count(c);
  if (count <= 0 || FW <= 0) return true;
  // The map only grows. The new block is obtained before the old one is freed, so a failed
  // allocation leaves the context consistent; the old entries need no copy because they are
  // rebuilt below for each frame.
  if (c->column_capacity < FW) {
    size_t bytes = 0;
    if (!checked_size(FW, sizeof(int32_t), 1, &bytes)) return false;
    auto* map = static_cast<int32_t*>(ZORVIKIVO_OsMalloc(bytes));
    if (map == nullptr) return false;
    ZORVIKIVO_OsFree(c->column_map);
    c->column_map = map;
    c->column_capacity = static_cast<int32_t>(FW);
  }
  int32_t* map = c->column_map;
  const int64_t half = W / 2;
  if (c->animation || format == kGifOutIndex8) {
    // Output column k stands for screen column (k*W + W/2) / FW.
    int32_t n = 0;
    // The sampled column never decreases with k, so the loop may stop at the first one past the
    // frame. With W = 100, FW = 50 and left = 11, k = 4 samples column 9 and is skipped, while k =
    // 5 samples 11, giving column_first 5 and map[0] = 0.
    for (int64_t k = 0; k < FW; ++k) {
      const int64_t sc = (k * W + half) / FW;
      if (sc < left) continue;
      if (sc >= left + count) break;
      if (n == 0) c->column_first = static_cast<int32_t>(k);
      map[n++] = static_cast<int32_t>(sc - left);
    }
    c->column_count = n;
  } else {
    // The frame starts at output column left*FW/W; its output pixel k takes
    // frame pixel (k*W + W/2) / FW.
    const int64_t first = left * FW / W;
    int32_t n = 0;
    // Sampling restarts at the frame's own edge, so the branches are not interchangeable: the same
    // W = 100, FW = 50 and left = 11 also start at column 5, but map[0] is 1. The two bounds keep
    // writes inside the output width and reads inside the visible frame pixels.
    for (int64_t k = 0; first + k < FW; ++k) {
      const int64_t s = (k * W + half) / FW;
      if (s >= count) break;
      map[n++] = static_cast<int32_t>(s);
    }
    c->column_first = static_cast<int32_t>(first);
    c->column_count = n;
  }
  return true;
}

bool advance_row(GIFDecoderInfo* c) {
  static constexpr int32_t kStep[] = {8, 8, 4, 2};
  static constexpr int32_t kStart[] = {0, 4, 2, 1};
  int32_t pass = c->interlace_pass;
  if (pass == 0) {
    ++c->current_row;
    return true;
  }
  // A pass outside 0 to 4 is refused before it can index kStep; KIVOI_WriteTheLine passes the
  // failure on and decoding stops.
  if (pass < 0 || pass > 4) return false;
  c->current_row += kStep[pass - 1];
  const int32_t bottom = c->frame_top + c->frame_height;
  // Passes without rows (frames of 4 rows or fewer) are passed over.
  while (c->current_row >= bottom) {
    if (pass == 4) {
      c->interlace_pass = 0;
      return true;
    }
    ++pass;
    c->current_row = c->frame_top + kStart[pass - 1];
  }
  c->interlace_pass = pass;
  return true;
}

}  // namespace zv::gif

// Lines that fall outside the output still return 1: they are skipped, not errors, and decoding
// must go on to reach later rows.
int32_t KIVOI_WriteGIFOneToOneRow(GIFDecoderInfo* c, uint8_t* out_start) {
  const int32_t r = c->current_row;
  if (r < 0 || r >= c->screen_height || r >= c->fitted_height || out_start == nullptr) return 1;
  int32_t n = visible_count(c);
  const int32_t room = c->fitted_width - c->frame_left;
  if (n > room) n = room;
  if (n <= 0) return 1;
  uint8_t* dst = out_start + static_cast<size_t>(r) * static_cast<size_t>(c->row_stride) +
                 static_cast<size_t>(c->frame_left) * static_cast<size_t>(c->pixel_size);
  write_pixels(c, dst, c->line, n);
  return 1;
}

// Handles enlarging as well as shrinking. When shrinking, row_range is empty for lines no output
// row samples, and these are dropped; when enlarging, one line fills several rows.
int32_t KIVOI_DownsizeGIFRow(GIFDecoderInfo* c, uint8_t* out_start) {
  const int32_t r = c->current_row;
  if (r < 0 || r >= c->screen_height || c->column_count <= 0 || out_start == nullptr) return 1;
  int32_t q0 = 0, q1 = 0;
  zv::gif::row_range(r, c->screen_height, c->fitted_height, &q0, &q1);
  const size_t ps = static_cast<size_t>(c->pixel_size);
  const size_t bytes = static_cast<size_t>(c->column_count) * ps;
  uint8_t* first = nullptr;
  for (int32_t q = q0; q < q1; ++q) {
    uint8_t* dst = out_start + static_cast<size_t>(q) * static_cast<size_t>(c->row_stride) +
                   static_cast<size_t>(c->column_first) * ps;
    if (first == nullptr) {
      write_mapped(c, dst, c->line, c->column_map, c->column_count);
      first = dst;
    } else {
      // Repeated rows are identical, so the mapped pixels are copied. Only the frame's columns are
      // covered, which keeps the background beside the frame.
      std::memcpy(dst, first, bytes);
    }
  }
  return 1;
}

extern "C" ZV_API int32_t KIVOI_WriteTheLine(GIFDecoderInfo* c, uint8_t* out_start) {
  if (c == nullptr) return 0;
  if (c->animation) {
    // Animated output exists only for the two 32-bit formats; with another format the line is
    // dropped but the row still advances.
    if (c->current_row < c->screen_height &&
        (c->output_format == kGifOutRgba8888 || c->output_format == kGifOutBgra8888)) {
      if (c->one_to_one) {
        KIVOI_WriteAGIFOneToOneRow(c, out_start);
      } else {
        KIVOI_DownsizeAGIFRow(c, out_start);
      }
    }
  } else if (c->one_to_one) {
    KIVOI_WriteGIFOneToOneRow(c, out_start);
  } else {
    KIVOI_DownsizeGIFRow(c, out_start);
  }
  // The row moves on even when nothing was drawn, keeping current_row in step with the decoded
  // lines. Writer results are ignored, so 0 here means a corrupt interlace pass.
  return zv::gif::advance_row(c) ? 1 : 0;
}
