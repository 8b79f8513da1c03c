// The four-quadrant runner: the split, every quadrant run once, a worker's
// exception carried to the caller after all workers are joined.
#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "dng/dng_errors.h"
#include "dng/dng_quadrants.h"

namespace zv::test {
namespace {

using namespace zv::dng;

TEST(DngQuadrants, SplitAtTheIntegerHalves) {
  ZorviDngRect q[4];
  SplitQuadrants(ZorviDngRect(0, 0, 5, 7), q);
  EXPECT_EQ(q[0], ZorviDngRect(0, 0, 2, 3));
  EXPECT_EQ(q[1], ZorviDngRect(0, 3, 2, 7));
  EXPECT_EQ(q[2], ZorviDngRect(2, 0, 5, 3));
  EXPECT_EQ(q[3], ZorviDngRect(2, 3, 5, 7));
  SplitQuadrants(ZorviDngRect(0, 0, 1, 4), q);
  EXPECT_TRUE(q[0].isEmpty());
  EXPECT_TRUE(q[1].isEmpty());
  EXPECT_EQ(q[2], ZorviDngRect(0, 0, 1, 2));
  EXPECT_EQ(q[3], ZorviDngRect(0, 2, 1, 4));
}

TEST(DngQuadrants, EveryPixelOnceAndTheFirstFailureReachesTheCaller) {
  std::vector<std::atomic<int>> hits(9 * 11);
  std::atomic<int> finished{0};
  auto body = [&](const ZorviDngRect& q) {
    for (int32_t r = q.t; r < q.b; ++r)
      for (int32_t c = q.l; c < q.r; ++c) ++hits[r * 11 + c];
    ++finished;
    // Quadrants 2 and 4 fail; the caller sees the first of them.
    if (q.l != 0) Throw_dng_error(q.t == 0 ? kDngErrBadFormat : kDngErrMemory, nullptr, nullptr, true);
  };
  int32_t code = 0;
  try {
    run_quadrants(ZorviDngRect(0, 0, 9, 11), body);
  } catch (const ZorviDngException& e) {
    code = e.errorCode;
  }
  EXPECT_EQ(code, kDngErrBadFormat);
  EXPECT_EQ(finished.load(), 4) << "a worker was still running";
  for (size_t i = 0; i < hits.size(); ++i) EXPECT_EQ(hits[i].load(), 1) << i;
}

}  // namespace
}  // namespace zv::test
