// Crop re-encode: the window in whole MCUs and the upsampler set-up's crop
// step (see crop_reencode.h).
#include "jpeg/decoder/blocks/crop_reencode.h"

#include <algorithm>

#include "jpeg/decoder/blocks/fast_writers.h"
#include "jpeg/decoder/blocks/upsample.h"
#include "jpeg/decoder/engine/engine_log.h"
#include "jpeg/decoder/engine/engine_results.h"
#include "platform/android_log.h"

namespace zv::jpeg {
namespace {

constexpr char kSetupFunction[] = "KIVOJ_InitUpsampler";

// Whole MCUs of an axis: [first, first + count) for a window at `at` of
// `extent` samples over `image` samples in MCUs of `mcu` samples.
bool axis_of(int32_t at, int32_t extent, uint32_t image, uint32_t mcu, uint32_t* first,
             uint32_t* count) {
  if (mcu == 0 || at < 0 || extent <= 0) return false;
  const uint32_t total = (image + mcu - 1) / mcu;
  const uint32_t f = static_cast<uint32_t>(at) / mcu;
  if (f >= total) return false;
  uint32_t n = static_cast<uint32_t>(extent) / mcu;
  if (n > total - f) n = total - f;
  *first = f;
  *count = n;
  return n != 0;
}

int not_supported(int line) {
  ZV_LOGI(kTag, "[%s:%d] not supported jpeg type", kSetupFunction, line);
  return kEngineError;
}

}  // namespace

bool crop_window_of(const DecRegion& region, uint32_t width, uint32_t height, uint32_t mcu_width,
                    uint32_t mcu_height, CropWindow* window) {
  CropWindow w{};
  if (!axis_of(region.x, region.width, width, mcu_width, &w.first_col, &w.cols) ||
      !axis_of(region.y, region.height, height, mcu_height, &w.first_row, &w.rows)) {
    return false;
  }
  *window = w;
  return true;
}

void crop_output_size(const DecRegion& region, uint32_t width, uint32_t height, uint32_t max_h,
                      uint32_t max_v, uint32_t* out_width, uint32_t* out_height) {
  constexpr uint32_t kBlock = 8;
  CropWindow w{};
  const bool any = crop_window_of(region, width, height, kBlock * max_h, kBlock * max_v, &w);
  // An MCU that the image's right or bottom edge cuts is coded whole; the
  // image ends where the source does.
  const uint32_t mw = kBlock * max_h, mh = kBlock * max_v;
  *out_width = any ? std::min(w.cols * mw, width - w.first_col * mw) : 0;
  *out_height = any ? std::min(w.rows * mh, height - w.first_row * mh) : 0;
}

bool crop_window(const KIVOJ_DecoderInfo* state, CropWindow* window) {
  return state->dec_info != nullptr &&
         crop_window_of(state->dec_info->region, state->image_width, state->image_height,
                        state->mcu_width, state->mcu_height, window);
}

int crop_setup(KIVOJ_DecoderInfo* state, uint32_t kind, bool first) {
  const DecInfo* info = state->dec_info;
  if (!crop_attached(info)) return kEngineOk;
  // Only the full-size window decode of a sequential frame runs the crop
  // decoder; any other decode would leave the encoder with a header and no
  // MCUs. The MCUs it codes hold every component, so the first scan must.
  constexpr int32_t kEveryComponent = -1;
  const bool sequential =
      state->marker_flags != nullptr && state->marker_flags->frame_type == kFrameSequential &&
      state->first_scan_comp_count == kEveryComponent;
  CropWindow window{};
  if (kind == kWriterNone || !sequential || state->scale_code != kScaleFull ||
      info->region.flag == 0 || state->region_level != kRegionPlain ||
      info->crop_encoder.make_header == nullptr || info->crop_encoder.encode_mcu == nullptr ||
      !crop_window(state, &window) || state->color_stage == nullptr) {
    return not_supported(__LINE__);
  }
  if (first) {
    const uint16_t* tables[4] = {};
    uint32_t selectors[4] = {};
    for (int i = 0; i < 4; ++i) {
      if (state->quant_tables[i] != nullptr) tables[i] = state->quant_tables[i]->quantval;
    }
    for (int ci = 0; ci < state->component_count && ci < 4; ++ci) {
      const uint32_t slot = state->comp_info[ci].quant_tbl_no;
      if (slot > 3 || tables[slot] == nullptr) return not_supported(__LINE__);
      selectors[ci] = slot;
    }
    // The encoder's result is not looked at.
    info->crop_encoder.make_header(info->crop_encoder.handle, tables, selectors);
  }
  state->color_stage->fast_writer = KIVOJ_YcbcrWriteOutput1to1_NULL;
  return kEngineOk;
}

}  // namespace zv::jpeg
