// Bilinear resize of I420, NV21, NV12, RGBA8888 and BGRA8888 into a cleared
// canvas, on the calling thread or in bands on the pool (see
// resize_bilinear.h).
#include "transform/resize_bilinear.h"

#include <cstring>

#include "frame/os_wrappers.h"
#include "platform/android_log.h"
#include "transform/band_frame.h"
#include "transform/resize_bilinear_kernels.h"
#include "transform/transform.h"

namespace zv::transform {
namespace {

// Maps every destination row and column to a source index and a 12-bit fraction, then blends two
// rows by two columns in integer arithmetic. bilinear_resize checks the arguments, builds the
// index tables, clears a requested canvas and hands row ranges to _zv_bilinear_tp, through pool
// bands or as one whole-image record. The bands share the tables and the source read-only and
// write separate destination rows, so the tables may be freed only after the job has run.
// bilinear_halving sits on top and shrinks strongly reduced images by repeated halving before a
// last resize to the wanted size.
constexpr uint32_t kFracOne = 4096;
constexpr float kFracScale = 4096.0f;
// The two axis weights of a tap sum to 4096, so the four products sum to 4096 x 4096 = 2^24, which
// this shift divides out.
constexpr int kWeightShift = 24;
constexpr int32_t kPackedBytes = 4;
constexpr uint8_t kChromaBackground = 128;

// Gives the bytes per pixel of the first plane only: 1 for the 4:2:0 formats, whose chroma is
// addressed separately. 0 marks a format this resize does not handle, and callers turn it into a
// failure.
int32_t format_bpp(int32_t format) {
  if (is_yuv420_format(format)) {
    return 1;
  }
  return format == kFormatRgba8888 || format == kFormatBgra8888 ? kPackedBytes : 0;
}

// Everything one resize reads and writes, taken from the arguments or the request.
struct Geometry {
  const uint8_t* src;
  const uint8_t* src_c0;  // U plane, or the interleaved chroma plane
  const uint8_t* src_c1;  // V plane (planar)
  int32_t sw;
  int32_t sh;
  int32_t src_stride;  // pixels
  int32_t format;
  int32_t bpp;
  uint8_t* dst;
  int32_t canvas_w;
  int32_t canvas_h;
  int32_t x;
  int32_t y;
  int32_t dw;
  int32_t dh;
  int32_t cols;
  int32_t rows;
};

bool sizes_ok(int32_t sw, int32_t sh, int32_t dw, int32_t dh) {
  if (sw >= 1 && sh >= 1 && dw >= 1 && dh >= 1) {
    return true;
  }
  ZV_LOGI(kTagResize, "wdt : %d, hgt : %d, reWdt : %d, reHgt : %d", sw, sh, dw, dh);
  return false;
}

// With a request, the source size, stride, format, canvas and offsets come from it and the format
// argument is ignored; dw and dh always come from the arguments. Without one, the sizes stay 0
// until tight_geometry fills them, so that call must follow before the geometry is used.
bool make_geometry(const uint8_t* src, uint8_t* dst, int32_t dw, int32_t dh, int32_t format,
                   const ZvTransformRequest* request, Geometry* g) {
  *g = Geometry{};
  g->src = src;
  g->dst = dst;
  g->dw = dw;
  g->dh = dh;
  if (request != nullptr) {
    g->sw = request->src_width;
    g->sh = request->src_height;
    g->src_stride = request->src_stride;
    g->format = request->src_format;
    g->canvas_w = request->canvas_width;
    g->canvas_h = request->canvas_height;
    g->x = request->offset_x;
    g->y = request->offset_y;
  } else {
    g->format = format;  // sizes from tight_geometry
  }
  g->bpp = format_bpp(g->format);
  if (g->bpp == 0 || src == nullptr || dst == nullptr) {
    return false;
  }
  if (request == nullptr) {
    return true;
  }
  // The offsets must not be negative because bilinear_rows casts them to size_t. A stride below
  // the width would let a row run into the next one.
  if (g->sw < 1 || g->sh < 1 || g->src_stride < g->sw || g->canvas_w < 0 || g->canvas_h < 0 ||
      g->x < 0 || g->y < 0) {
    return false;
  }
  if (g->format == kFormatI420) {
    g->src_c0 = request->plane_u;
    g->src_c1 = request->plane_v;
  } else if (is_yuv420_format(g->format)) {
    g->src_c0 = request->plane_uv;
    g->src_c1 = request->plane_uv;
  }
  // Both chroma pointers are checked here because bilinear_rows takes the planes straight from the
  // request and does not test them again.
  return !is_yuv420_format(g->format) || (g->src_c0 != nullptr && g->src_c1 != nullptr);
}

// Completes a geometry without a request: a tight canvas, chroma behind the source luma.
bool tight_geometry(int32_t sw, int32_t sh, Geometry* g) {
  g->sw = sw;
  g->sh = sh;
  g->src_stride = sw;
  g->canvas_w = g->dw;
  g->canvas_h = g->dh;
  size_t luma = 0;
  // The luma size is needed to find the chroma planes, so a size that image_bytes rejects ends the
  // call before any pointer is derived from it.
  if (!image_bytes(sw, sh, static_cast<size_t>(g->bpp), &luma)) {
    return false;
  }
  if (is_yuv420_format(g->format)) {
    g->src_c0 = g->src + luma;
    g->src_c1 = g->format == kFormatI420
                    ? g->src_c0 + static_cast<size_t>(chroma_extent(sw)) * chroma_extent(sh)
                    : g->src_c0;
  }
  return true;
}

// One index and one fraction per destination column (dw entries) and row (dh entries).
// bilinear_resize owns the arrays; band records only borrow the pointers.
struct Tables {
  int32_t* x_index;
  int32_t* x_frac;
  int32_t* y_index;
  int32_t* y_frac;
};

void tables_free(Tables* t) {
  ZORVIKIVO_OsFree(t->x_index);
  ZORVIKIVO_OsFree(t->x_frac);
  ZORVIKIVO_OsFree(t->y_index);
  ZORVIKIVO_OsFree(t->y_frac);
  *t = Tables{};
}

// Position i maps to i * s / d, with no half-pixel shift, so destination 0 falls exactly on source
// 0. With s = 4 and d = 8 the ratio is 0.5, and i = 3 gives position 1.5: index 1, fraction 2048.
void fill_axis(int32_t s, int32_t d, int32_t* index, int32_t* frac) {
  const float ratio = static_cast<float>(s) / static_cast<float>(d);
  for (int32_t i = 0; i < d; ++i) {
    const float pos = ratio * static_cast<float>(i);
    int32_t at = static_cast<int32_t>(pos);
    // The part after the point is below 1, so the fraction is at most 4095 and the first weight,
    // 4096 - f, stays positive.
    int32_t f = static_cast<int32_t>((pos - static_cast<float>(at)) * kFracScale);
    if (at > s - 1) {  // never for sizes a float position resolves
      at = s - 1;
      f = 0;
    }
    index[i] = at;
    frac[i] = f;
  }
}

// Builds all four arrays or none: if one allocation fails, the others are released and the caller
// has nothing to free.
bool tables_build(const char* fn, const Geometry& g, Tables* t) {
  *t = Tables{};
  // image_bytes serves as a checked multiplication here, count x 1 x 4 bytes, so an oversized
  // count becomes a null pointer.
  auto alloc = [](int32_t count) -> int32_t* {
    size_t bytes = 0;
    return image_bytes(count, 1, sizeof(int32_t), &bytes)
               ? static_cast<int32_t*>(ZORVIKIVO_OsMalloc(bytes))
               : nullptr;
  };
  t->x_index = alloc(g.dw);
  t->x_frac = alloc(g.dw);
  t->y_index = alloc(g.dh);
  t->y_frac = alloc(g.dh);
  if (t->x_index == nullptr || t->x_frac == nullptr || t->y_index == nullptr ||
      t->y_frac == nullptr) {
    ZV_LOGI(kTagResize, "[%s:%d]\n", fn, __LINE__);
    tables_free(t);
    return false;
  }
  fill_axis(g.sw, g.dw, t->x_index, t->x_frac);
  fill_axis(g.sh, g.dh, t->y_index, t->y_frac);
  return true;
}

// Edge count: destination positions from the first whose index is s - 2 or more.
int32_t edge_count(const int32_t* index, int32_t d, int32_t s) {
  // The indices never decrease, so everything from the first hit onwards is edge. With s = 4 and d
  // = 8 they are 0 0 1 1 2 2 3 3; the first index of 2 or more is at i = 4, giving 4. A strong
  // reduction can have none: s = 100, d = 2 gives indices 0 and 50, hence 0.
  for (int32_t i = 0; i < d; ++i) {
    if (index[i] >= s - 2) {
      return d - i;
    }
  }
  return 0;
}

// Clears the canvas, whose size has been checked.
void clear_canvas(const Geometry& g) {
  const size_t luma = static_cast<size_t>(g.canvas_w) * static_cast<size_t>(g.canvas_h);
  if (!is_yuv420_format(g.format)) {
    std::memset(g.dst, 0, luma * kPackedBytes);
    return;
  }
  size_t bytes = 0;
  // The result is not tested because bilinear_resize has already computed the same size
  // successfully. Luma 0 with chroma 128 is black; zeroed chroma would tint the canvas.
  yuv420_bytes(g.canvas_w, g.canvas_h, &bytes);
  std::memset(g.dst, 0, luma);
  std::memset(g.dst + luma, kChromaBackground, bytes - luma);
}

// Weights and second-neighbour offset of one axis position.
struct Tap {
  uint32_t w0;
  uint32_t w1;
  size_t step;  // 0 on edge positions
};
inline Tap axis_tap(int32_t index, int32_t frac, int32_t s, size_t unit) {
  // From s - 2 on, the pixel is copied with full weight and no neighbour is read. The limit also
  // suits chroma, which halves the luma index: with s = 8, index 5 blends chroma columns 2 and 3,
  // while index 6 is already on column 3, the last of four. For s = 1 every position is an edge.
  if (index >= s - 2) {
    return {kFracOne, 0, 0};
  }
  return {kFracOne - static_cast<uint32_t>(frac), static_cast<uint32_t>(frac), unit};
}

// p0 and p1 are the upper and lower source rows at the left neighbour, sx is the distance to the
// right one and k the byte within the pixel. The weights sum to 2^24, so the total is at most 255
// x 2^24 and fits in 32 unsigned bits. The shift truncates and does not round.
inline uint8_t blend(uint32_t a, uint32_t b, uint32_t c, uint32_t d, const uint8_t* p0,
                     const uint8_t* p1, size_t sx, size_t k) {
  return static_cast<uint8_t>(
      (a * p0[k] + b * p0[k + sx] + c * p1[k] + d * p1[k + sx]) >> kWeightShift);
}

// Destination rows [first, end) of a band, all columns below cols.
void bilinear_rows(const BilinearBandArgs& a, int32_t first, int32_t end) {
  const ZvTransformRequest* req = a.request;
  const int32_t sw = a.src_width;
  const int32_t sh = a.src_height;
  const size_t bpp = static_cast<size_t>(a.bpp);
  const size_t src_pitch = static_cast<size_t>(a.src_pitch);
  const int32_t stride_px = static_cast<int32_t>(src_pitch / bpp);
  const size_t cw = static_cast<size_t>(a.canvas_width);
  // Without a request the record carries no canvas height, so the row count stands in for it. This
  // holds only as long as a tight canvas is exactly as tall as its visible rows; the chroma planes
  // are located from this value.
  const int32_t canvas_h = req != nullptr ? req->canvas_height : a.rows;
  const size_t x0_canvas = req != nullptr ? static_cast<size_t>(req->offset_x) : 0;
  const size_t y0_canvas = req != nullptr ? static_cast<size_t>(req->offset_y) : 0;
  const bool yuv = is_yuv420_format(a.format);
  const bool planar = a.format == kFormatI420;
  const BilinearRowRgbaFn row_rgba = select_resize_bilinear();

  // Chroma planes and pitches.
  const uint8_t* sc0 = nullptr;
  const uint8_t* sc1 = nullptr;
  size_t src_c_pitch = 0;
  uint8_t* dc0 = nullptr;
  uint8_t* dc1 = nullptr;
  size_t dst_c_pitch = 0;
  if (yuv) {
    // The source chroma pitch is derived from the luma stride, not from the width, also for planes
    // given by a request. Interleaved rows hold two bytes per chroma column.
    const size_t scw = static_cast<size_t>(chroma_extent(stride_px));
    src_c_pitch = planar ? scw : 2 * scw;
    if (req != nullptr) {
      sc0 = planar ? req->plane_u : req->plane_uv;
      sc1 = planar ? req->plane_v : req->plane_uv;
    } else {
      sc0 = a.src + src_pitch * static_cast<size_t>(sh);
      sc1 = planar ? sc0 + scw * static_cast<size_t>(chroma_extent(sh)) : sc0;
    }
    const size_t dcw = static_cast<size_t>(chroma_extent(a.canvas_width));
    dst_c_pitch = planar ? dcw : 2 * dcw;
    dc0 = a.dst + cw * static_cast<size_t>(canvas_h);
    dc1 = planar ? dc0 + dcw * static_cast<size_t>(chroma_extent(canvas_h)) : dc0;
  }

  // The second limit clips bands planned over the full dh rows to the visible ones; a band that
  // starts at or below a.rows does nothing.
  for (int32_t j = first; j < end && j < a.rows; ++j) {
    const int32_t y0 = a.y_index[j];
    const Tap ty = axis_tap(y0, a.y_frac[j], sh, 1);
    const uint8_t* r0 = a.src + static_cast<size_t>(y0) * src_pitch;
    // On an edge row the step is 0, so r1 equals r0 and no row beyond the source is touched.
    const uint8_t* r1 = r0 + ty.step * src_pitch;
    uint8_t* out = a.dst + ((y0_canvas + static_cast<size_t>(j)) * cw + x0_canvas) * bpp;
    if (bpp == kPackedBytes) {
      row_rgba(r0, r1, ty.w1, a.x_index, a.x_frac, sw, a.cols, out);
      continue;
    }
    for (int32_t i = 0; i < a.cols; ++i) {
      const int32_t x0 = a.x_index[i];
      const Tap tx = axis_tap(x0, a.x_frac[i], sw, 1);
      out[i] = blend(ty.w0 * tx.w0, ty.w0 * tx.w1, ty.w1 * tx.w0, ty.w1 * tx.w1, r0 + x0,
                     r1 + x0, tx.step, 0);
    }
    // Each chroma row is written from its even luma row alone. Since every row belongs to one
    // band, two bands never write the same chroma row, even when a band starts on an odd row.
    if (!yuv || (j & 1) != 0) {
      continue;
    }
    // Chroma of the even pixels of an even row.
    const size_t cy0 = static_cast<size_t>(y0 >> 1);
    // Chroma reuses the luma index and fraction: source row 5 with fraction 2048 blends chroma
    // rows 2 and 3 half and half.
    const size_t cy1 = cy0 + ty.step;
    // An odd canvas offset is rounded down to its chroma row: offset 5 and j = 4 give row 2 + 2 =
    // 4.
    const size_t crow = (y0_canvas >> 1) + static_cast<size_t>(j >> 1);
    for (int32_t i = 0; i < a.cols; i += 2) {
      const int32_t x0 = a.x_index[i];
      const Tap tx = axis_tap(x0, a.x_frac[i], sw, planar ? 1 : 2);
      const uint32_t wa = ty.w0 * tx.w0;
      const uint32_t wb = ty.w0 * tx.w1;
      const uint32_t wc = ty.w1 * tx.w0;
      const uint32_t wd = ty.w1 * tx.w1;
      if (planar) {
        const size_t cx = static_cast<size_t>(x0 >> 1);
        const size_t at = crow * dst_c_pitch + (x0_canvas >> 1) + static_cast<size_t>(i >> 1);
        dc0[at] = blend(wa, wb, wc, wd, sc0 + cy0 * src_c_pitch + cx, sc0 + cy1 * src_c_pitch + cx,
                        tx.step, 0);
        dc1[at] = blend(wa, wb, wc, wd, sc1 + cy0 * src_c_pitch + cx, sc1 + cy1 * src_c_pitch + cx,
                        tx.step, 0);
      } else {
        // Clearing the low bit puts the pointer on the first byte of a chroma pair, and the step
        // of 2 in the tap reaches the same component of the next pair. Both bytes keep their
        // place, so NV12 and NV21 share this path.
        const size_t bx = static_cast<size_t>(x0 & ~1);
        const uint8_t* p0 = sc0 + cy0 * src_c_pitch + bx;
        const uint8_t* p1 = sc0 + cy1 * src_c_pitch + bx;
        uint8_t* o = dc0 + crow * dst_c_pitch + (x0_canvas & ~static_cast<size_t>(1)) +
                     static_cast<size_t>(i);
        o[0] = blend(wa, wb, wc, wd, p0, p1, tx.step, 0);
        o[1] = blend(wa, wb, wc, wd, p0, p1, tx.step, 1);
      }
    }
  }
}

uint32_t bilinear_task(void* record) {
  _zv_bilinear_tp(static_cast<BilinearBandArgs*>(record));
  return 0;
}

// Band height and count: sh / dh (at least 1) doubled to 32 or more.
struct BilinearBandPlan {
  int32_t band_rows;
  int32_t count;
};
// With sh = 3000 and dh = 600, k starts at 5 and doubles to 40, giving (600 + 20) / 40 = 15 bands.
// The count is rounded to nearest, so the last band has to absorb the difference: dh = 100 with
// bands of 32 gives 3, the last covering rows 64 to 99. A small dh can give 0, which the caller
// treats as not worth pooling.
BilinearBandPlan band_plan(int32_t sh, int32_t dh) {
  int32_t k = sh / dh;
  if (k < 1) {
    k = 1;
  }
  while (k < kBilinearMinBandRows) {
    k *= 2;
  }
  return {k, static_cast<int32_t>((static_cast<int64_t>(dh) + k / 2) / k)};
}

}  // namespace

// Every check and the table allocation come before the first write to dst, so a false return
// leaves the destination untouched. With a request, sw and sh only pass the size check and shape
// the band plan; the pixels are addressed by the request's own sizes.
bool bilinear_resize(const uint8_t* src, uint8_t* dst, int32_t sw, int32_t sh, int32_t dw,
                     int32_t dh, int32_t format, const ZvTransformRequest* request,
                     BilinearRun run) {
  if (!sizes_ok(sw, sh, dw, dh)) {
    return false;
  }
  const BilinearBandPlan plan = band_plan(sh, dh);
  const bool pooled = run == BilinearRun::kPool && dh >= kBilinearPoolMinRows && plan.count > 1;
  const char* fn = pooled ? "zv_bilinear" : "zv_bilinear_sg";
  Geometry g;
  if (!make_geometry(src, dst, dw, dh, format, request, &g) ||
      (request == nullptr && !tight_geometry(sw, sh, &g))) {
    return false;
  }
  size_t src_bytes = 0;
  size_t canvas_bytes = 0;
  // These sizes are computed for their overflow checks. The separate stride test protects the
  // 32-bit src_pitch of the band record: a stride of 600,000,000 four-byte pixels would not fit.
  if (!image_bytes(g.src_stride, g.sh, static_cast<size_t>(g.bpp), &src_bytes) ||
      static_cast<int64_t>(g.src_stride) * g.bpp > INT32_MAX ||
      !(is_yuv420_format(g.format) ? yuv420_bytes(g.canvas_w, g.canvas_h, &canvas_bytes)
                         : image_bytes(g.canvas_w, g.canvas_h, kPackedBytes, &canvas_bytes))) {
    return false;
  }
  Tables t;
  if (!tables_build(fn, g, &t)) {
    return false;
  }
  // A tight image is written whole, chroma included: only a canvas is cleared.
  if (request != nullptr) {
    clear_canvas(g);
  }
  // The tables cover the full dw x dh, so clipping to the canvas only shortens the loops and does
  // not change the scale.
  g.cols = visible_extent(g.x, dw, g.canvas_w);
  g.rows = visible_extent(g.y, dh, g.canvas_h);

  BilinearBandArgs whole{};
  whole.request = request;
  whole.src_width = g.sw;
  whole.src_height = g.sh;
  whole.cols = g.cols;
  whole.rows = g.rows;
  whole.src = g.src;
  whole.dst = g.dst;
  whole.format = g.format;
  whole.x_frac = t.x_frac;
  whole.y_frac = t.y_frac;
  whole.x_index = t.x_index;
  whole.y_index = t.y_index;
  whole.first_row = 0;
  // The full height is enough here, since bilinear_rows also stops at the visible row count.
  whole.end_row = dh;
  whole.canvas_width = g.canvas_w;
  whole.src_pitch = g.src_stride * g.bpp;
  whole.bpp = g.bpp;
  whole.x_edge = edge_count(t.x_index, dw, g.sw);
  whole.y_edge = edge_count(t.y_index, dh, g.sh);

  BandJob<BilinearBandArgs> job(plan.count, kAreaBandLog);
  if (pooled) {
    job.make([&](int32_t i, BilinearBandArgs* band) {
      *band = whole;
      band->first_row = i * plan.band_rows;
      // The last band ends at the visible row count and not at a multiple of band_rows, because
      // the rounded band count may cover too few or too many rows.
      band->end_row = i == plan.count - 1 ? g.rows : (i + 1) * plan.band_rows;
    });
  }
  // The unpooled path makes no records and depends on run returning false to reach the whole-image
  // call below. After a failed pooled run, that call computes every row from the start.
  if (!job.run(bilinear_task, BandWait::kCallerHelps)) {
    // No pool, or a band record missing: the whole image on this thread.
    _zv_bilinear_tp(&whole);
  }
  tables_free(&t);
  return true;
}

// Bilinear sampling reads at most two source pixels per axis, so a strong reduction would skip the
// pixels between them. Halving first lets more of them contribute. For 4000 x 3000 to 400 x 300, k
// is 10 and the images run 2000 x 1500, 1000 x 750, 500 x 375, then the final size.
bool bilinear_halving(const uint8_t* src, uint8_t* dst, int32_t sw, int32_t sh, int32_t dw,
                      int32_t dh, int32_t format, const ZvTransformRequest* request) {
  if (!sizes_ok(sw, sh, dw, dh)) {
    return false;
  }
  const int32_t kx = sw / dw;
  const int32_t ky = sh / dh;
  // The less reduced axis sets the number of halvings, so neither axis is shrunk below its target
  // before the last step.
  const int32_t k = kx < ky ? kx : ky;
  if (static_cast<int64_t>(sw) * sh < static_cast<int64_t>(dw) * dh || k < 4) {
    return bilinear_resize(src, dst, sw, sh, dw, dh, format, request, BilinearRun::kPool);
  }
  // The halvings run over the whole source buffer: with a request its
  // stride x rows, which must hold the region.
  const int32_t fmt = request != nullptr ? request->src_format : format;
  const int32_t bpp = format_bpp(fmt);
  const int32_t full_w = request != nullptr ? request->src_stride : sw;
  const int32_t full_h = request != nullptr ? request->src_rows : sh;
  if (bpp == 0 || src == nullptr || dst == nullptr ||
      (request != nullptr &&
       (request->src_width < 1 || request->src_height < 1 || full_w < request->src_width ||
        full_h < request->src_height))) {
    return false;
  }
  // Both work buffers hold the first halved image, the largest.
  size_t work_bytes = 0;
  const bool sized = is_yuv420_format(fmt) ? yuv420_bytes(full_w / 2, full_h / 2, &work_bytes)
                                 : image_bytes(full_w / 2, full_h / 2, kPackedBytes, &work_bytes);
  uint8_t* work[2] = {nullptr, nullptr};
  if (sized && work_bytes > 0) {
    work[0] = static_cast<uint8_t*>(ZORVIKIVO_OsMalloc(work_bytes));
    work[1] = static_cast<uint8_t*>(ZORVIKIVO_OsMalloc(work_bytes));
  }
  if (work[0] == nullptr || work[1] == nullptr) {
    // Without both work buffers the result is still produced, by one direct resize from the
    // source.
    ZORVIKIVO_OsFree(work[0]);
    ZORVIKIVO_OsFree(work[1]);
    return bilinear_resize(src, dst, sw, sh, dw, dh, format, request, BilinearRun::kPool);
  }
  // Planes of an image the previous step wrote as a tight w x h canvas.
  auto place_planes = [](ZvTransformRequest* r, uint8_t* buffer, int32_t w, int32_t h) {
    r->plane0 = buffer;
    r->plane_uv = buffer + static_cast<size_t>(w) * h;
    r->plane_u = r->plane_uv;
    r->plane_v = r->plane_u + static_cast<size_t>(chroma_extent(h)) * chroma_extent(w);
  };
  const uint8_t* current = src;
  bool in_work = false;
  int32_t f = 1;
  int32_t next = 0;
  bool ok = true;
  // f is the reduction already reached. The loop runs at least once, as k is 4 or more here, and
  // stops when f reaches k / 2: k = 8 stops at 4, leaving a factor of 2, and k = 10 goes on to 8,
  // leaving 1.25. f never reaches k, so the last step still shrinks.
  do {
    const int32_t wf = full_w / f;
    const int32_t hf = full_h / f;
    // Dividing the original size by 2f gives the same result as halving the previous size with
    // truncation, so each step's input size matches what the step before wrote.
    const int32_t w2 = full_w / (2 * f);
    const int32_t h2 = full_h / (2 * f);
    if (request == nullptr) {
      ok = bilinear_resize(current, work[next], sw / f, sh / f, sw / (2 * f), sh / (2 * f), fmt,
                           nullptr, BilinearRun::kPool);
    } else {
      ZvTransformRequest step = *request;
      // The first step reads the caller's planes, which may lie anywhere; only later steps read a
      // work buffer with tight planes.
      if (in_work) {
        place_planes(&step, const_cast<uint8_t*>(current), wf, hf);
      }
      step.src_width = wf;
      step.src_stride = wf;
      step.src_height = hf;
      step.src_rows = hf;
      step.resized_width = w2;
      step.resized_height = h2;
      step.canvas_width = w2;
      step.canvas_height = h2;
      step.offset_x = 0;
      step.offset_y = 0;
      step.dst = work[next];
      // The format argument of 0 has no effect, because make_geometry takes the format from the
      // request.
      ok = bilinear_resize(current, work[next], wf, hf, w2, h2, 0, &step, BilinearRun::kPool);
    }
    current = work[next];
    in_work = true;
    // Swapping the buffers keeps the image being read apart from the one being written.
    next ^= 1;
    f *= 2;
  } while (ok && f < k / 2);
  if (ok) {
    if (request == nullptr) {
      ok = bilinear_resize(current, dst, sw / f, sh / f, dw, dh, fmt, nullptr, BilinearRun::kPool);
    } else {
      // The copy keeps the caller's canvas and offsets, so only this step places the image. The
      // halved buffer still contains the padding right of and below the region, hence a region of
      // src_width / f inside a stride of full_w / f.
      ZvTransformRequest last = *request;
      place_planes(&last, const_cast<uint8_t*>(current), full_w / f, full_h / f);
      last.src_width = request->src_width / f;
      last.src_height = request->src_height / f;
      last.src_stride = full_w / f;
      last.src_rows = full_h / f;
      ok = bilinear_resize(current, dst, sw / f, sh / f, dw, dh, 0, &last, BilinearRun::kPool);
    }
  }
  // Failed steps also arrive here, so both buffers are released on every path that allocated them.
  ZORVIKIVO_OsFree(work[0]);
  ZORVIKIVO_OsFree(work[1]);
  return ok;
}

}  // namespace zv::transform

using namespace zv::transform;

// Runs one record, either a pool band or the whole image. An incomplete record is skipped
// silently, as there is no result to report through.
void _zv_bilinear_tp(BilinearBandArgs* args) {
  if (args == nullptr || args->src == nullptr || args->dst == nullptr ||
      args->x_index == nullptr || args->y_index == nullptr || args->bpp < 1) {
    return;
  }
  bilinear_rows(*args, args->first_row, args->end_row);
}

// The success flag is dropped, so a caller cannot tell a rejected call from a finished one except
// by the unchanged destination.
void zv_bilinear(const uint8_t* src, uint8_t* dst, int32_t sw, int32_t sh, int32_t dw,
                 int32_t dh, int32_t format, const ZvTransformRequest* request) {
  bilinear_resize(src, dst, sw, sh, dw, dh, format, request, BilinearRun::kPool);
}

// Gives the same pixels as zv_bilinear, since both use the same tables and row code; only the
// split into bands is left out.
void zv_bilinear_sg(const uint8_t* src, uint8_t* dst, int32_t sw, int32_t sh, int32_t dw,
                    int32_t dh, int32_t format, const ZvTransformRequest* request) {
  bilinear_resize(src, dst, sw, sh, dw, dh, format, request, BilinearRun::kCallingThread);
}

// Reductions below 4 on either axis take the same direct path as zv_bilinear. Larger ones need two
// temporary buffers, and with a request also a valid src_rows.
void zv_bilinear_ex(const uint8_t* src, uint8_t* dst, int32_t sw, int32_t sh, int32_t dw,
                    int32_t dh, int32_t format, const ZvTransformRequest* request) {
  bilinear_halving(src, dst, sw, sh, dw, dh, format, request);
}
