// Region decoding on two threads: the upper/lower split and the greedy job
// list give the bytes of the single-thread region decode in every format
// (planar ones decoded on the calling thread), with and without a region
// map; the job list's cuts and its exhaustion; failures reported as such.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frame/dec_info.h"
#include "tests/common/buffers.h"
#include "tests/jpeg/region_fixtures.h"
#include "tests/oracle/jpeg_oracle.h"
#include "zorvi/zorvikivo.h"
#include "zorvi/zorvikivo_region.h"
#include "zorvi/zorvikivo_region_parallel.h"

namespace {

using zv::test::Bytes;
using zv::test::EncodeSpec;
using zv::test::GuardedBuffer;
using zv::test::RegionRecord;

// 400 rows make 25 MCU rows of 16 lines, enough for a full-height region to span several bands.
// Both sides are even, so half scale is exact.
constexpr int32_t kW = 320, kH = 400;

Bytes make_file(bool progressive) {
  EncodeSpec spec;
  spec.width = kW;
  spec.height = kH;
  spec.progressive = progressive;
  return zv::test::encode_jpeg(spec);
}

// Rounds to nearest with halves going up: a side of 5 at s = 2 gives (5 + 1) / 2 = 3. At s = 1 the
// side is unchanged.
int32_t scaled(int32_t side, int32_t s) { return (side + s / 2) / s; }

using Decoder = int32_t (*)(DecInfo*, void*, uint32_t, uint32_t, int32_t, int32_t, int32_t,
                            int32_t, int32_t);

// The single-thread decode is the oracle. Both threaded decoders then run on the same record, so
// each call must leave it fit for the next.
TEST(RegionParallel, EqualsTheSingleThreadRegionDecode) {
  struct Rect {
    int32_t x, y, w, h;
  };
  const Rect rects[] = {{0, 0, 320, 400}, {33, 100, 101, 300}, {8, 17, 64, 64}, {5, 5, 40, 63}};
  const struct {
    const char* name;
    Decoder fn;
  } decoders[] = {{"PDecodeRegion", ZORVIKIVO_PDecodeRegion}, {"P2DecodeRegion", ZORVIKIVO_P2DecodeRegion}};
  for (bool progressive : {false, true}) {
    const Bytes jpeg = make_file(progressive);
    for (uint32_t format : {7u, 0u, 5u, 8u, 2u, 18u, 19u}) {
      for (bool map : {true, false}) {
        // Without a map every part decodes the rows above it: one format.
        if (!map && format != 7) continue;
        RegionRecord rec(jpeg, format, map ? ZV_OPT_KEEP_REGION_MAP : 0);
        ASSERT_NE(rec.dec, nullptr);
        if (map) {
          // The scan has to come before the first region decode of this record.
          ASSERT_EQ(ZORVIKIVO_ScanHuffmanInfo(rec.dec), 1);
        }
        for (int32_t s : {1, 2}) {
          const int32_t sw = scaled(kW, s), sh = scaled(kH, s);
          for (const Rect& r0 : rects) {
            // Truncating origin and size alike keeps the region inside the scaled image: {33, 100,
            // 101, 300} becomes {16, 50, 50, 150}, which ends exactly at row 200.
            const Rect r{r0.x / s, r0.y / s, r0.w / s, r0.h / s};
            const size_t bytes = zv::test::ref_canvas_bytes(format == 9 ? 0 : format, r.w, r.h);
            std::vector<uint8_t> want(bytes, 0);
            ASSERT_EQ(ZORVIKIVO_DecodeRegion(rec.dec, want.data(), sw, sh, r.x, r.y, r.w, r.h, s), 1);
            for (const auto& d : decoders) {
              SCOPED_TRACE(std::string(d.name) + (progressive ? " progressive" : " baseline") +
                           " format " + std::to_string(format) + (map ? " map" : " no map") +
                           " 1/" + std::to_string(s) + " rect " + std::to_string(r.x) + "," +
                           std::to_string(r.y) + " " + std::to_string(r.w) + "x" + std::to_string(r.h));
              // A fresh buffer of the exact region size for each decoder, so one decoder's pixels
              // cannot hide rows the other missed.
              GuardedBuffer got(bytes);
              ASSERT_EQ(d.fn(rec.dec, got.data(), sw, sh, r.x, r.y, r.w, r.h, s), 1);
              EXPECT_TRUE(got.intact()) << got.damage();
              EXPECT_TRUE(got.contents() == want) << zv::test::first_difference(got.contents(), want);
              EXPECT_EQ(rec.dec->job_list, nullptr);
            }
          }
        }
      }
    }
  }
}

// Works the job list by hand on one thread: build it, take jobs until none is left, free it. No
// pixels are decoded; only the addresses within the output are checked.
TEST(RegionParallel, JobListCuts) {
  const Bytes jpeg = make_file(false);
  RegionRecord rec(jpeg, 7);
  std::vector<uint8_t> out(4 * 100 * 300);
  struct Case {
    int32_t sample, y, h;
    std::vector<std::pair<int32_t, int32_t>> jobs;  // first row, rows
  };
  // Cuts fall on absolute image rows, not on rows counted from the region's top. At sample 1 they
  // are multiples of 128, so rows 100 to 399 start with a short job of 28 rows and end with 16
  // from row 384.
  const Case cases[] = {
      {1, 100, 300, {{100, 28}, {128, 128}, {256, 128}, {384, 16}}},
      {2, 0, 64, {}},  // inside one band: no list
      {2, 10, 120, {{10, 54}, {64, 64}, {128, 2}}},
      {4, 3, 40, {{3, 13}, {16, 16}, {32, 11}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("sample " + std::to_string(c.sample) + " y " + std::to_string(c.y));
    // The list builder takes no scale argument, so the scale is set in the record first.
    rec.dec->sample_size = c.sample;
    ASSERT_EQ(KIVOJ_MakeRDJobList(rec.dec, out.data(), 7, c.y, 100, c.h), c.jobs.empty() ? 0 : 1);
    for (const auto& want : c.jobs) {
      KIVOJ_BandJob* job = KIVOJ_GetOneJob(rec.dec);
      ASSERT_NE(job, nullptr);
      EXPECT_EQ(job->y, want.first);
      EXPECT_EQ(job->height, want.second);
      EXPECT_EQ(job->x, 7);
      EXPECT_EQ(job->taken, 1);
      // Output offsets count from the region's first row: the job at row 128 of a region starting
      // at 100 begins 28 * 100 * 4 = 11200 bytes in.
      EXPECT_EQ(KIVOJ_GetJobOutput(rec.dec, job), out.data() + size_t(job->y - c.y) * 100 * 4);
    }
    EXPECT_EQ(KIVOJ_GetOneJob(rec.dec), nullptr);
    // Asking again after exhaustion must still give null.
    EXPECT_EQ(KIVOJ_GetOneJob(rec.dec), nullptr);
    KIVOJ_FreeRDJobList(rec.dec);
  }
  EXPECT_EQ(KIVOJ_GetOneJob(rec.dec), nullptr);
  // From row 0, 300 rows would be cut at sample 1 in format 7, so the refusal comes from these
  // record fields, not from the height.
  rec.dec->sample_size = 0;
  rec.dec->output_format = 2;
  EXPECT_EQ(KIVOJ_MakeRDJobList(rec.dec, out.data(), 0, 0, 100, 300), 0);
  EXPECT_EQ(KIVOJ_GetMcuHeight(nullptr), 0xFFFFFFFFu);
  // All ones means no height is available, here for a record not yet scanned.
  EXPECT_EQ(KIVOJ_GetMcuHeight(rec.dec), 0xFFFFFFFFu);
  rec.dec->output_format = 7;
  ASSERT_EQ(ZORVIKIVO_ScanHuffmanInfo(rec.dec), 1);
  EXPECT_EQ(KIVOJ_GetMcuHeight(rec.dec), 16u);
}

TEST(RegionParallel, FailuresAreReported) {
  const Bytes jpeg = make_file(false);
  RegionRecord rec(jpeg, 7);
  // A successful scan first, so the failures below come from the arguments or the status, not from
  // an unprepared record.
  ASSERT_EQ(ZORVIKIVO_ScanHuffmanInfo(rec.dec), 1);
  std::vector<uint8_t> out(4 * kW * kH);
  for (Decoder fn : {ZORVIKIVO_PDecodeRegion, ZORVIKIVO_P2DecodeRegion}) {
    EXPECT_EQ(fn(nullptr, out.data(), kW, kH, 0, 0, 10, 10, 1), 0);
    EXPECT_EQ(fn(rec.dec, nullptr, kW, kH, 0, 0, 10, 10, 1), 0);
    // Outside the image.
    EXPECT_EQ(fn(rec.dec, out.data(), kW, kH, 0, 300, 100, 101, 1), 0);
    // A nonzero status set beforehand must make even a valid full-image decode return 0. It is
    // cleared afterwards so that the next decoder starts clean.
    rec.dec->status.store(6);
    EXPECT_EQ(fn(rec.dec, out.data(), kW, kH, 0, 0, kW, kH, 1), 0);
    rec.dec->status.store(0);
    EXPECT_EQ(rec.dec->job_list, nullptr);
  }
  KIVOJ_ThreadParam bad{};
  EXPECT_EQ(decode_jpeg2(nullptr), nullptr);
  EXPECT_EQ(decode_jpeg_greedy(nullptr), nullptr);
  // An all-zero parameter block must not be reported as a success by either thread entry point.
  decode_jpeg2(&bad);
  decode_jpeg_greedy(&bad);
  EXPECT_EQ(bad.result, 0);
}

}  // namespace
