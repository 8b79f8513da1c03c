// Row kernels of the fast 1:1 writers: RGB565 conversion of one or two luma
// rows that share their chroma (chroma per pixel or per pixel pair, stored
// forward or backward), and the chroma re-arrangements of the YUV outputs.
// Scalar references (_c) and NEON forms (_neon) give the same bytes for
// every count; one dispatch point chooses the set. No kernel reads or writes
// outside the samples and pixels its counts name.
#ifndef ZORVI_JPEG_DECODER_BLOCKS_FAST_WRITER_KERNELS_H_
#define ZORVI_JPEG_DECODER_BLOCKS_FAST_WRITER_KERNELS_H_

#include <cstddef>
#include <cstdint>

#include "jpeg/decoder/blocks/ycc_rgb_kernels.h"

namespace zv::jpeg {

// RGB565 rows: n pixels; pixel i from luma y0[i] (and y1[i]) with chroma
// sample i, or i >> 1 for the half-width kernels. Pixel i of a row is stored
// at out + i x step 16-bit pixels: step 1 forward, -1 backward (both run in
// vectors), any other step pixel by pixel. y1 null: one row only (out1 is
// not used).
using FastRgb565Fn = void (*)(uint32_t n, const uint8_t* y0, const uint8_t* y1,
                              const uint8_t* cb, const uint8_t* cr, uint8_t* out0,
                              uint8_t* out1, int32_t step);
// out[2k] = a[k], out[2k + 1] = b[k] for k < pairs.
using FastInterleaveFn = void (*)(uint32_t pairs, const uint8_t* a, const uint8_t* b,
                                  uint8_t* out);
// From m samples: the even samples c[2k], k < ceil(m / 2) (thin), or the
// truncating means (c[2k] + c[2k + 1]) >> 1, k < m / 2, then c[m - 1] when m
// is odd (average).
using FastHalveFn = void (*)(uint32_t m, const uint8_t* c, uint8_t* out);
// From m samples of a and of b: out[2k] = a[2k], out[2k + 1] = b[2k] for
// k < ceil(m / 2).
using FastHalvePairsFn = void (*)(uint32_t m, const uint8_t* a, const uint8_t* b, uint8_t* out);

struct FastWriterKernels {
  FastRgb565Fn rgb565_full;  // chroma per pixel
  FastRgb565Fn rgb565_half;  // chroma per pixel pair
  FastInterleaveFn interleave;
  FastHalveFn thin;
  FastHalveFn average;
  FastHalvePairsFn thin_pairs;
};

const FastWriterKernels& fast_writer_kernels_c();
const FastWriterKernels& fast_writer_kernels_neon();

// The set for this process (scalar when force-scalar is on).
const FastWriterKernels& select_fast_writer();

// ---- Scalar definitions, shared by the references and the vector tails ----

// Pixels [x0, n) of the RGB565 rows.
template <bool kHalf>
inline void rgb565_rows_scalar(uint32_t x0, uint32_t n, const uint8_t* y0, const uint8_t* y1,
                               const uint8_t* cb, const uint8_t* cr, uint8_t* out0,
                               uint8_t* out1, int32_t step) {
  const ptrdiff_t pitch = 2 * static_cast<ptrdiff_t>(step);
  for (uint32_t i = x0; i < n; ++i) {
    const uint32_t ci = kHalf ? i >> 1 : i;
    const YccChroma c = ycc_chroma(cb[ci], cr[ci]);
    const ptrdiff_t at = pitch * static_cast<ptrdiff_t>(i);
    ycc_store_pixel<YccLayout::kRgb565>(out0 + at, y0[i], c);
    if (y1 != nullptr) ycc_store_pixel<YccLayout::kRgb565>(out1 + at, y1[i], c);
  }
}

inline void interleave_scalar(uint32_t k0, uint32_t pairs, const uint8_t* a, const uint8_t* b,
                              uint8_t* out) {
  for (uint32_t k = k0; k < pairs; ++k) {
    out[2 * k] = a[k];
    out[2 * k + 1] = b[k];
  }
}

// Outputs from k0 on.
inline void thin_scalar(uint32_t k0, uint32_t m, const uint8_t* c, uint8_t* out) {
  for (uint32_t k = k0; 2 * k < m; ++k) out[k] = c[2 * k];
}

inline void average_scalar(uint32_t k0, uint32_t m, const uint8_t* c, uint8_t* out) {
  uint32_t k = k0;
  for (; 2 * k + 1 < m; ++k) {
    out[k] = static_cast<uint8_t>((c[2 * k] + c[2 * k + 1]) >> 1);
  }
  if (2 * k < m) out[k] = c[2 * k];
}

inline void thin_pairs_scalar(uint32_t k0, uint32_t m, const uint8_t* a, const uint8_t* b,
                              uint8_t* out) {
  for (uint32_t k = k0; 2 * k < m; ++k) {
    out[2 * k] = a[2 * k];
    out[2 * k + 1] = b[2 * k];
  }
}

}  // namespace zv::jpeg

#endif  // ZORVI_JPEG_DECODER_BLOCKS_FAST_WRITER_KERNELS_H_
