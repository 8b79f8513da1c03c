// One-dimensional functions: combinators, the secant inverse, and sampled
// tables with their guard entry, range check, sub-sampling and 16-bit form.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <thread>
#include <vector>

#include "dng/dng_1d_function.h"
#include "tests/dng/dng_test_util.h"

namespace {

using namespace zv::dng;
using zv::test::run_dng;

// A function from a lambda that records where it was evaluated.
class Probe : public ZorviDng1dFunction {
 public:
  explicit Probe(std::function<double(double)> f) : f_(std::move(f)) {}
  double evaluate(double x) const override {
    xs.push_back(x);
    return f_(x);
  }
  mutable std::vector<double> xs;

 private:
  std::function<double(double)> f_;
};

TEST(Dng1dFunction, CombinatorsAndTheSecantInverse) {
  const ZorviDng1dFunction& id = ZorviDng1dIdentity::GET();
  EXPECT_TRUE(id.isIdentity());
  EXPECT_EQ(id.evaluate(0.3), 0.3);
  EXPECT_EQ(id.evaluateInverse(0.7), 0.7);
  const ZorviDng1dFunction* other = nullptr;
  std::thread t([&] { other = &ZorviDng1dIdentity::GET(); });
  t.join();
  EXPECT_EQ(other, &id);

  // The intermediate value of a concatenation is pinned to [0, 1].
  Probe over([](double) { return 1.5; }), under([](double) { return -0.5; });
  Probe half([](double x) { return x / 2 + 0.25; });
  EXPECT_EQ(ZorviDng1dConcatenate(over, half).evaluate(0.2), 0.75);
  EXPECT_EQ(ZorviDng1dConcatenate(under, half).evaluate(0.2), 0.25);
  EXPECT_EQ(ZorviDng1dConcatenate(id, half).evaluate(0.5), 0.5);
  EXPECT_FALSE(ZorviDng1dConcatenate(id, half).isIdentity());
  EXPECT_TRUE(ZorviDng1dConcatenate(id, id).isIdentity());
  EXPECT_TRUE(ZorviDng1dInverse(id).isIdentity());
  EXPECT_FALSE(ZorviDng1dInverse(half).isIdentity());

  // A constant function: |y1 - y0| < 1e-10 at once, so 1.0 after two evaluations.
  Probe flat([](double) { return 0.4; });
  EXPECT_EQ(flat.evaluateInverse(0.9), 1.0);
  EXPECT_EQ(flat.xs.size(), 2u);

  // A strictly increasing curve: at most 30 steps, never outside [0, 1].
  Probe gamma([](double x) { return std::pow(x, 2.2); });
  for (double y : {0.0, 1e-6, 0.01, 0.18, 0.5, 0.99, 1.0, 1.5, -0.5}) {
    SCOPED_TRACE(y);
    gamma.xs.clear();
    const double x = gamma.evaluateInverse(y);
    EXPECT_LE(gamma.xs.size(), 32u);
    for (double v : gamma.xs) {
      EXPECT_GE(v, 0.0);
      EXPECT_LE(v, 1.0);
    }
    const double want = std::pow(std::min(std::max(y, 0.0), 1.0), 1 / 2.2);
    if (y > 0.005 && y <= 1.0) {
      EXPECT_NEAR(x, want, 1e-9);
    }
  }
  // A NaN target stays inside [0, 1] too.
  gamma.xs.clear();
  const double x = gamma.evaluateInverse(std::numeric_limits<double>::quiet_NaN());
  EXPECT_GE(x, 0.0);
  EXPECT_LE(x, 1.0);
  for (double v : gamma.xs) EXPECT_TRUE(v >= 0.0 && v <= 1.0) << v;

  // The inverse swaps evaluate and evaluateInverse; a concatenation's
  // inverse chains both inverses without pinning.
  ZorviDng1dInverse inv(half);
  EXPECT_EQ(inv.evaluateInverse(0.5), 0.5);
  EXPECT_NEAR(inv.evaluate(0.5), 0.5, 1e-12);
  ZorviDng1dInverse inv_gamma(gamma);
  const ZorviDng1dConcatenate chain(half, inv_gamma);
  EXPECT_NEAR(chain.evaluateInverse(0.8), (std::pow(0.8, 2.2) - 0.25) * 2, 1e-9);
}

TEST(Dng1dTable, IdentityTableAndItsRange) {
  ZorviDng1dTable table(4096);
  table.initialize(ZorviDng1dIdentity::GET(), false);
  EXPECT_EQ(table.bufferBytes, 8u + 4u * 4096);
  EXPECT_EQ(table.table[4096], 1.0f);
  EXPECT_EQ(table.table[4097], table.table[4096]);
  for (uint32_t i = 0; i <= 4096; ++i) ASSERT_EQ(table.table[i], static_cast<float>(i * (1.0 / 4096))) << i;
  EXPECT_EQ(table.interpolate(0.5f), 0.5f);
  EXPECT_EQ(table.interpolate(1.0f), 1.0f);
  EXPECT_EQ(table.interpolate(0.0f), 0.0f);
  // Just outside [0, 1] still interpolates (extrapolating at the low end,
  // reading the guard entry at the high end).
  const float s = 4096.0f * -0.0001f;
  EXPECT_EQ(table.interpolate(-0.0001f), (1.0f - s) * table.table[0] + s * table.table[1]);
  EXPECT_EQ(table.interpolate(1.0002f), 1.0f);
  for (float bad : {-0.001f, 1.0003f, 2.0f, -1e30f, std::numeric_limits<float>::quiet_NaN(),
                    std::numeric_limits<float>::infinity()}) {
    SCOPED_TRACE(bad);
    auto out = run_dng([&] { table.interpolate(bad); });
    EXPECT_TRUE(out.threw);
    EXPECT_EQ(out.code, kDngErrUnknown);
    ASSERT_EQ(out.lines.size(), 1u);
    EXPECT_EQ(out.lines[0].text,
              "*** Error: Unknown error (ZorviDng1dTable::interpolate parameter out of range) ***\n");
  }
}

TEST(Dng1dTable, SubSampledTablesFollowTheFunction) {
  struct Case {
    const char* name;
    std::function<double(double)> f;
    double tolerance;
  };
  const Case cases[] = {
      {"linear", [](double x) { return 0.2 + 0.5 * x; }, 1e-6},
      {"gamma", [](double x) { return std::pow(x, 1 / 2.4); }, 4e-3},
      {"step", [](double x) { return x < 0.3 ? 0.0 : 1.0; }, 1.0},
      {"steep", [](double x) { return 10.0 * x * x; }, 5e-3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Probe f(c.f);
    ZorviDng1dTable full(4096), sub(4096);
    full.initialize(f, false);
    const size_t full_calls = f.xs.size();
    f.xs.clear();
    sub.initialize(f, true);
    EXPECT_EQ(full_calls, 4097u);
    EXPECT_LT(f.xs.size(), full_calls);
    EXPECT_EQ(sub.table[4097], sub.table[4096]);
    for (uint32_t i = 0; i <= 4096; ++i) ASSERT_NEAR(sub.table[i], full.table[i], c.tolerance) << i;
    // Every sampled point holds the function's value exactly.
    for (double x : f.xs) {
      const uint32_t i = static_cast<uint32_t>(std::lround(x * 4096));
      ASSERT_EQ(sub.table[i], static_cast<float>(c.f(x))) << i;
    }
  }
}

TEST(Dng1dTable, Expand16) {
  std::vector<uint16_t> out(65536);
  ZorviDng1dTable id(4096);
  id.initialize(ZorviDng1dIdentity::GET(), false);
  id.expand16(out.data());
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(out[65535], 65535);
  for (uint32_t k = 0; k < 65536; ++k) ASSERT_NEAR(out[k], k, 1) << k;
  // Values below 0 clamp to 0 instead of converting a negative number.
  Probe negative([](double x) { return -x; });
  ZorviDng1dTable neg(16);
  neg.initialize(negative, false);
  neg.expand16(out.data());
  for (uint32_t k = 0; k < 65536; ++k) ASSERT_EQ(out[k], 0) << k;
  // A table finer than 65535 intervals walks several intervals per output.
  ZorviDng1dTable fine(200000);
  fine.initialize(ZorviDng1dIdentity::GET(), false);
  fine.expand16(out.data());
  EXPECT_EQ(out[65535], 65535);
  for (uint32_t k = 0; k < 65536; ++k) ASSERT_NEAR(out[k], k, 1) << k;
}

}  // namespace
