// KIVOJ_StartDecompression, KIVOJ_InitDecBeforeScan, the sample-row
// allocator, the range-limit tables and the small accessors.
#include "jpeg/decoder/engine/decompress_start.h"
#include "jpeg/decoder/engine/int_math.h"

#include <cmath>
#include <cstring>

#include "frame/dec_info.h"
#include "frame/io_source.h"
#include "frame/os_wrappers.h"
#include "jpeg/decoder/blocks/color_gray.h"
#include "jpeg/decoder/blocks/color_ycc.h"
#include "jpeg/decoder/blocks/partial_rows.h"
#include "jpeg/decoder/blocks/scaled_rows.h"
#include "jpeg/decoder/engine/engine_results.h"
#include "jpeg/decoder/engine/entropy_state.h"
#include "jpeg/decoder/engine/output_geometry.h"
#include "jpeg/decoder/engine/scan_setup.h"
#include "platform/android_log.h"
#include "zorvi/kivoj_upsample.h"

using namespace zv::jpeg;

namespace {

constexpr char kTag[] = "ZJPEG";
constexpr uint32_t kBlockEdge = 8;
constexpr size_t kSampleRowAlign = 64;
constexpr size_t kSampleSlack = 32;
// Largest sample array made (pointers and rows): far above any JPEG layout,
// far below what a hostile size would ask for.
constexpr size_t kMaxSampleArrayBytes = size_t{1} << 28;
constexpr uint8_t kMidGrey = 128;
constexpr size_t kMultiplierTableBytes = 256;
constexpr uint32_t kFastDriverMaxSide = 99;
constexpr uint32_t kScaleThreeEighths = 3;
constexpr int kQuantTables = 4;

// Stages installed here whose functions are not built yet, each named after
// its function (KIVOJ_DoCMYKToRgb: kDoCMYKToRgb). Their slots stay null and
// the set-up refuses every configuration that would call one (see
// decoders_cover and output_stage_ready); a stage that lands takes the place
// of its null.
constexpr KIVOJ_ColorDriverFn kDoGrayConvertPartial = nullptr;
constexpr KIVOJ_ColorDriverFn kDoGrayUpscaleConvert = nullptr;
constexpr KIVOJ_ColorDriverFn kDoGrayReduceConvert = nullptr;
constexpr KIVOJ_ColorDriverFn kDoRgbConvert = nullptr;
constexpr KIVOJ_ColorDriverFn kDoRgbConvertPartial = nullptr;
constexpr KIVOJ_ColorDriverFn kDoRgbUpscaleConvert = nullptr;
constexpr KIVOJ_ColorDriverFn kDoCMYKToRgb = nullptr;
constexpr KIVOJ_ColorDriverFn kDoCMYKToRgbPartial = nullptr;
constexpr KIVOJ_ColorDriverFn kDoYCCKToRgb = nullptr;
constexpr KIVOJ_ColorDriverFn kDoYCCKToRgbPartial = nullptr;

constexpr KIVOJ_ImcuRowFn kRegionDecompressOnepass = nullptr;
constexpr KIVOJ_ImcuRowFn kRegionDecodeSingleiMcu = nullptr;
constexpr KIVOJ_ImcuRowFn kRegionDecodeSingleiMcuResize2to1 = nullptr;
constexpr KIVOJ_ImcuRowFn kRegionDecodeSingleiMcuResize4to1 = nullptr;
constexpr KIVOJ_ImcuRowFn kRegionDecodeSingleiMcuResize8to1 = nullptr;

constexpr KIVOJ_McuDecodeFn kDecodeMcuRegion = nullptr;
constexpr KIVOJ_McuDecodeFn kDecodeMcu2to1Region = nullptr;
constexpr KIVOJ_McuDecodeFn kDecodeMcu4to1Region = nullptr;
constexpr KIVOJ_McuDecodeFn kDecodeMcu8to1Region = nullptr;

// Midpoint capture (SAVE_MID_POINT): a decode asked to record midpoints is
// refused while it is not built, rather than run without recording them.
constexpr bool kMidpointCaptureBuilt = false;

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

bool has_region_map(const KIVOJ_DecoderInfo* state) {
  return state->dec_info != nullptr && state->dec_info->region_map_block != nullptr;
}

int logged_failure(const char* function, int line) {
  ZV_LOGI(kTag, "[%s:%d]", function, line);
  return kEngineError;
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
    if (kept == nullptr || kept->range_limit == nullptr) return logged_failure(__func__, __LINE__);
    state->range_limit = kept->range_limit;
    state->chroma_range_limit = kept->chroma_range_limit;
    return kEngineOk;
  }
  if (state->range_limit == nullptr) {
    state->range_limit = build_range_limit(false);
    if (state->range_limit == nullptr) return logged_failure(__func__, __LINE__);
  }
  const bool narrow = state->dec_info != nullptr &&
                      (state->dec_info->options & kDecOptEntropyTable) != 0;
  if (!narrow) {
    state->chroma_range_limit = state->range_limit;
  } else if (state->chroma_range_limit == nullptr ||
             state->chroma_range_limit == state->range_limit) {
    state->chroma_range_limit = build_range_limit(true);
    if (state->chroma_range_limit == nullptr) return logged_failure(__func__, __LINE__);
  }
  return kEngineOk;
}

// Coefficient controller and its MCU buffer of 10 zeroed blocks.
int prepare_coef_controller(KIVOJ_DecoderInfo* state) {
  if (state->coef != nullptr) return kEngineOk;
  auto* coef = static_cast<KIVOJ_CoefController*>(KIVO_FakeMalloc(state, sizeof(KIVOJ_CoefController)));
  if (coef == nullptr) return logged_failure(__func__, __LINE__);
  std::memset(coef, 0, sizeof(*coef));
  state->coef = coef;
  const size_t bytes = sizeof(int16_t) * kBlockCoefficients * kMaxBlocksInMcu;
  auto* blocks = static_cast<int16_t*>(KIVO_FakeMalloc(state, bytes));
  if (blocks == nullptr) return logged_failure(__func__, __LINE__);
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
          static_cast<uint16_t*>(KIVOJ_AllocOwnedBlock(state, kMultiplierTableBytes));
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
  if (state->one_pass == 0 && state->scale_code == 3 &&
      state->scale_multiplier == kScaleThreeEighths) {
    const int32_t* a = aan_scales();
    int32_t mul[kBlockCoefficients];
    for (int n = 0; n < kBlockCoefficients; ++n) mul[n] = (static_cast<int32_t>(q->quantval[n]) * a[n]) >> 2;
    std::memcpy(table, mul, sizeof(mul));
    return;
  }
  std::memcpy(table, q->quantval, sizeof(q->quantval));
}

void install_decoders(KIVOJ_DecoderInfo* state) {
  KIVOJ_CoefController* coef = state->coef;
  const bool map = has_region_map(state);
  const uint32_t s = state->scale_code;
  if (state->one_pass != 0) {
    coef->partial_decompress = KIVOJ_PartialDecompressOnepass;
    coef->decompress = one_pass_row_decoder(map);
    if (map) {
      state->edge_mcu_decoder = kDecodeMcuRegion;
      state->region_mcu_decoder = s <= 1 ? kDecodeMcu2to1Region
                                  : s == 2 ? kDecodeMcu4to1Region
                                           : kDecodeMcu8to1Region;
      state->inner_mcu_decoder = s <= 1 ? KIVOJ_DecodeMcu_2to1 : s == 2 ? KIVOJ_DecodeMcu_4to1
                                                                         : KIVOJ_DecodeMcu_8to1;
      return;
    }
    state->edge_mcu_decoder = KIVOJ_DecodeMcu;
    // Four-component frames store one step more of each block.
    if (state->component_count < 4) {
      state->inner_mcu_decoder = s <= 1 ? KIVOJ_DecodeMcu_2to1 : s == 2 ? KIVOJ_DecodeMcu_4to1
                                                                         : KIVOJ_DecodeMcu_8to1;
    } else {
      state->inner_mcu_decoder = s <= 1 ? KIVOJ_DecodeMcu : s == 2 ? KIVOJ_DecodeMcu_2to1
                                                                    : KIVOJ_DecodeMcu_4to1;
    }
    return;
  }
  coef->partial_decompress = KIVOJ_PartialDecodeSingleiMcuResizeNto1;
  switch (s) {
    case 0:
      coef->decompress = map ? kRegionDecodeSingleiMcu : KIVOJ_DecodeSingleiMcuResize8to1;
      break;
    case 1:
      coef->decompress = map ? kRegionDecodeSingleiMcuResize2to1 : KIVOJ_DecodeSingleiMcuResize2to1;
      break;
    case 2:
      coef->decompress = map ? kRegionDecodeSingleiMcuResize4to1 : KIVOJ_DecodeSingleiMcuResize4to1;
      break;
    default:
      coef->decompress = map ? kRegionDecodeSingleiMcuResize8to1 : KIVOJ_DecodeSingleiMcuResize8to1;
      break;
  }
}

// Whether every decoder slot the row pipeline of this configuration calls is
// filled. The 1/1 controllers of sequential and progressive frames call
// their iMCU-row decoders directly; the installed iMCU-row decoder serves
// region maps, region clones and the reduced scales of sequential frames
// (the partial one when a window is decoded), and one-pass mode adds the
// MCU decoders that decoder calls.
bool decoders_cover(const KIVOJ_DecoderInfo* state) {
  const KIVOJ_CoefController* coef = state->coef;
  const bool map = has_region_map(state);
  const bool clone = state->region_level == kRegionClone;
  const bool sequential =
      state->marker_flags == nullptr || state->marker_flags->frame_type != kFrameProgressive;
  const bool window = state->dec_info != nullptr && state->dec_info->region_flag != 0;
  const bool reduced = sequential && state->scale_code != 0;
  const bool whole = map || clone || (reduced && !window);
  const bool partial = reduced && window && !map && !clone;
  if (whole && coef->decompress == nullptr) return false;
  if (partial && coef->partial_decompress == nullptr) return false;
  if (state->one_pass != 0 && (whole || partial)) {
    if (state->edge_mcu_decoder == nullptr || state->inner_mcu_decoder == nullptr) return false;
    if (map && state->region_mcu_decoder == nullptr) return false;
  }
  return true;
}

// Whether the output slot the row pipeline calls is filled: the 1:1 writer
// when the upsampler set-up installed one, else the colour driver.
bool output_slot_filled(const KIVOJ_DecoderInfo* state) {
  const KIVOJ_ColorStage* stage = state->color_stage;
  if (stage == nullptr) return false;
  return state->fast_rows_per_call != 0 ? stage->fast_writer != nullptr
                                        : stage->color_convert != nullptr;
}

// A decode asked to record midpoints at fixed fractions of the image.
bool captures_midpoints(const KIVOJ_DecoderInfo* state) {
  const DecInfo* info = state->dec_info;
  return info != nullptr && info->midpoint_capture_state == 1 && info->midpoint_count > 0;
}

// Largest offset of a window's first column from the aligned left edge of
// its sample rows (the widest column-alignment mask).
constexpr uint32_t kMaxWindowOffset = 127;

// A partial window (region flag on a plain state) lies inside the output,
// which is the scaled image, unturned and not centred in a larger canvas, in
// a layout that has a window form; a reduced-scale window is given at the
// decode's own sample size (0 takes it): the decoders' left edges and the
// writers' column masks derive from it.
bool window_fits(KIVOJ_DecoderInfo* state) {
  DecInfo* info = state->dec_info;
  // Region states (from a region map or a kept decoder) follow the region
  // decoders' own rules.
  if (info == nullptr || info->region_flag == 0 || state->region_level != kRegionPlain ||
      has_region_map(state)) {
    return true;
  }
  // Formats 3, 14, 15 and 17 are laid out over the whole canvas: a window
  // has no layout of its own in them.
  const uint32_t f = state->output_format;
  if (f == kOutYuv422 || f == kOutYuv440 || f == kOutYuv444 || f == kOutYuyv) return false;
  // The turned layouts place the whole image, not a window, in the buffer,
  // and so does a canvas that centres the image: the window's buffer holds
  // the window from its first byte.
  if (state->rotation != 0) return false;
  const uint32_t fit = info->options & kDecOptFitMask;
  if (fit != kFitExactCanvas && fit != kFitTopLeft &&
      (state->canvas_width > uint64_t{state->output_width} + 1 ||
       state->canvas_height > uint64_t{state->output_height} + 1)) {
    return false;
  }
  if (state->same_size == 0 || info->region_x < 0 || info->region_y < 0 ||
      info->region_width < 1 || info->region_height < 1 ||
      int64_t{info->region_x} + info->region_width > int64_t{state->output_width} ||
      int64_t{info->region_y} + info->region_height > int64_t{state->output_height}) {
    return false;
  }
  if (state->scale_code == 0) return true;
  if (state->scale_multiplier != 1) return false;
  const int32_t size = 1 << state->scale_code;
  if (info->sample_size == 0) info->sample_size = size;
  return info->sample_size == size;
}

// Step 6 of the decompression start: the component geometry.
bool component_geometry(KIVOJ_DecoderInfo* state) {
  const DecInfo* info = state->dec_info;
  const uint32_t w = state->image_width;
  const uint32_t height = state->image_height;
  const uint32_t max_h = state->max_h_samp_factor;
  const uint32_t max_v = state->max_v_samp_factor;
  const uint32_t s = state->scale_code;
  const uint64_t denom = 1ull << (s < 31 ? s : 31);
  const uint64_t m = state->scale_multiplier != 0 ? state->scale_multiplier : 1;
  const uint32_t region_w = info != nullptr && info->region_width > 0
                                ? static_cast<uint32_t>(info->region_width) : 0;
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
      if (info != nullptr && info->region_flag != 0 && state->same_size != 0) {
        // The window's samples, from the aligned left edge on: the writers
        // read from (mask AND region x), one sample further at an odd x.
        const uint64_t offset = static_cast<uint32_t>(info->region_x) & kMaxWindowOffset;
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

}  // namespace

uint8_t** KIVOJ_AllocSampleArry(KIVOJ_DecoderInfo* state, uint32_t width, uint32_t rows,
                                uint32_t* out) {
  constexpr const char* kFunction = "KIVOJ_AllocSampleArry";
  // Pointer-sized entries; at least one, so that entry 0 exists for the release.
  const size_t entries = rows > 0 ? rows : 1;
  if (entries > kMaxSampleArrayBytes / sizeof(uint8_t*)) {
    logged_failure(kFunction, __LINE__);
    return nullptr;
  }
  auto** array = static_cast<uint8_t**>(KIVO_FakeMalloc(state, entries * sizeof(uint8_t*)));
  if (array == nullptr) {
    logged_failure(kFunction, __LINE__);
    return nullptr;
  }
  array[0] = nullptr;
  if (out != nullptr) *out = 0;
  if (rows == 0) return array;

  const size_t stride = (static_cast<size_t>(width) + kSampleRowAlign - 1) & ~(kSampleRowAlign - 1);
  if (stride < width || (stride != 0 && rows > (kMaxSampleArrayBytes - kSampleSlack) / stride)) {
    KIVO_FakeFree(array);
    logged_failure(kFunction, __LINE__);
    return nullptr;
  }
  const size_t bytes = stride * rows + kSampleSlack;
  auto* block = static_cast<uint8_t*>(KIVO_FakeMalloc(state, bytes));
  if (block == nullptr) {
    KIVO_FakeFree(array);
    logged_failure(kFunction, __LINE__);
    return nullptr;
  }
  std::memset(block, kMidGrey, bytes);
  for (uint32_t r = 0; r < rows; ++r) array[r] = block + static_cast<size_t>(r) * stride;
  return array;
}

namespace zv::jpeg {

ColorDriver choose_color_driver(const KIVOJ_DecoderInfo* state) {
  const uint64_t w = state->output_width;
  const uint64_t h = state->output_height;
  const uint64_t sw = state->scaled_width;
  const uint64_t sh = state->scaled_height;
  const uint32_t mode = state->decode_mode;
  const bool enlarging = w > sw || h > sh;
  const bool region = state->dec_info != nullptr && state->dec_info->region_flag != 0;
  switch (state->color_space) {
    case kColorSpaceGray:
      if (enlarging) return ColorDriver::kGrayUpscale;
      if (region) return ColorDriver::kGrayPartial;
      // The same-size driver writes nothing for a reduction between scales.
      return (w < sw || h < sh) ? ColorDriver::kGrayReduce : ColorDriver::kGray;
    case kColorSpaceRgb:
      return enlarging ? ColorDriver::kRgbUpscale : region ? ColorDriver::kRgbPartial : ColorDriver::kRgb;
    case kColorSpaceYcbcr: {
      if (enlarging) return mode < 2 ? ColorDriver::kYccUpscale : ColorDriver::kYccFastUpscale;
      const bool fast = (w <= kFastDriverMaxSide && h <= kFastDriverMaxSide) || mode >= 2 ||
                        (mode == 1 && 12 * w >= 7 * sw && 12 * h >= 7 * sh);
      if (region) return fast ? ColorDriver::kYccFastPartial : ColorDriver::kYccAccuratePartial;
      return fast ? ColorDriver::kYccFast : ColorDriver::kYccAccurate;
    }
    case kColorSpaceCmyk:
      return region ? ColorDriver::kCmykPartial : ColorDriver::kCmyk;
    case kColorSpaceYcck:
      return region ? ColorDriver::kYcckPartial : ColorDriver::kYcck;
    default:
      return ColorDriver::kNone;
  }
}

KIVOJ_ImcuRowFn one_pass_row_decoder(bool region_map) {
  return region_map ? kRegionDecompressOnepass : KIVOJ_DecompressOnepass;
}

bool output_stage_ready(const KIVOJ_DecoderInfo* state) {
  return state != nullptr && output_slot_filled(state);
}

KIVOJ_ColorDriverFn color_driver_function(ColorDriver driver) {
  switch (driver) {
    case ColorDriver::kGray: return KIVOJ_DoGrayConvert;
    case ColorDriver::kGrayPartial: return kDoGrayConvertPartial;
    case ColorDriver::kGrayUpscale: return kDoGrayUpscaleConvert;
    case ColorDriver::kGrayReduce: return kDoGrayReduceConvert;
    case ColorDriver::kRgb: return kDoRgbConvert;
    case ColorDriver::kRgbPartial: return kDoRgbConvertPartial;
    case ColorDriver::kRgbUpscale: return kDoRgbUpscaleConvert;
    case ColorDriver::kYccFast: return KIVOJ_DoFastYcbcrToRgb;
    case ColorDriver::kYccFastPartial: return KIVOJ_DoFastYcbcrToRgb_Partial;
    case ColorDriver::kYccAccurate: return KIVOJ_DoYcbcrToRgb;
    case ColorDriver::kYccAccuratePartial: return KIVOJ_DoYcbcrToRgb_Partial;
    case ColorDriver::kYccUpscale: return KIVOJ_DoYcbcrToUpscaleRgb;
    case ColorDriver::kYccFastUpscale: return KIVOJ_DoFastYcbcrToUpscaleRgb;
    case ColorDriver::kCmyk: return kDoCMYKToRgb;
    case ColorDriver::kCmykPartial: return kDoCMYKToRgbPartial;
    case ColorDriver::kYcck: return kDoYCCKToRgb;
    case ColorDriver::kYcckPartial: return kDoYCCKToRgbPartial;
    case ColorDriver::kNone: break;
  }
  return nullptr;
}

}  // namespace zv::jpeg

extern "C" int KIVOJ_StartDecompression(KIVOJ_DecoderInfo* state) {
  if (state == nullptr) return kEngineError;
  auto fail = [state](int line) {
    KIVOJ_DeleteDecoderInfo(state);
    return logged_failure("KIVOJ_StartDecompression", line);
  };
  if (state->comp_info == nullptr || state->component_count < 1 ||
      state->component_count > kMaxComponents || state->max_h_samp_factor < 1 ||
      state->max_v_samp_factor < 1) {
    return fail(__LINE__);
  }

  // The entropy decoders read from the read pointer: fold the read index into
  // it. Memory input moves the pointer along the caller's memory; a window
  // over its own block moves the unread bytes to the block start, which the
  // refills expect.
  KIVOJ_StreamWindow* window = state->stream_window;
  if (window != nullptr && window->buffer != nullptr && window->read_index > 0) {
    const bool memory = window->source != nullptr && io_is_memory_kind(window->source->kind);
    if (!memory && state->window_buffer != nullptr && window->available >= 0 &&
        window->available <= kStreamWindowSize) {
      std::memmove(state->window_buffer, window->buffer + window->read_index,
                   static_cast<size_t>(window->available));
      window->buffer = state->window_buffer;
    } else {
      window->buffer += window->read_index;
    }
    window->read_index = 0;
  }

  if (state->color_stage == nullptr) {
    state->color_stage = static_cast<KIVOJ_ColorStage*>(KIVO_FakeMalloc(state, sizeof(KIVOJ_ColorStage)));
    if (state->color_stage == nullptr) return fail(__LINE__);
  }
  state->color_stage->color_convert = nullptr;
  state->color_stage->fast_writer = nullptr;

  DecInfo* info = state->dec_info;
  if (info != nullptr && info->region_flag == 0) {
    // The canvas is what the caller's buffer holds.
    if (info->region_width == 0) {
      info->region_width = static_cast<int32_t>(state->decode_mode != 0 ? state->image_width
                                                                        : state->canvas_width);
    }
    if (info->region_height == 0) {
      info->region_height = static_cast<int32_t>(state->decode_mode != 0 ? state->image_height
                                                                         : state->canvas_height);
    }
  }

  if (!window_fits(state)) return fail(__LINE__);
  const ColorDriver driver = choose_color_driver(state);
  if (driver == ColorDriver::kNone) return fail(__LINE__);
  // The colour stage keeps its vertical positions as signed 32-bit products
  // of the scaled and output heights.
  if (uint64_t{state->scaled_height} * (uint64_t{state->output_height} + 1) > INT32_MAX) {
    return fail(__LINE__);
  }
  state->color_stage->color_convert = color_driver_function(driver);

  state->mcu_width = static_cast<uint8_t>(kBlockEdge * state->max_h_samp_factor);
  state->mcu_height = static_cast<uint8_t>(kBlockEdge * state->max_v_samp_factor);
  if (!component_geometry(state)) return fail(__LINE__);
  state->total_imcu_rows = ceil_div(state->image_height, state->mcu_height);

  if (KIVOJ_InitUpsampler(state) != kEngineOk) return fail(__LINE__);
  // A configuration whose output stage is not built is refused here: its
  // rows would be consumed without a pixel written.
  if (!output_stage_ready(state)) return fail(__LINE__);
  if (!kMidpointCaptureBuilt && captures_midpoints(state)) return fail(__LINE__);
  if (KIVOJ_InitDecBeforeScan(state) != kEngineOk) return fail(__LINE__);
  return kEngineOk;
}

int KIVOJ_InitDecBeforeScan(KIVOJ_DecoderInfo* state) {
  constexpr const char* kFunction = "KIVOJ_InitDecBeforeScan";
  if (state == nullptr) return kEngineError;
  if (KIVOJ_SetupScan(state) != kEngineOk) return logged_failure(kFunction, __LINE__);

  // Decode mode 1 notes when some luma quantiser lies below half its threshold.
  state->fine_quant = 0;
  const KIVOJ_QuantTable* luma = state->comp_info != nullptr ? state->comp_info[0].quant_table : nullptr;
  if (state->decode_mode == 1 && luma != nullptr) {
    for (int n = kBlockCoefficients - 1; n >= 0; --n) {
      if (luma_threshold(n) > 2 * luma->quantval[n]) {
        state->fine_quant = 1;
        break;
      }
    }
  }

  const int comps = state->comps_in_scan < kMaxComponents ? state->comps_in_scan : kMaxComponents;
  for (int i = 0; i < comps; ++i) {
    KIVOJ_ComponentInfo* comp = state->cur_comp_info[i];
    if (comp == nullptr) return logged_failure(kFunction, __LINE__);
    const KIVOJ_QuantTable* q = component_quant_table(state, comp);
    if (q == nullptr) return logged_failure(kFunction, __LINE__);
    uint16_t* table = component_multipliers(state, comp);
    if (table == nullptr) return logged_failure(kFunction, __LINE__);
    fill_multipliers(state, q, table);
  }

  if (state->scan_index == 0) {
    if (prepare_range_limits(state) != kEngineOk) return kEngineError;
    if (prepare_coef_controller(state) != kEngineOk) return kEngineError;
  }
  if (state->coef == nullptr) return logged_failure(kFunction, __LINE__);
  install_decoders(state);
  if (!decoders_cover(state)) return logged_failure(kFunction, __LINE__);

  state->input_imcu_row = 0;
  KIVOJ_CoefController* coef = state->coef;
  coef->resume_mcu_col = 0;
  coef->resume_mcu_row_offset = 0;
  const KIVOJ_ComponentInfo* first = state->cur_comp_info[0];
  if (state->comps_in_scan > 1 || first == nullptr) {
    coef->mcu_rows_per_imcu_row = 1;
  } else {
    coef->mcu_rows_per_imcu_row =
        state->total_imcu_rows == 1 ? first->last_row_height : first->v_samp_factor;
  }
  return kEngineOk;
}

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
