// Area-sampling resize of YUV 4:2:0 layouts: three planes, contiguous I420,
// contiguous NV21 and Y + pair plane, with optional canvas placement, the
// pool forms, and the resize-then-convert wrappers.
//
// Every destination sample is computed at once from its four source samples
// (positions of resize_area.h), straight into the destination or the
// canvas: the chroma of a resize to W4 x H4 (rw, rh rounded up to multiples
// of 4) is cut to what is drawn without a work buffer. A band of source rows
// owns the destination rows whose lower sample row lies in it and reads
// their upper rows wherever they are, so bands never write the same byte.
#include <cstring>

#include "frame/os_wrappers.h"
#include "platform/android_log.h"
#include "transform/band_frame.h"
#include "transform/resize_area.h"
#include "transform/resize_yuv_kernels.h"
#include "transform/transform.h"
#include "zorvi/zorvi_colorconvert.h"
#include "zorvi/zorvi_yuv_resize.h"

namespace zv::transform {
namespace {

constexpr uint8_t kCanvasChroma = 128;
constexpr int32_t kColumnChunk = 1024;

enum class Chroma { kPlanar, kPairs };

// Sample k of an axis lies at floor((k step + start) / d).
struct Axis {
  int64_t start1;
  int64_t start2;
  int64_t step;
  int64_t d;
};

Axis standard_axis(int64_t s, int64_t d) { return {s >> 2, (3 * s) >> 2, s, d}; }

int64_t round_up4(int64_t v) { return (v + 3) & ~int64_t{3}; }
int64_t half_up(int64_t v) { return (v + 1) >> 1; }

// Sampling pattern of a run of destination units: unit i of the run takes
// x1 = x0 + 2 i, x2 = x1 + 1 (2:1), or x1 = x0 + 4 i, x2 = x1 + o with o in
// 1..3 (4:1), in units; anything else is a gather.
enum class Run { kGather, kTwo, kFour };
struct RowShape {
  Run run;
  int64_t x0;
  int32_t o;
};

// One plane (or two planes sampled at the same positions) to draw.
struct PlaneJob {
  const uint8_t* src[2];  // second plane may be null
  uint8_t* dst[2];
  int64_t src_pitch;  // bytes
  int64_t dst_pitch;  // bytes
  int32_t cols;       // destination units drawn per row
  int32_t rows;       // destination rows drawn
  int32_t unit;       // bytes per unit: 1, or 2 for pairs
  Axis x;
  Axis y;
  RowShape shape;  // of all its columns; set by make_call
};

// Shape of the destination units [first, first + n) of a job.
RowShape column_shape(const PlaneJob& p, int64_t first, int64_t n) {
  if (n < 1) return {Run::kGather, 0, 0};
  SampleStep s1(first * p.x.step + p.x.start1, p.x.step, p.x.d);
  SampleStep s2(first * p.x.step + p.x.start2, p.x.step, p.x.d);
  const int64_t x0 = s1.pos();
  const int64_t o = s2.pos() - x0;
  bool two = o == 1;
  bool four = o >= 1 && o <= 3;
  for (int64_t i = 0; i < n && (two || four); ++i) {
    two = two && s1.pos() == x0 + 2 * i && s2.pos() == s1.pos() + 1;
    four = four && s1.pos() == x0 + 4 * i && s2.pos() == s1.pos() + o;
    s1.next();
    s2.next();
  }
  return {two ? Run::kTwo : four ? Run::kFour : Run::kGather, x0, static_cast<int32_t>(o)};
}

// First destination row whose lower sample row is at or below source row r.
int64_t first_row_from(const Axis& y, int64_t r) {
  if (r <= 0) return 0;
  const int64_t num = r * y.d - y.start2;
  return num <= 0 ? 0 : (num + y.step - 1) / y.step;
}

// The three row kernels of a job.
struct RowKernels {
  YuvAreaRowFn gather;
  YuvAreaPairFn pairs;
  YuvAreaStride4Fn stride4;
};

// Rows [j0, j1) of the destination units [first, first + n): a regular run
// of the shape, or the sample tables x1, x2 (bytes) for a gather.
void draw_columns(const PlaneJob& p, const RowKernels& f, int64_t j0, int64_t j1, int32_t first,
                  int32_t n, const RowShape& shape, const uint32_t* x1, const uint32_t* x2) {
  const int64_t x0 = shape.x0 * p.unit;
  SampleStep y1(j0 * p.y.step + p.y.start1, p.y.step, p.y.d);
  SampleStep y2(j0 * p.y.step + p.y.start2, p.y.step, p.y.d);
  for (int64_t j = j0; j < j1; ++j) {
    for (int c = 0; c < 2; ++c) {
      if (p.src[c] == nullptr) continue;
      const uint8_t* r1 = p.src[c] + y1.pos() * p.src_pitch;
      const uint8_t* r2 = p.src[c] + y2.pos() * p.src_pitch;
      uint8_t* out = p.dst[c] + j * p.dst_pitch + static_cast<int64_t>(first) * p.unit;
      switch (shape.run) {
        case Run::kTwo:
          f.pairs(r1 + x0, r2 + x0, out, n);
          break;
        case Run::kFour:
          f.stride4(r1 + x0, r2 + x0, out, shape.o, n);
          break;
        case Run::kGather:
          f.gather(r1, r2, out, x1, x2, n);
          break;
      }
    }
    y1.next();
    y2.next();
  }
}

// Draws destination rows [j0, j1) of the job (clamped to its rows). A row
// of a regular shape is drawn whole, row after row; other rows in column
// chunks, each a regular run or a gather through sample tables.
void draw_rows(const PlaneJob& p, const YuvAreaKernels& k, bool mean, int64_t j0, int64_t j1) {
  if (j1 > p.rows) j1 = p.rows;
  if (j0 < 0) j0 = 0;
  if (j0 >= j1 || p.cols < 1) return;
  const int u = p.unit - 1;
  const RowKernels f = mean ? RowKernels{k.gather_mean[u], k.pairs_mean[u], k.stride4_mean[u]}
                            : RowKernels{k.gather_quarters[u], k.pairs_quarters[u],
                                         k.stride4_quarters[u]};
  if (p.shape.run != Run::kGather) {
    draw_columns(p, f, j0, j1, 0, p.cols, p.shape, nullptr, nullptr);
    return;
  }
  uint32_t x1[kColumnChunk];
  uint32_t x2[kColumnChunk];
  for (int32_t first = 0; first < p.cols; first += kColumnChunk) {
    const int32_t n = p.cols - first < kColumnChunk ? p.cols - first : kColumnChunk;
    const RowShape shape = column_shape(p, first, n);
    if (shape.run == Run::kGather) {
      SampleStep s1(first * p.x.step + p.x.start1, p.x.step, p.x.d);
      SampleStep s2(first * p.x.step + p.x.start2, p.x.step, p.x.d);
      for (int32_t i = 0; i < n; ++i) {
        x1[i] = static_cast<uint32_t>(s1.pos() * p.unit);
        x2[i] = static_cast<uint32_t>(s2.pos() * p.unit);
        s1.next();
        s2.next();
      }
    }
    draw_columns(p, f, j0, j1, first, n, shape, x1, x2);
  }
}

void fill_rows(const PlaneJob& p, uint8_t value) {
  for (int c = 0; c < 2; ++c) {
    if (p.dst[c] == nullptr || p.cols < 1) continue;
    for (int64_t j = 0; j < p.rows; ++j) {
      std::memset(p.dst[c] + j * p.dst_pitch, value, static_cast<size_t>(p.cols) * p.unit);
    }
  }
}

// Everything one call draws.
struct YuvCall {
  Chroma chroma;
  bool mean;  // exact mean (contiguous NV21), else the quarter rule
  int32_t sw, sh, rw, rh;
  bool samples;  // sw >= 1 and sh >= 1: else the drawn area is 0
  PlaneJob luma;
  PlaneJob chroma_job;
  uint8_t* canvas;       // borrowed: request canvas to clear first, or null
  size_t canvas_luma;    // bytes of its Y plane
  size_t canvas_chroma;  // bytes of its chroma area
};

// Source of a call: planes and the Y pitch in bytes.
struct YuvSource {
  const uint8_t* y;
  const uint8_t* c0;  // U plane or pair plane
  const uint8_t* c1;  // V plane (planar)
  int64_t y_pitch;
};

// Target planes: where drawn row 0, column 0 goes, and what is drawn.
struct YuvTarget {
  uint8_t* y;
  uint8_t* c0;
  uint8_t* c1;
  int64_t y_pitch;
  int64_t c_pitch;
  int32_t y_cols, y_rows, c_cols, c_rows;
};

bool fits(int64_t v) {
  return v >= 0 && static_cast<uint64_t>(v) <= static_cast<uint64_t>(PTRDIFF_MAX);
}

bool make_call(Chroma chroma, bool mean, int32_t sw, int32_t sh, int32_t rw, int32_t rh,
               const YuvSource& s, const YuvTarget& t, YuvCall* call) {
  call->chroma = chroma;
  call->mean = mean;
  call->sw = sw;
  call->sh = sh;
  call->rw = rw;
  call->rh = rh;
  call->samples = sw >= 1 && sh >= 1;
  const int64_t cw = half_up(sw);
  const int64_t ch = half_up(sh);
  const int64_t c_src_pitch =
      chroma == Chroma::kPlanar ? half_up(s.y_pitch) : 2 * half_up(s.y_pitch);
  if (call->samples) {
    if (s.y == nullptr || s.c0 == nullptr || (chroma == Chroma::kPlanar && s.c1 == nullptr) ||
        s.y_pitch < sw || !fits(s.y_pitch * sh) || !fits(c_src_pitch * ch)) {
      return false;
    }
  }
  const int64_t w4 = round_up4(rw);
  const int64_t h4 = round_up4(rh);
  call->luma = {
      {s.y, nullptr},        {t.y, nullptr},       s.y_pitch, t.y_pitch, t.y_cols, t.y_rows, 1,
      standard_axis(sw, rw), standard_axis(sh, rh), {}};
  const Axis cy = standard_axis(ch, half_up(h4));
  if (chroma == Chroma::kPlanar) {
    call->chroma_job = {{s.c0, s.c1},
                        {t.c0, t.c1},
                        c_src_pitch,
                        t.c_pitch,
                        t.c_cols,
                        t.c_rows,
                        1,
                        standard_axis(cw, half_up(w4)),
                        cy,
                        {}};
  } else {
    const int64_t S = 2 * cw;
    call->chroma_job = {{s.c0, nullptr},
                        {t.c0, nullptr},
                        c_src_pitch,
                        t.c_pitch,
                        t.c_cols,
                        t.c_rows,
                        2,
                        {S >> 2, (3 * S) >> 2, S, 2 * half_up(w4)},
                        cy,
                        {}};
  }
  call->luma.shape = column_shape(call->luma, 0, call->luma.cols);
  call->chroma_job.shape = column_shape(call->chroma_job, 0, call->chroma_job.cols);
  call->canvas = nullptr;
  call->canvas_luma = 0;
  call->canvas_chroma = 0;
  return true;
}

// Call without request: the packed rw x rh destination.
bool plain_call(Chroma chroma, bool mean, const YuvSource& s, uint8_t* dst, int32_t sw, int32_t sh,
                int32_t dw, int32_t dh, YuvCall* call) {
  size_t bytes = 0;
  if (dst == nullptr || sw < 0 || sh < 0 || !yuv420_bytes(dw, dh, &bytes)) return false;
  const int64_t luma = static_cast<int64_t>(dw) * dh;
  const int64_t cw = half_up(dw);
  const int64_t chh = half_up(dh);
  YuvTarget t;
  t.y = dst;
  t.y_pitch = dw;
  t.c0 = dst + luma;
  t.c_pitch = chroma == Chroma::kPlanar ? cw : 2 * cw;
  t.c1 = chroma == Chroma::kPlanar ? t.c0 + cw * chh : nullptr;
  t.y_cols = dw;
  t.y_rows = dh;
  t.c_cols = static_cast<int32_t>(cw);
  t.c_rows = static_cast<int32_t>(chh);
  return make_call(chroma, mean, sw, sh, dw, dh, s, t, call);
}

// Call with request: refusals, then the drawn part of the rw x rh image in
// the canvas, its chroma block limited to the chroma planes.
bool request_call(Chroma chroma, const YuvSource& src, int32_t sw, int32_t sh,
                  const ZvTransformRequest* req, YuvCall* call) {
  if (req == nullptr) return false;
  const int32_t W = req->canvas_width;
  const int32_t H = req->canvas_height;
  const int32_t ox = req->offset_x;
  const int32_t oy = req->offset_y;
  const int32_t rw = req->resized_width;
  const int32_t rh = req->resized_height;
  if (ox > W || rh == 0 || oy > H) return false;
  size_t bytes = 0;
  if (ox < 0 || oy < 0 || rw < 0 || rh < 0 || sw < 0 || sh < 0 || req->dst == nullptr ||
      !yuv420_bytes(W, H, &bytes)) {
    return false;
  }
  YuvSource s = src;
  s.y_pitch = req->src_stride < 1 ? sw : req->src_stride;
  const int64_t cW = half_up(W);
  const int64_t cH = half_up(H);
  uint8_t* canvas = req->dst;
  const int64_t luma = static_cast<int64_t>(W) * H;
  uint8_t* c_plane = canvas + luma;
  const int32_t vis_rows = oy + static_cast<int64_t>(rh) > H ? H - oy : rh;
  const int32_t vis_cols = ox + static_cast<int64_t>(rw) > W ? W - ox : rw;
  const int64_t cr0 = half_up(oy);
  const int64_t cc0 = half_up(ox);
  int64_t c_rows = half_up(vis_rows);
  if (c_rows > cH - cr0) c_rows = cH - cr0;
  int64_t c_cols = half_up(vis_cols);
  if (c_cols > cW - cc0) c_cols = cW - cc0;
  const bool drawn = vis_rows >= 1;
  YuvTarget t;
  t.y = canvas + static_cast<int64_t>(oy) * W + ox;
  t.y_pitch = W;
  t.y_cols = vis_cols;
  t.y_rows = drawn ? vis_rows : 0;
  t.c_rows = drawn && c_rows > 0 ? static_cast<int32_t>(c_rows) : 0;
  t.c_cols = c_cols > 0 ? static_cast<int32_t>(c_cols) : 0;
  if (chroma == Chroma::kPlanar) {
    t.c_pitch = cW;
    t.c0 = c_plane + cr0 * cW + cc0;
    t.c1 = c_plane + cW * cH + cr0 * cW + cc0;
  } else {
    t.c_pitch = 2 * cW;
    t.c0 = c_plane + cr0 * 2 * cW + 2 * cc0;
    t.c1 = nullptr;
  }
  if (!make_call(chroma, false, sw, sh, rw, rh, s, t, call)) return false;
  call->canvas = canvas;
  call->canvas_luma = static_cast<size_t>(luma);
  call->canvas_chroma = static_cast<size_t>(2 * cW * cH);
  return true;
}

void clear_canvas(const YuvCall& c) {
  if (c.canvas == nullptr) return;
  std::memset(c.canvas, 0, c.canvas_luma);
  std::memset(c.canvas + c.canvas_luma, kCanvasChroma, c.canvas_chroma);
}

// Luma rows owned by source rows [r0, r0 + len) and chroma rows owned by
// chroma source rows [c0, c0 + c_len); a range reaching the plane's end
// takes every remaining row.
void draw_band(const YuvCall& c, int64_t r0, int64_t len, int64_t c0, int64_t c_len) {
  const YuvAreaKernels& k = select_resize_yuv();
  if (!c.samples) {
    return;
  }
  const int64_t ch = half_up(c.sh);
  if (len > 0) {
    const int64_t end = r0 + len >= c.sh ? INT64_MAX : first_row_from(c.luma.y, r0 + len);
    draw_rows(c.luma, k, c.mean, first_row_from(c.luma.y, r0), end);
  }
  if (c_len > 0) {
    const int64_t end = c0 + c_len >= ch ? INT64_MAX : first_row_from(c.chroma_job.y, c0 + c_len);
    draw_rows(c.chroma_job, k, c.mean, first_row_from(c.chroma_job.y, c0), end);
  }
}

void run_single(const YuvCall& c) {
  clear_canvas(c);
  if (!c.samples) {
    fill_rows(c.luma, 0);
    fill_rows(c.chroma_job, 0);
    return;
  }
  draw_band(c, 0, c.sh, 0, half_up(c.sh));
}

// ---- band records and replay ---------------------------------------------

// A band of the pool driver: the record and the call it draws into.
// The record's chroma rows end at clean boundaries, which leaves about half
// of them to the last band; the task draws an even share instead.
struct YuvBand {
  ResizeBandArgs args;
  YuvCall call;
  int64_t c_first;  // chroma source rows the task draws
  int64_t c_rows;
};

ResizeBandArgs* band_args(YuvBand* b) { return &b->args; }

void replay(int32_t sw, int32_t sh, int32_t rw, int32_t rh, ResizeBandArgs* a, Chroma chroma) {
  if (a == nullptr) return;
  if (sw < 1 || sh < 1 || rw < 1 || rh < 1 || a->band_height < 0) {
    a->band_len = 0;
    a->c_band_len = 0;
    return;
  }
  const int64_t w4 = round_up4(rw);
  const int64_t h4 = round_up4(rh);
  const int64_t pitch = a->src_stride < 1 ? sw : a->src_stride;
  area_replay_luma(a, sh, rh, a->work != nullptr ? w4 : rw, pitch);
  // Chroma: a quarter of the band's rows, then on to a row after which no
  // destination chroma row is half done.
  const int64_t ch = half_up(sh);
  const int64_t cdh = half_up(h4);
  const int64_t c_advance = chroma == Chroma::kPlanar ? half_up(w4) : 2 * half_up(w4);
  const int64_t c_pitch = chroma == Chroma::kPlanar ? half_up(pitch) : 2 * half_up(pitch);
  BandStepper c = BandStepper::load(*a, BandPlane::kChroma, ch);
  const int64_t left = ch - a->c_src_row > 0 ? ch - a->c_src_row : 0;
  const int64_t min_rows = (static_cast<int64_t>(a->band_height) + 3) >> 2;
  int64_t stepped = 0;
  while (stepped < left && (stepped < min_rows || c.ia != c.ic)) {
    c.row(ch, cdh, c_advance);
    ++stepped;
  }
  c.store(a, BandPlane::kChroma);
  a->c_src_row = static_cast<int32_t>(a->c_src_row + stepped);
  a->c_band_len = static_cast<int32_t>(stepped);
  a->c_src_offset = static_cast<int32_t>(a->c_src_offset + c_pitch * stepped);
}

// The record's int32 state fields hold every value of the call.
bool band_state_fits(const YuvCall& c, int64_t pitch) {
  const int64_t limit = INT32_MAX;
  const int64_t ch = half_up(c.sh);
  const int64_t cdh = half_up(round_up4(c.rh));
  const int64_t w4 = round_up4(c.rw);
  return (c.rh + 2) * static_cast<int64_t>(c.sh) <= limit && (cdh + 2) * ch <= limit &&
         (c.rh + 2) * (w4 + 2) <= limit && (cdh + 2) * (w4 + 2) <= limit &&
         (c.sh + 1) * pitch <= limit && (ch + 1) * (pitch + 2) <= limit;
}

uint32_t yuv_band_task(void* record) {
  auto* b = static_cast<YuvBand*>(record);
  draw_band(b->call, b->args.src_row, b->args.band_len, b->c_first, b->c_rows);
  band_mark_done(&b->args.done);
  return 1;
}

// Pool form; false when the calling thread is to do the work instead (too
// few bands, no pool, a failed allocation). Bands write disjoint rows, so
// all of them are queued at once and the calling thread helps; no band
// waits for another.
bool run_pool(const YuvCall& c, int32_t stride, int32_t src_rows, const uint8_t* src, uint8_t* dst,
              const uint8_t* u, const uint8_t* v, const uint8_t* uv) {
  if (!c.samples || c.rh < 1) return false;
  const AreaBandPlan plan = area_band_plan(c.sh, c.rh);
  if (plan.count < 2 || !band_state_fits(c, stride)) return false;
  const int32_t n = plan.count;
  YuvBand first{};
  first.call = c;
  ResizeBandArgs* a = &first.args;
  a->src_width = c.sw;
  a->src_height = c.sh;
  a->src_stride = stride;
  a->src_rows = src_rows;
  a->dst_width = c.rw;
  a->dst_height = c.rh;
  a->band_height = plan.band_height;
  a->src = src;
  a->dst = dst;
  a->src_u = u;
  a->src_v = v;
  a->src_uv = uv;
  const int64_t ch = half_up(c.sh);
  BandJob<YuvBand> job(n, kAreaBandLog);
  if (!make_area_bands(&job, first, c.sh, ch, band_args, [&](ResizeBandArgs* next) {
        replay(c.sw, c.sh, c.rw, c.rh, next, c.chroma);
      })) {
    return false;
  }
  for (int32_t i = 0; i < n; ++i) {
    job[i]->c_first = ch * i / n;
    job[i]->c_rows = ch * (i + 1) / n - job[i]->c_first;
  }
  clear_canvas(c);
  return job.run(yuv_band_task, BandWait::kCallerHelps);
}

// ---- layouts --------------------------------------------------------------

enum class Form { kSingle, kPool };

bool resize_y_u_v(const uint8_t* y, const uint8_t* u, const uint8_t* v, uint8_t* dst, int32_t sw,
                  int32_t sh, int32_t dw, int32_t dh, const ZvTransformRequest* req, Form form) {
  YuvCall c;
  const YuvSource s = {y, u, v, sw};
  const bool ok = req != nullptr ? request_call(Chroma::kPlanar, s, sw, sh, req, &c)
                                 : plain_call(Chroma::kPlanar, false, s, dst, sw, sh, dw, dh, &c);
  if (!ok) return false;
  const int32_t stride = req != nullptr && req->src_stride >= 1 ? req->src_stride : sw;
  const int32_t rows = req != nullptr && req->src_rows >= 1 ? req->src_rows : sh;
  if (form == Form::kSingle || sh < kAreaPoolMinRows ||
      !run_pool(c, stride, rows, y, req != nullptr ? req->dst : dst, u, v, nullptr)) {
    run_single(c);
  }
  return true;
}

bool resize_y_nv(const uint8_t* y, const uint8_t* uv, uint8_t* dst, int32_t sw, int32_t sh,
                 int32_t dw, int32_t dh, const ZvTransformRequest* req, Form form) {
  YuvCall c;
  const YuvSource s = {y, uv, nullptr, sw};
  const bool ok = req != nullptr ? request_call(Chroma::kPairs, s, sw, sh, req, &c)
                                 : plain_call(Chroma::kPairs, false, s, dst, sw, sh, dw, dh, &c);
  if (!ok) return false;
  const int32_t stride = req != nullptr && req->src_stride >= 1 ? req->src_stride : sw;
  const int32_t rows = req != nullptr && req->src_rows >= 1 ? req->src_rows : sh;
  if (form == Form::kSingle || sh < kAreaPoolMinRows ||
      !run_pool(c, stride, rows, y, req != nullptr ? req->dst : dst, nullptr, nullptr, uv)) {
    run_single(c);
  }
  return true;
}

// Contiguous source: chroma follows sw x sh bytes of Y.
YuvSource contiguous(const uint8_t* src, int32_t sw, int32_t sh, Chroma chroma) {
  if (src == nullptr || sw < 0 || sh < 0) return {nullptr, nullptr, nullptr, sw};
  const uint8_t* c0 = src + static_cast<int64_t>(sw) * sh;
  const uint8_t* c1 = chroma == Chroma::kPlanar ? c0 + half_up(sw) * half_up(sh) : nullptr;
  return {src, c0, c1, sw};
}

bool resize_contiguous(Chroma chroma, const uint8_t* src, uint8_t* dst, int32_t sw, int32_t sh,
                       int32_t dw, int32_t dh, Form form) {
  size_t bytes = 0;
  if (!yuv420_bytes(sw, sh, &bytes)) return false;
  const YuvSource s = contiguous(src, sw, sh, chroma);
  YuvCall c;
  if (!plain_call(chroma, chroma == Chroma::kPairs, s, dst, sw, sh, dw, dh, &c)) return false;
  if (form == Form::kSingle ||
      !run_pool(c, sw, sh, src, dst, s.c0, chroma == Chroma::kPlanar ? s.c1 : nullptr,
                chroma == Chroma::kPairs ? s.c0 : nullptr)) {
    run_single(c);
  }
  return true;
}

Form form_for(int32_t sh) { return sh >= kAreaPoolMinRows ? Form::kPool : Form::kSingle; }

// ---- band workers -----------------------------------------------------------

// A record's call: its sizes and planes, into `work` (laid out for W4 x H4,
// all of its chroma drawn) when set, else into the packed dst.
bool record_call(const ResizeBandArgs* a, Chroma chroma, bool contiguous_src, YuvCall* c) {
  if (a == nullptr) return false;
  const int32_t sw = a->src_width;
  const int32_t sh = a->src_height;
  const int32_t rw = a->dst_width;
  const int32_t rh = a->dst_height;
  size_t bytes = 0;
  if (rw < 0 || rh < 0 || !yuv420_bytes(rw, rh, &bytes)) return false;
  YuvSource s;
  if (contiguous_src) {
    s = contiguous(a->src, sw, sh, chroma);
  } else {
    s = {a->src, chroma == Chroma::kPlanar ? a->src_u : a->src_uv, a->src_v,
         a->src_stride < 1 ? sw : a->src_stride};
  }
  if (a->work == nullptr) {
    return plain_call(chroma, chroma == Chroma::kPairs && contiguous_src, s, a->dst, sw, sh, rw, rh,
                      c);
  }
  const int64_t w4 = round_up4(rw);
  const int64_t h4 = round_up4(rh);
  if (!fits(w4 * h4 * 2)) return false;
  const int64_t cw = half_up(w4);
  const int64_t chh = half_up(h4);
  YuvTarget t;
  t.y = a->work;
  t.y_pitch = w4;
  t.c0 = a->work + w4 * h4;
  t.c_pitch = chroma == Chroma::kPlanar ? cw : 2 * cw;
  t.c1 = chroma == Chroma::kPlanar ? t.c0 + cw * chh : nullptr;
  t.y_cols = rw;
  t.y_rows = rh;
  t.c_cols = static_cast<int32_t>(cw);
  t.c_rows = static_cast<int32_t>(chh);
  return make_call(chroma, chroma == Chroma::kPairs && contiguous_src, sw, sh, rw, rh, s, t, c);
}

uint32_t band_worker(ResizeBandArgs* a, Chroma chroma, bool contiguous_src) {
  if (a == nullptr) return 1;
  YuvCall c;
  if (a->band_len >= 1 && record_call(a, chroma, contiguous_src, &c)) {
    draw_band(c, a->src_row, a->band_len, a->c_src_row, a->c_band_len);
  }
  band_mark_done(&a->done);
  return 1;
}

// ---- wrappers ---------------------------------------------------------------

using Converter = void (*)(int32_t, int32_t, const uint8_t*, uint8_t*);

// Temporary 4:2:0 buffer of (2 + 2 w) x (h + 1) bytes, or null.
uint8_t* temp_buffer(int32_t w, int32_t h) {
  if (w < 0 || h < 0) return nullptr;
  const uint64_t bytes = (2 + 2 * static_cast<uint64_t>(w)) * (static_cast<uint64_t>(h) + 1);
  if (bytes > static_cast<uint64_t>(PTRDIFF_MAX)) return nullptr;
  return static_cast<uint8_t*>(ZORVIKIVO_OsMalloc(static_cast<size_t>(bytes)));
}

template <typename Resize>
void resize_then_convert(int32_t dw, int32_t dh, uint8_t* dst, Converter convert, Resize resize) {
  if (dst == nullptr || dw < 1 || dh < 1) return;
  uint8_t* buf = temp_buffer(dw, dh);
  if (buf == nullptr) return;
  if (resize(buf)) convert(dw, dh, buf, dst);
  ZORVIKIVO_OsFree(buf);
}

// Keep-ratio wrapper: the canvas is resized into a buffer of ours (the
// request's dst borrowed for the call) and converted into the caller's dst.
template <typename Resize>
void keep_ratio_then_convert(ZvTransformRequest* req, Converter convert, Resize resize) {
  if (req == nullptr || req->dst == nullptr || req->canvas_width < 1 || req->canvas_height < 1) {
    return;
  }
  uint8_t* buf = temp_buffer(req->canvas_width, req->canvas_height);
  if (buf == nullptr) return;
  uint8_t* caller_dst = req->dst;
  req->dst = buf;
  const bool ok = resize(req);
  req->dst = caller_dst;
  if (ok) convert(req->canvas_width, req->canvas_height, buf, caller_dst);
  ZORVIKIVO_OsFree(buf);
}

}  // namespace
}  // namespace zv::transform

using namespace zv::transform;

extern "C" {

void zorvi_resize_y_u_v(const uint8_t* y, const uint8_t* u, const uint8_t* v, uint8_t* dst,
                        int32_t sw, int32_t sh, int32_t dw, int32_t dh) {
  resize_y_u_v(y, u, v, dst, sw, sh, dw, dh, nullptr, form_for(sh));
}

void zorvi_resize_y_u_v_sg(const uint8_t* y, const uint8_t* u, const uint8_t* v, uint8_t* dst,
                           int32_t sw, int32_t sh, int32_t dw, int32_t dh,
                           ZvTransformRequest* request) {
  resize_y_u_v(y, u, v, dst, sw, sh, dw, dh, request, Form::kSingle);
}

void zorvi_resize_y_u_v_tps(const uint8_t* y, const uint8_t* u, const uint8_t* v, uint8_t* dst,
                            int32_t sw, int32_t sh, int32_t dw, int32_t dh,
                            ZvTransformRequest* request) {
  resize_y_u_v(y, u, v, dst, sw, sh, dw, dh, request, Form::kPool);
}

uint32_t _resize_y_u_v_tp(ResizeBandArgs* args) {
  return band_worker(args, Chroma::kPlanar, false);
}

void zorvi_resize_y_u_v_keep_ratio(const uint8_t* y, const uint8_t* u, const uint8_t* v, int32_t sw,
                                   int32_t sh, ZvTransformRequest* request) {
  zorvi_resize_y_u_v_sg(y, u, v, nullptr, sw, sh, 0, 0, request);
}

void zorvi_resize_yuv420(const uint8_t* src, uint8_t* dst, int32_t sw, int32_t sh, int32_t dw,
                         int32_t dh) {
  resize_contiguous(Chroma::kPlanar, src, dst, sw, sh, dw, dh, form_for(sh));
}

void zorvi_resize_yuv420_sg(const uint8_t* src, uint8_t* dst, int32_t sw, int32_t sh, int32_t dw,
                            int32_t dh) {
  resize_contiguous(Chroma::kPlanar, src, dst, sw, sh, dw, dh, Form::kSingle);
}

void zorvi_resize_yuv420_tps(const uint8_t* src, uint8_t* dst, int32_t sw, int32_t sh, int32_t dw,
                             int32_t dh) {
  resize_contiguous(Chroma::kPlanar, src, dst, sw, sh, dw, dh, Form::kPool);
}

uint32_t _resize_yuv420_tp(ResizeBandArgs* args) {
  return band_worker(args, Chroma::kPlanar, true);
}

void zorvi_resize_yuv420_get_pos(int32_t sw, int32_t sh, int32_t rw, int32_t rh,
                                 ResizeBandArgs* args) {
  replay(sw, sh, rw, rh, args, Chroma::kPlanar);
}

void zorvi_resize_nv21(const uint8_t* src, uint8_t* dst, int32_t sw, int32_t sh, int32_t dw,
                       int32_t dh) {
  resize_contiguous(Chroma::kPairs, src, dst, sw, sh, dw, dh, form_for(sh));
}

void zorvi_resize_nv21_sg(const uint8_t* src, uint8_t* dst, int32_t sw, int32_t sh, int32_t dw,
                          int32_t dh) {
  resize_contiguous(Chroma::kPairs, src, dst, sw, sh, dw, dh, Form::kSingle);
}

void zorvi_resize_nv21_tps(const uint8_t* src, uint8_t* dst, int32_t sw, int32_t sh, int32_t dw,
                           int32_t dh) {
  resize_contiguous(Chroma::kPairs, src, dst, sw, sh, dw, dh, Form::kPool);
}

uint32_t _resize_nv21_tp(ResizeBandArgs* args) { return band_worker(args, Chroma::kPairs, true); }

void zorvi_resize_nv21_get_pos(int32_t sw, int32_t sh, int32_t rw, int32_t rh,
                               ResizeBandArgs* args) {
  replay(sw, sh, rw, rh, args, Chroma::kPairs);
}

void zorvi_resize_y_nv21(const uint8_t* y, const uint8_t* uv, uint8_t* dst, int32_t sw, int32_t sh,
                         int32_t dw, int32_t dh) {
  resize_y_nv(y, uv, dst, sw, sh, dw, dh, nullptr, form_for(sh));
}

void zorvi_resize_y_nv_sg(const uint8_t* y, const uint8_t* uv, uint8_t* dst, int32_t sw, int32_t sh,
                          int32_t dw, int32_t dh, ZvTransformRequest* request) {
  resize_y_nv(y, uv, dst, sw, sh, dw, dh, request, Form::kSingle);
}

void zorvi_resize_y_nv_tps(const uint8_t* y, const uint8_t* uv, uint8_t* dst, int32_t sw,
                           int32_t sh, int32_t dw, int32_t dh, ZvTransformRequest* request) {
  resize_y_nv(y, uv, dst, sw, sh, dw, dh, request, Form::kPool);
}

uint32_t _resize_y_nv21_tp(ResizeBandArgs* args) {
  return band_worker(args, Chroma::kPairs, false);
}

void zorvi_resize_y_nv21_keep_ratio(const uint8_t* y, const uint8_t* uv, int32_t sw, int32_t sh,
                                    ZvTransformRequest* request) {
  resize_y_nv(y, uv, nullptr, sw, sh, 0, 0, request, form_for(sh));
}

}  // extern "C"

// Resize-then-convert wrappers.
#define ZV_YUV_TO_RGB_PLANAR(name, convert)                                                \
  extern "C" void name(const uint8_t* y, const uint8_t* u, const uint8_t* v, uint8_t* dst, \
                       int32_t sw, int32_t sh, int32_t dw, int32_t dh) {                   \
    resize_then_convert(dw, dh, dst, convert, [&](uint8_t* buf) {                          \
      return resize_y_u_v(y, u, v, buf, sw, sh, dw, dh, nullptr, form_for(sh));            \
    });                                                                                    \
  }                                                                                        \
  extern "C" void name##_keep_ratio(const uint8_t* y, const uint8_t* u, const uint8_t* v,  \
                                    int32_t sw, int32_t sh, ZvTransformRequest* request) { \
    keep_ratio_then_convert(request, convert, [&](const ZvTransformRequest* req) {         \
      return resize_y_u_v(y, u, v, nullptr, sw, sh, 0, 0, req, form_for(sh));              \
    });                                                                                    \
  }
ZV_YUV_TO_RGB_PLANAR(zorvi_resize_y_u_v_to_rgba, yuv420_to_rgba8888)
ZV_YUV_TO_RGB_PLANAR(zorvi_resize_y_u_v_to_bgra, yuv420_to_bgra8888)
#undef ZV_YUV_TO_RGB_PLANAR

#define ZV_YUV_TO_RGB_PAIRS(name, convert)                                                        \
  extern "C" void name(const uint8_t* y, const uint8_t* uv, uint8_t* dst, int32_t sw, int32_t sh, \
                       int32_t dw, int32_t dh) {                                                  \
    resize_then_convert(dw, dh, dst, convert, [&](uint8_t* buf) {                                 \
      return resize_y_nv(y, uv, buf, sw, sh, dw, dh, nullptr, form_for(sh));                      \
    });                                                                                           \
  }                                                                                               \
  extern "C" void name##_keep_ratio(const uint8_t* y, const uint8_t* uv, int32_t sw, int32_t sh,  \
                                    ZvTransformRequest* request) {                                \
    keep_ratio_then_convert(request, convert, [&](const ZvTransformRequest* req) {                \
      return resize_y_nv(y, uv, nullptr, sw, sh, 0, 0, req, form_for(sh));                        \
    });                                                                                           \
  }
ZV_YUV_TO_RGB_PAIRS(zorvi_resize_y_nv21_to_rgba, nv21_to_rgba8888)
ZV_YUV_TO_RGB_PAIRS(zorvi_resize_y_nv12_to_rgba, nv12_to_rgba8888)
ZV_YUV_TO_RGB_PAIRS(zorvi_resize_y_nv21_to_bgra, nv21_to_bgra8888)
ZV_YUV_TO_RGB_PAIRS(zorvi_resize_y_nv12_to_bgra, nv12_to_bgra8888)
#undef ZV_YUV_TO_RGB_PAIRS
