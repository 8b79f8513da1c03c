/* GIF decoding: the first image of a GIF into a caller buffer, animated GIF
 * frames composed on a canvas, the hooks for an outside decoder that prepares
 * the decoder context itself, and the LZW table helpers. */
#ifndef ZORVI_ZORVIKIVOI_GIF_H_
#define ZORVI_ZORVIKIVOI_GIF_H_

#include <stdint.h>

#include "zorvi/zorvikivo.h"
#include "zorvi/zv_export.h"

ZV_EXTERN_C_BEGIN

/* Decoder context; kept in the decode-info record between animated frames
 * and after a hook prepared it. */
typedef struct GIFDecoderInfo GIFDecoderInfo;

/* LZW code table: 4096 entries in three arrays. */
typedef struct GIFTranslationTable {
  int32_t* prefix; /* code of the string without its last byte */
  uint8_t* suffix; /* last byte of the string */
  int32_t* length; /* string length in bytes */
} GIFTranslationTable;

/* Decodes the first image of the record's GIF into `out`, which holds
 * width x height pixels of the record's output format (RGB565 0, RGB888 1,
 * RGBA8888 7, BGRA8888 8), or the fitted size with fit mode 0x100. The
 * picture is shrunk to fit (never enlarged, except with fit mode 0x700, which
 * stretches to the request) and centred; the rest is the background colour,
 * or transparent with a transparent colour. The fitted size is written to the
 * record's output width and height. Returns 1, or 0 for refused input, a
 * rotation or format it cannot write, and failed allocations. A truncated
 * file decodes the lines before the cut and returns 1. */
ZV_API int32_t ZORVIKIVOI_DecodeGIF(DecInfo* dec, void* out, uint32_t width, uint32_t height);

/* Decodes the next frame of an animated GIF into `out`: fitted-width x
 * fitted-height RGBA8888 or BGRA8888 pixels, each frame composed over the
 * earlier ones by its disposal method and transparency. Returns 1 when
 * another frame follows (the record's frame delay becomes its delay), 3 for
 * the last frame (delay 0), 0 on failure. The context stays in the record
 * until ZORVIKIVOI_DeleteGIFInfo (or ZORVIKIVO_DestroyDecInfo). */
ZV_API int32_t ZORVIKIVOI_DecodeAGIF(DecInfo* dec, void* out, uint32_t width, uint32_t height);

/* Composes the context's current frame line with the canvas and writes the
 * output rows it maps to; 0 for a corrupt interlace state, else 1. */
ZV_API int32_t KIVOI_MakeFrameLineBuffer(GIFDecoderInfo* context);
/* Writes the assembled line (in animation mode: the composed row) at the
 * current row and moves the row on; 0 for a corrupt interlace state. */
ZV_API int32_t KIVOI_WriteTheLine(GIFDecoderInfo* context, uint8_t* out_start);
/* Copies the composed row to the output row of the current row: the screen
 * width (one-to-one) or the fitted width of pixels, unpainted pixels as 0. */
ZV_API int32_t KIVOI_WriteAGIFOneToOneRow(GIFDecoderInfo* context, uint8_t* out);
ZV_API int32_t KIVOI_DownsizeAGIFRow(GIFDecoderInfo* context, uint8_t* out);

/* Hooks for an outside decoder. Prepares a context on `input` from its
 * current position: reads the header, keeps the context in the record, sets
 * the output size (screen size / sample, at least 1; RGBA8888, BGRA8888 or
 * palette indices, format 13), writes the screen size to the record's image
 * width and height and the output size to its output width and height, and
 * scans to the first image. With `animated`, screens of 30001 or more are
 * refused and the context is made ready for ZORVIKIVOI_DecodeAGIF. 1 or 0. */
ZV_API int32_t ZORVIKIVOI_ParseGIFHeader_SKIA(IoSource* input, DecInfo* dec, int32_t sample,
                                              int32_t animated);
/* A new output size for the record's prepared context: 1 or 0. */
ZV_API int32_t ZORVIKIVOI_SetGIF_SKIA(DecInfo* dec, int32_t width, int32_t height);
ZV_API int32_t KIVOI_InitializeGIF_SKIA(GIFDecoderInfo* context, int32_t width, int32_t height);
/* Releases the record's context: 1 (0 for a null record). */
ZV_API int32_t ZORVIKIVOI_DeleteGIFInfo(DecInfo* dec);
/* Frees the first n blocks of the array and clears them, then the array. */
ZV_API void ZORVIKIVOI_DeleteGIFInfo_SKIA(void** pointers, int32_t n);
/* Transparent index (-1 for none) and, when asked for, the active colour
 * count and the frame delay in milliseconds of the record's context: 1, or 0
 * without a context. */
ZV_API int32_t ZORVIKIVOI_GetColorInfo(DecInfo* dec, int32_t* count_out, int32_t* transparent_out,
                                       int32_t* delay_out);
/* The active colour table of the record's context (null without one). For
 * BGRA8888 every call first swaps the first and third byte of each entry in
 * place, so a second call gives the table back in its first order. */
ZV_API uint32_t* ZORVIKIVOI_GetColorMap(DecInfo* dec);
/* A zeroed array of n pointer slots (n from 0 to 4), or null. The first two
 * arguments are not used. */
ZV_API void** ZORVIKIVOI_SetDecodeAGIFBuffer(void* first, void* second, int32_t n);
/* Kept for callers that link to them: do nothing and return 0. */
ZV_API int32_t ZORVIKIVOI_AborAGIF(DecInfo* dec);
ZV_API int32_t ZORVIKIVOI_DecodeAGIFIter(DecInfo* dec, void* out, uint32_t width, uint32_t height);
ZV_API int32_t ZORVIKIVOI_AbortGIFIter(DecInfo* dec);

/* Packs n RGB triples into 32-bit entries: BGRA8888 (0xFF000000 | R << 16 |
 * G << 8 | B & 0xFE), RGBA8888 (0xFF000000 | B << 16 | G << 8 | R & 0xFE) or
 * three 10-bit lanes (R << 20 | G << 10 | B). */
ZV_API void KIVOI_MakeColorTable_BGRA(const uint8_t* rgb, int32_t n, uint32_t* table);
ZV_API void KIVOI_MakeColorTable_RGBA(const uint8_t* rgb, int32_t n, uint32_t* table);
ZV_API void KIVOI_MakeColorTable(const uint8_t* rgb, int32_t n, uint32_t* table);

/* LZW table set-up for a minimum code size of 0 to 11: 1, or 0. */
ZV_API int32_t KIVOI_InitializeTransTBL(int32_t min_code_size, GIFTranslationTable* tables);
ZV_API void KIVOI_WriteCharacter(uint8_t byte, int32_t position, uint8_t* line);
/* Writes the string of `code` at line[position ...] and returns its first
 * byte; sets *error_out to -1 and returns 0 when the string's end would leave
 * 1 .. limit - 1 or its prefix chain reaches a code of 4096 or more. */
ZV_API uint8_t KIVOI_TranslateCode(int32_t code, const GIFTranslationTable* tables,
                                   int32_t position, uint8_t* line, int32_t* error_out,
                                   int32_t limit);
/* Adds entry `code` = string(prefix) + suffix and returns its length (0 when
 * a code lies outside the table). */
ZV_API int32_t KIVOI_AddToTranslationTable(int32_t prefix, uint8_t suffix, int32_t code,
                                           GIFTranslationTable* tables);

ZV_EXTERN_C_END

#endif /* ZORVI_ZORVIKIVOI_GIF_H_ */
