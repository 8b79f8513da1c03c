// Chroma layout conversions between I420, NV12 and NV21 (the exported forms
// are in zorvi/zorvi_colorconvert.h).
#ifndef ZORVI_TRANSFORM_CHROMA_LAYOUT_H_
#define ZORVI_TRANSFORM_CHROMA_LAYOUT_H_

#include <cstddef>
#include <cstdint>

#include "zorvi/zorvi_colorconvert.h"

namespace zv::transform {

// The pool form runs above this many pixels, in bands of this many chroma rows.
constexpr int64_t kLayoutPoolMinPixels = 4194304;
constexpr int32_t kLayoutBandChromaRows = 512;

// Band count for ch chroma rows: (ch + 256) / 512, at least 1.
int32_t layout_band_count(int32_t ch);

// memcpy_neon over any size_t count.
void copy_bytes(uint8_t* dst, const uint8_t* src, size_t count);

}  // namespace zv::transform

#endif  // ZORVI_TRANSFORM_CHROMA_LAYOUT_H_
