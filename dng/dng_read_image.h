// ZorviDngReadImage: reads the stored strips or tiles of one IFD into an
// image made by the caller with bounds (0, 0, ImageLength, ImageWidth), the
// IFD's SamplesPerPixel planes and its pixel type. Handles chunky, planar
// and row-interleaved samples; uncompressed 8 to 32 bits (bit-packed depths,
// 12-bit pairs, half and 24-bit floats); Deflate with the integer and
// floating-point predictors; and baseline or lossy JPEG tiles of 8-bit
// samples, decoded by the library's own JPEG decoder. Every other
// compression, lossless JPEG included, is refused.
//
// Failures throw kDngErrBadFormat with a detail naming the step
// ("ZorviDngReadImage::read 1" ...), or kDngErrMemory when zlib runs out of
// memory. The image may be partly filled after a failure; callers discard
// it. The reader keeps no state between its operations.
#ifndef ZORVI_DNG_DNG_READ_IMAGE_H_
#define ZORVI_DNG_DNG_READ_IMAGE_H_

#include <cstdint>

#include "dng/dng_geometry.h"
#include "dng/dng_ifd.h"
#include "dng/dng_image.h"
#include "dng/dng_stream.h"

namespace zv::dng {

// Compression codes the reader knows besides those of dng_ifd.h.
constexpr uint32_t kCompressionLZW = 5;
constexpr uint32_t kCompressionDeflate = 8;
constexpr uint32_t kCompressionPackBits = 32773;
constexpr uint32_t kCompressionDeflateAdobe = 32946;

// Predictor codes.
constexpr uint32_t kPredictorNone = 1;
constexpr uint32_t kPredictorHorizontal = 2;
constexpr uint32_t kPredictorFloatingPoint = 3;
constexpr uint32_t kPredictorHorizontal2 = 34892;
constexpr uint32_t kPredictorHorizontal4 = 34893;
constexpr uint32_t kPredictorFloatingPoint2 = 34894;
constexpr uint32_t kPredictorFloatingPoint4 = 34895;

class ZorviDngReadImage {
 public:
  // Reads every tile or strip of the IFD into the image. The IFD must pass
  // checkRawLayout, and its offset and byte-count tags must name at least
  // one value per tile.
  void read(const ZorviDngIFD& ifd, ZorviDngStream& stream, ZorviDngImage& image);

  // One tile, or one row chunk of an uncompressed tile, covering `area` for
  // planes plane .. plane + planes - 1. byteCount is the stored size; the
  // compressed buffer holds the tile's stored bytes where the compression
  // needs them; the work buffer (may be null) takes decoded samples.
  void readTile(const ZorviDngIFD& ifd, ZorviDngStream& stream, ZorviDngImage& image,
                const ZorviDngRect& area, uint32_t plane, uint32_t planes, uint32_t byteCount,
                const uint8_t* compressedBuffer, uint32_t compressedCapacity, uint8_t* workBuffer,
                uint32_t workCapacity);

  // Reads uncompressed samples at the stream position into `buffer` (which
  // must hold the chunk's output samples), converts them to the output type
  // and puts them into the image. False for an unsupported bit depth.
  bool readUncompressed(const ZorviDngIFD& ifd, ZorviDngStream& stream, ZorviDngImage& image,
                        const ZorviDngRect& area, uint32_t plane, uint32_t planes, uint8_t* buffer,
                        uint32_t bufferSize);

  // Undoes predictors 1, 2, 34892 and 34893 in place on 8-, 16- or 32-bit
  // integer samples.
  void decodePredictor(const ZorviDngIFD& ifd, ZorviDngPixelBuffer& pixelBuffer);

  // Decodes one JPEG tile (size bytes) into the 8-bit image: R, G and B to
  // planes 0, 1 and 2 as far as the image has them, clipped to the area and
  // the image. Whatever of the area the picture does not cover becomes 0.
  bool decodeLossyJPEG(ZorviDngImage& image, const ZorviDngRect& area, const uint8_t* data,
                       uint32_t size);

  // Compressions whose tiles are read whole into a buffer first: 5, 7, 8,
  // 32773, 32946 and 34892.
  static bool needsCompressedBuffer(const ZorviDngIFD& ifd);

  // Swaps the bytes of height * rowStep samples in place for 2- and 4-byte
  // samples; other sizes are left alone.
  static void doByteSwapBuffer(ZorviDngPixelBuffer& pixelBuffer);

  // PackBits run-length decoding of `count` bytes from the stream; false
  // when a run would overshoot the count.
  static bool DecodePackBits(ZorviDngStream& stream, uint8_t* destination, int32_t count);
};

}  // namespace zv::dng

#endif  // ZORVI_DNG_DNG_READ_IMAGE_H_
