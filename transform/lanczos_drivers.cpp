// Lanczos-3 resize drivers: the pool form in bands of destination rows,
// the layouts (4-byte pixels, I420, NV21 / NV12) and the keep-ratio
// placement into a request's canvas.
#include <cstring>

#include "frame/os_wrappers.h"
#include "transform/band_frame.h"
#include "transform/lanczos.h"
#include "transform/lanczos_rows.h"

namespace zv::transform {
namespace {

// Resizes images held as one packed plane or as luma plus chroma planes, and places the result in
// a canvas when a request is given. The exported entries reduce each layout to plane resizes, and
// lanczos_resize_plane checks the plane, builds the weight tables once and shares them read-only
// through the band records. Each band worker allocates its own window and reports a failed
// allocation in its record, which the driver reads after the run to repeat that band. Tables and
// request are borrowed by the records, so both must outlive the run.
constexpr int32_t kTypePacked = 0;
constexpr int32_t kTypeNv = 2;
// Valid types are 0..2. Type 1 has no constant: it is what remains after the packed and NV
// branches, three planes of one byte per pixel.
constexpr int32_t kTypeCount = 3;
constexpr int32_t kPackedBytes = 4;
constexpr int32_t kPairBytes = 2;
constexpr uint8_t kChromaBackground = 128;
constexpr BandLog kLanczosBandLog = {kTagResize, "arg malloc fail", "arg[0] malloc fail",
                                     "arg[%d] malloc fail"};

// Row pitches in pixels of a band or plane.
int64_t src_pitch_px(int32_t sw, const ZvTransformRequest* request) {
  return request != nullptr ? request->src_stride : sw;
}
int64_t dst_pitch_px(int32_t dw, const ZvTransformRequest* request) {
  return request != nullptr ? request->canvas_width : dw;
}

// The return value carries no result; a band that could not run says so in its record's failed
// field.
uint32_t lanczos_task(void* record) {
  _resize_lanczos_tp(static_cast<LanczosBandArgs*>(record));
  return 0;
}

// Runs the band on the calling thread; true when it ran.
bool run_inline(LanczosBandArgs* band) {
  band->failed = 0;
  _resize_lanczos_tp(band);
  return band->failed == 0;
}

// cols and rows may not exceed dw and dh because the weight tables hold entries for just that many
// columns and rows. The destination pitch is compared with cols, not dw, since an image cut at the
// canvas edge may be wider than the canvas.
bool plane_ok(const LanczosPlane& p) {
  if (p.src == nullptr || p.dst == nullptr || p.sw < 1 || p.sh < 1 || p.dw < 1 || p.dh < 1 ||
      p.bpp < 1 || p.cols < 0 || p.rows < 0 || p.cols > p.dw || p.rows > p.dh) {
    return false;
  }
  // Every row read or written lies inside its pitch, and the byte offsets fit.
  const int64_t sp = src_pitch_px(p.sw, p.request);
  const int64_t dp = dst_pitch_px(p.dw, p.request);
  size_t bytes = 0;
  return sp >= p.sw && dp >= p.cols && sp <= INT32_MAX && dp <= INT32_MAX &&
         image_bytes(static_cast<int32_t>(sp), p.sh, static_cast<size_t>(p.bpp), &bytes) &&
         image_bytes(static_cast<int32_t>(dp), p.rows, static_cast<size_t>(p.bpp), &bytes);
}

// Band height and count of the pool form.
struct LanczosBandPlan {
  int32_t band_rows;
  int32_t count;
};
// Bands are at least 32 rows high, more when the source is over 32 times taller than the output.
// The count is rounded to nearest, so the last band is shorter or longer than the others: dh = 720
// gives (720 + 16) / 32 = 23 bands, the last of 16 rows, while dh = 330 gives 10, the last of 42.
// A small dh can give 0, which the caller treats like 1.
LanczosBandPlan band_plan(int32_t sh, int32_t dh) {
  int32_t b = sh / dh;
  if (b <= kLanczosMinBandRows) {
    b = kLanczosMinBandRows;
  }
  const int64_t n = (static_cast<int64_t>(dh) + b / 2) / b;
  return {b, static_cast<int32_t>(n)};
}

bool valid_sizes(const char* fn, const uint8_t* src, const uint8_t* dst, int32_t sw, int32_t sh,
                 int32_t dw, int32_t dh, int32_t type) {
  if (src == nullptr || dst == nullptr) {
    ZV_LOGI(kTagResize, "[%s:%d]\n", fn, __LINE__);
    return false;
  }
  if (sw < 1 || sh < 1 || dw < 1 || dh < 1) {
    ZV_LOGI(kTagResize, "orgwdt : %d, orghgt : %d, scldwdt : %d, scldhgt : %d\n", sw, sh, dw,
            dh);
    return false;
  }
  if (type < 0 || type >= kTypeCount) {
    ZV_LOGI(kTagResize, "type : %d\n", type);
    return false;
  }
  return true;
}

LanczosPlane whole_plane(const uint8_t* src, uint8_t* dst, int32_t sw, int32_t sh, int32_t dw,
                         int32_t dh, int32_t bpp, const ZvTransformRequest* request) {
  return {src, sw, sh, dst, dw, dh, dw, dh, bpp, request};
}

// Tight layouts, planes one after the other.
bool lanczos_layout(const uint8_t* src, uint8_t* dst, int32_t sw, int32_t sh, int32_t dw,
                    int32_t dh, int32_t type) {
  if (type == kTypePacked) {
    return lanczos_resize_plane(whole_plane(src, dst, sw, sh, dw, dh, kPackedBytes, nullptr),
                                LanczosRun::kPool);
  }
  size_t src_luma = 0;
  size_t dst_luma = 0;
  if (!image_bytes(sw, sh, 1, &src_luma) || !image_bytes(dw, dh, 1, &dst_luma)) {
    return false;
  }
  // Each plane starts where the previous one ends. For 640 x 480 the luma takes 307200 bytes and a
  // 320 x 240 chroma plane 76800, so the second chroma plane starts at 384000.
  const int32_t csw = chroma_extent(sw);
  const int32_t csh = chroma_extent(sh);
  const int32_t cdw = chroma_extent(dw);
  const int32_t cdh = chroma_extent(dh);
  bool ok = lanczos_resize_plane(whole_plane(src, dst, sw, sh, dw, dh, 1, nullptr),
                                 LanczosRun::kPool);
  if (type == kTypeNv) {
    // The resize stands before "&& ok" so that the chroma is still drawn when the luma failed; the
    // other order would skip the call.
    return lanczos_resize_plane(whole_plane(src + src_luma, dst + dst_luma, csw, csh, cdw, cdh,
                                            kPairBytes, nullptr),
                                LanczosRun::kPool) &&
           ok;
  }
  const size_t src_chroma = static_cast<size_t>(csw) * static_cast<size_t>(csh);
  const size_t dst_chroma = static_cast<size_t>(cdw) * static_cast<size_t>(cdh);
  ok = lanczos_resize_plane(
           whole_plane(src + src_luma, dst + dst_luma, csw, csh, cdw, cdh, 1, nullptr),
           LanczosRun::kPool) &&
       ok;
  return lanczos_resize_plane(whole_plane(src + src_luma + src_chroma,
                                          dst + dst_luma + dst_chroma, csw, csh, cdw, cdh, 1,
                                          nullptr),
                              LanczosRun::kPool) &&
         ok;
}

}  // namespace

bool lanczos_resize_plane(const LanczosPlane& p, LanczosRun run) {
  if (!plane_ok(p)) {
    return false;
  }
  if (p.cols == 0 || p.rows == 0) {
    return true;
  }
  size_t window_bytes = 0;
  // Checked here only to refuse an impossible size before the tables are allocated; the bands
  // compute it again for their own windows.
  if (!lanczos_window_bytes(p.sw, p.bpp, &window_bytes)) {
    return false;
  }
  LanczosTables t;
  if (!lanczos_tables_build(&t, p.sw, p.sh, p.dw, p.dh)) {
    return false;
  }
  const size_t dst_pitch = static_cast<size_t>(dst_pitch_px(p.dw, p.request)) * p.bpp;
  LanczosBandArgs whole{};
  whole.src_width = p.sw;
  whole.src_height = p.sh;
  // The record's width is the drawn width, while the tables are built for the full dw, so cutting
  // an image does not rescale it. Without a request the worker also takes its row pitch from this
  // field, which therefore has to equal dw, as whole_plane makes it.
  whole.dst_width = p.cols;
  whole.dst_height = p.dh;
  whole.src = p.src;
  whole.dst_row = p.dst;
  whole.bpp = p.bpp;
  whole.first_row = 0;
  whole.rows = p.rows;
  whole.lookup = t.lookup;
  whole.x_weights = t.x_weights;
  whole.y_weights = t.y_weights;
  whole.x_index = t.x_index;
  whole.y_index = t.y_index;
  whole.request = p.request;

  const LanczosBandPlan plan = band_plan(p.sh, p.dh);
  BandJob<LanczosBandArgs> job(plan.count, kLanczosBandLog);
  if (run == LanczosRun::kPool && plan.count > 1) {
    // Bands from the drawn rows' end on have nothing to write.
    const int64_t drawn = (static_cast<int64_t>(p.rows) + plan.band_rows - 1) / plan.band_rows;
    // The drawn count is rounded up, then capped because the last band may be long: 330 rows in
    // bands of 32 give 11, but only 10 bands exist.
    job.make(BandSetup::kPoolFirst, drawn < plan.count ? static_cast<int32_t>(drawn) : plan.count,
             [&](int32_t i, LanczosBandArgs* band) {
               const int32_t first = i * plan.band_rows;
               // The last band runs to dh to take up the rounding of the count. With dh = 330,
               // band 9 starts at row 288 and ends at 330.
               const int32_t end = i == plan.count - 1 ? p.dh : first + plan.band_rows;
               *band = whole;
               band->first_row = first;
               band->rows = (end < p.rows ? end : p.rows) - first;
               band->dst_row = p.dst + static_cast<size_t>(first) * dst_pitch;
             });
    // Skipped with a request: its rows are canvas_width apart, so clearing whole pitches would
    // also wipe canvas pixels beside the image.
    if (job.complete() && p.request == nullptr) {
      std::memset(p.dst, 0, dst_pitch * static_cast<size_t>(p.dh));
    }
  }
  bool ok = true;
  if (job.run(lanczos_task, BandWait::kCallerHelps)) {
    // A band whose worker could not get its window gets a second try here.
    for (int32_t i = 0; i < plan.count; ++i) {
      // The loop covers the planned count, which can exceed the bands made for the drawn rows, so
      // null records are passed over.
      if (job[i] != nullptr && job[i]->failed != 0) {
        ok = run_inline(job[i]) && ok;
      }
    }
  } else {
    // The whole record spans all drawn rows, so one call does the work of every band.
    ok = run_inline(&whole);
  }
  // Freed only after the run and the retries, because every record points into these arrays.
  lanczos_tables_free(&t);
  return ok;
}

// Without a request the output is a tight dw x dh image. With one, src must still be non-null,
// although the 4:2:0 types read their pixels from the request's plane pointers instead.
bool lanczos_keep_ratio(const uint8_t* src, uint8_t* dst, int32_t sw, int32_t sh, int32_t dw,
                        int32_t dh, int32_t type, const ZvTransformRequest* request) {
  if (!valid_sizes("zorvi_lanczos_keep_ratio", src, dst, sw, sh, dw, dh, type)) {
    return false;
  }
  if (request == nullptr) {
    return lanczos_layout(src, dst, sw, sh, dw, dh, type);
  }
  const int32_t w = request->canvas_width;
  const int32_t h = request->canvas_height;
  const int32_t x = request->offset_x;
  const int32_t y = request->offset_y;
  if (w < 0 || h < 0 || x < 0 || y < 0 || request->src_stride < sw) {
    ZV_LOGI(kTagResize, "[%s:%d]\n", "zorvi_lanczos_keep_ratio", __LINE__);
    return false;
  }
  const int32_t cols = visible_extent(x, dw, w);
  const int32_t rows = visible_extent(y, dh, h);
  if (type == kTypePacked) {
    size_t canvas_bytes = 0;
    if (!image_bytes(w, h, kPackedBytes, &canvas_bytes)) {
      return false;
    }
    // Cleared before the extent test, so an image lying wholly outside the canvas leaves a blank
    // canvas and counts as success.
    std::memset(dst, 0, canvas_bytes);
    if (cols == 0 || rows == 0) {
      return true;
    }
    uint8_t* origin = dst + (static_cast<size_t>(y) * w + x) * kPackedBytes;
    return lanczos_resize_plane({src, sw, sh, origin, dw, dh, cols, rows, kPackedBytes, request},
                                LanczosRun::kPool);
  }
  // 4:2:0 canvas: chroma origin rounded up, chroma cut at the plane edges.
  const int32_t cw = chroma_extent(w);
  const int32_t ch = chroma_extent(h);
  size_t luma_bytes = 0;
  size_t canvas_bytes = 0;
  if (!image_bytes(w, h, 1, &luma_bytes) || !yuv420_bytes(w, h, &canvas_bytes)) {
    return false;
  }
  // NV types have one interleaved chroma plane, so both pointers name it and the null test below
  // serves either layout. That test comes before the clearing, so a missing plane leaves dst
  // untouched.
  const uint8_t* c0 = type == kTypeNv ? request->plane_uv : request->plane_u;
  const uint8_t* c1 = type == kTypeNv ? request->plane_uv : request->plane_v;
  if (request->plane0 == nullptr || c0 == nullptr || c1 == nullptr) {
    ZV_LOGI(kTagResize, "[%s:%d]\n", "zorvi_lanczos_keep_ratio", __LINE__);
    return false;
  }
  std::memset(dst, 0, luma_bytes);
  // Luma 0 with chroma 128 is black; zero chroma would tint the background.
  std::memset(dst + luma_bytes, kChromaBackground, canvas_bytes - luma_bytes);
  bool ok = true;
  if (cols > 0 && rows > 0) {
    ok = lanczos_resize_plane({request->plane0, sw, sh, dst + static_cast<size_t>(y) * w + x, dw,
                               dh, cols, rows, 1, request},
                              LanczosRun::kPool);
  }
  // The plane resize takes its pitches from the request, so chroma needs a copy with halved ones,
  // and the caller's request stays unchanged. They count pixels: a stride of 640 becomes 320,
  // which is 640 bytes for NV pairs and 320 for a single plane.
  ZvTransformRequest half = *request;
  half.src_stride = chroma_extent(request->src_stride);
  half.src_rows = chroma_extent(request->src_rows);
  half.canvas_width = cw;
  half.canvas_height = ch;
  const int32_t cx = chroma_extent(x);
  const int32_t cy = chroma_extent(y);
  const int32_t cdw = chroma_extent(dw);
  const int32_t cdh = chroma_extent(dh);
  // Computed from the rounded chroma sizes rather than by halving cols. A one-pixel image at x = 1
  // on a canvas 2 wide has a luma column, but its chroma origin 1 lies past the single chroma
  // column, so only luma is drawn.
  const int32_t ccols = visible_extent(cx, cdw, cw);
  const int32_t crows = visible_extent(cy, cdh, ch);
  if (ccols == 0 || crows == 0) {
    return ok;
  }
  const int32_t csw = chroma_extent(sw);
  const int32_t csh = chroma_extent(sh);
  uint8_t* chroma = dst + luma_bytes;
  if (type == kTypeNv) {
    uint8_t* at = chroma + (static_cast<size_t>(cy) * cw + cx) * kPairBytes;
    return lanczos_resize_plane({c0, csw, csh, at, cdw, cdh, ccols, crows, kPairBytes, &half},
                                LanczosRun::kPool) &&
           ok;
  }
  const size_t plane_bytes = static_cast<size_t>(cw) * static_cast<size_t>(ch);
  const size_t at = static_cast<size_t>(cy) * cw + cx;
  ok = lanczos_resize_plane({c0, csw, csh, chroma + at, cdw, cdh, ccols, crows, 1, &half},
                            LanczosRun::kPool) &&
       ok;
  return lanczos_resize_plane(
             {c1, csw, csh, chroma + plane_bytes + at, cdw, cdh, ccols, crows, 1, &half},
             LanczosRun::kPool) &&
         ok;
}

}  // namespace zv::transform

using namespace zv::transform;

// Failure is flagged only when the window cannot be had. The window belongs to this call, so bands
// can run at the same time while sharing the tables.
void _resize_lanczos_tp(LanczosBandArgs* args) {
  if (args == nullptr || args->src == nullptr || args->dst_row == nullptr ||
      args->lookup == nullptr) {
    return;
  }
  size_t window_bytes = 0;
  uint8_t* window = nullptr;
  if (lanczos_window_bytes(args->src_width, args->bpp, &window_bytes)) {
    window = static_cast<uint8_t*>(ZORVIKIVO_OsMalloc(window_bytes));
  }
  if (window == nullptr) {
    args->failed = 1;
    return;
  }
  std::memset(window, 0, window_bytes);
  if (args->rows >= 1) {
    const size_t bpp = static_cast<size_t>(args->bpp);
    const LanczosTableView t{args->lookup, args->x_weights, args->y_weights, args->x_index,
                             args->y_index};
    const LanczosRows job{args->src,
                          static_cast<size_t>(src_pitch_px(args->src_width, args->request)) * bpp,
                          args->src_width,
                          args->src_height,
                          args->dst_row,
                          static_cast<size_t>(dst_pitch_px(args->dst_width, args->request)) * bpp,
                          args->dst_width,
                          args->first_row,
                          args->rows,
                          args->bpp};
    lanczos_rows(t, job, window);
  }
  ZORVIKIVO_OsFree(window);
}

void resizeLanczos(const uint8_t* src, int32_t sw, int32_t sh, uint8_t* dst, int32_t dw,
                   int32_t dh, int32_t channels, const ZvTransformRequest* request) {
  // The result is dropped, so a refused or failed resize is not reported to the caller.
  lanczos_resize_plane(whole_plane(src, dst, sw, sh, dw, dh, channels, request),
                       LanczosRun::kCallingThread);
}

void zorvi_resize_lanczos(const uint8_t* src, uint8_t* dst, int32_t sw, int32_t sh, int32_t dw,
                          int32_t dh, int32_t bpp) {
  lanczos_resize_plane(whole_plane(src, dst, sw, sh, dw, dh, bpp, nullptr), LanczosRun::kPool);
}

// The request supplies only the row pitches here. Its offsets are not applied and the canvas is
// not cleared, so dst must already point at the first output pixel, and a canvas_width below dw
// writes nothing.
void zorvi_resize_lanczos2(const uint8_t* src, uint8_t* dst, int32_t sw, int32_t sh, int32_t dw,
                           int32_t dh, int32_t bpp, const ZvTransformRequest* request) {
  lanczos_resize_plane(whole_plane(src, dst, sw, sh, dw, dh, bpp, request), LanczosRun::kPool);
}

void zorvi_lanczos(const uint8_t* src, uint8_t* dst, int32_t sw, int32_t sh, int32_t dw,
                   int32_t dh, int32_t type) {
  if (valid_sizes("zorvi_lanczos", src, dst, sw, sh, dw, dh, type)) {
    lanczos_layout(src, dst, sw, sh, dw, dh, type);
  }
}

void zorvi_lanczos_keep_ratio(const uint8_t* src, uint8_t* dst, int32_t sw, int32_t sh,
                              int32_t dw, int32_t dh, int32_t type,
                              const ZvTransformRequest* request) {
  lanczos_keep_ratio(src, dst, sw, sh, dw, dh, type, request);
}
