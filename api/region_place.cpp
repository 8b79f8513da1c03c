// Clip-and-place: rectangles that reach past the image decode their visible
// part into a staging buffer, which is then placed into the caller's output
// of the whole rectangle; the rest of the output keeps what it held (YUV
// output is black there). One function per source: the JPEG region map, the
// PNG region index and a whole RGBA8888 image.
#include <algorithm>
#include <cstring>

#include "api/region_internal.h"
#include "frame/dec_info.h"
#include "frame/os_wrappers.h"
#include "transform/transform.h"
#include "zorvi/zorvikivo_codes.h"
#include "zorvi/zorvikivo_region.h"
#include "zorvi/zv_region.h"

namespace zv::api {

RegionClip clip_region(int32_t x, int32_t y, int32_t w, int32_t h, int32_t width,
                       int32_t height) {
  RegionClip c;
  const int64_t x1 = std::min<int64_t>(int64_t{x} + w, width);
  const int64_t y1 = std::min<int64_t>(int64_t{y} + h, height);
  c.x0 = std::max(x, 0);
  c.y0 = std::max(y, 0);
  c.visible_width = x1 > c.x0 ? static_cast<int32_t>(x1 - c.x0) : 0;
  c.visible_height = y1 > c.y0 ? static_cast<int32_t>(y1 - c.y0) : 0;
  c.clipped = c.x0 != x || c.y0 != y || c.visible_width != w || c.visible_height != h;
  return c;
}

size_t pixel_bytes(int64_t width, int64_t height, int32_t bpp) {
  size_t bytes = 0;
  if (width < 1 || height < 1 || width > INT32_MAX || height > INT32_MAX ||
      !zv::transform::image_bytes(static_cast<int32_t>(width), static_cast<int32_t>(height),
                                  static_cast<size_t>(bpp), &bytes)) {
    return 0;
  }
  return bytes;
}

namespace {

constexpr char kJpegName[] = "ZvDoDecodeRegionEx";
constexpr char kPngName[] = "ZvDoDecodeRegionPNGEx";

constexpr int kSiteJpegNullRecord = 283;
constexpr int kSiteJpegNoStaging = 404;
constexpr int kSitePngNullHandle = 613;
constexpr int kSitePngNoStaging = 729;

constexpr uint8_t kLumaBlack = 0;
constexpr uint8_t kChromaNeutral = 128;

// Output colour format of a selector; other selectors keep `current`.
int32_t format_of_selector(int32_t selector, int32_t current) {
  switch (selector) {
    case ZV_REGION_RGBA8888: return ZV_COLOR_RGBA8888;
    case ZV_REGION_RGB565: return ZV_COLOR_RGB565;
    case ZV_REGION_I420: return ZV_COLOR_YUV420;
    case ZV_REGION_NV12: return ZV_COLOR_NV12;
    default: return current;
  }
}

// How a JPEG output format is laid out, for placing.
enum class Layout { kPacked, kI420, kSemiPlanar, kOther };

Layout layout_of(int32_t format, int32_t* bpp) {
  switch (format) {
    case ZV_COLOR_RGB565: *bpp = 2; return Layout::kPacked;
    case ZV_COLOR_RGBA8888:
    case ZV_COLOR_BGRA8888:
    case ZV_COLOR_ARGB8888: *bpp = 4; return Layout::kPacked;
    case ZV_COLOR_YUV420: *bpp = 1; return Layout::kI420;
    case ZV_COLOR_NV21:
    case ZV_COLOR_NV12: *bpp = 1; return Layout::kSemiPlanar;
    default: *bpp = 0; return Layout::kOther;
  }
}

// Bytes of a w x h image in `layout`, 0 when it does not fit.
size_t layout_bytes(Layout layout, int32_t bpp, int32_t w, int32_t h) {
  size_t bytes = 0;
  if (layout == Layout::kPacked) return pixel_bytes(w, h, bpp);
  // A semi-planar chroma row is the width rounded up to even: the same
  // count as the two half-size planes of 4:2:0.
  if (!zv::transform::yuv420_bytes(w, h, &bytes)) return 0;
  return bytes;
}

// Copies `rows` rows of `count` bytes from src (row length src_stride) to
// dst (row length dst_stride) at byte column `column` from row `row` on,
// keeping inside dst_rows rows and dst_stride bytes.
void place_rows(const uint8_t* src, size_t src_stride, int32_t rows, int32_t count, uint8_t* dst,
                size_t dst_stride, int32_t dst_rows, int32_t row, int32_t column) {
  if (column < 0 || row < 0 || static_cast<size_t>(column) >= dst_stride) return;
  const size_t n = std::min(static_cast<size_t>(count), dst_stride - static_cast<size_t>(column));
  for (int32_t r = 0; r < rows && row + r < dst_rows; ++r) {
    std::memcpy(dst + static_cast<size_t>(row + r) * dst_stride + static_cast<size_t>(column),
                src + static_cast<size_t>(r) * src_stride, n);
  }
}

// Places the visible part (staging, clip.visible_width x visible_height in
// `layout`) into `out`, w x h of the same layout.
void place_jpeg(Layout layout, int32_t bpp, const uint8_t* staging, const RegionClip& clip,
                int32_t x, int32_t y, uint8_t* out, int32_t w, int32_t h) {
  const int32_t vw = clip.visible_width, vh = clip.visible_height;
  const int32_t dx = clip.x0 - x, dy = clip.y0 - y;
  if (layout == Layout::kPacked) {
    place_rows(staging, static_cast<size_t>(vw) * bpp, vh, vw * bpp, out,
               static_cast<size_t>(w) * bpp, h, dy, dx * bpp);
    return;
  }
  const size_t luma = static_cast<size_t>(w) * h;
  const size_t visible_luma = static_cast<size_t>(vw) * vh;
  const int32_t chroma_rows = zv::transform::chroma_extent(h);
  const int32_t visible_chroma_rows = zv::transform::chroma_extent(vh);
  // The outside comes out black: luma 0, chroma neutral.
  std::memset(out, kLumaBlack, luma);
  place_rows(staging, static_cast<size_t>(vw), vh, vw, out, static_cast<size_t>(w), h, dy, dx);
  if (layout == Layout::kI420) {
    const int32_t cw = zv::transform::chroma_extent(w);
    const int32_t vcw = zv::transform::chroma_extent(vw);
    const size_t plane = static_cast<size_t>(cw) * chroma_rows;
    const size_t visible_plane = static_cast<size_t>(vcw) * visible_chroma_rows;
    std::memset(out + luma, kChromaNeutral, 2 * plane);
    for (int p = 0; p < 2; ++p) {
      place_rows(staging + visible_luma + p * visible_plane, static_cast<size_t>(vcw),
                 visible_chroma_rows, vcw, out + luma + p * plane, static_cast<size_t>(cw),
                 chroma_rows, dy / 2, (dx + 1) / 2);
    }
    return;
  }
  // Interleaved chroma rows of the width rounded up to even.
  const int32_t stride = 2 * zv::transform::chroma_extent(w);
  const int32_t visible_stride = 2 * zv::transform::chroma_extent(vw);
  std::memset(out + luma, kChromaNeutral, static_cast<size_t>(stride) * chroma_rows);
  place_rows(staging + visible_luma, static_cast<size_t>(visible_stride), visible_chroma_rows,
             visible_stride, out + luma, static_cast<size_t>(stride), chroma_rows, dy / 2, dx);
}

// The scaled side the JPEG region decoder lays its image out at (rounded).
uint32_t rounded_side(int32_t side, int32_t s) {
  return static_cast<uint32_t>((int64_t{side} + s / 2) / s);
}

// Places the PNG subset of the visible part (staging: visible_width / s x
// visible_height / s RGBA pixels) into `out`, rows of w / s pixels, for
// the rows of the output that lie inside the image at 1 / s.
void place_sampled(const uint8_t* staging, const RegionClip& clip, int32_t x, int32_t y,
                   int32_t w, int32_t h, int32_t s, int32_t image_height, uint8_t* out) {
  const int32_t sw = clip.visible_width / s, sh = clip.visible_height / s;
  const int32_t out_w = w / s, out_h = h / s;
  const int32_t first = y / s;
  const int32_t start = std::max(first, 0);
  const int32_t end = std::min((y + h) / s, image_height / s);
  const int32_t rows = std::min(end - start, sh);
  if (rows < 1 || sw < 1) return;
  place_rows(staging, static_cast<size_t>(sw) * 4, rows, sw * 4, out,
             static_cast<size_t>(out_w) * 4, out_h, start - first, (clip.x0 - x) / s * 4);
}

}  // namespace
}  // namespace zv::api

using zv::api::RegionClip;

extern "C" ZV_API int32_t ZvDoDecodeRegionEx(DecInfo* record, void* out, int32_t x, int32_t y,
                                             int32_t w, int32_t h, int32_t selector, int32_t s) {
  using namespace zv::api;
  if (record == nullptr) {
    region_log(kJpegName, kSiteJpegNullRecord);
    return 0;
  }
  // A sample size below 1 has no scaled image; an empty rectangle nothing
  // to decode.
  if (out == nullptr || s < 1 || w < 1 || h < 1) return 0;
  const int32_t scaled_w = record->image_width / s, scaled_h = record->image_height / s;
  const RegionClip clip = clip_region(x, y, w, h, scaled_w, scaled_h);
  record->sample_size = s;
  record->output_format = format_of_selector(selector, record->output_format);
  const uint32_t layout_w = rounded_side(record->image_width, s);
  const uint32_t layout_h = rounded_side(record->image_height, s);
  if (!clip.clipped) {
    return ZORVIKIVO_DecodeRegion(record, out, layout_w, layout_h, x, y, w, h, s);
  }
  if (clip.empty()) return 0;
  int32_t bpp = 0;
  const Layout layout = layout_of(record->output_format, &bpp);
  if (layout == Layout::kOther) return 0;  // no placing rule for this layout
  const size_t bytes = layout_bytes(layout, bpp, clip.visible_width, clip.visible_height);
  auto* staging = bytes != 0 ? static_cast<uint8_t*>(ZORVIKIVO_OsMalloc(bytes)) : nullptr;
  if (staging == nullptr) {
    region_log(kJpegName, kSiteJpegNoStaging);
    return 0;
  }
  const int32_t r = ZORVIKIVO_DecodeRegion(record, staging, layout_w, layout_h, clip.x0, clip.y0,
                                           clip.visible_width, clip.visible_height, s);
  if (r != 0) place_jpeg(layout, bpp, staging, clip, x, y, static_cast<uint8_t*>(out), w, h);
  ZORVIKIVO_OsFree(staging);
  return r;
}

extern "C" ZV_API int32_t ZvDoDecodeRegionPNGEx(ZPNGRegionHandle* handle, void* out, int32_t x,
                                                int32_t y, int32_t w, int32_t h,
                                                int32_t selector, int32_t s) {
  using namespace zv::api;
  if (handle == nullptr) {
    region_log(kPngName, kSitePngNullHandle);
    return 0;
  }
  // The subset decode writes RGBA8888 only: other layouts would not fit
  // the caller's buffer.
  if (out == nullptr || s < 1 || w < s || h < s || selector != ZV_REGION_RGBA8888) return 0;
  if (handle->width > INT32_MAX || handle->height > INT32_MAX) return 0;
  const auto width = static_cast<int32_t>(handle->width);
  const auto height = static_cast<int32_t>(handle->height);
  const RegionClip clip = clip_region(x, y, w, h, width, height);
  if (!clip.clipped) return onDecodeZPNGSubset(handle, out, x, y, w, h, s);
  if (clip.visible_width < s || clip.visible_height < s) return 0;
  const size_t bytes = pixel_bytes(clip.visible_width / s, clip.visible_height / s, 4);
  auto* staging = bytes != 0 ? static_cast<uint8_t*>(ZORVIKIVO_OsMalloc(bytes)) : nullptr;
  if (staging == nullptr) {
    region_log(kPngName, kSitePngNoStaging);
    return 0;
  }
  const int32_t r = onDecodeZPNGSubset(handle, staging, clip.x0, clip.y0, clip.visible_width,
                                       clip.visible_height, s);
  if (r != 0) place_sampled(staging, clip, x, y, w, h, s, height, static_cast<uint8_t*>(out));
  ZORVIKIVO_OsFree(staging);
  return r;
}

extern "C" ZV_API int32_t ZvDoDecodeRegionStdEx(const uint8_t* full, void* out,
                                                int32_t image_width, int32_t image_height,
                                                int32_t x, int32_t y, int32_t w, int32_t h,
                                                int32_t selector, int32_t s) {
  using namespace zv::api;
  (void)s;  // the rectangle is copied at full size; callers resize it
  if (full == nullptr || out == nullptr || w < 1 || h < 1 || image_width < 1 ||
      image_height < 1 || selector != ZV_REGION_RGBA8888) {
    return 0;
  }
  const RegionClip clip = clip_region(x, y, w, h, image_width, image_height);
  if (clip.empty()) return 0;
  // Rows are copied straight from the image: it stays unchanged, so no
  // staging copy is needed for the clipped case either.
  const size_t image_stride = static_cast<size_t>(image_width) * 4;
  place_rows(full + static_cast<size_t>(clip.y0) * image_stride + static_cast<size_t>(clip.x0) * 4,
             image_stride, clip.visible_height, clip.visible_width * 4,
             static_cast<uint8_t*>(out), static_cast<size_t>(w) * 4, h, clip.y0 - y,
             (clip.x0 - x) * 4);
  return 1;
}
