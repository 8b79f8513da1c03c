// Area-sampling resize of YUV 4:2:0 images: luma and chroma are resized
// separately by the four-sample rule of the packed resize (zorvi_transform.h).
//
// Layouts: three planes Y, U, V (`zorvi_resize_y_u_v`); contiguous I420
// (`zorvi_resize_yuv420`); contiguous NV21 or NV12 (`zorvi_resize_nv21`); a Y
// plane with a plane of interleaved chroma pairs (`zorvi_resize_y_nv21`). The
// two bytes of a pair are resized independently, so the pair layouts serve
// NV21 and NV12 alike. A destination without request is packed: Y rw x rh,
// then U and V planes of ((rw+1)>>1) x ((rh+1)>>1), or (rh+1)>>1 rows of
// (rw+1) & ~1 bytes of pairs.
//
// Accumulation: contiguous NV21 stores the truncated mean (a+b+c+d) >> 2 of
// the four samples; the other layouts ((a+2)>>2) + (b>>2) + (c>>2) +
// ((d+2)>>2), the diagonal samples a (X1, Y1) and d (X2, Y2) rounded.
// Chroma is the cut of a resize to rw and rh rounded up to multiples of 4.
//
// With a request (ZvTransformRequest of zorvi_transform.h) the resized
// rw x rh image (resized_width x resized_height) is letterboxed into the
// canvas at dst: the canvas is cleared (Y 0, chroma 128) and the part that
// falls inside it is drawn at (offset_x, offset_y), its chroma at
// ((offset_x + 1) >> 1, (offset_y + 1) >> 1), never past the chroma planes.
// The request's dst, dw and dh arguments are then ignored and the request is
// not written. Refused (nothing written): negative sizes or offsets,
// offset_x > canvas_width, offset_y > canvas_height, resized_height 0, a
// null canvas, or byte counts that do not fit memory.
//
// Forms: the plain name takes the pool form from 1024 source rows; `_sg` runs
// on the calling thread; `_tps` in row bands on a pool of four workers, with
// the same bytes; `_tp` is a band worker, `_get_pos` the band replay.
#ifndef ZORVI_ZORVI_YUV_RESIZE_H_
#define ZORVI_ZORVI_YUV_RESIZE_H_

#include <stdint.h>

#include "zorvi/zorvi_transform.h"
#include "zorvi/zv_export.h"

ZV_EXTERN_C_BEGIN

// Three planes. Y pitch: the request's src_stride (sw when below 1), else
// sw; U and V pitch (Y pitch + 1) >> 1.
ZV_API void zorvi_resize_y_u_v(const uint8_t* y, const uint8_t* u, const uint8_t* v, uint8_t* dst,
                               int32_t sw, int32_t sh, int32_t dw, int32_t dh);
ZV_API void zorvi_resize_y_u_v_sg(const uint8_t* y, const uint8_t* u, const uint8_t* v,
                                  uint8_t* dst, int32_t sw, int32_t sh, int32_t dw, int32_t dh,
                                  ZvTransformRequest* request);
ZV_API void zorvi_resize_y_u_v_tps(const uint8_t* y, const uint8_t* u, const uint8_t* v,
                                   uint8_t* dst, int32_t sw, int32_t sh, int32_t dw, int32_t dh,
                                   ZvTransformRequest* request);
ZV_API uint32_t _resize_y_u_v_tp(ResizeBandArgs* args);
// Always on the calling thread.
ZV_API void zorvi_resize_y_u_v_keep_ratio(const uint8_t* y, const uint8_t* u, const uint8_t* v,
                                          int32_t sw, int32_t sh, ZvTransformRequest* request);

// Contiguous I420: Y sw x sh, then U and V planes of ((sw+1)>>1) x ((sh+1)>>1).
ZV_API void zorvi_resize_yuv420(const uint8_t* src, uint8_t* dst, int32_t sw, int32_t sh,
                                int32_t dw, int32_t dh);
ZV_API void zorvi_resize_yuv420_sg(const uint8_t* src, uint8_t* dst, int32_t sw, int32_t sh,
                                   int32_t dw, int32_t dh);
ZV_API void zorvi_resize_yuv420_tps(const uint8_t* src, uint8_t* dst, int32_t sw, int32_t sh,
                                    int32_t dw, int32_t dh);
ZV_API uint32_t _resize_yuv420_tp(ResizeBandArgs* args);
// Band replay of the planar layouts: advances the record's luma and chroma
// state by band_height source rows (and the matching chroma rows).
ZV_API void zorvi_resize_yuv420_get_pos(int32_t sw, int32_t sh, int32_t rw, int32_t rh,
                                        ResizeBandArgs* args);

// Contiguous NV21 (or NV12): Y sw x sh, then (sh+1)>>1 rows of (sw+1) & ~1
// bytes of pairs. Exact truncated mean.
ZV_API void zorvi_resize_nv21(const uint8_t* src, uint8_t* dst, int32_t sw, int32_t sh, int32_t dw,
                              int32_t dh);
ZV_API void zorvi_resize_nv21_sg(const uint8_t* src, uint8_t* dst, int32_t sw, int32_t sh,
                                 int32_t dw, int32_t dh);
ZV_API void zorvi_resize_nv21_tps(const uint8_t* src, uint8_t* dst, int32_t sw, int32_t sh,
                                  int32_t dw, int32_t dh);
ZV_API uint32_t _resize_nv21_tp(ResizeBandArgs* args);
// Band replay of the pair layouts.
ZV_API void zorvi_resize_nv21_get_pos(int32_t sw, int32_t sh, int32_t rw, int32_t rh,
                                      ResizeBandArgs* args);

// Y plane and pair plane. Y pitch as for three planes; pair pitch
// (Y pitch + 1) & ~1 bytes.
ZV_API void zorvi_resize_y_nv21(const uint8_t* y, const uint8_t* uv, uint8_t* dst, int32_t sw,
                                int32_t sh, int32_t dw, int32_t dh);
ZV_API void zorvi_resize_y_nv_sg(const uint8_t* y, const uint8_t* uv, uint8_t* dst, int32_t sw,
                                 int32_t sh, int32_t dw, int32_t dh, ZvTransformRequest* request);
ZV_API void zorvi_resize_y_nv_tps(const uint8_t* y, const uint8_t* uv, uint8_t* dst, int32_t sw,
                                  int32_t sh, int32_t dw, int32_t dh, ZvTransformRequest* request);
ZV_API uint32_t _resize_y_nv21_tp(ResizeBandArgs* args);
ZV_API void zorvi_resize_y_nv21_keep_ratio(const uint8_t* y, const uint8_t* uv, int32_t sw,
                                           int32_t sh, ZvTransformRequest* request);

// Resize, then convert to RGBA8888 or BGRA8888 (zorvi_colorconvert.h). The
// plain forms write dw x dh pixels at dst; the keep-ratio forms the whole
// canvas of the request at its dst (margins are Y 0 with chroma 128). A
// refused resize or a failed allocation writes nothing.
ZV_API void zorvi_resize_y_u_v_to_rgba(const uint8_t* y, const uint8_t* u, const uint8_t* v,
                                       uint8_t* dst, int32_t sw, int32_t sh, int32_t dw,
                                       int32_t dh);
ZV_API void zorvi_resize_y_u_v_to_bgra(const uint8_t* y, const uint8_t* u, const uint8_t* v,
                                       uint8_t* dst, int32_t sw, int32_t sh, int32_t dw,
                                       int32_t dh);
ZV_API void zorvi_resize_y_u_v_to_rgba_keep_ratio(const uint8_t* y, const uint8_t* u,
                                                  const uint8_t* v, int32_t sw, int32_t sh,
                                                  ZvTransformRequest* request);
ZV_API void zorvi_resize_y_u_v_to_bgra_keep_ratio(const uint8_t* y, const uint8_t* u,
                                                  const uint8_t* v, int32_t sw, int32_t sh,
                                                  ZvTransformRequest* request);
ZV_API void zorvi_resize_y_nv21_to_rgba(const uint8_t* y, const uint8_t* uv, uint8_t* dst,
                                        int32_t sw, int32_t sh, int32_t dw, int32_t dh);
ZV_API void zorvi_resize_y_nv12_to_rgba(const uint8_t* y, const uint8_t* uv, uint8_t* dst,
                                        int32_t sw, int32_t sh, int32_t dw, int32_t dh);
ZV_API void zorvi_resize_y_nv21_to_bgra(const uint8_t* y, const uint8_t* uv, uint8_t* dst,
                                        int32_t sw, int32_t sh, int32_t dw, int32_t dh);
ZV_API void zorvi_resize_y_nv12_to_bgra(const uint8_t* y, const uint8_t* uv, uint8_t* dst,
                                        int32_t sw, int32_t sh, int32_t dw, int32_t dh);
ZV_API void zorvi_resize_y_nv21_to_rgba_keep_ratio(const uint8_t* y, const uint8_t* uv, int32_t sw,
                                                   int32_t sh, ZvTransformRequest* request);
ZV_API void zorvi_resize_y_nv12_to_rgba_keep_ratio(const uint8_t* y, const uint8_t* uv, int32_t sw,
                                                   int32_t sh, ZvTransformRequest* request);
ZV_API void zorvi_resize_y_nv21_to_bgra_keep_ratio(const uint8_t* y, const uint8_t* uv, int32_t sw,
                                                   int32_t sh, ZvTransformRequest* request);
ZV_API void zorvi_resize_y_nv12_to_bgra_keep_ratio(const uint8_t* y, const uint8_t* uv, int32_t sw,
                                                   int32_t sh, ZvTransformRequest* request);

ZV_EXTERN_C_END

#endif  // ZORVI_ZORVI_YUV_RESIZE_H_
