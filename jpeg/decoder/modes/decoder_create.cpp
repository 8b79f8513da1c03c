// Decoder creation above the stages: KIVOJ_Initialize, KIVOJ_RegionInitialize
// and the post-initialisers that run the geometry and the decompression start.
#include "jpeg/decoder/modes/decoder_create.h"

#include "frame/dec_info.h"
#include "frame/errors.h"
#include "frame/os_wrappers.h"
#include "jpeg/decoder/engine/engine_log.h"
#include "jpeg/decoder/engine/engine_results.h"
#include "jpeg/decoder/engine/output_geometry.h"
#include "jpeg/decoder/modes/decompress_start.h"
#include "platform/android_log.h"

using namespace zv::jpeg;

namespace {

// The derived tables the start must have left: every block's DC and AC
// tables (and skip tables for reduced scales) for a plain state; the first
// block's skip table for a reduced clone.
bool entropy_ready(const KIVOJ_DecoderInfo* state, bool region) {
  // Without entropy state there is no table to check, so the state passes. Null marker flags count
  // as not progressive, which keeps the stricter checks on.
  if (state->entropy == nullptr) return true;
  const bool progressive = state->marker_flags != nullptr &&
                           state->marker_flags->frame_type == kFrameProgressive;
  if (region) {
    // A reduced clone passes without the skip table only in a progressive scan whose spectral end
    // is 0, which covers the DC coefficient alone.
    return state->scale_code == kScaleFull || state->entropy->block_skip[0] != nullptr ||
           (progressive && state->spectral_end == 0);
  }
  // Progressive states skip the table check, except at 1/8 scale when the scan carries AC
  // coefficients.
  if (progressive && !(state->scale_code == kScaleEighth && state->spectral_end != 0)) return true;
  return blocks_have_tables(state, state->scale_code != kScaleFull);
}

// Shared body of both post-initialisers; `region` selects the clone rules and the name that is
// logged. Any null return leaves the state record allocated, so the caller must still discard it.
KIVOJ_DecoderInfo* post_initialize(DecInfo* info, KIVOJ_OutputRequest* request,
                                   KIVOJ_DecoderInfo* state, bool region) {
  // Has to come before the start, which picks the colour driver by comparing the output size with
  // the scaled size and bounds the product of their heights.
  if (!choose_output_geometry(info, request, state, region)) return nullptr;
  if (KIVOJ_StartDecompression(state) != kEngineOk) {
    log_site(region ? "KIVOJ_RegionPostInitialize" : "KIVOJ_PostInitialize",
            __LINE__);
    return nullptr;
  }
  // Meaningful only after the start, whose scan set-up prepares the tables.
  if (!entropy_ready(state, region)) return nullptr;
  // The request receives the full image size, while the record receives the size actually
  // produced, replacing the requested width stored by KIVOJ_Initialize.
  request->image_width = state->image_width;
  request->image_height = state->image_height;
  info->output_width = static_cast<int32_t>(state->output_width);
  info->output_height = static_cast<int32_t>(state->output_height);
  if (!place_output(info, request, state, region)) return nullptr;
  if (!finish_geometry(info, state)) return nullptr;
  return state;
}

}  // namespace

KIVOJ_DecoderInfo* KIVOJ_PostInitialize(DecInfo* info, KIVOJ_OutputRequest* request,
                                        KIVOJ_DecoderInfo* state) {
  return post_initialize(info, request, state, false);
}

KIVOJ_DecoderInfo* KIVOJ_RegionPostInitialize(DecInfo* info, KIVOJ_OutputRequest* request,
                                              KIVOJ_DecoderInfo* state) {
  return post_initialize(info, request, state, true);
}

KIVOJ_DecoderInfo* KIVOJ_Initialize(DecInfo* info, KIVOJ_StreamWindow* window,
                                    KIVOJ_OutputRequest* request) {
  if (info == nullptr || request == nullptr) return nullptr;
  info->output_width = static_cast<int32_t>(request->requested_width);

  KIVOJ_DecoderInfo* state = KIVOJ_PreInitialize(info, window);
  if (state == nullptr) return nullptr;
  if (KIVOJ_PostInitialize(info, request, state) == nullptr) return discard_state(state);

  state->region_map.interval =
      KIVOJ_EntropyRecordInterval(state->restart_interval, state->mcus_per_row);

  // The colour kernels dereference these rows: a state without them is unusable.
  if (!alloc_kernel_row_table(state)) {
    discard_state(state);
    return creation_out_of_memory(__func__, __LINE__);
  }
  return state;
}

KIVOJ_DecoderInfo* KIVOJ_RegionInitialize(DecInfo* info, KIVOJ_StreamWindow* window,
                                          KIVOJ_OutputRequest* request,
                                          KIVOJ_DecoderInfo* parent) {
  if (request == nullptr) return nullptr;
  KIVOJ_DecoderInfo* clone = KIVOJ_RegionPreInitialize(info, window, parent);
  if (clone == nullptr) return nullptr;
  if (KIVOJ_RegionPostInitialize(info, request, clone) == nullptr) return discard_state(clone);

  uint32_t interval = clone->region_map.interval;
  // An interval the clone already has is kept. Zero must be replaced before the division below.
  if (interval == 0) {
    interval = KIVOJ_EntropyRecordInterval(clone->restart_interval, clone->mcus_per_row);
    clone->region_map.interval = interval;
  }
  // Whole intervals per row plus one: 100 MCUs at interval 16 give 116 / 16 = 7, and 96 MCUs also
  // give 7, one more than the 6 they fill.
  clone->region_map.cols = (interval + clone->mcus_per_row) / interval;
  // Without a first component the factor is 1; with a factor of 2, 30 MCU rows give 60 map rows.
  const uint32_t v = clone->cur_comp_info[0] != nullptr ? clone->cur_comp_info[0]->v_samp_factor : 1;
  clone->region_map.rows = clone->mcu_rows_in_scan * v;

  if (!alloc_kernel_row_table(clone)) {
    // Only the clone is released; the parent stays with the caller.
    discard_state(clone);
    return creation_out_of_memory(__func__, __LINE__);
  }
  return clone;
}
