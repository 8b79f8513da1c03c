// Crop re-encode: a full-size window decode whose decode-info record carries
// a crop encoder (DecInfo::crop_encoder) hands the quantised blocks of the
// window's MCUs, unchanged, to that encoder instead of writing pixels
// (KIVOJ_CropDecodeNEncodeSingleiMcu in partial_rows.h).
//
// The window is taken in whole MCUs, the same way across and down: the
// first MCU column is region x / MCU width and region width / MCU width
// columns follow; the first MCU row is region y / MCU height and region
// height / MCU height rows follow. A window that starts off the MCU grid
// starts at the MCU holding its edge, a last partial MCU is left out, and
// MCUs past the image's last column or row are never coded (an MCU the
// image's edge cuts is coded whole, and the crop ends where the image does).
// The encoder must have been made for crop_output_size of the window.
#ifndef ZORVI_JPEG_DECODER_BLOCKS_CROP_REENCODE_H_
#define ZORVI_JPEG_DECODER_BLOCKS_CROP_REENCODE_H_

#include <cstdint>

#include "frame/dec_info.h"
#include "jpeg/decoder/engine/decoder_state.h"

namespace zv::jpeg {

// The window in MCUs: columns [first_col, first_col + cols) and MCU rows
// [first_row, first_row + rows).
struct CropWindow {
  uint32_t first_col, cols;
  uint32_t first_row, rows;
};

inline bool crop_attached(const DecInfo* info) {
  return info != nullptr && info->crop_encoder.handle != nullptr;
}

// The window of `region` over an image of `width` x `height` with MCUs of
// mcu_width x mcu_height. False when it holds no whole MCU inside the image
// (a negative or empty window, or one that starts past the image).
bool crop_window_of(const DecRegion& region, uint32_t width, uint32_t height, uint32_t mcu_width,
                    uint32_t mcu_height, CropWindow* window);

// The size of the image a crop re-encode of `region` writes, for a source of
// width x height with maximum sampling factors max_h x max_v; 0 x 0 when
// the window holds no whole MCU.
void crop_output_size(const DecRegion& region, uint32_t width, uint32_t height, uint32_t max_h,
                      uint32_t max_v, uint32_t* out_width, uint32_t* out_height);

// The window of the state's decode (its record's region, its image and MCU).
bool crop_window(const KIVOJ_DecoderInfo* state, CropWindow* window);

// The upsampler set-up's crop step, after the fast writer is installed
// (`kind` is the writer kind that survived): nothing without a crop encoder;
// with one, the source's quantisation tables go to the encoder's header and
// the writer becomes the empty one. 201 ("not supported jpeg type") when no
// fast writer kind survived, or when the decode would not run the crop
// decoder (a progressive frame, a reduced scale, no window, a region map),
// when the first scan does not hold every component (the MCUs would miss
// some) or the window holds no whole MCU.
int crop_setup(KIVOJ_DecoderInfo* state, uint32_t kind, bool first);

}  // namespace zv::jpeg

#endif  // ZORVI_JPEG_DECODER_BLOCKS_CROP_REENCODE_H_
