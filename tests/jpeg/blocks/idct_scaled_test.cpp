// The table-reading IDCT routines: 3/8 scale, the non-square sizes and the
// fast-integer family, against an exact inverse DCT, libjpeg-turbo's 3/8
// decode, their own edge rules and hostile blocks.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "jpeg/decoder/blocks/idct_kernels.h"
#include "tests/jpeg/blocks/idct_test_util.h"
#include "tests/oracle/jpeg_oracle.h"
#include "zorvi/kivoj_idct.h"

namespace {

using zv::test::idct::aan_scale;
using zv::test::idct::Block;
using zv::test::idct::OutBlock;
using zv::test::idct::RangeTable;
using zv::test::idct::reference_sample;

// The function-local static is built on first use and then shared by the tests, so kernels must
// treat the table as read-only. The `false` picks the counterpart of the `true` table that the
// hostile-block test builds.
const RangeTable& plain() {
  static const RangeTable table(false);
  return table;
}

// 32-bit AAN multipliers (q x scale) >> 2 behind the routine's 16-bit pointer.
struct AanBlock {
  int16_t coef[64] = {};
  int32_t mult[64] = {};
  // The cast passes only the address. A fast routine reads 32-bit entries through this pointer, so
  // it must not go to a routine that expects real 16-bit quantisers, and the AanBlock must outlive
  // the call.
  const uint16_t* quant() const { return reinterpret_cast<const uint16_t*>(mult); }
};

// Pairs the same coefficients with pre-scaled multipliers, so one Block can drive both a fast
// routine and the exact reference. The product is formed in 32 bits before the shift drops its two
// lowest bits.
AanBlock aan_from(const Block& b) {
  AanBlock a;
  for (int k = 0; k < 64; ++k) {
    a.coef[k] = b.coef[k];
    a.mult[k] = (static_cast<int32_t>(b.quant[k]) * aan_scale(k)) >> 2;
  }
  return a;
}

// Coefficients of plausible image blocks: samples stay well inside 0..255.
Block smooth_block(std::mt19937& rng, int extent) {
  // The ranges keep samples away from the clamps: the largest DC product is 60 * 12 = 720, which
  // is 90 levels after the division by 8. AC values shrink with frequency, so 12 at row 1, column
  // 1 becomes 12 / 3 = 4, and from r + c = 12 upwards the integer division always gives 0. The
  // coin then clears rows 1 to 7 of about half the columns and leaves row 0 in place.
  Block b;
  std::uniform_int_distribution<int> dc(-60, 60), ac(-12, 12), q(1, 12), coin(0, 1);
  for (int k = 0; k < 64; ++k) {
    const int r = k / 8, c = k % 8;
    b.quant[k] = static_cast<uint16_t>(q(rng));
    // The quantiser is drawn before this test, so all 64 entries are filled even where the
    // coefficient stays zero. Callers pass a small extent to get a block with energy in just its
    // top-left corner.
    if (r >= extent || c >= extent) continue;
    b.coef[k] = static_cast<int16_t>(k == 0 ? dc(rng) : ac(rng) / (1 + r + c));
  }
  // Columns with only a DC value take the short paths.
  for (int c = 0; c < 8; ++c)
    if (coin(rng))
      for (int r = 1; r < 8; ++r) b.coef[8 * r + c] = 0;
  return b;
}

// About a third of the coefficients come from the edge list and a third of the quantisers are
// 65535. One extreme product, -32768 * 65535 = -2147450880, still just fits in a signed 32-bit
// integer, so adding a few of them leaves that range.
Block hostile_block(std::mt19937& rng) {
  Block b;
  std::uniform_int_distribution<int> any16(-32768, 32767), q16(0, 65535), pick(0, 2);
  static const int kEdges[] = {-32768, 32767, 0};
  for (int k = 0; k < 64; ++k) {
    b.coef[k] = static_cast<int16_t>(pick(rng) == 0 ? kEdges[pick(rng)] : any16(rng));
    b.quant[k] = static_cast<uint16_t>(pick(rng) == 0 ? 65535 : q16(rng));
  }
  return b;
}

// `w` and `h` are the size of the written output in samples, not the number of coefficients read:
// the 1By1 to 7By7 entries below still fill 8 by 8. `aan` decides which multiplier array the
// caller must pass, since both kinds share one function type.
struct Sized {
  const char* name;
  KIVOJ_IdctRoutine fn;
  int w, h;
  bool aan;  // reads 32-bit multipliers
};

const Sized kNonSquare[] = {
    {"8x4", KIVOJ_DoIdct_8x4, 8, 4, false}, {"4x8", KIVOJ_DoIdct_4x8, 4, 8, false},
    {"4x2", KIVOJ_DoIdct_4x2, 4, 2, false}, {"2x4", KIVOJ_DoIdct_2x4, 2, 4, false},
    {"2x1", KIVOJ_DoIdct_2x1, 2, 1, false}, {"1x2", KIVOJ_DoIdct_1x2, 1, 2, false},
};

// ---- Non-square kernels -------------------------------------------------

TEST(IdctNonSquare, MatchTheExactInverseDctWithinOne) {
  std::mt19937 rng(3);
  for (const Sized& k : kNonSquare) {
    for (int iter = 0; iter < 300; ++iter) {
      const Block b = smooth_block(rng, 8);
      double f[64];
      // Dequantising in double keeps the reference free of integer rounding, so the whole
      // tolerance of 1.0 belongs to the kernel under test.
      for (int i = 0; i < 64; ++i) f[i] = static_cast<double>(b.coef[i]) * b.quant[i];
      // The last argument is the output column and must equal the column given to the kernel. A
      // non-zero one also shows that the kernel honours its offset.
      OutBlock out(k.w, k.h, 2);
      k.fn(plain().idct(), b.quant, b.coef, out.rows(), 2);
      for (int y = 0; y < k.h; ++y)
        for (int x = 0; x < k.w; ++x) {
          const double want = reference_sample(f, k.w, k.h, x, y);
          // The reference is not clamped while the output is a byte, so a value such as 260 would
          // differ from 255 by 5 without any kernel error.
          if (want < 0.5 || want > 254.5) continue;  // clamped
          ASSERT_LE(std::fabs(out.at(x, y) - want), 1.0)
              << k.name << " iter " << iter << " at (" << x << ", " << y << ")";
        }
    }
  }
}

TEST(IdctNonSquare, DcOnlyBlocksGiveTheOneByOneSampleIncludingTheWrapZones) {
  // The list covers both ends of the sample range and values past them: 1016 gives (1016 + 4) >> 3
  // = 127 and -1024 gives -128, while 5000 and -6000 land well outside.
  const int products[] = {0, -1024, 1016, 5000, -6000, 37, -3};
  for (int p : products) {
    Block b;
    b.coef[0] = static_cast<int16_t>(p);
    OutBlock one(1, 0);
    KIVOJ_DoIdct_1x1(plain().idct(), b.quant, b.coef, one.rows(), 0);
    // Casting to unsigned before the shift is harmless because the mask keeps ten bits, where
    // logical and arithmetic shifts agree. For -6000, -5996 >> 3 is -750, which masks to index
    // 274; 5000 gives index 625.
    const int expected = plain().idct()[(static_cast<uint32_t>(p + 4) >> 3) & 0x3FF];
    ASSERT_EQ(one.at(0, 0), expected) << p;
    for (const Sized& k : kNonSquare) {
      OutBlock out(k.w, k.h, 1);
      k.fn(plain().idct(), b.quant, b.coef, out.rows(), 1);
      for (int y = 0; y < k.h; ++y)
        for (int x = 0; x < k.w; ++x) ASSERT_EQ(out.at(x, y), expected) << k.name << " " << p;
    }
  }
}

// Every table-reading routine on corrupt coefficients and quantisers: reads
// stay inside the clamp table (the sanitizer build checks the table's exact
// extent) and only the routine's own block is written.
TEST(IdctTableRoutines, HostileBlocksStayInsideTheTableAndTheirBlock) {
  std::mt19937 rng(99);
  // Starts from the non-square list so that a kernel added there is covered here as well. Routines
  // in the second list need the right `aan` flag, or they would read the wrong array.
  std::vector<Sized> all(std::begin(kNonSquare), std::end(kNonSquare));
  const Sized more[] = {
      {"1x1", KIVOJ_DoIdct_1x1, 1, 1, false},
      {"8to3", KIVOJ_DoIdct_8to3, 3, 3, true},
      {"DoIdct", KIVOJ_DoIdct, 8, 8, true},
      {"Dither", KIVOJ_DoIdctDither, 8, 8, true},
      {"1By1", KIVOJ_DoIdct1By1, 8, 8, true},
      {"1x1 fast", KIVOJ_DoIdct1x1, 1, 1, true},
      {"8to1", KIVOJ_DoIdct_8to1, 1, 1, true},
      {"1By2", KIVOJ_DoIdct1By2, 8, 8, true},
      {"2By1", KIVOJ_DoIdct2By1, 8, 8, true},
      {"2By2", KIVOJ_DoIdct2By2, 8, 8, true},
      {"2By2All", KIVOJ_DoIdct2By2All, 8, 8, true},
      {"3By3", KIVOJ_DoIdct3By3, 8, 8, true},
      {"4By4", KIVOJ_DoIdct4By4, 8, 8, true},
      {"5By5", KIVOJ_DoIdct5By5, 8, 8, true},
      {"6By6", KIVOJ_DoIdct6By6, 8, 8, true},
      {"7By7", KIVOJ_DoIdct7By7, 8, 8, true},
      {"2to1", KIVOJ_DoIdct_2to1, 4, 4, true},
      {"1x1For4x4", KIVOJ_DoIdct1x1For4x4, 4, 4, true},
      {"1x2For4x4", KIVOJ_DoIdct1x2For4x4, 4, 4, true},
      {"2x1For4x4", KIVOJ_DoIdct2x1For4x4, 4, 4, true},
      {"2x2For4x4", KIVOJ_DoIdct2x2For4x4, 4, 4, true},
      {"2x2AllFor4x4", KIVOJ_DoIdct2x2AllFor4x4, 4, 4, true},
      {"3x3For4x4", KIVOJ_DoIdct3x3For4x4, 4, 4, true},
      {"4to1_CBCR", KIVOJ_DoIdct_4to1_CBCR, 2, 1, true},
      {"Prog4to1", KIVOJ_DoProgIdct_4to1, 2, 1, true},
  };
  all.insert(all.end(), std::begin(more), std::end(more));
  static const RangeTable narrowed(true);
  // Full-range random 32-bit multipliers, held as int32_t so that the storage is large and aligned
  // enough for routines that read 32-bit entries through the 16-bit pointer.
  std::vector<int32_t> mult(64);
  for (const Sized& k : all) {
    for (int iter = 0; iter < 200; ++iter) {
      const Block b = hostile_block(rng);
      for (auto& m : mult) m = static_cast<int32_t>(rng());
      const uint16_t* quant = k.aan ? reinterpret_cast<const uint16_t*>(mult.data()) : b.quant;
      // Both tables see the same block and multipliers. Sample values are not compared, because
      // overflowing input has no meaningful expected picture; the check is on where the routine
      // writes.
      for (const RangeTable* table : {&plain(), &narrowed}) {
        OutBlock out(k.w, k.h, 3);
        k.fn(table->idct(), quant, b.coef, out.rows(), 3);
        ASSERT_TRUE(out.written_only_inside()) << k.name;
      }
    }
  }
}

// ---- 3/8 scale -----------------------------------------------------------

void run_8to3(const AanBlock& a, OutBlock& out) {
  // Writes at column 0, so `out` must be a 3 by 3 block created with column 0.
  KIVOJ_DoIdct_8to3(plain().idct(), a.quant(), a.coef, out.rows(), 0);
}

TEST(Idct8to3, DcOnlyBlocksTruncateWithoutARoundingTerm) {
  struct Case {
    int c0, q0;
  };
  // The first two cases tell truncation from rounding: 7 >> 3 is 0 and gives 128, where adding 4
  // first would give 129, and -1 >> 3 is -1 and gives 127. The last two reach 4000 and -4000 and
  // so test saturation.
  const Case cases[] = {{7, 1}, {-1, 1}, {100, 10}, {-125, 8}, {3, 3}, {2000, 16}, {-2000, 16}};
  for (const Case& c : cases) {
    AanBlock a;
    a.coef[0] = static_cast<int16_t>(c.c0);
    // 4096 is 2^12, and the division by 8 adds three more bits, so the routine's total descale is
    // 15 bits: (c0 * 4096 * q0) >> 15 equals (c0 * q0) >> 3.
    a.mult[0] = 4096 * c.q0;
    OutBlock out(3, 0);
    run_8to3(a, out);
    const int v = (c.c0 * c.q0) >> 3;
    const int expected = v > 511 ? 255 : (v < -128 ? 0 : v + 128);
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 3; ++x) ASSERT_EQ(out.at(x, y), expected) << c.c0 << " x " << c.q0;
  }
}

TEST(Idct8to3, ReadsOnlyTheTopLeftFourRowsByThreeColumns) {
  std::mt19937 rng(5);
  for (int iter = 0; iter < 200; ++iter) {
    AanBlock a = aan_from(smooth_block(rng, 8));
    OutBlock base(3, 0);
    run_8to3(a, base);
    AanBlock changed = a;
    // Overwrites every coefficient outside rows 0 to 3 and columns 0 to 2 while the multipliers
    // stay the same. The subtraction is unsigned and may wrap; the cast to int16_t brings the
    // value back to -100..99.
    for (int k = 0; k < 64; ++k)
      if (k / 8 >= 4 || k % 8 >= 3) changed.coef[k] = static_cast<int16_t>(rng() % 200 - 100);
    OutBlock other(3, 0);
    run_8to3(changed, other);
    ASSERT_EQ(base.first_difference(other), "") << iter;
    // Row 3 is not consulted for a column whose rows 1 and 2 are zero.
    AanBlock quirk = a;
    // Indices 8, 16 and 24 are rows 1, 2 and 3 of column 0. With the first two zero, adding 40 to
    // the third is a certain change that must not show in the output.
    quirk.coef[8] = quirk.coef[16] = 0;
    OutBlock q1(3, 0), q2(3, 0);
    run_8to3(quirk, q1);
    quirk.coef[24] = static_cast<int16_t>(quirk.coef[24] + 40);
    run_8to3(quirk, q2);
    ASSERT_EQ(q1.first_difference(q2), "") << iter;
  }
}

TEST(Idct8to3, ExtremeValuesSaturateAtTheTableEnds) {
  AanBlock a;
  a.coef[0] = 32767;
  a.mult[0] = 1 << 15;  // descaled value 32767, far beyond the table
  OutBlock high(3, 0);
  run_8to3(a, high);
  // The multiplier stays at 1 << 15, so the descaled value is now -32768 and tests the opposite
  // end.
  a.coef[0] = -32768;
  OutBlock low(3, 0);
  run_8to3(a, low);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 3; ++x) {
      EXPECT_EQ(high.at(x, y), 255);
      EXPECT_EQ(low.at(x, y), 0);
    }
}

// The 3/8 arithmetic is not libjpeg-turbo's, so its decode is a sanity
// check only: the picture must be the same one, to within a PSNR floor.
TEST(Idct8to3, StaysCloseToLibjpegThreeEighthsDecode) {
  zv::test::EncodeSpec spec;
  spec.width = 96;
  spec.height = 64;
  spec.color = zv::test::JpegColor::kGray;
  spec.quality = 90;
  // Both sides start from the same JPEG bytes and hence the same quantised coefficients, so the
  // measured difference comes from the inverse transforms alone.
  const zv::test::Bytes jpeg = zv::test::encode_jpeg(spec);
  const zv::test::Coefficients coefs = zv::test::read_coefficients(jpeg);
  ASSERT_TRUE(coefs.ok);
  zv::test::DecodeSpec ds;
  ds.out = zv::test::DecodeOut::kGray;
  ds.scale_num = 3;
  ds.scale_denom = 8;
  const zv::test::DecodedImage ref = zv::test::decode_jpeg(jpeg, ds);
  ASSERT_TRUE(ref.ok);
  const auto& comp = coefs.components[0];
  const uint16_t* q = coefs.quant[comp.quant_table];
  double sq = 0;
  int count = 0;
  for (int by = 0; by < comp.height_in_blocks; ++by) {
    for (int bx = 0; bx < comp.width_in_blocks; ++bx) {
      Block b;
      // Blocks are stored row by row with 64 coefficients each. At 12 blocks across, block (2, 1)
      // starts at (1 * 12 + 2) * 64 = 896.
      std::copy_n(&comp.blocks[(static_cast<size_t>(by) * comp.width_in_blocks + bx) * 64], 64,
                  b.coef);
      std::copy_n(q, 64, b.quant);
      OutBlock out(3, 0);
      run_8to3(aan_from(b), out);
      for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x) {
          const int px = bx * 3 + x, py = by * 3 + y;
          // Whole blocks can reach past the scaled picture. At 96 by 64 they fit exactly, 12 * 3 =
          // 36 by 8 * 3 = 24, but a size that is not a multiple of 8 would need this test.
          if (px >= ref.width || py >= ref.height) continue;
          const double d = out.at(x, y) - ref.pixels[static_cast<size_t>(py) * ref.width + px];
          sq += d * d;
          ++count;
        }
    }
  }
  // The small term avoids a division by zero when the pictures are identical. The 27 dB floor
  // corresponds to a mean squared error of about 130, or roughly 11 levels RMS.
  const double psnr = 10 * std::log10(255.0 * 255.0 / (sq / count + 1e-9));
  EXPECT_GT(psnr, 27.0);  // about 30 dB here; a wrong sign or position gives about 20
}

// ---- Fast-integer family ---------------------------------------------------

TEST(IdctFast, IntegerLogarithm) {
  // The result is the position of the highest set bit, rounding down: 1024 and 1025 both give 10.
  // Zero has no set bit and is reported as -1.
  const struct {
    uint32_t n;
    int32_t log;
  } cases[] = {{0, -1}, {1, 0}, {2, 1}, {3, 1}, {1024, 10}, {1025, 10}, {0x7FFFFFFFu, 30}};
  for (const auto& c : cases) EXPECT_EQ(KIVOJ_LOGN(c.n), c.log) << c.n;
}

TEST(IdctFast, FullTransformIsCloseToTheExactInverseDct) {
  std::mt19937 rng(17);
  int worst = 0;
  for (int iter = 0; iter < 300; ++iter) {
    const Block b = smooth_block(rng, 8);
    const AanBlock a = aan_from(b);
    double f[64];
    for (int i = 0; i < 64; ++i) f[i] = static_cast<double>(b.coef[i]) * b.quant[i];
    OutBlock out(8, 0);
    KIVOJ_DoIdct(plain().idct(), a.quant(), a.coef, out.rows(), 0);
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x) {
        // The error is rounded to a whole level before it is recorded, so the limit of 2 accepts
        // differences below 2.5. There is no skip for clamped samples here; the test relies on
        // smooth_block staying in range.
        const int err = static_cast<int>(std::lround(std::fabs(out.at(x, y) - reference_sample(f, 8, 8, x, y))));
        worst = std::max(worst, err);
      }
  }
  // Truncated 8-bit products and no rounding term: off by a level or two.
  EXPECT_LE(worst, 2);
}

TEST(IdctFast, CornerMembersEqualTheFullTransformOnTheirCorner) {
  std::mt19937 rng(23);
  // The array index is the corner size n, and null slots are skipped by the loop. A new member
  // must sit at the index of its own size, because that index also sets the extent of the test
  // block.
  const KIVOJ_IdctRoutine corner[] = {nullptr,          KIVOJ_DoIdct1By1, nullptr,
                                      KIVOJ_DoIdct3By3, KIVOJ_DoIdct4By4, KIVOJ_DoIdct5By5,
                                      KIVOJ_DoIdct6By6, KIVOJ_DoIdct7By7};
  for (int n = 1; n < 8; ++n) {
    if (corner[n] == nullptr) continue;
    for (int iter = 0; iter < 100; ++iter) {
      // Coefficients outside the n by n corner are zero, which is the precondition for equality: a
      // corner routine ignores them while the full transform reads them.
      const AanBlock a = aan_from(smooth_block(rng, n));
      OutBlock want(8, 0), got(8, 0);
      KIVOJ_DoIdct(plain().idct(), a.quant(), a.coef, want.rows(), 0);
      corner[n](plain().idct(), a.quant(), a.coef, got.rows(), 0);
      ASSERT_EQ(want.first_difference(got), "") << n << "By" << n;
    }
  }
}

TEST(IdctFast, TwoCoefficientMembersFallBackWhenColumnOneIsZero) {
  std::mt19937 rng(29);
  for (int iter = 0; iter < 100; ++iter) {
    AanBlock a = aan_from(smooth_block(rng, 2));
    // Indices 1 and 9 are rows 0 and 1 of column 1. Clearing them leaves just coefficients 0 and
    // 8, so the picture varies from row to row but not along a row.
    a.coef[1] = a.coef[9] = 0;
    OutBlock want8(8, 0), got8(8, 0), want4(4, 0), got4(4, 0);
    KIVOJ_DoIdct1By2(plain().idct(), a.quant(), a.coef, want8.rows(), 0);
    KIVOJ_DoIdct2By2(plain().idct(), a.quant(), a.coef, got8.rows(), 0);
    KIVOJ_DoIdct1x2For4x4(plain().idct(), a.quant(), a.coef, want4.rows(), 0);
    KIVOJ_DoIdct2x2For4x4(plain().idct(), a.quant(), a.coef, got4.rows(), 0);
    ASSERT_EQ(want8.first_difference(got8), "");
    ASSERT_EQ(want4.first_difference(got4), "");
    // Each row of the 1By2 output is constant.
    for (int y = 0; y < 8; ++y)
      for (int x = 1; x < 8; ++x) ASSERT_EQ(want8.at(x, y), want8.at(0, y));
  }
}

TEST(IdctFast, DitherAlternatesItsColumnPhaseBetweenCalls) {
  std::mt19937 rng(31);
  const AanBlock a = aan_from(smooth_block(rng, 8));
  // The phase persists inside the routine, and earlier tests may have advanced it. The three calls
  // are therefore compared with one another rather than with fixed samples, and no other dither
  // call may come between them.
  OutBlock first(8, 0), second(8, 0), third(8, 0);
  KIVOJ_DoIdctDither(plain().idct(), a.quant(), a.coef, first.rows(), 0);
  KIVOJ_DoIdctDither(plain().idct(), a.quant(), a.coef, second.rows(), 0);
  KIVOJ_DoIdctDither(plain().idct(), a.quant(), a.coef, third.rows(), 0);
  EXPECT_NE(first.first_difference(second), "");
  // Each call moves the row phase by 8 and flips the column phase, so two
  // calls bring both back: the third call repeats the first.
  EXPECT_EQ(first.first_difference(third), "");
}

TEST(IdctFast, IfastNeonEqualsItsScalarTwin) {
  std::mt19937 rng(37);
  for (int iter = 0; iter < 2000; ++iter) {
    Block b = iter % 2 ? hostile_block(rng) : smooth_block(rng, 8);
    // Smooth blocks need the AAN scale folded into their 16-bit quantisers, with a shift of 12
    // instead of the 2 used for the 32-bit multipliers. Hostile quantisers are used raw, since
    // both versions must agree on overflow too.
    if (iter % 2 == 0) {
      for (int k = 0; k < 64; ++k)
        b.quant[k] = static_cast<uint16_t>((b.quant[k] * aan_scale(k)) >> 12);
    }
    // Columns cycle with period 3 and block kinds with period 2, so any six consecutive iterations
    // cover every pairing of column and kind.
    const uint32_t col = static_cast<uint32_t>(iter % 3);
    OutBlock want(8, col), got(8, col);
    zv::jpeg::idct_ifast_c(b.quant, b.coef, want.rows(), col);
    zv::jpeg::idct_ifast_neon(b.quant, b.coef, got.rows(), col);
    // Stray writes are checked first so that they are reported as such, ahead of the sample
    // comparison against the scalar result.
    ASSERT_TRUE(got.written_only_inside());
    ASSERT_EQ(want.first_difference(got), "") << iter;
  }
}

}  // namespace
