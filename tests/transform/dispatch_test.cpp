// Every kernel family of the transforms has one dispatch point, and it
// obeys the force-scalar switch: the scalar twin while the switch is set,
// the NEON body otherwise.
#include <gtest/gtest.h>

#include "tests/transform/transform_test_util.h"
#include "transform/chroma_layout_kernels.h"
#include "transform/resize_area_kernels.h"
#include "transform/resize_bilinear_kernels.h"
#include "transform/resize_yuv_kernels.h"
#include "transform/rgba_to_rgb565_kernels.h"
#include "transform/rgba_to_yuv_kernels.h"
#include "transform/rotate_kernels.h"
#include "transform/yuv_rgb_kernels.h"

namespace zv::transform::test {
namespace {

// True when the family's dispatch point gives the scalar twin (scalar) or
// the NEON body (!scalar).
struct Family {
  const char* name;
  // Compares what the dispatch point returns at the moment of the call, so it must run while the
  // matching switch setting is in force. The argument only names the expected twin and does not
  // set the switch.
  bool (*picks)(bool scalar);
};

// The test walks this table alone, so a new kernel family is covered only once it has a row here.
const Family kFamilies[] = {
    {"resize_area",
     [](bool scalar) {
       return select_resize_area() == (scalar ? area_row_rgba_c : area_row_rgba_neon);
     }},
    {"resize_bilinear",
     [](bool scalar) {
       return select_resize_bilinear() == (scalar ? bilinear_row_rgba_c : bilinear_row_rgba_neon);
     }},
    {"resize_yuv",
     [](bool scalar) {
       // The selector returns a reference to a whole kernel set, so comparing addresses is enough
       // to tell the scalar set from the NEON one.
       return &select_resize_yuv() == (scalar ? &resize_yuv_kernels_c() : &resize_yuv_kernels_neon());
     }},
    {"rgba_to_rgb565",
     [](bool scalar) {
       return select_rgba_to_rgb565() == (scalar ? rgba_to_rgb565_row_c : rgba_to_rgb565_row_neon);
     }},
    {"rgba_to_yuv",
     [](bool scalar) {
       return &select_rgba_to_yuv() == (scalar ? &rgba_yuv_kernels_c() : &rgba_yuv_kernels_neon());
     }},
    {"rotate",
     [](bool scalar) {
       const RotateKernels& k = select_rotate();
       // One slot from each of the three tables is compared, each with a different unit size, as a
       // sample of the whole set.
       return k.transpose[kUnit4] == (scalar ? transpose_u32_c : transpose_u32_neon) &&
              k.mirror[kUnit1] == (scalar ? mirror_u8_c : mirror_u8_neon) &&
              k.mirror_in_place[kUnit2] == (scalar ? mirror_in_place_u16_c : mirror_in_place_u16_neon);
     }},
    {"chroma_layout",
     [](bool scalar) {
       // This set is held by value, so its address says nothing and the two function pointers are
       // compared one by one.
       const ChromaLayoutKernels k = select_chroma_layout();
       return k.swap_uv == (scalar ? swap_uv_row_c : swap_uv_row_neon) &&
              k.interleave_uv == (scalar ? interleave_uv_row_c : interleave_uv_row_neon);
     }},
    {"yuv_rgb",
     [](bool scalar) {
       return &select_yuv_rgb() == (scalar ? &yuv_rgb_kernels_c() : &yuv_rgb_kernels_neon());
     }},
};

TEST(KernelDispatch, EveryFamilyObeysTheForceScalarSwitch) {
  for (const Family& f : kFamilies) {
    for (bool scalar : {true, false}) {
      // Must be a named object: a temporary would be gone before the dispatch point is asked on
      // the next statement.
      const ScopedForceScalar mode(scalar);
      EXPECT_TRUE(f.picks(scalar)) << f.name << (scalar ? " with" : " without") << " the switch";
    }
  }
}

}  // namespace
}  // namespace zv::transform::test
