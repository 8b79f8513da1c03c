/* Whole-image JPEG decoding into a caller buffer, the sample-size helpers and
 * the exported single-thread row loops. */
#ifndef ZORVI_ZORVIKIVO_DECODE_H_
#define ZORVI_ZORVIKIVO_DECODE_H_

#include <stdint.h>

#include "zorvi/kivoj_engine.h"
#include "zorvi/zorvikivo.h"
#include "zorvi/zv_export.h"

ZV_EXTERN_C_BEGIN

/* Decodes the JPEG of the record's input (at its JPEG offset) into `out`,
 * which holds width x height pixels of the record's output format. Returns 1,
 * or 0 with gZORVIKIVO_Error set. The record's status word set to 6 by
 * another thread cancels the decode (result 0). */
ZV_API int32_t ZORVIKIVO_DecodeJPEG(DecInfo* dec, void* out, uint32_t width, uint32_t height);

/* Power-of-two sample size that still covers a target of width x height:
 * 8, 4, 2 or 1, and 0 for a side below 1. The 2 form also answers 16. */
ZV_API int32_t getSampleSize(int32_t image_width, int32_t image_height, int32_t target_width,
                             int32_t target_height);
ZV_API int32_t getSampleSize2(int32_t image_width, int32_t image_height, int32_t target_width,
                              int32_t target_height);

/* Row loop over KIVOJ_ProcessData_resize (resize non-zero) or
 * KIVOJ_ProcessData: 0 for a frame that is not sequential or when nothing is
 * left to decode, 201 on failure or cancellation, else the last row result. */
ZV_API int KIVOJ_Decode_Dualcore_Nowait(DecInfo* dec, KIVOJ_OutputRequest* request,
                                        struct KIVOJ_DecoderInfo* state, uint32_t row_limit,
                                        int32_t resize);
/* Kept for callers that link to it; decodes nothing and returns 0. */
ZV_API int KIVOJ_Decode_Dualcore_8to1(DecInfo* dec, KIVOJ_OutputRequest* request,
                                      struct KIVOJ_DecoderInfo* state, uint32_t row_limit,
                                      int32_t resize);

ZV_EXTERN_C_END

#endif /* ZORVI_ZORVIKIVO_DECODE_H_ */
