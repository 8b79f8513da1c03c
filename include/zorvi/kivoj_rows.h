/* Row pipeline of the JPEG engine that the decode drivers call: the row
 * controllers and the whole-width iMCU-row decoder. The records are opaque
 * here; the engine's internal headers define them.
 *
 * Row controllers: (state, output row array, the caller's row counter, rows
 * the caller can take) -> 0 call again, 100 an iMCU row was decoded, 101 the
 * end, 201 failure (the check function stopped the decode, or corrupt data).
 * Corrupt data leaves the state unusable: every later call on it returns 201
 * and decodes nothing (a stop by the check function does not; the next call
 * goes on). The caller tests the decode-info status before each call, sets its counter
 * to 0, passes one row and adds the counter to the state's current row.
 *
 * iMCU-row decoders: (state, per component an array of sample-row pointers)
 * -> 100 row done, 101 stop, 102 corrupt data (also for a state that an
 * earlier failure left unusable). */
#ifndef ZORVI_KIVOJ_ROWS_H_
#define ZORVI_KIVOJ_ROWS_H_

#include <stdint.h>

#include "zorvi/zv_export.h"

ZV_EXTERN_C_BEGIN

struct KIVOJ_DecoderInfo;

ZV_API int KIVOJ_ProcessData(struct KIVOJ_DecoderInfo* state, uint8_t** out_rows,
                             uint32_t* out_row_ctr, uint32_t out_rows_avail);
ZV_API int KIVOJ_ProcessDataRegion(struct KIVOJ_DecoderInfo* state, uint8_t** out_rows,
                                   uint32_t* out_row_ctr, uint32_t out_rows_avail);
ZV_API int KIVOJ_ProcessDataSkipRow(struct KIVOJ_DecoderInfo* state, uint8_t** out_rows,
                                    uint32_t* out_row_ctr, uint32_t out_rows_avail);
/* Partial window at full size: 101 once the window's rows are complete. */
ZV_API int KIVOJ_ProcessDataPartial(struct KIVOJ_DecoderInfo* state, uint8_t** out_rows,
                                    uint32_t* out_row_ctr, uint32_t out_rows_avail);
/* Empty by design: an entry kept for callers that link to it. */
/* Reduced scales and 3/8 of sequential frames (each iMCU row handed over in
 * one go), and progressive frames at full size, at reduced scales, and the
 * recording pass of a region map (no rows). */
ZV_API int KIVOJ_ProcessData_resize(struct KIVOJ_DecoderInfo* state, uint8_t** out_rows,
                                    uint32_t* out_row_ctr, uint32_t out_rows_avail);
ZV_API int KIVOJ_ProgProcessData(struct KIVOJ_DecoderInfo* state, uint8_t** out_rows,
                                 uint32_t* out_row_ctr, uint32_t out_rows_avail);
ZV_API int KIVOJ_ProgProcessData_resize(struct KIVOJ_DecoderInfo* state, uint8_t** out_rows,
                                        uint32_t* out_row_ctr, uint32_t out_rows_avail);
ZV_API int KIVOJ_ProgProcessDataScan(struct KIVOJ_DecoderInfo* state, uint8_t** out_rows,
                                     uint32_t* out_row_ctr, uint32_t out_rows_avail);
/* Entropy-only pass of a sequential frame (the region map): one iMCU row
 * per call, recorded into the state's entropy record table; `rows` gets 1.
 * Mode 0 records, mode 1 writes DC scan records (needs `data`). 0, 100,
 * 101 (the end) or 201. */
ZV_API int KIVOJ_ProcessDataScan(struct KIVOJ_DecoderInfo* state, uint32_t* rows, void* data,
                                 int32_t mode);
ZV_API void SetMidPoint(void);
/* Controllers of a two-thread decode (dualdecode_jpeg): one iMCU row is
 * decoded (skip 0) or only entropy-decoded (skip non-zero, its rows passed
 * without output), and every row of it is handed over before the next iMCU
 * row; full size and reduced scales. Results as for the others. */
ZV_API int KIVOJ_ProcessMCU(struct KIVOJ_DecoderInfo* state, uint8_t** out_rows,
                            uint32_t* out_row_ctr, uint32_t out_rows_avail, int32_t skip);
ZV_API int KIVOJ_ProcessDataMCU_resize(struct KIVOJ_DecoderInfo* state, uint8_t** out_rows,
                                       uint32_t* out_row_ctr, uint32_t out_rows_avail,
                                       int32_t skip);

ZV_API int KIVOJ_DecodeSingleiMcu(struct KIVOJ_DecoderInfo* state, uint8_t*** output);
/* Entropy-decodes one iMCU row without samples: 100, 101 past the window or
 * after the last iMCU row (also for damage in the last 16 rows), 102
 * corrupt data. */
ZV_API int KIVOJ_SkipSingleiMcu(struct KIVOJ_DecoderInfo* state);

ZV_EXTERN_C_END

#endif /* ZORVI_KIVOJ_ROWS_H_ */
