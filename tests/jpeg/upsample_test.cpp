// Replicating upsample methods and their row doubler.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "jpeg/decoder/blocks/upsample.h"
#include "jpeg/decoder/engine/decoder_state.h"

namespace zv::jpeg {
namespace {

using KIVOJ_UpsampleMethodFn = KIVOJ_Upsampler::Method;
constexpr uint8_t kGuard = 0xA5;
constexpr size_t kRowBytes = 96;
constexpr size_t kUsedMax = 80;

// A zeroed state with an upsampler record, and rows of kRowBytes.
struct Fixture {
  std::unique_ptr<KIVOJ_DecoderInfo> state{new KIVOJ_DecoderInfo()};
  KIVOJ_Upsampler upsampler{};
  KIVOJ_ComponentInfo comp{};
  std::vector<std::vector<uint8_t>> in_rows, out_rows;
  std::vector<uint8_t*> in, out;

  Fixture(uint32_t max_v, uint32_t width) {
    state->max_v_samp_factor = static_cast<uint8_t>(max_v);
    state->upsample = &upsampler;
    comp.scaled_width = static_cast<uint16_t>(width);
    comp.component_index = 1;
    for (uint32_t r = 0; r < 4; ++r) {
      std::vector<uint8_t> row(kRowBytes, kGuard);
      for (uint32_t i = 0; i < width; ++i) row[i] = static_cast<uint8_t>(r * 64 + i + 1);
      in_rows.push_back(row);
      out_rows.emplace_back(kRowBytes, kGuard);
    }
    for (auto& r : in_rows) in.push_back(r.data());
    for (auto& r : out_rows) out.push_back(r.data());
  }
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
    const uint8_t want = x < width * h ? f.in_at(src, static_cast<uint32_t>(x / h)) : kGuard;
    if (row[x] != want) {
      ADD_FAILURE() << "output row " << out_row << " sample " << x << ": " << int(row[x])
                    << ", want " << int(want);
      return;
    }
  }
}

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
    ASSERT_LE(c.width * c.h_out, kUsedMax);
    Fixture f(c.max_v, c.width);
    f.upsampler.h_expand[1] = static_cast<uint8_t>(c.h);
    f.upsampler.v_expand[1] = static_cast<uint8_t>(c.v);
    f.run(c.method);
    for (uint32_t r = 0; r < c.max_v; ++r) expect_row(f, r, r / c.rows_per_input, c.h_out, c.width);
    for (uint32_t r = c.max_v; r < 4; ++r) {
      EXPECT_EQ(f.out_rows[r], std::vector<uint8_t>(kRowBytes, kGuard)) << "row " << r;
    }
  }
}

// A row length of 0 leaves the colour rows untouched; the full-size method
// hands the input rows over and copies nothing.
TEST(ReplicatingUpsamplers, ZeroWidthAndFullSize) {
  for (KIVOJ_UpsampleMethodFn method :
       {KIVOJ_DoH2V1Upsample, KIVOJ_DoH2V2Upsample, KIVOJ_DoIntegralUpsample}) {
    Fixture f(2, 0);
    f.upsampler.h_expand[1] = 2;
    f.upsampler.v_expand[1] = 2;
    f.run(method);
    for (const auto& row : f.out_rows) EXPECT_EQ(row, std::vector<uint8_t>(kRowBytes, kGuard));
  }
  Fixture f(2, 9);
  uint8_t** slot = f.out.data();
  KIVOJ_DoFullsizeUpsample(f.state.get(), &f.comp, f.in.data(), &slot);
  EXPECT_EQ(slot, f.in.data());
  for (const auto& row : f.out_rows) EXPECT_EQ(row, std::vector<uint8_t>(kRowBytes, kGuard));
}

// The NEON doubler equals its scalar twin and writes exactly 2n samples.
TEST(ReplicatingUpsamplers, NeonDoublerEqualsScalar) {
  for (uint32_t n = 0; n <= 49; ++n) {
    for (uint32_t offset : {0u, 1u, 7u}) {
      std::vector<uint8_t> in(offset + n);
      for (size_t i = 0; i < in.size(); ++i) in[i] = static_cast<uint8_t>(i * 37 + 11);
      std::vector<uint8_t> want(2 * n + 2 * offset + 16, kGuard);
      std::vector<uint8_t> got(want);
      replicate_h2_row_c(in.data() + offset, want.data() + offset, n);
      replicate_h2_row_neon(in.data() + offset, got.data() + offset, n);
      ASSERT_EQ(want, got) << "n " << n << " offset " << offset;
      for (uint32_t i = 0; i < n; ++i) {
        ASSERT_EQ(want[offset + 2 * i], in[offset + i]);
        ASSERT_EQ(want[offset + 2 * i + 1], in[offset + i]);
      }
      for (size_t i = offset + 2 * n; i < want.size(); ++i) ASSERT_EQ(want[i], kGuard);
    }
  }
}

}  // namespace
}  // namespace zv::jpeg
