// PNG decode benchmark on a real photograph: the 12 MP photo of the
// benchmark set (photo-12mp.ppm, scripts/bench-photos) written at start-up
// with libpng as 8-bit RGB and RGBA (alpha a smooth ramp with an opaque half,
// so the premultiplication has work), plain and Adam7, default compression.
// Each file is decoded to RGBA8888 from memory by ours (decodeZPNG), by
// libpng's simplified API (png_image_finish_read to PNG_FORMAT_RGBA) and by
// libspng (SPNG_FMT_RGBA8 with tRNS), alternating, one thread, after a
// warm-up. Prints MP/s (median), peak heap besides the output buffer, and
// the ratios of the medians and of the fastest runs (peer time / ours).
//   png_decode_bench [--photos DIR] [runs]
#include <png.h>
#ifdef ZV_HAVE_SPNG
#include <spng.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/bench_util.h"
#include "bench/heap_meter.h"
#include "bench/photo_set.h"
#include "tests/common/png_fixtures.h"
#include "zorvi/zpng_decode.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The photo as an 8-bit PNG through the test fixture writer (libpng,
// adaptive filters, default compression).
Bytes encode(const Bytes& rgb, int w, int h, int channels, bool adam7) {
  zv::test::PngFixture f;
  f.width = w;
  f.height = h;
  f.color_type = channels == 4 ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB;
  f.interlaced = adam7;
  f.samples.resize(static_cast<size_t>(w) * h * channels);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const size_t p = static_cast<size_t>(y) * w + x;
      for (int c = 0; c < 3; ++c) f.samples[p * channels + c] = rgb[p * 3 + c];
      if (channels == 4) {
        // Opaque left half, then a ramp down to transparent.
        const int ramp = x < w / 2 ? 255 : 255 - (x - w / 2) * 255 / (w - w / 2);
        f.samples[p * 4 + 3] = static_cast<uint16_t>(std::clamp(ramp + (y & 15) - 8, 0, 255));
      }
    }
  }
  return zv::test::write_png(&f);
}

bool ours(const Bytes& png, uint8_t* out, int w, int h) {
  return decodeZPNG(png.data(), static_cast<uint32_t>(png.size()), zpng_read_fn, out, w, h, 1,
                    ZPNG_FORMAT_RGBA8888) == 1;
}

bool libpng_simplified(const Bytes& png, uint8_t* out, int w, int h) {
  png_image image;
  std::memset(&image, 0, sizeof(image));
  image.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_memory(&image, png.data(), png.size()) == 0) return false;
  image.format = PNG_FORMAT_RGBA;
  const bool ok = static_cast<int>(image.width) == w && static_cast<int>(image.height) == h &&
                  png_image_finish_read(&image, nullptr, out, 0, nullptr) != 0;
  png_image_free(&image);
  return ok;
}

#ifdef ZV_HAVE_SPNG
bool libspng(const Bytes& png, uint8_t* out, int w, int h) {
  spng_ctx* ctx = spng_ctx_new(0);
  if (ctx == nullptr) return false;
  size_t size = 0;
  const bool ok = spng_set_png_buffer(ctx, png.data(), png.size()) == 0 &&
                  spng_decoded_image_size(ctx, SPNG_FMT_RGBA8, &size) == 0 &&
                  size == static_cast<size_t>(w) * h * 4 &&
                  spng_decode_image(ctx, out, size, SPNG_FMT_RGBA8, SPNG_DECODE_TRNS) == 0;
  spng_ctx_free(ctx);
  return ok;
}
#endif

struct Decoder {
  const char* name;
  bool (*decode)(const Bytes&, uint8_t*, int, int);
  std::vector<double> seconds;
  long long heap_kib = 0;
};

}  // namespace

int main(int argc, char** argv) {
  const zv::bench::Inputs in = zv::bench::parse_inputs(&argc, argv);
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
  int w = 0, h = 0;
  const Bytes rgb = zv::bench::source_rgb(in, 12, &w, &h);
  std::printf("PNG decode to RGBA8888 from memory, %dx%d photo, one thread, median of %d, load %.1f\n",
              w, h, runs, zv::bench::load_average());
  std::printf("%-12s %6s %9s %8s %8s %9s %10s %8s %7s %7s %9s %9s\n", "file", "MB", "ours MP/s",
              "libpng", "libspng", "ours KiB", "libpng KiB", "spng KiB", "vs png", "vs spng",
              "png best", "spng best");
  Bytes out(static_cast<size_t>(w) * h * 4);
  for (int channels : {3, 4}) {
    for (bool adam7 : {false, true}) {
      const Bytes png = encode(rgb, w, h, channels, adam7);
      if (png.empty()) return 1;
      std::vector<Decoder> decoders = {{"ours", ours, {}}, {"libpng", libpng_simplified, {}}};
#ifdef ZV_HAVE_SPNG
      decoders.push_back({"libspng", libspng, {}});
#endif
      for (Decoder& d : decoders) {
        d.heap_kib = zv::bench::peak_kib([&] {
          if (!d.decode(png, out.data(), w, h)) std::fprintf(stderr, "%s failed\n", d.name);
        });
      }
      for (int r = 0; r < runs; ++r) {
        for (size_t k = 0; k < decoders.size(); ++k) {
          Decoder& d = decoders[(k + r) % decoders.size()];
          const auto start = std::chrono::steady_clock::now();
          d.decode(png, out.data(), w, h);
          d.seconds.push_back(
              std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        }
      }
      const double mp = static_cast<double>(w) * h / 1e6;
      const double t_ours = zv::bench::median_of(decoders[0].seconds), t_png = zv::bench::median_of(decoders[1].seconds);
      const double t_spng = decoders.size() > 2 ? zv::bench::median_of(decoders[2].seconds) : -1;
      const std::string name = std::string(channels == 4 ? "RGBA" : "RGB") + (adam7 ? " Adam7" : "");
      const double b_ours = zv::bench::fastest_of(decoders[0].seconds);
      const double b_png = zv::bench::fastest_of(decoders[1].seconds);
      const double b_spng = decoders.size() > 2 ? zv::bench::fastest_of(decoders[2].seconds) : -1;
      std::printf("%-12s %6.1f %9.1f %8.1f %8.1f %9lld %10lld %8lld %6.2fx %6.2fx %8.2fx %8.2fx\n",
                  name.c_str(), png.size() / 1e6, mp / t_ours, mp / t_png,
                  t_spng > 0 ? mp / t_spng : 0.0, decoders[0].heap_kib, decoders[1].heap_kib,
                  decoders.size() > 2 ? decoders[2].heap_kib : 0LL, t_png / t_ours,
                  t_spng > 0 ? t_spng / t_ours : 0.0, b_png / b_ours, b_spng > 0 ? b_spng / b_ours : 0.0);
    }
  }
  return 0;
}
