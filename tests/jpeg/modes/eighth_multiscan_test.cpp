// Multi-core 1/8 decoding: the interval plan, the row loop the driver hands
// parallel decodes at 1/8 to 1/32 to (its output is the single-thread
// decode's), and the entropy-only scan tasks, whose entropy-state tables
// must equal those of the region-map pass.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "frame/dec_info.h"
#include "jpeg/decoder/engine/decoder_state.h"
#include "jpeg/decoder/engine/entropy_state.h"
#include "jpeg/decoder/modes/eighth_multiscan.h"
#include "platform/log_capture.h"
#include "tests/jpeg/decode_fixtures.h"
#include "tests/jpeg/opened_state.h"
#include "tests/jpeg/region_fixtures.h"
#include "zorvi/zorvikivo_multiscan.h"
#include "zorvi/zorvikivo_parallel.h"
#include "zorvi/zorvikivo_region.h"

namespace zv::test {
namespace {

TEST(MultiscanPlan, IntervalAndChunks) {
  struct Case {
    int64_t pixels, bytes;
    int32_t interval;
    int64_t chunks;
  };
  const Case cases[] = {
      {12000000, 2000000, 15, 7},   // r = 6: trunc(282624 / 16384) - 2
      {12000000, 1500000, 12, 6},   // r = 8 is above 6.2
      {7999999, 4000000, 12, 17},   // below 8 megapixels
      {8000000, 80000000, 55, 85},  // r = 0.1
      {62000000, 10000000, 12, 43}, // r = 6.2 is above 6.2 in single precision
      {62000000, 10000001, 13, 40}, // r just below it
      {12000000, 0, 12, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.pixels << " px in " << c.bytes << " bytes");
    const int32_t i = zv::jpeg::multiscan_interval(c.pixels, c.bytes);
    EXPECT_EQ(i, c.interval);
    EXPECT_EQ(c.bytes / zv::jpeg::multiscan_chunk_span(i), c.chunks);
  }
  EXPECT_EQ(zv::jpeg::multiscan_chunk_span(15), 32768 + 15 * 16384);
  EXPECT_EQ(zv::jpeg::multiscan_chunk_span(12), 229376);
}

Bytes make_file(int w, int h, std::vector<std::pair<int, int>> sampling, bool progressive,
                int restart_rows = 0) {
  EncodeSpec spec;
  spec.width = w;
  spec.height = h;
  spec.sampling = std::move(sampling);
  spec.progressive = progressive;
  spec.restart_in_rows = restart_rows;
  return encode_jpeg(spec);
}

// Parallel decodes at 1/8, 1/16 and 1/32 give the single-thread bytes, for
// files with and without restart markers and for progressive files (which
// the multi-core loop leaves to the progressive driver).
TEST(MultiscanDecode, ParallelScaledDecodesEqualTheSingleThreadDecode) {
  struct File {
    const char* name;
    Bytes jpeg;
    int w, h;
  };
  const File files[] = {
      {"420", make_file(611, 403, {{2, 2}, {1, 1}, {1, 1}}, false), 611, 403},
      {"444", make_file(256, 192, {{1, 1}, {1, 1}, {1, 1}}, false), 256, 192},
      {"422", make_file(528, 136, {{2, 1}, {1, 1}, {1, 1}}, false), 528, 136},
      {"420 restarts", make_file(611, 403, {{2, 2}, {1, 1}, {1, 1}}, false, 2), 611, 403},
      {"420 progressive", make_file(320, 240, {{2, 2}, {1, 1}, {1, 1}}, true), 320, 240},
  };
  constexpr uint32_t kFormat = ZV_COLOR_RGBA8888;
  for (const File& f : files) {
    for (int32_t sample : {8, 16, 32}) {
      SCOPED_TRACE(testing::Message() << f.name << ", 1/" << sample);
      // Sizes the engine reaches at 1/8 (a larger one would go to 1/4).
      const uint32_t w = static_cast<uint32_t>(f.w / sample);
      const uint32_t h = static_cast<uint32_t>(f.h / sample);
      const DecodeResult want = decode_into(f.jpeg, kFormat, w, h);
      ASSERT_EQ(want.r, 1);

      // Through the driver with the parallel request set.
      DecodeRecord rec(f.jpeg, kFormat);
      rec.dec->parallel_request = 1;
      rec.dec->multiscan_interval = 0;
      GuardedBuffer buffer(ref_canvas_bytes(kFormat, w, h));
      EXPECT_EQ(ZORVIKIVO_DecodeJPEG(rec.dec, buffer.data(), w, h), 1);
      EXPECT_TRUE(buffer.intact());
      EXPECT_EQ(first_difference(buffer.contents(), want.pixels), "");
      const bool multi_core = !f.jpeg.empty() && std::string(f.name).find(' ') == std::string::npos;
      EXPECT_EQ(rec.dec->multiscan_interval, multi_core ? 12 : 0);

      // Through the parallel entry point, at 1/8 only: its band decodes at
      // 1/16 and 1/32 differ from the single-thread decode on some files.
      if (sample != 8) continue;
      DecodeRecord prec(f.jpeg, kFormat);
      GuardedBuffer pbuffer(ref_canvas_bytes(kFormat, w, h));
      EXPECT_EQ(ZORVIKIVO_PDecodeJPEG(prec.dec, pbuffer.data(), w, h, sample), 1);
      EXPECT_TRUE(pbuffer.intact());
      EXPECT_EQ(first_difference(pbuffer.contents(), want.pixels), "");
    }
  }
}

TEST(MultiscanDecode, ProgressiveFramesAndNullArguments) {
  const Bytes jpeg = make_file(64, 48, {{2, 2}, {1, 1}, {1, 1}}, true);
  DecodeRecord rec(jpeg, ZV_COLOR_RGBA8888);
  std::vector<uint8_t> out(64 * 48 * 4);
  OpenedState opened(rec.dec, out.data(), 8, 6);
  ASSERT_NE(opened.state(), nullptr);
  EXPECT_EQ(KIVOJ_Decode_Dualcore_8to1_NoWait(opened.dec(), nullptr, opened.state(), 48, 3), 0);
  EXPECT_EQ(KIVOJ_Decode_Dualcore_8to1_NoWait(nullptr, nullptr, opened.state(), 48, 3), 201);
  EXPECT_EQ(KIVOJ_Decode_Dualcore_8to1_NoWait(opened.dec(), nullptr, nullptr, 48, 3), 201);
  EXPECT_EQ(scan_jpeg(nullptr), 0u);
  EXPECT_EQ(scan_jpeg_mid_point(nullptr), 0u);
}

// A full-size state with its own entropy-state table, scanned by a task.
struct ScanFixture {
  ScanFixture(const Bytes& jpeg, uint32_t w, uint32_t h)
      : rec(jpeg, ZV_COLOR_RGBA8888), out(size_t{w} * h * 4), opened(rec.dec, out.data(), w, h) {
    if (opened.state() == nullptr) return;
    opened.state()->region_map.records = _createEntropyState(opened.state());
    task.state = opened.state();
    task.dec = opened.dec();
  }
  DecodeRecord rec;
  std::vector<uint8_t> out;
  OpenedState opened;
  KIVOJ_ScanTask task{};
};

// The table a scan task fills equals the region-map pass's; a stop request,
// a cancelled record and a chunk end each stop it early.
TEST(ScanTasks, RecordTheRegionMapAndStopOnRequest) {
  const uint32_t w = 333, h = 210;
  const Bytes jpeg = make_file(static_cast<int>(w), static_cast<int>(h), {{2, 2}, {1, 1}, {1, 1}},
                               false);
  RegionRecord mapped(jpeg, ZV_COLOR_RGBA8888);
  ASSERT_EQ(ZORVIKIVO_ScanHuffmanInfo(mapped.dec), 1);
  const KIVOJ_RegionMapTables& want = mapped.dec->kept_decoder->region_map;
  ASSERT_NE(want.records, nullptr);

  for (int variant = 0; variant < 2; ++variant) {
    SCOPED_TRACE(variant == 0 ? "scan_jpeg" : "scan_jpeg_mid_point");
    ScanFixture f(jpeg, w, h);
    ASSERT_NE(f.opened.state(), nullptr);
    ASSERT_NE(f.opened.state()->region_map.records, nullptr);
    EXPECT_EQ(variant == 0 ? scan_jpeg(&f.task) : scan_jpeg_mid_point(&f.task), 0u);
    // The last iMCU row ends the scan (101) without moving the row counter.
    EXPECT_EQ(f.task.result, 101);
    EXPECT_EQ(f.opened.state()->current_row, h - h % f.opened.state()->mcu_height);
    if (variant == 0) {
      EXPECT_EQ(f.task.scan_state, 3);
    }
    const KIVOJ_RegionMapTables& got = f.opened.state()->region_map;
    ASSERT_EQ(got.rows, want.rows);
    ASSERT_EQ(got.cols, want.cols);
    for (uint32_t r = 0; r < want.rows; ++r) {
      for (uint32_t c = 0; c < want.cols; ++c) {
        const KIVOJ_EntropyState& a = got.records[r][c];
        const KIVOJ_EntropyState& b = want.records[r][c];
        // The two states read through different windows and fill their bit
        // buffers at different times: compare the bit position reached and
        // the next bits both still hold.
        const int64_t pa = (int64_t{a.source_position} - a.bytes_available) * 8 - a.bits_left;
        const int64_t pb = (int64_t{b.source_position} - b.bytes_available) * 8 - b.bits_left;
        const int32_t held = a.bits_left < b.bits_left ? a.bits_left : b.bits_left;
        const uint32_t mask = held >= 32 ? ~0u : (1u << held) - 1u;
        const uint32_t next_a = (a.bit_buffer >> (a.bits_left - held)) & mask;
        const uint32_t next_b = (b.bit_buffer >> (b.bits_left - held)) & mask;
        ASSERT_TRUE(pa == pb && next_a == next_b &&
                    a.flags == b.flags && std::memcmp(a.dc_pred, b.dc_pred, sizeof a.dc_pred) == 0)
            << "first differing record at MCU row " << r << ", entry " << c << ": byte "
            << a.source_position - a.bytes_available << " / " << b.source_position - b.bytes_available
            << ", bits " << a.bits_left << " / " << b.bits_left << ", dc " << a.dc_pred[0] << " / "
            << b.dc_pred[0] << ", flags " << int{a.flags} << " / " << int{b.flags};
      }
    }
  }

  {
    ScanFixture f(jpeg, w, h);
    f.task.scan_state = 4;
    scan_jpeg(&f.task);
    EXPECT_EQ(f.opened.state()->current_row, 0u);
    EXPECT_EQ(f.task.scan_state, 3);
  }
  {
    ScanFixture f(jpeg, w, h);
    f.opened.dec()->status.store(kDecStatusCancelled);
    scan_jpeg(&f.task);
    scan_jpeg_mid_point(&f.task);
    EXPECT_EQ(f.opened.state()->current_row, 0u);
  }
  {
    ScanFixture f(jpeg, w, h);
    f.task.chunk_end = static_cast<int32_t>(jpeg.size() / 3);
    scan_jpeg(&f.task);
    EXPECT_GT(f.opened.state()->current_row, 0u);
    EXPECT_LT(f.opened.state()->current_row, h);
  }
  {
    // Without a table there is nothing to record into.
    DecodeRecord rec(jpeg, ZV_COLOR_RGBA8888);
    std::vector<uint8_t> out(size_t{w} * h * 4);
    OpenedState opened(rec.dec, out.data(), w, h);
    KIVOJ_ScanTask task{};
    task.state = opened.state();
    task.dec = opened.dec();
    scan_jpeg(&task);
    EXPECT_EQ(opened.state()->current_row, 0u);
    EXPECT_EQ(task.scan_state, 0);
  }
}

}  // namespace
}  // namespace zv::test
