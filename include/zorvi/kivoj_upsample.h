/* Upsampling of the JPEG decoder: the set-up that chooses, per decoder state,
 * how each component reaches output resolution (replication methods or one
 * 1:1 row writer), the per-row drivers the row controllers call, and the
 * replicating upsample methods. The records are opaque here. */
#ifndef ZORVI_KIVOJ_UPSAMPLE_H_
#define ZORVI_KIVOJ_UPSAMPLE_H_

#include <stdint.h>

#include "zorvi/zv_export.h"

ZV_EXTERN_C_BEGIN

struct KIVOJ_DecoderInfo;
struct KIVOJ_ComponentInfo;

/* 200, or 201 on an allocation failure, an unsupported sampling ratio or a
 * crop re-encode the chosen path cannot feed. */
ZV_API int KIVOJ_InitUpsampler(struct KIVOJ_DecoderInfo* state);
/* One output step: upsample a row group when due, then convert rows through
 * the colour driver or hand them to the 1:1 writer. *out_row_ctr advances by
 * the rows consumed. */
ZV_API void KIVOJ_SetupUpsample(struct KIVOJ_DecoderInfo* state, uint8_t** out_rows,
                                uint32_t* out_row_ctr, uint32_t out_rows_avail);
/* The same step without output. */
ZV_API void KIVOJ_SkipRowUpsample(struct KIVOJ_DecoderInfo* state, uint32_t unused,
                                  uint32_t* out_row_ctr, uint32_t out_rows_avail);

/* Upsample methods: (state, component, input rows of the row group, the
 * component's colour-buffer slot). They replicate samples, none interpolates. */
#define KIVOJ_UPSAMPLE_METHOD(name)                                                   \
  ZV_API void name(struct KIVOJ_DecoderInfo* state, struct KIVOJ_ComponentInfo* comp, \
                   uint8_t** input_rows, uint8_t*** color_slot)
KIVOJ_UPSAMPLE_METHOD(KIVOJ_DoFullsizeUpsample);
KIVOJ_UPSAMPLE_METHOD(KIVOJ_DoH2V1Upsample);
KIVOJ_UPSAMPLE_METHOD(KIVOJ_DoH2V2Upsample);
KIVOJ_UPSAMPLE_METHOD(__KIVOJ_DoH2V2Upsample);
KIVOJ_UPSAMPLE_METHOD(KIVOJ_DoIntegralUpsample);
#undef KIVOJ_UPSAMPLE_METHOD

ZV_EXTERN_C_END

#endif /* ZORVI_KIVOJ_UPSAMPLE_H_ */
