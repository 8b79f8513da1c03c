// The per-sample opcodes of an area (MapTable, MapPolynomial, DeltaPerRow,
// DeltaPerColumn, ScalePerRow, ScalePerColumn) and TrimBounds, which crops.
//
// Samples are 16-bit; a sample x stands for x / 65535, and a result v is
// clamped to [0, 1] (NaN to 1) and stored as the integer part of
// 0.5 + v * 65535, all in single precision. ScalePerRow and ScalePerColumn
// also take float images, whose samples are values on [0, 1]. Other images
// are refused with kDngErrBadFormat ("<class>::processArea"), before the
// workers start.
#ifndef ZORVI_DNG_DNG_OPCODE_AREA_H_
#define ZORVI_DNG_DNG_OPCODE_AREA_H_

#include <cstdint>

#include "dng/dng_geometry.h"
#include "dng/dng_memory.h"
#include "dng/dng_opcode.h"

namespace zv::dng {

// The clamp and store of the area opcodes: y < 1 ? y : 1 (NaN gives 1), at
// least 0, then the integer part of 0.5 + c * 65535.
inline uint16_t store_unit16(float y) {
  float c = y < 1.0f ? y : 1.0f;
  if (c < 0.0f) c = 0.0f;
  return static_cast<uint16_t>(0.5f + c * 65535.0f);
}
// 1 / 65535 as a float, by which 16-bit samples are read.
constexpr float kUnit16 = 1.0f / 65535.0f;

class ZorviDngOpcodeTrimBounds : public ZorviDngOpcode {
 public:
  explicit ZorviDngOpcodeTrimBounds(ZorviDngStream& stream);
  explicit ZorviDngOpcodeTrimBounds(const ZorviDngRect& keep);
  // Keeps only the samples inside `bounds`, which must lie inside the image
  // (kDngErrBadFormat otherwise); the image's bounds become (0, 0, height,
  // width) of the rectangle. In region decoding the rectangle is moved into
  // the region image's coordinates and cut to it.
  void doApply(ZorviDngDecoder& decoder, ZorviDngImage* image) override;

  ZorviDngRect bounds;  // the rectangle to keep
};

class ZorviDngOpcodeMapTable : public ZorviDngInplaceOpcode {
 public:
  explicit ZorviDngOpcodeMapTable(ZorviDngStream& stream);
  // From `entries` values (1 ... 65536); the last one is repeated to 65535.
  ZorviDngOpcodeMapTable(const ZorviDngAreaSpec& spec, const uint16_t* entries, uint32_t entryCount);
  // Fills the entries from count to 65535 with entry count - 1.
  void getReplicateLastEntry();
  uint32_t getBufferPixelType(uint32_t imagePixelType) override;
  void processArea(ZorviDngDecoder& decoder, ZorviDngImage* image, ZorviDngRect* area) override;

  uint16_t* tableEntries() const { return reinterpret_cast<uint16_t*>(table.data()); }

  ZorviDngAreaSpec areaSpec;
  DngBlock table;              // owned: 65536 u16 entries
  uint32_t tableSize = 0;      // bytes of table (131072)
  uint32_t count = 0;          // entries read
};

class ZorviDngOpcodeMapPolynomial : public ZorviDngInplaceOpcode {
 public:
  static constexpr uint32_t kMaxDegree = 8;

  explicit ZorviDngOpcodeMapPolynomial(ZorviDngStream& stream);
  // The degree is lowered while its top coefficient is 0.
  ZorviDngOpcodeMapPolynomial(const ZorviDngAreaSpec& spec, uint32_t polyDegree, const double* coefficients);
  // Derives coefficient32 for an image of that pixel type and answers 11. A
  // stage-1 polynomial is in the image's own units (16-bit, 32-bit or float
  // samples; kDngErrBadFormat for other types), a later one on [0, 1].
  uint32_t getBufferPixelType(uint32_t imagePixelType) override;
  void processArea(ZorviDngDecoder& decoder, ZorviDngImage* image, ZorviDngRect* area) override;

  // The working coefficients for that pixel type, without touching the
  // opcode (what getBufferPixelType stores).
  void workingCoefficients(uint32_t imagePixelType, float out[kMaxDegree + 1]) const;

  ZorviDngAreaSpec areaSpec;
  uint32_t degree = 0;
  double coefficient[kMaxDegree + 1] = {};
  float coefficient32[kMaxDegree + 1] = {};
};

// What the four per-row and per-column opcodes share: an area spec and one
// float per processed row (or column), indexed from the area's top (left);
// each is a delta, added in the image's integer units, or a scale factor.
class ZorviDngPerLineOpcode : public ZorviDngInplaceOpcode {
 public:
  // Deltas: derives `scale` (1 / 65535, 1 / 4294967295 or 1 for 16-bit,
  // 32-bit and float images; kDngErrBadFormat for others). Both kinds then
  // refuse images they cannot take; answers 11.
  uint32_t getBufferPixelType(uint32_t imagePixelType) override;
  void processArea(ZorviDngDecoder& decoder, ZorviDngImage* image, ZorviDngRect* area) override;

  const float* values() const { return reinterpret_cast<const float*>(table.data()); }
  uint32_t valueCount() const { return tableSize / 4; }

  ZorviDngAreaSpec areaSpec;
  DngBlock table;          // owned: floats
  uint32_t tableSize = 0;  // bytes of table
  float scale = 1.0f;      // deltas only
  bool perRow;
  bool isDelta;
  const char* className;   // of the details

 protected:
  // Reads the area spec and the table.
  ZorviDngPerLineOpcode(uint32_t id, ZorviDngStream& stream, bool byRow, bool delta, const char* name);
  ZorviDngPerLineOpcode(uint32_t id, const ZorviDngAreaSpec& spec, const float* entries, uint32_t bytes, bool byRow,
                        bool delta, const char* name);
};

class ZorviDngOpcodeDeltaPerRow : public ZorviDngPerLineOpcode {
 public:
  explicit ZorviDngOpcodeDeltaPerRow(ZorviDngStream& stream);
  ZorviDngOpcodeDeltaPerRow(const ZorviDngAreaSpec& spec, const float* deltas, uint32_t bytes);
};

class ZorviDngOpcodeDeltaPerColumn : public ZorviDngPerLineOpcode {
 public:
  explicit ZorviDngOpcodeDeltaPerColumn(ZorviDngStream& stream);
  ZorviDngOpcodeDeltaPerColumn(const ZorviDngAreaSpec& spec, const float* deltas, uint32_t bytes);
};

class ZorviDngOpcodeScalePerRow : public ZorviDngPerLineOpcode {
 public:
  explicit ZorviDngOpcodeScalePerRow(ZorviDngStream& stream);
  ZorviDngOpcodeScalePerRow(const ZorviDngAreaSpec& spec, const float* factors, uint32_t bytes);
};

class ZorviDngOpcodeScalePerColumn : public ZorviDngPerLineOpcode {
 public:
  explicit ZorviDngOpcodeScalePerColumn(ZorviDngStream& stream);
  ZorviDngOpcodeScalePerColumn(const ZorviDngAreaSpec& spec, const float* factors, uint32_t bytes);
};

// The area opcodes' overlap for one call of processArea: `area` is moved by
// the decoder's region origin into whole-image coordinates, then overlapped
// with the opcode's own area.
ZorviDngRect opcode_overlap(const ZorviDngDecoder& decoder, const ZorviDngAreaSpec& spec, ZorviDngRect* area);

// x = table[x] for `planes` planes of `rows` rows of `cols` samples; steps
// in samples. Rows of unit column step with at least 32 samples are mapped
// 16 samples at a time as 32-bit pairs.
void doMapArea16(uint16_t* ptr, uint32_t planes, uint32_t rows, uint32_t cols, int32_t planeStep,
                 int32_t rowStep, int32_t colStep, const uint16_t* table);
// The polynomial of `degree` (coefficients on [0, 1], constant first) on
// every rowPitch-th row of `rows` and colPitch-th column of `cols` from ptr,
// the pixel's first sample, for planes plane ... plane + planes - 1 below
// bufferPlanes (chunky samples, bufferPlanes per pixel). Horner's rule for
// degrees 1 to 4, summed powers for 5 to 8, a fill for degree 0.
void doMapPoly16(uint16_t* ptr, int32_t rowStep, uint32_t rows, uint32_t cols, uint32_t rowPitch,
                 uint32_t colPitch, const float* coefficients, uint32_t degree, uint32_t plane,
                 uint32_t planes, uint32_t bufferPlanes);
// The same polynomial on `count` float samples, results clamped to [0, 1].
void doMapPoly32(float* ptr, uint32_t count, const float* coefficients, uint32_t degree);
// Row by row through a float row of `cols` entries at `buffer`: each row of
// samples (colStep apart) is read as floats, mapped with doMapPoly32 and
// stored back.
void doMapPoly16(uint16_t* ptr, int32_t rowStep, uint32_t rows, uint32_t cols, int32_t colStep,
                 float* buffer, const float* coefficients, uint32_t degree);

}  // namespace zv::dng

#endif  // ZORVI_DNG_DNG_OPCODE_AREA_H_
