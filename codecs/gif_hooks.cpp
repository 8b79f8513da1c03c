// Entry points for an outside GIF decoder that prepares the context itself
// (sample size, palette-index output), the context queries, and the entry
// points kept for callers that link to them.
#include <cstring>

#include "codecs/gif_decoder.h"
#include "frame/os_wrappers.h"

namespace {

constexpr int32_t kMaxAnimatedSide = 30000;
constexpr int32_t kMaxAnimationSlots = 4;

// A side shorter than the sample still yields one pixel: 5 sampled by 8 gives 1, while 101 sampled
// by 4 rounds down to 25.
int32_t sampled(int32_t side, int32_t sample) { return side < sample ? 1 : side / sample; }

}  // namespace

extern "C" {

// Ownership changes hands halfway: until keep_context succeeds, each failure must delete the
// context here. Afterwards the record holds it, so later failures just return 0 and leave it for
// ZORVIKIVOI_DeleteGIFInfo.
ZV_API int32_t ZORVIKIVOI_ParseGIFHeader_SKIA(IoSource* input, DecInfo* dec, int32_t sample,
                                              int32_t animated) {
  if (sample < 1 || input == nullptr || dec == nullptr) return 0;
  const int32_t format = dec->output_format;
  if (format != kGifOutRgba8888 && format != kGifOutBgra8888 && format != kGifOutIndex8) return 0;
  GIFDecoderInfo* c = zv::gif::new_context(input, format);
  if (c == nullptr) return 0;
  if (!zv::gif::parse_header_at_cursor(c)) {
    KIVOI_DelGIFDecoderInfo(c);
    return 0;
  }
  if (c->global_count > 0) {
    c->active_table = c->global_table;
    c->active_count = c->global_count;
  }
  dec->image_width = c->screen_width;
  dec->image_height = c->screen_height;
  // The screen size is already in the record at this point, so a caller can read it even when the
  // animated side limit refuses the picture.
  if (animated && (c->screen_width > kMaxAnimatedSide || c->screen_height > kMaxAnimatedSide)) {
    KIVOI_DelGIFDecoderInfo(c);
    return 0;
  }
  if (!zv::gif::keep_context(dec, c)) {
    KIVOI_DelGIFDecoderInfo(c);
    return 0;
  }
  const int32_t w = sampled(c->screen_width, sample), h = sampled(c->screen_height, sample);
  if (!zv::gif::set_output_size(c, w, h)) return 0;
  dec->output_width = w;
  dec->output_height = h;
  c->one_to_one = sample == 1 ? 1 : 0;
  if (!KIVOI_SeekImageData(nullptr, c)) return 0;
  // Only the row buffer is made here; ZORVIKIVOI_DecodeGIF makes the canvas when it finds an
  // animated context without one.
  if (animated) {
    c->animation = 1;
    if (!zv::gif::ensure_row_buffer(c)) return 0;
  }
  return 1;
}

// Resizing can clear one_to_one but does not set it, so a context prepared with a sample above 1
// keeps using the column map even at screen size.
ZV_API int32_t KIVOI_InitializeGIF_SKIA(GIFDecoderInfo* c, int32_t width, int32_t height) {
  if (!zv::gif::set_output_size(c, width, height)) return 0;
  // The one-to-one writer covers the whole screen: only for a screen-sized output.
  if (width != c->screen_width || height != c->screen_height) c->one_to_one = 0;
  return 1;
}

ZV_API int32_t ZORVIKIVOI_SetGIF_SKIA(DecInfo* dec, int32_t width, int32_t height) {
  GIFDecoderInfo* c = zv::gif::kept_context(dec);
  if (!zv::gif::set_output_size(c, width, height)) return 0;
  // The column map is right at every size: with equal widths (k*W + W/2) / W is simply k.
  c->one_to_one = 0;
  return 1;
}

ZV_API int32_t ZORVIKIVOI_DeleteGIFInfo(DecInfo* dec) {
  if (dec == nullptr) return 0;
  zv::gif::release_kept_context(dec);
  return 1;
}

// Frees the n entries and then the array itself, so both must come from the ZORVIKIVO_Os
// allocator, as the block from ZORVIKIVOI_SetDecodeAGIFBuffer does.
ZV_API void ZORVIKIVOI_DeleteGIFInfo_SKIA(void** pointers, int32_t n) {
  if (pointers == nullptr) return;
  for (int32_t i = 0; i < n; ++i) {
    ZORVIKIVO_OsFree(pointers[i]);
    pointers[i] = nullptr;
  }
  ZORVIKIVO_OsFree(pointers);
}

// Each output pointer is optional, and none is written when the record keeps no context.
ZV_API int32_t ZORVIKIVOI_GetColorInfo(DecInfo* dec, int32_t* count_out, int32_t* transparent_out,
                                       int32_t* delay_out) {
  const GIFDecoderInfo* c = zv::gif::kept_context(dec);
  if (c == nullptr) return 0;
  if (transparent_out != nullptr) *transparent_out = c->transparent_index;
  if (count_out != nullptr) *count_out = c->active_count;
  if (delay_out != nullptr) *delay_out = c->frame_delay;
  return 1;
}

ZV_API uint32_t* ZORVIKIVOI_GetColorMap(DecInfo* dec) {
  GIFDecoderInfo* c = zv::gif::kept_context(dec);
  if (c == nullptr) return nullptr;
  uint32_t* table = c->active_table;
  if (table != nullptr && c->output_format == kGifOutBgra8888) {
    for (int32_t i = 0; i < c->active_count && i < kGifTableEntries; ++i) {
      const uint32_t e = table[i];
      // Exchanges the lowest byte with the third and leaves the other two: 0xFF112233 becomes
      // 0xFF332211.
      table[i] = (e & 0xFF00FF00u) | (e & 0xFFu) << 16 | ((e >> 16) & 0xFFu);
    }
  }
  return table;
}

// Returns n null pointers, at most four, in a block the caller owns. For n of 0 one byte is still
// allocated, so null means refusal or lack of memory.
ZV_API void** ZORVIKIVOI_SetDecodeAGIFBuffer(void* first, void* second, int32_t n) {
  (void)first;
  (void)second;
  if (n < 0 || n > kMaxAnimationSlots) return nullptr;
  const size_t bytes = static_cast<size_t>(n) * sizeof(void*);
  void* block = ZORVIKIVO_OsMalloc(bytes > 0 ? bytes : 1);
  if (block == nullptr) return nullptr;
  std::memset(block, 0, bytes > 0 ? bytes : 1);
  return static_cast<void**>(block);
}

ZV_API int32_t ZORVIKIVOI_AborAGIF(DecInfo* dec) {
  (void)dec;
  return 0;
}

// Leaves the record and the output untouched and reports 0.
ZV_API int32_t ZORVIKIVOI_DecodeAGIFIter(DecInfo* dec, void* out, uint32_t width, uint32_t height) {
  (void)dec;
  (void)out;
  (void)width;
  (void)height;
  return 0;
}

ZV_API int32_t ZORVIKIVOI_AbortGIFIter(DecInfo* dec) {
  (void)dec;
  return 0;
}

}  // extern "C"
