// Lanczos-3 resampling core: the kernel table, the seven-tap weights, the
// 7 x 7 sum of one output pixel, and the plane resize the exported drivers
// (zorvi/zorvi_transform.h) and the request executor are built on.
//
// Arithmetic, identical on every build: weights in double from a float
// table without interpolation, normalised to sum 1; each output byte is
// trunc(sum + 0.5) clamped to 0..255, the sum taken row by row, column by
// column, term (row weight x column weight) x sample, never fused.
#ifndef ZORVI_TRANSFORM_LANCZOS_H_
#define ZORVI_TRANSFORM_LANCZOS_H_

#include <cstddef>
#include <cstdint>

#include "zorvi/zorvi_transform.h"

namespace zv::transform {

constexpr int32_t kLanczosTableSize = 16000;   // entries, L(x) at x = i / 4000
constexpr double kLanczosTableStep = 0.00025;
constexpr double kLanczosIndexScale = 4000.0;
constexpr int32_t kLanczosTaps = 7;            // per axis, source index - 3 .. + 3
constexpr int32_t kLanczosReach = 3;           // replicated border pixels per side
constexpr int32_t kLanczosMinBandRows = 32;

// Fills the table (kLanczosTableSize floats).
void lanczos_fill_table(float* table);

// Seven weights of a source position (>= 0); scale < 1 widens the kernel.
void lanczos_weights(const float* table, double* weights, double position, double scale);

// One output pixel from a window of 7 rows of `pitch` bytes whose first
// tap is at `window`.
void lanczos_convolve_pixel(const uint8_t* window, uint8_t* out, int32_t channels, int32_t pitch,
                            const double* col_weights, const double* row_weights);

// One interleaved plane: sw x sh pixels of bpp bytes at src resized to
// dw x dh, of which the top-left cols x rows pixels are written to dst.
// Row pitches: with a request src_stride and canvas_width pixels, else sw
// and dw pixels.
struct LanczosPlane {
  const uint8_t* src;
  int32_t sw;
  int32_t sh;
  uint8_t* dst;
  int32_t dw;
  int32_t dh;
  int32_t cols;
  int32_t rows;
  int32_t bpp;
  const ZvTransformRequest* request;  // borrowed, or null
};

// How a plane resize may run.
enum class LanczosRun {
  kCallingThread,  // one band on the calling thread
  kPool,           // bands of the pool form when there are two or more
};

// Resizes a plane; false (nothing or not all of it written) for invalid
// sizes, a request pitch below the width, or a failed allocation.
bool lanczos_resize_plane(const LanczosPlane& plane, LanczosRun run);

// zorvi_lanczos_keep_ratio with a result: true when the image was drawn.
bool lanczos_keep_ratio(const uint8_t* src, uint8_t* dst, int32_t sw, int32_t sh, int32_t dw,
                        int32_t dh, int32_t type, const ZvTransformRequest* request);

}  // namespace zv::transform

#endif  // ZORVI_TRANSFORM_LANCZOS_H_
