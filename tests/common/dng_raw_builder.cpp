/*
 * Turns in-memory samples into the strips or tiles of a raw image and wraps them in a small DNG.
 * build_raw_dng writes the camera tags and calls add_raw_image, which has encode_raw_blocks cut
 * the picture into blocks and then records their layout, offsets and byte counts. Each block is
 * gathered as rows of 32-bit values and goes either through bit packing or through a predictor and
 * zlib, so both paths share the cutting and padding. mosaic_rggb and random_samples make input for
 * it, and the float converters serve the 16- and 24-bit float layouts.
 */
#include "tests/common/dng_raw_builder.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace zv::test {

namespace {

bool big(const RawLayout& l) { return l.order == TiffOrder::kBig; }

// Only the low `bytes` bytes of v are written: 0x1234 in two bytes gives 12 34 with msbFirst and
// 34 12 without.
void put_bytes(TiffBytes& out, uint32_t v, uint32_t bytes, bool msbFirst) {
  for (uint32_t i = 0; i < bytes; ++i) {
    const uint32_t shift = msbFirst ? 8 * (bytes - 1 - i) : 8 * i;
    out.push_back(static_cast<uint8_t>(v >> shift));
  }
}

// The value stored for a sample: half and 24-bit floats from the single's bits.
uint32_t stored_value(const RawLayout& l, uint32_t v) {
  // Samples of a float layout always arrive as the bits of a 32-bit float, so a 32-bit layout
  // needs no conversion, and integers pass through whatever their width.
  if (!l.isFloat || l.bits == 32) return v;
  float f;
  std::memcpy(&f, &v, sizeof f);
  return l.bits == 16 ? float_to_half_bits(f) : float_to_fp24_bits(f);
}

// Stored rows of one block: rows x perRow values.
struct BlockRows {
  uint32_t rows = 0;
  // Counts values, not pixels: 4 pixels with 3 interleaved planes make 12.
  uint32_t perRow = 0;
  std::vector<uint32_t> v;
};

// Every row starts on a byte boundary. The file's byte order matters only for whole-byte samples;
// the other widths are packed from the top bit down in either order.
TiffBytes pack_uncompressed(const RawLayout& l, const BlockRows& b) {
  TiffBytes out;
  for (uint32_t r = 0; r < b.rows; ++r) {
    const uint32_t* row = &b.v[static_cast<size_t>(r) * b.perRow];
    if (l.bits == 8 || l.bits == 16 || l.bits == 32 || (l.isFloat && l.bits == 24)) {
      for (uint32_t i = 0; i < b.perRow; ++i) put_bytes(out, row[i], l.bits / 8, big(l));
    } else if (l.bits == 12) {
      // Two samples share three bytes: 0xABC and 0xDEF become AB CD EF. Nothing is masked here, so
      // values must fit 12 bits or they spill into their neighbour's nibble.
      uint32_t i = 0;
      for (; i + 1 < b.perRow; i += 2) {
        out.push_back(static_cast<uint8_t>(row[i] >> 4));
        out.push_back(static_cast<uint8_t>((row[i] & 0xF) << 4 | row[i + 1] >> 8));
        out.push_back(static_cast<uint8_t>(row[i + 1]));
      }
      // With an odd count the last sample takes two bytes, the low nibble of the second being
      // zero.
      if (i < b.perRow) {
        out.push_back(static_cast<uint8_t>(row[i] >> 4));
        out.push_back(static_cast<uint8_t>((row[i] & 0xF) << 4));
      }
    } else {
      uint64_t acc = 0;
      uint32_t held = 0;
      for (uint32_t i = 0; i < b.perRow; ++i) {
        // Written bits stay in acc but are harmless: the cast to a byte drops them, and further
        // shifts push them out at the top. Three 10-bit samples leave 6 bits held, which the line
        // after the loop pads with two zero bits to a fourth byte.
        acc = acc << l.bits | (row[i] & ((1ull << l.bits) - 1));
        held += l.bits;
        while (held >= 8) {
          held -= 8;
          out.push_back(static_cast<uint8_t>(acc >> held));
        }
      }
      if (held > 0) out.push_back(static_cast<uint8_t>(acc << (8 - held)));
    }
  }
  return out;
}

// Applies the predictor row by row, then compresses the whole block as one zlib stream. Samples
// must be a whole number of bytes wide, because sb is bits / 8.
TiffBytes pack_deflate(const RawLayout& l, const BlockRows& b, uint32_t planesInRow) {
  const uint32_t sb = l.bits / 8;
  const uint32_t p = l.predictor;
  const bool floatPredictor = p == 3 || p == 34894 || p == 34895;
  // How many pixels back the predictor looks. Multiplied by planesInRow it gives the stride, so a
  // value is always differenced against one of its own plane.
  const uint32_t factor = (p == 34892 || p == 34894) ? 2 : (p == 34893 || p == 34895) ? 4 : 1;
  const uint32_t width = b.perRow / planesInRow;
  const uint32_t stride = factor * planesInRow;
  TiffBytes raw;
  for (uint32_t r = 0; r < b.rows; ++r) {
    std::vector<uint32_t> row(b.v.begin() + static_cast<long>(r) * b.perRow,
                              b.v.begin() + static_cast<long>(r + 1) * b.perRow);
    if (floatPredictor) {
      // Values in whole groups of `factor` pixels; the rest of the row is stored without
      // prediction. A one-plane row of 5 with factor 2 has n = 4 and one value left over.
      const uint32_t n = width / factor * factor * planesInRow;
      TiffBytes bytes(static_cast<size_t>(b.perRow) * sb);
      for (uint32_t k = 0; k < n; ++k) {
        // Splits the values into byte planes, most significant first, whatever the file's order:
        // with n = 4 and two-byte samples, bytes 0-3 are the high bytes and 4-7 the low ones.
        for (uint32_t j = 0; j < sb; ++j) bytes[j * n + k] = static_cast<uint8_t>(row[k] >> (8 * (sb - 1 - j)));
      }
      for (uint32_t k = n; k < b.perRow; ++k) {
        for (uint32_t j = 0; j < sb; ++j) {
          // Leftover values keep their bytes together, after the planes: high byte first for
          // 24-bit samples, low byte first for the other sizes.
          bytes[k * sb + j] = static_cast<uint8_t>(row[k] >> (sb == 3 ? 8 * (2 - j) : 8 * j));
        }
      }
      // Runs from the end so that bytes[i - stride] still holds its original value; going forward
      // would subtract differences. The last index handled is `stride`, and the first `stride`
      // bytes stay as they are.
      for (uint64_t i = static_cast<uint64_t>(n) * sb; i-- > stride;) {
        bytes[i] = static_cast<uint8_t>(bytes[i] - bytes[i - stride]);
      }
      raw.insert(raw.end(), bytes.begin(), bytes.end());
      continue;
    }
    if (factor != 1 || p == 2) {
      const uint32_t groups = width / factor;
      // Differences wrap at the sample width: with 8 bits, 3 - 5 is stored as 254. They are taken
      // on values, before put_bytes applies the byte order.
      const uint64_t mask = l.bits == 32 ? 0xFFFFFFFFull : (1ull << l.bits) - 1;
      for (uint64_t i = static_cast<uint64_t>(groups) * stride; i-- > stride;) {
        row[i] = static_cast<uint32_t>((row[i] - row[i - stride]) & mask);
      }
    }
    for (uint32_t v : row) put_bytes(raw, v, sb, big(l));
  }
  // compressBound gives the largest size the result can have; compress2 replaces it with the real
  // one, to which the buffer is then cut.
  uLongf size = compressBound(static_cast<uLong>(raw.size()));
  TiffBytes out(size);
  if (compress2(out.data(), &size, raw.data(), static_cast<uLong>(raw.size()), l.deflateLevel) != Z_OK) {
    throw std::runtime_error("compress2 failed");
  }
  out.resize(size);
  return out;
}

}  // namespace

uint32_t float_bits(float f) {
  uint32_t b;
  std::memcpy(&b, &f, sizeof b);
  return b;
}

uint16_t float_to_half_bits(float f) {
  const uint32_t b = float_bits(f);
  const uint32_t sign = b >> 31 << 15;
  const int32_t e = static_cast<int32_t>(b >> 23 & 0xFF);
  const uint32_t m = b & 0x7FFFFF;
  if (e == 0 && m == 0) return static_cast<uint16_t>(sign);
  const int32_t he = e - 127 + 15;
  if (he <= 0) {  // subnormal half
    // The implicit leading one has to be made explicit, as a subnormal has none. For 2^-15, he is
    // 0 and 0x800000 >> 14 gives 0x200, which is 512 steps of 2^-24.
    const uint32_t mm = (m | 0x800000) >> (14 - he);
    return static_cast<uint16_t>(sign | mm);
  }
  return static_cast<uint16_t>(sign | static_cast<uint32_t>(he) << 10 | m >> 13);
}

uint32_t float_to_fp24_bits(float f) {
  const uint32_t b = float_bits(f);
  const uint32_t sign = b >> 31 << 23;
  const int32_t e = static_cast<int32_t>(b >> 23 & 0xFF);
  const uint32_t m = b & 0x7FFFFF;
  if (e == 0 && m == 0) return sign;
  const int32_t fe = e - 127 + 63;
  return sign | static_cast<uint32_t>(fe) << 16 | m >> 7;
}

// Expects width * height * planes samples, pixel by pixel with the planes innermost, whatever the
// stored layout is.
std::vector<TiffBytes> encode_raw_blocks(const RawLayout& l, const RawSamples& samples) {
  const uint32_t W = l.width, H = l.height, P = l.planes;
  // Rows as stored: a row-interleaved image stores rows 0, f, 2f, ... first.
  std::vector<uint32_t> storedRow(H);
  {
    // storedRow maps a row's place in the file to its row in the picture: 5 rows with a factor of
    // 2 give 0, 2, 4, 1, 3.
    uint32_t k = 0;
    const uint32_t f = l.rowInterleave < 1 ? 1 : l.rowInterleave;
    for (uint32_t phase = 0; phase < f; ++phase)
      for (uint32_t r = phase; r < H; r += f) storedRow[k++] = r;
  }
  auto sample = [&](uint32_t y, uint32_t x, uint32_t p) -> uint32_t {
    // Tiles reach past the right and bottom edges, where they are filled with zeros. The test must
    // come before storedRow is indexed, as that has only H entries.
    if (y >= H || x >= W) return 0;
    return stored_value(l, samples[(static_cast<size_t>(storedRow[y]) * W + x) * P + p]);
  };
  const bool tiled = l.tileWidth != 0;
  const uint32_t tw = tiled ? l.tileWidth : W;
  const uint32_t th = tiled ? l.tileLength : (l.rowsPerStrip ? l.rowsPerStrip : H);
  const uint32_t across = (W + tw - 1) / tw, down = (H + th - 1) / th;
  const uint32_t groups = l.planar == 2 ? P : 1;
  std::vector<TiffBytes> blocks;
  // Planes are the outermost loop, so with planar 2 all blocks of plane 0 precede those of plane
  // 1.
  for (uint32_t g = 0; g < groups; ++g) {
    for (uint32_t tr = 0; tr < down; ++tr) {
      for (uint32_t tc = 0; tc < across; ++tc) {
        const uint32_t top = tr * th, left = tc * tw;
        // Tiles keep their full height, while the last strip is cut: 10 rows in strips of 4 give
        // 4, 4 and 2.
        const uint32_t bottom = tiled ? top + th : std::min(top + th, H);
        BlockRows b;
        const uint32_t w = tw, h = bottom - top;
        const uint32_t planesInRow = l.planar == 1 ? P : 1;
        // Here each picture row becomes P stored rows, one per plane, so a row holds a single
        // plane and planesInRow is 1.
        if (l.planar == 100000) {
          b.rows = h * P;
          b.perRow = w;
          for (uint32_t y = 0; y < h; ++y)
            for (uint32_t p = 0; p < P; ++p)
              for (uint32_t x = 0; x < w; ++x) b.v.push_back(sample(top + y, left + x, p));
        } else {
          b.rows = h;
          b.perRow = w * planesInRow;
          for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x)
              for (uint32_t p = 0; p < planesInRow; ++p) b.v.push_back(sample(top + y, left + x, l.planar == 2 ? g : p));
        }
        blocks.push_back(l.compression == 8 ? pack_deflate(l, b, planesInRow) : pack_uncompressed(l, b));
      }
    }
  }
  return blocks;
}

void add_raw_image(TiffIfd& ifd, const RawLayout& l, const RawSamples& samples) {
  std::vector<TiffBytes> blocks = encode_raw_blocks(l, samples);
  std::vector<uint32_t> counts;
  // The sizes must be taken before the blocks are moved into the offsets tag below.
  for (const TiffBytes& b : blocks) counts.push_back(static_cast<uint32_t>(b.size()));
  ifd.longs(256, {l.width}).longs(257, {l.height}).shorts(258, std::vector<uint16_t>(l.planes, static_cast<uint16_t>(l.bits)))
      .shorts(259, {static_cast<uint16_t>(l.compression)}).shorts(277, {static_cast<uint16_t>(l.planes)});
  // Written as LONG because the value 100000 does not fit a SHORT.
  if (l.planes > 1) ifd.longs(284, {l.planar});
  if (l.compression == 8 && l.predictor != 1) ifd.shorts(317, {static_cast<uint16_t>(l.predictor)});
  if (l.isFloat) ifd.shorts(339, std::vector<uint16_t>(l.planes, 3));
  if (l.rowInterleave > 1) ifd.shorts(50975, {static_cast<uint16_t>(l.rowInterleave)});
  if (l.tileWidth != 0) {
    ifd.longs(322, {l.tileWidth}).longs(323, {l.tileLength}).data_offsets(324, std::move(blocks)).longs(325, counts);
  } else {
    // Zero rowsPerStrip means one strip of the full height, the same reading as in
    // encode_raw_blocks.
    ifd.longs(278, {l.rowsPerStrip ? l.rowsPerStrip : l.height}).data_offsets(273, std::move(blocks)).longs(279, counts);
  }
}

TiffFile build_raw_dng(const RawLayout& l, const RawSamples& samples, const RawDescription& raw,
                       const std::function<void(TiffIfd&)>& tweak) {
  TiffBuilder b(l.order);
  TiffIfd& ifd = b.ifd0();
  ifd.longs(254, {0}).shorts(262, {static_cast<uint16_t>(raw.photometric)}).ascii(271, "Zorvi").ascii(272, "ZV-1")
      .shorts(274, {1}).bytes(50706, {1, 4, 0, 0}).bytes(50707, {1, 1, 0, 0}).ascii(50708, "Zorvi ZV-1")
      .srationals(50721, {{10000, 10000}, {0, 1}, {0, 1}, {0, 1}, {10000, 10000}, {0, 1}, {0, 1}, {0, 1}, {10000, 10000}})
      .shorts(50778, {21}).rationals(50728, {{1, 1}, {1, 1}, {1, 1}});
  if (raw.photometric == 32803) {
    ifd.shorts(33421, {static_cast<uint16_t>(raw.cfaRows), static_cast<uint16_t>(raw.cfaCols)})
        .bytes(33422, raw.cfaPattern).bytes(50710, {0, 1, 2}).shorts(50711, {static_cast<uint16_t>(raw.cfaLayout)});
  }
  if (!raw.blackLevel.empty()) {
    ifd.shorts(50713, {static_cast<uint16_t>(raw.blackRepeatRows), static_cast<uint16_t>(raw.blackRepeatCols)})
        .longs(50714, raw.blackLevel);
  }
  if (!raw.whiteLevel.empty()) ifd.longs(50717, raw.whiteLevel);
  add_raw_image(ifd, l, samples);
  // Runs after all other tags are in place and before the file is laid out, so the callback can
  // still add to the finished IFD.
  if (tweak) tweak(ifd);
  return b.build();
}

std::vector<uint16_t> mosaic_rggb(const uint8_t* rgb, uint32_t width, uint32_t height, uint32_t bits) {
  std::vector<uint16_t> out(static_cast<size_t>(width) * height);
  const uint32_t maxv = (1u << bits) - 1;
  uint16_t scale[256];
  // Scales 0..255 to the full range with rounding: for 12 bits, 128 becomes 2056 and 255 becomes
  // 4095. More than 16 bits would not fit the table.
  for (uint32_t v = 0; v < 256; ++v) scale[v] = static_cast<uint16_t>((v * maxv + 127) / 255);
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      // Even rows alternate red and green, odd rows green and blue.
      const uint32_t c = (y & 1) == 0 ? ((x & 1) == 0 ? 0 : 1) : ((x & 1) == 0 ? 1 : 2);
      out[static_cast<size_t>(y) * width + x] = scale[rgb[(static_cast<size_t>(y) * width + x) * 3 + c]];
    }
  }
  return out;
}

RawSamples random_samples(size_t count, uint32_t bits, uint32_t seed) {
  RawSamples s(count);
  const uint64_t mask = bits >= 32 ? 0xFFFFFFFFull : (1ull << bits) - 1;
  // The added 1 keeps the state from being zero, where the xor and shift steps would stay forever.
  // The same seed repeats the same samples, and only the output is masked, not the state.
  uint64_t x = seed * 2654435761ull + 1;
  for (uint32_t& v : s) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    v = static_cast<uint32_t>(x & mask);
  }
  return s;
}

}  // namespace zv::test
