// Parallel JPEG decode against single-thread decodes, in one run: our
// ZORVIKIVO_PDecodeJPEG (the band decoder with the pool it chooses: 6
// workers, 5 with the pass at 1/8, and the calling thread), our
// ZORVIKIVO_DecodeJPEG on one thread, and libjpeg-turbo on one thread
// through the libjpeg API (JDCT_ISLOW, fancy upsampling off: the same
// RGBA8888 bytes at 1/1), on the 12 and 48 MP baseline files of the
// real-photo set, 4:2:0 and 4:4:4, without and with a restart marker every
// MCU row, at 1/1, 1/2 and 1/4. The three run alternately after a warm-up;
// MP/s counts source pixels; the heap column is the peak besides the output
// buffer. For files without restart markers the bands wait on one thread
// that walks the entropy data: the "walk" column times that walk alone (the
// whole scan entropy-decoded at 1/8 with no transform, as the pass at 1/8
// runs it) and gives its share of the parallel decode's time.
//   parallel_decode_bench [--photos DIR | --synthetic] [runs] [filter]
#include <chrono>
#include <functional>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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

DecInfo* probed_record(const Bytes& jpeg) {
  DecInfo* dec = ZORVIKIVO_CreateDecInfo(ZORVIKIVO_IO_MEMORY, const_cast<uint8_t*>(jpeg.data()),
                                         static_cast<int32_t>(jpeg.size()), ZV_COLOR_RGBA8888, 0);
  if (dec == nullptr) return nullptr;
  ImageInfo info{};
  ZORVIKIVO_Parser(dec, &info);
  return dec;
}

bool ours(const Bytes& jpeg, uint8_t* out, uint32_t w, uint32_t h, int32_t sample, bool parallel) {
  DecInfo* dec = probed_record(jpeg);
  if (dec == nullptr) return false;
  const int32_t r = parallel ? ZORVIKIVO_PDecodeJPEG(dec, out, w, h, sample)
                             : ZORVIKIVO_DecodeJPEG(dec, out, w, h);
  ZORVIKIVO_DestroyDecInfo(dec);
  return r == 1;
}

// The serial walk of the band decoder: every MCU entropy-decoded, nothing
// transformed, at 1/8.
bool entropy_walk(const Bytes& jpeg, uint8_t* scratch, uint32_t W, uint32_t H) {
  DecInfo* dec = probed_record(jpeg);
  if (dec == nullptr) return false;
  dec->band_scan_pass = 1;
  const int32_t r = ZORVIKIVO_DecodeJPEG(dec, scratch, W >> 3, H >> 3);
  ZORVIKIVO_DestroyDecInfo(dec);
  return r == 1;
}

}  // namespace

int main(int argc, char** argv) {
  const zv::bench::Inputs in = zv::bench::parse_inputs(&argc, argv);
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  const std::string filter = argc > 2 ? argv[2] : "";
  std::printf("parallel JPEG decode to RGBA8888 on %s, %d runs each after a warm-up\n",
              zv::bench::describe(in).c_str(), runs);
  std::printf("ours parallel: ZORVIKIVO_PDecodeJPEG, its own pool (6 workers, 5 with the pass "
              "at 1/8) plus the calling thread; ours 1T and libjpeg-turbo 1T on one thread\n");
  std::printf("%-14s %5s %11s %11s %11s %8s %8s %9s %9s %9s %10s\n", "file", "scale",
              "par MP/s", "ours MP/s", "ljt MP/s", "par/ljt", "par/1T", "par KiB", "1T KiB",
              "ljt KiB", "walk ms %");
  const char* names[] = {"j12-420", "j12-420-rst", "j12-444", "j12-444-rst",
                         "j48-420", "j48-420-rst", "j48-444", "j48-444-rst"};
  for (const char* name : names) {
    if (!filter.empty() && std::string(name).find(filter) == std::string::npos) continue;
    const Bytes jpeg = zv::bench::set_jpeg(in, name);
    uint32_t W = 0, H = 0;
    if (!zv::bench::jpeg_size(jpeg, &W, &H)) continue;
    const double mp = static_cast<double>(W) * H / 1e6;
    const bool restart = std::string(name).find("-rst") != std::string::npos;
    Bytes scratch((size_t{W >> 3} + 2) * ((H >> 3) + 2) * 4);
    double walk = -1;
    if (!restart) {
      std::vector<double> t;
      entropy_walk(jpeg, scratch.data(), W, H);
      for (int r = 0; r < runs; ++r) {
        t.push_back(seconds_of([&] { return entropy_walk(jpeg, scratch.data(), W, H); }));
      }
      walk = zv::bench::median_of(t);
    }
    for (int denom : {1, 2, 4}) {
      const uint32_t w = (W + denom - 1) / denom;
      const uint32_t h = (H + denom - 1) / denom;
      Bytes a(size_t{w} * h * 4), b(a.size()), c(a.size());
      auto par = [&] { return ours(jpeg, a.data(), w, h, denom, true); };
      auto one = [&] { return ours(jpeg, b.data(), w, h, denom, false); };
      auto ljt = [&] {
        return zv::bench::decode_libjpeg(jpeg, c.data(), static_cast<unsigned>(denom), JCS_EXT_RGBA);
      };
      if (!par() || !one() || !ljt()) {
        std::printf("%-14s 1/%-3d decode failed\n", name, denom);
        continue;
      }
      const bool same = a == b && (denom != 1 || a == c);
      std::vector<double> tp, to, tl;
      for (int r = 0; r < runs; ++r) {
        tp.push_back(seconds_of(par));
        to.push_back(seconds_of(one));
        tl.push_back(seconds_of(ljt));
      }
      const double p = zv::bench::median_of(tp), o = zv::bench::median_of(to),
                   l = zv::bench::median_of(tl);
      // The output buffers exist already: the peaks are what the decodes add.
      const long long kp = zv::bench::peak_kib(par);
      const long long ko = zv::bench::peak_kib(one);
      const long long kl = zv::bench::peak_kib(ljt);
      char walk_text[32] = "-";
      if (walk > 0 && denom == 1) {
        std::snprintf(walk_text, sizeof(walk_text), "%.0f %.0f%%", walk * 1e3, 100 * walk / p);
      }
      std::printf("%-14s 1/%-3d %11.1f %11.1f %11.1f %7.2fx %7.2fx %9lld %9lld %9lld %10s%s\n", name,
                  denom, mp / p, mp / o, mp / l, l / p, o / p, kp, ko, kl, walk_text, same ? "" : "  OUTPUT DIFFERS");
    }
  }
  std::printf("load average %.2f\n", zv::bench::load_average());
  return 0;
}
