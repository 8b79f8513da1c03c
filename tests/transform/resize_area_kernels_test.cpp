// The NEON row kernel of the area resize against its scalar twin: counts
// from 1 to three vector steps plus one, unaligned rows, any sample columns.
#include <gtest/gtest.h>

#include <vector>

#include "tests/transform/transform_test_util.h"
#include "transform/resize_area_kernels.h"

namespace zv::transform::test {
namespace {

TEST(AreaResizeKernels, NeonEqualsScalar) {
  constexpr int kRowPixels = 64;
  for (int count = 1; count <= 13; ++count) {
    for (int offset : {0, 1, 3}) {
      SCOPED_TRACE(std::to_string(count) + " +" + std::to_string(offset));
      const auto rows = random_bytes(2 * kRowPixels * 4 + offset, count * 7 + offset);
      const uint8_t* r1 = rows.data() + offset;
      const uint8_t* r2 = r1 + kRowPixels * 4;
      const auto picks = random_bytes(2 * count, count);
      std::vector<uint32_t> x1(count), x2(count);
      for (int k = 0; k < count; ++k) {
        x1[k] = picks[k] % kRowPixels;
        x2[k] = picks[count + k] % kRowPixels;
      }
      x1[0] = kRowPixels - 1;  // the last pixel of the row is reachable
      std::vector<uint8_t> want(count * 4 + 16, 0xC3), got = want;
      area_row_rgba_c(r1, r2, want.data(), x1.data(), x2.data(), count);
      area_row_rgba_neon(r1, r2, got.data(), x1.data(), x2.data(), count);
      ASSERT_EQ(first_difference(got, want, 4), "");
      for (int k = 0; k < 4; ++k) {  // scalar twin: the quarters of pixel 0's samples
        const int v = (r1[x1[0] * 4 + k] >> 2) + (r1[x2[0] * 4 + k] >> 2) +
                      (r2[x1[0] * 4 + k] >> 2) + (r2[x2[0] * 4 + k] >> 2);
        ASSERT_EQ(want[k], v);
      }
      ASSERT_EQ(want[count * 4], 0xC3);  // nothing past the row
    }
  }
}

}  // namespace
}  // namespace zv::transform::test
