// Fast 1:1 row writers of YCbCr frames decoded at the scaled size: they take
// luma at full width and chroma at its stored size, replicate chroma over
// the luma samples it covers, convert and store in one pass. The upsampler
// set-up installs one per decode in the colour stage's fast-writer slot.
//
// Every writer: (state, luma row r, luma row r + 1, Cb row, Cr row, region
// width w). Rows begin at the aligned column; window column j is luma sample
// a + j with a = column-alignment mask AND region x. The two-row writers
// (4:2:0, 4:2:2 halved vertically) are called for row pairs with r even,
// the others for each window row; every writer advances the output
// pointers and output rows written itself.
//
// - RGB565, RGBA8888, BGRA8888 members: column j takes luma a + j and
//   chroma (a + j) >> 1 (halved widths) or a + j, for every a. RGB565
//   follows the pixel step (1, or -1 for 180-degree output); the 4-byte
//   members write forward.
// - Generic members write the YUV layouts 2, 18 and 19 (anything else only
//   advances); at an odd region x their luma starts one sample later.
// - KIVOJ_YcbcrWriteOutput1to1_NULL (for the crop re-encode, which consumes
//   the rows without pixel output) touches nothing.
#ifndef ZORVI_JPEG_DECODER_BLOCKS_FAST_WRITERS_H_
#define ZORVI_JPEG_DECODER_BLOCKS_FAST_WRITERS_H_

#include <cstdint>

#include "jpeg/decoder/engine/decoder_state.h"

#define ZV_FAST_WRITER(name)                                                         \
  void name(KIVOJ_DecoderInfo* state, const uint8_t* luma0, const uint8_t* luma1,    \
            const uint8_t* cb, const uint8_t* cr, uint32_t width)

ZV_FAST_WRITER(KIVOJ_YcbcrWriteOutput1to1_YUV420);
ZV_FAST_WRITER(KIVOJ_YcbcrWriteOutput1to1_YUV420_toRGB565);
ZV_FAST_WRITER(KIVOJ_YcbcrWriteOutput1to1_YUV420_toRGBA8888);
ZV_FAST_WRITER(KIVOJ_YcbcrWriteOutput1to1_YUV420_toBGRA8888);
ZV_FAST_WRITER(KIVOJ_YcbcrWriteOutput1to1_YUV422_H2V1);
ZV_FAST_WRITER(KIVOJ_YcbcrWriteOutput1to1_YUV422_H2V1_toRGB565);
ZV_FAST_WRITER(KIVOJ_YcbcrWriteOutput1to1_YUV422_H2V1_toRGBA8888);
ZV_FAST_WRITER(KIVOJ_YcbcrWriteOutput1to1_YUV422_H2V1_toBGRA8888);
ZV_FAST_WRITER(KIVOJ_YcbcrWriteOutput1to1_YUV422_H1V2);
ZV_FAST_WRITER(KIVOJ_YcbcrWriteOutput1to1_YUV422_H1V2_toRGB565);
ZV_FAST_WRITER(KIVOJ_YcbcrWriteOutput1to1_YUV422_H1V2_toRGBA8888);
ZV_FAST_WRITER(KIVOJ_YcbcrWriteOutput1to1_YUV422_H1V2_toBGRA8888);
ZV_FAST_WRITER(KIVOJ_YcbcrWriteOutput1to1_YUV444);
ZV_FAST_WRITER(KIVOJ_YcbcrWriteOutput1to1_YUV444_toRGB565);
ZV_FAST_WRITER(KIVOJ_YcbcrWriteOutput1to1_YUV444_toRGBA8888);
ZV_FAST_WRITER(KIVOJ_YcbcrWriteOutput1to1_YUV444_toBGRA8888);
ZV_FAST_WRITER(KIVOJ_YcbcrWriteOutput1to1_NULL);

#undef ZV_FAST_WRITER

// Gray rows to RGBX through a byte table (not called by the decoder): for
// `rows` rows, from row `input_row` of the first component's row array of
// `input` into the successive rows of `output`, each of `count` samples s
// stored as t, t, t, 0xFF with t = table[s].
void ycc_rgb_convert_internal(uint32_t count, const uint8_t* table, uint8_t* const* const* input,
                              uint32_t input_row, uint8_t* const* output, int rows);

namespace zv::jpeg {

// The 1:1 writer stage's set-up, the one writer of the colour stage's
// fast-writer slot and of the rows it takes per call: the member of `kind`
// (kWriter420 .. kWriter444, 4:4:4 from 1/16 on) for the output format
// (RGB565, RGBA8888, BGRA8888, else the generic YUV member); no writer and
// no rows for kWriterNone.
void install_fast_writer(KIVOJ_DecoderInfo* state, uint32_t kind);

}  // namespace zv::jpeg

#endif  // ZORVI_JPEG_DECODER_BLOCKS_FAST_WRITERS_H_
