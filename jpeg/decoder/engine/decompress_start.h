// Decompression start and the per-scan set-up of a decoder state: colour
// driver, component geometry, upsampler, quantisation and IDCT multiplier
// tables, range-limit tables, coefficient controller and decoder slots; the
// sample-row allocator of the upsampler set-up and small accessors.
#ifndef ZORVI_JPEG_DECODER_ENGINE_DECOMPRESS_START_H_
#define ZORVI_JPEG_DECODER_ENGINE_DECOMPRESS_START_H_

#include <cstddef>
#include <cstdint>

#include "jpeg/decoder/engine/decoder_state.h"

// Installs everything the row pipeline needs once the output geometry is
// known: 200, or 201 (logged) with the state's blocks already released by
// KIVOJ_DeleteDecoderInfo.
extern "C" int KIVOJ_StartDecompression(KIVOJ_DecoderInfo* state);

// Per-scan set-up after the SOS of the scan is parsed: 200 or 201 (logged).
int KIVOJ_InitDecBeforeScan(KIVOJ_DecoderInfo* state);

// `rows` row pointers into one block of rows x stride samples, stride =
// `width` rounded up to 64, every sample 128, each row 16-byte aligned.
// Released with KIVO_FakeFree(rows[0]) then KIVO_FakeFree(rows); entry 0 of
// an array of 0 rows is null. `out`, when given, is set to 0. Null (logged)
// on failure or when the sizes do not fit in memory.
uint8_t** KIVOJ_AllocSampleArry(KIVOJ_DecoderInfo* state, uint32_t width, uint32_t rows,
                                uint32_t* out);

// Multiscan interval of a decode-info record.
int32_t zjpeg_get_multiscan_interval(const DecInfo* info);
void zjpeg_set_multiscan_interval(DecInfo* info, int32_t interval);

// Samples per MCU column (not called by the decoder).
uint32_t KIVOJ_GetMcuSampleWidth(const KIVOJ_DecoderInfo* state);
// |gcd(a, b)|, |a| when b is 0 (not called by the decoder).
int32_t KIVOJ_GetGCD(int32_t a, int32_t b);

namespace zv::jpeg {

// Range-limit tables: the stored pointer is 256 entries into a plain block
// of 1408 bytes, valid indexes -256..1151.
constexpr ptrdiff_t kRangeLimitBefore = 256;
constexpr size_t kRangeLimitBytes = 1408;

// The colour drivers the decompression start chooses from.
enum class ColorDriver {
  kNone,
  kGray,
  kGrayPartial,
  kGrayUpscale,
  kGrayReduce,  // gray output between two IDCT scales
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
  kYcck,
  kYcckPartial,
};

// The driver for the state's colour space, output size and region flag;
// kNone for a colour space outside 1..5.
ColorDriver choose_color_driver(const KIVOJ_DecoderInfo* state);
// Its function (null until the colour stage defines it); the start refuses
// a state whose rows would reach a null driver or 1:1 writer.
KIVOJ_ColorDriverFn color_driver_function(ColorDriver driver);

// The iMCU-row decoder of one-pass mode, with or without a region map (null
// while not built: the per-scan set-up then refuses one-pass decodes).
KIVOJ_ImcuRowFn one_pass_row_decoder(bool region_map);

// Whether the slot that takes the state's rows is filled: the 1:1 writer
// when the upsampler set-up installed one, else the colour driver. The start
// refuses a state without it, and the row controllers that hand rows to the
// output fail on one (its rows would be dropped and the image left blank).
bool output_stage_ready(const KIVOJ_DecoderInfo* state);

}  // namespace zv::jpeg

#endif  // ZORVI_JPEG_DECODER_ENGINE_DECOMPRESS_START_H_
