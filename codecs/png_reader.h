// Internal header of the PNG glue: the fields the codec keeps beside a
// libpng reader, the guarded runner that turns libpng's error exit into a
// result, and reader destruction. The public calls are in zorvi/zpng_decode.h.
//
// libpng leaves a failing call by longjmp. Only png_guarded() sets the
// recovery point; the bodies it runs keep no C++ objects with destructors
// and keep every value that must survive the jump in their context record.
#ifndef ZORVI_CODECS_PNG_READER_H_
#define ZORVI_CODECS_PNG_READER_H_

#include <png.h>

#include <cstdint>
#include <cstdio>

#include "zorvi/zpng_decode.h"

namespace zv::codecs {

struct ZPNGRowReader;

// Moves the reader's source to an absolute byte offset.
using PngSeekFn = void (*)(png_structp reader, uint32_t offset);

// What the codec keeps beside a libpng reader; reached through the reader's
// I/O pointer. Created zeroed with the reader, freed with it.
struct PngReaderFields {
  const uint8_t* buffer;     // borrowed: memory source, null for a file
  FILE* file;                // owned: file source, closed with the reader
  uint32_t io_buff_pos;      // next byte of a memory source
  uint32_t buffer_len;       // bytes of a memory source
  PngSeekFn seek;            // zpng_seek_buffer_fn or zpng_seek_fn
  int32_t diff_cur_y;        // row selection: remainder of the last choice
  int32_t y_sample;          // row selection: source-side accumulator
  int32_t org_img_curr_y;    // row selection: output-side accumulator
  uint8_t* pre_buffer_iter;  // owned (libpng allocator) or null
  uint32_t pre_buffer_len;   // bytes of pre_buffer_iter; 0 when not known
  ZPNGRowReader* row_reader;  // owned: region row reader (png_row_reader.h), or null;
                              // released by zpng_destroy_read_struct
};

// The fields of a reader made by onDecodeZPNGInit, or null.
PngReaderFields* png_reader_fields(png_structp reader);

// Runs body(reader, context) under libpng's recovery point: true when it
// returned, false when libpng reported an error.
bool png_guarded(png_structp reader, void (*body)(png_structp reader, void* context),
                 void* context);

// Destroys a reader of onDecodeZPNGInit with its info record and fields
// (pre-buffer, opened file); nulls both pointers. Either may be null.
void png_reader_destroy(png_structp* reader, png_infop* info);

// Header facts used by the row functions.
struct PngHeaderFacts {
  uint32_t width;
  uint32_t height;
  int bit_depth;
  int color_type;
  int interlace;
};
bool png_header_facts(png_structp reader, png_infop info, PngHeaderFacts* facts);

}  // namespace zv::codecs

#endif  // ZORVI_CODECS_PNG_READER_H_
