// Two-thread decode benchmark, in one run: the 12-megapixel baseline files
// of the real-photo set (4:2:0 and 4:4:4, with and without restart markers)
// decoded to RGBA8888 at full size and at 1/2 by our single-thread decode
// (ZORVIKIVO_DecodeJPEG), by our two-thread row sharing (two dualdecode_jpeg
// threads, their decoder states opened inside the timed call) and by
// libjpeg-turbo on one thread (JDCT_ISLOW, fancy upsampling off; it has no
// two-thread decode of one image). Each is run N times after a warm-up,
// alternately; the medians are printed with MP/s, the peak heap besides the
// output buffer, and the ratios of the two-thread decode to our single-thread
// one and to libjpeg-turbo. Both threads entropy-decode every row, so the
// gain is bounded by the share of the IDCT and colour stages. The load of
// other processes makes single runs noisy: compare the columns of one run.
//   two_thread_decode_bench [--photos DIR | --synthetic] [runs]
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

// clang-format off
#include <jpeglib.h>
// clang-format on

#include "bench/bench_util.h"
#include "bench/full_decode_peers.h"
#include "bench/heap_meter.h"
#include "bench/photo_set.h"
#include "frame/dec_info.h"
#include "tests/jpeg/opened_state.h"
#include "zorvi/zorvikivo.h"
#include "zorvi/zorvikivo_decode.h"

namespace {

bool decode_two_threads(const std::vector<uint8_t>& jpeg, uint8_t* out, uint32_t w, uint32_t h,
                        int denom) {
  DecInfo* parent = ZORVIKIVO_CreateDecInfo(ZORVIKIVO_IO_MEMORY, const_cast<uint8_t*>(jpeg.data()),
                                            static_cast<int32_t>(jpeg.size()), 7, 0);
  if (parent == nullptr) return false;
  bool ok = false;
  {
    zv::test::TwoThreadTasks two(parent, out, w, h, denom == 1 ? 0 : 1);
    if (two.opened()) {
      two.run_together();
      ok = two.task[0].result == 1 && two.task[1].result == 1;
    }
  }
  ZORVIKIVO_DestroyDecInfo(parent);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  const zv::bench::Inputs in = zv::bench::parse_inputs(&argc, argv);
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
  std::printf("decode to RGBA8888, %s, median of %d alternating runs; load %.1f\n",
              zv::bench::describe(in).c_str(), runs, zv::bench::load_average());
  std::printf("%-14s %5s %9s %8s %9s %8s %9s %8s %7s %7s\n", "file", "scale", "one MP/s", "heap KiB",
              "two MP/s", "heap KiB", "ljt MP/s", "heap KiB", "2/1", "2/ljt");
  for (const char* name : {"j12-420", "j12-444", "j12-420-rst", "j12-444-rst"}) {
    const std::vector<uint8_t> jpeg = zv::bench::set_jpeg(in, name);
    uint32_t jw = 0, jh = 0;
    if (!zv::bench::jpeg_size(jpeg, &jw, &jh)) {
      std::printf("%-14s unreadable\n", name);
      continue;
    }
    for (int denom : {1, 2}) {
      const uint32_t w = (jw + denom - 1) / denom, h = (jh + denom - 1) / denom;
      std::vector<uint8_t> one(size_t{w} * h * 4), two(one.size()), peer(one.size());
      std::vector<double> t_one, t_two, t_peer;
      bool ok = true;
      for (int i = 0; i <= runs && ok; ++i) {
        const double a = zv::bench::median_seconds(
            [&] { return zv::bench::decode_ours(jpeg, one.data(), w, h, 7); }, 1);
        const double b =
            zv::bench::median_seconds([&] { return decode_two_threads(jpeg, two.data(), w, h, denom); }, 1);
        const double c = zv::bench::median_seconds(
            [&] {
              return zv::bench::decode_libjpeg(jpeg, peer.data(), static_cast<unsigned>(denom),
                                               JCS_EXT_RGBA);
            },
            1);
        ok = a >= 0 && b >= 0 && c >= 0;
        if (i > 0) {
          t_one.push_back(a);
          t_two.push_back(b);
          t_peer.push_back(c);
        }
      }
      if (!ok) {
        std::printf("%-14s 1/%-3d failed\n", name, denom);
        continue;
      }
      const double mp = static_cast<double>(w) * h / 1e6;
      const double o = zv::bench::median_of(t_one), t = zv::bench::median_of(t_two),
                   p = zv::bench::median_of(t_peer);
      const long long ho =
          zv::bench::peak_kib([&] { zv::bench::decode_ours(jpeg, one.data(), w, h, 7); });
      const long long ht = zv::bench::peak_kib([&] { decode_two_threads(jpeg, two.data(), w, h, denom); });
      const long long hp = zv::bench::peak_kib([&] {
        zv::bench::decode_libjpeg(jpeg, peer.data(), static_cast<unsigned>(denom), JCS_EXT_RGBA);
      });
      std::printf("%-14s 1/%-3d %9.1f %8lld %9.1f %8lld %9.1f %8lld %7.2f %7.2f%s\n", name, denom,
                  mp / o, ho, mp / t, ht, mp / p, hp, o / t, p / t,
                  one != two ? "  (two-thread pixels differ)" : "");
    }
  }
  return 0;
}
