// KIVOJ_ProgDecodeSingleiMcu and KIVOJ_ProgDecodeSingleiMcuScan: per iMCU
// row, every scan is reloaded from its snapshot, its MCUs of the row decoded
// into the progressive coefficient rows and its snapshot saved; the row is
// then transformed (or, when recording, its entropy records marked).
#include "jpeg/decoder/blocks/imcu_progressive.h"

#include <cstring>

#include "frame/dec_info.h"
#include "jpeg/decoder/blocks/idct_progressive.h"
#include "jpeg/decoder/blocks/imcu_rows.h"
#include "jpeg/decoder/blocks/partial_rows.h"
#include "jpeg/decoder/engine/engine_log.h"
#include "jpeg/decoder/engine/engine_results.h"
#include "jpeg/decoder/engine/entropy_state.h"
#include "jpeg/decoder/engine/progressive_decode.h"
#include "jpeg/decoder/engine/scan_snapshot.h"
#include "platform/android_log.h"

using namespace zv::jpeg;

namespace {

enum class Pass {
  kOutput,  // plain decoders, then the IDCT pass
  kRecord,  // scan-mode decoders, records marked, nothing transformed
  kRegion,  // region decoders over the region's columns, then the region pass
};

struct ScanDecoder {
  KIVOJ_McuDecodeFn decode;
  AcRunFn run;  // the whole-row form of `decode`, where it has one
  uint32_t comps_left_on_missing_table;  // progressive components left when a table is missing
  bool tables_present;
};

// The MCU decoder of the current scan (with its whole-row form: the plain
// AC decoders have one) and its table check.
ScanDecoder choose_decoder(const KIVOJ_DecoderInfo* state, Pass pass) {
  // Per kind of scan: the plain, scan-mode and region flavour.
  static const KIVOJ_McuDecodeFn kDecoders[4][3] = {
      {KIVOJ_ProgDecodeMcu_DC, KIVOJ_ProgDecodeMcu_DCScan, KIVOJ_ProgDecodeMcu_DCRegion},
      {KIVOJ_ProgDecodeMcu_AC, KIVOJ_ProgDecodeMcu_ACScan, KIVOJ_ProgDecodeMcu_ACRegion},
      {KIVOJ_ProgDecodeMcuRefine_DC, KIVOJ_ProgDecodeMcuRefine_DCScan,
       KIVOJ_ProgDecodeMcuRefine_DCRegion},
      {KIVOJ_ProgDecodeMcuRefine_AC, KIVOJ_ProgDecodeMcuRefine_ACScan,
       KIVOJ_ProgDecodeMcuRefine_ACRegion},
  };
  const size_t flavour = static_cast<size_t>(pass);
  const KIVOJ_HuffState* e = state->entropy;
  const uint32_t blocks =
      state->blocks_in_mcu < kMaxBlocksInMcu ? state->blocks_in_mcu : kMaxBlocksInMcu;
  ScanDecoder d{nullptr, nullptr, 0, true};
  if (state->approx_high == 0 && state->spectral_start == 0) {
    d.decode = kDecoders[0][flavour];
    for (uint32_t b = 0; b < blocks; ++b) d.tables_present &= e->block_dc[b] != nullptr;
  } else if (state->approx_high == 0) {
    d.decode = kDecoders[1][flavour];
    d.run = pass == Pass::kOutput ? ac_first_run : nullptr;
    d.comps_left_on_missing_table = 1;
    for (uint32_t b = 0; b < blocks; ++b) d.tables_present &= e->block_ac[b] != nullptr;
  } else if (state->spectral_start == 0) {
    d.decode = kDecoders[2][flavour];
  } else {
    d.decode = kDecoders[3][flavour];
    d.run = pass == Pass::kOutput ? ac_refine_run : nullptr;
    d.comps_left_on_missing_table = 1;
    d.tables_present = e->block_ac[0] != nullptr;
  }
  return d;
}

// MCU columns of the current scan that a region row decodes: from the
// recorded column at or left of the region's aligned left edge to the last
// MCU that reaches the column after the region's right edge.
struct ColumnSpan {
  uint32_t first;
  uint32_t end;
};

ColumnSpan region_span(const KIVOJ_DecoderInfo* state) {
  const DecInfo* info = state->dec_info;
  const uint32_t n = state->region_map.interval;
  const uint32_t code = state->scale_code < kScaleEighth ? state->scale_code : kScaleEighth;
  const uint64_t x = info->region.x > 0 ? static_cast<uint64_t>(info->region.x) : 0;
  const uint64_t w = info->region.width > 0 ? static_cast<uint64_t>(info->region.width) : 0;
  // In image columns at full size.
  const uint64_t left = uint64_t{partial_left_edge(static_cast<uint32_t>(x), state->col_align_code)}
                        << code;
  const uint64_t right = (x + w + 1) << code;
  const KIVOJ_ComponentInfo* c = state->cur_comp_info[0];
  uint64_t unit = state->mcu_width;
  if (state->comps_in_scan == 1 && c != nullptr && c->h_samp_factor != 0) {
    unit = uint64_t{state->mcu_width} / c->h_samp_factor;
  }
  if (unit == 0 || n == 0) return {0, 0};
  uint64_t first = left / unit;
  first -= first % n;
  uint64_t end = (right + unit - 1) / unit;
  if (end > state->mcus_per_row) end = state->mcus_per_row;
  if (first > end) first = end;
  return {static_cast<uint32_t>(first), static_cast<uint32_t>(end)};
}

// Record tables used by the scans before `scan`: one per MCU row of an iMCU
// row (1 for an interleaved scan, V for a one-component scan).
uint32_t record_scan_base(const KIVOJ_DecoderInfo* state, uint32_t scan) {
  uint32_t k = 0;
  for (uint32_t i = 0; i < scan; ++i) {
    const KIVOJ_ScanSnapshot* s = state->scan_snapshots[i];
    k += s->comps_in_scan > 1 ? 1 : s->comp[0].v_samp_factor;
  }
  return k;
}

// Block pointers of MCU column 0 at MCU row offset `o`, with each pointer's
// step per MCU; false when the scan's MCUs do not fit the coefficient rows.
bool first_block_pointers(const KIVOJ_DecoderInfo* state, uint32_t o, int16_t** blocks,
                          uint32_t* steps) {
  const uint64_t pitch = state->coef_row_pitch;
  const bool single = state->comps_in_scan == 1;
  uint32_t b = 0;
  for (uint32_t i = 0; i < state->comps_in_scan; ++i) {
    const KIVOJ_ComponentInfo* c = state->cur_comp_info[i];
    if (c == nullptr || c->component_index >= state->component_count) return false;
    int16_t* plane = state->comp_coef_rows[c->component_index];
    const uint32_t w = single ? 1 : c->mcu_width;
    const uint32_t h = single ? 1 : c->mcu_height;
    // The last block of the row must lie inside the plane.
    if (plane == nullptr || uint64_t{state->mcus_per_row} * w * kBlockCoefficients > pitch ||
        (uint64_t{o} + h) * pitch > state->coefs_per_imcu_row || b + w * h > kMaxBlocksInMcu) {
      return false;
    }
    for (uint32_t y = 0; y < h; ++y) {
      for (uint32_t x = 0; x < w; ++x, ++b) {
        blocks[b] = plane + (o + y) * pitch + uint64_t{x} * kBlockCoefficients;
        steps[b] = w * kBlockCoefficients;
      }
    }
  }
  return b == state->blocks_in_mcu;
}

// Marks the record the scan-mode decoder wrote for MCU column `c`.
void mark_record(KIVOJ_DecoderInfo* state, uint32_t k, uint32_t c) {
  const uint32_t n = state->region_map.interval;
  if (n == 0 || c % n != 0) return;
  KIVOJ_EntropyState** table = state->region_map.scan_records[k];
  const uint32_t row = state->midpoint_row_counter;
  if (table == nullptr || row >= state->region_map.row_counts[k] ||
      c / n >= state->region_map.col_counts[k] || table[row] == nullptr ||
      c / n > state->mcus_per_row / n) {
    return;
  }
  table[row][c / n].flags |= kEntropyRecordValid;
}

// Whether any coefficient of the scan's band can reach the output: a scan
// whose band starts past that for all its components is not decoded (nor
// moved on) at all.
bool reaches_output(const KIVOJ_DecoderInfo* state, const KIVOJ_ScanSnapshot* snapshot) {
  if (snapshot == nullptr) return true;
  for (uint32_t i = 0; i < snapshot->comps_in_scan && i < static_cast<uint32_t>(kMaxComponents);
       ++i) {
    if (snapshot->spectral_start <=
        progressive_coefficient_end(state, snapshot->comp[i].component_index)) {
      return true;
    }
  }
  return false;
}

constexpr const char* kOutputName = "KIVOJ_ProgDecodeSingleiMcu";
constexpr const char* kScanName = "KIVOJ_ProgDecodeSingleiMcuScan";

// Steps shared by both decoders: every scan's share of the row. kRowDone,
// or kRowCorrupt (logged).
int decode_scans(KIVOJ_DecoderInfo* state, Pass pass, const char* function) {
  std::memset(state->prog_coef_rows, 0, state->prog_coef_rows_size);
  KIVOJ_CoefController* coef = state->coef;
  for (uint32_t s = 0; s < state->scan_index; ++s) {
    if (pass != Pass::kRecord && !reaches_output(state, state->scan_snapshots[s])) continue;
    if (KIVOJ_LoadScanInfo(state, state->scan_snapshots[s]) != kMcuOk) {
      return corrupt_at(function, __LINE__);
    }
    state->prog_comps_left = state->component_count;
    if (state->scan_restart_intervals[s] != 0) {
      state->restart_interval = state->scan_restart_intervals[s];
    }
    const ScanDecoder d = choose_decoder(state, pass);
    if (!d.tables_present) {
      state->prog_comps_left = d.comps_left_on_missing_table;
      break;
    }
    const bool runs = d.run != nullptr && ac_runs_apply(state);
    // The map and region passes need their own flavour only where an
    // interval starts; between starts the plain decoder runs the MCUs.
    const ScanDecoder plain =
        pass != Pass::kOutput ? choose_decoder(state, Pass::kOutput) : ScanDecoder{};
    const uint32_t n = state->region_map.interval;
    const bool interval_runs = plain.run != nullptr && n > 1 && ac_runs_apply(state);
    const ColumnSpan span = pass == Pass::kRegion ? region_span(state)
                                                  : ColumnSpan{0, state->mcus_per_row};
    if (pass == Pass::kRegion) coef->resume_mcu_col = span.first;
    uint32_t k = record_scan_base(state, s);
    for (uint32_t o = coef->resume_mcu_row_offset; o < coef->mcu_rows_per_imcu_row; ++o, ++k) {
      // Only the record tables are numbered; a plain decode has no limit.
      if (pass != Pass::kOutput && k >= static_cast<uint32_t>(kMaxScans)) {
        return corrupt_at(function, __LINE__);
      }
      state->region_map.scan = k;
      int16_t* blocks[kMaxBlocksInMcu];
      uint32_t steps[kMaxBlocksInMcu];
      if (!first_block_pointers(state, o, blocks, steps)) return corrupt_at(function, __LINE__);
      const uint32_t count = state->blocks_in_mcu;
      for (uint32_t b = 0; b < count; ++b) blocks[b] += uint64_t{coef->resume_mcu_col} * steps[b];
      if (runs) {
        // The whole MCU row in one call; a failed MCU is passed where
        // damage is tolerated, as below.
        const uint32_t end = state->mcus_per_row;
        uint32_t c = coef->resume_mcu_col;
        while (c < end) {
          state->current_mcu_row_offset = o;
          const uint32_t stop = d.run(state, blocks[0], steps[0], c, end);
          state->current_mcu_col = stop < end ? stop : end - 1;
          if (stop >= end) break;
          if (!damage_tolerated(state)) {
            coef->resume_mcu_col = stop;
            coef->resume_mcu_row_offset = o;
            return corrupt_at(function, __LINE__);
          }
          blocks[0] += uint64_t{stop + 1 - c} * steps[0];
          c = stop + 1;
        }
        coef->resume_mcu_col = 0;
        continue;
      }
      for (uint32_t c = coef->resume_mcu_col; c < span.end;) {
        state->current_mcu_col = c;
        state->current_mcu_row_offset = o;
        if (d.decode(state, blocks) == kMcuFail && !damage_tolerated(state)) {
          coef->resume_mcu_col = c;
          coef->resume_mcu_row_offset = o;
          return corrupt_at(function, __LINE__);
        }
        for (uint32_t b = 0; b < count; ++b) blocks[b] += steps[b];
        if (pass == Pass::kRecord) mark_record(state, k, c);
        ++c;
        if (!interval_runs) continue;
        // Up to the next interval start, a failed MCU passed where damage
        // is tolerated.
        const uint64_t start = (uint64_t{c} + n - 1) / n * n;
        const uint32_t next = start < span.end ? static_cast<uint32_t>(start) : span.end;
        while (c < next) {
          const uint32_t stop = plain.run(state, blocks[0], steps[0], c, next);
          state->current_mcu_col = stop < next ? stop : next - 1;
          if (stop >= next) {
            blocks[0] += uint64_t{next - c} * steps[0];
            c = next;
            break;
          }
          if (!damage_tolerated(state)) {
            coef->resume_mcu_col = stop;
            coef->resume_mcu_row_offset = o;
            return corrupt_at(function, __LINE__);
          }
          blocks[0] += uint64_t{stop + 1 - c} * steps[0];
          c = stop + 1;
        }
      }
      coef->resume_mcu_col = pass == Pass::kRegion ? span.first : 0;
    }
    coef->resume_mcu_col = 0;
    KIVOJ_SaveScanInfo(state, state->scan_snapshots[s]);
  }
  // Between calls the state describes scan 0.
  KIVOJ_LoadScanInfo(state, state->scan_snapshots[0]);
  return kRowDone;
}

// End of a row that produced no samples.
int next_row_without_output(KIVOJ_DecoderInfo* state) {
  ++state->input_imcu_row;
  ++state->output_imcu_row;
  if (state->input_imcu_row >= state->total_imcu_rows) return kRowStop;
  KIVOJ_CoefController* coef = state->coef;
  coef->resume_mcu_col = 0;
  coef->resume_mcu_row_offset = 0;
  coef->mcu_rows_per_imcu_row = 1;
  return kRowDone;
}

bool ready(const KIVOJ_DecoderInfo* state) {
  return state->prog_coef_rows != nullptr && state->coef != nullptr && state->entropy != nullptr &&
         state->comp_info != nullptr && state->scan_index >= 1 &&
         state->scan_index <= static_cast<uint32_t>(kMaxScans);
}

}  // namespace

int KIVOJ_ProgDecodeSingleiMcu(KIVOJ_DecoderInfo* state, uint8_t*** output) {
  if (!ready(state)) return corrupt_at(kOutputName, __LINE__);
  if (state->region_level != kRegionPlain) {
    // A region state from a progressive map: each scan's share of the
    // region's columns, resumed from the map, then the region pass.
    if (state->dec_info == nullptr || state->region_map.interval == 0) {
      return corrupt_at(kOutputName, __LINE__);
    }
    state->input_imcu_row = state->midpoint_row_counter;
    state->output_imcu_row = state->midpoint_row_counter;
    const int r = decode_scans(state, Pass::kRegion, kOutputName);
    if (r != kRowDone) return r;
    return KIVOJ_RegionProgIDct(state, output);
  }
  const bool record = state->keep_decoder != 0;
  const int r = decode_scans(state, record ? Pass::kRecord : Pass::kOutput, kOutputName);
  if (r != kRowDone) return r;
  if (record) return next_row_without_output(state);
  const DecInfo* info = state->dec_info;
  if (info != nullptr && info->region.flag != 0) return KIVOJ_ProgIDctPartial(state, output);
  return KIVOJ_ProgIDct(state, output);
}

int KIVOJ_ProgDecodeSingleiMcuScan(KIVOJ_DecoderInfo* state) {
  if (!ready(state)) return corrupt_at(kScanName, __LINE__);
  const int r = decode_scans(state, Pass::kRecord, kScanName);
  if (r != kRowDone) return r;
  return next_row_without_output(state);
}
