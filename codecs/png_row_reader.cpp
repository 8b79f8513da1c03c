// The region path's PNG row reader: source access, the IDAT chunk walk with
// CRCs, inflate, row and pass bookkeeping, and the end of the image data.
#include "codecs/png_row_reader.h"

#include <cstring>

#include "frame/os_wrappers.h"

namespace zv::codecs {

// Each entry gives the first column and column step, then the first row and row step. The second
// entry, for example, covers columns 4, 12, 20 of rows 0, 8, 16.
const PassGeometry kAdam7[kAdam7Passes] = {
    {0, 8, 0, 8}, {4, 8, 0, 8}, {0, 4, 4, 8}, {2, 4, 0, 4}, {0, 2, 2, 4}, {1, 2, 0, 2}, {0, 1, 1, 2},
};

namespace {

// Start 0 and step 1 let an image without interlacing use the same formulas as Adam7: its single
// pass is as wide as the image and holds each row.
constexpr PassGeometry kWholeRows = {0, 1, 0, 1};
constexpr uint32_t kIdatType = 0x49444154u;  // "IDAT"
constexpr uint32_t kChunkLengthLimit = 0x7FFFFFFFu;
constexpr uint32_t kCrcBlockBytes = 1024;
constexpr uint32_t kDrainBytes = 1024;

// PNG stores integers with the high byte first: 00 00 01 F4 gives 500. Building the value from
// single bytes also works at unaligned addresses.
inline uint32_t be32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
         static_cast<uint32_t>(p[2]) << 8 | p[3];
}

voidpf zlib_alloc(voidpf, uInt items, uInt size) {
  // Guards items * size against wrapping where size_t is 32 bits wide. zlib takes Z_NULL as out of
  // memory, so inflateInit2 then fails in the normal way.
  if (size != 0 && items > SIZE_MAX / size) return Z_NULL;
  return ZORVIKIVO_OsMalloc(static_cast<size_t>(items) * size);
}

void zlib_free(voidpf, voidpf block) { ZORVIKIVO_OsFree(block); }

// pass must be below rr->passes. The end marker pass == passes is not a valid argument, since for
// an interlaced image it would index past kAdam7.
const PassGeometry& geometry(const ZPNGRowReader* rr, int pass) {
  return rr->interlaced ? kAdam7[pass] : kWholeRows;
}

uint32_t channels_of(int color_type) {
  switch (color_type) {
    case PNG_COLOR_TYPE_GRAY_ALPHA: return 2;
    case PNG_COLOR_TYPE_RGB: return 3;
    case PNG_COLOR_TYPE_RGB_ALPHA: return 4;
    default: return 1;  // gray, palette
  }
}

// Depths below 8 are accepted only for one-channel types, so a pixel of several channels always
// fills whole bytes. The filter_bytes computation relies on that.
bool valid_layout(int color_type, int bit_depth) {
  switch (color_type) {
    case PNG_COLOR_TYPE_GRAY:
      return bit_depth == 1 || bit_depth == 2 || bit_depth == 4 || bit_depth == 8 || bit_depth == 16;
    case PNG_COLOR_TYPE_PALETTE:
      return bit_depth == 1 || bit_depth == 2 || bit_depth == 4 || bit_depth == 8;
    case PNG_COLOR_TYPE_GRAY_ALPHA:
    case PNG_COLOR_TYPE_RGB:
    case PNG_COLOR_TYPE_RGB_ALPHA:
      return bit_depth == 8 || bit_depth == 16;
    default:
      return false;
  }
}

// Header, palette and tRNS values of the libpng reader.
bool take_header(ZPNGRowReader* rr, png_structp png, png_infop info) {
  png_uint_32 w = 0, h = 0;
  int depth = 0, color = 0, interlace = 0;
  if (png_get_IHDR(png, info, &w, &h, &depth, &color, &interlace, nullptr, nullptr) == 0) return false;
  if (w == 0 || h == 0 || !valid_layout(color, depth)) return false;
  rr->width = w;
  rr->height = h;
  rr->bit_depth = depth;
  rr->color_type = color;
  rr->interlaced = interlace == PNG_INTERLACE_ADAM7;
  rr->pixel_bits = channels_of(color) * static_cast<uint32_t>(depth);
  // Distance in bytes to the matching byte of the pixel on the left, as the PNG filters use it.
  // 16-bit RGB has 48 bits and gives 6; packed pixels of 1, 2 or 4 bits use 1.
  rr->filter_bytes = rr->pixel_bits >= 8 ? rr->pixel_bits / 8 : 1;
  std::memset(rr->palette, 0, sizeof(rr->palette));
  png_bytep trans_alpha = nullptr;
  int num_trans = 0;
  png_color_16p key = nullptr;
  const bool has_trns = png_get_tRNS(png, info, &trans_alpha, &num_trans, &key) != 0;
  if (color == PNG_COLOR_TYPE_PALETTE) {
    png_colorp palette = nullptr;
    int num_palette = 0;
    if (png_get_PLTE(png, info, &palette, &num_palette) == 0) num_palette = 0;
    // All 256 entries are filled, so an index past the file's palette still reads a defined
    // colour: opaque black, from the zeroed table and the default alpha of 255.
    for (int i = 0; i < 256; ++i) {
      if (i < num_palette) {
        rr->palette[i][0] = palette[i].red;
        rr->palette[i][1] = palette[i].green;
        rr->palette[i][2] = palette[i].blue;
      }
      rr->palette[i][3] = has_trns && trans_alpha != nullptr && i < num_trans ? trans_alpha[i] : 255;
    }
  } else if (has_trns && key != nullptr &&
             (color == PNG_COLOR_TYPE_GRAY || color == PNG_COLOR_TYPE_RGB)) {
    rr->has_key = true;
    if (color == PNG_COLOR_TYPE_GRAY) {
      rr->key[0] = key->gray;
    } else {
      rr->key[0] = key->red;
      rr->key[1] = key->green;
      rr->key[2] = key->blue;
    }
  }
  return true;
}

// The product is taken in 64 bits and rounded up to whole bytes: 10 pixels of 1 bit need 2 bytes.
// The limit leaves headroom for adding the filter byte where size_t is narrow.
bool rowbytes_of(uint32_t pixels, uint32_t pixel_bits, size_t* out) {
  const uint64_t bits = static_cast<uint64_t>(pixels) * pixel_bits;
  const uint64_t bytes = (bits + 7) / 8;
  if (bytes >= SIZE_MAX / 4) return false;
  *out = static_cast<size_t>(bytes);
  return true;
}

// Reads the 4-byte CRC of the current chunk: false on a short read.
bool end_chunk(ZPNGRowReader* rr) {
  uint8_t crc[4];
  if (!source_read(rr, crc, 4)) return false;
  // A wrong CRC is only recorded as a warning, and decoding goes on with the next chunk.
  if (rr->check_crc && be32(crc) != rr->crc) rr->warnings |= kWarnCrc;
  return true;
}

// Reads the next chunk header; `idat` says whether it is an IDAT chunk.
bool next_chunk(ZPNGRowReader* rr, bool* idat) {
  // Taken before the header is read, so it points at the chunk's length field. set_read_offset
  // expects a chunk offset of this same kind.
  rr->idat_position = rr->offset;
  uint8_t header[8];
  if (!source_read(rr, header, 8)) return false;
  const uint32_t length = be32(header);
  if (length > kChunkLengthLimit) return false;
  // A PNG chunk's CRC covers the type and the data but not the length, so the sum starts with the
  // four type bytes and refill adds the data.
  rr->crc = static_cast<uint32_t>(crc32(0, header + 4, 4));
  rr->chunk_left = length;
  *idat = be32(header + 4) == kIdatType;
  rr->in_idat = *idat;
  return true;
}

// Gives inflate its next run of IDAT data, moving to the next chunk when
// the current one is used up; false at the end of the image data.
bool refill(ZPNGRowReader* rr) {
  // A loop rather than a test, because an IDAT chunk may be empty and several can follow one
  // another. Each round checks the CRC of the finished chunk before reading the next header.
  while (rr->chunk_left == 0) {
    if (!rr->in_idat) return false;
    bool idat = false;
    if (!end_chunk(rr) || !next_chunk(rr, &idat) || !idat) return false;  // not enough image data
  }
  const uint32_t take = rr->chunk_left < kIdatReadBytes ? rr->chunk_left : kIdatReadBytes;
  // A memory source is inflated where it lies; a file through the buffer.
  const uint8_t* block = rr->input;
  if (!(rr->fields->file == nullptr ? source_borrow(rr, &block, take) : source_read(rr, rr->input, take))) {
    return false;
  }
  if (rr->check_crc) rr->crc = static_cast<uint32_t>(crc32(rr->crc, block, take));
  rr->chunk_left -= take;
  rr->stream->next_in = const_cast<Bytef*>(block);  // inflate only reads it
  rr->stream->avail_in = take;
  if (rr->zlib_start) {
    // The high four bits of the first zlib byte give the window size as 2 to the power of that
    // value plus 8. 0x78 gives 7, which is 32 KiB and accepted; 0x88 gives 8 and is refused. The
    // test runs once per stream, on its first block.
    if ((block[0] >> 4) > 7) return false;  // a window above 32 KiB
    rr->zlib_start = false;
  }
  return true;
}

// Can be called again on a live stream: the old inflate state is ended before the struct is
// zeroed, otherwise its memory would leak. Zeroing also leaves avail_in at 0, so the first read
// goes to refill.
bool stream_init(ZPNGRowReader* rr) {
  if (rr->stream_live) {
    inflateEnd(rr->stream);
    rr->stream_live = false;
  }
  std::memset(rr->stream, 0, sizeof(*rr->stream));
  rr->stream->zalloc = zlib_alloc;
  rr->stream->zfree = zlib_free;
  if (inflateInit2(rr->stream, 15) != Z_OK) return false;
  rr->stream_live = true;
  rr->zlib_start = true;
  rr->zlib_ended = false;
  return true;
}

}  // namespace

// Null both for a reader without codec fields and for one whose row reader has not been made yet.
ZPNGRowReader* row_reader_of(png_structp png) {
  PngReaderFields* fields = png_reader_fields(png);
  return fields != nullptr ? fields->row_reader : nullptr;
}

// A second call returns the existing row reader unchanged. The new one is attached to the fields
// only at the end, so a failure on the way leaves the fields as they were. The source must still
// stand where libpng left it, because that position becomes rr->offset.
ZPNGRowReader* row_reader_make(png_structp png, png_infop info) {
  PngReaderFields* fields = png_reader_fields(png);
  if (fields == nullptr || info == nullptr) return nullptr;
  if (fields->row_reader != nullptr) return fields->row_reader;
  auto* rr = static_cast<ZPNGRowReader*>(ZORVIKIVO_OsMalloc(sizeof(ZPNGRowReader)));
  if (rr == nullptr) return nullptr;
  std::memset(rr, 0, sizeof(*rr));
  rr->png = png;
  rr->fields = fields;
  if (!take_header(rr, png, info)) {
    row_reader_free(rr);
    return nullptr;
  }
  rr->passes = rr->interlaced ? kAdam7Passes : 1;
  rr->paeth = select_unfilter_paeth();
  size_t widest = 0;
  for (int p = 0; p < rr->passes; ++p) {
    const PassGeometry& g = geometry(rr, p);
    // Counts the pass columns inside the image. At width 10 the second Adam7 pass (start 4, step
    // 8) gives (10 + 8 - 1 - 4) / 8 = 1, which is column 4; at width 4 it gives 0.
    rr->pass_width[p] = (rr->width + g.column_step - 1 - g.column_start) / g.column_step;
    if (!rowbytes_of(rr->pass_width[p], rr->pixel_bits, &rr->rowbytes[p])) {
      row_reader_free(rr);
      return nullptr;
    }
    if (rr->rowbytes[p] > widest) widest = rr->rowbytes[p];
  }
  // One byte more than the widest pass row, for the filter type that precedes each row. Both row
  // buffers share this size because read_row swaps them.
  rr->row_capacity = widest + 1;
  rr->previous_row = static_cast<uint8_t*>(ZORVIKIVO_OsMalloc(rr->row_capacity));
  rr->current_row = static_cast<uint8_t*>(ZORVIKIVO_OsMalloc(rr->row_capacity));
  rr->input = static_cast<uint8_t*>(ZORVIKIVO_OsMalloc(kIdatReadBytes));
  rr->stream = static_cast<z_stream*>(ZORVIKIVO_OsMalloc(sizeof(z_stream)));
  if (rr->previous_row == nullptr || rr->current_row == nullptr || rr->input == nullptr ||
      rr->stream == nullptr) {
    row_reader_free(rr);
    return nullptr;
  }
  std::memset(rr->previous_row, 0, rr->row_capacity);
  std::memset(rr->stream, 0, sizeof(*rr->stream));
  // libpng stops right after the first IDAT chunk's type: that is where the
  // source stands now.
  rr->offset = fields->file != nullptr ? static_cast<uint32_t>(ZORVIKIVO_OsFtell(fields->file))
                                       : fields->io_buff_pos;
  rr->window_first = 0;
  rr->window_end = rr->width;
  rr->check_crc = true;
  fields->row_reader = rr;
  return rr;
}

void row_reader_free(ZPNGRowReader* rr) {
  if (rr == nullptr) return;
  // Detaches first, so that the fields do not keep a pointer to freed memory.
  if (rr->fields != nullptr && rr->fields->row_reader == rr) rr->fields->row_reader = nullptr;
  if (rr->stream != nullptr && rr->stream_live) inflateEnd(rr->stream);
  rr->stream_live = false;
  ZORVIKIVO_OsFree(rr->stream);
  ZORVIKIVO_OsFree(rr->input);
  ZORVIKIVO_OsFree(rr->previous_row);
  ZORVIKIVO_OsFree(rr->current_row);
  // A region decode borrows the index of its handle and clears index_owned; freeing it here would
  // break the handle's later decodes.
  if (rr->index_owned) free_index(rr->index);
  ZORVIKIVO_OsFree(rr);
}

bool source_read(ZPNGRowReader* rr, uint8_t* dst, uint32_t n) {
  PngReaderFields* f = rr->fields;
  if (f->file != nullptr) {
    if (ZORVIKIVO_OsFread(dst, 1, n, f->file) != n) return false;
  } else {
    // The position is compared first so that the subtraction cannot wrap. With 100 bytes and
    // position 96, a request for 8 is refused because only 4 are left, and nothing is consumed.
    if (f->buffer == nullptr || f->io_buff_pos > f->buffer_len || n > f->buffer_len - f->io_buff_pos) {
      return false;
    }
    std::memcpy(dst, f->buffer + f->io_buff_pos, n);
    f->io_buff_pos += n;
  }
  rr->offset += n;
  rr->total_data_read += n;
  return true;
}

// Hands out a pointer into the memory source instead of copying, so the source must outlive
// inflate's use of the block. It advances the counters just as source_read does, and fails for a
// file source, which has no buffer.
bool source_borrow(ZPNGRowReader* rr, const uint8_t** block, uint32_t n) {
  PngReaderFields* f = rr->fields;
  if (f->buffer == nullptr || f->io_buff_pos > f->buffer_len || n > f->buffer_len - f->io_buff_pos) {
    return false;
  }
  *block = f->buffer + f->io_buff_pos;
  f->io_buff_pos += n;
  rr->offset += n;
  rr->total_data_read += n;
  return true;
}

bool source_seek(ZPNGRowReader* rr, uint32_t offset) {
  PngReaderFields* f = rr->fields;
  if (f->seek == nullptr) return false;  // no seek function
  if (f->file == nullptr && offset > f->buffer_len) return false;
  f->seek(rr->png, offset);
  // total_data_read is left as it is, since it counts bytes read and not the position.
  rr->offset = offset;
  return true;
}

uint32_t set_pass(ZPNGRowReader* rr, int pass) {
  if (pass < 0 || pass >= rr->passes) return 0;
  rr->pass = pass;
  return rr->pass_width[pass];
}

// A pass whose first column lies beyond a narrow image has no rows at all in the stream, not even
// filter bytes, hence the width test. For the third Adam7 pass (row start 4, step 8) the rows are
// 4, 12, 20 and so on.
bool row_in_pass(const ZPNGRowReader* rr, int pass, uint32_t row) {
  const PassGeometry& g = geometry(rr, pass);
  return row >= g.row_start && (row - g.row_start) % g.row_step == 0 && rr->width > g.column_start;
}

// The window is half open, and both ends are clamped to the width. A reversed window becomes
// empty: at width 100, first 120 and end 90 turn into 100 and 100.
void set_column_window(ZPNGRowReader* rr, uint32_t first, uint32_t end) {
  rr->window_first = first < rr->width ? first : rr->width;
  rr->window_end = end < rr->width ? end : rr->width;
  if (rr->window_end < rr->window_first) rr->window_end = rr->window_first;
}

bool rows_start(ZPNGRowReader* rr) {
  // rr->offset must still be just past the type of the first IDAT chunk. The 8 bytes stepped back
  // over below are that chunk's length and type.
  if (rr->offset < 8 || !stream_init(rr)) return false;
  // Read the first IDAT chunk's header again, so that its length and CRC
  // are ours.
  bool idat = false;
  if (!source_seek(rr, rr->offset - 8) || !next_chunk(rr, &idat) || !idat) return false;
  set_pass(rr, 0);
  rr->row_number = 0;
  std::memset(rr->previous_row, 0, rr->row_capacity);
  rr->rows_ready = true;
  return true;
}

// Fills exactly n bytes or fails. Input left over in the stream stays there for the next call, so
// one compressed block can serve several rows.
bool read_idat_data(ZPNGRowReader* rr, uint8_t* out, uint32_t n) {
  if (!rr->stream_live) return false;
  z_stream* zs = rr->stream;
  zs->next_out = out;
  zs->avail_out = n;
  while (zs->avail_out > 0) {
    if (rr->zlib_ended) return false;  // not enough image data
    if (zs->avail_in == 0 && !refill(rr)) return false;
    // Kept to detect progress. An error let through below must have used input or given output,
    // otherwise the loop would never end.
    const uInt in_before = zs->avail_in, out_before = zs->avail_out;
    const int ret = inflate(zs, Z_NO_FLUSH);
    if (ret == Z_STREAM_END) {
      rr->zlib_ended = true;
      if (zs->avail_out > 0) return false;  // not enough image data
      if (zs->avail_in > 0 || rr->chunk_left > 0) rr->warnings |= kWarnExtraData;
      break;
    }
    // Z_BUF_ERROR with no input left only means that inflate wants more, and the next round
    // refills.
    if (ret == Z_OK || (ret == Z_BUF_ERROR && zs->avail_in == 0)) continue;
    // An error on the last row of a pass of an indexed reader is let
    // through while inflate still moves.
    const bool last_row = rr->index != nullptr && rr->row_number + 1 == rr->height;
    if (!last_row || (zs->avail_in == in_before && zs->avail_out == out_before)) return false;
  }
  zs->next_out = nullptr;
  return true;
}

bool read_row(ZPNGRowReader* rr, uint8_t* dst) {
  if (!rr->rows_ready || rr->pass >= rr->passes) return false;
  const int pass = rr->pass;
  // Rows that are not part of the pass consume no data and only step the counter. A caller
  // therefore makes one call per image row in every pass, and dst stays untouched for the absent
  // rows.
  if (row_in_pass(rr, pass, rr->row_number)) {
    const size_t bytes = rr->rowbytes[pass];
    if (!read_idat_data(rr, rr->current_row, static_cast<uint32_t>(bytes + 1))) return false;
    // Pass pixels left of the window's end, and the bytes that hold them.
    const PassGeometry& g = geometry(rr, pass);
    // Maps the image columns of the window to pixel numbers in the pass, rounding up. For window
    // 10 to 20 in the fourth pass (start 2, step 4), end is (20 - 2 + 3) / 4 = 5 and first is (10
    // - 2 + 3) / 4 = 2, so pixels 2 to 4 are used: columns 10, 14 and 18.
    uint32_t first = 0, end = 0;
    if (rr->window_end > g.column_start) {
      end = (rr->window_end - g.column_start + g.column_step - 1) / g.column_step;
      if (end > rr->pass_width[pass]) end = rr->pass_width[pass];
    }
    if (rr->window_first > g.column_start) {
      first = (rr->window_first - g.column_start + g.column_step - 1) / g.column_step;
    }
    // PNG filters look only left and up, so bytes right of the window need no unfiltering, while
    // those left of it do. The row then serves as the row above for the next one, so the window
    // must not be widened in the middle of a pass.
    const size_t limit =
        end == rr->pass_width[pass] ? bytes : (static_cast<size_t>(end) * rr->pixel_bits + 7) / 8;
    if (!unfilter_scanline(rr->current_row, rr->previous_row, limit, rr->filter_bytes, rr->paeth)) {
      return false;
    }
    // A null dst drops the row only after it has been unfiltered, because the next row's filter
    // may depend on it.
    if (dst != nullptr && first < end) convert_scanline(rr, rr->current_row + 1, pass, first, end, dst);
    uint8_t* done = rr->current_row;
    rr->current_row = rr->previous_row;
    rr->previous_row = done;
  }
  return finish_row(rr);
}

// Steps the row counter, for rows absent from the pass too. At the end of a pass the previous row
// is zeroed, since the first row of the next pass has nothing above it.
bool finish_row(ZPNGRowReader* rr) {
  rr->row_number += 1;
  if (rr->row_number < rr->height) return true;
  std::memset(rr->previous_row, 0, rr->row_capacity);
  rr->row_number = 0;
  if (rr->pass + 1 < rr->passes) {
    set_pass(rr, rr->pass + 1);
    return true;
  }
  // Marks the end of the image; read_row refuses further calls from here on.
  rr->pass = rr->passes;
  return finish_idat(rr);
}

// Normally only the end of the zlib stream and its checksum remain. A small sink catches surplus
// pixel data, and problems in this tail become warnings. Only failing to read the rest of the
// chunk and its CRC, done for an indexed reader, makes the call fail.
bool finish_idat(ZPNGRowReader* rr) {
  // Every row is in: what is left of the stream is checked, not needed.
  if (rr->stream_live && !rr->zlib_ended) {
    uint8_t sink[kDrainBytes];
    z_stream* zs = rr->stream;
    zs->next_out = sink;
    zs->avail_out = kDrainBytes;
    for (;;) {
      if (zs->avail_in == 0 && !refill(rr)) {
        rr->warnings |= kWarnUnfinishedData;
        break;
      }
      const int ret = inflate(zs, Z_NO_FLUSH);
      if (ret == Z_STREAM_END) {
        rr->zlib_ended = true;
        // Any output written to the sink means the stream held more bytes than the rows needed.
        if (zs->avail_out < kDrainBytes || zs->avail_in > 0 || rr->chunk_left > 0) {
          rr->warnings |= kWarnExtraData;
        }
        break;
      }
      if ((ret != Z_OK && ret != Z_BUF_ERROR) || zs->avail_out == 0) {
        rr->warnings |= zs->avail_out == 0 ? kWarnExtraData : kWarnUnfinishedData;
        break;
      }
    }
    zs->next_out = nullptr;
  }
  if (rr->index != nullptr && rr->in_idat) {
    bool failed = false;
    // Counts only bytes not yet handed to inflate, since refill has already added the others to
    // the CRC. Clearing in_idat afterwards keeps a second call from reading past this chunk again.
    const uint32_t rest = rr->chunk_left;
    rr->chunk_left = 0;
    if (crc_finish(rr, rest, &failed)) rr->warnings |= kWarnCrc;
    if (failed) return false;
    rr->in_idat = false;
    rr->idat_position = rr->offset;
  }
  return true;
}

// n must be the number of data bytes left in the chunk. True means a CRC mismatch; false covers
// both a match and a short read, which only *failed tells apart. With check_crc off the bytes are
// still consumed but no mismatch is reported.
bool crc_finish(ZPNGRowReader* rr, uint32_t n, bool* failed) {
  *failed = false;
  uint8_t block[kCrcBlockBytes];
  while (n > 0) {
    const uint32_t take = n < kCrcBlockBytes ? n : kCrcBlockBytes;
    if (!source_read(rr, block, take)) {
      *failed = true;
      return false;
    }
    if (rr->check_crc) rr->crc = static_cast<uint32_t>(crc32(rr->crc, block, take));
    n -= take;
  }
  uint8_t crc[4];
  if (!source_read(rr, crc, 4)) {
    *failed = true;
    return false;
  }
  return rr->check_crc && be32(crc) != rr->crc;
}

bool set_read_offset(ZPNGRowReader* rr, uint32_t chunk_offset, uint32_t bytes_left) {
  bool idat = false;
  if (!source_seek(rr, chunk_offset) || !next_chunk(rr, &idat) || !idat) return false;
  const uint32_t length = rr->chunk_left;
  if (bytes_left > length) return false;
  // chunk_offset is the chunk's length field, so its data starts 8 bytes later. With chunk_offset
  // 1000, length 500 and bytes_left 200, reading resumes at 1308, after 300 data bytes. The sum is
  // made in 64 bits so that it cannot wrap before the range test.
  const uint64_t resume = static_cast<uint64_t>(chunk_offset) + 8 + length - bytes_left;
  if (resume > UINT32_MAX || !source_seek(rr, static_cast<uint32_t>(resume))) return false;
  // The CRC of a chunk entered here covers only what is read from now on.
  rr->chunk_left = bytes_left;
  // Input still pending belongs to the old position. Dropping it makes the next inflate call go
  // through refill at the new one; the rest of the inflate state is not touched.
  if (rr->stream != nullptr) {
    rr->stream->next_in = nullptr;
    rr->stream->avail_in = 0;
  }
  return true;
}

}  // namespace zv::codecs
