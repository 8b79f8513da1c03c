// Replicating upsample methods and their row doubler.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "frame/dec_info.h"
#include "frame/os_wrappers.h"
#include "jpeg/decoder/blocks/fast_writers.h"
#include "jpeg/decoder/blocks/upsample.h"
#include "jpeg/decoder/engine/decoder_state.h"
#include "jpeg/decoder/engine/engine_results.h"
#include "platform/log_capture.h"
#include "tests/common/buffers.h"

namespace zv::jpeg {
namespace {

using KIVOJ_UpsampleMethodFn = KIVOJ_Upsampler::Method;
using zv::test::kGuardByte;
using zv::test::Placement;
using zv::test::PlacedBuffer;
// Rows are longer than any replicated result: a case may fill at most kUsedMax bytes, so at least
// 16 guard bytes stay behind it and show a write past the end.
constexpr size_t kRowBytes = 96;
constexpr size_t kUsedMax = 80;

// A zeroed state with an upsampler record, and rows of kRowBytes.
struct Fixture {
  std::unique_ptr<KIVOJ_DecoderInfo> state{new KIVOJ_DecoderInfo()};
  // The state borrows this member through a raw pointer, so the fixture has to stay where it was
  // built while a method runs.
  KIVOJ_Upsampler upsampler{};
  KIVOJ_ComponentInfo comp{};
  std::vector<std::vector<uint8_t>> in_rows, out_rows;
  std::vector<uint8_t*> in, out;

  // Each row starts at r * 64 + 1, so with widths up to 64 no two input samples share a value: at
  // width 40 row 0 holds 1 to 40 and row 1 holds 65 to 104. A sample taken from the wrong row or
  // column therefore shows up in the comparison.
  Fixture(uint32_t max_v, uint32_t width) {
    state->max_v_samp_factor = static_cast<uint8_t>(max_v);
    state->upsample = &upsampler;
    comp.scaled_width = static_cast<uint16_t>(width);
    // Has to match the entry of h_expand and v_expand that the tests fill in, which is entry 1.
    comp.component_index = 1;
    for (uint32_t r = 0; r < 4; ++r) {
      std::vector<uint8_t> row(kRowBytes, kGuardByte);
      for (uint32_t i = 0; i < width; ++i) row[i] = static_cast<uint8_t>(r * 64 + i + 1);
      in_rows.push_back(row);
      out_rows.emplace_back(kRowBytes, kGuardByte);
    }
    // The pointer lists refer to the storage inside the row vectors, so the rows must not be
    // resized after this point.
    for (auto& r : in_rows) in.push_back(r.data());
    for (auto& r : out_rows) out.push_back(r.data());
  }
  // The method receives the address of a local list pointer and could replace the list through it.
  // The replicating methods must leave it alone and write into the rows. The full-size method does
  // replace it, which is why its test calls it directly instead of through here.
  void run(KIVOJ_UpsampleMethodFn method) {
    uint8_t** slot = out.data();
    method(state.get(), &comp, in.data(), &slot);
    EXPECT_EQ(slot, out.data()) << "a replicating method keeps its colour rows";
  }
  uint8_t in_at(uint32_t row, uint32_t i) const { return in_rows[row][i]; }
};

// Expected output row: input row `src` with each sample `h` times, then guards.
void expect_row(const Fixture& f, uint32_t out_row, uint32_t src, uint32_t h, uint32_t width) {
  const std::vector<uint8_t>& row = f.out_rows[out_row];
  for (size_t x = 0; x < kRowBytes; ++x) {
    // With width 5 and h 2, samples 0 to 9 must be inputs 0, 0, 1, 1 up to 4, 4, and samples 10 to
    // 95 must still be guards. With width 0 the whole row is expected to be guards.
    const uint8_t want = x < width * h ? f.in_at(src, static_cast<uint32_t>(x / h)) : kGuardByte;
    if (row[x] != want) {
      ADD_FAILURE() << "output row " << out_row << " sample " << x << ": " << int(row[x])
                    << ", want " << int(want);
      // One report per row is enough, since a shifted row would otherwise fail at nearly every
      // sample. The failure is not fatal, so the caller goes on to the other rows.
      return;
    }
  }
}

// h and v are inputs that the fixture stores in the upsampler record, while rows_per_input and
// h_out are the expected result. The fixed 2x1 and 2x2 cases leave h and v at 0, so those methods
// have to replicate correctly without any expansion from the record.
struct MethodCase {
  const char* name;
  KIVOJ_UpsampleMethodFn method;
  uint32_t max_v, width, h, v;  // h, v: expansions of the integral method
  uint32_t rows_per_input;      // output rows made from one input row
  uint32_t h_out;               // samples per input sample
};

// The replication of every method at odd widths and the vertical factors of
// the methods; nothing is written past the replicated length.
TEST(ReplicatingUpsamplers, ExactReplicationAtOddWidths) {
  // max_v sets how many output rows a call makes, and rows_per_input how they map back. The 2x2
  // method with max_v 4 turns input rows 0 and 1 into output rows 0, 0, 1, 1, while the integral
  // method with v 4 makes all four from input row 0.
  const MethodCase cases[] = {
      {"2x1 width 5", KIVOJ_DoH2V1Upsample, 2, 5, 0, 0, 1, 2},
      {"2x1 width 17", KIVOJ_DoH2V1Upsample, 1, 17, 0, 0, 1, 2},
      {"2x2 width 17", KIVOJ_DoH2V2Upsample, 2, 17, 0, 0, 2, 2},
      {"2x2 width 5", KIVOJ_DoH2V2Upsample, 4, 5, 0, 0, 2, 2},
      {"2x2 from scale 3, width 17", __KIVOJ_DoH2V2Upsample, 2, 17, 0, 0, 2, 2},
      {"2x2 width 40", KIVOJ_DoH2V2Upsample, 2, 40, 0, 0, 2, 2},
      {"integral v4 h1", KIVOJ_DoIntegralUpsample, 4, 5, 1, 4, 4, 1},
      {"integral v1 h4", KIVOJ_DoIntegralUpsample, 2, 17, 4, 1, 1, 4},
      {"integral v2 h4 (4:1:1 over two rows)", KIVOJ_DoIntegralUpsample, 2, 5, 4, 2, 2, 4},
      {"integral v1 h3", KIVOJ_DoIntegralUpsample, 1, 17, 3, 1, 1, 3},
      {"integral width 1, 2x2", KIVOJ_DoIntegralUpsample, 2, 1, 2, 2, 2, 2},
  };
  for (const MethodCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Keeps the guard area intact when a case is added; the widest one, width 40 doubled, uses
    // exactly 80 bytes.
    ASSERT_LE(c.width * c.h_out, kUsedMax);
    Fixture f(c.max_v, c.width);
    f.upsampler.h_expand[1] = static_cast<uint8_t>(c.h);
    f.upsampler.v_expand[1] = static_cast<uint8_t>(c.v);
    f.run(c.method);
    for (uint32_t r = 0; r < c.max_v; ++r) expect_row(f, r, r / c.rows_per_input, c.h_out, c.width);
    // The fixture has four output rows whatever the factor, so with max_v 2 rows 2 and 3 must come
    // back as pure guard bytes.
    for (uint32_t r = c.max_v; r < 4; ++r) {
      EXPECT_EQ(f.out_rows[r], std::vector<uint8_t>(kRowBytes, kGuardByte)) << "row " << r;
    }
  }
}

// A row length of 0 leaves the colour rows untouched; the full-size method
// hands the input rows over and copies nothing.
TEST(ReplicatingUpsamplers, ZeroWidthAndFullSize) {
  for (KIVOJ_UpsampleMethodFn method :
       {KIVOJ_DoH2V1Upsample, KIVOJ_DoH2V2Upsample, KIVOJ_DoIntegralUpsample}) {
    Fixture f(2, 0);
    // Real expansions of 2 are given to the integral method, so the zero width is the sole reason
    // for it to write nothing.
    f.upsampler.h_expand[1] = 2;
    f.upsampler.v_expand[1] = 2;
    f.run(method);
    for (const auto& row : f.out_rows) EXPECT_EQ(row, std::vector<uint8_t>(kRowBytes, kGuardByte));
  }
  Fixture f(2, 9);
  uint8_t** slot = f.out.data();
  KIVOJ_DoFullsizeUpsample(f.state.get(), &f.comp, f.in.data(), &slot);
  // The list pointer now equals the input list itself, so later stages read the input rows in
  // place.
  EXPECT_EQ(slot, f.in.data());
  for (const auto& row : f.out_rows) EXPECT_EQ(row, std::vector<uint8_t>(kRowBytes, kGuardByte));
}

// The NEON doubler equals its scalar twin, reads exactly n samples and
// writes exactly 2n, at every width up to three vector steps and one, with
// its rows off alignment or ending right before an inaccessible page.
TEST(ReplicatingUpsamplers, NeonDoublerEqualsScalar) {
  // Three 16-sample vectors and one more make 49, so the range covers the empty row, each possible
  // tail length and the change from tail to full vector.
  for (uint32_t n = 0; n <= 49; ++n) {
    std::vector<uint8_t> samples(n);
    // The factor 37 is odd, so no value repeats within 256 samples: the row begins 11, 48, 85. A
    // swapped or shifted sample cannot pass unnoticed.
    for (size_t i = 0; i < n; ++i) samples[i] = static_cast<uint8_t>(i * 37 + 11);
    for (Placement where : zv::test::kPlacements) {
      SCOPED_TRACE("n " + std::to_string(n) + ", " + zv::test::placement_name(where));
      const PlacedBuffer in(samples, where);
      // The scalar result goes to an aligned buffer every time, while the NEON output shares the
      // placement under test with its input. Both are sized to exactly 2n, so one byte too many
      // falls outside.
      PlacedBuffer want(2 * n, Placement::kAligned), got(2 * n, where);
      replicate_h2_row_c(in.data(), want.data(), n);
      replicate_h2_row_neon(in.data(), got.data(), n);
      ASSERT_EQ(want.damage(), "");
      ASSERT_EQ(got.damage(), "");
      ASSERT_EQ(zv::test::first_difference(got.contents(), want.contents()), "");
      // Checks the scalar result against the samples themselves; comparing the two doublers alone
      // would miss an error they have in common.
      for (uint32_t i = 0; i < n; ++i) {
        ASSERT_EQ(want.data()[2 * i], samples[i]);
        ASSERT_EQ(want.data()[2 * i + 1], samples[i]);
      }
    }
  }
}


// ---- Set-up decisions on hand-built states -------------------------------

struct Layout {
  // The tests fill this struct by position, so the order of the fields is part of every case.
  // Moving or inserting a field would silently change what the cases mean; new fields belong at
  // the end, with a default.
  const char* name;
  std::vector<std::pair<int, int>> sampling;  // (h, v) per component
  uint8_t color_space = kColorSpaceYcbcr;
  uint32_t width = 48, height = 32;
  uint32_t format = 7;
  // A power of two for the divisor: 0 is full size, 3 gives 1/8 and 6 gives 1/64.
  uint32_t scale_code = 0;
  uint32_t rotation = 0;
  bool resized = false;      // output differs from the scaled size
  bool midpoints = false;
  int32_t region_map = -1;   // -1 none, else the map word
  int32_t sample_size = 0;
};

// Rounds up so that a partial sample or block still counts: a chroma row for an image 5 wide at
// half resolution has (5 + 1) / 2 = 3 samples. The divisor must not be 0.
uint32_t ceil_div(uint32_t a, uint32_t b) { return (a + b - 1) / b; }

// A decoder state as the geometry and the decompression start leave it
// before the upsampler set-up.
struct SetupState {
  KIVOJ_DecoderInfo* state = nullptr;
  DecInfo* info = nullptr;
  // The decoder info may point at this member and at midpoint_dummy, so both must live as long as
  // the info record and are not heap memory.
  int32_t map_word = 0;
  int midpoint_dummy = 0;

  // Derives everything from the layout in dependency order: the maximum factors first, then the
  // scaled and output sizes, then the components, which divide by those maxima. The allocations
  // are not checked, so a test must arm a malloc failure only after the object is built.
  explicit SetupState(const Layout& l) {
    info = static_cast<DecInfo*>(ZORVIKIVO_OsMalloc(sizeof(DecInfo)));
    std::memset(static_cast<void*>(info), 0, sizeof(DecInfo));
    state = static_cast<KIVOJ_DecoderInfo*>(ZORVIKIVO_OsMalloc(sizeof(KIVOJ_DecoderInfo)));
    std::memset(state, 0, sizeof(*state));
    KIVOJ_DecoderInfo& s = *state;
    s.dec_info = info;
    s.component_count = static_cast<uint8_t>(l.sampling.size());
    s.color_space = l.color_space;
    s.image_width = static_cast<uint16_t>(l.width);
    s.image_height = static_cast<uint16_t>(l.height);
    for (const auto& f : l.sampling) {
      // The maxima start at 0 from the memset and grow with each component. For 4:2:0 they end at
      // 2 and 2, which gives a 16 by 16 MCU below.
      s.max_h_samp_factor = std::max<uint8_t>(s.max_h_samp_factor, static_cast<uint8_t>(f.first));
      s.max_v_samp_factor = std::max<uint8_t>(s.max_v_samp_factor, static_cast<uint8_t>(f.second));
    }
    s.mcu_width = static_cast<uint8_t>(8 * s.max_h_samp_factor);
    s.mcu_height = static_cast<uint8_t>(8 * s.max_v_samp_factor);
    // These records hang off the state and come from another allocator than the state itself. The
    // destructor does not free them one by one but leaves them to KIVOJ_DeleteDecoderInfo.
    s.marker_flags = static_cast<KIVOJ_MarkerFlags*>(KIVO_FakeMalloc(nullptr, sizeof(KIVOJ_MarkerFlags)));
    std::memset(s.marker_flags, 0, sizeof(KIVOJ_MarkerFlags));
    s.marker_flags->frame_type = kFrameSequential;
    s.color_stage = static_cast<KIVOJ_ColorStage*>(KIVO_FakeMalloc(nullptr, sizeof(KIVOJ_ColorStage)));
    std::memset(s.color_stage, 0, sizeof(KIVOJ_ColorStage));
    const size_t comp_bytes = sizeof(KIVOJ_ComponentInfo) * l.sampling.size();
    s.comp_info = static_cast<KIVOJ_ComponentInfo*>(KIVO_FakeMalloc(nullptr, comp_bytes));
    std::memset(s.comp_info, 0, comp_bytes);
    s.scale_code = l.scale_code;
    s.scale_multiplier = 1;
    s.scale_denom = 1u << l.scale_code;
    // A 256 by 128 image with scale code 4 has a divisor of 16 and becomes 16 by 8.
    s.scaled_width = static_cast<uint16_t>(ceil_div(l.width, s.scale_denom));
    s.scaled_height = static_cast<uint16_t>(ceil_div(l.height, s.scale_denom));
    // Three quarters of the scaled size is enough to make output and scaled size differ: 48 by 32
    // becomes 36 by 24. same_size has to agree with this choice.
    s.output_width = l.resized ? s.scaled_width * 3 / 4 : s.scaled_width;
    s.output_height = l.resized ? s.scaled_height * 3 / 4 : s.scaled_height;
    s.canvas_width = s.output_width;
    s.canvas_height = s.output_height;
    s.same_size = l.resized ? 0 : 1;
    s.output_format = l.format;
    s.rotation = l.rotation;
    s.luma_block_size = 8;
    s.row_group_block_size = 8;
    s.first_scan_comp_count = -1;
    s.comps_in_scan = s.component_count;
    for (size_t c = 0; c < l.sampling.size(); ++c) {
      KIVOJ_ComponentInfo& comp = s.comp_info[c];
      comp.component_index = static_cast<uint8_t>(c);
      comp.h_samp_factor = static_cast<uint8_t>(l.sampling[c].first);
      comp.v_samp_factor = static_cast<uint8_t>(l.sampling[c].second);
      comp.quant_tbl_no = c == 0 ? 0 : 1;
      // For 4:2:0 at width 48 chroma gets 24 samples. At width 2 it gets a single one, which is
      // what the case with one-sample-wide chroma relies on.
      comp.downsampled_width =
          static_cast<uint16_t>(ceil_div(l.width * comp.h_samp_factor, s.max_h_samp_factor));
      comp.scaled_width = static_cast<uint16_t>(ceil_div(comp.downsampled_width, s.scale_denom));
      // Counts whole 8-sample blocks, rounded up. At width 48 in 4:2:0 luma has 48 * 2 / 16 = 6
      // blocks and chroma 3.
      comp.width_in_blocks = ceil_div(l.width * comp.h_samp_factor, 8 * s.max_h_samp_factor);
      comp.height_in_blocks = ceil_div(l.height * comp.v_samp_factor, 8 * s.max_v_samp_factor);
      // The scan list points into the comp_info array, so it is valid only as long as that array
      // is.
      s.cur_comp_info[c] = &comp;
    }
    info->output_format = static_cast<int32_t>(l.format);
    info->sample_size = l.sample_size;
    info->region.width = static_cast<int32_t>(s.output_width);
    info->region.height = static_cast<int32_t>(s.output_height);
    if (l.region_map >= 0) {
      map_word = l.region_map;
      info->region_map_block = &map_word;
    }
    // Just a non-null slot is provided; the int behind it holds no midpoint data.
    if (l.midpoints) info->midpoints.slots[0] = reinterpret_cast<KIVOJ_MidPoint*>(&midpoint_dummy);
  }
  ~SetupState() {
    // Both pointers lead into this object and not to the heap, so they are cleared before the
    // teardown can reach them through dec_info.
    info->region_map_block = nullptr;
    info->midpoints.slots[0] = nullptr;
    // Has to come before the two frees: it needs the state to find the records hanging off it, and
    // the state still refers to info.
    KIVOJ_DeleteDecoderInfo(state);
    ZORVIKIVO_OsFree(state);
    ZORVIKIVO_OsFree(info);
  }
  // A copy would release the same records twice and keep pointers to the members of the other
  // object.
  SetupState(const SetupState&) = delete;
  SetupState& operator=(const SetupState&) = delete;
};

// The expansion arrays cover the first three components, so nothing is stated about the fourth one
// of CMYK and YCCK. Gray has just one component; its null method and zero entries are fillers that
// are not compared.
struct Expect {
  uint32_t kind;
  uint32_t writer_rows;
  KIVOJ_UpsampleMethodFn chroma_method;
  uint8_t h_expand[3];
  uint8_t v_expand[3];
  bool chroma_buffer;
  int32_t align;  // -1: not checked
};

const std::vector<std::pair<int, int>> k420 = {{2, 2}, {1, 1}, {1, 1}};
const std::vector<std::pair<int, int>> k444 = {{1, 1}, {1, 1}, {1, 1}};

// The decisions of the set-up for the layouts the writers and methods care
// about: writer kind and rows per call, chroma method and expansions,
// whether chroma keeps a colour buffer, and the column alignment code.
TEST(UpsamplerSetup, DecisionsByLayout) {
  // Expansions are the maximum factor divided by the component's own: luma 4x1 with chroma 1x1
  // gives 4 across and 1 down. Neighbouring cases differ in one setting to pin where a writer is
  // lost: a half turn keeps it for RGB565 but not for RGBA, and a quarter turn, a resize or YUYV
  // output drops it for 4:2:0. Without a writer, replicated chroma needs its own colour buffer;
  // full-size chroma does not, because its rows are used in place.
  const std::pair<Layout, Expect> cases[] = {
      {{"4:2:0 to RGBA at full size", k420},
       {kWriter420, 2, KIVOJ_DoH2V2Upsample, {1, 2, 2}, {1, 2, 2}, false, 16}},
      {{"4:2:0 to RGB565 rotated 180", k420, kColorSpaceYcbcr, 48, 32, 0, 0, 8},
       {kWriter420, 2, KIVOJ_DoH2V2Upsample, {1, 2, 2}, {1, 2, 2}, false, 16}},
      {{"4:2:0 rotated 90", k420, kColorSpaceYcbcr, 48, 32, 7, 0, 4},
       {kWriterNone, 0, KIVOJ_DoH2V2Upsample, {1, 2, 2}, {1, 2, 2}, true, 16}},
      {{"4:2:0 rotated 270", k420, kColorSpaceYcbcr, 48, 32, 8, 0, 12},
       {kWriterNone, 0, KIVOJ_DoH2V2Upsample, {1, 2, 2}, {1, 2, 2}, true, -1}},
      {{"4:2:0 to RGBA rotated 180", k420, kColorSpaceYcbcr, 48, 32, 7, 0, 8},
       {kWriterNone, 0, KIVOJ_DoH2V2Upsample, {1, 2, 2}, {1, 2, 2}, true, -1}},
      {{"4:2:0 resized", k420, kColorSpaceYcbcr, 48, 32, 7, 0, 0, true},
       {kWriterNone, 0, KIVOJ_DoH2V2Upsample, {1, 2, 2}, {1, 2, 2}, true, -1}},
      {{"4:2:0 to YUYV", k420, kColorSpaceYcbcr, 48, 32, 17},
       {kWriterNone, 0, KIVOJ_DoH2V2Upsample, {1, 2, 2}, {1, 2, 2}, true, 16}},
      {{"4:2:0 to alpha-first", k420, kColorSpaceYcbcr, 48, 32, 5},
       {kWriterNone, 0, KIVOJ_DoH2V2Upsample, {1, 2, 2}, {1, 2, 2}, true, -1}},
      {{"4:2:0 to NV21", k420, kColorSpaceYcbcr, 48, 32, 18},
       {kWriter420, 2, KIVOJ_DoH2V2Upsample, {1, 2, 2}, {1, 2, 2}, false, 16}},
      {{"4:2:2 (1x2) to RGBA", {{1, 2}, {1, 1}, {1, 1}}},
       {kWriter422V, 2, KIVOJ_DoIntegralUpsample, {1, 1, 1}, {1, 2, 2}, false, 17}},
      {{"4:2:2 (2x1) to BGRA", {{2, 1}, {1, 1}, {1, 1}}, kColorSpaceYcbcr, 48, 32, 8},
       {kWriter422H, 1, KIVOJ_DoH2V1Upsample, {1, 2, 2}, {1, 1, 1}, false, 16}},
      {{"4:4:4 to RGB565", k444, kColorSpaceYcbcr, 48, 32, 0},
       {kWriter444, 1, KIVOJ_DoFullsizeUpsample, {1, 1, 1}, {1, 1, 1}, false, 17}},
      {{"4:1:1", {{4, 1}, {1, 1}, {1, 1}}},
       {kWriterNone, 0, KIVOJ_DoIntegralUpsample, {1, 4, 4}, {1, 1, 1}, true, 23}},
      {{"4:2:0 with one-sample-wide chroma", k420, kColorSpaceYcbcr, 2, 32},
       {kWriterNone, 0, KIVOJ_DoIntegralUpsample, {1, 2, 2}, {1, 2, 2}, true, 17}},
      {{"CMYK", {{1, 1}, {1, 1}, {1, 1}, {1, 1}}, kColorSpaceCmyk},
       {kWriterNone, 0, KIVOJ_DoFullsizeUpsample, {1, 1, 1}, {1, 1, 1}, false, 17}},
      {{"YCCK 2x2", {{2, 2}, {1, 1}, {1, 1}, {2, 2}}, kColorSpaceYcck},
       {kWriterNone, 0, KIVOJ_DoH2V2Upsample, {1, 2, 2}, {1, 2, 2}, true, 16}},
      {{"gray", {{1, 1}}, kColorSpaceGray},
       {kWriterNone, 0, nullptr, {1, 0, 0}, {1, 0, 0}, false, -1}},
      {{"4:2:0 at 1/8", k420, kColorSpaceYcbcr, 48, 32, 7, 3},
       {kWriter420, 2, __KIVOJ_DoH2V2Upsample, {1, 2, 2}, {1, 2, 2}, false, 16}},
      {{"4:2:0 at 1/16: the 4:4:4 writer", k420, kColorSpaceYcbcr, 256, 128, 7, 4},
       {kWriter444, 1, __KIVOJ_DoH2V2Upsample, {1, 2, 2}, {1, 2, 2}, false, 16}},
      {{"4:2:0 at 1/16 rotated: full-size chroma", k420, kColorSpaceYcbcr, 256, 128, 7, 4, 4},
       {kWriterNone, 0, KIVOJ_DoFullsizeUpsample, {1, 2, 2}, {1, 2, 2}, false, -1}},
      {{"4:2:0 at 1/32 rotated with midpoints", k420, kColorSpaceYcbcr, 256, 128, 7, 5, 4, false,
        true},
       {kWriterNone, 0, __KIVOJ_DoH2V2Upsample, {1, 2, 2}, {1, 2, 2}, true, -1}},
      {{"4:1:1 at 1/64 rotated", {{4, 1}, {1, 1}, {1, 1}}, kColorSpaceYcbcr, 512, 64, 7, 6, 4},
       {kWriterNone, 0, KIVOJ_DoIntegralUpsample, {1, 4, 4}, {1, 1, 1}, true, 23}},
      {{"4:2:0 with a region map, sample size 4", k420, kColorSpaceYcbcr, 48, 32, 7, 0, 0, false,
        false, 1, 4},
       {kWriter420, 2, KIVOJ_DoH2V2Upsample, {1, 2, 2}, {1, 2, 2}, false, 4}},
  };
  for (const auto& [layout, want] : cases) {
    SCOPED_TRACE(layout.name);
    SetupState setup(layout);
    KIVOJ_DecoderInfo* s = setup.state;
    ASSERT_EQ(KIVOJ_InitUpsampler(s), kEngineOk);
    EXPECT_EQ(s->fast_writer_kind, want.kind);
    EXPECT_EQ(s->fast_rows_per_call, want.writer_rows);
    if (want.align >= 0) {
      EXPECT_EQ(s->col_align_code, static_cast<uint32_t>(want.align));
    }
    const int comps = std::min<int>(3, s->component_count);
    for (int c = 0; c < comps; ++c) {
      EXPECT_EQ(s->upsample->h_expand[c], want.h_expand[c]) << "component " << c;
      EXPECT_EQ(s->upsample->v_expand[c], want.v_expand[c]) << "component " << c;
    }
    if (comps > 1) {
      EXPECT_EQ(s->upsample->methods[1], want.chroma_method);
      // The pointer in the upsampler and the mark in the component record must agree on whether a
      // buffer exists.
      EXPECT_EQ(s->upsample->row_block[1] != nullptr, want.chroma_buffer);
      EXPECT_EQ(s->comp_info[1].upsampler_row_block != 0, want.chroma_buffer);
    }
    EXPECT_EQ(s->upsample->row_block[0], nullptr) << "luma never needs a colour buffer";
    // Starting at the maximum factor means that the colour rows count as used up, so the first
    // driver call upsamples a group before it converts anything.
    EXPECT_EQ(s->upsample->group_row_index, s->max_v_samp_factor);
    // Counted in rows of the full image, even when the output is scaled down.
    EXPECT_EQ(s->upsample->rows_left, s->image_height);
    if (s->scale_code < 4) {
      EXPECT_NE(s->idct[0], nullptr);
    }
  }
}

// The 1:1 writer installed by kind and output format.
TEST(UpsamplerSetup, WriterByKindAndFormat) {
  const std::vector<std::pair<int, int>> k422h = {{2, 1}, {1, 1}, {1, 1}};
  const std::vector<std::pair<int, int>> k422v = {{1, 2}, {1, 1}, {1, 1}};
  // The RGB formats have a writer of their own for each sampling, while I420, NV12 and NV21 share
  // the one without a format suffix. At 1/16 a 4:2:0 image is expected to get the 4:4:4 writer, as
  // in the set-up decisions.
  const std::pair<Layout, KIVOJ_FastWriterFn> cases[] = {
      {{"4:2:0 RGB565", k420, kColorSpaceYcbcr, 48, 32, 0}, KIVOJ_YcbcrWriteOutput1to1_YUV420_toRGB565},
      {{"4:2:0 RGBA", k420, kColorSpaceYcbcr, 48, 32, 7}, KIVOJ_YcbcrWriteOutput1to1_YUV420_toRGBA8888},
      {{"4:2:0 BGRA", k420, kColorSpaceYcbcr, 48, 32, 8}, KIVOJ_YcbcrWriteOutput1to1_YUV420_toBGRA8888},
      {{"4:2:0 I420", k420, kColorSpaceYcbcr, 48, 32, 2}, KIVOJ_YcbcrWriteOutput1to1_YUV420},
      {{"4:2:2 (2x1) RGBA", k422h, kColorSpaceYcbcr, 48, 32, 7},
       KIVOJ_YcbcrWriteOutput1to1_YUV422_H2V1_toRGBA8888},
      {{"4:2:2 (2x1) NV12", k422h, kColorSpaceYcbcr, 48, 32, 19}, KIVOJ_YcbcrWriteOutput1to1_YUV422_H2V1},
      {{"4:2:2 (1x2) BGRA", k422v, kColorSpaceYcbcr, 48, 32, 8},
       KIVOJ_YcbcrWriteOutput1to1_YUV422_H1V2_toBGRA8888},
      {{"4:2:2 (1x2) RGB565", k422v, kColorSpaceYcbcr, 48, 32, 0},
       KIVOJ_YcbcrWriteOutput1to1_YUV422_H1V2_toRGB565},
      {{"4:4:4 RGB565", k444, kColorSpaceYcbcr, 48, 32, 0}, KIVOJ_YcbcrWriteOutput1to1_YUV444_toRGB565},
      {{"4:4:4 NV21", k444, kColorSpaceYcbcr, 48, 32, 18}, KIVOJ_YcbcrWriteOutput1to1_YUV444},
      {{"4:2:0 at 1/16 RGBA", k420, kColorSpaceYcbcr, 256, 128, 7, 4},
       KIVOJ_YcbcrWriteOutput1to1_YUV444_toRGBA8888},
  };
  for (const auto& [layout, want] : cases) {
    SCOPED_TRACE(layout.name);
    SetupState setup(layout);
    ASSERT_EQ(KIVOJ_InitUpsampler(setup.state), kEngineOk);
    EXPECT_EQ(setup.state->color_stage->fast_writer, want);
  }
}

// Sampling that the replicating methods cannot serve fails with 201 and no
// log line, whatever else the state holds.
TEST(UpsamplerSetup, UnsupportedSamplingFails) {
  // The first three fail on a ratio that is not whole: 3 to 2 across, 3 to 2 down, and 4 to 3. The
  // ratio 5 to 1 is whole but must be refused all the same, and a factor of 0 must be caught
  // before it can serve as a divisor.
  const Layout layouts[] = {
      {"luma 3x1, chroma 2x1", {{3, 1}, {2, 1}, {1, 1}}},
      {"luma 1x3, chroma 1x2", {{1, 3}, {1, 2}, {1, 1}}},
      {"luma 4x4, chroma 3x3", {{4, 4}, {3, 3}, {1, 1}}},
      {"factor 5", {{5, 1}, {1, 1}, {1, 1}}},
      {"factor 0", {{1, 1}, {0, 1}, {1, 1}}},
  };
  for (const Layout& l : layouts) {
    SCOPED_TRACE(l.name);
    SetupState setup(l);
    // Capture starts after the state is built, so any line found comes from the set-up call. The
    // capture has to be ended on each pass, which the check below does.
    zv::platform::log_capture_begin();
    EXPECT_EQ(KIVOJ_InitUpsampler(setup.state), kEngineError);
    EXPECT_TRUE(zv::platform::log_capture_end().empty());
  }
}

// A later scan reuses every record and buffer: nothing is allocated and the
// sample rows keep their contents; the context-ring counters restart.
TEST(UpsamplerSetup, FurtherScanAllocatesNothing) {
  // The resized layout keeps a chroma colour buffer and the RGBA one does not, so reuse is checked
  // both with and without it.
  for (const Layout& l : {Layout{"4:2:0 resized", k420, kColorSpaceYcbcr, 48, 32, 7, 0, 0, true},
                          Layout{"4:2:0 to RGBA", k420}}) {
    SCOPED_TRACE(l.name);
    SetupState setup(l);
    KIVOJ_DecoderInfo* s = setup.state;
    ASSERT_EQ(KIVOJ_InitUpsampler(s), kEngineOk);
    KIVOJ_Upsampler* up = s->upsample;
    KIVOJ_MainController* main = s->main;
    void* lists = main->row_pointer_list;
    uint8_t** buffers[3] = {main->sample_buffer[0], main->sample_buffer[1], main->sample_buffer[2]};
    uint8_t** color = up->row_block[1];
    // Marker values in a chroma sample row and, where there is one, a colour row; they would be
    // lost if the second call cleared or replaced the buffers.
    buffers[1][3][5] = 77;
    if (color != nullptr) color[1][2] = 99;
    // The counters are made non-zero so that the zeros checked at the end can come from the second
    // set-up alone.
    main->buffer_full = 1;
    main->which_buffer = 1;
    main->context_state = 2;
    main->row_groups_available = 5;
    main->imcu_rows_done = 4;

    s->scan_index = 1;
    // With the very first malloc set to fail, a success result shows that the second call asked
    // for no memory through this hook.
    zv::frame::os_fail_malloc_at(1);
    const int result = KIVOJ_InitUpsampler(s);
    // Disarmed before any check, so that an early exit from the test cannot leave the failure
    // active for later allocations.
    zv::frame::os_fail_malloc_at(0);
    ASSERT_EQ(result, kEngineOk);
    EXPECT_EQ(s->upsample, up);
    EXPECT_EQ(s->main, main);
    EXPECT_EQ(main->row_pointer_list, lists);
    for (int c = 0; c < 3; ++c) EXPECT_EQ(main->sample_buffer[c], buffers[c]);
    EXPECT_EQ(up->row_block[1], color);
    EXPECT_EQ(buffers[1][3][5], 77);
    if (color != nullptr) {
      EXPECT_EQ(color[1][2], 99);
    }
    EXPECT_EQ(main->buffer_full, 0u);
    EXPECT_EQ(main->which_buffer, 0);
    EXPECT_EQ(main->context_state, 0);
    EXPECT_EQ(main->row_groups_available, 0u);
    EXPECT_EQ(main->imcu_rows_done, 0u);
  }
}

// Every allocation of the set-up is checked: a failure at any of them gives
// 201 and leaves a state that the teardown releases completely.
TEST(UpsamplerSetup, AllocationFailuresFailCleanly) {
  const Layout l{"4:2:0 resized", k420, kColorSpaceYcbcr, 48, 32, 7, 0, 0, true};
  int allocations = 0;
  // Fails the first allocation, then the second, and so on until the set-up succeeds; success at n
  // means that it makes n - 1 allocations. Each pass also destroys a state that was built only
  // that far. If no pass succeeds, the count stays 0 and the final check fails.
  for (int n = 1; n < 64; ++n) {
    SetupState setup(l);
    zv::platform::log_capture_begin();
    zv::frame::os_fail_malloc_at(n);
    const int result = KIVOJ_InitUpsampler(setup.state);
    zv::frame::os_fail_malloc_at(0);
    const auto lines = zv::platform::log_capture_end();
    if (result == kEngineOk) {
      allocations = n - 1;
      break;
    }
    // Unlike unsupported sampling, running out of memory has to leave a log line.
    ASSERT_FALSE(lines.empty()) << "failure " << n << " not logged";
  }
  EXPECT_GE(allocations, 8) << "records, lists, three sample buffers and two colour buffers";
}

// The two context-row lists: the rows in order, the first group repeated
// after the last and the first row repeated above; list 1 exchanges the
// groups below the last two.
TEST(UpsamplerSetup, ContextRowLists) {
  for (const Layout& l : {Layout{"without writer", k420, kColorSpaceYcbcr, 48, 32, 7, 0, 0, true},
                          Layout{"with writer", k420}}) {
    SCOPED_TRACE(l.name);
    SetupState setup(l);
    KIVOJ_DecoderInfo* s = setup.state;
    ASSERT_EQ(KIVOJ_InitUpsampler(s), kEngineOk);
    const uint32_t m = 8;  // block rows at full size, with or without a writer
    for (int c = 0; c < 3; ++c) {
      SCOPED_TRACE("component " + std::to_string(c));
      // Rows per row group, 2 for luma and 1 for chroma here. With m = 8 a component has 10
      // groups, so luma has 20 rows and chroma 10.
      const uint32_t rg = s->comp_info[c].v_samp_factor;
      uint8_t** buf = s->main->sample_buffer[c];
      uint8_t** l0 = s->main->row_sets[0][c];
      uint8_t** l1 = s->main->row_sets[1][c];
      ASSERT_NE(buf, nullptr);
      for (uint32_t i = 0; i < (m + 2) * rg; ++i) {
        EXPECT_EQ(l0[i], buf[i]);
        const bool swapped = i >= (m - 2) * rg && i < (m + 2) * rg;
        // List 1 trades groups 6 and 7 for groups 8 and 9. For luma, entries 12 to 15 show rows 16
        // to 19 and entries 16 to 19 show rows 12 to 15; the other entries match list 0.
        const uint32_t j = !swapped ? i : i < m * rg ? i + 2 * rg : i - 2 * rg;
        EXPECT_EQ(l1[i], buf[j]) << "list 1 entry " << i;
      }
      for (uint32_t i = 0; i < rg; ++i) {
        EXPECT_EQ(l0[(m + 2) * rg + i], buf[i]);
        EXPECT_EQ(l1[(m + 2) * rg + i], l1[i]);
        // The list pointer sits inside a larger block, so negative indexes are valid for one group
        // above it. The cast matters: with an unsigned i the index would wrap to a huge positive
        // value.
        EXPECT_EQ(l0[-1 - static_cast<ptrdiff_t>(i)], buf[0]);
      }
      // Rows are 16-byte aligned and hold every block of the row.
      EXPECT_EQ(reinterpret_cast<uintptr_t>(buf[1]) % 16, 0u);
      // The distance between two rows is the stride: at least 48 bytes for luma and 24 for chroma
      // in these layouts.
      EXPECT_GE(static_cast<size_t>(buf[1] - buf[0]), s->comp_info[c].width_in_blocks * 8u);
    }
  }
}

// ---- Per-row drivers --------------------------------------------------------

struct DriverLog {
  // The stubs below are installed as plain function pointers and cannot carry state, so they
  // report through one global record. Tests reset it before the calls they count.
  int calls = 0;
  uint32_t rows = 0;
  uint32_t row_index = 0;
  uint8_t chroma0 = 0;
  const uint8_t* writer_args[4] = {};
  uint32_t width = 0;
};
DriverLog g_log;

// Notes which colour row is current and the first chroma sample in it at the moment of the call,
// as both move on afterwards. It ignores the output rows, so the tests can pass a null output.
void counting_driver(KIVOJ_DecoderInfo* state, uint8_t**, uint32_t rows) {
  ++g_log.calls;
  g_log.rows += rows;
  g_log.row_index = state->upsample->group_row_index;
  g_log.chroma0 = state->upsample->color_rows[1][g_log.row_index][0];
  // Tells the caller that the row was finished in this one pass.
  state->color_pass_pending = 0;
}

// Keeps just the row pointers, so a test can compare them with the row lists and see which rows
// were chosen without any pixels being written.
void counting_writer(KIVOJ_DecoderInfo*, const uint8_t* l0, const uint8_t* l1, const uint8_t* cb,
                     const uint8_t* cr, uint32_t width) {
  ++g_log.calls;
  g_log.writer_args[0] = l0;
  g_log.writer_args[1] = l1;
  g_log.writer_args[2] = cb;
  g_log.writer_args[3] = cr;
  g_log.width = width;
}

// Without a writer: one row group is upsampled when the colour rows are used
// up, the colour driver converts one row per call, and the row-group counter
// moves on once the group is done; rows past the output limit are consumed
// without calling the driver.
TEST(UpsampleDrivers, ColourDriverPath) {
  SetupState setup({"4:2:0 resized", k420, kColorSpaceYcbcr, 48, 32, 7, 0, 0, true});
  KIVOJ_DecoderInfo* s = setup.state;
  ASSERT_EQ(KIVOJ_InitUpsampler(s), kEngineOk);
  // Installed after the set-up, which chooses the stage functions itself.
  s->color_stage->color_convert = counting_driver;
  // Well above the 24 output rows, so the limit plays no part until the test reaches it on
  // purpose.
  s->output_row_limit = 100;
  // Must be written before the first call, because that call replicates the whole group.
  s->main->sample_buffer[1][0][0] = 42;  // chroma row 0 of group 0
  g_log = {};
  uint32_t rows = 0;
  KIVOJ_SetupUpsample(s, nullptr, &rows, 1);
  EXPECT_EQ(rows, 1u);
  EXPECT_EQ(g_log.calls, 1);
  EXPECT_EQ(g_log.row_index, 0u);
  EXPECT_EQ(g_log.chroma0, 42) << "chroma replicated into colour row 0";
  EXPECT_EQ(s->main->row_group_counter, 0u);
  rows = 0;
  KIVOJ_SetupUpsample(s, nullptr, &rows, 1);
  EXPECT_EQ(g_log.calls, 2);
  EXPECT_EQ(g_log.row_index, 1u);
  EXPECT_EQ(g_log.chroma0, 42) << "colour row 1 repeats chroma row 0";
  EXPECT_EQ(s->main->row_group_counter, 1u);
  // Two of the 32 image rows are used.
  EXPECT_EQ(s->upsample->rows_left, 30u);
  // The position advances by the output height for each source row, so two rows give 2 * 24 = 48.
  EXPECT_EQ(s->upscale_src_pos, static_cast<int32_t>(2 * s->output_height));

  s->output_rows_written = s->output_row_limit;
  rows = 0;
  KIVOJ_SetupUpsample(s, nullptr, &rows, 1);
  EXPECT_EQ(g_log.calls, 2) << "no conversion past the output limit";
  EXPECT_EQ(rows, 1u) << "the row is still consumed";

  // The row limit is lifted again, so that the skip flag alone accounts for the missing driver
  // call.
  s->output_rows_written = 0;
  s->upsample_skip = 1;
  rows = 0;
  KIVOJ_SetupUpsample(s, nullptr, &rows, 1);
  EXPECT_EQ(g_log.calls, 2);
  EXPECT_EQ(rows, 1u);
  EXPECT_EQ(s->color_pass_pending, 0u);
}

// With a writer: each call hands the group's luma rows and the chroma rows
// to the writer and consumes the writer's rows; rows another thread writes
// only move the output pointer, one stride per row consumed.
TEST(UpsampleDrivers, WriterPath) {
  {
    SetupState setup({"4:2:0 to RGBA", k420});
    KIVOJ_DecoderInfo* s = setup.state;
    ASSERT_EQ(KIVOJ_InitUpsampler(s), kEngineOk);
    s->color_stage->fast_writer = counting_writer;
    g_log = {};
    uint32_t rows = 0;
    KIVOJ_SetupUpsample(s, nullptr, &rows, 1);
    EXPECT_EQ(rows, 2u);
    ASSERT_EQ(g_log.calls, 1);
    // List 0 is the one in use, since the set-up leaves which_buffer at 0.
    uint8_t** const* lists = s->main->row_sets[0];
    EXPECT_EQ(g_log.writer_args[0], lists[0][0]);
    EXPECT_EQ(g_log.writer_args[1], lists[0][1]);
    EXPECT_EQ(g_log.writer_args[2], lists[1][0]);
    EXPECT_EQ(g_log.writer_args[3], lists[2][0]);
    EXPECT_EQ(g_log.width, 48u);
    EXPECT_EQ(s->main->row_group_counter, 1u);
    rows = 0;
    // The test moves current_row itself, by the two rows that the first call consumed.
    s->current_row = 2;
    KIVOJ_SetupUpsample(s, nullptr, &rows, 1);
    EXPECT_EQ(g_log.writer_args[0], lists[0][2]) << "row group 1 starts at luma row 2";
    EXPECT_EQ(g_log.writer_args[2], lists[1][1]);
    // Below the region nothing is written.
    s->current_row = 40;
    rows = 0;
    KIVOJ_SetupUpsample(s, nullptr, &rows, 1);
    // Row 40 lies below the 32 rows of the region, so the call count stays at 2 while the rows are
    // still consumed.
    EXPECT_EQ(g_log.calls, 2);
    EXPECT_EQ(rows, 2u);
  }
  {
    // Luma and chroma with two rows per row group and a one-row writer:
    // each call takes the group's next row of every component.
    SetupState setup({"4:2:2 (2x1) in 2x2", {{2, 2}, {1, 2}, {1, 2}}});
    KIVOJ_DecoderInfo* s = setup.state;
    ASSERT_EQ(KIVOJ_InitUpsampler(s), kEngineOk);
    // The ratio of the factors decides the kind: 2 to 1 across and 2 to 2 down is 2x1 sampling,
    // although each group holds two rows of every component.
    ASSERT_EQ(s->fast_writer_kind, kWriter422H);
    ASSERT_EQ(s->fast_rows_per_call, 1u);
    s->color_stage->fast_writer = counting_writer;
    uint8_t** const* lists = s->main->row_sets[0];
    // Four single-row calls cover two groups, and chroma advances with luma because nothing is
    // expanded vertically.
    for (uint32_t r = 0; r < 4; ++r) {
      SCOPED_TRACE("row " + std::to_string(r));
      g_log = {};
      uint32_t rows = 0;
      s->current_row = static_cast<uint16_t>(r);
      KIVOJ_SetupUpsample(s, nullptr, &rows, 1);
      EXPECT_EQ(rows, 1u);
      EXPECT_EQ(g_log.writer_args[0], lists[0][r]);
      EXPECT_EQ(g_log.writer_args[2], lists[1][r]);
      EXPECT_EQ(g_log.writer_args[3], lists[2][r]);
    }
    EXPECT_EQ(s->main->row_group_counter, 2u);
  }
  {
    // An odd image height: the last two-row step counts one image row.
    SetupState setup({"4:2:0 of 5 rows", k420, kColorSpaceYcbcr, 48, 5});
    KIVOJ_DecoderInfo* s = setup.state;
    ASSERT_EQ(KIVOJ_InitUpsampler(s), kEngineOk);
    s->color_stage->fast_writer = counting_writer;
    uint32_t total = 0;
    // The three calls must return 2, 2 and 1 rows; counting 2 for the last one would give 6 for an
    // image of 5.
    for (int call = 0; call < 3; ++call) {
      uint32_t rows = 0;
      KIVOJ_SetupUpsample(s, nullptr, &rows, 1);
      total += rows;
      s->current_row = static_cast<uint16_t>(total);
    }
    EXPECT_EQ(total, 5u);
  }
  SetupState setup({"4:4:4 to RGBA", k444});
  KIVOJ_DecoderInfo* s = setup.state;
  ASSERT_EQ(KIVOJ_InitUpsampler(s), kEngineOk);
  // The single row expected from the skip call below follows from this value.
  ASSERT_EQ(s->fast_rows_per_call, 1u);
  s->color_stage->fast_writer = counting_writer;
  // The skip driver never runs the methods once a writer owns the rows.
  uint32_t rows = 0;
  KIVOJ_SkipRowUpsample(s, 0, &rows, 1);
  EXPECT_EQ(rows, 1u);
}
}  // namespace
}  // namespace zv::jpeg
