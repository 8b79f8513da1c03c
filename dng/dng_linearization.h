// ZorviDngLinearizationInfo: turns the stored raw samples (8-, 16- or 32-bit
// integers or floats) into linear 16-bit samples (0 ... 65535) or floats
// (0 ... 1) cut to the active area. Per sample it applies the
// LinearizationTable, subtracts the black of the sample's place in the
// black-level repeat pattern plus the row and column black deltas, and
// scales so that the white level reaches full scale. All of that is folded
// into per-plane tables first (a 65536-entry lookup table, a black table by
// row phase and column, a black table by row), so the per-sample pass is a
// lookup, two table reads, a subtraction and a shift or clamp. The pass runs
// on four threads, one per quadrant of the output.
//
// Fixed point (8- and 16-bit sources into 16 bits): 1.0 is 65535 * 256
// units, so a unit is 1/256 of a 16-bit step.
#ifndef ZORVI_DNG_DNG_LINEARIZATION_H_
#define ZORVI_DNG_DNG_LINEARIZATION_H_

#include <cstdint>

#include "dng/dng_geometry.h"
#include "dng/dng_ifd.h"
#include "dng/dng_image.h"
#include "dng/dng_memory.h"
#include "dng/dng_stream.h"

namespace zv::dng {

class ZorviDngDecoder;

// Output value 1.0 in fixed-point units.
constexpr double kLinearFixedOne = 65535.0 * 256.0;

class ZorviDngLinearizationInfo {
 public:
  ZorviDngLinearizationInfo() = default;
  ZorviDngLinearizationInfo(const ZorviDngLinearizationInfo&) = delete;
  ZorviDngLinearizationInfo& operator=(const ZorviDngLinearizationInfo&) = delete;

  // Copies the IFD's values (which must pass checkRawLayout) and reads its
  // tables, then doRoundBlacks. A table whose size does not fit 32 bits or
  // the stream is refused before anything is allocated.
  void parse(ZorviDngStream& stream, const ZorviDngIFD& ifd);
  // Rounds every black value to a multiple of 1 / blackDenom, blackDenom
  // being 256 halved while the largest magnitude would pass 30000 * 65536.
  void doRoundBlacks(const ZorviDngIFD& ifd);
  // An empty active area becomes the bounds of the decoder's stage-1 image.
  void postParse(const ZorviDngDecoder& decoder);

  // linearizePlane for each plane of dst while it succeeds.
  void doLinearize(const ZorviDngDecoder& decoder, const ZorviDngImage& src, ZorviDngImage& dst);
  // The same, returning the last plane's result.
  bool linearizeImage(const ZorviDngDecoder& decoder, const ZorviDngImage& src, ZorviDngImage& dst);
  // Prepares the plane's tables, then runs the pass on four threads; false
  // when the decode was cancelled.
  bool linearizePlane(const ZorviDngDecoder& decoder, const ZorviDngImage& src, ZorviDngImage& dst,
                      uint32_t plane);
  // Builds the per-plane tables (true; failures throw): -10000 for pixel
  // types other than 1, 3, 4 or 11 into 3 or 11 (a float source needs a
  // float destination), -9994 for a white level not above the largest
  // black, repeat dimensions outside 1 ... 8, a plane past the arrays or an
  // output that does not fit the source from the active area's corner.
  bool prepareLinearizePlane(const ZorviDngDecoder& decoder, const ZorviDngImage& src,
                             const ZorviDngImage& dst, uint32_t plane);
  // The per-sample pass over `area` of the output (output coordinates; the
  // source sample is offset by the active area's corner); false when
  // cancelled, tested once per row.
  bool performLinearizePlane(const ZorviDngDecoder& decoder, const ZorviDngPixelBuffer& src,
                             ZorviDngPixelBuffer& dst, uint32_t plane, const ZorviDngRect& area) const;
  bool performLinearizePlane(const ZorviDngDecoder& decoder, const ZorviDngImage& src, ZorviDngImage& dst,
                             uint32_t plane, const ZorviDngRect* area) const;
  bool performLinearizePlane(const ZorviDngDecoder& decoder, const ZorviDngImage& src, ZorviDngImage& dst,
                             uint32_t plane) const;

  double getMaxBlackLevel(uint32_t plane) const;
  // Thread body: the task is a LinearizeTask.
  static void* linearlizeTask(void* task);

  ZorviDngUrational getBlackLevel(uint32_t row, uint32_t col, uint32_t plane) const;
  ZorviDngSrational getRowBlack(uint32_t row) const;
  ZorviDngSrational getColumnBlack(uint32_t col) const;
  // Releases the per-plane tables and clears their sizes and modes.
  void initializeVar();

  ZorviDngRect activeArea;
  ZorviDngRect maskedAreas[kMaxMaskedAreas];
  uint32_t maskedAreaCount = 0;
  DngBlock linearizationTable;  // owned: u16 entries
  uint32_t linearizationTableBytes = 0;
  uint32_t blackLevelRepeatRows = 1;
  uint32_t blackLevelRepeatCols = 1;
  DngBlock blackDeltaH;  // owned: doubles, one per active-area column
  uint32_t blackDeltaHBytes = 0;
  DngBlock blackDeltaV;  // owned: doubles, one per active-area row
  uint32_t blackDeltaVBytes = 0;
  uint32_t blackDenom = 256;
  double blackLevel[kMaxRepeatPattern][kMaxRepeatPattern][kMaxSamplesPerPixel] = {};
  double whiteLevel[kMaxSamplesPerPixel] = {65535.0, 65535.0, 65535.0, 65535.0};
  // Per plane, rebuilt by prepareLinearizePlane. 4-byte entries are int32
  // fixed point unless floatMode, then floats.
  bool floatMode = false;
  float scale = 0.0f;
  DngBlock lookupTable;  // owned: 65536 entries of 2 (direct 16-bit) or 4 bytes
  bool lookupDirect = false;  // entries are final values (no black tables)
  uint32_t blackTableRows = 0;
  uint32_t blackTableCols = 0;
  DngBlock blackTable;  // owned
  uint32_t rowBlackCount = 0;
  DngBlock rowBlackTable;  // owned

 private:
  uint32_t deltaHCount() const { return blackDeltaHBytes / 8; }
  uint32_t deltaVCount() const { return blackDeltaVBytes / 8; }
};

// The task of one linearization worker.
struct LinearizeTask {
  const ZorviDngDecoder* decoder;
  const ZorviDngLinearizationInfo* info;
  const ZorviDngImage* src;
  ZorviDngImage* dst;
  ZorviDngRect area;
  uint32_t plane;
};

}  // namespace zv::dng

#endif  // ZORVI_DNG_DNG_LINEARIZATION_H_
