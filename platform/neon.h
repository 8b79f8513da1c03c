// NEON intrinsics: native on ARM, through SIMDe elsewhere. Kernels include
// this header only and use the plain NEON names.
#ifndef ZORVI_PLATFORM_NEON_H_
#define ZORVI_PLATFORM_NEON_H_

#if defined(__ARM_NEON) || defined(__ARM_NEON__)
#include <arm_neon.h>
#define ZV_NEON_NATIVE 1
#else
#define SIMDE_ENABLE_NATIVE_ALIASES
#include <simde/arm/neon.h>
#define ZV_NEON_NATIVE 0
#endif

#endif  // ZORVI_PLATFORM_NEON_H_
