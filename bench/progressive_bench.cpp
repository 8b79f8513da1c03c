// Progressive decodes while shrinking, ours beside libjpeg-turbo's
// scale_denom decode of the same file in one run: 1/2, 1/4 and 1/8 of the
// 12-megapixel 4:2:0 photo of the real-photo set with cjpeg's default
// progressive script (j12-420-prog: DC with successive approximation) and a
// lossless copy of the baseline file with a script whose first scan carries
// every component's final DC (Al 0: the 1/8 decode reads that scan alone),
// and 1/1 beside them, with the peak heap of each decode besides the output
// buffer. `profile` decodes the default-script file with our decoder
// only, at 1/denom, for perf.
//
//   progressive_bench [--photos DIR | --synthetic] [runs]
//   progressive_bench [--photos DIR | --synthetic] profile [denom] [runs]
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <jpeglib.h>

#include "bench/bench_util.h"
#include "bench/full_decode_peers.h"
#include "bench/heap_meter.h"
#include "bench/photo_set.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Lossless copy of `jpeg` with the scan script: DC of all components (Al 0),
// then each component's AC in two bands.
Bytes with_dc_first(const Bytes& jpeg) {
  static const jpeg_scan_info kScans[] = {
      {3, {0, 1, 2, 0}, 0, 0, 0, 0},  {1, {0, 0, 0, 0}, 1, 9, 0, 0},
      {1, {1, 0, 0, 0}, 1, 63, 0, 0}, {1, {2, 0, 0, 0}, 1, 63, 0, 0},
      {1, {0, 0, 0, 0}, 10, 63, 0, 0},
  };
  return zv::bench::lossless_copy(jpeg, [](jpeg_compress_struct* c) {
    c->scan_info = kScans;
    c->num_scans = 5;
  });
}

int profile(const Bytes& jpeg, unsigned denom, int runs) {
  uint32_t sw = 0, sh = 0;
  if (!zv::bench::jpeg_size(jpeg, &sw, &sh)) return 2;
  const uint32_t w = (sw + denom - 1) / denom, h = (sh + denom - 1) / denom;
  Bytes out(static_cast<size_t>(w) * h * 4);
  for (int i = 0; i < runs; ++i) {
    if (!zv::bench::decode_ours(jpeg, out.data(), w, h, 7)) {
      std::printf("our decode failed\n");
      return 1;
    }
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const zv::bench::Inputs in = zv::bench::parse_inputs(&argc, argv);
  if (argc > 1 && std::strcmp(argv[1], "profile") == 0) {
    const int denom = argc > 2 ? std::atoi(argv[2]) : 1;
    return profile(zv::bench::set_jpeg(in, "j12-420-prog"),
                   denom == 2 || denom == 4 || denom == 8 ? static_cast<unsigned>(denom) : 1u,
                   argc > 3 ? std::max(1, std::atoi(argv[3])) : 10);
  }
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
  struct File {
    const char* name;
    Bytes jpeg;
  };
  const File files[] = {{"default script", zv::bench::set_jpeg(in, "j12-420-prog")},
                        {"DC first, Al 0", with_dc_first(zv::bench::set_jpeg(in, "j12-420"))}};
  uint32_t sw = 0, sh = 0;
  if (!zv::bench::jpeg_size(files[0].jpeg, &sw, &sh)) return 2;
  const double mp = static_cast<double>(sw) * sh / 1e6;
  std::printf("progressive 12 MP 4:2:0 quality 90 to RGBA8888, %s, one thread, %d alternating "
              "runs; load %.1f\n", zv::bench::describe(in).c_str(), runs,
              zv::bench::load_average());
  std::printf("%-15s %-5s | %9s %9s %8s | %9s %9s %8s | %6s %6s\n", "file", "scale", "ours best",
              "median", "heap KiB", "ljpg best", "median", "heap KiB", "ratio", "med");
  using Clock = std::chrono::steady_clock;
  for (const File& f : files) {
    for (unsigned denom : {1u, 2u, 4u, 8u}) {
      const uint32_t w = (sw + denom - 1) / denom, h = (sh + denom - 1) / denom;
      Bytes ours(static_cast<size_t>(w) * h * 4), ref(static_cast<size_t>(w) * h * 4);
      std::vector<double> a, b;
      bool ok = true;
      for (int i = 0; i <= runs && ok; ++i) {
        auto start = Clock::now();
        ok = zv::bench::decode_ours(f.jpeg, ours.data(), w, h, 7);
        const double ta = std::chrono::duration<double>(Clock::now() - start).count();
        start = Clock::now();
        zv::bench::decode_libjpeg(f.jpeg, ref.data(), denom, JCS_EXT_RGBA);
        const double tb = std::chrono::duration<double>(Clock::now() - start).count();
        if (i == 0) continue;  // warm-up
        a.push_back(ta);
        b.push_back(tb);
      }
      if (!ok) {
        std::printf("%-15s 1/%-3u | our decode failed\n", f.name, denom);
        continue;
      }
      std::sort(a.begin(), a.end());
      std::sort(b.begin(), b.end());
      const double ab = a[0], am = a[a.size() / 2], bb = b[0], bm = b[b.size() / 2];
      const long long ha =
          zv::bench::peak_kib([&] { zv::bench::decode_ours(f.jpeg, ours.data(), w, h, 7); });
      const long long hb = zv::bench::peak_kib(
          [&] { zv::bench::decode_libjpeg(f.jpeg, ref.data(), denom, JCS_EXT_RGBA); });
      std::printf("%-15s 1/%-3u | %9.1f %9.1f %8lld | %9.1f %9.1f %8lld | %6.2f %6.2f\n", f.name,
                  denom, mp / ab, mp / am, ha, mp / bb, mp / bm, hb, bb / ab, bm / am);
    }
  }
  std::printf("MP/s of source pixels; ratio = ours / libjpeg-turbo (best, median); load at end "
              "%.1f\n", zv::bench::load_average());
  return 0;
}
