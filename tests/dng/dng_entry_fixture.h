// Fixtures of the entry-point tests: the smooth CFA picture of
// tests/common/dng_picture_fixture.h, and the pipeline's own region decode
// to compare against.
#ifndef ZORVI_TESTS_DNG_DNG_ENTRY_FIXTURE_H_
#define ZORVI_TESTS_DNG_DNG_ENTRY_FIXTURE_H_

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "dng/dng_dec_info.h"
#include "dng/dng_decoder.h"
#include "tests/common/dng_picture_fixture.h"
#include "tests/dng/dng_container_fixture.h"

namespace zv::test {

// The pipeline's region decode of [l, r) x [t, b) on a kept decoder that
// parsed the same bytes.
inline std::vector<uint8_t> pipeline_region(const TiffFile& f, int t, int l, int b, int r) {
  DecoderOver kept(f);
  zv::dng::decInfo pinfo = zeroed_info();
  EXPECT_EQ(kept->parseSize_for_RD(&pinfo), 1);
  DecoderOver temp(f);
  zv::dng::decInfo info = zeroed_info();
  info.width = r - l;
  info.height = b - t;
  info.rd_t = t, info.rd_b = b, info.rd_l = l, info.rd_r = r;
  std::vector<uint8_t> px(static_cast<size_t>(info.width) * info.height * 4);
  zv::dng::DngRegionImageLoan loan(*kept, *temp);
  EXPECT_TRUE(temp->decode_for_RD(px.data(), &info));
  return px;
}

}  // namespace zv::test

#endif  // ZORVI_TESTS_DNG_DNG_ENTRY_FIXTURE_H_
