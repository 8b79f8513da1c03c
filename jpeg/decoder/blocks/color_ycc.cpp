// YCbCr colour drivers for same-size and reduced output. Same size: each
// row goes to the 1:1 writer at the scaled width. Accurate reduction: each
// output pixel is the mean of four samples, two vertical points (1/4 and 3/4
// down the output row) by two horizontal ones, gathered in packed sums and
// flushed through the packed-sum writer. Nearest reduction: the source row
// holding an output row's centre goes to the nearest-sample writer.
#include "jpeg/decoder/blocks/color_ycc.h"

#include "frame/dec_info.h"
#include "jpeg/decoder/blocks/color_accumulate.h"
#include "jpeg/decoder/blocks/resized_writers.h"

using namespace zv::jpeg;

namespace {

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

struct YccPack {
  const uint8_t* y;
  const uint8_t* cb;
  const uint8_t* cr;
  uint32_t operator()(uint32_t x) const { return pack_once(y[x], cb[x], cr[x]); }
};

// The scaled image onto the output.
AccumSpan whole_span(const KIVOJ_DecoderInfo* state) {
  return {state->scaled_height, state->output_height, state->scaled_width, state->output_width};
}

void accumulate_row(KIVOJ_DecoderInfo* state, const uint8_t* y, const uint8_t* cb,
                    const uint8_t* cr, bool window) {
  reduce_row(state, YccPack{y, cb, cr}, whole_span(state),
             PackedFlush{state, KIVOJ_YcbcrWriteOutput, state->output_width, window});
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
  const uint32_t index = state->upsample != nullptr ? state->upsample->group_row_index : 0;
  const uint8_t *y, *cb, *cr;
  if (rows < 1 || state->scaled_width == 0 || state->output_width == 0 ||
      state->scaled_height == 0 || !accumulators_ready(state) ||
      !rows_at(state, index, &y, &cb, &cr)) {
    state->color_pass_pending = 0;
    return;
  }
  upscale_step(state, YccPack{y, cb, cr}, whole_span(state),
               PackedFlush{state, KIVOJ_YcbcrWriteOutput, state->output_width, false});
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
