/* Whole-image JPEG decoding into a caller buffer, the sample-size helpers and
 * the exported single-thread row loops. */
#ifndef ZORVI_ZORVIKIVO_DECODE_H_
#define ZORVI_ZORVIKIVO_DECODE_H_

#include <stdint.h>

#include "zorvi/kivoj_engine.h"
#include "zorvi/zorvikivo_codes.h"
#include "zorvi/zorvikivo.h"
#include "zorvi/zv_export.h"

ZV_EXTERN_C_BEGIN

/* Decodes the JPEG of the record's input (at its JPEG offset) into `out`, a
 * canvas of width x height pixels in the record's output format
 * (ZvColorFormat of zorvi/zorvikivo_codes.h, whose comments give each
 * format's buffer size). Returns ZV_DECODE_OK (1), or ZV_DECODE_FAILED (0)
 * with gZORVIKIVO_Error set (ZV_ERROR_*); a format the decode cannot write
 * (RGB888, gray, BGR888, unknown codes, code 9 for a colour file) fails with
 * ZV_ERROR_DECODE_FAILED before anything is written. The record's status
 * word set to 6 by another thread cancels the decode (result 0).
 *
 * Size and scale. The output keeps the image's aspect ratio inside the
 * requested size unless the record's fit mode says otherwise (options AND
 * ZV_OPT_FIT_MASK): ZV_FIT_STRETCH fills the request exactly, ZV_FIT_COVER
 * covers it and cuts the overflow off centred, ZV_FIT_TOP_LEFT and
 * ZV_FIT_EXACT_CANVAS fit inside like the default. A request at least as
 * large as the image gives the image at full size (stretched only in
 * ZV_FIT_STRETCH). A smaller one is decoded at the smallest scale of 1/2,
 * 1/4 and 1/8 (down to 1/64 for large reductions of sequential files of one
 * or three components) whose rounded size still covers the output along the
 * limiting side, then scaled to the output size; a target of 1/16 of the image or less that is no power-of-two
 * reduction is decoded at 1/8 and shrunk. The decode mode
 * (ZORVIKIVO_SetDecMode, ZV_DECODE_MODE_*) trades accuracy for speed.
 *
 * Margins. The output is placed in the canvas centred (top left in
 * ZV_FIT_TOP_LEFT; ZV_FIT_EXACT_CANVAS takes the canvas as the output):
 * pixels of the canvas outside the output are not written, so a caller that
 * wants them blank clears the buffer first. Rotation bits
 * (ZV_OPT_ROTATE_*) turn the output clockwise inside the canvas.
 *
 * YUV output is full range (JFIF: no studio swing). A 4:2:0, 4:2:2 or 4:4:0
 * output takes each chroma sample from the first pixel of its pair (and the
 * even row for the half-height layouts) without averaging, except that a
 * full-size 4:4:4 file written as planar 4:2:0 averages each horizontal
 * pair; reduced decodes replicate each decoded chroma sample over the pixels
 * it covers. */
ZV_API int32_t ZORVIKIVO_DecodeJPEG(DecInfo* dec, void* out, uint32_t width, uint32_t height);

/* Power-of-two sample size that still covers a target of width x height:
 * 8, 4, 2 or 1, and 0 for a side below 1. The 2 form also answers 16. */
ZV_API int32_t getSampleSize(int32_t image_width, int32_t image_height, int32_t target_width,
                             int32_t target_height);
ZV_API int32_t getSampleSize2(int32_t image_width, int32_t image_height, int32_t target_width,
                              int32_t target_height);

/* Row loop over KIVOJ_ProcessData_resize (resize non-zero) or
 * KIVOJ_ProcessData: 0 for a frame that is not sequential or when nothing is
 * left to decode, 201 on failure or cancellation (and for a state an earlier
 * failure left unusable), else the last row result. */
ZV_API int KIVOJ_Decode_Dualcore_Nowait(DecInfo* dec, KIVOJ_OutputRequest* request,
                                        struct KIVOJ_DecoderInfo* state, uint32_t row_limit,
                                        int32_t resize);
/* Kept for callers that link to it; decodes nothing and returns 0. The
 * "Dualcore" loops of this header run on the calling thread only. */
ZV_API int KIVOJ_Decode_Dualcore_8to1(DecInfo* dec, KIVOJ_OutputRequest* request,
                                      struct KIVOJ_DecoderInfo* state, uint32_t row_limit,
                                      int32_t resize);

/* One of the two threads of a two-thread decode of a sequential image. The
 * two tasks share the parent record (its hand-off slot and lock, and the
 * status word that cancels both) and the row-claim array; each has its own
 * decoder state, set up for a whole-image decode in a packed pixel format
 * (RGB565, ARGB, RGBA or BGRA 8888) at the scaled size, over its own input
 * source of the same bytes (memory, or a path; a caller FILE and stream
 * callbacks are refused), writing into the same output buffer. The
 * threads take iMCU rows in turn: a free row is claimed and decoded, a row
 * the other thread claimed is only entropy-decoded, and a thread that falls
 * behind jumps to the position the other published after its last row. */
typedef struct KIVOJ_DualDecodeTask {
  struct KIVOJ_DecoderInfo* state; /* this thread's decoder state; borrowed */
  DecInfo* parent;                 /* hand-off slot, lock and status word; borrowed */
  int32_t* row_claims;             /* per iMCU row: 0 free, 1 claimed, 2 failed; shared */
  int32_t reserved;                /* not read */
  int32_t resize;                  /* 0: full size (KIVOJ_ProcessMCU), else reduced scales
                                      (KIVOJ_ProcessDataMCU_resize) */
  uint32_t row_claim_count;        /* entries of row_claims: at least the image's iMCU rows */
  int32_t took_over;               /* out: 1 once the thread met a row claimed before its
                                      first decode or moved to the other's position */
  int32_t result;                  /* out: 1 the image's rows are all decoded by the two
                                      threads as far as this one saw; 0 failed, cancelled,
                                      or a state the two-thread decode cannot share */
  uint32_t rows_decoded;           /* out: iMCU rows this thread decoded */
} KIVOJ_DualDecodeTask;

/* Thread body of a two-thread decode; returns 0 (the outcome is in the
 * task). Both tasks' threads together give the single-thread decode's output
 * byte for byte. */
ZV_API int32_t dualdecode_jpeg(KIVOJ_DualDecodeTask* task);

ZV_EXTERN_C_END

#endif /* ZORVI_ZORVIKIVO_DECODE_H_ */
