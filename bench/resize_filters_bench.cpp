// Bilinear and Lanczos-3 resizes of a 12 MP RGBA image to 1080p and to
// 256 x 192, in one run: our single-thread and pool forms against libyuv's
// ARGBScale (kFilterBilinear, single thread) and against a straightforward
// separable Lanczos-3 written here (float weights, one horizontal and one
// vertical pass, single thread). Median of the runs after a warm-up;
// throughput in source megapixels per second; ratios are ours over the peer;
// heap is the peak of the warm-up call (KiB).
// The input is the 12 MP photograph of the real-photo set; --synthetic:
// photo-like gradients, block edges and noise.
//
//   resize_filters_bench [--photos DIR | --synthetic] [runs]   (default 9)
#include <libyuv.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <vector>

#include "bench/heap_meter.h"
#include "bench/photo_set.h"
#include "transform/band_frame.h"
#include "zorvi/zorvi_transform.h"

namespace {

constexpr int kWidth = 4000;
constexpr int kHeight = 3000;
constexpr double kMegapixels = kWidth * kHeight / 1e6;

int g_runs = 9;

// Peak heap of the warm-up call of the last median_ms, printed by line().
long long g_last_heap_kib = 0;

double median_ms(const std::function<void()>& fn) {
  g_last_heap_kib = zv::bench::peak_kib(fn);
  std::vector<double> t;
  for (int i = 0; i < g_runs; ++i) {
    const auto a = std::chrono::steady_clock::now();
    fn();
    const auto b = std::chrono::steady_clock::now();
    t.push_back(std::chrono::duration<double, std::milli>(b - a).count());
  }
  std::sort(t.begin(), t.end());
  return t[t.size() / 2];
}

// Straightforward separable Lanczos-3: per output position the taps within
// 3 x max(1, scale) source pixels, weights normalised, float accumulation.
struct Taps {
  std::vector<int> first;
  std::vector<int> count;
  std::vector<float> weights;  // count per position, padded to max_taps
  int max_taps = 0;
};

Taps make_taps(int s, int d) {
  const double scale = static_cast<double>(s) / d;
  const double support = 3.0 * std::max(1.0, scale);
  const double stretch = std::max(1.0, scale);
  Taps t;
  t.max_taps = static_cast<int>(std::ceil(support * 2)) + 1;
  t.first.resize(d);
  t.count.resize(d);
  t.weights.assign(static_cast<size_t>(d) * t.max_taps, 0.0f);
  auto lanczos = [](double x) {
    if (x == 0.0) return 1.0;
    if (std::fabs(x) >= 3.0) return 0.0;
    const double a = M_PI * x;
    return 3.0 * std::sin(a) * std::sin(a / 3.0) / (a * a);
  };
  for (int i = 0; i < d; ++i) {
    const double centre = (i + 0.5) * scale - 0.5;
    const int lo = std::max(0, static_cast<int>(std::floor(centre - support)) + 1);
    const int hi = std::min(s - 1, static_cast<int>(std::floor(centre + support)));
    double sum = 0.0;
    float* w = &t.weights[static_cast<size_t>(i) * t.max_taps];
    int n = 0;
    for (int k = lo; k <= hi && n < t.max_taps; ++k, ++n) {
      w[n] = static_cast<float>(lanczos((k - centre) / stretch));
      sum += w[n];
    }
    for (int k = 0; k < n; ++k) w[k] = static_cast<float>(w[k] / sum);
    t.first[i] = lo;
    t.count[i] = n;
  }
  return t;
}

void separable_lanczos(const uint8_t* src, int sw, int sh, uint8_t* dst, int dw, int dh,
                       std::vector<float>* scratch) {
  const Taps tx = make_taps(sw, dw);
  const Taps ty = make_taps(sh, dh);
  scratch->resize(static_cast<size_t>(dw) * sh * 4);
  float* mid = scratch->data();
  for (int y = 0; y < sh; ++y) {
    const uint8_t* row = src + static_cast<size_t>(y) * sw * 4;
    for (int i = 0; i < dw; ++i) {
      const float* w = &tx.weights[static_cast<size_t>(i) * tx.max_taps];
      const uint8_t* p = row + static_cast<size_t>(tx.first[i]) * 4;
      float acc[4] = {0, 0, 0, 0};
      for (int k = 0; k < tx.count[i]; ++k) {
        for (int c = 0; c < 4; ++c) acc[c] += w[k] * p[k * 4 + c];
      }
      for (int c = 0; c < 4; ++c) mid[(static_cast<size_t>(y) * dw + i) * 4 + c] = acc[c];
    }
  }
  for (int j = 0; j < dh; ++j) {
    const float* w = &ty.weights[static_cast<size_t>(j) * ty.max_taps];
    uint8_t* out = dst + static_cast<size_t>(j) * dw * 4;
    for (int x = 0; x < dw * 4; ++x) {
      float acc = 0.0f;
      for (int k = 0; k < ty.count[j]; ++k) {
        acc += w[k] * mid[static_cast<size_t>(ty.first[j] + k) * dw * 4 + x];
      }
      out[x] = static_cast<uint8_t>(std::clamp(acc + 0.5f, 0.0f, 255.0f));
    }
  }
}

// One result; called right after the median_ms that timed it.
void line(const char* what, double ms, double peer_ms) {
  std::printf("  %-36s %8.2f ms %8.0f MP/s %8lld KiB", what, ms, kMegapixels / ms * 1e3,
              g_last_heap_kib);
  if (peer_ms > 0) std::printf("   x%.2f", peer_ms / ms);
  std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
  const zv::bench::Inputs in = zv::bench::parse_inputs(&argc, argv);
  if (argc > 1) g_runs = std::max(1, std::atoi(argv[1]));
  int w = 0, h = 0;
  const std::vector<uint8_t> src = zv::bench::source_rgba(in, 12, &w, &h);
  if (w != kWidth || h != kHeight) return 2;
  std::vector<float> scratch;
  std::printf("4000 x 3000 RGBA, %s, median of %d runs, source MP/s, xN = speed over the peer; "
              "load %.1f\n", zv::bench::describe(in).c_str(), g_runs, zv::bench::load_average());
  for (const auto& size : {std::pair<int, int>{1920, 1080}, std::pair<int, int>{256, 192}}) {
    const int dw = size.first, dh = size.second;
    std::vector<uint8_t> dst(static_cast<size_t>(dw) * dh * 4);
    std::printf("to %d x %d\n", dw, dh);
    const double yuv_ms = median_ms([&] {
      libyuv::ARGBScale(src.data(), kWidth * 4, kWidth, kHeight, dst.data(), dw * 4, dw, dh,
                        libyuv::kFilterBilinear);
    });
    line("libyuv ARGBScale bilinear", yuv_ms, 0);
    line("zv_bilinear_sg", median_ms([&] {
           zv_bilinear_sg(src.data(), dst.data(), kWidth, kHeight, dw, dh, 7, nullptr);
         }),
         yuv_ms);
    line("zv_bilinear (pool from 1024 rows)", median_ms([&] {
           zv_bilinear(src.data(), dst.data(), kWidth, kHeight, dw, dh, 7, nullptr);
         }),
         yuv_ms);
    const double box_ms = median_ms([&] {
      libyuv::ARGBScale(src.data(), kWidth * 4, kWidth, kHeight, dst.data(), dw * 4, dw, dh,
                        libyuv::kFilterBox);
    });
    line("libyuv ARGBScale box", box_ms, 0);
    line("zv_bilinear_ex (halving; vs box)", median_ms([&] {
           zv_bilinear_ex(src.data(), dst.data(), kWidth, kHeight, dw, dh, 7, nullptr);
         }),
         box_ms);
    const double sep_ms =
        median_ms([&] { separable_lanczos(src.data(), kWidth, kHeight, dst.data(), dw, dh, &scratch); });
    line("separable Lanczos-3 (reference)", sep_ms, 0);
    line("resizeLanczos (one thread)", median_ms([&] {
           resizeLanczos(src.data(), kWidth, kHeight, dst.data(), dw, dh, 4, nullptr);
         }),
         sep_ms);
    line("zorvi_resize_lanczos (pool)", median_ms([&] {
           zorvi_resize_lanczos(src.data(), dst.data(), kWidth, kHeight, dw, dh, 4);
         }),
         sep_ms);
  }
  return 0;
}
