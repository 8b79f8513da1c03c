// Profiling harness for the full-size decode: makes the decode benchmark's
// photo-like quality-90 file once and decodes it to RGBA8888 a number of
// times with one decoder only, so that perf or callgrind see nothing else;
// `pair` alternates the two decoders run by run and prints the best and the
// median of each, for a loaded machine.
//   decode_profile [ours|libjpeg|pair] [runs] [420|444] [width height]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

// clang-format off
#include <jpeglib.h>
// clang-format on

#include "bench/bench_util.h"
#include "zorvi/zorvikivo.h"
#include "zorvi/zorvikivo_decode.h"
#include "zorvi/zorvikivo_probe.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes encode(const Bytes& rgb, int w, int h, bool subsample) {
  jpeg_compress_struct c{};
  jpeg_error_mgr err{};
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* mem = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &mem, &size);
  c.image_width = static_cast<JDIMENSION>(w);
  c.image_height = static_cast<JDIMENSION>(h);
  c.input_components = 3;
  c.in_color_space = JCS_RGB;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, 90, TRUE);
  c.comp_info[0].h_samp_factor = subsample ? 2 : 1;
  c.comp_info[0].v_samp_factor = subsample ? 2 : 1;
  jpeg_start_compress(&c, TRUE);
  while (c.next_scanline < c.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(&rgb[static_cast<size_t>(c.next_scanline) * w * 3]);
    jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_compress(&c);
  Bytes out(mem, mem + size);
  free(mem);
  jpeg_destroy_compress(&c);
  return out;
}

bool decode_ours(const Bytes& jpeg, uint8_t* out, uint32_t w, uint32_t h) {
  DecInfo* dec = ZORVIKIVO_CreateDecInfo(ZORVIKIVO_IO_MEMORY, const_cast<uint8_t*>(jpeg.data()),
                                         static_cast<int32_t>(jpeg.size()), 7, 0);
  if (dec == nullptr) return false;
  const bool ok = ZORVIKIVO_DecodeJPEG(dec, out, w, h) == 1;
  ZORVIKIVO_DestroyDecInfo(dec);
  return ok;
}

bool decode_libjpeg(const Bytes& jpeg, uint8_t* out, uint32_t w) {
  jpeg_decompress_struct d{};
  jpeg_error_mgr err{};
  d.err = jpeg_std_error(&err);
  jpeg_create_decompress(&d);
  jpeg_mem_src(&d, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
  jpeg_read_header(&d, TRUE);
  d.dct_method = JDCT_ISLOW;
  d.do_fancy_upsampling = FALSE;
  d.out_color_space = JCS_EXT_RGBA;
  jpeg_start_decompress(&d);
  JSAMPROW rows[16];
  while (d.output_scanline < d.output_height) {
    const int n = d.rec_outbuf_height < 16 ? d.rec_outbuf_height : 16;
    for (int i = 0; i < n; ++i) {
      rows[i] = out + static_cast<size_t>(d.output_scanline + i) * w * 4;
    }
    jpeg_read_scanlines(&d, rows, static_cast<JDIMENSION>(n));
  }
  jpeg_finish_decompress(&d);
  jpeg_destroy_decompress(&d);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const bool ours = argc <= 1 || std::strcmp(argv[1], "libjpeg") != 0;
  const bool pair = argc > 1 && std::strcmp(argv[1], "pair") == 0;
  const int runs = argc > 2 ? std::atoi(argv[2]) : 10;
  const bool subsample = argc <= 3 || std::strcmp(argv[3], "444") != 0;
  const int w = argc > 5 ? std::atoi(argv[4]) : 4000;
  const int h = argc > 5 ? std::atoi(argv[5]) : 3000;
  const Bytes jpeg = encode(zv::bench::make_photo_rgb(w, h), w, h, subsample);
  Bytes out(static_cast<size_t>(w) * h * 4);
  const uint32_t uw = static_cast<uint32_t>(w), uh = static_cast<uint32_t>(h);
  if (pair) {
    using Clock = std::chrono::steady_clock;
    std::vector<double> a, b;
    for (int i = 0; i <= runs; ++i) {
      auto start = Clock::now();
      if (!decode_ours(jpeg, out.data(), uw, uh)) return 1;
      const double ta = std::chrono::duration<double>(Clock::now() - start).count();
      start = Clock::now();
      decode_libjpeg(jpeg, out.data(), uw);
      const double tb = std::chrono::duration<double>(Clock::now() - start).count();
      if (i == 0) continue;  // warm-up
      a.push_back(ta);
      b.push_back(tb);
    }
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    const double mp = static_cast<double>(w) * h / 1e6;
    std::printf("%dx%d %s, %d runs: ours best %.1f median %.1f MP/s, libjpeg best %.1f median %.1f"
                " MP/s, ratio best %.3f median %.3f\n",
                w, h, subsample ? "4:2:0" : "4:4:4", runs, mp / a[0], mp / a[a.size() / 2],
                mp / b[0], mp / b[b.size() / 2], b[0] / a[0], b[b.size() / 2] / a[a.size() / 2]);
    return 0;
  }
  const double t = zv::bench::median_seconds(
      [&] { return ours ? decode_ours(jpeg, out.data(), uw, uh) : decode_libjpeg(jpeg, out.data(), uw); },
      runs);
  std::printf("%s %dx%d %s: %.1f MP/s (median of %d)\n", ours ? "ours" : "libjpeg", w, h,
              subsample ? "4:2:0" : "4:4:4", t > 0 ? static_cast<double>(w) * h / 1e6 / t : 0.0,
              runs);
  return t > 0 ? 0 : 1;
}
