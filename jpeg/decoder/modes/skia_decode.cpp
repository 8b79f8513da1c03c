// Two-call decoding for a platform image decoder: the header is parsed by
// ZORVIKIVO_SkiaInitializeJPEG and the decoder state, its stream window and
// its buffer wait in the record's step slot (released with the record) until
// ZORVIKIVO_SkiaDecodeJPEG completes the state and runs the row loop. The
// kept-decoder slot stays free for a region map.
#include <cstdint>

#include "frame/dec_info.h"
#include "frame/errors.h"
#include "frame/io_source.h"
#include "frame/os_wrappers.h"
#include "jpeg/decoder/engine/decoder_state.h"
#include "jpeg/decoder/engine/engine_log.h"
#include "jpeg/decoder/engine/engine_results.h"
#include "jpeg/decoder/modes/decode_driver.h"
#include "jpeg/decoder/modes/decoder_create.h"
#include "jpeg/decoder/modes/progressive_walk.h"
#include "jpeg/decoder/modes/row_loop.h"
#include "jpeg/decoder/modes/second_decoder.h"
#include "zorvi/kivoj_engine.h"
#include "zorvi/kivoj_rows.h"
#include "zorvi/zorvikivo_skia.h"

using namespace zv::jpeg;

namespace {

constexpr int kSiteNoStreamBuffer = 667;
constexpr int kSiteNoHeader = 677;
constexpr int32_t kDecodeCancelled = 6;
constexpr uint32_t kDecodeModeMinSide = 1024;
constexpr uint32_t kMaxSide = 0xFFFF;

// What waits in the record between the two calls. The state's stream window
// points at `window`, whose buffer is `window_block` (null for memory input,
// which is read in place).
struct HandOver {
  KIVOJ_DecoderInfo* state;
  OwnedWindow window;
};

void free_hand_over(HandOver* h) {
  if (h == nullptr) return;
  if (h->state != nullptr) {
    KIVOJ_DeleteDecoderInfo(h->state);
    ZORVIKIVO_OsFree(h->state);
  }
  close_window(&h->window);
  ZORVIKIVO_OsFree(h);
}

void release_block(void* block) { free_hand_over(static_cast<HandOver*>(block)); }

// The hand-over waiting in the record's step slot, or null.
HandOver* hand_over_of(const DecInfo* dec) {
  if (dec->step.release != release_block || dec->step.decoder != dec->step.block) return nullptr;
  return static_cast<HandOver*>(dec->step.block);
}

void clear_step(DecInfo* dec) {
  dec->step.decoder = nullptr;
  dec->step.block = nullptr;
  dec->step.release = nullptr;
}

uint32_t ceil_div(uint32_t a, uint32_t b) { return a / b + (a % b != 0 ? 1u : 0u); }

// The decode proper; the hand-over is released by the caller.
int32_t decode_held(DecInfo* dec, HandOver* h, void* out, uint32_t sample) {
  KIVOJ_DecoderInfo* state = h->state;
  KIVOJ_OutputRequest request{};
  request.output_buffer = static_cast<uint8_t*>(out);
  request.requested_width = ceil_div(static_cast<uint32_t>(dec->image_width), sample);
  request.requested_height = ceil_div(static_cast<uint32_t>(dec->image_height), sample);
  if (state->image_width < kDecodeModeMinSide || state->image_height < kDecodeModeMinSide) {
    dec->mode = 0;
    state->decode_mode = 0;
  }
  if (dec->region.flag == 0) {
    // Planes are laid out for this canvas only while the rectangle is empty.
    dec->region.width = 0;
    dec->region.height = 0;
  }
  const KIVOJ_OutputRequest asked = request;
  if (KIVOJ_PostInitialize(dec, &request, state) == nullptr) return kDecodeFailed;
  state->region_map.interval = entropy_record_interval(state->restart_interval, state->mcus_per_row);
  if (!alloc_kernel_row_table(state)) {
    zv_set_error(kZvErrorOutOfMemory);
    log_site("ZORVIKIVO_SkiaDecodeJPEG", __LINE__);
    return kDecodeFailed;
  }
  if (state->output_width == 0 || state->output_height == 0) return kDecodeFailed;
  // Files whose components come in separate scans need their second
  // decoders, or the chroma of the output would be missing.
  if (dec->non_interleaved != 0 && !open_second_decoders(dec, state, asked)) return kDecodeFailed;

  const bool progressive =
      state->marker_flags != nullptr && state->marker_flags->frame_type == kFrameProgressive;
  int r = kEngineError;
  if (progressive) {
    r = decode_progressive(dec, state);
  } else if (state->marker_flags != nullptr &&
             state->marker_flags->frame_type == kFrameSequential) {
    state->scan_index = 0;
    const RowControllerFn controller =
        state->scale_code == kScaleFull ? KIVOJ_ProcessData : KIVOJ_ProcessData_resize;
    r = run_row_loop(dec, state, controller, state->image_height, true);
  }
  return r == kEngineError ? kDecodeFailed : kDecodeOk;
}

}  // namespace

int32_t ZORVIKIVO_SkiaInitializeJPEG(DecInfo* dec, uint32_t sample) {
  if (dec == nullptr || dec->source == nullptr || sample < 1) return kDecodeFailed;
  // A state waiting from an earlier initialisation is replaced.
  if (HandOver* old = hand_over_of(dec)) {
    clear_step(dec);
    free_hand_over(old);
  }
  auto* h = static_cast<HandOver*>(ZORVIKIVO_OsMalloc(sizeof(HandOver)));
  if (h == nullptr) return kDecodeFailed;
  h->state = nullptr;
  h->window = OwnedWindow{};
  zv_set_error(kZvErrorNone);
  // Every initialisation reads the header from the start of the JPEG.
  if (ZORVIKIVO_Seek_IO(dec->source, dec->stream_offset, kIoSeekSet) < 0) {
    zv_set_error(kZvErrorDecodeFailed);
    log_site("ZORVIKIVO_SkiaInitializeJPEG", kSiteNoHeader);
    ZORVIKIVO_OsFree(h);
    return kDecodeFailed;
  }
  switch (open_window(dec->source, &h->window)) {
    case OpenResult::kNoWindow:
      ZORVIKIVO_OsFree(h);
      return kDecodeFailed;
    case OpenResult::kNoBuffer:
      zv_set_error(kZvErrorOutOfMemory);
      log_site("ZORVIKIVO_SkiaInitializeJPEG", kSiteNoStreamBuffer);
      ZORVIKIVO_OsFree(h);
      return kDecodeFailed;
    case OpenResult::kOk:
      break;
  }
  if (dec->companion_scan == 0) dec->non_interleaved = 0;
  h->state = KIVOJ_PreInitialize(dec, h->window.window);
  if (h->state == nullptr) {
    zv_set_error(kZvErrorDecodeFailed);
    log_site("ZORVIKIVO_SkiaInitializeJPEG", kSiteNoHeader);
    free_hand_over(h);
    return kDecodeFailed;
  }
  const uint32_t width = h->state->image_width;
  const uint32_t height = h->state->image_height;
  dec->image_width = static_cast<int32_t>(width);
  dec->image_height = static_cast<int32_t>(height);
  // One rounding for the size reported and the size written.
  const uint32_t sw = width == 0 ? 1u : ceil_div(width, sample);
  const uint32_t sh = height == 0 ? 1u : ceil_div(height, sample);
  h->state->scaled_width = static_cast<uint16_t>(sw > kMaxSide ? kMaxSide : sw);
  h->state->scaled_height = static_cast<uint16_t>(sh > kMaxSide ? kMaxSide : sh);
  dec->output_width = static_cast<int32_t>(sw);
  dec->output_height = static_cast<int32_t>(sh);

  dec->step.decoder = h;
  dec->step.block = h;
  dec->step.release = release_block;  // the record's destruction frees it
  return kDecodeOk;
}

int32_t ZORVIKIVO_SkiaDecodeJPEG(DecInfo* dec, void* out, uint32_t sample) {
  if (dec == nullptr || out == nullptr || sample < 1) return kDecodeFailed;
  HandOver* h = hand_over_of(dec);
  if (h == nullptr || h->state == nullptr) return kDecodeFailed;
  // The state leaves the record now, whatever the decode gives.
  clear_step(dec);
  int32_t result = decode_held(dec, h, out, sample);
  if (result != kDecodeOk && dec->status.load(std::memory_order_relaxed) != 0) {
    result = kDecodeCancelled;
  }
  free_hand_over(h);
  return result;
}
