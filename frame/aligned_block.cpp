// 16-byte aligned blocks of the JPEG decoder: the raw block's address sits in
// the word just before the aligned one.
#include <cstddef>
#include <cstdint>

#include "frame/os_wrappers.h"
#include "zorvi/kivoj_engine.h"

namespace {

constexpr uintptr_t kAlignMask = 15;
// Slack asked for beyond the block: room for the back-pointer and the
// alignment (the block lies sizeof(void*) to sizeof(void*) + 15 bytes in).
constexpr size_t kAlignSlack = 47;

}  // namespace

void* KIVO_FakeMalloc(KIVOJ_DecoderInfo* /*state*/, size_t size) {
  if (size > SIZE_MAX - kAlignSlack) return nullptr;
  const size_t total = (size + kAlignSlack) & ~static_cast<size_t>(kAlignMask);
  void* raw = ZORVIKIVO_OsMalloc(total);
  if (raw == nullptr) return nullptr;
  const uintptr_t base = reinterpret_cast<uintptr_t>(raw);
  const uintptr_t block = (base + sizeof(void*) + kAlignMask) & ~kAlignMask;
  reinterpret_cast<void**>(block)[-1] = raw;
  return reinterpret_cast<void*>(block);
}

void KIVO_FakeFree(void* block) {
  if (block == nullptr) return;
  ZORVIKIVO_OsFree(static_cast<void**>(block)[-1]);
}
