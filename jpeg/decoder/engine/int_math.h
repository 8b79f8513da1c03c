// Integer helpers of the JPEG decoder, one definition each.
#ifndef ZORVI_JPEG_DECODER_ENGINE_INT_MATH_H_
#define ZORVI_JPEG_DECODER_ENGINE_INT_MATH_H_

#include <cstdint>

namespace zv::jpeg {

// ceil(a / b), 0 when b is 0.
constexpr uint64_t ceil_div(uint64_t a, uint64_t b) { return b == 0 ? 0 : (a + b - 1) / b; }

// v less its remainder by m (toward zero), v itself when m is not positive.
constexpr int64_t floor_to_multiple(int64_t v, int64_t m) { return m > 0 ? v - v % m : v; }

// trunc(value) as an unsigned 32-bit size: 0 for NaN and values up to 0,
// UINT32_MAX from 2^32 - 1 on.
constexpr uint32_t trunc_u32(double value) {
  if (!(value > 0.0)) return 0;
  if (value >= 4294967295.0) return UINT32_MAX;
  return static_cast<uint32_t>(value);
}

// Greatest common divisor with the sign of the last non-zero remainder;
// gcd(INT32_MIN, -1) is -1 (no trap).
constexpr int32_t GCD(int32_t a, int32_t b) {
  while (b != 0) {
    const int32_t r = b == -1 ? 0 : a % b;
    a = b;
    b = r;
  }
  return a;
}

// a x b / gcd(a, b), the product taken in 32 bits with wrap-around; 0 when
// either is 0.
constexpr int32_t LCM(int32_t a, int32_t b) {
  if (a == 0 || b == 0) return 0;
  const int32_t product =
      static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
  const int32_t divisor = GCD(a, b);
  return divisor == -1 ? static_cast<int32_t>(0u - static_cast<uint32_t>(product))
                       : product / divisor;
}

// value rounded up to a multiple of n, a power of two (32-bit wrap-around).
constexpr int32_t round_up_pow2(int32_t value, int32_t n) {
  const uint32_t sum = static_cast<uint32_t>(value) + static_cast<uint32_t>(n) - 1u;
  return static_cast<int32_t>(sum & ~(static_cast<uint32_t>(n) - 1u));
}

}  // namespace zv::jpeg

#endif  // ZORVI_JPEG_DECODER_ENGINE_INT_MATH_H_
