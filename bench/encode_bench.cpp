// JPEG encode benchmark against libjpeg-turbo: the 12 MP photo of the
// real-photo set as RGBA8888, encoded at quality 75 and 90 in 4:2:0 and
// 4:4:4 on one thread.
//
// Ours: encoder state, header, every iMCU row and the trailer into a memory
// block (the exported set-up, header, row and trailer calls). 4:2:0 reads the
// RGBA input directly (colour format 7); the encoder has no RGBA 4:4:4
// format, so 4:4:4 converts each iMCU row of RGBA to planar YCbCr with the
// encoder's own row converter into an 8-row buffer and encodes that as
// planar 4:4:4 (format 15), conversion included in the time.
// libjpeg-turbo: tjCompress2 from TJPF_RGBA with TJFLAG_ACCURATEDCT (loaded
// at run time from libturbojpeg.so.0). Both write into an output block made
// beforehand, large enough that neither grows it. The two run alternately
// after a warm-up; medians in MP/s, the ratio, and the peak heap of each
// call besides input and output.
//
// Usage: encode_bench [--photos DIR | --synthetic] [runs]
#include <turbojpeg.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bench/bench_util.h"
#include "bench/heap_meter.h"
#include "bench/photo_set.h"
#include "bench/turbo_compress.h"
#include "frame/os_wrappers.h"
#include "jpeg/encoder/encoder_state.h"
#include "zorvi/zorvikivo_encode.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Output {
  uint8_t* block = nullptr;
  size_t capacity = 0;
  size_t size = 0;
};

// Ours into `out` (its block is an OsMalloc block the sink may replace).
bool encode_ours(const uint8_t* rgba, int w, int h, bool subsample, int quality, Output* out,
                 std::vector<uint8_t>* rows) {
  JpegEncParam p{};
  p.width = static_cast<uint32_t>(w);
  p.height = h;
  p.color_format = subsample ? 7 : 15;
  p.packed_input = const_cast<uint8_t*>(rgba);
  HuffSpecArea area{};
  area.quality = quality;
  EncOutputDesc desc{};
  desc.kind = ZV_ENC_OUTPUT_MEMORY;
  desc.buffer = out->block;
  desc.capacity = static_cast<uint32_t>(out->capacity);
  JEInfo* s = __ivo_jpeg_enc_initiaize(&p, &desc, &area, nullptr);
  if (s == nullptr) return false;
  __ivo_jpeg_enc_make_header(s);
  if (subsample) {
    for (uint32_t r = 0; r < s->total_imcu_rows; ++r) __ivo_jpeg_enc_process_image_data(s);
  } else {
    // Eight rows of RGBA at a time to planar YCbCr, read as 4:4:4 planes.
    const size_t plane = static_cast<size_t>(w) * 8;
    for (int k = 0; k < 3; ++k) s->strides[k] = static_cast<uint32_t>(w);
    for (uint32_t r = 0; r < s->total_imcu_rows; ++r) {
      const int first = static_cast<int>(r) * 8;
      const int count = std::min(8, h - first);
      const uint8_t* in[8];
      uint8_t* y_rows[8];
      uint8_t* cb_rows[8];
      uint8_t* cr_rows[8];
      for (int k = 0; k < count; ++k) {
        in[k] = rgba + (static_cast<size_t>(first + k) * w) * 4;
        y_rows[k] = rows->data() + k * static_cast<size_t>(w);
        cb_rows[k] = y_rows[k] + plane;
        cr_rows[k] = y_rows[k] + 2 * plane;
      }
      uint8_t** planes[3] = {y_rows, cb_rows, cr_rows};
      rgbx_ycc_convert_neon(static_cast<uint32_t>(w), in, planes, 0, count);
      for (int k = 0; k < 3; ++k) s->planes[k] = rows->data() + k * plane;
      __ivo_jpeg_enc_process_image_data(s);
    }
  }
  __ivo_jpeg_enc_make_end_mark(s);
  const bool ok = s->error_code == 0;
  out->block = s->sink->buffer;
  out->capacity = s->sink->capacity;
  out->size = static_cast<size_t>(s->sink->total);
  __ivo_jpeg_enc_release_mem(s);
  ZORVIKIVO_OsFree(s);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  const zv::bench::Inputs in = zv::bench::parse_inputs(&argc, argv);
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
  int w = 0, h = 0;
  const std::vector<uint8_t> rgba = zv::bench::source_rgba(in, 12, &w, &h);
  zv::bench::TurboCompress tj;
  if (!tj.load()) {
    std::fprintf(stderr, "libturbojpeg.so.0 not found: nothing to compare with\n");
    return 2;
  }
  const double mp = static_cast<double>(w) * h / 1e6;
  std::printf("JPEG encode from RGBA8888, %dx%d (%.1f MP), %s, one thread, median of %d; load %.1f\n",
              w, h, mp, zv::bench::describe(in).c_str(), runs, zv::bench::load_average());
  std::printf("%-9s %-3s | %9s %8s %9s | %9s %8s %9s | %5s\n", "sampling", "q", "ours MP/s",
              "heap KiB", "bytes", "tj MP/s", "heap KiB", "bytes", "ratio");
  const size_t capacity = tj.buf_size(w, h, TJSAMP_444);
  Output ours;
  ours.block = static_cast<uint8_t*>(ZORVIKIVO_OsMalloc(capacity));
  ours.capacity = capacity;
  unsigned char* ref = static_cast<unsigned char*>(std::malloc(capacity));
  std::vector<uint8_t> rows(static_cast<size_t>(w) * 8 * 3);
  for (const bool subsample : {true, false}) {
    for (const int quality : {75, 90}) {
      unsigned long ref_size = 0;
      auto run_ours = [&] { return encode_ours(rgba.data(), w, h, subsample, quality, &ours, &rows); };
      auto run_ref = [&] {
        ref_size = capacity;
        return tj.compress(tj.handle, rgba.data(), w, 0, h, TJPF_RGBA, &ref, &ref_size,
                           subsample ? TJSAMP_420 : TJSAMP_444, quality,
                           TJFLAG_ACCURATEDCT | TJFLAG_NOREALLOC) == 0;
      };
      bool ok = run_ours() && run_ref();
      std::vector<double> t_ours, t_ref;
      for (int i = 0; i < runs && ok; ++i) {
        auto start = Clock::now();
        ok = run_ours();
        t_ours.push_back(std::chrono::duration<double>(Clock::now() - start).count());
        start = Clock::now();
        ok = ok && run_ref();
        t_ref.push_back(std::chrono::duration<double>(Clock::now() - start).count());
      }
      if (!ok) {
        std::printf("%-9s %-3d | encode failed\n", subsample ? "4:2:0" : "4:4:4", quality);
        continue;
      }
      std::sort(t_ours.begin(), t_ours.end());
      std::sort(t_ref.begin(), t_ref.end());
      const double m_ours = mp / t_ours[t_ours.size() / 2];
      const double m_ref = mp / t_ref[t_ref.size() / 2];
      const long long h_ours = zv::bench::peak_kib(run_ours);
      const long long h_ref = zv::bench::peak_kib(run_ref);
      std::printf("%-9s %-3d | %9.1f %8lld %9zu | %9.1f %8lld %9lu | %5.2f\n",
                  subsample ? "4:2:0" : "4:4:4", quality, m_ours, h_ours, ours.size, m_ref, h_ref,
                  ref_size, m_ours / m_ref);
      std::fflush(stdout);
    }
  }
  std::printf("ratio = our MP/s / libjpeg-turbo's; heap = peak of one encode besides input and\n"
              "output blocks; load at end %.1f\n",
              zv::bench::load_average());
  ZORVIKIVO_OsFree(ours.block);
  std::free(ref);
  tj.destroy(tj.handle);
  return 0;
}
