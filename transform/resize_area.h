// Sample positions of the area-sampling resizes, shared by every layout.
//
// On a common axis of S x D units (S source, D destination pixels along one
// side), destination pixel i samples the source pixels
//   X1(i) = floor((i S + floor(S / 4)) / D)  and  X2(i) = floor((i S + floor(3 S / 4)) / D),
// near a quarter and three quarters of its footprint; rows likewise.
#ifndef ZORVI_TRANSFORM_RESIZE_AREA_H_
#define ZORVI_TRANSFORM_RESIZE_AREA_H_

#include <cstdint>

namespace zv::transform {

// floor((i * step + start) / d) for i = 0, 1, 2, ... without a division per
// step. d >= 1, start >= 0, step >= 0.
class SampleStep {
 public:
  SampleStep(int64_t start, int64_t step, int64_t d)
      : pos_(start / d), rem_(start % d), whole_(step / d), part_(step % d), d_(d) {}
  int64_t pos() const { return pos_; }
  void next() {
    pos_ += whole_;
    rem_ += part_;
    if (rem_ >= d_) {
      rem_ -= d_;
      ++pos_;
    }
  }

 private:
  int64_t pos_;
  int64_t rem_;
  int64_t whole_;
  int64_t part_;
  int64_t d_;
};

// Upper and lower sample of destination row or column j (d >= 1).
inline int64_t area_sample1(int64_t j, int64_t s, int64_t d) { return (j * s + (s >> 2)) / d; }
inline int64_t area_sample2(int64_t j, int64_t s, int64_t d) {
  return (j * s + ((3 * s) >> 2)) / d;
}

}  // namespace zv::transform

#endif  // ZORVI_TRANSFORM_RESIZE_AREA_H_
