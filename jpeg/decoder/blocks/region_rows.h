// Region iMCU-row decoding: the iMCU-row decoders of a region state made from
// a region map. Each MCU row starts at the recorded MCU column nearest to the
// left of the region (a multiple of N, where the region MCU decoder resumes
// from the entropy record), is decoded only as far as the region's right
// edge, and only its blocks inside the region are transformed, placed from
// the region's aligned left edge on (the edge the writers read from, as for
// the partial-window decoders). Rows above the region are never decoded: the
// row loop starts at the region's first iMCU row.
//
// Results: 100 row done, 101 stop (below the region, or after the last iMCU
// row), 102 corrupt data (logged; the resume position stored) unless the
// damage rule turns the MCU into zeros.
#ifndef ZORVI_JPEG_DECODER_BLOCKS_REGION_ROWS_H_
#define ZORVI_JPEG_DECODER_BLOCKS_REGION_ROWS_H_

#include <cstdint>

#include "jpeg/decoder/engine/decoder_state.h"

extern "C" {
// 1/1, called by the region row controller: finishes the row itself (iMCU
// row counters, 101 after the last iMCU row).
int KIVOJ_RegionDecodeSingleiMcu(KIVOJ_DecoderInfo* state, uint8_t*** output);
// 1/2, 1/4 and 1/8 (plain mode) and one-pass mode at any reduced scale; the
// reduced-scale row controller finishes the row.
int KIVOJ_RegionDecodeSingleiMcuResize2to1(KIVOJ_DecoderInfo* state, uint8_t*** output);
int KIVOJ_RegionDecodeSingleiMcuResize4to1(KIVOJ_DecoderInfo* state, uint8_t*** output);
int KIVOJ_RegionDecodeSingleiMcuResize8to1(KIVOJ_DecoderInfo* state, uint8_t*** output);
int KIVOJ_RegionDecompressOnepass(KIVOJ_DecoderInfo* state, uint8_t*** output);
// 1/16 to 1/64: region states are made down to 1/8 only, so this member of
// the region slot table (which no set-up installs) refuses with 102.
int KIVOJ_RegionDecodeSingleiMcuResizeMore16(KIVOJ_DecoderInfo* state, uint8_t*** output);
// The installed iMCU-row decoder and the row's end: the iMCU row counters,
// 101 after the last iMCU row, else 100; corrupt data or a missing decoder
// gives 201.
int KIVOJ_RegionDecodeSingleiMcu_resize(KIVOJ_DecoderInfo* state, uint8_t*** output);
}

namespace zv::jpeg {

// The region iMCU-row decoder of a region state's scale (null at 1/16 and
// below, where no region decoder is installed).
KIVOJ_ImcuRowFn region_row_decoder(const KIVOJ_DecoderInfo* state);

}  // namespace zv::jpeg

#endif  // ZORVI_JPEG_DECODER_BLOCKS_REGION_ROWS_H_
