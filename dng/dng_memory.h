// Owned heap blocks of the DNG decoder, allocated through the frame wrappers.
// A failed allocation throws std::bad_alloc, which the entry points report
// as kDngErrUnknown (a plain allocation failure, not a DNG error).
#ifndef ZORVI_DNG_DNG_MEMORY_H_
#define ZORVI_DNG_DNG_MEMORY_H_

#include <cstddef>
#include <cstdint>

namespace zv::dng {

class DngBlock {
 public:
  DngBlock() = default;
  explicit DngBlock(size_t bytes) { allocate(bytes); }
  ~DngBlock() { release(); }
  DngBlock(const DngBlock&) = delete;
  DngBlock& operator=(const DngBlock&) = delete;

  // Frees any old block, then allocates `bytes` (at least one byte is
  // reserved so that a zero size still gives a block). Contents undefined.
  void allocate(size_t bytes);
  void release();

  uint8_t* data() const { return data_; }
  size_t size() const { return size_; }

 private:
  uint8_t* data_ = nullptr;  // owned, from ZORVIKIVO_OsMalloc
  size_t size_ = 0;
};

}  // namespace zv::dng

#endif  // ZORVI_DNG_DNG_MEMORY_H_
