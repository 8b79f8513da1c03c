/*
 * Converts samples between 16-bit or 8-bit integers and floats over strided areas, and reverses
 * byte order in place. The three public copies differ only in their sample types and in the
 * conversion they hand to the shared loop, which does all the addressing. Both float-to-integer
 * copies go through one clamping and rounding step, so 8-bit and 16-bit output round alike.
 */
#include "dng/dng_area_copy.h"

#include <cstddef>

namespace zv::dng {

namespace {

// Distances in samples, not bytes, held signed and pointer-sized so that a negative step moves
// backwards.
struct Steps {
  ptrdiff_t row, col, plane;
};

// One body for the three conversions: convert(sample) gives the stored value.
template <typename S, typename D, typename Convert>
void copy_area(const S* src, D* dst, uint32_t rows, uint32_t cols, uint32_t planes, Steps s,
               Steps d, Convert convert) {
  if (rows == 0 || cols == 0) return;
  for (uint32_t r = 0; r < rows; ++r) {
    // The index is made signed before multiplying; as an unsigned product a negative step would
    // wrap to a huge offset.
    const S* sRow = src + static_cast<ptrdiff_t>(r) * s.row;
    D* dRow = dst + static_cast<ptrdiff_t>(r) * d.row;
    for (uint32_t c = 0; c < cols; ++c) {
      const S* sPix = sRow + static_cast<ptrdiff_t>(c) * s.col;
      D* dPix = dRow + static_cast<ptrdiff_t>(c) * d.col;
      for (uint32_t p = 0; p < planes; ++p) {
        dPix[static_cast<ptrdiff_t>(p) * d.plane] = convert(sPix[static_cast<ptrdiff_t>(p) * s.plane]);
      }
    }
  }
}

// Clamped to [0, 1] (NaN to 0), scaled, plus 0.5, truncated; saturates where
// a range near 2^32 would leave the unsigned range.
uint32_t float_to_integer(float v, float range) {
  if (v > 1.0f) v = 1.0f;
  // Written as a negated test because NaN fails each comparison: it passes the line above
  // unchanged and becomes 0 here.
  if (!(v > 0.0f)) v = 0.0f;
  // With range 255, v = 0.5 gives 127.5 + 0.5 and is stored as 128.
  const float x = v * range + 0.5f;
  // A pixelRange of UINT32_MAX rounds up to 2^32 as a float, and converting that to uint32_t would
  // be undefined.
  if (x >= 4294967296.0f) return UINT32_MAX;
  return static_cast<uint32_t>(x);
}

template <typename D>
void copy_float_area(const float* src, D* dst, uint32_t rows, uint32_t cols, uint32_t planes, Steps s,
                     Steps d, uint32_t pixelRange) {
  const float range = static_cast<float>(pixelRange);
  // pixelRange must fit in D, since the cast keeps only the low bits of the scaled value.
  copy_area(src, dst, rows, cols, planes, s, d,
            [range](float v) { return static_cast<D>(float_to_integer(v, range)); });
}

}  // namespace

void DoCopyArea16_R32(const uint16_t* src, float* dst, uint32_t rows, uint32_t cols, uint32_t planes,
                      int32_t sRowStep, int32_t sColStep, int32_t sPlaneStep, int32_t dRowStep,
                      int32_t dColStep, int32_t dPlaneStep, uint32_t pixelRange) {
  // Needs a nonzero pixelRange. Nothing is clamped in this direction, so a sample above pixelRange
  // comes out above 1.
  const float scale = 1.0f / static_cast<float>(pixelRange);
  copy_area(src, dst, rows, cols, planes, {sRowStep, sColStep, sPlaneStep},
            {dRowStep, dColStep, dPlaneStep},
            [scale](uint16_t x) { return static_cast<float>(x) * scale; });
}

void DoCopyAreaR32_16(const float* src, uint16_t* dst, uint32_t rows, uint32_t cols, uint32_t planes,
                      int32_t sRowStep, int32_t sColStep, int32_t sPlaneStep, int32_t dRowStep,
                      int32_t dColStep, int32_t dPlaneStep, uint32_t pixelRange) {
  copy_float_area(src, dst, rows, cols, planes, {sRowStep, sColStep, sPlaneStep},
                  {dRowStep, dColStep, dPlaneStep}, pixelRange);
}

void DoCopyAreaR32_8(const float* src, uint8_t* dst, uint32_t rows, uint32_t cols, uint32_t planes,
                     int32_t sRowStep, int32_t sColStep, int32_t sPlaneStep, int32_t dRowStep,
                     int32_t dColStep, int32_t dPlaneStep, uint32_t pixelRange) {
  copy_float_area(src, dst, rows, cols, planes, {sRowStep, sColStep, sPlaneStep},
                  {dRowStep, dColStep, dPlaneStep}, pixelRange);
}

void doSwapBytes16(uint16_t* samples, uint32_t count) {
  // The shifts work on a promoted int; the cast drops the bits above 16, so 0x1234 becomes 0x3412.
  for (uint32_t i = 0; i < count; ++i) samples[i] = static_cast<uint16_t>(samples[i] << 8 | samples[i] >> 8);
}

void doSwapBytes32(uint32_t* samples, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t v = samples[i];
    // For 0x11223344 the four terms are 0x44000000, 0x330000, 0x2200 and 0x11, which join to
    // 0x44332211.
    samples[i] = v << 24 | (v & 0xFF00u) << 8 | (v >> 8 & 0xFF00u) | v >> 24;
  }
}

}  // namespace zv::dng
