// Raw image record (a zero-filled pixel buffer sized for a colour format) and
// the alpha blend of an overlay onto a larger base image. Failures are
// reported in debug_KivoCodecError (zorvi/zorvikivo.h).
#ifndef ZORVI_ZORVIKIVO_IMAGE_H_
#define ZORVI_ZORVIKIVO_IMAGE_H_

#include <stdint.h>

#include "zorvi/zv_export.h"

ZV_EXTERN_C_BEGIN

// Blend modes: pixel layouts of base and overlay.
enum {
  // Base 3 bytes (three 8-bit channels); overlay 4 bytes (the same, then alpha).
  ZORVIKIVO_BLEND_RGB888 = 5,
  // Base 16-bit RGB 5-6-5, low byte first; overlay 3 bytes (that, then alpha).
  ZORVIKIVO_BLEND_RGB565 = 6,
};

typedef struct ZORVIKIVO_RawInfo {
  int32_t width;   // pixels
  int32_t height;  // pixels
  uint8_t* data;   // owned, zero-filled
  int32_t format;  // ColorFormatCode; 0 when the format was not recognised
  int32_t tag;     // 2 at creation
} ZORVIKIVO_RawInfo;

// width and height 1..50000. Null for a bad size (below 1: error 12), when
// memory runs out (error 15 for the record, no code for the buffer) or when
// the buffer size cannot be represented. An unrecognised format sets error 7
// and still makes a w x h x 2 record with format 0.
ZV_API ZORVIKIVO_RawInfo* ZORVIKIVO_CreateRawInfo(int32_t width, int32_t height, int32_t format);
// Releases the buffer and the record; null does nothing.
ZV_API void ZORVIKIVO_DestroyRawInfo(ZORVIKIVO_RawInfo* record);

// Composites the overlay (packed rows of overlay_width pixels) onto the base
// (packed rows of base_width pixels) at (x, y), in place. 1 done (also when
// the overlay is empty), 0 refused: error 15 null image, 9 unknown mode,
// 12 position negative or overlay not inside the base.
ZV_API int32_t ZORVIKIVO_CODEC_Blend(const uint8_t* overlay, uint8_t* base, int32_t overlay_width,
                                     int32_t overlay_height, int32_t base_width,
                                     int32_t base_height, int32_t x, int32_t y, int32_t mode);

ZV_EXTERN_C_END

#endif  // ZORVI_ZORVIKIVO_IMAGE_H_
