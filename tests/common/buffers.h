// Test buffers that catch writes outside the region a call was given.
//
// GuardedBuffer: n bytes between two guard zones of a known byte; intact()
// says whether anything touched the zones. PageEndBuffer: n bytes that end
// right before an inaccessible page, so a read or write one byte past the end
// faults in every build (not only under ASan). PlacedBuffer: either of them,
// placed as one of the axes of a kernel test (aligned, off alignment, at a
// page end).
#ifndef ZORVI_TESTS_COMMON_BUFFERS_H_
#define ZORVI_TESTS_COMMON_BUFFERS_H_

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace zv::test {

inline constexpr uint8_t kGuardByte = 0xA5;
inline constexpr size_t kGuardZone = 64;

class GuardedBuffer {
 public:
  explicit GuardedBuffer(size_t n, uint8_t fill = 0, size_t zone = kGuardZone)
      : zone_(zone), size_(n), bytes_(total_bytes(n, zone), kGuardByte) {
    std::memset(bytes_.data() + zone_, fill, n);
  }
  // A copy of bytes between the zones.
  explicit GuardedBuffer(const std::vector<uint8_t>& bytes, size_t zone = kGuardZone)
      : GuardedBuffer(bytes.size(), 0, zone) {
    if (!bytes.empty()) std::memcpy(data(), bytes.data(), bytes.size());
  }
  uint8_t* data() { return bytes_.data() + zone_; }
  const uint8_t* data() const { return bytes_.data() + zone_; }
  size_t size() const { return size_; }
  std::vector<uint8_t> contents() const { return {data(), data() + size_}; }
  // Offset of the first touched guard byte relative to data() (negative:
  // before it), or an empty text when both zones are intact.
  std::string damage() const {
    for (size_t i = 0; i < zone_; ++i) {
      if (bytes_[zone_ - 1 - i] != kGuardByte) return "guard byte -" + std::to_string(i + 1) + " written";
      if (bytes_[zone_ + size_ + i] != kGuardByte) return "guard byte +" + std::to_string(size_ + i) + " written";
    }
    return {};
  }
  bool intact() const { return damage().empty(); }

 private:
  // n bytes and both zones; a size that wraps fails the test instead of
  // leaving a short vector for the fill to run past.
  static size_t total_bytes(size_t n, size_t zone) {
    size_t total = 0;
    if (__builtin_mul_overflow(zone, size_t{2}, &total) ||
        __builtin_add_overflow(total, n, &total)) {
      throw std::length_error("GuardedBuffer of " + std::to_string(n) + " bytes");
    }
    return total;
  }

  size_t zone_;
  size_t size_;
  std::vector<uint8_t> bytes_;
};

class PageEndBuffer {
 public:
  explicit PageEndBuffer(size_t n, uint8_t fill = 0) : size_(n) {
    page_ = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    span_ = (n + page_ - 1) / page_ * page_ + page_;
    void* map = mmap(nullptr, span_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    EXPECT_NE(map, MAP_FAILED);
    if (map == MAP_FAILED) {
      span_ = 0;
      return;
    }
    map_ = static_cast<uint8_t*>(map);
    EXPECT_EQ(mprotect(map_ + span_ - page_, page_, PROT_NONE), 0);
    data_ = map_ + span_ - page_ - n;
    std::memset(data_, fill, n);
  }
  ~PageEndBuffer() {
    if (map_ != nullptr) munmap(map_, span_);
  }
  PageEndBuffer(const PageEndBuffer&) = delete;
  PageEndBuffer& operator=(const PageEndBuffer&) = delete;
  uint8_t* data() { return data_; }
  const uint8_t* data() const { return data_; }
  size_t size() const { return size_; }

 private:
  size_t size_;
  size_t page_ = 0;
  size_t span_ = 0;
  uint8_t* map_ = nullptr;
  uint8_t* data_ = nullptr;
};

// Where a kernel test puts a buffer (libyuv's test axes): at an aligned
// start, 1 or 3 bytes past one (unaligned loads and stores), or ending right
// before an inaccessible page (an access past the end faults).
enum class Placement { kAligned, kOffset1, kOffset3, kPageEnd };
inline constexpr Placement kPlacements[] = {Placement::kAligned, Placement::kOffset1,
                                            Placement::kOffset3, Placement::kPageEnd};
inline const char* placement_name(Placement p) {
  switch (p) {
    case Placement::kAligned: return "aligned";
    case Placement::kOffset1: return "offset 1";
    case Placement::kOffset3: return "offset 3";
    case Placement::kPageEnd: return "page end";
  }
  return "";
}

// n bytes placed as asked, set to fill or to a copy of bytes. The three
// first placements sit between guard zones (damage() names a touched guard
// byte); at a page end an access past the end faults instead, and damage()
// checks the zone before the bytes only.
class PlacedBuffer {
 public:
  PlacedBuffer(size_t n, Placement where, uint8_t fill = kGuardByte) {
    if (where == Placement::kPageEnd) {
      page_ = std::make_unique<PageEndBuffer>(n, fill);
    } else {
      guarded_ = std::make_unique<GuardedBuffer>(n, fill, kGuardZone + offset_of(where));
    }
  }
  PlacedBuffer(const std::vector<uint8_t>& bytes, Placement where)
      : PlacedBuffer(bytes.size(), where, 0) {
    if (!bytes.empty()) std::memcpy(data(), bytes.data(), bytes.size());
  }
  uint8_t* data() { return page_ ? page_->data() : guarded_->data(); }
  const uint8_t* data() const { return page_ ? page_->data() : guarded_->data(); }
  size_t size() const { return page_ ? page_->size() : guarded_->size(); }
  std::vector<uint8_t> contents() const { return {data(), data() + size()}; }
  std::string damage() const { return page_ ? std::string() : guarded_->damage(); }

 private:
  static size_t offset_of(Placement p) {
    return p == Placement::kOffset1 ? 1 : p == Placement::kOffset3 ? 3 : 0;
  }
  std::unique_ptr<GuardedBuffer> guarded_;
  std::unique_ptr<PageEndBuffer> page_;
};

// First differing byte of two byte runs, or an empty text when they agree.
inline std::string first_difference(const uint8_t* got, const uint8_t* want, size_t n,
                                    size_t pixel_bytes = 1) {
  for (size_t i = 0; i < n; ++i) {
    if (got[i] != want[i]) {
      return "first difference at byte " + std::to_string(i) + " (pixel " +
             std::to_string(i / pixel_bytes) + "): got " + std::to_string(got[i]) + ", want " +
             std::to_string(want[i]);
    }
  }
  return {};
}

// With row_pixels, the first differing byte's pixel as (x, y) of rows of
// that many pixels.
inline std::string first_difference(const std::vector<uint8_t>& got,
                                    const std::vector<uint8_t>& want, size_t pixel_bytes = 1,
                                    size_t row_pixels = 0) {
  if (got.size() != want.size()) {
    return "size " + std::to_string(got.size()) + " != " + std::to_string(want.size());
  }
  std::string d = first_difference(got.data(), want.data(), got.size(), pixel_bytes);
  if (!d.empty() && row_pixels > 0) {
    size_t i = 0;
    while (got[i] == want[i]) ++i;
    const size_t p = i / pixel_bytes;
    d += " at (" + std::to_string(p % row_pixels) + ", " + std::to_string(p / row_pixels) + ")";
  }
  return d;
}

}  // namespace zv::test

#endif  // ZORVI_TESTS_COMMON_BUFFERS_H_
