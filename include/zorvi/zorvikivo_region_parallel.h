/* Region decoding on two threads: a rectangle of a JPEG (as
 * ZORVIKIVO_DecodeRegion takes it: columns and rows of the image at
 * 1 / sample, into `out` holding w x h pixels of the record's format) cut
 * into an upper and a lower part, or into row bands that two threads take
 * from a shared job list. Each part goes through its own region decode of
 * the record (its region map when it keeps one), so the pixels equal those
 * of the single-thread ZORVIKIVO_DecodeRegion. Small rectangles, planar
 * output formats (whose planes one row offset cannot place), progressive
 * files (PDecodeRegion) and records without a kept sequential map
 * (P2DecodeRegion) are decoded on the calling thread. Results: 1 when every
 * part decoded, else 0. Region decodes of one record must not overlap other
 * calls that change the record. */
#ifndef ZORVI_ZORVIKIVO_REGION_PARALLEL_H_
#define ZORVI_ZORVIKIVO_REGION_PARALLEL_H_

#include <stdint.h>

#include "zorvi/zorvikivo.h"
#include "zorvi/zorvikivo_parallel.h"
#include "zorvi/zv_export.h"

ZV_EXTERN_C_BEGIN

/* Upper part (h / 2 + (h / 2 & 15) rows) on the calling thread, the lower
 * part on a second one; a part that fails is decoded again on the calling
 * thread with the whole rectangle. */
ZV_API int32_t ZORVIKIVO_PDecodeRegion(DecInfo* dec, void* out, uint32_t scaled_width,
                                       uint32_t scaled_height, int32_t x, int32_t y, int32_t w,
                                       int32_t h, int32_t sample);
/* The worker of ZORVIKIVO_PDecodeRegion (the record is not changed). */
ZV_API int32_t ZORVIKIVO_PDecodeRegionBase(DecInfo* dec, void* out, uint32_t scaled_width,
                                           uint32_t scaled_height, int32_t x, int32_t y,
                                           int32_t w, int32_t h, int32_t sample);
/* Row bands of 128 rows (sample 1), 64 (sample 2) or 16 (larger samples),
 * cut at multiples of that from the image's top, taken greedily by two
 * threads. */
ZV_API int32_t ZORVIKIVO_P2DecodeRegion(DecInfo* dec, void* out, uint32_t scaled_width,
                                        uint32_t scaled_height, int32_t x, int32_t y, int32_t w,
                                        int32_t h, int32_t sample);

/* Builds the record's job list for the rectangle (the record's sample size
 * sets the band height): 1, or 0 for bad arguments, a planar format or a
 * rectangle inside one band. A list already there is replaced. */
ZV_API int32_t KIVOJ_MakeRDJobList(DecInfo* dec, void* out, int32_t x, int32_t y, int32_t w,
                                   int32_t h);
/* Takes the next job of the record's list (its taken field set to 1), or
 * null when none is left. */
ZV_API KIVOJ_BandJob* KIVOJ_GetOneJob(DecInfo* dec);
/* Output pointer of a job of the record's list; null for none. */
ZV_API void* KIVOJ_GetJobOutput(DecInfo* dec, const KIVOJ_BandJob* job);
/* Releases the record's job list. */
ZV_API void KIVOJ_FreeRDJobList(DecInfo* dec);
/* MCU height in pixels of the record's kept decoder state; 0xFFFFFFFF for
 * a null record or none kept. */
ZV_API uint32_t KIVOJ_GetMcuHeight(DecInfo* dec);

/* Thread bodies (take a KIVOJ_ThreadParam; return null). decode_jpeg2: the
 * region decode of the record `dec` for (x, y, width, height) at
 * sample_size into `output`, with width2 x height2 the scaled image size;
 * the result goes to `result`. decode_jpeg_greedy: takes jobs of the
 * record's list until none is left and decodes each (sample_size, width2,
 * height2 as above); `result` is 1 when every job it took decoded. */
ZV_API void* decode_jpeg2(void* param);
ZV_API void* decode_jpeg_greedy(void* param);

ZV_EXTERN_C_END

#endif /* ZORVI_ZORVIKIVO_REGION_PARALLEL_H_ */
