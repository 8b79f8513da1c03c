// Accurate and reduced-size square IDCTs against libjpeg-turbo's JDCT_ISLOW
// decode, NEON kernels against their scalar twins, the exported slot tables
// and the IDCT set-up of real decoder states.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "jpeg/decoder/blocks/idct_dispatch.h"
#include "jpeg/decoder/blocks/idct_kernels.h"
#include "jpeg/decoder/engine/decoder_state.h"
#include "frame/dec_info.h"
#include "tests/common/buffers.h"
#include "tests/common/scalar.h"
#include "tests/jpeg/blocks/idct_test_util.h"
#include "tests/jpeg/state_fixture.h"
#include "tests/oracle/jpeg_oracle.h"
#include "zorvi/kivoj_idct.h"

namespace {

using zv::jpeg::IdctKernel;
using zv::test::idct::Block;
using zv::test::idct::OutBlock;
using zv::test::idct::RangeTable;

// One output size with its scalar routine and its NEON twin, so a test can loop over sizes and run
// either form through the same call.
struct ScaledKernel {
  const char* name;
  int n;  // output edge
  IdctKernel scalar;
  IdctKernel neon;
};

// Order matters: ReducedKernelsIgnoreTheCoefficientsTheyDoNotUse takes index 1 as the 4x4 entry
// and index 2 as the 2x2 entry, so a new size belongs at the end.
const ScaledKernel kSquare[] = {
    {"islow", 8, zv::jpeg::idct_islow_c, zv::jpeg::idct_islow_neon},
    {"4x4", 4, zv::jpeg::idct_4x4_c, zv::jpeg::idct_4x4_neon},
    {"2x2", 2, zv::jpeg::idct_2x2_c, zv::jpeg::idct_2x2_neon},
};

// The 1x1 routine as a kernel over the standard clamp table.
const RangeTable& standard_table() {
  // Built on first use and kept for the whole run, so the pointer from idct() stays valid in every
  // test that borrows it.
  static const RangeTable table(false);
  return table;
}
// Drops the leading table argument of KIVOJ_DoIdct_1x1 by binding the standard table, which gives
// it the IdctKernel signature that expect_matches_libjpeg takes.
void idct_1x1_kernel(const uint16_t* quant, const int16_t* coef, uint8_t** out, uint32_t col) {
  KIVOJ_DoIdct_1x1(standard_table().idct(), quant, coef, out, col);
}

// ---- Against libjpeg-turbo --------------------------------------------------

struct OracleCase {
  const char* name;
  zv::test::JpegColor color;
  // Sizes are in pixels. One that is not a multiple of 8 leaves partly used blocks at the right
  // and bottom edges.
  int width, height, quality;
};

// Runs every block of every component through `kernel` (n x n output) and
// compares with libjpeg-turbo's decode at 1/(8/n) without colour conversion.
void expect_matches_libjpeg(const OracleCase& c, int n, IdctKernel kernel, const char* form) {
  SCOPED_TRACE(std::string(c.name) + " 1/" + std::to_string(8 / n) + " " + form);
  zv::test::EncodeSpec spec;
  spec.width = c.width;
  spec.height = c.height;
  spec.color = c.color;
  spec.quality = c.quality;
  const bool gray = c.color == zv::test::JpegColor::kGray;
  // With 1x1 sampling in all three components no chroma is upsampled in the reference, so pixel
  // (x, y) there corresponds directly to sample (x, y) of each component plane. Gray has one
  // component and keeps the default.
  if (!gray) spec.sampling = {{1, 1}, {1, 1}, {1, 1}};
  const zv::test::Bytes jpeg = zv::test::encode_jpeg(spec);
  const zv::test::Coefficients coefs = zv::test::read_coefficients(jpeg);
  ASSERT_TRUE(coefs.ok);
  zv::test::DecodeSpec ds;
  ds.out = gray ? zv::test::DecodeOut::kGray : zv::test::DecodeOut::kYCbCr;
  // An edge of 8, 4, 2 or 1 samples gives a denominator of 1, 2, 4 or 8.
  ds.scale_denom = 8 / n;
  const zv::test::DecodedImage ref = zv::test::decode_jpeg(jpeg, ds);
  ASSERT_TRUE(ref.ok) << ref.error;
  // The component index ci below doubles as the channel offset inside an interleaved reference
  // pixel, so the two counts have to agree before the loop.
  ASSERT_EQ(ref.channels, static_cast<int>(coefs.components.size()));

  for (size_t ci = 0; ci < coefs.components.size(); ++ci) {
    const auto& comp = coefs.components[ci];
    // Planes hold whole blocks, because a kernel writes its full n x n output even where the
    // picture ends inside the block. A row of 8 blocks at n = 4 needs 32 samples, although a
    // 61-pixel picture fills fewer.
    const int plane_w = comp.width_in_blocks * n;
    const int plane_h = comp.height_in_blocks * n;
    std::vector<uint8_t> plane(static_cast<size_t>(plane_w) * plane_h);
    std::vector<uint8_t*> rows(plane_h);
    for (int y = 0; y < plane_h; ++y) rows[y] = &plane[static_cast<size_t>(y) * plane_w];
    const uint16_t* q = coefs.quant[comp.quant_table];
    for (int by = 0; by < comp.height_in_blocks; ++by) {
      for (int bx = 0; bx < comp.width_in_blocks; ++bx) {
        const int16_t* block =
            &comp.blocks[(static_cast<size_t>(by) * comp.width_in_blocks + bx) * 64];
        // The kernel gets the row pointers of this block row and a column offset, not a pointer to
        // the block. With n = 4, by = 1 and bx = 2 it writes columns 8 to 11 of rows 4 to 7.
        kernel(q, block, &rows[by * n], static_cast<uint32_t>(bx * n));
      }
    }
    // The reference covers the picture without block padding. These two checks keep the comparison
    // inside the plane, and padding samples beyond the reference are not compared.
    ASSERT_LE(ref.width, plane_w);
    ASSERT_LE(ref.height, plane_h);
    for (int y = 0; y < ref.height; ++y) {
      for (int x = 0; x < ref.width; ++x) {
        // The reference is interleaved and ours is planar. For a 29-wide, three-channel reference,
        // x = 2, y = 1 and ci = 1 read index (29 + 2) * 3 + 1 = 94.
        const uint8_t want = ref.pixels[(static_cast<size_t>(y) * ref.width + x) * ref.channels + ci];
        const uint8_t got = rows[y][x];
        if (want != got) {
          // FAIL returns from this helper only, so one mismatch ends this kernel's comparison
          // while the calling test goes on to the next kernel or picture.
          FAIL() << "component " << ci << " first difference at (" << x << ", " << y
                 << "): libjpeg " << int(want) << ", ours " << int(got);
        }
      }
    }
  }
}

// Each picture is encoded once per kernel call and compared at 1/1, 1/2, 1/4 and 1/8. Equality is
// exact, with no tolerance, so a change in rounding alone makes this test fail.
TEST(IdctOracle, SquareKernelsReproduceLibjpegIslowAtEveryPowerOfTwoScale) {
  const OracleCase cases[] = {
      {"gray q90 odd size", zv::test::JpegColor::kGray, 61, 45, 90},
      {"gray q100 (unit quantisers)", zv::test::JpegColor::kGray, 40, 24, 100},
      {"gray q25 (coarse)", zv::test::JpegColor::kGray, 33, 17, 25},
      {"4:4:4 q95", zv::test::JpegColor::kYCbCr, 48, 40, 95},
      {"4:4:4 q75 odd size", zv::test::JpegColor::kYCbCr, 29, 35, 75},
  };
  for (const OracleCase& c : cases) {
    for (const ScaledKernel& k : kSquare) {
      expect_matches_libjpeg(c, k.n, k.scalar, "scalar");
      expect_matches_libjpeg(c, k.n, k.neon, "neon");
    }
    // The 1x1 routine has no scalar and NEON pair in kSquare, so it runs once per picture.
    expect_matches_libjpeg(c, 1, idct_1x1_kernel, "1x1");
  }
}

// ---- Vector form against scalar twin --------------------------------------

enum class Fill { kValid, kWide, kExtreme, kLowColumns, kLowRows, kDcOnly };

// Draws coefficients first and quantisers second from the caller's generator. Adding or removing a
// draw changes every later block of the same test, which matters when reproducing a failure by its
// iteration number.
Block make_block(std::mt19937& rng, Fill fill) {
  Block b;
  std::uniform_int_distribution<int> any16(-32768, 32767);
  std::uniform_int_distribution<int> small(-200, 200);
  std::uniform_int_distribution<int> pick(0, 3);
  for (int k = 0; k < 64; ++k) {
    const int r = k / 8, c = k % 8;
    int v = 0;
    switch (fill) {
      // About one position in four is non-zero, so a block has roughly 16 coefficients and many
      // zeros between them.
      case Fill::kValid: v = pick(rng) == 0 ? small(rng) : 0; break;
      case Fill::kWide: v = any16(rng); break;
      // Picks from the ends of the 16-bit range, their halves and values around zero, where
      // overflow, saturation and sign handling of the two forms are most likely to differ.
      case Fill::kExtreme: {
        static const int kEdges[] = {-32768, 32767, -32767, 0, 1, -1, 16384, -16384};
        v = kEdges[std::uniform_int_distribution<int>(0, 7)(rng)];
        break;
      }
      // This clears the right half of the block and the next case clears the bottom half. Position
      // 35 is row 4, column 3, so it may be non-zero here but is zero under kLowRows.
      case Fill::kLowColumns: v = c < 4 ? any16(rng) : 0; break;
      case Fill::kLowRows: v = r < 4 ? any16(rng) : 0; break;
      case Fill::kDcOnly: v = k == 0 ? any16(rng) : 0; break;
    }
    b.coef[k] = static_cast<int16_t>(v);
  }
  std::uniform_int_distribution<int> q16(0, 65535);
  std::uniform_int_distribution<int> qsmall(1, 255);
  // Outside kValid the quantisers span the full 16 bits, zero included, so products can far exceed
  // 16 bits and both forms must wrap or saturate alike. kValid stays within 1 to 255.
  const bool wide_quant = fill != Fill::kValid;
  for (int k = 0; k < 64; ++k) b.quant[k] = static_cast<uint16_t>(wide_quant ? q16(rng) : qsmall(rng));
  return b;
}

TEST(IdctNeon, EqualsScalarTwinOnRandomAndExtremeBlocks) {
  // The fixed seed repeats the same blocks on every run with the same standard library, so a
  // reported kernel, fill and iteration can be reproduced.
  std::mt19937 rng(20261227);
  const Fill fills[] = {Fill::kValid,     Fill::kWide,    Fill::kExtreme,
                        Fill::kLowColumns, Fill::kLowRows, Fill::kDcOnly};
  for (const ScaledKernel& k : kSquare) {
    for (Fill fill : fills) {
      for (int iter = 0; iter < 400; ++iter) {
        const Block b = make_block(rng, fill);
        // Unaligned columns, and rows placed off alignment or at a page end.
        const uint32_t col = static_cast<uint32_t>(iter % 5);
        // The column repeats every 5 iterations and the placement every 4. As 5 and 4 share no
        // factor, 20 iterations meet all 20 pairs, and 400 iterations meet each pair 20 times.
        const zv::test::Placement where = zv::test::kPlacements[iter % 4];
        // Only the NEON output moves between placements; the scalar result stays in an aligned
        // buffer as the reference.
        OutBlock want(k.n, col), got(k.n, col, where);
        k.scalar(b.quant, b.coef, want.rows(), col);
        k.neon(b.quant, b.coef, got.rows(), col);
        // Guards are checked before the samples because first_difference looks only inside the
        // block and would miss a stray write.
        ASSERT_TRUE(want.written_only_inside()) << k.name;
        ASSERT_TRUE(got.written_only_inside()) << k.name;
        const std::string diff = want.first_difference(got);
        ASSERT_TRUE(diff.empty()) << k.name << " fill " << static_cast<int>(fill) << " iter "
                                  << iter << " (" << zv::test::placement_name(where)
                                  << "): " << diff;
      }
    }
  }
}

// ---- Behaviour the vector kernels share -------------------------------------

TEST(IdctSquare, DcOnlyBlocksGiveTheRoundedMeanInEveryKernel) {
  // Both expected values start from (c0 q0 + 4) >> 3 but treat large results differently. The
  // square kernels saturate, while the 1x1 routine wraps to 10 bits before its look-up, so the
  // last two cases have opposite answers.
  struct Case {
    int16_t c0;
    uint16_t q0;
    int vector_sample;  // 128 + ((c0 q0 + 4) >> 3), saturated
    int table_sample;   // the masked table look-up of the 1x1 routine
  };
  // For c0 = -64 and q0 = 16 the product is -1024, (-1024 + 4) >> 3 rounds down to -128, and 128 -
  // 128 gives 0. For 1000 x 5, 625 + 128 = 753 saturates to 255, but entry 753 of the clamp table
  // is 0.
  const Case cases[] = {
      {0, 16, 128, 128},  {-64, 16, 0, 0},     {127, 8, 255, 255}, {-1, 3, 128, 128},
      {5, 1, 129, 129},   {1000, 5, 255, 0},   // 5000: 625 wraps into the table's zero zone
      {-300, 20, 0, 255},  // -750 wraps to 274, the high clamp zone
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("c0 x q0 = " + std::to_string(c.c0 * c.q0));
    Block b;
    b.coef[0] = c.c0;
    b.quant[0] = c.q0;
    // Block starts with all coefficients at zero, so setting entry 0 leaves a pure DC block and
    // the other quantisers have no effect.
    for (const ScaledKernel& k : kSquare) {
      for (IdctKernel fn : {k.scalar, k.neon}) {
        OutBlock out(k.n, 3);
        fn(b.quant, b.coef, out.rows(), 3);
        for (int y = 0; y < k.n; ++y)
          for (int x = 0; x < k.n; ++x) ASSERT_EQ(out.at(x, y), c.vector_sample) << k.name;
      }
    }
    OutBlock one(1, 0);
    KIVOJ_DoIdct_1x1(standard_table().idct(), b.quant, b.coef, one.rows(), 0);
    EXPECT_EQ(one.at(0, 0), c.table_sample);
  }
}

TEST(IdctSquare, ReducedKernelsIgnoreTheCoefficientsTheyDoNotUse) {
  std::mt19937 rng(7);
  for (int iter = 0; iter < 50; ++iter) {
    const Block b = make_block(rng, Fill::kValid);
    struct Case {
      const ScaledKernel* k;
      std::vector<int> unused;  // rows (and the same columns) without effect
    };
    // The 4x4 kernels must not depend on row or column 4, nor the 2x2 kernels on rows or columns
    // 2, 4 and 6.
    const Case cases[] = {{&kSquare[1], {4}}, {&kSquare[2], {2, 4, 6}}};
    for (const Case& c : cases) {
      Block changed = b;
      for (int line : c.unused) {
        for (int i = 0; i < 8; ++i) {
          changed.coef[8 * line + i] = static_cast<int16_t>(77 + i);
          changed.coef[8 * i + line] = static_cast<int16_t>(-55 - i);
        }
      }
      for (IdctKernel fn : {c.k->scalar, c.k->neon}) {
        OutBlock a(c.k->n, 0), d(c.k->n, 0);
        fn(b.quant, b.coef, a.rows(), 0);
        fn(changed.quant, changed.coef, d.rows(), 0);
        ASSERT_EQ(a.first_difference(d), "") << c.k->name;
      }
    }
  }
}

TEST(IdctSquare, EntryRoutinesIgnoreTheClampTable) {
  std::mt19937 rng(11);
  const RangeTable narrowed(true);
  // The routines receive the middle of this array, which leaves 1024 entries on either side for a
  // look-up. A routine that took its samples from it would output zeros and differ from the first
  // run.
  const uint8_t garbage[2048] = {};
  const KIVOJ_IdctRoutine routines[] = {KIVOJ_DoIdct_islow,    KIVOJ_DoIdct_4x4,
                                        KIVOJ_DoIdct_2x2,      KIVOJ_DoIdct_4x4_Prog,
                                        KIVOJ_DoIdct_2x2_Prog, KIVOJ_DoIdct_4x4_t,
                                        KIVOJ_DoIdct_2x2_t,    zv::jpeg::idct_islow_entry_c,
                                        zv::jpeg::idct_4x4_entry_c, zv::jpeg::idct_2x2_entry_c};
  // Parallel to routines: entry i is the output edge of routine i, and the loop bound of 10 must
  // follow both lists. Too small an edge here would let a routine write into the guard samples or
  // past the rows.
  const int sizes[] = {8, 4, 2, 4, 2, 4, 2, 8, 4, 2};
  for (int i = 0; i < 10; ++i) {
    const Block b = make_block(rng, Fill::kValid);
    OutBlock a(sizes[i], 1), c(sizes[i], 1), d(sizes[i], 1);
    routines[i](standard_table().idct(), b.quant, b.coef, a.rows(), 1);
    routines[i](narrowed.idct(), b.quant, b.coef, c.rows(), 1);
    routines[i](garbage + 1024, b.quant, b.coef, d.rows(), 1);
    EXPECT_EQ(a.first_difference(c), "") << i;
    EXPECT_EQ(a.first_difference(d), "") << i;
  }
}

// ---- Slot tables --------------------------------------------------------------

// An n x n sample block per slot routine, from the standard clamp table.
OutBlock run_routine(KIVOJ_IdctRoutine routine, int n, const Block& b) {
  // Callers read the returned block through first_difference and written_only_inside, which go
  // through data_ and not through the stored row pointers.
  OutBlock out(n, 2);
  routine(standard_table().idct(), b.quant, b.coef, out.rows(), 2);
  return out;
}

// The exported slot tables: every slot of a scale's table writes exactly
// that scale's block (8, 4, 2 or 1 samples a side) with the samples of the
// scale's scalar kernel; the mixed table's slots keep their own sizes.
TEST(IdctSlots, ExportedTablesTransformAtTheirScale) {
  struct Table {
    const char* name;
    const KIVOJ_IdctRoutine* slots;
    int count;
    int n;                       // block edge of every slot; 0: per slot below
    // Called with the same block and clamp table as the slot, so even the table-driven 1x1 routine
    // can be compared sample by sample.
    KIVOJ_IdctRoutine reference;  // the routine each slot must agree with
  };
  const Table tables[] = {
      {"pIDctFunc", pIDctFunc, KIVOJ_IDCT_FULL_SLOTS, 8, zv::jpeg::idct_islow_entry_c},
      {"pIDctFuncIslow", pIDctFuncIslow, KIVOJ_IDCT_FULL_SLOTS, 8, zv::jpeg::idct_islow_entry_c},
      {"pIDctResizeFunc2to1", pIDctResizeFunc2to1, KIVOJ_IDCT_RESIZE_SLOTS, 4,
       zv::jpeg::idct_4x4_entry_c},
      {"pIDctResizeFunc4to1", pIDctResizeFunc4to1, KIVOJ_IDCT_RESIZE_SLOTS, 2,
       zv::jpeg::idct_2x2_entry_c},
      {"pIDctResizeFunc8to1", pIDctResizeFunc8to1, KIVOJ_IDCT_RESIZE_SLOTS, 1, KIVOJ_DoIdct_1x1},
  };
  std::mt19937 rng(29);
  for (const Table& t : tables) {
    for (int i = 0; i < t.count; ++i) {
      SCOPED_TRACE(std::string(t.name) + " slot " + std::to_string(i));
      // A new block for each slot, shared by the slot and its reference routine.
      const Block b = make_block(rng, Fill::kValid);
      const OutBlock got = run_routine(t.slots[i], t.n, b);
      EXPECT_TRUE(got.written_only_inside());
      EXPECT_EQ(got.first_difference(run_routine(t.reference, t.n, b)), "");
    }
  }
  // The 3/8 table reads AAN multipliers: each slot writes 3 x 3 samples.
  for (int i = 0; i < KIVOJ_IDCT_RESIZE_SLOTS; ++i) {
    const Block b = make_block(rng, Fill::kValid);
    const OutBlock got = run_routine(pIDctResizeFunc8to3[i], 3, b);
    EXPECT_TRUE(got.written_only_inside()) << "pIDctResizeFunc8to3 slot " << i;
    // Both calls get the same entries as multipliers, so agreement between slot and routine can be
    // tested without preparing real AAN tables.
    EXPECT_EQ(got.first_difference(run_routine(KIVOJ_DoIdct_8to3, 3, b)), "") << i;
  }
  // The mixed table: 1x1, 2x2, 2x2, three 3/8 slots, 4x4.
  const int mixed_edges[KIVOJ_IDCT_RESIZE_SLOTS] = {1, 2, 2, 3, 3, 3, 4};
  for (int i = 0; i < KIVOJ_IDCT_RESIZE_SLOTS; ++i) {
    const Block b = make_block(rng, Fill::kValid);
    const OutBlock got = run_routine(pIDctResizeFunc[i], mixed_edges[i], b);
    EXPECT_TRUE(got.written_only_inside()) << "pIDctResizeFunc slot " << i;
  }
}

// The IDCT set-up of states made for each scale: the scale's routines in
// every slot it fills, the scalar twins while the force-scalar switch is on,
// and at 1/2 the 4x4 routine in every slot even for the accurate choice.
TEST(IdctSetup, SlotsFollowTheScale) {
  struct Case {
    const char* name;
    // Used for both width and height, so the scale is request / 64: 32 gives 1/2 and 24 gives 3/8.
    uint32_t request;  // of a 64 x 64 image
    int32_t mode;
    bool accurate;     // decode from request (option 0x20000)
    KIVOJ_IdctRoutine neon, scalar;  // expected in the filled slots
    // Slots from 0 up to this count are checked; later ones are left out of the comparison.
    int filled;
  };
  // The 1/8 and 3/8 rows name the same routine twice, as the force-scalar switch must not change
  // their slots.
  const Case cases[] = {
      {"1/1", 64, 0, false, KIVOJ_DoIdct_islow, zv::jpeg::idct_islow_entry_c, 29},
      {"1/1 accurate", 64, 0, true, KIVOJ_DoIdct_islow, zv::jpeg::idct_islow_entry_c, 29},
      {"1/2", 32, 0, false, KIVOJ_DoIdct_4x4, zv::jpeg::idct_4x4_entry_c, 7},
      {"1/2 accurate", 32, 0, true, KIVOJ_DoIdct_4x4, zv::jpeg::idct_4x4_entry_c, 7},
      {"1/4 accurate", 16, 0, true, KIVOJ_DoIdct_2x2, zv::jpeg::idct_2x2_entry_c, 7},
      {"1/8", 8, 0, false, KIVOJ_DoIdct_1x1, KIVOJ_DoIdct_1x1, 7},
      {"3/8", 24, ZV_DECODE_MODE_FAST, false, KIVOJ_DoIdct_8to3, KIVOJ_DoIdct_8to3, 7},
  };
  for (bool scalar : {false, true}) {
    // Must be in place before the fixtures below are built, because the routines are chosen while
    // the decoder state is set up.
    const zv::test::ScopedForceScalar mode(scalar);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (scalar ? " scalar" : " neon"));
      zv::test::EncodeSpec spec;
      spec.width = 64;
      spec.height = 64;
      spec.color = zv::test::JpegColor::kGray;  // one component: never one-pass
      zv::test::StateRequest r;
      r.width = r.height = c.request;
      r.mode = c.mode;
      r.options = c.accurate ? kDecOptFromRequest : 0;
      const zv::test::DecoderFixture f(zv::test::encode_jpeg(spec), r);
      ASSERT_NE(f.state(), nullptr);
      // In one-pass mode the slots hold one routine per component instead, and the expected lists
      // would not apply.
      ASSERT_EQ(f.state()->one_pass, 0u);
      for (int i = 0; i < c.filled; ++i) {
        EXPECT_EQ(f.state()->idct[i], scalar ? c.scalar : c.neon) << "slot " << i;
      }
    }
  }
}

// In one-pass mode each component's slot holds the routine of its block
// size (width x 256 + height).
TEST(IdctDispatch, PerComponentCodesAndRegionIndex) {
  // Turns the switch off explicitly, so the expected vector routines do not depend on how the test
  // run was started.
  const zv::test::ScopedForceScalar vector_kernels(false);
  // Width is in the high byte: 258 = 1 x 256 + 2 is 1 wide and 2 high, while 513 = 2 x 256 + 1 is
  // 2 wide and 1 high. Sizes without a routine, such as 260 (1 x 4) and 2064 (8 x 16), must give
  // null.
  const struct {
    uint32_t code;
    KIVOJ_IdctRoutine routine;
  } codes[] = {{257, KIVOJ_DoIdct_1x1},   {258, KIVOJ_DoIdct_1x2},   {513, KIVOJ_DoIdct_2x1},
               {514, KIVOJ_DoIdct_2x2},   {516, KIVOJ_DoIdct_2x4},   {1026, KIVOJ_DoIdct_4x2},
               {1028, KIVOJ_DoIdct_4x4},  {1032, KIVOJ_DoIdct_4x8},  {2052, KIVOJ_DoIdct_8x4},
               {2056, KIVOJ_DoIdct_islow}, {0, nullptr},             {260, nullptr},
               {2049, nullptr},           {2048 + 16, nullptr}};
  for (const auto& c : codes) EXPECT_EQ(zv::jpeg::idct_routine_for_code(c.code), c.routine) << c.code;
  {
    // Nested in its own block so that the scalar choice applies to this one look-up of the 8x8
    // code.
    const zv::test::ScopedForceScalar scalar_kernels(true);
    EXPECT_EQ(zv::jpeg::idct_routine_for_code(2056), zv::jpeg::idct_islow_entry_c);
  }
  // The index is the base-2 logarithm rounded down: 3 gives 1, 7 gives 2 and 8 gives 3.
  const uint32_t sizes[][2] = {{1, 0}, {2, 1}, {3, 1}, {4, 2}, {7, 2}, {8, 3}, {16, 4}};
  for (const auto& s : sizes) EXPECT_EQ(zv::jpeg::idct_region_index(s[0]), s[1]) << s[0];
}

}  // namespace
