// Functions from [0, 1] to [0, 1] (tone curves, gamma encodings, exposure
// ramps), their generic combinators, and ZorviDng1dTable, the sampled table
// that per-pixel kernels interpolate instead of calling the function.
#ifndef ZORVI_DNG_DNG_1D_FUNCTION_H_
#define ZORVI_DNG_DNG_1D_FUNCTION_H_

#include <cstdint>

#include "dng/dng_memory.h"

namespace zv::dng {

class ZorviDng1dFunction {
 public:
  virtual ~ZorviDng1dFunction() {}
  virtual bool isIdentity() const { return false; }
  virtual double evaluate(double x) const = 0;
  // Secant search on [0, 1], at most 30 steps.
  virtual double evaluateInverse(double y) const;
};

class ZorviDng1dIdentity : public ZorviDng1dFunction {
 public:
  bool isIdentity() const override { return true; }
  double evaluate(double x) const override { return x; }
  double evaluateInverse(double y) const override { return y; }
  // The process-wide instance, made on first use; never deleted.
  static const ZorviDng1dFunction& GET();
};

// function2(pin(function1(x))), pin limiting to [0, 1]. Borrows both.
class ZorviDng1dConcatenate : public ZorviDng1dFunction {
 public:
  ZorviDng1dConcatenate(const ZorviDng1dFunction& f1, const ZorviDng1dFunction& f2)
      : function1(f1), function2(f2) {}
  bool isIdentity() const override;
  double evaluate(double x) const override;
  // function1^-1(function2^-1(y)), not pinned.
  double evaluateInverse(double y) const override;

  const ZorviDng1dFunction& function1;
  const ZorviDng1dFunction& function2;
};

// The inverse of a borrowed function.
class ZorviDng1dInverse : public ZorviDng1dFunction {
 public:
  explicit ZorviDng1dInverse(const ZorviDng1dFunction& f) : function(f) {}
  bool isIdentity() const override { return function.isIdentity(); }
  double evaluate(double x) const override { return function.evaluateInverse(x); }
  double evaluateInverse(double y) const override { return function.evaluate(y); }

  const ZorviDng1dFunction& function;
};

// tableSize intervals: entry i (0..N) is the function at i / N and entry
// N + 1 repeats entry N, so that interpolating at exactly 1.0 stays inside.
class ZorviDng1dTable {
 public:
  explicit ZorviDng1dTable(uint32_t tableSize) : tableSize(tableSize) {}
  virtual ~ZorviDng1dTable() {}
  ZorviDng1dTable(const ZorviDng1dTable&) = delete;
  ZorviDng1dTable& operator=(const ZorviDng1dTable&) = delete;

  // Allocates and fills the N + 2 samples; with subSample, samples where the
  // function bends and interpolates straight runs in between.
  void initialize(const ZorviDng1dFunction& function, bool subSample);
  // Linear interpolation at x (single precision); throws kDngErrUnknown
  // unless -1/N < x < (N + 1)/N (NaN included).
  float interpolate(float x) const;
  // A 65536-entry 16-bit table from the samples.
  void expand16(uint16_t* out) const;
  void doSubDivide(const ZorviDng1dFunction& function, uint32_t lower, uint32_t upper,
                   float maxDelta);

  DngBlock buffer;             // owned storage of the samples
  uint32_t bufferBytes = 0;    // 8 + 4 * tableSize
  float* table = nullptr;      // the samples, in buffer
  uint32_t tableSize;          // number of intervals N
};

}  // namespace zv::dng

#endif  // ZORVI_DNG_DNG_1D_FUNCTION_H_
