// YUV 4:2:0 to RGB: NV12, NV21 and separate Y + UV planes to RGBA8888,
// BGRA8888 and RGB888; I420 to RGBA8888 and BGRA8888. Every form converts
// through one band routine, so the pool form gives the single-thread bytes:
// bands start on even rows and pair their rows as the whole image does.
#include "transform/yuv_to_rgb.h"

#include <cstddef>
#include <cstdint>

#include "frame/os_wrappers.h"
#include "platform/android_log.h"
#include "transform/band_frame.h"
#include "transform/transform.h"
#include "transform/yuv_rgb_kernels.h"

namespace zv::transform {
namespace {


enum class CscForm { kChoose, kSingle, kPool };

// How a band's rows are converted.
enum class CscPath {
  kCell,      // split arithmetic: two-row kernel per row pair, one-row kernel for a last row
  kRowTable,  // split arithmetic: the planar row-table kernel, one row per call
  kOneSum,    // one-sum arithmetic, a row pair per call
};

struct CscConv {
  YuvChroma chroma;
  RgbLayout layout;
  const YuvRgbCoeffs* coeffs;
  CscPath even_path;  // even widths
  CscPath odd_path;   // odd widths
  YuvCellKernel YuvRgbKernels::*two_row;  // kCell only
  YuvCellKernel YuvRgbKernels::*one_row;
  zv_threadpool_fn task;  // the band worker, as a pool task
};

template <void (*Worker)(CscRgbBandArgs*)>
uint32_t csc_task(void* args) {
  Worker(static_cast<CscRgbBandArgs*>(args));
  return 0;
}

using K = YuvRgbKernels;
constexpr YuvChroma kNv12 = YuvChroma::kNv12;
constexpr YuvChroma kNv21 = YuvChroma::kNv21;
constexpr YuvChroma kPlanar = YuvChroma::kPlanar;
constexpr RgbLayout kRgba = RgbLayout::kRgba;
constexpr RgbLayout kBgra = RgbLayout::kBgra;
constexpr RgbLayout kRgb = RgbLayout::kRgb;
constexpr CscPath kCell = CscPath::kCell;
constexpr CscPath kOneSum = CscPath::kOneSum;
constexpr CscPath kRowTable = CscPath::kRowTable;

// Semi-planar RGBA8888: the kernels for even widths, one sum for odd ones;
// BGRA8888 one sum; RGB888 the kernels. Planar RGBA8888 one sum; planar
// BGRA8888 the row-table kernel in both forms.
// clang-format off
constexpr CscConv kNv12Rgba = {kNv12, kRgba, &kYuvBt601, kCell, kOneSum,
    &K::nv12_to_rgba8888_2row, &K::nv12_to_rgba8888_row, csc_task<_nv12_to_rgba8888_tp>};
constexpr CscConv kNv12Rgba709 = {kNv12, kRgba, &kYuvBt709, kCell, kOneSum,
    &K::nv12_to_rgba8888_709_2row, &K::nv12_to_rgba8888_709_row, csc_task<_nv12_to_rgba8888_709_tp>};
constexpr CscConv kNv12Bgra = {kNv12, kBgra, &kYuvBt601, kOneSum, kOneSum,
    nullptr, nullptr, csc_task<_nv12_to_bgra8888_tp>};
constexpr CscConv kNv12Rgb = {kNv12, kRgb, &kYuvBt601, kCell, kCell,
    &K::nv12_to_rgb888_2row, &K::nv12_to_rgb888_row, csc_task<_nv12_to_rgb888_tp>};
constexpr CscConv kNv21Rgba = {kNv21, kRgba, &kYuvBt601, kCell, kOneSum,
    &K::nv21_to_rgba8888_2row, &K::nv21_to_rgba8888_row, csc_task<_nv21_to_rgba8888_tp>};
constexpr CscConv kNv21Rgba709 = {kNv21, kRgba, &kYuvBt709, kCell, kOneSum,
    &K::nv21_to_rgba8888_709_2row, &K::nv21_to_rgba8888_709_row, csc_task<_nv21_to_rgba8888_709_tp>};
constexpr CscConv kNv21Bgra = {kNv21, kBgra, &kYuvBt601, kOneSum, kOneSum,
    nullptr, nullptr, csc_task<_nv21_to_bgra8888_tp>};
constexpr CscConv kNv21Rgb = {kNv21, kRgb, &kYuvBt601, kCell, kCell,
    &K::nv21_to_rgb888_2row, &K::nv21_to_rgb888_row, csc_task<_nv21_to_rgb888_tp>};
constexpr CscConv kI420Rgba = {kPlanar, kRgba, &kYuvBt601, kOneSum, kOneSum,
    nullptr, nullptr, csc_task<_yuv420_to_rgba8888_tp>};
constexpr CscConv kI420Rgba709 = {kPlanar, kRgba, &kYuvBt709, kOneSum, kOneSum,
    nullptr, nullptr, csc_task<_yuv420_to_rgba8888_709_tp>};
constexpr CscConv kI420Bgra = {kPlanar, kBgra, &kYuvBt601, kRowTable, kRowTable,
    nullptr, nullptr, csc_task<_yuv420_to_bgra8888_tp>};
// clang-format on

ptrdiff_t pixel_bytes(RgbLayout layout) { return layout == RgbLayout::kRgb ? 3 : 4; }

// Chroma row pitch: cw pairs (semi-planar) or cw samples per plane (planar).
ptrdiff_t chroma_pitch(const CscConv& cv, int32_t width) {
  const ptrdiff_t cw = chroma_extent(width);
  return cv.chroma == YuvChroma::kPlanar ? cw : 2 * cw;
}

// Converts a->rows rows of a->width pixels from the record's cells, the first
// row even; advances the cells and outputs as it goes.
void convert_band(const CscConv& cv, CscRgbBandArgs* a) {
  if (a == nullptr || a->width < 1 || a->rows < 1 || a->input_buf == nullptr ||
      a->output == nullptr) {
    return;
  }
  for (int32_t c = 0; c < kBandCells; ++c) {
    const bool used = c != 2 || cv.chroma == YuvChroma::kPlanar;
    if (used && (a->input_buf[c] == nullptr || *a->input_buf[c] == nullptr)) {
      return;
    }
  }
  const int32_t w = a->width;
  const int32_t rows = a->rows;
  const YuvRgbKernels& kernels = select_yuv_rgb();
  const ptrdiff_t out_pitch = static_cast<ptrdiff_t>(w) * pixel_bytes(cv.layout);
  const ptrdiff_t c_pitch = chroma_pitch(cv, w);
  const uint8_t** luma = a->input_buf[0];
  const uint8_t** chroma = a->input_buf[1];
  const uint8_t** cr = a->input_buf[2];
  const CscPath path = (w & 1) ? cv.odd_path : cv.even_path;
  if (path == CscPath::kCell) {
    const YuvCellKernel two = kernels.*cv.two_row;
    const YuvCellKernel one = kernels.*cv.one_row;
    const uint8_t** luma_b = a->input_buf[3];
    uint8_t* out[2] = {a->output, a->next_output};
    int64_t j = 0;
    for (; j < rows - 1; j += 2) {
      two(w, a->input_buf, out);
      *luma += 2 * static_cast<ptrdiff_t>(w);
      *luma_b += 2 * static_cast<ptrdiff_t>(w);
      *chroma += c_pitch;
      out[0] += 2 * out_pitch;
      out[1] += 2 * out_pitch;
    }
    if (j < rows) {
      one(w, a->input_buf, out);
    }
    a->output = out[0];
    a->next_output = out[1];
    return;
  }
  // The scalar-arithmetic and row-table paths step luma and output row by row.
  uint8_t* out = a->output;
  const YuvRgbRowsFn pair_rows = yuv_rgb_rows(kernels, YuvMath::kOneSum, cv.chroma, cv.layout);
  const uint8_t* const* tables[3] = {luma, chroma, cr};
  for (int64_t j = 0; j < rows; j += 2) {
    const int32_t n = j + 1 < rows ? 2 : 1;
    if (path == CscPath::kOneSum) {
      pair_rows(*cv.coeffs, w, *luma, n == 2 ? *luma + w : nullptr, *chroma,
                cv.chroma == YuvChroma::kPlanar ? *cr : nullptr, out,
                n == 2 ? out + out_pitch : nullptr);
      *luma += n * static_cast<ptrdiff_t>(w);
      out += n * out_pitch;
    } else {
      for (int32_t r = 0; r < n; ++r) {
        kernels.yuv420_to_bgra8888_row(w, tables, 0, &out, 1);
        *luma += w;
        out += out_pitch;
      }
    }
    *chroma += c_pitch;
    if (cv.chroma == YuvChroma::kPlanar) {
      *cr += c_pitch;
    }
  }
  a->output = out;
  a->next_output = out + out_pitch;
}

// Planes of one call.
struct CscImage {
  int32_t width;
  int32_t height;
  const uint8_t* luma;
  const uint8_t* chroma;  // pair plane, or Cb plane
  const uint8_t* cr;      // Cr plane (planar)
  uint8_t* dst;
};

// Converts the whole image on the calling thread.
void convert_image(const CscConv& cv, const CscImage& im) {
  const ptrdiff_t w = im.width;
  const uint8_t* cells[kBandCells] = {im.luma, im.chroma, im.cr, im.luma + w};
  const uint8_t** table[kBandCells] = {&cells[0], &cells[1], &cells[2], &cells[3]};
  CscRgbBandArgs band = {im.width, im.height, im.dst, im.dst + w * pixel_bytes(cv.layout), table};
  convert_band(cv, &band);
}

using InputCells = BandCells<CscRgbBandArgs, const uint8_t*, &CscRgbBandArgs::input_buf>;

void convert_pool(const CscConv& cv, const CscImage& im) {
  const int32_t nb = csc_band_count(im.height);
  const ptrdiff_t w = im.width;
  const ptrdiff_t out_pitch = w * pixel_bytes(cv.layout);
  const ptrdiff_t c_pitch = chroma_pitch(cv, im.width);
  BandJob<CscRgbBandArgs, InputCells::release> job(nb, kCscBandLog);
  if (nb >= 1) {
    job.make(BandSetup::kArrayFirst, nb, [&](int32_t i, CscRgbBandArgs* rec) {
      InputCells::attach(&job, rec, i, "input_buf");
      if (!job.complete()) {
        return;
      }
      const int32_t first = i * kCscBandRows;
      const ptrdiff_t c_off = static_cast<ptrdiff_t>(first / 2) * c_pitch;
      rec->width = im.width;
      rec->rows = i + 1 < nb ? kCscBandRows : im.height - first;
      rec->output = im.dst + first * out_pitch;
      rec->next_output = rec->output + out_pitch;
      *rec->input_buf[0] = im.luma + first * w;
      *rec->input_buf[1] = im.chroma + c_off;
      *rec->input_buf[2] = im.cr != nullptr ? im.cr + c_off : nullptr;
      *rec->input_buf[3] = *rec->input_buf[0] + w;
    });
  }
  if (!job.run(cv.task, BandWait::kBarrierOnly)) {
    convert_image(cv, im);
  }
}

// Checks the call and runs the asked form. separate: the chroma plane is
// given apart from the luma plane; else it follows the luma plane in src.
void run_csc(const char* fn, const CscConv& cv, CscForm form, int32_t width, int32_t height,
             const uint8_t* src, bool separate, const uint8_t* chroma, uint8_t* dst) {
  if (width < 1 || height < 1 || src == nullptr || dst == nullptr ||
      (separate && chroma == nullptr)) {
    return;
  }
  size_t bytes = 0;
  if (!yuv420_bytes(width, height, &bytes) ||
      !image_bytes(width, height, static_cast<size_t>(pixel_bytes(cv.layout)), &bytes)) {
    ZV_LOGI(kTagCsc, "[%s:%d] size %d x %d too large", fn, __LINE__, width, height);
    return;
  }
  const size_t luma = static_cast<size_t>(width) * static_cast<size_t>(height);
  const size_t plane = static_cast<size_t>(chroma_extent(width)) * chroma_extent(height);
  CscImage im = {width, height, src, separate ? chroma : src + luma, nullptr, dst};
  if (cv.chroma == YuvChroma::kPlanar) {
    im.cr = im.chroma + plane;
  }
  if (form == CscForm::kPool || (form == CscForm::kChoose && height >= kCscPoolMinRows)) {
    convert_pool(cv, im);
  } else {
    convert_image(cv, im);
  }
}

}  // namespace

int32_t csc_band_count(int32_t height) {
  return static_cast<int32_t>((static_cast<int64_t>(height) + kCscBandRows / 2) / kCscBandRows);
}

}  // namespace zv::transform

namespace csc = zv::transform;

// The entry point, single-thread form, pool form and band worker of one
// one-buffer conversion.
#define ZV_CSC_DEFINE(name, conv)                                                         \
  extern "C" void name(int32_t width, int32_t height, const uint8_t* src, uint8_t* dst) { \
    csc::run_csc(__func__, csc::conv, csc::CscForm::kChoose, width, height, src, false,  \
                 nullptr, dst);                                                          \
  }                                                                                      \
  extern "C" void _##name##_sg(int32_t width, int32_t height, const uint8_t* src,        \
                               uint8_t* dst) {                                           \
    csc::run_csc(__func__, csc::conv, csc::CscForm::kSingle, width, height, src, false,  \
                 nullptr, dst);                                                          \
  }                                                                                      \
  extern "C" void _##name##_tps(int32_t width, int32_t height, const uint8_t* src,       \
                                uint8_t* dst) {                                          \
    csc::run_csc(__func__, csc::conv, csc::CscForm::kPool, width, height, src, false,    \
                 nullptr, dst);                                                          \
  }                                                                                      \
  extern "C" void _##name##_tp(CscRgbBandArgs* args) { csc::convert_band(csc::conv, args); }

ZV_CSC_DEFINE(nv12_to_rgba8888, kNv12Rgba)
ZV_CSC_DEFINE(nv12_to_rgba8888_709, kNv12Rgba709)
ZV_CSC_DEFINE(nv12_to_bgra8888, kNv12Bgra)
ZV_CSC_DEFINE(nv12_to_rgb888, kNv12Rgb)
ZV_CSC_DEFINE(nv21_to_rgba8888, kNv21Rgba)
ZV_CSC_DEFINE(nv21_to_rgba8888_709, kNv21Rgba709)
ZV_CSC_DEFINE(nv21_to_bgra8888, kNv21Bgra)
ZV_CSC_DEFINE(nv21_to_rgb888, kNv21Rgb)
ZV_CSC_DEFINE(yuv420_to_rgba8888, kI420Rgba)
ZV_CSC_DEFINE(yuv420_to_rgba8888_709, kI420Rgba709)
ZV_CSC_DEFINE(yuv420_to_bgra8888, kI420Bgra)
#undef ZV_CSC_DEFINE

// The three forms of a separate-plane conversion; the pool form queues the
// band worker of the matching one-buffer conversion.
#define ZV_CSC_DEFINE_Y_UV(name, conv)                                                     \
  extern "C" void name(int32_t width, int32_t height, const uint8_t* y, const uint8_t* uv, \
                       uint8_t* dst) {                                                     \
    csc::run_csc(__func__, csc::conv, csc::CscForm::kChoose, width, height, y, true, uv, dst); \
  }                                                                                        \
  extern "C" void _##name##_sg(int32_t width, int32_t height, const uint8_t* y,            \
                               const uint8_t* uv, uint8_t* dst) {                          \
    csc::run_csc(__func__, csc::conv, csc::CscForm::kSingle, width, height, y, true, uv, dst); \
  }                                                                                        \
  extern "C" void _##name##_tps(int32_t width, int32_t height, const uint8_t* y,           \
                                const uint8_t* uv, uint8_t* dst) {                         \
    csc::run_csc(__func__, csc::conv, csc::CscForm::kPool, width, height, y, true, uv, dst);   \
  }

ZV_CSC_DEFINE_Y_UV(y_uv_nv12_to_rgba8888, kNv12Rgba)
ZV_CSC_DEFINE_Y_UV(y_uv_nv21_to_rgba8888, kNv21Rgba)
#undef ZV_CSC_DEFINE_Y_UV
