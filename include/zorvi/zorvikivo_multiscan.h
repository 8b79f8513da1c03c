/* Multi-core decoding at 1/8, 1/16 and 1/32 of sequential files without
 * restart markers, and the entropy-only scan tasks it is built from.
 *
 * KIVOJ_Decode_Dualcore_8to1_NoWait is the row loop the decode driver runs
 * for those scales when a parallel decode was asked for. It chooses the
 * record's multiscan interval (the chunk size of the speculative scans) from
 * the image's pixels per input byte. While the calling thread decodes from
 * the start of the scan, pool workers scan later chunks of the compressed
 * data from guessed starts (scan_n_merge_jpeg), and the chunks are merged
 * in order into the calling thread's decoder, which proves at each chunk
 * that the guess has found the MCUs before it uses what the chunk found
 * (see jpeg/decoder/engine/chunk_merge.h): the output is always the
 * single-thread decode's, for every image size. Restart intervals, inputs
 * other than memory and paths (FILE streams, callbacks), windows and inputs
 * too small to share take the single-thread row loop. Results are the row-controller
 * codes: 0 for a frame that is not sequential, 201 on failure, running out
 * of memory or cancellation, else the last row result. The fifth argument
 * is not read.
 *
 * scan_n_merge_jpeg is the chunk task of that decode (a KIVOJ_ScanTask the
 * decode made); with no decode behind the task it does nothing. Returns 0.
 *
 * scan_jpeg and scan_jpeg_mid_point are pool tasks (zv_threadpool_fn) over a
 * KIVOJ_ScanTask: they run the entropy-only row controller
 * (KIVOJ_ProcessDataScan) over the task's decoder state, which must carry an
 * entropy-state table (a region-map state), recording the entropy state
 * every N MCUs into it. Both return 0. */
#ifndef ZORVI_ZORVIKIVO_MULTISCAN_H_
#define ZORVI_ZORVIKIVO_MULTISCAN_H_

#include <stdint.h>

#include "zorvi/kivoj_engine.h"
#include "zorvi/zorvikivo.h"
#include "zorvi/zv_export.h"

ZV_EXTERN_C_BEGIN

struct KIVOJ_DecoderInfo;

/* One entropy-only scan. */
typedef struct KIVOJ_ScanTask {
  struct KIVOJ_DecoderInfo* state; /* the state scanned (borrowed) */
  DecInfo* dec;                    /* its record: the status word cancels the scan (borrowed) */
  int32_t scan_flag;               /* mode of the scan-mode decoder (0: entropy states) */
  int32_t chunk;                   /* chunk number */
  /* scan_jpeg stops once the input position passes this (0: no chunk end). */
  int32_t chunk_end;
  /* 0 ready, 3 finished; another thread may store 4 to stop the scan at its
   * next row (use atomic stores). */
  int32_t scan_state;
  int32_t result; /* the last row result */
  /* scan_n_merge_jpeg only: the state chunks merge into and the multi-core
   * decode the chunk belongs to (both borrowed; null for the other tasks). */
  struct KIVOJ_DecoderInfo* main;
  void* run;
} KIVOJ_ScanTask;

ZV_API int KIVOJ_Decode_Dualcore_8to1_NoWait(DecInfo* dec, KIVOJ_OutputRequest* request,
                                             struct KIVOJ_DecoderInfo* state, uint32_t row_limit,
                                             int32_t scale);

ZV_API uint32_t scan_n_merge_jpeg(void* task);
ZV_API uint32_t scan_jpeg(void* task);
ZV_API uint32_t scan_jpeg_mid_point(void* task);

ZV_EXTERN_C_END

#endif  // ZORVI_ZORVIKIVO_MULTISCAN_H_
