// Strip-by-strip decoding: the set-up (with the embedded-thumbnail request
// and the Exif orientation bits), the preparation (a progressive file's
// scans walked a few per call after a first call that makes the decoder;
// the decoders of the midpoint parts), the strip calls, the abort and the
// two queries. Declared in zorvi/zorvikivo_iter.h.
//
// The decoder between calls is a StripDecoder in the record's strip slot: the
// decoder state, the stream window it reads and the row controller of its
// frame. Each strip call places the output planes at the caller's buffer
// (every call for a strip buffer, else on the first call only) and pulls rows
// until the strip holds the rows asked for. A part that starts at a midpoint
// is a clone of the record with a strip decoder of its own, resumed there.
#include <cstdint>
#include <cstring>

#include "frame/dec_info.h"
#include "frame/errors.h"
#include "frame/io_source.h"
#include "frame/os_wrappers.h"
#include "jpeg/decoder/blocks/color_accumulate.h"
#include "jpeg/decoder/engine/decoder_state.h"
#include "jpeg/decoder/engine/engine_log.h"
#include "jpeg/decoder/engine/engine_results.h"
#include "jpeg/decoder/engine/entropy_state.h"
#include "jpeg/decoder/engine/midpoint.h"
#include "jpeg/decoder/modes/dec_info_clone.h"
#include "jpeg/decoder/modes/decode_driver.h"
#include "jpeg/decoder/modes/decompress_start.h"
#include "jpeg/decoder/modes/exif_reader.h"
#include "jpeg/decoder/modes/progressive_walk.h"
#include "jpeg/decoder/modes/row_controller.h"
#include "jpeg/decoder/modes/row_loop.h"
#include "jpeg/decoder/modes/second_decoder.h"
#include "platform/android_log.h"
#include "zorvi/kivoj_file_header.h"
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

constexpr uint32_t kOptThumbnailMask = 0x3;  // option bits 0-1
constexpr uint32_t kOptThumbnail = 0x2;      // bit 1 without the preparation bit
constexpr int32_t kModeThumbnail = 6;
constexpr int32_t kProbeMode = 8;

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
  bool walking;        // progressive: the coefficient rows exist, scans are being walked
  ProgressiveWalk walk;
  struct ContextRows* context;  // the rows held between context-row strips
  // Decoders of the parts that start at the record's midpoints: clones of
  // the record, each with its own strip decoder resumed at its midpoint.
  // They outlive the decoder from the top (only the abort frees them).
  DecInfo* parts[kDecMidpointSlots];
  const DecInfo* watch;  // a part's parent, whose status word also stops it
  uint32_t first_row;    // a part's first output row that is whole
};

// The record's strip decoder, also when only its parts are left.
StripDecoder* shell_of(const DecInfo* dec) {
  return dec != nullptr ? static_cast<StripDecoder*>(dec->strip_decoder) : nullptr;
}

// The record's strip decoder while it has a decoder from the top.
StripDecoder* strip_of(const DecInfo* dec) {
  StripDecoder* s = shell_of(dec);
  return s != nullptr && s->state != nullptr ? s : nullptr;
}

void release_state(KIVOJ_DecoderInfo* state) {
  if (state == nullptr) return;
  KIVOJ_DeleteDecoderInfo(state);
  ZORVIKIVO_OsFree(state);
}

void release_context(StripDecoder* s);

void release_parts(StripDecoder* s) {
  for (DecInfo*& part : s->parts) {
    if (part != nullptr) ZORVIKIVO_DestroyDecInfo(part);
    part = nullptr;
  }
}

bool has_parts(const StripDecoder* s) {
  for (const DecInfo* part : s->parts) {
    if (part != nullptr) return true;
  }
  return false;
}

// Frees the decoder from the top: its state, window and held rows.
void release_iterator(StripDecoder* s) {
  release_state(s->state);
  s->state = nullptr;
  close_window(&s->window);
  release_context(s);
}

// Frees the strip decoder with its state, window and parts; the slot is
// cleared.
void release_strip(DecInfo* dec) {
  StripDecoder* s = shell_of(dec);
  if (s == nullptr) return;
  release_iterator(s);
  release_parts(s);
  ZORVIKIVO_OsFree(s);
  dec->strip_decoder = nullptr;
  dec->release_strip = nullptr;
}

// Frees the decoder from the top; the parts, if any, stay for their calls.
void end_iterator(DecInfo* dec) {
  StripDecoder* s = shell_of(dec);
  if (s == nullptr) return;
  if (!has_parts(s)) {
    release_strip(dec);
    return;
  }
  release_iterator(s);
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
  // Strips come out as stored: the turned writers place rows over a whole
  // canvas, which a strip buffer is not. The record keeps its rotation bits.
  const uint32_t options = dec->options;
  dec->options &= ~kDecOptRotationMask;
  KIVOJ_DecoderInfo* state = KIVOJ_Initialize(dec, window, request);
  const bool second_ok =
      state == nullptr || dec->non_interleaved == 0 || open_second_decoders(dec, state, asked);
  dec->options = options;
  if (state == nullptr) return kEngineError;
  if (!second_ok) {
    release_state(state);
    return kEngineError;
  }
  if (state->scaled_width == 0 || state->scaled_height == 0 || state->output_width == 0 ||
      state->output_height == 0 || rows_to_produce(state) == 0) {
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

void empty_window(KIVOJ_StreamWindow* window) {
  window->consumed = 0;
  window->read_index = 0;
  window->available = 0;
}

// The failure exit of the set-up: the window goes.
int32_t strips_failed(OwnedWindow* w) {
  ZV_LOGI(zv::jpeg::kTag, "KIVOJ_DecodeFrame : KIVOJ_DecodeImage fail");
  close_window(w);
  ZV_LOGI(zv::jpeg::kTag, "ZORVIKIVO_DecodeJPEG : decode Fail");
  if (zv_get_error() == kZvErrorNone) zv_set_error(kZvErrorDecodeFailed);
  return kIterFailed;
}

// The rotation bits of the file's Exif orientation (quarter turns of the
// turned orientations only; 0 for every other value or without Exif data).
uint32_t exif_rotation(DecInfo* dec) {
  switch (read_orientation(dec)) {
    case 6: return kDecOptRotate90;
    case 3: return kDecOptRotate180;
    case 8: return kDecOptRotate270;
    default: return 0;
  }
}

// An embedded JPEG thumbnail that lies wholly inside the input.
bool usable_thumbnail(const KIVOJ_ThumbnailDescriptor& t, const IoSource* source) {
  if (t.found == 0 || t.offset == 0) return false;
  if (t.kind != KIVOJ_THUMB_JPEG && t.kind != KIVOJ_THUMB_PHOTOSHOP_JPEG) return false;
  if (source->size <= 0) return false;
  const uint32_t size = static_cast<uint32_t>(source->size);
  return t.offset < size && t.size <= size - t.offset;
}

bool seek_to(DecInfo* dec, KIVOJ_StreamWindow* window, int32_t offset) {
  empty_window(window);
  return ZORVIKIVO_Seek_IO(dec->source, offset, kIoSeekSet) >= 0;
}

enum class Thumb {
  kDone,          // the thumbnail (or the whole image in its place) is set up
  kWholeImage,    // no thumbnail to decode: the whole-image set-up follows
  kFailed,        // the window is already released
  kDecodeFailed,  // neither the thumbnail nor the image could be set up
};

// The thumbnail request of a direct set-up call. The target size comes from
// the record's size over its sample size, else from the thumbnail; it
// replaces the caller's size, also for a whole-image set-up that follows.
Thumb try_thumbnail(DecInfo* dec, void* out, uint32_t* width, uint32_t* height, OwnedWindow& w) {
  KIVOJ_FileHeader header{};
  if (KIVOJ_ParseFileHeader(w.window, kProbeMode, &header) != kEngineOk) {
    close_window(&w);
    return Thumb::kFailed;
  }
  const KIVOJ_ThumbnailDescriptor& t = header.thumbnail;
  if (!usable_thumbnail(t, dec->source)) return Thumb::kWholeImage;
  uint32_t tw = t.width;
  uint32_t th = t.height;
  if (dec->sample_size > 0) {
    tw = static_cast<uint32_t>(dec->image_width > 0 ? dec->image_width : 0) /
         static_cast<uint32_t>(dec->sample_size);
    th = static_cast<uint32_t>(dec->image_height > 0 ? dec->image_height : 0) /
         static_cast<uint32_t>(dec->sample_size);
    dec->sample_size = 1;
  }
  const auto sized = [](uint32_t a, uint32_t b) {
    return a != 0 && b != 0 && a <= kMaxCanvasSide && b <= kMaxCanvasSide;
  };
  if (sized(tw, th)) {
    *width = tw;
    *height = th;
  }
  if (dec->region.flag != 0) return Thumb::kWholeImage;

  if (!seek_to(dec, w.window, static_cast<int32_t>(t.offset))) {
    close_window(&w);
    ZV_LOGI(zv::jpeg::kTag, "ZORVIKIVO_DecodeJPEG : seek Fail");
    return Thumb::kFailed;
  }
  if (!sized(tw, th)) {
    // An Exif thumbnail names no size of its own: its frame header does.
    KIVOJ_FileHeader own{};
    const bool known = KIVOJ_ParseFileHeader(w.window, kProbeMode, &own) == kEngineOk &&
                       sized(own.width, own.height);
    if (!seek_to(dec, w.window, known ? static_cast<int32_t>(t.offset) : dec->stream_offset)) {
      close_window(&w);
      ZV_LOGI(zv::jpeg::kTag, "ZORVIKIVO_DecodeJPEG : seek Fail");
      return Thumb::kFailed;
    }
    if (!known) return Thumb::kWholeImage;
    tw = own.width;
    th = own.height;
    *width = tw;
    *height = th;
  }
  KIVOJ_OutputRequest request{};
  request.output_buffer = static_cast<uint8_t*>(out);
  request.requested_width = tw;
  request.requested_height = th;
  dec->mode = kModeThumbnail;
  dec->region.width = static_cast<int32_t>(tw);
  dec->region.height = static_cast<int32_t>(th);
  KIVOJ_OutputRequest asked = request;
  if (make_strip_decoder(dec, w.window, &asked, w) == kEngineOk) return Thumb::kDone;

  ZV_LOGI(zv::jpeg::kTag, "KIVOJ_DecodeFrame : KIVOJ_DecodeImage fail");
  if (!seek_to(dec, w.window, dec->stream_offset)) {
    close_window(&w);
    ZV_LOGI(zv::jpeg::kTag, "ZORVIKIVO_DecodeJPEG : seek Fail");
    return Thumb::kFailed;
  }
  dec->mode = 0;
  dec->region.width = 0;
  dec->region.height = 0;
  asked = request;
  if (make_strip_decoder(dec, w.window, &asked, w) == kEngineOk) return Thumb::kDone;
  return Thumb::kDecodeFailed;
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
  if ((dec->options & kDecOptExifOrientation) != 0) {
    // The rotation code stays in the option word for later decodes.
    dec->options |= exif_rotation(dec);
    if (ZORVIKIVO_Seek_IO(dec->source, dec->stream_offset, kIoSeekSet) < 0) {
      close_window(&w);
      ZV_LOGI(zv::jpeg::kTag, "ZORVIKIVO_DecodeJPEG : seek Fail");
      return kIterFailed;
    }
    empty_window(w.window);
  }
  if ((dec->options & kOptThumbnailMask) == kOptThumbnail) {
    switch (try_thumbnail(dec, out, &width, &height, w)) {
      case Thumb::kDone:
        return kIterDone;
      case Thumb::kFailed:
        return kIterFailed;
      case Thumb::kDecodeFailed:
        return strips_failed(&w);
      case Thumb::kWholeImage:
        break;
    }
  }
  const uint32_t options = dec->options;
  int r = kEngineError;
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (ZORVIKIVO_Seek_IO(dec->source, dec->stream_offset, kIoSeekSet) < 0) {
      close_window(&w);
      ZV_LOGI(zv::jpeg::kTag, "ZORVIKIVO_DecodeJPEG : seek Fail");
      return kIterFailed;
    }
    empty_window(w.window);
    // A record that keeps region maps would get a state that only records
    // one and writes no pixels: the strips record the map themselves when
    // asked to.
    dec->options &= ~kDecOptKeepRegionMap;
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
  return strips_failed(&w);
}

// Ends a decode that kept no region map: the strip decoder goes, the kept
// slot is cleared when it held this state.
int32_t end_strips(DecInfo* dec, int32_t result) {
  StripDecoder* s = strip_of(dec);
  if (s != nullptr && dec->kept_decoder == s->state) {
    dec->kept_decoder = nullptr;
    dec->release_kept = nullptr;
  }
  end_iterator(dec);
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
  // The record as the map builder leaves it: a map state that the region
  // decoders resume from.
  dec->region.flag = 1;
  state->keep_decoder = 0;
  state->region_level = kRegionMap;
  state->current_row = state->image_height;
  dec->kept_decoder = state;
  dec->release_kept = release_kept;
  // The kept state no longer reads this window: the region decoders bring
  // their own.
  state->stream_window = nullptr;
  s->state = nullptr;
  end_iterator(dec);
  return true;
}

enum class Pull {
  kFull,       // the rows asked for are written, the image goes on
  kEnd,        // the image ended
  kFailed,     // corrupt data after some rows
  kNothing,    // failed before the first row
  kCancelled,  // the status word stopped it
};

// Pulls rows until `rows` more are written or the image ends. A non-zero
// `room` stops the writers after that many rows (nothing is written past a
// buffer that holds only them).
Pull pull_rows(DecInfo* dec, StripDecoder* s, uint32_t rows, uint32_t room) {
  KIVOJ_DecoderInfo* state = s->state;
  const RowControllerFn controller = controller_of(s);
  const uint32_t total = rows_to_produce(state);
  const uint32_t written_at_start = state->output_rows_written;
  const uint32_t row_limit = state->output_row_limit;
  if (room != 0 && uint64_t{written_at_start} + room + 1 < row_limit) {
    state->output_row_limit = written_at_start + room + 1;
  }
  Pull end = Pull::kEnd;
  while (state->current_row < total) {
    if (decode_stopped(dec) || (s->watch != nullptr && decode_stopped(s->watch))) {
      end = Pull::kCancelled;
      break;
    }
    uint32_t produced = 0;
    uint8_t* row = nullptr;
    const int r = controller(state, &row, &produced, 1);
    state->current_row = static_cast<uint16_t>(state->current_row + produced);
    if (r == kEngineError) {
      end = state->current_row == 0 ? Pull::kNothing : Pull::kFailed;
      break;
    }
    if (r == kRowStop || state->current_row >= total) break;
    if (state->output_rows_written - written_at_start >= rows) {
      end = Pull::kFull;
      break;
    }
  }
  state->output_row_limit = row_limit;
  return end;
}

// The end of the image: the region map is kept when the decode recorded one,
// else the decoder goes. 1, or 0 when the map could not be kept.
int32_t finish_strips(DecInfo* dec, StripDecoder* s) {
  if (s->state->region_map.records != nullptr && keep_region_map(dec, s)) return kIterDone;
  return end_strips(dec, kIterDone);
}

// ---- context-row strips --------------------------------------------------------

// The rows of a context-row decode held between calls: every row decoded and
// not yet past, from image row `lo` up to the rows written so far, in the
// layout of the strips (luma or packed rows, then the chroma planes, whose
// row j holds image chroma row lo / 2 + j). A strip is cut from it with the
// context rows around it; the rows the next strip shares stay.
struct ContextRows {
  uint8_t* block;       // owned
  uint32_t capacity;    // first-plane rows the block holds
  uint32_t lo;          // first image row held (even for the YUV layouts)
  uint32_t strip;       // next strip
  uint32_t rows;        // strip rows R
  uint32_t width;
  uint32_t context;     // context rows above and below: 1, or 2 with chroma
  size_t luma_row;      // bytes
  size_t chroma_row;    // bytes; 0 for one-plane formats
  int chroma_planes;    // 0, 1 (interleaved) or 2
  size_t chroma_plane;  // bytes of one chroma plane in the block
  bool ended;           // the image has no rows left
};

// Rows a decode may write beyond those asked for in one controller call.
constexpr uint32_t kContextSlack = 64;
constexpr uint32_t kMaxContextStrip = 0xFFFF;
constexpr uint8_t kNeutralChroma = 128;

void release_context(StripDecoder* s) {
  if (s->context == nullptr) return;
  ZORVIKIVO_OsFree(s->context->block);
  ZORVIKIVO_OsFree(s->context);
  s->context = nullptr;
}

// The strip layout of a format: false for formats without one.
bool context_layout(int32_t format, uint32_t w, ContextRows* c) {
  c->chroma_row = 0;
  c->chroma_planes = 0;
  c->context = 1;
  switch (format) {
    case ZV_COLOR_RGB565:
    case ZV_COLOR_RGB565_ALT:
      c->luma_row = 2 * size_t{w};
      return true;
    case ZV_COLOR_ARGB8888:
    case ZV_COLOR_RGBA8888:
    case ZV_COLOR_BGRA8888:
      c->luma_row = 4 * size_t{w};
      return true;
    case ZV_COLOR_YUV420:
      c->luma_row = w;
      c->chroma_row = (size_t{w} + 1) / 2;
      c->chroma_planes = 2;
      c->context = 2;
      return true;
    case ZV_COLOR_NV21:
    case ZV_COLOR_NV12:
      c->luma_row = w;
      c->chroma_row = (size_t{w} + 1) & ~size_t{1};
      c->chroma_planes = 1;
      c->context = 2;
      return true;
    default:
      return false;
  }
}

// `extra` first-plane rows more are held for rows decoded ahead of the first
// strip (a part that starts at a midpoint inside a strip).
ContextRows* make_context(const KIVOJ_DecoderInfo* state, uint32_t w, uint32_t rows,
                          uint32_t extra) {
  ContextRows layout{};
  if (!context_layout(static_cast<int32_t>(state->output_format), w, &layout)) return nullptr;
  // Strips of the YUV layouts start on even rows, where chroma rows begin.
  if (rows == 0 || rows > kMaxContextStrip || (layout.chroma_planes != 0 && rows % 2 != 0)) {
    return nullptr;
  }
  layout.capacity = rows + extra + 2 * layout.context + kContextSlack;
  layout.chroma_plane = layout.chroma_row * (layout.capacity / 2 + 1);
  const uint64_t bytes = uint64_t{layout.capacity} * layout.luma_row +
                         uint64_t{layout.chroma_plane} * layout.chroma_planes;
  if (bytes > static_cast<uint64_t>(INT32_MAX)) return nullptr;
  auto* c = static_cast<ContextRows*>(ZORVIKIVO_OsMalloc(sizeof(ContextRows)));
  if (c == nullptr) return nullptr;
  *c = layout;
  c->block = static_cast<uint8_t*>(ZORVIKIVO_OsMalloc(static_cast<size_t>(bytes)));
  if (c->block == nullptr) {
    ZORVIKIVO_OsFree(c);
    return nullptr;
  }
  std::memset(c->block, 0, static_cast<size_t>(bytes));
  c->rows = rows;
  c->width = w;
  return c;
}

// Image rows decoded so far. A writer of row pairs may count a row past the
// image's last one.
uint32_t rows_held(const KIVOJ_DecoderInfo* state) {
  return state->output_rows_written < state->output_height ? state->output_rows_written
                                                           : state->output_height;
}

uint8_t* held_luma(const ContextRows* c, uint32_t image_row) {
  return c->block + size_t{image_row - c->lo} * c->luma_row;
}

uint8_t* held_chroma(const ContextRows* c, int plane, uint32_t chroma_row) {
  return c->block + size_t{c->capacity} * c->luma_row + c->chroma_plane * plane +
         size_t{chroma_row - c->lo / 2} * c->chroma_row;
}

// Decodes until the rows below image row `end` are held (or the image ends).
Pull hold_rows_to(DecInfo* dec, StripDecoder* s, uint32_t end) {
  ContextRows* c = s->context;
  KIVOJ_DecoderInfo* state = s->state;
  while (!c->ended && state->output_rows_written < end) {
    const uint32_t written = state->output_rows_written;
    const uint32_t held = written - c->lo;
    if (held >= c->capacity) return Pull::kFailed;
    state->output_row = held_luma(c, written);
    if (c->chroma_planes != 0) {
      const uint32_t next_chroma = (written + 1) / 2;
      state->first_chroma = held_chroma(c, 0, next_chroma);
      state->second_chroma =
          c->chroma_planes == 2 ? held_chroma(c, 1, next_chroma) : state->first_chroma + 1;
    }
    const Pull p = pull_rows(dec, s, end - written, c->capacity - held);
    if (p == Pull::kEnd) c->ended = true;
    if (p != Pull::kFull && p != Pull::kEnd) return p;
  }
  return Pull::kFull;
}

// Writes strip `strip` with its context rows into `out`: image rows from
// strip x R - context on, those above the image repeating row 0 and those
// below the last row (up to `context` of them) repeating it.
void cut_strip(const ContextRows* c, const KIVOJ_DecoderInfo* state, uint8_t* out) {
  const uint32_t R = c->rows;
  const uint32_t n = R + 2 * c->context;
  const int64_t first = int64_t{c->strip} * R - c->context;
  const int64_t last = int64_t{rows_held(state)} - 1;  // last image row held
  const uint32_t height = state->output_height;
  const size_t luma_bytes = size_t{n} * c->luma_row;
  const size_t first_plane_chroma = c->chroma_row * (1 + (R + 3) / 2);
  // The strips at the bottom start clear: rows past the image stay so.
  if (R != 0 && c->strip >= height / R - (height / R > 0 ? 1 : 0)) {
    std::memset(out, 0, luma_bytes);
    if (c->chroma_planes != 0) {
      std::memset(out + luma_bytes, kNeutralChroma,
                  c->chroma_planes == 2 ? first_plane_chroma * 2 : c->chroma_row * (n / 2));
    }
  }
  const auto clamp = [](int64_t v, int64_t hi) { return v < 0 ? 0 : (v > hi ? hi : v); };
  for (uint32_t t = 0; t < n; ++t) {
    const int64_t y = first + t;
    if (y > last + c->context) break;
    std::memcpy(out + size_t{t} * c->luma_row,
                held_luma(c, static_cast<uint32_t>(clamp(y, last))), c->luma_row);
  }
  if (c->chroma_planes == 0) return;
  const int64_t last_chroma = last / 2;
  for (uint32_t u = 0; u < n / 2; ++u) {
    const int64_t yc = first / 2 + u;
    if (yc > last_chroma + 1) break;
    const uint32_t src = static_cast<uint32_t>(clamp(yc, last_chroma));
    for (int plane = 0; plane < c->chroma_planes; ++plane) {
      uint8_t* dst = out + luma_bytes + first_plane_chroma * plane + size_t{u} * c->chroma_row;
      std::memcpy(dst, held_chroma(c, plane, src), c->chroma_row);
    }
  }
}

// Lets go of the rows above the next strip's context.
void pass_strip(ContextRows* c, const KIVOJ_DecoderInfo* state) {
  const int64_t next = (int64_t{c->strip} + 1) * c->rows - c->context;
  if (next <= c->lo) return;
  const uint32_t new_lo = static_cast<uint32_t>(next);
  const uint32_t written = state->output_rows_written;
  const uint32_t keep = written > new_lo ? written - new_lo : 0;
  if (keep != 0) {
    std::memmove(c->block, held_luma(c, new_lo), size_t{keep} * c->luma_row);
  }
  if (c->chroma_planes != 0) {
    const uint32_t from = new_lo / 2;
    const uint32_t to = (written + 1) / 2;
    for (int plane = 0; plane < c->chroma_planes; ++plane) {
      uint8_t* base = c->block + size_t{c->capacity} * c->luma_row + c->chroma_plane * plane;
      if (to > from) {
        std::memmove(base, held_chroma(c, plane, from), size_t{to - from} * c->chroma_row);
      }
    }
  }
  c->lo = new_lo;
}

int32_t context_strip(DecInfo* dec, void* out, uint32_t width, uint32_t flags, uint32_t rows) {
  StripDecoder* s = strip_of(dec);
  if (s == nullptr) return kIterFailed;
  if ((flags & ZV_STRIP_BUFFER) == 0 || out == nullptr || s->stage == Stage::kMade) {
    return end_strips(dec, kIterFailed);
  }
  KIVOJ_DecoderInfo* state = s->state;
  if (s->context == nullptr) {
    // Context strips start with the image: rows already handed out by plain
    // strips would be missing from them.
    if (state->output_rows_written != 0 || width != state->canvas_width) {
      return end_strips(dec, kIterFailed);
    }
    s->context = make_context(state, width, rows, 0);
    if (s->context == nullptr) return end_strips(dec, kIterFailed);
  }
  ContextRows* c = s->context;
  if (rows != c->rows || width != c->width) return end_strips(dec, kIterFailed);
  if ((flags & ZV_STRIP_REGION_MAP) != 0 && !is_progressive(state) &&
      state->component_count <= kMaxComponents && state->region_map.records == nullptr) {
    state->region_map.scan = 0;
    state->region_map.records = _createEntropyState(state);
  }
  const uint64_t end = (uint64_t{c->strip} + 1) * c->rows + c->context;
  switch (hold_rows_to(dec, s, end > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(end))) {
    case Pull::kCancelled:
      return end_strips(dec, kIterCancelled);
    case Pull::kNothing:
    case Pull::kFailed:
      return end_strips(dec, kIterFailed);
    case Pull::kFull:
    case Pull::kEnd:
      break;
  }
  // A strip is cut from held rows only (a part's are held from its first).
  if (rows_held(state) <= c->lo) return end_strips(dec, kIterFailed);
  cut_strip(c, state, static_cast<uint8_t*>(out));
  const bool done = c->ended && (uint64_t{c->strip} + 1) * c->rows >= rows_held(state);
  if (done) return finish_strips(dec, s);
  pass_strip(c, state);
  ++c->strip;
  return kIterAgain;
}

// Scan counts after which the progressive preparation hands control back:
// more pauses for larger inputs, so that every call stays short.
bool pause_after_scan(const IoSource* source, uint32_t scans) {
  static constexpr uint32_t kLarge[] = {1, 2, 3, 5, 7, 10};
  static constexpr uint32_t kMedium[] = {1, 2, 3, 10};
  static constexpr uint32_t kSmall[] = {1, 4};
  constexpr int64_t kLargeInput = 10 * 1024 * 1024;
  constexpr int64_t kMediumInput = 4 * 1024 * 1024;
  const int64_t size = source != nullptr ? source->size : 0;
  const auto listed = [scans](const auto& list) {
    for (uint32_t n : list) {
      if (n == scans) return true;
    }
    return false;
  };
  if (size > kLargeInput) return listed(kLarge);
  if (size > kMediumInput) return listed(kMedium);
  return listed(kSmall);
}

// ---- parts from midpoints ----------------------------------------------------

enum class PartMade { kMade, kNone, kFailed };

// How a part's decode reduces its scaled rows to the target, for a resume
// mid-image: the reductions whose place at a source row follows from the
// row alone (which output rows it has flushed, which accumulator gathers
// which row). Enlargements and cut or windowed spans resume from none.
enum class Reduction { kSameSize, kNearest, kAccurate, kRefused };

Reduction reduction_of(const KIVOJ_DecoderInfo* state) {
  if (state->same_size != 0) return Reduction::kSameSize;
  if (state->fast_rows_per_call != 0 || state->color_stage == nullptr ||
      state->span_row_offset != 0 || state->span_height != state->scaled_height ||
      state->written_height != state->output_height ||
      state->output_height > state->scaled_height || state->output_width > state->scaled_width) {
    return Reduction::kRefused;
  }
  const ColorDriver driver = choose_color_driver(state);
  if (color_driver_function(driver) != state->color_stage->color_convert) {
    return Reduction::kRefused;
  }
  switch (driver) {
    case ColorDriver::kYccFast:
      return Reduction::kNearest;
    case ColorDriver::kYccAccurate:
    case ColorDriver::kGray:
    case ColorDriver::kRgb:
    case ColorDriver::kCmyk:
    case ColorDriver::kYcck:
      return accumulators_ready(state) ? Reduction::kAccurate : Reduction::kRefused;
    default:
      return Reduction::kRefused;
  }
}

// Makes the decoder of the part that starts at midpoint `m`: a clone of the
// record over an input of its own (a path is opened again, memory is
// shared), set up as the decoder from the top was and resumed at the
// midpoint. A decode resized to the target resumes its reduction where the
// decode from the top stands at the midpoint's row; the part's rows start at
// the first output row whose source rows all lie below the midpoint. kNone
// for inputs a part cannot read on its own (caller FILE, stream callbacks,
// memory the record owns) and for resizes that cannot resume (see
// reduction_of); kFailed when the clone cannot be made or the midpoint does
// not describe this file and frame.
PartMade make_part(DecInfo* dec, const KIVOJ_DecoderInfo* top, const KIVOJ_MidPoint* m,
                   uint32_t width, uint32_t height, DecInfo** part) {
  *part = nullptr;
  const uint32_t kind = dec->source->kind;
  if (kind != ZORVIKIVO_IO_PATH && kind != ZORVIKIVO_IO_MEMORY) return PartMade::kNone;
  DecInfo* clone = KIVOJ_CreateTemporaryDecInfo(dec, 0, 0, 0, 0, dec->sample_size);
  if (clone == nullptr) return PartMade::kFailed;
  clone->kept_decoder = nullptr;  // a shared kept state is not the part's
  clone->release_kept = nullptr;
  clone->stream_offset = dec->stream_offset;
  clone->region.flag = 0;  // the whole image, as the decoder from the top
  clone->options = (dec->options | kDecOptIterativePrepared) & ~kDecOptExifOrientation;
  const auto failed = [clone] {
    ZORVIKIVO_DestroyDecInfo(clone);
    return PartMade::kFailed;
  };
  if (init_strips(clone, nullptr, width, height) != kIterDone) return failed();
  StripDecoder* ps = strip_of(clone);
  if (ps == nullptr || is_progressive(ps->state) || ps->state->scale_code != top->scale_code ||
      ps->state->canvas_width != top->canvas_width ||
      ps->state->output_height != top->output_height ||
      ps->state->scaled_height != top->scaled_height) {
    return failed();
  }
  const Reduction reduction = reduction_of(ps->state);
  if (reduction == Reduction::kRefused) {
    ZORVIKIVO_DestroyDecInfo(clone);
    return PartMade::kNone;
  }
  auto* copy = static_cast<KIVOJ_MidPoint*>(ZORVIKIVO_OsMalloc(sizeof(KIVOJ_MidPoint)));
  if (copy == nullptr) {
    zv_set_error(kZvErrorOutOfMemory);
    return failed();
  }
  std::memcpy(copy, m, sizeof(*copy));
  clone->midpoints.pending = copy;  // consumed by the load, also when it fails
  if (LOAD_MID_POINT(ps->state) != kEngineOk) return failed();
  KIVOJ_DecoderInfo* state = ps->state;
  // The writers count image rows (the chroma rows of 4:2:0 layouts fall on
  // even ones): the part's rows are numbered from its first.
  if (reduction == Reduction::kSameSize) {
    state->output_rows_written = state->current_row;
    ps->first_row = state->current_row;
  } else {
    const ReductionResume at = reduction_resume(state->current_row, state->scaled_height,
                                                state->output_height,
                                                reduction == Reduction::kNearest);
    resume_reduction(state, state->current_row, at);
    ps->first_row = at.first_whole;
  }
  // A midpoint whose rows start below the image is not one of this frame.
  if (ps->first_row >= state->output_height) return failed();
  ps->watch = dec;
  ps->prepared = true;
  *part = clone;
  return PartMade::kMade;
}

// Makes the decoders of every midpoint of the record's list; false (logged)
// when one cannot be made.
bool make_parts(DecInfo* dec, StripDecoder* s, uint32_t width, uint32_t height) {
  const int32_t count = dec->midpoints.count < kDecMidpointSlots ? dec->midpoints.count
                                                                 : kDecMidpointSlots;
  for (int32_t i = 0; i < count; ++i) {
    const KIVOJ_MidPoint* m = dec->midpoints.slots[i];
    if (m == nullptr) continue;
    if (make_part(dec, s->state, m, width, height, &s->parts[i]) == PartMade::kFailed) {
      ZV_LOGI(zv::jpeg::kTag, "KIVOJ_StartDecompression : KIVOJ_InitUpsampler fail");
      return false;
    }
  }
  return true;
}

// The decoder's divisor of the image side: 1, 2, 4 or 8, or the image width
// over the output width at the smaller scales.
int32_t divisor_of(const KIVOJ_DecoderInfo* state) {
  if (state->scale_code <= kScaleEighth) return 1 << state->scale_code;
  return state->scaled_width != 0 ? state->image_width / state->scaled_width : 1;
}

// Ends part `index`'s decoder; `result` passes through.
int32_t end_part(StripDecoder* s, int32_t index, int32_t result) {
  ZORVIKIVO_DestroyDecInfo(s->parts[index]);
  s->parts[index] = nullptr;
  return result;
}

// Context strips of the part that starts at midpoint `index` + 1. Its first
// strip is the first whose context rows above lie at or below the part's
// first whole output row; the rows decoded before it are only held.
int32_t part_strip(DecInfo* dec, StripDecoder* s, int32_t index, void* out, uint32_t width,
                   uint32_t flags, uint32_t rows) {
  DecInfo* clone = s->parts[index];
  StripDecoder* ps = strip_of(clone);
  if (ps == nullptr) return end_part(s, index, kIterFailed);
  KIVOJ_DecoderInfo* state = ps->state;
  dec->sample_size = divisor_of(state);
  if (decode_stopped(dec)) {
    return end_part(s, index, kIterCancelled);
  }
  if ((flags & ZV_STRIP_BUFFER) == 0 || out == nullptr) return end_part(s, index, kIterFailed);
  if (ps->context == nullptr) {
    if (width != state->canvas_width) return end_part(s, index, kIterFailed);
    ps->context = make_context(state, width, rows, rows);
    if (ps->context == nullptr) return end_part(s, index, kIterFailed);
    ContextRows* c = ps->context;
    // Held from the first row the part writes (a resized part's first may
    // be flushed from only the rows below the midpoint: no strip takes it).
    const uint32_t written = state->output_rows_written;
    c->lo = c->chroma_planes != 0 ? written & ~1u : written;
    c->strip = static_cast<uint32_t>((uint64_t{ps->first_row} + c->context + rows - 1) / rows);
  }
  // A part covers only some of the image: it builds no region map.
  const int32_t r = context_strip(clone, out, width, flags & ~uint32_t{ZV_STRIP_REGION_MAP}, rows);
  if (strip_of(clone) == nullptr) return end_part(s, index, r);
  return r;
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
  WalkStep step = WalkStep::kFailed;
  if (s->walking || start_progressive_walk(state, &s->walk) == kEngineOk) {
    s->walking = true;
    do {
      step = step_progressive_walk(state, &s->walk);
    } while (step == WalkStep::kMore);
  }
  if (step != WalkStep::kDone) {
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
    if (dec->midpoints.slots[0] != nullptr && dec->midpoints.count > 0) {
      if (is_progressive(s->state)) {
        // Midpoints describe sequential decodes only: no part starts from one.
        ZORVIKIVO_OsFree(dec->midpoints.slots[0]);
        dec->midpoints.slots[0] = nullptr;
      } else if (!make_parts(dec, s, width, height)) {
        release_strip(dec);
        return kIterFailed;
      }
    }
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
  // Progressive: the first call makes the coefficient rows, the later ones
  // walk the scans, pausing after a few (unless the 1/8 output comes from the
  // first scan alone).
  if (eighth_from_first_scan(state)) {
    s->stage = Stage::kEighthFirst;
    s->prepared = true;
    return kIterDone;
  }
  if (!s->walking) {
    if (start_progressive_walk(state, &s->walk) != kEngineOk) {
      release_strip(dec);
      return kIterFailed;
    }
    s->walking = true;
    return kIterAgain;
  }
  for (;;) {
    switch (step_progressive_walk(state, &s->walk)) {
      case WalkStep::kMore:
        if (pause_after_scan(dec->source, state->scan_index)) return kIterAgain;
        continue;
      case WalkStep::kDone:
        s->stage = Stage::kReady;
        s->prepared = true;
        return kIterDone;
      case WalkStep::kFailed:
        release_strip(dec);
        return kIterFailed;
    }
  }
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
  if (s->context != nullptr) return end_strips(dec, kIterFailed);
  // The enlarging drivers hand over their rows in pairs that these strips
  // cannot cut: a decode enlarged to its target is refused here.
  if (state->output_height > state->scaled_height || state->output_width > state->scaled_width) {
    ZV_LOGI(zv::jpeg::kTag, "ZORVIKIVO_DecodeJPEGIter : enlarged target not supported");
    return end_strips(dec, kIterFailed);
  }
  switch (pull_rows(dec, s, rows, (flags & ZV_STRIP_BUFFER) != 0 ? rows : 0)) {
    case Pull::kFull:
      return kIterAgain;
    case Pull::kCancelled:
      return end_strips(dec, kIterCancelled);
    case Pull::kNothing:
      return end_strips(dec, kIterFailed);
    case Pull::kFailed:
      return end_strips(dec, kIterFailed);
    case Pull::kEnd:
      break;
  }
  return finish_strips(dec, s);
}

ZV_API int32_t ZORVIKIVO_DecodeJPEGIter4HMF(DecInfo* dec, void* out, uint32_t width,
                                            uint32_t /*height*/, uint32_t flags, uint32_t rows) {
  return context_strip(dec, out, width, flags, rows);
}

ZV_API int32_t ZORVIKIVO_DecodeJPEGMidpIter4HMF(DecInfo* dec, void* out, uint32_t width,
                                                uint32_t /*height*/, uint32_t flags, int32_t part,
                                                uint32_t rows) {
  StripDecoder* shell = shell_of(dec);
  if (shell == nullptr) return kIterFailed;
  const bool midpoints = dec->midpoints.slots[0] != nullptr && dec->midpoints.count > 0;
  if (!midpoints || part == 1) {
    StripDecoder* s = strip_of(dec);
    if (s == nullptr) return kIterFailed;
    dec->sample_size = divisor_of(s->state);
    return context_strip(dec, out, width, flags, rows);
  }
  const int32_t count =
      dec->midpoints.count < kDecMidpointSlots ? dec->midpoints.count : kDecMidpointSlots;
  if (part < 2 || part > count + 1 || shell->parts[part - 2] == nullptr) return kIterFailed;
  return part_strip(dec, shell, part - 2, out, width, flags, rows);
}

ZV_API int32_t ZORVIKIVO_AbortJPEGIter(DecInfo* dec) {
  if (dec == nullptr) return kIterNothing;
  StripDecoder* shell = shell_of(dec);
  if (shell != nullptr) release_parts(shell);
  StripDecoder* s = strip_of(dec);
  if (s == nullptr && shell != nullptr) release_strip(dec);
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
  const StripDecoder* s = shell_of(dec);
  if (mid == nullptr || s == nullptr) return 0;
  const StripDecoder* part = strip_of(s->parts[index - 1]);
  if (part == nullptr) return 0;
  const uint32_t imcu_rows = midpoint_u32(mid, kMidImcuRowCounter);
  const int64_t row = int64_t{imcu_rows} * part->state->mcu_height / divisor;
  return row > INT32_MAX ? 0 : static_cast<int32_t>(row);
}

}  // extern "C"

