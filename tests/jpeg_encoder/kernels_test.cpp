// Encoder block kernels: NEON forms against their scalar twins on random and
// extreme inputs, and hand-computed cases for the DCT, quantiser, Huffman
// coder and colour rows.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "frame/os_wrappers.h"
#include "jpeg/encoder/encoder_state.h"
#include "jpeg/encoder/prog_block_kernels.h"
#include "tests/jpeg_encoder/encoder_test_util.h"

namespace zv::jpegenc {
namespace {

using zv::test::Bytes;
using zv::test::noise_bytes;

// Compares each vector kernel of the encoder with its scalar twin on seeded noise, then pins the
// scalar meaning down with values worked out by hand. Block tests draw coefficients from
// random_block, report the first mismatch through block_difference and build quantiser tables with
// divisors_of. Huffman tests take their tables from a real encoder start-up in standard_luma and
// carry the DC prediction and the pending bits from block to block, so the bit state has to agree
// along with the bytes. Row tests put a marker byte after each vector output to catch writes past
// the end.
std::vector<int16_t> random_block(uint32_t seed, int16_t lo, int16_t hi) {
  Bytes b = noise_bytes(128, seed);
  std::vector<int16_t> v(64);
  // Computed in 32 bits because the full range -32768..32767 spans 65536 values, too many for
  // int16_t.
  const int32_t span = hi - lo + 1;
  for (int i = 0; i < 64; ++i) {
    // Two noise bytes give 0..65535, and the remainder keeps the result within lo..hi inclusive.
    // With lo equal to hi the span is 1 and every element becomes lo.
    const int32_t r = (b[2 * i] << 8) | b[2 * i + 1];
    v[i] = static_cast<int16_t>(lo + r % span);
  }
  return v;
}

// Returns an empty string for equal blocks, which is what callers assert. Otherwise it names the
// first mismatch only: index 10 reads as row 1, column 2.
std::string block_difference(const int16_t* a, const int16_t* b) {
  for (int i = 0; i < 64; ++i) {
    if (a[i] != b[i]) {
      return "position " + std::to_string(i) + " (row " + std::to_string(i / 8) + ", column " +
             std::to_string(i % 8) + "): " + std::to_string(a[i]) + " vs " + std::to_string(b[i]);
    }
  }
  return {};
}

// Divisor table of a quantisation table.
std::vector<uint16_t> divisors_of(const std::vector<uint16_t>& q) {
  // Four runs of 64 entries: compute_reciprocal writes its four results for coefficient i at i, i
  // + 64, i + 128 and i + 192.
  std::vector<uint16_t> d(256);
  // The factor 8 cancels the scale the forward DCT leaves in its output. Entries up to 255 give
  // divisors up to 2040.
  for (int i = 0; i < 64; ++i) compute_reciprocal(static_cast<uint16_t>(8 * q[i]), d.data() + i);
  return d;
}

TEST(FdctKernels, NeonEqualsScalarOnRandomAndExtremeBlocks) {
  struct Range {
    // Level-shifted samples fill only the first range. The wider ones check that both forms also
    // agree where intermediate sums overflow their lanes, and the last two give constant blocks.
    int16_t lo, hi;
  } ranges[] = {{-128, 127}, {-32768, 32767}, {-4096, 4096}, {32767, 32767}, {-32768, -32768}};
  for (const Range& r : ranges) {
    for (uint32_t seed = 1; seed <= 200; ++seed) {
      SCOPED_TRACE("range " + std::to_string(r.lo) + ".." + std::to_string(r.hi) + " seed " +
                   std::to_string(seed));
      // Both transforms work in place, so each needs its own copy of the input.
      std::vector<int16_t> a = random_block(seed, r.lo, r.hi), b = a;
      fdct_islow_c(a.data());
      fdct_islow_neon(b.data());
      ASSERT_EQ(block_difference(a.data(), b.data()), "");
    }
  }
}

TEST(FdctKernels, QuantizeNeonEqualsScalar) {
  for (uint32_t seed = 1; seed <= 300; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::vector<int16_t> ws = random_block(seed, -32768, 32767);
    // Every third seed swaps the full 16-bit range for a narrower one, closer to what a DCT of
    // real samples yields.
    if (seed % 3 == 0) ws = random_block(seed, -9000, 9000);
    std::vector<uint16_t> q(64);
    Bytes qb = noise_bytes(64, seed + 1000);
    // Values run from 1 to 255; a 0 would become a zero divisor.
    for (int i = 0; i < 64; ++i) q[i] = static_cast<uint16_t>(1 + qb[i] % 255);
    const std::vector<uint16_t> d = divisors_of(q);
    int16_t a[64], b[64];
    quantize(a, d.data(), ws.data());
    quantize_neon(b, d.data(), ws.data());
    ASSERT_EQ(block_difference(a, b), "");
  }
}

// Samples to quantised block through the fused and the separate kernels, in
// both forms, on random samples and on flat 0 and 255 blocks.
TEST(FdctKernels, ForwardBlockFormsAgree) {
  std::vector<uint16_t> q(64);
  // Neighbouring steps differ and stay within 1..40, so a kernel that applies a divisor to the
  // wrong position is likely to be noticed.
  for (int i = 0; i < 64; ++i) q[i] = static_cast<uint16_t>(1 + (i * 7) % 40);
  const std::vector<uint16_t> d = divisors_of(q);
  for (uint32_t seed = 0; seed < 100; ++seed) {
    // Eight rows of 24 bytes. The largest column offset is 16, so the last possible block ends
    // exactly at the end of its row.
    Bytes px = noise_bytes(8 * 24, seed);
    if (seed == 0) std::memset(px.data(), 0, px.size());
    if (seed == 1) std::memset(px.data(), 255, px.size());
    uint8_t* rows[8];
    for (int r = 0; r < 8; ++r) rows[r] = px.data() + 24 * r;
    // Moves the block start through offsets 0 to 16, so the sample loads cannot count on
    // alignment.
    const uint32_t col = seed % 17;
    // ws is scratch shared by all the routes; each one fills it again from the samples before
    // using it, so the order of the routes does not matter.
    alignas(16) int16_t ws[64], ref[64], fused_c[64], fused_neon[64], sep[64];
    // The scalar kernels run one at a time form the reference; the fused forms and the separate
    // NEON chain are all held to it.
    convsamp(rows, col, ws);
    fdct_islow_c(ws);
    quantize(ref, d.data(), ws);
    forward_block_c(rows, col, d.data(), ws, fused_c);
    forward_block_neon(rows, col, d.data(), ws, fused_neon);
    convsamp_neon(rows, col, ws);
    fdct_islow_neon(ws);
    quantize_neon(sep, d.data(), ws);
    SCOPED_TRACE("seed " + std::to_string(seed));
    ASSERT_EQ(block_difference(ref, fused_c), "");
    ASSERT_EQ(block_difference(ref, fused_neon), "");
    ASSERT_EQ(block_difference(ref, sep), "");
  }
}

// A flat block of s transforms to DC 64 (s - 128); at quality 50 (Q = 16,
// divisor 128) flat 255 quantises to DC 64.
TEST(FdctKernels, FlatBlocks) {
  for (int s : {0, 1, 128, 200, 255}) {
    int16_t ws[64];
    for (auto& v : ws) v = static_cast<int16_t>(s - 128);
    fdct_islow_neon(ws);
    // The value is exact, with no rounding allowance: s = 200 gives 64 * 72 = 4608 and s = 0 gives
    // -8192.
    EXPECT_EQ(ws[0], 64 * (s - 128));
    for (int i = 1; i < 64; ++i) ASSERT_EQ(ws[i], 0) << "s " << s << " position " << i;
  }
  std::vector<uint16_t> q(64, 16);
  const std::vector<uint16_t> d = divisors_of(q);
  int16_t ws[64], out[64];
  // 127 is sample 255 after the level shift. Its DC is 8128, and 8128 / 128 = 63.5 is an exact
  // half, so the result of 64 also shows which way halves round.
  for (auto& v : ws) v = 127;
  fdct_islow_c(ws);
  quantize(out, d.data(), ws);
  EXPECT_EQ(out[0], 64);

}

// The column pass shifts outputs 0 and 4 right by 2 without rounding, where
// the rounding transform adds 2 first: on sample blocks the two differ only
// in rows 0 and 4 (vertical frequencies 0 and 4), by one, and in column 0 of
// those rows never (its sums are multiples of 4).
TEST(FdctKernels, UnroundedColumnShiftIsTheOnlyDeparture) {
  // Counts the coefficients that differ, which works as a plain sum because each difference is
  // asserted to be 0 or 1 first.
  int differing = 0;
  for (uint32_t seed = 0; seed < 500; ++seed) {
    std::vector<int16_t> a = random_block(seed, -128, 127), b = a;
    fdct_islow_c(a.data());
    zjpeg_fdct_islow(b.data());
    for (int i = 0; i < 64; ++i) {
      // Rounding result minus unrounded one, so a departure can only be positive.
      const int row = i / 8, d = b[i] - a[i];
      if (row == 0 || row == 4) {
        // For a column sum of 6 the plain shift gives 1 and the rounded one (6 + 2) >> 2 = 2; for
        // a sum of 5 both give 1.
        ASSERT_TRUE(d == 0 || d == 1) << "seed " << seed << " position " << i << ": " << d;
        if (i % 8 == 0) {
          ASSERT_EQ(d, 0) << "seed " << seed << " position " << i;
        }
        differing += d;
      } else {
        ASSERT_EQ(d, 0) << "seed " << seed << " position " << i;
      }
    }
  }
  // Without this the test would also pass if the two transforms were identical and the described
  // departure had vanished.
  EXPECT_GT(differing, 100);
}

// For divisor 64 the four entries are a reciprocal, a rounding term of half the divisor, a scale
// and a shift. Taking 96: (96 + 32) * 32768 >> 16 = 64, and 64 >> 5 = 2, which is 1.5 rounded up.
// The scale 2048 = 1 << (16 - 5) expresses that last shift as a multiplication.
TEST(QuantTables, DivisorWorkedExample) {
  uint16_t d[256] = {};
  EXPECT_EQ(compute_reciprocal(64, d), 1);
  EXPECT_EQ(d[0], 32768);
  EXPECT_EQ(d[64], 32);
  EXPECT_EQ(d[128], 2048);
  EXPECT_EQ(d[192], 5);
  // Every divisor: the quantiser rounds halves up.
  for (uint32_t div = 8; div <= 2040; div += 8) {
    compute_reciprocal(static_cast<uint16_t>(div), d);
    for (int32_t w : {0, 1, static_cast<int32_t>(div / 2) - 1, static_cast<int32_t>(div / 2),
                      static_cast<int32_t>(div), 8191, 8192, -8192, -1, -static_cast<int32_t>(div / 2)}) {
      std::vector<uint16_t> table(256);
      for (int i = 0; i < 64; ++i) compute_reciprocal(static_cast<uint16_t>(div), table.data() + i);
      int16_t ws[64], out[64];
      for (auto& v : ws) v = static_cast<int16_t>(w);
      quantize(out, table.data(), ws);
      // Rounding acts on the magnitude and the sign is restored afterwards, so halves move away
      // from zero: -4 with divisor 8 gives -((4 + 4) / 8) = -1.
      const int32_t a = w < 0 ? -w : w;
      const int32_t expect = (a + static_cast<int32_t>(div / 2)) / static_cast<int32_t>(div);
      ASSERT_EQ(out[0], w < 0 ? -expect : expect) << "divisor " << div << " value " << w;
    }
  }
  // The result is the one-based position of the highest set bit, with 0 for no bit at all.
  EXPECT_EQ(flss(0), 0);
  EXPECT_EQ(flss(1), 1);
  EXPECT_EQ(flss(0x8000), 16);
  // The first helper needs a power of two as its step; zjpeg_round_up also takes steps such as 6
  // and leaves exact multiples alone.
  EXPECT_EQ(en_round_up_pow2(17, 16), 32u);
  EXPECT_EQ(zjpeg_round_up(17, 6), 18u);
  EXPECT_EQ(zjpeg_round_up(18, 6), 18u);
}

// Standard Annex K tables as the encoder derives them.
struct Tables {
  // Held by value, so the tables outlive the encoder state they are copied from.
  EncDerivedTbl dc, ac;
};
Tables standard_luma() {
  // Only start-up is run and no row is encoded, so the pixel pointer can be null.
  JpegEncParam p = zv::test::packed_param(8, 8, 4, nullptr);
  HuffSpecArea area{};
  area.quality = 75;
  EncOutputDesc desc{};
  desc.kind = ZV_ENC_OUTPUT_STREAM;
  JEInfo* s = __ivo_jpeg_enc_initiaize(&p, &desc, &area, nullptr);
  Tables t;
  // The copies must be made before the two calls below, which release the encoder's members first
  // and then the state itself.
  t.dc = *s->entropy->dc_tbl[0];
  t.ac = *s->entropy->ac_tbl[0];
  __ivo_jpeg_enc_release_mem(s);
  ZORVIKIVO_OsFree(s);
  return t;
}

Bytes code_blocks(HuffBlockFn fn, const std::vector<std::vector<int16_t>>& blocks, const Tables& t,
                  EncBitState* st) {
  // Allows 600 bytes a block and some slack, as the kernels are given no end pointer and cannot
  // check for room.
  Bytes out(600 * blocks.size() + 16);
  uint8_t* p = out.data();
  // The first block is predicted from 0 and each later one from the DC before it, as within a
  // scan.
  int32_t last = 0;
  for (const auto& b : blocks) {
    p = fn(st, p, b.data(), last, &t.dc, &t.ac);
    last = b[0];
  }
  // Only bytes already written are returned. Bits still pending stay in st, so callers must
  // compare that state too.
  out.resize(static_cast<size_t>(p - out.data()));
  return out;
}

TEST(HuffmanBlock, NeonEqualsScalarOnRandomSparseAndExtremeBlocks) {
  const Tables t = standard_luma();
  std::vector<std::vector<int16_t>> blocks;
  for (uint32_t seed = 0; seed < 400; ++seed) {
    std::vector<int16_t> b = random_block(seed, -1023, 1023);
    Bytes keep = noise_bytes(64, seed + 7);
    const int density = static_cast<int>(seed % 5);
    for (int i = 1; i < 64; ++i) {
      // Density 0 keeps about one AC coefficient in eight, 3 about half, and 4 keeps them all. The
      // loop starts at 1, so the DC survives.
      if (density < 4 && keep[i] % 8 > density) b[i] = 0;
    }
    // These replacements apply in order and the later one wins: seed 143 is divisible by 11 and by
    // 13 and ends up random, not zero.
    if (seed % 11 == 0) b = std::vector<int16_t>(64, 0);
    if (seed % 13 == 0) b = random_block(seed, -32768, 32767);  // beyond baseline sizes
    if (seed % 17 == 0) {
      b = std::vector<int16_t>(64, 0);
      b[kNaturalOrder[63]] = 5;  // last coefficient at 63: no end of block
      b[kNaturalOrder[20]] = -1;
    }
    if (seed % 19 == 0) b[0] = static_cast<int16_t>(seed % 2 ? 2047 : -2048);
    blocks.push_back(b);
  }
  // Separate states, both starting empty, so a bit lost in one form cannot leak into the other.
  EncBitState a{0, 0, {0, 0, 0}, nullptr}, n{0, 0, {0, 0, 0}, nullptr};
  const Bytes ca = code_blocks(huff_encode_one_block_c, blocks, t, &a);
  const Bytes cn = code_blocks(huff_encode_one_block_neon, blocks, t, &n);
  EXPECT_EQ(zv::test::first_byte_difference(ca, cn), "");
  EXPECT_EQ(a.bit_count, n.bit_count);
  // Bits above bit_count are leftovers that the two forms may hold differently, so they are masked
  // off; a count of 6 keeps the mask 0x3F.
  EXPECT_EQ(a.bit_buffer & ((1u << a.bit_count) - 1), n.bit_buffer & ((1u << n.bit_count) - 1));
  EXPECT_LT(a.bit_count, 16);
}

// Blocks for the analysis kernels: random values of every density, all
// zero, magnitudes of one and the extremes of 16 bits.
std::vector<std::vector<int16_t>> mixed_blocks() {
  std::vector<std::vector<int16_t>> blocks;
  for (uint32_t seed = 0; seed < 300; ++seed) {
    std::vector<int16_t> b = random_block(seed, -1023, 1023);
    Bytes keep = noise_bytes(64, seed + 3);
    const int density = static_cast<int>(seed % 5);
    for (int i = 1; i < 64; ++i) {
      if (density < 4 && keep[i] % 8 > density) b[i] = 0;
    }
    if (seed % 7 == 0) b = random_block(seed, -3, 3);
    if (seed % 11 == 0) b = std::vector<int16_t>(64, 0);
    if (seed % 13 == 0) b = random_block(seed, -32768, 32767);
    if (seed % 17 == 0) {
      // The magnitude of -32768 does not fit a signed 16-bit lane, which makes it the case where a
      // vector absolute value can go wrong.
      b[5] = -32768;
      b[6] = 32767;
      b[63] = -1;
    }
    blocks.push_back(b);
  }
  return blocks;
}

// The symbol counts of Huffman optimisation: both forms count the same.
TEST(HuffmanCount, NeonEqualsScalar) {
  // DC counts occupy the first 257 entries and AC counts the next 257, so a single loop can
  // compare both tables.
  std::vector<uint32_t> ca(2 * 257), cn(2 * 257);
  int32_t last = 0;
  for (const auto& b : mixed_blocks()) {
    const bool a = huff_count_one_block_c(b.data(), last, ca.data(), ca.data() + 257);
    const bool n = huff_count_one_block_neon(b.data(), last, cn.data(), cn.data() + 257);
    ASSERT_EQ(a, n);
    // Chaining the DC values makes the counted differences vary as they would in a scan.
    last = b[0];
  }
  for (size_t i = 0; i < ca.size(); ++i) ASSERT_EQ(ca[i], cn[i]) << (i < 257 ? "DC " : "AC ") << i % 257;
}

// The progressive block analysis at every point transform.
TEST(ProgAnalyse, NeonEqualsScalarAtEveryShift) {
  for (const auto& b : mixed_blocks()) {
    for (int32_t al = 0; al <= 13; ++al) {
      ProgBlockInfo a, n;
      // Unlike fill patterns make a magnitude that both forms forget to write show up as a
      // difference instead of matching by chance.
      std::memset(&a, 0x11, sizeof(a));
      std::memset(&n, 0x22, sizeof(n));
      prog_analyse_block_c(b.data(), al, &a);
      prog_analyse_block_neon(b.data(), al, &n);
      ASSERT_EQ(a.nonzero, n.nonzero) << "al " << al;
      for (int k = 0; k < 64; ++k) ASSERT_EQ(a.mag[k], n.mag[k]) << "al " << al << " position " << k;
    }
  }
  // Hand-checked: -5 >> 1 is a magnitude of 2, 3 >> 1 one, 1 >> 1 zero.
  std::vector<int16_t> b(64, 0);
  // The shift applies to the magnitude, 5 >> 1 = 2; shifting the signed value would give -3.
  b[1] = -5;
  b[2] = 3;
  b[40] = 1;
  ProgBlockInfo i;
  prog_analyse_block_c(b.data(), 1, &i);
  EXPECT_EQ(i.mag[1], 2);
  EXPECT_EQ(i.mag[2], 1);
  // Bits follow the position in the block: 1 and 2 are set, while the coefficient at 40 shifts to
  // zero and must leave its bit clear.
  EXPECT_EQ(i.nonzero, uint64_t{0b110});
}

// Bit-level reference of one block: the codes written one after another.
struct BitString {
  // One element per bit, in the order they enter the stream.
  std::vector<int> bits;
  // Appends the highest bit first, so put(10, 4) adds 1, 0, 1, 0. A length of 0 adds nothing,
  // which a zero DC difference relies on.
  void put(uint32_t code, int len) {
    for (int i = len - 1; i >= 0; --i) bits.push_back((code >> i) & 1);
  }
};

// Builds the expected bits one symbol at a time, then strips the kernels' output of stuffed bytes,
// adds their pending bits and compares the two strings.
TEST(HuffmanBlock, BitsOfHandBuiltBlocks) {
  const Tables t = standard_luma();
  struct Case {
    const char* name;
    std::vector<std::pair<int, int>> coefs;  // zig-zag position, value
    int32_t last_dc;
  } cases[] = {
      {"dc_equal_prediction_no_ac", {{0, 5}}, 5},
      {"run_of_16_zeros", {{0, 0}, {18, 3}}, 0},
      {"runs_past_32", {{0, -2}, {40, 1}}, 0},
      {"last_at_63", {{0, 1}, {63, -7}}, 0},
      {"trailing_zeros_only_eob", {{0, 0}, {1, 1}}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<int16_t> block(64, 0);
    // Cases name zig-zag positions, while the block is stored row by row, so each position is
    // mapped first.
    for (auto [k, v] : c.coefs) block[kNaturalOrder[k]] = static_cast<int16_t>(v);
    BitString ref;
    const int32_t diff = block[0] - c.last_dc;
    int n = 0;
    // n becomes the number of bits in the magnitude, which is the DC symbol: -2 needs 2 bits.
    for (int a = diff < 0 ? -diff : diff; a != 0; a >>= 1) ++n;
    ref.put(t.dc.code[n], t.dc.length[n]);
    // A negative value is sent as the low n bits of the value minus one: -2 becomes -3, whose low
    // two bits are 01.
    ref.put(static_cast<uint32_t>(diff < 0 ? diff - 1 : diff) & ((1u << n) - 1), n);
    int prev = 0, last = 0;
    for (int k = 1; k < 64; ++k) {
      const int v = block[kNaturalOrder[k]];
      if (v == 0) continue;
      int run = k - prev - 1;
      // A symbol can hold a run of at most 15, so longer runs spend 0xF0 for each 16 zeros. A
      // value at position 40 follows 39 zeros: two such codes, then a run of 7.
      while (run >= 16) {
        ref.put(t.ac.code[0xF0], t.ac.length[0xF0]);
        run -= 16;
      }
      int m = 0;
      for (int a = v < 0 ? -v : v; a != 0; a >>= 1) ++m;
      // The symbol joins the run and the bit count: value 3 at position 18 has 1 zero left after
      // one 0xF0 and needs 2 bits, giving 0x12.
      ref.put(t.ac.code[run * 16 + m], t.ac.length[run * 16 + m]);
      ref.put(static_cast<uint32_t>(v < 0 ? v - 1 : v) & ((1u << m) - 1), m);
      prev = last = k;
    }
    // A block whose last value sits at 63 is already complete and takes no end-of-block code.
    if (last != 63) ref.put(t.ac.code[0], t.ac.length[0]);
    for (HuffBlockFn fn : {huff_encode_one_block_c, huff_encode_one_block_neon_impl}) {
      EncBitState st{0, 0, {0, 0, 0}, nullptr};
      uint8_t out[700];
      const uint8_t* end = fn(&st, out, block.data(), c.last_dc, &t.dc, &t.ac);
      BitString got;
      for (const uint8_t* p = out; p < end; ++p) {
        got.put(*p, 8);
        // A 0xFF data byte must be followed by a stuffed 0, which is checked and then skipped
        // because the reference has no such byte.
        if (*p == 0xFF) {
          ASSERT_LT(p + 1, end);
          ASSERT_EQ(p[1], 0);
          ++p;
        }
      }
      // The tail of the block has not reached the output yet, so it is taken from the state before
      // comparing.
      got.put(st.bit_buffer & ((1u << st.bit_count) - 1), st.bit_count);
      EXPECT_EQ(got.bits, ref.bits);
      EXPECT_LT(st.bit_count, 16);
    }
  }
  // DC equal to the prediction, no AC: 00 (category 0) then 1010 (end of block).
  std::vector<int16_t> flat(64, 0);
  flat[0] = 9;
  EncBitState st{0, 0, {0, 0, 0}, nullptr};
  uint8_t out[16];
  // Six bits are too few to be flushed, so the returned pointer has to equal the start of the
  // buffer.
  EXPECT_EQ(huff_encode_one_block_neon(&st, out, flat.data(), 9, &t.dc, &t.ac), out);
  EXPECT_EQ(st.bit_count, 6);
  EXPECT_EQ(st.bit_buffer & 0x3F, 0x0Au);
}

TEST(RgbYccRows, NeonEqualsScalarAtEveryWidth) {
  // Widths 1 to 49 cover rows shorter than a 16-byte vector, exact multiples of it and every
  // possible remainder.
  for (uint32_t w = 1; w <= 3 * 16 + 1; ++w) {
    Bytes in = noise_bytes(4 * w, w);
    if (w == 7) std::memset(in.data(), 255, in.size());
    // The vector outputs have one extra byte of 0xEE that must survive; it is dropped before the
    // rows are compared.
    Bytes y0(w), cb0(w), cr0(w), y1(w + 1, 0xEE), cb1(w + 1, 0xEE), cr1(w + 1, 0xEE);
    for (int bgr = 0; bgr < 2; ++bgr) {
      SCOPED_TRACE("width " + std::to_string(w) + (bgr ? " bgrx" : " rgbx"));
      (bgr ? bgrx_ycc_row_c : rgbx_ycc_row_c)(w, in.data(), y0.data(), cb0.data(), cr0.data());
      (bgr ? bgrx_ycc_row_neon : rgbx_ycc_row_neon)(w, in.data(), y1.data(), cb1.data(), cr1.data());
      EXPECT_EQ(zv::test::first_byte_difference(y0, Bytes(y1.begin(), y1.end() - 1)), "");
      EXPECT_EQ(zv::test::first_byte_difference(cb0, Bytes(cb1.begin(), cb1.end() - 1)), "");
      EXPECT_EQ(zv::test::first_byte_difference(cr0, Bytes(cr1.begin(), cr1.end() - 1)), "");
      EXPECT_EQ(y1[w], 0xEE) << "wrote past the row";
    }
    // Each output sample is made from two rows of 2 * w bytes, so the inputs are twice as long as
    // the output.
    Bytes a = noise_bytes(2 * w, w + 1), b = noise_bytes(2 * w, w + 2), o0(w), o1(w + 1, 0xEE);
    box_row_c(w, a.data(), b.data(), o0.data());
    box_row_neon(w, a.data(), b.data(), o1.data());
    EXPECT_EQ(zv::test::first_byte_difference(o0, Bytes(o1.begin(), o1.end() - 1)), "") << w;
    EXPECT_EQ(o1[w], 0xEE);
    Bytes pairs = noise_bytes(2 * w, w + 3), f0(w), s0(w), f1(w + 1, 0xEE), s1(w + 1, 0xEE);
    split_pairs_c(w, pairs.data(), f0.data(), s0.data());
    split_pairs_neon(w, pairs.data(), f1.data(), s1.data());
    // Agreement between the forms would not reveal a swapped order, so the first and last bytes
    // are checked against the input directly.
    EXPECT_EQ(f0[0], pairs[0]);
    EXPECT_EQ(s0[w - 1], pairs[2 * w - 1]);
    EXPECT_EQ(zv::test::first_byte_difference(f0, Bytes(f1.begin(), f1.end() - 1)), "") << w;
    EXPECT_EQ(zv::test::first_byte_difference(s0, Bytes(s1.begin(), s1.end() - 1)), "") << w;
    EXPECT_EQ(f1[w], 0xEE);
    EXPECT_EQ(s1[w], 0xEE);
  }
  // White, black and red (JFIF constants, 16 fractional bits).
  const uint8_t px[12] = {255, 255, 255, 0, 0, 0, 0, 0, 255, 0, 0, 0};
  uint8_t y[3], cb[3], cr[3];
  // Three pixels are fewer than a full vector, so these values come from the short-row handling.
  rgbx_ycc_row_neon(3, px, y, cb, cr);
  EXPECT_EQ(y[0], 255);
  EXPECT_EQ(cb[0], 128);
  EXPECT_EQ(cr[0], 128);
  EXPECT_EQ(y[1], 0);
  EXPECT_EQ(cb[1], 128);
  // Red gives 0.299 * 255 = 76.2 for luma and about 128 - 43.03 = 84.97 for Cb, hence 76 and 85.
  EXPECT_EQ(y[2], 76);
  EXPECT_EQ(cb[2], 85);
  // The exact value is 127.5 + 128 = 255.5; rounding it up would give 256 and wrap to 0 in a byte,
  // so 255 is required.
  EXPECT_EQ(cr[2], 255);
}

}  // namespace
}  // namespace zv::jpegenc
