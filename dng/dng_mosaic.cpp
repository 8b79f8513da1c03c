/*
 * Turns a mosaic image, where each sample holds one colour, into an image with one plane per
 * colour, either at full size with bilinear kernels or reduced by averaging cells. parse and
 * postParse fill the mosaic info from the decoder, getDownScale and getDstSize pick the reduction
 * and the output size, and interpolate chooses the path by the scale. The full path builds the
 * kernels of each plane before it filters rows; they hold ready pointer offsets, so they fit only
 * a source with the same row and column steps.
 */
#include "dng/dng_mosaic.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "dng/dng_decoder.h"
#include "dng/dng_errors.h"
#include "dng/dng_memory.h"
#include "dng/dng_quadrants.h"
#include "dng/dng_safe_math.h"
#include "dng/dng_tag_types.h"

namespace zv::dng {

namespace {

constexpr const char kInterpolate[] = "ZorviDngMosaicInfo::interpolate";

bool in_repeat_range(int32_t n) { return n >= 1 && n <= static_cast<int32_t>(kMaxRepeatPattern); }

// The C++ remainder takes the sign of x, so -1 % 4 is -1 and is lifted to 3. m must be above 0.
int32_t wrap(int32_t x, int32_t m) {
  const int32_t r = x % m;
  return r < 0 ? r + m : r;
}

// (a + b / 2) / b, at least 1.
int32_t rounded_ratio(int32_t a, int32_t b) {
  // A divisor of 0 or below counts as ratio 1. The sum is made in 64 bits because a + b / 2 may
  // pass INT32_MAX; 7 and 2 give (7 + 1) / 2 = 4.
  if (b <= 0) return 1;
  const int64_t q = (static_cast<int64_t>(a) + b / 2) / b;
  return q < 1 ? 1 : static_cast<int32_t>(q > INT32_MAX ? INT32_MAX : q);
}

// Half up, not below 0, saturating.
int64_t round_half_up(double x) {
  if (!(x > 0.0)) return 0;
  if (x >= 9.0e18) return INT64_MAX;
  return static_cast<int64_t>(std::floor(x + 0.5));
}

// Which pattern positions of the (scaled) kernel pattern hold colour X.
struct ColorMap {
  bool at[kMaxKernelPattern][kMaxKernelPattern] = {};
  uint32_t rows = 0, cols = 0;
  // Takes positions outside the pattern, negative ones too, because the pattern repeats over the
  // image: with 2 rows, row -1 reads row 1.
  bool get(int32_t r, int32_t c) const { return at[wrap(r, static_cast<int32_t>(rows))][wrap(c, static_cast<int32_t>(cols))]; }
};

// Places the samples of one colour on the grid that the kernels are built on. For layouts above 1
// this grid is finer than the sample grid, so positions without a sample stay false for each
// colour.
ColorMap color_map(const ZorviDngMosaicInfo& info, uint8_t x, uint32_t patRows, uint32_t patCols) {
  ColorMap m;
  m.rows = patRows;
  m.cols = patCols;
  const uint32_t layout = info.cfaLayout;
  // Layouts 6 to 9 spread two pattern rows and two pattern columns over four grid steps each: the
  // first sits at step 0, the second at step 1 or 3.
  const uint32_t rowSel = layout == 6 || layout == 7 ? 1 : 3;
  const uint32_t colSel = layout == 6 || layout == 8 ? 1 : 3;
  for (uint32_t r = 0; r < patRows; ++r) {
    for (uint32_t c = 0; c < patCols; ++c) {
      bool v = false;
      switch (layout) {
        case 1: v = info.cfaPattern[r][c] == x; break;
        // Layouts 2 and 3 double the rows, and the parity test shifts alternate columns by one
        // grid row. In layout 2, pattern cell [1][1] lands on grid row 3, as 3 + 1 is even and 3 /
        // 2 = 1; in layout 3 it lands on row 2.
        case 2: v = (r + c) % 2 == 0 && info.cfaPattern[r / 2][c] == x; break;
        case 3: v = (r + c) % 2 == 1 && info.cfaPattern[r / 2][c] == x; break;
        case 4: v = (r + c) % 2 == 0 && info.cfaPattern[r][c / 2] == x; break;
        case 5: v = (r + c) % 2 == 1 && info.cfaPattern[r][c / 2] == x; break;
        default: {
          const uint32_t rm = r % 4, cm = c % 4;
          if ((rm == 0 || rm == rowSel) && (cm == 0 || cm == colSel)) {
            const uint32_t pr = 2 * (r / 4) + (rm != 0 ? 1 : 0), pc = 2 * (c / 4) + (cm != 0 ? 1 : 0);
            v = pr < kMaxRepeatPattern && pc < kMaxRepeatPattern && info.cfaPattern[pr][pc] == x;
          }
          break;
        }
      }
      m.at[r][c] = v;
    }
  }
  return m;
}

// Distance from `from` to the nearest index (stepping by `dir`, wrapping at
// n, distance 0 included) for which has(index) holds; -1 when none.
template <typename Has>
int32_t nearest(int32_t from, int32_t dir, int32_t n, Has&& has) {
  for (int32_t d = 0; d < n; ++d) {
    if (has(wrap(from + dir * d, n))) return d;
  }
  return -1;
}

// Fallback for positions that fit no simple case. Half of the weight comes from the nearest rows
// that hold the colour, interpolated along each row, and half from the nearest columns,
// interpolated along each column. The colour must occur in the pattern, or nearest returns -1 and
// the distances mean nothing.
void general_rule(const ColorMap& m, const bool* rowHas, const bool* colHas, int32_t r, int32_t c,
                  ZorviDngBilinearKernel& k) {
  const int32_t R = static_cast<int32_t>(m.rows), C = static_cast<int32_t>(m.cols);
  // Rows pass.
  const int32_t du = nearest(r, -1, R, [&](int32_t i) { return rowHas[i]; });
  const int32_t dd = nearest(r, 1, R, [&](int32_t i) { return rowHas[i]; });
  // Used when the row itself holds the colour: du and dd are both 0, one call takes the full half,
  // and Add ignores the zero weight of the other.
  float wUp = 0.5f, wDown = 0.0f;
  if (du + dd > 0) {
    // Each row is weighted by the distance to the other one, so the nearer row counts more: du = 1
    // and dd = 3 give 0.375 above and 0.125 below.
    wUp = 0.5f * static_cast<float>(dd) / static_cast<float>(du + dd);
    wDown = 0.5f * static_cast<float>(du) / static_cast<float>(du + dd);
  }
  const auto row_taps = [&](int32_t dv, float w) {
    const int32_t row = r + dv;
    const int32_t dl = nearest(c, -1, C, [&](int32_t j) { return m.get(row, j); });
    const int32_t dr = nearest(c, 1, C, [&](int32_t j) { return m.get(row, j); });
    if (dl < 0 || dr < 0) return;
    if (dl + dr == 0) {
      k.Add(ZorviDngPoint(dv, -dl), w);
      return;
    }
    k.Add(ZorviDngPoint(dv, -dl), w * static_cast<float>(dr) / static_cast<float>(dl + dr));
    k.Add(ZorviDngPoint(dv, dr), w * static_cast<float>(dl) / static_cast<float>(dl + dr));
  };
  row_taps(-du, wUp);
  row_taps(dd, wDown);
  // Columns pass.
  const int32_t dl = nearest(c, -1, C, [&](int32_t j) { return colHas[j]; });
  const int32_t dr = nearest(c, 1, C, [&](int32_t j) { return colHas[j]; });
  float wLeft = 0.5f, wRight = 0.0f;
  if (dl + dr > 0) {
    wLeft = 0.5f * static_cast<float>(dr) / static_cast<float>(dl + dr);
    wRight = 0.5f * static_cast<float>(dl) / static_cast<float>(dl + dr);
  }
  const auto col_taps = [&](int32_t dh, float w) {
    const int32_t col = c + dh;
    const int32_t u = nearest(r, -1, R, [&](int32_t i) { return m.get(i, col); });
    const int32_t d = nearest(r, 1, R, [&](int32_t i) { return m.get(i, col); });
    if (u < 0 || d < 0) return;
    if (u + d == 0) {
      k.Add(ZorviDngPoint(-u, dh), w);
      return;
    }
    k.Add(ZorviDngPoint(-u, dh), w * static_cast<float>(d) / static_cast<float>(u + d));
    k.Add(ZorviDngPoint(d, dh), w * static_cast<float>(u) / static_cast<float>(u + d));
  };
  col_taps(-dl, wLeft);
  col_taps(dr, wRight);
}

// Picks taps from the eight grid neighbours; the first fitting case wins, and the weights of each
// case add up to 1. On a Bayer pattern with red at [0][0], red at [0][1] uses left and right, at
// [1][0] up and down, and at [1][1] the four diagonals.
void kernel_at(const ColorMap& m, const bool* rowHas, const bool* colHas, int32_t r, int32_t c,
               ZorviDngBilinearKernel& k) {
  const bool self = m.get(r, c), U = m.get(r - 1, c), D = m.get(r + 1, c), L = m.get(r, c - 1), R = m.get(r, c + 1);
  const bool UL = m.get(r - 1, c - 1), UR = m.get(r - 1, c + 1), DL = m.get(r + 1, c - 1), DR = m.get(r + 1, c + 1);
  using P = ZorviDngPoint;
  if (self) {
    k.Add(P(0, 0), 1.0f);
  } else if (U && D && L && R) {
    k.Add(P(-1, 0), 0.25f);
    k.Add(P(0, -1), 0.25f);
    k.Add(P(0, 1), 0.25f);
    k.Add(P(1, 0), 0.25f);
  } else if (U && D) {
    k.Add(P(-1, 0), 0.5f);
    k.Add(P(1, 0), 0.5f);
  } else if (L && R) {
    k.Add(P(0, -1), 0.5f);
    k.Add(P(0, 1), 0.5f);
  } else if (U && DL && DR) {
    // The lone neighbour on one side takes half and the pair on the other side shares half, so
    // both sides weigh the same. The next three cases are turned forms of this one.
    k.Add(P(-1, 0), 0.5f);
    k.Add(P(1, -1), 0.25f);
    k.Add(P(1, 1), 0.25f);
  } else if (UL && UR && D) {
    k.Add(P(-1, -1), 0.25f);
    k.Add(P(-1, 1), 0.25f);
    k.Add(P(1, 0), 0.5f);
  } else if (UR && L && DR) {
    k.Add(P(-1, 1), 0.25f);
    k.Add(P(0, -1), 0.5f);
    k.Add(P(1, 1), 0.25f);
  } else if (UL && R && DL) {
    k.Add(P(-1, -1), 0.25f);
    k.Add(P(0, 1), 0.5f);
    k.Add(P(1, -1), 0.25f);
  } else if (UL && UR && DL && DR) {
    // Must come before the two diagonal pairs below, which would also match here and use only half
    // of the samples.
    k.Add(P(-1, -1), 0.25f);
    k.Add(P(-1, 1), 0.25f);
    k.Add(P(1, -1), 0.25f);
    k.Add(P(1, 1), 0.25f);
  } else if (UL && DR) {
    k.Add(P(-1, -1), 0.5f);
    k.Add(P(1, 1), 0.5f);
  } else if (UR && DL) {
    k.Add(P(-1, 1), 0.5f);
    k.Add(P(1, -1), 0.5f);
  } else {
    general_rule(m, rowHas, colHas, r, c, k);
  }
}

// x + 2p with odd-pair positions moved to the pair's middle, halved back.
int32_t fold(int32_t d, int32_t p2) {
  // Works on the absolute grid position; p2 is the kernel's even position on the doubled grid.
  // Steps 1 and 3 of a group of four both move to 2, which keeps x even and the halving exact.
  // With p2 = 0, d = 1 becomes 2 and gives 1, while d = -1 becomes -2 and gives -1.
  int32_t x = d + p2;
  if (wrap(x, 4) != 0) x = x - wrap(x, 4) + 2;
  return (x - p2) >> 1;
}

// Reflects an index across the border (-1 reads 1, n reads n - 2), then
// clamps it into 0 ... n - 1.
inline int32_t reflect(int32_t i, int32_t n) {
  // Mirroring about the border sample keeps the parity of the index, so in a pattern of period 2
  // the borrowed sample has the colour the kernel expects. The clamp serves reaches larger than
  // the image: with n = 4, index 9 becomes -3 and then 0.
  if (i < 0) i = -i;
  if (i >= n) i = 2 * (n - 1) - i;
  return i < 0 ? 0 : (i >= n ? n - 1 : i);
}

template <typename T, typename Acc, bool kFixed>
void bilinear_row(const BilinearRow& a) {
  const T* src = static_cast<const T*>(a.src);
  T* dst = static_cast<T*>(a.dst);
  const ZorviDngBilinearPattern& pat = *a.pattern;
  const bool rowInside = a.srcRow - pat.reachUp >= 0 && a.srcRow + pat.reachDown < a.srcRows;
  // Output columns whose taps all fall inside the source.
  int64_t lo = a.count, hi = 0;
  // Otherwise lo and hi stay an empty range, and a row near the top or bottom takes the reflecting
  // path over its full width.
  if (rowInside) {
    // Multiplied, not shifted: a reach wider than the source makes these negative.
    const int64_t step = int64_t{1} << a.srcShift;
    // Limits in output columns, where step columns share one source column. With 100 source
    // columns, reach 1 on both sides and no shift, first is 1 and last is 98, so a full row
    // reflects only its two edge columns.
    const int64_t first = static_cast<int64_t>(pat.reachLeft) * step;
    const int64_t last = (static_cast<int64_t>(a.srcCols) - pat.reachRight) * step - 1;
    lo = std::max<int64_t>(0, first - a.col);
    hi = std::min<int64_t>(a.count, last - a.col + 1);
    if (hi < lo) hi = lo;
  }
  const ptrdiff_t rowBase = static_cast<ptrdiff_t>(a.srcRow) * a.srcRowStep;
  uint32_t p = a.patPhase % a.patCount;
  for (uint32_t i = 0; i < a.count; ++i) {
    const ZorviDngBilinearKernel& k = a.kernels[p];
    if (++p == a.patCount) p = 0;
    const int32_t sc = static_cast<int32_t>((static_cast<int64_t>(a.col) + i) >> a.srcShift);
    // 128 is one half in units of 1/256, so the shift by 8 below rounds to nearest. The weights
    // add up to 256, so the largest sum is 65535 * 256 + 128, which fits uint32_t and gives 65535
    // again.
    Acc sum = kFixed ? 128 : 0;
    if (k.count == 0) {
      sum = 0;
    } else if (static_cast<int64_t>(i) >= lo && static_cast<int64_t>(i) < hi) {
      const T* base = src + rowBase + static_cast<ptrdiff_t>(sc) * a.srcColStep;
      for (uint32_t t = 0; t < k.count; ++t) {
        if constexpr (kFixed) {
          sum += static_cast<Acc>(base[k.offset[t]]) * k.weight16[t];
        } else {
          sum += base[k.offset[t]] * k.weight32[t];
        }
      }
    } else {
      // Uses delta, not offset, since the row and column of each tap must be reflected before an
      // address can be formed.
      for (uint32_t t = 0; t < k.count; ++t) {
        const int32_t r = reflect(a.srcRow + k.delta[t].v, a.srcRows);
        const int32_t c = reflect(sc + k.delta[t].h, a.srcCols);
        const T v = src[static_cast<ptrdiff_t>(r) * a.srcRowStep + static_cast<ptrdiff_t>(c) * a.srcColStep];
        if constexpr (kFixed) {
          sum += static_cast<Acc>(v) * k.weight16[t];
        } else {
          sum += v * k.weight32[t];
        }
      }
    }
    if constexpr (kFixed) {
      dst[static_cast<ptrdiff_t>(i) * a.dstColStep] = static_cast<T>(sum >> 8);
    } else {
      dst[static_cast<ptrdiff_t>(i) * a.dstColStep] = sum;
    }
  }
}

struct BilinearTask {
  const ZorviDngDecoder* decoder;
  const ZorviDngBilinearInterpolator* interpolator;
  const ZorviDngImage* src;
  ZorviDngImage* dst;
  ZorviDngRect area;
};

struct FastTask {
  const ZorviDngFastInterpolator* interpolator;
  const ZorviDngImage* src;
  ZorviDngImage* dst;
  ZorviDngRect area;
};

// Adapts a task body to the callback of RunQuadrants. It works on its own copy of the task,
// because writing the quadrant into the shared one would change the area of other quadrants.
template <typename Task, void* (*Body)(void*)>
void run_task_on(void* context, const ZorviDngRect& quadrant) {
  Task task = *static_cast<const Task*>(context);
  task.area = quadrant;
  Body(&task);
}

void check_types(const ZorviDngImage& src, const ZorviDngImage& dst) {
  if (src.pixelType != dst.pixelType || (src.pixelType != kTagTypeShort && src.pixelType != kTagTypeFloat)) {
    Throw_dng_error(kDngErrUnknown);
  }
}

}  // namespace

// ---- kernels ------------------------------------------------------------------

void ZorviDngBilinearKernel::Add(const ZorviDngPoint& d, float weight) {
  // Drops zero, negative and NaN weights, so general_rule can pass a zero share without a check.
  if (!(weight > 0.0f)) return;
  for (uint32_t i = 0; i < count; ++i) {
    if (delta[i].v == d.v && delta[i].h == d.h) {
      weight32[i] += weight;
      return;
    }
  }
  if (count == kMaxKernelTaps) return;
  delta[count] = d;
  weight32[count] = weight;
  ++count;
}

void ZorviDngBilinearKernel::Finalize(const ZorviDngPoint& scale, uint32_t patRow, uint32_t patCol, int32_t srcRowStep,
                                      int32_t srcColStep) {
  for (uint32_t i = 0; i < count; ++i) {
    // The source row of output row r is r >> 1, so only the parity of r matters. At patRow 3 a tap
    // at -1 gives (-1 + 1) >> 1 = 0, the same source row, and a tap at 1 gives 1, the next one.
    if (scale.v == 2) delta[i].v = (delta[i].v + static_cast<int32_t>(patRow % 2)) >> 1;
    if (scale.h == 2) delta[i].h = (delta[i].h + static_cast<int32_t>(patCol % 2)) >> 1;
  }
  // Insertion sort by row, then column; weights move with their taps.
  for (uint32_t i = 1; i < count; ++i) {
    for (uint32_t j = i; j > 0; --j) {
      const ZorviDngPoint& a = delta[j - 1];
      const ZorviDngPoint& b = delta[j];
      if (a.v < b.v || (a.v == b.v && a.h <= b.h)) break;
      std::swap(delta[j - 1], delta[j]);
      std::swap(weight32[j - 1], weight32[j]);
    }
  }
  uint32_t sum = 0, best = 0;
  for (uint32_t i = 0; i < count; ++i) {
    offset[i] = delta[i].v * srcRowStep + delta[i].h * srcColStep;
    const double w = 0.5 + static_cast<double>(weight32[i]) * 256.0;
    weight16[i] = static_cast<uint16_t>(w > 0.0 ? (w < 65535.0 ? w : 65535.0) : 0.0);
    sum += weight16[i];
    if (weight16[i] > weight16[best]) best = i;
  }
  // Rounding can leave the total off 256, which would brighten or darken flat areas, so the
  // largest weight takes the difference. Three weights of one third round to 85 each, 255 in all,
  // and the first becomes 86.
  if (count != 0) weight16[best] = static_cast<uint16_t>(weight16[best] + (256 - static_cast<int32_t>(sum)));
  // Rebuilt from the rounded weights so that float and 16-bit images are filtered alike.
  for (uint32_t i = 0; i < count; ++i) weight32[i] = static_cast<float>(weight16[i]) / 256.0f;
}

// Builds one kernel for each position of the repeating pattern: map the colour on the grid, choose
// taps there, fold the grid back for layouts 6 to 9, then finalize. The steps must be those of the
// source buffer to be filtered.
void ZorviDngBilinearPattern::doCalculate(const ZorviDngMosaicInfo& info, uint32_t dstPlane, int32_t srcRowStep,
                                          int32_t srcColStep) {
  const uint32_t layout = info.cfaLayout;
  if (layout < 1 || layout > 9) Throw_dng_error(kDngErrUnknown);
  if (!in_repeat_range(info.cfaPatternSize.v) || !in_repeat_range(info.cfaPatternSize.h) || dstPlane >= 4) {
    Throw_dng_error(kDngErrBadFormat, nullptr, kInterpolate);
  }
  const uint32_t rows = static_cast<uint32_t>(info.cfaPatternSize.v), cols = static_cast<uint32_t>(info.cfaPatternSize.h);
  scale = layout == 2 || layout == 3 ? ZorviDngPoint(2, 1) : layout == 4 || layout == 5 ? ZorviDngPoint(1, 2) : ZorviDngPoint(1, 1);
  // A 2 x 2 pattern gives a 4 x 2 grid for layouts 2 and 3, 2 x 4 for 4 and 5, and 4 x 4 from 6
  // on. The last group has scale 1, as its grid is halved again below.
  patRows = layout == 2 || layout == 3 || layout >= 6 ? 2 * rows : rows;
  patCols = layout == 4 || layout == 5 || layout >= 6 ? 2 * cols : cols;
  const ColorMap m = color_map(info, info.cfaPlaneColor[dstPlane], patRows, patCols);
  bool rowHas[kMaxKernelPattern] = {}, colHas[kMaxKernelPattern] = {};
  bool any = false;
  for (uint32_t r = 0; r < patRows; ++r)
    for (uint32_t c = 0; c < patCols; ++c)
      if (m.at[r][c]) rowHas[r] = colHas[c] = any = true;
  if (!any) Throw_dng_error(kDngErrBadFormat, nullptr, kInterpolate);

  // From layout 6 on only the even grid positions are output pixels, so the others need no kernel.
  const uint32_t step = layout >= 6 ? 2 : 1;
  for (uint32_t r = 0; r < patRows; r += step)
    for (uint32_t c = 0; c < patCols; c += step) {
      kernel[r][c] = ZorviDngBilinearKernel();
      kernel_at(m, rowHas, colHas, static_cast<int32_t>(r), static_cast<int32_t>(c), kernel[r][c]);
    }
  if (layout >= 6) {
    patRows /= 2;
    patCols /= 2;
    for (uint32_t r = 0; r < patRows; ++r)
      for (uint32_t c = 0; c < patCols; ++c) {
        // Works on a copy, as kernel is rewritten in place. The loop order allows this: entry
        // [2r][2c] is read no later than its own place is overwritten.
        ZorviDngBilinearKernel k = kernel[2 * r][2 * c];
        for (uint32_t t = 0; t < k.count; ++t) {
          k.delta[t].v = fold(k.delta[t].v, static_cast<int32_t>(2 * r));
          k.delta[t].h = fold(k.delta[t].h, static_cast<int32_t>(2 * c));
        }
        // Folding may bring two taps together: merge them again.
        ZorviDngBilinearKernel merged;
        for (uint32_t t = 0; t < k.count; ++t) merged.Add(k.delta[t], k.weight32[t]);
        kernel[r][c] = merged;
      }
  }
  // Measured after Finalize, in source units, because bilinear_row compares the reach with source
  // rows and columns. Starting at 0 keeps the reach from turning negative when taps lie on one
  // side only.
  reachUp = reachDown = reachLeft = reachRight = 0;
  for (uint32_t r = 0; r < patRows; ++r)
    for (uint32_t c = 0; c < patCols; ++c) {
      ZorviDngBilinearKernel& k = kernel[r][c];
      k.Finalize(scale, r, c, srcRowStep, srcColStep);
      counts[r][c] = k.count;
      offsets[r][c] = k.offset;
      weights16[r][c] = k.weight16;
      weights32[r][c] = k.weight32;
      for (uint32_t t = 0; t < k.count; ++t) {
        reachUp = std::max(reachUp, -k.delta[t].v);
        reachDown = std::max(reachDown, k.delta[t].v);
        reachLeft = std::max(reachLeft, -k.delta[t].h);
        reachRight = std::max(reachRight, k.delta[t].h);
      }
    }
}

void DoBilinearRow16(const BilinearRow& row) { bilinear_row<uint16_t, uint32_t, true>(row); }
void DoBilinearRow32(const BilinearRow& row) { bilinear_row<float, float, false>(row); }

// ---- bilinear interpolator ---------------------------------------------------------

ZorviDngBilinearInterpolator::ZorviDngBilinearInterpolator(const ZorviDngMosaicInfo& info, int32_t srcRowStep,
                                                           int32_t srcColStep) {
  planes = info.colorPlanes < 4 ? info.colorPlanes : 4;
  for (uint32_t p = 0; p < planes; ++p) pattern[p].doCalculate(info, p, srcRowStep, srcColStep);
}

// Filters the rows of one area, one plane at a time. Positions and pattern phases are counted from
// dst.bounds, not from area, so each quadrant picks the kernels that a pass over the whole image
// would pick.
void ZorviDngBilinearInterpolator::interpolate(const ZorviDngDecoder& decoder, const ZorviDngImage& src,
                                               ZorviDngImage& dst, const ZorviDngRect& area) const {
  const ZorviDngPixelBuffer& s = *src.buffer;
  const ZorviDngPixelBuffer& d = *dst.buffer;
  const uint32_t n = planes < dst.planes ? planes : dst.planes;
  for (int32_t row = area.t; row < area.b; ++row) {
    if (dng_cancel_requested(decoder)) return;
    for (uint32_t p = 0; p < n; ++p) {
      const ZorviDngBilinearPattern& pat = pattern[p];
      BilinearRow a;
      a.src = s.getPixel(s.area.t, s.area.l, s.plane);
      a.srcRowStep = s.rowStep;
      a.srcColStep = s.colStep;
      a.srcRows = static_cast<int32_t>(s.area.getHeight());
      a.srcCols = static_cast<int32_t>(s.area.getWidth());
      a.dst = d.getPixel(row, area.l, p);
      a.dstColStep = d.colStep;
      a.srcRow = reflect((row - dst.bounds.t) >> (pat.scale.v - 1), a.srcRows);
      a.col = area.l - dst.bounds.l;
      a.count = area.getWidth();
      // patPhase serves twice: first as the row that selects the kernels, then as the starting
      // column that bilinear_row expects.
      a.patPhase = static_cast<uint32_t>(row - dst.bounds.t) % pat.patRows;  // row of the pattern
      a.kernels = pat.kernel[a.patPhase];
      a.patPhase = static_cast<uint32_t>(a.col) % pat.patCols;
      a.patCount = pat.patCols;
      a.srcShift = static_cast<uint32_t>(pat.scale.h - 1);
      a.pattern = &pat;
      if (dst.pixelType == kTagTypeShort) {
        DoBilinearRow16(a);
      } else {
        DoBilinearRow32(a);
      }
    }
  }
}

void* ZorviDngBilinearInterpolator::interpolateTask(void* task) {
  const BilinearTask& t = *static_cast<const BilinearTask*>(task);
  t.interpolator->interpolate(*t.decoder, *t.src, *t.dst, t.area);
  return nullptr;
}

void ZorviDngBilinearInterpolator::interpolate(const ZorviDngDecoder& decoder, const ZorviDngImage& src,
                                               ZorviDngImage& dst) {
  BilinearTask task{&decoder, this, &src, &dst, dst.bounds};
  RunQuadrants(dst.bounds, run_task_on<BilinearTask, &ZorviDngBilinearInterpolator::interpolateTask>, &task);
}

// ---- fast interpolator ---------------------------------------------------------------

ZorviDngFastInterpolator::ZorviDngFastInterpolator(const ZorviDngMosaicInfo& i, const ZorviDngPoint& ds, uint32_t plane)
    : info(&i), downScale(ds), srcPlane(plane), scaleV(ds.v), scaleH(ds.h) {
  // Resolves colours to plane numbers once, so the pixel loop needs only a table lookup. info is
  // kept as a pointer, so the mosaic info must outlive the interpolator.
  for (uint32_t r = 0; r < kMaxRepeatPattern; ++r)
    for (uint32_t c = 0; c < kMaxRepeatPattern; ++c) {
      // Stays if the colour belongs to no plane; if two planes name the same colour, the first
      // wins.
      filterColor[r][c] = kNoPlane;
      for (uint32_t p = 0; p < i.colorPlanes && p < 4; ++p) {
        if (i.cfaPattern[r][c] == i.cfaPlaneColor[p]) {
          filterColor[r][c] = p;
          break;
        }
      }
    }
}

namespace {

// Averages, for each output pixel and plane, the samples of that colour inside one source cell.
// Cell starts are rounded down to even numbers, so on a 2 x 2 pattern each cell begins at the
// pattern's first row and column.
template <typename T>
void fast_quadrant(const ZorviDngFastInterpolator& fi, const ZorviDngImage& src, ZorviDngImage& dst,
                   const ZorviDngRect& area) {
  const ZorviDngPixelBuffer& s = *src.buffer;
  const ZorviDngPixelBuffer& d = *dst.buffer;
  const int64_t srcH = s.area.getHeight(), srcW = s.area.getWidth();
  const double scaleV = static_cast<double>(srcH) / dst.bounds.getHeight();
  const double scaleH = static_cast<double>(srcW) / dst.bounds.getWidth();
  // With 3000 source rows and 1000 output rows the scale is 3 and cellV is 2; output rows 0, 1 and
  // 2 then start at source rows 0, 2 and 6.
  const int64_t cellV = static_cast<int64_t>(scaleV) & ~static_cast<int64_t>(1);
  const int64_t cellH = static_cast<int64_t>(scaleH) & ~static_cast<int64_t>(1);
  const uint32_t patR = static_cast<uint32_t>(fi.info->cfaPatternSize.v), patC = static_cast<uint32_t>(fi.info->cfaPatternSize.h);
  const uint32_t planes = dst.planes < 4 ? dst.planes : 4;
  using Acc = typename std::conditional<std::is_same<T, float>::value, double, uint32_t>::type;
  const T* base = static_cast<const T*>(s.getPixel(s.area.t, s.area.l, fi.srcPlane));
  uint32_t rowPhase = 0;
  for (int32_t y = area.t; y < area.b; ++y) {
    const int64_t srcRow0 = static_cast<int64_t>(scaleV * (y - dst.bounds.t)) & ~static_cast<int64_t>(1);
    uint32_t colPhase = 0;
    const uint32_t rowStart = rowPhase;
    uint32_t rowEnd = rowPhase;
    for (int32_t x = area.l; x < area.r; ++x) {
      const int64_t srcCol0 = static_cast<int64_t>(scaleH * (x - dst.bounds.l)) & ~static_cast<int64_t>(1);
      // As uint32_t, a sum holds 65536 samples of 65535 with the rounding term added: 65536 *
      // 65535 + 32768 is still below 2^32.
      Acc sum[4] = {0, 0, 0, 0};
      uint32_t count[4] = {0, 0, 0, 0};
      if (cellV != 0 && cellH != 0 && srcRow0 < srcH) {
        const int64_t rows = std::min(cellV, srcH - srcRow0);
        if (srcCol0 < srcW) {
          const int64_t cols = std::min(cellH, srcW - srcCol0);
          uint32_t rp = rowStart, cp = colPhase;
          for (int64_t i = 0; i < rows; ++i) {
            cp = colPhase;
            const T* in = base + (srcRow0 + i) * s.rowStep + srcCol0 * s.colStep;
            for (int64_t j = 0; j < cols; ++j) {
              const uint32_t plane = fi.filterColor[rp][cp];
              if (plane < planes) {
                sum[plane] += in[j * s.colStep];
                ++count[plane];
              }
              if (++cp == patC) cp = 0;
            }
            if (++rp == patR) rp = 0;
          }
          colPhase = cp;
          rowEnd = rp;
        } else {
          rowEnd = static_cast<uint32_t>((rowStart + rows) % patR);
        }
      }
      T* out = static_cast<T*>(d.getPixel(y, x, 0));
      for (uint32_t k = 0; k < planes; ++k) {
        // A plane without a sample in the cell divides by 1 and comes out as 0.
        const uint32_t n = count[k] > 0 ? count[k] : 1;
        if constexpr (std::is_same<T, float>::value) {
          out[k * d.planeStep] = static_cast<float>(sum[k] / n);
        } else {
          out[k * d.planeStep] = static_cast<T>((sum[k] + n / 2) / n);
        }
      }
    }
    rowPhase = rowEnd;
  }
}

}  // namespace

void ZorviDngFastInterpolator::interpolate(const ZorviDngImage& src, ZorviDngImage& dst,
                                           const ZorviDngRect& area) const {
  if (src.pixelType == kTagTypeFloat) {
    fast_quadrant<float>(*this, src, dst, area);
  } else {
    fast_quadrant<uint16_t>(*this, src, dst, area);
  }
}

void* ZorviDngFastInterpolator::fastInterpolateTask(void* task) {
  const FastTask& t = *static_cast<const FastTask*>(task);
  t.interpolator->interpolate(*t.src, *t.dst, t.area);
  return nullptr;
}

void ZorviDngFastInterpolator::interpolate(const ZorviDngImage& src, ZorviDngImage& dst) {
  scaleV = static_cast<double>(src.bounds.getHeight()) / dst.bounds.getHeight();
  scaleH = static_cast<double>(src.bounds.getWidth()) / dst.bounds.getWidth();
  FastTask task{this, &src, &dst, dst.bounds};
  RunQuadrants(dst.bounds, run_task_on<FastTask, &ZorviDngFastInterpolator::fastInterpolateTask>, &task);
}

// ---- mosaic info ---------------------------------------------------------------------

ZorviDngMosaicInfo::ZorviDngMosaicInfo() { std::memset(cfaPattern, 0, sizeof cfaPattern); }

// Copies the CFA description of the main IFD. Without a valid main index, or for an image that is
// not CFA, it returns with the fields untouched.
void ZorviDngMosaicInfo::parse(ZorviDngStream&, const ZorviDngDecoder& decoder) {
  if (decoder.mainIndex < 0 || static_cast<size_t>(decoder.mainIndex) >= decoder.ifds.size()) return;
  const ZorviDngIFD& ifd = *decoder.ifds[static_cast<size_t>(decoder.mainIndex)];
  if (ifd.photometricInterpretation != kPhotometricCfa) return;
  ifd.checkRawLayout();
  cfaPatternSize = ZorviDngPoint(static_cast<int32_t>(ifd.cfaRepeatPatternRows), static_cast<int32_t>(ifd.cfaRepeatPatternCols));
  for (uint32_t r = 0; r < ifd.cfaRepeatPatternRows; ++r)
    for (uint32_t c = 0; c < ifd.cfaRepeatPatternCols; ++c) cfaPattern[r][c] = ifd.cfaPattern[r][c];
  colorPlanes = decoder.shared.cameraProfile.colorPlanes;
  if (colorPlanes > 4) colorPlanes = 4;
  for (uint32_t p = 0; p < colorPlanes; ++p) {
    cfaPlaneColor[p] = ifd.cfaPlaneColor[p];
    bool present = false;
    for (uint32_t r = 0; r < ifd.cfaRepeatPatternRows; ++r)
      for (uint32_t c = 0; c < ifd.cfaRepeatPatternCols; ++c) present = present || cfaPattern[r][c] == cfaPlaneColor[p];
    if (!present) Throw_dng_error(kDngErrBadFormat, nullptr, "ZorviDngMosaicInfo::parse");
  }
  cfaLayout = ifd.cfaLayout;
  bayerGreenSplit = ifd.bayerGreenSplit;
}

void ZorviDngMosaicInfo::postParse(const ZorviDngDecoder& decoder) {
  if (decoder.stage2Image) {
    srcSize = ZorviDngPoint(static_cast<int32_t>(decoder.stage2Image->bounds.getHeight()),
                            static_cast<int32_t>(decoder.stage2Image->bounds.getWidth()));
  }
  croppedSize = ZorviDngPoint(round_i32(decoder.defaultCropSizeV.getReal64()), round_i32(decoder.defaultCropSizeH.getReal64()));
  const double v = decoder.defaultScaleV.getReal64(), h = decoder.defaultScaleH.getReal64();
  // A missing scale or a ratio that is not finite falls back to square pixels, as getDownScale
  // divides by this value.
  aspectRatio = v > 0.0 && h > 0.0 && std::isfinite(h / v) ? h / v : 1.0;
}

// Must agree with the scale that doCalculate derives from the same layout, since it sets the
// output size that the full path fills.
ZorviDngPoint ZorviDngMosaicInfo::getFullScale() const {
  switch (cfaLayout) {
    case 2:
    case 3: return ZorviDngPoint(2, 1);
    case 4:
    case 5: return ZorviDngPoint(1, 2);
    default: return ZorviDngPoint(1, 1);
  }
}

// A reduction is usable if a window of its size finds each plane colour wherever it starts in the
// pattern. For a Bayer pattern 2 x 2 passes at once, while 1 x 2 on the red and green row finds no
// blue and fails.
bool ZorviDngMosaicInfo::isSafeDownScale(const ZorviDngPoint& ds) const {
  const int32_t rows = cfaPatternSize.v, cols = cfaPatternSize.h;
  if (ds.v >= rows && ds.h >= cols) return true;
  if (!in_repeat_range(rows) || !in_repeat_range(cols) || ds.v < 1 || ds.h < 1) return false;
  const int32_t wv = std::min(ds.v, rows), wh = std::min(ds.h, cols);
  for (int32_t pr = 0; pr < rows; ++pr)
    for (int32_t pc = 0; pc < cols; ++pc)
      for (uint32_t p = 0; p < colorPlanes && p < 4; ++p) {
        bool found = false;
        for (int32_t i = 0; i < wv && !found; ++i)
          for (int32_t j = 0; j < wh && !found; ++j) found = cfaPattern[(pr + i) % rows][(pc + j) % cols] == cfaPlaneColor[p];
        if (!found) return false;
      }
  return true;
}

int32_t ZorviDngMosaicInfo::getSizeForDownScale(const ZorviDngPoint& ds) const {
  return std::max(rounded_ratio(croppedSize.v, ds.v), rounded_ratio(croppedSize.h, ds.h));
}

bool ZorviDngMosaicInfo::validSizeDownScale(const ZorviDngPoint& ds, uint32_t minSize) const {
  return ds.v <= static_cast<int32_t>(kMaxDownScale) && ds.h <= static_cast<int32_t>(kMaxDownScale) &&
         static_cast<int64_t>(getSizeForDownScale(ds)) >= minSize;
}

// At 1 x 1 the doubled layouts grow: 3000 x 4000 samples in layout 2 give 6000 x 4000. A scale
// below 1 or above kMaxDownScale gives 0 x 0.
ZorviDngPoint ZorviDngMosaicInfo::getDstSize(const ZorviDngPoint& ds) const {
  if (ds.v == 1 && ds.h == 1) {
    const ZorviDngPoint f = getFullScale();
    return ZorviDngPoint(static_cast<int32_t>(std::min<int64_t>(INT32_MAX, static_cast<int64_t>(srcSize.v) * f.v)),
                         static_cast<int32_t>(std::min<int64_t>(INT32_MAX, static_cast<int64_t>(srcSize.h) * f.h)));
  }
  if (ds.v >= 1 && ds.h >= 1 && ds.v <= static_cast<int32_t>(kMaxDownScale) && ds.h <= static_cast<int32_t>(kMaxDownScale)) {
    return ZorviDngPoint(rounded_ratio(srcSize.v, ds.v), rounded_ratio(srcSize.h, ds.h));
  }
  return ZorviDngPoint(0, 0);
}

// Walks through growing reductions and keeps the one whose longer side comes closest to prefSize
// without falling below minSize. For a Bayer crop of 4000 x 6000, prefSize 1000, minSize 500 and
// cropFactor 1, it starts at 2 x 2 with 3000 and goes on to 6 x 6 with 1000; 7 x 7 gives 857 and
// ends the walk, provided kMaxDownScale allows these steps.
ZorviDngPoint ZorviDngMosaicInfo::getDownScale(uint32_t minSize, uint32_t prefSize, double cropFactor) const {
  ZorviDngPoint result(1, 1);
  if (prefSize == 0 || (cfaPatternSize.v == 0 && cfaPatternSize.h == 0)) return result;
  const double cf = cropFactor > 0.0 && std::isfinite(cropFactor) ? cropFactor : 1.0;
  const int64_t minS = round_half_up(minSize / cf);
  const int64_t prefS = std::max(round_half_up(prefSize / cf), minS);
  const int64_t fullS = std::max(std::max(croppedSize.v, 1), std::max(croppedSize.h, 1));
  int32_t fv = 1, fh = 1;
  // For pixels far from square the two directions grow in different steps: an aspectRatio of 2.0
  // gives fv = 2 and fh = 1, so the candidates are 2 x 1, 4 x 2 and so on.
  if (aspectRatio > 1.8) fv = static_cast<int32_t>(std::min<int64_t>(round_half_up(aspectRatio), 4));
  if (aspectRatio < 0.5555555555555556) fh = static_cast<int32_t>(std::min<int64_t>(round_half_up(1.0 / aspectRatio), 4));
  const auto within = [](const ZorviDngPoint& d) {
    return d.v <= static_cast<int32_t>(kMaxDownScale) && d.h <= static_cast<int32_t>(kMaxDownScale);
  };
  const auto next_safe = [&](ZorviDngPoint d) {
    while (within(d) && !isSafeDownScale(d)) d = ZorviDngPoint(d.v + fv, d.h + fh);
    return d;
  };
  const auto distance = [&](const ZorviDngPoint& d) { return std::llabs(getSizeForDownScale(d) - prefS); };
  ZorviDngPoint cand = next_safe(ZorviDngPoint(fv, fh));
  if (!within(cand) || getSizeForDownScale(cand) < minS || distance(cand) > std::llabs(fullS - prefS)) return result;
  for (;;) {
    const ZorviDngPoint next = next_safe(ZorviDngPoint(cand.v + fv, cand.h + fh));
    // Only a larger distance stops the walk, so on a tie the stronger reduction wins.
    if (!within(next) || getSizeForDownScale(next) < minS || distance(next) > distance(cand)) break;
    cand = next;
  }
  return cand;
}

void ZorviDngMosaicInfo::interpolateGeneric(const ZorviDngDecoder& decoder, const ZorviDngImage& src,
                                            ZorviDngImage& dst) {
  check_types(src, dst);
  if (dst.planes < colorPlanes || colorPlanes == 0) Throw_dng_error(kDngErrBadFormat, nullptr, kInterpolate);
  const ZorviDngPixelBuffer& s = *src.buffer;
  DngOwned<ZorviDngBilinearInterpolator> bilinear;
  bilinear.make();
  bilinear->planes = colorPlanes < 4 ? colorPlanes : 4;
  // Built with the steps of this very buffer, because the kernels store pointer offsets.
  for (uint32_t p = 0; p < bilinear->planes; ++p) bilinear->pattern[p].doCalculate(*this, p, s.rowStep, s.colStep);
  bilinear->interpolate(decoder, src, dst);
}

void ZorviDngMosaicInfo::interpolateFast(const ZorviDngDecoder&, const ZorviDngImage& src, ZorviDngImage& dst,
                                         const ZorviDngPoint& downScale, uint32_t srcPlane) {
  check_types(src, dst);
  // fast_quadrant wraps its phases by the pattern size and divides by it, so 0 must not get there.
  if (srcPlane >= src.planes || !in_repeat_range(cfaPatternSize.v) || !in_repeat_range(cfaPatternSize.h)) {
    Throw_dng_error(kDngErrBadFormat, nullptr, kInterpolate);
  }
  DngOwned<ZorviDngFastInterpolator> fast;
  fast.make(*this, downScale, srcPlane);
  fast->interpolate(src, dst);
}

void ZorviDngMosaicInfo::interpolate(const ZorviDngDecoder& decoder, const ZorviDngImage& src, ZorviDngImage& dst,
                                     const ZorviDngPoint& downScale, uint32_t srcPlane, ZorviDngMatrix* matrices) {
  const bool full = downScale.v == 1 && downScale.h == 1;
  // At full size the matrices are left as they are. Otherwise the caller's array needs dst.planes
  // entries; a downScale of 2 x 4 gives each the diagonal 0.5, 0.25, 1.
  if (matrices != nullptr && !full && downScale.v > 0 && downScale.h > 0) {
    for (uint32_t p = 0; p < dst.planes; ++p) {
      ZorviDngMatrix m(3, 3);
      m.m[0][0] = 1.0 / downScale.v;
      m.m[1][1] = 1.0 / downScale.h;
      m.m[2][2] = 1.0;
      matrices[p] = m;
    }
  }
  // srcPlane counts only on the reduced path; the full path reads the plane set in the source
  // buffer.
  if (full) {
    interpolateGeneric(decoder, src, dst);
  } else {
    interpolateFast(decoder, src, dst, downScale, srcPlane);
  }
}

}  // namespace zv::dng
