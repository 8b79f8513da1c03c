// Shared checks of the parallel decode tests.
#ifndef ZORVI_TESTS_JPEG_BAND_FIXTURES_H_
#define ZORVI_TESTS_JPEG_BAND_FIXTURES_H_

#include <gtest/gtest.h>

#include "frame/dec_info.h"

namespace zv::test {

// The record as a parallel decode found it: no band list, pool, window, band
// flags or registered clone left behind.
inline void expect_record_restored(const DecInfo* dec) {
  EXPECT_EQ(dec->band_list, nullptr);
  EXPECT_EQ(dec->band_pool, nullptr);
  EXPECT_EQ(dec->band_pending, 0);
  EXPECT_EQ(dec->band_dispatch, nullptr);
  EXPECT_EQ(dec->region.flag, 0);
  EXPECT_EQ(dec->band_flag, 0);
  EXPECT_EQ(dec->restart_skip, 0);
  EXPECT_EQ(dec->eighth_prepass, 0);
  EXPECT_EQ(dec->band_scan_pass, 0);
  for (DecInfo* child : dec->family.children) EXPECT_EQ(child, nullptr);
}

}  // namespace zv::test

#endif  // ZORVI_TESTS_JPEG_BAND_FIXTURES_H_
