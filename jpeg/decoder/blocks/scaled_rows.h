// Whole-width iMCU-row decoding at reduced scales: the 1/2, 1/4 and 1/8
// decoders, the N-to-1 decoder of DC-only passes and the dispatcher that the
// reduced-scale row controllers call. Same row protocol as
// KIVOJ_DecodeSingleiMcu: 100 row done, 101 stop, 102 corrupt data (logged,
// resume position stored); the dispatcher also returns 201 for a scale code
// outside 1..6 and for a DC-only progressive scan without a DC table.
#ifndef ZORVI_JPEG_DECODER_BLOCKS_SCALED_ROWS_H_
#define ZORVI_JPEG_DECODER_BLOCKS_SCALED_ROWS_H_

#include <cstdint>

#include "jpeg/decoder/engine/decoder_state.h"

// Numbers the whole-width and the partial-window reduced-scale decoders share.
namespace zv::jpeg::reduced {
constexpr int32_t kRangeCentre = 128;   // sample of a block whose DC is 0
constexpr uint32_t kLastScaledSlot = 6;  // IDCT slot of the scaled kernels
// Sample size of each scale code decoded from DC coefficients alone.
constexpr int32_t kSampleSizes[] = {0, 0, 0, 0, 16, 32, 64};
}  // namespace zv::jpeg::reduced

extern "C" {
int KIVOJ_DecodeSingleiMcu_resize(KIVOJ_DecoderInfo* state, uint8_t*** output);
int KIVOJ_DecodeSingleiMcuResize2to1(KIVOJ_DecoderInfo* state, uint8_t*** output);
int KIVOJ_DecodeSingleiMcuResize4to1(KIVOJ_DecoderInfo* state, uint8_t*** output);
int KIVOJ_DecodeSingleiMcuResize8to1(KIVOJ_DecoderInfo* state, uint8_t*** output);
// MCU `decode`, `idct` for every block; rows skipped while y x D > d x M x H;
// block rows at row R x o, B rows and columns per block; MCU column k at
// (k x M x MCU sample width) / D; the first `clear_bytes` of each block
// cleared before each MCU.
// One-pass mode: per-component IDCT block sizes from the upsampler set-up;
// the inner MCU decoder for all MCU columns but the last, the edge decoder
// for the last column and for the last output iMCU row.
int KIVOJ_DecompressOnepass(KIVOJ_DecoderInfo* state, uint8_t*** output);
int KIVOJ_DecodeSingleiMcuResizeNto1(KIVOJ_DecoderInfo* state, uint8_t*** output,
                                     KIVOJ_McuDecodeFn decode, KIVOJ_IdctFn idct, uint32_t d,
                                     uint32_t m, uint32_t r, uint32_t b, uint32_t clear_bytes);
}

namespace zv::jpeg {

// The DC-only iMCU-row decoder of a decode at 1/16 and below: the sampling
// decoder of a sequential YCbCr frame of a sampling it serves (while no
// midpoint is held), else the general one. The decoder-slot set-up installs
// it once per decode, so that a midpoint captured later cannot switch
// decoders mid-image.
KIVOJ_ImcuRowFn choose_dc_only_decoder(const KIVOJ_DecoderInfo* state);

}  // namespace zv::jpeg

#endif  // ZORVI_JPEG_DECODER_BLOCKS_SCALED_ROWS_H_
