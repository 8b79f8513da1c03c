// Pixel writers of the BMP decoder: stored rows of every depth and
// accumulator rows in every output format, one pixel per step.
#include <cstring>
#include <type_traits>

#include "codecs/bmp_decoder.h"

namespace zv::codecs {
namespace {

// Turns one row of stored or accumulated pixels into output pixels. Each KIVOI_BMP entry point
// supplies a small reader that yields red, green and blue for column i, and write_row pairs it
// with the output layout. with_layout maps the run-time format to a compile-time constant once per
// row, so the loop in write_run holds no format test. Nothing is kept between calls, and a format
// without a layout leaves the output untouched and reports no error.
enum Format : int32_t {
  kRgb565 = 0,
  kRgb888 = 1,
  kArgb = 5,
  kRgb565Alpha = 6,
  kRgba = 7,
  kBgra = 8,
};

// Keeps the top 5, 6 and 5 bits and drops the rest without rounding: (255, 128, 7) gives 0xF800 |
// 0x0400 | 0 = 0xFC00.
inline uint16_t rgb565(uint8_t r, uint8_t g, uint8_t b) {
  return static_cast<uint16_t>(((r & 0xF8) << 8) | ((g & 0xFC) << 3) | (b >> 3));
}

template <int32_t F>
inline void store(uint8_t* p, uint8_t r, uint8_t g, uint8_t b) {
  if constexpr (F == kRgb565) {
    const uint16_t v = rgb565(r, g, b);
    // Copied in the machine's own byte order; memcpy because p may sit at an odd address.
    std::memcpy(p, &v, sizeof(v));
  } else if constexpr (F == kRgb888) {
    p[0] = r;
    p[1] = g;
    p[2] = b;
  } else if constexpr (F == kArgb) {
    p[0] = 255;
    p[1] = r;
    p[2] = g;
    p[3] = b;
  } else if constexpr (F == kRgb565Alpha) {
    const uint16_t v = rgb565(r, g, b);
    // Low byte first whatever the machine's byte order, unlike the plain 565 layout above. The
    // third byte is opaque alpha, which makes a pixel 3 bytes.
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = 255;
  } else if constexpr (F == kRgba) {
    p[0] = r;
    p[1] = g;
    p[2] = b;
    p[3] = 255;
  } else {
    // The remaining layout is kBgra. with_layout passes in just the six enum values, so a new
    // layout needs its own branch here and its own entry in kBytes.
    p[0] = b;
    p[1] = g;
    p[2] = r;
    p[3] = 255;
  }
}

template <int32_t F>
constexpr int32_t kBytes = F == kRgb565                          ? 2
                           : (F == kRgb888 || F == kRgb565Alpha) ? 3
                                                                 : 4;

// Pixel i of a row goes to out + i * step pixels; rgb(i, &r, &g, &b) reads it.
template <int32_t F, class Rgb>
void write_run(uint8_t* out, int32_t width, int64_t step, Rgb&& rgb) {
  // The step is counted in pixels and may be negative, which writes the row from right to left:
  // step -1 in a 4-byte layout moves back 4 bytes per pixel. Signed arithmetic is needed for that.
  // A width of 0 or less writes nothing.
  const ptrdiff_t stride = static_cast<ptrdiff_t>(step) * kBytes<F>;
  for (int32_t i = 0; i < width; ++i) {
    uint8_t r, g, b;
    rgb(i, &r, &g, &b);
    store<F>(out + static_cast<ptrdiff_t>(i) * stride, r, g, b);
  }
}

// Calls fn(std::integral_constant<int32_t, F>) for the format's layout F;
// false for formats the writers do not write.
template <class Fn>
bool with_layout(int32_t format, Fn&& fn) {
  // fn receives the layout as a type, so its body is compiled once per layout and can use the
  // value as a template argument. When false is returned, fn has not been called.
  switch (format) {
    case kRgb565:
      fn(std::integral_constant<int32_t, kRgb565>{});
      return true;
    case kRgb888:
      fn(std::integral_constant<int32_t, kRgb888>{});
      return true;
    case kArgb:
      fn(std::integral_constant<int32_t, kArgb>{});
      return true;
    case kRgb565Alpha:
      fn(std::integral_constant<int32_t, kRgb565Alpha>{});
      return true;
    case kRgba:
      fn(std::integral_constant<int32_t, kRgba>{});
      return true;
    case kBgra:
      fn(std::integral_constant<int32_t, kBgra>{});
      return true;
    default:
      return false;
  }
}

template <class Rgb>
void write_row(uint8_t* out, int32_t width, int64_t step, int32_t format, Rgb&& rgb) {
  // The result of with_layout is dropped, so an unknown format is a silent no-op. Callers that
  // need to know can ask bmp_pixel_bytes first.
  with_layout(format,
              [&](auto layout) { write_run<decltype(layout)::value>(out, width, step, rgb); });
}

// Palette entries are blue, green, red, reserved.
template <class Index>
void write_indexed(uint8_t* out, int32_t width, int64_t step, const uint8_t* palette,
                   int32_t format, Index&& index) {
  write_row(out, width, step, format, [&](int32_t i, uint8_t* r, uint8_t* g, uint8_t* b) {
    // An entry takes 4 bytes, so index 3 reads bytes 12 to 14. The index is not compared with the
    // palette size: the palette must cover the largest index the depth can hold, which is 1024
    // bytes for 8-bit rows.
    const uint8_t* e = palette + 4 * static_cast<size_t>(index(i));
    *b = e[0];
    *g = e[1];
    *r = e[2];
  });
}

}  // namespace

// Bytes of one output pixel, or 0 for a format the writers do not know; putPixel uses that 0 as
// its test for an unsupported format.
int32_t bmp_pixel_bytes(int32_t format) {
  int32_t bytes = 0;
  with_layout(format, [&](auto layout) { bytes = kBytes<decltype(layout)::value>; });
  return bytes;
}

// Single-pixel counterpart of write_row: the format is looked up again on each call, which makes
// the row writers the cheaper choice for whole rows.
void bmp_store_rgb(uint8_t* p, uint8_t r, uint8_t g, uint8_t b, int32_t format) {
  with_layout(format, [&](auto layout) { store<decltype(layout)::value>(p, r, g, b); });
}

}  // namespace zv::codecs

using zv::codecs::write_indexed;
using zv::codecs::write_row;

// The leftmost pixel is the top bit of its byte: i = 10 reads src[1] and shifts it right by 7 - 2
// = 5.
void KIVOI_BMP_Write1bitOutput(const uint8_t* src, uint8_t* out, int32_t width, int64_t step,
                               const uint8_t* palette, int32_t format) {
  write_indexed(out, width, step, palette, format,
                [src](int32_t i) { return (src[i >> 3] >> (7 - (i & 7))) & 1; });
}

// The left pixel of a pair is the high half of the byte: i = 2 takes the top four bits of src[1],
// i = 3 the low four.
void KIVOI_BMP_Write4bitOutput(const uint8_t* src, uint8_t* out, int32_t width, int64_t step,
                               const uint8_t* palette, int32_t format) {
  write_indexed(out, width, step, palette, format,
                [src](int32_t i) { return (src[i >> 1] >> ((i & 1) ? 0 : 4)) & 0xF; });
}

// The stored byte is the palette index itself.
void KIVOI_BMP_Write8bitOutput(const uint8_t* src, uint8_t* out, int32_t width, int64_t step,
                               const uint8_t* palette, int32_t format) {
  write_indexed(out, width, step, palette, format, [src](int32_t i) { return src[i]; });
}

void KIVOI_BMP_Write16bitOutput(const uint8_t* src, uint8_t* out, int32_t width, int64_t step,
                                uint32_t red_mask, uint32_t green_mask, uint32_t blue_mask,
                                uint32_t red_shift, uint32_t green_shift, uint32_t blue_shift,
                                int32_t format) {
  write_row(out, width, step, format, [&](int32_t i, uint8_t* r, uint8_t* g, uint8_t* b) {
    // Assembled from bytes, low byte first, so src needs no alignment.
    const uint32_t v = src[2 * i] | (src[2 * i + 1] << 8);
    // The shifts must bring the masked fields to the 5-6-5 positions. For 5-5-5 pixels, masks
    // 0x7C00, 0x03E0, 0x001F with shifts 1, 1, 0 turn 0x7FFF into 0xFFDF, read below as 31, 62 and
    // 31 and widened to 248 for all three channels. The low bits stay zero, so white does not
    // reach 255.
    const uint32_t n = ((v & red_mask) << red_shift) | ((v & green_mask) << green_shift) |
                       ((v & blue_mask) << blue_shift);
    *r = static_cast<uint8_t>((n >> 11) << 3);
    *g = static_cast<uint8_t>(((n >> 5) & 63) << 2);
    *b = static_cast<uint8_t>((n & 31) << 3);
  });
}

void KIVOI_BMP_Write24bitOutput(const uint8_t* src, uint8_t* out, int32_t width, int64_t step,
                                int32_t format) {
  write_row(out, width, step, format, [src](int32_t i, uint8_t* r, uint8_t* g, uint8_t* b) {
    // Stored order is blue, green, red, with no padding between pixels.
    const uint8_t* p = src + 3 * static_cast<size_t>(i);
    *b = p[0];
    *g = p[1];
    *r = p[2];
  });
}

void KIVOI_BMP_Write32bitOutput(const uint8_t* src, uint8_t* out, int32_t width, int64_t step,
                                int32_t format) {
  write_row(out, width, step, format, [src](int32_t i, uint8_t* r, uint8_t* g, uint8_t* b) {
    // The fourth stored byte is skipped; layouts with alpha get 255 from store.
    const uint8_t* p = src + 4 * static_cast<size_t>(i);
    *b = p[0];
    *g = p[1];
    *r = p[2];
  });
}

void KIVOI_BMP_WriteResizedOutput(const uint32_t* sums, uint8_t* out, int32_t width, int64_t step,
                                  int32_t format) {
  write_row(out, width, step, format, [sums](int32_t i, uint8_t* r, uint8_t* g, uint8_t* b) {
    // Each channel has a 10-bit field holding the sum of four 8-bit samples. The largest sum, 4 *
    // 255 = 1020, stays below 1024, so channels do not carry into each other. Shifting by 2 gives
    // the average, rounded down: 255 + 255 + 0 + 1 = 511 becomes 127.
    const uint32_t v = sums[i];
    *r = static_cast<uint8_t>(((v >> 20) & 0x3FF) >> 2);
    *g = static_cast<uint8_t>(((v >> 10) & 0x3FF) >> 2);
    *b = static_cast<uint8_t>((v & 0x3FF) >> 2);
  });
}

void KIVOI_BMP_WriteResizedOutputWithAlpha(const uint32_t* sums, uint8_t* out, int32_t width,
                                           int64_t step, int32_t format) {
  write_row(out, width, step, format, [sums](int32_t i, uint8_t* r, uint8_t* g, uint8_t* b) {
    // The words here are finished 8-bit channels, not sums, so nothing is divided. The top byte is
    // ignored and alpha is written as 255 where the layout has it.
    const uint32_t v = sums[i];
    *r = static_cast<uint8_t>(v >> 16);
    *g = static_cast<uint8_t>(v >> 8);
    *b = static_cast<uint8_t>(v);
  });
}

void putPixel(uint8_t* buffer, const uint8_t* palette, int64_t pixel, uint8_t index,
              int32_t format) {
  const int32_t bytes = zv::codecs::bmp_pixel_bytes(format);
  // Without this test an unknown format would give a pixel size of 0 and every position would fall
  // on the start of the buffer.
  if (bytes == 0) return;
  const uint8_t* e = palette + 4 * static_cast<size_t>(index);
  // pixel counts whole pixels from buffer, and the entry is stored blue first, hence the reversed
  // e[2], e[1], e[0].
  zv::codecs::bmp_store_rgb(buffer + static_cast<ptrdiff_t>(pixel) * bytes, e[2], e[1], e[0],
                            format);
}
