// Shared helpers of the fuzz targets: options taken from the input's tail,
// exact-size copies (so an overread leaves the allocation) and a sink that
// reads every output byte.
#ifndef ZORVI_TESTS_FUZZ_FUZZ_INPUT_H_
#define ZORVI_TESTS_FUZZ_FUZZ_INPUT_H_

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace zv::fuzz {

// Largest image (pixels) a target decodes or transforms.
constexpr uint64_t kMaxPixels = 4u << 20;

// The input with option bytes popped from its end; missing bytes read as 0.
class Input {
 public:
  Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  uint8_t tail8() {
    if (size_ == 0) return 0;
    return data_[--size_];
  }
  uint16_t tail16() {
    const uint16_t hi = tail8();
    return static_cast<uint16_t>((hi << 8) | tail8());
  }
  const uint8_t* data() const { return data_; }
  size_t size() const { return size_; }

 private:
  const uint8_t* data_;
  size_t size_;
};

// A heap block of exactly `size` bytes (at least one allocated), freed on
// scope exit.
class Block {
 public:
  explicit Block(size_t size) : size_(size), p_(static_cast<uint8_t*>(std::malloc(size ? size : 1))) {}
  Block(const uint8_t* src, size_t size) : Block(size) {
    if (p_ != nullptr && size != 0) std::memcpy(p_, src, size);
  }
  ~Block() { std::free(p_); }
  Block(const Block&) = delete;
  Block& operator=(const Block&) = delete;
  uint8_t* get() const { return p_; }
  size_t size() const { return size_; }
  // Fills the block with the bytes of `src` repeated (0x80 without any).
  void fill_from(const uint8_t* src, size_t n) {
    if (p_ == nullptr) return;
    if (n == 0) {
      std::memset(p_, 0x80, size_);
      return;
    }
    for (size_t i = 0; i < size_; i += n) std::memcpy(p_ + i, src, size_ - i < n ? size_ - i : n);
  }

 private:
  size_t size_;
  uint8_t* p_;
};

// Reads every byte so that uninitialised output is used.
inline void consume(const uint8_t* p, size_t n) {
  uint32_t sum = 0;
  for (size_t i = 0; i < n; ++i) sum = sum * 31u + p[i];
  volatile uint32_t sink = sum;
  (void)sink;
}

// Folds a value into a volatile word, so that the work behind it is kept.
inline void sink(double v) {
  static volatile uint32_t word = 0;
  uint64_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  word = word + static_cast<uint32_t>(bits ^ bits >> 32);
}

// Bytes of a w x h image of a colour format code; 0 for an unknown code or a
// side below 1.
inline size_t format_bytes(int32_t format, int64_t w, int64_t h) {
  if (w < 1 || h < 1) return 0;
  const uint64_t uw = static_cast<uint64_t>(w), uh = static_cast<uint64_t>(h);
  const uint64_t hw = (uw + 1) / 2, hh = (uh + 1) / 2;
  switch (format) {
    case 0: case 9: return 2 * uw * uh;
    case 1: case 15: return 3 * uw * uh;
    case 5: case 7: case 8: return 4 * uw * uh;
    case 2: return uw * uh + 2 * hw * hh;
    case 3: return uw * uh + 2 * hw * uh;
    case 14: return uw * uh + 2 * uw * hh;
    case 17: return ((2 * uw + 3) & ~static_cast<uint64_t>(3)) * uh;
    case 18: case 19: return uw * uh + 2 * hw * hh;
    default: return 0;
  }
}

}  // namespace zv::fuzz

#endif  // ZORVI_TESTS_FUZZ_FUZZ_INPUT_H_
