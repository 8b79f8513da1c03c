// RGBA8888 to YUV 4:2:0: limited-range I420, NV12 and NV21 (BT.601 and
// BT.709) and full-range NV21 ("cbcr21"). Every form walks row pairs from
// an even row: the upper row gives Y and the chroma of its even pixels, the
// lower row Y only. The pool forms cut bands of 32 rows (16 chroma rows), so
// bands write disjoint bytes and give the single-thread bytes. When a band
// record cannot be made the calling thread converts the image.
#include <cstddef>
#include <cstdint>

#include "frame/os_wrappers.h"
#include "platform/android_log.h"
#include "transform/band_frame.h"
#include "transform/rgba_to_yuv_kernels.h"
#include "transform/transform.h"
#include "transform/yuv_to_rgb.h"
#include "zorvi/zorvi_rgba_convert.h"

namespace zv::transform {
namespace {

constexpr size_t kRgbaBytes = 4;

struct YuvConv {
  YuvMatrix matrix;
  ChromaOrder order;
  zv_threadpool_fn task;  // the band worker, as a pool task
};

template <void (*Worker)(CscBandArgs*)>
uint32_t csc_task(void* args) {
  Worker(static_cast<CscBandArgs*>(args));
  return 0;
}

enum class Form { kChoose, kSingle, kPool };

// Destination planes of one call.
struct YuvImage {
  int32_t width;
  int32_t height;
  const uint8_t* src;
  uint8_t* y;
  uint8_t* chroma;  // Cb plane (planar) or pair plane
  uint8_t* cr;      // Cr plane (planar); also the value of cell 2
};

size_t chroma_pitch(const YuvConv& cv, int32_t width) {
  const size_t cw = static_cast<size_t>(chroma_extent(width));
  return cv.order == ChromaOrder::kPlanar ? cw : 2 * cw;
}

// Converts rows rows from src into y and chroma (and cr), the first row even.
void convert_rows(const YuvConv& cv, int32_t width, int32_t rows, const uint8_t* src, uint8_t* y,
                  uint8_t* chroma, uint8_t* cr) {
  const RgbaYuvKernels& k = select_rgba_to_yuv();
  const RgbaYuvRowFn luma = k.luma[static_cast<int>(cv.matrix)];
  const RgbaYuvRowFn with_chroma =
      k.chroma[static_cast<int>(cv.matrix)][static_cast<int>(cv.order)];
  const size_t src_pitch = static_cast<size_t>(width) * kRgbaBytes;
  const size_t c_pitch = chroma_pitch(cv, width);
  for (int32_t j = 0; j < rows; j += 2) {
    with_chroma(src, width, y, chroma, cr);
    src += src_pitch;
    y += width;
    if (j + 1 < rows) {
      luma(src, width, y, nullptr, nullptr);
      src += src_pitch;
      y += width;
    }
    chroma += c_pitch;
    if (cr != nullptr) cr += c_pitch;
  }
}

// The whole image on the calling thread.
void convert_image(const YuvConv& cv, const YuvImage& im) {
  convert_rows(cv, im.width, im.height, im.src, im.y, im.chroma,
               cv.order == ChromaOrder::kPlanar ? im.cr : nullptr);
}

using OutputCells = BandCells<CscBandArgs, uint8_t*, &CscBandArgs::output_buf>;

void convert_pool(const YuvConv& cv, const YuvImage& im) {
  const int32_t nb = csc_band_count(im.height);
  const size_t c_pitch = chroma_pitch(cv, im.width);
  BandJob<CscBandArgs, OutputCells::release> job(nb, kCscBandLog);
  if (nb >= 1 && cv.task != nullptr) {
    job.make(BandSetup::kArrayFirst, nb, [&](int32_t i, CscBandArgs* rec) {
      OutputCells::attach(&job, rec, i, "output_buf");
      if (!job.complete()) {
        return;
      }
      const int32_t first = i * kCscBandRows;
      rec->width = im.width;
      rec->rows = i + 1 < nb ? kCscBandRows : im.height - first;
      rec->source = im.src + static_cast<size_t>(first) * im.width * kRgbaBytes;
      *rec->output_buf[0] = im.y + static_cast<size_t>(first) * im.width;
      *rec->output_buf[1] = im.chroma + static_cast<size_t>(first / 2) * c_pitch;
      *rec->output_buf[2] = im.cr;
      *rec->output_buf[3] = nullptr;
    });
  }
  if (!job.run(cv.task, BandWait::kBarrierOnly)) {
    convert_image(cv, im);
  }
}

void run(const YuvConv& cv, Form form, int32_t width, int32_t height, const uint8_t* src,
         uint8_t* dst) {
  size_t bytes = 0;
  if (width < 1 || height < 1 || src == nullptr || dst == nullptr ||
      !yuv420_bytes(width, height, &bytes) || !image_bytes(width, height, kRgbaBytes, &bytes)) {
    return;
  }
  const size_t luma = static_cast<size_t>(width) * static_cast<size_t>(height);
  const size_t plane = static_cast<size_t>(chroma_extent(width)) * chroma_extent(height);
  const YuvImage im = {width, height, src, dst, dst + luma, dst + luma + plane};
  if (form == Form::kPool || (form == Form::kChoose && height >= kCscPoolMinRows)) {
    convert_pool(cv, im);
  } else {
    convert_image(cv, im);
  }
}

// The band worker: rows of the record from cells 0 and 1.
void run_band(const YuvConv& cv, CscBandArgs* a) {
  if (a == nullptr || a->width < 1 || a->rows < 1 || a->source == nullptr ||
      a->output_buf == nullptr || a->output_buf[0] == nullptr || a->output_buf[1] == nullptr ||
      *a->output_buf[0] == nullptr || *a->output_buf[1] == nullptr) {
    return;
  }
  convert_rows(cv, a->width, a->rows, a->source, *a->output_buf[0], *a->output_buf[1], nullptr);
}

}  // namespace
}  // namespace zv::transform

namespace csc = zv::transform;

namespace zv::transform {
namespace {
constexpr YuvConv kNv12 = {YuvMatrix::kBt601, ChromaOrder::kCbCr, csc_task<_rgba8888_to_nv12_tp>};
constexpr YuvConv kNv12_709 = {YuvMatrix::kBt709, ChromaOrder::kCbCr,
                               csc_task<_rgba8888_to_nv12_709_tp>};
constexpr YuvConv kNv21 = {YuvMatrix::kBt601, ChromaOrder::kCrCb, csc_task<_rgba8888_to_nv21_tp>};
constexpr YuvConv kNv21_709 = {YuvMatrix::kBt709, ChromaOrder::kCrCb,
                               csc_task<_rgba8888_to_nv21_709_tp>};
constexpr YuvConv kCbCr21 = {YuvMatrix::kFull, ChromaOrder::kCrCb,
                             csc_task<_rgba8888_to_cbcr21_tp>};
// The planar conversions have no pool form.
constexpr YuvConv kI420 = {YuvMatrix::kBt601, ChromaOrder::kPlanar, nullptr};
constexpr YuvConv kI420_709 = {YuvMatrix::kBt709, ChromaOrder::kPlanar, nullptr};
}  // namespace
}  // namespace zv::transform

// Entry point, single-thread form, pool form and band worker of a
// semi-planar conversion.
#define ZV_RGBA_YUV_DEFINE(name, conv)                                                             \
  extern "C" void name(int32_t width, int32_t height, const uint8_t* src, uint8_t* dst) {          \
    csc::run(csc::conv, csc::Form::kChoose, width, height, src, dst);                              \
  }                                                                                                \
  extern "C" void _##name##_sg(int32_t width, int32_t height, const uint8_t* src, uint8_t* dst) {  \
    csc::run(csc::conv, csc::Form::kSingle, width, height, src, dst);                              \
  }                                                                                                \
  extern "C" void _##name##_tps(int32_t width, int32_t height, const uint8_t* src, uint8_t* dst) { \
    csc::run(csc::conv, csc::Form::kPool, width, height, src, dst);                                \
  }                                                                                                \
  extern "C" void _##name##_tp(CscBandArgs* args) { csc::run_band(csc::conv, args); }

ZV_RGBA_YUV_DEFINE(rgba8888_to_nv12, kNv12)
ZV_RGBA_YUV_DEFINE(rgba8888_to_nv12_709, kNv12_709)
ZV_RGBA_YUV_DEFINE(rgba8888_to_nv21, kNv21)
ZV_RGBA_YUV_DEFINE(rgba8888_to_nv21_709, kNv21_709)
ZV_RGBA_YUV_DEFINE(rgba8888_to_cbcr21, kCbCr21)
#undef ZV_RGBA_YUV_DEFINE

extern "C" {

void rgba8888_to_yuv420(int32_t width, int32_t height, const uint8_t* src, uint8_t* dst) {
  csc::run(csc::kI420, csc::Form::kSingle, width, height, src, dst);
}
void _rgba8888_to_yuv420_sg(int32_t width, int32_t height, const uint8_t* src, uint8_t* dst) {
  csc::run(csc::kI420, csc::Form::kSingle, width, height, src, dst);
}
void rgba8888_to_yuv420_709(int32_t width, int32_t height, const uint8_t* src, uint8_t* dst) {
  csc::run(csc::kI420_709, csc::Form::kSingle, width, height, src, dst);
}
void _rgba8888_to_yuv420_709_sg(int32_t width, int32_t height, const uint8_t* src, uint8_t* dst) {
  csc::run(csc::kI420_709, csc::Form::kSingle, width, height, src, dst);
}

int32_t clip(int32_t value) { return value < 0 ? 0 : (value > 255 ? 255 : value); }

}  // extern "C"
