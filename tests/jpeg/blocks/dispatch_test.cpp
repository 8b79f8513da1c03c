// Every kernel family of the JPEG decoder has one dispatch point, and it
// obeys the force-scalar switch: the scalar twins while the switch is set,
// the NEON bodies otherwise. (The transform families have theirs in
// tests/transform/.)
#include <gtest/gtest.h>

#include "jpeg/decoder/blocks/fast_writer_kernels.h"
#include "jpeg/decoder/blocks/idct_dispatch.h"
#include "jpeg/decoder/blocks/idct_kernels.h"
#include "jpeg/decoder/blocks/upsample.h"
#include "jpeg/decoder/blocks/ycc_rgb_kernels.h"
#include "tests/common/scalar.h"
#include "zorvi/kivoj_idct.h"

namespace zv::jpeg {
namespace {

// True when the family's dispatch point gives the scalar twins (scalar) or
// the NEON bodies (!scalar).
struct Family {
  const char* name;
  bool (*picks)(bool scalar);
};

const Family kFamilies[] = {
    {"idct",
     [](bool scalar) {
       const IdctSet& set = select_idct();
       return set.islow == (scalar ? idct_islow_c : idct_islow_neon) &&
              set.idct_4x4 == (scalar ? idct_4x4_c : idct_4x4_neon) &&
              set.idct_2x2 == (scalar ? idct_2x2_c : idct_2x2_neon) &&
              set.do_islow == (scalar ? idct_islow_entry_c : KIVOJ_DoIdct_islow) &&
              set.full[0] == set.do_islow && set.resize_2to1[0] == set.do_4x4 &&
              set.resize_4to1[0] == set.do_2x2 &&
              set.region_prog[1] == (scalar ? idct_4x4_entry_c : KIVOJ_DoIdct_4x4_Prog);
     }},
    {"ycc_rgb",
     [](bool scalar) {
       return &select_ycc_rgb() == (scalar ? &ycc_rgb_kernels_c() : &ycc_rgb_kernels_neon());
     }},
    {"fast_writer",
     [](bool scalar) {
       return &select_fast_writer() ==
              (scalar ? &fast_writer_kernels_c() : &fast_writer_kernels_neon());
     }},
    {"upsample_replicate",
     [](bool scalar) {
       return select_upsample_replicate() == (scalar ? replicate_h2_row_c : replicate_h2_row_neon);
     }},
};

TEST(KernelDispatch, EveryJpegFamilyObeysTheForceScalarSwitch) {
  for (const Family& f : kFamilies) {
    for (bool scalar : {true, false}) {
      const zv::test::ScopedForceScalar mode(scalar);
      EXPECT_TRUE(f.picks(scalar)) << f.name << (scalar ? " with" : " without") << " the switch";
    }
  }
}

}  // namespace
}  // namespace zv::jpeg
