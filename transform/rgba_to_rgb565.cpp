// RGBA8888 to RGB565 by truncation, on the calling thread or in bands of 32
// rows on a pool (from 1200 rows). When a band record cannot be made the
// calling thread converts the image, so the whole image is always written.
#include <cstddef>
#include <cstdint>

#include "platform/android_log.h"
#include "transform/band_frame.h"
#include "transform/rgba_to_rgb565_kernels.h"
#include "transform/transform.h"
#include "transform/yuv_to_rgb.h"
#include "zorvi/zorvi_rgba_convert.h"

namespace zv::transform {
namespace {

constexpr size_t kSrcBytes = 4;
constexpr size_t kDstBytes = 2;

// The computed size is discarded; only the verdict of image_bytes counts, taken at four bytes per
// pixel, the larger of the two images.
bool rgb565_args_ok(int32_t width, int32_t height, const uint8_t* src, const uint8_t* dst) {
  size_t bytes = 0;
  return width >= 1 && height >= 1 && src != nullptr && dst != nullptr &&
         image_bytes(width, height, kSrcBytes, &bytes);
}

// Both images are tightly packed, so each pitch is just width times pixel size: width 5 steps 20
// source bytes and 10 destination bytes per row.
void convert_rows(int32_t width, int32_t rows, const uint8_t* src, uint8_t* dst) {
  const Rgb565RowFn row = select_rgba_to_rgb565();
  const size_t src_pitch = static_cast<size_t>(width) * kSrcBytes;
  const size_t dst_pitch = static_cast<size_t>(width) * kDstBytes;
  for (int32_t j = 0; j < rows; ++j, src += src_pitch, dst += dst_pitch) {
    row(src, dst, width);
  }
}

// Goes through the exported worker, so each band record passes that worker's checks before any row
// is converted.
uint32_t rgb565_task(void* args) {
  _rgba8888_to_rgb565_tp(static_cast<Rgb565BandArgs*>(args));
  return 0;
}

void convert_pool(int32_t width, int32_t height, const uint8_t* src, uint8_t* dst) {
  // The division rounds down and the last band absorbs the remainder: 1210 rows give 37 bands, the
  // last starting at row 1152 with 58 rows.
  int32_t nb = height / kCscBandRows;
  // The pool form can be called directly with fewer than 32 rows; a single band then covers the
  // whole height.
  if (nb < 1) nb = 1;
  const size_t src_pitch = static_cast<size_t>(width) * kSrcBytes;
  const size_t dst_pitch = static_cast<size_t>(width) * kDstBytes;
  BandJob<Rgb565BandArgs> job(nb, kCscBandLog);
  job.make(BandSetup::kArrayFirst, nb, [&](int32_t k, Rgb565BandArgs* rec) {
    const int32_t first = k * kCscBandRows;
    *rec = {width, k + 1 < nb ? kCscBandRows : height - first,
            dst + static_cast<size_t>(first) * dst_pitch,
            src + static_cast<size_t>(first) * src_pitch};
  });
  // The fallback restarts at row 0 and relies on nothing the bands may have written.
  if (!job.run(rgb565_task, BandWait::kBarrierOnly)) {
    convert_rows(width, height, src, dst);
  }
}

}  // namespace
}  // namespace zv::transform

using namespace zv::transform;

extern "C" {

void rgba8888_to_rgb565(int32_t width, int32_t height, const uint8_t* src, uint8_t* dst) {
  // Arguments are not checked here; both branches validate them, and a zero or negative height
  // takes the single-thread one.
  if (height >= kCscPoolMinRows) {
    _rgba8888_to_rgb565_tps(width, height, src, dst);
  } else {
    _rgba8888_to_rgb565_sg(width, height, src, dst);
  }
}

void _rgba8888_to_rgb565_sg(int32_t width, int32_t height, const uint8_t* src, uint8_t* dst) {
  if (rgb565_args_ok(width, height, src, dst)) {
    convert_rows(width, height, src, dst);
  }
}

void _rgba8888_to_rgb565_tps(int32_t width, int32_t height, const uint8_t* src, uint8_t* dst) {
  if (rgb565_args_ok(width, height, src, dst)) {
    convert_pool(width, height, src, dst);
  }
}

void _rgba8888_to_rgb565_tp(Rgb565BandArgs* args) {
  // An unusable record is dropped silently: nothing is written and the caller gets no status.
  if (args == nullptr || args->width < 1 || args->rows < 1 || args->src == nullptr ||
      args->dst == nullptr) {
    return;
  }
  convert_rows(args->width, args->rows, args->src, args->dst);
}

}  // extern "C"
