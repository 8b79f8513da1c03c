// DC-only iMCU-row decoders for 1/16, 1/32 and 1/64: every MCU is read with
// the 1/8 MCU decoder and the DC coefficient of selected blocks becomes the
// sample, R[((m0 x c0 + 4) >> 3) & 0x3FF], without an IDCT.
//
// The four sampling decoders serve 3-component sequential scans with maximum
// sampling (1,1), (2,2), (1,2) and (2,1). Each call decodes one iMCU row and
// writes one sample per component per sampled MCU, every component at the
// luma position, into row 0 of its sample rows; an iMCU row that gives no
// samples sets the upsampler skip flag and takes the current row back by one.
// The general decoder serves every other scan: each call consumes 2^k iMCU
// rows (k = scale code - 3) and writes, from the first, the blocks of every
// 2^k-th MCU column at the component's own resolution.
//
// Result: 100 row done, 101 below the window, 102 corrupt data (logged, the
// resume column stored). A failed MCU within the last rows of the source span
// becomes a flat MCU and decoding goes on.
//
// Three sampling decoders at 1/8 (4:2:2 (2,1), 4:2:0, 4:4:4) complete the
// family; nothing installs them. Every MCU gives one sample per block,
// R[((m0 x c0) >> 15) & 0x3FF] with m0 and c0 signed 16-bit: luma blocks at
// x = 2c and 2c + 1 (4:2:0: of rows 0 and 1), chroma at x = c; 4:4:4 at
// x = c. They replay the DC scan records of a two-thread decode as the 1/8
// whole-width decoder does, and hand a layout they do not serve to it.
#ifndef ZORVI_JPEG_DECODER_BLOCKS_DC_ONLY_H_
#define ZORVI_JPEG_DECODER_BLOCKS_DC_ONLY_H_

#include <cstdint>
#include <cstring>

#include "jpeg/decoder/engine/decoder_state.h"

namespace zv::jpeg {

// The 1 x 1 IDCT of a block: R[((m0 x c0 + 4) >> 3) & 0x3FF] with `range`
// the clamp table + 128, m0 and c0 taken as unsigned 16-bit values (only the
// low bits of the product matter).
inline uint8_t dc_sample(const uint8_t* range, const uint16_t* multipliers, const int16_t* block) {
  const uint32_t m0 = multipliers[0];
  const uint32_t c0 = static_cast<uint16_t>(block[0]);
  return range[((m0 * c0 + 4) >> 3) & 0x3FFu];
}

// The sample of the 1/8 sampling decoders: R[((m0 x c0) >> 15) & 0x3FF]
// with m0 and c0 taken as signed 16-bit values.
inline uint8_t dc_sample_q15(const uint8_t* range, const uint16_t* multipliers,
                             const int16_t* block) {
  const int32_t v = static_cast<int32_t>(static_cast<int16_t>(multipliers[0])) * block[0];
  return range[(v >> 15) & 0x3FF];
}

// Whether the 2 x 2 IDCT (idct_2x2_c and its NEON twin) sees a block as its
// DC alone: every other coefficient it reads (the rest of row 0 and rows 1,
// 3, 5 and 7) is zero.
inline bool dc_alone_for_2x2(const int16_t* block) {
  uint64_t rest = static_cast<uint16_t>(block[1]) | static_cast<uint16_t>(block[2]) |
                  static_cast<uint16_t>(block[3]);
  constexpr int kGroups[] = {4, 8, 12, 24, 28, 40, 44, 56, 60};  // four coefficients each
  for (int at : kGroups) {
    uint64_t v;
    std::memcpy(&v, block + at, sizeof(v));
    rest |= v;
  }
  return rest == 0;
}

// The value of all four outputs of the 2 x 2 IDCT of such a block, in the
// kernel's arithmetic: the 16-bit dequantised DC, the first pass kept to 16
// bits, the second descaled by 20 with the level shift, clamped.
inline uint8_t dc_sample_2x2(const uint16_t* quant, const int16_t* block) {
  const auto low16 = [](uint32_t v) { return static_cast<int32_t>(static_cast<int16_t>(v)); };
  const int32_t dc = low16(static_cast<uint32_t>(block[0]) * quant[0]);
  const int32_t work = low16(static_cast<uint32_t>(dc) * 4u);
  const int32_t v = (work * 32768 + (1 << 19) + (128 << 20)) >> 20;
  return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
}

// Sample positions of the sampling decoders by maximum sampling (h, v), with
// k = scale code - 3: iMCU rows where d mod 2^(k - row_less) is 0 (half the
// period when row_mid), MCU columns c where c mod 2^(k - col_less) is 0, at
// x = c >> (k - col_less).
struct DcSampling {
  uint8_t h, v;
  uint32_t row_less;
  bool row_mid;
  uint32_t col_less;
  bool luma_pair;    // luma = mean of the samples of blocks 0 and 1
  int chroma_block;  // Cb block; Cr follows
  int blocks;        // blocks per MCU of the layout
};

// The sampling layout of the scan: three components, the luma blocks of one
// of the four samplings, then one block of each chroma component; null for
// any other scan (the general decoder's).
const DcSampling* dc_sampling_of(const KIVOJ_DecoderInfo* state);

// The samples of the MCU in the buffer (sampling layout `s`) at column x of
// row 0 of each component's sample rows.
void dc_write_sampled(KIVOJ_DecoderInfo* state, uint8_t*** output, const DcSampling& s, uint32_t x);

// The blocks of MCU column c (MCU row offset o) of the general layout: block
// (r, x) of a component lands at row o + r, column (c >> k) x MCU width + x,
// less left[i] for scan component i when `left` is given (columns left of it
// are dropped).
void dc_write_blocks(KIVOJ_DecoderInfo* state, uint8_t*** output, uint32_t c, uint32_t o,
                     uint32_t k, const uint64_t* left);

// MCU rows of iMCU row `imcu` of the scan.
uint32_t dc_mcu_rows_of(const KIVOJ_DecoderInfo* state, uint32_t imcu);

}  // namespace zv::jpeg

extern "C" {
int KIVOJ_DecodeSingleiMcuResize16_YUV444(KIVOJ_DecoderInfo* state, uint8_t*** output);
int KIVOJ_DecodeSingleiMcuResize16_YUV420(KIVOJ_DecoderInfo* state, uint8_t*** output);
int KIVOJ_DecodeSingleiMcuResize16_YUV422H1V2(KIVOJ_DecoderInfo* state, uint8_t*** output);
int KIVOJ_DecodeSingleiMcuResize16_YUV422H2V1(KIVOJ_DecoderInfo* state, uint8_t*** output);
int KIVOJ_DecodeSingleiMcuResizeMore16(KIVOJ_DecoderInfo* state, uint8_t*** output);
int KIVOJ_DecodeSingleiMcuResize8to1_YUV422H2V1(KIVOJ_DecoderInfo* state, uint8_t*** output);
int KIVOJ_DecodeSingleiMcuResize8to1_YUV420(KIVOJ_DecoderInfo* state, uint8_t*** output);
int KIVOJ_DecodeSingleiMcuResize8to1_YUV444(KIVOJ_DecoderInfo* state, uint8_t*** output);
}

#endif  // ZORVI_JPEG_DECODER_BLOCKS_DC_ONLY_H_
