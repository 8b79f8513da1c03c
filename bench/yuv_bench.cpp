// YUV 4:2:0 to RGB and chroma layout conversions: our single-thread and
// pool forms against libyuv's (single-thread) conversions of the same 12 MP
// frame, median of 9 timed runs after a warm-up. The frames are the 12 MP
// photograph of the real-photo set in I420, NV12 and NV21 (libyuv BT.601);
// --synthetic: smooth gradients with noise.
//
//   ours                      libyuv
//   nv21_to_bgra8888          NV21ToARGB   (B, G, R, A in memory)
//   nv12_to_rgba8888          NV12ToABGR   (R, G, B, A in memory)
//   yuv420_to_rgba8888        I420ToABGR
//   yuv420_to_nv12            I420ToNV12
//   yuv_nv_reverse            NV21ToNV12
//
// Ratio is libyuv time / our time (above 1: we are faster). Heap: the peak
// of one call of each in KiB; neither side allocates image-sized buffers,
// our pool forms allocate their band records.
//
// Usage: yuv_bench [--photos DIR | --synthetic]
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

#include <libyuv.h>

#include "bench/bench_util.h"
#include "bench/heap_meter.h"
#include "bench/photo_set.h"
#include "bench/photo_yuv.h"

#include "zorvi/zorvi_colorconvert.h"

namespace {

using Clock = std::chrono::steady_clock;
using Conv = void (*)(int32_t, int32_t, const uint8_t*, uint8_t*);

using zv::bench::median_seconds;

// Smooth gradients with noise in the nominal sample range, like a camera frame.
std::vector<uint8_t> make_frame(int w, int h) {
  const int cw = (w + 1) / 2, ch = (h + 1) / 2;
  std::vector<uint8_t> f(static_cast<size_t>(w) * h + 2 * static_cast<size_t>(cw) * ch);
  uint32_t seed = 7;
  auto noise = [&seed]() {
    seed = seed * 1664525u + 1013904223u;
    return static_cast<int>(seed >> 28) - 8;
  };
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      f[static_cast<size_t>(y) * w + x] =
          static_cast<uint8_t>(std::clamp(16 + (x + y) * 219 / (w + h) + noise(), 16, 235));
    }
  }
  uint8_t* c = f.data() + static_cast<size_t>(w) * h;
  for (size_t i = 0; i < 2 * static_cast<size_t>(cw) * ch; ++i) {
    c[i] = static_cast<uint8_t>(std::clamp(128 + static_cast<int>(i % 97) - 48 + noise(), 16, 240));
  }
  return f;
}

void report(const char* what, int w, int h, double ours_sg, double ours_tps, double peer,
            const long long heap_kib[3]) {
  const double mp = static_cast<double>(w) * h / 1e6;
  std::printf("%-22s  sg %7.1f MP/s  tps %7.1f MP/s  libyuv %7.1f MP/s  "
              "libyuv/sg %.2f  libyuv/tps %.2f  heap KiB %lld %lld %lld\n",
              what, mp / ours_sg, mp / ours_tps, mp / peer, peer / ours_sg, peer / ours_tps,
              heap_kib[0], heap_kib[1], heap_kib[2]);
}

}  // namespace

int main(int argc, char** argv) {
  const zv::bench::Inputs in = zv::bench::parse_inputs(&argc, argv);
  int w = 4000, h = 3000;
  using zv::bench::YuvLayout;
  std::vector<uint8_t> i420, nv12, nv21;
  if (in.synthetic) {
    i420 = nv12 = nv21 = make_frame(w, h);
  } else {
    const std::vector<uint8_t> rgb = zv::bench::source_rgb(in, 12, &w, &h);
    i420 = zv::bench::rgb_to_yuv(rgb, w, h, YuvLayout::kI420);
    nv12 = zv::bench::rgb_to_yuv(rgb, w, h, YuvLayout::kNv12);
    nv21 = zv::bench::rgb_to_yuv(rgb, w, h, YuvLayout::kNv21);
  }
  const int cw = (w + 1) / 2, ch = (h + 1) / 2;
  const size_t luma = static_cast<size_t>(w) * h;
  std::vector<uint8_t> out(luma * 4);
  uint8_t* o = out.data();
  std::printf("%d x %d, %s, one thread (sg, libyuv) and the pool of four (tps), median of 9; "
              "load %.1f\n", w, h, zv::bench::describe(in).c_str(), zv::bench::load_average());

  struct Row {
    const char* name;
    Conv sg, tps;
    const std::vector<uint8_t>* frame;
    std::function<void()> peer;
  };
  const uint8_t* iy = i420.data();
  const uint8_t* iu = iy + luma;
  const uint8_t* iv = iu + static_cast<size_t>(cw) * ch;
  const Row rows[] = {
      {"nv21_to_bgra8888", _nv21_to_bgra8888_sg, _nv21_to_bgra8888_tps, &nv21,
       [&] { libyuv::NV21ToARGB(nv21.data(), w, nv21.data() + luma, 2 * cw, o, 4 * w, w, h); }},
      {"nv12_to_rgba8888", _nv12_to_rgba8888_sg, _nv12_to_rgba8888_tps, &nv12,
       [&] { libyuv::NV12ToABGR(nv12.data(), w, nv12.data() + luma, 2 * cw, o, 4 * w, w, h); }},
      {"yuv420_to_rgba8888", _yuv420_to_rgba8888_sg, _yuv420_to_rgba8888_tps, &i420,
       [&] { libyuv::I420ToABGR(iy, w, iu, cw, iv, cw, o, 4 * w, w, h); }},
      {"yuv420_to_nv12", _yuv420_to_nv12_sg, _yuv420_to_nv12_tps, &i420,
       [&] { libyuv::I420ToNV12(iy, w, iu, cw, iv, cw, o, w, o + luma, 2 * cw, w, h); }},
      {"yuv_nv_reverse", _yuv_nv_reverse_sg, _yuv_nv_reverse_tps, &nv21,
       [&] {
         libyuv::NV21ToNV12(nv21.data(), w, nv21.data() + luma, 2 * cw, o, w, o + luma, 2 * cw, w,
                            h);
       }},
  };
  for (const Row& r : rows) {
    const uint8_t* src = r.frame->data();
    const double sg = median_seconds([&] { r.sg(w, h, src, o); });
    const double tps = median_seconds([&] { r.tps(w, h, src, o); });
    const double peer = median_seconds(r.peer);
    const long long heap[3] = {zv::bench::peak_kib([&] { r.sg(w, h, src, o); }),
                               zv::bench::peak_kib([&] { r.tps(w, h, src, o); }),
                               zv::bench::peak_kib(r.peer)};
    report(r.name, w, h, sg, tps, peer, heap);
  }
  return 0;
}
