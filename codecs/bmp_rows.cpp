// BMP row decoders: stored rows in file order, written 1:1 or shrunk by
// quarter-point sampling. A bottom-up file fills the picture from its last
// row up, a top-down file from its first row down.
#include "codecs/bmp_decoder.h"
#include "codecs/bmp_row_reader.h"
#include "codecs/bmp_sampling.h"

namespace zv::codecs {
namespace {

// Accumulator word of depths 1 to 24: red, green, blue in 10-bit lanes.
inline uint32_t pack10(uint32_t r, uint32_t g, uint32_t b) { return (r << 20) | (g << 10) | b; }

inline uint32_t pack_entry(const uint8_t* palette, uint32_t index) {
  const uint8_t* e = palette + 4 * index;
  // Entries are stored blue, green, red. A 10-bit lane has room for four full samples, 4 * 255 =
  // 1020, before a sum would spill into the next colour.
  return pack10(e[2], e[1], e[0]);
}

// Depths whose accumulator words hold 10-bit lane sums.
struct TenBitLanes {
  static void write_sums(const BMPDecInfo* c, const uint32_t* sums, uint8_t* out) {
    KIVOI_BMP_WriteResizedOutput(sums, out, c->fitted_width, c->pixel_step, c->output_format);
  }
};

struct Depth1 : TenBitLanes {
  static void write(const BMPDecInfo* c, const uint8_t* row, uint8_t* out) {
    KIVOI_BMP_Write1bitOutput(row, out, c->image_width, c->pixel_step, c->palette,
                              c->output_format);
  }
  static uint32_t pack(const BMPDecInfo* c, const uint8_t* row, int32_t x) {
    // The leftmost pixel is the top bit: x = 10 takes bit 5 of byte 1.
    return pack_entry(c->palette, (row[x >> 3] >> (7 - (x & 7))) & 1);
  }
};

struct Depth4 : TenBitLanes {
  static void write(const BMPDecInfo* c, const uint8_t* row, uint8_t* out) {
    KIVOI_BMP_Write4bitOutput(row, out, c->image_width, c->pixel_step, c->palette,
                              c->output_format);
  }
  static uint32_t pack(const BMPDecInfo* c, const uint8_t* row, int32_t x) {
    // Even x takes the high half of the byte, odd x the low half: x = 5 is the low half of byte 2.
    return pack_entry(c->palette, (row[x >> 1] >> ((x & 1) ? 0 : 4)) & 0xF);
  }
};

struct Depth8 : TenBitLanes {
  static void write(const BMPDecInfo* c, const uint8_t* row, uint8_t* out) {
    KIVOI_BMP_Write8bitOutput(row, out, c->image_width, c->pixel_step, c->palette,
                              c->output_format);
  }
  static uint32_t pack(const BMPDecInfo* c, const uint8_t* row, int32_t x) {
    return pack_entry(c->palette, row[x]);
  }
};

struct Depth16 : TenBitLanes {
  static void write(const BMPDecInfo* c, const uint8_t* row, uint8_t* out) {
    KIVOI_BMP_Write16bitOutput(row, out, c->image_width, c->pixel_step, c->red_mask, c->green_mask,
                               c->blue_mask, c->red_shift, c->green_shift, c->blue_shift,
                               c->output_format);
  }
  static uint32_t pack(const BMPDecInfo* c, const uint8_t* row, int32_t x) {
    const uint32_t v = row[2 * x] | (row[2 * x + 1] << 8);
    // The shifts bring every mask set to 5-6-5 before unpacking. White in 5-5-5, 0x7FFF, becomes
    // 0xFFDF: red 31, green 62 and blue 31, which scale to 248 each.
    const uint32_t n = ((v & c->red_mask) << c->red_shift) |
                       ((v & c->green_mask) << c->green_shift) |
                       ((v & c->blue_mask) << c->blue_shift);
    return pack10((n >> 11) << 3, ((n >> 5) & 63) << 2, (n & 31) << 3);
  }
};

struct Depth24 : TenBitLanes {
  static void write(const BMPDecInfo* c, const uint8_t* row, uint8_t* out) {
    KIVOI_BMP_Write24bitOutput(row, out, c->image_width, c->pixel_step, c->output_format);
  }
  static uint32_t pack(const BMPDecInfo*, const uint8_t* row, int32_t x) {
    const uint8_t* p = row + 3 * x;
    return pack10(p[2], p[1], p[0]);
  }
};

// Depth 32 sums quarters in 8-bit lanes: blue, green, red, alpha.
struct Depth32 {
  static void write(const BMPDecInfo* c, const uint8_t* row, uint8_t* out) {
    KIVOI_BMP_Write32bitOutput(row, out, c->image_width, c->pixel_step, c->output_format);
  }
  static uint32_t pack(const BMPDecInfo*, const uint8_t* row, int32_t x) {
    const uint8_t* p = row + 4 * x;
    // Four 8-bit lanes fill the word, so each sample is cut to a quarter before it is added: 255
    // >> 2 is 63, and four of those make 252. Uncut samples would carry into the next lane.
    return static_cast<uint32_t>(p[0] >> 2) | (static_cast<uint32_t>(p[1] >> 2) << 8) |
           (static_cast<uint32_t>(p[2] >> 2) << 16) | (static_cast<uint32_t>(p[3] >> 2) << 24);
  }
  static void write_sums(const BMPDecInfo* c, const uint32_t* sums, uint8_t* out) {
    KIVOI_BMP_WriteResizedOutputWithAlpha(sums, out, c->fitted_width, c->pixel_step,
                                          c->output_format);
  }
};

// Output of picture row `y`, counted from the top of the fitted picture.
inline uint8_t* row_output(const BMPDecInfo* c, uint8_t* out, int64_t y) {
  // row_step counts pixels and can be negative, or 1 or -1 after an odd quarter turn, so `out`
  // must be the place of the picture's top left pixel, not the start of the buffer.
  return out + static_cast<ptrdiff_t>(y * c->row_step * c->pixel_bytes);
}

template <class D>
int32_t decode_rows(BMPDecInfo* c, uint8_t* out, int32_t rows) {
  // A 1:1 copy needs every stored row. When sampling, only a top-down file is opened at this row;
  // a bottom-up one is opened at stored row 0.
  const int64_t first = c->copy_through ? 0 : quarter_first_row(c->image_height, c->fitted_height);
  const RowLayout layout{c->source, c->data_offset, c->line_bytes, c->read_buffer,
                         c->read_buffer_bytes};
  // Used when a non-memory source came without a read buffer, such as a stream. It must be whole
  // rows, at least one, because the reader does not join a row across refills.
  int64_t own = c->source->chunk_size / c->line_bytes * c->line_bytes;
  if (own < c->line_bytes) own = c->line_bytes;
  RowReader reader;
  // open fails only when that buffer cannot be allocated; a first row that cannot be reached shows
  // up at the first next.
  if (!reader.open(layout, c->top_down ? first : 0, own)) return reader.result();
  // Stored row k is picture row k of a top-down file, rows - 1 - k otherwise.
  auto picture_row = [&](int64_t k) { return c->top_down ? k : rows - 1 - k; };
  const uint8_t* row = nullptr;
  if (c->copy_through) {
    for (int32_t k = 0; k < rows; ++k) {
      // An input that ends early leaves the remaining picture rows unwritten, yet reports
      // kBmpRowsDone if it ended where its size says.
      if (!reader.next(&row)) return reader.result();
      // With 100 rows, stored row 0 of a bottom-up file lands in picture row 99.
      D::write(c, row, row_output(c, out, picture_row(k)));
    }
    return kBmpRowsDone;
  }
  const QuarterGrid grid =
      quarter_grid(c->accumulator, c->image_width, c->image_height, c->fitted_width, rows);
  // The walk takes rows from the reader and lane words from pack; output row t goes to write_sums
  // through the same flip as the 1:1 path.
  const bool done = quarter_walk(
      grid, first, [&](const uint8_t** next) { return reader.next(next); },
      [c](const uint8_t* r, int32_t x) { return D::pack(c, r, x); },
      [&](const uint32_t* sums, int32_t t) {
        D::write_sums(c, sums, row_output(c, out, picture_row(t)));
      });
  return done ? kBmpRowsDone : reader.result();
}

}  // namespace
}  // namespace zv::codecs

using zv::codecs::decode_rows;

// The six entry points differ only in the depth type given to the shared loop. `out` must address
// picture pixel (0, 0), and `rows` must be the fitted height, since the bottom-up flip counts down
// from rows - 1.
int32_t KIVOI_BMP_Decode1bitBMP(BMPDecInfo* ctx, uint8_t* out, int32_t rows) {
  return decode_rows<zv::codecs::Depth1>(ctx, out, rows);
}
int32_t KIVOI_BMP_Decode4bitBMP(BMPDecInfo* ctx, uint8_t* out, int32_t rows) {
  return decode_rows<zv::codecs::Depth4>(ctx, out, rows);
}
int32_t KIVOI_BMP_Decode8bitBMP(BMPDecInfo* ctx, uint8_t* out, int32_t rows) {
  return decode_rows<zv::codecs::Depth8>(ctx, out, rows);
}
int32_t KIVOI_BMP_Decode16bitBMP(BMPDecInfo* ctx, uint8_t* out, int32_t rows) {
  return decode_rows<zv::codecs::Depth16>(ctx, out, rows);
}
int32_t KIVOI_BMP_Decode24bitBMP(BMPDecInfo* ctx, uint8_t* out, int32_t rows) {
  return decode_rows<zv::codecs::Depth24>(ctx, out, rows);
}
int32_t KIVOI_BMP_Decode32bitBMP(BMPDecInfo* ctx, uint8_t* out, int32_t rows) {
  return decode_rows<zv::codecs::Depth32>(ctx, out, rows);
}
