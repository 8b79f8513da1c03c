/*
 * Applies the opcodes that rewrite a rectangle of samples through a lookup table, a polynomial or
 * a per-line delta or factor, and the one that crops the image. Stream constructors read the
 * parameters and check their byte count; the others build an opcode in code. For the in-place
 * opcodes the runner calls getBufferPixelType once, then processArea from several threads. Each
 * such call moves its rectangle into raw-image coordinates with opcode_overlap, and sample_at
 * takes the region origin off again to reach the buffer. The workers share the opcode, so
 * processArea writes only to samples, its rectangle and its locals.
 */
#include "dng/dng_opcode_area.h"

#include <cstdio>
#include <cstring>

#include "dng/dng_decoder.h"
#include "dng/dng_errors.h"
#include "dng/dng_image.h"
#include "dng/dng_stream.h"
#include "dng/dng_tag_types.h"

namespace zv::dng {

namespace {

// One entry for each value a 16-bit sample can take, so a sample can index a full table without a
// range check.
constexpr uint32_t kMapEntries = 65536;

// The clamp of the area opcodes on float results, kept as a float.
inline float clamp_unit(float y) {
  // The order of the tests decides what NaN becomes: it fails y < 1.0f and so ends as 1, not as
  // NaN.
  const float c = y < 1.0f ? y : 1.0f;
  return c < 0.0f ? 0.0f : c;
}

// A step of `pitch` lines of `lineStep` samples; 0 when only one line is
// processed (the product may then leave the int32 range).
int32_t pitched_step(uint32_t lines, uint32_t pitch, int32_t lineStep) {
  if (lines <= 1) return 0;
  return static_cast<int32_t>(static_cast<int64_t>(pitch) * lineStep);
}

// y and x are raw-image coordinates, origin is the region's top and left. With an origin of (100,
// 200), raw sample (130, 250) is buffer sample (30, 50).
void* sample_at(const ZorviDngImage& image, const ZorviDngPoint& origin, int64_t y, int64_t x, uint32_t p) {
  return image.buffer->getPixel(static_cast<int32_t>(y - origin.v), static_cast<int32_t>(x - origin.h), p);
}

float read_float(ZorviDngStream& stream) {
  const uint32_t bits = stream.get_ZMFLOAT();
  // The stream hands the float over as its 32-bit pattern, so the bits are copied; an assignment
  // would convert the integer's value instead.
  float f;
  std::memcpy(&f, &bits, sizeof f);
  return f;
}

// The working scale of the delta opcodes: deltas are in the image's own
// integer units.
float delta_scale(uint32_t pixelType, const char* detail) {
  // A type can have a scale here and still be refused: the callers go on to reject everything but
  // 16-bit samples, under a different error text.
  switch (pixelType) {
    case kTagTypeShort: return static_cast<float>(1.0 / 65535.0);
    case kTagTypeLong: return static_cast<float>(1.0 / 4294967295.0);
    case kTagTypeFloat: return 1.0f;
    default: opcode_error(detail);
  }
}

// update(sample, value) for each selected sample of the opcode's area in
// `area`, value being the table entry of the sample's row or column.
template <typename T, typename Update>
void update_lines(const ZorviDngPerLineOpcode& op, const ZorviDngDecoder& decoder, const ZorviDngImage& image,
                  ZorviDngRect* area, Update&& update) {
  const ZorviDngAreaSpec& spec = op.areaSpec;
  // An empty area stands for the whole image, for which the table (made for
  // the empty area) has no entries.
  if (spec.area.isEmpty()) return;
  // From here on the rectangle and y and x are raw-image coordinates, the ones the table index is
  // counted in.
  const ZorviDngRect o = opcode_overlap(decoder, spec, area);
  if (o.isEmpty()) return;
  const ZorviDngPoint origin = region_origin(decoder);
  const ZorviDngPixelBuffer& buf = *image.buffer;
  const uint32_t planeEnd = spec.planeEnd(buf.planes);
  const float* values = op.values();
  const uint32_t n = op.valueCount();
  // o.l already lies on the pitch grid, so the division is exact. With an area from column 10, a
  // pitch of 4 and a tile from column 17, o.l is 18 and the first table entry is 2. Workers thus
  // pick the right entries wherever their quadrant starts.
  const uint32_t firstCol = static_cast<uint32_t>((static_cast<int64_t>(o.l) - spec.area.l) / spec.colPitch);
  // The counters are 64-bit because adding the pitch to a coordinate near the int32 limit would
  // overflow.
  for (int64_t y = o.t; y < o.b; y += spec.rowPitch) {
    const uint32_t rowIndex = static_cast<uint32_t>((y - spec.area.t) / spec.rowPitch);
    T* row = static_cast<T*>(sample_at(image, origin, y, o.l, 0));
    uint32_t colIndex = firstCol;
    for (int64_t x = o.l; x < o.r; x += spec.colPitch, ++colIndex) {
      const uint32_t k = op.perRow ? rowIndex : colIndex;
      if (k >= n) continue;  // only for a table built in code too short for its area
      // row points at column o.l of plane 0, so the offset counts from o.l, and the plane is added
      // in the inner loop through planeStep.
      T* px = row + (x - o.l) * buf.colStep;
      for (uint32_t p = spec.plane; p < planeEnd; ++p) {
        T& s = px[static_cast<ptrdiff_t>(p) * buf.planeStep];
        s = update(s, values[k]);
      }
    }
  }
}

// Horner's rule on coefficients c0 ... cD.
template <uint32_t D>
inline float horner(float x, const float* c) {
  // Works from the highest coefficient down: with c = 1, 2, 3 and x = 2, y goes 3, 8, 17. D is a
  // template argument, so the loop length is fixed at compile time.
  float y = c[D];
  for (uint32_t k = D; k > 0; --k) y = c[k - 1] + x * y;
  return y;
}

// Same polynomial as horner, summed from the lowest power up for degrees known only at run time.
// Rounding can differ between the two forms, so eval_poly and doMapPoly16 switch between them at
// the same degree, 4.
inline float power_sum(float x, const float* c, uint32_t degree) {
  float y = c[0];
  float xp = x;
  for (uint32_t k = 1; k <= degree; ++k) {
    y += c[k] * xp;
    xp *= x;
  }
  return y;
}

// fn(sample) on the selected samples of doMapPoly16's area.
template <typename Fn>
void map_poly_samples(uint16_t* ptr, int32_t rowStep, uint32_t rows, uint32_t cols, uint32_t rowPitch,
                      uint32_t colPitch, uint32_t plane, uint32_t planes, uint32_t bufferPlanes, Fn&& fn) {
  // Summed in 64 bits so that a large plane count cannot wrap round; the end is then limited to
  // the planes the buffer has.
  const uint64_t end = static_cast<uint64_t>(plane) + planes;
  const uint32_t planeEnd = end < bufferPlanes ? static_cast<uint32_t>(end) : bufferPlanes;
  // A pitch of 0 would keep the loops below from ever advancing.
  if (plane >= planeEnd || rowPitch == 0 || colPitch == 0) return;
  for (uint64_t r = 0; r < rows; r += rowPitch) {
    uint16_t* row = ptr + static_cast<ptrdiff_t>(r) * rowStep;
    for (uint64_t c = 0; c < cols; c += colPitch) {
      // The kernel takes no column or plane step: samples must be interleaved, with neighbouring
      // columns bufferPlanes samples apart and the planes of a pixel side by side.
      uint16_t* px = row + static_cast<ptrdiff_t>(c) * bufferPlanes;
      for (uint32_t p = plane; p < planeEnd; ++p) px[p] = fn(px[p]);
    }
  }
}

// The polynomial of `degree` at x.
inline float eval_poly(float x, const float* c, uint32_t degree) {
  switch (degree) {
    case 0: return c[0];
    case 1: return horner<1>(x, c);
    case 2: return horner<2>(x, c);
    case 3: return horner<3>(x, c);
    case 4: return horner<4>(x, c);
    default: return power_sum(x, c, degree);
  }
}

}  // namespace

// Moves *area itself by the region origin, then returns the pitched part of it to process. Call it
// once per rectangle, as a second call would move the rectangle again.
ZorviDngRect opcode_overlap(const ZorviDngDecoder& decoder, const ZorviDngAreaSpec& spec, ZorviDngRect* area) {
  const ZorviDngPoint origin = region_origin(decoder);
  *area = offset_rect(*area, origin.v, origin.h);
  return spec.getOverlap(*area);
}

// ---- kernels --------------------------------------------------------------------------

void doMapArea16(uint16_t* ptr, uint32_t planes, uint32_t rows, uint32_t cols, int32_t planeStep,
                 int32_t rowStep, int32_t colStep, const uint16_t* table) {
  // rows and cols count the lines to visit, with any pitch already folded into rowStep and
  // colStep. The table needs all 65536 entries, since samples index it unchecked.
  for (uint32_t p = 0; p < planes; ++p) {
    uint16_t* plane = ptr + static_cast<ptrdiff_t>(p) * planeStep;
    for (uint32_t r = 0; r < rows; ++r) {
      uint16_t* s = plane + static_cast<ptrdiff_t>(r) * rowStep;
      uint32_t n = cols;
      // Long rows of adjacent samples are mapped two at a time in 32-bit words; shorter or spaced
      // rows take the plain loop at the end.
      if (cols >= 32 && colStep == 1) {
        // One sample is mapped alone when the row starts halfway into a 4-byte word, which aligns
        // the rest. A row of 33 samples starting there leaves 32, exactly two rounds of 16.
        if ((reinterpret_cast<uintptr_t>(s) & 2) != 0) {
          *s = table[*s];
          ++s;
          --n;
        }
        for (; n >= 16; n -= 16, s += 16) {
          uint32_t pairs[8];
          std::memcpy(pairs, s, sizeof pairs);
          // Each half is looked up and put back in the half it came from, so the result does not
          // depend on the machine's byte order. The word 0x00020001 becomes table[1] in the low
          // half and table[2] in the high half.
          for (uint32_t& w : pairs) w = table[w & 0xFFFFu] | static_cast<uint32_t>(table[w >> 16]) << 16;
          std::memcpy(s, pairs, sizeof pairs);
        }
        for (; n > 0; --n, ++s) *s = table[*s];
        continue;
      }
      for (uint32_t c = 0; c < n; ++c, s += colStep) *s = table[*s];
    }
  }
}

// rows and cols are the full extent of the area here, and the pitches are applied while walking
// it. The degree is chosen once, outside the sample loops, so each loop runs with its own fixed
// evaluation.
void doMapPoly16(uint16_t* ptr, int32_t rowStep, uint32_t rows, uint32_t cols, uint32_t rowPitch,
                 uint32_t colPitch, const float* c, uint32_t degree, uint32_t plane, uint32_t planes,
                 uint32_t bufferPlanes) {
  const auto run = [&](auto&& fn) {
    map_poly_samples(ptr, rowStep, rows, cols, rowPitch, colPitch, plane, planes, bufferPlanes, fn);
  };
  switch (degree) {
    case 0: {
      // A constant does not depend on the sample, so it is converted once and stored everywhere.
      const uint16_t fill = store_unit16(c[0]);
      run([fill](uint16_t) { return fill; });
      break;
    }
    case 1: run([c](uint16_t s) { return store_unit16(horner<1>(s * kUnit16, c)); }); break;
    case 2: run([c](uint16_t s) { return store_unit16(horner<2>(s * kUnit16, c)); }); break;
    case 3: run([c](uint16_t s) { return store_unit16(horner<3>(s * kUnit16, c)); }); break;
    case 4: run([c](uint16_t s) { return store_unit16(horner<4>(s * kUnit16, c)); }); break;
    default:
      run([c, degree](uint16_t s) { return store_unit16(power_sum(s * kUnit16, c, degree)); });
      break;
  }
}

void doMapPoly32(float* ptr, uint32_t count, const float* coefficients, uint32_t degree) {
  // Results are clamped to 0..1, so a polynomial that overshoots to 1.2 leaves 1.
  for (uint32_t i = 0; i < count; ++i) ptr[i] = clamp_unit(eval_poly(ptr[i], coefficients, degree));
}

// This overload goes through floats one row at a time and has no pitch or plane choice. The
// caller's buffer must hold at least cols floats and is overwritten for each row.
void doMapPoly16(uint16_t* ptr, int32_t rowStep, uint32_t rows, uint32_t cols, int32_t colStep, float* buffer,
                 const float* coefficients, uint32_t degree) {
  for (uint32_t r = 0; r < rows; ++r) {
    uint16_t* row = ptr + static_cast<ptrdiff_t>(r) * rowStep;
    for (uint32_t c = 0; c < cols; ++c) buffer[c] = row[static_cast<ptrdiff_t>(c) * colStep] * kUnit16;
    doMapPoly32(buffer, cols, coefficients, degree);
    for (uint32_t c = 0; c < cols; ++c) row[static_cast<ptrdiff_t>(c) * colStep] = store_unit16(buffer[c]);
  }
}

// ---- TrimBounds ---------------------------------------------------------------------

ZorviDngOpcodeTrimBounds::ZorviDngOpcodeTrimBounds(ZorviDngStream& stream)
    : ZorviDngOpcode(kOpcodeTrimBounds, stream) {
  // The block is four 32-bit sides: top, left, bottom, right.
  if (read_param_bytes(stream) != 16) opcode_error("ZorviDngOpcodeTrimBounds::ZorviDngOpcodeTrimBounds 1");
  bounds.t = static_cast<int32_t>(stream.get_ZMUINT32());
  bounds.l = static_cast<int32_t>(stream.get_ZMUINT32());
  bounds.b = static_cast<int32_t>(stream.get_ZMUINT32());
  bounds.r = static_cast<int32_t>(stream.get_ZMUINT32());
  if (bounds.isEmpty()) opcode_error("ZorviDngOpcodeTrimBounds::ZorviDngOpcodeTrimBounds 2");
}

// The rectangle is not checked here; doApply refuses an empty one.
ZorviDngOpcodeTrimBounds::ZorviDngOpcodeTrimBounds(const ZorviDngRect& keep)
    : ZorviDngOpcode(kOpcodeTrimBounds, kOpcodeBuiltVersion, 0), bounds(keep) {}

void ZorviDngOpcodeTrimBounds::doApply(ZorviDngDecoder& decoder, ZorviDngImage* image) {
  if (image == nullptr) return;
  const ZorviDngPoint origin = region_origin(decoder);
  ZorviDngRect keep = bounds;
  if (origin.v != 0 || origin.h != 0) {
    // A region image holds only part of the image the rectangle is given in.
    keep = offset_rect(bounds, -static_cast<int64_t>(origin.v), -static_cast<int64_t>(origin.h)) & image->bounds;
  }
  // The rectangle must lie wholly inside the image. In a region it was clipped first, so only a
  // missing overlap fails: rows 100 to 300 with origin row 150 become -50 to 150, and an image of
  // 100 rows keeps 0 to 100.
  if (keep.isEmpty() || (keep & image->bounds) != keep) opcode_error("ZorviDngOpcodeTrimBounds::doApply");
  image->doTrim(keep);
}

// ---- MapTable ---------------------------------------------------------------------

ZorviDngOpcodeMapTable::ZorviDngOpcodeMapTable(ZorviDngStream& stream)
    : ZorviDngInplaceOpcode(kOpcodeMapTable, stream) {
  const uint32_t bytes = read_param_bytes(stream);
  areaSpec.getData(stream);
  count = stream.get_ZMUINT32();
  // 36 is the 32-byte area plus the 4-byte count. The product is 64-bit because a count of
  // 0x80000000 would otherwise double to 0 and match a block of 36 bytes.
  if (bytes != 36 + 2 * static_cast<uint64_t>(count)) opcode_error("ZorviDngOpcodeMapTable::ZorviDngOpcodeMapTable 1");
  if (count < 1 || count > kMapEntries) opcode_error("ZorviDngOpcodeMapTable::ZorviDngOpcodeMapTable 2");
  // The table has its full size however few entries the file gives, because doMapArea16 looks up
  // any 16-bit value.
  tableSize = kMapEntries * 2;
  table.allocate(tableSize);
  uint16_t* t = tableEntries();
  for (uint32_t i = 0; i < count; ++i) t[i] = stream.get_ZMUINT16();
  getReplicateLastEntry();
}

ZorviDngOpcodeMapTable::ZorviDngOpcodeMapTable(const ZorviDngAreaSpec& spec, const uint16_t* entries,
                                               uint32_t entryCount)
    : ZorviDngInplaceOpcode(kOpcodeMapTable, kOpcodeBuiltVersion, 0), areaSpec(spec) {
  // The count is held to 1..65536. With an entryCount of 0 it becomes 1, and the single zero entry
  // is then spread over the whole table.
  count = entryCount < 1 ? 1 : entryCount > kMapEntries ? kMapEntries : entryCount;
  tableSize = kMapEntries * 2;
  table.allocate(tableSize);
  uint16_t* t = tableEntries();
  if (entries == nullptr || entryCount == 0) {
    t[0] = 0;
  } else {
    std::memcpy(t, entries, static_cast<size_t>(count) * 2);
  }
  getReplicateLastEntry();
}

// Samples past the given entries map to the last one: with 256 entries, values 256 to 65535 all
// give entry 255. A count of 0 has no last entry to copy, hence the guard.
void ZorviDngOpcodeMapTable::getReplicateLastEntry() {
  uint16_t* t = tableEntries();
  if (count == 0 || count > kMapEntries) return;
  for (uint32_t i = count; i < kMapEntries; ++i) t[i] = t[count - 1];
}

uint32_t ZorviDngOpcodeMapTable::getBufferPixelType(uint32_t imagePixelType) {
  if (imagePixelType != kTagTypeShort) opcode_error("ZorviDngOpcodeMapTable::processArea");
  return imagePixelType;
}

void ZorviDngOpcodeMapTable::processArea(ZorviDngDecoder& decoder, ZorviDngImage* image, ZorviDngRect* area) {
  // Repeated here so that the cast to uint16_t also holds for a call that does not come through
  // doApply.
  require_sample_type(*image, false, "ZorviDngOpcodeMapTable::processArea");
  const ZorviDngRect o = opcode_overlap(decoder, areaSpec, area);
  if (o.isEmpty()) return;
  const ZorviDngPoint origin = region_origin(decoder);
  const ZorviDngPixelBuffer& buf = *image->buffer;
  // Counts of pitched lines, not extents: a height of 9 with a pitch of 4 visits rows 0, 4 and 8,
  // so rows is 3.
  const uint32_t rows = SafeUint32DivideUp(o.getHeight(), areaSpec.rowPitch);
  const uint32_t cols = SafeUint32DivideUp(o.getWidth(), areaSpec.colPitch);
  const int32_t rowStep = pitched_step(rows, areaSpec.rowPitch, buf.rowStep);
  const int32_t colStep = pitched_step(cols, areaSpec.colPitch, buf.colStep);
  const uint32_t planeEnd = areaSpec.planeEnd(buf.planes);
  for (uint32_t p = areaSpec.plane; p < planeEnd; ++p) {
    // Each plane goes to the kernel as a single plane, so its plane step is 0. A column step of 0
    // means one column only, where the step has no effect and 1 stands in for it.
    doMapArea16(static_cast<uint16_t*>(sample_at(*image, origin, o.t, o.l, p)), 1, rows, cols, 0, rowStep,
                colStep == 0 ? 1 : colStep, tableEntries());
  }
}

// ---- MapPolynomial ---------------------------------------------------------------------

ZorviDngOpcodeMapPolynomial::ZorviDngOpcodeMapPolynomial(ZorviDngStream& stream)
    : ZorviDngInplaceOpcode(kOpcodeMapPolynomial, stream) {
  const uint32_t bytes = read_param_bytes(stream);
  areaSpec.getData(stream);
  degree = stream.get_ZMUINT32();
  // 44 is the 32-byte area, the 4-byte degree and the coefficient every polynomial has; each
  // further degree adds 8 bytes. Degree 2 needs 60.
  if (bytes != 44 + 8 * static_cast<uint64_t>(degree)) {
    opcode_error("ZorviDngOpcodeMapPolynomial::ZorviDngOpcodeMapPolynomial 1");
  }
  // Must come before the loop, which would otherwise write past the coefficient array.
  if (degree > kMaxDegree) opcode_error("ZorviDngOpcodeMapPolynomial::ZorviDngOpcodeMapPolynomial 2");
  for (uint32_t k = 0; k <= degree; ++k) coefficient[k] = stream.get_ZMDOUBLE();
}

ZorviDngOpcodeMapPolynomial::ZorviDngOpcodeMapPolynomial(const ZorviDngAreaSpec& spec, uint32_t polyDegree,
                                                         const double* coefficients)
    : ZorviDngInplaceOpcode(kOpcodeMapPolynomial, kOpcodeBuiltVersion, 0), areaSpec(spec) {
  // A degree above kMaxDegree is cut, and zero top coefficients then lower it: 0, 1, 0, 0 at
  // degree 3 becomes degree 1, a cheaper evaluation with the same result. coefficients must hold
  // one value more than the degree.
  degree = polyDegree > kMaxDegree ? kMaxDegree : polyDegree;
  for (uint32_t k = 0; k <= degree; ++k) coefficient[k] = coefficients[k];
  while (degree > 0 && coefficient[degree] == 0.0) --degree;
}

// In stage 1 the polynomial is in the image's integer units, while the kernels work on 0..1.
// Dividing samples and result by s turns coefficient k into c[k] * s^(k - 1). For 16-bit samples a
// constant of 655.35 becomes 0.01, a linear 2 stays 2 and a quadratic 1/65535 becomes 1. In other
// stages s is 1 and the values are only narrowed to float.
void ZorviDngOpcodeMapPolynomial::workingCoefficients(uint32_t imagePixelType, float out[kMaxDegree + 1]) const {
  double s = 1.0;
  if (stage == 1) {
    switch (imagePixelType) {
      case kTagTypeShort: s = 65535.0; break;
      case kTagTypeLong: s = 4294967295.0; break;
      case kTagTypeFloat: break;
      default: opcode_error("ZorviDngOpcodeMapPolynomial::getBufferPixelType");
    }
  }
  double f = 1.0 / s;
  for (uint32_t k = 0; k <= kMaxDegree; ++k) {
    out[k] = static_cast<float>(coefficient[k] * f);
    f *= s;
  }
}

uint32_t ZorviDngOpcodeMapPolynomial::getBufferPixelType(uint32_t imagePixelType) {
  workingCoefficients(imagePixelType, coefficient32);
  if (imagePixelType != kTagTypeShort) opcode_error("ZorviDngOpcodeMapPolynomial::processArea");
  return kTagTypeFloat;
}

void ZorviDngOpcodeMapPolynomial::processArea(ZorviDngDecoder& decoder, ZorviDngImage* image, ZorviDngRect* area) {
  // Each call derives its own copy, so that workers running at once do not write to the shared
  // opcode.
  float c[kMaxDegree + 1];
  workingCoefficients(image->pixelType, c);
  require_sample_type(*image, false, "ZorviDngOpcodeMapPolynomial::processArea");
  const ZorviDngRect o = opcode_overlap(decoder, areaSpec, area);
  if (o.isEmpty()) return;
  const ZorviDngPixelBuffer& buf = *image->buffer;
  // The pointer is to plane 0 and the sizes are the full extent, because the kernel itself applies
  // planes and pitches, unlike doMapArea16.
  doMapPoly16(static_cast<uint16_t*>(sample_at(*image, region_origin(decoder), o.t, o.l, 0)), buf.rowStep,
              o.getHeight(), o.getWidth(), areaSpec.rowPitch, areaSpec.colPitch, c, degree, areaSpec.plane,
              areaSpec.planes, buf.planes);
}

// ---- per-row and per-column tables -------------------------------------------------------

ZorviDngPerLineOpcode::ZorviDngPerLineOpcode(uint32_t id, ZorviDngStream& stream, bool byRow, bool delta,
                                             const char* name)
    : ZorviDngInplaceOpcode(id, stream), perRow(byRow), isDelta(delta), className(name) {
  const uint32_t bytes = read_param_bytes(stream);
  areaSpec.getData(stream);
  const uint32_t n = stream.get_ZMUINT32();
  // One entry per processed line: an area 10 rows high with a row pitch of 3 covers rows 0, 3, 6
  // and 9 and needs 4.
  const uint32_t lines = byRow ? SafeUint32DivideUp(areaSpec.area.getHeight(), areaSpec.rowPitch)
                               : SafeUint32DivideUp(areaSpec.area.getWidth(), areaSpec.colPitch);
  if (n != lines) constructor_error(name, 1);
  // As bytes is a 32-bit number, a match also proves that 4 * n fits tableSize.
  if (bytes != 36 + 4 * static_cast<uint64_t>(n)) constructor_error(name, 2);
  stream.checkReadable(4 * static_cast<uint64_t>(n));
  tableSize = 4 * n;
  table.allocate(tableSize);
  float* t = reinterpret_cast<float*>(table.data());
  for (uint32_t i = 0; i < n; ++i) t[i] = read_float(stream);
}

ZorviDngPerLineOpcode::ZorviDngPerLineOpcode(uint32_t id, const ZorviDngAreaSpec& spec, const float* entries,
                                             uint32_t bytes, bool byRow, bool delta, const char* name)
    : ZorviDngInplaceOpcode(id, kOpcodeBuiltVersion, 0), areaSpec(spec), perRow(byRow), isDelta(delta),
      className(name) {
  // Bytes that do not fill a float are dropped, so 10 bytes give 2 entries; null entries give an
  // empty table. The length is not compared with the area here.
  tableSize = entries != nullptr ? bytes / 4 * 4 : 0;
  table.allocate(tableSize);
  if (tableSize != 0) std::memcpy(table.data(), entries, tableSize);
}

namespace {

// "<className>::<what>".
struct Detail {
  // Texts longer than the array are cut, still zero-terminated. A temporary Detail lives until the
  // end of the full expression, long enough for the call it is passed to.
  Detail(const char* className, const char* what) { std::snprintf(text, sizeof text, "%s::%s", className, what); }
  char text[128];
};

}  // namespace

// Deltas take 16-bit samples only, factors also floats. The scale is stored here on the calling
// thread, before the workers start.
uint32_t ZorviDngPerLineOpcode::getBufferPixelType(uint32_t t) {
  if (isDelta) scale = delta_scale(t, Detail(className, "getBufferPixelType").text);
  if (t != kTagTypeShort && (isDelta || t != kTagTypeFloat)) opcode_error(Detail(className, "processArea").text);
  return kTagTypeFloat;
}

void ZorviDngPerLineOpcode::processArea(ZorviDngDecoder& decoder, ZorviDngImage* image, ZorviDngRect* area) {
  const uint32_t t = image->pixelType;
  if (isDelta) {
    // Derived here too (not stored): the workers share the opcode.
    const float s = delta_scale(t, Detail(className, "getBufferPixelType").text);
    if (t != kTagTypeShort) opcode_error(Detail(className, "processArea").text);
    // The delta is brought to the 0..1 scale before it is added: 655.35 on a 16-bit image adds
    // 0.01.
    update_lines<uint16_t>(*this, decoder, *image, area,
                           [s](uint16_t x, float d) { return store_unit16(x * kUnit16 + d * s); });
  } else if (t == kTagTypeFloat) {
    // Factors have no unit and need no scale. A float sample of 0.75 times 2 is clamped to 1.
    update_lines<float>(*this, decoder, *image, area, [](float x, float m) { return clamp_unit(x * m); });
  } else {
    if (t != kTagTypeShort) opcode_error(Detail(className, "processArea").text);
    update_lines<uint16_t>(*this, decoder, *image, area,
                           [](uint16_t x, float m) { return store_unit16((x * kUnit16) * m); });
  }
}

// #Class turns the class name into the string that the error texts begin with.
#define ZV_PER_LINE_CONSTRUCTORS(Class, id, byRow, delta)                                               \
  Class::Class(ZorviDngStream& stream) : ZorviDngPerLineOpcode(id, stream, byRow, delta, #Class) {}     \
  Class::Class(const ZorviDngAreaSpec& spec, const float* entries, uint32_t bytes)                      \
      : ZorviDngPerLineOpcode(id, spec, entries, bytes, byRow, delta, #Class) {}

// The first flag selects the table index, row or column; the second selects adding the entry or
// multiplying by it.
ZV_PER_LINE_CONSTRUCTORS(ZorviDngOpcodeDeltaPerRow, kOpcodeDeltaPerRow, true, true)
ZV_PER_LINE_CONSTRUCTORS(ZorviDngOpcodeDeltaPerColumn, kOpcodeDeltaPerColumn, false, true)
ZV_PER_LINE_CONSTRUCTORS(ZorviDngOpcodeScalePerRow, kOpcodeScalePerRow, true, false)
ZV_PER_LINE_CONSTRUCTORS(ZorviDngOpcodeScalePerColumn, kOpcodeScalePerColumn, false, false)
#undef ZV_PER_LINE_CONSTRUCTORS

}  // namespace zv::dng
