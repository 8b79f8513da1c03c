// Window decode benchmark against libjpeg-turbo, in one run: a rectangle of
// the 12-megapixel baseline files of the real-photo set (4:2:0 and 4:4:4)
// decoded to RGBA8888, at full size and at 1/2. Ours decodes through
// ZORVIKIVO_DecodeJPEG with the decode-info window; libjpeg-turbo through the
// libjpeg API with jpeg_crop_scanline, jpeg_skip_scanlines and the rows of
// the window (JDCT_ISLOW, fancy upsampling off, JCS_EXT_RGBA: the same
// pixels), then jpeg_abort_decompress. Each is run N times after a warm-up,
// alternately; the medians are printed with MP/s of window pixels, the
// ratio and the peak heap of each decode besides the output buffer. The load of other processes makes single runs noisy: compare the
// two columns of one run.
//   window_decode_bench [--photos DIR | --synthetic] [runs]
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
#include "zorvi/zorvikivo.h"
#include "zorvi/zorvikivo_decode.h"

namespace {

struct Window {
  const char* name;
  int denom;
  uint32_t x, y, w, h;  // in the scaled image
};

bool decode_ours_window(const std::vector<uint8_t>& jpeg, uint8_t* out, uint32_t sw, uint32_t sh,
                        const Window& win) {
  DecInfo* dec = ZORVIKIVO_CreateDecInfo(ZORVIKIVO_IO_MEMORY, const_cast<uint8_t*>(jpeg.data()),
                                         static_cast<int32_t>(jpeg.size()), 7, 0);
  if (dec == nullptr) return false;
  dec->region.flag = 1;
  dec->region.x = static_cast<int32_t>(win.x);
  dec->region.y = static_cast<int32_t>(win.y);
  dec->region.width = static_cast<int32_t>(win.w);
  dec->region.height = static_cast<int32_t>(win.h);
  dec->sample_size = win.denom == 1 ? 0 : win.denom;
  const bool ok = ZORVIKIVO_DecodeJPEG(dec, out, sw, sh) == 1;
  ZORVIKIVO_DestroyDecInfo(dec);
  return ok;
}

bool decode_libjpeg_window(const std::vector<uint8_t>& jpeg, uint8_t* out, const Window& win,
                           std::vector<uint8_t>* row) {
  return zv::bench::decode_libjpeg_crop(jpeg, out, static_cast<unsigned>(win.denom), win.x, win.y,
                                        win.w, win.h, row);
}

}  // namespace

int main(int argc, char** argv) {
  const zv::bench::Inputs in = zv::bench::parse_inputs(&argc, argv);
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
  constexpr int kW = 4000, kH = 3000;  // the windows below fit this size
  const Window windows[] = {
      {"1/1 centre 512x512", 1, 1745, 1241, 512, 512},
      {"1/1 bottom right 1000x600", 1, 3000, 2400, 1000, 600},
      {"1/1 top strip 4000x256", 1, 0, 0, 4000, 256},
      {"1/2 centre 512x384", 2, 745, 561, 512, 384},
  };
  std::printf("window decode to RGBA8888, %s, one thread, median of %d alternating runs; load "
              "%.1f\n", zv::bench::describe(in).c_str(), runs, zv::bench::load_average());
  std::printf("%-10s %-28s %10s %9s %10s %9s %7s\n", "file", "window", "ours MP/s", "heap KiB",
              "ljt MP/s", "heap KiB", "ratio");
  for (bool subsample : {true, false}) {
    const std::vector<uint8_t> jpeg = zv::bench::set_jpeg(in, subsample ? "j12-420" : "j12-444");
    uint32_t jw = 0, jh = 0;
    if (!zv::bench::jpeg_size(jpeg, &jw, &jh) || jw != kW || jh != kH) {
      std::printf("the 12 MP files must be %dx%d\n", kW, kH);
      return 2;
    }
    for (const Window& win : windows) {
      const uint32_t sw = (kW + win.denom / 2) / win.denom, sh = (kH + win.denom / 2) / win.denom;
      std::vector<uint8_t> ours(static_cast<size_t>(win.w) * win.h * 4);
      std::vector<uint8_t> peer(ours.size());
      std::vector<uint8_t> row;
      std::vector<double> t_ours, t_peer;
      bool ok = true;
      for (int i = 0; i <= runs && ok; ++i) {
        const double a = zv::bench::median_seconds(
            [&] { return decode_ours_window(jpeg, ours.data(), sw, sh, win); }, 1);
        const double b = zv::bench::median_seconds(
            [&] { return decode_libjpeg_window(jpeg, peer.data(), win, &row); }, 1);
        ok = a >= 0 && b >= 0;
        if (i > 0) {
          t_ours.push_back(a);
          t_peer.push_back(b);
        }
      }
      if (!ok) {
        std::printf("%-10s %-28s failed\n", subsample ? "4:2:0" : "4:4:4", win.name);
        continue;
      }
      std::sort(t_ours.begin(), t_ours.end());
      std::sort(t_peer.begin(), t_peer.end());
      const double mp = static_cast<double>(win.w) * win.h / 1e6;
      const double o = t_ours[t_ours.size() / 2], p = t_peer[t_peer.size() / 2];
      const long long ho =
          zv::bench::peak_kib([&] { decode_ours_window(jpeg, ours.data(), sw, sh, win); });
      const long long hp =
          zv::bench::peak_kib([&] { decode_libjpeg_window(jpeg, peer.data(), win, &row); });
      std::printf("%-10s %-28s %10.1f %9lld %10.1f %9lld %7.2f%s\n", subsample ? "4:2:0" : "4:4:4",
                  win.name, mp / o, ho, mp / p, hp, p / o,
                  win.denom == 1 && ours != peer ? "  (pixels differ)" : "");
    }
  }
  return 0;
}
