// Input fetchers: one iMCU row of the caller's image into the per-component
// sample rows, converted to YCbCr and subsampled as the colour format needs,
// with each format's edge rule. Each fetcher advances the state's input
// pointers to the rows of the next call.
#include <cstdint>
#include <cstring>

#include "frame/os_wrappers.h"
#include "jpeg/encoder/encoder_state.h"
#include "jpeg/encoder/rgb_ycc_kernels.h"
#include "platform/android_log.h"
#include "zorvi/zorvikivo_encode.h"

namespace zv::jpegenc {
namespace {

// Fills the encoder's component sample rows from one iMCU row of input. A fetcher reads planes or
// packed_input from where the last call stopped, writes the rows that rows_of returns, and moves
// the input pointers on, so calls must follow the image from top to bottom. YUV input is copied or
// split, while RGB input is converted and its chroma halved in both directions. Separately,
// __ivo_jpeg_enc_down_scale_yuv422 resizes a whole packed image to planar 4:2:0 without using the
// state.
inline EncComponent& comp(JEInfo* s, int k) { return s->components[k]; }
inline uint8_t** rows_of(JEInfo* s, int k) { return s->samples->rows[k]; }

// Samples from `from` up to `to` take the value of sample from - 1.
inline void replicate_right(uint8_t* row, uint32_t from, uint32_t to) {
  // With from at 0 there is no sample to repeat, and row[from - 1] would lie before the row. For
  // 13 real columns padded to 16, columns 13 to 15 take the value of column 12.
  if (from == 0 || from >= to) return;
  std::memset(row + from, row[from - 1], to - from);
}

// Rows `from` .. `to` - 1 copy the row above them, `width` samples each.
inline void replicate_down(uint8_t** rows, uint32_t from, uint32_t to, uint32_t width) {
  // The copies chain: with 14 real rows of 16, row 14 copies row 13 and row 15 copies row 14.
  // Starting at row 0 copies nothing, as there is no row above it.
  for (uint32_t r = from; r < to && r > 0; ++r) std::memcpy(rows[r], rows[r - 1], width);
}

// 12-bit fixed-point conversions of the RGB565 and RGB888 readers; chroma
// rounds towards minus infinity.
inline uint8_t luma12(int32_t r, int32_t g, int32_t b) {
  // The weights add up to 4096, so gray keeps its value and the result stays within 0 to 255
  // without clamping.
  return static_cast<uint8_t>((1225 * r + 2404 * g + 467 * b) >> 12);
}
inline uint8_t cb12(int32_t r, int32_t g, int32_t b) {
  // The weights add up to 0, so gray gives 128. Pure blue gives 127 + 128 = 255, and full red with
  // full green gives -128 + 128 = 0, so no clamping is needed.
  return static_cast<uint8_t>(((-691 * r - 1357 * g + 2048 * b) >> 12) + 128);
}
inline uint8_t cr12(int32_t r, int32_t g, int32_t b) {
  return static_cast<uint8_t>(((2048 * r - 1715 * g - 333 * b) >> 12) + 128);
}

struct Rgb {
  int32_t r, g, b;
};

inline Rgb expand565(const uint8_t* p) {
  // Reads the low byte first, whatever the byte order of the CPU.
  const uint32_t v = static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8);
  // The low bits that RGB565 lacks are set to the middle of their range: 0xFFFF gives 252, 254,
  // 252 and 0 gives 4, 2, 4.
  return {static_cast<int32_t>(((v >> 8) & 0xF8) | 4), static_cast<int32_t>(((v >> 3) & 0xFC) | 2),
          static_cast<int32_t>(((v & 0x1F) << 3) | 4)};
}

// Red-blue order of the RGBA and BGRA readers.
template <bool kBgr>
int32_t fetch_xrgb(JEInfo* s) {
  const RgbYccKernels& k = *s->rgb_ycc;
  const RgbxRowFn convert = kBgr ? k.bgrx : k.rgbx;
  const uint32_t w = s->image_width;
  // strides[0] counts pixels here, while the planar fetcher adds it to a byte pointer as it
  // stands.
  const size_t stride = static_cast<size_t>(s->strides[0]) * 4;
  const uint32_t real = comp(s, 0).rows_in_imcu;
  const uint32_t chroma_width = comp(s, 1).padded_width;
  uint8_t** y = rows_of(s, 0);
  uint8_t** cb = rows_of(s, 1);
  uint8_t** cr = rows_of(s, 2);
  // Two full-width chroma rows are enough: row r uses scratch row r & 1, and an odd row completes
  // the pair that k.box reduces to one chroma row.
  uint8_t** cb_full = s->samples->scratch[1];
  uint8_t** cr_full = s->samples->scratch[2];
  for (uint32_t r = 0; r < real; ++r) {
    s->scratch_words[0][0] = y[r];
    s->scratch_words[1][0] = cb_full[r & 1];
    s->scratch_words[2][0] = cr_full[r & 1];
    convert(w, s->packed_input, s->scratch_words[0][0], s->scratch_words[1][0],
            s->scratch_words[2][0]);
    s->packed_input += stride;
    if (r & 1) {
      k.box(chroma_width, cb_full[0], cb_full[1], cb[(r - 1) / 2]);
      k.box(chroma_width, cr_full[0], cr_full[1], cr[(r - 1) / 2]);
    }
  }
  // A lone last row is paired with itself: with 5 rows, row 4 lies in scratch row 0 and gives
  // chroma row 2.
  if (real & 1) {
    const uint32_t last = real - 1;
    k.box(chroma_width, cb_full[last & 1], cb_full[last & 1], cb[last / 2]);
    k.box(chroma_width, cr_full[last & 1], cr_full[last & 1], cr[last / 2]);
  }
  return 1;
}

}  // namespace
}  // namespace zv::jpegenc

using namespace zv::jpegenc;

extern "C" {

// Copies planes, with sizes taken from the component itself, so gray and subsampled colour share
// the loop. Padding to the right comes before the copies downwards, because those take the padded
// width.
int32_t __ivo_jpeg_enc_get_raw_data(JEInfo* s) {
  for (int k = 0; k < s->num_components; ++k) {
    const EncComponent& c = comp(s, k);
    uint8_t** rows = rows_of(s, k);
    for (uint32_t r = 0; r < c.rows_in_imcu; ++r) {
      std::memcpy(rows[r], s->planes[k], c.downsampled_width);
      s->planes[k] += s->strides[k];
      replicate_right(rows[r], c.downsampled_width, c.padded_width);
    }
    // The last iMCU row may have fewer real rows: with 5 of 8, rows 5 to 7 repeat row 4.
    replicate_down(rows, c.rows_in_imcu, c.rows_per_imcu, c.padded_width);
  }
  return 1;
}

int32_t __ivo_jpeg_enc_get_raw_yuv420_nv21_data(JEInfo* s) {
  const EncComponent& y = comp(s, 0);
  uint8_t** luma = rows_of(s, 0);
  for (uint32_t r = 0; r < y.rows_in_imcu; ++r) {
    std::memcpy(luma[r], s->planes[0], y.downsampled_width);
    s->planes[0] += s->strides[0];
    replicate_right(luma[r], y.downsampled_width, y.padded_width);
  }
  replicate_down(luma, y.rows_in_imcu, y.rows_per_imcu, y.padded_width);
  const EncComponent& c = comp(s, 1);
  uint8_t** cb = rows_of(s, 1);
  uint8_t** cr = rows_of(s, 2);
  const uint32_t cw = c.downsampled_width;
  // The pairs start at the lower of the two chroma pointers: V U for NV21,
  // U V for NV12.
  const SplitPairsFn split = s->rgb_ycc->split_pairs;
  // Stays true for later calls too, because both chroma pointers move by the same stride.
  const bool v_first = s->planes[2] < s->planes[1];
  for (uint32_t r = 0; r < c.rows_in_imcu; ++r) {
    if (v_first) {
      split(cw, s->planes[2], cr[r], cb[r]);
    } else {
      split(cw, s->planes[1], cb[r], cr[r]);
    }
    replicate_right(cb[r], cw, c.padded_width);
    replicate_right(cr[r], cw, c.padded_width);
    s->planes[1] += s->strides[1];
    // Uses strides[1] as well, since both pointers lie in the same interleaved plane.
    s->planes[2] += s->strides[1];
  }
  replicate_down(cb, c.rows_in_imcu, c.rows_per_imcu, c.padded_width);
  replicate_down(cr, c.rows_in_imcu, c.rows_per_imcu, c.padded_width);
  return 1;
}

// An odd last pixel is read from its incomplete pair (Y0, U and V; the row
// holds all four bytes of that pair), so the last column keeps its colour.
int32_t __ivo_jpeg_enc_get_raw_yuyv_data(JEInfo* s) {
  const uint32_t w = s->image_width;
  // Rounds up to whole four-byte pairs: width 5 gives 13 & ~3 = 12 bytes, and width 4 gives 8.
  const size_t stride = (2 * static_cast<size_t>(w) + 3) & ~size_t{3};
  const EncComponent& yc = comp(s, 0);
  uint8_t** ys = rows_of(s, 0);
  uint8_t** cb = rows_of(s, 1);
  uint8_t** cr = rows_of(s, 2);
  const uint32_t pairs = (w + 1) / 2;
  // Chroma is halved across but not down: it has a row for each luma row, at half the padded
  // width.
  const uint32_t chroma_end = yc.padded_width / 2;
  for (uint32_t r = 0; r < yc.rows_in_imcu; ++r) {
    const uint8_t* in = s->planes[0];
    uint8_t* y = ys[r];
    for (uint32_t p = 0; p < w / 2; ++p) {
      y[2 * p] = in[4 * p];
      cb[r][p] = in[4 * p + 1];
      y[2 * p + 1] = in[4 * p + 2];
      cr[r][p] = in[4 * p + 3];
    }
    if (w & 1) {
      // The half-used last pair: for width 5, p is 2, so bytes 8, 9 and 11 are read and the second
      // luma at byte 10 is skipped.
      const uint32_t p = w / 2;
      y[2 * p] = in[4 * p];
      cb[r][p] = in[4 * p + 1];
      cr[r][p] = in[4 * p + 3];
    }
    replicate_right(y, w, yc.padded_width);
    replicate_right(cb[r], pairs, chroma_end);
    replicate_right(cr[r], pairs, chroma_end);
    s->planes[0] += stride;
  }
  replicate_down(ys, yc.rows_in_imcu, yc.rows_per_imcu, yc.padded_width);
  replicate_down(cb, yc.rows_in_imcu, yc.rows_per_imcu, chroma_end);
  replicate_down(cr, yc.rows_in_imcu, yc.rows_per_imcu, chroma_end);
  return 1;
}

// Pixels pair by pair; an odd last column (and a width of 1) pairs the last
// pixel with itself. An odd last row is paired with itself.
int32_t __ivo_jpeg_enc_get_raw_rgb565_data(JEInfo* s) {
  const uint32_t w = s->image_width;
  const size_t row_bytes = static_cast<size_t>(w) * 2;
  const EncComponent& yc = comp(s, 0);
  const EncComponent& cc = comp(s, 1);
  const uint32_t real = yc.rows_in_imcu;
  uint8_t** ys = rows_of(s, 0);
  uint8_t** cb = rows_of(s, 1);
  uint8_t** cr = rows_of(s, 2);
  // Each pass makes two luma rows and one chroma row. With 5 rows the third pass has b equal to a,
  // so luma row 5 repeats row 4, and the sample rows must have room for it.
  for (uint32_t j = 0; 2 * j < real; ++j) {
    const uint8_t* a = s->packed_input + row_bytes * (2 * j);
    const uint8_t* b = 2 * j + 1 < real ? a + row_bytes : a;
    uint8_t* ya = ys[2 * j];
    uint8_t* yb = ys[2 * j + 1];
    for (uint32_t x = 0; x < w; x += 2) {
      const uint32_t x1 = x + 1 < w ? x + 1 : x;
      const Rgb p0 = expand565(a + 2 * x), p1 = expand565(a + 2 * x1);
      const Rgb q0 = expand565(b + 2 * x), q1 = expand565(b + 2 * x1);
      ya[x] = luma12(p0.r, p0.g, p0.b);
      yb[x] = luma12(q0.r, q0.g, q0.b);
      if (x1 != x) {
        ya[x1] = luma12(p1.r, p1.g, p1.b);
        yb[x1] = luma12(q1.r, q1.g, q1.b);
      }
      // Averages in RGB, so one conversion serves four pixels: 252, 252, 4 and 4 give 512 >> 2 =
      // 128. A pixel paired with itself counts twice, which keeps the divisor at four on the
      // edges.
      const int32_t mr = (p0.r + p1.r + q0.r + q1.r) >> 2;
      const int32_t mg = (p0.g + p1.g + q0.g + q1.g) >> 2;
      const int32_t mb = (p0.b + p1.b + q0.b + q1.b) >> 2;
      cb[j][x / 2] = cb12(mr, mg, mb);
      cr[j][x / 2] = cr12(mr, mg, mb);
    }
    replicate_right(ya, w, yc.padded_width);
    replicate_right(yb, w, yc.padded_width);
    replicate_right(cb[j], (w + 1) / 2, cc.padded_width);
    replicate_right(cr[j], (w + 1) / 2, cc.padded_width);
  }
  // The loop addresses rows from an unmoved base, so the pointer advances once, here, by the real
  // rows.
  s->packed_input += row_bytes * real;
  return 1;
}

// Does no averaging, unlike the RGB565 fetcher: chroma comes from the left pixel of each pair in
// the upper row of each row pair. Rows are taken as width * 3 bytes without padding.
int32_t __ivo_jpeg_enc_get_raw_rgb888_data(JEInfo* s) {
  const uint32_t w = s->image_width;
  const size_t row_bytes = static_cast<size_t>(w) * 3;
  const uint32_t real = comp(s, 0).rows_in_imcu;
  uint8_t** ys = rows_of(s, 0);
  uint8_t** cb = rows_of(s, 1);
  uint8_t** cr = rows_of(s, 2);
  for (uint32_t j = 0; 2 * j < real; ++j) {
    const uint8_t* a = s->packed_input;
    for (uint32_t x = 0; x < w; ++x) {
      const uint8_t* p = a + 3 * x;
      ys[2 * j][x] = luma12(p[0], p[1], p[2]);
      if ((x & 1) == 0) {
        cb[j][x / 2] = cb12(p[0], p[1], p[2]);
        cr[j][x / 2] = cr12(p[0], p[1], p[2]);
      }
    }
    s->packed_input += row_bytes;
    // A lone last row has already given its luma and chroma above, and there is no second row to
    // read.
    if (2 * j + 1 < real) {
      const uint8_t* b = s->packed_input;
      for (uint32_t x = 0; x < w; ++x) {
        const uint8_t* p = b + 3 * x;
        ys[2 * j + 1][x] = luma12(p[0], p[1], p[2]);
      }
      s->packed_input += row_bytes;
    }
  }
  return 1;
}

// The template argument fixes the channel order at compile time and so picks the rgbx or the bgrx
// kernel.
int32_t __ivo_jpeg_enc_get_raw_rgba8888_data(JEInfo* s) { return fetch_xrgb<false>(s); }

int32_t __ivo_jpeg_enc_get_raw_bgra8888_data(JEInfo* s) { return fetch_xrgb<true>(s); }

}  // extern "C"

namespace {

// Packed 4:2:2 rows (Y0, U, Y1, V per pair, floor(W/2) x 4 bytes) into
// sample rows: every row gives luma; chroma comes from every row (4:2:2
// rows) or from the first row of each pair (4:2:0 rows, a lone last row
// included).
template <bool kEveryRow>
int32_t fetch_packed422(JEInfo* s) {
  const uint32_t w = s->image_width;
  const uint32_t real = s->num_components == 3 ? comp(s, 0).rows_in_imcu : 0;
  // Input without a whole pair to read returns 1 with nothing written, so it does not count as a
  // failure.
  if (real == 0 || w < 2 || s->packed_input == nullptr) return 1;
  // Width 5 steps 8 bytes here, whereas the YUYV fetcher steps 12, because this layout stores no
  // half-used pair.
  const size_t row_bytes = static_cast<size_t>(w / 2) * 4;
  for (uint32_t r = 0; r < real; ++r) {
    const uint8_t* in = s->packed_input;
    uint8_t* y = rows_of(s, 0)[r];
    const bool chroma = kEveryRow || (r & 1) == 0;
    // With halved rows, input rows 0, 2 and 4 write chroma rows 0, 1 and 2.
    const uint32_t cr_row = kEveryRow ? r : r / 2;
    for (uint32_t p = 0; p < w / 2; ++p) {
      y[2 * p] = in[4 * p];
      y[2 * p + 1] = in[4 * p + 2];
      if (chroma) {
        rows_of(s, 1)[cr_row][p] = in[4 * p + 1];
        rows_of(s, 2)[cr_row][p] = in[4 * p + 3];
      }
    }
    s->packed_input += row_bytes;
  }
  return 1;
}

}  // namespace

extern "C" {

int32_t __ivo_jpeg_enc_get_raw_lumacore422_data(JEInfo* s) { return fetch_packed422<false>(s); }

int32_t __ivo_jpeg_enc_get_raw_lumacore422_data_for_yuv422(JEInfo* s) {
  return fetch_packed422<true>(s);
}

// Unpacks words that hold three sums of four samples: luma from bit 20, U from bit 10 and V from
// bit 0. The shifts by 22, 12 and 2 also divide by four, and the cast to uint8_t drops the fields
// above.
void __ivo_jpeg_enc_write_yuv_to_yuv420(const uint32_t* sums, uint32_t count, uint8_t* const* out,
                                        uint32_t row) {
  uint8_t* y = out[0];
  for (uint32_t j = 0; j < count; ++j) y[j] = static_cast<uint8_t>(sums[j] >> 22);
  // Chroma is taken from even rows and even columns, not averaged over 2 x 2 output pixels.
  if (row & 1) return;
  for (uint32_t j = 0; j < count; j += 2) {
    out[1][j / 2] = static_cast<uint8_t>(sums[j] >> 12);
    out[2][j / 2] = static_cast<uint8_t>(sums[j] >> 2);
  }
}

// Averages four source points per output pixel, a quarter and three quarters of the way along each
// side of the area it covers. src_stride counts pixels of two bytes. A null pointer, a zero side
// or a failed allocation returns with dst unwritten.
void __ivo_jpeg_enc_down_scale_yuv422(const uint8_t* src, uint32_t sw, uint32_t sh,
                                      uint32_t src_stride, uint8_t* dst, uint32_t dw, uint32_t dh) {
  if (src == nullptr || dst == nullptr || sw == 0 || sh == 0 || dw == 0 || dh == 0) return;
  auto* acc = static_cast<uint32_t*>(ZORVIKIVO_OsMalloc(sizeof(uint32_t) * 2 * static_cast<size_t>(dw)));
  if (acc == nullptr) {
    ZV_LOGI(kLogTag, "[%s : memalloc Fail!!(%d)]\n", "__ivo_jpeg_enc_down_scale_yuv422", 8455);
    return;
  }
  const size_t chroma_w = (dw + 1) / 2;
  uint8_t* u_plane = dst + static_cast<size_t>(dw) * dh;
  // For a 5 x 3 output, U starts at byte 15 and V at 15 + 3 * 2 = 21, 27 bytes in all.
  uint8_t* v_plane = u_plane + chroma_w * ((dh + 1) / 2);
  auto sample = [&](uint64_t x, uint64_t y) -> uint32_t {
    const uint8_t* px = src + (y * src_stride + x) * 2;
    const uint8_t* pair = src + (y * src_stride + (x & ~uint64_t{1})) * 2;
    // Four samples sum to at most 1020, which fits in ten bits, so adding these words carries
    // nothing into the next field. Pixel 5 takes luma from byte 10 of its row and chroma from
    // bytes 9 and 11.
    return (static_cast<uint32_t>(px[0]) << 20) | (static_cast<uint32_t>(pair[1]) << 10) | pair[3];
  };
  for (uint32_t i = 0; i < dh; ++i) {
    uint32_t* sums = acc + static_cast<size_t>(i & 1) * dw;
    // Reducing 8 rows to 4, output row 1 reads source rows (8 + 2) / 4 = 2 and (8 + 6) / 4 = 3.
    const uint64_t y0 = (static_cast<uint64_t>(i) * sh + sh / 4) / dh;
    // Adds three quarters of sh, rounded down, in a form that does not compute 3 * sh in 32 bits.
    // The dividend stays below (i + 1) * sh, so the row stays below sh.
    const uint64_t y1 = (static_cast<uint64_t>(i) * sh + 3 * (sh / 4) + (3 * (sh % 4)) / 4) / dh;
    for (uint32_t j = 0; j < dw; ++j) {
      const uint64_t x0 = (static_cast<uint64_t>(j) * sw + sw / 4) / dw;
      const uint64_t x1 = (static_cast<uint64_t>(j) * sw + 3 * (sw / 4) + (3 * (sw % 4)) / 4) / dw;
      sums[j] = sample(x0, y0) + sample(x1, y0) + sample(x0, y1) + sample(x1, y1);
    }
    // Rows 2n and 2n + 1 get the same chroma row, which the writer fills on the even one.
    uint8_t* const out[3] = {dst + static_cast<size_t>(i) * dw, u_plane + chroma_w * (i / 2),
                             v_plane + chroma_w * (i / 2)};
    __ivo_jpeg_enc_write_yuv_to_yuv420(sums, dw, out, i);
  }
  ZORVIKIVO_OsFree(acc);
}

}  // extern "C"
