// Thumbnail decodes against libjpeg-turbo, in one run: our single-thread
// decode at 1/8, 1/16 and 1/32 (ZORVIKIVO_DecodeJPEG at W/s x H/s), our
// multi-core decode at the same scales (the same call with the record's
// parallel request flag set, which hands 1/8 to 1/32 of files without
// restart markers to the multi-core row loop)
// and libjpeg-turbo at scale_denom = 8 (JDCT_ISLOW, fancy upsampling off,
// RGBA8888; it has no smaller scale, so its 1/8 is the peer at every row).
// Baseline 12 and 48 MP files of the real-photo set, 4:2:0 and 4:4:4, no
// restart markers. The three run alternately after a warm-up; MP/s counts
// source pixels; the heap columns are the peak besides the output buffer.
//   eighth_decode_bench [--photos DIR | --synthetic] [runs] [filter]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

// clang-format off
#include <jpeglib.h>
// clang-format on

#include "bench/bench_util.h"
#include "bench/full_decode_peers.h"
#include "bench/heap_meter.h"
#include "bench/photo_set.h"
#include "frame/dec_info.h"
#include "zorvi/zorvikivo.h"
#include "zorvi/zorvikivo_decode.h"
#include "zorvi/zorvikivo_parallel.h"
#include "zorvi/zorvikivo_probe.h"

namespace {

using zv::bench::seconds_of;

using Bytes = std::vector<uint8_t>;

bool ours(const Bytes& jpeg, uint8_t* out, uint32_t w, uint32_t h, int32_t sample, bool parallel) {
  DecInfo* dec = ZORVIKIVO_CreateDecInfo(ZORVIKIVO_IO_MEMORY, const_cast<uint8_t*>(jpeg.data()),
                                         static_cast<int32_t>(jpeg.size()), ZV_COLOR_RGBA8888, 0);
  if (dec == nullptr) return false;
  ImageInfo info{};
  ZORVIKIVO_Parser(dec, &info);
  // The record's parallel request flag hands 1/8 to 1/32 to the multi-core
  // row loop (ZORVIKIVO_PDecodeJPEG sets it for power-of-two requests only).
  (void)sample;
  dec->parallel_request = parallel ? 1 : 0;
  const int32_t r = ZORVIKIVO_DecodeJPEG(dec, out, w, h);
  ZORVIKIVO_DestroyDecInfo(dec);
  return r == 1;
}

}  // namespace

int main(int argc, char** argv) {
  const zv::bench::Inputs in = zv::bench::parse_inputs(&argc, argv);
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  const std::string filter = argc > 2 ? argv[2] : "";
  std::printf("thumbnail JPEG decode to RGBA8888 on %s, %d runs each after a warm-up\n",
              zv::bench::describe(in).c_str(), runs);
  std::printf("%-10s %5s %10s %10s %10s %8s %8s %8s %8s %8s\n", "file", "scale", "1T MP/s",
              "multi MP/s", "ljt 1/8", "1T/ljt", "mc/ljt", "1T KiB", "mc KiB", "ljt KiB");
  const char* names[] = {"j12-420", "j12-444", "j48-420", "j48-444"};
  for (const char* name : names) {
    if (!filter.empty() && std::string(name).find(filter) == std::string::npos) continue;
    const Bytes jpeg = zv::bench::set_jpeg(in, name);
    uint32_t W = 0, H = 0;
    if (!zv::bench::jpeg_size(jpeg, &W, &H)) continue;
    const double mp = static_cast<double>(W) * H / 1e6;
    Bytes peer(size_t{(W + 7) / 8} * ((H + 7) / 8) * 4);
    auto ljt = [&] { return zv::bench::decode_libjpeg(jpeg, peer.data(), 8, JCS_EXT_RGBA); };
    for (int32_t s : {8, 16, 32}) {
      const uint32_t w = W / static_cast<uint32_t>(s), h = H / static_cast<uint32_t>(s);
      Bytes a(size_t{w} * h * 4), b(a.size());
      auto one = [&] { return ours(jpeg, a.data(), w, h, s, false); };
      auto multi = [&] { return ours(jpeg, b.data(), w, h, s, true); };
      if (!one() || !multi() || !ljt()) {
        std::printf("%-10s 1/%-3d decode failed\n", name, s);
        continue;
      }
      std::vector<double> to, tm, tl;
      for (int r = 0; r < runs; ++r) {
        to.push_back(seconds_of(one));
        tm.push_back(seconds_of(multi));
        tl.push_back(seconds_of(ljt));
      }
      const double o = zv::bench::median_of(to), m = zv::bench::median_of(tm),
                   l = zv::bench::median_of(tl);
      const long long ko = zv::bench::peak_kib(one);
      const long long km = zv::bench::peak_kib(multi);
      const long long kl = zv::bench::peak_kib(ljt);
      std::printf("%-10s 1/%-3d %10.1f %10.1f %10.1f %7.2fx %7.2fx %8lld %8lld %8lld%s\n", name, s,
                  mp / o, mp / m, mp / l, l / o, l / m, ko, km, kl,
                  a == b ? "" : "  OUTPUT DIFFERS");
    }
  }
  std::printf("load average %.2f\n", zv::bench::load_average());
  return 0;
}
