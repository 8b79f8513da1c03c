// Heap accounting for the benchmarks: replaces malloc and its relatives for
// the whole process (the shared libraries' calls too), counting the usable
// size of every live block, and measures the peak of one call. It defines
// the allocator entry points, so include it in one source file of a program
// only (each benchmark is one file).
#ifndef ZORVI_BENCH_HEAP_METER_H_
#define ZORVI_BENCH_HEAP_METER_H_

#include <malloc.h>

#include <atomic>
#include <cstddef>

extern "C" {
void* __libc_malloc(size_t);
void __libc_free(void*);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* __libc_memalign(size_t, size_t);
}

namespace zv::bench::heap {

inline std::atomic<long long> g_now{0};
inline std::atomic<long long> g_peak{0};

inline void add(void* p) {
  if (p == nullptr) return;
  const long long now = g_now += static_cast<long long>(malloc_usable_size(p));
  long long peak = g_peak.load(std::memory_order_relaxed);
  while (now > peak && !g_peak.compare_exchange_weak(peak, now)) {
  }
}

inline void remove(void* p) {
  if (p != nullptr) g_now -= static_cast<long long>(malloc_usable_size(p));
}

}  // namespace zv::bench::heap

// Default visibility, so that the shared libraries' calls reach them too.
#define ZV_HEAP_HOOK __attribute__((visibility("default")))
extern "C" {
ZV_HEAP_HOOK void* malloc(size_t n) {
  void* p = __libc_malloc(n);
  zv::bench::heap::add(p);
  return p;
}
ZV_HEAP_HOOK void free(void* p) {
  zv::bench::heap::remove(p);
  __libc_free(p);
}
ZV_HEAP_HOOK void* calloc(size_t n, size_t size) {
  void* p = __libc_calloc(n, size);
  zv::bench::heap::add(p);
  return p;
}
ZV_HEAP_HOOK void* realloc(void* old, size_t n) {
  zv::bench::heap::remove(old);
  void* p = __libc_realloc(old, n);
  zv::bench::heap::add(p != nullptr ? p : (n != 0 ? old : nullptr));
  return p;
}
ZV_HEAP_HOOK void* memalign(size_t alignment, size_t n) {
  void* p = __libc_memalign(alignment, n);
  zv::bench::heap::add(p);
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

namespace zv::bench {

// Peak heap of `fn` above what was allocated when it started, in KiB.
template <typename Fn>
long long peak_kib(Fn&& fn) {
  const long long base = heap::g_now.load();
  heap::g_peak = base;
  fn();
  return (heap::g_peak.load() - base) / 1024;
}

}  // namespace zv::bench

#endif  // ZORVI_BENCH_HEAP_METER_H_
