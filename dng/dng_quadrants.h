// The four-quadrant runner of the threaded DNG stages (linearization,
// demosaic, the in-place opcodes, rendering), and the cancel test their
// workers make once per row.
//
// RunQuadrants splits an area into four quadrants at its integer halves
// (top left, top right, bottom left, bottom right), starts one worker per
// quadrant in that order and joins them in the same order before it
// returns. A quadrant whose thread cannot be started runs on the calling
// thread after the others have started. A worker that throws has its
// exception kept; once every worker is joined, the first one kept (in
// quadrant order) is rethrown on the calling thread. Empty quadrants (an
// area one row high, say) are handed to the body like the others; bodies
// simply find nothing to do.
//
// Workers must only write their own quadrant and read shared data that
// nothing writes while they run.
#ifndef ZORVI_DNG_DNG_QUADRANTS_H_
#define ZORVI_DNG_DNG_QUADRANTS_H_

#include <cstdint>

#include "dng/dng_geometry.h"

namespace zv::dng {

class ZorviDngDecoder;

// The quadrants of `area`, in start and join order.
void SplitQuadrants(const ZorviDngRect& area, ZorviDngRect quadrants[4]);

// fn(context, quadrant) for the four quadrants of `area`, each on its own
// thread.
using QuadrantFn = void (*)(void* context, const ZorviDngRect& quadrant);
void RunQuadrants(const ZorviDngRect& area, QuadrantFn fn, void* context);

// The same with any callable taking the quadrant.
template <typename Body>
void run_quadrants(const ZorviDngRect& area, Body& body) {
  RunQuadrants(
      area, [](void* c, const ZorviDngRect& q) { (*static_cast<Body*>(c))(q); }, &body);
}

// True when the decoder's own cancel flag or its parameter block's is 1;
// both are read with relaxed atomic loads. Other values do not cancel.
bool dng_cancel_requested(const ZorviDngDecoder& decoder);

}  // namespace zv::dng

#endif  // ZORVI_DNG_DNG_QUADRANTS_H_
