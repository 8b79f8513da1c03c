// Quarter-point shrink of the BMP and WBMP decoders. Output pixel (c, t) of
// a W x H to w x h resize sums the four source pixels at horizontal
// positions c W + W/4 and c W + 3W/4 and vertical positions t H + H/4 and
// t H + 3H/4, in units of 1/w (1/h) source pixel. The walk reads the stored
// rows once, in order, with two accumulator rows: P takes the first
// vertical sample of the pending output row, Q the second, and Q's row is
// written when it is complete.
#ifndef ZORVI_CODECS_BMP_SAMPLING_H_
#define ZORVI_CODECS_BMP_SAMPLING_H_

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace zv::codecs {

// Words of the block a walk needs for w output columns: two accumulator
// rows and the two source-column tables.
constexpr int64_t kQuarterWordsPerColumn = 4;

struct QuarterGrid {
  int32_t src_width;
  int32_t src_height;
  int32_t dst_width;
  int32_t dst_height;
  uint32_t* rows[2];     // borrowed: accumulator rows, zeroed
  const int32_t* first;  // borrowed: source column of each output column's first sample
  const int32_t* second;
};

// Lays the accumulator rows and column tables out in `block` (4 w words,
// zeroed by the caller) and fills the tables.
inline QuarterGrid quarter_grid(uint32_t* block, int32_t sw, int32_t sh, int32_t dw, int32_t dh) {
  QuarterGrid g{sw, sh, dw, dh, {block, block + dw}, nullptr, nullptr};
  auto* first = reinterpret_cast<int32_t*>(block + 2 * static_cast<size_t>(dw));
  int32_t* second = first + dw;
  const int64_t a = sw / 4, b = (3 * static_cast<int64_t>(sw)) / 4;
  for (int32_t c = 0; c < dw; ++c) {
    first[c] = static_cast<int32_t>((static_cast<int64_t>(c) * sw + a) / dw);
    second[c] = static_cast<int32_t>((static_cast<int64_t>(c) * sw + b) / dw);
  }
  g.first = first;
  g.second = second;
  return g;
}

// First source row a walk needs.
inline int64_t quarter_first_row(int32_t sh, int32_t dh) { return (sh / 4) / dh; }

// Walks stored rows, counted from `first_row`, until dst_height output rows
// have been emitted. next_row(&row) gives the next stored row (false: no
// more input); pack(row, x) the accumulator word of source pixel x;
// emit(sums, t) writes output row t (counted in stored order). True when
// every output row was emitted.
template <class NextRow, class Pack, class Emit>
bool quarter_walk(const QuarterGrid& g, int64_t first_row, NextRow&& next_row, Pack&& pack,
                  Emit&& emit) {
  const int64_t sh = g.src_height, dh = g.dst_height;
  const size_t row_bytes = static_cast<size_t>(g.dst_width) * sizeof(uint32_t);
  auto accumulate = [&](const uint8_t* row, uint32_t* sums) {
    for (int32_t c = 0; c < g.dst_width; ++c)
      sums[c] += pack(row, g.first[c]) + pack(row, g.second[c]);
  };
  int64_t a = sh / 4, b = (3 * sh) / 4, s = first_row;
  int32_t t = 0, p = 0, q = 0;
  const uint8_t* row = nullptr;
  if (!next_row(&row)) return false;
  while (t < g.dst_height) {
    const int64_t da = a - s * dh, db = b - s * dh;
    const bool in_a = da >= 0 && da < dh, in_b = db >= 0 && db < dh;
    if (in_a) accumulate(row, g.rows[p]);
    if (in_b) {
      accumulate(row, g.rows[q]);
      emit(g.rows[q], t);
      std::memset(g.rows[q], 0, row_bytes);
      q ^= 1;
      b += sh;
      ++t;
    }
    if (in_a) {
      p ^= 1;
      a += sh;
    }
    if (!in_a && !in_b) {
      ++s;
      if (!next_row(&row)) return false;
    }
  }
  return true;
}

}  // namespace zv::codecs

#endif  // ZORVI_CODECS_BMP_SAMPLING_H_
