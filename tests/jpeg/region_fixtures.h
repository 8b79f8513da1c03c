// Records, maps and decodes shared by the region-map and region-decoding
// tests.
#ifndef ZORVI_TESTS_JPEG_REGION_FIXTURES_H_
#define ZORVI_TESTS_JPEG_REGION_FIXTURES_H_

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "frame/dec_info.h"
#include "tests/jpeg/color_reference.h"
#include "tests/jpeg/decode_fixtures.h"
#include "tests/oracle/jpeg_oracle.h"
#include "zorvi/kivoj_engine.h"
#include "zorvi/zorvikivo_decode.h"
#include "zorvi/zorvikivo_probe.h"
#include "zorvi/zorvikivo_region.h"

namespace zv::test {

// A probed record over memory; its kept state (a map) is released with it.
struct RegionRecord {
  explicit RegionRecord(const Bytes& jpeg, uint32_t format, uint32_t options = ZV_OPT_KEEP_REGION_MAP) {
    dec = ZORVIKIVO_CreateDecInfo(ZORVIKIVO_IO_MEMORY, const_cast<uint8_t*>(jpeg.data()),
                                  static_cast<int32_t>(jpeg.size()), static_cast<int32_t>(format),
                                  options);
    if (dec != nullptr) {
      ImageInfo info{};
      ZORVIKIVO_Parser(dec, &info);
    }
  }
  ~RegionRecord() {
    if (dec == nullptr) return;
    ZORVIKIVO_DestroyJpegInfo(dec);
    ZORVIKIVO_DestroyDecInfo(dec);
  }
  RegionRecord(const RegionRecord&) = delete;
  RegionRecord& operator=(const RegionRecord&) = delete;
  DecInfo* dec = nullptr;
};

struct Rect {
  int32_t x, y, w, h;
};

inline std::string rect_text(const Rect& r) {
  return std::to_string(r.w) + "x" + std::to_string(r.h) + "+" + std::to_string(r.x) + "+" +
         std::to_string(r.y);
}

// Sides of the image at 1 / sample, as the region entry rounds them.
inline uint32_t scaled_side(int32_t side, int32_t sample) {
  return static_cast<uint32_t>((side + sample / 2) / sample);
}

struct RegionResult {
  int32_t r = 0;
  bool guard_intact = false;
  Bytes pixels;
};

// ZORVIKIVO_DecodeRegion into a buffer of exactly the rectangle's size.
inline RegionResult decode_region(DecInfo* dec, uint32_t format, const Rect& rect, int32_t sample) {
  RegionResult out;
  GuardedBuffer buffer(ref_canvas_bytes(format, static_cast<uint32_t>(rect.w),
                                        static_cast<uint32_t>(rect.h)));
  out.r = ZORVIKIVO_DecodeRegion(dec, buffer.data(), scaled_side(dec->image_width, sample),
                                 scaled_side(dec->image_height, sample), rect.x, rect.y, rect.w,
                                 rect.h, sample);
  out.guard_intact = buffer.intact();
  out.pixels = buffer.contents();
  return out;
}

// The same rectangle through the window path (no map): the reference the
// map must reproduce byte for byte, layout rules included.
inline RegionResult decode_window(const Bytes& jpeg, uint32_t format, const Rect& rect,
                                  int32_t sample) {
  RegionRecord rec(jpeg, format, 0);
  return decode_region(rec.dec, format, rect, sample);
}

// The whole image at 1 / sample.
inline RegionResult decode_whole(const Bytes& jpeg, uint32_t format, int32_t sample, int32_t w,
                                 int32_t h) {
  RegionRecord rec(jpeg, format, 0);
  RegionResult out;
  const uint32_t sw = scaled_side(w, sample), sh = scaled_side(h, sample);
  GuardedBuffer buffer(ref_canvas_bytes(format, sw, sh));
  out.r = ZORVIKIVO_DecodeJPEG(rec.dec, buffer.data(), sw, sh);
  out.guard_intact = buffer.intact();
  out.pixels = buffer.contents();
  return out;
}

// Rows rect.y .. of columns rect.x .. of a packed image `width` pixels wide.
inline Bytes crop_packed(const Bytes& image, uint32_t width, uint32_t bpp, const Rect& rect) {
  Bytes out;
  out.reserve(static_cast<size_t>(rect.w) * rect.h * bpp);
  for (int32_t r = 0; r < rect.h; ++r) {
    const size_t at = (static_cast<size_t>(rect.y + r) * width + rect.x) * bpp;
    out.insert(out.end(), image.begin() + static_cast<long>(at),
               image.begin() + static_cast<long>(at + static_cast<size_t>(rect.w) * bpp));
  }
  return out;
}

// The first differing pixel of two packed images `width` pixels wide, by
// position, or an empty text.
inline std::string first_pixel_difference(const Bytes& got, const Bytes& want, uint32_t width,
                                          uint32_t bpp) {
  if (got.size() != want.size()) {
    return "size " + std::to_string(got.size()) + " != " + std::to_string(want.size());
  }
  for (size_t i = 0; i < got.size(); ++i) {
    if (got[i] == want[i]) continue;
    const size_t p = i / bpp;
    char text[128];
    std::snprintf(text, sizeof text, "pixel (%zu, %zu) byte %zu: got %u, want %u", p % width,
                  p / width, i % bpp, got[i], want[i]);
    return text;
  }
  return {};
}

}  // namespace zv::test

#endif  // ZORVI_TESTS_JPEG_REGION_FIXTURES_H_
