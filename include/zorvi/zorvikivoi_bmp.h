// BMP and WBMP decoders: read through the input source of a decode-info
// record and write into a caller buffer at a requested size.
//
// Output formats (colour format codes): 0 RGB565, 1 RGB888 (R, G, B),
// 5 alpha first (255, R, G, B), 6 RGB565 low byte, high byte, then 255,
// 7 RGBA8888, 8 BGRA8888; WBMP takes 0, 1, 7 and 8. Alpha is always 255.
//
// Fitting (option bits 8-10 of the record): 0x700 stretches to the request;
// otherwise an image that fits is written 1:1 and a larger one is shrunk,
// keeping its aspect, by averaging four samples per output pixel. The BMP
// decoder centres the picture in a width x height buffer (with 0x100 the
// buffer holds exactly the fitted picture) and turns it clockwise by the
// quarter turns of option bits 2-3; the WBMP decoder centres it, rounding
// up, in width x height and never turns it. Both write the fitted size,
// before any turn, into the record's output width and height.
#ifndef ZORVI_ZORVIKIVOI_BMP_H_
#define ZORVI_ZORVIKIVOI_BMP_H_

#include <stdint.h>

#include "zorvi/zorvikivo.h"
#include "zorvi/zv_export.h"

ZV_EXTERN_C_BEGIN

// Context of one running BMP decode; opaque to callers.
typedef struct BMPDecInfo BMPDecInfo;

// Decodes the BMP of `dec` (path, memory, caller FILE or stream source)
// into `out`. 1 when the picture was decoded (a memory input cut short in
// its pixel data decodes its complete rows and still gives 1); 0 when the
// input, the format or the request is refused or the pixel data cannot be
// read.
ZV_API int32_t ZORVIKIVOI_DecodeBMP(DecInfo* dec, uint8_t* out, int32_t width, int32_t height);
// Clears the record's running-decoder slot: 1, or 0 for a null record.
ZV_API int32_t ZORVIKIVOI_AbortBMPIter(DecInfo* dec);
// Releases a context and everything it owns; null does nothing.
ZV_API void KIVOI_BMP_DeleteDecInfo(BMPDecInfo* context);
// base to the power exponent, wrapping like 32-bit words; 1 for an
// exponent below 1.
ZV_API int32_t kivo_pow(int32_t base, int32_t exponent);

// Decodes the type-0 WBMP of `dec` (path or memory source) into `out`:
// 1, or 0 when the input, the format or the request is refused.
ZV_API int32_t ZORVIKIVOI_DecodeWBMP(DecInfo* dec, uint8_t* out, int32_t width, int32_t height);
// Reads the multi-byte integer at *position of data[0, size) into `packed`
// as a bit string of its 7-bit groups, most significant first, padded with
// zero bits to whole bytes, and moves *position past it. *count receives
// the bytes read (0 when *position is not inside the data). `packed` must
// hold size - *position bytes.
ZV_API void KIVOI_WBMPdecodeMultibyte(const uint8_t* data, int32_t size, int32_t* position,
                                      int32_t* count, uint8_t* packed);
// The first byte_count bytes of `packed` as a big-endian 32-bit value
// (higher bytes wrap away), shifted right by bit_count.
ZV_API uint32_t KIVOI_WBMPgetMultibyte2Int(const uint8_t* packed, int32_t byte_count,
                                           int32_t bit_count);
// As kivo_pow.
ZV_API int32_t KIVOI_WBMPpow(int32_t base, int32_t exponent);
// Copies n bytes from source to destination through a temporary block, so
// that the two may overlap: 1, or 0 when the block cannot be allocated or
// n is negative.
ZV_API int32_t KIVOI_MemcpyOverlap(const void* source, void* destination, int32_t n);

ZV_EXTERN_C_END

#endif  // ZORVI_ZORVIKIVOI_BMP_H_
