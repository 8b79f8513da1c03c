// The NEON row kernel of the area resize against its scalar twin: counts
// from 1 to three vector steps plus one, rows and destination at every
// placement, any sample columns up to the last pixel of the rows.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/transform/transform_test_util.h"
#include "transform/resize_area_kernels.h"

namespace zv::transform::test {
namespace {

TEST(AreaResizeKernels, NeonEqualsScalar) {
  constexpr int kRowPixels = 64;
  for (int count : kernel_widths(4)) {
    for (Placement where : kPlacements) {
      SCOPED_TRACE(std::to_string(count) + " " + placement_name(where));
      const PlacedBuffer r1(random_bytes(kRowPixels * 4, count * 7), where);
      const PlacedBuffer r2(random_bytes(kRowPixels * 4, count * 7 + 1), where);
      const auto picks = random_bytes(2 * count, count);
      std::vector<uint32_t> x1(count), x2(count);
      for (int k = 0; k < count; ++k) {
        x1[k] = picks[k] % kRowPixels;
        x2[k] = picks[count + k] % kRowPixels;
      }
      x1[0] = kRowPixels - 1;  // the last pixel of the rows is reachable
      const auto out = expect_twins_agree({4 * static_cast<size_t>(count)}, where,
                                          [&](bool vector, uint8_t** dst) {
                                            (vector ? area_row_rgba_neon : area_row_rgba_c)(
                                                r1.data(), r2.data(), dst[0], x1.data(),
                                                x2.data(), count);
                                          });
      for (int k = 0; k < 4; ++k) {  // the scalar twin: the quarters of pixel 0's samples
        const uint8_t* a = r1.data();
        const uint8_t* b = r2.data();
        const int v = (a[x1[0] * 4 + k] >> 2) + (a[x2[0] * 4 + k] >> 2) + (b[x1[0] * 4 + k] >> 2) +
                      (b[x2[0] * 4 + k] >> 2);
        ASSERT_EQ(out[0][k], v) << "byte " << k;
      }
    }
  }
}

}  // namespace
}  // namespace zv::transform::test
