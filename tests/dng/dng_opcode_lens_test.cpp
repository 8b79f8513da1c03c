// The lens opcodes: the bicubic kernel and its phase tables, the identity
// warp and its edges, fisheye centre sampling, the optical centre's place,
// per-plane coefficient sets, images too small for the kernel, coefficients
// far out of range, the vignette's worked values, parameter refusals, and
// four threads against one.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "dng/dng_decoder.h"
#include "dng/dng_errors.h"
#include "dng/dng_opcode.h"
#include "dng/dng_opcode_lens.h"
#include "tests/dng/dng_opcode_fixture.h"

namespace zv::test {
namespace {

using namespace zv::dng;

// The refusal cases need both values. A NaN makes every ordered comparison false, so a range test
// has to be written so that NaN fails it; an infinity tests that coefficients without a range of
// their own must still be finite.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Parses the list as stage 3, applies it to img in place and hands the same image back. Callers
// that compare with the input therefore pass a copy. A caller's decoder is used directly and may
// come back with its imageBounds filled in.
std::unique_ptr<ZorviDngImage> applied(const OpcodeBytes& list, std::unique_ptr<ZorviDngImage> img,
                                       ZorviDngDecoder* decoder = nullptr) {
  ZorviDngDecoder own;
  ZorviDngDecoder& d = decoder != nullptr ? *decoder : own;
  // Bounds set by the caller win, which lets a test place a small region inside a larger image.
  // Otherwise the image stands for the whole picture.
  if (d.imageBounds.isEmpty()) d.imageBounds = img->bounds;
  parse_list(d, list, 3)->doApply(d, img.get());
  return img;
}

// The defaults leave just kr0 in play: rectilinear(1) is the identity and rectilinear(0) sends
// every source position to the optical centre. Most expectations below rest on these two.
RectilinearSet rectilinear(double kr0, double kr1 = 0, double kr2 = 0, double kr3 = 0, double kt0 = 0, double kt1 = 0) {
  RectilinearSet s;
  s.kr[0] = kr0, s.kr[1] = kr1, s.kr[2] = kr2, s.kr[3] = kr3, s.kt[0] = kt0, s.kt[1] = kt1;
  return s;
}

TEST(DngLens, BicubicKernelAndItsPhaseTables) {
  const ZorviDngResampleBicubic& k = ZorviDngResampleBicubic::Get();
  EXPECT_EQ(k.Extent(), 2.0);
  // The values fit cubic convolution with a = -0.75: at 0.5 it gives 1.25 * 0.125 - 2.25 * 0.25 +
  // 1 = 0.59375, and at 1.5 it gives -0.75 * 0.125 = -0.09375. Halfway between two samples the
  // four weights add up to 2 * 0.59375 - 2 * 0.09375 = 1. These results are exact in binary, so
  // they can be compared without a tolerance.
  const std::pair<double, double> values[] = {{0, 1},        {1, 0},           {0.5, 0.59375}, {-0.5, 0.59375},
                                              {1.5, -0.09375}, {-1.5, -0.09375}, {2, 0},         {2.5, 0}};
  for (const auto& [x, want] : values) EXPECT_EQ(k.Evaluate(x), want) << x;

  ZorviDngResampleWeight2d w;
  w.initialize_weights(k);
  // A radius of 2 gives a 4 x 4 window. One column phase therefore takes 16 weights, and one row
  // phase takes 32 column phases of 16, which is 512.
  EXPECT_EQ(w.radius, 2u);
  EXPECT_EQ(w.colPhaseStep, 16u);
  EXPECT_EQ(w.rowPhaseStep, 512u);
  // With no fractional offset the whole weight sits at index 5 = 1 * 4 + 1, so the window starts
  // one row and one column before the sample it stands for. The clamped edges of the warp follow
  // from this.
  for (uint32_t i = 0; i < 16; ++i) EXPECT_EQ(w.weights32(0, 0)[i], i == 5 ? 1.0f : 0.0f) << i;
  for (uint32_t fy = 0; fy < 32; ++fy) {
    for (uint32_t fx = 0; fx < 32; ++fx) {
      double sum = 0;
      // The integer weights add up to 1 << 14. Sixteen separately rounded weights could miss that
      // by a few units and shift the level of a flat area, so this sum is checked exactly while
      // the float sum has a tolerance.
      int32_t sum16 = 0;
      for (uint32_t i = 0; i < 16; ++i) sum += w.weights32(fy, fx)[i], sum16 += w.weights16(fy, fx)[i];
      ASSERT_NEAR(sum, 1.0, 1e-6) << fy << "," << fx;
      ASSERT_EQ(sum16, 16384) << fy << "," << fx;
      // Separable: the weight of (i, j) is the row weight times the column one.
      const float* p = w.weights32(fy, fx);
      // Both products equal row1 * row2 * col1 * col2 when the table is separable, so four weights
      // of the inner 2 x 2 block are enough for the check.
      ASSERT_NEAR(p[1 * 4 + 2] * p[2 * 4 + 1], p[1 * 4 + 1] * p[2 * 4 + 2], 1e-6);
    }
  }
}

// kr0 = 1 maps every pixel onto itself; the kernel window then clamps at the
// edges: row 0 takes row 1, the last three rows row b - 4, likewise for the
// columns, and the last row and column are never read.
TEST(DngLens, IdentityWarpAndItsEdges) {
  // 5 x 5 is the smallest size that is warped: both clamps become 1..1, so all pixels take (1, 1).
  // For 9 x 11 the rows clamp to 1..5 and the columns to 1..7. Sizes below 5 must not be added,
  // because std::clamp is undefined when its lower bound exceeds the upper one.
  for (const auto& [h, w] : {std::pair<int32_t, int32_t>{9, 11}, {5, 5}, {16, 7}, {40, 64}}) {
    SCOPED_TRACE(std::to_string(h) + " x " + std::to_string(w));
    auto in = random_image16(h, w, 2, static_cast<uint32_t>(h * w));
    // One coefficient set serves both planes of the image.
    auto out = applied(one_opcode(kOpcodeWarpRectilinear, warp_rectilinear_params({rectilinear(1)})), copy_of(*in));
    RawSamples want;
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x)
        for (uint32_t p = 0; p < 2; ++p) want.push_back(at16(*in, std::clamp(y, 1, h - 4), std::clamp(x, 1, w - 4), p));
    EXPECT_EQ(compare_image(*out, want), "");
  }
}

TEST(DngLens, OpticalCentre) {
  // A fisheye samples the pixel its centre falls on, whatever its
  // coefficients.
  auto in = random_image16(10, 12, 1, 2);
  // The centre of 10 x 12 falls on row 5, column 6. The radius is 0 there, so no coefficient can
  // move that sample.
  auto fish = applied(one_opcode(kOpcodeWarpFisheye, warp_fisheye_params({{0.8, 0.1, -0.05, 0.01}})), copy_of(*in));
  EXPECT_EQ(at16(*fish, 5, 6), at16(*in, 5, 6));
  // Elsewhere it moves samples.
  EXPECT_NE(compare_image(*fish, samples_of(*in)), "");
  // OpticalCenterX 0.75, OpticalCenterY 0.25: a quarter down, three quarters
  // across. Without coefficients every source position is the centre.
  auto centre = applied(one_opcode(kOpcodeWarpRectilinear, warp_rectilinear_params({rectilinear(0)}, 0.75, 0.25)),
                        random_image16(12, 16, 1, 3));
  // The same size and seed give the same pixels again, so this stands in for the input that was
  // warped in place. The centre lies at row 0.25 * 12 = 3 and column 0.75 * 16 = 12; column 12 is
  // also the last one the clamp allows.
  auto src = random_image16(12, 16, 1, 3);
  EXPECT_EQ(compare_image(*centre, RawSamples(12 * 16, at16(*src, 3, 12))), "");
}

TEST(DngLens, OneCoefficientSetPerPlane) {
  auto in = random_image16(12, 14, 3, 6);
  // The collapsed plane sits between two identity planes, so a set used for the wrong plane shows
  // up in at least one of them.
  auto out = applied(one_opcode(kOpcodeWarpRectilinear,
                                warp_rectilinear_params({rectilinear(1), rectilinear(0), rectilinear(1)})),
                     copy_of(*in));
  // The loop stays inside the clamped range, rows 1..8 and columns 1..10, where the identity
  // really returns the pixel itself. The centre of 12 x 14 is (6, 7).
  for (int32_t y = 1; y < 8; ++y)
    for (int32_t x = 1; x < 10; ++x) {
      ASSERT_EQ(at16(*out, y, x, 0), at16(*in, y, x, 0));
      ASSERT_EQ(at16(*out, y, x, 1), at16(*in, 6, 7, 1)) << "plane 1 samples the centre";
      ASSERT_EQ(at16(*out, y, x, 2), at16(*in, y, x, 2));
    }
  // A warp with fewer sets than the image has planes (and more than one).
  expect_dng_error([&] {
    // The list parses, because the number of planes is known only once there is an image; the
    // mismatch is raised when the warp is applied.
    applied(one_opcode(kOpcodeWarpRectilinear, warp_rectilinear_params({rectilinear(1), rectilinear(1)})),
            random_image16(12, 14, 3, 6));
  }, kDngErrBadFormat, "ZorviDngOpcodeWarpRectilinear::doApply");
}

TEST(DngLens, SmallImagesAndWildCoefficients) {
  // Images without room for the 4 x 4 window are left as they are.
  for (const auto& [h, w] : {std::pair<int32_t, int32_t>{4, 9}, {9, 4}, {1, 1}}) {
    for (uint32_t id : {kOpcodeWarpRectilinear, kOpcodeWarpFisheye}) {
      auto in = random_image16(h, w, 1, 7);
      const OpcodeParams p = id == kOpcodeWarpRectilinear ? warp_rectilinear_params({rectilinear(0.5)})
                                                          : warp_fisheye_params({{0.5, 0, 0, 0}});
      auto out = applied(one_opcode(id, p), copy_of(*in));
      EXPECT_EQ(compare_image(*out, samples_of(*in)), "") << h << " x " << w;
    }
  }
  // Source positions far outside the image (or overflowing to infinity and
  // NaN) take the clamped windows.
  struct Case {
    const char* name;
    OpcodeBytes list;
  };
  // All coefficients are finite, so the constructors accept them and the trouble starts in the
  // position arithmetic. Converting a NaN or an out-of-range double to an integer is undefined in
  // C++, so a position has to be bounded before it becomes an index.
  const Case cases[] = {
      {"huge radial", one_opcode(kOpcodeWarpRectilinear, warp_rectilinear_params({rectilinear(1e300, 1e300, -1e300, 1e300)}))},
      {"huge tangential", one_opcode(kOpcodeWarpRectilinear, warp_rectilinear_params({rectilinear(1, 0, 0, 0, 1e308, -1e308)}))},
      {"huge fisheye", one_opcode(kOpcodeWarpFisheye, warp_fisheye_params({{-1e308, 1e308, 1e308, -1e308}}))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto in = random_image16(9, 10, 1, 8);
    auto out = applied(c.list, copy_of(*in));
    const RawSamples src = samples_of(*in);
    // A clamped window has no fractional phase and copies one sample, whereas blending would
    // normally give a value that is not in the source. Which sample was taken is left open.
    for (uint32_t v : samples_of(*out)) ASSERT_NE(std::find(src.begin(), src.end(), v), src.end()) << "not a copied sample";
  }
}

TEST(DngLens, VignetteWorkedValues) {
  struct Case {
    const char* name;
    std::vector<double> k;
    int32_t y, x;
    uint16_t in, want;
  };
  // The gain is 1 + k0 * q + k1 * q^2 and so on up to k4 * q^5, where q is the squared distance
  // from the centre divided by that of the farthest corner. On 10 x 10 the centre is (5, 5), so
  // pixel (0, 0) has q = 50 / 50 = 1. The fifth case then gets 1 + 0.5 + 0.25 + 0.125 + 0.0625 +
  // 0.0625 = 2, and k0 = -3 gives a gain of -2, which clamps to 0.
  const Case cases[] = {
      {"no coefficients", {0, 0, 0, 0, 0}, 0, 0, 1234, 1234},
      {"k0 = 1 doubles the corner", {1, 0, 0, 0, 0}, 0, 0, 1234, 2468},
      {"and clamps", {1, 0, 0, 0, 0}, 0, 0, 40000, 65535},
      {"the centre keeps its value", {1, 5, 3, 2, 1}, 5, 5, 1234, 1234},
      {"q = 1 adds every coefficient", {0.5, 0.25, 0.125, 0.0625, 0.0625}, 0, 0, 1000, 2000},
      {"a negative gain gives 0", {-3, 0, 0, 0, 0}, 0, 0, 1000, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The plane number is ignored, so both planes start equal and one expected value serves for
    // both.
    auto img = image16(10, 10, 2, [&](int32_t y, int32_t x, uint32_t) { return y == c.y && x == c.x ? c.in : 100u; });
    img = applied(one_opcode(kOpcodeFixVignetteRadial, vignette_params(c.k)), std::move(img));
    EXPECT_EQ(at16(*img, c.y, c.x, 0), c.want);
    EXPECT_EQ(at16(*img, c.y, c.x, 1), c.want) << "every plane";
  }
  // Centred on the decoder's imageBounds, at the region's place: the
  // region's pixel (0, 0) is the image's centre.
  ZorviDngDecoder d;
  d.imageBounds = ZorviDngRect(0, 0, 10, 10);
  // The region's pixel (3, 3) is the image's (8, 8), so q = (9 + 9) / 50 = 0.36 and the value
  // rises to about 1360. Measured from the region's own centre, pixel (0, 0) would have been
  // brightened too.
  d.regionArea = ZorviDngRect(5, 5, 9, 9);
  auto part = applied(one_opcode(kOpcodeFixVignetteRadial, vignette_params({1, 0, 0, 0, 0})),
                      image16(4, 4, 1, [](int32_t, int32_t, uint32_t) { return 1000u; }), &d);
  EXPECT_EQ(at16(*part, 0, 0), 1000);
  EXPECT_GT(at16(*part, 3, 3), 1000);
  // Without image bounds there is no centre: nothing changes.
  ZorviDngDecoder none;
  // The opcode is built and applied directly because applied() would fill in the missing bounds.
  ZorviDngOpcodeFixVignetteRadial op(ZorviDngVigetteRadialParams({1, 0, 0, 0, 0}, ZorviDngPointReal64(0.5, 0.5)), 0);
  auto img = image16(4, 4, 1, [](int32_t, int32_t, uint32_t) { return 1000u; });
  op.doApply(none, img.get());
  EXPECT_EQ(compare_image(*img, RawSamples(16, 1000)), "");
}

TEST(DngLens, ParameterChecks) {
  struct Case {
    const char* name;
    uint32_t id;
    OpcodeParams params;
    const char* detail;      // null: accepted
    uint32_t expectedBytes;  // of an accepted one
  };
  // The number ending a warp's detail tells which check refused it: 1 the plane count, 2 the byte
  // count, 3 the values. A rectilinear block takes 4 + 48 * planes + 16 bytes, so 164 for three; a
  // fisheye block takes 4 + 32 * planes + 16, so 84 for two; a vignette takes 5 * 8 + 16 = 56. An
  // extra u32(0) spoils just the byte count, and the NaN radial sits in the second set to show
  // that later sets are checked too.
  const Case cases[] = {
      {"rectilinear: 3 planes in 164 bytes", kOpcodeWarpRectilinear,
       warp_rectilinear_params({rectilinear(1), rectilinear(1), rectilinear(1)}), nullptr, 164},
      {"rectilinear: 5 planes", kOpcodeWarpRectilinear, warp_rectilinear_params(std::vector<RectilinearSet>(5)),
       "ZorviDngOpcodeWarpRectilinear::ZorviDngOpcodeWarpRectilinear 1", 0},
      {"rectilinear: no planes", kOpcodeWarpRectilinear, warp_rectilinear_params({}),
       "ZorviDngOpcodeWarpRectilinear::ZorviDngOpcodeWarpRectilinear 1", 0},
      {"rectilinear: byte count", kOpcodeWarpRectilinear, warp_rectilinear_params({rectilinear(1)}).u32(0),
       "ZorviDngOpcodeWarpRectilinear::ZorviDngOpcodeWarpRectilinear 2", 0},
      {"rectilinear: centre 1.5", kOpcodeWarpRectilinear, warp_rectilinear_params({rectilinear(1)}, 1.5, 0.5),
       "ZorviDngOpcodeWarpRectilinear::ZorviDngOpcodeWarpRectilinear 3", 0},
      {"rectilinear: NaN centre", kOpcodeWarpRectilinear, warp_rectilinear_params({rectilinear(1)}, 0.5, kNaN),
       "ZorviDngOpcodeWarpRectilinear::ZorviDngOpcodeWarpRectilinear 3", 0},
      {"rectilinear: NaN radial", kOpcodeWarpRectilinear, warp_rectilinear_params({rectilinear(1), rectilinear(kNaN)}),
       "ZorviDngOpcodeWarpRectilinear::ZorviDngOpcodeWarpRectilinear 3", 0},
      {"rectilinear: infinite tangential", kOpcodeWarpRectilinear,
       warp_rectilinear_params({rectilinear(1, 0, 0, 0, 0, -kInf)}),
       "ZorviDngOpcodeWarpRectilinear::ZorviDngOpcodeWarpRectilinear 3", 0},
      {"fisheye: 2 planes", kOpcodeWarpFisheye, warp_fisheye_params({{1, 0, 0, 0}, {1, 0, 0, 0}}), nullptr, 84},
      {"fisheye: 5 planes", kOpcodeWarpFisheye, warp_fisheye_params(std::vector<std::vector<double>>(5, {1, 0, 0, 0})),
       "ZorviDngOpcodeWarpFisheye::ZorviDngOpcodeWarpFisheye 1", 0},
      {"fisheye: byte count", kOpcodeWarpFisheye, warp_fisheye_params({{1, 0, 0, 0}}).u32(0),
       "ZorviDngOpcodeWarpFisheye::ZorviDngOpcodeWarpFisheye 2", 0},
      {"fisheye: infinite radial", kOpcodeWarpFisheye, warp_fisheye_params({{1, kInf, 0, 0}}),
       "ZorviDngOpcodeWarpFisheye::ZorviDngOpcodeWarpFisheye 3", 0},
      {"fisheye: centre below 0", kOpcodeWarpFisheye, warp_fisheye_params({{1, 0, 0, 0}}, 0.5, -0.01),
       "ZorviDngOpcodeWarpFisheye::ZorviDngOpcodeWarpFisheye 3", 0},
      {"vignette: 48 bytes", kOpcodeFixVignetteRadial, vignette_params({0, 0, 0, 0}),
       "ZorviDngOpcodeFixVignetteRadial::ZorviDngOpcodeFixVignetteRadial up", 0},
      {"vignette: OpticalCenterX 1.5", kOpcodeFixVignetteRadial, vignette_params({0, 0, 0, 0, 0}, 1.5, 0.5),
       "ZorviDngOpcodeFixVignetteRadial::ZorviDngOpcodeFixVignetteRadial down", 0},
      {"vignette: NaN OpticalCenterY", kOpcodeFixVignetteRadial, vignette_params({0, 0, 0, 0, 0}, 0.5, kNaN),
       "ZorviDngOpcodeFixVignetteRadial::ZorviDngOpcodeFixVignetteRadial down", 0},
      {"vignette: NaN coefficient", kOpcodeFixVignetteRadial, vignette_params({0, 0, kNaN, 0, 0}),
       "ZorviDngOpcodeFixVignetteRadial::ZorviDngOpcodeFixVignetteRadial down", 0},
      {"vignette: corner centre", kOpcodeFixVignetteRadial, vignette_params({1, 0, 0, 0, 0}, 1, 0), nullptr, 56},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.detail != nullptr) {
      expect_refused(c.id, c.params, c.detail);
      continue;
    }
    ZorviDngDecoder d;
    EXPECT_FALSE(run_dng([&] { parse_list(d, one_opcode(c.id, c.params)); }).threw);
    // Ties the accepted layout to its byte count, so a change in the parameter builder cannot go
    // unnoticed.
    EXPECT_EQ(c.params.size(), c.expectedBytes);
  }
  for (uint32_t id : {kOpcodeWarpRectilinear, kOpcodeWarpFisheye}) {
    ZorviDngDecoder d;
    const OpcodeParams p =
        id == kOpcodeWarpRectilinear ? warp_rectilinear_params({rectilinear(1)}) : warp_fisheye_params({{1, 0, 0, 0}});
    auto list = parse_list(d, one_opcode(id, p));
    // The sample type is known only at apply time, so these lists parse. At 8 x 8 the image has
    // room for the window, so the refusal cannot be mistaken for the small-image skip.
    ZorviDngImage floats(ZorviDngRect(0, 0, 8, 8), 1, kTagTypeFloat);
    expect_dng_error([&] { list->doApply(d, &floats); }, kDngErrBadFormat, "::doApply");
  }
}

TEST(DngLens, FourThreadsEqualOne) {
  struct Case {
    const char* name;
    OpcodeBytes list;
  };
  const Case cases[] = {
      {"rectilinear, a set per plane",
       one_opcode(kOpcodeWarpRectilinear,
                  warp_rectilinear_params({rectilinear(0.97, 0.05, -0.02, 0.01, 0.003, -0.002),
                                           rectilinear(1.01, -0.03, 0, 0, 0, 0), rectilinear(0.99, 0.02, 0.01, 0, -0.01, 0)},
                                          0.45, 0.55))},
      {"fisheye, one set", one_opcode(kOpcodeWarpFisheye, warp_fisheye_params({{1.1, -0.1, 0.02, 0}}, 0.6, 0.4))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ZorviDngDecoder d;
    auto list = parse_list(d, c.list, 3);
    // 53 and 67 are both odd, so the image cannot be split into four equal parts and the seams
    // fall at uneven places.
    auto four = random_image16(53, 67, 3, 12);
    auto one = copy_of(*four);
    const RawSamples before = samples_of(*four);
    list->doApply(d, four.get());
    // The same opcode object runs a second time, so anything it keeps from the first run must not
    // alter the second.
    apply_on_one_thread(*list->opcodes[0], d, *one);
    EXPECT_EQ(compare_image(*four, samples_of(*one)), "");
    // Without this a warp that did nothing would pass, as both images would still equal the input.
    EXPECT_NE(compare_image(*four, before), "");
  }
}

}  // namespace
}  // namespace zv::test
