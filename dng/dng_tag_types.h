// The vocabulary that all DNG parsing shares: TIFF field types and their
// sizes, the tag acceptance predicates, the two rational types, buffer-size
// and rounding arithmetic, and the 16- and 24-bit float formats.
#ifndef ZORVI_DNG_DNG_TAG_TYPES_H_
#define ZORVI_DNG_DNG_TAG_TYPES_H_

#include <cstdint>

#include "dng/dng_geometry.h"

namespace zv::dng {

// TIFF field-type codes. 1, 3, 4 and 11 also serve as pixel types of image
// buffers, and 7 as the pixel type of an empty buffer.
constexpr uint16_t kTagTypeByte = 1;
constexpr uint16_t kTagTypeAscii = 2;
constexpr uint16_t kTagTypeShort = 3;
constexpr uint16_t kTagTypeLong = 4;
constexpr uint16_t kTagTypeRational = 5;
constexpr uint16_t kTagTypeSByte = 6;
constexpr uint16_t kTagTypeUndefined = 7;
constexpr uint16_t kTagTypeSShort = 8;
constexpr uint16_t kTagTypeSLong = 9;
constexpr uint16_t kTagTypeSRational = 10;
constexpr uint16_t kTagTypeFloat = 11;
constexpr uint16_t kTagTypeDouble = 12;
constexpr uint16_t kTagTypeIfd = 13;

// Bytes of one value of a field type; 0 for unknown codes (14 and 15 are
// sized 2 and 8 although no value of them is ever read).
uint32_t TagTypeSize(uint32_t type);

// Photometric interpretations the predicates test for.
constexpr uint32_t kPhotometricCfa = 32803;
constexpr uint32_t kPhotometricLinearRaw = 34892;

// Tag acceptance predicates. The parent and tag codes name the tag for
// diagnostics only; none of them logs.
// True when tagType is one of t0..t3 (unused slots hold 0, so type 0 passes
// whenever a slot is 0).
bool CheckTagType(uint32_t parentCode, uint32_t tagCode, uint32_t tagType, uint16_t t0,
                  uint16_t t1 = 0, uint16_t t2 = 0, uint16_t t3 = 0);
// minCount <= count <= max(minCount, maxCount): maxCount 0 asks for exactly minCount.
bool CheckTagCount(uint32_t parentCode, uint32_t tagCode, uint32_t count, uint32_t minCount,
                   uint32_t maxCount = 0);
bool CheckCFA(uint32_t parentCode, uint32_t tagCode, uint32_t photometric);
bool CheckRawIFD(uint32_t parentCode, uint32_t tagCode, uint32_t photometric);
bool CheckMainIFD(uint32_t parentCode, uint32_t tagCode, uint32_t newSubFileType);
bool CheckColorImage(uint32_t parentCode, uint32_t tagCode, uint32_t samplesPerPixel);

// A denominator of 0 means "no value" and reads as 0.0.
struct ZorviDngUrational {
  uint32_t n = 0;
  uint32_t d = 0;

  ZorviDngUrational() = default;
  ZorviDngUrational(uint32_t nn, uint32_t dd) : n(nn), d(dd) {}

  double getReal64() const;
  // x <= 0 (or NaN): 0/1; dd 0: 0/0; else round(x * dd) / dd, saturating.
  void setReal64(double x, uint32_t dd);
  // Divides both by f while both are divisible and d >= f. Factors 0 and 1
  // change nothing.
  void reduceByFactor(uint32_t f);
};

struct ZorviDngSrational {
  int32_t n = 0;
  int32_t d = 0;

  ZorviDngSrational() = default;
  ZorviDngSrational(int32_t nn, int32_t dd) : n(nn), d(dd) {}

  double getReal64() const;
  // x 0 (or NaN): 0/1; dd 0: 0/0; else x * dd rounded half away from zero
  // (saturating) over dd. Negative values are kept.
  void setReal64(double x, int32_t dd);
  // As for the unsigned type; factors 0, 1 and -1 change nothing, and the
  // loop stops at a zero denominator.
  void reduceByFactor(int32_t f);
};

enum PaddingType : uint32_t {
  padNone = 0,     // rows packed
  pad16Bytes = 1,  // each row of each plane padded to a multiple of 16 bytes
};

// Bytes of a buffer of size.v rows by size.h columns of `planes` planes of
// pixelType samples. A negative side throws kDngErrMemory ("Negative tile
// size"); a product past 32 bits throws kDngErrOverflow.
uint32_t ComputeBufferSize(uint32_t pixelType, const ZorviDngPoint& size, uint32_t planes,
                           PaddingType padding);
// Rounds value up to a multiple of 16 / pixelSize samples (16 for sizes other
// than 1, 2, 4 and 8); false when the result does not fit in 32 bits.
bool RoundUpForPixelSize(uint32_t value, uint32_t pixelSize, uint32_t* result);
// The smallest multiple of `multiple` >= value; false for multiple 0 or when
// the result does not fit in 32 bits.
bool RoundUpUint32ToMultiple(uint32_t value, uint32_t multiple, uint32_t* result);
// a / b rounded up; 0 when a or b is 0.
uint32_t SafeUint32DivideUp(uint32_t a, uint32_t b);
// Store the result and return true, or return false (nothing stored) when it
// does not fit.
bool SafeInt32Sub(int32_t a, int32_t b, int32_t* result);
bool SafeUint32Mult(uint32_t a, uint32_t b, uint32_t* result);
bool SafeUint32Add(uint32_t a, uint32_t b, uint32_t* result);

// Bits of the IEEE single of a half float: infinity gives +-65504, NaN +0,
// subnormals are normalised.
uint32_t DNG_HalfToFloat(uint16_t h);
// Bits of the IEEE single of a 24-bit float (three bytes, most significant
// first: sign, 7 exponent bits with bias 63, 16 mantissa bits).
uint32_t DNG_FP24ToFloat(const uint8_t* p);

}  // namespace zv::dng

#endif  // ZORVI_DNG_DNG_TAG_TYPES_H_
