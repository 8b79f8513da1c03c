// BMP decoder internals: the decode context, header set-up, row decoders,
// the RLE8 path and the pixel writers (zorvi/zorvikivoi_bmp.h has the entry).
#ifndef ZORVI_CODECS_BMP_DECODER_H_
#define ZORVI_CODECS_BMP_DECODER_H_

#include <cstddef>
#include <cstdint>

#include "frame/dec_info.h"
#include "zorvi/zorvikivoi_bmp.h"

// Results of the row decoders and the RLE8 path.
constexpr int32_t kBmpRowsDone = 1;        // done, or a memory input ended
constexpr int32_t kBmpRowsNoMemory = 0;    // a read buffer could not be allocated
constexpr int32_t kBmpRowsReadFailed = 5;  // a read gave nothing before the input's end

// Fit modes (option bits 8-10): all set stretches to the request; 0x100
// means the buffer holds exactly the fitted picture (BMP only).
constexpr uint32_t kBmpFitStretch = kDecOptFitMask;
constexpr uint32_t kBmpFitExactBuffer = 0x100;

constexpr int32_t kBmpPaletteEntries = 256;
constexpr int32_t kBmpPaletteBytes = 4 * kBmpPaletteEntries;

struct BMPDecInfo {
  int32_t image_width;     // pixels, made positive
  int32_t image_height;    // rows, made positive
  uint16_t bit_depth;      // bits per pixel from the header
  int32_t data_offset;     // input offset of the pixel data
  uint8_t* palette;        // owned; 256 entries of B, G, R, reserved (depths 1, 4, 8)
  uint16_t palette_count;  // entries read from the file, 1..256
  uint32_t red_mask, green_mask, blue_mask;     // 16-bit channel masks
  uint32_t red_shift, green_shift, blue_shift;  // left shifts to the RGB565 fields
  int32_t fitted_width;                         // decoded picture before turning
  int32_t fitted_height;
  // Owned, scaled pictures only: two rows of fitted_width sums, then the
  // sampling walk's two source-column tables.
  uint32_t* accumulator;
  int32_t copy_through;   // 1: rows are written 1:1
  int64_t row_step;       // output pixels from one picture row to the next
  int64_t pixel_step;     // output pixels from one pixel to the next
  int32_t top_down;       // 1 when the header height was negative
  uint8_t* output_start;  // output of the first pixel of the top picture row
  IoSource* source;       // borrowed from the decode-info record
  int32_t output_format;  // colour format code
  int32_t rle8;           // 1 for compression 1
  // Set-up facts the row readers need.
  int64_t line_bytes;     // stored row length L, whole 32-bit words
  int32_t pixel_bytes;    // bytes per output pixel
  uint8_t* output;        // borrowed: the caller's buffer
  int64_t output_pixels;  // pixels the caller's buffer holds
  int64_t start_index;    // pixel index of output_start in `output`
  uint8_t* read_buffer;   // owned; file sources: whole rows, or the whole input for RLE8
  int64_t read_buffer_bytes;
};

// Builds the context for a decode of `dec` into `out` (width x height
// pixels): headers, palette or masks, output geometry and buffers. Writes
// the fitted size into the record and the context into its running-decoder
// slot. Null when refused, after releasing what it allocated.
BMPDecInfo* KIVOI_BMP_Initialize(DecInfo* dec, int32_t width, int32_t height, uint8_t* out);

// Row decoders by depth: `rows` stored rows from the current input, written
// from `out` (the context's output start) with the context's steps.
int32_t KIVOI_BMP_Decode1bitBMP(BMPDecInfo* ctx, uint8_t* out, int32_t rows);
int32_t KIVOI_BMP_Decode4bitBMP(BMPDecInfo* ctx, uint8_t* out, int32_t rows);
int32_t KIVOI_BMP_Decode8bitBMP(BMPDecInfo* ctx, uint8_t* out, int32_t rows);
int32_t KIVOI_BMP_Decode16bitBMP(BMPDecInfo* ctx, uint8_t* out, int32_t rows);
int32_t KIVOI_BMP_Decode24bitBMP(BMPDecInfo* ctx, uint8_t* out, int32_t rows);
int32_t KIVOI_BMP_Decode32bitBMP(BMPDecInfo* ctx, uint8_t* out, int32_t rows);

// RLE8 images from the whole input.
int32_t KIVOI_BMP_DecodeRLE8(BMPDecInfo* ctx);

// 1:1 writers: `width` pixels of one stored row to out, out + step, ...
// (step in pixels). Formats other than 0, 1, 5, 6, 7, 8 write nothing.
void KIVOI_BMP_Write1bitOutput(const uint8_t* src, uint8_t* out, int32_t width, int64_t step,
                               const uint8_t* palette, int32_t format);
void KIVOI_BMP_Write4bitOutput(const uint8_t* src, uint8_t* out, int32_t width, int64_t step,
                               const uint8_t* palette, int32_t format);
void KIVOI_BMP_Write8bitOutput(const uint8_t* src, uint8_t* out, int32_t width, int64_t step,
                               const uint8_t* palette, int32_t format);
void KIVOI_BMP_Write16bitOutput(const uint8_t* src, uint8_t* out, int32_t width, int64_t step,
                                uint32_t red_mask, uint32_t green_mask, uint32_t blue_mask,
                                uint32_t red_shift, uint32_t green_shift, uint32_t blue_shift,
                                int32_t format);
void KIVOI_BMP_Write24bitOutput(const uint8_t* src, uint8_t* out, int32_t width, int64_t step,
                                int32_t format);
void KIVOI_BMP_Write32bitOutput(const uint8_t* src, uint8_t* out, int32_t width, int64_t step,
                                int32_t format);
// Scaled-row writers: `width` accumulator words (10-bit lane sums of four
// samples; WithAlpha: 8-bit lanes of four quarters) to out, out + step, ...
void KIVOI_BMP_WriteResizedOutput(const uint32_t* sums, uint8_t* out, int32_t width, int64_t step,
                                  int32_t format);
void KIVOI_BMP_WriteResizedOutputWithAlpha(const uint32_t* sums, uint8_t* out, int32_t width,
                                           int64_t step, int32_t format);
// Palette entry `index` as pixel `pixel` of `buffer` laid out in `format`.
void putPixel(uint8_t* buffer, const uint8_t* palette, int64_t pixel, uint8_t index,
              int32_t format);

namespace zv::codecs {

// Bytes per pixel of the BMP output formats; 0 for formats they do not write.
int32_t bmp_pixel_bytes(int32_t format);

// R, G, B as one pixel of `format` at p (a format bmp_pixel_bytes accepts).
void bmp_store_rgb(uint8_t* p, uint8_t r, uint8_t g, uint8_t b, int32_t format);

// base to the power exponent in wrapping 32-bit arithmetic; 1 below 1.
int32_t bmp_int_pow(int32_t base, int32_t exponent);

// Reads up to n bytes, retrying short reads; the bytes delivered.
int64_t bmp_read_fully(IoSource* io, uint8_t* dst, int64_t n);

}  // namespace zv::codecs

#endif  // ZORVI_CODECS_BMP_DECODER_H_
