// Parallel region decode benchmark: a 4096 x 4096 rectangle at the centre of
// the 48 MP photos (4:2:0 and 4:4:4 baseline) decoded to RGBA8888 from the
// record's region map by the single-thread ZORVIKIVO_DecodeRegion, the
// two-part split ZORVIKIVO_PDecodeRegion and the greedy job list
// ZORVIKIVO_P2DecodeRegion (both two threads), with libjpeg-turbo's crop
// decode of the same rectangle as the peer; alternating after a warm-up,
// median times, MP/s and the speed-up over the single-thread region decode.
//   region_parallel_bench [--photos DIR | --synthetic] [runs]
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

// clang-format off
#include <jpeglib.h>
// clang-format on

#include "bench/bench_util.h"
#include "bench/full_decode_peers.h"
#include "bench/heap_meter.h"
#include "bench/photo_set.h"
#include "zorvi/zorvikivo.h"
#include "zorvi/zorvikivo_probe.h"
#include "zorvi/zorvikivo_region.h"
#include "zorvi/zorvikivo_region_parallel.h"

namespace {

constexpr uint32_t kSide = 4096;

}  // namespace

int main(int argc, char** argv) {
  const zv::bench::Inputs in = zv::bench::parse_inputs(&argc, argv);
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  std::printf("region decode of a %ux%u rectangle to RGBA8888 from the region map, %s, median of "
              "%d alternating runs; load %.1f\n",
              kSide, kSide, zv::bench::describe(in).c_str(), runs, zv::bench::load_average());
  std::printf("%-10s %10s %10s %10s %10s %9s %9s\n", "file", "1 thr ms", "split ms", "jobs ms",
              "turbo ms", "split x", "jobs x");
  for (const char* name : {"j48-420", "j48-444"}) {
    const std::vector<uint8_t> jpeg = zv::bench::set_jpeg(in, name);
    uint32_t w = 0, h = 0;
    if (!zv::bench::jpeg_size(jpeg, &w, &h) || w < kSide || h < kSide) {
      std::printf("%s: not a 48 MP JPEG\n", name);
      return 2;
    }
    DecInfo* dec = ZORVIKIVO_CreateDecInfo(ZORVIKIVO_IO_MEMORY, const_cast<uint8_t*>(jpeg.data()),
                                           static_cast<int32_t>(jpeg.size()), 7,
                                           ZV_OPT_KEEP_REGION_MAP);
    ImageInfo info{};
    if (dec == nullptr || ZORVIKIVO_Parser(dec, &info) != 1 || ZORVIKIVO_ScanHuffmanInfo(dec) != 1) {
      std::printf("%s: no region map\n", name);
      return 1;
    }
    const int32_t x = static_cast<int32_t>((w - kSide) / 2), y = static_cast<int32_t>((h - kSide) / 2);
    const int32_t s = static_cast<int32_t>(kSide);
    std::vector<uint8_t> out(size_t{kSide} * kSide * 4), row;
    const auto one = [&] { return ZORVIKIVO_DecodeRegion(dec, out.data(), w, h, x, y, s, s, 1) == 1; };
    const auto split = [&] { return ZORVIKIVO_PDecodeRegion(dec, out.data(), w, h, x, y, s, s, 1) == 1; };
    const auto jobs = [&] { return ZORVIKIVO_P2DecodeRegion(dec, out.data(), w, h, x, y, s, s, 1) == 1; };
    const auto turbo = [&] {
      return zv::bench::decode_libjpeg_crop(jpeg, out.data(), 1, static_cast<uint32_t>(x),
                                            static_cast<uint32_t>(y), kSide, kSide, &row);
    };
    if (!one() || !split() || !jobs() || !turbo()) {
      std::printf("%s: a decode failed\n", name);
      return 1;
    }
    std::vector<double> t1, t2, t3, t4;
    for (int i = 0; i < runs; ++i) {
      t1.push_back(zv::bench::seconds_of(one));
      t2.push_back(zv::bench::seconds_of(split));
      t3.push_back(zv::bench::seconds_of(jobs));
      t4.push_back(zv::bench::seconds_of(turbo));
    }
    const double a = zv::bench::median_of(t1), b = zv::bench::median_of(t2),
                 c = zv::bench::median_of(t3), d = zv::bench::median_of(t4);
    std::printf("%-10s %10.0f %10.0f %10.0f %10.0f %9.2f %9.2f\n", name, a * 1e3, b * 1e3, c * 1e3,
                d * 1e3, a / b, a / c);
    ZORVIKIVO_DestroyJpegInfo(dec);
    ZORVIKIVO_DestroyDecInfo(dec);
  }
  return 0;
}
