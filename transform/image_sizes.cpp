// Byte counts of images, checked against overflow before any allocation.
#include <cstdint>

#include "transform/transform.h"

namespace zv::transform {
namespace {

// Computes byte counts in 64-bit arithmetic and rejects negative sizes and totals above the
// smaller of PTRDIFF_MAX and SIZE_MAX before narrowing to size_t. On failure *bytes keeps its old
// value.
uint64_t byte_limit() {
  return PTRDIFF_MAX < SIZE_MAX ? static_cast<uint64_t>(PTRDIFF_MAX) : SIZE_MAX;
}

}  // namespace

bool image_bytes(int32_t width, int32_t height, size_t bytes_per_unit, size_t* bytes) {
  if (width < 0 || height < 0) {
    return false;
  }
  const uint64_t limit = byte_limit();
  const uint64_t pixels = static_cast<uint64_t>(width) * static_cast<uint64_t>(height);
  // Dividing the limit keeps the test itself from overflowing, which pixels * bytes_per_unit could
  // do; the first check guards the division against a zero unit.
  if (bytes_per_unit != 0 && pixels > limit / bytes_per_unit) {
    return false;
  }
  *bytes = static_cast<size_t>(pixels * bytes_per_unit);
  return true;
}

bool yuv420_bytes(int32_t width, int32_t height, size_t* bytes) {
  if (width < 0 || height < 0) {
    return false;
  }
  const uint64_t limit = byte_limit();
  const uint64_t luma = static_cast<uint64_t>(width) * static_cast<uint64_t>(height);
  const uint64_t chroma = static_cast<uint64_t>(chroma_extent(width)) *
                          static_cast<uint64_t>(chroma_extent(height)) * 2;
  // Testing luma first means the unsigned limit - luma cannot wrap.
  if (luma > limit || chroma > limit - luma) {
    return false;
  }
  *bytes = static_cast<size_t>(luma + chroma);
  return true;
}

}  // namespace zv::transform
