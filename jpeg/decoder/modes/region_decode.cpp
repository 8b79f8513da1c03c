// Region decoding: ZORVIKIVO_DecodeRegion, the two-step
// ZORVIKIVO_CreateRegionDecoderInstance / ZORVIKIVO_DecodeRegionBase, and
// KIVOJ_GetJpegRegionInfo, which makes the decoder state of one region
// decode from a record's kept region map.
#include "jpeg/decoder/modes/region_decode.h"

#include <cstring>

#include "frame/dec_info.h"
#include "frame/errors.h"
#include "frame/os_wrappers.h"
#include "jpeg/decoder/engine/engine_log.h"
#include "jpeg/decoder/engine/int_math.h"
#include "jpeg/decoder/modes/dec_info_clone.h"
#include "platform/android_log.h"
#include "zorvi/kivoj_engine.h"
#include "zorvi/zorvikivo_decode.h"
#include "zorvi/zorvikivo_region.h"

using namespace zv::jpeg;

namespace {

constexpr int32_t kLargestMapSample = 8;

// A sample size the decoders serve: 1, 2, 4, ... 64.
bool power_of_two_sample(int32_t s) {
  constexpr int32_t kLargestSample = 64;
  return s >= 1 && s <= kLargestSample && (s & (s - 1)) == 0;
}

// The rectangle lies inside the image at 1 / sample, rounded as the scaled
// size is (the record must be probed).
bool rectangle_inside(const DecInfo* dec, int32_t x, int32_t y, int32_t width, int32_t height,
                      int32_t sample) {
  if (x < 0 || y < 0 || width < 1 || height < 1 || dec->image_width < 1 || dec->image_height < 1) {
    return false;
  }
  const int64_t sw = (int64_t{dec->image_width} + sample / 2) / sample;
  const int64_t sh = (int64_t{dec->image_height} + sample / 2) / sample;
  return int64_t{x} + width <= sw && int64_t{y} + height <= sh;
}

// A clone of a parent whose map failed must not try a map of its own (it
// would scan the whole image and keep the map where nothing frees it): it
// decodes its rectangle as a window.
void without_failed_map(const DecInfo* parent, DecInfo* clone) {
  const bool map = parent->region_map_block != nullptr && *parent->region_map_block != 0 &&
                   parent->kept_decoder != nullptr;
  if (!map) clone->options &= ~kDecOptKeepRegionMap;
}

// The header read again describes the frame the map was made for (the
// input may have changed since): the same size, components and sampling.
bool same_frame(const KIVOJ_DecoderInfo* state, const KIVOJ_DecoderInfo* kept) {
  if (state->image_width != kept->image_width || state->image_height != kept->image_height ||
      state->component_count != kept->component_count ||
      state->max_h_samp_factor != kept->max_h_samp_factor ||
      state->max_v_samp_factor != kept->max_v_samp_factor ||
      state->marker_flags == nullptr || state->marker_flags->frame_type != kFrameProgressive ||
      state->comp_info == nullptr || kept->comp_info == nullptr) {
    return false;
  }
  for (int c = 0; c < state->component_count && c < kMaxComponents; ++c) {
    if (state->comp_info[c].h_samp_factor != kept->comp_info[c].h_samp_factor ||
        state->comp_info[c].v_samp_factor != kept->comp_info[c].v_samp_factor) {
      return false;
    }
  }
  return true;
}

}  // namespace

KIVOJ_DecoderInfo* KIVOJ_GetJpegRegionInfo(DecInfo* dec, KIVOJ_StreamWindow* window,
                                           KIVOJ_OutputRequest* request) {
  if (dec == nullptr || dec->kept_decoder == nullptr || request == nullptr) return nullptr;
  KIVOJ_DecoderInfo* kept = dec->kept_decoder;
  if (kept->region_level == kRegionPlain || kept->marker_flags == nullptr) return nullptr;
  KIVOJ_DecoderInfo* state = nullptr;
  if (kept->marker_flags->frame_type == kFrameProgressive) {
    // The header is parsed again; the state borrows the per-scan tables.
    state = KIVOJ_Initialize(dec, window, request);
    if (state == nullptr) return nullptr;
    if (!same_frame(state, kept)) {
      KIVOJ_DeleteDecoderInfo(state);
      ZORVIKIVO_OsFree(state);
      return nullptr;
    }
    std::memcpy(state->region_map.scan_records, kept->region_map.scan_records,
                sizeof(state->region_map.scan_records));
    std::memcpy(state->region_map.row_counts, kept->region_map.row_counts,
                sizeof(state->region_map.row_counts));
    std::memcpy(state->region_map.col_counts, kept->region_map.col_counts,
                sizeof(state->region_map.col_counts));
    state->region_map.interval = kept->region_map.interval;
    state->region_level = kRegionMap;
  } else {
    state = KIVOJ_RegionInitialize(dec, window, request, kept);
    if (state == nullptr) return nullptr;
    state->region_map.records = kept->region_map.records;
    state->region_map.rows = kept->region_map.rows;
    state->region_map.cols = kept->region_map.cols;
    state->region_map.interval = kept->region_map.interval;
  }
  state->keep_decoder = kept->keep_decoder;
  return state;
}

int32_t ZORVIKIVO_DecodeRegion(DecInfo* dec, void* out, uint32_t scaled_width,
                               uint32_t scaled_height, int32_t x, int32_t y, int32_t width,
                               int32_t height, int32_t sample) {
  zv_set_error(kZvErrorNone);
  if (dec == nullptr || out == nullptr) {
    zv_set_error(kZvErrorNullArgument);
    return 0;
  }
  // The map's tables index rows and columns of the image: a rectangle
  // outside it, or a sample size no decoder serves, is refused.
  if (!power_of_two_sample(sample) || !rectangle_inside(dec, x, y, width, height, sample)) {
    zv_set_error(kZvErrorNullArgument);
    return 0;
  }
  const bool map = dec->region_map_block != nullptr && *dec->region_map_block != 0 &&
                   dec->kept_decoder != nullptr && (dec->options & kDecOptKeepRegionMap) != 0;
  if (map && sample > kLargestMapSample) {
    zv_set_error(kZvErrorNullArgument);
    return 0;
  }
  DecInfo* clone = ZORVIKIVO_CreateRegionDecoderInstance(dec, x, y, width, height, sample);
  if (clone == nullptr) return 0;
  if (dec->status.load(std::memory_order_relaxed) == kDecStatusCancelled) {
    clone->status.store(kDecStatusCancelled, std::memory_order_relaxed);
  }
  const int32_t r = ZORVIKIVO_DecodeJPEG(clone, out, scaled_width, scaled_height);
  // The map is the parent's: the clone only borrowed it.
  clone->kept_decoder = nullptr;
  clone->release_kept = nullptr;
  ZORVIKIVO_DestroyDecInfo(clone);
  return r;
}

DecInfo* ZORVIKIVO_CreateRegionDecoderInstance(DecInfo* dec, int32_t x, int32_t y, int32_t width,
                                               int32_t height, int32_t sample) {
  if (dec == nullptr) return nullptr;
  DecInfo* clone = KIVOJ_CreateTemporaryDecInfo(dec, x, y, width, height, sample);
  if (clone != nullptr) without_failed_map(dec, clone);
  return clone;
}

int32_t ZORVIKIVO_DecodeRegionBase(DecInfo* region_dec, void* out, uint32_t scaled_width,
                                   uint32_t scaled_height) {
  if (region_dec == nullptr || out == nullptr) return 0;
  // The instance's rectangle is the caller's: the same refusals as above.
  const DecInfo* parent = region_dec->family.parent != nullptr ? region_dec->family.parent : region_dec;
  if (!power_of_two_sample(region_dec->sample_size) ||
      !rectangle_inside(parent, region_dec->region.x, region_dec->region.y,
                        region_dec->region.width, region_dec->region.height,
                        region_dec->sample_size)) {
    zv_set_error(kZvErrorNullArgument);
    return 0;
  }
  const bool map = region_dec->kept_decoder != nullptr &&
                   (region_dec->options & kDecOptKeepRegionMap) != 0;
  if (map && region_dec->sample_size > kLargestMapSample) {
    zv_set_error(kZvErrorNullArgument);
    return 0;
  }
  // The instance keeps borrowing the parent's map, so that every decode of
  // it starts from the map (its destruction never frees the map).
  return ZORVIKIVO_DecodeJPEG(region_dec, out, scaled_width, scaled_height);
}
