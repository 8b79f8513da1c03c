// The band frame: band sizes of the ordered schedule, and queueing that runs
// every band exactly once whatever the pool does.
#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "transform/band_frame.h"

namespace zv::transform::test {
namespace {

TEST(BandFrame, AreaBandPlanFollowsThePart) {
  struct Case {
    int sh, dh, band_height, count;
  };
  const Case cases[] = {
      {1024, 1024, 32, 32},  // last band 1024 - 992 = 32 rows
      {1100, 300, 48, 23},   // 3 doubled to 48
      {1100, 400, 32, 34},
      {1024, 2048, 32, 32},  // enlarging: sh / dh = 0 counts as 1
      {1500, 1, 1500, 1},    // one band: the single-thread form runs
      {3000, 1000, 48, 63},
  };
  for (const Case& c : cases) {
    const AreaBandPlan plan = area_band_plan(c.sh, c.dh);
    EXPECT_EQ(plan.band_height, c.band_height) << c.sh << " to " << c.dh;
    EXPECT_EQ(plan.count, c.count) << c.sh << " to " << c.dh;
  }
}

std::atomic<int> g_runs[64];

uint32_t count_run(void* record) {
  g_runs[*static_cast<int*>(record)].fetch_add(1);
  return 0;
}

TEST(BandFrame, EveryBandRunsOnceWhateverThePoolDoes) {
  struct Fault {
    const char* name;
    bool no_pool;
    int refusals;
    BandWait wait;
  };
  for (const Fault& f : {Fault{"pool, barrier", false, 0, BandWait::kBarrierOnly},
                         Fault{"pool, helping", false, 0, BandWait::kCallerHelps},
                         Fault{"no pool", true, 0, BandWait::kCallerHelps},
                         Fault{"refusals", false, 40, BandWait::kBarrierOnly}}) {
    SCOPED_TRACE(f.name);
    for (auto& r : g_runs) r = 0;
    std::vector<int> ids(64);
    std::vector<void*> records(64);
    for (int i = 0; i < 64; ++i) {
      ids[i] = i;
      records[i] = i == 13 ? nullptr : &ids[i];  // a missing record is skipped
    }
    testing::set_band_faults(f.no_pool, f.refusals);
    band_run_on(band_pool_create(), records.data(), 64, count_run, f.wait);
    testing::set_band_faults(false, 0);
    for (int i = 0; i < 64; ++i) EXPECT_EQ(g_runs[i].load(), i == 13 ? 0 : 1) << i;
  }
}

TEST(BandFrame, RecordArrays) {
  EXPECT_EQ(band_array_alloc(0), nullptr);
  EXPECT_EQ(band_array_alloc(-3), nullptr);
  void** array = band_array_alloc(5);
  ASSERT_NE(array, nullptr);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(array[i], nullptr);
  array[2] = band_record_alloc(sizeof(ResizeBandArgs));
  ASSERT_NE(array[2], nullptr);
  EXPECT_EQ(static_cast<ResizeBandArgs*>(array[2])->done, 0);
  band_array_free(&array, 5);
  EXPECT_EQ(array, nullptr);
  band_array_free(&array, 5);  // a second free is harmless
  EXPECT_EQ(zv_sleep(1), 0);
}

}  // namespace
}  // namespace zv::transform::test
