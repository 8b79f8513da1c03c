// Profiling harness for the full-size decode: reads one JPEG of the
// real-photo set (j12-420 unless named; --file for any other) and decodes it
// to RGBA8888 a number of times with one decoder only, so that perf or
// callgrind see nothing else; `pair` alternates the two decoders run by run
// and prints the best and the median of each, for a loaded machine.
// `restart` copies the file losslessly with a restart marker every N MCUs
// (`rowN`: every N MCU rows), as camera files have. With ZV_BENCH_CAREFUL=1 in the environment our decoder keeps
// every MCU on the careful entropy path (as files with restart markers did
// before the fast path ran between them); with ZV_BENCH_RGB565=1 both decode
// to RGB565 (libjpeg-turbo undithered: the same bytes).
//   decode_profile [--photos DIR | --file F | --synthetic] [ours|libjpeg|pair] [runs] [name]
//                  [restart]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <jpeglib.h>

#include "bench/bench_util.h"
#include "bench/full_decode_peers.h"
#include "bench/photo_set.h"
#include "jpeg/decoder/engine/entropy_state.h"

namespace {

using Bytes = std::vector<uint8_t>;
constexpr int32_t kFormatRgba = 7;
constexpr int32_t kFormatRgb565 = 0;

// Lossless copy of `jpeg` with restart markers every `mcus` MCUs, or every
// `rows` MCU rows when mcus is 0.
Bytes with_restarts(const Bytes& jpeg, unsigned mcus, int rows) {
  return zv::bench::lossless_copy(jpeg, [&](jpeg_compress_struct* c) {
    c->restart_interval = mcus;
    c->restart_in_rows = mcus == 0 ? rows : 0;
  });
}

}  // namespace

int main(int argc, char** argv) {
  const zv::bench::Inputs in = zv::bench::parse_inputs(&argc, argv, true);
  const bool ours = argc <= 1 || std::strcmp(argv[1], "libjpeg") != 0;
  const bool pair = argc > 1 && std::strcmp(argv[1], "pair") == 0;
  const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 10;
  const char* name = argc > 3 ? argv[3] : "j12-420";
  const char* careful = std::getenv("ZV_BENCH_CAREFUL");
  if (careful != nullptr && std::strcmp(careful, "1") == 0) zv::jpeg::set_fast_entropy_path(false);
  const char* restart = argc > 4 ? argv[4] : "0";
  const bool in_rows = std::strncmp(restart, "row", 3) == 0;
  const int every = std::atoi(in_rows ? restart + 3 : restart);
  Bytes jpeg = zv::bench::set_jpeg(in, name);
  uint32_t uw = 0, uh = 0;
  if (!zv::bench::jpeg_size(jpeg, &uw, &uh)) {
    std::printf("%s: not a JPEG\n", name);
    return 2;
  }
  const int w = static_cast<int>(uw), h = static_cast<int>(uh);
  if (every > 0) jpeg = with_restarts(jpeg, in_rows ? 0u : static_cast<unsigned>(every), every);
  const char* rgb565_env = std::getenv("ZV_BENCH_RGB565");
  const bool rgb565 = rgb565_env != nullptr && std::strcmp(rgb565_env, "1") == 0;
  Bytes out(static_cast<size_t>(w) * h * 4);
  const auto decode_ours_rgba = [rgb565](const Bytes& j, uint8_t* o, uint32_t dw, uint32_t dh) {
    return zv::bench::decode_ours(j, o, dw, dh, rgb565 ? kFormatRgb565 : kFormatRgba);
  };
  const auto decode_libjpeg_rgba = [rgb565](const Bytes& j, uint8_t* o, uint32_t) {
    return zv::bench::decode_libjpeg(j, o, 1, rgb565 ? JCS_RGB565 : JCS_EXT_RGBA);
  };
  const double mp = static_cast<double>(w) * h / 1e6;
  const std::string label = in.file.empty() ? name : in.file;
  const char* samp = label.c_str();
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
    std::printf("%dx%d %s%s restart %s, %d runs: ours best %.1f median %.1f MP/s, libjpeg best %.1f median %.1f"
                " MP/s, ratio best %.3f median %.3f\n",
                w, h, samp, rgb565 ? " RGB565" : "", restart, runs, mp / a[0], mp / a[a.size() / 2], mp / b[0], mp / b[b.size() / 2],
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
