// Layouts, sizes and pool bands shared by the rotation and the flips.
#include "frame/os_wrappers.h"
#include "transform/band_frame.h"
#include "transform/rotate_layout.h"
#include "transform/transform.h"

namespace zv::transform {
namespace {

constexpr int32_t kMaxFullBands = 2000;
constexpr int32_t kWideBandFromRows = 4002;

}  // namespace

bool rotate_layout(int32_t format, RotateLayout* layout) {
  switch (format) {
    case kFormatRgb565:
    case kFormatTwoBytes:
      *layout = {kUnit2, ChromaKind::kNone};
      return true;
    default:
      return flip_layout(format, layout);
  }
}

bool flip_layout(int32_t format, RotateLayout* layout) {
  switch (format) {
    case kFormatArgb:
    case kFormatRgba8888:
    case kFormatBgra8888:
      *layout = {kUnit4, ChromaKind::kNone};
      return true;
    case kFormatI420:
      *layout = {kUnit1, ChromaKind::kPlanar};
      return true;
    case kFormatNv21:
    case kFormatNv12:
      *layout = {kUnit1, ChromaKind::kPairs};
      return true;
    default:
      return false;
  }
}

bool rotate_image_bytes(const RotateLayout& layout, int32_t width, int32_t height, size_t* bytes) {
  if (layout.chroma != ChromaKind::kNone) {
    return yuv420_bytes(width, height, bytes);
  }
  return image_bytes(width, height, static_cast<size_t>(1) << layout.unit, bytes);
}

bool band_rows_valid(const RotateBandArgs* a) {
  return a->first_row >= 0 && a->rows >= 0 && a->height >= 0 &&
         static_cast<int64_t>(a->first_row) + a->rows <= a->height;
}

ChromaRows band_chroma_rows(const RotateBandArgs* a) {
  const int32_t first = chroma_extent(a->first_row);
  const int32_t end = chroma_extent(a->first_row + a->rows);
  return {chroma_extent(a->width), chroma_extent(a->height), first, end - first};
}

RotateBandPlan rotate_band_plan(int32_t height, int32_t min_rows) {
  int32_t s = height < kWideBandFromRows ? 2 : 4;
  while (s < min_rows) {
    s *= 2;
  }
  while (height / s > kMaxFullBands) {
    s *= 2;
  }
  return {s, height / s};
}

void run_rotate_bands(const RotateBandArgs& whole, const RotateBandPlan& plan,
                      zv_threadpool_fn worker) {
  const int32_t count = plan.full_bands + 1;
  zv_threadpool* pool = band_pool_create();
  void** records = band_array_alloc(count);
  bool made = records != nullptr;
  for (int32_t i = 0; made && i < count; ++i) {
    auto* r = static_cast<RotateBandArgs*>(band_record_alloc(sizeof(RotateBandArgs)));
    if (r == nullptr) {
      made = false;
      break;
    }
    *r = whole;
    r->first_row = i * plan.band_rows;
    r->rows = i < plan.full_bands ? plan.band_rows : whole.height - i * plan.band_rows;
    records[i] = r;
  }
  if (made) {
    band_run_on(pool, records, count, worker, BandWait::kCallerHelps);
  } else {
    band_pool_finish(pool);
    RotateBandArgs all = whole;
    worker(&all);
  }
  band_array_free(&records, count);
}

}  // namespace zv::transform
