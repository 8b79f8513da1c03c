// Square IDCT kernels on sparse blocks: the vector forms take shortcuts for
// blocks whose lower rows are empty, so every single-coefficient position
// (beside a DC term) and every empty-row pattern must still equal the scalar
// twin.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>

#include "jpeg/decoder/blocks/idct_kernels.h"
#include "tests/jpeg/blocks/idct_test_util.h"

namespace {

using zv::jpeg::IdctKernel;
using zv::test::idct::Block;
using zv::test::idct::OutBlock;

struct Kernel {
  const char* name;
  int n;
  IdctKernel scalar;
  IdctKernel neon;
};

const Kernel kKernels[] = {
    {"islow", 8, zv::jpeg::idct_islow_c, zv::jpeg::idct_islow_neon},
    {"4x4", 4, zv::jpeg::idct_4x4_c, zv::jpeg::idct_4x4_neon},
    {"2x2", 2, zv::jpeg::idct_2x2_c, zv::jpeg::idct_2x2_neon},
};

std::string compare(const Kernel& k, const Block& b, uint32_t col) {
  OutBlock want(k.n, col), got(k.n, col);
  k.scalar(b.quant, b.coef, want.rows(), col);
  k.neon(b.quant, b.coef, got.rows(), col);
  if (!got.written_only_inside()) return "written outside its block";
  return want.first_difference(got);
}

TEST(IdctSparse, OneCoefficientAnywhereEqualsScalarTwin) {
  const int16_t values[] = {1, -1, 300, -2048, 32767, -32768};
  for (const Kernel& k : kKernels) {
    for (int at = 1; at < 64; ++at) {
      for (int16_t v : values) {
        Block b;
        b.coef[0] = 40;
        b.coef[at] = v;
        for (int i = 0; i < 64; ++i) b.quant[i] = static_cast<uint16_t>(1 + (i * 7) % 50);
        EXPECT_EQ(compare(k, b, static_cast<uint32_t>(at % 3)), "")
            << k.name << " coefficient " << at << " = " << v;
      }
    }
  }
}

// Rows filled or left empty in all 256 patterns, full 16-bit values and
// quantisers: shortcuts keyed on empty rows see every combination.
TEST(IdctSparse, EveryEmptyRowPatternEqualsScalarTwin) {
  std::mt19937 rng(51227);
  std::uniform_int_distribution<int> any16(-32768, 32767), q16(0, 65535);
  for (const Kernel& k : kKernels) {
    for (int rows = 0; rows < 256; ++rows) {
      Block b;
      for (int i = 0; i < 64; ++i) {
        b.coef[i] = (rows >> (i / 8)) & 1 ? static_cast<int16_t>(any16(rng)) : 0;
        b.quant[i] = static_cast<uint16_t>(q16(rng));
      }
      EXPECT_EQ(compare(k, b, 1), "") << k.name << " row pattern " << rows;
    }
  }
}

}  // namespace
