// Owned heap blocks, objects and sequences of the DNG decoder, all allocated
// through the frame wrappers. A failed allocation throws std::bad_alloc,
// which the entry points report as kDngErrUnknown (a plain allocation
// failure, not a DNG error).
#ifndef ZORVI_DNG_DNG_MEMORY_H_
#define ZORVI_DNG_DNG_MEMORY_H_

#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>
#include <vector>

#include "frame/os_wrappers.h"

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
  // Exchanges the blocks of two owners.
  void swap(DngBlock& other) noexcept {
    std::swap(data_, other.data_);
    std::swap(size_, other.size_);
  }

  uint8_t* data() const { return data_; }
  size_t size() const { return size_; }

 private:
  uint8_t* data_ = nullptr;  // owned, from ZORVIKIVO_OsMalloc
  size_t size_ = 0;
};

// Constructs a T in a block of the frame wrappers; dng_delete destroys it and
// frees the block (null is ignored).
template <typename T, typename... Args>
T* dng_new(Args&&... args) {
  void* p = ZORVIKIVO_OsMalloc(sizeof(T));
  if (p == nullptr) throw std::bad_alloc();
  try {
    return new (p) T(std::forward<Args>(args)...);
  } catch (...) {
    ZORVIKIVO_OsFree(p);
    throw;
  }
}

template <typename T>
void dng_delete(T* p) {
  if (p == nullptr) return;
  p->~T();
  ZORVIKIVO_OsFree(p);
}

// The one owner of an object made by dng_new. The deleter is bound where the
// object is handed over, so a record can own objects of classes that are
// only declared where the record is (the stage records of later steps).
template <typename T>
class DngOwned {
 public:
  DngOwned() = default;
  ~DngOwned() { reset(); }
  DngOwned(const DngOwned&) = delete;
  DngOwned& operator=(const DngOwned&) = delete;
  DngOwned(DngOwned&& other) noexcept : p_(other.p_), destroy_(other.destroy_) {
    other.p_ = nullptr;
  }
  DngOwned& operator=(DngOwned&& other) noexcept {
    if (this != &other) {
      reset();
      p_ = other.p_;
      destroy_ = other.destroy_;
      other.p_ = nullptr;
    }
    return *this;
  }

  // Makes a new object; the old one (if any) is destroyed once the new one
  // exists.
  template <typename... Args>
  T& make(Args&&... args) {
    adopt(dng_new<T>(std::forward<Args>(args)...));
    return *p_;
  }
  // Takes an object made by dng_new.
  void adopt(T* p) {
    T* old = p_;
    void (*old_destroy)(T*) = destroy_;
    p_ = p;
    destroy_ = &destroy_object;
    if (old != nullptr) old_destroy(old);
  }
  // Destroys the object (if any); the owner is empty before the destructor
  // runs.
  void reset() {
    T* p = p_;
    p_ = nullptr;
    if (p != nullptr) destroy_(p);
  }
  // Hands the object to the caller, who must dng_delete it.
  T* release() {
    T* p = p_;
    p_ = nullptr;
    return p;
  }
  void swap(DngOwned& other) noexcept {
    std::swap(p_, other.p_);
    std::swap(destroy_, other.destroy_);
  }

  T* get() const { return p_; }
  T* operator->() const { return p_; }
  T& operator*() const { return *p_; }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  static void destroy_object(T* p) { dng_delete(p); }

  T* p_ = nullptr;                  // owned
  void (*destroy_)(T*) = nullptr;   // bound by adopt
};

// Allocator of the decoder's sequences.
template <typename T>
struct DngAllocator {
  using value_type = T;
  DngAllocator() = default;
  template <typename U>
  DngAllocator(const DngAllocator<U>&) noexcept {}
  T* allocate(size_t n) {
    if (n > SIZE_MAX / sizeof(T)) throw std::bad_alloc();
    void* p = ZORVIKIVO_OsMalloc(n * sizeof(T) != 0 ? n * sizeof(T) : 1);
    if (p == nullptr) throw std::bad_alloc();
    return static_cast<T*>(p);
  }
  void deallocate(T* p, size_t) noexcept { ZORVIKIVO_OsFree(p); }
  template <typename U>
  bool operator==(const DngAllocator<U>&) const noexcept { return true; }
  template <typename U>
  bool operator!=(const DngAllocator<U>&) const noexcept { return false; }
};

template <typename T>
using DngList = std::vector<T, DngAllocator<T>>;

}  // namespace zv::dng

#endif  // ZORVI_DNG_DNG_MEMORY_H_
