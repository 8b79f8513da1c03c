/* Parallel JPEG decoding: large sequential files decoded on several cores
 * into the caller's buffer, with the pixels ZORVIKIVO_DecodeJPEG gives.
 *
 * Files without restart markers are cut into bands of MCU rows: the calling
 * thread entropy-decodes the image from the top, takes a midpoint at each
 * band boundary and hands the band with it to a pool of workers, then decodes
 * the rows below the last band itself. Files with restart markers are cut at
 * rows where a restart interval begins, so that each band's decoder reaches
 * its first row by passing from marker to marker. Everything else (small or
 * progressive images, RGB565 output, layouts or options that bands cannot
 * place, inputs that cannot be read by several decoders at once) is decoded
 * on the calling thread. */
#ifndef ZORVI_ZORVIKIVO_PARALLEL_H_
#define ZORVI_ZORVIKIVO_PARALLEL_H_

#include <stdint.h>

#include "zorvi/zorvikivo.h"
#include "zorvi/zv_export.h"

ZV_EXTERN_C_BEGIN

struct KIVOJ_MidPoint;

/* One band of a band decode; the band list is an array of them. */
typedef struct KIVOJ_BandJob {
  int32_t x;                        /* first output column (0) */
  int32_t y;                        /* first output row */
  int32_t width;                    /* output columns (the requested width) */
  int32_t height;                   /* output rows, clipped to the output */
  struct KIVOJ_MidPoint* midpoint;  /* where the band resumes; null for band 0 (owned) */
  int32_t taken;                    /* 1 once a worker took the band */
} KIVOJ_BandJob;

/* One queued band: made by the dispatcher, freed by the task. */
typedef struct KIVOJ_BandTask {
  DecInfo* dec;    /* the dispatching record (borrowed) */
  void* output;    /* the caller's buffer (borrowed) */
  int32_t width;   /* output size the band decodes at */
  int32_t height;
  int32_t index;   /* band index */
} KIVOJ_BandTask;

/* Parameter block of the band thread bodies. */
typedef struct KIVOJ_ThreadParam {
  DecInfo* dec;     /* the clone to decode (borrowed) */
  void* output;     /* the band's output pointer (borrowed) */
  int32_t x, y, width, height;
  int32_t sample_size;
  int32_t x2, y2, width2, height2;
  int32_t index;    /* band index */
  int32_t result;   /* the clone's decode result: 1, or 0 (also when it never ran) */
} KIVOJ_ThreadParam;

/* Decodes the record's JPEG into `out` at width x height in the record's
 * output format, on several threads when the image is large enough;
 * `sample` is a hint for the sample size that may be replaced. Returns 1 on
 * success and 0 on failure: bad arguments, a failed probe, input that is no
 * JPEG, a band that could not be decoded, or cancellation (status word 6,
 * reaching every band through the record's children). The result and the
 * bytes written equal those of ZORVIKIVO_DecodeJPEG(dec, out, width, height)
 * for every decode that succeeds. The record's region, band and parallel
 * fields are as before on return. */
ZV_API int32_t ZORVIKIVO_PDecodeJPEG(DecInfo* dec, void* out, uint32_t width, uint32_t height,
                                     int32_t sample);

/* Fills a parameter block: 1, or 0 (logged) for a null block, record or
 * output. The result field starts at 0. */
ZV_API int32_t set_parameter(KIVOJ_ThreadParam* param, DecInfo* dec, void* out, int32_t x,
                             int32_t y, int32_t width, int32_t height, int32_t sample,
                             int32_t index);

/* Queues band `index` of the record's band list on the record's band pool
 * with the pending midpoint moved into it (the dispatch step of a band
 * decode, for callers that drive it themselves): the pool's queueing result,
 * or -1 when the record has no band list or pool or the index is outside it. */
ZV_API int32_t partialDecodeOnThread(DecInfo* dec, int32_t width, int32_t index);

/* Worker loop over the band list from the task's band index with a stride of
 * the band thread limit: band 0 at once, later bands once their midpoint is
 * there (waiting while the dispatching decode runs). Each band is decoded on
 * a clone; the highest band index reached is stored in the record's next
 * band index. Takes a KIVOJ_BandTask and frees it; returns 0. */
ZV_API uint32_t decodeSub(void* task);

ZV_EXTERN_C_END

#endif /* ZORVI_ZORVIKIVO_PARALLEL_H_ */
