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

/* Decompression start and per-scan set-up (200 started, 201 failed and
 * logged; a failed start has released the state's blocks). */
ZV_API int KIVOJ_StartDecompression(struct KIVOJ_DecoderInfo* state);
ZV_API int KIVOJ_InitDecBeforeScan(struct KIVOJ_DecoderInfo* state);
ZV_API int KIVOJ_SetupScan(struct KIVOJ_DecoderInfo* state);
/* The same for a state resumed from a midpoint: its sequential scans keep
 * the derived Huffman tables the state already holds (201, unlogged, when
 * one is missing), and the iMCU-row decoder slots stay as they are at 1/1
 * (without one-pass decoding or a region map) and below 1/8. */
ZV_API int KIVOJ_InitDecBeforeScanForMidPoint(struct KIVOJ_DecoderInfo* state);
ZV_API int KIVOJ_SetupScanForMidPoint(struct KIVOJ_DecoderInfo* state);
/* Resets the coefficient controller's MCU position for a new iMCU row. */
ZV_API void KIVOJ_SetupiMcu(struct KIVOJ_DecoderInfo* state);
/* Sample rows of `width` (rounded up to 64) samples of 128, `rows` of them,
 * owned by the state's block list; null (logged) on failure. `out`, when
 * given, is set to 0. */
ZV_API uint8_t** KIVOJ_AllocSampleArry(struct KIVOJ_DecoderInfo* state, uint32_t width,
                                       uint32_t rows, uint32_t* out);
ZV_API int32_t zjpeg_get_multiscan_interval(const struct DecInfo* info);
ZV_API void zjpeg_set_multiscan_interval(struct DecInfo* info, int32_t interval);
/* Helpers the decoder does not call: samples per MCU column, |gcd(a, b)|,
 * and the entropy-record tables of the first n scan snapshots (1 for a scan
 * of several components, the vertical sampling factor for one of a single
 * component), or of those below the current scan. */
ZV_API uint32_t KIVOJ_GetMcuSampleWidth(const struct KIVOJ_DecoderInfo* state);
ZV_API int32_t KIVOJ_GetGCD(int32_t a, int32_t b);
ZV_API uint32_t KIVOJ_GetSnapshotNumber(const struct KIVOJ_DecoderInfo* state, uint32_t n);
ZV_API uint32_t KIVOJ_GetCurrentSnapshotNumber(const struct KIVOJ_DecoderInfo* state);

/* Scan snapshots of a progressive decode: make (1, or 0 when memory runs
 * out), save where the scan stands, and make a snapshot's scan the current
 * one again (1, or 0). */
struct KIVOJ_ScanSnapshot;
ZV_API int KIVOJ_SetupScanInfo(struct KIVOJ_DecoderInfo* state, struct KIVOJ_ScanSnapshot** slot);
ZV_API void KIVOJ_SaveScanInfo(struct KIVOJ_DecoderInfo* state,
                               struct KIVOJ_ScanSnapshot* snapshot);
ZV_API int KIVOJ_LoadScanInfo(struct KIVOJ_DecoderInfo* state, struct KIVOJ_ScanSnapshot* snapshot);

ZV_EXTERN_C_END

#endif /* ZORVI_KIVOJ_ENGINE_H_ */
