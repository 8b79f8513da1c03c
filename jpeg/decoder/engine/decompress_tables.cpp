// The engine half of the decompression start: component geometry, the
// per-scan quantisation and IDCT multiplier tables, range-limit tables, the
// coefficient controller, the sample-row allocator and small accessors.
#include "jpeg/decoder/engine/decompress_tables.h"

#include <cmath>
#include <cstring>

#include "frame/dec_info.h"
#include "frame/os_wrappers.h"
#include "jpeg/decoder/engine/engine_log.h"
#include "jpeg/decoder/engine/engine_results.h"
#include "jpeg/decoder/engine/int_math.h"
#include "jpeg/decoder/engine/scan_snapshot.h"
#include "platform/android_log.h"

using namespace zv::jpeg;

namespace {

constexpr uint32_t kBlockEdge = 8;
constexpr size_t kSampleRowAlign = 64;
constexpr size_t kSampleSlack = 32;
// Largest sample array made (pointers and rows): far above any JPEG layout,
// far below what a hostile size would ask for.
constexpr size_t kMaxSampleArrayBytes = size_t{1} << 28;
constexpr uint8_t kMidGrey = 128;
constexpr size_t kMultiplierTableBytes = 256;
constexpr int kQuantTables = 4;

// Quality-85 scalings ((K x 30 + 50) / 100) of the luminance and chrominance
// quantisation tables of ITU-T T.81 Annex K, natural order.
constexpr uint16_t kAnnexKLuma[64] = {
    16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,
    14, 13, 16, 24, 40,  57,  69,  56,  14, 17, 22, 29, 51,  87,  80,  62,
    18, 22, 37, 56, 68,  109, 103, 77,  24, 35, 55, 64, 81,  104, 113, 92,
    49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};
constexpr uint16_t kAnnexKChroma[64] = {
    17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99,
    24, 26, 56, 99, 99, 99, 99, 99, 47, 66, 99, 99, 99, 99, 99, 99,
    99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
    99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99};
constexpr uint16_t threshold(uint16_t k) { return static_cast<uint16_t>((k * 30 + 50) / 100); }
uint16_t luma_threshold(int n) { return threshold(kAnnexKLuma[n]); }
uint16_t chroma_threshold(int n) { return threshold(kAnnexKChroma[n]); }

// AAN scale factors in 14-bit fixed point: round(16384 c(u) c(v)) with
// c(0) = 1 and c(k) = sqrt(2) cos(k pi / 16).
const int32_t* aan_scales() {
  static const struct Table {
    int32_t v[64];
    Table() {
      const double pi = std::acos(-1.0);
      for (int u = 0; u < 8; ++u) {
        for (int w = 0; w < 8; ++w) {
          const double cu = u == 0 ? 1.0 : std::sqrt(2.0) * std::cos(u * pi / 16);
          const double cw = w == 0 ? 1.0 : std::sqrt(2.0) * std::cos(w * pi / 16);
          v[u * 8 + w] = static_cast<int32_t>(std::lround(16384.0 * cu * cw));
        }
      }
    }
  } table;
  return table.v;
}

// A range-limit table (the narrowed chroma form when `narrow`); the pointer
// returned is 256 entries into its plain block.
uint8_t* build_range_limit(bool narrow) {
  auto* raw = static_cast<uint8_t*>(ZORVIKIVO_OsMalloc(kRangeLimitBytes));
  if (raw == nullptr) return nullptr;
  uint8_t* p = raw + kRangeLimitBefore;
  if (!narrow) {
    std::memset(p - kRangeLimitBefore, 0, kRangeLimitBefore);
    for (int i = 0; i < 256; ++i) p[i] = static_cast<uint8_t>(i);
    std::memset(p + 256, 255, 384);
    std::memset(p + 640, 0, 384);
  } else {
    std::memset(p - kRangeLimitBefore, 23, kRangeLimitBefore + 16);
    for (int x = 16; x <= 240; ++x) p[x] = static_cast<uint8_t>(128 + (x - 128) * 120 / 128);
    std::memset(p + 241, 233, 640 - 241);
    std::memset(p + 640, 128, 384);
  }
  std::memcpy(p + 1024, p, 128);
  return p;
}

// Range-limit tables of the first scan.
int prepare_range_limits(KIVOJ_DecoderInfo* state) {
  if (state->region_level == kRegionClone) {
    const DecInfo* info = state->dec_info;
    const KIVOJ_DecoderInfo* kept = info != nullptr ? info->kept_decoder : nullptr;
    if (kept == nullptr || kept->range_limit == nullptr) return fail_at(__func__, __LINE__);
    state->range_limit = kept->range_limit;
    state->chroma_range_limit = kept->chroma_range_limit;
    return kEngineOk;
  }
  if (state->range_limit == nullptr) {
    state->range_limit = build_range_limit(false);
    if (state->range_limit == nullptr) return fail_at(__func__, __LINE__);
  }
  const bool narrow = state->dec_info != nullptr &&
                      (state->dec_info->options & kDecOptEntropyTable) != 0;
  if (!narrow) {
    state->chroma_range_limit = state->range_limit;
  } else if (state->chroma_range_limit == nullptr ||
             state->chroma_range_limit == state->range_limit) {
    state->chroma_range_limit = build_range_limit(true);
    if (state->chroma_range_limit == nullptr) return fail_at(__func__, __LINE__);
  }
  return kEngineOk;
}

// Coefficient controller and its MCU buffer of 10 zeroed blocks.
int prepare_coef_controller(KIVOJ_DecoderInfo* state) {
  if (state->coef != nullptr) return kEngineOk;
  auto* coef = static_cast<KIVOJ_CoefController*>(KIVO_FakeMalloc(state, sizeof(KIVOJ_CoefController)));
  if (coef == nullptr) return fail_at(__func__, __LINE__);
  std::memset(coef, 0, sizeof(*coef));
  state->coef = coef;
  const size_t bytes = sizeof(int16_t) * kBlockCoefficients * kMaxBlocksInMcu;
  auto* blocks = static_cast<int16_t*>(KIVO_FakeMalloc(state, bytes));
  if (blocks == nullptr) return fail_at(__func__, __LINE__);
  std::memset(blocks, 0, bytes);
  for (int b = 0; b < kMaxBlocksInMcu; ++b) coef->mcu_buffer[b] = blocks + b * kBlockCoefficients;
  return kEngineOk;
}

// The component's quantisation table: its own, the state's of its selector,
// or a default made from the thresholds.
KIVOJ_QuantTable* component_quant_table(KIVOJ_DecoderInfo* state, KIVOJ_ComponentInfo* comp) {
  if (comp->quant_table != nullptr) return comp->quant_table;
  const uint8_t sel = comp->quant_tbl_no;
  if (sel >= kQuantTables) return nullptr;
  if (state->quant_tables[sel] == nullptr) {
    auto* table = static_cast<KIVOJ_QuantTable*>(KIVO_FakeMalloc(state, sizeof(KIVOJ_QuantTable)));
    if (table == nullptr) return nullptr;
    std::memset(table, 0, sizeof(*table));
    for (int n = 0; n < kBlockCoefficients; ++n) {
      table->quantval[n] = sel == 0 ? luma_threshold(n) : chroma_threshold(n);
    }
    state->quant_tables[sel] = table;
  }
  comp->quant_table = state->quant_tables[sel];
  return comp->quant_table;
}

// The component's IDCT multiplier table. A region clone's component records
// start with its parent's table pointers: the clone fills a table of its own.
uint16_t* component_multipliers(KIVOJ_DecoderInfo* state, KIVOJ_ComponentInfo* comp) {
  if (state->region_level == kRegionClone) {
    const DecInfo* info = state->dec_info;
    const KIVOJ_DecoderInfo* kept = info != nullptr ? info->kept_decoder : nullptr;
    const uint8_t index = comp->component_index;
    const bool borrowed = comp->idct_multipliers != nullptr && kept != nullptr &&
                          kept->comp_info != nullptr && index < kept->component_count &&
                          kept->comp_info[index].idct_multipliers == comp->idct_multipliers;
    if (comp->idct_multipliers == nullptr || borrowed) {
      comp->idct_multipliers =
          static_cast<uint16_t*>(alloc_owned_block(state, kMultiplierTableBytes));
      if (comp->idct_multipliers != nullptr) {
        std::memset(comp->idct_multipliers, 0, kMultiplierTableBytes);
      }
    }
    return comp->idct_multipliers;
  }
  if (comp->idct_multipliers == nullptr) {
    comp->idct_multipliers = static_cast<uint16_t*>(KIVO_FakeMalloc(state, kMultiplierTableBytes));
    if (comp->idct_multipliers != nullptr) std::memset(comp->idct_multipliers, 0, kMultiplierTableBytes);
  }
  return comp->idct_multipliers;
}

// Fills the multiplier table. The 3/8 routine reads 32-bit AAN multipliers
// (q x A) >> 2; every other routine installed reads the 16-bit values.
void fill_multipliers(const KIVOJ_DecoderInfo* state, const KIVOJ_QuantTable* q, uint16_t* table) {
  if (state->one_pass == 0 && state->scale_code == kScaleEighth &&
      state->scale_multiplier == kScaleMultiplierThreeEighths) {
    const int32_t* a = aan_scales();
    int32_t mul[kBlockCoefficients];
    for (int n = 0; n < kBlockCoefficients; ++n) mul[n] = (static_cast<int32_t>(q->quantval[n]) * a[n]) >> 2;
    std::memcpy(table, mul, sizeof(mul));
    return;
  }
  std::memcpy(table, q->quantval, sizeof(q->quantval));
}

}  // namespace

namespace zv::jpeg {

bool window_fits(KIVOJ_DecoderInfo* state) {
  DecInfo* info = state->dec_info;
  if (info == nullptr || info->region.flag == 0) return true;
  // Region states of a kept decoder follow the region decoders' own rules.
  const bool map = has_region_map(state);
  if (state->region_level != kRegionPlain && !map) return true;
  // Planar 4:2:2, 4:4:0, 4:4:4 and YUYV are laid out over the whole canvas: a window
  // has no layout of its own in them.
  const uint32_t f = state->output_format;
  if (f == ZV_COLOR_YUV422 || f == ZV_COLOR_YUV440 || f == ZV_COLOR_YUV444 || f == ZV_COLOR_YUYV) return false;
  // The turned layouts place the whole image, not a window, in the buffer,
  // and so does a canvas that centres the image: the window's buffer holds
  // the window from its first byte.
  if (state->rotation != 0) return false;
  const uint32_t fit = info->options & kDecOptFitMask;
  if (fit != ZV_FIT_EXACT_CANVAS && fit != ZV_FIT_TOP_LEFT &&
      (state->canvas_width > uint64_t{state->output_width} + 1 ||
       state->canvas_height > uint64_t{state->output_height} + 1)) {
    return false;
  }
  // A rectangle decoded from a region map has the same layouts as a window;
  // its decoders check its position and scale themselves.
  if (map) return true;
  if (state->same_size == 0 || info->region.x < 0 || info->region.y < 0 ||
      info->region.width < 1 || info->region.height < 1 ||
      int64_t{info->region.x} + info->region.width > int64_t{state->output_width} ||
      int64_t{info->region.y} + info->region.height > int64_t{state->output_height}) {
    return false;
  }
  if (state->scale_code == kScaleFull) return true;
  if (state->scale_multiplier != 1) return false;
  const int32_t size = 1 << state->scale_code;
  if (info->sample_size == 0) info->sample_size = size;
  return info->sample_size == size;
}

bool component_geometry(KIVOJ_DecoderInfo* state) {
  const DecInfo* info = state->dec_info;
  const uint32_t w = state->image_width;
  const uint32_t height = state->image_height;
  const uint32_t max_h = state->max_h_samp_factor;
  const uint32_t max_v = state->max_v_samp_factor;
  const uint32_t s = state->scale_code;
  const uint64_t denom = 1ull << (s < 31 ? s : 31);
  const uint64_t m = state->scale_multiplier != 0 ? state->scale_multiplier : 1;
  const uint32_t region_w = info != nullptr && info->region.width > 0
                                ? static_cast<uint32_t>(info->region.width) : 0;
  for (int ci = 0; ci < state->component_count; ++ci) {
    KIVOJ_ComponentInfo* comp = &state->comp_info[ci];
    const uint32_t h = comp->h_samp_factor;
    const uint32_t v = comp->v_samp_factor;
    uint64_t scaled = 0;
    if (state->region_level < kRegionClone) {
      comp->downsampled_width = static_cast<uint16_t>(ceil_div(uint64_t{w} * h, max_h));
      comp->downsampled_height = static_cast<uint16_t>(ceil_div(uint64_t{height} * v, max_v));
      comp->width_in_blocks = ceil_div(uint64_t{w} * h, uint64_t{kBlockEdge} * max_h);
      comp->height_in_blocks = ceil_div(uint64_t{height} * v, uint64_t{kBlockEdge} * max_v);
      comp->quant_table = nullptr;
      KIVO_FakeFree(comp->idct_multipliers);  // owned below region level 2
      comp->idct_multipliers = nullptr;
      if (info != nullptr && info->region.flag != 0 && state->same_size != 0) {
        // The window's samples, from the aligned left edge on: the writers
        // read from (mask AND region x), one sample further at an odd x.
        const uint64_t offset = static_cast<uint32_t>(info->region.x) & kMaxWindowOffset;
        const uint64_t full = ceil_div(comp->downsampled_width * m, denom);
        scaled = ceil_div((offset + region_w + 1) * h, max_h);
        if (scaled > full) scaled = full;
      } else {
        scaled = ceil_div(comp->downsampled_width * m, denom);
      }
    } else if (state->fast_rows_per_call == 0) {
      const uint64_t span = w < region_w + 16 ? w : region_w + 16;
      const uint64_t sample_size = info != nullptr && info->sample_size > 0
                                       ? static_cast<uint64_t>(info->sample_size) : 1;
      scaled = ceil_div(uint64_t{ceil_div(span * h, max_h)} * sample_size * m, denom);
    } else {
      continue;
    }
    if (scaled > UINT16_MAX) return false;
    comp->scaled_width = static_cast<uint16_t>(scaled);
  }
  return true;
}

EngineResult prepare_scan_tables(KIVOJ_DecoderInfo* state) {
  const int comps = state->comps_in_scan < kMaxComponents ? state->comps_in_scan : kMaxComponents;
  for (int i = 0; i < comps; ++i) {
    KIVOJ_ComponentInfo* comp = state->cur_comp_info[i];
    if (comp == nullptr) return fail_at(__func__, __LINE__);
    const KIVOJ_QuantTable* q = component_quant_table(state, comp);
    if (q == nullptr) return fail_at(__func__, __LINE__);
    uint16_t* table = component_multipliers(state, comp);
    if (table == nullptr) return fail_at(__func__, __LINE__);
    fill_multipliers(state, q, table);
  }

  if (state->scan_index == 0) {
    if (prepare_range_limits(state) != kEngineOk) return kEngineError;
    if (prepare_coef_controller(state) != kEngineOk) return kEngineError;
  }
  if (state->coef == nullptr) return fail_at(__func__, __LINE__);
  return kEngineOk;
}

}  // namespace zv::jpeg

uint8_t** KIVOJ_AllocSampleArry(KIVOJ_DecoderInfo* state, uint32_t width, uint32_t rows,
                                uint32_t* out) {
  constexpr const char* kFunction = "KIVOJ_AllocSampleArry";
  // Pointer-sized entries; at least one, so that entry 0 exists for the release.
  const size_t entries = rows > 0 ? rows : 1;
  if (entries > kMaxSampleArrayBytes / sizeof(uint8_t*)) {
    fail_at(kFunction, __LINE__);
    return nullptr;
  }
  auto** array = static_cast<uint8_t**>(KIVO_FakeMalloc(state, entries * sizeof(uint8_t*)));
  if (array == nullptr) {
    fail_at(kFunction, __LINE__);
    return nullptr;
  }
  array[0] = nullptr;
  if (out != nullptr) *out = 0;
  if (rows == 0) return array;

  const size_t stride = (static_cast<size_t>(width) + kSampleRowAlign - 1) & ~(kSampleRowAlign - 1);
  if (stride < width || (stride != 0 && rows > (kMaxSampleArrayBytes - kSampleSlack) / stride)) {
    KIVO_FakeFree(array);
    fail_at(kFunction, __LINE__);
    return nullptr;
  }
  const size_t bytes = stride * rows + kSampleSlack;
  auto* block = static_cast<uint8_t*>(KIVO_FakeMalloc(state, bytes));
  if (block == nullptr) {
    KIVO_FakeFree(array);
    fail_at(kFunction, __LINE__);
    return nullptr;
  }
  std::memset(block, kMidGrey, bytes);
  for (uint32_t r = 0; r < rows; ++r) array[r] = block + static_cast<size_t>(r) * stride;
  return array;
}

namespace zv::jpeg {

bool has_region_map(const KIVOJ_DecoderInfo* state) {
  return state->dec_info != nullptr && state->dec_info->region_map_block != nullptr;
}

}  // namespace zv::jpeg

int32_t zjpeg_get_multiscan_interval(const DecInfo* info) {
  return info != nullptr ? info->multiscan_interval : 0;
}

void zjpeg_set_multiscan_interval(DecInfo* info, int32_t interval) {
  if (info != nullptr) info->multiscan_interval = interval;
}

uint32_t KIVOJ_GetMcuSampleWidth(const KIVOJ_DecoderInfo* state) {
  const uint32_t mcu = state->mcu_width;
  const bool region = state->region_level == kRegionMap || state->region_level == kRegionClone;
  if (state->component_count == 3 && region && state->max_h_samp_factor == 2 &&
      state->max_v_samp_factor == 2 && state->blocks_in_mcu == 1 && mcu != 0 &&
      state->mcus_per_row != 0) {
    const uint32_t span = mcu + state->image_width;
    return (span - span % mcu) / state->mcus_per_row;
  }
  return mcu;
}

int32_t KIVOJ_GetGCD(int32_t a, int32_t b) {
  int64_t x = a < 0 ? -static_cast<int64_t>(a) : a;
  int64_t y = b < 0 ? -static_cast<int64_t>(b) : b;
  while (y != 0) {
    const int64_t t = x % y;
    x = y;
    y = t;
  }
  return static_cast<int32_t>(x);
}

uint32_t KIVOJ_GetSnapshotNumber(const KIVOJ_DecoderInfo* state, uint32_t n) {
  if (state == nullptr) return 0;
  uint32_t total = 0;
  for (uint32_t i = 0; i < n && i < zv::jpeg::kMaxScans; ++i) {
    const KIVOJ_ScanSnapshot* snap = state->scan_snapshots[i];
    if (snap == nullptr) break;
    total += snap->comps_in_scan > 1 ? 1u : snap->comp[0].v_samp_factor;
  }
  return total;
}

uint32_t KIVOJ_GetCurrentSnapshotNumber(const KIVOJ_DecoderInfo* state) {
  return state != nullptr ? KIVOJ_GetSnapshotNumber(state, state->scan_index) : 0;
}
