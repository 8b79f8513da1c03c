// YCbCr colour drivers: the same-size path shared by the accurate and the
// nearest driver. Each converted row goes to the 1:1 writer at the scaled
// width. Rows of a reduced output are counted and consumed without output:
// their accumulation and nearest-sample writers are separate stages.
#include "jpeg/decoder/blocks/color_ycc.h"

using namespace zv::jpeg;

namespace {

void convert_rows(KIVOJ_DecoderInfo* state, uint32_t rows) {
  const KIVOJ_Upsampler* up = state->upsample;
  if (rows >= 1 && up != nullptr && up->color_rows[0] != nullptr &&
      up->color_rows[1] != nullptr && up->color_rows[2] != nullptr) {
    uint32_t index = up->group_row_index;
    for (uint32_t i = 0; i < rows; ++i, ++index) {
      if (state->same_size != 0) {
        // A cover cut keeps the middle of the row, as the gray driver does.
        const uint32_t x = state->span_col_offset;
        KIVOJ_YcbcrWriteOutput1to1(state, up->color_rows[0][index] + x,
                                   up->color_rows[1][index] + x, up->color_rows[2][index] + x,
                                   state->scaled_width - x);
      }
      ++state->color_row_counter;
    }
  }
  state->color_pass_pending = 0;
}

}  // namespace

void KIVOJ_DoYcbcrToRgb(KIVOJ_DecoderInfo* state, uint8_t** /*output_rows*/, uint32_t rows) {
  convert_rows(state, rows);
}

void KIVOJ_DoFastYcbcrToRgb(KIVOJ_DecoderInfo* state, uint8_t** /*output_rows*/, uint32_t rows) {
  convert_rows(state, rows);
}
