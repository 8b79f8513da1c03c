// Area-sampling resize of packed pixels: the single-thread forms, the band
// workers with their replays, the pool drivers with the ordered band
// schedule, the keep-ratio canvas forms, RGB888 and nearest neighbour.
//
// A destination pixel is the sum of the byte-wise quarters (b >> 2) of four
// source pixels, (X1, Y1), (X2, Y1), (X1, Y2), (X2, Y2) (resize_area.h).
// Each byte lane stays at most 4 x 63, so a 4-byte pixel is summed as one
// 32-bit word. The single-thread forms compute each destination row at once
// from its two source rows. The band workers follow the incremental row
// stepping from their record's state and add into the destination; a row
// at a band boundary gets samples from two bands. The pool drivers clear
// only those shared rows and let each band store the rows it holds whole.
#include "transform/resize_area.h"

#include <cstring>

#include "frame/os_wrappers.h"
#include "platform/android_log.h"
#include "transform/band_frame.h"
#include "transform/resize_area_kernels.h"
#include "transform/transform.h"

namespace zv::transform {
namespace {

constexpr uint32_t kQuarterMask = 0x3F3F3F3Fu;
constexpr size_t kRgbaBytes = 4;
constexpr size_t kRgbBytes = 3;

inline uint32_t load_px(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, sizeof(v));
  return v;
}
inline void store_px(uint8_t* p, uint32_t v) { std::memcpy(p, &v, sizeof(v)); }
inline uint32_t quarter(uint32_t v) { return (v >> 2) & kQuarterMask; }

// Source columns X1(i) and X2(i) of destination columns [first, first +
// count), computed once per call (or band) and shared by every row.
constexpr int32_t kColumnChunk = 2048;
struct ColumnChunk {
  AreaRowRgbaFn rgba_row;  // the row kernel, chosen once per call or band
  int32_t first;
  int32_t count;
  uint32_t x1[kColumnChunk];
  uint32_t x2[kColumnChunk];
};

void fill_columns(ColumnChunk* c, int32_t sw, int32_t dw, int32_t first) {
  c->first = first;
  c->count = dw - first < kColumnChunk ? dw - first : kColumnChunk;
  const int64_t base = static_cast<int64_t>(first) * sw;
  SampleStep x1(base + (sw >> 2), sw, dw);
  SampleStep x2(base + ((3 * static_cast<int64_t>(sw)) >> 2), sw, dw);
  for (int32_t k = 0; k < c->count; ++k) {
    c->x1[k] = static_cast<uint32_t>(x1.pos());
    c->x2[k] = static_cast<uint32_t>(x2.pos());
    x1.next();
    x2.next();
  }
}

inline const uint8_t* px(const uint8_t* row, uint32_t x, size_t bpp) {
  return row + static_cast<size_t>(x) * bpp;
}

// Destination columns of the chunk from their upper and lower source rows;
// dst points at column c.first.
void area_row_rgba(const uint8_t* r1, const uint8_t* r2, uint8_t* dst, const ColumnChunk& c) {
  c.rgba_row(r1, r2, dst, c.x1, c.x2, c.count);
}

void area_row_rgb(const uint8_t* r1, const uint8_t* r2, uint8_t* dst, const ColumnChunk& c) {
  for (int32_t k = 0; k < c.count; ++k) {
    const uint8_t* a = px(r1, c.x1[k], kRgbBytes);
    const uint8_t* b = px(r1, c.x2[k], kRgbBytes);
    const uint8_t* d = px(r2, c.x1[k], kRgbBytes);
    const uint8_t* e = px(r2, c.x2[k], kRgbBytes);
    uint8_t* out = dst + static_cast<size_t>(k) * kRgbBytes;
    for (size_t i = 0; i < kRgbBytes; ++i) {
      out[i] = static_cast<uint8_t>((a[i] >> 2) + (b[i] >> 2) + (d[i] >> 2) + (e[i] >> 2));
    }
  }
}

using AreaRowFn = void (*)(const uint8_t*, const uint8_t*, uint8_t*, const ColumnChunk&);

// Whole resize on the calling thread (all sizes >= 1); pitches in bytes.
void area_resize_direct(AreaRowFn row_fn, size_t bpp, const uint8_t* src, size_t src_pitch,
                        uint8_t* dst, size_t dst_pitch, int32_t sw, int32_t sh, int32_t dw,
                        int32_t dh) {
  ColumnChunk chunk;
  chunk.rgba_row = select_resize_area();
  for (int32_t first = 0; first < dw; first += kColumnChunk) {
    fill_columns(&chunk, sw, dw, first);
    SampleStep y1(sh >> 2, sh, dh);
    SampleStep y2((3 * static_cast<int64_t>(sh)) >> 2, sh, dh);
    uint8_t* out = dst + static_cast<size_t>(first) * bpp;
    for (int32_t j = 0; j < dh; ++j, out += dst_pitch) {
      row_fn(src + static_cast<size_t>(y1.pos()) * src_pitch,
             src + static_cast<size_t>(y2.pos()) * src_pitch, out, chunk);
      y1.next();
      y2.next();
    }
  }
}

// Adds the quarter of row[X1(i)] at d1[i] and of row[X2(i)] at d2[i] for
// the chunk's columns; d1 and d2 point at column c.first.
void area_add_rgba(const uint8_t* row, uint8_t* d1, uint8_t* d2, const ColumnChunk& c) {
  if (d1 == d2) {
    for (int32_t k = 0; k < c.count; ++k) {
      uint8_t* p = d1 + static_cast<size_t>(k) * kRgbaBytes;
      store_px(p, load_px(p) + quarter(load_px(px(row, c.x1[k], kRgbaBytes))) +
                      quarter(load_px(px(row, c.x2[k], kRgbaBytes))));
    }
    return;
  }
  for (int32_t k = 0; k < c.count; ++k) {
    uint8_t* p = d1 + static_cast<size_t>(k) * kRgbaBytes;
    uint8_t* q = d2 + static_cast<size_t>(k) * kRgbaBytes;
    store_px(p, load_px(p) + quarter(load_px(px(row, c.x1[k], kRgbaBytes))));
    store_px(q, load_px(q) + quarter(load_px(px(row, c.x2[k], kRgbaBytes))));
  }
}

// Adds all four quarters of a destination row's samples at once.
void area_add_rows_rgba(const uint8_t* r1, const uint8_t* r2, uint8_t* dst, const ColumnChunk& c) {
  for (int32_t k = 0; k < c.count; ++k) {
    uint8_t* p = dst + static_cast<size_t>(k) * kRgbaBytes;
    store_px(p, load_px(p) + quarter(load_px(px(r1, c.x1[k], kRgbaBytes))) +
                    quarter(load_px(px(r1, c.x2[k], kRgbaBytes))) +
                    quarter(load_px(px(r2, c.x1[k], kRgbaBytes))) +
                    quarter(load_px(px(r2, c.x2[k], kRgbaBytes))));
  }
}

// Where a band's destination indices point and how far they move per pass.
struct BandLayout {
  int64_t src_pitch;   // bytes between source rows
  int64_t column;      // added to an index during a pass (canvas column)
  int64_t advance;     // index step per pass (destination or canvas width), >= 1
};

// How a band writes a destination row whose four samples all lie in the
// band: added into the destination (the band worker's contract), or stored
// over it (the pool drivers' own bands, whose destination is cleared only
// where two bands meet).
enum class OwnRows { kAdd, kStore };

// The row stepping over the band's source rows for the columns of one
// chunk, from the record's state. An upper pass whose row gets its lower
// samples later in the same band takes them at once, and that lower pass
// then only moves its indices: the row receives the same four quarters.
void area_band_chunk(const ResizeBandArgs* a, const BandLayout& layout, const ColumnChunk& c,
                     OwnRows own) {
  const int64_t sh = a->src_height;
  const int64_t dh = a->dst_height;
  const uint8_t* row = a->src + a->src_offset;
  BandStepper step = BandStepper::load(*a, BandPlane::kLuma, sh);
  const int64_t band_end = step.base + static_cast<int64_t>(a->band_len) * dh;  // scaled rows
  int64_t taken_first = -1;  // indices whose lower samples were taken early
  int64_t taken_last = -1;
  auto at = [&](int64_t index) {
    return a->dst + static_cast<ptrdiff_t>(index + layout.column + c.first) *
                        static_cast<ptrdiff_t>(kRgbaBytes);
  };
  auto upper = [&](const BandStepper& s) {
    // Position of the lower pass that will serve index ia.
    const bool in_step =
        s.ia == s.ib && s.ic == s.id && s.ia >= s.ic && (s.ia - s.ic) % layout.advance == 0;
    const int64_t later = in_step ? s.y2 + (s.ia - s.ic) / layout.advance * sh : -1;
    if (!in_step || later < s.base || later >= band_end) {
      area_add_rgba(row, at(s.ia), at(s.ib), c);
      return;
    }
    const uint8_t* lower_row = row + (later - s.base) / dh * layout.src_pitch;
    if (own == OwnRows::kStore) {
      area_row_rgba(row, lower_row, at(s.ia), c);
    } else {
      area_add_rows_rgba(row, lower_row, at(s.ia), c);
    }
    if (taken_first < 0) {
      taken_first = s.ia;
    }
    taken_last = s.ia;
  };
  auto lower = [&](const BandStepper& s) {
    if (taken_first < 0 || s.ic < taken_first || s.ic > taken_last) {
      area_add_rgba(row, at(s.ic), at(s.id), c);
    }
  };
  for (int32_t r = 0; r < a->band_len; ++r, row += layout.src_pitch) {
    step.row(sh, dh, layout.advance, upper, lower);
  }
}

uint32_t area_band_rgba(ResizeBandArgs* a, const BandLayout& layout, OwnRows own) {
  if (a->band_len >= 1 && a->src_width >= 1 && a->src_height >= 1 && a->dst_width >= 1 &&
      a->dst_height >= 1 && layout.advance >= 1 && a->src != nullptr && a->dst != nullptr) {
    ColumnChunk chunk;
    chunk.rgba_row = select_resize_area();
    for (int32_t first = 0; first < a->dst_width; first += kColumnChunk) {
      fill_columns(&chunk, a->src_width, a->dst_width, first);
      area_band_chunk(a, layout, chunk, own);
    }
  }
  band_mark_done(&a->done);
  return 1;
}

// Steps band_height source rows as the band worker would, moving each
// served index by advance per pass, without touching pixels.
void area_replay(int32_t sh, int32_t dh, int64_t advance, int64_t row_bytes, ResizeBandArgs* a) {
  if (a == nullptr) {
    return;
  }
  if (sh < 1 || dh < 1 || a->band_height < 0) {
    a->band_len = 0;
    return;
  }
  area_replay_luma(a, sh, dh, advance, row_bytes);
}

// The band state of a call fits the record's 32-bit fields: positions up to
// (dh + 1) x sh, indices up to (dh + 1) x advance, source offsets up to
// sh x pitch bytes. Otherwise the calling thread does the work.
bool band_state_fits(int64_t sh, int64_t dh, int64_t advance, int64_t src_pitch) {
  const int64_t limit = INT32_MAX;
  return (dh + 2) * sh <= limit && (dh + 2) * advance <= limit && (sh + 1) * src_pitch <= limit;
}

// Sizes of a plain resize: every size >= 0 and the destination's byte count
// representable; false refuses the call.
bool plain_sizes_ok(int32_t sw, int32_t sh, int32_t dw, int32_t dh, size_t bpp, size_t* dst_bytes) {
  size_t src_bytes = 0;
  return image_bytes(sw, sh, bpp, &src_bytes) && image_bytes(dw, dh, bpp, dst_bytes);
}

void resize_sg(AreaRowFn row_fn, size_t bpp, const uint8_t* src, uint8_t* dst, int32_t sw,
               int32_t sh, int32_t dw, int32_t dh) {
  size_t dst_bytes = 0;
  if (dst == nullptr || !plain_sizes_ok(sw, sh, dw, dh, bpp, &dst_bytes)) {
    return;
  }
  if (sw < 1 || sh < 1 || src == nullptr) {
    std::memset(dst, 0, dst_bytes);
    return;
  }
  if (dw < 1 || dh < 1) {
    return;
  }
  area_resize_direct(row_fn, bpp, src, static_cast<size_t>(sw) * bpp, dst,
                     static_cast<size_t>(dw) * bpp, sw, sh, dw, dh);
}

BandLayout plain_layout(int32_t sw, int32_t dw) {
  return {static_cast<int64_t>(sw) * static_cast<int64_t>(kRgbaBytes), 0, dw};
}

BandLayout keep_ratio_layout(const ResizeBandArgs* a) {
  const int32_t stride = a->src_stride < 1 ? a->src_width : a->src_stride;
  return {static_cast<int64_t>(stride) * static_cast<int64_t>(kRgbaBytes), a->offset_x,
          static_cast<int64_t>(a->offset_x) + a->dst_width + a->row_skip};
}

// The drivers' bands store the rows they own (OwnRows::kStore).
uint32_t plain_band_task(void* record) {
  auto* a = static_cast<ResizeBandArgs*>(record);
  return area_band_rgba(a, plain_layout(a->src_width, a->dst_width), OwnRows::kStore);
}
uint32_t keep_ratio_band_task(void* record) {
  auto* a = static_cast<ResizeBandArgs*>(record);
  return area_band_rgba(a, keep_ratio_layout(a), OwnRows::kStore);
}

// Clears the destination rows that two bands share: at the start of band i
// those whose lower samples are still pending but whose upper samples band
// i - 1 has taken, indices [dst_idx_c, dst_idx_a). Every other row is
// stored whole by the one band that holds all its samples.
void clear_shared_rows(const BandJob<ResizeBandArgs>& job, uint8_t* dst) {
  for (int32_t i = 1; i < job.count(); ++i) {
    const ResizeBandArgs* r = job[i];
    if (r->dst_idx_a > r->dst_idx_c) {
      std::memset(dst + static_cast<size_t>(r->dst_idx_c) * kRgbaBytes, 0,
                  static_cast<size_t>(r->dst_idx_a - r->dst_idx_c) * kRgbaBytes);
    }
  }
}

// Pool form of a packed resize: record 0 is `first`, the later records come
// from it by replay, `ready` prepares the destination once every record
// exists, and the bands run on the ordered schedule. False when the calling
// thread is to resize instead; no band has run then.
template <typename Replay, typename Ready>
bool area_pool(const ResizeBandArgs& first, zv_threadpool_fn task, Replay replay, Ready ready) {
  const AreaBandPlan plan = area_band_plan(first.src_height, first.dst_height);
  if (plan.count <= 1) {
    return false;
  }
  BandJob<ResizeBandArgs> job(plan.count, kAreaBandLog);
  ResizeBandArgs a = first;
  a.band_height = plan.band_height;
  if (!make_area_bands(&job, a, first.src_height, 0, [](ResizeBandArgs* r) { return r; },
                       replay)) {
    return false;
  }
  ready(job);
  return job.run_ordered(task);
}

// Canvas placement of a keep-ratio request after its refusals and clipping.
struct KeepRatioPlan {
  int32_t sw;            // source columns drawn (sw')
  int32_t sh;            // source rows drawn (sh')
  int32_t rw;            // drawn width (rw')
  int32_t rh;            // drawn height (rh')
  int32_t src_stride;    // source pitch in pixels
  int32_t src_rows;      // rows of the source buffer
  int32_t canvas_width;
  int32_t offset_x;
  int32_t offset_y;
  uint8_t* canvas;       // borrowed: the request's dst
  size_t canvas_bytes;
};

// Refusals and clipping of a keep-ratio request; writes the clipped sizes
// back into the request. False: nothing is to be written.
bool keep_ratio_plan(int32_t sw, int32_t sh, ZvTransformRequest* req, KeepRatioPlan* plan) {
  if (req == nullptr) {
    return false;
  }
  const int32_t cw = req->canvas_width;
  const int32_t ch = req->canvas_height;
  const int32_t ox = req->offset_x;
  const int32_t oy = req->offset_y;
  if (cw < ox || req->resized_height > ch || req->resized_height == 0) {
    return false;
  }
  // Negative sizes or offsets would place the image outside the canvas.
  if (sw < 0 || sh < 0 || ox < 0 || oy < 0 || req->resized_width < 0 || req->resized_height < 0 ||
      req->src_width < 0 || req->src_height < 0 || req->dst == nullptr ||
      !image_bytes(cw, ch, kRgbaBytes, &plan->canvas_bytes)) {
    return false;
  }
  int32_t rw = req->resized_width;
  int32_t rh = req->resized_height;
  int32_t csw = sw;
  int32_t csh = sh;
  if (static_cast<int64_t>(ox) + rw > cw) {
    const int32_t clipped = cw - ox;
    csw = static_cast<int32_t>(static_cast<double>(clipped) / static_cast<double>(rw) *
                               static_cast<double>(req->src_width));
    rw = clipped;
    req->resized_width = rw;
    req->src_width = csw;
  }
  if (static_cast<int64_t>(oy) + rh > ch) {
    const int32_t clipped = ch - oy;
    csh = static_cast<int32_t>(static_cast<double>(clipped) / static_cast<double>(rh) *
                               static_cast<double>(req->src_height));
    rh = clipped;
    req->resized_height = rh;
    req->src_height = csh;
  }
  plan->sw = csw;
  plan->sh = csh;
  plan->rw = rw;
  plan->rh = rh;
  plan->src_stride = req->src_stride < 1 ? csw : req->src_stride;
  plan->src_rows = req->src_rows < 1 ? csh : req->src_rows;
  plan->canvas_width = cw;
  plan->offset_x = ox;
  plan->offset_y = oy;
  plan->canvas = req->dst;
  return true;
}

bool keep_ratio_draws(const uint8_t* src, const KeepRatioPlan& p) {
  return src != nullptr && p.sw >= 1 && p.sh >= 1 && p.rw >= 1 && p.rh >= 1;
}

// Clears the canvas and draws on the calling thread.
void keep_ratio_sg(const uint8_t* src, const KeepRatioPlan& p) {
  std::memset(p.canvas, 0, p.canvas_bytes);
  if (!keep_ratio_draws(src, p)) {
    return;
  }
  const size_t canvas_pitch = static_cast<size_t>(p.canvas_width) * kRgbaBytes;
  uint8_t* origin = p.canvas + static_cast<size_t>(p.offset_y) * canvas_pitch +
                    static_cast<size_t>(p.offset_x) * kRgbaBytes;
  area_resize_direct(area_row_rgba, kRgbaBytes, src, static_cast<size_t>(p.src_stride) * kRgbaBytes,
                     origin, canvas_pitch, p.sw, p.sh, p.rw, p.rh);
}

}  // namespace

void area_replay_luma(ResizeBandArgs* a, int64_t s, int64_t d, int64_t advance,
                      int64_t row_bytes) {
  BandStepper step = BandStepper::load(*a, BandPlane::kLuma, s);
  const int32_t rows = a->band_height;
  for (int32_t r = 0; r < rows; ++r) {
    step.row(s, d, advance);
  }
  step.store(a, BandPlane::kLuma);
  const int64_t next_row = static_cast<int64_t>(a->src_row) + rows;
  a->src_row = static_cast<int32_t>(next_row);
  a->band_len = next_row > s ? 0 : rows;
  a->src_offset = static_cast<int32_t>(a->src_offset + row_bytes * rows);
}

}  // namespace zv::transform

using namespace zv::transform;

extern "C" {

void zorvi_resize_rgba8888(const uint8_t* src, uint8_t* dst, int32_t sw, int32_t sh, int32_t dw,
                           int32_t dh) {
  if (sh >= kAreaPoolMinRows) {
    zorvi_resize_rgba8888_tps(src, dst, sw, sh, dw, dh);
  } else {
    zorvi_resize_rgba8888_sg(src, dst, sw, sh, dw, dh);
  }
}

void zorvi_resize_rgba8888_sg(const uint8_t* src, uint8_t* dst, int32_t sw, int32_t sh,
                              int32_t dw, int32_t dh) {
  resize_sg(area_row_rgba, kRgbaBytes, src, dst, sw, sh, dw, dh);
}

void zorvi_resize_rgb888(const uint8_t* src, uint8_t* dst, int32_t sw, int32_t sh, int32_t dw,
                         int32_t dh) {
  resize_sg(area_row_rgb, kRgbBytes, src, dst, sw, sh, dw, dh);
}

void zorvi_resize_rgba8888_tps(const uint8_t* src, uint8_t* dst, int32_t sw, int32_t sh,
                               int32_t dw, int32_t dh) {
  size_t dst_bytes = 0;
  if (dst == nullptr || !plain_sizes_ok(sw, sh, dw, dh, kRgbaBytes, &dst_bytes)) {
    return;
  }
  const BandLayout layout = plain_layout(sw, dw);
  ResizeBandArgs first{};
  first.src_width = sw;
  first.src_height = sh;
  first.src_stride = sw;
  first.src_rows = sh;
  first.dst_width = dw;
  first.dst_height = dh;
  first.src = src;
  first.dst = dst;
  const bool pooled =
      src != nullptr && sw >= 1 && sh >= 1 && dw >= 1 && dh >= 1 &&
      band_state_fits(sh, dh, layout.advance, layout.src_pitch) &&
      area_pool(
          first, plain_band_task,
          [&](ResizeBandArgs* next) { zorvi_resize_rgba8888_get_pos(sw, sh, dw, dh, next); },
          [&](const BandJob<ResizeBandArgs>& job) { clear_shared_rows(job, dst); });
  if (!pooled) {
    zorvi_resize_rgba8888_sg(src, dst, sw, sh, dw, dh);
  }
}

uint32_t _resize_rgba8888_tp(ResizeBandArgs* args) {
  if (args == nullptr) {
    return 1;
  }
  return area_band_rgba(args, plain_layout(args->src_width, args->dst_width), OwnRows::kAdd);
}

void zorvi_resize_rgba8888_get_pos(int32_t sw, int32_t sh, int32_t dw, int32_t dh,
                                   ResizeBandArgs* args) {
  area_replay(sh, dh, dw, static_cast<int64_t>(sw) * static_cast<int64_t>(kRgbaBytes), args);
}

void zorvi_resize_rgba8888_keep_ratio(const uint8_t* src, int32_t sw, int32_t sh,
                                      ZvTransformRequest* request) {
  if (sh >= kAreaPoolMinRows) {
    zorvi_resize_rgba_keep_ratio_tps(src, sw, sh, request);
  } else {
    zorvi_resize_rgba_keep_ratio_sg(src, sw, sh, request);
  }
}

void zorvi_resize_rgba_keep_ratio_sg(const uint8_t* src, int32_t sw, int32_t sh,
                                     ZvTransformRequest* request) {
  KeepRatioPlan plan;
  if (keep_ratio_plan(sw, sh, request, &plan)) {
    keep_ratio_sg(src, plan);
  }
}

void zorvi_resize_rgba_keep_ratio_tps(const uint8_t* src, int32_t sw, int32_t sh,
                                      ZvTransformRequest* request) {
  KeepRatioPlan p;
  if (!keep_ratio_plan(sw, sh, request, &p)) {
    return;
  }
  const int64_t src_pitch = static_cast<int64_t>(p.src_stride) * static_cast<int64_t>(kRgbaBytes);
  ResizeBandArgs first{};
  first.src_width = p.sw;
  first.src_height = p.sh;
  first.src_stride = p.src_stride;
  first.src_rows = p.src_rows;
  first.dst_width = p.rw;
  first.dst_height = p.rh;
  first.offset_x = p.offset_x;
  first.row_skip = p.canvas_width - p.offset_x - p.rw;
  first.src = src;
  first.dst = p.canvas + static_cast<size_t>(p.offset_y) * static_cast<size_t>(p.canvas_width) *
                             kRgbaBytes;
  const bool pooled =
      keep_ratio_draws(src, p) && band_state_fits(p.sh, p.rh, p.canvas_width, src_pitch) &&
      area_pool(
          first, keep_ratio_band_task,
          [&](ResizeBandArgs* next) {
            zorvi_resize_rgba8888_get_pos_keep_ratio(p.sw, p.sh, p.rw, p.rh, p.canvas_width, 0,
                                                     next);
          },
          [&](const BandJob<ResizeBandArgs>&) { std::memset(p.canvas, 0, p.canvas_bytes); });
  if (!pooled) {
    keep_ratio_sg(src, p);
  }
}

uint32_t _resize_rgba8888_keep_ratio_tp(ResizeBandArgs* args) {
  if (args == nullptr) {
    return 1;
  }
  return area_band_rgba(args, keep_ratio_layout(args), OwnRows::kAdd);
}

void zorvi_resize_rgba8888_get_pos_keep_ratio(int32_t /*sw*/, int32_t sh, int32_t /*rw*/,
                                              int32_t rh, int32_t canvas_width,
                                              int32_t /*canvas_height*/, ResizeBandArgs* args) {
  if (args == nullptr) {
    return;
  }
  area_replay(sh, rh, canvas_width,
              static_cast<int64_t>(args->src_stride) * static_cast<int64_t>(kRgbaBytes), args);
}

void zorvi_resize_nearest_rgba8888(const uint32_t* src, uint32_t* dst, int32_t sw, int32_t sh,
                                   int32_t dw, int32_t dh) {
  size_t bytes = 0;
  if (src == nullptr || dst == nullptr || sw < 1 || sh < 1 || dw < 1 || dh < 1 ||
      !plain_sizes_ok(sw, sh, dw, dh, sizeof(uint32_t), &bytes)) {
    return;
  }
  // Pixel centres: floor((i + 1/2) x sw / dw), rows likewise.
  SampleStep y(sh, 2 * static_cast<int64_t>(sh), 2 * static_cast<int64_t>(dh));
  for (int32_t j = 0; j < dh; ++j) {
    const uint32_t* row = src + static_cast<size_t>(y.pos()) * static_cast<size_t>(sw);
    uint32_t* out = dst + static_cast<size_t>(j) * static_cast<size_t>(dw);
    SampleStep x(sw, 2 * static_cast<int64_t>(sw), 2 * static_cast<int64_t>(dw));
    for (int32_t i = 0; i < dw; ++i) {
      out[i] = row[x.pos()];
      x.next();
    }
    y.next();
  }
}

}  // extern "C"
