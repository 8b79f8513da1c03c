// Decompression start and the per-scan set-up of a decoder state: the
// colour driver, the upsampler and the decoder slots, chosen once here (the
// master of the row pipeline, above the stages it installs).
#ifndef ZORVI_JPEG_DECODER_MODES_DECOMPRESS_START_H_
#define ZORVI_JPEG_DECODER_MODES_DECOMPRESS_START_H_

#include <cstddef>
#include <cstdint>

#include "jpeg/decoder/engine/decoder_state.h"
#include "jpeg/decoder/engine/decompress_tables.h"

// Installs everything the row pipeline needs once the output geometry is
// known: 200, or 201 (logged) with the state's blocks already released by
// KIVOJ_DeleteDecoderInfo. A configuration that would reach a stage not
// built is refused with "[KIVOJ_StartDecompression:line] <stage> not built".
// KIVOJ_InitDecBeforeScan: the per-scan set-up after the SOS of the scan is
// parsed, 200 or 201 (logged). Both exported (zorvi/kivoj_engine.h).
#include "zorvi/kivoj_engine.h"

namespace zv::jpeg {

// The colour drivers the decompression start chooses from.
enum class ColorDriver {
  kNone,
  kGray,
  kGrayPartial,
  kGrayUpscale,
  kRgb,
  kRgbPartial,
  kRgbUpscale,
  kYccFast,
  kYccFastPartial,
  kYccAccurate,
  kYccAccuratePartial,
  kYccUpscale,
  kYccFastUpscale,
  kCmyk,
  kCmykPartial,
  kCmykUpscale,
  kYcck,
  kYcckPartial,
  kYcckUpscale,
};

// The driver for the state's colour space, output size and region flag;
// kNone for a colour space outside 1..5.
ColorDriver choose_color_driver(const KIVOJ_DecoderInfo* state);
// Its function; null for kNone.
KIVOJ_ColorDriverFn color_driver_function(ColorDriver driver);

// The iMCU-row decoder of one-pass mode: the region member for a region
// state made from a sequential map.
KIVOJ_ImcuRowFn one_pass_row_decoder(bool region_map);

// Whether the slot that takes the state's rows is filled: the 1:1 writer
// when the upsampler set-up installed one, else the colour driver. The row
// controllers that hand rows to the output fail without it (its rows would
// be dropped and the image left blank).
bool output_stage_ready(const KIVOJ_DecoderInfo* state);

}  // namespace zv::jpeg

#endif  // ZORVI_JPEG_DECODER_MODES_DECOMPRESS_START_H_
