/*
 * Inverts, chains and samples one-dimensional functions on [0, 1]. The default inverse needs
 * nothing but repeated calls to evaluate, so a ZorviDng1dInverse over such a function can be
 * sampled like any other. A ZorviDng1dTable has to be filled by initialize before interpolate is
 * called; from then on it works from its samples alone and no longer needs the function. Filling
 * either evaluates each entry or goes through doSubDivide, which relies on both end samples being
 * in place.
 */
#include "dng/dng_1d_function.h"

#include <cmath>
#include <cstddef>
#include <new>

#include "dng/dng_errors.h"

namespace zv::dng {

namespace {

// Limits to [0, 1]; NaN becomes 0 so that a search never leaves the range.
double pin01(double x) {
  if (!(x > 0.0)) return 0.0;
  return x > 1.0 ? 1.0 : x;
}

}  // namespace

double ZorviDng1dFunction::evaluateInverse(double y) const {
  double x0 = 0.0, y0 = evaluate(0.0);
  double x1 = 1.0, y1 = evaluate(1.0);
  for (int step = 0; step < 30; ++step) {
    // Equal outputs mean the search has settled or the curve is flat here; stopping also keeps the
    // division below from dividing by zero.
    if (std::fabs(y1 - y0) < 1e-10) return x1;
    // Follows the line through the last two points to height y. For x * x and y = 0.25 the guesses
    // run 1, 0.25, 0.4 and on towards 0.5.
    const double x2 = pin01(x1 + (y - y1) * (x1 - x0) / (y1 - y0));
    const double y2 = evaluate(x2);
    x0 = x1;
    y0 = y1;
    x1 = x2;
    y1 = y2;
  }
  return x1;
}

const ZorviDng1dFunction& ZorviDng1dIdentity::GET() {
  static const ZorviDng1dIdentity* const instance = new ZorviDng1dIdentity();
  return *instance;
}

bool ZorviDng1dConcatenate::isIdentity() const {
  return function1.isIdentity() && function2.isIdentity();
}

double ZorviDng1dConcatenate::evaluate(double x) const {
  double p = function1.evaluate(x);
  if (p < 0.0) p = 0.0;
  if (p > 1.0) p = 1.0;
  return function2.evaluate(p);
}

double ZorviDng1dConcatenate::evaluateInverse(double y) const {
  return function1.evaluateInverse(function2.evaluateInverse(y));
}

void ZorviDng1dTable::initialize(const ZorviDng1dFunction& function, bool subSample) {
  const uint64_t bytes = 8u + 4u * static_cast<uint64_t>(tableSize);
  if (bytes > UINT32_MAX || bytes > SIZE_MAX) throw std::bad_alloc();
  // Cleared before allocating, so that if the allocation throws, interpolate refuses the table and
  // expand16 does nothing.
  table = nullptr;
  bufferBytes = 0;
  buffer.allocate(static_cast<size_t>(bytes));
  bufferBytes = static_cast<uint32_t>(bytes);
  table = reinterpret_cast<float*>(buffer.data());
  const uint32_t n = tableSize;
  if (!subSample) {
    const double step = 1.0 / n;
    for (uint32_t i = 0; i <= n; ++i) table[i] = static_cast<float>(function.evaluate(i * step));
  } else {
    table[0] = static_cast<float>(function.evaluate(0.0));
    table[n] = static_cast<float>(function.evaluate(1.0));
    const float range = std::fabs(table[n] - table[0]);
    // The largest step that may be bridged by a straight line: 1/256 of the end-to-end range, but
    // no finer than 1/256.
    const float maxDelta = (range > 1.0f ? range : 1.0f) / 256.0f;
    doSubDivide(function, 0, n, maxDelta);
  }
  table[n + 1] = table[n];
}

void ZorviDng1dTable::doSubDivide(const ZorviDng1dFunction& function, uint32_t lower,
                                  uint32_t upper, float maxDelta) {
  // The upper half is handled by the loop, the lower half by recursion, so
  // the depth stays at log2(N).
  while (true) {
    if (upper <= lower) return;
    const uint32_t range = upper - lower;
    // With N = 4096 a run longer than 16 intervals is split even when its ends are equal, so a
    // bump between them is not missed.
    const bool divide =
        range > (tableSize >> 8) || std::fabs(table[upper] - table[lower]) > maxDelta;
    if (!divide) {
      const double step = (static_cast<double>(table[upper]) - table[lower]) / range;
      double y = table[lower];
      for (uint32_t j = lower + 1; j < upper; ++j) {
        y += step;
        table[j] = static_cast<float>(y);
      }
      return;
    }
    const uint32_t middle = lower + range / 2;
    table[middle] = static_cast<float>(function.evaluate(middle * (1.0 / tableSize)));
    // Two intervals have just one inner entry, now filled; a single interval has none.
    if (range < 3) return;
    doSubDivide(function, lower, middle, maxDelta);
    lower = middle;
  }
}

float ZorviDng1dTable::interpolate(float x) const {
  const float s = static_cast<float>(tableSize) * x;
  // i = trunc(s) must lie in 0..N; the test on s also refuses NaN.
  if (table == nullptr || !(s > -1.0f && s < static_cast<float>(tableSize) + 1.0f)) {
    Throw_dng_error(kDngErrUnknown, nullptr, "ZorviDng1dTable::interpolate parameter out of range");
  }
  const int64_t i = static_cast<int64_t>(s);
  if (i < 0 || i > static_cast<int64_t>(tableSize)) {
    Throw_dng_error(kDngErrUnknown, nullptr, "ZorviDng1dTable::interpolate parameter out of range");
  }
  // For s between -1 and 0 the index truncates to 0 and f is negative, which extends the first
  // interval backwards.
  const float f = s - static_cast<float>(i);
  return (1.0f - f) * table[i] + f * table[i + 1];
}

void ZorviDng1dTable::expand16(uint16_t* out) const {
  if (table == nullptr) return;
  // Output k sits at k * N / 65535, tracked as entry j plus fraction f; for N = 4096 each output
  // moves on by about 0.0625.
  const double step = static_cast<double>(tableSize) / 65535.0;
  double f = 0.0;
  uint32_t j = 0;
  for (uint32_t k = 0; k < 65536; ++k) {
    const double e = table[j] + (static_cast<double>(table[j + 1]) - table[j]) * f;
    const double v = 0.5 + 65535.0 * e;
    uint32_t u = 0;
    if (v >= 4294967295.0) {
      u = UINT32_MAX;
    } else if (v > 0.0) {
      u = static_cast<uint32_t>(v);
    }
    out[k] = static_cast<uint16_t>(u);
    f += step;
    while (f > 1.0) {
      f -= 1.0;
      if (j < tableSize) ++j;
    }
  }
}

}  // namespace zv::dng
