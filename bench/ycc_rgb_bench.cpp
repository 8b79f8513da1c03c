// YCbCr-to-BGRA row converters (full range): our plain (4:4:4) and merged
// 2x1 (4:2:2) converters, NEON and scalar, against libyuv's J444ToARGB and
// J422ToARGB (libyuv ARGB is B, G, R, A in memory). One thread, the same
// planes, median of 9 timed runs after a warm-up; MP/s and the ratio. The
// planes are the YCbCr samples of the 12 MP 4:4:4 file of the real-photo
// set (j12-444, decoded by libjpeg without colour conversion); the 4:2:2
// chroma averages pairs of them. --synthetic: noise planes of the same size.
//
// Usage: ycc_rgb_bench [--photos DIR | --file F | --synthetic]
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

#include <libyuv/convert_argb.h>

// clang-format off
#include <jpeglib.h>
// clang-format on

#include "bench/photo_set.h"

#include "jpeg/decoder/blocks/ycc_rgb_kernels.h"

namespace {

using Clock = std::chrono::steady_clock;

double median_seconds(const std::function<void()>& run) {
  run();
  std::vector<double> t;
  for (int i = 0; i < 9; ++i) {
    const auto start = Clock::now();
    run();
    t.push_back(std::chrono::duration<double>(Clock::now() - start).count());
  }
  std::sort(t.begin(), t.end());
  return t[t.size() / 2];
}

std::vector<uint8_t> noise(size_t n, uint32_t seed) {
  std::vector<uint8_t> v(n);
  for (auto& b : v) {
    seed = seed * 1664525u + 1013904223u;
    b = static_cast<uint8_t>(seed >> 24);
  }
  return v;
}

// Y, Cb and Cr planes of `jpeg` (libjpeg, no colour conversion) into y,
// cb, cr; false when it cannot be decoded.
bool ycc_planes(const std::vector<uint8_t>& jpeg, int* w, int* h, std::vector<uint8_t>* y,
                std::vector<uint8_t>* cb, std::vector<uint8_t>* cr) {
  jpeg_decompress_struct d{};
  jpeg_error_mgr err{};
  d.err = jpeg_std_error(&err);
  jpeg_create_decompress(&d);
  jpeg_mem_src(&d, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
  const bool ycc = jpeg_read_header(&d, TRUE) == JPEG_HEADER_OK && d.jpeg_color_space == JCS_YCbCr;
  if (!ycc) {
    jpeg_destroy_decompress(&d);
    return false;
  }
  d.out_color_space = JCS_YCbCr;
  d.dct_method = JDCT_ISLOW;
  jpeg_start_decompress(&d);
  *w = static_cast<int>(d.output_width);
  *h = static_cast<int>(d.output_height);
  const size_t n = static_cast<size_t>(*w) * *h;
  y->resize(n);
  cb->resize(n);
  cr->resize(n);
  std::vector<uint8_t> row(static_cast<size_t>(*w) * 3);
  while (d.output_scanline < d.output_height) {
    const size_t at = static_cast<size_t>(d.output_scanline) * *w;
    JSAMPROW rows[1] = {row.data()};
    jpeg_read_scanlines(&d, rows, 1);
    for (int x = 0; x < *w; ++x) {
      (*y)[at + x] = row[3 * x];
      (*cb)[at + x] = row[3 * x + 1];
      (*cr)[at + x] = row[3 * x + 2];
    }
  }
  jpeg_finish_decompress(&d);
  jpeg_destroy_decompress(&d);
  return true;
}

// Every other column, each the mean of a pair: the chroma of 4:2:2.
std::vector<uint8_t> halve_columns(const std::vector<uint8_t>& plane, int w, int h) {
  const int half = (w + 1) / 2;
  std::vector<uint8_t> out(static_cast<size_t>(half) * h);
  for (int r = 0; r < h; ++r) {
    const uint8_t* in = &plane[static_cast<size_t>(r) * w];
    for (int x = 0; x < half; ++x) {
      const int b = 2 * x + 1 < w ? in[2 * x + 1] : in[2 * x];
      out[static_cast<size_t>(r) * half + x] = static_cast<uint8_t>((in[2 * x] + b + 1) / 2);
    }
  }
  return out;
}

// Converts every row of the planes with one converter of `set`.
void convert_rows(const zv::jpeg::YccRowsFn fn, int w, int h, int chroma_w, const uint8_t* y,
                  const uint8_t* cb, const uint8_t* cr, uint8_t* out) {
  for (int r = 0; r < h; ++r) {
    uint8_t* yr[1] = {const_cast<uint8_t*>(y) + static_cast<size_t>(r) * w};
    uint8_t* cbr[1] = {const_cast<uint8_t*>(cb) + static_cast<size_t>(r) * chroma_w};
    uint8_t* crr[1] = {const_cast<uint8_t*>(cr) + static_cast<size_t>(r) * chroma_w};
    uint8_t* const* in[3] = {yr, cbr, crr};
    uint8_t* o[1] = {out + static_cast<size_t>(r) * w * 4};
    fn(static_cast<uint32_t>(w), in, 0, o, 1);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const zv::bench::Inputs in = zv::bench::parse_inputs(&argc, argv, true);
  int w = 4000, h = 3000;
  std::vector<uint8_t> y, cb, cr;
  if (in.synthetic) {
    y = noise(static_cast<size_t>(w) * h, 1);
    cb = noise(static_cast<size_t>(w) * h, 2);
    cr = noise(static_cast<size_t>(w) * h, 3);
  } else if (!ycc_planes(zv::bench::set_jpeg(in, "j12-444"), &w, &h, &y, &cb, &cr)) {
    std::printf("the input is not a YCbCr JPEG\n");
    return 2;
  }
  const double mp = static_cast<double>(w) * h / 1e6;
  std::vector<uint8_t> out(static_cast<size_t>(w) * h * 4);
  const int half = (w + 1) / 2;
  const std::vector<uint8_t> cb422 = halve_columns(cb, w, h), cr422 = halve_columns(cr, w, h);
  const int bgrx = static_cast<int>(zv::jpeg::YccLayout::kBgrx);
  const auto& neon = zv::jpeg::ycc_rgb_kernels_neon();
  const auto& scalar = zv::jpeg::ycc_rgb_kernels_c();

  std::printf("YCbCr to BGRA, %d x %d, %s, one thread, median of 9; load %.1f\n", w, h,
              zv::bench::describe(in).c_str(), zv::bench::load_average());
  struct Row {
    const char* name;
    std::function<void()> ours_neon, ours_c, peer;
  };
  const Row rows[] = {
      {"4:4:4 plain / J444ToARGB",
       [&] { convert_rows(neon.plain[bgrx], w, h, w, y.data(), cb.data(), cr.data(), out.data()); },
       [&] { convert_rows(scalar.plain[bgrx], w, h, w, y.data(), cb.data(), cr.data(), out.data()); },
       [&] {
         libyuv::J444ToARGB(y.data(), w, cb.data(), w, cr.data(), w, out.data(), w * 4, w, h);
       }},
      {"4:2:2 merged / J422ToARGB",
       [&] {
         convert_rows(neon.h2v1[bgrx], w, h, half, y.data(), cb422.data(), cr422.data(), out.data());
       },
       [&] {
         convert_rows(scalar.h2v1[bgrx], w, h, half, y.data(), cb422.data(), cr422.data(),
                      out.data());
       },
       [&] {
         libyuv::J422ToARGB(y.data(), w, cb422.data(), half, cr422.data(), half, out.data(), w * 4,
                            w, h);
       }},
  };
  for (const Row& r : rows) {
    const double tn = median_seconds(r.ours_neon);
    const double tc = median_seconds(r.ours_c);
    const double tp = median_seconds(r.peer);
    std::printf("  %-28s zorvi neon %7.1f MP/s  scalar %7.1f MP/s  libyuv %7.1f MP/s  (neon/libyuv %.2f)\n",
                r.name, mp / tn, mp / tc, mp / tp, tp / tn);
  }
  std::printf("  peak heap: %.1f MB (planes and output, same for all)\n",
              (3.0 * w * h + 4.0 * w * h) / 1e6);
  return 0;
}
