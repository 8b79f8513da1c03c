// Planning of the multi-core 1/8 decode (zorvi/zorvikivo_multiscan.h).
#ifndef ZORVI_JPEG_DECODER_MODES_EIGHTH_MULTISCAN_H_
#define ZORVI_JPEG_DECODER_MODES_EIGHTH_MULTISCAN_H_

#include <cstdint>

namespace zv::jpeg {

constexpr int32_t kMultiscanMinInterval = 12;
constexpr int32_t kMultiscanMaxInterval = 64;

// The multiscan interval of an image of `pixels` in `input_bytes`: 12, or
// more for images of 8 megapixels or more that spend many bytes per pixel
// (at most 64).
int32_t multiscan_interval(int64_t pixels, int64_t input_bytes);

// Bytes of compressed data one speculative chunk covers.
inline int64_t multiscan_chunk_span(int32_t interval) {
  const int32_t i = interval > kMultiscanMinInterval ? interval : kMultiscanMinInterval;
  return 32768 + int64_t{i} * 16384;
}

// What the last multi-core decode on any thread did (a test hook): chunks
// merged, chunks the main decoder found in sync, MCUs taken from chunks.
struct MultiscanStats {
  int32_t chunks, synced, merged;
};
MultiscanStats multiscan_last_stats();

// Test hook: moves every chunk's guessed start by `bytes` (0 by default).
void set_multiscan_start_shift(int64_t bytes);

}  // namespace zv::jpeg

#endif  // ZORVI_JPEG_DECODER_MODES_EIGHTH_MULTISCAN_H_
