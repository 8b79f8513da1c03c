// Sample storage of the DNG stages: ZorviDngPixelBuffer, a typed strided
// view over sample memory it does not own; ZorviDngImage, which owns its
// samples and one chunky buffer over them; and the row-interleaved wrapper
// the raw reader fills.
//
// Pixel types are the TIFF field types 1 (8-bit), 3 (16-bit), 4 (32-bit)
// and 11 (float); 7 marks an empty buffer. Steps count samples.
#ifndef ZORVI_DNG_DNG_IMAGE_H_
#define ZORVI_DNG_DNG_IMAGE_H_

#include <cstddef>
#include <cstdint>

#include "dng/dng_geometry.h"
#include "dng/dng_memory.h"

namespace zv::dng {

// Planar configurations of a pixel buffer.
constexpr uint32_t kPlanarChunky = 1;                  // the samples of a pixel adjacent
constexpr uint32_t kPlanarPlanar = 2;                  // one whole plane after another
constexpr uint32_t kPlanarRowInterleaved = 100000;     // per row, one plane's row after another
constexpr uint32_t kPlanarRowInterleaved16 = 100001;   // the same, each plane row padded to 16 bytes

class ZorviDngPixelBuffer {
 public:
  // An empty buffer: one plane, unit steps, pixel type 7, no data.
  ZorviDngPixelBuffer() = default;
  // Steps from the planar configuration over the area's width W, height H
  // and the plane count P: chunky (W P, P, 1), planar (W, 1, H W),
  // row-interleaved (P W, 1, W), padded row-interleaved (P W16, 1, W16).
  // Throws kDngErrUnknown for another configuration and kDngErrOverflow when
  // a step does not fit 32 bits.
  ZorviDngPixelBuffer(const ZorviDngRect& area, uint32_t plane, uint32_t planes, uint32_t pixelType,
                      uint32_t planarConfiguration, void* data, uint32_t dataSize);
  ZorviDngPixelBuffer(const ZorviDngPixelBuffer& other) = default;
  ZorviDngPixelBuffer& operator=(const ZorviDngPixelBuffer& other) = default;

  // Byte address of the sample at (row, col, plane); no bounds test.
  void* getPixel(int32_t row, int32_t col, uint32_t plane = 0) const;
  // Copies the smaller of the two data sizes from other's data into ours.
  void copyBuffer(const ZorviDngPixelBuffer& other);

  // Phase of dstArea within a pattern repeating every srcArea height rows and
  // width columns; (0, 0) when either is 0.
  static ZorviDngPoint RepeatPhase(const ZorviDngRect& srcArea, const ZorviDngRect& dstArea);
  // Both check only that the pixel size is 1, 2 or 4 (kDngErrNotYetImplemented
  // otherwise) and move no samples; RepeatSubArea checks only when the area
  // reaches past subArea on some side.
  void RepeatArea(const ZorviDngRect& srcArea, const ZorviDngRect& dstArea);
  void RepeatSubArea(const ZorviDngRect& subArea, uint32_t repeatV, uint32_t repeatH);

  ZorviDngRect area;        // the rows and columns covered
  uint32_t plane = 0;       // first plane held
  uint32_t planes = 1;      // planes held
  int32_t rowStep = 1;      // samples from one row to the next
  int32_t colStep = 1;      // samples from one column to the next
  int32_t planeStep = 1;    // samples from one plane to the next
  uint32_t pixelType = 7;
  uint32_t pixelSize = 0;   // bytes per sample
  uint8_t* data = nullptr;  // borrowed
  uint32_t dataSize = 0;    // bytes available at data
  bool dirty = true;
};

class ZorviDngImage {
 public:
  // Allocates ComputeBufferSize(pixelType, size, planes, pad16Bytes) bytes
  // and a chunky buffer over them. Empty bounds, no planes or an unknown pixel
  // type throw kDngErrBadFormat ("ZorviDngImage::ZorviDngImage") before
  // anything is allocated.
  ZorviDngImage(const ZorviDngRect& bounds, uint32_t planes, uint32_t pixelType);
  virtual ~ZorviDngImage() {}
  ZorviDngImage(const ZorviDngImage&) = delete;
  ZorviDngImage& operator=(const ZorviDngImage&) = delete;

  uint32_t getPixelSize() const;
  // Exchanges every field with other, the owned storage included.
  void swapDngImage(ZorviDngImage& other);
  // Copies the samples of the buffer that lie inside the image: its overlap
  // with the bounds, planes from buffer.plane that the image has. Buffer and
  // image must hold samples of one size (kDngErrBadFormat otherwise).
  void putBuffer(const ZorviDngPixelBuffer& pixelBuffer);
  // Copies whole buffer rows (rowStep samples from the row's first column)
  // to the image sample at (row, area.l, pixelBuffer.plane), for the rows
  // inside the image; a row is cut where it would leave either storage.
  void doPutBuffer(const ZorviDngPixelBuffer& pixelBuffer);
  // Shrinks the image to rect, which must be non-empty and inside the bounds
  // (kDngErrBadFormat otherwise); the new bounds are (0, 0, height, width).
  void doTrim(const ZorviDngRect& rect);

  ZorviDngRect bounds;
  uint32_t planes = 0;
  uint32_t pixelType = 0;
  DngOwned<ZorviDngPixelBuffer> buffer;  // owned: the chunky buffer over data
  DngBlock data;                         // owned sample storage
  uint32_t dataSize = 0;                 // bytes allocated
};

// An image shaped like baseImage, which the raw reader fills with the stored
// rows of a row-interleaved IFD before placing them into baseImage.
class ZorviDngRowInterleavedImage : public ZorviDngImage {
 public:
  ZorviDngRowInterleavedImage(ZorviDngImage& baseImage, uint32_t factor);

  ZorviDngImage* baseImage;  // borrowed
  uint32_t factor;           // rows interleave factor
};

}  // namespace zv::dng

#endif  // ZORVI_DNG_DNG_IMAGE_H_
