// BMP decode benchmark against stb_image, in one run: the 12 and 48
// megapixel photographs of the benchmark photo set (scripts/bench-photos)
// written as 24-bit, 32-bit and 8-bit palette BMPs (bottom-up, info header).
//
// full: 1:1 to RGBA8888. Ours decodes into the caller's buffer through
// ZORVIKIVOI_DecodeBMP from memory; stb_image decodes with
// stbi_load_from_memory(..., 4), which allocates its output (counted in its
// heap and time). Both give the same bytes for these files.
// half: a half-size picture. Ours shrinks while decoding (quarter-point
// sampling); stb_image decodes the whole picture and stb_image_resize
// shrinks it.
// The two run alternately, N times each after a warm-up; MP/s counts source
// pixels; peak heap is every allocation during a decode besides our output.
//
//   bmp_decode_bench [runs] [photo-dir]
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/bench_util.h"
#include "bench/heap_meter.h"
#include "bench/photo_set.h"
#include "frame/dec_info.h"
#include "zorvi/zorvikivo.h"
#include "zorvi/zorvikivoi_bmp.h"

#if __has_include(<stb/stb_image.h>) && __has_include(<stb/stb_image_resize.h>)
#define ZV_HAVE_STB 1
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_BMP
#define STBI_NO_STDIO
#define STBI_NO_SIMD  // SIMD serves only its JPEG path
#define STB_IMAGE_RESIZE_IMPLEMENTATION
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#include <stb/stb_image.h>
#include <stb/stb_image_resize.h>
#pragma GCC diagnostic pop
#endif

namespace {

using Bytes = std::vector<uint8_t>;

struct Ppm {
  int width = 0, height = 0;
  Bytes rgb;
};

void put16(Bytes& b, uint32_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}
void put32(Bytes& b, uint32_t v) {
  put16(b, v & 0xFFFF);
  put16(b, v >> 16);
}

// Bottom-up BMP with a 40-byte header: 24 or 32 bits (alpha 255), or 8 bits
// over a 3-3-2 palette.
Bytes make_bmp(const Ppm& p, int depth) {
  const size_t row = (static_cast<size_t>(p.width) * depth / 8 + 3) & ~size_t{3};
  const uint32_t palette = depth == 8 ? 1024 : 0;
  const uint32_t offset = 54 + palette;
  Bytes b = {'B', 'M'};
  put32(b, static_cast<uint32_t>(offset + row * p.height));
  put32(b, 0);
  put32(b, offset);
  put32(b, 40);
  put32(b, static_cast<uint32_t>(p.width));
  put32(b, static_cast<uint32_t>(p.height));
  put16(b, 1);
  put16(b, static_cast<uint32_t>(depth));
  for (int i = 0; i < 6; ++i) put32(b, i == 4 && depth == 8 ? 256 : 0);
  for (uint32_t i = 0; i < palette / 4; ++i) {
    b.push_back(static_cast<uint8_t>((i & 3) * 85));
    b.push_back(static_cast<uint8_t>(((i >> 2) & 7) * 255 / 7));
    b.push_back(static_cast<uint8_t>((i >> 5) * 255 / 7));
    b.push_back(0);
  }
  b.reserve(b.size() + row * p.height);
  for (int y = p.height - 1; y >= 0; --y) {
    const uint8_t* s = p.rgb.data() + static_cast<size_t>(y) * p.width * 3;
    const size_t start = b.size();
    for (int x = 0; x < p.width; ++x, s += 3) {
      if (depth == 8) {
        b.push_back(static_cast<uint8_t>((s[0] & 0xE0) | ((s[1] >> 3) & 0x1C) | (s[2] >> 6)));
        continue;
      }
      b.push_back(s[2]);
      b.push_back(s[1]);
      b.push_back(s[0]);
      if (depth == 32) b.push_back(255);
    }
    b.resize(start + row, 0);
  }
  return b;
}

bool decode_ours(const Bytes& bmp, uint8_t* out, int w, int h) {
  DecInfo* dec = ZORVIKIVO_CreateDecInfo(ZORVIKIVO_IO_MEMORY, const_cast<uint8_t*>(bmp.data()),
                                         static_cast<int32_t>(bmp.size()), 7, 0);
  if (dec == nullptr) return false;
  const bool ok = ZORVIKIVOI_DecodeBMP(dec, out, w, h) == 1;
  ZORVIKIVO_DestroyDecInfo(dec);
  return ok;
}

#if ZV_HAVE_STB
// stb_image's decode, shrunk to w x h by stb_image_resize when the picture
// is larger; the result lands in out.
bool decode_stb(const Bytes& bmp, uint8_t* out, int w, int h) {
  int iw = 0, ih = 0, n = 0;
  stbi_uc* px = stbi_load_from_memory(bmp.data(), static_cast<int>(bmp.size()), &iw, &ih, &n, 4);
  if (px == nullptr) return false;
  bool ok = true;
  if (iw == w && ih == h) {
    std::memcpy(out, px, static_cast<size_t>(w) * h * 4);
  } else {
    ok = stbir_resize_uint8(px, iw, ih, 0, out, w, h, 0, 4) != 0;
  }
  stbi_image_free(px);
  return ok;
}
#endif

}  // namespace

int main(int argc, char** argv) {
  const zv::bench::Inputs in = zv::bench::parse_inputs(&argc, argv);
  const int runs = argc > 1 ? std::atoi(argv[1]) : 5;
#if !ZV_HAVE_STB
  std::printf("bmp_decode_bench: stb_image (libstb-dev) is not installed; nothing to compare\n");
  return 0;
#else
  std::printf("BMP decode, ours vs stb_image, %d runs each after a warm-up, load %.2f\n", runs,
              zv::bench::load_average());
  std::printf("%-10s %-6s %-5s %10s %10s %7s %12s %12s\n", "photo", "depth", "mode", "ours MP/s",
              "stb MP/s", "ratio", "ours heap KiB", "stb heap KiB");
  for (int megapixels : {12, 48}) {
    const std::string label = "photo-" + std::to_string(megapixels) + "mp";
    const char* name = label.c_str();
    Ppm ppm;
    ppm.rgb = zv::bench::source_rgb(in, megapixels, &ppm.width, &ppm.height);
    const double mp = static_cast<double>(ppm.width) * ppm.height / 1e6;
    for (int depth : {24, 32, 8}) {
      const Bytes bmp = make_bmp(ppm, depth);
      for (bool half : {false, true}) {
        const int w = half ? ppm.width / 2 : ppm.width, h = half ? ppm.height / 2 : ppm.height;
        std::vector<uint8_t> ours(static_cast<size_t>(w) * h * 4), stb(ours.size());
        if (!decode_ours(bmp, ours.data(), w, h) || !decode_stb(bmp, stb.data(), w, h)) {
          std::printf("%s %d: decode failed\n", name, depth);
          continue;
        }
        if (!half && ours != stb) std::printf("%s %d: outputs differ\n", name, depth);
        // Alternate the two, one call of each per round.
        std::vector<double> t_ours, t_stb;
        for (int r = 0; r < runs; ++r) {
          t_ours.push_back(
              zv::bench::median_seconds([&] { return decode_ours(bmp, ours.data(), w, h); }, 1));
          t_stb.push_back(
              zv::bench::median_seconds([&] { return decode_stb(bmp, stb.data(), w, h); }, 1));
        }
        std::sort(t_ours.begin(), t_ours.end());
        std::sort(t_stb.begin(), t_stb.end());
        const double a = t_ours[t_ours.size() / 2], b = t_stb[t_stb.size() / 2];
        const long long heap_ours =
            zv::bench::peak_kib([&] { decode_ours(bmp, ours.data(), w, h); });
        const long long heap_stb = zv::bench::peak_kib([&] { decode_stb(bmp, stb.data(), w, h); });
        std::printf("%-10s %-6d %-5s %10.0f %10.0f %7.2f %12lld %12lld\n", name, depth,
                    half ? "half" : "full", mp / a, mp / b, b / a, heap_ours, heap_stb);
      }
    }
  }
  return 0;
#endif
}
