/* Region maps and region decoding of JPEG files: one entropy-only pass over
 * the image records the entropy decoder's state every N MCUs of every MCU
 * row (one table per scan for progressive files); afterwards any rectangle
 * decodes straight from the nearest recorded state, as often as asked, also
 * from several threads at once on one record.
 *
 * A record gets a map once: it must carry option ZV_OPT_KEEP_REGION_MAP and
 * its image size (probed). The map lives in the record's kept decoder state
 * until ZORVIKIVO_DestroyJpegInfo or the record's destruction; region decodes
 * must not overlap either. */
#ifndef ZORVI_ZORVIKIVO_REGION_H_
#define ZORVI_ZORVIKIVO_REGION_H_

#include <stdint.h>

#include "zorvi/zorvikivo.h"
#include "zorvi/zv_export.h"

ZV_EXTERN_C_BEGIN

struct KIVOJ_DecoderInfo;

/* Builds the record's region map: 1, or 0 for a null record, a record
 * without input or without ZV_OPT_KEEP_REGION_MAP, a record whose map was
 * already tried (built or failed: a map is tried once per record), and a
 * failed scan (gZORVIKIVO_Error set). Sampling factors of 4 get no map. */
ZV_API int32_t ZORVIKIVO_ScanHuffmanInfo(DecInfo* dec);

/* The same without the option test; `out` only travels with the request
 * (the scan writes no pixels). */
ZV_API int32_t KIVOJ_CreateRegionMap(DecInfo* dec, void* out);

/* Decodes the rectangle (x, y, width, height), in the columns and rows of the
 * image at 1 / sample (scaled_width x scaled_height, the image size divided by
 * the sample size and rounded), into `out`, which holds width x height pixels
 * of the record's output format. Sample sizes 1, 2, 4 and 8 (and 16 to 64
 * for sequential files) are accepted. With a region map the decode starts
 * each MCU row at the recorded state nearest to the rectangle's left edge;
 * without one the data above and left of the rectangle is decoded as well.
 * A rectangle not inside the scaled image, an empty one and a sample size
 * below 1 are refused (0). A cancelled record (status 6) cancels the decode
 * of a sequential file. 1 or 0. */
ZV_API int32_t ZORVIKIVO_DecodeRegion(DecInfo* dec, void* out, uint32_t scaled_width,
                                      uint32_t scaled_height, int32_t x, int32_t y, int32_t width,
                                      int32_t height, int32_t sample);

/* Two-step form: a child record of `dec` carrying the rectangle and sample
 * size (null for a null record or an input that cannot be shared), then its
 * decode. The child shares the parent's map and stays alive until the
 * caller destroys it with ZORVIKIVO_DestroyDecInfo, before the parent. */
ZV_API DecInfo* ZORVIKIVO_CreateRegionDecoderInstance(DecInfo* dec, int32_t x, int32_t y,
                                                      int32_t width, int32_t height,
                                                      int32_t sample);
ZV_API int32_t ZORVIKIVO_DecodeRegionBase(DecInfo* region_dec, void* out, uint32_t scaled_width,
                                          uint32_t scaled_height);

/* Releases the per-scan entropy record tables of a decoder state (the slots
 * are cleared). */
ZV_API void _deleteEntropyStateForProg(struct KIVOJ_DecoderInfo* state);

ZV_EXTERN_C_END

#endif /* ZORVI_ZORVIKIVO_REGION_H_ */
