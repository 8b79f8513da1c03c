// Image transforms: area-sampling resize, rotation by quarter turns, flips
// and the transform request record.
//
// Forms: the plain name chooses; `_sg` runs on the calling thread; `_tps`
// runs in row bands on a pool of four workers made for the call and falls
// back to `_sg`; a leading underscore with `_tp` is the band worker, run by a
// pool worker on one band record.
//
// Append-only: other transform families add their declarations at the end.
#ifndef ZORVI_ZORVI_TRANSFORM_H_
#define ZORVI_ZORVI_TRANSFORM_H_

#include <stdint.h>

#include "zorvi/zv_export.h"

ZV_EXTERN_C_BEGIN

// ---------------------------------------------------------------------------
// Transform request: a resize of a source region into a canvas, an optional
// conversion and a rotation. The caller owns the record, its planes and dst.
typedef struct ZvTransformRequest {
  uint8_t* plane0;         // luma plane, or the packed pixels of RGBA/BGRA
  uint8_t* plane_uv;       // interleaved chroma of NV21 / NV12
  uint8_t* plane_u;        // U plane of planar 4:2:0
  uint8_t* plane_v;        // V plane of planar 4:2:0
  int32_t src_width;       // pixels of the resized source region
  int32_t src_height;      // rows of that region
  int32_t src_stride;      // source row pitch in pixels (area resizes: < 1 means src_width)
  int32_t src_rows;        // rows of the whole source buffer (< 1 means src_height)
  int32_t src_format;      // colour format code
  uint8_t* dst;            // destination canvas in dst_format
  int32_t resized_width;   // pixels of the resized image
  int32_t resized_height;  // rows of the resized image
  int32_t canvas_width;    // canvas width, also its pitch in pixels
  int32_t canvas_height;   // canvas rows
  int32_t offset_x;        // canvas column of the resized image's left edge
  int32_t offset_y;        // canvas row of its top edge
  int32_t dst_format;      // colour format code of the canvas
  int32_t rotation;        // 0, 90, 180 or 270 degrees, applied last
  int32_t bt709;           // nonzero: BT.709 conversions, else BT.601
} ZvTransformRequest;

// ---------------------------------------------------------------------------
// Band record of the area-sampling resizes. Fields 1 to 16 are the sampling
// state at the band's first source row; a band whose src_row is 0 starts
// from the initial positions instead.
typedef struct ResizeBandArgs {
  int32_t src_row;          // first source row of the band
  int32_t y1_pos;           // pending upper row sample, scaled row space
  int32_t y2_pos;           // pending lower row sample
  int32_t row_base;         // src_row x destination height
  int32_t dst_idx_a;        // destination index of the next (x1, y1) sample
  int32_t dst_idx_b;        // (x2, y1)
  int32_t dst_idx_c;        // (x1, y2)
  int32_t dst_idx_d;        // (x2, y2)
  int32_t c_src_row;        // chroma counterparts (YUV layouts)
  int32_t c_y1_pos;
  int32_t c_y2_pos;
  int32_t c_row_base;
  int32_t c_dst_idx_a;
  int32_t c_dst_idx_b;
  int32_t c_dst_idx_c;
  int32_t c_dst_idx_d;
  int32_t src_width;        // source pixels per row
  int32_t src_height;       // source rows
  int32_t src_stride;       // source pitch in pixels (keep-ratio and separate-plane workers)
  int32_t src_rows;         // rows of the source buffer; read by no worker
  int32_t dst_width;        // resized width
  int32_t dst_height;       // resized height
  int32_t offset_x;         // canvas column of the resized image (packed keep-ratio)
  int32_t row_skip;         // canvas width - offset_x - dst_width (packed keep-ratio)
  int32_t band_height;      // source rows a band nominally covers
  int32_t src_offset;       // byte offset of the band's first source row from src
  int32_t c_src_offset;     // byte offset of its first chroma row
  const uint8_t* src;       // borrowed: luma or packed source plane
  uint8_t* dst;             // borrowed: destination (keep-ratio: canvas row offset_y)
  const uint8_t* src_u;     // borrowed: U plane (separate planes)
  const uint8_t* src_v;     // borrowed: V plane (separate planes)
  const uint8_t* src_uv;    // borrowed: interleaved chroma plane
  uint8_t* work;            // borrowed: work buffer shared by all bands, or null
  uint16_t* acc;            // borrowed: 16-bit accumulators shared by all bands, or null
  int32_t band_len;         // source rows this band processes
  int32_t c_band_len;       // chroma source rows this band processes
  int32_t done;             // 0 until the worker has finished, then 1 (release/acquire)
} ResizeBandArgs;

// Band record of the rotation and the flips.
typedef struct RotateBandArgs {
  uint8_t* buffer;       // borrowed: the caller's image
  uint8_t* temp_buffer;  // borrowed: receives the turned image (rotation only)
  int32_t width;         // image width in pixels
  int32_t height;        // image height in rows
  int32_t first_row;     // first source row of the band (even)
  int32_t rows;          // source rows of the band, 0 allowed
  int32_t format;        // colour format code
} RotateBandArgs;

// Pauses for the given microseconds; 0, or -1 on failure.
ZV_API int32_t zv_sleep(uint32_t microseconds);

// ---------------------------------------------------------------------------
// Area-sampling resize of 4-byte pixels (RGBA8888, BGRA8888): each
// destination pixel is the sum of the byte-wise quarters of four source
// pixels near a quarter and three quarters of its footprint. The pool form
// is chosen from 1024 source rows on. Nothing is written for a negative
// size or a byte count that does not fit memory.
ZV_API void zorvi_resize_rgba8888(const uint8_t* src, uint8_t* dst, int32_t sw, int32_t sh,
                                  int32_t dw, int32_t dh);
ZV_API void zorvi_resize_rgba8888_sg(const uint8_t* src, uint8_t* dst, int32_t sw, int32_t sh,
                                     int32_t dw, int32_t dh);
ZV_API void zorvi_resize_rgba8888_tps(const uint8_t* src, uint8_t* dst, int32_t sw, int32_t sh,
                                      int32_t dw, int32_t dh);
ZV_API uint32_t _resize_rgba8888_tp(ResizeBandArgs* args);
// Advances the record's sampling state by band_height source rows without
// touching pixels.
ZV_API void zorvi_resize_rgba8888_get_pos(int32_t sw, int32_t sh, int32_t dw, int32_t dh,
                                          ResizeBandArgs* args);

// Keep-ratio form: resizes into request->resized_width x resized_height at
// (offset_x, offset_y) of the request's canvas, after clearing the canvas.
// A resized image that overflows the canvas is cut at the right or bottom
// and the request is updated to describe what was drawn.
ZV_API void zorvi_resize_rgba8888_keep_ratio(const uint8_t* src, int32_t sw, int32_t sh,
                                             ZvTransformRequest* request);
ZV_API void zorvi_resize_rgba_keep_ratio_sg(const uint8_t* src, int32_t sw, int32_t sh,
                                            ZvTransformRequest* request);
ZV_API void zorvi_resize_rgba_keep_ratio_tps(const uint8_t* src, int32_t sw, int32_t sh,
                                             ZvTransformRequest* request);
ZV_API uint32_t _resize_rgba8888_keep_ratio_tp(ResizeBandArgs* args);
// Reads sh, rh, canvas_width and args; the other arguments are ignored.
ZV_API void zorvi_resize_rgba8888_get_pos_keep_ratio(int32_t sw, int32_t sh, int32_t rw,
                                                     int32_t rh, int32_t canvas_width,
                                                     int32_t canvas_height,
                                                     ResizeBandArgs* args);

// 3-byte pixels (RGB888), calling thread only.
ZV_API void zorvi_resize_rgb888(const uint8_t* src, uint8_t* dst, int32_t sw, int32_t sh,
                                int32_t dw, int32_t dh);

// Nearest-neighbour resize of 32-bit pixels: destination pixel (i, j) is
// source pixel (floor((i + 1/2) sw / dw), floor((j + 1/2) sh / dh)).
ZV_API void zorvi_resize_nearest_rgba8888(const uint32_t* src, uint32_t* dst, int32_t sw,
                                          int32_t sh, int32_t dw, int32_t dh);

// ---------------------------------------------------------------------------
// Rotation by 90 (clockwise), 180 or 270 degrees, in place as the caller
// sees it. Formats: 0 and 9 (2-byte pixels), 5, 7, 8 (4-byte pixels),
// 2 (I420), 18 (NV21), 19 (NV12). 1 turned, 0 refused or failed (buffer
// untouched). After 90 or 270 the buffer holds a height x width image.
ZV_API int32_t zorvi_rotate(uint8_t* buffer, int32_t width, int32_t height, int32_t format,
                            int32_t degrees);
ZV_API int32_t zorvi_fast_rotate(uint8_t* buffer, int32_t width, int32_t height, int32_t format,
                                 int32_t degrees);
ZV_API int32_t zorvi_rotate_90(uint8_t* buffer, int32_t width, int32_t height, int32_t format);
ZV_API int32_t zorvi_rotate_180(uint8_t* buffer, int32_t width, int32_t height, int32_t format);
ZV_API int32_t zorvi_rotate_270(uint8_t* buffer, int32_t width, int32_t height, int32_t format);
ZV_API void _zorvi_rotate_90(RotateBandArgs* args);
ZV_API void _zorvi_rotate_180(RotateBandArgs* args);
ZV_API void _zorvi_rotate_270(RotateBandArgs* args);
// 4-byte pixels; angles other than 90, 180 and 270 leave the image as it is.
ZV_API void zorvi_rotate_8888_neon(uint8_t* buffer, int32_t width, int32_t height,
                                   int32_t degrees);

// ---------------------------------------------------------------------------
// Flips in place: mode 1 vertical (rows top to bottom), 2 horizontal (each
// row mirrored). Formats 5, 7, 8, 2, 18, 19. 1 flipped, 0 refused or failed.
ZV_API int32_t zorvi_flip(uint8_t* buffer, int32_t width, int32_t height, int32_t format,
                          int32_t mode);
ZV_API int32_t zorvi_flip_h(uint8_t* buffer, int32_t width, int32_t height, int32_t format);
ZV_API int32_t zorvi_flip_v(uint8_t* buffer, int32_t width, int32_t height, int32_t format);
ZV_API int32_t zorvi_fast_flip(uint8_t* buffer, int32_t width, int32_t height, int32_t format,
                               int32_t mode);
ZV_API void _zorvi_flip_h(RotateBandArgs* args);
ZV_API void _zorvi_flip_v(RotateBandArgs* args);

// ---------------------------------------------------------------------------
// Lanczos-3 resize: a seven-tap filter per axis, each output byte the
// rounded, clamped 7 x 7 weighted sum of its channel, edges replicated.
// Destination pixel (i, j) is centred on source position (i sw/dw, j sh/dh).

// One image in memory; the record does not own data.
typedef struct ZvImage {
  int32_t width;     // pixels
  int32_t height;    // rows
  int32_t stride;    // bytes from one row to the next
  int32_t channels;  // bytes per pixel, each filtered on its own
  uint8_t* data;     // borrowed: first byte of the top row
} ZvImage;

// Band record of the Lanczos-3 pool form; the driver owns it and the tables.
typedef struct LanczosBandArgs {
  int32_t src_width;
  int32_t src_height;
  int32_t dst_width;         // destination columns written
  int32_t dst_height;
  const uint8_t* src;        // borrowed
  uint8_t* dst_row;          // borrowed: destination of the band's first row
  int32_t bpp;               // bytes per pixel
  int32_t first_row;         // first destination row of the band
  int32_t rows;              // destination rows of the band
  const float* lookup;       // borrowed: kernel table
  const double* x_weights;   // borrowed: 7 per destination column
  const double* y_weights;   // borrowed: 7 per destination row
  const int32_t* x_index;    // borrowed: source column per destination column
  const int32_t* y_index;    // borrowed: source row per destination row
  const ZvTransformRequest* request;  // borrowed, or null: pitches from its stride and canvas
  int32_t failed;            // set to 1 by a worker that could not run the band
} LanczosBandArgs;

// 1 when image is not null and has a positive size, stride and channel
// count and non-null data, else 0.
ZV_API int32_t checkZvImage(const ZvImage* image);
// New kernel table of 16000 floats (L(i / 4000)), or null; free with free().
ZV_API float* create_lanczos_lookup(void);
// Resizes src into dst on the calling thread (same channels); invalid
// records or a failed allocation write nothing.
ZV_API void ZvTransformLanczos(const ZvImage* src, ZvImage* dst);
// Interleaved pixels of `channels` bytes; with a request the pitches are
// src_stride and canvas_width pixels, else the image widths.
ZV_API void resizeLanczos(const uint8_t* src, int32_t sw, int32_t sh, uint8_t* dst, int32_t dw,
                          int32_t dh, int32_t channels, const ZvTransformRequest* request);
// Pool form: bands of at least 32 destination rows.
ZV_API void zorvi_resize_lanczos(const uint8_t* src, uint8_t* dst, int32_t sw, int32_t sh,
                                 int32_t dw, int32_t dh, int32_t bpp);
ZV_API void zorvi_resize_lanczos2(const uint8_t* src, uint8_t* dst, int32_t sw, int32_t sh,
                                  int32_t dw, int32_t dh, int32_t bpp,
                                  const ZvTransformRequest* request);
ZV_API void _resize_lanczos_tp(LanczosBandArgs* args);
// Whole images by type: 0 four-byte pixels, 1 I420, 2 NV21 / NV12 (planes
// one after the other).
ZV_API void zorvi_lanczos(const uint8_t* src, uint8_t* dst, int32_t sw, int32_t sh, int32_t dw,
                          int32_t dh, int32_t type);
// With a request: clears the canvas and draws the resized image at the
// request's offset, cut at the canvas edges; YUV planes come from the request.
ZV_API void zorvi_lanczos_keep_ratio(const uint8_t* src, uint8_t* dst, int32_t sw, int32_t sh,
                                     int32_t dw, int32_t dh, int32_t type,
                                     const ZvTransformRequest* request);

// ---------------------------------------------------------------------------
// Bilinear resize in 12-bit fixed point of formats 2, 7, 8, 18 and 19, into
// a cleared canvas (a request's, or a tight dw x dh image without one).
// The pool runs from 1024 destination rows.

// Band record of the bilinear pool form; the driver owns it and the tables.
typedef struct BilinearBandArgs {
  const ZvTransformRequest* request;  // borrowed, or null
  int32_t src_width;
  int32_t src_height;
  int32_t cols;              // destination columns written (clipped)
  int32_t rows;              // destination rows written (clipped)
  const uint8_t* src;        // borrowed: luma or packed plane
  uint8_t* dst;              // borrowed: canvas
  int32_t format;
  const int32_t* x_frac;     // borrowed tables
  const int32_t* y_frac;
  const int32_t* x_index;
  const int32_t* y_index;
  int32_t first_row;
  int32_t end_row;           // one past the band's last destination row
  int32_t canvas_width;
  int32_t src_pitch;         // bytes per source row
  int32_t bpp;               // 1 or 4
  int32_t x_edge;            // edge columns at the right
  int32_t y_edge;            // edge rows at the bottom
} BilinearBandArgs;

ZV_API void zv_bilinear(const uint8_t* src, uint8_t* dst, int32_t sw, int32_t sh, int32_t dw,
                        int32_t dh, int32_t format, const ZvTransformRequest* request);
ZV_API void zv_bilinear_sg(const uint8_t* src, uint8_t* dst, int32_t sw, int32_t sh, int32_t dw,
                           int32_t dh, int32_t format, const ZvTransformRequest* request);
ZV_API void _zv_bilinear_tp(BilinearBandArgs* args);
// Halves the image until one bilinear step of at most about 2 is left.
ZV_API void zv_bilinear_ex(const uint8_t* src, uint8_t* dst, int32_t sw, int32_t sh, int32_t dw,
                           int32_t dh, int32_t format, const ZvTransformRequest* request);

// ---------------------------------------------------------------------------
// Transform requests: resize into the canvas (through a canvas in the
// source format when the formats differ), convert, rotate, and for
// zorvi_image_transform2 flip (mode 1 vertical, 2 horizontal) the turned
// canvas. zorvi_image_transform3 methods: 1 bilinear with halving, 2 area
// sampling, 3 Lanczos-3, others bilinear. 1 when all of it was done, else 0;
// the request's dst is restored either way.
ZV_API int32_t zorvi_image_transform(ZvTransformRequest* request);
ZV_API int32_t zorvi_image_transform2(ZvTransformRequest* request, int32_t flip);
ZV_API int32_t zorvi_image_transform3(ZvTransformRequest* request, int32_t method);

ZV_EXTERN_C_END

#endif  // ZORVI_ZORVI_TRANSFORM_H_
