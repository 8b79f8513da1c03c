// Engine and block members that the decoder itself does not call: the IDCT
// method getters, the snapshot counts, the gray RGBX routine and the 1/8
// window decoder's scale check.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "jpeg/decoder/blocks/fast_writers.h"
#include "jpeg/decoder/blocks/partial_rows.h"
#include "jpeg/decoder/engine/decoder_state.h"
#include "jpeg/decoder/engine/engine_results.h"
#include "jpeg/decoder/engine/scan_snapshot.h"
#include "platform/log_capture.h"
#include "zorvi/kivoj_engine.h"
#include "zorvi/kivoj_idct.h"

namespace {

TEST(EngineMembers, IdctMethodGetters) {
  EXPECT_EQ(KIVOJ_GetDctMethod8to1(), KIVOJ_DoIdct_1x1);
  EXPECT_EQ(KIVOJ_GetDctMethod4to1(), KIVOJ_DoIdct_2x2);
  EXPECT_EQ(KIVOJ_GetDctMethod2to1(), KIVOJ_DoIdct_4x4);
  EXPECT_EQ(KIVOJ_GetDctMethod8to3(), nullptr);
  EXPECT_EQ(KIVOJ_GetDctMethodIndexFirst(), 0u);
  // Each pair is an argument and the index expected for it: values up to 6 come back unchanged and
  // larger ones clamp to 6, even the largest uint32_t.
  const uint32_t cases[][2] = {{0, 0}, {3, 3}, {6, 6}, {7, 6}, {0xFFFFFFFFu, 6}};
  for (const auto& c : cases) EXPECT_EQ(KIVOJ_GetDctMethodIndex(c[0]), c[1]) << c[0];
}

// One per interleaved scan, the vertical sampling factor per scan of one
// component; the current count stops below the scan index.
TEST(EngineMembers, SnapshotNumbers) {
  std::unique_ptr<KIVOJ_DecoderInfo> s(new KIVOJ_DecoderInfo());
  std::vector<KIVOJ_ScanSnapshot> snaps(4);
  snaps[0].comps_in_scan = 3;
  snaps[1].comps_in_scan = 1;
  snaps[1].comp[0].v_samp_factor = 2;
  snaps[2].comps_in_scan = 1;
  snaps[2].comp[0].v_samp_factor = 1;
  snaps[3].comps_in_scan = 2;
  for (int i = 0; i < 4; ++i) s->scan_snapshots[i] = &snaps[static_cast<size_t>(i)];
  // Running totals over the four scans: the interleaved ones (3 and 2 components) add 1 each, the
  // single-component ones add their factors 2 and 1, giving 0, 1, 3, 4, 5.
  const uint32_t want[] = {0, 1, 3, 4, 5};
  for (uint32_t n = 0; n <= 4; ++n) EXPECT_EQ(KIVOJ_GetSnapshotNumber(s.get(), n), want[n]) << n;
  EXPECT_EQ(KIVOJ_GetSnapshotNumber(s.get(), 40), 5u) << "stops at the first missing snapshot";
  // Scan index 2 counts snapshots 0 and 1 only: 1 + 2 = 3.
  s->scan_index = 2;
  EXPECT_EQ(KIVOJ_GetCurrentSnapshotNumber(s.get()), 3u);
  EXPECT_EQ(KIVOJ_GetCurrentSnapshotNumber(nullptr), 0u);
  // The vector owns the snapshots and is destroyed before the decoder info, so the borrowed
  // pointers are cleared while they are still valid.
  for (int i = 0; i < 4; ++i) s->scan_snapshots[i] = nullptr;
}

TEST(EngineMembers, GrayToRgbxThroughATable) {
  uint8_t table[256];
  // An inverting table tells a looked-up sample from a copied one: 10 must come out as 245.
  for (int i = 0; i < 256; ++i) table[i] = static_cast<uint8_t>(255 - i);
  uint8_t r0[3] = {0, 10, 200}, r1[3] = {1, 2, 3}, r2[3] = {250, 5, 128};
  uint8_t* rows[3] = {r0, r1, r2};
  uint8_t* const* input[1] = {rows};
  std::vector<uint8_t> out(2 * 12, 0);
  uint8_t* outs[2] = {out.data(), out.data() + 12};
  // Starting at input row 1 with two output rows reads r1 and r2; r0 must leave no trace in the
  // output.
  ycc_rgb_convert_internal(3, table, input, 1, outs, 2);
  // Each sample fills three bytes through the table, followed by 255: 1 gives 254, 254, 254, 255.
  const std::vector<uint8_t> want = {254, 254, 254, 255, 253, 253, 253, 255, 252, 252, 252, 255,
                                     5,   5,   5,   255, 250, 250, 250, 255, 127, 127, 127, 255};
  EXPECT_EQ(out, want);
}

TEST(EngineMembers, PartialEighthDecoderRefusesOtherScales) {
  std::unique_ptr<KIVOJ_DecoderInfo> s(new KIVOJ_DecoderInfo());
  s->scale_code = 1;
  s->scale_multiplier = 1;
  // Capture spans both refused calls, so the final check shows that something was logged, not
  // which call logged it.
  zv::platform::log_capture_begin();
  EXPECT_EQ(KIVOJ_PartialDecodeSingleiMcuResize8to1(s.get(), nullptr), zv::jpeg::kEngineError);
  EXPECT_EQ(KIVOJ_PartialDecodeSingleiMcuResize8to1(nullptr, nullptr), zv::jpeg::kEngineError);
  EXPECT_FALSE(zv::platform::log_capture_end().empty());
}

}  // namespace
