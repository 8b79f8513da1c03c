// Vertical cases of the accurate reduction, where a reduction stands when
// a decode resumes mid-image, and the window gate of the partial drivers
// (see color_accumulate.h).
#include "jpeg/decoder/blocks/color_accumulate.h"

#include "frame/dec_info.h"

namespace zv::jpeg {

const RowAction* reduction_action(uint32_t counter, int64_t H, int64_t h) {
  static constexpr RowAction kBoth{2, 0, true, true, true};        // cases a and e
  static constexpr RowAction kFirst{1, 0, false, true, false};      // b and f
  static constexpr RowAction kSecondFirst{1, 1, true, true, true};  // c
  static constexpr RowAction kSecond{0, 1, true, false, true};      // d
  if (H <= 0) return nullptr;
  // The row starts m units into output row q and may hold the points of q
  // (d1, d2) and of q + 1 (d3, d4).
  const int64_t m = (static_cast<int64_t>(counter) * h) % H;
  const int64_t d1 = H / 4 - m, d2 = 3 * H / 4 - m, d3 = H + H / 4 - m, d4 = H + 3 * H / 4 - m;
  auto in = [h](int64_t d) { return d >= 0 && d < h; };
  if (in(d1) && in(d2)) return &kBoth;
  if (in(d1)) return &kFirst;
  if (in(d2) && in(d3)) return &kSecondFirst;
  if (in(d2)) return &kSecond;
  if (in(d3) && in(d4)) return &kBoth;
  if (in(d3)) return &kFirst;
  return nullptr;
}

namespace {

// The first output row q whose point at `offset` into it (q H + offset, in
// units where a source row spans h) lies in source row `row` or below.
uint32_t first_point_from(uint32_t row, int64_t H, int64_t h, int64_t offset) {
  const int64_t need = static_cast<int64_t>(row) * h - offset;
  if (need <= 0 || H <= 0) return 0;
  const int64_t q = (need + H - 1) / H;
  return q < h ? static_cast<uint32_t>(q) : static_cast<uint32_t>(h);
}

}  // namespace

ReductionResume reduction_resume(uint32_t row, int64_t H, int64_t h, bool nearest) {
  if (nearest) {
    const uint32_t q = first_point_from(row, H, h, H / 2);
    return {q, q};
  }
  // Output row q is flushed from the row holding its second point.
  return {first_point_from(row, H, h, 3 * H / 4), first_point_from(row, H, h, H / 4)};
}

void resume_reduction(KIVOJ_DecoderInfo* state, uint32_t row, const ReductionResume& at) {
  state->color_row_counter = row;
  state->accum_first_index = at.first_whole & 1;
  state->accum_second_index = at.first_flushed & 1;
  for (uint32_t* acc : state->accum_rows) {
    if (acc != nullptr) std::memset(acc, 0, sizeof(uint32_t) * state->output_width);
  }
  state->output_rows_written = at.first_flushed;
}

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

}  // namespace zv::jpeg
