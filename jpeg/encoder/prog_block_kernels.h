// Block analysis for the AC scans of progressive encoding: the magnitudes
// of a zig-zag ordered block after the point transform and the mask of its
// non-zero ones, as a scalar reference
// (_c), a NEON twin equal to it bit for bit, and one dispatch point. The
// scan coders then walk the set bits of the masks within their band.
#ifndef ZORVI_JPEG_ENCODER_PROG_BLOCK_KERNELS_H_
#define ZORVI_JPEG_ENCODER_PROG_BLOCK_KERNELS_H_

#include <cstdint>

namespace zv::jpegenc {

struct ProgBlockInfo {
  uint16_t mag[64];   // |coefficient| >> al, zig-zag order
  uint64_t nonzero;   // bit k: mag[k] != 0
};

// `zz`: 64 coefficients in zig-zag order; `al`: the point transform, 0..13.
using ProgAnalyseFn = void (*)(const int16_t* zz, int32_t al, ProgBlockInfo* out);

void prog_analyse_block_c(const int16_t* zz, int32_t al, ProgBlockInfo* out);
void prog_analyse_block_neon(const int16_t* zz, int32_t al, ProgBlockInfo* out);

// The NEON form, or the scalar one under force-scalar.
ProgAnalyseFn select_prog_analyse();

}  // namespace zv::jpegenc

#endif  // ZORVI_JPEG_ENCODER_PROG_BLOCK_KERNELS_H_
