// A decoder state after a fatal error: corrupt data in a row or a refused
// set-up marks it failed, and every later call refuses it cleanly (the
// failure code, nothing decoded or written) while its teardown still works.
// A stop asked by the check function is no failure: the decode goes on at
// the next call.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "jpeg/decoder/engine/decoder_state.h"
#include "jpeg/decoder/engine/engine_results.h"
#include "jpeg/decoder/modes/decoder_create.h"
#include "jpeg/decoder/modes/decompress_start.h"
#include "jpeg/decoder/modes/row_controller.h"
#include "platform/log_capture.h"
#include "tests/common/buffers.h"
#include "tests/jpeg/scan_decoder.h"
#include "tests/jpeg/state_fixture.h"
#include "tests/oracle/jpeg_oracle.h"
#include "zorvi/kivoj_engine.h"
#include "zorvi/kivoj_rows.h"
#include "zorvi/kivoj_upsample.h"
#include "zorvi/zorvikivo_decode.h"

namespace {

using zv::test::Bytes;
using zv::test::DecoderFixture;
using zv::test::StateRequest;
using namespace zv::jpeg;

constexpr uint32_t kWidth = 64;
constexpr uint32_t kHeight = 96;

// A 4:2:0 file whose entropy data turns into invalid codes a quarter of the
// way in (all-ones bits, far from the bottom rows where damage is passed).
Bytes damaged_jpeg() {
  zv::test::EncodeSpec spec;
  spec.width = kWidth;
  spec.height = kHeight;
  Bytes jpeg = zv::test::encode_jpeg(spec);
  size_t start = 0, end = 0;
  zv::test::scan_data(jpeg, 0, &start, &end);
  for (size_t i = start + (end - start) / 4; i + 1 < end && i < start + (end - start) / 4 + 64;
       i += 2) {
    jpeg[i] = 0xFF;
    jpeg[i + 1] = 0x00;
  }
  return jpeg;
}

// What a refused call must leave as it was.
struct Snapshot {
  explicit Snapshot(DecoderFixture& f)
      : row(f.state()->current_row),
        written(f.state()->output_rows_written),
        canvas(f.canvas()) {}
  uint32_t row;
  uint32_t written;
  std::vector<uint8_t> canvas;
};

void expect_unchanged(DecoderFixture& f, const Snapshot& before) {
  EXPECT_EQ(f.state()->current_row, before.row);
  EXPECT_EQ(f.state()->output_rows_written, before.written);
  EXPECT_EQ(zv::test::first_difference(f.canvas(), before.canvas), "");
}

// Every later entry point refuses the failed state of `f`.
void expect_later_calls_refused(DecoderFixture& f, bool resize) {
  KIVOJ_DecoderInfo* s = f.state();
  ASSERT_TRUE(state_failed(s));
  const Snapshot before(f);
  zv::platform::log_capture_begin();
  EXPECT_EQ(KIVOJ_Decode_Dualcore_Nowait(f.info(), &f.request(), s, kHeight, resize ? 1 : 0),
            kEngineError);
  uint8_t* row = nullptr;
  uint32_t produced = 0;
  const int r = resize ? KIVOJ_ProcessData_resize(s, &row, &produced, 1)
                       : KIVOJ_ProcessData(s, &row, &produced, 1);
  EXPECT_EQ(r, kEngineError);
  EXPECT_EQ(produced, 0u);
  EXPECT_EQ(KIVOJ_InitUpsampler(s), kEngineError);
  EXPECT_EQ(KIVOJ_InitDecBeforeScan(s), kEngineError);
  EXPECT_EQ(KIVOJ_StartDecompression(s), kEngineError);
  int status = kEngineOk;
  KIVOJ_ParseNextMarker(s, &status);
  EXPECT_EQ(status, kEngineError);
  EXPECT_EQ(KIVOJ_PostInitialize(f.info(), &f.request(), s), nullptr);
  EXPECT_EQ(KIVOJ_RegionPreInitialize(f.info(), &f.window(), s), nullptr)
      << "no clone shares a failed state's tables";
  if (s->main != nullptr && !resize) {
    EXPECT_EQ(KIVOJ_DecodeSingleiMcu(s, s->main->row_sets[0]), kRowCorrupt);
  }
  EXPECT_FALSE(zv::platform::log_capture_end().empty()) << "each refusal is logged";
  expect_unchanged(f, before);
}

TEST(FailedState, CorruptRowRefusesEveryLaterCall) {
  const Bytes jpeg = damaged_jpeg();
  struct Case {
    const char* name;
    uint32_t divisor;  // request 1/divisor of the image
  };
  for (const Case c : {Case{"1/1", 1}, Case{"1/4", 4}}) {
    SCOPED_TRACE(c.name);
    StateRequest r;
    r.width = kWidth / c.divisor;
    r.height = kHeight / c.divisor;
    DecoderFixture f(jpeg, r);
    ASSERT_NE(f.state(), nullptr);
    const bool resize = c.divisor != 1;
    ASSERT_EQ(f.state()->scale_code != kScaleFull, resize);
    zv::platform::log_capture_begin();
    EXPECT_EQ(KIVOJ_Decode_Dualcore_Nowait(f.info(), &f.request(), f.state(), kHeight,
                                           resize ? 1 : 0),
              kEngineError);
    zv::platform::log_capture_end();
    ASSERT_LT(f.state()->current_row, r.height / 2) << "the damage lies in the upper half";
    expect_later_calls_refused(f, resize);
  }
}

TEST(FailedState, RefusedSetUpRefusesEveryLaterCall) {
  zv::test::EncodeSpec spec;
  spec.width = kWidth;
  spec.height = kHeight;
  StateRequest r;
  r.format = ZV_COLOR_RGB565_ALT;  // no YCbCr writer writes it
  r.stage = zv::test::StateStage::kParsed;
  DecoderFixture f(zv::test::encode_jpeg(spec), r);
  ASSERT_NE(f.state(), nullptr);
  ASSERT_FALSE(state_failed(f.state()));
  zv::platform::log_capture_begin();
  EXPECT_EQ(KIVOJ_PostInitialize(f.info(), &f.request(), f.state()), nullptr);
  zv::platform::log_capture_end();
  expect_later_calls_refused(f, false);
}

// The check function may stop a decode before an iMCU row: 201, but the
// state stays usable and the next call decodes that row.
int g_check_calls = 0;
int32_t stop_once(DecInfo* /*dec*/, int32_t /*rows_done*/) { return ++g_check_calls == 3 ? 0 : 1; }

TEST(FailedState, CheckFunctionStopIsNoFailure) {
  zv::test::EncodeSpec spec;
  spec.width = kWidth;
  spec.height = kHeight;
  const Bytes jpeg = zv::test::encode_jpeg(spec);
  DecoderFixture plain(jpeg);
  ASSERT_NE(plain.state(), nullptr);
  ASSERT_NE(KIVOJ_Decode_Dualcore_Nowait(plain.info(), &plain.request(), plain.state(), kHeight, 0),
            kEngineError);

  g_check_calls = 0;
  StateRequest r;
  r.check = stop_once;
  DecoderFixture f(jpeg, r);
  ASSERT_NE(f.state(), nullptr);
  zv::platform::log_capture_begin();
  EXPECT_EQ(KIVOJ_Decode_Dualcore_Nowait(f.info(), &f.request(), f.state(), kHeight, 0),
            kEngineError);
  zv::platform::log_capture_end();
  EXPECT_FALSE(state_failed(f.state()));
  EXPECT_GT(f.state()->current_row, 0u);
  EXPECT_NE(KIVOJ_Decode_Dualcore_Nowait(f.info(), &f.request(), f.state(), kHeight, 0),
            kEngineError);
  EXPECT_EQ(f.state()->current_row, kHeight);
  EXPECT_EQ(zv::test::first_difference(f.canvas(), plain.canvas(), 4, kWidth), "");
}

}  // namespace
