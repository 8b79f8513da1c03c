// Fast-integer (AAN, 8-bit constants) IDCT family: the full transform and
// its dithering form, members for blocks whose coefficients lie in a small
// top-left corner, 4x4 and two-sample outputs for reduced scales, the scalar
// twin of idct_ifast_neon, and the integer logarithm.
//
// The members with 32-bit multipliers m dequantise as (m x c) >> 10, take
// every constant product >> 8 (rounded down) and read the clamp table at
// v >> 5 through table_sample. Arithmetic is 32-bit and wraps.
#include <cstdint>
#include <cstring>

#include "jpeg/decoder/blocks/idct_kernels.h"

namespace zv::jpeg {
namespace {

// Position factors of coefficient 1 over 8 samples, cos((2k+1)pi/16)/cos(pi/16),
// and over 4 samples (tan(pi/8) = 106/256), in 8-bit fixed point.
constexpr int32_t kF8[8] = {256, 217, 145, 51, -51, -145, -217, -256};
constexpr int32_t kF4[4] = {256, 106, -106, -256};

// Reads quant as 32-bit multipliers despite its declared 16-bit type, so a 16-bit table of the
// kind idct_ifast_c takes must not reach it. The shift rounds down: m = 1000 gives 2 for c = 3
// (3000 >> 10) but -3 for c = -3.
inline int32_t dq(const uint16_t* quant, const int16_t* coef, int k) {
  return wrap_mul(reinterpret_cast<const int32_t*>(quant)[k], coef[k]) >> 10;
}
// Rounding down makes opposite factors give unequal sizes: v = 10 yields 2170 >> 8 = 8 with k =
// 217 but -9 with k = -217. Turning a negative factor into a subtraction can therefore change the
// result by one.
inline int32_t mul8(int32_t v, int32_t k) { return wrap_mul(v, k) >> 8; }
// The low 5 bits are a fraction that is dropped, so 320 and 351 both read table position 10.
inline uint8_t sample(const uint8_t* range_limit, int32_t v) {
  return table_sample(range_limit, v >> 5);
}
// Each value goes through the clamp table before averaging, so an overshoot counts only as the
// limit it is clamped to. The sum is formed in int and cannot wrap at 255 + 255; samples 10 and 13
// give 11.
inline uint8_t average(const uint8_t* range_limit, int32_t a, int32_t b) {
  return static_cast<uint8_t>((sample(range_limit, a) + sample(range_limit, b)) >> 1);
}

// The AAN 8-point butterfly.
void aan_1d(const int32_t in[8], int32_t out[8]) {
  // Even part, from inputs 0, 2, 4 and 6. With only in[0] set, tmp12 and tmp13 are zero and
  // tmp0..tmp3 all equal in[0], so every output is in[0]; the zero-column shortcut in aan_columns
  // relies on this.
  const int32_t tmp10 = wrap_add(in[0], in[4]);
  const int32_t tmp11 = wrap_sub(in[0], in[4]);
  const int32_t tmp13 = wrap_add(in[2], in[6]);
  // 362 / 256 is the square root of 2 in 8-bit fixed point.
  const int32_t tmp12 = wrap_sub(mul8(wrap_sub(in[2], in[6]), 362), tmp13);
  const int32_t tmp0 = wrap_add(tmp10, tmp13);
  const int32_t tmp3 = wrap_sub(tmp10, tmp13);
  const int32_t tmp1 = wrap_add(tmp11, tmp12);
  const int32_t tmp2 = wrap_sub(tmp11, tmp12);

  // Odd part, from inputs 1, 3, 5 and 7. With only in[1] = 256, tmp7, tmp6, tmp5 and tmp4 come to
  // 256, 217, 145 and -51, so the outputs are exactly the entries of kF8.
  const int32_t z13 = wrap_add(in[5], in[3]);
  const int32_t z10 = wrap_sub(in[5], in[3]);
  const int32_t z11 = wrap_add(in[1], in[7]);
  const int32_t z12 = wrap_sub(in[1], in[7]);
  const int32_t tmp7 = wrap_add(z11, z13);
  const int32_t o11 = mul8(wrap_sub(z11, z13), 362);
  // Shared by o10 and o12, which saves one multiplication in the rotation of z10 and z12.
  const int32_t z5 = mul8(wrap_add(z10, z12), 473);
  const int32_t o10 = wrap_sub(mul8(z12, 277), z5);
  const int32_t o12 = wrap_add(mul8(z10, -669), z5);
  // These three form a chain: tmp5 needs tmp6 and tmp4 needs tmp5, so their order is fixed.
  const int32_t tmp6 = wrap_sub(o12, tmp7);
  const int32_t tmp5 = wrap_sub(o11, tmp6);
  const int32_t tmp4 = wrap_add(o10, tmp5);

  out[0] = wrap_add(tmp0, tmp7);
  out[7] = wrap_sub(tmp0, tmp7);
  out[1] = wrap_add(tmp1, tmp6);
  out[6] = wrap_sub(tmp1, tmp6);
  out[2] = wrap_add(tmp2, tmp5);
  out[5] = wrap_sub(tmp2, tmp5);
  // The signs are swapped against the other pairs because tmp4 carries the opposite sign: in the
  // in[1] = 256 example it is -51, while out[3] must be +51.
  out[4] = wrap_add(tmp3, tmp4);
  out[3] = wrap_sub(tmp3, tmp4);
}

// Column pass over the top-left n x n coefficients (the rest taken as zero);
// a column whose rows 1..n-1 are zero takes its row-0 value throughout.
void aan_columns(const uint16_t* quant, const int16_t* coef, int n, int32_t ws[64]) {
  int32_t in[8], out[8];
  for (int c = 0; c < 8; ++c) {
    // Columns from n on are cleared so that the row pass, which reads all eight entries, sees
    // zeros there.
    if (c >= n) {
      for (int r = 0; r < 8; ++r) ws[8 * r + c] = 0;
      continue;
    }
    // The test looks at raw coefficients in rows 1..n-1 only. Anything nonzero below row n-1 is
    // ignored here and in the full path alike, so both agree on what the block holds.
    bool ac_zero = true;
    for (int r = 1; r < n; ++r) ac_zero = ac_zero && coef[8 * r + c] == 0;
    const int32_t d0 = dq(quant, coef, c);
    if (ac_zero) {
      // Exact, not an approximation: the butterfly returns in[0] at all eight positions when its
      // other inputs are zero.
      for (int r = 0; r < 8; ++r) ws[8 * r + c] = d0;
      continue;
    }
    for (int r = 0; r < 8; ++r) in[r] = r < n ? dq(quant, coef, 8 * r + c) : 0;
    aan_1d(in, out);
    for (int r = 0; r < 8; ++r) ws[8 * r + c] = out[r];
  }
}

// 8x8 output from the top-left n x n coefficients.
void aan_block(const uint8_t* range_limit, const uint16_t* quant, const int16_t* coef, int n,
               uint8_t** output_buf, uint32_t output_col) {
  // The column pass spreads n coefficient rows over all eight workspace rows, so every row needs
  // the second butterfly even for small n. A lone dequantised value of 320 stays 320 through both
  // passes and reads table position 10 for all 64 samples.
  int32_t ws[64], out[8];
  aan_columns(quant, coef, n, ws);
  for (int r = 0; r < 8; ++r) {
    aan_1d(&ws[8 * r], out);
    uint8_t* row = output_buf[r] + output_col;
    for (int j = 0; j < 8; ++j) row[j] = sample(range_limit, out[j]);
  }
}

// 4x4 output from the top-left n x n coefficients (n = 4 or 3): column
// positions 0, 2, 4, 6; samples averaging row positions 0-1, 2-3, 4-5, 6-7.
void aan_half(const uint8_t* range_limit, const uint16_t* quant, const int16_t* coef, int n,
              uint8_t** output_buf, uint32_t output_col) {
  int32_t ws[64], out[8];
  aan_columns(quant, coef, n, ws);
  for (int k = 0; k < 4; ++k) {
    // Only the even workspace rows are used: output row 3 comes from workspace row 6. Rows are
    // thinned out vertically, while horizontal neighbours are averaged.
    const int32_t* e = &ws[8 * (2 * k)];
    uint8_t* row = output_buf[k] + output_col;
    // Checking three entries is enough only because n is at most 4, which leaves columns 4..7
    // zero. A larger n would need the other columns tested too.
    if (e[1] == 0 && e[2] == 0 && e[3] == 0) {
      std::memset(row, sample(range_limit, e[0]), 4);
      continue;
    }
    aan_1d(e, out);
    for (int j = 0; j < 4; ++j) row[j] = average(range_limit, out[2 * j], out[2 * j + 1]);
  }
}

void fill_rows(uint8_t** output_buf, uint32_t output_col, int rows, int cols, uint8_t v) {
  for (int r = 0; r < rows; ++r) std::memset(output_buf[r] + output_col, v, cols);
}

// Two-coefficient transforms: values a_k = x0 + ((x1 f_k) >> 8) at the
// positions of `f` (8 or 4 of them).
template <int N>
void two_coef(int32_t x0, int32_t x1, const int32_t (&f)[N], int32_t out[N]) {
  // For x0 = 100 and x1 = 10 with kF8, position 1 gives 100 + 8 = 108 and position 6 gives 100 - 9
  // = 91, as the products round down.
  for (int k = 0; k < N; ++k) out[k] = wrap_add(x0, mul8(x1, f[k]));
}

// N is deduced from the factor table and sets the output size as well: kF8 gives an 8x8 block, kF4
// a 4x4 block. Only coefficients 0, 1, 8 and 9 are read.
template <int N>
void two_by_two(const uint8_t* range_limit, const uint16_t* quant, const int16_t* coef,
                const int32_t (&f)[N], uint8_t** output_buf, uint32_t output_col) {
  int32_t a[N], b[N], v[N];
  two_coef(dq(quant, coef, 0), dq(quant, coef, 8), f, a);  // column 0 down the rows
  two_coef(dq(quant, coef, 1), dq(quant, coef, 9), f, b);  // column 1
  for (int k = 0; k < N; ++k) {
    // a[k] and b[k] are the two horizontal coefficients left for row k after the vertical step, so
    // the same factors finish the row.
    two_coef(a[k], b[k], f, v);
    uint8_t* row = output_buf[k] + output_col;
    for (int j = 0; j < N; ++j) row[j] = sample(range_limit, v[j]);
  }
}

// Without a horizontal coefficient each row is flat, so one table read per row is enough.
template <int N>
void one_by_two(const uint8_t* range_limit, const uint16_t* quant, const int16_t* coef,
                const int32_t (&f)[N], uint8_t** output_buf, uint32_t output_col) {
  int32_t a[N];
  two_coef(dq(quant, coef, 0), dq(quant, coef, 8), f, a);
  for (int k = 0; k < N; ++k) std::memset(output_buf[k] + output_col, sample(range_limit, a[k]), N);
}

// Without a vertical coefficient all rows are alike, so the samples are worked out once and copied
// N times.
template <int N>
void two_by_one(const uint8_t* range_limit, const uint16_t* quant, const int16_t* coef,
                const int32_t (&f)[N], uint8_t** output_buf, uint32_t output_col) {
  int32_t a[N];
  two_coef(dq(quant, coef, 0), dq(quant, coef, 1), f, a);
  uint8_t samples[N];
  for (int j = 0; j < N; ++j) samples[j] = sample(range_limit, a[j]);
  for (int k = 0; k < N; ++k) std::memcpy(output_buf[k] + output_col, samples, N);
}

// Two chroma samples at 1/4 scale: the column values at vertical position 1
// of coefficients (0, 8) and (1, 9), then the averages of horizontal
// positions 1-2 and 5-6.
void chroma_pair(const uint8_t* range_limit, const uint16_t* quant, const int16_t* coef,
                 uint8_t** output_buf, uint32_t output_col) {
  // Writes two samples in row 0 and touches no other row. For a0 = 320 and a1 = 64, positions 1
  // and 2 hold 374 and 356 (table position 11 for both), while positions 5 and 6 hold 283 and 265
  // (position 8 for both).
  const int32_t a0 = wrap_add(dq(quant, coef, 0), mul8(dq(quant, coef, 8), kF8[1]));
  const int32_t a1 = wrap_add(dq(quant, coef, 1), mul8(dq(quant, coef, 9), kF8[1]));
  int32_t v[8];
  two_coef(a0, a1, kF8, v);
  output_buf[0][output_col] = average(range_limit, v[1], v[2]);
  output_buf[0][output_col + 1] = average(range_limit, v[5], v[6]);
}

// Ordered-dither offsets: rows 0 and 1 as given, the others an ordered
// spread over -135..135 with the second half the first reversed and negated.
struct DitherTable {
  // Offsets are in units of 1/32 sample step, the scale of the row-pass output before its final
  // shift.
  int32_t d[16][16];
};
constexpr DitherTable make_dither() {
  DitherTable t{};
  const int32_t row0[16] = {135, -68, 84, -119, 123, -81, 71, -132,
                            132, -71, 81, -123, 119, -84, 68, -135};
  const int32_t row1[16] = {0, 67, -51, 16, -13, 54, -64, 3, -3, 64, -54, 13, -16, 51, -67, 0};
  const int32_t bayer[16] = {0, 8, 2, 10, 12, 4, 14, 6, 3, 11, 1, 9, 15, 7, 13, 5};
  for (int j = 0; j < 16; ++j) {
    t.d[0][j] = row0[j];
    t.d[1][j] = row1[j];
  }
  for (int r = 2; r < 16; ++r) {
    for (int j = 0; j < 8; ++j) {
      // Multiplying before dividing keeps the step exact at 18, so entries 0..15 map to -135..135.
      // Row 2, column 0 picks bayer[10] = 1, which gives 18 - 135 = -117, and column 15 then gets
      // 117.
      const int32_t v = bayer[(r * 5 + j * 3) % 16] * 270 / 15 - 135;
      t.d[r][j] = v;
      t.d[r][15 - j] = -v;
    }
  }
  return t;
}
constexpr DitherTable kDither = make_dither();

// Dither phase: row p of the table and column offset q. Kept per thread, so
// calls on different threads never race on it.
thread_local uint32_t t_dither_row = 0;
// Takes only the values 0 and 8. Neither phase variable is reset in this code, so the pattern a
// block gets depends on how many dithered blocks its thread has done before.
thread_local uint32_t t_dither_col = 0;

// ---- idct_ifast_c: 16-bit lanes as idct_ifast_neon computes them -----------

inline int16_t add16(int16_t a, int16_t b) { return low16(a + b); }
// Every sum and difference is cut to 16 bits at once, as the vector lanes do; keeping wider
// intermediates would give other results when a lane overflows.
inline int16_t sub16(int16_t a, int16_t b) { return low16(a - b); }
// Saturating doubling high multiply by a positive constant below 2^15.
inline int16_t qdmulh(int16_t a, int16_t k) { return static_cast<int16_t>((2 * a * k) >> 16); }
// The whole part of the factor is added apart, since the fractional constant must stay below 2^15.
// For x = 100 this gives 100 + 8 = 108, the same as (100 x 277) >> 8.
inline int16_t m1082(int16_t x) { return add16(x, qdmulh(x, 2688)); }
inline int16_t m1414(int16_t x) { return add16(x, qdmulh(x, 13568)); }
inline int16_t m1847(int16_t x) { return add16(x, qdmulh(x, 27776)); }
inline int16_t m2613(int16_t x) { return add16(add16(x, x), qdmulh(x, 20096)); }

// Follows the same steps as aan_1d and must keep the operation order of ifast_pass, because
// rounding and wrapping happen at each step.
void ifast_1d(const int16_t in[8], int16_t out[8]) {
  const int16_t tmp10 = add16(in[0], in[4]);
  const int16_t tmp11 = sub16(in[0], in[4]);
  const int16_t tmp13 = add16(in[2], in[6]);
  const int16_t tmp12 = sub16(m1414(sub16(in[2], in[6])), tmp13);
  const int16_t tmp0 = add16(tmp10, tmp13);
  const int16_t tmp3 = sub16(tmp10, tmp13);
  const int16_t tmp1 = add16(tmp11, tmp12);
  const int16_t tmp2 = sub16(tmp11, tmp12);
  const int16_t z13 = add16(in[5], in[3]);
  const int16_t z10 = sub16(in[5], in[3]);
  const int16_t z11 = add16(in[1], in[7]);
  const int16_t z12 = sub16(in[1], in[7]);
  const int16_t tmp7 = add16(z11, z13);
  const int16_t o11 = m1414(sub16(z11, z13));
  const int16_t z5 = m1847(add16(z10, z12));
  const int16_t o10 = sub16(m1082(z12), z5);
  // Subtracts a rounded-down product where aan_1d adds one with a negative factor, so the two can
  // differ by one: z10 = 1 gives -2 here and -3 there.
  const int16_t o12 = sub16(z5, m2613(z10));
  const int16_t tmp6 = sub16(o12, tmp7);
  const int16_t tmp5 = sub16(o11, tmp6);
  const int16_t tmp4 = add16(o10, tmp5);
  out[0] = add16(tmp0, tmp7);
  out[7] = sub16(tmp0, tmp7);
  out[1] = add16(tmp1, tmp6);
  out[6] = sub16(tmp1, tmp6);
  out[2] = add16(tmp2, tmp5);
  out[5] = sub16(tmp2, tmp5);
  out[4] = add16(tmp3, tmp4);
  out[3] = sub16(tmp3, tmp4);
}

}  // namespace

void idct_ifast_c(const uint16_t* quant, const int16_t* coef_block, uint8_t** output_buf,
                  uint32_t output_col) {
  // The multipliers are signed 16-bit here, unlike the 32-bit ones dq reads.
  const auto* q = reinterpret_cast<const int16_t*>(quant);
  int16_t ws[64], in[8], out[8];
  // Columns must come first, as in the vector form: its first pass works on whole coefficient
  // rows, one column per lane. Rounding makes the pass order visible in the output.
  for (int c = 0; c < 8; ++c) {
    for (int r = 0; r < 8; ++r) in[r] = low16(coef_block[8 * r + c] * q[8 * r + c]);
    ifast_1d(in, out);
    for (int r = 0; r < 8; ++r) ws[8 * r + c] = out[r];
  }
  for (int r = 0; r < 8; ++r) {
    ifast_1d(&ws[8 * r], out);
    uint8_t* row = output_buf[r] + output_col;
    for (int j = 0; j < 8; ++j) {
      // Clamping and the +128 level shift are done here without a clamp table: 320 becomes 10 and
      // then 138, while -5000 becomes -157, is held at -128 and ends as 0.
      const int v = out[j] >> 5;
      row[j] = static_cast<uint8_t>((v < -128 ? -128 : (v > 127 ? 127 : v)) + 128);
    }
  }
}

}  // namespace zv::jpeg

using namespace zv::jpeg;

extern "C" {

void KIVOJ_DoIdct(const uint8_t* range_limit, const uint16_t* quant, const int16_t* coef_block,
                  uint8_t** output_buf, uint32_t output_col) {
  aan_block(range_limit, quant, coef_block, 8, output_buf, output_col);
}

void KIVOJ_DoIdctDither(const uint8_t* range_limit, const uint16_t* quant,
                        const int16_t* coef_block, uint8_t** output_buf, uint32_t output_col) {
  int32_t ws[64], out[8];
  aan_columns(quant, coef_block, 8, ws);
  uint32_t p = t_dither_row;
  const uint32_t q = t_dither_col;
  for (int r = 0; r < 8; ++r) {
    aan_1d(&ws[8 * r], out);
    uint8_t* row = output_buf[r] + output_col;
    // The offset goes in before the shift by 5, so for out[j] = 0 an offset of 135 moves the table
    // position to 4 and -135 moves it to -5. As q is 0 or 8, q + j stays within the 16 columns.
    for (int j = 0; j < 8; ++j) row[j] = sample(range_limit, wrap_add(out[j], kDither.d[p][q + j]));
    p = (p + 1) % 16;
  }
  // Eight rows on, p has moved from 0 to 8 or back, in step with the column phase. Successive
  // calls thus alternate between the table's top-left and bottom-right 8x8 quarters.
  t_dither_row = p;
  t_dither_col = q == 0 ? 8 : 0;
}

void KIVOJ_DoIdct8By8(const uint8_t*, const uint16_t* quant, const int16_t* coef_block,
                      uint8_t** output_buf, uint32_t output_col) {
  // The kernel takes 16-bit multipliers, so this routine and KIVOJ_DoIdct need different quant
  // tables although their signatures match.
  idct_ifast_neon(quant, coef_block, output_buf, output_col);
}

void KIVOJ_DoIdct1By1(const uint8_t* range_limit, const uint16_t* quant,
                      const int16_t* coef_block, uint8_t** output_buf, uint32_t output_col) {
  // Reads coefficient 0 alone and ignores the rest of the block.
  fill_rows(output_buf, output_col, 8, 8, sample(range_limit, dq(quant, coef_block, 0)));
}

void KIVOJ_DoIdct1x1(const uint8_t* range_limit, const uint16_t* quant,
                     const int16_t* coef_block, uint8_t** output_buf, uint32_t output_col) {
  output_buf[0][output_col] = sample(range_limit, dq(quant, coef_block, 0));
}

void KIVOJ_DoIdct_8to1(const uint8_t* range_limit, const uint16_t* quant,
                       const int16_t* coef_block, uint8_t** output_buf, uint32_t output_col) {
  KIVOJ_DoIdct1x1(range_limit, quant, coef_block, output_buf, output_col);
}

void KIVOJ_DoIdct1By2(const uint8_t* range_limit, const uint16_t* quant,
                      const int16_t* coef_block, uint8_t** output_buf, uint32_t output_col) {
  one_by_two(range_limit, quant, coef_block, kF8, output_buf, output_col);
}

void KIVOJ_DoIdct2By1(const uint8_t* range_limit, const uint16_t* quant,
                      const int16_t* coef_block, uint8_t** output_buf, uint32_t output_col) {
  two_by_one(range_limit, quant, coef_block, kF8, output_buf, output_col);
}

void KIVOJ_DoIdct2By2All(const uint8_t* range_limit, const uint16_t* quant,
                         const int16_t* coef_block, uint8_t** output_buf, uint32_t output_col) {
  two_by_two(range_limit, quant, coef_block, kF8, output_buf, output_col);
}

void KIVOJ_DoIdct2By2(const uint8_t* range_limit, const uint16_t* quant,
                      const int16_t* coef_block, uint8_t** output_buf, uint32_t output_col) {
  // Coefficients 1 and 9 are the whole second column; when both are zero, b[k] is zero in
  // two_by_two and the cheaper routine gives identical samples.
  if (coef_block[1] == 0 && coef_block[9] == 0) {
    KIVOJ_DoIdct1By2(range_limit, quant, coef_block, output_buf, output_col);
  } else {
    KIVOJ_DoIdct2By2All(range_limit, quant, coef_block, output_buf, output_col);
  }
}

// Generates routines that differ only in the corner size n; the corner is not checked against the
// block, so nonzero coefficients outside it are dropped silently.
#define ZV_CORNER_IDCT(name, n)                                                              \
  void name(const uint8_t* range_limit, const uint16_t* quant, const int16_t* coef_block,   \
            uint8_t** output_buf, uint32_t output_col) {                                     \
    aan_block(range_limit, quant, coef_block, n, output_buf, output_col);                    \
  }
// With n = 3 the nine coefficients read are 0..2, 8..10 and 16..18.
ZV_CORNER_IDCT(KIVOJ_DoIdct3By3, 3)
ZV_CORNER_IDCT(KIVOJ_DoIdct4By4, 4)
ZV_CORNER_IDCT(KIVOJ_DoIdct5By5, 5)
ZV_CORNER_IDCT(KIVOJ_DoIdct6By6, 6)
ZV_CORNER_IDCT(KIVOJ_DoIdct7By7, 7)
#undef ZV_CORNER_IDCT

void KIVOJ_DoIdct_2to1(const uint8_t* range_limit, const uint16_t* quant,
                       const int16_t* coef_block, uint8_t** output_buf, uint32_t output_col) {
  aan_half(range_limit, quant, coef_block, 4, output_buf, output_col);
}

void KIVOJ_DoIdct3x3For4x4(const uint8_t* range_limit, const uint16_t* quant,
                           const int16_t* coef_block, uint8_t** output_buf, uint32_t output_col) {
  // Skips row 3 and column 3, so it matches KIVOJ_DoIdct_2to1 only when those coefficients are
  // zero.
  aan_half(range_limit, quant, coef_block, 3, output_buf, output_col);
}

void KIVOJ_DoIdct1x1For4x4(const uint8_t* range_limit, const uint16_t* quant,
                           const int16_t* coef_block, uint8_t** output_buf, uint32_t output_col) {
  fill_rows(output_buf, output_col, 4, 4, sample(range_limit, dq(quant, coef_block, 0)));
}

void KIVOJ_DoIdct1x2For4x4(const uint8_t* range_limit, const uint16_t* quant,
                           const int16_t* coef_block, uint8_t** output_buf, uint32_t output_col) {
  one_by_two(range_limit, quant, coef_block, kF4, output_buf, output_col);
}

void KIVOJ_DoIdct2x1For4x4(const uint8_t* range_limit, const uint16_t* quant,
                           const int16_t* coef_block, uint8_t** output_buf, uint32_t output_col) {
  two_by_one(range_limit, quant, coef_block, kF4, output_buf, output_col);
}

void KIVOJ_DoIdct2x2AllFor4x4(const uint8_t* range_limit, const uint16_t* quant,
                              const int16_t* coef_block, uint8_t** output_buf,
                              uint32_t output_col) {
  two_by_two(range_limit, quant, coef_block, kF4, output_buf, output_col);
}

void KIVOJ_DoIdct2x2For4x4(const uint8_t* range_limit, const uint16_t* quant,
                           const int16_t* coef_block, uint8_t** output_buf, uint32_t output_col) {
  // The same test as in KIVOJ_DoIdct2By2, here choosing between two routines that both fill 4x4
  // samples.
  if (coef_block[1] == 0 && coef_block[9] == 0) {
    KIVOJ_DoIdct1x2For4x4(range_limit, quant, coef_block, output_buf, output_col);
  } else {
    KIVOJ_DoIdct2x2AllFor4x4(range_limit, quant, coef_block, output_buf, output_col);
  }
}

void KIVOJ_DoIdct4x4For4x4(const uint8_t*, const uint16_t* quant, const int16_t* coef_block,
                           uint8_t** output_buf, uint32_t output_col) {
  // Leaves the clamp table unused; the kernel receives only quant, the coefficients and the output
  // position.
  idct_4x4_neon(quant, coef_block, output_buf, output_col);
}

void KIVOJ_DoIdct_4to1_CBCR(const uint8_t* range_limit, const uint16_t* quant,
                            const int16_t* coef_block, uint8_t** output_buf, uint32_t output_col) {
  chroma_pair(range_limit, quant, coef_block, output_buf, output_col);
}

void KIVOJ_DoProgIdct_4to1(const uint8_t* range_limit, const uint16_t* quant,
                           const int16_t* coef_block, uint8_t** output_buf, uint32_t output_col) {
  chroma_pair(range_limit, quant, coef_block, output_buf, output_col);
}

void KIVOJ_DoIdct_4to1(const uint8_t*, const uint16_t* quant, const int16_t* coef_block,
                       uint8_t** output_buf, uint32_t output_col) {
  idct_2x2_neon(quant, coef_block, output_buf, output_col);
}

int32_t KIVOJ_LOGN(uint32_t n) {
  // Zero has no logarithm, so callers must be ready for -1 before using the result as an index.
  if (n == 0) return -1;
  int32_t v = static_cast<int32_t>(n);
  int32_t log = 0;
  // Counts halvings, rounding down: 10 goes to 5, 2, 1 and returns 3, while 1 skips the loop and
  // returns 0.
  while (v >= 2) {
    v /= 2;
    ++log;
  }
  return log;
}

}  // extern "C"
