// PNG decoding on libpng: whole images from a path or a memory buffer into a
// caller buffer at a requested size, the iCCP probe, and the reader functions
// (set-up, source callbacks, row and column selection, transparency rules,
// reader fields) that the region decoder builds on.
//
// Output formats: 0 RGB565 (2 bytes per pixel), 7 RGBA8888 (bytes R, G, B, A),
// 8 BGRA8888 (bytes B, G, R, A); rows packed. Pixels come out premultiplied:
// each colour byte c of a pixel with alpha A becomes
// ((c*A + 128) + ((c*A + 128) >> 8)) >> 8, so a pixel with A = 0 is 0, 0, 0, 0.
//
// The reader and info pointers are libpng's png_structp and png_infop; this
// header only names their structs so callers need not include png.h.
#ifndef ZORVI_ZPNG_DECODE_H_
#define ZORVI_ZPNG_DECODE_H_

#include <stddef.h>
#include <stdint.h>

#include "zorvi/zv_export.h"

ZV_EXTERN_C_BEGIN

struct png_struct_def;
struct png_info_def;
typedef struct png_struct_def* ZpngReader;
typedef struct png_info_def* ZpngInfo;

// libpng's read callback type (png_rw_ptr).
typedef void (*ZpngReadFn)(ZpngReader reader, uint8_t* dst, size_t n);

// Output formats accepted by decodeZPNG.
enum {
  ZPNG_FORMAT_RGB565 = 0,
  ZPNG_FORMAT_RGBA8888 = 7,
  ZPNG_FORMAT_BGRA8888 = 8,
};

// Sets up a reader positioned at the first image row. `source` is a path
// (read_fn null) or the start of `length` bytes of memory (read_fn
// zpng_read_fn). The reader and info pointers are stored through the
// out-pointers as far as they were made, also on failure. Returns 1 or 0.
ZV_API int32_t onDecodeZPNGInit(ZpngReader* reader_out, ZpngInfo* info_out, const void* source,
                                ZpngReadFn read_fn, uint32_t length);

// Decodes the whole image into `out` (width x height pixels of `format`).
// The image's own size decodes 1:1 whatever `sample` is; another size takes
// every sample-th row and column (sample above 1) or the nearest rows and
// columns (sample 1). Returns 1, or 0 on failure. A decode that fails after
// the first rows of a pass returns 1 with the rows written so far in place.
ZV_API int32_t decodeZPNG(const void* source, uint32_t length, ZpngReadFn read_fn, void* out,
                          int32_t width, int32_t height, int32_t sample, int32_t format);

// Sets *flag_out to 1 when the PNG has an iCCP chunk before its image data,
// 0 when not; leaves it untouched when the PNG cannot be read. A positive
// length means `source` is memory, otherwise a path.
ZV_API void parseZPNG_icc(const void* source, int32_t length, int32_t* flag_out);

// Source callbacks. A read that the memory source cannot serve in full is a
// libpng error; the seek callbacks move to an absolute byte offset.
ZV_API void zpng_read_fn(ZpngReader reader, uint8_t* dst, size_t n);
ZV_API void zpng_seek_buffer_fn(ZpngReader reader, uint32_t offset);
ZV_API void zpng_seek_fn(ZpngReader reader, uint32_t offset);
// libpng error callback: leaves through the reader's recovery point.
ZV_API void onZPNGError(ZpngReader reader, const char* message);

// Rows to drop before the next output row when source_height rows are
// resized to output_height (nearest row), from the reader's row state.
ZV_API int32_t skip_src_rows_count(ZpngReader reader, ZpngInfo info, int32_t source_height,
                                   int32_t output_height);
// Reads and drops n rows through `row` (one decoded row wide): 1, or 0 on a
// null argument or a libpng error.
ZV_API int32_t skip_src_rows(ZpngReader reader, uint8_t* row, int32_t n);

// Transparency family: decoded RGBA rows (image width W) to final pixels.
// Each returns 1, or 0 for a null row or a bad step.
ZV_API int32_t substituteTranspColor(ZpngReader reader, ZpngInfo info, uint8_t* row);
// Nearest-column selection of src into dst_width pixels.
ZV_API int32_t substituteTranspColorResize(ZpngReader reader, ZpngInfo info, uint8_t* dst,
                                           const uint8_t* src, int32_t dst_width);
// Every step-th column of src, at most dst_width pixels.
ZV_API int32_t substituteTranspColorSampleSize(ZpngReader reader, ZpngInfo info, uint8_t* dst,
                                               const uint8_t* src, int32_t dst_width,
                                               int32_t step);
// Every step-th column inside columns x .. x + crop_width - 1, at most
// crop_width / step pixels.
ZV_API int32_t substituteTranspColor_SampleSizeCrop(ZpngReader reader, ZpngInfo info, uint8_t* dst,
                                                    const uint8_t* src, int32_t x,
                                                    int32_t crop_width, int32_t step);

// Reader fields. Getters return the stated value for a null pointer; setters
// do nothing for a null reader.
ZV_API uint32_t zpng_get_io_buff_pos(ZpngReader reader);               // null: 0
ZV_API void zpng_set_io_buff_pos(ZpngReader reader, uint32_t value);
ZV_API uint32_t zpng_get_buffer_len(ZpngReader reader);                // null: all ones
ZV_API void zpng_set_buffer_len(ZpngReader reader, uint32_t value);
ZV_API int32_t zpng_get_diff_cur_y(ZpngReader reader, ZpngInfo info);  // null: -1
ZV_API int32_t zpng_get_y_sample(ZpngReader reader, ZpngInfo info);    // null: -1
ZV_API int32_t zpng_get_org_img_curr_y(ZpngReader reader, ZpngInfo info);  // null: -1
ZV_API void zpng_set_diff_cur_y(ZpngReader reader, ZpngInfo info, int32_t value);
ZV_API void zpng_set_y_sample(ZpngReader reader, ZpngInfo info, int32_t value);
ZV_API void zpng_set_org_img_curr_y(ZpngReader reader, ZpngInfo info, int32_t value);
ZV_API void* zpng_get_pre_buffer_iter(ZpngReader reader);              // null: null
ZV_API void zpng_set_pre_buffer_iter(ZpngReader reader, void* block);
// tRNS key samples and entry count (null: 0xFFFF).
ZV_API uint16_t zpng_get_trans_color_red(ZpngReader reader, ZpngInfo info);
ZV_API uint16_t zpng_get_trans_color_green(ZpngReader reader, ZpngInfo info);
ZV_API uint16_t zpng_get_trans_color_blue(ZpngReader reader, ZpngInfo info);
ZV_API uint16_t zpng_get_trans_color_gray(ZpngReader reader, ZpngInfo info);
ZV_API uint16_t zpng_get_trans_color_index(ZpngReader reader, ZpngInfo info);
ZV_API uint16_t zpng_get_num_trans(ZpngReader reader, ZpngInfo info);
// Low 16 bits of the current row number within the pass (null: 0xFFFF).
ZV_API uint16_t zpng_get_row_number(ZpngReader reader, ZpngInfo info);
// 1 when the info record holds an iCCP profile, else 0.
ZV_API int32_t zpng_is_iccp(ZpngReader reader, ZpngInfo info);

// Scratch block owned by the reader (libpng's allocator), freed with it.
// Alloc returns 1 when the reader has a block afterwards; Write and Read copy
// n bytes in or out and return 1, or 0 without a block or when n exceeds it.
ZV_API int32_t preBufferIterAlloc(ZpngReader reader, uint32_t n);
ZV_API int32_t preBufferIterWrite(ZpngReader reader, const void* src, uint32_t n);
ZV_API int32_t preBufferIterRead(ZpngReader reader, void* dst, uint32_t n);

// Returns 1.
ZV_API int32_t getSubImageBufferForZPNG(void);

ZV_EXTERN_C_END

#endif  // ZORVI_ZPNG_DECODE_H_
