// Encoder set-up: limits, refused records, sampling per colour format,
// quality clamps, shared Huffman tables, and failing allocations.
#include <gtest/gtest.h>

#include <string>

#include "tests/jpeg_encoder/encoder_test_util.h"

namespace zv::test {
namespace {

// Owner of one set-up result. The block is freed through state->sink, not through a saved pointer,
// and before release_mem runs, because the sink is reached through the state. The state itself is
// a separate allocation and goes last. A refused set-up leaves state null, so the destructor does
// nothing.
struct Made {
  JEInfo* state = nullptr;
  int32_t error = 0;
  ~Made() {
    if (state == nullptr) return;
    if (state->sink != nullptr && state->sink->kind == ZV_ENC_OUTPUT_MEMORY) ZORVIKIVO_OsFree(state->sink->buffer);
    __ivo_jpeg_enc_release_mem(state);
    ZORVIKIVO_OsFree(state);
  }
};

// Runs the set-up alone, with no header or rows. The record comes in by value, so the error code
// written to it would be lost with the copy and is carried over to out->error. The quality
// argument replaces whatever quality the passed tables area holds.
void make(JpegEncParam p, int32_t quality, Made* out, const HuffSpecArea* tables = nullptr,
          int32_t kind = ZV_ENC_OUTPUT_MEMORY) {
  HuffSpecArea area{};
  if (tables != nullptr) area = *tables;
  area.quality = quality;
  EncOutputDesc desc{kind, nullptr, nullptr, 0};
  if (kind == ZV_ENC_OUTPUT_MEMORY) {
    desc.buffer = static_cast<uint8_t*>(ZORVIKIVO_OsMalloc(2048));
    desc.capacity = 2048;
  }
  out->state = __ivo_jpeg_enc_initiaize(&p, &desc, &area, nullptr);
  out->error = p.error_out;
  // A refused set-up gives Made no sink to free the block through, so it has to be freed here. On
  // success the block belongs to the sink and Made frees it.
  if (out->state == nullptr && kind == ZV_ENC_OUTPUT_MEMORY) ZORVIKIVO_OsFree(desc.buffer);
}

TEST(Setup, SizeLimitsAndRefusedRecords) {
  // Sixteen bytes are enough even for the 49999 x 49999 case, because only the set-up runs and no
  // row is encoded.
  uint8_t dummy[16] = {};
  struct Case {
    const char* name;
    uint32_t w;
    int32_t h;
    uint32_t format;
    int32_t kind;
    int32_t progressive;
    int32_t error;  // 0: accepted
  } cases[] = {
      {"largest", 49999, 49999, 7, ZV_ENC_OUTPUT_MEMORY, 0, 0},
      {"width_50000", 50000, 16, 7, ZV_ENC_OUTPUT_MEMORY, 0, 14},
      {"height_50000", 16, 50000, 2, ZV_ENC_OUTPUT_MEMORY, 0, 14},
      {"width_0", 0, 16, 4, ZV_ENC_OUTPUT_MEMORY, 0, 14},
      {"height_negative", 16, -1, 4, ZV_ENC_OUTPUT_MEMORY, 0, 14},
      {"format_5", 16, 16, 5, ZV_ENC_OUTPUT_MEMORY, 0, 7},
      {"format_6", 16, 16, 6, ZV_ENC_OUTPUT_MEMORY, 0, 7},
      {"format_9", 16, 16, 9, ZV_ENC_OUTPUT_MEMORY, 0, 7},
      {"format_13", 16, 16, 13, ZV_ENC_OUTPUT_MEMORY, 0, 7},
      {"format_16", 16, 16, 16, ZV_ENC_OUTPUT_MEMORY, 0, 7},
      {"format_255", 16, 16, 255, ZV_ENC_OUTPUT_MEMORY, 0, 7},
      {"unknown_output_kind", 16, 16, 7, 3, 0, 15},
      {"progressive", 16, 16, 7, ZV_ENC_OUTPUT_MEMORY, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    JpegEncParam p = packed_param(c.w, c.h, c.format, dummy);
    p.progressive = c.progressive;
    Made m;
    make(p, 75, &m, nullptr, c.kind);
    // A state exists exactly when the code is 0. The expected codes are 14 for a size, 7 for a
    // colour format and 15 for an output kind.
    EXPECT_EQ(m.state != nullptr, c.error == 0);
    EXPECT_EQ(m.error, c.error);
  }
}

// The MCU is 8*h0 by 8*v0 pixels and counts round up: format 7 at 100x100 has 16x16 MCUs, so
// 100/16 gives 7 per row and 7 rows, with 4 luma and 2 chroma blocks each. In these cases the
// restart interval is 4 where the MCUs per row divide by 4 (40 and 8 both give 4) and otherwise
// the whole row (7 and 9 stay as they are).
TEST(Setup, SamplingAndScanLayoutPerFormat) {
  uint8_t dummy[16] = {};
  struct Case {
    uint32_t format;
    uint32_t w;
    int32_t h;
    int comps, blocks, h0, v0;
    uint32_t mcus_per_row, imcu_rows, interval;
  } cases[] = {
      {7, 100, 100, 3, 6, 2, 2, 7, 7, 7},     {8, 640, 20, 3, 6, 2, 2, 40, 2, 4},
      {0, 17, 17, 3, 6, 2, 2, 2, 2, 2},       {1, 33, 8, 3, 6, 2, 2, 3, 1, 3},
      {2, 16, 16, 3, 6, 2, 2, 1, 1, 1},       {18, 48, 16, 3, 6, 2, 2, 3, 1, 3},
      {19, 64, 16, 3, 6, 2, 2, 4, 1, 4},      {3, 32, 9, 3, 4, 2, 1, 2, 2, 2},
      {17, 31, 8, 3, 4, 2, 1, 2, 1, 2},       {14, 8, 17, 3, 4, 1, 2, 1, 2, 1},
      {15, 65, 8, 3, 3, 1, 1, 9, 1, 9},       {4, 64, 9, 1, 1, 1, 1, 8, 2, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("format " + std::to_string(c.format));
    Made m;
    make(packed_param(c.w, c.h, c.format, dummy), 75, &m);
    ASSERT_NE(m.state, nullptr);
    EXPECT_EQ(m.state->num_components, c.comps);
    EXPECT_EQ(m.state->blocks_in_mcu, c.blocks);
    EXPECT_EQ(m.state->components[0].h, c.h0);
    EXPECT_EQ(m.state->components[0].v, c.v0);
    EXPECT_EQ(m.state->mcus_per_row, c.mcus_per_row);
    EXPECT_EQ(m.state->total_imcu_rows, c.imcu_rows);
    EXPECT_EQ(m.state->restart_interval, c.interval);
    // Grey has a single component, so the chroma checks apply to the other formats only. Both
    // chroma components share table slot 1, and ids count from 1 while the array counts from 0.
    if (c.comps == 3) {
      EXPECT_EQ(m.state->components[1].id, 2);
      EXPECT_EQ(m.state->components[2].quant_slot, 1);
      EXPECT_EQ(m.state->components[2].dc_slot, 1);
    }
  }
}

// Only 0 is raised to 1; negative values and values above 100 all become 100. Scaling base 16
// follows libjpeg's percentages: quality 50 is 100% and gives 16, 75 is 50% and gives 8, quality 1
// is 5000% and is capped at 255, and 100 is 0% and is raised to 1 so that no divisor is zero.
TEST(Setup, QualityClampAndScaling) {
  uint8_t dummy[16] = {};
  struct Case {
    int32_t given, used;
    uint32_t luma0;  // scaled value of the base 16
  } cases[] = {{0, 1, 255}, {1, 1, 255}, {-5, 100, 1}, {101, 100, 1}, {1000, 100, 1},
               {50, 50, 16}, {75, 75, 8}, {100, 100, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE("quality " + std::to_string(c.given));
    Made m;
    make(packed_param(16, 16, 7, dummy), c.given, &m);
    ASSERT_NE(m.state, nullptr);
    EXPECT_EQ(m.state->quality, c.used);
    EXPECT_EQ(m.state->quant_values[0][0], c.luma0);
  }
  // Quality 75, base 16: t = 8, divisor 64: 32768, 32, 2048, 5.
  Made m;
  make(packed_param(16, 16, 7, dummy), 75, &m);
  // Four runs of 64 entries: reciprocal, rounding correction, scale and shift. The divisor is 8 *
  // 8 = 64 because the DCT output is 8 times too large. Adding 32, multiplying by 32768 and
  // shifting right by 16 + 5 = 21 equals (x + 32) / 64. The scale 2048 does the shift by 5 as a
  // multiply that keeps the high 16 bits.
  const uint16_t* d = m.state->divisors[0];
  EXPECT_EQ(d[0], 32768);
  EXPECT_EQ(d[64], 32);
  EXPECT_EQ(d[128], 2048);
  EXPECT_EQ(d[192], 5);
}

HuffSpecArea standard_tables_area() {
  // The Annex K tables read back from libjpeg-turbo's own DHT segments.
  EncodeSpec spec;
  const Parsed p = parse_jpeg(encode_jpeg(spec));
  HuffSpecArea area{};
  // The slots follow the order in which the segments are expected: DC then AC for luma, then the
  // same for chroma, with one table per segment.
  HuffTableSpec* slots[4] = {&area.dc0, &area.ac0, &area.dc1, &area.ac1};
  int i = 0;
  for (const auto& s : p.segments) {
    if (s.marker != 0xC4 || i >= 4) continue;
    // A DHT payload is one class and slot byte, 16 counts, then the symbols. The counts go to
    // bits[1] to bits[16], indexed by code length, so bits[0] stays 0.
    std::memcpy(slots[i]->bits + 1, s.payload.data() + 1, 16);
    std::memcpy(slots[i]->values, s.payload.data() + 17, s.payload.size() - 17);
    ++i;
  }
  area.valid = 1;
  return area;
}

TEST(Setup, SharedHuffmanTablesAreUsedOnlyWhenUsable) {
  Bytes rgba = make_test_pixels(48, 40, 4, 5);
  const JpegEncParam p = packed_param(48, 40, 7, rgba.data());
  const Bytes plain = encode_memory(p, 80).jpeg;
  HuffSpecArea area = standard_tables_area();
  EXPECT_EQ(first_byte_difference(encode_memory(p, 80, 2048, &area).jpeg, plain), "");

  // Tables a decoder refuses fall back to the standard ones.
  struct Bad {
    const char* name;
    void (*spoil)(HuffSpecArea*);
  } bad[] = {
      {"too_many_symbols", [](HuffSpecArea* a) { a->ac1.bits[16] = 255; a->ac1.bits[15] = 255; }},
      {"all_ones_code", [](HuffSpecArea* a) { a->dc0.bits[1] = 2; }},
      {"dc_symbol_16", [](HuffSpecArea* a) { a->dc1.values[0] = 16; }},
      {"empty_table", [](HuffSpecArea* a) { std::memset(a->ac0.bits, 0, 17); }},
  };
  // Each case breaks one rule: 255 + 255 codes exceed the 256 possible symbols, two 1-bit codes
  // use up 0 and 1 and so include the reserved all-ones code, a DC symbol of 16 is above the limit
  // of 15, and a table without counts codes nothing. Each spoils its own copy, so the cases do not
  // add up.
  for (const Bad& b : bad) {
    SCOPED_TRACE(b.name);
    HuffSpecArea spoiled = area;
    b.spoil(&spoiled);
    const EncodeResult enc = encode_memory(p, 80, 2048, &spoiled);
    EXPECT_EQ(first_byte_difference(enc.jpeg, plain), "");
  }
}

// Every allocation of the set-up failing in turn: no state, error 4, and
// nothing left allocated (the leak checker of the sanitizer build).
TEST(Setup, EachFailedAllocationIsOutOfMemory) {
  Bytes rgba = make_test_pixels(40, 40, 4, 1);
  int failures = 0;
  // File output makes the helper allocate no block of its own, so allocation n is the set-up's
  // nth. Once n passes the last allocation the set-up succeeds and Made releases it.
  for (int32_t n = 1; n < 80; ++n) {
    zv::frame::os_fail_malloc_at(n);
    Made m;
    make(packed_param(40, 40, 7, rgba.data()), 75, &m, nullptr, ZV_ENC_OUTPUT_FILE);
    zv::frame::os_fail_malloc_at(0);
    if (m.state == nullptr) {
      ++failures;
      EXPECT_EQ(m.error, 4) << "allocation " << n;
    }
  }
  // Guards against a failure hook that never fires, which would let the loop pass without checking
  // anything.
  EXPECT_GE(failures, 30);
}

TEST(Setup, PoolHoldsAHundredBlocks) {
  uint8_t dummy[16] = {};
  Made m;
  make(packed_param(16, 16, 7, dummy), 75, &m);
  ASSERT_NE(m.state, nullptr);
  const int used = m.state->pool_count;
  EXPECT_LT(used, 60);
  // The count is taken once, so the loop makes exactly 100 - used requests and fills the pool. The
  // next request must fail, and so must a sample array, which also needs room in the pool.
  for (int i = used; i < 100; ++i) EXPECT_NE(__ivo_enc_fake_malloc(m.state, 8), nullptr);
  EXPECT_EQ(__ivo_enc_fake_malloc(m.state, 8), nullptr);
  EXPECT_EQ(__ivo_jpeg_enc_alloc_sample_arry(m.state, 16, 1, nullptr), nullptr);
  EXPECT_EQ(m.state->error_code, 4);
}

}  // namespace
}  // namespace zv::test
