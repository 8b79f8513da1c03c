/*
 * Lays pixel samples out in memory and moves them between buffers and images. A pixel buffer turns
 * its planar configuration into row, column and plane steps once, at construction, and getPixel
 * maps image coordinates to an address through them. An image allocates its storage first and then
 * builds a chunky buffer pointing into it, so storage and buffer have to be replaced or exchanged
 * together. putBuffer and doPutBuffer bring samples in from buffers over other memory, and doTrim
 * rebuilds storage and buffer around a smaller area.
 */
#include "dng/dng_image.h"

#include <cstring>
#include <utility>

#include "dng/dng_errors.h"
#include "dng/dng_tag_types.h"

namespace zv::dng {

namespace {

constexpr const char kStepOverflow[] = "Arithmetic overflow in pixel buffer setup";

// Steps are held as signed 32-bit values, so a count above 2147483647 throws here instead of
// turning negative in the cast.
int32_t checked_step(uint64_t samples) {
  if (samples > static_cast<uint64_t>(INT32_MAX)) {
    Throw_dng_error(kDngErrOverflow, nullptr, kStepOverflow);
  }
  return static_cast<int32_t>(samples);
}

// Size 0, which a default-constructed buffer has, is rejected along with sizes such as 8.
void require_repeatable_size(uint32_t pixelSize) {
  if (pixelSize != 1 && pixelSize != 2 && pixelSize != 4) Throw_dng_error(kDngErrNotYetImplemented);
}

// (b - a) mod m for m > 0, in [0, m).
int64_t phase(int64_t a, int64_t b, int64_t m) {
  // The C++ remainder takes the sign of the dividend, so a negative result is lifted by one
  // period: a = 0, b = -3, m = 8 gives -3, then 5.
  const int64_t r = (b - a) % m;
  return r < 0 ? r + m : r;
}

// Copies n samples of T from src to dst, each side at its own
// sample step.
template <typename T>
void copy_samples(const uint8_t* src, ptrdiff_t srcStep, uint8_t* dst, ptrdiff_t dstStep,
                  uint32_t n) {
  const T* s = reinterpret_cast<const T*>(src);
  T* d = reinterpret_cast<T*>(dst);
  for (uint32_t i = 0; i < n; ++i) d[i * dstStep] = s[i * srcStep];
}

void copy_strided(const uint8_t* src, ptrdiff_t srcStep, uint8_t* dst, ptrdiff_t dstStep,
                  uint32_t n, uint32_t pixelSize) {
  // With both steps 1 the samples are contiguous and one block move does the row; this holds for
  // planar rows and for chunky rows of a single plane.
  if (srcStep == 1 && dstStep == 1) {
    std::memmove(dst, src, static_cast<size_t>(n) * pixelSize);
    return;
  }
  // The type is picked by sample size alone, so a float travels as a uint32_t bit pattern and no
  // value is converted. Sizes without a matching type are copied bytewise, with the steps scaled
  // from samples to bytes.
  switch (pixelSize) {
    case 1: copy_samples<uint8_t>(src, srcStep, dst, dstStep, n); break;
    case 2: copy_samples<uint16_t>(src, srcStep, dst, dstStep, n); break;
    case 4: copy_samples<uint32_t>(src, srcStep, dst, dstStep, n); break;
    default:
      for (uint32_t i = 0; i < n; ++i) {
        std::memcpy(dst + static_cast<ptrdiff_t>(i) * dstStep * pixelSize,
                    src + static_cast<ptrdiff_t>(i) * srcStep * pixelSize, pixelSize);
      }
      break;
  }
}

}  // namespace

// ---- pixel buffer -----------------------------------------------------------

ZorviDngPixelBuffer::ZorviDngPixelBuffer(const ZorviDngRect& a, uint32_t firstPlane,
                                         uint32_t planeCount, uint32_t type,
                                         uint32_t planarConfiguration, void* samples,
                                         uint32_t bytes)
    : area(a),
      plane(firstPlane),
      planes(planeCount),
      pixelType(type),
      pixelSize(TagTypeSize(type)),
      data(static_cast<uint8_t*>(samples)),
      dataSize(bytes),
      dirty(true) {
  // Widened to 64 bits so that the products below reach checked_step whole; a planar area of 70000
  // by 70000 gives 4900000000 and throws.
  const uint64_t w = area.getWidth(), h = area.getHeight(), p = planes;
  // For W = 100, H = 50 and P = 3 the row, column and plane steps are 300, 3, 1 when chunky, 100,
  // 1, 5000 when planar and 300, 1, 100 when row-interleaved.
  switch (planarConfiguration) {
    case kPlanarChunky:
      rowStep = checked_step(w * p);
      colStep = checked_step(p);
      planeStep = 1;
      break;
    case kPlanarPlanar:
      rowStep = checked_step(w);
      colStep = 1;
      planeStep = checked_step(h * w);
      break;
    case kPlanarRowInterleaved:
      rowStep = checked_step(p * w);
      colStep = 1;
      planeStep = checked_step(w);
      break;
    case kPlanarRowInterleaved16: {
      uint32_t w16 = 0;
      // The padding is worked out in samples: 100 samples of 2 bytes take 200 bytes, padded to
      // 208, so w16 is 104 and a row of 3 planes steps by 312.
      if (w > UINT32_MAX || !RoundUpForPixelSize(static_cast<uint32_t>(w), pixelSize, &w16)) {
        Throw_dng_error(kDngErrOverflow, nullptr, kStepOverflow);
      }
      rowStep = checked_step(p * w16);
      colStep = 1;
      planeStep = checked_step(w16);
      break;
    }
    default:
      Throw_dng_error(kDngErrUnknown, nullptr, "Invalid value for 'planarConfiguration'");
  }
}

void* ZorviDngPixelBuffer::getPixel(int32_t row, int32_t col, uint32_t p) const {
  // Coordinates are relative to the area's origin and the first plane held, not to zero. The
  // subtraction is done in 64 bits, because row and area.t may have opposite signs and their
  // difference may not fit 32 bits.
  const int64_t offset = (static_cast<int64_t>(row) - area.t) * rowStep +
                         (static_cast<int64_t>(col) - area.l) * colStep +
                         (static_cast<int64_t>(p) - plane) * planeStep;
  return data + static_cast<ptrdiff_t>(offset) * static_cast<ptrdiff_t>(pixelSize);
}

void ZorviDngPixelBuffer::copyBuffer(const ZorviDngPixelBuffer& other) {
  // Bytes are copied without regard to steps or area, so samples keep their coordinates only if
  // both buffers share the same layout.
  const uint32_t n = dataSize < other.dataSize ? dataSize : other.dataSize;
  if (n != 0 && data != nullptr && other.data != nullptr) std::memmove(data, other.data, n);
}

ZorviDngPoint ZorviDngPixelBuffer::RepeatPhase(const ZorviDngRect& srcArea,
                                               const ZorviDngRect& dstArea) {
  const int64_t repeatV = srcArea.getHeight();
  const int64_t repeatH = srcArea.getWidth();
  // Keeps a zero divisor out of phase. For a 2 by 2 source at (0, 0) and a destination starting at
  // (3, 5), the result is (1, 1).
  if (repeatV == 0 || repeatH == 0) return ZorviDngPoint(0, 0);
  // Both forms of the rule reduce to (dst - src) mod repeat.
  return ZorviDngPoint(static_cast<int32_t>(phase(srcArea.t, dstArea.t, repeatV)),
                       static_cast<int32_t>(phase(srcArea.l, dstArea.l, repeatH)));
}

void ZorviDngPixelBuffer::RepeatArea(const ZorviDngRect&, const ZorviDngRect&) {
  require_repeatable_size(pixelSize);
}

void ZorviDngPixelBuffer::RepeatSubArea(const ZorviDngRect& subArea, uint32_t, uint32_t) {
  if (area.t < subArea.t || area.b > subArea.b || area.l < subArea.l || area.r > subArea.r) {
    require_repeatable_size(pixelSize);
  }
}

// ---- image --------------------------------------------------------------------

ZorviDngImage::ZorviDngImage(const ZorviDngRect& b, uint32_t planeCount, uint32_t type)
    : bounds(b), planes(planeCount), pixelType(type) {
  if (bounds.t >= bounds.b || planes == 0 || bounds.l >= bounds.r || TagTypeSize(pixelType) == 0) {
    Throw_dng_error(kDngErrBadFormat, nullptr, "ZorviDngImage::ZorviDngImage");
  }
  // An unsigned height of 3000000000 becomes -1294967296 in this cast, which is what the sign test
  // below detects.
  const ZorviDngPoint size(static_cast<int32_t>(bounds.getHeight()),
                           static_cast<int32_t>(bounds.getWidth()));
  // Extents above 2^31 (bounds spanning both signs) cannot be sized.
  if (size.v < 0 || size.h < 0) Throw_dng_error(kDngErrOverflow, nullptr, kStepOverflow);
  dataSize = ComputeBufferSize(pixelType, size, planes, pad16Bytes);
  data.allocate(dataSize);
  // Has to follow the allocation, since the buffer keeps the address of the storage.
  buffer.make(bounds, 0u, planes, pixelType, kPlanarChunky, data.data(), dataSize);
}

uint32_t ZorviDngImage::getPixelSize() const { return TagTypeSize(pixelType); }

// The buffer points into the storage, so swapping one without the other would leave each image
// viewing the other's samples. The baseImage and factor of a row-interleaved image are not
// exchanged.
void ZorviDngImage::swapDngImage(ZorviDngImage& other) {
  std::swap(bounds, other.bounds);
  std::swap(planes, other.planes);
  std::swap(pixelType, other.pixelType);
  buffer.swap(other.buffer);
  data.swap(other.data);
  std::swap(dataSize, other.dataSize);
}

void ZorviDngImage::putBuffer(const ZorviDngPixelBuffer& src) {
  const ZorviDngRect overlap = src.area & bounds;
  // Returns before the sample size is compared, so a buffer that misses the image is ignored even
  // when its sample size differs.
  if (overlap.isEmpty() || src.plane >= planes) return;
  const ZorviDngPixelBuffer& dst = *buffer;
  if (src.pixelSize != dst.pixelSize) {
    Throw_dng_error(kDngErrBadFormat, nullptr, "ZorviDngImage::putBuffer");
  }
  const uint32_t cols = overlap.getWidth();
  // A buffer with first plane 1 and 4 planes, put into a 3-plane image, copies planes 1 and 2.
  const uint32_t lastPlane = src.plane + src.planes < planes ? src.plane + src.planes : planes;
  for (int32_t row = overlap.t; row < overlap.b; ++row) {
    // Going plane by plane lets the two sides differ in planar configuration: each address comes
    // from its own buffer's steps, and each run advances by its own colStep.
    for (uint32_t p = src.plane; p < lastPlane; ++p) {
      copy_strided(static_cast<const uint8_t*>(src.getPixel(row, overlap.l, p)), src.colStep,
                   static_cast<uint8_t*>(dst.getPixel(row, overlap.l, p)), dst.colStep, cols,
                   dst.pixelSize);
    }
  }
}

void ZorviDngImage::doPutBuffer(const ZorviDngPixelBuffer& src) {
  // A buffer whose first column lies outside the image is ignored whole, even if later columns
  // would overlap; putBuffer clips such a buffer instead.
  if (src.plane >= planes || src.area.l < bounds.l || src.area.l >= bounds.r || src.rowStep <= 0 ||
      src.data == nullptr) {
    return;
  }
  const ZorviDngPixelBuffer& dst = *buffer;
  const int32_t top = src.area.t > bounds.t ? src.area.t : bounds.t;
  const int32_t bottom = src.area.b < bounds.b ? src.area.b : bounds.b;
  // Rows move as stored bytes, with no column or plane steps applied, so the source needs the
  // sample size and chunky plane order of the image for its samples to land in place.
  const uint64_t rowBytes = static_cast<uint64_t>(src.rowStep) * src.pixelSize;
  for (int32_t row = top; row < bottom; ++row) {
    const uint8_t* from = static_cast<const uint8_t*>(src.getPixel(row, src.area.l, src.plane));
    uint8_t* to = static_cast<uint8_t*>(dst.getPixel(row, src.area.l, src.plane));
    const ptrdiff_t fromAt = from - src.data;
    const ptrdiff_t toAt = to - dst.data;
    // The sign is tested before the casts to unsigned, and a row starting outside either storage
    // is skipped, so the remaining-byte subtractions below cannot wrap.
    if (fromAt < 0 || toAt < 0 || static_cast<uint64_t>(fromAt) >= src.dataSize ||
        static_cast<uint64_t>(toAt) >= dst.dataSize) {
      continue;
    }
    uint64_t n = rowBytes;
    // With 600 row bytes and 400 left in the source, 400 are copied.
    if (n > src.dataSize - static_cast<uint64_t>(fromAt)) n = src.dataSize - static_cast<uint64_t>(fromAt);
    if (n > dst.dataSize - static_cast<uint64_t>(toAt)) n = dst.dataSize - static_cast<uint64_t>(toAt);
    std::memmove(to, from, static_cast<size_t>(n));
  }
}

void ZorviDngImage::doTrim(const ZorviDngRect& rect) {
  if (rect.isEmpty() || rect.t < bounds.t || rect.l < bounds.l || rect.b > bounds.b ||
      rect.r > bounds.r) {
    Throw_dng_error(kDngErrBadFormat, nullptr, "ZorviDngImage::doTrim");
  }
  const uint32_t h = rect.getHeight(), w = rect.getWidth();
  const ZorviDngRect trimmed(0, 0, static_cast<int32_t>(h), static_cast<int32_t>(w));
  const uint32_t bytes =
      ComputeBufferSize(pixelType, ZorviDngPoint(trimmed.b, trimmed.r), planes, pad16Bytes);
  DngBlock storage(bytes);
  const ZorviDngPixelBuffer& old = *buffer;
  // Matches the chunky row step of the trimmed buffer, so rows pack without gaps. Trimming to (2,
  // 4, 6, 10) with 3 planes of 2 bytes gives 36 bytes a row, and old row 3 starts at byte 36.
  const size_t rowBytes = static_cast<size_t>(w) * planes * old.pixelSize;
  for (uint32_t i = 0; i < h; ++i) {
    std::memcpy(storage.data() + i * rowBytes, old.getPixel(rect.t + static_cast<int32_t>(i), rect.l),
                rowBytes);
  }
  DngOwned<ZorviDngPixelBuffer> trimmedBuffer;
  trimmedBuffer.make(trimmed, 0u, planes, pixelType, kPlanarChunky, storage.data(), bytes);
  // Nothing throws from here on; the old storage and buffer leave with the
  // locals.
  data.swap(storage);
  // The trimmed buffer took its address before the storage was swapped, so this relies on the swap
  // handing over the memory without moving the bytes.
  buffer.swap(trimmedBuffer);
  dataSize = bytes;
  bounds = trimmed;
}

// Allocates separate storage of the same shape and copies no samples from base, which must outlive
// this object as long as baseImage is used.
ZorviDngRowInterleavedImage::ZorviDngRowInterleavedImage(ZorviDngImage& base, uint32_t f)
    : ZorviDngImage(base.bounds, base.planes, base.pixelType), baseImage(&base), factor(f) {}

}  // namespace zv::dng
