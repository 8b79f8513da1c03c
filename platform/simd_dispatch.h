// The one switch that every kernel dispatch point obeys. ZORVI_FORCE_SCALAR=1
// in the environment (read once) or a test's call forces the scalar kernels.
#ifndef ZORVI_PLATFORM_SIMD_DISPATCH_H_
#define ZORVI_PLATFORM_SIMD_DISPATCH_H_

namespace zv::platform {

bool force_scalar();
void set_force_scalar(bool on);

}  // namespace zv::platform

#endif  // ZORVI_PLATFORM_SIMD_DISPATCH_H_
