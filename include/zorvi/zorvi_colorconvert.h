// Colour conversions from limited-range YUV 4:2:0 to packed RGB, chroma
// layout conversions between I420, NV12 and NV21, and the block copy they use.
//
// YUV 4:2:0 buffers: with cw = (width + 1) / 2 and ch = (height + 1) / 2, a
// width x height luma plane, then I420: a cw x ch U plane and a V plane;
// NV12: ch rows of cw (U, V) pairs; NV21: ch rows of (V, U) pairs. No row
// padding. Packed outputs: RGBA8888 is R, G, B, 255; BGRA8888 is B, G, R,
// 255; RGB888 is R, G, B; rows follow each other without padding.
//
// Forms: the plain name chooses; `_sg` runs on the calling thread; `_tps`
// runs in bands of 32 rows on a pool of four workers made for the call and
// gives the same bytes; `_tp` is the band worker. The YUV-to-RGB conversions
// take the pool from 1200 rows, the layout conversions above 4194304 pixels.
// A width or height below 1, a null pointer or a byte count that does not fit
// memory converts nothing.
#ifndef ZORVI_ZORVI_COLORCONVERT_H_
#define ZORVI_ZORVI_COLORCONVERT_H_

#include <stdint.h>

#include "zorvi/zv_export.h"

ZV_EXTERN_C_BEGIN

// Band record of the YUV-to-RGB pool forms; the driver owns it, its cell
// table and the four cells (each holding one row pointer) and frees them.
typedef struct CscRgbBandArgs {
  int32_t width;                // pixels per row
  int32_t rows;                 // image rows of the band (its first row is even)
  uint8_t* output;              // borrowed: first destination byte of the band's first row
  uint8_t* next_output;         // output + one destination row
  const uint8_t*** input_buf;   // owned: cells 0 luma row, 1 chroma (or Cb) row,
                                // 2 Cr row (planar), 3 luma row below cell 0
} CscRgbBandArgs;

// Band records of the layout conversions' pool forms (chroma samples of a
// band of whole chroma rows).
typedef struct SwapUvBandArgs {
  int32_t count;       // pairs in the band
  uint8_t* dst;        // borrowed: first destination pair
  const uint8_t* src;  // borrowed: first source pair
} SwapUvBandArgs;

typedef struct InterleaveUvBandArgs {
  int32_t count;                // samples per plane in the band
  uint8_t* dst;                 // borrowed: first destination pair
  const uint8_t* first_plane;   // borrowed: plane whose bytes go first in each pair
  const uint8_t* second_plane;  // borrowed: plane whose bytes go second
} InterleaveUvBandArgs;

// ---------------------------------------------------------------------------
// Semi-planar (NV12, NV21) to RGB. RGBA8888 of even width and every RGB888
// round each chroma term on its own; RGBA8888 of odd width and BGRA8888 take
// one sum per channel, shifted once; the results can differ by one.
ZV_API void nv12_to_rgba8888(int32_t width, int32_t height, const uint8_t* src, uint8_t* dst);
ZV_API void _nv12_to_rgba8888_sg(int32_t width, int32_t height, const uint8_t* src, uint8_t* dst);
ZV_API void _nv12_to_rgba8888_tps(int32_t width, int32_t height, const uint8_t* src, uint8_t* dst);
ZV_API void _nv12_to_rgba8888_tp(CscRgbBandArgs* args);
ZV_API void nv12_to_rgba8888_709(int32_t width, int32_t height, const uint8_t* src, uint8_t* dst);
ZV_API void _nv12_to_rgba8888_709_sg(int32_t width, int32_t height, const uint8_t* src, uint8_t* dst);
ZV_API void _nv12_to_rgba8888_709_tps(int32_t width, int32_t height, const uint8_t* src, uint8_t* dst);
ZV_API void _nv12_to_rgba8888_709_tp(CscRgbBandArgs* args);
ZV_API void nv12_to_bgra8888(int32_t width, int32_t height, const uint8_t* src, uint8_t* dst);
ZV_API void _nv12_to_bgra8888_sg(int32_t width, int32_t height, const uint8_t* src, uint8_t* dst);
ZV_API void _nv12_to_bgra8888_tps(int32_t width, int32_t height, const uint8_t* src, uint8_t* dst);
ZV_API void _nv12_to_bgra8888_tp(CscRgbBandArgs* args);
ZV_API void nv12_to_rgb888(int32_t width, int32_t height, const uint8_t* src, uint8_t* dst);
ZV_API void _nv12_to_rgb888_sg(int32_t width, int32_t height, const uint8_t* src, uint8_t* dst);
ZV_API void _nv12_to_rgb888_tps(int32_t width, int32_t height, const uint8_t* src, uint8_t* dst);
ZV_API void _nv12_to_rgb888_tp(CscRgbBandArgs* args);
ZV_API void nv21_to_rgba8888(int32_t width, int32_t height, const uint8_t* src, uint8_t* dst);
ZV_API void _nv21_to_rgba8888_sg(int32_t width, int32_t height, const uint8_t* src, uint8_t* dst);
ZV_API void _nv21_to_rgba8888_tps(int32_t width, int32_t height, const uint8_t* src, uint8_t* dst);
ZV_API void _nv21_to_rgba8888_tp(CscRgbBandArgs* args);
ZV_API void nv21_to_rgba8888_709(int32_t width, int32_t height, const uint8_t* src, uint8_t* dst);
ZV_API void _nv21_to_rgba8888_709_sg(int32_t width, int32_t height, const uint8_t* src, uint8_t* dst);
ZV_API void _nv21_to_rgba8888_709_tps(int32_t width, int32_t height, const uint8_t* src, uint8_t* dst);
ZV_API void _nv21_to_rgba8888_709_tp(CscRgbBandArgs* args);
ZV_API void nv21_to_bgra8888(int32_t width, int32_t height, const uint8_t* src, uint8_t* dst);
ZV_API void _nv21_to_bgra8888_sg(int32_t width, int32_t height, const uint8_t* src, uint8_t* dst);
ZV_API void _nv21_to_bgra8888_tps(int32_t width, int32_t height, const uint8_t* src, uint8_t* dst);
ZV_API void _nv21_to_bgra8888_tp(CscRgbBandArgs* args);
ZV_API void nv21_to_rgb888(int32_t width, int32_t height, const uint8_t* src, uint8_t* dst);
ZV_API void _nv21_to_rgb888_sg(int32_t width, int32_t height, const uint8_t* src, uint8_t* dst);
ZV_API void _nv21_to_rgb888_tps(int32_t width, int32_t height, const uint8_t* src, uint8_t* dst);
ZV_API void _nv21_to_rgb888_tp(CscRgbBandArgs* args);
// Planar I420 to RGBA8888 (one sum per channel) and BGRA8888 (each chroma
// term rounded on its own, in both forms).
ZV_API void yuv420_to_rgba8888(int32_t width, int32_t height, const uint8_t* src, uint8_t* dst);
ZV_API void _yuv420_to_rgba8888_sg(int32_t width, int32_t height, const uint8_t* src, uint8_t* dst);
ZV_API void _yuv420_to_rgba8888_tps(int32_t width, int32_t height, const uint8_t* src, uint8_t* dst);
ZV_API void _yuv420_to_rgba8888_tp(CscRgbBandArgs* args);
ZV_API void yuv420_to_rgba8888_709(int32_t width, int32_t height, const uint8_t* src, uint8_t* dst);
ZV_API void _yuv420_to_rgba8888_709_sg(int32_t width, int32_t height, const uint8_t* src, uint8_t* dst);
ZV_API void _yuv420_to_rgba8888_709_tps(int32_t width, int32_t height, const uint8_t* src, uint8_t* dst);
ZV_API void _yuv420_to_rgba8888_709_tp(CscRgbBandArgs* args);
ZV_API void yuv420_to_bgra8888(int32_t width, int32_t height, const uint8_t* src, uint8_t* dst);
ZV_API void _yuv420_to_bgra8888_sg(int32_t width, int32_t height, const uint8_t* src, uint8_t* dst);
ZV_API void _yuv420_to_bgra8888_tps(int32_t width, int32_t height, const uint8_t* src, uint8_t* dst);
ZV_API void _yuv420_to_bgra8888_tp(CscRgbBandArgs* args);

// Luma plane and chroma plane anywhere in memory; the pool forms run the
// band workers of nv12_to_rgba8888 and nv21_to_rgba8888.
ZV_API void y_uv_nv12_to_rgba8888(int32_t width, int32_t height, const uint8_t* y,
                                  const uint8_t* uv, uint8_t* dst);
ZV_API void _y_uv_nv12_to_rgba8888_sg(int32_t width, int32_t height, const uint8_t* y,
                                      const uint8_t* uv, uint8_t* dst);
ZV_API void _y_uv_nv12_to_rgba8888_tps(int32_t width, int32_t height, const uint8_t* y,
                                       const uint8_t* uv, uint8_t* dst);
ZV_API void y_uv_nv21_to_rgba8888(int32_t width, int32_t height, const uint8_t* y,
                                  const uint8_t* vu, uint8_t* dst);
ZV_API void _y_uv_nv21_to_rgba8888_sg(int32_t width, int32_t height, const uint8_t* y,
                                      const uint8_t* vu, uint8_t* dst);
ZV_API void _y_uv_nv21_to_rgba8888_tps(int32_t width, int32_t height, const uint8_t* y,
                                       const uint8_t* vu, uint8_t* dst);

// ---------------------------------------------------------------------------
// Chroma layout conversions between separate, non-overlapping buffers: the
// luma plane is copied, the chroma rewritten.
// NV12 <-> NV21 (the pair bytes swapped).
ZV_API void yuv_nv_reverse(int32_t width, int32_t height, const uint8_t* src, uint8_t* dst);
ZV_API void _yuv_nv_reverse_sg(int32_t width, int32_t height, const uint8_t* src, uint8_t* dst);
ZV_API void _yuv_nv_reverse_tps(int32_t width, int32_t height, const uint8_t* src, uint8_t* dst);
// I420 to NV12 and to NV21.
ZV_API void yuv420_to_nv12(int32_t width, int32_t height, const uint8_t* src, uint8_t* dst);
ZV_API void _yuv420_to_nv12_sg(int32_t width, int32_t height, const uint8_t* src, uint8_t* dst);
ZV_API void _yuv420_to_nv12_tps(int32_t width, int32_t height, const uint8_t* src, uint8_t* dst);
ZV_API void yuv420_to_nv21(int32_t width, int32_t height, const uint8_t* src, uint8_t* dst);
ZV_API void _yuv420_to_nv21_sg(int32_t width, int32_t height, const uint8_t* src, uint8_t* dst);
ZV_API void _yuv420_to_nv21_tps(int32_t width, int32_t height, const uint8_t* src, uint8_t* dst);
// Band workers: count pairs each.
ZV_API void _swap_uv(SwapUvBandArgs* args);
ZV_API void _interleave_uv(InterleaveUvBandArgs* args);

// Copies count bytes forwards between non-overlapping ranges (count < 1:
// nothing); returns destination.
ZV_API void* memcpy_neon(void* destination, const void* source, int32_t count);

ZV_EXTERN_C_END

#endif  // ZORVI_ZORVI_COLORCONVERT_H_
