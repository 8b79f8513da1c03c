// Full-size JPEG decode to RGBA8888: ZORVIKIVO_DecodeJPEG against
// libjpeg-turbo through the libjpeg API (JDCT_ISLOW, fancy upsampling off,
// JCS_EXT_RGBA: the same output bit for bit) and through TurboJPEG with its
// defaults (loaded at run time when libturbojpeg is installed), on the same
// photo-like quality-90 files of 1, 12 and 48 megapixels in 4:2:0 and 4:4:4.
// Prints MP/s, the ratio to ours, and the peak heap of each decode besides
// the output buffer (every allocation of the process is counted).
//   decode_bench [runs]
#include <dlfcn.h>
#include <malloc.h>
#include <turbojpeg.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

// clang-format off
#include <jpeglib.h>
// clang-format on

#include "bench/bench_util.h"
#include "bench/full_decode_peers.h"
#include "zorvi/zorvikivo.h"
#include "zorvi/zorvikivo_decode.h"
#include "zorvi/zorvikivo_probe.h"

// ---- heap accounting: every allocation of the process ------------------------

extern "C" {
void* __libc_malloc(size_t);
void __libc_free(void*);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* __libc_memalign(size_t, size_t);
}

namespace {

std::atomic<long long> g_heap_now{0};
std::atomic<long long> g_heap_peak{0};

void heap_add(void* p) {
  if (p == nullptr) return;
  const long long now = g_heap_now += static_cast<long long>(malloc_usable_size(p));
  long long peak = g_heap_peak.load(std::memory_order_relaxed);
  while (now > peak && !g_heap_peak.compare_exchange_weak(peak, now)) {
  }
}

void heap_remove(void* p) {
  if (p != nullptr) g_heap_now -= static_cast<long long>(malloc_usable_size(p));
}

}  // namespace

// Default visibility, so that the shared libraries' calls reach them too.
#define ZV_HEAP_HOOK __attribute__((visibility("default")))
extern "C" {
ZV_HEAP_HOOK void* malloc(size_t n) {
  void* p = __libc_malloc(n);
  heap_add(p);
  return p;
}
ZV_HEAP_HOOK void free(void* p) {
  heap_remove(p);
  __libc_free(p);
}
ZV_HEAP_HOOK void* calloc(size_t n, size_t size) {
  void* p = __libc_calloc(n, size);
  heap_add(p);
  return p;
}
ZV_HEAP_HOOK void* realloc(void* old, size_t n) {
  heap_remove(old);
  void* p = __libc_realloc(old, n);
  heap_add(p != nullptr ? p : (n != 0 ? old : nullptr));
  return p;
}
ZV_HEAP_HOOK void* memalign(size_t alignment, size_t n) {
  void* p = __libc_memalign(alignment, n);
  heap_add(p);
  return p;
}
ZV_HEAP_HOOK void* aligned_alloc(size_t alignment, size_t n) { return memalign(alignment, n); }
ZV_HEAP_HOOK int posix_memalign(void** out, size_t alignment, size_t n) {
  void* p = memalign(alignment, n);
  if (p == nullptr) return 12;  // ENOMEM
  *out = p;
  return 0;
}
}

namespace {

// Peak heap of `fn` above what was allocated when it started, in KiB.
template <typename Fn>
long long peak_kib(Fn&& fn) {
  const long long base = g_heap_now.load();
  g_heap_peak = base;
  fn();
  return (g_heap_peak.load() - base) / 1024;
}

using Bytes = std::vector<uint8_t>;

// TurboJPEG, loaded when present.
struct TurboJpeg {
  tjhandle (*init)() = nullptr;
  int (*decompress)(tjhandle, const unsigned char*, unsigned long, unsigned char*, int, int, int,
                    int, int) = nullptr;
  int (*destroy)(tjhandle) = nullptr;
  bool load() {
    void* lib = dlopen("libturbojpeg.so.0", RTLD_NOW);
    if (lib == nullptr) return false;
    init = reinterpret_cast<decltype(init)>(dlsym(lib, "tjInitDecompress"));
    decompress = reinterpret_cast<decltype(decompress)>(dlsym(lib, "tjDecompress2"));
    destroy = reinterpret_cast<decltype(destroy)>(dlsym(lib, "tjDestroy"));
    return init != nullptr && decompress != nullptr && destroy != nullptr;
  }
  bool run(const Bytes& jpeg, uint8_t* out, int w, int h) const {
    tjhandle t = init();
    if (t == nullptr) return false;
    const int r = decompress(t, jpeg.data(), static_cast<unsigned long>(jpeg.size()), out, w, w * 4,
                             h, TJPF_RGBA, 0);
    destroy(t);
    return r == 0;
  }
};

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::atoi(argv[1]) : 5;
  TurboJpeg tj;
  const bool have_tj = tj.load();
  struct Size {
    const char* name;
    int w, h;
  };
  const Size sizes[] = {{"1 MP", 1152, 864}, {"12 MP", 4000, 3000}, {"48 MP", 8000, 6000}};
  std::printf("full-size decode to RGBA8888, quality 90, photo-like, one thread, median of %d\n",
              runs);
  std::printf("%-6s %-5s | %9s %9s | %9s %9s %6s | %9s %9s %6s | %s\n", "size", "samp", "ours MP/s",
              "heap KiB", "ljpg MP/s", "heap KiB", "ratio", "tj MP/s", "heap KiB", "ratio",
              "output");
  for (const Size& s : sizes) {
    const Bytes rgb = zv::bench::make_photo_rgb(s.w, s.h);
    struct Kind {
      const char* name;
      bool subsample, progressive;
    };
    for (const Kind& k : {Kind{"4:2:0", true, false}, Kind{"4:4:4", false, false},
                          Kind{"p420", true, true}}) {
      const bool subsample = k.subsample;
      const Bytes jpeg = zv::bench::encode_rgb_q90(rgb, s.w, s.h, subsample, k.progressive);
      const size_t bytes = static_cast<size_t>(s.w) * s.h * 4;
      const double mp = static_cast<double>(s.w) * s.h / 1e6;
      Bytes ours(bytes), ref(bytes), turbo(bytes);
      const uint32_t w = static_cast<uint32_t>(s.w), h = static_cast<uint32_t>(s.h);
      const int n = s.w * s.h > 20000000 ? (runs < 3 ? runs : 3) : runs;

      const double t_ours =
          zv::bench::median_seconds([&] { return zv::bench::decode_ours_rgba(jpeg, ours.data(), w, h); }, n);
      const long long h_ours = peak_kib([&] { zv::bench::decode_ours_rgba(jpeg, ours.data(), w, h); });
      const double t_ref =
          zv::bench::median_seconds([&] { return zv::bench::decode_libjpeg_rgba(jpeg, ref.data(), w); }, n);
      const long long h_ref = peak_kib([&] { zv::bench::decode_libjpeg_rgba(jpeg, ref.data(), w); });
      double t_tj = -1;
      long long h_tj = 0;
      if (have_tj) {
        t_tj = zv::bench::median_seconds([&] { return tj.run(jpeg, turbo.data(), s.w, s.h); }, n);
        h_tj = peak_kib([&] { tj.run(jpeg, turbo.data(), s.w, s.h); });
      }
      const char* same = t_ours < 0 ? "decode failed"
                                    : (ours == ref ? "equal to libjpeg" : "DIFFERS from libjpeg");
      const double r_ours = t_ours > 0 ? mp / t_ours : 0;
      const double r_ref = t_ref > 0 ? mp / t_ref : 0;
      const double r_tj = t_tj > 0 ? mp / t_tj : 0;
      std::printf("%-6s %-5s | %9.1f %9lld | %9.1f %9lld %6.2f | ", s.name,
                  k.name, r_ours, h_ours, r_ref, h_ref,
                  r_ref > 0 ? r_ours / r_ref : 0.0);
      if (have_tj) {
        std::printf("%9.1f %9lld %6.2f | %s\n", r_tj, h_tj, r_tj > 0 ? r_ours / r_tj : 0.0, same);
      } else {
        std::printf("%9s %9s %6s | %s\n", "-", "-", "-", same);
      }
    }
  }
  if (!have_tj) std::printf("TurboJPEG not found (libturbojpeg.so.0): its columns are empty\n");
  std::printf("ratio = our MP/s / theirs; heap = peak above the output buffer; p420 = progressive\n");
  return 0;
}
