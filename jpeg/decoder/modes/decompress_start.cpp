// The decompression start and the per-scan set-up: the colour driver, the
// upsampler, the iMCU-row and MCU decoder slots, and the refusal of
// configurations whose stages are not built. Sits above the stages it
// installs; the tables and geometry come from engine/decompress_tables.
#include "jpeg/decoder/modes/decompress_start.h"

#include "frame/dec_info.h"
#include "frame/os_wrappers.h"
#include "frame/stream_window.h"
#include "jpeg/decoder/blocks/color_gray.h"
#include "jpeg/decoder/blocks/color_rgb.h"
#include "jpeg/decoder/blocks/color_ycc.h"
#include "jpeg/decoder/blocks/fast_writer_kernels.h"
#include "jpeg/decoder/blocks/partial_rows.h"
#include "jpeg/decoder/blocks/region_rows.h"
#include "jpeg/decoder/blocks/scaled_rows.h"
#include "jpeg/decoder/blocks/ycc_rgb_kernels.h"
#include "jpeg/decoder/engine/decompress_tables.h"
#include "jpeg/decoder/engine/engine_log.h"
#include "jpeg/decoder/engine/engine_results.h"
#include "jpeg/decoder/engine/entropy_state.h"
#include "jpeg/decoder/engine/int_math.h"
#include "jpeg/decoder/engine/scan_setup.h"
#include "platform/android_log.h"
#include "zorvi/kivoj_upsample.h"

using namespace zv::jpeg;

namespace {

constexpr uint32_t kBlockEdge = 8;
constexpr uint32_t kFastDriverMaxSide = 99;

// The iMCU-row and MCU decoder slots of the scan. A region state made from a
// sequential map decodes through the region iMCU-row decoders, which resume
// each row from the map (none below 1/8).
void install_decoders(KIVOJ_DecoderInfo* state, bool for_midpoint) {
  KIVOJ_CoefController* coef = state->coef;
  const bool map = state->region_level == kRegionClone;
  const uint32_t s = state->scale_code;
  state->dc_only_decoder = s >= kScaleFirstDc ? choose_dc_only_decoder(state) : nullptr;
  // A resumed state keeps the decoders it runs with at these scales.
  constexpr uint32_t kLastBlockScale = 3;
  if (for_midpoint && (s > kLastBlockScale || (state->one_pass == 0 && !map && s == kScaleFull))) {
    return;
  }
  if (state->one_pass != 0) {
    coef->partial_decompress = KIVOJ_PartialDecompressOnepass;
    coef->decompress = one_pass_row_decoder(map);
    state->edge_mcu_decoder = KIVOJ_DecodeMcu;
    // Four-component frames store one step more of each block.
    if (state->component_count < 4) {
      state->inner_mcu_decoder = s <= kScaleHalf      ? KIVOJ_DecodeMcu_2to1
                                 : s == kScaleQuarter ? KIVOJ_DecodeMcu_4to1
                                                      : KIVOJ_DecodeMcu_8to1;
    } else {
      state->inner_mcu_decoder = s <= kScaleHalf      ? KIVOJ_DecodeMcu
                                 : s == kScaleQuarter ? KIVOJ_DecodeMcu_2to1
                                                      : KIVOJ_DecodeMcu_4to1;
    }
    return;
  }
  coef->partial_decompress = KIVOJ_PartialDecodeSingleiMcuResizeNto1;
  if (map) {
    coef->decompress = region_row_decoder(state);
    return;
  }
  switch (s) {
    case kScaleHalf:
      coef->decompress = KIVOJ_DecodeSingleiMcuResize2to1;
      break;
    case kScaleQuarter:
      coef->decompress = KIVOJ_DecodeSingleiMcuResize4to1;
      break;
    default:
      coef->decompress = KIVOJ_DecodeSingleiMcuResize8to1;
      break;
  }
}

// Whether the output slot the row pipeline calls is filled: the 1:1 writer
// when the upsampler set-up installed one, else the colour driver.
bool output_slot_filled(const KIVOJ_DecoderInfo* state) {
  const KIVOJ_ColorStage* stage = state->color_stage;
  if (stage == nullptr) return false;
  return state->fast_rows_per_call != 0 ? stage->fast_writer != nullptr
                                        : stage->color_convert != nullptr;
}


// The one capability check of the set-up: the stage this configuration
// would reach that is not built, by name, or null when every stage is there.
// Runs once the upsampler set-up has chosen between the 1:1 writer and the
// colour driver.
const char* missing_stage(const KIVOJ_DecoderInfo* state, ColorDriver driver) {
  // Region states of the DC-only scales have no region rows.
  if (state->region_level == kRegionClone && state->scale_code > kScaleEighth) {
    return "DC-only region decoders";
  }
  // The YCbCr drivers and 1:1 writers write no RGB565 under the second code.
  if (state->color_space == kColorSpaceYcbcr && state->output_format == ZV_COLOR_RGB565_ALT) {
    return "YCbCr writer of format 9";
  }
  if (state->fast_rows_per_call != 0) {
    return state->color_stage->fast_writer == nullptr ? "1:1 writer" : nullptr;
  }
  if (color_driver_function(driver) == nullptr) return "colour driver";
  return nullptr;
}

}  // namespace

namespace zv::jpeg {

ColorDriver choose_color_driver(const KIVOJ_DecoderInfo* state) {
  const uint64_t w = state->output_width;
  const uint64_t h = state->output_height;
  const uint64_t sw = state->scaled_width;
  const uint64_t sh = state->scaled_height;
  const uint32_t mode = state->decode_mode;
  const bool enlarging = w > sw || h > sh;
  const bool region = state->dec_info != nullptr && state->dec_info->region.flag != 0;
  switch (state->color_space) {
    case kColorSpaceGray:
      if (enlarging) return ColorDriver::kGrayUpscale;
      return region ? ColorDriver::kGrayPartial : ColorDriver::kGray;
    case kColorSpaceRgb:
      return enlarging ? ColorDriver::kRgbUpscale : region ? ColorDriver::kRgbPartial : ColorDriver::kRgb;
    case kColorSpaceYcbcr: {
      if (enlarging) return mode < kModeFast ? ColorDriver::kYccUpscale : ColorDriver::kYccFastUpscale;
      const bool fast = (w <= kFastDriverMaxSide && h <= kFastDriverMaxSide) || mode >= kModeFast ||
                        (mode == kModeBalanced && 12 * w >= 7 * sw && 12 * h >= 7 * sh);
      if (region) return fast ? ColorDriver::kYccFastPartial : ColorDriver::kYccAccuratePartial;
      return fast ? ColorDriver::kYccFast : ColorDriver::kYccAccurate;
    }
    // The reduction drivers cannot enlarge (their horizontal pass takes one
    // point per source column): four-component frames enlarge through the
    // RGB enlargement with their conversion in front.
    case kColorSpaceCmyk:
      if (enlarging) return ColorDriver::kCmykUpscale;
      return region ? ColorDriver::kCmykPartial : ColorDriver::kCmyk;
    case kColorSpaceYcck:
      if (enlarging) return ColorDriver::kYcckUpscale;
      return region ? ColorDriver::kYcckPartial : ColorDriver::kYcck;
    default:
      return ColorDriver::kNone;
  }
}

KIVOJ_ImcuRowFn one_pass_row_decoder(bool region_map) {
  return region_map ? KIVOJ_RegionDecompressOnepass : KIVOJ_DecompressOnepass;
}

bool output_stage_ready(const KIVOJ_DecoderInfo* state) {
  return state != nullptr && output_slot_filled(state);
}

KIVOJ_ColorDriverFn color_driver_function(ColorDriver driver) {
  switch (driver) {
    case ColorDriver::kGray: return KIVOJ_DoGrayConvert;
    case ColorDriver::kGrayPartial: return KIVOJ_DoGrayConvert_Partial;
    case ColorDriver::kGrayUpscale: return KIVOJ_DoGrayUpscaleConvert;
    case ColorDriver::kRgb: return KIVOJ_DoRgbConvert;
    case ColorDriver::kRgbPartial: return KIVOJ_DoRgbConvert_Partial;
    case ColorDriver::kRgbUpscale: return KIVOJ_DoRgbUpscaleConvert;
    case ColorDriver::kCmyk: return KIVOJ_DoCMYKToRgb;
    case ColorDriver::kCmykPartial: return KIVOJ_DoCMYKToRgb_Partial;
    case ColorDriver::kCmykUpscale: return cmyk_upscale_convert;
    case ColorDriver::kYcck: return KIVOJ_DoYCCKToRgb;
    case ColorDriver::kYcckPartial: return KIVOJ_DoYCCKToRgb_Partial;
    case ColorDriver::kYcckUpscale: return ycck_upscale_convert;
    case ColorDriver::kYccFast: return KIVOJ_DoFastYcbcrToRgb;
    case ColorDriver::kYccFastPartial: return KIVOJ_DoFastYcbcrToRgb_Partial;
    case ColorDriver::kYccAccurate: return KIVOJ_DoYcbcrToRgb;
    case ColorDriver::kYccAccuratePartial: return KIVOJ_DoYcbcrToRgb_Partial;
    case ColorDriver::kYccUpscale: return KIVOJ_DoYcbcrToUpscaleRgb;
    case ColorDriver::kYccFastUpscale: return KIVOJ_DoFastYcbcrToUpscaleRgb;
    default:
      return nullptr;
  }
}

}  // namespace zv::jpeg

extern "C" int KIVOJ_StartDecompression(KIVOJ_DecoderInfo* state) {
  if (state == nullptr) return kEngineError;
  auto fail = [state](int line) {
    KIVOJ_DeleteDecoderInfo(state);
    mark_failed(state);
    return fail_at("KIVOJ_StartDecompression", line);
  };
  if (state_failed(state)) return fail_at("KIVOJ_StartDecompression", __LINE__);
  if (state->comp_info == nullptr || state->component_count < 1 ||
      state->component_count > kMaxComponents || state->max_h_samp_factor < 1 ||
      state->max_v_samp_factor < 1) {
    return fail(__LINE__);
  }

  // The entropy decoders read from the read pointer on.
  zv::frame::fold_read_index(state->stream_window, state->window_buffer);

  if (state->color_stage == nullptr) {
    state->color_stage = static_cast<KIVOJ_ColorStage*>(KIVO_FakeMalloc(state, sizeof(KIVOJ_ColorStage)));
    if (state->color_stage == nullptr) return fail(__LINE__);
  }
  state->color_stage->color_convert = nullptr;
  // The writers' kernels are chosen here once: a decode never changes them
  // halfway, whatever the force-scalar switch does meanwhile.
  state->color_stage->ycc_rgb = &select_ycc_rgb();
  state->color_stage->fast_kernels = &select_fast_writer();

  DecInfo* info = state->dec_info;
  if (info != nullptr && info->region.flag == 0) {
    // The canvas is what the caller's buffer holds.
    if (info->region.width == 0) {
      info->region.width = static_cast<int32_t>(state->decode_mode != kModeAccurate ? state->image_width
                                                                        : state->canvas_width);
    }
    if (info->region.height == 0) {
      info->region.height = static_cast<int32_t>(state->decode_mode != kModeAccurate ? state->image_height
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
  // A configuration that would reach a stage not built is refused here,
  // rather than run to a blank or partial image.
  if (const char* missing = missing_stage(state, driver)) {
    KIVOJ_DeleteDecoderInfo(state);
    mark_failed(state);
    return refuse_missing("KIVOJ_StartDecompression", __LINE__, missing);
  }
  if (KIVOJ_InitDecBeforeScan(state) != kEngineOk) return fail(__LINE__);
  return kEngineOk;
}

namespace {

int init_before_scan(KIVOJ_DecoderInfo* state, bool for_midpoint) {
  constexpr const char* kFunction = "KIVOJ_InitDecBeforeScan";
  if (state == nullptr) return kEngineError;
  if (state_failed(state)) return fail_at(kFunction, __LINE__);
  // A resumed state without its tables is refused unlogged, as its set-up is.
  if (for_midpoint) {
    if (KIVOJ_SetupScanForMidPoint(state) != kEngineOk) {
      mark_failed(state);
      return kEngineError;
    }
  } else if (KIVOJ_SetupScan(state) != kEngineOk) {
    mark_failed(state);
    return fail_at(kFunction, __LINE__);
  }

  if (prepare_scan_tables(state) != kEngineOk) {
    mark_failed(state);
    return kEngineError;
  }
  install_decoders(state, for_midpoint);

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

}  // namespace

int KIVOJ_InitDecBeforeScan(KIVOJ_DecoderInfo* state) { return init_before_scan(state, false); }

int KIVOJ_InitDecBeforeScanForMidPoint(KIVOJ_DecoderInfo* state) {
  return init_before_scan(state, true);
}
