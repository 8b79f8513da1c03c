// YUV 4:2:0 (limited range) to packed RGB row kernels.
//
// Two arithmetics, each with its scalar reference (_c) and its NEON twin
// (_neon), bit-exact with each other for every width:
//   one-sum:  channel = clamp((1192 (Y - 16) + chroma products) >> 10)
//   split:    channel = clamp(((1192 (Y - 16)) >> 10) + rounded chroma term),
//             each chroma term (products + 512) >> 10 on its own.
// Shifts are arithmetic (floor). The two can differ by one in any channel.
// Chroma is replicated: pair i of a chroma row serves pixels 2i and 2i + 1 of
// the one or two luma rows converted with it.
#ifndef ZORVI_TRANSFORM_YUV_RGB_KERNELS_H_
#define ZORVI_TRANSFORM_YUV_RGB_KERNELS_H_

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace zv::transform {

// Coefficients with 10 fractional bits; luma multiplies Y - 16, the others
// Cb - 128 or Cr - 128.
struct YuvRgbCoeffs {
  int32_t luma;
  int32_t cr_r;
  int32_t cr_g;
  int32_t cb_g;
  int32_t cb_b;
};

inline constexpr YuvRgbCoeffs kYuvBt601 = {1192, 1634, -833, -400, 2066};
inline constexpr YuvRgbCoeffs kYuvBt709 = {1192, 1836, -545, -218, 2162};

enum class YuvMath { kOneSum, kSplit };
// Chroma rows: interleaved (Cb, Cr) pairs, interleaved (Cr, Cb) pairs, or a
// Cb row with a separate Cr row.
enum class YuvChroma { kNv12, kNv21, kPlanar };
// Pixel byte orders: R G B 255, B G R 255, R G B.
enum class RgbLayout { kRgba, kBgra, kRgb };

inline constexpr int kYuvMathCount = 2;
inline constexpr int kYuvChromaCount = 3;
inline constexpr int kRgbLayoutCount = 3;

template <RgbLayout L>
inline constexpr int32_t kRgbBytes = L == RgbLayout::kRgb ? 3 : 4;

// Converts luma row y_a, and y_b when it is not null, with one chroma row
// into out_a (and out_b). chroma: the pair row, or the Cb row with cr the Cr
// row (planar; cr unused otherwise). Reads width luma bytes per row and the
// chroma of (width + 1) / 2 pairs; writes width pixels per row; width >= 0.
using YuvRgbRowsFn = void (*)(const YuvRgbCoeffs& k, int32_t width, const uint8_t* y_a,
                              const uint8_t* y_b, const uint8_t* chroma, const uint8_t* cr,
                              uint8_t* out_a, uint8_t* out_b);

// Cell form: input_buf[0][0] luma row A, [1][0] chroma row (pairs, or Cb),
// [2][0] Cr row (planar only), [3][0] luma row B (two-row kernels only);
// output_rows[0] row A, [1] row B. Split arithmetic.
using YuvCellKernel = void (*)(int32_t count, const uint8_t* const* const* input_buf,
                               uint8_t* const* output_rows);
// Row-table form: tables = {luma rows, Cb rows, Cr rows}; converts rows
// start .. start + num_rows - 1 into output_rows[0 .. num_rows - 1]; each Cb
// and Cr byte serves two adjacent pixels. num_rows < 1 converts nothing.
using YuvRowTableKernel = void (*)(int32_t count, const uint8_t* const* const* tables,
                                   uint32_t start, uint8_t* const* output_rows,
                                   int32_t num_rows);

// The named kernels: NV12 / NV21 to RGB888 or RGBA8888, BT.601 unless _709,
// two rows (_2row) or one (_row).
void nv12_to_rgb888_2row_c(int32_t count, const uint8_t* const* const* input_buf,
                           uint8_t* const* output_rows);
void nv12_to_rgb888_2row_neon(int32_t count, const uint8_t* const* const* input_buf,
                              uint8_t* const* output_rows);
void nv12_to_rgba8888_2row_c(int32_t count, const uint8_t* const* const* input_buf,
                             uint8_t* const* output_rows);
void nv12_to_rgba8888_2row_neon(int32_t count, const uint8_t* const* const* input_buf,
                                uint8_t* const* output_rows);
void nv12_to_rgb888_row_c(int32_t count, const uint8_t* const* const* input_buf,
                          uint8_t* const* output_rows);
void nv12_to_rgb888_row_neon(int32_t count, const uint8_t* const* const* input_buf,
                             uint8_t* const* output_rows);
void nv12_to_rgba8888_row_c(int32_t count, const uint8_t* const* const* input_buf,
                            uint8_t* const* output_rows);
void nv12_to_rgba8888_row_neon(int32_t count, const uint8_t* const* const* input_buf,
                               uint8_t* const* output_rows);
void nv12_to_rgba8888_709_2row_c(int32_t count, const uint8_t* const* const* input_buf,
                                 uint8_t* const* output_rows);
void nv12_to_rgba8888_709_2row_neon(int32_t count, const uint8_t* const* const* input_buf,
                                    uint8_t* const* output_rows);
void nv12_to_rgba8888_709_row_c(int32_t count, const uint8_t* const* const* input_buf,
                                uint8_t* const* output_rows);
void nv12_to_rgba8888_709_row_neon(int32_t count, const uint8_t* const* const* input_buf,
                                   uint8_t* const* output_rows);
void nv21_to_rgb888_2row_c(int32_t count, const uint8_t* const* const* input_buf,
                           uint8_t* const* output_rows);
void nv21_to_rgb888_2row_neon(int32_t count, const uint8_t* const* const* input_buf,
                              uint8_t* const* output_rows);
void nv21_to_rgba8888_2row_c(int32_t count, const uint8_t* const* const* input_buf,
                             uint8_t* const* output_rows);
void nv21_to_rgba8888_2row_neon(int32_t count, const uint8_t* const* const* input_buf,
                                uint8_t* const* output_rows);
void nv21_to_rgb888_row_c(int32_t count, const uint8_t* const* const* input_buf,
                          uint8_t* const* output_rows);
void nv21_to_rgb888_row_neon(int32_t count, const uint8_t* const* const* input_buf,
                             uint8_t* const* output_rows);
void nv21_to_rgba8888_row_c(int32_t count, const uint8_t* const* const* input_buf,
                            uint8_t* const* output_rows);
void nv21_to_rgba8888_row_neon(int32_t count, const uint8_t* const* const* input_buf,
                               uint8_t* const* output_rows);
void nv21_to_rgba8888_709_2row_c(int32_t count, const uint8_t* const* const* input_buf,
                                 uint8_t* const* output_rows);
void nv21_to_rgba8888_709_2row_neon(int32_t count, const uint8_t* const* const* input_buf,
                                    uint8_t* const* output_rows);
void nv21_to_rgba8888_709_row_c(int32_t count, const uint8_t* const* const* input_buf,
                                uint8_t* const* output_rows);
void nv21_to_rgba8888_709_row_neon(int32_t count, const uint8_t* const* const* input_buf,
                                   uint8_t* const* output_rows);

void yuv420_to_bgra8888_row_c(int32_t count, const uint8_t* const* const* tables, uint32_t start,
                              uint8_t* const* output_rows, int32_t num_rows);
void yuv420_to_bgra8888_row_neon(int32_t count, const uint8_t* const* const* tables,
                                 uint32_t start, uint8_t* const* output_rows, int32_t num_rows);

struct YuvRgbKernels {
  YuvCellKernel nv12_to_rgb888_2row;
  YuvCellKernel nv12_to_rgba8888_2row;
  YuvCellKernel nv12_to_rgb888_row;
  YuvCellKernel nv12_to_rgba8888_row;
  YuvCellKernel nv12_to_rgba8888_709_2row;
  YuvCellKernel nv12_to_rgba8888_709_row;
  YuvCellKernel nv21_to_rgb888_2row;
  YuvCellKernel nv21_to_rgba8888_2row;
  YuvCellKernel nv21_to_rgb888_row;
  YuvCellKernel nv21_to_rgba8888_row;
  YuvCellKernel nv21_to_rgba8888_709_2row;
  YuvCellKernel nv21_to_rgba8888_709_row;
  YuvRowTableKernel yuv420_to_bgra8888_row;
  // Every arithmetic x chroma x layout: rows[math][chroma][layout].
  YuvRgbRowsFn rows[kYuvMathCount][kYuvChromaCount][kRgbLayoutCount];
};

const YuvRgbKernels& yuv_rgb_kernels_c();
const YuvRgbKernels& yuv_rgb_kernels_neon();
// The one dispatch point; obeys zv::platform::force_scalar().
const YuvRgbKernels& select_yuv_rgb();

inline YuvRgbRowsFn yuv_rgb_rows(const YuvRgbKernels& kernels, YuvMath m, YuvChroma c,
                                 RgbLayout l) {
  return kernels.rows[static_cast<int>(m)][static_cast<int>(c)][static_cast<int>(l)];
}

// ---- Scalar definition, shared by the reference kernels and the vector tails.

inline uint8_t clamp_u8(int32_t v) {
  return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
}

// Chroma part of each channel for one pair: the raw products (one-sum) or the
// rounded terms (split).
struct YuvPairTerms {
  int32_t r;
  int32_t g;
  int32_t b;
};

template <YuvMath M>
inline YuvPairTerms yuv_pair_terms(const YuvRgbCoeffs& k, int32_t cb, int32_t cr) {
  cb -= 128;
  cr -= 128;
  const YuvPairTerms p = {k.cr_r * cr, k.cb_g * cb + k.cr_g * cr, k.cb_b * cb};
  if constexpr (M == YuvMath::kOneSum) {
    return p;
  } else {
    return {(p.r + 512) >> 10, (p.g + 512) >> 10, (p.b + 512) >> 10};
  }
}

template <YuvMath M, RgbLayout L>
inline void yuv_put_pixel(const YuvRgbCoeffs& k, const YuvPairTerms& t, int32_t y, uint8_t* out) {
  const int32_t luma = k.luma * (y - 16);
  uint8_t r;
  uint8_t g;
  uint8_t b;
  if constexpr (M == YuvMath::kOneSum) {
    r = clamp_u8((luma + t.r) >> 10);
    g = clamp_u8((luma + t.g) >> 10);
    b = clamp_u8((luma + t.b) >> 10);
  } else {
    const int32_t l = luma >> 10;
    r = clamp_u8(l + t.r);
    g = clamp_u8(l + t.g);
    b = clamp_u8(l + t.b);
  }
  if constexpr (L == RgbLayout::kBgra) {
    out[0] = b;
    out[1] = g;
    out[2] = r;
  } else {
    out[0] = r;
    out[1] = g;
    out[2] = b;
  }
  if constexpr (L != RgbLayout::kRgb) {
    out[3] = 255;
  }
}

// Converts pixels x .. width - 1 (x even) of one or two rows; see YuvRgbRowsFn.
template <YuvMath M, YuvChroma C, RgbLayout L>
inline void yuv_rows_scalar(const YuvRgbCoeffs& k, int32_t x, int32_t width, const uint8_t* y_a,
                            const uint8_t* y_b, const uint8_t* chroma, const uint8_t* cr,
                            uint8_t* out_a, uint8_t* out_b) {
  constexpr ptrdiff_t bpp = kRgbBytes<L>;
  for (ptrdiff_t p0 = x; p0 < width; p0 += 2) {
    const ptrdiff_t i = p0 >> 1;
    int32_t cb_v;
    int32_t cr_v;
    if constexpr (C == YuvChroma::kNv12) {
      cb_v = chroma[2 * i];
      cr_v = chroma[2 * i + 1];
    } else if constexpr (C == YuvChroma::kNv21) {
      cr_v = chroma[2 * i];
      cb_v = chroma[2 * i + 1];
    } else {
      cb_v = chroma[i];
      cr_v = cr[i];
    }
    const YuvPairTerms t = yuv_pair_terms<M>(k, cb_v, cr_v);
    const ptrdiff_t end = width - p0 >= 2 ? p0 + 2 : p0 + 1;
    for (ptrdiff_t p = p0; p < end; ++p) {
      const ptrdiff_t o = p * bpp;
      yuv_put_pixel<M, L>(k, t, y_a[p], out_a + o);
      if (y_b != nullptr) {
        yuv_put_pixel<M, L>(k, t, y_b[p], out_b + o);
      }
    }
  }
}

// ---- Shared shapes of the two kernel files.

// A cell-form kernel over semi-planar chroma (cell 2 is not read).
template <YuvRgbRowsFn Rows, const YuvRgbCoeffs* K, bool kTwoRows>
inline void yuv_cell_call(int32_t count, const uint8_t* const* const* input_buf,
                          uint8_t* const* output_rows) {
  if (count < 1) {
    return;
  }
  Rows(*K, count, input_buf[0][0], kTwoRows ? input_buf[3][0] : nullptr, input_buf[1][0], nullptr,
       output_rows[0], kTwoRows ? output_rows[1] : nullptr);
}

// A row-table kernel over planar chroma, BT.601.
template <YuvRgbRowsFn Rows>
inline void yuv_row_table_call(int32_t count, const uint8_t* const* const* tables, uint32_t start,
                               uint8_t* const* output_rows, int32_t num_rows) {
  if (count < 1) {
    return;
  }
  for (int32_t r = 0; r < num_rows; ++r) {
    const uint32_t i = start + static_cast<uint32_t>(r);
    Rows(kYuvBt601, count, tables[0][i], nullptr, tables[1][i], tables[2][i], output_rows[r],
         nullptr);
  }
}

// Fills the rows table from R<M, C, L>::run, a YuvRgbRowsFn per combination.
template <template <YuvMath, YuvChroma, RgbLayout> class R>
constexpr YuvRgbKernels yuv_rgb_fill_rows(YuvRgbKernels t) {
  auto put = [&t](auto m, auto c) {
    constexpr YuvMath M = decltype(m)::value;
    constexpr YuvChroma C = decltype(c)::value;
    t.rows[static_cast<int>(M)][static_cast<int>(C)][static_cast<int>(RgbLayout::kRgba)] =
        R<M, C, RgbLayout::kRgba>::run;
    t.rows[static_cast<int>(M)][static_cast<int>(C)][static_cast<int>(RgbLayout::kBgra)] =
        R<M, C, RgbLayout::kBgra>::run;
    t.rows[static_cast<int>(M)][static_cast<int>(C)][static_cast<int>(RgbLayout::kRgb)] =
        R<M, C, RgbLayout::kRgb>::run;
  };
  using One = std::integral_constant<YuvMath, YuvMath::kOneSum>;
  using Split = std::integral_constant<YuvMath, YuvMath::kSplit>;
  using Nv12 = std::integral_constant<YuvChroma, YuvChroma::kNv12>;
  using Nv21 = std::integral_constant<YuvChroma, YuvChroma::kNv21>;
  using Planar = std::integral_constant<YuvChroma, YuvChroma::kPlanar>;
  put(One{}, Nv12{});
  put(One{}, Nv21{});
  put(One{}, Planar{});
  put(Split{}, Nv12{});
  put(Split{}, Nv21{});
  put(Split{}, Planar{});
  return t;
}

// Defines the named kernels <name>_<isa> and yuv_rgb_kernels_<isa>() of one
// ISA from its rows template R (inside namespace zv::transform).
#define ZV_DEFINE_YUV_RGB_KERNELS(isa, R)                                                     \
  ZV_YUV_CELL_DEF(isa, R, nv12_to_rgb888_2row, kNv12, kRgb, kYuvBt601, true)                  \
  ZV_YUV_CELL_DEF(isa, R, nv12_to_rgba8888_2row, kNv12, kRgba, kYuvBt601, true)               \
  ZV_YUV_CELL_DEF(isa, R, nv12_to_rgb888_row, kNv12, kRgb, kYuvBt601, false)                  \
  ZV_YUV_CELL_DEF(isa, R, nv12_to_rgba8888_row, kNv12, kRgba, kYuvBt601, false)               \
  ZV_YUV_CELL_DEF(isa, R, nv12_to_rgba8888_709_2row, kNv12, kRgba, kYuvBt709, true)           \
  ZV_YUV_CELL_DEF(isa, R, nv12_to_rgba8888_709_row, kNv12, kRgba, kYuvBt709, false)           \
  ZV_YUV_CELL_DEF(isa, R, nv21_to_rgb888_2row, kNv21, kRgb, kYuvBt601, true)                  \
  ZV_YUV_CELL_DEF(isa, R, nv21_to_rgba8888_2row, kNv21, kRgba, kYuvBt601, true)               \
  ZV_YUV_CELL_DEF(isa, R, nv21_to_rgb888_row, kNv21, kRgb, kYuvBt601, false)                  \
  ZV_YUV_CELL_DEF(isa, R, nv21_to_rgba8888_row, kNv21, kRgba, kYuvBt601, false)               \
  ZV_YUV_CELL_DEF(isa, R, nv21_to_rgba8888_709_2row, kNv21, kRgba, kYuvBt709, true)           \
  ZV_YUV_CELL_DEF(isa, R, nv21_to_rgba8888_709_row, kNv21, kRgba, kYuvBt709, false)           \
  void yuv420_to_bgra8888_row_##isa(int32_t count, const uint8_t* const* const* tables,        \
                                    uint32_t start, uint8_t* const* output_rows,              \
                                    int32_t num_rows) {                                       \
    yuv_row_table_call<R<YuvMath::kSplit, YuvChroma::kPlanar, RgbLayout::kBgra>::run>(        \
        count, tables, start, output_rows, num_rows);                                         \
  }                                                                                           \
  const YuvRgbKernels& yuv_rgb_kernels_##isa() {                                              \
    static constexpr YuvRgbKernels kTable = yuv_rgb_fill_rows<R>(YuvRgbKernels{               \
        nv12_to_rgb888_2row_##isa, nv12_to_rgba8888_2row_##isa, nv12_to_rgb888_row_##isa,     \
        nv12_to_rgba8888_row_##isa, nv12_to_rgba8888_709_2row_##isa,                          \
        nv12_to_rgba8888_709_row_##isa, nv21_to_rgb888_2row_##isa,                            \
        nv21_to_rgba8888_2row_##isa, nv21_to_rgb888_row_##isa, nv21_to_rgba8888_row_##isa,    \
        nv21_to_rgba8888_709_2row_##isa, nv21_to_rgba8888_709_row_##isa,                      \
        yuv420_to_bgra8888_row_##isa, {}});                                                   \
    return kTable;                                                                            \
  }

#define ZV_YUV_CELL_DEF(isa, R, name, chroma, layout, coeffs, two)                            \
  void name##_##isa(int32_t count, const uint8_t* const* const* input_buf,                    \
                    uint8_t* const* output_rows) {                                            \
    yuv_cell_call<R<YuvMath::kSplit, YuvChroma::chroma, RgbLayout::layout>::run, &coeffs,     \
                  two>(count, input_buf, output_rows);                                        \
  }

}  // namespace zv::transform

#endif  // ZORVI_TRANSFORM_YUV_RGB_KERNELS_H_
