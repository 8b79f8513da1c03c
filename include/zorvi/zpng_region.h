// PNG region decoding: one pass over a PNG records the decompressor state
// every 254 scanlines of every pass (the index); afterwards any rectangle
// decodes at a sample size from the nearest recorded state at or before its
// first row, without inflating the image data above that state again.
//
// The indexed rows are read by the codec's own PNG row reader over zlib; the
// header, palette and tRNS values come from the libpng reader that
// onDecodeZPNGInit (zpng_decode.h) sets up on the same input. Output pixels
// follow the rules of decodeZPNG: the region equals the same crop of the
// whole-image decode byte for byte.
//
// Releasing a handle: zpng_destroy_read_struct(&h->reader, &h->info, NULL),
// then ZORVIKIVO_OsFree (free) of h->source and of h itself; for a memory
// source h->source and h->buffer_copy are the same block.
#ifndef ZORVI_ZPNG_REGION_H_
#define ZORVI_ZPNG_REGION_H_

#include <stddef.h>
#include <stdint.h>

#include "zorvi/zpng_decode.h"
#include "zorvi/zv_export.h"

ZV_EXTERN_C_BEGIN

// Moves a reader's source to an absolute byte offset (zpng_seek_fn,
// zpng_seek_buffer_fn).
typedef void (*ZpngSeekFn)(ZpngReader reader, uint32_t offset);
// libpng's error and warning callback type (png_error_ptr).
typedef void (*ZpngMessageFn)(ZpngReader reader, const char* message);
// libpng's allocator callback types (png_malloc_ptr, png_free_ptr).
typedef void* (*ZpngMallocFn)(ZpngReader reader, size_t size);
typedef void (*ZpngFreeFn)(ZpngReader reader, void* block);

// One region decoder instance. Every block it points to is owned by it.
typedef struct ZPNGRegionHandle {
  ZpngReader reader;     // the reader that built the index (owns the index)
  ZpngInfo info;         // its info record: the header values
  int32_t format;        // region output: 7 RGBA8888 or 8 BGRA8888
  uint32_t width;        // image width from the header
  uint32_t height;       // image height from the header
  uint8_t* buffer_copy;  // memory source: the copy of the input bytes, else null
  void* source;          // the copy of the path (terminated), or buffer_copy
  uint32_t size;         // input bytes of a memory source; 0 for a path
} ZPNGRegionHandle;

// Reads the whole image once and returns a handle holding its index, or
// null. `source` is a path (size 0, read_fn null) or `size` bytes of memory
// read through zpng_read_fn; a memory input is copied, so the caller may
// free it afterwards.
ZV_API ZPNGRegionHandle* onBuildTileIndexZPNG(const void* source, uint32_t size,
                                              ZpngReadFn read_fn, int32_t format);

// Decodes the rectangle (x, y, width, height), which must lie inside the
// image, at `sample` (1 or more) into `out`: height / sample rows of
// width / sample pixels of 4 bytes, rows packed. Returns 1, or 0 on any
// failure (there is no partial success). Calls on one handle may run at the
// same time from several threads.
ZV_API int32_t onDecodeZPNGSubset(ZPNGRegionHandle* handle, void* out, int32_t x, int32_t y,
                                  int32_t width, int32_t height, int32_t sample);

// The operations below work on readers of onDecodeZPNGInit whose row
// reader zpng_read_update_info has made (a region handle's reader has one);
// they return 0 for other readers.
//
// Index of such a reader not yet read past its first IDAT chunk header:
// reads every row once, recording the state before every 254th scanline of
// each pass. Hands out a scratch row of width x 4 bytes for the caller to
// free (ZORVIKIVO_OsFree), also on failure when one was made. Returns 1, or
// 0 on a read, inflate or memory failure.
ZV_API int32_t zpng_build_index(ZpngReader reader, uint8_t** row_buffer_out);
// Gives a fresh reader on the same input its own copy of source_reader's
// index. Returns 1 or 0.
ZV_API int32_t zpng_build_index2(ZpngReader reader, ZpngReader source_reader);
// zpng_build_index2 with a null check: 0 when either reader is null.
ZV_API int32_t zpng_get_instance(ZpngReader reader, ZpngReader source_reader);

// Positions a reader with an index at the entry of `pass` at or before
// image row *row, and stores that entry's row through `row`. Returns 1, or
// 0 when there is no such entry or the source cannot be positioned.
ZV_API int32_t zpng_configure_decoder(ZpngReader reader, int32_t* row, int32_t pass);
// The source positioning of zpng_configure_decoder alone: the next image
// data byte is the one `bytes_left` bytes before the end of the data of the
// IDAT chunk whose header starts at `chunk_offset`. Returns 1 or 0.
ZV_API int32_t zpng_set_read_offset(ZpngReader reader, uint32_t chunk_offset,
                                    uint32_t bytes_left);
// Moves the source through the reader's seek callback: 1, or 0 without one.
ZV_API int32_t zpng_seek_data(ZpngReader reader, uint32_t offset);
// Installs the seek callback (nothing for a null reader).
ZV_API void zpng_set_seek_fn(ZpngReader reader, ZpngSeekFn fn);

// Makes `pass` (0 .. 6 for Adam7, 0 otherwise) the row reader's current
// pass and returns its width in pixels; 0 for a bad pass or reader.
ZV_API uint32_t png_set_interlaced_pass(ZpngReader reader, int32_t pass);
// Reads and checksums the next n bytes of the current chunk and its CRC:
// 1 when the CRC differs (a warning only), 0 when it matches or was not
// read.
ZV_API int32_t png_opt_crc_finish(ZpngReader reader, uint32_t n);

// libpng read structures with the given callbacks (the second form with
// caller memory functions). A new reader has no index.
ZV_API ZpngReader zpng_create_read_struct(const char* version, void* error_ptr,
                                          ZpngMessageFn error_fn, ZpngMessageFn warn_fn);
ZV_API ZpngReader zpng_create_read_struct_2(const char* version, void* error_ptr,
                                            ZpngMessageFn error_fn, ZpngMessageFn warn_fn,
                                            void* mem_ptr, ZpngMallocFn malloc_fn,
                                            ZpngFreeFn free_fn);

// Row reader operations. Each returns 1, or 0 on failure.
// Reads n bytes of the source (0 on a short read or without a source).
ZV_API int32_t zpng_read_data(ZpngReader reader, uint8_t* dst, uint32_t n);
// Inflates the next n bytes of image data, moving through the IDAT chunks.
ZV_API int32_t zpng_read_IDAT_data(ZpngReader reader, uint8_t* out, uint32_t n);
// Advances the row number, moving to the next pass and, after the last,
// ending the image data.
ZV_API int32_t zpng_read_finish_row(ZpngReader reader);
// Drains the zlib stream and, with an index, finishes the last IDAT chunk.
ZV_API int32_t zpng_read_finish_IDAT(ZpngReader reader);
// Makes the reader's row reader when it has none (from the header in
// `info`); with an index, sets the rows up when they are not yet; else does
// nothing.
ZV_API int32_t zpng_read_update_info(ZpngReader reader, ZpngInfo info);
// Destroys a reader of onDecodeZPNGInit with its row reader and index, its
// info records, pre-buffer and opened file; nulls the pointers. Any may be
// null.
ZV_API void zpng_destroy_read_struct(ZpngReader* reader, ZpngInfo* info, ZpngInfo* end_info);

ZV_EXTERN_C_END

#endif  // ZORVI_ZPNG_REGION_H_
