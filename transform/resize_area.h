// Sample positions of the area-sampling resizes, shared by every layout.
//
// On a common axis of S x D units (S source, D destination pixels along one
// side), destination pixel i samples the source pixels
//   X1(i) = floor((i S + floor(S / 4)) / D)  and  X2(i) = floor((i S + floor(3 S / 4)) / D),
// near a quarter and three quarters of its footprint; rows likewise.
#ifndef ZORVI_TRANSFORM_RESIZE_AREA_H_
#define ZORVI_TRANSFORM_RESIZE_AREA_H_

#include <cstdint>

#include "zorvi/zorvi_transform.h"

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

// Which sampling state of a ResizeBandArgs record: that of the luma (or
// packed) plane, fields src_row to dst_idx_d, or the chroma one.
enum class BandPlane { kLuma, kChroma };

// Row stepping of the banded area resizes. Along a side of S source and D
// destination rows, source row r spans [r D, (r + 1) D) of the scaled row
// space, and the pending upper and lower samples of the next destination
// rows lie at y1 and y2. Each source row serves the destination rows whose
// samples fall in it: an upper pass takes the row's (x1, y1) and (x2, y1)
// samples into destination indices ia and ib, a lower pass its (x1, y2) and
// (x2, y2) samples into ic and id, and each pass then moves its two indices
// by the destination pitch (`advance`, in units).
struct BandStepper {
  int64_t y1, y2;          // scaled positions of the pending samples
  int64_t base;            // scaled position of the current source row
  int64_t ia, ib, ic, id;  // destination indices of the next passes

  // The state at a band's first source row; the first band (its row 0)
  // starts from floor(S / 4) and floor(3 S / 4).
  static BandStepper load(const ResizeBandArgs& a, BandPlane plane, int64_t s);
  void store(ResizeBandArgs* a, BandPlane plane) const;

  // Steps one source row. upper(*this) runs before each upper pass moves
  // ia and ib, lower(*this) before each lower pass moves ic and id.
  template <class Upper, class Lower>
  void row(int64_t s, int64_t d, int64_t advance, Upper&& upper, Lower&& lower) {
    for (;;) {
      const int64_t u = y1 - base;
      const int64_t v = y2 - base;
      const bool up = u >= 0 && u < d;
      const bool low = v >= 0 && v < d;
      if (!up && !low) {
        break;
      }
      if (up) {
        upper(*this);
        ia += advance;
        ib += advance;
        y1 += s;
      }
      if (low) {
        lower(*this);
        ic += advance;
        id += advance;
        y2 += s;
      }
    }
    base += d;
  }
  // Steps one source row without touching pixels.
  void row(int64_t s, int64_t d, int64_t advance) {
    auto none = [](const BandStepper&) {};
    row(s, d, advance, none, none);
  }
};

// The record fields that hold one plane's stepping state, in the order of
// kStepperState.
struct BandStateFields {
  int32_t ResizeBandArgs::*row;
  int32_t ResizeBandArgs::*state[7];
};
inline constexpr BandStateFields kLumaState = {
    &ResizeBandArgs::src_row,
    {&ResizeBandArgs::y1_pos, &ResizeBandArgs::y2_pos, &ResizeBandArgs::row_base,
     &ResizeBandArgs::dst_idx_a, &ResizeBandArgs::dst_idx_b, &ResizeBandArgs::dst_idx_c,
     &ResizeBandArgs::dst_idx_d}};
inline constexpr BandStateFields kChromaState = {
    &ResizeBandArgs::c_src_row,
    {&ResizeBandArgs::c_y1_pos, &ResizeBandArgs::c_y2_pos, &ResizeBandArgs::c_row_base,
     &ResizeBandArgs::c_dst_idx_a, &ResizeBandArgs::c_dst_idx_b, &ResizeBandArgs::c_dst_idx_c,
     &ResizeBandArgs::c_dst_idx_d}};
inline constexpr int64_t BandStepper::*kStepperState[7] = {
    &BandStepper::y1, &BandStepper::y2, &BandStepper::base, &BandStepper::ia,
    &BandStepper::ib, &BandStepper::ic, &BandStepper::id};

inline BandStepper BandStepper::load(const ResizeBandArgs& a, BandPlane plane, int64_t s) {
  const BandStateFields& f = plane == BandPlane::kLuma ? kLumaState : kChromaState;
  BandStepper st{};
  for (int k = 0; k < 7; ++k) st.*kStepperState[k] = a.*f.state[k];
  if (a.*f.row == 0) {
    st.y1 = s >> 2;
    st.y2 = (3 * s) >> 2;
  }
  return st;
}

inline void BandStepper::store(ResizeBandArgs* a, BandPlane plane) const {
  const BandStateFields& f = plane == BandPlane::kLuma ? kLumaState : kChromaState;
  for (int k = 0; k < 7; ++k) a->*f.state[k] = static_cast<int32_t>(this->*kStepperState[k]);
}

// Advances the luma state of a band record by band_height source rows of an
// S x D side as the band worker would step them, moving each served index
// by advance per pass and src_offset by row_bytes per row; band_len becomes
// the rows stepped, 0 once src_row passes S. s, d >= 1, band_height >= 0.
void area_replay_luma(ResizeBandArgs* a, int64_t s, int64_t d, int64_t advance,
                      int64_t row_bytes);

// Makes the records of an area-resize band job: record 0 is `first`, record
// i + 1 a copy of record i that replay advances (its ResizeBandArgs, from
// args(record)) by band_height source rows; the rows the replay covered
// become band i's lengths, and the last band takes what is left of sh luma
// and ch chroma rows. False when a record cannot be made (logged by the job).
template <class Job, class Rec, class Args, class Replay>
bool make_area_bands(Job* job, const Rec& first, int64_t sh, int64_t ch, Args args,
                     Replay replay) {
  const int32_t n = job->count();
  job->make([&](int32_t i, Rec* rec) {
    if (i == 0) {
      *rec = first;
      return;
    }
    *rec = *(*job)[i - 1];
    ResizeBandArgs* a = args(rec);
    replay(a);
    args((*job)[i - 1])->band_len = a->band_len;
    args((*job)[i - 1])->c_band_len = a->c_band_len;
  });
  if (!job->complete()) {
    return false;
  }
  const ResizeBandArgs* before = args((*job)[n - 2]);
  ResizeBandArgs* last = args((*job)[n - 1]);
  const int64_t covered = static_cast<int64_t>(before->src_row) + before->band_len;
  const int64_t c_covered = static_cast<int64_t>(before->c_src_row) + before->c_band_len;
  last->band_len = covered < sh ? static_cast<int32_t>(sh - covered) : 0;
  last->c_band_len = c_covered < ch ? static_cast<int32_t>(ch - c_covered) : 0;
  return true;
}

}  // namespace zv::transform

#endif  // ZORVI_TRANSFORM_RESIZE_AREA_H_
