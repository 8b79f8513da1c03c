/* Two-call JPEG decoding for a platform image decoder: probe, then decode at
 * a sample size into the caller's buffer.
 *
 * ZORVIKIVO_SkiaInitializeJPEG parses the header of the record's input and
 * sets the record's image size and its output size at `sample`:
 * ceil(width / sample) x ceil(height / sample), the size the decode writes.
 * The half-built decoder is kept in the record until ZORVIKIVO_SkiaDecodeJPEG
 * (or the record's release) frees it. 1 on success, else 0 (a sample below 1
 * is refused).
 *
 * ZORVIKIVO_SkiaDecodeJPEG decodes into `out` in the record's output format
 * at the size the initialisation reported: 1 on success, 0 on failure, 6
 * when the record was cancelled. Corrupt data is a failure; the rows decoded
 * before it stay in the buffer. Each decode needs its own initialisation. */
#ifndef ZORVI_ZORVIKIVO_SKIA_H_
#define ZORVI_ZORVIKIVO_SKIA_H_

#include <stdint.h>

#include "zorvi/zorvikivo.h"
#include "zorvi/zv_export.h"

ZV_EXTERN_C_BEGIN

ZV_API int32_t ZORVIKIVO_SkiaInitializeJPEG(DecInfo* dec, uint32_t sample);
ZV_API int32_t ZORVIKIVO_SkiaDecodeJPEG(DecInfo* dec, void* out, uint32_t sample);

ZV_EXTERN_C_END

#endif  // ZORVI_ZORVIKIVO_SKIA_H_
