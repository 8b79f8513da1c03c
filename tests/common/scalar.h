// Forces the scalar kernels (or the vector ones) for one scope and restores
// the switch on exit, also when an ASSERT leaves the test early.
#ifndef ZORVI_TESTS_COMMON_SCALAR_H_
#define ZORVI_TESTS_COMMON_SCALAR_H_

#include "platform/simd_dispatch.h"

namespace zv::test {

class ScopedForceScalar {
 public:
  explicit ScopedForceScalar(bool on = true) : saved_(zv::platform::force_scalar()) {
    zv::platform::set_force_scalar(on);
  }
  ~ScopedForceScalar() { zv::platform::set_force_scalar(saved_); }
  ScopedForceScalar(const ScopedForceScalar&) = delete;
  ScopedForceScalar& operator=(const ScopedForceScalar&) = delete;

 private:
  bool saved_;
};

}  // namespace zv::test

#endif  // ZORVI_TESTS_COMMON_SCALAR_H_
