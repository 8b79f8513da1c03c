// BMP decoder entry: file and info headers, palette and 16-bit masks, the
// fitted size, the placement of the picture in the caller's buffer and the
// decode context.
#include <cstring>

#include "codecs/bmp_decoder.h"
#include "codecs/bmp_sampling.h"
#include "frame/image_probe.h"
#include "frame/io_source.h"
#include "frame/os_wrappers.h"
#include "platform/android_log.h"

namespace zv::codecs {
namespace {

constexpr const char* kTag = "ZJPEG";

constexpr int32_t kHeaderBytes = 54;  // file header and a 40-byte info header
constexpr int32_t kFileHeaderBytes = 14;
constexpr int32_t kOffBitsAt = 10;
constexpr int32_t kHeaderSizeAt = 14;
constexpr int32_t kWidthAt = 18;
constexpr int32_t kCoreHeightAt = 20;
constexpr int32_t kCoreDepthAt = 24;
constexpr int32_t kInfoHeightAt = 22;
constexpr int32_t kInfoDepthAt = 28;
constexpr int32_t kCompressionAt = 30;
constexpr int32_t kMasksAt = 54;
constexpr int32_t kMasksBytes = 12;
constexpr uint32_t kCoreHeader = 12;
constexpr uint32_t kInfoHeader = 40;
// Core headers store palette entries as blue, green, red; info headers add
// a reserved byte.
constexpr int32_t kCoreEntryBytes = 3;
constexpr int32_t kInfoEntryBytes = 4;

constexpr uint32_t kCompressionRle8 = 1;
constexpr uint32_t kCompressionRle4 = 2;
constexpr uint32_t kCompressionJpeg = 4;
constexpr uint32_t kCompressionPng = 5;

// Masks of a 16-bit pixel and the left shifts that raise each channel to the top of its 5-6-5
// field. For 4-4-4, red 0xF00 << 4 is 0xF000 and green 0xF0 << 3 is 0x780, so Depth16::pack
// unpacks every set alike.
struct MaskSet {
  uint32_t red, green, blue;
  uint32_t red_shift, green_shift, blue_shift;
};
constexpr MaskSet kMasks444 = {0xF00, 0xF0, 0xF, 4, 3, 1};
constexpr MaskSet kMasks555 = {0x7C00, 0x3E0, 0x1F, 1, 1, 0};
constexpr MaskSet kMasks565 = {0xF800, 0x7E0, 0x1F, 0, 0, 0};
constexpr MaskSet kMaskSets[] = {kMasks444, kMasks555, kMasks565};

uint32_t le16(const uint8_t* p) { return p[0] | (p[1] << 8); }
uint32_t le32(const uint8_t* p) {
  // The top byte is widened before its shift, as 0x80 << 24 would overflow a signed int.
  return static_cast<uint32_t>(p[0]) | (p[1] << 8) | (p[2] << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}

bool is_memory(const IoSource* io) { return io_is_memory_kind(io->kind); }
bool is_file(const IoSource* io) {
  return io->kind == ZORVIKIVO_IO_PATH || io->kind == ZORVIKIVO_IO_FILE;
}

// n bytes at input offset `at`: copied from memory (which must hold them)
// or sought and read.
bool read_at(IoSource* io, int64_t at, uint8_t* dst, int64_t n) {
  if (is_memory(io)) {
    if (io->source == nullptr || at < 0 || at + n > io->size) return false;
    std::memcpy(dst, static_cast<const uint8_t*>(io->source) + at, static_cast<size_t>(n));
    return true;
  }
  // The seek takes 32 bits, hence the range test before the cast. Landing anywhere but `at` is a
  // failure, and so is a short read below.
  if (at > INT32_MAX || ZORVIKIVO_Seek_IO(io, static_cast<int32_t>(at), kIoSeekSet) != at) {
    return false;
  }
  return bmp_read_fully(io, dst, n) == n;
}

// Also unwinds a half-built context from initialize, whose zeroed block leaves pointers not yet
// set null. The source and the output are borrowed and are not freed.
void release(BMPDecInfo* c) {
  if (c == nullptr) return;
  ZORVIKIVO_OsFree(c->read_buffer);
  c->read_buffer = nullptr;
  ZORVIKIVO_OsFree(c->palette);
  c->palette = nullptr;
  ZORVIKIVO_OsFree(c->accumulator);
  c->accumulator = nullptr;
  ZORVIKIVO_OsFree(c);
}

void* alloc_zeroed(int64_t bytes) {
  if (bytes <= 0 || static_cast<uint64_t>(bytes) > PTRDIFF_MAX) return nullptr;
  void* p = ZORVIKIVO_OsMalloc(static_cast<size_t>(bytes));
  if (p != nullptr) std::memset(p, 0, static_cast<size_t>(bytes));
  return p;
}

struct Fitted {
  int64_t width, height;
  bool copy_through;
};

// Fitted size of a W x H picture for the target tw x th.
Fitted fit_size(int64_t w, int64_t h, int64_t tw, int64_t th, uint32_t fit) {
  if (fit == kBmpFitStretch) return {tw, th, false};
  if (w <= tw && h <= th) return {w, h, true};
  const int64_t hfit = h * tw / w;
  if (hfit == th && w >= tw && h >= th) return {tw, th, false};
  if (hfit != th) {
    // Integer division can miss an exact fit by one, so the width is tried as well: 300x200 into
    // 100x67 gives hfit 66, but wfit is 67 * 300 / 200 = 100, and the whole target is used.
    const int64_t wfit = th * w / h;
    if (h >= th && w >= tw && wfit == tw) return {tw, th, false};
  }
  Fitted f{w, h, false};
  if (w > tw) f = {tw, hfit, false};
  // The width is limited first; a height still too large then sets both sides from the original
  // ratio. 1000x3000 into 500x600 goes through 500x1500 to 200x600.
  if (f.height > th) f = {th * w / h, th, false};
  return f;
}

// Fitted size, steps and output start; false when the picture or the
// caller's buffer is refused.
bool set_geometry(BMPDecInfo* c, uint32_t options, int32_t width, int32_t height, uint8_t* out) {
  const int32_t quarter_turns = static_cast<int32_t>((options & kDecOptRotationMask) >> 2);
  const bool turned = (quarter_turns & 1) != 0;
  // Fitting works in the picture's own orientation, so an odd quarter turn swaps the target sides
  // here, and the fitted sides are swapped back for the buffer below.
  const int64_t tw = turned ? height : width, th = turned ? width : height;
  const uint32_t fit = options & kDecOptFitMask;
  const Fitted f = fit_size(c->image_width, c->image_height, tw, th, fit);
  // Extreme ratios can round a side down to 0: 1000x1 into 100x100 gives a height of 1 * 100 /
  // 1000 = 0.
  if (f.width < 1 || f.height < 1 || f.width > INT32_MAX || f.height > INT32_MAX) return false;
  const int64_t fw = f.width, fh = f.height;
  int64_t bw = width, bh = height;
  // The buffer is taken to be exactly the turned picture, so both margins become zero and the
  // caller's width and height only steer the fit.
  if (fit == kBmpFitExactBuffer) {
    bw = turned ? fh : fw;
    bh = turned ? fw : fh;
  }
  // The picture always fits its buffer; the buffer must be addressable.
  const int64_t pw = turned ? fh : fw, ph = turned ? fw : fh;
  // Dividing the limit, not multiplying the pixel count, keeps the test itself from overflowing.
  // Negative buffer sides fail the first comparisons, since pw and ph are at least 1.
  if (bw < pw || bh < ph || bw * bh > PTRDIFF_MAX / c->pixel_bytes) return false;
  // Centres the picture; an odd leftover pixel goes below or to the right, so 75 rows in 100 leave
  // 12 above and 13 below.
  const int64_t top = (bh - ph) / 2, left = (bw - pw) / 2;
  int64_t start = 0;
  // The start and both steps count pixels: picture pixel (x, y) lands at start + y * row_step + x
  // * pixel_step.
  switch (quarter_turns) {
    case 0:
      start = top * bw + left;
      c->row_step = bw;
      c->pixel_step = 1;
      break;
    case 1:  // top picture row into the rightmost column, top to bottom
      // A 4x2 picture in a 2x4 buffer starts at 1 with steps -1 and 2, so its last pixel (3, 1)
      // lands at 1 - 1 + 6 = 6, the bottom left corner.
      start = top * bw + left + fh - 1;
      c->row_step = -1;
      c->pixel_step = bw;
      break;
    case 2:
      start = (top + fh - 1) * bw + left + fw - 1;
      c->row_step = -bw;
      c->pixel_step = -1;
      break;
    default:  // top picture row into the leftmost column, bottom to top
      start = (top + fw - 1) * bw + left;
      c->row_step = 1;
      c->pixel_step = -bw;
      break;
  }
  c->fitted_width = static_cast<int32_t>(fw);
  c->fitted_height = static_cast<int32_t>(fh);
  c->copy_through = f.copy_through ? 1 : 0;
  c->output = out;
  c->output_pixels = bw * bh;
  c->start_index = start;
  // The same place in two forms: the RLE8 decoder works from start_index in pixels, the row
  // decoders from this byte address.
  c->output_start = out + start * c->pixel_bytes;
  return true;
}

bool read_palette(BMPDecInfo* c, IoSource* io, uint32_t header_size) {
  const int64_t entry_bytes = header_size == kCoreHeader ? kCoreEntryBytes : kInfoEntryBytes;
  const int64_t table_at = kFileHeaderBytes + static_cast<int64_t>(header_size);
  // The count comes from the gap between the headers and the pixel data, not from a header field:
  // with a 40-byte header and data at 1078 it is (1078 - 54) / 4 = 256.
  int64_t count = (c->data_offset - table_at) / entry_bytes;
  if (c->data_offset < table_at) count = 0;
  if (count > kBmpPaletteEntries) count = kBmpPaletteEntries;
  if (count < 1) return false;
  // Zeroed at full size whatever the count, so entries past the stored ones read as black.
  c->palette = static_cast<uint8_t*>(alloc_zeroed(kBmpPaletteBytes));
  if (c->palette == nullptr) return false;
  uint8_t table[kBmpPaletteEntries * kInfoEntryBytes];
  if (!read_at(io, table_at, table, count * entry_bytes)) return false;
  for (int64_t i = 0; i < count; ++i) {
    // Spreads 3-byte core entries to the 4-byte stride that pack_entry relies on; the fourth byte
    // stays zero for both header kinds.
    std::memcpy(c->palette + 4 * i, table + entry_bytes * i, kCoreEntryBytes);
  }
  c->palette_count = static_cast<uint16_t>(count);
  return true;
}

bool read_masks(BMPDecInfo* c, IoSource* io, uint32_t compression) {
  MaskSet set = kMasks555;
  if (compression != 0) {
    uint8_t m[kMasksBytes];
    // Any compression value other than 0 needs masks here that equal one of the three sets
    // exactly; without them the layout is 5-5-5.
    if (!read_at(io, kMasksAt, m, kMasksBytes)) return false;
    const uint32_t red = le32(m), green = le32(m + 4), blue = le32(m + 8);
    bool found = false;
    for (const MaskSet& s : kMaskSets) {
      if (red == s.red && green == s.green && blue == s.blue) {
        set = s;
        found = true;
      }
    }
    if (!found) return false;
  }
  c->red_mask = set.red;
  c->green_mask = set.green;
  c->blue_mask = set.blue;
  c->red_shift = set.red_shift;
  c->green_shift = set.green_shift;
  c->blue_shift = set.blue_shift;
  return true;
}

bool supported_depth(uint32_t depth) {
  return depth == 1 || depth == 4 || depth == 8 || depth == 16 || depth == 24 || depth == 32;
}

// Read buffer of a file source: whole rows of its chunk size (at least
// one), or the whole input for RLE8. The size becomes the source's chunk.
bool alloc_read_buffer(BMPDecInfo* c, IoSource* io) {
  int64_t bytes;
  if (c->rle8) {
    bytes = io->size;
  } else {
    // Whole rows only, so that no row spans two refills: a chunk of 4096 becomes 3000 for
    // 1500-byte rows and 5000 for 5000-byte rows.
    bytes = io->chunk_size / c->line_bytes * c->line_bytes;
    if (bytes < c->line_bytes) bytes = c->line_bytes;
  }
  if (bytes > INT32_MAX) return false;
  c->read_buffer = static_cast<uint8_t*>(alloc_zeroed(bytes));
  if (c->read_buffer == nullptr) return false;
  c->read_buffer_bytes = bytes;
  io->chunk_size = static_cast<int32_t>(bytes);
  return true;
}

BMPDecInfo* initialize(DecInfo* dec, int32_t width, int32_t height, uint8_t* out) {
  IoSource* io = dec->source;
  uint8_t h[kHeaderBytes];
  if (!read_at(io, 0, h, kHeaderBytes)) return nullptr;
  if (h[0] != 'B' || h[1] != 'M') return nullptr;
  // Offsets of 2 GiB and more turn negative in the cast and are refused along with those past the
  // end; an offset equal to the size passes.
  const int32_t data_offset = static_cast<int32_t>(le32(h + kOffBitsAt));
  if (data_offset < 0 || data_offset > io->size) {
    ZV_LOGI(kTag, "KIVOI_BMP_Initialize : invalid bfOffBits size");
    return nullptr;
  }
  const uint32_t header_size = le32(h + kHeaderSizeAt);
  int32_t w, hh;
  uint32_t depth, compression = 0;
  if (header_size == kCoreHeader) {
    w = static_cast<int32_t>(le16(h + kWidthAt));
    hh = static_cast<int32_t>(le16(h + kCoreHeightAt));
    depth = le16(h + kCoreDepthAt);
  } else if (header_size >= kInfoHeader) {
    w = static_cast<int32_t>(le32(h + kWidthAt));
    hh = static_cast<int32_t>(le32(h + kInfoHeightAt));
    depth = le16(h + kInfoDepthAt);
    compression = le32(h + kCompressionAt);
  } else {
    return nullptr;
  }
  if (w == 0 || hh == 0) {
    ZV_LOGI(kTag, "KIVOI_BMP_Initialize : imgWidth %d, imgHeight %d\n", w, hh);
    return nullptr;
  }
  // Widened before negating, because -INT32_MIN does not fit 32 bits. The sign of the height lives
  // on in top_down; that of the width is dropped.
  const int64_t iw = w < 0 ? -static_cast<int64_t>(w) : w;
  const int64_t ih = hh < 0 ? -static_cast<int64_t>(hh) : hh;
  // Rows are padded to 4 bytes: 5 pixels of 24 bits take 15 bytes and are stored as 16. As iw is
  // at least 1, the result is zero only for depth 0.
  const int64_t line_bytes = ((iw * depth + 7) / 8 + 3) & ~int64_t{3};
  if (line_bytes == 0) {
    ZV_LOGI(kTag, "KIVOI_BMP_Initialize : lineBytes is zero");
    return nullptr;
  }
  // The probe's limits; beyond them sizes and offsets stop fitting 32 bits.
  if (iw > kProbeMaxSide || ih > kProbeMaxSide || iw * ih > kProbeMaxPixels) return nullptr;
  if (compression == kCompressionRle4 || compression == kCompressionJpeg ||
      compression == kCompressionPng || !supported_depth(depth)) {
    return nullptr;
  }
  const int32_t pixel_bytes = bmp_pixel_bytes(dec->output_format);
  if (pixel_bytes == 0) return nullptr;

  auto* c = static_cast<BMPDecInfo*>(alloc_zeroed(sizeof(BMPDecInfo)));
  if (c == nullptr) return nullptr;
  c->image_width = static_cast<int32_t>(iw);
  c->image_height = static_cast<int32_t>(ih);
  c->top_down = hh < 0 ? 1 : 0;
  c->bit_depth = static_cast<uint16_t>(depth);
  c->data_offset = data_offset;
  c->rle8 = compression == kCompressionRle8 ? 1 : 0;
  c->line_bytes = line_bytes;
  c->pixel_bytes = pixel_bytes;
  c->output_format = dec->output_format;
  c->source = io;
  bool ok = true;
  if (depth <= 8) {
    ok = read_palette(c, io, header_size);
  } else if (depth == 16) {
    ok = read_masks(c, io, compression);
  }
  ok = ok && set_geometry(c, dec->options, width, height, out);
  // Path and file sources get their buffer here; for a stream, the row reader or the RLE8 decoder
  // allocates its own, and memory is read in place.
  if (ok && is_file(io)) ok = alloc_read_buffer(c, io);
  if (ok && !c->copy_through) {
    const int64_t words = kQuarterWordsPerColumn * c->fitted_width;
    c->accumulator = static_cast<uint32_t*>(alloc_zeroed(words * int64_t{sizeof(uint32_t)}));
    ok = c->accumulator != nullptr;
  }
  if (!ok) {
    release(c);
    return nullptr;
  }
  // dec is written only after every step has succeeded. These sizes are taken before rotation, so
  // after an odd quarter turn the picture in the buffer has them swapped.
  dec->output_width = c->fitted_width;
  dec->output_height = c->fitted_height;
  dec->step.decoder = c;
  return c;
}

bool accepted_kind(const IoSource* io) {
  return io->kind == ZORVIKIVO_IO_PATH || io->kind == ZORVIKIVO_IO_MEMORY ||
         io->kind == ZORVIKIVO_IO_FILE || io->kind == ZORVIKIVO_IO_STREAM;
}

int32_t decode_rows(BMPDecInfo* c) {
  // Tested before the depth, because an RLE8 stream has no fixed-length rows for the depth
  // decoders to read.
  if (c->rle8) return KIVOI_BMP_DecodeRLE8(c);
  switch (c->bit_depth) {
    case 1:
      return KIVOI_BMP_Decode1bitBMP(c, c->output_start, c->fitted_height);
    case 4:
      return KIVOI_BMP_Decode4bitBMP(c, c->output_start, c->fitted_height);
    case 8:
      return KIVOI_BMP_Decode8bitBMP(c, c->output_start, c->fitted_height);
    case 16:
      return KIVOI_BMP_Decode16bitBMP(c, c->output_start, c->fitted_height);
    case 24:
      return KIVOI_BMP_Decode24bitBMP(c, c->output_start, c->fitted_height);
    case 32:
      return KIVOI_BMP_Decode32bitBMP(c, c->output_start, c->fitted_height);
    default:
      return kBmpRowsNoMemory;
  }
}

}  // namespace

int32_t bmp_int_pow(int32_t base, int32_t exponent) {
  uint32_t result = 1, b = static_cast<uint32_t>(base);
  for (uint32_t e = exponent > 0 ? static_cast<uint32_t>(exponent) : 0; e != 0; e >>= 1) {
    // Squares b once per bit of the exponent: 3 to the 5 (binary 101) multiplies in 3 and then 81,
    // giving 243. Unsigned arithmetic makes overflow wrap, and an exponent of 0 or below gives 1.
    if (e & 1) result *= b;
    b *= b;
  }
  return static_cast<int32_t>(result);
}

}  // namespace zv::codecs

using namespace zv::codecs;

// The caller owns the returned context and frees it with KIVOI_BMP_DeleteDecInfo. No buffer length
// is passed, so `out` must hold width * height pixels, or the turned fitted picture under
// kBmpFitExactBuffer.
BMPDecInfo* KIVOI_BMP_Initialize(DecInfo* dec, int32_t width, int32_t height, uint8_t* out) {
  if (dec == nullptr || dec->source == nullptr || out == nullptr) return nullptr;
  return initialize(dec, width, height, out);
}

extern "C" {

ZV_API int32_t ZORVIKIVOI_DecodeBMP(DecInfo* dec, uint8_t* out, int32_t width, int32_t height) {
  if (dec == nullptr || dec->source == nullptr || out == nullptr) return 0;
  IoSource* io = dec->source;
  if (!accepted_kind(io)) return 0;
  if (ZORVIKIVO_Seek_IO(io, 0, kIoSeekSet) < 0) return 0;
  if (io->kind == ZORVIKIVO_IO_MEMORY && (io->source == nullptr || io->size < kHeaderBytes)) {
    return 0;
  }
  BMPDecInfo* c = KIVOI_BMP_Initialize(dec, width, height, out);
  if (c == nullptr) return 0;
  const int32_t result = decode_rows(c);
  KIVOI_BMP_DeleteDecInfo(c);
  // initialize stored the context here, so the pointer must be cleared once the context is freed.
  dec->step.decoder = nullptr;
  return result == kBmpRowsDone ? 1 : 0;
}

ZV_API int32_t ZORVIKIVOI_AbortBMPIter(DecInfo* dec) {
  if (dec == nullptr) return 0;
  dec->step.decoder = nullptr;
  return 1;
}

ZV_API void KIVOI_BMP_DeleteDecInfo(BMPDecInfo* context) { release(context); }

ZV_API int32_t kivo_pow(int32_t base, int32_t exponent) { return bmp_int_pow(base, exponent); }

}  // extern "C"
