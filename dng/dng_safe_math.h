// Saturating conversions of doubles that may come from a file. NaN becomes
// 0 and out-of-range values (infinities included) take the nearest limit, so
// no conversion is undefined.
#ifndef ZORVI_DNG_DNG_SAFE_MATH_H_
#define ZORVI_DNG_DNG_SAFE_MATH_H_

#include <cstdint>

namespace zv::dng {

// Truncates toward zero.
inline uint32_t saturate_u32(double x) {
  if (!(x > 0.0)) return 0;
  if (x >= 4294967295.0) return UINT32_MAX;
  return static_cast<uint32_t>(x);
}

inline int32_t saturate_i32(double x) {
  if (x != x) return 0;
  if (x <= -2147483648.0) return INT32_MIN;
  if (x >= 2147483647.0) return INT32_MAX;
  return static_cast<int32_t>(x);
}

inline int64_t saturate_i64(double x) {
  if (x != x) return 0;
  if (x <= -9223372036854775808.0) return INT64_MIN;
  if (x >= 9223372036854775808.0) return INT64_MAX;
  return static_cast<int64_t>(x);
}

// Half away from zero.
inline int32_t round_i32(double x) { return saturate_i32(x >= 0.0 ? x + 0.5 : x - 0.5); }
inline int64_t round_i64(double x) { return saturate_i64(x > 0.0 ? x + 0.5 : x - 0.5); }

}  // namespace zv::dng

#endif  // ZORVI_DNG_DNG_SAFE_MATH_H_
