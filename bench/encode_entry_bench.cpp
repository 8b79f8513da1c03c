// Encode entry-point benchmark against libjpeg-turbo: the 12 and 48 MP
// photos of the real-photo set as RGBA8888 and as NV21, 4:2:0, quality 90.
//
// Ours: ZORVIKIVO_EncodeJpegToBuffer (one thread) and
// ZORVIKIVO_PEncodeJpegToBuffer (six strip threads), into an output block
// made beforehand, large enough that neither grows it; and
// ZORVIKIVO_PEncodeJpegToFile (64-row strips on six workers and the calling
// thread) into a file under /dev/shm (or /tmp), the write included. libjpeg-turbo:
// tjCompress2 from TJPF_RGBA, or tjCompressFromYUVPlanes from the same
// picture as I420 planes (libjpeg-turbo takes no NV21; the planes are split
// beforehand, outside the time), with TJFLAG_ACCURATEDCT, one thread. The
// three run alternately after a warm-up; medians in MP/s, both ratios to
// libjpeg-turbo, and the peak heap of each call besides input and output.
//
// Usage: encode_entry_bench [--photos DIR | --synthetic] [runs]
#include <turbojpeg.h>
#include <unistd.h>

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
#include "bench/photo_yuv.h"
#include "bench/turbo_compress.h"
#include "frame/os_wrappers.h"
#include "zorvi/zorvikivo_encode.h"

namespace {

using Clock = std::chrono::steady_clock;

// Our output: an OsMalloc block the encoder may replace.
struct Output {
  uint8_t* block = nullptr;
  int32_t capacity = 0;
  int32_t size = 0;
};

double median_mps(std::vector<double> t, double mp) {
  std::sort(t.begin(), t.end());
  return mp / t[t.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const zv::bench::Inputs in = zv::bench::parse_inputs(&argc, argv);
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  zv::bench::TurboCompress tj;
  if (!tj.load()) {
    std::fprintf(stderr, "libturbojpeg.so.0 not found: nothing to compare with\n");
    return 2;
  }
  std::printf("JPEG encode entry points, 4:2:0, q90, %s, median of %d; load %.1f\n",
              zv::bench::describe(in).c_str(), runs, zv::bench::load_average());
  const std::string shm = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
  const std::string path = shm + "/zv_encode_entry_bench_" + std::to_string(getpid()) + ".jpg";
  std::printf("%-10s | %9s %8s | %9s %8s | %9s %8s | %9s %8s | %6s %6s %6s\n", "input", "one MP/s",
              "heap KiB", "strip MP/s", "heap KiB", "file MP/s", "heap KiB", "tj MP/s", "heap KiB", "one/tj",
              "strip/tj", "file/tj");
  for (const int megapixels : {12, 48}) {
    int w = 0, h = 0;
    const std::vector<uint8_t> rgb = zv::bench::source_rgb(in, megapixels, &w, &h);
    const double mp = static_cast<double>(w) * h / 1e6;
    const unsigned long capacity = tj.buf_size(w, h, TJSAMP_444);
    unsigned char* ref = static_cast<unsigned char*>(std::malloc(capacity));
    Output ours;
    ours.block = static_cast<uint8_t*>(ZORVIKIVO_OsMalloc(capacity));
    ours.capacity = static_cast<int32_t>(capacity);
    for (const bool nv21 : {false, true}) {
      std::vector<uint8_t> pixels = nv21 ? zv::bench::rgb_to_yuv(rgb, w, h, zv::bench::YuvLayout::kNv21)
                                         : zv::bench::rgb_to_rgba(rgb);
      const std::vector<uint8_t> i420 =
          nv21 ? zv::bench::rgb_to_yuv(rgb, w, h, zv::bench::YuvLayout::kI420) : std::vector<uint8_t>();
      const int cw = (w + 1) / 2, ch = (h + 1) / 2;
      const unsigned char* planes[3] = {i420.data(), i420.data() + static_cast<size_t>(w) * h,
                                        i420.data() + static_cast<size_t>(w) * h + static_cast<size_t>(cw) * ch};
      const int strides[3] = {w, cw, cw};
      JpegEncParam param{};
      param.width = static_cast<uint32_t>(w);
      param.height = h;
      param.color_format = nv21 ? 18 : 7;
      param.packed_input = pixels.data();
      unsigned long ref_size = 0;
      auto run_one = [&] {
        JpegEncParam p = param;
        ours.size = ours.capacity;
        return ZORVIKIVO_EncodeJpegToBuffer(&p, &ours.block, &ours.size, 90) == 1;
      };
      auto run_strips = [&] {
        JpegEncParam p = param;
        ours.size = ours.capacity;
        return ZORVIKIVO_PEncodeJpegToBuffer(&p, &ours.block, &ours.size, 90) == 1;
      };
      auto run_file = [&] {
        JpegEncParam p = param;
        return ZORVIKIVO_PEncodeJpegToFile(&p, path.c_str(), 90) == 1;
      };
      auto run_ref = [&] {
        ref_size = capacity;
        const int flags = TJFLAG_ACCURATEDCT | TJFLAG_NOREALLOC;
        if (nv21) {
          return tj.compress_yuv(tj.handle, planes, w, strides, h, TJSAMP_420, &ref, &ref_size, 90, flags) == 0;
        }
        return tj.compress(tj.handle, pixels.data(), w, 0, h, TJPF_RGBA, &ref, &ref_size, TJSAMP_420, 90,
                           flags) == 0;
      };
      bool ok = run_one() && run_strips() && run_file() && run_ref();
      std::vector<double> t_one, t_strips, t_file, t_ref;
      for (int i = 0; i < runs && ok; ++i) {
        auto start = Clock::now();
        ok = run_one();
        t_one.push_back(std::chrono::duration<double>(Clock::now() - start).count());
        start = Clock::now();
        ok = ok && run_ref();
        t_ref.push_back(std::chrono::duration<double>(Clock::now() - start).count());
        start = Clock::now();
        ok = ok && run_strips();
        t_strips.push_back(std::chrono::duration<double>(Clock::now() - start).count());
        start = Clock::now();
        ok = ok && run_file();
        t_file.push_back(std::chrono::duration<double>(Clock::now() - start).count());
      }
      char name[32];
      std::snprintf(name, sizeof(name), "%dMP %s", megapixels, nv21 ? "NV21" : "RGBA");
      if (!ok) {
        std::printf("%-10s | encode failed\n", name);
        continue;
      }
      const double m_one = median_mps(t_one, mp), m_strips = median_mps(t_strips, mp);
      const double m_file = median_mps(t_file, mp);
      const double m_ref = median_mps(t_ref, mp);
      const long long h_one = zv::bench::peak_kib(run_one);
      const long long h_strips = zv::bench::peak_kib(run_strips);
      const long long h_file = zv::bench::peak_kib(run_file);
      const long long h_ref = zv::bench::peak_kib(run_ref);
      std::printf("%-10s | %9.1f %8lld | %9.1f %8lld | %9.1f %8lld | %9.1f %8lld | %6.2f %6.2f %6.2f\n", name,
                  m_one, h_one, m_strips, h_strips, m_file, h_file, m_ref, h_ref, m_one / m_ref, m_strips / m_ref,
                  m_file / m_ref);
      std::fflush(stdout);
    }
    ZORVIKIVO_OsFree(ours.block);
    std::free(ref);
  }
  std::remove(path.c_str());
  std::printf("one = ZORVIKIVO_EncodeJpegToBuffer, strip = ZORVIKIVO_PEncodeJpegToBuffer (6 threads),\n"
              "file = ZORVIKIVO_PEncodeJpegToFile to %s (6 workers and the caller), tj = libjpeg-turbo\n"
              "on one thread; heap = peak of one encode besides input and output blocks; load at end %.1f\n",
              shm.c_str(), zv::bench::load_average());
  tj.destroy(tj.handle);
  return 0;
}
