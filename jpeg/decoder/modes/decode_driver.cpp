// The JPEG decode driver: ZORVIKIVO_DecodeJPEG, KIVOJ_DecodeImage,
// KIVOJ_DecodeFrame and the sample-size helpers.
//
// A record with kDecOptKeepRegionMap gets its region map on its first decode
// (region_map.h) and decodes from it afterwards: its decoder state then comes
// from KIVOJ_GetJpegRegionInfo and borrows the map's tables (region_decode.h).
// Paths whose stages are not built refuse with "[function:line] <stage> not
// built" in the capability check of the decompression start. Band decoding
// is not reached from here; parallel decodes at 1/8 to 1/32 go to the
// multi-core row loop (zorvi/zorvikivo_multiscan.h).
#include "jpeg/decoder/modes/decode_driver.h"

#include <cstdint>
#include <cstring>

#include "frame/dec_info.h"
#include "frame/errors.h"
#include "frame/io_source.h"
#include "frame/os_wrappers.h"
#include "jpeg/decoder/engine/decoder_state.h"
#include "jpeg/decoder/engine/engine_log.h"
#include "jpeg/decoder/engine/int_math.h"
#include "jpeg/decoder/engine/engine_results.h"
#include "jpeg/decoder/modes/exif_reader.h"
#include "jpeg/decoder/modes/row_controller.h"
#include "jpeg/decoder/modes/progressive_walk.h"
#include "jpeg/decoder/modes/region_decode.h"
#include "jpeg/decoder/modes/region_map.h"
#include "jpeg/decoder/modes/row_loop.h"
#include "jpeg/decoder/modes/second_decoder.h"
#include "platform/android_log.h"
#include "zorvi/kivoj_rows.h"
#include "zorvi/zorvi_transform.h"
#include "zorvi/zorvi_yuv_resize.h"
#include "zorvi/zorvikivo_multiscan.h"
#include "zorvi/zorvikivo_probe.h"

using namespace zv::jpeg;

namespace {

// Fixed site numbers of the driver's failure lines: they are printed in
// place of a line number ("[function:site]") and stay the same whatever
// this file's layout; callers and logs match on them.
constexpr int kSiteNoStreamBuffer = 3940;
constexpr int kSiteFirstSeek = 3947;
constexpr int kSiteSecondSeek = 4152;
constexpr int kSiteFrameFailed = 5290;
constexpr int kSiteNoDecoderState = 5670;

constexpr int32_t kMaxFrameSide = 0xFFFF;     // a frame header's 16-bit sides
constexpr int32_t kSmallTargetMinSide = 65;  // smaller images never take the shrink path
constexpr int32_t kSmallTargetMaxSampling = 3;
constexpr int kEighthShift = 3;
constexpr size_t kShrinkBytesPerPixel = 4;

uint32_t rounded_share(int32_t side, double fraction) { return trunc_u32(side * fraction + 0.5); }

// The side that limits a reduction of W x H to w x h: true for the width.
bool width_limits(int32_t W, int32_t H, int32_t w, int32_t h) {
  return static_cast<int64_t>(H) * w >= static_cast<int64_t>(W) * h;
}

// Largest power of two not above the rounded ratio n (2..32).
int32_t power_of_two_below(int32_t n) {
  static const int32_t kTable[31] = {2,  2,  4,  4,  4,  4,  8,  8,  8,  8,  8,  8,  8,  8,  16, 16,
                                     16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 32};
  return kTable[(n > 32 ? 32 : n) - 2];
}

int32_t sample_size(int32_t W, int32_t H, int32_t w, int32_t h, bool with_sixteen) {
  if (W < 1 || H < 1 || w < 1 || h < 1) return 0;
  const bool by_width = width_limits(W, H, w, h);
  const int32_t d = by_width ? W : H;
  const uint32_t t = static_cast<uint32_t>(by_width ? w : h);
  if (with_sixteen && rounded_share(d, 0.0625) >= t) return 16;
  if (rounded_share(d, 0.125) >= t) return 8;
  if (rounded_share(d, 0.25) >= t) return 4;
  if (t <= rounded_share(d, 0.5)) return 2;
  return 1;
}

// ---- decoder states ------------------------------------------------------------

// Releases a decoder state. A state that borrows a kept state's tables is
// detached from them first, so that the kept state keeps what it owns.
void release_state(KIVOJ_DecoderInfo* state, bool borrows_kept_tables) {
  if (borrows_kept_tables) {
    state->region_map.records = nullptr;
    for (auto& table : state->region_map.scan_records) table = nullptr;
  }
  KIVOJ_DeleteDecoderInfo(state);
  ZORVIKIVO_OsFree(state);
}

// The release slot of a record that keeps a state.
void release_kept_state(DecInfo* dec) { KIVOJ_DestroyJpegInfo(dec); }

// Keeps the state in the record when the record asks for it (or the state
// carries an entropy-state table) and keeps none yet; else releases it.
int end_step(DecInfo* dec, KIVOJ_DecoderInfo* state, int r, bool borrows_kept_tables) {
  const bool keep = (dec->options & kDecOptKeepRegionMap) != 0 || state->region_map.records != nullptr;
  if (keep && dec->kept_decoder == nullptr) {
    dec->kept_decoder = state;
    dec->release_kept = release_kept_state;
  } else {
    release_state(state, borrows_kept_tables);
  }
  return r == kEngineError ? kEngineError : kEngineOk;
}

// Starts a region-map state at the iMCU row holding the region's top.
void start_at_region(const DecInfo* dec, KIVOJ_DecoderInfo* state) {
  const uint32_t y = non_negative(dec->region.y);
  const uint32_t s = dec->sample_size > 0 ? static_cast<uint32_t>(dec->sample_size) : 1u;
  const uint32_t mh = state->mcu_height;
  constexpr uint32_t kLargeSample = 9;
  constexpr uint32_t kEighth = 8;
  if (s < kLargeSample) {
    const uint32_t k = mh / s > 0 ? mh / s : 1u;  // output rows per iMCU row
    state->main->imcu_rows_done = y / k;
    state->current_row = static_cast<uint16_t>((y / k) * k);
  } else {
    const uint32_t v = mh / kEighth > 0 ? mh / kEighth : 1u;
    state->current_row = static_cast<uint16_t>((y / v) * v);
    state->main->imcu_rows_done = (y / v) * (s / kEighth);
  }
}

constexpr int kReleased = -1;  // the sequential decode released the state itself

// Sequential frames: the leading rows of the fit, then the row loop of the
// scale. Returns the row result, or kReleased after a failed discard.
int decode_sequential(DecInfo* dec, KIVOJ_OutputRequest* request, KIVOJ_DecoderInfo* state,
                      bool borrows_kept_tables) {
  state->scan_index = 0;
  const uint32_t image_height = state->image_height;
  if (state->scale_code == kScaleFull) {
    if (run_discard_loop(dec, state, KIVOJ_ProcessData) == DiscardEnd::kFailed) {
      release_state(state, borrows_kept_tables);
      return kReleased;
    }
    if (state->region_level == kRegionPlain && dec->region.y >= 1 && dec->region.flag != 0 &&
        state->restart_interval == 0) {
      return KIVOJ_Decode_Dualcore_Nto1(dec, request, state, image_height, 0);
    }
    return KIVOJ_Decode_Dualcore_1to1(dec, request, state, image_height);
  }

  const RowControllerFn controller = KIVOJ_ProcessData_resize;
  const DiscardEnd discard = run_discard_loop(dec, state, controller);
  if (discard == DiscardEnd::kFailed) {
    release_state(state, borrows_kept_tables);
    return kReleased;
  }
  if (discard == DiscardEnd::kCancelled) return kEngineError;
  if (state->region_level != kRegionPlain) {
    if (state->main == nullptr) return kEngineError;
    start_at_region(dec, state);
    return run_row_loop(dec, state, controller, region_bottom(dec), true);
  }
  if (state->keep_decoder != 0) {
    // A scaled decode cannot build the state a region map needs.
    release_state(state, false);
    return kReleased;
  }
  // Parallel decodes at 1/8 to 1/32 of files without restart markers go to
  // the multi-core row loop.
  constexpr uint32_t kScaleThirtySecond = kScaleFirstDc + 1;
  if (dec->parallel_request != 0 && state->scale_code >= kScaleEighth &&
      state->scale_code <= kScaleThirtySecond && state->restart_interval == 0 &&
      state->scale_multiplier != kScaleMultiplierThreeEighths) {
    return KIVOJ_Decode_Dualcore_8to1_NoWait(dec, request, state, image_height,
                                             static_cast<int32_t>(state->scale_code));
  }
  return run_row_loop(dec, state, controller, image_height, true);
}

// ---- small targets ----------------------------------------------------------------

// Only these layouts have a shrink: any other would leave the caller's
// buffer unwritten.
bool shrink_available(int32_t format) {
  switch (format) {
    case ZV_COLOR_YUV420:
    case ZV_COLOR_ARGB8888:
    case ZV_COLOR_RGBA8888:
    case ZV_COLOR_BGRA8888:
    case ZV_COLOR_NV21:
    case ZV_COLOR_NV12:
      return true;
    default:
      return false;
  }
}

// Targets of a sixteenth of the image or less that are no power-of-two
// reduction are decoded at 1/8 and shrunk.
bool takes_small_target_path(const DecInfo* dec, uint32_t width, uint32_t height) {
  const int32_t w = static_cast<int32_t>(width);
  const int32_t h = static_cast<int32_t>(height);
  const int32_t W = dec->image_width;
  const int32_t H = dec->image_height;
  // The resize writes the whole canvas: a window's buffer holds less.
  if (dec->options != 0 || dec->region.flag != 0 || w < 1 || h < 1 || W < 1 || H < 1) {
    return false;
  }
  // Sizes another format's probe left in the record are no JPEG frame's.
  if ((dec->image_type != ZORVIKIVO_IMAGE_UNKNOWN && dec->image_type != ZORVIKIVO_IMAGE_JPEG) ||
      W > kMaxFrameSide || H > kMaxFrameSide) {
    return false;
  }
  const bool limiting = static_cast<int64_t>(W) * h <= static_cast<int64_t>(H) * w
                            ? rounded_share(W, 0.0625) >= width
                            : rounded_share(H, 0.0625) >= height;
  if (!limiting) return false;
  if (W < kSmallTargetMinSide || H < kSmallTargetMinSide) return false;
  if (dec->header.max_h_sampling <= kSmallTargetMaxSampling &&
      dec->header.max_v_sampling <= kSmallTargetMaxSampling && checkOneToOne(W, H, w, h) == 1) {
    return false;
  }
  if (w == 1 || h == 1 || (W >> kEighthShift) == w || (H >> kEighthShift) == h) return false;
  return shrink_available(dec->output_format);
}

int32_t decode_small_target(DecInfo* dec, void* out, uint32_t width, uint32_t height) {
  const int32_t sw = dec->image_width >> kEighthShift;
  const int32_t sh = dec->image_height >> kEighthShift;
  const size_t bytes = static_cast<size_t>(sw) * static_cast<size_t>(sh) * kShrinkBytesPerPixel;
  auto* block = static_cast<uint8_t*>(ZORVIKIVO_OsMalloc(bytes));
  if (block == nullptr) {
    zv_set_error(kZvErrorOutOfMemory);
    return kDecodeFailed;
  }
  // Rows a failed decode leaves unwritten shrink as black, never as heap bytes.
  std::memset(block, 0, bytes);
  const int32_t r =
      ZORVIKIVO_DecodeJPEG(dec, block, static_cast<uint32_t>(sw), static_cast<uint32_t>(sh));
  const int32_t w = static_cast<int32_t>(width);
  const int32_t h = static_cast<int32_t>(height);
  auto* dst = static_cast<uint8_t*>(out);
  switch (dec->output_format) {
    case ZV_COLOR_YUV420:
      zorvi_resize_yuv420(block, dst, sw, sh, w, h);
      break;
    case ZV_COLOR_NV21:
    case ZV_COLOR_NV12:
      zorvi_resize_nv21(block, dst, sw, sh, w, h);
      break;
    default:
      zorvi_resize_rgba8888(block, dst, sw, sh, w, h);
      break;
  }
  ZORVIKIVO_OsFree(block);
  return r;
}

// The output formats the JPEG colour stages write.
bool decode_writes_format(int32_t format) {
  switch (format) {
    case ZV_COLOR_RGB565:
    case ZV_COLOR_YUV420:
    case ZV_COLOR_YUV422:
    case ZV_COLOR_ARGB8888:
    case ZV_COLOR_RGBA8888:
    case ZV_COLOR_BGRA8888:
    case ZV_COLOR_RGB565_ALT:
    case ZV_COLOR_YUV440:
    case ZV_COLOR_YUV444:
    case ZV_COLOR_YUYV:
    case ZV_COLOR_NV21:
    case ZV_COLOR_NV12:
      return true;
    default:
      return false;
  }
}

// ---- the whole decode ----------------------------------------------------------------

// The decode of the picture as stored, from the stream window on.
int32_t decode_stored(DecInfo* dec, void* out, uint32_t width, uint32_t height) {
  OwnedWindow w;
  switch (open_window(dec->source, &w)) {
    case OpenResult::kNoWindow:
      zv_set_error(kZvErrorOutOfMemory);
      return kDecodeFailed;
    case OpenResult::kNoBuffer:
      // Memory input is read in place: no buffer there is a null input.
      zv_set_error(dec->source->kind == ZORVIKIVO_IO_MEMORY ? kZvErrorNullArgument
                                                            : kZvErrorOutOfMemory);
      log_site("ZORVIKIVO_DecodeJPEG", kSiteNoStreamBuffer);
      return kDecodeFailed;
    case OpenResult::kOk:
      break;
  }
  if (ZORVIKIVO_Seek_IO(dec->source, dec->stream_offset, kIoSeekSet) < 0) {
    close_window(&w);
    log_site("ZORVIKIVO_DecodeJPEG", kSiteFirstSeek);
    return kDecodeFailed;
  }
  // The Exif step belongs between the two seeks (it reads the input and is
  // not built here); the second seek puts the input back at the JPEG.
  w.window->consumed = 0;
  w.window->read_index = 0;
  w.window->available = 0;
  if (ZORVIKIVO_Seek_IO(dec->source, dec->stream_offset, kIoSeekSet) < 0) {
    close_window(&w);
    log_site("ZORVIKIVO_DecodeJPEG", kSiteSecondSeek);
    return kDecodeFailed;
  }
  dec->mode = 0;
  if (dec->region.flag == 0) {
    // A whole-image decode lays its planes out for this canvas: the engine
    // takes the canvas as the record's rectangle only while it is empty, and a
    // rectangle left by an earlier decode would place them past this buffer.
    dec->region.width = 0;
    dec->region.height = 0;
  }

  KIVOJ_OutputRequest request{};
  request.output_buffer = static_cast<uint8_t*>(out);
  request.requested_width = width;
  request.requested_height = height;
  int32_t result = kDecodeOk;
  if (KIVOJ_DecodeImage(dec, w.window, &request) != kEngineOk) {
    log_site("KIVOJ_DecodeFrame", kSiteFrameFailed);
    result = kDecodeFailed;
  }
  close_window(&w);
  return result;
}

int32_t decode_jpeg(DecInfo* dec, void* out, uint32_t width, uint32_t height) {
  dec->midpoints.capture_state = kMidpointCapture;
  if ((dec->options & kDecOptKeepRegionMap) != 0) {
    // The map on demand, tried once per record.
    if (dec->region_map_block == nullptr && !build_region_map(dec, out)) return kDecodeFailed;
    // A record with its map decodes from it, without the Exif step.
    if (*dec->region_map_block != 0 && dec->kept_decoder != nullptr) {
      return decode_stored(dec, out, width, height);
    }
  }
  if ((dec->options & kDecOptExifOrientation) != 0) {
    return zv::jpeg::decode_exif_oriented(dec, out, width, height, decode_stored);
  }
  if (takes_small_target_path(dec, width, height)) {
    return decode_small_target(dec, out, width, height);
  }
  return decode_stored(dec, out, width, height);
}

}  // namespace

namespace zv::jpeg {

OpenResult open_window(IoSource* source, OwnedWindow* out) {
  auto* window = static_cast<KIVOJ_StreamWindow*>(ZORVIKIVO_OsMalloc(sizeof(KIVOJ_StreamWindow)));
  if (window == nullptr) return OpenResult::kNoWindow;
  uint8_t* buffer = nullptr;
  uint8_t* block = nullptr;
  if (source->kind == ZORVIKIVO_IO_MEMORY) {
    buffer = static_cast<uint8_t*>(source->source);
  } else {
    block = static_cast<uint8_t*>(ZORVIKIVO_OsMalloc(kStreamWindowSize));
    buffer = block;
  }
  if (buffer == nullptr) {
    ZORVIKIVO_OsFree(window);
    return OpenResult::kNoBuffer;
  }
  zv::frame::setup_stream_window(window, source, buffer);
  out->window = window;
  out->block = block;
  return OpenResult::kOk;
}

void close_window(OwnedWindow* w) {
  ZORVIKIVO_OsFree(w->block);
  w->block = nullptr;
  ZORVIKIVO_OsFree(w->window);
  w->window = nullptr;
}

}  // namespace zv::jpeg

int32_t ZORVIKIVO_DecodeJPEG(DecInfo* dec, void* out, uint32_t width, uint32_t height) {
  zv_set_error(kZvErrorNone);
  if (dec == nullptr || out == nullptr || dec->source == nullptr || width == 0 || height == 0) {
    zv_set_error(kZvErrorNullArgument);
    return kDecodeFailed;
  }
  // The engine keeps output sides in 16 bits and addresses the canvas with
  // signed 32-bit products (four bytes per pixel at most): a larger canvas
  // would be written at truncated or wrapped positions.
  constexpr uint64_t kMaxCanvasSide = 0xFFFF;
  constexpr uint64_t kMaxPixelBytes = 4;
  if (width > kMaxCanvasSide || height > kMaxCanvasSide ||
      uint64_t{width} * height * kMaxPixelBytes > static_cast<uint64_t>(INT32_MAX)) {
    zv_set_error(kZvErrorDecodeFailed);
    return kDecodeFailed;
  }
  // A format no colour stage writes would return success over an untouched
  // buffer.
  if (!decode_writes_format(dec->output_format)) {
    log_site("ZORVIKIVO_DecodeJPEG", __LINE__);
    zv_set_error(kZvErrorDecodeFailed);
    return kDecodeFailed;
  }
  const int32_t result = decode_jpeg(dec, out, width, height);
  // Every failure leaves a reason in the error word.
  if (result != kDecodeOk && zv_get_error() == kZvErrorNone) zv_set_error(kZvErrorDecodeFailed);
  return result;
}

int KIVOJ_DecodeImage(DecInfo* dec, KIVOJ_StreamWindow* window, KIVOJ_OutputRequest* request) {
  if (dec == nullptr || window == nullptr || request == nullptr) return kEngineError;
  // The engine marks a non-interleaved frame afresh in every first decoder;
  // a mark left by an earlier decode would make it pass over its scan.
  if (dec->companion_scan == 0) dec->non_interleaved = 0;
  const KIVOJ_OutputRequest asked = *request;
  KIVOJ_DecoderInfo* state = nullptr;
  const bool from_map = dec->kept_decoder != nullptr && (dec->options & kDecOptKeepRegionMap) != 0;
  if (from_map) {
    // A region state borrowing the kept state's tables.
    state = KIVOJ_GetJpegRegionInfo(dec, window, request);
    if (state == nullptr) return kEngineError;
    const bool progressive =
        state->marker_flags != nullptr && state->marker_flags->frame_type == kFrameProgressive;
    if (progressive ? state->region_map.scan_records[0] == nullptr
                    : state->region_map.records == nullptr) {
      release_state(state, true);
      return kEngineError;
    }
  } else {
    state = KIVOJ_Initialize(dec, window, request);
    if (state == nullptr) {
      zv_set_error(kZvErrorDecodeFailed);
      log_site("KIVOJ_DecodeImage", kSiteNoDecoderState);
      return kEngineError;
    }
  }
  if (state->output_width == 0 || state->output_height == 0) {
    release_state(state, from_map);
    return kEngineOk;
  }
  if (!from_map && dec->non_interleaved != 0 && !open_second_decoders(dec, state, asked)) {
    release_state(state, false);
    return kEngineError;
  }
  if (state->marker_flags != nullptr && state->marker_flags->frame_type == kFrameProgressive) {
    return end_step(dec, state, decode_progressive(dec, state), from_map);
  }
  if (state->marker_flags == nullptr || state->marker_flags->frame_type != kFrameSequential) {
    log_site("KIVOJ_DecodeImage", __LINE__);
    release_state(state, from_map);
    return kEngineError;
  }
  const int r = decode_sequential(dec, request, state, from_map);
  if (r == kReleased) return kEngineError;
  return end_step(dec, state, r, from_map);
}

int32_t KIVOJ_DecodeFrame(DecInfo* dec, KIVOJ_StreamWindow* window, void* out, uint32_t width,
                          uint32_t height) {
  KIVOJ_OutputRequest request{};
  request.output_buffer = static_cast<uint8_t*>(out);
  request.requested_width = width;
  request.requested_height = height;
  if (KIVOJ_DecodeImage(dec, window, &request) == kEngineOk) return kDecodeOk;
  log_site("KIVOJ_DecodeFrame", kSiteFrameFailed);
  return kDecodeFailed;
}

int32_t checkOneToOne(int32_t W, int32_t H, int32_t w, int32_t h) {
  if (W < 1 || H < 1 || w < 1 || h < 1) return 0;
  const uint32_t n = trunc_u32(static_cast<double>(W) / w + 0.5);
  const uint32_t m = trunc_u32(static_cast<double>(H) / h + 0.5);
  if (n != m) return 0;
  const int32_t p = n >= 2 ? power_of_two_below(n > 32 ? 32 : static_cast<int32_t>(n)) : 1;
  const bool width_ok = static_cast<int64_t>(p) * w == W ||
                        trunc_u32(static_cast<double>(W) / p + 0.5) == static_cast<uint32_t>(w);
  const bool height_ok = static_cast<int64_t>(p) * h == H ||
                         trunc_u32(static_cast<double>(H) / p + 0.5) == static_cast<uint32_t>(h);
  return width_ok && height_ok ? 1 : 0;
}

int32_t getSampleSize(int32_t W, int32_t H, int32_t w, int32_t h) {
  return sample_size(W, H, w, h, false);
}

int32_t getSampleSize2(int32_t W, int32_t H, int32_t w, int32_t h) {
  return sample_size(W, H, w, h, true);
}
