// Compiler hints shared by the hot loops.
#ifndef ZORVI_PLATFORM_COMPILER_H_
#define ZORVI_PLATFORM_COMPILER_H_

#define ZV_ALWAYS_INLINE inline __attribute__((always_inline))
#define ZV_NOINLINE __attribute__((noinline))
#define ZV_LIKELY(x) __builtin_expect(!!(x), 1)
#define ZV_UNLIKELY(x) __builtin_expect(!!(x), 0)

#endif  // ZORVI_PLATFORM_COMPILER_H_
