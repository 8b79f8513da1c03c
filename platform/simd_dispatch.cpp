/*
 * Answers whether kernels must run their scalar form from one cached flag, which the first query
 * fills from the environment unless set_force_scalar has stored a choice before it.
 */
#include "platform/simd_dispatch.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace zv::platform {
namespace {

std::atomic<int> g_force_scalar{-1};  // -1: not read from the environment yet

}  // namespace

bool force_scalar() {
  int v = g_force_scalar.load(std::memory_order_relaxed);
  if (v < 0) {
    const char* env = std::getenv("ZORVI_FORCE_SCALAR");
    // Unset, empty and exactly "0" leave the flag off; other text, even "00", turns it on.
    v = (env != nullptr && *env != '\0' && std::strcmp(env, "0") != 0) ? 1 : 0;
    g_force_scalar.store(v, std::memory_order_relaxed);
  }
  return v != 0;
}

void set_force_scalar(bool on) { g_force_scalar.store(on ? 1 : 0, std::memory_order_relaxed); }

}  // namespace zv::platform
