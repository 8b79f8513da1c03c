// Lanczos-3 kernel table, weights, the 7 x 7 pixel sum and the resize of
// one ZvImage on the calling thread (see lanczos.h).
#include "transform/lanczos.h"

#include <cmath>
#include <cstring>

#include "frame/os_wrappers.h"
#include "transform/lanczos_rows.h"

// The sums must round the same on every build: no fused multiply-adds.
#if defined(__clang__)
#pragma clang fp contract(off)
#endif

namespace zv::transform {
namespace {

// Resamples 8-bit images by making each destination pixel a weighted sum of 7 x 7 source pixels.
// lanczos_tables_build samples the kernel once and derives from it a source index and normalised
// weights per destination row and column. lanczos_rows reads those tables, gathers the source rows
// around each destination row into an edge-padded window and sums over it. It writes just the
// window and its own destination rows, so calls on separate row ranges can share the tables if
// each has its own window. ZvTransformLanczos runs the sequence for a whole image and releases the
// buffers.
constexpr double kPi = 3.141592653589793;
constexpr double kKernelRadius = 3.0;
constexpr double kTableMaxIndex = 15999.0;

double sinc_factor(double u) {
  // At u = 0 the quotient below would be 0 / 0; 1 is the limit of sin(a) / a there.
  if (std::fabs(u) < kLanczosTableStep) {
    return 1.0;
  }
  const double a = u * kPi;
  return std::sin(a) / a;
}

// Sum of one output pixel with a compile-time channel count (0: runtime).
// Per channel the terms are added row by row, column by column.
template <int kChannels>
inline void convolve(const uint8_t* window, uint8_t* out, int32_t channels, size_t pitch,
                     const double* col_w, const double* row_w) {
  // The weight products do not depend on the channel, so they are formed once per pixel.
  double w[kLanczosTaps * kLanczosTaps];
  for (int r = 0; r < kLanczosTaps; ++r) {
    for (int k = 0; k < kLanczosTaps; ++k) {
      w[r * kLanczosTaps + k] = row_w[r] * col_w[k];
    }
  }
  // Rounds half up and clamps: 99.5 gives 100. Negative kernel lobes can push a sum below 0 or
  // above 255 near sharp edges, so both clamps are needed.
  auto to_byte = [](double acc) -> uint8_t {
    const double rounded = acc + 0.5;
    // The negated comparison also sends NaN to 0, keeping it away from the integer cast.
    if (!(rounded > 0.0)) {
      return 0;
    }
    if (rounded >= 255.0) {
      return 255;
    }
    return static_cast<uint8_t>(static_cast<int32_t>(rounded));
  };
  // Both branches add a channel's terms in the same order, so a fixed channel count changes the
  // speed and not the sum.
  if constexpr (kChannels > 0) {
    double acc[kChannels] = {};
    for (int r = 0; r < kLanczosTaps; ++r) {
      const uint8_t* row = window + static_cast<size_t>(r) * pitch;
      for (int k = 0; k < kLanczosTaps; ++k) {
        const double wk = w[r * kLanczosTaps + k];
        const uint8_t* s = row + k * kChannels;
        for (int c = 0; c < kChannels; ++c) {
          const double term = wk * static_cast<double>(s[c]);
          acc[c] += term;
        }
      }
    }
    for (int c = 0; c < kChannels; ++c) {
      out[c] = to_byte(acc[c]);
    }
  } else {
    for (int32_t c = 0; c < channels; ++c) {
      double acc = 0.0;
      for (int r = 0; r < kLanczosTaps; ++r) {
        const uint8_t* row = window + static_cast<size_t>(r) * pitch + c;
        for (int k = 0; k < kLanczosTaps; ++k) {
          const double term =
              w[r * kLanczosTaps + k] * static_cast<double>(row[static_cast<size_t>(k) * channels]);
          acc += term;
        }
      }
      out[c] = to_byte(acc);
    }
  }
}

template <int kChannels>
void convolve_row(const LanczosTableView& t, const uint8_t* window, size_t pitch, uint8_t* out,
                  int32_t cols, int32_t bpp, const double* row_w) {
  for (int32_t i = 0; i < cols; ++i) {
    // The window has kLanczosReach padding pixels on its left, so x_index[i] used as an offset
    // starts the taps that many pixels before source column x_index[i], which puts that column
    // under the middle tap.
    convolve<kChannels>(window + static_cast<size_t>(t.x_index[i]) * bpp, out, bpp, pitch,
                        t.x_weights + static_cast<size_t>(i) * kLanczosTaps, row_w);
    out += bpp;
  }
}

}  // namespace

void lanczos_fill_table(float* table) {
  double x = 0.0;
  for (int32_t i = 0; i < kLanczosTableSize; ++i) {
    if (std::fabs(x) >= kKernelRadius) {
      table[i] = 0.0f;
    } else {
      table[i] = static_cast<float>(sinc_factor(x) * sinc_factor(x / kKernelRadius));
    }
    // The argument is a running sum, so its rounding error is part of the table; computing i *
    // kLanczosTableStep could change the low bits of entries.
    x += kLanczosTableStep;
  }
}

void lanczos_weights(const float* table, double* weights, double position, double scale) {
  // Only the fraction matters here, as the whole part is stored as the index. For position 2.25,
  // tap kLanczosReach lies at distance 0.25 and the next tap at -0.75.
  const double f = position - std::trunc(position);
  for (int k = 0; k < kLanczosTaps; ++k) {
    double t = f + static_cast<double>(kLanczosReach) - static_cast<double>(k);
    // When shrinking, scaled distances widen the kernel to average more source pixels: at half
    // size a tap 2 pixels away is looked up at 1. The tap count stays the same.
    if (scale < 1.0) {
      t *= scale;
    }
    double index = std::fabs(t) * kLanczosIndexScale;
    // Distances past the end of the range share the last slot. The index is then truncated, with
    // no interpolation between slots.
    if (index > kTableMaxIndex) {
      index = kTableMaxIndex;
    }
    weights[k] = static_cast<double>(table[static_cast<int32_t>(index)]);
  }
  double sum = 0.0;
  // Floating-point addition depends on order, so summing from the last tap down affects the exact
  // weights. Dividing by the sum makes them add up to about 1, which keeps flat areas at their
  // value.
  for (int k = kLanczosTaps - 1; k >= 0; --k) {
    sum += weights[k];
  }
  for (int k = 0; k < kLanczosTaps; ++k) {
    weights[k] /= sum;
  }
}

void lanczos_convolve_pixel(const uint8_t* window, uint8_t* out, int32_t channels, int32_t pitch,
                            const double* col_weights, const double* row_weights) {
  convolve<0>(window, out, channels, static_cast<size_t>(pitch), col_weights, row_weights);
}

// On success the caller owns the five blocks and releases them with lanczos_tables_free; on
// failure the partial set is released and *t is left empty.
bool lanczos_tables_build(LanczosTables* t, int32_t sw, int32_t sh, int32_t dw, int32_t dh) {
  *t = LanczosTables{};
  const size_t taps = kLanczosTaps;
  auto alloc = [](int32_t count, size_t unit) -> void* {
    size_t bytes = 0;
    // A byte count that does not fit is reported as a failed allocation.
    return image_bytes(count, 1, unit, &bytes) ? ZORVIKIVO_OsMalloc(bytes) : nullptr;
  };
  t->x_index = static_cast<int32_t*>(alloc(dw, sizeof(int32_t)));
  t->y_index = static_cast<int32_t*>(alloc(dh, sizeof(int32_t)));
  t->lookup = static_cast<float*>(alloc(kLanczosTableSize, sizeof(float)));
  t->x_weights = static_cast<double*>(alloc(dw, taps * sizeof(double)));
  t->y_weights = static_cast<double*>(alloc(dh, taps * sizeof(double)));
  const char* missing = t->x_index == nullptr     ? "iu is null"
                        : t->y_index == nullptr   ? "iv is null"
                        : t->lookup == nullptr    ? "lookup fail"
                        : t->x_weights == nullptr ? "x_kernel is null"
                        : t->y_weights == nullptr ? "y_kernel is null"
                                                  : nullptr;
  if (missing != nullptr) {
    ZV_LOGI(kTagResize, "%s", missing);
    lanczos_tables_free(t);
    return false;
  }
  lanczos_fill_table(t->lookup);
  const double y_ratio = static_cast<double>(sh) / static_cast<double>(dh);
  // The ratio is rounded to float before widening, so a ratio such as 1 / 3 differs slightly from
  // a direct double division, and so may the weights.
  const double y_scale = static_cast<double>(static_cast<float>(dh) / static_cast<float>(sh));
  for (int32_t j = 0; j < dh; ++j) {
    // Going from 4 rows to 8, y_ratio is 0.5 and row 3 maps to position 1.5: index 1, fraction
    // 0.5.
    const double position = static_cast<double>(j) * y_ratio;
    const double index = std::floor(position);
    t->y_index[j] = index < 0.0 ? 0 : index > sh - 1 ? sh - 1 : static_cast<int32_t>(index);
    lanczos_weights(t->lookup, t->y_weights + static_cast<size_t>(j) * taps, position, y_scale);
  }
  const double x_step = static_cast<double>(sw) / static_cast<double>(dw);
  const double x_scale = static_cast<double>(static_cast<float>(dw) / static_cast<float>(sw));
  // Columns accumulate their position while rows multiply, so the two can round differently even
  // for equal sizes.
  double position = 0.0;
  for (int32_t i = 0; i < dw; ++i) {
    const double index = std::floor(position);
    t->x_index[i] = index < 0.0 ? 0 : index > sw - 1 ? sw - 1 : static_cast<int32_t>(index);
    lanczos_weights(t->lookup, t->x_weights + static_cast<size_t>(i) * taps, position, x_scale);
    position += x_step;
  }
  return true;
}

void lanczos_tables_free(LanczosTables* t) {
  ZORVIKIVO_OsFree(t->lookup);
  ZORVIKIVO_OsFree(t->x_weights);
  ZORVIKIVO_OsFree(t->y_weights);
  ZORVIKIVO_OsFree(t->x_index);
  ZORVIKIVO_OsFree(t->y_index);
  *t = LanczosTables{};
}

bool lanczos_window_bytes(int32_t sw, int32_t bpp, size_t* bytes) {
  return image_bytes(sw + 2 * kLanczosReach, kLanczosTaps, static_cast<size_t>(bpp), bytes);
}

// The window must hold lanczos_window_bytes for the same sw and bpp. src is row 0 of the whole
// source, whereas dst_row is already the output for first_row.
void lanczos_rows(const LanczosTableView& t, const LanczosRows& job, uint8_t* window) {
  const size_t bpp = static_cast<size_t>(job.bpp);
  const size_t pitch = (static_cast<size_t>(job.sw) + 2 * kLanczosReach) * bpp;
  const size_t row_bytes = static_cast<size_t>(job.sw) * bpp;
  uint8_t* out = job.dst_row;
  for (int32_t j = job.first_row; j < job.first_row + job.rows; ++j) {
    for (int32_t r = 0; r < kLanczosTaps; ++r) {
      int32_t y = t.y_index[j] - kLanczosReach + r;
      // Rows beyond the image repeat its first or last row, so the taps above row 0 all read row
      // 0.
      y = y < 0 ? 0 : y > job.sh - 1 ? job.sh - 1 : y;
      const uint8_t* src = job.src + static_cast<size_t>(y) * job.src_pitch;
      uint8_t* w = window + static_cast<size_t>(r) * pitch;
      // Repeating the edge pixels on both sides lets the sums run without bounds tests.
      for (int32_t e = 0; e < kLanczosReach; ++e) {
        std::memcpy(w + e * bpp, src, bpp);
        std::memcpy(w + (kLanczosReach + e) * bpp + row_bytes, src + row_bytes - bpp, bpp);
      }
      std::memcpy(w + kLanczosReach * bpp, src, row_bytes);
    }
    const double* row_w = t.y_weights + static_cast<size_t>(j) * kLanczosTaps;
    switch (job.bpp) {
      case 1:
        convolve_row<1>(t, window, pitch, out, job.cols, job.bpp, row_w);
        break;
      case 2:
        convolve_row<2>(t, window, pitch, out, job.cols, job.bpp, row_w);
        break;
      case 4:
        convolve_row<4>(t, window, pitch, out, job.cols, job.bpp, row_w);
        break;
      // Other channel counts, 3 among them, take the runtime loop.
      default:
        convolve_row<0>(t, window, pitch, out, job.cols, job.bpp, row_w);
        break;
    }
    out += job.dst_pitch;
  }
}

}  // namespace zv::transform

using namespace zv::transform;

int32_t checkZvImage(const ZvImage* image) {
  const bool ok = image != nullptr && image->width >= 1 && image->height >= 1 &&
                  image->data != nullptr && image->channels >= 1 && image->stride >= 1;
  return ok ? 1 : 0;
}

// The caller owns the returned table; null means the allocation failed.
float* create_lanczos_lookup(void) {
  auto* table = static_cast<float*>(ZORVIKIVO_OsMalloc(kLanczosTableSize * sizeof(float)));
  if (table != nullptr) {
    lanczos_fill_table(table);
  }
  return table;
}

// Each early return, and a failed window allocation, leaves dst untouched without telling the
// caller.
void ZvTransformLanczos(const ZvImage* src, ZvImage* dst) {
  if (checkZvImage(src) == 0 || checkZvImage(dst) == 0 || src->channels != dst->channels) {
    return;
  }
  // Rows shorter than a row of pixels would overlap.
  const int64_t ch = src->channels;
  // The 64-bit ch makes both products 64-bit, so a large width cannot overflow the comparison.
  if (src->stride < src->width * ch || dst->stride < dst->width * ch) {
    return;
  }
  size_t window_bytes = 0;
  if (!lanczos_window_bytes(src->width, src->channels, &window_bytes)) {
    return;
  }
  LanczosTables t;
  if (!lanczos_tables_build(&t, src->width, src->height, dst->width, dst->height)) {
    return;
  }
  auto* window = static_cast<uint8_t*>(ZORVIKIVO_OsMalloc(window_bytes));
  if (window != nullptr) {
    std::memset(window, 0, window_bytes);
    const LanczosRows job{src->data, static_cast<size_t>(src->stride), src->width, src->height,
                          dst->data, static_cast<size_t>(dst->stride), dst->width,
                          0,         dst->height,                      src->channels};
    lanczos_rows(t.view(), job, window);
    ZORVIKIVO_OsFree(window);
  }
  lanczos_tables_free(&t);
}
