// Scanline work of the region path's row reader: undoing the five PNG
// filters, and converting the pixels of every PNG layout to 8-bit RGBA (or
// BGRA) as the libpng path's transformations do: 16-bit samples keep their
// high byte, 1/2/4-bit gray scales by 255/85/17, palette indexes take the
// palette colour (black past its end) and the tRNS alpha (255 past its end),
// and a gray or RGB tRNS key gives alpha 0 where the full-precision samples
// equal it.
#include <cstring>

#include "codecs/png_row_reader.h"

namespace zv::codecs {
namespace {

// Turns one inflated scanline into finished 4-byte pixels in two steps. unfilter_scanline reads
// the filter byte in front of the row and rebuilds the data in place from bytes to the left and
// from the row above, so rows must arrive in order and the row above must already be unfiltered.
// convert_scanline then picks a converter by colour type, which reads pass pixels from that data
// and stores them through a Writer that maps them to image columns and channel order. Nothing is
// kept between calls; the reader is only read for its header values, palette and key.
enum : uint8_t { kFilterNone = 0, kFilterSub, kFilterUp, kFilterAverage, kFilterPaeth };

// Average with the left byte carried in a register per channel, so that
// each result feeds the next pixel without a trip through memory.
template <size_t kBpp>
void average_pixels(uint8_t* row, const uint8_t* prev, size_t n) {
  // Seeded from the first pixel, which the caller must already have unfiltered. Int lanes hold the
  // full sum: left 200 and above 100 give 300, halved to 150, where an 8-bit sum would wrap to 44.
  int a[kBpp];
  for (size_t k = 0; k < kBpp; ++k) a[k] = row[k];
  size_t i = kBpp;
  for (; i + kBpp <= n; i += kBpp) {
    for (size_t k = 0; k < kBpp; ++k) {
      a[k] = static_cast<uint8_t>(row[i + k] + ((a[k] + prev[i + k]) >> 1));
      row[i + k] = static_cast<uint8_t>(a[k]);
    }
  }
  // Bytes left when n ends inside a pixel; their left neighbours in row are final by now.
  for (; i < n; ++i) row[i] = static_cast<uint8_t>(row[i] + ((row[i - kBpp] + prev[i]) >> 1));
}

// Sub and Average, which look left (Average up as well).
void unfilter_sub_average(uint8_t filter, uint8_t* row, const uint8_t* prev, size_t n, size_t bpp) {
  if (filter == kFilterSub) {
    // Must run left to right, since the byte added has to be unfiltered already. The first bpp
    // bytes have no left neighbour and stay as stored.
    for (size_t i = bpp; i < n; ++i) row[i] = static_cast<uint8_t>(row[i] + row[i - bpp]);
    return;
  }
  // In the first pixel the left byte counts as 0, so the average is half the byte above. The bound
  // keeps a row shorter than one pixel inside n.
  const size_t head = bpp < n ? bpp : n;
  for (size_t i = 0; i < head; ++i) row[i] = static_cast<uint8_t>(row[i] + (prev[i] >> 1));
  if (n <= bpp) return;
  if (bpp == 3) return average_pixels<3>(row, prev, n);
  if (bpp == 4) return average_pixels<4>(row, prev, n);
  for (size_t i = bpp; i < n; ++i) row[i] = static_cast<uint8_t>(row[i] + ((row[i - bpp] + prev[i]) >> 1));
}

inline uint32_t be16(const uint8_t* p) { return static_cast<uint32_t>(p[0]) << 8 | p[1]; }

// Sub-byte sample i of a packed row, most significant bits first.
inline uint32_t packed_sample(const uint8_t* data, uint32_t i, int depth) {
  const uint32_t bit = i * static_cast<uint32_t>(depth);
  // Sample 5 at depth 2 starts at bit 10: byte 1, shift 8 - 2 - 2 = 4, so bits 5 and 4. Depths 1,
  // 2 and 4 divide 8, so no sample straddles two bytes.
  const uint32_t shift = 8 - static_cast<uint32_t>(depth) - bit % 8;
  return (data[bit / 8] >> shift) & ((1u << depth) - 1);
}

struct Writer {
  uint8_t* dst;
  uint32_t column_start;
  uint32_t column_step;
  int red;   // byte offset of red: 0, or 2 for BGRA
  int blue;
  inline uint8_t* at(uint32_t i) const {
    // With start 4 and step 8, pass pixel 2 lands in column 20, byte 80. Widening to size_t comes
    // before the multiplications.
    return dst + 4 * (static_cast<size_t>(column_start) + static_cast<size_t>(i) * column_step);
  }
  inline void put(uint32_t i, uint8_t r, uint8_t g, uint8_t b, uint8_t a) const {
    uint8_t* p = at(i);
    p[red] = r;
    p[1] = g;
    p[blue] = b;
    p[3] = a;
  }
};

void convert_gray(const ZPNGRowReader* rr, const uint8_t* data, uint32_t first, uint32_t end,
                  const Writer& w) {
  const int depth = rr->bit_depth;
  if (depth == 16) {
    for (uint32_t i = first; i < end; ++i) {
      const uint32_t v = be16(data + 2 * static_cast<size_t>(i));
      const uint8_t g = static_cast<uint8_t>(v >> 8);
      // The key is compared before the low byte is dropped: with key 0x1234, a sample of 0x1235
      // gets the same gray 0x12 but stays opaque.
      w.put(i, g, g, g, rr->has_key && v == rr->key[0] ? 0 : 255);
    }
    return;
  }
  const uint32_t mask = (1u << depth) - 1;
  // Only the key's low depth bits take part, matching the range of the unscaled samples.
  const uint32_t key = rr->key[0] & mask;
  // Depth 2 has mask 3 and scale 85, so sample 2 becomes 170; at depth 8 the scale is 1.
  const uint32_t scale = 255 / mask;
  for (uint32_t i = first; i < end; ++i) {
    const uint32_t v = depth == 8 ? data[i] : packed_sample(data, i, depth);
    const uint8_t g = static_cast<uint8_t>(v * scale);
    w.put(i, g, g, g, rr->has_key && v == key ? 0 : 255);
  }
}

void convert_gray_alpha(const ZPNGRowReader* rr, const uint8_t* data, uint32_t first, uint32_t end,
                        const Writer& w) {
  // half is the offset of alpha within a pixel. 16-bit samples are big-endian, so s[0] and s[half]
  // are the high bytes.
  const size_t step = rr->bit_depth == 16 ? 4 : 2, half = step / 2;
  for (uint32_t i = first; i < end; ++i) {
    const uint8_t* s = data + step * i;
    w.put(i, s[0], s[0], s[0], s[half]);
  }
}

void convert_rgb(const ZPNGRowReader* rr, const uint8_t* data, uint32_t first, uint32_t end,
                 const Writer& w) {
  if (rr->bit_depth == 16) {
    for (uint32_t i = first; i < end; ++i) {
      const uint8_t* s = data + 6 * static_cast<size_t>(i);
      const bool keyed = rr->has_key && be16(s) == rr->key[0] && be16(s + 2) == rr->key[1] &&
                         be16(s + 4) == rr->key[2];
      w.put(i, s[0], s[2], s[4], keyed ? 0 : 255);
    }
    return;
  }
  if (rr->has_key) {
    const uint8_t kr = static_cast<uint8_t>(rr->key[0]), kg = static_cast<uint8_t>(rr->key[1]),
                  kb = static_cast<uint8_t>(rr->key[2]);
    for (uint32_t i = first; i < end; ++i) {
      const uint8_t* s = data + 3 * static_cast<size_t>(i);
      w.put(i, s[0], s[1], s[2], s[0] == kr && s[1] == kg && s[2] == kb ? 0 : 255);
    }
    return;
  }
  // Contiguous columns in RGBA order need no per-pixel address or channel lookup.
  if (w.column_step == 1 && w.red == 0) {
    const uint8_t* s = data + 3 * static_cast<size_t>(first);
    uint8_t* d = w.at(first);
    for (uint32_t i = first; i < end; ++i, s += 3, d += 4) {
      d[0] = s[0];
      d[1] = s[1];
      d[2] = s[2];
      d[3] = 255;
    }
    return;
  }
  for (uint32_t i = first; i < end; ++i) {
    const uint8_t* s = data + 3 * static_cast<size_t>(i);
    w.put(i, s[0], s[1], s[2], 255);
  }
}

void convert_rgba(const ZPNGRowReader* rr, const uint8_t* data, uint32_t first, uint32_t end,
                  const Writer& w) {
  if (rr->bit_depth == 16) {
    for (uint32_t i = first; i < end; ++i) {
      const uint8_t* s = data + 8 * static_cast<size_t>(i);
      w.put(i, s[0], s[2], s[4], s[6]);
    }
    return;
  }
  // The stored bytes already are the output here, so the range is copied whole; first must not
  // exceed end, or the unsigned length would wrap.
  if (w.column_step == 1 && w.red == 0) {
    std::memcpy(w.at(first), data + 4 * static_cast<size_t>(first), 4 * static_cast<size_t>(end - first));
    return;
  }
  for (uint32_t i = first; i < end; ++i) {
    const uint8_t* s = data + 4 * static_cast<size_t>(i);
    w.put(i, s[0], s[1], s[2], s[3]);
  }
}

void convert_palette(const ZPNGRowReader* rr, const uint8_t* data, uint32_t first, uint32_t end,
                     const Writer& w) {
  for (uint32_t i = first; i < end; ++i) {
    const uint32_t index = rr->bit_depth == 8 ? data[i] : packed_sample(data, i, rr->bit_depth);
    // An index is at most 255 and the table has 256 entries, so no range check is needed.
    const uint8_t* c = rr->palette[index];
    w.put(i, c[0], c[1], c[2], c[3]);
  }
}

}  // namespace

bool unfilter_scanline(uint8_t* row, const uint8_t* previous, size_t bytes, uint32_t filter_bytes,
                       PaethRowFn paeth) {
  const uint8_t filter = row[0];
  uint8_t* data = row + 1;
  // Both rows carry a filter byte in front, skipped here to line up their data bytes.
  const uint8_t* prev = previous + 1;
  switch (filter) {
    case kFilterNone:
      return true;
    case kFilterUp:
      for (size_t i = 0; i < bytes; ++i) data[i] = static_cast<uint8_t>(data[i] + prev[i]);
      return true;
    case kFilterSub:
    case kFilterAverage:
      unfilter_sub_average(filter, data, prev, bytes, filter_bytes);
      return true;
    case kFilterPaeth:
      paeth(data, prev, bytes, filter_bytes);
      return true;
    default:
      return false;  // unknown filter type
  }
}

void convert_scanline(const ZPNGRowReader* rr, const uint8_t* data, int pass, uint32_t first,
                      uint32_t end, uint8_t* dst) {
  // The pass number is ignored for a non-interlaced image. first and end count pixels of the pass,
  // not image columns, and columns of other passes in dst stay untouched.
  const PassGeometry g = rr->interlaced ? kAdam7[pass] : PassGeometry{0, 1, 0, 1};
  const Writer w{dst, g.column_start, g.column_step, rr->bgr ? 2 : 0, rr->bgr ? 0 : 2};
  switch (rr->color_type) {
    case PNG_COLOR_TYPE_GRAY: convert_gray(rr, data, first, end, w); break;
    case PNG_COLOR_TYPE_GRAY_ALPHA: convert_gray_alpha(rr, data, first, end, w); break;
    case PNG_COLOR_TYPE_RGB: convert_rgb(rr, data, first, end, w); break;
    case PNG_COLOR_TYPE_RGB_ALPHA: convert_rgba(rr, data, first, end, w); break;
    case PNG_COLOR_TYPE_PALETTE: convert_palette(rr, data, first, end, w); break;
    default: break;
  }
}

}  // namespace zv::codecs
