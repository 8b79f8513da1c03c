/*
 * Holds the stateless arithmetic behind tag parsing: field sizes, checks of tag values, rationals,
 * buffer sizes and the widening of small floats to singles. Integer operations that could overflow
 * are mostly done in 64 bits and then tested against the 32-bit range. The checked helpers report
 * failure by returning false and leave the result unwritten, while ComputeBufferSize throws.
 */
#include "dng/dng_tag_types.h"

#include "dng/dng_errors.h"
#include "dng/dng_safe_math.h"

namespace zv::dng {

uint32_t TagTypeSize(uint32_t type) {
  switch (type) {
    case kTagTypeByte:
    case kTagTypeAscii:
    case kTagTypeSByte:
    case kTagTypeUndefined: return 1;
    case kTagTypeShort:
    case kTagTypeSShort:
    case 14: return 2;
    case kTagTypeLong:
    case kTagTypeSLong:
    case kTagTypeFloat:
    case kTagTypeIfd: return 4;
    case kTagTypeRational:
    case kTagTypeSRational:
    case kTagTypeDouble:
    case 15: return 8;
    // An unknown type has size 0, so callers can use the result as a test.
    default: return 0;
  }
}

bool CheckTagType(uint32_t, uint32_t, uint32_t tagType, uint16_t t0, uint16_t t1, uint16_t t2,
                  uint16_t t3) {
  return tagType == t0 || tagType == t1 || tagType == t2 || tagType == t3;
}

bool CheckTagCount(uint32_t, uint32_t, uint32_t count, uint32_t minCount, uint32_t maxCount) {
  // A maxCount below minCount asks for an exact count: limits 4 and 0 accept only 4.
  const uint32_t top = maxCount > minCount ? maxCount : minCount;
  return count >= minCount && count <= top;
}

bool CheckCFA(uint32_t, uint32_t, uint32_t photometric) { return photometric == kPhotometricCfa; }

bool CheckRawIFD(uint32_t, uint32_t, uint32_t photometric) {
  return photometric == kPhotometricCfa || photometric == kPhotometricLinearRaw;
}

bool CheckMainIFD(uint32_t, uint32_t, uint32_t newSubFileType) { return newSubFileType == 0; }

bool CheckColorImage(uint32_t, uint32_t, uint32_t samplesPerPixel) { return samplesPerPixel > 1; }

double ZorviDngUrational::getReal64() const {
  return d == 0 ? 0.0 : static_cast<double>(n) / static_cast<double>(d);
}

void ZorviDngUrational::setReal64(double x, uint32_t dd) {
  // NaN, zero and negative values become 0/1. A zero dd gives 0/0, which getReal64 reads as 0.
  if (!(x > 0.0)) {
    n = 0;
    d = 1;
  } else if (dd == 0) {
    n = d = 0;
  } else {
    n = saturate_u32(x * dd + 0.5);
    d = dd;
  }
}

void ZorviDngUrational::reduceByFactor(uint32_t f) {
  if (f <= 1) return;
  // With f = 10, 1500/1000 becomes 150/100 and then 15/10, where it stops. The test d >= f ends
  // the loop for 0/0, which would divide evenly forever.
  while (n % f == 0 && d % f == 0 && d >= f) {
    n /= f;
    d /= f;
  }
}

double ZorviDngSrational::getReal64() const {
  return d == 0 ? 0.0 : static_cast<double>(n) / static_cast<double>(d);
}

void ZorviDngSrational::setReal64(double x, int32_t dd) {
  if (x == 0.0 || x != x) {
    n = 0;
    d = 1;
  } else if (dd == 0) {
    n = d = 0;
  } else {
    const double y = x * dd;
    // The sign of y decides the rounding, not that of x, because dd may be negative.
    n = saturate_i32(y > 0.0 ? y + 0.5 : y - 0.5);
    d = dd;
  }
}

void ZorviDngSrational::reduceByFactor(int32_t f) {
  // A factor of 0 would divide by zero, and 1 or -1 would never bring d nearer to an end;
  // INT32_MIN / -1 also overflows.
  if (f == 0 || f == 1 || f == -1) return;
  while (d != 0 && n % f == 0 && d % f == 0 && d >= f) {
    n /= f;
    d /= f;
  }
}

namespace {

// For sizes 1, 2, 4 and 8, the number of samples that fill 16 bytes. Other sizes get 16, so the
// result is never 0 and can be divided by.
uint32_t pad_samples(uint32_t pixelSize) {
  switch (pixelSize) {
    case 1: return 16;
    case 2: return 8;
    case 4: return 4;
    case 8: return 2;
    default: return 16;
  }
}

}  // namespace

// Multiplies rows, planes, sample size and columns. For 10 rows of 100 SHORT samples in 3 planes
// with pad16Bytes, the columns round up to 104 and the result is 10 * 3 * 2 * 104 = 6240 bytes.
uint32_t ComputeBufferSize(uint32_t pixelType, const ZorviDngPoint& size, uint32_t planes,
                           PaddingType padding) {
  if (size.v < 0 || size.h < 0) Throw_dng_error(kDngErrMemory, nullptr, "Negative tile size");
  const uint32_t pixelSize = TagTypeSize(pixelType);
  uint64_t cols = static_cast<uint64_t>(size.h);
  if (padding == pad16Bytes) {
    const uint64_t m = pad_samples(pixelSize);
    cols = (cols + m - 1) / m * m;
  }
  // Each factor is below 2^33, so every partial product that passed the
  // limit test fits 64 bits.
  const uint64_t factors[] = {static_cast<uint64_t>(size.v), planes, pixelSize, cols};
  uint64_t bytes = 1;
  for (uint64_t f : factors) {
    bytes *= f;
    if (bytes > UINT32_MAX) {
      Throw_dng_error(kDngErrOverflow, nullptr, "Arithmetic overflow computing buffer size.");
    }
    if (bytes == 0) return 0;
  }
  return static_cast<uint32_t>(bytes);
}

bool RoundUpForPixelSize(uint32_t value, uint32_t pixelSize, uint32_t* result) {
  return RoundUpUint32ToMultiple(value, pad_samples(pixelSize), result);
}

bool RoundUpUint32ToMultiple(uint32_t value, uint32_t multiple, uint32_t* result) {
  if (multiple == 0) return false;
  // 17 with multiple 8 gives 24. The 64-bit sum lets a result past UINT32_MAX be seen and refused
  // instead of wrapping.
  const uint64_t r = (static_cast<uint64_t>(value) + multiple - 1) / multiple * multiple;
  if (r > UINT32_MAX) return false;
  *result = static_cast<uint32_t>(r);
  return true;
}

uint32_t SafeUint32DivideUp(uint32_t a, uint32_t b) {
  if (a == 0 || b == 0) return 0;
  // Avoids a + b - 1, which could wrap: 9 by 4 gives 8 / 4 + 1 = 3. a = 0 is handled above because
  // a - 1 would wrap.
  return (a - 1) / b + 1;
}

bool SafeInt32Sub(int32_t a, int32_t b, int32_t* result) {
  const int64_t r = static_cast<int64_t>(a) - b;
  if (r < INT32_MIN || r > INT32_MAX) return false;
  *result = static_cast<int32_t>(r);
  return true;
}

bool SafeUint32Mult(uint32_t a, uint32_t b, uint32_t* result) {
  const uint64_t r = static_cast<uint64_t>(a) * b;
  if (r > UINT32_MAX) return false;
  *result = static_cast<uint32_t>(r);
  return true;
}

bool SafeUint32Add(uint32_t a, uint32_t b, uint32_t* result) {
  const uint64_t r = static_cast<uint64_t>(a) + b;
  if (r > UINT32_MAX) return false;
  *result = static_cast<uint32_t>(r);
  return true;
}

namespace {

// The single of a small float with `mantissaBits` mantissa bits and an
// exponent field whose all-ones value marks infinity (the largest finite
// value, maxBits) or NaN (+0). Subnormals are normalised; rebias turns the
// format's exponent into the single's.
uint32_t small_float_to_single(uint32_t sign, int32_t exponent, uint32_t mantissa, int mantissaBits,
                               int32_t exponentAllOnes, int32_t rebias, uint32_t maxBits) {
  sign <<= 31;
  const uint32_t hidden = 1u << mantissaBits;
  if (exponent == exponentAllOnes) return mantissa == 0 ? (sign | maxBits) : 0u;
  if (exponent == 0) {
    if (mantissa == 0) return sign;
    // A subnormal has the scale of exponent 1 but no hidden bit. Shifting brings a bit into that
    // place, and it is then removed because the single implies it. The half 0x0001 takes 10
    // shifts, giving exponent -9, rebiased to 103, which is 2^-24.
    exponent = 1;
    while ((mantissa & hidden) == 0) {
      mantissa <<= 1;
      --exponent;
    }
    mantissa &= hidden - 1;
  }
  return sign | static_cast<uint32_t>(exponent + rebias) << 23 | mantissa << (23 - mantissaBits);
}

}  // namespace

uint32_t DNG_HalfToFloat(uint16_t h) {
  // 112 is the single's bias 127 less the half's 15: 0x3C00 has exponent 15, becomes 127 and
  // yields 1.0.
  return small_float_to_single(h >> 15, (h >> 10) & 0x1F, h & 0x3FF, 10, 31, 112, 0x477FE000u);
}

uint32_t DNG_FP24ToFloat(const uint8_t* p) {
  // The first byte is the most significant, whatever the stream's byte order. Bytes 3F 00 00 give
  // exponent 63, plus 64 is 127, so the value is 1.0.
  const uint32_t v = static_cast<uint32_t>(p[0]) << 16 | static_cast<uint32_t>(p[1]) << 8 | p[2];
  return small_float_to_single(v >> 23, (v >> 16) & 0x7F, v & 0xFFFF, 16, 127, 64, 0x5F7FFF80u);
}

}  // namespace zv::dng
