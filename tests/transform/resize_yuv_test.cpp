// Area-sampling resize of YUV layouts against a closed-form per-plane
// reference that computes every sample position from its definition (both
// accumulation rules), pool forms against it, canvas placement with guard
// bytes around the canvas, the resize-then-convert wrappers and refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "frame/os_wrappers.h"
#include "platform/log_capture.h"
#include "tests/transform/transform_test_util.h"
#include "transform/band_frame.h"
#include "transform/resize_yuv_kernels.h"
#include "zorvi/zorvi_colorconvert.h"
#include "zorvi/zorvi_yuv_resize.h"

namespace zv::transform::test {
namespace {

int64_t up4(int64_t v) { return (v + 3) & ~int64_t{3}; }
int64_t half(int64_t v) { return (v + 1) / 2; }

enum class Rule { kQuarters, kMean };

uint8_t combine(Rule rule, int a, int b, int c, int d) {
  return static_cast<uint8_t>(rule == Rule::kMean ? (a + b + c + d) / 4
                                                  : (a + 2) / 4 + b / 4 + c / 4 + (d + 2) / 4);
}

// One plane: destination unit (i, j) of a D_w x D_h resize of an S_w x S_h
// plane samples units floor((i S + floor(S/4)) / D) and floor((i S +
// floor(3S/4)) / D) across (axis in bytes for pairs: S = 2 units x S_w,
// D = 2 x D_w), rows likewise; cols x rows of it are returned.
std::vector<uint8_t> ref_plane(const uint8_t* src, int64_t pitch, int64_t sw, int64_t sh,
                               int64_t dw, int64_t dh, int64_t cols, int64_t rows, int unit,
                               Rule rule) {
  std::vector<uint8_t> out(static_cast<size_t>(cols * rows * unit));
  const int64_t S = sw * unit;
  const int64_t D = dw * unit;
  for (int64_t j = 0; j < rows; ++j) {
    const int64_t y1 = (j * sh + sh / 4) / dh;
    const int64_t y2 = (j * sh + 3 * sh / 4) / dh;
    for (int64_t i = 0; i < cols; ++i) {
      const int64_t x1 = (i * S + S / 4) / D;
      const int64_t x2 = (i * S + 3 * S / 4) / D;
      for (int c = 0; c < unit; ++c) {
        auto at = [&](int64_t x, int64_t y) { return src[y * pitch + x * unit + c]; };
        out[(j * cols + i) * unit + c] =
            combine(rule, at(x1, y1), at(x2, y1), at(x1, y2), at(x2, y2));
      }
    }
  }
  return out;
}

enum class Layout { kPlanar, kPairs };

// A 4:2:0 image in separate vectors.
struct Yuv {
  int w, h;
  std::vector<uint8_t> y, c0, c1;  // c1 empty for pairs
  int64_t y_pitch, c_pitch;
};

Yuv make_source(Layout layout, int w, int h, uint32_t seed, int stride = 0) {
  Yuv s;
  s.w = w;
  s.h = h;
  s.y_pitch = stride > 0 ? stride : w;
  s.c_pitch = layout == Layout::kPlanar ? half(s.y_pitch) : 2 * half(s.y_pitch);
  s.y = random_bytes(static_cast<size_t>(s.y_pitch * h), seed);
  s.c0 = random_bytes(static_cast<size_t>(s.c_pitch * half(h)), seed + 1);
  if (layout == Layout::kPlanar) s.c1 = random_bytes(s.c0.size(), seed + 2);
  return s;
}

// Reference of the rw x rh result, packed as the layout's destination.
std::vector<uint8_t> reference(Layout layout, Rule rule, const Yuv& s, int rw, int rh) {
  std::vector<uint8_t> out = ref_plane(s.y.data(), s.y_pitch, s.w, s.h, rw, rh, rw, rh, 1, rule);
  const int64_t cw = half(s.w), ch = half(s.h), w4 = up4(rw), h4 = up4(rh);
  for (const auto* plane : {&s.c0, &s.c1}) {
    if (plane->empty()) continue;
    const int unit = layout == Layout::kPairs ? 2 : 1;
    const auto c = ref_plane(plane->data(), s.c_pitch, cw, ch, half(w4), half(h4), half(rw),
                             half(rh), unit, rule);
    out.insert(out.end(), c.begin(), c.end());
  }
  return out;
}

std::vector<uint8_t> contiguous(const Yuv& s) {
  std::vector<uint8_t> v = s.y;
  v.insert(v.end(), s.c0.begin(), s.c0.end());
  v.insert(v.end(), s.c1.begin(), s.c1.end());
  return v;
}

struct SizeCase {
  const char* name;
  int sw, sh, dw, dh;
};
const SizeCase kSizes[] = {
    {"identity", 13, 9, 13, 9},
    {"8 to 6 (work area cut)", 8, 8, 6, 6},
    {"multiples of 4", 16, 12, 8, 4},
    {"4 to 1", 4, 4, 1, 1},
    {"enlarge 1 to 3", 1, 1, 3, 3},
    {"odd enlarge", 7, 5, 21, 15},
    {"exact 2:1", 96, 40, 48, 20},
    {"exact 2:1 odd", 98, 42, 49, 21},
    {"exact 4:1", 160, 64, 40, 16},
    {"exact 4:1 odd", 162, 66, 41, 17},
    {"2:1 in two column runs", 4001, 9, 2000, 4},
    {"one column", 1, 33, 1, 9},
    {"wide row", 1000, 1, 7, 1},
    {"pool 1024", 36, 1024, 18, 512},
    {"pool 1100 to 300", 37, 1100, 11, 300},
    {"pool 1100 to 400", 23, 1100, 9, 400},
    {"pool enlarge", 5, 1024, 10, 2048},
    {"pool one band", 9, 1500, 3, 1},
    {"pool odd", 333, 1031, 100, 77},
    {"pool wide 2:1", 2052, 1030, 1026, 515},
    {"pool wide 4:1", 2056, 1100, 514, 275},
};

using Contiguous = void (*)(const uint8_t*, uint8_t*, int32_t, int32_t, int32_t, int32_t);

TEST(YuvAreaResize, ContiguousLayoutsMatchClosedForm) {
  struct Fam {
    const char* name;
    Layout layout;
    Rule rule;
    Contiguous fns[3];
  };
  const Fam fams[] = {
      {"I420",
       Layout::kPlanar,
       Rule::kQuarters,
       {zorvi_resize_yuv420, zorvi_resize_yuv420_sg, zorvi_resize_yuv420_tps}},
      {"NV21",
       Layout::kPairs,
       Rule::kMean,
       {zorvi_resize_nv21, zorvi_resize_nv21_sg, zorvi_resize_nv21_tps}},
  };
  for (bool scalar : {false, true}) {
    const ScopedForceScalar mode(scalar);
    for (const Fam& f : fams) {
      for (const SizeCase& c : kSizes) {
        SCOPED_TRACE(std::string(f.name) + " " + c.name + (scalar ? " scalar" : ""));
        const Yuv s = make_source(f.layout, c.sw, c.sh, c.sw * 31 + c.sh);
        const auto src = contiguous(s);
        const auto want = reference(f.layout, f.rule, s, c.dw, c.dh);
        for (Contiguous fn : f.fns) {
          EXPECT_SAME_BYTES(
              run_into(want.size(), [&](uint8_t* d) { fn(src.data(), d, c.sw, c.sh, c.dw, c.dh); }),
              want, 1);
        }
      }
    }
  }
}

TEST(YuvAreaResize, SeparatePlanesMatchClosedForm) {
  for (const SizeCase& c : kSizes) {
    SCOPED_TRACE(c.name);
    const Yuv p = make_source(Layout::kPlanar, c.sw, c.sh, c.sh * 7 + c.sw);
    const auto want_p = reference(Layout::kPlanar, Rule::kQuarters, p, c.dw, c.dh);
    const Yuv n = make_source(Layout::kPairs, c.sw, c.sh, c.sh * 5 + c.sw);
    const auto want_n = reference(Layout::kPairs, Rule::kQuarters, n, c.dw, c.dh);
    auto planes = [&](uint8_t* d) {
      zorvi_resize_y_u_v(p.y.data(), p.c0.data(), p.c1.data(), d, c.sw, c.sh, c.dw, c.dh);
    };
    auto planes_tps = [&](uint8_t* d) {
      zorvi_resize_y_u_v_tps(p.y.data(), p.c0.data(), p.c1.data(), d, c.sw, c.sh, c.dw, c.dh,
                             nullptr);
    };
    auto pairs = [&](uint8_t* d) {
      zorvi_resize_y_nv21(n.y.data(), n.c0.data(), d, c.sw, c.sh, c.dw, c.dh);
    };
    auto pairs_tps = [&](uint8_t* d) {
      zorvi_resize_y_nv_tps(n.y.data(), n.c0.data(), d, c.sw, c.sh, c.dw, c.dh, nullptr);
    };
    EXPECT_SAME_BYTES(run_into(want_p.size(), planes), want_p, 1);
    EXPECT_SAME_BYTES(run_into(want_p.size(), planes_tps), want_p, 1);
    EXPECT_SAME_BYTES(run_into(want_n.size(), pairs), want_n, 1);
    EXPECT_SAME_BYTES(run_into(want_n.size(), pairs_tps), want_n, 1);
  }
}

// The flat-plane values of the two rules.
TEST(YuvAreaResize, FlatPlanesShowTheRules) {
  for (int v : {255, 128, 3, 2, 1}) {
    SCOPED_TRACE(v);
    std::vector<uint8_t> src(8 * 8 + 2 * 4 * 4, static_cast<uint8_t>(v));
    uint8_t out[6 * 6 + 2 * 3 * 3];
    zorvi_resize_yuv420_sg(src.data(), out, 8, 8, 6, 6);
    EXPECT_EQ(out[0], 2 * ((v + 2) >> 2) + 2 * (v >> 2));
    EXPECT_EQ(out[sizeof(out) - 1], 2 * ((v + 2) >> 2) + 2 * (v >> 2));
    zorvi_resize_nv21_sg(src.data(), out, 8, 8, 6, 6);
    EXPECT_EQ(out[0], v);
    EXPECT_EQ(out[sizeof(out) - 1], v);
  }
}

// Without a pool, with refused queueings and with failing allocations the
// pool forms still give the closed-form bytes.
TEST(YuvAreaResize, PoolFaultsGiveTheSameBytes) {
  const int sw = 41, sh = 1100, dw = 13, dh = 300;
  const Yuv s = make_source(Layout::kPairs, sw, sh, 3);
  const auto src = contiguous(s);
  const auto want = reference(Layout::kPairs, Rule::kMean, s, dw, dh);
  auto run = [&] {
    return run_into(want.size(),
                    [&](uint8_t* d) { zorvi_resize_nv21_tps(src.data(), d, sw, sh, dw, dh); });
  };
  testing::set_band_faults(true, 0);
  EXPECT_SAME_BYTES(run(), want, 1);
  testing::set_band_faults(false, 5);
  EXPECT_SAME_BYTES(run(), want, 1);
  testing::set_band_faults(false, 0);
  std::vector<std::string> seen;
  for (int n = 1; n <= 30; ++n) {
    SCOPED_TRACE(n);
    platform::log_capture_begin();
    frame::os_fail_malloc_at(n);
    const auto got = run();
    frame::os_fail_malloc_at(0);
    for (const auto& l : platform::log_capture_end()) seen.push_back(l.tag + " " + l.text);
    EXPECT_SAME_BYTES(got, want, 1);
  }
  for (const char* msg : {"ZRESIZE arg malloc failed!", "ZRESIZE arg[0] malloc failed!",
                          "ZRESIZE arg[3] buffer malloc failed!"}) {
    EXPECT_NE(std::find(seen.begin(), seen.end(), msg), seen.end()) << msg;
  }
}

// The replay gives every band but the last band_height rows, and chroma
// bands that end where no destination chroma row is half done.
TEST(YuvAreaResize, ReplayCutsCleanChromaBands) {
  ResizeBandArgs a = {};
  a.src_width = 64;
  a.src_height = 1100;
  a.src_stride = 64;
  a.dst_width = 20;
  a.dst_height = 400;
  a.band_height = 32;
  zorvi_resize_yuv420_get_pos(64, 1100, 20, 400, &a);
  EXPECT_EQ(a.src_row, 32);
  EXPECT_EQ(a.band_len, 32);
  EXPECT_GE(a.c_band_len, 8);
  EXPECT_EQ(a.c_src_row, a.c_band_len);
  EXPECT_EQ(a.c_dst_idx_a, a.c_dst_idx_c);
  EXPECT_EQ(a.src_offset, 32 * 64);
  EXPECT_EQ(a.c_src_offset, a.c_band_len * 32);
}

// Canvas placement: the canvas is cleared (Y 0, chroma 128) and the drawn
// part of the rw x rh resize lands at the offset, its chroma at the
// rounded-up chroma position, never past a plane; guard bytes sit before
// and after the canvas.
struct CanvasCase {
  const char* name;
  int cw, ch, ox, oy, rw, rh;
};
const CanvasCase kCanvases[] = {
    {"odd offsets", 40, 30, 3, 5, 20, 12},
    {"odd offsets to the edge", 20, 1080, 1, 5, 19, 1075},
    {"overflowing right and bottom", 33, 21, 7, 9, 40, 30},
    {"offset at the bottom", 16, 10, 2, 10, 8, 6},
    {"taller than the canvas", 12, 8, 0, 0, 12, 20},
    {"wide canvas", 1920, 1080, 1500, 0, 640, 360},
};

std::vector<uint8_t> expected_canvas(Layout layout, Rule rule, const Yuv& s, const CanvasCase& k) {
  const int64_t cW = half(k.cw), cH = half(k.ch);
  std::vector<uint8_t> canvas(static_cast<size_t>(k.cw) * k.ch, 0);
  canvas.resize(canvas.size() + 2 * cW * cH, 128);
  const auto img = reference(layout, rule, s, k.rw, k.rh);
  const int vr = std::min(k.rh, k.ch - k.oy), vc = std::min(k.rw, k.cw - k.ox);
  if (vr < 1) return canvas;
  for (int j = 0; j < vr; ++j)
    for (int i = 0; i < vc; ++i)
      canvas[static_cast<size_t>(k.oy + j) * k.cw + k.ox + i] =
          img[static_cast<size_t>(j) * k.rw + i];
  const int64_t r0 = half(k.oy), c0 = half(k.ox);
  const int64_t rows = std::min<int64_t>(half(vr), cH - r0),
                cols = std::min<int64_t>(half(vc), cW - c0);
  const size_t img_c = static_cast<size_t>(k.rw) * k.rh;
  const int64_t icw = half(k.rw), ich = half(k.rh);
  uint8_t* cp = canvas.data() + static_cast<size_t>(k.cw) * k.ch;
  for (int64_t j = 0; j < rows; ++j) {
    for (int64_t i = 0; i < cols; ++i) {
      if (layout == Layout::kPlanar) {
        cp[(r0 + j) * cW + c0 + i] = img[img_c + j * icw + i];
        cp[cW * cH + (r0 + j) * cW + c0 + i] = img[img_c + icw * ich + j * icw + i];
      } else {
        for (int b = 0; b < 2; ++b)
          cp[(r0 + j) * 2 * cW + 2 * (c0 + i) + b] = img[img_c + j * 2 * icw + 2 * i + b];
      }
    }
  }
  return canvas;
}

// Runs fn on a request for the canvas placed between guard zones.
template <typename Fn>
std::vector<uint8_t> run_canvas(const CanvasCase& k, ZvTransformRequest req, Fn fn) {
  return run_into(yuv420_size(k.cw, k.ch), [&](uint8_t* canvas) {
    req.dst = canvas;
    req.canvas_width = k.cw;
    req.canvas_height = k.ch;
    req.offset_x = k.ox;
    req.offset_y = k.oy;
    req.resized_width = k.rw;
    req.resized_height = k.rh;
    fn(&req);
  });
}

TEST(YuvAreaResize, RequestPlacementStaysInsideTheCanvas) {
  for (const CanvasCase& k : kCanvases) {
    SCOPED_TRACE(k.name);
    const int sw = 37, sh = 1031, stride = 40;  // pool-sized, with a source pitch
    const Yuv p = make_source(Layout::kPlanar, sw, sh, 9, stride);
    const Yuv n = make_source(Layout::kPairs, sw, sh, 10, stride);
    const auto want_p = expected_canvas(Layout::kPlanar, Rule::kQuarters, p, k);
    const auto want_n = expected_canvas(Layout::kPairs, Rule::kQuarters, n, k);
    ZvTransformRequest req = {};
    req.src_stride = stride;
    const ZvTransformRequest before = req;
    auto planes = [&](auto fn) {
      return run_canvas(k, req, [&](ZvTransformRequest* r) {
        fn(p.y.data(), p.c0.data(), p.c1.data(), nullptr, sw, sh, 0, 0, r);
      });
    };
    auto pairs = [&](auto fn) {
      return run_canvas(k, req, [&](ZvTransformRequest* r) {
        fn(n.y.data(), n.c0.data(), nullptr, sw, sh, 0, 0, r);
      });
    };
    EXPECT_SAME_BYTES(planes(zorvi_resize_y_u_v_sg), want_p, 1);
    EXPECT_SAME_BYTES(planes(zorvi_resize_y_u_v_tps), want_p, 1);
    EXPECT_SAME_BYTES(pairs(zorvi_resize_y_nv_sg), want_n, 1);
    EXPECT_SAME_BYTES(pairs(zorvi_resize_y_nv_tps), want_n, 1);
    EXPECT_SAME_BYTES(run_canvas(k, req,
                                 [&](ZvTransformRequest* r) {
                                   zorvi_resize_y_nv21_keep_ratio(n.y.data(), n.c0.data(), sw, sh,
                                                                  r);
                                 }),
                      want_n, 1);
    EXPECT_EQ(std::memcmp(&req, &before, sizeof(req)), 0);
  }
}

TEST(YuvAreaResize, RefusedRequestsWriteNothing) {
  const Yuv s = make_source(Layout::kPlanar, 16, 16, 1);
  const CanvasCase ok = {"", 16, 16, 0, 0, 8, 8};
  struct Bad {
    const char* name;
    int ox, oy, rw, rh;
  };
  const Bad bad[] = {{"offset_x past the canvas", 17, 0, 8, 8}, {"offset_y past", 0, 17, 8, 8},
                     {"resized height 0", 0, 0, 8, 0},          {"negative offset_x", -1, 0, 8, 8},
                     {"negative offset_y", 0, -3, 8, 8},        {"negative width", 0, 0, -8, 8}};
  for (const Bad& b : bad) {
    SCOPED_TRACE(b.name);
    const CanvasCase k = {"", ok.cw, ok.ch, b.ox, b.oy, b.rw, b.rh};
    const auto got = run_canvas(k, ZvTransformRequest{}, [&](ZvTransformRequest* r) {
      zorvi_resize_y_u_v_sg(s.y.data(), s.c0.data(), s.c1.data(), nullptr, 16, 16, 0, 0, r);
    });
    EXPECT_EQ(got, std::vector<uint8_t>(got.size(), kGuardByte));
  }
}

// A zero source width or height gives a zero image and ends; negative sizes
// and byte counts that do not fit write nothing.
TEST(YuvAreaResize, DegenerateAndHugeSizes) {
  std::vector<uint8_t> src(64, 200);
  auto zero_w = run_into(yuv420_size(4, 4),
                         [&](uint8_t* d) { zorvi_resize_yuv420_sg(src.data(), d, 0, 8, 4, 4); });
  EXPECT_EQ(std::count(zero_w.begin(), zero_w.end(), 0), static_cast<long>(zero_w.size()));
  auto zero_h = run_into(yuv420_size(4, 4), [&](uint8_t* d) {
    zorvi_resize_y_nv21(src.data(), src.data(), d, 8, 0, 4, 4);
  });
  EXPECT_EQ(std::count(zero_h.begin(), zero_h.end(), 0), static_cast<long>(zero_h.size()));
  const auto untouched = run_into(64, [&](uint8_t* d) {
    // (2 + 2 dw) x (dh + 1) bytes of temporary buffer exceed any address space.
    zorvi_resize_y_nv21_to_rgba(src.data(), src.data(), d, 4, 4, INT32_MAX, INT32_MAX);
    zorvi_resize_yuv420(src.data(), d, -4, 4, 2, 2);
    zorvi_resize_yuv420(src.data(), d, 4, 4, -2, 2);
  });
  EXPECT_EQ(untouched, std::vector<uint8_t>(64, kGuardByte));
}

using Convert = void (*)(int32_t, int32_t, const uint8_t*, uint8_t*);

// The wrappers equal resize then convert; a refused resize leaves the
// caller's pixels untouched, and the keep-ratio forms give back the dst.
TEST(YuvAreaResize, WrappersConvertOnlyWhatWasResized) {
  const int sw = 30, sh = 22, dw = 13, dh = 9;
  const Yuv p = make_source(Layout::kPlanar, sw, sh, 4);
  const Yuv n = make_source(Layout::kPairs, sw, sh, 5);
  const size_t px = static_cast<size_t>(dw) * dh * 4;
  struct Planar {
    void (*fn)(const uint8_t*, const uint8_t*, const uint8_t*, uint8_t*, int32_t, int32_t, int32_t,
               int32_t);
    Convert convert;
  };
  for (const Planar& w : {Planar{zorvi_resize_y_u_v_to_rgba, yuv420_to_rgba8888},
                          Planar{zorvi_resize_y_u_v_to_bgra, yuv420_to_bgra8888}}) {
    std::vector<uint8_t> tmp(yuv420_size(dw, dh));
    zorvi_resize_y_u_v(p.y.data(), p.c0.data(), p.c1.data(), tmp.data(), sw, sh, dw, dh);
    std::vector<uint8_t> want(px);
    w.convert(dw, dh, tmp.data(), want.data());
    EXPECT_SAME_BYTES(
        run_into(
            px, [&](uint8_t* d) { w.fn(p.y.data(), p.c0.data(), p.c1.data(), d, sw, sh, dw, dh); }),
        want, 4);
  }
  struct Pairs {
    void (*fn)(const uint8_t*, const uint8_t*, uint8_t*, int32_t, int32_t, int32_t, int32_t);
    void (*keep)(const uint8_t*, const uint8_t*, int32_t, int32_t, ZvTransformRequest*);
    Convert convert;
  };
  for (const Pairs& w : {Pairs{zorvi_resize_y_nv21_to_rgba, zorvi_resize_y_nv21_to_rgba_keep_ratio,
                               nv21_to_rgba8888},
                         Pairs{zorvi_resize_y_nv12_to_rgba, zorvi_resize_y_nv12_to_rgba_keep_ratio,
                               nv12_to_rgba8888},
                         Pairs{zorvi_resize_y_nv21_to_bgra, zorvi_resize_y_nv21_to_bgra_keep_ratio,
                               nv21_to_bgra8888},
                         Pairs{zorvi_resize_y_nv12_to_bgra, zorvi_resize_y_nv12_to_bgra_keep_ratio,
                               nv12_to_bgra8888}}) {
    std::vector<uint8_t> tmp(yuv420_size(dw, dh));
    zorvi_resize_y_nv21(n.y.data(), n.c0.data(), tmp.data(), sw, sh, dw, dh);
    std::vector<uint8_t> want(px);
    w.convert(dw, dh, tmp.data(), want.data());
    EXPECT_SAME_BYTES(
        run_into(px, [&](uint8_t* d) { w.fn(n.y.data(), n.c0.data(), d, sw, sh, dw, dh); }), want,
        4);
    // Keep-ratio: the whole canvas converted, dst restored.
    const int W = 17, H = 11;
    std::vector<uint8_t> canvas(yuv420_size(W, H));
    ZvTransformRequest req = {};
    req.dst = canvas.data();
    req.canvas_width = W;
    req.canvas_height = H;
    req.offset_x = 3;
    req.offset_y = 1;
    req.resized_width = 12;
    req.resized_height = 9;
    zorvi_resize_y_nv_sg(n.y.data(), n.c0.data(), nullptr, sw, sh, 0, 0, &req);
    std::vector<uint8_t> want_canvas(static_cast<size_t>(W) * H * 4);
    w.convert(W, H, canvas.data(), want_canvas.data());
    const auto got = run_into(want_canvas.size(), [&](uint8_t* d) {
      req.dst = d;
      w.keep(n.y.data(), n.c0.data(), sw, sh, &req);
      EXPECT_EQ(req.dst, d);
    });
    EXPECT_SAME_BYTES(got, want_canvas, 4);
    // A refused request converts nothing.
    req.offset_x = -1;
    const auto untouched = run_into(want_canvas.size(), [&](uint8_t* d) {
      req.dst = d;
      w.keep(n.y.data(), n.c0.data(), sw, sh, &req);
    });
    EXPECT_EQ(untouched, std::vector<uint8_t>(untouched.size(), kGuardByte));
  }
}

// The NEON 2:1 and stride-4 kernels against their scalar twins at every
// count up to three vector steps plus one and every placement of rows and
// destination, on rows of exactly the bytes a kernel may read (the stride-4
// kernels no further than unit 4 (count - 1) + 3), extreme and random.
TEST(YuvAreaResize, NeonPairKernelsEqualScalar) {
  const YuvAreaKernels* twins[2] = {&resize_yuv_kernels_c(), &resize_yuv_kernels_neon()};
  auto r1 = random_bytes(512, 1), r2 = random_bytes(512, 2);
  for (int i = 0; i < 64; ++i) r1[i] = (i & 1) ? 255 : 254, r2[i] = (i & 2) ? 255 : 1;
  auto first = [](const std::vector<uint8_t>& v, size_t n) {
    return std::vector<uint8_t>(v.begin(), v.begin() + static_cast<ptrdiff_t>(n));
  };
  for (int unit = 1; unit <= 2; ++unit) {
    for (int count : kernel_widths(16 / unit)) {
      for (Placement where : kPlacements) {
        for (bool mean : {false, true}) {
          SCOPED_TRACE(::testing::Message() << "unit " << unit << " count " << count << " "
                                            << placement_name(where) << (mean ? " mean" : ""));
          const size_t out = static_cast<size_t>(unit) * count;
          const PlacedBuffer a(first(r1, 2 * out), where), b(first(r2, 2 * out), where);
          expect_twins_agree({out}, where, [&](bool vector, uint8_t** dst) {
            const YuvAreaKernels& k = *twins[vector];
            (mean ? k.pairs_mean : k.pairs_quarters)[unit - 1](a.data(), b.data(), dst[0], count);
          });
          const size_t reach = static_cast<size_t>(unit) * (4 * (count - 1) + 3 + 1);
          const PlacedBuffer c(first(r1, reach), where), d(first(r2, reach), where);
          for (int o = 1; o <= 3; ++o) {
            SCOPED_TRACE(o);
            expect_twins_agree({out}, where, [&](bool vector, uint8_t** dst) {
              const YuvAreaKernels& k = *twins[vector];
              (mean ? k.stride4_mean : k.stride4_quarters)[unit - 1](c.data(), d.data(), dst[0], o,
                                                                     count);
            });
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace zv::transform::test
