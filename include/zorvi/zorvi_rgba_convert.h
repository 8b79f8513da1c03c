// Conversions from packed RGBA8888 (bytes R, G, B, A; alpha never read;
// rows of 4 x width bytes): to RGB565 by truncation, to limited-range YUV
// 4:2:0 (BT.601 rounded, BT.709 truncated) as I420, NV12 or NV21, and to
// full-range Y with interleaved (Cr, Cb) pairs.
//
// YUV outputs: with cw = (width + 1) / 2 and ch = (height + 1) / 2, the Y
// plane of width x height bytes, then I420: a cw x ch Cb plane and a Cr
// plane; NV12: ch rows of cw (Cb, Cr) pairs; NV21 and cbcr21: (Cr, Cb)
// pairs. Each chroma sample is that of the top-left pixel of its 2 x 2 block.
// RGB565: 2 bytes per pixel, low byte first.
//
// Forms: the plain name chooses; `_sg` runs on the calling thread; `_tps`
// runs in bands of 32 rows on a pool of four workers made for the call and
// gives the same bytes; `_tp` is the band worker. The pool is taken from
// 1200 rows. A width or height below 1, a null pointer or a byte count that
// does not fit memory converts nothing.
#ifndef ZORVI_ZORVI_RGBA_CONVERT_H_
#define ZORVI_ZORVI_RGBA_CONVERT_H_

#include <stdint.h>

#include "zorvi/zv_export.h"

ZV_EXTERN_C_BEGIN

// Band record of the RGBA-to-YUV pool forms. The driver owns the record, its
// cell table and the four cells, and frees them after the pool is gone.
typedef struct CscBandArgs {
  int32_t width;          // pixels per row
  int32_t rows;           // image rows of the band (its first row is even)
  const uint8_t* source;  // borrowed: first RGBA byte of the band
  uint8_t*** output_buf;  // owned: cells 0 first Y byte, 1 first chroma byte,
                          // 2 the planar Cr plane position, 3 null
} CscBandArgs;

// Band record of the RGB565 pool form.
typedef struct Rgb565BandArgs {
  int32_t width;       // pixels per row
  int32_t rows;        // rows of the band
  uint8_t* dst;        // borrowed: first destination row of the band
  const uint8_t* src;  // borrowed: first source row of the band
} Rgb565BandArgs;

// value = (R & 0xF8) << 8 | (G & 0xFC) << 3 | B >> 3.
ZV_API void rgba8888_to_rgb565(int32_t width, int32_t height, const uint8_t* src, uint8_t* dst);
ZV_API void _rgba8888_to_rgb565_sg(int32_t width, int32_t height, const uint8_t* src, uint8_t* dst);
ZV_API void _rgba8888_to_rgb565_tps(int32_t width, int32_t height, const uint8_t* src,
                                    uint8_t* dst);
ZV_API void _rgba8888_to_rgb565_tp(Rgb565BandArgs* args);

// Limited range. Planar I420 always runs on the calling thread.
ZV_API void rgba8888_to_yuv420(int32_t width, int32_t height, const uint8_t* src, uint8_t* dst);
ZV_API void _rgba8888_to_yuv420_sg(int32_t width, int32_t height, const uint8_t* src, uint8_t* dst);
ZV_API void rgba8888_to_yuv420_709(int32_t width, int32_t height, const uint8_t* src, uint8_t* dst);
ZV_API void _rgba8888_to_yuv420_709_sg(int32_t width, int32_t height, const uint8_t* src,
                                       uint8_t* dst);
ZV_API void rgba8888_to_nv12(int32_t width, int32_t height, const uint8_t* src, uint8_t* dst);
ZV_API void _rgba8888_to_nv12_sg(int32_t width, int32_t height, const uint8_t* src, uint8_t* dst);
ZV_API void _rgba8888_to_nv12_tps(int32_t width, int32_t height, const uint8_t* src, uint8_t* dst);
ZV_API void _rgba8888_to_nv12_tp(CscBandArgs* args);
ZV_API void rgba8888_to_nv12_709(int32_t width, int32_t height, const uint8_t* src, uint8_t* dst);
ZV_API void _rgba8888_to_nv12_709_sg(int32_t width, int32_t height, const uint8_t* src,
                                     uint8_t* dst);
ZV_API void _rgba8888_to_nv12_709_tps(int32_t width, int32_t height, const uint8_t* src,
                                      uint8_t* dst);
ZV_API void _rgba8888_to_nv12_709_tp(CscBandArgs* args);
ZV_API void rgba8888_to_nv21(int32_t width, int32_t height, const uint8_t* src, uint8_t* dst);
ZV_API void _rgba8888_to_nv21_sg(int32_t width, int32_t height, const uint8_t* src, uint8_t* dst);
ZV_API void _rgba8888_to_nv21_tps(int32_t width, int32_t height, const uint8_t* src, uint8_t* dst);
ZV_API void _rgba8888_to_nv21_tp(CscBandArgs* args);
ZV_API void rgba8888_to_nv21_709(int32_t width, int32_t height, const uint8_t* src, uint8_t* dst);
ZV_API void _rgba8888_to_nv21_709_sg(int32_t width, int32_t height, const uint8_t* src,
                                     uint8_t* dst);
ZV_API void _rgba8888_to_nv21_709_tps(int32_t width, int32_t height, const uint8_t* src,
                                      uint8_t* dst);
ZV_API void _rgba8888_to_nv21_709_tp(CscBandArgs* args);

// Full range (JFIF), 12-bit coefficients truncated, NV21 layout.
ZV_API void rgba8888_to_cbcr21(int32_t width, int32_t height, const uint8_t* src, uint8_t* dst);
ZV_API void _rgba8888_to_cbcr21_sg(int32_t width, int32_t height, const uint8_t* src, uint8_t* dst);
ZV_API void _rgba8888_to_cbcr21_tps(int32_t width, int32_t height, const uint8_t* src,
                                    uint8_t* dst);
ZV_API void _rgba8888_to_cbcr21_tp(CscBandArgs* args);

// value clamped to 0..255.
ZV_API int32_t clip(int32_t value);

ZV_EXTERN_C_END

#endif  // ZORVI_ZORVI_RGBA_CONVERT_H_
