// YCbCr colour drivers for same-size and reduced output. Same size: each
// row goes to the 1:1 writer at the scaled width. Accurate reduction: each
// output pixel is the mean of four samples, two vertical points (1/4 and 3/4
// down the output row) by two horizontal ones, gathered in packed sums and
// flushed through the packed-sum writer. Nearest reduction: the source row
// holding an output row's centre goes to the nearest-sample writer.
#include "jpeg/decoder/blocks/color_ycc.h"

#include "frame/dec_info.h"
#include "jpeg/decoder/blocks/resized_writers.h"

using namespace zv::jpeg;

namespace {

constexpr uint32_t kOnceY = 20, kOnceCb = 10;

// The sample rows of the current upsampled row, or false when the upsampler
// has none.
bool rows_at(const KIVOJ_DecoderInfo* state, uint32_t index, const uint8_t** y, const uint8_t** cb,
             const uint8_t** cr) {
  const KIVOJ_Upsampler* up = state->upsample;
  if (up == nullptr || up->color_rows[0] == nullptr || up->color_rows[1] == nullptr ||
      up->color_rows[2] == nullptr) {
    return false;
  }
  *y = up->color_rows[0][index];
  *cb = up->color_rows[1][index];
  *cr = up->color_rows[2][index];
  return *y != nullptr && *cb != nullptr && *cr != nullptr;
}

void write_same_size(KIVOJ_DecoderInfo* state, const uint8_t* y, const uint8_t* cb,
                     const uint8_t* cr) {
  // A cover cut keeps the middle of the row, as the gray driver does.
  const uint32_t x = state->span_col_offset;
  KIVOJ_YcbcrWriteOutput1to1(state, y + x, cb + x, cr + x, state->scaled_width - x);
}

// Horizontal pass: the row's samples at the two points of each of the w
// output columns (1/4 and 3/4 across it, in units where a source column is w
// wide and an output column W), added `times` times into `acc`.
void add_row(uint32_t* acc, const uint8_t* y, const uint8_t* cb, const uint8_t* cr, uint32_t W,
             uint32_t w, uint32_t times) {
  const uint32_t shift = times - 1;
  const int64_t first = W / 4, second = 3 * static_cast<int64_t>(W) / 4;
  uint32_t k1 = 0, k2 = 0;
  for (uint32_t x = 0; x < W; ++x) {
    const int64_t at = static_cast<int64_t>(x) * w;
    const bool p1 = k1 < w && first + static_cast<int64_t>(k1) * W - at >= 0 &&
                    first + static_cast<int64_t>(k1) * W - at < w;
    const bool p2 = k2 < w && second + static_cast<int64_t>(k2) * W - at >= 0 &&
                    second + static_cast<int64_t>(k2) * W - at < w;
    if (!p1 && !p2) continue;
    const uint32_t packed = ((uint32_t{y[x]} << kOnceY) | (uint32_t{cb[x]} << kOnceCb) | cr[x])
                            << shift;
    if (p1) acc[k1++] += packed;
    if (p2) acc[k2++] += packed;
  }
}

// Horizontal pass of the enlargement: one source column may hold the points
// of several output columns.
void add_row_upscale(uint32_t* acc, const uint8_t* y, const uint8_t* cb, const uint8_t* cr,
                     uint32_t W, uint32_t w) {
  int64_t q1 = W / 4, q2 = 3 * static_cast<int64_t>(W) / 4;
  uint32_t k1 = 0, k2 = 0, x = 0;
  auto in = [w](int64_t e) { return e >= 0 && e < w; };
  while (x < W && (k1 < w || k2 < w)) {
    const int64_t at = static_cast<int64_t>(x) * w;
    const bool p1 = k1 < w && in(q1 - at);
    const bool p2 = k2 < w && in(q2 - at);
    if (!p1 && !p2) {
      ++x;
      continue;
    }
    const uint32_t packed = (uint32_t{y[x]} << kOnceY) | (uint32_t{cb[x]} << kOnceCb) | cr[x];
    if (p1) {
      acc[k1++] += packed;
      q1 += W;
    }
    if (p2) {
      acc[k2++] += packed;
      q2 += W;
    }
  }
}

// A partial window writes only the rows from its top on, and no more than
// its height; the accumulator is cleared either way.
bool window_takes_row(KIVOJ_DecoderInfo* state) {
  const DecInfo* info = state->dec_info;
  if (info == nullptr || state->span_height == 0) return false;
  const int64_t at = static_cast<int64_t>(state->written_height) * state->current_row /
                     static_cast<int64_t>(state->span_height);
  const int64_t height = info->region.height > 0 ? info->region.height : 0;
  if (at < info->region.y || state->window_rows_written >= height) return false;
  ++state->window_rows_written;
  return true;
}

void flush(KIVOJ_DecoderInfo* state, uint32_t index, bool window) {
  uint32_t* acc = state->accum_rows[index];
  if (!window || window_takes_row(state)) KIVOJ_YcbcrWriteOutput(state, acc, state->output_width);
  std::memset(acc, 0, sizeof(uint32_t) * state->output_width);
}

// What one source row does to the two accumulators: additions into A and
// into B, whether B is flushed, and which indexes toggle afterwards.
struct RowAction {
  uint32_t into_a, into_b;
  bool flush_b, toggle_a, toggle_b;
};

// The accumulator step shared by the reduction and the enlargement.
void apply(KIVOJ_DecoderInfo* state, const RowAction& act, const uint8_t* y, const uint8_t* cb,
           const uint8_t* cr, bool enlarging, bool window = false) {
  uint32_t& a = state->accum_first_index;
  uint32_t& b = state->accum_second_index;
  a &= 1;
  b &= 1;
  const uint32_t W = state->scaled_width;
  const uint32_t w = state->output_width;
  // The enlargement adds each row once; the reduction may add it twice.
  const auto add = [&](uint32_t index, uint32_t times) {
    if (times == 0) return;
    if (enlarging) {
      add_row_upscale(state->accum_rows[index], y, cb, cr, W, w);
    } else {
      add_row(state->accum_rows[index], y, cb, cr, W, w, times);
    }
  };
  add(a, act.into_a);
  add(b, act.into_b);
  if (act.flush_b) flush(state, b, window);
  if (act.toggle_a) a ^= 1;
  if (act.toggle_b) b ^= 1;
}

// One source row of the accurate reduction: which points of output rows q
// and q + 1 it holds decides what it adds and which row it completes.
void accumulate_row(KIVOJ_DecoderInfo* state, const uint8_t* y, const uint8_t* cb,
                    const uint8_t* cr, bool window) {
  const int64_t H = state->scaled_height;
  const int64_t h = state->output_height;
  const int64_t m = (static_cast<int64_t>(state->color_row_counter) * h) % H;
  const int64_t d1 = H / 4 - m, d2 = 3 * H / 4 - m, d3 = H + H / 4 - m, d4 = H + 3 * H / 4 - m;
  auto in = [h](int64_t d) { return d >= 0 && d < h; };
  static constexpr RowAction kBoth{2, 0, true, true, true};         // cases a and e
  static constexpr RowAction kFirst{1, 0, false, true, false};       // b and f
  static constexpr RowAction kSecondFirst{1, 1, true, true, true};   // c
  static constexpr RowAction kSecond{0, 1, true, false, true};       // d
  if (in(d1) && in(d2)) {
    apply(state, kBoth, y, cb, cr, false, window);
  } else if (in(d1)) {
    apply(state, kFirst, y, cb, cr, false, window);
  } else if (in(d2) && in(d3)) {
    apply(state, kSecondFirst, y, cb, cr, false, window);
  } else if (in(d2)) {
    apply(state, kSecond, y, cb, cr, false, window);
  } else if (in(d3) && in(d4)) {
    apply(state, kBoth, y, cb, cr, false, window);
  } else if (in(d3)) {
    apply(state, kFirst, y, cb, cr, false, window);
  }
}

// Whether a reduction has what it reads and writes: a non-empty scaled
// image no smaller than the output, and both accumulator rows.
bool reduction_ready(const KIVOJ_DecoderInfo* state, bool accumulating) {
  if (state->scaled_width == 0 || state->scaled_height == 0 || state->output_width == 0 ||
      state->output_height == 0 || state->output_width > state->scaled_width ||
      state->output_height > state->scaled_height) {
    return false;
  }
  return !accumulating || (state->accum_rows[0] != nullptr && state->accum_rows[1] != nullptr);
}

}  // namespace

void KIVOJ_DoYcbcrToRgb(KIVOJ_DecoderInfo* state, uint8_t** /*output_rows*/, uint32_t rows) {
  const uint32_t first = state->upsample != nullptr ? state->upsample->group_row_index : 0;
  const bool ready = state->same_size != 0 || reduction_ready(state, true);
  for (uint32_t i = 0; i < rows; ++i) {
    const uint8_t *y, *cb, *cr;
    if (ready && rows_at(state, first + i, &y, &cb, &cr)) {
      if (state->same_size != 0) {
        write_same_size(state, y, cb, cr);
      } else {
        accumulate_row(state, y, cb, cr, false);
      }
    }
    ++state->color_row_counter;
  }
  state->color_pass_pending = 0;
}

void KIVOJ_DoFastYcbcrToRgb(KIVOJ_DecoderInfo* state, uint8_t** /*output_rows*/, uint32_t rows) {
  const uint32_t first = state->upsample != nullptr ? state->upsample->group_row_index : 0;
  const bool ready = state->same_size != 0 || reduction_ready(state, false);
  const int64_t H = state->scaled_height;
  const int64_t h = state->output_height;
  for (uint32_t i = 0; i < rows; ++i) {
    const uint8_t *y, *cb, *cr;
    if (ready && rows_at(state, first + i, &y, &cb, &cr)) {
      if (state->same_size != 0) {
        write_same_size(state, y, cb, cr);
      } else {
        // The row holds an output row's centre.
        const int64_t m = (static_cast<int64_t>(state->color_row_counter) * h) % H;
        int64_t d = H / 2 - m;
        if (d < 0) d += H;
        if (d < h) KIVOJ_FastYcbcrWriteOutput(state, y, cb, cr, state->scaled_width);
      }
    }
    ++state->color_row_counter;
  }
  state->color_pass_pending = 0;
}

void KIVOJ_DoYcbcrToUpscaleRgb(KIVOJ_DecoderInfo* state, uint8_t** /*output_rows*/,
                               uint32_t rows) {
  const uint32_t W = state->scaled_width;
  const uint32_t w = state->output_width;
  const int64_t H = state->scaled_height;
  const int64_t h = state->output_height;
  const uint32_t index = state->upsample != nullptr ? state->upsample->group_row_index : 0;
  const uint8_t *y, *cb, *cr;
  if (rows < 1 || W == 0 || w == 0 || H == 0 || state->accum_rows[0] == nullptr ||
      state->accum_rows[1] == nullptr || !rows_at(state, index, &y, &cb, &cr)) {
    state->color_pass_pending = 0;
    return;
  }
  const int64_t s = state->upscale_src_pos;
  int64_t p1 = state->upscale_first_pos;
  int64_t p2 = state->upscale_second_pos;
  auto in = [h](int64_t d) { return d >= 0 && d < h; };
  static constexpr RowAction kBoth{1, 1, true, true, true};
  static constexpr RowAction kFirst{1, 0, false, true, false};
  static constexpr RowAction kSecond{0, 1, true, false, true};
  if (in(p1 - s) && in(p2 - s)) {
    // The same source row may hold the next output row too: colour pass
    // pending stays set.
    apply(state, kBoth, y, cb, cr, true);
    p1 += H;
    p2 += H;
  } else if (in(p1 - s)) {
    apply(state, kFirst, y, cb, cr, true);
    p1 += H;
    state->color_pass_pending = 0;
  } else if (in(p2 - s)) {
    apply(state, kSecond, y, cb, cr, true);
    p2 += H;
    state->color_pass_pending = 0;
  } else {
    state->color_pass_pending = 0;
  }
  state->upscale_first_pos = static_cast<int32_t>(p1);
  state->upscale_second_pos = static_cast<int32_t>(p2);
  ++state->color_row_counter;
}

void KIVOJ_DoFastYcbcrToUpscaleRgb(KIVOJ_DecoderInfo* state, uint8_t** /*output_rows*/,
                                   uint32_t rows) {
  const int64_t Hs = state->span_height;
  const int64_t hs = state->written_height;
  const uint32_t index = state->upsample != nullptr ? state->upsample->group_row_index : 0;
  const uint8_t *y, *cb, *cr;
  if (rows >= 1 && Hs != 0 && rows_at(state, index, &y, &cb, &cr)) {
    const uint32_t x = state->span_col_offset;
    const int64_t m = (static_cast<int64_t>(state->color_row_counter) * hs) % Hs;
    int64_t d = Hs / 2 - m;
    if (d < 0) d += Hs;
    // One row for every output-row centre the source row covers, never past
    // the rows the output holds.
    for (; d < hs && state->output_rows_written < state->output_row_limit - 1; d += Hs) {
      KIVOJ_FastYcbcrUpscaleWriteOutput(state, y + x, cb + x, cr + x, state->span_width);
    }
    ++state->color_row_counter;
  }
  state->color_pass_pending = 0;
}

namespace {

// Region-map windows: nearest sampling with 16.16 steps; accumulator A is
// set to four times the sample of each output column and written.
void region_map_row(KIVOJ_DecoderInfo* state, const uint8_t* y, const uint8_t* cb,
                    const uint8_t* cr) {
  const DecInfo* info = state->dec_info;
  const int64_t W = state->scaled_width, H = state->scaled_height;
  const int64_t w = state->output_width, h = state->output_height;
  if (w == 0 || h == 0 || state->accum_rows[0] == nullptr) return;
  const int64_t sy = (H << 16) / h, sx = (W << 16) / w;
  const int64_t top = info->region.y;
  const int64_t bottom = static_cast<int64_t>(info->region.height) + top;
  const int64_t c = state->output_rows_written;
  const int64_t target = ((top + c) * sy) >> 16;
  constexpr int32_t kLargeSample = 9;
  bool write;
  int64_t n;
  if (info->sample_size < kLargeSample) {
    write = target == state->current_row && target >= ((top * sy) >> 16) &&
            target < ((bottom * sy) >> 16);
    n = w;
  } else {
    write = target == state->current_row && c < bottom && c < ((bottom * sy) >> 16);
    n = info->region.width < w ? info->region.width : w;
  }
  if (!write || n <= 0) return;
  uint32_t* acc = state->accum_rows[state->accum_first_index & 1];
  for (int64_t k = 0; k < n; ++k) {
    int64_t x = (k * sx) >> 16;
    if (x >= W) x = W - 1;
    acc[k] = (uint32_t{y[x]} << 22) | (uint32_t{cb[x]} << 12) | (uint32_t{cr[x]} << 2);
  }
  KIVOJ_YcbcrWriteOutput(state, acc, static_cast<uint32_t>(n));
}

}  // namespace

void KIVOJ_DoYcbcrToRgb_Partial(KIVOJ_DecoderInfo* state, uint8_t** /*output_rows*/,
                                uint32_t rows) {
  const DecInfo* info = state->dec_info;
  const uint32_t first = state->upsample != nullptr ? state->upsample->group_row_index : 0;
  const bool ready = info != nullptr && (state->same_size != 0 || reduction_ready(state, true));
  for (uint32_t i = 0; i < rows; ++i) {
    const uint8_t *y, *cb, *cr;
    if (ready && rows_at(state, first + i, &y, &cb, &cr)) {
      const int64_t top = info->region.y;
      const int64_t bottom = top + info->region.height;
      if (state->same_size != 0) {
        if (top <= state->current_row && state->current_row < bottom) {
          const uint32_t n = info->region.width > 0 ? static_cast<uint32_t>(info->region.width) : 0;
          KIVOJ_YcbcrWriteOutput1to1(state, y, cb, cr, n);
        }
      } else if (info->region_map_block != nullptr) {
        region_map_row(state, y, cb, cr);
      } else {
        const uint32_t o = ycc_column_offset(state);
        accumulate_row(state, y + o, cb + o, cr + o, true);
      }
    }
    ++state->color_row_counter;
  }
  state->color_pass_pending = 0;
}

void KIVOJ_DoFastYcbcrToRgb_Partial(KIVOJ_DecoderInfo* state, uint8_t** output_rows,
                                    uint32_t rows) {
  KIVOJ_DoYcbcrToRgb_Partial(state, output_rows, rows);
}
