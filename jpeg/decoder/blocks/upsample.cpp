// Upsampler set-up (method per component, the 1:1 writer choice, IDCT slots,
// sample buffers and context-row lists) and the per-row drivers.
#include "jpeg/decoder/blocks/upsample.h"

#include <cstdint>
#include <cstring>

#include "frame/dec_info.h"
#include "jpeg/decoder/blocks/crop_reencode.h"
#include "jpeg/decoder/blocks/fast_writers.h"
#include "jpeg/decoder/blocks/idct_dispatch.h"
#include "jpeg/decoder/engine/decoder_state.h"
#include "jpeg/decoder/modes/decompress_start.h"
#include "jpeg/decoder/engine/engine_log.h"
#include "jpeg/decoder/engine/engine_results.h"
#include "platform/android_log.h"

using namespace zv::jpeg;

namespace {

constexpr char kFunction[] = "KIVOJ_InitUpsampler";
constexpr uint32_t kMaxSamplingFactor = 4;
constexpr uint32_t kFullBlock = 8;
constexpr uint32_t kListGroups = 12;          // row groups per list, in units of rg
constexpr uint32_t kListBlockGroups = 24;     // both lists and the context above
constexpr uint32_t kPlainGroups = 10;         // sample-buffer row groups without a writer
constexpr uint32_t kRegionSlack = 16;

// Column alignment codes.
constexpr uint32_t kAlign420 = 16;
constexpr uint32_t kAlign422V = 17;
constexpr uint32_t kAlignScaledBase = 19;
constexpr uint32_t kAlignH4 = 23;
constexpr uint32_t kAlignSequentialMap = 2;

bool ycc_like(uint8_t cs) {
  return cs == kColorSpaceYcbcr || cs == kColorSpaceCmyk || cs == kColorSpaceYcck;
}
bool four_component_space(uint8_t cs) { return cs == kColorSpaceCmyk || cs == kColorSpaceYcck; }

bool has_region_map(const DecInfo* info) { return info != nullptr && info->region_map_block; }
bool region_map_complete(const DecInfo* info) {
  return has_region_map(info) && *info->region_map_block == 1;
}
bool holds_midpoints(const DecInfo* info) {
  return info != nullptr && info->midpoints.slots[0] != nullptr;
}

// Whether the rows of a decode at 1/16 and below hold every component at the
// luma columns already (the sampling decoders of interleaved three-component
// sequential frames, and the progressive passes), so that none needs its
// samples repeated. The general DC-only decoder writes each component at its
// own resolution.
bool dc_rows_at_luma_columns(const KIVOJ_DecoderInfo* state) {
  const DecInfo* info = state->dec_info;
  if (holds_midpoints(info)) return false;
  if (state->marker_flags != nullptr && state->marker_flags->frame_type == kFrameProgressive) {
    return true;
  }
  if (state->component_count != 3 || (info != nullptr && info->non_interleaved != 0)) return false;
  const KIVOJ_ComponentInfo* c = state->comp_info;
  for (int ci = 1; ci < 3; ++ci) {
    if (c[ci].h_samp_factor != 1 || c[ci].v_samp_factor != 1) return false;
  }
  return c[0].h_samp_factor <= 2 && c[0].v_samp_factor <= 2;
}

// Frees a colour buffer (its row block, then the pointer array).
void free_color_buffer(KIVOJ_Upsampler* up, KIVOJ_ComponentInfo* comp, int ci) {
  uint8_t**& rows = up->row_block[ci];
  if (rows != nullptr) {
    KIVO_FakeFree(rows[0]);
    rows[0] = nullptr;
    KIVO_FakeFree(rows);
    rows = nullptr;
  }
  up->color_rows[ci] = nullptr;
  up->color_width[ci] = 0;
  comp->upsampler_row_block = 0;
}

void free_sample_buffer(KIVOJ_MainController* main, int ci) {
  uint8_t**& rows = main->sample_buffer[ci];
  if (rows != nullptr) {
    KIVO_FakeFree(rows[0]);
    rows[0] = nullptr;
    KIVO_FakeFree(rows);
    rows = nullptr;
  }
  main->buffer_rows[ci] = 0;
  main->buffer_width[ci] = 0;
}

template <typename T>
T* alloc_zeroed(KIVOJ_DecoderInfo* state, size_t bytes) {
  auto* block = static_cast<T*>(KIVO_FakeMalloc(state, bytes));
  if (block != nullptr) std::memset(block, 0, bytes);
  return block;
}

// The records, new on the first scan, reset on later ones.
int prepare_records(KIVOJ_DecoderInfo* state, bool first) {
  if (first || state->upsample == nullptr) {
    state->upsample = alloc_zeroed<KIVOJ_Upsampler>(state, sizeof(KIVOJ_Upsampler));
    if (state->upsample == nullptr) return fail_at(kFunction, __LINE__);
  }
  if (first || state->main == nullptr) {
    state->main = alloc_zeroed<KIVOJ_MainController>(state, sizeof(KIVOJ_MainController));
    if (state->main == nullptr) return fail_at(kFunction, __LINE__);
  } else {
    KIVOJ_MainController* main = state->main;
    std::memset(main->row_sets, 0, sizeof(main->row_sets));
    main->buffer_full = 0;
    main->which_buffer = 0;
    main->context_state = 0;
    main->row_groups_available = 0;
    main->imcu_rows_done = 0;
  }
  state->upsample->replicate = select_upsample_replicate();
  state->upsample->group_row_index = state->max_v_samp_factor;
  state->upsample->rows_left = state->image_height;
  return kEngineOk;
}

// A region state derived from a complete region map works on its own
// copy of the component records.
int make_private_components(KIVOJ_DecoderInfo* state) {
  if (!region_map_complete(state->dec_info) || state->region_level != kRegionClone) {
    return kEngineOk;
  }
  if (state->comp_info_owned != 0) return kEngineOk;  // already private
  const size_t bytes = sizeof(KIVOJ_ComponentInfo) * state->component_count;
  auto* copy = static_cast<KIVOJ_ComponentInfo*>(KIVO_FakeMalloc(state, bytes));
  if (copy == nullptr) return fail_at(kFunction, __LINE__);
  std::memcpy(copy, state->comp_info, bytes);
  state->comp_info = copy;
  state->comp_info_owned = 1;
  for (int ci = 0; ci < state->component_count; ++ci) state->cur_comp_info[ci] = &copy[ci];
  return kEngineOk;
}

// The component's scaled block size.
void block_size(KIVOJ_DecoderInfo* state, KIVOJ_ComponentInfo* comp) {
  if (state->one_pass == 0) {
    state->h_block_size = kFullBlock;
    state->v_block_size = kFullBlock;
    comp->block_out_width = kFullBlock;
    comp->block_out_height = kFullBlock;
    return;
  }
  if (state->h_block_size == 0) {
    state->row_group_block_size = state->luma_block_size;
    state->h_block_size = state->luma_block_size;
    state->v_block_size = state->luma_block_size;
  }
  const uint32_t min_w = state->h_block_size;
  const uint32_t min_h = state->v_block_size;
  uint32_t w = min_w;
  while (w <= 4 && state->max_h_samp_factor % (2 * (w / min_w) * comp->h_samp_factor) == 0) w *= 2;
  uint32_t h = min_h;
  while (h <= 4 && state->max_v_samp_factor % (2 * (h / min_h) * comp->v_samp_factor) == 0) h *= 2;
  if (w > 2 * h) {
    w = 2 * h;
  } else if (h > 2 * w) {
    h = 2 * w;
  }
  comp->block_out_width = w;
  comp->block_out_height = h;
}

struct ComponentPlan {
  bool needs_buffer;  // the method writes colour rows
};

// The component's upsample method and expansions; false for a ratio that is not integral.
bool choose_method(KIVOJ_DecoderInfo* state, KIVOJ_ComponentInfo* comp, int ci, uint32_t h_in,
                   uint32_t v_in, uint32_t* kind, ComponentPlan* plan) {
  KIVOJ_Upsampler* up = state->upsample;
  const uint32_t max_h = state->max_h_samp_factor;
  const uint32_t max_v = state->max_v_samp_factor;
  const uint8_t cs = state->color_space;
  plan->needs_buffer = true;
  if (h_in == max_h && v_in == max_v) {
    up->methods[ci] = KIVOJ_DoFullsizeUpsample;
    up->h_expand[ci] = 1;
    up->v_expand[ci] = 1;
    plan->needs_buffer = false;
    if (*kind == kWriterNone) {
      if (cs == kColorSpaceYcbcr || cs == kColorSpaceCmyk) {
        *kind = kWriter444;
      } else if (cs == kColorSpaceYcck) {
        *kind = max_h == 1 ? kWriter444 : kWriter422H;
      }
    }
  } else if (2 * h_in == max_h && v_in == max_v) {
    up->methods[ci] = KIVOJ_DoH2V1Upsample;
    up->h_expand[ci] = static_cast<uint8_t>(max_h / h_in);
    up->v_expand[ci] = 1;
    if (ycc_like(cs)) *kind = kWriter422H;
  } else if (2 * h_in == max_h && 2 * v_in == max_v) {
    if (comp->downsampled_width < 2) {
      up->methods[ci] = KIVOJ_DoIntegralUpsample;
    } else {
      up->methods[ci] = state->scale_code < kScaleEighth ? KIVOJ_DoH2V2Upsample : __KIVOJ_DoH2V2Upsample;
      if (ycc_like(cs)) *kind = kWriter420;
    }
    up->h_expand[ci] = static_cast<uint8_t>(max_h / h_in);
    up->v_expand[ci] = static_cast<uint8_t>(max_v / v_in);
  } else {
    if (max_h % h_in != 0 || max_v % v_in != 0) return false;
    up->methods[ci] = KIVOJ_DoIntegralUpsample;
    up->h_expand[ci] = static_cast<uint8_t>(max_h / h_in);
    up->v_expand[ci] = static_cast<uint8_t>(max_v / v_in);
    if (ycc_like(cs)) *kind = kWriter422V;
    if (up->h_expand[ci] >= 3 || up->v_expand[ci] >= 3) *kind = kWriterNone;
  }
  return true;
}

// What the region, the output format and the output size
// leave of the writer kind, and the column alignment code.
void apply_output_rules(KIVOJ_DecoderInfo* state, uint32_t* kind) {
  const DecInfo* info = state->dec_info;
  const uint8_t cs = state->color_space;
  const uint32_t sample_size = info != nullptr ? static_cast<uint32_t>(info->sample_size) : 0;
  if (has_region_map(info)) {
    state->col_align_code = sample_size;
    if (four_component_space(cs)) *kind = kWriterNone;
  } else {
    static const uint32_t kAlignByKind[5] = {0, kAlign420, kAlign420, kAlign422V, kAlign422V};
    if (*kind != kWriterNone) {
      state->col_align_code = kAlignByKind[*kind];
    } else if (info != nullptr && info->region.x != 0) {
      state->col_align_code = kAlign422V;
    }
    // Four-component frames have no 1:1 writer; their window edges align
    // as the sampling's would (the colour drivers read from the same edge).
    if (four_component_space(cs)) *kind = kWriterNone;
  }
  if (state->max_h_samp_factor == 4) state->col_align_code = kAlignH4;

  const uint32_t format = state->output_format;
  // ARGB8888 has no fast writer, and the 4-byte writers write forward from
  // the row pointer, so they cannot serve a 180-degree layout.
  if (format == ZV_COLOR_YUV422 || format == ZV_COLOR_YUV440 || format == ZV_COLOR_YUV444 ||
      format == ZV_COLOR_YUYV || format == ZV_COLOR_ARGB8888) {
    *kind = kWriterNone;
  }
  if (info != nullptr && info->region.flag != 0 && state->scale_code != kScaleFull) {
    *kind = kWriterNone;
    state->col_align_code = sample_size;
  }
  const bool same_size = state->same_size != 0 && state->decode_mode == kModeAccurate &&
                         state->canvas_width != 1 && state->canvas_height != 1 &&
                         state->output_width == state->canvas_width &&
                         state->output_height == state->canvas_height;
  if (!same_size || state->rotation == kDecOptRotate90 || state->rotation == kDecOptRotate270 ||
      (state->rotation == kDecOptRotate180 &&
       (format == ZV_COLOR_RGBA8888 || format == ZV_COLOR_BGRA8888))) {
    *kind = kWriterNone;
  }
}

// Whether the component keeps a colour buffer, and its width.
uint32_t color_buffer_width(const KIVOJ_DecoderInfo* state, const KIVOJ_ComponentInfo* comp,
                            uint32_t h_expand) {
  const DecInfo* info = state->dec_info;
  const uint32_t s = state->scale_code;
  const uint32_t base =
      info != nullptr && info->region.flag != 0
          ? comp->scaled_width
          : (state->scale_multiplier * comp->downsampled_width + (1u << s) - 1) >> s;
  const uint32_t e = h_expand != 0 ? h_expand : 4;
  uint32_t w = base * e + kRegionSlack;
  const uint32_t region_w = info != nullptr && info->region.width > 0
                                ? static_cast<uint32_t>(info->region.width)
                                : 0;
  if (w < region_w) w = region_w + kRegionSlack;
  return w - w % state->max_h_samp_factor;
}

bool decide_color_buffer(KIVOJ_DecoderInfo* state, int ci, const ComponentPlan& plan,
                         uint32_t* kind) {
  const KIVOJ_Upsampler* up = state->upsample;
  const bool big_expansion = up->h_expand[ci] >= 3 || up->v_expand[ci] >= 3;
  auto rule_small = [&]() {
    if (!dc_rows_at_luma_columns(state)) {
      *kind = kWriterNone;
      return plan.needs_buffer;
    }
    return plan.needs_buffer && big_expansion;
  };
  if (state->one_pass != 0) {
    if (state->scale_code == kScaleFull) return plan.needs_buffer;
    *kind = kWriterNone;
    return state->scale_code >= kScaleFirstDc ? rule_small() : plan.needs_buffer;
  }
  return state->scale_code < kScaleFirstDc ? plan.needs_buffer : rule_small();
}

// Makes (or keeps) the component's colour buffer of max_v rows.
int ensure_color_buffer(KIVOJ_DecoderInfo* state, KIVOJ_ComponentInfo* comp, int ci, bool first) {
  KIVOJ_Upsampler* up = state->upsample;
  const uint32_t width = color_buffer_width(state, comp, up->h_expand[ci]);
  // The methods write scaled_width x h_expand samples per row.
  if (static_cast<uint32_t>(comp->scaled_width) * up->h_expand[ci] > width) return fail_at(kFunction, __LINE__);
  // A later scan keeps the buffer; it is made again only when an earlier
  // call released it or it is too narrow.
  if (!first && up->row_block[ci] != nullptr && up->color_width[ci] >= width) {
    up->color_rows[ci] = up->row_block[ci];
    comp->upsampler_row_block = state->max_v_samp_factor;
    return kEngineOk;
  }
  if (!first) free_color_buffer(up, comp, ci);
  up->row_block[ci] = KIVOJ_AllocSampleArry(state, width, state->max_v_samp_factor, nullptr);
  if (up->row_block[ci] == nullptr) return fail_at(kFunction, __LINE__);
  up->color_rows[ci] = up->row_block[ci];
  up->color_width[ci] = width;
  comp->upsampler_row_block = state->max_v_samp_factor;
  return kEngineOk;
}

// The writer kind must match the expansions of components 0 to 2.
uint32_t validate_kind(const KIVOJ_DecoderInfo* state, uint32_t kind) {
  if (kind == kWriterNone) return kind;
  if (state->component_count < 3) return kWriterNone;
  static const uint8_t kH[5][3] = {{0, 0, 0}, {1, 2, 2}, {1, 2, 2}, {1, 1, 1}, {1, 1, 1}};
  static const uint8_t kV[5][3] = {{0, 0, 0}, {1, 2, 2}, {1, 1, 1}, {1, 2, 2}, {1, 1, 1}};
  const KIVOJ_Upsampler* up = state->upsample;
  for (int c = 0; c < 3; ++c) {
    if (up->h_expand[c] != kH[kind][c] || up->v_expand[c] != kV[kind][c]) return kWriterNone;
  }
  return kind;
}

// The column alignment of a one-pass decode (the reduced one-pass decoders
// place their blocks from an aligned left edge of their own).
void one_pass_alignment(KIVOJ_DecoderInfo* state) {
  if (state->one_pass == 0) return;
  const DecInfo* info = state->dec_info;
  const uint8_t frame_type = state->marker_flags != nullptr ? state->marker_flags->frame_type : 0;
  const uint32_t sample_size = info != nullptr ? static_cast<uint32_t>(info->sample_size) : 0;
  if (state->scale_code >= kScaleHalf && state->scale_code <= kScaleEighth) {
    state->col_align_code = state->scale_code + kAlignScaledBase;
  }
  if (state->scale_code != kScaleFull && info != nullptr && info->region.flag != 0) {
    state->col_align_code = sample_size;
  }
  if (has_region_map(info)) {
    state->col_align_code = frame_type == kFrameProgressive ? sample_size : kAlignSequentialMap;
  }
}

// Samples per row of the component's sample buffer, or 0 for a bad sample size.
uint32_t sample_buffer_width(const KIVOJ_DecoderInfo* state, const KIVOJ_ComponentInfo* comp) {
  const DecInfo* info = state->dec_info;
  uint64_t blocks = comp->width_in_blocks;
  const KIVOJ_DecoderInfo* kept = info != nullptr ? info->kept_decoder : nullptr;
  if (kept != nullptr && (kept->region_level != 0 || info->region.flag != 0)) {
    if (info->sample_size < 1 || info->region.width < 0) return 0;
    const uint64_t m = info->sample_size > 8 ? 8 : static_cast<uint64_t>(info->sample_size);
    blocks = 1 + ((kRegionSlack / m + static_cast<uint64_t>(info->region.width)) * m) / 8;
  }
  const uint64_t width = blocks * state->luma_block_size + kRegionSlack;
  return width > UINT32_MAX ? 0 : static_cast<uint32_t>(width);
}

// The sample buffers and the two context-row lists of every component.
int build_lists(KIVOJ_DecoderInfo* state, bool first) {
  KIVOJ_MainController* main = state->main;
  const int count = state->component_count;
  uint32_t rg[kMaxComponents] = {};
  uint32_t total = 0;
  for (int ci = 0; ci < count; ++ci) {
    rg[ci] = state->comp_info[ci].v_samp_factor;
    const KIVOJ_ComponentInfo* scan = state->cur_comp_info[ci];
    if (state->first_scan_comp_count != 1 && first && scan != nullptr && scan->v_samp_factor > rg[ci]) {
      rg[ci] = scan->v_samp_factor;
    }
    total += kListBlockGroups * rg[ci];
  }
  const uint32_t m = state->fast_rows_per_call != 0 ? state->row_group_block_size : kPlainGroups - 2;
  // Both lists of a component hold (m + 3) row groups inside 12 x rg pointers.
  if (m + 3 > kListGroups || m < 1) return fail_at(kFunction, __LINE__);
  const uint32_t groups = m + 2;

  // One block holds the list pointers of all components.
  bool fits = !first && main->row_pointer_list != nullptr;
  for (int ci = 0; ci < count && fits; ++ci) fits = rg[ci] <= main->list_rows[ci];
  if (!fits) {
    if (!first) {
      KIVO_FakeFree(main->row_pointer_list);
      main->row_pointer_list = nullptr;
    }
    main->row_pointer_list = alloc_zeroed<void>(state, sizeof(uint8_t*) * total);
    if (main->row_pointer_list == nullptr) return fail_at(kFunction, __LINE__);
    for (int ci = 0; ci < count; ++ci) main->list_rows[ci] = rg[ci];
  }

  auto** block = static_cast<uint8_t**>(main->row_pointer_list);
  for (int ci = 0; ci < count; ++ci) {
    const KIVOJ_ComponentInfo& comp = state->comp_info[ci];
    const uint32_t r = rg[ci];
    const uint32_t rows = groups * r;
    const uint32_t width = sample_buffer_width(state, &comp);
    if (width == 0) return fail_at(kFunction, __LINE__);
    if (first || main->sample_buffer[ci] == nullptr || main->buffer_rows[ci] < rows ||
        main->buffer_width[ci] < width) {
      // A later call keeps its buffer unless it is too small for this layout.
      if (!first) free_sample_buffer(main, ci);
      main->sample_buffer[ci] = KIVOJ_AllocSampleArry(state, width, rows, nullptr);
      if (main->sample_buffer[ci] == nullptr) return fail_at(kFunction, __LINE__);
      main->buffer_rows[ci] = rows;
      main->buffer_width[ci] = width;
    }
    uint8_t** buf = main->sample_buffer[ci];
    uint8_t** l0 = block + r;
    uint8_t** l1 = l0 + kListGroups * r;
    main->row_sets[0][ci] = l0;
    main->row_sets[1][ci] = l1;
    for (uint32_t i = 0; i < rows; ++i) l0[i] = l1[i] = buf[i];
    for (uint32_t i = 0; i < r; ++i) {
      l0[rows + i] = l0[i];
      l1[rows + i] = l1[i];
    }
    // List 1 exchanges the two row groups pairs below the last two groups.
    if (m >= 2 && (state->fast_rows_per_call == 0 || state->luma_block_size == kFullBlock)) {
      for (uint32_t i = 0; i < 2 * r; ++i) {
        l1[(m - 2) * r + i] = buf[m * r + i];
        l1[m * r + i] = buf[(m - 2) * r + i];
      }
    }
    for (uint32_t k = 1; k <= r; ++k) l0[-static_cast<ptrdiff_t>(k)] = l0[0];
    block += kListBlockGroups * main->list_rows[ci];
  }
  return kEngineOk;
}

uint32_t min_u32(uint32_t a, uint32_t b) { return a < b ? a : b; }

// Region rows the 1:1 writer covers: [top, bottom).
void writer_window(const KIVOJ_DecoderInfo* state, uint32_t k, uint32_t* top, uint32_t* bottom) {
  const DecInfo* info = state->dec_info;
  if (info == nullptr) {
    *top = 0;
    *bottom = UINT32_MAX;
    return;
  }
  const uint32_t y = info->region.y > 0 ? static_cast<uint32_t>(info->region.y) : 0;
  const uint32_t h = info->region.height > 0 ? static_cast<uint32_t>(info->region.height) : 0;
  *top = k == 2 ? y & ~1u : y;
  *bottom = y + h;
}

// List entry of component c for the writer step at the group's next row:
// the group starts at group_rows[c] x base, and output row r of the group
// takes the component's row r x group_rows[c] / max_v within it.
ptrdiff_t group_entry(const KIVOJ_Upsampler* up, int c, uint32_t base, uint32_t max_v) {
  const uint32_t rows = static_cast<uint32_t>(up->group_rows[c]);
  return static_cast<ptrdiff_t>(rows) * base + up->group_row_index * rows / max_v;
}

// Runs every component's upsample method on the row group at `base`.
void upsample_group(KIVOJ_DecoderInfo* state, uint8_t** const* lists, uint32_t base) {
  KIVOJ_Upsampler* up = state->upsample;
  for (int ci = state->component_count - 1; ci >= 0; --ci) {
    if (up->methods[ci] == nullptr || lists[ci] == nullptr) continue;
    up->methods[ci](state, &state->comp_info[ci],
                    lists[ci] + static_cast<ptrdiff_t>(up->group_rows[ci]) * base,
                    &up->color_rows[ci]);
  }
  up->group_row_index = 0;
}

// The per-row drivers run on a set-up state only.
bool upsampler_ready(const KIVOJ_DecoderInfo* state, const uint32_t* out_row_ctr) {
  return state != nullptr && state->upsample != nullptr && state->main != nullptr &&
         out_row_ctr != nullptr;
}

// First sample row of the current row group in the scaled rows.
uint32_t group_base(const KIVOJ_DecoderInfo* state) {
  return (state->scale_multiplier * state->main->row_group_counter) >> state->scale_code;
}

// Rows of the row group still to hand over this call: at most what the
// caller still takes and what is left of the group and of the image.
uint32_t rows_to_hand(const KIVOJ_DecoderInfo* state, uint32_t done, uint32_t out_rows_avail) {
  const KIVOJ_Upsampler* up = state->upsample;
  const uint32_t wanted = out_rows_avail > done ? out_rows_avail - done : 0;
  return min_u32(min_u32(state->max_v_samp_factor - up->group_row_index, up->rows_left), wanted);
}

// Counts `rows` image rows handed over and `step` rows of the group passed.
void hand_rows(KIVOJ_Upsampler* up, uint32_t* done, uint32_t rows, uint32_t step) {
  *done += rows;
  up->group_row_index += step;
  up->rows_left -= rows;
}

// A row group passed in full moves the group counter to the next one.
void end_group(KIVOJ_DecoderInfo* state) {
  if (state->upsample->group_row_index >= state->max_v_samp_factor) {
    state->main->row_group_counter += state->scale_denom;
  }
}

}  // namespace

int KIVOJ_InitUpsampler(KIVOJ_DecoderInfo* state) {
  if (state == nullptr) return kEngineError;
  if (state_failed(state)) return fail_at(kFunction, __LINE__);
  const int count = state->component_count;
  if (state->comp_info == nullptr || count < 1 || count > kMaxComponents) {
    return fail_at(kFunction, __LINE__);
  }
  const uint32_t max_h = state->max_h_samp_factor;
  const uint32_t max_v = state->max_v_samp_factor;
  if (max_h < 1 || max_h > kMaxSamplingFactor || max_v < 1 || max_v > kMaxSamplingFactor) {
    return kEngineError;
  }
  const bool first = state->scan_index == 0;
  if (prepare_records(state, first) != kEngineOk) return kEngineError;
  if (make_private_components(state) != kEngineOk) return kEngineError;

  KIVOJ_Upsampler* up = state->upsample;
  uint32_t kind = kWriterNone;
  bool make_buffer[kMaxComponents] = {};
  for (int ci = 0; ci < count; ++ci) {
    KIVOJ_ComponentInfo* comp = &state->comp_info[ci];
    if (comp->h_samp_factor < 1 || comp->h_samp_factor > max_h || comp->v_samp_factor < 1 ||
        comp->v_samp_factor > max_v) {
      return kEngineError;
    }
    block_size(state, comp);
    if (state->h_block_size == 0 || state->v_block_size == 0) return fail_at(kFunction, __LINE__);
    const uint32_t v_in = comp->block_out_height * comp->v_samp_factor / state->v_block_size;
    const uint32_t h_in = comp->block_out_width * comp->h_samp_factor / state->h_block_size;
    if (v_in == 0 || h_in == 0) return kEngineError;
    up->group_rows[ci] = static_cast<int32_t>(v_in);
    ComponentPlan plan{};
    if (!choose_method(state, comp, ci, h_in, v_in, &kind, &plan)) return kEngineError;
    apply_output_rules(state, &kind);
    make_buffer[ci] = decide_color_buffer(state, ci, plan, &kind);
  }

  kind = validate_kind(state, kind);
  if (state->scale_code >= kScaleFirstDc && kind == kWriterNone && dc_rows_at_luma_columns(state)) {
    for (int ci = 0; ci < count; ++ci) {
      if (up->h_expand[ci] <= 2 && up->v_expand[ci] <= 2) up->methods[ci] = KIVOJ_DoFullsizeUpsample;
    }
  }
  // Colour buffers serve only the path without a writer (a writer would
  // release them at once); a later scan keeps the ones it still needs.
  for (int ci = 0; ci < count; ++ci) {
    KIVOJ_ComponentInfo* comp = &state->comp_info[ci];
    if (first) {
      up->row_block[ci] = nullptr;
      up->color_width[ci] = 0;
    }
    if (!make_buffer[ci] || kind != kWriterNone) {
      if (up->row_block[ci] != nullptr) free_color_buffer(up, comp, ci);
      comp->upsampler_row_block = 0;
      up->color_rows[ci] = nullptr;
      continue;
    }
    if (ensure_color_buffer(state, comp, ci, first) != kEngineOk) return kEngineError;
  }
  install_fast_writer(state, kind);
  if (crop_setup(state, kind, first) != kEngineOk) return kEngineError;
  one_pass_alignment(state);
  idct_setup(state);
  return build_lists(state, first);
}

void KIVOJ_SetupUpsample(KIVOJ_DecoderInfo* state, uint8_t** out_rows, uint32_t* out_row_ctr,
                         uint32_t out_rows_avail) {
  if (!upsampler_ready(state, out_row_ctr)) return;
  KIVOJ_Upsampler* up = state->upsample;
  KIVOJ_MainController* main = state->main;
  const uint32_t max_v = state->max_v_samp_factor;
  const uint32_t base = group_base(state);
  uint8_t** const* lists = main->row_sets[main->which_buffer & 1];
  uint32_t& done = *out_row_ctr;

  const uint32_t k = state->fast_rows_per_call;
  if (k == 0) {
    if (up->group_row_index >= max_v) upsample_group(state, lists, base);
    const uint32_t n = rows_to_hand(state, done, out_rows_avail);
    if (state->keep_decoder == 0) state->color_pass_pending = 1;
    if (state->upsample_skip != 0) state->color_pass_pending = 0;
    const KIVOJ_ColorDriverFn driver =
        state->color_stage != nullptr ? state->color_stage->color_convert : nullptr;
    while (state->color_pass_pending != 0) {
      // Rows past the output limit (one past the rows the output holds) are
      // consumed without output, so the row controllers always make
      // progress; an enlarging driver that flushes a row per call stops at
      // the last row held.
      if (state->output_rows_written + 1 >= state->output_row_limit || driver == nullptr) {
        state->color_pass_pending = 0;
        break;
      }
      driver(state, out_rows != nullptr ? out_rows + done : nullptr, n);
    }
    hand_rows(up, &done, n, n);
    state->upscale_src_pos += static_cast<int32_t>(state->output_height);
  } else {
    if (up->group_row_index >= max_v) up->group_row_index = 0;
    if (state->upsample_skip != 0) {
      state->color_pass_pending = 0;
    } else {
      uint32_t top = 0;
      uint32_t bottom = 0;
      writer_window(state, k, &top, &bottom);
      const uint32_t row = state->current_row;
      if (top <= row && row < bottom) {
        const ptrdiff_t luma_at = group_entry(up, 0, base, max_v);
        const uint8_t* luma = lists[0] != nullptr ? lists[0][luma_at] : nullptr;
        const KIVOJ_FastWriterFn writer =
            state->color_stage != nullptr ? state->color_stage->fast_writer : nullptr;
        // A missing row or writer writes nothing; the rows are still consumed.
        if (luma != nullptr && writer != nullptr && state->keep_decoder == 0 &&
            state->component_count >= 3 && lists[1] != nullptr && lists[2] != nullptr) {
          const DecInfo* info = state->dec_info;
          const uint32_t width =
              info != nullptr && info->region.width > 0 ? static_cast<uint32_t>(info->region.width) : 0;
          writer(state, luma, lists[0][luma_at + 1], lists[1][group_entry(up, 1, base, max_v)],
                 lists[2][group_entry(up, 2, base, max_v)], width);
        }
      }
    }
    // The last step of an odd-height image holds one image row only.
    hand_rows(up, &done, min_u32(k, up->rows_left), k);
  }
  end_group(state);
}

void KIVOJ_SkipRowUpsample(KIVOJ_DecoderInfo* state, uint32_t, uint32_t* out_row_ctr,
                           uint32_t out_rows_avail) {
  if (!upsampler_ready(state, out_row_ctr)) return;
  KIVOJ_Upsampler* up = state->upsample;
  KIVOJ_MainController* main = state->main;
  if (up->group_row_index >= state->max_v_samp_factor) {
    // With a 1:1 writer the colour buffers are gone: nothing to upsample.
    if (state->fast_rows_per_call == 0) {
      upsample_group(state, main->row_sets[main->which_buffer & 1], group_base(state));
    }
    up->group_row_index = 0;
  }
  const uint32_t n = rows_to_hand(state, *out_row_ctr, out_rows_avail);
  hand_rows(up, out_row_ctr, n, n);
  end_group(state);
}
