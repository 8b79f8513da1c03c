/* Incremental JPEG encoding: a state fed one iMCU row of planar YUV 4:2:0 at
 * a time; entropy-only coding of MCUs whose quantised blocks the caller
 * already has, row by row or column by column (one coded stream per MCU
 * row, joined with restart markers at the end); and two table-driven YUV
 * 4:2:0 to RGB565 converters.
 *
 * Block-pointer sets: each MCU is given as 10 consecutive block pointers
 * (64 coefficients each, natural order, in the MCU's block order); the
 * entropy-only calls take the sets of consecutive MCUs one after another.
 *
 * Incremental order: ivo_jpeg_enc_mcu_init, ivo_jpeg_enc_muc_process once
 * per iMCU row until the rows done reach the height, optionally
 * ivo_jpeg_enc_mcu__get_encdata, then ivo_jpeg_enc_mcu_finish. Each block
 * holds one iMCU row: 16 rows of Y (width bytes each), then 8 rows of U and
 * 8 of V (ceil(width / 2) bytes each). */
#ifndef ZORVI_ZORVIKIVO_ENCODE_MCU_H_
#define ZORVI_ZORVIKIVO_ENCODE_MCU_H_

#include <stdint.h>

#include "zorvi/zorvikivo_encode.h"
#include "zorvi/zv_export.h"

ZV_EXTERN_C_BEGIN

/* Builds the state and writes the header; null when it cannot be built. */
ZV_API JEInfo* ivo_jpeg_enc_mcu_init(JpegEncParam* param, EncOutputDesc* output, HuffSpecArea* area,
                                     EncSourceSpec* source);
/* Encodes one iMCU row from `yuv`; adds the row's height to the rows done
 * and stores them. Returns 1. */
ZV_API int32_t ivo_jpeg_enc_muc_process(JEInfo* state, uint8_t* yuv, int32_t* rows_done);
ZV_API int32_t ivo_jpeg_enc_col_muc_process(JEInfo* state, uint8_t* yuv, int32_t* rows_done);
/* Writes the trailer, hands back the sink's buffer and size (either may be
 * null) and releases the state. A null state does nothing. */
ZV_API void ivo_jpeg_enc_mcu_finish(JEInfo* state, uint8_t** buffer, int32_t* size);
/* The sink's buffer and the bytes in use in it; returns the bytes. */
ZV_API int32_t ivo_jpeg_enc_mcu__get_encdata(JEInfo* state, uint8_t** buffer, int32_t* used);

/* Codes the MCUs of the current iMCU row from `sets`; 1, or 0 with the
 * resume point saved. */
ZV_API int32_t __ivo_jpeg_enc_entroy_encoder(JEInfo* state, int16_t* const* sets, int32_t* rows_done);
ZV_API int32_t __PendrelJpegEncEntroyEncoder(JEInfo* state, int16_t* const* sets, int32_t* rows_done);

/* Column coding: one memory stream per MCU row. Init returns 1, or 0 when a
 * stream cannot be allocated. Each column call codes one MCU of every row
 * (the sets in row order) and stores the column position in pixels; the
 * finish pads every stream to a byte and appends them to the state's own
 * sink with a restart marker between rows. The state's restart interval
 * must be the MCUs per row or a divisor of it. */
ZV_API int32_t __ivo_jpeg_enc_col_encoder_init(JEInfo* state);
ZV_API int32_t __ivo_jpeg_enc_col_entroy_encoder(JEInfo* state, int16_t* const* sets, int32_t* position);
ZV_API int32_t __ivo_jpeg_enc_col_encoder_finish(JEInfo* state);

/* Colour tables of the converters (chroma centred on 127; 16 fractional
 * bits) and the range table, indexed at 512 + value. */
ZV_API extern const int32_t ivo_EnCrrTab[256];
ZV_API extern const int32_t ivo_EnCbbTab[256];
ZV_API extern const int32_t ivo_EnCrgTab[256];
ZV_API extern const int32_t ivo_EnCbgTab[256];
ZV_API extern const uint8_t ivo_EnRangeTalbe[1024];

/* width x height RGB565 pixels, rows packed. Planar: U (ceil(w/2) x
 * ceil(h/2)) after Y, V after U. Interleaved: V, U pairs after Y. Return 1. */
ZV_API int32_t ivo_YUV420toRGB565(const uint8_t* yuv, int32_t width, int32_t height, uint16_t* rgb565);
ZV_API int32_t ivo_PYV0420toRGB565(const uint8_t* yvu, int32_t width, int32_t height, uint16_t* rgb565);

ZV_EXTERN_C_END

#endif /* ZORVI_ZORVIKIVO_ENCODE_MCU_H_ */
