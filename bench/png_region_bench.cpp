// PNG region benchmark on a real photograph: the 48 MP photo of the
// benchmark set (photo-48mp.ppm, scripts/bench-photos) as an 8-bit RGB PNG,
// plain and Adam7, written with libpng (adaptive filters, default
// compression) and kept in DIR/png when the folder is writable.
//
// For each file: the index build (onBuildTileIndexZPNG from memory) against
// a whole decode by libpng's simplified API, the index's memory, then one
// run of twelve 1024x1024 rectangles (the centre, the bottom right and ten
// random places) at sample 1, each decoded by ours (onDecodeZPNGSubset) and
// by the peer, libpng decoding the whole image to RGBA and cropping,
// alternating. For reference also libpng reading rows only down to the
// rectangle's last one (png_read_row, then the crop), and ours decoding
// the whole image through the region path. One thread throughout.
//   png_region_bench [--photos DIR]
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/bench_util.h"
#include "bench/heap_meter.h"
#include "bench/photo_set.h"
#include "frame/os_wrappers.h"
#include "tests/common/png_fixtures.h"
#include "zorvi/zpng_decode.h"
#include "zorvi/zpng_region.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;
constexpr int kSide = 1024;

double since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

Bytes encode(const Bytes& rgb, int w, int h, bool adam7) {
  zv::test::PngFixture f;
  f.width = w;
  f.height = h;
  f.color_type = PNG_COLOR_TYPE_RGB;
  f.interlaced = adam7;
  f.samples.assign(rgb.begin(), rgb.end());
  return zv::test::write_png(&f);
}

// The PNG of the photo, from DIR/png when made before.
Bytes photo_png(const zv::bench::Inputs& in, const Bytes& rgb, int w, int h, bool adam7) {
  const std::string dir = in.dir + "/png";
  const std::string path = dir + (adam7 ? "/photo-48mp-adam7.png" : "/photo-48mp.png");
  Bytes png = zv::bench::read_file(path);
  if (!png.empty()) return png;
  png = encode(rgb, w, h, adam7);
  mkdir(dir.c_str(), 0755);
  if (FILE* f = std::fopen((path + ".tmp").c_str(), "wb")) {
    const bool ok = std::fwrite(png.data(), 1, png.size(), f) == png.size();
    if (std::fclose(f) == 0 && ok) std::rename((path + ".tmp").c_str(), path.c_str());
  }
  return png;
}

bool libpng_whole(const Bytes& png, uint8_t* out) {
  png_image image;
  std::memset(&image, 0, sizeof(image));
  image.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_memory(&image, png.data(), png.size()) == 0) return false;
  image.format = PNG_FORMAT_RGBA;
  const bool ok = png_image_finish_read(&image, nullptr, out, 0, nullptr) != 0;
  png_image_free(&image);
  return ok;
}

void crop(const uint8_t* full, int w, int x, int y, uint8_t* out) {
  for (int r = 0; r < kSide; ++r) {
    std::memcpy(out + static_cast<size_t>(r) * kSide * 4,
                full + (static_cast<size_t>(y + r) * w + x) * 4, static_cast<size_t>(kSide) * 4);
  }
}

struct Cursor {
  const Bytes* in;
  size_t pos;
};

void read_cursor(png_structp png, png_bytep dst, size_t n) {
  auto* c = static_cast<Cursor*>(png_get_io_ptr(png));
  if (n > c->in->size() - c->pos) png_error(png, "short");
  std::memcpy(dst, c->in->data() + c->pos, n);
  c->pos += n;
}

// libpng rows down to the rectangle's last one (every pass for Adam7), then
// the crop of the rows kept. Free of objects with destructors: libpng leaves
// by longjmp.
bool libpng_rows(const Bytes& png, int w, int h, int x, int y, uint8_t* kept, uint8_t* row,
                 uint8_t* out) {
  Cursor cursor{&png, 0};
  png_structp p = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (p == nullptr) return false;
  png_infop info = png_create_info_struct(p);
  if (info == nullptr || setjmp(png_jmpbuf(p))) {
    png_destroy_read_struct(&p, &info, nullptr);
    return false;
  }
  png_set_read_fn(p, &cursor, read_cursor);
  png_read_info(p, info);
  png_set_filler(p, 0xFF, PNG_FILLER_AFTER);
  const int passes = png_set_interlace_handling(p);
  png_read_update_info(p, info);
  const size_t pitch = static_cast<size_t>(w) * 4;
  for (int pass = 0; pass < passes; ++pass) {
    // A pass that is not the last must be read to its end.
    const int rows = pass + 1 < passes ? h : y + kSide;
    for (int r = 0; r < rows; ++r) {
      const bool in_rect = r >= y && r < y + kSide;
      png_read_row(p, in_rect ? kept + static_cast<size_t>(r - y) * pitch : row, nullptr);
    }
  }
  for (int r = 0; r < kSide; ++r) {
    std::memcpy(out + static_cast<size_t>(r) * kSide * 4, kept + r * pitch + static_cast<size_t>(x) * 4,
                static_cast<size_t>(kSide) * 4);
  }
  png_destroy_read_struct(&p, &info, nullptr);
  (void)h;
  return true;
}

void release(ZPNGRegionHandle* h) {
  zpng_destroy_read_struct(&h->reader, &h->info, nullptr);
  ZORVIKIVO_OsFree(h->source);
  ZORVIKIVO_OsFree(h);
}

}  // namespace

int main(int argc, char** argv) {
  const zv::bench::Inputs in = zv::bench::parse_inputs(&argc, argv);
  int w = 0, h = 0;
  const Bytes rgb = zv::bench::source_rgb(in, 48, &w, &h);
  std::printf("PNG region decode, %dx%d photo (%s), 8-bit RGB to RGBA8888 from memory, one thread, "
              "%dx%d rectangles at sample 1; load %.1f\n",
              w, h, zv::bench::describe(in).c_str(), kSide, kSide, zv::bench::load_average());
  Bytes full(static_cast<size_t>(w) * h * 4);
  Bytes ours_out(static_cast<size_t>(kSide) * kSide * 4), peer_out(ours_out.size());
  Bytes kept(static_cast<size_t>(w) * kSide * 4), row(static_cast<size_t>(w) * 4);
  for (bool adam7 : {false, true}) {
    const Bytes png = photo_png(in, rgb, w, h, adam7);
    if (png.empty()) return 1;
    const char* name = adam7 ? "Adam7" : "plain";
    // Warm-up of both, then the index build against libpng's whole decode.
    libpng_whole(png, full.data());
    release(onBuildTileIndexZPNG(png.data(), static_cast<uint32_t>(png.size()), zpng_read_fn, 7));
    auto t0 = Clock::now();
    if (!libpng_whole(png, full.data())) return 1;
    const double t_whole = since(t0);
    const long long heap_before = zv::bench::heap::g_now.load();
    ZPNGRegionHandle* handle = nullptr;
    t0 = Clock::now();
    const long long build_peak = zv::bench::peak_kib([&] {
      handle = onBuildTileIndexZPNG(png.data(), static_cast<uint32_t>(png.size()), zpng_read_fn, 7);
    });
    const double t_build = since(t0);
    if (handle == nullptr) return 1;
    const long long kept_bytes = zv::bench::heap::g_now.load() - heap_before;
    const long long index_kib = (kept_bytes - static_cast<long long>(png.size())) / 1024;
    std::printf("\n%s: %.1f MB; libpng whole decode %.3f s (%.1f MP/s); index build %.3f s (%.2fx the "
                "whole decode), peak heap %lld KiB; index %lld KiB (handle %lld KiB with the input copy)\n",
                name, png.size() / 1e6, t_whole, w * static_cast<double>(h) / 1e6 / t_whole, t_build,
                t_build / t_whole, build_peak, index_kib, kept_bytes / 1024);
    std::printf("peak heap besides the output buffers; the peer's whole-image buffer (%zu KiB) is made "
                "beforehand; 'rows': libpng reading rows only down to the rectangle\n",
                full.size() / 1024);
    std::printf("%-12s %6s %6s %9s %9s %7s %10s %7s %9s %9s %6s\n", "rectangle", "x", "y", "ours ms",
                "peer ms", "ratio", "rows ms", "ratio", "ours KiB", "peer KiB", "equal");
    uint32_t seed = 20240601u;
    std::vector<std::pair<int, int>> places = {{(w - kSide) / 2, (h - kSide) / 2}, {w - kSide, h - kSide}};
    for (int k = 0; k < 10; ++k) {
      seed = seed * 1664525u + 1013904223u;
      const int x = static_cast<int>((seed >> 8) % static_cast<uint32_t>(w - kSide + 1));
      seed = seed * 1664525u + 1013904223u;
      const int y = static_cast<int>((seed >> 8) % static_cast<uint32_t>(h - kSide + 1));
      places.emplace_back(x, y);
    }
    double sum_ours = 0, sum_peer = 0, sum_rows = 0, sum_ratio = 0, sum_rows_ratio = 0;
    for (size_t k = 0; k < places.size(); ++k) {
      const int x = places[k].first, y = places[k].second;
      double t_ours = 0, t_peer = 0, t_rows = 0;
      long long heap_ours = 0, heap_peer = 0;
      bool ok = true;
      auto run_ours = [&] {
        t0 = Clock::now();
        heap_ours = zv::bench::peak_kib(
            [&] { ok = onDecodeZPNGSubset(handle, ours_out.data(), x, y, kSide, kSide, 1) == 1 && ok; });
        t_ours = since(t0);
      };
      auto run_peer = [&] {
        t0 = Clock::now();
        heap_peer = zv::bench::peak_kib([&] {
          ok = libpng_whole(png, full.data()) && ok;
          crop(full.data(), w, x, y, peer_out.data());
        });
        t_peer = since(t0);
      };
      // Alternate which goes first.
      if (k % 2 == 0) {
        run_ours();
        run_peer();
      } else {
        run_peer();
        run_ours();
      }
      const bool equal = ours_out == peer_out;
      t0 = Clock::now();
      ok = libpng_rows(png, w, h, x, y, kept.data(), row.data(), peer_out.data()) && ok;
      t_rows = since(t0);
      if (!ok) std::fprintf(stderr, "a decode failed\n");
      const std::string label = k == 0 ? "centre" : k == 1 ? "bottom right" : "random " + std::to_string(k - 1);
      std::printf("%-12s %6d %6d %9.1f %9.1f %6.2fx %10.1f %6.2fx %9lld %9lld %6s\n", label.c_str(), x, y,
                  t_ours * 1e3, t_peer * 1e3, t_peer / t_ours, t_rows * 1e3, t_rows / t_ours, heap_ours,
                  heap_peer, equal && ours_out == peer_out ? "yes" : "NO");
      sum_ours += t_ours;
      sum_peer += t_peer;
      sum_rows += t_rows;
      sum_ratio += t_peer / t_ours;
      sum_rows_ratio += t_rows / t_ours;
    }
    const double n = static_cast<double>(places.size());
    std::printf("%-12s %6s %6s %9.1f %9.1f %6.2fx %10.1f %6.2fx   (mean of the ratios %.2fx, %.2fx)\n", "mean", "",
                "", sum_ours / n * 1e3, sum_peer / n * 1e3, sum_peer / sum_ours, sum_rows / n * 1e3,
                sum_rows / sum_ours, sum_ratio / n, sum_rows_ratio / n);
    // The whole image through the region path, against libpng's whole decode.
    {
      Bytes whole(static_cast<size_t>(w) * h * 4);
      t0 = Clock::now();
      const bool ok = onDecodeZPNGSubset(handle, whole.data(), 0, 0, w, h, 1) == 1;
      const double t_region_whole = since(t0);
      t0 = Clock::now();
      libpng_whole(png, full.data());
      const double t_peer_whole = since(t0);
      std::printf("whole image through the region path %.3f s, libpng %.3f s (%.2fx)%s%s\n", t_region_whole,
                  t_peer_whole, t_peer_whole / t_region_whole, ok ? "" : " FAILED",
                  whole == full ? ", equal" : ", DIFFERENT");
    }
    release(handle);
  }
  return 0;
}
