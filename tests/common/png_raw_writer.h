// A PNG writer of our own for fixtures libpng's writer cannot make: the
// filter type of every scanline chosen by the test (so every type meets
// every row boundary), the image data split into IDAT chunks of any size
// (down to one byte, with empty chunks between), and the zlib stream and
// chunk list handed back for the test to damage before they are joined.
#ifndef ZORVI_TESTS_COMMON_PNG_RAW_WRITER_H_
#define ZORVI_TESTS_COMMON_PNG_RAW_WRITER_H_

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/common/png_fixtures.h"

namespace zv::test {

struct RawPngOptions {
  int filter_offset = 0;      // scanline k of a pass gets filter (k + offset) % 5
  int fixed_filter = -1;      // 0 .. 4: every scanline gets this filter instead
  size_t idat_chunk = 0;      // bytes of image data per IDAT chunk; 0: one chunk
  bool empty_chunks = false;  // an empty IDAT chunk after every IDAT chunk
  int level = 6;              // zlib level
};

struct PngChunk {
  std::string type;
  std::vector<uint8_t> data;
  bool bad_crc = false;  // store a CRC that does not match
};

// A PNG before its chunks are joined: change `chunks` or `zlib`, then join.
struct RawPng {
  std::vector<uint8_t> filtered;  // the filtered scanlines of every pass, in order
  std::vector<uint8_t> zlib;      // the compressed image data
  std::vector<PngChunk> chunks;   // IHDR ... IEND
};

namespace png_raw {

inline void put32(std::vector<uint8_t>* out, uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) out->push_back(static_cast<uint8_t>(v >> s));
}

inline int paeth(int a, int b, int c) {
  const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  if (pa <= pb && pa <= pc) return a;
  return pb <= pc ? b : c;
}

// Appends the filter byte and the filtered bytes of `raw` against `prior`.
inline void filter_scanline(int type, const std::vector<uint8_t>& raw,
                            const std::vector<uint8_t>& prior, size_t bpp,
                            std::vector<uint8_t>* out) {
  out->push_back(static_cast<uint8_t>(type));
  for (size_t i = 0; i < raw.size(); ++i) {
    const int a = i >= bpp ? raw[i - bpp] : 0, b = prior[i], c = i >= bpp ? prior[i - bpp] : 0;
    int pred = 0;
    switch (type) {
      case 1: pred = a; break;
      case 2: pred = b; break;
      case 3: pred = (a + b) / 2; break;
      case 4: pred = paeth(a, b, c); break;
      default: break;
    }
    out->push_back(static_cast<uint8_t>(raw[i] - pred));
  }
}

// Pixel x of a packed row copied to pixel i of another.
inline void copy_pixel_bits(const uint8_t* src, size_t x, uint8_t* dst, size_t i, size_t bits) {
  if (bits >= 8) {
    for (size_t b = 0; b < bits / 8; ++b) dst[i * bits / 8 + b] = src[x * bits / 8 + b];
    return;
  }
  const size_t sb = x * bits, db = i * bits;
  const uint32_t v = (src[sb / 8] >> (8 - bits - sb % 8)) & ((1u << bits) - 1);
  dst[db / 8] = static_cast<uint8_t>(dst[db / 8] | v << (8 - bits - db % 8));
}

}  // namespace png_raw

inline std::vector<uint8_t> png_chunk_bytes(const PngChunk& c) {
  std::vector<uint8_t> out;
  png_raw::put32(&out, static_cast<uint32_t>(c.data.size()));
  out.insert(out.end(), c.type.begin(), c.type.end());
  out.insert(out.end(), c.data.begin(), c.data.end());
  uLong crc = crc32(0, reinterpret_cast<const Bytef*>(c.type.data()), 4);
  if (!c.data.empty()) crc = crc32(crc, c.data.data(), static_cast<uInt>(c.data.size()));
  png_raw::put32(&out, static_cast<uint32_t>(c.bad_crc ? crc ^ 0x1u : crc));
  return out;
}

inline PngBytes join_png(const RawPng& raw) {
  PngBytes out = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  for (const PngChunk& c : raw.chunks) {
    const std::vector<uint8_t> bytes = png_chunk_bytes(c);
    out.insert(out.end(), bytes.begin(), bytes.end());
  }
  return out;
}

// The IDAT chunks of `zlib` as the options cut them.
inline std::vector<PngChunk> idat_chunks(const std::vector<uint8_t>& zlib, const RawPngOptions& o) {
  std::vector<PngChunk> out;
  const size_t step = o.idat_chunk == 0 ? zlib.size() : o.idat_chunk;
  for (size_t pos = 0; pos < zlib.size(); pos += step) {
    const size_t n = std::min(step, zlib.size() - pos);
    out.push_back({"IDAT", std::vector<uint8_t>(zlib.begin() + pos, zlib.begin() + pos + n)});
    if (o.empty_chunks) out.push_back({"IDAT", {}});
  }
  return out;
}

inline std::vector<uint8_t> deflate_bytes(const std::vector<uint8_t>& data, int level) {
  uLongf size = compressBound(static_cast<uLong>(data.size()));
  std::vector<uint8_t> out(size);
  if (compress2(out.data(), &size, data.data(), static_cast<uLong>(data.size()), level) != Z_OK) {
    return {};
  }
  out.resize(size);
  return out;
}

// The chunks of a fixture (samples and palette filled in first).
inline RawPng make_raw_png(PngFixture* f, const RawPngOptions& o = {}) {
  const std::vector<uint8_t> image = pack_png_rows(f);
  const size_t row_bytes = png_row_bytes(*f);
  const size_t bits = static_cast<size_t>(png_channels(f->color_type)) * f->bit_depth;
  const size_t bpp = bits >= 8 ? bits / 8 : 1;
  static const int kStart[7][4] = {{0, 8, 0, 8}, {4, 8, 0, 8}, {0, 4, 4, 8}, {2, 4, 0, 4},
                                   {0, 2, 2, 4}, {1, 2, 0, 2}, {0, 1, 1, 2}};
  RawPng raw;
  const int passes = f->interlaced ? 7 : 1;
  for (int p = 0; p < passes; ++p) {
    const int cs = f->interlaced ? kStart[p][0] : 0, cstep = f->interlaced ? kStart[p][1] : 1;
    const int rs = f->interlaced ? kStart[p][2] : 0, rstep = f->interlaced ? kStart[p][3] : 1;
    const size_t pw = f->width > cs ? static_cast<size_t>((f->width - cs + cstep - 1) / cstep) : 0;
    if (pw == 0) continue;
    const size_t pass_bytes = (pw * bits + 7) / 8;
    std::vector<uint8_t> prior(pass_bytes, 0);
    int k = 0;
    for (int y = rs; y < f->height; y += rstep, ++k) {
      std::vector<uint8_t> scan(pass_bytes, 0);
      const uint8_t* src = image.data() + row_bytes * y;
      for (size_t i = 0; i < pw; ++i) png_raw::copy_pixel_bits(src, cs + i * cstep, scan.data(), i, bits);
      const int type = o.fixed_filter >= 0 ? o.fixed_filter : (k + o.filter_offset) % 5;
      png_raw::filter_scanline(type, scan, prior, bpp, &raw.filtered);
      prior = scan;
    }
  }
  raw.zlib = deflate_bytes(raw.filtered, o.level);
  std::vector<uint8_t> ihdr;
  png_raw::put32(&ihdr, static_cast<uint32_t>(f->width));
  png_raw::put32(&ihdr, static_cast<uint32_t>(f->height));
  ihdr.push_back(static_cast<uint8_t>(f->bit_depth));
  ihdr.push_back(static_cast<uint8_t>(f->color_type));
  ihdr.push_back(0);
  ihdr.push_back(0);
  ihdr.push_back(f->interlaced ? 1 : 0);
  raw.chunks.push_back({"IHDR", ihdr});
  if (f->color_type == PNG_COLOR_TYPE_PALETTE) {
    std::vector<uint8_t> plte;
    for (const png_color& c : f->palette) {
      plte.push_back(c.red);
      plte.push_back(c.green);
      plte.push_back(c.blue);
    }
    raw.chunks.push_back({"PLTE", plte});
    if (!f->trns_alpha.empty()) raw.chunks.push_back({"tRNS", f->trns_alpha});
  } else if (f->trns_key) {
    std::vector<uint8_t> trns;
    const uint16_t samples[3] = {f->key.red, f->key.green, f->key.blue};
    if (f->color_type == PNG_COLOR_TYPE_GRAY) {
      trns = {static_cast<uint8_t>(f->key.gray >> 8), static_cast<uint8_t>(f->key.gray)};
    } else {
      for (uint16_t s : samples) {
        trns.push_back(static_cast<uint8_t>(s >> 8));
        trns.push_back(static_cast<uint8_t>(s));
      }
    }
    raw.chunks.push_back({"tRNS", trns});
  }
  for (PngChunk& c : idat_chunks(raw.zlib, o)) raw.chunks.push_back(std::move(c));
  raw.chunks.push_back({"IEND", {}});
  return raw;
}

inline PngBytes write_png_raw(PngFixture* f, const RawPngOptions& o = {}) {
  return join_png(make_raw_png(f, o));
}

}  // namespace zv::test

#endif  // ZORVI_TESTS_COMMON_PNG_RAW_WRITER_H_
