/* JPEG engine operations that the decode drivers call: the stream window,
 * marker parsing, decoder-state creation and release, and the version text.
 * The records are opaque here; the engine's internal headers define them. */
#ifndef ZORVI_KIVOJ_ENGINE_H_
#define ZORVI_KIVOJ_ENGINE_H_

#include <stddef.h>
#include <stdint.h>

#include "zorvi/zv_export.h"

ZV_EXTERN_C_BEGIN

struct DecInfo;
struct IoSource;
struct KIVOJ_StreamWindow;
struct KIVOJ_DecoderInfo;

/* The output request handed to decoder creation. */
typedef struct KIVOJ_OutputRequest {
  uint32_t image_width;      /* out: frame width */
  uint32_t image_height;     /* out: frame height */
  uint8_t* output_buffer;    /* first plane of the caller's output; borrowed */
  uint32_t requested_width;  /* in; swapped with the height for 90/270 degrees */
  uint32_t requested_height;
} KIVOJ_OutputRequest;

/* Stream window. */
ZV_API uint8_t* KIVOJ_AllocateStreamBuffer(struct IoSource* source);
ZV_API void KIVOJ_ReleaseStreamBuffer(struct IoSource* source, uint8_t* block);
ZV_API int KIVOJ_CheckBuffer(struct KIVOJ_StreamWindow* window, int32_t needed);
ZV_API void* KIVO_FakeMalloc(struct KIVOJ_DecoderInfo* state, size_t size);
ZV_API void KIVO_FakeFree(void* block);

/* Marker parsing. */
ZV_API int KIVOJ_ParseHeader(struct KIVOJ_DecoderInfo* state);
ZV_API int KIVOJ_ParseNextMarker(struct KIVOJ_DecoderInfo* state, int* status);
ZV_API double ZvGetQuality(const int16_t* table);
ZV_API const char* KIVOJ_GetVersion(void);
/* Empty by design: the Exif thumbnail is read by the Exif reader; returns 201. */
ZV_API int KIVOJ_ParseExifThumbnail(void);

/* Decoder state life cycle. The caller releases a state with
 * KIVOJ_DeleteDecoderInfo followed by ZORVIKIVO_OsFree. */
ZV_API struct KIVOJ_DecoderInfo* KIVOJ_PreInitialize(struct DecInfo* info,
                                                     struct KIVOJ_StreamWindow* window);
ZV_API struct KIVOJ_DecoderInfo* KIVOJ_Initialize(struct DecInfo* info,
                                                  struct KIVOJ_StreamWindow* window,
                                                  KIVOJ_OutputRequest* request);
ZV_API struct KIVOJ_DecoderInfo* KIVOJ_RegionPreInitialize(struct DecInfo* info,
                                                           struct KIVOJ_StreamWindow* window,
                                                           struct KIVOJ_DecoderInfo* parent);
ZV_API struct KIVOJ_DecoderInfo* KIVOJ_RegionInitialize(struct DecInfo* info,
                                                        struct KIVOJ_StreamWindow* window,
                                                        KIVOJ_OutputRequest* request,
                                                        struct KIVOJ_DecoderInfo* parent);
ZV_API void KIVOJ_DeleteDecoderInfo(struct KIVOJ_DecoderInfo* state);
ZV_API void KIVOJ_RegionDeleteDecoderInfo(struct KIVOJ_DecoderInfo* state);

/* Kept decoder of a decode-info record: 0 for a null record, else 1. */
ZV_API int32_t KIVOJ_DestroyJpegInfo(struct DecInfo* info);
ZV_API int32_t ZORVIKIVO_DestroyJpegInfo(struct DecInfo* info);

ZV_EXTERN_C_END

#endif /* ZORVI_KIVOJ_ENGINE_H_ */
