// Every kernel family of the JPEG encoder has one dispatch point, and it
// obeys the force-scalar switch: the scalar twins while the switch is set,
// the NEON bodies otherwise. (The decoder's families are checked in
// tests/jpeg/blocks/, the transform families in tests/transform/.)
#include <gtest/gtest.h>

#include "jpeg/encoder/fdct_kernels.h"
#include "jpeg/encoder/huffman_block_kernels.h"
#include "jpeg/encoder/rgb_ycc_kernels.h"
#include "tests/common/scalar.h"

namespace zv::jpegenc {
namespace {

struct Family {
  const char* name;
  bool (*picks)(bool scalar);  // the dispatch point gives the scalar (or NEON) forms
};

const Family kFamilies[] = {
    {"fdct",
     [](bool scalar) {
       const FdctKernels& k = select_fdct();
       return k.convsamp == (scalar ? convsamp_c : convsamp_neon_impl) &&
              k.fdct == (scalar ? fdct_islow_c : fdct_islow_neon_impl) &&
              k.quantize == (scalar ? quantize_c : quantize_neon_impl) &&
              k.forward_block == (scalar ? forward_block_c : forward_block_neon);
     }},
    {"huff_block",
     [](bool scalar) {
       return select_huff_block() ==
              (scalar ? huff_encode_one_block_c : huff_encode_one_block_neon_impl);
     }},
    {"rgb_ycc",
     [](bool scalar) {
       const RgbYccKernels& k = select_rgb_ycc();
       return k.rgbx == (scalar ? rgbx_ycc_row_c : rgbx_ycc_row_neon) &&
              k.bgrx == (scalar ? bgrx_ycc_row_c : bgrx_ycc_row_neon) &&
              k.box == (scalar ? box_row_c : box_row_neon);
     }},
};

TEST(KernelDispatch, EveryEncoderFamilyObeysTheForceScalarSwitch) {
  for (const Family& f : kFamilies) {
    for (bool scalar : {true, false}) {
      const zv::test::ScopedForceScalar mode(scalar);
      EXPECT_TRUE(f.picks(scalar)) << f.name << (scalar ? " with" : " without") << " the switch";
    }
  }
}

}  // namespace
}  // namespace zv::jpegenc
