// The packed-sum accumulation every accumulating colour driver runs: each
// output pixel is the mean of four samples of its source interval, two
// vertical points (1/4 and 3/4 down the output row) by two horizontal ones,
// gathered in packed sums (three 10-bit fields at bits 20, 10 and 0; a sample
// added once contributes s, added twice 2 s) and flushed through the
// driver's packed-row writer.
//
// Common units: along an axis of S source and D output positions, source
// position r covers [r D, r D + D) and output position j covers
// [j S, j S + S); output position j is sampled at j S + S / 4 and
// j S + 3 S / 4.
//
// A driver gives a packer (`uint32_t operator()(uint32_t x)`: the
// once-packed word of source column x) and a flush (`void operator()(const
// uint32_t* row)`: writes one completed accumulator row, or drops it); the
// flushed row is cleared here.
#ifndef ZORVI_JPEG_DECODER_BLOCKS_COLOR_ACCUMULATE_H_
#define ZORVI_JPEG_DECODER_BLOCKS_COLOR_ACCUMULATE_H_

#include <cstdint>
#include <cstring>

#include "jpeg/decoder/engine/decoder_state.h"

namespace zv::jpeg {

constexpr uint32_t kPackHigh = 20;
constexpr uint32_t kPackMid = 10;

constexpr uint32_t pack_once(uint32_t high, uint32_t mid, uint32_t low) {
  return (high << kPackHigh) | (mid << kPackMid) | low;
}

// One accumulating pass: H source rows onto h output rows, W source columns
// onto w output columns.
struct AccumSpan {
  int64_t H, h;
  uint32_t W, w;
};

// Reduction pass (w <= W): each source column holds at most one point of
// each kind; the row is added `times` (1 or 2) times.
template <class Pack>
void add_columns(uint32_t* acc, const Pack& pack, uint32_t W, uint32_t w, uint32_t times) {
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
    const uint32_t packed = pack(x) << shift;
    if (p1) acc[k1++] += packed;
    if (p2) acc[k2++] += packed;
  }
}

// Enlargement pass: one source column may hold the points of several
// output columns. Serves any ratio.
template <class Pack>
void add_columns_upscale(uint32_t* acc, const Pack& pack, uint32_t W, uint32_t w) {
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
    const uint32_t packed = pack(x);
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

// The source span onto the written window (the pass of the drivers that
// follow a cover cut).
inline AccumSpan written_span(const KIVOJ_DecoderInfo* state) {
  return {state->span_height, state->written_height, state->span_width, state->written_width};
}

// Whether the accumulator rows exist.
inline bool accumulators_ready(const KIVOJ_DecoderInfo* state) {
  return state->accum_rows[0] != nullptr && state->accum_rows[1] != nullptr;
}

// Whether a pass over `s` has what it reads and writes: non-empty sides, a
// written width the accumulator rows hold, and both rows.
inline bool span_ready(const KIVOJ_DecoderInfo* state, const AccumSpan& s) {
  return s.H > 0 && s.h > 0 && s.W > 0 && s.w > 0 && s.w <= state->output_width &&
         accumulators_ready(state);
}

// The same for a reduction (no side enlarged).
inline bool reduction_span_ready(const KIVOJ_DecoderInfo* state, const AccumSpan& s) {
  return s.h <= s.H && s.w <= s.W && span_ready(state, s);
}

// A partial window takes a flushed row only from its top on and no more than
// its height of them (counted in window rows written).
bool window_takes_row(KIVOJ_DecoderInfo* state);

// The flush of the accumulating drivers: a completed row of n pixels through
// the packed-row writer `write`; a partial window writes only its own rows.
struct PackedFlush {
  KIVOJ_DecoderInfo* state;
  void (*write)(KIVOJ_DecoderInfo* state, const uint32_t* packed, uint32_t n);
  uint32_t n;
  bool window;
  void operator()(const uint32_t* row) const {
    if (!window || window_takes_row(state)) write(state, row, n);
  }
};

// What one source row does to the two accumulators: additions into A and
// into B, whether B is flushed, and which indexes toggle afterwards.
struct RowAction {
  uint32_t into_a, into_b;
  bool flush_b, toggle_a, toggle_b;
};

// The accurate reduction's action for source row `counter` (cases a to f:
// which points of output rows q and q + 1 the row holds); null when it holds
// none.
const RowAction* reduction_action(uint32_t counter, int64_t H, int64_t h);

// Applies `act` with the reduction pass (or, `enlarging`, the enlargement
// pass).
template <class Pack, class Flush>
void apply_row_action(KIVOJ_DecoderInfo* state, const RowAction& act, const Pack& pack,
                      const AccumSpan& s, bool enlarging, const Flush& flush) {
  uint32_t& a = state->accum_first_index;
  uint32_t& b = state->accum_second_index;
  a &= 1;
  b &= 1;
  const auto add = [&](uint32_t index, uint32_t times) {
    if (times == 0) return;
    if (enlarging) {
      add_columns_upscale(state->accum_rows[index], pack, s.W, s.w);
    } else {
      add_columns(state->accum_rows[index], pack, s.W, s.w, times);
    }
  };
  add(a, act.into_a);
  add(b, act.into_b);
  if (act.flush_b) {
    uint32_t* acc = state->accum_rows[b];
    flush(static_cast<const uint32_t*>(acc));
    std::memset(acc, 0, sizeof(uint32_t) * state->output_width);
  }
  if (act.toggle_a) a ^= 1;
  if (act.toggle_b) b ^= 1;
}

// Where a vertical reduction of H source rows onto h output rows stands at
// the start of source row `row`: the first output row a decode from there
// flushes (every row above was flushed from rows above `row`) and the first
// whose sample points all lie at or below `row`. Between the two there is at
// most one row, flushed from the points below `row` alone. `nearest`: the
// reduction that takes each output row's centre row (one point per row).
struct ReductionResume {
  uint32_t first_flushed;
  uint32_t first_whole;
};
ReductionResume reduction_resume(uint32_t row, int64_t H, int64_t h, bool nearest);

// Puts the colour stage of a decode that starts at source row `row` where
// the decode from the top stands there: the source row counter, the
// accumulator indexes (output row q gathers in accumulator q & 1), cleared
// accumulators, and output rows written at the first row it flushes.
void resume_reduction(KIVOJ_DecoderInfo* state, uint32_t row, const ReductionResume& at);

// One source row of the accurate reduction (h <= H, w <= W).
template <class Pack, class Flush>
void reduce_row(KIVOJ_DecoderInfo* state, const Pack& pack, const AccumSpan& s,
                const Flush& flush) {
  if (const RowAction* act = reduction_action(state->color_row_counter, s.H, s.h)) {
    apply_row_action(state, *act, pack, s, false, flush);
  }
}

// The enlargements' actions: a row holding both points of an output row,
// its first point only, its second point only.
constexpr RowAction kUpscaleBoth{1, 1, true, true, true};
constexpr RowAction kUpscaleFirst{1, 0, false, true, false};
constexpr RowAction kUpscaleSecond{0, 1, true, false, true};

// One step of the accurate enlargement whose vertical positions live in the
// state (upscale source, first-sample and second-sample positions). After a
// row that held both points of an output row, colour pass pending stays set:
// the next output row may take the same source row too, and the upsampler
// calls again. Counts the call in the colour row counter.
template <class Pack, class Flush>
void upscale_step(KIVOJ_DecoderInfo* state, const Pack& pack, const AccumSpan& s,
                  const Flush& flush) {
  const int64_t src = state->upscale_src_pos;
  int64_t p1 = state->upscale_first_pos;
  int64_t p2 = state->upscale_second_pos;
  auto in = [&s](int64_t d) { return d >= 0 && d < s.h; };
  if (in(p1 - src) && in(p2 - src)) {
    apply_row_action(state, kUpscaleBoth, pack, s, true, flush);
    p1 += s.H;
    p2 += s.H;
  } else if (in(p1 - src)) {
    apply_row_action(state, kUpscaleFirst, pack, s, true, flush);
    p1 += s.H;
    state->color_pass_pending = 0;
  } else if (in(p2 - src)) {
    apply_row_action(state, kUpscaleSecond, pack, s, true, flush);
    p2 += s.H;
    state->color_pass_pending = 0;
  } else {
    state->color_pass_pending = 0;
  }
  state->upscale_first_pos = static_cast<int32_t>(p1);
  state->upscale_second_pos = static_cast<int32_t>(p2);
  ++state->color_row_counter;
}

// The enlargement that completes, in one call, every output row whose
// points the current source row holds; its positions follow from the colour
// row counter alone.
template <class Pack, class Flush>
void upscale_rows(KIVOJ_DecoderInfo* state, const Pack& pack, const AccumSpan& s,
                  const Flush& flush) {
  const int64_t m = (static_cast<int64_t>(state->color_row_counter) * s.h) % s.H;
  int64_t p1 = s.H / 4, p2 = 3 * s.H / 4;
  auto in = [&s](int64_t d) { return d >= 0 && d < s.h; };
  for (;;) {
    const int64_t d1 = p1 - m, d2 = p2 - m;
    if (in(d1) && in(d2)) {
      apply_row_action(state, kUpscaleBoth, pack, s, true, flush);
      p1 += s.H;
      p2 += s.H;
    } else if (in(d1)) {
      apply_row_action(state, kUpscaleFirst, pack, s, true, flush);
      p1 += s.H;
    } else if (in(d2)) {
      apply_row_action(state, kUpscaleSecond, pack, s, true, flush);
      p2 += s.H;
      if (d1 < 0) p1 += s.H;
    } else if (d1 < 0) {
      p1 += s.H;
      p2 += s.H;
    } else {
      break;
    }
  }
  ++state->color_row_counter;
}

}  // namespace zv::jpeg

#endif  // ZORVI_JPEG_DECODER_BLOCKS_COLOR_ACCUMULATE_H_
