// Test-side writer of DNG opcode lists (big-endian whatever the file's
// order): records of id, version, flags and a parameter block, and the
// parameter blocks of each opcode of the format. Header-only, so that the
// benchmarks can build their lists too.
#ifndef ZORVI_TESTS_COMMON_DNG_OPCODE_BUILDER_H_
#define ZORVI_TESTS_COMMON_DNG_OPCODE_BUILDER_H_

#include <cstdint>
#include <cstring>
#include <vector>

namespace zv::test {

using OpcodeBytes = std::vector<uint8_t>;

// Big-endian parameter bytes.
class OpcodeParams {
 public:
  OpcodeParams& u16(uint16_t v) {
    b_.push_back(static_cast<uint8_t>(v >> 8));
    b_.push_back(static_cast<uint8_t>(v));
    return *this;
  }
  OpcodeParams& u32(uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) b_.push_back(static_cast<uint8_t>(v >> s));
    return *this;
  }
  OpcodeParams& i32(int32_t v) { return u32(static_cast<uint32_t>(v)); }
  OpcodeParams& f32(float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    return u32(bits);
  }
  OpcodeParams& f64(double v) {
    uint64_t bits;
    std::memcpy(&bits, &v, 8);
    u32(static_cast<uint32_t>(bits >> 32));
    return u32(static_cast<uint32_t>(bits));
  }
  OpcodeParams& bytes(const OpcodeBytes& v) {
    b_.insert(b_.end(), v.begin(), v.end());
    return *this;
  }
  const OpcodeBytes& data() const { return b_; }
  uint32_t size() const { return static_cast<uint32_t>(b_.size()); }

 private:
  OpcodeBytes b_;
};

// The area (rectangle, planes, pitches) of the area-based opcodes.
struct OpcodeArea {
  int32_t t = 0, l = 0, b = 0, r = 0;
  uint32_t plane = 0, planes = 1, rowPitch = 1, colPitch = 1;
};

inline OpcodeParams& put_area(OpcodeParams& p, const OpcodeArea& a) {
  return p.i32(a.t).i32(a.l).i32(a.b).i32(a.r).u32(a.plane).u32(a.planes).u32(a.rowPitch).u32(a.colPitch);
}

constexpr uint32_t kOpcodeVersion13 = 0x01030000;

class OpcodeListBuilder {
 public:
  // A record whose byte count is the size of `params`.
  OpcodeListBuilder& add(uint32_t id, const OpcodeParams& params, uint32_t version = kOpcodeVersion13,
                         uint32_t flags = 0) {
    return add_counted(id, params.size(), params, version, flags);
  }
  // A record with the given byte count before the parameter bytes.
  OpcodeListBuilder& add_counted(uint32_t id, uint32_t byteCount, const OpcodeParams& params,
                                 uint32_t version = kOpcodeVersion13, uint32_t flags = 0) {
    OpcodeParams r;
    r.u32(id).u32(version).u32(flags).u32(byteCount).bytes(params.data());
    records_.insert(records_.end(), r.data().begin(), r.data().end());
    ++count_;
    return *this;
  }
  // Bytes after the records, counted in the list's size.
  OpcodeListBuilder& trailing(const OpcodeBytes& v) {
    records_.insert(records_.end(), v.begin(), v.end());
    return *this;
  }
  // The count (the records added unless given), then the records.
  OpcodeBytes build(int64_t count = -1) const {
    OpcodeParams l;
    l.u32(count < 0 ? count_ : static_cast<uint32_t>(count)).bytes(records_);
    return l.data();
  }

 private:
  OpcodeBytes records_;
  uint32_t count_ = 0;
};

// ---- parameter blocks (without the byte count, which the record holds) ----

inline OpcodeParams trim_bounds_params(int32_t t, int32_t l, int32_t b, int32_t r) {
  OpcodeParams p;
  return p.i32(t).i32(l).i32(b).i32(r);
}

inline OpcodeParams map_table_params(const OpcodeArea& a, const std::vector<uint16_t>& table) {
  OpcodeParams p;
  put_area(p, a).u32(static_cast<uint32_t>(table.size()));
  for (uint16_t v : table) p.u16(v);
  return p;
}

// Constant term first; the degree is the count minus one.
inline OpcodeParams map_polynomial_params(const OpcodeArea& a, const std::vector<double>& coefficients) {
  OpcodeParams p;
  put_area(p, a).u32(static_cast<uint32_t>(coefficients.size() - 1));
  for (double c : coefficients) p.f64(c);
  return p;
}

// DeltaPerRow, DeltaPerColumn, ScalePerRow, ScalePerColumn.
inline OpcodeParams per_line_params(const OpcodeArea& a, const std::vector<float>& values) {
  OpcodeParams p;
  put_area(p, a).u32(static_cast<uint32_t>(values.size()));
  for (float v : values) p.f32(v);
  return p;
}

inline OpcodeParams bad_pixels_constant_params(uint32_t constant, uint32_t phase) {
  OpcodeParams p;
  return p.u32(constant).u32(phase);
}

struct BadPoint {
  int32_t row, col;
};
struct BadRect {
  int32_t t, l, b, r;
};
inline OpcodeParams bad_pixels_list_params(uint32_t phase, const std::vector<BadPoint>& points,
                                           const std::vector<BadRect>& rects) {
  OpcodeParams p;
  p.u32(phase).u32(static_cast<uint32_t>(points.size())).u32(static_cast<uint32_t>(rects.size()));
  for (const BadPoint& q : points) p.i32(q.row).i32(q.col);
  for (const BadRect& r : rects) p.i32(r.t).i32(r.l).i32(r.b).i32(r.r);
  return p;
}

struct GainGrid {
  uint32_t rows = 1, cols = 1, planes = 1;
  double spacingV = 1.0, spacingH = 1.0, originV = 0.0, originH = 0.0;
  std::vector<float> gains;  // rows x cols x planes, planes innermost
};
inline OpcodeParams gain_map_params(const OpcodeArea& a, const GainGrid& g) {
  OpcodeParams p;
  put_area(p, a).u32(g.rows).u32(g.cols).f64(g.spacingV).f64(g.spacingH).f64(g.originV).f64(g.originH).u32(g.planes);
  for (float v : g.gains) p.f32(v);
  return p;
}

// One set per plane: kr0 ... kr3, kt0, kt1.
struct RectilinearSet {
  double kr[4] = {1, 0, 0, 0};
  double kt[2] = {0, 0};
};
inline OpcodeParams warp_rectilinear_params(const std::vector<RectilinearSet>& sets, double centerX = 0.5,
                                            double centerY = 0.5) {
  OpcodeParams p;
  p.u32(static_cast<uint32_t>(sets.size()));
  for (const RectilinearSet& s : sets) {
    for (double k : s.kr) p.f64(k);
    for (double k : s.kt) p.f64(k);
  }
  return p.f64(centerX).f64(centerY);
}

// One set per plane: kr0 ... kr3.
inline OpcodeParams warp_fisheye_params(const std::vector<std::vector<double>>& sets, double centerX = 0.5,
                                        double centerY = 0.5) {
  OpcodeParams p;
  p.u32(static_cast<uint32_t>(sets.size()));
  for (const std::vector<double>& s : sets)
    for (double k : s) p.f64(k);
  return p.f64(centerX).f64(centerY);
}

inline OpcodeParams vignette_params(const std::vector<double>& k, double centerX = 0.5, double centerY = 0.5) {
  OpcodeParams p;
  for (double c : k) p.f64(c);
  return p.f64(centerX).f64(centerY);
}

}  // namespace zv::test

#endif  // ZORVI_TESTS_COMMON_DNG_OPCODE_BUILDER_H_
