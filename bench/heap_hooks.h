// Heap accounting of a benchmark program: malloc and its relatives are
// replaced for the whole process (the shared libraries' calls included), so
// peak_kib() sees every allocation a call makes. Include it in exactly one
// file of a program.
#ifndef ZORVI_BENCH_HEAP_HOOKS_H_
#define ZORVI_BENCH_HEAP_HOOKS_H_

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

}  // namespace

#endif  // ZORVI_BENCH_HEAP_HOOKS_H_
