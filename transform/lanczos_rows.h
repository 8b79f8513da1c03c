// Shared pieces of the Lanczos-3 resize: the per-call tables and the row
// loop that the single-thread resize and the band worker both run.
#ifndef ZORVI_TRANSFORM_LANCZOS_ROWS_H_
#define ZORVI_TRANSFORM_LANCZOS_ROWS_H_

#include <cstddef>
#include <cstdint>

#include "platform/android_log.h"
#include "transform/lanczos.h"
#include "transform/transform.h"

namespace zv::transform {

// Read-only view of the tables, shared by the bands.
struct LanczosTableView {
  const float* lookup;
  const double* x_weights;
  const double* y_weights;
  const int32_t* x_index;
  const int32_t* y_index;
};

// Tables of one resize, all owned.
struct LanczosTables {
  float* lookup;
  double* x_weights;  // 7 per destination column
  double* y_weights;  // 7 per destination row
  int32_t* x_index;   // source column per destination column, 0..sw-1
  int32_t* y_index;   // source row per destination row, 0..sh-1
  LanczosTableView view() const { return {lookup, x_weights, y_weights, x_index, y_index}; }
};

// Allocates and fills the tables (all sizes >= 1); false (logged, nothing
// kept) when an allocation fails.
bool lanczos_tables_build(LanczosTables* t, int32_t sw, int32_t sh, int32_t dw, int32_t dh);
void lanczos_tables_free(LanczosTables* t);

// Bytes of the 7-row window of a source row of sw pixels.
bool lanczos_window_bytes(int32_t sw, int32_t bpp, size_t* bytes);

// Destination rows [first_row, first_row + rows), cols pixels each, the
// first at dst_row.
struct LanczosRows {
  const uint8_t* src;
  size_t src_pitch;
  int32_t sw;
  int32_t sh;
  uint8_t* dst_row;
  size_t dst_pitch;
  int32_t cols;
  int32_t first_row;
  int32_t rows;
  int32_t bpp;
};
void lanczos_rows(const LanczosTableView& t, const LanczosRows& job, uint8_t* window);

}  // namespace zv::transform

#endif  // ZORVI_TRANSFORM_LANCZOS_ROWS_H_
