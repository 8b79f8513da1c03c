// Region decode benchmark against libjpeg-turbo, in one run, on the 48 MP
// files of the real-photo set (4:2:0 and 4:4:4 baseline without restart
// markers, and 4:2:0 progressive), to RGBA8888.
//
// Ours: one region map per file (ZORVIKIVO_ScanHuffmanInfo), then every
// rectangle through ZORVIKIVO_DecodeRegion from that map. libjpeg-turbo:
// jpeg_crop_scanline + jpeg_skip_scanlines for the same rectangle (JDCT_ISLOW,
// fancy upsampling off: the same pixels at 1/1), which entropy-decodes every
// row above and left of the rectangle, and for a progressive file every scan
// of the whole image. 1024 x 1024 rectangles at the centre, the bottom right
// and ten random places, at 1/1 and at 1/4 (libjpeg-turbo's scaled decode).
// Each place is decoded alternately by both after a warm-up; the table gives
// the mean time over the places, MP/s of rectangle pixels, the ratio and the
// peak heap of one decode besides the output. The map line gives its build
// time beside one full single-thread decode of ours and of libjpeg-turbo,
// and its memory: the entropy record tables, and all the kept state holds,
// per megapixel of the image.
//   region_decode_bench [--photos DIR | --synthetic] [runs]
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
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
#include "jpeg/decoder/engine/decoder_state.h"
#include "jpeg/decoder/engine/entropy_state.h"
#include "jpeg/decoder/engine/scan_snapshot.h"
#include "zorvi/zorvikivo.h"
#include "zorvi/zorvikivo_decode.h"
#include "zorvi/zorvikivo_probe.h"
#include "zorvi/zorvikivo_region.h"

namespace {

constexpr uint32_t kSide = 1024;

struct Place {
  std::string name;
  uint32_t x, y;  // at 1/1
};

DecInfo* new_record(const std::vector<uint8_t>& jpeg) {
  DecInfo* dec = ZORVIKIVO_CreateDecInfo(ZORVIKIVO_IO_MEMORY, const_cast<uint8_t*>(jpeg.data()),
                                         static_cast<int32_t>(jpeg.size()), 7,
                                         ZV_OPT_KEEP_REGION_MAP);
  if (dec == nullptr) return nullptr;
  ImageInfo info{};
  ZORVIKIVO_Parser(dec, &info);
  return dec;
}

void drop_record(DecInfo* dec) {
  ZORVIKIVO_DestroyJpegInfo(dec);
  ZORVIKIVO_DestroyDecInfo(dec);
}

// Bytes of the kept state's entropy record tables (for a progressive file
// one per scan and MCU row of an iMCU row, numbered as the decoders do).
size_t table_bytes(const KIVOJ_DecoderInfo* kept) {
  const KIVOJ_RegionMapTables& map = kept->region_map;
  const size_t record = sizeof(KIVOJ_EntropyState);
  if (map.records != nullptr) return size_t{map.rows} * map.cols * record;
  const uint32_t n = map.interval != 0 ? map.interval : 1;
  size_t bytes = 0;
  uint32_t k = 0;
  for (uint32_t s = 0; s < kept->scan_index; ++s) {
    const KIVOJ_ScanSnapshot* snap = kept->scan_snapshots[s];
    if (snap == nullptr) break;
    const uint32_t pairs = snap->comps_in_scan > 1 ? 1 : snap->comp[0].v_samp_factor;
    for (uint32_t o = 0; o < pairs && k < static_cast<uint32_t>(zv::jpeg::kMaxScans); ++o, ++k) {
      bytes += size_t{map.row_counts[k]} * (snap->mcus_per_row / n + 1) * record;
    }
  }
  return bytes;
}

double mean(const std::vector<double>& v) {
  double s = 0;
  for (double x : v) s += x;
  return v.empty() ? 0 : s / static_cast<double>(v.size());
}

}  // namespace

int main(int argc, char** argv) {
  const zv::bench::Inputs in = zv::bench::parse_inputs(&argc, argv);
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  std::printf("region decode to RGBA8888, %s, one thread, %dx%d rectangles, mean over the places "
              "of the median of %d alternating runs; load %.1f\n",
              zv::bench::describe(in).c_str(), kSide, kSide, runs, zv::bench::load_average());
  for (const char* name : {"j48-420", "j48-444", "j48-420-prog"}) {
    const std::vector<uint8_t> jpeg = zv::bench::set_jpeg(in, name);
    uint32_t w = 0, h = 0;
    if (!zv::bench::jpeg_size(jpeg, &w, &h) || w < 2 * kSide || h < 2 * kSide) {
      std::printf("%s: not a 48 MP JPEG\n", name);
      return 2;
    }
    const double mp_image = static_cast<double>(w) * h / 1e6;

    // The map against one full decode of each.
    std::vector<uint8_t> full(static_cast<size_t>(w) * h * 4);
    const double t_full = zv::bench::median_seconds(
        [&] { return zv::bench::decode_ours_rgba(jpeg, full.data(), w, h); }, runs);
    const double t_full_peer = zv::bench::median_seconds(
        [&] { return zv::bench::decode_libjpeg_rgba(jpeg, full.data(), w); }, runs);
    full.clear();
    full.shrink_to_fit();
    const double t_map = zv::bench::median_seconds(
        [&] {
          DecInfo* dec = new_record(jpeg);
          const bool ok = dec != nullptr && ZORVIKIVO_ScanHuffmanInfo(dec) == 1;
          if (dec != nullptr) drop_record(dec);
          return ok;
        },
        runs);
    const long long before = zv::bench::heap::g_now.load();
    long long map_peak = 0;
    DecInfo* dec = nullptr;
    map_peak = zv::bench::peak_kib([&] {
      dec = new_record(jpeg);
      if (dec != nullptr) ZORVIKIVO_ScanHuffmanInfo(dec);
    });
    if (dec == nullptr || dec->kept_decoder == nullptr) {
      std::printf("%s: the map failed\n", name);
      return 1;
    }
    const long long kept = zv::bench::heap::g_now.load() - before;
    const size_t tables = table_bytes(dec->kept_decoder);
    std::printf("\n%s (%ux%u): map %.0f ms, our full decode %.0f ms (map/full %.2f), "
                "libjpeg-turbo full decode %.0f ms; map tables %.1f KiB/MP, record kept %.1f "
                "KiB/MP, map build peak heap %lld KiB\n",
                name, w, h, t_map * 1e3, t_full * 1e3, t_map / t_full, t_full_peer * 1e3,
                static_cast<double>(tables) / 1024 / mp_image,
                static_cast<double>(kept) / 1024 / mp_image, map_peak);

    std::vector<Place> places = {{"centre", (w - kSide) / 2, (h - kSide) / 2},
                                 {"bottom right", w - kSide, h - kSide}};
    std::mt19937 rng(2024);
    for (int i = 0; i < 10; ++i) {
      const uint32_t px = static_cast<uint32_t>(rng() % (w - kSide));
      const uint32_t py = static_cast<uint32_t>(rng() % (h - kSide));
      places.push_back({"random " + std::to_string(i + 1), px, py});
    }
    std::printf("%-6s %-14s %9s %10s %9s %9s %10s %9s %7s\n", "scale", "place", "ours ms",
                "ours MP/s", "heap KiB", "ljt ms", "ljt MP/s", "heap KiB", "ratio");
    for (unsigned denom : {1u, 4u}) {
      const uint32_t side = denom == 1 ? kSide : kSide / 2;
      const uint32_t sw = (w + denom / 2) / denom, sh = (h + denom / 2) / denom;
      std::vector<uint8_t> ours(static_cast<size_t>(side) * side * 4), peer(ours.size()), row;
      std::vector<double> t_ours, t_peer;
      long long h_ours = 0, h_peer = 0;
      bool same = true;
      for (const Place& p : places) {
        const uint32_t x = std::min(p.x / denom, sw - side), y = std::min(p.y / denom, sh - side);
        const auto run_ours = [&] {
          return ZORVIKIVO_DecodeRegion(dec, ours.data(), sw, sh, static_cast<int32_t>(x),
                                        static_cast<int32_t>(y), static_cast<int32_t>(side),
                                        static_cast<int32_t>(side),
                                        static_cast<int32_t>(denom)) == 1;
        };
        const auto run_peer = [&] {
          return zv::bench::decode_libjpeg_crop(jpeg, peer.data(), denom, x, y, side, side, &row);
        };
        std::vector<double> a, b;
        for (int i = 0; i <= runs; ++i) {
          const double ta = zv::bench::median_seconds(run_ours, 1);
          const double tb = zv::bench::median_seconds(run_peer, 1);
          if (ta < 0 || tb < 0) {
            std::printf("%s: decode failed at %s\n", name, p.name.c_str());
            return 1;
          }
          if (i > 0) {
            a.push_back(ta);
            b.push_back(tb);
          }
        }
        std::sort(a.begin(), a.end());
        std::sort(b.begin(), b.end());
        t_ours.push_back(a[a.size() / 2]);
        t_peer.push_back(b[b.size() / 2]);
        h_ours = std::max(h_ours, zv::bench::peak_kib(run_ours));
        h_peer = std::max(h_peer, zv::bench::peak_kib(run_peer));
        if (denom == 1 && ours != peer) same = false;
        if (p.name == "centre" || p.name == "bottom right") {
          const double mp = static_cast<double>(side) * side / 1e6;
          std::printf("1/%-4u %-14s %9.1f %10.1f %9s %9.1f %10.1f %9s %7.1f\n", denom,
                      p.name.c_str(), t_ours.back() * 1e3, mp / t_ours.back(), "",
                      t_peer.back() * 1e3, mp / t_peer.back(), "", t_peer.back() / t_ours.back());
        }
      }
      const double mp = static_cast<double>(side) * side / 1e6;
      const double o = mean(t_ours), q = mean(t_peer);
      std::printf("1/%-4u %-14s %9.1f %10.1f %9lld %9.1f %10.1f %9lld %7.1f%s\n", denom,
                  "mean of 12", o * 1e3, mp / o, h_ours, q * 1e3, mp / q, h_peer, q / o,
                  same ? "" : "  (pixels differ)");
    }
    drop_record(dec);
  }
  return 0;
}
