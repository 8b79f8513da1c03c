// YUV area resize and the RGBA conversions (to I420 / NV12 / NV21, to
// full-range NV21, to RGB565) against libyuv on a 12 MP image, in one run:
// our single-thread and pool forms and libyuv's single-threaded calls on the
// same input, after a warm-up, taking turns run by run (so that load from
// elsewhere hits all three alike), median of the runs. Throughput is source
// megapixels per second; the ratios are ours over libyuv; heap is the peak
// of each warm-up call (KiB). The load average is printed before and after. The input is the 12 MP photograph of the
// real-photo set (as RGBA, and in I420 and NV21 through libyuv); --synthetic:
// random YUV planes and photo-like RGBA.
//
//   yuv_resize_bench [--photos DIR | --synthetic] [runs]   (default 9)
#include <libyuv.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "bench/bench_util.h"
#include "bench/heap_meter.h"
#include "bench/photo_set.h"
#include "bench/photo_yuv.h"
#include "zorvi/zorvi_rgba_convert.h"
#include "zorvi/zorvi_yuv_resize.h"

namespace {

// The buffers, strides and MP/s figures all derive from this fixed source size, so main refuses a
// picture of other dimensions.
constexpr int kWidth = 4000;
constexpr int kHeight = 3000;
constexpr double kMegapixels = kWidth * kHeight / 1e6;

// Must stay at least 1, because median indexes into the list of timings.
int g_runs = 9;

using Clock = std::chrono::steady_clock;

// Takes the callable by reference, so each run calls the same object and nothing is copied inside
// the timed span.
template <typename Fn>
double seconds(Fn& fn) {
  const auto start = Clock::now();
  fn();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Sorts its own copy. With 9 runs it returns element 4, the true middle; with 4 runs it returns
// element 2, the upper of the two middle values. The list must not be empty.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Median milliseconds of each of the three, run in turns after a warm-up;
// pool may be null (no pool form).
struct Times {
  // pool is -1 when there is no pool form, which report tests for.
  double sg, pool, peer;
  long long heap_sg, heap_pool, heap_peer;  // KiB
};
// The pool form comes as a pointer so that it can be left out; the pointer still needs a concrete
// type for Pool to be deduced.
template <typename Sg, typename Peer, typename Pool>
Times turns(Sg&& sg, Pool* pool, Peer&& peer) {
  std::vector<double> a, b, c;
  const long long heap_sg = zv::bench::peak_kib(sg);
  const long long heap_pool = pool != nullptr ? zv::bench::peak_kib(*pool) : 0;
  const long long heap_peer = zv::bench::peak_kib(peer);
  for (int i = 0; i < g_runs; ++i) {
    a.push_back(seconds(sg));
    if (pool != nullptr) b.push_back(seconds(*pool));
    c.push_back(seconds(peer));
  }
  // b is empty without a pool form, so median(b) may only be evaluated when pool is set.
  return {median(a) * 1e3, pool != nullptr ? median(b) * 1e3 : -1, median(c) * 1e3,
          heap_sg,         heap_pool,                               heap_peer};
}

// Prints 0.00 for both values when the file cannot be opened, and -1.00 when it opens but does not
// parse.
void load(const char* when) {
  double l1 = 0, l5 = 0;
  if (FILE* f = std::fopen("/proc/loadavg", "r")) {
    if (std::fscanf(f, "%lf %lf", &l1, &l5) != 2) l1 = l5 = -1;
    std::fclose(f);
  }
  std::printf("load average %s: %.2f (1 min), %.2f (5 min)\n", when, l1, l5);
}

void header() {
  std::printf("%-38s %9s %9s %9s   %5s   %5s | %8s %8s %8s\n", "", "ours-1", "ours-pool", "libyuv",
              "1/yuv", "pool/yuv", "heap-1", "heap-pl", "heap-yuv");
}

// Turns milliseconds into throughput: 12 MP in 6 ms gives 12 / 6 * 1e3 = 2000 MP/s. The ratios
// divide throughputs, so above 1 means ours is faster.
void report(const char* what, const Times& t) {
  const double sg_ms = t.sg, pool_ms = t.pool, peer_ms = t.peer;
  const double sg = kMegapixels / sg_ms * 1e3;
  const double peer = kMegapixels / peer_ms * 1e3;
  if (pool_ms > 0) {
    const double pool = kMegapixels / pool_ms * 1e3;
    std::printf("%-38s %9.0f %9.0f %9.0f   %5.2f   %5.2f | %8lld %8lld %8lld\n", what, sg, pool,
                peer, sg / peer, pool / peer, t.heap_sg, t.heap_pool, t.heap_peer);
  } else {
    // Same columns as above, with string fields in place of the pool numbers so that the dashes
    // line up.
    std::printf("%-38s %9.0f %9s %9.0f   %5.2f   %5s | %8lld %8s %8lld\n", what, sg, "-", peer,
                sg / peer, "-", t.heap_sg, "-", t.heap_peer);
  }
}

// The fixed seed gives the same bytes on every run, which keeps synthetic results comparable.
std::vector<uint8_t> random_image(size_t bytes) {
  std::vector<uint8_t> v(bytes);
  std::mt19937 rng(1);
  for (auto& b : v) b = static_cast<uint8_t>(rng());
  return v;
}

}  // namespace

int main(int argc, char** argv) {
  const zv::bench::Inputs in = zv::bench::parse_inputs(&argc, argv);
  // atoi gives 0 for text that is not a number; the clamp turns that into one run.
  if (argc > 1) g_runs = std::max(1, std::atoi(argv[1]));
  // Chroma sizes round up, so an odd luma size keeps its last column or row.
  const int cw = (kWidth + 1) / 2, ch = (kHeight + 1) / 2;
  const size_t luma = static_cast<size_t>(kWidth) * kHeight;
  // 12,000,000 luma bytes plus 2 * 2000 * 1500 chroma bytes make 18,000,000.
  const size_t yuv_bytes = luma + 2 * static_cast<size_t>(cw) * ch;
  int w = 0, h = 0;
  const std::vector<uint8_t> photo = zv::bench::source_rgb(in, 12, &w, &h);
  // Later calls pass kWidth and kHeight, not w and h, so a smaller picture would be read past its
  // end.
  if (w != kWidth || h != kHeight) return 2;
  using zv::bench::YuvLayout;
  const auto yuv = in.synthetic ? random_image(yuv_bytes)
                                : zv::bench::rgb_to_yuv(photo, w, h, YuvLayout::kI420);
  // I420 and NV21 frames have the same length, so the same random bytes serve as either layout.
  const auto nv21 = in.synthetic ? yuv : zv::bench::rgb_to_yuv(photo, w, h, YuvLayout::kNv21);
  // RGB565 needs 24,000,000 bytes against 18,000,000 for YUV, so it sets the size.
  std::vector<uint8_t> out(std::max(yuv_bytes, 2 * luma));  // also RGB565

  std::printf("%d x %d, %s, median of %d runs in turns; MP/s of source pixels\n", kWidth,
              kHeight, zv::bench::describe(in).c_str(), g_runs);
  load("before");
  header();
  struct Size {
    const char* name;
    int w, h;
  };
  // Integer division makes the last width 1333, an odd size whose chroma width rounds up to 667.
  const Size sizes[] = {{"to 1/2 (2000x1500)", kWidth / 2, kHeight / 2},
                        {"to 1080p (1920x1080)", 1920, 1080},
                        {"to 1/4 (1000x750)", kWidth / 4, kHeight / 4},
                        {"to 1/3 (1333x1000)", kWidth / 3, kHeight / 3}};
  const uint8_t* u = yuv.data() + luma;
  const uint8_t* v = u + static_cast<size_t>(cw) * ch;
  for (const Size& s : sizes) {
    const int dcw = (s.w + 1) / 2, dch = (s.h + 1) / 2;
    // The chroma planes follow the scaled luma without padding, so both pointers move with each
    // target size. For NV21, du is the start of the single interleaved plane.
    uint8_t* du = out.data() + static_cast<size_t>(s.w) * s.h;
    uint8_t* dv = du + static_cast<size_t>(dcw) * dch;
    char name[64];
    std::snprintf(name, sizeof(name), "I420 box %s", s.name);
    // Named because turns takes the address of the pool form, which a temporary lambda would not
    // allow.
    auto i420_pool = [&] {
      zorvi_resize_yuv420_tps(yuv.data(), out.data(), kWidth, kHeight, s.w, s.h);
    };
    report(name, turns([&] { zorvi_resize_yuv420_sg(yuv.data(), out.data(), kWidth, kHeight, s.w,
                                                    s.h); },
                       &i420_pool, [&] {
                         libyuv::I420Scale(yuv.data(), kWidth, u, cw, v, cw, kWidth, kHeight,
                                           out.data(), s.w, du, dcw, dv, dcw, s.w, s.h,
                                           libyuv::kFilterBox);
                       }));
    std::snprintf(name, sizeof(name), "NV21 box %s", s.name);
    auto nv21_pool = [&] {
      zorvi_resize_nv21_tps(nv21.data(), out.data(), kWidth, kHeight, s.w, s.h);
    };
    report(name, turns([&] { zorvi_resize_nv21_sg(nv21.data(), out.data(), kWidth, kHeight, s.w,
                                                  s.h); },
                       &nv21_pool, [&] {
                         // The NV12 scaler can take NV21 data: each byte of a chroma pair is
                         // scaled separately, so their order does not matter.
                         libyuv::NV12Scale(nv21.data(), kWidth, nv21.data() + luma, 2 * cw,
                                           kWidth, kHeight,
                                           out.data(), s.w, du, 2 * dcw, s.w, s.h,
                                           libyuv::kFilterBox);
                       }));
  }

  const auto rgba = zv::bench::source_rgba(in, 12, &w, &h);
  uint8_t* y = out.data();
  uint8_t* cu = y + luma;
  uint8_t* cv = cu + static_cast<size_t>(cw) * ch;
  std::vector<uint8_t> argb(rgba.size());
  // ARGBToRGB565 expects B, G, R, A in memory while the source is R, G, B, A. Reordering once here
  // keeps that cost out of libyuv's timing.
  libyuv::ABGRToARGB(rgba.data(), kWidth * 4, argb.data(), kWidth * 4, kWidth, kHeight);
  const uint8_t* px = rgba.data();
  // A typed null, since a bare nullptr would not let turns deduce Pool.
  void (*no_pool)() = nullptr;
  report("RGBA to I420 (BT.601)",
         turns([&] { _rgba8888_to_yuv420_sg(kWidth, kHeight, px, y); }, no_pool, [&] {
           libyuv::ABGRToI420(px, kWidth * 4, y, kWidth, cu, cw, cv, cw, kWidth, kHeight);
         }));
  auto nv12_pool = [&] { _rgba8888_to_nv12_tps(kWidth, kHeight, px, y); };
  report("RGBA to NV12 (BT.601)",
         turns([&] { _rgba8888_to_nv12_sg(kWidth, kHeight, px, y); }, &nv12_pool, [&] {
           libyuv::ABGRToNV12(px, kWidth * 4, y, kWidth, cu, 2 * cw, kWidth, kHeight);
         }));
  auto nv21_709_pool = [&] { _rgba8888_to_nv21_709_tps(kWidth, kHeight, px, y); };
  // The libyuv call writes BT.601 with U first, so the outputs differ and only the speed is
  // compared.
  report("RGBA to NV21 BT.709 (vs ABGRToNV12)",
         turns([&] { _rgba8888_to_nv21_709_sg(kWidth, kHeight, px, y); }, &nv21_709_pool, [&] {
           libyuv::ABGRToNV12(px, kWidth * 4, y, kWidth, cu, 2 * cw, kWidth, kHeight);
         }));
  auto cbcr_pool = [&] { _rgba8888_to_cbcr21_tps(kWidth, kHeight, px, y); };
  report("RGBA to full-range NV21 (vs ABGRToJ420)",
         turns([&] { _rgba8888_to_cbcr21_sg(kWidth, kHeight, px, y); }, &cbcr_pool, [&] {
           // J420 is full range but planar, so libyuv fills separate cu and cv planes here.
           libyuv::ABGRToJ420(px, kWidth * 4, y, kWidth, cu, cw, cv, cw, kWidth, kHeight);
         }));
  auto rgb565_pool = [&] { _rgba8888_to_rgb565_tps(kWidth, kHeight, px, y); };
  report("RGBA to RGB565 (vs ARGBToRGB565)",
         turns([&] { _rgba8888_to_rgb565_sg(kWidth, kHeight, px, y); }, &rgb565_pool, [&] {
           // Two bytes per pixel make the output stride 8000.
           libyuv::ARGBToRGB565(argb.data(), kWidth * 4, y, kWidth * 2, kWidth, kHeight);
         }));
  load("after");
  return 0;
}
