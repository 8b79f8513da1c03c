// Profiling harness for the full-size decode: makes the decode benchmark's
// photo-like quality-90 file once and decodes it to RGBA8888 a number of
// times with one decoder only, so that perf or callgrind see nothing else;
// `pair` alternates the two decoders run by run and prints the best and the
// median of each, for a loaded machine.
//   decode_profile [ours|libjpeg|pair] [runs] [420|444] [width height]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bench/bench_util.h"
#include "bench/full_decode_peers.h"

namespace {

using Bytes = std::vector<uint8_t>;
using zv::bench::decode_libjpeg_rgba;
using zv::bench::decode_ours_rgba;

}  // namespace

int main(int argc, char** argv) {
  const bool ours = argc <= 1 || std::strcmp(argv[1], "libjpeg") != 0;
  const bool pair = argc > 1 && std::strcmp(argv[1], "pair") == 0;
  const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 10;
  const bool subsample = argc <= 3 || std::strcmp(argv[3], "444") != 0;
  const int w = argc > 5 ? std::atoi(argv[4]) : 4000;
  const int h = argc > 5 ? std::atoi(argv[5]) : 3000;
  if (w <= 0 || h <= 0) return 2;
  const Bytes jpeg =
      zv::bench::encode_rgb_q90(zv::bench::make_photo_rgb(w, h), w, h, subsample);
  Bytes out(static_cast<size_t>(w) * h * 4);
  const uint32_t uw = static_cast<uint32_t>(w), uh = static_cast<uint32_t>(h);
  const double mp = static_cast<double>(w) * h / 1e6;
  const char* samp = subsample ? "4:2:0" : "4:4:4";
  if (pair) {
    using Clock = std::chrono::steady_clock;
    std::vector<double> a, b;
    for (int i = 0; i <= runs; ++i) {
      auto start = Clock::now();
      if (!decode_ours_rgba(jpeg, out.data(), uw, uh)) return 1;
      const double ta = std::chrono::duration<double>(Clock::now() - start).count();
      start = Clock::now();
      decode_libjpeg_rgba(jpeg, out.data(), uw);
      const double tb = std::chrono::duration<double>(Clock::now() - start).count();
      if (i == 0) continue;  // warm-up
      a.push_back(ta);
      b.push_back(tb);
    }
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    std::printf("%dx%d %s, %d runs: ours best %.1f median %.1f MP/s, libjpeg best %.1f median %.1f"
                " MP/s, ratio best %.3f median %.3f\n",
                w, h, samp, runs, mp / a[0], mp / a[a.size() / 2], mp / b[0], mp / b[b.size() / 2],
                b[0] / a[0], b[b.size() / 2] / a[a.size() / 2]);
    return 0;
  }
  const double t = zv::bench::median_seconds(
      [&] {
        return ours ? decode_ours_rgba(jpeg, out.data(), uw, uh)
                    : decode_libjpeg_rgba(jpeg, out.data(), uw);
      },
      runs);
  std::printf("%s %dx%d %s: %.1f MP/s (median of %d)\n", ours ? "ours" : "libjpeg", w, h, samp,
              t > 0 ? mp / t : 0.0, runs);
  return t > 0 ? 0 : 1;
}
