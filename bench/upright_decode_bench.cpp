// One-call upright decode against its peer pair, in one run: our
// ZjpgDecodeBufferOpt with the Exif turn (the parallel band decoder, then
// the in-place quarter turn) against libjpeg-turbo's decode on one thread
// (JDCT_ISLOW, fancy upsampling off: the same RGBA8888 bytes) followed by
// libyuv's ARGBRotate into a second buffer. The inputs are the 12 and 48 MP
// baseline files of the real-photo set with an Exif orientation 6 segment
// added after SOI. Both run alternately after a warm-up; MP/s counts source
// pixels; the heap column is the peak besides the output buffers (made
// beforehand, the peer's turn target among them).
//   upright_decode_bench [--photos DIR | --synthetic] [runs] [filter]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

// clang-format off
#include <jpeglib.h>
#include <libyuv.h>
// clang-format on

#include "bench/bench_util.h"
#include "bench/full_decode_peers.h"
#include "bench/heap_meter.h"
#include "bench/photo_set.h"
#include "zorvi/zorvikivo_zjpg.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;

// `jpeg` with an Exif APP1 after SOI whose IFD0 holds orientation 6.
Bytes with_orientation_6(const Bytes& jpeg) {
  const Bytes app1 = {0xFF, 0xE1, 0, 34, 'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 0x2A, 0, 8, 0, 0, 0,
                      1, 0, 0x12, 0x01, 3, 0, 1, 0, 0, 0, 6, 0, 0, 0, 0, 0, 0, 0};
  Bytes out(jpeg.begin(), jpeg.begin() + 2);
  out.insert(out.end(), app1.begin(), app1.end());
  out.insert(out.end(), jpeg.begin() + 2, jpeg.end());
  return out;
}

double seconds_of(const std::function<bool()>& fn) {
  const auto start = Clock::now();
  if (!fn()) return -1;
  return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  const zv::bench::Inputs in = zv::bench::parse_inputs(&argc, argv);
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  const std::string filter = argc > 2 ? argv[2] : "";
  std::printf("upright JPEG decode (Exif orientation 6) to RGBA8888 on %s, %d runs each after a "
              "warm-up\n",
              zv::bench::describe(in).c_str(), runs);
  std::printf("ours: ZjpgDecodeBufferOpt (band decoder pool, in-place turn); peer: libjpeg-turbo "
              "1T decode + libyuv ARGBRotate\n");
  std::printf("%-10s %10s %10s %8s %9s %9s\n", "file", "ours MP/s", "peer MP/s", "ours/peer",
              "ours KiB", "peer KiB");
  for (const char* name : {"j12-420", "j12-444", "j48-420", "j48-444"}) {
    if (!filter.empty() && std::string(name).find(filter) == std::string::npos) continue;
    const Bytes jpeg = with_orientation_6(zv::bench::set_jpeg(in, name));
    uint32_t W = 0, H = 0;
    if (!zv::bench::jpeg_size(jpeg, &W, &H)) continue;
    const double mp = static_cast<double>(W) * H / 1e6;
    Bytes a(size_t{W} * H * 4), b(a.size()), turned(a.size());
    auto ours = [&] {
      ZjpgDecodeOption option{ZJPG_OPTION_EXIF_ORIENTATION, 0, 0};
      return ZjpgDecodeBufferOpt(jpeg.data(), a.data(), static_cast<int32_t>(jpeg.size()), 7, 1,
                                 &option) == 1 &&
             option.width == static_cast<int32_t>(H);
    };
    auto peer = [&] {
      if (!zv::bench::decode_libjpeg(jpeg, b.data(), 1, JCS_EXT_RGBA)) return false;
      return libyuv::ARGBRotate(b.data(), static_cast<int>(W) * 4, turned.data(),
                                static_cast<int>(H) * 4, static_cast<int>(W),
                                static_cast<int>(H), libyuv::kRotate90) == 0;
    };
    if (!ours() || !peer()) {
      std::printf("%-10s decode failed\n", name);
      continue;
    }
    const bool same = a == turned;
    std::vector<double> to, tp;
    for (int r = 0; r < runs; ++r) {
      to.push_back(seconds_of(ours));
      tp.push_back(seconds_of(peer));
    }
    const double o = zv::bench::median_of(to), p = zv::bench::median_of(tp);
    const long long ko = zv::bench::peak_kib(ours);
    const long long kp = zv::bench::peak_kib(peer);
    std::printf("%-10s %10.1f %10.1f %7.2fx %9lld %9lld%s\n", name, mp / o, mp / p, p / o, ko, kp,
                same ? "" : "  OUTPUT DIFFERS");
  }
  std::printf("load average %.2f\n", zv::bench::load_average());
  return 0;
}
