// The Paeth row kernel: the NEON body equals its scalar twin for every
// pixel size and row length (rows cut inside a pixel too), on unaligned
// rows that end right before an inaccessible page, and both equal the
// textbook predictor.
#include <cstdlib>
#include <vector>

#include <gtest/gtest.h>

#include "codecs/png_unfilter_kernels.h"
#include "tests/common/buffers.h"

namespace zv::test {
namespace {

int textbook_paeth(int a, int b, int c) {
  const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  if (pa <= pb && pa <= pc) return a;
  return pb <= pc ? b : c;
}

std::vector<uint8_t> textbook_row(std::vector<uint8_t> row, const std::vector<uint8_t>& prev, size_t bpp) {
  for (size_t i = 0; i < row.size(); ++i) {
    const int a = i >= bpp ? row[i - bpp] : 0, c = i >= bpp ? prev[i - bpp] : 0;
    row[i] = static_cast<uint8_t>(row[i] + textbook_paeth(a, prev[i], c));
  }
  return row;
}

TEST(PngUnfilterKernels, PaethNeonEqualsScalarAndTheTextbook) {
  uint32_t seed = 11;
  auto next = [&seed] {
    seed = seed * 1664525u + 1013904223u;
    return static_cast<uint8_t>(seed >> 24);
  };
  for (uint32_t bpp : {1u, 2u, 3u, 4u, 6u, 8u}) {
    for (size_t n = 0; n <= 3 * 4 * bpp + 13; ++n) {
      for (size_t offset : {size_t{0}, size_t{1}, size_t{3}}) {
        SCOPED_TRACE("bpp " + std::to_string(bpp) + " bytes " + std::to_string(n) + " offset " +
                     std::to_string(offset));
        std::vector<uint8_t> row(n), prev(n);
        for (size_t i = 0; i < n; ++i) {
          row[i] = next();
          // Runs of equal and extreme values make ties and wide distances.
          prev[i] = (i / 5) % 3 == 0 ? static_cast<uint8_t>((i & 1) ? 255 : 0) : next();
        }
        const std::vector<uint8_t> want = textbook_row(row, prev, bpp);
        PageEndBuffer scalar_row(n + offset), vector_row(n + offset), above(n + offset);
        std::copy(prev.begin(), prev.end(), above.data() + offset);
        std::copy(row.begin(), row.end(), scalar_row.data() + offset);
        std::copy(row.begin(), row.end(), vector_row.data() + offset);
        codecs::unfilter_paeth_row_c(scalar_row.data() + offset, above.data() + offset, n, bpp);
        codecs::unfilter_paeth_row_neon(vector_row.data() + offset, above.data() + offset, n, bpp);
        EXPECT_EQ(first_difference(scalar_row.data() + offset, want.data(), n), "");
        EXPECT_EQ(first_difference(vector_row.data() + offset, want.data(), n), "");
      }
    }
  }
}

}  // namespace
}  // namespace zv::test
