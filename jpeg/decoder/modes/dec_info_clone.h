// Decode-info record clones: the child records that region, band, strip and
// second-decoder decodes work on. A clone has its own input source over the
// parent's data, the parent's output format, options and sizes, shares the
// parent's kept decoder state when the parent keeps a region map, and sits in
// one of the parent's child slots so that cancelling the parent reaches it.
//
// A clone lives until its user destroys it with ZORVIKIVO_DestroyDecInfo,
// which frees its slot in the parent; a user that shares the parent's kept
// state clears the clone's kept-state field first. Parents outlive their
// clones. A clone over memory (kinds 1 and 5) never owns the parent's bytes.
#ifndef ZORVI_JPEG_DECODER_MODES_DEC_INFO_CLONE_H_
#define ZORVI_JPEG_DECODER_MODES_DEC_INFO_CLONE_H_

#include <cstdint>

#include "zorvi/zorvikivo.h"

// A clone of `parent` over a new source of the same kind (a path is opened
// again, memory and stream callbacks are shared; a caller FILE and kind 3
// cannot be cloned) with the rectangle and sample size given. Null for a
// null parent, a kind that cannot be cloned, or a failed creation (the error
// word as ZORVIKIVO_CreateDecInfo sets it). With all 32 slots taken the
// clone is returned unregistered.
DecInfo* KIVOJ_CreateTemporaryDecInfo(DecInfo* parent, int32_t x, int32_t y, int32_t width,
                                      int32_t height, int32_t sample_size);

// The same clone over an input source the caller names (any kind that
// ZORVIKIVO_CreateDecInfo takes), with no rectangle and sample size 0.
DecInfo* KIVOJ_CreateTemporaryDecInfoWithIIO(DecInfo* parent, uint32_t kind, void* source,
                                             int32_t size);

#endif  // ZORVI_JPEG_DECODER_MODES_DEC_INFO_CLONE_H_
