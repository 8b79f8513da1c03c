// The baseline files the two-thread and scan-mode tests run over: the three
// YCbCr samplings and gray, made by libjpeg-turbo at test time.
#ifndef ZORVI_TESTS_JPEG_SAMPLING_CASES_H_
#define ZORVI_TESTS_JPEG_SAMPLING_CASES_H_

#include <utility>
#include <vector>

#include "tests/oracle/jpeg_oracle.h"

namespace zv::test {

struct SamplingCase {
  const char* name;
  JpegColor color;
  std::vector<std::pair<int, int>> factors;
};

inline const SamplingCase kBaselineSamplings[] = {
    {"420", JpegColor::kYCbCr, {{2, 2}, {1, 1}, {1, 1}}},
    {"422", JpegColor::kYCbCr, {{2, 1}, {1, 1}, {1, 1}}},
    {"444", JpegColor::kYCbCr, {{1, 1}, {1, 1}, {1, 1}}},
    {"gray", JpegColor::kGray, {{1, 1}}},
};

// A w x h baseline file of the case, with a restart interval in MCUs (0:
// none).
inline Bytes encode_case(const SamplingCase& s, int w, int h, int restart) {
  EncodeSpec spec;
  spec.width = w;
  spec.height = h;
  spec.color = s.color;
  spec.sampling = s.factors;
  spec.restart_interval = restart;
  return encode_jpeg(spec);
}

}  // namespace zv::test

#endif  // ZORVI_TESTS_JPEG_SAMPLING_CASES_H_
