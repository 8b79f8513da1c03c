#include "jpeg/decoder/modes/second_decoder.h"

#include "frame/dec_info.h"
#include "frame/io_source.h"
#include "frame/os_wrappers.h"
#include "jpeg/decoder/engine/engine_log.h"
#include "jpeg/decoder/modes/dec_info_clone.h"

namespace zv::jpeg {
namespace {

// Components of the frame that the scan of `state` carries, as a bit set of
// frame indexes.
uint32_t scan_components(const KIVOJ_DecoderInfo* state) {
  uint32_t set = 0;
  for (uint32_t i = 0; i < state->comps_in_scan && i < kMaxComponents; ++i) {
    const KIVOJ_ComponentInfo* comp = state->cur_comp_info[i];
    if (comp != nullptr && comp->component_index < kMaxComponents) {
      set |= 1u << comp->component_index;
    }
  }
  return set;
}

// The record of a second decoder: a clone of `dec` over a new source that
// decodes the same picture (no window of its own), started at scan `scan`.
DecInfo* second_record(DecInfo* dec, int32_t scan) {
  DecInfo* clone = KIVOJ_CreateTemporaryDecInfo(dec, 0, 0, 0, 0, 1);
  if (clone == nullptr) return nullptr;
  // Its geometry must be the first decoder's: the same window (none for the
  // whole image), sample size and decode mode.
  clone->region.flag = dec->region.flag;
  clone->region.x = dec->region.x;
  clone->region.y = dec->region.y;
  clone->region.width = dec->region.width;
  clone->region.height = dec->region.height;
  clone->sample_size = dec->sample_size;
  clone->mode = dec->mode;
  clone->band_flag = dec->band_flag;
  clone->non_interleaved = 1;
  clone->companion_scan = scan;
  return clone;
}

// Makes one second decoder for scan `scan` into `out`; false (nothing left
// behind) on any failure.
bool open_one(DecInfo* dec, int32_t scan, const KIVOJ_OutputRequest& request,
              KIVOJ_Companion* out) {
  DecInfo* clone = second_record(dec, scan);
  if (clone == nullptr) return false;
  IoSource* source = clone->source;
  auto* window = static_cast<KIVOJ_StreamWindow*>(ZORVIKIVO_OsMalloc(sizeof(KIVOJ_StreamWindow)));
  uint8_t* buffer = KIVOJ_AllocateStreamBuffer(source);
  KIVOJ_DecoderInfo* second = nullptr;
  if (window != nullptr && buffer != nullptr &&
      ZORVIKIVO_Seek_IO(source, clone->stream_offset, kIoSeekSet) >= 0) {
    zv::frame::setup_stream_window(window, source, buffer);
    // The engine writes the request (sizes, turned sides): each decoder
    // gets the caller's own.
    KIVOJ_OutputRequest own = request;
    second = KIVOJ_Initialize(clone, window, &own);
  }
  if (second != nullptr && second->output_width != 0 && second->output_height != 0) {
    out->state = second;
    out->dec_info = clone;
    out->window = window;
    out->buffer = buffer;
    return true;
  }
  if (second != nullptr) {
    KIVOJ_DeleteDecoderInfo(second);
    ZORVIKIVO_OsFree(second);
  }
  KIVOJ_ReleaseStreamBuffer(source, buffer);
  ZORVIKIVO_OsFree(window);
  ZORVIKIVO_DestroyDecInfo(clone);
  return false;
}

}  // namespace

bool open_second_decoders(DecInfo* dec, KIVOJ_DecoderInfo* state,
                          const KIVOJ_OutputRequest& request) {
  const uint32_t all = (1u << state->component_count) - 1u;
  uint32_t covered = scan_components(state);
  KIVOJ_DecoderInfo* last = state;
  int32_t scans = 1;
  bool ok = true;
  // Every further scan brings at least one component: at most one decoder
  // per component.
  while (covered != all) {
    if (scans >= state->component_count || !open_one(dec, scans, request, &last->companion)) {
      ok = false;
      break;
    }
    KIVOJ_DecoderInfo* next = last->companion.state;
    const uint32_t brings = scan_components(next);
    if ((brings & ~covered) == 0 || (brings & covered) != 0 ||
        next->image_width != state->image_width || next->image_height != state->image_height ||
        next->scale_code != state->scale_code || next->one_pass != state->one_pass) {
      ok = false;
      break;
    }
    covered |= brings;
    last = next;
    ++scans;
  }
  if (!ok) {
    log_site("KIVOJ_DecodeImage", __LINE__);
    // The first link's state releases the links after it with itself.
    KIVOJ_Companion* head = &state->companion;
    if (head->state != nullptr) KIVOJ_DeleteDecoderInfo(head->state);
    ZORVIKIVO_OsFree(head->state);
    KIVOJ_ReleaseStreamBuffer(dec->source, head->buffer);
    ZORVIKIVO_OsFree(head->window);
    if (head->dec_info != nullptr) ZORVIKIVO_DestroyDecInfo(head->dec_info);
    *head = KIVOJ_Companion{};
  }
  return ok;
}

}  // namespace zv::jpeg
