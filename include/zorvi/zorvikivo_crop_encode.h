/* Crop encoder: writes a rectangle of a baseline JPEG as a new JPEG from the
 * source's quantised coefficient blocks, with the source's quantisation
 * tables, so the rectangle keeps its exact coefficients.
 *
 * The decoder entropy-decodes the rectangle's MCUs; the encoder is made
 * with the rectangle's size and a colour format that matches the source's
 * sampling (2: luma 2x2, 3: 2x1, 14: 1x2, 15: 1x1), gets the header from
 * the source's tables, codes each MCU and is destroyed, which ends the
 * stream and hands the JPEG back. */
#ifndef ZORVI_ZORVIKIVO_CROP_ENCODE_H_
#define ZORVI_ZORVIKIVO_CROP_ENCODE_H_

#include <stdint.h>

#include "zorvi/zorvikivo_encode.h"
#include "zorvi/zv_export.h"

ZV_EXTERN_C_BEGIN

/* `destination` is the output path, or with `to_buffer` set a
 * ZORVIKIVO_OsMalloc block of *capacity bytes (which the encoder may
 * replace by a larger one). Returns the handle, or null. */
ZV_API JEInfo* zjpeg_crop_encoder_init(void* destination, int32_t* capacity, uint32_t width,
                                       int32_t height, uint32_t color_format, int32_t to_buffer);
/* `tables`: 64 values per slot in natural order, null where the source has
 * none; `selectors`: the quantisation slot of each component. Writes the
 * header; returns 1. */
ZV_API int32_t zjpeg_crop_encoder_make_header(JEInfo* handle, const uint16_t* const tables[4],
                                              const uint32_t selectors[4]);
/* Codes one MCU from its blocks (natural order, absolute DC); returns 1. */
ZV_API int32_t zjpeg_crop_encoder_enc(JEInfo* handle, int16_t* const* blocks);
/* Ends the stream; a buffer output hands back its block and length. Returns
 * 1, or 0 for a null handle. */
ZV_API int32_t zjpeg_crop_encoder_destroy(JEInfo* handle, uint8_t** buffer, int32_t* size);

ZV_EXTERN_C_END

#endif /* ZORVI_ZORVIKIVO_CROP_ENCODE_H_ */
