/*
 * Hands out typed values from a file or a memory block through one 4096-byte window. A typed read
 * first tests its bounds against mBufferSize, then copies bytes out of the window, reloading it as
 * needed, and then moves mPosition. mPosition alone says where reading goes on; the window is
 * matched to it at the next copy, so callers may assign it at will. The tag-value functions build
 * on the typed reads and convert between field types. A copied stream borrows its source, which
 * must outlive it.
 */
#include "dng/dng_stream.h"

#include <cstring>
#include <limits>
#include <utility>

#include "dng/dng_errors.h"
#include "dng/dng_safe_math.h"
#include "frame/os_wrappers.h"
#include "platform/android_log.h"

namespace zv::dng {

namespace {

// A negative size counts as 0; a plain cast to 64 bits would make it huge and let the bounds tests
// pass.
uint64_t readable_size(int32_t size) { return size > 0 ? static_cast<uint64_t>(size) : 0u; }

}  // namespace

ZorviDngStream::ZorviDngStream() { clearWindow(); }

ZorviDngStream::ZorviDngStream(std::string path) : mPath(std::move(path)) {
  clearWindow();
  // Stays false through the early returns, which also leave mFile null and both sizes 0.
  mIsValid = false;
  FILE* f = ZORVIKIVO_OsFopen(mPath.c_str(), "rb");
  if (f == nullptr) return;
  // A length that ftell cannot tell (past 2 GiB on 32-bit hosts) or that does
  // not fit the signed sizes is refused like a file that cannot be opened.
  long length = -1;
  if (ZORVIKIVO_OsFseek(f, 0, SEEK_END) == 0) length = ZORVIKIVO_OsFtell(f);
  if (length < 0 || static_cast<unsigned long>(length) > std::numeric_limits<int32_t>::max() ||
      ZORVIKIVO_OsFseek(f, 0, SEEK_SET) != 0) {
    ZORVIKIVO_OsFclose(f);
    return;
  }
  mFile = f;
  mIsFile = true;
  mOwnsFile = true;
  mIsValid = true;
  mBufferSize = mLength = static_cast<int32_t>(length);
  // Needs mFile, mIsFile and mLength, so it comes after them.
  refill(0);
}

ZorviDngStream::ZorviDngStream(char* buffer, uint32_t size) {
  clearWindow();
  mBuffer = reinterpret_cast<uint8_t*>(buffer);
  // A size of 2 GiB or more turns negative here, so that every read fails.
  mBufferSize = mLength = static_cast<int32_t>(size);
  if (mBuffer == nullptr) mBufferSize = mLength = 0;
  refill(0);
}

ZorviDngStream::ZorviDngStream(ZorviDngStream* other) {
  clearWindow();
  if (other != nullptr) copyFrom(*other);
}

ZorviDngStream::ZorviDngStream(ZorviDngStream& other) {
  clearWindow();
  copyFrom(other);
}

ZorviDngStream::~ZorviDngStream() {
  // Copies keep both ownership flags false, so that a shared buffer or file is released once, by
  // its owner.
  if (mOwnsBuffer) ZORVIKIVO_OsFree(mBuffer);
  mOwnsBuffer = false;
  mBufferSize = 0;
  mBuffer = nullptr;
  if (mOwnsFile && mFile != nullptr) ZORVIKIVO_OsFclose(mFile);
  mFile = nullptr;
  mOwnsFile = false;
}

void ZorviDngStream::clearWindow() {
  std::memset(mWindow, 0, sizeof mWindow);
  mWindowIndex = mWindowLength = mWindowStart = mWindowEnd = 0;
}

// Copies neither the ownership flags nor mPath. Both streams then share one FILE and its offset,
// which works because refill seeks before it reads.
void ZorviDngStream::copyFrom(const ZorviDngStream& other) {
  mBuffer = other.mBuffer;
  mBufferSize = other.mBufferSize;
  mLength = other.mLength;
  mBigEndian = other.mBigEndian;
  mPosition = other.mPosition;
  mFile = other.mFile;
  mIsFile = other.mIsFile;
  mIsValid = true;
  mWindowIndex = other.mWindowIndex;
  mWindowLength = other.mWindowLength;
  mWindowStart = other.mWindowStart;
  mWindowEnd = other.mWindowEnd;
  std::memcpy(mWindow, other.mWindow, mWindowLength <= sizeof mWindow ? mWindowLength : sizeof mWindow);
}

// With 10000 source bytes, start 8192 loads 1808 bytes and sets the window to 8192..10000. A start
// at or past the end gives an empty window, which GetData takes as the end of the source.
void ZorviDngStream::refill(uint64_t start) {
  const uint64_t length = readable_size(mLength);
  uint64_t n = start < length ? length - start : 0;
  if (n > kDngStreamWindowBytes) n = kDngStreamWindowBytes;
  std::memset(mWindow, 0, sizeof mWindow);
  // start is below 2^31 whenever n is not 0.
  if (n != 0) {
    if (mIsFile) {
      // A failed seek or short read leaves zeros, as the window was cleared.
      if (mFile != nullptr && ZORVIKIVO_OsFseek(mFile, static_cast<long>(start), SEEK_SET) == 0) {
        ZORVIKIVO_OsFread(mWindow, 1, static_cast<size_t>(n), mFile);
      }
    } else if (mBuffer != nullptr) {
      std::memcpy(mWindow, mBuffer + start, static_cast<size_t>(n));
    }
  }
  mWindowStart = static_cast<uint32_t>(start);
  mWindowLength = static_cast<uint32_t>(n);
  mWindowEnd = mWindowStart + mWindowLength;
  mWindowIndex = 0;
}

// May span several windows: at position 4090 with window 0..4096, a request for 10 bytes takes 6
// from this window, reloads from 4096 and takes the other 4.
void ZorviDngStream::GetData(void* dst, uint32_t n) {
  uint8_t* out = static_cast<uint8_t*>(dst);
  const uint64_t p = mPosition;
  // A position equal to mWindowEnd also counts as inside: nothing is left in the window then, and
  // the loop below loads the bytes that follow.
  if (mWindowStart <= p && p <= mWindowEnd) {
    mWindowIndex = static_cast<uint32_t>(p - mWindowStart);
  } else {
    refill(p);
  }
  if (n == 0) return;
  // Compares with what is left instead of adding n to the index, which could wrap for a large n.
  while (n > mWindowLength - mWindowIndex) {
    const uint32_t left = mWindowLength - mWindowIndex;
    if (left != 0) {
      std::memcpy(out, mWindow + mWindowIndex, left);
      out += left;
      mWindowIndex += left;
      n -= left;
    }
    refill(mWindowEnd);
    if (mWindowLength == 0) {
      // The source ended early (only when the caller skipped the bounds
      // test): hand out zeros rather than loop.
      std::memset(out, 0, n);
      return;
    }
  }
  std::memcpy(out, mWindow + mWindowIndex, n);
  mWindowIndex += n;
}

void ZorviDngStream::checkReadable(uint64_t n) const {
  const uint64_t size = readable_size(mBufferSize);
  // n is tested first so that size - n cannot wrap. With 100 bytes and n = 4, positions up to 96
  // pass.
  if (n <= size && mPosition <= size - n) return;
  __android_log_print(ANDROID_LOG_ERROR, kDngLogTag, "size : %d mPosition : %d mBufferSize %d",
                      static_cast<int32_t>(static_cast<uint32_t>(n)),
                      static_cast<int32_t>(static_cast<uint32_t>(mPosition)), mBufferSize);
  Throw_dng_error(kDngErrBadFormat, nullptr, "Stream Buffer Overflow Error");
}

// The order matters: a failed check throws before dst or the position changes, and GetData needs
// the position from before the move.
void ZorviDngStream::read(void* dst, uint32_t n) {
  checkReadable(n);
  GetData(dst, n);
  mPosition += n;
}

uint8_t ZorviDngStream::get_ZMUINT8() {
  uint8_t b;
  read(&b, 1);
  return b;
}

uint16_t ZorviDngStream::get_ZMUINT16() {
  uint8_t b[2];
  read(b, 2);
  // Bytes 12 34 (hex) give 0x1234 in big-endian mode and 0x3412 otherwise.
  return mBigEndian ? static_cast<uint16_t>(b[0] << 8 | b[1]) : static_cast<uint16_t>(b[1] << 8 | b[0]);
}

uint32_t ZorviDngStream::get_ZMUINT32() {
  uint8_t b[4];
  read(b, 4);
  if (mBigEndian) {
    // The bytes are widened before the shift, since a plain uint8_t becomes a signed int and a
    // high first byte would reach its sign bit.
    return static_cast<uint32_t>(b[0]) << 24 | static_cast<uint32_t>(b[1]) << 16 |
           static_cast<uint32_t>(b[2]) << 8 | b[3];
  }
  return static_cast<uint32_t>(b[3]) << 24 | static_cast<uint32_t>(b[2]) << 16 |
         static_cast<uint32_t>(b[1]) << 8 | b[0];
}

uint32_t ZorviDngStream::get_ZMFLOAT() { return get_ZMUINT32(); }

double ZorviDngStream::get_ZMDOUBLE() {
  uint64_t bits;
  // When only 4 to 7 bytes remain, the first read here succeeds and moves the position before the
  // second throws. The little-endian branch tests all 8 at once.
  if (mBigEndian) {
    const uint64_t hi = get_ZMUINT32();
    const uint64_t lo = get_ZMUINT32();
    bits = hi << 32 | lo;
  } else {
    uint8_t b[8];
    read(b, 8);
    bits = 0;
    for (int i = 7; i >= 0; --i) bits = bits << 8 | b[i];
  }
  double d;
  std::memcpy(&d, &bits, sizeof d);
  return d;
}

void ZorviDngStream::GET(void* dst, uint32_t n) { read(dst, n); }

// Works in a pair with getTagValue_ZMDOUBLE, which sends the unsigned integer types back here.
// This cannot loop, because those types are read directly above the default case.
uint32_t ZorviDngStream::getTagValue_ZMUINT32(uint32_t type) {
  switch (type) {
    case kTagTypeByte: return get_ZMUINT8();
    case kTagTypeShort: return get_ZMUINT16();
    case kTagTypeLong:
    case kTagTypeIfd: return get_ZMUINT32();
    default: {
      // Clamp, add 0.5, truncate.
      const double x = getTagValue_ZMDOUBLE(type);
      // Written as a negation so that NaN gives 0 too. The next test keeps the cast in range:
      // converting a double too large for uint32_t is undefined.
      if (!(x > 0.0)) return 0;
      if (x >= 4294967295.0) return UINT32_MAX;
      return static_cast<uint32_t>(x + 0.5);
    }
  }
}

int32_t ZorviDngStream::getTagValue_ZMINT32(uint32_t type) {
  switch (type) {
    // The narrow cast restores the sign: byte 0xFF becomes -1, not 255.
    case kTagTypeSByte: return static_cast<int8_t>(get_ZMUINT8());
    case kTagTypeSShort: return static_cast<int16_t>(get_ZMUINT16());
    case kTagTypeSLong: return static_cast<int32_t>(get_ZMUINT32());
    default: return round_i32(getTagValue_ZMDOUBLE(type));
  }
}

// Integer types pass through the 32-bit readers without loss, as a double holds every 32-bit
// integer exactly.
double ZorviDngStream::getTagValue_ZMDOUBLE(uint32_t type) {
  switch (type) {
    case kTagTypeByte:
    case kTagTypeShort:
    case kTagTypeLong:
    case kTagTypeIfd: return getTagValue_ZMUINT32(type);
    case kTagTypeSByte:
    case kTagTypeSShort:
    case kTagTypeSLong: return getTagValue_ZMINT32(type);
    case kTagTypeRational: {
      // Separate statements fix the reading order, numerator first. Both are read before the zero
      // test, so the position moves 8 bytes even when the result is 0.
      const uint32_t n = get_ZMUINT32();
      const uint32_t d = get_ZMUINT32();
      return d == 0 ? 0.0 : static_cast<double>(n) / static_cast<double>(d);
    }
    case kTagTypeSRational: {
      const int32_t n = static_cast<int32_t>(get_ZMUINT32());
      const int32_t d = static_cast<int32_t>(get_ZMUINT32());
      return d == 0 ? 0.0 : static_cast<double>(n) / static_cast<double>(d);
    }
    case kTagTypeFloat: {
      const uint32_t bits = get_ZMFLOAT();
      float f;
      std::memcpy(&f, &bits, sizeof f);
      return f;
    }
    case kTagTypeDouble: return get_ZMDOUBLE();
    default: return 0.0;
  }
}

namespace {

// Scales x and d by ten until x reaches a million or d ten thousand, so a
// real value keeps about six significant digits.
void scale_to_denominator(double& x, uint32_t& d, bool positive) {
  // 3.14159 becomes 31415.9 with d = 10000. The limit on d ends the loop after at most four steps,
  // even for tiny values. Negative values need their own test, as they are all below a million.
  while ((positive ? x < 1000000.0 : x > -1000000.0) && d < 10000) {
    x *= 10.0;
    d *= 10;
  }
}

}  // namespace

// Starts from 0/1, which is what negative values and NaN return. A RATIONAL keeps its stored pair
// unreduced, even with a zero denominator.
ZorviDngUrational ZorviDngStream::getTagValue_urational(uint32_t type) {
  ZorviDngUrational r(0, 1);
  switch (type) {
    case kTagTypeByte:
    case kTagTypeShort:
    case kTagTypeLong:
    case kTagTypeIfd:
      r.n = getTagValue_ZMUINT32(type);
      break;
    case kTagTypeRational:
      r.n = get_ZMUINT32();
      r.d = get_ZMUINT32();
      break;
    case kTagTypeSByte:
    case kTagTypeSShort:
    case kTagTypeSLong: {
      const int32_t v = getTagValue_ZMINT32(type);
      if (v >= 1) r.n = static_cast<uint32_t>(v);
      break;
    }
    case kTagTypeSRational: {
      const int32_t n = static_cast<int32_t>(get_ZMUINT32());
      const int32_t d = static_cast<int32_t>(get_ZMUINT32());
      // Unequal signs mean a negative value, which stays 0/1; -3/-4 goes on and becomes 3/4.
      if ((n < 0) != (d < 0)) break;
      // Negation in unsigned arithmetic: exact also for INT32_MIN.
      r.n = n < 0 ? 0u - static_cast<uint32_t>(n) : static_cast<uint32_t>(n);
      r.d = d < 0 ? 0u - static_cast<uint32_t>(d) : static_cast<uint32_t>(d);
      break;
    }
    default: {
      double x = getTagValue_ZMDOUBLE(type);
      if (x > 0.0) {
        scale_to_denominator(x, r.d, true);
        r.n = saturate_u32(x + 0.5);
      }
      break;
    }
  }
  return r;
}

// Only SRATIONAL keeps its stored pair. Other types go through a double, so the integer 5 is
// scaled to 50000 over 10000.
ZorviDngSrational ZorviDngStream::getTagValue_srational(uint32_t type) {
  ZorviDngSrational r(0, 1);
  if (type == kTagTypeSRational) {
    r.n = static_cast<int32_t>(get_ZMUINT32());
    r.d = static_cast<int32_t>(get_ZMUINT32());
    return r;
  }
  double x = getTagValue_ZMDOUBLE(type);
  if (x != x) return r;  // NaN
  uint32_t d = 1;
  if (x > 0.0) {
    scale_to_denominator(x, d, true);
    r.n = saturate_i32(x + 0.5);
  } else {
    scale_to_denominator(x, d, false);
    // The half is subtracted here so that it moves a negative value away from zero, mirroring the
    // branch above.
    r.n = saturate_i32(x - 0.5);
  }
  r.d = static_cast<int32_t>(d);
  return r;
}

}  // namespace zv::dng
