// Decoder-state creation (plain states and region clones) and teardown.
#include "jpeg/decoder/engine/decoder_state.h"

#include <cstring>

#include "frame/dec_info.h"
#include "frame/errors.h"
#include "frame/io_source.h"
#include "frame/os_wrappers.h"
#include "jpeg/decoder/engine/decompress_tables.h"
#include "jpeg/decoder/engine/engine_log.h"
#include "jpeg/decoder/engine/int_math.h"
#include "jpeg/decoder/engine/engine_results.h"
#include "jpeg/decoder/engine/output_geometry.h"
#include "platform/android_log.h"

using namespace zv::jpeg;

namespace {

constexpr int kKernelRows = 4;

// Releases an aligned block and clears the pointer.
template <typename T>
void free_aligned(T*& block) {
  KIVO_FakeFree(block);
  block = nullptr;
}

// Releases a plain block and clears the pointer.
template <typename T>
void free_plain(T*& block) {
  ZORVIKIVO_OsFree(block);
  block = nullptr;
}

// Releases a sample array: its block of rows, then the row-pointer array.
void free_sample_array(uint8_t**& rows) {
  if (rows == nullptr) return;
  KIVO_FakeFree(rows[0]);
  rows[0] = nullptr;
  free_aligned(rows);
}

// Releases a range-limit table, whose pointer lies 256 bytes into its block.
void free_range_limit(uint8_t*& table) {
  if (table == nullptr) return;
  ZORVIKIVO_OsFree(table - kRangeLimitBefore);
  table = nullptr;
}

void free_entropy_table(KIVOJ_EntropyState**& table, uint32_t rows) {
  if (table == nullptr) return;
  for (uint32_t r = 0; r < rows; ++r) free_plain(table[r]);
  free_plain(table);
}

KIVOJ_DecoderInfo* alloc_state() {
  auto* state = static_cast<KIVOJ_DecoderInfo*>(ZORVIKIVO_OsMalloc(sizeof(KIVOJ_DecoderInfo)));
  if (state == nullptr) return nullptr;
  std::memset(state, 0, sizeof(*state));
  return state;
}

// Links a new state to its decode-info record and stream window.
void link_state(KIVOJ_DecoderInfo* state, DecInfo* info, KIVOJ_StreamWindow* window) {
  state->dec_info = info;
  state->check_fn = info->check_fn;
  state->output_format = static_cast<uint32_t>(info->output_format);
  state->decode_mode = static_cast<uint32_t>(info->mode);
  state->stream_window = window;
  state->input_source = window != nullptr ? window->source : nullptr;
  state->window_buffer = window != nullptr ? window->buffer : nullptr;
  state->keep_decoder = info->options & kDecOptKeepRegionMap;
}

// The companion decoder of a non-interleaved file, its record, window and
// buffer (the caller's memory is not released).
void free_companion(KIVOJ_DecoderInfo* state) {
  if (state->companion.state != nullptr) {
    KIVOJ_DeleteDecoderInfo(state->companion.state);
    free_plain(state->companion.state);
  }
  if (state->companion.dec_info != nullptr) {
    ZORVIKIVO_DestroyDecInfo(state->companion.dec_info);
    state->companion.dec_info = nullptr;
  }
  free_plain(state->companion.window);
  if (state->companion.buffer != nullptr) {
    const bool memory_input =
        state->input_source != nullptr && io_is_memory_kind(state->input_source->kind);
    if (!memory_input) ZORVIKIVO_OsFree(state->companion.buffer);
    state->companion.buffer = nullptr;
  }
}

// The entropy-record tables; a clone's belong to its parent.
void free_region_map(KIVOJ_DecoderInfo* state, bool shared) {
  if (shared) return;
  KIVOJ_EntropyState** sequential = state->region_map.records;
  free_entropy_table(state->region_map.records, state->region_map.row_counts[0]);
  if (state->region_map.scan_records[0] == nullptr) return;
  for (int s = 0; s < kMaxScans; ++s) {
    if (state->region_map.scan_records[s] == sequential) {
      state->region_map.scan_records[s] = nullptr;  // the same table, released above
      continue;
    }
    free_entropy_table(state->region_map.scan_records[s], state->region_map.row_counts[s]);
  }
}

// Per-component blocks, last component first, then the main controller and
// the upsampler that held some of them.
void free_components(KIVOJ_DecoderInfo* state, bool shared) {
  if (state->comp_info != nullptr) {
    const int count = state->component_count < kMaxComponents ? state->component_count
                                                               : kMaxComponents;
    for (int c = count - 1; c >= 0; --c) {
      KIVOJ_ComponentInfo* comp = &state->comp_info[c];
      if (!shared) free_aligned(comp->idct_multipliers);
      if (state->main != nullptr) {
        free_sample_array(state->main->sample_buffer[c]);
        free_sample_array(state->main->second_buffer[c]);
      }
      if (state->upsample != nullptr && comp->upsampler_row_block != 0) {
        free_sample_array(state->upsample->row_block[c]);
        comp->upsampler_row_block = 0;
      }
    }
  }
  if (state->main != nullptr) free_aligned(state->main->row_pointer_list);
  free_aligned(state->main);
  free_aligned(state->upsample);
}

// The entropy decoder's record and the Huffman and owned blocks.
void free_entropy(KIVOJ_DecoderInfo* state, bool shared) {
  if (state->entropy != nullptr && !shared) {
    for (auto& skip : state->entropy->ac_skip) free_aligned(skip);
  }
  free_aligned(state->entropy);

  for (uint32_t i = 0; i < state->huff_table_block_count && i < kOwnedBlockSlots; ++i) {
    if (!shared) KIVO_FakeFree(state->huff_table_blocks[i]);
    state->huff_table_blocks[i] = nullptr;
  }
  state->huff_table_block_count = 0;
  // The owned-block list holds only blocks this state registered itself.
  for (uint32_t i = 0; i < state->owned_block_count && i < kOwnedBlockSlots; ++i) {
    free_aligned(state->owned_blocks[i]);
  }
  state->owned_block_count = 0;
  if (shared) {
    std::memset(state->dc_huff_tables, 0, sizeof(state->dc_huff_tables));
    std::memset(state->ac_huff_tables, 0, sizeof(state->ac_huff_tables));
  }
}

// Coefficient controller, marker flags, quantisation and range-limit tables,
// the colour stage, the component records, accumulators, progressive rows
// and scan snapshots.
void free_tables(KIVOJ_DecoderInfo* state, bool shared) {
  if (state->coef != nullptr) free_aligned(state->coef->mcu_buffer[0]);
  free_aligned(state->coef);

  free_aligned(state->marker_flags);
  for (int t = 3; t >= 0; --t) {
    if (!shared) KIVO_FakeFree(state->quant_tables[t]);
    state->quant_tables[t] = nullptr;
  }

  // The chroma table is its own block only when it differs from the range-limit table.
  if (state->chroma_range_limit == state->range_limit || shared) {
    state->chroma_range_limit = nullptr;
  } else {
    free_range_limit(state->chroma_range_limit);
  }
  if (shared) {
    state->range_limit = nullptr;
  } else {
    free_range_limit(state->range_limit);
  }

  free_aligned(state->color_stage);
  if (!shared || state->comp_info_owned != 0) {
    free_aligned(state->comp_info);
  } else {
    state->comp_info = nullptr;
  }
  state->comp_info_owned = 0;
  std::memset(state->cur_comp_info, 0, sizeof(state->cur_comp_info));
  free_aligned(state->accum_rows[0]);
  free_aligned(state->accum_rows[1]);
  free_aligned(state->prog_coef_rows);
  state->prog_coef_rows_size = 0;
  std::memset(state->comp_coef_rows, 0, sizeof(state->comp_coef_rows));
  for (auto& snapshot : state->scan_snapshots) free_plain(snapshot);
}

}  // namespace

namespace zv::jpeg {

bool alloc_kernel_row_table(KIVOJ_DecoderInfo* state) {
  const size_t table_bytes = kKernelRows * sizeof(uint8_t**);
  state->kernel_row_table = static_cast<uint8_t***>(ZORVIKIVO_OsMalloc(table_bytes));
  if (state->kernel_row_table == nullptr) return false;
  std::memset(state->kernel_row_table, 0, table_bytes);
  for (int i = 0; i < kKernelRows; ++i) {
    auto* word = static_cast<uint8_t**>(ZORVIKIVO_OsMalloc(sizeof(uint8_t*)));
    if (word == nullptr) return false;
    *word = nullptr;
    state->kernel_row_table[i] = word;
  }
  return true;
}

KIVOJ_DecoderInfo* creation_out_of_memory(const char* function, int line) {
  zv_set_error(kZvErrorOutOfMemory);
  log_site(function, line);
  return nullptr;
}

KIVOJ_DecoderInfo* discard_state(KIVOJ_DecoderInfo* state) {
  KIVOJ_DeleteDecoderInfo(state);
  ZORVIKIVO_OsFree(state);
  return nullptr;
}

bool register_owned_block(KIVOJ_DecoderInfo* state, void* block) {
  if (state->owned_block_count >= static_cast<uint32_t>(kOwnedBlockSlots)) {
    KIVO_FakeFree(block);
    return false;
  }
  state->owned_blocks[state->owned_block_count++] = block;
  return true;
}

void* alloc_owned_block(KIVOJ_DecoderInfo* state, size_t size) {
  void* block = KIVO_FakeMalloc(state, size);
  if (!register_owned_block(state, block)) return nullptr;
  return block;
}

uint32_t entropy_record_interval(uint32_t restart_interval, uint32_t mcus_per_row) {
  constexpr uint32_t kDefault = 16;
  if (restart_interval == 0 || restart_interval == mcus_per_row) return kDefault;
  if (restart_interval <= kDefault) return restart_interval;
  // The marker parser keeps the interval to 16 bits.
  return static_cast<uint32_t>(
      GCD(static_cast<int32_t>(restart_interval), static_cast<int32_t>(kDefault)));
}

}  // namespace zv::jpeg

KIVOJ_DecoderInfo* KIVOJ_PreInitialize(DecInfo* info, KIVOJ_StreamWindow* window) {
  if (info == nullptr) return nullptr;
  KIVOJ_DecoderInfo* state = alloc_state();
  if (state == nullptr) return creation_out_of_memory(__func__, __LINE__);
  link_state(state, info, window);

  if (KIVOJ_ParseHeader(state) != kEngineOk) {
    // The parser has already released what the state held.
    ZORVIKIVO_OsFree(state);
    log_site(__func__, __LINE__);
    return nullptr;
  }
  // A cancel that landed before the decoder started is kept.
  int32_t seen = info->status.load(std::memory_order_relaxed);
  while (state->keep_decoder == 0 && seen != kDecStatusCancelled &&
         !info->status.compare_exchange_weak(seen, kDecStatusRunning, std::memory_order_relaxed)) {
  }
  return state;
}

KIVOJ_DecoderInfo* KIVOJ_RegionPreInitialize(DecInfo* info, KIVOJ_StreamWindow* window,
                                             KIVOJ_DecoderInfo* parent) {
  if (info == nullptr || parent == nullptr || parent->marker_flags == nullptr) return nullptr;
  // A clone of a failed state would share its broken tables.
  if (state_failed(parent)) {
    log_site(__func__, __LINE__);
    return nullptr;
  }
  KIVOJ_DecoderInfo* clone = alloc_state();
  if (clone == nullptr) return creation_out_of_memory(__func__, __LINE__);
  link_state(clone, info, window);
  // Shared blocks are never released through the clone, even if creation fails.
  clone->region_level = kRegionClone;

  clone->color_space = parent->color_space;
  clone->marker_flags =
      static_cast<KIVOJ_MarkerFlags*>(KIVO_FakeMalloc(clone, sizeof(KIVOJ_MarkerFlags)));
  if (clone->marker_flags == nullptr) {
    discard_state(clone);
    return creation_out_of_memory(__func__, __LINE__);
  }
  *clone->marker_flags = *parent->marker_flags;

  std::memcpy(clone->huff_table_blocks, parent->huff_table_blocks,
              sizeof(clone->huff_table_blocks));
  clone->huff_table_block_count = parent->huff_table_block_count;
  std::memcpy(clone->quant_tables, parent->quant_tables, sizeof(clone->quant_tables));
  std::memcpy(clone->dc_huff_tables, parent->dc_huff_tables, sizeof(clone->dc_huff_tables));
  std::memcpy(clone->ac_huff_tables, parent->ac_huff_tables, sizeof(clone->ac_huff_tables));
  clone->restart_interval = parent->restart_interval;
  clone->image_width = parent->image_width;
  clone->image_height = parent->image_height;
  clone->component_count = parent->component_count;

  // The clone writes its own scaled widths and block sizes: it gets a private
  // copy of the component records, so parallel clones never share them.
  if (parent->comp_info != nullptr && parent->component_count > 0) {
    const size_t bytes = sizeof(KIVOJ_ComponentInfo) * parent->component_count;
    clone->comp_info = static_cast<KIVOJ_ComponentInfo*>(KIVO_FakeMalloc(clone, bytes));
    if (clone->comp_info == nullptr) {
      discard_state(clone);
      return creation_out_of_memory(__func__, __LINE__);
    }
    std::memcpy(clone->comp_info, parent->comp_info, bytes);
    clone->comp_info_owned = 1;
  }
  for (int i = 0; i < kMaxComponents; ++i) {
    const KIVOJ_ComponentInfo* scan_comp = parent->cur_comp_info[i];
    const ptrdiff_t index = scan_comp - parent->comp_info;
    const bool in_frame = scan_comp != nullptr && parent->comp_info != nullptr && index >= 0 &&
                          index < parent->component_count;
    clone->cur_comp_info[i] = in_frame && clone->comp_info != nullptr
                                  ? clone->comp_info + index
                                  : const_cast<KIVOJ_ComponentInfo*>(scan_comp);
  }
  clone->max_h_samp_factor = parent->max_h_samp_factor;
  clone->max_v_samp_factor = parent->max_v_samp_factor;
  clone->comps_in_scan = parent->comps_in_scan;
  clone->last_scan_comp_index = parent->last_scan_comp_index;
  clone->spectral_start = parent->spectral_start;
  clone->spectral_end = parent->spectral_end;
  clone->approx_high = parent->approx_high;
  clone->approx_low = parent->approx_low;
  clone->region_map.interval = parent->region_map.interval;

  if (info->status.load(std::memory_order_relaxed) != kDecStatusCancelled) {
    info->status.store(kDecStatusRunning, std::memory_order_relaxed);
  }
  return clone;
}

void KIVOJ_DeleteDecoderInfo(KIVOJ_DecoderInfo* state) {
  if (state == nullptr) return;
  // Shared blocks of a region clone belong to the kept parent.
  const bool shared = state->region_level >= kRegionClone;
  free_companion(state);
  free_region_map(state, shared);
  free_components(state, shared);
  free_entropy(state, shared);
  free_tables(state, shared);

  // A pending midpoint that no slot keeps dies with the decode; the record's
  // pointer to it is cleared as well.
  DecInfo* info = state->dec_info;
  if (info != nullptr && info->midpoints.count == 0) free_plain(info->midpoints.pending);

  if (state->kernel_row_table != nullptr) {
    for (int i = 0; i < kKernelRows; ++i) free_plain(state->kernel_row_table[i]);
    free_plain(state->kernel_row_table);
  }
}

void KIVOJ_RegionDeleteDecoderInfo(KIVOJ_DecoderInfo* state) {
  if (state == nullptr) return;
  // Forget what the clone shares with its parent, then release the rest; the
  // shared-block rules of KIVOJ_DeleteDecoderInfo keep the parent's tables.
  std::memset(state->huff_table_blocks, 0, sizeof(state->huff_table_blocks));
  state->huff_table_block_count = 0;
  std::memset(state->quant_tables, 0, sizeof(state->quant_tables));
  std::memset(state->dc_huff_tables, 0, sizeof(state->dc_huff_tables));
  std::memset(state->ac_huff_tables, 0, sizeof(state->ac_huff_tables));
  std::memset(state->cur_comp_info, 0, sizeof(state->cur_comp_info));
  state->region_level = kRegionClone;
  KIVOJ_DeleteDecoderInfo(state);
}
