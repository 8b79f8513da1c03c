// The progressive scan walk and the progressive row loop of the driver.
#include "jpeg/decoder/modes/progressive_walk.h"

#include <cstring>

#include "frame/jpeg_markers.h"
#include "frame/dec_info.h"
#include "frame/errors.h"
#include "frame/io_source.h"
#include "jpeg/decoder/blocks/idct_progressive.h"
#include "jpeg/decoder/modes/decompress_start.h"
#include "jpeg/decoder/engine/engine_log.h"
#include "jpeg/decoder/engine/engine_results.h"
#include "jpeg/decoder/engine/marker_parser.h"
#include "jpeg/decoder/modes/row_controller.h"
#include "jpeg/decoder/engine/scan_snapshot.h"
#include "frame/stream_window.h"
#include "jpeg/decoder/modes/row_loop.h"
#include "platform/android_log.h"
#include "zorvi/kivoj_engine.h"
#include "zorvi/kivoj_upsample.h"

namespace zv::jpeg {
namespace {

constexpr int kHuffSlots = 4;

// One iMCU row of coefficients for every component, each plane sized for
// the largest sampling.
bool make_coefficient_rows(KIVOJ_DecoderInfo* state) {
  if (state->mcu_width == 0 || state->mcu_height == 0) return false;
  const uint64_t mcus = (uint64_t{state->image_width} + state->mcu_width - 1) / state->mcu_width;
  const uint64_t pitch = mcus * state->max_h_samp_factor * kBlockCoefficients;
  const uint64_t plane = pitch * state->max_v_samp_factor;
  const uint64_t bytes = plane * state->component_count * sizeof(int16_t);
  // Sides are 16-bit and factors at most 4: far below these limits.
  if (pitch > UINT32_MAX || plane > UINT32_MAX || bytes > UINT32_MAX) return false;
  KIVO_FakeFree(state->prog_coef_rows);
  state->prog_coef_rows = static_cast<int16_t*>(KIVO_FakeMalloc(state, static_cast<size_t>(bytes)));
  std::memset(state->comp_coef_rows, 0, sizeof(state->comp_coef_rows));
  if (state->prog_coef_rows == nullptr) {
    state->prog_coef_rows_size = 0;
    return false;
  }
  std::memset(state->prog_coef_rows, 0, static_cast<size_t>(bytes));
  state->prog_coef_rows_size = static_cast<uint32_t>(bytes);
  state->coef_row_pitch = static_cast<uint32_t>(pitch);
  state->coefs_per_imcu_row = static_cast<uint32_t>(plane);
  state->coef_mcus_per_row = static_cast<uint32_t>(mcus);
  for (int ci = 0; ci < state->component_count && ci < kMaxComponents; ++ci) {
    state->comp_coef_rows[ci] = state->prog_coef_rows + static_cast<size_t>(plane) * ci;
  }
  return true;
}

// Zig-zag positions of each component whose coefficients no later scan of a
// conforming file changes (covered by a scan with Al 0), kept in the walk.
struct FinalCoefficients {
  uint64_t* positions;

  void add_current_scan(const KIVOJ_DecoderInfo* state) {
    if (state->approx_low != 0 || state->spectral_end >= kBlockCoefficients ||
        state->spectral_start > state->spectral_end) {
      return;
    }
    const uint64_t band = band_bits(state->spectral_start, state->spectral_end);
    for (uint32_t i = 0; i < state->comps_in_scan && i < static_cast<uint32_t>(kMaxComponents);
         ++i) {
      const KIVOJ_ComponentInfo* c = state->cur_comp_info[i];
      if (c != nullptr && c->component_index < kMaxComponents) {
        positions[c->component_index] |= band;
      }
    }
  }

  // Every component has the coefficients that can reach the output.
  bool complete(const KIVOJ_DecoderInfo* state) const {
    for (int ci = 0; ci < state->component_count && ci < kMaxComponents; ++ci) {
      const uint64_t wanted =
          band_bits(0, progressive_coefficient_end(state, static_cast<uint32_t>(ci)));
      if ((positions[ci] & wanted) != wanted) return false;
    }
    return true;
  }

  static uint64_t band_bits(uint32_t first, uint32_t last) {
    const uint64_t upto = last >= 63 ? ~uint64_t{0} : (uint64_t{1} << (last + 1)) - 1;
    return upto & ~((uint64_t{1} << first) - 1);
  }
};

bool is_frame_header(int marker) {
  return marker >= kMarkerSof0 && marker <= kMarkerSof7 && marker != kMarkerDht;
}

// Passes over the entropy-coded data of the scan just set up: bytes up to the
// next 0xFF that neither a zero byte (stuffing) nor a restart marker follows,
// which the marker parser then takes as it would have after reading them one
// by one. Stops at the end of the data.
void skip_scan_data(KIVOJ_StreamWindow* w) {
  constexpr uint8_t kStuffed = 0x00;
  for (;;) {
    if (w->available <= 0 && KIVOJ_CheckBuffer(w, 1) == kWindowDry) return;
    const uint8_t* start = w->buffer + w->read_index;
    const uint8_t* end = start + w->available;
    const uint8_t* p = start;
    for (;;) {
      p = static_cast<const uint8_t*>(std::memchr(p, 0xFF, static_cast<size_t>(end - p)));
      if (p == nullptr) {
        p = end;
        break;
      }
      // The byte after it decides; at the window's end the parser sees it.
      if (p + 1 == end) break;
      const uint8_t next = p[1];
      if (next != kStuffed && (next < kMarkerRst0 || next > kMarkerRst7)) break;
      p += 2;
    }
    const int32_t passed = static_cast<int32_t>(p - start);
    w->read_index += passed;
    w->available -= passed;
    if (p != end || w->available != 0) return;
  }
}

// Parses up to the next SOS. Tables a DHT defines go into fresh slots; the
// slots it leaves empty get the earlier tables back.
int parse_to_next_scan(KIVOJ_DecoderInfo* state, int* status) {
  KIVOJ_StreamWindow* w = state->stream_window;
  skip_scan_data(w);
  // The EOI after the last scan ends the walk as the parser would, without
  // the parser's log line for an EOI inside a frame.
  if ((w->available >= 2 || KIVOJ_CheckBuffer(w, 2) != kWindowDry) && w->available >= 2 &&
      w->buffer[w->read_index] == 0xFF &&
      w->buffer[w->read_index + 1] == (kMarkerEoi & 0xFF)) {
    *status = kEngineError;
    return kMarkerEoi;
  }
  KIVOJ_HuffTable* dc[kHuffSlots];
  KIVOJ_HuffTable* ac[kHuffSlots];
  std::memcpy(dc, state->dc_huff_tables, sizeof(dc));
  std::memcpy(ac, state->ac_huff_tables, sizeof(ac));
  std::memset(state->dc_huff_tables, 0, sizeof(dc));
  std::memset(state->ac_huff_tables, 0, sizeof(ac));
  int marker = 0;
  do {
    marker = KIVOJ_ParseNextMarker(state, status);
  } while (marker != kMarkerSos && *status != kEngineError);
  for (int i = 0; i < kHuffSlots; ++i) {
    if (state->dc_huff_tables[i] == nullptr) state->dc_huff_tables[i] = dc[i];
    if (state->ac_huff_tables[i] == nullptr) state->ac_huff_tables[i] = ac[i];
  }
  return marker;
}

// The 1/8 decode of a file whose first scan carries the final DC
// coefficients of every component (and nothing else reaches the output):
// that scan alone, decoded as a sequential one.
bool eighth_from_first_scan(const KIVOJ_DecoderInfo* state) {
  constexpr int kEveryComponent = -1;  // first-scan component count when it names all
  return state->scale_code == kScaleEighth && state->one_pass == 0 &&
         state->first_scan_comp_count == kEveryComponent && state->spectral_start == 0 &&
         state->spectral_end == 0 && state->approx_high == 0 && state->approx_low == 0;
}

// A region state from a map starts at the iMCU row that holds the region's
// top: the rows above it are never decoded.
void start_region_rows(const DecInfo* dec, KIVOJ_DecoderInfo* state) {
  const uint32_t y = dec->region.y > 0 ? static_cast<uint32_t>(dec->region.y) : 0;
  const uint32_t mh = state->mcu_height;
  const uint32_t s = dec->sample_size > 1 ? static_cast<uint32_t>(dec->sample_size) : 1;
  const uint32_t k = mh / s > 0 ? mh / s : 1;  // output rows per iMCU row
  const uint32_t imcu = y / k;
  if (state->main != nullptr) state->main->imcu_rows_done = imcu;
  state->current_row = static_cast<uint16_t>(imcu * k);
  state->output_imcu_row = imcu;
  state->input_imcu_row = imcu;
}

}  // namespace

int start_progressive_walk(KIVOJ_DecoderInfo* state, ProgressiveWalk* walk) {
  constexpr const char* kFunction = "start_progressive_walk";
  if (state == nullptr || walk == nullptr || state->stream_window == nullptr ||
      state->marker_flags == nullptr || state->marker_flags->frame_type != kFrameProgressive ||
      state->comp_info == nullptr) {
    return fail_at(kFunction, __LINE__);
  }
  *walk = ProgressiveWalk{};
  if (!make_coefficient_rows(state)) {
    zv_set_error(kZvErrorOutOfMemory);
    return fail_at(kFunction, __LINE__);
  }
  state->scan_index = 0;
  return kEngineOk;
}

WalkStep step_progressive_walk(KIVOJ_DecoderInfo* state, ProgressiveWalk* walk) {
  constexpr const char* kFunction = "step_progressive_walk";
  const auto ended = [state] {
    if (KIVOJ_LoadScanInfo(state, state->scan_snapshots[0]) == kMcuOk) return WalkStep::kDone;
    fail_at("step_progressive_walk", __LINE__);
    return WalkStep::kFailed;
  };
  if (KIVOJ_SetupScanInfo(state, &state->scan_snapshots[state->scan_index]) != kMcuOk) {
    zv_set_error(kZvErrorOutOfMemory);
    fail_at(kFunction, __LINE__);
    return WalkStep::kFailed;
  }
  state->scan_index += 1;
  // At the reduced scales the walk ends once every coefficient that can
  // reach the output is final (later scans would change none of them).
  FinalCoefficients finals{walk->final_positions};
  finals.add_current_scan(state);
  if (state->scale_code != kScaleFull && finals.complete(state)) return ended();
  int status = kEngineOk;
  const int marker = parse_to_next_scan(state, &status);
  if (status == kEngineError) {
    // The EOI, or the end of a truncated file, ends the walk; a scan or
    // frame header that cannot be parsed fails the file.
    if (marker == kMarkerSos || is_frame_header(marker)) {
      fail_at(kFunction, __LINE__);
      return WalkStep::kFailed;
    }
    return ended();
  }
  zv::frame::fold_read_index(state->stream_window, state->window_buffer);
  // The set-up refuses a scan past the snapshot slots (the file is refused
  // rather than decoded without its last scans).
  if (KIVOJ_InitUpsampler(state) != kEngineOk || KIVOJ_InitDecBeforeScan(state) != kEngineOk) {
    fail_at(kFunction, __LINE__);
    return WalkStep::kFailed;
  }
  return WalkStep::kMore;
}

int walk_progressive_scans(KIVOJ_DecoderInfo* state) {
  ProgressiveWalk walk;
  if (start_progressive_walk(state, &walk) != kEngineOk) return kEngineError;
  WalkStep step = WalkStep::kMore;
  while (step == WalkStep::kMore) step = step_progressive_walk(state, &walk);
  return step == WalkStep::kDone ? kEngineOk : kEngineError;
}

int decode_progressive(DecInfo* dec, KIVOJ_DecoderInfo* state) {
  if (dec == nullptr || state == nullptr) return kEngineError;
  const bool region = state->region_level != kRegionPlain;
  const bool window = dec->region.flag != 0;
  if (!window && !region && eighth_from_first_scan(state)) {
    const DiscardEnd discard = run_discard_loop(dec, state, KIVOJ_ProcessData_resize);
    if (discard != DiscardEnd::kDone) return kEngineError;
    return run_row_loop(dec, state, KIVOJ_ProcessData_resize, state->image_height, true);
  }
  if (walk_progressive_scans(state) != kEngineOk) return kEngineError;
  const RowControllerFn controller =
      state->scale_code == kScaleFull ? KIVOJ_ProgProcessData : KIVOJ_ProgProcessData_resize;
  int r = kRowAgain;
  const DiscardEnd discard = run_discard_loop(dec, state, controller);
  if (discard == DiscardEnd::kFailed) return kEngineError;
  if (discard == DiscardEnd::kCancelled) r = kEngineError;
  if (region) start_region_rows(dec, state);
  if (state->current_row < rows_to_produce(state)) {
    r = run_row_loop(dec, state, controller,
                     window || region ? region_bottom(dec) : state->image_height, false);
  }
  return r;
}

}  // namespace zv::jpeg
