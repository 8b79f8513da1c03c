// Row controllers: KIVOJ_ProcessData (sequential, full size, with context
// rows), KIVOJ_ProcessDataPartial (a window at full size, with context
// rows), KIVOJ_ProcessData_resize (sequential, reduced scales: whole image,
// window or region map, each iMCU row handed over in one go),
// KIVOJ_ProcessDataRegion (region clones, through the installed
// iMCU-row decoder) and KIVOJ_ProcessDataSkipRow (advancing without output);
// the progressive controllers KIVOJ_ProgProcessData (full size, context
// rows), KIVOJ_ProgProcessData_resize (reduced scales) and
// KIVOJ_ProgProcessDataScan (recording pass, no rows); the two-thread
// controllers KIVOJ_ProcessMCU (full size) and KIVOJ_ProcessDataMCU_resize
// (reduced scales), which decode or skip one iMCU row and hand all its rows
// over before the next.
#include "jpeg/decoder/modes/row_controller.h"

#include "frame/dec_info.h"
#include "jpeg/decoder/blocks/crop_reencode.h"
#include "jpeg/decoder/blocks/dc_only.h"
#include "jpeg/decoder/blocks/imcu_progressive.h"
#include "jpeg/decoder/blocks/partial_rows.h"
#include "jpeg/decoder/blocks/region_rows.h"
#include "jpeg/decoder/blocks/scaled_rows.h"
#include "jpeg/decoder/modes/decompress_start.h"
#include "jpeg/decoder/engine/engine_log.h"
#include "jpeg/decoder/engine/engine_results.h"
#include "jpeg/decoder/engine/scan_setup.h"
#include "platform/android_log.h"
#include "zorvi/kivoj_upsample.h"

using namespace zv::jpeg;

namespace {

// The check function, when present, may stop the decode before an iMCU row.
bool check_goes_on(KIVOJ_DecoderInfo* state) {
  if (state->check_fn == nullptr) return true;
  return state->check_fn(state->dec_info, static_cast<int32_t>(state->output_rows_written)) !=
         kCheckStop;
}

// The last real sample row of each component repeats below the image.
void set_bottom_pointers(KIVOJ_DecoderInfo* state) {
  KIVOJ_MainController* m = state->main;
  for (int c = state->component_count - 1; c >= 0; --c) {
    const KIVOJ_ComponentInfo& comp = state->comp_info[c];
    const uint32_t v = comp.v_samp_factor;
    uint8_t** set = m->row_sets[m->which_buffer][c];
    if (v == 0 || set == nullptr) continue;
    const uint32_t imcu_height = kRowGroupsPerImcuRow * v;
    uint32_t rows_left = comp.downsampled_height % imcu_height;
    if (rows_left == 0) rows_left = imcu_height;
    if (c == 0) m->row_groups_available = (rows_left - 1) / v + 1;
    for (uint32_t i = 0; i < 2 * v; ++i) set[rows_left + i] = set[rows_left - 1];
  }
}

void prepare(KIVOJ_DecoderInfo* state) {
  KIVOJ_MainController* m = state->main;
  m->row_group_counter = 0;
  m->row_groups_available = kRowGroupsPerImcuRow - 1;
  if (m->imcu_rows_done == state->total_imcu_rows) set_bottom_pointers(state);
}

// The first iMCU row gets the last row group of the set as its upper
// context, and the first row group follows the last one.
void set_wraparound_pointers(KIVOJ_DecoderInfo* state) {
  KIVOJ_MainController* m = state->main;
  for (int c = 0; c < state->component_count; ++c) {
    const int32_t v = state->comp_info[c].v_samp_factor;
    if (v == 0) continue;
    for (auto& sets : m->row_sets) {
      uint8_t** x = sets[c];
      if (x == nullptr) continue;
      for (int32_t i = 0; i < v; ++i) {
        x[i - v] = x[9 * v + i];
        x[10 * v + i] = x[i];
      }
    }
  }
}

void finish(KIVOJ_DecoderInfo* state) {
  KIVOJ_MainController* m = state->main;
  m->buffer_full = 0;
  m->row_group_counter = kRowGroupsPerImcuRow + 1;
  m->row_groups_available = kRowGroupsPerImcuRow + 2;
  m->which_buffer ^= 1;
}

uint32_t non_negative_height(const DecInfo* info) {
  return info->region.height > 0 ? static_cast<uint32_t>(info->region.height) : 0u;
}

bool group_pending(const KIVOJ_DecoderInfo* state) {
  return state->main->row_group_counter < state->main->row_groups_available;
}

// The context-state machine shared by the context controllers, after the
// decode step of this call (result r).
int run_context(KIVOJ_DecoderInfo* state, uint8_t** out_rows, uint32_t* out_row_ctr,
                uint32_t out_rows_avail, int r) {
  KIVOJ_MainController* m = state->main;
  switch (m->context_state) {
    case kContextPostponed:
      KIVOJ_SetupUpsample(state, out_rows, out_row_ctr, out_rows_avail);
      if (group_pending(state)) return kRowAgain;
      m->context_state = kContextPrepare;
      if (*out_row_ctr >= out_rows_avail) return kRowAgain;
      [[fallthrough]];
    case kContextPrepare:
      prepare(state);
      m->context_state = kContextProcess;
      [[fallthrough]];
    case kContextProcess:
      KIVOJ_SetupUpsample(state, out_rows, out_row_ctr, out_rows_avail);
      if (group_pending(state)) return kRowAgain;
      if (m->imcu_rows_done == 1) set_wraparound_pointers(state);
      finish(state);
      m->context_state = kContextPostponed;
      return r;
    default:
      return r;
  }
}

bool pipeline_ready(const KIVOJ_DecoderInfo* state, const uint32_t* out_row_ctr) {
  return state != nullptr && state->main != nullptr && state->comp_info != nullptr &&
         out_row_ctr != nullptr &&
         state->component_count <= kMaxComponents;
}

// The controllers that hand rows to the output also need the colour driver or
// 1:1 writer that takes them: without it the rows would be dropped and the
// decode would end with a blank image.
bool output_ready(const KIVOJ_DecoderInfo* state, const uint32_t* out_row_ctr) {
  return pipeline_ready(state, out_row_ctr) && output_stage_ready(state);
}

// What a controller needs before it runs: the colour driver or 1:1 writer
// that takes its rows, and the decode-info record. Non-zero sites replace
// the line numbers of the refused-check and corrupt-row log lines.
struct Needs {
  bool output;
  bool info;
  int check_site = 0;
  int corrupt_site = 0;
};

// Hands the decoded rows on through the context-state machine.
struct ContextTail {
  void on_row(KIVOJ_DecoderInfo* /*state*/) const {}
  int hand_over(KIVOJ_DecoderInfo* state, uint8_t** out_rows, uint32_t* out_row_ctr,
                uint32_t out_rows_avail, int r) const {
    return run_context(state, out_rows, out_row_ctr, out_rows_avail, r);
  }
};

// Hands each iMCU row over in one go through `upsample`; with
// `dc_rows_are_groups`, below 1/8 (no midpoints) the sampling decoders give
// one output row per row group, and the group is handed over whole (the
// general DC-only decoder fills every row of the group).
struct SimpleTail {
  void (*upsample)(KIVOJ_DecoderInfo* state, uint8_t** out_rows, uint32_t* out_row_ctr,
                   uint32_t out_rows_avail);
  bool dc_rows_are_groups;
  void on_row(KIVOJ_DecoderInfo* state) const { prepare(state); }
  int hand_over(KIVOJ_DecoderInfo* state, uint8_t** out_rows, uint32_t* out_row_ctr,
                uint32_t out_rows_avail, int r) const {
    upsample(state, out_rows, out_row_ctr, out_rows_avail);
    const DecInfo* info = state->dec_info;
    const bool whole_groups = dc_rows_are_groups && state->scale_code >= kScaleFirstDc &&
                              (info == nullptr || info->midpoints.slots[0] == nullptr) &&
                              dc_sampling_of(state) != nullptr;
    if (!whole_groups) {
      if (group_pending(state)) return kRowAgain;
    } else if (state->upsample != nullptr) {
      // The next iMCU row brings a new group: its components are upsampled
      // afresh (a replicating method copies, it does not point at the rows).
      state->upsample->group_row_index = state->max_v_samp_factor;
    }
    KIVOJ_MainController* m = state->main;
    if (m->imcu_rows_done == 1) set_wraparound_pointers(state);
    finish(state);
    return r;
  }
};

void skip_rows(KIVOJ_DecoderInfo* state, uint8_t** /*out_rows*/, uint32_t* out_row_ctr,
               uint32_t out_rows_avail) {
  KIVOJ_SkipRowUpsample(state, 0, out_row_ctr, out_rows_avail);
}

// The one frame of the row controllers: the checks, one iMCU row through
// `decode` (main controller, stop) when the buffer is empty, then the tail.
// `decode` gives the row's result; kRowCorrupt or kEngineError fail (logged
// under the controller's `name`), and setting stop ends the decode at once
// with 101.
template <class Decode, class Tail>
int run_controller(KIVOJ_DecoderInfo* state, uint8_t** out_rows, uint32_t* out_row_ctr,
                   uint32_t out_rows_avail, const char* name, Needs needs, const Tail& tail,
                   Decode&& decode) {
  const bool ready =
      needs.output ? output_ready(state, out_row_ctr) : pipeline_ready(state, out_row_ctr);
  if (!ready || (needs.info && state->dec_info == nullptr) || state_failed(state)) {
    return fail_at(name, __LINE__);
  }
  KIVOJ_MainController* m = state->main;
  int r = kRowAgain;
  if (m->buffer_full == 0) {
    if (!check_goes_on(state)) return fail_at(name, needs.check_site ? needs.check_site : __LINE__);
    bool stop = false;
    r = decode(m, &stop);
    if (stop) return kRowStop;
    if (r == kRowCorrupt || r == kEngineError) {
      mark_failed(state);
      return fail_at(name, needs.corrupt_site ? needs.corrupt_site : __LINE__);
    }
    m->buffer_full = 1;
    ++m->imcu_rows_done;
    tail.on_row(state);
  }
  return tail.hand_over(state, out_rows, out_row_ctr, out_rows_avail, r);
}

// The second decoders of a non-interleaved file decode their scans of the
// iMCU row into the same rows, each at the first decoder's row position (the
// damage rule and the window tests read it). The last result stands, but
// corrupt data in any of them fails the row.
int decode_second_scans(KIVOJ_DecoderInfo* state, uint8_t*** set, int r, KIVOJ_ImcuRowFn decode) {
  if (state->dec_info == nullptr || state->dec_info->non_interleaved == 0) return r;
  for (KIVOJ_DecoderInfo* next = state->companion.state; next != nullptr;
       next = next->companion.state) {
    if (r == kRowCorrupt || r == kEngineError) return r;
    next->current_row = state->current_row;
    next->output_rows_written = state->output_rows_written;
    if (next->main != nullptr) next->main->imcu_rows_done = state->main->imcu_rows_done;
    r = decode(next, set);
  }
  return r;
}

constexpr Needs kOutput{true, false};
constexpr Needs kOutputAndInfo{true, true};

// The tail of the two-thread controllers: every row of the iMCU row is
// handed over before the next one is decoded (no row group waits for the
// next row, as it does under ContextTail), so that the rows of an iMCU row
// depend on that row alone and two threads can share the rows of one image
// by iMCU rows. With `skip` the rows are passed without output and the
// output position moves as the packed-pixel writers move it: one row stride
// per row.
struct WholeRowTail {
  bool skip;
  void on_row(KIVOJ_DecoderInfo* state) const {
    prepare(state);
    KIVOJ_MainController* m = state->main;
    if (m->imcu_rows_done != state->total_imcu_rows) m->row_groups_available = kRowGroupsPerImcuRow;
  }
  int hand_over(KIVOJ_DecoderInfo* state, uint8_t** out_rows, uint32_t* out_row_ctr,
                uint32_t out_rows_avail, int r) const {
    if (skip && r == kRowStop) {
      // A skip that stops (the last row, or damage near the bottom) ends the
      // thread's part at once: no rows are passed, and the caller sees the
      // stop in this call rather than losing it behind the row's hand-over.
      state->main->buffer_full = 0;
      return r;
    }
    if (skip) {
      const uint32_t before = *out_row_ctr;
      KIVOJ_SkipRowUpsample(state, 0, out_row_ctr, out_rows_avail);
      const uint32_t passed = *out_row_ctr - before;
      if (state->output_row != nullptr) {
        state->output_row += static_cast<ptrdiff_t>(state->row_stride) * passed;
      }
      state->output_rows_written += passed;
      state->color_row_counter += passed;
    } else {
      KIVOJ_SetupUpsample(state, out_rows, out_row_ctr, out_rows_avail);
    }
    if (group_pending(state)) return kRowAgain;
    state->main->buffer_full = 0;
    return r;
  }
};

// Fixed sites of the two-thread controllers' failure lines.
constexpr Needs kDualFullSize{true, false, 2166, 0};
constexpr Needs kDualScaled{true, false, 0, 2309};

}  // namespace

int KIVOJ_ProcessData(KIVOJ_DecoderInfo* state, uint8_t** out_rows, uint32_t* out_row_ctr,
                      uint32_t out_rows_avail) {
  return run_controller(
      state, out_rows, out_row_ctr, out_rows_avail, __func__, kOutput, ContextTail{},
      [state](KIVOJ_MainController* m, bool*) {
        uint8_t*** set = m->row_sets[m->which_buffer];
        const int r = KIVOJ_DecodeSingleiMcu(state, set);
        return decode_second_scans(state, set, r, KIVOJ_DecodeSingleiMcu);
      });
}

namespace {

// Whether the rows of a window decode at a reduced scale are complete.
bool window_complete(const KIVOJ_DecoderInfo* state, const DecInfo* info) {
  constexpr int32_t kLargeSample = 9;
  constexpr int64_t kEighth = 8;
  const bool written = state->window_rows_written >= non_negative_height(info);
  const int64_t bottom = static_cast<int64_t>(info->region.y) + info->region.height;
  if (state->same_size != 0) return bottom - 1 < state->current_row || written;
  if (info->sample_size >= kLargeSample) {
    return bottom * (info->sample_size / kEighth) - 1 < state->current_row || written;
  }
  return false;
}

}  // namespace

int KIVOJ_ProcessData_resize(KIVOJ_DecoderInfo* state, uint8_t** out_rows, uint32_t* out_row_ctr,
                             uint32_t out_rows_avail) {
  return run_controller(
      state, out_rows, out_row_ctr, out_rows_avail, __func__, kOutput,
      SimpleTail{KIVOJ_SetupUpsample, true}, [state](KIVOJ_MainController* m, bool* stop) {
        const DecInfo* info = state->dec_info;
        uint8_t*** set = m->row_sets[m->which_buffer];
        if (state->region_level == kRegionMap || state->region_level == kRegionClone) {
          if (info == nullptr) return int{kEngineError};
          state->midpoint_row_counter = m->imcu_rows_done;
          constexpr int32_t kEighthSample = 8;
          const int64_t bottom = static_cast<int64_t>(info->region.y) + info->region.height;
          // Below the window only sample sizes of 8 and more still decode.
          if (bottom > state->current_row || bottom == state->output_height ||
              info->sample_size >= kEighthSample) {
            return KIVOJ_RegionDecodeSingleiMcu_resize(state, set);
          }
          return int{kRowDone};
        }
        if (info != nullptr && info->region.flag != 0) {
          state->midpoint_row_counter = m->imcu_rows_done;
          *stop = window_complete(state, info);
          return *stop ? int{kRowStop} : KIVOJ_PartialDecodeSingleiMcu_resize(state, set);
        }
        const int r = KIVOJ_DecodeSingleiMcu_resize(state, set);
        return decode_second_scans(state, set, r, KIVOJ_DecodeSingleiMcu_resize);
      });
}

int KIVOJ_ProcessDataRegion(KIVOJ_DecoderInfo* state, uint8_t** out_rows, uint32_t* out_row_ctr,
                            uint32_t out_rows_avail) {
  return run_controller(
      state, out_rows, out_row_ctr, out_rows_avail, __func__, kOutputAndInfo, ContextTail{},
      [state](KIVOJ_MainController* m, bool*) {
        const DecInfo* info = state->dec_info;
        state->midpoint_row_counter = m->imcu_rows_done;
        if (static_cast<int64_t>(info->region.y) + info->region.height <= state->current_row) {
          return int{kRowDone};
        }
        if (state->coef == nullptr || state->coef->decompress == nullptr) {
          return int{kEngineError};
        }
        return state->coef->decompress(state, m->row_sets[m->which_buffer]);
      });
}

int KIVOJ_ProcessDataSkipRow(KIVOJ_DecoderInfo* state, uint8_t** out_rows, uint32_t* out_row_ctr,
                             uint32_t out_rows_avail) {
  // Reduced scales skip through their own dispatcher, which this controller
  // does not reach.
  if (state != nullptr && pipeline_ready(state, out_row_ctr) && state->scale_code != kScaleFull) {
    return fail_at(__func__, __LINE__);
  }
  return run_controller(state, out_rows, out_row_ctr, out_rows_avail, __func__, Needs{false, false},
                        SimpleTail{skip_rows, false}, [state](KIVOJ_MainController* m, bool*) {
                          return KIVOJ_DecodeSingleiMcu(state, m->row_sets[m->which_buffer]);
                        });
}

int KIVOJ_ProcessDataPartial(KIVOJ_DecoderInfo* state, uint8_t** out_rows, uint32_t* out_row_ctr,
                             uint32_t out_rows_avail) {
  return run_controller(
      state, out_rows, out_row_ctr, out_rows_avail, __func__, kOutputAndInfo, ContextTail{},
      [state](KIVOJ_MainController* m, bool* stop) {
        const DecInfo* info = state->dec_info;
        state->midpoint_row_counter = m->imcu_rows_done;
        const int64_t bottom = static_cast<int64_t>(info->region.y) + info->region.height;
        const bool written = state->window_rows_written >= non_negative_height(info);
        *stop = written || (state->same_size != 0 && bottom < state->current_row);
        if (*stop) return int{kRowStop};
        if (crop_attached(info)) {
          // A crop re-encode ends after the window's last MCU row.
          CropWindow window{};
          *stop = !crop_window(state, &window) ||
                  m->imcu_rows_done >= window.first_row + window.rows;
          return *stop ? int{kRowStop} : KIVOJ_CropDecodeNEncodeSingleiMcu(state);
        }
        // The window ends with the iMCU row already in the buffer (none is
        // before the first row).
        if (m->imcu_rows_done != 0 && state->same_size != 0 && state->scale_code == kScaleFull &&
            bottom - state->max_v_samp_factor == state->current_row) {
          return int{kRowDone};
        }
        return KIVOJ_PartialDecodeSingleiMcu(state, m->row_sets[m->which_buffer]);
      });
}

int KIVOJ_ProgProcessData(KIVOJ_DecoderInfo* state, uint8_t** out_rows, uint32_t* out_row_ctr,
                          uint32_t out_rows_avail) {
  return run_controller(
      state, out_rows, out_row_ctr, out_rows_avail, __func__, kOutput, ContextTail{},
      [state](KIVOJ_MainController* m, bool*) {
        state->midpoint_row_counter = m->imcu_rows_done;
        // A decode that starts inside the image starts its context afresh.
        const DecInfo* info = state->dec_info;
        constexpr int32_t kLargestBlockScale = 8;
        const int64_t s = info == nullptr || info->sample_size < 0 ? 0
                          : info->sample_size < kLargestBlockScale ? info->sample_size
                                                                   : kLargestBlockScale;
        if (s * state->current_row == int64_t{m->imcu_rows_done} * state->mcu_height) {
          m->context_state = kContextPrepare;
        }
        return KIVOJ_ProgDecodeSingleiMcu(state, m->row_sets[m->which_buffer]);
      });
}

int KIVOJ_ProgProcessData_resize(KIVOJ_DecoderInfo* state, uint8_t** out_rows,
                                 uint32_t* out_row_ctr, uint32_t out_rows_avail) {
  return run_controller(state, out_rows, out_row_ctr, out_rows_avail, __func__, kOutput,
                        SimpleTail{KIVOJ_SetupUpsample, false},
                        [state](KIVOJ_MainController* m, bool*) {
                          state->midpoint_row_counter = m->imcu_rows_done;
                          return KIVOJ_ProgDecodeSingleiMcu(state, m->row_sets[m->which_buffer]);
                        });
}

int KIVOJ_ProgProcessDataScan(KIVOJ_DecoderInfo* state, uint8_t** /*out_rows*/,
                              uint32_t* /*out_row_ctr*/, uint32_t /*out_rows_avail*/) {
  if (state == nullptr || state->main == nullptr || state_failed(state)) {
    return fail_at(__func__, __LINE__);
  }
  KIVOJ_MainController* m = state->main;
  if (m->buffer_full != 0) return kRowAgain;
  if (!check_goes_on(state)) return fail_at(__func__, __LINE__);
  state->midpoint_row_counter = m->imcu_rows_done;
  const int r = KIVOJ_ProgDecodeSingleiMcuScan(state);
  if (r == kRowCorrupt) {
    mark_failed(state);
    return fail_at(__func__, __LINE__);
  }
  ++m->imcu_rows_done;
  return r;
}

void SetMidPoint(void) {}

int KIVOJ_ProcessMCU(KIVOJ_DecoderInfo* state, uint8_t** out_rows, uint32_t* out_row_ctr,
                     uint32_t out_rows_avail, int32_t skip) {
  return run_controller(state, out_rows, out_row_ctr, out_rows_avail, __func__, kDualFullSize,
                        WholeRowTail{skip != 0}, [state, skip](KIVOJ_MainController* m, bool*) {
                          if (skip != 0) return KIVOJ_SkipSingleiMcu(state);
                          return KIVOJ_DecodeSingleiMcu(state, m->row_sets[m->which_buffer]);
                        });
}

int KIVOJ_ProcessDataMCU_resize(KIVOJ_DecoderInfo* state, uint8_t** out_rows,
                                uint32_t* out_row_ctr, uint32_t out_rows_avail, int32_t skip) {
  return run_controller(state, out_rows, out_row_ctr, out_rows_avail, __func__, kDualScaled,
                        WholeRowTail{skip != 0}, [state, skip](KIVOJ_MainController* m, bool*) {
                          if (skip != 0) return KIVOJ_SkipSingleiMcu(state);
                          return KIVOJ_DecodeSingleiMcu_resize(state, m->row_sets[m->which_buffer]);
                        });
}
