/* Strip-by-strip JPEG decoding under the caller's control: the decode is
 * prepared once (a progressive file over several calls, so that no call
 * blocks for long), then each call delivers the next strip of output rows
 * into a buffer of the caller's, until the image is done or the caller
 * aborts. Between calls the decoder lives in the decode-info record; the
 * calls for one record run on one thread at a time (another thread may
 * cancel through the record's status word).
 *
 * Output formats: RGB565, ARGB/RGBA/BGRA8888, YUYV (one plane at the
 * buffer's start), planar YUV 4:2:0 (w x h luma, then U, then V of
 * ((w + 1) / 2) x ((h + 1) / 2) bytes each) and NV21/NV12 (w x h luma, then
 * the interleaved chroma), where w x h is the size passed to the strip call. */
#ifndef ZORVI_ZORVIKIVO_ITER_H_
#define ZORVI_ZORVIKIVO_ITER_H_

#include <stdint.h>

#include "zorvi/kivoj_engine.h"
#include "zorvi/zorvikivo.h"
#include "zorvi/zv_export.h"

ZV_EXTERN_C_BEGIN

struct KIVOJ_StreamWindow;

/* Strip flags of ZORVIKIVO_DecodeJPEGIter. */
enum {
  ZV_STRIP_BUFFER = 0x1,    /* `out` holds this strip only: the planes are placed anew */
  ZV_STRIP_REGION_MAP = 0x2 /* the finished decode keeps a region map in the record */
};

/* Sets up the strip decoder of `dec` for a target of width x height
 * (`out` only travels with the set-up). 1, or 0 for a null record, a record
 * without input, a zero or too large size, a format the strips cannot place,
 * a failed seek or a file that cannot be set up. A file whose output would be
 * empty gives 1 without a decoder.
 * With ZV_OPT_EXIF_ORIENTATION the rotation of the file's Exif orientation
 * (6: 90, 3: 180, 8: 270 degrees) is ORed into the record's option word and
 * stays there; strips always come out as stored, whatever the rotation bits.
 * Option bits 0-1 equal to 2 (never after ZORVIKIVO_PrepareJPEGIter, which
 * sets bit 0) ask for the embedded JPEG thumbnail (JFIF extension, Exif IFD1
 * or Photoshop resource) lying wholly inside the input: it is set up in place
 * of the image (decode mode 6), at the record's image size over its sample
 * size (the sample size then becomes 1), else at the thumbnail's own size,
 * which replaces the caller's. A record with a decode window, a thumbnail
 * that fails its set-up or a file without one sets up the image instead. */
ZV_API int32_t ZORVIKIVO_InitJPEGIter(DecInfo* dec, void* out, uint32_t width, uint32_t height);

/* Prepares the strip decode: 1 ready, 4 call again, 0 failure (nothing is
 * left to release). A progressive file takes one call to make the decoder,
 * then its scans are walked with pauses (4) after scans 1 and 4 of inputs up
 * to 4 MiB, 1, 2, 3 and 10 up to 10 MiB, and 1, 2, 3, 5, 7 and 10 beyond.
 * Sampling factors above 3 are refused. The first call also makes the
 * decoders of the parts that start at the record's midpoints (a midpoint
 * that does not describe this file and frame fails the preparation). */
ZV_API int32_t ZORVIKIVO_PrepareJPEGIter(DecInfo* dec, uint32_t width, uint32_t height);

/* Decodes the next strip of `rows` output rows (an even number; an odd one
 * ends the decode and gives 0) into `out`, laid out for width x height:
 * 4 strip done and rows remain, 1 image done, 0 failure or ended, 6 cancelled.
 * Any result but 4 has released the decoder, unless ZV_STRIP_REGION_MAP kept
 * it for region decoding (result 1, the record's region map is then set). */
ZV_API int32_t ZORVIKIVO_DecodeJPEGIter(DecInfo* dec, void* out, uint32_t width, uint32_t height,
                                        uint32_t flags, uint32_t rows);

/* Context-row strips: each call delivers the next R (`rows`) output rows
 * together with the rows just above and below them, as the neighbouring
 * strips hold them (edge rows repeated at the top and the bottom of the
 * image), for filters that need neighbours. Every row is decoded once: the
 * rows two strips share are kept between calls. Strip buffer of width w:
 * one-plane formats (RGB565, ARGB/RGBA/BGRA8888) R + 2 rows (row 0 above,
 * rows 1 to R the strip, row R + 1 below); NV21/NV12 R + 4 luma rows (two
 * above, two below) followed by (R + 4) / 2 interleaved chroma rows of w
 * rounded up to even bytes; planar 4:2:0 the same luma rows, then the U
 * plane and the V plane 1 + (R + 3) / 2 chroma rows of (w + 1) / 2 bytes
 * after it. R is even for the YUV formats and stays the same for one decode.
 * `flags` must hold ZV_STRIP_BUFFER (else the decode ends, 0) and may ask for
 * ZV_STRIP_REGION_MAP; `height` is not used. Results as for
 * ZORVIKIVO_DecodeJPEGIter. Context strips start with the image. */
ZV_API int32_t ZORVIKIVO_DecodeJPEGIter4HMF(DecInfo* dec, void* out, uint32_t width,
                                            uint32_t height, uint32_t flags, uint32_t rows);

/* The same for part `part` of an image cut at the record's midpoints: part 1
 * (and any part of a record without midpoints) is the image from the top;
 * part p of 2 up to the midpoint count + 1 resumes at midpoint p - 1 on a
 * decoder of its own, made by the preparation for sequential files read
 * from a path or the caller's memory (other inputs: 0 for those parts; a
 * progressive file drops the record's first midpoint and decodes every part
 * from the top). The first strip of part p is the first whose context rows
 * above lie at or below the midpoint's row M (ZORVIKIVO_GetJPEGMidPoint):
 * strip ceil((M + c) / R), c = 1 for one-plane formats and 2 for the YUV
 * ones; the caller stops part p - 1 before it. A decode that scales to 1/D
 * and then reduces its H scaled rows to the target's h takes for M the
 * first output row whose sample rows all lie at or below the scaled row
 * m = ZORVIKIVO_GetJPEGMidPoint(dec, D, p - 1): the least M with
 * M H + P >= m h, where P = H / 4 for the four-point reduction and H / 2
 * for the nearest-row one (a YCbCr file reduced to at most 99 x 99, or in
 * the fast decode modes); an enlarging or cut (cover) target has no parts
 * from midpoints (0 for those parts). The strips of the parts joined are
 * those of one decode from the top. A part other than 1 ignores
 * ZV_STRIP_REGION_MAP; its decoder goes when its last strip is done, it
 * fails or is cancelled, or with ZORVIKIVO_AbortJPEGIter. Part numbers out
 * of range give 0. The record's sample size is set to the decode's divisor. */
ZV_API int32_t ZORVIKIVO_DecodeJPEGMidpIter4HMF(DecInfo* dec, void* out, uint32_t width,
                                                uint32_t height, uint32_t flags, int32_t part,
                                                uint32_t rows);

/* Stops and releases the strip decode (its midpoint parts too), or the
 * decoder it kept: 1 when the decode had finished with a region map, 4 when
 * it had not, 3 when there was no decoder from the top nor a kept one. */
ZV_API int32_t ZORVIKIVO_AbortJPEGIter(DecInfo* dec);

/* Output rows the strip decode has delivered; 0 without one. */
ZV_API int32_t ZORVIKIVO_GetCurOutputRow(DecInfo* dec);

/* First output row of midpoint `index` (from 1; 0 counts as 1) at scale
 * 1 / `divisor`; 0 when there is no such midpoint or no decoder of its part,
 * or the divisor is below 1. */
ZV_API int32_t ZORVIKIVO_GetJPEGMidPoint(DecInfo* dec, int32_t divisor, int32_t index);

/* Lower-level set-up over the caller's stream window (the input positioned
 * at the JPEG): 200 or 201, and 1 or 0 for the plain-argument form. */
ZV_API int KIVOJ_DecodeImageIterInit(DecInfo* dec, struct KIVOJ_StreamWindow* window,
                                     KIVOJ_OutputRequest* request);
ZV_API int32_t KIVOJ_JPEGDecIterInit(DecInfo* dec, struct KIVOJ_StreamWindow* window, void* out,
                                     uint32_t width, uint32_t height);
/* Walks every scan of a progressive strip decoder in one call: 200 or 0 (the
 * decoder is released then). */
ZV_API int KIVOJ_JPEGDecIterInitProg(struct KIVOJ_DecoderInfo* state);

ZV_EXTERN_C_END

#endif /* ZORVI_ZORVIKIVO_ITER_H_ */
