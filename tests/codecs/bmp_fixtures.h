// BMP files for tests and fuzz seeds: every header kind, depth and
// compression the decoder reads, written from stored rows or RLE8 data.
#ifndef ZORVI_TESTS_CODECS_BMP_FIXTURES_H_
#define ZORVI_TESTS_CODECS_BMP_FIXTURES_H_

#include <cstdint>
#include <cstring>
#include <vector>

#include "tests/oracle/jpeg_oracle.h"

namespace zv::test::bmp {

using zv::test::Bytes;

struct Rgb {
  uint8_t r = 0, g = 0, b = 0;
  bool operator==(const Rgb& o) const { return r == o.r && g == o.g && b == o.b; }
};

inline void put16(Bytes& b, uint32_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}
inline void put32(Bytes& b, uint32_t v) {
  put16(b, v & 0xFFFF);
  put16(b, v >> 16);
}
inline void set32(Bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// One BMP file. `rows` holds the stored rows' bytes, top picture row first,
// unpadded (the writer pads each to whole 32-bit words and stores bottom-up
// files from the last row); with compression 1, `rle` is the pixel data.
struct BmpFile {
  int32_t width = 0, height = 0;  // the picture; the header gets -height when top_down
  int depth = 24;
  uint32_t header_size = 40;  // 12, or 40 and more
  uint32_t compression = 0;
  bool top_down = false;
  std::vector<Rgb> palette;  // written as B, G, R (+ reserved in info headers)
  std::vector<uint32_t>
      masks;  // red, green, blue at byte 54 (after a 40-byte header they follow it)
  std::vector<Bytes> rows;
  Bytes rle;
};

inline int64_t line_bytes(int64_t width, int depth) { return ((width * depth + 7) / 8 + 3) & ~3; }

inline Bytes build(const BmpFile& f) {
  const bool core = f.header_size == 12;
  const size_t entry = core ? 3 : 4;
  const size_t mask_bytes = (f.header_size == 40 ? 4 * f.masks.size() : 0);
  const uint32_t offset =
      static_cast<uint32_t>(14 + f.header_size + mask_bytes + entry * f.palette.size());
  Bytes data;
  if (f.compression == 1) {
    data = f.rle;
  } else {
    const size_t l = static_cast<size_t>(line_bytes(f.width, f.depth));
    for (int k = 0; k < f.height; ++k) {
      const Bytes& r = f.rows[static_cast<size_t>(f.top_down ? k : f.height - 1 - k)];
      Bytes padded(l, 0);
      std::memcpy(padded.data(), r.data(), r.size() < l ? r.size() : l);
      data.insert(data.end(), padded.begin(), padded.end());
    }
  }
  Bytes out = {'B', 'M'};
  put32(out, offset + static_cast<uint32_t>(data.size()));
  put32(out, 0);
  put32(out, offset);
  put32(out, f.header_size);
  if (core) {
    put16(out, static_cast<uint32_t>(f.width));
    put16(out, static_cast<uint32_t>(f.height));
    put16(out, 1);
    put16(out, static_cast<uint32_t>(f.depth));
  } else {
    put32(out, static_cast<uint32_t>(f.width));
    put32(out, static_cast<uint32_t>(f.top_down ? -f.height : f.height));
    put16(out, 1);
    put16(out, static_cast<uint32_t>(f.depth));
    put32(out, f.compression);
    put32(out, static_cast<uint32_t>(data.size()));
    put32(out, 2835);
    put32(out, 2835);
    put32(out, static_cast<uint32_t>(f.palette.size()));
    put32(out, 0);
    // The rest of a longer header: the masks first, then zeros.
    size_t written = 40;
    for (uint32_t m : f.masks) {
      put32(out, m);
      written += 4;
    }
    while (written < f.header_size) {
      out.push_back(0);
      ++written;
    }
  }
  for (const Rgb& c : f.palette) {
    out.push_back(c.b);
    out.push_back(c.g);
    out.push_back(c.r);
    if (!core) out.push_back(0);
  }
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

// Deterministic colours and indices.
inline uint8_t mix(uint32_t v) {
  v = v * 2654435761u;
  return static_cast<uint8_t>(v >> 24);
}

inline std::vector<Rgb> test_palette(int n, uint32_t seed = 3) {
  std::vector<Rgb> p(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i)
    p[i] = {mix(seed + 3 * i), mix(seed + 3 * i + 1), mix(seed + 3 * i + 2)};
  return p;
}

// Rows of palette indices of the given depth, and the picture they show.
inline BmpFile indexed_bmp(int w, int h, int depth, int entries, uint32_t seed = 1) {
  BmpFile f;
  f.width = w;
  f.height = h;
  f.depth = depth;
  f.palette = test_palette(entries, seed);
  for (int y = 0; y < h; ++y) {
    Bytes r(static_cast<size_t>((w * depth + 7) / 8), 0);
    for (int x = 0; x < w; ++x) {
      const uint8_t idx = static_cast<uint8_t>(mix(seed * 977 + y * 131 + x) % entries);
      const int bit = x * depth;
      r[bit / 8] = static_cast<uint8_t>(r[bit / 8] | (idx << (8 - depth - bit % 8)));
    }
    f.rows.push_back(r);
  }
  return f;
}

// 24- or 32-bit rows (32-bit alpha bytes vary, the decoder ignores them).
inline BmpFile direct_bmp(int w, int h, int depth, uint32_t seed = 1) {
  BmpFile f;
  f.width = w;
  f.height = h;
  f.depth = depth;
  const int n = depth / 8;
  for (int y = 0; y < h; ++y) {
    Bytes r(static_cast<size_t>(w) * n);
    for (size_t i = 0; i < r.size(); ++i)
      r[i] = mix(seed * 7919 + y * 1009 + static_cast<uint32_t>(i));
    f.rows.push_back(r);
  }
  return f;
}

// 16-bit rows of random words under the masks.
inline BmpFile word_bmp(int w, int h, std::vector<uint32_t> masks, uint32_t seed = 1) {
  BmpFile f;
  f.width = w;
  f.height = h;
  f.depth = 16;
  f.compression = masks.empty() ? 0 : 3;
  f.masks = masks;
  for (int y = 0; y < h; ++y) {
    Bytes r;
    for (int x = 0; x < w; ++x)
      put16(r, (mix(seed + y * 31 + x) << 8) | mix(seed * 5 + y + x * 17));
    f.rows.push_back(r);
  }
  return f;
}

}  // namespace zv::test::bmp

#endif  // ZORVI_TESTS_CODECS_BMP_FIXTURES_H_
