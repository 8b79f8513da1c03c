// What the rotation and the flips share: the unit and chroma layout of a
// colour format, buffer sizes, and the bands of their pool forms.
#ifndef ZORVI_TRANSFORM_ROTATE_LAYOUT_H_
#define ZORVI_TRANSFORM_ROTATE_LAYOUT_H_

#include <cstddef>
#include <cstdint>

#include "frame/threadpool.h"
#include "transform/rotate_kernels.h"
#include "zorvi/zorvi_transform.h"

namespace zv::transform {

enum class ChromaKind {
  kNone,    // packed pixels
  kPlanar,  // I420: U plane, then V plane, each cw x ch bytes
  kPairs,   // NV21 / NV12: one plane of cw x ch 2-byte pairs
};

struct RotateLayout {
  RotateUnit unit;    // unit of the packed or luma plane
  ChromaKind chroma;
};

// Formats the rotation accepts: 0 and 9 (2-byte pixels), 5, 7, 8 (4-byte),
// 2, 18, 19 (4:2:0). False for any other code.
bool rotate_layout(int32_t format, RotateLayout* layout);
// Formats the flips accept: those of the rotation without 0 and 9.
bool flip_layout(int32_t format, RotateLayout* layout);

// Byte size of a width x height image in the layout; false on overflow.
bool rotate_image_bytes(const RotateLayout& layout, int32_t width, int32_t height, size_t* bytes);

// The band's rows lie inside the image: 0 <= first_row, 0 <= rows,
// first_row + rows <= height.
bool band_rows_valid(const RotateBandArgs* a);

// Chroma rows [first, first + count) of a band, in a chroma plane of
// width x height units: from (first_row + 1) / 2 to (first_row + rows + 1) / 2.
struct ChromaRows {
  int32_t width;
  int32_t height;
  int32_t first;
  int32_t count;
};
ChromaRows band_chroma_rows(const RotateBandArgs* a);

// Bands of the pool forms: full_bands bands of band_rows rows, then one band
// of the remaining rows (possibly none). band_rows is the smallest power of
// two of at least min_rows (and at least 2, or 4 from 4002 rows on) that
// leaves at most 2000 full bands.
struct RotateBandPlan {
  int32_t band_rows;
  int32_t full_bands;
};
RotateBandPlan rotate_band_plan(int32_t height, int32_t min_rows);

// Bands of at least this many rows for the rotation's pool form: thinner
// bands make the workers write neighbouring columns of the same destination
// cache lines. The flips use the plan with min_rows 2.
constexpr int32_t kRotateBandMinRows = 64;
constexpr int32_t kFlipBandMinRows = 2;

// Runs worker over the bands of whole (buffer, temp_buffer, width, height,
// format; first_row 0, rows = height) on a pool of four with the calling
// thread helping. Without a pool the bands run in order on the calling
// thread; without memory for the records, one band covers the image.
// copy_back > 0: once every band is done, the first copy_back bytes of
// temp_buffer are copied over buffer, in parallel where the pool allows.
void run_rotate_bands(const RotateBandArgs& whole, const RotateBandPlan& plan,
                      zv_threadpool_fn worker, size_t copy_back);

}  // namespace zv::transform

#endif  // ZORVI_TRANSFORM_ROTATE_LAYOUT_H_
