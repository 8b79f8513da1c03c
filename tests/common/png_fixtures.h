// PNG fixtures of every colour type and bit depth, written at test time with
// libpng from known samples, and the two references a decode is checked
// against: the pixels the samples stand for (a model of the PNG rules) and
// libpng's own whole-image decode to 8-bit RGBA. Both give straight
// (not premultiplied) RGBA; premultiply() applies the codec's rule.
#ifndef ZORVI_TESTS_COMMON_PNG_FIXTURES_H_
#define ZORVI_TESTS_COMMON_PNG_FIXTURES_H_

#include <png.h>

#include <csetjmp>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace zv::test {

using PngBytes = std::vector<uint8_t>;

struct PngFixture {
  int width = 8;
  int height = 8;
  int color_type = PNG_COLOR_TYPE_RGB;
  int bit_depth = 8;
  bool interlaced = false;
  // width x height x channels samples below 2^bit_depth (palette: indexes);
  // filled by fill_png_samples when empty.
  std::vector<uint16_t> samples;
  std::vector<png_color> palette;    // palette images; 2^depth entries when empty
  std::vector<uint8_t> trns_alpha;   // palette tRNS entries
  bool trns_key = false;             // gray and RGB tRNS key
  png_color_16 key{};
  std::vector<uint8_t> icc;          // iCCP profile bytes
  size_t idat_bytes = 0;             // compression buffer; small values give many IDATs
  bool text = false;                 // a tEXt, a zTXt and an iTXt chunk
};

// One row of RGB pixels (samples R, G, B per pixel) with a tRNS key colour.
inline PngFixture keyed_rgb_row(int bit_depth, uint16_t red, uint16_t green, uint16_t blue,
                                std::vector<uint16_t> samples) {
  PngFixture f;
  f.width = static_cast<int>(samples.size() / 3);
  f.height = 1;
  f.bit_depth = bit_depth;
  f.trns_key = true;
  f.key.red = red;
  f.key.green = green;
  f.key.blue = blue;
  f.samples = std::move(samples);
  return f;
}

inline int png_channels(int color_type) {
  switch (color_type) {
    case PNG_COLOR_TYPE_GRAY: return 1;
    case PNG_COLOR_TYPE_GRAY_ALPHA: return 2;
    case PNG_COLOR_TYPE_RGB: return 3;
    case PNG_COLOR_TYPE_RGB_ALPHA: return 4;
    default: return 1;  // palette
  }
}

inline std::string png_fixture_name(const PngFixture& f) {
  static const char* names[] = {"gray", "?", "rgb", "palette", "gray-alpha", "?", "rgba"};
  std::string s = std::string(names[f.color_type]) + std::to_string(f.bit_depth) + " " +
                  std::to_string(f.width) + "x" + std::to_string(f.height);
  if (f.interlaced) s += " adam7";
  if (f.trns_key) s += " key";
  if (!f.trns_alpha.empty()) s += " trns" + std::to_string(f.trns_alpha.size());
  return s;
}

// Samples with every value of small depths, edges and noise; alpha samples
// include 0, 255 (full) and values between.
inline void fill_png_samples(PngFixture* f, uint32_t seed = 7) {
  const int ch = png_channels(f->color_type);
  const uint32_t max = (1u << f->bit_depth) - 1;
  const uint32_t limit = f->color_type == PNG_COLOR_TYPE_PALETTE
                             ? (f->palette.empty() ? max : static_cast<uint32_t>(f->palette.size()) - 1)
                             : max;
  f->samples.resize(static_cast<size_t>(f->width) * f->height * ch);
  for (size_t i = 0; i < f->samples.size(); ++i) {
    seed = seed * 1664525u + 1013904223u;
    const uint32_t r = seed >> 8;
    uint32_t v = (i % 7 == 0) ? static_cast<uint32_t>(i / ch) % (limit + 1) : r % (limit + 1);
    if (i % 11 == 3) v = 0;
    if (i % 13 == 5) v = limit;
    f->samples[i] = static_cast<uint16_t>(v);
  }
}

inline void fill_png_palette(PngFixture* f) {
  if (f->color_type != PNG_COLOR_TYPE_PALETTE || !f->palette.empty()) return;
  const int n = 1 << f->bit_depth;
  for (int i = 0; i < n; ++i) {
    f->palette.push_back(png_color{static_cast<png_byte>(i * 37 + 5), static_cast<png_byte>(255 - i * 11),
                                   static_cast<png_byte>(i ^ 0x5A)});
  }
}

namespace png_detail {

inline void write_bytes(png_structp png, png_bytep data, size_t n) {
  auto* out = static_cast<PngBytes*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + n);
}
inline void flush_nothing(png_structp) {}
inline void quiet(png_structp, png_const_charp) {}

struct ReadCursor {
  const PngBytes* in;
  size_t pos;
};
inline void read_bytes(png_structp png, png_bytep data, size_t n) {
  auto* cur = static_cast<ReadCursor*>(png_get_io_ptr(png));
  if (cur->pos + n > cur->in->size()) png_error(png, "short read");
  std::memcpy(data, cur->in->data() + cur->pos, n);
  cur->pos += n;
}

// Kept free of objects with destructors: libpng leaves by longjmp.
inline bool write_png_rows(const PngFixture& f, PngBytes* out, png_bytepp rows) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, quiet);
  if (png == nullptr) return false;
  png_infop info = png_create_info_struct(png);
  if (info == nullptr || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, out, write_bytes, flush_nothing);
  png_set_IHDR(png, info, static_cast<png_uint_32>(f.width), static_cast<png_uint_32>(f.height),
               f.bit_depth, f.color_type, f.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_ALL_FILTERS);
  png_set_check_for_invalid_index(png, 0);  // fixtures may use indexes past the palette
  if (f.idat_bytes != 0) png_set_compression_buffer_size(png, f.idat_bytes);
  if (!f.palette.empty()) {
    png_set_PLTE(png, info, f.palette.data(), static_cast<int>(f.palette.size()));
  }
  if (!f.trns_alpha.empty()) {
    png_set_tRNS(png, info, f.trns_alpha.data(), static_cast<int>(f.trns_alpha.size()), nullptr);
  }
  if (f.trns_key) {
    png_color_16 key = f.key;
    png_set_tRNS(png, info, nullptr, 0, &key);
  }
  if (!f.icc.empty()) {
    png_set_iCCP(png, info, "embedded", PNG_COMPRESSION_TYPE_BASE, f.icc.data(),
                 static_cast<png_uint_32>(f.icc.size()));
  }
  if (f.text) {
    png_text text[3] = {};
    const int kinds[3] = {PNG_TEXT_COMPRESSION_NONE, PNG_TEXT_COMPRESSION_zTXt, PNG_ITXT_COMPRESSION_zTXt};
    for (int i = 0; i < 3; ++i) {
      text[i].compression = kinds[i];
      text[i].key = const_cast<char*>("Comment");
      text[i].text = const_cast<char*>("fixture text, fixture text, fixture text");
      text[i].text_length = 40;
    }
    png_set_text(png, info, text, 3);
  }
  png_write_info(png, info);
  png_write_image(png, rows);
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return true;
}

inline bool read_png_rows(const PngBytes& in, png_bytepp rows, int height) {
  ReadCursor cur{&in, 0};
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, quiet);
  if (png == nullptr) return false;
  png_infop info = png_create_info_struct(png);
  if (info == nullptr || setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  png_set_read_fn(png, &cur, read_bytes);
  png_read_info(png, info);
  if (static_cast<int>(png_get_image_height(png, info)) != height) png_error(png, "height");
  png_set_expand(png);
  png_set_strip_16(png);
  png_set_gray_to_rgb(png);
  png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  png_read_image(png, rows);
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

}  // namespace png_detail

inline size_t png_row_bytes(const PngFixture& f) {
  return (static_cast<size_t>(f.width) * png_channels(f.color_type) * f.bit_depth + 7) / 8;
}

// The fixture's samples as stored PNG rows (png_row_bytes each, big-endian
// 16-bit samples, sub-byte samples packed from the high bits); fills in the
// samples and palette first.
inline std::vector<uint8_t> pack_png_rows(PngFixture* f) {
  fill_png_palette(f);
  if (f->samples.empty()) fill_png_samples(f);
  const int ch = png_channels(f->color_type);
  const size_t row_bytes = png_row_bytes(*f);
  std::vector<uint8_t> image(row_bytes * f->height, 0);
  for (int y = 0; y < f->height; ++y) {
    uint8_t* row = image.data() + row_bytes * y;
    for (int i = 0; i < f->width * ch; ++i) {
      const uint32_t v = f->samples[static_cast<size_t>(y) * f->width * ch + i];
      if (f->bit_depth == 16) {
        row[2 * i] = static_cast<uint8_t>(v >> 8);
        row[2 * i + 1] = static_cast<uint8_t>(v);
      } else if (f->bit_depth == 8) {
        row[i] = static_cast<uint8_t>(v);
      } else {
        const int bit = i * f->bit_depth;
        row[bit / 8] |= static_cast<uint8_t>(v << (8 - f->bit_depth - bit % 8));
      }
    }
  }
  return image;
}

// The fixture as a PNG file (samples, palette filled in first).
inline PngBytes write_png(PngFixture* f) {
  std::vector<uint8_t> image = pack_png_rows(f);
  const size_t row_bytes = png_row_bytes(*f);
  std::vector<png_bytep> rows(f->height);
  for (int y = 0; y < f->height; ++y) rows[y] = image.data() + row_bytes * y;
  PngBytes out;
  if (!png_detail::write_png_rows(*f, &out, rows.data())) out.clear();
  return out;
}

// Straight RGBA the fixture's samples stand for.
inline PngBytes model_rgba(const PngFixture& f) {
  const int ch = png_channels(f.color_type);
  const int d = f.bit_depth;
  auto to8 = [d](uint32_t v) -> uint8_t {
    if (d == 16) return static_cast<uint8_t>(v >> 8);
    if (d == 8) return static_cast<uint8_t>(v);
    return static_cast<uint8_t>(v * (255 / ((1u << d) - 1)));
  };
  PngBytes out(static_cast<size_t>(f.width) * f.height * 4);
  for (size_t p = 0; p < static_cast<size_t>(f.width) * f.height; ++p) {
    const uint16_t* s = &f.samples[p * ch];
    uint8_t* o = &out[p * 4];
    switch (f.color_type) {
      case PNG_COLOR_TYPE_PALETTE: {
        const uint32_t i = s[0];
        const bool in = i < f.palette.size();
        o[0] = in ? f.palette[i].red : 0;
        o[1] = in ? f.palette[i].green : 0;
        o[2] = in ? f.palette[i].blue : 0;
        o[3] = i < f.trns_alpha.size() ? f.trns_alpha[i] : 255;
        break;
      }
      case PNG_COLOR_TYPE_GRAY:
      case PNG_COLOR_TYPE_GRAY_ALPHA:
        o[0] = o[1] = o[2] = to8(s[0]);
        o[3] = ch == 2 ? to8(s[1]) : (f.trns_key && s[0] == f.key.gray ? 0 : 255);
        break;
      default:
        o[0] = to8(s[0]);
        o[1] = to8(s[1]);
        o[2] = to8(s[2]);
        o[3] = ch == 4 ? to8(s[3])
                       : (f.trns_key && s[0] == f.key.red && s[1] == f.key.green && s[2] == f.key.blue
                              ? 0
                              : 255);
        break;
    }
  }
  return out;
}

// libpng's whole-image decode to straight 8-bit RGBA; empty on failure.
inline PngBytes libpng_rgba(const PngBytes& png, int width, int height) {
  PngBytes out(static_cast<size_t>(width) * height * 4);
  std::vector<png_bytep> rows(height);
  for (int y = 0; y < height; ++y) rows[y] = out.data() + static_cast<size_t>(width) * 4 * y;
  if (!png_detail::read_png_rows(png, rows.data(), height)) out.clear();
  return out;
}

// The codec's transparency rule on straight RGBA.
inline PngBytes premultiply(PngBytes px) {
  for (size_t i = 0; i + 3 < px.size(); i += 4) {
    const uint32_t a = px[i + 3];
    for (int c = 0; c < 3; ++c) {
      const uint32_t v = px[i + c] * a + 128;
      px[i + c] = static_cast<uint8_t>((v + (v >> 8)) >> 8);
    }
  }
  return px;
}

inline PngBytes swap_red_blue(PngBytes px) {
  for (size_t i = 0; i + 3 < px.size(); i += 4) std::swap(px[i], px[i + 2]);
  return px;
}

inline PngBytes rgba_to_rgb565_bytes(const PngBytes& px) {
  PngBytes out(px.size() / 2);
  for (size_t i = 0, o = 0; i + 3 < px.size(); i += 4, o += 2) {
    const uint32_t v = (px[i] & 0xF8u) << 8 | (px[i + 1] & 0xFCu) << 3 | px[i + 2] >> 3;
    out[o] = static_cast<uint8_t>(v);
    out[o + 1] = static_cast<uint8_t>(v >> 8);
  }
  return out;
}

}  // namespace zv::test

#endif  // ZORVI_TESTS_COMMON_PNG_FIXTURES_H_
