// First image of a GIF into a caller buffer: background fill, then the frame
// line by line.
#include <cstring>

#include "codecs/gif_decoder.h"

namespace {

// Fills `pixels` pixels at `out` with the background, or with the
// transparent colour when the frame has one.
void fill_background(const GIFDecoderInfo* c, uint8_t* out, size_t pixels) {
  const bool transparent = c->transparency != 0;
  const int32_t index = transparent ? c->transparent_index : c->background_index;
  const uint32_t e = (index >= 0 && index < kGifTableEntries && c->active_table != nullptr)
                         ? c->active_table[index]
                         : 0;
  switch (c->output_format) {
    case kGifOutIndex8:
      std::memset(out, static_cast<uint8_t>(index), pixels);
      break;
    case kGifOutRgba8888:
    case kGifOutBgra8888: {
      const uint32_t v = transparent ? 0 : e;
      for (size_t i = 0; i < pixels; ++i) std::memcpy(out + 4 * i, &v, sizeof(v));
      break;
    }
    case kGifOutRgb888: {
      const uint8_t rgb[3] = {static_cast<uint8_t>(e >> 20), static_cast<uint8_t>(e >> 10),
                              static_cast<uint8_t>(e)};
      for (size_t i = 0; i < pixels; ++i) std::memcpy(out + 3 * i, rgb, 3);
      break;
    }
    case kGifOutRgb565: {
      const uint16_t v = zv::gif::lanes_to_rgb565(e);
      for (size_t i = 0; i < pixels; ++i) std::memcpy(out + 2 * i, &v, sizeof(v));
      break;
    }
    default:
      break;
  }
}

}  // namespace

extern "C" ZV_API int32_t ZORVIKIVOI_DecodeGIF(DecInfo* dec, void* out, uint32_t width,
                                               uint32_t height) {
  if (dec == nullptr || out == nullptr || width > INT32_MAX || height > INT32_MAX) return 0;
  GIFDecoderInfo* c = zv::gif::kept_context(dec);
  size_t fill_pixels = 0;
  if (c != nullptr) {
    // Prepared by a hook: rows of the fitted width from `out`, which must
    // hold them all.
    size_t need = 0;
    if (zv::gif::pixel_size_of(c->output_format) == 0 ||
        !zv::gif::checked_size(c->fitted_width, c->fitted_height, 1, &need) ||
        static_cast<uint64_t>(width) * height < need ||
        (c->animation && c->canvas == nullptr &&
         !zv::gif::make_canvas(c, c->transparency ? kGifUnpainted : kGifCleared))) {
      zv::gif::release_kept_context(dec);
      return 0;
    }
    c->output_start = static_cast<uint8_t*>(out);
    fill_pixels = static_cast<size_t>(width) * height;
  } else {
    c = KIVOI_InitializeGIF(dec, static_cast<int32_t>(width), static_cast<int32_t>(height), 0,
                            out);
    if (c == nullptr) return 0;
    if (!KIVOI_SeekImageData(nullptr, c)) {
      KIVOI_DelGIFDecoderInfo(c);
      return 0;
    }
    dec->gif.transparent = c->transparency == 1 ? 1 : 0;
    // The buffer holds the request, or the fitted picture with fit 0x100.
    const GifGeometry g =
        gif_fit(c->screen_width, c->screen_height, width, height, dec->options);
    fill_pixels = static_cast<size_t>(g.buffer_width) * static_cast<size_t>(g.buffer_height);
  }
  int32_t result = 0;
  if (c->frame_width != 0 && c->frame_height != 0) {
    fill_background(c, static_cast<uint8_t*>(out), fill_pixels);
    c->current_row = c->frame_top;
    result = KIVOI_DecodeGIFImage(c->window->source, c, c->output_start);
  }
  if (zv::gif::kept_context(dec) == c) {
    zv::gif::release_kept_context(dec);
  } else {
    KIVOI_DelGIFDecoderInfo(c);
  }
  return result;
}
