// Output size, scale code, one-pass mode, IDCT block sizes, the written
// window and the placement of the output in the caller's canvas.
#ifndef ZORVI_JPEG_DECODER_ENGINE_OUTPUT_GEOMETRY_H_
#define ZORVI_JPEG_DECODER_ENGINE_OUTPUT_GEOMETRY_H_

#include "jpeg/decoder/engine/decoder_state.h"

// Fit modes (decode options AND 0x700).
constexpr uint32_t kFitStretch = 0x700;
constexpr uint32_t kFitCover = 0x300;
constexpr uint32_t kFitExactCanvas = 0x100;
constexpr uint32_t kFitTopLeft = 0x200;

// Plain states: decides the geometry, starts decompression and places the
// output. Null on failure; the caller then releases the state.
KIVOJ_DecoderInfo* KIVOJ_PostInitialize(DecInfo* info, KIVOJ_OutputRequest* request,
                                        KIVOJ_DecoderInfo* state);
// Region clones: the same with the clone rules. Null on failure, the clone
// already released (KIVOJ_DeleteDecoderInfo and ZORVIKIVO_OsFree).
KIVOJ_DecoderInfo* KIVOJ_RegionPostInitialize(DecInfo* info, KIVOJ_OutputRequest* request,
                                              KIVOJ_DecoderInfo* state);

namespace zv::jpeg {

// The stages of the post-initialisation, in calling order around the
// decompression start; `region` selects the clone rules. False on failure.
// Output size, scale code, one-pass mode, block sizes and written window.
bool choose_output_geometry(DecInfo* info, KIVOJ_OutputRequest* request, KIVOJ_DecoderInfo* state,
                            bool region);
// Start pointer, chroma pointers, pixel step and row stride in the canvas.
bool place_output(DecInfo* info, KIVOJ_OutputRequest* request, KIVOJ_DecoderInfo* state,
                  bool region);
// Accumulator rows, output row limit and the upscale positions.
bool finish_geometry(DecInfo* info, KIVOJ_DecoderInfo* state);

}  // namespace zv::jpeg

#endif  // ZORVI_JPEG_DECODER_ENGINE_OUTPUT_GEOMETRY_H_
