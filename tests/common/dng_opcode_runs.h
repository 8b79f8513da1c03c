// DNG opcodes run on the calling thread alone, to hold against their runs
// on the quadrant threads (tests, the opcode fuzz target, the benchmark).
// Header-only.
#ifndef ZORVI_TESTS_COMMON_DNG_OPCODE_RUNS_H_
#define ZORVI_TESTS_COMMON_DNG_OPCODE_RUNS_H_

#include "dng/dng_decoder.h"
#include "dng/dng_image.h"
#include "dng/dng_opcode.h"
#include "dng/dng_opcode_lens.h"

namespace zv::test {

// In-place opcodes and the warps have a one-thread form; the others always
// run on the calling thread.
inline bool has_one_thread_form(zv::dng::ZorviDngOpcode& op) {
  return dynamic_cast<zv::dng::ZorviDngInplaceOpcode*>(&op) != nullptr ||
         dynamic_cast<zv::dng::ZorviDngOpcodeWarpRectilinear*>(&op) != nullptr ||
         dynamic_cast<zv::dng::ZorviDngOpcodeWarpFisheye*>(&op) != nullptr;
}

// What doApply does, on the calling thread: an in-place opcode's
// processArea over the whole image (after getBufferPixelType, as the
// runner calls it), a warp's resample without the quadrant threads.
inline void apply_on_one_thread(zv::dng::ZorviDngOpcode& op, zv::dng::ZorviDngDecoder& d,
                                zv::dng::ZorviDngImage& img) {
  using namespace zv::dng;
  if (auto* inplace = dynamic_cast<ZorviDngInplaceOpcode*>(&op)) {
    inplace->getBufferPixelType(img.pixelType);
    ZorviDngRect all = img.bounds;
    inplace->processArea(d, &img, &all);
  } else if (auto* r = dynamic_cast<ZorviDngOpcodeWarpRectilinear*>(&op)) {
    r->resample(d, &img, false);
  } else if (auto* f = dynamic_cast<ZorviDngOpcodeWarpFisheye*>(&op)) {
    f->resample(d, &img, false);
  } else {
    op.doApply(d, &img);
  }
}

}  // namespace zv::test

#endif  // ZORVI_TESTS_COMMON_DNG_OPCODE_RUNS_H_
