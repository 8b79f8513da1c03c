// ZorviDngStream: the one reader of DNG bytes, over a file or a caller's
// buffer. It keeps a position (public: callers seek by assigning mPosition),
// a byte order and a 4096-byte read window; every typed read is bounded by
// mBufferSize, and a read that would pass it logs its size and position and
// throws kDngErrBadFormat ("Stream Buffer Overflow Error").
//
// Sources are at most 2 GiB: a file longer than INT32_MAX bytes is refused
// like one that cannot be opened (mIsValid false, sizes 0, every read fails).
#ifndef ZORVI_DNG_DNG_STREAM_H_
#define ZORVI_DNG_DNG_STREAM_H_

#include <cstdint>
#include <cstdio>
#include <string>

#include "dng/dng_tag_types.h"

namespace zv::dng {

constexpr uint32_t kDngStreamWindowBytes = 4096;

class ZorviDngStream {
 public:
  // No source: every read fails.
  ZorviDngStream();
  // Opens `path` read-only; on failure mIsValid is false and the sizes 0.
  explicit ZorviDngStream(std::string path);
  // The caller's buffer, neither copied nor owned.
  ZorviDngStream(char* buffer, uint32_t size);
  // A second reader over the same source, with the same byte order, position
  // and window; it owns neither buffer nor file.
  explicit ZorviDngStream(ZorviDngStream* other);
  ZorviDngStream(ZorviDngStream& other);
  ZorviDngStream& operator=(const ZorviDngStream&) = delete;
  ~ZorviDngStream();

  void setLittleEndian() { mBigEndian = false; }
  void setBigEndian() { mBigEndian = true; }
  bool isLittleEndian() const { return !mBigEndian; }
  uint32_t getPosition() const { return static_cast<uint32_t>(mPosition); }
  uint64_t getPositionInOriginalFile() const { return mPosition; }

  // Bounded reads at mPosition, swapped in big-endian mode; each advances
  // the position by its size.
  uint8_t get_ZMUINT8();
  uint16_t get_ZMUINT16();
  uint32_t get_ZMUINT32();
  uint32_t get_ZMFLOAT();  // the bits of an IEEE single
  // Big-endian: two bounded 32-bit reads, the high word first.
  double get_ZMDOUBLE();
  // n raw bytes, never swapped.
  void GET(void* dst, uint32_t n);

  // Unbounded copy of n bytes at mPosition through the window; does not move
  // the position. Callers check the bounds first.
  void GetData(void* dst, uint32_t n);

  // Throws the overrun error unless n bytes can be read at mPosition. The
  // typed reads call it; parsers call it before sizing a buffer by a count.
  void checkReadable(uint64_t n) const;

  // One value of a TIFF field type at the position. ASCII, UNDEFINED and
  // codes outside 1..13 read as 0 and consume nothing. Conversions from
  // FLOAT and DOUBLE saturate, and NaN reads as 0.
  uint32_t getTagValue_ZMUINT32(uint32_t type);
  int32_t getTagValue_ZMINT32(uint32_t type);
  double getTagValue_ZMDOUBLE(uint32_t type);
  ZorviDngUrational getTagValue_urational(uint32_t type);
  ZorviDngSrational getTagValue_srational(uint32_t type);

  bool mOwnsBuffer = false;      // when set, the destructor frees mBuffer (ZORVIKIVO_OsFree)
  uint8_t* mBuffer = nullptr;    // memory source (borrowed); null for a file
  int32_t mBufferSize = 0;       // bytes that may be read
  int32_t mLength = 0;           // source length; limits window refills
  bool mBigEndian = false;
  bool mIsValid = true;          // false only when the file could not be opened
  uint64_t mPosition = 0;        // offset of the next byte to read
  FILE* mFile = nullptr;         // file source; null for memory
  std::string mPath;
  uint8_t mWindow[kDngStreamWindowBytes];
  uint32_t mWindowIndex = 0;     // next byte of mWindow to hand out
  uint32_t mWindowLength = 0;    // valid bytes in mWindow
  uint32_t mWindowStart = 0;     // source offset of mWindow[0]
  uint32_t mWindowEnd = 0;       // mWindowStart + mWindowLength
  bool mIsFile = false;          // window refills come from mFile
  bool mOwnsFile = false;        // this stream opened mFile

 private:
  void clearWindow();
  void copyFrom(const ZorviDngStream& other);
  // Loads the window with the source bytes from `start` on.
  void refill(uint64_t start);
  void read(void* dst, uint32_t n);
};

// Puts a stream's byte order back when the scope ends, on every exit.
class ZorviDngByteOrderGuard {
 public:
  explicit ZorviDngByteOrderGuard(ZorviDngStream& s) : s_(s), big_(s.mBigEndian) {}
  ~ZorviDngByteOrderGuard() { s_.mBigEndian = big_; }
  ZorviDngByteOrderGuard(const ZorviDngByteOrderGuard&) = delete;
  ZorviDngByteOrderGuard& operator=(const ZorviDngByteOrderGuard&) = delete;

 private:
  ZorviDngStream& s_;
  bool big_;
};

}  // namespace zv::dng

#endif  // ZORVI_DNG_DNG_STREAM_H_
