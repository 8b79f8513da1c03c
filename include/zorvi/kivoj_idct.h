/* Inverse DCT routines of the JPEG decoder and the tables that select them.
 *
 * Every routine has the same argument list:
 *   range_limit  clamp table of the component, already offset by 128 entries
 *                (routines that saturate by themselves ignore it);
 *   quant        the component's multiplier table in natural order: 64
 *                unsigned 16-bit quantisation values, or, for KIVOJ_DoIdct_8to3
 *                and the fast-integer family, 64 signed 32-bit AAN multipliers
 *                passed through the same pointer type;
 *   coef_block   64 signed 16-bit coefficients in natural order (read only);
 *   output_buf   sample row pointers; output_col the first column written.
 * A routine producing W x H samples writes output_buf[r][output_col + c] for
 * r < H, c < W and nothing else. */
#ifndef ZORVI_KIVOJ_IDCT_H_
#define ZORVI_KIVOJ_IDCT_H_

#include <stdint.h>

#include "zorvi/zv_export.h"

ZV_EXTERN_C_BEGIN

typedef void (*KIVOJ_IdctRoutine)(const uint8_t* range_limit, const uint16_t* quant,
                                  const int16_t* coef_block, uint8_t** output_buf,
                                  uint32_t output_col);

/* Slot tables copied into a decoder state's IDCT slots. */
#define KIVOJ_IDCT_FULL_SLOTS 29
#define KIVOJ_IDCT_RESIZE_SLOTS 7
ZV_API extern const KIVOJ_IdctRoutine pIDctFunc[KIVOJ_IDCT_FULL_SLOTS];
ZV_API extern const KIVOJ_IdctRoutine pIDctFuncIslow[KIVOJ_IDCT_FULL_SLOTS];
ZV_API extern const KIVOJ_IdctRoutine pIDctResizeFunc[KIVOJ_IDCT_RESIZE_SLOTS];
ZV_API extern const KIVOJ_IdctRoutine pIDctResizeFunc2to1[KIVOJ_IDCT_RESIZE_SLOTS];
ZV_API extern const KIVOJ_IdctRoutine pIDctResizeFunc4to1[KIVOJ_IDCT_RESIZE_SLOTS];
ZV_API extern const KIVOJ_IdctRoutine pIDctResizeFunc8to1[KIVOJ_IDCT_RESIZE_SLOTS];
ZV_API extern const KIVOJ_IdctRoutine pIDctResizeFunc8to3[KIVOJ_IDCT_RESIZE_SLOTS];

/* Accurate 8x8 and reduced-size square routines. */
ZV_API void KIVOJ_DoIdct_islow(const uint8_t* range_limit, const uint16_t* quant,
                               const int16_t* coef_block, uint8_t** output_buf, uint32_t output_col);
ZV_API void KIVOJ_DoIdct_4x4(const uint8_t* range_limit, const uint16_t* quant,
                             const int16_t* coef_block, uint8_t** output_buf, uint32_t output_col);
ZV_API void KIVOJ_DoIdct_2x2(const uint8_t* range_limit, const uint16_t* quant,
                             const int16_t* coef_block, uint8_t** output_buf, uint32_t output_col);
ZV_API void KIVOJ_DoIdct_1x1(const uint8_t* range_limit, const uint16_t* quant,
                             const int16_t* coef_block, uint8_t** output_buf, uint32_t output_col);
ZV_API void KIVOJ_DoIdct_4x4_Prog(const uint8_t* range_limit, const uint16_t* quant,
                                  const int16_t* coef_block, uint8_t** output_buf, uint32_t output_col);
ZV_API void KIVOJ_DoIdct_2x2_Prog(const uint8_t* range_limit, const uint16_t* quant,
                                  const int16_t* coef_block, uint8_t** output_buf, uint32_t output_col);
ZV_API void KIVOJ_DoIdct_4x4_t(const uint8_t* range_limit, const uint16_t* quant,
                               const int16_t* coef_block, uint8_t** output_buf, uint32_t output_col);
ZV_API void KIVOJ_DoIdct_2x2_t(const uint8_t* range_limit, const uint16_t* quant,
                               const int16_t* coef_block, uint8_t** output_buf, uint32_t output_col);

/* The reduced routines by scale, for callers that pick them by name (the
 * arguments of the getters are ignored): 1/8 the 1x1, 1/4 the 2x2, 1/2 the
 * 4x4 routine; 3/8 none (null). The index getter gives min(i, 6), its first
 * index 0. */
ZV_API KIVOJ_IdctRoutine KIVOJ_GetDctMethod8to1(void);
ZV_API KIVOJ_IdctRoutine KIVOJ_GetDctMethod4to1(void);
ZV_API KIVOJ_IdctRoutine KIVOJ_GetDctMethod2to1(void);
ZV_API KIVOJ_IdctRoutine KIVOJ_GetDctMethod8to3(void);
ZV_API uint32_t KIVOJ_GetDctMethodIndex(uint32_t index);
ZV_API uint32_t KIVOJ_GetDctMethodIndexFirst(void);

struct KIVOJ_DecoderInfo;

/* Progressive IDCT passes over one iMCU row of coefficients: the whole
 * width, or a window's (100 row done, 101 stop, 102 corrupt, logged). */
ZV_API int KIVOJ_ProgIDct(struct KIVOJ_DecoderInfo* state, uint8_t*** out_bufs);
ZV_API int KIVOJ_ProgIDctPartial(struct KIVOJ_DecoderInfo* state, uint8_t*** out_bufs);
/* The passes of a region state made from a region map: only the blocks
 * between the region's aligned left edge (16 / sample columns) and its right
 * edge, per component in its own columns, placed from that edge on; rows
 * below the region give 101. The first refuses (201) a sample size other
 * than 1, 2, 4 or 8; the second serves sample sizes of 16 and more, which
 * region states never reach (201). */
ZV_API int KIVOJ_RegionProgIDct(struct KIVOJ_DecoderInfo* state, uint8_t*** out_bufs);
ZV_API int KIVOJ_RegionProgIDctMore16(struct KIVOJ_DecoderInfo* state, uint8_t*** out_bufs);

/* The region iMCU-row decoders by scale code 0 to 6 (1/2 twice, 1/4, 1/8,
 * then the DC-only member three times). Nothing reads it. */
typedef int (*KIVOJ_RegionRowRoutine)(struct KIVOJ_DecoderInfo* state, uint8_t*** output);
#define KIVOJ_REGION_ROW_SLOTS 7
ZV_API extern const KIVOJ_RegionRowRoutine pRegionDecodingResize[KIVOJ_REGION_ROW_SLOTS];

/* 3/8 scale: 3x3 samples, 32-bit AAN multipliers. */
ZV_API void KIVOJ_DoIdct_8to3(const uint8_t* range_limit, const uint16_t* quant,
                              const int16_t* coef_block, uint8_t** output_buf, uint32_t output_col);

/* Non-square sizes, columns x rows. */
ZV_API void KIVOJ_DoIdct_8x4(const uint8_t* range_limit, const uint16_t* quant,
                             const int16_t* coef_block, uint8_t** output_buf, uint32_t output_col);
ZV_API void KIVOJ_DoIdct_4x8(const uint8_t* range_limit, const uint16_t* quant,
                             const int16_t* coef_block, uint8_t** output_buf, uint32_t output_col);
ZV_API void KIVOJ_DoIdct_4x2(const uint8_t* range_limit, const uint16_t* quant,
                             const int16_t* coef_block, uint8_t** output_buf, uint32_t output_col);
ZV_API void KIVOJ_DoIdct_2x4(const uint8_t* range_limit, const uint16_t* quant,
                             const int16_t* coef_block, uint8_t** output_buf, uint32_t output_col);
ZV_API void KIVOJ_DoIdct_2x1(const uint8_t* range_limit, const uint16_t* quant,
                             const int16_t* coef_block, uint8_t** output_buf, uint32_t output_col);
ZV_API void KIVOJ_DoIdct_1x2(const uint8_t* range_limit, const uint16_t* quant,
                             const int16_t* coef_block, uint8_t** output_buf, uint32_t output_col);

/* Fast-integer (AAN) family. quant: 64 signed 32-bit multipliers, except
 * KIVOJ_DoIdct8By8 (64 signed 16-bit multipliers), KIVOJ_DoIdct4x4For4x4 and
 * KIVOJ_DoIdct_4to1 (16-bit quantisation values). */
#define KIVOJ_FAST_IDCT(name)                                                   \
  ZV_API void name(const uint8_t* range_limit, const uint16_t* quant, const int16_t* coef_block, \
                   uint8_t** output_buf, uint32_t output_col)
KIVOJ_FAST_IDCT(KIVOJ_DoIdct);
KIVOJ_FAST_IDCT(KIVOJ_DoIdctDither);
KIVOJ_FAST_IDCT(KIVOJ_DoIdct8By8);
KIVOJ_FAST_IDCT(KIVOJ_DoIdct1By1);
KIVOJ_FAST_IDCT(KIVOJ_DoIdct1x1);
KIVOJ_FAST_IDCT(KIVOJ_DoIdct_8to1);
KIVOJ_FAST_IDCT(KIVOJ_DoIdct1By2);
KIVOJ_FAST_IDCT(KIVOJ_DoIdct2By1);
KIVOJ_FAST_IDCT(KIVOJ_DoIdct2By2);
KIVOJ_FAST_IDCT(KIVOJ_DoIdct2By2All);
KIVOJ_FAST_IDCT(KIVOJ_DoIdct3By3);
KIVOJ_FAST_IDCT(KIVOJ_DoIdct4By4);
KIVOJ_FAST_IDCT(KIVOJ_DoIdct5By5);
KIVOJ_FAST_IDCT(KIVOJ_DoIdct6By6);
KIVOJ_FAST_IDCT(KIVOJ_DoIdct7By7);
KIVOJ_FAST_IDCT(KIVOJ_DoIdct_2to1);
KIVOJ_FAST_IDCT(KIVOJ_DoIdct1x1For4x4);
KIVOJ_FAST_IDCT(KIVOJ_DoIdct1x2For4x4);
KIVOJ_FAST_IDCT(KIVOJ_DoIdct2x1For4x4);
KIVOJ_FAST_IDCT(KIVOJ_DoIdct2x2For4x4);
KIVOJ_FAST_IDCT(KIVOJ_DoIdct2x2AllFor4x4);
KIVOJ_FAST_IDCT(KIVOJ_DoIdct3x3For4x4);
KIVOJ_FAST_IDCT(KIVOJ_DoIdct4x4For4x4);
KIVOJ_FAST_IDCT(KIVOJ_DoIdct_4to1_CBCR);
KIVOJ_FAST_IDCT(KIVOJ_DoProgIdct_4to1);
KIVOJ_FAST_IDCT(KIVOJ_DoIdct_4to1);
#undef KIVOJ_FAST_IDCT

/* floor(log2 n) for 1 <= n < 2^31, -1 for 0. */
ZV_API int32_t KIVOJ_LOGN(uint32_t n);

ZV_EXTERN_C_END

#endif /* ZORVI_KIVOJ_IDCT_H_ */
