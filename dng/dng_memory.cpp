/*
 * Frees the old block before asking for the new one, so a failed allocation leaves the owner empty
 * and still destructible.
 */
#include "dng/dng_memory.h"

#include <new>

#include "frame/os_wrappers.h"

namespace zv::dng {

void DngBlock::allocate(size_t bytes) {
  release();
  void* p = ZORVIKIVO_OsMalloc(bytes != 0 ? bytes : 1);
  if (p == nullptr) throw std::bad_alloc();
  data_ = static_cast<uint8_t*>(p);
  size_ = bytes;
}

void DngBlock::release() {
  ZORVIKIVO_OsFree(data_);
  data_ = nullptr;
  size_ = 0;
}

}  // namespace zv::dng
