// Strip decode benchmark: the 48 MP photos of the real-photo set (4:2:0 and
// 4:4:4 baseline, 4:2:0 progressive) decoded to RGBA8888 in 64-row strips
// into one strip buffer (ZORVIKIVO_PrepareJPEGIter, ZORVIKIVO_DecodeJPEGIter),
// and in 64-row strips with their context rows (ZORVIKIVO_DecodeJPEGIter4HMF,
// 66-row buffer), against our whole decode into a full buffer, with libjpeg-turbo's
// jpeg_read_scanlines into the same 64-row buffer beside them (JDCT_ISLOW,
// fancy upsampling off). The four run alternately after a warm-up; the
// table gives the median time, MP/s, strips / whole and the peak heap of one
// decode besides its output buffer.
//   strip_decode_bench [--photos DIR | --synthetic] [runs]
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

// clang-format off
#include <jpeglib.h>
// clang-format on

#include "bench/bench_util.h"
#include "bench/full_decode_peers.h"
#include "bench/heap_meter.h"
#include "bench/photo_set.h"
#include "zorvi/zorvikivo.h"
#include "zorvi/zorvikivo_decode.h"
#include "zorvi/zorvikivo_iter.h"

namespace {

constexpr uint32_t kStripRows = 64;

bool strips_ours(const std::vector<uint8_t>& jpeg, uint8_t* strip, uint32_t w, uint32_t h,
                 bool context) {
  DecInfo* dec = ZORVIKIVO_CreateDecInfo(ZORVIKIVO_IO_MEMORY, const_cast<uint8_t*>(jpeg.data()),
                                         static_cast<int32_t>(jpeg.size()), 7, 0);
  if (dec == nullptr) return false;
  int32_t r = 4;
  for (int i = 0; i < 1000 && r == 4; ++i) r = ZORVIKIVO_PrepareJPEGIter(dec, w, h);
  if (r == 1) {
    r = 4;
    while (r == 4) {
      r = context ? ZORVIKIVO_DecodeJPEGIter4HMF(dec, strip, w, h, ZV_STRIP_BUFFER, kStripRows)
                  : ZORVIKIVO_DecodeJPEGIter(dec, strip, w, kStripRows, ZV_STRIP_BUFFER, kStripRows);
    }
  } else {
    r = 0;
  }
  ZORVIKIVO_AbortJPEGIter(dec);
  ZORVIKIVO_DestroyDecInfo(dec);
  return r == 1;
}

bool strips_libjpeg(const std::vector<uint8_t>& jpeg, uint8_t* strip) {
  jpeg_decompress_struct d{};
  jpeg_error_mgr err{};
  zv::bench::start_libjpeg(&d, &err, jpeg, 1, JCS_EXT_RGBA);
  const size_t stride = static_cast<size_t>(d.output_width) * 4;
  JSAMPROW rows[kStripRows];
  while (d.output_scanline < d.output_height) {
    const JDIMENSION start = d.output_scanline;
    while (d.output_scanline < d.output_height && d.output_scanline - start < kStripRows) {
      const JDIMENSION k = d.output_scanline - start;
      const JDIMENSION n = std::min<JDIMENSION>(kStripRows - k, d.output_height - d.output_scanline);
      for (JDIMENSION i = 0; i < n; ++i) rows[i] = strip + (k + i) * stride;
      jpeg_read_scanlines(&d, rows, n);
    }
  }
  jpeg_finish_decompress(&d);
  jpeg_destroy_decompress(&d);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const zv::bench::Inputs in = zv::bench::parse_inputs(&argc, argv);
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  std::printf("strip decode to RGBA8888 in %u-row strips, %s, one thread, median of %d "
              "alternating runs; load %.1f\n",
              kStripRows, zv::bench::describe(in).c_str(), runs, zv::bench::load_average());
  std::printf("%-14s %9s %9s %9s %9s %8s %8s %10s %10s %10s %10s\n", "file", "whole ms",
              "strips ms", "ctx ms", "turbo ms", "s/whole", "c/whole", "whole KiB", "strips KiB",
              "ctx KiB", "turbo KiB");
  for (const char* name : {"j48-420", "j48-444", "j48-420-prog"}) {
    const std::vector<uint8_t> jpeg = zv::bench::set_jpeg(in, name);
    uint32_t w = 0, h = 0;
    if (!zv::bench::jpeg_size(jpeg, &w, &h)) {
      std::printf("%s: not a JPEG\n", name);
      return 2;
    }
    std::vector<uint8_t> full(static_cast<size_t>(w) * h * 4);
    std::vector<uint8_t> strip(static_cast<size_t>(w) * (kStripRows + 2) * 4);
    const auto whole = [&] { return zv::bench::decode_ours_rgba(jpeg, full.data(), w, h); };
    const auto ours = [&] { return strips_ours(jpeg, strip.data(), w, h, false); };
    const auto ctx = [&] { return strips_ours(jpeg, strip.data(), w, h, true); };
    const auto turbo = [&] { return strips_libjpeg(jpeg, strip.data()); };
    if (!whole() || !ours() || !ctx() || !turbo()) {
      std::printf("%s: a decode failed\n", name);
      return 1;
    }
    std::vector<double> tw, ts, tc, tt;
    for (int i = 0; i < runs; ++i) {
      tw.push_back(zv::bench::seconds_of(whole));
      ts.push_back(zv::bench::seconds_of(ours));
      tc.push_back(zv::bench::seconds_of(ctx));
      tt.push_back(zv::bench::seconds_of(turbo));
    }
    const double mw = zv::bench::median_of(tw), ms = zv::bench::median_of(ts),
                 mc = zv::bench::median_of(tc), mt = zv::bench::median_of(tt);
    const long long hw = zv::bench::peak_kib(whole);
    const long long hs = zv::bench::peak_kib(ours);
    const long long hc = zv::bench::peak_kib(ctx);
    const long long ht = zv::bench::peak_kib(turbo);
    const double mp = static_cast<double>(w) * h / 1e6;
    std::printf("%-14s %9.0f %9.0f %9.0f %9.0f %8.2f %8.2f %10lld %10lld %10lld %10lld"
                "   (%.1f / %.1f / %.1f / %.1f MP/s)\n",
                name, mw * 1e3, ms * 1e3, mc * 1e3, mt * 1e3, ms / mw, mc / mw, hw, hs, hc, ht,
                mp / mw, mp / ms, mp / mc, mp / mt);
  }
  return 0;
}
