// The band frame: band sizes of the ordered schedule, a band job that runs
// every band exactly once whatever the pool does or refuses nothing when a
// record is missing, its failure log lines, the cells of the colour
// conversions' records, and the order of the ordered schedule.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "frame/os_wrappers.h"
#include "platform/log_capture.h"
#include "transform/band_frame.h"
#include "zorvi/zorvi_colorconvert.h"

namespace zv::transform::test {
namespace {

// Over many sizes: the band height is the smallest max(sh / dh, 1) x 2^m of
// at least 32 rows, and the bands cover sh with the last one holding k / 2
// to 3 k / 2 rows (n k within k / 2 of sh).
TEST(BandFrame, AreaBandsCoverTheSourceRows) {
  for (int sh : {32, 47, 1024, 1100, 1500, 3000, 4001, 70000}) {
    for (int dh : {1, 3, 300, 400, 1000, 1024, 2048}) {
      SCOPED_TRACE(std::to_string(sh) + " to " + std::to_string(dh));
      const AreaBandPlan plan = area_band_plan(sh, dh);
      const int base = sh / dh < 1 ? 1 : sh / dh;
      EXPECT_GE(plan.band_height, 32);
      EXPECT_EQ(plan.band_height % base, 0);
      EXPECT_TRUE(plan.band_height == base || plan.band_height / 2 < 32);
      const int64_t covered = static_cast<int64_t>(plan.count) * plan.band_height;
      EXPECT_LE(covered - sh, plan.band_height / 2);
      EXPECT_LT(sh - covered, (plan.band_height + 1) / 2 + 1);
    }
  }
  // 1100 rows to 300: 3 doubled to 48, 23 bands, the last of 44 rows.
  const AreaBandPlan plan = area_band_plan(1100, 300);
  EXPECT_EQ(plan.band_height, 48);
  EXPECT_EQ(plan.count, 23);
}

struct Counted {
  int32_t id;
};
std::atomic<int> g_runs[64];

uint32_t count_run(void* record) {
  g_runs[static_cast<Counted*>(record)->id].fetch_add(1);
  return 0;
}

TEST(BandJob, RunsEveryRecordOnceOrNone) {
  struct Case {
    const char* name;
    bool no_pool;
    int refusals;
    BandWait wait;
    BandSetup setup;
    bool runs;
  };
  const Case cases[] = {
      {"pool, barrier", false, 0, BandWait::kBarrierOnly, BandSetup::kPoolFirst, true},
      {"pool, helping", false, 0, BandWait::kCallerHelps, BandSetup::kArrayFirst, true},
      {"refused queueings run on the caller", false, 40, BandWait::kBarrierOnly,
       BandSetup::kPoolFirst, true},
      {"no pool", true, 0, BandWait::kCallerHelps, BandSetup::kPoolFirst, false},
      {"no pool after the array", true, 0, BandWait::kBarrierOnly, BandSetup::kArrayFirst, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (auto& r : g_runs) r = 0;
    testing::set_band_faults(c.no_pool, c.refusals);
    bool ran = false;
    {
      BandJob<Counted> job(64, kSilentBandLog);
      // Records past the 60 made stay null and are skipped.
      job.make(c.setup, 60, [](int32_t i, Counted* r) { r->id = i; });
      ran = job.run(count_run, c.wait);
    }
    testing::set_band_faults(false, 0);
    EXPECT_EQ(ran, c.runs);
    for (int i = 0; i < 64; ++i) EXPECT_EQ(g_runs[i].load(), c.runs && i < 60 ? 1 : 0) << i;
  }
}

// A job whose array or one of whose records cannot be made logs the
// family's line, queues nothing and leaves the work to the caller; an array
// made first means no pool exists yet when it fails.
TEST(BandJob, MissingRecordsAreLoggedAndNothingRuns) {
  struct Case {
    const char* name;
    BandSetup setup;
    int failing;  // allocation that fails, counted from the job's first
    int record;   // records made before the failure
    const char* logged;
  };
  // A pool is two allocations.
  const Case cases[] = {
      {"pool", BandSetup::kPoolFirst, 1, 0, nullptr},
      {"array after the pool", BandSetup::kPoolFirst, 3, 0, "CSC csc arg malloc fail!"},
      {"array first", BandSetup::kArrayFirst, 1, 0, "CSC csc arg malloc fail!"},
      {"record 0", BandSetup::kArrayFirst, 4, 0, "CSC csc arg[0] malloc fail!"},
      {"record 3", BandSetup::kPoolFirst, 7, 3, "CSC csc arg[3] malloc fail!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (auto& r : g_runs) r = 0;
    platform::log_capture_begin();
    frame::os_fail_malloc_at(c.failing);
    bool ran = true;
    int made = 0;
    {
      BandJob<Counted> job(8, kCscBandLog);
      job.make(c.setup, 8, [&](int32_t i, Counted* r) {
        r->id = i;
        ++made;
      });
      EXPECT_FALSE(job.complete());
      ran = job.run(count_run, BandWait::kBarrierOnly);
    }
    frame::os_fail_malloc_at(0);
    std::vector<std::string> lines;
    for (const auto& l : platform::log_capture_end()) lines.push_back(l.tag + " " + l.text);
    EXPECT_FALSE(ran);
    EXPECT_EQ(made, c.record);
    EXPECT_EQ(lines, c.logged == nullptr ? std::vector<std::string>{}
                                         : std::vector<std::string>{c.logged});
    for (int i = 0; i < 8; ++i) EXPECT_EQ(g_runs[i].load(), 0) << i;
  }
  // The area resizes name record 0 apart from the later ones.
  platform::log_capture_begin();
  frame::os_fail_malloc_at(5);
  {
    BandJob<Counted> job(2, kAreaBandLog);
    EXPECT_TRUE(job.open());
    EXPECT_NE(job.add(0), nullptr);
    EXPECT_EQ(job.add(1), nullptr);
    EXPECT_EQ(job.add(1), nullptr);  // an incomplete job makes nothing more
  }
  frame::os_fail_malloc_at(0);
  const auto lines = platform::log_capture_end();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].tag, "ZRESIZE");
  EXPECT_EQ(lines[0].text, "arg[1] buffer malloc failed!");
}

// Every cell of a colour-conversion record, and the table, fails in turn:
// its own line is logged and the job gives up; what was made is freed
// (the sanitizer builds see a leak otherwise).
TEST(BandJob, CellsOfColourRecordsFailWithTheirOwnLines) {
  using Cells = BandCells<CscRgbBandArgs, const uint8_t*, &CscRgbBandArgs::input_buf>;
  const char* const lines[] = {"csc arg[1] malloc fail!", "csc arg[1]->input_buf malloc fail!",
                               "csc arg[1]->input_buf[0] malloc fail!",
                               "csc arg[1]->input_buf[3] malloc fail!"};
  // Array, pool (two), record 0 with its table and four cells, then record 1's.
  const int failing[] = {10, 11, 12, 15};
  for (int k = 0; k < 4; ++k) {
    SCOPED_TRACE(lines[k]);
    platform::log_capture_begin();
    frame::os_fail_malloc_at(failing[k]);
    {
      BandJob<CscRgbBandArgs, Cells::release> job(2, kCscBandLog);
      int filled = 0;
      job.make(BandSetup::kArrayFirst, 2, [&](int32_t i, CscRgbBandArgs* rec) {
        Cells::attach(&job, rec, i, "input_buf");
        if (!job.complete()) return;
        for (int c = 0; c < kBandCells; ++c) EXPECT_EQ(*rec->input_buf[c], nullptr);
        ++filled;
      });
      EXPECT_EQ(filled, 1);
      EXPECT_FALSE(job.run(count_run, BandWait::kBarrierOnly));
    }
    frame::os_fail_malloc_at(0);
    const auto got = platform::log_capture_end();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].tag, "CSC");
    EXPECT_EQ(got[0].text, lines[k]);
  }
}

// The ordered schedule: an odd band starts only once both neighbours are
// done, the last band only once the band before it is, and a last band
// without rows is not run.
std::atomic<int> g_order_faults{0};
std::atomic<int> g_order_runs{0};
void* const* g_records = nullptr;
int g_record_count = 0;

bool band_done(int i) {
  return band_is_done(&static_cast<const ResizeBandArgs*>(g_records[i])->done);
}

uint32_t ordered_band(void* record) {
  int i = 0;
  while (g_records[i] != record) ++i;
  const int last = g_record_count - 1;
  if (i == last || (i & 1) != 0) {
    if (!band_done(i - 1)) ++g_order_faults;
  }
  if (i != last && (i & 1) != 0 && i + 1 < last && !band_done(i + 1)) ++g_order_faults;
  zv_sleep(200);  // time for a racing neighbour to show
  ++g_order_runs;
  band_mark_done(&static_cast<ResizeBandArgs*>(record)->done);
  return 1;
}

TEST(BandJob, OrderedScheduleWaitsForNeighbours) {
  for (int n : {2, 3, 8, 9}) {
    for (bool last_has_rows : {true, false}) {
      SCOPED_TRACE(std::to_string(n) + (last_has_rows ? " bands" : " bands, the last empty"));
      g_order_faults = 0;
      g_order_runs = 0;
      BandJob<ResizeBandArgs> job(n, kAreaBandLog);
      job.make([&](int32_t i, ResizeBandArgs* a) { a->band_len = i + 1 < n || last_has_rows; });
      ASSERT_TRUE(job.complete());
      g_records = job.records();
      g_record_count = n;
      EXPECT_TRUE(job.run_ordered(ordered_band));
      EXPECT_EQ(g_order_faults.load(), 0);
      EXPECT_EQ(g_order_runs.load(), last_has_rows ? n : n - 1);
    }
  }
}

}  // namespace
}  // namespace zv::transform::test
