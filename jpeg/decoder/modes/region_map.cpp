// The region map: ZORVIKIVO_ScanHuffmanInfo, KIVOJ_CreateRegionMap,
// KIVOJ_ScanJPEG4Region, KIVOJ_ScanImage and the entropy-only row
// controller KIVOJ_ProcessDataScan with its iMCU-row body.
#include "jpeg/decoder/modes/region_map.h"

#include <cstring>

#include "frame/dec_info.h"
#include "frame/errors.h"
#include "frame/io_source.h"
#include "frame/os_wrappers.h"
#include "jpeg/decoder/blocks/imcu_rows.h"
#include "jpeg/decoder/engine/dc_records.h"
#include "jpeg/decoder/engine/engine_log.h"
#include "jpeg/decoder/engine/engine_results.h"
#include "jpeg/decoder/engine/entropy_state.h"
#include "jpeg/decoder/engine/scan_setup.h"
#include "jpeg/decoder/engine/scan_snapshot.h"
#include "jpeg/decoder/modes/decode_driver.h"
#include "jpeg/decoder/modes/progressive_walk.h"
#include "jpeg/decoder/modes/row_controller.h"
#include "platform/android_log.h"
#include "zorvi/kivoj_engine.h"
#include "zorvi/kivoj_rows.h"
#include "zorvi/zorvikivo_region.h"

using namespace zv::jpeg;

namespace {

// Fixed site numbers of the failure lines ("[function:site]").
constexpr int kSiteNoStreamBuffer = 3743;
constexpr int kSiteSeek = 3751;
constexpr int kSiteScanFailed = 3769;
constexpr int kSiteNoState = 837;
constexpr int kSiteNoCoefficientRows = 1654;
constexpr int kSiteScanParameters = 1826;
constexpr int kSiteNoTables = 1881;
constexpr int kSiteProgressiveRow = 1956;
constexpr int kSiteSequential = 2044;
constexpr int kSiteCheckStopped = 430;
constexpr int kSiteCorrupt = 442;

constexpr const char* kScanImage = "KIVOJ_ScanImage";
// A largest horizontal or vertical factor of 4 or more gets no map; factors up to 3 go on to the
// scan.
constexpr uint8_t kUnsupportedSampling = 4;

// Installed next to kept_decoder in KIVOJ_ScanImage and cleared with it in discard, so the record
// holds both pointers or neither.
void release_kept_state(DecInfo* dec) { KIVOJ_DestroyJpegInfo(dec); }

// Releases the pass's state and leaves the record without a kept state.
int discard(DecInfo* dec, KIVOJ_DecoderInfo* state) {
  // The contents go first, because this call still works on the structure that the next one frees.
  // The record's pointers are then cleared so that no later call finds the released state. The
  // error code is returned so that a failing step can end with a single return.
  KIVOJ_DeleteDecoderInfo(state);
  ZORVIKIVO_OsFree(state);
  dec->kept_decoder = nullptr;
  dec->release_kept = nullptr;
  return kEngineError;
}

// The sample rows of the pixel path: a scan-only state never produces
// pixels, and the kept state should not hold them for the map's life.
void free_sample_rows(KIVOJ_DecoderInfo* state) {
  // Frees the block at rows[0] and then the pointer array itself. The caller's pointer is passed
  // by reference and nulled, so a repeated call does nothing.
  const auto free_array = [](uint8_t**& rows) {
    if (rows == nullptr) return;
    KIVO_FakeFree(rows[0]);
    rows[0] = nullptr;
    KIVO_FakeFree(rows);
    rows = nullptr;
  };
  KIVOJ_MainController* m = state->main;
  for (int c = state->component_count - 1; c >= 0 && m != nullptr; --c) {
    if (c >= kMaxComponents) continue;
    free_array(m->sample_buffer[c]);
    free_array(m->second_buffer[c]);
  }
  // The coefficient block, its size and the per-component rows are reset together, so the state
  // never describes rows it no longer has.
  KIVO_FakeFree(state->prog_coef_rows);
  state->prog_coef_rows = nullptr;
  state->prog_coef_rows_size = 0;
  std::memset(state->comp_coef_rows, 0, sizeof(state->comp_coef_rows));
}

// One table per scan and MCU row of an iMCU row (one for an interleaved
// scan, V for a one-component scan), numbered as the progressive decoders
// number them; a row per iMCU row.
bool make_progressive_tables(KIVOJ_DecoderInfo* state) {
  const uint32_t n = state->region_map.interval;
  if (n == 0) return false;
  // k numbers the tables across all scans. With an interleaved scan followed by one-component
  // scans of V 2 and V 1, the tables are 0, then 1 and 2, then 3.
  uint32_t k = 0;
  for (uint32_t s = 0; s < state->scan_index; ++s) {
    const KIVOJ_ScanSnapshot* snap = state->scan_snapshots[s];
    if (snap == nullptr) return false;
    const uint32_t pairs = snap->comps_in_scan > 1 ? 1 : snap->comp[0].v_samp_factor;
    for (uint32_t o = 0; o < pairs; ++o, ++k) {
      // More tables than scan_records has room for fail the map rather than write past the array.
      if (k >= static_cast<uint32_t>(kMaxScans)) return false;
      // The current table number is set before the table is made and goes back to 0 below, so the
      // recording pass starts at the first table.
      state->region_map.scan = k;
      // The column count allows a record at column 0 and at each multiple of n: 100 MCUs per row
      // with n 16 give 100 / 16 + 1 = 7 columns, for MCUs 0, 16 and so on up to 96.
      state->region_map.scan_records[k] =
          create_entropy_table(state, state->total_imcu_rows, snap->mcus_per_row / n + 1);
      if (state->region_map.scan_records[k] == nullptr) return false;
    }
  }
  state->region_map.scan = 0;
  return true;
}

// A block needs its AC table only when the current scan starts above coefficient 0, so a DC scan
// passes with the DC tables alone. The block count is capped at the size of the table arrays.
bool all_blocks_have_tables(const KIVOJ_DecoderInfo* state) {
  const uint32_t blocks =
      state->blocks_in_mcu < kMaxBlocksInMcu ? state->blocks_in_mcu : kMaxBlocksInMcu;
  for (uint32_t b = 0; b < blocks; ++b) {
    if (state->entropy->block_dc[b] == nullptr) return false;
    if (state->spectral_start != 0 && state->entropy->block_ac[b] == nullptr) return false;
  }
  return true;
}

int scan_progressive(DecInfo* dec, KIVOJ_DecoderInfo* state) {
  // The order matters: the walk fills the scan snapshots and tables that the two checks below
  // read, and the recording pass needs the tables made from those snapshots.
  if (walk_progressive_scans(state) != kEngineOk) {
    // The walk logged the step that failed; no coefficient rows is memory.
    if (state->prog_coef_rows == nullptr) {
      zv_set_error(kZvErrorOutOfMemory);
      log_site(kScanImage, kSiteNoCoefficientRows);
    } else {
      log_site(kScanImage, kSiteScanParameters);
    }
    return discard(dec, state);
  }
  if (!all_blocks_have_tables(state)) {
    log_site(kScanImage, kSiteNoTables);
    return discard(dec, state);
  }
  if (!make_progressive_tables(state)) {
    zv_set_error(kZvErrorOutOfMemory);
    log_site(kScanImage, kSiteProgressiveRow);
    return discard(dec, state);
  }
  int r = kRowAgain;
  // The bound allows one call more than there are iMCU rows, so a pass that never reports its end
  // still finishes: 10 rows give at most 11 calls. The controller takes no output rows, hence the
  // null pointers.
  for (uint32_t rows = 0; rows <= state->total_imcu_rows; ++rows) {
    r = KIVOJ_ProgProcessDataScan(state, nullptr, nullptr, 1);
    if (r != kRowDone) break;
  }
  // The pass moved these counters to the end of the image. They return to 0 so that the kept state
  // stands at the first row again.
  state->output_imcu_row = 0;
  state->input_imcu_row = 0;
  if (state->main != nullptr) state->main->imcu_rows_done = 0;
  // Only a stop counts as success. Leaving the loop with kRowDone means the end was never
  // reported, and any other result is a failed row.
  if (r != kRowStop) {
    zv_set_error(kZvErrorDecodeFailed);
    log_site(kScanImage, kSiteProgressiveRow);
    return discard(dec, state);
  }
  return kEngineOk;
}

// Every MCU row of the image has its record 0 and the records that cover
// MCU columns 1 to MCUs per row - 2 marked valid.
bool map_complete(const KIVOJ_DecoderInfo* state) {
  const KIVOJ_RegionMapTables& map = state->region_map;
  const uint32_t mcus = state->mcus_per_row;
  // With one MCU per row or none, no record has to be valid.
  if (mcus <= 1) return true;
  const uint32_t n = map.interval;
  // Record rows are numbered i * v + j. With v 2, an interleaved scan is checked at rows 0, 2, 4
  // and so on, while a one-component scan is checked at every row.
  const uint32_t v = state->cur_comp_info[0] != nullptr ? state->cur_comp_info[0]->v_samp_factor : 1;
  const uint32_t per_imcu = state->comps_in_scan > 1 ? 1 : v;
  // The last record that must be valid is the one covering column mcus - 2. With 100 MCUs and n 16
  // that is 98 / 16 = 6, so records 0 to 6 are checked; with 17 MCUs it is 15 / 16 = 0, so only
  // the first is.
  const uint32_t last_entry = mcus >= 3 ? (mcus - 2) / n : 0;
  for (uint32_t i = 0; i < state->total_imcu_rows; ++i) {
    for (uint32_t j = 0; j < per_imcu; ++j) {
      const uint64_t row = uint64_t{i} * v + j;
      // The record row must exist even for an MCU row past the end of the scan; only its valid
      // flags go unchecked there.
      if (row >= map.rows || map.records[row] == nullptr) return false;
      // The last iMCU row of a one-component scan may hold fewer MCU rows.
      if (uint64_t{i} * per_imcu + j >= state->mcu_rows_in_scan) continue;
      for (uint32_t q = 0; q <= last_entry && q < map.cols; ++q) {
        if ((map.records[row][q].flags & kEntropyRecordValid) == 0) return false;
      }
    }
  }
  return true;
}

int scan_sequential(DecInfo* dec, KIVOJ_DecoderInfo* state) {
  // A file whose first scan does not carry every component needs second
  // decoders, which region states do not run: it gets no map.
  if (state->first_scan_comp_count > 0 &&
      state->first_scan_comp_count < static_cast<int32_t>(state->component_count)) {
    return discard(dec, state);
  }
  const uint32_t rows = state->image_height;
  int r = kRowAgain;
  // Each completed iMCU row moves current_row on by the MCU height, which is what ends this loop
  // if no stop comes first. The last iMCU row normally ends it with kRowStop.
  while (state->current_row < rows) {
    // A cancelled pass keeps no partial map.
    if (decode_stopped(dec)) {
      return discard(dec, state);
    }
    uint32_t produced = 0;
    r = KIVOJ_ProcessDataScan(state, &produced, nullptr, 0);
    if (r == kRowStop || r == kEngineError) break;
  }
  // kRowStop is returned both at the end of the image and for tolerated damage, so the result
  // alone does not prove a full map. The records themselves decide, and a map with gaps is
  // discarded.
  if (r != kEngineError && !map_complete(state)) r = kEngineError;
  if (r == kEngineError) {
    zv_set_error(kZvErrorDecodeFailed);
    log_site(kScanImage, kSiteSequential);
    return discard(dec, state);
  }
  return kEngineOk;
}

}  // namespace

// Coefficients go to the shared MCU buffer and are not turned into samples; the call only moves
// the entropy decoder through one iMCU row. A return of kRowDone leaves the state set up for the
// next row.
int KIVOJ_RegionDecodeSingleiMcuScan(KIVOJ_DecoderInfo* state, void* data, int32_t mode) {
  KIVOJ_CoefController* coef = state->coef;
  if (coef == nullptr || coef->mcu_buffer[0] == nullptr || state->entropy == nullptr) {
    return kEngineError;
  }
  // Each mode other than 0 needs data, although only mode 1 selects the DC record decoder.
  if (mode != 0 && data == nullptr) return kEngineError;
  const bool dc_records = mode == 1;
  const uint32_t mcus = state->mcus_per_row;
  coef->resume_mcu_col = 0;
  for (uint32_t y = coef->resume_mcu_row_offset; y < coef->mcu_rows_per_imcu_row; ++y) {
    for (uint32_t x = 0; x < mcus; ++x) {
      const uint64_t mcu_row = uint64_t{state->input_imcu_row} * coef->mcu_rows_per_imcu_row + y;
      // The last iMCU row may hold fewer MCU rows than the others. With 2 per iMCU row and 5 in
      // the scan, iMCU row 2 gives MCU row 4, and then 2 * 2 + 1 = 5 stops the pass.
      if (mcu_row >= state->mcu_rows_in_scan) return kRowStop;
      state->current_mcu_col = x;
      state->current_mcu_row_offset = y;
      const int ok = dc_records ? KIVOJ_DecodeMcuDualDecodeDC(state)
                                : KIVOJ_DecodeMcuScan(state, coef->mcu_buffer, 0);
      if (ok == kMcuFail) {
        // Tolerated damage ends the pass like the end of the image, without moving the row
        // counters. Other damage stores the failing MCU position first.
        if (damage_tolerated(state)) return kRowStop;
        coef->resume_mcu_col = x;
        coef->resume_mcu_row_offset = y;
        return kRowCorrupt;
      }
    }
  }
  coef->resume_mcu_row_offset = 0;
  ++state->input_imcu_row;
  ++state->output_imcu_row;
  // After the last row there is nothing to set up, so the next row's preparation is skipped.
  if (state->output_imcu_row >= state->total_imcu_rows) return kRowStop;
  KIVOJ_SetupiMcu(state);
  return kRowDone;
}

// Stands in for a row controller in the sequential map pass: it decodes an iMCU row and moves the
// counters, but calls no upsampling or colour step.
int KIVOJ_ProcessDataScan(KIVOJ_DecoderInfo* state, uint32_t* rows, void* data, int32_t mode) {
  if (state == nullptr || state->main == nullptr || rows == nullptr) return kEngineError;
  KIVOJ_MainController* m = state->main;
  int r = kRowAgain;
  if (m->buffer_full == 0) {
    // The check function is asked before the row is decoded, so a stop costs no further entropy
    // decoding.
    if (state->check_fn != nullptr &&
        state->check_fn(state->dec_info, static_cast<int32_t>(state->output_rows_written)) ==
            kCheckStop) {
      return fail_at(__func__, kSiteCheckStopped);
    }
    state->midpoint_row_counter = m->imcu_rows_done;
    r = KIVOJ_RegionDecodeSingleiMcuScan(state, data, mode);
    // The stop returns before the counters below move and before rows is written, so the caller
    // has to set its row count to 0 beforehand.
    if (r == kRowStop) return kRowStop;
    if (r == kRowCorrupt || r == kEngineError) return fail_at(__func__, kSiteCorrupt);
    ++m->imcu_rows_done;
  }
  // One iMCU row of the image is passed: the row counters move on by its
  // height, as if its rows had been handed out.
  ++state->output_rows_written;
  // The sum is formed in 32 bits because current_row has only 16: 65530 + 16 = 65546 would wrap to
  // 10. It is then capped at the image height.
  const uint32_t next = uint32_t{state->current_row} + state->mcu_height;
  state->current_row = static_cast<uint16_t>(next < state->image_height ? next : state->image_height);
  *rows = 1;
  // These are the values the other row controllers leave once an iMCU row is fully handed over. An
  // empty buffer makes the next call decode again, and the other buffer set becomes current.
  m->buffer_full = 0;
  m->row_group_counter = kRowGroupsPerImcuRow + 1;
  m->row_groups_available = kRowGroupsPerImcuRow + 2;
  m->context_state = kContextPostponed;
  m->which_buffer ^= 1;
  return r;
}

int KIVOJ_ScanImage(DecInfo* dec, KIVOJ_StreamWindow* window, KIVOJ_OutputRequest* request) {
  if (dec == nullptr || window == nullptr || request == nullptr) return kEngineError;
  KIVOJ_DecoderInfo* state = KIVOJ_Initialize(dec, window, request);
  if (state == nullptr) {
    zv_set_error(kZvErrorDecodeFailed);
    log_site(kScanImage, kSiteNoState);
    return kEngineError;
  }
  // The state is attached to the record before the checks, so each failure from here on goes
  // through discard, which frees it and detaches it.
  dec->kept_decoder = state;
  dec->release_kept = release_kept_state;
  if (state->max_h_samp_factor >= kUnsupportedSampling ||
      state->max_v_samp_factor >= kUnsupportedSampling || state->marker_flags == nullptr ||
      state->output_width == 0 || state->output_height == 0) {
    return discard(dec, state);
  }
  // The null test on marker_flags above has to come before this read.
  const bool progressive = state->marker_flags->frame_type == kFrameProgressive;
  if (!progressive) {
    state->region_map.scan = 0;
    // Sequential files use this single table and need it before the first MCU is decoded.
    // Progressive files get their tables in scan_progressive, after the walk has found the scans.
    if (state->region_map.records == nullptr) state->region_map.records = _createEntropyState(state);
    if (state->region_map.records == nullptr) {
      zv_set_error(kZvErrorOutOfMemory);
      log_site(kScanImage, __LINE__);
      return discard(dec, state);
    }
  }
  const int r = progressive ? scan_progressive(dec, state) : scan_sequential(dec, state);
  if (r != kEngineOk) return kEngineError;
  // Done only on success; after a failure the state has already been freed.
  free_sample_rows(state);
  // The sequential controller returns on the last iMCU row without moving current_row, so the end
  // position is set here.
  state->current_row = state->image_height;
  return kEngineOk;
}

int32_t KIVOJ_ScanJPEG4Region(DecInfo* dec, void* out, uint32_t width, uint32_t height) {
  zv_set_error(kZvErrorNone);
  if (dec == nullptr || dec->source == nullptr) return 0;
  OwnedWindow w;
  switch (open_window(dec->source, &w)) {
    case OpenResult::kNoWindow:
      zv_set_error(kZvErrorOutOfMemory);
      return 0;
    case OpenResult::kNoBuffer:
      zv_set_error(kZvErrorOutOfMemory);
      log_site(__func__, kSiteNoStreamBuffer);
      return 0;
    case OpenResult::kOk:
      break;
  }
  // The pass reads from the JPEG's own offset, so the source is placed there after the window is
  // opened and before any decoding. From here on each path closes the window.
  if (ZORVIKIVO_Seek_IO(dec->source, dec->stream_offset, kIoSeekSet) < 0) {
    close_window(&w);
    log_site(__func__, kSiteSeek);
    return 0;
  }
  KIVOJ_OutputRequest request{};
  request.output_buffer = static_cast<uint8_t*>(out);
  request.requested_width = width;
  request.requested_height = height;
  const int r = KIVOJ_ScanImage(dec, w.window, &request);
  close_window(&w);
  if (r == kEngineOk) return 1;
  // A more specific error set during the pass, such as out of memory, is kept; the general one
  // only fills an empty error word.
  if (zv_get_error() == kZvErrorNone) zv_set_error(kZvErrorDecodeFailed);
  log_site(__func__, kSiteScanFailed);
  return 0;
}

namespace zv::jpeg {

bool build_region_map(DecInfo* dec, void* out) {
  auto* cell = static_cast<int32_t*>(ZORVIKIVO_OsMalloc(sizeof(int32_t)));
  if (cell == nullptr) {
    zv_set_error(kZvErrorOutOfMemory);
    return false;
  }
  *cell = 0;
  // The cell is attached before the attempt and stays after a failure. Both entry points refuse a
  // record that has one.
  dec->region_map_block = cell;
  dec->region.flag = 0;
  // A state kept by an earlier decode would be replaced and leak.
  if (dec->kept_decoder != nullptr) return false;
  const uint32_t w = dec->image_width > 0 ? static_cast<uint32_t>(dec->image_width) : 0;
  const uint32_t h = dec->image_height > 0 ? static_cast<uint32_t>(dec->image_height) : 0;
  if (KIVOJ_ScanJPEG4Region(dec, out, w, h) == 0) return false;
  // The flag, the cell and the region level change only after the pass has succeeded. kept_decoder
  // cannot be null here, because KIVOJ_ScanImage returns success only with its state attached.
  dec->region.flag = 1;
  *cell = 1;
  dec->kept_decoder->keep_decoder = 0;
  dec->kept_decoder->region_level = kRegionMap;
  return true;
}

}  // namespace zv::jpeg

// Runs only when the keep-map option is set in the record, and passes no output buffer since the
// pass writes no pixels.
int32_t ZORVIKIVO_ScanHuffmanInfo(DecInfo* dec) {
  zv_set_error(kZvErrorNone);
  if (dec == nullptr || dec->source == nullptr || (dec->options & kDecOptKeepRegionMap) == 0 ||
      dec->region_map_block != nullptr) {
    return 0;
  }
  // The pass decodes the probed image size: an unprobed record would fail
  // it for good (a map is tried once).
  if (dec->image_width < 1 || dec->image_height < 1) {
    zv_set_error(kZvErrorNullArgument);
    return 0;
  }
  return build_region_map(dec, nullptr) ? 1 : 0;
}

// Unlike ZORVIKIVO_ScanHuffmanInfo, this entry does not look at the option bit, and it refuses bad
// sizes without setting the error word.
int32_t KIVOJ_CreateRegionMap(DecInfo* dec, void* out) {
  if (dec == nullptr || dec->source == nullptr || dec->region_map_block != nullptr) return 0;
  if (dec->image_width < 1 || dec->image_height < 1) return 0;
  return build_region_map(dec, out) ? 1 : 0;
}
