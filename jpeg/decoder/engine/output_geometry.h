// Output size, scale code, one-pass mode, IDCT block sizes, the written
// window and the placement of the output in the caller's canvas.
#ifndef ZORVI_JPEG_DECODER_ENGINE_OUTPUT_GEOMETRY_H_
#define ZORVI_JPEG_DECODER_ENGINE_OUTPUT_GEOMETRY_H_

#include "jpeg/decoder/engine/decoder_state.h"
#include "zorvi/zorvikivo_codes.h"

// Fit modes (decode options AND kDecOptFitMask).
constexpr uint32_t kFitStretch = ZV_FIT_STRETCH;
constexpr uint32_t kFitCover = ZV_FIT_COVER;
constexpr uint32_t kFitExactCanvas = ZV_FIT_EXACT_CANVAS;
constexpr uint32_t kFitTopLeft = ZV_FIT_TOP_LEFT;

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
// Whether every block of the MCU has its derived DC and AC tables (and its
// AC skip table when `need_skip`), once the decompression has started.
bool blocks_have_tables(const KIVOJ_DecoderInfo* state, bool need_skip);

}  // namespace zv::jpeg

#endif  // ZORVI_JPEG_DECODER_ENGINE_OUTPUT_GEOMETRY_H_
