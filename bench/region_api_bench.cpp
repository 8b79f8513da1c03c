// Region-instance benchmark: what the unified region API (newInstanceByteArray
// and decodeRegion2) adds to the direct region calls it rests on, on the
// 48 MP real photographs of the benchmark set, in one run.
//
// JPEG: j48-420.jpg, against a record with its region map
// (ZORVIKIVO_ScanHuffmanInfo) and ZORVIKIVO_DecodeRegion. PNG: the 48 MP
// photo (photo-48mp.ppm) written as an 8-bit RGB PNG with libpng (adaptive
// filters, default compression; kept in DIR/png when the folder is
// writable), against onBuildTileIndexZPNG and onDecodeZPNGSubset. The
// instance and the direct state are built once (their build times are
// printed); then twelve 1024x1024 rectangles (the centre, the bottom right
// and ten random places) at sample sizes 1 and 4 to RGBA8888, each decoded
// by both after a warm-up, alternating, `runs` times. The table gives the
// fastest time per place summed over the places, MP/s of source rectangle
// pixels, the peak heap of one rectangle besides the output, and the ratio
// (unified / direct: the layer's cost). One thread throughout.
//   region_api_bench [--photos DIR | --synthetic] [runs]
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "bench/alternate_runs.h"
#include "bench/bench_util.h"
#include "bench/heap_meter.h"
#include "bench/photo_set.h"
#include "frame/os_wrappers.h"
#include "tests/common/png_fixtures.h"
#include "zorvi/zorvikivo.h"
#include "zorvi/zorvikivo_probe.h"
#include "zorvi/zorvikivo_region.h"
#include "zorvi/zpng_region.h"
#include "zorvi/zv_region.h"

namespace {

using Bytes = std::vector<uint8_t>;
constexpr int kSide = 1024;

// The PNG of the 48 MP photo, from DIR/png when made before.
Bytes photo_png(const zv::bench::Inputs& in, int* w, int* h) {
  const std::string dir = in.dir + "/png";
  const std::string path = dir + "/photo-48mp.png";
  zv::bench::set_size(48, w, h);
  Bytes png = in.synthetic ? Bytes() : zv::bench::read_file(path);
  if (!png.empty()) return png;
  const Bytes rgb = zv::bench::source_rgb(in, 48, w, h);
  zv::test::PngFixture f;
  f.width = *w;
  f.height = *h;
  f.color_type = PNG_COLOR_TYPE_RGB;
  f.samples.assign(rgb.begin(), rgb.end());
  png = zv::test::write_png(&f);
  if (in.synthetic) return png;
  mkdir(dir.c_str(), 0755);
  if (FILE* file = std::fopen((path + ".tmp").c_str(), "wb")) {
    const bool ok = std::fwrite(png.data(), 1, png.size(), file) == png.size();
    if (std::fclose(file) == 0 && ok) std::rename((path + ".tmp").c_str(), path.c_str());
  }
  return png;
}

std::vector<std::pair<int, int>> places(int w, int h) {
  std::vector<std::pair<int, int>> p = {{(w - kSide) / 2, (h - kSide) / 2},
                                        {w - kSide, h - kSide}};
  uint32_t seed = 20240601u;
  for (int k = 0; k < 10; ++k) {
    seed = seed * 1664525u + 1013904223u;
    const int x = static_cast<int>((seed >> 8) % static_cast<uint32_t>(w - kSide + 1));
    seed = seed * 1664525u + 1013904223u;
    const int y = static_cast<int>((seed >> 8) % static_cast<uint32_t>(h - kSide + 1));
    // Multiples of 8: the same sampling grid for both at every size.
    p.emplace_back(x & ~7, y & ~7);
  }
  return p;
}

// One rectangle decode of each side; x, y in full-image pixels.
using RegionCall = std::function<bool(int x, int y, int s, uint8_t* out)>;

void compare(const char* name, int w, int h, const RegionCall& unified, const RegionCall& direct,
             int runs) {
  std::printf("\n%s\n%-5s %12s %12s %10s %10s %10s %10s %8s %6s\n", name, "s", "unified ms",
              "direct ms", "unif MP/s", "dir MP/s", "unif KiB", "dir KiB", "ratio", "equal");
  const auto at = places(w, h);
  for (int s : {1, 4}) {
    const size_t bytes = static_cast<size_t>(kSide / s) * (kSide / s) * 4;
    Bytes a(bytes), b(bytes);
    double sum_u = 0, sum_d = 0;
    long long heap_u = 0, heap_d = 0;
    bool equal = true, ok = true;
    for (const auto& [x, y] : at) {
      const auto t = zv::bench::alternate(
          {[&, x = x, y = y] { return unified(x, y, s, a.data()); },
           [&, x = x, y = y] { return direct(x, y, s, b.data()); }},
          runs);
      const double tu = zv::bench::fastest_of(t[0].seconds), td = zv::bench::fastest_of(t[1].seconds);
      ok = ok && tu > 0 && td > 0;
      sum_u += tu;
      sum_d += td;
      heap_u = std::max(heap_u, t[0].peakKib);
      heap_d = std::max(heap_d, t[1].peakKib);
      equal = equal && a == b;
    }
    const double mp = static_cast<double>(at.size()) * kSide * kSide / 1e6;
    std::printf("%-5d %12.2f %12.2f %10.1f %10.1f %10lld %10lld %7.3fx %6s%s\n", s,
                sum_u / static_cast<double>(at.size()) * 1e3,
                sum_d / static_cast<double>(at.size()) * 1e3, mp / sum_u, mp / sum_d, heap_u, heap_d,
                sum_u / sum_d, equal ? "yes" : "NO", ok ? "" : "  (a decode FAILED)");
  }
}

}  // namespace

int main(int argc, char** argv) {
  const zv::bench::Inputs in = zv::bench::parse_inputs(&argc, argv);
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  std::printf("Unified region API against the direct region calls, 48 MP %s, %dx%d rectangles at "
              "12 places, RGBA8888 from memory, one thread, fastest of %d alternating runs after a "
              "warm-up; load %.1f\n",
              zv::bench::describe(in).c_str(), kSide, kSide, runs, zv::bench::load_average());

  // JPEG.
  const Bytes jpeg = zv::bench::set_jpeg(in, "j48-420");
  DecodeRequest request{};
  request.format = 7;
  RegionInstance* instance = nullptr;
  const double t_instance = zv::bench::seconds_of([&] {
    instance = newInstanceByteArray(jpeg.data(), static_cast<int32_t>(jpeg.size()), &request);
    return instance != nullptr;
  });
  DecInfo* dec = nullptr;
  const double t_map = zv::bench::seconds_of([&] {
    dec = ZORVIKIVO_CreateDecInfo(ZORVIKIVO_IO_MEMORY, const_cast<uint8_t*>(jpeg.data()),
                                  static_cast<int32_t>(jpeg.size()), 7, ZV_OPT_KEEP_REGION_MAP);
    if (dec == nullptr) return false;
    ImageInfo info{};
    ZORVIKIVO_Parser(dec, &info);
    return ZORVIKIVO_ScanHuffmanInfo(dec) == 1;
  });
  if (instance == nullptr || dec == nullptr || t_map < 0) {
    std::fprintf(stderr, "JPEG instance or map failed\n");
    return 1;
  }
  const int jw = getWidth(instance), jh = getHeight(instance);
  std::printf("\nj48-420.jpg %dx%d: instance %.3f s, region map %.3f s\n", jw, jh, t_instance, t_map);
  compare(
      "JPEG: decodeRegion2 | ZORVIKIVO_DecodeRegion", jw, jh,
      [&](int x, int y, int s, uint8_t* out) {
        request.sample_size = s;
        return decodeRegion2(instance, out, kSide / s, kSide / s, x, x + kSide, y, y + kSide,
                             &request) == 1;
      },
      [&](int x, int y, int s, uint8_t* out) {
        return ZORVIKIVO_DecodeRegion(dec, out, static_cast<uint32_t>((jw + s / 2) / s),
                                      static_cast<uint32_t>((jh + s / 2) / s), x / s, y / s,
                                      kSide / s, kSide / s, s) == 1;
      },
      runs);
  recycle(instance);
  ZORVIKIVO_DestroyJpegInfo(dec);
  ZORVIKIVO_DestroyDecInfo(dec);

  // PNG.
  int pw = 0, ph = 0;
  const Bytes png = photo_png(in, &pw, &ph);
  if (png.empty()) return 1;
  DecodeRequest png_request{};
  png_request.format = 7;
  RegionInstance* png_instance = nullptr;
  const double t_png_instance = zv::bench::seconds_of([&] {
    png_instance = newInstanceByteArray(png.data(), static_cast<int32_t>(png.size()), &png_request);
    return png_instance != nullptr;
  });
  ZPNGRegionHandle* handle = nullptr;
  const double t_index = zv::bench::seconds_of([&] {
    handle = onBuildTileIndexZPNG(png.data(), static_cast<uint32_t>(png.size()), zpng_read_fn, 7);
    return handle != nullptr;
  });
  if (png_instance == nullptr || handle == nullptr) {
    std::fprintf(stderr, "PNG instance or index failed\n");
    return 1;
  }
  std::printf("\nphoto-48mp.png %dx%d, %.1f MB: instance %.3f s, index %.3f s\n", pw, ph,
              png.size() / 1e6, t_png_instance, t_index);
  compare(
      "PNG: decodeRegion2 | onDecodeZPNGSubset", pw, ph,
      [&](int x, int y, int s, uint8_t* out) {
        png_request.sample_size = s;
        return decodeRegion2(png_instance, out, kSide / s, kSide / s, x, x + kSide, y, y + kSide,
                             &png_request) == 1;
      },
      [&](int x, int y, int s, uint8_t* out) {
        return onDecodeZPNGSubset(handle, out, x, y, kSide, kSide, s) == 1;
      },
      runs);
  recycle(png_instance);
  zpng_destroy_read_struct(&handle->reader, &handle->info, nullptr);
  ZORVIKIVO_OsFree(handle->source);
  ZORVIKIVO_OsFree(handle);
  return 0;
}
