// Internal header of the PNG region path: the codec's own row reader over
// zlib (chunk walk with CRCs, inflate, the five filters, Adam7, conversion to
// 8-bit RGBA exactly as the libpng path converts), and the index of inflate
// snapshots it records. The public calls are in zorvi/zpng_region.h.
//
// A row reader hangs off a libpng reader of onDecodeZPNGInit (its
// PngReaderFields), takes the header, palette and tRNS values from it and
// reads the same source. Nothing here leaves by longjmp: every step returns
// false on failure and the caller passes that on.
#ifndef ZORVI_CODECS_PNG_ROW_READER_H_
#define ZORVI_CODECS_PNG_ROW_READER_H_

#include <png.h>
#include <zlib.h>

#include <cstddef>
#include <cstdint>

#include "codecs/png_reader.h"
#include "codecs/png_unfilter_kernels.h"

namespace zv::codecs {

constexpr int kAdam7Passes = 7;
// Scanlines of a pass between two index entries.
constexpr uint32_t kIndexScanlines = 254;
// IDAT bytes handed to inflate at a time.
constexpr uint32_t kIdatReadBytes = 8192;

// Adam7 geometry per pass (a non-interlaced image uses pass 0 with start 0
// and step 1 for rows and columns).
struct PassGeometry {
  uint32_t column_start, column_step, row_start, row_step;
};
extern const PassGeometry kAdam7[kAdam7Passes];

// The decoder state just before image row e * step of a pass. Immutable once
// made; decodes only copy from it.
struct zpng_index_entry {
  z_stream* stream;       // owned: inflateCopy of the reader's stream (no input)
  uint32_t chunk_offset;  // offset of the header of the IDAT chunk with the next byte
  uint32_t bytes_left;    // bytes of that chunk's data not yet given to inflate
  uint8_t* previous_row;  // owned: previous unfiltered scanline, rowbytes + 1 bytes
};

struct zpng_index {
  uint32_t idat_position;                    // offset of the first IDAT chunk's header
  uint32_t count[kAdam7Passes];              // entries made per pass
  uint32_t step[kAdam7Passes];               // image rows between two entries
  uint32_t capacity[kAdam7Passes];           // slots of entries[p]
  zpng_index_entry** entries[kAdam7Passes];  // owned arrays of owned entries
};

// Warnings a read met; none of them fails it.
enum PngRowWarning : uint32_t {
  kWarnCrc = 1u << 0,            // a chunk's CRC differed
  kWarnExtraData = 1u << 1,      // compressed data after the end of the zlib stream
  kWarnUnfinishedData = 1u << 2  // the zlib stream did not end after the last row
};

struct ZPNGRowReader {
  png_structp png;          // borrowed: the libpng reader on the same source
  PngReaderFields* fields;  // borrowed: its source
  // Header values.
  uint32_t width;
  uint32_t height;
  int bit_depth;
  int color_type;
  bool interlaced;
  uint32_t pixel_bits;     // bits per pixel of the stored image
  uint32_t filter_bytes;   // bytes between a byte and the one to its left for the filters
  PaethRowFn paeth;        // the Paeth kernel, chosen when the reader is made
  uint8_t palette[256][4];  // RGBA per index; zero past the palette, alpha from tRNS
  bool has_key;            // gray or RGB tRNS key
  uint16_t key[3];         // gray in key[0], or red, green, blue
  bool bgr;                // write B, G, R, A instead of R, G, B, A
  // Source: `offset` is the absolute position of the next byte (seeks set it).
  uint32_t offset;
  uint64_t total_data_read;  // bytes read since the reader was made
  uint32_t idat_position;    // offset of the current IDAT chunk's header
  uint32_t chunk_left;       // data bytes of the current chunk not yet read
  uint32_t crc;              // running CRC of the current chunk
  bool check_crc;            // CRCs are computed and compared (off once positioned)
  bool in_idat;              // the current chunk is an IDAT chunk
  // Inflate.
  z_stream* stream;   // owned
  bool stream_live;   // inflateInit2 or inflateCopy succeeded on it
  bool zlib_start;    // the zlib header byte is still to be checked
  bool zlib_ended;    // inflate reported the end of the stream
  uint8_t* input;     // owned: kIdatReadBytes of compressed data read from a file
  // Rows.
  bool rows_ready;
  int passes;            // 1 or 7
  int pass;
  uint32_t row_number;   // image row within the pass
  uint32_t pass_width[kAdam7Passes];
  size_t rowbytes[kAdam7Passes];
  size_t row_capacity;   // largest rowbytes + 1
  uint8_t* previous_row; // owned: row_capacity bytes
  uint8_t* current_row;  // owned: row_capacity bytes
  // Columns [window_first, window_end) of the image are converted; filters
  // are undone only as far as those columns need (columns never depend on
  // columns to their right).
  uint32_t window_first;
  uint32_t window_end;
  zpng_index* index;  // owned when index_owned, else borrowed from another reader
  bool index_owned;
  uint32_t warnings;  // PngRowWarning bits
};

// The row reader of a libpng reader of onDecodeZPNGInit, made on first use
// from its header (null on failure or for another kind of reader).
ZPNGRowReader* row_reader_of(png_structp png);
ZPNGRowReader* row_reader_make(png_structp png, png_infop info);
void row_reader_free(ZPNGRowReader* rr);

// Source access; false on a short read or a failed seek.
bool source_read(ZPNGRowReader* rr, uint8_t* dst, uint32_t n);
bool source_seek(ZPNGRowReader* rr, uint32_t offset);
// The next n bytes of a memory source where they lie (read-only, valid while
// the source is).
bool source_borrow(ZPNGRowReader* rr, const uint8_t** block, uint32_t n);

// Row set-up: inflate stream at its start, pass 0, previous scanline zero,
// positioned at the data of the first IDAT chunk (whose header libpng
// has just read).
bool rows_start(ZPNGRowReader* rr);
uint32_t set_pass(ZPNGRowReader* rr, int pass);
bool row_in_pass(const ZPNGRowReader* rr, int pass, uint32_t row);
// Reads the current image row of the current pass into `dst` (W x 4 bytes,
// only the pass's pixels written), or drops it when dst is null, and moves
// to the next row.
bool read_row(ZPNGRowReader* rr, uint8_t* dst);
bool read_idat_data(ZPNGRowReader* rr, uint8_t* out, uint32_t n);
bool finish_row(ZPNGRowReader* rr);
bool finish_idat(ZPNGRowReader* rr);
// Reads and checksums n bytes of the current chunk and its CRC: true when
// the CRC differed.
bool crc_finish(ZPNGRowReader* rr, uint32_t n, bool* failed);
bool set_read_offset(ZPNGRowReader* rr, uint32_t chunk_offset, uint32_t bytes_left);
void set_column_window(ZPNGRowReader* rr, uint32_t first, uint32_t end);

// Index.
bool build_index(ZPNGRowReader* rr);
bool copy_index(ZPNGRowReader* rr, const ZPNGRowReader* source);
void free_index(zpng_index* index);
// Positions rr at the entry of `pass` at or before *row; *row becomes the
// entry's row.
bool configure_decoder(ZPNGRowReader* rr, int32_t* row, int pass);
// Index step of a pass: 254 scanlines of that pass in image rows.
uint32_t index_step(bool interlaced, int pass);

// Scanline work (png_scanline.cpp).
// Undoes the filter of `row` (filter byte first) against `previous` over the
// first `bytes` data bytes; false for an unknown filter type.
bool unfilter_scanline(uint8_t* row, const uint8_t* previous, size_t bytes, uint32_t filter_bytes,
                       PaethRowFn paeth);
// Writes pass pixels [first, end) of the unfiltered scanline `data` into the
// W x 4 row `dst` at their image columns.
void convert_scanline(const ZPNGRowReader* rr, const uint8_t* data, int pass, uint32_t first,
                      uint32_t end, uint8_t* dst);

}  // namespace zv::codecs

#endif  // ZORVI_CODECS_PNG_ROW_READER_H_
