// Output geometry: the worked size and scale examples, and the start pointer,
// pixel step and row stride of every placed format under all rotations.
#include <gtest/gtest.h>

#include <memory>

#include "frame/dec_info.h"
#include "frame/os_wrappers.h"
#include "jpeg/decoder/engine/decoder_state.h"
#include "jpeg/decoder/engine/output_geometry.h"
#include "zorvi/kivoj_engine.h"

namespace {

using namespace zv::jpeg;

// A header-parsed state without tables: what the geometry reads.
struct Frame {
  uint32_t width, height;
  // The defaults give three components without subsampling. A test asks for 4:2:0 by setting both
  // maxima to 2; the factors of single components are not modelled.
  uint8_t components = 3, max_h = 1, max_v = 1;
  bool progressive = false;
};

// Owns the structures the geometry functions share and drives them in their order: a test sets
// options, mode and region through info(), calls choose(), then place() or finish_geometry(), and
// reads the results from state(). A changed option needs a new choose(), which copies mode and
// options into the state.
class Geometry {
 public:
  explicit Geometry(const Frame& frame) : info_(std::make_unique<DecInfo>()) {
    flags_.frame_type = frame.progressive ? kFrameProgressive : kFrameSequential;
    // Points at a sibling member. The unique_ptr and the declared destructor leave the class
    // without copy or move, so the pointer cannot outlive its target.
    state_.marker_flags = &flags_;
    // Sides are kept in 16 bits: a frame above 65535 would wrap here without notice.
    state_.image_width = static_cast<uint16_t>(frame.width);
    state_.image_height = static_cast<uint16_t>(frame.height);
    state_.component_count = frame.components;
    state_.max_h_samp_factor = frame.max_h;
    state_.max_v_samp_factor = frame.max_v;
    // With -1 the rule for files with a split first scan stays out of play; RegionRulesDiffer sets
    // 1 to trigger it.
    state_.first_scan_comp_count = -1;
  }
  // Releases the rows finish_geometry() allocates. They are still null in tests that stop earlier
  // or need no resizing.
  ~Geometry() {
    KIVO_FakeFree(state_.accum_rows[0]);
    KIVO_FakeFree(state_.accum_rows[1]);
  }
  DecInfo* info() { return info_.get(); }
  KIVOJ_DecoderInfo* state() { return &state_; }
  KIVOJ_OutputRequest& request() { return request_; }

  bool choose(uint32_t rw, uint32_t rh, bool region = false) {
    // Both sides are written anew on each call because a quarter turn swaps them in place inside
    // the request.
    request_.requested_width = rw;
    request_.requested_height = rh;
    state_.decode_mode = static_cast<uint32_t>(info_->mode);
    state_.keep_decoder = info_->options & kDecOptKeepRegionMap;
    return choose_output_geometry(info_.get(), &request_, &state_, region);
  }
  bool place(uint32_t format, bool region = false) {
    state_.output_format = format;
    return place_output(info_.get(), &request_, &state_, region);
  }
  // Pointer offsets from the output buffer; -1 for a pointer that was not set.
  int64_t offset(const uint8_t* p) const {
    // Subtracts as integers, since the addresses belong to no real array. The signed result shows
    // a start before the buffer as a negative number.
    return p == nullptr ? -1 : static_cast<int64_t>(reinterpret_cast<uintptr_t>(p) -
                                                    reinterpret_cast<uintptr_t>(kBase));
  }
  // An invented address with no memory behind it. Placement may only do arithmetic on it; a read
  // or write through a derived pointer would fault.
  static inline uint8_t* const kBase = reinterpret_cast<uint8_t*>(uintptr_t{1} << 20);

 private:
  std::unique_ptr<DecInfo> info_;
  KIVOJ_MarkerFlags flags_{};
  KIVOJ_DecoderInfo state_{};
  KIVOJ_OutputRequest request_{0, 0, kBase, 0, 0};
};

TEST(Geometry, WorkedSizeAndScaleExamples) {
  // One row holds the frame, the request, the settings and then the expected state. For 4000 x
  // 3000 into 100 x 100, the width limits the fit to 100 x 75, and scale code 5 divides by 32: 125
  // x 94, the height rounded up from 93.75.
  struct Case {
    const char* name;
    Frame frame;
    uint32_t rw, rh;
    int32_t sample, mode;
    uint32_t options;
    // Expected.
    uint32_t w, h, scale, multiplier, sw, sh, same, one_pass, luma_block, row_block;
  };
  const Frame f4000_444{4000, 3000, 3, 1, 1};
  const Frame f4000_420{4000, 3000, 3, 2, 2};
  // Rounding is what most easily breaks here. In the height-driven row 241 x 640 / 480 = 321.3
  // gives 321. In the trimmed row 4002 / 4 would round up to 1001, but the scaled width must equal
  // the output's 1000, so that same_size holds.
  const Case cases[] = {
      {"exact aspect 1/8, 4:4:4", f4000_444, 500, 375, 0, 0, 0, 500, 375, 3, 1, 500, 375, 1, 0, 1, 1},
      {"exact aspect 1/8, 4:2:0 partial MCU", f4000_420, 500, 375, 0, 0, 0, 500, 375, 3, 1, 500, 375, 1, 1, 2, 1},
      {"fit inside 100 x 100 at 1/32", f4000_420, 100, 100, 0, 0, 0, 100, 75, 5, 1, 125, 94, 0, 0, 8, 8},
      {"small request stays at 1/8", f4000_420, 60, 45, 0, 0, 0, 60, 45, 3, 1, 500, 375, 0, 1, 2, 1},
      {"tall image, width-driven", {1000, 4000, 3, 2, 2}, 10, 60, 0, 0, 0, 10, 40, 3, 1, 125, 500, 0, 1, 2, 1},
      {"integer aspect, height-driven", {640, 480, 3, 2, 2}, 321, 241, 0, 0, 0, 321, 241, 0, 1, 640, 480, 0, 0, 8, 8},
      {"request larger than the image", {640, 480, 3, 2, 2}, 800, 800, 0, 0, 0, 640, 480, 0, 1, 640, 480, 1, 0, 8, 8},
      {"stretch beyond the image", {640, 480, 3, 2, 2}, 1000, 500, 0, 0, kFitStretch, 1000, 500, 0, 1, 640, 480, 0, 0, 8, 8},
      {"mode 2 turns 1/2 into 3/8", {1000, 1000, 3, 1, 1}, 500, 500, 0, 2, 0, 500, 500, 3, 3, 375, 375, 0, 0, 8, 8},
      {"progressive has no 3/8", {1000, 1000, 3, 1, 1, true}, 500, 500, 0, 2, 0, 500, 500, 1, 1, 500, 500, 1, 1, 8, 4},
      {"four components stop at 1/8", {3200, 3200, 4, 1, 1}, 100, 100, 0, 0, 0, 100, 100, 3, 1, 400, 400, 0, 1, 2, 1},
      {"progressive stops at 1/8", {3200, 3200, 3, 1, 1, true}, 100, 100, 0, 0, 0, 100, 100, 3, 1, 400, 400, 0, 0, 8, 8},
      {"scaled width trimmed to the output", {4002, 3000, 3, 1, 1}, 1000, 750, 0, 0, 0, 1000, 750, 2, 1, 1000, 750, 1, 1, 4, 2},
      {"mode 4 forces 1/8", {640, 480, 3, 1, 1}, 640, 480, 0, 4, 0, 640, 480, 3, 1, 80, 60, 0, 0, 8, 8},
      {"sample size request", f4000_444, 1000, 750, 4, 0, 0, 1000, 750, 2, 1, 1000, 750, 1, 1, 4, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Geometry g(c.frame);
    g.info()->sample_size = c.sample;
    g.info()->mode = c.mode;
    g.info()->options = c.options;
    // A failed ASSERT leaves the whole test, so later rows do not run; the EXPECTs below let the
    // loop go on.
    ASSERT_TRUE(g.choose(c.rw, c.rh));
    const KIVOJ_DecoderInfo* s = g.state();
    EXPECT_EQ(s->output_width, c.w);
    EXPECT_EQ(s->output_height, c.h);
    EXPECT_EQ(s->scale_code, c.scale);
    EXPECT_EQ(s->scale_multiplier, c.multiplier);
    EXPECT_EQ(s->scaled_width, c.sw);
    EXPECT_EQ(s->scaled_height, c.sh);
    // Set exactly in the rows where output and scaled size agree on both sides.
    EXPECT_EQ(s->same_size, c.same);
    EXPECT_EQ(s->one_pass, c.one_pass);
    // In the one-pass rows the row group block is 8 >> scale code and the luma block twice that:
    // at 1/4, 2 and 4.
    EXPECT_EQ(s->luma_block_size, c.luma_block);
    EXPECT_EQ(s->row_group_block_size, c.row_block);
    // The 3/8 scale shares code 3 with 1/8, so the multiplier must be checked first: the
    // denominator is 3 there and 8 for plain 1/8.
    EXPECT_EQ(s->scale_denom, c.multiplier == 3 ? 3u : 1u << c.scale);
  }
}

// Covering 300 x 300 makes the height fit and the width overshoot: 300 x 4000 / 3000 = 400. The
// 1/8 image is 500 x 375, and the span is the part of it that lands in the written window.
TEST(Geometry, CoverModeCutsTheScaledImageToTheRequest) {
  Geometry g({4000, 3000, 3, 1, 1});
  g.info()->options = kFitCover;
  ASSERT_TRUE(g.choose(300, 300));
  const KIVOJ_DecoderInfo* s = g.state();
  EXPECT_EQ(s->output_width, 400u);
  EXPECT_EQ(s->output_height, 300u);
  EXPECT_EQ(s->scale_code, 3u);
  EXPECT_EQ(s->written_width, 300u);
  EXPECT_EQ(s->written_height, 300u);
  EXPECT_EQ(s->span_width, 375u);  // ceil(300 x 500 / 400)
  // The surplus is split evenly and rounded down: (500 - 375) / 2 = 62.5 gives 62.
  EXPECT_EQ(s->span_col_offset, 62u);
  EXPECT_EQ(s->span_height, 375u);
  EXPECT_EQ(s->span_row_offset, 0u);
}

TEST(Geometry, RegionRulesDiffer) {
  // A progressive clone may use 1/32 and derives sides by plain division.
  Geometry g({3200, 3200, 3, 1, 1, true});
  ASSERT_TRUE(g.choose(100, 100, true));
  EXPECT_EQ(g.state()->scale_code, 5u);
  Geometry fit({4000, 3000, 3, 1, 1});
  ASSERT_TRUE(fit.choose(99, 99, true));
  EXPECT_EQ(fit.state()->output_height, 74u);  // 99 x 3000 / 4000, not rounded up
  ASSERT_TRUE(fit.choose(99, 99, false));
  EXPECT_EQ(fit.state()->output_height, 75u);
  // A clone of a sequential file whose first scan lacks components fails.
  Geometry split({640, 480, 3, 2, 2});
  // One component in the first scan against three in the frame marks the file as non-interleaved.
  split.state()->first_scan_comp_count = 1;
  EXPECT_FALSE(split.choose(320, 240, true));
  EXPECT_TRUE(split.choose(320, 240, false));
  EXPECT_EQ(split.info()->non_interleaved, 1);
  // One-pass mode as for the interleaved file: both decode to the same pixels.
  EXPECT_EQ(split.state()->one_pass, 1u);
}

TEST(Geometry, RotationSwapsTheRequest) {
  Geometry g({4000, 3000, 3, 1, 1});
  g.info()->options = kDecOptRotate90;
  ASSERT_TRUE(g.choose(375, 500));
  EXPECT_EQ(g.request().requested_width, 500u);
  EXPECT_EQ(g.request().requested_height, 375u);
  EXPECT_EQ(g.state()->output_width, 500u);
  EXPECT_EQ(g.state()->output_height, 375u);
  // The canvas keeps the caller's orientation, while request and output sizes are in the
  // orientation of the unrotated image.
  EXPECT_EQ(g.state()->canvas_width, 375u);
  EXPECT_EQ(g.state()->rotation, kDecOptRotate90);
}

TEST(Geometry, UnusableRequestsFail) {
  Geometry empty({0, 480, 3, 1, 1});
  EXPECT_FALSE(empty.choose(0, 0));  // no division by a zero width
  Geometry zero_request({640, 480, 3, 1, 1});
  zero_request.info()->sample_size = 2;
  EXPECT_FALSE(zero_request.choose(0, 240));
  // A canvas smaller than the written window has no centred position.
  Geometry small_canvas({64, 48, 3, 1, 1});
  ASSERT_TRUE(small_canvas.choose(64, 48));
  // Shrinks the canvas after choose() has set it, one row below the 48 that are written.
  small_canvas.state()->canvas_height = 47;
  EXPECT_FALSE(small_canvas.place(7));
  small_canvas.info()->options = kFitTopLeft;
  EXPECT_FALSE(small_canvas.place(7));
}

TEST(Geometry, PlacementOfEveryFormatAndRotation) {
  // 64 x 48 image centred in a 102 x 81 canvas: offsets (19, 16) unrotated,
  // (27, 8) for quarter turns.
  struct Case {
    uint32_t format;
    uint32_t turns;
    int64_t luma, first, second;
    // For format 0 the step counts 2-byte pixels and the stride counts bytes, hence 102 and -2
    // after one turn. The 4-byte formats count both in bytes: 408 and -4.
    int32_t step, stride;
  };
  // Packed formats start at the corner the rotation reads first. Format 0 with two turns starts at
  // column 19 + 63, row 16 + 47: 63 x 204 + 82 x 2 = 13016. Planar rows keep the top left corner
  // of the window: format 2 has luma at 16 x 102 + 19 = 1651 and chroma at 102 x 81 + 8 x 51 + 9 =
  // 8679. Format 17 moves to an even column, 19 to 20: 16 x 204 + 40 = 3304.
  const Case cases[] = {
      {0, 0, 3302, -1, -1, 1, 204},     {0, 1, 1780, -1, -1, 102, -2},
      {0, 2, 13016, -1, -1, -1, -204},  {0, 3, 14538, -1, -1, -102, 2},
      {5, 0, 6604, -1, -1, 4, 408},     {7, 1, 3560, -1, -1, 408, -4},
      {8, 2, 26032, -1, -1, -4, -408},  {7, 3, 29076, -1, -1, -408, 4},
      {7, 0, 6604, -1, -1, 4, 408},     {8, 3, 29076, -1, -1, -408, 4},
      {2, 0, 1651, 8679, 10770, 1, 102}, {2, 1, 843, 8479, 10570, 1, 102},
      {3, 0, 1651, 9087, 13218, 0, 0},  {3, 3, 843, 8683, 12814, 0, 0},
      {14, 0, 1651, 9087, 13269, 0, 0}, {14, 1, 843, 8683, 12865, 0, 0},
      {15, 2, 1651, 9913, 18175, 0, 0}, {15, 1, 843, 9105, 17367, 0, 0},
      {17, 0, 3304, 3305, 3307, 0, 0},  {17, 3, 1688, 1689, 1691, 0, 0},
      {18, 0, 1651, 9097, 9098, 1, 102}, {19, 1, 843, 8697, 8698, 1, 102},
      {19, 2, 1651, 9097, 9098, 1, 102},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("format " + std::to_string(c.format) + ", quarter turns " + std::to_string(c.turns));
    Geometry g({64, 48, 3, 1, 1});
    // The quarter turns sit in the option bits from value 4 up, so three turns give 12.
    g.info()->options = c.turns * 4;
    g.info()->region.width = 102;  // full-frame plane size: the canvas
    g.info()->region.height = 81;
    ASSERT_TRUE(g.choose(102, 81));
    ASSERT_TRUE(g.place(c.format));
    const KIVOJ_DecoderInfo* s = g.state();
    EXPECT_EQ(g.offset(s->output_row), c.luma);
    EXPECT_EQ(g.offset(s->first_chroma), c.first);
    EXPECT_EQ(g.offset(s->second_chroma), c.second);
    EXPECT_EQ(s->pixel_step, c.step);
    EXPECT_EQ(s->row_stride, c.stride);
  }
}

TEST(Geometry, PlacementOfRegionsBandsAndKeptDecoders) {
  struct Case {
    const char* name;
    uint32_t format;
    int32_t region_flag, band_flag;
    bool pending_midpoint, keep, clone;
    int64_t luma, first;
    int32_t stride;
  };
  int marker = 0;
  // The region replaces the canvas in some terms only. The RGBA region has a stride of 30 x 4 =
  // 120 but keeps the canvas start 6604; the pending midpoint starts at row 5: 5 x 408 + 76 =
  // 2116. The 4:2:0 region planes are 50 x 40, so luma is at 16 x 50 + 19 = 819 and chroma at 2000
  // + 8 x 25 + 9 = 2209.
  const Case cases[] = {
      {"RGBA region stride", 7, 1, 0, false, false, false, 6604, -1, 120},
      {"RGBA rows of a pending midpoint start at the region y", 7, 0, 0, true, false, false, 2116, -1,
       408},
      {"RGB565 region: no offset", 0, 1, 0, false, false, false, 0, -1, 60},
      {"RGB565 region clone: offset kept", 0, 1, 0, false, false, true, 3302, -1, 60},
      {"4:2:0 over the region", 2, 0, 0, false, false, false, 819, 2209, 102},
      {"4:2:0 band planes over the canvas", 2, 0, 1, false, false, false, 1651, 8679, 102},
      {"4:2:0 kept decoder: no offsets", 2, 0, 0, false, true, false, 0, 2000, 102},
      {"4:2:0 region clone: no offsets", 2, 1, 0, false, false, true, 0, 1200, 30},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Geometry g({64, 48, 3, 1, 1});
    g.info()->region.flag = c.region_flag;
    g.info()->band_flag = c.band_flag;
    // Only a non-null value is wanted. It points at an int, so nothing may read a midpoint through
    // it.
    g.info()->midpoints.pending = c.pending_midpoint ? reinterpret_cast<KIVOJ_MidPoint*>(&marker) : nullptr;
    g.info()->options = c.keep ? kDecOptKeepRegionMap : 0;
    g.info()->region.x = 0;
    g.info()->region.y = 5;
    g.info()->region.width = c.format == 2 && !c.clone ? 50 : 30;
    g.info()->region.height = 40;
    ASSERT_TRUE(g.choose(102, 81, c.clone));
    ASSERT_TRUE(g.place(c.format, c.clone));
    EXPECT_EQ(g.offset(g.state()->output_row), c.luma);
    EXPECT_EQ(g.offset(g.state()->first_chroma), c.first);
    EXPECT_EQ(g.state()->row_stride, c.stride);
  }
}

TEST(Geometry, FitModesPlaceTheOutput) {
  Geometry exact({64, 48, 3, 1, 1});
  exact.info()->options = kFitExactCanvas;
  ASSERT_TRUE(exact.choose(102, 81));
  ASSERT_TRUE(exact.place(7));
  EXPECT_EQ(exact.offset(exact.state()->output_row), 0);
  // The exact fit shrinks the canvas to the image, which makes the stride 64 x 4 = 256. The
  // top-left fit below keeps the 102 wide canvas and its 408.
  EXPECT_EQ(exact.state()->canvas_width, 64u);
  EXPECT_EQ(exact.state()->row_stride, 256);
  Geometry top_left({64, 48, 3, 1, 1});
  top_left.info()->options = kFitTopLeft;
  ASSERT_TRUE(top_left.choose(102, 81));
  ASSERT_TRUE(top_left.place(7));
  EXPECT_EQ(top_left.offset(top_left.state()->output_row), 0);
  EXPECT_EQ(top_left.state()->row_stride, 408);
}

TEST(Geometry, AccumulatorsAndUpscalePositions) {
  Geometry g({4000, 3000, 3, 1, 1});
  ASSERT_TRUE(g.choose(100, 100));
  // Needs the sizes from choose(), but no placement.
  ASSERT_TRUE(finish_geometry(g.info(), g.state()));
  const KIVOJ_DecoderInfo* s = g.state();
  ASSERT_NE(s->accum_rows[0], nullptr);
  ASSERT_NE(s->accum_rows[1], nullptr);
  for (uint32_t i = 0; i < s->output_width; ++i) EXPECT_EQ(s->accum_rows[1][i], 0u);
  // One more than the 75 output rows.
  EXPECT_EQ(s->output_row_limit, 76u);
  // The two positions lie at one and three quarters of the 3000 image rows.
  EXPECT_EQ(s->upscale_first_pos, 750);
  EXPECT_EQ(s->upscale_second_pos, 2250);
  EXPECT_EQ(g.info()->image_width, 4000);
  Geometry same({640, 480, 3, 1, 1});
  ASSERT_TRUE(same.choose(640, 480));
  ASSERT_TRUE(finish_geometry(same.info(), same.state()));
  // Output and scaled size agree, so there is nothing to accumulate and no row is allocated.
  EXPECT_EQ(same.state()->accum_rows[0], nullptr);
}

}  // namespace
