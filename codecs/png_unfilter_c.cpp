// Scalar row kernel of the PNG Paeth filter and its dispatch point.
#include <cstdlib>

#include "codecs/png_unfilter_kernels.h"
#include "platform/simd_dispatch.h"

namespace zv::codecs {
namespace {

// The predictor without branches: photographs make its choice unpredictable.
inline int paeth(int a, int b, int c) {
  const int pa = std::abs(b - c);
  const int pb = std::abs(a - c);
  const int pc = std::abs(a + b - 2 * c);
  const int b_or_c = pb <= pc ? b : c;
  const int take_a = -static_cast<int>((pa <= pb) & (pa <= pc));
  return (a & take_a) | (b_or_c & ~take_a);
}

// The left byte and the one above it stay in registers per channel, so that
// each result feeds the next pixel without a trip through memory; kBpp
// fixes the channel count at compile time.
template <uint32_t kBpp>
void paeth_pixels(uint8_t* row, const uint8_t* prev, size_t n) {
  int a[kBpp], c[kBpp];
  for (uint32_t k = 0; k < kBpp; ++k) {
    a[k] = row[k];
    c[k] = prev[k];
  }
  size_t i = kBpp;
  for (; i + kBpp <= n; i += kBpp) {
    for (uint32_t k = 0; k < kBpp; ++k) {
      const int b = prev[i + k];
      a[k] = static_cast<uint8_t>(row[i + k] + paeth(a[k], b, c[k]));
      c[k] = b;
      row[i + k] = static_cast<uint8_t>(a[k]);
    }
  }
  // A row cut inside a pixel ends byte by byte.
  unfilter_paeth_bytes_c(row, prev, i, n, kBpp);
}

}  // namespace

void unfilter_paeth_bytes_c(uint8_t* row, const uint8_t* prev, size_t from, size_t n, uint32_t bpp) {
  for (size_t i = from; i < n; ++i) {
    row[i] = static_cast<uint8_t>(row[i] + paeth(row[i - bpp], prev[i], prev[i - bpp]));
  }
}

void unfilter_paeth_row_c(uint8_t* row, const uint8_t* prev, size_t n, uint32_t bpp) {
  const size_t head = bpp < n ? bpp : n;
  for (size_t i = 0; i < head; ++i) row[i] = static_cast<uint8_t>(row[i] + prev[i]);
  if (n <= bpp) return;
  switch (bpp) {
    case 1: paeth_pixels<1>(row, prev, n); break;
    case 2: paeth_pixels<2>(row, prev, n); break;
    case 3: paeth_pixels<3>(row, prev, n); break;
    case 4: paeth_pixels<4>(row, prev, n); break;
    case 6: paeth_pixels<6>(row, prev, n); break;
    case 8: paeth_pixels<8>(row, prev, n); break;
    default: unfilter_paeth_bytes_c(row, prev, bpp, n, bpp); break;
  }
}

PaethRowFn select_unfilter_paeth() {
  return platform::force_scalar() ? unfilter_paeth_row_c : unfilter_paeth_row_neon;
}

}  // namespace zv::codecs
