// Strip-by-strip decoding: the set-up, the preparation (progressive files
// scan walk after a first call that only makes the decoder), the strip call,
// the abort and the two queries. Declared in zorvi/zorvikivo_iter.h.
//
// The decoder between calls is a StripDecoder in the record's strip slot: the
// decoder state, the stream window it reads and the row controller of its
// frame. Each strip call places the output planes at the caller's buffer
// (every call for a strip buffer, else on the first call only) and pulls rows
// until the strip holds the rows asked for.
#include <cstdint>
#include <cstring>

#include "frame/dec_info.h"
#include "frame/errors.h"
#include "frame/io_source.h"
#include "frame/os_wrappers.h"
#include "jpeg/decoder/engine/decoder_state.h"
#include "jpeg/decoder/engine/engine_log.h"
#include "jpeg/decoder/engine/engine_results.h"
#include "jpeg/decoder/engine/entropy_state.h"
#include "jpeg/decoder/engine/midpoint.h"
#include "jpeg/decoder/modes/decode_driver.h"
#include "jpeg/decoder/modes/progressive_walk.h"
#include "jpeg/decoder/modes/row_controller.h"
#include "jpeg/decoder/modes/row_loop.h"
#include "jpeg/decoder/modes/second_decoder.h"
#include "platform/android_log.h"
#include "zorvi/kivoj_rows.h"
#include "zorvi/zorvikivo_iter.h"
#include "zorvi/zorvikivo_region.h"

using namespace zv::jpeg;

namespace {


constexpr int32_t kIterFailed = 0;
constexpr int32_t kIterDone = 1;
constexpr int32_t kIterNothing = 3;
constexpr int32_t kIterAgain = 4;
constexpr int32_t kIterCancelled = 6;

constexpr uint32_t kMaxStripSampling = 3;
constexpr uint64_t kMaxCanvasSide = 0xFFFF;
constexpr uint64_t kMaxPixelBytes = 4;

enum class Stage : uint8_t {
  kReady,        // sequential, or nothing left to prepare
  kMade,         // progressive: the decoder exists, its scans are not walked
  kEighthFirst,  // progressive at 1/8 decoded from its first scan alone
};

struct StripDecoder {
  KIVOJ_DecoderInfo* state;
  OwnedWindow window;  // null window: borrowed from the caller of the low-level set-up
  Stage stage;
  bool prepared;       // the preparation answered 1
  bool placed;         // the planes were placed at least once
  bool walk_due;       // progressive: the next preparation walks the scans
};

StripDecoder* strip_of(const DecInfo* dec) {
  return dec != nullptr ? static_cast<StripDecoder*>(dec->strip_decoder) : nullptr;
}

void release_state(KIVOJ_DecoderInfo* state) {
  if (state == nullptr) return;
  KIVOJ_DeleteDecoderInfo(state);
  ZORVIKIVO_OsFree(state);
}

// Frees the strip decoder with its state and window; the slot is cleared.
void release_strip(DecInfo* dec) {
  StripDecoder* s = strip_of(dec);
  if (s == nullptr) return;
  release_state(s->state);
  close_window(&s->window);
  ZORVIKIVO_OsFree(s);
  dec->strip_decoder = nullptr;
  dec->release_strip = nullptr;
}

void release_kept(DecInfo* dec) { KIVOJ_DestroyJpegInfo(dec); }

bool is_progressive(const KIVOJ_DecoderInfo* state) {
  return state->marker_flags != nullptr && state->marker_flags->frame_type == kFrameProgressive;
}

// The layouts a strip buffer can hold: one plane, or luma followed by
// 4:2:0 chroma.
bool strip_format(int32_t format) {
  switch (format) {
    case ZV_COLOR_RGB565:
    case ZV_COLOR_RGB565_ALT:
    case ZV_COLOR_ARGB8888:
    case ZV_COLOR_RGBA8888:
    case ZV_COLOR_BGRA8888:
    case ZV_COLOR_YUYV:
    case ZV_COLOR_YUV420:
    case ZV_COLOR_NV21:
    case ZV_COLOR_NV12:
      return true;
    default:
      return false;
  }
}

uint8_t* at(void* base, uint64_t offset) {
  return reinterpret_cast<uint8_t*>(reinterpret_cast<uintptr_t>(base) +
                                    static_cast<uintptr_t>(offset));
}

// Places the output planes of a w x h layout at `out`.
void place_planes(KIVOJ_DecoderInfo* state, void* out, uint32_t w, uint32_t h) {
  const uint64_t luma = uint64_t{w} * h;
  state->output_row = static_cast<uint8_t*>(out);
  switch (state->output_format) {
    case ZV_COLOR_YUV420:
      state->first_chroma = at(out, luma);
      state->second_chroma = at(out, luma + uint64_t{(w + 1) / 2} * ((h + 1) / 2));
      break;
    case ZV_COLOR_NV21:
    case ZV_COLOR_NV12:
      state->first_chroma = at(out, luma);
      state->second_chroma = at(out, luma + 1);
      break;
    default:
      break;
  }
}

RowControllerFn controller_of(const StripDecoder* s) {
  const KIVOJ_DecoderInfo* state = s->state;
  if (!is_progressive(state) || s->stage == Stage::kEighthFirst) {
    return state->scale_code == kScaleFull ? KIVOJ_ProcessData : KIVOJ_ProcessData_resize;
  }
  return state->scale_code == kScaleFull ? KIVOJ_ProgProcessData : KIVOJ_ProgProcessData_resize;
}

// The 1/8 decode of a progressive file whose first scan carries the final DC
// coefficients of every component needs no scan walk.
bool eighth_from_first_scan(const KIVOJ_DecoderInfo* state) {
  constexpr int kEveryComponent = -1;
  return state->scale_code == kScaleEighth && state->one_pass == 0 &&
         state->first_scan_comp_count == kEveryComponent && state->spectral_start == 0 &&
         state->spectral_end == 0 && state->approx_high == 0 && state->approx_low == 0;
}

// Makes the decoder state for the request and, for a file whose first scan
// does not carry every component, its second decoders. The strip decoder is
// stored in the record only for a non-empty output. 200 or 201.
int make_strip_decoder(DecInfo* dec, KIVOJ_StreamWindow* window, KIVOJ_OutputRequest* request,
                       const OwnedWindow& owned) {
  if (dec->companion_scan == 0) dec->non_interleaved = 0;
  const KIVOJ_OutputRequest asked = *request;
  KIVOJ_DecoderInfo* state = KIVOJ_Initialize(dec, window, request);
  if (state == nullptr) return kEngineError;
  if (dec->non_interleaved != 0 && !open_second_decoders(dec, state, asked)) {
    release_state(state);
    return kEngineError;
  }
  if (state->scaled_width == 0 || state->scaled_height == 0 || state->output_width == 0 ||
      state->output_height == 0) {
    // Nothing to decode: set up, without a decoder.
    release_state(state);
    OwnedWindow w = owned;
    close_window(&w);
    return kEngineOk;
  }
  auto* s = static_cast<StripDecoder*>(ZORVIKIVO_OsMalloc(sizeof(StripDecoder)));
  if (s == nullptr) {
    zv_set_error(kZvErrorOutOfMemory);
    release_state(state);
    return kEngineError;
  }
  std::memset(static_cast<void*>(s), 0, sizeof(*s));
  s->state = state;
  s->window = owned;
  s->stage = is_progressive(state) ? Stage::kMade : Stage::kReady;
  dec->strip_decoder = s;
  dec->release_strip = release_strip;
  return kEngineOk;
}

// The whole-image set-up of InitJPEGIter over an owned window.
int32_t init_strips(DecInfo* dec, void* out, uint32_t width, uint32_t height) {
  if (width == 0 || height == 0) {
    ZV_LOGI(zv::jpeg::kTag, "ZORVIKIVO_DecodeJPEG : Invalid Size");
    return kIterFailed;
  }
  if (width > kMaxCanvasSide || height > kMaxCanvasSide ||
      uint64_t{width} * height * kMaxPixelBytes > static_cast<uint64_t>(INT32_MAX) ||
      !strip_format(dec->output_format)) {
    ZV_LOGI(zv::jpeg::kTag, "ZORVIKIVO_DecodeJPEG : Invalid Size");
    zv_set_error(kZvErrorDecodeFailed);
    return kIterFailed;
  }
  // A decoder left by an earlier set-up of this record goes first.
  release_strip(dec);
  OwnedWindow w;
  switch (open_window(dec->source, &w)) {
    case OpenResult::kNoWindow:
      return kIterFailed;
    case OpenResult::kNoBuffer:
      zv_set_error(kZvErrorOutOfMemory);
      ZV_LOGI(zv::jpeg::kTag, "ZORVIKIVO_DecodeJPEG : malloc Fail");
      return kIterFailed;
    case OpenResult::kOk:
      break;
  }
  const uint32_t options = dec->options;
  int r = kEngineError;
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (ZORVIKIVO_Seek_IO(dec->source, dec->stream_offset, kIoSeekSet) < 0) {
      close_window(&w);
      ZV_LOGI(zv::jpeg::kTag, "ZORVIKIVO_DecodeJPEG : seek Fail");
      return kIterFailed;
    }
    w.window->consumed = 0;
    w.window->read_index = 0;
    w.window->available = 0;
    if (attempt == 0) dec->options |= kDecOptIterativeSetup;
    dec->mode = 0;
    dec->region.width = 0;
    dec->region.height = 0;
    KIVOJ_OutputRequest request{};
    request.output_buffer = static_cast<uint8_t*>(out);
    request.requested_width = width;
    request.requested_height = height;
    r = make_strip_decoder(dec, w.window, &request, w);
    dec->options = options;
    if (r != kEngineOk) break;
    // The set-up bit asks for the skip tables a region map needs at full
    // scale; at the reduced scales (which build them anyway) it would also
    // turn off the one-pass reduction, and the strips would differ from the
    // whole decode. Those are set up again without it.
    StripDecoder* s = strip_of(dec);
    if (attempt != 0 || s == nullptr || s->state->scale_code == kScaleFull) return kIterDone;
    release_state(s->state);
    ZORVIKIVO_OsFree(s);
    dec->strip_decoder = nullptr;
    dec->release_strip = nullptr;
  }
  ZV_LOGI(zv::jpeg::kTag, "KIVOJ_DecodeFrame : KIVOJ_DecodeImage fail");
  close_window(&w);
  ZV_LOGI(zv::jpeg::kTag, "ZORVIKIVO_DecodeJPEG : decode Fail");
  if (zv_get_error() == kZvErrorNone) zv_set_error(kZvErrorDecodeFailed);
  return kIterFailed;
}

// Ends a decode that kept no region map: the strip decoder goes, the kept
// slot is cleared when it held this state.
int32_t end_strips(DecInfo* dec, int32_t result) {
  StripDecoder* s = strip_of(dec);
  if (s != nullptr && dec->kept_decoder == s->state) {
    dec->kept_decoder = nullptr;
    dec->release_kept = nullptr;
  }
  release_strip(dec);
  return result;
}

// Finishes the entropy pass of a decode that records a region map and
// hands its state to the record's kept slot. False when the map cannot be
// finished (the decoder is then released by the caller).
bool keep_region_map(DecInfo* dec, StripDecoder* s) {
  KIVOJ_DecoderInfo* state = s->state;
  while (state->output_imcu_row < state->total_imcu_rows) {
    uint32_t rows = 0;
    const int r = KIVOJ_ProcessDataScan(state, &rows, nullptr, 0);
    if (r == kRowStop) break;
    if (r == kEngineError) return false;
  }
  if (dec->kept_decoder != nullptr && dec->kept_decoder != state) return false;
  if (dec->region_map_block == nullptr) {
    dec->region_map_block = static_cast<int32_t*>(ZORVIKIVO_OsMalloc(sizeof(int32_t)));
    if (dec->region_map_block == nullptr) {
      zv_set_error(kZvErrorOutOfMemory);
      return false;
    }
  }
  *dec->region_map_block = 1;
  state->keep_decoder = 1;
  dec->kept_decoder = state;
  dec->release_kept = release_kept;
  // The kept state no longer reads this window: the region decoders bring
  // their own.
  state->stream_window = nullptr;
  s->state = nullptr;
  release_strip(dec);
  return true;
}

}  // namespace

extern "C" {

ZV_API int32_t ZORVIKIVO_InitJPEGIter(DecInfo* dec, void* out, uint32_t width, uint32_t height) {
  zv_set_error(kZvErrorNone);
  if (dec == nullptr || dec->source == nullptr) return kIterFailed;
  return init_strips(dec, out, width, height);
}

ZV_API int KIVOJ_DecodeImageIterInit(DecInfo* dec, KIVOJ_StreamWindow* window,
                                     KIVOJ_OutputRequest* request) {
  if (dec == nullptr || window == nullptr || request == nullptr) return kEngineError;
  if (!strip_format(dec->output_format)) return kEngineError;
  release_strip(dec);
  // The caller keeps its window; the decoder borrows it.
  return make_strip_decoder(dec, window, request, OwnedWindow{});
}

ZV_API int32_t KIVOJ_JPEGDecIterInit(DecInfo* dec, KIVOJ_StreamWindow* window, void* out,
                                     uint32_t width, uint32_t height) {
  KIVOJ_OutputRequest request{};
  request.output_buffer = static_cast<uint8_t*>(out);
  request.requested_width = width;
  request.requested_height = height;
  if (KIVOJ_DecodeImageIterInit(dec, window, &request) == kEngineOk) return 1;
  ZV_LOGI(zv::jpeg::kTag, "KIVOJ_DecodeFrame : KIVOJ_DecodeImage fail");
  return 0;
}

ZV_API int KIVOJ_JPEGDecIterInitProg(KIVOJ_DecoderInfo* state) {
  if (state == nullptr || state->dec_info == nullptr) return 0;
  DecInfo* dec = state->dec_info;
  StripDecoder* s = strip_of(dec);
  if (s == nullptr || s->state != state || !is_progressive(state)) return 0;
  if (s->stage != Stage::kMade) return kEngineOk;
  if (walk_progressive_scans(state) != kEngineOk) {
    release_strip(dec);
    return 0;
  }
  s->stage = Stage::kReady;
  return kEngineOk;
}

ZV_API int32_t ZORVIKIVO_PrepareJPEGIter(DecInfo* dec, uint32_t width, uint32_t height) {
  if (dec == nullptr) return kIterFailed;
  StripDecoder* s = strip_of(dec);
  if (s == nullptr) {
    dec->options |= kDecOptIterativePrepared;
    if (ZORVIKIVO_InitJPEGIter(dec, nullptr, width, height) != kIterDone) return kIterFailed;
    s = strip_of(dec);
    if (s == nullptr) return kIterFailed;
  }
  KIVOJ_DecoderInfo* state = s->state;
  if (state->max_h_samp_factor > kMaxStripSampling || state->max_v_samp_factor > kMaxStripSampling) {
    release_strip(dec);
    return kIterFailed;
  }
  if (s->stage == Stage::kReady || s->stage == Stage::kEighthFirst) {
    s->prepared = true;
    return kIterDone;
  }
  // Progressive: the first call only made the decoder; the next walks the
  // scans, unless the 1/8 output comes from the first scan alone.
  if (eighth_from_first_scan(state)) {
    s->stage = Stage::kEighthFirst;
    s->prepared = true;
    return kIterDone;
  }
  if (!s->walk_due) {
    s->walk_due = true;  // the walk comes with the next call
    return kIterAgain;
  }
  if (KIVOJ_JPEGDecIterInitProg(state) != kEngineOk) return kIterFailed;
  s->prepared = true;
  return kIterDone;
}

ZV_API int32_t ZORVIKIVO_DecodeJPEGIter(DecInfo* dec, void* out, uint32_t width, uint32_t height,
                                        uint32_t flags, uint32_t rows) {
  StripDecoder* s = strip_of(dec);
  if (s == nullptr) return kIterFailed;
  if ((rows & 1u) != 0) return end_strips(dec, kIterFailed);
  KIVOJ_DecoderInfo* state = s->state;
  // A decoder whose scans were never walked cannot deliver rows.
  if (s->stage == Stage::kMade || out == nullptr || width == 0 || height == 0 ||
      width != state->canvas_width) {
    return end_strips(dec, kIterFailed);
  }
  // The strip must hold the rows asked for (a whole-image buffer the rows to
  // come): more would run past the caller's buffer.
  const uint32_t total = rows_to_produce(state);
  if ((flags & ZV_STRIP_BUFFER) != 0 ? (rows == 0 || rows > height)
                                     : (s->placed ? false : height < total)) {
    return end_strips(dec, kIterFailed);
  }
  if ((flags & ZV_STRIP_BUFFER) != 0 || state->current_row == 0) {
    place_planes(state, out, width, height);
    s->placed = true;
  }
  if ((flags & ZV_STRIP_REGION_MAP) != 0 && !is_progressive(state) &&
      state->component_count <= kMaxComponents && state->region_map.records == nullptr) {
    state->region_map.scan = 0;
    state->region_map.records = _createEntropyState(state);
  }
  const RowControllerFn controller = controller_of(s);
  const uint32_t written_at_start = state->output_rows_written;
  // The writers stop at the strip's last row: a controller call that would
  // deliver more rows than the strip holds never writes past it.
  const uint32_t row_limit = state->output_row_limit;
  if ((flags & ZV_STRIP_BUFFER) != 0 && uint64_t{written_at_start} + rows + 1 < row_limit) {
    state->output_row_limit = written_at_start + rows + 1;
  }
  const auto restore_limit = [state, row_limit] { state->output_row_limit = row_limit; };
  bool failed = false;
  while (state->current_row < total) {
    if (dec->status.load(std::memory_order_relaxed) != kDecStatusRunning) {
      return end_strips(dec, kIterCancelled);
    }
    uint32_t produced = 0;
    uint8_t* row = nullptr;
    const int r = controller(state, &row, &produced, 1);
    state->current_row = static_cast<uint16_t>(state->current_row + produced);
    if (r == kEngineError) {
      if (state->current_row == 0) return end_strips(dec, kIterFailed);
      failed = true;
      break;
    }
    if (r == kRowStop || state->current_row >= total) break;
    if (state->output_rows_written - written_at_start >= rows) {
      restore_limit();
      return kIterAgain;
    }
  }
  restore_limit();
  if (!failed && state->region_map.records != nullptr && keep_region_map(dec, s)) {
    return kIterDone;
  }
  return end_strips(dec, failed ? kIterFailed : kIterDone);
}

ZV_API int32_t ZORVIKIVO_AbortJPEGIter(DecInfo* dec) {
  if (dec == nullptr) return kIterNothing;
  StripDecoder* s = strip_of(dec);
  KIVOJ_DecoderInfo* state = s != nullptr ? s->state : dec->kept_decoder;
  if (state == nullptr) return kIterNothing;
  const bool finished =
      state->current_row >= rows_to_produce(state) && state->region_map.records != nullptr;
  if (s != nullptr) {
    end_strips(dec, 0);
  } else {
    release_kept(dec);
  }
  dec->kept_decoder = nullptr;
  dec->release_kept = nullptr;
  ZORVIKIVO_OsFree(dec->region_map_block);
  dec->region_map_block = nullptr;
  return finished ? kIterDone : kIterAgain;
}

ZV_API int32_t ZORVIKIVO_GetCurOutputRow(DecInfo* dec) {
  const StripDecoder* s = strip_of(dec);
  return s != nullptr && s->state != nullptr ? s->state->current_row : 0;
}

ZV_API int32_t ZORVIKIVO_GetJPEGMidPoint(DecInfo* dec, int32_t divisor, int32_t index) {
  if (dec == nullptr || divisor < 1 || index < 0) return 0;
  if (index == 0) index = 1;
  if (index > dec->midpoints.count || index > kDecMidpointSlots) return 0;
  const KIVOJ_MidPoint* mid = dec->midpoints.slots[index - 1];
  const StripDecoder* s = strip_of(dec);
  if (mid == nullptr || s == nullptr || s->state == nullptr) return 0;
  uint32_t imcu_rows = 0;
  std::memcpy(&imcu_rows, mid->bytes + kMidImcuRowCounter, sizeof(imcu_rows));
  const int64_t row = int64_t{imcu_rows} * s->state->mcu_height / divisor;
  return row > INT32_MAX ? 0 : static_cast<int32_t>(row);
}

}  // extern "C"
