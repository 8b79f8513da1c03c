// GIF files of any layout written with giflib's encoder, and read back with
// giflib's DGifSlurp as the reference decoder: screen, palettes, every image
// with its position, interlace flag, graphic control values and indices in
// row order. Needs giflib (have_giflib()); without it those calls throw.
// Beside them a byte-level GIF writer and an LZW encoder for streams giflib's
// encoder never writes (deferred clear, early end, odd sub-blocks, codes
// past the table).
#ifndef ZORVI_TESTS_ORACLE_GIF_ORACLE_H_
#define ZORVI_TESTS_ORACLE_GIF_ORACLE_H_

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "tests/oracle/jpeg_oracle.h"
#include "tests/oracle/png_gif_oracle.h"

namespace zv::test {

struct GifImage {
  int left = 0, top = 0, width = 0, height = 0;
  bool interlace = false;
  std::vector<uint8_t> palette;  // local RGB triples (a power of two of them); empty: none
  bool control = false;          // a graphic control block before the image
  int disposal = 0;
  int delay = 0;                 // hundredths of a second
  int transparent = -1;          // transparent index, -1 for none
  std::vector<uint8_t> indices;  // width x height, top row first
};

struct GifFile {
  int width = 0, height = 0, background = 0;
  std::vector<uint8_t> palette;  // global RGB triples; empty: none
  std::vector<GifImage> images;
};

// giflib's encoder; interlaced images are written in pass order.
Bytes write_gif_giflib(const GifFile& file);

struct GifSlurp {
  bool ok = false;
  GifFile file;  // indices of interlaced images back in row order
};
// giflib's DGifSlurp over the bytes.
GifSlurp slurp_gif(const Bytes& gif);

// A palette of n colours with distinct, well spread values.
std::vector<uint8_t> gif_test_palette(int n, uint32_t seed = 7);
// w x h indices below `colours`, in smooth runs and noise (so that LZW
// strings of every length occur).
std::vector<uint8_t> gif_test_indices(int w, int h, int colours, uint32_t seed = 3);

// ---- LZW streams ----

struct LzwCode {
  int code;
  int width;
};

enum class LzwMode {
  kStandard,  // a clear code when the table is full
  kDeferred,  // no clear code: the table stays full at 12 bits
};

// Codes of `pixels` (below 1 << S) after a leading clear code; only the first
// `stop_after` pixels are coded, then the end code when `end_code`.
inline std::vector<LzwCode> lzw_codes(const std::vector<uint8_t>& pixels, int S,
                                      LzwMode mode = LzwMode::kStandard,
                                      size_t stop_after = SIZE_MAX, bool end_code = true) {
  const int clear = 1 << S;
  std::vector<LzwCode> out;
  std::map<std::pair<int, int>, int> dict;
  int width = S + 1, next = clear + 2;
  out.push_back({clear, width});
  const size_t n = std::min(stop_after, pixels.size());
  if (n > 0) {
    int w = pixels[0];
    for (size_t i = 1; i < n; ++i) {
      const int c = pixels[i];
      auto it = dict.find({w, c});
      if (it != dict.end()) {
        w = it->second;
        continue;
      }
      out.push_back({w, width});
      if (next < 4096) {
        dict[{w, c}] = next++;
        if (next > (1 << width) && width < 12) ++width;
      }
      if (next == 4096 && mode == LzwMode::kStandard) {
        out.push_back({clear, width});
        dict.clear();
        width = S + 1;
        next = clear + 2;
      }
      w = c;
    }
    out.push_back({w, width});
    // The decoder adds the entry of this code when it reads the next one.
    if (next < 4096 && next + 1 > (1 << width) && width < 12) ++width;
  }
  if (end_code) out.push_back({clear + 1, width});
  return out;
}

inline Bytes pack_codes(const std::vector<LzwCode>& codes) {
  Bytes out;
  uint32_t acc = 0;
  int bits = 0;
  for (const LzwCode& c : codes) {
    acc |= static_cast<uint32_t>(c.code) << bits;
    bits += c.width;
    while (bits >= 8) {
      out.push_back(static_cast<uint8_t>(acc));
      acc >>= 8;
      bits -= 8;
    }
  }
  if (bits > 0) out.push_back(static_cast<uint8_t>(acc));
  return out;
}

// Data sub-blocks of at most `block` bytes, then the zero terminator.
inline Bytes sub_blocks(const Bytes& data, size_t block = 255, bool terminator = true) {
  Bytes out;
  for (size_t i = 0; i < data.size(); i += block) {
    const size_t n = std::min(block, data.size() - i);
    out.push_back(static_cast<uint8_t>(n));
    out.insert(out.end(), data.begin() + static_cast<long>(i),
               data.begin() + static_cast<long>(i + n));
  }
  if (terminator) out.push_back(0);
  return out;
}

// ---- byte-level GIF writer ----

class GifWriter {
 public:
  GifWriter& header(int w, int h, const std::vector<uint8_t>& palette = {}, int background = 0,
                    const char* signature = "GIF89a") {
    for (int i = 0; i < 6; ++i) bytes_.push_back(static_cast<uint8_t>(signature[i]));
    le16(w);
    le16(h);
    bytes_.push_back(palette.empty() ? 0 : static_cast<uint8_t>(0x80 | size_bits(palette)));
    bytes_.push_back(static_cast<uint8_t>(background));
    bytes_.push_back(0);
    bytes_.insert(bytes_.end(), palette.begin(), palette.end());
    return *this;
  }
  GifWriter& control(int disposal, int delay, int transparent) {
    raw({0x21, 0xF9, 4,
         static_cast<uint8_t>((disposal & 7) << 2 | (transparent >= 0 ? 1 : 0))});
    le16(delay);
    raw({static_cast<uint8_t>(transparent >= 0 ? transparent : 0), 0});
    return *this;
  }
  GifWriter& comment(const std::string& text) {
    raw({0x21, 0xFE});
    Bytes t(text.begin(), text.end());
    Bytes b = sub_blocks(t);
    bytes_.insert(bytes_.end(), b.begin(), b.end());
    return *this;
  }
  // Descriptor, local palette and code size; the data follows with data().
  GifWriter& image(int left, int top, int w, int h, const std::vector<uint8_t>& palette = {},
                   bool interlace = false, int min_code_size = 8) {
    bytes_.push_back(0x2C);
    le16(left);
    le16(top);
    le16(w);
    le16(h);
    uint8_t flags = interlace ? 0x40 : 0;
    if (!palette.empty()) flags |= static_cast<uint8_t>(0x80 | size_bits(palette));
    bytes_.push_back(flags);
    bytes_.insert(bytes_.end(), palette.begin(), palette.end());
    bytes_.push_back(static_cast<uint8_t>(min_code_size));
    return *this;
  }
  GifWriter& data(const Bytes& lzw, size_t block = 255, bool terminator = true) {
    Bytes b = sub_blocks(lzw, block, terminator);
    bytes_.insert(bytes_.end(), b.begin(), b.end());
    return *this;
  }
  // One image of `pixels` coded with the standard encoder.
  GifWriter& frame(int left, int top, int w, int h, const std::vector<uint8_t>& pixels, int S = 8,
                   const std::vector<uint8_t>& palette = {}) {
    image(left, top, w, h, palette, false, S);
    return data(pack_codes(lzw_codes(pixels, S)));
  }
  GifWriter& raw(std::initializer_list<uint8_t> b) {
    bytes_.insert(bytes_.end(), b);
    return *this;
  }
  GifWriter& append(const Bytes& b) {
    bytes_.insert(bytes_.end(), b.begin(), b.end());
    return *this;
  }
  GifWriter& trailer() { return raw({0x3B}); }
  const Bytes& bytes() const { return bytes_; }

 private:
  static int size_bits(const std::vector<uint8_t>& palette) {
    int bits = 0;
    while ((2u << bits) < palette.size() / 3) ++bits;
    return bits;
  }
  void le16(int v) {
    bytes_.push_back(static_cast<uint8_t>(v));
    bytes_.push_back(static_cast<uint8_t>(v >> 8));
  }
  Bytes bytes_;
};

}  // namespace zv::test

#endif  // ZORVI_TESTS_ORACLE_GIF_ORACLE_H_
