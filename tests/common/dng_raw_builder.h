// Test-side writer of DNG raw images: samples encoded as a DNG stores them
// (bit-packed depths, 12-bit pairs, 8 to 32 bits, half and 24-bit floats;
// Deflate with the integer and floating-point predictors; strips or tiles;
// chunky, planar or row-interleaved planes; row-interleaved rows; either
// byte order), placed into an IFD with the layout tags, and whole DNG files
// LibRaw can open. Also the mosaic of an RGB picture into a Bayer pattern,
// for fixtures and benchmarks.
#ifndef ZORVI_TESTS_COMMON_DNG_RAW_BUILDER_H_
#define ZORVI_TESTS_COMMON_DNG_RAW_BUILDER_H_

#include <cstdint>
#include <functional>
#include <vector>

#include "tests/common/dng_builder.h"

namespace zv::test {

struct RawLayout {
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t planes = 1;           // SamplesPerPixel
  uint32_t bits = 16;            // BitsPerSample
  bool isFloat = false;          // SampleFormat 3 (bits 16, 24 or 32)
  uint32_t compression = 1;      // 1 or 8 (Deflate)
  uint32_t predictor = 1;        // Deflate only: 1, 2, 3, 34892 ... 34895
  uint32_t planar = 1;           // 1 chunky, 2 planar, 100000 row-interleaved
  uint32_t tileWidth = 0;        // 0: strips
  uint32_t tileLength = 0;
  uint32_t rowsPerStrip = 0;     // strips: 0 = one strip
  uint32_t rowInterleave = 1;    // RowInterleaveFactor (rows stored out of order)
  int deflateLevel = 6;
  TiffOrder order = TiffOrder::kLittle;
};

// Samples in image order, [row][column][plane]; float samples as the bits
// of IEEE singles (which must be exact in the stored width).
using RawSamples = std::vector<uint32_t>;

// The stored bytes of each strip or tile, in tag order.
std::vector<TiffBytes> encode_raw_blocks(const RawLayout& layout, const RawSamples& samples);

// Adds the size, sample, compression and strip or tile tags of the layout
// and the blocks to `ifd` (photometric and the raw tags are the caller's).
void add_raw_image(TiffIfd& ifd, const RawLayout& layout, const RawSamples& samples);

// The CFA and level tags of a raw IFD.
struct RawDescription {
  uint32_t photometric = 32803;          // CFA; 34892 linear raw
  std::vector<uint8_t> cfaPattern = {0, 1, 1, 2};
  uint32_t cfaRows = 2, cfaCols = 2;
  uint32_t cfaLayout = 1;
  std::vector<uint32_t> blackLevel = {};  // empty: none
  uint32_t blackRepeatRows = 1, blackRepeatCols = 1;
  std::vector<uint32_t> whiteLevel = {};  // empty: none
};

// A DNG 1.4 file whose IFD0 holds the raw image (NewSubFileType 0) with the
// camera tags LibRaw needs; `tweak` may add or replace tags of IFD0 last.
TiffFile build_raw_dng(const RawLayout& layout, const RawSamples& samples, const RawDescription& raw = {},
                       const std::function<void(TiffIfd&)>& tweak = {});

// Half and 24-bit float bits of an IEEE single that is exact in them.
uint16_t float_to_half_bits(float f);
uint32_t float_to_fp24_bits(float f);  // sign, 7 exponent bits (bias 63), 16 mantissa bits
uint32_t float_bits(float f);

// Samples of an RGB picture mosaicked into RGGB (R at even rows and
// columns), scaled from 8 bits to `bits` bits.
std::vector<uint16_t> mosaic_rggb(const uint8_t* rgb, uint32_t width, uint32_t height, uint32_t bits);

// Deterministic pseudo-random samples below 2^bits.
RawSamples random_samples(size_t count, uint32_t bits, uint32_t seed);

}  // namespace zv::test

#endif  // ZORVI_TESTS_COMMON_DNG_RAW_BUILDER_H_
