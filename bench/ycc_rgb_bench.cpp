// YCbCr-to-BGRA row converters (full range): our plain (4:4:4) and merged
// 2x1 (4:2:2) converters, NEON and scalar, against libyuv's J444ToARGB and
// J422ToARGB (libyuv ARGB is B, G, R, A in memory). One thread, the same
// planes, median of 9 timed runs after a warm-up; MP/s and the ratio.
//
// Usage: ycc_rgb_bench [width height]   (default 4536 x 3024)
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

#include <libyuv/convert_argb.h>

#include "jpeg/decoder/blocks/ycc_rgb_kernels.h"

namespace {

using Clock = std::chrono::steady_clock;

double median_seconds(const std::function<void()>& run) {
  run();
  std::vector<double> t;
  for (int i = 0; i < 9; ++i) {
    const auto start = Clock::now();
    run();
    t.push_back(std::chrono::duration<double>(Clock::now() - start).count());
  }
  std::sort(t.begin(), t.end());
  return t[t.size() / 2];
}

std::vector<uint8_t> noise(size_t n, uint32_t seed) {
  std::vector<uint8_t> v(n);
  for (auto& b : v) {
    seed = seed * 1664525u + 1013904223u;
    b = static_cast<uint8_t>(seed >> 24);
  }
  return v;
}

// Converts every row of the planes with one converter of `set`.
void convert_rows(const zv::jpeg::YccRowsFn fn, int w, int h, int chroma_w, const uint8_t* y,
                  const uint8_t* cb, const uint8_t* cr, uint8_t* out) {
  for (int r = 0; r < h; ++r) {
    uint8_t* yr[1] = {const_cast<uint8_t*>(y) + static_cast<size_t>(r) * w};
    uint8_t* cbr[1] = {const_cast<uint8_t*>(cb) + static_cast<size_t>(r) * chroma_w};
    uint8_t* crr[1] = {const_cast<uint8_t*>(cr) + static_cast<size_t>(r) * chroma_w};
    uint8_t* const* in[3] = {yr, cbr, crr};
    uint8_t* o[1] = {out + static_cast<size_t>(r) * w * 4};
    fn(static_cast<uint32_t>(w), in, 0, o, 1);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const int w = argc > 2 ? std::atoi(argv[1]) : 4536;
  const int h = argc > 2 ? std::atoi(argv[2]) : 3024;
  const double mp = static_cast<double>(w) * h / 1e6;
  const auto y = noise(static_cast<size_t>(w) * h, 1);
  const auto cb = noise(static_cast<size_t>(w) * h, 2);
  const auto cr = noise(static_cast<size_t>(w) * h, 3);
  std::vector<uint8_t> out(static_cast<size_t>(w) * h * 4);
  const int half = (w + 1) / 2;
  const int bgrx = static_cast<int>(zv::jpeg::YccLayout::kBgrx);
  const auto& neon = zv::jpeg::ycc_rgb_kernels_neon();
  const auto& scalar = zv::jpeg::ycc_rgb_kernels_c();

  std::printf("YCbCr to BGRA, %d x %d, one thread\n", w, h);
  struct Row {
    const char* name;
    std::function<void()> ours_neon, ours_c, peer;
  };
  const Row rows[] = {
      {"4:4:4 plain / J444ToARGB",
       [&] { convert_rows(neon.plain[bgrx], w, h, w, y.data(), cb.data(), cr.data(), out.data()); },
       [&] { convert_rows(scalar.plain[bgrx], w, h, w, y.data(), cb.data(), cr.data(), out.data()); },
       [&] {
         libyuv::J444ToARGB(y.data(), w, cb.data(), w, cr.data(), w, out.data(), w * 4, w, h);
       }},
      {"4:2:2 merged / J422ToARGB",
       [&] { convert_rows(neon.h2v1[bgrx], w, h, half, y.data(), cb.data(), cr.data(), out.data()); },
       [&] { convert_rows(scalar.h2v1[bgrx], w, h, half, y.data(), cb.data(), cr.data(), out.data()); },
       [&] {
         libyuv::J422ToARGB(y.data(), w, cb.data(), half, cr.data(), half, out.data(), w * 4, w, h);
       }},
  };
  for (const Row& r : rows) {
    const double tn = median_seconds(r.ours_neon);
    const double tc = median_seconds(r.ours_c);
    const double tp = median_seconds(r.peer);
    std::printf("  %-28s zorvi neon %7.1f MP/s  scalar %7.1f MP/s  libyuv %7.1f MP/s  (neon/libyuv %.2f)\n",
                r.name, mp / tn, mp / tc, mp / tp, tp / tn);
  }
  std::printf("  peak heap: %.1f MB (planes and output, same for all)\n",
              (3.0 * w * h + 4.0 * w * h) / 1e6);
  return 0;
}
