// Region decoding from a region map (region_map.h). The exported entries
// are declared in zorvi/zorvikivo_region.h.
//
// A region decode works on a clone of the caller's record that carries the
// rectangle and the sample size and borrows the parent's kept decoder state
// (the map). Its decoder state comes from KIVOJ_GetJpegRegionInfo: for a
// sequential map a region clone state (KIVOJ_RegionInitialize, region-map
// mode 2) that borrows the entropy record table; for a progressive map a
// fresh state (the header parsed again, region-map mode 1) that borrows the
// per-scan tables. Either is released detached from the borrowed tables,
// so the map outlives any number of region decodes; several may run at once
// on one parent, each with its own clone, input source and state.
#ifndef ZORVI_JPEG_DECODER_MODES_REGION_DECODE_H_
#define ZORVI_JPEG_DECODER_MODES_REGION_DECODE_H_

#include "jpeg/decoder/engine/decoder_state.h"
#include "zorvi/kivoj_engine.h"
#include "zorvi/zorvikivo.h"

// The decoder state of a region decode of `dec` (a clone whose kept state
// holds a region map) through `window`, or null: no kept state, a kept
// state without a map, or a failed initialisation.
KIVOJ_DecoderInfo* KIVOJ_GetJpegRegionInfo(DecInfo* dec, KIVOJ_StreamWindow* window,
                                           KIVOJ_OutputRequest* request);

#endif  // ZORVI_JPEG_DECODER_MODES_REGION_DECODE_H_
