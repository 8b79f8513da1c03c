// Upsampler set-up, per-row drivers and replicating methods (declared with
// their exported names in zorvi/kivoj_upsample.h), and the row kernels of the
// replicating methods with their one dispatch point.
#ifndef ZORVI_JPEG_DECODER_BLOCKS_UPSAMPLE_H_
#define ZORVI_JPEG_DECODER_BLOCKS_UPSAMPLE_H_

#include <cstdint>

#include "zorvi/kivoj_upsample.h"

namespace zv::jpeg {

// Doubles a row: out[2i] = out[2i + 1] = in[i] for i < n; writes exactly 2n
// samples and reads exactly n.
using ReplicateRowFn = void (*)(const uint8_t* in, uint8_t* out, uint32_t n);

void replicate_h2_row_c(const uint8_t* in, uint8_t* out, uint32_t n);
void replicate_h2_row_neon(const uint8_t* in, uint8_t* out, uint32_t n);

// The row doubler for this process (scalar when force-scalar is on).
ReplicateRowFn select_upsample_replicate();

// Sampling kinds of the 1:1 row writers (the value of fast_rows_per_call
// while the set-up runs).
constexpr uint32_t kWriterNone = 0;
constexpr uint32_t kWriter420 = 1;     // chroma halved both ways
constexpr uint32_t kWriter422H = 2;    // chroma halved horizontally (2x1)
constexpr uint32_t kWriter422V = 3;    // chroma halved vertically (1x2)
constexpr uint32_t kWriter444 = 4;

}  // namespace zv::jpeg

#endif  // ZORVI_JPEG_DECODER_BLOCKS_UPSAMPLE_H_
