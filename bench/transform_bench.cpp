// Area resize, rotation and flips against libyuv on a 12 MP image, in one
// run: our single-thread and pool forms and libyuv's (single-threaded)
// calls on the same input, after a warm-up, median of the runs. Throughput
// is source megapixels per second; "ratio" is ours over libyuv; heap is the
// peak of the warm-up call of each (KiB). The input is
// the 12 MP photograph of the real-photo set (RGBA, and I420 through
// libyuv); --synthetic: random bytes.
//
//   transform_bench [--photos DIR | --synthetic] [runs]   (default 9)
#include <libyuv.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <vector>

#include "bench/heap_meter.h"
#include "bench/photo_set.h"
#include "bench/photo_yuv.h"
#include "transform/band_frame.h"
#include "zorvi/zorvi_transform.h"

namespace {

constexpr int kWidth = 4000;
constexpr int kHeight = 3000;
constexpr double kMegapixels = kWidth * kHeight / 1e6;

int g_runs = 9;

// Median time of a call and the peak heap of its warm-up call.
struct Measure {
  double ms;
  long long heap_kib;
};

Measure median_ms(const std::function<void()>& fn) {
  const long long heap = zv::bench::peak_kib(fn);  // warm-up: page faults and caches
  std::vector<double> t;
  for (int i = 0; i < g_runs; ++i) {
    const auto a = std::chrono::steady_clock::now();
    fn();
    const auto b = std::chrono::steady_clock::now();
    t.push_back(std::chrono::duration<double, std::milli>(b - a).count());
  }
  std::sort(t.begin(), t.end());
  return {t[t.size() / 2], heap};
}

// Our single-thread form of a pool-only path: the pool form without a pool
// runs its bands one after another on the calling thread.
Measure single_thread_ms(const std::function<void()>& fn) {
  zv::transform::testing::set_band_faults(true, 0);
  const Measure ms = median_ms(fn);
  zv::transform::testing::set_band_faults(false, 0);
  return ms;
}

void report(const char* what, const Measure& sg_m, const Measure& pool_m, const Measure& peer_m) {
  const double sg = kMegapixels / sg_m.ms * 1e3;
  const double pool = kMegapixels / pool_m.ms * 1e3;
  const double peer = kMegapixels / peer_m.ms * 1e3;
  std::printf("%-34s %9.0f %9.0f %9.0f   %5.2f   %5.2f | %8lld %8lld %8lld\n", what, sg, pool,
              peer, sg / peer, pool / peer, sg_m.heap_kib, pool_m.heap_kib, peer_m.heap_kib);
}

std::vector<uint8_t> random_image(size_t bytes) {
  std::vector<uint8_t> v(bytes);
  std::mt19937 rng(1);
  for (auto& b : v) b = static_cast<uint8_t>(rng());
  return v;
}

}  // namespace

int main(int argc, char** argv) {
  const zv::bench::Inputs in = zv::bench::parse_inputs(&argc, argv);
  if (argc > 1) g_runs = std::max(1, std::atoi(argv[1]));
  const size_t argb_bytes = static_cast<size_t>(kWidth) * kHeight * 4;
  int w = 0, h = 0;
  const auto photo = in.synthetic ? std::vector<uint8_t>() : zv::bench::source_rgb(in, 12, &w, &h);
  if (!in.synthetic && (w != kWidth || h != kHeight)) return 2;
  const auto argb = in.synthetic ? random_image(argb_bytes) : zv::bench::rgb_to_rgba(photo);
  std::vector<uint8_t> work = argb;
  std::vector<uint8_t> out(argb_bytes);

  std::printf("%d x %d, %s, median of %d runs; MP/s of source pixels; load %.1f\n", kWidth,
              kHeight, zv::bench::describe(in).c_str(), g_runs, zv::bench::load_average());
  std::printf("%-34s %9s %9s %9s   %5s   %5s | %8s %8s %8s\n", "", "ours-1", "ours-pool", "libyuv",
              "1/yuv", "pool/yuv", "heap-1", "heap-pl", "heap-yuv");

  struct Size {
    const char* name;
    int w, h;
  };
  for (const Size& s : {Size{"area resize to 1/3 (1333x1000)", kWidth / 3, kHeight / 3},
                        Size{"area resize to 1080p (1920x1080)", 1920, 1080}}) {
    const Measure sg = median_ms(
        [&] { zorvi_resize_rgba8888_sg(argb.data(), out.data(), kWidth, kHeight, s.w, s.h); });
    const Measure pool = median_ms(
        [&] { zorvi_resize_rgba8888_tps(argb.data(), out.data(), kWidth, kHeight, s.w, s.h); });
    const Measure peer = median_ms([&] {
      libyuv::ARGBScale(argb.data(), kWidth * 4, kWidth, kHeight, out.data(), s.w * 4, s.w, s.h,
                        libyuv::kFilterBox);
    });
    report(s.name, sg, pool, peer);
  }

  struct Turn {
    const char* name;
    int degrees;
    libyuv::RotationMode mode;
  };
  for (const Turn& t : {Turn{"ARGB rotate 90", 90, libyuv::kRotate90},
                        Turn{"ARGB rotate 180", 180, libyuv::kRotate180}}) {
    const Measure sg =
        single_thread_ms([&] { zorvi_rotate(work.data(), kWidth, kHeight, 7, t.degrees); });
    const Measure pool =
        median_ms([&] { zorvi_rotate(work.data(), kWidth, kHeight, 7, t.degrees); });
    const int dst_stride = (t.degrees == 180 ? kWidth : kHeight) * 4;
    const Measure peer = median_ms([&] {
      libyuv::ARGBRotate(argb.data(), kWidth * 4, out.data(), dst_stride, kWidth, kHeight, t.mode);
    });
    report(t.name, sg, pool, peer);
  }

  {
    const int cw = (kWidth + 1) / 2, ch = (kHeight + 1) / 2;
    const size_t luma = static_cast<size_t>(kWidth) * kHeight;
    const size_t i420_bytes = luma + 2 * static_cast<size_t>(cw) * ch;
    const auto i420 = in.synthetic
                          ? random_image(i420_bytes)
                          : zv::bench::rgb_to_yuv(photo, kWidth, kHeight, zv::bench::YuvLayout::kI420);
    std::vector<uint8_t> yuv = i420;
    std::vector<uint8_t> yuv_out(i420_bytes);
    const Measure sg = single_thread_ms([&] { zorvi_rotate(yuv.data(), kWidth, kHeight, 2, 90); });
    const Measure pool = median_ms([&] { zorvi_rotate(yuv.data(), kWidth, kHeight, 2, 90); });
    const uint8_t* u = i420.data() + luma;
    const uint8_t* v = u + static_cast<size_t>(cw) * ch;
    uint8_t* du = yuv_out.data() + luma;
    uint8_t* dv = du + static_cast<size_t>(cw) * ch;
    const Measure peer = median_ms([&] {
      libyuv::I420Rotate(i420.data(), kWidth, u, cw, v, cw, yuv_out.data(), kHeight, du, ch, dv,
                         ch, kWidth, kHeight, libyuv::kRotate90);
    });
    report("I420 rotate 90", sg, pool, peer);
  }

  {
    const Measure sg = median_ms([&] { zorvi_flip(work.data(), kWidth, kHeight, 7, 2); });
    const Measure pool = median_ms([&] { zorvi_fast_flip(work.data(), kWidth, kHeight, 7, 2); });
    const Measure peer = median_ms([&] {
      libyuv::ARGBMirror(argb.data(), kWidth * 4, out.data(), kWidth * 4, kWidth, kHeight);
    });
    report("ARGB mirror (horizontal flip)", sg, pool, peer);
    const Measure vsg = median_ms([&] { zorvi_flip(work.data(), kWidth, kHeight, 7, 1); });
    const Measure vpool = median_ms([&] { zorvi_fast_flip(work.data(), kWidth, kHeight, 7, 1); });
    const Measure vpeer = median_ms([&] {
      libyuv::ARGBCopy(argb.data(), kWidth * 4, out.data(), kWidth * 4, kWidth, -kHeight);
    });
    report("ARGB vertical flip (copy, -h)", vsg, vpool, vpeer);
  }
  return 0;
}
