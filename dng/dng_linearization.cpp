/*
 * Black, white and linearization values are read once by parse, which ends by rounding the blacks;
 * postParse then settles the active area. For each plane in turn, linearizePlane has
 * prepareLinearizePlane check the images and build that plane's lookup and black tables as
 * members, then runs performLinearizePlane over the quadrants of the output, which only reads
 * them. Since the tables are shared members rebuilt for each plane, planes go one after another,
 * and the pass needs the same plane and pixel types the tables were prepared for.
 */
#include "dng/dng_linearization.h"

#include <cfloat>
#include <cmath>
#include <cstring>

#include "dng/dng_decoder.h"
#include "dng/dng_errors.h"
#include "dng/dng_quadrants.h"
#include "dng/dng_safe_math.h"
#include "dng/dng_tag_types.h"

namespace zv::dng {

namespace {

constexpr const char kPrepare[] = "ZorviDngLinearizationInfo::prepareLinearizePlane";
// One entry for each 16-bit value, so an 8- or 16-bit sample indexes the table without a bounds
// test.
constexpr uint32_t kLookupEntries = 65536;

// Guards every index into blackLevel and the phase arrays of getMaxBlackLevel, whose dimensions
// are kMaxRepeatPattern.
bool in_repeat_range(uint32_t n) { return n >= 1 && n <= kMaxRepeatPattern; }

// Reads `count` values of `type` (each `valueBytes` in the stream) into a
// block of `entryBytes` per entry; the byte sizes must fit 32 bits and the
// values the stream.
template <typename Read>
uint32_t read_table(ZorviDngStream& stream, uint64_t offset, uint32_t count, uint32_t valueBytes,
                    uint32_t entryBytes, DngBlock& block, Read&& read) {
  if (count == 0) return 0;
  // The product is taken in 64 bits because it can pass 32: 536870912 doubles of 8 bytes are 2^32
  // bytes, which the next line refuses. That check also makes the narrowing on return exact.
  const uint64_t bytes = static_cast<uint64_t>(count) * entryBytes;
  if (bytes > UINT32_MAX) Throw_dng_error(kDngErrBadFormat, nullptr, "ZorviDngLinearizationInfo::parse");
  stream.mPosition = offset;
  stream.checkReadable(static_cast<uint64_t>(count) * valueBytes);
  block.allocate(static_cast<size_t>(bytes));
  read(block.data());
  return static_cast<uint32_t>(bytes);
}

// A fixed-point table entry: round(v * 65535 * 256), half away from zero,
// saturated to the int32 range (anything past 65535 * 256 clamps later).
int32_t fixed_entry(double v) { return round_i32(v * kLinearFixedOne); }

template <typename S>
inline uint32_t load(const uint8_t* p) {
  // Copying through memcpy needs neither alignment nor a matching object type at p. A negative
  // int32 leaves here as its unsigned image, and the caller casts it back.
  S v;
  std::memcpy(&v, p, sizeof v);
  return static_cast<uint32_t>(v);
}

// y clamped to [0, 1], NaN and subnormal results to 0.
inline float clamp_unit(float y) {
  // The comparison is negated because NaN fails every comparison; written as y < FLT_MIN it would
  // let NaN through to the integer conversion.
  if (!(y >= FLT_MIN)) return 0.0f;
  return y > 1.0f ? 1.0f : y;
}

void run_linearize_quadrant(void* context, const ZorviDngRect& quadrant) {
  // Each call works on its own copy of the task, so the quadrants can differ in area while the
  // shared context stays unchanged.
  LinearizeTask task = *static_cast<const LinearizeTask*>(context);
  task.area = quadrant;
  ZorviDngLinearizationInfo::linearlizeTask(&task);
}

}  // namespace

void ZorviDngLinearizationInfo::parse(ZorviDngStream& stream, const ZorviDngIFD& ifd) {
  ifd.checkRawLayout();
  activeArea = ifd.activeArea;
  // The count is capped at the array size, so loops over maskedAreas can rely on it.
  maskedAreaCount = ifd.maskedAreaCount < kMaxMaskedAreas ? ifd.maskedAreaCount : kMaxMaskedAreas;
  for (uint32_t i = 0; i < kMaxMaskedAreas; ++i) maskedAreas[i] = ifd.maskedArea[i];
  blackLevelRepeatRows = ifd.blackLevelRepeatRows;
  blackLevelRepeatCols = ifd.blackLevelRepeatCols;
  std::memcpy(blackLevel, ifd.blackLevel, sizeof blackLevel);
  for (uint32_t s = 0; s < kMaxSamplesPerPixel; ++s) whiteLevel[s] = ifd.whiteLevel[s];

  linearizationTableBytes = read_table(stream, ifd.linearizationTableOffset, ifd.linearizationTableCount, 2, 2,
                                       linearizationTable, [&](uint8_t* out) {
                                         uint16_t* t = reinterpret_cast<uint16_t*>(out);
                                         for (uint32_t i = 0; i < ifd.linearizationTableCount; ++i) {
                                           t[i] = stream.get_ZMUINT16();
                                         }
                                       });
  // Type and count are captured by value because the returned lambda outlives this call's
  // parameters; a reference to them would dangle by the time read_table runs it.
  const auto read_doubles = [&](uint32_t type, uint32_t count) {
    return [&stream, type, count](uint8_t* out) {
      double* d = reinterpret_cast<double*>(out);
      for (uint32_t i = 0; i < count; ++i) d[i] = stream.getTagValue_ZMDOUBLE(type);
    };
  };
  // Whatever type the stream holds, the block gets 8-byte doubles, and the byte size returned is
  // what deltaHCount divides by 8. A count of 0 gives size 0, which means no deltas.
  blackDeltaHBytes = read_table(stream, ifd.blackLevelDeltaHOffset, ifd.blackLevelDeltaHCount,
                                TagTypeSize(ifd.blackLevelDeltaHType), 8, blackDeltaH,
                                read_doubles(ifd.blackLevelDeltaHType, ifd.blackLevelDeltaHCount));
  blackDeltaVBytes = read_table(stream, ifd.blackLevelDeltaVOffset, ifd.blackLevelDeltaVCount,
                                TagTypeSize(ifd.blackLevelDeltaVType), 8, blackDeltaV,
                                read_doubles(ifd.blackLevelDeltaVType, ifd.blackLevelDeltaVCount));
  // Comes last because it rescans and rewrites the black levels and both delta tables filled
  // above.
  doRoundBlacks(ifd);
}

void ZorviDngLinearizationInfo::doRoundBlacks(const ZorviDngIFD& ifd) {
  // A repeat dimension outside the allowed range is treated as 1 here so the loops stay inside
  // blackLevel; prepareLinearizePlane later throws for such a dimension.
  const uint32_t rows = in_repeat_range(ifd.blackLevelRepeatRows) ? ifd.blackLevelRepeatRows : 1;
  const uint32_t cols = in_repeat_range(ifd.blackLevelRepeatCols) ? ifd.blackLevelRepeatCols : 1;
  double* dh = reinterpret_cast<double*>(blackDeltaH.data());
  double* dv = reinterpret_cast<double*>(blackDeltaV.data());
  double m = 0.0;
  for (uint32_t r = 0; r < rows; ++r)
    for (uint32_t c = 0; c < cols; ++c)
      for (uint32_t s = 0; s < kMaxSamplesPerPixel; ++s) m = std::fmax(m, std::fabs(blackLevel[r][c][s]));
  for (uint32_t i = 0; i < deltaVCount(); ++i) m = std::fmax(m, std::fabs(dv[i]));
  for (uint32_t i = 0; i < deltaHCount(); ++i) m = std::fmax(m, std::fabs(dh[i]));
  // The bound keeps magnitude times denominator under the int32 limit for as long as halving can
  // achieve it. A largest black of 10000000 gives 2560000000 at 256, which is too much, and
  // 1280000000 at 128, which is kept; the search stops at 1.
  blackDenom = 256;
  while (m * blackDenom >= 1966080000.0 && blackDenom > 1) blackDenom /= 2;
  for (uint32_t r = 0; r < rows; ++r)
    for (uint32_t c = 0; c < cols; ++c)
      for (uint32_t s = 0; s < kMaxSamplesPerPixel; ++s) {
        // The round trip through a rational snaps the value to the grid: 64.5 is 16512/256 and
        // stays 64.5. Deltas below take the signed type because they may be negative.
        ZorviDngUrational u;
        u.setReal64(blackLevel[r][c][s], blackDenom);
        blackLevel[r][c][s] = u.getReal64();
      }
  const auto round_deltas = [this](double* d, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) {
      ZorviDngSrational q;
      q.setReal64(d[i], static_cast<int32_t>(blackDenom));
      d[i] = q.getReal64();
    }
  };
  round_deltas(dv, deltaVCount());
  round_deltas(dh, deltaHCount());
}

// Must run after parse, which overwrites activeArea, and before prepareLinearizePlane, which adds
// its corner to coordinates and sizes the delta-based tables by its extent. Without a stage-1
// image an empty area stays empty.
void ZorviDngLinearizationInfo::postParse(const ZorviDngDecoder& decoder) {
  if (activeArea.isEmpty() && decoder.stage1Image) activeArea = decoder.stage1Image->bounds;
}

// Finds the largest total black without visiting each pixel. Column deltas are reduced to one
// maximum per column phase and row deltas to one per row phase, then each cell of the pattern adds
// its two maxima. Repeat dimensions or a plane out of range give 0.
double ZorviDngLinearizationInfo::getMaxBlackLevel(uint32_t plane) const {
  const uint32_t rr = blackLevelRepeatRows, rc = blackLevelRepeatCols;
  if (rr == 0 || rc == 0 || !in_repeat_range(rr) || !in_repeat_range(rc) || plane >= kMaxSamplesPerPixel) return 0.0;
  // Columns and rows past a delta table's end have a delta of 0.
  double maxH[kMaxRepeatPattern], maxV[kMaxRepeatPattern];
  const auto phase_max = [](const DngBlock& t, uint32_t n, uint32_t extent, uint32_t repeat, double* out) {
    const double* d = reinterpret_cast<const double*>(t.data());
    for (uint32_t p = 0; p < repeat; ++p) {
      bool any = false;
      double m = 0.0;
      if (n != 0) {
        for (uint32_t j = p; j < extent; j += repeat) {
          const double v = j < n ? d[j] : 0.0;
          // The first value is taken as it is, so deltas that are all negative keep a negative
          // maximum: -4 and -2 give -2, not 0. With repeat 2, width 4 and deltas 1, 5, 3, phase 0
          // gives 3 and phase 1 gives 5, column 3 counting as 0.
          m = any ? std::fmax(m, v) : v;
          any = true;
        }
      }
      out[p] = any ? m : 0.0;
    }
  };
  phase_max(blackDeltaH, deltaHCount(), activeArea.getWidth(), rc, maxH);
  phase_max(blackDeltaV, deltaVCount(), activeArea.getHeight(), rr, maxV);
  double best = 0.0;
  bool any = false;
  for (uint32_t r = 0; r < rr; ++r)
    for (uint32_t c = 0; c < rc; ++c) {
      // Row and column deltas add independently, so the maximum of the sum within a cell is the
      // sum of the maxima.
      const double v = blackLevel[r][c][plane] + maxH[c] + maxV[r];
      best = any ? std::fmax(best, v) : v;
      any = true;
    }
  return best;
}

void ZorviDngLinearizationInfo::initializeVar() {
  lookupTable.release();
  blackTable.release();
  rowBlackTable.release();
  // A zero count is how performLinearizePlane recognises an absent table, so the counts must be
  // cleared together with the blocks or a previous plane's sizes would be used.
  blackTableRows = blackTableCols = rowBlackCount = 0;
  floatMode = false;
  lookupDirect = false;
  scale = 0.0f;
}

// The black of a sample is split so that no part is subtracted twice. The black table, when there
// is one, takes the repeat pattern and the column deltas, and the row table only the row deltas;
// without a black table the row table takes the pattern too.
bool ZorviDngLinearizationInfo::prepareLinearizePlane(const ZorviDngDecoder&, const ZorviDngImage& src,
                                                      const ZorviDngImage& dst, uint32_t plane) {
  initializeVar();
  const uint32_t st = src.pixelType, dt = dst.pixelType;
  const bool srcOk = st == kTagTypeByte || st == kTagTypeShort || st == kTagTypeLong || st == kTagTypeFloat;
  const bool dstOk = dt == kTagTypeShort || dt == kTagTypeFloat;
  if (!srcOk || !dstOk || (st == kTagTypeFloat && dt != kTagTypeFloat)) Throw_dng_error(kDngErrUnknown);
  // The tables index by these; the output must come from inside the source.
  const int64_t top = static_cast<int64_t>(activeArea.t) + dst.bounds.t;
  // Destination coordinates count from the active area's corner. The sums are 64-bit because two
  // int32 coordinates can overflow 32 bits. With a corner at column 16 and an output of columns 0
  // to 100, the source must reach column 116.
  const int64_t left = static_cast<int64_t>(activeArea.l) + dst.bounds.l;
  if (plane >= kMaxSamplesPerPixel || plane >= src.planes || plane >= dst.planes ||
      !in_repeat_range(blackLevelRepeatRows) || !in_repeat_range(blackLevelRepeatCols) || top < src.bounds.t ||
      left < src.bounds.l || top + dst.bounds.getHeight() > src.bounds.b ||
      left + dst.bounds.getWidth() > src.bounds.r) {
    Throw_dng_error(kDngErrBadFormat, nullptr, kPrepare);
  }
  // 32-bit samples cannot index the lookup table and go through float arithmetic even into 16
  // bits. A float source needs no mention, as the check above ties it to a float destination.
  floatMode = st == kTagTypeLong || dt == kTagTypeFloat;
  const double range = whiteLevel[plane] - getMaxBlackLevel(plane);
  // Negated so that a NaN range also throws. It guards the division below: white 4095 with black
  // 256 gives a scale of 1/3839.
  if (!(range > 0.0)) Throw_dng_error(kDngErrBadFormat, nullptr, kPrepare);
  const double s = 1.0 / range;
  scale = static_cast<float>(s);

  const uint32_t rr = blackLevelRepeatRows, rc = blackLevelRepeatCols;
  const double* dh = reinterpret_cast<const double*>(blackDeltaH.data());
  const double* dv = reinterpret_cast<const double*>(blackDeltaV.data());
  const uint32_t nh = deltaHCount(), nv = deltaVCount();
  // All three tables share one entry format, so the row passes can subtract black entries from
  // lookup entries directly. In fixed point 0.5 is stored as 8388480.
  const auto store = [this](uint8_t* table, size_t i, double v) {
    if (floatMode) {
      const float f = static_cast<float>(v);
      std::memcpy(table + 4 * i, &f, 4);
    } else {
      const int32_t x = fixed_entry(v);
      std::memcpy(table + 4 * i, &x, 4);
    }
  };

  if (nh != 0) {
    blackTableRows = rr;
    // Column deltas can differ in every column, so a table row spans the active width; without
    // them one period of the pattern is enough.
    blackTableCols = activeArea.getWidth();
  } else if (rc >= 2) {
    blackTableRows = rr;
    blackTableCols = rc;
  }
  if (blackTableRows != 0 && blackTableCols != 0) {
    blackTable.allocate(static_cast<size_t>(blackTableRows) * blackTableCols * 4);
    for (uint32_t r = 0; r < blackTableRows; ++r)
      for (uint32_t c = 0; c < blackTableCols; ++c) {
        const double delta = c < nh ? dh[c] : 0.0;
        store(blackTable.data(), static_cast<size_t>(r) * blackTableCols + c, s * (blackLevel[r][c % rc][plane] + delta));
      }
  } else {
    // Reached with a single-column pattern and no column deltas, or with an active area of no
    // width. Both sizes go to 0 because the code tests the row count alone.
    blackTableRows = blackTableCols = 0;
  }

  const bool haveBlackTable = blackTableRows != 0;
  if (nv != 0) {
    rowBlackCount = activeArea.getHeight();
  } else if (!haveBlackTable && !(st == kTagTypeShort && rr < 2)) {
    // One entry per row phase. A 16-bit source with a single pattern row and no deltas is left
    // out, since its one black can be folded straight into the lookup table.
    rowBlackCount = rr;
  }
  if (rowBlackCount != 0) {
    rowBlackTable.allocate(static_cast<size_t>(rowBlackCount) * 4);
    bool allZero = true;
    for (uint32_t r = 0; r < rowBlackCount; ++r) {
      const double sum = (haveBlackTable ? 0.0 : blackLevel[r % rr][0][plane]) + (r < nv ? dv[r] : 0.0);
      allZero = allZero && sum == 0.0;
      store(rowBlackTable.data(), r, s * sum);
    }
    // Dropping a table of zeros spares the subtraction, and without a black table it lets the
    // lookup entries be final values.
    if (allZero) {
      rowBlackTable.release();
      rowBlackCount = 0;
    }
  }

  // 32-bit and float samples have no lookup table; the row pass multiplies them by scale instead.
  if (st != kTagTypeByte && st != kTagTypeShort) return true;
  const uint16_t* table = reinterpret_cast<const uint16_t*>(linearizationTable.data());
  const uint32_t n = linearizationTableBytes / 2;
  // Values past the table's end take its last entry: with 4096 entries, 5000 reads entry 4095.
  // Without a table the value stands for itself.
  const auto linear = [table, n](uint32_t v) -> double { return n != 0 ? table[v < n ? v : n - 1] : v; };
  lookupDirect = !haveBlackTable && rowBlackCount == 0;
  if (lookupDirect) {
    const double black = blackLevel[0][0][plane];
    if (dt == kTagTypeShort) {
      lookupTable.allocate(kLookupEntries * 2);
      uint16_t* out = reinterpret_cast<uint16_t*>(lookupTable.data());
      for (uint32_t v = 0; v < kLookupEntries; ++v) {
        // Black, scale, clamp and rounding are all folded into the entry. With black 0 and white
        // 255, sample 128 gives 0.50196 and the entry 32896.
        double y = s * (linear(v) - black);
        y = y > 1.0 ? 1.0 : (y > 0.0 ? y : 0.0);
        out[v] = static_cast<uint16_t>(0.5 + y * 65535.0);
      }
    } else {
      lookupTable.allocate(kLookupEntries * 4);
      float* out = reinterpret_cast<float*>(lookupTable.data());
      for (uint32_t v = 0; v < kLookupEntries; ++v) {
        double y = s * (linear(v) - black);
        out[v] = static_cast<float>(y > 1.0 ? 1.0 : (y > 0.0 ? y : 0.0));
      }
    }
    return true;
  }
  // Here the black depends on the position, so entries hold the scaled sample alone, neither
  // reduced by black nor clamped to 1; the row passes do both.
  lookupTable.allocate(kLookupEntries * 4);
  for (uint32_t v = 0; v < kLookupEntries; ++v) store(lookupTable.data(), v, s * linear(v));
  return true;
}

namespace {

// One output row of each path; `in` addresses source samples at colStep
// `sc`, `out` destination samples at colStep `dc`.
struct RowArgs {
  const uint8_t* in;
  // Steps are counted in samples, not bytes, as they multiply indexes into typed pointers.
  int32_t sc;
  uint8_t* out;
  int32_t dc;
  uint32_t count;
  const uint8_t* black;  // the row's black-table row (4-byte entries), or null
  uint32_t blackCols;
  uint32_t blackStart;   // column phase of the first sample
};

template <typename S, typename D, typename Lut>
void direct_row(const RowArgs& a, const Lut* lut) {
  const S* in = reinterpret_cast<const S*>(a.in);
  D* out = reinterpret_cast<D*>(a.out);
  if (a.sc == 1 && a.dc == 1) {
    for (uint32_t i = 0; i < a.count; ++i) out[i] = lut[in[i]];
    return;
  }
  // The cast keeps the product signed and pointer-wide; uint32 times int32 would be computed
  // unsigned and wrap for a negative step.
  for (uint32_t i = 0; i < a.count; ++i) out[static_cast<ptrdiff_t>(i) * a.dc] = lut[in[static_cast<ptrdiff_t>(i) * a.sc]];
}

template <typename S>
void fixed_row(const RowArgs& a, const int32_t* lut, int32_t rowBlack) {
  const S* in = reinterpret_cast<const S*>(a.in);
  uint16_t* out = reinterpret_cast<uint16_t*>(a.out);
  const int32_t* black = reinterpret_cast<const int32_t*>(a.black);
  uint32_t bc = a.blackStart;
  for (uint32_t i = 0; i < a.count; ++i) {
    // The 128 is half of a 16-bit step, so the shift below rounds to nearest. Sample 8388480 less
    // row black 1677696 is 6710784, and with 128 added it shifts down to 26214. The sum is 64-bit
    // because the difference of two int32 entries may not fit 32 bits.
    int64_t x = static_cast<int64_t>(lut[in[static_cast<ptrdiff_t>(i) * a.sc]]) - rowBlack + 128;
    if (black != nullptr) {
      x -= black[bc];
      // The index wraps by comparison, which holds only because blackStart begins below blackCols.
      if (++bc == a.blackCols) bc = 0;
    }
    x >>= 8;
    out[static_cast<ptrdiff_t>(i) * a.dc] = static_cast<uint16_t>(x < 0 ? 0 : (x > 65535 ? 65535 : x));
  }
}

// Float arithmetic; value(i) gives the scaled sample before black.
template <typename D, bool kClamp, typename Value>
void float_row(const RowArgs& a, float rowBlack, Value&& value) {
  D* out = reinterpret_cast<D*>(a.out);
  const float* black = reinterpret_cast<const float*>(a.black);
  uint32_t bc = a.blackStart;
  for (uint32_t i = 0; i < a.count; ++i) {
    float y = value(i) - rowBlack;
    if (black != nullptr) {
      y -= black[bc];
      if (++bc == a.blackCols) bc = 0;
    }
    // Lookup and 32-bit sources are clamped, float sources are not, so their results may lie
    // outside 0 to 1.
    if (kClamp) y = clamp_unit(y);
    if constexpr (sizeof(D) == 2) {
      // A clamped y of 1 gives 65535.5, which float holds exactly and which truncates to 65535, so
      // the cast cannot overflow.
      out[static_cast<ptrdiff_t>(i) * a.dc] = static_cast<uint16_t>(0.5f + y * 65535.0f);
    } else {
      out[static_cast<ptrdiff_t>(i) * a.dc] = y;
    }
  }
}

template <typename D>
void float_row_for_source(const RowArgs& a, uint32_t srcType, const float* lut, float scale, float rowBlack) {
  switch (srcType) {
    // The lookup entries already contain the scale, so scale is used only by the 32-bit and float
    // cases.
    case kTagTypeByte:
      float_row<D, true>(a, rowBlack, [&](uint32_t i) { return lut[a.in[static_cast<ptrdiff_t>(i) * a.sc]]; });
      break;
    case kTagTypeShort: {
      const uint16_t* in = reinterpret_cast<const uint16_t*>(a.in);
      float_row<D, true>(a, rowBlack, [&](uint32_t i) { return lut[in[static_cast<ptrdiff_t>(i) * a.sc]]; });
      break;
    }
    case kTagTypeLong: {
      const uint32_t* in = reinterpret_cast<const uint32_t*>(a.in);
      float_row<D, true>(a, rowBlack,
                         [&](uint32_t i) { return scale * static_cast<float>(in[static_cast<ptrdiff_t>(i) * a.sc]); });
      break;
    }
    default: {
      const float* in = reinterpret_cast<const float*>(a.in);
      float_row<D, false>(a, rowBlack, [&](uint32_t i) { return scale * in[static_cast<ptrdiff_t>(i) * a.sc]; });
      break;
    }
  }
}

}  // namespace

// Changes no member, so several threads may run it at once over separate areas. Each row picks its
// black entries first, then one of three paths: final lookup values, fixed point, or float.
bool ZorviDngLinearizationInfo::performLinearizePlane(const ZorviDngDecoder& decoder, const ZorviDngPixelBuffer& src,
                                                      ZorviDngPixelBuffer& dst, uint32_t plane,
                                                      const ZorviDngRect& area) const {
  if (area.isEmpty()) return !dng_cancel_requested(decoder);
  const uint32_t st = src.pixelType, dt = dst.pixelType;
  for (int32_t r = area.t; r < area.b; ++r) {
    if (dng_cancel_requested(decoder)) return false;
    RowArgs a;
    // The source position is shifted by the active area's corner, while the tables are indexed by
    // output position. With the corner at row 8, column 16, output sample (0, 0) reads source (8,
    // 16) and black phase (0, 0).
    a.in = static_cast<const uint8_t*>(src.getPixel(r + activeArea.t, area.l + activeArea.l, plane));
    a.sc = src.colStep;
    a.out = static_cast<uint8_t*>(dst.getPixel(r, area.l, plane));
    a.dc = dst.colStep;
    a.count = area.getWidth();
    a.black = nullptr;
    a.blackCols = blackTableCols;
    a.blackStart = 0;
    if (blackTableRows != 0) {
      a.black = blackTable.data() + static_cast<size_t>(static_cast<uint32_t>(r) % blackTableRows) * blackTableCols * 4;
      // A quadrant may start in the middle of the pattern: column 3001 with a two-column table
      // starts at phase 1. With a full-width table this is the column itself.
      a.blackStart = static_cast<uint32_t>(area.l) % blackTableCols;
    }
    const uint8_t* rowEntry =
        rowBlackCount != 0 ? rowBlackTable.data() + 4 * (static_cast<uint32_t>(r) % rowBlackCount) : nullptr;
    if (lookupDirect) {
      if (dt == kTagTypeShort) {
        const uint16_t* lut = reinterpret_cast<const uint16_t*>(lookupTable.data());
        if (st == kTagTypeByte) direct_row<uint8_t, uint16_t>(a, lut);
        else direct_row<uint16_t, uint16_t>(a, lut);
      } else {
        const float* lut = reinterpret_cast<const float*>(lookupTable.data());
        if (st == kTagTypeByte) direct_row<uint8_t, float>(a, lut);
        else direct_row<uint16_t, float>(a, lut);
      }
    } else if (!floatMode) {
      const int32_t* lut = reinterpret_cast<const int32_t*>(lookupTable.data());
      const int32_t rowBlack = rowEntry != nullptr ? static_cast<int32_t>(load<int32_t>(rowEntry)) : 0;
      if (st == kTagTypeByte) fixed_row<uint8_t>(a, lut, rowBlack);
      else fixed_row<uint16_t>(a, lut, rowBlack);
    } else {
      float rowBlack = 0.0f;
      if (rowEntry != nullptr) std::memcpy(&rowBlack, rowEntry, 4);
      const float* lut = reinterpret_cast<const float*>(lookupTable.data());
      if (dt == kTagTypeShort) float_row_for_source<uint16_t>(a, st, lut, scale, rowBlack);
      else float_row_for_source<float>(a, st, lut, scale, rowBlack);
    }
  }
  return true;
}

bool ZorviDngLinearizationInfo::performLinearizePlane(const ZorviDngDecoder& decoder, const ZorviDngImage& src,
                                                      ZorviDngImage& dst, uint32_t plane,
                                                      const ZorviDngRect* area) const {
  return performLinearizePlane(decoder, *src.buffer, *dst.buffer, plane, area != nullptr ? *area : dst.bounds);
}

bool ZorviDngLinearizationInfo::performLinearizePlane(const ZorviDngDecoder& decoder, const ZorviDngImage& src,
                                                      ZorviDngImage& dst, uint32_t plane) const {
  return performLinearizePlane(decoder, src, dst, plane, &dst.bounds);
}

void* ZorviDngLinearizationInfo::linearlizeTask(void* task) {
  const LinearizeTask& t = *static_cast<const LinearizeTask*>(task);
  // The result is dropped because linearizePlane tests for cancellation again after the run.
  t.info->performLinearizePlane(*t.decoder, *t.src, *t.dst, t.plane, &t.area);
  return nullptr;
}

bool ZorviDngLinearizationInfo::linearizePlane(const ZorviDngDecoder& decoder, const ZorviDngImage& src,
                                               ZorviDngImage& dst, uint32_t plane) {
  // The result can be ignored because failures throw. The tables must be complete before any
  // quadrant starts.
  prepareLinearizePlane(decoder, src, dst, plane);
  // The task lives on this stack frame and the workers reach it by pointer, so it must outlast
  // them.
  LinearizeTask task{&decoder, this, &src, &dst, dst.bounds, plane};
  RunQuadrants(dst.bounds, run_linearize_quadrant, &task);
  return !dng_cancel_requested(decoder);
}

bool ZorviDngLinearizationInfo::linearizeImage(const ZorviDngDecoder& decoder, const ZorviDngImage& src,
                                               ZorviDngImage& dst) {
  bool ok = true;
  // Stops at the first cancelled plane, leaving later planes of dst unwritten; no planes at all
  // counts as success.
  for (uint32_t p = 0; p < dst.planes && ok; ++p) ok = linearizePlane(decoder, src, dst, p);
  return ok;
}

void ZorviDngLinearizationInfo::doLinearize(const ZorviDngDecoder& decoder, const ZorviDngImage& src,
                                            ZorviDngImage& dst) {
  // The result is not passed on, so a caller that needs to know about cancellation has to ask the
  // decoder.
  linearizeImage(decoder, src, dst);
}

ZorviDngUrational ZorviDngLinearizationInfo::getBlackLevel(uint32_t row, uint32_t col, uint32_t plane) const {
  ZorviDngUrational r(0, 1);
  if (row < kMaxRepeatPattern && col < kMaxRepeatPattern && plane < kMaxSamplesPerPixel) {
    // blackDenom is the denominator doRoundBlacks used, so the rational represents the stored
    // rounded value. Indexes past the array give 0/1.
    r.setReal64(blackLevel[row][col][plane], blackDenom);
  }
  return r;
}

ZorviDngSrational ZorviDngLinearizationInfo::getRowBlack(uint32_t row) const {
  ZorviDngSrational r(0, 1);
  // A row past the table has no delta and returns 0/1, matching how the tables are built.
  if (row < deltaVCount()) r.setReal64(reinterpret_cast<const double*>(blackDeltaV.data())[row], static_cast<int32_t>(blackDenom));
  return r;
}

ZorviDngSrational ZorviDngLinearizationInfo::getColumnBlack(uint32_t col) const {
  ZorviDngSrational r(0, 1);
  if (col < deltaHCount()) r.setReal64(reinterpret_cast<const double*>(blackDeltaH.data())[col], static_cast<int32_t>(blackDenom));
  return r;
}

}  // namespace zv::dng
