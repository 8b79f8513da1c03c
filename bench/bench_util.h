// Shared pieces of the benchmarks: timing and photo-like test content.
#ifndef ZORVI_BENCH_BENCH_UTIL_H_
#define ZORVI_BENCH_BENCH_UTIL_H_

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace zv::bench {

// Runs `fn` once to warm up, then `runs` timed times; returns the median in
// seconds. A callable returning bool stops on false and yields -1.
template <typename Fn>
double median_seconds(Fn&& fn, int runs = 9) {
  using Clock = std::chrono::steady_clock;
  auto call = [&fn]() -> bool {
    if constexpr (std::is_same_v<decltype(fn()), bool>) {
      return fn();
    } else {
      fn();
      return true;
    }
  };
  if (!call()) return -1;
  std::vector<double> t;
  for (int i = 0; i < runs; ++i) {
    const auto start = Clock::now();
    if (!call()) return -1;
    t.push_back(std::chrono::duration<double>(Clock::now() - start).count());
  }
  std::sort(t.begin(), t.end());
  return t[t.size() / 2];
}

// Seconds of one call of `fn` (a callable returning bool), or -1 when it
// returned false: one sample of an alternating run.
template <typename Fn>
double seconds_of(Fn&& fn) {
  const auto start = std::chrono::steady_clock::now();
  if (!fn()) return -1;
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Interleaved RGB with gradients, block edges and noise: detail in every
// frequency band, as in a photo.
inline std::vector<uint8_t> make_photo_rgb(int w, int h, uint32_t seed = 12345) {
  std::vector<uint8_t> px(static_cast<size_t>(w) * h * 3);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      seed = seed * 1664525u + 1013904223u;
      const int noise = static_cast<int>(seed >> 27) - 16;
      const int edge = ((x / 37 + y / 23) & 1) * 40;
      uint8_t* p = &px[(static_cast<size_t>(y) * w + x) * 3];
      p[0] = static_cast<uint8_t>(std::clamp((x * 255) / w + noise + edge, 0, 255));
      p[1] = static_cast<uint8_t>(std::clamp((y * 255) / h + noise, 0, 255));
      p[2] = static_cast<uint8_t>(std::clamp(((x ^ y) & 0xFF) / 2 + 64 + noise - edge, 0, 255));
    }
  }
  return px;
}

// Median of timings; -1 for none.
inline double median_of(std::vector<double> v) {
  if (v.empty()) return -1;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Fastest of timings; -1 for none. Less moved by other load than the median.
inline double fastest_of(const std::vector<double>& v) {
  return v.empty() ? -1 : *std::min_element(v.begin(), v.end());
}

// The machine's 1-minute load average, -1 when it cannot be read.
inline double load_average() {
  double l = -1;
  if (FILE* f = std::fopen("/proc/loadavg", "r")) {
    if (std::fscanf(f, "%lf", &l) != 1) l = -1;
    std::fclose(f);
  }
  return l;
}

}  // namespace zv::bench

#endif  // ZORVI_BENCH_BENCH_UTIL_H_
